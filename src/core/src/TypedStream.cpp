#include <VarnoletCore/TypedStream.h>

#include "Unicode.h"

#include <cstdint>

namespace VarnoletCore::TypedStream {

namespace {

uint64_t littleEndian(std::string_view bytes, std::size_t offset, std::size_t count)
{
    uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return value;
}

} // namespace

std::optional<std::string> text(std::string_view blob)
{
    // The archive is not decoded as a whole: the string's class name is followed by five class and
    // type bytes, a length tag and the UTF-8 bytes.
    const std::size_t found = blob.find("NSString");
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t end = found + 8;
    if (end + 5 >= blob.size()) {
        return std::nullopt;
    }
    const auto tag = static_cast<unsigned char>(blob[end + 5]);

    // 0x81 and 0x82 announce a 16-bit or 32-bit little-endian length; any other tag is the length.
    // When the blob is too short for the announced field, the tag itself stands as the length,
    // which then runs past the end.
    uint64_t length = tag;
    std::size_t start = end + 6;
    if (tag == 0x81 && blob.size() >= end + 8) {
        length = littleEndian(blob, end + 6, 2);
        start = end + 8;
    } else if (tag == 0x82 && blob.size() >= end + 10) {
        length = littleEndian(blob, end + 6, 4);
        start = end + 10;
    }
    if (length == 0 || start > blob.size() || length > blob.size() - start) {
        return std::nullopt;
    }
    const std::string_view bytes = blob.substr(start, static_cast<std::size_t>(length));
    if (!detail::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    return std::string(bytes);
}

} // namespace VarnoletCore::TypedStream
