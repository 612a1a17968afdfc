/*
 * Checks that SourceKeys::format writes a QUuid as upper-case, hyphenated hex without braces, and
 * that parse accepts only that 36-character form, in any letter case. Any other text parses to
 * nullopt, and a fresh id survives a round trip.
 */
#include "Values/SourceKeys.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(SourceKeys, FormatsUpperCase)
{
    const QUuid id = QUuid::fromString(QLatin1String("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_EQ(SourceKeys::format(id), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(SourceKeys::format(QUuid()), "00000000-0000-0000-0000-000000000000");
}

TEST(SourceKeys, ParsesTheStandardFormInAnyCase)
{
    const QUuid id = QUuid::fromString(QLatin1String("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // The rejected rows: braces, no hyphens, a leading space with one digit short, a non-hex
    // letter, an underscore for a hyphen, a plain word and the empty string.
    const struct {
        const char* text;
        std::optional<QUuid> id;
    } cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", id},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", id},
        {"E621e1f8-C36c-495A-93fc-0C247a3E6e5F", id},
        {"00000000-0000-0000-0000-000000000000", QUuid()},
        {"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", std::nullopt},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", std::nullopt},
        {" E621E1F8-C36C-495A-93FC-0C247A3E6E5", std::nullopt},
        {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", std::nullopt},
        {"E621E1F8-C36C-495A-93FC_0C247A3E6E5F", std::nullopt},
        {"messages", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(SourceKeys::parse(QString::fromLatin1(row.text)), row.id) << row.text;
    }
    const QUuid fresh = QUuid::createUuid();
    // A round trip of a random id, so parse and format agree beyond the fixed rows.
    EXPECT_EQ(SourceKeys::parse(SourceKeys::format(fresh)), fresh);
}

} // namespace
