/*
 * A read-only plain text view of one mail whose selection leaves only through onCopy. setMessage
 * cleans the mail one code point at a time and records, for each shown character, the span of mail
 * characters it came from, and selectedMessageText maps a selection back through those spans. The
 * key, mouse and menu handlers replace the base view's own selection and copy paths: the copy keys
 * and the menu call copySelection, the selection keys move the cursor directly, and the mouse
 * release runs the base handler with the selection briefly taken away. createMimeDataFromSelection
 * returns empty data and canInsertFromMimeData refuses, so drags and the base clipboard code carry
 * no text.
 */
#include "UI/MenuBar/RecoveryMessageText.h"

#include "Values/DisplayText.h"
#include "UI/Components/Theme.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

namespace Text {
const QString copy = QStringLiteral("Copy");
const QString selectAll = QStringLiteral("Select All");
const QString accessibleName = QStringLiteral("Email message");
} // namespace Text

// The keys that extend the selection, done here: the text view's own handling publishes every
// keyboard selection as PRIMARY.
struct Extension {
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation move;
    bool page;
};
// Each entry pairs a standard selection shortcut with a cursor move made with KeepAnchor; the two
// page entries repeat Down or Up once for each line that fits in the viewport.
constexpr Extension extensions[] = {
    {QKeySequence::SelectNextChar, QTextCursor::Right, false},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left, false},
    {QKeySequence::SelectNextWord, QTextCursor::WordRight, false},
    {QKeySequence::SelectPreviousWord, QTextCursor::WordLeft, false},
    {QKeySequence::SelectNextLine, QTextCursor::Down, false},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up, false},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, false},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, false},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, false},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, false},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, false},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, false},
    {QKeySequence::SelectNextPage, QTextCursor::Down, true},
    {QKeySequence::SelectPreviousPage, QTextCursor::Up, true},
};

bool isCopy(const QKeyEvent* event)
{
    // QKeySequence::Copy is all three on X11 desktops, but not on every platform theme.
    const QKeyCombination combination = event->keyCombination();
    return event->matches(QKeySequence::Copy) || combination == QKeyCombination(Qt::CTRL, Qt::Key_C) ||
           combination == QKeyCombination(Qt::CTRL, Qt::Key_Insert) || event->key() == Qt::Key_Copy;
}

} // namespace

RecoveryMessageText::RecoveryMessageText(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setFont(Theme::body());
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // With the document margin at zero the text lines up with the widget's sides; the viewport
    // margins then add space only above and below.
    document()->setDocumentMargin(0);
    setViewportMargins(0, 6, 0, 6);
    setAccessibleName(Text::accessibleName);
}

void RecoveryMessageText::setMessage(const QString& text)
{
    // Returns early only when the text matches and the spans are empty exactly when the text is; a
    // non-empty text whose cleaning kept nothing is rebuilt on every call.
    if (text == m_message && m_spans.empty() == text.isEmpty()) {
        return;
    }
    m_message = text;
    m_spans.clear();
    QString shown;
    shown.reserve(text.size());
    qsizetype index = 0;
    while (index < text.size()) {
        // A high surrogate with a unit after it is taken as a two-unit pair; a lone high surrogate
        // at the end is taken alone.
        const qsizetype length = text.at(index).isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
        const QString unit = text.mid(index, length);
        // One code point at a time through the one cleaning rule, so positions stay known.
        const QString kept = DisplayText::cleaned(unit);
        // Each kept unit gets exactly one span, so m_spans.size() equals shown.size(); a code
        // point that cleaning drops leaves neither a shown character nor a span.
        for (qsizetype offset = 0; offset < kept.size(); ++offset) {
            shown.append(kept.at(offset));
            // Example: for the mail "a\r\nb", if cleaning drops the '\r' at 1 and keeps the '\n'
            // at 2, the '\n' gets the span [1,3), so a copy across the line end gives back "\r\n".
            const bool crlf = kept.at(offset) == QLatin1Char('\n') && index > 0 && text.at(index - 1) == QLatin1Char('\r');
            m_spans.push_back({crlf ? index - 1 : index, index + length});
        }
        index += length;
    }
    setPlainText(shown);
}

QString RecoveryMessageText::selectedMessageText() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() || m_spans.empty()) {
        return QString();
    }
    const auto last = qsizetype(m_spans.size()) - 1;
    // Selection positions count shown characters, and the last selected one is selectionEnd - 1;
    // both ends are clamped into the span range. Example: selecting positions 1 to 4 gives first 1
    // and final 3, so the copy runs from spans[1].start to spans[3].end in the mail.
    const qsizetype first = std::clamp<qsizetype>(cursor.selectionStart(), 0, last);
    const qsizetype final = std::clamp<qsizetype>(cursor.selectionEnd() - 1, 0, last);
    if (final < first) {
        return QString();
    }
    const qsizetype from = m_spans[std::size_t(first)].start;
    const qsizetype to = m_spans[std::size_t(final)].end;
    return m_message.mid(from, to - from);
}

void RecoveryMessageText::copySelection()
{
    const QString selected = selectedMessageText();
    // An empty mapped selection is not passed on, so onCopy is never asked to copy nothing.
    if (selected.isEmpty()) {
        return;
    }
    onCopy(selected);
}

void RecoveryMessageText::selectEverything()
{
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    setTextCursor(cursor);
}

template <typename Handler> void RecoveryMessageText::withoutPublishing(Handler handler)
{
    const QTextCursor before = textCursor();
    // Without a selection there is nothing to publish, so the handler runs unchanged.
    if (!before.hasSelection()) {
        handler();
        return;
    }
    QTextCursor bare = before;
    bare.clearSelection();
    // The scroll position is saved because setting the bare cursor can scroll the view; it is put
    // back after the selection is restored.
    const int scrolled = verticalScrollBar()->value();
    setTextCursor(bare);
    handler();
    const QTextCursor after = textCursor();
    // The handler may have moved the cursor (a double click selects a word): keep what it did, with
    // the selection it made starting where the earlier one began.
    QTextCursor restored = before;
    // If the handler left the cursor where it was, the old selection returns as it was. Example:
    // anchor 5 and position 10 before; if the release moved the cursor to 14, the result runs from
    // 5 to 14.
    if (after.position() != bare.position()) {
        restored.setPosition(before.anchor());
        restored.setPosition(after.position(), QTextCursor::KeepAnchor);
    }
    setTextCursor(restored);
    verticalScrollBar()->setValue(scrolled);
}

void RecoveryMessageText::keyPressEvent(QKeyEvent* event)
{
    // Copy and Select All are handled before the base handler, so its own copy and select code
    // never runs for them.
    if (isCopy(event)) {
        copySelection();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectEverything();
        event->accept();
        return;
    }
    for (const Extension& extension : extensions) {
        if (!event->matches(extension.key)) {
            continue;
        }
        QTextCursor cursor = textCursor();
        // Page moves use the lines that fit in the viewport, at least 1, with the line spacing
        // kept above zero. Example: a 200 px viewport with 18 px spacing moves 11 lines.
        const int lines = extension.page ? std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing())) : 1;
        cursor.movePosition(extension.move, QTextCursor::KeepAnchor, lines);
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    // Every other key, including plain cursor moves, goes to the base view.
    QPlainTextEdit::keyPressEvent(event);
}

void RecoveryMessageText::mousePressEvent(QMouseEvent* event)
{
    // A press inside the selection would start dragging it out: it starts a new selection instead.
    QTextCursor cursor = textCursor();
    const int at = cursorForPosition(event->position().toPoint()).position();
    // Only a left press inside [selectionStart, selectionEnd) clears the selection; the base
    // handler then sees a cursor with no selection to drag.
    if (event->button() == Qt::LeftButton && cursor.hasSelection() && at >= cursor.selectionStart() &&
        at < cursor.selectionEnd()) {
        cursor.clearSelection();
        setTextCursor(cursor);
    }
    QPlainTextEdit::mousePressEvent(event);
}

void RecoveryMessageText::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The text view's own word selection would publish the word as PRIMARY at once.
    if (event->button() != Qt::LeftButton) {
        // Double clicks of other buttons are dropped and never reach the base view.
        return;
    }
    QTextCursor cursor = cursorForPosition(event->position().toPoint());
    // The word is selected through a cursor that is set directly, so the base double-click handler
    // never runs.
    cursor.select(QTextCursor::WordUnderCursor);
    setTextCursor(cursor);
    event->accept();
}

void RecoveryMessageText::mouseReleaseEvent(QMouseEvent* event)
{
    withoutPublishing([this, event] {
        // The base release is where a mouse selection ends, so it runs with the selection hidden
        // and restored afterwards.
        QPlainTextEdit::mouseReleaseEvent(event);
    });
}

void RecoveryMessageText::contextMenuEvent(QContextMenuEvent* event)
{
    // This menu takes the place of the base view's standard context menu; exec blocks until it
    // closes.
    QMenu menu(this);
    QAction* copy = menu.addAction(Text::copy, this, &RecoveryMessageText::copySelection);
    // Copy is only enabled while text is selected.
    copy->setEnabled(textCursor().hasSelection());
    menu.addAction(Text::selectAll, this, &RecoveryMessageText::selectEverything);
    menu.exec(event->globalPos());
}

QMimeData* RecoveryMessageText::createMimeDataFromSelection() const
{
    // Nothing of the text for a drag, PRIMARY or a clipboard: only onCopy lets it out.
    return new QMimeData();
}

bool RecoveryMessageText::canInsertFromMimeData(const QMimeData*) const
{
    // Nothing can be pasted or dropped in.
    return false;
}
