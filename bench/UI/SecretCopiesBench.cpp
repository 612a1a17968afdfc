// How many copies of a secret the process still holds once the user is done with it: a mail
// password typed into the account editor and saved into the real keyring, then the editor closed;
// and a master password typed into the Bitwarden sheet, imported through the stand-in client, then
// the sheet cancelled. Every writable mapping of the process is read through /proc/self/mem and
// searched for the secret as UTF-8 and as UTF-16. Runs under scripts/test-env; prints the counts.
//
// The secrets are made at run time inside a mapping of their own, which the scan leaves out, and
// are typed from there; nothing else of the program holds them.

#include "UI/Settings/AccountEditorWidget.h"
#include "UI/Settings/BitwardenSheetWidget.h"

#include "System/Secrets.h"
#include "Vault/BitwardenCLI.h"

#include "AppModelFixture.h"
#include "Async.h"
#include "SecretScan.h"
#include "StandInBitwarden.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace ModelTest;
using namespace std::chrono_literals;

using namespace SecretScan;

void settleEvents()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

class SecretCopies : public ModelFixture {
protected:
    Scratch scratch;
};

TEST_F(SecretCopies, MailPasswordAfterSaveAndClose)
{
    const Secret secret = makeSecret(scratch);
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    MailAccount account =
        MailAccount::guess(QStringLiteral("copies-") + unique + QStringLiteral("@example.org"));
    {
        auto editor = std::make_unique<AccountEditorWidget>(m(), account, nullptr);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        QTest::keyClicks(editor->passwordField(), secret.typed);
        // The control: while the field holds it, the scan must find it.
        const Found typed = scan(scratch, secret);
        std::printf("mail password while typed: %d UTF-8, %d UTF-16\n", typed.utf8, typed.utf16);
        EXPECT_GT(typed.utf16, 0);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::spinUntil([&] { return !editor->isVisible(); }, 10s));
    }
    settleEvents();
    ASSERT_EQ(m().accounts().size(), 1u);
    const Found found = scan(scratch, secret);
    std::printf("mail password after save and close: %d UTF-8, %d UTF-16\n", found.utf8, found.utf16);
    Secrets::removeBlocking(m().accounts().front().credentialKey());
}

enum class Close { afterTheReview, duringTheImport };

// Whether the stand-in ran `command`, from its argument logs alone: StandInBitwarden::calls() also
// parses each call's environment, which would put the password into this process.
bool ran(const StandInBitwarden& bw, const QString& command)
{
    const QDir calls(bw.filePath(QStringLiteral("calls")));
    for (const QString& name : calls.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile args(calls.filePath(name + QStringLiteral("/args")));
        if (args.open(QIODevice::ReadOnly) && args.readLine().trimmed() == command.toUtf8())
            return true;
    }
    return false;
}

void masterPassword(ModelFixture& f, const Scratch& scratch, Close close)
{
    const Secret secret = makeSecret(scratch);
    StandInBitwarden bw;
    bw.write("items.json",
             R"([{"object":"item","id":"i1","name":"Mail","login":{"totp":"JBSWY3DPEHPK3PXP"}}])");
    bw.signIn("locked");
    if (close == Close::duringTheImport)
        bw.write("list.delay", "1");
    // The password file written straight from the scratch mapping: no copy in this process.
    const QByteArray passwordFile = QFile::encodeName(bw.filePath(QStringLiteral("password")));
    const int fd = ::open(passwordFile.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, secret.utf8.data(), secret.utf8.size()), ssize_t(secret.utf8.size()));
    ::close(fd);
    BitwardenCLI::Settings settings;
    settings.path = bw.searchPath();
    BitwardenCLI::setSettings(settings);
    {
        auto sheet = std::make_unique<BitwardenSheetWidget>(f.m());
        sheet->show();
        ASSERT_TRUE(TestSupport::spinUntil(
            [&] { return sheet->presenter().status && !sheet->presenter().working; }, 10s));
        ASSERT_NE(sheet->secretField(), nullptr);
        QTest::keyClicks(sheet->secretField(), secret.typed);
        // The control: while the field holds it, the scan must find it.
        const Found typed = scan(scratch, secret);
        std::printf("master password while typed: %d UTF-8, %d UTF-16\n", typed.utf8, typed.utf16);
        EXPECT_GT(typed.utf16, 0);
        sheet->importCodes();
        if (close == Close::afterTheReview) {
            ASSERT_TRUE(TestSupport::spinUntil([&] { return sheet->presenter().pending.has_value(); }, 20s))
                << sheet->presenter().error.value_or(QString()).toStdString();
            sheet->reject();
        } else {
            ASSERT_TRUE(TestSupport::spinUntil([&] { return ran(bw, QStringLiteral("sync")); }, 20s));
            sheet->reject();
            // The import goes on to its relock in the background.
            ASSERT_TRUE(TestSupport::spinUntil([&] { return ran(bw, QStringLiteral("lock")); }, 20s));
            TestSupport::spinUntil([] { return false; }, 500ms);
        }
    }
    settleEvents();
    const Found found = scan(scratch, secret);
    std::printf("master password, sheet closed %s: %d UTF-8, %d UTF-16\n",
                close == Close::afterTheReview ? "after the review" : "during the import", found.utf8,
                found.utf16);
    BitwardenCLI::setSettings({});
}

TEST_F(SecretCopies, MasterPasswordAfterTheReviewAndCancel)
{
    unlock();
    masterPassword(*this, scratch, Close::afterTheReview);
}

TEST_F(SecretCopies, MasterPasswordClosedDuringTheImport)
{
    unlock();
    masterPassword(*this, scratch, Close::duringTheImport);
}

} // namespace
