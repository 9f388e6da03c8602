// SOCKET, SPAWN and the operating-system routines.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_process_routines(void) {}
