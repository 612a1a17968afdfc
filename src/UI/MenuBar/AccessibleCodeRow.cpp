/*
 * Answers assistive technology for one CodeRowWidget by reading its CodeRow. Name and description
 * are the row's accessible name and help, made plain. Selection comes from the row, and focus from
 * the enclosing CodeListWidget. The two actions either click the row or pop up its item menu.
 */
#include "AccessibleCodeRow.h"

#include "UI/Components/Plain.h"
#include "UI/MenuBar/CodeListWidget.h"
#include "UI/MenuBar/CodeMenuWidget.h"
#include "UI/MenuBar/CodeRowWidget.h"

AccessibleCodeRow::AccessibleCodeRow(CodeRowWidget* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

CodeRowWidget* AccessibleCodeRow::rowWidget() const
{
    return static_cast<CodeRowWidget*>(widget());
}

QString AccessibleCodeRow::text(QAccessible::Text text) const
{
    switch (text) {
    case QAccessible::Name:
        return Plain::oneLine(rowWidget()->row().accessibleName());
    case QAccessible::Description:
        return Plain::text(rowWidget()->row().help());
    default:
        return QAccessibleWidget::text(text);
    }
}

QAccessible::State AccessibleCodeRow::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = rowWidget()->row().selected();
    state.focusable = true;
    const CodeListWidget* list = CodeListWidget::of(rowWidget());
    // Focused only when the list's focused entry is this very widget; with no enclosing list the
    // row is never focused.
    state.focused = list && list->focused() == rowWidget();
    return state;
}

QStringList AccessibleCodeRow::actionNames() const
{
    return {pressAction(), showMenuAction()};
}

void AccessibleCodeRow::doAction(const QString& action)
{
    if (action == pressAction()) {
        rowWidget()->row().click();
    } else if (action == showMenuAction()) {
        // The menu opens at the row's centre, mapped to screen coordinates, since an action
        // carries no pointer position.
        rowWidget()->menu()->popup(rowWidget()->mapToGlobal(rowWidget()->rect().center()));
    }
}
