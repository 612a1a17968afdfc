#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class Defaults;
class IconFetch;
class IconStoreTestPolicy;

// The logos of the services that codes belong to, by registrable domain: answered from memory at
// once, else loaded once per run in the background from the disk cache
// ($XDG_CACHE_HOME/Varnolet/Icons) or, failing that, from the service's own website over HTTPS.
// Views redraw on iconsChanged() and ask again.
//
// The domain comes from mail text, so a load starts only for a domain in the model's registrable
// form (IconDomain); every host a request goes to, the redirects' and the declared icons' included,
// resolves to a public address first and gets nothing of the user (no cookies, cache, credentials,
// Referer or locale). Bodies are bounded, images sniffed and decoded off the main thread, and only
// the store's own re-encoded PNG is written. Main thread.
class IconStore : public QObject {
    Q_OBJECT
public:
    struct Icon {
        QImage image;
        bool fullBleed = false; // an opaque square: fills the whole tile instead of sitting on white
    };

    // Where the requests go. The application only ever uses the default: the system's resolver
    // and certificate authorities, port 443, public addresses only, real time limits. Only the test
    // helper (tests/support/lib/IconStoreTestPolicy.h, not part of the application) can make
    // another, to reach a local test server signed by a test authority.
    class Network {
    public:
        Network() = default;

    private:
        friend class ::IconStore;
        friend class ::IconFetch;
        friend class ::IconStoreTestPolicy;

        QHash<QString, QList<QHostAddress>> m_hosts; // not empty: the only names that resolve
        quint16 m_port = 443;                        // for URLs without a port of their own
        QList<QSslCertificate> m_caCertificates;     // empty: the system's
        QList<QHostAddress> m_allowed;               // exempt from the address check (a test server)
        double m_timeScale = 1.0;                    // every time limit is multiplied by it
    };

    using Clock = std::function<QDateTime()>;

    // A miss marker younger than this keeps a domain from being fetched.
    static constexpr qint64 missSeconds = 604'800;

    // The application's store: the standard preferences, the user's cache folder, the real network.
    static IconStore& shared();
    // $XDG_CACHE_HOME/Varnolet/Icons (~/.cache/Varnolet/Icons).
    static QString standardFolder();

    IconStore(Defaults& defaults, QString folder, QObject* parent = nullptr);
    // An empty clock reads the real time.
    IconStore(Defaults& defaults, QString folder, Network network, Clock clock, QObject* parent = nullptr);
    ~IconStore() override;

    // The icon of a domain, when "serviceIcons" is on and it is known; the first call for a domain
    // in a run starts its load. Cheap enough for every paint.
    std::optional<Icon> icon(const std::optional<QString>& domain);
    const QHash<QString, Icon>& icons() const { return m_icons; }

    // The icon references of an HTML page's link tags, (href, is touch icon), best first: touch
    // icons before the others, larger declared sizes first, document order otherwise.
    static std::vector<std::pair<QString, bool>> declaredIcons(const QString& html);
    // Square within 4 % and opaque one pixel in from each corner.
    static bool isOpaqueSquare(const QImage& image);

signals:
    void iconsChanged();
    // A load has ended, with or without an icon.
    void loadFinished(const QString& domain);

private:
    QCoro::Task<void> load(QString domain);
    void keep(QCoro::Task<void> task);
    void publish(const QString& domain, QImage image);
    bool freshMiss(const QString& path) const;

    Defaults& m_defaults;
    QString m_folder;
    Network m_network;
    Clock m_clock;
    QHash<QString, Icon> m_icons;
    QSet<QString> m_requested;
    std::vector<QCoro::Task<void>> m_tasks;
};
