#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 digests of byte strings: stable ids derived from text and the OAuth PKCE code challenge.
namespace VarnoletCore::SHA256 {

using Digest = std::array<uint8_t, 32>;

Digest digest(std::string_view bytes);

// The digest as 64 lower-case hexadecimal digits.
std::string hex(std::string_view bytes);

// The digest in unpadded base64url (RFC 4648, section 5): 43 characters.
std::string base64url(std::string_view bytes);

} // namespace VarnoletCore::SHA256
