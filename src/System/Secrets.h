#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QLatin1StringView>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

// The application's only store of secrets (mail passwords, Google refresh tokens, the Google OAuth
// client, the saved authenticator vault): one Secret Service item per key, all under the service
// attribute "com.tolvane.varnolet" with the key, exactly as passed, as the account attribute, the
// value being UTF-8 text. There is no plain-text fallback: without a Secret Service every call fails.
//
// The awaitable calls (read, set, remove, migrate, run) are what the main thread uses: each request is
// queued to one worker thread of the process, which runs the requests one after another in the
// order they were made, and the awaiting coroutine resumes on its own thread once the answer is
// there. A keyring unlock prompt may stay open for up to the deadline; the thread that asked never
// waits on it, and a write made after another one is carried out after it.
//
// The *Blocking forms are the same requests run on the calling thread: for the worker itself and
// for callers that may wait (tests, the command-line modes); never for the application's main
// thread, whose interface would freeze while a prompt is open. Neither form
// waits without bound: each request runs on a private GLib main context under a deadline; a
// keyring that is locked and cannot be unlocked (no display for the unlock prompt, or the prompt
// dismissed) fails, and so does a prompt nobody answers before the deadline. A call that does not
// answer its cancellation within a few seconds (libsecret sometimes never does) is given up on, so
// the requests after it still run.
//
// Failures carry a signed 32-bit status. Besides the three kept from the Keychain's numbering
// (0 success, -25300 no such item, -26275 stored data that is not UTF-8), the Secret Service's
// answers map to:
//   -128    the request was cancelled: an unlock prompt was still open at the deadline, or the
//           process is ending (also when the cancelled call never answered)
//   -25308  the keyring is locked and was not unlocked (no prompt possible, or it was dismissed)
//   -25291  no Secret Service: no session bus, nobody serving "org.freedesktop.secrets", the
//           service went away or stopped answering
//   -2070   any other failure of the service (a protocol error, an object that vanished, ...)
namespace Secrets {

using Status = qint32;

namespace Code {
inline constexpr Status success = 0;
inline constexpr Status cancelled = -128;
inline constexpr Status notAvailable = -25291;
inline constexpr Status interactionNotAllowed = -25308;
inline constexpr Status itemNotFound = -25300;
inline constexpr Status internal = -2070;
inline constexpr Status decode = -26275;
} // namespace Code

// Keys of the secrets that are not mail credentials.
namespace Key {
inline constexpr QLatin1StringView bitwardenCodes{"bitwarden.codes"};
inline constexpr QLatin1StringView googleClientId{"google.client-id"};
inline constexpr QLatin1StringView googleClientSecret{"google.client-secret"};
} // namespace Key

// The error of every failing operation: "The Keychain request failed (<status>)."
class Failure : public std::exception {
public:
    explicit Failure(Status status);

    Status status() const { return m_status; }
    QString message() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const Failure& other) const { return m_status == other.m_status; }

private:
    Status m_status;
    std::string m_what;
};

// One write to the store: a key and the value's bytes in, a status out. `update` answers
// Code::itemNotFound when nothing is stored under the key; `add` creates the item.
using Write = std::function<Status(const QString& key, const QByteArray& data)>;

// The Secret Service's own writes, the defaults of `set`.
Status systemUpdate(const QString& key, const QByteArray& data);
Status systemAdd(const QString& key, const QByteArray& data);

// Stores `value` under `key`: updates the stored item, else adds one. Fails with Failure.
QCoro::Task<void> set(QString value, QString key);
void setBlocking(const QString& value, const QString& key);
// The full form takes the two writes, so that it can be exercised without a Secret Service.
void setBlocking(const QString& value, const QString& key, const Write& update, const Write& add);

// The text stored under `key`, or nothing when no item exists (an empty item gives the empty text).
// Fails with Failure, with Code::decode when the stored bytes are not UTF-8.
QCoro::Task<std::optional<QString>> read(QString key);
std::optional<QString> readBlocking(const QString& key);

// Deletes the item of `key` (the Keychain's "delete"); an absent item is no error. Fails with
// Failure.
QCoro::Task<void> remove(QString key);
void removeBlocking(const QString& key);

// Runs `job` on the worker, in order with every other request, so that it may make blocking requests
// of its own (a whole import of several items); resumes with its end or its exception.
QCoro::Task<void> run(std::function<void()> job);

// How long a request may wait on an unlock prompt before it is cancelled: 60 seconds unless set.
void setDeadline(std::chrono::milliseconds deadline);

// How many lookups of items this process has started in the Secret Service, blocking or awaited;
// every read, update and removal starts with one. Tests use it to check that a view leaves the
// keyring alone.
std::uint64_t lookupCount();

// Whether a key names a mail credential: a user name, "@" and a host, all lower-case, optionally
// followed by "#google" (the Google refresh token), as mail accounts form their keys.
bool isMailCredentialKey(const QString& key);

// The legacy plain-text store, Varnolet/passwords.json in the XDG data folder
// (~/.local/share/Varnolet/passwords.json): a JSON object of key to password.
QString legacyFilePath();

enum class Migration {
    NoFile,     // nothing to read: nothing done
    Unreadable, // not a JSON object of texts: left alone
    Failed,     // a keyring request or the check of a write failed: the file stays for the next launch
    Moved,      // every mail credential is in the keyring: the file is deleted
    Stuck,      // every mail credential is in the keyring, but the file could not be deleted
};

// Moves the legacy file's mail credentials into the Secret Service, at every launch until that
// succeeds; never throws. Only members whose names are mail-credential keys are moved, so a planted
// file cannot overwrite the vault or the OAuth client; the others are dropped with the file.
//
// The keyring is newer than the file: a key that already holds a value keeps it, whatever the file
// says. A file that outlives its migration (a read-only folder) is read at every later start, and a
// password changed in the keyring since must not be put back to the stale one.
//
// A failed write or read, and a file that could not be deleted, each give one line on standard
// error (the application's log); the file's path may be named there, its contents never.
Migration migrateFile();
// migrateFile() as a queued request: the requests made after it see what it moved.
QCoro::Task<Migration> migrate();
// The full form, for tests: the writes and the log line's sink.
Migration migrateFile(const Write& update, const Write& add, const std::function<void(const char*)>& log);

} // namespace Secrets
