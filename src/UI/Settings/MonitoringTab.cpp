/*
 * Builds the Monitoring tab around its own presenter, redraws on each presenter change and asks
 * for the unlock methods again after every show.
 */
#include "MonitoringTab.h"

MonitoringTab::MonitoringTab(AppModel& model, QWidget* parent)
    : MonitoringTab(model, std::make_unique<MonitoringTabPresenter>(model), parent)
{
}

MonitoringTab::MonitoringTab(AppModel& model, std::unique_ptr<MonitoringTabPresenter> presenter, QWidget* parent)
    : SettingSectionsView(model, *presenter, parent), m_presenter(std::move(presenter))
{
    m_presenter->changed = [this] { refresh(); };
}

void MonitoringTab::showEvent(QShowEvent* event)
{
    SettingSectionsView::showEvent(event);
    m_presenter->refreshUnlockMethods();
}
