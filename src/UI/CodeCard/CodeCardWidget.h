#pragma once

#include "UI/CodeCard/CodeCard.h"

#include <QWidget>

class ActionButtonWidget;
class CodeTextWidget;
class CodeWellWidget;
class ExpiryRingWidget;
class GlyphButtonWidget;
class IconStore;
class OriginBadge;
class QLabel;
class QShortcut;
class RefreshWhenShown;
class ServiceIconWidget;

// The code card's layout: the header (service tile, service and origination, the link button, the
// age or the dismiss button), the code well, the link warning and the action row. Built once; every
// change of the card (a new item, the clock, the lock, the clipboard, the hover) updates the children
// in place. In style `menu` it answers Ctrl+C and Return in its window.
class CodeCardWidget : public QWidget {
    Q_OBJECT
public:
    // Empty icon sources: the application's shared icon store and badges.
    explicit CodeCardWidget(CodeCard& card, QWidget* parent = nullptr, IconStore* icons = nullptr,
                            OriginBadge* badges = nullptr);
    ~CodeCardWidget() override;

    CodeCard& card() const { return m_card; }
    // Reads the card again (also run on its changed() while shown).
    void refresh();
    // Shows a change that came while it was hidden (it follows its card only while shown).
    void catchUp();

    QWidget* well() const;
    ActionButtonWidget* primaryButton() const { return m_primary; }
    ActionButtonWidget* secondaryButton() const { return m_secondary; }
    GlyphButtonWidget* linkButton() const { return m_linkButton; }
    GlyphButtonWidget* dismissButton() const { return m_dismiss; }
    QLabel* ageLabel() const { return m_age; }
    QLabel* serviceLabel() const { return m_service; }
    QLabel* originationLabel() const { return m_origination; }
    ServiceIconWidget* serviceIcon() const { return m_icon; }
    // The header row, 38 high.
    QWidget* header() const { return m_header; }
    QLabel* warningLabel() const { return m_warning; }
    CodeTextWidget* codeText() const { return m_code; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Glyph;

    CodeCard::TextFocus textFocus() const;
    // Puts the tile over its slot in the header.
    void placeIcon();

    CodeCard& m_card;
    IconStore* m_icons;
    OriginBadge* m_badges;
    QWidget* m_iconSlot = nullptr;
    ServiceIconWidget* m_icon = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_service;
    QLabel* m_origination;
    GlyphButtonWidget* m_linkButton;
    GlyphButtonWidget* m_dismiss;
    QLabel* m_age;
    CodeWellWidget* m_well;
    CodeTextWidget* m_code;
    QWidget* m_linkContent;
    QLabel* m_linkDomain;
    QLabel* m_linkDetail;
    Glyph* m_linkGlyph;
    QWidget* m_live;
    QLabel* m_remaining;
    ExpiryRingWidget* m_ring;
    QWidget* m_expired;
    Glyph* m_expiredGlyph;
    QLabel* m_expiredText;
    QWidget* m_warningRow;
    Glyph* m_warningGlyph;
    QLabel* m_warning;
    ActionButtonWidget* m_primary;
    ActionButtonWidget* m_secondary;
    QShortcut* m_copyKey = nullptr;
    QShortcut* m_returnKey = nullptr;
    RefreshWhenShown* m_whenShown = nullptr;
    QString m_spokenName;
};
