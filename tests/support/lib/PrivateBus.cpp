/*
 * Starts a private dbus-daemon from a configuration written into the temporary folder, with its
 * socket beside it, and takes the bus address from the first line the daemon prints. Each failing
 * step records why in m_error and returns early, leaving the address empty. The destructor stops
 * the daemon if it still runs, first with terminate, then by force.
 */
#include "PrivateBus.h"

#include <QFile>

PrivateBus::PrivateBus()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // Services that drop root (polkitd runs as its own user) must reach the socket too.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ExeGroup | QFile::ExeOther);
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(config);
        return;
    }
    file.write(
        QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)")
            .arg(m_dir.filePath(QStringLiteral("bus")))
            .toUtf8());
    file.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as the QProcess child, so the destructor's terminate reaches it;
    // --print-address=1 sends the address to standard output, where readLine finds it.
    m_daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    // It complains on every start that it cannot raise its file limit; nothing else of note.
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("dbus-daemon did not start: %1").arg(m_daemon.errorString());
        return;
    }
    // Waits until a whole line is buffered, and stops early once 5 seconds pass with no new
    // output.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    const QString line = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (line.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    m_address = line;
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // After 3 seconds without an exit, the daemon is killed and waited for once more.
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}
