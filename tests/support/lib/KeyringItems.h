#pragma once

// The Secret Service items a test looks at or writes, all under keys of its own: every key read or
// set through this object is deleted when it goes (at the end of the test), whatever the code
// under test stored there. For tests that link VarnoletSystem.

#include "System/Secrets.h"

#include <QString>
#include <QStringList>

#include <optional>

class KeyringItems {
public:
    KeyringItems() = default;
    KeyringItems(const KeyringItems&) = delete;
    KeyringItems& operator=(const KeyringItems&) = delete;

    ~KeyringItems()
    {
        for (const QString& key : m_keys) {
            try {
                Secrets::removeBlocking(key);
            } catch (const Secrets::Failure&) {
            }
        }
    }

    std::optional<QString> read(const QString& key)
    {
        m_keys << key;
        return Secrets::readBlocking(key);
    }

    void set(const QString& value, const QString& key)
    {
        m_keys << key;
        Secrets::setBlocking(value, key);
    }

private:
    QStringList m_keys;
};
