// Arbitrary text as a URL: parsing never crashes, every reader works on what it gives, and the
// encoded string is a fixed point of parsing.
#include <VarnoletCore/URL.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using VarnoletCore::URL;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto url = URL::parse(text);
    if (!url) {
        return 0;
    }
    (void)url->scheme();
    (void)url->user();
    (void)url->password();
    (void)url->host();
    (void)url->port();
    (void)url->path();
    (void)url->query();
    (void)url->fragment();
    (void)url->queryItems();
    for (const char c : url->string()) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            __builtin_trap(); // the encoded form is printable ASCII
        }
    }
    const auto again = URL::parse(url->string());
    if (!again || again->string() != url->string() || again->host() != url->host() || again->path() != url->path() ||
        again->port() != url->port()) {
        __builtin_trap();
    }
    return 0;
}
