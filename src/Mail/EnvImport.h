#pragma once

#include "MailAccount.h"
#include "System/SecretBuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Imports mail app passwords (and the Google OAuth client) from a .env file of KEY=value lines into
// the keyring, for users who keep them there instead of typing each one:
//
//   GOOGLE_CLIENT_ID / GOOGLE_CLIENT_SECRET   the OAuth client, stored only when both are non-empty
//   <P>_USER=address@host                     an account's user name (counted only with an "@")
//   <P>_PASS or <P>_PASSWORD                  its password (an empty <P>_PASS blocks <P>_PASSWORD)
//
// Keys may carry a shell "export " prefix; values lose surrounding quotes and blanks. There is no
// escaping, expansion, inline comment or multi-line value. A line ending in CR LF counts as ending
// in LF, so a file saved on Windows does not put a carriage return into a password.
//
// Synchronous, on the caller's thread: the command-line mode's, or the keyring's worker for the
// application (whose credentials then know what it wrote). Nothing is logged; secrets are held only
// while they are written.
namespace EnvImport {

// The file could not be read, or is not UTF-8 text. Nothing was written.
class ReadFailure : public std::exception {
public:
    explicit ReadFailure(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// How the import reaches the keyring: Secrets::set, Secrets::read and Secrets::remove, unless a test
// hands in others. Each throws Secrets::Failure.
struct Keyring {
    std::function<void(const QString& value, const QString& key)> set;
    std::function<std::optional<QString>(const QString& key)> read;
    std::function<void(const QString& key)> remove;

    static Keyring system();
};

// The entries of a .env text, in the order their keys first appear; a later line with the same key
// replaces the earlier value.
std::vector<std::pair<QString, QString>> entries(const QString& text);

// Reads the file at `path`, stores the Google OAuth client when both parts are given, and stores
// every password under the key of each account whose user name matches the address (ignoring
// letter case), adding a guessed account (MailAccount::guess) for an address no account has yet.
// Returns how many passwords were stored; a password stored for two accounts counts twice.
//
// On success the added accounts stand at the end of `accounts`, in the order their addresses appear
// in the file, and existing accounts are unchanged. Throws ReadFailure, or Secrets::Failure when a
// write fails; `accounts` is then left as it was. Since the accounts this run would have added are
// thus dropped, the passwords already stored for them are taken back (an item that existed before
// gets its old value again), so a failed import leaves no password for an account nobody has; a
// key that another writer has changed since this run wrote it is left as that writer left it.
// Passwords stored for existing accounts, and the OAuth client, stay written.
int importCredentials(const QString& path, std::vector<MailAccount>& accounts);
int importCredentials(const QString& path, std::vector<MailAccount>& accounts, const Keyring& keyring);

// What a successful import wrote under the keys of the accounts it added, and what each key held
// before, so that the writes can be taken back when those accounts are not saved after all. The
// secrets are zeroed when this goes.
struct Written {
    struct Item {
        QString key;
        std::optional<SecretBuffer> before; // nothing: there was no item
        // What this run stored under the key, in order (a key is written again for the same
        // address in another letter case); the last one may be a write that failed.
        std::vector<SecretBuffer> stored;
    };
    std::vector<Item> items;
};
int importCredentials(const QString& path, std::vector<MailAccount>& accounts, const Keyring& keyring,
                      Written& written);
// Puts back what `written` records for each key that no account of `listed` (the list as stored
// after the save, or as it stayed when the save failed) uses, unless the key no longer holds what
// this run stored there (another writer has had the last word since). Best effort, like the
// take-back of a failed import.
void takeBack(const Written& written, const std::vector<MailAccount>& listed, const Keyring& keyring);

// Puts one key back as it was before a write: `before` again, or no item when that is null, unless
// the key no longer holds a value for which `ours` holds (another writer has had the last word
// since). Returns whether an item is stored under the key afterwards. The copies of secrets it
// makes are zeroed. Throws Secrets::Failure. The account editor's refused save uses it too.
bool putBack(const QString& key, const SecretBuffer* before, const std::function<bool(QStringView now)>& ours,
             const Keyring& keyring);

// What an import run off the main thread hands back: the list as the import left it and the count
// of passwords stored (the application's credentials run it on the keyring's worker).
struct Imported {
    int count = 0;
    std::vector<MailAccount> accounts;
};

} // namespace EnvImport
