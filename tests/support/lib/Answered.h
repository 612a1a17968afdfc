#pragma once

// Stand-ins for awaitable operations that answer at once: the body runs when the operation is
// called, and the task is finished (with the body's value or exception) before the caller awaits:
//
//   operations.read = [this] { return TestSupport::answered<Codes>([this] { return saved; }); };

#include <QCoroTask>

#include <functional>
#include <type_traits>

namespace TestSupport {

template <typename T> QCoro::Task<T> answered(std::function<T()> body)
{
    if constexpr (std::is_void_v<T>) {
        body();
        co_return;
    } else {
        co_return body();
    }
}

} // namespace TestSupport
