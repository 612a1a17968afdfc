#pragma once

#include <QWidget>

class AppModel;
class SettingFormWidget;
class SettingSectionsBinding;
class SettingSectionsPresenter;

// A settings screen made of a presenter's sections: the grouped form, built once, brought in line
// with the presenter whenever the model or its preference store announce a change (the model's
// one-second tick among them), without rebuilding a row.
class SettingSectionsView : public QWidget {
    Q_OBJECT
public:
    // `lead`, when given, is a panel of its own above the presenter's sections (the view takes it).
    SettingSectionsView(AppModel& model, SettingSectionsPresenter& presenter, QWidget* parent = nullptr,
                        QWidget* lead = nullptr);

    SettingFormWidget* form() const { return m_form; }
    SettingSectionsBinding* binding() const { return m_binding; }
    // Applies the presenter's state now.
    void refresh();

private:
    SettingFormWidget* m_form;
    SettingSectionsBinding* m_binding;
};
