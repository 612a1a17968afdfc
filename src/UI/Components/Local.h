#pragma once

#include <functional>
#include <utility>

// View-local state of a presenter (a hover flag, a selection, an open popup, an error text): the
// value and the one owner told of each change, so the owner refreshes its widget. Nothing is kept
// beyond the owner's life. Main thread.
template <typename T> class Local {
public:
    explicit Local(T initial = T{}, std::function<void()> changed = {})
        : m_value(std::move(initial)), m_changed(std::move(changed))
    {
    }

    const T& get() const { return m_value; }
    const T& operator*() const { return m_value; }
    const T* operator->() const { return &m_value; }

    // Stores the value and tells the owner, only when it differs.
    void set(T value)
    {
        if (value == m_value) {
            return;
        }
        m_value = std::move(value);
        if (m_changed) {
            m_changed();
        }
    }

    // The owner to tell; a presenter sets it once it knows its own change signal.
    void onChange(std::function<void()> changed) { m_changed = std::move(changed); }

    // The two halves of a two-way binding, for the control that edits the value. They refer to this
    // cell: take them once the owner holding it is in its final place.
    std::function<T()> getter() const
    {
        return [this] {
            return m_value;
        };
    }
    std::function<void(T)> setter()
    {
        return [this](T value) {
            set(std::move(value));
        };
    }

private:
    T m_value;
    std::function<void()> m_changed;
};
