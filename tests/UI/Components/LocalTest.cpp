/*
 * Checks that a Local calls the callback given at construction only when set changes its value,
 * that its setter and getter share that value, and that separate Locals keep separate values.
 */
#include "UI/Components/Local.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(LocalTest, TellsItsOwnerOfEachChangeOnly)
{
    int told = 0;
    Local<QString> text(QStringLiteral("a"), [&] { ++told; });
    text.set(QStringLiteral("a"));
    EXPECT_EQ(told, 0);
    text.set(QStringLiteral("b"));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(*text, QStringLiteral("b"));

    // The binding's two halves reach the same value.
    auto set = text.setter();
    auto get = text.getter();
    set(QStringLiteral("c"));
    EXPECT_EQ(told, 2);
    EXPECT_EQ(get(), QStringLiteral("c"));
}

TEST(LocalTest, TwoOwnersKeepTheirOwnValues)
{
    Local<bool> first(false);
    Local<bool> second(false);
    first.set(true);
    EXPECT_TRUE(*first);
    EXPECT_FALSE(*second);
}

} // namespace
