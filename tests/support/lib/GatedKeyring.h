#pragma once

// The real Secret Service behind a gate the test holds: every write (set, remove, a job of blocking
// calls such as the .env import) waits at the gate until the test lets it through, then goes to
// the keyring for real; reads pass at once. A write the test holds stands for a keyring that is
// slow to answer (a locked collection whose prompt the user answers late), so a sheet can be closed
// while its write is pending. A removal of a key in `refused` fails the way a keyring that cannot be
// reached does.

#include "Model/Credentials.h"
#include "System/Secrets.h"

#include "ManualPrompt.h"
#include "Outcome.h"

#include <QSet>

#include <deque>
#include <memory>

namespace TestSupport {

struct GatedKeyring {
    bool open = true; // writes pass at once until the test closes the gate
    std::deque<std::unique_ptr<Prompt>> held;
    QSet<QString> refused;

    int pending() const
    {
        int count = 0;
        for (const auto& prompt : held) {
            count += prompt->answered ? 0 : 1;
        }
        return count;
    }

    // Lets every held write through (they resume on the caller's stack).
    void release()
    {
        for (auto& prompt : held) {
            if (!prompt->answered) {
                prompt->answer();
            }
        }
    }

    Credentials::Keyring keyring();
};

inline QCoro::Task<void> passGate(GatedKeyring* gate)
{
    if (gate->open) {
        co_return;
    }
    gate->held.push_back(std::make_unique<Prompt>());
    co_await waitFor(gate->held.back().get());
}

inline QCoro::Task<void> gatedSet(GatedKeyring* gate, QString value, QString key)
{
    co_await passGate(gate);
    co_await Secrets::set(std::move(value), std::move(key));
}

inline QCoro::Task<void> gatedRemove(GatedKeyring* gate, QString key)
{
    co_await passGate(gate);
    if (gate->refused.contains(key)) {
        throw Secrets::Failure(Secrets::Code::notAvailable);
    }
    co_await Secrets::remove(std::move(key));
}

inline QCoro::Task<void> gatedRun(GatedKeyring* gate, std::function<void()> job)
{
    co_await passGate(gate);
    co_await Secrets::run(std::move(job));
}

// The test's own keyring calls, run on the keyring's worker in order with the application's
// requests: libsecret's blocking calls must not run on two threads at once.
inline void onWorker(std::function<void()> job)
{
    settle(Secrets::run(std::move(job)));
}
inline std::optional<QString> readNow(const QString& key)
{
    std::optional<QString> value;
    onWorker([&] { value = Secrets::readBlocking(key); });
    return value;
}
inline void setNow(const QString& value, const QString& key)
{
    onWorker([&] { Secrets::setBlocking(value, key); });
}
inline void removeNow(const QString& key)
{
    onWorker([&] { Secrets::removeBlocking(key); });
}

inline Credentials::Keyring GatedKeyring::keyring()
{
    Credentials::Keyring keyring;
    keyring.set = [this](QString value, QString key) { return gatedSet(this, std::move(value), std::move(key)); };
    keyring.remove = [this](QString key) { return gatedRemove(this, std::move(key)); };
    keyring.run = [this](std::function<void()> job) { return gatedRun(this, std::move(job)); };
    return keyring;
}

} // namespace TestSupport
