#include "Mail/GoogleOAuth.h"
#include "System/Secrets.h"

#include "CaseNames.h"
#include "ErrorOutputCapture.h"
#include "FakeTokenEndpoint.h"
#include "GoogleOAuthTestEnvironment.h"
#include "ManualClock.h"
#include "Outcome.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <VarnoletCore/URL.h>

#include <QCoroAbstractSocket>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

// Google sign-in against a fake token endpoint (HTTP on 127.0.0.1, speaking like Google's: it checks
// the client, the code, the PKCE verifier against the challenge and the redirect URI) and a fake
// browser (the injected opener: it reads the authorization URL and then plays the redirect on the
// loopback listener, in pieces where a row asks for it). The OAuth client lives in the test
// environment's real keyring.

using namespace std::chrono_literals;

namespace {

using TestSupport::PrintTo;

// Stored in the keyring by storeClient and required by google() in every token request.
const QString kClientId = QStringLiteral("1234-test.apps.googleusercontent.com");
// Characters the form must encode ("+", "&", "=", non-ASCII) and some it must leave ("/", "~").
const QString kClientSecret = QStringLiteral("GOCSPX-te+st/sec&ret=\u00e9~");
// The exact form-encoded spelling of kClientSecret; tests look for it as a substring of the body,
// so each special character's encoding is fixed and not just the decoded value.
const QByteArray kClientSecretInForm = QByteArrayLiteral("GOCSPX-te%2Bst/sec%26ret%3D%C3%A9~");
// The code of the default redirect and the default of expectedCode; also one of the strings that
// must never reach the error output or a page.
const QString kCode = QStringLiteral("4/0AeaYSHtest-code");
// The refresh token google() hands out for a code exchange, which is what a successful signIn
// returns; refresh tests add a UUID so that each test has its own.
const QString kRefreshToken = QStringLiteral("1//0test-refresh-token");
// Sent only in the code-exchange answer; signIn's result is the refresh token, so nothing compares
// this value afterwards.
const QString kFirstAccessToken = QStringLiteral("ya29.test-first-access");
// The "+" checks that login_hint is encoded as %2B and not left to be read back as a space.
const QString kEmail = QStringLiteral("first.last+codes@gmail.com");

// The 66 unreserved URI characters; the PKCE verifier and the state must come from these alone.
const QString kAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");

// Exact bytes expected for any request that is not the decisive redirect: the site icon, a query
// without a code, a line that is not HTTP.
const QByteArray kNotFound = QByteArrayLiteral("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
// Logged in place of a response when no connection is made within 2 s; no HTTP response can equal
// it, so a page list can say "this visit was refused".
const QByteArray kRefused = QByteArrayLiteral("(refused)");

// Builds the full response the listener must send, headers included, so tests compare byte for
// byte. Content-Length is the UTF-8 body's byte count, since QByteArray::size counts bytes.
QByteArray page(const char* message)
{
    const QByteArray body = QByteArrayLiteral("<!doctype html><meta charset=utf-8><title>Varnolet</title>"
                                              "<body style=\"font:15px -apple-system;padding:48px\">") +
                            message + QByteArrayLiteral("</body>");
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Sent when the state matches and a non-empty code came back.
const QByteArray kSignedInPage = page("Signed in. You can close this tab and return to Varnolet.");
// Sent when the state matches but the redirect carries an error or an empty code.
const QByteArray kNotCompletedPage = page("Sign-in was not completed. You can close this tab.");
// Sent for a redirect whose state is missing or not this sign-in's; the sign-in keeps waiting.
const QByteArray kOutOfDatePage =
    page("This sign-in link is out of date. The sign-in goes on in the latest browser window.");

// True for an empty string as well, so callers check the length separately.
bool onlyAlphabet(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return kAlphabet.contains(c); });
}

// Turns an outcome's exception into one string for EXPECT_EQ; the "network: ", "cancelled" and
// "other: " prefixes make the expected text also pin the exception type. A null pointer gives "(no
// failure)" so a failing assertion still prints something readable.
QString messageOf(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("(no failure)");
    }
    // Rethrowing is the only way to inspect a std::exception_ptr; the first matching catch wins.
    try {
        std::rethrow_exception(error);
    } catch (const GoogleOAuth::Failure& failure) {
        return failure.message();
    } catch (const GoogleOAuth::NetworkFailure& failure) {
        return QStringLiteral("network: ") + failure.message();
    } catch (const CancelToken::Cancelled&) {
        return QStringLiteral("cancelled");
    } catch (const std::exception& other) {
        return QStringLiteral("other: ") + QString::fromUtf8(other.what());
    }
}

// ---------------------------------------------------------------------------------------------
// The fake browser.

// Where the browser was sent.
struct Authorization {
    // The scheme, host and path, compared with the authorization endpoint.
    QString address; // the URL up to "?"
    // Kept encoded so a test can check how a character was sent, as with %2B in login_hint.
    QString query;   // as sent, percent-encoded
    // Decoded pairs in the order sent, duplicates kept, so names() can be compared as an ordered
    // list.
    std::vector<std::pair<QString, QString>> items;

    // Takes the fully encoded text so the query stays as the browser would see it; section()
    // splits at the first "?". If VarnoletCore::URL cannot parse the text, items stays empty and
    // every item() is empty.
    static Authorization from(const QUrl& url)
    {
        Authorization authorization;
        const QString text = url.toString(QUrl::FullyEncoded);
        authorization.address = text.section(u'?', 0, 0);
        authorization.query = text.section(u'?', 1);
        if (const auto parsed = VarnoletCore::URL::parse(text.toStdString())) {
            for (const auto& item : parsed->queryItems()) {
                authorization.items.emplace_back(QString::fromStdString(item.name),
                                                 QString::fromStdString(item.value.value_or("")));
            }
        }
        return authorization;
    }

    // Returns the first value for `name`, or an empty string when it is absent; an item without
    // "=" also reads as empty via value_or("").
    QString item(const QString& name) const
    {
        for (const auto& [key, value] : items) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }
    // Names in the order sent, duplicates kept.
    QStringList names() const
    {
        QStringList list;
        for (const auto& item : items) {
            list.append(item.first);
        }
        return list;
    }
    // The listener's port, read from redirect_uri; every visit and refusesConnections probe goes
    // there.
    quint16 port() const { return quint16(QUrl(item(QStringLiteral("redirect_uri"))).port()); }
};

// One connection the browser makes: the bytes it sends, their request line cut into that many
// pieces (the rest goes with its last one), each sent once the listener has read the one before,
// and whether it then shuts its sending side.
struct Visit {
    // Built per authorization so "{state}" and the Host port can be filled in from the URL the
    // browser was sent to.
    std::function<QByteArray(const Authorization&)> request;
    // Into how many pieces the request line is cut before sending; 1 sends it whole.
    int pieces = 1;
    // Whether the browser shuts its sending side after the last piece, so the listener reads end
    // of stream.
    bool halfClose = false;
};

// Replaces every "{state}" with the authorization's state; `text` is taken by value so the
// template captured in a Visit stays untouched. A missing state gives an empty replacement.
QByteArray filled(QString text, const Authorization& authorization)
{
    return text.replace(QStringLiteral("{state}"), authorization.item(QStringLiteral("state"))).toUtf8();
}

// A request for `target` as a browser sends it; "{state}" stands for the state of the
// authorization request.
Visit get(QString target, int pieces = 1)
{
    return Visit{[target](const Authorization& authorization) {
                     return "GET " + filled(target, authorization) +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(authorization.port()) +
                            "\r\nUser-Agent: FakeBrowser/1.0\r\nAccept: text/html\r\n\r\n";
                 },
                 pieces};
}

// Exactly these bytes ("{state}" filled in), then possibly the end of what the browser sends.
Visit raw(QString bytes, bool halfClose = false)
{
    // No headers and no blank line are added, which lets rows send a bare request line or text
    // that is not HTTP.
    return Visit{[bytes](const Authorization& authorization) { return filled(bytes, authorization); }, 1,
                 halfClose};
}

// Shared between the test and the browsing coroutines, so entries written after signIn has
// returned are still seen.
struct BrowserLog {
    // One entry per open() call; google() checks a code exchange against the last one.
    std::vector<Authorization> opened;
    // One entry per visit, in script order.
    std::vector<QByteArray> responses; // per visit: what came back until the listener closed
    // Set once every visit of the script is over; tests spin on it before comparing responses.
    bool done = false;
};

// Whether the kernel still holds bytes of the loopback connection from `from` to `to` (local
// ports): sent and not yet acknowledged by the other end, or arrived there and not yet read by its
// program. From /proc/net/tcp, whose queues are in the fifth column, "tx:rx", in hex.
bool bytesInFlight(quint16 from, quint16 to)
{
    // Linux only; the IPv4 table suffices because every visit goes to 127.0.0.1. If it cannot be
    // opened this returns false and visit sends the next piece without waiting.
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    // The port is the hex text after ":"; for example a field ending ":2232" gives 8754.
    const auto port = [](const QByteArray& address) {
        return address.mid(address.indexOf(':') + 1).toUInt(nullptr, 16);
    };
    bool held = false;
    // The first line names the columns and holds no connection.
    table.readLine(); // the heading
    // readLine returns an empty array at end of file, which ends the loop.
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        // simplified() removes the leading padding and collapses runs of spaces, so fields[1] is
        // the local address, fields[2] the remote one and fields[4] "tx:rx".
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Short or malformed lines are skipped instead of indexing past the list.
        if (fields.size() < 5) {
            continue;
        }
        const uint local = port(fields[1]);
        const uint remote = port(fields[2]);
        const QList<QByteArray> queues = fields[4].split(':');
        if (queues.size() != 2) {
            continue;
        }
        if (local == from && remote == to) {
            // The browser's own row: its transmit queue holds bytes the listener's side has not
            // acknowledged yet.
            held = held || queues[0].toULongLong(nullptr, 16) > 0; // not acknowledged
        } else if (local == to && remote == from) {
            // The listener's row for the same connection: its receive queue holds bytes its
            // program has not read yet.
            held = held || queues[1].toULongLong(nullptr, 16) > 0; // not read
        }
    }
    return held;
}

// Plays one connection of the fake browser and returns everything the listener sent back until it
// closed, or kRefused when nothing accepted the connection.
QCoro::Task<QByteArray> visit(quint16 port, QByteArray request, int pieces, bool halfClose)
{
    // On the loopback interface the kernel completes the handshake by itself, so connecting may
    // block the test's event loop; a refused connection then shows at once.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(2000)) {
        co_return kRefused;
    }
    // Disables Nagle's algorithm so each small piece goes out as its own segment instead of being
    // merged with the next.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The listener answers once it has the request line and reads no further: bytes sent after
    // its answer would meet a closed socket, whose reset can throw the answer away unread.
    const qsizetype line = request.contains('\n') ? request.indexOf('\n') : request.size();
    // Piece size is the line length divided by `pieces`, rounded up, and at least 1. Example: a
    // 61-byte line in 6 pieces gives steps of 11, pieces starting at 0, 11, 22, 33, 44 and 55, the
    // last one carrying the rest of the request.
    const qsizetype step = std::max<qsizetype>(1, (line + pieces - 1) / pieces);
    for (qsizetype at = 0; at < request.size();) {
        // A piece that would reach or pass the end of the line takes everything that is left,
        // headers included, so no piece cuts the headers.
        const qsizetype next = at + step < line ? at + step : request.size();
        socket.write(request.mid(at, next - at));
        socket.flush();
        at = next;
        // The next piece comes once the listener has taken this one in, so that it takes in each
        // with a read of its own, however fast or slow the machine.
        QDeadlineTimer stuck(10s);
        // No wait after the last piece; each later one waits until the kernel no longer holds
        // bytes of this connection in either queue, polling every millisecond.
        while (at < request.size() && bytesInFlight(socket.localPort(), port) && !stuck.hasExpired()) {
            co_await QCoro::sleepFor(1ms);
        }
    }
    if (halfClose) {
        // QTcpSocket has no half-close, so the POSIX call on its descriptor sends the end of
        // stream while the socket can still read the answer.
        shutdown(int(socket.socketDescriptor()), SHUT_WR);
    }
    // Waits up to five seconds for the listener to close; readAll then returns whatever arrived,
    // possibly empty, as for a request ended by the stream.
    if (socket.state() == QAbstractSocket::ConnectedState) {
        co_await qCoro(socket).waitForDisconnected(5s);
    }
    co_return socket.readAll();
}

// Visits run strictly one after another, each only once the one before has ended. The log is
// shared, the authorization and script are copies, so later changes to browser.script do not reach
// a run already started.
QCoro::Task<void> browse(std::shared_ptr<BrowserLog> log, Authorization authorization,
                         std::vector<Visit> script)
{
    for (const Visit& step : script) {
        QByteArray response =
            co_await visit(authorization.port(), step.request(authorization), step.pieces, step.halfClose);
        log->responses.push_back(response);
    }
    log->done = true;
}

// The opener handed to the environment; each open() logs the URL and starts playing the script as
// it stands at that moment.
class FakeBrowser {
public:
    // Set before the sign-in starts, since open() copies it; an empty script only logs the URL.
    std::vector<Visit> script;
    std::shared_ptr<BrowserLog> log = std::make_shared<BrowserLog>();

    // Logs first, then browses, so google() already finds the authorization when a code exchange
    // arrives.
    void open(const QUrl& url)
    {
        log->opened.push_back(Authorization::from(url));
        m_tasks.push_back(browse(log, log->opened.back(), script));
    }

private:
    // Holds every started browsing task for the life of the browser.
    std::vector<QCoro::Task<void>> m_tasks;
};

// True once nothing accepts on `port` within 2 s; on loopback a closed port refuses at once, so
// this also proves the listener has stopped.
bool refusesConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return !socket.waitForConnected(2000);
}

// ---------------------------------------------------------------------------------------------

class GoogleOAuthTest : public testing::Test {
protected:
    // Every fixture test starts with a full client in the keyring and with google() answering the
    // token endpoint; a test may replace the answer.
    void SetUp() override
    {
        storeClient(true, true);
        endpoint.answer = [this](const FakeTokenEndpoint::Request& request) {
            return google(request);
        };
    }

    // Removing both items keeps one test's client from reaching the next one.
    void TearDown() override { storeClient(false, false); }

    // Stores or removes each of the two keyring items independently, so a test can leave out
    // either one.
    static void storeClient(bool id, bool secret)
    {
        if (id) {
            Secrets::setBlocking(kClientId, Secrets::Key::googleClientId);
        } else {
            Secrets::removeBlocking(Secrets::Key::googleClientId);
        }
        if (secret) {
            Secrets::setBlocking(kClientSecret, Secrets::Key::googleClientSecret);
        } else {
            Secrets::removeBlocking(Secrets::Key::googleClientSecret);
        }
    }

    // Built fresh for each call; 10 s defaults are long enough never to fire in a passing test,
    // and the manual clock lets cache tests move time without waiting.
    GoogleOAuth::Environment environment(std::chrono::milliseconds redirectTimeout = 10s,
                                         std::chrono::milliseconds tokenTimeout = 10s)
    {
        return GoogleOAuthTestEnvironment::make({
            .tokenEndpoint = endpoint.url(),
            .browser = [this](const QUrl& url) { browser.open(url); },
            .redirectTimeout = redirectTimeout,
            .tokenTimeout = tokenTimeout,
            .clock = clock.function(),
        });
    }

    // Google's token endpoint as far as the client can tell: the client must be ours; a code must
    // be the one the browser brought back, sent with the verifier of the challenge and the same
    // redirect URI as the authorization request.
    std::optional<FakeTokenEndpoint::Reply> google(const FakeTokenEndpoint::Request& request)
    {
        // Checked for every grant type first; a wrong client is answered with 401 before anything
        // else is looked at.
        if (request.field("client_id") != kClientId || request.field("client_secret") != kClientSecret) {
            problems.append("wrong client");
            return FakeTokenEndpoint::Reply{401, R"({"error":"invalid_client"})"};
        }
        if (request.field("grant_type") == "authorization_code") {
            // A code exchange before any browser was opened can only mean a code that was never
            // requested.
            if (browser.log->opened.empty()) {
                problems.append("a code exchange without an authorization request");
                return FakeTokenEndpoint::Reply{400, R"({"error":"invalid_grant"})"};
            }
            // The latest authorization, so with two sign-ins in one test the second exchange is
            // checked against the second URL.
            const Authorization& authorization = browser.log->opened.back();
            const QString verifier = request.field("code_verifier");
            // S256: base64url of the SHA-256 of the verifier without padding, the same computation
            // the challenge in the URL must have come from.
            const QString challenge = QString::fromLatin1(
                QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (challenge != authorization.item("code_challenge")) {
                problems.append("the verifier does not match the challenge");
            }
            // The verifier must be exactly 64 characters from kAlphabet.
            if (verifier.size() != 64 || !onlyAlphabet(verifier)) {
                problems.append("verifier " + verifier);
            }
            // Must equal the redirect_uri of the authorization URL character for character,
            // trailing slash included.
            if (request.field("redirect_uri") != authorization.item("redirect_uri")) {
                problems.append("redirect_uri " + request.field("redirect_uri"));
            }
            if (request.field("code") != expectedCode) {
                problems.append("code " + request.field("code"));
            }
            // `problems` is a fixture member, so a problem found in an earlier request of the same
            // test also turns this exchange into invalid_grant.
            if (!problems.isEmpty()) {
                return FakeTokenEndpoint::Reply{400, R"({"error":"invalid_grant"})"};
            }
            // A Google-shaped success carrying both tokens; signIn must return the refresh token
            // from it.
            return FakeTokenEndpoint::Reply{
                200, R"({"access_token":")" + kFirstAccessToken.toUtf8() +
                         R"(","expires_in":3599,"refresh_token":")" + kRefreshToken.toUtf8() +
                         R"(","scope":"https://mail.google.com/","token_type":"Bearer"})"};
        }
        if (request.field("grant_type") == "refresh_token") {
            // Counts refresh answers, so consecutive access tokens read "access-1", "access-2",
            // and a test can tell a cached token from a new one.
            ++issued;
            QByteArray body = R"({"access_token":"access-)" + QByteArray::number(issued) + '"';
            if (lifetime) {
                // Appended verbatim, so values such as "1e300" or "-5" reach the client as raw
                // JSON numbers. With issued 1 and "3599" the body is
                // {"access_token":"access-1","expires_in":3599,"token_type":"Bearer"}.
                body += R"(,"expires_in":)" + *lifetime;
            }
            return FakeTokenEndpoint::Reply{200, body + R"(,"token_type":"Bearer"})"};
        }
        // Any other grant type is wrong and is recorded as a problem.
        problems.append("grant_type " + request.field("grant_type"));
        return FakeTokenEndpoint::Reply{400, R"({"error":"unsupported_grant_type"})"};
    }

    // Declared first, so it is built before and destroyed after every other member.
    TempHome home;
    FakeTokenEndpoint endpoint;
    FakeBrowser browser;
    ManualClock clock;    // the clock of access-token expiry
    QStringList problems; // what the fake endpoint found wrong
    // Compared with the code field of a code exchange; rows change it when the redirect carries
    // another code.
    QString expectedCode = kCode;
    // Shared by every refresh answer of the test; a CacheCase row overrides it before its first
    // call.
    std::optional<QByteArray> lifetime = "3599"; // "expires_in" of refresh answers; nothing: left out
    int issued = 0;
};

// ---------------------------------------------------------------------------------------------
// Sign-in: the redirect and the code exchange.

struct SignInCase {
    // Also the gtest name of the row.
    const char* name;
    // Connections the browser makes after being opened, in order.
    std::vector<Visit> visits;
    // Compared with the log as a whole, so the number of visits must match too.
    std::vector<QByteArray> pages; // what each visit got back
    QString failure;               // empty: signed in with kRefreshToken
    // How many requests reach the token endpoint; 0 when the redirect alone ends the sign-in.
    int tokenRequests = 1;
    QString code = kCode;                                            // as it must reach the token endpoint
    // Given for every token request in place of google(), which then neither checks anything nor
    // records problems.
    std::optional<FakeTokenEndpoint::Reply> exchange = std::nullopt; // instead of Google's answer
};

// The code is sent unencoded, with its "/", and a scope item the listener must ignore.
const QString kRedirect =
    QStringLiteral("/?state={state}&code=4/0AeaYSHtest-code&scope=https://mail.google.com/");

class SignIn : public GoogleOAuthTest, public testing::WithParamInterface<SignInCase> {};

// Each row: the browser plays its visits, then the outcome, the pages, the token requests and the
// endpoint's findings are compared, and the listener must refuse connections afterwards.
TEST_P(SignIn, RedirectAndCodeExchange)
{
    const SignInCase& row = GetParam();
    browser.script = row.visits;
    expectedCode = row.code;
    if (row.exchange) {
        // Captured by reference: the row comes from GetParam and outlives the test body.
        endpoint.answer = [&row](const FakeTokenEndpoint::Request&) {
            return row.exchange;
        };
    }

    const auto outcome = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment()));
    // Asserted first so that a sign-in that never finished fails here and not on a missing value.
    ASSERT_TRUE(outcome.finished);
    if (row.failure.isEmpty()) {
        ASSERT_FALSE(outcome.error) << messageOf(outcome.error).toStdString();
        EXPECT_EQ(*outcome.value, kRefreshToken);
    } else {
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(messageOf(outcome.error), row.failure);
    }
    // The browser may still be running after signIn returns, for instance a later visit that must
    // be refused.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return browser.log->done; }));
    EXPECT_EQ(browser.log->responses, row.pages);
    EXPECT_EQ(int(endpoint.requests.size()), row.tokenRequests);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("; ").toStdString();
    // The first outcome closes the listener: nothing is accepted any more.
    ASSERT_EQ(browser.log->opened.size(), 1u);
    EXPECT_TRUE(refusesConnections(browser.log->opened.front().port()));
}

// A gateway error with an HTML body; both sign-in and refresh must report the missing token, not
// the status code.
const FakeTokenEndpoint::Reply kHtmlError{502, "<html><body>Bad Gateway</body></html>", "text/html"};

// Each row names a redirect shape and what must come of it. A stream-ended request still signs in
// but gets no page, so its response is empty. After the decisive redirect a further visit is
// refused. A percent-encoded code reaches the endpoint decoded as "4/0AeaYSH+x". Rows with an
// error or an empty code end without any token request, and only exact OAuth error codes appear in
// the message.
INSTANTIATE_TEST_SUITE_P(
    GoogleOAuth, SignIn,
    testing::Values(
        SignInCase{"Redirect", {get(kRedirect)}, {kSignedInPage}, {}},
        // A browser (or a slow machine) may deliver the request line in several reads.
        SignInCase{"RequestLineInPieces", {get(kRedirect, 6)}, {kSignedInPage}, {}},
        // The request ends with the stream: what came is the request (no page can be sent any more).
        SignInCase{"RequestLineEndedByTheStream",
                   {raw("GET /?code=4/0AeaYSHtest-code&state={state}", true)},
                   {""},
                   {}},
        SignInCase{"SiteIconFirstGets404AndTheWaitGoesOn",
                   {get("/favicon.ico"), get("/?state={state}"), raw("NONSENSE\r\n\r\n"), get(kRedirect)},
                   {kNotFound, kNotFound, kNotFound, kSignedInPage},
                   {}},
        SignInCase{"NothingAfterTheDecisiveRequestIsAccepted",
                   {get(kRedirect), get("/favicon.ico")},
                   {kSignedInPage, kRefused},
                   {}},
        SignInCase{"PercentEncodedSlashArrivesDecoded",
                   {get("/?code=4%2F0AeaYSH%2Bx&state={state}")},
                   {kSignedInPage},
                   {},
                   1,
                   "4/0AeaYSH+x"},
        SignInCase{"Denied",
                   {get("/?error=access_denied&state={state}")},
                   {kNotCompletedPage},
                   "Google sign-in was not completed (access_denied).",
                   0},
        // Another state (an older sign-in's tab, or any process on this machine) ends nothing:
        // it is told its link is out of date and this sign-in's own redirect still counts.
        SignInCase{"WrongStateIsOutOfDateAndTheWaitGoesOn",
                   {get("/?code=4/0AeaYSHtest-code&state=somebody-else"), get(kRedirect)},
                   {kOutOfDatePage, kSignedInPage},
                   {}},
        SignInCase{"MissingStateIsOutOfDate",
                   {get("/?code=4/0AeaYSHtest-code"), get(kRedirect)},
                   {kOutOfDatePage, kSignedInPage},
                   {}},
        SignInCase{"WrongStateWithAnErrorIsOutOfDate",
                   {get("/?error=access_denied&state=other"),
                    get("/?error=Your+account+is+locked.+Call+555-0100&state=other"), get(kRedirect)},
                   {kOutOfDatePage, kOutOfDatePage, kSignedInPage},
                   {}},
        SignInCase{"WrongStateThenDenied",
                   {get("/?code=x&state=other"), get("/?error=temporarily_unavailable&state={state}")},
                   {kOutOfDatePage, kNotCompletedPage},
                   "Google sign-in was not completed (temporarily_unavailable).",
                   0},
        // Only the error codes of OAuth itself are named; any other text is not shown.
        SignInCase{"UnknownErrorIsNotNamed",
                   {get("/?error=interaction_required&state={state}")},
                   {kNotCompletedPage},
                   "Google sign-in was not completed.",
                   0},
        SignInCase{"ErrorTextOfTheSendersChoiceIsNotShown",
                   {get("/?error=Your%20account%20is%20locked.%20Call%20555-0100&state={state}")},
                   {kNotCompletedPage},
                   "Google sign-in was not completed.",
                   0},
        SignInCase{"EmptyCode",
                   {get("/?code=&state={state}")},
                   {kNotCompletedPage},
                   "Google sign-in was not completed.",
                   0},
        SignInCase{
            "CodeRefused",
            {get(kRedirect)},
            {kSignedInPage},
            "Google refused the token (invalid_grant). Sign in with Google again.",
            1,
            kCode,
            FakeTokenEndpoint::Reply{400, R"({"error":"invalid_grant","error_description":"Bad Request"})"}},
        SignInCase{"NoRefreshTokenInTheAnswer",
                   {get(kRedirect)},
                   {kSignedInPage},
                   "Google refused the token (no refresh token). Sign in with Google again.",
                   1,
                   kCode,
                   FakeTokenEndpoint::Reply{200, R"({"access_token":"ya29.x","expires_in":3599})"}},
        SignInCase{"HtmlErrorPage",
                   {get(kRedirect)},
                   {kSignedInPage},
                   "Google refused the token (no refresh token). Sign in with Google again.",
                   1,
                   kCode,
                   kHtmlError}),
    TestSupport::CaseName());

// Two sign-ins in one test give the first URL to inspect and a second one to show that the random
// values change.
TEST_F(GoogleOAuthTest, AuthorizationRequest)
{
    browser.script = {get(kRedirect)};
    const auto first = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment()));
    const auto second = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment()));
    ASSERT_TRUE(first.value && second.value);
    ASSERT_EQ(browser.log->opened.size(), 2u);

    const Authorization& authorization = browser.log->opened.front();
    EXPECT_EQ(authorization.address, "https://accounts.google.com/o/oauth2/v2/auth");
    // Order and completeness are both checked: no item more, none less, in this sequence.
    EXPECT_EQ(authorization.names(),
              QStringList({"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                           "login_hint", "state", "code_challenge", "code_challenge_method"}));
    EXPECT_EQ(authorization.item("client_id"), kClientId);
    // The loopback address with the listener's port and a trailing slash.
    EXPECT_EQ(authorization.item("redirect_uri"),
              QStringLiteral("http://127.0.0.1:%1/").arg(authorization.port()));
    EXPECT_EQ(authorization.item("response_type"), "code");
    EXPECT_EQ(authorization.item("scope"), "https://mail.google.com/");
    EXPECT_EQ(authorization.item("access_type"), "offline");
    EXPECT_EQ(authorization.item("prompt"), "consent");
    // "+" must arrive as a plus sign, not as a space.
    EXPECT_EQ(authorization.item("login_hint"), kEmail);
    // "+" is sent as %2B while "@" stays as it is, which is why item() above reads back the
    // address unchanged.
    EXPECT_TRUE(authorization.query.contains("login_hint=first.last%2Bcodes@gmail.com"));
    EXPECT_EQ(authorization.item("code_challenge_method"), "S256");

    const QString challenge = authorization.item("code_challenge");
    // A SHA-256 is 32 bytes, which base64url without padding writes as 43 characters, none of them
    // "+", "/" or "=".
    EXPECT_EQ(challenge.size(), 43);
    EXPECT_FALSE(challenge.contains('+') || challenge.contains('/') || challenge.contains('='));
    const QString state = authorization.item("state");
    // 24 characters from kAlphabet.
    EXPECT_EQ(state.size(), 24);
    EXPECT_TRUE(onlyAlphabet(state));

    // Fresh randomness for every sign-in.
    const Authorization& again = browser.log->opened.back();
    EXPECT_NE(again.item("state"), state);
    EXPECT_NE(again.item("code_challenge"), challenge);
    ASSERT_EQ(endpoint.requests.size(), 2u);
    // The verifier never appears in the URL, so the two are compared in the token requests.
    EXPECT_NE(endpoint.requests[0].field("code_verifier"), endpoint.requests[1].field("code_verifier"));
}

// Checks the code exchange itself: method, path, content type and exactly six fields, which
// google() has already checked one by one.
TEST_F(GoogleOAuthTest, CodeExchangeRequest)
{
    browser.script = {get(kRedirect)};
    ASSERT_TRUE(TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment())).value);
    ASSERT_EQ(endpoint.requests.size(), 1u);
    const FakeTokenEndpoint::Request& request = endpoint.requests.front();
    EXPECT_EQ(request.requestLine, "POST /token HTTP/1.1");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
    std::map<QString, QString> fields = request.fields();
    EXPECT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields["grant_type"], "authorization_code");
    EXPECT_EQ(fields["code"], kCode);
    // The secret must appear in its fully encoded form, while the code's "/" is left unencoded in
    // the body.
    EXPECT_TRUE(request.body.contains("client_secret=" + kClientSecretInForm)) << request.body.toStdString();
    EXPECT_TRUE(request.body.contains("code=4/0AeaYSHtest-code"));
    EXPECT_TRUE(problems.isEmpty()) << problems.join("; ").toStdString();
}

// No script, so no redirect ever comes; after 200 ms the sign-in fails, closes its listener and
// has sent nothing to the token endpoint.
TEST_F(GoogleOAuthTest, NoRedirectInTime)
{
    const auto outcome = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment(200ms)));
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(messageOf(outcome.error), "Google sign-in timed out.");
    ASSERT_EQ(browser.log->opened.size(), 1u);
    EXPECT_TRUE(refusesConnections(browser.log->opened.front().port()));
    EXPECT_TRUE(endpoint.requests.empty());
}

// Requests of another state alone never end the sign-in: once both were answered it still waits
// for the redirect (it would end at its time-out, as above), until it is cancelled here.
TEST_F(GoogleOAuthTest, OnlyRequestsOfAnotherStateLeaveTheSignInWaiting)
{
    // The second request has no state at all, which counts as another state too.
    browser.script = {get("/?code=4/0AeaYSHtest-code&state=other"), get("/?error=access_denied")};
    CancelToken cancel;
    // The 60 s redirect time-out cannot fire during the test, so only the cancel can end it.
    QCoro::Task<QString> task = GoogleOAuth::signIn(kEmail, cancel, environment(60s));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return browser.log->done; }));
    EXPECT_EQ(browser.log->responses, (std::vector<QByteArray>{kOutOfDatePage, kOutOfDatePage}));
    const quint16 port = browser.log->opened.front().port();
    // A listener still accepting shows the sign-in has not ended.
    EXPECT_FALSE(refusesConnections(port)) << "the sign-in ended on a request of another state";

    cancel.cancel();
    const auto outcome = TestSupport::outcome(std::move(task));
    ASSERT_TRUE(outcome.finished);
    // A cancel reports CancelToken::Cancelled and no sign-in failure.
    EXPECT_TRUE(outcome.errorAs<CancelToken::Cancelled>()) << messageOf(outcome.error).toStdString();
    EXPECT_TRUE(endpoint.requests.empty());
}

// Each error code of OAuth's authorization response (RFC 6749, 4.1.2.1) is named in the failure.
TEST_F(GoogleOAuthTest, StandardErrorCodesAreNamed)
{
    // browser.script is reset before each sign-in; open() copies it at that moment.
    for (const char* error :
         {"invalid_request", "unauthorized_client", "access_denied", "unsupported_response_type",
          "invalid_scope", "server_error", "temporarily_unavailable"}) {
        browser.script = {get(QStringLiteral("/?error=%1&state={state}").arg(error))};
        const auto outcome = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment()));
        ASSERT_TRUE(outcome.finished) << error;
        EXPECT_EQ(messageOf(outcome.error),
                  QStringLiteral("Google sign-in was not completed (%1).").arg(error));
    }
    // Codes are compared exactly.
    browser.script = {get("/?error=ACCESS_DENIED&state={state}")};
    const auto upper = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment()));
    EXPECT_EQ(messageOf(upper.error), "Google sign-in was not completed.");
}

TEST_F(GoogleOAuthTest, ListenerThatCannotOpenFailsBeforeTheBrowserOpens)
{
    // Holds a loopback port open so the sign-in cannot listen on it.
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const auto outcome = TestSupport::outcome(GoogleOAuth::signIn(
        kEmail, {},
        GoogleOAuthTestEnvironment::make({.tokenEndpoint = endpoint.url(),
                                          .browser = [this](const QUrl& url) { browser.open(url); },
                                          .port = occupant.serverPort()})));
    ASSERT_TRUE(outcome.finished);
    // Failing to listen is a NetworkFailure, and the browser is never asked to open.
    EXPECT_TRUE(outcome.errorAs<GoogleOAuth::NetworkFailure>()) << messageOf(outcome.error).toStdString();
    EXPECT_TRUE(browser.log->opened.empty());
}

// The desktop's opener refuses (this test program is no GUI application, so Qt has no launcher
// to ask): the sign-in ends at once, before the ten-minute wait, with the listener closed and
// nothing sent to the token endpoint.
TEST_F(GoogleOAuthTest, NoWayToOpenTheBrowserEndsTheSignInAtOnce)
{
    // Listening on port 0 and closing again yields a port that is free when the sign-in starts.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = probe.serverPort();
    probe.close();
    // No browser is given in this environment; five seconds against a ten-minute redirect time-out
    // shows the failure comes from the opener and not from the wait.
    const auto outcome = TestSupport::outcome(
        GoogleOAuth::signIn(kEmail, {},
                            GoogleOAuthTestEnvironment::make({.tokenEndpoint = endpoint.url(),
                                                              .port = port,
                                                              .redirectTimeout = std::chrono::minutes(10)})),
        5s);
    ASSERT_TRUE(outcome.finished) << "the sign-in waited for a browser that never opened";
    const auto failure = outcome.errorAs<GoogleOAuth::Failure>();
    ASSERT_TRUE(failure) << messageOf(outcome.error).toStdString();
    // The kind lets callers tell "no browser" apart from other failures.
    EXPECT_EQ(failure->kind(), GoogleOAuth::Failure::Kind::noBrowser);
    EXPECT_EQ(failure->message(), "Varnolet could not open a web browser.");
    EXPECT_TRUE(refusesConnections(port));
    EXPECT_TRUE(endpoint.requests.empty());
}

// ---------------------------------------------------------------------------------------------
// Cancelling a sign-in (the settings sheet closes).

TEST_F(GoogleOAuthTest, CancelWhileWaitingForTheRedirectStopsTheListener)
{
    // Cancels while the sign-in sits in its redirect wait.
    CancelToken cancel;
    QCoro::Task<QString> task = GoogleOAuth::signIn(kEmail, cancel, environment());
    // The OAuth client is read from the keyring first, off the main thread.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return browser.log->opened.size() == 1u; }));
    const quint16 port = browser.log->opened.front().port();
    EXPECT_FALSE(refusesConnections(port));

    cancel.cancel();
    const auto outcome = TestSupport::outcome(std::move(task), 2s);
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.errorAs<CancelToken::Cancelled>()) << messageOf(outcome.error).toStdString();
    // After the cancel the port must refuse connections within the 2 s cap.
    EXPECT_TRUE(refusesConnections(port));
    EXPECT_TRUE(endpoint.requests.empty());
}

// Anything on this machine can reach the listener. A flood of connections that send nothing keeps at
// most 16 of them open, the oldest closed first; the rest close at their read time-out; and the
// browser's redirect, coming after the flood, still signs in.
TEST_F(GoogleOAuthTest, ALocalFloodIsHeldToSixteenOpenConnections)
{
    // A 1.5 s read time-out per connection lets the silent ones close within the test.
    GoogleOAuth::Environment flooded = GoogleOAuthTestEnvironment::make({
        .tokenEndpoint = endpoint.url(),
        .browser = [this](const QUrl& url) { browser.open(url); },
        .redirectTimeout = 30s,
        .requestTimeout = 1500ms,
    });
    QCoro::Task<QString> task = GoogleOAuth::signIn(kEmail, {}, flooded);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return browser.log->opened.size() == 1u; }));
    const Authorization authorization = browser.log->opened.front();

    // 40 silent connections; with a limit of 16 open, the 24 oldest must be closed to make room.
    constexpr int kFlood = 40;
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < kFlood; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), authorization.port());
        ASSERT_TRUE(flood.back()->waitForConnected(2000)) << i;
    }
    // Per connection, in opening order, whether it has been closed.
    const auto closed = [&] {
        std::vector<bool> states;
        for (const auto& socket : flood) {
            states.push_back(socket->state() == QAbstractSocket::UnconnectedState);
        }
        return states;
    };
    const auto closedCount = [&] {
        const std::vector<bool> states = closed();
        return std::count(states.begin(), states.end(), true);
    };
    // Waits until at least 24 are closed, well under the 1.5 s read time-out, so the closings seen
    // so far come from the limit.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return closedCount() >= kFlood - 16; }, 5s));
    std::vector<bool> oldestClosed(kFlood, false);
    // Example with kFlood 40: indices 0 to 23 closed and 24 to 39 still open, so exactly the
    // oldest went first.
    std::fill_n(oldestClosed.begin(), kFlood - 16, true);
    EXPECT_EQ(closed(), oldestClosed);

    // The remaining 16 close at their read time-out.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return closedCount() == kFlood; }, 10s));

    // The real redirect, sent whole after the flood, must still get the signed-in page and
    // complete the sign-in.
    const auto visited =
        TestSupport::outcome(visit(authorization.port(), get("/?code=" + kCode + "&state={state}").request(authorization), 1, false));
    ASSERT_TRUE(visited.value);
    EXPECT_EQ(*visited.value, kSignedInPage);
    const auto outcome = TestSupport::outcome(std::move(task));
    ASSERT_TRUE(outcome.value) << messageOf(outcome.error).toStdString();
    EXPECT_EQ(*outcome.value, kRefreshToken);
}

TEST_F(GoogleOAuthTest, CancelDuringTheCodeExchangeDropsTheToken)
{
    browser.script = {get(kRedirect)};
    bool held = false;
    // Returning no reply leaves the exchange unanswered; `held` shows the request has arrived.
    endpoint.answer = [&](const FakeTokenEndpoint::Request&) -> std::optional<FakeTokenEndpoint::Reply> {
        held = true;
        return std::nullopt;
    };
    CancelToken cancel;
    QCoro::Task<QString> task = GoogleOAuth::signIn(kEmail, cancel, environment());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return held; }));

    cancel.cancel();
    const auto outcome = TestSupport::outcome(std::move(task), 2s);
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.value);
    EXPECT_TRUE(outcome.errorAs<CancelToken::Cancelled>()) << messageOf(outcome.error).toStdString();
}

TEST_F(GoogleOAuthTest, CancelAfterTheRedirectBeforeTheExchangeAnswersDropsTheToken)
{
    // The answer is on its way when the sheet closes: what it brings must not come out.
    browser.script = {get(kRedirect)};
    CancelToken cancel;
    // Cancels from inside the endpoint, before the reply is sent, so the reply arrives after the
    // cancel.
    endpoint.answer = [&](const FakeTokenEndpoint::Request& request) {
        cancel.cancel();
        return google(request);
    };
    const auto outcome = TestSupport::outcome(GoogleOAuth::signIn(kEmail, cancel, environment()), 2s);
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.value);
    EXPECT_TRUE(outcome.errorAs<CancelToken::Cancelled>()) << messageOf(outcome.error).toStdString();
}

TEST_F(GoogleOAuthTest, AlreadyCancelledOpensNothing)
{
    CancelToken cancel;
    cancel.cancel();
    // The cancel comes before the call, so no browser is opened.
    const auto outcome = TestSupport::outcome(GoogleOAuth::signIn(kEmail, cancel, environment()), 2s);
    EXPECT_TRUE(outcome.errorAs<CancelToken::Cancelled>()) << messageOf(outcome.error).toStdString();
    EXPECT_TRUE(browser.log->opened.empty());
}

// ---------------------------------------------------------------------------------------------
// Access tokens.

struct RefreshCase {
    const char* name;
    FakeTokenEndpoint::Reply reply;
    // Empty on the failure rows, which compare `failure` instead.
    QString accessToken; // empty: fails
    QString failure;
};

class Refresh : public GoogleOAuthTest, public testing::WithParamInterface<RefreshCase> {};

// Every refresh row checks both the outcome and the exact request the client sent.
TEST_P(Refresh, AnswerOfTheTokenEndpoint)
{
    const RefreshCase& row = GetParam();
    endpoint.answer = [&row](const FakeTokenEndpoint::Request&) {
        return row.reply;
    };
    // Access tokens stay cached under their refresh token between environments, so a fresh UUID
    // suffix makes sure this call reaches the endpoint.
    const QString refresh = kRefreshToken + QUuid::createUuid().toString(QUuid::WithoutBraces);

    const auto outcome = TestSupport::outcome(GoogleOAuth::accessToken(refresh, environment()));
    ASSERT_TRUE(outcome.finished);
    if (row.failure.isEmpty()) {
        ASSERT_TRUE(outcome.value) << messageOf(outcome.error).toStdString();
        EXPECT_EQ(*outcome.value, row.accessToken);
    } else {
        EXPECT_EQ(messageOf(outcome.error), row.failure);
    }

    ASSERT_EQ(endpoint.requests.size(), 1u);
    const FakeTokenEndpoint::Request& request = endpoint.requests.front();
    EXPECT_EQ(request.requestLine, "POST /token HTTP/1.1");
    EXPECT_EQ(request.headers.at("content-type"), "application/x-www-form-urlencoded");
    // Exactly these four fields, nothing else; the refresh token is compared with the one passed
    // in.
    const std::map<QString, QString> expected = {{"refresh_token", refresh},
                                                 {"client_id", kClientId},
                                                 {"client_secret", kClientSecret},
                                                 {"grant_type", "refresh_token"}};
    EXPECT_EQ(request.fields(), expected);
    EXPECT_TRUE(request.body.contains("client_secret=" + kClientSecretInForm)) << request.body.toStdString();
}

// An "error" field fails the refresh even with status 200. An error that is not a string, a body
// that is not a JSON object, an HTML page, or an access token that is not text all end as "no
// access token".
INSTANTIATE_TEST_SUITE_P(
    GoogleOAuth, Refresh,
    testing::Values(
        RefreshCase{"Issued",
                    {200, R"({"access_token":"ya29.fresh","expires_in":3599,"token_type":"Bearer"})"},
                    "ya29.fresh",
                    {}},
        RefreshCase{
            "Revoked",
            {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"},
            {},
            "Google refused the token (invalid_grant). Sign in with Google again."},
        RefreshCase{"WrongClientWithStatus200",
                    {200, R"({"error":"invalid_client"})"},
                    {},
                    "Google refused the token (invalid_client). Sign in with Google again."},
        RefreshCase{"ErrorThatIsNoText",
                    {400, R"({"error":{"code":400}})"},
                    {},
                    "Google refused the token (no access token). Sign in with Google again."},
        RefreshCase{"HtmlErrorPage",
                    kHtmlError,
                    {},
                    "Google refused the token (no access token). Sign in with Google again."},
        RefreshCase{"JsonArray",
                    {200, R"([{"access_token":"ya29.x"}])"},
                    {},
                    "Google refused the token (no access token). Sign in with Google again."},
        RefreshCase{"AccessTokenThatIsNoText",
                    {200, R"({"access_token":42})"},
                    {},
                    "Google refused the token (no access token). Sign in with Google again."}),
    TestSupport::CaseName());

struct CacheCase {
    const char* name;
    // Copied into the fixture's lifetime, which shapes every refresh answer.
    std::optional<QByteArray> lifetime; // "expires_in"; nothing: left out
    // Advanced on the manual clock in seconds, converted to milliseconds below.
    int laterBy;                        // seconds between the two calls
    // 1 means the second call was served from the cache.
    int requests;                       // made by the two calls together
};

class AccessTokenCache : public GoogleOAuthTest, public testing::WithParamInterface<CacheCase> {};

// Two calls for one refresh token with the clock moved in between; the number of requests shows
// whether the cached token was still used.
TEST_P(AccessTokenCache, SecondCall)
{
    const CacheCase& row = GetParam();
    lifetime = row.lifetime;
    const QString refresh = kRefreshToken + QUuid::createUuid().toString(QUuid::WithoutBraces);

    const auto first = TestSupport::outcome(GoogleOAuth::accessToken(refresh, environment()));
    ASSERT_TRUE(first.value) << messageOf(first.error).toStdString();
    EXPECT_EQ(*first.value, "access-1");
    clock.advance(row.laterBy * 1000LL);
    const auto second = TestSupport::outcome(GoogleOAuth::accessToken(refresh, environment()));
    ASSERT_TRUE(second.value) << messageOf(second.error).toStdString();

    EXPECT_EQ(int(endpoint.requests.size()), row.requests);
    // A second request yields "access-2"; a cached answer keeps "access-1".
    EXPECT_EQ(*second.value, row.requests == 1 ? "access-1" : "access-2");
}

// The rows bound a one-minute margin: with a lifetime of 3600, 3539 s later the token is reused
// and 3541 s later a new one is fetched, since 3600 − 60 = 3540. A missing lifetime behaves as an
// hour, "45" is shorter than the margin and never cached, "-5" is not cached, and "1e300" is
// cached.
INSTANTIATE_TEST_SUITE_P(GoogleOAuth, AccessTokenCache,
                         testing::Values(CacheCase{"AtOnce", "3600", 0, 1},
                                         CacheCase{"JustBeforeTheLastMinute", "3600", 3539, 1},
                                         CacheCase{"InTheLastMinute", "3600", 3541, 2},
                                         CacheCase{"Expired", "3600", 7200, 2},
                                         CacheCase{"NoLifetimeGivenKeepsAnHour", std::nullopt, 3539, 1},
                                         CacheCase{"NoLifetimeGivenThenTheLastMinute", std::nullopt, 3541, 2},
                                         CacheCase{"LifetimeInsideTheMargin", "45", 0, 2},
                                         CacheCase{"LifetimeOutOfRange", "1e300", 0, 1},
                                         CacheCase{"NegativeLifetime", "-5", 0, 2}),
                         TestSupport::CaseName());

// Two refresh tokens get their own entries: the third call reuses the first token's access token,
// so only two requests are made.
TEST_F(GoogleOAuthTest, CacheIsPerRefreshToken)
{
    const QString one = kRefreshToken + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString other = kRefreshToken + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(TestSupport::outcome(GoogleOAuth::accessToken(one, environment())).value, "access-1");
    EXPECT_EQ(TestSupport::outcome(GoogleOAuth::accessToken(other, environment())).value, "access-2");
    EXPECT_EQ(TestSupport::outcome(GoogleOAuth::accessToken(one, environment())).value, "access-1");
    EXPECT_EQ(endpoint.requests.size(), 2u);
}

TEST_F(GoogleOAuthTest, TransportFailures)
{
    // A port that was listened on and then closed, so connecting is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    const auto refused = TestSupport::outcome(GoogleOAuth::accessToken(
        "refused" + kRefreshToken,
        GoogleOAuthTestEnvironment::make(
            {.tokenEndpoint = QStringLiteral("http://127.0.0.1:%1/token").arg(closedPort)})));
    ASSERT_TRUE(refused.finished);
    const auto failure = refused.errorAs<GoogleOAuth::NetworkFailure>();
    ASSERT_TRUE(failure) << messageOf(refused.error).toStdString();
    // A refused connection is a NetworkFailure with a message that is not empty.
    EXPECT_FALSE(failure->message().isEmpty());

    // No reply ever comes, so only the 300 ms token time-out ends the request.
    endpoint.answer = [](const FakeTokenEndpoint::Request&) {
        return std::nullopt;
    };
    const auto stalled =
        TestSupport::outcome(GoogleOAuth::accessToken("stalled" + kRefreshToken, environment(10s, 300ms)));
    ASSERT_TRUE(stalled.finished);
    EXPECT_EQ(messageOf(stalled.error), "network: The request timed out.");
}

// ---------------------------------------------------------------------------------------------
// No OAuth client.

struct ClientCase {
    const char* name;
    bool id;
    bool secret;
};

class WithoutClient : public GoogleOAuthTest, public testing::WithParamInterface<ClientCase> {};

// Overrides SetUp's complete client with the row's items; TearDown removes both again.
TEST_P(WithoutClient, NothingIsSentAnywhere)
{
    storeClient(GetParam().id, GetParam().secret);
    // With either item missing the client counts as not configured.
    EXPECT_EQ(TestSupport::await(GoogleOAuth::isConfigured()), false);
    const QString message = GoogleOAuth::Failure::noClient().message();
    EXPECT_EQ(message,
              "No Google OAuth client. Import GOOGLE_CLIENT_ID and GOOGLE_CLIENT_SECRET from a .env first.");

    // Both calls fail with the same noClient message, before any browser opens or token request
    // goes out.
    const auto signIn = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment()), 2s);
    EXPECT_EQ(messageOf(signIn.error), message);
    const QString refresh = kRefreshToken + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto access = TestSupport::outcome(GoogleOAuth::accessToken(refresh, environment()), 2s);
    EXPECT_EQ(messageOf(access.error), message);
    EXPECT_TRUE(browser.log->opened.empty());
    EXPECT_TRUE(endpoint.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(GoogleOAuth, WithoutClient,
                         testing::Values(ClientCase{"Neither", false, false},
                                         ClientCase{"IdOnly", true, false},
                                         ClientCase{"SecretOnly", false, true}),
                         TestSupport::CaseName());

// SetUp stores both items, which is what isConfigured requires.
TEST_F(GoogleOAuthTest, ConfiguredWithBothItems)
{
    EXPECT_EQ(TestSupport::await(GoogleOAuth::isConfigured()), true);
}

// ---------------------------------------------------------------------------------------------
// Nothing secret reaches a log or stderr.

TEST_F(GoogleOAuthTest, NothingSecretIsWrittenToTheErrorOutput)
{
    // Filled inside the block, while the capture is alive, and checked after it.
    QString written;
    {
        TestSupport::ErrorOutputCapture capture;
        // Pieces make the listener read the request line in several reads.
        browser.script = {get(kRedirect, 3)};
        const auto signedIn = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment()));
        ASSERT_TRUE(signedIn.value) << messageOf(signedIn.error).toStdString();
        // Uses the refresh token from the sign-in above, so it too passes through the code.
        const auto access = TestSupport::outcome(GoogleOAuth::accessToken(*signedIn.value, environment()));
        endpoint.answer = [](const FakeTokenEndpoint::Request&) {
            return FakeTokenEndpoint::Reply{400, R"({"error":"invalid_grant"})"};
        };
        // A second sign-in with a wrong state and then a denial, covering the out-of-date and
        // not-completed paths.
        browser.script = {get("/?code=4/0AeaYSHtest-code&state=other"),
                          get("/?error=access_denied&state={state}")};
        const auto refused = TestSupport::outcome(GoogleOAuth::signIn(kEmail, {}, environment()));
        const auto failed =
            TestSupport::outcome(GoogleOAuth::accessToken("other" + kRefreshToken, environment()));
        // All four calls must have ended as intended, or the output would cover fewer paths.
        ASSERT_TRUE(access.value && refused.error && failed.error);
        written = capture.text();
    }
    ASSERT_FALSE(endpoint.requests.empty());
    // The verifier is read from the first token request, since it appears nowhere else.
    const QStringList secrets = {kCode, kRefreshToken, kClientSecret, "access-1",
                                 endpoint.requests.front().field("code_verifier")};
    for (const QString& secret : secrets) {
        EXPECT_FALSE(written.contains(secret)) << "written: " << written.toStdString();
    }
    // The page after the redirect shows a fixed sentence only.
    for (const QByteArray& response : browser.log->responses) {
        EXPECT_FALSE(response.contains(kCode.toUtf8()));
    }
}

// ---------------------------------------------------------------------------------------------
// The application's own environment: Google, port 8765 on the loopback address only.

TEST(GoogleOAuthEnvironment, DefaultsAreGoogleAndTheFixedPort)
{
    // A default-constructed environment must point at Google's endpoints with the fixed port and
    // the production time-outs.
    const GoogleOAuth::Environment environment;
    EXPECT_EQ(environment.authorizationEndpoint(), "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(environment.tokenEndpoint(), "https://oauth2.googleapis.com/token");
    EXPECT_EQ(environment.listenerPort(), 8765);
    EXPECT_EQ(environment.redirectTimeout(), 300s);
    EXPECT_EQ(environment.tokenTimeout(), 60s);
}

// A blocking one-shot client for the fixed port: sends the request, waits up to 5 s for the
// listener to close, and returns what came back, or kRefused when nothing accepted within 2 s.
QByteArray exchange(const QHostAddress& address, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(address, GoogleOAuth::port);
    if (!socket.waitForConnected(2000)) {
        return kRefused;
    }
    socket.write(request);
    socket.waitForBytesWritten(2000);
    TestSupport::spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5s);
    return socket.readAll();
}

TEST(GoogleOAuthListener, WaitsOnLoopbackPort8765Only)
{
    // Waits for a redirect with state "probe" on the fixed port.
    QCoro::Task<QString> wait = GoogleOAuth::waitForRedirect(QStringLiteral("probe"));

    EXPECT_EQ(
        exchange(QHostAddress(QHostAddress::LocalHostIPv6), "GET /?code=x&state=probe HTTP/1.1\r\n\r\n"),
        kRefused);
    // Every non-loopback IPv4 address of this machine must refuse as well.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol) {
            EXPECT_EQ(exchange(address, "GET /?code=x&state=probe HTTP/1.1\r\n\r\n"), kRefused)
                << address.toString().toStdString();
        }
    }
    // A request for another path gets the not-found answer and leaves the wait going.
    EXPECT_EQ(exchange(QHostAddress(QHostAddress::LocalHost), "GET /favicon.ico HTTP/1.1\r\n\r\n"),
              kNotFound);
    // The matching redirect is answered with the signed-in page and ends the wait.
    EXPECT_EQ(
        exchange(QHostAddress(QHostAddress::LocalHost), "GET /?code=probe-code&state=probe HTTP/1.1\r\n\r\n"),
        kSignedInPage);

    const auto outcome = TestSupport::outcome(std::move(wait), 2s);
    ASSERT_TRUE(outcome.value) << messageOf(outcome.error).toStdString();
    EXPECT_EQ(*outcome.value, "probe-code");
    // Once the wait has returned its code, the fixed port is free and refuses connections.
    EXPECT_TRUE(refusesConnections(GoogleOAuth::port));
}

} // namespace
