/*
 * Builds the Sources settings tab's widgets once from the view that SourcesTab::view derives from
 * Source::read. Each later refresh() reads again and changes only the parts that differ. Each
 * source row (Messages, Mail and each mail account) is a SourceParts kept in m_sources under its
 * row id, and applySource copies a SourceRow onto it. Account rows are deleted and made again only
 * when the ordered list of account ids changes, and their controls are then moved in the Tab order
 * to just before "Add Account". Every user action goes out through an Actions callback, which is
 * called only if set; data comes in only through Source's functions.
 */
#include "SourcesTabWidget.h"

#include "UI/Components/ControlStyle.h"
#include "UI/Components/Divider.h"
#include "UI/Components/ElidedLabel.h"
#include "UI/Components/OverflowButton.h"
#include "UI/Components/Plain.h"
#include "UI/Components/SourceBadgeWidget.h"
#include "UI/Components/Symbols.h"
#include "UI/Components/Theme.h"
#include "UI/Settings/SettingFormWidget.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SettingPanelWidget.h"
#include "UI/Settings/SettingRowWidget.h"
#include "UI/Settings/SourceHealthDetails.h"
#include "UI/Settings/SwitchWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Plain-text, word-wrapped label whose colour goes through the palette's WindowText role; the
// object name is what caption() later finds it by.
QLabel* captionLabel(QFont font, const QColor& color, const QString& name)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// An error or status text on one line, elided to the width it gets, so a long server answer ends in
// "…" instead of being cut mid-letter; showError puts the whole text in a tool tip.
QLabel* errorLine(QFont font, const QColor& color, const QString& name)
{
    auto* label = new ElidedLabel(Qt::ElideRight);
    label->setObjectName(name);
    label->setFont(font);
    // As wide as its text where there is room, narrower (down to nothing) where there is not.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    Theme::setTextColor(*label, color);
    return label;
}

// The text, and the whole of it in the tool tip of `tipOwner` (the line itself unless given).
void showError(QLabel& line, const std::optional<QString>& text, QWidget* tipOwner = nullptr)
{
    // A nullopt clears both the text and the tool tip. A caller can pass the row as tipOwner, so
    // hovering anywhere on the row shows the full text.
    Plain::update(line, text.value_or(QString()));
    Plain::updateToolTip(tipOwner ? *tipOwner : line, text.value_or(QString()));
}

// Shows or hides a row of a panel together with the separator the panel put above it.
void showRow(QWidget& row, bool visible)
{
    row.setVisible(visible);
    QLayout* rows = row.parentWidget() ? row.parentWidget()->layout() : nullptr;
    if (!rows)
        return;
    // indexOf gives -1 when the row is not in this layout and 0 when it is first; in both cases
    // only the row itself changes. itemAt(at - 1) may hold no widget, which is why widget() is
    // checked.
    const int at = rows->indexOf(&row);
    if (at > 0)
        if (QWidget* separator = rows->itemAt(at - 1)->widget())
            separator->setVisible(visible);
}

// Resolves the row's colour against the palette, so applySource compares finished colours, not
// colour names; the fifth field is always left empty.
SettingRow rowOf(const SourcesTab::SourceRow& row, const QPalette& palette)
{
    return SettingRow{row.symbol, Theme::color(row.color, palette), row.title, row.subtitle, std::nullopt,
                      row.status};
}

QToolButton* optionsButton(const QString& accessible, const QString& tip)
{
    auto* button = new OverflowButton(15);
    // As wide as the info button beside it.
    button->setFixedSize(int(SettingInfo::buttonSide), int(SettingInfo::buttonSide));
    // The accessible name is flattened to one line; the tool tip keeps the text as given.
    button->setAccessibleName(Plain::oneLine(accessible));
    Plain::updateToolTip(*button, tip);
    return button;
}

} // namespace

// The popup content of one source: its status, description, health lines and "Check Now".
struct SourcesTabWidget::Health {
    // values are filled by index from SourceHealthDetails::lines(), so each of the three labels
    // shows the entry at the same position.
    QWidget* widget = nullptr;
    SourceBadgeWidget* status = nullptr;
    QLabel* detail = nullptr;
    std::array<QLabel*, 3> values{};
    QLabel* retry = nullptr;
    QPushButton* check = nullptr;
};

// One source's widgets plus the state the row's controls read. on is what the switch's getter
// returns, and account is the account handed to the account callbacks; it is filled only for
// account rows, by rebuildAccounts and refresh.
struct SourcesTabWidget::SourceParts {
    QString key;
    SettingRowWidget* row = nullptr;
    QLabel* statusText = nullptr;
    SettingInfoWidget* info = nullptr;
    Health health;
    QToolButton* menu = nullptr;
    SwitchWidget* toggle = nullptr;
    bool on = false;
    MailAccount account;
};

SourcesTabWidget::SourcesTabWidget(Source source, Actions actions, QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_actions(std::move(actions)),
      m_form(new SettingFormWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    const QColor secondary = Theme::secondary(palette());
    // This read supplies the fixed sections' first rows. m_now is stored first because makeSource
    // ends in applySource, which measures health times against it.
    const SourcesTab::Input first = m_source.read();
    m_now = first.now;
    const SourcesTab::View view = SourcesTab::view(first);

    m_paused = captionLabel(Theme::callout(), secondary, QStringLiteral("pausedNote"));
    m_paused->setText(SourcesTab::Text::pausedNote());
    // Shown only at times: it brings its own gap to the first header, which starts the other tabs.
    m_paused->setContentsMargins(0, 0, 0, 14);
    m_form->addWidget(m_paused);

    // Messages.
    SettingPanelWidget* messages = m_form->addSection(SourcesTab::Text::messagesSection());
    // false keeps this a fixed source: the row goes into the section's panel and gets no options
    // menu.
    makeSource(messages, view.messages, false);
    m_messagesNote = captionLabel(Theme::caption(), secondary, QStringLiteral("messagesNote"));
    m_messagesNote->setText(SourcesTab::Text::messagesNote());
    m_messagesNote->setContentsMargins(12, 4, 12, 8);
    messages->addRow(m_messagesNote);
    // The key does two jobs: it is passed to showFolder, and it names the row "<key>.database" for
    // row().
    auto databaseRow = [this](const QString& key) {
        auto* button = new QPushButton(SourcesTab::Text::showFolder());
        connect(button, &QPushButton::clicked, this, [this, key] {
            if (m_actions.showFolder)
                m_actions.showFolder(key);
        });
        auto* row = new SettingRowWidget({QStringLiteral("lock.shield.fill"),
                                          Theme::color(Theme::Fixed::orange, palette()),
                                          SourcesTab::Text::databaseTitle(),
                                          SourcesTab::Text::databaseSubtitle(), std::nullopt, std::nullopt},
                                         button);
        row->setObjectName(key + QStringLiteral(".database"));
        return row;
    };
    m_messagesDatabase = databaseRow(QStringLiteral("messages"));
    messages->addRow(m_messagesDatabase);

    // Mail.
    SettingPanelWidget* mail = m_form->addSection(SourcesTab::Text::mailSection());
    makeSource(mail, view.appleMail, false);
    m_appleMailDatabase = databaseRow(QStringLiteral("applemail"));
    mail->addRow(m_appleMailDatabase);
    // All account rows sit in this one panel row, so they can be deleted and rebuilt without
    // touching the panel. refresh hides it, with its separator, when there are no accounts.
    m_accountsBox = new QWidget;
    m_accountsLayout = new QVBoxLayout(m_accountsBox);
    m_accountsLayout->setContentsMargins(0, 0, 0, 0);
    m_accountsLayout->setSpacing(0);
    mail->addRow(m_accountsBox);
    // The panel gives a row's layout the row margins; the account rows inside have their own.
    m_accountsLayout->setContentsMargins(0, 0, 0, 0);
    auto* addLine = new QWidget;
    auto* addLayout = new QHBoxLayout(addLine);
    addLayout->setContentsMargins(12, 8, 12, 8);
    auto* add = new QToolButton;
    m_addAccount = add;
    add->setObjectName(QStringLiteral("addAccount"));
    add->setText(SourcesTab::Text::addAccount());
    // A split button: its main part adds an account (the clicked connection below), and its arrow
    // opens the menu with both "add" and ".env import".
    add->setPopupMode(QToolButton::MenuButtonPopup);
    add->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* addMenu = new QMenu(add);
    addMenu->addAction(SourcesTab::Text::addMailAccount(), this, [this] {
        if (m_actions.addAccount)
            m_actions.addAccount();
    });
    addMenu->addAction(SourcesTab::Text::importEnv(), this, [this] {
        if (m_actions.importEnv)
            m_actions.importEnv();
    });
    add->setMenu(addMenu);
    connect(add, &QToolButton::clicked, this, [this] {
        if (m_actions.addAccount)
            m_actions.addAccount();
    });
    addLayout->addWidget(add);
    addLayout->addStretch();
    addLayout->addSpacing(12);
    // Hidden until setImportResult gives it text. It is elided, so a long outcome cannot push the
    // button off the line.
    m_importResult = errorLine(Theme::caption(), secondary, QStringLiteral("importResult"));
    m_importResult->hide();
    addLayout->addWidget(m_importResult);
    mail->addRow(addLine);

    // Authenticator.
    SettingPanelWidget* authenticator = m_form->addSection(SourcesTab::Text::authenticatorSection());
    auto* vaultTrailing = new QWidget;
    auto* vaultLayout = new QHBoxLayout(vaultTrailing);
    vaultLayout->setContentsMargins(0, 0, 0, 0);
    vaultLayout->setSpacing(int(SettingRow::spacing));
    m_vaultButton = new QPushButton;
    m_vaultButton->setObjectName(QStringLiteral("vaultButton"));
    connect(m_vaultButton, &QPushButton::clicked, this, [this] {
        if (m_actions.vaultButton)
            m_actions.vaultButton();
    });
    vaultLayout->addWidget(m_vaultButton);
    // Used only when the Source gives no unlockMethods function; setUnlockMethods later rebuilds
    // the same text from other words.
    const QString methods =
        m_source.unlockMethods ? m_source.unlockMethods() : QStringLiteral("your password");
    // The information text is bitwardenInfo(methods), a blank line, then the note.
    // setUnlockMethods composes it the same way.
    m_vaultInfo = new SettingInfoWidget(SettingInfo(
        SourcesTab::Text::bitwarden(), SourcesTab::Text::bitwardenInfo(methods) + QStringLiteral("\n\n") +
                                           SourcesTab::Text::bitwardenInfoNote()));
    vaultLayout->addWidget(m_vaultInfo);
    m_vaultMenuButton =
        optionsButton(SourcesTab::Text::bitwardenOptions(), SourcesTab::Text::bitwardenOptions());
    m_vaultMenuButton->setObjectName(QStringLiteral("vaultMenu"));
    auto* vaultMenu = new QMenu(m_vaultMenuButton);
    m_refreshAction = vaultMenu->addAction(SourcesTab::Text::refresh(), this, [this] {
        if (m_actions.refreshVault)
            m_actions.refreshVault();
    });
    vaultMenu->addSeparator();
    m_removeAction = vaultMenu->addAction(SourcesTab::Text::removeSavedImport(), this, [this] {
        if (m_actions.removeVault)
            m_actions.removeVault();
    });
    // Marks the removal entry as destructive, so it stands apart from Refresh across the
    // separator.
    ControlStyle::setDestructive(*m_removeAction);
    m_vaultMenuButton->setMenu(vaultMenu);
    vaultLayout->addWidget(m_vaultMenuButton);
    m_vaultRow =
        new SettingRowWidget({QStringLiteral("key.fill"), Theme::color(Theme::Fixed::blue, palette()),
                              SourcesTab::Text::bitwarden(), QString(), std::nullopt, std::nullopt},
                             vaultTrailing);
    m_vaultRow->setObjectName(QStringLiteral("vault"));
    authenticator->addRow(m_vaultRow);
    // Orange, hidden at first, and shown only by showVaultError when there is an action error or
    // an unreadable reason.
    m_vaultError = errorLine(Theme::caption(), Theme::textColor(Theme::Fixed::orange, palette()),
                             QStringLiteral("vaultError"));
    m_vaultError->setContentsMargins(12, 4, 12, 8);
    m_vaultError->hide();
    authenticator->addRow(m_vaultError);

    // Ignored senders: a header with its information button over a panel of rows.
    m_ignoredHeader = new QWidget;
    auto* headerLayout = new QHBoxLayout(m_ignoredHeader);
    headerLayout->setContentsMargins(4, 14, 0, 2);
    auto* headerLabel = new QLabel(SourcesTab::Text::ignoredSenders());
    headerLabel->setFont(Theme::headline());
    headerLayout->addWidget(headerLabel);
    headerLayout->addWidget(new SettingInfoWidget(
        SettingInfo(SourcesTab::Text::ignoredSenders(), SourcesTab::Text::ignoredSendersInfo())));
    headerLayout->addStretch();
    m_form->addWidget(m_ignoredHeader);
    m_ignoredPanel = m_form->addSection(QString());
    m_ignoredBox = new QWidget;
    m_ignoredLayout = new QVBoxLayout(m_ignoredBox);
    m_ignoredLayout->setContentsMargins(0, 0, 0, 0);
    m_ignoredLayout->setSpacing(0);
    m_ignoredPanel->addRow(m_ignoredBox);
    m_ignoredLayout->setContentsMargins(0, 0, 0, 0);

    m_ignored = QStringList{QStringLiteral("\x01")}; // forces the first build
    // refresh reads the Source again and applies everything: the fixed sources, the account rows,
    // the vault and the ignored senders.
    refresh();
}

SourcesTabWidget::~SourcesTabWidget() = default;

// Builds one source row's trailing controls in this order: status text, information button
// carrying the health column, the options menu (accounts only) and the switch. It stores the parts
// in m_sources under row.id, replacing any entry with that id, and applies the row. The returned
// reference stays valid while the entry is in the map. For accounts, panel is unused and the row
// goes into m_accountsLayout.
SourcesTabWidget::SourceParts& SourcesTabWidget::makeSource(SettingPanelWidget* panel,
                                                            const SourcesTab::SourceRow& row, bool account)
{
    auto parts = std::make_unique<SourceParts>();
    parts->key = row.id;
    auto* trailing = new QWidget;
    auto* layout = new QHBoxLayout(trailing);
    layout->setContentsMargins(0, 0, 0, 0);
    // Spaced as a row spaces its information button and control on the other tabs.
    layout->setSpacing(int(SettingRow::spacing));
    parts->statusText =
        errorLine(Theme::subheadline(), Theme::secondary(palette()), row.id + QStringLiteral(".status"));
    // Capped at statusTextWidth so a long status cannot squeeze the row's title; anything beyond
    // the cap is elided.
    parts->statusText->setMaximumWidth(int(SourcesTab::statusTextWidth));
    layout->addWidget(parts->statusText);

    Health& health = parts->health;
    health.widget = new QWidget;
    auto* column = new QVBoxLayout(health.widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    health.status = new SourceBadgeWidget(SourceBadge(row.status));
    health.status->setObjectName(QStringLiteral("badge"));
    column->addWidget(health.status);
    health.detail = captionLabel(Theme::callout(), Theme::secondary(palette()), QStringLiteral("detail"));
    column->addWidget(health.detail);
    column->addWidget(new Divider);
    for (std::size_t i = 0; i < health.values.size(); ++i) {
        health.values[i] =
            captionLabel(Theme::caption(), Theme::secondary(palette()), QStringLiteral("health%1").arg(i));
        column->addWidget(health.values[i]);
    }
    health.retry = captionLabel(Theme::caption(), Theme::secondary(palette()), QStringLiteral("retry"));
    column->addWidget(health.retry);
    health.check = new QPushButton(SourcesTab::Text::checkNow());
    const QString key = row.id;
    connect(health.check, &QPushButton::clicked, this, [this, key] {
        if (m_actions.check)
            m_actions.check(key);
    });
    column->addWidget(health.check, 0, Qt::AlignLeft);
    // health.widget goes to the information button as its content, so the health column is never
    // laid out in the row itself.
    parts->info = new SettingInfoWidget(SettingInfo(row.info.title, QString()), nullptr, health.widget);
    parts->info->setObjectName(row.id + QStringLiteral(".info"));
    layout->addWidget(parts->info);

    // The menu and switch lambdas capture this pointer. It points at the same SourceParts after
    // the unique_ptr moves into m_sources, and account reads raw->account at click time, so clicks
    // use the account last copied in.
    SourceParts* raw = parts.get();
    if (account) {
        parts->menu =
            optionsButton(SourcesTab::Text::optionsFor(row.title), SourcesTab::Text::accountOptions());
        parts->menu->setObjectName(row.id + QStringLiteral(".menu"));
        auto* menu = new QMenu(parts->menu);
        // The entries are asked for each time the menu opens, and the menu is cleared first so the
        // entries do not pile up. Without an accountMenu source, the only entry is "edit account".
        connect(menu, &QMenu::aboutToShow, this, [this, raw, menu] {
            menu->clear();
            const QStringList entries = m_source.accountMenu ? m_source.accountMenu(raw->account)
                                                             : QStringList{SourcesTab::Text::editAccount()};
            for (const QString& entry : entries) {
                menu->addAction(entry, this, [this, raw, entry] {
                    if (m_actions.accountMenu)
                        m_actions.accountMenu(raw->account, entry);
                });
            }
        });
        parts->menu->setMenu(menu);
        layout->addWidget(parts->menu);
    }
    // The setter stores on before calling out, so the switch's getter already returns the new
    // state before the next refresh. The call goes to toggleAccount for accounts and to
    // toggleSource by key otherwise.
    parts->toggle = new SwitchWidget(Switch{[raw] { return raw->on; },
                                            [this, raw, account](bool on) {
                                                raw->on = on;
                                                if (account) {
                                                    if (m_actions.toggleAccount)
                                                        m_actions.toggleAccount(raw->account, on);
                                                } else if (m_actions.toggleSource) {
                                                    m_actions.toggleSource(raw->key, on);
                                                }
                                            },
                                            row.toggleLabel});
    layout->addWidget(parts->toggle);
    parts->row = new SettingRowWidget(rowOf(row, palette()), trailing);
    parts->row->setObjectName(row.id);
    if (account) {
        // Account rows live outside the panel's row layout, so they set their own margins;
        // ignored-sender rows use the same 10, 8, 10, 8.
        parts->row->layout()->setContentsMargins(10, 8, 10, 8);
        m_accountsLayout->addWidget(parts->row);
    } else {
        panel->addRow(parts->row);
    }
    SourceParts& result = *parts;
    m_sources[row.id] = std::move(parts);
    applySource(result, row);
    return result;
}

// Each widget is set only where the wanted value differs from the shown one, so an open popup or
// menu on an unchanged row is not disturbed by a refresh.
void SourcesTabWidget::applySource(SourceParts& parts, const SourcesTab::SourceRow& row)
{
    const SettingRow wanted = rowOf(row, palette());
    const SettingRow& shown = parts.row->row();
    if (shown.title != wanted.title || shown.subtitle != wanted.subtitle || shown.status != wanted.status ||
        shown.color != wanted.color)
        parts.row->setRow(wanted);
    // The status text shows only when the row has one; its full text goes into the row's tool tip.
    parts.statusText->setVisible(row.statusText.has_value());
    showError(*parts.statusText, row.statusText, parts.row);
    if (const QString name = Plain::oneLine(row.toggleLabel); parts.toggle->accessibleName() != name)
        parts.toggle->setAccessibleName(name);
    // on is set before toggle->refresh() because the switch reads its state back through the
    // getter on raw->on.
    parts.on = row.on;
    parts.toggle->refresh();

    Health& health = parts.health;
    health.status->setBadge(SourceBadge(row.status));
    Plain::update(*health.detail, row.info.detail);
    if (parts.info->info().title() != row.info.title)
        parts.info->setInfo(row.info.title, QString());
    // Without a health source, a default SourceHealth is used. Times are measured against m_now
    // from the last read, so each refresh moves them on.
    const SourceHealth record = m_source.health ? m_source.health(row.id) : SourceHealth{};
    const SourceHealthDetails details(record, m_now);
    const auto lines = details.lines();
    // An entry with label "A" and value "B" shows "A: B"; with an empty value it shows just "A".
    for (std::size_t i = 0; i < health.values.size(); ++i)
        Plain::update(*health.values[i], lines[i].value.isEmpty()
                                             ? lines[i].label
                                             : lines[i].label + QStringLiteral(": ") + lines[i].value);
    const auto retry = details.retry();
    health.retry->setVisible(retry.has_value());
    Plain::update(*health.retry, retry.value_or(QString()));
    // Enabled state is changed only on a real difference, like the other fields.
    if (health.check->isEnabled() != row.info.checkEnabled)
        health.check->setEnabled(row.info.checkEnabled);
}

// Counts each rebuild for rebuilds(). It deletes every old account row and erases its parts, then
// makes new rows in view order. view.accounts[i] is paired with m_accounts[i], so refresh must set
// m_accounts from the same read first.
void SourcesTabWidget::rebuildAccounts(const SourcesTab::View& view)
{
    ++m_rebuilds;
    for (const QString& key : m_accountKeys) {
        auto found = m_sources.find(key);
        if (found != m_sources.end()) {
            delete found->second->row;
            m_sources.erase(found);
        }
    }
    m_accountKeys.clear();
    for (std::size_t i = 0; i < view.accounts.size(); ++i) {
        SourceParts& parts = makeSource(nullptr, view.accounts[i], true);
        parts.account = m_accounts[i];
        m_accountKeys.push_back(view.accounts[i].id);
    }
    orderAccountStops();
}

void SourcesTabWidget::orderAccountStops()
{
    // Made after the rest of the tab, the rows come last in the focus chain, after the
    // authenticator's controls: Tab is to reach their controls where they show, before "Add
    // Account…". From the stop before the rows, whatever the chain holds now.
    const auto inAccountRow = [this](QWidget* widget) {
        return std::any_of(m_accountKeys.begin(), m_accountKeys.end(), [&](const QString& key) {
            QWidget* row = m_sources.at(key)->row;
            return widget == row || row->isAncestorOf(widget);
        });
    };
    // Qt orders Tab stops only: widgets that take no focus are passed over.
    const auto isStop = [](QWidget* widget) {
        return (widget->focusPolicy() & Qt::TabFocus) != 0;
    };
    // Walks back from "Add Account" to the last real Tab stop that is not inside an account row.
    // The walk stops if the chain leads back to the button itself.
    QWidget* before = m_addAccount->previousInFocusChain();
    while (before != m_addAccount && (inAccountRow(before) || !isStop(before))) {
        before = before->previousInFocusChain();
    }
    for (const QString& key : m_accountKeys) {
        QWidget* row = m_sources.at(key)->row;
        QList<QWidget*> stops;
        // Collects a row's stops in their current chain order by following nextInFocusChain while
        // the widgets stay inside that row.
        for (QWidget* each = row; each == row || row->isAncestorOf(each); each = each->nextInFocusChain()) {
            if (isStop(each)) {
                stops << each;
            }
        }
        // setTabOrder(before, stop) puts stop right after before. Chaining the stops this way
        // places the rows one after another, in m_accountKeys order, ahead of "Add Account".
        for (QWidget* stop : stops) {
            QWidget::setTabOrder(before, stop);
            before = stop;
        }
    }
}

void SourcesTabWidget::refresh()
{
    const SourcesTab::Input input = m_source.read();
    m_now = input.now;
    const SourcesTab::View view = SourcesTab::view(input);
    m_paused->setVisible(view.pausedNote);
    showRow(*m_messagesNote, view.messagesNote);
    showRow(*m_messagesDatabase, view.messagesDatabase);
    showRow(*m_appleMailDatabase, view.appleMailDatabase);
    // at() requires that the Messages and Mail ids be the ones the constructor built rows for.
    applySource(*m_sources.at(view.messages.id), view.messages);
    applySource(*m_sources.at(view.appleMail.id), view.appleMail);

    std::vector<QString> keys;
    for (const auto& row : view.accounts)
        keys.push_back(row.id);
    // Stored before rebuildAccounts or the update loop, both of which copy accounts out of it by
    // index.
    m_accounts = input.accounts;
    // The rows are updated in place only when the ids and their order are unchanged. For example,
    // [a, b] becoming [b, a] or [a] causes a rebuild.
    if (keys != m_accountKeys) {
        rebuildAccounts(view);
    } else {
        for (std::size_t i = 0; i < view.accounts.size(); ++i) {
            SourceParts& parts = *m_sources.at(keys[i]);
            parts.account = m_accounts[i];
            applySource(parts, view.accounts[i]);
        }
    }
    showRow(*m_accountsBox, !keys.empty());
    applyVault(view.vault);
    applyIgnored(view.ignoredSenders);
}

void SourcesTabWidget::applyVault(const SourcesTab::VaultRow& vault)
{
    // Only the subtitle is replaced; the rest of the vault row stays as the constructor set it.
    if (m_vaultRow->row().subtitle != vault.subtitle) {
        SettingRow row = m_vaultRow->row();
        row.subtitle = vault.subtitle;
        m_vaultRow->setRow(row);
    }
    if (m_vaultButton->text() != vault.button)
        m_vaultButton->setText(vault.button);
    m_vaultButton->setEnabled(vault.buttonEnabled);
    m_vaultMenuButton->setVisible(vault.hasMenu);
    m_refreshAction->setEnabled(vault.refreshEnabled);
    m_removeAction->setEnabled(vault.removeEnabled);
    // The error line is redrawn only when the unreadable reason actually changes.
    if (m_vaultUnreadable != vault.unreadable) {
        m_vaultUnreadable = vault.unreadable;
        showVaultError();
    }
}

void SourcesTabWidget::applyIgnored(const QStringList& senders)
{
    // Visibility is set on every call. The rows themselves are rebuilt only when the list differs,
    // order included.
    m_ignoredHeader->setVisible(!senders.isEmpty());
    m_ignoredPanel->setVisible(!senders.isEmpty());
    if (senders == m_ignored)
        return;
    m_ignored = senders;
    // Only the direct SettingRowWidget children are removed, which are exactly the rows this
    // function added.
    for (QWidget* child :
         m_ignoredBox->findChildren<SettingRowWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    for (const QString& sender : senders) {
        auto* button = new QPushButton(SourcesTab::Text::stopIgnoring());
        // Each button holds its own copy of the sender, so a later rebuild cannot change which
        // sender it stops ignoring.
        connect(button, &QPushButton::clicked, this, [this, sender] {
            if (m_actions.stopIgnoring)
                m_actions.stopIgnoring(sender);
        });
        auto* row =
            new SettingRowWidget({QStringLiteral("nosign"), Theme::color(Theme::Fixed::gray, palette()),
                                  sender, std::nullopt, std::nullopt, std::nullopt},
                                 button);
        // Named "ignored:" plus the sender, so row() can find it.
        row->setObjectName(QStringLiteral("ignored:") + sender);
        row->layout()->setContentsMargins(10, 8, 10, 8);
        m_ignoredLayout->addWidget(row);
    }
}

void SourcesTabWidget::setImportResult(const std::optional<QString>& text)
{
    // A nullopt hides the line and clears both its text and its tool tip.
    m_importResult->setVisible(text.has_value());
    showError(*m_importResult, text);
}

void SourcesTabWidget::setVaultError(const std::optional<QString>& text)
{
    // Stored apart from the unreadable reason, so clearing it with nullopt brings that reason
    // back.
    m_vaultActionError = text;
    showVaultError();
}

void SourcesTabWidget::showVaultError()
{
    // An action error wins over the unreadable reason. With only a reason set, the reason shows;
    // with neither, the line and its separator hide.
    const std::optional<QString>& text = m_vaultActionError ? m_vaultActionError : m_vaultUnreadable;
    showRow(*m_vaultError, text.has_value());
    showError(*m_vaultError, text);
}

void SourcesTabWidget::setUnlockMethods(const QString& methods)
{
    // Composed exactly as in the constructor, so only the methods part of the text changes.
    m_vaultInfo->setInfo(SourcesTab::Text::bitwarden(), SourcesTab::Text::bitwardenInfo(methods) +
                                                            QStringLiteral("\n\n") +
                                                            SourcesTab::Text::bitwardenInfoNote());
}

SettingRowWidget* SourcesTabWidget::row(const QString& id) const
{
    // Searches all descendants by object name and returns the first match. Source and account rows
    // go by their id, database rows by "<key>.database" and ignored rows by "ignored:<sender>".
    return findChild<SettingRowWidget*>(id);
}

SettingInfoWidget* SourcesTabWidget::info(const QString& key) const
{
    // Only source and account rows have an entry here; any other key gives nullptr.
    const auto found = m_sources.find(key);
    return found == m_sources.end() ? nullptr : found->second->info;
}

QLabel* SourcesTabWidget::caption(const QString& name) const
{
    // Finds any label by object name, for example "pausedNote", "importResult" or "<id>.status".
    return findChild<QLabel*>(name);
}
