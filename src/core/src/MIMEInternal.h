#pragma once

// The steps of the mail parser, reachable by the core's tests.
//
// Text model: up to the charset decoding of a body part, a mail is handled as its bytes. A byte
// string stands for the mail read one character per byte (ISO 8859-1), so no byte value is lost and
// the bytes of any stretch stay exact. Decoded texts are UTF-8.

#include <VarnoletCore/MailLink.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VarnoletCore::MIME {

// Callers hand over at most this many bytes of a message; an input of this size may have been cut
// anywhere, in the middle of a Base64 quantum or of a multi-byte character.
inline constexpr std::size_t kFetchLimit = 262144;

// --- Header layer ---------------------------------------------------------------------------------

// Lower-cased header name -> unfolded, trimmed, still undecoded value (bytes). The first occurrence of
// a name wins.
using Headers = std::map<std::string, std::string>;

std::optional<std::string_view> lookup(const Headers& headers, std::string_view name);

// Splits a message or a MIME part (bytes) into its headers and its body (bytes). CR LF becomes LF.
std::pair<Headers, std::string> split(std::string_view text);

// A raw header value (bytes), or nothing -> decoded UTF-8 text ("" for nothing).
std::string header(std::optional<std::string_view> raw);

// How a header's bytes became its text: as UTF-8, or one character per byte (ISO 8859-1).
enum class HeaderReading { utf8, latin1 };

// UTF-8 text -> the same text with its RFC 2047 encoded words decoded. The payload of each word is
// decoded from the header's own bytes, which `reading` tells how to recover.
std::string decodeWords(std::string_view text, HeaderReading reading = HeaderReading::utf8);

// Quoted-printable bytes -> bytes. `underscoreIsSpace` is the Q encoding of encoded words.
std::string quotedPrintable(std::string_view bytes, bool underscoreIsSpace);

struct Address {
    std::string name;
    std::string address;
    bool operator==(const Address&) const = default;
};

// A decoded From value (UTF-8) -> display name and address.
Address parseAddress(std::string_view value);

// --- Body layer -----------------------------------------------------------------------------------

struct Body {
    std::string text;
    std::vector<MailLink> links;
    bool operator==(const Body&) const = default;
};

// The first decoded plain-text part and the first decoded HTML part, each taken once.
struct Slots {
    std::optional<std::string> plain;
    std::optional<std::string> html;
};

// `truncated`: the body runs to the end of an input that may have been cut at the fetch limit, so its
// very end is decoded leniently.
Body bodyText(const Headers& headers, std::string_view body, bool truncated = false);

void collect(const Headers& headers, std::string_view body, Slots& slots, int depth, bool truncated = false);

struct ContentType {
    std::string type;                              // lower-cased, "text/plain"
    std::map<std::string, std::string> parameters; // lower-cased keys, values in their own case
    bool operator==(const ContentType&) const = default;
};

ContentType contentType(std::string_view value);

// A body (bytes) and a lower-cased transfer-encoding name -> bytes.
std::string decodeTransfer(std::string_view body, std::string_view encoding, bool truncated = false);

// Bytes in the named charset -> UTF-8 text; falls back to UTF-8, then to ISO 8859-1.
std::string decodeCharset(std::string_view bytes, std::optional<std::string_view> charset,
                          bool truncated = false);

// HTML (UTF-8) -> trimmed, single-spaced lines without blank lines.
std::string htmlToText(std::string_view html);

std::string decodeNumericEntities(std::string_view text);

std::vector<MailLink> anchors(std::string_view html);

std::vector<MailLink> bareLinks(std::string_view text);

// --- Shared byte helpers --------------------------------------------------------------------------

// Root-locale lower-casing of the one-byte-per-character reading: ASCII and the Latin-1 capitals.
std::string lowercasedLatin1(std::string_view bytes);

// How a Base64 text may end.
enum class Base64End {
    Padded,          // complete quanta only: a missing "=" padding is a failure
    PaddingOptional, // a last quantum of two or three characters decodes without its padding
    Cut,             // the text was cut: a partial last quantum gives the bytes it holds whole
};

// Decodes Base64, ignoring every character outside the alphabet; nothing when it cannot be decoded.
std::optional<std::string> base64(std::string_view text, Base64End end);

// The bytes read one character per byte, as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

} // namespace VarnoletCore::MIME
