#pragma once

#include "Values/SourceStatus.h"
#include "UI/Components/Theme.h"

#include <QString>

// A source's state as a coloured dot and a short text. The one table of colours and words that the
// badges and the setting rows' status dots share.
class SourceBadge {
public:
    explicit SourceBadge(SourceStatus status) : m_status(std::move(status)) {}

    const SourceStatus& status() const { return m_status; }
    Theme::Fixed dotColor() const { return dotColor(m_status); }
    QString label() const { return label(m_status); }

    static Theme::Fixed dotColor(const SourceStatus& status);
    // The source's own text for attention and failed; "Off", "Connecting…", "Watching" otherwise.
    static QString label(const SourceStatus& status);

    static constexpr qreal dotSize = 6;
    static constexpr qreal spacing = 6;

private:
    SourceStatus m_status;
};
