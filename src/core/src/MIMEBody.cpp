// The body layer of the mail parser: the walk over the MIME parts, transfer and charset decoding,
// HTML to text, and the links of the body (HTML anchors, else bare web addresses).

#include "MIMEInternal.h"
#include "Regex.h"
#include "Unicode.h"

#include <unicode/ucnv.h>

#include <string.h> // memmem

#include <algorithm>
#include <array>
#include <memory>

namespace VarnoletCore::MIME {

using namespace detail;

namespace {

std::string lowercasedAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 0x20);
        }
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

// --- bodyText -------------------------------------------------------------------------------------

Body bodyText(const Headers& headers, std::string_view body, bool truncated)
{
    Slots slots;
    collect(headers, body, slots, 0, truncated);

    Body result;
    if (slots.html) {
        result.links = anchors(*slots.html);
    } else if (slots.plain) {
        result.links = bareLinks(*slots.plain);
    }

    // A plain part that holds only white space stands for nothing: the HTML part speaks then.
    const auto blank = [](const std::string& utf8) {
        const UString text = fromUtf8(utf8);
        return isBlank(text, {0, text.length()});
    };
    if (slots.plain && !blank(*slots.plain)) {
        result.text = std::move(*slots.plain);
    } else if (slots.html) {
        result.text = htmlToText(*slots.html);
    }
    return result;
}

// --- collect --------------------------------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 8;

// The next occurrence of `needle` at or after `from`, or npos. glibc's memmem is linear in the
// worst case, which matters here: the boundary comes from the mail and may be long and repetitive.
size_t find(std::string_view haystack, std::string_view needle, size_t from)
{
    if (from > haystack.size()) {
        return std::string_view::npos;
    }
    const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - haystack.data())
               : std::string_view::npos;
}

} // namespace

void collect(const Headers& headers, std::string_view body, Slots& slots, int depth, bool truncated)
{
    if (slots.plain && slots.html) {
        return; // both slots take only their first text: nothing later can change the result
    }
    const ContentType type = contentType(lookup(headers, "content-type").value_or("text/plain"));

    const auto boundary = type.parameters.find("boundary");
    if (startsWith(type.type, "multipart/") && depth < kMaxDepth && boundary != type.parameters.end()) {
        const std::string delimiter = "--" + boundary->second;
        // Cut wherever the delimiter stands, not only at line starts; the preamble is skipped.
        size_t at = find(body, delimiter, 0);
        while (at != std::string_view::npos) {
            const size_t start = at + delimiter.size();
            const size_t next = find(body, delimiter, start);
            const bool last = next == std::string_view::npos;
            std::string_view piece = body.substr(start, last ? std::string_view::npos : next - start);
            if (startsWith(piece, "--")) {
                return; // the closing delimiter: the epilogue is skipped too
            }
            // The line break before a delimiter belongs to the delimiter (RFC 2046 5.1.1), not to
            // the part: a text part does not end with it, and a UTF-16 part keeps its even length.
            // Line ends are LF here; a delimiter not at a line start takes nothing.
            if (!last && piece.ends_with('\n')) {
                piece.remove_suffix(1);
            }
            const size_t lineEnd = piece.find('\n');
            piece = lineEnd == std::string_view::npos ? std::string_view() : piece.substr(lineEnd + 1);
            const auto [partHeaders, partBody] = split(piece);
            // Only the part that runs to the end of the input may have been cut.
            collect(partHeaders, partBody, slots, depth + 1, truncated && last);
            at = next;
        }
        return;
    }

    std::optional<std::string>* slot = nullptr;
    if (type.type == "text/plain") {
        slot = &slots.plain;
    } else if (type.type == "text/html") {
        slot = &slots.html;
    } else {
        return;
    }
    if (startsWith(lowercasedLatin1(lookup(headers, "content-disposition").value_or("")), "attachment")) {
        return; // text attachments are never the message's text
    }
    if (*slot) {
        return;
    }

    const std::string bytes = decodeTransfer(
        body, lowercasedLatin1(lookup(headers, "content-transfer-encoding").value_or("")), truncated);
    const auto charset = type.parameters.find("charset");
    *slot = decodeCharset(bytes,
                          charset == type.parameters.end() ? std::nullopt
                                                           : std::optional<std::string_view>(charset->second),
                          truncated);
}

// --- contentType ----------------------------------------------------------------------------------

ContentType contentType(std::string_view value)
{
    // Tab and the space separators of the one-byte reading (space and no-break space A0). A0 may
    // go here: types, parameter names and charset names are ASCII.
    constexpr std::string_view kBlanks = " \t\xA0";
    std::vector<std::string_view> pieces;
    for (size_t start = 0; start <= value.size();) {
        size_t end = value.find(';', start);
        if (end == std::string_view::npos) {
            end = value.size();
        }
        const std::string_view piece = value.substr(start, end - start);
        start = end + 1;
        if (!piece.empty()) {
            pieces.push_back(trimmedBytes(piece, kBlanks));
        }
    }
    if (pieces.empty()) {
        return {"text/plain", {}};
    }

    ContentType result;
    result.type = lowercasedLatin1(pieces.front());
    for (size_t i = 1; i < pieces.size(); ++i) {
        const size_t eq = pieces[i].find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view v = trimmedBytes(pieces[i].substr(eq + 1), "\" ");
        result.parameters[lowercasedLatin1(pieces[i].substr(0, eq))] = std::string(v);
    }
    return result;
}

// --- decodeTransfer -------------------------------------------------------------------------------

std::string decodeTransfer(std::string_view body, std::string_view encoding, bool truncated)
{
    if (encoding == "base64") {
        // White space is outside the Base64 alphabet and so ignored with every other such byte.
        // A body cut at the fetch limit ends anywhere in a quantum: it keeps the bytes it holds.
        if (auto bytes = base64(body, truncated ? Base64End::Cut : Base64End::Padded)) {
            return std::move(*bytes);
        }
        return std::string(body);
    }
    if (encoding == "quoted-printable") {
        // A soft line break at the very end is left without its line end when that went to the
        // delimiter after the part: it still joins the text to nothing.
        if (body.ends_with('=')) {
            body.remove_suffix(1);
        }
        return quotedPrintable(body, false);
    }
    return std::string(body);
}

// --- decodeCharset --------------------------------------------------------------------------------

namespace {

// Charset names come from the mail. ICU reads more than a name (a ",option" suffix, an empty name
// for the default converter), so only what an IANA name is made of gets through to it.
bool plausibleCharsetName(std::string_view name)
{
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
        if (!ok) {
            return false;
        }
    }
    return true;
}

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// The text in the named charset, when ICU knows the name and every byte is valid in it.
std::optional<std::string> decodeNamed(std::string_view bytes, std::string_view name, bool truncated)
{
    if (!plausibleCharsetName(name)) {
        return std::nullopt;
    }
    // UTF-8 is the first fallback anyway, and US-ASCII bytes are valid in it exactly when they are
    // ASCII: both are left to that fallback, which needs no converter.
    const std::string lower = lowercasedAscii(name);
    if (lower == "utf-8" || lower == "utf8" || lower == "us-ascii" || lower == "ascii") {
        return std::nullopt;
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(std::string(name).c_str(), &status));
    // Some aliases open with U_AMBIGUOUS_ALIAS_WARNING: only a failure means the name is unknown.
    if (U_FAILURE(status) || !converter) {
        return std::nullopt;
    }
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }

    std::u16string out(bytes.size() + 16, u'\0');
    const char* source = bytes.data();
    const char* const sourceLimit = bytes.data() + bytes.size();
    size_t written = 0;
    for (;;) {
        UChar* target = out.data() + written;
        status = U_ZERO_ERROR;
        // A cut input is not flushed: a character cut short at its very end is left out, not an error.
        ucnv_toUnicode(converter.get(), &target, out.data() + out.size(), &source, sourceLimit, nullptr,
                       !truncated, &status);
        written = static_cast<size_t>(target - out.data());
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        break;
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return toUtf8(UString(out.data(), static_cast<int32_t>(written)));
}

} // namespace

std::string decodeCharset(std::string_view bytes, std::optional<std::string_view> charset, bool truncated)
{
    if (charset) {
        if (auto text = decodeNamed(bytes, *charset, truncated)) {
            return std::move(*text);
        }
    }
    const Utf8Scan scan = scanUtf8(bytes);
    if (scan.valid == bytes.size()) {
        return std::string(bytes);
    }
    if (truncated && scan.cutSequence) {
        // Cut in the middle of a character: the rest of the part is still good UTF-8.
        return std::string(bytes.substr(0, scan.valid));
    }
    return latin1ToUtf8(bytes);
}

// --- htmlToText -----------------------------------------------------------------------------------

namespace {

const Regex& hiddenElement()
{
    static const Regex pattern("(?is)<(head|style|script|title)\\b.*?</\\1>", 0, "VarnoletCore/MIME",
                               __LINE__);
    return pattern;
}

const Regex& lineBreakTag()
{
    static const Regex pattern("(?i)<br\\s*/?>|</(p|div|tr|td|th|h\\d|li|table|center)>", 0,
                               "VarnoletCore/MIME", __LINE__);
    return pattern;
}

const Regex& anyTag()
{
    static const Regex pattern("(?s)<[^>]+>", 0, "VarnoletCore/MIME", __LINE__);
    return pattern;
}

struct Entity {
    const char16_t* name;
    const char16_t* replacement;
};

// The named entities worth knowing in mail. All are replaced in one pass, so an escaped ampersand
// followed by an entity name ("&amp;lt;") gives the entity's text, not its character.
constexpr std::array<Entity, 9> kEntities = {{
    {u"&nbsp;", u" "},
    {u"&amp;", u"&"},
    {u"&lt;", u"<"},
    {u"&gt;", u">"},
    {u"&quot;", u"\""},
    {u"&#39;", u"'"},
    {u"&apos;", u"'"},
    {u"&zwnj;", u""},
    {u"&shy;", u""},
}};

const Regex& namedEntity()
{
    static const Regex pattern("&(?:nbsp|amp|lt|gt|quot|#39|apos|zwnj|shy);", UREGEX_CASE_INSENSITIVE,
                               "VarnoletCore/MIME", __LINE__);
    return pattern;
}

UString replaceNamedEntities(const UString& text)
{
    if (text.indexOf(u'&') < 0) {
        return text;
    }
    return namedEntity().replaceEach(text, [&](const Match& m) {
        UString folded = m.text(text);
        folded.foldCase();
        for (const Entity& entity : kEntities) {
            if (folded == UString(entity.name)) {
                return UString(entity.replacement);
            }
        }
        return UString();
    });
}

const Regex& numericEntity()
{
    static const Regex pattern("&#(x?)([0-9a-fA-F]+);", 0, "VarnoletCore/MIME", __LINE__);
    return pattern;
}

UString decodeNumericEntitiesU(const UString& text)
{
    if (text.indexOf(u"&#") < 0) {
        return text;
    }
    return numericEntity().replaceEach(text, [&](const Match& m) {
        const bool hex = m.group(1).length() == 1;
        const Range digits = m.group(2);
        uint64_t value = 0;
        for (int32_t i = digits.start; i < digits.end; ++i) {
            const int digit = hexDigitValue(text.charAt(i));
            if (!hex && digit > 9) {
                return UString(); // a decimal reference with hexadecimal letters: removed
            }
            value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
            if (value > 0xFFFFFFFFu) {
                return UString(); // does not fit in 32 bits: removed
            }
        }
        if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF)) {
            return UString(); // not a Unicode scalar value: removed
        }
        return UString(static_cast<UChar32>(value));
    });
}

// Lines split at LF, words at spaces, tabs and CRs; one space between words, no empty lines.
UString tidyLines(const UString& text)
{
    UString out;
    const int32_t n = text.length();
    for (int32_t lineStart = 0; lineStart < n;) {
        int32_t lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0) {
            lineEnd = n;
        }
        UString line;
        for (int32_t i = lineStart; i < lineEnd;) {
            while (i < lineEnd && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r')) {
                ++i;
            }
            const int32_t wordStart = i;
            while (i < lineEnd && text[i] != u' ' && text[i] != u'\t' && text[i] != u'\r') {
                ++i;
            }
            if (i > wordStart) {
                if (!line.isEmpty()) {
                    line.append(u' ');
                }
                line.append(text, wordStart, i - wordStart);
            }
        }
        if (!line.isEmpty()) {
            if (!out.isEmpty()) {
                out.append(u'\n');
            }
            out.append(line);
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

UString htmlToTextU(const UString& html)
{
    UString text = html;
    // Every tag starts with "<" and every entity with "&": most anchor labels have neither.
    if (text.indexOf(u'<') >= 0) {
        text = hiddenElement().replaceAll(text, UString(u" "));
        text = lineBreakTag().replaceAll(text, UString(u"\n"));
        text = anyTag().replaceAll(text, UString(u" "));
    }
    text = replaceNamedEntities(text);
    text = decodeNumericEntitiesU(text);
    return tidyLines(text);
}

} // namespace

std::string htmlToText(std::string_view html)
{
    return toUtf8(htmlToTextU(fromUtf8(html)));
}

std::string decodeNumericEntities(std::string_view text)
{
    return toUtf8(decodeNumericEntitiesU(fromUtf8(text)));
}

// --- anchors --------------------------------------------------------------------------------------

namespace {

// Lazy inner parts make this quadratic on many unclosed anchors; the search's time limit ends it.
const Regex& anchor()
{
    static const Regex pattern("<a\\b[^>]*?\\bhref\\s*=\\s*[\"']([^\"']+)[\"'][^>]*>(.*?)</a>",
                               UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, "VarnoletCore/MIME", __LINE__);
    return pattern;
}

const Regex& altText()
{
    static const Regex pattern("\\balt\\s*=\\s*[\"']([^\"']*)[\"']", UREGEX_CASE_INSENSITIVE,
                               "VarnoletCore/MIME", __LINE__);
    return pattern;
}

} // namespace

std::vector<MailLink> anchors(std::string_view htmlUtf8)
{
    const UString html = fromUtf8(htmlUtf8);
    std::vector<MailLink> links;
    anchor().forEachMatch(html, 0, -1, [&](const Match& m) {
        const UString inner = m.text(html, 2);
        UString label = htmlToTextU(inner);
        label.findAndReplace(UString(u"\n"), UString(u" "));
        if (label.isEmpty()) {
            if (const auto alt = altText().firstMatch(inner)) {
                label = alt->text(inner, 1); // as it stands: entities are not decoded here
            }
        }
        UString url = m.text(html, 1);
        url.findAndReplace(UString(u"&amp;"), UString(u"&"));
        links.push_back(MailLink{toUtf8(url), toUtf8(label)});
        return true;
    });
    return links;
}

// --- bareLinks ------------------------------------------------------------------------------------

namespace {

const Regex& bareURL()
{
    static const Regex pattern("https?://[^\\s<>\"'\\])]+", 0, "VarnoletCore/MIME", __LINE__);
    return pattern;
}

} // namespace

namespace {

// How far a bare link's label reaches into its line on either side of the URL, in UTF-16 units.
// Each label is a copy of its line, so a long line full of URLs would otherwise cost the square of
// its length in time and memory (a 256 KB line of short URLs: gigabytes); lines of ordinary mail are
// far shorter and keep their whole text.
constexpr int32_t kLabelReach = 200;

// text[from, to) with every occurrence of `url` removed, scanning left to right.
UString withoutOccurrences(const UString& text, int32_t from, int32_t to, const UString& url)
{
    UString out;
    int32_t copied = from;
    for (int32_t at = text.indexOf(url, from, to - from); at >= 0;
         at = text.indexOf(url, copied, to - copied)) {
        out.append(text, copied, at - copied);
        copied = at + url.length();
    }
    out.append(text, copied, to - copied);
    return out;
}

} // namespace

std::vector<MailLink> bareLinks(std::string_view textUtf8)
{
    const UString text = fromUtf8(textUtf8);
    std::vector<MailLink> links;
    int32_t lineStart = 0;
    int32_t lineEnd = text.indexOf(u'\n');
    if (lineEnd < 0) {
        lineEnd = text.length();
    }
    // A URL never holds white space, so no match crosses a line break: one search over the whole
    // text finds what a search per line would, in the same order, and the lines are walked once.
    bareURL().forEachMatch(text, 0, -1, [&](const Match& m) {
        while (m.range.start > lineEnd) {
            lineStart = lineEnd + 1;
            lineEnd = text.indexOf(u'\n', lineStart);
            if (lineEnd < 0) {
                lineEnd = text.length();
            }
        }
        int32_t from = std::max(lineStart, m.range.start - kLabelReach);
        int32_t to = std::min(lineEnd, m.range.end + kLabelReach);
        // Never cut a surrogate pair at the edge of the reach.
        if (from > lineStart && U16_IS_TRAIL(text.charAt(from)) && U16_IS_LEAD(text.charAt(from - 1))) {
            ++from;
        }
        if (to < lineEnd && U16_IS_TRAIL(text.charAt(to)) && U16_IS_LEAD(text.charAt(to - 1))) {
            --to;
        }
        const UString url = m.text(text);
        const UString label =
            trimmed(withoutOccurrences(text, from, to, url), TrimSet::WhitespaceNewlinesAndPunctuation);
        links.push_back(MailLink{toUtf8(url), toUtf8(label)});
        return true;
    });
    return links;
}

} // namespace VarnoletCore::MIME
