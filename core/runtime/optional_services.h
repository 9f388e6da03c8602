// Services of subsystems that are not part of this build yet: the save and
// restore files and the graphics devices. They are declared weak so that the
// library links without them; every caller tests the address first and goes
// on without the service when it is absent.
#pragma once
#include "kwo/types.h"

extern "C" {
// Start-up step: the save/restore trees.
void KWO_SaveFileInit(void) __attribute__((weak));
// Restores the routines of a save file; 1 on success.
int KWO_SaveFileRestoreRoutines(const char *path, int flags) __attribute__((weak));
// Registers a graphics device record by name (message action as for messages).
int KWO_AddDevice(void *device, int action) __attribute__((weak));
// Direct graphics: start-up, session reset and the pending end-of-output hook.
void KWO_GraphicsInit(int zero_records) __attribute__((weak));
void KWO_GraphicsResetSession(void) __attribute__((weak));
void KWO_GraphicsFlushPending(int keep) __attribute__((weak));
}
