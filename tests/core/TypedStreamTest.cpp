/*
 * Tests TypedStream::text, which returns the text of the first archived NSString in a typedstream
 * blob. Each case builds the blob from the class name, five fixed bytes the reader skips, a length
 * tag and the text. The reader yields nullopt when a piece is missing, the length runs past the
 * end, or the text is not well-formed UTF-8.
 */
#include <VarnoletCore/TypedStream.h>

#include <gtest/gtest.h>

#include <string>

using VarnoletCore::TypedStream::text;

namespace {

const std::string kFive("\x01\x94\x84\x01\x2b", 5); // the class and type bytes after the name

// "NSString", the five skipped bytes, then `rest` (tag, length field, text).
std::string blob(const std::string& rest)
{
    return "NSString" + kFive + rest;
}

// Builds a string from byte values, so cases can hold zero bytes and length fields without literal
// escapes ending early or merging with the next character.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

struct BlobCase {
    const char* name;
    std::string blob;
    std::optional<std::string> text;
};

// gtest prints just the case name instead of the raw blob bytes.
void PrintTo(const BlobCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypedStreamText : public testing::TestWithParam<BlobCase> {};

TEST_P(TypedStreamText, ReadsTheFirstArchivedString)
{
    EXPECT_EQ(text(GetParam().blob), GetParam().text);
}

// The head of a real archive: the attributed string's class chain, then the string itself.
const std::string kArchiveHead = std::string("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x84\x84\x12", 21) +
                                 "NSAttributedString" + std::string("\x00\x84\x84\x08", 4) + "NSObject" +
                                 std::string("\x00\x85\x92\x84\x84\x84\x08", 7);

// Tags other than 0x81 and 0x82 are themselves the length, as 0x80 and 0x83 show. 0x81 is followed
// by a two-byte little-endian length (0x012C = 300) and 0x82 by a four-byte one (0x00011170 =
// 70000); text after the length is ignored. A zero length gives nullopt, and only the first
// NSString is read, so an empty one hides a later good one. The archive head is built with
// explicit lengths so its zero bytes are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedStreamText,
    testing::Values(
        BlobCase{"NoNSString", "streamtyped NSObject hello", std::nullopt},
        BlobCase{"ShortLength", blob("\x05hello"), "hello"},
        BlobCase{"RealArchive",
                 kArchiveHead + blob("\x16Your code is 123456 :)") + std::string("\x86\x84\x02iI\x01\x16", 7),
                 "Your code is 123456 :)"},
        BlobCase{"TrailingBytesAfterText", blob("\x02hi and more"), "hi"},
        BlobCase{"Length16", blob("\x81\x2c\x01" + std::string(300, 'x') + "tail"), std::string(300, 'x')},
        BlobCase{"Length32", blob("\x82" + bytes({0x70, 0x11, 0x01, 0x00}) + std::string(70000, 'y')),
                 std::string(70000, 'y')},
        BlobCase{"Tag0x80IsALength", blob("\x80" + std::string(128, 'a')), std::string(128, 'a')},
        BlobCase{"Tag0x83IsALength", blob("\x83" + std::string(131, 'b')), std::string(131, 'b')},
        BlobCase{"Utf8Text",
                 blob("\x0b"
                      "caf\xC3\xA9 \xF0\x9F\x94\x91!"),
                 "caf\xC3\xA9 \xF0\x9F\x94\x91!"},
        BlobCase{"TagZero", blob(std::string(1, '\0') + "hello"), std::nullopt},
        BlobCase{"Length16Zero", blob(bytes({0x81, 0x00, 0x00}) + "hello"), std::nullopt},
        BlobCase{"LengthPastEnd", blob("\x06hello"), std::nullopt},
        BlobCase{"Length32PastEnd", blob("\x82" + bytes({0xff, 0xff, 0xff, 0xff}) + "hello"), std::nullopt},
        BlobCase{"NoTagByte", "NSString" + kFive, std::nullopt},
        BlobCase{"CutInsideSkippedBytes", "NSString\x01\x94", std::nullopt},
        // Too short for the announced length field: the tag value is the length and runs past the end.
        BlobCase{"Length16FieldCut", blob("\x81\x05"), std::nullopt},
        BlobCase{"Length32FieldCut", blob(bytes({0x82, 0x05, 0x00, 0x00})), std::nullopt},
        BlobCase{"OnlyTheFirstNSStringCounts", blob(std::string(1, '\0')) + blob("\x05hello"), std::nullopt},
        BlobCase{"InvalidUtf8", blob("\x02\xC3\x28"), std::nullopt},
        BlobCase{"OverlongUtf8", blob("\x02\xC0\xAF"), std::nullopt},
        BlobCase{"SurrogateUtf8", blob("\x03\xED\xA0\x80"), std::nullopt},
        BlobCase{"BeyondUnicodeUtf8", blob("\x04\xF4\x90\x80\x80"), std::nullopt},
        BlobCase{"TextCutInsideACharacter",
                 blob("\x03"
                      "a\xE2\x82\xAC"),
                 std::nullopt}),
    [](const auto& info) { return info.param.name; });

} // namespace
