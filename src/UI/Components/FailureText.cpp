/*
 * Turns a caught failure into the caption text shown to the user. The exception_ptr overload
 * rethrows to recover the exception's type and passes any std::exception to the reference
 * overload. That overload tries each known error type in turn and returns its message(); anything
 * else falls back to what(). A non-standard exception or an empty what() gives the fixed generic
 * sentence.
 */
#include "FailureText.h"

#include "Mail/EnvImport.h"
#include "Mail/GoogleOAuth.h"
#include "Mail/IMAPError.h"
#include "Model/AccountExists.h"
#include "System/Secrets.h"
#include "Vault/DeviceAuthentication.h"
#include "Vault/VaultSession.h"

namespace FailureText {

namespace {

const QString unknown = QStringLiteral("Something went wrong.");

} // namespace

QString of(const std::exception_ptr& failure)
{
    // A null pointer means there was no failure, so the result is empty text rather than the
    // generic sentence.
    if (!failure) {
        return {};
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return of(error);
    } catch (...) {
        return unknown;
    }
}

QString of(const std::exception& failure)
{
    // The first cast that matches wins, so the order matters wherever one of these types derives
    // from another.
    if (const auto* error = dynamic_cast<const Secrets::Failure*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const VaultSession::Failure*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const VaultSession::Cancelled*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const VaultSession::Unreadable*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const DeviceAuthentication::Failure*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const GoogleOAuth::Failure*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const GoogleOAuth::NetworkFailure*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const EnvImport::ReadFailure*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const AccountExists*>(&failure)) {
        return error->message();
    }
    if (const auto* error = dynamic_cast<const IMAPError*>(&failure)) {
        return error->message();
    }
    // CancelToken::Cancelled and the core's decoding errors carry their text in what().
    const QString text = QString::fromUtf8(failure.what());
    return text.isEmpty() ? unknown : text;
}

} // namespace FailureText
