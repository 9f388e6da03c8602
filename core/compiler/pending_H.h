// Services of other areas that the interpreter calls. File variables are not
// built yet, so ASSOC records are referenced weakly and tested before use.
#pragma once
#include "kwo/async.h"
#include "kwo/debug.h"
#include "kwo/registry.h"
#include "kwo/types.h"

extern "C" {
__attribute__((weak)) KWO_VARIABLE *KWO_AssocRead(KWO_VARIABLE *var, KWO_LONG64 record);
}
