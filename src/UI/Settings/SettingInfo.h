#pragma once

#include "UI/Components/Local.h"

#include <QString>

// The information button of a setting: a title and a text shown in a popup that the button opens
// and closes. Starts closed.
class SettingInfo {
public:
    SettingInfo(QString title, QString content) : m_title(std::move(title)), m_content(std::move(content)) {}

    const QString& title() const { return m_title; }
    const QString& content() const { return m_content; }
    void setText(QString title, QString content)
    {
        m_title = std::move(title);
        m_content = std::move(content);
    }
    // The button's tool tip and accessible name: "<title> information".
    QString buttonLabel() const { return m_title + QStringLiteral(" information"); }

    Local<bool>& presented() { return m_presented; }
    const Local<bool>& presented() const { return m_presented; }
    void toggle() { m_presented.set(!*m_presented); }

    static constexpr qreal buttonSide = 24;
    static constexpr qreal symbolSize = 13;
    static constexpr qreal popupWidth = 300;
    static constexpr qreal popupPadding = 16;
    static constexpr qreal popupSpacing = 12;
    // The popup is a rounded popover surface; its shadow shows only where a compositor runs.
    static constexpr qreal popupRadius = 12;
    static constexpr qreal popupShadowRadius = 10;
    static constexpr qreal popupShadowY = 4;

private:
    QString m_title;
    QString m_content;
    Local<bool> m_presented{false};
};
