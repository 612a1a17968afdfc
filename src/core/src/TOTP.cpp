#include <VarnoletCore/TOTP.h>

#include <VarnoletCore/URL.h>

#include "Unicode.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

namespace VarnoletCore {

namespace {

constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view kSteamAlphabet = "23456789BCDFGHJKMNPQRTVWXY";

// 2^64 as a double: counters at or above it do not fit in 64 bits.
constexpr double kCounterLimit = 18446744073709551616.0;
// The latest moment a secret must serve (0001-01-01 plus 4000 years, the far-future date of
// calendars and date pickers). A period too short for this moment's counter is refused at parse.
constexpr double kLatestMoment = 64092211200.0;

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

std::string lowercased(std::string_view text)
{
    return detail::toUtf8(detail::lowercased(detail::fromUtf8(text)));
}

// An integer as Swift's Int(String) reads it: an optional sign, then decimal digits only.
std::optional<long long> integer(std::string_view text)
{
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-') {
            return std::nullopt;
        }
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A floating-point number as Swift's Double(String) reads it: an optional sign, then a decimal
// or "0x" hexadecimal number, or inf/infinity/nan. Out-of-range values give nothing.
std::optional<double> floatingPoint(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    auto format = std::chars_format::general;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        format = std::chars_format::hex;
        text.remove_prefix(2);
    }
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

const EVP_MD* digestOf(TOTP::Algorithm algorithm)
{
    switch (algorithm) {
    case TOTP::Algorithm::sha1:
        return EVP_sha1();
    case TOTP::Algorithm::sha256:
        return EVP_sha256();
    case TOTP::Algorithm::sha512:
        return EVP_sha512();
    }
    std::abort();
}

struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

// One HMAC context per thread and hash, created with its digest once and re-keyed for each code:
// fetching the MAC and the digest by name is most of the cost of a code otherwise. Contexts are
// not thread-safe, so each thread has its own.
EVP_MAC_CTX& macContext(TOTP::Algorithm algorithm)
{
    thread_local std::array<MacContext, 3> contexts;
    MacContext& slot = contexts[static_cast<std::size_t>(algorithm)];
    if (!slot) {
        static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        if (!hmac) {
            std::abort();
        }
        slot.reset(EVP_MAC_CTX_new(hmac));
        const char* name = EVP_MD_get0_name(digestOf(algorithm));
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(name), 0), OSSL_PARAM_construct_end()};
        if (!slot || EVP_MAC_CTX_set_params(slot.get(), params) != 1) {
            std::abort();
        }
    }
    return *slot;
}

} // namespace

std::string_view TOTP::rawValue(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::sha1:
        return "sha1";
    case Algorithm::sha256:
        return "sha256";
    case Algorithm::sha512:
        return "sha512";
    }
    std::abort();
}

std::optional<TOTP::Algorithm> TOTP::algorithmFromRawValue(std::string_view rawValue)
{
    for (const Algorithm algorithm : {Algorithm::sha1, Algorithm::sha256, Algorithm::sha512}) {
        if (rawValue == TOTP::rawValue(algorithm)) {
            return algorithm;
        }
    }
    return std::nullopt;
}

std::optional<TOTP> TOTP::parse(std::string_view input)
{
    // 1. Trim white space and line breaks.
    const std::string text =
        detail::toUtf8(detail::trimmed(detail::fromUtf8(input), detail::TrimSet::WhitespaceAndNewlines));

    // The prefixes are tested on the lower-cased text. No character outside ASCII lower-cases to
    // one of their letters, so an ASCII-only comparison of the first bytes is the same test, and
    // the first eight characters are then these eight bytes.
    TOTP totp;
    std::string secret;
    if (startsWithIgnoringAsciiCase(text, "steam://")) {
        // 2. Steam Guard: five characters, 30 seconds, SHA-1.
        secret = text.substr(8);
        totp.m_digits = 5;
        totp.m_isSteam = true;
    } else if (startsWithIgnoringAsciiCase(text, "otpauth://")) {
        // 3. An otpauth URI of type totp; the label and issuer in its path are not needed.
        const std::optional<URL> url = URL::parse(text);
        if (!url) {
            return std::nullopt;
        }
        const std::optional<std::string> host = url->host();
        if (!host || lowercased(*host) != "totp") {
            return std::nullopt;
        }
        std::map<std::string, std::string> parameters;
        for (const URL::QueryItem& item : url->queryItems()) {
            parameters.try_emplace(lowercased(item.name), item.value.value_or("")); // first one wins
        }
        if (const auto it = parameters.find("secret"); it != parameters.end()) {
            secret = it->second;
        }
        if (const auto it = parameters.find("algorithm"); it != parameters.end()) {
            const std::optional<Algorithm> algorithm = algorithmFromRawValue(lowercased(it->second));
            if (!algorithm) {
                return std::nullopt;
            }
            totp.m_algorithm = *algorithm;
        }
        if (const auto it = parameters.find("digits"); it != parameters.end()) {
            const std::optional<long long> digits = integer(it->second);
            if (!digits || *digits < 5 || *digits > 10) {
                return std::nullopt;
            }
            totp.m_digits = static_cast<int>(*digits);
        }
        if (const auto it = parameters.find("period"); it != parameters.end()) {
            const std::optional<double> period = floatingPoint(it->second);
            // Above 0 and finite ("inf" would make every counter 0 and "nan" every code undefined),
            // and long enough that counters fit in 64 bits.
            if (!period || !std::isfinite(*period) || !(*period > 0) ||
                kLatestMoment / *period >= kCounterLimit) {
                return std::nullopt;
            }
            totp.m_period = *period;
        }
    } else {
        // 4. A bare base32 secret.
        secret = text;
    }

    // 5. The key is the decoded secret; it must not be empty.
    std::optional<std::string> key = base32(secret);
    if (!key || key->empty()) {
        return std::nullopt;
    }
    totp.m_key = std::move(*key);
    return totp;
}

std::optional<std::string> TOTP::base32(std::string_view text)
{
    // Upper-cased with full Unicode case mapping, so that for example "ı" counts as "I".
    const std::string upper = detail::toUtf8(detail::uppercased(detail::fromUtf8(text)));
    std::string out;
    out.reserve(upper.size() * 5 / 8);
    uint32_t accumulator = 0; // only its low 13 bits matter; higher bits shift out harmlessly
    int bits = 0;
    for (const char c : upper) {
        if (c == ' ' || c == '-' || c == '=') {
            continue;
        }
        const std::size_t index = kBase32Alphabet.find(c);
        if (index == std::string_view::npos) {
            return std::nullopt;
        }
        accumulator = (accumulator << 5) | static_cast<uint32_t>(index);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    return out;
}

std::string TOTP::code(double secondsSince1970) const
{
    // 1. The counter: negative moments and NaN count as 0; past 2^64 - 1 it stays there.
    uint64_t counter = 0;
    if (secondsSince1970 > 0) {
        const double steps = secondsSince1970 / m_period;
        counter = steps >= kCounterLimit ? UINT64_MAX : static_cast<uint64_t>(steps);
    }

    // 2. The message: the counter as 8 bytes, most significant first.
    std::array<unsigned char, 8> message{};
    for (int i = 7; i >= 0; --i) {
        message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(counter & 0xFF);
        counter >>= 8;
    }

    // 3. The HMAC of the message under the key.
    EVP_MAC_CTX& context = macContext(m_algorithm);
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    std::size_t macLength = 0;
    if (EVP_MAC_init(&context, reinterpret_cast<const unsigned char*>(m_key.data()), m_key.size(), nullptr) != 1 ||
        EVP_MAC_update(&context, message.data(), message.size()) != 1 ||
        EVP_MAC_final(&context, mac.data(), &macLength, mac.size()) != 1 || macLength < 20) {
        std::abort(); // the library cannot compute an HMAC it was built with
    }

    // 4. Dynamic truncation (RFC 4226, section 5.3) to a 31-bit number.
    const std::size_t offset = mac[macLength - 1] & 0x0F;
    uint32_t number = (static_cast<uint32_t>(mac[offset] & 0x7F) << 24) |
                      (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                      (static_cast<uint32_t>(mac[offset + 2]) << 8) | static_cast<uint32_t>(mac[offset + 3]);

    // 5. Steam: base-26 letters, least significant first.
    std::string code(static_cast<std::size_t>(m_digits), '0');
    if (m_isSteam) {
        for (char& c : code) {
            c = kSteamAlphabet[number % kSteamAlphabet.size()];
            number /= kSteamAlphabet.size();
        }
        return code;
    }

    // 6. Decimal, in 64 bits: 10^10 does not fit in 32.
    uint64_t modulus = 1;
    for (int i = 0; i < m_digits; ++i) {
        modulus *= 10;
    }
    uint64_t value = number % modulus;
    for (auto it = code.rbegin(); it != code.rend(); ++it) {
        *it = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return code;
}

double TOTP::periodStart(double secondsSince1970) const
{
    return std::floor(secondsSince1970 / m_period) * m_period;
}

} // namespace VarnoletCore
