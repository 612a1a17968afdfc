#pragma once

#include <VarnoletCore/VaultCode.h>

#include <string>
#include <vector>

// What an import would change in the saved codes, matched by the vault item's identifier: the
// review the user sees before the import replaces them. Each list keeps the order of the list it
// was taken from (the import for `added` and `changed`, the saved codes for `removed`) and holds
// every matching code, repeated identifiers included, so its size is the count the review shows.
// Entries carry no secret.
class VaultChanges {
public:
    struct Entry {
        std::string id;
        std::string name;
        std::string account; // the user name when present, else the domain, else empty

        bool operator==(const Entry&) const = default;
    };

    VaultChanges(const std::vector<VarnoletCore::VaultCode>& before,
                 const std::vector<VarnoletCore::VaultCode>& after);

    const std::vector<Entry>& added() const { return m_added; }
    const std::vector<Entry>& changed() const { return m_changed; }
    const std::vector<Entry>& removed() const { return m_removed; }

private:
    std::vector<Entry> m_added;
    std::vector<Entry> m_changed;
    std::vector<Entry> m_removed;
};
