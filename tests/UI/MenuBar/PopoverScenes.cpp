/*
 * Registers named scenes of the menu-bar popover, each drawn from a SceneModel of its own. A
 * scene's arrange step fills the model with source health, preferences and delivered messages.
 * MenuContent is then built on that model and may be driven (query, selection, lock) before a
 * PopoverWindow is laid at the content's height over a backdrop. Message times are offsets from
 * the model's now, and the content's clock is pinned to the context's time, so relative ages come
 * out the same on each run.
 */
#include "SceneModel.h"
#include "SceneRegistry.h"
#include "SettledModel.h"

#include "UI/MenuBar/MenuContent.h"
#include "UI/MenuBar/MenuContentWidget.h"
#include "UI/MenuBar/PopoverWindow.h"

#include <QCoreApplication>
#include <QLocale>

#include <optional>

namespace {

struct Popover {
    SceneHolder* holder;
    SceneModel* scene;
};

// Makes a message that arrived agoSecs before the model's now, ingests it and settles the model.
// mail switches every sender and source field to the mail values; link, when given, becomes the
// message's only link, labelled as a sign-in.
void deliver(SceneModel& scene, const QString& id, double agoSecs, const QString& text, bool mail = false,
             const char* link = nullptr)
{
    IncomingMessage message;
    message.text = text;
    message.senderID = mail ? QStringLiteral("login@acme.example") : QStringLiteral("+15550100");
    message.senderName = mail ? QStringLiteral("Acme") : QString();
    message.subject = mail ? std::optional<QString>(QStringLiteral("Sign in to Acme")) : std::nullopt;
    message.sourceKey = mail ? QStringLiteral("applemail") : QStringLiteral("messages");
    message.sourceLabel = mail ? QStringLiteral("Work Mail") : QStringLiteral("Messages");
    message.isMail = mail;
    // The offset becomes negative milliseconds: 42 s ago is −42000 ms.
    message.date = scene.model->now().addMSecs(qint64(-agoSecs * 1000));
    message.messageID = id;
    if (link) {
        message.links = {{link, "Sign in"}};
    }
    scene.model->ingest(message);
    TestSupport::settle(*scene.model);
}

// Marks only the messages source live; setHealth gets a map with that single entry.
void live(SceneModel& scene)
{
    SourceHealth health;
    health.status = SourceStatus::live();
    scene.monitor.setHealth({{QStringLiteral("messages"), health}});
}

// The application's default locale for as long as a scene lives: the texts a tick refreshes are made
// in it too.
struct DefaultLocale {
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    // Puts back the default taken at construction, so later scenes are made in the earlier locale.
    ~DefaultLocale() { QLocale::setDefault(saved); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

    const QLocale saved; // made before the constructor's body sets the new one
};

// A popover of the scene's own model, its window drawn over a desktop-coloured backdrop as it stands
// under the tray; `arrange` fills the model before the content is built and `after` acts on the
// content. With a locale, the whole scene is made and drawn in it.
std::unique_ptr<QWidget> popover(const SceneContext& context, const std::function<void(SceneModel&)>& arrange,
                                 const std::function<void(MenuContent&)>& after = {},
                                 const std::optional<QLocale>& locale = std::nullopt)
{
    // The locale guard is the holder's first owned object, so the model, the content and their
    // texts are all made while it is in force.
    auto holder = std::make_unique<SceneHolder>();
    if (locale) {
        holder->own(std::make_unique<DefaultLocale>(*locale));
    }
    QPalette behind = context.palette;
    // Only the holder's backdrop gets the dark or light desktop tone; the popover window below
    // keeps the context's palette.
    behind.setColor(QPalette::Window, context.dark ? QColor(16, 16, 18) : QColor(190, 196, 206));
    holder->setPalette(behind);
    SceneModel& scene = holder->own(std::make_unique<SceneModel>(context.now));
    // Auto-copy is off before arrange runs, so every delivery in every scene happens with it
    // disabled.
    scene.defaults.set(Prefs::Key::autoCopy, false);
    arrange(scene);
    // Built after arrange, so the content starts from an already filled model.
    MenuContent& content = holder->own(std::make_unique<MenuContent>(*scene.model, scene.beep, scene.desktop));
    // Ages and day headings are computed from the same instant the SceneModel was created with.
    content.clock = [now = context.now] { return now; };
    if (after) {
        after(content);
    }
    // Lets events queued by arrange and after be handled before the window is built on the
    // content.
    QCoreApplication::processEvents();
    auto* window = new PopoverWindow(content, *scene.model, {}, nullptr, &scene.icons, &scene.badges);
    // As a plain child widget of the holder, the window is drawn inside the scene and deleted with
    // it.
    window->setParent(holder.get(), Qt::Widget);
    window->setPalette(context.palette);
    // The width is fixed at 380, the width of every registered scene; the height follows the
    // content.
    window->resize(380, window->content()->contentHeight());
    window->move(0, 0);
    return holder;
}

// Eight messages: three within the last half hour, the middle one mail with a sign-in link, and
// five more than a day old, from ten minutes to two and a half hours past the day mark.
void codes(SceneModel& scene)
{
    deliver(scene, "n", 42, "Your Northwind Bank code is 482913. Never share it.");
    deliver(scene, "a", 300, "Click the button below to sign in to your account", true, "https://login.acme.example/magic?token=8f2c61");
    deliver(scene, "c", 1500, "Your Contoso sign-in code is 771204");
    deliver(scene, "y1", 86400 + 600, "Fabrikam: 55 21 09 is your verification code");
    deliver(scene, "y2", 86400 + 1200, "Use 903118 to verify your Litware account");
    deliver(scene, "y3", 86400 + 3600, "Tailspin code: 660412");
    deliver(scene, "y4", 86400 + 7200, "Your Adatum login code is 118822");
    deliver(scene, "y5", 86400 + 9000, "Your Proseware code is 245670");
}

// Older days under their own titles, each with its count.
void olderDays(SceneModel& scene)
{
    // Two codes today, one a day and ten minutes back, and two three days back (the mail 1.5 hours
    // earlier still), so three separate days are listed.
    live(scene);
    deliver(scene, "n", 42, "Your Northwind Bank code is 482913. Never share it.");
    deliver(scene, "c", 1500, "Your Contoso sign-in code is 771204");
    deliver(scene, "y", 86400 + 600, "Your Fabrikam verification code is 552109");
    deliver(scene, "d3a", 3 * 86400, "Tailspin code: 660412");
    deliver(scene, "d3b", 3 * 86400 + 5400, "Click the button below to sign in to your account", true,
            "https://login.acme.example/magic?token=8f2c61");
}

// Each entry gives a scene name, its size in pixels and a factory that takes the SceneContext.
const SceneRegistry::Registrar scenes{
    {"popover-older-days", {380, 580}, [](const SceneContext& c) { return popover(c, olderDays); }},
    // A locale whose weekdays and month names are written right to left; the interface stays left to
    // right.
    {"popover-older-days-ar-eg", {380, 580},
     [](const SceneContext& c) { return popover(c, olderDays, {}, QLocale(QStringLiteral("ar_EG"))); }},
    {"popover-no-codes", {380, 300}, [](const SceneContext& c) { return popover(c, [](SceneModel& s) { live(s); }); }},
    {"popover-monitoring-paused", {380, 300},
     [](const SceneContext& c) {
         // No source is marked live, and the three monitoring preferences are switched off.
         return popover(c, [](SceneModel& s) {
             s.defaults.set(Prefs::Key::receivedCodes, false);
             s.defaults.set(Prefs::Key::signInLinks, false);
             s.defaults.set(Prefs::Key::bitwardenEnabled, false);
         });
     }},
    {"popover-locked", {380, 690},
     [](const SceneContext& c) {
         return popover(c, [](SceneModel& s) {
             live(s);
             codes(s);
         });
     }},
    {"popover-unlocked", {380, 690},
     [](const SceneContext& c) {
         return popover(c, [](SceneModel& s) {
             live(s);
             // Unlocking before the codes arrive is the only difference from popover-locked.
             s.unlock();
             codes(s);
         });
     }},
    {"popover-your-logins", {380, 460},
     [](const SceneContext& c) {
         return popover(c, [](SceneModel& s) {
             live(s);
             s.unlock();
             // Pins the scene's vault item through search(), then a single code follows.
             s.model->search().togglePin(s.vaultItem());
             deliver(s, "n", 42, "Your Northwind Bank code is 482913. Never share it.");
         });
     }},
    {"popover-find-saved-login", {380, 330},
     [](const SceneContext& c) {
         return popover(c, [](SceneModel& s) {
             live(s);
             s.unlock();
         });
     }},
    {"popover-searching", {380, 500},
     [](const SceneContext& c) {
         return popover(
             c,
             [](SceneModel& s) {
                 live(s);
                 s.unlock();
                 codes(s);
             },
             [](MenuContent& content) {
                 // Query, focus, then a one-step selection move, all applied to the content after
                 // it is built.
                 content.setQuery(QStringLiteral("co"));
                 content.setSearchFocused(true);
                 content.moveSelection(1);
             });
     }},
    {"popover-no-match", {380, 260},
     [](const SceneContext& c) {
         return popover(
             c,
             [](SceneModel& s) {
                 live(s);
                 s.unlock();
                 codes(s);
             },
             [](MenuContent& content) { content.setQuery(QStringLiteral("zebra")); });
     }},
    {"popover-attention", {380, 420},
     [](const SceneContext& c) {
         return popover(c, [](SceneModel& s) {
             SourceHealth health;
             health.status = SourceStatus::attention(QStringLiteral("Can't open the database"));
             SourceHealth watching;
             watching.status = SourceStatus::live();
             // The applemail source is enabled and reports attention, while messages stays live
             // beside it.
             s.defaults.set(Prefs::Key::appleMailEnabled, true);
             s.monitor.setHealth({{QStringLiteral("messages"), watching}, {QStringLiteral("applemail"), health}});
             s.unlock();
             deliver(s, "n", 42, "Your Northwind Bank code is 482913. Never share it.");
         });
     }},
    {"popover-all-sources-off", {380, 380}, [](const SceneContext& c) { return popover(c, [](SceneModel&) {}); }},
    {"popover-unlock-error", {380, 690},
     [](const SceneContext& c) {
         return popover(
             c,
             [](SceneModel& s) {
                 live(s);
                 codes(s);
                 // The failure text is set on the still-locked model; the after step then presses
                 // the lock.
                 s.unlockFailure = QStringLiteral("Authentication did not run (no polkit agent answered).");
             },
             [](MenuContent& content) { content.pressLock(); });
     }},
};

} // namespace
