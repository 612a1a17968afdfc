/*
 * Derives a display name and a web domain for the sender of a mail or a text message. name takes a
 * mail's display name unless it looks like a role account, then a service named in the text, then
 * the capitalised first label of the sender host's registrable domain; a text message goes
 * straight to the text, else the raw address. domain takes a mail sender's host, then an origin
 * found in the text, then a fixed table keyed by the service name. Both reduce hosts through
 * registrable.
 */
#include <VarnoletCore/ServiceIdentity.h>

#include "CodeExtractorDetail.h"
#include "Regex.h"
#include "Unicode.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace VarnoletCore::ServiceIdentity {

using namespace detail;

namespace {

// Role accounts rather than a service: any no-reply or notification name, and the bare role words.
const Regex& genericSender()
{
    // The unanchored alternatives can hit anywhere in the name, while the bare role words count
    // only when they are the whole trimmed name, so "Support" is a role account but "Acme Support"
    // is not.
    static const Regex pattern(
        "(?i)no.?reply|do.?not.?reply|notifications?|^(info|support|security|accounts?|team|mailer)$", 0,
        "VarnoletCore/ServiceIdentity", 34);
    return pattern;
}

// The web domain of services that text messages name without any address (keys lower-case, no spaces).
const std::map<std::string, std::string, std::less<>>& knownDomains()
{
    static const std::map<std::string, std::string, std::less<>> domains = {
        {"google", "google.com"},
        {"apple", "apple.com"},
        {"appleaccount", "apple.com"},
        {"microsoft", "microsoft.com"},
        {"amazon", "amazon.com"},
        {"paypal", "paypal.com"},
        {"whatsapp", "whatsapp.com"},
        {"facebook", "facebook.com"},
        {"instagram", "instagram.com"},
        {"x", "x.com"},
        {"twitter", "x.com"},
        {"linkedin", "linkedin.com"},
        {"uber", "uber.com"},
        {"airbnb", "airbnb.com"},
        {"revolut", "revolut.com"},
        {"wise", "wise.com"},
        {"n26", "n26.com"},
        {"stripe", "stripe.com"},
        {"link", "link.com"},
        {"coinbase", "coinbase.com"},
        {"binance", "binance.com"},
        {"steam", "steampowered.com"},
        {"discord", "discord.com"},
        {"telegram", "telegram.org"},
        {"signal", "signal.org"},
        {"github", "github.com"},
        {"openai", "openai.com"},
        {"cloudflare", "cloudflare.com"},
        {"tiktok", "tiktok.com"},
        {"slack", "slack.com"},
        {"notion", "notion.com"},
        {"zoom", "zoom.us"},
        {"figma", "figma.com"},
        {"shopify", "shopify.com"},
        {"otpbanka", "otpbanka.si"},
        {"nlb", "nlb.si"},
        {"nlbklik", "nlb.si"},
        {"skb", "skb.si"},
        {"intesasanpaolo", "intesasanpaolobank.si"},
        {"telekom", "telekom.si"},
        {"mojtelekom", "telekom.si"},
        {"a1", "a1.si"},
        {"telemach", "telemach.si"},
        {"bolt", "bolt.eu"},
        {"wolt", "wolt.com"},
    };
    return domains;
}

// The last non-empty piece of an address split at "@" (the host), or nothing when it has none.
std::optional<UString> hostOf(const UString& address)
{
    const std::vector<UString> pieces = split(address, u'@');
    return pieces.empty() ? std::nullopt : std::optional<UString>(pieces.back());
}

} // namespace

std::string name(std::string_view senderName, std::string_view senderAddress, bool isMail,
                 std::string_view text)
{
    // The budget is sized from the byte lengths of the text and the sender name, and it lives
    // until the function returns.
    const CodeExtractorDetail::ReadingBudget budget(int64_t(text.size()) + int64_t(senderName.size()));
    const UString body = fromUtf8(text);
    if (!isMail) {
        // A text message's sender is a phone number or handle; only the text can name the service.
        const auto service = CodeExtractorDetail::service(body);
        // When the text names no service, the raw sender address (a number or handle) is returned
        // as it is.
        return service ? toUtf8(*service) : std::string(senderAddress);
    }

    const UString sender = trimmed(fromUtf8(senderName), TrimSet::SpacesAndTabs);
    // A display name such as "Acme" wins at once; an empty one, or one such as "no-reply", falls
    // through to the text and then to the address.
    if (!sender.isEmpty() && !genericSender().matches(sender)) {
        return toUtf8(sender);
    }
    if (const auto service = CodeExtractorDetail::service(body)) {
        return toUtf8(*service);
    }
    // «accounts.shop.co.test» names «Shop».
    if (const auto host = hostOf(fromUtf8(senderAddress))) {
        // For the host "accounts.shop.co.test", registrable gives "shop.co.test", so the first
        // label "shop" becomes "Shop".
        const std::vector<UString> labels = split(fromUtf8(registrable(toUtf8(*host))), u'.');
        const UString label = labels.empty() ? *host : labels.front();
        // Only the first grapheme cluster is upper-cased, so a letter with combining marks stays
        // whole.
        const int32_t first = clusterEnd(label, 0);
        return toUtf8(uppercased(slice(label, 0, first))) + toUtf8(label, first, label.length());
    }
    // This is reached only when splitting the address gives no piece at all.
    return std::string(senderAddress);
}

std::optional<std::string> domain(std::string_view senderAddress, bool isMail, std::string_view text,
                                  std::string_view service)
{
    if (isMail) {
        // For mail, the sender's host decides even when the text names some other domain; the text
        // is read only when there is no host.
        if (const auto host = hostOf(fromUtf8(senderAddress))) {
            return registrable(toUtf8(*host));
        }
    }
    const CodeExtractorDetail::ReadingBudget budget(int64_t(text.size()));
    const UString body = fromUtf8(text);
    // Group 1 of the first origin match is lower-cased and reduced to its registrable part.
    if (const auto origin = CodeExtractorDetail::originPattern().firstMatch(body)) {
        return registrable(toUtf8(lowercased(origin->text(body, 1))));
    }
    const UString lower = lowercased(fromUtf8(service));
    UString key;
    // The key is the service name lower-cased with all whitespace removed: "Apple Account" becomes
    // "appleaccount", which maps to apple.com.
    for (int32_t i = 0; i < lower.length(); i = lower.moveIndex32(i, 1)) {
        if (!isWhitespace(lower, i)) {
            key.append(lower.char32At(i));
        }
    }
    const auto& domains = knownDomains();
    if (const auto known = domains.find(toUtf8(key)); known != domains.end()) {
        return known->second;
    }
    return std::nullopt;
}

std::string registrable(std::string_view host)
{
    const std::vector<UString> labels = split(lowercased(fromUtf8(host)), u'.');

    // A label counts as numeric only if every code point in it is a number, so "192" is numeric
    // and "1a" is not.
    const auto notNumeric = [](const UString& label) {
        for (int32_t i = 0; i < label.length(); i = label.moveIndex32(i, 1)) {
            if (!isNumber(label, i)) {
                return true;
            }
        }
        return false;
    };
    bool anyNotNumeric = false;
    for (const UString& label : labels) {
        anyNotNumeric = anyNotNumeric || notNumeric(label);
    }

    size_t keep = labels.size();
    if (labels.size() > 2 && anyNotNumeric) {
        static const std::array<UString, 6> secondLevel = {UString(u"co"),  UString(u"com"), UString(u"org"),
                                                           UString(u"net"), UString(u"gov"), UString(u"ac")};
        const UString& secondToLast = labels[labels.size() - 2];
        const bool common =
            std::find(secondLevel.begin(), secondLevel.end(), secondToLast) != secondLevel.end();
        keep = common ? 3 : 2;
    }

    UString joined;
    // keep never exceeds the label count, because 3 is chosen only when there are more than two
    // labels, so the loop start cannot underflow.
    for (size_t i = labels.size() - keep; i < labels.size(); ++i) {
        if (!joined.isEmpty()) {
            joined.append(u'.');
        }
        joined.append(labels[i]);
    }
    return toUtf8(joined);
}

} // namespace VarnoletCore::ServiceIdentity
