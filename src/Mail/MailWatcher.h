#pragma once

#include "MailAccount.h"
#include "MailConnection.h"
#include "Values/SourceCallbacks.h"
#include "System/CancelToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>

class Defaults;

// Watches the INBOX of one IMAP account for as long as its task runs: connects, signs in, catches
// up once on the mail of the history window, then waits for new mail with IDLE (or polls when the
// server has no IDLE, or refuses it), fetches what arrived and hands every mail over as an
// IncomingMessage. It never gives up on its own: every failure becomes a `failed` status, a
// published retry time, a wait with back-off and a new connection.
//
// Reports go through the callbacks on the main thread, one after another and each finished before
// the watcher goes on, so they arrive in the order they happen. Nothing is reported once the stop
// token has been asked to stop: a stop request closes the connection at once, so a wait on the
// server (IDLE, a fetch, a sign-in) or a back-off wait ends right away, and the watch returns.
//
// Runs on the main thread, as do the connections it makes.
namespace MailWatcher {

// Waits `seconds` on a monotonic clock, or less when `cancel` is cancelled meanwhile.
using Sleep = std::function<QCoro::Task<void>(double seconds, CancelToken cancel)>;
using Clock = std::function<QDateTime()>;

// The newest mails a first scan hands over, and a later cycle.
inline constexpr int catchUpLimit = 60;
inline constexpr int cycleLimit = 15;
// Seconds: IDLE is renewed after this; without IDLE the watcher sleeps, then sends NOOP.
inline constexpr double idleRenewal = 540;
inline constexpr double pollInterval = 20;
inline constexpr double noopTimeout = 30;
// Seconds: the wait after a refused sign-in, and the longest back-off.
inline constexpr double signInFailureWait = 300;
inline constexpr double longestBackOff = 120;

struct Options {
    // Makes the connection of each attempt; empty: a new IMAPConnection for the account's host and
    // port.
    MailConnectionFactory connection;
    // The first back-off wait in seconds; it doubles after each failure, up to longestBackOff, and
    // goes back to this once an attempt gets through.
    double retryDelay = 5.0;
    // Where the times of the reports come from; empty: the system clock.
    Clock now;
    // How the back-off and poll waits are waited; empty: a timer (sleep() below).
    Sleep sleep;
    // Where "historyDays" is read; null: the application's standard store.
    Defaults* defaults = nullptr;
};

// Watches the account until `cancel` is cancelled. Never fails.
QCoro::Task<void> watch(MailAccount account, SourceCallbacks callbacks, CancelToken cancel,
                        Options options = {});

// The date as IMAP's SEARCH wants it: "dd-MMM-yyyy" in English, in the local time zone
// (the 7th of December 2026 is "07-Dec-2026").
QString imapDay(const QDateTime& date);

// A timer wait on the main thread's event loop that cancelling ends early.
QCoro::Task<void> sleep(double seconds, CancelToken cancel);

// Whether a failure means the sign-in itself was refused or the Google sign-in failed, including an
// account without any secret. The server refused the credential when it answered any command with
// the AUTHENTICATIONFAILED response code, or LOGIN or AUTHENTICATE with a NO whose response code
// does not say the refusal is temporary or not about the password (UNAVAILABLE, INUSE, SERVERBUG,
// LIMIT, CONTACTADMIN, PRIVACYREQUIRED). A NO to a later command (EXAMINE, FETCH) is not one.
bool isSignInFailure(const std::exception_ptr& failure);

// The user-facing message of a failure: an IMAP error's message, else the failure's own text
// (what() of every other failure of the sources, the keyring and the vault is its message).
QString failureMessage(const std::exception_ptr& failure);

// The text of the `failed` status a failure becomes for the account (a sign-in failure reads the
// keyring for the account's Google token). A refused sign-in whose response code says more than a
// wrong password (an ALERT, EXPIRED, OVERQUOTA) has the server's words after ours.
QCoro::Task<QString> statusText(std::exception_ptr failure, MailAccount account);

} // namespace MailWatcher
