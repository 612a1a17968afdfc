/*
 * Builds the General settings tab over a GeneralTabPresenter and adds a line with the app's
 * version under the updates section. The three constructors chain: the first supplies services
 * from Accessibility and LoginItem, the second makes the presenter from those services, and the
 * last hands the presenter to SettingSectionsView and then owns it.
 */
#include "GeneralTab.h"

#include "System/Accessibility.h"
#include "System/LoginItem.h"
#include "UI/Components/BrandTileWidget.h"
#include "UI/Components/Plain.h"
#include "UI/Settings/SettingFormWidget.h"
#include "UI/Settings/SettingPanelWidget.h"
#include "UI/Settings/SettingRow.h"

#include <QHBoxLayout>
#include <QLabel>

GeneralTab::GeneralTab(AppModel& model, QWidget* parent)
    : GeneralTab(model,
                 GeneralTabPresenter::Services{Accessibility::isTrusted(),
                                               [] {
                                                   LoginItem::sync(true);
                                               }},
                 parent)
{
}

GeneralTab::GeneralTab(AppModel& model, GeneralTabPresenter::Services services, QWidget* parent)
    : GeneralTab(model, std::make_unique<GeneralTabPresenter>(model, std::move(services)), parent)
{
}

// The base is given a reference to the presenter before m_presenter takes the pointer; moving the
// unique_ptr keeps the same object, so that reference stays valid as long as the tab does.
GeneralTab::GeneralTab(AppModel& model, std::unique_ptr<GeneralTabPresenter> presenter, QWidget* parent)
    : SettingSectionsView(model, *presenter, parent), m_presenter(std::move(presenter))
{
    // Laid out like a setting row: the brand tile where a row has its symbol tile.
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("version"));
    auto* layout = new QHBoxLayout(line);
    layout->setSpacing(int(SettingRow::spacing));
    layout->addWidget(new BrandTileWidget, 0, Qt::AlignVCenter);
    auto* version = new QLabel;
    Plain::setText(*version, m_presenter->versionText());
    layout->addWidget(version, 1, Qt::AlignVCenter);
    form()->addSection(GeneralTabPresenter::Text::updates())->addRow(line);
}
