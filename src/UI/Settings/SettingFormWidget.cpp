#include "SettingFormWidget.h"

#include "UI/Components/Plain.h"
#include "UI/Components/Theme.h"
#include "UI/Settings/SettingPanelWidget.h"

#include <QLabel>
#include <QVBoxLayout>

SettingFormWidget::SettingFormWidget(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(20, 16, 20, 16);
    m_sections->setSpacing(6);
    m_sections->addStretch();
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
}

SettingPanelWidget* SettingFormWidget::addSection(const QString& header)
{
    const int at = m_sections->count() - 1; // before the stretch
    int offset = 0;
    if (!header.isEmpty()) {
        auto* label = new QLabel;
        Plain::setText(*label, header);
        label->setFont(Theme::headline());
        // A header sets its section off from the panel above it; the first one starts the form at the
        // same height on every tab, a note above it (shown only at times) apart.
        label->setContentsMargins(4, m_panels > 0 ? 14 : 0, 0, 2);
        m_sections->insertWidget(at, label);
        offset = 1;
    }
    auto* panel = new SettingPanelWidget;
    m_sections->insertWidget(at + offset, panel);
    ++m_panels;
    return panel;
}

void SettingFormWidget::addWidget(QWidget* widget)
{
    m_sections->insertWidget(m_sections->count() - 1, widget);
}
