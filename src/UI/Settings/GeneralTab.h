#pragma once

#include "UI/Settings/GeneralTabPresenter.h"
#include "UI/Settings/SettingSectionsView.h"

#include <memory>

// The General tab of the settings window, with the version line under "Updates". Whether typing
// can reach other windows is read once, when the tab is built.
class GeneralTab : public SettingSectionsView {
    Q_OBJECT
public:
    // The application's services: Accessibility::isTrusted() and LoginItem::sync(true).
    explicit GeneralTab(AppModel& model, QWidget* parent = nullptr);
    GeneralTab(AppModel& model, GeneralTabPresenter::Services services, QWidget* parent = nullptr);

    GeneralTabPresenter& presenter() { return *m_presenter; }

private:
    GeneralTab(AppModel& model, std::unique_ptr<GeneralTabPresenter> presenter, QWidget* parent);

    std::unique_ptr<GeneralTabPresenter> m_presenter;
};
