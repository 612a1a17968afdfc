/*
 * Checks which entries CodeMenu offers for each kind of item, and that the entries act on the
 * model, clipboard and unlock prompt. Each table row builds one item in a CodeViewsFixture, joins
 * the titles with bars after writing each divider as a dash, compares the result with the row,
 * then locks the vault and expects only the unlock entry. The fixed tests keep entries made while
 * unlocked and call them after a lock, check that unlocking prompts once, that ampersands are
 * doubled, and that removal entries change the model's items and ignored senders.
 */
#include "CodeViewsSupport.h"

#include "UI/MenuBar/CodeMenu.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace CodeViews;

enum class Kind {
    messagesCode,
    mailCodeAndLink,
    mailLinkOnly,
    vaultUnpinned,
    vaultPinned,
    test,
    emptySender,
    noSmsApp
};

struct MenuCase {
    const char* name;
    Kind kind;
    // A divider has an empty title in the menu and is rewritten as "-" before the comparison, so
    // "-|-" means two dividers side by side.
    const char* titles; // "|" between entries, "-" for a divider
};

// An empty sender drops the Ignore entry; a missing app entry still leaves both dividers around
// its place, as in the test and no-SMS-application rows.
const MenuCase kMenuCases[] = {
    {"MessagesCode", Kind::messagesCode,
     "Copy Code|Copy Message|-|Open in Messages|-|Clear|Not a Code|Ignore All from +15550100"},
    {"MailCodeAndLink", Kind::mailCodeAndLink,
     "Open Link|Copy Link|Copy Code|Copy Message|-|Open Mail App|-|Clear|Not a Code|Ignore All from "
     "login@acme.example"},
    {"MailLinkOnly", Kind::mailLinkOnly,
     "Open Link|Copy Link|Copy Message|-|Open Mail App|-|Clear|Not a Sign-In Link|Ignore All from "
     "login@acme.example"},
    {"VaultUnpinned", Kind::vaultUnpinned, "Copy Code|Pin Login"},
    {"VaultPinned", Kind::vaultPinned, "Copy Code|Unpin Login"},
    {"TestItemKeepsBothDividers", Kind::test, "Copy Code|Copy Message|-|-|Clear|Not a Code"},
    {"EmptySender", Kind::emptySender, "Copy Code|Copy Message|-|Open in Messages|-|Clear|Not a Code"},
    {"NoDefaultSmsApplication", Kind::noSmsApp,
     "Copy Code|Copy Message|-|-|Clear|Not a Code|Ignore All from +15550100"},
};

class CodeMenuTableTest : public CodeViewsFixture, public testing::WithParamInterface<MenuCase> {};

TEST_P(CodeMenuTableTest, OffersTheEntriesOfItsKind)
{
    const MenuCase& c = GetParam();
    unlock();
    using O = CodeItem::Origin;
    CodeItem shown;
    switch (c.kind) {
    case Kind::messagesCode:
    case Kind::noSmsApp:
        shown = makeItem(O::messages, kCode, std::nullopt);
        break;
    case Kind::mailCodeAndLink:
        shown = makeItem(O::mail, kCode, url("https://acme.example/a"));
        break;
    case Kind::mailLinkOnly:
        shown = makeItem(O::mail, "", url("https://acme.example/a"));
        break;
    case Kind::vaultPinned:
        m().search().togglePin(vaultItem());
        // The vault item is pinned first, then shown through the unpinned case, so its menu offers
        // Unpin instead of Pin.
        [[fallthrough]];
    case Kind::vaultUnpinned:
        shown = vaultItem();
        break;
    case Kind::test:
        shown = makeItem(O::test, kCode, std::nullopt);
        // With the sender cleared, the test item offers no Ignore entry.
        shown.sender.clear();
        break;
    case Kind::emptySender:
        shown = makeItem(O::messages, kCode, std::nullopt);
        shown.sender.clear();
        break;
    }
    if (c.kind == Kind::noSmsApp) {
        // Only mailto has a default handler, so Open in Messages is left out while the dividers on
        // both sides stay.
        desktop.defaultSchemes = {"mailto"};
    }
    QStringList titles = CodeMenu(shown, m()).titles();
    // The pattern ^$ matches only empty titles, so each divider becomes "-" and no other title
    // changes.
    titles.replaceInStrings(QRegularExpression("^$"), "-");
    EXPECT_EQ(titles.join('|'), c.titles);

    // Whatever the kind, a locked vault leaves only the unlock entry.
    m().vaultSession().lock();
    EXPECT_EQ(CodeMenu(shown, m()).titles(), QStringList{QString::fromUtf8("Unlock…")});
}

INSTANTIATE_TEST_SUITE_P(Items, CodeMenuTableTest, testing::ValuesIn(kMenuCases),
                         [](const testing::TestParamInfo<MenuCase>& info) {
                             return std::string(info.param.name);
                         });

class CodeMenuTest : public CodeViewsFixture {};

const CodeMenu::Entry& entry(const std::vector<CodeMenu::Entry>& entries, const QString& title)
{
    // Static, so the reference returned after a reported failure stays valid and the test can go
    // on.
    static const CodeMenu::Entry none;
    for (const CodeMenu::Entry& e : entries) {
        if (e.title == title) {
            return e;
        }
    }
    ADD_FAILURE() << "no entry " << title.toStdString();
    return none;
}

TEST_F(CodeMenuTest, CopyMessageFromAMenuOpenedUnlockedCopiesNothingAfterALock)
{
    unlock();
    CodeItem shown = makeItem(CodeItem::Origin::messages, kCode, std::nullopt);
    // The entries are made while unlocked and kept, so their actions can be called again after the
    // lock.
    const std::vector<CodeMenu::Entry> entries = CodeMenu(shown, m()).entries();
    entry(entries, "Copy Message").action();
    EXPECT_EQ(copiedTexts(), QStringList{shown.snippet});
    EXPECT_EQ(clipboard.copies.back().id, shown.id);
    m().vaultSession().lock();
    EXPECT_EQ(clipboard.text, ""); // the lock took the copy away
    entry(entries, "Copy Message").action();
    entry(entries, "Copy Code").action();
    // The actions called after the lock copy nothing, so the one copy made before it is still the
    // only one.
    EXPECT_EQ(clipboard.copies.size(), 1u);
}

TEST_F(CodeMenuTest, UnlockAsksOnceAndDoesNothingElse)
{
    CodeItem shown = makeItem(CodeItem::Origin::messages, kCode, std::nullopt);
    // No unlock() here: the menu is built while locked and holds just the unlock entry.
    const std::vector<CodeMenu::Entry> entries = CodeMenu(shown, m()).entries();
    ASSERT_EQ(entries.size(), 1u);
    entries[0].action();
    ASSERT_EQ(prompts.size(), 1u);
    prompt().answer();
    EXPECT_TRUE(session->isUnlocked());
    EXPECT_TRUE(clipboard.copies.empty());
    entries[0].action(); // unlocked by now: no second prompt
    EXPECT_EQ(prompts.size(), 1u);
}

TEST_F(CodeMenuTest, AnAmpersandInASenderIsShownAsItself)
{
    // Each ampersand is doubled because a single one would mark a shortcut key in a Qt menu title.
    EXPECT_EQ(CodeMenu::menuText("Ignore All from A&B"), "Ignore All from A&&B");
    EXPECT_EQ(CodeMenu::menuText("&&"), "&&&&");
}

TEST_F(CodeMenuTest, ClearAndIgnoreActOnTheModel)
{
    unlock();
    // Two messages from the same sender: Not a Code removes only the first item, while Ignore All
    // removes the one left and records the sender.
    ingest(text("m1", 10));
    ingest(text("m2", 5, "Your code is 111222."));
    ASSERT_EQ(m().items().size(), 2u);
    entry(CodeMenu(item(0), m()).entries(), "Not a Code").action();
    ASSERT_EQ(m().items().size(), 1u);
    const CodeItem left = item(0);
    entry(CodeMenu(left, m()).entries(), "Ignore All from +15550100").action();
    EXPECT_TRUE(m().items().empty());
    EXPECT_EQ(m().ignoredSenders(), QStringList{"+15550100"});
}

} // namespace
