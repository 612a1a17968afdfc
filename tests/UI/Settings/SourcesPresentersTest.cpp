// The Sources tab, the health read-out, the account editor, the add-account sheet and the
// Bitwarden sheet as presenters: what each shows and enables for a state, and what each action
// hands on, without a display and without the keyring.

#include "UI/Components/RelativeDate.h"
#include "UI/Settings/AccountEditor.h"
#include "UI/Settings/AddAccountSheet.h"
#include "UI/Settings/BitwardenSheet.h"
#include "UI/Settings/SourceHealthDetails.h"
#include "UI/Settings/SourcesTab.h"

#include "Values/SourceTexts.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using TestSupport::PrintTo;

// Uses one English locale and one fixed instant for every time-dependent check, so relative texts
// and countdowns come out the same on any machine and at any hour. Each parameterized suite holds
// one row per case: the row builds plain state, hands it to a presenter function or object, and
// compares the texts and enabled flags that come back. The account editor and add-account sheet
// tests instead drive one object through a sequence of calls, such as beginning a save or sign-in
// and then reporting success or failure. After each step they check the busy state, the enabled
// controls and the tokens handed back. The Bitwarden sheet's CLI status and import rows are filled
// in by hand, so no case needs a display, a keyring or a running client.
const QLocale english(QLocale::English, QLocale::UnitedStates);
// A fixed instant rather than the clock. Every offset in the cases below is added to it, so
// expected texts such as "2 min. ago" never drift with the time the test runs.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// Port, enabled and googleSignIn keep MailAccount's defaults. The label defaults to "Work" unless
// a case passes one, including an empty one.
MailAccount account(QString user, QString host, QString label = QStringLiteral("Work"))
{
    MailAccount a;
    // A fresh random id on each call keeps accounts in one list distinct, which the reuse test
    // depends on when it compares ids.
    a.id = QUuid::createUuid();
    a.label = std::move(label);
    a.user = std::move(user);
    a.host = std::move(host);
    return a;
}

// --- relative texts --------------------------------------------------------------------------------

struct RelativeCase {
    const char* name;
    qint64 offset; // seconds from now
    // Chooses the wording. The cases show namedWide giving words like "yesterday" and "last week",
    // and numericShort giving abbreviated counts like "2 min. ago".
    RelativeDate::Style style;
    // UTF-8 text, converted with QString::fromUtf8 before the comparison.
    const char* expected;
};

class RelativeDateTest : public testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeDateTest, PicksTheLargestNonZeroUnit)
{
    const RelativeCase& c = GetParam();
    // Passes now plus the offset as the date and now as the reference, so a negative offset reads
    // as past and a positive one as "in …".
    EXPECT_EQ(RelativeDate::text(now.addSecs(c.offset), now, c.style, english), QString::fromUtf8(c.expected));
}

// Worked rows: 86400+600 seconds back is a day and ten minutes, which namedWide reads as
// "yesterday" rather than "1 day ago". Two hours and 59 seconds drops the 59 seconds and reads "2
// hours ago". 150 seconds reads "2 min. ago", so the leftover half minute is dropped. Eight days
// reads "last week", and +3 days reads "in 3 days".
INSTANTIATE_TEST_SUITE_P(
    Texts, RelativeDateTest,
    testing::Values(RelativeCase{"yesterday", -86400 - 600, RelativeDate::Style::namedWide, "yesterday"},
                    RelativeCase{"twoHoursAgo", -2 * 3600 - 59, RelativeDate::Style::namedWide, "2 hours ago"},
                    RelativeCase{"lastWeek", -8 * 86400, RelativeDate::Style::namedWide, "last week"},
                    RelativeCase{"twoMinutesShort", -150, RelativeDate::Style::numericShort, "2 min. ago"},
                    RelativeCase{"oneDayShort", -86400 - 3600, RelativeDate::Style::numericShort, "1 day ago"},
                    RelativeCase{"secondsShort", -5, RelativeDate::Style::numericShort, "5 sec. ago"},
                    RelativeCase{"future", 3 * 86400, RelativeDate::Style::numericShort, "in 3 days"}),
    TestSupport::CaseName());

// --- health read-out -------------------------------------------------------------------------------

struct HealthCase {
    const char* name;
    std::optional<qint64> checkedMs; // milliseconds before now
    std::optional<qint64> retryMs;   // milliseconds after now
    // Expected value of the "Last checked" line.
    const char* checked;
    const char* retry; // nullptr: no retry line
};

class SourceHealthDetailsTest : public testing::TestWithParam<HealthCase> {};

TEST_P(SourceHealthDetailsTest, ShowsDatesAndCountdown)
{
    const HealthCase& c = GetParam();
    // A default SourceHealth has no dates, which the presenter shows as "not yet".
    SourceHealth health;
    // lastChecked is filled only when the row gives an offset. Because the offset is subtracted, a
    // negative checkedMs places the date after now.
    if (c.checkedMs)
        health.lastChecked = now.addMSecs(-*c.checkedMs);
    // A positive retryMs puts retryAt after now; a negative one puts it already in the past.
    if (c.retryMs)
        health.retryAt = now.addMSecs(*c.retryMs);
    // The presenter takes the reference instant and the locale as arguments, so it never reads the
    // clock itself.
    const SourceHealthDetails details(health, now, english);
    const auto lines = details.lines();
    // There are always three lines, in this order: last checked, last message, last code. These
    // rows set only lastChecked, so the other two stay "not yet".
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (SourceHealthDetails::Line{"Last checked", QString::fromUtf8(c.checked)}));
    EXPECT_EQ(lines[1], (SourceHealthDetails::Line{"Last message", "not yet"}));
    EXPECT_EQ(lines[2], (SourceHealthDetails::Line{"Last code", "not yet"}));
    // A null expected retry text means retry() must return nullopt, so no countdown is shown while
    // retryAt is unset.
    if (c.retry)
        EXPECT_EQ(details.retry(), QString::fromUtf8(c.retry));
    else
        EXPECT_EQ(details.retry(), std::nullopt);
}

// A date that cannot be placed in time shows nothing (not "just now", not decades ago); one later
// than now still reads "just now".
TEST(SourceHealthDetailsTexts, InvalidDateShowsNothing)
{
    SourceHealth health;
    // A date that is present but invalid is expected to give an empty value, unlike an unset date,
    // which gives "not yet".
    health.lastMessage = QDateTime();
    health.lastCode = now.addSecs(3600);
    const SourceHealthDetails details(health, now, english);
    const auto lines = details.lines();
    // lastChecked is never set here, so it keeps "not yet"; the empty text belongs only to the
    // invalid date.
    EXPECT_EQ(lines[0].value, "not yet");
    EXPECT_EQ(lines[1].value, "");
    EXPECT_EQ(lines[2].value, "just now");
}

// The one-second boundary: 400 ms reads "just now" and 1000 ms reads "1 sec. ago". A negative
// checkedMs of -3000 puts the date 3 s ahead, which is still "just now". For the countdown, 200 ms
// expects "Retrying in 1s", so partial seconds round up. 5000 ms gives exactly 5s. A retry time
// already 3.7 s past shows 0s, not a negative count.
INSTANTIATE_TEST_SUITE_P(
    Records, SourceHealthDetailsTest,
    testing::Values(HealthCase{"noDates", std::nullopt, std::nullopt, "not yet", nullptr},
                    HealthCase{"underOneSecond", 400, std::nullopt, "just now", nullptr},
                    HealthCase{"exactlyNow", 0, std::nullopt, "just now", nullptr},
                    HealthCase{"inTheFuture", -3000, std::nullopt, "just now", nullptr},
                    HealthCase{"oneSecond", 1000, std::nullopt, "1 sec. ago", nullptr},
                    HealthCase{"twoMinutes", 150'000, std::nullopt, "2 min. ago", nullptr},
                    HealthCase{"retrySoon", std::nullopt, 200, "not yet", "Retrying in 1s"},
                    HealthCase{"retryExact", std::nullopt, 5000, "not yet", "Retrying in 5s"},
                    HealthCase{"retryPast", std::nullopt, -3700, "not yet", "Retrying in 0s"}),
    TestSupport::CaseName());

// --- the Sources tab -------------------------------------------------------------------------------

struct SourcesCase {
    const char* name;
    // Adjusts the default Input before the view is built; a lambda that does nothing keeps the
    // defaults.
    std::function<void(SourcesTab::Input&)> given;
    // Checks the built View; each row asserts only the fields it is about.
    std::function<void(const SourcesTab::View&)> expect;
};

class SourcesTabTest : public testing::TestWithParam<SourcesCase> {};

TEST_P(SourcesTabTest, Shows)
{
    SourcesTab::Input input;
    // Besides SourcesTab::Input's own defaults, every row starts with this fixed instant and with
    // messages on. A row that needs messages off has to switch them off itself.
    input.now = now;
    input.messagesEnabled = true;
    // The row's setup runs after the shared defaults so it can override them.
    GetParam().given(input);
    GetParam().expect(SourcesTab::view(input, english));
}

// An attention status carrying the cannot-open-database text. The rows expect this kind and this
// text together to raise a database note; a failed status with the same text does not raise it.
SourceStatus notReadable()
{
    return SourceStatus::attention(SourceTexts::cannotOpenDatabase());
}

INSTANTIATE_TEST_SUITE_P(
    Views, SourcesTabTest,
    testing::Values(
        SourcesCase{"codesOffLinksOn", [](auto& in) { in.codes = false; },
                    [](const SourcesTab::View& v) {
                        // Only codes are off. The tab is expected to show the messages note but
                        // not the paused note, and to disable Check for messages.
                        EXPECT_FALSE(v.pausedNote);
                        EXPECT_TRUE(v.messagesNote);
                        EXPECT_FALSE(v.messages.info.checkEnabled);
                    }},
        SourcesCase{"bothOff",
                    [](auto& in) {
                        // With codes and links both off, the paused note replaces the messages
                        // note, and Check is disabled on messages, Apple Mail and an account
                        // alike.
                        in.codes = in.links = false;
                        in.appleMailEnabled = true;
                        in.accounts = {account("a@example.net", "imap.example.net")};
                    },
                    [](const SourcesTab::View& v) {
                        EXPECT_TRUE(v.pausedNote);
                        EXPECT_FALSE(v.messagesNote);
                        EXPECT_FALSE(v.messages.info.checkEnabled);
                        EXPECT_FALSE(v.appleMail.info.checkEnabled);
                        EXPECT_FALSE(v.accounts.at(0).info.checkEnabled);
                    }},
        SourcesCase{"databaseNotReadable", [](auto& in) { in.status.insert(QStringLiteral("messages"), notReadable()); },
                    [](const SourcesTab::View& v) {
                        // An unreadable messages database raises messagesDatabase, shows the
                        // cannot-open text as status, and leaves Check enabled.
                        EXPECT_TRUE(v.messagesDatabase);
                        EXPECT_EQ(v.messages.statusText, SourceTexts::cannotOpenDatabase());
                        EXPECT_TRUE(v.messages.info.checkEnabled);
                    }},
        SourcesCase{"databaseNotReadableSwitchedOff",
                    [](auto& in) {
                        in.status.insert(QStringLiteral("messages"), notReadable());
                        // The same status with messages switched off is expected not to raise the
                        // database note.
                        in.messagesEnabled = false;
                    },
                    [](const SourcesTab::View& v) { EXPECT_FALSE(v.messagesDatabase); }},
        SourcesCase{"failedWithThatText",
                    [](auto& in) { in.status.insert(QStringLiteral("messages"), SourceStatus::failed(SourceTexts::cannotOpenDatabase())); },
                    [](const SourcesTab::View& v) {
                        // A failed status with the identical text still shows that text but raises
                        // no database note, so the note follows the status kind, not the wording.
                        EXPECT_FALSE(v.messagesDatabase);
                        EXPECT_EQ(v.messages.statusText, SourceTexts::cannotOpenDatabase());
                    }},
        SourcesCase{"appleMailNotReadable",
                    [](auto& in) {
                        in.appleMailEnabled = true;
                        in.status.insert(QStringLiteral("applemail"), notReadable());
                    },
                    [](const SourcesTab::View& v) {
                        // Each database note is per source: only Apple Mail's status is unreadable
                        // here, so only its flag is raised.
                        EXPECT_TRUE(v.appleMailDatabase);
                        EXPECT_FALSE(v.messagesDatabase);
                    }},
        SourcesCase{"noRecordIsOff", [](auto&) {},
                    [](const SourcesTab::View& v) {
                        // A source with no status entry reads as off and has no status text.
                        EXPECT_EQ(v.messages.status, SourceStatus::off());
                        EXPECT_EQ(v.messages.statusText, std::nullopt);
                    }},
        SourcesCase{"googleMailbox",
                    [](auto& in) {
                        // The host is in mixed case. The first row carries an attention status and
                        // is expected to be red; the second, disabled row is blue.
                        MailAccount gmail = account("me@gmail.com", "IMAP.GMAIL.com", "Gmail");
                        MailAccount other = account("me@example.net", "imap.example.net");
                        // A disabled account keeps its row, but Check on it is expected to be
                        // disabled.
                        other.enabled = false;
                        // Statuses are looked up by the account's sourceKey(), so this entry
                        // belongs to the Gmail account only.
                        in.status.insert(gmail.sourceKey(), SourceStatus::attention("Needs sign-in"));
                        in.accounts = {gmail, other};
                    },
                    [](const SourcesTab::View& v) {
                        // Asserted first so the indexed checks below never read past the end.
                        ASSERT_EQ(v.accounts.size(), 2u);
                        EXPECT_EQ(v.accounts[0].color, Theme::Fixed::red);
                        EXPECT_EQ(v.accounts[0].statusText, QStringLiteral("Needs sign-in"));
                        EXPECT_EQ(v.accounts[0].toggleLabel, QStringLiteral("Monitor Gmail"));
                        EXPECT_TRUE(v.accounts[0].info.checkEnabled);
                        EXPECT_EQ(v.accounts[1].color, Theme::Fixed::blue);
                        EXPECT_FALSE(v.accounts[1].info.checkEnabled);
                    }},
        SourcesCase{"vaultLockedImportedYesterday",
                    [](auto& in) {
                        in.hasVault = true;
                        // Imported a day and a minute ago. The locked vault is expected to offer
                        // Unlock, with refresh enabled, and the subtitle names the import as
                        // yesterday.
                        in.importedAt = now.addSecs(-86400 - 60);
                    },
                    [](const SourcesTab::View& v) {
                        EXPECT_EQ(v.vault.subtitle, QStringLiteral("Locked · imported yesterday"));
                        EXPECT_EQ(v.vault.button, QStringLiteral("Unlock"));
                        EXPECT_TRUE(v.vault.buttonEnabled);
                        EXPECT_TRUE(v.vault.refreshEnabled);
                    }},
        SourcesCase{"vaultUnlockedNoDate",
                    [](auto& in) {
                        in.hasVault = in.unlocked = true;
                        // Unlocked with 12 codes and no import date, so the subtitle has no date
                        // part at all.
                        in.vaultCount = 12;
                    },
                    [](const SourcesTab::View& v) {
                        EXPECT_EQ(v.vault.subtitle, QStringLiteral("12 codes · unlocked"));
                        EXPECT_EQ(v.vault.button, QStringLiteral("Lock"));
                    }},
        SourcesCase{"vaultUnlockedUnreadableSaysWhyAndKeepsRefreshAndRemove",
                    [](auto& in) {
                        in.hasVault = in.unlocked = true;
                        // The full error text is expected to go to unreadable, while the subtitle
                        // uses a short fixed phrase. Lock, refresh and remove all stay available.
                        in.vaultError = QStringLiteral("The saved codes cannot be read. Bad. Import them again, or "
                                                       "remove the import.");
                        in.importedAt = now.addSecs(-86400 - 60);
                    },
                    [](const SourcesTab::View& v) {
                        EXPECT_EQ(v.vault.subtitle, QStringLiteral("Saved codes can't be read · imported yesterday"));
                        EXPECT_EQ(v.vault.unreadable, QStringLiteral("The saved codes cannot be read. Bad. Import "
                                                                     "them again, or remove the import."));
                        EXPECT_EQ(v.vault.button, QStringLiteral("Lock"));
                        EXPECT_TRUE(v.vault.refreshEnabled);
                        EXPECT_TRUE(v.vault.removeEnabled);
                    }},
        SourcesCase{"vaultLockedShowsNoStaleReason",
                    [](auto& in) {
                        in.hasVault = true;
                        // The same kind of error while locked is expected to be ignored: the
                        // subtitle is just "Locked" and no unreadable text is shown.
                        in.vaultError = QStringLiteral("The saved codes cannot be read.");
                    },
                    [](const SourcesTab::View& v) {
                        EXPECT_EQ(v.vault.subtitle, QStringLiteral("Locked"));
                        EXPECT_EQ(v.vault.unreadable, std::nullopt);
                    }},
        SourcesCase{"vaultOffWithImport",
                    [](auto& in) {
                        // Vault off but an import is kept. The main button and refresh are
                        // disabled, while remove stays enabled so the kept import can still be
                        // deleted.
                        in.vaultOn = false;
                        in.hasVault = true;
                    },
                    [](const SourcesTab::View& v) {
                        EXPECT_EQ(v.vault.subtitle, QStringLiteral("Off · saved import kept"));
                        EXPECT_FALSE(v.vault.buttonEnabled);
                        EXPECT_FALSE(v.vault.refreshEnabled);
                        EXPECT_TRUE(v.vault.removeEnabled);
                    }},
        SourcesCase{"vaultOffUnlockedStillLocks",
                    [](auto& in) {
                        in.vaultOn = false;
                        // Even with the vault off, an unlocked vault keeps its Lock button
                        // enabled.
                        in.hasVault = in.unlocked = true;
                    },
                    [](const SourcesTab::View& v) {
                        EXPECT_EQ(v.vault.button, QStringLiteral("Lock"));
                        EXPECT_TRUE(v.vault.buttonEnabled);
                    }},
        SourcesCase{"vaultBusy",
                    [](auto& in) {
                        in.hasVault = true;
                        // While busy, both the main button and remove are disabled.
                        in.busy = true;
                    },
                    [](const SourcesTab::View& v) {
                        EXPECT_FALSE(v.vault.buttonEnabled);
                        EXPECT_FALSE(v.vault.removeEnabled);
                    }},
        SourcesCase{"vaultNotSetUp", [](auto&) {},
                    [](const SourcesTab::View& v) {
                        // With no setup of its own this row gets the defaults: vault on and no
                        // import. The tab then offers "Set Up…" and no menu.
                        EXPECT_EQ(v.vault.subtitle, QStringLiteral("Not set up"));
                        EXPECT_EQ(v.vault.button, QStringLiteral("Set Up…"));
                        EXPECT_TRUE(v.vault.buttonEnabled);
                        EXPECT_FALSE(v.vault.hasMenu);
                    }},
        SourcesCase{"vaultOffNotSetUp", [](auto& in) { in.vaultOn = false; },
                    [](const SourcesTab::View& v) {
                        // Vault off and not set up: the set-up button is disabled and the subtitle
                        // points to Monitoring instead.
                        EXPECT_EQ(v.vault.subtitle, QStringLiteral("Off · enable in Monitoring to set up"));
                        EXPECT_FALSE(v.vault.buttonEnabled);
                        EXPECT_FALSE(v.vault.hasMenu);
                    }}),
    TestSupport::CaseName());

struct MenuCase {
    const char* name;
    const char* host;
    bool usesGoogle;
    bool configured;
    // Whether the menu is expected to list the Google sign-in entry after the edit entry.
    bool offersGoogle;
};

class AccountMenuTest : public testing::TestWithParam<MenuCase> {};

TEST_P(AccountMenuTest, OffersGoogleSignInOnlyWhenItCanHelp)
{
    const MenuCase& c = GetParam();
    // The edit entry is always first; the Google entry is appended only for rows that expect it.
    QStringList expected{QStringLiteral("Edit Account…")};
    if (c.offersGoogle)
        expected << QStringLiteral("Use Google Sign-In…");
    EXPECT_EQ(SourcesTab::accountMenu(account("me@gmail.com", c.host), c.usesGoogle, c.configured), expected);
}

// Only mixedCaseNoToken offers sign-in: the host matches Google's despite its case, usesGoogle is
// false and configured is true. Each of the other rows breaks one of these three conditions.
INSTANTIATE_TEST_SUITE_P(Menus, AccountMenuTest,
                         testing::Values(MenuCase{"mixedCaseNoToken", "IMAP.GMAIL.com", false, true, true},
                                         MenuCase{"signedIn", "imap.gmail.com", true, true, false},
                                         MenuCase{"noClient", "imap.gmail.com", false, false, false},
                                         MenuCase{"notGoogle", "imap.example.net", false, true, false}),
                         TestSupport::CaseName());

TEST(SourcesTabTexts, ImportResult)
{
    // Only a count of 1 takes the singular; 0 and 3 both read "passwords".
    EXPECT_EQ(SourcesTab::Text::imported(1), QStringLiteral("Imported 1 password"));
    EXPECT_EQ(SourcesTab::Text::imported(0), QStringLiteral("Imported 0 passwords"));
    EXPECT_EQ(SourcesTab::Text::imported(3), QStringLiteral("Imported 3 passwords"));
}

// --- the account editor ----------------------------------------------------------------------------

TEST(AccountEditorTest, ReturnInEmailFillsOnlyAnEmptyServer)
{
    // An empty server with a gmail.com address: Return in the email field fills in Google's IMAP
    // host.
    AccountEditor fresh(account("me@gmail.com", ""), true, {});
    fresh.submitEmail();
    EXPECT_EQ(fresh.account().host, MailAccount::googleIMAPHost);
    // Any other domain is expected to get "imap." followed by the part after the @.
    AccountEditor other(account("me@example.org", ""), true, {});
    other.submitEmail();
    EXPECT_EQ(other.account().host, QStringLiteral("imap.example.org"));
    // A server that is already filled is left exactly as typed.
    AccountEditor filled(account("me@example.org", "mail.example.org"), true, {});
    filled.submitEmail();
    EXPECT_EQ(filled.account().host, QStringLiteral("mail.example.org"));
}

struct SaveCase {
    const char* name;
    const char* user;
    const char* host;
    // A 64-bit field, so that out-of-range values like -993 and 65536 can be written without
    // wrapping.
    qint64 port;
    bool enabled;
    bool saysWhy = false; // the port hint tells why Save is disabled
};

class AccountEditorSaveEnabledTest : public testing::TestWithParam<SaveCase> {};

TEST_P(AccountEditorSaveEnabledTest, FollowsUserHostAndPort)
{
    const SaveCase& c = GetParam();
    MailAccount a = account(c.user, c.host);
    a.port = c.port;
    AccountEditor editor(a, true, {});
    // Save enabled and beginSave agree on every row: a plan comes back exactly when Save is
    // enabled.
    EXPECT_EQ(editor.saveEnabled(), c.enabled);
    // Only a port outside 1 to 65535 produces a hint. An empty user or host disables Save with no
    // hint.
    EXPECT_EQ(editor.saveHint().has_value(), c.saysWhy);
    EXPECT_EQ(editor.beginSave().has_value(), c.enabled);
}

// Ports 1 and 65535 pass, while 0, -993 and 65536 are refused with a hint. A single space in user
// and host counts as filled, so these fields are not trimmed for this check.
INSTANTIATE_TEST_SUITE_P(Fields, AccountEditorSaveEnabledTest,
                         testing::Values(SaveCase{"filled", "a@b.c", "imap.b.c", 993, true},
                                         SaveCase{"noUser", "", "imap.b.c", 993, false},
                                         SaveCase{"noHost", "a@b.c", "", 993, false},
                                         SaveCase{"blanksCountAsFilled", " ", " ", 993, true},
                                         SaveCase{"portZero", "a@b.c", "imap.b.c", 0, false, true},
                                         SaveCase{"portNegative", "a@b.c", "imap.b.c", -993, false, true},
                                         SaveCase{"portTooLarge", "a@b.c", "imap.b.c", 65536, false, true},
                                         SaveCase{"portSmallest", "a@b.c", "imap.b.c", 1, true},
                                         SaveCase{"portLargest", "a@b.c", "imap.b.c", 65535, true}),
                         TestSupport::CaseName());

TEST(AccountEditorTest, SaveFillsTheLabelAndPassesTheTypedPasswordOnly)
{
    // The label is empty; the plan is expected to fill it as "Example".
    AccountEditor editor(account("me@example.org", "imap.example.org", ""), true, {});
    auto plan = editor.beginSave();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->account.label, QStringLiteral("Example"));
    // Nothing was typed in the password field, so the plan carries no password at all, not an
    // empty one.
    EXPECT_EQ(plan->password, std::nullopt);
    EXPECT_EQ(editor.beginSave(), std::nullopt) << "a second save while the first runs";
    // A failed save ends the busy state, which is what lets the next beginSave return a plan.
    editor.saveFailed(QStringLiteral("The Keychain request failed (-25291)."));
    // password() is writable. The surrounding spaces must reach the plan unchanged, so the
    // password is never trimmed.
    editor.password() = QStringLiteral(" secret ");
    plan = editor.beginSave();
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->password.has_value());
    EXPECT_EQ(plan->password->view(), u" secret ");
    // clearSecrets empties the typed password held by the editor.
    editor.clearSecrets();
    EXPECT_TRUE(editor.password().isEmpty());
}

TEST(AccountEditorTest, ChangedHostHasNoSavedPassword)
{
    AccountEditor editor(account("me@example.org", "a.example.org"), false, {true, false, false});
    // The editor starts out with a saved password for the original host, so the prompt allows
    // leaving the field empty.
    EXPECT_EQ(editor.passwordPrompt(), QStringLiteral("Saved — leave empty to keep"));
    editor.account().host = QStringLiteral("b.example.org");
    // Once the host changes, the saved password no longer applies and a password is required.
    EXPECT_EQ(editor.passwordPrompt(), QStringLiteral("Required"));
    editor.account().host = QStringLiteral("A.example.org");
    // The host comparison ignores case: A.example.org counts as the original host again.
    EXPECT_EQ(editor.passwordPrompt(), QStringLiteral("Saved — leave empty to keep"));
}

struct GoogleRowCase {
    const char* name;
    const char* host;
    // Placed in the account's googleSignIn flag; nullopt leaves it unset.
    std::optional<bool> googleSignIn;
    AccountEditor::Known known;
    // Expected state of the Google sign-in row.
    AccountEditor::GoogleRow row;
    bool password;
    bool help;
};

class AccountEditorGoogleTest : public testing::TestWithParam<GoogleRowCase> {};

TEST_P(AccountEditorGoogleTest, RowsForTheServer)
{
    const GoogleRowCase& c = GetParam();
    MailAccount a = account("me@gmail.com", c.host);
    a.googleSignIn = c.googleSignIn;
    // A const editor: the row, the password field and the help are pure queries on its state.
    const AccountEditor editor(a, false, c.known);
    EXPECT_EQ(editor.googleRow(), c.row);
    EXPECT_EQ(editor.showsPassword(), c.password);
    EXPECT_EQ(editor.showsHelp(), c.help);
}

using Row = AccountEditor::GoogleRow;
// flaggedWithoutToken shows that the flag alone does not mean signed in: with a different Known
// value the row falls back to the sign-in button and the password field returns. Help appears only
// on Google's host while not signed in, and only signedIn hides the password.
INSTANTIATE_TEST_SUITE_P(
    Servers, AccountEditorGoogleTest,
    testing::Values(GoogleRowCase{"otherHost", "imap.example.net", std::nullopt, {false, false, true}, Row::hidden, true, false},
                    GoogleRowCase{"gmailNoClient", "imap.gmail.com", std::nullopt, {false, false, false}, Row::hidden, true, true},
                    GoogleRowCase{"gmailWithClient", "imap.gmail.com", std::nullopt, {false, false, true}, Row::signInButton, true, true},
                    GoogleRowCase{"signedIn", "imap.gmail.com", true, {false, true, false}, Row::signedIn, false, false},
                    GoogleRowCase{"flaggedWithoutToken", "imap.gmail.com", true, {false, false, true}, Row::signInButton, true, true}),
    TestSupport::CaseName());

TEST(AccountEditorTest, SignInIsBoundToItsAddressAndMovesToGooglesHost)
{
    // The host only looks like Google's; sign-in still starts from the typed address.
    AccountEditor editor(account("me@googlemail.example", "imap.gmail.example.net"), false, {false, false, true});
    // beginSignIn returns the address to sign in with, and locks the fields and Save until the
    // sign-in ends.
    const auto email = editor.beginSignIn();
    ASSERT_EQ(email, QStringLiteral("me@googlemail.example"));
    EXPECT_FALSE(editor.fieldsEditable());
    EXPECT_FALSE(editor.saveEnabled());
    EXPECT_EQ(editor.googleRow(), Row::signingIn);
    // One sign-in at a time: a second call while one runs returns nullopt.
    EXPECT_EQ(editor.beginSignIn(), std::nullopt);
    editor.account().user = QStringLiteral("someone@else.example"); // a widget that slipped through
    // signInAccount keeps the address captured at beginSignIn together with Google's host,
    // ignoring the later edit. Its credential key is that address, "@", and the host.
    EXPECT_EQ(editor.signInAccount().credentialKey(), QStringLiteral("me@googlemail.example@imap.gmail.com"));
    // On success the account moves to Google's host, and its user is set back to the captured
    // address.
    editor.signInSucceeded();
    EXPECT_EQ(editor.account().host, MailAccount::googleIMAPHost);
    EXPECT_EQ(editor.account().user, QStringLiteral("me@googlemail.example"));
    EXPECT_EQ(editor.googleRow(), Row::signedIn);
    EXPECT_TRUE(editor.saveEnabled());
    // A save after sign-in carries googleSignIn true in its plan.
    EXPECT_EQ(editor.beginSave()->account.googleSignIn, true);
}

TEST(AccountEditorTest, SaveOnAnotherHostDropsTheGoogleFlag)
{
    MailAccount a = account("me@gmail.com", "imap.gmail.com");
    a.googleSignIn = true;
    AccountEditor editor(a, false, {false, true, true});
    editor.account().host = QStringLiteral("imap.example.net");
    // Moving to another host makes signedInWithGoogle false, even though the account was flagged.
    EXPECT_FALSE(editor.signedInWithGoogle());
    // The plan clears the flag to nullopt rather than saving it as false.
    EXPECT_EQ(editor.beginSave()->account.googleSignIn, std::nullopt);
}

TEST(AccountEditorTest, FailedSignInOffersTheButtonAgain)
{
    AccountEditor editor(account("me@gmail.com", "imap.gmail.com"), false, {false, false, true});
    ASSERT_TRUE(editor.beginSignIn());
    // The failure text becomes error(), and the sign-in button is offered again.
    editor.signInFailed(QStringLiteral("Google sign-in timed out."));
    EXPECT_EQ(editor.error(), QStringLiteral("Google sign-in timed out."));
    EXPECT_EQ(editor.googleRow(), Row::signInButton);
    // Starting a new sign-in clears the previous error.
    EXPECT_TRUE(editor.beginSignIn());
    EXPECT_EQ(editor.error(), std::nullopt);
}

TEST(AccountEditorTest, SignOutDropsTheFlag)
{
    MailAccount a = account("me@gmail.com", "imap.gmail.com");
    a.googleSignIn = true;
    AccountEditor editor(a, false, {false, true, true});
    // signedOut clears the flag and brings back both the sign-in button and the password field.
    editor.signedOut();
    EXPECT_EQ(editor.account().googleSignIn, std::nullopt);
    EXPECT_EQ(editor.googleRow(), Row::signInButton);
    EXPECT_TRUE(editor.showsPassword());
}

// What the sheet allows in each busy state: while a keyring write it waits on runs, nothing that
// would change or close the sheet; the browser part of a sign-in still lets Cancel end it.
TEST(AccountEditorTest, BusyStatesLockTheSheet)
{
    using Busy = AccountEditor::Busy;
    // One row per state: the action that leads there, then the expected busy value and enabled
    // flags.
    struct Case {
        const char* name;
        std::function<void(AccountEditor&)> act;
        Busy busy;
        bool fields, save, remove, cancel;
    };
    // The browser-open row stays Busy::none yet locks the fields and Save, while Remove and Cancel
    // stay enabled. Once tokenArrived starts storing the token, every control is locked, Cancel
    // included. A refused save or a failed remove returns to the idle row.
    const Case cases[] = {
        {"idle", [](AccountEditor&) {}, Busy::none, true, true, true, true},
        {"saving", [](AccountEditor& e) { e.beginSave(); }, Busy::saving, false, false, false, false},
        {"save refused", [](AccountEditor& e) { e.beginSave(); e.saveFailed(QStringLiteral("refused")); }, Busy::none,
         true, true, true, true},
        {"removing", [](AccountEditor& e) { e.beginRemove(); }, Busy::removing, false, false, false, false},
        {"remove failed", [](AccountEditor& e) { e.beginRemove(); e.removeFailed(QStringLiteral("failed")); },
         Busy::none, true, true, true, true},
        {"browser open", [](AccountEditor& e) { e.beginSignIn(); }, Busy::none, false, false, true, true},
        {"token being stored", [](AccountEditor& e) { e.beginSignIn(); e.tokenArrived(); }, Busy::storingToken,
         false, false, false, false},
        {"signed in", [](AccountEditor& e) { e.beginSignIn(); e.tokenArrived(); e.signInSucceeded(); }, Busy::none,
         true, true, true, true},
    };
    for (const Case& row : cases) {
        // Names the row in any failure message, since all rows share one loop.
        SCOPED_TRACE(row.name);
        // A fresh editor per row, so no state carries over from one row to the next.
        AccountEditor editor(account("me@gmail.com", "imap.gmail.com"), false, {false, false, true});
        row.act(editor);
        EXPECT_EQ(editor.busy(), row.busy);
        // isBusy must match busy() being anything other than Busy::none.
        EXPECT_EQ(editor.isBusy(), row.busy != Busy::none);
        EXPECT_EQ(editor.fieldsEditable(), row.fields);
        EXPECT_EQ(editor.saveEnabled(), row.save);
        EXPECT_EQ(editor.removeEnabled(), row.remove);
        EXPECT_EQ(editor.cancelEnabled(), row.cancel);
    }
    AccountEditor fresh(account("me@example.org", "imap.example.org"), true, {});
    EXPECT_FALSE(fresh.beginRemove()) << "a new account has nothing to remove";
}

// The tokens this editor's sign-ins stored that no saved account took: every one when nothing was
// saved; the saved account's own stays, and one a save under way may list is left to that save.
TEST(AccountEditorTest, TokensNotSavedAreHandedBack)
{
    // Each token key is the credential key of the address on Google's host followed by "#google",
    // the same form the reuse test builds from googleSuffix.
    const QString first = QStringLiteral("first@gmail.com@imap.gmail.com#google");
    const QString second = QStringLiteral("second@gmail.com@imap.gmail.com#google");
    // Runs one full sign-in for the given address. Each call leaves one more stored token in the
    // editor's list.
    const auto signIn = [](AccountEditor& editor, const QString& user) {
        editor.account().user = user;
        ASSERT_TRUE(editor.beginSignIn());
        editor.tokenArrived();
        editor.signInSucceeded();
    };
    AccountEditor cancelled(account("first@gmail.com", "imap.gmail.com"), true, {false, false, true});
    signIn(cancelled, QStringLiteral("first@gmail.com"));
    signIn(cancelled, QStringLiteral("second@gmail.com"));
    // Nothing was saved, so both tokens come back, in sign-in order.
    EXPECT_EQ(cancelled.tokensToDiscard(), (std::vector<QString>{first, second}));
    EXPECT_TRUE(cancelled.tokensToDiscard().empty()) << "handed back once";

    AccountEditor saved(account("first@gmail.com", "imap.gmail.com"), true, {false, false, true});
    signIn(saved, QStringLiteral("first@gmail.com"));
    signIn(saved, QStringLiteral("second@gmail.com"));
    ASSERT_TRUE(saved.beginSave());
    saved.saveSucceeded();
    // After a successful save the saved account's token, from the last sign-in, is kept; only the
    // first comes back.
    EXPECT_EQ(saved.tokensToDiscard(), std::vector<QString>{first});

    // Asked while the save is under way (the sheet destroyed meanwhile): the saved account's token
    // is the save's to decide, and the plan names it; a save that failed hands it back.
    AccountEditor saving(account("first@gmail.com", "imap.gmail.com"), true, {false, false, true});
    signIn(saving, QStringLiteral("first@gmail.com"));
    signIn(saving, QStringLiteral("second@gmail.com"));
    const std::optional<AccountEditor::SavePlan> plan = saving.beginSave();
    ASSERT_TRUE(plan);
    // While the save runs, the plan names the last sign-in's token as storedToken, and only the
    // earlier one is handed back.
    EXPECT_EQ(plan->storedToken, second);
    EXPECT_EQ(saving.tokensToDiscard(), std::vector<QString>{first});
    AccountEditor failing(account("first@gmail.com", "imap.gmail.com"), true, {false, false, true});
    signIn(failing, QStringLiteral("first@gmail.com"));
    ASSERT_TRUE(failing.beginSave());
    failing.saveFailed(QStringLiteral("refused"));
    // A failed save hands back the token of its only sign-in.
    EXPECT_EQ(failing.tokensToDiscard(), std::vector<QString>{first});
    AccountEditor untouched(account("plain@example.org", "imap.example.org"), true, {});
    const std::optional<AccountEditor::SavePlan> plain = untouched.beginSave();
    ASSERT_TRUE(plain);
    // Without any sign-in, the plan has no storedToken.
    EXPECT_EQ(plain->storedToken, std::nullopt) << "no sign-in stored a token here";

    AccountEditor signedOut(account("first@gmail.com", "imap.gmail.com"), true, {false, false, true});
    signIn(signedOut, QStringLiteral("first@gmail.com"));
    signedOut.signedOut(); // its token was deleted already
    // After sign-out the token is gone from the list, so nothing is left to hand back.
    EXPECT_TRUE(signedOut.tokensToDiscard().empty());
}

// --- the add-account sheet -------------------------------------------------------------------------

TEST(AddAccountSheetTest, StartValueOpensGoogle)
{
    // The first sheet gets an address and true, and opens the Google section with that address
    // filled in.
    AddAccountSheet opened({QUuid::createUuid(), QStringLiteral("me@gmail.com")}, true);
    EXPECT_TRUE(opened.googleOpen());
    EXPECT_EQ(opened.googleEmail(), QStringLiteral("me@gmail.com"));
    // The second gets no address and false; it stays closed and its email is empty.
    AddAccountSheet closed({QUuid::createUuid(), std::nullopt}, false);
    EXPECT_FALSE(closed.googleOpen());
    EXPECT_TRUE(closed.googleEmail().isEmpty());
    // The closed sheet's detail names the app-password route, while the opened one names Google
    // sign-in.
    EXPECT_EQ(closed.googleDetail(), QStringLiteral("Gmail and Google Workspace · App password"));
    EXPECT_EQ(opened.googleDetail(), QStringLiteral("Gmail and Google Workspace · Sign in with Google"));
}

TEST(AddAccountSheetTest, ProvidersOpenTheEditorPreFilled)
{
    const auto& others = AddAccountSheet::others();
    // Asserted first so the indexed reads below stay in range.
    ASSERT_EQ(others.size(), 3u);
    // Index 0 is iCloud: its label and host are filled, its user is left empty.
    const MailAccount icloud = AddAccountSheet::account(others[0]);
    EXPECT_EQ(icloud.label, QStringLiteral("iCloud"));
    EXPECT_FALSE(icloud.host.isEmpty());
    EXPECT_TRUE(icloud.user.isEmpty());
    // Index 2 is the blank entry: label, host and user are all empty.
    const MailAccount other = AddAccountSheet::account(others[2]);
    EXPECT_TRUE(other.label.isEmpty() && other.host.isEmpty() && other.user.isEmpty());
    // Even the blank entry carries port 993, is enabled and has no Google flag.
    EXPECT_EQ(other.port, 993);
    EXPECT_TRUE(other.enabled);
    EXPECT_EQ(other.googleSignIn, std::nullopt);
    // Each account() call mints a new id, so opening the same provider twice gives two distinct
    // accounts.
    EXPECT_NE(AddAccountSheet::account(others[2]).id, other.id);
}

TEST(AddAccountSheetTest, AppPasswordKeepsTheAddressAsTyped)
{
    AddAccountSheet sheet({QUuid::createUuid(), QStringLiteral(" Me@Gmail.com ")}, false);
    // The app-password route keeps the spaces and case of the address, names the account "Gmail"
    // and points it at Google's IMAP host.
    const MailAccount a = sheet.appPasswordAccount();
    EXPECT_EQ(a.user, QStringLiteral(" Me@Gmail.com "));
    EXPECT_EQ(a.label, QStringLiteral("Gmail"));
    EXPECT_EQ(a.host, MailAccount::googleIMAPHost);
}

struct SignInCase {
    const char* name;
    const char* typed;
    // The address beginSignIn should return; nullopt means the typed text is refused.
    std::optional<QString> address;
};

class AddAccountSignInTest : public testing::TestWithParam<SignInCase> {};

TEST_P(AddAccountSignInTest, TrimsSpacesAndTabsAndLowercases)
{
    // The second argument, true, opens the Google section with the typed text.
    AddAccountSheet sheet({QUuid::createUuid(), QString::fromUtf8(GetParam().typed)}, true);
    EXPECT_EQ(sheet.beginSignIn(), GetParam().address);
}

// Spaces and a tab are trimmed and the case is lowered. A trailing newline is kept, and text
// without an @ is refused.
INSTANTIATE_TEST_SUITE_P(Addresses, AddAccountSignInTest,
                         testing::Values(SignInCase{"spacesAndCase", " Me@Gmail.com\t", QStringLiteral("me@gmail.com")},
                                         SignInCase{"noAt", "me.gmail.com", std::nullopt},
                                         SignInCase{"lineBreakKept", "me@gmail.com\n", QStringLiteral("me@gmail.com\n")}),
                         TestSupport::CaseName());

TEST(AddAccountSheetTest, BusyFromTheTokenUntilTheSave)
{
    AddAccountSheet sheet({QUuid::createUuid(), QStringLiteral("me@gmail.com")}, true);
    ASSERT_TRUE(sheet.beginSignIn());
    EXPECT_FALSE(sheet.isBusy()) << "the browser part: Cancel ends the sign-in";
    EXPECT_TRUE(sheet.cancelEnabled());
    // Once the token arrives, the sheet is busy and Cancel is disabled.
    sheet.tokenArrived();
    EXPECT_TRUE(sheet.isBusy());
    EXPECT_FALSE(sheet.cancelEnabled());
    // A failure after the token arrived, here the duplicate-account text, ends the busy state and
    // enables Cancel again.
    sheet.signInFailed(QStringLiteral("An account for me@gmail.com on imap.gmail.com already exists."));
    EXPECT_FALSE(sheet.isBusy());
    EXPECT_TRUE(sheet.cancelEnabled());
    ASSERT_TRUE(sheet.beginSignIn());
    sheet.tokenArrived();
    // signInSaved ends the busy state that tokenArrived began.
    sheet.signInSaved();
    EXPECT_FALSE(sheet.isBusy());
}

TEST(AddAccountSheetTest, OneSignInAtATime)
{
    AddAccountSheet sheet({QUuid::createUuid(), QStringLiteral("me@gmail.com")}, true);
    ASSERT_TRUE(sheet.beginSignIn());
    // While a sign-in runs, signInEnabled is false and a second beginSignIn returns nullopt; a
    // failure enables it again.
    EXPECT_FALSE(sheet.signInEnabled());
    EXPECT_EQ(sheet.beginSignIn(), std::nullopt);
    sheet.signInFailed(QStringLiteral("Google sign-in timed out."));
    EXPECT_TRUE(sheet.signInEnabled());
}

TEST(AddAccountSheetTest, SignInReusesAnAccountOfTheSameAddress)
{
    MailAccount existing = account("ME@gmail.com", "imap.example.net", "Mine");
    existing.port = 1993;
    existing.enabled = false;
    // The existing account matches despite the uppercase "ME", so the address comparison ignores
    // case. The unrelated first entry is skipped.
    const MailAccount a = AddAccountSheet::signedInAccount({account("x@y.z", "imap.y.z"), existing}, "me@gmail.com");
    // The matched account keeps its id, label, port and disabled state; only the host and the
    // Google flag change.
    EXPECT_EQ(a.id, existing.id);
    EXPECT_EQ(a.label, QStringLiteral("Mine"));
    EXPECT_EQ(a.port, 1993);
    EXPECT_FALSE(a.enabled);
    EXPECT_EQ(a.host, MailAccount::googleIMAPHost);
    EXPECT_EQ(a.googleSignIn, true);
    // The key uses the lowercase signed-in address, not the stored "ME". Google's host and the
    // suffix then give the token form used in the editor tests.
    EXPECT_EQ(a.credentialKey() + MailAccount::googleSuffix, QStringLiteral("me@gmail.com@imap.gmail.com#google"));

    const MailAccount fresh = AddAccountSheet::signedInAccount({}, "ann@corp.example");
    EXPECT_EQ(fresh.label, QStringLiteral("Corp"));
    EXPECT_EQ(fresh.user, QStringLiteral("ann@corp.example"));
    EXPECT_EQ(fresh.host, MailAccount::googleIMAPHost);
}

// --- the Bitwarden sheet ---------------------------------------------------------------------------

BitwardenCLI::Status cliStatus(std::optional<QString> version, QString state, QString server = {})
{
    // Builds a CLI status by hand, with no client process involved.
    BitwardenCLI::Status s;
    s.version = std::move(version);
    s.state = std::move(state);
    // An empty server argument leaves s.server unset, so the sheet falls back to its default
    // server.
    if (!server.isEmpty())
        s.server = std::move(server);
    // Every state except unauthenticated gets a signed-in email, which the signed-in step then
    // shows.
    if (s.state != BitwardenSheet::unauthenticated)
        s.email = QStringLiteral("me@example.com");
    return s;
}

TEST(BitwardenSheetTest, NoClientShowsOnlyTheInstallStep)
{
    BitwardenSheet sheet;
    // Before any status is set, the sheet shows progress.
    EXPECT_EQ(sheet.content(), BitwardenSheet::Content::progress);
    sheet.status = BitwardenCLI::Status{};
    // A status with no version counts as no client: only the install step is listed, with the npm
    // command to copy.
    sheet.status->version.reset();
    const auto steps = sheet.steps();
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].title, QStringLiteral("Bitwarden CLI"));
    EXPECT_FALSE(steps[0].done);
    EXPECT_EQ(steps[0].copy, QStringLiteral("npm install -g @bitwarden/cli"));
    EXPECT_TRUE(steps[0].detail.contains(QStringLiteral("`npm install -g @bitwarden/cli`")));
    EXPECT_TRUE(sheet.showsInstallLink());
    // Even with a password typed, the primary action stays disabled without a client.
    sheet.password = QStringLiteral("pw");
    EXPECT_FALSE(sheet.primaryEnabled(true));
}

TEST(BitwardenSheetTest, SignedOutOffersServerAndLogin)
{
    BitwardenSheet sheet;
    sheet.status = cliStatus(QStringLiteral("2024.1.0"), BitwardenSheet::unauthenticated);
    const auto steps = sheet.steps();
    // Signed out gives three steps; the third is the login step with "bw login" to copy.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(steps[1].regionPicker);
    EXPECT_TRUE(steps[1].done); // the default server is the US cloud
    EXPECT_EQ(steps[1].detail, QStringLiteral("bitwarden.com (US) · pick the one your web vault opens on "
                                              "(vault.bitwarden.com is US), not where you live"));
    EXPECT_FALSE(steps[2].done);
    EXPECT_EQ(steps[2].copy, QStringLiteral("bw login"));
    // No secret field is shown while signed out, so a typed password cannot enable the primary
    // action.
    EXPECT_FALSE(sheet.showsSecretField());
    sheet.password = QStringLiteral("pw");
    EXPECT_FALSE(sheet.primaryEnabled(true));
}

TEST(BitwardenSheetTest, SignedInFollowsTheChosenSecret)
{
    BitwardenSheet sheet;
    // A self-hosted server given with a port and a trailing slash is shown as its bare host name.
    sheet.status = cliStatus(QStringLiteral("2024.1.0"), QStringLiteral("locked"), "https://vault.selfhosted.example:8443/");
    const auto steps = sheet.steps();
    ASSERT_EQ(steps.size(), 4u);
    // Signed in, the region picker gives way to a hint to log out before switching servers.
    EXPECT_FALSE(steps[1].regionPicker);
    EXPECT_EQ(steps[1].detail, QStringLiteral("vault.selfhosted.example · to switch, run `bw logout` first"));
    EXPECT_EQ(steps[2].detail, QStringLiteral("Signed in as me@example.com"));
    EXPECT_TRUE(sheet.showsSecretField());
    EXPECT_FALSE(sheet.primaryEnabled(true));
    // A single space counts as a typed password and enables the primary action.
    sheet.password = QStringLiteral(" ");
    EXPECT_TRUE(sheet.primaryEnabled(true));
    // Switching to a pasted session disables the primary action until a session is given, yet the
    // typed password is kept.
    sheet.pasteSession = true;
    EXPECT_FALSE(sheet.primaryEnabled(true));
    EXPECT_EQ(sheet.password.view(), u" ");
    EXPECT_EQ(sheet.secretPlaceholder(), QStringLiteral("Session"));
    EXPECT_EQ(sheet.secretToggle(), QStringLiteral("Use master password instead"));
    sheet.working = true;
    // While working, the primary button reads "Reading…".
    EXPECT_EQ(sheet.primaryTitle(), QStringLiteral("Reading…"));
}

VarnoletCore::VaultCode code(std::string id, std::string name, std::string secret)
{
    // The third field is fixed to "me" and the fourth is left empty.
    return {std::move(id), std::move(name), std::string("me"), std::nullopt, std::move(secret)};
}

TEST(BitwardenSheetTest, ReviewCountsAndLockCloses)
{
    BitwardenSheet sheet;
    sheet.status = cliStatus(QStringLiteral("1"), QStringLiteral("unlocked"));
    // Saved {1: AAAA, 2: BBBB} against pending {1: CCCC, 3: DDDD}: id 1 changed its secret, 3 is
    // new and 2 is gone, so 1 added, 1 changed, 1 removed, and "Removed" is the third group.
    const std::vector saved{code("1", "One", "AAAA"), code("2", "Two", "BBBB")};
    sheet.pending = std::vector{code("1", "One", "CCCC"), code("3", "Three", "DDDD")};
    sheet.importGeneration = 4;
    EXPECT_EQ(sheet.content(), BitwardenSheet::Content::review);
    const auto review = sheet.review(saved);
    EXPECT_EQ(review.headline, QStringLiteral("1 added · 1 changed · 1 removed"));
    ASSERT_EQ(review.groups.size(), 3u);
    EXPECT_EQ(review.groups[2].title, QStringLiteral("Removed"));
    EXPECT_EQ(review.groups[2].entries.at(0).name, "Two");
    // The primary action is enabled only when true is passed.
    EXPECT_TRUE(sheet.primaryEnabled(true));
    EXPECT_FALSE(sheet.primaryEnabled(false));
    // Generation 5 does not match the pending import's 4, so saving is refused and the error text
    // is set; 4 is accepted.
    EXPECT_FALSE(sheet.maySave(true, 5));
    EXPECT_EQ(sheet.error, QStringLiteral("Unlock saved codes first."));
    EXPECT_TRUE(sheet.maySave(true, 4));
    // Locking the session returns to the steps, and saving is refused even with the matching
    // generation.
    sheet.sessionLocked();
    EXPECT_EQ(sheet.content(), BitwardenSheet::Content::steps);
    EXPECT_FALSE(sheet.maySave(true, 4));
}

TEST(BitwardenSheetTest, IdenticalImportIsUpToDate)
{
    BitwardenSheet sheet;
    const std::vector saved{code("1", "One", "AAAA")};
    sheet.pending = saved;
    // Pending identical to saved gives all zero counts and marks the review up to date.
    const auto review = sheet.review(saved);
    EXPECT_EQ(review.headline, QStringLiteral("0 added · 0 changed · 0 removed"));
    EXPECT_TRUE(review.upToDate);
}

TEST(BitwardenSheetTest, ClosingEmptiesTheSecretsAndThePending)
{
    BitwardenSheet sheet;
    sheet.password = QStringLiteral("master");
    sheet.session = QStringLiteral("key");
    sheet.pending = std::vector{code("1", "One", "AAAA")};
    sheet.importGeneration = 1;
    // closed() empties the password and session and drops both the pending import and its
    // generation.
    sheet.closed();
    EXPECT_TRUE(sheet.password.isEmpty());
    EXPECT_TRUE(sheet.session.isEmpty());
    EXPECT_EQ(sheet.pending, std::nullopt);
    EXPECT_EQ(sheet.importGeneration, std::nullopt);
}

} // namespace
