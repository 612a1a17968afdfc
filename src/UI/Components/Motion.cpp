/*
 * Keeps one process-wide flag: true until setEnabled changes it, read by enabled().
 */
#include "Motion.h"

namespace Motion {

namespace {

bool& flag()
{
    static bool on = true;
    return on;
}

} // namespace

bool enabled()
{
    return flag();
}

void setEnabled(bool enabled)
{
    flag() = enabled;
}

} // namespace Motion
