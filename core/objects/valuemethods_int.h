// Shared helpers of the value methods (methods called on numbers, strings,
// pointers and other values that are not objects).
#pragma once
#include "kwo.h"

namespace kwo_vm {

// Number of elements of a value (1 for a scalar).
inline KWO_MEMINT n_elts(const KWO_VARIABLE *v) { return KWO_VarNElts(v); }

// An argument that may vary per receiver element must have one element or as
// many as the receiver; anything else is KWO_M_INCOMPAT_DIM naming it.
void check_per_element(KWO_VARIABLE *arg, KWO_MEMINT n_receiver);

// Index of the argument element that goes with receiver element i.
inline KWO_MEMINT per_element_index(const KWO_VARIABLE *arg, KWO_MEMINT i) { return n_elts(arg) == 1 ? 0 : i; }

}  // namespace kwo_vm
