// Internal helpers shared by the value-model files.
#pragma once
#include <cstring>

#include "kwo.h"

namespace kwo_values {

// DOUBLE to FLOAT rounded to nearest: beyond the largest float it is that
// float up to the halfway point to 2^128, infinity from there on.
float d2f(double d);

inline unsigned clamp_type(unsigned t) { return t < KWO_NUM_TYPES ? t : 0; }
inline KWO_MEMINT round8(KWO_MEMINT n) { return (n + 7) & ~static_cast<KWO_MEMINT>(7); }
inline bool is_array(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) != 0; }
inline bool not_scalar(const KWO_VARIABLE *v) { return (v->flags & VAR_NOT_SCALAR) != 0; }
inline bool is_heap_type(int t) { return t == TYP_POINTER || t == TYP_OBJREF; }

// Clears a cell to UNDEFINED with flags 0 and all value bytes zero.
inline void cell_clear(KWO_VARIABLE *v) {
  v->type = 0;
  v->flags = 0;
  v->flags2 = 0;
  std::memset(&v->value, 0, sizeof v->value);
}

// A message of the core block reported through an error-state record and
// the caller's action (the record may be null: the global one).
template <typename... A>
inline void msg_errstate(int code, int action, KWO_MSG_ERRSTATE *errstate, A... args) {
  KWO_MessageSyscode2(code, KWO_MSG_SYSCODE_NONE, 0, action, errstate, args...);
}

// Element data and count of any value (array or scalar), no checks.
inline char *value_data(KWO_VARIABLE *v, KWO_MEMINT *n) {
  if (v->flags & VAR_NOT_SCALAR) {
    *n = v->value.arr->n_elts;
    return reinterpret_cast<char *>(v->value.arr->data);
  }
  *n = 1;
  return reinterpret_cast<char *>(&v->value);
}

// Descriptor guard checks.
bool header_guard_ok(const KWO_ARRAY *a);
bool trailer_guard_ok(const KWO_ARRAY *a);

// Gives every element of a copied element run its own references: strings
// duplicated, heap references counted up, structure data fixed up.
void own_elements(int type, KWO_StructDefPtr sdef, char *data, KWO_MEMINT n);

// Number-to-text and the scratch text buffer of the conversion engine.
void convert_number_to_text(int from, const void *src, char *buf, size_t size);

}  // namespace kwo_values
