// Services of other subsystems called by the runtime. Those declared weak
// (the graphics devices) are not part of this build yet: every caller tests
// the address first and goes on without the service when it is absent.
#pragma once
#include "kwo/types.h"

extern "C" {
// Start-up step of the save files: registers SAVE and RESTORE.
void KWO_SaveFileInit(void);
// Restores the routines of a save file; 1 on success.
int KWO_SaveFileRestoreRoutines(const char *path, int flags);
// Registers a graphics device record by name (message action as for messages).
int KWO_AddDevice(void *device, int action) __attribute__((weak));
// Direct graphics: start-up, session reset and the pending end-of-output hook.
void KWO_GraphicsInit(int zero_records) __attribute__((weak));
void KWO_GraphicsResetSession(void) __attribute__((weak));
void KWO_GraphicsFlushPending(int keep) __attribute__((weak));
// Start-up of the TrueType engine behind device text (opens no font).
void KWO_tt_Init(void);
}
