/*
 * Keeps a bounded, newest-first list of trimmed mail copies. Additions go through record, which
 * prunes first, replaces any earlier copy of the same mail, sorts, signals, and then trims the
 * overflow. Every reported removal goes through removeWhere, which emits entriesChanged and hands
 * the removed ids to onRemove.
 */
#include "RecoveryInbox.h"

#include "Characters.h"

#include <VarnoletCore/CodeExtractor.h>

#include <algorithm>

namespace {

bool isRecent(const QDateTime& date, const QDateTime& now)
{
    // The age is positive when the date lies before now, so a future date fails, and so does an
    // age of exactly 1,800,000 ms.
    const qint64 age = date.msecsTo(now);
    return age >= 0 && age < RecoveryInbox::maxAgeMsecs;
}

// The copy of a mail that an entry keeps: text and subject cut to length, links dropped.
IncomingMessage kept(const IncomingMessage& message)
{
    IncomingMessage copy = message;
    copy.text = Characters::prefix(message.text, RecoveryInbox::textLength);
    if (message.subject) {
        copy.subject = Characters::prefix(*message.subject, RecoveryInbox::subjectLength);
    }
    copy.links.clear();
    return copy;
}

} // namespace

RecoveryInbox::RecoveryInbox(QObject* parent) : QObject(parent) {}

void RecoveryInbox::record(const IncomingMessage& message, const QDateTime& now)
{
    // The keyword test runs only for mails, since anything else is rejected anyway.
    record(message, now, message.isMail && speaksOfCodes(message));
}

bool RecoveryInbox::speaksOfCodes(const IncomingMessage& message)
{
    // The keyword test sees only what is kept.
    return VarnoletCore::CodeExtractor::hasCodeContext(kept(message).fullText().toStdString());
}

void RecoveryInbox::record(const IncomingMessage& message, const QDateTime& now, bool speaksOfCodes)
{
    // Pruning comes before the checks, so stale entries leave even when this message is not kept.
    prune(now);
    if (!message.isMail || !isRecent(message.date, now) || !speaksOfCodes) {
        return;
    }
    IncomingMessage copy = kept(message);

    // An entry with the same dismiss key lends its id. It is then erased directly rather than
    // through removeWhere, so onRemove is not told of it.
    const QString key = message.dismissKey();
    const auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& entry) { return entry.message.dismissKey() == key; });
    const QUuid id = same != m_entries.end() ? same->id : QUuid::createUuid();
    // A newer copy of the same mail replaces the old one under the same id: not a removal.
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.id == id; });

    // Dropped links do not count as truncation; only a cut text or subject does.
    const bool truncated = copy.text != message.text || copy.subject != message.subject;
    m_entries.push_back(Entry{id, std::move(copy), truncated});
    // The sort is stable, so entries with equal dates keep their order, and the new entry stays
    // after older ones dated the same.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.message.date > b.message.date; });
    emit entriesChanged();

    // The trim comes after the sort, so it removes the oldest-dated entries past 20, which can
    // include the entry just added. Those removals are reported, and a second entriesChanged
    // follows.
    if (m_entries.size() > maxEntries) {
        QSet<QUuid> overflow;
        for (std::size_t i = maxEntries; i < m_entries.size(); ++i) {
            overflow.insert(m_entries[i].id);
        }
        removeWhere([&](const Entry& entry) { return overflow.contains(entry.id); });
    }
}

void RecoveryInbox::removeWhere(const std::function<bool(const Entry&)>& predicate)
{
    // Ids are collected first, so the predicate runs once per entry before anything is erased.
    QSet<QUuid> removed;
    for (const Entry& entry : m_entries) {
        if (predicate(entry)) {
            removed.insert(entry.id);
        }
    }
    if (removed.isEmpty()) {
        return;
    }
    std::erase_if(m_entries, [&](const Entry& entry) { return removed.contains(entry.id); });
    emit entriesChanged();
    // The check covers the case where onRemove has been assigned an empty function.
    if (onRemove) {
        onRemove(removed);
    }
}

void RecoveryInbox::prune(const QDateTime& now)
{
    removeWhere([&](const Entry& entry) { return !isRecent(entry.message.date, now); });
}

void RecoveryInbox::retainSources(const QSet<QString>& sourceKeys)
{
    removeWhere([&](const Entry& entry) { return !sourceKeys.contains(entry.message.sourceKey); });
}

void RecoveryInbox::removeMessageKey(const QString& dismissKey)
{
    removeWhere([&](const Entry& entry) { return entry.message.dismissKey() == dismissKey; });
}

void RecoveryInbox::removeAll()
{
    removeWhere([](const Entry&) { return true; });
}

void RecoveryInbox::removeSender(const QString& senderID)
{
    // Both sides are lowercased, so "Bob@X" matches "bob@x".
    const QString wanted = Characters::lowercased(senderID);
    removeWhere([&](const Entry& entry) { return Characters::lowercased(entry.message.senderID) == wanted; });
}
