/*
 * Tests CodeRow, the model behind a menu row, on a fixture that supplies the model m(), a clock, a
 * clipboard, item makers and unlock(). Tables check three things: how the preview context drops a
 * leading "service:" prefix; that look() agrees with every single accessor and with the accessible
 * name in each state; and that a locked code is masked with one bullet per visible character on
 * both the row and a CodeCard. Plain tests cover digit grouping, blur until hover, the locked
 * state, the copied and expired statuses, vault sublines, regrouping after setItem and selection.
 * A test that never calls unlock() sees the model locked.
 */
#include "CodeViewsSupport.h"

#include "UI/CodeCard/CodeCard.h"
#include "UI/Components/CodeText.h"
#include "UI/MenuBar/CodeRow.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace CodeViews;

struct ContextCase {
    const char* name;
    const char* service;
    const char* preview;
    const char* context;
};

// The prefix is matched without regard to case, and whitespace after the colon and at the end is
// trimmed. "Acme 482913" has no colon, so it is kept. "acme:  " leaves nothing, so no preview is
// shown.
const ContextCase kContextCases[] = {
    {"PrefixDropped", "Acme", "Acme: 482913 is your code", "482913 is your code"},
    {"PrefixInAnyCase", "Acme", "ACME:\t 482913 is your code \t", "482913 is your code"},
    {"NameElsewhereKept", "Acme", "Your Acme code: 482913", "Your Acme code: 482913"},
    {"NameWithoutColonKept", "Acme", "Acme 482913", "Acme 482913"},
    {"OnlyThePrefix", "Acme", "acme:  ", ""},
};

class CodeRowContextTest : public CodeViewsFixture, public testing::WithParamInterface<ContextCase> {};

TEST_P(CodeRowContextTest, DropsTheServicePrefix)
{
    const ContextCase& c = GetParam();
    unlock();
    CodeItem shown = makeItem(CodeItem::Origin::messages, kCode, std::nullopt);
    shown.service = c.service;
    shown.preview = c.preview;
    CodeRow row(shown, m());
    EXPECT_EQ(row.context(), c.context);
    // With blur off and the model unlocked, showsPreview() is true just when the context is not
    // empty.
    EXPECT_EQ(row.showsPreview(), !QString(c.context).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Previews, CodeRowContextTest, testing::ValuesIn(kContextCases),
                         [](const testing::TestParamInfo<ContextCase>& info) {
                             return std::string(info.param.name);
                         });

class CodeRowTest : public CodeViewsFixture {};

TEST_F(CodeRowTest, ACodeRowUnlockedShowsTheGroupedCodeAndItsRing)
{
    unlock();
    CodeItem shown = makeItem(CodeItem::Origin::mail, kCode, url("https://acme.example/a"));
    CodeRow row(shown, m());
    // Six digits are grouped three and three, with an en space (U+2002) between the groups.
    EXPECT_EQ(row.code(), QString::fromUtf8("482\u2002913"));
    EXPECT_EQ(row.indicator(), CodeRow::Indicator::ring);
    EXPECT_EQ(row.codeTone(), CodeRow::Tone::primary);
    EXPECT_EQ(row.status(), CodeRow::Status::none);
    EXPECT_EQ(row.age(), "now");
    EXPECT_EQ(row.subline(), QString::fromUtf8("Work Mail \u00B7 acme.example"));
    // Unconcealed, the help text is the item's snippet.
    EXPECT_EQ(row.help(), shown.snippet);
    EXPECT_FALSE(row.showsOpen());
    EXPECT_DOUBLE_EQ(row.codeBlur(), 0);
}

TEST_F(CodeRowTest, BlurCodesHidesTheCodeAndPreviewUntilHover)
{
    set(Prefs::Key::blurCodes, true);
    unlock();
    CodeItem shown = makeItem(CodeItem::Origin::messages, kCode, std::nullopt);
    CodeRow row(shown, m());
    EXPECT_TRUE(row.concealed());
    // A blur of 4 while concealed. The help text falls back to origination(), so the tooltip does
    // not show the snippet either.
    EXPECT_DOUBLE_EQ(row.codeBlur(), 4);
    EXPECT_FALSE(row.showsPreview());
    EXPECT_EQ(row.help(), shown.origination());
    row.setHovering(true);
    // Hovering lifts the concealment at once: no blur, the preview is back and the snippet is the
    // help text again.
    EXPECT_FALSE(row.concealed());
    EXPECT_DOUBLE_EQ(row.codeBlur(), 0);
    EXPECT_TRUE(row.showsPreview());
    EXPECT_EQ(row.help(), shown.snippet);
}

TEST_F(CodeRowTest, LockedShowsBulletsUnblurredAndOpensHelpWithTheHostOnly)
{
    set(Prefs::Key::blurCodes, true);
    // No unlock() here, so the row is built while the model is locked.
    CodeRow code(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), m());
    EXPECT_EQ(code.code(), QString(6, QChar(0x2022)));
    // Locked rows are not blurred even with blurCodes on, since the bullets already hide the code.
    EXPECT_DOUBLE_EQ(code.codeBlur(), 0);
    EXPECT_FALSE(code.showsPreview());
    CodeRow link(makeItem(CodeItem::Origin::mail, "", url("https://acme.example/login?t=1")), m());
    EXPECT_TRUE(link.showsOpen());
    // While locked, the open help shows only the host of the link.
    EXPECT_EQ(link.openHelp(), "acme.example");
    unlock();
    EXPECT_EQ(link.openHelp(), "acme.example"); // concealed by blurCodes until hovered
    link.setHovering(true);
    // Only unlocked and hovered does the open help show the full URL.
    EXPECT_EQ(link.openHelp(), "https://acme.example/login?t=1");
}

TEST_F(CodeRowTest, ACopiedRowShowsCopiedUntilSomethingElseIsCopied)
{
    unlock();
    // Rows whose status depends on time get the fixture clock's function.
    CodeRow row(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), m(), clock.function());
    row.click();
    EXPECT_EQ(row.status(), CodeRow::Status::copied);
    EXPECT_EQ(row.statusText(), "Copied");
    EXPECT_EQ(row.indicator(), CodeRow::Indicator::check);
    EXPECT_EQ(row.codeTone(), CodeRow::Tone::accent);
    // A copy of other text clears the copied status, so the row follows the clipboard rather than
    // a flag it sets itself.
    clipboard.copyElsewhere("other");
    EXPECT_EQ(row.status(), CodeRow::Status::none);
    EXPECT_EQ(row.indicator(), CodeRow::Indicator::ring);
}

TEST_F(CodeRowTest, AnExpiredRowShowsExpiredAnEmptyColumnAndStillCopies)
{
    unlock();
    // The item here is 700 s old, which is past expiry. The look table speaks this age as "11
    // min", so the age is rounded down to whole minutes.
    CodeRow row(makeItem(CodeItem::Origin::messages, kCode, std::nullopt, std::nullopt, 700), m(),
                clock.function());
    EXPECT_EQ(row.statusText(), "Expired");
    EXPECT_EQ(row.indicator(), CodeRow::Indicator::none);
    EXPECT_EQ(row.codeTone(), CodeRow::Tone::tertiary);
    row.click();
    // Even expired, a click copies the raw code, without the grouping space.
    EXPECT_EQ(copiedTexts(), QStringList{kCode});
}

TEST_F(CodeRowTest, VaultRowsShowNoAgeNoPreviewAndNoStraySeparator)
{
    unlock();
    CodeItem login = vaultItem();
    CodeRow row(login, m());
    EXPECT_EQ(row.age(), "");
    EXPECT_FALSE(row.showsPreview());
    // The subline joins the account label and the source label with a middle dot.
    EXPECT_EQ(row.subline(), QString::fromUtf8("octo \u00B7 Bitwarden"));
    login.accountLabel.clear();
    row.setItem(login);
    // When either label is empty it is left out together with its separator.
    EXPECT_EQ(row.subline(), "Bitwarden");
    login.sourceLabel.clear();
    login.accountLabel = "octo";
    row.setItem(login);
    EXPECT_EQ(row.subline(), "octo");
    EXPECT_FALSE(row.pinned());
    m().search().togglePin(login);
    // pinned() reads the model's pin state live: toggling the pin in the model is seen without a
    // setItem.
    EXPECT_TRUE(row.pinned());
}

TEST_F(CodeRowTest, SelectionIsSetFromOutside)
{
    CodeRow row(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), m());
    int changes = 0;
    // Counts emissions of changed, to show which setters signal.
    QObject::connect(&row, &CodeRow::changed, [&] { ++changes; });
    EXPECT_DOUBLE_EQ(row.backgroundOpacity(), 0);
    row.setHovering(true);
    EXPECT_DOUBLE_EQ(row.backgroundOpacity(), 0.07);
    row.setSelected(true);
    EXPECT_DOUBLE_EQ(row.backgroundOpacity(), 0.14);
    row.setSelected(true);
    // Hovering and the first selection emit once each. Selecting again with the same value emits
    // nothing, which makes 2. The background opacity goes from 0 to 0.07 on hover and to 0.14 once
    // selected.
    EXPECT_EQ(changes, 2);
}

// The widget draws from look(): in every state it must say what the single functions say.
enum class Shown { code, link, vault, pinned, expired, copied };

// One state for the look tests: the kind of item and the three switches that shape the row.
struct LookCase {
    const char* name;
    Shown shown;
    bool unlocked;
    bool blurCodes;
    bool hovering;
    // What a screen reader says for the row; "%code" stands for a vault login's current code.
    const char* spoken;
};

const LookCase kLookCases[] = {
    {"Code", Shown::code, true, false, false, "Acme, Code 4 8 2 9 1 3, now"},
    // The blur is for onlookers' eyes; the user asked to hear the code.
    {"CodeBlurred", Shown::code, true, true, false, "Acme, Code 4 8 2 9 1 3, now"},
    {"CodeBlurredHovered", Shown::code, true, true, true, "Acme, Code 4 8 2 9 1 3, now"},
    // The bullets say nothing but that the code is hidden.
    {"CodeLocked", Shown::code, false, true, false, "Acme, Locked, now"},
    {"Link", Shown::link, true, false, false, "Acme, Sign-in link, acme.example, now"},
    {"LinkBlurred", Shown::link, true, true, false, "Acme, Sign-in link, acme.example, now"},
    {"LinkLocked", Shown::link, false, false, false, "Acme, Sign-in link, acme.example, now"},
    // No age and no stray separator.
    {"Vault", Shown::vault, true, false, false, "GitHub, %code"},
    {"VaultPinned", Shown::pinned, true, false, false, "GitHub, Pinned, %code"},
    {"Expired", Shown::expired, true, false, false, "Acme, Code 4 8 2 9 1 3, 11 min, Expired"},
    {"Copied", Shown::copied, true, false, false, "Acme, Code 4 8 2 9 1 3, now, Copied"},
};

class CodeRowLookTest : public CodeViewsFixture, public testing::WithParamInterface<LookCase> {
public:
    // The row of the case, in its state.
    std::unique_ptr<CodeRow> make(const LookCase& c)
    {
        set(Prefs::Key::blurCodes, c.blurCodes);
        // A case with unlocked false skips unlock(), so its row is locked.
        if (c.unlocked) {
            unlock();
        }
        CodeItem shown;
        switch (c.shown) {
        case Shown::link:
            shown = makeItem(CodeItem::Origin::mail, "", url("https://acme.example/in?t=1"));
            break;
        case Shown::vault:
        case Shown::pinned:
            shown = vaultItem();
            break;
        case Shown::expired:
            shown = makeItem(CodeItem::Origin::messages, kCode, std::nullopt, std::nullopt, 700);
            break;
        case Shown::code:
        case Shown::copied:
            shown = makeItem(CodeItem::Origin::messages, kCode, std::nullopt);
            break;
        }
        // The pin is set in the model before the row is built.
        if (c.shown == Shown::pinned) {
            m().search().togglePin(shown);
        }
        auto row = std::make_unique<CodeRow>(shown, m(), clock.function());
        row->setHovering(c.hovering);
        // The click comes after hovering is set, so the copied case reads its state after both.
        if (c.shown == Shown::copied) {
            row->click();
        }
        return row;
    }
};

TEST_P(CodeRowLookTest, SaysWhatEachFieldSays)
{
    const std::unique_ptr<CodeRow> made = make(GetParam());
    const CodeRow& row = *made;
    // A single look() snapshot is compared field by field. Context and openHelp must be empty
    // whenever their part is not shown.
    const CodeRow::Look look = row.look();
    EXPECT_EQ(look.service, row.service());
    EXPECT_EQ(look.pinned, row.pinned());
    EXPECT_EQ(look.age, row.age());
    EXPECT_EQ(look.status, row.status());
    EXPECT_EQ(look.statusText, row.statusText());
    EXPECT_EQ(look.subline, row.subline());
    EXPECT_EQ(look.showsPreview, row.showsPreview());
    EXPECT_EQ(look.context, row.showsPreview() ? row.context() : QString());
    EXPECT_EQ(look.showsOpen, row.showsOpen());
    EXPECT_EQ(look.openHelp, row.showsOpen() ? row.openHelp() : QString());
    EXPECT_EQ(look.indicator, row.indicator());
    EXPECT_EQ(look.code, row.code());
    EXPECT_EQ(look.codeTone, row.codeTone());
    EXPECT_DOUBLE_EQ(look.codeBlur, row.codeBlur());
    EXPECT_EQ(look.help, row.help());
    EXPECT_EQ(look.accessibleName, row.accessibleName());
}

TEST_P(CodeRowLookTest, IsNamedByWhatItShows)
{
    const LookCase& c = GetParam();
    const std::unique_ptr<CodeRow> row = make(c);
    QString spoken = QString::fromUtf8(c.spoken);
    // For the vault cases, "%code" is replaced with what CodeText says for the item's current
    // code.
    spoken.replace("%code", CodeText{row->item().code}.accessibleName());
    EXPECT_EQ(row->accessibleName(), spoken);
}

INSTANTIATE_TEST_SUITE_P(States, CodeRowLookTest, testing::ValuesIn(kLookCases),
                         [](const testing::TestParamInfo<LookCase>& info) {
                             return std::string(info.param.name);
                         });

// The grouped code is kept between ticks: a new item's code replaces it.
TEST_F(CodeRowTest, ANewCodeIsGroupedAnew)
{
    unlock();
    CodeItem shown = makeItem(CodeItem::Origin::messages, kCode, std::nullopt);
    CodeRow row(shown, m());
    EXPECT_EQ(row.look().code, QString::fromUtf8("482\u2002913"));
    // Eight digits regroup as four and four after setItem, in look() and in code() alike.
    shown.code = QStringLiteral("12345678");
    row.setItem(shown);
    EXPECT_EQ(row.look().code, QString::fromUtf8("1234\u20025678"));
    EXPECT_EQ(row.code(), QString::fromUtf8("1234\u20025678"));
}

// A locked code shows one bullet for each character as users see them, on the card and in the rows
// alike: a digit outside the BMP is two UTF-16 units, a digit with a combining mark two code points.
struct MaskCase {
    const char* name;
    const char* code;
    int bullets;
};

// As worked numbers: MixedPlanes is 7 UTF-16 units but 5 bullets, and CombiningMarks is 6 code
// points but 3 bullets.
const MaskCase kMaskCases[] = {
    {"Ascii", "482913", 6},
    {"MathematicalBold", "\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2\U0001D7D3\U0001D7D4", 6},
    {"MixedPlanes", "4\U0001D7D08\U0001D7D19", 5},
    {"FullWidth", "\uFF14\uFF18\uFF12\uFF19", 4},
    {"CombiningMarks", "4\u03028\u03022\u0302", 3},
};

class CodeMaskTest : public CodeViewsFixture, public testing::WithParamInterface<MaskCase> {};

TEST_P(CodeMaskTest, LockedShowsOneBulletPerCharacter)
{
    const MaskCase& c = GetParam();
    const QString code = QString::fromUtf8(c.code);
    const QString bullets(c.bullets, QChar(0x2022));
    const CodeItem item = makeItem(CodeItem::Origin::messages, code, std::nullopt);
    CodeRow row(item, m());
    // The card is built from the same item while still locked, so the row and the card are checked
    // against the same masked form.
    CodeCard card(item, CodeCard::Style::menu, m(), nullptr, clock.function());
    EXPECT_EQ(row.code(), bullets);
    EXPECT_EQ(card.shownCode(), bullets);
    EXPECT_EQ(card.codeText().code, bullets);

    unlock();
    // Only the card is checked again after unlocking.
    EXPECT_EQ(card.shownCode(), code) << "unlocked, the code itself";
}

INSTANTIATE_TEST_SUITE_P(Codes, CodeMaskTest, testing::ValuesIn(kMaskCases),
                         [](const testing::TestParamInfo<MaskCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
