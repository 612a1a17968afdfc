#pragma once

// The application's tray and popover on the test display, shared by the popover's widget tests and
// its accessibility tests.

#include "App/VarnoletApp.h"
#include "UI/MenuBar/MenuBarPopover.h"
#include "UI/MenuBar/PopoverWindow.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "System/Clipboard.h"
#include "XCaughtUp.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QWidget>

#include <chrono>
#include <memory>

// The application's tray and popover on the test display, the icon embedded by trayer in a panel
// at the top right, the model on the real clipboard.
class PopoverOnTheDisplay : public ModelTest::ModelFixture {
public:
    PopoverOnTheDisplay() : realClipboard(defaults)
    {
        clipboardService = &realClipboard;
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                              "--width", "120", "--height", "24"});
        EXPECT_TRUE(tray.waitForStarted(10'000));
        popover = std::make_unique<MenuBarPopover>(m());
        m().setPopover(popover.get());
        // The tray host needs a moment before Qt sees it.
        EXPECT_TRUE(TestSupport::spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                           std::chrono::seconds(10)));
        app = std::make_unique<VarnoletApp>(m(), *popover);
        app->content().clock = clock.function();
        window().clock = clock.function();
        EXPECT_TRUE(TestSupport::spinUntil(
            [&] { return app->trayIcon() && !app->trayIcon()->geometry().isEmpty(); },
            std::chrono::seconds(10)))
            << "trayer did not embed the icon";
    }

    ~PopoverOnTheDisplay() override
    {
        app.reset();
        m().setPopover(nullptr);
        tray.terminate();
        tray.waitForFinished(5000);
    }

    PopoverWindow& window() { return app->popoverWindow(); }

    bool opened()
    {
        return TestSupport::spinUntil([&] { return window().isVisible() && window().isActiveWindow(); },
                                      std::chrono::seconds(5));
    }

    // Hidden, and the application has let the focus go: bare Xvfb has no window manager to hand it
    // on, so Qt does that only once no focus came back for a moment. An opening before then would
    // lose its activation to that late change.
    bool closed()
    {
        return TestSupport::spinUntil(
            [&] {
                return !window().isVisible() && !QGuiApplication::focusWindow() &&
                       QGuiApplication::applicationState() != Qt::ApplicationActive;
            },
            std::chrono::seconds(5));
    }

    // Another window of the application takes the activation; what the popover makes of losing it
    // has been handled.
    void activateElsewhere(QWidget& other)
    {
        other.resize(200, 100);
        other.move(50, 500);
        other.show();
        other.raise();
        other.activateWindow();
        EXPECT_TRUE(TestSupport::spinUntil([&] { return other.isActiveWindow(); }, std::chrono::seconds(5)));
        EXPECT_TRUE(TestSupport::caughtUpWithX(other));
    }

    Clipboard realClipboard;
    QProcess tray;
    std::unique_ptr<MenuBarPopover> popover;
    std::unique_ptr<VarnoletApp> app;
};
