// The settings and welcome windows on the test display: built once and brought in line in place,
// controls that act only on the user's own change, the stored tab followed while open, the hot keys
// on the real X server (checked with a second X client), the login item in the temporary home, and
// the welcome window's bottom bar on a low screen.

#include "UI/AboutDialog.h"
#include "UI/Components/BrandHeadingWidget.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/Plain.h"
#include "UI/Components/ScreenFit.h"
#include "UI/Scenes.h"
#include "UI/Settings/AddAccountSheetWidget.h"
#include "UI/Settings/GeneralTab.h"
#include "UI/Settings/MonitoringTab.h"
#include "UI/Settings/PrivacyTab.h"
#include "UI/Settings/SettingFormWidget.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SettingSectionsBinding.h"
#include "UI/Settings/SettingsBrandFooter.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Settings/SwitchWidget.h"
#include "UI/Welcome/WelcomeView.h"

#include "System/Hotkeys.h"
#include "System/LoginItem.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "NonRegularFiles.h"
#include "XCaughtUp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

#include "XClient.h" // last: the X11 headers' macros
#include "XWindowManager.h"

namespace {

using namespace ModelTest;

// The fixture for these window tests; its two helpers look controls and pages up through a view's
// section binding and a settings window's tab pages.
class SettingsWindowTest : public ModelFixture {
protected:
    // Looks a control up by its id through the view's binding; qobject_cast gives null when that
    // control is not a SwitchWidget, so callers assert on the result before clicking it.
    static SwitchWidget* toggleOf(SettingSectionsView& view, const QString& id)
    {
        return qobject_cast<SwitchWidget*>(view.binding()->control(id));
    }

    // Returns the page shown for the given tab, cast to the class the caller expects; null when
    // the page is of another class.
    template <typename Tab> Tab* tab(SettingsView& window, SettingsTab which)
    {
        return qobject_cast<Tab*>(window.page(which));
    }
};

TEST_F(SettingsWindowTest, IsOneFixedWindowWithAFooterUnderEveryTab)
{
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    EXPECT_EQ(window.windowTitle(), "Varnolet Settings");
    EXPECT_EQ(window.minimumSize(), QSize(560, 600));
    EXPECT_EQ(window.maximumSize(), QSize(560, 600));
    ASSERT_EQ(window.tabs()->count(), 4);
    EXPECT_EQ(window.tabs()->tabText(0), "Monitoring");
    EXPECT_EQ(window.tabs()->tabText(1), "Sources");
    EXPECT_EQ(window.tabs()->tabText(2), "General");
    EXPECT_EQ(window.tabs()->tabText(3), "Privacy");
    // Each About button is routed through the scene hook; the hook captures `abouts` by reference,
    // so it is replaced with an empty one before the test returns.
    int abouts = 0;
    Scenes::add(Scenes::about, [&] { ++abouts; });
    for (int i = 0; i < window.tabs()->count(); ++i) {
        const auto footers = window.tabs()->widget(i)->findChildren<SettingsBrandFooter*>();
        // Every page must hold exactly one footer; the streamed index tells which tab failed.
        ASSERT_EQ(footers.size(), 1) << i;
        EXPECT_NE(footers[0]->findChild<BrandHeadingWidget*>(), nullptr);
        QPushButton* about = footers[0]->aboutButton();
        EXPECT_EQ(about->text(), "About");
        EXPECT_TRUE(about->isFlat());
        EXPECT_EQ(about->toolTip(), Plain::toolTip("About Varnolet"));
        about->click();
    }
    // Four tabs, four clicks: each footer's button reached the hook exactly once.
    EXPECT_EQ(abouts, 4);
    Scenes::add(Scenes::about, {});
}

TEST_F(SettingsWindowTest, FollowsTheStoredTabWhileOpenAndStoresTheUsersChoice)
{
    set(Prefs::Key::settingsTab, QStringLiteral("sources"));
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    window.show();
    // Index 1 is Sources, in the tab order checked by the first test.
    EXPECT_EQ(window.tabs()->currentIndex(), 1) << "Sources";
    // Opening the window on the stored tab does not rewrite the stored name.
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab), "sources");

    set(Prefs::Key::settingsTab, QStringLiteral("privacy"));
    // A stored change made while the window is open moves the current tab: "privacy" selects index
    // 3.
    EXPECT_EQ(window.tabs()->currentIndex(), 3);
    set(Prefs::Key::settingsTab, QStringLiteral("Privacy"));
    // "Privacy" differs from the stored names only in case, so it matches none of them and falls
    // back to index 0.
    EXPECT_EQ(window.tabs()->currentIndex(), 0) << "names are matched exactly; else Monitoring";

    // Switching tabs in the widget, as the user would, stores the lower-case name of the new tab.
    window.tabs()->setCurrentIndex(2);
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab), "general");
}

TEST_F(SettingsWindowTest, TheTickTouchesNoRowAndAStoredValueActsOnNothing)
{
    // One message in the history, so "Clear Now" starts enabled.
    ingest(text("a", 10));
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    window.show();
    auto* monitoring = tab<MonitoringTab>(window, SettingsTab::monitoring);
    auto* privacy = tab<PrivacyTab>(window, SettingsTab::privacy);
    ASSERT_TRUE(monitoring && privacy);
    // Rows are compared by pointer later, so a row rebuilt with identical content would still fail
    // the comparison.
    const auto rowsBefore = window.findChildren<SettingRowWidget*>();
    SwitchWidget* codes = toggleOf(*monitoring, Prefs::Key::receivedCodes);
    ASSERT_TRUE(codes && codes->isChecked());
    auto* picker = qobject_cast<QComboBox*>(privacy->binding()->control(PrivacyTabPresenter::periodId));
    auto* clear = qobject_cast<QPushButton*>(privacy->binding()->control(PrivacyTabPresenter::clearId));
    ASSERT_TRUE(picker && clear);
    EXPECT_TRUE(clear->isEnabled());
    // Calls made while the model and window were built are dropped, so only restarts caused later
    // are counted.
    monitor.calls.clear();

    // Three clock advances of 1000 each, with a tick after each, as a running timer would deliver
    // them.
    for (int i = 0; i < 3; ++i) {
        clock.advance(1000);
        m().tick();
    }
    // The ticks replaced or added no row widget.
    EXPECT_EQ(window.findChildren<SettingRowWidget*>(), rowsBefore);

    // Values another window wrote are shown, and start nothing.
    set(Prefs::Key::historyDays, qint64(14));
    set(Prefs::Key::signInLinks, false);
    // The picker and the switch follow values set from outside the window, yet no monitor restart
    // is recorded and no row is rebuilt.
    EXPECT_EQ(picker->currentText(), "14 Days");
    EXPECT_FALSE(toggleOf(*monitoring, Prefs::Key::signInLinks)->isChecked());
    EXPECT_TRUE(monitor.calls.isEmpty()) << monitor.calls.join(", ").toStdString();
    EXPECT_EQ(window.findChildren<SettingRowWidget*>(), rowsBefore);

    // The user's own click does.
    codes->click();
    // A click on the switch both stores false and restarts the three sources; "restartMail 0" is
    // how the monitor double records the mail restart.
    EXPECT_FALSE(defaults.boolValue(Prefs::Key::receivedCodes));
    EXPECT_FALSE(codes->isChecked());
    EXPECT_EQ(monitor.calls, QStringList({"restartMessages", "restartAppleMail", "restartMail 0"}));
    // Cleared so the period change below is counted on its own.
    monitor.calls.clear();
    // Emitting `activated` stands for the user's own pick, unlike `set` above, and so triggers the
    // same three restarts.
    emit picker->activated(picker->findText("30 Days"));
    EXPECT_EQ(monitor.calls, QStringList({"restartMessages", "restartAppleMail", "restartMail 0"}));
    EXPECT_EQ(picker->currentText(), "30 Days");
    // Three entries once 30 Days is chosen: the entry listed only for the stored 14 days is
    // dropped.
    EXPECT_EQ(picker->count(), 3) << "the extra entry goes once another period is chosen";

    // Clearing empties the model's items, and the button then disables itself since nothing is
    // left to clear.
    clear->click();
    EXPECT_TRUE(m().items().empty());
    EXPECT_FALSE(clear->isEnabled());
}

// While the settings cannot be saved, one line under the tabs says why: on one line, elided in the
// window's width (the whole text in its tool tip), the window's size unchanged; gone after the next
// good write. Here the lock path is a FIFO, and the change is the user's click on a switch.
TEST_F(SettingsWindowTest, OneLineSaysWhileTheSettingsCannotBeSaved)
{
    set(Prefs::Key::settingsTab, QStringLiteral("privacy"));
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The line exists from the start and stays hidden while writes succeed.
    ElidedLabel* line = window.saveProblem();
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->isVisible());

    // The lock file sits in the temporary home's config directory; a FIFO in its place makes the
    // next save fail.
    const QString lock = home.filePath(QStringLiteral("config/Varnolet.json.lock"));
    ASSERT_TRUE(TestSupport::makeFifo(lock));
    auto* privacy = tab<PrivacyTab>(window, SettingsTab::privacy);
    ASSERT_NE(privacy, nullptr);
    SwitchWidget* blur = toggleOf(*privacy, QStringLiteral("blurCodes"));
    ASSERT_NE(blur, nullptr);
    blur->click();
    EXPECT_TRUE(blur->isChecked()) << "the change waits, and shows as made";
    // The line appears as soon as the click's write fails, naming the lock file in its message.
    ASSERT_TRUE(line->isVisible());
    const QString text = "Settings can't be saved: its lock file “Varnolet.json.lock” is not a regular file.";
    EXPECT_EQ(line->text(), text);
    // Lets the layout settle before its geometry is checked.
    QApplication::processEvents();
    // The window keeps its fixed 560 × 600 size, so the line has to fit inside it.
    EXPECT_EQ(window.size(), QSize(560, 600));
    EXPECT_LE(line->geometry().right(), window.width());
    // One line at its own content width: the text is elided, not wrapped.
    EXPECT_EQ(line->lineCount(line->contentsRect().width()), 1);
    EXPECT_GE(line->contentsRect().height(), line->fontMetrics().height()) << "squeezed by the tabs";
    // The line's bottom is the window's last pixel row, 600 − 1 = 599.
    EXPECT_EQ(line->geometry().bottom(), window.height() - 1);
    EXPECT_GT(line->geometry().top(), window.tabs()->geometry().bottom()) << "not under the tabs";

    // With the FIFO gone, the second click's write succeeds and hides the line; the stored value
    // is checked in memory and again by reading the file back with a fresh Defaults.
    ASSERT_TRUE(QFile::remove(lock));
    blur->click();
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(defaults.boolValue(Prefs::Key::blurCodes));
    EXPECT_FALSE(
        Defaults(home.filePath(QStringLiteral("config/Varnolet.json"))).boolValue(Prefs::Key::blurCodes));
}

// Switching tabs moves nothing: every tab's content starts at the same height, and a switch keeps
// the same distance from the button beside it (an information button, an account's menu) on every tab.
TEST_F(SettingsWindowTest, EveryTabStartsAtOneHeightAndSpacesItsControlsAlike)
{
    // An account gives the Sources tab a row whose menu button sits beside a switch.
    m().setAccounts({MailAccount::guess(QStringLiteral("ann@example.org"))});
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::map<int, QString> tops; // where the first thing drawn starts, by its top
    std::map<int, QString> gaps; // a switch's distance from the button left of it
    for (int index = 0; index < window.tabs()->count(); ++index) {
        const QString name = window.tabs()->tabText(index);
        // Each tab is made current in turn, and the loop waits until its form is visible and laid
        // out with a nonzero height.
        window.tabs()->setCurrentIndex(index);
        QWidget* page = window.tabs()->widget(index);
        auto* form = page->findChild<SettingFormWidget*>();
        ASSERT_NE(form, nullptr) << name.toStdString();
        ASSERT_TRUE(
            TestSupport::spinUntil([&] { return form->isVisible() && form->widget()->height() > 0; }));
        QLayout* sections = form->widget()->layout();
        // Activated so the item geometries read below are current.
        sections->activate();
        QWidget* first = nullptr;
        // Hidden sections are skipped; the first visible widget in the sections layout sets the
        // tab's top.
        for (int item = 0; item < sections->count() && !first; ++item) {
            QWidget* widget = sections->itemAt(item)->widget();
            if (widget && widget->isVisible()) {
                first = widget;
            }
        }
        ASSERT_NE(first, nullptr) << name.toStdString();
        // The top of the first widget's contents rect in window coordinates; each tab name is
        // appended under its top, so a single key means every tab agrees.
        const int top = first->mapTo(&window, QPoint(0, first->contentsRect().top())).y();
        tops[top] += name + QLatin1Char(' ');

        // For each visible switch, the nearest visible button on its left whose rows overlap the
        // switch's rows.
        for (SwitchWidget* toggle : page->findChildren<SwitchWidget*>()) {
            if (!toggle->isVisible()) {
                continue;
            }
            const QRect at(toggle->mapTo(&window, QPoint(0, 0)), toggle->size());
            QAbstractButton* beside = nullptr;
            int gap = 0;
            for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
                // Skips the switch itself, hidden buttons, and buttons living in another top-level
                // window, such as an open popup.
                if (button == toggle || !button->isVisible() || button->window() != &window) {
                    continue;
                }
                const QRect box(button->mapTo(&window, QPoint(0, 0)), button->size());
                // Keeps only buttons that overlap the switch vertically and end left of its left
                // edge.
                if (box.bottom() < at.top() || box.top() > at.bottom() || box.right() >= at.left()) {
                    continue;
                }
                if (!beside || at.left() - box.right() < gap) {
                    beside = button;
                    // The gap counts the pixels strictly between the two: a button ending at x =
                    // 100 and a switch starting at x = 108 give 7.
                    gap = at.left() - box.right() - 1;
                }
            }
            if (beside) {
                gaps[gap] += name + QLatin1Char(' ') + toggle->accessibleName() + QStringLiteral(", ");
            }
        }
    }
    // Formats a map as "value: names; " pairs for the failure messages.
    const auto list = [](const auto& map) {
        std::string all;
        for (const auto& [value, where] : map) {
            all += std::to_string(value) + ": " + where.toStdString() + "; ";
        }
        return all;
    };
    // One top for all tabs and one gap for all switches, with at least one switch that has a
    // button beside it.
    EXPECT_EQ(tops.size(), 1u) << list(tops);
    EXPECT_EQ(gaps.size(), 1u) << list(gaps);
    EXPECT_FALSE(gaps.empty());
}

TEST_F(SettingsWindowTest, OutsideStatusTextIsShownLiterally)
{
    SourceMonitorService::Health health;
    // A failed status whose text looks like markup, for the messages source.
    health[QStringLiteral("messages")].status = SourceStatus::failed(QStringLiteral("<b>x</b>"));
    monitor.setHealth(health);
    WelcomeView welcome(m(), WelcomePresenter::Services{});
    SettingRowWidget* row = welcome.sections()->binding()->row(WelcomePresenter::messagesId);
    ASSERT_NE(row, nullptr);
    // The dot shows, is red, and carries the raw text in its tool tip.
    EXPECT_FALSE(row->statusDot()->isHidden());
    EXPECT_EQ(row->row().dotColor(), Theme::Fixed::red);
    EXPECT_EQ(row->statusDot()->toolTip(), Plain::toolTip("<b>x</b>"));
    const auto labels =
        welcome.sections()->binding()->control(WelcomePresenter::messagesId)->findChildren<QLabel*>();
    bool found = false;
    // The label showing the status must use plain text format, so the tags appear as typed rather
    // than as bold text.
    for (QLabel* label : labels) {
        if (label->text() == "<b>x</b>") {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(SettingsWindowTest, WelcomeLoginSwitchSyncsOnceWithTheGeneralTabOpen)
{
    int generalSyncs = 0;
    int welcomeSyncs = 0;
    // Each window gets its own login sync callback, counted separately.
    SettingsView window(m(), GeneralTabPresenter::Services{true, [&] {
                                                               ++generalSyncs;
                                                           }});
    WelcomeView welcome(m(), WelcomePresenter::Services{[&] { ++welcomeSyncs; }, {}});
    window.show();
    welcome.show();
    auto* general = tab<GeneralTab>(window, SettingsTab::general);
    SwitchWidget* generalLogin = toggleOf(*general, Prefs::Key::launchAtLogin);
    SwitchWidget* welcomeLogin = toggleOf(*welcome.sections(), WelcomePresenter::launchAtLoginId);
    ASSERT_TRUE(generalLogin && welcomeLogin);
    // The welcome click runs only the welcome's sync; the general tab's switch shows the new
    // stored value without calling its own sync.
    welcomeLogin->click();
    EXPECT_EQ(welcomeSyncs, 1);
    EXPECT_EQ(generalSyncs, 0);
    EXPECT_FALSE(generalLogin->isChecked());
}

TEST_F(SettingsWindowTest, WelcomeMarksItselfSeenAndKeepsDoneInViewOnALowScreen)
{
    WelcomeView welcome(m(), WelcomePresenter::Services{});
    EXPECT_EQ(welcome.windowTitle(), "Welcome");
    // A 1366 × 768 screen gives the welcome window 500 × 740; a 560-high screen then caps its
    // height at 560.
    ScreenFit::of(welcome)->fitTo(QRect(0, 0, 1366, 768));
    EXPECT_EQ(welcome.size(), QSize(500, 740));
    ScreenFit::of(welcome)->fitTo(QRect(0, 0, 1024, 560));
    welcome.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&welcome));
    // Showing the window is what stores that it has been seen.
    EXPECT_TRUE(defaults.boolValue(Prefs::Key::welcomed));
    EXPECT_EQ(welcome.height(), 560);
    QPushButton* done = welcome.doneButton();
    EXPECT_TRUE(done->isVisible());
    const QRect inWindow(done->mapTo(&welcome, QPoint(0, 0)), done->size());
    // Done lies wholly inside the shortened window, so it can still be reached.
    EXPECT_TRUE(welcome.rect().contains(inWindow)) << inWindow.y() << "+" << inWindow.height();
    done->click();
    EXPECT_FALSE(welcome.isVisible());
}

// The windows on a low screen with openbox framing them: each takes the screen's available area at
// most, its title bar included, opens centred in it (a sheet over its parent), and keeps what must
// stay in view (the bottom bar) inside; a form taller than the window scrolls.
struct FitCase {
    // Used as the trace label for each case.
    const char* name;
    // The available area the window is fitted to and checked against.
    QRect area;
    // Makes the window (a sheet over its parent) and keeps the top-level one in `windows`; gives
    // the window and the control that must stay in view.
    std::function<std::pair<QWidget*, QWidget*>(AppModel&, std::vector<std::unique_ptr<QWidget>>&)> open;
    // Whether the form's scroll area must have a positive vertical maximum once shown.
    bool scrolls = false;
};

// A 1280 × 720 screen with a 24-pixel panel along its top, and a smaller one.
const QRect smallScreen(0, 24, 1280, 696);
// This area starts away from the origin, so centring is measured against its own centre, not the
// screen's.
const QRect smallerScreen(100, 50, 1024, 520);

// The welcome window, with its Done button as the control that must stay in view.
std::pair<QWidget*, QWidget*> openWelcome(AppModel& model, std::vector<std::unique_ptr<QWidget>>& windows)
{
    auto* welcome = new WelcomeView(model, WelcomePresenter::Services{});
    windows.emplace_back(welcome);
    return {welcome, welcome->doneButton()};
}

// The settings window, with the current tab's footer About button as the control that must stay in
// view.
std::pair<QWidget*, QWidget*> openSettings(AppModel& model, std::vector<std::unique_ptr<QWidget>>& windows)
{
    auto* settings = new SettingsView(model, GeneralTabPresenter::Services{true, {}});
    windows.emplace_back(settings);
    return {settings, settings->tabs()->currentWidget()->findChild<SettingsBrandFooter*>()->aboutButton()};
}

// Opens the settings window first and makes the sheet its child, so only the settings window goes
// into `windows` and the sheet is destroyed along with it.
std::pair<QWidget*, QWidget*> openAddAccount(AppModel& model, std::vector<std::unique_ptr<QWidget>>& windows,
                                             std::optional<QString> googleEmail)
{
    QWidget* settings = openSettings(model, windows).first;
    // Owned by its parent.
    auto* sheet = new AddAccountSheetWidget(model, AddAccountSheet::Start{QUuid::createUuid(), googleEmail},
                                            nullptr, settings);
    // Marks Google as configured so the sheet lays out its Google content.
    sheet->setGoogleConfigured(true);
    return {sheet, sheet->cancelButton()};
}

// Only the welcome window on the smaller area is expected to scroll.
const FitCase fitCases[] = {
    {"Welcome", smallScreen, openWelcome},
    {"WelcomeSmaller", smallerScreen, openWelcome, true},
    {"Settings", smallScreen, openSettings},
    {"SettingsSmaller", smallerScreen, openSettings},
    {"AddAccountSheet", smallScreen,
     [](AppModel& model, std::vector<std::unique_ptr<QWidget>>& windows) {
         return openAddAccount(model, windows, std::nullopt);
     }},
    {"AddAccountSheetWithGoogleOpen", smallerScreen,
     [](AppModel& model, std::vector<std::unique_ptr<QWidget>>& windows) {
         return openAddAccount(model, windows, QStringLiteral("me@gmail.com"));
     }},
    {"About", smallScreen,
     [](AppModel&, std::vector<std::unique_ptr<QWidget>>& windows) -> std::pair<QWidget*, QWidget*> {
         auto* about = new AboutDialog;
         // Turned off so closing never deletes the dialog while the vector still owns it; its only
         // button is the control that must stay in view.
         about->setAttribute(Qt::WA_DeleteOnClose, false);
         windows.emplace_back(about);
         return {about, about->findChild<QAbstractButton*>()};
     }},
};

TEST_F(SettingsWindowTest, WindowsFitALowScreenWithTheirFrameAndOpenCentred)
{
    // Frames, centring and title bars can only be checked on the X11 display.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    // The window manager must be running, or no window gets a frame.
    WindowManager manager;
    ASSERT_TRUE(manager.ready());
    for (const FitCase& c : fitCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<QWidget>> windows;
        // The window's parent is non-null only for the sheet cases.
        const auto [window, inView] = c.open(m(), windows);
        ASSERT_TRUE(window && inView);
        QWidget* parent = window->parentWidget();
        // Both the window and its parent are fitted to the area; the parent is shown first so the
        // sheet can be centred over it.
        ScreenFit::of(*window)->fitTo(c.area);
        if (parent) {
            ScreenFit::of(*parent)->fitTo(c.area);
            parent->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(parent));
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // For a sheet, the expected centre takes the parent frame's horizontal centre and the
        // sheet's own vertical one, so only horizontal centring is checked; other windows are
        // checked against the area's centre.
        const auto centre = [&] {
            return parent ? QPoint(parent->frameGeometry().center().x(), window->frameGeometry().center().y())
                          : c.area.center();
        };
        // Settled once the frame is taller than the client area (a title bar was added), lies
        // inside the area, and is within 2 pixels, Manhattan distance, of the expected centre.
        const auto settled = [&] {
            const QRect frame = window->frameGeometry();
            return frame.height() > window->height() && c.area.contains(frame) &&
                   (frame.center() - centre()).manhattanLength() <= 2;
        };
        // Framed by the window manager, then fitted and centred again for that frame.
        EXPECT_TRUE(TestSupport::spinUntil(settled));
        const QRect frame = window->frameGeometry();
        EXPECT_GT(frame.height(), window->height()) << "no title bar";
        EXPECT_TRUE(c.area.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_LE((frame.center() - centre()).manhattanLength(), 2)
            << frame.center().x() << "," << frame.center().y();
        ASSERT_TRUE(inView->isVisible());
        // The control's rectangle in window coordinates must lie inside the window.
        const QRect inWindow(inView->mapTo(window, QPoint(0, 0)), inView->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << inWindow.y() << "+" << inWindow.height();
        if (c.scrolls) {
            auto* form = window->findChild<QScrollArea*>();
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(TestSupport::spinUntil([&] { return form->verticalScrollBar()->maximum() > 0; }))
                << "the form does not scroll";
        }
        // Hidden before the vector is destroyed at the end of the iteration.
        window->hide();
        if (parent) {
            parent->hide();
        }
    }
}

// Keys pressed through the X server while the settings window is active, its focus on a control
// inside a tab: Escape and Ctrl+W close it; another key of the same kind leaves it open (the sign
// that it would have closed: the key reached the focused control).
TEST_F(SettingsWindowTest, EscapeAndCtrlWCloseTheSettingsWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    // A chord and whether it should close the window.
    struct KeyCase {
        const char* name;
        std::initializer_list<KeySym> keys;
        bool closes;
    };
    // A plain "w" is a key of the same kind as Ctrl+W, so when it leaves the window open the close
    // is tied to the chord.
    const KeyCase cases[] = {
        {"Escape", {XK_Escape}, true},
        {"CtrlW", {XK_Control_L, XK_w}, true},
        {"W", {XK_w}, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus rests on the tab bar, a control inside a tab widget, rather than on the window
        // itself.
        window.tabs()->tabBar()->setFocus();
        int keys = 0;
        // Counts key events delivered to the tab bar, leaving out ShortcutOverride, and never
        // stops any of them.
        struct Counter : QObject {
            int& count;
            explicit Counter(int& c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                // The press and the release (X11's macros take their names).
                if (dynamic_cast<QKeyEvent*>(event) && event->type() != QEvent::ShortcutOverride)
                    ++count;
                return false;
            }
        } counter(keys);
        window.tabs()->tabBar()->installEventFilter(&counter);
        // A separate X client sends the chord, so the keys arrive as real X events.
        XClient keyboard;
        ASSERT_TRUE(keyboard.ok());
        keyboard.chord(c.keys);
        // A closing chord must hide the window; otherwise the press and the release have to reach
        // the tab bar (two events) with the window still shown.
        if (c.closes) {
            EXPECT_TRUE(TestSupport::spinUntil([&] { return !window.isVisible(); }));
        } else {
            ASSERT_TRUE(TestSupport::spinUntil([&] { return keys >= 2; }));
            EXPECT_TRUE(window.isVisible());
        }
    }
}

TEST_F(SettingsWindowTest, OpeningTheWelcomeWindowRestartsNothing)
{
    set(Prefs::Key::appleMailEnabled, true);
    set(Prefs::Key::launchAtLogin, false);
    int loginSyncs = 0;
    // Builds the model first, so its start-up restarts are cleared and not counted.
    m();
    monitor.calls.clear();
    WelcomeView welcome(m(), WelcomePresenter::Services{[&] { ++loginSyncs; }, {}});
    // Shown, hidden and shown again: neither showing may restart a source or sync the login item.
    welcome.show();
    welcome.hide();
    welcome.show();
    EXPECT_TRUE(monitor.calls.isEmpty()) << monitor.calls.join(", ").toStdString();
    EXPECT_EQ(loginSyncs, 0);
    SwitchWidget* appleMail = toggleOf(*welcome.sections(), WelcomePresenter::appleMailId);
    ASSERT_TRUE(appleMail && appleMail->isChecked());
    appleMail->click();
    // Toggling the Apple Mail switch restarts only that source.
    EXPECT_EQ(monitor.calls, QStringList({"restartAppleMail"}));
}

// Real clicks through the X server: the click that closes the information popup lands on its button
// and must not open the popup again at once.
TEST_F(SettingsWindowTest, TwoClicksOnAnInformationButtonOpenAndCloseItsPopup)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    // A second X client whose pointer clicks arrive as real X events.
    XClient pointer;
    ASSERT_TRUE(pointer.ok());
    MonitoringTab monitoring(m());
    monitoring.resize(560, 400);
    monitoring.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&monitoring));
    SettingInfoWidget* info = monitoring.binding()->row(Prefs::Key::receivedCodes)->infoButton();
    // Both clicks land on the same global point, the button's centre.
    const QPoint centre = info->mapToGlobal(info->rect().center());
    const auto click = [&] {
        pointer.click(centre.x(), centre.y());
    };
    click();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return info->popup()->isVisible(); }));
    click();
    EXPECT_TRUE(TestSupport::spinUntil([&] { return !info->popup()->isVisible(); }));
    // Waits until the application has handled every X event of the second click, so any reopening
    // would already have happened.
    ASSERT_TRUE(TestSupport::caughtUpWithX(monitoring)); // every event of the closing click is in
    EXPECT_FALSE(info->popup()->isVisible()) << "the closing click opened it again";
    // The model's presented flag is false as well, not just the widget hidden.
    EXPECT_FALSE(*info->info().presented());
}

// Every information popup of the settings shows its whole text: it is as high as its wrapped lines
// at its own width, the longest (the authenticator's two paragraphs) too.
TEST_F(SettingsWindowTest, EveryInformationPopupShowsItsWholeText)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    SettingsView window(m(), GeneralTabPresenter::Services{true, {}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QList<SettingInfoWidget*> buttons = window.findChildren<SettingInfoWidget*>();
    // More than ten buttons, so the loop covers the settings' popups broadly.
    ASSERT_GT(buttons.size(), 10);
    for (SettingInfoWidget* button : buttons) {
        SCOPED_TRACE(button->info().title().toStdString());
        // Opens the popup through its presented flag rather than a click.
        button->info().presented().set(true);
        ASSERT_TRUE(button->popup()->isVisible());
        for (const QLabel* label : button->popup()->findChildren<QLabel*>()) {
            // Only visible word-wrapped labels can come up short; each must be at least as high as
            // its wrapped text needs at its width and lie inside the popup.
            if (!label->isVisible() || !label->wordWrap()) {
                continue;
            }
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            const QRect inPopup(label->mapTo(button->popup(), QPoint(0, 0)), label->size());
            EXPECT_TRUE(button->popup()->rect().contains(inPopup)) << label->text().toStdString();
        }
        // Closed again before the next button's popup opens.
        button->info().presented().set(false);
    }
}

// A plain test without the fixture; it registers and clears the About scene itself.
TEST(AboutScene, OpensOneDialogAndRaisesItAgain)
{
    AboutDialog::addScene();
    ASSERT_TRUE(Scenes::open(Scenes::about));
    // Lists the visible top-level About dialogs.
    const auto dialogs = [] {
        QList<AboutDialog*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<AboutDialog*>(widget); dialog && dialog->isVisible()) {
                found << dialog;
            }
        }
        return found;
    };
    ASSERT_EQ(dialogs().size(), 1);
    EXPECT_EQ(dialogs()[0]->windowTitle(), "About Varnolet");
    AboutDialog& about = *dialogs()[0];
    EXPECT_EQ(about.nameLabel()->text(), "Varnolet");
    EXPECT_TRUE(about.versionLabel()->text().startsWith("Version "))
        << about.versionLabel()->text().toStdString();
    const QList<QAbstractButton*> buttons = about.findChildren<QAbstractButton*>();
    // The dialog has exactly one button, the OK, with its mnemonic marker removed for the
    // comparison.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text().remove(QLatin1Char('&')), "OK");
    EXPECT_TRUE(buttons[0]->icon().isNull()) << "the OK carries a stock icon";
    // Opening the scene again raises the existing dialog instead of making a second one.
    Scenes::open(Scenes::about);
    EXPECT_EQ(dialogs().size(), 1);
    dialogs()[0]->close();
    // Flushes deferred deletions so the closed dialog is gone from the top-level widgets.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialogs().isEmpty());
    // Clears the hook the scene registered.
    Scenes::add(Scenes::about, {});
}

TEST_F(SettingsWindowTest, SetUpOpensSettingsOnSourcesAndTheWelcomeStays)
{
    int opened = 0;
    // The second callback counts requests to open the settings window.
    WelcomeView welcome(m(), WelcomePresenter::Services{{}, [&] {
                                                            ++opened;
                                                        }});
    welcome.show();
    qobject_cast<QPushButton*>(welcome.sections()->binding()->control(WelcomePresenter::accountsId))->click();
    EXPECT_EQ(opened, 1);
    // The Sources tab is stored before the settings window opens, and the welcome window stays
    // shown.
    EXPECT_EQ(defaults.string(Prefs::Key::settingsTab), "sources");
    EXPECT_TRUE(welcome.isVisible());
}

// The hot keys on the real X server: while "Keyboard Shortcuts" is on, another client cannot grab
// Ctrl+Alt+Super+C.
TEST_F(SettingsWindowTest, KeyboardShortcutsSwitchGrabsAndReleasesTheHotKeys)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs the X11 test display";
    }
    // Real hot keys with no-op handlers; the fixture's hotkey service points at them for this
    // test.
    Hotkeys real(
        defaults, [] {}, [] {});
    hotkeyService = &real;
    m(); // registers the defaults: "hotkeys" is on
    real.sync();
    // The default on state registers two hot keys.
    ASSERT_EQ(real.registered().size(), 2);
    GeneralTab general(m(), GeneralTabPresenter::Services{true, {}});
    SwitchWidget* shortcuts = toggleOf(general, Prefs::Key::hotkeys);
    ASSERT_TRUE(shortcuts && shortcuts->isChecked());
    // The modifier mask for Ctrl+Alt+Super under the usual X mapping, Mod1 for Alt and Mod4 for
    // Super.
    const unsigned chord = ControlMask | Mod1Mask | Mod4Mask;
    {
        // Each block opens a fresh client and tries the grab: it fails while the application holds
        // the keys and succeeds once they are released.
        XClient other;
        ASSERT_TRUE(other.ok());
        EXPECT_FALSE(other.grab(XK_c, chord)) << "held by the application";
    }
    shortcuts->click();
    EXPECT_TRUE(real.registered().isEmpty());
    {
        XClient other;
        EXPECT_TRUE(other.grab(XK_c, chord)) << "released";
    }
    shortcuts->click();
    EXPECT_EQ(real.registered().size(), 2);
    {
        XClient other;
        EXPECT_FALSE(other.grab(XK_c, chord)) << "held again";
    }
}

TEST_F(SettingsWindowTest, OpenAtLoginWritesAndRemovesTheAutostartEntry)
{
    // A path with a space, so the Exec line has to quote it.
    const QString executable = QStringLiteral("/opt/Var net/varnolet");
    // The sync callback writes or removes the entry for the stored login setting.
    GeneralTab general(m(), GeneralTabPresenter::Services{true, [&] {
                                                              LoginItem::sync(true, defaults, executable);
                                                          }});
    SwitchWidget* login = toggleOf(general, Prefs::Key::launchAtLogin);
    ASSERT_TRUE(login && login->isChecked());
    // The entry lives under the temporary home, so the user's own autostart directory is never
    // touched.
    ASSERT_TRUE(LoginItem::entryPath().startsWith(home.path()));
    // Off removes the entry; on writes it again with the quoted executable path.
    login->click();
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    login->click();
    QFile entry(LoginItem::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains("Exec=\"/opt/Var net/varnolet\""));
}

} // namespace
