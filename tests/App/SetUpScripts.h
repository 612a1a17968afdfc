#pragma once

// The set-up scripts of the source tree (scripts/install-app, run-app, uninstall-app: what `make
// install`, `make run` and `make uninstall` run), with DESTDIR at a staged root so the machine's own
// folders are never touched, run the way each kind of user runs them.

#include "ThrowawayUser.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

enum class RunAs {
    root,            // root runs `make run` itself
    user,            // a user runs `make run`; its system steps go through sudo
    userThroughSudo, // a user runs `sudo make run`
};

struct ScriptRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

class SetUpScripts {
public:
    // `rootEnvironment`: what root's own runs get (its home and session bus); `user`: the account
    // of the other two ways, or none.
    SetUpScripts(QString stage, QProcessEnvironment rootEnvironment, const ThrowawayUser* user)
        : m_stage(std::move(stage)), m_root(std::move(rootEnvironment)), m_user(user)
    {
    }

    static QString script(const QString& name) { return QStringLiteral(VARNOLET_SOURCE_DIR "/scripts/") + name; }

    // The program and arguments that run `name` with `arguments` as `as` would.
    QStringList command(RunAs as, const QString& name, const QStringList& arguments = {}) const
    {
        const QStringList settings{QStringLiteral("DESTDIR=") + m_stage,
                                   QStringLiteral("VARNOLET_BUILD_DIR=" VARNOLET_BUILD_TREE),
                                   QStringLiteral("QT_QPA_PLATFORM=offscreen")};
        switch (as) {
        case RunAs::root:
            return QStringList{QStringLiteral("env")} + settings + QStringList{script(name)} + arguments;
        case RunAs::user:
            return m_user->asUser(m_user->environment(),
                                  QStringList{QStringLiteral("env")} + settings + QStringList{script(name)} + arguments);
        case RunAs::userThroughSudo:
            // sudo resets the environment; what the user hands to it by name stays.
            return m_user->asUser(m_user->environment(), QStringList{QStringLiteral("sudo"), QStringLiteral("env")} +
                                                             settings + QStringList{script(name)} + arguments);
        }
        return {};
    }

    // The same, typed into a terminal of its own (util-linux `script` gives it one) that closes when
    // the command has ended, as a user's terminal window does: what is still in the terminal's
    // session then gets its hang-up.
    QStringList inTerminal(RunAs as, const QString& name, const QStringList& arguments = {}) const
    {
        QStringList quoted;
        for (QString word : command(as, name, arguments)) {
            quoted << u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
        }
        return {QStringLiteral("script"), QStringLiteral("-qefc"), quoted.join(u' '), QStringLiteral("/dev/null")};
    }

    void start(QProcess& process, RunAs as, const QString& name, const QStringList& arguments = {},
               bool terminal = false) const
    {
        const QStringList full = terminal ? inTerminal(as, name, arguments) : command(as, name, arguments);
        process.setProcessEnvironment(m_root);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(full.front(), full.mid(1));
    }

    ScriptRun run(RunAs as, const QString& name, const QStringList& arguments = {},
                  std::chrono::milliseconds deadline = std::chrono::seconds(120), bool terminal = false) const
    {
        QProcess process;
        start(process, as, name, arguments, terminal);
        ScriptRun result;
        result.finished = process.waitForFinished(int(deadline.count()));
        if (!result.finished) {
            process.kill();
            process.waitForFinished(5'000);
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromLocal8Bit(process.readAll());
        if (process.error() == QProcess::FailedToStart) {
            result.output += process.errorString();
        }
        return result;
    }

private:
    QString m_stage;
    QProcessEnvironment m_root;
    const ThrowawayUser* m_user;
};
