#include "Updater.h"

namespace Updater {

Controller* controller()
{
    return nullptr;
}

} // namespace Updater
