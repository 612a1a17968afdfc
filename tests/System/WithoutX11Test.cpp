// The desktop services in a session without X11 (a Wayland session, or no display at all): typing
// reports itself unavailable, hot keys register nothing, and the clipboard still keeps its rule.

#include "System/Accessibility.h"
#include "System/Clipboard.h"
#include "System/Hotkeys.h"
#include "System/KeyTyper.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include "Async.h"
#include "QtPrinters.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class WithoutX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(QGuiApplication::platformName(), "xcb");
        Prefs::registerDefaults(store);
    }

    QTemporaryDir dir;
    Defaults store{dir.filePath("prefs.json")};
};

TEST_F(WithoutX11, TypingIsUnavailableAndTypesNothing)
{
    EXPECT_FALSE(Accessibility::isTrusted());
    KeyTyper typer;
    EXPECT_FALSE(typer.trusted());

    std::atomic<int> asked{0};
    typer.type(QStringLiteral("123456"), [&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(TestSupport::spinUntil([&] { return asked == 1; }));
}

TEST_F(WithoutX11, HotkeysRegisterNothing)
{
    int runs = 0;
    Hotkeys hotkeys(
        store, [&] { ++runs; }, [&] { ++runs; });
    hotkeys.sync();
    EXPECT_TRUE(hotkeys.registered().isEmpty());
}

// Without X11 Qt never says the clipboard is ours, so only the guard around our own writes keeps
// our copy from counting as someone else's.
TEST_F(WithoutX11, ClipboardStillClearsOnlyItsOwnCopy)
{
    std::vector<Clipboard::Check> checks;
    Clipboard clipboard(store, [&](auto, Clipboard::Check check) { checks.push_back(std::move(check)); });
    const QUuid id = QUuid::createUuid();

    clipboard.copy(QStringLiteral("123456"), id);
    EXPECT_TRUE(clipboard.holds(id, QStringLiteral("123456")));
    ASSERT_EQ(checks.size(), 1u);
    checks[0]();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");

    clipboard.copy(QStringLiteral("654321"), id);
    QGuiApplication::clipboard()->setText(QStringLiteral("someone else"));
    ASSERT_EQ(checks.size(), 2u);
    checks[1]();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "someone else");
}

} // namespace
