// The generation of the method lookups: every change that can alter what a
// method call on an object resolves to (a class's method cache filled, changed
// or emptied, a class record freed, a routine compiled or freed) moves it on,
// so the interpreter's cache of resolved calls stays sound. Not exported.
#pragma once
#include <cstdint>

#include "kwo/types.h"

extern uint64_t kwo_method_generation;

inline void kwo_method_cache_invalidate() { ++kwo_method_generation; }

// KWO_InterpCallMethod(obj, method, 0, kind, flags_out, 1) for a scalar
// object reference, answered from the cache while the generation holds.
void *kwo_method_lookup(KWO_VARIABLE *obj, KWO_IDENT *method, int kind, int *flags_out);

// The cached answer of kwo_method_lookup, or null when there is none.
void *kwo_method_cached(KWO_VARIABLE *obj, KWO_IDENT *method, int kind, int *flags_out);
