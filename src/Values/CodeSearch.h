#pragma once

#include "CodeItem.h"
#include "Defaults.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The search behind the popover's search field and its vault shortcuts: ranks items for a query,
// and remembers which vault items the user pinned ("launcher.pins", kept sorted) and used last
// ("launcher.recents", newest first, at most 8). Pins and recents concern vault items only, by
// their `sourceKey` (the login's id). Main thread only.
class CodeSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int maxRecents = 8;
    static constexpr int maxShortcuts = 8;

    // Loads pins and the first 8 recents from the store; a missing key or one that does not hold
    // a list of strings counts as empty.
    explicit CodeSearch(Defaults& defaults, QObject* parent = nullptr);

    const QSet<QString>& pins() const { return m_pins; }
    const QStringList& recents() const { return m_recents; }
    bool isPinned(const CodeItem& item) const;

    // Moves a vault item's id to the front of the recents and stores them. Other items: ignored.
    void recordUse(const CodeItem& item);
    // Pins or unpins a vault item and stores the pins. Other items: ignored.
    void togglePin(const CodeItem& item);

    // What to offer when nothing is searched: the pinned vault items by name (in the user's
    // locale, numbers by value), then the recent unpinned ones in recents order; at most 8.
    std::vector<CodeItem> shortcuts(const std::vector<CodeItem>& items) const;

    // The items that match `query`, best first: unexpired before expired, then by score (exact
    // name, name prefix, inside a name, every word somewhere), pinned, recent, newest, dismiss key.
    // Case and accents are ignored. Codes and previews are searched only when `secrets` is set.
    // Where the user's locale folds letters its own way (Turkish and Azerbaijani fold I to the
    // dotless ı), an item also matches where the root folding matches it, with the better score.
    std::vector<CodeItem> ranked(const std::vector<CodeItem>& items, const QString& query,
                                 const QDateTime& now, bool secrets) const;

    // Case- and diacritic-insensitive folding in the user's locale, as the search compares texts.
    static QString folded(const QString& text);
    // The same with the root locale's case folding.
    static QString rootFolded(const QString& text);

signals:
    void pinsChanged();
    void recentsChanged();

private:
    using Fold = QString (*)(const QString&);
    std::optional<int> score(const CodeItem& item, const QString& foldedQuery, bool secrets, Fold fold) const;
    std::optional<qsizetype> recentPosition(const CodeItem& item) const;

    Defaults& m_defaults;
    QSet<QString> m_pins;
    QStringList m_recents;
};
