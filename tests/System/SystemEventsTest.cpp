#include "System/SystemEvents.h"

#include "Async.h"
#include "CaseNames.h"
#include "PrivateBus.h"
#include "StandInLogind.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TestSupport::BusPeer;
using TestSupport::PrintTo;
using TestSupport::spinUntil;

// A private system bus with logind on it, a private session bus with both screen savers, a forger
// on each, and the service under test watching both; every notice is logged by name, and the
// `ready` of the last sleep notice is kept for the test to call.
class Notices : public testing::Test {
public:
    void SetUp() override
    {
        ASSERT_FALSE(system.address().isEmpty()) << system.error().toStdString();
        ASSERT_FALSE(session.address().isEmpty()) << session.error().toStdString();
        logind = std::make_unique<TestSupport::StandInLogind>(system.address());
        ASSERT_TRUE(logind->serving());
        screenSaver = std::make_unique<TestSupport::StandInScreenSaver>(session.address());
        ASSERT_TRUE(screenSaver->serving());
        gnomeScreenSaver = std::make_unique<TestSupport::StandInScreenSaver>(session.address(), true);
        ASSERT_TRUE(gnomeScreenSaver->serving());
        systemForger = std::make_unique<BusPeer>(system.address(), "forger-system");
        sessionForger = std::make_unique<BusPeer>(session.address(), "forger-session");
    }

    void observe()
    {
        events = std::make_unique<SystemEvents>(system.address(), session.address());
        events->observe({
            [this](SystemEventService::Ready given) {
                log.push_back("sleep");
                ready = std::move(given);
            },
            [this] { log.push_back("wake"); },
            [this] { log.push_back("lock"); },
        });
    }

    void observeWithSession()
    {
        observe();
        ASSERT_TRUE(spinUntil([&] { return !events->sessionPath().isEmpty(); }));
        EXPECT_EQ(events->sessionPath(), logind->sessionPath);
    }

    // Waits for the log to reach `count` entries.
    bool logged(std::size_t count)
    {
        return spinUntil([&] { return log.size() >= count; });
    }

    PrivateBus system;
    PrivateBus session;
    std::unique_ptr<TestSupport::StandInLogind> logind;
    std::unique_ptr<TestSupport::StandInScreenSaver> screenSaver;
    std::unique_ptr<TestSupport::StandInScreenSaver> gnomeScreenSaver;
    std::unique_ptr<BusPeer> systemForger;
    std::unique_ptr<BusPeer> sessionForger;
    std::unique_ptr<SystemEvents> events;
    std::vector<std::string> log;
    SystemEventService::Ready ready;
};

TEST_F(Notices, SleepAndWakeFromLogind)
{
    observeWithSession();
    logind->peer().prepareForSleep(true);
    logind->peer().prepareForSleep(false);
    ASSERT_TRUE(logged(2));
    EXPECT_EQ(log, (std::vector<std::string>{"sleep", "wake"}));
}

// Each forged notice is followed by a genuine one of another kind: had the forgery got through, it
// would have been logged first.
TEST_F(Notices, ForgedNoticesAreIgnored)
{
    observeWithSession();
    systemForger->prepareForSleep(true);
    systemForger->lock(logind->sessionPath);
    sessionForger->activeChanged(true);
    logind->peer().prepareForSleep(false);
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(log, std::vector<std::string>{"wake"});
}

TEST_F(Notices, OwnSessionLockOnly)
{
    observeWithSession();
    logind->peer().lock("/org/freedesktop/login1/session/_38"); // someone else's session
    logind->peer().lock(logind->sessionPath);
    ASSERT_TRUE(logged(1));
    logind->peer().prepareForSleep(false);
    ASSERT_TRUE(logged(2));
    EXPECT_EQ(log, (std::vector<std::string>{"lock", "wake"}));
}

TEST_F(Notices, ScreenSaverComingOnIsALock)
{
    observe();
    screenSaver->peer().activeChanged(false);
    screenSaver->peer().activeChanged(true);
    ASSERT_TRUE(logged(1));
    logind->peer().prepareForSleep(true);
    ASSERT_TRUE(logged(2));
    EXPECT_EQ(log, (std::vector<std::string>{"lock", "sleep"}));
}

TEST_F(Notices, WithoutASessionSleepStillArrives)
{
    logind->hasSession = false;
    observe();
    ASSERT_TRUE(spinUntil([&] { return logind->sessionQueries == 1; }));
    logind->peer().prepareForSleep(true);
    ASSERT_TRUE(logged(1));
    EXPECT_TRUE(events->sessionPath().isEmpty());
    EXPECT_EQ(log, std::vector<std::string>{"sleep"});
}

// logind started after us, or restarted: once its name has an owner, its sleep notices arrive, the
// session's lock is watched and an inhibitor is held again. Before, a logind that came later was
// heard for sleep only, and its session's Lock never.
TEST_F(Notices, LogindThatAppearsLaterOrRestartsIsHeard)
{
    logind.reset();
    observe();
    for (const char* round : {"appears", "restarts"}) {
        SCOPED_TRACE(round);
        logind.reset();
        log.clear();
        logind = std::make_unique<TestSupport::StandInLogind>(system.address());
        ASSERT_TRUE(logind->serving());
        ASSERT_TRUE(
            spinUntil([&] { return !events->sessionPath().isEmpty() && logind->inhibitorsHeld() == 1; }));
        logind->peer().lock(logind->sessionPath);
        logind->peer().prepareForSleep(true);
        ASSERT_TRUE(logged(2));
        EXPECT_EQ(log, (std::vector<std::string>{"lock", "sleep"}));
        ready();
        logind->peer().prepareForSleep(false);
        ASSERT_TRUE(logged(3));
    }
}

// Each row sends its notices and then a genuine wake: the log shows which of them were a lock.
struct LockCase {
    const char* name;
    void (*send)(Notices&);
    std::vector<std::string> logged; // before the wake
};

class LockNotices : public Notices, public testing::WithParamInterface<LockCase> {};

TEST_P(LockNotices, AreHeardFromEveryLockerAndOnlyFromThem)
{
    observeWithSession();
    GetParam().send(*this);
    logind->peer().prepareForSleep(false);
    std::vector<std::string> expected = GetParam().logged;
    expected.push_back("wake");
    ASSERT_TRUE(logged(expected.size()));
    EXPECT_EQ(log, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lockers, LockNotices,
    testing::Values(
        LockCase{"SessionLock", [](Notices& n) { n.logind->peer().lock(n.logind->sessionPath); }, {"lock"}},
        LockCase{
            "FreedesktopScreenSaverOn", [](Notices& n) { n.screenSaver->activeChanged(true); }, {"lock"}},
        // GNOME's own screen saver name: not watched before, so Super+L left the codes unlocked.
        LockCase{"GnomeScreenSaverOn", [](Notices& n) { n.gnomeScreenSaver->activeChanged(true); }, {"lock"}},
        LockCase{"GnomeScreenSaverOff", [](Notices& n) { n.gnomeScreenSaver->activeChanged(false); }, {}},
        // The session's LockedHint: not watched before either.
        LockCase{"LockedHintBecomesTrue",
                 [](Notices& n) { n.logind->peer().lockedHint(n.logind->sessionPath, true); },
                 {"lock"}},
        LockCase{"LockedHintFalse",
                 [](Notices& n) { n.logind->peer().lockedHint(n.logind->sessionPath, false); },
                 {}},
        LockCase{"LockedHintStayingTrueIsOneLock",
                 [](Notices& n) {
                     n.logind->peer().lockedHint(n.logind->sessionPath, true);
                     n.logind->peer().lockedHint(n.logind->sessionPath, true);
                 },
                 {"lock"}},
        LockCase{"LockedHintAgainAfterAnUnlock",
                 [](Notices& n) {
                     n.logind->peer().lockedHint(n.logind->sessionPath, true);
                     n.logind->peer().lockedHint(n.logind->sessionPath, false);
                     n.logind->peer().lockedHint(n.logind->sessionPath, true);
                 },
                 {"lock", "lock"}},
        LockCase{"LockedHintOfAnotherSession",
                 [](Notices& n) { n.logind->peer().lockedHint("/org/freedesktop/login1/session/_38", true); },
                 {}},
        LockCase{"ForgedLockedHint",
                 [](Notices& n) { n.systemForger->lockedHint(n.logind->sessionPath, true); },
                 {}},
        LockCase{
            "ForgedGnomeScreenSaver", [](Notices& n) { n.sessionForger->activeChanged(true, true); }, {}}),
    TestSupport::CaseName());

// The delay inhibitor: held while awake, so logind waits for the observer; given back when the
// observer is ready (not before, and not on a forged notice); taken again on wake. Before, none was
// taken and the machine slept before the lock and the clear could run.
TEST_F(Notices, SleepWaitsUntilTheObserverIsReady)
{
    observeWithSession();
    ASSERT_TRUE(spinUntil([&] { return logind->inhibitorsHeld() == 1; }));
    EXPECT_EQ(logind->inhibitArguments.value(0), "sleep");
    EXPECT_EQ(logind->inhibitArguments.value(1), "Varnolet");
    EXPECT_EQ(logind->inhibitArguments.value(3), "delay");
    EXPECT_TRUE(events->inhibiting());

    systemForger->prepareForSleep(true);
    logind->peer().prepareForSleep(true);
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(log, std::vector<std::string>{"sleep"});
    EXPECT_EQ(logind->inhibitorsHeld(), 1) << "released before the observer was ready";

    ready();
    EXPECT_EQ(logind->inhibitorsHeld(), 0);
    EXPECT_FALSE(events->inhibiting());
    ready(); // a second call does nothing

    logind->peer().prepareForSleep(false);
    ASSERT_TRUE(spinUntil([&] { return logind->inhibitorsHeld() == 1; }));
    EXPECT_EQ(logind->inhibitorsHandedOut(), 2);
}

// A `ready` that comes after the wake belongs to a sleep that is over: the inhibitor held for the
// next sleep stays.
TEST_F(Notices, ALateReadyKeepsTheNextInhibitor)
{
    observeWithSession();
    ASSERT_TRUE(spinUntil([&] { return logind->inhibitorsHeld() == 1; }));
    logind->peer().prepareForSleep(true);
    logind->peer().prepareForSleep(false);
    ASSERT_TRUE(logged(2));
    ready();
    EXPECT_EQ(logind->inhibitorsHeld(), 1);
    EXPECT_TRUE(events->inhibiting());
}

TEST_F(Notices, WithoutASleepHandlerTheMachineSleepsAtOnce)
{
    events = std::make_unique<SystemEvents>(system.address(), session.address());
    events->observe({{}, [this] { log.push_back("wake"); }, {}});
    ASSERT_TRUE(spinUntil([&] { return logind->inhibitorsHeld() == 1; }));
    logind->peer().prepareForSleep(true);
    ASSERT_TRUE(spinUntil([&] { return logind->inhibitorsHeld() == 0; }));
}

TEST(NoticesWithoutBuses, NothingHappensAndNothingFails)
{
    SystemEvents events(QStringLiteral("unix:path=/nonexistent/system"),
                        QStringLiteral("unix:path=/nonexistent/session"));
    int calls = 0;
    events.observe({[&](SystemEventService::Ready) { ++calls; }, [&] { ++calls; },
                    [&] {
                        ++calls;
                    }});
    EXPECT_TRUE(events.sessionPath().isEmpty());
    EXPECT_FALSE(events.inhibiting());
    EXPECT_EQ(calls, 0);
}

} // namespace
