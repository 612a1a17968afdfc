#pragma once

#include "IncomingMessage.h"

#include <VarnoletCore/URL.h>

#include <QString>

#include <optional>

// What reading one message finds, whatever the switches say: its code, its sign-in link, and for
// the item they would make the service, the stated validity and the origin domain; for a mail with
// neither, whether the copy the recovery inbox would keep speaks of codes. A plain value, computed
// by a pure function that any thread may run; every search of one reading draws on one message budget.
struct MessageReading {
    std::optional<QString> code;           // the code, also when codes are switched off
    std::optional<VarnoletCore::URL> link; // mail only: the sign-in link, also when links are off
    QString service;
    std::optional<double> validity; // seconds
    std::optional<QString> domain;
    bool speaksOfCodes = false; // only asked for a mail with neither a code nor a link

    // The whole reading of a message as ingest receives it (its text already cut to the limit).
    static MessageReading of(const IncomingMessage& message);

    // Only the facts an item needs besides its code and link: service, validity and domain.
    static MessageReading describing(const IncomingMessage& message);
};
