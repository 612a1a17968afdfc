#include "Model/AppModel.h"

#include "Values/Characters.h"
#include "Values/Prefs.h"

#include <VarnoletCore/URL.h>

#include <QMetaObject>

#include <algorithm>
#include <cstdlib>

namespace {

double secondsSince1970(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000.0;
}

} // namespace

void AppModel::ingest(const IncomingMessage& delivered)
{
    // A mail body arrives fetched to at most the text limit; a longer text message is cut alike, so
    // that what is read, shown and kept is bounded the same way.
    IncomingMessage message = delivered;
    if (!message.isMail) {
        message.text = cutToTextLimit(message.text);
    }
    const quint64 sequence = m_nextSequence++;
    m_readings.emplace(sequence, PendingReading{message, clock(), m_clearGeneration, std::nullopt});

    // The worker touches nothing of the model: it reads its own copy and posts the answer back,
    // which the destructor's wait for the pool makes safe.
    m_readers.start([this, sequence, message = std::move(message)] {
        MessageReading reading = MessageReading::of(message);
        QMetaObject::invokeMethod(
            this,
            [this, sequence, reading = std::move(reading)]() mutable {
                readingDone(sequence, std::move(reading));
            },
            Qt::QueuedConnection);
    });
}

void AppModel::readingDone(quint64 sequence, MessageReading reading)
{
    const auto found = m_readings.find(sequence);
    if (found == m_readings.end()) {
        return;
    }
    found->second.reading = std::move(reading);
    // A later message read sooner waits for every earlier one.
    while (!m_readings.empty() && m_readings.begin()->second.reading) {
        const PendingReading pending = std::move(m_readings.begin()->second);
        m_readings.erase(m_readings.begin());
        land(pending);
    }
    if (m_readings.empty()) {
        emit readingsSettled();
    }
}

void AppModel::land(const PendingReading& pending)
{
    const IncomingMessage& message = pending.message;
    const MessageReading& reading = *pending.reading;
    // The order of the steps matters: what a message yields is found first, so that a mail whose
    // link was found, even with links switched off, never lands in the recovery inbox. The switches
    // are those of now, as they are for an item already listed.
    const double age = message.date.msecsTo(pending.arrival) / 1000.0;
    const std::optional<QString> code = isOn(Prefs::Key::receivedCodes) ? reading.code : std::nullopt;
    const std::optional<VarnoletCore::URL>& found = reading.link;
    const std::optional<VarnoletCore::URL> link = isOn(Prefs::Key::signInLinks) ? found : std::nullopt;

    if (pending.clearGeneration != m_clearGeneration) {
        return;
    }
    if (!(age < Prefs::historySeconds(m_defaults))) {
        return;
    }
    if (!(secondsSince1970(message.date) > m_defaults.doubleValue(Prefs::Key::historyClearedAt))) {
        return;
    }
    if (m_ignoredSenders.contains(Characters::lowercased(message.senderID))) {
        return;
    }

    CodeItem item(message, reading, code, link);
    const QStringList dismissed = m_defaults.stringList(Prefs::Key::dismissedMessages);
    if (dismissed.contains(item.dismissKey) || dismissed.contains(item.legacyDismissKey())) {
        return;
    }

    if (code || found) {
        m_recovery.removeMessageKey(message.dismissKey());
    }
    if (!code && !link) {
        if (isOn(Prefs::Key::receivedCodes) && !found) {
            m_recovery.record(message, clock(), reading.speaksOfCodes);
        }
        return;
    }

    m_monitor.receivedCode(message.sourceKey, message.date);

    // A message delivered again (a source rescans after a restart) updates its item in place.
    const auto same = std::find_if(m_items.begin(), m_items.end(), [&](const CodeItem& shown) {
        return shown.dismissKey == item.dismissKey;
    });
    if (same != m_items.end()) {
        item.id = same->id;
        item.used = same->used;
        *same = std::move(item);
        emit itemsChanged();
        emit changed();
        return;
    }

    const qint64 window = std::chrono::milliseconds(duplicateWindow).count();
    const bool duplicate = std::any_of(m_items.begin(), m_items.end(), [&](const CodeItem& shown) {
        if (std::llabs(shown.received.msecsTo(message.date)) >= window) {
            return false;
        }
        return item.code.isEmpty() ? shown.link == item.link : shown.code == item.code;
    });
    if (duplicate) {
        return;
    }

    const QUuid id = item.id;
    const QDateTime received = item.received;
    const QDateTime expires = item.expires;
    std::vector<CodeItem> items = m_items;
    items.push_back(std::move(item));
    std::stable_sort(items.begin(), items.end(),
                     [](const CodeItem& a, const CodeItem& b) { return a.received > b.received; });
    setItems(std::move(items));

    const QDateTime now = clock();
    if (!(received.msecsTo(now) < std::chrono::milliseconds(announceWindow).count() && now < expires)) {
        return;
    }
    if (code && m_vaultSession.isUnlocked()) {
        if (isOn(Prefs::Key::autoCopy)) {
            copyToClipboard(*code, id);
        }
        if (isOn(Prefs::Key::autoType)) {
            typeCode(*code);
        }
    }
    if (isOn(Prefs::Key::showHUD) && m_banner) {
        m_banner->show(id);
    }
    if (isOn(Prefs::Key::sound)) {
        m_sound.play();
    }
}
