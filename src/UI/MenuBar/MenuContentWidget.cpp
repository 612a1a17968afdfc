#include "UI/MenuBar/MenuContentWidget.h"

#include "Model/AppModel.h"
#include "UI/CodeCard/CodeCard.h"
#include "UI/CodeCard/CodeCardWidget.h"
#include "UI/Components/AccessibleWidgets.h"
#include "UI/Components/AppBrand.h"
#include "UI/Components/BrandHeadingWidget.h"
#include "UI/Components/ControlStyle.h"
#include "UI/Components/Divider.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/FocusRing.h"
#include "UI/Components/GlyphButtonWidget.h"
#include "UI/Components/OverflowButton.h"
#include "UI/Components/Plain.h"
#include "UI/Components/RefreshWhenShown.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"
#include "UI/MenuBar/CodeListWidget.h"
#include "UI/MenuBar/CodeMenu.h"
#include "UI/MenuBar/CodeMenuWidget.h"
#include "UI/MenuBar/CodeRow.h"
#include "UI/MenuBar/CodeRowWidget.h"
#include "UI/MenuBar/SectionTitleWidget.h"
#include "UI/MenuBar/SelectionHighlight.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

namespace Text {
const QString search = QStringLiteral("Search");
const QString clearSearch = QStringLiteral("Clear search");
const QString findCode = QStringLiteral("Can’t find your code?");
const QString settings = QStringLiteral("Settings");
const QString fix = QStringLiteral("Fix…");
const QString yourLogins = QStringLiteral("Your Logins");
const QString more = QStringLiteral("More");
QString versionName(const QString& version)
{
    return QStringLiteral("Version ") + version;
}
} // namespace Text

// A rounded panel filled with a colour of the palette at an opacity, and optionally outlined.
class Panel : public QWidget {
public:
    Panel(qreal radius, std::function<QColor(const QPalette&)> fill, QWidget* parent = nullptr,
          std::function<QColor(const QPalette&)> border = {}, std::function<qreal()> accentBorder = {})
        : QWidget(parent), m_radius(radius), m_fill(std::move(fill)), m_border(std::move(border)),
          m_accent(std::move(accentBorder))
    {
    }

    // The panel of a field that draws no frame of its own: the field's focus ring goes round it.
    void ringWhileFocused(QWidget& field)
    {
        m_field = &field;
        field.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            update();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill(palette()));
        painter.drawRoundedRect(box, m_radius, m_radius);
        if (m_border) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(m_border(palette()), 0.5));
            painter.drawRoundedRect(box, m_radius, m_radius);
        }
        if (m_accent && m_accent() > 0) {
            painter.setPen(QPen(Theme::withOpacity(Theme::accent(palette()), 0.7 * m_accent()), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m_radius - 1, m_radius - 1);
        }
        if (m_field && m_field->hasFocus()) {
            const qreal inset = FocusRing::width / 2;
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius - inset,
                                m_radius - inset);
            FocusRing::paint(painter, ring, palette());
        }
    }

private:
    QWidget* m_field = nullptr;
    qreal m_radius;
    std::function<QColor(const QPalette&)> m_fill;
    std::function<QColor(const QPalette&)> m_border;
    std::function<qreal()> m_accent;
};

// A symbol beside words that say the same: for the eye alone, a screen reader would read out its
// code point.
QLabel* glyph(const char* symbol, qreal size, QWidget* parent)
{
    auto* label = new QLabel(Symbols::glyph(QString::fromLatin1(symbol)), parent);
    label->setFont(Symbols::font(size));
    AccessibleWidgets::setDecorative(*label);
    return label;
}

void tint(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// The popover's buttons take the focus from Tab only, as its own controls do: a click moves no
// focus (a focus left on a button that then goes would travel on to the search field).
void tabOnly(QPushButton& button)
{
    button.setFocusPolicy(Qt::TabFocus);
}

QString rowKey(const QUuid& id)
{
    return QStringLiteral("row:") + id.toString();
}

} // namespace

MenuContentWidget::MenuContentWidget(MenuContent& content, AppModel& model, QWidget* parent, IconStore* icons,
                                     OriginBadge* badges)
    : QWidget(parent), m_content(content), m_model(model), m_icons(icons), m_badges(badges)
{
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(layout);
    buildStrip(layout);
    buildSearch(layout);
    buildList(layout);
    buildFooter(layout);

    auto* clearCode = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace), this);
    clearCode->setContext(Qt::WindowShortcut);
    connect(clearCode, &QShortcut::activated, this,
            [this] { m_content.trigger(MenuContent::Action::clearCode); });
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    settings->setContext(Qt::WindowShortcut);
    connect(settings, &QShortcut::activated, this,
            [this] { m_content.trigger(MenuContent::Action::settings); });

    m_whenShown = new RefreshWhenShown(*this, [this] { refresh(); });
    connect(&m_content, &MenuContent::changed, m_whenShown, &RefreshWhenShown::request);
    connect(&m_content, &MenuContent::focusSearch, this, [this] {
        refresh();
        m_field->setFocus(Qt::OtherFocusReason);
    });
    refresh();
    if (m_order.isEmpty()) {
        orderFocus({}, {});
    }
}

MenuContentWidget::~MenuContentWidget()
{
    // The row widgets refer to their presenters: they go first.
    for (RowEntry& entry : m_rows) {
        delete entry.widget;
    }
    delete m_cardWidget;
}

void MenuContentWidget::buildHeader(QVBoxLayout* layout)
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 13, 16, 11);
    row->addWidget(new BrandHeadingWidget(header));
    row->addStretch();
    const QString version = AppBrand::version();
    if (!version.isEmpty()) {
        auto* label = new QLabel(MenuContent::versionText(version), header);
        label->setFont(Theme::caption());
        label->setAccessibleName(Text::versionName(version));
        tint(label, Theme::secondary(palette()));
        row->addWidget(label);
    }
    layout->addWidget(header);
}

void MenuContentWidget::buildStrip(QVBoxLayout* layout)
{
    auto* outer = new QWidget(this);
    auto* margins = new QVBoxLayout(outer);
    margins->setContentsMargins(10, 0, 10, 10);
    auto* panel = new Panel(
        12,
        [](const QPalette& palette) {
            return Theme::withOpacity(Theme::color(Theme::Fixed::orange, palette), 0.10);
        },
        outer);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    QLabel* warning = glyph("exclamationmark.triangle.fill", 16, panel);
    tint(warning, Theme::color(Theme::Fixed::orange, palette()));
    row->addWidget(warning);
    auto* column = new QVBoxLayout();
    column->setSpacing(1);
    m_stripLabel = new QLabel(panel);
    m_stripLabel->setFont(Theme::font(12, QFont::DemiBold));
    auto* detail = new ElidedLabel(Qt::ElideRight, panel);
    detail->setFont(Theme::subheadline());
    detail->setMaximumLines(MenuContent::attentionDetailLines);
    m_stripDetail = detail;
    tint(m_stripDetail, Theme::secondary(palette()));
    column->addWidget(m_stripLabel);
    column->addWidget(m_stripDetail);
    row->addLayout(column, 1);
    row->addSpacing(6);
    m_fix = new QPushButton(Text::fix, panel);
    m_fix->setFont(Theme::callout());
    tabOnly(*m_fix);
    connect(m_fix, &QPushButton::clicked, this, [this] { m_content.fix(); });
    row->addWidget(m_fix);
    margins->addWidget(panel);
    m_strip = outer;
    layout->addWidget(outer);
}

void MenuContentWidget::buildSearch(QVBoxLayout* layout)
{
    auto* outer = new QWidget(this);
    auto* margins = new QVBoxLayout(outer);
    margins->setContentsMargins(12, 0, 12, 10);
    auto* panel = new Panel(
        9, [](const QPalette& palette) { return Theme::withOpacity(Theme::primary(palette), 0.06); }, outer);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    QLabel* magnifier = glyph("magnifyingglass", 14, panel);
    tint(magnifier, Theme::secondary(palette()));
    row->addWidget(magnifier);
    m_field = new QLineEdit(panel);
    ControlStyle::setPanelField(*m_field);
    m_field->setPlaceholderText(Text::search);
    // On Linux Qt gives a field's placeholder as its description only, never as its name.
    m_field->setAccessibleName(Text::search);
    m_field->setFont(Theme::body());
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->installEventFilter(this);
    panel->ringWhileFocused(*m_field);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Typing is the field's again: the selected entry keeps its selection, not the focus.
        m_listContent->dropFocus();
        m_content.setQuery(text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_content.submit(); });
    row->addWidget(m_field, 1);
    m_clear = new QToolButton(panel);
    m_clear->setAutoRaise(true);
    m_clear->setText(Symbols::glyph(u"xmark.circle.fill"));
    m_clear->setAccessibleName(Text::clearSearch);
    m_clear->setFont(Symbols::font(14));
    m_clear->setFocusPolicy(Qt::NoFocus);
    // The magnifier's box (the same glyph size): showing it must not make the row grow.
    const int side = magnifier->sizeHint().height();
    m_clear->setFixedSize(side, side);
    tint(m_clear, Theme::tertiary(palette()));
    connect(m_clear, &QToolButton::clicked, this, [this] { m_content.setQuery(QString()); });
    row->addWidget(m_clear);
    margins->addWidget(panel);
    outer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_searchRow = outer;
    layout->addWidget(outer);
}

void MenuContentWidget::buildList(QVBoxLayout* layout)
{
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It draws no focus mark: Tab goes through the controls inside it instead.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listContent = new CodeListWidget(m_scroll);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);

    m_highlight = new SelectionHighlight(m_listContent);

    m_cardFrame = new QWidget(m_listContent);
    auto* cardMargins = new QVBoxLayout(m_cardFrame);
    cardMargins->setContentsMargins(10, 0, 10, 0);

    m_noMatch = new QLabel(m_listContent);
    m_noMatch->setTextFormat(Qt::PlainText);
    m_noMatch->setFont(Theme::font(12));
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setContentsMargins(0, 24, 0, 24);
    m_noMatch->setWordWrap(true);
    tint(m_noMatch, Theme::secondary(palette()));

    m_empty = new QWidget(m_listContent);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(24, 16, 24, 16 + 8);
    empty->setSpacing(6);
    QLabel* symbol = glyph("key.viewfinder", 36, m_empty);
    symbol->setAlignment(Qt::AlignCenter);
    tint(symbol, Theme::secondary(palette()));
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setFont(Theme::font(15, QFont::DemiBold));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setFont(Theme::callout());
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    tint(m_emptyText, Theme::secondary(palette()));
    empty->addWidget(symbol);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyText);

    m_older = new QPushButton(m_listContent);
    m_older->setFlat(true);
    tabOnly(*m_older);
    m_older->setFont(Theme::subheadline());
    tint(m_older, Theme::secondary(palette()));
    m_older->setContentsMargins(0, 10, 0, 10);
    m_older->setMinimumHeight(36);
    connect(m_older, &QPushButton::clicked, this, [this] {
        // Pressed from the keyboard, the focus goes on to the next control before the button goes:
        // left to Qt it would come round to the search field, whose focus selects the card.
        if (m_older->hasFocus()) {
            focusNextChild();
        }
        m_content.showAllOlder();
    });

    m_scroll->setWidget(m_listContent);
    // The scroll area makes its content fill its background, which would paint over the window's
    // hairline along both edges of the list: the window's panel shows through instead.
    m_listContent->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
}

void MenuContentWidget::buildFooter(QVBoxLayout* layout)
{
    auto* footer = new QWidget(this);
    m_footer = footer;
    auto* outer = new QVBoxLayout(footer);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->setSpacing(0);
    auto* divider = new Divider(Qt::Horizontal, footer);
    divider->setContentsMargins(12, 0, 12, 0);
    outer->addWidget(divider);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(6);

    m_lock = new GlyphButtonWidget(
        GlyphButton(QStringLiteral("lock.open"), QString(), [this] { m_content.pressLock(); }), footer);
    m_unlock = new QPushButton(footer);
    m_unlock->setFont(Theme::callout());
    tabOnly(*m_unlock);
    m_unlock->setIcon(Symbols::icon(u"lock.fill", m_unlock->palette().color(QPalette::ButtonText), 14));
    connect(m_unlock, &QPushButton::clicked, this, [this] { m_content.pressLock(); });
    // A failure text is longer than the room beside the button: one line, elided, the whole text in
    // its tool tip, so the footer keeps its height.
    m_unlockError = new ElidedLabel(Qt::ElideRight, footer);
    // Heard as it appears, wherever the focus is: the failure is the only answer to the press.
    AccessibleWidgets::setNotice(*m_unlockError);
    m_unlockError->setFont(Theme::caption());
    tint(m_unlockError, Theme::secondary(palette()));
    row->addWidget(m_lock);
    row->addWidget(m_unlock);
    // While shown it takes the room the spaces would (they have no stretch of their own).
    row->addWidget(m_unlockError, 1);
    row->addStretch();
    m_findCode = new QPushButton(Text::findCode, footer);
    m_findCode->setFlat(true);
    tabOnly(*m_findCode);
    m_findCode->setFont(Theme::caption());
    tint(m_findCode, Theme::secondary(palette()));
    connect(m_findCode, &QPushButton::clicked, this, [this] { m_content.openFindCode(); });
    row->addWidget(m_findCode);
    m_findSpace = new QWidget(footer);
    m_findSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_findSpace);
    m_gear = new GlyphButtonWidget(
        GlyphButton(QStringLiteral("gearshape"), Text::settings, [this] { m_content.openSettings(); }),
        footer);
    row->addWidget(m_gear);
    m_more = new OverflowButton(16, QFont::Medium, footer);
    m_more->setFixedSize(24, 24);
    m_more->setToolTip(Text::more);
    m_more->setAccessibleName(Text::more);
    tint(m_more, Theme::secondary(palette()));
    m_overflow = new QMenu(m_more);
    connect(m_overflow, &QMenu::aboutToShow, this, &MenuContentWidget::rebuildOverflow);
    m_more->setMenu(m_overflow);
    row->addWidget(m_more);
    outer->addLayout(row);
    layout->addWidget(footer);
}

void MenuContentWidget::rebuildOverflow()
{
    m_overflow->clear();
    for (const MenuContent::MenuEntry& entry : m_content.menu()) {
        QAction* action = m_overflow->addAction(entry.title);
        action->setEnabled(entry.enabled);
        // The menu shows the window's own keys (Ctrl+, and Ctrl+Backspace, shortcuts of this
        // widget): as the window's too, the entry's key would make them ambiguous, and then neither
        // would act from the first opening of the menu on. It acts only while the menu has the keys.
        action->setShortcut(entry.shortcut);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        const MenuContent::Action which = entry.action;
        connect(action, &QAction::triggered, this, [this, which] { m_content.trigger(which); });
        if (entry.dividerAfter) {
            m_overflow->addSeparator();
        }
    }
}

void MenuContentWidget::setListLimit(int limit)
{
    if (limit == m_listLimit) {
        return;
    }
    m_listLimit = limit;
    resizeList();
}

int MenuContentWidget::contentHeight() const
{
    // Polished and laid out first: a wrapping text's height depends on the width it gets, which a
    // plain size hint does not know, and a first opening would come out shorter than the next.
    ensurePolished();
    layout()->activate();
    return hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
}

int MenuContentWidget::chromeHeight() const
{
    // The list's fixed height, which the content's height counts, rather than its geometry, which
    // the next layout pass may still change.
    return contentHeight() - m_scroll->minimumHeight();
}

CodeRowWidget* MenuContentWidget::rowWidget(const QUuid& id) const
{
    const auto found = m_rows.constFind(id);
    return found == m_rows.constEnd() ? nullptr : found->widget;
}

void MenuContentWidget::catchUp()
{
    m_whenShown->catchUp();
    if (m_cardWidget) {
        m_cardWidget->catchUp();
    }
    for (RowEntry& entry : m_rows) {
        entry.widget->catchUp();
    }
}

bool MenuContentWidget::isBehind() const
{
    return m_whenShown->isBehind();
}

void MenuContentWidget::refresh()
{
    refreshStrip();
    refreshSearch();
    refreshCard();
    refreshList();
    refreshFooter();
    resizeList();
}

void MenuContentWidget::refreshStrip()
{
    const std::optional<MenuContent::Attention> strip = m_content.attention();
    m_strip->setVisible(strip.has_value());
    if (strip) {
        Plain::setText(*m_stripLabel, strip->label);
        Plain::setText(*m_stripDetail, strip->detail);
        Plain::updateToolTip(*m_stripDetail, strip->detail);
    }
}

void MenuContentWidget::refreshSearch()
{
    m_searchRow->setVisible(m_content.searchFieldShown());
    if (m_field->text() != m_content.query()) {
        const QSignalBlocker blocker(m_field);
        m_field->setText(m_content.query());
    }
    m_clear->setVisible(!m_content.query().isEmpty());
}

void MenuContentWidget::refreshCard()
{
    const MenuContent::Results& results = m_content.results();
    if (!results.latest) {
        m_cardFrame->hide();
        return;
    }
    if (!m_card) {
        m_card = std::make_unique<CodeCard>(*results.latest, CodeCard::Style::menu, m_model, nullptr,
                                            m_content.clock);
        auto* panel = new Panel(
            18, [](const QPalette& palette) { return Theme::withOpacity(Theme::primary(palette), 0.04); },
            m_cardFrame,
            [](const QPalette& palette) { return Theme::withOpacity(Theme::primary(palette), 0.06); },
            [this] { return m_card && m_content.highlightedID() == m_card->item().id ? 1.0 : 0.0; });
        auto* inside = new QVBoxLayout(panel);
        inside->setContentsMargins(0, 0, 0, 0);
        m_cardWidget = new CodeCardWidget(*m_card, panel, m_icons, m_badges);
        inside->addWidget(m_cardWidget);
        m_cardFrame->layout()->addWidget(panel);
        m_cardMenu = new CodeMenuWidget(
            m_model, [this] { return CodeMenu(m_card->item(), m_model, m_content.clock); }, m_cardWidget);
        m_cardWidget->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_cardWidget, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { m_cardMenu->popup(m_cardWidget->mapToGlobal(at)); });
        ++m_made;
    } else if (!(m_card->item() == *results.latest)) {
        m_card->setItem(*results.latest);
    }
    m_cardFrame->show();
    m_cardFrame->update();
    const auto children = m_cardFrame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        child->update();
    }
}

SectionTitleWidget* MenuContentWidget::sectionTitle(const QString& key)
{
    SectionTitleWidget*& title = m_titles[key];
    if (!title) {
        title = new SectionTitleWidget(m_listContent);
        ++m_made;
    }
    return title;
}

void MenuContentWidget::refreshList()
{
    const MenuContent::Results& results = m_content.results();
    const MenuContent::ListKind kind = m_content.listKind();
    const std::optional<QUuid> highlighted = m_content.highlightedID();

    QStringList order;
    QHash<QString, QWidget*> widgets;
    QSet<QUuid> live;
    if (results.latest) {
        order << QStringLiteral("card");
        widgets.insert(QStringLiteral("card"), m_cardFrame);
    }
    const auto addRow = [&](const CodeItem& item) {
        RowEntry& entry = m_rows[item.id];
        if (!entry.row) {
            entry.row = std::make_shared<CodeRow>(item, m_model, m_content.clock);
            entry.widget = new CodeRowWidget(*entry.row, m_listContent, m_icons, m_badges);
            entry.widget->setContentsMargins(6, 0, 6, 0);
            entry.widget->setSharedHighlight(true);
            ++m_made;
        } else if (!(entry.row->item() == item)) {
            entry.row->setItem(item);
        }
        entry.row->setSelected(highlighted == item.id);
        live.insert(item.id);
        order << rowKey(item.id);
        widgets.insert(rowKey(item.id), entry.widget);
    };
    const auto addTitle = [&](const QString& key, const QString& title, std::size_t count,
                              const QString& noun) {
        SectionTitleWidget* label = sectionTitle(key);
        const QPalette& pal = palette();
        label->setTexts(title, Theme::secondary(pal), MenuContent::countText(count, noun),
                        Theme::tertiary(pal));
        order << QStringLiteral("title:") + key;
        widgets.insert(QStringLiteral("title:") + key, label);
    };

    if (kind == MenuContent::ListKind::noMatch) {
        m_noMatch->setText(Plain::text(m_content.noMatchText()));
        order << QStringLiteral("noMatch");
        widgets.insert(QStringLiteral("noMatch"), m_noMatch);
    } else if (kind == MenuContent::ListKind::empty) {
        const MenuContent::EmptyState state = m_content.emptyState();
        m_emptyTitle->setText(state.title);
        m_emptyText->setText(state.description);
        order << QStringLiteral("empty");
        widgets.insert(QStringLiteral("empty"), m_empty);
    } else if (kind == MenuContent::ListKind::list) {
        if (!results.shortcuts.empty()) {
            addTitle(Text::yourLogins, Text::yourLogins, results.shortcuts.size(), QStringLiteral("code"));
            for (const CodeItem& item : results.shortcuts) {
                addRow(item);
            }
        }
        if (m_content.searching()) {
            for (const CodeItem& item : results.rest) {
                addRow(item);
            }
        } else {
            for (const MenuContent::Day& day : m_content.days(results.rest)) {
                addTitle(QStringLiteral("day:") + day.title, day.title, day.items.size(),
                         MenuContent::noun(day.items));
                for (const CodeItem& item : day.items) {
                    addRow(item);
                }
            }
            if (m_content.olderButton()) {
                m_older->setText(m_content.olderButtonTitle());
                order << QStringLiteral("older");
                widgets.insert(QStringLiteral("older"), m_older);
            }
        }
    }

    // Rows of items no longer listed go; the others stay as they are.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!live.contains(it.key())) {
            delete it->widget;
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    if (order != m_order) {
        // Only a new order touches the layout: a tick keeps every widget where it is.
        while (m_listLayout->count() > 0) {
            delete m_listLayout->takeAt(0);
        }
        QList<QWidget*> entries;
        for (const QString& key : order) {
            QWidget* widget = widgets.value(key);
            m_listLayout->addWidget(widget);
            // The card is the list's item itself, not the frame and panel it is drawn on.
            entries << (widget == m_cardFrame ? static_cast<QWidget*>(m_cardWidget) : widget);
        }
        m_listLayout->addStretch();
        m_listContent->setEntries(entries);
        m_order = order;
        orderFocus(order, widgets);
    }
    const QSet<QWidget*> shown(widgets.cbegin(), widgets.cend());
    for (QWidget* widget :
         {m_cardFrame, static_cast<QWidget*>(m_noMatch), m_empty, static_cast<QWidget*>(m_older)}) {
        widget->setVisible(shown.contains(widget));
    }
    for (auto it = m_titles.begin(); it != m_titles.end(); ++it) {
        it.value()->setVisible(shown.contains(it.value()));
    }
    for (const RowEntry& entry : m_rows) {
        entry.widget->setVisible(true);
    }

    // The travelling panel sits behind the highlighted row; the card draws its own border.
    m_highlight->follow(highlighted ? rowWidget(*highlighted) : nullptr);
    const bool cardHighlighted = highlighted && m_cardWidget && m_card && m_card->item().id == *highlighted;
    QWidget* selected = nullptr;
    if (cardHighlighted) {
        selected = m_cardWidget;
    } else if (highlighted) {
        selected = rowWidget(*highlighted);
    }
    m_listContent->setSelected(selected);
    if (highlighted && highlighted != m_highlighted) {
        const QString key = cardHighlighted ? QStringLiteral("card") : rowKey(*highlighted);
        const auto first = std::find_if(order.cbegin(), order.cend(), [](const QString& each) {
            return !each.startsWith(QLatin1String("title:"));
        });
        if (first != order.cend() && *first == key) {
            // The first item shows whole, with its title, only from the top. Measured now, the list
            // would still have the height of the step before (a query that found nothing leaves it
            // a few pixels high), and the window grows only afterwards: the top of the card would
            // stay scrolled away once the window is as high as its content.
            m_scroll->verticalScrollBar()->setValue(0);
        } else if (CodeRowWidget* widget = rowWidget(*highlighted)) {
            m_scroll->ensureWidgetVisible(widget, 0, 0);
        } else if (cardHighlighted) {
            m_scroll->ensureWidgetVisible(m_cardFrame, 0, 0);
        }
    }
    m_highlighted = highlighted;
}

void MenuContentWidget::orderFocus(const QStringList& order, const QHash<QString, QWidget*>& widgets)
{
    // Tab goes the way the eye reads: the strip's button, the search field, the controls of the card
    // and the rows as listed, then the footer from left to right. Widgets made later (the card, new
    // rows) would otherwise join the chain at its end, after the footer.
    // The content itself heads the chain: it holds the focus of a popover opened plainly, and its Tab
    // goes to the first control.
    QList<QWidget*> chain{this, m_fix, m_field};
    const auto take = [&](QWidget* widget) {
        if (widget->focusPolicy() & Qt::TabFocus) {
            chain << widget;
        }
    };
    for (const QString& key : order) {
        QWidget* part = widgets.value(key);
        if (!part) {
            continue;
        }
        take(part);
        for (QWidget* inside : part->findChildren<QWidget*>()) {
            // Its menus are windows of their own.
            if (inside->window() == part->window()) {
                take(inside);
            }
        }
    }
    chain << m_lock << m_unlock << m_findCode << m_gear << m_more;
    for (qsizetype index = 1; index < chain.size(); ++index) {
        QWidget::setTabOrder(chain[index - 1], chain[index]);
    }
}

void MenuContentWidget::refreshFooter()
{
    const MenuContent::LockControl lock = m_content.lockControl();
    m_lock->setVisible(lock.unlocked);
    if (lock.unlocked) {
        m_lock->setSymbol(QStringLiteral("lock.open"), lock.helpText);
    }
    const bool hadFocus = m_unlock->hasFocus();
    m_unlock->setVisible(!lock.unlocked);
    m_unlock->setText(lock.title);
    m_unlock->setEnabled(lock.enabled);
    m_unlock->setToolTip(lock.helpText);
    // Disabled while the unlock runs, the button hands the focus on to the next control; once the
    // unlock has ended the lock control takes it back, unless the user moved it meanwhile: a second
    // key press is then a second try, not a press of whatever came next.
    if (hadFocus && !m_unlock->hasFocus()) {
        m_focusTakenFromUnlock = window()->focusWidget();
    } else if (lock.enabled && m_focusTakenFromUnlock) {
        QWidget* control = lock.unlocked ? static_cast<QWidget*>(m_lock) : m_unlock;
        if (m_focusTakenFromUnlock == window()->focusWidget() && control->isVisible()) {
            control->setFocus(Qt::OtherFocusReason);
        }
        m_focusTakenFromUnlock.clear();
    }
    // The words first: a screen reader reads them when the label shows.
    if (lock.error) {
        Plain::update(*m_unlockError, *lock.error);
        Plain::updateToolTip(*m_unlockError, *lock.error);
    }
    m_unlockError->setVisible(!lock.unlocked && lock.error.has_value());
    const bool findCode = m_content.findCodeShown();
    m_findCode->setVisible(findCode);
    m_findSpace->setVisible(findCode);
    m_gear->setEnabled(m_content.settingsAvailable());
}

void MenuContentWidget::resizeList()
{
    if (m_order != m_sizedOrder) {
        // New widgets in the list: polished and laid out before their heights are read.
        m_listContent->adjustSize();
        m_sizedOrder = m_order;
    } else {
        // The same widgets (a tick): resizing the content to its size hint would only have the scroll
        // area stretch it back, laying every row out twice; the layout is brought up to date alone
        // (nothing to do unless a text changed a size).
        m_listLayout->activate();
    }
    // Texts that wrap (the card's link warning, the empty state) are as high as their lines at the
    // list's width.
    const int wanted = m_listLayout->hasHeightForWidth() ? m_listLayout->heightForWidth(width())
                                                         : m_listLayout->sizeHint().height();
    const int height = std::min(wanted, m_listLimit);
    if (m_scroll->height() != height || m_scroll->minimumHeight() != height) {
        m_scroll->setFixedHeight(height);
        m_scroll->setVerticalScrollBarPolicy(wanted > m_listLimit ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
        adjustSize();
        emit heightChanged();
    }
}

bool MenuContentWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn) {
            m_content.setSearchFocused(true);
        } else if (event->type() == QEvent::FocusOut) {
            m_content.setSearchFocused(false);
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (const int delta = MenuContent::arrowDelta(key->key(), key->modifiers())) {
                const bool moved = m_content.moveSelection(delta);
                if (moved) {
                    // The entry is read out, even where the selection could go no further.
                    m_listContent->focusSelected();
                }
                return moved;
            }
            if (key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Backspace) &&
                m_content.clearable()) {
                m_content.trigger(MenuContent::Action::clearCode);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                emit closeRequested();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MenuContentWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}
