/*
 * Parses URL text and rebuilds it as one percent-encoded string, recording where each component
 * stands in it. URL::parse splits the text into scheme, authority (user, password, host, port),
 * path, query and fragment. It checks the scheme, an IP literal host and the port, and encodes
 * each component against its RFC 3986 character class from the kClasses table. It then appends the
 * pieces to m_string and keeps a Span for each. The accessors slice m_string by those spans, and
 * the decoded ones pass the slice through percentDecoded, which falls back to the encoded text
 * when the bytes are not UTF-8.
 */
#include <VarnoletCore/URL.h>

#include "Unicode.h"

#include <unicode/bytestream.h>
#include <unicode/idna.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace VarnoletCore {

namespace {

// Which characters may stand unencoded in which component (RFC 3986, section 3).
enum CharClass : uint8_t {
    // Letters, digits and "+-."; the rule that a scheme starts with a letter is kept by
    // isValidScheme, not by this bit.
    kScheme = 1 << 0,
    kUserInfo = 1 << 1, // unreserved, sub-delims, ":"
    kHost = 1 << 2,     // reg-name: unreserved, sub-delims
    kPath = 1 << 3,     // pchar and "/"
    kQuery = 1 << 4,    // pchar, "/" and "?"; the fragment uses the same set
    kZone = 1 << 5,     // unreserved only (an IPv6 zone identifier, RFC 6874)
};

// Evaluated at compile time: each of the 128 ASCII entries holds the OR of every class mask that
// allows that byte; bytes 128 and up have no entry, so inClass refuses them in every class and
// encoded always escapes them.
constexpr std::array<uint8_t, 128> makeClasses()
{
    std::array<uint8_t, 128> classes{};
    const auto add = [&classes](std::string_view chars, uint8_t mask) {
        for (const char c : chars) {
            classes[static_cast<unsigned char>(c)] |= mask;
        }
    };
    constexpr std::string_view alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr std::string_view digit = "0123456789";
    constexpr std::string_view unreservedMarks = "-._~";
    constexpr std::string_view subDelims = "!$&'()*+,;=";
    // A mask, not a character set: the classes every unreserved character belongs to. kScheme is
    // left out because only alphanumerics and "+-." may stand in a scheme.
    constexpr uint8_t unreserved = kUserInfo | kHost | kPath | kQuery | kZone;
    add(alpha, kScheme | unreserved);
    add(digit, kScheme | unreserved);
    add(unreservedMarks, unreserved);
    add("+-.", kScheme);
    add(subDelims, kUserInfo | kHost | kPath | kQuery);
    // ":" is kept out of kHost, where it would read as the port separator, and "%" is in no class
    // at all, so it is only ever accepted as part of an escape.
    add(":", kUserInfo | kPath | kQuery);
    add("@/", kPath | kQuery);
    add("?", kQuery);
    return classes;
}

constexpr std::array<uint8_t, 128> kClasses = makeClasses();

bool inClass(unsigned char c, uint8_t mask)
{
    return c < 128 && (kClasses[c] & mask) != 0;
}

bool isAlpha(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

using detail::hexDigitValue;

bool isEscape(std::string_view text, std::size_t i)
{
    // The bound i + 2 < size means the two hex digits must lie inside the text, so a trailing "%4"
    // is no escape.
    return i + 2 < text.size() && text[i] == '%' && hexDigitValue(text[i + 1]) >= 0 &&
           hexDigitValue(text[i + 2]) >= 0;
}

// True when every character is allowed in the class or part of a valid "%XX" escape.
bool isValid(std::string_view text, uint8_t mask)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A valid escape is skipped whole; a "%" that starts none is judged by itself and fails,
        // since "%" is in no class.
        if (isEscape(text, i)) {
            i += 2;
        } else if (!inClass(static_cast<unsigned char>(text[i]), mask)) {
            return false;
        }
    }
    return true;
}

// Percent-encodes every byte the class does not allow. Escapes that are already valid stay as they
// are, so "%20 x" becomes "%20%20x" rather than "%2520%20x"; a "%" that starts no escape is encoded.
std::string encoded(std::string_view text, uint8_t mask)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tested before the class, because "%" belongs to no class and would otherwise be
        // rewritten as "%25".
        if (isEscape(text, i)) {
            out.append(text.substr(i, 3));
            i += 2;
        } else if (inClass(c, mask)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // Upper-case hex digits from the high and low nibble; a space, 0x20, becomes "%20" and
            // the byte 0xC3 becomes "%C3".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

bool isValidScheme(std::string_view scheme)
{
    // An empty scheme, as in ":x", fails here, and parse then refuses the whole text.
    if (scheme.empty() || !isAlpha(static_cast<unsigned char>(scheme[0]))) {
        return false;
    }
    for (const char c : scheme) {
        if (!inClass(static_cast<unsigned char>(c), kScheme)) {
            return false;
        }
    }
    return true;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            // Only A to Z are folded; every other byte, UTF-8 lead and continuation bytes
            // included, compares as it is.
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Schemes whose hosts are DNS names: a non-ASCII host becomes its IDNA form rather than escapes.
bool isWebScheme(std::string_view scheme)
{
    for (const std::string_view web : {"http", "https", "ws", "wss", "ftp", "file"}) {
        if (equalsIgnoringAsciiCase(scheme, web)) {
            return true;
        }
    }
    return false;
}

// dec-octet "." dec-octet "." dec-octet "." dec-octet, with no leading zeros (RFC 3986 IPv4address).
bool isIPv4(std::string_view text)
{
    int octets = 0;
    std::size_t i = 0;
    while (octets < 4) {
        const std::size_t start = i;
        int value = 0;
        while (i < text.size() && isDigit(static_cast<unsigned char>(text[i])) && i - start < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        const std::size_t length = i - start;
        if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) {
            return false;
        }
        ++octets;
        if (octets < 4) {
            if (i >= text.size() || text[i] != '.') {
                return false;
            }
            ++i;
        }
    }
    return i == text.size();
}

// RFC 3986 IPv6address: eight groups of one to four hex digits, the last two of which may be an
// IPv4 address, with at most one "::" standing for one or more zero groups.
bool isIPv6(std::string_view text)
{
    int groups = 0;
    bool elided = false;
    std::size_t i = 0;
    // A leading "::" is an elision; a single ":" cannot begin an address. "::" on its own is
    // accepted at once.
    if (text.substr(0, 2) == "::") {
        elided = true;
        i = 2;
        if (i == text.size()) {
            return true;
        }
    } else if (!text.empty() && text[0] == ':') {
        return false;
    }
    while (i < text.size()) {
        const std::size_t start = i;
        // Up to five hex digits are read, so that a five-digit group is seen whole and refused by
        // the length check below instead of being split.
        while (i < text.size() && hexDigitValue(text[i]) >= 0 && i - start < 5) {
            ++i;
        }
        const std::size_t length = i - start;
        if (i < text.size() && text[i] == '.') {
            // A trailing IPv4 address counts as two groups.
            if (!isIPv4(text.substr(start))) {
                return false;
            }
            groups += 2;
            i = text.size();
            break;
        }
        if (length == 0 || length > 4) {
            return false;
        }
        ++groups;
        if (i == text.size()) {
            break;
        }
        if (text[i] != ':') {
            return false;
        }
        ++i;
        // A second ":" right after the separator is the elision; meeting another one later fails.
        // When it ends the text, as in "1::", the loop stops.
        if (i < text.size() && text[i] == ':') {
            if (elided) {
                return false;
            }
            elided = true;
            ++i;
            if (i == text.size()) {
                break;
            }
        } else if (i == text.size()) {
            return false; // a single trailing ":"
        }
    }
    // An elision must stand for at least one zero group, so at most seven written groups remain:
    // "1:2::3" passes with three, while "1::2:3:4:5:6:7:8" fails with eight.
    return elided ? groups <= 7 : groups == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIPvFuture(std::string_view text)
{
    // Four characters is the shortest form, as in "v1.x".
    if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) {
        return false;
    }
    std::size_t i = 1;
    while (i < text.size() && hexDigitValue(text[i]) >= 0) {
        ++i;
    }
    if (i == 1 || i >= text.size() || text[i] != '.' || i + 1 == text.size()) {
        return false;
    }
    for (++i; i < text.size(); ++i) {
        // kUserInfo is exactly unreserved, sub-delims and ":", the set this form allows after its
        // ".".
        if (!inClass(static_cast<unsigned char>(text[i]), kUserInfo)) {
            return false;
        }
    }
    return true;
}

// The bracketed host "[...]", checked and with its zone identifier encoded; nothing when malformed.
std::optional<std::string> ipLiteral(std::string_view literal)
{
    // parse passes the text from "[" through the first "]", so dropping one byte at each end
    // leaves the address inside.
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    if (isIPvFuture(inner)) {
        return std::string(literal);
    }
    const std::size_t percent = inner.find('%');
    if (percent == std::string_view::npos) {
        return isIPv6(inner) ? std::optional(std::string(literal)) : std::nullopt;
    }
    // Only the part before the first "%" has to be an IPv6 address; the rest is the zone.
    if (!isIPv6(inner.substr(0, percent))) {
        return std::nullopt;
    }
    // The zone delimiter is written "%25" (RFC 6874); a bare "%" is taken as the delimiter too.
    std::string_view zone = inner.substr(percent + 1);
    if (zone.substr(0, 2) == "25") {
        zone.remove_prefix(2);
    }
    if (zone.empty()) {
        return std::nullopt;
    }
    // Rebuilt with the "%25" delimiter: "[fe80::1%eth0]" and "[fe80::1%25eth0]" both become
    // "[fe80::1%25eth0]", and a zone byte outside unreserved is escaped.
    return "[" + std::string(inner.substr(0, percent)) + "%25" + encoded(zone, kZone) + "]";
}

// The ASCII (IDNA, UTS #46) form of a host written with non-ASCII letters; nothing when it has no
// valid form or holds ASCII characters no host may hold.
std::optional<std::string> idnaHost(std::string_view host)
{
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        // Any ASCII byte that no reg-name holds, such as a space or "%", refuses the host before
        // conversion is tried.
        if (u < 128 && !inClass(u, kHost)) {
            return std::nullopt;
        }
    }
    // A UTS46 instance is thread-safe for its const conversions; one serves every thread.
    static const std::unique_ptr<icu::IDNA> idna = [] {
        // Created once, on the first call; if it cannot be created, the process aborts.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::IDNA> instance(icu::IDNA::createUTS46Instance(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, status));
        if (U_FAILURE(status) || !instance) {
            std::abort();
        }
        return instance;
    }();
    std::string ascii;
    icu::StringByteSink<std::string> sink(&ascii);
    icu::IDNAInfo info;
    UErrorCode status = U_ZERO_ERROR;
    idna->nameToASCII_UTF8(icu::StringPiece(host.data(), static_cast<int32_t>(host.size())), sink, info,
                           status);
    // The result is checked again, so an empty name, or one with any byte outside kHost, is
    // refused.
    if (U_FAILURE(status) || info.hasErrors() || ascii.empty() || !isValid(ascii, kHost)) {
        return std::nullopt;
    }
    return ascii;
}

// A port is decimal digits naming a TCP or UDP port; leading zeros are allowed.
std::optional<int> portNumber(std::string_view text)
{
    // An empty text gives 0, which is why parse skips an empty port itself. The value is refused
    // as soon as it passes 65535, so it cannot overflow an int.
    int value = 0;
    for (const char c : text) {
        if (!isDigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return value;
}

} // namespace

std::optional<URL> URL::parse(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }

    // 1. Scheme: text before a ":" that comes before any of "/?#[]@" (those mean there is none;
    //    "[", "]" and "@" because "host:port" and "user@host" without "//" are no schemes).
    std::optional<std::string_view> scheme;
    std::string_view rest = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            scheme = text.substr(0, i);
            rest = text.substr(i + 1);
            break;
        }
        if (c == '/' || c == '?' || c == '#' || c == '[' || c == ']' || c == '@') {
            break;
        }
    }
    // A prefix that is not a valid scheme refuses the whole text, as with "1a:b", instead of
    // falling back to a scheme-less reading.
    if (scheme && !isValidScheme(*scheme)) {
        return std::nullopt;
    }

    // 2. Authority: after "//", up to the first "/", "?" or "#".
    std::optional<std::string_view> user;
    std::optional<std::string_view> password;
    std::optional<std::string> host;
    std::optional<std::string_view> portText;
    std::optional<int> port;
    bool ipLiteralHost = false;
    // Without "//" no host is parsed, and everything after the scheme is path, query and fragment.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        // When none of "/?#" follows, npos clamps to the size and the authority runs to the end.
        const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);

        // The last "@" ends the user information, as WHATWG and other RFC 3986 parsers take it.
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            // The first ":" splits user from password, so a password may hold ":" but a user never
            // does.
            const std::size_t colon = userInfo.find(':');
            user = userInfo.substr(0, colon);
            if (colon != std::string_view::npos) {
                password = userInfo.substr(colon + 1);
            }
            authority.remove_prefix(at + 1);
        }

        std::string_view hostText = authority;
        if (!authority.empty() && authority[0] == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            hostText = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            // Only a ":" may follow "]", so "[::1]x" refuses the text.
            if (!after.empty()) {
                if (after[0] != ':') {
                    return std::nullopt;
                }
                portText = after.substr(1);
            }
            host = ipLiteral(hostText);
            if (!host) {
                return std::nullopt;
            }
            ipLiteralHost = true;
        } else {
            // Without brackets the first ":" starts the port, so an unbracketed IPv6 address fails
            // later as a port.
            if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
                hostText = authority.substr(0, colon);
                portText = authority.substr(colon + 1);
            }
            if (isValid(hostText, kHost)) {
                host = std::string(hostText);
            } else if (scheme && isWebScheme(*scheme)) {
                host = idnaHost(hostText);
                if (!host) {
                    return std::nullopt;
                }
            } else {
                host = encoded(hostText, kHost);
            }
        }
        // "host:" with nothing after the colon has no port (RFC 3986, section 3.2.3).
        if (portText && !portText->empty()) {
            port = portNumber(*portText);
            if (!port) {
                return std::nullopt;
            }
        }
    }

    // 3. Path, query and fragment.
    const std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    const std::string_view pathText = rest.substr(0, pathEnd);
    rest.remove_prefix(pathEnd);
    // A relative path whose first segment holds ":" would read back as a scheme (RFC 3986,
    // section 4.2), for example "a]:b" once "]" is encoded.
    if (!scheme && !host && pathText.substr(0, pathText.find('/')).find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string_view> queryText;
    std::optional<std::string_view> fragmentText;
    // rest now starts with "?", "#" or is empty. A query runs to the first "#", so "?a=1#f" gives
    // query "a=1" and fragment "f"; a lone "#" gives an empty fragment.
    if (!rest.empty() && rest[0] == '?') {
        const std::size_t hash = rest.find('#');
        queryText = rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1);
        if (hash != std::string_view::npos) {
            fragmentText = rest.substr(hash + 1);
        }
    } else if (!rest.empty()) {
        fragmentText = rest.substr(1);
    }

    // 4. Compose the encoded string, remembering where each component stands in it.
    URL url;
    // Each Span is the offset and length of its piece within m_string, taken just before the piece
    // is appended, so the accessors later slice without reparsing.
    std::string& out = url.m_string;
    out.reserve(text.size() + 16);
    const auto append = [&out](std::string_view piece) {
        const Span span{out.size(), piece.size()};
        out.append(piece);
        return span;
    };
    if (scheme) {
        url.m_scheme = append(*scheme);
        out.push_back(':');
    }
    // host is set whenever "//" was present, even when empty, so the "//" and any user information
    // are written back exactly then.
    if (host) {
        out.append("//");
        if (user) {
            url.m_user = append(encoded(*user, kUserInfo));
            if (password) {
                out.push_back(':');
                url.m_password = append(encoded(*password, kUserInfo));
            }
            out.push_back('@');
        }
        url.m_host = append(*host);
        // The port text is written back as typed, leading zeros and an empty port kept, while
        // m_port holds its value: "host:080" keeps "080" with 80, "host:" keeps the colon with no
        // port.
        if (portText) {
            out.push_back(':');
            out.append(*portText);
        }
    }
    // The path span always exists, empty when there is no path, which is why percentEncodedPath
    // reads it without a test.
    url.m_path = append(encoded(pathText, kPath));
    if (queryText) {
        out.push_back('?');
        url.m_query = append(encoded(*queryText, kQuery));
    }
    if (fragmentText) {
        out.push_back('#');
        url.m_fragment = append(encoded(*fragmentText, kQuery));
    }
    url.m_port = port;
    url.m_ipLiteral = ipLiteralHost;
    return url;
}

std::optional<std::string> URL::component(const std::optional<Span>& span) const
{
    // Nothing means the component was absent, which differs from present but empty: a text ending
    // in "?" has an empty query, not none.
    if (!span) {
        return std::nullopt;
    }
    return m_string.substr(span->start, span->length);
}

std::optional<std::string> URL::scheme() const
{
    return component(m_scheme);
}

std::optional<std::string> URL::percentEncodedUser() const
{
    return component(m_user);
}

std::optional<std::string> URL::percentEncodedPassword() const
{
    return component(m_password);
}

std::optional<std::string> URL::percentEncodedHost() const
{
    return component(m_host);
}

std::string URL::percentEncodedPath() const
{
    return m_string.substr(m_path.start, m_path.length);
}

std::optional<std::string> URL::percentEncodedQuery() const
{
    return component(m_query);
}

std::optional<std::string> URL::percentEncodedFragment() const
{
    return component(m_fragment);
}

std::optional<std::string> URL::user() const
{
    // The span was tested first, so the dereferenced component cannot be empty of a value here.
    return m_user ? std::optional(percentDecoded(*component(m_user))) : std::nullopt;
}

std::optional<std::string> URL::password() const
{
    return m_password ? std::optional(percentDecoded(*component(m_password))) : std::nullopt;
}

std::optional<std::string> URL::host() const
{
    if (!m_host) {
        return std::nullopt;
    }
    std::string_view stored(m_string.data() + m_host->start, m_host->length);
    // An IP literal is stored with its brackets, which are stripped here, and its zone reads back
    // decoded: "[fe80::1%25eth0]" gives "fe80::1%eth0".
    if (m_ipLiteral) {
        stored = stored.substr(1, stored.size() - 2);
    }
    return percentDecoded(stored);
}

std::string URL::path() const
{
    return percentDecoded(percentEncodedPath());
}

std::optional<std::string> URL::query() const
{
    return m_query ? std::optional(percentDecoded(*component(m_query))) : std::nullopt;
}

std::optional<std::string> URL::fragment() const
{
    return m_fragment ? std::optional(percentDecoded(*component(m_fragment))) : std::nullopt;
}

std::vector<URL::QueryItem> URL::queryItems() const
{
    std::vector<QueryItem> items;
    // No query, or an empty one, gives no items, while "?&" gives two items with empty names and
    // no values.
    if (!m_query || m_query->length == 0) {
        return items;
    }
    std::string_view query(m_string.data() + m_query->start, m_query->length);
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        QueryItem item;
        // Only the first "=" splits, so "a=b=c" has the value "b=c". A piece without "=" has a
        // name and no value, unlike "a=", whose value is empty.
        if (const std::size_t equals = piece.find('='); equals != std::string_view::npos) {
            item.name = percentDecoded(piece.substr(0, equals));
            item.value = percentDecoded(piece.substr(equals + 1));
        } else {
            item.name = percentDecoded(piece);
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return items;
}

std::string URL::percentDecoded(std::string_view text)
{
    if (text.find('%') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isEscape(text, i)) {
            // The two hex digits form one byte, high digit first, so "%41" gives "A".
            out.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    // When the decoded bytes are not valid UTF-8, the text is returned still encoded, so "%FF"
    // comes back as "%FF" and not as a lone 0xFF byte.
    return detail::isValidUtf8(out) ? out : std::string(text);
}

} // namespace VarnoletCore
