/*
 * Folds source events and code notices into a health record, where the checked, message and code
 * times only move forward.
 */
#include "SourceHealth.h"

namespace {

void keepLater(std::optional<QDateTime>& stored, const QDateTime& reported)
{
    if (!stored || reported > *stored) {
        stored = reported;
    }
}

} // namespace

void SourceHealth::record(const SourceEvent& event)
{
    switch (event.kind()) {
    case SourceEvent::Case::checked:
        // The time is dereferenced without a check because the checked and message factories
        // always carry a time.
        keepLater(lastChecked, *event.time());
        break;
    case SourceEvent::Case::message:
        keepLater(lastMessage, *event.time());
        break;
    case SourceEvent::Case::retry:
        // The optional is copied as it comes, so an empty retry time clears retryAt.
        retryAt = event.time();
        break;
    }
}

void SourceHealth::recordCode(const QDateTime& date)
{
    keepLater(lastCode, date);
}
