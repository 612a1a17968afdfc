/*
 * Ranks items against a typed query and builds the shortcut list of pinned and recent vault items,
 * keeping pins and recents in the Defaults store. Texts are compared after ICU case folding and
 * the removal of non-spacing marks; in a Turkish or Azerbaijani locale each item is scored with
 * both foldings and the better score kept. `ranked` scores every item through `score`, then
 * stable-sorts the matches on a chain of tie-breaks. `recordUse` and `togglePin` write the store
 * and emit their signal; `shortcuts` and `ranked` only read the members.
 */
#include "CodeSearch.h"

#include "Prefs.h"

#include <VarnoletCore/Text.h>

#include <QLocale>

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    // QString and ICU both hold UTF-16, so the code units pass over unchanged.
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Ascending by Unicode code point. UTF-16 code units sort the same except that surrogates
// (U+D800 to U+DFFF, standing for code points past U+FFFF) come before U+E000 to U+FFFF.
bool codePointLess(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y) {
            continue;
        }
        // Only when both units are at least 0xD800 can the raw order differ. Example: surrogate
        // 0xD83D becomes 0xF83D and 0xE000 becomes 0xD800, so U+E000 sorts first, as its code
        // point is smaller than any past U+FFFF.
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y;
    }
    // With an equal common prefix the shorter string comes first.
    return a.size() < b.size();
}

QStringList sortedByCodePoint(const QSet<QString>& set)
{
    // A QSet iterates in no set order; sorting keeps the stored pin list the same for the same
    // pins.
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end(), codePointLess);
    return list;
}

QString host(const CodeItem& item)
{
    if (!item.link) {
        return {};
    }
    // Empty both when there is no link and when the link has no host.
    return QString::fromStdString(item.link->host().value_or(std::string()));
}

// Turkish and Azerbaijani fold the dotted and dotless i apart: I to ı, İ to i.
bool foldsSpecialI()
{
    const QLocale::Language language = QLocale().language();
    return language == QLocale::Turkish || language == QLocale::Azerbaijani;
}

// Case folded with these options, then the accents gone with the combining marks of the canonical
// decomposition.
QString foldedWith(const QString& text, uint32_t options)
{
    icu::UnicodeString u = toIcu(text);
    u.foldCase(options);
    UErrorCode status = U_ZERO_ERROR;
    // Both instances share `status`, so a failure of either leaves the text case folded but with
    // its accents.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return fromIcu(u);
    }
    const icu::UnicodeString decomposed = nfd->normalize(u, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // NFD splits "é" into "e" and U+0301; dropping the mark leaves "e". NFC then recomposes
        // whatever marks remain of other kinds.
        if (u_charType(c) != U_NON_SPACING_MARK) {
            bare.append(c);
        }
        i += U16_LENGTH(c);
    }
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    // If recomposition fails, the decomposed text without marks is still returned.
    return U_SUCCESS(status) ? fromIcu(composed) : fromIcu(bare);
}

std::vector<QString> words(const QString& text)
{
    std::vector<QString> out;
    qsizetype start = -1;
    // Runs one past the end so that a word reaching the end is closed. "ab  c" gives "ab" and "c";
    // runs of spaces make no empty words, and text of spaces only gives none.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space && start >= 0) {
            out.push_back(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return out;
}

// The order a file browser gives names: letter case second, runs of digits by value, the user's
// locale. Made once per locale: opening a collator loads its rules, and the popover asks on every
// refresh. Null when ICU has no collator for it.
const icu::Collator* nameCollator()
{
    static std::unique_ptr<icu::Collator> collator;
    static QString madeFor;
    static bool made = false;
    const QString locale = QLocale().name();
    // `made` tells the first call from a cached null collator: after a failure nothing is retried
    // until the locale name changes.
    if (!made || locale != madeFor) {
        made = true;
        madeFor = locale;
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale(locale.toUtf8().constData()), status));
        if (U_SUCCESS(status) && collator) {
            // Numeric collation puts "Login 2" before "Login 10".
            collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
        if (U_FAILURE(status)) {
            collator.reset();
        }
    }
    return collator.get();
}

} // namespace

CodeSearch::CodeSearch(Defaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    const QStringList pins = m_defaults.stringList(Prefs::Key::launcherPins);
    m_pins = QSet<QString>(pins.begin(), pins.end());
    // Only the first `maxRecents` stored ids are kept, whatever the file holds.
    m_recents = m_defaults.stringList(Prefs::Key::launcherRecents).mid(0, maxRecents);
}

bool CodeSearch::isPinned(const CodeItem& item) const
{
    // Items from anywhere other than the vault are never pinned, whatever their `sourceKey`.
    return item.origin == CodeItem::Origin::vault && m_pins.contains(item.sourceKey);
}

void CodeSearch::recordUse(const CodeItem& item)
{
    if (item.origin != CodeItem::Origin::vault) {
        return;
    }
    // Recents [a, b, c] after using b become [b, a, c]; using a again changes nothing, so neither
    // the store nor the signal is touched.
    QStringList recents = m_recents;
    recents.removeAll(item.sourceKey);
    recents.prepend(item.sourceKey);
    recents = recents.mid(0, maxRecents);
    if (recents == m_recents) {
        return;
    }
    m_recents = recents;
    m_defaults.set(Prefs::Key::launcherRecents, m_recents);
    emit recentsChanged();
}

void CodeSearch::togglePin(const CodeItem& item)
{
    if (item.origin != CodeItem::Origin::vault) {
        return;
    }
    // `remove` is false when the key was not pinned, which makes this a toggle.
    if (!m_pins.remove(item.sourceKey)) {
        m_pins.insert(item.sourceKey);
    }
    m_defaults.set(Prefs::Key::launcherPins, sortedByCodePoint(m_pins));
    emit pinsChanged();
}

std::vector<CodeItem> CodeSearch::shortcuts(const std::vector<CodeItem>& items) const
{
    std::vector<CodeItem> pinned;
    for (const CodeItem& item : items) {
        if (isPinned(item)) {
            pinned.push_back(item);
        }
    }

    // Without a collator (no ICU data) the names keep their given order. None is opened while there
    // is nothing to order: its rules stay out of memory for a user without pinned logins.
    if (const icu::Collator* collator = pinned.size() > 1 ? nameCollator() : nullptr) {
        // Stable, so pinned items with names the collator finds equal keep their order in `items`.
        std::stable_sort(pinned.begin(), pinned.end(), [&](const CodeItem& a, const CodeItem& b) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            return collator->compare(toIcu(a.service), toIcu(b.service), compareStatus) == UCOL_LESS;
        });
    }

    std::vector<CodeItem> result = std::move(pinned);
    // Walks the recents newest first; an id with no matching item is skipped, and the first item
    // with that key is taken when several share it. Pinned items are excluded, being already at
    // the front.
    for (const QString& id : m_recents) {
        const auto it = std::find_if(items.begin(), items.end(), [&](const CodeItem& item) {
            return item.origin == CodeItem::Origin::vault && item.sourceKey == id && !isPinned(item);
        });
        if (it != items.end()) {
            result.push_back(*it);
        }
    }
    // Pinned items come first, so recents are the ones cut when there are more than
    // `maxShortcuts`.
    if (result.size() > std::size_t(maxShortcuts)) {
        result.resize(maxShortcuts);
    }
    return result;
}

std::vector<CodeItem> CodeSearch::ranked(const std::vector<CodeItem>& items, const QString& query,
                                         const QDateTime& now, bool secrets) const
{
    // After trimming, an empty query scores 0 for every item, so all items are returned, ordered
    // by the later tie-breaks.
    const QString trimmed = QString::fromStdString(VarnoletCore::Text::trimmed(query.toStdString()));
    const QString q = folded(trimmed);
    // Under Turkish folding "LinkedIn" becomes "linkedın" and a typed "linkedin" would miss it: such a
    // locale's search also matches the way the root folding does, and keeps what only its own
    // folding matches (a typed "ı" for an "I").
    const std::optional<QString> rootQ =
        foldsSpecialI() ? std::optional<QString>(rootFolded(trimmed)) : std::nullopt;

    struct Scored {
        const CodeItem* item;
        int score;
        bool live;
        bool pinned;
        std::optional<qsizetype> recent;
    };
    std::vector<Scored> scored;
    for (const CodeItem& item : items) {
        std::optional<int> s = score(item, q, secrets, folded);
        if (rootQ) {
            const std::optional<int> root = score(item, *rootQ, secrets, rootFolded);
            // Lower scores are better: the root score is taken when only it matches or when it is
            // strictly better.
            if (root && (!s || *root < *s)) {
                s = root;
            }
        }
        if (s) {
            // The pointer into `items` stays valid, since `result` is copied out before returning.
            // An item is live only while `now` is strictly before `expires`.
            scored.push_back({&item, *s, now < item.expires, isPinned(item), recentPosition(item)});
        }
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.live != b.live) {
            return a.live;
        }
        if (a.score != b.score) {
            return a.score < b.score;
        }
        if (a.pinned != b.pinned) {
            return a.pinned;
        }
        // Position 0 is the most recently used.
        if (a.recent != b.recent) {
            // An item without a position comes after every item that has one.
            return a.recent && (!b.recent || *a.recent < *b.recent);
        }
        if (a.item->received != b.item->received) {
            return a.item->received > b.item->received;
        }
        // The last tie-break; items with equal dismiss keys keep their order in `items`.
        return codePointLess(a.item->dismissKey, b.item->dismissKey);
    });

    std::vector<CodeItem> result;
    result.reserve(scored.size());
    for (const Scored& s : scored) {
        result.push_back(*s.item);
    }
    return result;
}

std::optional<int> CodeSearch::score(const CodeItem& item, const QString& q, bool secrets, Fold fold) const
{
    // Every item matches an empty query, with the best score.
    if (q.isEmpty()) {
        return 0;
    }
    // An absent domain or host folds to an empty name; it cannot equal, start with or contain the
    // non-empty `q` that reaches here.
    const QString names[] = {fold(item.service), fold(item.domain.value_or(QString())),
                             fold(item.accountLabel), fold(host(item))};
    if (std::any_of(std::begin(names), std::end(names), [&](const QString& name) { return name == q; })) {
        return 0;
    }
    if (std::any_of(std::begin(names), std::end(names),
                    [&](const QString& name) { return name.startsWith(q); })) {
        return 1;
    }
    if (std::any_of(std::begin(names), std::end(names),
                    [&](const QString& name) { return name.contains(q); })) {
        return 2;
    }
    // The fields are joined with spaces and the query words hold none, so a word never matches
    // across two fields.
    QStringList parts(std::begin(names), std::end(names));
    if (secrets) {
        // Codes and previews join the haystack only when `secrets` is set.
        parts << item.code << item.preview;
    }
    parts << item.sender << item.sourceLabel;
    const QString haystack = fold(parts.join(QLatin1Char(' ')));
    const std::vector<QString> queryWords = words(q);
    // Every word must occur somewhere; the score of 3 is the weakest match, otherwise the item is
    // left out.
    const bool all = std::all_of(queryWords.begin(), queryWords.end(),
                                 [&](const QString& word) { return haystack.contains(word); });
    return all ? std::optional<int>(3) : std::nullopt;
}

std::optional<qsizetype> CodeSearch::recentPosition(const CodeItem& item) const
{
    if (item.origin != CodeItem::Origin::vault) {
        return std::nullopt;
    }
    // The recents hold only vault ids, so `indexOf` finds a position only for vault items.
    const qsizetype index = m_recents.indexOf(item.sourceKey);
    return index < 0 ? std::nullopt : std::optional<qsizetype>(index);
}

QString CodeSearch::folded(const QString& text)
{
    return foldedWith(text, foldsSpecialI() ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
}

QString CodeSearch::rootFolded(const QString& text)
{
    return foldedWith(text, U_FOLD_CASE_DEFAULT);
}
