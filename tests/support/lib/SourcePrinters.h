/*
 * Gives GoogleTest readable text for source statuses, events and health records when an assertion
 * on them fails. Each printer writes to the stream it is given. The health printer builds on the
 * others, and optional times print through the QDateTime printer or as "none".
 */
#pragma once

// Readable GoogleTest output for the source status values.

#include "Values/SourceEvent.h"
#include "Values/SourceHealth.h"
#include "Values/SourceStatus.h"
#include "QtPrinters.h"

#include <ostream>

inline void PrintTo(const SourceStatus& status, std::ostream* os)
{
    // Indexed by the number of kind(), so these names must keep the order of the enumeration's
    // cases, and a case added there needs a name here.
    static const char* const names[] = {"off", "connecting", "live", "attention", "failed"};
    *os << names[int(status.kind())];
    // An empty text prints the bare name, such as live, with no brackets.
    if (!status.text().isEmpty()) {
        *os << "(\"" << status.text().toStdString() << "\")";
    }
}

inline void PrintTo(const std::optional<QDateTime>& time, std::ostream* os)
{
    if (time) {
        PrintTo(*time, os);
    } else {
        *os << "none";
    }
}

inline void PrintTo(const SourceEvent& event, std::ostream* os)
{
    static const char* const names[] = {"checked", "message", "retry"};
    *os << names[int(event.kind())] << '(';
    PrintTo(event.time(), os);
    *os << ')';
}

inline void PrintTo(const SourceHealth& health, std::ostream* os)
{
    *os << "{status ";
    PrintTo(health.status, os);
    *os << ", checked ";
    PrintTo(health.lastChecked, os);
    *os << ", message ";
    PrintTo(health.lastMessage, os);
    *os << ", code ";
    PrintTo(health.lastCode, os);
    *os << ", retry ";
    PrintTo(health.retryAt, os);
    *os << '}';
}
