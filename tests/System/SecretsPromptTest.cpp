// Before any Qt header: GLib names a struct member "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "System/Secrets.h"

#include "KeyringControl.h"
#include "Outcome.h"
#include "PromptKeyring.h"
#include "QtPrinters.h"
#include "SecretFailure.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>

// A keyring request while the keyring's unlock prompt is open on the display (PromptKeyring.h).
// The main thread must keep running its event loop all the while; dismissing the prompt ends the
// request with its failure.

namespace {

using namespace std::chrono_literals;

// The longest gap between the ticks of a 10 ms timer on the main thread while `done` is false.
struct Ticks {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    Ticks()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
};

TEST_F(SecretsPrompt, MainThreadRunsWhileThePromptIsOpenAndTheRequestFailsWhenDismissed)
{
    const QString key = "pat-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@imap.example.test";
    Secrets::setBlocking("pw", key);
    KeyringControl::lockEverything();

    QDBusConnection watch = QDBusConnection::connectToBus(address, "prompt-test");
    ASSERT_TRUE(watch.isConnected());
    Ticks ticks;
    auto result = std::make_shared<TestSupport::Outcome<std::optional<QString>>>();
    QCoro::Task<void> reading = TestSupport::detail::capture(Secrets::read(key), result);

    // The keyring opens its prompt: the prompter comes up on the display and the read waits on it.
    uint prompter = 0;
    ASSERT_TRUE(TestSupport::spinUntil([&] { return (prompter = prompterProcess(watch)) != 0; }, 20s))
        << "no prompt was opened";
    TestSupport::spinUntil([] { return false; }, 1500ms);
    EXPECT_FALSE(result->finished) << "the read did not wait on the open prompt";

    // Nobody answers; the prompt goes away (its window is closed with its process).
    ASSERT_EQ(::kill(pid_t(prompter), SIGTERM), 0);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return result->finished; }, 20s));
    const std::optional<Secrets::Failure> failure = result->errorAs<Secrets::Failure>();
    ASSERT_TRUE(failure.has_value()) << "a dismissed prompt must not read as a stored or absent item";
    EXPECT_NE(failure->status(), Secrets::Code::success);

    // The prompt stood open for more than 1.5 s: a read that waited on the main thread shows a gap
    // at least that long. (Its figure, printed below, is about 25-50 ms on a busy machine.)
    EXPECT_LT(ticks.longest, 1000) << "the main thread stalled for " << ticks.longest << " ms";
    QDBusConnection::disconnectFromBus("prompt-test");
    std::cout << "status " << failure->status() << ", longest gap " << ticks.longest << " ms\n";
}

} // namespace
