#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

class QVariantAnimation;

// The popover list's selection: one rounded accent panel behind the selected row. When the
// selection goes from one row to another the panel travels between them on a spring (0.18 s
// response, 0.85 damping); where there was no selected row, or with motion off, it appears in
// place. It follows its row when the list moves the row (a new item above it, a scroll) and hides
// with it. It takes no mouse events, so the rows keep their hover and clicks.
class SelectionHighlight : public QWidget {
    Q_OBJECT
public:
    static constexpr double response = 0.18;
    static constexpr double damping = 0.85;

    explicit SelectionHighlight(QWidget* list);

    // The row to sit behind, or null for none. The row is a child of the same list.
    void follow(QWidget* row);
    QWidget* row() const { return m_row; }
    bool moving() const;
    // Where the panel ends up: the row's content rectangle (inside its margins).
    QRect target() const;
    // The running travel, for tests that step it by hand.
    QVariantAnimation* travel() const { return m_travel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place(double progress);
    void snap();

    QPointer<QWidget> m_row;
    QRect m_from;
    QVariantAnimation* m_travel;
};
