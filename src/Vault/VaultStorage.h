#pragma once

#include "VaultSession.h"

#include <QDateTime>

#include <functional>
#include <memory>

class ClipboardService;
class Defaults;
class DeviceAuthentication;

// Where the vault session's operations come from: the saved codes are one keyring item,
// "bitwarden.codes", holding their stored JSON form; the preference "vaultImportedAt" says when
// they were last written; the user proves who they are through polkit; and every lock takes the
// application's last copy off the clipboard while it is still there.
namespace VaultStorage {

// The application's session, built once when the model is made: locked, generation 0. The
// preference store and the clipboard must outlive it.
std::unique_ptr<VaultSession> session(Defaults& defaults, ClipboardService& clipboard);
// The same with a given device authentication (tests pass one on a private bus).
std::unique_ptr<VaultSession> session(Defaults& defaults, ClipboardService& clipboard,
                                      std::shared_ptr<DeviceAuthentication> device);

// The operations themselves, each awaiting the keyring off the main thread. `defaults` must outlive
// the task.
// The saved codes in stored order; none while "bitwardenEnabled" is off (the keyring is not read
// then) or nothing is saved. Fails with Secrets::Failure, or VaultSession::Unreadable when the
// item holds something that is not the stored form.
QCoro::Task<VaultSession::Codes> read(const Defaults& defaults);
// Stores the codes, then stamps "vaultImportedAt" with `now`; fails with Secrets::Failure (the
// preference is then not touched).
QCoro::Task<void> write(Defaults& defaults, VaultSession::Codes codes, QDateTime now);
// Deletes the item (an absent one is no error), then removes "vaultImportedAt"; fails with
// Secrets::Failure (the preference then stays).
QCoro::Task<void> erase(Defaults& defaults);
// Clears the clipboard when it still holds the application's last copy, whatever that was.
void didLock(ClipboardService& clipboard);

} // namespace VaultStorage
