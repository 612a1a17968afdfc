/*
 * Builds the settings window: a fixed-size tab widget with one page per tab the presenter reports,
 * and a one-line save-problem notice under the tabs. Each page holds the tab's content over a
 * brand footer. A user's switch of tab is sent to the presenter, and a change of the stored
 * settingsTab key moves the widget through follow() with its signals blocked, so the move is not
 * echoed back. addScene() registers the settings scene, which opens a single window or raises the
 * existing one.
 */
#include "SettingsView.h"

#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/Plain.h"
#include "UI/Components/ScreenFit.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"
#include "UI/Scenes.h"
#include "UI/Settings/GeneralTab.h"
#include "UI/Settings/MonitoringTab.h"
#include "UI/Settings/PrivacyTab.h"
#include "UI/Settings/SettingsBrandFooter.h"
#include "UI/Settings/SourcesTabView.h"

#include <QPointer>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The content of one tab; a tab the build does not have yet gets none.
QWidget* makeTab(SettingsTab tab, AppModel& model,
                 const std::optional<GeneralTabPresenter::Services>& general)
{
    switch (tab) {
    case SettingsTab::monitoring:
        return new MonitoringTab(model);
    case SettingsTab::general:
        // The General tab gets the supplied services when the caller passed them, and otherwise
        // uses its own default constructor.
        return general ? new GeneralTab(model, *general) : new GeneralTab(model);
    case SettingsTab::privacy:
        return new PrivacyTab(model);
    case SettingsTab::sources:
        return new SourcesTabView(model);
    }
    return nullptr;
}

} // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent) : SettingsView(model, std::nullopt, parent) {}

SettingsView::SettingsView(AppModel& model, GeneralTabPresenter::Services general, QWidget* parent)
    : SettingsView(model, std::optional<GeneralTabPresenter::Services>(std::move(general)), parent)
{
}

SettingsView::SettingsView(AppModel& model, std::optional<GeneralTabPresenter::Services> general,
                           QWidget* parent)
    : QWidget(parent), m_presenter(model.defaults(), SettingsViewPresenter::builtTabs()),
      m_tabs(new QTabWidget(this)), m_saveProblem(new ElidedLabel(Qt::ElideRight, this))
{
    setWindowTitle(SettingsViewPresenter::Text::title());
    setFixedSize(SettingsViewPresenter::width, SettingsViewPresenter::height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(true);
    for (const SettingsViewPresenter::Tab& tab : m_presenter.tabs()) {
        QWidget* content = makeTab(tab.tab, model, general);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Content that is null still gives a page with the footer, so tab indexes keep matching
        // the presenter's list.
        if (content) {
            column->addWidget(content, 1);
        }
        column->addWidget(new SettingsBrandFooter(page));
        // m_pages stays parallel to the presenter's tabs, null entries included, and page() relies
        // on that.
        m_pages.push_back(content);
        m_tabs->addTab(page, Symbols::icon(tab.symbol, Theme::secondary(palette()), 13), tab.label);
    }
    m_saveProblem->setObjectName(QStringLiteral("saveProblem"));
    m_saveProblem->setFont(Theme::caption());
    m_saveProblem->setWholeTextToolTip(true);
    m_saveProblem->setContentsMargins(SettingsBrandFooter::horizontalPadding, 6,
                                      SettingsBrandFooter::horizontalPadding, 6);
    Theme::setTextColor(*m_saveProblem, Theme::textColor(Theme::Fixed::orange, palette()));
    // The window's height is fixed and the tabs ask for all of it: the line keeps its own.
    m_saveProblem->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height is one line of text plus the 6-pixel top and bottom margins set above; for
    // example, a 16-pixel line gives 28.
    m_saveProblem->setFixedHeight(m_saveProblem->fontMetrics().height() + 12);
    layout->addWidget(m_saveProblem);
    // follow() runs after all tabs are added, so the index of the stored tab already exists in the
    // widget.
    follow();
    showSaveProblem();
    connect(&model.defaults(), &Defaults::saveFailureChanged, this, &SettingsView::showSaveProblem);
    // Only the user's switches arrive here, because follow() blocks the widget's signals while it
    // moves the tab.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { m_presenter.selectIndex(index); });
    connect(&model.defaults(), &Defaults::changed, this, [this](const QString& key) {
        // Only this key moves the current tab; every other change of the defaults is ignored here.
        if (key == Prefs::Key::settingsTab) {
            follow();
        }
    });
    // Closed from the keyboard as the desktop's own settings windows are.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
    }
    new ScreenFit(*this, [] { return QSize(SettingsViewPresenter::width, SettingsViewPresenter::height); });
}

SettingsView::~SettingsView() = default;

void SettingsView::follow()
{
    const int index = m_presenter.selectedIndex();
    // An equal index is skipped, and the blocker keeps currentChanged from sending the index back
    // to the presenter.
    if (m_tabs->currentIndex() != index) {
        const QSignalBlocker blocker(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
}

void SettingsView::showSaveProblem()
{
    const std::optional<QString> problem = m_presenter.saveProblem();
    Plain::update(*m_saveProblem, problem.value_or(QString()));
    // The line is hidden when there is no problem, so the layout gives it no space.
    m_saveProblem->setVisible(problem.has_value());
}

QWidget* SettingsView::page(SettingsTab tab) const
{
    for (std::size_t i = 0; i < m_presenter.tabs().size(); ++i) {
        if (m_presenter.tabs()[i].tab == tab) {
            // Returns the tab's content widget, not its page, and null when the tab has no content
            // or is not among the presenter's tabs.
            return m_pages[i];
        }
    }
    return nullptr;
}

void SettingsView::addScene(AppModel& model)
{
    // The QPointer in the mutable lambda remembers the one open window. It becomes null when
    // WA_DeleteOnClose deletes the window on close, so the next request builds a new one. The
    // model is captured by reference and must outlive the scene.
    Scenes::add(Scenes::settings, [&model, window = QPointer<SettingsView>()]() mutable {
        if (!window) {
            window = new SettingsView(model);
            window->setAttribute(Qt::WA_DeleteOnClose);
        }
        // An existing window is shown, raised and activated rather than duplicated.
        window->show();
        window->raise();
        window->activateWindow();
    });
}
