#pragma once

#include <QWidget>

class CodeCard;

// The code card's code well: a rounded plate that lights up under the pointer; a click copies or
// opens. To assistive technology a button named by what it shows, whose action is the click's.
class CodeWellWidget : public QWidget {
    Q_OBJECT
public:
    explicit CodeWellWidget(CodeCard& card, QWidget* parent = nullptr);

    CodeCard& card() const { return m_card; }
    // Repaints only when the fill changes: most refreshes (a tick) leave it as it was.
    void setFillOpacity(qreal opacity);
    // Tells assistive technology when the well's name or description changed.
    void refreshAccessible();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CodeCard& m_card;
    qreal m_fill = 0;
    bool m_skipRelease = false;
    QString m_spokenName;
    QString m_spokenDescription;
};
