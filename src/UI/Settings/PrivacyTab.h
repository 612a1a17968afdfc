/*
 * Declares the Privacy tab as a SettingSectionsView that owns its PrivacyTabPresenter and passes
 * the model to it.
 */
#pragma once

#include "UI/Settings/PrivacyTabPresenter.h"
#include "UI/Settings/SettingSectionsView.h"

#include <memory>

// The Privacy tab of the settings window.
class PrivacyTab : public SettingSectionsView {
    Q_OBJECT
public:
    explicit PrivacyTab(AppModel& model, QWidget* parent = nullptr);

    PrivacyTabPresenter& presenter() { return *m_presenter; }

private:
    PrivacyTab(AppModel& model, std::unique_ptr<PrivacyTabPresenter> presenter, QWidget* parent);

    std::unique_ptr<PrivacyTabPresenter> m_presenter;
};
