#pragma once

// Whether the interface animates (the pressed spring, the symbol cross-fade, the blur, the ring's
// sweep). Off, every change is drawn at once: for the screenshot scenes and for users who turned
// animations off. Main thread.
namespace Motion {

bool enabled();
void setEnabled(bool enabled);

} // namespace Motion
