#pragma once

#include <QPointer>
#include <QStyleOptionToolButton>
#include <QToolButton>

class QMenu;

// The "…" button that opens its menu at once, with no menu indicator, raised only under the pointer.
// A menu runs with the mouse grabbed, so the button never hears the pointer leave while it is open;
// once the menu closes with the pointer elsewhere the button is drawn flat again.
class OverflowButton : public QToolButton {
    Q_OBJECT
public:
    // `glyphSize`: the symbol's size (Symbols::font).
    explicit OverflowButton(qreal glyphSize, QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QStyleOptionToolButton lookWithoutIndicator() const;
    // The menu is set after the button is made: it is looked for before it can open.
    void watchMenu();
    // After the menu: the hover state as the pointer really is.
    void dropStaleHover();

    QPointer<QMenu> m_watched;
};
