/*
 * Builds preview scenes of the recovery window, each from a fresh SceneModel that a per-scene step
 * fills with accounts, kept mails, source statuses, an unlock or an unlock failure. The scenes all
 * go through window(): it runs that step first, then makes the RecoveryView and its
 * RecoveryViewWidget on the arranged model. It calls shown() once the widget exists and runs an
 * optional last step that acts on the live view or widget. The scene model, view and widgets
 * belong to one returned holder, and every scene is 700 by 450.
 */
#include "SceneModel.h"
#include "SceneRegistry.h"

#include "UI/MenuBar/RecoveryView.h"
#include "UI/MenuBar/RecoveryViewWidget.h"

#include <QTextCursor>
#include <QVBoxLayout>

#include "UI/MenuBar/RecoveryMessageText.h"

namespace {

MailAccount account(const char* label)
{
    MailAccount made = MailAccount::guess(QStringLiteral("me@") + QLatin1String(label) + QStringLiteral(".example"));
    made.label = QLatin1String(label);
    return made;
}

void keep(SceneModel& scene, const QString& id, double agoSecs, const QString& sender, const QString& subject,
          const QString& text)
{
    IncomingMessage message;
    message.text = text;
    message.subject = subject;
    message.senderName = sender;
    message.senderID = QStringLiteral("no-reply@") + sender.toLower().remove(QLatin1Char(' ')) + QStringLiteral(".example");
    // With no account set, the mail takes a fixed source key, so scenes call setAccounts before
    // keep for their mails to belong to that account.
    message.sourceKey = scene.model->accounts().empty() ? QStringLiteral("applemail") : scene.model->accounts()[0].sourceKey();
    message.sourceLabel = QStringLiteral("Work Mail");
    message.isMail = true;
    // The mail is dated agoSecs before the model's clock, e.g. 120 gives two minutes before now;
    // the qint64 cast drops any fraction of a second.
    message.date = scene.model->now().addSecs(qint64(-agoSecs));
    message.messageID = id;
    scene.model->recovery().record(message, scene.model->now());
}

// Copies the monitor's whole record map, replaces only this account's entry and hands the map
// back, so statuses already set for other accounts stay.
void status(SceneModel& scene, const MailAccount& which, SourceStatus given)
{
    SourceHealth health;
    health.status = std::move(given);
    auto records = scene.monitor.records;
    records[which.sourceKey()] = health;
    scene.monitor.setHealth(records);
}

const QString body = QStringLiteral(
    "Hi,\n\nSomeone is trying to sign in to your Fabrikam account from a new device.\n\nEnter this "
    "verification code on the sign-in page:\n\n    F4K-2Q9\n\nIf this wasn't you, change your password.\n\n"
    "— The Fabrikam team");

// Three mails 2, 10 and about 23 minutes old; only the first body holds the code that the copied
// scene selects.
void mails(SceneModel& scene)
{
    keep(scene, "f", 120, QStringLiteral("Fabrikam"), QStringLiteral("Your sign-in verification"), body);
    keep(scene, "l", 600, QStringLiteral("Litware Support"), QStringLiteral("Confirm it's you: a verification step is needed for your Litware account"),
         QStringLiteral("Use the verification number from the Litware app to continue."));
    keep(scene, "t", 1400, QStringLiteral("Tailspin"), QStringLiteral("Security code"), QStringLiteral("Your code is in the app."));
}

std::unique_ptr<QWidget> window(const SceneContext& context, const std::function<void(SceneModel&)>& arrange,
                                const std::function<void(RecoveryView&, RecoveryViewWidget&)>& after = {})
{
    auto holder = std::make_unique<SceneHolder>();
    // The scene model is owned by the holder, so it lives as long as the returned widget and the
    // view made from it.
    SceneModel& scene = holder->own(std::make_unique<SceneModel>(context.now));
    arrange(scene);
    // The view is made only after arrange, so it starts from the arranged accounts, mails and
    // statuses.
    RecoveryView& view = holder->own(std::make_unique<RecoveryView>(*scene.model, scene.beep));
    // The view's clock is pinned to the context's time, so the shown times and ages are the same
    // on every run.
    view.clock = [now = context.now] { return now; };
    // The layout and widget are parented to the holder, so Qt deletes them with it.
    auto* layout = new QVBoxLayout(holder.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* widget = new RecoveryViewWidget(view, holder.get());
    layout->addWidget(widget);
    // shown() runs before the after step, which therefore acts on a view already shown.
    view.shown();
    if (after) {
        after(view, *widget);
    }
    return holder;
}

const QSize size(700, 450);

const SceneRegistry::Registrar scenes{
    {"recovery-monitoring-off", size,
     [](const SceneContext& c) { return window(c, [](SceneModel& s) { s.defaults.set(Prefs::Key::receivedCodes, false); }); }},
    {"recovery-locked", size,
     [](const SceneContext& c) {
         // No unlock here, so the kept mails stay behind the lock.
         return window(c, [](SceneModel& s) {
             s.model->setAccounts({account("work")});
             mails(s);
         });
     }},
    {"recovery-unlock-error", size,
     [](const SceneContext& c) {
         return window(
             c,
             [](SceneModel& s) {
                 s.model->setAccounts({account("work")});
                 mails(s);
                 // The failure is set before the view exists; the after step's unlock() then meets
                 // it, and the scene shows that failure.
                 s.unlockFailure = QStringLiteral("Authentication did not run (no polkit agent answered).");
             },
             [](RecoveryView& view, RecoveryViewWidget&) { view.unlock(); });
     }},
    {"recovery-no-accounts", size, [](const SceneContext& c) { return window(c, [](SceneModel& s) { s.unlock(); }); }},
    {"recovery-checking", size,
     [](const SceneContext& c) {
         return window(c, [](SceneModel& s) {
             s.unlock();
             s.model->setAccounts({account("work")});
             // The only account is set to connecting, the state the checking scene shows.
             status(s, s.model->accounts()[0], SourceStatus::connecting());
         });
     }},
    {"recovery-empty-failed", size,
     [](const SceneContext& c) {
         return window(c, [](SceneModel& s) {
             s.unlock();
             s.model->setAccounts({account("work"), account("home")});
             // Only the second account fails; the first has no status recorded.
             status(s, s.model->accounts()[1], SourceStatus::failed(QStringLiteral("Connection closed")));
         });
     }},
    {"recovery-list", size,
     [](const SceneContext& c) {
         return window(c, [](SceneModel& s) {
             s.unlock();
             s.model->setAccounts({account("work")});
             mails(s);
         });
     }},
    {"recovery-copied", size,
     [](const SceneContext& c) {
         return window(
             c,
             [](SceneModel& s) {
                 s.unlock();
                 s.model->setAccounts({account("work")});
                 mails(s);
             },
             [](RecoveryView&, RecoveryViewWidget& widget) {
                 RecoveryMessageText* text = widget.messageText();
                 // The code is in the first mail's body, so the index is found; at + 7 spans the
                 // seven characters of "F4K-2Q9".
                 const int at = int(text->toPlainText().indexOf(QStringLiteral("F4K-2Q9")));
                 QTextCursor cursor = text->textCursor();
                 cursor.setPosition(at);
                 cursor.setPosition(at + 7, QTextCursor::KeepAnchor);
                 text->setTextCursor(cursor);
                 // The selection is copied through the widget, so the picture shows the window
                 // just after a copy.
                 text->copySelection();
             });
     }},
    {"recovery-shortened", size,
     [](const SceneContext& c) {
         return window(c, [](SceneModel& s) {
             s.unlock();
             s.model->setAccounts({account("work")});
             QString longText;
             // 1400 lines of about 65 characters each, near 90,000 characters, for the scene of a
             // shortened message.
             for (int line = 0; line < 1400; ++line) {
                 longText += QStringLiteral("Line %1 of a very long notification mail with a code somewhere.\n").arg(line);
             }
             keep(s, "long", 60, QStringLiteral("Proseware"), QStringLiteral("Your account activity"), longText);
         });
     }},
};

} // namespace
