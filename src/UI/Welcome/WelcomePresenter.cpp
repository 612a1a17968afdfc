/*
 * Builds the welcome window's rows as SettingItems from the model's preferences and source
 * statuses, and turns the row ids that come back through toggle() and press() into preference
 * writes and model or service calls. sections() only reads; toggle(), press() and shown() write
 * through the model's defaults. The ids declared in the header tie a built row to the branch that
 * handles it, so a row's id and its handler must change together. The two Services callbacks may
 * be empty and are checked before each call.
 */
#include "WelcomePresenter.h"

#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "System/Hotkeys.h"
#include "UI/Components/AppBrand.h"
#include "UI/Settings/SettingStore.h"
#include "UI/Settings/SettingsTab.h"

QString WelcomePresenter::Text::title()
{
    return QStringLiteral("Welcome to ") + AppBrand::name();
}

// One id per position in Hotkeys::all(): the first row is "hotkey-0", the second "hotkey-1";
// reordering that table changes which row gets which id.
QString WelcomePresenter::hotkeyId(int index)
{
    return QStringLiteral("hotkey-%1").arg(index);
}

WelcomePresenter::WelcomePresenter(AppModel& model, Services services)
    : m_model(model), m_services(std::move(services))
{
}

std::vector<SettingSection> WelcomePresenter::sections() const
{
    const Defaults& defaults = m_model.defaults();
    // A copy of the statuses; a key that is missing reads as SourceStatus::off() below.
    const QHash<QString, SourceStatus> status = m_model.status();
    // Fills only the parts every row shares; each caller then sets the control, its text and any
    // flags.
    const auto row = [](QLatin1StringView id, const char* symbol, Theme::Fixed tint, const QString& title,
                        std::optional<QString> subtitle) {
        SettingItem item;
        item.id = id;
        item.row.symbol = QString::fromLatin1(symbol);
        item.row.title = title;
        item.row.subtitle = std::move(subtitle);
        item.tint = tint;
        return item;
    };

    SettingItem testCode = row(
        testCodeId, "rectangle.inset.topright.filled", Theme::Fixed::blue, QStringLiteral("Show a Test Code"),
        QStringLiteral("A banner appears at the top right, as a real code would. Click it "
                       "to unlock and copy."));
    testCode.control = SettingItem::Control::button;
    testCode.text = Text::tryIt();
    // The button is disabled while received codes are off, and press() checks the same preference
    // again before showing the test code.
    testCode.enabled = defaults.boolValue(Prefs::Key::receivedCodes);

    const SourceStatus messagesStatus = status.value(QStringLiteral("messages"), SourceStatus::off());
    SettingItem messages = row(messagesId, "message.fill", Theme::Fixed::green, QStringLiteral("Messages"),
                               QStringLiteral("iMessage and forwarded SMS"));
    messages.row.status = messagesStatus;
    messages.control = SettingItem::Control::status;
    // Only a live source shows the check mark; attention and failed show the status's own text, so
    // a Messages database that cannot be read explains itself here.
    switch (messagesStatus.kind()) {
    case SourceStatus::Case::live:
        messages.text = Text::watching();
        messages.check = true;
        break;
    case SourceStatus::Case::off:
        messages.text = Text::off();
        break;
    case SourceStatus::Case::connecting:
        messages.text = Text::connecting();
        break;
    case SourceStatus::Case::attention:
    case SourceStatus::Case::failed:
        messages.text = messagesStatus.text();
        break;
    }

    SettingItem appleMail = row(appleMailId, "tray.fill", Theme::Fixed::cyan, QStringLiteral("Apple Mail"),
                                QStringLiteral("Mail app inboxes"));
    appleMail.row.status = status.value(QStringLiteral("applemail"), SourceStatus::off());
    appleMail.control = SettingItem::Control::toggle;
    appleMail.on = defaults.boolValue(Prefs::Key::appleMailEnabled);

    SettingItem accounts =
        row(accountsId, "envelope.fill", Theme::Fixed::blue, QStringLiteral("Gmail, IMAP and Bitwarden"),
            QStringLiteral("Mail accounts and authenticator codes"));
    accounts.control = SettingItem::Control::button;
    accounts.text = Text::setUp();

    SettingSection good{Text::goodToKnow(), {}};
    const bool hotkeysOn = defaults.boolValue(Prefs::Key::hotkeys);
    int index = 0;
    // With shortcuts turned off the hot-key rows are still built and given ids, only marked not
    // visible.
    for (const Hotkeys::Row& each : Hotkeys::all()) {
        SettingItem hotkey =
            row(QLatin1StringView(), "command", Theme::Fixed::gray, each.title, std::nullopt);
        hotkey.id = hotkeyId(index++);
        hotkey.control = SettingItem::Control::status;
        hotkey.text = each.label;
        hotkey.monospaced = true;
        hotkey.visible = hotkeysOn;
        good.items.push_back(hotkey);
    }
    SettingItem login =
        row(launchAtLoginId, "power", Theme::Fixed::green, QStringLiteral("Open at Login"), std::nullopt);
    login.control = SettingItem::Control::toggle;
    login.on = defaults.boolValue(Prefs::Key::launchAtLogin);
    good.items.push_back(login);

    // Three sections in this order: the test code, the sources, then the hot keys followed by the
    // login switch.
    return {
        {Text::seeItWork(), {testCode}},
        {Text::whatToCatch(), {messages, appleMail, accounts}},
        good,
    };
}

// Ids other than the two switches are ignored, so the Messages row and the hot-key rows do nothing
// when toggled.
void WelcomePresenter::toggle(const QString& id, bool on)
{
    if (id == appleMailId) {
        // Apple Mail is restarted only when SettingStore::setBool returns true.
        if (SettingStore::setBool(m_model.defaults(), Prefs::Key::appleMailEnabled, on)) {
            m_model.restartAppleMail();
        }
    } else if (id == launchAtLoginId) {
        // The login item is synced only when the write returns true and a sync callback was
        // supplied.
        if (SettingStore::setBool(m_model.defaults(), Prefs::Key::launchAtLogin, on) &&
            m_services.syncLoginItem) {
            m_services.syncLoginItem();
        }
    }
}

void WelcomePresenter::press(const QString& id)
{
    if (id == testCodeId) {
        if (m_model.defaults().boolValue(Prefs::Key::receivedCodes)) {
            m_model.showTestCode();
        }
    } else if (id == accountsId) {
        // The Sources tab is written to the settingsTab preference before openSettings runs; it is
        // written even when no callback was supplied.
        m_model.defaults().set(Prefs::Key::settingsTab, SettingsTabs::rawValue(SettingsTab::sources));
        if (m_services.openSettings) {
            m_services.openSettings();
        }
    }
}

void WelcomePresenter::shown()
{
    // Runs on every show, so the welcomed flag is written again each time.
    SettingStore::setBool(m_model.defaults(), Prefs::Key::welcomed, true);
}
