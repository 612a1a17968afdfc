#pragma once

// A clipboard in memory for tests of the clipboard's users: it records every copy and every
// clearIfOurs call, and follows the real one's rule (only the application's own, still current copy
// is ever cleared, also when another owner took it over with the same text), so tests can check what
// the clipboard holds afterwards. Scheduled clearing is
// the real Clipboard's business and is not imitated. Link the test with VarnoletSystem.

#include "System/ClipboardService.h"

#include <vector>

class RecordingClipboard : public ClipboardService {
public:
    struct Copy {
        QString text;
        std::optional<QUuid> id;
    };

    std::vector<Copy> copies;                       // every copy, in order
    std::vector<std::optional<QSet<QUuid>>> clears; // the argument of every clearIfOurs call
    int cleared = 0;                                // how many of those calls removed our copy
    QString text;                                   // what the clipboard holds now
    quint64 change = 0;                             // the change count

    void copy(const QString& value, std::optional<QUuid> id) override
    {
        copies.push_back({value, id});
        text = value;
        m_copied = Copied{id, ++change};
    }

    void clearIfOurs(std::optional<QSet<QUuid>> ids = std::nullopt) override
    {
        clears.push_back(ids);
        if (ids && !(m_copied && m_copied->id && ids->contains(*m_copied->id))) {
            return;
        }
        if (m_copied && m_copied->change == change) {
            text.clear();
            ++change;
            ++cleared;
        }
    }

    bool holds(const QUuid& id, const QString& expected) const override
    {
        return m_copied && m_copied->id == id && m_copied->change == change && text == expected;
    }

    std::optional<Copied> copied() const override { return m_copied; }

    // Another application copies something, or takes our copy over: with our own text, while the
    // copy is still ours, it stays ours.
    void copyElsewhere(const QString& value)
    {
        const bool takenOver = m_copied && m_copied->change == change && value == text;
        text = value;
        if (!takenOver) {
            ++change;
        }
    }

private:
    std::optional<Copied> m_copied;
};
