/*
 * Tests the CodeCard presenter through tables and single cases. CardItems::make turns a Kind into
 * an item made at the fixture clock. The card table drives each item through locked, unlocked and
 * copied states. The spoken table checks the accessible names of the card and its well. The gate
 * table checks the unlock prompt. The single tests cover blur, expiry at a tick, the vault TOTP
 * step and keyboard shortcuts. describe() flattens the card's actions into the strings the tables
 * hold.
 */
#include "CodeViewsSupport.h"

#include "UI/CodeCard/CodeCard.h"
#include "UI/Components/CodeText.h"

#include <gtest/gtest.h>

namespace {

using namespace CodeViews;

// Renders each action as title|symbol, then "|P" when prominent and "|help=…" when it has help,
// joined by ", ". For example, a prominent Copy button with no help gives "Copy|doc.on.doc|P", the
// same as kCopy.
QString describe(const std::vector<CodeCard::Action>& actions)
{
    QStringList out;
    for (const CodeCard::Action& action : actions) {
        out << action.button.title + u'|' + action.button.symbol +
                   (action.button.style.prominent ? "|P" : "") +
                   (action.help.isEmpty() ? QString() : "|help=" + action.help);
    }
    return out.join(", ");
}

// One item shape per value, each built by CardItems::make.
enum class Kind {
    code,
    codeAndLink,
    linkSame,
    linkSubdomain,
    linkCross,
    linkUnicode,
    linkNoHost,
    linkNoDomain,
    expired,
    vault
};

// One row is checked in three phases: unlocked with nothing held, locked, and unlocked after the
// card's own copy.
struct CardCase {
    const char* name;
    Kind kind;
    // Unlocked, clipboard empty.
    const char* well; // the shown code, or the link's host and path
    const char* wellHelp;
    const char* linkHelp; // the header's link button; empty when it has none
    const char* actions;
    const char* remaining; // the well's countdown, or "Expired"
    const char* warning;   // empty: none
    // Locked.
    const char* lockedWell;
    const char* lockedActions;
    // Unlocked, after the card's own copy.
    const char* heldActions;
};

const char* const kCopy = "Copy|doc.on.doc|P";
const char* const kUnlock = "Unlock|lock.fill|P";
const char* const kCopied = "Copied|checkmark|P";
// Six U+2022 bullets, the well a locked card shows in place of a code.
const char* const kSixBullets = "\u2022\u2022\u2022\u2022\u2022\u2022";

// Link rows show only the host when locked. LinkWithoutHost has no host, so its locked well is
// empty. The vault row leaves the well, remaining and countdown empty because its code and step
// come from the clock.
const CardCase kCardCases[] = {
    {"Code", Kind::code, "482913", "Click to copy", "", kCopy, "9:30", "", kSixBullets, kUnlock, kCopied},
    {"CodeAndLink", Kind::codeAndLink, "482913", "Click to copy", "Open the sign-in link (acme.example)",
     kCopy, "9:30", "", kSixBullets, kUnlock, kCopied},
    {"LinkSameDomain", Kind::linkSame, "acme.example/login/magic",
     "Click to open https://acme.example/login/magic?token=abc", "",
     "Open Link|safari|P|help=https://acme.example/login/magic?token=abc, Copy Link|link", "29:30", "",
     "acme.example", "Unlock|lock.fill|P, Copy Link|link",
     "Open Link|safari|P|help=https://acme.example/login/magic?token=abc, Copied|checkmark"},
    {"LinkSubdomain", Kind::linkSubdomain, "login.acme.example/s",
     "Click to open https://login.acme.example/s", "",
     "Open Link|safari|P|help=https://login.acme.example/s, Copy Link|link", "29:30", "",
     "login.acme.example", "Unlock|lock.fill|P, Copy Link|link",
     "Open Link|safari|P|help=https://login.acme.example/s, Copied|checkmark"},
    {"LinkCrossDomain", Kind::linkCross, "sso.evil.co.uk/acme", "Click to open https://sso.evil.co.uk/acme",
     "", "Open Link|safari|P|help=https://sso.evil.co.uk/acme, Copy Link|link", "29:30",
     "Opens evil.co.uk, not acme.example. Check it before you sign in.", "sso.evil.co.uk",
     "Unlock|lock.fill|P, Copy Link|link",
     "Open Link|safari|P|help=https://sso.evil.co.uk/acme, Copied|checkmark"},
    // The sender's domain in Unicode, the link's host as the parser gives it.
    {"LinkUnicodeDomain", Kind::linkUnicode, "xn--bcher-kva.de/konto",
     "Click to open https://xn--bcher-kva.de/konto", "",
     "Open Link|safari|P|help=https://xn--bcher-kva.de/konto, Copy Link|link", "29:30", "",
     "xn--bcher-kva.de", "Unlock|lock.fill|P, Copy Link|link",
     "Open Link|safari|P|help=https://xn--bcher-kva.de/konto, Copied|checkmark"},
    {"LinkWithoutHost", Kind::linkNoHost, "/only/a/path", "Click to open file:///only/a/path", "",
     "Open Link|safari|P|help=file:///only/a/path, Copy Link|link", "29:30", "", "",
     "Unlock|lock.fill|P, Copy Link|link", "Open Link|safari|P|help=file:///only/a/path, Copied|checkmark"},
    {"LinkWithoutDomain", Kind::linkNoDomain, "evil.test/x", "Click to open https://evil.test/x", "",
     "Open Link|safari|P|help=https://evil.test/x, Copy Link|link", "29:30", "", "evil.test",
     "Unlock|lock.fill|P, Copy Link|link", "Open Link|safari|P|help=https://evil.test/x, Copied|checkmark"},
    {"Expired", Kind::expired, "482913", "Click to copy", "", kCopy, "Expired", "", kSixBullets, kUnlock,
     kCopied},
    {"VaultLogin", Kind::vault, "", "Click to copy", "", kCopy, "", "", kSixBullets, kUnlock, kCopied},
};

// The cards' items, made at the fixture's clock.
class CardItems : public CodeViewsFixture {
public:
    // Uses makeItem's defaults of 30 s ago and 600 s valid, giving a countdown of 9:30. The link
    // kinds pass 30 and 1800, giving 29:30. Kind::expired passes 700 s ago against 600 s valid, so
    // its age reads "11 min".
    CodeItem make(Kind kind)
    {
        using O = CodeItem::Origin;
        const std::optional<QString> acme = QStringLiteral("acme.example");
        switch (kind) {
        case Kind::code:
            return makeItem(O::messages, kCode, std::nullopt, acme);
        case Kind::codeAndLink:
            return makeItem(O::mail, kCode, url("https://acme.example/login/magic?token=abc"), acme);
        case Kind::linkSame:
            return makeItem(O::mail, "", url("https://acme.example/login/magic?token=abc"), acme, 30, 1800);
        case Kind::linkSubdomain:
            return makeItem(O::mail, "", url("https://login.acme.example/s"), acme, 30, 1800);
        case Kind::linkCross:
            return makeItem(O::mail, "", url("https://sso.evil.co.uk/acme"), acme, 30, 1800);
        case Kind::linkUnicode:
            return makeItem(O::mail, "", url("https://bücher.de/konto"), QStringLiteral("bücher.de"), 30,
                            1800);
        case Kind::linkNoHost:
            return makeItem(O::mail, "", url("file:///only/a/path"), acme, 30, 1800);
        case Kind::linkNoDomain:
            return makeItem(O::mail, "", url("https://evil.test/x"), std::nullopt, 30, 1800);
        case Kind::expired:
            return makeItem(O::messages, kCode, std::nullopt, acme, 700);
        // Falls through to vaultItem(), which only yields the login after an unlock.
        case Kind::vault:
            break;
        }
        return vaultItem();
    }
};

class CodeCardTableTest : public CardItems, public testing::WithParamInterface<CardCase> {};

// The item is made while unlocked, because the vault kind needs that. The vault is then locked
// again so the card is built in its locked state.
TEST_P(CodeCardTableTest, ShowsTheItemLockedUnlockedAndCopied)
{
    const CardCase& c = GetParam();
    unlock();
    CodeItem shown = make(c.kind);
    m().vaultSession().lock();
    CodeCard card(shown, CodeCard::Style::menu, m(), nullptr, clock.function());
    // A vault login's code depends on the clock, so the expected well comes from the item instead
    // of the table.
    const QString vaultCode = c.kind == Kind::vault ? shown.code : QString();

    // Locked: bullets, ungrouped, or the host without its path; the gate's words.
    EXPECT_EQ(card.linkOnly() ? card.linkDetail() : card.shownCode(), QString::fromUtf8(c.lockedWell));
    EXPECT_EQ(card.wellHelp(), "Click to unlock");
    EXPECT_EQ(describe(card.actions()), c.lockedActions);
    // Domains only: the warning shows while locked too.
    EXPECT_EQ(card.linkWarning().value_or(""), c.warning);

    unlock();
    EXPECT_EQ(card.linkOnly() ? card.linkDetail() : card.shownCode(),
              vaultCode.isEmpty() ? QString::fromUtf8(c.well) : vaultCode);
    EXPECT_EQ(card.wellHelp(), c.wellHelp);
    // Compares the link button's help only when the header shows the button, and an empty string
    // otherwise.
    EXPECT_EQ(card.showsLinkButton() ? card.linkButtonHelp() : QString(), c.linkHelp);
    EXPECT_EQ(describe(card.actions()), c.actions);
    // The vault row has no countdown data in the table, so remaining and live are skipped for it.
    if (c.kind != Kind::vault) {
        EXPECT_EQ(card.remaining(), c.remaining);
        EXPECT_EQ(card.live(), c.kind != Kind::expired);
    }
    EXPECT_EQ(card.linkWarning().value_or(""), c.warning);
    EXPECT_FALSE(card.showsDismiss()); // menu style always shows the age
    // The expired item was received 700 s before the clock, giving "11 min"; every other item
    // reads "now".
    EXPECT_EQ(card.age(), c.kind == Kind::expired ? "11 min" : "now");

    card.copy();
    EXPECT_TRUE(card.held());
    EXPECT_EQ(describe(card.actions()), c.heldActions);
    // Another copy takes the "Copied" away again.
    clipboard.copyElsewhere("something else");
    EXPECT_FALSE(card.held());
}

// Each instance is named after its row's name field.
INSTANTIATE_TEST_SUITE_P(Items, CodeCardTableTest, testing::ValuesIn(kCardCases),
                         [](const testing::TestParamInfo<CardCase>& info) {
                             return std::string(info.param.name);
                         });

class CodeCardTest : public CodeViewsFixture {};

// What a screen reader says for the card and for its code well. In the popover the card is an item
// of the list, named like a row; in the banner the window says what arrived.
enum class Shown { unlocked, locked, copied };

// card is the expected accessible name of the whole card; well is the name of its code well.
struct SpokenCase {
    const char* name;
    Kind kind;
    CodeCard::Style style;
    Shown shown;
    const char* card; // "%code": a vault login's current code as the code text reads it
    const char* well;
};

const char* const kSpokenCode = "Code 4 8 2 9 1 3";

// The menu style ends with the age, plus "Expired" or "Copied" when those apply. The banner rows
// drop the age, so "Code" gives "Acme, Code 4 8 2 9 1 3".
const SpokenCase kSpokenCases[] = {
    {"Code", Kind::code, CodeCard::Style::menu, Shown::unlocked, "Acme, Code 4 8 2 9 1 3, now", kSpokenCode},
    // The well is the code text: its bullets; the card says what they mean.
    {"CodeLocked", Kind::code, CodeCard::Style::menu, Shown::locked, "Acme, Locked, now",
     "Code \u2022 \u2022 \u2022 \u2022 \u2022 \u2022"},
    {"CodeCopied", Kind::code, CodeCard::Style::menu, Shown::copied, "Acme, Code 4 8 2 9 1 3, now, Copied",
     kSpokenCode},
    {"Expired", Kind::expired, CodeCard::Style::menu, Shown::unlocked,
     "Acme, Code 4 8 2 9 1 3, 11 min, Expired", kSpokenCode},
    {"CodeAndLink", Kind::codeAndLink, CodeCard::Style::menu, Shown::unlocked, "Acme, Code 4 8 2 9 1 3, now",
     kSpokenCode},
    {"Link", Kind::linkSame, CodeCard::Style::menu, Shown::unlocked, "Acme, Sign-in link, acme.example, now",
     "acme.example/login/magic"},
    // Locked, the link's path is not shown and not said.
    {"LinkLocked", Kind::linkSame, CodeCard::Style::menu, Shown::locked,
     "Acme, Sign-in link, acme.example, now", "acme.example"},
    {"LinkWithoutHost", Kind::linkNoHost, CodeCard::Style::menu, Shown::unlocked, "Acme, Sign-in link, now",
     "/only/a/path"},
    // The card shows a vault login's age as it shows any other.
    {"Vault", Kind::vault, CodeCard::Style::menu, Shown::unlocked, "GitHub, %code, now", "%code"},
    {"Banner", Kind::code, CodeCard::Style::banner, Shown::unlocked, "Acme, Code 4 8 2 9 1 3", kSpokenCode},
    {"BannerLocked", Kind::code, CodeCard::Style::banner, Shown::locked, "Acme, Locked",
     "Code \u2022 \u2022 \u2022 \u2022 \u2022 \u2022"},
    {"BannerLink", Kind::linkSame, CodeCard::Style::banner, Shown::unlocked,
     "Acme, Sign-in link, acme.example", "acme.example/login/magic"},
};

class CodeCardSpokenTest : public CardItems, public testing::WithParamInterface<SpokenCase> {};

TEST_P(CodeCardSpokenTest, IsNamedByWhatItShows)
{
    const SpokenCase& c = GetParam();
    unlock();
    const CodeItem shown = make(c.kind);
    // Only the locked rows relock; copied rows copy once the card exists and assert it is held
    // before the names are read.
    if (c.shown == Shown::locked) {
        m().vaultSession().lock();
    }
    CodeCard card(shown, c.style, m(), nullptr, clock.function());
    if (c.shown == Shown::copied) {
        card.copy();
        ASSERT_TRUE(card.held());
    }
    // Replaces %code with CodeText's accessible name for the item's code, which is needed for the
    // vault row whose code depends on the clock.
    const QString code = CodeText{shown.code}.accessibleName();
    EXPECT_EQ(card.accessibleName(), QString::fromUtf8(c.card).replace("%code", code));
    EXPECT_EQ(card.wellName(), QString::fromUtf8(c.well).replace("%code", code));
}

INSTANTIATE_TEST_SUITE_P(Items, CodeCardSpokenTest, testing::ValuesIn(kSpokenCases),
                         [](const testing::TestParamInfo<SpokenCase>& info) {
                             return std::string(info.param.name);
                         });

// The name follows the lock: the banner that said "Locked" says the code once unlocked.
TEST_F(CodeCardTest, TheNameFollowsTheLock)
{
    // The fixture starts locked, so the banner is named "Locked" until unlock() runs.
    CodeCard card(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), CodeCard::Style::banner, m(),
                  nullptr, clock.function());
    EXPECT_EQ(card.accessibleName(), "Acme, Locked");
    unlock();
    EXPECT_EQ(card.accessibleName(), "Acme, Code 4 8 2 9 1 3");
}

TEST_F(CodeCardTest, BlurCodesConcealsUntilThePointerIsOnTheCard)
{
    set(Prefs::Key::blurCodes, true);
    // No unlock here, so the concealed text is the locked bullets.
    CodeCard card(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), CodeCard::Style::menu, m());
    EXPECT_TRUE(card.codeText().concealed);
    EXPECT_DOUBLE_EQ(card.codeText().blurRadius(), 7.2);
    card.setHoveringCard(true);
    EXPECT_FALSE(card.codeText().concealed);
    card.setHoveringCard(false);
    EXPECT_TRUE(card.codeText().concealed);
    // Locked, the bullets blur the same way.
    EXPECT_EQ(card.codeText().code, QString(6, QChar(0x2022)));
}

TEST_F(CodeCardTest, TurnsExpiredAtTheFirstTickAtOrAfterTheEnd)
{
    // The item is received at the clock's start and valid for 2 s, so the countdown starts at
    // "0:02".
    CodeCard card(makeItem(CodeItem::Origin::messages, kCode, std::nullopt, std::nullopt, 0, 2),
                  CodeCard::Style::menu, m(), nullptr, clock.function());
    int changes = 0;
    // Counts every changed signal so the test can show that the ticks emitted them.
    QObject::connect(&card, &CodeCard::changed, [&] { ++changes; });
    EXPECT_EQ(card.remaining(), "0:02");
    advance(1999);
    EXPECT_TRUE(card.live());
    // The 2000th millisecond lands exactly on the end, and a tick at that moment counts as
    // expired.
    advance(1);
    EXPECT_FALSE(card.live());
    EXPECT_EQ(card.remaining(), "Expired");
    EXPECT_GE(changes, 2);
}

// The unlock gate, with the user answering the prompt.
struct GateCase {
    const char* name;
    int clicks;
    bool allow;   // the prompt's answer
    bool codesOn; // "receivedCodes"
    int expectedPrompts;
    int expectedCopies;
};

// Two clicks while locked still give one prompt and one copy. A refusal leaves Unlock showing.
// With receivedCodes off, the unlock succeeds but nothing is copied and Copy shows.
const GateCase kGateCases[] = {
    {"OneClickAsksOnceAndCopies", 1, true, true, 1, 1},
    {"TwoClicksWhileLockedCopyOnce", 2, true, true, 1, 1},
    {"RefusedUnlockChangesNothing", 1, false, true, 1, 0},
    {"ModelRefusalShowsNoCopied", 1, true, false, 1, 0},
};

class CodeCardGateTest : public CodeViewsFixture, public testing::WithParamInterface<GateCase> {};

TEST_P(CodeCardGateTest, RunsTheActionOnceAfterASuccessfulUnlock)
{
    const GateCase& c = GetParam();
    set(Prefs::Key::receivedCodes, c.codesOn);
    CodeCard card(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), CodeCard::Style::menu, m(),
                  nullptr, clock.function());
    for (int i = 0; i < c.clicks; ++i) {
        card.clickWell();
    }
    ASSERT_EQ(int(prompts.size()), c.expectedPrompts);
    // Nothing may reach the clipboard before the prompt is answered.
    EXPECT_TRUE(clipboard.copies.empty());
    // A null exception_ptr answers the prompt with success; a runtime_error answers it with a
    // refusal.
    prompt().answer(c.allow ? nullptr : std::make_exception_ptr(std::runtime_error("refused")));
    EXPECT_EQ(int(clipboard.copies.size()), c.expectedCopies);
    EXPECT_EQ(card.held(), c.expectedCopies > 0);
    EXPECT_EQ(describe(card.actions()), c.allow ? (c.expectedCopies ? kCopied : kCopy) : kUnlock);
}

INSTANTIATE_TEST_SUITE_P(Gate, CodeCardGateTest, testing::ValuesIn(kGateCases),
                         [](const testing::TestParamInfo<GateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CodeCardTest, AVaultLoginCopiesTheCodeCurrentWhenTheUnlockEnds)
{
    unlock();
    const CodeItem login = vaultItem();
    m().vaultSession().lock();
    CodeCard card(login, CodeCard::Style::menu, m(), nullptr, clock.function());
    card.copy();
    // The prompt stays open across the end of the TOTP step.
    const qint64 toNextStep = login.expires.toMSecsSinceEpoch() - clock.now().toMSecsSinceEpoch();
    clock.advance(toNextStep + 1000);
    prompt().answer();
    ASSERT_EQ(clipboard.copies.size(), 1u);
    // Recomputes the login from the saved vault entry at the new clock. The copy must match this
    // code and not the one captured before the prompt.
    const std::optional<CodeItem> current = CodeItem::fromVault(saved[0], clock.now());
    ASSERT_TRUE(current);
    EXPECT_NE(current->code, login.code);
    EXPECT_EQ(clipboard.copies[0].text, current->code);
}

TEST_F(CodeCardTest, MenuKeysLeaveTextFieldsTheirOwn)
{
    unlock();
    CodeCard code(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), CodeCard::Style::menu, m());
    CodeCard link(makeItem(CodeItem::Origin::mail, "", url("https://acme.example/a")), CodeCard::Style::menu,
                  m());
    CodeCard banner(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), CodeCard::Style::banner, m());
    using F = CodeCard::TextFocus;
    // A field with a selection keeps the copy key for itself. A plain field and no focus both
    // copy, which accounts for the two copies.
    EXPECT_FALSE(code.copyKey(F::fieldWithSelection));
    EXPECT_TRUE(clipboard.copies.empty());
    EXPECT_TRUE(code.copyKey(F::field));
    EXPECT_TRUE(code.copyKey(F::none));
    EXPECT_EQ(clipboard.copies.size(), 2u);
    // The banner style does not handle the copy key.
    EXPECT_FALSE(banner.copyKey(F::none));
    EXPECT_FALSE(code.returnKey(F::none)); // Return opens link-only cards only
    EXPECT_FALSE(link.returnKey(F::field));
    EXPECT_TRUE(desktop.calls.isEmpty());
    EXPECT_TRUE(link.returnKey(F::none));
    // Opening a link hides first and then opens the URL, in that order.
    EXPECT_EQ(desktop.calls, QStringList({"hide", "open https://acme.example/a"}));
}

} // namespace
