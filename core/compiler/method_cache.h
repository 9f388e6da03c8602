// The generation of the method lookups: every change that can alter what a
// method call on an object resolves to (a class's method cache filled, changed
// or emptied, a class record freed, a routine compiled or freed) moves it on,
// so the interpreter's cache of resolved calls stays sound. Not exported.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kwo/heap.h"
#include "kwo/types.h"

extern uint64_t kwo_method_generation;

inline void kwo_method_cache_invalidate() { ++kwo_method_generation; }

// KWO_InterpCallMethod(obj, method, 0, kind, flags_out, 1) for a scalar
// object reference, answered from the cache while the generation holds.
void *kwo_method_lookup(KWO_VARIABLE *obj, KWO_IDENT *method, int kind, int *flags_out);

// The cached answer of kwo_method_lookup, or null when there is none.
void *kwo_method_cached(KWO_VARIABLE *obj, KWO_IDENT *method, int kind, int *flags_out);

// Resolved method calls by class, method and kind (0 procedure, 1 function),
// valid for one generation; inline here for the interpreter's method call.
struct KwoMethodSlot {
  KWO_OBJDEF *cls;
  KWO_IDENT *method;
  int kind;
  int flags;
  void *routine;
  uint64_t generation;
};
constexpr size_t kKwoMethodSlots = 256;
extern KwoMethodSlot kwo_method_slots[kKwoMethodSlots];

inline KwoMethodSlot &kwo_method_slot(KWO_OBJDEF *cls, KWO_IDENT *method, int kind) {
  size_t k = ((reinterpret_cast<uintptr_t>(cls) >> 4) ^ (reinterpret_cast<uintptr_t>(method) >> 3) ^ (uintptr_t)kind) &
             (kKwoMethodSlots - 1);
  return kwo_method_slots[k];
}

// The cached routine of method for an object of class cls, or null.
inline void *kwo_method_slot_hit(KWO_OBJDEF *cls, KWO_IDENT *method, int kind, int *flags_out) {
  const KwoMethodSlot &s = kwo_method_slot(cls, method, kind);
  if (s.cls != cls || s.method != method || s.kind != kind || s.generation != kwo_method_generation) return nullptr;
  *flags_out = s.flags;
  return s.routine;
}

// The class of an object's record, or null.
inline KWO_OBJDEF *kwo_method_record_class(const KWO_HEAPVAR *h) {
  if (!(h->flags & KWO_HV_OBJECT) || !(h->value.flags & VAR_STRUCT) || !h->value.value.s.sdef) return nullptr;
  return h->value.value.s.sdef->object;
}
