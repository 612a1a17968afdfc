#include "System/KeyTyper.h"

#include "Async.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "CaseNames.h"
#include "XClient.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the typing thread did, read from the main thread.
struct Log {
    std::mutex mutex;
    QStringList pressed;
    std::vector<Clock::time_point> pressedAt;
    QThread* pressThread = nullptr;
    std::atomic<int> heldChecks{0};
    std::atomic<int> asked{0};
    QThread* askThread = nullptr;
    std::atomic<bool> done{false};

    KeyTyper::Press press()
    {
        return [this](const QString& c) {
            std::lock_guard lock(mutex);
            pressed.append(c);
            pressedAt.push_back(Clock::now());
            pressThread = QThread::currentThread();
        };
    }

    KeyTyperService::Predicate allow(bool answer)
    {
        return [this, answer] {
            ++asked;
            askThread = QThread::currentThread();
            return answer;
        };
    }

    KeyTyperService::Predicate held(std::function<bool()> answer)
    {
        return [this, answer] {
            ++heldChecks;
            return answer();
        };
    }

    QStringList presses()
    {
        std::lock_guard lock(mutex);
        return pressed;
    }
};

const KeyTyperService::Predicate nothingHeld = [] {
    return false;
};

// A request queued after the one under test: its permission is asked only once the earlier request
// has finished, because the typing thread is serial.
void waitForQueue(KeyTyper& typer, std::chrono::milliseconds deadline = 10s)
{
    std::atomic<bool> reached{false};
    typer.type(
        QString(),
        [&] {
            reached = true;
            return false;
        },
        nothingHeld, [](const QString&) {});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return reached.load(); }, deadline));
}

TEST(KeyTyperQueue, ReturnsAtOnceAndAsksPermissionOnTheMainThread)
{
    KeyTyper typer;
    Log log;
    typer.type(QStringLiteral("12"), log.allow(true), nothingHeld, log.press());

    // The permission is asked on the main thread, which is still here: nothing can be typed yet.
    EXPECT_EQ(log.asked, 0);
    EXPECT_TRUE(log.presses().isEmpty());

    ASSERT_TRUE(TestSupport::spinUntil([&] { return log.presses().size() == 2; }));
    EXPECT_EQ(log.askThread, QApplication::instance()->thread());
    ASSERT_NE(log.pressThread, nullptr);
    EXPECT_NE(log.pressThread, QApplication::instance()->thread());
    EXPECT_EQ(log.pressThread->objectName(), "key-typer");
}

TEST(KeyTyperQueue, ModifierHeldThroughoutTypesNothingAndNeverAsks)
{
    KeyTyper typer;
    Log log;
    const auto start = Clock::now();
    typer.type(QStringLiteral("123456"), log.allow(true), log.held([] { return true; }), log.press());
    waitForQueue(typer);

    EXPECT_EQ(log.asked, 0);
    EXPECT_TRUE(log.presses().isEmpty());
    EXPECT_EQ(log.heldChecks, KeyTyper::modifierChecks + 1);
    EXPECT_GE(Clock::now() - start, KeyTyper::modifierChecks * KeyTyper::modifierPause);
}

TEST(KeyTyperQueue, WaitsForAModifierToBeReleased)
{
    KeyTyper typer;
    Log log;
    const auto start = Clock::now();
    typer.type(QStringLiteral("123456"), log.allow(true),
               log.held([start] { return Clock::now() - start < 300ms; }), log.press());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return log.presses().size() == 6; }));
    EXPECT_EQ(log.presses().join(QString()), "123456");
    EXPECT_GE(log.pressedAt.front() - start, 300ms);
    EXPECT_EQ(log.heldChecks, KeyTyper::modifierChecks + 1);
}

TEST(KeyTyperQueue, RefusedPermissionTypesNothing)
{
    KeyTyper typer;
    Log log;
    typer.type(QStringLiteral("123456"), log.allow(false), nothingHeld, log.press());
    waitForQueue(typer);
    EXPECT_EQ(log.asked, 1);
    EXPECT_TRUE(log.presses().isEmpty());
}

TEST(KeyTyperQueue, EmptyTextStillRunsTheChecks)
{
    KeyTyper typer;
    Log log;
    typer.type(QString(), log.allow(true), log.held([] { return false; }), log.press());
    waitForQueue(typer);
    EXPECT_EQ(log.heldChecks, KeyTyper::modifierChecks + 1);
    EXPECT_EQ(log.asked, 1);
    EXPECT_TRUE(log.presses().isEmpty());
}

TEST(KeyTyperQueue, RequestsAreTypedOneAfterTheOtherWithPauses)
{
    KeyTyper typer;
    Log log;
    typer.type(QStringLiteral("1234"), log.allow(true), nothingHeld, log.press());
    typer.type(QStringLiteral("abcd"), log.allow(true), nothingHeld, log.press());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return log.presses().size() == 8; }));
    EXPECT_EQ(log.presses().join(QString()), "1234abcd");
    for (std::size_t i = 1; i < log.pressedAt.size(); ++i) {
        EXPECT_GE(log.pressedAt[i] - log.pressedAt[i - 1], KeyTyper::characterPause) << i;
    }
}

TEST(KeyTyperQueue, DestroyedWhileWaitingForPermission)
{
    Log log;
    {
        KeyTyper typer;
        typer.type(QStringLiteral("123456"), log.allow(true), log.held([] { return false; }), log.press());
        // The last look at the modifiers comes right before the question goes to the main thread,
        // which never answers it here.
        const QDeadlineTimer deadline(10'000);
        while (log.heldChecks < KeyTyper::modifierChecks + 1 && !deadline.hasExpired()) {
            QThread::msleep(1);
        }
        ASSERT_EQ(log.heldChecks, KeyTyper::modifierChecks + 1);
    }
    QApplication::processEvents();
    EXPECT_EQ(log.asked, 0);
    EXPECT_TRUE(log.presses().isEmpty());
}

struct ClusterCase {
    const char* name;
    QString text;
    QStringList presses;
    friend void PrintTo(const ClusterCase& c, std::ostream* os) { *os << c.name; }
};

class KeyTyperClusters : public testing::TestWithParam<ClusterCase> {};

TEST_P(KeyTyperClusters, PressesOneCharacterAtATime)
{
    KeyTyper typer;
    Log log;
    typer.type(GetParam().text, log.allow(true), nothingHeld, log.press());
    waitForQueue(typer);
    EXPECT_EQ(log.presses(), GetParam().presses);
}

INSTANTIATE_TEST_SUITE_P(Texts, KeyTyperClusters,
                         testing::Values(ClusterCase{"LetterAndDigit", "A1", {"A", "1"}},
                                         ClusterCase{"CombiningAccent",
                                                     QString::fromUtf8("Cafe\u0301"),
                                                     {"C", "a", "f", QString::fromUtf8("e\u0301")}},
                                         ClusterCase{"EmojiWithModifier",
                                                     QString::fromUtf8("\U0001F44D\U0001F3FDx"),
                                                     {QString::fromUtf8("\U0001F44D\U0001F3FD"), "x"}}),
                         TestSupport::CaseName());

// Real key presses through XTest into a focused line edit of this process.
class KeyTyperX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QApplication::platformName(), "xcb");
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(typer.trusted());
        field.show();
        field.activateWindow();
        field.setFocus();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return field.isActiveWindow() && field.hasFocus(); }));
    }

    QString typed(const QString& text)
    {
        field.clear();
        typer.type(text, [] { return true; });
        waitForQueue(typer);
        // The last key events may still be on their way to the field.
        TestSupport::spinUntil([&] { return field.text() == text; }, 2s);
        return field.text();
    }

    XClient client;
    KeyTyper typer;
    QLineEdit field;
};

struct FieldCase {
    const char* name;
    QString text;
    bool capsLock;
    friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

class KeyTyperIntoField : public KeyTyperX11, public testing::WithParamInterface<FieldCase> {};

TEST_P(KeyTyperIntoField, TypesTheTextAsWritten)
{
    client.setLocks(GetParam().capsLock, false);
    EXPECT_EQ(typed(GetParam().text), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KeyTyperIntoField,
    testing::Values(FieldCase{"Digits", "123456", false}, FieldCase{"DigitsCapsLock", "123456", true},
                    FieldCase{"PrefixedCode", "G-123456", false},
                    FieldCase{"PrefixedCodeCapsLock", "G-123456", true},
                    FieldCase{"MixedCase", "A1b2XyZ9", false},
                    FieldCase{"MixedCaseCapsLock", "A1b2XyZ9", true},
                    FieldCase{"Punctuation", "ab:c!d@7#", false},
                    FieldCase{"NotOnTheKeyboard", QString::fromUtf8("Caf\u00e9-\u00df\u20ac"), false},
                    FieldCase{"NotOnTheKeyboardCapsLock", QString::fromUtf8("Caf\u00e9-\u00c9"), true}),
    TestSupport::CaseName());

TEST_F(KeyTyperX11, WaitsWhileTheUserHoldsShift)
{
    field.clear();
    client.down(XK_Shift_L);
    typer.type(QStringLiteral("12"), [] { return true; });
    TestSupport::spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(field.text(), "");
    client.up(XK_Shift_L);
    waitForQueue(typer);
    TestSupport::spinUntil([&] { return field.text() == "12"; }, 2s);
    EXPECT_EQ(field.text(), "12"); // not "!@"
}

// Characters that no key gives borrow a spare key code. It stays mapped while typing goes on (a
// client reads a changed map only when it handles the notice, possibly after the press) and is
// given back once typing has been idle.
TEST_F(KeyTyperX11, SpareKeysAreBorrowedAndGivenBack)
{
    const auto mapped = [] {
        // A fresh connection each time: Xlib keeps a copy of the map per connection.
        Display* display = XOpenDisplay(nullptr);
        const bool found = display && XKeysymToKeycode(display, XK_eacute) != 0;
        if (display) {
            XCloseDisplay(display);
        }
        return found;
    };
    ASSERT_FALSE(mapped());
    const QString text = QString::fromUtf8("\u00e9\u00e8\u00ea");
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(typed(text), text) << round;
    }
    EXPECT_TRUE(mapped());
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !mapped(); }, 10s));
}

} // namespace
