// The card's and the rows' widgets on the test environment's Xvfb display, driven through XTest as a
// user would: clicks and double clicks, the menu style's keys beside a text field, updates in place
// with an open item menu, and the menu closing on a lock.

#include "CodeViewsSupport.h"

#include "Async.h"
#include "XCaughtUp.h"

#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/OriginBadge.h"
#include "UI/Components/ServiceIconWidget.h"
#include "UI/MenuBar/CodeMenuWidget.h"
#include "UI/MenuBar/CodeRowWidget.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

// Xlib last: its macros clash with Qt's and GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace CodeViews;

// Input through XTest on a connection of its own.
class Input {
public:
    Input() : m_display(XOpenDisplay(nullptr)) {}
    ~Input() { XCloseDisplay(m_display); }
    void move(const QPoint& at)
    {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XSync(m_display, False);
    }
    void click(const QPoint& at, int times = 1)
    {
        move(at);
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        }
        XSync(m_display, False);
    }
    void keys(std::initializer_list<KeySym> chord)
    {
        for (KeySym key : chord) {
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        }
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it) {
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, CurrentTime);
        }
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

// Lets the X server's events reach the widgets, and what they set off (a repaint, a copy) happen.
void settle(const QWidget& window)
{
    ASSERT_TRUE(TestSupport::caughtUpWithX(window));
}

class CodeViewsWidgetTest : public CodeViewsFixture {
public:
    CodeViewsWidgetTest() : icons(defaults, home.filePath("Icons"))
    {
        defaults.set(Prefs::Key::serviceIcons, false);
    }

    void showActive(QWidget& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return QApplication::activeWindow() == &window; }));
    }

    IconStore icons;
    OriginBadge badges{
        OriginBadge::Lookups{[](const QString&) { return std::optional<Desktop::Application>(); },
                             [](const QString&) {
                                 return std::optional<Desktop::Application>();
                             }}};
};

// Switching "serviceIcons" off redraws the tiles at once: the logo on the screen gives way to the
// monogram without waiting for something else to repaint.
TEST_F(CodeViewsWidgetTest, TheTileDropsItsLogoAsSoonAsServiceIconsGoOff)
{
    QDir().mkpath(home.filePath("Icons"));
    QImage logo(120, 120, QImage::Format_ARGB32);
    logo.fill(QColor(255, 0, 0));
    ASSERT_TRUE(logo.save(home.filePath("Icons/acme.example.png")));
    defaults.set(Prefs::Key::serviceIcons, true);
    int loads = 0;
    QObject::connect(&icons, &IconStore::loadFinished, [&loads] { ++loads; });
    CodeCard card(makeItem(CodeItem::Origin::mail, kCode, std::nullopt, QStringLiteral("acme.example")),
                  CodeCard::Style::menu, m(), nullptr, clock.function());
    CodeCardWidget widget(card, nullptr, &icons, &badges);
    widget.setGeometry(200, 200, 356, 220);
    showActive(widget);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return loads == 1; }));
    settle(widget);
    ServiceIconWidget* tile = widget.serviceIcon();
    // A point on the tile's face, clear of the monogram's letter and the badge.
    const QPoint probe = tile->mapToGlobal((tile->tileOrigin() + QPointF(6, 6)).toPoint());
    const auto onScreen = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage().pixelColor(0, 0);
    };
    ASSERT_EQ(onScreen(), QColor(255, 0, 0)) << "the logo is shown";
    defaults.set(Prefs::Key::serviceIcons, false);
    settle(widget);
    EXPECT_NE(onScreen(), QColor(255, 0, 0)) << "the monogram took its place";
}

TEST_F(CodeViewsWidgetTest, ARowCopiesOnceForAClickAndOnceForADoubleClick)
{
    unlock();
    CodeRow row(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), m(), clock.function());
    CodeRowWidget widget(row, nullptr, &icons, &badges);
    widget.setGeometry(200, 200, 380, 60);
    showActive(widget);
    Input input;
    input.click(widget.mapToGlobal(QPoint(60, 30)));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return clipboard.copies.size() == 1; }));
    EXPECT_EQ(widget.statusLabel()->text(), "Copied");
    input.click(widget.mapToGlobal(QPoint(60, 30)), 2);
    settle(widget);
    EXPECT_EQ(clipboard.copies.size(), 2u);
}

// Moves Qt's animations only when told, by the time it is given: what an animation shows at a
// moment of its run is then checked without depending on how often a loaded machine draws a frame.
class ManualAnimationFrames : public QAnimationDriver {
public:
    ManualAnimationFrames() { install(); }
    ~ManualAnimationFrames() override { uninstall(); }

    qint64 elapsed() const override { return m_elapsed; }
    void advanceBy(qint64 ms)
    {
        m_elapsed += ms;
        advance();
    }

private:
    qint64 m_elapsed = 0;
};

TEST_F(CodeViewsWidgetTest, TheCheckMarkPulsesOnceCopied)
{
    ManualAnimationFrames frames;
    unlock();
    CodeRow row(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), m(), clock.function());
    CodeRowWidget widget(row, nullptr, &icons, &badges);
    showActive(widget);
    EXPECT_DOUBLE_EQ(widget.checkScale(), 1.0);
    row.click();
    // The pulse starts its animation, which starts the frames.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return frames.isRunning(); }));
    std::optional<qint64> grown;
    std::optional<qint64> rested;
    qreal largest = 1.0;
    for (qint64 at = 10; at <= 1000 && !rested; at += 10) {
        frames.advanceBy(10);
        const qreal scale = widget.checkScale();
        largest = std::max(largest, scale);
        if (!grown && scale > 1.05) {
            grown = at;
        }
        if (grown && scale == 1.0) {
            rested = at;
        }
    }
    ASSERT_TRUE(grown) << "the check mark never grew; largest scale " << largest;
    EXPECT_LE(*grown, 300);
    EXPECT_GT(largest, 1.2);
    ASSERT_TRUE(rested) << "the check mark did not come back to its size";
    EXPECT_LE(*rested, 600);
}

TEST_F(CodeViewsWidgetTest, TheTickUpdatesInPlaceAndLeavesTheMenuOpenUntilALock)
{
    unlock();
    ingest(text("m1", 10));
    CodeRow row(item(0), m(), clock.function());
    CodeRowWidget widget(row, nullptr, &icons, &badges);
    widget.setGeometry(200, 200, 380, 60);
    showActive(widget);
    QLabel* code = widget.codeLabel();
    widget.menu()->popup(widget.mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return widget.menu()->isVisible(); }));
    const int entries = int(widget.menu()->actions().size());
    advance(61'000);
    row.setItem(item(0));
    settle(widget);
    EXPECT_TRUE(widget.menu()->isVisible());
    EXPECT_EQ(int(widget.menu()->actions().size()), entries);
    EXPECT_EQ(widget.codeLabel(), code);
    EXPECT_EQ(code->text(), QString::fromUtf8("482\u2002913"));
    m().vaultSession().lock();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !widget.menu()->isVisible(); }));
    EXPECT_EQ(code->text(), QString(6, QChar(0x2022)));
}

TEST_F(CodeViewsWidgetTest, MenuKeysLeaveTheSearchFieldItsSelectionAndItsReturn)
{
    unlock();
    ingest(mail("l1", 10));
    CodeCard card(item(0), CodeCard::Style::menu, m(), nullptr, clock.function());
    QWidget popover;
    auto* layout = new QVBoxLayout(&popover);
    auto* search = new QLineEdit;
    auto* other = new QPushButton("Other");
    layout->addWidget(search);
    layout->addWidget(new CodeCardWidget(card, nullptr, &icons, &badges));
    layout->addWidget(other);
    int returns = 0;
    QObject::connect(search, &QLineEdit::returnPressed, [&] { ++returns; });
    popover.setGeometry(300, 200, 380, 320);
    showActive(popover);
    search->setFocus();
    search->setText("acme");
    Input input;

    // A selection in the field: Ctrl+C is the field's.
    search->selectAll();
    input.keys({XK_Control_L, XK_c});
    settle(popover);
    EXPECT_TRUE(clipboard.copies.empty());
    // No selection: the card copies its link.
    search->deselect();
    input.keys({XK_Control_L, XK_c});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return clipboard.copies.size() == 1; }));
    EXPECT_EQ(clipboard.copies[0].text, kLink);

    // Return in the field is the field's.
    input.keys({XK_Return});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return returns == 1; }));
    EXPECT_TRUE(desktop.calls.isEmpty());
    // Elsewhere, Return opens the link-only card.
    other->setFocus();
    input.keys({XK_Return});
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !desktop.calls.isEmpty(); }));
    EXPECT_EQ(desktop.calls.last(), "open " + kLink);
    EXPECT_EQ(returns, 1);
}

TEST_F(CodeViewsWidgetTest, ADoubleClickOnTheCardsWellCopiesOnce)
{
    unlock();
    CodeCard card(makeItem(CodeItem::Origin::messages, kCode, std::nullopt), CodeCard::Style::menu, m(),
                  nullptr, clock.function());
    CodeCardWidget widget(card, nullptr, &icons, &badges);
    widget.setGeometry(200, 200, 380, 190);
    showActive(widget);
    Input input;
    input.click(widget.well()->mapToGlobal(widget.well()->rect().center()), 2);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !clipboard.copies.empty(); }));
    settle(widget);
    EXPECT_EQ(clipboard.copies.size(), 1u);
}

TEST_F(CodeViewsWidgetTest, MenuTitlesShowOutsideTextAsItIsAndElideLongSenders)
{
    unlock();
    CodeItem shown = makeItem(CodeItem::Origin::mail, kCode, std::nullopt);
    shown.sender = "A&B";
    CodeMenuWidget menu(m(), [&] { return CodeMenu(shown, m()); });
    menu.rebuild();
    EXPECT_EQ(menu.actions().last()->text(), "Ignore All from A&&B");
    shown.sender = QString(200, u'x') + "@example.com";
    menu.rebuild();
    const QString title = menu.actions().last()->text();
    EXPECT_TRUE(title.startsWith("Ignore All from "));
    EXPECT_TRUE(title.endsWith("example.com"));
    EXPECT_TRUE(title.contains(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(menu.font()).horizontalAdvance(title), CodeMenu::maxTitleWidth);
}

} // namespace
