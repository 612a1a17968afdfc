#pragma once

#include <QLatin1StringView>

class Defaults;

// The settings screens' writes of plain Boolean settings: a value equal to the one read (stored or
// registered) is not written, so setting a switch to what it shows changes nothing.
namespace SettingStore {

// True when the value was written.
bool setBool(Defaults& defaults, QLatin1StringView key, bool value);

} // namespace SettingStore
