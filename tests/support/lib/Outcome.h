#pragma once

// Runs a coroutine that may throw to its end inside a local event loop, with a deadline, and keeps
// its value or its exception, so a test can check the failure a coroutine ends with:
//
//   auto outcome = TestSupport::outcome(connection.command("NOOP", 30));
//   ASSERT_TRUE(outcome.finished);
//   std::optional<IMAPError> error = outcome.errorAs<IMAPError>();
//
// (Async.h's await() is for coroutines that never throw.) outcomeVoid() does the same for tasks
// without a value.

#include "Async.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace TestSupport {

template <typename T> struct Outcome {
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;

    template <typename E> std::optional<E> errorAs() const
    {
        if (!error) {
            return std::nullopt;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

struct Done {};

namespace detail {

template <typename T> QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        T value = co_await std::move(task);
        outcome->value = std::move(value);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::shared_ptr<Outcome<Done>> outcome)
{
    try {
        co_await std::move(task);
        outcome->value = Done{};
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}

} // namespace detail

template <typename T>
Outcome<T> outcome(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    auto result = std::make_shared<Outcome<T>>();
    QCoro::Task<void> runner = detail::capture<T>(std::move(task), result);
    spinUntil([&] { return result->finished; }, deadline);
    return *result;
}

inline Outcome<Done> outcomeVoid(QCoro::Task<void> task,
                                 std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    auto result = std::make_shared<Outcome<Done>>();
    QCoro::Task<void> runner = detail::captureVoid(std::move(task), result);
    spinUntil([&] { return result->finished; }, deadline);
    return *result;
}

// Runs the task to its end (as outcomeVoid) and throws what it failed with, for EXPECT_THROW.
inline void settle(QCoro::Task<void> task, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    const Outcome<Done> result = outcomeVoid(std::move(task), deadline);
    if (result.error) {
        std::rethrow_exception(result.error);
    }
}

} // namespace TestSupport
