/*
 * Connects SourcesTabWidget to the application model. The Source callbacks let the widget pull a
 * fresh SourcesTab::Input, health records and menu entries. The Actions callbacks turn its clicks
 * into model calls or signals, and change signals from the model, the defaults and the monitor
 * trigger a refresh. Slow work (import, unlock, vault removal, the Google and unlock-method
 * queries) runs as QCoro tasks held in m_tasks. Each task holds a QPointer to the view and touches
 * the view after an await only once it is checked to be alive. Sheets opened from here go through
 * present(), one at a time.
 */
#include "SourcesTabView.h"

#include "Mail/AppleMailStore.h"
#include "Mail/GoogleOAuth.h"
#include "Messages/MessagesStore.h"
#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "System/SystemSettings.h"
#include "UI/Components/FailureText.h"
#include "UI/Settings/SourcesTabWidget.h"
#include "UI/Settings/AccountEditorWidget.h"
#include "UI/Settings/AddAccountSheetWidget.h"
#include "UI/Settings/BitwardenSheetWidget.h"
#include "UI/Components/IconStore.h"

#include <QFileDialog>
#include <QVBoxLayout>

SourcesTabView::SourcesTabView(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_unlockMethods(QStringLiteral("your password"))
{
    SourcesTabWidget::Source source;
    source.read = [this] { return SourcesTab::read(m_model); };
    // A key with no record gives a default-constructed SourceHealth rather than failing.
    source.health = [this](const QString& key) {
        const auto& health = m_model.monitor().health();
        const auto found = health.find(key);
        return found == health.end() ? SourceHealth{} : found->second;
    };
    source.accountMenu = [this](const MailAccount& account) {
        // The answer for this opening is the last one known; the next opening gets a fresh one.
        keep(askGoogleConfigured(this));
        return SourcesTab::accountMenu(account, m_model.usesGoogle(account).value_or(false), m_googleConfigured);
    };
    source.unlockMethods = [this] { return m_unlockMethods; };

    SourcesTabWidget::Actions actions;
    actions.toggleSource = [this](const QString& key, bool on) {
        // Any key other than "messages" switches Apple Mail; the preference is written before the
        // source restarts.
        if (key == QLatin1StringView("messages")) {
            m_model.defaults().set(Prefs::Key::messagesEnabled, on);
            m_model.monitor().restartMessages();
        } else {
            m_model.defaults().set(Prefs::Key::appleMailEnabled, on);
            m_model.restartAppleMail();
        }
    };
    actions.toggleAccount = [this](const MailAccount& account, bool on) {
        // The widget's account is copied with its enabled flag changed and saved through the
        // model; the original is left unchanged.
        MailAccount changed = account;
        changed.enabled = on;
        m_model.save(changed);
    };
    actions.check = [this](const QString& key) { m_model.monitor().check(key); };
    actions.showFolder = [](const QString& key) {
        // Opens the full-disk-access setting with the store path of whichever source the row
        // belongs to.
        SystemSettings::fullDiskAccess(key == QLatin1StringView("messages") ? MessagesStore::dbPath()
                                                                            : AppleMailStore::rootPath());
    };
    actions.accountMenu = [this](const MailAccount& account, const QString& entry) {
        // The Google entry starts the add flow under a fresh id, prefilled with this account's
        // user; any other entry opens the editor.
        if (entry == SourcesTab::Text::useGoogleSignIn())
            emit addRequested({QUuid::createUuid(), account.user});
        else
            emit editRequested(account);
    };
    actions.addAccount = [this] { emit addRequested({QUuid::createUuid(), std::nullopt}); };
    actions.importEnv = [this] { chooseEnvFile(); };
    actions.vaultButton = [this] {
        // The previous error is cleared before acting, so an old failure does not stay visible
        // while the new action runs.
        m_vaultError.reset();
        m_widget->setVaultError(m_vaultError);
        // The three branches match the button's label: Set Up when there is no vault, Lock when
        // unlocked, Unlock otherwise.
        if (!m_model.hasVault()) {
            emit bitwardenRequested();
        } else if (m_model.vaultSession().isUnlocked()) {
            m_model.vaultSession().lock();
        } else {
            keep(runUnlock(this));
        }
    };
    actions.refreshVault = [this] { emit bitwardenRequested(); };
    actions.removeVault = [this] {
        m_vaultError.reset();
        m_widget->setVaultError(m_vaultError);
        keep(runRemoveVault(this));
    };
    actions.stopIgnoring = [this](const QString& sender) { m_model.stopIgnoring(sender); };

    m_widget = new SourcesTabWidget(std::move(source), std::move(actions), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_widget);
    // Each of these signals makes the widget refresh, which calls source.read again for a new
    // snapshot.
    connect(&m_model, &AppModel::changed, m_widget, &SourcesTabWidget::refresh);
    connect(&m_model, &AppModel::credentialsChanged, m_widget, &SourcesTabWidget::refresh);
    connect(&m_model.defaults(), &Defaults::changed, m_widget, &SourcesTabWidget::refresh);
    connect(&m_model.monitor(), &SourceMonitorService::healthChanged, m_widget, &SourcesTabWidget::refresh);
    // The view connects to its own signals, so emitting a request is what opens the sheet, and any
    // other listener sees the same request.
    connect(this, &SourcesTabView::editRequested, this, &SourcesTabView::openEditor);
    connect(this, &SourcesTabView::addRequested, this, &SourcesTabView::openAdd);
    connect(this, &SourcesTabView::bitwardenRequested, this,
            [this] { present(new BitwardenSheetWidget(m_model, window())); });
}

void SourcesTabView::present(QDialog* sheet)
{
    // At most one sheet is open at a time: a new one rejects the one before it.
    if (m_sheet)
        m_sheet->reject();
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void SourcesTabView::openEditor(const MailAccount& account)
{
    present(new AccountEditorWidget(m_model, account, window()));
}

void SourcesTabView::openAdd(const AddAccountSheet::Start& start)
{
    auto* sheet = new AddAccountSheetWidget(m_model, start, &IconStore::shared(), window());
    // The provider choice has closed the sheet; the editor follows on the account it made.
    connect(sheet, &AddAccountSheetWidget::editRequested, this, &SourcesTabView::openEditor, Qt::QueuedConnection);
    present(sheet);
}

SourcesTabView::~SourcesTabView() = default;

void SourcesTabView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the tab is shown, the unlock-method text and the Google client check are asked for
    // again.
    keep(askUnlockMethods(this));
    keep(askGoogleConfigured(this));
}

void SourcesTabView::keep(QCoro::Task<void> task)
{
    // Finished tasks are dropped on each call, so the list holds the running ones plus the new
    // one.
    std::erase_if(m_tasks, [](const QCoro::Task<void>& t) { return t.isReady(); });
    m_tasks.push_back(std::move(task));
}

void SourcesTabView::chooseEnvFile()
{
    auto* dialog = new QFileDialog(window(), SourcesTab::Text::importCaption());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Hidden files are listed so that a dotfile such as .env can be chosen.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // An empty path is ignored.
        if (!path.isEmpty())
            importEnv(path);
    });
    dialog->open();
}

void SourcesTabView::importEnv(const QString& path)
{
    keep(runImport(this, path));
}

QCoro::Task<void> SourcesTabView::runImport(QPointer<SourcesTabView> self, QString path)
{
    AppModel& model = self->m_model;
    // m_importing counts imports in progress; it is decremented only if the view still exists when
    // the import ends.
    ++self->m_importing;
    std::optional<QString> result;
    try {
        // The model's operation: the passwords and the accounts they made, merged into the list as
        // it is when the import ends, whether or not this tab is still there.
        QCoro::Task<int> importing = model.importEnv(path);
        const int count = co_await importing;
        result = SourcesTab::Text::imported(count);
    } catch (...) {
        // Any exception is turned into text and shown in the same place as the success count.
        result = FailureText::of(std::current_exception());
    }
    // The view may be gone after the await; the model's import has taken effect either way.
    if (!self)
        co_return;
    --self->m_importing;
    self->m_importResult = result;
    self->m_widget->setImportResult(result);
    emit self->importFinished();
}

QCoro::Task<void> SourcesTabView::runUnlock(QPointer<SourcesTabView> self)
{
    std::optional<QString> failure;
    try {
        // Only a failure is recorded here; a successful unlock sets nothing on the view.
        co_await self->m_model.vaultSession().unlock();
    } catch (...) {
        failure = FailureText::of(std::current_exception());
    }
    if (self && failure) {
        self->m_vaultError = failure;
        self->m_widget->setVaultError(failure);
    }
}

QCoro::Task<void> SourcesTabView::runRemoveVault(QPointer<SourcesTabView> self)
{
    std::optional<QString> failure;
    try {
        co_await self->m_model.removeVault();
    } catch (...) {
        failure = FailureText::of(std::current_exception());
    }
    if (self && failure) {
        self->m_vaultError = failure;
        self->m_widget->setVaultError(failure);
    }
}

QCoro::Task<void> SourcesTabView::askGoogleConfigured(QPointer<SourcesTabView> self)
{
    // The answer is stored for the next time the account menu opens.
    const bool configured = co_await GoogleOAuth::isConfigured();
    if (self)
        self->m_googleConfigured = configured;
}

QCoro::Task<void> SourcesTabView::askUnlockMethods(QPointer<SourcesTabView> self)
{
    const QString methods = co_await self->m_model.unlockMethods();
    // The widget is updated only when the text actually changed.
    if (self && methods != self->m_unlockMethods) {
        self->m_unlockMethods = methods;
        self->m_widget->setUnlockMethods(methods);
    }
}
