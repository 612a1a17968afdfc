/*
 * Runs StandInBitwarden's helper folder. The constructor copies the program named by
 * VARNOLET_STAND_IN_BW into a temporary folder as an owner-executable "bw". write and signIn put
 * scenario files beside it. calls and commands read back the logged runs from calls/, one
 * subfolder per run holding args, env and stdin files. recordingEnv writes a shell script that
 * logs its arguments to env.log before running /usr/bin/env, and envCalls splits that log back
 * into argument lists.
 */
#include "StandInBitwarden.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace {

// A missing or unreadable file gives empty bytes. A run without an env or stdin file therefore
// yields no variables and an empty stdinState.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

} // namespace

QString StandInBitwarden::Call::variable(const QString& name) const
{
    const auto it = environment.find(name);
    return it == environment.end() ? QString() : it->second;
}

StandInBitwarden::StandInBitwarden()
{
    const QString target = m_dir.filePath(QStringLiteral("bw"));
    // Throwing here means a helper whose program was not copied, or cannot be run, is never used.
    if (!QFile::copy(QStringLiteral(VARNOLET_STAND_IN_BW), target) ||
        !QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        throw std::runtime_error("cannot copy the stand-in bw");
    }
}

void StandInBitwarden::write(const QString& name, const QByteArray& content) const
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        throw std::runtime_error("cannot write a scenario file");
    }
}

void StandInBitwarden::signIn(const QString& state, const QByteArray& password, const QByteArray& key,
                              const QByteArray& server) const
{
    // An empty server is written as JSON null; any other value is wrapped in quotes without
    // escaping, so it must not contain a quote.
    const QByteArray serverJSON = server.isEmpty() ? QByteArray("null") : "\"" + server + "\"";
    write(QStringLiteral("status.json"),
          R"({"serverUrl":)" + serverJSON +
              R"(,"lastSync":"2026-01-02T03:04:05.000Z","userEmail":"user@mail.test",)"
              R"("userId":"u1","status":")" +
              state.toUtf8() + "\"}");
    write(QStringLiteral("password"), password);
    write(QStringLiteral("key"), key);
}

std::vector<StandInBitwarden::Call> StandInBitwarden::calls() const
{
    std::vector<Call> out;
    QDir dir(m_dir.filePath(QStringLiteral("calls")));
    // Subfolders are taken in name order, and each becomes one Call.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        Call call;
        QByteArray args = readAll(dir.filePath(name + "/args"));
        // The trailing newline is dropped so that splitting does not add an empty last argument;
        // "status\n" gives just ["status"].
        if (args.endsWith('\n')) {
            args.chop(1);
        }
        for (const QByteArray& arg : args.split('\n')) {
            call.arguments.append(QString::fromUtf8(arg));
        }
        // The env file holds NUL-separated NAME=VALUE entries. equals > 0 skips empty entries and
        // any that begin with '='. The value keeps any further '=' signs, since only the first one
        // splits.
        for (const QByteArray& entry : readAll(dir.filePath(name + "/env")).split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            if (equals > 0) {
                call.environment[QString::fromUtf8(entry.left(equals))] =
                    QString::fromUtf8(entry.mid(equals + 1));
            }
        }
        call.stdinState = QString::fromUtf8(readAll(dir.filePath(name + "/stdin")));
        out.push_back(std::move(call));
    }
    return out;
}

QStringList StandInBitwarden::commands() const
{
    QStringList out;
    for (const Call& call : calls()) {
        out.append(call.command());
    }
    return out;
}

QString StandInBitwarden::recordingEnv() const
{
    const QString path = m_dir.filePath(QStringLiteral("env"));
    const QString log = m_dir.filePath(QStringLiteral("env.log"));
    // The log path sits inside single quotes in the script, so it must not contain one. Each run
    // appends its arguments one per line, then a "--" line, and exec hands over to the real env.
    write(QStringLiteral("env"), "#!/bin/sh\n{ printf '%s\\n' \"$@\"; printf -- '--\\n'; } >>'" +
                                     log.toUtf8() + "'\nexec /usr/bin/env \"$@\"\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

std::vector<QStringList> StandInBitwarden::envCalls() const
{
    std::vector<QStringList> out;
    QStringList current;
    for (const QByteArray& line : readAll(m_dir.filePath(QStringLiteral("env.log"))).split('\n')) {
        // Each "--" line closes one run. Empty lines are skipped, so an empty-string argument is
        // not kept, and lines after the last "--" are not returned.
        if (line == "--") {
            out.push_back(current);
            current.clear();
        } else if (!line.isEmpty()) {
            current.append(QString::fromUtf8(line));
        }
    }
    return out;
}
