#include "SettingRowWidget.h"

#include "UI/Components/IconTileWidget.h"
#include "UI/Components/Plain.h"
#include "UI/Settings/SettingInfoWidget.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A subtitle wraps (inside a word too, such as a long address) onto at most this many lines.
constexpr int subtitleLines = 4;

// The title and subtitle may come from outside (an account's label and user, a sender): they never
// widen the row; cut short, they end in "…" and show their whole text when pointed at.
ElidedLabel* rowText(QWidget* parent)
{
    auto* label = new ElidedLabel(Qt::ElideRight, parent);
    label->setWholeTextToolTip(true);
    return label;
}

class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(int(SettingRow::dotSize), int(SettingRow::dotSize));
    }

    void setColor(Theme::Fixed color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::color(m_color, palette()));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    Theme::Fixed m_color = Theme::Fixed::gray;
};

} // namespace

SettingRowWidget::SettingRowWidget(SettingRow row, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_row(std::move(row)), m_tile(new IconTileWidget({m_row.symbol, m_row.color}, this)),
      m_title(rowText(this)), m_dot(new StatusDot(this)), m_subtitle(rowText(this)),
      m_info(new SettingInfoWidget(SettingInfo(m_row.title, m_row.info.value_or(QString())), this)),
      m_trailing(trailing)
{
    // As wide as its text where there is room, down to nothing where there is not.
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_subtitle->setMaximumLines(subtitleLines);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(int(SettingRow::spacing));
    layout->addWidget(m_tile, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(int(SettingRow::textSpacing));
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(int(SettingRow::titleSpacing));
    titleLine->addWidget(m_title, 0, Qt::AlignVCenter);
    titleLine->addWidget(m_dot, 0, Qt::AlignVCenter);
    titleLine->addStretch();
    text->addLayout(titleLine);
    m_subtitle->setFont(Theme::subheadline());
    text->addWidget(m_subtitle);
    layout->addLayout(text, 1);

    layout->addSpacing(int(SettingRow::minimumGap));
    layout->addWidget(m_info, 0, Qt::AlignVCenter);
    if (auto* picker = qobject_cast<QComboBox*>(m_trailing)) {
        // On Linux Qt names a combo box by its current entry whatever its accessible name says; the
        // title labels it for assistive technology as the buddy of the pop-up.
        m_title->setBuddy(picker);
    }
    if (m_trailing) {
        auto* controls = new QHBoxLayout;
        controls->setSpacing(int(SettingRow::spacing));
        controls->addWidget(m_trailing, 0, Qt::AlignVCenter);
        layout->addLayout(controls);
    }
    apply();
}

void SettingRowWidget::setRow(SettingRow row)
{
    m_row = std::move(row);
    apply();
}

void SettingRowWidget::apply()
{
    m_tile->setTile({m_row.symbol, m_row.color});
    Plain::setText(*m_title, m_row.title);
    m_dot->setVisible(m_row.showsDot());
    if (m_row.showsDot()) {
        static_cast<StatusDot*>(m_dot)->setColor(m_row.dotColor());
        Plain::updateToolTip(*m_dot, m_row.dotLabel());
        m_dot->setAccessibleName(Plain::oneLine(m_row.dotLabel()));
    }
    // The title line reads as one element: the title, then the status.
    m_title->setAccessibleName(Plain::oneLine(
        m_row.showsDot() ? m_row.title + QStringLiteral(", ") + m_row.dotLabel() : m_row.title));
    m_subtitle->setVisible(m_row.subtitle.has_value());
    Plain::setText(*m_subtitle, m_row.subtitle.value_or(QString()));
    m_info->setVisible(m_row.info.has_value());
    m_info->setInfo(m_row.title, m_row.info.value_or(QString()));
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, Theme::secondary(palette()));
    m_subtitle->setPalette(secondary);
}

void SettingRowWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        QPalette secondary = palette();
        secondary.setColor(QPalette::WindowText, Theme::secondary(palette()));
        m_subtitle->setPalette(secondary);
    }
}
