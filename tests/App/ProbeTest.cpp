// The diagnostic probes of the real binary, each on data of the test's own: a Messages database and
// an Apple Mail folder in a temporary home, accounts on a private Dovecot, a saved vault in the test
// keyring unlocked through a stand-in polkit, and Google's endpoints out of reach. Every probe must
// run to its end (exit 0), print only to standard output, mask what it shows, and change no stored
// data: the preferences, the keyring items it reads and the databases keep their bytes.

#include "NonRegularFiles.h"
#include "VarnoletProcess.h"

#include "Mail/AppleMailStore.h"
#include "Mail/MailAccount.h"
#include "Mail/MailWatcher.h"
#include "Messages/MessagesStore.h"
#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "System/Secrets.h"

#include <VarnoletCore/VaultCode.h>

#include "CaseNames.h"
#include "Dovecot.h"
#include "KeyringItems.h"
#include "PrivateBus.h"
#include "QtPrinters.h"
#include "SQLiteFile.h"
#include "ScriptedIMAPServer.h"
#include "SourceSchemas.h"
#include "StandInAuthority.h"
#include "TempHome.h"
#include "TestCA.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <map>

namespace {

using VarnoletCore::VaultCode;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Makes `folder` a certificate folder that trusts these authorities alone, hashed the way Qt looks
// certificates up in /etc/ssl/certs.
void trustOnly(const QString& folder, const QList<QSslCertificate>& authorities)
{
    QByteArray pem;
    for (const QSslCertificate& certificate : authorities) {
        pem += certificate.toPem();
    }
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/test-ca.pem"), pem));
    QProcess rehash;
    rehash.start("openssl", {"rehash", folder});
    ASSERT_TRUE(rehash.waitForFinished(10'000) && rehash.exitCode() == 0);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// What the Secret Service holds under a key, modification time included, as a digest: a probe that
// rewrote an item, even with the same value, changes it; a failing comparison prints no secret.
QByteArray keyringState(const QString& key)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                QStringLiteral("com.tolvane.varnolet"), QStringLiteral("account"), key});
    if (!tool.waitForFinished(10'000)) {
        return "<secret-tool did not finish>";
    }
    return QCryptographicHash::hash(tool.readAllStandardOutput() + tool.readAllStandardError(),
                                    QCryptographicHash::Sha256)
        .toHex();
}

// A child run whose stored data must come out as it went in.
class Probes : public testing::Test {
protected:
    TempHome home;
    QStringList keys; // keyring items the probe may read
    QStringList files;

    QString prefsPath() const { return Defaults::standardPath(); }

    std::map<QString, QByteArray> snapshot() const
    {
        std::map<QString, QByteArray> state;
        state[QStringLiteral("preferences")] = fileBytes(prefsPath());
        for (const QString& file : files) {
            state[file] = fileBytes(file);
        }
        for (const QString& key : keys) {
            state[QStringLiteral("keyring ") + key] = keyringState(key);
        }
        return state;
    }

    // Runs the binary and checks what holds for every probe: it ended with 0, wrote nothing to
    // standard error and changed nothing stored.
    VarnoletRun probe(const QStringList& arguments,
                      const std::vector<std::pair<QString, QString>>& environment = {},
                      const QString& program = varnoletBinary(), const QStringList& before = {})
    {
        const auto stored = snapshot();
        const VarnoletRun run = runProgram(program, before + arguments, varnoletEnvironment(environment));
        EXPECT_TRUE(run.finished) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode, 0) << arguments.join(' ').toStdString() << "\n" << run.out.toStdString();
        EXPECT_EQ(run.err, "") << arguments.join(' ').toStdString();
        EXPECT_EQ(snapshot(), stored) << arguments.join(' ').toStdString();
        return run;
    }
};

// --probe-messages and --probe: the Messages database of a home folder carried over from a Mac,
// with the tables and columns the store reads.
class MessagesProbe : public Probes {
protected:
    void SetUp() override
    {
        db = std::make_unique<SQLiteFile>(MessagesStore::dbPath());
        files << MessagesStore::dbPath();
        ASSERT_TRUE(db->exec(TestSupport::messagesSchema));
    }

    void receive(const QString& sender, const QString& text, const QDateTime& date)
    {
        ASSERT_TRUE(db->exec("INSERT OR IGNORE INTO handle (id) VALUES (?1)", {sender}));
        ASSERT_TRUE(db->exec("INSERT INTO message (text, date, handle_id) VALUES (?1, ?2, "
                             "(SELECT ROWID FROM handle WHERE id = ?3))",
                             {text, MessagesStore::nanoseconds(date), sender}));
    }

    std::unique_ptr<SQLiteFile> db;
    const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
};

// Services are shown, people never: addresses, phone numbers and long numeric senders are left out.
// Codes and texts are masked as in the mail reports.
TEST_F(MessagesProbe, ListsServiceSendersWithMaskedCodesAndTexts)
{
    // Rows are read in ROWID order, as Messages writes them: older first.
    receive("Acme", "Too old: 444444", QDateTime::currentDateTimeUtc().addDays(-200));
    receive("Acme", "Your Acme code is 482913.\nDon't share it.", yesterday);
    receive("12345", "Reply STOP to end", yesterday.addSecs(1));
    receive("1234567", "Your code is 111111", yesterday.addSecs(2));
    receive("+15551234567", "Your code is 222222", yesterday.addSecs(3));
    receive("friend@example.com", "Your code is 333333", yesterday.addSecs(4));

    const VarnoletRun run = probe({"--probe-messages"});
    EXPECT_EQ(run.lines(), (QStringList{
                               "Messages: Watching",
                               "••••13 | Acme | Your Acme code is ••••••.\\nDon't share it.",
                               "NONE | 12345 | Reply • to end",
                           }));
    EXPECT_FALSE(run.out.contains("482913"));
}

// A sender or a text with terminal controls (a title set by OSC, a colour, a cleared screen, a C1
// CSI, a right-to-left override) reaches the terminal without them; the line feed is still shown as
// "\\n" and the digits still blotted, after the controls are gone.
TEST_F(MessagesProbe, ShowsSendersAndTextsWithoutTerminalControls)
{
    receive("Acme", "Your Acme code is 482913.\nDon't share it.", yesterday);
    receive("Evil\x1b]0;PWNED\x07\x1b[31m", "\x1b[2JYour code is 482913.\r\n\u009b31mBye\u202e",
            yesterday.addSecs(1));

    const VarnoletRun run = probe({"--probe-messages"});
    EXPECT_EQ(run.lines(), (QStringList{
                               "Messages: Watching",
                               "••••13 | Acme | Your Acme code is ••••••.\\nDon't share it.",
                               "••••13 | Evil]0;PWNED[31m | [•JYour code is ••••••.\\n••mBye",
                           }));
    for (const QChar control : {QChar(0x1b), QChar(0x07), QChar(u'\r'), QChar(0x9b), QChar(0x202e)}) {
        EXPECT_FALSE(run.out.contains(control)) << int(control.unicode());
    }
}

TEST_F(MessagesProbe, SourcesProbeSaysTheDatabaseIsReadable)
{
    const VarnoletRun run = probe({"--probe"});
    EXPECT_EQ(run.lines(), QStringList{"Messages: chat.db readable"});
}

TEST(MessagesProbeWithoutDatabase, ReportsOnlyTheStatus)
{
    TempHome home;
    const VarnoletRun run = runVarnolet({"--probe-messages"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.lines(), QStringList{"Messages: Can't open the database"});
    EXPECT_FALSE(QFile::exists(MessagesStore::dbPath())) << "the probe must not create the database";
}

// A chat.db that is a FIFO (SQLite's own open would wait for a writer for ever) is refused at once by
// both probes.
TEST(MessagesProbeOnAFifo, RefusesItAtOnce)
{
    TempHome home;
    QDir().mkpath(QFileInfo(MessagesStore::dbPath()).absolutePath());
    ASSERT_TRUE(TestSupport::makeFifo(MessagesStore::dbPath()));
    const struct {
        const char* flag;
        QString line;
    } cases[] = {
        {"--probe-messages", "Messages: Can't open the database"},
        {"--probe", "Messages: chat.db not readable"},
    };
    for (const auto& row : cases) {
        const VarnoletRun run = runVarnolet({row.flag}, {}, std::chrono::seconds(20));
        ASSERT_TRUE(run.finished) << row.flag << ": still waiting";
        EXPECT_EQ(run.exitCode, 0) << row.flag;
        EXPECT_EQ(run.err, "") << row.flag;
        ASSERT_FALSE(run.lines().isEmpty()) << row.flag;
        EXPECT_EQ(run.lines().first(), row.line) << row.flag;
    }
}

// --probe-apple-mail: Mail's folder with one data folder, its index and the message files.
class AppleMailProbe : public Probes {
protected:
    static constexpr const char* account = "3F2C1A9E-ACCOUNT";

    QString version() const { return AppleMailStore::rootPath() + "/V10"; }
    QString indexPath() const { return version() + "/MailData/Envelope Index"; }

    void makeIndex()
    {
        db = std::make_unique<SQLiteFile>(indexPath());
        files << indexPath();
        ASSERT_TRUE(db->exec(TestSupport::envelopeIndexSchema));
        ASSERT_TRUE(db->exec("INSERT INTO mailboxes (ROWID, url) VALUES (1, ?1)",
                             {QString("imap://%1/INBOX").arg(account)}));
    }

    // One inbox mail: its index row and its message file.
    void addMail(const QDateTime& received, const QString& from, const QString& subject, const QString& body)
    {
        ASSERT_TRUE(db->exec("INSERT INTO addresses (address, comment) VALUES (?1, '')", {from}));
        ASSERT_TRUE(db->exec("INSERT INTO subjects (subject) VALUES (?1)", {subject}));
        ASSERT_TRUE(db->exec("INSERT INTO messages (date_received, sender, subject, mailbox) VALUES (?1, "
                             "(SELECT MAX(ROWID) FROM addresses), (SELECT MAX(ROWID) FROM subjects), 1)",
                             {received.toSecsSinceEpoch()}));
        const qint64 row = sqlite3_last_insert_rowid(db->db());
        const QByteArray mail = ("From: " + from + "\r\nSubject: " + subject +
                                 "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n")
                                    .toUtf8();
        const QString path = version() + "/" + account + "/INBOX.mbox/8C4E-SUBFOLDER/" +
                             AppleMailStore::messagesFolder(row) + "/" + QString::number(row) + ".emlx";
        ASSERT_TRUE(writeFile(path, QByteArray::number(mail.size()) + "\n" + mail + "<plist/>\n"));
        files << path;
    }

    std::unique_ptr<SQLiteFile> db;
};

TEST_F(AppleMailProbe, ListsTheInboxWithMaskedCodesAndLinkHosts)
{
    makeIndex();
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-2);
    const QDateTime second = first.addSecs(3600);
    addMail(first, "Acme <no-reply@acme.example>", "Sign in to Acme",
            "Your verification code is 482913.\r\nSign in: https://login.acme.example/magic?token=s3cr3t");
    addMail(second, "Pat <pat@example.net>", "Lunch", "See you at noon.");
    addMail(QDateTime::currentDateTimeUtc().addDays(-40), "Acme <no-reply@acme.example>", "Old code",
            "Your code is 999999.");

    // Numeric dates in the user's locale; ISO 8601 under the C locale, whose own format spells the
    // month out.
    const struct {
        const char* locale;
        QString format;
    } locales[] = {{"C.UTF-8", "yyyy-MM-dd HH:mm"}, {"de_DE.UTF-8", "dd.MM.yy HH:mm"}};
    for (const auto& row : locales) {
        const VarnoletRun run = probe({"--probe-apple-mail"}, {{"LC_ALL", row.locale}});
        const auto when = [&](const QDateTime& date) {
            return date.toLocalTime().toString(row.format);
        };
        EXPECT_EQ(run.lines(), (QStringList{
                                   "Apple Mail: 2 inbox mails read, 2 with text",
                                   "  " + when(first) + "  ••••13      Acme  → login.acme.example",
                                   "  " + when(second) + "  —           Pat",
                               }))
            << row.locale;
        EXPECT_FALSE(run.out.contains("482913"));
        EXPECT_FALSE(run.out.contains("s3cr3t"));
    }
}

// The sender name of the mail is where a service's name comes from; an encoded word can carry
// terminal controls in it, which must not reach the terminal (nor count in the column's width).
TEST_F(AppleMailProbe, ShowsServiceNamesWithoutTerminalControls)
{
    makeIndex();
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-2);
    const QDateTime second = first.addSecs(3600);
    addMail(first, "Acme <no-reply@acme.example>", "Sign in to Acme", "Your verification code is 482913.");
    addMail(second, "=?utf-8?q?=1B]0;PWNED=07=1B[31mEvil?= <no-reply@evil.example>", "Sign in",
            "Your verification code is 482913.");

    const VarnoletRun run = probe({"--probe-apple-mail"});
    const auto when = [](const QDateTime& date) {
        return date.toLocalTime().toString("yyyy-MM-dd HH:mm");
    };
    EXPECT_EQ(run.lines(), (QStringList{
                               "Apple Mail: 2 inbox mails read, 2 with text",
                               "  " + when(first) + "  ••••13      Acme",
                               "  " + when(second) + "  ••••13      ]0;PWNED[31mEvil",
                           }));
    EXPECT_FALSE(run.out.contains(QChar(0x1b)));
    EXPECT_FALSE(run.out.contains(QChar(0x07)));
}

TEST_F(AppleMailProbe, ReportsWhatKeepsTheStoreFromOpening)
{
    const struct {
        const char* name;
        QByteArray index; // empty: no Mail folder at all
        QString line;
    } cases[] = {
        {"no Mail folder", {}, "Apple Mail: Add an account in Mail"},
        {"an index that is no database", QByteArray(2048, 'x'), "Apple Mail: Can't read Apple Mail"},
    };
    for (const auto& row : cases) {
        QDir(AppleMailStore::rootPath()).removeRecursively();
        files.clear();
        if (!row.index.isEmpty()) {
            ASSERT_TRUE(writeFile(indexPath(), row.index));
            files << indexPath();
        }
        EXPECT_EQ(probe({"--probe-apple-mail"}).lines(), QStringList{row.line}) << row.name;
    }
}

// --probe: accounts on a private Dovecot. The child verifies the server as it verifies any other:
// against the system's certificate folder, which in the child's own mount namespace holds only the
// run's test authority (Qt looks certificates up there by hash, whatever SSL_CERT_FILE says).
class SourcesProbe : public Probes {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for a mount namespace with its own certificate folder";
        }
        server.clearInbox();
        ASSERT_TRUE(certificates.isValid());
        ASSERT_NO_FATAL_FAILURE(trustOnly(certificates.path(), server.caCertificates()));
    }

    MailAccount account(const QString& label, const QString& user, bool enabled = true)
    {
        MailAccount account;
        account.id = QUuid::createUuid();
        account.label = label;
        account.user = user;
        // Other test programs sign in to their own servers at 127.0.0.1 with the same user: this
        // name keeps the keyring key apart (the two that use it share a lock).
        account.host = QStringLiteral("localhost");
        account.port = server.port();
        account.enabled = enabled;
        return account;
    }

    void storePassword(const MailAccount& account, const QString& password)
    {
        written.set(password, account.credentialKey());
        keys << account.credentialKey();
    }

    void saveAccounts(const std::vector<MailAccount>& accounts)
    {
        Defaults store(prefsPath());
        MailAccount::save(accounts, store);
        store.flush();
        for (const MailAccount& account : accounts) {
            keys << account.credentialKey() << account.credentialKey() + MailAccount::googleSuffix;
        }
    }

    VarnoletRun run()
    {
        return probe({"--probe"}, {}, QStringLiteral("unshare"),
                     {"--mount", "--propagation", "private", "sh", "-c",
                      "mount --bind \"$0\" /etc/ssl/certs && exec \"$@\"", certificates.path(),
                      varnoletBinary()});
    }

    Dovecot& server = Dovecot::shared();
    QTemporaryDir certificates;
    KeyringItems written;
};

TEST_F(SourcesProbe, SignsInAndListsVerificationMailMasked)
{
    const QDateTime arrival = QDateTime::currentDateTime().addDays(-1);
    const auto deliver = [&](const QString& subject, const QString& body, int minutes) {
        server.deliver(("From: Acme <no-reply@acme.example>\r\nTo: tester@example.org\r\nSubject: " +
                        subject + "\r\nDate: " + arrival.toString(Qt::RFC2822Date) +
                        "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n")
                           .toUtf8(),
                       arrival.addSecs(60 * minutes));
    };
    deliver("Your Acme code", "Your verification code is 482913.", 0);
    deliver("Please CONFIRM your address for Order 77", "Click the button.", 1);
    deliver("Lunch", "See you at noon.", 2);

    const MailAccount signedIn = account("Test Mail", server.user());
    const MailAccount off = account("Switched Off", "off@example.org", false);
    const MailAccount noPassword = account("No Password", "nobody@example.org");
    const MailAccount wrongPassword = account("Wrong Password", "intruder@example.org");
    storePassword(signedIn, server.password());
    storePassword(wrongPassword, "not the password");
    saveAccounts({off, signedIn, noPassword, wrongPassword});

    const VarnoletRun result = run();
    const QString day = arrival.date().toString("yyyy-MM-dd");
    const QStringList lines = result.lines();
    ASSERT_EQ(lines.size(), 6) << result.out.toStdString();
    EXPECT_EQ(lines[0], "Messages: chat.db not readable");
    EXPECT_EQ(lines[1], "Test Mail: signed in (IDLE yes), 3 mails in 60 days; newest 400 read:");
    EXPECT_EQ(lines[2], "  " + day + "  ••••13      Acme                    Your Acme code");
    EXPECT_EQ(lines[3],
              "  " + day + "  —           Acme                    Please • your address for Order ••");
    EXPECT_EQ(lines[4], "No Password: not signed in");
    EXPECT_EQ(lines[5], "Wrong Password: [AUTHENTICATIONFAILED] Authentication failed.");
    EXPECT_FALSE(result.out.contains("482913"));
    EXPECT_EQ(server.seenCount(), 0) << "the probe must not mark mail as read";
}

// What the server hands over (a sender's encoded name, a subject) is printed without its terminal
// controls; a mail without them, beside it, shows as before. The columns are padded after the
// controls are gone.
TEST_F(SourcesProbe, ShowsSendersAndSubjectsWithoutTerminalControls)
{
    const QDateTime arrival = QDateTime::currentDateTime().addDays(-1);
    const auto deliver = [&](const QString& from, const QString& subject, int minutes) {
        server.deliver(
            ("From: " + from + "\r\nTo: tester@example.org\r\nSubject: " + subject +
             "\r\nDate: " + arrival.toString(Qt::RFC2822Date) +
             "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nYour verification code is 482913.\r\n")
                .toUtf8(),
            arrival.addSecs(60 * minutes));
    };
    deliver("Acme <no-reply@acme.example>", "Your Acme code", 0);
    deliver("=?utf-8?q?=1B]0;PWNED=07=1B[31mEvil?= <no-reply@evil.example>",
            "=?utf-8?q?Your_code=1B[2J=C2=9B0m?=", 1);

    const MailAccount signedIn = account("Test Mail", server.user());
    storePassword(signedIn, server.password());
    saveAccounts({signedIn});

    const VarnoletRun result = run();
    const QString day = arrival.date().toString("yyyy-MM-dd");
    EXPECT_EQ(result.lines(), (QStringList{
                                  "Messages: chat.db not readable",
                                  "Test Mail: signed in (IDLE yes), 2 mails in 60 days; newest 400 read:",
                                  "  " + day + "  ••••13      Acme                    Your Acme code",
                                  "  " + day + "  ••••13      ]0;PWNED[31mEvil        Your code[•J•m",
                              }));
    EXPECT_FALSE(result.out.contains(QChar(0x1b)));
    EXPECT_FALSE(result.out.contains(QChar(0x07)));
    EXPECT_FALSE(result.out.contains(QChar(0x9b)));
}

// --probe against a scripted server, for answers a real one will not give on demand: what the server
// says about a refused sign-in (an ALERT the user must see) or about closing (a BYE) is printed as
// the account's one line, and nothing of what the probe sent; a sign-in that gets through, beside
// them, reads as usual.
struct ScriptedProbeCase {
    const char* name;
    std::vector<ScriptedIMAPServer::Step> answer; // to the LOGIN line
    QString line;
};

class ScriptedSourcesProbe : public Probes, public testing::WithParamInterface<ScriptedProbeCase> {
protected:
    static constexpr const char* password = "Scripted Probe Pass";

    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for a mount namespace with its own certificate folder";
        }
        ASSERT_TRUE(certificates.isValid());
    }

    // The child trusts the server's own authority as the system's, as SourcesProbe does.
    VarnoletRun run(const ScriptedProbeCase& row)
    {
        using S = ScriptedIMAPServer;
        std::vector<S::Step> script{
            S::S("* OK ready"),
            S::C(QByteArray(R"(C1 LOGIN "probe-scripted@example.org" ")") + password + '"')};
        script.insert(script.end(), row.answer.begin(), row.answer.end());
        ScriptedIMAPServer server(std::move(script));
        trustOnly(certificates.path(), server.caCertificates());

        MailAccount account;
        account.id = QUuid::createUuid();
        account.label = QStringLiteral("Scripted");
        account.user = QStringLiteral("probe-scripted@example.org");
        account.host = server.host();
        account.port = server.port();
        account.enabled = true;
        written.set(QString::fromLatin1(password), account.credentialKey());
        keys << account.credentialKey() << account.credentialKey() + MailAccount::googleSuffix;
        {
            Defaults store(prefsPath());
            MailAccount::save({account}, store);
            store.flush();
        }
        const VarnoletRun result = probe({"--probe"}, {}, QStringLiteral("unshare"),
                                         {"--mount", "--propagation", "private", "sh", "-c",
                                          "mount --bind \"$0\" /etc/ssl/certs && exec \"$@\"",
                                          certificates.path(), varnoletBinary()});
        EXPECT_TRUE(server.failures().isEmpty()) << server.failures().join("\n").toStdString();
        return result;
    }

    QTemporaryDir certificates;
    KeyringItems written;
};

TEST_P(ScriptedSourcesProbe, PrintsWhatTheServerSaidAndNothingItWasSent)
{
    const VarnoletRun result = run(GetParam());
    EXPECT_EQ(result.lines(), (QStringList{"Messages: chat.db not readable", GetParam().line}));
    EXPECT_FALSE(result.out.contains(QString::fromLatin1(password), Qt::CaseInsensitive))
        << result.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ScriptedSourcesProbe,
    testing::Values(
        ScriptedProbeCase{
            "SignedIn",
            {ScriptedIMAPServer::S("C1 OK done"), ScriptedIMAPServer::C("C2 CAPABILITY"),
             ScriptedIMAPServer::S("* CAPABILITY IMAP4rev1"), ScriptedIMAPServer::S("C2 OK done"),
             ScriptedIMAPServer::C("C3 EXAMINE INBOX"),
             ScriptedIMAPServer::S("* OK [UIDVALIDITY 3] UIDs valid"),
             ScriptedIMAPServer::S("C3 OK [READ-ONLY] done"),
             ScriptedIMAPServer::C(
                 "C4 UID SEARCH SINCE " +
                 MailWatcher::imapDay(QDateTime::currentDateTime().addSecs(-60 * 86'400)).toLatin1()),
             ScriptedIMAPServer::S("* SEARCH"), ScriptedIMAPServer::S("C4 OK done")},
            "Scripted: signed in (IDLE no), 0 mails in 60 days; newest 400 read:"},
        ScriptedProbeCase{
            "AppPasswordAlert",
            {ScriptedIMAPServer::S("C1 NO [ALERT] Application-specific password required: "
                                   "https://support.google.com/accounts/answer/185833 (Failure)")},
            "Scripted: [ALERT] Application-specific password required: "
            "https://support.google.com/accounts/answer/185833 (Failure)"},
        ScriptedProbeCase{
            "ByeBeforeTheReply",
            {ScriptedIMAPServer::S("* BYE [UNAVAILABLE] Server shutting down"), ScriptedIMAPServer::close()},
            "Scripted: Connection closed: Server shutting down"},
        ScriptedProbeCase{
            "AlertQuotingTheLoginLine",
            {ScriptedIMAPServer::S(
                R"(C1 NO [ALERT] LOGIN "probe-scripted@example.org" "Scripted Probe Pass" refused)")},
            "Scripted: [ALERT]"},
        ScriptedProbeCase{"AlertWithALineFeed",
                          {ScriptedIMAPServer::raw("C1 NO [ALERT] Locked\nOther: signed in (IDLE yes)\r\n")},
                          "Scripted: [ALERT] Locked Other: signed in (IDLE yes)"}),
    TestSupport::CaseName());

// --probe-vault: the saved logins, unlocked through polkit. The binary reaches polkit only at the
// system bus's fixed socket, so the child runs in a mount namespace of its own in which that socket
// is the private bus of the test, where a stand-in authority answers.
class VaultProbe : public Probes {
protected:
    static constexpr const char* savedKey = "bitwarden.codes";

    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for a mount namespace with its own system bus socket";
        }
        ASSERT_FALSE(bus.address().isEmpty()) << bus.error().toStdString();
        ASSERT_TRUE(authority.serveOn(bus.address(), QStringLiteral("stand-in-authority")));
        Defaults store(prefsPath());
        Prefs::registerDefaults(store);
        store.set(QString(Prefs::Key::bitwardenEnabled), true);
        store.flush();
        const std::vector<VaultCode> codes = {
            {"1", "Acme", "ada@acme.example", "acme.example", "JBSWY3DPEHPK3PXP"},
            {"2", "Bank of Examples", std::nullopt, "bank.example",
             "otpauth://totp/Bank?secret=JBSWY3DPEHPK3PXP&algorithm=SHA256&digits=8&period=60"},
            {"3", "Broken", std::nullopt, std::nullopt, "not a secret!"},
            {"4", "ACME Staging", std::nullopt, "staging.example", "JBSWY3DPEHPK3PXQ"},
        };
        Secrets::setBlocking(QString::fromStdString(VaultCode::toJSON(codes)), QString::fromLatin1(savedKey));
        keys << QString::fromLatin1(savedKey);
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-authority"));
        Secrets::removeBlocking(QString::fromLatin1(savedKey));
    }

    VarnoletRun run(const QStringList& arguments)
    {
        const QString socket = bus.address().section(u',', 0, 0).section(u'=', 1);
        return probe(arguments, {}, QStringLiteral("unshare"),
                     {"--mount", "--propagation", "private", "sh", "-c",
                      "mount -t tmpfs tmpfs /run/dbus && : > /run/dbus/system_bus_socket && "
                      "mount --bind \"$0\" /run/dbus/system_bus_socket && exec \"$@\"",
                      socket, varnoletBinary()});
    }

    PrivateBus bus;
    StandInAuthority authority;
};

TEST_F(VaultProbe, SummarisesTheSavedLoginsAndLocksAgain)
{
    const struct {
        const char* name;
        QStringList arguments;
        QStringList extra;
    } cases[] = {
        {"no filter", {"--probe-vault"}, {}},
        {"a last argument that begins with --", {"--probe-vault", "--acme"}, {}},
        {"a filter: names ignoring case, sites exactly",
         {"--probe-vault", "acme"},
         {"match: Acme · acme.example · plain · sha1 6 digits 30 s",
          "match: ACME Staging · staging.example · plain · sha1 6 digits 30 s"}},
    };
    for (const auto& row : cases) {
        authority.checks.clear();
        const VarnoletRun result = run(row.arguments);
        EXPECT_EQ(result.lines(), QStringList({"4 logins, 2 standard (SHA-1, 6 digits, 30 s)",
                                               "non-standard: Bank of Examples · bank.example · otpauth · "
                                               "sha256 8 digits 60 s",
                                               "non-standard: Broken · no site · plain · unreadable"}) +
                                      row.extra)
            << row.name;
        ASSERT_EQ(authority.checks.size(), 1u) << row.name;
        EXPECT_EQ(authority.checks[0].actionId, "com.tolvane.varnolet.unlock") << row.name;
        EXPECT_FALSE(result.out.contains("JBSWY3DP")) << row.name;
    }
}

// A saved vault that is not a list of logins is a failure to report, not "0 logins"; the probe
// still exits 0, as every probe does.
TEST_F(VaultProbe, SaysWhyADamagedSavedVaultCannotBeRead)
{
    Secrets::setBlocking(QStringLiteral("{\"not\": \"a list\"}"), QString::fromLatin1(savedKey));
    const VarnoletRun result = run({"--probe-vault"});
    ASSERT_EQ(result.lines().size(), 1) << result.lines().join('\n').toStdString();
    EXPECT_TRUE(result.lines()[0].startsWith("The saved codes cannot be read. ")) << result.lines()[0].toStdString();
    EXPECT_TRUE(result.lines()[0].endsWith(" Import them again, or remove the import."));
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(VaultProbe, ReportsAFailedUnlock)
{
    authority.answer = StandInAuthority::Answer::deny;
    EXPECT_EQ(run({"--probe-vault"}).lines(), QStringList{"Unlock failed: Authentication failed."});
}

// --probe-google in a network namespace with only a loopback link: the token endpoint and Google's
// IMAP server are out of reach, the loopback listener still answers. The probe goes through every
// step and reports each failure.
TEST_F(Probes, GoogleProbeWithoutNetworkReportsEachStep)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network namespace";
    }
    const QString clientId = QString(Secrets::Key::googleClientId);
    const QString clientSecret = QString(Secrets::Key::googleClientSecret);
    keys << clientId << clientSecret;
    const struct {
        const char* name;
        bool client;
        QString token;
    } cases[] = {
        {"no client imported", false,
         "Token endpoint with a bogus refresh token: No Google OAuth client. Import GOOGLE_CLIENT_ID and "
         "GOOGLE_CLIENT_SECRET from a .env first."},
        {"a client imported", true, "Token endpoint with a bogus refresh token: "},
    };
    for (const auto& row : cases) {
        if (row.client) {
            Secrets::setBlocking("probe-test-client.apps.example", clientId);
            Secrets::setBlocking("probe-test-secret", clientSecret);
        } else {
            Secrets::removeBlocking(clientId);
            Secrets::removeBlocking(clientSecret);
        }
        const VarnoletRun run =
            probe({"--probe-google"}, {}, QStringLiteral("unshare"),
                  {"--net", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", varnoletBinary()});
        const QStringList lines = run.lines();
        ASSERT_EQ(lines.size(), 4) << row.name << "\n" << run.out.toStdString();
        EXPECT_EQ(lines[0], row.client ? "OAuth client imported: true" : "OAuth client imported: false");
        EXPECT_TRUE(lines[1].startsWith(row.token)) << row.name << ": " << lines[1].toStdString();
        EXPECT_GT(lines[1].size(), QString("Token endpoint with a bogus refresh token: ").size()) << row.name;
        EXPECT_EQ(lines[2], "Redirect listener received: probe-code") << row.name;
        EXPECT_TRUE(lines[3].startsWith("Gmail XOAUTH2 with a bad token: ")) << row.name;
        EXPECT_GT(lines[3].size(), QString("Gmail XOAUTH2 with a bad token: ").size()) << row.name;
    }
    Secrets::removeBlocking(clientId);
    Secrets::removeBlocking(clientSecret);
}

// --probe-google with Google's token endpoint played on 127.0.0.1:443 of a network namespace of the
// probe's own (its name resolved there by the hosts file, its certificate from an authority that
// the namespace's certificate folder alone trusts), answering the token request with a redirect.
// The token request then runs its TLS handshake on Qt's network thread, which is still ending when
// the probe has finished: a process that exits meanwhile frees that thread's OpenSSL state twice
// and aborts, now and then. Every run must end with status 0.
TEST_F(Probes, GoogleProbeAgainstARedirectingTokenEndpointEndsCleanlyEveryRun)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a network and mount namespace";
    }
    const QString clientId = QString(Secrets::Key::googleClientId);
    const QString clientSecret = QString(Secrets::Key::googleClientSecret);
    keys << clientId << clientSecret;
    Secrets::setBlocking("probe-test-client.apps.example", clientId);
    Secrets::setBlocking("probe-test-secret", clientSecret);

    QTemporaryDir google;
    ASSERT_TRUE(google.isValid());
    const TestCA ca;
    const TestCA::Issued server = ca.issue({}, {"oauth2.googleapis.com", "imap.gmail.com"});
    ASSERT_TRUE(writeFile(google.filePath("server.pem"), server.certificatePem));
    ASSERT_TRUE(writeFile(google.filePath("server.key"), server.keyPem));
    ASSERT_TRUE(writeFile(google.filePath("certs/test-ca.pem"), ca.certificatePem()));
    ASSERT_TRUE(writeFile(google.filePath("hosts"), "127.0.0.1 localhost oauth2.googleapis.com imap.gmail.com\n"));
    QProcess rehash;
    rehash.start("openssl", {"rehash", google.filePath("certs")});
    ASSERT_TRUE(rehash.waitForFinished(10'000) && rehash.exitStatus() == QProcess::NormalExit &&
                rehash.exitCode() == 0);

    // The fault shows only now and then (it was seen once in 8 to once in 40 runs): several runs.
    constexpr int runs = 30;
    int failed = 0;
    for (int i = 0; i < runs && failed < 3; ++i) {
        const VarnoletRun run =
            probe({"--probe-google"}, {}, QStringLiteral("unshare"),
                  {"--net", "--mount", "--propagation", "private", "sh", "-c",
                   "ip link set lo up && mount --bind \"$0/hosts\" /etc/hosts && "
                   "mount --bind \"$0/certs\" /etc/ssl/certs && "
                   "exec python3 \"$1\" \"$0/server.pem\" \"$0/server.key\" \"$2\" \"$3\"",
                   google.path(), QStringLiteral(VARNOLET_TOKEN_ENDPOINT), varnoletBinary()});
        const QStringList lines = run.lines();
        failed += run.exitCode == 0 ? 0 : 1;
        ASSERT_EQ(lines.size(), 4) << "run " << i << "\n" << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(lines[0], "OAuth client imported: true");
        // Reached, answered, and the answer is no token.
        EXPECT_TRUE(lines[1].startsWith("Token endpoint with a bogus refresh token: ")) << lines[1].toStdString();
        EXPECT_EQ(lines[2], "Redirect listener received: probe-code");
        EXPECT_TRUE(lines[3].startsWith("Gmail XOAUTH2 with a bad token: ")) << lines[3].toStdString();
    }
    EXPECT_EQ(failed, 0) << "runs that did not end with status 0";
    Secrets::removeBlocking(clientId);
    Secrets::removeBlocking(clientSecret);
}

} // namespace
