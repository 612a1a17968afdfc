#pragma once

#include "UI/Settings/Switch.h"

#include <QCheckBox>

// A check box without visible text over a Switch. refresh() takes the bound value again (on the
// owner's change signal) without reporting it back.
class SwitchWidget : public QCheckBox {
    Q_OBJECT
public:
    explicit SwitchWidget(Switch binding, QWidget* parent = nullptr);

    void refresh();

private:
    Switch m_switch;
};
