#pragma once

#include "UI/Components/ActionButtonStyle.h"

#include <QString>

// What an action button shows: its title, its symbol (none when empty) and its style.
struct ActionButton {
    QString title;
    QString symbol;
    ActionButtonStyle style;

    bool operator==(const ActionButton& other) const
    {
        return title == other.title && symbol == other.symbol && style.prominent == other.style.prominent;
    }
};
