#pragma once

#include <QAccessibleWidget>

class CodeCardWidget;

// The code card to assistive technology. In the popover it is the first item of the list (its
// parent the list, over the panels it is drawn on): named by what it shows, the well's help text
// its description, selected and focused as a row is, its press the well's click and with the item
// menu. In the banner it is the panel the banner's announcement stands for.
class AccessibleCodeCard : public QAccessibleWidget {
public:
    explicit AccessibleCodeCard(CodeCardWidget* card);

    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text text) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action) override;

private:
    CodeCardWidget* cardWidget() const;
    bool inList() const;
};
