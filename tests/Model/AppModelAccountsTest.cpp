// The model's account operations against the real keyring of the test environment: what the
// keyring and the stored account list hold before and after each action, with a normal action
// beside each refused or failing one. Writes can be held at a gate (GatedKeyring), so an operation
// can be overtaken while its keyring write is pending.

#include "Model/AccountExists.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "GatedKeyring.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ModelTest;

class AccountsOnTheKeyring : public ModelFixture {
protected:
    AccountsOnTheKeyring() : keys(gate.keyring())
    {
        credentials = &keys;
        unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    }
    ~AccountsOnTheKeyring() override
    {
        gate.release();
        model.reset();
        for (const QString& key : written) {
            TestSupport::removeNow(key);
        }
    }

    // An account of this test (its keys are cleaned up after it).
    MailAccount account(const QString& name, const QString& host = QStringLiteral("imap.example.org"))
    {
        MailAccount made = MailAccount::guess(name + "-" + unique + "@example.org");
        made.host = host;
        made.label = name.left(1).toUpper() + name.mid(1);
        track(made);
        return made;
    }
    void track(const MailAccount& account)
    {
        written << account.credentialKey() << account.credentialKey() + MailAccount::googleSuffix;
    }
    void store(const MailAccount& account, const QString& password, const QString& token = {})
    {
        TestSupport::setNow(password, account.credentialKey());
        if (!token.isEmpty()) {
            TestSupport::setNow(token, account.credentialKey() + MailAccount::googleSuffix);
        }
    }

    // The keyring's items under the keys of the test's accounts, as "label:value" ("label#google"
    // for a token), in the order the keys were first used.
    QStringList keyring() const
    {
        QStringList out;
        QStringList seen;
        for (const QString& key : written) {
            if (seen.contains(key)) {
                continue;
            }
            seen << key;
            if (const std::optional<QString> value = TestSupport::readNow(key)) {
                out << key.section('-', 0, 0) + (key.endsWith(MailAccount::googleSuffix) ? "#google" : "") + ":" + *value;
            }
        }
        return out;
    }
    // The stored list as "label user-prefix@host".
    QStringList listed() const
    {
        QStringList out;
        for (const MailAccount& stored : MailAccount::load(defaults)) {
            out << stored.label + " " + stored.user.section('-', 0, 0).toLower() + "@" + stored.host;
        }
        return out;
    }

    TestSupport::GatedKeyring gate;
    Credentials keys;
    QString unique;
    QStringList written;
};

// Save of an edited account: refused onto another account's user and host (any case), nothing
// written; saved otherwise, and the items of a key the account leaves are deleted unless another
// account has that key.
TEST_F(AccountsOnTheKeyring, SaveRefusesAnotherAccountsKeyAndDeletesTheOldKeysItems)
{
    struct Case {
        const char* name;
        // From the listed accounts a (bob, with password and token) and b (carol, with a password),
        // and a twin of a's key when `twin` is set: the account Save is given and the password typed.
        std::function<MailAccount(const MailAccount& a, const MailAccount& b)> edit;
        QString typed;
        bool twin;
        QString error; // with "%1" for a's user: the refusal shown; empty: saved
        QStringList keyringAfter;
        QStringList listedAfter;
    };
    const Case cases[] = {
        {"carol edited onto bob's user and host",
         [](const MailAccount& a, const MailAccount& b) {
             MailAccount edited = b;
             edited.user = a.user;
             return edited;
         },
         "typed", false, "An account for %1 on imap.example.org already exists.",
         {"bob:pa", "bob#google:ta", "carol:pb"},
         {"Bob bob@imap.example.org", "Carol carol@imap.example.org"}},
        {"the same, in other letter case",
         [](const MailAccount& a, const MailAccount& b) {
             MailAccount edited = b;
             edited.user = a.user.toUpper();
             edited.host = "IMAP.Example.ORG";
             return edited;
         },
         "typed", false, "An account for %1 on imap.example.org already exists.",
         {"bob:pa", "bob#google:ta", "carol:pb"},
         {"Bob bob@imap.example.org", "Carol carol@imap.example.org"}},
        {"normal: carol renamed, password kept",
         [](const MailAccount&, const MailAccount& b) {
             MailAccount edited = b;
             edited.label = "Work";
             return edited;
         },
         "", false, "", {"bob:pa", "bob#google:ta", "carol:pb"},
         {"Bob bob@imap.example.org", "Work carol@imap.example.org"}},
        {"bob moved to another host: his old items go",
         [](const MailAccount& a, const MailAccount&) {
             MailAccount edited = a;
             edited.host = "imap.other.example";
             return edited;
         },
         "new", false, "", {"carol:pb", "bob:new"},
         {"Bob bob@imap.other.example", "Carol carol@imap.example.org"}},
        {"bob moved while a twin keeps his old key: the items stay",
         [](const MailAccount& a, const MailAccount&) {
             MailAccount edited = a;
             edited.host = "imap.other.example";
             return edited;
         },
         "new", true, "", {"bob:pa", "bob#google:ta", "carol:pb", "bob:new"},
         {"Bob bob@imap.other.example", "Carol carol@imap.example.org", "Twin bob@imap.example.org"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const MailAccount a = account("bob");
        const MailAccount b = account("carol");
        std::vector<MailAccount> before{a, b};
        if (row.twin) {
            MailAccount twin = a;
            twin.id = QUuid::createUuid();
            twin.label = "Twin";
            twin.user = a.user.toUpper();
            before.push_back(twin);
        }
        m().setAccounts(before);
        store(a, "pa", "ta");
        store(b, "pb");
        const MailAccount edited = row.edit(a, b);
        track(edited);

        std::optional<AppModel::AccountSecret> secret;
        if (!row.typed.isEmpty()) {
            secret = AppModel::AccountSecret{AppModel::AccountSecret::Kind::password, row.typed};
        }
        Finished& saving = run(m().saveAccount(edited, secret));
        ASSERT_TRUE(TestSupport::spinUntil([&] { return saving.done; }));
        // The old key's items go after the save, in the background.
        TestSupport::spinUntil([&] { return keyring() == row.keyringAfter; }, std::chrono::seconds(3));
        EXPECT_EQ(QString::fromStdString(saving.error), row.error.isEmpty() ? "" : row.error.arg(a.user));
        EXPECT_EQ(keyring(), row.keyringAfter);
        EXPECT_EQ(listed(), row.listedAfter);
        EXPECT_EQ(m().accounts(), MailAccount::load(defaults));
        for (const QString& key : written) {
            TestSupport::removeNow(key);
        }
    }
}

// Google's sign-in: the token goes with the account (the add-account sheet, one operation), or is
// stored ahead of the editor's Save; either is refused, nothing written, when the account would
// move onto a key another account holds. Moving onto Google's host deletes the old key's items.
TEST_F(AccountsOnTheKeyring, GoogleSignInMovesTheAccountOrIsRefused)
{
    MailAccount mine = account("me");
    MailAccount onGoogle = mine;
    onGoogle.id = QUuid::createUuid();
    onGoogle.label = "Held";
    onGoogle.host = MailAccount::googleIMAPHost;
    track(onGoogle);
    const MailAccount other = account("other");
    m().setAccounts({mine, other});
    store(mine, "old host's password");
    store(other, "po");

    // Normal: the add-account sheet's reuse moves "me" to Google's host with its token.
    MailAccount moved = mine;
    moved.host = MailAccount::googleIMAPHost;
    moved.googleSignIn = true;
    Finished& signedIn =
        run(m().saveAccount(moved, AppModel::AccountSecret{AppModel::AccountSecret::Kind::googleToken, "T1"}));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return signedIn.done; }));
    EXPECT_EQ(signedIn.error, "");
    ASSERT_TRUE(TestSupport::spinUntil([&] { return keyring() == QStringList{"me#google:T1", "other:po"}; }))
        << keyring().join(", ").toStdString();
    EXPECT_EQ(listed(), (QStringList{"Me me@imap.gmail.com", "Other other@imap.example.org"}));

    // Refused: another account already holds "me" on Google's host.
    m().setAccounts({mine, onGoogle, other});
    TestSupport::removeNow(moved.credentialKey() + MailAccount::googleSuffix);
    store(mine, "old host's password");
    const QString refusal = QStringLiteral("An account for %1 on imap.gmail.com already exists.").arg(mine.user);
    Finished& refused =
        run(m().saveAccount(moved, AppModel::AccountSecret{AppModel::AccountSecret::Kind::googleToken, "T2"}));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return refused.done; }));
    EXPECT_EQ(QString::fromStdString(refused.error), refusal);
    Finished& editor = run(m().storeGoogleToken(moved, "T3"));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return editor.done; }));
    EXPECT_EQ(QString::fromStdString(editor.error), refusal);
    EXPECT_EQ(keyring(), (QStringList{"me:old host's password", "other:po"}));
    EXPECT_EQ(listed(), (QStringList{"Me me@imap.example.org", "Held me@imap.gmail.com", "Other other@imap.example.org"}));
}

// A Remove whose deletion the keyring refuses fails and keeps the account, so the user can retry; a
// missing item is no failure.
TEST_F(AccountsOnTheKeyring, RemoveReportsAFailedDeletionAndKeepsTheAccount)
{
    const MailAccount a = account("bob");
    const MailAccount b = account("carol");
    m().setAccounts({a, b});
    store(a, "pa", "ta");

    gate.refused.insert(a.credentialKey() + MailAccount::googleSuffix);
    Finished& refused = run(m().remove(a));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return refused.done; }));
    EXPECT_EQ(refused.error, Secrets::Failure(Secrets::Code::notAvailable).what());
    EXPECT_EQ(keyring(), QStringList{"bob#google:ta"}) << "the password went before the refusal";
    EXPECT_EQ(listed(), (QStringList{"Bob bob@imap.example.org", "Carol carol@imap.example.org"}));

    gate.refused.clear();
    Finished& retried = run(m().remove(a));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return retried.done; }));
    EXPECT_EQ(retried.error, "");
    EXPECT_EQ(keyring(), QStringList{});
    EXPECT_EQ(listed(), QStringList{"Carol carol@imap.example.org"});

    // Normal: carol never had any item; nothing to delete is no failure.
    Finished& plain = run(m().remove(b));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return plain.done; }));
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(listed(), QStringList{});
}

// A secret a sheet stored for an account it then did not save is taken back, unless a saved account
// uses that key.
TEST_F(AccountsOnTheKeyring, DiscardedSecretsGoUnlessAnAccountUsesThem)
{
    MailAccount google = account("g", MailAccount::googleIMAPHost);
    google.googleSignIn = true;
    const MailAccount plain = account("p", MailAccount::googleIMAPHost);
    const MailAccount unsaved = account("u", MailAccount::googleIMAPHost);
    m().setAccounts({google, plain});
    store(google, "pg", "tg");
    store(plain, "pp", "tp");
    store(unsaved, "pu", "tu");

    for (const MailAccount& each : {google, plain, unsaved}) {
        m().discardSecret(each.credentialKey() + MailAccount::googleSuffix);
    }
    m().discardSecret(unsaved.credentialKey());
    const QStringList after{"g:pg", "g#google:tg", "p:pp"};
    EXPECT_TRUE(TestSupport::spinUntil([&] { return keyring() == after; })) << keyring().join(", ").toStdString();
    EXPECT_EQ(listed(), (QStringList{"G g@imap.gmail.com", "P p@imap.gmail.com"}));
}

// The .env import adds the accounts it made to the list as stored when it ends: an account switched
// off while its write was pending stays off. What it stored is known to the model at once.
TEST_F(AccountsOnTheKeyring, ImportMergesIntoTheListAsItIsWhenItEnds)
{
    MailAccount known = account("known");
    m().setAccounts({known});
    const MailAccount fresh = MailAccount::guess("new-" + unique + "@example.org");
    track(fresh);
    const QString path = home.filePath("creds.env");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("A_USER=%1\nA_PASS=one\nB_USER=%2\nB_PASS=two\n").arg(known.user, fresh.user).toUtf8());
    }

    gate.open = false;
    std::optional<int> count;
    auto importing = [](AppModel* model, QString file, std::optional<int>* out) -> QCoro::Task<void> {
        QCoro::Task<int> importing = model->importEnv(file);
        *out = co_await importing;
    };
    QCoro::Task<void> task = importing(&m(), path, &count);
    ASSERT_EQ(gate.pending(), 1);
    known.enabled = false;
    m().save(known); // the user switches it off meanwhile
    gate.open = true;
    gate.release();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return count.has_value(); }));
    EXPECT_EQ(*count, 2);
    EXPECT_EQ(keyring(), (QStringList{"known:one", "new:two"}));
    const std::vector<MailAccount> stored = MailAccount::load(defaults);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], known) << "the import wrote back the list it copied before its wait";
    EXPECT_EQ(stored[1].user, fresh.user);
    EXPECT_EQ(m().hasPassword(known), true);
    EXPECT_EQ(m().hasPassword(stored[1]), true);

    // A file that cannot be read changes nothing.
    const auto missing = TestSupport::outcome(m().importEnv(home.filePath("absent.env")));
    ASSERT_TRUE(missing.finished);
    const std::optional<EnvImport::ReadFailure> failure = missing.errorAs<EnvImport::ReadFailure>();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), QStringLiteral("The file “absent.env” couldn’t be opened because there is no such file."));
    EXPECT_EQ(MailAccount::load(defaults), stored);
}

// The stored list is the truth: another process's rewrite of the settings file is read back (the
// model writes nothing), and the model's next change applies to that list by id.
TEST_F(AccountsOnTheKeyring, AnotherProcesssListIsReadBackAndKept)
{
    const MailAccount mine = account("mine");
    m().setAccounts({mine});
    const MailAccount theirs = account("theirs");
    {
        Defaults elsewhere(home.filePath(QStringLiteral("config/Varnolet.json")));
        MailAccount::save({mine, theirs}, elsewhere);
    }
    ASSERT_TRUE(TestSupport::spinUntil([&] { return m().accounts().size() == 2; }));
    EXPECT_EQ(m().accounts().at(1), theirs);

    MailAccount off = mine;
    off.enabled = false;
    m().save(off);
    EXPECT_EQ(MailAccount::load(defaults), (std::vector<MailAccount>{off, theirs}));
    EXPECT_EQ(m().accounts(), (std::vector<MailAccount>{off, theirs}));
}

// The check for another account's user and host is made again as the account goes into the list:
// an account with that key listed while the keyring write was pending (here by another writer of the
// settings file and the keyring, as --import-env is) keeps its place and its password, and the save
// is refused. What the key held before the save's write is put back, unless another writer stored
// something else since. Normal: nothing listed meanwhile, saved with the typed password.
TEST_F(AccountsOnTheKeyring, SaveIsCheckedAgainWhenTheAccountIsListed)
{
    const struct {
        const char* name;
        bool overtaken;
        QString theirs;      // their password, stored while the save's write waits
        QString theirsLater; // stored after the save's write, before it is put back
        QString error;       // "%1": the account's user
        QStringList listedAfter;
        QStringList keyringAfter;
    } cases[] = {
        {"another account and its password listed meanwhile", true, "theirs", "",
         "An account for %1 on imap.example.org already exists.", {"Theirs dup@imap.example.org"}, {"dup:theirs"}},
        {"another account listed meanwhile, no password yet", true, "", "",
         "An account for %1 on imap.example.org already exists.", {"Theirs dup@imap.example.org"}, {}},
        {"another writer stores its password after the save's write", true, "", "theirs, later",
         "An account for %1 on imap.example.org already exists.", {"Theirs dup@imap.example.org"},
         {"dup:theirs, later"}},
        {"normal", false, "", "", "", {"Dup dup@imap.example.org"}, {"dup:typed"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const MailAccount mine = account("dup");
        MailAccount theirs = mine;
        theirs.id = QUuid::createUuid();
        theirs.label = "Theirs";
        m().setAccounts({});
        gate.open = false;
        Finished& saving =
            run(m().saveAccount(mine, AppModel::AccountSecret{AppModel::AccountSecret::Kind::password, "typed"}));
        ASSERT_EQ(gate.pending(), 1);
        if (row.overtaken) {
            Defaults elsewhere(home.filePath(QStringLiteral("config/Varnolet.json")));
            MailAccount::save({theirs}, elsewhere);
        }
        if (!row.theirs.isEmpty()) {
            TestSupport::setNow(row.theirs, theirs.credentialKey());
        }
        if (!row.theirsLater.isEmpty()) {
            // The save's write goes through; what puts it back waits at the gate in turn.
            gate.release();
            ASSERT_TRUE(TestSupport::spinUntil([&] { return gate.held.size() == 2 && gate.pending() == 1; }))
                << "nothing is put back";
            EXPECT_EQ(keyring(), QStringList{"dup:typed"});
            TestSupport::setNow(row.theirsLater, theirs.credentialKey());
        }
        gate.open = true;
        gate.release();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return saving.done; }));
        EXPECT_EQ(QString::fromStdString(saving.error), row.error.isEmpty() ? "" : row.error.arg(theirs.user));
        EXPECT_EQ(listed(), row.listedAfter);
        EXPECT_EQ(keyring(), row.keyringAfter);
        EXPECT_EQ(m().hasPassword(mine), !row.keyringAfter.isEmpty());
        EXPECT_TRUE(TestSupport::spinUntil([&] { return m().accounts() == MailAccount::load(defaults); }));
        for (const QString& key : written) {
            TestSupport::removeNow(key);
        }
        gate.held.clear();
    }
}

} // namespace
