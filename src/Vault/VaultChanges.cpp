/*
 * Compares the saved codes with an import by vault item identifier. Import codes with no saved
 * identifier become added, those whose saved code compares unequal become changed, and saved codes
 * whose identifier the import lacks become removed. Each list follows the order of the list it was
 * walked from.
 */
#include "VaultChanges.h"

#include <unordered_map>

using VarnoletCore::VaultCode;

namespace {

// Identifier to code; a later code with the same identifier replaces an earlier one.
std::unordered_map<std::string, const VaultCode*> byId(const std::vector<VaultCode>& codes)
{
    std::unordered_map<std::string, const VaultCode*> map;
    map.reserve(codes.size());
    for (const VaultCode& code : codes) {
        // With a repeated identifier the map keeps the last code, so every repeat in the import is
        // compared against that saved code only.
        map[code.id] = &code;
    }
    return map;
}

VaultChanges::Entry entry(const VaultCode& code)
{
    // A code with no user name but domain "example.org" gets account "example.org"; with neither,
    // it gets "".
    return {code.id, code.name, code.username.value_or(code.domain.value_or(std::string()))};
}

} // namespace

VaultChanges::VaultChanges(const std::vector<VaultCode>& before, const std::vector<VaultCode>& after)
{
    const auto saved = byId(before);
    const auto imported = byId(after);
    for (const VaultCode& code : after) {
        const auto it = saved.find(code.id);
        if (it == saved.end()) {
            m_added.push_back(entry(code));
        } else if (!(*it->second == code)) {
            m_changed.push_back(entry(code));
        }
    }
    for (const VaultCode& code : before) {
        if (!imported.contains(code.id)) {
            m_removed.push_back(entry(code));
        }
    }
}
