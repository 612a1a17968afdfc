#pragma once

#include <QAccessibleWidget>

class CodeWellWidget;

// The code well as assistive technology sees it: a button named by what the well shows ("Code 4 8 2
// 9 1 3", or the link's host and path), its help text ("Click to copy", "Click to unlock", "Click
// to open …") the description, and a press that does what a click does, the unlock first while
// locked.
class AccessibleCodeWell : public QAccessibleWidget {
public:
    explicit AccessibleCodeWell(CodeWellWidget* well);

    QString text(QAccessible::Text text) const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    CodeWellWidget* well() const;
};
