// Sparse-element arrays as the procedures read them: arrays of the
// structure of the precision, whose layout is the layer's element record.
#ifndef KWO_IMSL_MATHSTAT_SPARSE_ELEMENTS_H
#define KWO_IMSL_MATHSTAT_SPARSE_ELEMENTS_H

#include <complex>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "imslx/products.h"
#include "mathstat.h"

namespace kwo_imsl {

template <typename T>
inline const char *element_structure() {
  if constexpr (std::is_same_v<T, float>) return "IMSL_F_SP_ELEM";
  else if constexpr (std::is_same_v<T, double>) return "IMSL_D_SP_ELEM";
  else if constexpr (std::is_same_v<T, std::complex<float>>) return "IMSL_C_SP_ELEM";
  else return "IMSL_Z_SP_ELEM";
}

// nz sparse elements of the precision T read from argument i: an array of
// the structure of that precision (whose layout is the layer's element
// record) holding at least nz elements.
template <typename T>
inline const imslx::SparseElement<T> *sparse_elements(Args &a, int i, KWO_MEMINT nz,
                                                      const char *role = "sparse matrix") {
  if (!a.present(i)) a.refuse(i, role, "is undefined");
  KWO_VARIABLE *v = a.variable(i);
  const char *want = element_structure<T>();
  if (v->type != TYP_STRUCT || std::strcmp(KWO_StructDefName(v->value.s.sdef), want) != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "must be an array of %s structures", want);
    a.refuse(i, role, text);
  }
  if (v->flags & VAR_FILE) a.refuse(i, role, "must not be a file variable");
  KWO_ARRAY *arr = v->value.s.arr;
  if (arr->elt_len != static_cast<KWO_MEMINT>(sizeof(imslx::SparseElement<T>)))
    a.refuse(i, role, "does not have the element layout of the library");
  if (arr->n_elts < nz) {
    char text[64];
    std::snprintf(text, sizeof text, "must hold at least %lld elements", static_cast<long long>(nz));
    a.refuse(i, role, text);
  }
  return reinterpret_cast<const imslx::SparseElement<T> *>(arr->data);
}

}  // namespace kwo_imsl

#endif
