#pragma once

#include "IncomingMessage.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <vector>

// Recent mails that look like verification mails but yielded no code and no sign-in link, kept in
// memory only for the recovery window: at most 20, each at most 30 minutes old, newest message
// date first. Every removal except the replacement of an entry by a newer copy of the same mail
// is reported through `onRemove`, so that the clipboard can forget text copied from it.
// Main thread only.
class RecoveryInbox : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t maxEntries = 20;
    static constexpr qint64 maxAgeMsecs = 1800 * 1000;
    static constexpr std::size_t textLength = 16000;   // characters kept of a mail's text
    static constexpr std::size_t subjectLength = 1000; // and of its subject

    struct Entry {
        QUuid id;                // kept when the same mail is recorded again
        IncomingMessage message; // text and subject cut to length, links dropped
        bool truncated = false;  // the text or the subject was cut
    };

    explicit RecoveryInbox(QObject* parent = nullptr);

    const std::vector<Entry>& entries() const { return m_entries; }

    // Called, after the list changed, with the ids a reporting removal took out.
    std::function<void(const QSet<QUuid>&)> onRemove = [](const QSet<QUuid>&) {
    };

    // Prunes at `now`, then keeps a copy of the message when it is a mail under 30 minutes old
    // that speaks of codes, in place of an earlier copy of the same mail (same dismiss key).
    void record(const IncomingMessage& message, const QDateTime& now);
    // The same, with the keyword test already answered (speaksOfCodes() of the message).
    void record(const IncomingMessage& message, const QDateTime& now, bool speaksOfCodes);

    // The keyword test on the copy of the message that would be kept. Pure: any thread may ask.
    static bool speaksOfCodes(const IncomingMessage& message);

    // The one removal that reports: removes the entries the predicate holds for and calls
    // `onRemove` with their ids; nothing happens (no signal, no call) when none matches.
    void removeWhere(const std::function<bool(const Entry&)>& predicate);

    // Entries whose mail is dated in the future or 30 minutes or more before `now`.
    void prune(const QDateTime& now);
    // Entries whose source key is not in the set.
    void retainSources(const QSet<QString>& sourceKeys);
    // Entries of the mail with this dismiss key.
    void removeMessageKey(const QString& dismissKey);
    void removeAll();
    // Entries whose sender id matches, ignoring letter case.
    void removeSender(const QString& senderID);

signals:
    void entriesChanged();

private:
    std::vector<Entry> m_entries;
};
