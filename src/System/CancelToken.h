#pragma once

#include <QMetaObject>

#include <exception>
#include <functional>
#include <memory>

class QObject;
class CancelTokenState;

// A request to stop an asynchronous flow, shared between whoever may ask for it (a sheet that is
// closed) and the flow that honours it. Copies share one state: cancelling any copy cancels all of
// them, and a fresh token is never cancelled. The flow decides what stopping means; as a rule it
// ends with CancelToken::Cancelled and delivers nothing.
//
// Made and cancelled on the main thread; what a flow links to it runs there, from the event loop,
// never inside cancel() itself, so the one who cancels is not re-entered.
class CancelToken {
public:
    class Cancelled : public std::exception {
    public:
        const char* what() const noexcept override { return "The operation was cancelled."; }
    };

    CancelToken();

    // Marks the token cancelled (at once: isCancelled() answers true on return) and schedules every
    // linked action. Later calls do nothing.
    void cancel() const;
    bool isCancelled() const;

    // Throws Cancelled when the token is cancelled.
    void check() const;

    // Runs `action` once, from the event loop, after the token is cancelled (soon, when it already
    // is), unless `context` is gone by then. The link ends with `context`, or earlier through the
    // returned connection.
    QMetaObject::Connection onCancel(const QObject* context, std::function<void()> action) const;

private:
    std::shared_ptr<CancelTokenState> m_state;
};
