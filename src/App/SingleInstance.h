#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// One running application per user session. The first instance owns the session-bus name
// "com.tolvane.varnolet" and serves the object "/com/tolvane/varnolet". A later start of the same
// build (a "varnolet:" link opened from the desktop, or the user starting it again) hands its URLs
// to it, or asks it to show itself, and ends. A later start of another build (an update installed
// over the running program) asks the running instance to quit, waits until it has ended and takes
// its place, URLs and all: otherwise an update would never run until the user quit by hand.
//
// Interface "com.tolvane.varnolet.Application":
//   Open(s url)          route a URL of the application's scheme (others are ignored)
//   Activate()           show the popover, as a click on the tray icon does
//   Quit()               give up the name and quit, as the tray menu's Quit does
//   SearchRequest (s)    read-only: the search the instance was last asked to open, while it waits
//                        for the popover, else the text of the popover's search field
//   Build (s)            read-only: which build of the program runs (ownBuild())
//
// The session bus admits only the user's own processes, the same trust as the command line; a
// URL can do no more than open the popover with a search text, and Quit no more than the tray menu.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvane.varnolet.Application")
    Q_PROPERTY(QString SearchRequest READ searchRequest)
    Q_PROPERTY(QString Build READ build)
public:
    static constexpr QLatin1StringView serviceName{"com.tolvane.varnolet"};
    static constexpr QLatin1StringView objectPath{"/com/tolvane/varnolet"};
    static constexpr QLatin1StringView interfaceName{"com.tolvane.varnolet.Application"};

    struct Handlers {
        std::function<void(const QString& url)> open;
        std::function<void()> activate;
        std::function<QString()> searchRequest;
        std::function<void()> quit;
    };

    enum class Claim {
        first,      // this process owns the name now (having replaced another build, maybe)
        handedOver, // an instance of the same build runs and took the URLs (or the request to show itself)
        noBus,      // no session bus: this process runs on its own
        failed,     // another instance holds the name but did not answer, or did not quit when asked
    };

    // `build` tells this build from others: ownBuild() for the running program.
    explicit SingleInstance(Handlers handlers, QString build = ownBuild(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The build of the program file at `executable`: its version and the build ID the linker wrote
    // into it (a digest of what was linked, so two builds of one source tree have the same ID and
    // any change of code or version gives another). Empty when the file is no ELF program.
    static QString buildOf(const QString& executable);
    // The build of this process's own program, as it was when it started (an update may have
    // replaced the file since).
    static QString ownBuild();

    // Takes the name, or hands `urls` to the instance of the same build that holds it, or makes an
    // instance of another build quit and then takes the name.
    Claim claim(const QStringList& urls);

public slots:
    Q_SCRIPTABLE void Open(const QString& url);
    Q_SCRIPTABLE void Activate();
    Q_SCRIPTABLE void Quit();

public:
    QString searchRequest() const;
    const QString& build() const { return m_build; }

private:
    enum class Running { sameBuild, otherBuild, earlierBuild, unanswered };
    Running runningBuild() const;
    bool handOver(const QStringList& urls);
    bool replace(Running running);
    void release();

    Handlers m_handlers;
    QString m_build;
    bool m_registered = false;
};
