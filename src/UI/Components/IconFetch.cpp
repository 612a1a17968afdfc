/*
 * Loads one domain's icon: run() walks the candidate URLs, image() and page() turn each into a
 * decoded picture or an HTML body, and both go through get(), which follows redirects by hand,
 * vets each host with vet() and streams the body through a Transfer capped at a byte limit. run()
 * must set m_deadline before any get(), since every request's deadline is cut from what remains of
 * it. m_refused, set by image() when a picture passes a limit, stops run() from trying more URLs;
 * m_answered records that some server sent a status. m_vetted and m_managers cache per host for
 * the whole load.
 */
#include "IconFetch.h"

#include "IconAddress.h"
#include "IconImage.h"
#include "OnPool.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Sent as User-Agent on every request get() makes.
const char* const IconFetch::userAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.0 Safari/605.1.15";

struct IconFetch::Response {
    QUrl url; // the last address asked, after the redirects
    // A redirect status only when that answer had no Location header; otherwise get() follows it.
    int status = 0;
    // The Content-Type up to its first ';', trimmed: "image/png; charset=x" gives "image/png".
    QString mimeType;
    QByteArray body;
};

namespace {

// Bounds both the reply's own buffer and each read in take(), so one read never adds more than
// this.
constexpr qint64 kReadBufferBytes = 64 * 1024;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Wraps the QHostInfo callback in a QFuture so vet() can co_await it; a failed lookup gives an
// empty list, which vet() turns into a refusal.
QFuture<QList<QHostAddress>> lookup(const QString& host, QObject* context)
{
    auto promise = std::make_shared<QPromise<QList<QHostAddress>>>();
    promise->start();
    QHostInfo::lookupHost(host, context, [promise](const QHostInfo& info) {
        promise->addResult(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{});
        promise->finish();
    });
    return promise->future();
}

// The state one reply's handlers share with the coroutine waiting for it.
struct Transfer {
    QByteArray body;
    // Bytes the body may hold; take() never reads past it.
    qint64 limit = 0;
    // True for pictures, which fail above the limit; false for pages, which keep the first `limit`
    // bytes.
    bool refuseLarger = false;
    bool tooLarge = false; // refused: over the limit
    bool full = false;     // cut at the limit, kept
    // Set once, so the abort is queued at most once however many handlers call stop().
    bool stopped = false;
};

void stop(QNetworkReply* reply, Transfer& transfer)
{
    if (!transfer.stopped) {
        transfer.stopped = true;
        // Not from inside the reply's own signal: aborting finishes the reply on the spot.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

// Drains the reply into the body without passing the limit. With limit 1,000,000, 990,000 held and
// 64 KiB waiting, it reads 10,000; the next round finds no room with bytes still waiting and marks
// tooLarge (picture) or full (page).
void take(QNetworkReply* reply, Transfer& transfer)
{
    if (transfer.stopped) {
        return;
    }
    while (reply->bytesAvailable() > 0) {
        const qint64 room = transfer.limit - transfer.body.size();
        if (room <= 0) {
            (transfer.refuseLarger ? transfer.tooLarge : transfer.full) = true;
            stop(reply, transfer);
            return;
        }
        transfer.body += reply->read(std::min(room, kReadBufferBytes));
    }
    // A body exactly at the limit cuts a page at once; a picture of exactly `limit` bytes is
    // allowed, so only a further byte refuses it.
    if (transfer.body.size() >= transfer.limit && !transfer.refuseLarger) {
        transfer.full = true;
        stop(reply, transfer);
    }
}

} // namespace

IconFetch::IconFetch(QString domain, IconStore::Network network, QObject* parent)
    : QObject(parent), m_domain(std::move(domain)), m_network(std::move(network))
{
}

IconFetch::~IconFetch() = default;

// Scales by m_timeScale and rounds, with 1 as the floor so a tiny scale never gives 0, which
// setTransferTimeout takes as no time-out: 6 s at scale 0.001 gives 6 ms, at scale 0 gives 1 ms.
int IconFetch::milliseconds(double seconds) const
{
    return std::max(1, int(std::lround(seconds * 1000 * m_network.m_timeScale)));
}

QCoro::Task<IconFetch::Result> IconFetch::run()
{
    m_deadline = QDeadlineTimer(milliseconds(domainSeconds));
    Result result;
    const QString https = QStringLiteral("https://");
    auto touch = co_await image(QUrl(https + m_domain + "/apple-touch-icon.png"));
    if (!touch && !m_refused) {
        // "www." goes in front even of a domain that starts with it.
        touch = co_await image(QUrl(https + "www." + m_domain + "/apple-touch-icon.png"));
    }
    if (touch) {
        result = {std::move(touch), true, true};
        co_return result;
    }
    // A picture refused for a limit ends the load: the site is not asked again until its miss
    // marker expires.
    std::optional<std::pair<QByteArray, QUrl>> found;
    if (!m_refused) {
        found = co_await page(QUrl(https + m_domain));
    }
    if (found) {
        const QByteArray body = std::move(found->first);
        // The future in a variable of its own: g++ 12 destroys a lambda inside a co_await twice.
        auto parsing = onPool([body] { return IconStore::declaredIcons(QString::fromUtf8(body)); });
        const auto declared = co_await parsing;
        const QUrl base = found->second;
        int tried = 0;
        // At most maxDeclared entries are tried; an entry that fails to parse still counts toward
        // that number.
        for (const auto& entry : declared) {
            if (tried++ == maxDeclared) {
                break;
            }
            const QUrl reference(entry.first, QUrl::StrictMode);
            if (!reference.isValid()) {
                continue;
            }
            // Resolved against the page's final URL after its redirects, so relative references
            // point where the page really came from.
            auto icon = co_await image(base.resolved(reference));
            if (icon) {
                result = {std::move(icon), entry.second, true};
                co_return result;
            }
            if (m_refused) {
                break;
            }
        }
    }
    std::optional<QImage> favicon;
    if (!m_refused) {
        favicon = co_await image(QUrl(https + m_domain + "/favicon.ico"));
    }
    if (favicon) {
        result = {std::move(favicon), false, true};
        co_return result;
    }
    // Only a miss reports `answered`; it is true when any request, redirects included, got an HTTP
    // status.
    result.answered = m_answered;
    co_return result;
}

QCoro::Task<std::optional<QImage>> IconFetch::image(QUrl url)
{
    // Passing imageBytes with refuseLarger set means an oversized picture fails rather than being
    // cut.
    const auto response = co_await get(std::move(url), imageBytes, true);
    // An error page served with 200 is no picture.
    if (!response || response->status != 200 || response->mimeType.contains(QLatin1String("html"))) {
        co_return std::nullopt;
    }
    const QByteArray body = response->body;
    // The limit check is kept apart from decoding so that a limit refusal can set m_refused, while
    // a picture that simply fails to decode does not end the load.
    auto decoding = onPool(
        [body]() -> std::pair<std::optional<QImage>, bool> {
            if (IconImage::exceeded(body)) {
                return {std::nullopt, true};
            }
            return {IconImage::decode(body), false};
        },
        IconImage::decodingPool());
    auto decoded = co_await decoding;
    m_refused = m_refused || decoded.second;
    co_return decoded.first;
}

QCoro::Task<std::optional<std::pair<QByteArray, QUrl>>> IconFetch::page(QUrl url)
{
    auto response = co_await get(std::move(url), pageBytes, false);
    if (!response || response->status != 200) {
        co_return std::nullopt;
    }
    // Carries the final URL as well, since declared icons are resolved against it.
    std::optional<std::pair<QByteArray, QUrl>> found(std::in_place, std::move(response->body), response->url);
    co_return found;
}

QCoro::Task<std::optional<QHostAddress>> IconFetch::vet(QString host)
{
    // A cached refusal (an empty optional) is answered from the cache too, so a host met again
    // after a redirect is not resolved a second time.
    if (const auto known = m_vetted.constFind(host); known != m_vetted.constEnd()) {
        co_return *known;
    }
    QList<QHostAddress> addresses;
    // An IP literal skips the lookup but is still vetted below.
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses = {literal};
    } else if (!m_network.m_hosts.isEmpty()) {
        addresses = m_network.m_hosts.value(host);
    } else {
        addresses = co_await lookup(host, this);
    }
    std::optional<QHostAddress> chosen;
    // The first address, in resolver order, that is either exempt or public wins; the rest are
    // never tried.
    for (const QHostAddress& address : addresses) {
        const bool allowed = std::any_of(m_network.m_allowed.begin(), m_network.m_allowed.end(),
                                         [&](const QHostAddress& exempt) {
                                             // StrictConversion keeps an IPv4 address and its
                                             // IPv4-mapped IPv6 form from counting as equal.
                                             return exempt.isEqual(address, QHostAddress::StrictConversion);
                                         });
        if (allowed || IconAddress::isPublic(address)) {
            chosen = address;
            break;
        }
    }
    m_vetted.insert(host, chosen);
    co_return chosen;
}

QNetworkAccessManager* IconFetch::manager(const QString& host)
{
    // Created on first use for each host name and kept until this IconFetch is destroyed.
    auto& manager = m_managers[host];
    if (!manager) {
        manager = std::make_unique<QNetworkAccessManager>();
        // The request goes to the vetted address itself; a proxy would choose its own.
        manager->setProxy(QNetworkProxy::NoProxy);
        // The reply belongs to the unique_ptr in get(), not to the manager.
        manager->setAutoDeleteReplies(false);
    }
    return manager.get();
}

QCoro::Task<std::optional<IconFetch::Response>> IconFetch::get(QUrl url, qint64 limit, bool refuseLarger)
{
    // The request gets requestSeconds or what remains of the whole load, whichever is less: with 7
    // s left, it gets 7 s.
    const QDeadlineTimer requestDeadline(
        std::min<qint64>(milliseconds(requestSeconds), m_deadline.remainingTime()));
    // Hop 0 is the first request, so up to maxRedirects redirects are followed, six requests in
    // all.
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        // Checked on every hop, so a redirect to plain http or to an invalid Location ends the
        // request.
        if (!url.isValid() || url.scheme() != QLatin1String("https") || requestDeadline.hasExpired() ||
            m_deadline.hasExpired()) {
            co_return std::nullopt;
        }
        const QString host = url.host(QUrl::FullyEncoded);
        if (host.isEmpty()) {
            co_return std::nullopt;
        }
        // Each hop's host is vetted afresh, so a redirect to a private address is refused like a
        // first request.
        const auto address = co_await vet(host);
        if (!address || requestDeadline.hasExpired()) {
            co_return std::nullopt;
        }

        QUrl target = url;
        target.setFragment({});
        target.setHost(address->toString());
        // The URL's own port if it names one, else the configured default.
        target.setPort(url.port(m_network.m_port));
        QNetworkRequest request(target);
        // The certificate is checked against the name, not the IP address the connection actually
        // goes to.
        request.setPeerVerifyName(host);
        // The Host header names a port only when the URL gave one explicitly.
        request.setRawHeader("Host",
                             (url.port() < 0 ? host : host + ':' + QString::number(url.port())).toUtf8());
        request.setRawHeader("User-Agent", userAgent);
        request.setRawHeader("Accept-Language", "en,*");
        // Named by us, so Qt does not inflate a compressed answer past the body limit.
        request.setRawHeader("Accept-Encoding", "identity");
        // Manual redirects hand each 3xx back to this loop, so every hop is vetted again.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // This idle time-out only fires when no data arrives; the cutoff timer below bounds the
        // whole hop.
        request.setTransferTimeout(milliseconds(idleSeconds));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_network.m_caCertificates.isEmpty()) {
            tls.setCaCertificates(m_network.m_caCertificates);
        }
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);

        // Freed with deleteLater when the hop ends, by continue or by co_return.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
            manager(host)->get(request), [](QNetworkReply* r) { r->deleteLater(); });
        reply->setReadBufferSize(kReadBufferBytes);
        Transfer transfer;
        transfer.limit = limit;
        transfer.refuseLarger = refuseLarger;
        QNetworkReply* raw = reply.get();
        // For pictures, a Content-Length above the limit refuses before any body arrives. The
        // handlers hold `transfer` by reference; raw->disconnect() below cuts them before it
        // leaves scope.
        connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, &transfer] {
            const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
            if (transfer.refuseLarger && length.isValid() && length.toLongLong() > transfer.limit) {
                transfer.tooLarge = true;
                stop(raw, transfer);
            }
        });
        connect(raw, &QNetworkReply::readyRead, raw, [raw, &transfer] { take(raw, transfer); });
        QTimer cutoff;
        cutoff.setSingleShot(true);
        // Aborts at requestDeadline even while data keeps coming, which the idle time-out alone
        // would allow.
        connect(&cutoff, &QTimer::timeout, raw, [raw, &transfer] { stop(raw, transfer); });
        cutoff.start(std::max<qint64>(1, requestDeadline.remainingTime()));

        // Resumes when the reply finishes, whether normally, by abort or by time-out.
        co_await raw;
        cutoff.stop();
        // Reads what is still buffered after the last readyRead.
        take(raw, transfer);
        raw->disconnect();

        const QVariant statusCode = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusCode.isValid()) {
            co_return std::nullopt; // no answer: refused, unreachable, TLS failure, time-out
        }
        // Set for any status, redirects and error pages included.
        m_answered = true;
        const int status = statusCode.toInt();
        if (isRedirect(status) && raw->hasRawHeader("Location")) {
            // Resolved against the current URL; the next hop's checks reject whatever this makes
            // invalid or non-https.
            url = url.resolved(QUrl::fromEncoded(raw->rawHeader("Location"), QUrl::StrictMode));
            continue;
        }
        // A page cut by stop() ends with an abort error yet is kept; Qt also reports statuses such
        // as 404 as reply errors, so those end here.
        if (transfer.tooLarge || (raw->error() != QNetworkReply::NoError && !transfer.full)) {
            co_return std::nullopt;
        }
        // Of the very type returned: g++ 12 destroys a converted co_return operand twice.
        std::optional<Response> response(std::in_place);
        response->url = url;
        response->status = status;
        response->mimeType =
            QString::fromLatin1(raw->rawHeader("Content-Type")).section(u';', 0, 0).trimmed();
        response->body = std::move(transfer.body);
        co_return response;
    }
    co_return std::nullopt; // too many redirects
}
