#pragma once

#include <QString>

// What the model needs of the tray popover: open it on a search. The menu-bar interface supplies the
// real popover; until it does the model has none and the call is not made. Tests use a recording
// stand-in (tests/support/lib/RecordingPopover.h). Main thread.
class PopoverService {
public:
    virtual ~PopoverService() = default;

    // Puts `query` into the model's search request (AppModel::setSearchRequest) and opens the
    // popover unless it is open already; while the tray icon is not there yet (early in start-up)
    // it tries again 0.2 s later, at most `retries` times.
    virtual void open(const QString& query, int retries) = 0;
};
