#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <limits>

// One outside program run to its end from the main thread, which never waits on it: no shell, an
// argument list, an environment of its own, standard input at its end (/dev/null), both output
// pipes read as they fill (a child that writes much to standard error cannot block on a full
// pipe while we wait for standard output).
//
// The child starts a session and process group of its own: it has no terminal to prompt on, and
// whatever it starts belongs to one group that can be signalled at once. When the time-out passes
// the group gets SIGTERM, and SIGKILL `grace` later if any member is left; the result then says
// that the time-out was reached, whatever the child's status. A child done in time is never
// signalled.
//
// Each output may have a limit: once a child has printed more than that on one of its outputs, its
// group is ended the same way, what it printed is dropped and the result says so. The memory and
// the main thread's time a child can take are then bounded whatever it prints.
namespace ChildProcess {

struct Limits {
    static constexpr qsizetype none = std::numeric_limits<qsizetype>::max();
    qsizetype out = none; // bytes of standard output
    qsizetype err = none; // bytes of standard error
};

// Whether the child's standard output is a secret (an unlocked key, the vault's listing): then every
// buffer it passes through on its way into the result is zeroed when let go, the buffers the result
// grew out of and a dropped output included. The pipes' own buffers inside QProcess are Qt's.
enum class Output { plain, secret };

struct Result {
    int status = 0;          // the exit status, or the signal number for a child ended by a signal
    bool signalled = false;  // ended by a signal
    bool timedOut = false;   // the time-out was reached
    bool overflowed = false; // an output passed its limit: the child was ended, out and err are empty
    QByteArray out;
    QByteArray err;
};

// The program could not be started (no such file, no permission); the platform's text.
class LaunchError : public std::exception {
public:
    explicit LaunchError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Throws LaunchError when the program does not start.
QCoro::Task<Result> execute(QString program, QStringList arguments, QProcessEnvironment environment,
                            std::chrono::milliseconds timeout, std::chrono::milliseconds grace, Limits limits = {},
                            Output output = Output::plain);

} // namespace ChildProcess
