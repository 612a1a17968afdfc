#pragma once

// Keeps standard error clean in the command-line modes, whose only output is their report on
// standard output: Qt's messages (warnings of the network or D-Bus modules, say) and GLib's (the
// Secret Service client logs through it) are dropped, never printed. A fatal message still ends
// the process, as it always does.
namespace QuietLogs {

// Call once, before anything could log.
void install();

} // namespace QuietLogs
