#pragma once

#include <VarnoletCore/TOTP.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace VarnoletCore {

// One saved two-step login imported from a Bitwarden vault: which account it is, which site it
// belongs to, and the secret its one-time passwords come from.
struct VaultCode {
    std::string id;                      // the Bitwarden item id
    std::string name;                    // the item's name as the vault shows it
    std::optional<std::string> username; // never empty: an empty user name is absent
    std::optional<std::string> domain;   // registrable domain of the login's first web address
    std::string secret;                  // the login's TOTP field exactly as the vault holds it

    // The secret parsed; nothing when it is not a usable TOTP secret.
    std::optional<TOTP> totp() const;

    bool operator==(const VaultCode&) const = default;

    // JSON that is not of the expected shape. The message names the place and the types involved,
    // never a value, so it can be shown or logged without revealing a secret.
    class DecodingError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The logins of `bw list items` output whose TOTP field parses, sorted by name (ICU root
    // collation at secondary strength: case-insensitive, accent-sensitive; stable for equal names).
    // Throws DecodingError when the bytes are not a JSON array of vault items.
    static std::vector<VaultCode> fromBitwarden(std::string_view json);

    // The stored form: a JSON array of objects with "id", "name", "secret" and, when present,
    // "username" and "domain". Reading requires the three always-present keys as strings, accepts
    // a missing or null "username" or "domain", ignores other keys and throws DecodingError
    // otherwise.
    static std::string toJSON(const std::vector<VaultCode>& codes);
    static std::vector<VaultCode> fromJSON(std::string_view json);
};

} // namespace VarnoletCore
