#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// The popover's list as assistive technology sees it: a list of its entries in the order they are
// shown (the latest card, the section titles, the rows, the button for older items), whatever
// order the widgets were made in. The entry the keyboard selection is on carries the selected
// state; once the arrow keys moved the selection there it also takes the focus, which the search
// field keeps for typing: Qt then tells assistive technology that the entry was focused, and a
// screen reader reads it out. It draws nothing.
class CodeListWidget : public QWidget {
    Q_OBJECT
public:
    explicit CodeListWidget(QWidget* parent = nullptr);

    // The entries as shown, top to bottom; each a child of the list or the list's own child's.
    void setEntries(const QList<QWidget*>& entries);
    QList<QWidget*> entries() const;

    // The entry the keyboard selection is on (null for none). A new one takes the selected state
    // from the old; the focus stays only on the entry it was given to.
    void setSelected(QWidget* entry);
    QWidget* selected() const { return m_selected; }
    // Gives the selected entry the focus and says so, even when it had it (after an arrow key that
    // could not move the selection, the entry is read out again).
    void focusSelected();
    // Takes the focus back into the field (typing).
    void dropFocus();
    QWidget* focused() const { return m_focused; }

    // The list an entry belongs to, or null.
    static CodeListWidget* of(const QWidget* entry);

private:
    QList<QPointer<QWidget>> m_entries;
    QPointer<QWidget> m_selected;
    QPointer<QWidget> m_focused;
};
