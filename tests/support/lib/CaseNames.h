#pragma once

// Rows of case tables print as their name when a case fails, not as a dump of their bytes. A test
// file brings it in with `using TestSupport::PrintTo;` inside its own namespace. `CaseName()` names
// the instantiated tests after their rows: INSTANTIATE_TEST_SUITE_P(..., TestSupport::CaseName()).

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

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

struct CaseName {
    template <typename Case> std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

} // namespace TestSupport
