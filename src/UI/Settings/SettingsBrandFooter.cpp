/*
 * Lays out the footer bar with the brand heading on the left and a flat About button on the right
 * that opens the about scene. The button's text colour is derived from the palette. For that
 * reason applyPalette() runs at construction and again on each palette change.
 */
#include "SettingsBrandFooter.h"

#include "UI/Components/BrandHeadingWidget.h"
#include "UI/Components/Plain.h"
#include "UI/Components/Theme.h"
#include "UI/Scenes.h"
#include "UI/Settings/SettingsViewPresenter.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

SettingsBrandFooter::SettingsBrandFooter(QWidget* parent)
    : QWidget(parent), m_about(new QPushButton(SettingsViewPresenter::Text::about(), this))
{
    auto* layout = new QHBoxLayout(this);
    // SettingsView reuses these paddings for its save-problem line, so the two line up.
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->addWidget(new BrandHeadingWidget(this));
    layout->addStretch();
    m_about->setFlat(true);
    m_about->setCursor(Qt::PointingHandCursor);
    Plain::updateToolTip(*m_about, SettingsViewPresenter::Text::aboutToolTip());
    m_about->setAccessibleName(SettingsViewPresenter::Text::aboutToolTip());
    layout->addWidget(m_about);
    applyPalette();
    connect(m_about, &QPushButton::clicked, this, [] { Scenes::open(Scenes::about); });
}

void SettingsBrandFooter::applyPalette()
{
    QPalette dimmed = palette();
    dimmed.setColor(QPalette::ButtonText, Theme::secondary(palette()));
    m_about->setPalette(dimmed);
}

void SettingsBrandFooter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyPalette();
    }
}

void SettingsBrandFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // A one-pixel line along the top edge, at 12% of the primary colour, divides the footer from
    // the tab content above it.
    painter.fillRect(QRect(0, 0, width(), 1), Theme::withOpacity(Theme::primary(palette()), 0.12));
}
