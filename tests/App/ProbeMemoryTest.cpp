// The sources probe of the real binary against a scripted IMAP server, normal and flooding: a server
// that answers EXAMINE with an endless run of long lines ends the account's check as an invalid
// response, and the probe's peak memory (VmHWM, sampled by this test while the child runs) stays
// close to that of a normal run measured beside it.

#include "VarnoletProcess.h"

#include "Mail/MailAccount.h"
#include "Mail/MailWatcher.h"
#include "Values/Defaults.h"

#include "KeyringItems.h"
#include "QtPrinters.h"
#include "ScriptedIMAPServer.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using Step = ScriptedIMAPServer::Step;
const auto S = ScriptedIMAPServer::S;
const auto C = ScriptedIMAPServer::C;
const auto raw = ScriptedIMAPServer::raw;

const QString kUser = QStringLiteral("probe-flood@example.org");
const QString kPassword = QStringLiteral("flood-test-password");

// The peak resident size of a process so far, in KiB, or 0 once it is gone.
qint64 peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

struct MeasuredRun {
    VarnoletRun run;
    qint64 peakKiB = 0;
};

// Runs the program as runProgram() does, sampling its VmHWM every millisecond from a thread of its
// own (the test's event loop is busy serving the scripted server). The child keeps its process id
// through unshare and sh, which both exec the next program.
MeasuredRun runMeasured(const QString& program, const QStringList& arguments)
{
    MeasuredRun measured;
    QProcess process;
    process.setProcessEnvironment(varnoletEnvironment());
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) {
        measured.run.err = process.errorString();
        return measured;
    }
    process.closeWriteChannel();
    std::atomic<bool> stop = false;
    std::atomic<qint64> peak = 0;
    std::thread sampler([&, pid = process.processId()] {
        while (!stop) {
            peak = std::max<qint64>(peak, peakKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(60), &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) {
        loop.exec();
    }
    stop = true;
    sampler.join();
    measured.run.finished = process.state() == QProcess::NotRunning;
    if (!measured.run.finished) {
        process.kill();
        process.waitForFinished(5'000);
    }
    measured.run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    measured.run.out = QString::fromUtf8(process.readAllStandardOutput());
    measured.run.err = QString::fromUtf8(process.readAllStandardError());
    measured.peakKiB = peak;
    return measured;
}

// The conversation up to EXAMINE, as the probe holds it.
std::vector<Step> signedIn()
{
    return {
        S("* OK [CAPABILITY IMAP4rev1] ready"),
        C("C1 LOGIN \"" + kUser.toUtf8() + "\" \"" + kPassword.toUtf8() + "\""),
        S("C1 OK logged in"),
        C("C2 CAPABILITY"),
        S("* CAPABILITY IMAP4rev1 IDLE"),
        S("C2 OK done"),
        C("C3 EXAMINE INBOX"),
    };
}

std::vector<Step> normalMailbox()
{
    const QString since = MailWatcher::imapDay(QDateTime::currentDateTime().addSecs(-60 * 86'400));
    const QByteArray mail = "From: Acme <no-reply@acme.example>\r\nSubject: Your Acme code\r\n\r\n"
                            "Your verification code is 482913.\r\n";
    std::vector<Step> script = signedIn();
    const std::vector<Step> rest = {
        S("* 1 EXISTS"),
        S("* OK [UIDVALIDITY 7] UIDs valid"),
        S("C3 OK [READ-ONLY] done"),
        C("C4 UID SEARCH SINCE " + since.toUtf8()),
        S("* SEARCH 5"),
        S("C4 OK done"),
        C("C5 UID FETCH 5 (UID INTERNALDATE BODY.PEEK[]<0.262144>)"),
        raw("* 1 FETCH (UID 5 INTERNALDATE \"1-Jan-2026 00:00:00 +0000\" BODY[]<0> {" +
            QByteArray::number(mail.size()) + "}\r\n" + mail + ")\r\n"),
        S("C5 OK done"),
    };
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
}

// 64 MB of lines of 65,000 bytes, each within the bounds of a line and of a response, and no
// tagged reply: a command that collected them all would hold them twice over as text.
std::vector<Step> floodedMailbox()
{
    std::vector<Step> script = signedIn();
    const QByteArray line = "* OK " + QByteArray(65'000, 'x') + "\r\n";
    QByteArray flood;
    flood.reserve(1'000 * line.size());
    for (int i = 0; i < 1'000; ++i) {
        flood += line;
    }
    script.push_back(raw(flood));
    return script;
}

class ProbeMemory : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for a mount namespace with its own certificate folder";
        }
        ASSERT_TRUE(certificates.isValid());
    }

    // One --probe against a server playing `script`, with one account on it.
    MeasuredRun probe(std::vector<Step> script)
    {
        ScriptedIMAPServer server(std::move(script));
        QFile pem(certificates.filePath(QStringLiteral("test-ca.pem")));
        EXPECT_TRUE(pem.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QSslCertificate& certificate : server.caCertificates()) {
            pem.write(certificate.toPem());
        }
        pem.close();
        QProcess rehash;
        rehash.start(QStringLiteral("openssl"), {QStringLiteral("rehash"), certificates.path()});
        EXPECT_TRUE(rehash.waitForFinished(10'000) && rehash.exitCode() == 0);

        MailAccount account;
        account.id = QUuid::createUuid();
        account.label = QStringLiteral("Flood Test");
        account.user = kUser;
        account.host = server.host();
        account.port = server.port();
        account.enabled = true;
        keyring.set(kPassword, account.credentialKey());
        Defaults store(Defaults::standardPath());
        MailAccount::save({account}, store);
        store.flush();

        return runMeasured(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "sh", "-c",
                                                       "mount --bind \"$0\" /etc/ssl/certs && exec \"$@\"",
                                                       certificates.path(), varnoletBinary(), "--probe"});
    }

    TempHome home;
    QTemporaryDir certificates;
    KeyringItems keyring;
};

TEST_F(ProbeMemory, FloodAfterExamineEndsTheCheckWithinTwiceTheNormalPeak)
{
    const MeasuredRun normal = probe(normalMailbox());
    const MeasuredRun flooded = probe(floodedMailbox());

    const struct {
        const char* name;
        const MeasuredRun& measured;
        QString accountLine;
    } rows[] = {
        {"normal", normal, "Flood Test: signed in (IDLE yes), 1 mails in 60 days; newest 400 read:"},
        {"flooded", flooded, "Flood Test: Server sent an invalid response"},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(row.measured.run.finished) << row.name;
        EXPECT_EQ(row.measured.run.exitCode, 0) << row.name;
        EXPECT_EQ(row.measured.run.err, "") << row.name;
        const QStringList lines = row.measured.run.lines();
        ASSERT_GE(lines.size(), 2) << row.name << ": " << row.measured.run.out.toStdString();
        EXPECT_EQ(lines[1], row.accountLine) << row.name;
        EXPECT_GT(row.measured.peakKiB, 0) << row.name;
    }
    EXPECT_TRUE(normal.run.out.contains("••••13")) << normal.run.out.toStdString();
    EXPECT_LT(flooded.peakKiB, 2 * normal.peakKiB)
        << "normal peak " << normal.peakKiB << " KiB, flooded peak " << flooded.peakKiB << " KiB";
    RecordProperty("normal_peak_kib", std::to_string(normal.peakKiB));
    RecordProperty("flooded_peak_kib", std::to_string(flooded.peakKiB));
}

} // namespace
