#pragma once

#include "UI/Components/Local.h"

#include <QString>

#include <functional>

// A small round button showing one symbol, with a faint circle while the pointer is over it.
class GlyphButton {
public:
    GlyphButton(QString symbol, QString help, std::function<void()> action)
        : m_symbol(std::move(symbol)), m_help(std::move(help)), m_action(std::move(action))
    {
    }

    const QString& symbol() const { return m_symbol; }
    const QString& help() const { return m_help; }
    void setSymbol(QString symbol, QString help)
    {
        m_symbol = std::move(symbol);
        m_help = std::move(help);
    }
    void trigger() const
    {
        if (m_action) {
            m_action();
        }
    }

    Local<bool>& hovering() { return m_hovering; }
    const Local<bool>& hovering() const { return m_hovering; }
    // The opacity of the circle's primary-colour fill.
    qreal circleOpacity() const { return *m_hovering ? 0.08 : 0.0; }

    static constexpr qreal side = 24;
    static constexpr qreal symbolSize = 12;

private:
    QString m_symbol;
    QString m_help;
    std::function<void()> m_action;
    Local<bool> m_hovering{false};
};
