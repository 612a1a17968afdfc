/*
 * Tests CodeItemList against its rules: newest first with ties kept in arrival order, replacement
 * by dismiss key that keeps the id, the used mark and the place, and duplicate look-ups that
 * consider only what is listed now. A randomized run checks every answer against PlainList, a
 * linear-search model, after each step. Items are built relative to the fixed kNow, so their ages
 * in seconds fix their order.
 */
#include "Values/CodeItemList.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1718000000000, Qt::UTC);
// The duplicate window in milliseconds (600 s); two receipts count as close only when they are
// strictly less than this apart, so 599 s apart is close and 600 s is not.
constexpr qint64 kWindow = 600'000;

// An item `ago` seconds before kNow; a code, a link, or both; named by its dismiss key.
CodeItem item(const char* key, double ago, const char* code, const char* link = nullptr)
{
    CodeItem made;
    made.id = QUuid::createUuid();
    made.dismissKey = QString::fromLatin1(key);
    // ago may be fractional, since the random run passes half seconds; the product is truncated to
    // whole milliseconds.
    made.received = kNow.addMSecs(qint64(-ago * 1000));
    made.code = QString::fromLatin1(code);
    if (link) {
        made.link = VarnoletCore::URL::parse(link);
    }
    return made;
}

// Lists the dismiss keys in displayed order, which is the form the ordering tests compare.
QStringList keys(const CodeItemList& list)
{
    QStringList out;
    for (const CodeItem& shown : list.items()) {
        out << shown.dismissKey;
    }
    return out;
}

// The list as it was kept before it had look-ups: a linear search for the key and the duplicate,
// and a stable sort of a copy with the new item appended.
struct PlainList {
    std::vector<CodeItem> items;

    // Overwrites the first item with the same dismiss key in place and carries over its id and
    // used mark; nothing is re-sorted, so a later received date does not move it. Returns false
    // and leaves the list untouched when no key matches.
    bool replace(CodeItem made)
    {
        const auto same = std::find_if(items.begin(), items.end(), [&](const CodeItem& shown) {
            return shown.dismissKey == made.dismissKey;
        });
        if (same == items.end()) {
            return false;
        }
        made.id = same->id;
        made.used = same->used;
        *same = std::move(made);
        return true;
    }
    // A candidate duplicates any listed item received less than kWindow away in either direction.
    // A candidate with a code must match that code; one without a code must match the link
    // instead, so two items that have neither a code nor a link also match.
    bool hasDuplicate(const CodeItem& made) const
    {
        return std::any_of(items.begin(), items.end(), [&](const CodeItem& shown) {
            if (std::llabs(shown.received.msecsTo(made.received)) >= kWindow) {
                return false;
            }
            return made.code.isEmpty() ? shown.link == made.link : shown.code == made.code;
        });
    }
    // Appends and then stable-sorts the whole vector newest first, so items with equal received
    // times stay in arrival order; this is the reference order the real list must reproduce.
    void insert(CodeItem made)
    {
        items.push_back(std::move(made));
        std::stable_sort(items.begin(), items.end(),
                         [](const CodeItem& a, const CodeItem& b) { return a.received > b.received; });
    }
};

TEST(CodeItemList, OrdersNewestFirstAfterItemsOfTheSameMoment)
{
    // b and b2 share an age of 20 s; b arrived first, so it must stay ahead of b2.
    CodeItemList list;
    list.insert(item("b", 20, "2"));
    list.insert(item("c", 10, "3"));
    list.insert(item("a", 30, "1"));
    list.insert(item("b2", 20, "4"));
    EXPECT_EQ(keys(list), (QStringList{"c", "b", "b2", "a"}));
}

TEST(CodeItemList, ReplacementKeepsIdUseAndPlaceUntilTheNextInsertion)
{
    CodeItemList list;
    list.insert(item("old", 30, "1"));
    list.insert(item("mid", 20, "2"));
    list.insert(item("new", 10, "3"));
    // The last item is "old", because the list is newest first.
    const QUuid id = list.items().back().id;
    ASSERT_TRUE(list.markUsed(id));

    // Delivered again with a later date: it stays where it was, with its id and mark.
    ASSERT_TRUE(list.replace(item("old", 5, "9")));
    EXPECT_EQ(keys(list), (QStringList{"new", "mid", "old"}));
    EXPECT_EQ(list.items().back().id, id);
    EXPECT_TRUE(list.items().back().used);
    EXPECT_EQ(list.items().back().code, "9");
    EXPECT_FALSE(list.replace(item("unknown", 5, "9")));

    // The next insertion sorts the whole list.
    list.insert(item("newest", 1, "4"));
    // "old" now has an age of 5 s, so the full sort places it between newest (1 s) and new (10 s).
    EXPECT_EQ(keys(list), (QStringList{"newest", "old", "new", "mid"}));
}

TEST(CodeItemList, DuplicatesFollowWhatIsListedNow)
{
    const auto listed = [](std::initializer_list<CodeItem> items) {
        CodeItemList list;
        for (const CodeItem& made : items) {
            list.insert(made);
        }
        return list;
    };
    // Code 1 delivered again with code 2.
    const auto replaced = [&](std::initializer_list<CodeItem> others) {
        CodeItemList list = listed({item("a", 1, "1")});
        for (const CodeItem& made : others) {
            list.insert(made);
        }
        // The replacement keeps a's place and id, but its code becomes 2, so the look-ups must
        // answer by the current code and not by the code first inserted.
        list.replace(item("a", 1, "2"));
        return list;
    };
    const char* link = "https://acme.example/login?token=abc";
    const struct {
        const char* name;
        CodeItemList list;
        CodeItem candidate;
        bool duplicate;
    } cases[] = {
        {"same code 599 s later", listed({item("a", 600, "1")}), item("b", 1, "1"), true},
        {"same code 600 s later", listed({item("a", 601, "1")}), item("b", 1, "1"), false},
        {"same code 599 s earlier", listed({item("a", 1, "1")}), item("b", 600, "1"), true},
        {"same code 600 s earlier", listed({item("a", 1, "1")}), item("b", 601, "1"), false},
        {"other code", listed({item("a", 1, "1")}), item("b", 1, "2"), false},
        {"link of a listed code", listed({item("a", 1, "1", link)}), item("b", 1, "", link), true},
        {"code with a listed link", listed({item("a", 1, "", link)}), item("b", 1, "1", link), false},
        {"other link", listed({item("a", 1, "", link)}), item("b", 1, "", "https://acme.example/other"),
         false},
        {"no link beside a code without one", listed({item("a", 1, "1")}), item("b", 1, ""), true},
        {"code replaced by another", replaced({}), item("b", 1, "1"), false},
        {"code of the replacement", replaced({}), item("b", 1, "2"), true},
        {"item no longer listed",
         [&] {
             // Removing a through assign leaves only x, with code 3, so a candidate carrying a's
             // code 1 finds nothing.
             CodeItemList list = listed({item("a", 1, "1"), item("x", 2, "3")});
             CodeItemList::Items kept;
             std::copy_if(list.items().begin(), list.items().end(), std::back_inserter(kept),
                          [](const CodeItem& shown) { return shown.dismissKey != "a"; });
             list.assign(std::move(kept));
             return list;
         }(),
         item("b", 1, "1"), false},
        {"one of two with the code replaced", replaced({item("c", 2, "1")}), item("b", 1, "1"), true},
    };
    for (const auto& row : cases) {
        // The window is passed as an argument; each row passes kWindow, the value PlainList has
        // fixed.
        EXPECT_EQ(row.list.hasDuplicate(row.candidate, kWindow), row.duplicate) << row.name;
    }
}

// A long run of deliveries, redeliveries with moved dates, removals and uses, compared step by step
// with the plain list: the look-ups never answer otherwise than a search of the whole list.
TEST(CodeItemList, AnswersAsASearchOfTheWholeList)
{
    // A fixed seed makes every run draw the same sequence, so the step number in a failure trace
    // reproduces the failure.
    std::mt19937 random(20261216);
    const auto pick = [&](int count) {
        // Yields a value from 0 to count - 1.
        return int(random() % unsigned(count));
    };
    CodeItemList list;
    PlainList plain;
    int replaced = 0;
    int duplicates = 0;
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        // One action in a hundred prunes both lists through assign. One more marks an item used,
        // unless the list is empty, in which case it delivers instead. All other actions deliver
        // an item.
        const int action = pick(100);
        if (action == 0) {
            CodeItemList::Items kept;
            std::vector<CodeItem> plainKept;
            for (const CodeItem& shown : plain.items) {
                // Each item survives with a chance of 3 in 4, and both lists keep the same subset
                // in the same order.
                if (pick(4) != 0) {
                    kept.push_back(shown);
                    plainKept.push_back(shown);
                }
            }
            list.assign(std::move(kept));
            plain.items = std::move(plainKept);
        } else if (action == 1 && !plain.items.empty()) {
            // The id is taken from the plain list; this works because the check after every step
            // keeps both lists equal.
            const QUuid id = plain.items[std::size_t(pick(int(plain.items.size())))].id;
            list.markUsed(id);
            std::find_if(plain.items.begin(), plain.items.end(), [&](const CodeItem& s) {
                return s.id == id;
            })->used = true;
        } else {
            // Few keys, codes and links, dates close together: redeliveries and duplicates are common.
            const std::string key = "k" + std::to_string(pick(1500));
            // A third of the deliveries carry no code, and those always carry a link; the rest
            // carry a link half the time.
            const std::string code = pick(3) == 0 ? "" : std::to_string(pick(100));
            const std::string link = "https://acme.example/" + std::to_string(pick(40));
            // pick(8000) * 0.5 gives ages from 0 to 3999.5 s in half-second steps, so many pairs
            // fall inside the 600 s window.
            CodeItem made = item(key.c_str(), pick(8000) * 0.5, code.c_str(),
                                 code.empty() || pick(2) == 0 ? link.c_str() : nullptr);
            // The steps follow the delivery order the list is used with: try a replacement first,
            // check for a duplicate only when the key is unknown, and insert only when no
            // duplicate exists. The real list must give the same answer at each step.
            const bool inPlace = plain.replace(made);
            ASSERT_EQ(list.replace(made), inPlace);
            replaced += inPlace;
            if (!inPlace) {
                const bool duplicate = plain.hasDuplicate(made);
                ASSERT_EQ(list.hasDuplicate(made, kWindow), duplicate);
                duplicates += duplicate;
                if (!duplicate) {
                    plain.insert(made);
                    list.insert(made);
                }
            }
        }
        // Compares the whole lists in order with CodeItem's operator==, so any drift in order or
        // contents stops the run at the step that caused it.
        ASSERT_TRUE(
            std::equal(list.items().begin(), list.items().end(), plain.items.begin(), plain.items.end()));
    }
    // The run reached every path.
    EXPECT_GT(plain.items.size(), 100u);
    EXPECT_GT(replaced, 200);
    EXPECT_GT(duplicates, 200);
}

} // namespace
