/*
 * Writes a Boolean default only when it differs from the current value, and reports whether it
 * wrote.
 */
#include "SettingStore.h"

#include "Values/Defaults.h"

namespace SettingStore {

bool setBool(Defaults& defaults, QLatin1StringView key, bool value)
{
    if (defaults.boolValue(key) == value) {
        return false;
    }
    defaults.set(key, value);
    return true;
}

} // namespace SettingStore
