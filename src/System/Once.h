#pragma once

#include <functional>
#include <mutex>

// A flag that lets exactly one of several competing completions of one asynchronous wait resume it
// (the connection became ready, failed or was cancelled; a redirect arrived or the time-out fired).
// The owner of the wait makes one Once and shares it with every completion path; each path resumes
// through settle(). The test-and-set is one indivisible step under a lock, so the order in which the
// completions arrive, on whichever threads, does not matter.
class Once {
public:
    Once() = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // True for the first caller only; every later call answers false.
    bool claim();

    // Runs `resume` when this is the first completion and reports whether it ran. The lock is not
    // held while `resume` runs, so a resumed continuation may settle other waits (or this one, in
    // vain) without dead-locking.
    bool settle(const std::function<void()>& resume);

    bool isDone() const;

private:
    mutable std::mutex m_lock;
    bool m_done = false;
};
