/*
 * Speaks for a code card according to its style. A menu card is a list item, named and described
 * from the card, parented to the code list around it, selected and focused as that list says, and
 * pressed or opened for its menu through actions; any other card is an unnamed grouping without
 * actions.
 */
#include "AccessibleCodeCard.h"

#include "UI/CodeCard/CodeCard.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/Plain.h"
#include "UI/MenuBar/CodeListWidget.h"

AccessibleCodeCard::AccessibleCodeCard(CodeCardWidget* card)
    : QAccessibleWidget(card, card->card().style() == CodeCard::Style::menu ? QAccessible::ListItem
                                                                            : QAccessible::Grouping)
{
}

CodeCardWidget* AccessibleCodeCard::cardWidget() const
{
    return static_cast<CodeCardWidget*>(widget());
}

bool AccessibleCodeCard::inList() const
{
    // It needs both the menu style and a list around it; a menu card outside any list keeps the
    // widget's own parent and state.
    return cardWidget()->card().style() == CodeCard::Style::menu && CodeListWidget::of(cardWidget());
}

QAccessibleInterface* AccessibleCodeCard::parent() const
{
    if (CodeListWidget* list = inList() ? CodeListWidget::of(cardWidget()) : nullptr) {
        return QAccessible::queryAccessibleInterface(list);
    }
    return QAccessibleWidget::parent();
}

QString AccessibleCodeCard::text(QAccessible::Text text) const
{
    const CodeCard& card = cardWidget()->card();
    switch (text) {
    case QAccessible::Name:
        // In the banner the window carries the announcement.
        return card.style() == CodeCard::Style::menu ? Plain::oneLine(card.accessibleName()) : QString();
    case QAccessible::Description:
        return card.style() == CodeCard::Style::menu ? Plain::text(card.wellHelp()) : QString();
    default:
        return QAccessibleWidget::text(text);
    }
}

QAccessible::State AccessibleCodeCard::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    if (const CodeListWidget* list = inList() ? CodeListWidget::of(cardWidget()) : nullptr) {
        state.selectable = true;
        // Selected and focused mean the list's selected and focused widgets are this card.
        state.selected = list->selected() == cardWidget();
        state.focusable = true;
        state.focused = list->focused() == cardWidget();
    }
    return state;
}

QStringList AccessibleCodeCard::actionNames() const
{
    if (cardWidget()->card().style() != CodeCard::Style::menu) {
        return {};
    }
    QStringList names{pressAction()};
    // The menu action is offered only while the widget's context menu policy is custom.
    if (cardWidget()->contextMenuPolicy() == Qt::CustomContextMenu) {
        names << showMenuAction();
    }
    return names;
}

void AccessibleCodeCard::doAction(const QString& action)
{
    // Unknown names, and every action on a card that is not a menu card, do nothing.
    if (!actionNames().contains(action)) {
        return;
    }
    if (action == pressAction()) {
        cardWidget()->card().clickWell();
    } else if (action == showMenuAction()) {
        // Asks for the menu as a right-click at the card's centre would, in widget coordinates.
        emit cardWidget()->customContextMenuRequested(cardWidget()->rect().center());
    }
}
