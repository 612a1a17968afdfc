#include "AppModelFixture.h"

#include "System/SystemEvents.h"

#include "Async.h"
#include "PrivateBus.h"
#include "StandInLogind.h"

namespace ModelTest {
namespace {

using TestSupport::spinUntil;

// The model on the real notices, from a stand-in logind and screen saver on private buses.
class RealNotices : public ModelFixture {
public:
    void SetUp() override
    {
        ASSERT_FALSE(system.address().isEmpty()) << system.error().toStdString();
        ASSERT_FALSE(sessionBus.address().isEmpty()) << sessionBus.error().toStdString();
        logind = std::make_unique<TestSupport::StandInLogind>(system.address());
        screenSaver = std::make_unique<TestSupport::StandInScreenSaver>(sessionBus.address());
        gnomeScreenSaver = std::make_unique<TestSupport::StandInScreenSaver>(sessionBus.address(), true);
        ASSERT_TRUE(logind->serving() && screenSaver->serving() && gnomeScreenSaver->serving());
        notices = std::make_unique<SystemEvents>(system.address(), sessionBus.address());
        systemEvents = notices.get();
        m().start();
        ASSERT_TRUE(spinUntil([&] { return !notices->sessionPath().isEmpty(); }));
    }

    // Unlocked, with the code of a fresh message copied.
    void unlockWithOurCopy()
    {
        unlock();
        IncomingMessage message = text(QUuid::createUuid().toString(), 0);
        message.date = clock.now();
        ingest(message);
        ASSERT_EQ(clipboard.text, kCode);
    }

    // Waits for the model to have posted the work of a notice, and runs it.
    bool handled()
    {
        const bool posted = spinUntil([&] { return !scheduled.empty(); });
        runScheduled();
        return posted;
    }

    PrivateBus system;
    PrivateBus sessionBus;
    std::unique_ptr<TestSupport::StandInLogind> logind;
    std::unique_ptr<TestSupport::StandInScreenSaver> screenSaver;
    std::unique_ptr<TestSupport::StandInScreenSaver> gnomeScreenSaver;
    std::unique_ptr<SystemEvents> notices;
};

TEST_F(RealNotices, SleepRelocksAndTakesOurCopyAway)
{
    unlockWithOurCopy();
    TestSupport::BusPeer forger(system.address(), "forger");
    forger.prepareForSleep(true);
    logind->peer().prepareForSleep(false);
    ASSERT_TRUE(handled());
    EXPECT_TRUE(session->isUnlocked()) << "a forged sleep notice is ignored";
    EXPECT_EQ(monitor.calls.filter("restart").size(), 3) << "the genuine wake restarted the sources";

    // logind holds the sleep until the lock and the clear ran, not just until the notice arrived.
    ASSERT_TRUE(spinUntil([&] { return logind->inhibitorsHeld() == 1; }));
    logind->peer().prepareForSleep(true);
    ASSERT_TRUE(spinUntil([&] { return !scheduled.empty(); }));
    EXPECT_EQ(logind->inhibitorsHeld(), 1);
    runScheduled();
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_TRUE(clipboard.text.isEmpty());
    EXPECT_EQ(logind->inhibitorsHeld(), 0);
}

TEST_F(RealNotices, ScreenLockRelocksAndClearsWhenAsked)
{
    set(Prefs::Key::clearOnLock, true);
    const struct {
        const char* name;
        void (*send)(RealNotices&);
    } cases[] = {
        {"SessionLock",
         [](RealNotices& f) {
             f.logind->peer().lock(f.logind->sessionPath);
         }},
        {"ScreenSaver",
         [](RealNotices& f) {
             f.screenSaver->activeChanged(true);
         }},
        {"GnomeScreenSaver",
         [](RealNotices& f) {
             f.gnomeScreenSaver->activeChanged(true);
         }},
        {"LockedHint",
         [](RealNotices& f) {
             f.logind->peer().lockedHint(f.logind->sessionPath, true);
             f.logind->peer().lockedHint(f.logind->sessionPath, false); // unlocked again for the next row
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        unlockWithOurCopy();
        ASSERT_FALSE(m().items().empty());
        row.send(*this);
        ASSERT_TRUE(handled());
        EXPECT_FALSE(session->isUnlocked());
        EXPECT_TRUE(clipboard.text.isEmpty());
        EXPECT_TRUE(m().items().empty());
        clock.advance(1000); // the next message comes after the clearing
    }
}

} // namespace
} // namespace ModelTest
