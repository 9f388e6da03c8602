// FFT, spherical harmonics, INTERPOLATE and INVERT.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_transforms_routines(void) {}
