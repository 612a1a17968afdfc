/*
 * Keeps the popover's entries in shown order, held by QPointer so deleted widgets drop out, along
 * with which entry is selected and which is focused. Each change is turned into an accessibility
 * event. setSelected clears a focus left on another entry before moving the selection;
 * focusSelected and dropFocus set or clear the focus alone. The accessible side reads all of this
 * back through entries(), selected() and focused().
 */
#include "CodeListWidget.h"

#include "UI/Components/AccessibleFactory.h"
#include "UI/MenuBar/AccessibleCodeList.h"

#include <QAccessible>

#include <utility>

namespace {

void notify(QWidget* widget, QAccessible::Event type)
{
    if (widget) {
        QAccessibleEvent event(widget, type);
        QAccessible::updateAccessibility(&event);
    }
}

// Only the focused flag is marked as changed; the new value is whatever the widget's accessible
// state reports.
void notifyFocusState(QWidget* widget)
{
    if (widget) {
        QAccessible::State changed;
        changed.focused = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace

CodeListWidget::CodeListWidget(QWidget* parent) : QWidget(parent)
{
    AccessibleFactory::install<CodeListWidget, AccessibleCodeList>();
}

void CodeListWidget::setEntries(const QList<QWidget*>& entries)
{
    QList<QPointer<QWidget>> next(entries.cbegin(), entries.cend());
    // An unchanged order sends no reorder event.
    if (next == m_entries) {
        return;
    }
    m_entries = std::move(next);
    notify(this, QAccessible::ObjectReorder);
}

QList<QWidget*> CodeListWidget::entries() const
{
    QList<QWidget*> shown;
    for (const QPointer<QWidget>& entry : m_entries) {
        if (entry) {
            shown << entry;
        }
    }
    return shown;
}

void CodeListWidget::setSelected(QWidget* entry)
{
    if (entry == m_selected) {
        return;
    }
    QPointer<QWidget> old = std::exchange(m_selected, entry);
    // Focus left on another entry is cleared and announced before the selection moves, so no entry
    // stays focused without being selected.
    if (m_focused && m_focused != entry) {
        notifyFocusState(std::exchange(m_focused, nullptr));
    }
    // Qt tells each item's selected state as the item says it now.
    notify(old, QAccessible::SelectionRemove);
    notify(entry, QAccessible::SelectionAdd);
}

void CodeListWidget::focusSelected()
{
    if (!m_selected) {
        return;
    }
    m_focused = m_selected;
    notify(m_focused, QAccessible::Focus);
}

void CodeListWidget::dropFocus()
{
    notifyFocusState(std::exchange(m_focused, nullptr));
}

CodeListWidget* CodeListWidget::of(const QWidget* entry)
{
    // Searches the ancestors only, starting at the parent, so a list passed in is not returned as
    // its own list.
    for (QWidget* up = entry ? entry->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto* list = qobject_cast<CodeListWidget*>(up)) {
            return list;
        }
    }
    return nullptr;
}
