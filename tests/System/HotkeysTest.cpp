#include "System/Hotkeys.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"

#include "Async.h"
#include "QtPrinters.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include "CaseNames.h"
#include "XClient.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned ctrlAltSuper = ControlMask | Mod1Mask | Mod4Mask;

class HotkeysX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(client.ok());
        Prefs::registerDefaults(store);
        hotkeys = std::make_unique<Hotkeys>(
            store,
            [this] {
                ++copies;
                onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            },
            [this] {
                ++searches;
                onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            });
    }

    void press(KeySym key) { client.chord({XK_Control_L, XK_Alt_L, XK_Super_L, key}); }

    // Presses Ctrl+Alt+Super+F and waits for its action: every key event sent before it has been
    // handled by then, since the server and the event loop keep their order.
    void barrier()
    {
        const int before = searches;
        press(XK_f);
        ASSERT_TRUE(TestSupport::spinUntil([&] { return searches > before; }, 5s));
    }

    QTemporaryDir dir;
    Defaults store{dir.filePath("prefs.json")};
    XClient client;
    std::unique_ptr<Hotkeys> hotkeys;
    int copies = 0;
    int searches = 0;
    bool onMainThread = true;
};

TEST_F(HotkeysX11, TableOfShortcuts)
{
    ASSERT_EQ(Hotkeys::all().size(), 2u);
    EXPECT_EQ(Hotkeys::all()[0].label, "Ctrl+Alt+Super+C");
    EXPECT_EQ(Hotkeys::all()[0].title, "Copy Latest Code");
    EXPECT_EQ(Hotkeys::all()[1].label, "Ctrl+Alt+Super+F");
    EXPECT_EQ(Hotkeys::all()[1].title, "Search Codes");
}

struct PressCase {
    const char* name;
    bool capsLock;
    bool numLock;
    friend void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }
};

class HotkeysPress : public HotkeysX11, public testing::WithParamInterface<PressCase> {};

TEST_P(HotkeysPress, RunsTheRowsActionOnTheMainThread)
{
    client.setLocks(GetParam().capsLock, GetParam().numLock);
    hotkeys->sync();
    ASSERT_EQ(hotkeys->registered(), (QList<int>{0, 1}));

    press(XK_c);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return copies == 1; }, 5s));
    EXPECT_EQ(searches, 0);
    barrier();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(searches, 1);
    EXPECT_TRUE(onMainThread);
}

INSTANTIATE_TEST_SUITE_P(Locks, HotkeysPress,
                         testing::Values(PressCase{"NoLocks", false, false},
                                         PressCase{"CapsLock", true, false},
                                         PressCase{"NumLock", false, true},
                                         PressCase{"BothLocks", true, true}),
                         TestSupport::CaseName());

TEST_F(HotkeysX11, OtherCombinationsDoNothing)
{
    hotkeys->sync();
    client.chord({XK_Control_L, XK_Alt_L, XK_c});
    client.chord({XK_Control_L, XK_Super_L, XK_c});
    client.chord({XK_Shift_L, XK_Control_L, XK_Alt_L, XK_Super_L, XK_c});
    press(XK_d);
    client.chord({XK_c});
    barrier();
    EXPECT_EQ(copies, 0);
}

// Counts the presses of one key that reach this process from the X server, repeats included. Installed
// after the shortcuts' own filter, it sees each event before that one does.
class KeyPresses : public QAbstractNativeEventFilter {
public:
    explicit KeyPresses(xcb_keycode_t code) : m_code(code) { qApp->installNativeEventFilter(this); }
    ~KeyPresses() override { qApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_KEY_PRESS &&
            reinterpret_cast<const xcb_key_press_event_t*>(event)->detail == m_code) {
            ++count;
        }
        return false;
    }

    int count = 0;

private:
    xcb_keycode_t m_code;
};

TEST_F(HotkeysX11, HeldShortcutRunsOnce)
{
    hotkeys->sync();
    KeyPresses presses(client.keycode(XK_c));
    client.down(XK_Control_L);
    client.down(XK_Alt_L);
    client.down(XK_Super_L);
    client.down(XK_c);
    // Held until the server has repeated the key twice: the press and two repeats have come.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return presses.count >= 3; })) << "the key was not repeated";
    client.up(XK_c);
    client.up(XK_Super_L);
    client.up(XK_Alt_L);
    client.up(XK_Control_L);
    barrier();
    EXPECT_EQ(copies, 1);
}

TEST_F(HotkeysX11, ShortcutHeldByAnotherClientIsSkipped)
{
    ASSERT_TRUE(client.grab(XK_c, ctrlAltSuper | client.numLockMask()));
    hotkeys->sync();
    EXPECT_EQ(hotkeys->registered(), QList<int>{1});

    // None of the other lock variants was kept either: a shortcut that works only while Num Lock is
    // off would be a puzzle, and the keys would stay taken from everyone else.
    for (unsigned locks : {0u, unsigned(LockMask), LockMask | client.numLockMask()}) {
        EXPECT_TRUE(client.grab(XK_c, ctrlAltSuper | locks)) << locks;
        client.ungrab(XK_c, ctrlAltSuper | locks);
    }
    press(XK_c);
    barrier();
    EXPECT_EQ(copies, 0);

    client.ungrab(XK_c, ctrlAltSuper | client.numLockMask());
    hotkeys->sync();
    EXPECT_EQ(hotkeys->registered(), (QList<int>{0, 1}));
    press(XK_c);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return copies == 1; }, 5s));
}

TEST_F(HotkeysX11, SyncFollowsThePreference)
{
    hotkeys->sync();
    ASSERT_EQ(hotkeys->registered(), (QList<int>{0, 1}));
    EXPECT_FALSE(client.grab(XK_c, ctrlAltSuper));

    store.set(Prefs::Key::hotkeys, false);
    hotkeys->sync();
    EXPECT_TRUE(hotkeys->registered().isEmpty());
    // Released at the server: another client can take every variant now.
    for (unsigned locks : {0u, unsigned(LockMask), client.numLockMask(), LockMask | client.numLockMask()}) {
        EXPECT_TRUE(client.grab(XK_f, ctrlAltSuper | locks)) << locks;
        client.ungrab(XK_f, ctrlAltSuper | locks);
    }
    // A press while off. Had it reached the shortcut, it would be handled before the presses below,
    // and the barrier would find a second copy.
    press(XK_c);

    // On again: registered anew, and a press runs its action once (one handler, not two).
    store.set(Prefs::Key::hotkeys, true);
    hotkeys->sync();
    hotkeys->sync();
    EXPECT_EQ(hotkeys->registered(), (QList<int>{0, 1}));
    press(XK_c);
    barrier();
    EXPECT_EQ(copies, 1) << "the press while off or a second handler ran the action too";
    EXPECT_EQ(searches, 1);
}

TEST_F(HotkeysX11, DestructionReleasesTheGrabs)
{
    hotkeys->sync();
    hotkeys.reset();
    EXPECT_TRUE(client.grab(XK_c, ctrlAltSuper));
    client.ungrab(XK_c, ctrlAltSuper);
}

// A layout switch moves C and F to other keys. The grabs used to stay on the old key codes, so the
// shortcut then sat on whatever key now carries those codes (J and U in Dvorak) and C did nothing.
// Each row switches from the session's layout to its own and back; the shortcut must follow C.
struct LayoutCase {
    const char* name;
    QStringList layout; // setxkbmap's arguments
    bool moves;         // whether C is on another key afterwards
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class HotkeysLayout : public HotkeysX11, public testing::WithParamInterface<LayoutCase> {
protected:
    void SetUp() override
    {
        HotkeysX11::SetUp();
        QProcess query;
        query.start("setxkbmap", {"-query"});
        ASSERT_TRUE(query.waitForFinished(10'000));
        for (const QString& line : QString::fromUtf8(query.readAllStandardOutput()).split('\n')) {
            const QString field = line.section(':', 0, 0).trimmed();
            const QString value = line.section(':', 1).trimmed();
            if (field == "rules" || field == "model" || field == "layout" || field == "variant") {
                original << "-" + field << value;
            }
        }
        ASSERT_TRUE(original.contains("-layout")) << "setxkbmap -query said nothing of a layout";
    }

    // The session's layout comes back: Xvfb runs on for the next tests.
    void TearDown() override
    {
        if (!original.isEmpty()) {
            setLayout(original);
        }
    }

    static void setLayout(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("setxkbmap", arguments);
        ASSERT_TRUE(process.waitForFinished(10'000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    }

    // Whether some other client holds the key code with exactly Ctrl+Alt+Super; asked by trying.
    static bool taken(XClient& other, xcb_keycode_t code)
    {
        if (other.grabCode(code, ctrlAltSuper)) {
            other.ungrabCode(code, ctrlAltSuper);
            return false;
        }
        return true;
    }

    QStringList original;
};

TEST_P(HotkeysLayout, ShortcutsFollowTheKeysToTheirNewCodes)
{
    const LayoutCase& row = GetParam();
    hotkeys->sync();
    ASSERT_EQ(hotkeys->registered(), (QList<int>{0, 1}));
    const xcb_keycode_t before = client.keycode(XK_c);

    setLayout(row.layout);
    XClient after; // reads the new map when it connects
    ASSERT_TRUE(after.ok());
    const xcb_keycode_t now = after.keycode(XK_c);
    ASSERT_NE(now, 0);
    ASSERT_EQ(now != before, row.moves) << "the layout does not move C as the row says";
    ASSERT_TRUE(TestSupport::spinUntil([&] { return taken(after, now); }, 5s)) << "C is not grabbed";
    if (row.moves) {
        EXPECT_FALSE(taken(after, before)) << "the key that used to carry C is still grabbed";
    }
    EXPECT_EQ(hotkeys->registered(), (QList<int>{0, 1}));

    after.chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_c});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return copies == 1; }, 5s));
    after.chord({XK_Control_L, XK_Alt_L, XK_Super_L, XK_f});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return searches == 1; }, 5s));

    // And back: the shortcut returns to the session's own key.
    setLayout(original);
    original.clear();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return taken(after, before); }, 5s));
    press(XK_c);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return copies == 2; }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Layouts, HotkeysLayout,
                         testing::Values(LayoutCase{"SameLayoutAgain", {"-layout", "us"}, false},
                                         LayoutCase{"Dvorak", {"-layout", "us", "-variant", "dvorak"}, true},
                                         LayoutCase{"French", {"-layout", "fr"}, false}),
                         TestSupport::CaseName());

} // namespace
