#pragma once

// The model on recording services: a preference file in a temporary home, a clock the test moves,
// the recording clipboard, typer, hot keys, system notices, sound, beep, desktop, banner, popover
// and monitor, a scheduler whose work runs when the test says, and a vault session whose
// authentication the test answers. The model is built on first use, so a test can store
// preferences first.

#include "Model/AppModel.h"
#include "Values/Prefs.h"
#include "System/Secrets.h"
#include "Vault/VaultStorage.h"

#include "Answered.h"
#include "ManualClock.h"
#include "ManualPrompt.h"
#include "Outcome.h"
#include "QtPrinters.h"
#include "RecordingBanner.h"
#include "RecordingClipboard.h"
#include "RecordingDesktop.h"
#include "RecordingHotkeys.h"
#include "RecordingKeyTyper.h"
#include "RecordingMonitor.h"
#include "RecordingPopover.h"
#include "RecordingSound.h"
#include "RecordingSystemEvents.h"
#include "SettledModel.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

namespace ModelTest {

using VarnoletCore::VaultCode;

inline const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1'718'000'000, Qt::UTC);
inline const QString kCodeText = QStringLiteral("Your verification code is 482913.");
inline const QString kCode = QStringLiteral("482913");
inline const QString kLink = QStringLiteral("https://acme.example/login/magic?token=abc");

// A text message with a code from a phone number, `agoSecs` before kStart.
inline IncomingMessage text(const QString& id, double agoSecs, QString body = kCodeText)
{
    IncomingMessage message;
    message.text = std::move(body);
    message.senderID = QStringLiteral("+15550100");
    message.sourceKey = QStringLiteral("messages");
    message.sourceLabel = QStringLiteral("Messages");
    message.date = kStart.addMSecs(qint64(-agoSecs * 1000));
    message.messageID = id;
    return message;
}

// A mail with a sign-in link and, unless `body` says otherwise, no code.
inline IncomingMessage mail(const QString& id, double agoSecs,
                            QString body = QStringLiteral("Click below to sign in."), QString link = kLink)
{
    IncomingMessage message = text(id, agoSecs, std::move(body));
    message.subject = QStringLiteral("Sign in to Acme");
    message.senderName = QStringLiteral("Acme");
    message.senderID = QStringLiteral("login@acme.example");
    message.sourceKey = QStringLiteral("applemail");
    message.sourceLabel = QStringLiteral("Apple Mail");
    message.isMail = true;
    message.links = {{link.toStdString(), "Sign in"}};
    return message;
}

// A mail with a code from a named sender, the way Apple Mail's index hands it over.
inline IncomingMessage codeMailFrom(const QString& sender, const QString& id, double agoSecs, const QString& code)
{
    IncomingMessage message = text(id, agoSecs, QStringLiteral("Your verification code is %1.").arg(code));
    message.subject = QStringLiteral("Your verification code");
    message.senderName = sender;
    message.senderID = QStringLiteral("security@northwind.example");
    message.sourceKey = QStringLiteral("applemail");
    message.sourceLabel = QStringLiteral("Apple Mail");
    message.isMail = true;
    return message;
}

// A mail that speaks of codes but holds neither a code nor a link: what the recovery inbox keeps.
inline IncomingMessage codelessMail(const QString& id, double agoSecs)
{
    IncomingMessage message = mail(id, agoSecs, QStringLiteral("Enter the verification code from the app"));
    message.subject = QStringLiteral("Sign-in attempt");
    message.links.clear();
    return message;
}

inline VaultCode login(const std::string& id, const std::string& secret = "JBSWY3DPEHPK3PXP")
{
    VaultCode code;
    code.id = id;
    code.name = "Login " + id;
    code.secret = secret;
    return code;
}

// What a coroutine of the model ended with.
struct Finished {
    bool done = false;
    std::string error; // empty for a normal end
};

inline QCoro::Task<void> track(QCoro::Task<void> task, Finished* finished)
{
    try {
        co_await task;
    } catch (const std::exception& error) {
        finished->error = error.what();
        if (finished->error.empty()) {
            finished->error = "failure";
        }
    }
    finished->done = true;
}

class ModelFixture : public testing::Test {
public:
    ModelFixture() : defaults(home.filePath(QStringLiteral("config/Varnolet.json"))), clock(kStart)
    {
        VaultSession::Operations operations;
        operations.authenticate = [this] {
            prompts.push_back(std::make_unique<TestSupport::Prompt>());
            return TestSupport::waitFor(prompts.back().get());
        };
        operations.cancelAuthentication = [this] {
            ++cancelledPrompts;
        };
        operations.read = [this] {
            return TestSupport::answered<VaultSession::Codes>([this] {
                if (readError) {
                    std::rethrow_exception(readError);
                }
                return defaults.boolValue(Prefs::Key::bitwardenEnabled) ? saved : VaultSession::Codes();
            });
        };
        operations.write = [this](VaultSession::Codes codes) {
            return TestSupport::answered<void>([this, codes] {
                if (writeError) {
                    std::rethrow_exception(writeError);
                }
                saved = codes;
                defaults.set(Prefs::Key::vaultImportedAt, clock.now());
            });
        };
        operations.erase = [this] {
            return TestSupport::answered<void>([this] {
                if (eraseError) {
                    std::rethrow_exception(eraseError);
                }
                saved.clear();
                defaults.remove(Prefs::Key::vaultImportedAt);
            });
        };
        // The application's rule: every lock takes our last copy off the clipboard.
        operations.didLock = [this](VaultSession::Codes) {
            VaultStorage::didLock(*clipboardService);
        };
        session = std::make_unique<VaultSession>(std::move(operations));
    }

    ~ModelFixture() override
    {
        // A prompt still open would resume into a destroyed model.
        for (auto& prompt : prompts) {
            if (!prompt->answered) {
                prompt->answer(std::make_exception_ptr(VaultSession::Cancelled()));
            }
        }
        model.reset();
    }

    AppModel& m()
    {
        if (!model) {
            model = std::make_unique<AppModel>(AppModel::Services{
                .defaults = defaults,
                .vaultSession = *session,
                .monitor = monitor,
                .clipboard = *clipboardService,
                .keyTyper = typer,
                .hotkeys = *hotkeyService,
                .systemEvents = *systemEvents,
                .sound = sound,
                .beep = beep,
                .desktop = desktop,
                .clock = clock.function(),
                .schedule = [this](std::chrono::milliseconds delay,
                                   AppModel::Work work) { scheduled.emplace_back(delay, std::move(work)); },
                .banner = &banner,
                .popover = &popover,
                .credentials = credentials,
            });
        }
        return *model;
    }

    // Hands the message to the model and waits until it landed (an item, a recovery entry or nothing).
    void ingest(const IncomingMessage& message)
    {
        m().ingest(message);
        awaitReadings();
    }

    // Waits until every message handed to the model so far landed (showTestCode, a delivery).
    void awaitReadings() { EXPECT_TRUE(TestSupport::settle(m())) << "the model's readings never landed"; }

    // Runs the work scheduled so far (and what it schedules in turn, with no delay).
    void runScheduled()
    {
        while (!scheduled.empty()) {
            auto next = std::move(scheduled.front());
            scheduled.pop_front();
            next.second();
        }
    }

    // Starts a coroutine of the model and keeps it until the test ends.
    Finished& run(QCoro::Task<void> task)
    {
        outcomes.push_back(std::make_unique<Finished>());
        tasks.push_back(track(std::move(task), outcomes.back().get()));
        return *outcomes.back();
    }

    TestSupport::Prompt& prompt()
    {
        EXPECT_FALSE(prompts.empty());
        return *prompts.back();
    }

    // Unlocks through the model, the user saying yes at once.
    void unlock()
    {
        Finished& finished = run(m().unlock());
        if (!finished.done) {
            prompt().answer();
        }
        ASSERT_TRUE(finished.done);
        ASSERT_EQ(finished.error, "");
        ASSERT_TRUE(session->isUnlocked());
    }

    void set(QLatin1StringView key, const QVariant& value) { defaults.set(key, value); }

    const CodeItem& item(std::size_t index = 0) { return m().items().at(index); }

    QStringList codes()
    {
        QStringList out;
        for (const CodeItem& shown : m().items()) {
            out << (shown.code.isEmpty() && shown.link ? QString::fromStdString(shown.link->string())
                                                       : shown.code);
        }
        return out;
    }

    QStringList copiedTexts() const
    {
        QStringList out;
        for (const auto& copy : clipboard.copies) {
            out << copy.text;
        }
        return out;
    }

    TempHome home;
    Defaults defaults;
    ManualClock clock;
    RecordingClipboard clipboard;
    ClipboardService* clipboardService = &clipboard; // a test may give the real one
    RecordingKeyTyper typer;
    RecordingHotkeys hotkeys;
    HotkeyService* hotkeyService = &hotkeys; // a test may give the real one
    RecordingSystemEvents events;
    SystemEventService* systemEvents = &events; // a test may give the real one
    RecordingSound sound;
    RecordingBeep beep;
    RecordingDesktop desktop;
    RecordingBanner banner;
    RecordingPopover popover;
    RecordingMonitor monitor;
    Credentials* credentials = nullptr; // a test may give its own (the model's own otherwise)

    VaultSession::Codes saved;
    std::exception_ptr readError;
    std::exception_ptr writeError;
    std::exception_ptr eraseError;
    int cancelledPrompts = 0;
    std::deque<std::unique_ptr<TestSupport::Prompt>> prompts;
    std::unique_ptr<VaultSession> session;

    std::deque<std::pair<std::chrono::milliseconds, AppModel::Work>> scheduled;
    std::deque<std::unique_ptr<Finished>> outcomes;
    std::vector<QCoro::Task<void>> tasks;
    std::unique_ptr<AppModel> model;
};

} // namespace ModelTest
