#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// One running application per user session. The first instance owns the session-bus name
// "com.tolvane.varnolet" and serves the object "/com/tolvane/varnolet"; a later start (a
// "varnolet:" link opened from the desktop, or the user starting it again) hands its URLs to it, or
// asks it to show itself, and ends.
//
// Interface "com.tolvane.varnolet.Application":
//   Open(s url)          route a URL of the application's scheme (others are ignored)
//   Activate()           show the popover, as a click on the tray icon does
//   SearchRequest (s)    read-only: the search the instance was last asked to open, while it waits
//                        for the popover, else the text of the popover's search field
//
// The session bus admits only the user's own processes, the same trust as the command line; a
// URL can do no more than open the popover with a search text.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvane.varnolet.Application")
    Q_PROPERTY(QString SearchRequest READ searchRequest)
public:
    static constexpr QLatin1StringView serviceName{"com.tolvane.varnolet"};
    static constexpr QLatin1StringView objectPath{"/com/tolvane/varnolet"};
    static constexpr QLatin1StringView interfaceName{"com.tolvane.varnolet.Application"};

    struct Handlers {
        std::function<void(const QString& url)> open;
        std::function<void()> activate;
        std::function<QString()> searchRequest;
    };

    enum class Claim {
        first,      // this process owns the name now
        handedOver, // another instance runs and took the URLs (or the request to show itself)
        noBus,      // no session bus: this process runs on its own
        failed,     // another instance holds the name but did not answer
    };

    explicit SingleInstance(Handlers handlers, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name, or hands `urls` to the instance that holds it.
    Claim claim(const QStringList& urls);

public slots:
    Q_SCRIPTABLE void Open(const QString& url);
    Q_SCRIPTABLE void Activate();

public:
    QString searchRequest() const;

private:
    bool handOver(const QStringList& urls);

    Handlers m_handlers;
    bool m_registered = false;
};
