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
// buffer is never handed out: readers get a view (view(), valid while the buffer holds this text)
// or a copy of their own (view().toString(), which is theirs to look after), and the buffer is
// zeroed where it lies. A buffer that something else still shares (a line edit's text that was
// adopted, and which the edit has not let go of yet) is someone else's too: it is let go of
// unzeroed, since zeroing it would turn the other owner's text into NULs.
//
// Move-only: a copy is made only on purpose (copy(), trimmed()).
class SecretBuffer {
public:
    SecretBuffer() = default;
    // Copies the text into a buffer of its own.
    explicit SecretBuffer(QStringView text) { assign(text); }
    // Takes `text`'s buffer: how a text Qt holds elsewhere (a line edit's) is zeroed once its other
    // owner has let go of it.
    static SecretBuffer adopt(QString text);

    SecretBuffer(SecretBuffer&& other) noexcept;
    SecretBuffer& operator=(SecretBuffer&& other) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer() { clear(); }

    // Copies `text` into a new buffer, then zeroes the one held so far (`text` may be a view of it).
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
    // The text, for reading while this buffer holds it.
    QStringView view() const { return m_text; }

    SecretBuffer copy() const { return SecretBuffer(view()); }
    // A copy without white space and line breaks at either end.
    SecretBuffer trimmed() const { return SecretBuffer(view().trimmed()); }

    bool operator==(const SecretBuffer& other) const { return view() == other.view(); }

    // Zero the variable's buffer where it lies when nothing else shares it, then empty the variable.
    static void wipe(QString& text);
    static void wipe(QByteArray& bytes);

private:
    QString m_text;
};
