#pragma once

#include "UI/MenuBar/MenuContent.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class CodeCard;
class CodeCardWidget;
class CodeListWidget;
class CodeMenuWidget;
class CodeRow;
class CodeRowWidget;
class GlyphButtonWidget;
class IconStore;
class OriginBadge;
class QLabel;
class SectionTitleWidget;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class RefreshWhenShown;
class SelectionHighlight;

// The popover's content, 380 wide: the header, the attention strip, the search field, the latest
// card, the logins and the day sections, the empty state and the footer with the lock control and the
// overflow menu. Built once; on every change of its presenter the card and the rows are updated in
// place by item id (new ids get widgets, gone ids lose them, the rest only read their presenters),
// so the clock's tick never builds a widget, loses the hover or the scroll, or closes a menu. While
// hidden it does not follow the tick: it catches up when shown.
//
// Keys: Up and Down in the search field (without modifiers) move the selection, Return submits;
// Ctrl+Backspace is "Clear Code" while it is enabled, Ctrl+, "Settings…"; Escape asks the window to
// close (closeRequested()). Ctrl+C is the card's.
class MenuContentWidget : public QWidget {
    Q_OBJECT
public:
    // Empty icon sources: the application's shared icon store and badges.
    MenuContentWidget(MenuContent& content, AppModel& model, QWidget* parent = nullptr,
                      IconStore* icons = nullptr, OriginBadge* badges = nullptr);
    ~MenuContentWidget() override;

    MenuContent& content() const { return m_content; }
    // The list's most height (540, less where the screen is short).
    void setListLimit(int limit);
    void refresh();
    // A change that came while it was hidden is shown when it is shown again; this brings it (its
    // card and rows included) up to date before, for a window that takes its size from it.
    void catchUp();
    // Whether a change came while it was hidden that it does not show yet.
    bool isBehind() const;

    QLineEdit* searchField() const { return m_field; }
    QWidget* searchRow() const { return m_searchRow; }
    QWidget* strip() const { return m_strip; }
    QScrollArea* list() const { return m_scroll; }
    CodeCardWidget* cardWidget() const { return m_cardWidget; }
    // The row widget of an item, or null.
    CodeRowWidget* rowWidget(const QUuid& id) const;
    SelectionHighlight* selectionHighlight() const { return m_highlight; }
    QMenu* overflowMenu() const { return m_overflow; }
    QWidget* emptyState() const { return m_empty; }
    QPushButton* lockButton() const { return m_unlock; }
    QLabel* unlockErrorLabel() const { return m_unlockError; }
    QWidget* footer() const { return m_footer; }
    QToolButton* moreButton() const { return m_more; }
    // Widgets made so far (cards, rows, section titles): a tick must not add to it.
    int widgetsMade() const { return m_made; }
    // The height of everything, laid out at its width.
    int contentHeight() const;
    // The height everything but the list takes.
    int chromeHeight() const;

signals:
    void closeRequested();
    // The content's height changed.
    void heightChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct RowEntry {
        std::shared_ptr<CodeRow> row;
        CodeRowWidget* widget = nullptr;
    };
    void buildHeader(QVBoxLayout* layout);
    void buildStrip(QVBoxLayout* layout);
    void buildSearch(QVBoxLayout* layout);
    void buildList(QVBoxLayout* layout);
    void buildFooter(QVBoxLayout* layout);
    void refreshStrip();
    void refreshSearch();
    void refreshCard();
    void refreshList();
    void refreshFooter();
    void rebuildOverflow();
    SectionTitleWidget* sectionTitle(const QString& key);
    void resizeList();
    // The Tab chain in reading order, the list's widgets as laid out.
    void orderFocus(const QStringList& order, const QHash<QString, QWidget*>& widgets);

    MenuContent& m_content;
    AppModel& m_model;
    IconStore* m_icons;
    OriginBadge* m_badges;
    int m_listLimit = 540;
    int m_made = 0;
    RefreshWhenShown* m_whenShown = nullptr;

    QWidget* m_strip = nullptr;
    QLabel* m_stripLabel = nullptr;
    QLabel* m_stripDetail = nullptr;
    QPushButton* m_fix = nullptr;
    QWidget* m_searchRow = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    CodeListWidget* m_listContent = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    SelectionHighlight* m_highlight = nullptr;
    QWidget* m_cardFrame = nullptr;
    std::unique_ptr<CodeCard> m_card;
    CodeCardWidget* m_cardWidget = nullptr;
    CodeMenuWidget* m_cardMenu = nullptr;
    QLabel* m_noMatch = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyText = nullptr;
    QPushButton* m_older = nullptr;
    QHash<QUuid, RowEntry> m_rows;
    QHash<QString, SectionTitleWidget*> m_titles; // section title widgets by title
    QStringList m_order;                          // the list's widgets as last laid out
    QStringList m_sizedOrder;                     // the list's widgets when its content was last sized
    std::optional<QUuid> m_highlighted;

    QWidget* m_footer = nullptr;
    GlyphButtonWidget* m_lock = nullptr;
    QPushButton* m_unlock = nullptr;
    // The control the focus went to when the Unlock button, disabled while an unlock runs, lost it.
    QPointer<QWidget> m_focusTakenFromUnlock;
    QLabel* m_unlockError = nullptr;
    QPushButton* m_findCode = nullptr;
    QWidget* m_findSpace = nullptr;
    GlyphButtonWidget* m_gear = nullptr;
    QToolButton* m_more = nullptr;
    QMenu* m_overflow = nullptr;
};
