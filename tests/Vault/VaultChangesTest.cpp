/*
 * Tests VaultChanges, which compares the saved codes (before) with an import (after) and lists the
 * entries added, changed and removed. Each entry is flattened to "id/name/account" for comparison.
 * Table rows pin down the rules: order is ignored, ids match exactly, the account shows the
 * username if present, else the domain, and repeated ids on either side follow fixed rules. Every
 * row also checks that no listed field carries a secret.
 */
#include "Vault/VaultChanges.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using TestSupport::PrintTo;
using VarnoletCore::VaultCode;
using Codes = std::vector<VaultCode>;

constexpr const char* kSecret = "JBFHX9CSUMMI2IFV";

// Username and domain default to absent, and the secret defaults to kSecret.
VaultCode code(std::string id, std::string name, std::optional<std::string> username = std::nullopt,
               std::optional<std::string> domain = std::nullopt, std::string secret = kSecret)
{
    return {std::move(id), std::move(name), std::move(username), std::move(domain), std::move(secret)};
}

// An entry as "id/name/account".
std::vector<std::string> shown(const std::vector<VaultChanges::Entry>& entries)
{
    std::vector<std::string> out;
    for (const VaultChanges::Entry& entry : entries) {
        out.push_back(entry.id + "/" + entry.name + "/" + entry.account);
    }
    return out;
}

struct ChangesCase {
    const char* name;
    Codes before;
    Codes after;
    std::vector<std::string> added;
    std::vector<std::string> changed;
    std::vector<std::string> removed;
};

class VaultChangesCases : public testing::TestWithParam<ChangesCase> {};

TEST_P(VaultChangesCases, ListsWhatTheImportChanges)
{
    const ChangesCase& c = GetParam();
    const VaultChanges changes(c.before, c.after);
    EXPECT_EQ(shown(changes.added()), c.added);
    EXPECT_EQ(shown(changes.changed()), c.changed);
    EXPECT_EQ(shown(changes.removed()), c.removed);
    // Every field of every listed entry is checked against both kSecret and the "SECRET" marker
    // used by the changed-secret row, so a secret copied into an entry fails the row.
    for (const auto* list : {&changes.added(), &changes.changed(), &changes.removed()}) {
        for (const VaultChanges::Entry& entry : *list) {
            for (const std::string& text : {entry.id, entry.name, entry.account}) {
                EXPECT_EQ(text.find("SECRET"), std::string::npos);
                EXPECT_NE(text, kSecret);
            }
        }
    }
}

// `a` has a username and a domain, `b` only a domain, and `c` neither, so their accounts read
// "alice", "beta.test" and "".
const VaultCode a = code("a", "Alpha", "alice", "alpha.test");
const VaultCode b = code("b", "Beta", std::nullopt, "beta.test");
const VaultCode c = code("c", "Gamma");

// Notable rows: a present but empty username counts as a change and shows "" rather than the
// domain. Among repeated saved ids the later copy is compared, yet both are removed when the id is
// gone. A repeated import id against a saved one lists only the differing copy as changed.
INSTANTIATE_TEST_SUITE_P(
    Cases, VaultChangesCases,
    testing::Values(
        ChangesCase{"BothEmpty", {}, {}, {}, {}, {}},
        ChangesCase{
            "NothingSavedYet", {}, {b, a, c}, {"b/Beta/beta.test", "a/Alpha/alice", "c/Gamma/"}, {}, {}},
        ChangesCase{"Identical", {a, b, c}, {a, b, c}, {}, {}, {}},
        ChangesCase{"ReorderedIsNoChange", {a, b, c}, {c, a, b}, {}, {}, {}},
        ChangesCase{"NewSecret",
                    {a},
                    {code("a", "Alpha", "alice", "alpha.test", "SECRETNEW")},
                    {},
                    {"a/Alpha/alice"},
                    {}},
        ChangesCase{"NewNameShowsTheNewName",
                    {a},
                    {code("a", "Alpha 2", "alice", "alpha.test")},
                    {},
                    {"a/Alpha 2/alice"},
                    {}},
        ChangesCase{"UserNameAppears", {b}, {code("b", "Beta", "bob", "beta.test")}, {}, {"b/Beta/bob"}, {}},
        ChangesCase{
            "AbsentUserNameIsNotEmptyOne", {b}, {code("b", "Beta", "", "beta.test")}, {}, {"b/Beta/"}, {}},
        ChangesCase{"DomainGone", {b}, {code("b", "Beta")}, {}, {"b/Beta/"}, {}},
        ChangesCase{"RemovedInSavedOrder", {c, a, b}, {a}, {}, {}, {"c/Gamma/", "b/Beta/beta.test"}},
        ChangesCase{"Mixed",
                    {a, b, c},
                    {code("d", "Delta", std::nullopt, "delta.test"), code("c", "Gamma", "carol"), a},
                    {"d/Delta/delta.test"},
                    {"c/Gamma/carol"},
                    {"b/Beta/beta.test"}},
        ChangesCase{"ImportRepeatsANewId",
                    {},
                    {a, code("a", "Alpha copy")},
                    {"a/Alpha/alice", "a/Alpha copy/"},
                    {},
                    {}},
        ChangesCase{"ImportRepeatsASavedIdOnlyTheDifferingCopyChanges",
                    {a},
                    {a, code("a", "Alpha copy")},
                    {},
                    {"a/Alpha copy/"},
                    {}},
        ChangesCase{"SavedRepeatsAnIdTheLaterOneCounts", {code("a", "Alpha old"), a}, {a}, {}, {}, {}},
        ChangesCase{"SavedRepeatsAnIdComparedWithTheLater",
                    {a, code("a", "Alpha old")},
                    {a},
                    {},
                    {"a/Alpha/alice"},
                    {}},
        ChangesCase{"SavedRepeatsAGoneIdBothRemoved",
                    {a, b, code("a", "Alpha old")},
                    {b},
                    {},
                    {},
                    {"a/Alpha/alice", "a/Alpha old/"}},
        ChangesCase{
            "IdsAreExact", {code("abc", "Low")}, {code("ABC", "Low")}, {"ABC/Low/"}, {}, {"abc/Low/"}}),
    TestSupport::CaseName());

} // namespace
