/*
 * Holds the popover's view state and derives what it shows from the model. Observable values for
 * the query, selected id, search focus, search request, unlock error and "show older" emit
 * changed() when set. results() caches the list (latest, shortcuts, rest) until a query,
 * show-older, model or preference change resets it. orderedIDs() keeps the display order of ids so
 * a selection can be dropped once its item is gone. The cache must be reset before orderedIDs()
 * runs, since it reads results(). Commands such as submit, moveSelection, pressLock, trigger and
 * fix act on the model, the vault session and the scenes.
 */
#include "UI/MenuBar/MenuContent.h"

#include "Mail/AppleMailStore.h"
#include "Messages/MessagesStore.h"
#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "Values/SourceTexts.h"
#include "System/BeepService.h"
#include "System/DesktopService.h"
#include "System/Hotkeys.h"
#include "System/SystemSettings.h"
#include "System/Updater.h"
#include "UI/Scenes.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace {

// Every word the popover shows, but those of the card and the rows.
namespace Text {
const QString today = QStringLiteral("Today");
const QString yesterday = QStringLiteral("Yesterday");
const QString allSourcesOff = QStringLiteral("All sources off");
const QString enableASource = QStringLiteral("Choose what to monitor and enable a source in Settings");
const QString off = QStringLiteral("Off");
const QString connecting = QStringLiteral("Connecting…");
const QString watching = QStringLiteral("Watching");
const QString findSavedLogin = QStringLiteral("Find a Saved Login");
const QString findSavedLoginText = QStringLiteral("Search by service or account. Pin a login to keep it here.");
const QString noCodesYet = QStringLiteral("No Codes Yet");
const QString noCodesYetText =
    QStringLiteral("New codes and sign-in links from your enabled sources appear here as they arrive.");
const QString monitoringPaused = QStringLiteral("Monitoring Paused");
const QString unlockToSearch = QStringLiteral("Unlock to search your saved Bitwarden logins.");
const QString chooseInSettings = QStringLiteral("Choose what to catch in Settings → Monitoring.");
const QString unlock = QStringLiteral("Unlock");
const QString unlocking = QStringLiteral("Unlocking…");
const QString lockHelp = QStringLiteral("Lock: hide codes until you unlock again");
const QString unlockHelp = QStringLiteral("Codes are hidden until you unlock");
const QString showCodes = QStringLiteral("Show Codes");
const QString showTestCode = QStringLiteral("Show Test Code");
const QString clearCode = QStringLiteral("Clear Code");
const QString clearHistory = QStringLiteral("Clear History");
const QString settings = QStringLiteral("Settings…");
const QString welcomeGuide = QStringLiteral("Welcome Guide");
const QString about = QStringLiteral("About Varnolet");
const QString checkForUpdates = QStringLiteral("Check for Updates…");
const QString quit = QStringLiteral("Quit Varnolet");
QString noMatch(const QString& query)
{
    return QStringLiteral("No codes match “") + query + QStringLiteral("”");
}
QString showOlder(int count)
{
    return QStringLiteral("Show %1 Older").arg(count);
}
} // namespace Text

} // namespace

MenuContent::MenuContent(AppModel& model, BeepService& beep, DesktopService& desktop, QObject* parent)
    : QObject(parent), m_model(model), m_beep(beep), m_desktop(desktop)
{
    // Shared by the values whose change needs only a redraw, not a new result list.
    const auto tell = [this] {
        emit changed();
    };
    // The cache is dropped before orderedIDs() reads results(); in the other order, the ids would
    // still come from the old query.
    m_query.onChange([this] {
        m_results.reset();
        // A new query starts again at the first result.
        m_selectedID.set(std::nullopt);
        m_orderedIDs = orderedIDs();
        emit changed();
    });
    m_selectedID.onChange(tell);
    m_searchFocused.onChange(tell);
    m_searchRequested.onChange(tell);
    m_unlockError.onChange(tell);
    // Showing older items changes how many rest items computeResults copies, so the cache and id
    // order are rebuilt as for a query change, but the selection is kept.
    m_showOlder.onChange([this] {
        m_results.reset();
        m_orderedIDs = orderedIDs();
        emit changed();
    });
    // Replaceable defaults for the About and Quit actions and for the copy timestamp; trigger()
    // and submit() call through these members.
    onAbout = [] {
        Scenes::open(Scenes::about);
    };
    onQuit = [] {
        QCoreApplication::quit();
    };
    clock = [] {
        return QDateTime::currentDateTimeUtc();
    };
    // The starting order, so the first modelChanged has something to compare against.
    m_orderedIDs = orderedIDs();
    connect(&m_model, &AppModel::changed, this, &MenuContent::modelChanged);
    // Only drops the cache and emits nothing; the next read recomputes with the new preferences.
    connect(&m_model.defaults(), &Defaults::changed, this, [this] {
        m_results.reset();
    });
    connect(&m_model, &AppModel::searchRequestChanged, this, &MenuContent::takeSearchRequest);
    // A request made before the popover's content existed is taken now.
    takeSearchRequest();
}

MenuContent::~MenuContent() = default;

bool MenuContent::isOn(QLatin1StringView key) const
{
    return m_model.defaults().boolValue(key);
}

void MenuContent::setQuery(const QString& query)
{
    m_query.set(query);
}

void MenuContent::takeSearchRequest()
{
    const std::optional<QString> request = m_model.searchRequest();
    if (!request) {
        return;
    }
    // The model's request is cleared first, so a repeated signal cannot take the same request
    // twice.
    m_model.setSearchRequest(std::nullopt);
    // Setting the query resets the results and the selection through its onChange handler.
    m_query.set(*request);
    // Keeps the search field shown even when the list alone would not call for it (see
    // searchFieldShown).
    m_searchRequested.set(true);
    // After the widget had its turn to build the field.
    QTimer::singleShot(0, this, [this] {
        m_searchFocused.set(true);
        emit focusSearch();
    });
}

void MenuContent::modelChanged()
{
    m_results.reset();
    std::vector<QUuid> ids = orderedIDs();
    // The selection survives as long as its id is still listed; once dropped, selectedItem() falls
    // back to the first item. changed() is emitted every time, even when the ids are equal, so
    // each tick still redraws.
    if (ids != m_orderedIDs) {
        m_orderedIDs = std::move(ids);
        const std::optional<QUuid>& selected = *m_selectedID;
        if (selected && std::find(m_orderedIDs.begin(), m_orderedIDs.end(), *selected) == m_orderedIDs.end()) {
            m_selectedID.set(std::nullopt);
        }
    }
    emit changed();
}

bool MenuContent::searching() const
{
    // A query of only spaces counts as not searching, so "  " shows the normal list.
    return !m_query->trimmed().isEmpty();
}

const MenuContent::Results& MenuContent::results() const
{
    // The returned reference points into the cache, so it stays valid only until the next reset.
    if (!m_results) {
        m_results = computeResults();
    }
    return *m_results;
}

MenuContent::Results MenuContent::computeResults() const
{
    Results results;
    if (searching()) {
        // Search ranks history and vault items together as one list; latest and shortcuts stay
        // empty, so every match lands in rest.
        std::vector<CodeItem> all(m_model.items().begin(), m_model.items().end());
        std::vector<CodeItem> vault = m_model.vaultItems();
        all.insert(all.end(), vault.begin(), vault.end());
        results.rest = m_model.search().ranked(all, *m_query, m_model.now(), m_model.vaultSession().isUnlocked());
        return results;
    }
    results.latest = m_model.latest();
    // The latest is one of the items: a cut list copies only the items it shows, so that each
    // change of a long list costs what is shown, not what is listed.
    const AppModel::Items& items = m_model.items();
    // The count excludes the latest, which is drawn separately although it is one of the items.
    const std::size_t rest = items.size() - (results.latest ? 1 : 0);
    // With show-older off and at least cutFrom items besides the latest, only shownOlder of them
    // are copied; otherwise all of them are.
    const std::size_t shown = !*m_showOlder && rest >= std::size_t(cutFrom) ? std::size_t(shownOlder) : rest;
    results.rest.reserve(shown);
    // Stops once enough items are collected, and skips the latest by id wherever it sits.
    for (auto item = items.begin(); item != items.end() && results.rest.size() < shown; ++item) {
        if (!results.latest || item->id != results.latest->id) {
            results.rest.push_back(*item);
        }
    }
    // Shortcuts drawn from the vault items appear only outside a search.
    results.shortcuts = m_model.search().shortcuts(m_model.vaultItems());
    return results;
}

std::vector<CodeItem> MenuContent::orderedResults() const
{
    const Results& found = results();
    std::vector<CodeItem> ordered;
    // Latest, then shortcuts, then rest: the same order orderedIDs() and selectedItem() use, so
    // positions agree.
    if (found.latest) {
        ordered.push_back(*found.latest);
    }
    ordered.insert(ordered.end(), found.shortcuts.begin(), found.shortcuts.end());
    ordered.insert(ordered.end(), found.rest.begin(), found.rest.end());
    return ordered;
}

std::vector<QUuid> MenuContent::orderedIDs() const
{
    // The ids alone: the model changes every second, and copying every item only to compare ids
    // would make each tick pay for it.
    const Results& found = results();
    std::vector<QUuid> ids;
    // One extra slot leaves room for the latest.
    ids.reserve(found.shortcuts.size() + found.rest.size() + 1);
    if (found.latest) {
        ids.push_back(found.latest->id);
    }
    for (const std::vector<CodeItem>* part : {&found.shortcuts, &found.rest}) {
        for (const CodeItem& item : *part) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

const CodeItem* MenuContent::selectedItem() const
{
    // Read in place: the card's border asks on every paint and the list on every tick.
    const Results& found = results();
    const CodeItem* first = nullptr;
    const std::optional<QUuid>& selected = *m_selectedID;
    // Remembers the first item in display order, so a missing or stale selection resolves to the
    // top item; the result is null only when all three parts are empty.
    const auto visit = [&](const CodeItem& item) {
        if (!first) {
            first = &item;
        }
        return selected && item.id == *selected;
    };
    if (found.latest && visit(*found.latest)) {
        return &*found.latest;
    }
    for (const std::vector<CodeItem>* part : {&found.shortcuts, &found.rest}) {
        for (const CodeItem& item : *part) {
            if (visit(item)) {
                return &item;
            }
        }
    }
    return first;
}

std::optional<CodeItem> MenuContent::selection() const
{
    if (const CodeItem* selected = selectedItem()) {
        return *selected;
    }
    return std::nullopt;
}

std::optional<QUuid> MenuContent::highlightedID() const
{
    // The highlight is drawn only while the search field has focus; outside that, selection()
    // still resolves, through the first-item fallback.
    if (!*m_searchFocused) {
        return std::nullopt;
    }
    if (const CodeItem* selected = selectedItem()) {
        return selected->id;
    }
    return std::nullopt;
}

std::optional<CodeItem> MenuContent::clearable() const
{
    // Clearing applies only outside a search and while unlocked, and never to vault entries; with
    // nothing chosen, it targets the top item.
    if (searching() || !m_model.vaultSession().isUnlocked()) {
        return std::nullopt;
    }
    std::optional<CodeItem> selected = selection();
    if (!selected || selected->origin == CodeItem::Origin::vault) {
        return std::nullopt;
    }
    return selected;
}

int MenuContent::olderCount() const
{
    const int count = int(m_model.items().size());
    return m_model.latest() ? count - 1 : count;
}

std::optional<int> MenuContent::olderButton() const
{
    const int older = olderCount();
    // Matches the cut in computeResults (at least cutFrom older items and show-older off), so the
    // button appears exactly when the list is cut; it counts the hidden items, older minus the
    // shownOlder still shown.
    if (searching() || *m_showOlder || older < cutFrom) {
        return std::nullopt;
    }
    return older - shownOlder;
}

QString MenuContent::olderButtonTitle() const
{
    const std::optional<int> count = olderButton();
    return count ? Text::showOlder(*count) : QString();
}

bool MenuContent::searchFieldShown() const
{
    // The field shows when the history is longer than the cut list, when vault search is possible,
    // or once a search request came in.
    return m_model.items().size() > std::size_t(shownOlder) ||
           (isOn(Prefs::Key::bitwardenEnabled) && m_model.hasVault()) || *m_searchRequested;
}

std::optional<MenuContent::Attention> MenuContent::attention() const
{
    // Copied once because it is read in two passes below.
    const std::vector<AppModel::Source> sources = m_model.sources();
    for (const AppModel::Source& source : sources) {
        const SourceStatus::Case kind = source.status.kind();
        if (kind != SourceStatus::Case::attention && kind != SourceStatus::Case::failed) {
            continue;
        }
        Attention strip{source.label, source.status.text(), {}};
        // Only the cannot-open-database attention text from these two sources carries a path,
        // which fix() uses to open the disk-access settings.
        if (kind == SourceStatus::Case::attention && source.status.text() == SourceTexts::cannotOpenDatabase()) {
            if (source.key == QLatin1String("messages")) {
                strip.databasePath = MessagesStore::dbPath();
            } else if (source.key == QLatin1String("applemail")) {
                strip.databasePath = AppleMailStore::rootPath();
            }
        }
        return strip;
    }
    // Warns only when something is meant to be monitored, no vault search stands in, and every
    // source is off; an empty source list also counts as all off, since all_of is true on an empty
    // range.
    const bool monitoring = isOn(Prefs::Key::receivedCodes) || isOn(Prefs::Key::signInLinks);
    const bool vault = isOn(Prefs::Key::bitwardenEnabled) && m_model.hasVault();
    const bool allOff = std::all_of(sources.begin(), sources.end(), [](const AppModel::Source& source) {
        return source.status.kind() == SourceStatus::Case::off;
    });
    if (monitoring && !vault && allOff) {
        return Attention{Text::allSourcesOff, Text::enableASource, {}};
    }
    return std::nullopt;
}

MenuContent::ListKind MenuContent::listKind() const
{
    const Results& found = results();
    // Checked in order: empty means no items, no shortcuts and no search. nothing covers a normal
    // list whose cut rest and shortcuts are both empty, for example when the only item is the
    // latest.
    if (m_model.items().empty() && found.shortcuts.empty() && !searching()) {
        return ListKind::empty;
    }
    if (found.rest.empty() && searching()) {
        return ListKind::noMatch;
    }
    if (found.rest.empty() && found.shortcuts.empty()) {
        return ListKind::nothing;
    }
    return ListKind::list;
}

MenuContent::EmptyState MenuContent::emptyState() const
{
    // Priority: vault entries present, then monitoring on, then vault enabled, then a pointer to
    // the settings.
    if (!m_model.vault().empty()) {
        return {Text::findSavedLogin, Text::findSavedLoginText};
    }
    if (isOn(Prefs::Key::receivedCodes) || isOn(Prefs::Key::signInLinks)) {
        return {Text::noCodesYet, Text::noCodesYetText};
    }
    if (isOn(Prefs::Key::bitwardenEnabled) && m_model.hasVault()) {
        return {Text::monitoringPaused, Text::unlockToSearch};
    }
    return {Text::monitoringPaused, Text::chooseInSettings};
}

QString MenuContent::noMatchText() const
{
    return Text::noMatch(*m_query);
}

QString MenuContent::versionText(const QString& version)
{
    // An empty version gives empty text; "1.2" gives "v1.2".
    return version.isEmpty() ? QString() : QStringLiteral("v") + version;
}

MenuContent::LockControl MenuContent::lockControl() const
{
    const VaultSession& session = m_model.vaultSession();
    LockControl control;
    // An unlocked control carries only the flag and the help text; title, enabled and error matter
    // only while locked.
    if (session.isUnlocked()) {
        control.unlocked = true;
        control.helpText = Text::lockHelp;
        return control;
    }
    control.title = session.isBusy() ? Text::unlocking : Text::unlock;
    // While an unlock is running, the button reads Unlocking… and is disabled, so it cannot start
    // a second unlock.
    control.enabled = !session.isBusy();
    control.helpText = Text::unlockHelp;
    control.error = *m_unlockError;
    return control;
}

bool MenuContent::findCodeShown() const
{
    return isOn(Prefs::Key::receivedCodes);
}

bool MenuContent::settingsAvailable() const
{
    return Scenes::has(Scenes::settings);
}

std::vector<MenuContent::MenuEntry> MenuContent::menu() const
{
    // The enabled flags are computed at call time, which lets trigger() check them again before
    // acting.
    return {
        {Action::showTestCode, Text::showTestCode, {}, isOn(Prefs::Key::receivedCodes), false},
        {Action::clearCode, Text::clearCode, QKeySequence(Qt::CTRL | Qt::Key_Backspace), clearable().has_value(), false},
        {Action::clearHistory, Text::clearHistory, {}, true, true},
        {Action::settings, Text::settings, QKeySequence(Qt::CTRL | Qt::Key_Comma), settingsAvailable(), false},
        {Action::welcome, Text::welcomeGuide, {}, Scenes::has(Scenes::welcome), false},
        {Action::about, Text::about, {}, true, false},
        {Action::checkForUpdates, Text::checkForUpdates, {}, Updater::controller() != nullptr, false},
        {Action::quit, Text::quit, {}, true, false},
    };
}

std::vector<MenuContent::MenuEntry> MenuContent::trayMenu() const
{
    // The Search Codes key (Ctrl+Alt+Super+F) opens the popover as this entry does.
    MenuEntry showCodes{Action::showCodes, Text::showCodes, {}, true, true};
    // The shortcut and its text are attached only while hotkeys are switched on; the text comes
    // from the second entry of Hotkeys::all().
    if (isOn(Prefs::Key::hotkeys)) {
        showCodes.shortcut = QKeySequence(Qt::CTRL | Qt::ALT | Qt::META | Qt::Key_F);
        showCodes.shortcutText = Hotkeys::all()[1].label;
    }
    std::vector<MenuEntry> entries{showCodes};
    for (MenuEntry entry : menu()) {
        // An entry without a shortcut gets empty text.
        entry.shortcutText = entry.shortcut.toString(QKeySequence::NativeText);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<MenuContent::Day> MenuContent::days(const std::vector<CodeItem>& items) const
{
    const QDateTime now = m_model.now();
    const QDate today = now.toLocalTime().date();
    // Every local conversion asks the C library for the time zone again, which checks its file on
    // each call. An item received between the start of today and now was received today (the local
    // date does not go back within a day in any time zone in use), so only the older ones are
    // converted one by one.
    // In UTC: a local moment would go through the time zone again on every comparison.
    const QDateTime midnight(today, QTime(0, 0));
    // If midnight is not a valid local time, todayStart stays invalid and every item takes the
    // per-item conversion.
    const QDateTime todayStart = midnight.isValid() ? midnight.toUTC() : QDateTime();
    const QLocale locale;
    std::vector<Day> groups;
    for (const CodeItem& item : items) {
        // An item stamped after now takes the per-item conversion instead of being assumed today.
        const bool sinceMidnight = todayStart.isValid() && item.received >= todayStart && item.received <= now;
        const QDate date = sinceMidnight ? today : item.received.toLocalTime().date();
        QString title;
        if (date == today) {
            title = Text::today;
        } else if (date == today.addDays(-1)) {
            title = Text::yesterday;
        } else {
            title = dayTitle(date, locale);
        }
        // Only the previous group is merged into, so input out of date order would repeat a title.
        if (!groups.empty() && groups.back().title == title) {
            groups.back().items.push_back(item);
        } else {
            groups.push_back(Day{title, {item}});
        }
    }
    return groups;
}

QString MenuContent::dayTitle(const QDate& date, const QLocale& locale)
{
    // The locale's own order of weekday, day and month ("Friday, Jun 7", "Freitag, 7. Juni"): ICU
    // picks the pattern for those fields. Making the pattern costs far more than a format, so the
    // formatter of the last locale asked for is kept.
    struct Formatter {
        bool made = false;
        QString locale;
        std::unique_ptr<icu::SimpleDateFormat> format;
    };
    static Formatter kept;
    const QString name = locale.bcp47Name();
    if (!kept.made || kept.locale != name) {
        // The cache is reset before building, so a failed build records the locale with no
        // formatter, and later calls for that locale fall back at once without retrying ICU.
        kept = Formatter{true, name, nullptr};
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icuLocale(name.toUtf8().constData());
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_SUCCESS(status)) {
            // The skeleton asks for the full weekday, the day and the abbreviated month; the
            // generator arranges them in the locale's order.
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"EEEEdMMM"), status);
            auto format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
            if (U_SUCCESS(status)) {
                // The date is a calendar day already: formatted as that day's noon in UTC.
                format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
                kept.format = std::move(format);
            }
        }
    }
    if (!kept.format) {
        // Without an ICU formatter, Qt's long date format is used.
        return locale.toString(date, QLocale::LongFormat);
    }
    // Formatting noon UTC in GMT keeps the same calendar day, whatever the local zone.
    const UDate noon = double(QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    icu::UnicodeString out;
    kept.format->format(noon, out);
    // UnicodeString holds UTF-16, so its buffer maps straight onto QChar.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString MenuContent::countText(std::size_t count, const QString& noun)
{
    // 1 gives "1 code", 3 gives "3 codes" and 0 gives "0 codes": the plural only appends "s".
    return count == 1 ? QStringLiteral("1 ") + noun : QStringLiteral("%1 %2s").arg(count).arg(noun);
}

QString MenuContent::noun(const std::vector<CodeItem>& items)
{
    // "code" only when every item has a code; an empty list also gives "code".
    const bool codes = std::all_of(items.begin(), items.end(), [](const CodeItem& item) {
        return !item.code.isEmpty();
    });
    return codes ? QStringLiteral("code") : QStringLiteral("item");
}

void MenuContent::submit()
{
    const std::optional<CodeItem> selected = selection();
    // With no item at all, a beep is the only response.
    if (!selected) {
        m_beep.beep();
        return;
    }
    // The callback can outlive this object, hence the QPointer check and the item copied by value.
    QPointer<MenuContent> self(this);
    const CodeItem item = *selected;
    m_model.unlocked([self, item] {
        if (!self) {
            return;
        }
        // Clearing the query resets the results and the selection before acting; the copied item
        // is not affected.
        self->m_query.set(QString());
        if (!item.code.isEmpty()) {
            // Items with a code are copied with the clock's time and the application hides; items
            // without one are opened.
            self->m_model.copy(item, self->clock());
            self->m_desktop.hideApplication();
        } else {
            self->m_model.open(item, true);
        }
    });
}

bool MenuContent::moveSelection(int delta)
{
    const std::vector<QUuid> ordered = orderedIDs();
    // Returns false, leaving the key unhandled, when the search field lacks focus or the list is
    // empty.
    if (!*m_searchFocused || ordered.empty()) {
        return false;
    }
    std::size_t current = 0;
    if (const std::optional<QUuid>& selected = *m_selectedID) {
        const auto found = std::find(ordered.begin(), ordered.end(), *selected);
        if (found != ordered.end()) {
            current = std::size_t(found - ordered.begin());
        }
    }
    // Clamped at both ends: with 5 ids and the selection at index 4, +1 stays at 4; with no
    // selection, +1 moves to index 1, since the top item counts as selected.
    const long next = std::clamp(long(current) + delta, 0L, long(ordered.size()) - 1);
    m_selectedID.set(ordered[std::size_t(next)]);
    return true;
}

int MenuContent::arrowDelta(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag only says where the key sits.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    // Any real modifier cancels the move, so Shift+Down gives 0 while keypad Down gives 1.
    if (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier)) {
        return 0;
    }
    if (key == Qt::Key_Down) {
        return 1;
    }
    if (key == Qt::Key_Up) {
        return -1;
    }
    return 0;
}

void MenuContent::pressLock()
{
    VaultSession& session = m_model.vaultSession();
    if (session.isUnlocked()) {
        session.lock();
        return;
    }
    // A press during an unlock that is already running is ignored.
    if (session.isBusy()) {
        return;
    }
    // The previous failure text is cleared before a new attempt.
    m_unlockError.set(std::nullopt);
    keep(unlockFromControl());
}

QCoro::Task<void> MenuContent::unlockFromControl()
{
    try {
        co_await m_model.unlock();
    } catch (const std::exception& failure) {
        // The failure text becomes the error that lockControl() reports.
        m_unlockError.set(QString::fromUtf8(failure.what()));
    }
}

void MenuContent::keep(QCoro::Task<void> task)
{
    // Finished tasks are pruned on each call, so the list holds only tasks still running plus the
    // new one.
    std::erase_if(m_tasks, [](const QCoro::Task<void>& kept) {
        return kept.isReady();
    });
    m_tasks.push_back(std::move(task));
}

void MenuContent::fix()
{
    const std::optional<Attention> strip = attention();
    // A source with a database path goes to the disk-access settings; anything else opens the
    // settings.
    if (strip && !strip->databasePath.isEmpty()) {
        SystemSettings::fullDiskAccess(strip->databasePath);
        return;
    }
    openSettings();
}

void MenuContent::openFindCode()
{
    Scenes::open(Scenes::recovery);
}

void MenuContent::openSettings()
{
    Scenes::open(Scenes::settings);
}

void MenuContent::trigger(Action action)
{
    const std::vector<MenuEntry> entries = trayMenu();
    const auto entry = std::find_if(entries.begin(), entries.end(), [action](const MenuEntry& candidate) {
        return candidate.action == action;
    });
    // Absent or disabled entries do nothing; this also covers clearCode, which is enabled only
    // while clearable() has a value, so it can be dereferenced below.
    if (entry == entries.end() || !entry->enabled) {
        return;
    }
    switch (action) {
    case Action::showCodes:
        m_model.searchCodes();
        break;
    case Action::showTestCode:
        m_model.showTestCode();
        break;
    case Action::clearCode:
        m_model.dismiss(*clearable());
        break;
    case Action::clearHistory:
        m_model.clearHistory();
        break;
    case Action::settings:
        openSettings();
        break;
    case Action::welcome:
        Scenes::open(Scenes::welcome);
        break;
    case Action::about:
        onAbout();
        break;
    case Action::checkForUpdates:
        break;
    case Action::quit:
        onQuit();
        break;
    }
}
