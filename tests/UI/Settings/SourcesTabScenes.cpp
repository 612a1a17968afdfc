/*
 * Builds Sources tab widgets for named scenes from fixed inputs and registers them with their
 * sizes. Each factory starts from the same base input, changes a few fields, and hands the result
 * to `tab`. `tab` wraps that input in a `SourcesTabWidget` whose read and health callbacks always
 * return the same snapshot. The health scene instead shows, alone, the popup of the first
 * account's info button.
 */
#include "SceneRegistry.h"

#include "Values/SourceTexts.h"
#include "UI/Settings/SettingInfoWidget.h"
#include "UI/Settings/SourcesTabWidget.h"

#include <QFrame>
#include <QVBoxLayout>

namespace {

// The id is a name-based UUID v5 over the null namespace and the user string, so the same user
// always gets the same id and the same source key in every run.
MailAccount sceneAccount(const char* label, const char* user, const char* host, bool enabled = true)
{
    MailAccount account;
    account.id = QUuid::createUuidV5(QUuid(), QString::fromLatin1(user));
    account.label = QString::fromLatin1(label);
    account.user = QString::fromLatin1(user);
    account.host = QString::fromLatin1(host);
    account.enabled = enabled;
    return account;
}

// Two enabled accounts: Gmail is live and Work is still connecting. Messages is on and live, and a
// vault exists. Every scene below edits a copy of this input.
SourcesTab::Input baseInput(const SceneContext& context)
{
    SourcesTab::Input input;
    input.now = context.now;
    input.messagesEnabled = true;
    const MailAccount gmail = sceneAccount("Gmail", "ann.example@gmail.com", "imap.gmail.com");
    const MailAccount work = sceneAccount("Work", "ann@corp.example", "imap.corp.example");
    input.accounts = {gmail, work};
    input.status.insert(QStringLiteral("messages"), SourceStatus::live());
    input.status.insert(gmail.sourceKey(), SourceStatus::live());
    input.status.insert(work.sourceKey(), SourceStatus::connecting());
    input.hasVault = true;
    // -86400 - 3600 = -90000 seconds, so the import appears one day and one hour before the
    // scene's clock.
    input.importedAt = context.now.addSecs(-86400 - 3600);
    return input;
}

// Both lambdas capture by value, so every refresh reads the same input. Any key asked of `health`
// gets the one record given, which defaults to empty. No actions are wired.
std::unique_ptr<QWidget> tab(SourcesTab::Input input, SourceHealth health = {})
{
    SourcesTabWidget::Source source;
    source.read = [input] { return input; };
    source.health = [health](const QString&) { return health; };
    return std::make_unique<SourcesTabWidget>(source, SourcesTabWidget::Actions{});
}

std::unique_ptr<QWidget> sources(const SceneContext& context)
{
    return tab(baseInput(context));
}

std::unique_ptr<QWidget> paused(const SceneContext& context)
{
    SourcesTab::Input input = baseInput(context);
    // The chained assignment turns both codes and links off.
    input.codes = input.links = false;
    input.vaultOn = false;
    return tab(input);
}

std::unique_ptr<QWidget> notReadable(const SceneContext& context)
{
    SourcesTab::Input input = baseInput(context);
    // Messages and Apple Mail both report the cannot-open-database text, so both "not readable"
    // rows show in one scene.
    input.status.insert(QStringLiteral("messages"), SourceStatus::attention(SourceTexts::cannotOpenDatabase()));
    input.appleMailEnabled = true;
    input.status.insert(QStringLiteral("applemail"), SourceStatus::attention(SourceTexts::cannotOpenDatabase()));
    return tab(input);
}

std::unique_ptr<QWidget> errors(const SceneContext& context)
{
    SourcesTab::Input input = baseInput(context);
    // A third, disabled account whose label carries markup tags. Indices 0 and 1 below are still
    // Gmail and Work from the base input.
    input.accounts.push_back(sceneAccount("Old <b>server</b>", "me@old.example", "imap.old.example", false));
    input.status.insert(input.accounts[0].sourceKey(), SourceStatus::attention(QStringLiteral("Needs sign-in")));
    input.status.insert(input.accounts[1].sourceKey(),
                        SourceStatus::failed(QStringLiteral("The server refused the login (AUTHENTICATIONFAILED)")));
    input.unlocked = true;
    input.vaultCount = 12;
    auto widget = tab(input);
    // `tab` always builds a `SourcesTabWidget`, so the static cast matches the object's real type.
    auto* tabWidget = static_cast<SourcesTabWidget*>(widget.get());
    // These two texts are not part of the input; they are set on the widget after it is built.
    tabWidget->setImportResult(QStringLiteral("Imported 3 passwords"));
    tabWidget->setVaultError(QStringLiteral("Authentication was cancelled."));
    return widget;
}

// Unlocked with a saved import that cannot be decoded: the row says so and why.
std::unique_ptr<QWidget> vaultUnreadable(const SceneContext& context)
{
    SourcesTab::Input input = baseInput(context);
    input.unlocked = true;
    input.vaultError = QStringLiteral("The saved codes cannot be read. Expected a string at [3].secret, found "
                                      "array. Import them again, or remove the import.");
    return tab(input);
}

std::unique_ptr<QWidget> ignored(const SceneContext& context)
{
    SourcesTab::Input input = baseInput(context);
    input.accounts.clear();
    // With no accounts left, only the ignored senders fill the list: a phone number and an address
    // containing angle brackets.
    input.ignoredSenders = {QStringLiteral("+15550100"), QStringLiteral("noreply@<script>.example")};
    return tab(input);
}

// Outside texts longer than any row has room for: an account's label and user, its server's
// answer, a list's bounce address among the ignored senders.
std::unique_ptr<QWidget> longTexts(const SceneContext& context)
{
    SourcesTab::Input input = baseInput(context);
    MailAccount& work = input.accounts[1];
    work.label = QStringLiteral("Work mailbox of the operations team at the regional office");
    work.user = QStringLiteral("first.last.with.a.long.name@subdomain.corporate-example.org");
    input.status.insert(work.sourceKey(),
                        SourceStatus::failed(QStringLiteral("The server refused the login (AUTHENTICATIONFAILED) "
                                                            "Invalid credentials (Failure)")));
    input.unlocked = true;
    input.vaultCount = 12;
    input.ignoredSenders = {QStringLiteral("bounce-mc.us5_12345678.1234567-me=work.example@mail123.suw11.mcsv.net"),
                            QStringLiteral("Northwind Traders Customer Security Operations Team")};
    return tab(input);
}

// The health popup of the Gmail account, open in place, as it reads two minutes after a check.
std::unique_ptr<QWidget> health(const SceneContext& context)
{
    const SourcesTab::Input input = baseInput(context);
    SourceHealth record;
    record.status = SourceStatus::failed(QStringLiteral("Connection reset"));
    // Checked 150 seconds ago, last message three hours ago, next retry 12 seconds ahead.
    record.lastChecked = context.now.addSecs(-150);
    record.lastMessage = context.now.addSecs(-3 * 3600);
    record.retryAt = context.now.addSecs(12);
    auto widget = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(widget.get());
    layout->setContentsMargins(16, 16, 16, 16);
    // The Source is brace-initialised as read, health and two empty members. The tab is hidden,
    // because only its popup is meant to be seen.
    auto* tabWidget = new SourcesTabWidget({[input] { return input; }, [record](const QString&) { return record; }, {}, {}},
                                           {}, widget.get());
    tabWidget->hide();
    QWidget* popup = tabWidget->info(input.accounts[0].sourceKey())->popup();
    // `Qt::Widget` makes the popup an ordinary child of the wrapper, so the layout places it
    // inside the scene instead of in its own window.
    popup->setParent(widget.get(), Qt::Widget);
    popup->show();
    layout->addWidget(popup);
    layout->addStretch();
    return widget;
}

// Each entry pairs a scene name with its widget size and factory. The scenes with more rows get
// taller sizes, 800 or 860 instead of 760.
const SceneRegistry::Registrar scenes{
    {QStringLiteral("settings-sources"), QSize(560, 760), sources},
    {QStringLiteral("settings-sources-paused"), QSize(560, 760), paused},
    {QStringLiteral("settings-sources-database-not-readable"), QSize(560, 860), notReadable},
    {QStringLiteral("settings-sources-health"), QSize(340, 300), health},
    {QStringLiteral("settings-sources-ignored"), QSize(560, 760), ignored},
    {QStringLiteral("settings-sources-errors"), QSize(560, 860), errors},
    {QStringLiteral("settings-sources-vault-unreadable"), QSize(560, 800), vaultUnreadable},
    {QStringLiteral("settings-sources-long-texts"), QSize(560, 860), longTexts},
};

} // namespace
