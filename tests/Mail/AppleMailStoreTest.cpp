/*
 * Tests AppleMailStore against a Mail folder built inside a temporary home: an index database
 * created from envelopeIndexSchema through SQLiteFile, and .emlx message files written at the
 * paths the store itself computes. The AppleMail fixture's helpers add mailboxes and messages. A
 * ManualClock supplies the time and is advanced by hand to move the store's deadlines.
 * Parameterised tables cover open errors, the choice of data folder, mailbox URL to folder
 * mapping, digit folders and emlx length parsing. The fixed tests cover the first read, file
 * reading, late files and escaping paths, and the watcher tests follow the statuses a
 * SourceRecorder collects.
 */
#include "Mail/AppleMailStore.h"
#include "Messages/LocalWatcher.h"

#include "Async.h"
#include "CaseNames.h"
#include "ManualClock.h"
#include "NonRegularFiles.h"
#include "SQLiteFile.h"
#include "SourceRecorder.h"
#include "SourceSchemas.h"
#include "TempHome.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

namespace {

using TestSupport::PrintTo;

using namespace std::chrono_literals;
using TestSupport::spinUntil;

// Host part of every mailbox URL in these tests; mailboxFolder keeps it as the first folder below
// the data folder.
const char* const account = "3F2C1A9E-ACCOUNT";
const QString inboxURL = QString("imap://%1/INBOX").arg(account);

// A raw mail as Mail keeps it in a message file.
QByteArray mail(const QString& subject, const QString& body)
{
    // The From display name and address are what ReadsTheMessageFileAndParsesIt expects back as
    // senderName and senderID; the empty CRLF line ends the header.
    return ("From: Acme Sign-in <no-reply@acme.example>\r\nSubject: " + subject +
            "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n")
        .toUtf8();
}

// declared lets a test promise more bytes than it writes: with 5000 and the file cut to 300 bytes,
// the store sees a file still being written.
QByteArray emlx(const QByteArray& message, qsizetype declared = -1)
{
    // The first line is the message's byte count in decimal, e.g. "42\n" for a 42-byte mail; the
    // plist after the message lies outside that count and must be ignored.
    return QByteArray::number(declared < 0 ? message.size() : declared) + "\n" + message +
           "<?xml version=\"1.0\"?><plist><dict/></plist>\n";
}

// Returns false when the open fails or the write is short, so callers can wrap it in ASSERT_TRUE.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the missing parent folders first, such as the digit folders below Data.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Mail's folder in a temporary home: data folders, their index database with the tables and
// columns the store reads, and message files.
class AppleMail : public testing::Test {
public: // the case tables below prepare the fixture through these
    QString root() const { return AppleMailStore::rootPath(); }
    // For example version("V10.backup") is <root>/V10.backup, one of the names the store must pass
    // over when it picks a data folder.
    QString version(const QString& name = "V10") const { return root() + "/" + name; }

    // A data folder with an empty index and, unless told otherwise, one inbox.
    std::unique_ptr<SQLiteFile> makeIndex(const QString& name = "V10", bool withInbox = true)
    {
        // This is the path open() looks for; the NoIndex case has only the MailData folder and
        // gets "Add an account in Mail".
        auto index = std::make_unique<SQLiteFile>(version(name) + "/MailData/Envelope Index");
        index->exec(TestSupport::envelopeIndexSchema);
        // Mailbox ROWID 1 is the inbox, or an Archive instead when withInbox is false (the NoInbox
        // case). ROWID 2 is Sent Messages, used as the other mailbox in
        // FirstReadTakesTheNewest60InboxMailsOfTheWindow.
        index->exec("INSERT INTO mailboxes (ROWID, url) VALUES (1, ?1), (2, ?2)",
                    {withInbox ? inboxURL : QString("imap://%1/Archive").arg(account),
                     QString("imap://%1/Sent%20Messages").arg(account)});
        return index;
    }

    // addMailbox and addMessage dereference db, so each test calls this or sets db before adding
    // rows.
    void open() { db = makeIndex(); }

    qint64 addMailbox(const QString& url)
    {
        db->exec("INSERT INTO mailboxes (url) VALUES (?1)", {url});
        // The new mailbox's ROWID, passed as the mailbox column of addMessage.
        return sqlite3_last_insert_rowid(db->db());
    }

    // One message row with its index columns; returns its ROWID.
    qint64 addMessage(const QDateTime& received, const QString& subject, qint64 mailbox = 1,
                      bool deleted = false, std::optional<qint64> rowID = std::nullopt)
    {
        // Every message gets its own address, subject and summary rows; the messages row refers to
        // them by ROWID.
        db->exec("INSERT INTO addresses (address, comment) VALUES ('no-reply@acme.example', 'Acme')");
        const qint64 sender = sqlite3_last_insert_rowid(db->db());
        db->exec("INSERT INTO subjects (subject) VALUES (?1)", {subject});
        const qint64 subjectRow = sqlite3_last_insert_rowid(db->db());
        // The store delivers this summary as the text while the message file is missing or
        // incomplete, e.g. "Summary of Late file".
        db->exec("INSERT INTO summaries (summary) VALUES (?1)", {"Summary of " + subject});
        const qint64 summary = sqlite3_last_insert_rowid(db->db());
        // A null ROWID lets SQLite pick the next one. A given ROWID, such as 1234567, puts the
        // file in deep digit folders. The 'Re: ' prefix is what the index fallback shows, e.g.
        // "Re: Index subject".
        db->exec(
            "INSERT INTO messages (ROWID, date_received, sender, subject_prefix, subject, summary, mailbox, "
            "deleted) VALUES (?1, ?2, ?3, 'Re: ', ?4, ?5, ?6, ?7)",
            {rowID ? QVariant(*rowID) : QVariant(), received.toSecsSinceEpoch(), sender, subjectRow, summary,
             mailbox, qint64(deleted)});
        // Also returns the ROWID passed in explicitly, since that row was the last inserted.
        return sqlite3_last_insert_rowid(db->db());
    }

    // The message file of a row of the inbox, in the account's one subfolder.
    QString filePath(qint64 rowID, const char* suffix = ".emlx", const QString& mailbox = "INBOX.mbox") const
    {
        // For row 1234567 this is
        // <V10>/3F2C1A9E-ACCOUNT/INBOX.mbox/8C4E-SUBFOLDER/Data/4/3/2/1/Messages/1234567.emlx. The
        // suffix ".partial.emlx" names the other file the store accepts.
        return version() + "/" + account + "/" + mailbox + "/8C4E-SUBFOLDER/" +
               AppleMailStore::messagesFolder(rowID) + "/" + QString::number(rowID) + suffix;
    }

    TempHome home;
    ManualClock clock;
    // Fixed when the fixture is built: clock.advance moves the store's clock but never this value.
    const QDateTime now = clock.now();
    std::unique_ptr<SQLiteFile> db;
};

struct OpenCase {
    const char* name;
    void (*prepare)(AppleMail& test);
    // Empty means open() succeeds and returns std::nullopt; otherwise it is the exact text open()
    // must return.
    QString problem;
};

class AppleMailOpen : public AppleMail, public testing::WithParamInterface<OpenCase> {};

TEST_P(AppleMailOpen, GivesTheTextForWhatIsMissing)
{
    GetParam().prepare(*this);
    // The second open argument is the start of the window: a week before now here.
    AppleMailStore store("Apple Mail", root(), clock.function());
    EXPECT_EQ(store.open(now.addDays(-7)),
              GetParam().problem.isEmpty() ? std::nullopt : std::optional(GetParam().problem));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppleMailOpen,
    testing::Values(OpenCase{"NoMailFolder", [](AppleMail&) {}, "Add an account in Mail"},
                    OpenCase{"NoDataFolder", [](AppleMail& t) { QDir().mkpath(t.version("V10.backup")); },
                             "Add an account in Mail"},
                    OpenCase{"NoIndex", [](AppleMail& t) { QDir().mkpath(t.version() + "/MailData"); },
                             "Add an account in Mail"},
                    OpenCase{"NoInbox", [](AppleMail& t) { t.db = t.makeIndex("V10", false); },
                             "Add an account in Mail"},
                    // SQLite's own open would wait for a writer of the FIFO for ever.
                    OpenCase{"IndexIsAFifo",
                             [](AppleMail& t) {
                                 const QString index = t.version() + "/MailData/Envelope Index";
                                 QDir().mkpath(t.version() + "/MailData");
                                 // SQLite's own open would block on a FIFO until a writer
                                 // appeared, so the store must refuse it before SQLite opens it.
                                 ASSERT_TRUE(TestSupport::makeFifo(index));
                             },
                             "Can't open the database"},
                    OpenCase{"IndexNotADatabase",
                             [](AppleMail& t) {
                                 // 2048 bytes of 'x' do not start with SQLite's header, so the
                                 // file opens but cannot be read.
                                 writeFile(t.version() + "/MailData/Envelope Index", QByteArray(2048, 'x'));
                             },
                             "Can't read Apple Mail"},
                    OpenCase{"MailboxesWithoutURL",
                             [](AppleMail& t) {
                                 // A mailboxes table without a url column: the schema check fails,
                                 // a different outcome from a missing inbox.
                                 SQLiteFile(t.version() + "/MailData/Envelope Index")
                                     .exec("CREATE TABLE mailboxes (ROWID INTEGER PRIMARY KEY, name TEXT)");
                             },
                             "Can't read Apple Mail"},
                    // A view can hide a query that never ends: it is not read at all.
                    OpenCase{"MessagesIsAViewOverAnEndlessQuery",
                             [](AppleMail& t) {
                                 t.db = t.makeIndex();
                                 // The recursive CTE yields rows without end, so a store that
                                 // stepped through this view would never return.
                                 t.db->exec(
                                     "DROP TABLE messages; CREATE VIEW messages (ROWID, date_received, "
                                     "mailbox) AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT "
                                     "n + 1 FROM r) SELECT n, n, 1 FROM r");
                             },
                             "Can't read Apple Mail"},
                    OpenCase{"Opens", [](AppleMail& t) { t.open(); }, ""}),
    TestSupport::CaseName());

struct VersionCase {
    const char* name;
    QStringList folders;
    // Name of the data folder open() must pick, compared through store.version().
    QString chosen;
};

class AppleMailVersion : public AppleMail, public testing::WithParamInterface<VersionCase> {};

// Every folder gets an index, so only the choice decides which one opens.
TEST_P(AppleMailVersion, OpensTheHighestNumber)
{
    for (const QString& folder : GetParam().folders) {
        // The returned SQLiteFile is discarded; the index file stays on disk for the store.
        makeIndex(folder);
    }
    AppleMailStore store("Apple Mail", root(), clock.function());
    ASSERT_EQ(store.open(now), std::nullopt);
    EXPECT_EQ(store.version(), version(GetParam().chosen));
}

// V9 against V10 compares numbers, so 10 wins. V, Vx, v11 and V-12 are not versions, leaving V3.
// V10 and V010 tie at ten and the name decides. A 30-digit number beyond any integer still wins
// over V2.
INSTANTIATE_TEST_SUITE_P(Cases, AppleMailVersion,
                         testing::Values(VersionCase{"BackupIgnored", {"V2", "V10", "V10.backup"}, "V10"},
                                         VersionCase{"NumbersNotText", {"V9", "V10", "V8"}, "V10"},
                                         VersionCase{"NotVersions", {"V", "Vx", "v11", "V-12", "V3"}, "V3"},
                                         VersionCase{"TieBrokenByName", {"V10", "V010"}, "V010"},
                                         VersionCase{"TooLongForAnInteger",
                                                     {"V2", "V123456789012345678901234567890"},
                                                     "V123456789012345678901234567890"}),
                         TestSupport::CaseName());

TEST_F(AppleMail, FirstReadTakesTheNewest60InboxMailsOfTheWindow)
{
    open();
    // ROWID 2 from makeIndex, the Sent Messages mailbox.
    const qint64 sent = 2;
    // Eight days old, before the seven-day window.
    addMessage(now.addDays(-8), "Too old");
    addMessage(now.addDays(-7), "Exactly at the window start");
    // Deleted rows are left out even though this is the newest inbox row.
    addMessage(now.addSecs(-10), "Deleted", 1, true);
    std::vector<qint64> inbox;
    db->exec("BEGIN");
    // i = 0 is 70 hours before now and i = 69 one hour before; the transaction keeps 70 inserts
    // fast.
    for (int i = 0; i < 70; ++i) {
        inbox.push_back(addMessage(now.addSecs(-3600 * (70 - i)), QString("Code %1").arg(i)));
    }
    db->exec("COMMIT");
    // Highest ROWID, but in another mailbox: it moves the position without being delivered.
    const qint64 last = addMessage(now.addSecs(-5), "In another mailbox", sent);

    AppleMailStore store("Apple Mail", root(), clock.function());
    ASSERT_EQ(store.open(now.addDays(-7)), std::nullopt);
    const auto messages = store.newMessages();
    EXPECT_EQ(store.position(), last) << "the highest ROWID of the whole table";
    ASSERT_EQ(messages.size(), 60u);
    // The newest 60 of the 70 are kept, so the 10 oldest (inbox[0] to inbox[9]) are dropped and
    // inbox[10] comes first.
    EXPECT_EQ(messages.front().messageID, QString::number(inbox[10])) << "oldest first";
    EXPECT_EQ(messages.back().messageID, QString::number(inbox[69]));
    // The position already stands at last, so nothing newer is left.
    EXPECT_TRUE(store.newMessages().empty());

    const qint64 next = addMessage(now, "Your code");
    EXPECT_EQ(messageIDs(store.newMessages()), QStringList{QString::number(next)});
}

TEST_F(AppleMail, ReadsTheMessageFileAndParsesIt)
{
    open();
    // ROWID 1234567 places the file four digit folders deep (Data/4/3/2/1/Messages).
    const qint64 row = addMessage(now.addSecs(-60), "Index subject", 1, false, 1234567);
    ASSERT_TRUE(
        writeFile(filePath(row),
                  emlx(mail("Your sign-in code", "Use 472913 to sign in: https://acme.example/verify?t=1"))));
    AppleMailStore store("Apple Mail", root(), clock.function());
    ASSERT_EQ(store.open(now.addDays(-1)), std::nullopt);
    const auto messages = store.newMessages();
    ASSERT_EQ(messages.size(), 1u);
    const IncomingMessage& message = messages[0];
    // The subject comes from the file, not from the index's "Re: Index subject".
    EXPECT_EQ(message.subject, "Your sign-in code");
    EXPECT_TRUE(message.text.contains("Use 472913 to sign in")) << message.text.toStdString();
    EXPECT_EQ(message.senderName, "Acme Sign-in");
    EXPECT_EQ(message.senderID, "no-reply@acme.example");
    ASSERT_FALSE(message.links.empty());
    EXPECT_EQ(message.links[0].url, "https://acme.example/verify?t=1");
    EXPECT_EQ(message.sourceKey, "applemail");
    EXPECT_EQ(message.sourceLabel, "Apple Mail");
    // The date comes from date_received, in whole seconds.
    EXPECT_EQ(message.date, now.addSecs(-60));
    EXPECT_TRUE(message.isMail);
    // The message ID is the index ROWID as text.
    EXPECT_EQ(message.messageID, "1234567");
}

// A message file that is a FIFO is not waited for: the message comes from the index's columns, as
// one whose file is not written yet.
TEST_F(AppleMail, MessageFileThatIsAFifoIsNotWaitedFor)
{
    open();
    const qint64 row = addMessage(now.addSecs(-60), "Index subject");
    QDir().mkpath(QFileInfo(filePath(row)).absolutePath());
    // The FIFO sits where the message file would be.
    ASSERT_TRUE(TestSupport::makeFifo(filePath(row)));
    AppleMailStore store("Apple Mail", root(), clock.function());
    ASSERT_EQ(store.open(now.addDays(-1)), std::nullopt);
    const auto messages = store.newMessages();
    ASSERT_EQ(messages.size(), 1u);
    // Subject prefix plus index subject, proving the index columns were used rather than the file.
    EXPECT_EQ(messages[0].subject, "Re: Index subject");
}

// Mail spreads a mailbox over several subfolders; each is looked in, and a file is read only up to
// the limit.
TEST_F(AppleMail, LooksInEverySubfolderAndReadsUpToTheLimit)
{
    const QString mailbox = version() + "/" + account + "/INBOX.mbox";
    // An empty subfolder comes first; the store must go on to 9-SUBFOLDER rather than stop there.
    QDir().mkpath(mailbox + "/0-EMPTY-SUBFOLDER/Data/Messages");
    // The header is 34 bytes, so large is 400034 bytes and its length line "400034\n" takes 7.
    const QByteArray large = "From: a@b.example\nSubject: Large\n\n" + QByteArray(400'000, 'x');
    ASSERT_TRUE(writeFile(mailbox + "/9-SUBFOLDER/Data/Messages/999.emlx", emlx(large)));
    const auto bytes = AppleMailStore::body(999, inboxURL, version());
    ASSERT_TRUE(bytes);
    // The read stops at maxFileBytes, and the length line takes its 7 bytes first, so maxFileBytes
    // - 7 bytes of the message come back.
    EXPECT_EQ(*bytes, large.left(AppleMailStore::maxFileBytes - QByteArray::number(large.size()).size() - 1));
    // No file for row 1999 in any subfolder gives std::nullopt.
    EXPECT_EQ(AppleMailStore::body(1999, inboxURL, version()), std::nullopt);
}

// A message file written after its index row: delivered from the index at once, again with its
// content once the file is complete, and looked for during 60 seconds only.
TEST_F(AppleMail, RetriesMessagesWhoseFileIsNotWrittenYet)
{
    open();
    const qint64 late = addMessage(now.addSecs(-30), "Late file");
    const qint64 never = addMessage(now.addSecs(-20), "No file");
    // An incomplete .emlx (the first line promises more than there is) and no .partial.emlx yet.
    ASSERT_TRUE(writeFile(filePath(late), emlx(mail("Late file", "Code 111222"), 5000).left(300)));

    AppleMailStore store("Apple Mail", root(), clock.function());
    ASSERT_EQ(store.open(now.addDays(-1)), std::nullopt);
    auto messages = store.newMessages();
    ASSERT_EQ(messageIDs(messages), (QStringList{QString::number(late), QString::number(never)}));
    EXPECT_EQ(messages[0].text, "Summary of Late file");
    EXPECT_EQ(messages[0].subject, "Re: Late file");
    EXPECT_EQ(messages[0].senderName, "Acme");
    EXPECT_EQ(messages[0].senderID, "no-reply@acme.example");
    EXPECT_TRUE(messages[0].links.empty());

    // Both rows are still waiting for a file; neither may come again from the index.
    clock.advance(1000);
    EXPECT_TRUE(store.newMessages().empty()) << "a waiting message is not delivered twice from the index";

    // A complete .partial.emlx now sits beside the incomplete .emlx, and the store takes it.
    ASSERT_TRUE(writeFile(filePath(late, ".partial.emlx"), emlx(mail("Late file", "Code 111222"))));
    clock.advance(1000);
    messages = store.newMessages();
    ASSERT_EQ(messageIDs(messages), QStringList{QString::number(late)});
    EXPECT_EQ(messages[0].subject, "Late file");
    EXPECT_TRUE(messages[0].text.contains("Code 111222"));

    // 62000 on the clock since the first read, past the 60 seconds a missing file is looked for.
    clock.advance(60'000); // past the deadline of the other one: no longer looked for
    EXPECT_TRUE(store.newMessages().empty());
    // Written too late: the row has been given up, so the next read delivers nothing.
    ASSERT_TRUE(writeFile(filePath(never), emlx(mail("No file", "Code 333444"))));
    clock.advance(1000);
    EXPECT_TRUE(store.newMessages().empty());
}

// Mailbox URLs come from another application's database and are joined into paths: no part of
// them may lead out of the data folder.
TEST_F(AppleMail, MailboxURLCannotLeadOutOfTheStore)
{
    open();
    // Where the unchecked joins would have led: Mail/INBOX.mbox and the home folder's INBOX.mbox.
    const qint64 dots = addMessage(now.addSecs(-20), "Dots", addMailbox("imap://../INBOX"));
    // Decoded, the host is ../../.., three levels up from the data folder.
    const qint64 slashes = addMessage(now.addSecs(-10), "Slashes", addMailbox("imap://..%2F..%2F../INBOX"));
    for (const auto& [row, folder] :
         {std::pair(dots, root() + "/INBOX.mbox"), std::pair(slashes, home.path() + "/INBOX.mbox")}) {
        // X stands in for Mail's subfolder, so a store that followed the joins would find these
        // files.
        ASSERT_TRUE(writeFile(folder + "/X/" + AppleMailStore::messagesFolder(row) + "/" +
                                  QString::number(row) + ".emlx",
                              emlx(mail("Planted", "Read from outside"))));
    }
    AppleMailStore store("Apple Mail", root(), clock.function());
    ASSERT_EQ(store.open(now.addDays(-1)), std::nullopt);
    const auto messages = store.newMessages();
    // Both rows are still delivered, from their index columns, as when no file is found.
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages) {
        EXPECT_NE(message.subject, "Planted")
            << "read a file outside the store for " << message.messageID->toStdString();
    }
}

struct FolderCase {
    const char* name;
    QString url;
    std::optional<QString> folder; // below the data folder
};

class MailboxFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(MailboxFolder, JoinsHostAndPathComponents)
{
    // The data folder is a fixed string; no file system is touched.
    const auto folder = AppleMailStore::mailboxFolder(GetParam().url, "/m/V10");
    EXPECT_EQ(folder, GetParam().folder ? std::optional("/m/V10/" + *GetParam().folder) : std::nullopt);
}

// Each path component gets ".mbox" and nests below the one before, the host keeps its case,
// percent escapes are decoded and empty components skipped. No host, no URL, "..", encoded or not,
// a slash made by decoding, a leading slash or a NUL all give std::nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailboxFolder,
    testing::Values(
        FolderCase{"Inbox", "imap://ACCOUNT/INBOX", QString("ACCOUNT/INBOX.mbox")},
        FolderCase{"Nested", "imap://ACCOUNT/Work/Codes", QString("ACCOUNT/Work.mbox/Codes.mbox")},
        FolderCase{"HostCaseKept", "ews://F00D-Ab/Inbox", QString("F00D-Ab/Inbox.mbox")},
        FolderCase{"Decoded", "imap://ACCOUNT/My%20Box", QString("ACCOUNT/My Box.mbox")},
        FolderCase{"EmptyComponentsSkipped", "imap://ACCOUNT//INBOX/", QString("ACCOUNT/INBOX.mbox")},
        FolderCase{"NoHost", "imap:///INBOX", std::nullopt}, FolderCase{"NotAURL", "INBOX", std::nullopt},
        FolderCase{"DotDotHost", "imap://../INBOX", std::nullopt},
        FolderCase{"EncodedDotDotHost", "imap://%2E%2E/INBOX", std::nullopt},
        FolderCase{"SlashInHost", "imap://a%2F..%2F../INBOX", std::nullopt},
        FolderCase{"DotDotComponent", "imap://ACCOUNT/../INBOX", std::nullopt},
        FolderCase{"EncodedSlash", "imap://ACCOUNT/..%2F..%2Fetc", std::nullopt},
        FolderCase{"AbsoluteComponent", "imap://ACCOUNT/%2Fetc/INBOX", std::nullopt},
        FolderCase{"Nul", "imap://ACCOUNT/IN%00BOX", std::nullopt}),
    TestSupport::CaseName());

TEST(AppleMailPaths, DigitFoldersOfTheRowID)
{
    // The ROWID divided by 1000 gives the folders: 999 gives 0, so no digit folder.
    EXPECT_EQ(AppleMailStore::messagesFolder(999), "Data/Messages");
    EXPECT_EQ(AppleMailStore::messagesFolder(1000), "Data/1/Messages");
    // 1234567 / 1000 = 1234, whose digits go in from the last: 4/3/2/1.
    EXPECT_EQ(AppleMailStore::messagesFolder(1234567), "Data/4/3/2/1/Messages");
}

struct EmlxCase {
    const char* name;
    QByteArray file;
    // std::nullopt when the file is rejected or still incomplete.
    std::optional<QByteArray> message;
};

class EmlxFile : public testing::TestWithParam<EmlxCase> {};

TEST_P(EmlxFile, GivesTheMessageOfTheDeclaredLength)
{
    EXPECT_EQ(AppleMailStore::message(GetParam().file), GetParam().message);
}

// Together with "400000\n" this fills exactly maxFileBytes, the most the store reads of a file.
const QByteArray big(AppleMailStore::maxFileBytes - 7, 'm');

// Blanks, tabs and a plus sign around the count are accepted. A carriage return, a minus, words,
// overflow or no line feed reject the file. Fewer bytes than declared reject it unless the file
// fills the read limit, as in CutByTheReadLimit.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmlxFile,
    testing::Values(EmlxCase{"Exact", "5\nhello", QByteArray("hello")},
                    EmlxCase{"TrailingDataIgnored", "3\nabc<plist/>", QByteArray("abc")},
                    EmlxCase{"BlanksAndTabs", "  1\t\nx", QByteArray("x")},
                    EmlxCase{"PlusSign", "+2\nab", QByteArray("ab")}, EmlxCase{"Zero", "0\n", QByteArray("")},
                    EmlxCase{"CarriageReturn", "5\r\nhello", std::nullopt},
                    EmlxCase{"Negative", "-5\nhello", std::nullopt},
                    EmlxCase{"NotANumber", "five\nhello", std::nullopt},
                    EmlxCase{"Overflow", "99999999999999999999\nx", std::nullopt},
                    EmlxCase{"NoLineFeed", "5", std::nullopt},
                    EmlxCase{"StillBeingWritten", "5000\n" + QByteArray(3000, 'm'), std::nullopt},
                    EmlxCase{"CutByTheReadLimit", "400000\n" + big, big}),
    TestSupport::CaseName());

TEST_F(AppleMail, UnreadableIndexOrMailFolderIsCantOpenTheDatabase)
{
    // The threadsafe style starts the child afresh rather than forking this process as it stands.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    open();
    // Closes the test's own connection before the file's mode changes.
    db.reset();
    for (const QString& target : {version() + "/MailData/Envelope Index", root()}) {
        // Checked for the index file first, then for the whole Mail folder.
        ASSERT_TRUE(TestSupport::restrict(home.path(), target, 0));
        EXPECT_EXIT(
            {
                if (!TestSupport::dropRoot()) {
                    // Exit code 2 means root could not be dropped; a root process would ignore the
                    // file mode, and the check would mean nothing.
                    _exit(2);
                }
                AppleMailStore store;
                _exit(store.open(now.addDays(-1)) == "Can't open the database" ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << target.toStdString();
        // Restores access so the next target and the home's cleanup can reach the files.
        chmod(QFile::encodeName(target).constData(), 0755);
    }
}

// The store on its watcher, on the watcher's own thread, as the application runs it.
class AppleMailWatcher : public AppleMail {
protected:
    std::unique_ptr<LocalWatcher> start()
    {
        // Polls every 10 ms, with the fixture's clock for its time.
        auto watcher = std::make_unique<LocalWatcher>(
            std::make_unique<AppleMailStore>("Apple Mail", root(), clock.function()), clock.function(), 10ms);
        // 7 * 86400 seconds is a seven-day window.
        watcher->start(7 * 86400.0, recorder.callbacks());
        return watcher;
    }

    SourceRecorder recorder;
};

TEST_F(AppleMailWatcher, StatusesFromNoAccountToLiveToCantRead)
{
    auto watcher = start();
    ASSERT_TRUE(spinUntil([&] { return !recorder.statuses().empty(); }));
    // No Mail folder exists yet, so the first status asks for an account.
    EXPECT_EQ(recorder.statuses().back(), SourceStatus::attention("Add an account in Mail"));

    open();
    const qint64 row = addMessage(now.addSecs(-60), "Your code");
    ASSERT_TRUE(writeFile(filePath(row), emlx(mail("Your code", "Code 246810"))));
    // Moves the clock on so the watcher retries the open.
    clock.advance(5000);
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 1; }));
    EXPECT_EQ(recorder.statuses().back(), SourceStatus::live());
    EXPECT_EQ(recorder.messages[0].subject, "Your code");

    // Without a messages table the open store fails to read and reports it as the third status.
    db->exec("ALTER TABLE messages RENAME TO messages_moved");
    ASSERT_TRUE(spinUntil([&] { return recorder.statuses().size() == 3; }));
    EXPECT_EQ(recorder.statuses().back(), SourceStatus::failed("Can't read Apple Mail"));

    db->exec("ALTER TABLE messages_moved RENAME TO messages");
    const qint64 next = addMessage(now.addSecs(-1), "Another code");
    clock.advance(5000);
    ASSERT_TRUE(spinUntil([&] { return recorder.statuses().size() == 4; }));
    EXPECT_EQ(recorder.statuses().back(), SourceStatus::live());
    ASSERT_TRUE(spinUntil([&] { return recorder.messages.size() == 3; }));
    // The first row comes twice because the reopen reads the whole window again.
    EXPECT_EQ(recorder.messageIDs(),
              (QStringList{QString::number(row), QString::number(row), QString::number(next)}))
        << "the reopen reads the window again; the model drops the repeat";
    // The recorder must not have seen a callback off the main thread.
    EXPECT_FALSE(recorder.offMainThread);
}

TEST_F(AppleMailWatcher, LockedIndexIsCantReadAppleMail)
{
    open();
    SQLiteFile writer(version() + "/MailData/Envelope Index");
    // The open exclusive transaction keeps the store from reading until COMMIT.
    writer.exec("BEGIN EXCLUSIVE; DELETE FROM summaries;");
    auto watcher = start();
    ASSERT_TRUE(spinUntil([&] { return !recorder.statuses().empty(); }));
    // The lock gives exactly one status, failed, with no attention status before it.
    EXPECT_EQ(recorder.statuses(), std::vector<SourceStatus>{SourceStatus::failed("Can't read Apple Mail")});
    writer.exec("COMMIT");
    // After COMMIT the next retry, set off by moving the clock, reads the index and reports live.
    clock.advance(5000);
    ASSERT_TRUE(spinUntil([&] { return recorder.statuses().size() == 2; }));
    EXPECT_EQ(recorder.statuses().back(), SourceStatus::live());
}

} // namespace
