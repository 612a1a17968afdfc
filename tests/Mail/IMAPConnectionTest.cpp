// The IMAP client against a scripted TLS server: the exact bytes it writes, how it reads what comes
// back, and how each fault ends (with which error, inside its watchdog, never hanging).

#include "Mail/IMAPConnection.h"
#include "System/Secrets.h"

#include "CaseNames.h"
#include "IMAPTestPolicy.h"
#include "Outcome.h"
#include "QtPrinters.h"
#include "ScriptedIMAPServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using Step = ScriptedIMAPServer::Step;
using Kind = IMAPError::Kind;
using TestSupport::outcome;
using TestSupport::outcomeVoid;

// Short names for the scripted server's steps, so each script reads as a dialogue. S is a line the
// server sends and C is a line it expects from the client, each written without its line end. raw
// sends its bytes exactly as given, so those strings carry their own CRLF. pause splits what the
// client receives into separate reads, and close ends the connection.
const auto S = ScriptedIMAPServer::S;
const auto C = ScriptedIMAPServer::C;
const auto raw = ScriptedIMAPServer::raw;
const auto pause = ScriptedIMAPServer::pause;
const auto close = ScriptedIMAPServer::close;

// Every time limit at a hundredth: 30 s watchdogs fire after 0.3 s.
constexpr double kFast = 0.01;

// The sign-in every command test starts with: LOGIN is C1, CAPABILITY C2.
std::vector<Step> signedIn(std::vector<Step> rest)
{
    // Every script built here must open with exactly these steps. So the client must send LOGIN as
    // its first command, and must ask for CAPABILITY after signing in even though the greeting
    // already lists capabilities. Because of this, the tests' own commands always start at tag C3.
    // The lower-case "idle" in the CAPABILITY line is what the upper-casing tests rely on.
    std::vector<Step> script = {
        S("* OK [CAPABILITY IMAP4rev1] ready"),
        C(R"(C1 LOGIN "user" "secret")"),
        S("C1 OK logged in"),
        C("C2 CAPABILITY"),
        S("* CAPABILITY IMAP4rev1 idle LITERAL+"),
        S("C2 OK done"),
    };
    // The caller's steps come after the sign-in, so any mismatch in them shows up as a script
    // failure only after the sign-in has passed.
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

// The third command, a NOOP, and the server's answer to it.
std::vector<Step> noopAnsweredWith(const std::vector<Step>& reply)
{
    // The client must write exactly "C3 NOOP" before any of the reply is sent. A wrong tag or
    // spelling therefore fails the script rather than the response checks.
    std::vector<Step> steps = {C("C3 NOOP")};
    steps.insert(steps.end(), reply.begin(), reply.end());
    return steps;
}

// The test server's CA certificates go into the policy, so its certificate verifies. oauthHost
// stays empty unless a test passes server.host(); without it the policy refuses to send a token to
// the test server (see GoogleTokenIsNeverSentToAnotherHost). timeScale multiplies every time limit
// of the policy, so kFast turns a 30 s watchdog into 0.3 s.
std::unique_ptr<IMAPConnection> connectionTo(const ScriptedIMAPServer& server, double timeScale = 1.0,
                                             QString oauthHost = {})
{
    return std::make_unique<IMAPConnection>(
        server.host(), server.port(), IMAPTestPolicy::make(server.caCertificates(), oauthHost, timeScale));
}

// True only if open() ended within outcomeVoid's default wait and without an error. The command
// tests use it as their precondition and stop at once when it fails.
bool openWithPassword(IMAPConnection& connection)
{
    const auto opened = outcomeVoid(connection.open("user", IMAPAuth::password("secret")));
    return opened.finished && !opened.error;
}

// The error open() ends with, or nothing when it succeeds; a call that does not end within five
// seconds fails the test (the client hangs).
std::optional<IMAPError> openFailure(IMAPConnection& connection, QString user = "user",
                                     IMAPAuth auth = IMAPAuth::password("secret"))
{
    // EXPECT rather than ASSERT, so a hang is reported and the caller still gets to check whatever
    // error came back.
    const auto opened = outcomeVoid(connection.open(user, auth), std::chrono::seconds(5));
    EXPECT_TRUE(opened.finished) << "open() did not end";
    return opened.errorAs<IMAPError>();
}

// A server that accepts connections and never says a word, not even TLS.
struct SilentServer {
    // Listens on a free port chosen by the system; tests read it back through
    // listener.serverPort().
    QTcpServer listener;
    // Each accepted socket is kept for the server's lifetime and is never read from or written to.
    // A client's TLS handshake on it therefore gets no reply, and only a watchdog or close() can
    // end the wait.
    std::vector<std::unique_ptr<QTcpSocket>> accepted;

    SilentServer()
    {
        // Port 0 lets the system pick a free port. The result of listen() is not checked here.
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection,
                         [this] { accepted.emplace_back(listener.nextPendingConnection()); });
    }
};

std::string scriptReport(const ScriptedIMAPServer& server)
{
    // Joins the script's mismatches with every byte the server received, for use in assertion
    // messages. When a sequence of steps goes wrong, this shows what the client actually wrote.
    return server.failures().join('\n').toStdString() + " | received: " + server.received().toStdString();
}

QStringList texts(const std::vector<IMAPResponse>& responses)
{
    // Keeps only each response's text and drops its literals; the literals are compared
    // separately.
    QStringList list;
    for (const IMAPResponse& response : responses) {
        list.append(response.text);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Sign-in

TEST(IMAPConnection, PasswordSignInQuotesAndNumbersItsTags)
{
    // The quoted strings escape backslash and double quote, nothing else.
    ScriptedIMAPServer server({
        S("* OK ready"),
        C(R"(C1 LOGIN "a\"b\\c@example.org" "p\\w \"d")"),
        S("C1 OK logged in"),
        C("C2 CAPABILITY"),
        S("* CAPABILITY IMAP4rev1 idle"),
        S("* OK [ALERT] unrelated"),
        S("C2 OK done"),
    });
    // The expected LOGIN line shows the escaping rule. In the user name, the double quote becomes
    // \" and the backslash becomes \\. In the password the same happens, while the space stays as
    // it is inside the quotes.
    auto connection = connectionTo(server);
    // Raw string literals keep the backslashes and quotes exactly as a user would type them,
    // before any escaping.
    const auto opened =
        outcomeVoid(connection->open(R"(a"b\c@example.org)", IMAPAuth::password(R"(p\w "d)")));
    ASSERT_TRUE(opened.finished);
    EXPECT_FALSE(opened.error);
    EXPECT_TRUE(server.finished()) << scriptReport(server);
    // Every word of every CAPABILITY response, upper-cased.
    EXPECT_TRUE(connection->capabilities().contains("IDLE"));
    EXPECT_TRUE(connection->capabilities().contains("IMAP4REV1"));
    EXPECT_TRUE(connection->capabilities().contains("[ALERT]"));
    // The lookup is exact, so the lower-case word from the server is found only in its upper-cased
    // form.
    EXPECT_FALSE(connection->capabilities().contains("idle"));
}

TEST(IMAPConnection, Xoauth2SendsTheInitialResponseOnTheCommandLine)
{
    // The XOAUTH2 initial response is "user=" plus the name, 0x01, "auth=Bearer " plus the token,
    // then two 0x01 bytes. It is base64-encoded and sent on the AUTHENTICATE line itself, so the
    // client does not wait for a continuation before sending it.
    const QByteArray initial =
        QByteArray("user=someone@gmail.com") + '\x01' + "auth=Bearer ya29.token" + '\x01' + '\x01';
    ScriptedIMAPServer server({
        S("* OK ready"),
        C("C1 AUTHENTICATE XOAUTH2 " + initial.toBase64()),
        S("C1 OK signed in"),
        C("C2 CAPABILITY"),
        S("* CAPABILITY IMAP4rev1"),
        S("C2 OK done"),
    });
    // oauthHost set to the test server's host, so the policy's token rule allows this host and the
    // sign-in gets as far as the wire.
    auto connection = connectionTo(server, 1.0, server.host());
    const auto opened = outcomeVoid(connection->open("someone@gmail.com", IMAPAuth::oauth("ya29.token")));
    ASSERT_TRUE(opened.finished);
    EXPECT_FALSE(opened.error);
    EXPECT_TRUE(server.finished()) << scriptReport(server);
}

TEST(IMAPConnection, Xoauth2RefusalAnswersTheContinuationThenFailsRejected)
{
    const QByteArray initial = QByteArray("user=u") + '\x01' + "auth=Bearer old" + '\x01' + '\x01';
    // On a refused token, the server first sends a continuation with a base64 payload. The client
    // must answer it with an empty line (the C("") step) before the tagged NO arrives. If it sent
    // nothing, the exchange would stall.
    ScriptedIMAPServer server({
        S("* OK ready"),
        C("C1 AUTHENTICATE XOAUTH2 " + initial.toBase64()),
        S("+ eyJzdGF0dXMiOiI0MDAifQ=="),
        C(""),
        S("C1 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)"),
    });
    // As above, the token rule must allow the test server, or the refusal would come from the
    // client before anything is sent.
    auto connection = connectionTo(server, 1.0, server.host());
    const auto error = openFailure(*connection, "u", IMAPAuth::oauth("old"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::rejected);
    // The message is the tagged response's text after the status word. what() holds the whole
    // tagged line, and command() is the command's name without its argument.
    EXPECT_EQ(error->message(), "[AUTHENTICATIONFAILED] Invalid credentials (Failure)");
    EXPECT_TRUE(
        QString(error->what()).contains("C1 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)"));
    // AUTHENTICATE alone, not the base64 argument, so the failure does not carry the token.
    EXPECT_EQ(error->command(), "AUTHENTICATE");
    EXPECT_TRUE(server.finished()) << scriptReport(server);
}

// A rejection says which command the server refused, by its name alone (a LOGIN line holds the
// password), so that a refused sign-in can be told from a later refusal.
TEST(IMAPConnection, ARejectionNamesTheRefusedCommand)
{
    {
        // A LOGIN refused straight after the greeting, before CAPABILITY is ever asked.
        ScriptedIMAPServer server(
            {S("* OK ready"), C(R"(C1 LOGIN "user" "secret")"), S("C1 NO Login failed.")});
        auto connection = connectionTo(server);
        const auto error = openFailure(*connection);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::rejected);
        EXPECT_EQ(error->command(), "LOGIN");
        EXPECT_EQ(error->message(), "Login failed.");
        // LOGIN's argument holds the password, so what() may name only the command. The full
        // tagged reply has no password in it here, and the check guards the command part.
        EXPECT_FALSE(QString(error->what()).contains("secret"));
    }
    // Each command goes on the wire exactly as given, so the lower-case "noop" is what the script
    // expects. The name in the error is upper-cased and keeps only the command word. UID FETCH
    // keeps both of its words, while EXAMINE drops its mailbox argument.
    const struct {
        const char* command;
        const char* name;
    } cases[] = {
        {"EXAMINE INBOX", "EXAMINE"},
        {"UID FETCH 7 (UID)", "UID FETCH"},
        {"noop", "NOOP"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.command);
        ScriptedIMAPServer server(
            signedIn({C(QByteArray("C3 ") + row.command), S("C3 NO Permission denied")}));
        auto connection = connectionTo(server);
        ASSERT_TRUE(openWithPassword(*connection)) << scriptReport(server);
        const auto replied = outcome(connection->command(row.command, 30));
        ASSERT_TRUE(replied.finished);
        const auto error = replied.errorAs<IMAPError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->command(), row.name);
        EXPECT_EQ(error->statusWord(), "NO");
    }
}

TEST(IMAPConnection, AGreetingThatSaysByeEndsWithItsReason)
{
    // The greeting is a BYE and the server then closes, so open() must end on the close and not on
    // a watchdog.
    ScriptedIMAPServer server({S("* BYE Too many connections from your address"), close()});
    auto connection = connectionTo(server);
    const auto error = openFailure(*connection);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::closed) << error->description().toStdString();
    // The BYE's words follow "Connection closed: ", the same form used for a BYE that arrives
    // after sign-in.
    EXPECT_EQ(error->message(), "Connection closed: Too many connections from your address");
}

// What the server says back while the password or the token is on the wire may hold it (a server
// that quotes the command it refuses): the failure then keeps none of the server's words, only what
// tells the refusal apart (the command, the status word, the response code). Beside it, a refusal
// that does not hold the secret keeps its words.
struct EchoCase {
    // Also used as the generated test name by TestSupport::CaseName.
    const char* name;
    IMAPAuth auth;
    // The server's reply to the sign-in line. The cases that end with close() stand for a server
    // that hangs up after its BYE.
    std::vector<Step> answer; // after the greeting and the sign-in line
    Kind kind;
    // message and responseCode are what the error must show once any text that could hold the
    // secret has been dropped.
    QString message;
    QString responseCode;
    // The password's quotes appear escaped here, matching the escaping shown in
    // PasswordSignInQuotesAndNumbersItsTags. Only the short-password case overrides it.
    const char* login = R"(C1 LOGIN "user" "Hunter \"2\" pass")"; // the sign-in line a password sends
};

class IMAPSignInEcho : public ::testing::TestWithParam<EchoCase> {};

// The base64 initial response for user "user" and the test token. It is built once, so the
// script's expected line and the check that no error text contains it use the same bytes.
const QByteArray kEchoInitial =
    (QByteArray("user=user") + '\x01' + "auth=Bearer ya29.Secret-Token" + '\x01' + '\x01').toBase64();

TEST_P(IMAPSignInEcho, NeverCarriesTheSecretBack)
{
    const EchoCase& row = GetParam();
    // The kind of credential decides which sign-in line the script expects, and whether the token
    // rule must be told to allow the test server.
    const bool oauth = row.auth.kind == IMAPAuth::Kind::oauth;
    std::vector<Step> script = {S("* OK ready"),
                                oauth ? C("C1 AUTHENTICATE XOAUTH2 " + kEchoInitial) : C(row.login)};
    script.insert(script.end(), row.answer.begin(), row.answer.end());
    ScriptedIMAPServer server(std::move(script));
    auto connection = connectionTo(server, 1.0, oauth ? server.host() : QString());
    const auto error = openFailure(*connection, "user", row.auth);
    ASSERT_TRUE(error);
    // An empty list means the client wrote exactly the expected sign-in line, so the error below
    // comes from the server's answer and not from a script mismatch.
    EXPECT_TRUE(server.failures().isEmpty()) << scriptReport(server);
    EXPECT_EQ(error->kind(), row.kind) << error->description().toStdString();
    EXPECT_EQ(error->message(), row.message);
    EXPECT_EQ(error->responseCode(), row.responseCode);
    // "Hunter" is the first word of the password. It is searched case-insensitively, so a server
    // that echoes the line upper-cased (RefusalInOtherLetterCase) is also caught.
    const QString secret = oauth ? QStringLiteral("Secret-Token") : QStringLiteral("Hunter");
    // Every text the error exposes is checked, including the raw server text. None of them may
    // hold the secret or the base64 initial response.
    for (const QString& text : {error->description(), QString::fromUtf8(error->what()), error->message(),
                                error->text(), error->serverText()}) {
        EXPECT_FALSE(text.contains(secret, Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains(QString::fromLatin1(kEchoInitial))) << text.toStdString();
    }
}

// When the server's words hold the secret in any letter case, the message falls back to the
// bracketed response code, or to the status word when there is none, and responseCode becomes
// empty in that second case. A BYE then loses its reason and says only "Connection closed". In the
// short-password case, "x" occurs in both "EXPIRED" and "expired", so the words are dropped but
// the code is still kept. Refusals without the secret keep their words.
INSTANTIATE_TEST_SUITE_P(
    IMAPConnection, IMAPSignInEcho,
    ::testing::Values(EchoCase{"RefusalWithoutTheSecret",
                               IMAPAuth::password(R"(Hunter "2" pass)"),
                               {S("C1 NO [ALERT] Application-specific password required")},
                               Kind::rejected,
                               "[ALERT] Application-specific password required",
                               "ALERT"},
                      EchoCase{"RefusalQuotingTheLine",
                               IMAPAuth::password(R"(Hunter "2" pass)"),
                               {S(R"(C1 NO [ALERT] LOGIN "user" "Hunter \"2\" pass" refused)")},
                               Kind::rejected,
                               "[ALERT]",
                               "ALERT"},
                      EchoCase{"RefusalQuotingThePasswordAsTyped",
                               IMAPAuth::password(R"(Hunter "2" pass)"),
                               {S(R"(C1 NO wrong password Hunter "2" pass)")},
                               Kind::rejected,
                               "NO",
                               ""},
                      EchoCase{"RefusalInOtherLetterCase",
                               IMAPAuth::password(R"(Hunter "2" pass)"),
                               {S(R"(C1 BAD UNKNOWN COMMAND LOGIN "USER" "HUNTER \"2\" PASS")")},
                               Kind::rejected,
                               "BAD",
                               ""},
                      EchoCase{"ByeQuotingTheLine",
                               IMAPAuth::password(R"(Hunter "2" pass)"),
                               {S(R"(* BYE LOGIN "user" "Hunter \"2\" pass" not allowed here)"), close()},
                               Kind::closed,
                               "Connection closed",
                               ""},
                      EchoCase{"TokenRefusalQuotingTheInitialResponse",
                               IMAPAuth::oauth("ya29.Secret-Token"),
                               {S("C1 NO [ALERT] Cannot decode " + kEchoInitial)},
                               Kind::rejected,
                               "[ALERT]",
                               "ALERT"},
                      // A password short enough to be a part of the protocol's own words: the
                      // refusal is still one, with its response code.
                      EchoCase{"ShortPasswordWithinTheStatusAndTheCode",
                               IMAPAuth::password("x"),
                               {S("C1 NO [EXPIRED] Your password has expired")},
                               Kind::rejected,
                               "[EXPIRED]",
                               "EXPIRED",
                               R"(C1 LOGIN "user" "x")"},
                      EchoCase{"TokenRefusalQuotingTheToken",
                               IMAPAuth::oauth("ya29.Secret-Token"),
                               {S("C1 NO [AUTHENTICATIONFAILED] Bad token ya29.Secret-Token")},
                               Kind::rejected,
                               "[AUTHENTICATIONFAILED]",
                               "AUTHENTICATIONFAILED"}),
    TestSupport::CaseName());

// ---------------------------------------------------------------------------------------------
// Reading responses: a NOOP (tag C3) answered with these bytes.

struct ReadCase {
    // The generated test name.
    const char* name;
    // What the server sends after the client's "C3 NOOP". It must end with the tagged C3 OK, or
    // the command would not end.
    std::vector<Step> reply;
    // The expected texts of the untagged responses. The tagged line that ends the command is not
    // among them.
    QStringList texts;
    // Index i holds the literals of response i. Responses past the end of this list must have
    // none, so an empty list means no literal anywhere.
    std::vector<std::vector<QByteArray>> literals; // per response; empty: none anywhere
};

class IMAPReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IMAPReading, CollectsTheUntaggedResponses)
{
    const ReadCase& row = GetParam();
    ScriptedIMAPServer server(signedIn(noopAnsweredWith(row.reply)));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection)) << scriptReport(server);

    // This is the connection's third command, so it carries tag C3, the tag every ReadCase reply
    // answers to.
    const auto replied = outcome(connection->command("NOOP", 30));
    ASSERT_TRUE(replied.finished);
    ASSERT_FALSE(replied.error) << replied.errorAs<IMAPError>()->description().toStdString();
    EXPECT_EQ(texts(*replied.value), row.texts);
    // The loop runs over what was received, not over the expected lists. A response that appears
    // beyond row.literals must therefore have no literals at all.
    for (std::size_t i = 0; i < replied.value->size(); ++i) {
        const std::vector<QByteArray> expected =
            i < row.literals.size() ? row.literals[i] : std::vector<QByteArray>{};
        EXPECT_EQ((*replied.value)[i].literals, expected) << "response " << i;
    }
    EXPECT_TRUE(server.finished()) << scriptReport(server);
}

// A {n} marker stays in the text, and its n bytes are moved into literals without being read for
// line ends or further markers. A marker needs digits, optionally after a plus: {+6} counts 6,
// while {}, {abc} and {5+} are just text. A line ends only at CR LF, even when the two bytes
// arrive in separate reads. The tag must be followed by a space, so C30 and C3OK are not C3. Each
// invalid UTF-8 byte becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    IMAPConnection, IMAPReading,
    ::testing::Values(ReadCase{"TaggedOKEndsTheCommand",
                               {raw("* 4 EXISTS\r\n* 1 RECENT\r\nC3 OK done\r\n")},
                               {"* 4 EXISTS", "* 1 RECENT"},
                               {}},
                      ReadCase{"LongerTagIsNotTheCommandsTag",
                               {S("C30 OK other"), S("C3OK glued"), S("C3 OK")},
                               {"C30 OK other", "C3OK glued"},
                               {}},
                      ReadCase{"ContinuationIsCollected", {S("+ go on"), S("C3 OK")}, {"+ go on"}, {}},
                      ReadCase{"EmptyLiteralAndTheLineAfterIt",
                               {raw("* 1 FETCH (BODY[] {0}\r\n)\r\nC3 OK\r\n")},
                               {"* 1 FETCH (BODY[] {0})"},
                               {{""}}},
                      ReadCase{"BracesThatAreNoLiteral",
                               {S("* X {}"), S("* Y {abc}"), S("* Z {5+}"), S("C3 OK")},
                               {"* X {}", "* Y {abc}", "* Z {5+}"},
                               {}},
                      ReadCase{"LiteralKeepsItsBytesAndPlusSign",
                               {raw("* 1 FETCH (BODY[] {+6}\r\na\r\n{9})\r\nC3 OK\r\n")},
                               {"* 1 FETCH (BODY[] {+6})"},
                               {{QByteArray("a\r\n{9}")}}},
                      ReadCase{"LiteralSpreadOverSeveralReceives",
                               {raw("* 1 FETCH (BODY[] {10}\r\nabc"), pause(40), raw("defg"), pause(40),
                                raw("hij)\r\nC3 OK\r\n")},
                               {"* 1 FETCH (BODY[] {10})"},
                               {{QByteArray("abcdefghij")}}},
                      ReadCase{"TwoLiteralsInOneResponse",
                               {raw("* 1 FETCH (A {2}\r\nxy B {3}\r\nxyz)\r\nC3 OK\r\n")},
                               {"* 1 FETCH (A {2} B {3})"},
                               {{QByteArray("xy"), QByteArray("xyz")}}},
                      ReadCase{"CarriageReturnAndLineFeedInSeparateReceives",
                               {raw("* A\r"), pause(40), raw("\n* B\r\nC3 OK\r\n")},
                               {"* A", "* B"},
                               {}},
                      ReadCase{"LoneLineFeedOrCarriageReturnEndsNothing",
                               {raw("* A\nB\rC\r\nC3 OK\r\n")},
                               {"* A\nB\rC"},
                               {}},
                      ReadCase{"InvalidUtf8BecomesReplacementCharacters",
                               {raw("* \xff\xfe ok \xc3\xa9\r\nC3 OK\r\n")},
                               {QString("* \uFFFD\uFFFD ok \u00E9")},
                               {}}),
    TestSupport::CaseName());

TEST(IMAPConnection, LiteralOfAFullPartialFetchIsAccepted)
{
    // 262,144 bytes is the length a partial fetch of <0.262144> can return, so this exact size
    // must pass. OversizedLiteral (300,000) shows where it stops.
    const QByteArray body(262'144, 'm');
    ScriptedIMAPServer server(
        signedIn({C("C3 NOOP"), raw("* 1 FETCH (BODY[]<0> {262144}\r\n" + body + ")\r\nC3 OK\r\n")}));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    const auto replied = outcome(connection->command("NOOP", 30));
    ASSERT_TRUE(replied.finished);
    ASSERT_FALSE(replied.error);
    ASSERT_EQ(replied.value->size(), 1u);
    // Exactly one literal, holding every byte of the body unchanged.
    ASSERT_EQ((*replied.value)[0].literals.size(), 1u);
    EXPECT_EQ((*replied.value)[0].literals[0], body);
}

// ---------------------------------------------------------------------------------------------
// Faults of the server: each ends with its error, well inside the test's deadline.

struct FaultCase {
    // The generated test name.
    const char* name;
    // What the server does after "C3 NOOP": a refusal, a close, silence, or a malformed stream.
    std::vector<Step> reply;
    Kind kind;
    // The exact user-facing text, after cutting, cleaning and leaving out any response code.
    QString message;
};

class IMAPServerFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(IMAPServerFault, EndsTheCommandWithItsError)
{
    const FaultCase& row = GetParam();
    ScriptedIMAPServer server(signedIn(noopAnsweredWith(row.reply)));
    // kFast makes the 30 s watchdog fire after 0.3 s, so the stalled cases end well within the 5 s
    // deadline.
    auto connection = connectionTo(server, kFast);
    ASSERT_TRUE(openWithPassword(*connection)) << scriptReport(server);

    // If the client hangs, this wait ends and finished stays false, instead of the whole test run
    // hanging.
    const auto replied = outcome(connection->command("NOOP", 30), std::chrono::seconds(5));
    ASSERT_TRUE(replied.finished) << "no answer within the deadline: the client hangs";
    const auto error = replied.errorAs<IMAPError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), row.kind) << error->description().toStdString();
    EXPECT_EQ(error->message(), row.message);
}

// Each byte is (i * 7919) % 251 + 1, so every value lies in 1 to 251 and none is NUL. Any LF value
// is swapped for 'x', so the 100,000 bytes hold no line end. They must overrun the line bound,
// which lies between 65,000 and 65,537 bytes judging by the other cases.
const QByteArray kGarbage = [] {
    QByteArray bytes;
    for (int i = 0; i < 100'000; ++i) {
        bytes.append(
            static_cast<char>((i * 7919) % 251 + 1) == '\n' ? 'x' : static_cast<char>((i * 7919) % 251 + 1));
    }
    return bytes.replace("\r\n", "xx");
}();

// Only the upper-case status word counts, so "C3 ok" is a refusal whose message is "done". A lone
// LF in the server's words becomes a space, control bytes are dropped, and text beyond
// shownCharacters is cut to shownCharacters - 1 characters plus an ellipsis. A BYE without a close
// leads to a time-out, because only the close ends the wait. A literal marker that is too large,
// overflows or is negative ends the connection as an invalid response.
INSTANTIATE_TEST_SUITE_P(
    IMAPConnection, IMAPServerFault,
    ::testing::Values(
        FaultCase{"TaggedNo", {S("C3 NO [CANNOT] not now")}, Kind::rejected, "[CANNOT] not now"},
        FaultCase{"TaggedBadAlone", {S("C3 BAD")}, Kind::rejected, "BAD"},
        FaultCase{"LowerCaseOkIsNoOk", {S("C3 ok done")}, Kind::rejected, "done"},
        // The server's words are outside text: shown on one line, without controls, cut to length.
        FaultCase{"ReplyWithALineFeedAndControls",
                  {raw("C3 NO [CANNOT] not now\nC9 OK \x1b]0;title\x07"
                       "done\r\n")},
                  Kind::rejected,
                  "[CANNOT] not now C9 OK ]0;titledone"},
        FaultCase{"LongReplyIsCut",
                  {S("C3 NO " + QByteArray(3'000, 'w'))},
                  Kind::rejected,
                  QString(qsizetype(IMAPError::shownCharacters - 1), u'w') + QChar(0x2026)},
        // A BYE says why the server is closing; its response code is for the client, not the user.
        FaultCase{"ByeThenClose",
                  {S("* BYE Server shutting down"), close()},
                  Kind::closed,
                  "Connection closed: Server shutting down"},
        FaultCase{"ByeWithAResponseCodeThenClose",
                  {S("* BYE [UNAVAILABLE] Back in ten minutes"), close()},
                  Kind::closed,
                  "Connection closed: Back in ten minutes"},
        FaultCase{"ByeWithoutWordsThenClose", {S("* BYE"), close()}, Kind::closed, "Connection closed"},
        FaultCase{"ByeThenStalled", {S("* BYE Going away")}, Kind::timeout, "Server stopped responding"},
        FaultCase{
            "CloseInTheMiddleOfALine", {raw("* 1 FETCH (UID 4"), close()}, Kind::closed, "Connection closed"},
        FaultCase{"CloseInTheMiddleOfALiteral",
                  {raw("* 1 FETCH (BODY[] {100}\r\nonly part"), close()},
                  Kind::closed,
                  "Connection closed"},
        FaultCase{"StalledReply", {S("* 1 EXISTS")}, Kind::timeout, "Server stopped responding"},
        FaultCase{
            "StalledInTheMiddleOfALine", {raw("* 1 FETCH (UID")}, Kind::timeout, "Server stopped responding"},
        FaultCase{"EndlessLine",
                  {raw(QByteArray(70'000, 'x'))},
                  Kind::invalidResponse,
                  "Server sent an invalid response"},
        FaultCase{"OverlongLineWithItsLineEnd",
                  {raw(QByteArray(65'537, 'x') + "\r\nC3 OK\r\n")},
                  Kind::invalidResponse,
                  "Server sent an invalid response"},
        FaultCase{"BinaryGarbage", {raw(kGarbage)}, Kind::invalidResponse, "Server sent an invalid response"},
        FaultCase{"OversizedLiteral",
                  {raw("* 1 FETCH (BODY[] {300000}\r\n")},
                  Kind::invalidResponse,
                  "Server sent an invalid response"},
        FaultCase{"HugeLiteralMarker",
                  {raw("* 1 FETCH (BODY[] {99999999999999999999999}\r\n")},
                  Kind::invalidResponse,
                  "Server sent an invalid response"},
        FaultCase{"NegativeLiteral",
                  {raw("* 1 FETCH (BODY[] {-5}\r\n")},
                  Kind::invalidResponse,
                  "Server sent an invalid response"},
        FaultCase{"ResponseGrownByManyLiterals",
                  {raw([] {
                      // Five literals of 262,144 bytes each come to 1,310,720 bytes in one
                      // response. Each literal alone is within its bound, but together they must
                      // exceed what a single response may grow to.
                      QByteArray bytes = "* 1 FETCH (";
                      for (int i = 0; i < 5; ++i) {
                          bytes += "X {262144}\r\n" + QByteArray(262'144, 'z');
                      }
                      // The tagged OK comes after the flood, so the only way this case can fail is
                      // through the response bound.
                      return bytes + ")\r\nC3 OK\r\n";
                  }())},
                  Kind::invalidResponse,
                  "Server sent an invalid response"}),
    TestSupport::CaseName());

TEST(IMAPConnection, InvalidResponseDropsTheConnection)
{
    // A 70,000-byte line with no line end, as in EndlessLine.
    ScriptedIMAPServer server(signedIn({C("C3 NOOP"), raw(QByteArray(70'000, 'x'))}));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    const auto first = outcome(connection->command("NOOP", 30));
    ASSERT_TRUE(first.finished);
    ASSERT_TRUE(first.errorAs<IMAPError>());
    // The object is spent: the next command fails at once and nothing more goes out.
    const auto second = outcome(connection->command("NOOP", 30), std::chrono::seconds(2));
    ASSERT_TRUE(second.finished);
    ASSERT_TRUE(second.errorAs<IMAPError>());
    EXPECT_EQ(second.errorAs<IMAPError>()->kind(), Kind::network);
    // C4 would be the second command's tag. Its absence in what the server received shows that
    // nothing went out after the connection was dropped.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !server.received().contains("C4"); },
                                       std::chrono::milliseconds(100)));
}

TEST(IMAPConnection, TimedOutConnectionIsSpent)
{
    // The script stops after the command line, so the reply never comes and the scaled watchdog
    // fires.
    ScriptedIMAPServer server(signedIn({C("C3 NOOP")}));
    auto connection = connectionTo(server, kFast);
    ASSERT_TRUE(openWithPassword(*connection));
    const auto first = outcome(connection->command("NOOP", 30), std::chrono::seconds(5));
    ASSERT_TRUE(first.finished);
    // The first failure is the time-out itself. The second call shows that the transport is gone.
    EXPECT_EQ(first.errorAs<IMAPError>()->kind(), Kind::timeout);
    // The watchdog dropped the transport: the next command cannot even be sent.
    const auto second = outcome(connection->command("NOOP", 30), std::chrono::seconds(2));
    ASSERT_TRUE(second.finished);
    ASSERT_TRUE(second.errorAs<IMAPError>());
    EXPECT_EQ(second.errorAs<IMAPError>()->kind(), Kind::network);
}

// ---------------------------------------------------------------------------------------------
// Connecting

TEST(IMAPConnection, GreetingThatNeverComesTimesOut)
{
    // An empty script: the TLS connection is accepted, but no greeting is ever sent.
    ScriptedIMAPServer server({});
    auto connection = connectionTo(server, kFast);
    const auto error = openFailure(*connection, "user", IMAPAuth::password("secret"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "Server stopped responding");
    // The client waits for the greeting before writing anything, so the server gets no bytes at
    // all, not even LOGIN.
    EXPECT_TRUE(server.received().isEmpty());
}

// A server that accepts the connection but never speaks TLS: the handshake would wait forever.
TEST(IMAPConnection, StalledHandshakeTimesOut)
{
    SilentServer silent;
    // The policy trusts no extra CA. That never matters here, because the handshake gets no
    // answer; only the scaled watchdog can end it.
    IMAPConnection connection("127.0.0.1", silent.listener.serverPort(), IMAPTestPolicy::make({}, {}, kFast));
    const auto error = openFailure(connection);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::timeout);
}

TEST(IMAPConnection, RefusedConnectionIsANetworkError)
{
    // Binding to port 0 and closing again yields a local port on which nothing listens, so the
    // connection is refused at once.
    QTcpServer placeholder;
    ASSERT_TRUE(placeholder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = placeholder.serverPort();
    placeholder.close();
    IMAPConnection connection("127.0.0.1", port, IMAPTestPolicy::make({}, {}, kFast));
    const auto error = openFailure(connection);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::network);
    // The network error keeps a message, whatever the system reports for the refusal.
    EXPECT_FALSE(error->message().isEmpty());
}

// The certificate is judged by the usual rules: a chain to a trusted authority, the host's name.
TEST(IMAPConnection, CertificateOfAnotherAuthorityOrHostIsRefused)
{
    // Two separate authorities. The client trusts only the second, through its certificate passed
    // to the policy.
    TestCA other;
    TestCA trusted;
    const struct {
        const char* name;
        const TestCA& issuer;
        QStringList addresses;
        // The addresses and names the server's certificate is issued for.
        QStringList names;
    } cases[] = {
        {"untrusted authority", other, {"127.0.0.1"}, {}},
        {"other host", trusted, {"127.0.0.2"}, {"imap.example.org"}},
    };
    for (const auto& row : cases) {
        // The script expects a LOGIN line only so that, if the certificate were wrongly accepted,
        // the password would show up in received().
        ScriptedIMAPServer server({S("* OK ready"), C(R"(C1 LOGIN "user" "secret")"), S("C1 OK")}, row.issuer,
                                  row.addresses, row.names);
        IMAPConnection connection(server.host(), server.port(),
                                  IMAPTestPolicy::make({trusted.certificate()}));
        const auto error = openFailure(connection);
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(error->kind(), Kind::network) << row.name;
        // An empty received() shows that the refusal came during the handshake, before any
        // credential was written.
        EXPECT_TRUE(server.received().isEmpty()) << row.name << ": the password went out";
    }
}

TEST(IMAPConnection, CloseWhileWaitingFailsTheWaitAtOnce)
{
    ScriptedIMAPServer server(signedIn({C("C3 NOOP")}));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    // The close fires 50 ms into the wait for C3's reply. The policy runs in real time, so only
    // the close can end the command inside the 5 s deadline.
    QTimer::singleShot(50, connection.get(), [&] { connection->close(); });
    const auto replied = outcome(connection->command("NOOP", 30), std::chrono::seconds(5));
    ASSERT_TRUE(replied.finished);
    ASSERT_TRUE(replied.errorAs<IMAPError>());
    // A close() called by the caller ends the pending wait as a network error, not as closed or
    // time-out.
    EXPECT_EQ(replied.errorAs<IMAPError>()->kind(), Kind::network);
}

TEST(IMAPConnection, CloseWhileConnectingFailsClosed)
{
    SilentServer silent;
    IMAPConnection connection("127.0.0.1", silent.listener.serverPort(), IMAPTestPolicy::make({}));
    // A close during the TLS handshake against a silent server. The policy is not scaled, so the
    // close is the only thing that ends open() within openFailure's five seconds.
    QTimer::singleShot(50, &connection, [&] { connection.close(); });
    const auto error = openFailure(connection);
    ASSERT_TRUE(error);
    // A close called by the caller while open() is still connecting ends it with the plain
    // "Connection closed" message.
    EXPECT_EQ(error->message(), "Connection closed");
}

// ---------------------------------------------------------------------------------------------
// Refused before anything is sent

TEST(IMAPConnection, LineBreaksAndNulInCredentialsNeverReachTheWire)
{
    // CR, LF and NUL could end or cut the command line. 0x01 separates XOAUTH2 fields (see the
    // inline note). Each one must stop open() before it connects.
    const struct {
        const char* name;
        QString user;
        IMAPAuth auth;
    } cases[] = {
        {"CR LF in the password", "user", IMAPAuth::password("secret\r\nC2 DELETE INBOX")},
        {"LF in the user", "user\nx", IMAPAuth::password("secret")},
        {"CR in the user", "user\rx", IMAPAuth::password("secret")},
        {"NUL in the password", "user", IMAPAuth::password(QString("sec") + QChar(0) + "ret")},
        {"LF in the token", "user", IMAPAuth::oauth("tok\nen")},
        // 0x01 separates the fields of the XOAUTH2 message: it would let a user name add fields.
        {"field separator in the user", QString("user") + QChar(1) + "auth=Bearer x",
         IMAPAuth::oauth("token")},
        {"field separator in the token", "user", IMAPAuth::oauth(QString("tok") + QChar(1) + "en")},
    };
    for (const auto& row : cases) {
        ScriptedIMAPServer server({S("* OK ready")});
        // The token rule allows the test server here, so the token cases are refused because of
        // their characters, not because of the host.
        auto connection = connectionTo(server, 1.0, server.host());
        const auto error = openFailure(*connection, row.user, row.auth);
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(error->kind(), Kind::notSent) << row.name;
        // The predicate is always false, so this only runs the event loop for 20 ms. A connection
        // started late would have time to reach the server and show up in connected().
        TestSupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_FALSE(server.connected()) << row.name;
        EXPECT_TRUE(server.received().isEmpty()) << row.name;
    }
}

TEST(IMAPConnection, CommandWithALineBreakIsNotSent)
{
    // The script expects C4 next. This proves that the refused command still took tag C3 while
    // sending nothing.
    ScriptedIMAPServer server(signedIn({C("C4 NOOP"), S("C4 OK")}));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    // The CRLF inside the text would end the command line and start a second command with its own
    // tag.
    const auto injected = outcome(connection->command("UID SEARCH SINCE 1-Jan-2026\r\nC9 DELETE INBOX", 30));
    ASSERT_TRUE(injected.finished);
    ASSERT_TRUE(injected.errorAs<IMAPError>());
    EXPECT_EQ(injected.errorAs<IMAPError>()->kind(), Kind::notSent);
    // The refused command used up C3; the connection is still good for the next one.
    const auto next = outcome(connection->command("NOOP", 30));
    ASSERT_TRUE(next.finished);
    EXPECT_FALSE(next.error);
    EXPECT_TRUE(server.finished()) << scriptReport(server);
    // Neither the first part of the refused line nor the part after the line break reached the
    // server.
    EXPECT_FALSE(server.received().contains("DELETE"));
}

TEST(IMAPConnection, PortsOutsideTheRangeAreRefusedNotWrapped)
{
    ScriptedIMAPServer server({S("* OK ready")});
    // The port is widened to qint64, so the out-of-range sums below are exact and are not cut down
    // before the connection sees them.
    const qint64 port = server.port();
    for (const qint64 wrong :
         {qint64(0), qint64(-1), qint64(65536), port + 65536, port - 65536, port + (qint64(1) << 32)}) {
        IMAPConnection connection(server.host(), wrong, IMAPTestPolicy::make(server.caCertificates()));
        const auto error = openFailure(connection, "user", IMAPAuth::password("secret"));
        ASSERT_TRUE(error) << wrong;
        EXPECT_EQ(error->kind(), Kind::notSent) << wrong;
        EXPECT_EQ(error->message(), "The port must be between 1 and 65535");
    }
    // Runs the event loop for 20 ms, so that any connection started by one of the loop's attempts
    // would have reached the server.
    TestSupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(server.connected());
}

// With the application's policy a Google access token goes to Google's IMAP host only. The test
// server is trusted here, so only the token rule stands between it and the token.
TEST(IMAPConnection, GoogleTokenIsNeverSentToAnotherHost)
{
    ScriptedIMAPServer server({S("* OK ready")});
    // The policy gets no oauthHost, so the rule for the token stands as the application has it,
    // even though the test server's certificate is trusted.
    IMAPConnection connection(server.host(), server.port(), IMAPTestPolicy::make(server.caCertificates()));
    // The user name and the "ya29." token form are what make the rule apply here.
    const auto error = openFailure(connection, "someone@gmail.com", IMAPAuth::oauth("ya29.token"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::notSent);
    // This is the only check that the refusal happens before any connection: connected() is
    // checked only after the event loop has run.
    EXPECT_EQ(error->message(), "Google sign-in works only with Google's mail server");
    TestSupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(server.connected());
    EXPECT_TRUE(server.received().isEmpty());
}

TEST(IMAPConnection, GoogleHostPassesTheTokenRuleInAnySpelling)
{
    for (const char* host : {"imap.gmail.com", "IMAP.Gmail.COM", "imap.gmail.com."}) {
        // No network is needed: whatever happens next, the token rule did not refuse the host.
        IMAPConnection connection(host, 993, IMAPTestPolicy::make({}, {}, kFast));
        // After 20 ms, close() ends the attempt whether or not the name resolves or connects.
        QTimer::singleShot(20, &connection, [&] { connection.close(); });
        const auto error = openFailure(connection, "someone@gmail.com", IMAPAuth::oauth("ya29.token"));
        ASSERT_TRUE(error) << host;
        // Any outcome except notSent shows that the host rule accepted this spelling: upper case
        // and a trailing dot both count as the same host.
        EXPECT_NE(error->kind(), Kind::notSent) << host;
    }
}

// ---------------------------------------------------------------------------------------------
// IDLE

TEST(IMAPConnection, ExistsSeenBeforeMakesIdleReturnAtOnceAndUsesUpATag)
{
    // The EXISTS in the EXAMINE reply is remembered, so the first idle() returns at once, sends
    // nothing and still uses up C4. The second idle() sends C5 IDLE, waits for the continuation,
    // sees a new EXISTS, answers with DONE and ends on the tagged OK.
    ScriptedIMAPServer server(signedIn({
        C("C3 EXAMINE INBOX"),
        S("* 17 EXISTS"),
        S("* OK [UIDVALIDITY 3857529045] UIDs valid"),
        S("C3 OK [READ-ONLY] done"),
        // C4 is the IDLE that returns at once without a word; then C5 really idles.
        C("C5 IDLE"),
        S("+ idling"),
        S("* 18 EXISTS"),
        C("DONE"),
        S("C5 OK IDLE terminated"),
    }));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    // The EXAMINE reply is what records the EXISTS that the first idle() reacts to.
    ASSERT_TRUE(outcome(connection->command("EXAMINE INBOX", 30)).value);
    const auto first = outcomeVoid(connection->idle(540), std::chrono::seconds(5));
    ASSERT_TRUE(first.finished);
    EXPECT_FALSE(first.error);
    // No IDLE line was written, even though a tag was used.
    EXPECT_FALSE(server.received().contains("IDLE"));
    const auto second = outcomeVoid(connection->idle(540), std::chrono::seconds(5));
    ASSERT_TRUE(second.finished);
    EXPECT_FALSE(second.error);
    // finished() proves that the second idle() used C5, the tag after the one used up without
    // sending.
    EXPECT_TRUE(server.finished()) << scriptReport(server);
}

// One idle() after the sign-in (tag C3): what the server does, and how the call ends.
struct IdleCase {
    // The generated test name.
    const char* name;
    // The steps after the sign-in, starting with the IDLE line the client must send as C3.
    std::vector<Step> script;
    double timeScale;
    // Scaled like every other limit: 10 × 0.01 is 0.1 s before the renewal's DONE. That is why the
    // renewal cases finish well within the 5 s deadline, and 540 at real time never comes into
    // play.
    double renewAfter;
    std::optional<Kind> failure; // nothing: ends normally
    // The expected user-facing text when failure is set; empty otherwise.
    const char* message;
};

class IMAPIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IMAPIdle, EndsAsTheServerLeadsIt)
{
    const IdleCase& row = GetParam();
    ScriptedIMAPServer server(signedIn(row.script));
    auto connection = connectionTo(server, row.timeScale);
    ASSERT_TRUE(openWithPassword(*connection));
    // Five seconds is far above every scaled limit, and below the real-time limits of the cases
    // that must end without a watchdog.
    const auto idled = outcomeVoid(connection->idle(row.renewAfter), std::chrono::seconds(5));
    ASSERT_TRUE(idled.finished) << "idle() did not end";
    const auto error = idled.errorAs<IMAPError>();
    if (row.failure) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), *row.failure) << error->description().toStdString();
        EXPECT_EQ(error->message(), row.message);
    } else {
        EXPECT_FALSE(idled.error) << (error ? error->description().toStdString() : "");
    }
    // The whole script ran, including any DONE the client had to send.
    EXPECT_TRUE(server.finished()) << scriptReport(server);
    // Nothing was sent beyond the script, such as an extra DONE or a new command.
    EXPECT_TRUE(server.unexpected().isEmpty()) << server.unexpected().toStdString();
}

// Only EXISTS ends an IDLE; the other untagged responses are read and ignored. When the renewal
// comes, the client sends DONE and the call ends normally. If DONE goes unanswered, the scaled
// watchdog (0.3 s) drops the connection, and the error is the interrupted read's own. An EXISTS
// after the renewal's DONE brings a second DONE. A BAD or NO, even after an untagged RECENT, ends
// at once as idleRejected. A BYE ends as closed, and a missing continuation ends as a time-out.
INSTANTIATE_TEST_SUITE_P(
    IMAPConnection, IMAPIdle,
    ::testing::Values(
        // EXPUNGE, RECENT and FETCH are read and ignored; only EXISTS ends the wait, with DONE.
        IdleCase{"NewMailEndsIdleWithDone",
                 {C("C3 IDLE"), S("+ idling"), pause(30), S("* 3 EXPUNGE"), S("* 2 RECENT"),
                  S("* 1 FETCH (FLAGS (\\Seen))"), pause(30), S("* 18 EXISTS"), C("DONE"), S("* 2 RECENT"),
                  S("C3 OK IDLE terminated")},
                 1.0,
                 540,
                 std::nullopt,
                 ""},
        IdleCase{"RenewalSendsDoneAndEndsNormally",
                 {C("C3 IDLE"), S("+ idling"), C("DONE"), S("C3 OK IDLE terminated")},
                 kFast,
                 10,
                 std::nullopt,
                 ""},
        // No answer to the renewal's DONE: 30 s later (scaled) the connection is dropped, and the
        // failure is the interrupted receive's own error rather than a time-out.
        IdleCase{"RenewalGivesUpWhenDoneGoesUnanswered",
                 {C("C3 IDLE"), S("+ idling"), C("DONE")},
                 kFast,
                 10,
                 Kind::network,
                 "Operation canceled"},
        IdleCase{
            "NewMailAfterTheRenewalsDoneSendsASecondDone",
            {C("C3 IDLE"), S("+ idling"), C("DONE"), S("* 19 EXISTS"), C("DONE"), S("C3 OK IDLE terminated")},
            kFast,
            10,
            std::nullopt,
            ""},
        // A refusal is reported at once, in real time (a time-out would take 30 s): the caller can
        // poll instead of waiting out a watchdog and reconnecting for ever.
        IdleCase{"RefusedWithBad",
                 {C("C3 IDLE"), S("* 2 RECENT"), S("C3 BAD Unknown command")},
                 1.0,
                 540,
                 Kind::idleRejected,
                 "Server does not support IDLE"},
        IdleCase{"RefusedWithNo",
                 {C("C3 IDLE"), S("C3 NO IDLE not allowed")},
                 1.0,
                 540,
                 Kind::idleRejected,
                 "Server does not support IDLE"},
        IdleCase{"ByeWhileIdling",
                 {C("C3 IDLE"), S("+ idling"), S("* BYE Autologout; idle for too long"), close()},
                 1.0,
                 540,
                 Kind::closed,
                 "Connection closed: Autologout; idle for too long"},
        IdleCase{"NoContinuationTimesOut",
                 {C("C3 IDLE"), S("* 2 RECENT")},
                 kFast,
                 540,
                 Kind::timeout,
                 "Server stopped responding"}),
    TestSupport::CaseName());

TEST(IMAPConnection, IdleRefusalCarriesTheServersReply)
{
    // Tagged BAD with no continuation before it.
    ScriptedIMAPServer server(signedIn({C("C3 IDLE"), S("C3 BAD Unknown command IDLE")}));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    const auto idled = outcomeVoid(connection->idle(540), std::chrono::seconds(5));
    ASSERT_TRUE(idled.errorAs<IMAPError>());
    // The message is the fixed idleRejected text, but the description still carries the server's
    // whole tagged line.
    EXPECT_TRUE(idled.errorAs<IMAPError>()->description().contains("C3 BAD Unknown command IDLE"));
}

// ---------------------------------------------------------------------------------------------
// Mailbox operations

TEST(IMAPConnection, SearchKeepsTheServersNumbersInOrder)
{
    // The numbers of every SEARCH line are joined in arrival order, duplicates included. A word
    // that is not a number is skipped, an empty SEARCH adds nothing, and responses of other kinds
    // such as EXISTS are passed over.
    ScriptedIMAPServer server(signedIn({
        C("C3 UID SEARCH UID 4712:*"),
        S("* SEARCH 4 7 x 9"),
        S("* 5 EXISTS"),
        S("* SEARCH"),
        S("* SEARCH 9 2"),
        S("* SEARCHES 3"),
        S("C3 OK done"),
    }));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    // search() sends "UID SEARCH" followed by the given criteria, as the script's C3 line shows.
    const auto found = outcome(connection->search("UID 4712:*"));
    ASSERT_TRUE(found.finished);
    ASSERT_TRUE(found.value);
    EXPECT_EQ(*found.value, (std::vector<qint64>{4, 7, 9, 9, 2, 3}));
    EXPECT_TRUE(server.finished()) << scriptReport(server);
}

// ---------------------------------------------------------------------------------------------
// What one command may collect before its tagged reply.

QByteArray repeatedLines(int count, const QByteArray& line)
{
    QByteArray bytes;
    // Each line takes its length plus 2 for CRLF, so the buffer is reserved once. For example, 200
    // lines of 65,005 bytes reserve 13,001,400 bytes.
    bytes.reserve(count * (line.size() + 2));
    for (int i = 0; i < count; ++i) {
        bytes += line + "\r\n";
    }
    return bytes;
}

// «* SEARCH» with `count` seven-digit UIDs from 1000000 on.
QByteArray searchLine(int count)
{
    QByteArray line = "* SEARCH";
    for (int i = 0; i < count; ++i) {
        // Each UID adds 8 bytes: a space and seven digits. So 9,000 UIDs make 8 + 72,000 = 72,008
        // bytes.
        line += ' ' + QByteArray::number(1'000'000 + i);
    }
    return line;
}

struct BudgetCase {
    // The generated test name.
    const char* name;
    // Sent as given, so it appears unchanged after C3 in the script.
    QByteArray command;
    QByteArray untagged;                // the server's answer before its tagged OK
    // A value is the number of untagged responses the command must return. Nothing means it must
    // fail as invalidResponse.
    std::optional<qsizetype> responses; // nothing: the connection ends as an invalid response
};

class IMAPCommandBudget : public ::testing::TestWithParam<BudgetCase> {};

// 48 lines of 65,007 bytes come to 3,120,336 bytes, under the 4 MiB budget of 4,194,304, while 200
// lines come to 13,001,400. 50,000 short responses pass and 100,001 fail, which bounds their
// count. A SEARCH line of 20,000 UIDs (160,008 bytes) passes, while 600,000 UIDs (4,800,008 bytes)
// exceed the budget. A 100,005-byte OK line still fails, because only SEARCH lines may exceed the
// line bound.
TEST_P(IMAPCommandBudget, EndsACommandThatCollectsTooMuch)
{
    const BudgetCase& row = GetParam();
    ScriptedIMAPServer server(signedIn({C("C3 " + row.command), raw(row.untagged + "C3 OK done\r\n")}));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    const auto replied =
        outcome(connection->command(QString::fromUtf8(row.command), 30), std::chrono::seconds(20));
    ASSERT_TRUE(replied.finished);
    if (row.responses) {
        ASSERT_FALSE(replied.error) << replied.errorAs<IMAPError>()->description().toStdString();
        // The count equals the untagged lines sent, so no line was dropped or merged while under
        // budget.
        EXPECT_EQ(qsizetype(replied.value->size()), *row.responses);
    } else {
        ASSERT_TRUE(replied.errorAs<IMAPError>());
        EXPECT_EQ(replied.errorAs<IMAPError>()->kind(), Kind::invalidResponse);
    }
}

// 65,000-byte lines each pass the line and response bounds; 4 MiB of them is the command's limit.
INSTANTIATE_TEST_SUITE_P(
    IMAPConnection, IMAPCommandBudget,
    ::testing::Values(BudgetCase{"ExamineWithThreeMiBOfLongLines", "EXAMINE INBOX",
                                 repeatedLines(48, "* OK " + QByteArray(65'000, 'x')), 48},
                      BudgetCase{"ExamineFloodedWithLongLines", "EXAMINE INBOX",
                                 repeatedLines(200, "* OK " + QByteArray(65'000, 'x')), std::nullopt},
                      BudgetCase{"NoopWithManyShortResponses", "NOOP", repeatedLines(50'000, "* 1 EXPUNGE"),
                                 50'000},
                      BudgetCase{"NoopFloodedWithShortResponses", "NOOP",
                                 repeatedLines(100'001, "* 1 EXPUNGE"), std::nullopt},
                      // A SEARCH line has no bound of its own beyond its command's budget.
                      BudgetCase{"SearchLineOfTwentyThousandUids", "UID SEARCH SINCE 1-Oct-2026",
                                 searchLine(20'000) + "\r\n", 1},
                      BudgetCase{"SearchLineBeyondTheBudget", "UID SEARCH SINCE 1-Oct-2026",
                                 searchLine(600'000) + "\r\n", std::nullopt},
                      BudgetCase{"OtherLongLineStillFails", "UID SEARCH SINCE 1-Oct-2026",
                                 "* OK " + QByteArray(100'000, 'x') + "\r\n", std::nullopt}),
    TestSupport::CaseName());

// A busy mailbox's catch-up: one SEARCH line longer than the usual line bound gives every UID.
TEST(IMAPConnection, SearchReadsALineOfNineThousandUids)
{
    const QByteArray line = searchLine(9'000);
    // 72,008 bytes, larger than the line bound asserted here, so the search can succeed only
    // through the SEARCH exemption.
    ASSERT_GT(line.size(), IMAPConnection::maxLineBytes);
    ScriptedIMAPServer server(signedIn({C("C3 UID SEARCH UID 1:*"), S(line), S("C3 OK done")}));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    const auto found = outcome(connection->search("UID 1:*"));
    ASSERT_TRUE(found.value) << found.errorAs<IMAPError>()->description().toStdString();
    ASSERT_EQ(found.value->size(), 9'000u);
    // The first UID is 1,000,000 and the last is 1,000,000 + 8,999, so every number was read and
    // kept in order.
    EXPECT_EQ(found.value->front(), 1'000'000);
    EXPECT_EQ(found.value->back(), 1'008'999);
    // The bound holds for the next command again.
    EXPECT_TRUE(server.finished()) << scriptReport(server);
}

TEST(IMAPConnection, NumberAfterAMarkerReadsOnlyItsFirstOccurrence)
{
    const struct {
        const char* text;
        std::optional<qint64> number;
    } cases[] = {
        {"* OK [UIDVALIDITY 3857529045] UIDs valid", 3857529045},
        {"* OK [UIDVALIDITY ] then UIDVALIDITY 5", std::nullopt},
        {"* OK [UIDVALIDITY x5]", std::nullopt},
        {"* OK [UIDVALIDITY 12\u00BD]", std::nullopt}, // a numeric run that is no decimal number
        {"* OK [UIDVALIDITY 99999999999999999999]", std::nullopt},
        {"* OK no marker", std::nullopt},
    };
    for (const auto& row : cases) {
        // Reads the digits right after the first occurrence of the marker and never looks further.
        // A space, a letter, a non-decimal numeric character such as ½ straight after the digits,
        // or a value of 20 digits, which is above qint64's largest (19 digits), each gives
        // nothing.
        EXPECT_EQ(IMAPConnection::numberAfter(QString(row.text), "UIDVALIDITY "), row.number) << row.text;
    }
}

// openInbox() signs in with the account's stored credential; its EXAMINE reply decides uidValidity,
// which becomes absent when the reply has none, whatever an earlier open had set.
TEST(IMAPConnection, OpenInboxSignsInAndReadsTheUidValidity)
{
    // The host is set to the loopback address, but the connection below dials the test server
    // directly. The account is used for its stored credential.
    MailAccount account = MailAccount::guess("user");
    account.host = "127.0.0.1";
    // Stores the password under the account's key, where openInbox() reads it. It is removed again
    // at the end so no other test finds it.
    Secrets::setBlocking("secret", account.credentialKey());
    const struct {
        const char* name;
        std::vector<Step> untagged;
        // Nothing: no UIDVALIDITY in the reply.
        std::optional<qint64> uidValidity;
    } cases[] = {
        {"first one counts",
         {S("* 17 EXISTS"), S("* OK [UIDVALIDITY 3857529045] UIDs valid"), S("* OK [UIDVALIDITY 1] later")},
         3857529045},
        {"none", {S("* 17 EXISTS"), S("* OK [UIDNEXT 12] Predicted next UID")}, std::nullopt},
    };
    for (const auto& row : cases) {
        std::vector<Step> examine = {C("C3 EXAMINE INBOX")};
        examine.insert(examine.end(), row.untagged.begin(), row.untagged.end());
        // The tagged OK also has a response code; it must not be mistaken for a UIDVALIDITY.
        examine.push_back(S("C3 OK [READ-ONLY] done"));
        ScriptedIMAPServer server(signedIn(examine));
        auto connection = connectionTo(server);
        // Set to 5 before each case, so the "none" case proves that the EXAMINE reply clears an
        // earlier value instead of leaving it.
        connection->setUidValidity(5);
        const auto opened = outcome(connection->openInbox(account));
        ASSERT_TRUE(opened.value) << row.name;
        // openInbox() returns the EXAMINE's untagged responses, one per untagged step in the
        // script.
        EXPECT_EQ(opened.value->size(), row.untagged.size()) << row.name;
        EXPECT_EQ(connection->uidValidity(), row.uidValidity) << row.name;
        EXPECT_TRUE(server.finished()) << row.name << ": " << scriptReport(server);
    }
    Secrets::removeBlocking(account.credentialKey());
}

TEST(IMAPConnection, FetchTurnsLiteralResponsesIntoMessages)
{
    MailAccount account = MailAccount::guess("user@example.org");
    // sourceKey below is this id in upper case without braces.
    account.id = QUuid("{0f8e4c1a-3b2d-4e5f-9a6b-7c8d9e0f1a2b}");
    account.label = "Work";
    const QByteArray body = "Subject: Code\r\n\r\nYour code is 123456\r\n";
    // The literal marker is the body's byte count, so the body goes into literals whole.
    const QByteArray literal = "{" + QByteArray::number(body.size()) + "}\r\n" + body;
    // The UIDs go into the FETCH line in the given order, duplicate included. Response 1 has a
    // date whose day is padded with a space. Response 3 carries only flags. Response 2 has no
    // INTERNALDATE. Response 4 has a date without its zone and no UID.
    ScriptedIMAPServer server(signedIn({
        C("C3 UID FETCH 5,3,9,3 (UID INTERNALDATE BODY.PEEK[]<0.262144>)"),
        raw("* 1 FETCH (UID 5 INTERNALDATE \" 7-Dec-2026 09:05:01 +0100\" BODY[]<0> " + literal + ")\r\n"),
        S("* 3 FETCH (FLAGS (\\Seen))"),
        raw("* 2 FETCH (UID 3 BODY[]<0> " + literal + ")\r\n"),
        raw("* 4 FETCH (INTERNALDATE \"7-Dec-2026 09:05:01\" BODY[]<0> " + literal + ")\r\n"),
        raw("* 5 FETCH (UID 9 INTERNALDATE \"31-Dec-2026 23:59:59 -0800\" BODY[]<0> " + literal + ")\r\n"),
        S("C3 OK done"),
    }));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    // messageID is this value, a colon and the UID.
    connection->setUidValidity(3857529045);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto fetched = outcome(connection->fetch({5, 3, 9, 3}, account));
    ASSERT_TRUE(fetched.value);
    EXPECT_TRUE(server.finished()) << scriptReport(server);

    // The flags update and the response without INTERNALDATE give nothing.
    ASSERT_EQ(fetched.value->size(), 3u);
    const IncomingMessage& padded = (*fetched.value)[0];
    // 09:05:01 at +0100 is 08:05:01 UTC; the leading space in the day is accepted.
    EXPECT_EQ(padded.date, QDateTime::fromString("2026-12-07T08:05:01Z", Qt::ISODate));
    EXPECT_EQ(padded.messageID, "3857529045:5");
    EXPECT_EQ(padded.sourceKey, "0F8E4C1A-3B2D-4E5F-9A6B-7C8D9E0F1A2B");
    EXPECT_EQ(padded.sourceLabel, "Work");
    EXPECT_TRUE(padded.isMail);
    // The Subject header is read from the literal's bytes.
    EXPECT_EQ(padded.subject, "Code");
    EXPECT_EQ(padded.text.trimmed(), "Your code is 123456");
    // The sender id is empty for mail.
    EXPECT_EQ(padded.senderID, "");
    // A date without its zone does not read: the message is dated now. Without a UID, no id.
    const IncomingMessage& undated = (*fetched.value)[1];
    EXPECT_GE(undated.date, before);
    EXPECT_LE(undated.date, QDateTime::currentDateTimeUtc());
    EXPECT_FALSE(undated.messageID);
    const IncomingMessage& late = (*fetched.value)[2];
    // 23:59:59 at -0800 is 07:59:59 UTC on the next day, which here also means the next year.
    EXPECT_EQ(late.date, QDateTime::fromString("2027-01-01T07:59:59Z", Qt::ISODate));
    EXPECT_EQ(late.messageID, "3857529045:9");

    connection->setUidValidity(std::nullopt);
}

QByteArray fetchResponse(int sequence, std::optional<int> uid, const QByteArray& body)
{
    // For example, fetchResponse(1, 5, a 10-byte body) yields "* 1 FETCH (UID 5 INTERNALDATE ...
    // BODY[]<0> {10}" followed by CRLF, the body and ")" CRLF. Without a uid, the UID item is left
    // out.
    return "* " + QByteArray::number(sequence) + " FETCH (" +
           (uid ? "UID " + QByteArray::number(*uid) + " " : QByteArray()) +
           "INTERNALDATE \"1-Jan-2026 00:00:00 +0000\" BODY[]<0> {" + QByteArray::number(body.size()) +
           "}\r\n" + body + ")\r\n";
}

QByteArray mail(const QByteArray& subject, qsizetype padding = 0)
{
    // With 262,000 bytes of padding, mail("other") is 262,041 bytes, just under the 262,144-byte
    // literal limit. Each such mail therefore passes on its own, and only the fetch's total budget
    // can stop them.
    return "Subject: " + subject + "\r\n\r\nYour code is 123456\r\n" + QByteArray(padding, 'p') + "\r\n";
}

// The data of messages not asked for is dropped; it still counts against what the fetch may
// receive. Responses without a UID are kept, as before.
TEST(IMAPConnection, FetchDropsMessagesNotAskedFor)
{
    const struct {
        const char* name;
        QByteArray answer;
        // Subjects in the order expected. "?" stands for a message without one.
        std::optional<QStringList> subjects; // nothing: the connection ends as an invalid response
    } cases[] = {
        {"only what was asked for", fetchResponse(1, 5, mail("five")) + fetchResponse(2, 7, mail("seven")),
         QStringList{"five", "seven"}},
        {"others dropped, one without a UID kept",
         fetchResponse(1, 100, mail("hundred")) + fetchResponse(2, 5, mail("five")) +
             fetchResponse(3, std::nullopt, mail("no uid")) + fetchResponse(4, 101, mail("hundred and one")) +
             fetchResponse(5, 7, mail("seven")),
         QStringList{"five", "no uid", "seven"}},
        {"thirty unrequested full mails",
         [] {
             // The one requested mail comes first; thirty mails of about 262 KB each with UIDs
             // that were not asked for come after it. Together they far exceed what a fetch of two
             // UIDs may receive, even though the client throws away their data.
             QByteArray bytes = fetchResponse(1, 5, mail("five"));
             for (int i = 0; i < 30; ++i) {
                 bytes += fetchResponse(10 + i, 100 + i, mail("other", 262'000));
             }
             return bytes;
         }(),
         std::nullopt},
    };
    for (const auto& row : cases) {
        ScriptedIMAPServer server(signedIn({
            C("C3 UID FETCH 5,7 (UID INTERNALDATE BODY.PEEK[]<0.262144>)"),
            raw(row.answer + "C3 OK done\r\n"),
        }));
        auto connection = connectionTo(server);
        ASSERT_TRUE(openWithPassword(*connection)) << row.name;
        // Twenty seconds, because the flood case sends several megabytes.
        const auto fetched = outcome(connection->fetch({5, 7}, MailAccount{}), std::chrono::seconds(20));
        ASSERT_TRUE(fetched.finished) << row.name;
        if (!row.subjects) {
            ASSERT_TRUE(fetched.errorAs<IMAPError>()) << row.name;
            EXPECT_EQ(fetched.errorAs<IMAPError>()->kind(), Kind::invalidResponse) << row.name;
            continue;
        }
        ASSERT_TRUE(fetched.value) << row.name;
        QStringList subjects;
        for (const IncomingMessage& message : *fetched.value) {
            // value_or marks a message without a subject, so a missing one shows up in the
            // comparison.
            subjects.append(message.subject.value_or("?"));
        }
        EXPECT_EQ(subjects, *row.subjects) << row.name;
    }
}

// Each UID asked for may bring a full literal: two hundred full mails are no flood.
TEST(IMAPConnection, FetchOfManyFullMailsIsWithinItsBudget)
{
    std::vector<qint64> uids;
    QStringList set;
    QByteArray answer;
    // 200 UIDs, each answered with a literal of about 262 KB, about 52 MB in all. That is far
    // above the 4 MiB of a plain command. It passes because the fetch's budget grows with the
    // number of UIDs asked for.
    for (int i = 0; i < 200; ++i) {
        uids.push_back(1000 + i);
        set.append(QString::number(1000 + i));
        answer += fetchResponse(i + 1, 1000 + i, mail("full", 262'000));
    }
    ScriptedIMAPServer server(signedIn({
        C("C3 UID FETCH " + set.join(',').toUtf8() + " (UID INTERNALDATE BODY.PEEK[]<0.262144>)"),
        raw(answer + "C3 OK done\r\n"),
    }));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    // Sixty seconds for the 52 MB to cross the local TLS connection.
    const auto fetched = outcome(connection->fetch(uids, MailAccount{}), std::chrono::seconds(60));
    ASSERT_TRUE(fetched.value) << fetched.errorAs<IMAPError>()->description().toStdString();
    EXPECT_EQ(fetched.value->size(), 200u);
}

TEST(IMAPConnection, MessageIdUsesZeroWithoutUidValidity)
{
    // The marker counts 4 bytes, so the literal ends inside the following CR LF. The lone LF and
    // ")" that remain end nothing until the final CRLF.
    const QByteArray literal = "{4}\r\nx\r\n\r\n";
    ScriptedIMAPServer server(signedIn({
        C("C3 UID FETCH 4711 (UID INTERNALDATE BODY.PEEK[]<0.262144>)"),
        raw("* 1 FETCH (UID 4711 INTERNALDATE \"1-Jan-2026 00:00:00 +0000\" BODY[]<0> " + literal + ")\r\n"),
        S("C3 OK done"),
    }));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    const auto fetched = outcome(connection->fetch({4711}, MailAccount{}));
    ASSERT_TRUE(fetched.value);
    ASSERT_EQ(fetched.value->size(), 1u);
    // No uidValidity was set on this connection, so 0 takes its place before the colon.
    EXPECT_EQ((*fetched.value)[0].messageID, "0:4711");
    // A mail without a subject still has one: the empty text.
    EXPECT_EQ((*fetched.value)[0].subject, std::optional<QString>(""));
}

TEST(IMAPConnection, FetchOfNothingSendsNothing)
{
    // Only the sign-in steps, so any command the empty fetch sent would show up as an unexpected
    // byte.
    ScriptedIMAPServer server(signedIn({}));
    auto connection = connectionTo(server);
    ASSERT_TRUE(openWithPassword(*connection));
    // A snapshot of everything written so far: the sign-in lines.
    const QByteArray before = server.received();
    const auto fetched = outcome(connection->fetch({}, MailAccount{}));
    ASSERT_TRUE(fetched.finished);
    ASSERT_TRUE(fetched.value);
    EXPECT_TRUE(fetched.value->empty());
    // The predicate is always false, so this only runs the event loop for 20 ms. A command written
    // late would reach the server in that time.
    TestSupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(server.received(), before);
}

} // namespace
