#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <map>
#include <optional>

struct IncomingMessage;
class VaultSession;

// The command-line diagnostics: each exercises one source (or the saved vault) on the user's real
// data, outside the interface, and prints a plain report to standard output, one line at a time.
// None changes stored data (preferences, keyring items, databases, mail flags), and none fails
// outwardly: every failure becomes a report line with its message.
//
// Codes and texts are masked in every report: a code shows only its last two characters, a
// subject or message text has its digits and shouted words blotted out and is cut to 60
// characters, and a link shows only its host. Nothing from outside (senders, subjects, texts,
// servers' answers, vault names) reaches the terminal with its control characters: they are
// removed (DisplayText::cleaned) before the display rules below pad, cut or rewrite a text.
//
// Run on the main thread, one per process, from the command-line mode of Entry.
namespace Probe {

// Where report lines go: standard output unless a test listens.
using Print = std::function<void(const QString& line)>;
void standardOutput(const QString& line);
// Why a line could not be written to standard output (a full disk, a closed descriptor), from the
// first line that failed on; nothing while every line went out. A command-line mode whose output is
// lost has not done its job, whatever else went well.
std::optional<QString> outputFailure();

using Routine = std::function<QCoro::Task<void>()>;

// Flag → routine: "--probe", "--probe-google", "--probe-vault", "--probe-messages",
// "--probe-apple-mail".
const std::map<QString, Routine>& all();

// "--probe": whether the Messages database is readable, then every enabled IMAP account: signs
// in, searches the last 60 days, reads the newest 400 and lists those that look like
// verification mail.
QCoro::Task<void> sources(Print print = standardOutput);

// "--probe-google": the OAuth client, the token endpoint, the loopback redirect listener and an
// XOAUTH2 sign-in at Google's IMAP server, each with values that cannot be valid.
QCoro::Task<void> google(Print print = standardOutput);

// "--probe-vault": unlocks the application's vault session (building the shared model without
// starting it), summarises the saved logins, lists the non-standard ones and those matching the
// filter (the last process argument unless it begins with "--"), and locks again.
QCoro::Task<void> vault(Print print = standardOutput);
// The same over a given session and filter (the empty text: none).
QCoro::Task<void> vault(VaultSession& session, QString filter, Print print = standardOutput);
// The filter of a vault probe's arguments.
QString vaultFilter(const QStringList& arguments);

// "--probe-messages": the Messages database read through a local watcher for 180 days back,
// until its read position stops moving.
QCoro::Task<void> messages(Print print = standardOutput);

// "--probe-apple-mail": the Apple Mail store read once, 30 days back.
QCoro::Task<void> appleMail(Print print = standardOutput);

// The display rules of the reports.
// n − 2 bullets and the last two characters; one or two characters whole; "—" for none.
QString maskedCode(const std::optional<QString>& code);
// "  → " and the link's host (nothing after the arrow without a host); empty without a link.
QString linkText(const std::optional<QString>& link);
// The text without controls, then blanks appended up to `width` UTF-16 units, or cut to it (never
// inside a surrogate pair).
QString padded(const QString& outside, int width);
// The text without controls, then every digit blotted to "•", every whole word of four or more
// capitals to one "•", then cut to its first 60 characters.
QString blotted(const QString& text);
// A mail's date as the reports show it, in local time: numeric, in the user's locale (with its
// short time when asked); ISO 8601 ("2026-12-07", "2026-12-07 14:05") under the C locale, whose
// own formats spell the month out.
QString shownDate(const QDateTime& date, bool withTime);
// Whether a subject reads like a verification mail's.
bool looksLikeVerification(const QString& subject);

// What the mail reports show of one mail, before masking: its code, its sign-in link and the
// service it comes from.
struct MailFindings {
    std::optional<QString> code;
    std::optional<QString> link;
    QString service;
};
MailFindings findings(const IncomingMessage& message);

// The message of a failure as a report prints it (a server's own words among them), without controls.
QString failureMessage(const std::exception_ptr& failure);

} // namespace Probe
