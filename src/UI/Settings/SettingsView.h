#pragma once

#include "UI/Settings/GeneralTabPresenter.h"
#include "UI/Settings/SettingsViewPresenter.h"

#include <QWidget>

#include <memory>
#include <optional>

class AppModel;
class ElidedLabel;
class QTabWidget;

// The settings window "Varnolet Settings", 560 × 600 inside the screen's available area, centred
// there, closed by Escape and Ctrl+W: a tab widget with a tab per entry of
// SettingsViewPresenter::builtTabs(), each over the brand footer. The selected tab is the stored
// "settingsTab": choosing a tab stores it, and a value written while the window is open (by another
// window) selects that tab at once. Under the tabs, one line while the settings cannot be saved.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // On the application's services.
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);
    // With the General tab's services given (tests, scenes).
    SettingsView(AppModel& model, GeneralTabPresenter::Services general, QWidget* parent = nullptr);
    ~SettingsView() override;

    // Adds the scene "settings": the one settings window, made on first use, shown, raised and
    // activated.
    static void addScene(AppModel& model);

    QTabWidget* tabs() const { return m_tabs; }
    // The line that says the settings cannot be saved; hidden while they can.
    ElidedLabel* saveProblem() const { return m_saveProblem; }
    SettingsViewPresenter& presenter() { return m_presenter; }
    // The tab's content widget, or null when the window does not hold that tab.
    QWidget* page(SettingsTab tab) const;

private:
    SettingsView(AppModel& model, std::optional<GeneralTabPresenter::Services> general, QWidget* parent);
    void follow();
    void showSaveProblem();

    SettingsViewPresenter m_presenter;
    QTabWidget* m_tabs;
    ElidedLabel* m_saveProblem;
    std::vector<QWidget*> m_pages;
};
