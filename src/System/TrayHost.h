#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// Whether the desktop has a tray for the application's icon, and the moment one arrives. Qt chooses
// the tray's protocol once per process, when the first tray icon is made: a StatusNotifierItem when a
// host is registered with the session bus's status notifier watcher, else an XEmbed icon, and it never
// looks again. An icon made while neither was there stays invisible when a panel that speaks only
// StatusNotifierItem starts later (autostart runs before the panel), so the icon is made once this
// says a tray is here.
//
// A tray is a StatusNotifierItem host (the org.kde.StatusNotifierWatcher name gets an owner that says
// a host is registered, or a host registers with it later) or an XEmbed tray (an owner of the X
// screen's _NET_SYSTEM_TRAY_S<n> selection, announced by its MANAGER message to the root window).
//
// Main thread; needs a QGuiApplication.
class TrayHost : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Looks at once, with a blocking call to the watcher as Qt's own look makes, then follows the
    // session bus and the X display.
    explicit TrayHost(QObject* parent = nullptr);
    ~TrayHost() override;

    bool present() const { return m_statusNotifierHost || m_xembedTray; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // present() became true.
    void arrived();

private slots:
    void hostRegistered();

private:
    void askWatcher();
    void watcherAnswered(QDBusPendingCallWatcher* call);
    void set(bool& which);

    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_statusNotifierHost = false;
    bool m_xembedTray = false;
    bool m_filterInstalled = false;
    quint32 m_manager = 0;   // the MANAGER atom
    quint32 m_selection = 0; // _NET_SYSTEM_TRAY_S<n> of the default screen
};
