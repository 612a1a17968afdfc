// The header layer of the mail parser: splitting a message into headers and body, unfolding,
// RFC 2047 encoded words, quoted-printable and the From address, and the entry point parse().

#include <VarnoletCore/MIME.h>

#include "MIMEInternal.h"
#include "Regex.h"
#include "Unicode.h"

#include <algorithm>
#include <array>

namespace VarnoletCore::MIME {

using namespace detail;

namespace {

// The time of all searches of one parse, in the units of the per-search limit. An ordinary mail of
// the full fetch size uses a few dozen units.
constexpr int32_t kParseSearchBudget = 2 * kDefaultSearchTimeLimit;

// Header values are trimmed of spaces and tabs only. In this one-byte reading the no-break space
// would be byte A0, which is also a UTF-8 continuation byte: trimming it would cut the last byte
// off a raw UTF-8 subject ending in, say, "à" (C3 A0).
std::string_view trimmedSpacesAndTabs(std::string_view s)
{
    return trimmedBytes(s, " \t");
}

std::string crlfToLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // the LF follows and is copied next
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

std::optional<std::string_view> lookup(const Headers& headers, std::string_view name)
{
    const auto it = headers.find(std::string(name));
    if (it == headers.end()) {
        return std::nullopt;
    }
    return std::string_view(it->second);
}

// --- parse ----------------------------------------------------------------------------------------

MailMessage parse(std::string_view bytes)
{
    // Every search has its own time limit; together they get two such limits, so that a mail made
    // to time out search after search (one per link, say) still parses in bounded time.
    const SearchBudget budget(kParseSearchBudget);

    // The bytes are already the one-character-per-byte reading of the message.
    const auto [headers, body] = split(bytes);

    MailMessage message;
    Address from = parseAddress(header(lookup(headers, "from")));
    message.fromName = std::move(from.name);
    message.fromAddress = std::move(from.address);

    // Only an input of the callers' full size can have been cut; its last part is decoded leniently.
    Body decoded = bodyText(headers, body, bytes.size() >= kFetchLimit);
    message.text = std::move(decoded.text);
    message.links = std::move(decoded.links);

    message.subject = header(lookup(headers, "subject"));
    return message;
}

// --- split ----------------------------------------------------------------------------------------

std::pair<Headers, std::string> split(std::string_view raw)
{
    const std::string text = crlfToLf(raw);
    if (!text.empty() && text.front() == '\n') {
        return {Headers{}, text.substr(1)};
    }

    std::string_view block = text;
    std::string body;
    if (const size_t blank = text.find("\n\n"); blank != std::string::npos) {
        block = std::string_view(text).substr(0, blank);
        body = text.substr(blank + 2);
    }

    Headers headers;
    std::optional<std::pair<std::string, std::string>> pending;
    const auto commit = [&] {
        if (pending) {
            headers.try_emplace(std::move(pending->first), std::move(pending->second));
            pending.reset();
        }
    };

    size_t start = 0;
    while (start <= block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        const std::string_view line = block.substr(start, end - start);
        start = end + 1;

        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && pending) {
            pending->second.push_back(' ');
            pending->second.append(trimmedSpacesAndTabs(line));
            continue;
        }
        commit();
        if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
            pending.emplace(lowercasedLatin1(line.substr(0, colon)),
                            std::string(trimmedSpacesAndTabs(line.substr(colon + 1))));
        }
    }
    commit();
    return {std::move(headers), std::move(body)};
}

// --- header ---------------------------------------------------------------------------------------

std::string header(std::optional<std::string_view> raw)
{
    if (!raw) {
        return {};
    }
    // Raw 8-bit headers are usually UTF-8; any other 8-bit header is read as ISO 8859-1.
    if (isValidUtf8(*raw)) {
        return decodeWords(*raw);
    }
    return decodeWords(latin1ToUtf8(*raw), HeaderReading::latin1);
}

// --- decodeWords ----------------------------------------------------------------------------------

namespace {

const Regex& encodedWordSeam()
{
    static const Regex pattern("\\?=\\s+=\\?", 0, "VarnoletCore/MIME", __LINE__);
    return pattern;
}

const Regex& encodedWord()
{
    static const Regex pattern("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?=", 0, "VarnoletCore/MIME", __LINE__);
    return pattern;
}

// The header's own bytes behind a stretch of its text. A raw 8-bit byte inside an encoded word is
// one byte of the word's charset, like its escaped form: read as ISO 8859-1, each character stands
// for the byte it came from, while its UTF-8 form would decode it twice.
std::string headerBytes(const UString& text, HeaderReading reading)
{
    if (reading == HeaderReading::utf8) {
        return toUtf8(text);
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.length()));
    for (int32_t i = 0; i < text.length(); ++i) {
        bytes.push_back(static_cast<char>(text.charAt(i))); // every character is below U+0100
    }
    return bytes;
}

std::string decodeWord(const std::string& charset, UChar letter, const UString& payload,
                       HeaderReading reading)
{
    std::optional<std::string> bytes;
    if (letter == u'B' || letter == u'b') {
        // Mailers often drop the padding of a short word; the word is complete, so it decodes.
        bytes = base64(headerBytes(payload, reading), Base64End::PaddingOptional);
    } else {
        bytes = quotedPrintable(headerBytes(payload, reading), true);
    }
    if (!bytes) {
        return {}; // an undecodable word vanishes
    }
    return decodeCharset(*bytes, charset);
}

} // namespace

std::string decodeWords(std::string_view utf8, HeaderReading reading)
{
    // Every encoded word starts with "=?": without one there is nothing to do.
    if (utf8.find("=?") == std::string_view::npos) {
        return std::string(utf8);
    }
    const UString text = encodedWordSeam().replaceAll(fromUtf8(utf8), UString(u"?==?"));

    const UString out = encodedWord().replaceEach(text, [&](const Match& m) {
        return fromUtf8(
            decodeWord(toUtf8(m.text(text, 1)), m.text(text, 2).charAt(0), m.text(text, 3), reading));
    });
    return toUtf8(out);
}

// --- quotedPrintable ------------------------------------------------------------------------------

std::string quotedPrintable(std::string_view bytes, bool underscoreIsSpace)
{
    std::string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '=') {
            if (i + 1 < n && bytes[i + 1] == '\n') {
                i += 1; // soft line break
                continue;
            }
            if (i + 2 < n && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') {
                i += 2;
                continue;
            }
            if (i + 2 < n) {
                const int high = hexDigitValue(static_cast<unsigned char>(bytes[i + 1]));
                const int low = hexDigitValue(static_cast<unsigned char>(bytes[i + 2]));
                if (high >= 0 && low >= 0) {
                    out.push_back(static_cast<char>(high * 16 + low));
                    i += 2;
                    continue;
                }
            }
            out.push_back('='); // a broken escape stays as it stands
            continue;
        }
        out.push_back(c == '_' && underscoreIsSpace ? ' ' : c);
    }
    return out;
}

// --- parseAddress ---------------------------------------------------------------------------------

namespace {

UString trimmedBlanksAndQuotes(const UString& text)
{
    const auto trim = [](UChar32 c) {
        return c == u'"' || inTrimSet(c, TrimSet::Blanks);
    };
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && trim(text.char32At(start))) {
        start = text.moveIndex32(start, 1);
    }
    while (end > start && trim(text.char32At(end - 1))) {
        end = text.moveIndex32(end, -1);
    }
    return slice(text, start, end);
}

} // namespace

Address parseAddress(std::string_view value)
{
    // Quoted pairs and comments are not interpreted: the last bracket pair is the address.
    const size_t open = value.rfind('<');
    const size_t close = value.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        return {toUtf8(trimmedBlanksAndQuotes(fromUtf8(value.substr(0, open)))),
                std::string(value.substr(open + 1, close - open - 1))};
    }
    return {"", toUtf8(trimmed(fromUtf8(value), TrimSet::Blanks))};
}

// --- shared byte helpers --------------------------------------------------------------------------

std::string lowercasedLatin1(std::string_view bytes)
{
    std::string out(bytes);
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            ch = static_cast<char>(c + 0x20);
        }
    }
    return out;
}

std::optional<std::string> base64(std::string_view text, Base64End end)
{
    static const std::array<int8_t, 256> alphabet = [] {
        std::array<int8_t, 256> table{};
        table.fill(-1);
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) {
            table[static_cast<unsigned char>(digits[i])] = static_cast<int8_t>(i);
        }
        return table;
    }();

    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t quantum = 0;
    int held = 0;    // sextets in the current quantum
    int padding = 0; // "=" seen after the data
    for (const char ch : text) {
        if (ch == '=') {
            ++padding;
            continue;
        }
        const int8_t v = alphabet[static_cast<unsigned char>(ch)];
        if (v < 0) {
            continue; // outside the alphabet: ignored
        }
        if (padding > 0) {
            return std::nullopt; // data after the padding
        }
        quantum = (quantum << 6) | static_cast<uint32_t>(v);
        if (++held == 4) {
            out.push_back(static_cast<char>(quantum >> 16));
            out.push_back(static_cast<char>(quantum >> 8));
            out.push_back(static_cast<char>(quantum));
            quantum = 0;
            held = 0;
        }
    }

    if (held == 0) {
        return padding == 0 ? std::optional<std::string>(std::move(out)) : std::nullopt;
    }
    if (held == 1) {
        // One sextet holds no whole byte: only a cut text may end that way, and it loses the sextet.
        return end == Base64End::Cut ? std::optional<std::string>(std::move(out)) : std::nullopt;
    }
    if (held + padding != 4) {
        const bool accepted = end == Base64End::Cut || (end == Base64End::PaddingOptional && padding == 0);
        if (!accepted) {
            return std::nullopt;
        }
    }
    quantum <<= 6 * (4 - held);
    out.push_back(static_cast<char>(quantum >> 16));
    if (held == 3) {
        out.push_back(static_cast<char>(quantum >> 8));
    }
    return out;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace VarnoletCore::MIME
