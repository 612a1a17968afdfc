#pragma once

#include <QFont>
#include <QString>

// The large code of the code card: grouped with an en space, semibold, spaced out by 5 % of its
// size, blurred while concealed, shrinking to 45 % of its size rather than wrapping.
struct CodeText {
    QString code; // the real code or a row of "•" placeholders
    qreal size = 36;
    bool concealed = false;

    static constexpr qreal minimumScale = 0.45;
    static constexpr int blurMilliseconds = 150;

    // One "•" for each character of `code` as users see them (a digit outside the BMP is one).
    static QString placeholders(const QString& code);

    QString displayed() const;
    // "Code " and the characters of `code` separated by blanks, so a screen reader spells it out.
    QString accessibleName() const;
    qreal blurRadius() const { return concealed ? 0.2 * size : 0; }
    qreal tracking() const { return 0.05 * size; }
    // The desktop font at `size` (scaled by `scale`), semibold, with the tracking.
    QFont font(qreal scale = 1.0) const;
};
