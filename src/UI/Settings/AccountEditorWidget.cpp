/*
 * Builds the account sheet's widgets over an AccountEditor presenter and keeps the two in step:
 * every edit is copied into the presenter's working account (takeFields) and everything is then
 * redrawn from the presenter (refresh). Each action calls a begin step on the presenter, redraws,
 * and hands a coroutine to keep(). The coroutine awaits the model or GoogleOAuth, then checks
 * through its QPointer whether the sheet still exists before reporting success or failure back to
 * the presenter. One CancelToken ends a running sign-in when the sheet closes, is destroyed or the
 * application quits, and each of those paths also discards the tokens that tokensToDiscard()
 * names.
 */
#include "AccountEditorWidget.h"

#include "Model/AppModel.h"
#include "UI/Components/ControlStyle.h"
#include "UI/Components/FailureText.h"
#include "UI/Components/LinkLabel.h"
#include "UI/Components/ProgressIndicator.h"
#include "UI/Components/ScreenFit.h"
#include "UI/Components/SecretField.h"
#include "UI/Components/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {

// Whether the model already lists an account with this id; the constructor treats an unlisted id
// as a new account, for which Remove is hidden.
bool isStored(const AppModel& model, const QUuid& id)
{
    for (const MailAccount& account : model.accounts())
        if (account.id == id)
            return true;
    return false;
}

// What the model reports as stored, read once when the sheet opens; an unanswered query (empty
// optional) counts as not stored, and googleConfigured starts false until askConfigured or
// setGoogleConfigured answers.
AccountEditor::Known known(const AppModel& model, const MailAccount& account)
{
    return {model.hasPassword(account).value_or(false), model.hasGoogleToken(account).value_or(false), false};
}

// Writes only when the text differs, with signals blocked: setText would move the cursor of the
// field being typed in to its end, and no change signal should run back into the edit handlers.
void setField(QLineEdit& field, const QString& text)
{
    if (field.text() != text) {
        const QSignalBlocker blocker(&field);
        field.setText(text);
    }
}

} // namespace

AccountEditorWidget::AccountEditorWidget(AppModel& model, MailAccount account, QWidget* parent,
                                         GoogleOAuth::Environment environment)
    : QDialog(parent), m_model(model), m_editor(account, !isStored(model, account.id), known(model, account)),
      m_environment(std::move(environment))
{
    // Lays out the form rows and the button row, connects every control, draws once from the
    // presenter and then starts the Google client check, whose answer arrives later.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Mail Account"));
    setFixedWidth(AccountEditor::width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    auto* form = new QFormLayout;
    m_form = form;
    column->addLayout(form);

    m_label = new QLineEdit;
    m_label->setPlaceholderText(AccountEditor::Text::labelPrompt());
    form->addRow(AccountEditor::Text::label(), m_label);
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(AccountEditor::Text::emailPrompt());
    // Routes Return and Enter pressed in this field through eventFilter.
    m_email->installEventFilter(this);
    form->addRow(AccountEditor::Text::email(), m_email);
    m_host = new QLineEdit;
    m_host->setPlaceholderText(MailAccount::googleIMAPHost);
    form->addRow(AccountEditor::Text::server(), m_host);
    // The field takes any number, so a stored port outside the range shows as it is; the hint
    // under it says why Save is then disabled.
    m_port = new QSpinBox;
    m_port->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // Without separators a port such as 65535 is not shown with a thousands mark.
    m_port->setGroupSeparatorShown(false);
    form->addRow(AccountEditor::Text::port(), m_port);
    m_portHint = new QLabel;
    m_portHint->setObjectName(QStringLiteral("portHint"));
    m_portHint->setTextFormat(Qt::PlainText);
    m_portHint->setFont(Theme::caption());
    Theme::setTextColor(*m_portHint, Theme::textColor(Theme::Fixed::red, palette()));
    // A row with no label; refresh shows it only while saveHint has a text.
    form->addRow(QString(), m_portHint);

    m_googleRow = new QWidget;
    auto* google = new QHBoxLayout(m_googleRow);
    google->setContentsMargins(0, 0, 0, 0);
    m_signedIn = new QLabel(QStringLiteral("✓ ") + AccountEditor::Text::signedIn());
    QPalette green = m_signedIn->palette();
    green.setColor(QPalette::WindowText, Theme::color(Theme::Fixed::green, palette()));
    m_signedIn->setPalette(green);
    m_signOut = new QPushButton(AccountEditor::Text::signOut());
    m_spinner = new ProgressIndicator;
    m_progress = new QLabel(AccountEditor::Text::finishInBrowser());
    Theme::setTextColor(*m_progress, Theme::secondary(palette()));
    m_signIn = new QPushButton(AccountEditor::Text::signInWithGoogle());
    // Neither Google button is an auto-default, so focusing one does not take Return away from
    // Save, the dialog's default button.
    m_signIn->setAutoDefault(false);
    m_signOut->setAutoDefault(false);
    // All five widgets share one row; refresh shows only those that belong to the current
    // GoogleRow.
    for (QWidget* w : {static_cast<QWidget*>(m_signedIn), static_cast<QWidget*>(m_signOut), m_spinner,
                       static_cast<QWidget*>(m_progress), static_cast<QWidget*>(m_signIn)})
        google->addWidget(w);
    google->addStretch();
    form->addRow(AccountEditor::Text::googleSignIn(), m_googleRow);

    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setObjectName(QStringLiteral("password"));
    m_passwordTitle = new QLabel(AccountEditor::Text::appPassword());
    // A label given as a widget labels no field of its own (the other rows' texts do): the field
    // takes its name from it as its buddy.
    m_passwordTitle->setBuddy(m_password);
    form->addRow(m_passwordTitle, m_password);
    m_help = new LinkLabel(AccountEditor::Text::help(), AccountEditor::Text::helpAddress());
    m_help->setFont(Theme::caption());
    form->addRow(QString(), m_help);
    m_enabled = new QCheckBox(AccountEditor::Text::enabled());
    form->addRow(QString(), m_enabled);
    m_error = new QLabel;
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(Theme::caption());
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, Theme::textColor(Theme::Fixed::red, palette()));
    m_error->setPalette(red);
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    m_remove = new QPushButton(AccountEditor::Text::removeAccount());
    m_remove->setAutoDefault(false);
    ControlStyle::setDestructive(*m_remove);
    auto* cancel = new QPushButton(AccountEditor::Text::cancel());
    cancel->setAutoDefault(false);
    m_cancelButton = cancel;
    m_save = new QPushButton(AccountEditor::Text::save());
    m_save->setDefault(true);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Copying the fields before redrawing makes Save, the hint and the Google row follow every
    // keystroke.
    const auto edited = [this] {
        takeFields();
        refresh();
    };
    for (QLineEdit* field : {m_label, m_email, m_host})
        connect(field, &QLineEdit::textEdited, this, edited);
    connect(m_port, &QSpinBox::valueChanged, this, edited);
    connect(m_enabled, &QCheckBox::toggled, this, edited);
    // The typed password goes straight into the presenter's SecretBuffer instead of through
    // takeFields, and causes no redraw.
    connect(m_password, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_editor.password().assign(text); });
    connect(m_save, &QPushButton::clicked, this, &AccountEditorWidget::save);
    // reject goes through done, which ignores it while the presenter is busy.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_signIn, &QPushButton::clicked, this, &AccountEditorWidget::signIn);
    // Sign Out has no begin step: runSignOut tells the presenter signedOut whether or not the
    // deletion succeeded.
    connect(m_signOut, &QPushButton::clicked, this, [this] { keep(runSignOut(this)); });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // beginRemove refuses while busy or for a new account; the redraw shows the busy state
        // before the deletion starts.
        if (m_editor.beginRemove()) {
            refresh();
            keep(runRemove(this));
        }
    });

    // Quitting destroys no window, so the end of the application is an end of the sheet too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // Cancelling first stops a sign-in still waiting on the browser, so it stores no token;
        // then the tokens no saved account took are discarded.
        m_cancel.cancel();
        discardTokens();
    });

    refresh();
    new ScreenFit(*this, [this] { return QSize(AccountEditor::width, ScreenFit::contentHeight(*this)); });
    // The one Google client check; a result arriving after setGoogleConfigured was called is
    // dropped by askConfigured.
    keep(askConfigured(this));
}

AccountEditorWidget::~AccountEditorWidget()
{
    // Cancel the sign-in first, so a token still on its way from the browser is never stored.
    m_cancel.cancel();
    // Destroyed without closing (its window went), busy or not: nothing of this sheet is saved but
    // a save under way, which finishes in the model and decides its own account's token (runSave);
    // a token being stored is taken back by its sign-in (runSignIn).
    discardTokens();
    // Wipes the typed password held by the presenter.
    m_editor.clearSecrets();
}

void AccountEditorWidget::discardTokens()
{
    // tokensToDiscard forgets what it returns, so when done, quit and the destructor all reach
    // this, each key is discarded at most once.
    for (const QString& key : m_editor.tokensToDiscard())
        m_model.discardSecret(key);
}

void AccountEditorWidget::keep(QCoro::Task<void> task)
{
    // Drops tasks that have finished, so the list holds only those still running.
    std::erase_if(m_tasks, [](const QCoro::Task<void>& t) { return t.isReady(); });
    m_tasks.push_back(std::move(task));
}

void AccountEditorWidget::takeFields()
{
    // During a sign-in or a keyring write the fields are read-only and the working copy stays as
    // the presenter holds it, not as the widgets show it.
    if (!m_editor.fieldsEditable())
        return;
    MailAccount& account = m_editor.account();
    account.label = m_label->text();
    account.user = m_email->text();
    account.host = m_host->text();
    account.port = m_port->value();
    account.enabled = m_enabled->isChecked();
}

void AccountEditorWidget::refresh()
{
    const MailAccount& account = m_editor.account();
    setField(*m_label, account.label);
    setField(*m_email, account.user);
    setField(*m_host, account.host);
    // The port is clamped through qint64 into int so any stored value can be shown; a stored 0 or
    // 70000 shows as it is, and a later edit copies the shown value back through takeFields.
    const int shownPort = int(
        std::clamp<qint64>(account.port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    // Blocked signals keep a redraw from firing valueChanged and so running takeFields and refresh
    // again.
    if (m_port->value() != shownPort) {
        const QSignalBlocker blocker(m_port);
        m_port->setValue(shownPort);
    }
    if (m_enabled->isChecked() != account.enabled) {
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(account.enabled);
    }
    const bool editable = m_editor.fieldsEditable();
    for (QLineEdit* field : {m_label, m_email, m_host})
        field->setReadOnly(!editable);
    m_port->setReadOnly(!editable);

    using Row = AccountEditor::GoogleRow;
    const Row row = m_editor.googleRow();
    m_googleRow->setVisible(row != Row::hidden);
    // The form's own label for the Google row is hidden together with the row.
    if (QWidget* label = m_form->labelForField(m_googleRow))
        label->setVisible(row != Row::hidden);
    m_signedIn->setVisible(row == Row::signedIn);
    m_signOut->setVisible(row == Row::signedIn);
    m_spinner->setVisible(row == Row::signingIn);
    m_progress->setVisible(row == Row::signingIn);
    m_signIn->setVisible(row == Row::signInButton);
    m_signIn->setEnabled(m_editor.signInEnabled());
    // The title and the field appear and disappear together, since the title is a separate widget
    // in the row.
    m_passwordTitle->setVisible(m_editor.showsPassword());
    m_password->setVisible(m_editor.showsPassword());
    m_password->setPlaceholderText(m_editor.passwordPrompt());
    m_help->setVisible(m_editor.showsHelp());
    m_error->setVisible(m_editor.error().has_value());
    m_error->setText(m_editor.error().value_or(QString()));
    m_remove->setVisible(!m_editor.isNew());
    m_remove->setEnabled(m_editor.removeEnabled());
    m_cancelButton->setEnabled(m_editor.cancelEnabled());
    m_save->setEnabled(m_editor.saveEnabled());
    const std::optional<QString> hint = m_editor.saveHint();
    // Hides the whole hint row, its empty label included, when Save has nothing to explain.
    m_form->setRowVisible(m_portHint, hint.has_value());
    m_portHint->setText(hint.value_or(QString()));
}

bool AccountEditorWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Return in "Email" fills the server and is used up here, so it does not also press Save.
    if (watched == m_email && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Key_Return is the main keyboard's key and Key_Enter the keypad's; both are consumed
        // here.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            takeFields();
            m_editor.submitEmail();
            refresh();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AccountEditorWidget::save()
{
    // Fields and password are taken from the widgets first so the plan holds what is on screen;
    // the redraw runs either way and shows the busy state or the disabled Save.
    takeFields();
    m_editor.password().assign(m_password->text());
    std::optional<AccountEditor::SavePlan> plan = m_editor.beginSave();
    refresh();
    if (plan)
        keep(runSave(this, std::move(*plan)));
}

void AccountEditorWidget::signIn()
{
    // The fields are taken first so the sign-in binds the address as it stands now.
    takeFields();
    const std::optional<QString> email = m_editor.beginSignIn();
    refresh();
    if (email)
        keep(runSignIn(this, *email, m_cancel, m_environment));
}

void AccountEditorWidget::done(int result)
{
    // A keyring write the sheet waits on is under way: Escape and the window's close wait too.
    if (m_editor.isBusy())
        return;
    // Order of closing: stop the sign-in, stop showing it, discard the tokens no saved account
    // took, wipe the password in the presenter and the field, then close.
    m_cancel.cancel();
    m_editor.signInCancelled();
    discardTokens();
    m_editor.clearSecrets();
    SecretField::clear(*m_password);
    QDialog::done(result);
}

QCoro::Task<void> AccountEditorWidget::runSave(QPointer<AccountEditorWidget> self,
                                               AccountEditor::SavePlan plan)
{
    // The model is taken before the first await, since afterwards self may be null while the model
    // is still needed.
    AppModel& model = self->m_model;
    std::optional<AppModel::AccountSecret> secret;
    // An absent password means the stored one is kept, so no secret is passed to the model.
    if (plan.password)
        secret = AppModel::AccountSecret{AppModel::AccountSecret::Kind::password,
                                         plan.password->view().toString()};
    std::optional<QString> failure;
    try {
        // One operation of the model: it stores the password and lists the account, or neither,
        // and finishes even when this sheet is gone before it does.
        QCoro::Task<void> saving = model.saveAccount(plan.account, std::move(secret));
        co_await saving;
    } catch (...) {
        failure = FailureText::of(std::current_exception());
    }
    // The secret and the plan's own password copy are wiped whether the save succeeded or failed.
    secret.reset();
    if (plan.password)
        plan.password->clear();
    // The save finished with the sheet gone; only a failed save leaves its account's token without
    // an account, so only then is it discarded.
    if (!self) {
        // The sheet is gone: no later Save will list the account this token was stored for.
        if (failure && plan.storedToken)
            model.discardSecret(*plan.storedToken);
        co_return;
    }
    // On either outcome the typed password is wiped from the presenter and the field.
    self->m_editor.clearSecrets();
    SecretField::clear(*self->m_password);
    if (failure) {
        self->m_editor.saveFailed(*failure);
        self->refresh();
        co_return;
    }
    // The presenter learns the password is now stored and the save ended; accept goes through
    // done, which closes only once the presenter is no longer busy.
    if (plan.password)
        self->m_editor.passwordStored();
    self->m_editor.saveSucceeded();
    self->accept();
}

QCoro::Task<void> AccountEditorWidget::runSignIn(QPointer<AccountEditorWidget> self, QString email,
                                                 CancelToken cancel, GoogleOAuth::Environment environment)
{
    AppModel& model = self->m_model;
    std::optional<QString> failure;
    QString tokenKey;
    try {
        // Waits on the browser; a cancelled token ends it with CancelToken::Cancelled.
        QString received = co_await GoogleOAuth::signIn(email, cancel, environment);
        const SecretBuffer token = SecretBuffer::adopt(std::move(received));
        // The sheet went or was cancelled after the browser answered: nothing is stored.
        if (!self || cancel.isCancelled())
            co_return;
        const MailAccount account = self->m_editor.signInAccount();
        // The key is computed before the write starts, so a sheet that vanishes during the write
        // can still discard it.
        tokenKey = account.credentialKey() + MailAccount::googleSuffix;
        // From here the presenter is busy and the redraw disables Save, Remove and Cancel until
        // the write ends.
        self->m_editor.tokenArrived();
        self->refresh();
        QCoro::Task<void> storing = model.storeGoogleToken(account, token.view().toString());
        co_await storing;
    } catch (const CancelToken::Cancelled&) {
        // Cancelled by the sheet's closing: the presenter was already told by done or gets nothing
        // more.
        co_return;
    } catch (...) {
        failure = FailureText::of(std::current_exception());
    }
    if (!self) {
        // The sheet went while the token was written: no account will be saved with it.
        if (!failure && !tokenKey.isEmpty())
            model.discardSecret(tokenKey);
        co_return;
    }
    if (failure)
        self->m_editor.signInFailed(*failure);
    else
        self->m_editor.signInSucceeded();
    self->refresh();
    // The browser held the focus; the sheet is brought back in front for the result.
    QApplication::setActiveWindow(self->window());
    self->raise();
    self->activateWindow();
}

QCoro::Task<void> AccountEditorWidget::runSignOut(QPointer<AccountEditorWidget> self)
{
    try {
        // Deletes the token under the working copy's keys.
        co_await self->m_model.removeGoogleToken(self->m_editor.account());
    } catch (...) {
        // Its status is not shown; the account drops the flag in any case.
    }
    if (!self)
        co_return;
    self->m_editor.signedOut();
    self->refresh();
}

QCoro::Task<void> AccountEditorWidget::runRemove(QPointer<AccountEditorWidget> self)
{
    // The model removes the secrets of the account as it is stored under this id, not of the
    // edited copy; when the keyring refuses a deletion the account stays, and the sheet says why.
    std::optional<QString> failure;
    try {
        // The working copy identifies the account; the model resolves the stored secrets by its
        // id.
        QCoro::Task<void> removing = self->m_model.remove(self->m_editor.account());
        co_await removing;
    } catch (...) {
        failure = FailureText::of(std::current_exception());
    }
    if (!self)
        co_return;
    // A refused deletion keeps the sheet open with the reason shown.
    if (failure) {
        self->m_editor.removeFailed(*failure);
        self->refresh();
        co_return;
    }
    self->m_editor.removeSucceeded();
    // accept passes done's busy check once removeSucceeded has run.
    self->accept();
}

QCoro::Task<void> AccountEditorWidget::askConfigured(QPointer<AccountEditorWidget> self)
{
    const bool configured = co_await GoogleOAuth::isConfigured();
    // The answer is dropped when the sheet is gone or setGoogleConfigured answered first.
    if (!self || self->m_configuredGiven)
        co_return;
    self->m_editor.setGoogleConfigured(configured);
    self->refresh();
}

void AccountEditorWidget::setGoogleConfigured(bool configured)
{
    // Marks the answer as given so the check started at opening cannot overwrite it.
    m_configuredGiven = true;
    m_editor.setGoogleConfigured(configured);
    refresh();
}
