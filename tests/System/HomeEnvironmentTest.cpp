/*
 * Checks HomeEnvironment::changes against a table of environments. Each row gives the variables
 * that are set, the home its account entry reports, and the expected changes: a variable set to a
 * value, or removed when its value is nullopt. The lookup is answered from the row's map, and the
 * account's home comes from a counting callback, so the test can also check when that home is
 * asked for.
 */
#include "System/HomeEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace HomeEnvironment {
// Prints "NAME=value" for a set and "NAME removed" for a removal. It lives in the HomeEnvironment
// namespace so gtest finds it by argument-dependent lookup and shows readable failures.
void PrintTo(const Change& change, std::ostream* os)
{
    *os << change.name.toStdString() << (change.value ? "=" + change.value->toStdString() : " removed");
}
} // namespace HomeEnvironment

namespace {

using HomeEnvironment::Change;

// One row: accountHome is nullopt when there is no account entry, and changes is compared in order
// with what changes returns.
struct Case {
    const char* name;
    std::map<std::string, QByteArray> environment;
    std::optional<QByteArray> accountHome;
    std::vector<Change> changes;
};

// The rules over environments as sessions, sudo, cron and service managers hand them over.
TEST(HomeEnvironment, PutsRightWhatTheEnvironmentGetsWrong)
{
    const QByteArray account = "/home/someone";
    // In "relative entries of the folder lists dropped", "/usr/share::share:/opt/share" loses the
    // empty and the relative entry, which leaves "/usr/share:/opt/share".
    const Case cases[] = {
        {"normal: a home and absolute folders",
         {{"HOME", "/home/someone"},
          {"XDG_CONFIG_HOME", "/home/someone/.config"},
          {"XDG_RUNTIME_DIR", "/run/user/1000"},
          {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"}},
         account,
         {}},
        {"normal: a home other than the account's is kept", {{"HOME", "/tmp/elsewhere"}}, account, {}},
        {"HOME unset", {}, account, {{"HOME", account}}},
        {"HOME empty", {{"HOME", ""}}, account, {{"HOME", account}}},
        {"HOME unset, no account entry", {}, std::nullopt, {}},
        {"HOME unset, the entry's home not absolute", {}, QByteArray("home"), {}},
        {"relative config home",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "rel/config"}},
         account,
         {{"XDG_CONFIG_HOME", std::nullopt}}},
        {"every relative base folder",
         {{"HOME", "/h"},
          {"XDG_CONFIG_HOME", "./config"},
          {"XDG_DATA_HOME", "data"},
          {"XDG_CACHE_HOME", "~/.cache"},
          {"XDG_STATE_HOME", "../state"},
          {"XDG_RUNTIME_DIR", "run"}},
         account,
         {{"XDG_CONFIG_HOME", std::nullopt},
          {"XDG_DATA_HOME", std::nullopt},
          {"XDG_CACHE_HOME", std::nullopt},
          {"XDG_STATE_HOME", std::nullopt},
          {"XDG_RUNTIME_DIR", std::nullopt}}},
        {"an empty base folder counts as unset",
         {{"HOME", "/h"}, {"XDG_DATA_HOME", ""}},
         account,
         {{"XDG_DATA_HOME", std::nullopt}}},
        {"relative entries of the folder lists dropped",
         {{"HOME", "/h"},
          {"XDG_CONFIG_DIRS", "etc/xdg:/etc/xdg"},
          {"XDG_DATA_DIRS", "/usr/share::share:/opt/share"}},
         account,
         {{"XDG_CONFIG_DIRS", QByteArray("/etc/xdg")},
          {"XDG_DATA_DIRS", QByteArray("/usr/share:/opt/share")}}},
        {"a folder list of relative entries only",
         {{"HOME", "/h"}, {"XDG_CONFIG_DIRS", "xdg"}},
         account,
         {{"XDG_CONFIG_DIRS", std::nullopt}}},
        {"no home and a relative config home",
         {{"XDG_CONFIG_HOME", "rel/config"}},
         account,
         {{"HOME", account}, {"XDG_CONFIG_HOME", std::nullopt}}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        int asked = 0;
        // Returns nullopt only for names missing from the row, so an unset variable stays distinct
        // from an empty one, as the "HOME empty" row needs.
        const auto variable = [&](const char* name) -> std::optional<QByteArray> {
            const auto found = row.environment.find(name);
            return found == row.environment.end() ? std::nullopt : std::optional<QByteArray>(found->second);
        };
        const auto accountHome = [&] {
            ++asked;
            return row.accountHome;
        };
        EXPECT_EQ(HomeEnvironment::changes(variable, accountHome), row.changes);
        // The password database may be on the network: asked only when HOME does not say.
        const bool homeGiven = row.environment.contains("HOME") && !row.environment.at("HOME").isEmpty();
        EXPECT_EQ(asked, homeGiven ? 0 : 1);
    }
}

} // namespace
