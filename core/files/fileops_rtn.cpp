// CD and the working directory.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_fileops_routines(void) {}
