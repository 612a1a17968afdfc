#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <vector>

// The stand-in `bw` of tests/support/bw/bw, copied into a temporary folder of its own with the
// files of a scenario beside it (see the script for what each file does), and the calls it logged.
class StandInBitwarden {
public:
    struct Call {
        QStringList arguments;
        std::map<QString, QString> environment;
        QString stdinState; // "eof", "open" or "data"

        QString command() const { return arguments.value(0); }
        QString variable(const QString& name) const;
        bool hasVariable(const QString& name) const { return environment.count(name) > 0; }
    };

    StandInBitwarden();

    QString folder() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // A search path that finds the stand-in and the system's tools.
    QString searchPath() const { return folder() + QStringLiteral(":/usr/bin:/bin"); }

    // Writes one scenario file.
    void write(const QString& name, const QByteArray& content) const;
    // A client signed in as `email` in `state` ("locked", "unlocked") with the master password
    // and session key given, on the server given (null when empty).
    void signIn(const QString& state, const QByteArray& password = "correct horse",
                const QByteArray& key = "S3SSIONKEY", const QByteArray& server = "") const;

    // Every logged call, oldest first.
    std::vector<Call> calls() const;
    // The first argument of every call ("--version", "status", "unlock", ...).
    QStringList commands() const;

    // A program to put in place of /usr/bin/env: it appends its arguments (one per line, then a
    // line "--") to the file `env.log` in this folder, then runs the real /usr/bin/env.
    QString recordingEnv() const;
    // The argument lists the recording env was given.
    std::vector<QStringList> envCalls() const;

private:
    QTemporaryDir m_dir;
};
