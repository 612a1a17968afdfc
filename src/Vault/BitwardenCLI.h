#pragma once

#include "System/CancelToken.h"
#include "System/SecretBuffer.h"

#include <VarnoletCore/VaultCode.h>

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <vector>

// The bridge to the user's own Bitwarden command-line client, `bw`: the application never talks
// to a Bitwarden server itself. Every command runs as a child process through the environment
// utility with a search path learnt once from the user's login shell. The master password goes
// to the one "unlock" child through its environment, the session key to "sync" and "list items"
// the same way; neither is ever an argument, a file or part of a message, and the application's
// own environment never changes. An import started with the master password locks the client
// again when it had not been unlocked before.
//
// Main thread only; the operations are coroutines that resume there and never wait on a child.
namespace BitwardenCLI {

// A Bitwarden cloud, in the order of the region picker.
class Region {
public:
    enum class Id { us, eu };

    static Region us() { return Region(Id::us); }
    static Region eu() { return Region(Id::eu); }
    static const std::array<Region, 2>& all();

    Id id() const { return m_id; }
    QString rawValue() const;  // "US", "EU"
    QString domain() const;    // the cloud's domain: "bitwarden.com", "bitwarden.eu"
    QString vaultHost() const; // the host of its web vault: "vault.bitwarden.com", ...
    QString server() const;    // "https://" + vaultHost(): what "config server" receives

    bool operator==(const Region&) const = default;

private:
    explicit Region(Id id) : m_id(id) {}
    Id m_id;
};

size_t qHash(Region region, size_t seed = 0);

// The US cloud's base address: the client's server when its status names none.
QString defaultServer();

struct Status {
    std::optional<QString> version; // trimmed "--version" output; absent when the client failed
    QString server = defaultServer();
    std::optional<QString> email;
    QString state = QStringLiteral("unauthenticated");

    // The cloud whose domain is the server's host or a parent of it; absent for a self-hosted one.
    std::optional<Region> region() const;

    bool operator==(const Status&) const = default;
};

// A failed command, with the text shown to the user. A child that could not be started at all
// is reported the same way, with the platform's text.
class Failure : public std::exception {
public:
    explicit Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// How the children are run; tests replace it.
struct Settings {
    QString env = QStringLiteral("/usr/bin/env");
    // The login shell of the search-path probe; absent: the user's shell from the password
    // database when it is an absolute path to an executable, else /bin/sh.
    std::optional<QString> shell;
    // A search path to use instead of probing; absent: probe once.
    std::optional<QString> path;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    std::chrono::milliseconds listTimeout = std::chrono::seconds(120); // "list items"
    std::chrono::milliseconds probeTimeout = std::chrono::seconds(10); // the shell, then npm
    std::chrono::milliseconds grace = std::chrono::seconds(3);         // SIGTERM to SIGKILL
    // What one command may print before it is ended and fails with overflowText(): "list items"
    // a generous multiple of a large vault's JSON, every other standard output and every standard
    // error far more than the client's messages.
    qsizetype listLimit = qsizetype(256) << 20;
    qsizetype outputLimit = qsizetype(64) << 10;
    qsizetype errorLimit = qsizetype(64) << 10;
};

// The failure of a command that printed more than its limit.
QString overflowText();
// How much of the client's message line a failure keeps.
inline constexpr qsizetype messageLength = 300;

const Settings& settings();
// Replaces the settings and forgets the search path learnt so far.
void setSettings(Settings settings);

// The search path every `bw` child gets: learnt on first use, then kept for the process; callers
// that ask while the probe runs share it. The PATH of the user's login shell (started with a
// minimal environment, so no variable of ours can run code in it), then $HOME/.local/bin,
// /usr/local/bin, /usr/bin, /bin, then the bin folder under `npm prefix -g`; only absolute
// entries without control characters, each once.
QCoro::Task<QString> path();

// The client's version, server, account and state. Never fails: a missing or failing client, or
// output that is not a JSON object, gives the defaults.
QCoro::Task<Status> status();

// Points the client at the region's cloud. Throws Failure.
QCoro::Task<void> setServer(Region region);

// The vault's TOTP logins, with either the master password or a session key the user pasted
// (the other empty). Throws Failure, or VaultCode::DecodingError when the list is not what the
// client prints. The list is decoded off the main thread. Both secrets, and the session key the
// client answers with, are zeroed once the command that needed them has ended (their own buffers:
// the copies Qt makes for a child's environment are not).
//
// When `stop` is cancelled the call ends at once with CancelToken::Cancelled, while the command
// already running goes on in the background to the end of the import, its relock included; its
// result is then dropped.
QCoro::Task<std::vector<VarnoletCore::VaultCode>> importCodes(SecretBuffer password, SecretBuffer session,
                                                              CancelToken stop = CancelToken());

} // namespace BitwardenCLI
