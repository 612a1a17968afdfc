#pragma once

#include "UI/MenuBar/CodeMenu.h"

#include <QMenu>

#include <functional>

// The item menu as a QMenu, built from its CodeMenu each time it opens, so it follows the lock and
// the pins. It closes when the session locks: entries chosen from a menu opened unlocked would act
// on a locked application. Texts from outside are shown as they are ("&" doubled) and the
// "Ignore All from " entry is elided in the middle past 320 px.
class CodeMenuWidget : public QMenu {
    Q_OBJECT
public:
    // `menu` makes the presenter for the item shown now (the row's or card's current item).
    CodeMenuWidget(AppModel& model, std::function<CodeMenu()> menu, QWidget* parent = nullptr);

    // Fills the menu from the presenter; also run before each opening.
    void rebuild();

private:
    AppModel& m_model;
    std::function<CodeMenu()> m_menu;
};
