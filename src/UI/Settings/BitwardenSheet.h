#pragma once

#include "System/SecretBuffer.h"
#include "Vault/BitwardenCLI.h"
#include "Vault/VaultChanges.h"

#include <VarnoletCore/VaultCode.h>

#include <QString>

#include <optional>
#include <vector>

// The Bitwarden import sheet's state and words: the client's status, the master password or pasted
// session (kept only here, emptied after every attempt and on close), the import waiting for
// review with the session generation it was read under, and what each step, the review and the
// buttons show. The flows that await the bridge and the vault session drive it from the widget.
class BitwardenSheet {
public:
    struct Text {
        static QString title() { return QStringLiteral("Bitwarden Codes"); }
        static QString header()
        {
            return QStringLiteral(
                "Varnolet copies only each login's name, username, site and TOTP secret into "
                "your keyring, and makes the codes itself; passwords are never stored.");
        }
        static QString cli() { return QStringLiteral("Bitwarden CLI"); }
        static QString version(const QString& version) { return QStringLiteral("Version ") + version; }
        static QString installCommand() { return QStringLiteral("npm install -g @bitwarden/cli"); }
        static QString install()
        {
            return QStringLiteral("Install it, then Check Again: `") + installCommand() + u'`';
        }
        static QString installLink() { return QStringLiteral("Bitwarden CLI installation options"); }
        static QString installAddress() { return QStringLiteral("https://bitwarden.com/help/cli/"); }
        static QString server() { return QStringLiteral("Server"); }
        static QString account() { return QStringLiteral("Account"); }
        static QString signedInAs(const QString& email) { return QStringLiteral("Signed in as ") + email; }
        static QString signInOnce()
        {
            return QStringLiteral(
                "Sign in once in a terminal (it asks for two-step login there), then Check Again:");
        }
        static QString loginCommand() { return QStringLiteral("bw login"); }
        static QString unlock() { return QStringLiteral("Unlock"); }
        static QString sessionDetail()
        {
            return QStringLiteral("A session from `bw unlock --raw`; Varnolet doesn't lock it afterwards.");
        }
        static QString passwordDetail()
        {
            return QStringLiteral(
                "Your master password goes only to the Bitwarden CLI, once. The vault is locked "
                "again afterwards.");
        }
        static QString sessionPlaceholder() { return QStringLiteral("Session"); }
        static QString passwordPlaceholder() { return QStringLiteral("Master password"); }
        static QString usePassword() { return QStringLiteral("Use master password instead"); }
        static QString pasteSession() { return QStringLiteral("Or paste a session from a terminal"); }
        static QString copy() { return QStringLiteral("Copy"); }
        // What the mark before a step says to assistive technology.
        static QString stepDone() { return QStringLiteral("Done"); }
        static QString stepToDo() { return QStringLiteral("To do"); }
        static QString upToDate() { return QStringLiteral("Your saved codes are up to date."); }
        static QString staysUnchanged()
        {
            return QStringLiteral("Your saved codes stay unchanged until you save.");
        }
        static QString added() { return QStringLiteral("Added"); }
        static QString changed() { return QStringLiteral("Changed"); }
        static QString removed() { return QStringLiteral("Removed"); }
        static QString checkAgain() { return QStringLiteral("Check Again"); }
        static QString cancel() { return QStringLiteral("Cancel"); }
        static QString saveChanges() { return QStringLiteral("Save Changes"); }
        static QString reviewImport() { return QStringLiteral("Review Import"); }
        static QString reading() { return QStringLiteral("Reading…"); }
        static QString locked() { return QStringLiteral("Unlock saved codes first."); }
    };

    static constexpr int width = 500;
    static inline const QString unauthenticated = QStringLiteral("unauthenticated");

    struct Step {
        QString title;
        bool done = false;
        QString detail;              // backtick spans are code
        std::optional<QString> copy; // the command the "Copy" button puts on the clipboard
        bool regionPicker = false;
        bool operator==(const Step&) const = default;
        // The detail as a screen reader reads it: its words, without the marks of its code spans.
        QString spokenDetail() const;
    };
    struct ReviewGroup {
        QString title;
        std::vector<VaultChanges::Entry> entries;
    };
    // One line of the review's list: a group's title, or an entry's name and account (empty: none).
    struct ReviewRow {
        bool title = false;
        QString text;
        QString account;
        bool operator==(const ReviewRow&) const = default;
    };
    struct Review {
        QString headline;
        std::vector<ReviewGroup> groups; // only the non-empty ones
        bool upToDate = false;

        // The groups as one list, each title followed by its entries.
        int rowCount() const;
        ReviewRow row(int index) const;
        // What a row's height depends on, without converting its texts.
        bool rowIsTitle(int index) const;
        bool rowHasAccount(int index) const;

    private:
        // The group of row `index` and its entry there (none for the group's title).
        std::pair<const ReviewGroup*, const VaultChanges::Entry*> locate(int index) const;
    };
    enum class Content { review, progress, steps };

    // State.
    std::optional<BitwardenCLI::Status> status;
    SecretBuffer password;
    SecretBuffer session;
    bool pasteSession = false;
    bool working = false;
    std::optional<QString> error;
    std::optional<std::vector<VarnoletCore::VaultCode>> pending;
    std::optional<qint64> importGeneration;

    Content content() const;
    std::vector<Step> steps() const;
    bool showsInstallLink() const;
    bool showsSecretField() const;
    static QString serverDetail(const BitwardenCLI::Status& status);
    // The region the picker shows: the status's, else US.
    BitwardenCLI::Region pickedRegion() const;
    QString secretPlaceholder() const;
    QString secretToggle() const;
    const SecretBuffer& chosenSecret() const { return pasteSession ? session : password; }
    SecretBuffer& chosenSecret() { return pasteSession ? session : password; }
    Review review(const std::vector<VarnoletCore::VaultCode>& saved) const;
    // The review of any import against the saved codes: pure, so it may run off the main thread.
    static Review review(const std::vector<VarnoletCore::VaultCode>& saved,
                         const std::vector<VarnoletCore::VaultCode>& imported);

    bool checkAgainEnabled() const { return !working; }
    bool showsSave() const { return pending.has_value(); }
    QString primaryTitle() const;
    bool primaryEnabled(bool unlocked) const;

    // The vault session locked: the review closes and nothing may be saved.
    void sessionLocked();
    // Whether pending may be saved now; otherwise sets the "Unlock saved codes first." error.
    bool maySave(bool unlocked, qint64 generation);
    // The closing of the sheet (or the end of an attempt): overwrite and empty both secrets.
    void clearSecrets();
    void closed();
};
