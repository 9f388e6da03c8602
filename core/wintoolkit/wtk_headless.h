// The headless toolkit: what it keeps of the model that other code and the
// tests read.
#pragma once

#include "widgets/widget.h"

extern "C" {
// Levels of the recursive widget lock now taken (slots 0 and 1).
KWO_EXPORT int KWO_WinWidgetLockDepth(void);
// A new model window handle: 64-bit, never reused.
KWO_EXPORT KWO_WINDOW KWO_WinModelWindowNew(void);
// The main hidden window (made on first use).
KWO_EXPORT KWO_WINDOW KWO_WinMainWindow(void);
}
