#pragma once

#include "LocalStore.h"
#include "Values/SourceCallbacks.h"

#include <chrono>
#include <memory>

class SerialQueue;

// Polls one LocalStore once a second on its own serial queue ("local-store"): opens it lazily, reads
// what arrived since the last read, retries five seconds after any problem, and reports statuses,
// events and messages to the main thread as posted jobs, never waiting for them. A status is reported
// only when it changes; events every time.
//
// Open problems become status attention with the store's own text; read failures, and a database
// found busy or locked while opening, become failed with "Can't read " + the store's name. Either way
// the store is closed and opened again once the retry time has come, which reads the lookback window
// again (the model drops repeats).
//
// Create, start, stop and destroy it on the main thread. A stopped watcher stays stopped; destroying
// it stops it. Neither waits for a poll in progress: the store is closed and released on the queue
// behind it.
class LocalWatcher {
public:
    using Clock = LocalStore::Clock;
    static constexpr std::chrono::seconds retryDelay{5};

    // `now` is read on the queue's thread. `period` is the time between polls (one second in the
    // application; tests take it shorter).
    explicit LocalWatcher(std::unique_ptr<LocalStore> store, Clock now = LocalStore::systemNow,
                          std::chrono::milliseconds period = std::chrono::seconds(1));
    ~LocalWatcher();
    LocalWatcher(const LocalWatcher&) = delete;
    LocalWatcher& operator=(const LocalWatcher&) = delete;

    // Starts polling: the first poll at once, then one per period (ticks that come during a poll are
    // merged). Each open places the store's cursor `lookbackSeconds` before now. `callbacks.event`
    // may be empty. A second start does nothing.
    void start(double lookbackSeconds, SourceCallbacks callbacks);

    // Cancels the polling; the store is closed on the queue after a poll in progress. Nothing is
    // reported afterwards except what that last poll had already posted.
    void stop();

    // The store's cursor, read on the queue; blocks until a poll in progress has finished, so it is
    // for callers off the main thread (the probe).
    qint64 position() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<SerialQueue> m_queue;
    std::chrono::milliseconds m_period;
    bool m_started = false;
    bool m_stopped = false;
};
