// Cross-area functions used by the executive whose owners' headers do not
// declare them yet (names and arguments as their owners document them), and
// start-up steps of subsystems that are not built yet. Declared weak so that
// the library links before they exist; callers test the address first.
#pragma once
#include "kwo/types.h"

#define KWO_WEAK __attribute__((weak))

extern "C" {
// ---- start-up steps of other subsystems ----
void KWO_SaveFileInit(void) KWO_WEAK;
// ---- save files: restores the routines of a save file; 1 on success ----
int KWO_SaveFileRestoreRoutines(const char *path, int flags) KWO_WEAK;
}
