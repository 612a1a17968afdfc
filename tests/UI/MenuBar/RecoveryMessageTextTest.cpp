/*
 * Tests a text view that shows a recovery mail cleaned for display and maps selections back to the
 * mail's exact text, under a real X display. Each test first calls setMessage, then drives the
 * view through selections, keys, mouse events or its context menu. It checks the result through
 * selectedMessageText, through the strings the fixture's onCopy hook collects in copies, and
 * through what xclip reads from the X selections. The expectations are that copying reaches only
 * onCopy and never the clipboard, and that selecting never takes PRIMARY from another client.
 */
#include "UI/MenuBar/RecoveryMessageText.h"

#include "Async.h"
#include "XCaughtUp.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// What xclip reads from an X selection of the test's display.
QString readSelection(const char* selection)
{
    // A missing xclip or a timeout yields an empty string, so the comparisons against the marker
    // fail instead of passing silently.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QLatin1String(selection)});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// Another client owns PRIMARY with `marker` (xclip stays behind to serve it).
void ownPrimaryElsewhere(const QString& marker)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("primary")});
    xclip.write(marker.toUtf8());
    // Closing stdin ends xclip's input, so it can take ownership of PRIMARY; without this,
    // waitForFinished would sit out the full timeout.
    xclip.closeWriteChannel();
    xclip.waitForFinished(5000);
}

class RecoveryMessageTextTest : public testing::Test {
public:
    RecoveryMessageTextTest()
    {
        text.resize(420, 240);
        // Each copy lands here rather than on the clipboard, so a test can count copies apart from
        // what the clipboard holds; returning true reports the copy as handled.
        text.onCopy = [this](const QString& copied) {
            copies << copied;
            return true;
        };
        text.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&text));
        text.setFocus();
    }

    // Positions count characters of the displayed text from toPlainText, not of the mail, and the
    // anchor is `from`.
    void select(int from, int to)
    {
        QTextCursor cursor = text.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        text.setTextCursor(cursor);
    }

    RecoveryMessageText text;
    QStringList copies;
};

// The CRLF line breaks and the U+202E control appear in the mail but not on screen, so displayed
// and mail offsets differ after the first line.
const QString mailText = QStringLiteral("Hello,\r\n\r\nyour code: 9K2-41\r\n\u202Ethanks");

TEST_F(RecoveryMessageTextTest, ASelectionComesOutAsTheMailHasIt)
{
    text.setMessage(mailText);
    EXPECT_EQ(text.toPlainText(), QStringLiteral("Hello,\n\nyour code: 9K2-41\nthanks")) << "no CR, no bidi control";
    const QString shown = text.toPlainText();
    const int code = int(shown.indexOf(QStringLiteral("9K2-41")));
    struct Row {
        const char* name;
        int from, to;
        QString expected;
    };
    // For example, in "Hello,\n\n…" the characters 6 and 7 are the two line breaks, so selecting
    // 7..8 covers only the second one, which comes back as "\r\n". The line break before "thanks"
    // comes back carrying the hidden U+202E.
    const Row rows[] = {
        {"digits", code, code + 6, QStringLiteral("9K2-41")},
        {"two lines", code, int(shown.size()), QStringLiteral("9K2-41\r\n\u202Ethanks")},
        {"a blank line", 7, 8, QStringLiteral("\r\n")},
        {"all", 0, int(shown.size()), mailText},
    };
    for (const Row& row : rows) {
        select(row.from, row.to);
        EXPECT_EQ(text.selectedMessageText(), row.expected) << row.name;
    }
}

TEST_F(RecoveryMessageTextTest, CopyKeysHandTheSelectionOverAndNothingElse)
{
    text.setMessage(mailText);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // With no selection yet, Ctrl+C must not call onCopy at all.
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(copies.isEmpty()) << "no selection: nothing";
    select(0, 5);
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    // Ctrl+Insert and the Copy key are the other copy routes; each must hand over the same
    // selection once.
    QTest::keyClick(&text, Qt::Key_Insert, Qt::ControlModifier);
    QKeyEvent copyKey(QEvent::KeyPress, Qt::Key_Copy, Qt::NoModifier);
    QApplication::sendEvent(&text, &copyKey);
    EXPECT_EQ(copies, (QStringList{"Hello", "Hello", "Hello"}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before")) << "the view never writes the clipboard";
    // The caller owns the returned object, hence the delete below.
    QMimeData* dragged = text.createMimeDataFromSelection();
    EXPECT_TRUE(dragged->formats().isEmpty()) << "a drag carries nothing";
    delete dragged;
}

TEST_F(RecoveryMessageTextTest, AnotherClientsPrimarySurvivesSelecting)
{
    text.setMessage(mailText);
    ownPrimaryElsewhere(QStringLiteral("marker-of-another-client"));
    ASSERT_EQ(readSelection("primary"), QStringLiteral("marker-of-another-client"));

    // A mouse drag over the first line, a double click on a word, then Shift+arrows and Ctrl+A.
    const QPoint start = text.cursorRect(QTextCursor(text.document())).center() + QPoint(2, 0);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        // The events go to the viewport, so `at` is in viewport coordinates and the global
        // position is derived from it.
        QMouseEvent event(type, at, text.viewport()->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(text.viewport(), &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(20, 0), Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(40, 0), Qt::LeftButton);
    EXPECT_TRUE(text.textCursor().hasSelection()) << "the drag selected";
    send(QEvent::MouseButtonRelease, start + QPoint(40, 0), Qt::NoButton);
    ASSERT_TRUE(TestSupport::caughtUpWithX(text)); // what the drag asked of the X server has been done
    EXPECT_EQ(readSelection("primary"), QStringLiteral("marker-of-another-client")) << "after the drag";
    // A press and release come before the double-click event, matching the sequence a real double
    // click produces.
    send(QEvent::MouseButtonPress, start + QPoint(10, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(10, 0), Qt::NoButton);
    send(QEvent::MouseButtonDblClick, start + QPoint(10, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(10, 0), Qt::NoButton);
    EXPECT_TRUE(text.textCursor().hasSelection()) << "the double click selected a word";
    EXPECT_EQ(readSelection("primary"), QStringLiteral("marker-of-another-client")) << "after the double click";
    QTest::keyClick(&text, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&text, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(readSelection("primary"), QStringLiteral("marker-of-another-client")) << "after Shift+arrows";
    QTest::keyClick(&text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(text.textCursor().hasSelection());
    EXPECT_EQ(readSelection("primary"), QStringLiteral("marker-of-another-client")) << "after Ctrl+A";
    EXPECT_TRUE(copies.isEmpty());
}

TEST_F(RecoveryMessageTextTest, MenuHoldsCopyAndSelectAllOnly)
{
    text.setMessage(mailText);
    QStringList titles;
    // The context menu runs its own modal loop, so sendEvent blocks until the menu closes; this
    // timer inspects the popup from inside that loop. Index 1 is "Select All" in the expected
    // order, and if no popup appears, titles stays empty and the check below fails.
    QTimer::singleShot(200, [&] {
        if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                titles << action->text();
            }
            menu->actions().at(1)->trigger();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), text.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(text.viewport(), &event);
    EXPECT_EQ(titles, (QStringList{"Copy", "Select All"}));
    EXPECT_EQ(text.selectedMessageText(), mailText) << "Select All";
}

TEST_F(RecoveryMessageTextTest, SameTextKeepsTheSelection)
{
    text.setMessage(mailText);
    select(0, 5);
    // Setting identical text must not reset the cursor, while different text clears the selection.
    text.setMessage(mailText);
    EXPECT_EQ(text.selectedMessageText(), QStringLiteral("Hello"));
    text.setMessage(QStringLiteral("other"));
    EXPECT_FALSE(text.textCursor().hasSelection());
}

} // namespace
