#include "SettingFormWidget.h"

#include "UI/Components/Plain.h"
#include "UI/Components/Theme.h"
#include "UI/Settings/SettingPanelWidget.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

SettingFormWidget::SettingFormWidget(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own, which a screen reader could only call an unnamed pane: Tab goes from
    // control to control (the form scrolls to show the one that takes the focus, below). Page Up and
    // Page Down a control leaves alone still reach the form and scroll it.
    setFocusPolicy(Qt::NoFocus);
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
    // However the focus comes in (Tab from the tab bar, Shift+Tab from the footer, a click), the
    // control that has it is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget() && widget()->isAncestorOf(now)) {
            ensureWidgetVisible(now);
        }
    });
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
    // Named like its section, as a screen reader announces a group the focus enters.
    panel->setAccessibleName(Plain::oneLine(header));
    m_sections->insertWidget(at + offset, panel);
    ++m_panels;
    return panel;
}

void SettingFormWidget::addWidget(QWidget* widget)
{
    m_sections->insertWidget(m_sections->count() - 1, widget);
}
