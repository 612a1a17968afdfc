// The secret buffer zeroes the very buffer it held, also where another QString still shares it, on
// every way of letting go of it. A share kept by the test keeps the memory alive, so reading it
// afterwards reads what the buffer was left holding, never freed memory.
#include "System/SecretBuffer.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kSecret = QString::fromUtf8("correct horse ✓ battery");

bool allZero(const QChar* data, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (data[i] != QChar(0))
            return false;
    }
    return true;
}

struct Release {
    const char* name;
    std::function<void(std::optional<SecretBuffer>&)> letGo;
};

class LettingGo : public testing::TestWithParam<Release> {};

TEST_P(LettingGo, ZeroesTheBufferItHeld)
{
    std::optional<SecretBuffer> buffer(std::in_place, kSecret);
    const QString shared = buffer->text(); // a reader that kept its copy
    ASSERT_EQ(shared, kSecret);
    ASSERT_NE(shared.constData(), kSecret.constData()) << "the buffer is its own, not the caller's";
    GetParam().letGo(buffer);
    EXPECT_TRUE(allZero(shared.constData(), shared.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LettingGo,
    testing::Values(Release{"Clear",
                            [](auto& b) {
                                b->clear();
                                EXPECT_TRUE(b->isEmpty());
                            }},
                    Release{"Destroyed", [](auto& b) { b.reset(); }},
                    Release{"AssignedAnotherText", [](auto& b) { b->assign(u"other"); }},
                    Release{"MovedOnto", [](auto& b) { *b = SecretBuffer(u"other"); }},
                    Release{"MovedFromThenItsNewOwnerCleared",
                            [](auto& b) {
                                SecretBuffer taker(std::move(*b));
                                EXPECT_TRUE(b->isEmpty());
                                EXPECT_EQ(taker.view(), kSecret);
                            }}),
    TestSupport::CaseName());

TEST(SecretBuffer, AdoptedTextIsZeroedWhereItsOtherOwnerLeftIt)
{
    // As a line edit's text: the owner's variable still shares the buffer the secret adopted.
    QString owner = kSecret + QString::number(42);
    SecretBuffer adopted = SecretBuffer::adopt(owner);
    EXPECT_EQ(adopted.text().constData(), owner.constData());
    adopted.clear();
    EXPECT_TRUE(allZero(owner.constData(), owner.size()));
}

TEST(SecretBuffer, RoomPastTheEndIsZeroedToo)
{
    QString owner = kSecret + QString::number(42);
    owner.truncate(3); // the rest of the text stays in the allocation
    const QString keep = owner;
    const qsizetype room = owner.capacity();
    ASSERT_GT(room, kSecret.size());
    SecretBuffer::adopt(std::move(owner)).clear();
    EXPECT_TRUE(allZero(keep.constData(), room));
}

// Deleting the front of a text (a selection at the start of a field) moves Qt's data pointer into
// its allocation: the deleted characters stay in front of it, and the allocation ends before
// constData() + capacity().
TEST(SecretBuffer, RoomBeforeTheStartIsZeroedToo)
{
    QString text = kSecret + QString::number(42);
    text.remove(0, 5);
    const QString keepText = text;
    const qsizetype textFront = keepText.data_ptr().freeSpaceAtBegin();
    ASSERT_GT(textFront, 0) << "Qt kept no room at the front";
    const qsizetype textRoom = keepText.capacity();
    SecretBuffer::wipe(text);
    EXPECT_TRUE(allZero(keepText.constData() - textFront, textRoom));

    QByteArray bytes = kSecret.toUtf8();
    bytes.remove(0, 5);
    QByteArray keepBytes = bytes; // not const: QByteArray has no const data_ptr()
    const qsizetype bytesFront = keepBytes.data_ptr().freeSpaceAtBegin();
    ASSERT_GT(bytesFront, 0);
    const qsizetype bytesRoom = keepBytes.capacity();
    SecretBuffer::wipe(bytes);
    EXPECT_EQ(QByteArray(keepBytes.constData() - bytesFront, bytesRoom), QByteArray(bytesRoom, '\0'));
}

TEST(SecretBuffer, CopiesAreIndependent)
{
    SecretBuffer original(kSecret);
    SecretBuffer copy = original.copy();
    SecretBuffer trimmed = SecretBuffer(u"  key \n").trimmed();
    original.clear();
    EXPECT_EQ(copy.view(), kSecret);
    EXPECT_EQ(trimmed.view(), u"key");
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

TEST(SecretBuffer, WipesSharedBytesInPlace)
{
    QByteArray bytes = kSecret.toUtf8();
    const QByteArray shared = bytes;
    SecretBuffer::wipe(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(shared, QByteArray(shared.size(), '\0'));
}

} // namespace
