/*
 * Sounds the desktop's beep by handing it to QApplication::beep().
 */
#include "Beep.h"

#include <QApplication>

void Beep::beep()
{
    QApplication::beep();
}
