/*
 * Builds the window that presents a RecoveryView and keeps it in step with that view. The
 * constructor lays out a header, a two-page stack and a footer. The stack holds the status panel
 * at index 0 and the mail list with its detail at index 1. The constructor then connects the
 * view's changed signal to refresh and calls refresh once, so the widgets start filled. refresh
 * reads every value from the view, picks the stack page from the view's state and, on the list
 * page, runs refreshList before refreshDetail. User actions (check, summary link, panel button,
 * row selection, copy) go back to the view instead of changing widgets here; the widget itself
 * keeps only the listed ids and the shown mail's id, to tell what changed.
 */
#include "UI/MenuBar/RecoveryViewWidget.h"

#include "UI/Components/Divider.h"
#include "UI/Components/BrandHeadingWidget.h"
#include "UI/Components/ProgressIndicator.h"
#include "UI/Components/Plain.h"
#include "UI/Components/ScreenFit.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"
#include "UI/MenuBar/RecoveryMessageText.h"
#include "UI/Settings/SettingInfoWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Sets both the WindowText and ButtonText roles, so one helper colours QLabel text and QPushButton
// text alike; all other palette roles stay as they were.
void tint(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Every label made here is read-only, because NoTextInteraction stops mouse and keyboard
// selection. A secondary label takes the theme's secondary colour, derived from the label's own
// palette.
QLabel* plainLabel(QWidget* parent, const QFont& font, bool secondary = false, bool wrap = false)
{
    QLabel* label = Plain::label(font, parent);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(wrap);
    if (secondary) {
        tint(label, Theme::secondary(label->palette()));
    }
    return label;
}

// A list row: sender, subject (two lines at most), source and time.
QWidget* rowWidget(const RecoveryView::Row& row, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(8, 7, 8, 7);
    layout->setSpacing(5);
    QLabel* sender = plainLabel(widget, Theme::headline());
    // The sender stays on one line, cut with an ellipsis once it passes 180 pixels in the headline
    // font.
    sender->setText(sender->fontMetrics().elidedText(row.sender, Qt::ElideRight, 180));
    QLabel* subject = plainLabel(widget, Theme::callout(), false, true);
    // At most two lines: the label's width is fixed so its height is known before it is laid out.
    constexpr int width = 190;
    subject->setFixedWidth(width);
    // The elision budget is two line widths less 40 pixels, 190 × 2 − 40 = 340, measured as a
    // single line before wrapping. The wrapped text therefore stays within the two lines the fixed
    // width allows.
    subject->setText(subject->fontMetrics().elidedText(row.subject, Qt::ElideRight, width * 2 - 40));
    QLabel* origin = plainLabel(widget, Theme::caption(), true);
    origin->setText(row.origin);
    layout->addWidget(sender);
    layout->addWidget(subject);
    layout->addWidget(origin);
    // The row widget ignores the mouse, so clicks and hover reach the QListWidget item beneath it,
    // which owns selection and emits currentRowChanged.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

} // namespace

RecoveryViewWidget::RecoveryViewWidget(RecoveryView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setWindowTitle(RecoveryView::title());
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // buildHeader adds its widget to layout() itself. It must therefore run after the QVBoxLayout
    // is installed on this widget and before the first divider, so the header sits on top.
    buildHeader();
    layout->addWidget(new Divider(Qt::Horizontal, this));
    m_stack = new QStackedWidget(this);
    // Page order matters: refresh shows index 0 for the panel and index 1 for the list.
    m_stack->addWidget(buildPanel());
    m_stack->addWidget(buildList());
    layout->addWidget(m_stack, 1);
    layout->addWidget(new Divider(Qt::Horizontal, this));
    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 10, 20, 10);
    footerRow->addWidget(new BrandHeadingWidget(footer));
    footerRow->addStretch();
    layout->addWidget(footer);

    connect(&m_view, &RecoveryView::changed, this, &RecoveryViewWidget::refresh);
    // Connecting first and then refreshing once fills the widgets from the view's current state,
    // without waiting for its first change.
    refresh();
    new ScreenFit(*this, [] { return defaultSize; });
}

void RecoveryViewWidget::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* column = new QVBoxLayout();
    column->setSpacing(3);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(4);
    QLabel* title = plainLabel(header, Theme::font(15, QFont::DemiBold));
    title->setText(RecoveryView::recentEmails());
    titleRow->addWidget(title);
    const QStringList info = RecoveryView::infoTexts();
    // The info button shows all of the view's info texts joined with a blank line between them,
    // under the same title as the header.
    titleRow->addWidget(new SettingInfoWidget(SettingInfo(RecoveryView::recentEmails(), info.join(QStringLiteral("\n\n"))), header));
    titleRow->addStretch();
    column->addLayout(titleRow);
    auto* summaryRow = new QHBoxLayout();
    summaryRow->setSpacing(6);
    QLabel* minutes = plainLabel(header, Theme::caption(), true);
    minutes->setText(RecoveryView::lastMinutes());
    QLabel* dot = plainLabel(header, Theme::caption());
    dot->setText(QStringLiteral("·"));
    tint(dot, Theme::tertiary(palette()));
    // The monitoring summary is a flat, borderless button styled as a link that opens settings at
    // the sources tab. Its text is set only in refresh.
    m_summary = new QPushButton(header);
    m_summary->setFlat(true);
    m_summary->setCursor(Qt::PointingHandCursor);
    m_summary->setFont(Theme::caption());
    m_summary->setToolTip(RecoveryView::summaryToolTip());
    m_summary->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    tint(m_summary, Theme::accent(palette()));
    connect(m_summary, &QPushButton::clicked, this, [this] { m_view.openSettings(RecoveryView::Tab::sources); });
    summaryRow->addWidget(minutes);
    summaryRow->addWidget(dot);
    summaryRow->addWidget(m_summary);
    summaryRow->addStretch();
    column->addLayout(summaryRow);
    row->addLayout(column);
    row->addStretch();
    // Spinner visibility and the check button's title and enabled state are set by refresh from
    // the view, not here.
    m_spinner = new ProgressIndicator(header);
    row->addWidget(m_spinner);
    m_check = new QPushButton(header);
    m_check->setFont(Theme::callout());
    // The icon is drawn once, at 14 pixels, in the button's text colour as it reads at
    // construction.
    m_check->setIcon(Symbols::icon(u"arrow.clockwise", m_check->palette().color(QPalette::ButtonText), 14));
    connect(m_check, &QPushButton::clicked, this, [this] { m_view.refresh(); });
    row->addWidget(m_check);
    // layout() is the QVBoxLayout the constructor installed, and the cast relies on buildHeader
    // running after that.
    static_cast<QVBoxLayout*>(layout())->addWidget(header);
}

QWidget* RecoveryViewWidget::buildPanel()
{
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    // Stretches above and below the panel centre the message block vertically on the page.
    outer->addStretch();
    auto* panel = new QVBoxLayout();
    panel->setSpacing(12);
    m_message = plainLabel(page, Theme::body(), true, true);
    m_message->setAlignment(Qt::AlignCenter);
    // The failure label is shown only when the view's panel carries a failure text; refresh
    // toggles it.
    m_failure = plainLabel(page, Theme::caption(), true, true);
    m_failure->setAlignment(Qt::AlignCenter);
    m_action = new QPushButton(page);
    // The button's text and enabled state come from the view's panel, and pressing it is left to
    // the view.
    connect(m_action, &QPushButton::clicked, this, [this] { m_view.pressPanelAction(); });
    panel->addWidget(m_message);
    panel->addWidget(m_failure);
    panel->addWidget(m_action, 0, Qt::AlignHCenter);
    outer->addLayout(panel);
    outer->addStretch();
    return page;
}

QWidget* RecoveryViewWidget::buildList()
{
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_list = new QListWidget(page);
    // The list column has a fixed 210-pixel width; each row widget inside it gets a 200-pixel size
    // hint and a 190-pixel subject.
    m_list->setFixedWidth(210);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setDragEnabled(false);
    // A selection reaches the view by id through m_listed, which holds ids in list order. The
    // bounds check drops −1 (no current row) and any index past the ids.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < m_listed.size()) {
            m_view.select(m_listed[std::size_t(index)]);
        }
    });
    row->addWidget(m_list);
    row->addWidget(new Divider(Qt::Vertical, page));

    m_detail = new QWidget(page);
    auto* detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(16, 16, 16, 16);
    detail->setSpacing(10);
    m_subject = plainLabel(m_detail, Theme::headline(), false, true);
    // The subject is capped at three lines of its font plus 2 pixels, and the sender below at two.
    m_subject->setMaximumHeight(m_subject->fontMetrics().lineSpacing() * 3 + 2);
    m_sender = plainLabel(m_detail, Theme::callout(), true, true);
    m_sender->setMaximumHeight(m_sender->fontMetrics().lineSpacing() * 2 + 2);
    m_text = new RecoveryMessageText(m_detail);
    m_truncated = plainLabel(m_detail, Theme::caption(), true);
    m_truncated->setText(RecoveryView::shortened());
    auto* statusRow = new QHBoxLayout();
    m_status = plainLabel(m_detail, Theme::caption(), true);
    m_status->setAccessibleDescription(QStringLiteral("updates"));
    auto* copyMessage = new QPushButton(RecoveryView::copyMessageTitle(), m_detail);
    // Copying the whole message is done by the view, not by this widget.
    connect(copyMessage, &QPushButton::clicked, this, [this] { m_view.copyMessage(); });
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    statusRow->addWidget(copyMessage);
    detail->addWidget(m_subject);
    detail->addWidget(m_sender);
    detail->addWidget(new Divider(Qt::Horizontal, m_detail));
    detail->addWidget(m_text, 1);
    detail->addWidget(m_truncated);
    detail->addLayout(statusRow);
    row->addWidget(m_detail, 1);
    return page;
}

void RecoveryViewWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opened (or brought up again through the application) it checks; the window system's own shows,
    // a restore from minimized, are no new opening and restart no mail watcher.
    if (!event->spontaneous()) {
        m_view.shown();
    }
}

void RecoveryViewWidget::refresh()
{
    // Header parts are updated in every state, before the page is chosen.
    m_summary->setText(m_view.monitoringSummary());
    const bool checking = m_view.checking();
    m_spinner->setVisible(checking);
    m_check->setText(m_view.checkTitle());
    m_check->setEnabled(m_view.checkEnabled());

    const RecoveryView::State state = m_view.state();
    if (state != RecoveryView::State::list) {
        // A lock with text selected: the selection goes with the panel.
        if (m_text->textCursor().hasSelection()) {
            QTextCursor cursor = m_text->textCursor();
            cursor.clearSelection();
            m_text->setTextCursor(cursor);
        }
        // The panel's failure is optional: when absent, the label hides and its text is set empty.
        const RecoveryView::Panel panel = m_view.panel();
        m_message->setText(panel.message);
        m_failure->setVisible(panel.failure.has_value());
        m_failure->setText(panel.failure.value_or(QString()));
        m_action->setText(panel.action);
        m_action->setEnabled(panel.actionEnabled);
        m_stack->setCurrentIndex(0);
        // Returning here leaves the list and detail untouched, so m_listed and m_textID keep their
        // values for when the list page returns.
        return;
    }
    // refreshList runs first, so the current row is set before refreshDetail fills the detail
    // pane.
    refreshList();
    refreshDetail();
    m_stack->setCurrentIndex(1);
}

void RecoveryViewWidget::refreshList()
{
    // Rows are compared by id only. When the id sequence matches the one shown, the existing items
    // stay, even if a row's text changed.
    const std::vector<RecoveryView::Row> rows = m_view.rows();
    std::vector<QUuid> ids;
    for (const RecoveryView::Row& row : rows) {
        ids.push_back(row.id);
    }
    // The blocker keeps clear() and setCurrentRow from emitting currentRowChanged. Otherwise the
    // row-change handler would call m_view.select while the view is being read.
    const QSignalBlocker blocker(m_list);
    if (ids != m_listed) {
        m_list->clear();
        for (const RecoveryView::Row& row : rows) {
            auto* item = new QListWidgetItem(m_list);
            QWidget* widget = rowWidget(row, m_list);
            // Each item's height comes from its row widget's own size hint, and its width is a
            // fixed 200.
            item->setSizeHint(QSize(200, widget->sizeHint().height()));
            m_list->setItemWidget(item, widget);
        }
        m_listed = ids;
    }
    // The current row follows the view's detail. With listed ids {a, b, c} and detail b, row 1
    // becomes current; an id not in the list leaves the current row as it is.
    if (const std::optional<RecoveryView::Detail> detail = m_view.detail()) {
        const auto found = std::find(m_listed.begin(), m_listed.end(), detail->id);
        if (found != m_listed.end()) {
            m_list->setCurrentRow(int(found - m_listed.begin()));
        }
    }
}

void RecoveryViewWidget::refreshDetail()
{
    const std::optional<RecoveryView::Detail> detail = m_view.detail();
    // With no detail the whole pane hides, and its labels keep their last text.
    m_detail->setVisible(detail.has_value());
    if (!detail) {
        return;
    }
    m_subject->setText(detail->subject);
    m_sender->setText(detail->sender);
    if (detail->id != m_textID) {
        // Another mail: a fresh start for the selection and the scroll position.
        m_text->setMessage(QString());
        m_textID = detail->id;
    }
    // setMessage runs on every refresh. For the same mail it gets the text directly, without the
    // blanking step above.
    m_text->setMessage(detail->text);
    const QUuid id = detail->id;
    // The handler captures this mail's id by value, so the view is told which mail the copied text
    // came from. The handler is replaced on each refresh.
    m_text->onCopy = [this, id](const QString& text) {
        return m_view.copy(text, id);
    };
    m_truncated->setVisible(detail->truncated);
    m_status->setText(detail->status);
}
