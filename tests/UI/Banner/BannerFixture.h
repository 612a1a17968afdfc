#pragma once

// The banner on its injected timer and the fixture's model, its window on the test display; shared
// by the banner's tests, its workspace tests and its accessibility tests. Include it last: the X11
// headers define macros that clash with names in Qt and GoogleTest.

#include "CodeViewsSupport.h"

#include "Async.h"

#include "System/Desktop.h"
#include "UI/Banner/Banner.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/OriginBadge.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class BannerFixture : public CodeViews::CodeViewsFixture {
public:
    BannerFixture() : icons(defaults, home.filePath("Icons"))
    {
        defaults.set(Prefs::Key::serviceIcons, false);
        parkPointer();
    }

    // Earlier tests on the shared display may have left the pointer where the banner appears, which
    // would hold it as a hover does.
    static void parkPointer()
    {
        if (Display* display = XOpenDisplay(nullptr)) {
            XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
            XSync(display, False);
            XCloseDisplay(display);
        }
    }

    ~BannerFixture() override
    {
        if (model) {
            model->setBanner(nullptr);
        }
        banner.reset();
    }

    Banner& b(bool reduceMotion = true)
    {
        if (!banner) {
            Banner::Options options;
            options.schedule = [this](std::chrono::milliseconds delay, Banner::Work work) {
                timers.emplace_back(delay, std::move(work));
            };
            options.reduceMotion = [this] {
                return still;
            };
            options.clock = clock.function();
            options.icons = &icons;
            options.badges = &badges;
            still = reduceMotion;
            banner = std::make_unique<Banner>(m(), options);
            m().setBanner(banner.get());
        }
        return *banner;
    }

    // The pending hide's delay in milliseconds, or -1 when none is pending.
    qint64 pending() { return b().hideTask().pending() ? b().hideTask().delay().count() : -1; }

    // Runs every timer that has come due (all of them: the test has moved past their delays).
    void fire()
    {
        auto due = std::move(timers);
        timers.clear();
        for (auto& [delay, work] : due) {
            work();
        }
    }

    // A window of the user's, active, with the keyboard focus in its field.
    void focusElsewhere()
    {
        field = new QLineEdit(&user);
        new QVBoxLayout(&user);
        user.layout()->addWidget(field);
        user.setGeometry(100, 300, 300, 80);
        user.show();
        user.activateWindow();
        field->setFocus();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return QApplication::activeWindow() == &user; }));
    }

    IconStore icons;
    OriginBadge badges{
        OriginBadge::Lookups{[](const QString&) { return std::optional<Desktop::Application>(); },
                             [](const QString&) {
                                 return std::optional<Desktop::Application>();
                             }}};
    bool still = true;
    std::vector<std::pair<std::chrono::milliseconds, Banner::Work>> timers;
    std::unique_ptr<Banner> banner;
    QWidget user;
    QLineEdit* field = nullptr;
};
