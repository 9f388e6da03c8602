// Increment and decrement: whole variables, single elements and index lists.
#include <cmath>
#include <type_traits>
#include "operators/ops_internal.h"
#include "operators/incdec_step.h"

using namespace kwo_ops;

namespace {

// Steps numbers up or down by one, over a whole variable or at positions given by an index list.
// Two compile-time parameters, element type and direction, produce small kernels, and switch
// functions pick one at run time, with null meaning that the type cannot be stepped. The extern
// "C" entry points refuse bad types and file variables, then hand the raw data pointer and count
// to the chosen kernel. All kernels change data in place through the shared step, so an index list
// must not lie in the memory being stepped.
typedef KWO_ULONG64 U64;

// Whole-data kernels (unary convention; the source is ignored, data changed in place).
template <class T, int DIR> void whole(const void *, void *d, U64 n) {
  T *p = static_cast<T *>(d);
  for (U64 i = 0; i < n; i++) step<T, DIR>(p[i]);
}

// The set of handled types does not depend on DIR, which lets has_kernel test one direction for
// both. LONG and ULONG, like LONG64 and ULONG64, share an unsigned kernel because a wrapping step
// gives the same bits either way.
template <int DIR> KWO_UNOP_KERNEL whole_kernel(int type) {
  switch (type) {
    case TYP_BYTE: return whole<uint8_t, DIR>;
    case TYP_INT: return whole<KWO_INT, DIR>;
    case TYP_UINT: return whole<KWO_UINT, DIR>;
    case TYP_LONG: case TYP_ULONG: return whole<KWO_ULONG, DIR>;
    case TYP_FLOAT: return whole<float, DIR>;
    case TYP_DOUBLE: return whole<double, DIR>;
    case TYP_COMPLEX: return whole<KWO_COMPLEX, DIR>;
    case TYP_DCOMPLEX: return whole<KWO_DCOMPLEX, DIR>;
    case TYP_LONG64: case TYP_ULONG64: return whole<KWO_ULONG64, DIR>;
    default: return nullptr;
  }
}

// Index-list kernel: data, indices, byte-offset flag, count, check flag, largest
// valid index, strict flag, error flag.
typedef void (*IDX_KERNEL)(void *data, const void *ix, int byte_off, KWO_MEMINT n, int check, KWO_MEMINT maxidx,
                           int strict, int *error);

template <class IX, class T, int DIR>
void indexed(void *data, const void *ixp, int byte_off, KWO_MEMINT n, int check, KWO_MEMINT maxidx, int strict,
             int *error) {
  const IX *ix = static_cast<const IX *>(ixp);
  T *p = static_cast<T *>(data);
  constexpr bool can_neg = std::is_signed_v<IX> || std::is_floating_point_v<IX>;
  for (KWO_MEMINT j = 0; j < n; j++) {
    KWO_LONG64 v;
    bool neg = false, big = false;
    if constexpr (std::is_floating_point_v<IX>) {
      // Truncation is toward zero, so 2.9 selects element 2 and -0.7 selects element 0 without
      // counting as negative. NaN selects element 0.
      double d = std::trunc((double)ix[j]);
      if (std::isnan(d)) d = 0;
      // Converting a double outside the 64-bit range to an integer is undefined in C++, so values
      // at or beyond 9.2e18 in size are caught before the cast.
      if (d >= 9.2e18) { big = true; v = maxidx; }
      else if (d <= -9.2e18) { neg = true; v = 0; }
      else v = (KWO_LONG64)d;
    } else if constexpr (std::is_signed_v<IX>) {
      v = (KWO_LONG64)ix[j];
    } else {
      KWO_ULONG64 u = (KWO_ULONG64)ix[j];
      // An unsigned index above INT64_MAX would turn negative in the cast and be taken for an
      // index below zero instead of one past the end.
      if (u > (KWO_ULONG64)INT64_MAX) { big = true; v = maxidx; }
      else v = (KWO_LONG64)u;
    }
    if (byte_off) {
      // A byte offset is divided down to an element number: offset 24 into 8-byte elements is
      // element 3.
      v = (KWO_LONG64)((KWO_ULONG64)v / (KWO_ULONG64)sizeof(T));
    } else if (can_neg && v < 0) {
      neg = true;
    }
    // With maxidx 9, index 12 steps element 9 and index -3 steps element 0. In strict mode the
    // first bad index stops the loop instead, and the elements stepped before it stay stepped.
    if (check) {
      if (big || v > maxidx) {
        if (strict) { *error = 1; return; }
        v = maxidx;
      } else if (neg && !byte_off) {
        if (strict) { *error = 1; return; }
        v = 0;
      }
    }
    // Indices are applied one after another, so a repeated one counts each time: the list [2, 2]
    // raises element 2 by two.
    step<T, DIR>(p[v]);
  }
}

template <class IX, int DIR> IDX_KERNEL idx_row(int type) {
  switch (type) {
    case TYP_BYTE: return indexed<IX, uint8_t, DIR>;
    case TYP_INT: return indexed<IX, KWO_INT, DIR>;
    case TYP_UINT: return indexed<IX, KWO_UINT, DIR>;
    case TYP_LONG: case TYP_ULONG: return indexed<IX, KWO_ULONG, DIR>;
    case TYP_FLOAT: return indexed<IX, float, DIR>;
    case TYP_DOUBLE: return indexed<IX, double, DIR>;
    case TYP_COMPLEX: return indexed<IX, KWO_COMPLEX, DIR>;
    case TYP_DCOMPLEX: return indexed<IX, KWO_DCOMPLEX, DIR>;
    case TYP_LONG64: case TYP_ULONG64: return indexed<IX, KWO_ULONG64, DIR>;
    default: return nullptr;
  }
}

// The kernel of an index type (null when the index type has no row) and data type.
template <int DIR> IDX_KERNEL idx_kernel(int ixtype, int type) {
  // String and complex index types end in the default. KWO_VarIncDecSubscripted relies on that
  // null to convert such an index to LONG64 and look again.
  switch (ixtype) {
    case TYP_BYTE: return idx_row<uint8_t, DIR>(type);
    case TYP_INT: return idx_row<KWO_INT, DIR>(type);
    case TYP_LONG: return idx_row<KWO_LONG, DIR>(type);
    case TYP_FLOAT: return idx_row<float, DIR>(type);
    case TYP_DOUBLE: return idx_row<double, DIR>(type);
    case TYP_UINT: return idx_row<KWO_UINT, DIR>(type);
    case TYP_ULONG: return idx_row<KWO_ULONG, DIR>(type);
    case TYP_LONG64: return idx_row<KWO_LONG64, DIR>(type);
    case TYP_ULONG64: return idx_row<KWO_ULONG64, DIR>(type);
    default: return nullptr;
  }
}
// Turns the run-time direction into the template argument; any nonzero incr means up.
IDX_KERNEL idx_kernel(int ixtype, int type, int incr) {
  return incr ? idx_kernel<1>(ixtype, type) : idx_kernel<-1>(ixtype, type);
}

bool has_kernel(int type) { return whole_kernel<1>(type) != nullptr; }

[[noreturn]] void bad_type(int type) {
  if (type == TYP_UNDEFINED || type == TYP_STRING || type == TYP_STRUCT || type == TYP_POINTER ||
      type == TYP_OBJREF)
    KWO_Message(KWO_M_BADINCRTYPE, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(type));
  raise_text(KWO_M_INTERR, "unexpected type in KWO_VarIncrementData()");
}

}  // namespace

extern "C" {

void KWO_VarIncDecCheck(KWO_VARIABLE *var, int increment) {
  if (!has_kernel(var->type)) refuse_type(var);
  if (var->flags & VAR_FILE) KWO_MessageVE_NOFILE(var, MSG_LONGJMP);
}

// An overloading scalar object must be handled first, since object references have no kernel and
// the check would refuse them. A non-null data replaces the variable's own pointer, but the
// element count still comes from var.
void KWO_VarIncDec(KWO_VARIABLE *var, UCHAR *data, int increment) {
  if (var->type == TYP_OBJREF && !(var->flags & VAR_NOT_SCALAR) && KWO_ObjHasOverloads(var)) {
    KWO_OverloadCallMethod(increment ? "_OVERLOADPLUSPLUS" : "_OVERLOADMINUSMINUS", var, nullptr, 0, nullptr);
    return;
  }
  KWO_VarIncDecCheck(var, increment);
  Data d = var_data(var);
  KWO_VarIncrementData(var->type, data ? data : d.data, d.n, increment);
}

void KWO_VarIncrementData(int type, void *data, KWO_MEMINT n, int increment) {
  // One number (a scalar, a tag, an element: what loops step) in place,
  // before any kernel is looked up; other types find theirs or are refused.
  if (n == 1 && step_one(type, data, increment != 0)) return;
  KWO_UNOP_KERNEL k = increment ? whole_kernel<1>(type) : whole_kernel<-1>(type);
  // The type is refused before the count is looked at, so an unsupported type raises an error even
  // when there is nothing to step.
  if (!k) bad_type(type);
  if (n <= 0) return;
  // In place on the variable's data: never left half done by an interrupt.
  run_unary(k, type, data, type, data, n, 1, nullptr, false);
}

// Runs with checking off, so the caller must already have brought each index or byte offset into
// range.
void KWO_VarIncrementDataIndexed(int type, void *data, const KWO_LONG64 *index, int byte_offsets, KWO_MEMINT n,
                                 int increment) {
  IDX_KERNEL k = idx_kernel(TYP_LONG64, type, increment);
  if (!k) bad_type(type);
  int error = 0;
  k(data, index, byte_offsets, n, 0, 0, 0, &error);
}

void KWO_VarIncDecSubscripted(KWO_VARIABLE *var, KWO_VARIABLE *index, int check, int increment) {
  if (var->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(var, MSG_LONGJMP);
  if ((index->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(index->type)) KWO_VarEnsureSimple(index);
  IDX_KERNEL k = idx_kernel(index->type, var->type, increment);
  KWO_VARIABLE *conv = index;
  if (!k) {
    // A null kernel may be the fault of either type. LONG64 has a row, so a second null can only
    // mean that var's own type cannot be stepped.
    k = idx_kernel(TYP_LONG64, var->type, increment);
    if (!k) refuse_type(var);
    conv = KWO_VarTypeConvert(index, TYP_LONG64);
  }
  // a[a]++ reads its subscripts from a copy.
  if (conv == index) conv = apart_from(var, index);
  // Deletes the converted or copied index when this function made one; the caller's index is left
  // alone.
  struct Free {
    KWO_VARIABLE *c, *i;
    ~Free() {
      if (c != i) KWO_Deltmp(c);
    }
  } guard{conv, index};
  if (var->flags & VAR_FILE) KWO_MessageVE_NOFILE(var, MSG_LONGJMP);
  Data d = var_data(var);
  Data ix = var_data(conv);
  int error = 0;
  // The largest valid index is the element count less one. For four elements and the list [1, 9,
  // 2] with check set, a non-strict run steps elements 1, 3 and 2, while a strict run steps
  // element 1 and reports the error.
  k(d.data, ix.data, 0, ix.n, check, d.n - 1, KWO_SubscriptStrict(), &error);
  if (error) KWO_Message(KWO_M_ILLGL_ARRSUBS, MSG_LONGJMP, KWO_VarName(var));
}

}  // extern "C"
