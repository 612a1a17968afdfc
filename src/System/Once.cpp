/*
 * claim() tests and sets the flag under one lock; settle() runs resume only after claim() has
 * released it.
 */
#include "Once.h"

bool Once::claim()
{
    std::lock_guard guard(m_lock);
    if (m_done) {
        return false;
    }
    m_done = true;
    return true;
}

bool Once::settle(const std::function<void()>& resume)
{
    if (!claim()) {
        return false;
    }
    if (resume) {
        resume();
    }
    return true;
}

bool Once::isDone() const
{
    std::lock_guard guard(m_lock);
    return m_done;
}
