// LAMBDA routines and the functional methods.
#include "kwo.h"
#include "runtime/areas.h"

void kwo_register_lambda_routines(void) {}
