/*
 * Presents the code well to assistive technology as a button. Its name and description are read
 * from the card. Its only action, press, calls the card's clickWell(), so a spoken press does what
 * a click does.
 */
#include "AccessibleCodeWell.h"

#include "UI/CodeCard/CodeCard.h"
#include "UI/CodeCard/CodeWellWidget.h"
#include "UI/Components/Plain.h"

AccessibleCodeWell::AccessibleCodeWell(CodeWellWidget* well) : QAccessibleWidget(well, QAccessible::Button) {}

CodeWellWidget* AccessibleCodeWell::well() const
{
    // The cast holds because the constructor takes only a CodeWellWidget.
    return static_cast<CodeWellWidget*>(widget());
}

QString AccessibleCodeWell::text(QAccessible::Text text) const
{
    switch (text) {
    case QAccessible::Name:
        return Plain::oneLine(well()->card().wellName());
    case QAccessible::Description:
        return Plain::text(well()->card().wellHelp());
    default:
        return QAccessibleWidget::text(text);
    }
}

QStringList AccessibleCodeWell::actionNames() const
{
    return {pressAction()};
}

void AccessibleCodeWell::doAction(const QString& action)
{
    if (action == pressAction()) {
        well()->card().clickWell();
    }
}
