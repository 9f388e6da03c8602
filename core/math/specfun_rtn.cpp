// Registration of the special functions, the random-number routines and MACHAR.
#include "kwo.h"
#include "math/specfun_int.h"
#include "runtime/areas.h"

void kwo_register_specfun_routines(void) {
  kwo_register_specfun_driver_routines();
  kwo_register_random_routines();
  kwo_register_machar_routines();
}
