// What assistive technology is told about the application's windows, groupings, decorations and
// links, read through Qt's accessibility interfaces with the application's factory installed.

#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/GlassBackgroundWidget.h"
#include "UI/Components/LinkLabel.h"
#include "UI/Components/Symbols.h"

#include "AccessibleTree.h"
#include "OpenedUrls.h"

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QAccessibleInterface* interfaceOf(QObject& object)
{
    return AccessibleTree::of(object);
}

// Builds one widget of each kind and checks the role and name that assistive technology gets for
// it once the widget sits where it will be used.
TEST(AccessibleWidgetsTest, WindowsAreNamedByTheirTitleAndFramesInsideThemAreGroupings)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Varnolet Settings"));
    auto* column = new QVBoxLayout(&window);
    // Made without a parent, its interface made then (as a name set in a constructor makes it with a
    // screen reader running), and only then put into the window.
    auto* panel = new QFrame;
    panel->setAccessibleName(QStringLiteral("History"));
    // This query makes the frame's interface while the frame has no parent. The table below checks
    // the same frame after it is put in the window, so its role has to follow where the frame now
    // is rather than keep the first answer.
    ASSERT_EQ(interfaceOf(*panel)->role(), QAccessible::Border) << "a frame on its own is a window";
    // Adding the frame to the layout reparents it into the window, which then owns it.
    column->addWidget(panel);
    auto* part = new QWidget;
    column->addWidget(part);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Add a Mail Account"));
    // A null parent and the Qt::Tool flag make this a top-level window of its own class: the
    // table's window of a widget class.
    GlassBackgroundWidget floating(GlassBackground{12, 0, 0}, nullptr, Qt::Tool);
    floating.setWindowTitle(QStringLiteral("Varnolet"));

    struct Expected {
        const char* what;
        QObject* object;
        QAccessible::Role role;
        QString name;
    };
    // No name is set on the plain widget, so its name must be empty rather than taken from the
    // window around it.
    const Expected cases[] = {
        {"plain window", &window, QAccessible::Window, QStringLiteral("Varnolet Settings")},
        {"window of a widget class", &floating, QAccessible::Window, QStringLiteral("Varnolet")},
        {"frame inside a window", panel, QAccessible::Grouping, QStringLiteral("History")},
        {"plain widget inside a window", part, QAccessible::Client, QString()},
        {"dialog", &dialog, QAccessible::Dialog, QStringLiteral("Add a Mail Account")},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.what);
        QAccessibleInterface* iface = interfaceOf(*c.object);
        ASSERT_NE(iface, nullptr);
        // Comparing the roleName of both sides first shows the two roles in the failure message;
        // the raw values are compared next.
        EXPECT_EQ(AccessibleTree::roleName(iface->role()), AccessibleTree::roleName(c.role));
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
    }

    // Taken out of its window, the frame is a window of its own again.
    panel->setParent(nullptr);
    // The role is worked out again from where the frame is now: without a parent it is a window
    // once more.
    EXPECT_EQ(interfaceOf(*panel)->role(), QAccessible::Border);
    // setParent(nullptr) took the frame out of the window's ownership, so the test deletes it
    // here.
    delete panel;
}

TEST(AccessibleWidgetsTest, GlyphsAndDecorationsSayNothingAndWordsStay)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // This glyph label gets no accessible name and is never passed to setDecorative, so it has to
    // be recognised as decoration from what it shows.
    auto* glyph = new QLabel(Symbols::glyph(u"checkmark.circle.fill"));
    glyph->setFont(Symbols::font(13));
    auto* words = new QLabel(QStringLiteral("Available"));
    auto* mark = new QWidget;
    AccessibleWidgets::setDecorative(*mark);
    // A glyph that says something of its own is named.
    auto* named = new QLabel(Symbols::glyph(u"checkmark.circle.fill"));
    named->setAccessibleName(QStringLiteral("Done"));
    for (QWidget* each :
         {static_cast<QWidget*>(glyph), static_cast<QWidget*>(words), mark, static_cast<QWidget*>(named)}) {
        column->addWidget(each);
    }
    // Shown, so that a widget reported invisible is hidden on purpose and not only because it was
    // never shown.
    window.show();

    for (QWidget* hidden : {static_cast<QWidget*>(glyph), mark}) {
        QAccessibleInterface* iface = interfaceOf(*hidden);
        EXPECT_TRUE(iface->state().invisible);
        EXPECT_FALSE(iface->state().focusable);
        EXPECT_TRUE(iface->text(QAccessible::Name).isEmpty());
        // Nothing beneath a decoration is exposed either.
        EXPECT_EQ(iface->childCount(), 0);
    }
    QAccessibleInterface* label = interfaceOf(*words);
    EXPECT_FALSE(label->state().invisible);
    EXPECT_EQ(label->role(), QAccessible::StaticText);
    EXPECT_EQ(label->text(QAccessible::Name), "Available");
    QAccessibleInterface* done = interfaceOf(*named);
    EXPECT_FALSE(done->state().invisible);
    EXPECT_EQ(done->text(QAccessible::Name), "Done");
    // On failure each fault is printed on its own line.
    EXPECT_TRUE(AccessibleTree::textFaults(window).isEmpty())
        << AccessibleTree::textFaults(window).join(u'\n').toStdString();
}

// The banner's way: a class with an interface of its own installs a factory answering to its class
// name, which Qt asks before it asks for the base classes this one answers to.
QAccessibleInterface* notificationFor(const QString& className, QObject* object)
{
    // Answers only this exact class name; for any other it returns null, so Qt goes on to its
    // other factories.
    if (className == QLatin1String("GlassBackgroundWidget")) {
        // Qt keeps the returned interface in its cache for the widget and deletes it with the
        // widget.
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    }
    return nullptr;
}

TEST(AccessibleWidgetsTest, AClassWithAFactoryOfItsOwnKeepsItsInterface)
{
    // The application's factory is installed first and this one after it. The test shows that the
    // later factory still wins for its own class name.
    AccessibleTree::install();
    QAccessible::installFactory(&notificationFor);
    GlassBackgroundWidget own(GlassBackground{12, 0, 0}, nullptr, Qt::Tool);
    QWidget plain;
    // Both interfaces are made while the extra factory is installed, and their roles are kept as
    // plain values so they can be checked after it is gone.
    const QAccessible::Role ownRole = interfaceOf(own)->role();
    const QAccessible::Role plainRole = interfaceOf(plain)->role();
    // The factory is taken out before the checks, so later tests in the same process see only the
    // application's factory.
    QAccessible::removeFactory(&notificationFor);
    EXPECT_EQ(ownRole, QAccessible::Notification);
    // The plain widget still gets the application's answer, so the extra factory changed nothing
    // outside its own class.
    EXPECT_EQ(plainRole, QAccessible::Window);
}

class LinkLabelTest : public testing::Test {
protected:
    LinkLabelTest()
    {
        // Opening any https address calls the recorder's open slot instead of a browser, and each
        // address opened is appended to opened.urls.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
        column = new QVBoxLayout(&window);
        before = new QPushButton(QStringLiteral("Copy"));
        link = new LinkLabel(QStringLiteral("Bitwarden CLI installation options"),
                             QStringLiteral("https://bitwarden.com/help/cli/"));
        after = new QPushButton(QStringLiteral("Check Again"));
        for (QWidget* each :
             {static_cast<QWidget*>(before), static_cast<QWidget*>(link), static_cast<QWidget*>(after)}) {
            column->addWidget(each);
        }
        // Keyboard focus and the Tab order work only in an active window, so the fixture waits for
        // activation before any test sends keys.
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The handler is unset in the destructor body, before the members are destroyed, so the
    // recorder it calls is still alive while it is registered.
    ~LinkLabelTest() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    OpenedUrls opened;
    QWidget window;
    // The window owns the layout and the widgets through that layout; these pointers only reach
    // them.
    QVBoxLayout* column;
    QPushButton* before;
    LinkLabel* link;
    QPushButton* after;
};

TEST_F(LinkLabelTest, IsOneTabStopThatOpensFromTheKeyboardAndByItsAction)
{
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    // One Tab from the button before the link must land on the link, so the link is a tab stop
    // between the two buttons.
    ASSERT_EQ(window.focusWidget(), link);
    const QUrl address(QStringLiteral("https://bitwarden.com/help/cli/"));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // The list is cleared before each key, so each key must open the address exactly once.
        opened.urls.clear();
        QTest::keyClick(link, key);
        EXPECT_EQ(opened.urls, QList<QUrl>{address}) << key;
    }
    opened.urls.clear();
    QTest::keyClick(link, Qt::Key_A);
    // A plain letter and Return with Control held must open nothing.
    QTest::keyClick(link, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(opened.urls.isEmpty());

    QAccessibleInterface* iface = interfaceOf(*link);
    EXPECT_EQ(iface->role(), QAccessible::Link);
    EXPECT_EQ(iface->text(QAccessible::Name), "Bitwarden CLI installation options");
    EXPECT_TRUE(iface->state().focusable);
    // The link is still focused from the Tab above, since none of the key clicks moved focus.
    EXPECT_TRUE(iface->state().focused);
    QAccessibleActionInterface* actions = iface->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The list was cleared before the letter and Control-Return, and neither added to it, so this
    // press is the only opening.
    EXPECT_EQ(opened.urls, QList<QUrl>{address});

    // One stop: the next Tab leaves the link, it does not walk through the label's text.
    QTest::keyClick(link, Qt::Key_Tab);
    EXPECT_EQ(window.focusWidget(), after);
    QTest::keyClick(after, Qt::Key_Backtab);
    EXPECT_EQ(window.focusWidget(), link);
}

TEST(LinkLabelLook, IsTheLabelsLinkAndShowsItsFocus)
{
    // The link a plain label shows for the same rich text, at the same size.
    QLabel plain(
        QStringLiteral("<a href=\"https://bitwarden.com/help/cli/\">Bitwarden CLI installation options</a>"));
    LinkLabel link(QStringLiteral("Bitwarden CLI installation options"),
                   QStringLiteral("https://bitwarden.com/help/cli/"));
    // The size is forty pixels wider than the label needs, so the grabs also compare how each
    // widget fills spare width; the height stays the hint's.
    const QSize size(plain.sizeHint().width() + 40, plain.sizeHint().height());
    ASSERT_EQ(link.sizeHint(), plain.sizeHint());
    plain.resize(size);
    link.resize(size);
    const QImage label = plain.grab().toImage();
    // Pixel for pixel equal while unfocused: the link draws exactly as the label draws the same
    // anchor.
    EXPECT_EQ(link.grab().toImage(), label);

    // The link is shown and activated so that setFocus really gives it focus, which the assertion
    // below checks.
    link.show();
    link.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&link));
    link.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(link.hasFocus());
    // The unfocused label's image is the reference, so any difference here is the focus indicator
    // being drawn.
    EXPECT_NE(link.grab().toImage(), label) << "no focus ring";
}

} // namespace
