#include "System/SecretBuffer.h"

#include <string.h>

#include <utility>

SecretBuffer SecretBuffer::adopt(QString text)
{
    SecretBuffer buffer;
    buffer.m_text = std::move(text);
    return buffer;
}

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept : m_text(std::exchange(other.m_text, QString())) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept
{
    if (this != &other) {
        clear();
        m_text = std::exchange(other.m_text, QString());
    }
    return *this;
}

void SecretBuffer::assign(QStringView text)
{
    // A buffer of its own, never one shared with the caller's string; made before the old one is
    // zeroed, which `text` may view.
    QString fresh(text.data(), text.size());
    clear();
    m_text = std::move(fresh);
}

void SecretBuffer::clear()
{
    wipe(m_text);
}

// The write goes through constData(): data() would detach and zero a copy. explicit_bzero is never
// optimised away, though nothing reads the buffer afterwards. Text that Qt does not own (a literal,
// raw data) lives in memory no one may write, and a buffer another string shares is still that
// string's text: both are left as they are.
void SecretBuffer::wipe(QString& text)
{
    if (text.capacity() > 0 && text.data_ptr().isMutable() && !text.data_ptr().isShared()) {
        // The whole allocation: room past the end may still hold a longer text the buffer had, and
        // room before the start the characters deleted from its front (capacity() counts from the
        // allocation's start, which constData() has then left behind).
        const QChar* start = text.constData() - text.data_ptr().freeSpaceAtBegin();
        ::explicit_bzero(const_cast<QChar*>(start), std::size_t(text.capacity()) * sizeof(QChar));
    }
    text = QString();
}

void SecretBuffer::wipe(QByteArray& bytes)
{
    if (bytes.capacity() > 0 && bytes.data_ptr().isMutable() && !bytes.data_ptr().isShared()) {
        const char* start = bytes.constData() - bytes.data_ptr().freeSpaceAtBegin();
        ::explicit_bzero(const_cast<char*>(start), std::size_t(bytes.capacity()));
    }
    bytes = QByteArray();
}
