#pragma once

#include "UI/Settings/MonitoringTabPresenter.h"
#include "UI/Settings/SettingSectionsView.h"

// The Monitoring tab of the settings window. Each time it is shown it asks again how the user
// unlocks (the answer comes later, from fprintd).
class MonitoringTab : public SettingSectionsView {
    Q_OBJECT
public:
    explicit MonitoringTab(AppModel& model, QWidget* parent = nullptr);

    MonitoringTabPresenter& presenter() { return *m_presenter; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MonitoringTab(AppModel& model, std::unique_ptr<MonitoringTabPresenter> presenter, QWidget* parent);

    std::unique_ptr<MonitoringTabPresenter> m_presenter;
};
