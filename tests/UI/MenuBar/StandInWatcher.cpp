// A stand-in org.kde.StatusNotifierWatcher on the session bus: with it there, Qt's tray icon speaks
// StatusNotifierItem, whose icon has no geometry on the screen. Prints "ready" once it owns its name
// and "registered SERVICE" for each item that registers with it.
//
// With --no-host it says no host is registered (a watcher whose panel has not started yet) until a
// line "host" arrives on its standard input; then a host registers, as a panel does. It ends, with
// status 0, at the end of its input.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextStream>

#include <unistd.h>

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    explicit Watcher(bool host) : m_host(host) {}

    bool hostRegistered() const { return m_host; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

    void hostArrives()
    {
        m_host = true;
        emit StatusNotifierHostRegistered();
    }

public slots:
    void RegisterStatusNotifierItem(const QString& service)
    {
        m_items << service;
        QTextStream(stdout) << "registered " << service << "\n" << Qt::flush;
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    bool m_host;
    QStringList m_items;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Watcher watcher(!app.arguments().contains(QStringLiteral("--no-host")));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray said;
    QObject::connect(&input, &QSocketNotifier::activated, &watcher, [&] {
        char buffer[256];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) { // the end of its input: the test is done with it
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        said.append(buffer, count);
        if (said.contains("host\n") && !watcher.hostRegistered()) {
            watcher.hostArrives();
        }
    });
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        return 1;
    }
    QTextStream(stdout) << "ready\n" << Qt::flush;
    return app.exec();
}

#include "StandInWatcher.moc"
