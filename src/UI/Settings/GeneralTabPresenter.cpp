/*
 * Builds the General tab's rows from the model's preference store and from the services fixed at
 * construction, and writes switch changes back. sections() yields three sections of toggles plus a
 * read-only status row about typing. toggle() stores the matching preference through SettingStore
 * and, for the hot-key and login switches, runs a follow-up sync. The static Text helpers supply
 * the headers and the composed strings.
 */
#include "GeneralTabPresenter.h"

#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "System/Hotkeys.h"
#include "UI/Components/AppBrand.h"
#include "UI/Settings/SettingStore.h"

#include <QStringList>

// Joins one line per entry of Hotkeys::all(), in that order, with newlines between them and no
// trailing newline. For example, a label L and a title T give the line "L  T".
QString GeneralTabPresenter::Text::shortcutsInfo()
{
    QStringList lines;
    for (const Hotkeys::Row& row : Hotkeys::all()) {
        lines << row.label + QStringLiteral("  ") + row.title;
    }
    return lines.join(QLatin1Char('\n'));
}

QString GeneralTabPresenter::Text::version(const QString& version)
{
    return QStringLiteral("Varnolet ") + version;
}

GeneralTabPresenter::GeneralTabPresenter(AppModel& model, Services services)
    : m_model(model), m_services(std::move(services))
{
}

QString GeneralTabPresenter::versionText() const
{
    return Text::version(AppBrand::version());
}

std::vector<SettingSection> GeneralTabPresenter::sections() const
{
    // Each toggle row reads its state from the preference store when it is built, so calling
    // sections() again shows writes made through toggle().
    const auto toggle = [this](QLatin1StringView key, const char* symbol, Theme::Fixed tint,
                               const char* title, const char* subtitle, std::optional<QString> info) {
        SettingItem item;
        item.id = key;
        item.row.symbol = QString::fromLatin1(symbol);
        item.row.title = QString::fromUtf8(title);
        // A null subtitle leaves the row's subtitle unset rather than making it an empty string.
        if (subtitle) {
            item.row.subtitle = QString::fromUtf8(subtitle);
        }
        item.row.info = std::move(info);
        item.tint = tint;
        item.control = SettingItem::Control::toggle;
        item.on = m_model.defaults().boolValue(key);
        return item;
    };

    // The typing row is a status display, not a switch. Its text and check mark come from
    // typingAvailable, which was fixed when Services was built. It is visible only while autoType
    // is stored as on. toggle() does not handle its id, typingId.
    SettingItem typing;
    typing.id = typingId;
    typing.row.symbol = QStringLiteral("accessibility");
    typing.row.title = Text::typingCodes();
    typing.row.subtitle = Text::typingSubtitle();
    typing.tint = Theme::Fixed::blue;
    typing.control = SettingItem::Control::status;
    typing.text = m_services.typingAvailable ? Text::available() : Text::unavailable();
    typing.check = m_services.typingAvailable;
    typing.visible = m_model.defaults().boolValue(Prefs::Key::autoType);

    // The three sections appear in this order; the last one has an empty title and holds only the
    // login switch.
    return {
        {Text::whenArrives(),
         {toggle(
              Prefs::Key::showHUD, "rectangle.inset.topright.filled", Theme::Fixed::blue, "Show Banner",
              nullptr,
              QStringLiteral("Show a card in the top-right corner when a code or sign-in link arrives. The "
                             "banner does not take focus from the app you are using.")),
          toggle(Prefs::Key::autoCopy, "doc.on.clipboard.fill", Theme::Fixed::indigo,
                 "Automatically Copy Codes", "While unlocked",
                 QStringLiteral(
                     "Copy new verification codes so they are ready to paste. Sign-in links are never "
                     "copied automatically.")),
          toggle(Prefs::Key::autoType, "text.cursor", Theme::Fixed::teal, "Automatically Type Codes",
                 "Into the focused field, while unlocked",
                 QStringLiteral(
                     "Type each new verification code into the field that has focus, as real key "
                     "presses, so one-box-per-digit fields fill too. The code goes to whatever app and "
                     "page is in front when it arrives, so check you are on the real site before "
                     "asking for a code. Works in X11 sessions. Sign-in links are never opened for "
                     "you.")),
          typing,
          toggle(Prefs::Key::sound, "speaker.wave.2.fill", Theme::Fixed::pink, "Play Sound", nullptr,
                 std::nullopt)}},
        {Text::keyboard(),
         {toggle(Prefs::Key::hotkeys, "command", Theme::Fixed::gray, "Keyboard Shortcuts", nullptr,
                 Text::shortcutsInfo())}},
        {QString(),
         {toggle(Prefs::Key::launchAtLogin, "power", Theme::Fixed::green, "Open at Login", nullptr,
                 std::nullopt)}},
    };
}

void GeneralTabPresenter::toggle(const QString& id, bool on)
{
    // Only these six keys are accepted; any other id, typingId included, does nothing.
    for (QLatin1StringView key : {Prefs::Key::showHUD, Prefs::Key::autoCopy, Prefs::Key::autoType,
                                  Prefs::Key::sound, Prefs::Key::hotkeys, Prefs::Key::launchAtLogin}) {
        // The follow-up sync runs only when SettingStore::setBool returns true for the matching
        // key.
        if (id != key || !SettingStore::setBool(m_model.defaults(), key, on)) {
            continue;
        }
        if (key == Prefs::Key::hotkeys) {
            m_model.syncHotkeys();
        } else if (key == Prefs::Key::launchAtLogin && m_services.syncLoginItem) {
            m_services.syncLoginItem();
        }
    }
}
