// Cross-area functions used by the operators whose owners' headers do not
// declare them yet. Names and arguments as their owners document them. They
// are weak references: until an area provides them, the callers fall back.
#pragma once
#include "kwo/types.h"

extern "C" {
}
