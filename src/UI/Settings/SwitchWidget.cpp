/*
 * Keeps a check box in step with a Switch: user toggles go to setOn when it is set, and refresh()
 * pulls isOn back with signals blocked so nothing is echoed.
 */
#include "SwitchWidget.h"

#include <QSignalBlocker>

SwitchWidget::SwitchWidget(Switch binding, QWidget* parent) : QCheckBox(parent), m_switch(std::move(binding))
{
    setAccessibleName(m_switch.label);
    refresh();
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        if (m_switch.setOn) {
            m_switch.setOn(on);
        }
    });
}

void SwitchWidget::refresh()
{
    const bool on = m_switch.isOn && m_switch.isOn();
    if (on != isChecked()) {
        const QSignalBlocker blocker(this);
        setChecked(on);
    }
}
