#pragma once

#include "UI/Welcome/WelcomePresenter.h"

#include <QWidget>

#include <memory>

class AppModel;
class QPushButton;
class SettingSectionsView;

// The welcome window "Welcome": the brand header, the presenter's sections in a form that scrolls,
// and a bottom bar with "Done" that stays in view. 500 × 740, inside the screen's available area
// (ScreenFit) and centred there. Each show marks the window as seen and activates it.
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(AppModel& model, QWidget* parent = nullptr);
    WelcomeView(AppModel& model, WelcomePresenter::Services services, QWidget* parent = nullptr);
    ~WelcomeView() override;

    // Adds the scene "welcome": the one welcome window, made on first use, shown, raised and
    // activated.
    static void addScene(AppModel& model);

    WelcomePresenter& presenter() { return *m_presenter; }
    SettingSectionsView* sections() const { return m_sections; }
    QPushButton* doneButton() const { return m_done; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<WelcomePresenter> m_presenter;
    SettingSectionsView* m_sections;
    QPushButton* m_done;
};
