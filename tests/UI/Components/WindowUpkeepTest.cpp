// What a hidden window costs: a view that follows its presenter only while it is shown (and catches
// up when shown again), and a window's backing store given back when it is hidden.

#include "UI/Components/BackingStoreRelease.h"
#include "UI/Components/RefreshWhenShown.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(RefreshWhenShown, AHiddenViewCatchesUpOnceWhenShown)
{
    QWidget window;
    int refreshes = 0;
    // Each call of the lambda counts one refresh, so the counts below tell whether a request ran
    // at once or was deferred.
    auto* refresh = new RefreshWhenShown(window, [&] { ++refreshes; });

    // Hidden: three ticks only mark it behind.
    for (int tick = 0; tick < 3; ++tick) {
        refresh->request();
    }
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(refresh->isBehind());

    // The three deferred requests run as a single refresh on show, so ticks made while hidden
    // never pile up.
    window.show();
    EXPECT_EQ(refreshes, 1) << "caught up once, as it was shown";
    EXPECT_FALSE(refresh->isBehind());

    refresh->request();
    EXPECT_EQ(refreshes, 2) << "shown: at once";

    window.hide();
    refresh->request();
    // catchUp() refreshes a hidden view before it is shown and clears the behind mark, so the next
    // show adds nothing and a second catchUp() does nothing.
    refresh->catchUp();
    EXPECT_EQ(refreshes, 3) << "caught up on request, before the window is shown and sized";
    window.show();
    EXPECT_EQ(refreshes, 3) << "nothing left to catch up";
    refresh->catchUp();
    EXPECT_EQ(refreshes, 3);
}

TEST(RefreshWhenShown, AChildFollowsItsWindow)
{
    QWidget window;
    auto* child = new QWidget(&window);
    int refreshes = 0;
    // The child is watched, not the window: it counts as hidden while its window is hidden, and it
    // catches up when the window is shown.
    auto* refresh = new RefreshWhenShown(*child, [&] { ++refreshes; });
    refresh->request();
    EXPECT_EQ(refreshes, 0) << "the child of a hidden window is hidden";
    window.show();
    EXPECT_EQ(refreshes, 1);
    refresh->request();
    EXPECT_EQ(refreshes, 2);
}

// A window that fills itself, watched, shown and drawn once.
class Painted : public QWidget {
public:
    // Order matters: the release is attached before the first show, so the later hide is already
    // watched, and repaint() fills the store at its full size at once.
    explicit Painted(QSize size)
    {
        resize(size);
        BackingStoreRelease::onHide(*this);
        show();
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::darkCyan); }
};

TEST(BackingStoreRelease, AHiddenWindowGivesItsImageBackAndDrawsAgainWhenShown)
{
    Painted window(QSize(380, 600));
    // Queued events are processed before each size is read, so pending show, hide and paint work
    // has finished.
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.backingStore());
    EXPECT_EQ(window.backingStore()->size(), QSize(380, 600));

    window.hide();
    QCoreApplication::processEvents();
    // The store is still there after the hide (it is dereferenced here) but holds only 1 by 1
    // pixels.
    EXPECT_EQ(window.backingStore()->size(), QSize(1, 1)) << "released once hidden";

    window.show();
    window.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.backingStore()->size(), QSize(380, 600));
    // The grab checks that the content was redrawn, reading the pixel at the centre (190, 300) of
    // the 380 by 600 window.
    const QImage drawn = window.grab().toImage();
    EXPECT_EQ(QColor(drawn.pixel(190, 300)), QColor(Qt::darkCyan));
}

TEST(BackingStoreRelease, AWindowShownAgainAtOnceKeepsItsImage)
{
    Painted window(QSize(200, 100));
    // With no event processed between the hide and the show, the store still has its full size
    // afterwards.
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.backingStore()->size(), QSize(200, 100));
}

} // namespace
