// The one policy of the optional libraries: all the functions of a table or none of them, and one
// line on standard error that names the library, the loader's reason and what goes without it.
// libm stands in for an optional library: it is on every machine, and already loaded.

#include <VarnoletCore/OptionalLibrary.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

// What `make` writes on standard error while it runs.
template <typename Make> std::string standardErrorOf(Make&& make)
{
    std::fflush(stderr);
    char name[] = "/tmp/varnolet-stderr-XXXXXX";
    const int capture = ::mkstemp(name);
    EXPECT_GE(capture, 0);
    ::unlink(name);
    const int saved = ::dup(2);
    ::dup2(capture, 2);
    make();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    char buffer[512];
    ::lseek(capture, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(capture, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, std::size_t(n));
    }
    ::close(capture);
    return text;
}

struct Table {
    const char* name;
    const char* soname;
    const char* second; // the other function asked for besides cos
    bool loaded;
    const char* said; // within the line on standard error; empty: nothing said
};

class OptionalLibraryTable : public testing::TestWithParam<Table> {};

TEST_P(OptionalLibraryTable, BindsAllOrNoneAndSaysWhyOnce)
{
    const Table& row = GetParam();
    decltype(&::cos) cosine = nullptr;
    decltype(&::sin) second = nullptr;
    std::optional<VarnoletCore::OptionalLibrary> library;
    const std::string said = standardErrorOf([&] {
        library.emplace(row.soname,
                        std::initializer_list<VarnoletCore::OptionalLibrary::Function>{{"cos", cosine},
                                                                                       {row.second, second}},
                        "the test goes without it");
    });
    EXPECT_EQ(library->isLoaded(), row.loaded);
    if (row.loaded) {
        ASSERT_NE(cosine, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(cosine(0.0), 1.0);
        EXPECT_EQ(said, "");
        EXPECT_EQ(library->error(), "");
        return;
    }
    EXPECT_EQ(cosine, nullptr) << "a function bound before the failure is let go";
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(library->error().find(row.said), std::string::npos) << library->error();
    EXPECT_EQ(said, std::string("varnolet: ") + row.soname + " is not available (" + library->error() +
                        "): the test goes without it\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OptionalLibraryTable,
    testing::Values(Table{"Loaded", "libm.so.6", "sin", true, ""},
                    Table{"Absent", "libvarnolet-no-such-library.so.1", "sin", false,
                          "libvarnolet-no-such-library.so.1: cannot open shared object file"},
                    Table{"LacksAFunction", "libm.so.6", "varnolet_no_such_function", false,
                          "undefined symbol: varnolet_no_such_function"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
