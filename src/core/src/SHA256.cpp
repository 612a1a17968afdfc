/*
 * Computes SHA-256 with OpenSSL's one-shot EVP_Digest and aborts the process if it fails. hex and
 * base64url each hash their input first, then encode the 32-byte digest: as lower-case hex, or as
 * unpadded base64url.
 */
#include <VarnoletCore/SHA256.h>

#include <openssl/evp.h>

#include <cstdlib>

namespace VarnoletCore::SHA256 {

Digest digest(std::string_view bytes)
{
    Digest out{};
    unsigned int length = 0;
    // EVP_Digest fails only when the library cannot run SHA-256 at all; no caller can recover.
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != out.size()) {
        std::abort();
    }
    return out;
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (const uint8_t byte : digest(bytes)) {
        // The high nibble comes first, so the byte 0xA5 becomes "a5".
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
    }
    return out;
}

std::string base64url(std::string_view bytes)
{
    const Digest d = digest(bytes);
    std::array<unsigned char, 45> block{}; // 4 * ceil(32 / 3) characters and the NUL EVP writes
    // EVP_EncodeBlock writes standard base64 with '=' padding: 32 bytes give 44 characters, the
    // last of which is one '='.
    const int length = EVP_EncodeBlock(block.data(), d.data(), static_cast<int>(d.size()));
    std::string out(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(length));
    // The padding is dropped, and '+' and '/' are then mapped to the URL-safe '-' and '_'.
    while (!out.empty() && out.back() == '=') {
        out.pop_back();
    }
    for (char& c : out) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return out;
}

} // namespace VarnoletCore::SHA256
