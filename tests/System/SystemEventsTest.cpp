#include "System/SystemEvents.h"

#include "Async.h"
#include "PrivateBus.h"
#include "StandInLogind.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TestSupport::BusPeer;
using TestSupport::spinUntil;

// A private system bus with logind on it, a private session bus with a screen saver, a forger on
// each, and the service under test watching both; every notice is logged by name.
class Notices : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(system.address().isEmpty()) << system.error().toStdString();
        ASSERT_FALSE(session.address().isEmpty()) << session.error().toStdString();
        logind = std::make_unique<TestSupport::StandInLogind>(system.address());
        ASSERT_TRUE(logind->serving());
        screenSaver = std::make_unique<TestSupport::StandInScreenSaver>(session.address());
        ASSERT_TRUE(screenSaver->serving());
        systemForger = std::make_unique<BusPeer>(system.address(), "forger-system");
        sessionForger = std::make_unique<BusPeer>(session.address(), "forger-session");
    }

    void observe()
    {
        events = std::make_unique<SystemEvents>(system.address(), session.address());
        events->observe({
            [this] { log.push_back("sleep"); },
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
    std::unique_ptr<BusPeer> systemForger;
    std::unique_ptr<BusPeer> sessionForger;
    std::unique_ptr<SystemEvents> events;
    std::vector<std::string> log;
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

// logind started after us (or restarted): its notices arrive once it owns its name.
TEST_F(Notices, LogindThatAppearsLaterIsHeard)
{
    logind.reset();
    observe();
    logind = std::make_unique<TestSupport::StandInLogind>(system.address());
    ASSERT_TRUE(logind->serving());
    logind->peer().prepareForSleep(true);
    ASSERT_TRUE(logged(1));
    EXPECT_EQ(log, std::vector<std::string>{"sleep"});
}

TEST(NoticesWithoutBuses, NothingHappensAndNothingFails)
{
    SystemEvents events(QStringLiteral("unix:path=/nonexistent/system"),
                        QStringLiteral("unix:path=/nonexistent/session"));
    int calls = 0;
    events.observe({[&] { ++calls; }, [&] { ++calls; },
                    [&] {
                        ++calls;
                    }});
    EXPECT_TRUE(events.sessionPath().isEmpty());
    EXPECT_EQ(calls, 0);
}

} // namespace
