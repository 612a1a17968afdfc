/*
 * Draws a group of setting rows as a rounded, outlined panel and keeps a thin separator between
 * each pair of neighbouring visible rows. addRow() puts a separator before every row after the
 * first. The panel also watches each row for being shown or hidden, so updateSeparators() can work
 * out again which separators show.
 */
#include "SettingPanelWidget.h"

#include "UI/Components/Divider.h"
#include "UI/Components/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr qreal radius = 8;

} // namespace

SettingPanelWidget::SettingPanelWidget(QWidget* parent) : QFrame(parent), m_rows(new QVBoxLayout(this))
{
    // The 2-pixel margin keeps the rows clear of the 1-pixel outline and its rounded corners.
    m_rows->setContentsMargins(2, 2, 2, 2);
    m_rows->setSpacing(0);
}

void SettingPanelWidget::addRow(QWidget* row)
{
    if (!m_rowWidgets.empty()) {
        auto* separator = new Divider(Qt::Horizontal, this, 0.08);
        separator->setContentsMargins(10, 0, 10, 0);
        m_separators.push_back(separator);
        m_rows->addWidget(separator);
    }
    row->setParent(this);
    if (row->layout()) {
        row->layout()->setContentsMargins(10, 8, 10, 8);
    }
    m_rows->addWidget(row);
    m_rowWidgets.push_back(row);
    row->installEventFilter(this);
    updateSeparators();
}

bool SettingPanelWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        updateSeparators();
    }
    return QFrame::eventFilter(watched, event);
}

void SettingPanelWidget::updateSeparators()
{
    bool visibleBefore = false;
    for (std::size_t i = 0; i < m_rowWidgets.size(); ++i) {
        const bool shown = !m_rowWidgets[i]->isHidden();
        if (i > 0) {
            // Separator i-1 sits before row i and shows only when row i and some earlier row are
            // shown, so rows A, hidden B and C give one line, between A and C.
            m_separators[i - 1]->setVisible(shown && visibleBefore);
        }
        visibleBefore = visibleBefore || shown;
    }
}

void SettingPanelWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving the edges in by half a pixel centres the 1-pixel stroke on pixels inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath panel;
    panel.addRoundedRect(box, radius, radius);
    painter.fillPath(panel, Theme::panel(palette()));
    painter.strokePath(panel, QPen(Theme::withOpacity(Theme::primary(palette()), 0.10), 1));
}
