/*
 * Builds two preview scenes for the settings row widgets and registers them with the scene
 * registry when the program's statics are initialised. The rows scene builds a form of two
 * sections whose rows cover having and lacking a subtitle, information text, a status and a
 * control. The info scene shows an information button with its popup laid out open beneath it.
 * Each builder takes a SceneContext and returns its widget as a unique_ptr.
 */
#include "SceneRegistry.h"

#include "UI/Settings/SettingFormWidget.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SettingPanelWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SwitchWidget.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Binds a switch to a fixed value: the getter always reports on and the setter ignores what it is
// given, so no click can change what the switch reads back.
Switch fixedSwitch(bool on, const char* label)
{
    return {[on] { return on; }, [](bool) {}, QString::fromLatin1(label)};
}

std::unique_ptr<QWidget> rows(const SceneContext& context)
{
    auto form = std::make_unique<SettingFormWidget>();
    // Resolves each fixed theme colour against the context's palette, so the tiles follow
    // whichever palette the scene is drawn with.
    const auto color = [&](Theme::Fixed which) {
        return Theme::color(which, context.palette);
    };
    SettingPanelWidget* monitoring = form->addSection(QStringLiteral("Monitoring"));
    monitoring->addRow(
        new SettingRowWidget({QStringLiteral("message.fill"), color(Theme::Fixed::green),
                              QStringLiteral("Messages"), QStringLiteral("Codes from text messages"),
                              QStringLiteral("Reads the Messages database."), SourceStatus::live()},
                             new SwitchWidget(fixedSwitch(true, "Messages"))));
    monitoring->addRow(new SettingRowWidget(
        {QStringLiteral("envelope.fill"), color(Theme::Fixed::blue), QStringLiteral("Mail"),
         QStringLiteral("Connecting to imap.example.test"), std::nullopt, SourceStatus::connecting()},
        new SwitchWidget(fixedSwitch(true, "Mail"))));
    monitoring->addRow(
        new SettingRowWidget({QStringLiteral("key.fill"), color(Theme::Fixed::indigo),
                              QStringLiteral("Saved codes"), std::nullopt, std::nullopt, SourceStatus::off()},
                             new SwitchWidget(fixedSwitch(false, "Saved codes"))));
    SettingPanelWidget* problems = form->addSection(QStringLiteral("Problems"));
    // A failed status carries its own message, and the control here is a plain button, so this row
    // shows that a row need not hold a switch.
    problems->addRow(new SettingRowWidget(
        {QStringLiteral("exclamationmark.triangle.fill"), color(Theme::Fixed::orange),
         QStringLiteral("Mail account <b>work</b>"),
         QStringLiteral("The server refused the login. Check the password or the app password the provider "
                        "asks for, then turn the account on again."),
         QStringLiteral("Failures are retried on their own."),
         SourceStatus::failed(QStringLiteral("Login refused"))},
        new QPushButton(QStringLiteral("Fix…"))));
    // Every optional part is empty and the control is null, giving the barest row the widget can
    // show.
    problems->addRow(
        new SettingRowWidget({QStringLiteral("lock.fill"), color(Theme::Fixed::gray),
                              QStringLiteral("Plain row"), std::nullopt, std::nullopt, std::nullopt},
                             nullptr));
    return form;
}

std::unique_ptr<QWidget> openInfo(const SceneContext&)
{
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(16, 16, 16, 16);
    auto* button = new SettingInfoWidget(
        SettingInfo(QStringLiteral("Clear History When Screen Locks"),
                    QStringLiteral("Codes and links caught so far are forgotten when the screen locks, so "
                                   "whoever unlocks it next finds an empty list. Saved codes stay saved.")),
        widget.get());
    layout->addWidget(button);
    // The popup is a window of its own; the scene shows it in place under its button.
    QWidget* popup = button->popup();
    // Passing Qt::Widget drops the popup's window flags, turning it into an ordinary child that
    // the layout can place.
    popup->setParent(widget.get(), Qt::Widget);
    layout->addWidget(popup);
    layout->addStretch();
    return widget;
}

// Each entry gives a scene name, the size it is shown at and the builder that makes it.
const SceneRegistry::Registrar scenes{
    {QStringLiteral("settings-rows"), QSize(460, 400), rows},
    {QStringLiteral("settings-info-open"), QSize(340, 210), openInfo},
};

} // namespace
