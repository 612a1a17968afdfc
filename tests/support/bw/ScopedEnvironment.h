/*
 * Sets process environment variables through Qt for the lifetime of one object and restores them
 * when it is destroyed. A variable that was unset before is removed again rather than left empty.
 */
#pragma once

#include <QByteArray>

#include <tuple>
#include <utility>
#include <vector>

// Sets variables of this process for the lifetime of the object; the old values come back after.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::pair<QByteArray, QByteArray>>& values)
    {
        for (const auto& [name, value] : values) {
            // Whether the variable was set is recorded separately, because qgetenv gives empty
            // bytes both for an unset variable and for an empty one.
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name.constData()),
                                 qgetenv(name.constData()));
            qputenv(name.constData(), value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, wasSet, value] : m_saved) {
            if (wasSet) {
                qputenv(name.constData(), value);
            } else {
                qunsetenv(name.constData());
            }
        }
    }
    // Copying is deleted so that the restore runs only once, from the single owner.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::tuple<QByteArray, bool, QByteArray>> m_saved;
};
