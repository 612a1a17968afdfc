#include <VarnoletCore/CodeExtractor.h>

#include "CodeExtractorDetail.h"
#include "Stems.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>

namespace VarnoletCore::CodeExtractorDetail {

using namespace detail;

namespace {

// Where every pattern of the extractor reports itself when it does not compile.
constexpr const char* kPatternHome = "VarnoletCore/CodeExtractor";
constexpr int kPatternLine = 132;

// The time limit of one search over message text, in ICU's units. The dearest pattern, `keyword`, costs
// about 5.5 units per 1,000 characters of ordinary text (prose, newsletters, the keyword itself over and
// over) and no pattern costs more; the limit allows four times that, at any length. A search that
// hostile text drives into super-linear backtracking spends it and counts as no match.
constexpr TimeLimit kSearchTimeLimit{kDefaultSearchTimeLimit, 22};

// All the searches of one reading of a text (its code, validity, service and origin domain, whether it
// speaks of codes) share one budget, sized by the text's UTF-8 bytes. Ordinary text, read in full,
// spends up to about 13.5 units per 1,000 bytes (English prose; a newsletter's text 11, Russian or Greek
// prose 8, Chinese 3.5); the budget allows more than twice that, so only hostile text reaches it, and
// then a message costs at most a few times ordinary prose of its size.
constexpr TimeLimit kReadingBudget{2 * kDefaultSearchTimeLimit, 32};

constexpr uint32_t kCaseInsensitive = UREGEX_CASE_INSENSITIVE;

Regex compiled(const char* pattern, uint32_t flags)
{
    return Regex(pattern, flags, kPatternHome, kPatternLine, kSearchTimeLimit);
}

// --- Patterns ---------------------------------------------------------------------------------

} // namespace

// --- Keywords ---------------------------------------------------------------------------------

// The alternatives of the patterns searched over a whole message only where a match can start, each
// beside the literals that every match of it begins with: the pattern and its prefilter are made
// from one row, so an alternative cannot come without its stems.

const std::vector<Alternative>& keywordWords()
{
    static const std::vector<Alternative> rows = {
        {R"re((?<!(?:postal|zip|post|promo|discount|coupon|country|area|tax|source|referral|gift|voucher|swift|sort|qr|bar|dress) )(?:sicherheits|verifizierungs|bestätigungs|zugangs|anmelde|einmal|login|bestaetigungs|online)?codes?)re",
         {"code", "sicherheits", "verifizierungs", "bestätigungs", "zugangs", "anmelde", "einmal", "login",
          "bestaetigungs", "online"}},
        {R"re(k[oó]d\w*)re", {"kod", "kód"}},
        {R"re(\w*kood\w*)re", {"kood"}, Alternative::Start::inWordBefore},
        {R"re(c[óo]digo)re", {"código", "codigo"}},
        {R"re(codice)re", {"codice"}},
        {R"re(clave)re", {"clave"}},
        {R"re(passcode)re", {"passcode"}},
        {R"re(password)re", {"password"}},
        {R"re(passwort)re", {"passwort"}},
        {R"re(mot de passe)re", {"mot de passe"}},
        {R"re(contraseña)re", {"contraseña"}},
        {R"re(senha)re", {"senha"}},
        {R"re(geslo)re", {"geslo"}},
        {R"re(gesla)re", {"gesla"}},
        {R"re(pin)re", {"pin"}},
        {R"re(otp(?!\s*bank))re", {"otp"}},
        {R"re(token)re", {"token"}},
        {R"re(2fa)re", {"2fa"}},
        {R"re(mfa)re", {"mfa"}},
        {R"re(two[- ]factor)re", {"two"}},
        {R"re(one[- ]time)re", {"one"}},
        {R"re(tek kullan\w*)re", {"tek kullan"}},
        {R"re(usage unique)re", {"usage unique"}},
        {R"re(verif\w*)re", {"verif"}},
        {R"re(vérif\w*)re", {"vérif"}},
        {R"re(authenticat\w*)re", {"authenticat"}},
        {R"re(authentif\w*)re", {"authentif"}},
        {R"re(authori[sz]\w*)re", {"authori"}},
        {R"re(confirm\w*)re", {"confirm"}},
        {R"re(security)re", {"security"}},
        {R"re(sécurité)re", {"sécurité"}},
        {R"re(sign[- ]?in)re", {"sign"}},
        {R"re(log[- ]?in)re", {"log"}},
        {R"re(prijav\w*)re", {"prijav"}},
        {R"re(potrd\w*)re", {"potrd"}},
        {R"re(varnostn\w*)re", {"varnostn"}},
        {R"re(enkratn\w*)re", {"enkratn"}},
        {R"re(bestätig\w*)re", {"bestätig"}},
        {R"re(verifizier\w*)re", {"verifizier"}},
        {R"re(anmelde\w*)re", {"anmelde"}},
        {R"re(код\w*)re", {"код"}},
        {R"re(парол\w*)re", {"парол"}},
        {R"re(κωδικ\w*)re", {"κωδικ"}},
        {R"re([şs]ifre\w*)re", {"şifre", "sifre"}},
        {R"re(do[ğg]rulama)re", {"doğrulama", "dogrulama"}},
        {R"re(m[ãa] (?:x[áa]c (?:minh|nh[ậa]n|th[ựu]c)|k[íi]ch ho[ạa]t|OTP))re", {"mã ", "ma "}},
    };
    return rows;
}

const std::vector<Alternative>& keywordSymbols()
{
    static const std::vector<Alternative> rows = {
        {"验证码", {"验证码"}},
        {"驗證碼", {"驗證碼"}},
        {"动态码", {"动态码"}},
        {"動態碼", {"動態碼"}},
        {"校验码", {"校验码"}},
        {"确认码", {"确认码"}},
        {"认证码", {"认证码"}},
        {"認證碼", {"認證碼"}},
        {"代码", {"代码"}},
        {"コード", {"コード"}},
        {"認証番号", {"認証番号"}},
        {"暗証番号", {"暗証番号"}},
        {"パスワード", {"パスワード"}},
        {"ワンタイム", {"ワンタイム"}},
        {"인증", {"인증"}},
        {"코드", {"코드"}},
        {"비밀번호", {"비밀번호"}},
        {"קוד", {"קוד"}},
        {"אימות", {"אימות"}},
        {"סיסמה", {"סיסמה"}},
        {"رمز", {"رمز"}},
        {"كود", {"كود"}},
        {"تحقق", {"تحقق"}},
        {"کد", {"کد"}},
        {"รหัส", {"รหัส"}},
    };
    return rows;
}

const std::vector<Alternative>& lifetimeWords()
{
    static const std::vector<Alternative> rows = {
        {R"re(expir\w*)re", {"expir"}},   {R"re(valid\w*)re", {"valid"}},   {R"re(velja\w*)re", {"velja"}},
        {R"re(veljav\w*)re", {"veljav"}}, {R"re(gültig\w*)re", {"gültig"}}, {R"re(läuft)re", {"läuft"}},
        {R"re(within)re", {"within"}},    {R"re(zapade\w*)re", {"zapade"}}, {R"re(poteče)re", {"poteče"}},
        {R"re(istek\w*)re", {"istek"}},
    };
    return rows;
}

namespace {

std::string joined(const std::vector<Alternative>& rows)
{
    std::string out;
    for (const Alternative& row : rows) {
        out += out.empty() ? "" : "|";
        out += row.pattern;
    }
    return out;
}

std::string keywordPatternText()
{
    return R"re(\b(?:)re" + joined(keywordWords()) + R"re()\b|)re" + joined(keywordSymbols());
}

std::string lifetimePatternText()
{
    return R"re(\b(?:)re" + joined(lifetimeWords()) +
           R"re()\D{0,24}?\b(\d{1,3})\s*(seconds?|secs?|sekund\w*|minutes?|mins?|minut\w*|hours?|hrs?|ur[aeio]?|stunden?)\b)re";
}

} // namespace

namespace {

// All patterns of the extractor, compiled together on first use and only read afterwards.
struct Patterns {
    Regex origin =
        compiled(R"re((?m)^@([a-z0-9-]+(?:\.[a-z0-9-]+)+)\s+#(?:(?=[a-z]*\d)([a-z0-9]{4,10})\b)?)re",
                 kCaseInsensitive);
    Regex keyword = compiled(keywordPatternText().c_str(), kCaseInsensitive);
    Regex numeric = compiled(
        R"re((?<![\w.,$€£#+/@*])(?<!\d[ -])(\d{3}[ -]\d{3}|\d{4}[ -]\d{4}|\d{4,8})(?![\w%/@€$]|[.,:]\d|[ -]\d))re",
        0);
    Regex alphanumeric = compiled(
        R"re((?<![\w-])([A-Za-z0-9]{3,4}-[A-Za-z0-9]{3,4}|[a-z]{3,8}(?:-[a-z]{3,8}){2,5}|[A-Za-z0-9]{4,10})(?![\w-]))re",
        0);
    Regex introducer =
        compiled(R"re((?:[:=]|\b(?:is|je|ist|lautet|glasi|est|es|è|é))\s*$)re", kCaseInsensitive);
    Regex explicitBefore = compiled(
        R"re((?:(?<!(?:postal|zip|post|promo|discount|coupon|country|area|tax|source|referral|gift|voucher|swift|sort|qr|bar|dress) )(?:sicherheits|verifizierungs|bestätigungs|zugangs|anmelde|einmal|login|bestaetigungs|online)?codes?|kod[aoe]?|passcode|pin|otp|geslo|token|c[óo]digo|codice)\s*(?:is|je|ist|es|est|lautet)?\s*[:=\-–]?\s*$)re",
        kCaseInsensitive);
    // Every label that `explicitBefore` accepts contains one of these stems, so a window without any of
    // them cannot match it. `explicitBefore` tries its look-behind at every position of a window, which
    // makes it by far the dearest per-candidate test; this search spares it for most windows.
    Regex labelStem = compiled(R"re(cod|kod|pin|otp|geslo|token|códig)re", kCaseInsensitive);
    Regex explicitAfter = compiled(
        R"re(^\s*(?:is|je|ist|es|est)\s+(?:your|the|vaša|vaš|vasa|vas|tvoja|tvoj|ihr|dein|la|le|el|il)\b)re",
        kCaseInsensitive);
    Regex referenceLabel = compiled(
        R"re(\b(?:number|no|nr|št|stevilka|številka|ref\w*|id|order|invoice|quote|ticket|case|account|customer|client|member|phone|tel|mobile|fax|iban|card|ending(?: in)?|postal|zip|račun\w*|naročil\w*|pošiljk\w*|tracking|parcel|booking|reservation)\s*[.:#]?\s*(?:no\.?\s*)?[:#]?\s*$|\bref\w*\s+(?:code|kod\w*)\s*[:#]?\s*$|\b(?:text|txt|reply|send)\s+\w+\s+to\s*$)re",
        kCaseInsensitive);
    Regex promo = compiled(
        R"re(\d\s*%|\b(?:off|discount|coupon|promo\w*|voucher|sale|save\s+up\s*to|upto|cashback|popust\w*|akcij\w*|rabatt?)\b)re",
        kCaseInsensitive);
    Regex codeNoun = compiled(
        R"re(\b(?:(?<!(?:postal|zip|post|promo|discount|coupon|country|area|tax|source|referral|gift|voucher|swift|sort|qr|bar|dress) )(?:sicherheits|verifizierungs|bestätigungs|zugangs|anmelde|einmal|login|bestaetigungs|online)?codes?|k[oó]d\w*|passcode|pin|otp|token)\b)re",
        kCaseInsensitive);
    Regex pinLabel = compiled(R"re(\bpin\s*[:=]?\s*$)re", kCaseInsensitive);
    Regex bookingNumber = compiled(
        R"re(\b(?:confirmation|booking|reservation|buchung|rezervacij\w*)(?:\s+(?:number|no\.?|nr\.?|code))?\s*[:#]\s*\d{6,})re",
        kCaseInsensitive);
    Regex urlsAndEmails = compiled(R"re(https?://\S+|www\.\S+|\S+@\S+\.\w+)re", kCaseInsensitive);
    // `urlsAndEmails` without its mail-address branch, which needs an at sign: over a run of text without
    // white space or an at sign, both find the same, but that branch tries every position of the run and
    // reads the rest of the run from each, which over a paragraph of Chinese (no spaces) is quadratic.
    Regex webAddresses = compiled(R"re(https?://\S+|www\.\S+)re", kCaseInsensitive);
    // A whole run of at least 256 (kLongRun) characters without white space, holding no at sign.
    Regex longRunWithoutAtSign = compiled(R"re((?<!\S)[^\s@]{256,}(?!\S))re", 0);
    Regex cjkDigitSeam = compiled(
        R"re((?<=[\p{Han}\p{Hiragana}\p{Katakana}\p{Hangul}\p{Thai}])(?=\d)|(?<=\d)(?=[\p{Han}\p{Hiragana}\p{Katakana}\p{Hangul}\p{Thai}]))re",
        0);
    Regex bidiMark = compiled(R"re([\u200E\u200F\u202A-\u202E\u2066-\u2069])re", 0);
    Regex lifetime = compiled(lifetimePatternText().c_str(), kCaseInsensitive);
    // Tried in this order: a bracketed tag opening the text, a name before a colon opening the text,
    // "is your NAME code", "your NAME code", and a name after a preposition.
    std::array<Regex, 5> service = {
        compiled(R"re(^\s*(?:<#>\s*)?[\[【]([^\]】\n]{2,30})[\]】])re", 0),
        compiled(R"re(^\s*(?:<#>\s*)?([A-Z][\w&.'’ -]{1,24}?)\s*:\s)re", 0),
        compiled(
            R"re((?i:is your)\s+([A-Z][\w&.'’-]*(?:\s+[A-Z][\w&.'’-]*)?)\s+(?i:(?:verification|security|login|sign[- ]in|authentication|confirmation|one[- ]time|access)\s+)?(?i:code|passcode|pin|otp))re",
            0),
        compiled(
            R"re((?i:your)\s+([A-Z][\w&.'’-]*(?:\s+[A-Z][\w&.'’-]*)?)\s+(?i:(?:verification|security|login|sign[- ]in|authentication|confirmation|one[- ]time|access)\s+)?(?i:code|passcode|pin|otp))re",
            0),
        compiled(
            R"re((?i:\b(?:to|for|from|with|into|at|on|v|za|pri|na|für|bei))\s+([A-Z][\w&.'’-]+(?:\s+[A-Z][\w&.'’-]+)?))re",
            0),
    };
};

const Patterns& patterns()
{
    static const Patterns compiledOnce;
    return compiledOnce;
}

} // namespace

const Regex& originPattern()
{
    return patterns().origin;
}

const Regex& keywordPattern()
{
    return patterns().keyword;
}

// --- Where a match can start -----------------------------------------------------------------

// The patterns searched over a whole message are tried only at the offsets where one of their
// matches can begin, found by a scan of the text far cheaper than the pattern's own search; the
// matches are those of the whole-text search (Regex::forEachMatchAt).

namespace {

// The stems of `alternatives` that start where `start` says.
std::vector<const char*> stemsOf(std::initializer_list<const std::vector<Alternative>*> tables,
                                 Alternative::Start start)
{
    std::vector<const char*> stems;
    for (const std::vector<Alternative>* table : tables) {
        for (const Alternative& row : *table) {
            if (row.start == start) {
                stems.insert(stems.end(), row.stems.begin(), row.stems.end());
            }
        }
    }
    return stems;
}

const Stems& keywordStems()
{
    static const Stems stems(stemsOf({&keywordWords(), &keywordSymbols()}, Alternative::Start::atStem));
    return stems;
}

// The stems of the alternatives that begin in the word before them («\w*kood\w*»).
const Stems& wordRunStems()
{
    static const Stems stems(stemsOf({&keywordWords(), &keywordSymbols()}, Alternative::Start::inWordBefore));
    return stems;
}

// At least ICU's word characters (`\w`), and the marks and format characters a word boundary
// looks through.
bool mayBeWordCharacter(UChar32 c)
{
    static const icu::UnicodeSet word = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet set(UString(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Cf}\\u200c\\u200d]"), status);
        set.freeze();
        return set;
    }();
    return word.contains(c);
}

// At least every character that `\s` matches, however ICU draws it (White_Space, or tab, line feed,
// form feed, carriage return and category Z).
bool mayBeSpace(UChar32 c)
{
    if (c < 0x80) {
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    }
    return u_isUWhiteSpace(c) || isWhitespaceOrNewline(c);
}

// Characters that `\s` matches however ICU draws it: white space other than the vertical tab and
// U+0085, which category Z leaves out.
bool isSurelySpace(UChar32 c)
{
    if (c < 0x80) {
        return c == u' ' || (c >= 0x09 && c <= 0x0D && c != 0x0B);
    }
    return c != 0x85 && u_isUWhiteSpace(c);
}

std::vector<int32_t> sortedUnique(std::vector<int32_t> offsets)
{
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

std::vector<int32_t> keywordStarts(const UString& text)
{
    std::vector<int32_t> starts;
    keywordStems().find(text, starts);
    std::vector<int32_t> koods;
    wordRunStems().find(text, koods);
    if (koods.empty()) {
        return starts;
    }
    // «\w*kood\w*» starts at a word boundary before the «kood», all word characters between: every
    // offset of that run is tried (a try that is no word boundary fails at once). Runs before two
    // «kood»s of one word overlap, and are walked once.
    int32_t walked = -1;
    for (const int32_t kood : koods) {
        starts.push_back(kood);
        for (int32_t i = kood; i > walked + 1 && i > 0;) {
            i = text.moveIndex32(i, -1);
            if (!mayBeWordCharacter(text.char32At(i))) {
                break;
            }
            starts.push_back(i);
        }
        walked = kood;
    }
    return sortedUnique(std::move(starts));
}

std::vector<int32_t> lifetimeStarts(const UString& text)
{
    static const Stems stems(stemsOf({&lifetimeWords()}, Alternative::Start::atStem));
    std::vector<int32_t> starts;
    stems.find(text, starts);
    return starts;
}

// `urlsAndEmails`: a web address begins with «http» or «www.»; a mail address («\S+@\S+\.\w+») only
// where a run of non-space characters begins that holds further on an at sign, and after it (one
// character between) a full stop before a word character. Tried from a later offset of the run, the
// mail branch finds nothing it would not have found from the run's start, and a run holds at most one
// mail address: the first «\S+» takes the rightmost at sign that can end it.
std::vector<int32_t> addressStarts(const UString& text)
{
    static const Stems web{"http", "www."};
    std::vector<int32_t> starts;
    web.find(text, starts);
    std::vector<int32_t> runs;
    int32_t lastDot = -1;      // the last full stop before a word character in the run ahead
    bool addressAhead = false; // an at sign ahead in the run with such a full stop after it
    for (int32_t i = text.length(); i > 0;) {
        const int32_t after = i;
        i = text.moveIndex32(i, -1);
        const UChar32 c = text.char32At(i);
        // A run may start here under either reading of `\s`.
        const bool runStart = !isSurelySpace(c) && (i == 0 || mayBeSpace(text.char32At(i - 1)));
        if (runStart && addressAhead) {
            runs.push_back(i);
        }
        if (isSurelySpace(c)) {
            lastDot = -1;
            addressAhead = false;
        } else if (c == u'.' && lastDot < 0 && after < text.length() &&
                   mayBeWordCharacter(text.char32At(after)) && !isSurelySpace(text.char32At(after))) {
            lastDot = i;
        } else if (c == u'@' && lastDot >= 0 && text.moveIndex32(after, 1) <= lastDot) {
            addressAhead = true;
        }
    }
    starts.insert(starts.end(), runs.rbegin(), runs.rend());
    return sortedUnique(std::move(starts));
}

// The mail branch of `urlsAndEmails` («\S+@\S+\.\w+») decided without the engine, whose backtracking
// over a run with many at signs after its last «.\w» reads the rest of the run once for each of them.
// From an offset s of a run [.., e) the first «\S+» ends at the rightmost at sign a > s that leaves a
// character before the run's last full stop D with a word character after it (the second «\S+» takes
// the rest up to D), and the match ends where the word characters after D do. Asked at increasing
// offsets, each run is read once.
class MailAddresses {
public:
    explicit MailAddresses(const UString& text) : m_text(text) {}

    std::optional<Range> at(int32_t start)
    {
        if (start >= m_runEnd) {
            read(start);
        }
        if (m_atSign <= start) {
            return std::nullopt;
        }
        return Range{start, m_end};
    }

private:
    void read(int32_t start)
    {
        const int32_t length = m_text.length();
        m_atSign = -1;
        int32_t lastAtSign = -1;   // the last at sign read
        int32_t atSignBefore = -1; // the one before it
        int32_t dot = -1;          // the last full stop before a word character
        int32_t i = start;
        while (i < length) {
            const UChar32 c = m_text.char32At(i);
            if (isPatternSpace(c)) {
                break;
            }
            const int32_t next = m_text.moveIndex32(i, 1);
            if (c == u'@') {
                atSignBefore = lastAtSign;
                lastAtSign = i;
            } else if (c == u'.' && next < length && isPatternWordCharacter(m_text.char32At(next))) {
                dot = i;
                // The at sign must leave at least one character before the full stop.
                m_atSign = lastAtSign >= 0 && lastAtSign + 1 < i ? lastAtSign : atSignBefore;
            }
            i = next;
        }
        m_runEnd = std::max(i, m_text.moveIndex32(start, 1));
        if (dot < 0) {
            m_atSign = -1;
            return;
        }
        m_end = m_text.moveIndex32(dot, 1);
        while (m_end < length && isPatternWordCharacter(m_text.char32At(m_end))) {
            m_end = m_text.moveIndex32(m_end, 1);
        }
    }

    const UString& m_text;
    int32_t m_runEnd = 0;  // the end of the run read last
    int32_t m_atSign = -1; // where its first «\S+» ends, or -1 when the branch cannot match in it
    int32_t m_end = 0;     // where its match ends
};

// `cjkDigitSeam` matches only right before a decimal digit that follows a CJK or Thai character, or
// right after one that such a character follows; none of those characters is ASCII.
std::vector<int32_t> seamStarts(const UString& text)
{
    std::vector<int32_t> starts;
    const int32_t length = text.length();
    for (int32_t i = 0; i < length;) {
        const char16_t unit = text.charAt(i);
        const int32_t next = unit < 0x80 ? i + 1 : text.moveIndex32(i, 1);
        const bool digit = unit < 0x80 ? (unit >= u'0' && unit <= u'9')
                                       : u_charType(text.char32At(i)) == U_DECIMAL_DIGIT_NUMBER;
        if (digit) {
            if (i > 0 && text.charAt(i - 1) >= 0x80 && (starts.empty() || starts.back() != i)) {
                starts.push_back(i);
            }
            if (next < length && text.charAt(next) >= 0x80) {
                starts.push_back(next);
            }
        }
        i = next;
    }
    return starts;
}

// The last service pattern: a preposition of at most four letters, white space, then a capital
// A to Z. It is tried in the few code points before the white space before each such capital.
constexpr int32_t kPrepositionReach = 6;

std::vector<int32_t> prepositionStarts(const UString& text)
{
    std::vector<int32_t> starts;
    for (int32_t u = 1; u < text.length(); ++u) {
        const char16_t c = text.charAt(u);
        if (c < u'A' || c > u'Z' || !mayBeSpace(text.char32At(text.moveIndex32(u, -1)))) {
            continue;
        }
        int32_t w = u;
        while (w > 0 && mayBeSpace(text.char32At(text.moveIndex32(w, -1)))) {
            w = text.moveIndex32(w, -1);
        }
        for (int32_t i = w, n = 0; i > 0 && n < kPrepositionReach; ++n) {
            i = text.moveIndex32(i, -1);
            starts.push_back(i);
        }
    }
    return sortedUnique(std::move(starts));
}

bool isAsciiAlphanumeric(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// `alphanumeric` matches runs of ASCII letters, digits and hyphens. A candidate of lowercase letters
// alone is never plausible, so it is tried only where the run it lies in holds a capital, a digit or
// a hyphen. Leaving out the others leaves out no other match: none starts inside a candidate, whose
// characters the look-behind refuses before it.
std::vector<int32_t> alphanumericStarts(const UString& text)
{
    std::vector<int32_t> starts;
    const int32_t length = text.length();
    for (int32_t i = 0; i < length;) {
        const char16_t c = text.charAt(i);
        if (!isAsciiAlphanumeric(c) && c != u'-') {
            ++i;
            continue;
        }
        int32_t end = i;
        bool telling = false;
        while (end < length && (isAsciiAlphanumeric(text.charAt(end)) || text.charAt(end) == u'-')) {
            const char16_t r = text.charAt(end);
            telling = telling || (r >= u'A' && r <= u'Z') || (r >= u'0' && r <= u'9') || r == u'-';
            ++end;
        }
        if (telling) {
            for (int32_t p = i; p < end; ++p) {
                if (text.charAt(p) != u'-' && (p == 0 || !isAsciiAlphanumeric(text.charAt(p - 1)))) {
                    starts.push_back(p);
                }
            }
        }
        i = end;
    }
    return starts;
}

} // namespace

std::vector<Range> keywordMatches(const UString& text)
{
    std::vector<Range> ranges;
    keywordPattern().forEachMatchAt(text, keywordStarts(text), [&](const detail::Match& match) {
        ranges.push_back(match.range);
        return true;
    });
    return ranges;
}

bool speaksOfCodes(const UString& text)
{
    return keywordPattern().firstMatchAt(text, keywordStarts(text)).has_value();
}

// --- Budget -----------------------------------------------------------------------------------

ReadingBudget::ReadingBudget(int64_t length)
{
    if (!detail::SearchBudget::current()) {
        m_own.emplace(kReadingBudget.forLength(length));
    }
}

// --- Cleaning ---------------------------------------------------------------------------------

namespace {

// The least length of a run searched for web addresses alone; see `longRunWithoutAtSign`.
constexpr int32_t kLongRun = 256;

// Whether the text may hold a run of kLongRun characters without white space or an at sign: it has one
// between plain spaces, tabs and line breaks, which are white space to every pattern.
bool mayHoldLongRun(const UString& text)
{
    int32_t run = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.charAt(i);
        run = (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'@') ? 0 : run + 1;
        if (run >= kLongRun) {
            return true;
        }
    }
    return false;
}

} // namespace

UString withoutAddresses(const UString& text)
{
    const Patterns& p = patterns();
    if (!WholeTextSearches::active()) {
        // The whole-text search's try at each offset: a web address first, as the alternation has it.
        Regex::Tries web(p.webAddresses, text);
        MailAddresses mail(text);
        UString out(text.length(), 0, 0);
        int32_t copied = 0;
        for (const int32_t start : addressStarts(text)) {
            if (start < copied) {
                continue;
            }
            std::optional<Range> found;
            if (const std::optional<detail::Match> address = web.at(start)) {
                found = address->range;
            } else if (web.gaveUp()) {
                break;
            } else {
                found = mail.at(start);
            }
            if (found) {
                out.append(text, copied, found->start - copied);
                out.append(u' ');
                copied = found->end;
            }
        }
        if (copied == 0) {
            return text;
        }
        out.append(text, copied, text.length() - copied);
        return out;
    }
    // The whole-text search, spared only the quadratic work over long runs without an at sign.
    if (!mayHoldLongRun(text)) {
        return p.urlsAndEmails.replaceAll(text, UString(u' '));
    }
    UString out;
    int32_t copied = 0;
    const auto replaceIn = [&](const Regex& pattern, int32_t from, int32_t to) {
        pattern.forEachMatch(text, from, to, [&](const detail::Match& match) {
            out.append(text, copied, match.range.start - copied);
            out.append(u' ');
            copied = match.range.end;
            return true;
        });
    };
    int32_t searched = 0;
    p.longRunWithoutAtSign.forEachMatch(text, 0, -1, [&](const detail::Match& run) {
        replaceIn(p.urlsAndEmails, searched, run.range.start);
        replaceIn(p.webAddresses, run.range.start, run.range.end);
        searched = run.range.end;
        return true;
    });
    replaceIn(p.urlsAndEmails, searched, text.length());
    out.append(text, copied, text.length() - copied);
    return out;
}

UString clean(const UString& text)
{
    UString out(text);
    out.findAndReplace(UString(char16_t(0x00A0)), UString(u' '));
    out = patterns().bidiMark.replaceAll(out, UString());
    // Addresses are full of digit runs and code-like words that are never the code.
    out = withoutAddresses(out);
    // CJK and Thai write no space before a number: «验证码123456» becomes «验证码 123456».
    return patterns().cjkDigitSeam.replaceAllAt(out, seamStarts(out), UString(u' '));
}

// --- Code extraction --------------------------------------------------------------------------

namespace {

// Characters of context on either side of a candidate.
constexpr int32_t kWindow = 40;
// The least score a code must reach.
constexpr double kThreshold = 4.0;

enum class Pass { Numeric, Alphanumeric };

// What one extraction knows about the whole cleaned text; shared by all its candidates.
struct Reading {
    Reading(const UString& text, const LineIndex& lines) : text(text), lines(lines) {}

    const UString& text;
    const LineIndex& lines;
    bool shouting = false;
    std::vector<Range> keywords; // every keyword match, in text order

    // Searched on first need only.
    std::optional<bool> bookingNumber;
    // Candidates of one line share their two-line context: the last one searched for promotion words.
    Range promoContext{-1, -1};
    bool promoInContext = false;

    bool hasBookingNumber()
    {
        if (!bookingNumber) {
            bookingNumber = patterns().bookingNumber.matches(text);
        }
        return *bookingNumber;
    }

    bool promotes(Range context)
    {
        if (context != promoContext) {
            promoContext = context;
            promoInContext = patterns().promo.matches(text, context.start, context.end);
        }
        return promoInContext;
    }
};

struct Weighed {
    UString value;
    double score;
};

double lengthScore(int32_t characters)
{
    switch (characters) {
    case 6:
        return 3.0;
    case 4:
    case 8:
        return 2.0;
    case 5:
    case 7:
        return 1.5;
    default:
        return 1.0;
    }
}

bool containsNumber(const UString& text)
{
    bool number = false;
    forEachCluster(text, {0, text.length()}, [&](int32_t start, int32_t) {
        number = isNumber(text, start);
        return !number;
    });
    return number;
}

bool intersects(Range a, Range b)
{
    return std::max(a.start, b.start) < std::min(a.end, b.end);
}

// The distance from the candidate to the nearest keyword reaching into the window, or nothing when
// none does. Keyword matches are in text order and never overlap, so the nearest ones lie right
// beside the candidate, and one further out reaches into the window only if the nearer one does.
std::optional<int32_t> keywordDistance(const std::vector<Range>& keywords, Range window, Range candidate)
{
    const auto beyond = std::partition_point(keywords.begin(), keywords.end(),
                                             [&](Range k) { return k.end <= candidate.start; });
    std::optional<int32_t> distance;
    const auto consider = [&](int32_t d) {
        distance = distance ? std::min(*distance, d) : d;
    };
    if (beyond != keywords.begin() && intersects(*std::prev(beyond), window)) {
        consider(candidate.start - std::prev(beyond)->end);
    }
    if (beyond != keywords.end()) {
        if (beyond->start < candidate.end) {
            consider(0); // overlaps the candidate, which lies inside the window
        } else if (intersects(*beyond, window)) {
            consider(beyond->start - candidate.end);
        }
    }
    return distance;
}

// Runs one candidate through the tests in order; nothing when a test drops it, or when its score
// could not beat `best` (the best score so far) whatever the outcome of the tests left open.
std::optional<Weighed> weigh(Reading& reading, Pass pass, Range candidate, std::optional<double> best)
{
    const UString& text = reading.text;

    // Value: the digits of a number (without its space or hyphen), a letter-and-digit code as written.
    UString value;
    if (pass == Pass::Numeric) {
        forEachCluster(text, candidate, [&](int32_t start, int32_t end) {
            if (isNumber(text, start)) {
                value.append(text, start, end - start);
            }
            return true;
        });
    } else {
        value = slice(text, candidate.start, candidate.end);
        if (!plausibleAlphanumeric(value)) {
            return std::nullopt;
        }
    }
    const bool hasNumber = containsNumber(value);

    // A code alone on its line belongs to the line above it («Your login code:», blank, «ABCD-1234»).
    const Range line = reading.lines.lineHolding(candidate);
    const bool alone = aloneOnLine(candidate, reading.lines);
    const int32_t windowStart = alone ? previousLineStart(line.start, reading.lines) : line.start;

    // Keyword window: the candidate's lines, and for a code alone on its line also the next line when
    // a code noun stands there («123456» above «is your code»).
    int32_t windowEnd = line.end;
    if (alone) {
        // Searched in place: the region starts after a line break, so the look-behind of `codeNoun`,
        // which ICU lets see past a region's start, finds what it would in the line as a text of its own.
        const int32_t next = nextLineEnd(line.end, reading.lines);
        if (patterns().codeNoun.matches(text, line.end, next)) {
            windowEnd = next;
        }
    }
    const std::optional<int32_t> distance =
        keywordDistance(reading.keywords, {windowStart, windowEnd}, candidate);

    // Score, summed in this order.
    const int32_t characters = clusterCount(value);
    const bool year = pass == Pass::Numeric && characters == 4 &&
                      (value.startsWith(UString(u"19")) || value.startsWith(UString(u"20")));
    const auto score = [&](bool explicitly, bool afterReference, bool introducedToo) {
        double sum = lengthScore(characters);
        if (year) {
            sum -= 3;
        }
        if (distance) {
            sum += std::max(0.0, 3.0 - *distance / 30.0);
        }
        if (explicitly) {
            sum += 4;
        }
        if (afterReference) {
            sum -= 5;
        }
        if (introducedToo) {
            sum += 1.5;
        }
        if (alone) {
            sum += 2;
        }
        return sum;
    };
    // The tests left (the searches over the windows and the prefix, the promotion search over the
    // context) can only drop the candidate or lower its score. A candidate that could not be kept even
    // if they all went its way is dropped before them: in a text that repeats one code line thousands
    // of times, every repetition after the first ends here.
    const auto keepable = [&](double atMost) {
        return atMost >= kThreshold && !(best && atMost <= *best);
    };
    if (!keepable(score(true, false, true))) {
        return std::nullopt;
    }

    // Windows, each a text of its own: patterns see nothing beyond them.
    const UString before = slice(text, retreatClusters(text, candidate.start, kWindow), candidate.start);
    const UString after = slice(text, candidate.end, advanceClusters(text, candidate.end, kWindow));

    // Shouting: in a text all in capitals, a capitalised word followed by more words is just a word.
    if (pass == Pass::Alphanumeric && reading.shouting && !hasNumber &&
        !patterns().introducer.matches(before) && lineGoesOnWithLetter(after, {0, after.length()})) {
        return std::nullopt;
    }

    // A PIN beside a booking number is the booking's PIN, not a one-time code.
    if (patterns().pinLabel.matches(before) && reading.hasBookingNumber()) {
        return std::nullopt;
    }

    // Explicit: a code label before it or «is your» after it. Decided where first needed, being dear.
    std::optional<bool> explicitKnown;
    const auto isExplicit = [&] {
        if (!explicitKnown) {
            explicitKnown =
                (patterns().labelStem.matches(before) && patterns().explicitBefore.matches(before)) ||
                patterns().explicitAfter.matches(after);
        }
        return *explicitKnown;
    };

    const bool isIntroduced = introduced(text, windowStart, candidate.start, reading.keywords);
    if (!keepable(score(true, false, isIntroduced))) {
        return std::nullopt;
    }

    // The candidate's line and the non-blank line above it.
    const Range context{previousLineStart(line.start, reading.lines), line.end};

    const bool afterReference = patterns().referenceLabel.matches(before);

    // Words and letter-and-digit strings are everywhere: only a clearly labelled or introduced one
    // with a digit in it counts, and never in a promotion or after a reference label.
    if (pass == Pass::Alphanumeric) {
        if (!(isIntroduced && hasNumber) && !isExplicit()) {
            return std::nullopt;
        }
        if (reading.promotes(context) || afterReference) {
            return std::nullopt;
        }
    }

    if (!distance && !isExplicit()) {
        return std::nullopt;
    }

    // Only a score that can still be kept needs to know whether the candidate is explicit.
    if (!keepable(score(true, afterReference, isIntroduced))) {
        return std::nullopt;
    }
    return Weighed{std::move(value), score(isExplicit(), afterReference, isIntroduced)};
}

} // namespace

std::optional<UString> code(const UString& raw)
{
    // An origin-bound code line names its code outright; only the first such line is looked at.
    if (const auto origin = originPattern().firstMatch(raw); origin && origin->hasGroup(2)) {
        return origin->text(raw, 2);
    }

    const UString text = clean(raw);
    const LineIndex lines(text);
    Reading reading(text, lines);

    // A text written in capitals makes capitalised words no sign of a code.
    int32_t letters = 0;
    int32_t uppercase = 0;
    forEachCluster(text, {0, text.length()}, [&](int32_t start, int32_t end) {
        if (isLetter(text, start)) {
            ++letters;
            uppercase += isUppercase(text, start, end) ? 1 : 0;
        }
        return true;
    });
    reading.shouting = uppercase > 0.6 * letters;

    reading.keywords = keywordMatches(text);
    if (reading.keywords.empty()) {
        return std::nullopt;
    }

    // Numbers first, then letter-and-digit strings, each in text order. Ties keep the earlier
    // candidate, so a number wins a tie against any letter-and-digit string.
    std::optional<UString> best;
    double bestScore = 0.0;
    for (const Pass pass : {Pass::Numeric, Pass::Alphanumeric}) {
        const auto visit = [&](const detail::Match& match) {
            const auto weighed =
                weigh(reading, pass, match.group(1), best ? std::optional(bestScore) : std::nullopt);
            if (weighed && weighed->score >= kThreshold && (!best || weighed->score > bestScore)) {
                best = weighed->value;
                bestScore = weighed->score;
            }
            return true;
        };
        if (pass == Pass::Numeric) {
            patterns().numeric.forEachMatch(text, 0, -1, visit);
        } else {
            patterns().alphanumeric.forEachMatchAt(text, alphanumericStarts(text), visit);
        }
    }
    return best;
}

bool plausibleAlphanumeric(const UString& candidate)
{
    int32_t letters = 0;
    int32_t lowercase = 0;
    int32_t uppercase = 0;
    bool number = false;
    forEachCluster(candidate, {0, candidate.length()}, [&](int32_t start, int32_t end) {
        if (isLetter(candidate, start)) {
            ++letters;
            lowercase += isLowercase(candidate, start, end) ? 1 : 0;
            uppercase += isUppercase(candidate, start, end) ? 1 : 0;
        }
        number = number || isNumber(candidate, start);
        return true;
    });

    // Three or more pieces joined by hyphens are a chain of words, which codes write in lowercase.
    if (candidate.indexOf(u'-') >= 0 && split(candidate, u'-').size() >= 3) {
        return lowercase == letters;
    }
    // Digits alone are the numeric pass's business.
    if (number) {
        return letters > 0;
    }
    // A word of letters only is a code when it is written in capitals.
    return letters >= 5 && uppercase == letters;
}

bool lineGoesOnWithLetter(const UString& text, Range after)
{
    bool letter = false;
    forEachCluster(text, after, [&](int32_t start, int32_t) {
        // Any line terminator ends the line, CR LF included (it is one character, not a line feed):
        // the same message must read the same with either line end.
        if (isLineTerminator(text.char32At(start))) {
            return false;
        }
        if (isWhitespace(text, start)) {
            return true;
        }
        letter = isLetter(text, start);
        return false;
    });
    return letter;
}

namespace {

// How far before its trailing white space a match of `introducer` can start: its longest word,
// «lautet», is six units long.
constexpr int32_t kIntroducerReach = 8;

} // namespace

bool introduced(const UString& text, int32_t windowStart, int32_t candidateStart,
                const std::vector<Range>& keywords)
{
    // `introducer` ends in white space up to the prefix end, so only the tail of the prefix can hold
    // its match. Searching just that tail keeps the cost per candidate independent of how long its
    // line is; transparent bounds let a word boundary at the cut be judged as in the whole prefix
    // (and at the window start, a line start, as at the start of a separate text).
    int32_t tail = candidateStart;
    while (tail > windowStart && mayBeSpace(text.charAt(tail - 1))) {
        --tail;
    }
    const int32_t from = std::max(windowStart, tail - kIntroducerReach);
    if (!patterns().introducer.matchesTransparent(text, from, candidateStart)) {
        return false;
    }
    // A keyword stands in the prefix exactly when a keyword match of the whole text lies inside it:
    // keyword matches never cross a line break, and never end where a candidate starts (candidates
    // follow no word character). The one match the whole text refuses but the prefix would take,
    // «otp» before a candidate «bank…», leaves the prefix ending in «otp», which introduces nothing.
    const auto first = std::partition_point(keywords.begin(), keywords.end(),
                                            [&](Range k) { return k.start < windowStart; });
    return first != keywords.end() && first->end <= candidateStart;
}

bool aloneOnLine(Range range, const LineIndex& lines)
{
    const UString& text = lines.text();
    const Range line = lines.lineHolding(range);
    const auto trimmable = [&](int32_t offset) {
        return inTrimSet(text.char32At(offset), TrimSet::WhitespaceNewlinesAndPunctuation);
    };
    if (range.length() > 0 && !trimmable(range.start) && !trimmable(text.moveIndex32(range.end, -1))) {
        // The trimmed line is the range itself exactly when all around it on its line is trimmed away.
        // Walking outward from the range stops at the first other character, however long the line.
        for (int32_t i = range.start; i > line.start;) {
            i = text.moveIndex32(i, -1);
            if (!trimmable(i)) {
                return false;
            }
        }
        for (int32_t i = range.end; i < line.end; i = text.moveIndex32(i, 1)) {
            if (!trimmable(i)) {
                return false;
            }
        }
        return true;
    }
    const Range rest = trimmedRange(text, line, TrimSet::WhitespaceNewlinesAndPunctuation);
    return text.compare(rest.start, rest.length(), text, range.start, range.length()) == 0;
}

int32_t previousLineStart(int32_t offset, const LineIndex& lines)
{
    if (offset <= 0) {
        return offset;
    }
    const int32_t line = lines.nonBlankAtOrBefore(lines.lineOf(offset - 1));
    return line < 0 ? 0 : lines.line(line).start;
}

int32_t nextLineEnd(int32_t offset, const LineIndex& lines)
{
    const int32_t length = lines.text().length();
    if (offset >= length) {
        return offset;
    }
    const int32_t line = lines.nonBlankAtOrAfter(lines.lineOf(offset));
    return line < 0 ? length : lines.line(line).end;
}

// --- Validity, origin domain and service name -------------------------------------------------

namespace {

std::optional<double> secondsPerUnit(const UString& unit)
{
    static const std::array<UString, 4> seconds = {UString(u"second"), UString(u"seconds"), UString(u"sec"),
                                                   UString(u"secs")};
    static const std::array<UString, 4> minutes = {UString(u"minute"), UString(u"minutes"), UString(u"min"),
                                                   UString(u"mins")};
    static const std::array<UString, 11> hours = {UString(u"hour"),   UString(u"hours"),  UString(u"hr"),
                                                  UString(u"hrs"),    UString(u"ur"),     UString(u"ura"),
                                                  UString(u"ure"),    UString(u"uri"),    UString(u"uro"),
                                                  UString(u"stunde"), UString(u"stunden")};
    const auto among = [&](const auto& words) {
        return std::find(words.begin(), words.end(), unit) != words.end();
    };
    if (among(seconds) || unit.startsWith(UString(u"sekund"))) {
        return 1.0;
    }
    if (among(minutes) || unit.startsWith(UString(u"minut"))) {
        return 60.0;
    }
    if (among(hours)) {
        return 3600.0;
    }
    return std::nullopt;
}

// Words that never make a service name on their own.
bool isStopword(const UString& lowercaseWord)
{
    static const std::array<UString, 9> stopwords = {
        UString(u"verification"), UString(u"security"), UString(u"login"), UString(u"your"), UString(u"the"),
        UString(u"account"),      UString(u"access"),   UString(u"never"), UString(u"don't")};
    return std::find(stopwords.begin(), stopwords.end(), lowercaseWord) != stopwords.end();
}

// Whether some word of the name (split at spaces) is neither a code keyword nor a stopword.
bool namesSomething(const UString& name)
{
    const std::vector<UString> words = split(name, u' ');
    return std::any_of(words.begin(), words.end(), [](const UString& word) {
        return !keywordPattern().matches(word) && !isStopword(lowercased(word));
    });
}

} // namespace

std::optional<double> validity(const UString& text)
{
    // Only the first validity phrase counts, even when it is out of range.
    const auto phrase = patterns().lifetime.firstMatchAt(text, lifetimeStarts(text));
    if (!phrase) {
        return std::nullopt;
    }
    // Digits of other scripts satisfy `\d` but are no number here.
    double number = 0;
    const UString digits = phrase->text(text, 1);
    for (int32_t i = 0; i < digits.length(); ++i) {
        const char16_t c = digits.charAt(i);
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        number = number * 10 + (c - u'0');
    }
    const std::optional<double> perUnit = secondsPerUnit(lowercased(phrase->text(text, 2)));
    if (!perUnit) {
        return std::nullopt;
    }
    const double seconds = number * *perUnit;
    if (seconds < 30 || seconds > 86400) {
        return std::nullopt;
    }
    return seconds;
}

std::optional<UString> originDomain(const UString& text)
{
    if (const auto origin = originPattern().firstMatch(text)) {
        return lowercased(origin->text(text, 1));
    }
    return std::nullopt;
}

std::optional<UString> service(const UString& raw)
{
    const UString text = clean(raw);
    const auto& patternsInOrder = patterns().service;
    for (const Regex& pattern : patternsInOrder) {
        std::optional<UString> name;
        const auto visit = [&](const detail::Match& match) {
            const UString candidate = trimmed(match.text(text, 1), TrimSet::WhitespaceNewlinesAndPunctuation);
            if (clusterCount(candidate) >= 2 && namesSomething(candidate)) {
                name = candidate;
                return false;
            }
            return true;
        };
        if (&pattern == &patternsInOrder.back()) {
            pattern.forEachMatchAt(text, prepositionStarts(text), visit);
        } else {
            pattern.forEachMatch(text, 0, -1, visit);
        }
        if (name) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace VarnoletCore::CodeExtractorDetail

namespace VarnoletCore::CodeExtractor {

namespace {

using CodeExtractorDetail::kReadingBudget;

std::optional<std::string> utf8(const std::optional<detail::UString>& text)
{
    return text ? std::optional<std::string>(detail::toUtf8(*text)) : std::nullopt;
}

} // namespace

MessageBudget::MessageBudget(std::string_view text)
    : m_budget(std::make_unique<detail::SearchBudget>(kReadingBudget.forLength(int64_t(text.size()))))
{
}

MessageBudget::~MessageBudget() = default;

std::optional<std::string> code(std::string_view text)
{
    const CodeExtractorDetail::ReadingBudget budget(int64_t(text.size()));
    return utf8(CodeExtractorDetail::code(detail::fromUtf8(text)));
}

bool hasCodeContext(std::string_view text)
{
    const CodeExtractorDetail::ReadingBudget budget(int64_t(text.size()));
    return CodeExtractorDetail::speaksOfCodes(detail::fromUtf8(text));
}

std::optional<double> validity(std::string_view text)
{
    const CodeExtractorDetail::ReadingBudget budget(int64_t(text.size()));
    return CodeExtractorDetail::validity(detail::fromUtf8(text));
}

std::optional<std::string> originDomain(std::string_view text)
{
    const CodeExtractorDetail::ReadingBudget budget(int64_t(text.size()));
    return utf8(CodeExtractorDetail::originDomain(detail::fromUtf8(text)));
}

std::optional<std::string> service(std::string_view text)
{
    const CodeExtractorDetail::ReadingBudget budget(int64_t(text.size()));
    return utf8(CodeExtractorDetail::service(detail::fromUtf8(text)));
}

} // namespace VarnoletCore::CodeExtractor
