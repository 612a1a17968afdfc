#pragma once

#include "System/Secrets.h"

#include <functional>

// The status a Secrets call failed with, or success when it did not throw.
inline Secrets::Status failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Secrets::Failure& failure) {
        return failure.status();
    }
    return Secrets::Code::success;
}
