/*
 * Builds a vault session whose operations are lambdas over one shared device authentication, the
 * preference store and the clipboard. Each lambda calls a public function here, which starts a
 * coroutine in the anonymous namespace that holds only values or pointers, not the references it
 * was given. Reading checks the switch before touching the keyring. Writing and erasing change the
 * keyring first and the preference after it.
 */
#include "VaultStorage.h"

#include "DeviceAuthentication.h"

#include "Values/Defaults.h"
#include "Values/Prefs.h"
#include "System/ClipboardService.h"
#include "System/Secrets.h"

#include <VarnoletCore/VaultCode.h>

namespace {

// The one keyring item that reading, writing and erasing all use.
const QString savedCodesKey = QString(Secrets::Key::bitwardenCodes);

QCoro::Task<void> authenticateOn(std::shared_ptr<DeviceAuthentication> device)
{
    QCoro::Task<void> authentication = device->authenticate();
    co_await authentication;
}

QCoro::Task<QString> methodsOn(std::shared_ptr<DeviceAuthentication> device)
{
    QCoro::Task<QString> methods = device->unlockMethods();
    co_return co_await methods;
}

// `why` is a sentence of its own, ending with its full stop.
QString unreadableText(const QString& why)
{
    return QStringLiteral("The saved codes cannot be read. %1 Import them again, or remove the import.")
        .arg(why);
}

QCoro::Task<VaultSession::Codes> readSaved(bool enabled)
{
    if (!enabled) {
        co_return VaultSession::Codes{};
    }
    // Stays empty when the keyring has no item, which is read as an empty list.
    std::optional<QString> text;
    try {
        text = co_await Secrets::read(savedCodesKey);
    } catch (const Secrets::Failure& failure) {
        // Bytes that are not text are as damaged as text that is not the stored form.
        if (failure.status() == Secrets::Code::decode) {
            throw VaultSession::Unreadable(unreadableText(QStringLiteral("They are not text.")));
        }
        // Any keyring failure other than bad text passes up unchanged as Secrets::Failure.
        throw;
    }
    if (!text) {
        co_return VaultSession::Codes{};
    }
    try {
        // The codes come back in the order the stored JSON holds them.
        co_return VarnoletCore::VaultCode::fromJSON(text->toStdString());
    } catch (const VarnoletCore::VaultCode::DecodingError& error) {
        // The decoder names places and types, never a value, so its text may be shown.
        throw VaultSession::Unreadable(unreadableText(QString::fromUtf8(error.what())));
    }
}

// The codes and the time arrive by value, so nothing they refer to has to outlive the coroutine.
QCoro::Task<void> writeSaved(Defaults* defaults, VaultSession::Codes codes, QDateTime now)
{
    co_await Secrets::set(QString::fromStdString(VarnoletCore::VaultCode::toJSON(codes)), savedCodesKey);
    defaults->set(QString(Prefs::Key::vaultImportedAt), now);
}

QCoro::Task<void> eraseSaved(Defaults* defaults)
{
    co_await Secrets::remove(savedCodesKey);
    // Runs only when the removal did not throw, so a failed erase leaves the stamp in place.
    defaults->remove(QString(Prefs::Key::vaultImportedAt));
}

} // namespace

namespace VaultStorage {

std::unique_ptr<VaultSession> session(Defaults& defaults, ClipboardService& clipboard)
{
    // Each call makes its own DeviceAuthentication, so separate sessions share no pending check.
    return session(defaults, clipboard, std::make_shared<DeviceAuthentication>());
}

std::unique_ptr<VaultSession> session(Defaults& defaults, ClipboardService& clipboard,
                                      std::shared_ptr<DeviceAuthentication> device)
{
    VaultSession::Operations operations;
    // The coroutine holds the device too, so a check still waiting keeps it alive.
    operations.authenticate = [device] {
        return authenticateOn(device);
    };
    operations.cancelAuthentication = [device] {
        device->cancel();
    };
    operations.unlockMethods = [device] {
        return methodsOn(device);
    };
    operations.read = [&defaults] {
        return read(defaults);
    };
    operations.write = [&defaults](VaultSession::Codes codes) {
        // The stamp is the UTC moment the write was asked for, not when the keyring finished.
        return write(defaults, std::move(codes), QDateTime::currentDateTimeUtc());
    };
    operations.erase = [&defaults] {
        return erase(defaults);
    };
    // The codes passed at lock are ignored; locking only clears the clipboard.
    operations.didLock = [&clipboard](VaultSession::Codes) {
        didLock(clipboard);
    };
    return std::make_unique<VaultSession>(std::move(operations));
}

QCoro::Task<VaultSession::Codes> read(const Defaults& defaults)
{
    // The switch is read when asked, not once the keyring answers.
    return readSaved(defaults.boolValue(QString(Prefs::Key::bitwardenEnabled)));
}

QCoro::Task<void> write(Defaults& defaults, VaultSession::Codes codes, QDateTime now)
{
    return writeSaved(&defaults, std::move(codes), std::move(now));
}

QCoro::Task<void> erase(Defaults& defaults)
{
    return eraseSaved(&defaults);
}

void didLock(ClipboardService& clipboard)
{
    clipboard.clearIfOurs();
}

} // namespace VaultStorage
