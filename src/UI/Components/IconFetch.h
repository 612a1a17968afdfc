#pragma once

#include "IconStore.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// One domain's icon load from its website, on the main thread (decoding on the pool). Tries, in order,
// the touch icon of the domain and of its "www." host, the icons the home page declares and the
// favicon; the first picture that decodes wins, and one refused for a limit ends the load.
//
// Every request is an HTTPS GET made by hand: redirects are followed here (at most 5, https only),
// and before any byte goes to a host its name is resolved and the first public address is taken; the
// request goes to that address with the name as Host and as the TLS peer name, under the normal
// certificate check. Each host gets its own QNetworkAccessManager, so a connection verified for one
// name never carries another's request. No proxy, no cache; cookies are neither kept nor sent, and
// credentials neither asked for nor reused.
class IconFetch : public QObject {
    Q_OBJECT
public:
    struct Result {
        std::optional<QImage> image;
        bool touch = false;
        bool answered = false; // some server gave an HTTP answer (a miss then counts)
    };

    static constexpr qint64 pageBytes = 3'000'000;
    static constexpr qint64 imageBytes = 1'000'000;
    static constexpr int maxRedirects = 5;
    static constexpr int maxDeclared = 10;
    static constexpr double idleSeconds = 6;     // without data
    static constexpr double requestSeconds = 20; // one request, its redirects included
    static constexpr double domainSeconds = 60;  // the whole load

    static const char* const userAgent;

    // `domain` is in IconDomain's form.
    IconFetch(QString domain, IconStore::Network network, QObject* parent = nullptr);
    ~IconFetch() override;

    QCoro::Task<Result> run();

private:
    struct Response;

    QCoro::Task<std::optional<QImage>> image(QUrl url);
    QCoro::Task<std::optional<std::pair<QByteArray, QUrl>>> page(QUrl url);
    QCoro::Task<std::optional<Response>> get(QUrl url, qint64 limit, bool refuseLarger);
    QCoro::Task<std::optional<QHostAddress>> vet(QString host);
    QNetworkAccessManager* manager(const QString& host);
    int milliseconds(double seconds) const;

    QString m_domain;
    IconStore::Network m_network;
    QDeadlineTimer m_deadline;
    std::map<QString, std::unique_ptr<QNetworkAccessManager>> m_managers;
    QHash<QString, std::optional<QHostAddress>> m_vetted;
    bool m_answered = false;
    bool m_refused = false; // a picture passed one of IconImage's limits
};
