#pragma once

#include "Values/SourceStatus.h"

#include <QString>

// The status texts that sources report, in one place so the interface and the sources agree.
namespace SourceTexts {

// A local database that cannot be opened or whose first query fails (missing, unreadable, not a
// database). There is no privacy pane to send the user to on Linux, so the text names the problem.
inline QString cannotOpenDatabase()
{
    return QStringLiteral("Can't open the database");
}

// The Messages and Apple Mail sources when libsqlite3 cannot be loaded: no database of theirs can be
// read, whatever the files are.
inline QString sqliteMissing()
{
    return QStringLiteral("SQLite library missing");
}

// A local store whose read failed; the store's name follows ("Can't read Messages").
inline QString cannotRead(const QString& sourceName)
{
    return QStringLiteral("Can't read ") + sourceName;
}

// The Apple Mail store without a data folder, an index or an inbox.
inline QString addAccountInMail()
{
    return QStringLiteral("Add an account in Mail");
}

// Set by the source monitor for accounts it cannot start.
inline QString needsSignIn()
{
    return QStringLiteral("Needs sign-in");
}

inline QString waitingForNetwork()
{
    return QStringLiteral("Waiting for network");
}

// A mail account whose server refused the sign-in, or that has no usable secret.
inline QString signInFailed()
{
    return QStringLiteral("Sign-in failed — check the app password");
}

// The same for an account that signs in with Google and still holds a refresh token.
inline QString googleSignInExpired()
{
    return QStringLiteral("Google sign-in expired — sign in again");
}

// A status in one line, as the probes print it and the interface's status badges name it.
inline QString label(const SourceStatus& status)
{
    switch (status.kind()) {
    case SourceStatus::Case::attention:
    case SourceStatus::Case::failed:
        return status.text();
    case SourceStatus::Case::off:
        return QStringLiteral("Off");
    case SourceStatus::Case::connecting:
        return QStringLiteral("Connecting…");
    case SourceStatus::Case::live:
        return QStringLiteral("Watching");
    }
    return {};
}

} // namespace SourceTexts
