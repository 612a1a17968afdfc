// Arbitrary text as a TOTP secret: parsing never crashes, and a parsed secret gives well-formed
// codes for ordinary and extreme moments alike.
#include <VarnoletCore/TOTP.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

// Returns at once for texts that parse rejects. For accepted ones, every check below must hold or
// the process traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto totp = VarnoletCore::TOTP::parse(text);
    if (!totp) {
        return 0;
    }
    // A parsed secret must report 5 to 10 digits and a finite positive period; !(period > 0) also
    // catches a NaN period.
    if (totp->digits() < 5 || totp->digits() > 10 || !(totp->period() > 0) || !std::isfinite(totp->period())) {
        __builtin_trap();
    }
    double tail = 0;
    if (size >= sizeof tail) {
        // The last eight input bytes, read as a double, let the fuzzer choose any moment,
        // including NaN, infinities and subnormals.
        std::memcpy(&tail, data + size - sizeof tail, sizeof tail);
    }
    // Zero, negative, huge, infinite and NaN moments must all still give exactly digits()
    // characters from the allowed alphabet.
    const double moments[] = {0,    59,   1.7e9, -1, 1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), tail};
    for (const double moment : moments) {
        const std::string code = totp->code(moment);
        if (code.size() != static_cast<size_t>(totp->digits())) {
            __builtin_trap();
        }
        const std::string_view allowed = totp->isSteam() ? "23456789BCDFGHJKMNPQRTVWXY" : "0123456789";
        if (code.find_first_not_of(allowed) != std::string::npos) {
            __builtin_trap();
        }
        (void)totp->periodStart(moment);
    }
    return 0;
}
