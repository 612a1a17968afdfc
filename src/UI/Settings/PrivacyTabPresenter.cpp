/*
 * Builds the Privacy tab from fixed tables of Boolean switches, a history-period picker and a
 * clear button, and routes the view's toggle, press and choose calls back to the model. The same
 * Toggle tables drive both row building and preference writes, so an entry added to a table is
 * both shown and stored. The period list comes from the offered days plus the stored value, and
 * choose() maps a picker index through that same list.
 */
#include "PrivacyTabPresenter.h"

#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "UI/Settings/SettingStore.h"

#include <algorithm>
#include <array>

namespace {

// One switch row: its preference key, its symbol name, its tint, and its title and info text as
// UTF-8.
struct Toggle {
    QLatin1StringView key;
    const char* symbol;
    Theme::Fixed tint;
    const char* title;
    const char* info;
};

constexpr std::array onScreen{
    Toggle{Prefs::Key::blurCodes, "eye.slash.fill", Theme::Fixed::indigo, "Blur Codes Until Hover",
           "Point at a code to read it; the tray shows only the app icon"},
    Toggle{Prefs::Key::codeInMenuBar, "menubar.rectangle", Theme::Fixed::gray, "Show Code in Tray Tooltip",
           "For three minutes, or until used"},
    Toggle{Prefs::Key::showPreviews, "text.bubble.fill", Theme::Fixed::green, "Show Message Previews",
           "The SMS text or email subject under each code"},
};

constexpr std::array clipboardAndNetwork{
    Toggle{
        Prefs::Key::clearClipboard, "clock.arrow.circlepath", Theme::Fixed::orange,
        "Clear Clipboard After 90 Seconds",
        "Only if nothing else was copied since. Copies are marked secret, so clipboard managers that honour "
        "the mark skip them."},
    Toggle{Prefs::Key::serviceIcons, "app.badge.fill", Theme::Fixed::purple, "Show Service Logos",
           "Fetched from each service's own website, never a third party"},
};

// Kept apart from the two tables because it sits in the History section, between the period picker
// and the clear button.
constexpr Toggle clearOnLock{
    Prefs::Key::clearOnLock, "lock.fill", Theme::Fixed::blue, "Clear History When Screen Locks",
    "Clear received history and any code still on the clipboard when the screen locks. "
    "Saved Bitwarden logins are kept."};

// Sorted in ascending order, which the upper_bound call in periods() relies on.
constexpr std::array<qint64, 3> offered{1, 7, 30};

// Builds the part of a row that every row shares; callers then set the control kind and its state.
SettingItem row(QLatin1StringView id, const char* symbol, Theme::Fixed tint, const char* title,
                const char* info)
{
    SettingItem item;
    item.id = id;
    item.row.symbol = QString::fromLatin1(symbol);
    item.row.title = QString::fromUtf8(title);
    item.row.info = QString::fromUtf8(info);
    item.tint = tint;
    return item;
}

} // namespace

QString PrivacyTabPresenter::Text::days(qint64 days)
{
    // Exactly 1 gives the singular "1 Day"; 7 gives "7 Days".
    return days == 1 ? QStringLiteral("1 Day") : QStringLiteral("%1 Days").arg(days);
}

PrivacyTabPresenter::PrivacyTabPresenter(AppModel& model) : m_model(model) {}

std::vector<qint64> PrivacyTabPresenter::periods() const
{
    std::vector<qint64> days(offered.begin(), offered.end());
    const qint64 current = Prefs::historyDays(m_model.defaults());
    // A stored value outside the offered list is inserted in sorted position: 14 gives {1, 7, 14,
    // 30}, and 60 gives {1, 7, 30, 60}. An offered value leaves the list unchanged.
    if (std::find(days.begin(), days.end(), current) == days.end()) {
        days.insert(std::upper_bound(days.begin(), days.end(), current), current);
    }
    return days;
}

std::vector<SettingSection> PrivacyTabPresenter::sections() const
{
    const auto toggle = [this](const Toggle& each) {
        SettingItem item = row(each.key, each.symbol, each.tint, each.title, each.info);
        item.control = SettingItem::Control::toggle;
        item.on = m_model.defaults().boolValue(each.key);
        return item;
    };
    SettingSection screen{Text::onScreen(), {}};
    for (const Toggle& each : onScreen) {
        screen.items.push_back(toggle(each));
    }
    SettingSection clipboard{Text::clipboardAndNetwork(), {}};
    for (const Toggle& each : clipboardAndNetwork) {
        clipboard.items.push_back(toggle(each));
    }

    SettingItem period = row(periodId, "clock.fill", Theme::Fixed::teal, "Keep Codes For",
                             "Received history is re-read from Messages and mail, never written to disk. "
                             "Changing this period refreshes the sources.");
    period.control = SettingItem::Control::picker;
    const qint64 current = Prefs::historyDays(m_model.defaults());
    // The selected index is the position of the current period in periods(), which always contains
    // that period.
    for (qint64 days : periods()) {
        if (days == current) {
            period.selected = int(period.choices.size());
        }
        period.choices << Text::days(days);
    }

    SettingItem clear =
        row(clearId, "trash.fill", Theme::Fixed::gray, "Clear History",
            "Clear all received history up to now. Saved Bitwarden logins are kept. New codes and "
            "links will still appear.");
    clear.row.subtitle = QStringLiteral("Cleared codes won’t return after restarting");
    clear.control = SettingItem::Control::button;
    clear.text = Text::clearNow();
    // The button is enabled only while the model holds items.
    clear.enabled = !m_model.items().empty();

    return {screen, clipboard, {Text::history(), {period, toggle(clearOnLock), clear}}};
}

void PrivacyTabPresenter::toggle(const QString& id, bool on)
{
    // An id that matches no table entry writes nothing.
    const auto store = [&](const Toggle& each) {
        if (id == each.key) {
            SettingStore::setBool(m_model.defaults(), each.key, on);
        }
    };
    std::for_each(onScreen.begin(), onScreen.end(), store);
    std::for_each(clipboardAndNetwork.begin(), clipboardAndNetwork.end(), store);
    store(clearOnLock);
}

void PrivacyTabPresenter::press(const QString& id)
{
    // The emptiness check is repeated here, so a press that arrives while the list is empty does
    // nothing.
    if (id == clearId && !m_model.items().empty()) {
        m_model.clearHistory();
    }
}

void PrivacyTabPresenter::choose(const QString& id, int index)
{
    // The index is mapped through a freshly computed periods(). That is the list sections() showed
    // unless the stored period changed in between. Out-of-range indexes are ignored.
    const std::vector<qint64> days = periods();
    if (id == periodId && index >= 0 && std::size_t(index) < days.size()) {
        choosePeriod(days[std::size_t(index)]);
    }
}

void PrivacyTabPresenter::choosePeriod(qint64 days)
{
    // Periods below one day are ignored as well as the period already in force, so neither one
    // causes a restart.
    if (days < 1 || days == Prefs::historyDays(m_model.defaults())) {
        return;
    }
    m_model.defaults().set(Prefs::Key::historyDays, days);
    m_model.monitor().restartMessages();
    m_model.restartAppleMail();
    m_model.monitor().restartMail(m_model.accounts());
}
