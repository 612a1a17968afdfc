/*
 * Tests three behaviours of IncomingMessage. fullText joins an optional subject to the text.
 * dismissKey builds an identity string from the source key and either the message ID or the
 * lowercased sender with the time in seconds. cutToTextLimit shortens text to at most
 * kTextLimitBytes UTF-8 bytes without splitting a character. A shared message helper fixes all
 * other fields, so each case varies only what it tests.
 */
#include "Values/IncomingMessage.h"

#include "CaseNames.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// msecs is read as UTC milliseconds since the epoch, and sourceKey defaults to "messages", which
// becomes the first component of every dismiss key built from these messages.
IncomingMessage message(std::optional<QString> subject, QString senderID, qint64 msecs,
                        std::optional<QString> messageID, QString sourceKey = "messages")
{
    return IncomingMessage{"Your code is 123456",
                           std::move(subject),
                           "Acme",
                           std::move(senderID),
                           std::move(sourceKey),
                           "Messages",
                           QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC),
                           false,
                           {},
                           std::move(messageID)};
}

struct FullTextCase {
    const char* name;
    std::optional<QString> subject;
    QString fullText;
};

class FullText : public testing::TestWithParam<FullTextCase> {};

TEST_P(FullText, JoinsSubjectAndText)
{
    // Sender, time and ID are left empty, zero and absent because only the subject matters for
    // fullText here.
    EXPECT_EQ(message(GetParam().subject, "", 0, std::nullopt).fullText(), GetParam().fullText);
}

// A nullopt subject yields the text alone. Any present subject, even an empty one or one padded
// with spaces, is prepended verbatim with a newline, so "" gives "\nYour code is 123456".
INSTANTIATE_TEST_SUITE_P(
    Cases, FullText,
    testing::Values(FullTextCase{"NoSubject", std::nullopt, "Your code is 123456"},
                    FullTextCase{"Subject", QString("Sign in"), "Sign in\nYour code is 123456"},
                    FullTextCase{"EmptySubject", QString(""), "\nYour code is 123456"},
                    FullTextCase{"NothingTrimmed", QString(" S "), " S \nYour code is 123456"}),
    TestSupport::CaseName());

struct DismissCase {
    const char* name;
    IncomingMessage message;
    QString key;
};

class DismissKey : public testing::TestWithParam<DismissCase> {};

TEST_P(DismissKey, IdentifiesTheMessage)
{
    EXPECT_EQ(GetParam().message.dismissKey(), GetParam().key);
}

// With a message ID the key is "message:<source>|<id>", the ID taken as-is, for example "77:12".
// Without one, the sender is lowercased, non-ASCII letters included, and the time becomes seconds
// with at least one fractional digit: 1718000000250 ms gives 1718000000.25 and a whole second
// gives 1718000000.0. An empty sender leaves nothing between two bars.
INSTANTIATE_TEST_SUITE_P(
    Cases, DismissKey,
    testing::Values(DismissCase{"RowId", message(std::nullopt, "+386", 1, QString("4711")),
                                "message:messages|4711"},
                    DismissCase{"ImapUid", message(QString("s"), "a@b", 5, QString("77:12"), "ACCOUNT-UUID"),
                                "message:ACCOUNT-UUID|77:12"},
                    DismissCase{"WholeSecondHasFraction",
                                message(std::nullopt, "Bob@Example.COM", 1718000000000, std::nullopt),
                                "message:messages|bob@example.com|1718000000.0"},
                    DismissCase{"QuarterSecond", message(std::nullopt, "bob", 1718000000250, std::nullopt),
                                "message:messages|bob|1718000000.25"},
                    DismissCase{"EmptySender", message(std::nullopt, "", 1718000000000, std::nullopt, "test"),
                                "message:test||1718000000.0"},
                    DismissCase{"NonAsciiSenderLowercased", message(std::nullopt, "ÉMILE", 0, std::nullopt),
                                "message:messages|émile|0.0"}),
    TestSupport::CaseName());

TEST(DismissKey, SameMessageIdIgnoresEverythingElse)
{
    // Once both messages have the same ID, subject, sender and time no longer change the key.
    EXPECT_EQ(message(QString("a"), "x", 1, QString("9")).dismissKey(),
              message(std::nullopt, "y", 999999, QString("9")).dismissKey());
    // Without an ID the sender is compared after lowercasing, so "Bob" and "bOB" collide.
    EXPECT_EQ(message(std::nullopt, "Bob", 1000, std::nullopt).dismissKey(),
              message(std::nullopt, "bOB", 1000, std::nullopt).dismissKey());
    // A single millisecond apart is enough for two ID-less messages from the same sender to get
    // distinct keys.
    EXPECT_NE(message(std::nullopt, "bob", 1000, std::nullopt).dismissKey(),
              message(std::nullopt, "bob", 1001, std::nullopt).dismissKey());
}

// A text message is cut to the size a mail body is fetched to, never inside a character.
struct CutCase {
    const char* name;
    QString text;
    qsizetype bytes; // UTF-8 bytes left
};

// Each 'a' is one UTF-8 byte, so the string's length equals its byte count, which keeps the limit
// arithmetic in the table exact.
QString ascii(qsizetype length)
{
    return QString(length, QLatin1Char('a'));
}

class CutToTextLimit : public testing::TestWithParam<CutCase> {};

TEST_P(CutToTextLimit, KeepsWholeCharactersUpToTheLimit)
{
    const QString cut = cutToTextLimit(GetParam().text);
    EXPECT_EQ(cut.toUtf8().size(), GetParam().bytes);
    // Requiring the cut to be a prefix of the input rules out replacing or re-encoding a broken
    // character instead of dropping it.
    EXPECT_TRUE(GetParam().text.startsWith(cut));
}

// The rows trace the rule. limit-1 ASCII bytes plus "é" would need limit+1 bytes, so the é is
// dropped. limit-2 plus a four-byte emoji would need limit+2, so the whole surrogate pair goes.
// With a three-byte character repeated, expecting limit-1 bytes requires that number to be a
// multiple of three.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutToTextLimit,
    testing::Values(CutCase{"Short", "Your code is 123456", 19},
                    CutCase{"ExactlyTheLimit", ascii(kTextLimitBytes), kTextLimitBytes},
                    CutCase{"OneByteOver", ascii(kTextLimitBytes + 1), kTextLimitBytes},
                    CutCase{"TwoByteCharacterAcrossTheLimit", ascii(kTextLimitBytes - 1) + QString("é"),
                            kTextLimitBytes - 1},
                    CutCase{"TwoByteCharacterEndingAtTheLimit", ascii(kTextLimitBytes - 2) + QString("éa"),
                            kTextLimitBytes},
                    CutCase{"SurrogatePairAcrossTheLimit", ascii(kTextLimitBytes - 2) + QString("😀"),
                            kTextLimitBytes - 2},
                    CutCase{"ThreeByteCharacters", QString(kTextLimitBytes, QChar(0x7801)),
                            kTextLimitBytes - 1}),
    TestSupport::CaseName());

} // namespace
