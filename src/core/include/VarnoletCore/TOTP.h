#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VarnoletCore {

// A time-based one-time password secret (RFC 6238 over RFC 4226, or the Steam Guard variant),
// parsed from the text a vault keeps: an "otpauth://totp/..." URI, a "steam://" secret or a bare
// base32 secret.
//
// Moments are seconds since 1970-01-01 00:00:00 UTC as a double (QDateTime's
// toMSecsSinceEpoch() / 1000.0 on the application side).
class TOTP {
public:
    enum class Algorithm { sha1, sha256, sha512 };

    // "sha1", "sha256", "sha512"; the reverse accepts exactly these three lower-case strings.
    static std::string_view rawValue(Algorithm algorithm);
    static std::optional<Algorithm> algorithmFromRawValue(std::string_view rawValue);

    // Nothing when the text is not a usable secret. Also nothing for a period so short that the
    // counter of a moment before the year 4001 would not fit in 64 bits, or one that is not finite.
    static std::optional<TOTP> parse(std::string_view text);

    // The code for the moment: `digits()` decimal digits with leading zeros, or `digits()` letters
    // of the Steam alphabet. A moment before 1970 (or NaN) counts as 1970; a moment so late that its
    // counter would pass 2^64 - 1 uses that largest counter.
    std::string code(double secondsSince1970) const;

    // The start of the time step that holds the moment: floor(moment / period) * period.
    double periodStart(double secondsSince1970) const;

    Algorithm algorithm() const { return m_algorithm; }
    int digits() const { return m_digits; }
    double period() const { return m_period; }
    bool isSteam() const { return m_isSteam; }

    bool operator==(const TOTP&) const = default;

private:
    TOTP() = default;
    static std::optional<std::string> base32(std::string_view text);

    std::string m_key; // the HMAC key, never empty
    Algorithm m_algorithm = Algorithm::sha1;
    int m_digits = 6;
    double m_period = 30;
    bool m_isSteam = false;
};

} // namespace VarnoletCore
