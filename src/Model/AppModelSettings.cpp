#include "AppModel.h"

// What the settings windows ask of the model beyond the monitoring switches.

QCoro::Task<QString> AppModel::unlockMethods() const
{
    return m_vaultSession.unlockMethods();
}

void AppModel::syncHotkeys()
{
    m_hotkeys.sync();
}
