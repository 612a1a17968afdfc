/*
 * Holds the shown items, newest first, together with indexes kept in step with them: a count for
 * each dismissal key, received moments for each code and each link, and the number of undated
 * items. Every change to the list goes through add() and drop(), so the indexes always describe
 * exactly the items held. m_sorted records whether the list is known to be in order. replace() may
 * clear it, and the next insert() sorts the whole list again.
 */
#include "CodeItemList.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A strict order by received time, newest first; items received at the same moment compare as
// equal.
bool newerFirst(const CodeItem& a, const CodeItem& b)
{
    return a.received > b.received;
}

// Whether some moment lies less than `window` from `at`.
bool near(const std::multiset<qint64>& moments, qint64 at, qint64 window)
{
    // upper_bound finds the first moment above at − window, and the check keeps the distance
    // strictly below window: with window 5,000 and at 10,000, a moment of 14,000 counts and one of
    // 15,000 does not.
    const auto after = moments.upper_bound(at - window);
    return after != moments.end() && *after < at + window;
}

// Erases one copy only, since several items may share a moment.
void remove(std::multiset<qint64>& moments, qint64 at)
{
    const auto found = moments.find(at);
    if (found != moments.end()) {
        moments.erase(found);
    }
}

} // namespace

void CodeItemList::assign(Items items)
{
    m_items = std::move(items);
    // The incoming order is kept and only checked here; sorting waits for the next insert().
    m_sorted = std::is_sorted(m_items.begin(), m_items.end(), newerFirst);
    m_dismissKeys.clear();
    m_codes.clear();
    m_links.clear();
    m_undated = 0;
    for (const CodeItem& item : m_items) {
        add(item);
    }
}

void CodeItemList::add(const CodeItem& item)
{
    // Dismissal keys are counted for every item, dated or not; undated items are only counted and
    // never enter the code or link indexes.
    ++m_dismissKeys[item.dismissKey];
    if (!item.received.isValid()) {
        ++m_undated;
        return;
    }
    const qint64 at = item.received.toMSecsSinceEpoch();
    if (!item.code.isEmpty()) {
        m_codes[item.code].insert(at);
    }
    if (item.link) {
        m_links[item.link->string()].insert(at);
    }
}

// Must get the same field values that were passed to add(), so callers drop an item before
// overwriting it.
void CodeItemList::drop(const CodeItem& item)
{
    const auto key = m_dismissKeys.find(item.dismissKey);
    if (key != m_dismissKeys.end() && --key.value() == 0) {
        m_dismissKeys.erase(key);
    }
    if (!item.received.isValid()) {
        --m_undated;
        return;
    }
    const qint64 at = item.received.toMSecsSinceEpoch();
    if (!item.code.isEmpty()) {
        const auto code = m_codes.find(item.code);
        if (code != m_codes.end()) {
            remove(code.value(), at);
            if (code.value().empty()) {
                m_codes.erase(code);
            }
        }
    }
    if (item.link) {
        const auto link = m_links.find(item.link->string());
        if (link != m_links.end()) {
            remove(link->second, at);
            if (link->second.empty()) {
                m_links.erase(link);
            }
        }
    }
}

CodeItemList::Items::iterator CodeItemList::withDismissKey(const CodeItem& item)
{
    // The count answers "none" without a scan.
    const int listed = m_dismissKeys.value(item.dismissKey);
    if (listed == 0) {
        return m_items.end();
    }
    const auto sameKey = [&](const CodeItem& shown) {
        return shown.dismissKey == item.dismissKey;
    };
    // The same message delivered again mostly has the same date: in a sorted list its item is among
    // those received at that moment. Otherwise (or when more than one has the key) the first in
    // list order.
    if (listed == 1 && m_sorted && item.received.isValid()) {
        // equal_range with newerFirst yields the run of items received at exactly the same moment
        // as `item`.
        const auto [from, to] = std::equal_range(m_items.begin(), m_items.end(), item, newerFirst);
        const auto found = std::find_if(from, to, sameKey);
        if (found != to) {
            return found;
        }
    }
    return std::find_if(m_items.begin(), m_items.end(), sameKey);
}

bool CodeItemList::inOrderAt(Items::const_iterator at) const
{
    // Only the two neighbours are compared, which is enough because every other item kept its
    // place.
    if (at != m_items.begin() && newerFirst(*at, *std::prev(at))) {
        return false;
    }
    const auto next = std::next(at);
    return next == m_items.end() || !newerFirst(*next, *at);
}

bool CodeItemList::replace(CodeItem item)
{
    const auto same = withDismissKey(item);
    if (same == m_items.end()) {
        return false;
    }
    // The new content keeps the old item's id and used flag.
    item.id = same->id;
    item.used = same->used;
    // drop() needs the old fields, so it runs before the overwrite, and `moved` is taken before
    // the move assignment.
    drop(*same);
    add(item);
    const bool moved = item.received != same->received;
    *same = std::move(item);
    if (moved && m_sorted) {
        // An item that has moved out of order only clears m_sorted; it is not moved.
        m_sorted = inOrderAt(same);
    }
    return true;
}

bool CodeItemList::hasDuplicate(const CodeItem& item, qint64 windowMs) const
{
    // Any undated item, or an undated query, falls back to a linear scan, with the same
    // code-or-link matching as the indexed path.
    if (m_undated > 0 || !item.received.isValid()) {
        // Invalid moments measure no distance: compare as the list always did, item by item.
        return std::any_of(m_items.begin(), m_items.end(), [&](const CodeItem& shown) {
            if (std::llabs(shown.received.msecsTo(item.received)) >= windowMs) {
                return false;
            }
            return item.code.isEmpty() ? shown.link == item.link : shown.code == item.code;
        });
    }
    const qint64 at = item.received.toMSecsSinceEpoch();
    if (!item.code.isEmpty()) {
        const auto code = m_codes.find(item.code);
        return code != m_codes.end() && near(code.value(), at, windowMs);
    }
    // An item with neither code nor link matches items without a link that lie within the window.
    if (!item.link) {
        // Two absent links are equal: any item without a link near that moment.
        return std::any_of(m_items.begin(), m_items.end(), [&](const CodeItem& shown) {
            return !shown.link && std::llabs(shown.received.msecsTo(item.received)) < windowMs;
        });
    }
    const auto link = m_links.find(item.link->string());
    return link != m_links.end() && near(link->second, at, windowMs);
}

void CodeItemList::insert(CodeItem item)
{
    add(item);
    // Once out of order, the new item is appended and the whole list is stable-sorted, which keeps
    // the relative order of items received at the same moment.
    if (!m_sorted) {
        m_items.push_back(std::move(item));
        std::stable_sort(m_items.begin(), m_items.end(), newerFirst);
        m_sorted = true;
        return;
    }
    // upper_bound places the item after any received at the same moment.
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), item, newerFirst);
    m_items.insert(at, std::move(item));
}

bool CodeItemList::markUsed(const QUuid& id)
{
    const auto found =
        std::find_if(m_items.begin(), m_items.end(), [&](const CodeItem& shown) { return shown.id == id; });
    // Returns false both for an unknown id and for an item already used, so true means this call
    // changed it.
    if (found == m_items.end() || found->used) {
        return false;
    }
    found->used = true;
    return true;
}
