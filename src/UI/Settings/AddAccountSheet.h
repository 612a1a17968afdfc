#pragma once

#include "Mail/MailAccount.h"
#include "UI/Components/Theme.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The chooser for a new mail account: Google first (signed in inside the sheet when a Google
// client is stored, else continued with an app password in the editor), then iCloud, Yahoo and any
// other IMAP server, each of which hands a pre-filled new account to the editor. Whether a Google
// client is stored is asked once, when the sheet opens, and given here.
//
// Busy: from the moment a sign-in's token arrived until its account is saved (one operation of
// the model: the token and the account, or neither), Cancel is disabled and the sheet does not
// close. While the browser part runs the sheet is not busy: Cancel ends the sign-in.
class AddAccountSheet {
public:
    // How the sheet was asked for; a fresh id for every request.
    struct Start {
        QUuid id;
        std::optional<QString> googleEmail;
        bool operator==(const Start&) const = default;
    };

    struct Provider {
        QString name;
        QString label;
        QString detail;
        QString host;
        QString symbol;
        Theme::Fixed color;
    };

    struct Text {
        static QString title() { return QStringLiteral("Add a Mail Account"); }
        static QString subtitle()
        {
            return QStringLiteral(
                "Varnolet watches the inbox for codes and sign-in links. Your mail stays on the server.");
        }
        static QString google() { return QStringLiteral("Google"); }
        static QString googleSignInDetail()
        {
            return QStringLiteral("Gmail and Google Workspace · Sign in with Google");
        }
        static QString googleAppPasswordDetail()
        {
            return QStringLiteral("Gmail and Google Workspace · App password");
        }
        static QString emailPrompt() { return QStringLiteral("name@gmail.com"); }
        // The address field's name for assistive technology, which its sample address is not.
        static QString emailName() { return QStringLiteral("Gmail address"); }
        static QString finishInBrowser() { return QStringLiteral("Finish in your browser…"); }
        static QString signInWithGoogle() { return QStringLiteral("Sign in with Google…"); }
        static QString appPasswordNote()
        {
            return QStringLiteral(
                "Connect with a Google app password. Requires 2-Step Verification; some work "
                "accounts and Advanced Protection accounts do not allow app passwords.");
        }
        static QString help() { return QStringLiteral("Google app password help"); }
        static QString helpAddress()
        {
            return QStringLiteral("https://support.google.com/accounts/answer/185833");
        }
        static QString continueWithAppPassword() { return QStringLiteral("Continue with App Password…"); }
        static QString cancel() { return QStringLiteral("Cancel"); }
    };

    static constexpr int width = 460;
    // The registrable domain whose icon stands for Google.
    static inline const QString googleDomain = QStringLiteral("google.com");

    static const std::vector<Provider>& others();

    AddAccountSheet(Start start, bool googleConfigured);

    const Start& start() const { return m_start; }
    bool googleConfigured() const { return m_googleConfigured; }
    // The Google client check answered (asked once, when the sheet opens).
    void setGoogleConfigured(bool configured) { m_googleConfigured = configured; }
    QString googleDetail() const;
    bool googleOpen() const { return m_googleOpen; }
    void toggleGoogle() { m_googleOpen = !m_googleOpen; }
    QString& googleEmail() { return m_googleEmail; }
    bool signingIn() const { return m_signingIn; }
    const std::optional<QString>& error() const { return m_error; }
    bool signInEnabled() const;

    // A new account for a provider row (the editor opens on it).
    static MailAccount account(const Provider& provider);
    // "Continue with App Password…": the address exactly as typed, on Google's host.
    MailAccount appPasswordAccount() const;

    // The address to sign in with (trimmed of spaces and tabs, lower-cased), or absent when it
    // has no "@" or a sign-in runs already.
    std::optional<QString> beginSignIn();
    // The token arrived: the account and its token are being saved.
    void tokenArrived() { m_busy = true; }
    bool isBusy() const { return m_busy; }
    bool cancelEnabled() const { return !m_busy; }
    void signInFailed(QString error);
    // The account is saved with its token; the sheet closes.
    void signInSaved()
    {
        m_busy = false;
        m_signingIn = false;
    }
    void signInCancelled();
    // The account a successful sign-in saves: the first listed with that address in any case
    // (keeping its id, label, port and enabled) or a new guessed one; on Google's host, flagged.
    static MailAccount signedInAccount(const std::vector<MailAccount>& accounts, const QString& address);

private:
    Start m_start;
    bool m_googleConfigured;
    bool m_googleOpen = false;
    QString m_googleEmail;
    bool m_signingIn = false;
    bool m_busy = false;
    std::optional<QString> m_error;
};
