#pragma once

// A clock for code that reads the time on another thread: it stands still until the test moves it,
// and counts how often it was read (a poll that finds nothing to do still reads it once).

#include <QDateTime>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ManualClock {
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'718'000'000, Qt::UTC))
        : m_state(std::make_shared<State>())
    {
        m_state->now = std::move(start);
    }

    std::function<QDateTime()> function() const
    {
        return [state = m_state] {
            ++state->reads;
            std::lock_guard lock(state->mutex);
            return state->now;
        };
    }

    QDateTime now() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->now;
    }

    void advance(qint64 msecs)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->now = m_state->now.addMSecs(msecs);
    }

    int reads() const { return m_state->reads; }

private:
    struct State {
        std::mutex mutex;
        QDateTime now;
        std::atomic<int> reads = 0;
    };
    std::shared_ptr<State> m_state;
};
