/*
 * Exposes a CodeListWidget's entries as the children of an accessible list, in the order entries()
 * returns them. Counting, indexing, lookup and hit testing all go through that one list, which
 * leaves out entries that were already deleted.
 */
#include "AccessibleCodeList.h"

#include "UI/MenuBar/CodeListWidget.h"

AccessibleCodeList::AccessibleCodeList(CodeListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}

CodeListWidget* AccessibleCodeList::list() const
{
    return static_cast<CodeListWidget*>(widget());
}

int AccessibleCodeList::childCount() const
{
    return int(list()->entries().size());
}

QAccessibleInterface* AccessibleCodeList::child(int index) const
{
    const QList<QWidget*> entries = list()->entries();
    if (index < 0 || index >= entries.size()) {
        return nullptr;
    }
    return QAccessible::queryAccessibleInterface(entries.at(index));
}

int AccessibleCodeList::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child) {
        return -1;
    }
    return int(list()->entries().indexOf(qobject_cast<QWidget*>(child->object())));
}

// x and y are screen coordinates, so each visible entry's rectangle is mapped to global before the
// test. The first match in list order wins.
QAccessibleInterface* AccessibleCodeList::childAt(int x, int y) const
{
    for (QWidget* entry : list()->entries()) {
        if (entry->isVisible() && QRect(entry->mapToGlobal(QPoint(0, 0)), entry->size()).contains(x, y)) {
            return QAccessible::queryAccessibleInterface(entry);
        }
    }
    return nullptr;
}
