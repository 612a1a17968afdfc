#pragma once

#include "UI/MenuBar/CodeRow.h"

#include <QWidget>

#include <utility>

class ActionButtonWidget;
class CodeMenuWidget;
class ExpiryRingWidget;
class IconStore;
class OriginBadge;
class QGraphicsBlurEffect;
class QLabel;
class QVariantAnimation;
class RefreshWhenShown;
class ServiceIconWidget;

// A code row's layout and painting: built once, updated in place on every change of its row (a new
// item, the selection, the clock, the lock, the clipboard, the hover). A click copies, the Open
// button opens, a right click opens the item menu. The check mark that appears once copied pulses
// (a 0.3 s scale) where motion is on.
class CodeRowWidget : public QWidget {
    Q_OBJECT
public:
    // Empty icon sources: the application's shared icon store and badges.
    explicit CodeRowWidget(CodeRow& row, QWidget* parent = nullptr, IconStore* icons = nullptr,
                           OriginBadge* badges = nullptr);

    CodeRow& row() const { return m_row; }
    void refresh();
    // Shows a change that came while it was hidden (it follows its row only while shown).
    void catchUp();

    QLabel* statusLabel() const { return m_status; }
    QLabel* sublineLabel() const { return m_subline; }
    QLabel* previewLabel() const { return m_preview; }
    QLabel* codeLabel() const { return m_code; }
    ActionButtonWidget* openButton() const { return m_open; }
    CodeMenuWidget* menu() const { return m_menu; }
    qreal codeBlurRadius() const;
    // The check mark's scale now (1 at rest).
    qreal checkScale() const { return m_checkScale; }
    // In a list that draws one travelling selection panel behind its rows, a selected row leaves its
    // own background to it.
    void setSharedHighlight(bool shared);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    CodeRow& m_row;
    IconStore* m_icons;
    OriginBadge* m_badges;
    ServiceIconWidget* m_icon;
    QLabel* m_service;
    QWidget* m_pin;
    QLabel* m_age;
    QLabel* m_status;
    QLabel* m_subline;
    QLabel* m_preview;
    QWidget* m_trailing;
    QWidget* m_indicator;
    QWidget* m_check;
    ExpiryRingWidget* m_ring;
    QLabel* m_code;
    QGraphicsBlurEffect* m_blur;
    ActionButtonWidget* m_open;
    CodeMenuWidget* m_menu;
    QVariantAnimation* m_bounce;
    RefreshWhenShown* m_whenShown = nullptr;
    qreal m_checkScale = 1;
    bool m_wasHeld = false;
    bool m_skipRelease = false;
    bool m_sharedHighlight = false;
    std::pair<qreal, bool> m_background{-1, false}; // the opacity and selection last painted
    QString m_spokenName;
    QString m_spokenHelp;
};
