// Shared by the symbol class and its drawing.
#pragma once

#include "og_util.h"

namespace og_sym {

// The first use of a symbol restored from a save file (its private heap
// variables survive collection again); answers the symbol.
KWO_HEAPVAR *settle(KWO_HEAPVAR *s);

}  // namespace og_sym
