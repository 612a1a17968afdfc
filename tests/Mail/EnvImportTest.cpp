/*
 * Tests the reading of shell-style credential files. EnvImport::entries turns text into ordered
 * key/value pairs. EnvImport::importCredentials reads a file, pairs each *_USER address with its
 * password, writes passwords to a keyring and appends accounts for addresses not yet in the list.
 * The keyring tests use the real keyring under a TempHome, with a random domain per run so their
 * keys clash with nothing. Other tests pass an EnvImport::Keyring of three callables (set, read,
 * remove) to record writes or to fail at a chosen set. The failure cases check that the list stays
 * as it was, and that takeBack undoes only the keys this import wrote last.
 */
#include "Mail/EnvImport.h"

#include "System/Secrets.h"

#include "CaseNames.h"
#include "KeyringItems.h"
#include "NonRegularFiles.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using TestSupport::PrintTo;
using Entries = std::vector<std::pair<QString, QString>>;

// One parser row: `name` becomes the test's suffix, `text` is the input, and `expected` is the
// exact ordered result.
struct ParseCase {
    const char* name;
    QString text;
    Entries expected;
};

class EnvEntries : public ::testing::TestWithParam<ParseCase> {};

TEST_P(EnvEntries, ReadsKeysAndValues)
{
    // The whole vector is compared, so both order and the removal of duplicate keys are checked.
    EXPECT_EQ(EnvImport::entries(GetParam().text), GetParam().expected);
}

// The rows pin down the parser's rules. "B export C=2" yields key "B C", so `export` is dropped
// from anywhere in the key. "C= 'it''s'" keeps "it''s", so only one outer pair of quotes is
// peeled. "B=' \"x y\" '" yields "x y", so blanks and quotes of either kind are stripped in
// layers. A repeated key keeps its first position but takes the last value.
INSTANTIATE_TEST_SUITE_P(
    Lines, EnvEntries,
    ::testing::Values(ParseCase{"empty", "", {}},
                      ParseCase{"comments and blank lines", "# A_USER=a@b.c\n   \n\t# x=y\n\n", {}},
                      ParseCase{"line without equals sign", "JUSTTEXT\nA=1", {{"A", "1"}}},
                      ParseCase{"export prefix anywhere in the key",
                                "export A_USER=a@b.c\nB export C=2",
                                {{"A_USER", "a@b.c"}, {"B C", "2"}}},
                      ParseCase{"quotes and blanks around the value, in any mix",
                                "A=\"secret\"\nB=' \"x y\" '\nC= 'it''s'",
                                {{"A", "secret"}, {"B", "x y"}, {"C", "it''s"}}},
                      ParseCase{"tabs and inner text of a value stay",
                                "A=\tx # not a comment\t;",
                                {{"A", "\tx # not a comment\t;"}}},
                      ParseCase{"first equals sign splits", "A=b=c", {{"A", "b=c"}}},
                      ParseCase{"horizontal white space trimmed around the line and the key",
                                QString::fromUtf8("\u00a0\t KEY \u2003= v \u3000"),
                                {{"KEY", "v"}}},
                      ParseCase{"carriage return before the line feed ends the line",
                                "A_PASS=pw\r\nB=2\r\n",
                                {{"A_PASS", "pw"}, {"B", "2"}}},
                      ParseCase{"later line of a key replaces the value, keeps the place",
                                "A=1\nB=2\nA=3",
                                {{"A", "3"}, {"B", "2"}}},
                      ParseCase{"empty key and value", "=\nX=", {{"", ""}, {"X", ""}}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // Googletest accepts only letters, digits and underscores in parameter names. Other
        // characters are replaced, so "first equals sign splits" becomes
        // "first_equals_sign_splits".
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast is needed because std::isalnum is undefined for negative char values, which
            // non-ASCII bytes can have.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// Imports against the test environment's real keyring. Every address lives on a domain of its own
// for the run, so the items are this test's alone; they are removed afterwards.
class EnvImportKeyring : public ::testing::Test {
protected:
    TempHome home;
    // Id128 gives the UUID as 32 hex digits without braces or dashes, so the domain is a valid
    // host name that differs on each run.
    QString domain = QStringLiteral("env-%1.test").arg(QUuid::createUuid().toString(QUuid::Id128));
    KeyringItems keyring;

    QString address(const QString& local) const { return local + u'@' + domain; }
    QString key(const QString& local) const { return (address(local) + "@imap." + domain).toLower(); }

    // The account is built by MailAccount::guess. An empty `host` keeps the guessed host;
    // otherwise the host is replaced, which gives the same user a second key.
    MailAccount account(const QString& local, const QString& host = {}) const
    {
        MailAccount result = MailAccount::guess(address(local));
        if (!host.isEmpty()) {
            result.host = host;
        }
        return result;
    }

    // The same credentials.env path is truncated on every call, so each call replaces the previous
    // content. EXPECT is used because googletest's ASSERT macros only work in functions returning
    // void.
    QString file(const QString& text)
    {
        const QString path = home.filePath(QStringLiteral("credentials.env"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        return path;
    }
};

TEST_F(EnvImportKeyring, StoresPasswordsForExistingAndNewAccounts)
{
    MailAccount existing = account("Known.User");
    MailAccount sameUserElsewhere = account("known.user", "mail." + domain);
    MailAccount untouched = account("other");
    std::vector<MailAccount> accounts = {existing, sameUserElsewhere, untouched};

    // This traces to 5. WORK matches Known.User and known.user regardless of case (2). NEW1 uses
    // _PASSWORD (1). NEW2 prefers _PASS over _PASSWORD (1). `_USER`/`_PASS` with an empty prefix
    // still pair up (1). The other entries store nothing: BLOCKED has an empty _PASS that
    // overrides its _PASSWORD, NOAT's value has no @, and LONELY has no password.
    const QString path = file(QStringLiteral("# mail\n"
                                             "export WORK_USER=\"KNOWN.USER@%1\"\n"
                                             "WORK_PASS='known password'\n"
                                             "NEW1_USER=fresh.one@%1\n"
                                             "NEW1_PASSWORD=first\n"
                                             "NEW2_USER=fresh.two@%1\n"
                                             "NEW2_PASS=second\n"
                                             "NEW2_PASSWORD=not this one\n"
                                             "BLOCKED_USER=blocked@%1\n"
                                             "BLOCKED_PASS=\n"
                                             "BLOCKED_PASSWORD=ignored\n"
                                             "NOAT_USER=not-an-address\n"
                                             "NOAT_PASS=ignored\n"
                                             "LONELY_USER=lonely@%1\n"
                                             "_USER=bare@%1\n"
                                             "_PASS=bare secret\n")
                                  .arg(domain));

    // The known user matches two accounts (on two hosts): one password, counted twice.
    EXPECT_EQ(EnvImport::importCredentials(path, accounts), 5);

    // The three new addresses are appended in file order after the three accounts already there,
    // which stay unchanged.
    ASSERT_EQ(accounts.size(), 6u);
    EXPECT_EQ(accounts[0], existing);
    EXPECT_EQ(accounts[1], sameUserElsewhere);
    EXPECT_EQ(accounts[2], untouched);
    EXPECT_EQ(accounts[3].user, address("fresh.one"));
    EXPECT_EQ(accounts[4].user, address("fresh.two"));
    EXPECT_EQ(accounts[5].user, address("bare"));
    EXPECT_EQ(accounts[3].host, "imap." + domain);
    EXPECT_EQ(accounts[3].credentialKey(), key("fresh.one"));
    // Accounts added by an import are not set to use Google sign-in.
    EXPECT_FALSE(accounts[3].googleSignIn);

    EXPECT_EQ(keyring.read(existing.credentialKey()), "known password");
    EXPECT_EQ(keyring.read(sameUserElsewhere.credentialKey()), "known password");
    EXPECT_EQ(keyring.read(key("fresh.one")), "first");
    EXPECT_EQ(keyring.read(key("fresh.two")), "second");
    EXPECT_EQ(keyring.read(key("bare")), "bare secret");
    // A password goes only under keys of accounts whose user appears in the file.
    EXPECT_EQ(keyring.read(untouched.credentialKey()), std::nullopt);
    EXPECT_EQ(keyring.read(key("blocked")), std::nullopt);
    EXPECT_EQ(keyring.read(key("lonely")), std::nullopt);
}

// The order of the writes: addresses in file order; for each, every account with that user (any
// letter case) in list order, an account added for an earlier address included. Accounts sharing
// a user and host share a key, written once for each.
TEST_F(EnvImportKeyring, WritesFollowTheFileAndTheListOrder)
{
    const MailAccount first = account("Shared", "one." + domain);
    const MailAccount other = account("other");
    const MailAccount second = account("shared", "two." + domain);
    const MailAccount twin = account("SHARED", "ONE." + domain);
    std::vector<MailAccount> accounts = {first, other, second, twin};
    QStringList writes;
    // Writes and removals are logged as text. The read callable always reports no item, so the
    // import never sees an earlier value.
    EnvImport::Keyring recording{
        [&](const QString& value, const QString& itemKey) { writes << itemKey + "=" + value; },
        [](const QString&) { return std::optional<QString>(); },
        [&](const QString& itemKey) { writes << "remove " + itemKey; },
    };
    const QString path = file(QStringLiteral("N_USER=New@%1\nN_PASS=n1\n"
                                             "S_USER=sHaReD@%1\nS_PASS=s\n"
                                             "M_USER=NEW@%1\nM_PASS=n2\n"
                                             "O_USER=other@%1\nO_PASS=o\n")
                                  .arg(domain));
    // The count is 6: n1, then s for each of the three "shared" accounts, then n2 and o.
    EXPECT_EQ(EnvImport::importCredentials(path, accounts, recording), 6);
    // "New" and "NEW" are one address regardless of case, so only one account is added. M's
    // password then goes to that account rather than creating another.
    ASSERT_EQ(accounts.size(), 5u);
    EXPECT_EQ(accounts[4].user, address("New"));
    EXPECT_EQ(writes, (QStringList{key("new") + "=n1", first.credentialKey() + "=s", second.credentialKey() + "=s",
                                   twin.credentialKey() + "=s", key("new") + "=n2", other.credentialKey() + "=o"}));
    // credentialKey lower-cases its parts, so `first` and `twin` share one key. That key still
    // receives a write for each account.
    EXPECT_EQ(twin.credentialKey(), first.credentialKey());
}

TEST_F(EnvImportKeyring, NothingToImportLeavesTheListAlone)
{
    const std::vector<MailAccount> before = {account("someone")};
    // The three texts hold nothing to import: an empty file, only a comment and blank lines, and a
    // user value without an @.
    for (const QString& text : {QString(), QStringLiteral("# only a comment\n\n"),
                                QStringLiteral("A_USER=nobody-at-all\nA_PASS=x\n")}) {
        std::vector<MailAccount> accounts = before;
        EXPECT_EQ(EnvImport::importCredentials(file(text), accounts), 0) << text.toStdString();
        EXPECT_EQ(accounts, before);
    }
    // The shared home's file is rewritten each pass, but no pass may store anything.
    EXPECT_EQ(keyring.read(before[0].credentialKey()), std::nullopt);
}

TEST_F(EnvImportKeyring, UnreadableFilesFailWithoutWriting)
{
    QFile bad(home.filePath("latin1.env"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A lone 0xE9 byte followed by a newline is not valid UTF-8, so decoding must fail before
    // anything is written.
    bad.write(QByteArray("A_USER=latin1@") + domain.toUtf8() + "\nA_PASS=caf\xe9\n");
    bad.close();
    ASSERT_TRUE(QDir(home.path()).mkdir("folder.env"));
    ASSERT_TRUE(TestSupport::makeFifo(home.filePath("fifo.env")));
    const struct {
        const char* name;
        QString path;
        QString message;
    } cases[] = {
        {"missing", home.filePath("absent.env"),
         QStringLiteral("The file “absent.env” couldn’t be opened because there is no such file.")},
        {"not UTF-8", bad.fileName(),
         QStringLiteral("The file “latin1.env” couldn’t be opened using text encoding Unicode (UTF-8).")},
        {"a folder", home.filePath("folder.env"),
         QStringLiteral("The file “folder.env” couldn’t be opened because it is not a regular file.")},
        // Opened the ordinary way, it would wait for a writer that never comes.
        {"a FIFO", home.filePath("fifo.env"),
         QStringLiteral("The file “fifo.env” couldn’t be opened because it is not a regular file.")},
        {"a device", "/dev/zero",
         QStringLiteral("The file “zero” couldn’t be opened because it is not a regular file.")},
    };
    for (const auto& row : cases) {
        std::vector<MailAccount> accounts = {account("someone")};
        const std::vector<MailAccount> before = accounts;
        // Only ReadFailure is caught. Any other exception escapes and fails the test.
        try {
            EnvImport::importCredentials(row.path, accounts);
            ADD_FAILURE() << row.name << ": no failure";
        } catch (const EnvImport::ReadFailure& failure) {
            EXPECT_EQ(failure.message(), row.message) << row.name;
        }
        // The list must be unchanged whether or not the call threw.
        EXPECT_EQ(accounts, before) << row.name;
    }
    EXPECT_EQ(keyring.read(key("latin1")), std::nullopt);
}

// What the shell's process substitution hands over (`--import-env <(command)`): a pipe of this
// process, named through its descriptor, is read as the file.
TEST_F(EnvImportKeyring, PipeOfThisProcessIsRead)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const QByteArray body = "P_USER=piped@" + domain.toUtf8() + "\nP_PASS=through a pipe\n";
    // The short body fits in the pipe's buffer, so the write does not block. Closing the write end
    // gives the reader end of file; without it, reading would wait forever.
    ASSERT_EQ(::write(ends[1], body.constData(), std::size_t(body.size())), body.size());
    ::close(ends[1]);
    std::vector<MailAccount> accounts;
    // /dev/fd/N names the read end through this process's descriptor table, which is how process
    // substitution passes a pipe.
    EXPECT_EQ(EnvImport::importCredentials(QStringLiteral("/dev/fd/%1").arg(ends[0]), accounts), 1);
    ::close(ends[0]);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(keyring.read(key("piped")), "through a pipe");
}

// A write that fails part-way must not leave passwords behind for the accounts it was adding: the
// caller keeps its old list, so nothing would ever use or delete those items. They are taken back
// (an item that was there before gets its old value again); what went to existing accounts stays.
TEST_F(EnvImportKeyring, FailedWriteTakesBackPasswordsOfAccountsNotAdded)
{
    const MailAccount existing = account("known");
    std::vector<MailAccount> accounts = {existing};
    // An item that existed before the import must get this value back when its write is taken
    // back.
    keyring.set("leftover from before", key("returning"));

    EnvImport::Keyring failing = EnvImport::Keyring::system();
    int sets = 0;
    // The real set is copied before `set` is replaced, so the wrapper can still forward to it.
    const auto realSet = failing.set;
    failing.set = [&](const QString& value, const QString& itemKey) {
        // The sets are made in this order: returning (1), known (2), brand.new (3), never (4). The
        // fourth throws before writing, after one existing account and two new ones have been
        // written.
        if (++sets == 4) {
            throw Secrets::Failure(Secrets::Code::interactionNotAllowed);
        }
        realSet(value, itemKey);
    };
    const QString path = file(QStringLiteral("A_USER=returning@%1\nA_PASS=new one\n"
                                             "B_USER=known@%1\nB_PASS=known password\n"
                                             "C_USER=brand.new@%1\nC_PASS=brand new\n"
                                             "D_USER=never@%1\nD_PASS=never written\n")
                                  .arg(domain));
    try {
        EnvImport::importCredentials(path, accounts, failing);
        ADD_FAILURE() << "no failure";
    } catch (const Secrets::Failure& failure) {
        // interactionNotAllowed is expected to report Keychain status -25308 in its message.
        EXPECT_EQ(failure.message(), "The Keychain request failed (-25308).");
    }

    EXPECT_EQ(accounts, std::vector<MailAccount>{existing});
    EXPECT_EQ(keyring.read(key("returning")), "leftover from before");
    EXPECT_EQ(keyring.read(key("brand.new")), std::nullopt);
    EXPECT_EQ(keyring.read(key("never")), std::nullopt);
    // The password written to the account that was already listed stays; only the new accounts'
    // passwords are undone.
    EXPECT_EQ(keyring.read(existing.credentialKey()), "known password");
}

// The keyring as a map in this process, which "another writer" (the settings window's Save in the
// running application, another import) changes at an exact moment: between the import's writes
// and its take-back. Set number `failAt` (from 1; 0: none) fails without writing, after the other
// writer has had its turn.
struct ChangingKeyring {
    std::map<QString, QString> items;
    int failAt = 0;
    std::function<void()> otherWriter;
    int sets = 0;

    // The lambdas capture `this`, so the ChangingKeyring must outlive every Keyring returned from
    // here. Each test iteration keeps it local for that reason.
    EnvImport::Keyring seam()
    {
        return {
            [this](const QString& value, const QString& key) {
                // `sets` starts at 0 and is incremented before the comparison, so a failAt of 0
                // never matches and no set fails.
                if (++sets == failAt) {
                    // The other writer runs before the throw, so its change falls exactly between
                    // the import's last successful write and the take-back.
                    otherWriter();
                    throw Secrets::Failure(Secrets::Code::interactionNotAllowed);
                }
                items[key] = value;
            },
            [this](const QString& key) {
                const auto found = items.find(key);
                return found == items.end() ? std::nullopt : std::optional<QString>(found->second);
            },
            [this](const QString& key) { items.erase(key); },
        };
    }
};

// The take-back, after a failed write or a save that did not list the added accounts, restores a
// key only while it holds what this import stored there last: what another writer stored (or
// removed) under it since has the last word.
TEST_F(EnvImportKeyring, TakeBackLeavesWhatAnotherWriterStoredSince)
{
    const MailAccount existing = account("known");
    // Five writes: the returning user's key twice (its address in two letter cases), the last
    // for an address never listed.
    const QString path = file(QStringLiteral("A_USER=returning@%1\nA_PASS=new one\n"
                                             "B_USER=brand.new@%1\nB_PASS=brand new\n"
                                             "C_USER=known@%1\nC_PASS=known password\n"
                                             "E_USER=RETURNING@%1\nE_PASS=newer\n"
                                             "D_USER=never@%1\nD_PASS=never written\n")
                                  .arg(domain));
    // With the file's five writes in order A, B, C, E, D: failAt 5 fails at never's write, and
    // failAt 4 fails at RETURNING's write, which is the second write to the returning key.
    const struct {
        const char* name;
        int failAt; // 0: the import succeeds, and the list as saved holds none of its accounts
    } ways[] = {
        {"a write fails", 5},
        {"the second write of a key fails", 4},
        {"the save lists none of the added accounts", 0},
    };
    const struct {
        const char* name;
        QString local; // whose key the other writer changes; empty: nobody writes
        std::optional<QString> value; // nothing: it removes the item
    } writers[] = {
        {"normal: nobody writes meanwhile", {}, {}},
        {"another writer stores under a key that held an item", "returning", "typed in the settings"},
        {"another writer stores under a key that held none", "brand.new", "typed in the settings"},
        {"another writer removes a key that held an item", "returning", std::nullopt},
    };
    for (const auto& way : ways) {
        for (const auto& writer : writers) {
            SCOPED_TRACE(std::string(way.name) + ", " + writer.name);
            ChangingKeyring keyring;
            // A fresh map per combination, seeded with the item that the returning key held before
            // the import.
            keyring.items = {{key("returning"), "held before"}};
            keyring.failAt = way.failAt;
            keyring.otherWriter = [&] {
                if (writer.local.isEmpty()) {
                    return;
                }
                if (writer.value) {
                    keyring.items[key(writer.local)] = *writer.value;
                } else {
                    keyring.items.erase(key(writer.local));
                }
            };
            // The returning key returns to "held before" and the known account keeps its new
            // password. Whatever the other writer stored or removed overrides both.
            std::map<QString, QString> expected = {{key("returning"), "held before"},
                                                    {existing.credentialKey(), "known password"}};
            if (!writer.local.isEmpty()) {
                if (writer.value) {
                    expected[key(writer.local)] = *writer.value;
                } else {
                    expected.erase(key(writer.local));
                }
            }

            std::vector<MailAccount> accounts = {existing};
            // Here the import succeeds. The added accounts are returning, brand.new and never;
            // RETURNING matches returning regardless of case, which gives 4 accounts.
            if (way.failAt == 0) {
                EnvImport::Written written;
                EXPECT_EQ(EnvImport::importCredentials(path, accounts, keyring.seam(), written), 5);
                EXPECT_EQ(accounts.size(), 4u);
                // No set fails on this path, so the other writer is run by hand between the import
                // and the take-back.
                keyring.otherWriter();
                // The saved list is only {existing}, so every account the import added is taken
                // back.
                EnvImport::takeBack(written, {existing}, keyring.seam());
            } else {
                EXPECT_THROW(EnvImport::importCredentials(path, accounts, keyring.seam()), Secrets::Failure);
                EXPECT_EQ(accounts, std::vector<MailAccount>{existing});
            }
            EXPECT_EQ(keyring.items, expected);
        }
    }
}

// Writes the fixed client keys, which the Google sign-in tests also use: registered with their lock.
TEST_F(EnvImportKeyring, GoogleClientStoredOnlyWhenBothPartsAreGiven)
{
    const QString id = Secrets::Key::googleClientId;
    const QString secret = Secrets::Key::googleClientSecret;
    // The real client keys are saved here and restored at the end, so running this test does not
    // lose keys other tests rely on.
    const std::optional<QString> savedId = Secrets::readBlocking(id);
    const std::optional<QString> savedSecret = Secrets::readBlocking(secret);
    Secrets::removeBlocking(id);
    Secrets::removeBlocking(secret);

    std::vector<MailAccount> accounts;
    // An empty client secret means neither client key is stored. The count of 1 is only the mail
    // password.
    EXPECT_EQ(EnvImport::importCredentials(
                  file(QStringLiteral("GOOGLE_CLIENT_ID=client.apps\nGOOGLE_CLIENT_SECRET=\n"
                                      "M_USER=mail@%1\nM_PASS=pw\n")
                           .arg(domain)),
                  accounts),
              1);
    EXPECT_EQ(Secrets::readBlocking(id), std::nullopt);
    EXPECT_EQ(Secrets::readBlocking(secret), std::nullopt);
    EXPECT_EQ(keyring.read(key("mail")), "pw");

    // Quoted and `export` forms are accepted for the client keys. They are not counted and add no
    // account.
    EXPECT_EQ(EnvImport::importCredentials(
                  file("GOOGLE_CLIENT_ID=\"client.apps\"\nexport GOOGLE_CLIENT_SECRET=shh\n"), accounts),
              0);
    EXPECT_EQ(Secrets::readBlocking(id), "client.apps");
    EXPECT_EQ(Secrets::readBlocking(secret), "shh");
    // The one account is still the one from the first import.
    EXPECT_EQ(accounts.size(), 1u);

    Secrets::removeBlocking(id);
    Secrets::removeBlocking(secret);
    // Items that were absent before the test are left removed.
    if (savedId) {
        Secrets::setBlocking(*savedId, id);
    }
    if (savedSecret) {
        Secrets::setBlocking(*savedSecret, secret);
    }
}

} // namespace
