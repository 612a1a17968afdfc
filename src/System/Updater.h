#pragma once

// The application-update framework is absent on Linux: updates come through the package manager.
// Updater::controller() is therefore always empty, and the callers hide or disable what would use
// it ("Check for Updates…", the update rows of the settings).
namespace Updater {

class Controller;

// Always nullptr.
Controller* controller();

} // namespace Updater
