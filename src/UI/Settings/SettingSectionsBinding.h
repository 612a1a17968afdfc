#pragma once

#include "UI/Settings/SettingItem.h"

#include <QObject>

#include <map>

class QComboBox;
class QLabel;
class QPushButton;
class SettingFormWidget;
class SettingRowWidget;
class SwitchWidget;

// Builds a presenter's sections into a grouped form once, then brings the rows in line with the
// presenter on refresh(), touching only what differs and with the controls' signals blocked. A
// control reports to the presenter only on the user's own change (a click, a choice in the pop-up),
// never when a stored value is refreshed into it. Rows, their controls and the form are found by
// the item's id (the widgets' object names).
class SettingSectionsBinding : public QObject {
    Q_OBJECT
public:
    SettingSectionsBinding(SettingSectionsPresenter& presenter, SettingFormWidget& form, QObject* parent = nullptr);

    void refresh();

    SettingRowWidget* row(const QString& id) const;
    QWidget* control(const QString& id) const;

private:
    struct Entry {
        SettingItem item;
        SettingRowWidget* row = nullptr;
        QWidget* control = nullptr;
        QLabel* checkmark = nullptr; // status rows
        QLabel* label = nullptr;     // status rows
    };

    QWidget* makeControl(Entry& entry);
    void apply(Entry& entry, const SettingItem& item, bool first);
    SettingRow rowOf(const SettingItem& item) const;

    SettingSectionsPresenter& m_presenter;
    SettingFormWidget& m_form;
    std::map<QString, Entry> m_entries;
};
