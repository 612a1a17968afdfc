#include "BitwardenSheetWidget.h"

#include "Model/AppModel.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/FailureText.h"
#include "UI/Components/LinkLabel.h"
#include "UI/Components/Plain.h"
#include "UI/Components/ProgressIndicator.h"
#include "UI/Components/ScreenFit.h"
#include "UI/Components/SecretField.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"
#include "UI/Settings/BitwardenReviewDelegate.h"
#include "UI/Settings/BitwardenReviewModel.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A command to read and type as one piece: no line break inside it, at a space or after a "/" or
// "-" (no-break spaces, and a word joiner between its other characters).
QString unbroken(const QString& command)
{
    QString kept;
    kept.reserve(command.size() * 2);
    for (qsizetype i = 0; i < command.size(); ++i) {
        if (i > 0 && command[i] != u' ' && command[i - 1] != u' ')
            kept += QChar(0x2060);
        kept += command[i] == u' ' ? QChar(QChar::Nbsp) : command[i];
    }
    return kept;
}

// A detail with `backtick` spans: the rest escaped first, then each span as code. Details carry the
// client's answers (the account's address, the server), cleaned like every outside text.
QString detailHtml(const QString& detail)
{
    const QStringList parts = Plain::oneLine(detail).split(u'`');
    QString html;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        html +=
            i % 2 ? QStringLiteral("<code>") + unbroken(parts[i]).toHtmlEscaped() + QStringLiteral("</code>")
                  : parts[i].toHtmlEscaped();
    }
    return html;
}

using Codes = std::vector<VarnoletCore::VaultCode>;

// The review of an import, worked out off the main thread: a large vault takes a noticeable time.
// Both lists are shared, not copied, and the review comes back the same way. (No lambda: g++ 12
// mishandles a lambda that takes over a coroutine's parameter.)
std::shared_ptr<const BitwardenSheet::Review> reviewOf(std::shared_ptr<const Codes> saved,
                                                       std::shared_ptr<const Codes> imported)
{
    return std::make_shared<const BitwardenSheet::Review>(BitwardenSheet::review(*saved, *imported));
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the widget may be the one whose click is being handled.
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

} // namespace

BitwardenSheetWidget::BitwardenSheetWidget(AppModel& model, QWidget* parent, bool checkAtOpen)
    : QDialog(parent), m_model(model)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(BitwardenSheet::Text::title());
    setFixedWidth(BitwardenSheet::width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(Plain::wrappingLabel(BitwardenSheet::Text::title(), Theme::font(15, QFont::DemiBold),
                                           Theme::primary(palette())));
    header->addWidget(
        Plain::wrappingLabel(BitwardenSheet::Text::header(), Theme::callout(), Theme::secondary(palette())));
    column->addLayout(header);

    m_content = new QFrame;
    m_content->setObjectName(QStringLiteral("content"));
    const QColor fill = Theme::withOpacity(Theme::primary(palette()), 0.04);
    m_content->setStyleSheet(
        QStringLiteral("QFrame#content { background: rgba(%1,%2,%3,%4); border-radius: 12px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alphaF()));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(14, 14, 14, 14);
    m_contentLayout->setSpacing(12);
    column->addWidget(m_content);

    // One line, elided to the sheet's width, the whole text in the tool tip: the client's error can be
    // as long as the bridge lets it be.
    m_error = new ElidedLabel(Qt::ElideRight);
    m_error->setFont(Theme::callout());
    m_error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Theme::setTextColor(*m_error, Theme::textColor(Theme::Fixed::orange, palette()));
    m_error->setObjectName(QStringLiteral("error"));
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    m_checkAgain = new QPushButton(BitwardenSheet::Text::checkAgain());
    m_checkAgain->setAutoDefault(false);
    auto* cancel = new QPushButton(BitwardenSheet::Text::cancel());
    cancel->setAutoDefault(false);
    m_primary = new QPushButton;
    m_primary->setDefault(true);
    buttons->addWidget(m_checkAgain);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_primary);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(m_checkAgain, &QPushButton::clicked, this, &BitwardenSheetWidget::checkAgain);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_sheet.showsSave())
            save();
        else
            importCodes();
    });
    connect(&m_model.vaultSession(), &VaultSession::isUnlockedChanged, this, [this] {
        if (!m_model.vaultSession().isUnlocked()) {
            m_sheet.sessionLocked();
            render();
        }
    });

    new ScreenFit(*this, [this] { return QSize(BitwardenSheet::width, ScreenFit::contentHeight(*this)); });
    render();
    if (checkAtOpen)
        keep(runRefresh(this));
}

BitwardenSheetWidget::~BitwardenSheetWidget()
{
    m_stop.cancel();
    m_sheet.closed();
}

void BitwardenSheetWidget::keep(QCoro::Task<void> task)
{
    std::erase_if(m_tasks, [](const QCoro::Task<void>& t) { return t.isReady(); });
    m_tasks.push_back(std::move(task));
}

void BitwardenSheetWidget::clearFields()
{
    m_sheet.clearSecrets();
    if (m_secret)
        SecretField::clear(*m_secret);
}

QWidget* BitwardenSheetWidget::stepRow(const BitwardenSheet::Step& step)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* icon = Plain::wrappingLabel(
        Symbols::glyph(step.done ? u"checkmark.circle.fill" : u"circle"), Symbols::font(15),
        step.done ? Theme::color(Theme::Fixed::green, palette()) : Theme::secondary(palette()));
    icon->setWordWrap(false);
    // Only the glyph shows whether the step is done.
    icon->setAccessibleName(step.done ? BitwardenSheet::Text::stepDone() : BitwardenSheet::Text::stepToDo());
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        Plain::wrappingLabel(step.title, Theme::font(13, QFont::Medium), Theme::primary(palette())));
    QLabel* detail = Plain::wrappingLabel(QString(), Theme::caption(), Theme::secondary(palette()));
    if (step.detail.contains(u'`')) {
        detail->setTextFormat(Qt::RichText);
        detail->setText(detailHtml(step.detail));
        // Its text as shown holds a word joiner between the command's characters.
        detail->setAccessibleName(Plain::oneLine(step.spokenDetail()));
    } else {
        detail->setText(Plain::oneLine(step.detail));
    }
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);
    if (step.copy) {
        auto* copy = new QPushButton(BitwardenSheet::Text::copy());
        copy->setAutoDefault(false);
        const QString command = *step.copy;
        connect(copy, &QPushButton::clicked, this, [command] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(command);
        });
        layout->addWidget(copy, 0, Qt::AlignTop);
    }
    if (step.regionPicker) {
        auto* group = new QButtonGroup(row);
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        const BitwardenCLI::Region picked = m_sheet.pickedRegion();
        for (const BitwardenCLI::Region& region : BitwardenCLI::Region::all()) {
            auto* segment = new QPushButton(region.rawValue());
            segment->setCheckable(true);
            segment->setAutoDefault(false);
            segment->setChecked(region == picked);
            group->addButton(segment);
            connect(segment, &QPushButton::clicked, this,
                    [this, region] { keep(runSetServer(this, region)); });
            segments->addWidget(segment);
        }
        layout->addLayout(segments);
    }
    return row;
}

void BitwardenSheetWidget::render()
{
    // The field is made again below from the sheet's own copy; the one going away would take the
    // text it holds to freed memory.
    if (m_secret)
        SecretField::clear(*m_secret);
    m_secret = nullptr;
    clearLayout(m_contentLayout);
    if (m_sheet.content() != BitwardenSheet::Content::review)
        m_review.reset();
    switch (m_sheet.content()) {
    case BitwardenSheet::Content::progress: {
        auto* waiting = new ProgressIndicator;
        waiting->setObjectName(QStringLiteral("reading"));
        m_contentLayout->addWidget(waiting, 0, Qt::AlignHCenter);
        break;
    }
    case BitwardenSheet::Content::review: {
        // Worked out with the import; made here when the sheet was given its pending list directly.
        if (!m_review)
            m_review = std::make_shared<const BitwardenSheet::Review>(m_sheet.review(m_model.vault()));
        const BitwardenSheet::Review& review = *m_review;
        m_contentLayout->addWidget(
            Plain::wrappingLabel(review.headline, Theme::headline(), Theme::primary(palette())));
        if (review.upToDate) {
            m_contentLayout->addWidget(Plain::wrappingLabel(BitwardenSheet::Text::upToDate(), Theme::body(),
                                                            Theme::secondary(palette())));
        } else {
            // A view over the review's rows: a vault of any size costs the lines in sight, not a
            // widget per login.
            auto* list = new QListView;
            list->setObjectName(QStringLiteral("review"));
            list->setFrameShape(QFrame::NoFrame);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
            list->setSelectionMode(QAbstractItemView::NoSelection);
            list->setEditTriggers(QAbstractItemView::NoEditTriggers);
            // Drawn on the content panel, not on a box of the base colour.
            list->viewport()->setAutoFillBackground(false);
            auto* delegate = new BitwardenReviewDelegate(list);
            // As high as its rows, up to 230 (then it scrolls): only the rows that fit are measured.
            int height = 0;
            for (int row = 0; row < review.rowCount() && height < 230; ++row)
                height += delegate->rowHeight(row, review.rowIsTitle(row), review.rowHasAccount(row));
            list->setFixedHeight(std::min(height, 230));
            list->setItemDelegate(delegate);
            list->setModel(new BitwardenReviewModel(m_review, list));
            m_contentLayout->addWidget(list);
        }
        m_contentLayout->addWidget(Plain::wrappingLabel(BitwardenSheet::Text::staysUnchanged(),
                                                        Theme::caption(), Theme::secondary(palette())));
        break;
    }
    case BitwardenSheet::Content::steps: {
        for (const BitwardenSheet::Step& step : m_sheet.steps())
            m_contentLayout->addWidget(stepRow(step));
        if (m_sheet.showsInstallLink()) {
            auto* link =
                new LinkLabel(BitwardenSheet::Text::installLink(), BitwardenSheet::Text::installAddress());
            link->setObjectName(QStringLiteral("installLink"));
            m_contentLayout->addWidget(link);
        }
        if (m_sheet.showsSecretField()) {
            auto* box = new QWidget;
            auto* secret = new QVBoxLayout(box);
            secret->setContentsMargins(28, 0, 0, 0);
            m_secret = new QLineEdit;
            m_secret->setObjectName(QStringLiteral("secret"));
            m_secret->setEchoMode(QLineEdit::Password);
            m_secret->setPlaceholderText(m_sheet.secretPlaceholder());
            // A placeholder is no name to assistive technology, only a description.
            m_secret->setAccessibleName(m_sheet.secretPlaceholder());
            // A copy of its own: clearing the field (on the next drawing) zeroes the string it holds,
            // which must not be the sheet's.
            m_secret->setText(m_sheet.chosenSecret().view().toString());
            connect(m_secret, &QLineEdit::textEdited, this, [this](const QString& text) {
                m_sheet.chosenSecret().assign(text);
                m_primary->setEnabled(m_sheet.primaryEnabled(m_model.vaultSession().isUnlocked()));
            });
            secret->addWidget(m_secret);
            auto* toggle = new QPushButton(m_sheet.secretToggle());
            toggle->setFlat(true);
            toggle->setAutoDefault(false);
            toggle->setFont(Theme::caption());
            toggle->setStyleSheet(QStringLiteral("color: palette(link); text-align: left;"));
            connect(toggle, &QPushButton::clicked, this, [this] {
                m_sheet.pasteSession = !m_sheet.pasteSession;
                render();
            });
            secret->addWidget(toggle, 0, Qt::AlignLeft);
            m_contentLayout->addWidget(box);
        }
        break;
    }
    }
    m_error->setVisible(m_sheet.error.has_value());
    // The error may be the client's own first line.
    const QString error = Plain::oneLine(m_sheet.error.value_or(QString()));
    m_error->setText(QStringLiteral("⚠ ") + error);
    Plain::updateToolTip(*m_error, error);
    m_checkAgain->setEnabled(m_sheet.checkAgainEnabled());
    m_primary->setText(m_sheet.primaryTitle());
    m_primary->setEnabled(m_sheet.primaryEnabled(m_model.vaultSession().isUnlocked()));
    fitContent();
}

void BitwardenSheetWidget::fitContent()
{
    // Parts added to a sheet already on screen are shown by a queued call, and until then the layout
    // leaves them out: shown now, they count in the height taken below.
    if (isVisible()) {
        for (int i = 0; i < m_contentLayout->count(); ++i)
            if (QWidget* part = m_contentLayout->itemAt(i)->widget())
                part->show();
    }
    if (ScreenFit* fit = ScreenFit::of(*this))
        fit->fit();
}

void BitwardenSheetWidget::importCodes()
{
    if (m_importing || !m_sheet.primaryEnabled(m_model.vaultSession().isUnlocked()))
        return;
    m_importing = true;
    keep(runImport(this, m_stop));
}

void BitwardenSheetWidget::save()
{
    keep(runSave(this));
}

void BitwardenSheetWidget::checkAgain()
{
    m_sheet.pending.reset();
    keep(runRefresh(this));
}

void BitwardenSheetWidget::done(int result)
{
    m_stop.cancel();
    m_sheet.closed();
    if (m_secret)
        SecretField::clear(*m_secret);
    QDialog::done(result);
}

QCoro::Task<void> BitwardenSheetWidget::runRefresh(QPointer<BitwardenSheetWidget> self)
{
    self->m_sheet.working = true;
    self->render();
    BitwardenCLI::Status status = co_await BitwardenCLI::status();
    if (!self)
        co_return;
    self->m_sheet.status = std::move(status);
    self->m_sheet.working = false;
    self->render();
    emit self->finished_();
}

QCoro::Task<void> BitwardenSheetWidget::runImport(QPointer<BitwardenSheetWidget> self, CancelToken stop)
{
    AppModel& model = self->m_model;
    BitwardenSheet& sheet = self->m_sheet;
    sheet.working = true;
    sheet.error.reset();
    self->render();
    // Copies of their own for the bridge, which zeroes them once the client has them, also when
    // this wait is given up; the sheet's own are cleared below or when it closes.
    const bool paste = sheet.pasteSession;
    SecretBuffer password = paste ? SecretBuffer() : sheet.password.copy();
    SecretBuffer session = paste ? sheet.session.copy() : SecretBuffer();
    std::optional<QString> failure;
    try {
        co_await model.vaultSession().unlock();
        stop.check();
        const qint64 generation = model.vaultSession().generation();
        Codes imported = co_await BitwardenCLI::importCodes(std::move(password), std::move(session), stop);
        stop.check();
        if (!self)
            co_return;
        const auto codes = std::make_shared<Codes>(std::move(imported));
        std::shared_ptr<const BitwardenSheet::Review> review;
        if (model.vaultSession().isUnlocked() && model.vaultSession().generation() == generation) {
            auto saved = std::make_shared<const Codes>(model.vault());
            std::shared_ptr<const Codes> shared = codes;
            std::shared_ptr<const BitwardenSheet::Review> worked =
                co_await QtConcurrent::run(reviewOf, std::move(saved), std::move(shared));
            stop.check();
            if (!self)
                co_return;
            review = std::move(worked);
        }
        if (review && model.vaultSession().isUnlocked() && model.vaultSession().generation() == generation) {
            sheet.importGeneration = generation;
            // The worker read the list and is done with it.
            sheet.pending = std::move(*codes);
            self->m_review = std::move(review);
        } else {
            failure = BitwardenSheet::Text::locked();
        }
    } catch (const CancelToken::Cancelled&) {
        // The sheet was closed: nothing of this import is shown or kept.
        if (self)
            self->m_importing = false;
        co_return;
    } catch (...) {
        failure = FailureText::of(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_importing = false;
    self->m_sheet.working = false;
    self->clearFields();
    if (failure) {
        self->m_sheet.error = failure;
        self->render();
        BitwardenCLI::Status status = co_await BitwardenCLI::status();
        if (!self)
            co_return;
        self->m_sheet.status = std::move(status);
    }
    self->render();
    emit self->finished_();
}

QCoro::Task<void> BitwardenSheetWidget::runSave(QPointer<BitwardenSheetWidget> self)
{
    AppModel& model = self->m_model;
    if (!self->m_sheet.maySave(model.vaultSession().isUnlocked(), model.vaultSession().generation())) {
        self->render();
        co_return;
    }
    std::optional<QString> failure;
    try {
        co_await model.saveVault(*self->m_sheet.pending);
    } catch (...) {
        failure = FailureText::of(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        self->m_sheet.error = failure;
        self->render();
        co_return;
    }
    self->m_sheet.pending.reset();
    emit self->finished_();
    self->accept();
}

QCoro::Task<void> BitwardenSheetWidget::runSetServer(QPointer<BitwardenSheetWidget> self,
                                                     BitwardenCLI::Region region)
{
    try {
        co_await BitwardenCLI::setServer(region);
    } catch (...) {
        if (self)
            self->m_sheet.error = FailureText::of(std::current_exception());
    }
    if (!self)
        co_return;
    co_await runRefresh(self);
}
