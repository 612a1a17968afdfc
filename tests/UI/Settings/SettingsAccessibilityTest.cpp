// What a screen reader is told in the settings and welcome windows and the application's other
// windows, read through Qt's accessibility interfaces on the test display: every window a named
// window or dialog, active while it is active, with no frame inside it (Orca takes a frame for the
// window and drops the focus events inside an inactive one); every Tab stop of the four tabs and of
// the welcome window with its role, name and state, and no unnamed one; no markup, glyph or
// invisible character in any name or description; a switch's toggle action still changes the setting.

#include "Mail/MailAccount.h"
#include "UI/AboutDialog.h"
#include "UI/Components/ScreenFit.h"
#include "UI/MenuBar/MenuContent.h"
#include "UI/MenuBar/PopoverWindow.h"
#include "UI/MenuBar/RecoveryView.h"
#include "UI/MenuBar/RecoveryViewWidget.h"
#include "UI/Settings/AccountEditorWidget.h"
#include "UI/Settings/AddAccountSheetWidget.h"
#include "UI/Settings/BitwardenSheetWidget.h"
#include "UI/Settings/MonitoringTab.h"
#include "UI/Settings/PrivacyTab.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SettingSectionsBinding.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Settings/SwitchWidget.h"
#include "UI/Welcome/WelcomeView.h"

#include "AccessibleTree.h"
#include "AppModelFixture.h"
#include "Async.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace ModelTest;
using AccessibleTree::Node;

std::string lines(const QStringList& list)
{
    return (QStringLiteral("\n  ") + list.join(QStringLiteral("\n  "))).toStdString();
}

bool activate(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Every Tab stop is a control with a name: no pane, filler or frame, nothing named by a glyph.
void expectNamedControls(const std::vector<Node>& stops)
{
    for (const Node& stop : stops) {
        SCOPED_TRACE(stop.path.toStdString());
        EXPECT_FALSE(stop.name.trimmed().isEmpty()) << "an unnamed Tab stop";
        for (const QAccessible::Role container :
             {QAccessible::Client, QAccessible::LayeredPane, QAccessible::Window, QAccessible::Border,
              QAccessible::Grouping}) {
            EXPECT_NE(stop.role, container) << AccessibleTree::roleName(stop.role).toStdString();
        }
    }
}

class SettingsAccessibility : public ModelFixture {
protected:
    SettingsAccessibility()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            skip = true;
        }
    }

    bool skip = false;
};

struct WindowCase {
    const char* name;
    // Makes the window (a sheet over a parent it keeps in `owned`) and gives it.
    std::function<QWidget*(SettingsAccessibility&, AppModel&, std::vector<std::unique_ptr<QObject>>&)> open;
    QAccessible::Role role;
    QString title;
    // Its content is the settings interface's (the popover's and the recovery window's have tests of
    // their own).
    bool settingsContent = true;
};

template <typename W> W* keep(std::vector<std::unique_ptr<QObject>>& owned, W* made)
{
    owned.emplace_back(made);
    return made;
}

SettingsView* settingsWindow(AppModel& model, std::vector<std::unique_ptr<QObject>>& owned)
{
    return keep(owned, new SettingsView(model, GeneralTabPresenter::Services{true, {}}));
}

class RecoveryWindowParts : public QObject {
public:
    RecoveryWindowParts(AppModel& model, BeepService& beep) : view(model, beep) {}
    RecoveryView view;
};

class PopoverParts : public QObject {
public:
    PopoverParts(AppModel& model, BeepService& beep, DesktopService& desktop) : content(model, beep, desktop)
    {
    }
    MenuContent content;
};

const WindowCase windowCases[] = {
    {"Settings", [](auto&, AppModel& model, auto& owned) -> QWidget* { return settingsWindow(model, owned); },
     QAccessible::Window, QStringLiteral("Varnolet Settings")},
    {"Welcome",
     [](auto&, AppModel& model, auto& owned) -> QWidget* {
         return keep(owned, new WelcomeView(model, WelcomePresenter::Services{}));
     },
     QAccessible::Window, QStringLiteral("Welcome")},
    {"Recovery",
     [](SettingsAccessibility& test, AppModel& model, auto& owned) -> QWidget* {
         auto* parts = keep(owned, new RecoveryWindowParts(model, test.beep));
         return keep(owned, new RecoveryViewWidget(parts->view));
     },
     QAccessible::Window, QStringLiteral("Find a Code"), false},
    {"Popover",
     [](SettingsAccessibility& test, AppModel& model, auto& owned) -> QWidget* {
         auto* parts = keep(owned, new PopoverParts(model, test.beep, test.desktop));
         return keep(owned, new PopoverWindow(parts->content, model, {}));
     },
     QAccessible::Window, QStringLiteral("Varnolet"), false},
    {"About",
     [](auto&, AppModel&, auto& owned) -> QWidget* {
         auto* about = keep(owned, new AboutDialog);
         about->setAttribute(Qt::WA_DeleteOnClose, false);
         return about;
     },
     QAccessible::Dialog, QStringLiteral("About Varnolet")},
    {"AddAccountSheet",
     [](auto&, AppModel& model, auto& owned) -> QWidget* {
         SettingsView* settings = settingsWindow(model, owned);
         settings->show();
         auto* sheet = new AddAccountSheetWidget(
             model, AddAccountSheet::Start{QUuid::createUuid(), std::nullopt}, nullptr, settings);
         sheet->setGoogleConfigured(true);
         return sheet;
     },
     QAccessible::Dialog, QStringLiteral("Add a Mail Account")},
    {"AccountEditor",
     [](auto&, AppModel& model, auto& owned) -> QWidget* {
         SettingsView* settings = settingsWindow(model, owned);
         settings->show();
         MailAccount account;
         account.id = QUuid::createUuid();
         account.label = QStringLiteral("Work");
         return new AccountEditorWidget(model, account, settings);
     },
     QAccessible::Dialog, QStringLiteral("Mail Account")},
    {"BitwardenSheet",
     [](auto&, AppModel& model, auto& owned) -> QWidget* {
         SettingsView* settings = settingsWindow(model, owned);
         settings->show();
         return new BitwardenSheetWidget(model, settings, false);
     },
     QAccessible::Dialog, QStringLiteral("Bitwarden Codes")},
    {"InformationPopup",
     [](auto&, AppModel& model, auto& owned) -> QWidget* {
         SettingsView* settings = settingsWindow(model, owned);
         EXPECT_TRUE(activate(*settings));
         auto* monitoring = qobject_cast<MonitoringTab*>(settings->page(SettingsTab::monitoring));
         SettingInfoWidget* info = monitoring->binding()->row(Prefs::Key::receivedCodes)->infoButton();
         info->click();
         return info->popup();
     },
     QAccessible::Window, QStringLiteral("Verification Codes")},
};

TEST_F(SettingsAccessibility, EveryWindowIsANamedWindowOrDialogActiveWhileActiveWithNoFrameInside)
{
    if (skip) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    for (const WindowCase& c : windowCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<QObject>> owned;
        QWidget* window = c.open(*this, m(), owned);
        ASSERT_NE(window, nullptr);
        if (!window->isVisible()) {
            ASSERT_TRUE(activate(*window));
        }
        ASSERT_TRUE(TestSupport::spinUntil([&] { return window->isActiveWindow(); }));
        QAccessibleInterface* iface = AccessibleTree::of(*window);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(AccessibleTree::roleName(iface->role()), AccessibleTree::roleName(c.role));
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.title);
        EXPECT_TRUE(iface->state().active);
        const std::vector<Node> all = AccessibleTree::nodes(*window);
        for (auto node = all.begin() + 1; node != all.end(); ++node) {
            // Inside a window: no frame (a window to AT-SPI) and no other window.
            EXPECT_TRUE(node->role != QAccessible::Window && node->role != QAccessible::Border &&
                        node->role != QAccessible::Dialog)
                << node->path.toStdString();
        }
        window->hide();
        for (const auto& each : owned) {
            if (auto* widget = qobject_cast<QWidget*>(each.get())) {
                widget->hide();
            }
        }
    }
}

struct TabCase {
    const char* name;
    SettingsTab tab;
    QStringList stops; // spoken as AccessibleTree::spoken, from the first control after the tab bar
};

const TabCase tabCases[] = {
    {"Monitoring",
     SettingsTab::monitoring,
     {"push button 'Verification Codes information'", "check box 'Verification Codes' checked",
      "push button 'Sign-In Links information'", "check box 'Sign-In Links' checked",
      "push button 'Bitwarden Authenticator information'", "check box 'Bitwarden Authenticator' checked",
      "push button 'About Varnolet'", "page tab list 'Monitoring'"}},
    {"Sources",
     SettingsTab::sources,
     {"push button 'Messages information'", "check box 'Messages' not checked",
      "push button 'Apple Mail information'", "check box 'Apple Mail' not checked",
      "push button 'Add Account…'", "push button 'Set Up…'", "push button 'Bitwarden information'",
      "push button 'About Varnolet'", "page tab list 'Sources'"}},
    {"General",
     SettingsTab::general,
     {"push button 'Show Banner information'", "check box 'Show Banner' checked",
      "push button 'Automatically Copy Codes information'", "check box 'Automatically Copy Codes' checked",
      "push button 'Automatically Type Codes information'",
      "check box 'Automatically Type Codes' not checked", "check box 'Play Sound' not checked",
      "push button 'Keyboard Shortcuts information'", "check box 'Keyboard Shortcuts' checked",
      "check box 'Open at Login' checked", "push button 'About Varnolet'", "page tab list 'General'"}},
    {"Privacy",
     SettingsTab::privacy,
     {"push button 'Blur Codes Until Hover information'", "check box 'Blur Codes Until Hover' not checked",
      "push button 'Show Code in Tray Tooltip information'", "check box 'Show Code in Tray Tooltip' checked",
      "push button 'Show Message Previews information'", "check box 'Show Message Previews' checked",
      "push button 'Clear Clipboard After 90 Seconds information'",
      "check box 'Clear Clipboard After 90 Seconds' checked", "push button 'Show Service Logos information'",
      "check box 'Show Service Logos' checked", "push button 'Keep Codes For information'",
      "combo box '7 Days'", "push button 'Clear History When Screen Locks information'",
      "check box 'Clear History When Screen Locks' not checked", "push button 'Clear History information'",
      "push button 'Clear Now'", "push button 'About Varnolet'", "page tab list 'Privacy'"}},
};

TEST_F(SettingsAccessibility, EveryTabStopOfEveryTabSaysWhatItIs)
{
    if (skip) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    ingest(text("a", 10)); // "Clear Now" is enabled
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    ASSERT_TRUE(activate(window));
    for (const TabCase& c : tabCases) {
        SCOPED_TRACE(c.name);
        window.tabs()->setCurrentIndex(window.tabs()->indexOf(window.page(c.tab)->parentWidget()));
        ASSERT_EQ(window.tabs()->currentWidget(), window.page(c.tab)->parentWidget());
        window.tabs()->tabBar()->setFocus(Qt::TabFocusReason);
        const std::vector<Node> stops = AccessibleTree::tabStops(window);
        EXPECT_EQ(AccessibleTree::spoken(stops), c.stops) << lines(AccessibleTree::spoken(stops));
        expectNamedControls(stops);
    }
}

// A mail account's row is made after the rest of the Sources tab (whenever the list changes), yet Tab
// reaches its controls where the row shows: after the Apple Mail switch, before "Add Account…".
TEST_F(SettingsAccessibility, AnAccountsControlsComeWhereItsRowShows)
{
    if (skip) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    MailAccount account;
    account.id = QUuid::createUuid();
    account.label = QStringLiteral("Work");
    account.user = QStringLiteral("someone@example.test");
    account.host = QStringLiteral("imap.example.test");
    m().setAccounts({account});
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    ASSERT_TRUE(activate(window));
    window.tabs()->setCurrentIndex(window.tabs()->indexOf(window.page(SettingsTab::sources)->parentWidget()));
    window.tabs()->tabBar()->setFocus(Qt::TabFocusReason);
    const std::vector<Node> stops = AccessibleTree::tabStops(window);
    const auto at = [&](const std::function<bool(const QString&)>& named) {
        const auto found = std::find_if(stops.begin(), stops.end(), [&](const Node& node) {
            return node.object && named(node.object->objectName());
        });
        return found == stops.end() ? -1 : int(found - stops.begin());
    };
    const int options = at([](const QString& name) { return name.endsWith(QLatin1String(".menu")); });
    const int add = at([](const QString& name) { return name == QLatin1String("addAccount"); });
    const int appleMail = at([](const QString& name) { return name == QLatin1String("applemail.info"); });
    ASSERT_GE(options, 0) << lines(AccessibleTree::spoken(stops));
    ASSERT_GE(add, 0);
    EXPECT_LT(options, add) << lines(AccessibleTree::spoken(stops));
    EXPECT_GT(options, appleMail) << lines(AccessibleTree::spoken(stops));
}

TEST_F(SettingsAccessibility, EveryTabStopOfTheWelcomeWindowSaysWhatItIs)
{
    if (skip) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    WelcomeView welcome(m(), WelcomePresenter::Services{});
    ASSERT_TRUE(activate(welcome));
    welcome.doneButton()->setFocus(Qt::TabFocusReason);
    const std::vector<Node> stops = AccessibleTree::tabStops(welcome);
    const QStringList expected{"push button 'Try It'", "check box 'Apple Mail' not checked",
                               "push button 'Set Up…'", "check box 'Open at Login' checked",
                               "push button 'Done'"};
    EXPECT_EQ(AccessibleTree::spoken(stops), expected) << lines(AccessibleTree::spoken(stops));
    expectNamedControls(stops);
}

// The text of an information button's popup is heard with the button: a screen reader never reaches
// the popup itself (a pop-up window is no part of the application's tree to it), and nothing in it
// takes the focus. A popup whose content is a view of its own (a source's health) says the
// button's name instead, never its tool tip's markup.
TEST_F(SettingsAccessibility, AnInformationButtonSaysWhatItsPopupSays)
{
    if (skip) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    ASSERT_TRUE(activate(window));
    int withText = 0;
    for (SettingInfoWidget* button : window.findChildren<SettingInfoWidget*>()) {
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(heard, nullptr);
        const QString content = button->info().content();
        const QString description = heard->text(QAccessible::Description);
        SCOPED_TRACE(button->info().title().toStdString());
        if (content.trimmed().isEmpty()) {
            EXPECT_EQ(description, button->info().buttonLabel());
        } else {
            ++withText;
            EXPECT_EQ(description, content);
        }
    }
    EXPECT_GT(withText, 10);
}

// On a screen lower than the form, however the focus comes into it the control that has it is in
// view: Shift+Tab from "Done" reaches the last switch, Tab from it goes round to the first button.
TEST_F(SettingsAccessibility, TheFormScrollsToTheControlThatTakesTheFocus)
{
    if (skip) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    WelcomeView welcome(m(), WelcomePresenter::Services{});
    ScreenFit::of(welcome)->fitTo(QRect(100, 50, 1024, 420));
    ASSERT_TRUE(activate(welcome));
    auto* form = welcome.findChild<QScrollArea*>();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return form->verticalScrollBar()->maximum() > 0; }));
    const auto inView = [&](QWidget* control) {
        const QRect box(control->mapTo(form->viewport(), QPoint(0, 0)), control->size());
        return form->viewport()->rect().contains(box);
    };
    QWidget* login = welcome.sections()->binding()->control(WelcomePresenter::launchAtLoginId);
    QWidget* tryIt = welcome.sections()->binding()->control(WelcomePresenter::testCodeId);
    ASSERT_TRUE(login && tryIt);
    ASSERT_FALSE(inView(login));
    welcome.doneButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(welcome.doneButton(), Qt::Key_Backtab);
    ASSERT_EQ(welcome.focusWidget(), login);
    EXPECT_TRUE(inView(login));
    EXPECT_FALSE(inView(tryIt));
    QTest::keyClick(login, Qt::Key_Tab);
    QTest::keyClick(welcome.doneButton(), Qt::Key_Tab);
    ASSERT_EQ(welcome.focusWidget(), tryIt);
    EXPECT_TRUE(inView(tryIt));
}

TEST_F(SettingsAccessibility, NoNameOrDescriptionHoldsMarkupAGlyphOrAnInvisibleCharacter)
{
    if (skip) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    set(Prefs::Key::autoType, true); // the typing row shows its check mark
    std::vector<std::unique_ptr<QObject>> owned;
    std::vector<QWidget*> windows;
    for (const WindowCase& c : windowCases) {
        if (c.settingsContent) {
            windows.push_back(c.open(*this, m(), owned));
        }
    }
    for (QWidget* window : windows) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        window->show();
        const QStringList faults = AccessibleTree::textFaults(*window);
        EXPECT_TRUE(faults.isEmpty()) << lines(faults);
        // Every control a screen reader can reach by focus has a name.
        for (const Node& node : AccessibleTree::shown(*window)) {
            // A widget whose focus goes to another (the tab widget's to its tab bar) is no stop.
            auto* widget = qobject_cast<QWidget*>(node.object);
            if (node.state.focusable && !(widget && widget->focusProxy())) {
                EXPECT_FALSE(node.name.trimmed().isEmpty()) << node.path.toStdString();
            }
        }
        window->hide();
    }
}

// The toggle action a screen reader offers on a switch does what a click does: the setting changes
// (through the model for a Monitoring switch, straight into the defaults for a Privacy one).
TEST_F(SettingsAccessibility, ASwitchsToggleActionChangesTheSetting)
{
    MonitoringTab monitoring(m());
    PrivacyTab privacy(m());
    const struct {
        const char* name;
        SettingSectionsView* view;
        QString key;
    } cases[] = {
        {"Monitoring", &monitoring, Prefs::Key::signInLinks},
        {"Privacy", &privacy, Prefs::Key::blurCodes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* toggle = qobject_cast<SwitchWidget*>(c.view->binding()->control(c.key));
        ASSERT_NE(toggle, nullptr);
        QAccessibleInterface* iface = AccessibleTree::of(*toggle);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::CheckBox);
        QAccessibleActionInterface* actions = iface->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        const bool before = defaults.boolValue(c.key);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(defaults.boolValue(c.key), !before);
        EXPECT_EQ(bool(iface->state().checked), !before);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(defaults.boolValue(c.key), before);
        EXPECT_EQ(bool(iface->state().checked), before);
    }
}

// Qt names a combo box by its entry on Linux, whatever its accessible name; the row's title labels
// it (AT-SPI's labelled-by), which Orca speaks before its role.
TEST_F(SettingsAccessibility, KeepCodesForIsLabelledByItsTitle)
{
    PrivacyTab privacy(m());
    auto* picker = qobject_cast<QComboBox*>(privacy.binding()->control(PrivacyTabPresenter::periodId));
    ASSERT_NE(picker, nullptr);
    QAccessibleInterface* iface = AccessibleTree::of(*picker);
    const auto labels = iface->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), "Keep Codes For");
    EXPECT_EQ(labels[0].first->object(), privacy.binding()->row(PrivacyTabPresenter::periodId)->titleLabel());
}

} // namespace
