// ZLIB_COMPRESS and ZLIB_UNCOMPRESS.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_zlib_routines(void) {}
