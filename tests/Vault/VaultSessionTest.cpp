/*
 * Tests VaultSession through a fixture whose operations log every call in `calls`. Each
 * authentication becomes a Prompt the test answers, and reads and writes go to `saved` or throw a
 * chosen error, optionally waiting on a keyring Prompt first. Every session signal runs a check
 * that records busy-and-unlocked or codes-while-locked, and the fixture's destructor fails the
 * test if any was seen. A table covers each way out of unlock(); the remaining tests cover locks
 * that race a pending unlock or a slow keyring, the order of announcements, repeated locks,
 * replace, and unreadable saved codes.
 */
#include "Vault/VaultSession.h"

#include "CaseNames.h"
#include "Answered.h"
#include "ManualPrompt.h"
#include "Outcome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

using VarnoletCore::VaultCode;
using Codes = VaultSession::Codes;

// No username or domain is set, so only the id and name vary between codes.
VaultCode login(const std::string& id)
{
    VaultCode code;
    code.id = id;
    code.name = "Login " + id;
    code.secret = "JBFHX9CSUMMI2IFV";
    return code;
}

using TestSupport::Prompt;
using TestSupport::waitFor;

// What an unlock() ended with: "" for a normal return, else a name for the error.
struct Outcome {
    bool done = false;
    std::string error;
};

// Failure gives its text and Cancelled gives "cancelled", so the two can be told apart in `error`;
// any other std::exception gives its what() text.
QCoro::Task<void> runUnlock(VaultSession* session, Outcome* outcome, std::stop_token cancel)
{
    try {
        QCoro::Task<void> unlock = session->unlock(std::move(cancel));
        co_await unlock;
    } catch (const VaultSession::Failure& failure) {
        outcome->error = failure.what();
    } catch (const VaultSession::Cancelled&) {
        outcome->error = "cancelled";
    } catch (const std::exception& error) {
        outcome->error = error.what();
    }
    outcome->done = true;
}

// An operation of a keyring that answers only when the test says so.
template <typename T> QCoro::Task<T> afterKeyring(Prompt* keyring, std::function<T()> body)
{
    // The body, and so its entry in `calls`, runs only after the test answers this prompt.
    co_await waitFor(keyring);
    if constexpr (std::is_void_v<T>) {
        body();
    } else {
        co_return body();
    }
}

// A session over recording operations: every call is logged, every authentication is a Prompt
// the test answers, `read` hands out `saved` or throws `readError`.
class SessionFixture : public testing::Test {
public:
    SessionFixture()
    {
        VaultSession::Operations operations;
        operations.didLock = [this](Codes codes) {
            calls.push_back("didLock(" + std::to_string(codes.size()) + ")");
        };
        operations.cancelAuthentication = [this] {
            calls.push_back("cancelAuthentication");
        };
        operations.authenticate = [this] {
            calls.push_back("authenticate");
            // Each authentication gets a new prompt; prompts.front() is the oldest open dialog and
            // prompts.back() the newest.
            prompts.push_back(std::make_unique<Prompt>());
            return waitFor(prompts.back().get());
        };
        operations.read = [this] {
            std::function<Codes()> body = [this] {
                calls.push_back("read");
                if (readError) {
                    std::rethrow_exception(readError);
                }
                // Hands out a copy of `saved` as it is when the read finally runs.
                return saved;
            };
            // slowKeyring is looked up on each call, so a test can switch it between operations.
            return slowKeyring ? afterKeyring<Codes>(keyringWait(), body) : TestSupport::answered<Codes>(body);
        };
        operations.write = [this](Codes codes) {
            std::function<void()> body = [this, codes] {
                calls.push_back("write(" + std::to_string(codes.size()) + ")");
                if (writeError) {
                    std::rethrow_exception(writeError);
                }
                // `saved` changes only when the write did not throw.
                saved = codes;
            };
            return slowKeyring ? afterKeyring<void>(keyringWait(), body) : TestSupport::answered<void>(body);
        };
        operations.erase = [this] {
            return TestSupport::answered<void>([this] { calls.push_back("erase"); });
        };
        session = std::make_unique<VaultSession>(std::move(operations));

        // Every announcement must show a consistent state.
        const auto check = [this] {
            ++announcements;
            if (session->isBusy() && session->isUnlocked()) {
                inconsistent.push_back("busy and unlocked");
            }
            if (!session->isUnlocked() && !session->codes().empty()) {
                inconsistent.push_back("codes while locked");
            }
        };
        for (auto signal :
             {&VaultSession::codesChanged, &VaultSession::isUnlockedChanged, &VaultSession::isBusyChanged,
              &VaultSession::vaultErrorChanged, &VaultSession::changed}) {
            QObject::connect(session.get(), signal, check);
        }
    }

    // Only the first inconsistency recorded is printed.
    ~SessionFixture() override { EXPECT_TRUE(inconsistent.empty()) << inconsistent.front(); }

    Outcome& startUnlock(std::stop_token cancel = {})
    {
        // Outcomes live behind unique_ptr, so the reference returned stays valid as more unlocks
        // start; `tasks` keeps each coroutine alive until the fixture ends.
        outcomes.push_back(std::make_unique<Outcome>());
        tasks.push_back(runUnlock(session.get(), outcomes.back().get(), std::move(cancel)));
        return *outcomes.back();
    }

    void unlockNow()
    {
        Outcome& outcome = startUnlock();
        // The unlock is expected to finish as soon as its prompt is answered, with no event loop
        // in between.
        prompts.back()->answer();
        ASSERT_TRUE(outcome.done);
        ASSERT_EQ(outcome.error, "");
    }

    static std::exception_ptr error(const char* text)
    {
        return std::make_exception_ptr(std::runtime_error(text));
    }

    Prompt* keyringWait()
    {
        keyring.push_back(std::make_unique<Prompt>());
        return keyring.back().get();
    }

    Codes saved{login("a"), login("b")};
    bool slowKeyring = false; // reads and writes wait for an answer in `keyring`
    std::deque<std::unique_ptr<Prompt>> keyring;
    std::exception_ptr readError;
    std::exception_ptr writeError;
    std::vector<std::string> calls;
    std::deque<std::unique_ptr<Prompt>> prompts;
    std::deque<std::unique_ptr<Outcome>> outcomes;
    std::vector<QCoro::Task<void>> tasks;
    std::unique_ptr<VaultSession> session;
    // Used to cancel an unlock from the caller's side.
    std::stop_source stop;
    int announcements = 0;
    std::vector<std::string> inconsistent;
    std::vector<bool> busyWhenOpened;
};

// Every way out of unlock(), and what it leaves behind.
struct ExitCase {
    const char* name;
    // The script runs the scenario and points `outcome` at the unlock whose result the row checks.
    void (*script)(SessionFixture& f, Outcome*& outcome);
    bool busy;
    bool unlocked;
    size_t codes;
    const char* error; // "" for a normal return
    bool read;         // whether the saved codes were read
};

class UnlockExit : public SessionFixture, public testing::WithParamInterface<ExitCase> {};

const ExitCase exitCases[] = {
    {"AlreadyUnlocked",
     [](SessionFixture& f, Outcome*& outcome) {
         f.unlockNow();
         f.calls.clear();
         outcome = &f.startUnlock();
     },
     false, true, 2, "", false},
    {"AlreadyBusy",
     [](SessionFixture& f, Outcome*& outcome) {
         // The first unlock stays pending, so busy is still true after the second one is refused.
         f.startUnlock();
         outcome = &f.startUnlock();
     },
     true, false, 0, "Unlock is already in progress.", false},
    {"AuthenticationFailed",
     [](SessionFixture& f, Outcome*& outcome) {
         outcome = &f.startUnlock();
         f.prompts.back()->answer(SessionFixture::error("Authentication failed."));
     },
     false, false, 0, "Authentication failed.", false},
    // The lock has cleared isBusy and a newer unlock has set it again: the stale one leaves it.
    {"AuthenticationFailedLockedMeanwhile",
     [](SessionFixture& f, Outcome*& outcome) {
         outcome = &f.startUnlock();
         f.session->lock();
         f.startUnlock();
         f.prompts.front()->answer(SessionFixture::error("Authentication was cancelled."));
     },
     true, false, 0, "Authentication was cancelled.", false},
    {"AuthenticationSucceededLockedMeanwhile",
     [](SessionFixture& f, Outcome*& outcome) {
         outcome = &f.startUnlock();
         f.session->lock();
         // The newer unlock keeps busy true, while the stale one that the user allowed ends as
         // cancelled without reading.
         f.startUnlock();
         f.prompts.front()->answer();
     },
     true, false, 0, "cancelled", false},
    {"AuthenticationSucceededCallerCancelled",
     [](SessionFixture& f, Outcome*& outcome) {
         outcome = &f.startUnlock(f.stop.get_token());
         // Stopping before the dialog is answered makes even a successful authentication end as
         // cancelled, with no read.
         f.stop.request_stop();
         f.prompts.back()->answer();
     },
     false, false, 0, "cancelled", false},
    {"ReadFailed",
     [](SessionFixture& f, Outcome*& outcome) {
         f.readError = SessionFixture::error("The keyring request failed.");
         outcome = &f.startUnlock();
         f.prompts.back()->answer();
     },
     false, false, 0, "The keyring request failed.", true},
    // Damaged saved codes do not keep the gate shut.
    {"SavedCodesUnreadable",
     [](SessionFixture& f, Outcome*& outcome) {
         f.readError = std::make_exception_ptr(VaultSession::Unreadable("The saved codes are damaged."));
         outcome = &f.startUnlock();
         f.prompts.back()->answer();
     },
     false, true, 0, "", true},
    {"Success",
     [](SessionFixture& f, Outcome*& outcome) {
         outcome = &f.startUnlock();
         f.prompts.back()->answer();
     },
     false, true, 2, "", true},
    {"SuccessWithNothingSaved",
     [](SessionFixture& f, Outcome*& outcome) {
         f.saved.clear();
         outcome = &f.startUnlock();
         f.prompts.back()->answer();
     },
     false, true, 0, "", true},
};

TEST_P(UnlockExit, LeavesTheStateOfItsRow)
{
    const ExitCase& row = GetParam();
    Outcome* outcome = nullptr;
    row.script(*this, outcome);

    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(outcome->error, row.error);
    EXPECT_EQ(session->isBusy(), row.busy);
    EXPECT_EQ(session->isUnlocked(), row.unlocked);
    EXPECT_EQ(session->codes().size(), row.codes);
    // The row checks only whether a read happened at all, not how many.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "read") > 0, row.read);
}

INSTANTIATE_TEST_SUITE_P(VaultSession, UnlockExit, testing::ValuesIn(exitCases), TestSupport::CaseName());

using VaultSessionTest = SessionFixture;

TEST_F(VaultSessionTest, StartsLocked)
{
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_FALSE(session->isBusy());
    EXPECT_TRUE(session->codes().empty());
    EXPECT_EQ(session->generation(), 0);
}

TEST_F(VaultSessionTest, LockDuringPendingUnlockWins)
{
    Outcome& first = startUnlock();
    ASSERT_TRUE(session->isBusy());

    session->lock();
    EXPECT_FALSE(session->isBusy());
    EXPECT_FALSE(session->isUnlocked());
    // Each lock raises the generation by one, here from 0 to 1.
    EXPECT_EQ(session->generation(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"authenticate", "cancelAuthentication", "didLock(0)"}));

    // A new unlock may start at once; it is not refused as busy.
    Outcome& second = startUnlock();
    EXPECT_FALSE(second.done);
    EXPECT_TRUE(session->isBusy());

    // The user still succeeds in the first dialog: nothing of it takes effect.
    prompts.front()->answer();
    // The first unlock ends as cancelled, while busy stays true because the second is still
    // pending.
    EXPECT_EQ(first.error, "cancelled");
    EXPECT_TRUE(session->isBusy());
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_TRUE(session->codes().empty());

    prompts.back()->answer();
    EXPECT_EQ(second.error, "");
    EXPECT_TRUE(session->isUnlocked());
    EXPECT_FALSE(session->isBusy());
    EXPECT_EQ(session->codes(), saved);
    // Only the second unlock reached the read.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "read"), 1);
}

// The keyring may keep a read or a write waiting (an unlock prompt of its own): a lock meanwhile
// still has the last word, and no codes reach memory behind it.
TEST_F(VaultSessionTest, LockWhileTheKeyringIsSlowWins)
{
    slowKeyring = true;
    Outcome& unlocking = startUnlock();
    prompts.back()->answer();
    EXPECT_FALSE(unlocking.done) << "the read waits on the keyring";
    EXPECT_TRUE(session->isBusy());
    session->lock();
    // The read completes after the lock, and its codes are thrown away.
    keyring.back()->answer();
    ASSERT_TRUE(unlocking.done);
    EXPECT_EQ(unlocking.error, "cancelled");
    EXPECT_FALSE(session->isUnlocked());
    EXPECT_FALSE(session->isBusy());
    EXPECT_TRUE(session->codes().empty());

    slowKeyring = false;
    unlockNow();
    slowKeyring = true;
    QCoro::Task<void> replacing = session->replace({login("c")});
    // Replace publishes the new codes only once the keyring write has completed.
    EXPECT_EQ(session->codes(), saved) << "published only once stored";
    session->lock();
    keyring.back()->answer();
    EXPECT_TRUE(replacing.isReady());
    EXPECT_EQ(saved.size(), 1u) << "stored";
    // The write still lands in the keyring, but the lock that came first keeps memory empty.
    EXPECT_TRUE(session->codes().empty()) << "but not held while locked";
}

TEST_F(VaultSessionTest, SuccessIsAnnouncedOnlyOnceAllFieldsAreSet)
{
    startUnlock();
    QObject::connect(session.get(), &VaultSession::isUnlockedChanged,
                     [this] { busyWhenOpened.push_back(session->isBusy()); });
    prompts.back()->answer();
    // By the time the gate is announced open, the unlock no longer shows as running.
    EXPECT_EQ(busyWhenOpened, std::vector<bool>{false});
}

TEST_F(VaultSessionTest, LockRunsEveryStepAlsoWhenLocked)
{
    unlockNow();
    calls.clear();
    session->lock();
    EXPECT_EQ(calls, (std::vector<std::string>{"cancelAuthentication", "didLock(2)"}));
    EXPECT_TRUE(session->codes().empty());

    calls.clear();
    const int before = announcements;
    session->lock();
    // A second lock on a locked session still cancels and calls didLock, now with no codes, and
    // raises the generation to 2.
    EXPECT_EQ(calls, (std::vector<std::string>{"cancelAuthentication", "didLock(0)"}));
    EXPECT_EQ(session->generation(), 2);
    EXPECT_GT(announcements, before);
}

TEST_F(VaultSessionTest, ReplaceWritesThenPublishes)
{
    EXPECT_THROW(
        {
            try {
                TestSupport::settle(session->replace({login("c")}));
            } catch (const VaultSession::Failure& failure) {
                // While locked, replace throws Failure::locked and never reaches write.
                EXPECT_EQ(failure, VaultSession::Failure::locked());
                EXPECT_EQ(failure.message(), "Unlock saved codes first.");
                throw;
            }
        },
        VaultSession::Failure);
    EXPECT_TRUE(std::find(calls.begin(), calls.end(), "write(1)") == calls.end());

    unlockNow();
    writeError = error("The keyring request failed.");
    // A failed write leaves the two codes already shown in place.
    EXPECT_THROW(TestSupport::settle(session->replace({login("c")})), std::runtime_error);
    EXPECT_EQ(session->codes().size(), 2u);

    writeError = nullptr;
    TestSupport::settle(session->replace({}));
    EXPECT_TRUE(session->codes().empty());
    EXPECT_TRUE(session->isUnlocked());
    // Replace does not touch the generation; only lock does.
    EXPECT_EQ(session->generation(), 0);
}

TEST_F(VaultSessionTest, UnreadableSavedCodesOpenTheGateAndTellWhy)
{
    readError = std::make_exception_ptr(VaultSession::Unreadable("The saved codes are damaged."));
    unlockNow();
    EXPECT_TRUE(session->isUnlocked());
    EXPECT_EQ(session->vaultError(), "The saved codes are damaged.");

    // Importing again replaces the damaged item and the error goes.
    TestSupport::settle(session->replace({login("c")}));
    // A successful replace clears the unreadable-codes error.
    EXPECT_EQ(session->vaultError(), "");

    readError = std::make_exception_ptr(VaultSession::Unreadable("The saved codes are damaged."));
    session->lock();
    unlockNow();
    ASSERT_EQ(session->vaultError(), "The saved codes are damaged.");
    TestSupport::settle(session->erase());
    session->lock();
    // Locking after erase clears the error as well, and didLock receives no codes.
    EXPECT_EQ(session->vaultError(), "");
    EXPECT_EQ(calls.back(), "didLock(0)");
}

} // namespace
