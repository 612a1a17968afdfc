#pragma once

// Runs the real varnolet binary (its path comes from the build as VARNOLET_BINARY) as a child
// process with this process's environment: the temporary home of the test (TempHome), the test
// session bus with its keyring, and DISPLAY as the test was registered with. The child gets a fixed
// locale, so dates print the same on every machine.

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <utility>
#include <vector>

struct VarnoletRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;

    QStringList lines() const
    {
        QStringList result = out.split(u'\n');
        if (!result.isEmpty() && result.last().isEmpty()) {
            result.removeLast();
        }
        return result;
    }
};

inline QString varnoletBinary()
{
    return QStringLiteral(VARNOLET_BINARY);
}

// The child's environment: this process's, with a fixed locale, Qt's and GLib's logging switched
// fully on (so any message that gets past the command-line modes' handlers shows on standard error,
// or, for GLib's debug messages, in the report on standard output), and the given changes (an
// empty value removes the variable).
inline QProcessEnvironment varnoletEnvironment(const std::vector<std::pair<QString, QString>>& changes = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    environment.insert(QStringLiteral("G_MESSAGES_DEBUG"), QStringLiteral("all"));
    for (const auto& [name, value] : changes) {
        if (value.isEmpty()) {
            environment.remove(name);
        } else {
            environment.insert(name, value);
        }
    }
    return environment;
}

// What the dynamic loader loads into a process of the real binary, as it reports it itself
// (LD_DEBUG=files, into a file of the test's): the process's own /proc/<pid>/maps is readable to
// root only, as the binary makes itself non-dumpable at its start.
class LoadedLibraries {
public:
    // Adds the loader's report to a child's environment.
    void addTo(QProcessEnvironment& environment) const
    {
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), m_folder.filePath(QStringLiteral("loader")));
    }
    // Every file the process has loaded so far, as the loader named it (a path or a soname), once.
    QStringList of(qint64 processId) const
    {
        QFile report(m_folder.filePath(QStringLiteral("loader.%1").arg(processId)));
        if (!report.open(QIODevice::ReadOnly)) {
            return {};
        }
        static const QRegularExpression loaded(
            QStringLiteral("file=(\\S+) \\[\\d+\\];  generating link map"));
        QStringList files;
        for (QRegularExpressionMatchIterator it =
                 loaded.globalMatch(QString::fromLocal8Bit(report.readAll()));
             it.hasNext();) {
            const QString file = it.next().captured(1);
            if (!files.contains(file)) {
                files << file;
            }
        }
        return files;
    }

private:
    QTemporaryDir m_folder;
};

// Runs `program arguments` to its end (or the deadline, when it is killed). The test's event loop
// keeps running meanwhile, so services the test serves on a bus (a stand-in authority) answer the
// child.
inline VarnoletRun runProgram(const QString& program, const QStringList& arguments,
                              const QProcessEnvironment& environment,
                              std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    VarnoletRun run;
    if (!process.waitForStarted(10'000)) {
        run.err = process.errorString();
        return run;
    }
    process.closeWriteChannel();
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(deadline, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning) {
        loop.exec();
    }
    run.finished = process.state() == QProcess::NotRunning;
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5'000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline VarnoletRun runVarnolet(const QStringList& arguments,
                               const std::vector<std::pair<QString, QString>>& environment = {},
                               std::chrono::milliseconds deadline = std::chrono::seconds(60))
{
    return runProgram(varnoletBinary(), arguments, varnoletEnvironment(environment), deadline);
}
