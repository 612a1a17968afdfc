/*
 * Constructs the Privacy tab, creating its presenter from the model and owning it beside the base
 * view.
 */
#include "PrivacyTab.h"

PrivacyTab::PrivacyTab(AppModel& model, QWidget* parent)
    : PrivacyTab(model, std::make_unique<PrivacyTabPresenter>(model), parent)
{
}

PrivacyTab::PrivacyTab(AppModel& model, std::unique_ptr<PrivacyTabPresenter> presenter, QWidget* parent)
    : SettingSectionsView(model, *presenter, parent), m_presenter(std::move(presenter))
{
}
