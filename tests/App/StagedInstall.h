#pragma once

// The application installed by the install script (as root, as `make install` does) into a staged
// root of its own, removed with the object: the installed program and the action file polkitd
// would read.

#include "SetUpScripts.h"

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

class StagedInstall {
public:
    StagedInstall()
    {
        if (!m_stage.isValid() || !m_home.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        ::chmod(m_stage.path().toLocal8Bit().constData(), 0755);
        // The handler entry goes to a home of its own, not the test's.
        QProcessEnvironment root = QProcessEnvironment::systemEnvironment();
        root.insert(QStringLiteral("HOME"), m_home.path());
        root.remove(QStringLiteral("XDG_CONFIG_HOME"));
        root.remove(QStringLiteral("SUDO_USER"));
        const ScriptRun run = SetUpScripts(m_stage.path(), root, nullptr).run(RunAs::root, QStringLiteral("install-app"));
        if (!run.finished || run.exitCode != 0) {
            m_error = QStringLiteral("the install failed: ") + run.output;
        }
    }

    const QString& error() const { return m_error; }
    QString actions() const { return m_stage.filePath(QStringLiteral("usr/share/polkit-1/actions")); }
    QString binary() const { return m_stage.filePath(QStringLiteral("usr/local/bin/varnolet")); }

private:
    QTemporaryDir m_stage;
    QTemporaryDir m_home;
    QString m_error;
};
