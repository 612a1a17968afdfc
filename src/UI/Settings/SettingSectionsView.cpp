/*
 * Puts a SettingFormWidget across the whole view, along with a binding that builds the presenter's
 * sections into it. The binding is refreshed whenever the model or its defaults report a change.
 */
#include "SettingSectionsView.h"

#include "Model/AppModel.h"
#include "UI/Settings/SettingFormWidget.h"
#include "UI/Settings/SettingPanelWidget.h"
#include "UI/Settings/SettingSectionsBinding.h"

#include <QVBoxLayout>

SettingSectionsView::SettingSectionsView(AppModel& model, SettingSectionsPresenter& presenter, QWidget* parent,
                                         QWidget* lead)
    : QWidget(parent), m_form(new SettingFormWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    if (lead) {
        // The lead widget gets its own panel without a header before the binding adds the
        // presenter's sections, so it stays on top.
        m_form->addSection(QString())->addRow(lead);
    }
    m_binding = new SettingSectionsBinding(presenter, *m_form, this);
    connect(&model, &AppModel::changed, this, &SettingSectionsView::refresh);
    connect(&model.defaults(), &Defaults::changed, this, &SettingSectionsView::refresh);
}

void SettingSectionsView::refresh()
{
    m_binding->refresh();
}
