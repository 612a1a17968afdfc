#include "UI/MenuBar/RecoveryMessageText.h"
#include "UI/MenuBar/RecoveryView.h"
#include "UI/MenuBar/RecoveryViewWidget.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "XCaughtUp.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include "XWindowManager.h"

namespace {

using namespace ModelTest;

class RecoveryWindow : public ModelFixture {
public:
    RecoveryWindow()
    {
        set(Prefs::Key::appleMailEnabled, true);
        view = std::make_unique<RecoveryView>(m(), beep);
        view->clock = clock.function();
    }

    ~RecoveryWindow() override
    {
        widget.reset();
        view.reset();
    }

    void show()
    {
        widget = std::make_unique<RecoveryViewWidget>(*view);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    }

    void selectInText(const QString& piece)
    {
        RecoveryMessageText* text = widget->messageText();
        const int at = int(text->toPlainText().indexOf(piece));
        ASSERT_GE(at, 0);
        QTextCursor cursor = text->textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + int(piece.size()), QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
        text->setFocus();
    }

    std::unique_ptr<RecoveryView> view;
    std::unique_ptr<RecoveryViewWidget> widget;
};

TEST_F(RecoveryWindow, CtrlCCopiesTheSelectionThroughTheModel)
{
    unlock();
    IncomingMessage message = codelessMail("r", 30);
    message.text = QStringLiteral("Your one-time code:\r\n  K7-22Q\r\nThanks");
    m().recovery().record(message, clock.now());
    show();
    EXPECT_EQ(widget->size(), RecoveryViewWidget::defaultSize);
    EXPECT_EQ(widget->minimumSize(), RecoveryViewWidget::minimumContentSize);
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Find a Code"));
    EXPECT_EQ(widget->list()->count(), 1);
    selectInText(QStringLiteral("K7-22Q"));
    QTest::keyClick(widget->messageText(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copiedTexts(), QStringList{QStringLiteral("K7-22Q")});
    EXPECT_EQ(widget->copyStatus()->text(), QStringLiteral("Copied"));
    EXPECT_EQ(beep.beeps, 0);

    QTest::keyClick(widget->messageText(), Qt::Key_Home);
    QTest::keyClick(widget->messageText(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(beep.beeps, 0) << "no selection: nothing, no beep";
}

// A lock while text is selected shows the unlock panel at once and drops the selection.
TEST_F(RecoveryWindow, ALockSwapsInTheUnlockPanel)
{
    unlock();
    m().recovery().record(codelessMail("r", 30), clock.now());
    show();
    selectInText(QStringLiteral("verification"));
    session->lock();
    EXPECT_FALSE(widget->messageText()->isVisible());
    EXPECT_FALSE(widget->messageText()->textCursor().hasSelection());
    EXPECT_TRUE(widget->panelMessage()->isVisible());
    EXPECT_EQ(widget->panelMessage()->text(), QStringLiteral("Unlock to view recent emails."));
    EXPECT_EQ(widget->panelButton()->text(), QStringLiteral("Unlock"));
}

// Showing the window refreshes: the accounts are checked again.
TEST_F(RecoveryWindow, ShowingChecksTheAccounts)
{
    m().setAccounts({MailAccount::guess(QStringLiteral("me@work.example"))});
    monitor.calls.clear();
    show();
    EXPECT_TRUE(monitor.calls.contains(QStringLiteral("check ") + m().accounts()[0].sourceKey()));
}

// What a taskbar does when its button is clicked: asks the window manager to bring the window up.
void activateFromTaskbar(WId window)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
}

// Brought back from minimized, the window is no new opening: the mail watchers are not restarted.
// Opened again, it checks again.
TEST_F(RecoveryWindow, ARestoreFromMinimizedChecksNothing)
{
    WindowManager manager;
    ASSERT_TRUE(manager.ready());
    m().setAccounts({MailAccount::guess(QStringLiteral("me@work.example"))});
    const QString check = QStringLiteral("check ") + m().accounts()[0].sourceKey();
    monitor.calls.clear();
    show();
    EXPECT_EQ(monitor.calls.count(check), 1);

    // Minimized once the window manager has taken it off the screen; restored once it is back on it
    // and what the restore sent has been handled.
    QWindow* handle = widget->windowHandle();
    widget->showMinimized();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return widget->isMinimized() && !handle->isExposed(); },
                                       std::chrono::seconds(5)));
    activateFromTaskbar(widget->winId());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !widget->isMinimized() && handle->isExposed(); },
                                       std::chrono::seconds(5)));
    ASSERT_TRUE(TestSupport::caughtUpWithX(*widget));
    EXPECT_EQ(monitor.calls.count(check), 1) << "a restore checks nothing";

    widget->hide();
    widget->show();
    EXPECT_EQ(monitor.calls.count(check), 2) << "an opening checks";
}

} // namespace
