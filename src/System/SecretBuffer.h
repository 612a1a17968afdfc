#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// One secret in memory (a mail password, a refresh token, a master password, a session key): one
// buffer this object owns, overwritten with zeros once it is done with it: on clear(), when a new
// text is assigned, when it is moved from and when it is destroyed.
//
// Zeroing a QString of one's own is not enough: QString is implicitly shared, and fill() on a
// shared string detaches, zeroing a fresh copy and leaving the original buffer as it was. So the
// buffer is zeroed where it lies, whoever shares it: text() hands out that one buffer (shared with
// whatever copies it, never duplicated), and every reader must be done with it before the owner
// clears it; a reader that still holds it then sees zeros.
//
// Move-only: a copy is made only on purpose (copy(), trimmed()).
class SecretBuffer {
public:
    SecretBuffer() = default;
    // Copies the text into a buffer of its own.
    explicit SecretBuffer(QStringView text) { assign(text); }
    // Takes `text`'s own buffer, shared or not, and zeroes it in place when done: how a text Qt
    // holds elsewhere (a line edit's) is wiped once its other owner has let go of it.
    static SecretBuffer adopt(QString text);

    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer() { clear(); }

    // Zeroes the buffer held so far, then copies `text` into a new one.
    void assign(QStringView text);
    SecretBuffer& operator=(QStringView text)
    {
        assign(text);
        return *this;
    }
    // Zeroes the buffer and lets it go.
    void clear();

    bool isEmpty() const { return m_text.isEmpty(); }
    qsizetype size() const { return m_text.size(); }
    QStringView view() const { return m_text; }
    // The buffer itself, for calls that take a QString and only read it.
    const QString& text() const { return m_text; }

    SecretBuffer copy() const { return SecretBuffer(view()); }
    // A copy without white space and line breaks at either end.
    SecretBuffer trimmed() const { return SecretBuffer(view().trimmed()); }

    bool operator==(const SecretBuffer& other) const { return view() == other.view(); }

    // Zero a buffer in place, even a shared one, then empty the variable.
    static void wipe(QString& text);
    static void wipe(QByteArray& bytes);

private:
    QString m_text;
};
