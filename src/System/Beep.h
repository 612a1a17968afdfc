#pragma once

#include "BeepService.h"

// The system beep, as the desktop gives it (QApplication::beep()). Main thread; needs a
// QApplication.
class Beep : public BeepService {
public:
    void beep() override;
};
