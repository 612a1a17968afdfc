#pragma once

#include "Values/SourceHealth.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

// The read-out of one source's health record in its info popup: when it last finished a check,
// last saw a message and last produced a code, and while it waits after an error, in how many
// seconds it tries again. Everything is relative to the `now` it is given (the model's clock), so
// an open popup advances with each tick without a timer of its own.
class SourceHealthDetails {
public:
    struct Line {
        QString label;
        QString value;
        bool operator==(const Line&) const = default;
    };
    struct Text {
        static QString lastChecked() { return QStringLiteral("Last checked"); }
        static QString lastMessage() { return QStringLiteral("Last message"); }
        static QString lastCode() { return QStringLiteral("Last code"); }
        static QString notYet() { return QStringLiteral("not yet"); }
        static QString justNow() { return QStringLiteral("just now"); }
        static QString retryingIn(qint64 seconds);
    };

    SourceHealthDetails(SourceHealth health, QDateTime now, QLocale locale = QLocale());

    // The three date lines, in order.
    std::vector<Line> lines() const;
    // "Retrying in Ns" while the record has a retry time; N rounded up, never below 0.
    std::optional<QString> retry() const;
    // "not yet" without a date, nothing for an invalid one, "just now" under one second before now
    // (or later than now), else the short numeric relative text.
    QString relative(const std::optional<QDateTime>& date) const;

private:
    SourceHealth m_health;
    QDateTime m_now;
    QLocale m_locale;
};
