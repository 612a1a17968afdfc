#pragma once

#include "UI/Components/Theme.h"
#include "UI/Settings/SettingRow.h"

#include <QString>
#include <QStringList>

#include <vector>

// One row of a settings screen as its presenter describes it: the row itself, the fixed colour of
// its tile (the widget takes the shade of its palette), and the trailing control with its state.
// `id` names the row for the presenter's actions and the widget's lookups; it stays the same while
// the screen is open, and rows that come and go are kept with `visible` false rather than dropped.
struct SettingItem {
    enum class Control {
        none,
        toggle, // a Switch: `on`, `enabled`
        button, // a push button: `text`, `enabled`
        status, // a label in the secondary style: `text`, with a green check when `check`
        picker, // a pop-up of `choices` with `selected` chosen
    };

    QString id;
    SettingRow row;
    Theme::Fixed tint = Theme::Fixed::gray;
    Control control = Control::none;
    bool visible = true;
    bool on = false;
    bool enabled = true;
    QString text;
    bool check = false;
    bool monospaced = false;
    QStringList choices;
    int selected = -1;
};

struct SettingSection {
    QString header; // empty: a panel without a header
    std::vector<SettingItem> items;
};

// What a presenter of such a screen gives its widget: the sections, asked afresh on every change, and
// the user's own actions on the controls.
class SettingSectionsPresenter {
public:
    virtual ~SettingSectionsPresenter() = default;

    virtual std::vector<SettingSection> sections() const = 0;
    virtual void toggle(const QString& id, bool on) = 0;
    virtual void press(const QString& id) { (void)id; }
    virtual void choose(const QString& id, int index)
    {
        (void)id;
        (void)index;
    }

    // The item with `id` in `sections`, or null.
    static const SettingItem* find(const std::vector<SettingSection>& sections, const QString& id);
};
