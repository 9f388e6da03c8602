// N_ELEMENTS and the element-count helpers that other routines call directly.
#include "kwo.h"
#include "arrays/arrays_int.h"
#include "runtime/areas.h"

// Answers how many elements a value holds: 0 when undefined, the descriptor's n_elts for an array,
// otherwise 1. One helper works from loose type, flags and descriptor, and falls back to 1 on a
// null descriptor; the other takes a variable and can also ask an object for its size. N_ELEMENTS
// wraps the latter, and the registration routine adds it before the other array groups.
extern "C" KWO_MEMINT KWO_NElementsFromDesc(int type, int flags, KWO_ARRAY *arr, int count_file_vars) {
  if (type == TYP_UNDEFINED) return 0;
  int mask = count_file_vars ? (VAR_ARRAY | VAR_FILE) : VAR_ARRAY;
  if ((flags & mask) && arr) return arr->n_elts;
  return 1;
}

extern "C" KWO_MEMINT KWO_NElements(KWO_VARIABLE *v, int count_file_vars) {
  if (v->type == TYP_UNDEFINED) return 0;
  int mask = count_file_vars ? (VAR_ARRAY | VAR_FILE) : VAR_ARRAY;
  // Tested before the object case, so an array of object references reports its own length and no
  // overload runs.
  if (v->flags & mask) return v->value.arr->n_elts;
  if (v->type == TYP_OBJREF && KWO_ObjHasOverloads(v)) {
    // The object decides its own size: the product of the dimensions its
    // _OVERLOADSIZE method answers (a scalar k counts k).
    KWO_ARRAY desc;
    int out_flags = 0;
    KWO_OverloadSizeDims(v, &out_flags, &desc);
    // desc starts uninitialised, so n_elts is read only when out_flags reports an array.
    return (out_flags & VAR_ARRAY) ? desc.n_elts : 1;
  }
  return 1;
}

static KWO_VARIABLE *n_elements(int argc, KWO_VARIABLE *argv[], char *argk) {
  // Passing 0 leaves VAR_FILE out of the mask, so that flag alone does not make N_ELEMENTS read a
  // descriptor.
  return KWO_GettmpMEMINT(KWO_NElements(argv[0], 0));
}

extern "C" void kwo_register_arrays_routines(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      {(KWO_SYSRTN_GENERIC)n_elements, "N_ELEMENTS", 1, 1, KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_NOPROFILE, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
  kwo_arrays_register_total();
  kwo_arrays_register_minmax();
  kwo_arrays_register_where();
  kwo_arrays_register_value_locate();
  kwo_arrays_register_matmul();
  kwo_arrays_register_rearrange();
  kwo_arrays_register_arrcompare();
  kwo_arrays_register_mathfn();
  kwo_arrays_register_rounding();
  kwo_arrays_register_running();
  kwo_arrays_register_bitfn();
  kwo_arrays_register_sort();
  kwo_arrays_register_histogram();
  kwo_arrays_register_bytscl();
}
