#pragma once

#include <QString>

#include <functional>

// An on/off control bound both ways to a Boolean; its label is not shown but names it for
// accessibility.
struct Switch {
    std::function<bool()> isOn;
    std::function<void(bool)> setOn;
    QString label;
};
