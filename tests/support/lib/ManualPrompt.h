#pragma once

// An authentication that waits for the test instead of the user: the test answers it, and the
// waiting unlock goes on at once on the test's own stack (no event loop, no timers). A stand-in for
// VaultSession's `authenticate` operation:
//
//   operations.authenticate = [this] {
//       prompts.push_back(std::make_unique<TestSupport::Prompt>());
//       return TestSupport::waitFor(prompts.back().get());
//   };

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <utility>

namespace TestSupport {

struct Prompt {
    std::exception_ptr error;
    bool answered = false;
    std::coroutine_handle<> waiting;

    // Lets the user in, or refuses with `failure`.
    void answer(std::exception_ptr failure = nullptr)
    {
        answered = true;
        error = std::move(failure);
        if (waiting) {
            std::exchange(waiting, {}).resume();
        }
    }
};

// The awaiter refers to its prompt: QCoro passes awaiters on by value.
struct PromptAnswer {
    Prompt* prompt;
    bool await_ready() const noexcept { return prompt->answered; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { prompt->waiting = handle; }
    void await_resume() const
    {
        if (prompt->error) {
            std::rethrow_exception(prompt->error);
        }
    }
};

inline QCoro::Task<void> waitFor(Prompt* prompt)
{
    co_await PromptAnswer{prompt};
}

} // namespace TestSupport
