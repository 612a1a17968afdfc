#include <VarnoletCore/SignInLink.h>

#include <VarnoletCore/URL.h>

#include "Regex.h"
#include "Unicode.h"

namespace VarnoletCore::SignInLink {

using namespace detail;

namespace {

// Where a pattern that does not compile reports itself.
constexpr const char* kPatternHome = "VarnoletCore/SignInLink";
constexpr int kPatternLine = 24;

Regex compiled(const char* pattern)
{
    return Regex(pattern, UREGEX_CASE_INSENSITIVE, kPatternHome, kPatternLine);
}

struct Patterns {
    // Subjects of verification, sign-in, activation and password-reset mails (English, Slovenian,
    // German).
    Regex context =
        compiled("\\bverif(y|ication)\\b|confirm (your )?(sign|log|e-?mail|account|identity|device)|"
                 "sign[- ]?in (link|request|attempt|to)|log[- ]?in (link|request|attempt|code|to)|"
                 "(secure|magic|one-time) link|activate your|approve (your )?(sign|log)|is (this|it) you|"
                 "password reset|reset your password|potrdi|\\bpovezava za prijavo\\b|"
                 "\\bprijav[ao] v (vaš )?(račun|profil|naročniški center)\\b|aktivir|bestätig|anmeld");
    // Labels of action buttons and links.
    Regex action =
        compiled("\\bverif(y|ication)\\b|confirm|sign[- ]?in|log[- ]?in|magic|activat|approv|authori[sz]|yes|"
                 "it'?s me|was me|continue|reset|potrdi|prijava|prijavi|aktiviraj|bestätig|anmelden|"
                 "click here to (sign|log|verify|confirm)");
    // Action words in a link's path or query.
    Regex actionPath =
        compiled("verif|confirm|magic|log-?in|sign-?in|auth|activat|approv|token=|code=|otp|reset");
    // Footer, social, app-store and image links: never the sign-in link.
    Regex excluded = compiled(
        "unsubscribe|optout|opt-out|preferences|privacy|/terms|/legal|/help|support\\.|/support|mailto:|"
        "facebook\\.com|twitter\\.com|//x\\.com|linkedin\\.com|instagram\\.com|youtube\\.com|tiktok\\.com/@|"
        "apps\\.apple\\.com|play\\.google\\.com|\\.(png|jpe?g|gif|svg)(\\?|$)");
    // Footer links and "this was not me" links.
    Regex excludedLabel = compiled(
        "unsubscribe|view (it )?in (your )?browser|privacy|terms|help center|contact us|didn'?t|not you|"
        "wasn'?t (me|you)|report");
};

const Patterns& patterns()
{
    static const Patterns shared;
    return shared;
}

} // namespace

std::optional<std::string> find(const std::vector<MailLink>& links, std::string_view subject,
                                [[maybe_unused]] std::string_view text)
{
    // A hostile mail can carry thousands of links; the judging of all of them shares one bound, so
    // a message cannot hold the caller (the main thread) for long.
    const SearchBudget budget(2 * kDefaultSearchTimeLimit);
    const Patterns& p = patterns();
    if (!p.context.matches(fromUtf8(subject))) {
        return std::nullopt;
    }

    std::optional<std::pair<std::string, int>> best;
    for (const MailLink& link : links) {
        const std::optional<URL> url = URL::parse(trimmedBytes(link.url, " \t"));
        if (!url) {
            continue;
        }
        if (toUtf8(lowercased(fromUtf8(url->scheme().value_or("")))) != "https") {
            continue;
        }
        if (url->host().value_or("").empty()) {
            continue;
        }
        if (p.excluded.matches(fromUtf8(link.url))) {
            continue;
        }
        const UString label = fromUtf8(link.label);
        if (p.excludedLabel.matches(label) || !p.action.matches(label)) {
            continue;
        }

        const std::string target = url->path() + "?" + url->percentEncodedQuery().value_or("");
        int score = p.actionPath.matches(fromUtf8(target)) ? 5 : 3;
        if (clusterCount(label) < 41) {
            score += 1; // a button-like label rather than a sentence
        }
        if (!best || best->second < score) {
            best.emplace(url->string(), score);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return best->first;
}

} // namespace VarnoletCore::SignInLink
