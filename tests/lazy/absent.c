// A library the trampoline tests declare but never install.
#include "probe.h"

int absent_call(void) { return 2; }
