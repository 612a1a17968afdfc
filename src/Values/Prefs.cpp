/*
 * Supplies the 19 registered defaults, rewrites old dismissal keys in place, and reads the history
 * window from the store. Each function takes the store it works on, and only migrateDismissals
 * writes to it.
 */
#include "Prefs.h"

#include <QRegularExpression>

#include <algorithm>

namespace Prefs {

QVariantMap registeredDefaults()
{
    return {
        {Key::receivedCodes, true},
        {Key::signInLinks, true},
        {Key::bitwardenEnabled, true},
        {Key::showHUD, true},
        {Key::autoCopy, true},
        {Key::autoType, false},
        {Key::clearClipboard, true},
        {Key::codeInMenuBar, true},
        {Key::sound, false},
        // The Messages database usually does not exist on Linux, so it is not watched unless asked.
        {Key::messagesEnabled, false},
        {Key::appleMailEnabled, false},
        {Key::launchAtLogin, true},
        {Key::historyDays, qint64(7)},
        {Key::serviceIcons, true},
        {Key::hideFromCapture, true},
        {Key::blurCodes, false},
        {Key::showPreviews, true},
        {Key::clearOnLock, false},
        {Key::hotkeys, true},
    };
}

void registerDefaults(Defaults& store)
{
    store.registerDefaults(registeredDefaults());
}

namespace {

bool isWholeNumber(const QString& text)
{
    // The pattern is anchored at both ends, so the whole text must be digits with an optional
    // sign: "-5" and "+30" pass, while "30s" and "" fail.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    return pattern.match(text).hasMatch();
}

QString migrated(const QString& key)
{
    // Keys already in either prefixed form come back unchanged, so running the migration again
    // rewrites nothing.
    if (key.startsWith(QLatin1String("message:")) || key.startsWith(QLatin1String("legacy:"))) {
        return key;
    }
    // Empty parts are kept, so "a||30" counts three parts and becomes "legacy:a|30", while a
    // two-part "a|30" is left alone.
    const QStringList parts = key.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() > 2 && !parts.last().isEmpty() && isWholeNumber(parts.last())) {
        return QStringLiteral("legacy:") + parts.first() + QLatin1Char('|') + parts.last();
    }
    return key;
}

} // namespace

void migrateDismissals(Defaults& store)
{
    if (!store.contains(Key::dismissedMessages)) {
        return;
    }
    const QStringList keys = store.stringList(Key::dismissedMessages);
    QStringList mapped;
    mapped.reserve(keys.size());
    for (const QString& key : keys) {
        mapped.append(migrated(key));
    }
    // The list is written back only when at least one key changed, so a second run writes nothing.
    if (mapped != keys) {
        store.set(Key::dismissedMessages, mapped);
    }
}

qint64 historyDays(const Defaults& store)
{
    // A stored 0 or negative count is raised to 1.
    return std::max<qint64>(1, store.integer(Key::historyDays));
}

double historySeconds(const Defaults& store)
{
    // A century is far beyond any history anyone keeps, and far below an overflow.
    constexpr qint64 maximumDays = 36'500;
    // The default of 7 days gives 7 × 86,400 = 604,800.0 seconds.
    return double(std::min(historyDays(store), maximumDays)) * 86'400.0;
}

} // namespace Prefs
