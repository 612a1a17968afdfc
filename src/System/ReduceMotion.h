#pragma once

// The desktop's "reduce motion" wish: GNOME's org.gnome.desktop.interface enable-animations turned
// off. The schema is looked up in the installed schema source first, since GSettings aborts the
// process when asked for a schema that is not installed; without it (another desktop), or without
// the key, motion is on. Read afresh at each call. Main thread.
namespace ReduceMotion {

bool isOn();

} // namespace ReduceMotion
