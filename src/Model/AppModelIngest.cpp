#include "Model/AppModel.h"

#include "Values/Characters.h"
#include "Values/Prefs.h"

#include <VarnoletCore/URL.h>

#include <QElapsedTimer>
#include <QMetaObject>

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
    m_readings.emplace(sequence, PendingReading{message, clock(), m_vaultSession.isUnlocked(),
                                                m_clearGeneration, std::nullopt});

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
    if (found == m_readings.begin()) {
        m_landing.start();
    }
}

void AppModel::landReadings()
{
    // A catch-up of thousands of messages is read faster than its items can land one event each:
    // results queue up and would be taken in one go, the views refreshed after each. Landing in
    // slices keeps the event loop turning, and one announcement per slice keeps the views' work
    // from growing with every item of the list.
    QElapsedTimer slice;
    slice.start();
    while (!m_readings.empty() && m_readings.begin()->second.reading) {
        const PendingReading pending = std::move(m_readings.begin()->second);
        m_readings.erase(m_readings.begin());
        land(pending);
        if (slice.elapsed() >= landingSlice.count()) {
            break;
        }
    }
    if (m_landedChange) {
        m_landedChange = false;
        emit itemsChanged();
        emit changed();
    }
    if (!m_readings.empty() && m_readings.begin()->second.reading) {
        m_landing.start();
    } else if (m_readings.empty()) {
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
    // The item takes the place of the first one with its dismiss key, keeping that one's id and use.
    if (m_items.replace(item)) {
        m_landedChange = true;
        return;
    }
    // The item's received is the message's date.
    if (m_items.hasDuplicate(item, std::chrono::milliseconds(duplicateWindow).count())) {
        return;
    }

    const QUuid id = item.id;
    const QDateTime received = item.received;
    const QDateTime expires = item.expires;
    m_items.insert(std::move(item));
    m_landedChange = true;

    const QDateTime now = clock();
    if (!(received.msecsTo(now) < std::chrono::milliseconds(announceWindow).count() && now < expires)) {
        return;
    }
    // A message that arrived while locked is not copied or typed on arrival, though an unlock came
    // while it was read; one that arrived unlocked is not, once locked.
    if (code && pending.unlockedAtArrival && m_vaultSession.isUnlocked()) {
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
