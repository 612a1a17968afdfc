#pragma once

// The stand-in org.kde.StatusNotifierWatcher (tests/UI/MenuBar/StandInWatcher.cpp) as a child
// process of the test, on the session bus of the environment it is given: started and waited for,
// told that its host arrives, stopped at the end of its input with its exit status checked.

#include "Async.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

class StandInWatcher {
public:
    // `noHost`: no host is registered until hostArrives().
    bool start(const QString& program, const QProcessEnvironment& environment, bool noHost = false)
    {
        m_said.clear();
        m_taken = 0;
        m_process.setProcessEnvironment(environment);
        // Qt's debug output, when the environment switches it on: a pipe nobody reads would fill and
        // stop it. Its standard output is read.
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, noHost ? QStringList{QStringLiteral("--no-host")} : QStringList{});
        return m_process.waitForStarted(10'000) && !nextLine("ready").isNull();
    }

    // The service of the next item that registers; a null string when none does in time.
    QString registered(std::chrono::milliseconds deadline = std::chrono::seconds(15))
    {
        const QByteArray line = nextLine("registered ", deadline);
        return line.isNull() ? QString() : QString::fromUtf8(line.mid(int(qstrlen("registered "))));
    }

    void hostArrives() { m_process.write("host\n"); }

    // Ends it at the end of its input; true when it ended with status 0.
    bool stop()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(10'000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }

    ~StandInWatcher()
    {
        if (running()) {
            m_process.kill();
            m_process.waitForFinished(5'000);
        }
    }

private:
    // The next whole line it printed that starts with `start`, from where the last one was taken.
    QByteArray nextLine(const QByteArray& start,
                        std::chrono::milliseconds deadline = std::chrono::seconds(15))
    {
        QByteArray found;
        TestSupport::spinUntil(
            [&] {
                if (!found.isNull()) {
                    return true; // asked again once found: the lines after it stay for the next call
                }
                m_said += m_process.readAllStandardOutput();
                qsizetype end = 0;
                while ((end = m_said.indexOf('\n', m_taken)) >= 0) {
                    const QByteArray line = m_said.mid(m_taken, end - m_taken);
                    m_taken = end + 1;
                    if (line.startsWith(start)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            deadline);
        return found;
    }

    QProcess m_process;
    QByteArray m_said;
    qsizetype m_taken = 0;
};
