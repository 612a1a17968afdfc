// The secret buffer zeroes its own buffer on every way of letting go of it, and never a buffer that
// something else still holds: a reader gets a view or a copy of its own, and a text it adopted from
// another owner is left whole while that owner still has it. Whether a buffer that was let go of was
// zeroed is seen from the outside, by searching the process's memory for the secret, which is made
// in a mapping of its own and copied from there only by the buffer.
#include "System/SecretBuffer.h"

#include "CaseNames.h"
#include "SecretScan.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace SecretScan;

const QString kSecret = QString::fromUtf8("correct horse ✓ battery");

bool allZero(const QChar* data, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (data[i] != QChar(0))
            return false;
    }
    return true;
}

// One copy of the secret in a buffer of its own after `before`, with room after it; no other copy
// is made.
QString copied(const Secret& secret, QStringView before = {})
{
    QString text;
    text.reserve(64);
    text.append(before);
    text.append(QStringView(secret.typed));
    text.append(u"tail");
    return text;
}

struct Release {
    const char* name;
    std::function<void(std::optional<SecretBuffer>&)> letGo;
};

class LettingGo : public testing::TestWithParam<Release> {};

TEST_P(LettingGo, LeavesNoCopyOfTheSecretInMemory)
{
    const Scratch scratch;
    const Secret secret = makeSecret(scratch);
    std::optional<SecretBuffer> buffer(std::in_place, secret.typed);
    ASSERT_EQ(scan(scratch, secret).utf16, 1) << "the buffer holds its own copy";
    GetParam().letGo(buffer);
    EXPECT_EQ(scan(scratch, secret).utf16, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LettingGo,
                         testing::Values(Release{"Clear",
                                                 [](auto& b) {
                                                     b->clear();
                                                     EXPECT_TRUE(b->isEmpty());
                                                 }},
                                         Release{"Destroyed",
                                                 [](auto& b) {
                                                     b.reset();
                                                 }},
                                         Release{"AssignedAnotherText",
                                                 [](auto& b) {
                                                     b->assign(u"other");
                                                 }},
                                         Release{"AssignedAPartOfItself",
                                                 [](auto& b) {
                                                     b->assign(b->view().mid(20));
                                                     EXPECT_EQ(b->view().size(), 4);
                                                 }},
                                         Release{"MovedOnto",
                                                 [](auto& b) {
                                                     *b = SecretBuffer(u"other");
                                                 }},
                                         Release{"MovedFromThenItsNewOwnerCleared",
                                                 [](auto& b) {
                                                     SecretBuffer taker(std::move(*b));
                                                     EXPECT_TRUE(b->isEmpty());
                                                     EXPECT_EQ(taker.size(), 24);
                                                 }}),
                         TestSupport::CaseName());

// Assigning a view of its own text copies it before the old buffer is zeroed and freed.
TEST(SecretBuffer, AssignsAViewOfItself)
{
    SecretBuffer buffer(kSecret);
    buffer.assign(buffer.view());
    EXPECT_EQ(buffer.view(), kSecret);
    buffer = buffer.view().mid(8, 5);
    EXPECT_EQ(buffer.view(), u"horse");
}

// As a line edit's text: the owner's variable still shares the buffer the secret adopted, so the
// secret lets go of it whole; once the owner has let go first, the buffer is the secret's alone and
// is zeroed.
TEST(SecretBuffer, AdoptedTextIsZeroedOnlyOnceItsOtherOwnerLetGo)
{
    QString owner = kSecret + QString::number(42);
    SecretBuffer adopted = SecretBuffer::adopt(owner);
    adopted.clear();
    EXPECT_EQ(owner, kSecret + QString::number(42));

    const Scratch scratch;
    const Secret secret = makeSecret(scratch);
    QString field = copied(secret); // the field's own copy
    SecretBuffer taken = SecretBuffer::adopt(field);
    field = QString(); // the field let go of it (QLineEdit::clear())
    ASSERT_EQ(scan(scratch, secret).utf16, 1);
    taken.clear();
    EXPECT_EQ(scan(scratch, secret).utf16, 0);
}

// A reader's copy is the reader's: letting go of the buffer leaves it whole.
TEST(SecretBuffer, ReadersKeepWhatTheyRead)
{
    std::optional<SecretBuffer> buffer(std::in_place, kSecret);
    const QString copied = buffer->view().toString();
    const SecretBuffer copy = buffer->copy();
    const SecretBuffer trimmed = SecretBuffer(u"  key \n").trimmed();
    buffer.reset();
    EXPECT_EQ(copied, kSecret);
    EXPECT_EQ(copy.view(), kSecret);
    EXPECT_EQ(trimmed.view(), u"key");
}

TEST(SecretBuffer, RoomPastTheEndIsZeroedToo)
{
    const Scratch scratch;
    const Secret secret = makeSecret(scratch);
    QString text = copied(secret, u"abcd");
    text.truncate(3); // the rest of the text stays in the allocation, behind the terminating NUL
    ASSERT_EQ(scan(scratch, secret).utf16, 1);
    SecretBuffer::adopt(std::move(text)).clear();
    EXPECT_EQ(scan(scratch, secret).utf16, 0);
}

// Deleting the front of a text (a selection at the start of a field) moves Qt's data pointer into
// its allocation: the deleted characters stay in front of it, and the allocation ends before
// constData() + capacity().
TEST(SecretBuffer, RoomBeforeTheStartIsZeroedToo)
{
    const Scratch scratch;
    const Secret secret = makeSecret(scratch);
    QString text = copied(secret);
    text.remove(0, 5);
    ASSERT_GT(text.data_ptr().freeSpaceAtBegin(), 0) << "Qt kept no room at the front";
    ASSERT_EQ(scan(scratch, secret).utf16, 1);
    SecretBuffer::wipe(text);
    EXPECT_EQ(scan(scratch, secret).utf16, 0);

    QByteArray bytes;
    bytes.reserve(64);
    bytes.append(secret.utf8.data(), qsizetype(secret.utf8.size()));
    bytes.append("tail");
    bytes.remove(0, 5);
    ASSERT_GT(bytes.data_ptr().freeSpaceAtBegin(), 0);
    ASSERT_EQ(scan(scratch, secret).utf8, 1);
    SecretBuffer::wipe(bytes);
    EXPECT_EQ(scan(scratch, secret).utf8, 0);
}

TEST(SecretBuffer, TextQtDoesNotOwnIsLeftAlone)
{
    // A literal lives in read-only memory: wiping it must neither write there nor crash.
    QString literal = QStringLiteral("literal");
    SecretBuffer::adopt(literal).clear();
    EXPECT_EQ(literal, "literal");
    QString raw = QString::fromRawData(kSecret.constData(), kSecret.size());
    SecretBuffer::wipe(raw);
    EXPECT_TRUE(raw.isEmpty());
    EXPECT_EQ(kSecret, QString::fromUtf8("correct horse ✓ battery"));
}

// A shared buffer is still the other string's text: wiping one variable lets go of it whole.
TEST(SecretBuffer, SharedBuffersAreLeftWhole)
{
    QByteArray bytes = kSecret.toUtf8();
    const QByteArray shared = bytes;
    SecretBuffer::wipe(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(shared, kSecret.toUtf8());

    QString text = kSecret + QString::number(7);
    const QString sharedText = text;
    SecretBuffer::wipe(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(sharedText, kSecret + QString::number(7));
    EXPECT_FALSE(allZero(sharedText.constData(), sharedText.size()));
}

} // namespace
