#pragma once

#include "IncomingMessage.h"
#include "SourceEvent.h"
#include "SourceStatus.h"

#include <functional>

// The three callbacks through which one run of one source reports. They are the source monitor's
// (which hands out a set per generation, filtering stale runs, and names the type
// SourceMonitor::Callbacks); they live here on their own so the sources can report through them
// without depending on the monitor. Each is called on the main thread only. A source that has no
// events to give may find `event` empty.
struct SourceCallbacks {
    std::function<void(const SourceStatus&)> status;
    std::function<void(const IncomingMessage&)> deliver;
    std::function<void(const SourceEvent&)> event;
};
