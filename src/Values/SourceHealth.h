#pragma once

#include "SourceEvent.h"
#include "SourceStatus.h"

#include <QDateTime>

#include <optional>

// What the source monitor keeps per source key and publishes for display. A fresh record is off with
// every time empty; the times survive restarts of the source, only status and retryAt are reset.
struct SourceHealth {
    SourceStatus status = SourceStatus::off();
    std::optional<QDateTime> lastChecked; // latest completed read
    std::optional<QDateTime> lastMessage; // newest message date reported
    std::optional<QDateTime> lastCode;    // newest message date that produced a code item or a link
    std::optional<QDateTime> retryAt;     // when the source retries; empty when nothing is pending

    // Applies one event, changing exactly one field: checked and message keep the later of the stored
    // and the reported time (an older report never moves them back); retry sets retryAt exactly,
    // earlier or later, and an empty time clears it. Never touches status or lastCode.
    void record(const SourceEvent& event);

    // The received-code notice: lastCode keeps the later of the stored and the given date.
    void recordCode(const QDateTime& date);

    bool operator==(const SourceHealth&) const = default;
};
