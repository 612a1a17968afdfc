#pragma once

#include <QDateTime>

#include <optional>

// A timestamped report a running source makes while it works. Equal when the same case with equal
// times (two empty retry times are equal).
class SourceEvent {
public:
    enum class Case {
        checked, // a read completed at that moment
        message, // the newest message date among the messages a read produced
        retry,   // the source tries again at that moment; no time means no retry is pending
    };

    static SourceEvent checked(QDateTime at) { return SourceEvent(Case::checked, std::move(at)); }
    static SourceEvent message(QDateTime date) { return SourceEvent(Case::message, std::move(date)); }
    static SourceEvent retry(std::optional<QDateTime> at) { return SourceEvent(Case::retry, std::move(at)); }

    Case kind() const { return m_case; }
    // Always present for checked and message; absent for a retry that clears the pending one.
    const std::optional<QDateTime>& time() const { return m_time; }

    bool operator==(const SourceEvent&) const = default;

private:
    SourceEvent(Case kind, std::optional<QDateTime> time) : m_case(kind), m_time(std::move(time)) {}

    Case m_case;
    std::optional<QDateTime> m_time;
};
