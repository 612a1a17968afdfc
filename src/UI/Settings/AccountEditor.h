#pragma once

#include "Mail/MailAccount.h"
#include "System/SecretBuffer.h"

#include <QString>

#include <optional>
#include <vector>

// The mail account form: a working copy of one account, the app password typed, the Google
// sign-in in flight and the last error; what the form shows and enables, and what Save and the
// sign-in hand to the model. It reads no keyring itself: what is stored (password, Google token)
// and whether a Google client is configured are given once when the editor opens and then follow
// the editor's own actions, so redrawing never asks the Secret Service.
//
// A Google sign-in is bound to the address and host it began with: the fields are read-only and
// Save is disabled while it runs, and its success moves the account to Google's IMAP host, the
// only host that may receive the token. Saving an account on any other host drops the Google flag.
//
// Busy: while a keyring write the sheet waits on runs (Save's password and account, Remove's
// deletions, the token a finished sign-in stores), the fields are read-only and Save, Remove and
// Cancel are disabled, and the sheet does not close; the browser part of a sign-in is not busy
// (Cancel ends it). A token this editor stored is taken back when the sheet closes without saving
// the account it was stored for (tokensToDiscard()).
class AccountEditor {
public:
    struct Text {
        static QString label() { return QStringLiteral("Label"); }
        static QString labelPrompt() { return QStringLiteral("Personal"); }
        static QString email() { return QStringLiteral("Email"); }
        static QString emailPrompt() { return QStringLiteral("name@example.com"); }
        static QString server() { return QStringLiteral("IMAP server"); }
        static QString port() { return QStringLiteral("Port"); }
        static QString googleSignIn() { return QStringLiteral("Google sign-in"); }
        static QString signedIn() { return QStringLiteral("Signed in"); }
        static QString signOut() { return QStringLiteral("Sign Out"); }
        static QString finishInBrowser() { return QStringLiteral("Finish in your browser…"); }
        static QString signInWithGoogle() { return QStringLiteral("Sign in with Google…"); }
        static QString appPassword() { return QStringLiteral("App password"); }
        static QString passwordSaved() { return QStringLiteral("Saved — leave empty to keep"); }
        static QString passwordRequired() { return QStringLiteral("Required"); }
        static QString help() { return QStringLiteral("How to create a Google app password"); }
        static QString helpAddress() { return QStringLiteral("https://support.google.com/accounts/answer/185833"); }
        static QString enabled() { return QStringLiteral("Enabled"); }
        static QString removeAccount() { return QStringLiteral("Remove Account"); }
        static QString cancel() { return QStringLiteral("Cancel"); }
        static QString save() { return QStringLiteral("Save"); }
        static QString portRange() { return QStringLiteral("The port must be between 1 and 65535."); }
    };

    static constexpr int width = 420;
    static constexpr int minimumPort = 1;
    static constexpr int maximumPort = 65535;

    // What is stored for the account's keys as it was opened, and whether a Google client exists.
    struct Known {
        bool passwordSaved = false;
        bool tokenSaved = false;
        bool googleConfigured = false;
    };

    enum class GoogleRow { hidden, signedIn, signingIn, signInButton };
    // The keyring write the sheet waits on, if any.
    enum class Busy { none, saving, removing, storingToken };

    AccountEditor(MailAccount account, bool isNew, Known known);

    MailAccount& account() { return m_account; }
    const MailAccount& account() const { return m_account; }
    SecretBuffer& password() { return m_password; }
    const std::optional<QString>& error() const { return m_error; }
    bool isNew() const { return m_isNew; }
    bool signingIn() const { return m_signingIn; }

    bool isGmailServer() const;
    // The password and token known to be stored under the working copy's current keys.
    bool passwordSaved() const;
    bool tokenSaved() const;
    bool signedInWithGoogle() const;
    GoogleRow googleRow() const;
    bool signInEnabled() const;
    bool showsPassword() const;
    QString passwordPrompt() const;
    bool showsHelp() const;
    Busy busy() const { return m_busy; }
    bool isBusy() const { return m_busy != Busy::none; }
    bool fieldsEditable() const { return !m_signingIn && !isBusy(); }
    bool saveEnabled() const;
    // Why Save is disabled, where the form cannot show it by itself: a port outside 1 to 65535
    // (a stored 0 is shown as 0, and says so here).
    std::optional<QString> saveHint() const;
    bool removeEnabled() const { return !isBusy(); }
    bool cancelEnabled() const { return !isBusy(); }

    // The Google client check answered (it is asked once, when the editor opens).
    void setGoogleConfigured(bool configured) { m_known.googleConfigured = configured; }

    // Return in "Email": an empty server becomes the one guessed from the address.
    void submitEmail();

    // What Save hands on: the account to save and the password to store first (absent: keep), a
    // copy of its own that the save zeroes when done.
    struct SavePlan {
        MailAccount account;
        std::optional<SecretBuffer> password;
        // The account's "#google" key when a sign-in of this editor stored a token under it: the
        // save decides whether it stays, so a save that fails after the sheet is gone takes it back.
        std::optional<QString> storedToken;
    };
    // Clears the error, fills an empty label from the address and drops the Google flag on a host
    // other than Google's; absent while Save is disabled.
    std::optional<SavePlan> beginSave();
    void saveFailed(QString error);
    void saveSucceeded();

    // Remove Account: false while busy or for a new account.
    bool beginRemove();
    void removeFailed(QString error);
    void removeSucceeded();

    // Starts a sign-in: the address as typed, or absent when none may start.
    std::optional<QString> beginSignIn();
    // The account whose "#google" key receives the token: the bound user on Google's host.
    MailAccount signInAccount() const;
    // The browser handed back a token; its write to the keyring starts (busy).
    void tokenArrived();
    void signInSucceeded();
    void signInFailed(QString error);
    // Sign-in cancelled by closing the editor: nothing more is shown.
    void signInCancelled();
    // The token was deleted: the account no longer signs in with Google (reaches the model on Save).
    void signedOut();
    void passwordStored();

    // The "#google" keys this editor stored a token under that no saved account took: all of them
    // when nothing was saved, else those other than the saved account's. While a save is under way
    // its account's key is left to the save (SavePlan::storedToken). Forgotten once asked.
    std::vector<QString> tokensToDiscard();

    // Overwrites and empties the typed password.
    void clearSecrets();

private:
    MailAccount m_account;
    bool m_isNew;
    Known m_known;
    QString m_openedKey;
    bool m_tokenStoredHere = false; // a sign-in of this editor stored a token under the Google host
    SecretBuffer m_password;
    bool m_signingIn = false;
    QString m_signInUser;
    std::optional<QString> m_error;
    Busy m_busy = Busy::none;
    std::vector<QString> m_storedTokens;
    std::optional<QString> m_savedTokenKey; // the saved account's "#google" key, once saved
    std::optional<QString> m_savingTokenKey; // the same of the save under way
};
