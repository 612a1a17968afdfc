#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VarnoletCore {

// An absolute or relative URL reference (RFC 3986), split into its components.
//
// Parsing is lenient the way users' links need it: characters that may not stand in a component
// (spaces, non-ASCII text, quotes, braces, a stray "%") are percent-encoded as UTF-8 instead of
// failing, while escapes that are already valid ("%20") are kept. A non-ASCII host of a web scheme
// (http, https, ws, wss, ftp, file) becomes its IDNA ASCII form instead. What still cannot be a URL
// gives nothing: an empty text, an invalid scheme, a port that is not a number from 0 to 65535, a
// malformed IP literal, text after an IP literal's "]" other than a port, a web host holding
// ASCII characters no host may hold, or a relative path whose first segment holds a ":".
//
// Nothing is normalised beyond that: scheme and host keep the case they were written in (callers
// lower-case where they compare), dot segments stay, "%2F" stays encoded in the stored path.
class URL {
public:
    struct QueryItem {
        std::string name;                 // percent-decoded
        std::optional<std::string> value; // percent-decoded; absent when the item has no "="
        bool operator==(const QueryItem&) const = default;
    };

    static std::optional<URL> parse(std::string_view text);

    // The whole URL, with every invalid character percent-encoded.
    const std::string& string() const { return m_string; }

    // The scheme as written (absent for a relative reference).
    std::optional<std::string> scheme() const;

    // Components as stored in `string()`, percent-encoded. The host of an IP literal keeps its
    // brackets here. Absent when the URL has no such component; the host is present (possibly
    // empty) whenever the URL has an authority ("//").
    std::optional<std::string> percentEncodedUser() const;
    std::optional<std::string> percentEncodedPassword() const;
    std::optional<std::string> percentEncodedHost() const;
    std::string percentEncodedPath() const; // always present, possibly empty
    std::optional<std::string> percentEncodedQuery() const;
    std::optional<std::string> percentEncodedFragment() const;

    // The same components percent-decoded. The host of an IP literal loses its brackets. When the
    // decoded bytes are not valid UTF-8 the component is given percent-encoded, as stored.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    std::optional<std::string> host() const;
    std::string path() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    std::optional<int> port() const { return m_port; }

    // The query split at "&", each piece at its first "="; names and values percent-decoded ("+"
    // stays a plus sign). No query, or an empty one, gives no items.
    std::vector<QueryItem> queryItems() const;

    // Percent-decodes `text`; escapes whose bytes do not form valid UTF-8 make it give `text` as it is.
    static std::string percentDecoded(std::string_view text);

    bool operator==(const URL& other) const { return m_string == other.m_string; }

private:
    struct Span {
        std::size_t start = 0;
        std::size_t length = 0;
    };

    URL() = default;
    std::optional<std::string> component(const std::optional<Span>& span) const;

    std::string m_string;
    std::optional<Span> m_scheme;
    std::optional<Span> m_user;
    std::optional<Span> m_password;
    std::optional<Span> m_host;
    Span m_path;
    std::optional<Span> m_query;
    std::optional<Span> m_fragment;
    std::optional<int> m_port;
    bool m_ipLiteral = false;
};

} // namespace VarnoletCore
