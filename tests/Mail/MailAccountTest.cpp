/*
 * Checks MailAccount in three areas: guessing settings from a typed address, the credential key
 * that folds letter case, and saving and loading the account list as JSON in a Defaults store. It
 * also checks which stored secret an account signs in with. Store tests write to a prefs file
 * under a temporary home. Credential tests use a random host per run so keyring items start empty.
 * They also install a Google sign-in hook that records every refresh token exchanged.
 */
#include "Mail/MailAccount.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "System/Secrets.h"

#include "Outcome.h"
#include "QtPrinters.h"
#include "TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// An enabled account on port 993 with a fixed label and host; the Google flag is absent unless
// given.
MailAccount sample(const char* id, const char* user, std::optional<bool> google = std::nullopt)
{
    MailAccount account;
    account.id = QUuid(QString(id));
    account.label = "Work";
    account.host = "imap.example.org";
    account.port = 993;
    account.user = user;
    account.enabled = true;
    account.googleSignIn = google;
    return account;
}

TEST(MailAccount, GuessFromAnAddress)
{
    const struct {
        QString address;
        QString label;
        QString host;
    } cases[] = {
        {"someone@gmail.com", "Gmail", "imap.gmail.com"},
        {"Someone@GoogleMail.COM", "Gmail", "imap.gmail.com"},
        {"me@mail.Example.co.uk", "Mail", "imap.mail.example.co.uk"},
        {"me@ÉCOLE.fr", "École", "imap.école.fr"},
        {"a@b@yahoo.com", "Yahoo", "imap.yahoo.com"},
        {"example.org", "Example", "imap.example.org"},
        {"someone@example.org@", "Example", "imap.example.org"},
        {"user@...", "...", "imap...."},
        {"", "", "imap."},
        {"@@", "", "imap."},
    };
    for (const auto& row : cases) {
        const MailAccount account = MailAccount::guess(row.address);
        EXPECT_EQ(account.label, row.label) << row.address.toStdString();
        EXPECT_EQ(account.host, row.host) << row.address.toStdString();
        EXPECT_EQ(account.user, row.address); // kept exactly as typed
        EXPECT_EQ(account.port, 993);
        EXPECT_TRUE(account.enabled);
        EXPECT_FALSE(account.googleSignIn);
        EXPECT_FALSE(account.id.isNull());
    }
    // Each guess gets a fresh random id, so two guesses from one address differ.
    EXPECT_NE(MailAccount::guess("a@b.c").id, MailAccount::guess("a@b.c").id);
}

// credentialKey is the lower-cased "user@host", so accounts that differ only in letter case share
// one keyring item.
TEST(MailAccount, CredentialKeyIgnoresLetterCase)
{
    MailAccount upper = sample("{11111111-2222-3333-4444-555555555555}", "Some.One@Example.ORG");
    upper.host = "IMAP.Example.Org";
    MailAccount lower = upper;
    lower.user = "some.one@example.org";
    lower.host = "imap.example.org";
    EXPECT_EQ(upper.credentialKey(), "some.one@example.org@imap.example.org");
    EXPECT_EQ(upper.credentialKey(), lower.credentialKey());
    // Root-locale mapping: a capital I is never a dotless ı.
    upper.user = "İNFO";
    // İ lower-cases to "i" plus a combining dot above, two code points, not to a dotless ı.
    EXPECT_EQ(upper.credentialKey(), QString("i̇nfo@imap.example.org"));
    // sourceKey is the id in upper case without braces.
    EXPECT_EQ(upper.sourceKey(), "11111111-2222-3333-4444-555555555555");
}

class MailAccountStore : public ::testing::Test {
protected:
    TempHome home;
    Defaults store{home.filePath("prefs/Varnolet.json")};

    // Raw stored bytes under the accounts key, or empty when nothing is stored.
    QByteArray stored() const { return store.data(Prefs::Key::mailAccounts).value_or(QByteArray()); }
};

// Covers all three states of googleSignIn: absent, false and true.
TEST_F(MailAccountStore, RoundTripKeepsAbsentGoogleFlagAbsent)
{
    const std::vector<MailAccount> accounts = {
        sample("{11111111-2222-3333-4444-555555555555}", "a@example.org"),
        sample("{66666666-7777-8888-9999-000000000000}", "b@gmail.com", false),
        sample("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", "c@gmail.com", true),
    };
    MailAccount::save(accounts, store);
    EXPECT_EQ(MailAccount::load(store), accounts);

    const QJsonArray list = QJsonDocument::fromJson(stored()).array();
    ASSERT_EQ(list.size(), 3);
    // An absent flag is left out of the JSON, while false is written as false; load keeps the two
    // apart.
    EXPECT_FALSE(list[0].toObject().contains("googleSignIn"));
    EXPECT_EQ(list[1].toObject().value("googleSignIn"), QJsonValue(false));
    // The id is written without braces in lower case, and the port as a JSON number.
    EXPECT_EQ(list[0].toObject().value("id"), QJsonValue("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(list[0].toObject().value("port"), QJsonValue(993));
}

// No value, a plain string, and a JSON object instead of an array all load as an empty list.
TEST_F(MailAccountStore, NothingStoredGivesNoAccounts)
{
    EXPECT_TRUE(MailAccount::load(store).empty());
    store.set(Prefs::Key::mailAccounts, QString("not data"));
    EXPECT_TRUE(MailAccount::load(store).empty());
    store.set(Prefs::Key::mailAccounts, QByteArray("{\"not\": \"a list\"}"));
    EXPECT_TRUE(MailAccount::load(store).empty());
}

// One damaged record must not make the whole list unreadable, or the next save would erase every
// account: it is skipped, the others load, and the stored bytes stay until the next save.
TEST_F(MailAccountStore, DamagedRecordIsSkippedAndTheRestKept)
{
    // The unknown "extra" key shows that extra fields are tolerated, not treated as damage.
    const QByteArray good =
        R"({"id":"11111111-2222-3333-4444-555555555555","label":"Work","host":"imap.example.org","port":993,"user":"a@example.org","enabled":true,"extra":"ignored"})";
    // Each row breaks one rule: port must be a whole JSON number, enabled a boolean, googleSignIn
    // a boolean or null, and id a bare UUID without braces.
    const struct {
        const char* name;
        QByteArray record;
    } damaged[] = {
        {"missing port",
         R"({"id":"66666666-7777-8888-9999-000000000000","label":"L","host":"h","user":"u","enabled":true})"},
        {"port as text",
         R"({"id":"66666666-7777-8888-9999-000000000000","label":"L","host":"h","port":"993","user":"u","enabled":true})"},
        {"fractional port",
         R"({"id":"66666666-7777-8888-9999-000000000000","label":"L","host":"h","port":993.5,"user":"u","enabled":true})"},
        {"enabled as number",
         R"({"id":"66666666-7777-8888-9999-000000000000","label":"L","host":"h","port":993,"user":"u","enabled":1})"},
        {"google flag as text",
         R"({"id":"66666666-7777-8888-9999-000000000000","label":"L","host":"h","port":993,"user":"u","enabled":true,"googleSignIn":"yes"})"},
        {"id not a UUID",
         R"({"id":"not-a-uuid","label":"L","host":"h","port":993,"user":"u","enabled":true})"},
        {"id in braces",
         R"({"id":"{66666666-7777-8888-9999-000000000000}","label":"L","host":"h","port":993,"user":"u","enabled":true})"},
        {"not an object", R"("just text")"},
    };
    for (const auto& row : damaged) {
        // The damaged record comes first, so loading has to continue past it to reach the good
        // one.
        const QByteArray bytes = "[" + row.record + "," + good + "]";
        store.set(Prefs::Key::mailAccounts, bytes);
        const std::vector<MailAccount> loaded = MailAccount::load(store);
        ASSERT_EQ(loaded.size(), 1u) << row.name;
        EXPECT_EQ(loaded[0].user, "a@example.org") << row.name;
        EXPECT_EQ(loaded[0].sourceKey(), "11111111-2222-3333-4444-555555555555") << row.name;
        EXPECT_EQ(stored(), bytes) << row.name << ": loading rewrote the stored list";
    }
}

// Lower-case ids are accepted, and an explicit null for the Google flag reads the same as an
// absent flag.
TEST_F(MailAccountStore, LowerCaseIdAndNullGoogleFlagRead)
{
    store.set(
        Prefs::Key::mailAccounts,
        QByteArray(
            R"([{"id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","label":"L","host":"h","port":143,"user":"u","enabled":false,"googleSignIn":null}])"));
    const std::vector<MailAccount> loaded = MailAccount::load(store);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].sourceKey(), "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    EXPECT_EQ(loaded[0].port, 143);
    EXPECT_FALSE(loaded[0].enabled);
    EXPECT_FALSE(loaded[0].googleSignIn);
}

} // namespace

namespace {

// The credential rules against the test environment's keyring: which stored secret an account
// signs in with. The Google token exchange is a stand-in (Google's endpoint is off limits here);
// the failure it stands in for is a plain exception carrying the detail.
struct TokenFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each SetUp picks a random host, giving every row new keyring keys. It clears the exchange record
// and installs the hook pair: one exchanges a refresh token, the other builds the failure that
// auth() reports.
class MailAccountCredentials : public ::testing::Test {
protected:
    MailAccount account = sample("{11111111-2222-3333-4444-555555555555}", "Creds.Test@Example.org");
    QStringList exchanged;

    void SetUp() override
    {
        exchanged.clear();
        account.host =
            QStringLiteral("imap.credentials-%1.test").arg(QUuid::createUuid().toString(QUuid::Id128));
        MailAccount::setGoogleSignIn({
            [this](QString refresh) -> QCoro::Task<QString> { return exchange(this, refresh); },
            [](QString detail) { return std::make_exception_ptr(TokenFailure(detail.toStdString())); },
        });
    }

    void TearDown() override
    {
        Secrets::removeBlocking(account.credentialKey());
        Secrets::removeBlocking(account.credentialKey() + MailAccount::googleSuffix);
        MailAccount::setGoogleSignIn({});
    }

    // Records every refresh token passed in and answers "access-for-" plus that token, e.g.
    // "refresh-1" gives "access-for-refresh-1".
    static QCoro::Task<QString> exchange(MailAccountCredentials* test, QString refresh)
    {
        test->exchanged.append(refresh);
        co_return QStringLiteral("access-for-") + refresh;
    }
};

// The Google token is used only when the flag is true and a token is stored. A true flag with no
// token falls back to the password, and an absent flag uses the password and ignores any token. A
// false flag with only a token has no credential, and an empty password still counts.
TEST_F(MailAccountCredentials, SignsInWithTheSecretItsFlagAllows)
{
    const struct {
        const char* name;
        std::optional<bool> google;
        std::optional<QString> password;
        std::optional<QString> token;
        bool hasCredential;
        bool usesGoogle;
        std::optional<IMAPAuth> auth; // nothing: fails with the "no password" token failure
    } cases[] = {
        {"password only", std::nullopt, "app-pass", std::nullopt, true, false,
         IMAPAuth::password("app-pass")},
        {"empty password counts", std::nullopt, "", std::nullopt, true, false, IMAPAuth::password("")},
        {"Google with token", true, "app-pass", "refresh-1", true, true,
         IMAPAuth::oauth("access-for-refresh-1")},
        {"Google token lost, password kept", true, "app-pass", std::nullopt, true, false,
         IMAPAuth::password("app-pass")},
        {"Google token only", true, std::nullopt, "refresh-2", true, true,
         IMAPAuth::oauth("access-for-refresh-2")},
        {"left-over token is ignored", std::nullopt, "app-pass", "refresh-3", true, false,
         IMAPAuth::password("app-pass")},
        {"flag off ignores the token", false, std::nullopt, "refresh-4", false, false, std::nullopt},
        {"nothing stored", true, std::nullopt, std::nullopt, false, false, std::nullopt},
    };
    for (const auto& row : cases) {
        // Rows share one fixture, so each one undoes and redoes setup to start with empty keyring
        // items, a new host and an empty exchange record.
        TearDown();
        SetUp();
        account.googleSignIn = row.google;
        if (row.password) {
            Secrets::setBlocking(*row.password, account.credentialKey());
        }
        if (row.token) {
            Secrets::setBlocking(*row.token, account.credentialKey() + MailAccount::googleSuffix);
        }
        EXPECT_EQ(TestSupport::await(account.hasCredential()), row.hasCredential) << row.name;
        EXPECT_EQ(TestSupport::await(account.usesGoogle()), row.usesGoogle) << row.name;

        const auto auth = TestSupport::outcome(account.auth());
        ASSERT_TRUE(auth.finished) << row.name;
        if (row.auth) {
            ASSERT_TRUE(auth.value) << row.name;
            EXPECT_EQ(auth.value->kind, row.auth->kind) << row.name;
            EXPECT_EQ(auth.value->secret, row.auth->secret) << row.name;
        } else {
            // With no usable secret, auth() fails with the exception built by the hook's second
            // member from the detail "no password".
            const auto failure = auth.errorAs<TokenFailure>();
            ASSERT_TRUE(failure) << row.name;
            EXPECT_STREQ(failure->what(), "no password") << row.name;
        }
        // The exchange runs exactly when the account uses Google, and not otherwise.
        EXPECT_EQ(exchanged.isEmpty(), !row.usesGoogle) << row.name;
    }
}

// Accounts that differ only in letter case share their items.
TEST_F(MailAccountCredentials, MixedCaseFindsTheLowerCaseItem)
{
    // Stored under the key of the mixed-case account; the upper-case copy's credentialKey folds to
    // the same string, so it finds this item.
    Secrets::setBlocking("shared", account.credentialKey());
    MailAccount shouting = account;
    shouting.user = account.user.toUpper();
    shouting.host = account.host.toUpper();
    EXPECT_EQ(TestSupport::await(shouting.hasCredential()), true);
    const auto auth = TestSupport::outcome(shouting.auth());
    ASSERT_TRUE(auth.value);
    EXPECT_EQ(auth.value->secret, "shared");
}

} // namespace
