#pragma once

#include <QAccessibleWidget>

class CodeRowWidget;

// A code row to assistive technology: an item of the popover's list, named by what the row shows
// (service, code or link, age, status), its help text the description; selected while the keyboard
// selection is on it and focused once the arrow keys moved it there; its press does what a click
// does (a copy, the unlock first while locked), and it shows the item menu.
class AccessibleCodeRow : public QAccessibleWidget {
public:
    explicit AccessibleCodeRow(CodeRowWidget* row);

    QString text(QAccessible::Text text) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    CodeRowWidget* rowWidget() const;
};
