// Before any Qt header: GLib names a struct member "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "System/Secrets.h"

#include "KeyringControl.h"
#include "Outcome.h"
#include "PromptKeyring.h"
#include "QtPrinters.h"
#include "SecretFailure.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A locked collection whose unlock prompt nobody answers. At the deadline the request is cancelled,
// and libsecret does not always answer a cancelled prompt (it then logs "g_task_return_error:
// assertion 'error != NULL' failed" and never calls back, for example when the keyring went away
// meanwhile): the request must end all the same, and the requests queued behind it must go on.
// The last one, a read of a key nobody stored, needs no prompt: it answers as soon as its turn
// comes, with nothing or with the failure of a keyring that is gone.
TEST_F(SecretsPrompt, UnansweredPromptEndsAtTheDeadlineAndLaterRequestsGoOn)
{
    const QString key = "stuck-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "@imap.example.test";
    Secrets::setBlocking("pw", key);
    KeyringControl::lockEverything();
    Secrets::setDeadline(2s);
    const auto restore = qScopeGuard([] { Secrets::setDeadline(60s); });

    QDBusConnection watch = QDBusConnection::connectToBus(address, "prompt-test");
    ASSERT_TRUE(watch.isConnected());
    QElapsedTimer clock;
    clock.start();
    auto reading = std::make_shared<TestSupport::Outcome<std::optional<QString>>>();
    QCoro::Task<void> read = TestSupport::detail::capture(Secrets::read(key), reading);
    auto removing = std::make_shared<TestSupport::Outcome<TestSupport::Done>>();
    QCoro::Task<void> remove = TestSupport::detail::captureVoid(Secrets::remove(key), removing);
    auto absent = std::make_shared<TestSupport::Outcome<std::optional<QString>>>();
    QCoro::Task<void> later = TestSupport::detail::capture(Secrets::read("absent-" + key), absent);

    ASSERT_TRUE(TestSupport::spinUntil([&] { return prompterProcess(watch) != 0; }, 20s))
        << "no prompt was opened";
    // Two deadlines and their grace periods, with room to spare; an answer that never comes is
    // what this bounds.
    const bool ended = TestSupport::spinUntil(
        [&] { return reading->finished && removing->finished && absent->finished; }, 30s);
    QDBusConnection::disconnectFromBus("prompt-test");
    ASSERT_TRUE(ended) << "read " << reading->finished << ", remove " << removing->finished << ", later read "
                       << absent->finished;
    const auto statusOf = [](const std::exception_ptr& error) {
        return error ? failureOf([&] { std::rethrow_exception(error); }) : Secrets::Code::success;
    };
    EXPECT_NE(statusOf(reading->error), Secrets::Code::success) << "the locked item was read";
    EXPECT_NE(statusOf(removing->error), Secrets::Code::success) << "the locked item was removed";
    if (!absent->error) {
        EXPECT_EQ(absent->value, std::optional<std::optional<QString>>(std::nullopt));
    }
    std::cout << "read " << statusOf(reading->error) << ", remove " << statusOf(removing->error)
              << ", later read " << statusOf(absent->error) << ", all ended after " << clock.elapsed()
              << " ms\n";
}

} // namespace
