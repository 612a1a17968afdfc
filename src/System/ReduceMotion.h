#pragma once

// The desktop's "reduce motion" wish: GNOME's org.gnome.desktop.interface enable-animations turned
// off. The schema is looked up in the installed schema source first, since GSettings aborts the
// process when asked for a schema that is not installed; without it (another desktop), or without
// the key, motion is on. Read once, at the first call, and kept up to date from GSettings' change
// notices, which arrive through the main thread's GLib main context (Qt's event loop runs it).
// Main thread.
namespace ReduceMotion {

bool isOn();

} // namespace ReduceMotion
