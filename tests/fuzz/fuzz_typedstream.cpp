// Arbitrary bytes as a Messages attributedBody blob: never a crash, and any text found lies
// inside the blob.
#include <VarnoletCore/TypedStream.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view blob(reinterpret_cast<const char*>(data), size);
    const auto text = VarnoletCore::TypedStream::text(blob);
    if (text && (text->empty() || blob.find(*text) == std::string_view::npos)) {
        __builtin_trap();
    }
    return 0;
}
