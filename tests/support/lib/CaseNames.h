#pragma once

// Rows of case tables print as their name when a case fails, not as a dump of their bytes. A test
// file brings it in with `using TestSupport::PrintTo;` inside its own namespace.

#include <concepts>
#include <ostream>

namespace TestSupport {

template <typename Case>
requires requires(const Case& row)
{
    {
        row.name
        } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& row, std::ostream* os)
{
    *os << row.name;
}

} // namespace TestSupport
