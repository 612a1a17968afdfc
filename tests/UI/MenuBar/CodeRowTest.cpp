#include "CodeViewsSupport.h"

#include "UI/MenuBar/CodeRow.h"

#include <gtest/gtest.h>

namespace {

using namespace CodeViews;

struct ContextCase {
    const char* name;
    const char* service;
    const char* preview;
    const char* context;
};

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
    EXPECT_EQ(row.showsPreview(), !QString(c.context).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Previews, CodeRowContextTest, testing::ValuesIn(kContextCases),
                         [](const testing::TestParamInfo<ContextCase>& info) { return std::string(info.param.name); });

class CodeRowTest : public CodeViewsFixture {};

TEST_F(CodeRowTest, ACodeRowUnlockedShowsTheGroupedCodeAndItsRing)
{
    unlock();
    CodeItem shown = makeItem(CodeItem::Origin::mail, kCode, url("https://acme.example/a"));
    CodeRow row(shown, m());
    EXPECT_EQ(row.code(), QString::fromUtf8("482\u2002913"));
    EXPECT_EQ(row.indicator(), CodeRow::Indicator::ring);
    EXPECT_EQ(row.codeTone(), CodeRow::Tone::primary);
    EXPECT_EQ(row.status(), CodeRow::Status::none);
    EXPECT_EQ(row.age(), "now");
    EXPECT_EQ(row.subline(), QString::fromUtf8("Work Mail \u00B7 acme.example"));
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
    EXPECT_DOUBLE_EQ(row.codeBlur(), 4);
    EXPECT_FALSE(row.showsPreview());
    EXPECT_EQ(row.help(), shown.origination());
    row.setHovering(true);
    EXPECT_FALSE(row.concealed());
    EXPECT_DOUBLE_EQ(row.codeBlur(), 0);
    EXPECT_TRUE(row.showsPreview());
    EXPECT_EQ(row.help(), shown.snippet);
}

TEST_F(CodeRowTest, LockedShowsBulletsUnblurredAndOpensHelpWithTheHostOnly)
{
    set(Prefs::Key::blurCodes, true);
    CodeRow code(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), m());
    EXPECT_EQ(code.code(), QString(6, QChar(0x2022)));
    EXPECT_DOUBLE_EQ(code.codeBlur(), 0);
    EXPECT_FALSE(code.showsPreview());
    CodeRow link(makeItem(CodeItem::Origin::mail, "", url("https://acme.example/login?t=1")), m());
    EXPECT_TRUE(link.showsOpen());
    EXPECT_EQ(link.openHelp(), "acme.example");
    unlock();
    EXPECT_EQ(link.openHelp(), "acme.example"); // concealed by blurCodes until hovered
    link.setHovering(true);
    EXPECT_EQ(link.openHelp(), "https://acme.example/login?t=1");
}

TEST_F(CodeRowTest, ACopiedRowShowsCopiedUntilSomethingElseIsCopied)
{
    unlock();
    CodeRow row(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), m(), clock.function());
    row.click();
    EXPECT_EQ(row.status(), CodeRow::Status::copied);
    EXPECT_EQ(row.statusText(), "Copied");
    EXPECT_EQ(row.indicator(), CodeRow::Indicator::check);
    EXPECT_EQ(row.codeTone(), CodeRow::Tone::accent);
    clipboard.copyElsewhere("other");
    EXPECT_EQ(row.status(), CodeRow::Status::none);
    EXPECT_EQ(row.indicator(), CodeRow::Indicator::ring);
}

TEST_F(CodeRowTest, AnExpiredRowShowsExpiredAnEmptyColumnAndStillCopies)
{
    unlock();
    CodeRow row(makeItem(CodeItem::Origin::messages, kCode, std::nullopt, std::nullopt, 700), m(), clock.function());
    EXPECT_EQ(row.statusText(), "Expired");
    EXPECT_EQ(row.indicator(), CodeRow::Indicator::none);
    EXPECT_EQ(row.codeTone(), CodeRow::Tone::tertiary);
    row.click();
    EXPECT_EQ(copiedTexts(), QStringList{kCode});
}

TEST_F(CodeRowTest, VaultRowsShowNoAgeNoPreviewAndNoStraySeparator)
{
    unlock();
    CodeItem login = vaultItem();
    CodeRow row(login, m());
    EXPECT_EQ(row.age(), "");
    EXPECT_FALSE(row.showsPreview());
    EXPECT_EQ(row.subline(), QString::fromUtf8("octo \u00B7 Bitwarden"));
    login.accountLabel.clear();
    row.setItem(login);
    EXPECT_EQ(row.subline(), "Bitwarden");
    login.sourceLabel.clear();
    login.accountLabel = "octo";
    row.setItem(login);
    EXPECT_EQ(row.subline(), "octo");
    EXPECT_FALSE(row.pinned());
    m().search().togglePin(login);
    EXPECT_TRUE(row.pinned());
}

TEST_F(CodeRowTest, SelectionIsSetFromOutside)
{
    CodeRow row(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), m());
    int changes = 0;
    QObject::connect(&row, &CodeRow::changed, [&] { ++changes; });
    EXPECT_DOUBLE_EQ(row.backgroundOpacity(), 0);
    row.setHovering(true);
    EXPECT_DOUBLE_EQ(row.backgroundOpacity(), 0.07);
    row.setSelected(true);
    EXPECT_DOUBLE_EQ(row.backgroundOpacity(), 0.14);
    row.setSelected(true);
    EXPECT_EQ(changes, 2);
}

} // namespace
