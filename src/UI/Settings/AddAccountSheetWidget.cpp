/*
 * Builds and drives the add-account dialog: a Google row that opens onto an email field and
 * sign-in button (or an app-password note when the Google client is not configured), one row per
 * other provider, and a Cancel button. Each user action first goes to the AddAccountSheet
 * presenter, and refresh() then copies the presenter's state onto the widgets, so what is visible
 * or enabled follows the presenter. The sign-in and the Google client check run as static
 * coroutines that hold a QPointer to the dialog and check it after awaiting, since the dialog may
 * be gone by then; keep() stores their tasks. done() refuses to close while the presenter reports
 * busy, and otherwise cancels the shared CancelToken before closing.
 */
#include "AddAccountSheetWidget.h"

#include "System/SecretBuffer.h"

#include "Model/AppModel.h"
#include "UI/Components/Divider.h"
#include "UI/Components/FailureText.h"
#include "UI/Components/IconStore.h"
#include "UI/Components/IconTile.h"
#include "UI/Components/IconTileWidget.h"
#include "UI/Components/LinkLabel.h"
#include "UI/Components/Plain.h"
#include "UI/Components/ProgressIndicator.h"
#include "UI/Components/ScreenFit.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One provider row: icon, name over detail, a chevron; the whole row is the button. Its words are
// in labels inside it, which name no button: the name and the detail are its own too.
QPushButton* providerRow(QWidget* icon, const QString& name, QLabel** detailOut, const QString& detail,
                         const QPalette& palette)
{
    // The icon, both labels and the chevron ignore the mouse, so a click anywhere in the row
    // reaches the button and the whole row emits clicked.
    auto* button = new QPushButton;
    button->setAccessibleName(Plain::oneLine(name));
    button->setAccessibleDescription(Plain::oneLine(detail));
    button->setFlat(true);
    // Without autoDefault, Enter pressed in the dialog, such as in the email field, presses no
    // provider row; the email field handles Enter itself through returnPressed.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(50);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    icon->setFixedSize(28, 28);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = Plain::wrappingLabel(name, Theme::font(13, QFont::Medium), Theme::primary(palette));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* sub = Plain::wrappingLabel(detail, Theme::caption(), Theme::secondary(palette));
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto* chevron = Plain::wrappingLabel(Symbols::glyph(u"chevron.right"), Symbols::font(10, QFont::DemiBold),
                                         Theme::tertiary(palette));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    // The caller gets the detail label to change its text later, as refresh() does for Google;
    // nullptr skips this.
    if (detailOut)
        *detailOut = sub;
    return button;
}

} // namespace

AddAccountSheetWidget::AddAccountSheetWidget(AppModel& model, AddAccountSheet::Start start, IconStore* icons,
                                             QWidget* parent, GoogleOAuth::Environment environment)
    : QDialog(parent), m_model(model), m_sheet(std::move(start), false), m_icons(icons),
      m_environment(std::move(environment))
{
    // Window-modal blocks only the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(AddAccountSheet::Text::title());
    setFixedWidth(AddAccountSheet::width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(Plain::wrappingLabel(AddAccountSheet::Text::title(), Theme::font(15, QFont::DemiBold),
                                            Theme::primary(palette())));
    heading->addWidget(Plain::wrappingLabel(AddAccountSheet::Text::subtitle(), Theme::callout(),
                                            Theme::secondary(palette())));
    column->addLayout(heading);

    auto* list = new QFrame;
    // The object name in the selector keeps the rounded background on this frame only, so the rows
    // and labels inside do not inherit it; the fill is the primary text colour at 4% opacity, its
    // alpha passed as a fraction such as 0.04.
    list->setObjectName(QStringLiteral("providers"));
    const QColor fill = Theme::withOpacity(Theme::primary(palette()), 0.04);
    list->setStyleSheet(
        QStringLiteral("QFrame#providers { background: rgba(%1,%2,%3,%4); border-radius: 12px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alphaF()));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    m_logo = new QLabel;
    m_google = providerRow(m_logo, AddAccountSheet::Text::google(), &m_googleDetail, m_sheet.googleDetail(),
                           palette());
    QPushButton* google = m_google;
    // Toggling opens or closes the Google row's expanded area, which refresh() shows or hides.
    connect(google, &QPushButton::clicked, this, [this] {
        m_sheet.toggleGoogle();
        refresh();
    });
    rows->addWidget(google);

    m_expanded = new QWidget;
    auto* expanded = new QVBoxLayout(m_expanded);
    // The left margin of 52 is the row's 12 margin plus the 28 icon plus 12 spacing, so the
    // expanded content lines up under the provider name; the dividers below use the same 52.
    expanded->setContentsMargins(52, 0, 12, 12);
    expanded->setSpacing(8);
    m_configured = new QWidget;
    auto* configured = new QVBoxLayout(m_configured);
    configured->setContentsMargins(0, 0, 0, 0);
    auto* line = new QHBoxLayout;
    m_email = new QLineEdit;
    m_email->setPlaceholderText(AddAccountSheet::Text::emailPrompt());
    m_email->setAccessibleName(AddAccountSheet::Text::emailName());
    // textEdited fires only for the user's edits, not for refresh()'s setText, so writing the
    // presenter's email back does not loop into the presenter again.
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_sheet.googleEmail() = text;
        refresh();
    });
    // Enter in the email field starts the sign-in just as the button does.
    connect(m_email, &QLineEdit::returnPressed, this, &AddAccountSheetWidget::signIn);
    line->addWidget(m_email, 1);
    m_spinner = new ProgressIndicator;
    line->addWidget(m_spinner);
    m_progress = Plain::wrappingLabel(AddAccountSheet::Text::finishInBrowser(), Theme::callout(),
                                      Theme::secondary(palette()));
    m_progress->setWordWrap(false);
    line->addWidget(m_progress);
    m_signIn = new QPushButton(AddAccountSheet::Text::signInWithGoogle());
    m_signIn->setAutoDefault(false);
    connect(m_signIn, &QPushButton::clicked, this, &AddAccountSheetWidget::signIn);
    line->addWidget(m_signIn);
    configured->addLayout(line);
    // Starts empty; refresh() shows it only while the presenter holds an error.
    m_error =
        Plain::wrappingLabel(QString(), Theme::caption(), Theme::textColor(Theme::Fixed::red, palette()));
    configured->addWidget(m_error);
    expanded->addWidget(m_configured);

    m_appPassword = new QWidget;
    auto* appPassword = new QVBoxLayout(m_appPassword);
    appPassword->setContentsMargins(0, 0, 0, 0);
    appPassword->addWidget(Plain::wrappingLabel(AddAccountSheet::Text::appPasswordNote(), Theme::caption(),
                                                Theme::secondary(palette())));
    appPassword->addWidget(
        new LinkLabel(AddAccountSheet::Text::help(), AddAccountSheet::Text::helpAddress()));
    auto* continueButton = new QPushButton(AddAccountSheet::Text::continueWithAppPassword());
    continueButton->setAutoDefault(false);
    // The app-password path hands on the presenter's pre-filled account and closes the sheet, so
    // the editor takes over.
    connect(continueButton, &QPushButton::clicked, this, [this] { choose(m_sheet.appPasswordAccount()); });
    appPassword->addWidget(continueButton, 0, Qt::AlignLeft);
    expanded->addWidget(m_appPassword);
    rows->addWidget(m_expanded);

    for (const AddAccountSheet::Provider& provider : AddAccountSheet::others()) {
        auto* divider = new Divider;
        divider->setContentsMargins(52, 0, 0, 0);
        rows->addWidget(divider);
        auto* tile = new IconTileWidget(IconTile{provider.symbol, Theme::color(provider.color, palette())});
        QPushButton* row = providerRow(tile, provider.name, nullptr, provider.detail, palette());
        // The provider is captured by value, so each row's lambda keeps its own copy after the
        // loop moves on.
        connect(row, &QPushButton::clicked, this,
                [this, provider] { choose(AddAccountSheet::account(provider)); });
        rows->addWidget(row);
    }
    column->addWidget(list);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* cancel = new QPushButton(AddAccountSheet::Text::cancel());
    cancel->setAutoDefault(false);
    m_cancelButton = cancel;
    // reject() goes through done(), which may refuse to close while the account is being saved.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(cancel);
    column->addLayout(bottom);

    // The icon store may supply Google's icon after the sheet opened; the logo is repainted then.
    // Without a store the fallback tile stays.
    if (m_icons)
        connect(m_icons, &IconStore::iconsChanged, this, &AddAccountSheetWidget::paintLogo);
    // As high as its content at every step, the 20 points around it included.
    new ScreenFit(*this, [this] { return QSize(AddAccountSheet::width, ScreenFit::contentHeight(*this)); });
    // Paints the logo and sets every widget from the presenter before the window shows, then
    // starts the asynchronous Google client check.
    paintLogo();
    refresh();
    keep(askConfigured(this));
}

AddAccountSheetWidget::~AddAccountSheetWidget()
{
    // Stops a sign-in still waiting on the browser; the coroutine catches the cancellation and
    // ends without touching the dialog.
    m_cancel.cancel();
}

void AddAccountSheetWidget::keep(QCoro::Task<void> task)
{
    // Finished tasks are dropped first, so m_tasks holds only unfinished tasks plus the new one.
    std::erase_if(m_tasks, [](const QCoro::Task<void>& t) { return t.isReady(); });
    m_tasks.push_back(std::move(task));
}

void AddAccountSheetWidget::paintLogo()
{
    // The pixmap is drawn in device pixels and shown as 28 by 28 points: at a ratio of 2 it is 56
    // by 56 pixels.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(28, 28) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const std::optional<IconStore::Icon> icon =
        m_icons ? m_icons->icon(AddAccountSheet::googleDomain) : std::optional<IconStore::Icon>();
    // A null image counts as no icon, so the red "G" tile is drawn instead.
    if (icon && !icon->image.isNull()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, 28, 28), 7, 7);
        painter.fillPath(shape, Qt::white);
        // The fetched icon is fitted into 20 by 20 keeping its shape and centred on the white
        // tile: a 64 by 32 image becomes 20 by 10 at (4, 9).
        const QSizeF fitted = QSizeF(icon->image.size()).scaled(QSizeF(20, 20), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((28 - fitted.width()) / 2, (28 - fitted.height()) / 2), fitted),
                          icon->image);
    } else {
        // Our own red "G" tile.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0, 0, 28, 28), 7, 7);
        const QColor red = Theme::color(Theme::Fixed::red, palette());
        painter.fillPath(shape, red);
        painter.setPen(Qt::white);
        painter.setFont(Theme::font(16, QFont::Bold));
        painter.drawText(QRectF(0, 0, 28, 28), Qt::AlignCenter, QStringLiteral("G"));
    }
    // Ends the painting before the pixmap is handed to the label.
    painter.end();
    m_logo->setPixmap(pixmap);
}

void AddAccountSheetWidget::refresh()
{
    // The text is replaced only when it differs, so refreshing while the user types leaves the
    // cursor where it is.
    if (m_email->text() != m_sheet.googleEmail())
        m_email->setText(m_sheet.googleEmail());
    m_googleDetail->setText(m_sheet.googleDetail());
    m_google->setAccessibleDescription(Plain::oneLine(m_sheet.googleDetail()));
    m_expanded->setVisible(m_sheet.googleOpen());
    // Exactly one of the two parts shows: the email sign-in when the Google client is configured,
    // the app-password note otherwise.
    m_configured->setVisible(m_sheet.googleConfigured());
    m_appPassword->setVisible(!m_sheet.googleConfigured());
    // While signing in, the email is locked and the spinner and "finish in browser" text take the
    // sign-in button's place.
    m_email->setReadOnly(m_sheet.signingIn());
    m_spinner->setVisible(m_sheet.signingIn());
    m_progress->setVisible(m_sheet.signingIn());
    m_signIn->setVisible(!m_sheet.signingIn());
    m_signIn->setEnabled(m_sheet.signInEnabled());
    m_error->setVisible(m_sheet.error().has_value());
    m_error->setText(m_sheet.error().value_or(QString()));
    m_cancelButton->setEnabled(m_sheet.cancelEnabled());
    // Content appears and disappears here, so the window is refitted to its new height.
    if (ScreenFit* fit = ScreenFit::of(*this))
        fit->fit();
}

void AddAccountSheetWidget::choose(const MailAccount& account)
{
    // accept() goes through done(), which cancels any running sign-in before the editor is asked
    // for.
    accept();
    emit editRequested(account);
}

void AddAccountSheetWidget::signIn()
{
    // beginSignIn() gives an address only when a sign-in may start; refresh() runs either way so
    // the spinner or an error shows before the coroutine begins.
    const std::optional<QString> address = m_sheet.beginSignIn();
    refresh();
    if (address)
        keep(runSignIn(this, *address, m_cancel, m_environment));
}

void AddAccountSheetWidget::done(int result)
{
    // The account and its token are being saved: Escape and the window's close wait too.
    if (m_sheet.isBusy())
        return;
    // Cancelling first makes a sign-in still waiting on the browser end; the presenter is told so
    // its state leaves signing in.
    m_cancel.cancel();
    m_sheet.signInCancelled();
    QDialog::done(result);
}

QCoro::Task<void> AddAccountSheetWidget::runSignIn(QPointer<AddAccountSheetWidget> self, QString address,
                                                   CancelToken cancel, GoogleOAuth::Environment environment)
{
    // The model is taken while the dialog surely exists, so the save below can go on through it
    // after the dialog is gone.
    AppModel& model = self->m_model;
    std::optional<QString> failure;
    try {
        QString received = co_await GoogleOAuth::signIn(address, cancel, environment);
        // The received token goes straight into a SecretBuffer.
        const SecretBuffer token = SecretBuffer::adopt(std::move(received));
        // When the dialog closed or the sign-in was cancelled while the browser was open, the
        // token is dropped without saving anything.
        if (!self || cancel.isCancelled())
            co_return;
        const MailAccount account = AddAccountSheet::signedInAccount(model.accounts(), address);
        // The presenter learns that the token arrived, and refresh() shows it, before the save is
        // awaited.
        self->m_sheet.tokenArrived();
        self->refresh();
        // One operation of the model: the token and the account, or neither (a refused key, a
        // failed write), finished even when this sheet is gone before it is.
        AppModel::AccountSecret secret{AppModel::AccountSecret::Kind::googleToken, token.view().toString()};
        QCoro::Task<void> saving = model.saveAccount(account, std::move(secret));
        co_await saving;
    } catch (const CancelToken::Cancelled&) {
        co_return;
    } catch (...) {
        // Any other failure, of the browser sign-in or of the save, becomes text shown in the
        // error label.
        failure = FailureText::of(std::current_exception());
    }
    if (!self)
        co_return;
    // The user has just been in the browser, so the sheet is brought back to the front for the
    // outcome.
    self->raise();
    self->activateWindow();
    if (failure) {
        self->m_sheet.signInFailed(*failure);
        self->refresh();
        co_return;
    }
    // After a successful save the presenter is told, and the sheet closes as accepted.
    self->m_sheet.signInSaved();
    self->accept();
}

QCoro::Task<void> AddAccountSheetWidget::askConfigured(QPointer<AddAccountSheetWidget> self)
{
    const bool configured = co_await GoogleOAuth::isConfigured();
    // An answer already given through setGoogleConfigured() wins over this later one.
    if (!self || self->m_configuredGiven)
        co_return;
    self->m_sheet.setGoogleConfigured(configured);
    self->refresh();
}

void AddAccountSheetWidget::setGoogleConfigured(bool configured)
{
    // Recorded first, so that the check started at opening, when it answers later, changes
    // nothing.
    m_configuredGiven = true;
    m_sheet.setGoogleConfigured(configured);
    refresh();
}
