// Arbitrary bytes as `bw list items` output and as the stored vault JSON: a DecodingError is an
// expected answer, a crash or any other exception is not. What is imported survives being stored.
#include <VarnoletCore/VaultCode.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using VarnoletCore::VaultCode;
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<VaultCode> codes = VaultCode::fromBitwarden(json);
        for (const VaultCode& code : codes) {
            if (!code.totp() || (code.username && code.username->empty())) {
                __builtin_trap();
            }
        }
        if (VaultCode::fromJSON(VaultCode::toJSON(codes)) != codes) {
            __builtin_trap();
        }
    } catch (const VaultCode::DecodingError&) {
    }
    try {
        (void)VaultCode::fromJSON(json);
    } catch (const VaultCode::DecodingError&) {
    }
    return 0;
}
