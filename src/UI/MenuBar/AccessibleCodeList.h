#pragma once

#include <QAccessibleWidget>

class CodeListWidget;

// The popover's list to assistive technology: role list, its children the entries as shown, so a
// screen reader meets the latest card and the rows as items of one list, in the order the eye does.
class AccessibleCodeList : public QAccessibleWidget {
public:
    explicit AccessibleCodeList(CodeListWidget* list);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    CodeListWidget* list() const;
};
