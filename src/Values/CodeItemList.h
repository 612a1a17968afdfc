#pragma once

#include "CodeItem.h"

#include <QHash>
#include <QString>

#include <deque>
#include <set>
#include <string>
#include <unordered_map>

// The caught items, newest `received` first, with the look-ups a landing message needs, so that
// landing costs the same whether ten items are listed or twenty thousand: whether an item with a
// given dismiss key is listed, whether a code (or a link) was listed within some time of a moment,
// and where a new item goes. A catch-up hands over its messages oldest (or newest) first, so a new
// item mostly goes to one end of the list: a deque takes it there without moving the others.
//
// The order is that of a stable sort by `received` after appending, done on every insertion: an
// item goes after those received at the same moment. A replacement keeps its place even when its
// `received` changed; the next insertion then sorts the whole list, as a stable sort would.
class CodeItemList {
public:
    using Items = std::deque<CodeItem>;

    CodeItemList() = default;
    explicit CodeItemList(Items items) { assign(std::move(items)); }

    const Items& items() const { return m_items; }

    // Takes `items` in the order given.
    void assign(Items items);

    // Puts `item` in the place of the first listed item with its dismiss key, keeping that one's id
    // and used mark; false when none has that key (nothing changes).
    bool replace(CodeItem item);

    // Whether a listed item was received less than `windowMs` from `item`'s `received` and has
    // `item`'s code, or, when `item` has no code, `item`'s link (two absent links are equal).
    bool hasDuplicate(const CodeItem& item, qint64 windowMs) const;

    // Inserts by `received`, after the items received at the same moment.
    void insert(CodeItem item);

    // Marks the item with this id used; false when none is listed or it was used already.
    bool markUsed(const QUuid& id);

private:
    using Moments = std::multiset<qint64>; // msecs since 1970 of `received`

    void add(const CodeItem& item);
    void drop(const CodeItem& item);
    Items::iterator withDismissKey(const CodeItem& item);
    bool inOrderAt(Items::const_iterator at) const;

    Items m_items;
    bool m_sorted = true;
    QHash<QString, int> m_dismissKeys;                // how many listed items have each key
    QHash<QString, Moments> m_codes;                  // items with a code, by code
    std::unordered_map<std::string, Moments> m_links; // items with a link, by link
    int m_undated = 0;                                // items with an invalid `received`: compared one by one
};
