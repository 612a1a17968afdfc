#include "System/KeyTyper.h"
#include "System/XTestKeyboard.h"

#include "Async.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "CaseNames.h"
#include "XCaughtUp.h"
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

// Held for the first checks, let go, pressed again and let go for good: every one of the checks is
// made (a press again inside the window is waited for again), and the first character comes only
// after the last of them. The checks are counted, not timed, so no machine is too slow for it.
TEST(KeyTyperQueue, WaitsForAModifierToBeReleased)
{
    KeyTyper typer;
    Log log;
    std::atomic<int> checksBeforeTheFirstPress{-1};
    const auto heldAtTimes = [&log] {
        const int check = log.heldChecks; // counts this one already
        return check <= 10 || (check > 20 && check <= 30);
    };
    const auto press = [&, logged = log.press()](const QString& c) {
        int none = -1;
        checksBeforeTheFirstPress.compare_exchange_strong(none, log.heldChecks.load());
        logged(c);
    };
    typer.type(QStringLiteral("123456"), log.allow(true), log.held(heldAtTimes), press);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return log.presses().size() == 6; }));
    EXPECT_EQ(log.presses().join(QString()), "123456");
    EXPECT_EQ(log.heldChecks, KeyTyper::modifierChecks + 1);
    EXPECT_EQ(checksBeforeTheFirstPress, KeyTyper::modifierChecks + 1);
    EXPECT_EQ(log.asked, 1);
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

// Whether this process's thread of that name is asleep (state S in /proc: waiting on a lock, a
// condition or a sleep), rather than running or ready to run.
bool threadSleeps(const QByteArray& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) {
            continue;
        }
        QFile stat(tasks.filePath(task + "/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            return false;
        }
        // "pid (comm) S ...": the state follows the last parenthesis (a name may hold one).
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && line.mid(close + 1).trimmed().startsWith('S');
    }
    return false;
}

TEST(KeyTyperQueue, DestroyedWhileWaitingForPermission)
{
    Log log;
    {
        KeyTyper typer;
        typer.type(QStringLiteral("123456"), log.allow(true), log.held([] { return false; }), log.press());
        // The main thread never answers here: it does not run its event loop until the typer is
        // gone. After the last look at the modifiers the typing thread posts the question and sleeps
        // on the answer, and nothing else on the way puts it to sleep: once it sleeps after that look,
        // the question is waiting in the main thread's queue.
        const QDeadlineTimer deadline(10'000);
        while (!(log.heldChecks == KeyTyper::modifierChecks + 1 && threadSleeps("key-typer")) &&
               !deadline.hasExpired()) {
            QThread::msleep(1);
        }
        ASSERT_EQ(log.heldChecks, KeyTyper::modifierChecks + 1);
        ASSERT_TRUE(threadSleeps("key-typer")) << "the typing thread never waited for the answer";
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
        TestSupport::spinUntil([&] { return field.text() == text; });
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

// The user holds Shift through the whole wait: the real look at the keyboard sees it, the typer
// gives up, and nothing is typed or asked. The request queued after it shows that it has ended.
TEST_F(KeyTyperX11, GivesUpWhileTheUserHoldsShiftThroughout)
{
    field.clear();
    client.down(XK_Shift_L);
    std::atomic<int> asked{0};
    typer.type(QStringLiteral("12"), [&] {
        ++asked;
        return true;
    });
    waitForQueue(typer);
    ASSERT_TRUE(TestSupport::caughtUpWithX(field));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(field.text(), "");
    client.up(XK_Shift_L);
}

// The user lets go of Shift while the typer waits: what comes out has no Shift in it. The look at
// the keyboard is the real one, on the typing thread's own connection; the first look that finds
// Shift down holds the typing thread until the test has let go, so the wait is seen whatever the
// machine's speed and the letting go always falls inside it.
TEST_F(KeyTyperX11, WaitsWhileTheUserHoldsShift)
{
    // Shared with the typing thread, which may still look at it should the test end early.
    struct Look {
        QByteArray display = qgetenv("DISPLAY");
        std::unique_ptr<XTestKeyboard> keyboard; // opened and used on the typing thread only
        std::mutex mutex;
        std::condition_variable changed;
        bool seenHeld = false;
        bool letGo = false;
    };
    const auto look = std::make_shared<Look>();
    field.clear();
    client.down(XK_Shift_L);
    typer.type(
        QStringLiteral("12"), [] { return true; },
        [look] {
            if (!look->keyboard) {
                look->keyboard = XTestKeyboard::open(look->display);
            }
            const bool held = look->keyboard && look->keyboard->modifiersHeld();
            std::unique_lock lock(look->mutex);
            if (held && !look->seenHeld) {
                look->seenHeld = true;
                look->changed.notify_all();
                look->changed.wait_for(lock, 10s, [&] { return look->letGo; });
            }
            return held;
        },
        {});
    {
        std::unique_lock lock(look->mutex);
        ASSERT_TRUE(look->changed.wait_for(lock, 10s, [&] { return look->seenHeld; }))
            << "Shift was never seen down";
    }
    ASSERT_TRUE(TestSupport::caughtUpWithX(field));
    EXPECT_EQ(field.text(), "");
    client.up(XK_Shift_L);
    {
        std::lock_guard lock(look->mutex);
        look->letGo = true;
    }
    look->changed.notify_all();
    waitForQueue(typer);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return field.text() == "12"; }));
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
