#pragma once

// Whether synthetic key presses can reach other applications: on Linux that takes an X11 display with
// the XTEST extension (a Wayland session without X11 cannot be typed into). There is no permission to
// ask for, so there is no prompt and no settings pane to open.
namespace Accessibility {

// Main thread; needs a QGuiApplication.
bool isTrusted();

} // namespace Accessibility
