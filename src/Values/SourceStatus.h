#pragma once

#include <QString>

// The state a message source is in, as its health record and the interface show it. Two statuses are
// equal when they are the same case and, for attention and failed, carry the same text.
class SourceStatus {
public:
    enum class Case {
        off,        // not running: switched off, or (re)started and not reported yet
        connecting, // being started or connecting
        live,       // running and reading
        attention,  // cannot work until the user or the system does something; the text says what
        failed,     // an error stopped the last attempt; the source retries on its own
    };

    static SourceStatus off() { return SourceStatus(Case::off, {}); }
    static SourceStatus connecting() { return SourceStatus(Case::connecting, {}); }
    static SourceStatus live() { return SourceStatus(Case::live, {}); }
    static SourceStatus attention(QString text) { return SourceStatus(Case::attention, std::move(text)); }
    static SourceStatus failed(QString text) { return SourceStatus(Case::failed, std::move(text)); }

    Case kind() const { return m_case; }
    // The text of attention and failed; empty for the other cases.
    const QString& text() const { return m_text; }

    bool operator==(const SourceStatus&) const = default;

private:
    SourceStatus(Case kind, QString text) : m_case(kind), m_text(std::move(text)) {}

    Case m_case;
    QString m_text;
};
