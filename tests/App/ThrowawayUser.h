#pragma once

// An account that exists only inside this test's mount namespace (tests/App/private-mounts): its
// lines are added to copies of the account files, which are mounted over the system's; a sudoers
// folder of the test's own lets it run anything through sudo without a password; /run/user is a
// folder of the test's, where its session's runtime folder is. The machine's own files never
// change, and all of it is gone with the test process.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

class ThrowawayUser {
public:
    // Why no account can be made here, or an empty text.
    static QString unavailable()
    {
        if (geteuid() != 0) {
            return QStringLiteral("making a throwaway account needs root");
        }
        if (!qEnvironmentVariableIsSet("VARNOLET_PRIVATE_MOUNTS")) {
            return QStringLiteral("no private mount namespace (run through tests/App/private-mounts)");
        }
        if (!QDir(QStringLiteral("/run/user")).exists()) {
            return QStringLiteral("this machine has no /run/user");
        }
        return {};
    }

    explicit ThrowawayUser(const QString& name = QStringLiteral("varnolet-setup")) : m_name(name)
    {
        m_error = unavailable();
        if (m_error.isEmpty()) {
            m_error = create();
        }
    }

    const QString& error() const { return m_error; }
    const QString& name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString runtimeDir() const { return QStringLiteral("/run/user/%1").arg(m_uid); }
    QString busAddress() const { return QStringLiteral("unix:path=%1/bus").arg(runtimeDir()); }

    // An empty home and runtime folder again, as for a user who never ran anything.
    bool resetHome() const
    {
        for (const QString& path : {home(), runtimeDir()}) {
            QDir(path).removeRecursively();
            if (!QDir().mkpath(path) || ::chown(path.toLocal8Bit().constData(), m_uid, m_gid) != 0) {
                return false;
            }
        }
        return ::chmod(runtimeDir().toLocal8Bit().constData(), 0700) == 0;
    }

    // The environment of a fresh login of the user's: nothing of the test's own.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("USER"), m_name);
        environment.insert(QStringLiteral("LOGNAME"), m_name);
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress());
        return environment;
    }

    // `runuser` with `environment` (only that), then the command: as the user.
    QStringList asUser(const QProcessEnvironment& environment, const QStringList& command) const
    {
        QStringList prefix{QStringLiteral("runuser"), QStringLiteral("-u"), m_name, QStringLiteral("--"),
                           QStringLiteral("env"), QStringLiteral("-i")};
        for (const QString& key : environment.keys()) {
            prefix << key + u'=' + environment.value(key);
        }
        return prefix + command;
    }

private:
    static bool run(const QString& program, const QStringList& arguments, QString* error)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(10'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            *error = program + u' ' + arguments.join(u' ') + QStringLiteral(": ") +
                     QString::fromLocal8Bit(process.readAll()) + process.errorString();
            return false;
        }
        return true;
    }

    bool append(const QString& path, const QString& line) const
    {
        QFile file(path);
        return file.open(QIODevice::Append) && file.write((line + u'\n').toUtf8()) > 0;
    }

    QString create()
    {
        if (!m_dir.isValid()) {
            return QStringLiteral("no temporary folder");
        }
        // Others pass through to the home and the staged files below it.
        ::chmod(m_dir.path().toLocal8Bit().constData(), 0755);
        if (getpwnam(m_name.toLocal8Bit().constData())) {
            return QStringLiteral("an account %1 exists already").arg(m_name);
        }
        m_uid = 60999;
        while (getpwuid(m_uid)) {
            --m_uid;
        }
        m_gid = m_uid;

        QString error;
        const QString accounts = m_dir.filePath(QStringLiteral("accounts"));
        QDir().mkpath(accounts);
        const std::vector<std::pair<QString, QString>> files{
            {QStringLiteral("passwd"), QStringLiteral("%1:x:%2:%3::%4:/bin/bash").arg(m_name).arg(m_uid).arg(m_gid).arg(home())},
            {QStringLiteral("group"), QStringLiteral("%1:x:%2:").arg(m_name).arg(m_gid)},
            {QStringLiteral("shadow"), QStringLiteral("%1:!:20000:0:99999:7:::").arg(m_name)},
        };
        for (const auto& [file, line] : files) {
            const QString copy = accounts + u'/' + file;
            const QString system = QStringLiteral("/etc/") + file;
            if (!run(QStringLiteral("cp"), {QStringLiteral("-p"), system, copy}, &error) || !append(copy, line) ||
                !run(QStringLiteral("mount"), {QStringLiteral("--bind"), copy, system}, &error)) {
                return error.isEmpty() ? QStringLiteral("cannot add the account to %1").arg(system) : error;
            }
        }

        const QString sudoers = m_dir.filePath(QStringLiteral("sudoers.d"));
        QDir().mkpath(sudoers);
        const QString rule = sudoers + QStringLiteral("/varnolet-setup");
        if (!append(rule, QStringLiteral("%1 ALL=(ALL:ALL) NOPASSWD: ALL").arg(m_name)) ||
            ::chmod(rule.toLocal8Bit().constData(), 0440) != 0 || ::chmod(sudoers.toLocal8Bit().constData(), 0755) != 0 ||
            !run(QStringLiteral("mount"), {QStringLiteral("--bind"), sudoers, QStringLiteral("/etc/sudoers.d")}, &error)) {
            return error.isEmpty() ? QStringLiteral("cannot write the sudoers rule") : error;
        }

        const QString runUser = m_dir.filePath(QStringLiteral("run-user"));
        QDir().mkpath(runUser);
        ::chmod(runUser.toLocal8Bit().constData(), 0755);
        if (!run(QStringLiteral("mount"), {QStringLiteral("--bind"), runUser, QStringLiteral("/run/user")}, &error)) {
            return error;
        }
        if (!getpwnam(m_name.toLocal8Bit().constData())) {
            return QStringLiteral("the account is not seen after mounting the account files");
        }
        return resetHome() ? QString() : QStringLiteral("cannot make the home folder");
    }

    QString m_name;
    QTemporaryDir m_dir;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QString m_error;
};
