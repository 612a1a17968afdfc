#include <VarnoletCore/VaultCode.h>

#include <VarnoletCore/ServiceIdentity.h>
#include <VarnoletCore/URL.h>

#include <nlohmann/json.hpp>
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>

namespace VarnoletCore {

namespace {

using nlohmann::json;

// --- A strict reader over parsed JSON ---------------------------------------------------------
// Every value must have the type its key expects; optional keys may be missing or null. Messages
// name the path and the types, never the values (the input holds secrets).

json parseJSON(std::string_view text, const json::parser_callback_t& keep = nullptr)
{
    try {
        return json::parse(text.begin(), text.end(), keep);
    } catch (const json::parse_error& error) {
        // The library's own text quotes the bytes read last, which may be part of a secret.
        throw VaultCode::DecodingError("The data is not valid JSON (error at byte " +
                                       std::to_string(error.byte) + ").");
    } catch (const json::exception&) {
        // The parser throws out_of_range, not parse_error, for a number too large for a double.
        throw VaultCode::DecodingError("The data is not valid JSON (a number is out of range).");
    }
}

std::string article(const char* type)
{
    return std::string(type[0] == 'a' || type[0] == 'o' ? "an " : "a ") + type;
}

[[noreturn]] void mismatch(const char* expected, const json& found, const std::string& path)
{
    throw VaultCode::DecodingError("Expected " + article(expected) + " at " + path + ", found " +
                                   found.type_name() + ".");
}

const json& expectArray(const json& value, const std::string& path)
{
    if (!value.is_array()) {
        mismatch("array", value, path);
    }
    return value;
}

const json& expectObject(const json& value, const std::string& path)
{
    if (!value.is_object()) {
        mismatch("object", value, path);
    }
    return value;
}

std::string member(const std::string& path, const char* key)
{
    return path + "." + key;
}

std::string element(const std::string& path, std::size_t index)
{
    return path + "[" + std::to_string(index) + "]";
}

std::string requiredString(const json& object, const char* key, const std::string& path)
{
    const auto it = object.find(key);
    if (it == object.end()) {
        throw VaultCode::DecodingError("Missing \"" + std::string(key) + "\" in " + path + ".");
    }
    if (!it->is_string()) {
        mismatch("string", *it, member(path, key));
    }
    return it->get<std::string>();
}

// The member when present and not null.
const json* optionalMember(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> optionalString(const json& object, const char* key, const std::string& path)
{
    const json* value = optionalMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        mismatch("string", *value, member(path, key));
    }
    return value->get<std::string>();
}

// --- The parts of `bw list items` that are read -----------------------------------------------

struct Item {
    struct Login {
        std::optional<std::string> username;
        std::optional<std::string> totp;
        std::vector<std::optional<std::string>> uris; // each URI object's "uri"
    };
    std::string id;
    std::string name;
    std::optional<Login> login;
};

// The top-level array of objects, each decoded by `decodeObject(object, path)`.
template <typename Decode> auto decodeArray(std::string_view text, Decode decodeObject)
{
    const json root = parseJSON(text);
    const json& array = expectArray(root, "the top level");
    std::vector<decltype(decodeObject(array, std::string()))> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        const std::string path = element("", i);
        out.push_back(decodeObject(expectObject(array[i], path), path));
    }
    return out;
}

Item decodeItem(const json& object, const std::string& path)
{
    Item item;
    item.id = requiredString(object, "id", path);
    item.name = requiredString(object, "name", path);
    if (const json* login = optionalMember(object, "login")) {
        const std::string loginPath = member(path, "login");
        expectObject(*login, loginPath);
        Item::Login decoded;
        decoded.username = optionalString(*login, "username", loginPath);
        decoded.totp = optionalString(*login, "totp", loginPath);
        if (const json* uris = optionalMember(*login, "uris")) {
            const std::string urisPath = member(loginPath, "uris");
            expectArray(*uris, urisPath);
            for (std::size_t u = 0; u < uris->size(); ++u) {
                const std::string uriPath = element(urisPath, u);
                decoded.uris.push_back(optionalString(expectObject((*uris)[u], uriPath), "uri", uriPath));
            }
        }
        item.login = std::move(decoded);
    }
    return item;
}

// The items of the list as the parser finishes each one, in order, and the first that failed.
struct ItemStream {
    std::vector<Item> items;
    std::optional<VaultCode::DecodingError> error;
    std::size_t count = 0;

    void take(const json& value)
    {
        const std::string path = element("", count++);
        if (error) {
            return;
        }
        try {
            items.push_back(decodeItem(expectObject(value, path), path));
        } catch (const VaultCode::DecodingError& failure) {
            error = failure;
        }
    }
};

// Parses `bw list items` output without ever holding its tree. The list holds every password,
// note, custom field and password history of the vault, and a full tree of it takes several times
// the text's size. Each element of the top-level array is decoded as soon as the parser has
// finished it, then dropped; within an element only the members the import reads are kept (the
// item's "id", "name" and "login", the login's "username", "totp" and "uris", each URI object's
// "uri"), by key, so every value that is read keeps its type and every array that is read keeps
// its elements (their positions name the place of a decoding error). A container where an object
// is expected (or the reverse) keeps only its own type, which is all its error message shows.
//
// A decoding error is only recorded here: the whole text must parse first, so a syntax error
// anywhere is still the one reported, as when the tree was built in full.
class BitwardenFilter {
public:
    explicit BitwardenFilter(std::shared_ptr<ItemStream> stream) : m_stream(std::move(stream)) {}

    bool operator()(int depth, json::parse_event_t event, const json& parsed)
    {
        const auto at = static_cast<std::size_t>(depth);
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start: {
            // Called for every container, also inside dropped ones (whose ends are not reported):
            // the kinds are therefore kept by depth, not pushed and popped.
            const Kind kind = childKind(at, event == json::parse_event_t::object_start);
            m_kinds.resize(at + 1);
            m_keys.resize(at + 1);
            m_kinds[at] = kind;
            return keepElement(at);
        }
        case json::parse_event_t::key: {
            const Kind object = m_kinds[at - 1];
            const std::string& key = parsed.get_ref<const std::string&>();
            const Key read = readKey(object, key);
            m_keys[at - 1] = read;
            return read != Key::unread;
        }
        case json::parse_event_t::value:
            if (isListElement(at)) {
                m_stream->take(parsed);
                return false;
            }
            return keepElement(at);
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            // Reported with the depth of the container that ends.
            if (isListElement(at)) {
                m_stream->take(parsed);
                return false;
            }
            return true;
        }
        return true;
    }

private:
    enum class Kind { list, item, login, uris, uri, other };
    enum class Key { unread, login, uris, scalar };

    static Key readKey(Kind object, const std::string& key)
    {
        switch (object) {
        case Kind::item:
            return key == "login" ? Key::login : key == "id" || key == "name" ? Key::scalar : Key::unread;
        case Kind::login:
            return key == "uris" ? Key::uris : key == "username" || key == "totp" ? Key::scalar : Key::unread;
        case Kind::uri:
            return key == "uri" ? Key::scalar : Key::unread;
        default:
            return Key::unread;
        }
    }

    // The kind of a container opened at `depth`, from its parent and, in an object, its key.
    Kind childKind(std::size_t depth, bool isObject) const
    {
        if (depth == 0) {
            return isObject ? Kind::other : Kind::list;
        }
        const Kind parent = m_kinds[depth - 1];
        const Key key = m_keys[depth - 1];
        if (parent == Kind::list && isObject) {
            return Kind::item;
        }
        if (parent == Kind::item && key == Key::login && isObject) {
            return Kind::login;
        }
        if (parent == Kind::login && key == Key::uris && !isObject) {
            return Kind::uris;
        }
        if (parent == Kind::uris && isObject) {
            return Kind::uri;
        }
        return Kind::other;
    }

    // An element of an array that is not read (a mistyped container) need not be kept; an element
    // of the list or of a login's "uris" must, whatever it is, for its type and its position.
    bool keepElement(std::size_t depth) const { return depth == 0 || m_kinds[depth - 1] != Kind::other; }

    bool isListElement(std::size_t depth) const { return depth == 1 && m_kinds[0] == Kind::list; }

    std::shared_ptr<ItemStream> m_stream;
    std::vector<Kind> m_kinds; // by depth: the container open there
    std::vector<Key> m_keys;   // by depth: what the last key of the object open there names
};

VaultCode decodeStored(const json& object, const std::string& path)
{
    VaultCode code;
    code.id = requiredString(object, "id", path);
    code.name = requiredString(object, "name", path);
    code.username = optionalString(object, "username", path);
    code.domain = optionalString(object, "domain", path);
    code.secret = requiredString(object, "secret", path);
    return code;
}

// The host of a login's address when it is a web address whose host has a dot.
std::optional<std::string> webHost(std::string_view address)
{
    const std::string text = address.find("://") == std::string_view::npos ? "https://" + std::string(address)
                                                                           : std::string(address);
    const std::optional<URL> url = URL::parse(text);
    if (!url) {
        return std::nullopt;
    }
    std::string scheme = url->scheme().value_or("");
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    std::optional<std::string> host = url->host();
    if (!host || host->find('.') == std::string::npos) {
        return std::nullopt;
    }
    return host;
}

// Root-locale collation at secondary strength: "Alpha" and "alpha" are equal, "é" sorts after "e"
// but beside it, and digits and punctuation take their standard places.
std::unique_ptr<icu::Collator> nameCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !collator) {
        std::abort();
    }
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

} // namespace

std::optional<TOTP> VaultCode::totp() const
{
    return TOTP::parse(secret);
}

std::vector<VaultCode> VaultCode::fromBitwarden(std::string_view text)
{
    // 1. Decode the whole array first: a mistyped field anywhere fails the import.
    const auto stream = std::make_shared<ItemStream>();
    expectArray(parseJSON(text, BitwardenFilter(stream)), "the top level");
    if (stream->error) {
        throw *stream->error;
    }
    const std::vector<Item> items = std::move(stream->items);

    // 2. One record per login whose TOTP field can produce codes.
    std::vector<VaultCode> codes;
    for (const Item& item : items) {
        if (!item.login || !item.login->totp || !TOTP::parse(*item.login->totp)) {
            continue;
        }
        VaultCode code;
        code.id = item.id;
        code.name = item.name;
        if (item.login->username && !item.login->username->empty()) {
            code.username = item.login->username;
        }
        for (const std::optional<std::string>& uri : item.login->uris) {
            if (!uri) {
                continue;
            }
            if (const std::optional<std::string> host = webHost(*uri)) {
                code.domain = ServiceIdentity::registrable(*host);
                break;
            }
        }
        code.secret = *item.login->totp;
        codes.push_back(std::move(code));
    }

    // 3. By name, keeping the input order of equal names.
    const std::unique_ptr<icu::Collator> collator = nameCollator();
    std::stable_sort(codes.begin(), codes.end(), [&collator](const VaultCode& a, const VaultCode& b) {
        UErrorCode status = U_ZERO_ERROR;
        return collator->compareUTF8(icu::StringPiece(a.name.data(), static_cast<int32_t>(a.name.size())),
                                     icu::StringPiece(b.name.data(), static_cast<int32_t>(b.name.size())),
                                     status) == UCOL_LESS;
    });
    return codes;
}

std::string VaultCode::toJSON(const std::vector<VaultCode>& codes)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const VaultCode& code : codes) {
        nlohmann::ordered_json object;
        object["id"] = code.id;
        object["name"] = code.name;
        if (code.username) {
            object["username"] = *code.username;
        }
        if (code.domain) {
            object["domain"] = *code.domain;
        }
        object["secret"] = code.secret;
        array.push_back(std::move(object));
    }
    // Every decoding path yields valid UTF-8; replacing keeps the call from throwing should a
    // caller hand in other bytes.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<VaultCode> VaultCode::fromJSON(std::string_view text)
{
    return decodeArray(text, decodeStored);
}

} // namespace VarnoletCore
