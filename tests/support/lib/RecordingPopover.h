#pragma once

// The tray popover for tests of the model: records what it was asked to open. Link the test with
// VarnoletApp.

#include "Model/PopoverService.h"

#include <utility>
#include <vector>

class RecordingPopover : public PopoverService {
public:
    std::vector<std::pair<QString, int>> opened; // (query, retries), in order

    void open(const QString& query, int retries) override { opened.emplace_back(query, retries); }
};
