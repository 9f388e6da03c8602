// Array descriptors: construction, import of caller-owned memory, freeing of
// any value with guard-word checks, and the checks routines run on their
// arguments before touching the data.
#include <cstdint>
#include <cstring>

#include "objects/heap_fast.h"
#include "values/values_int.h"

using namespace kwo_values;

extern "C" {
// Also the offset from the start of the descriptor at which make_array places the data it
// allocates itself.
KWO_EXPORT KWO_MEMINT KWO_ArrayHeaderSize = sizeof(KWO_ARRAY);
}

namespace kwo_values {

// Copied out with memcpy, which reads the eight bytes whatever the alignment or declared type of
// the field.
bool header_guard_ok(const KWO_ARRAY *a) {
  uint64_t g;
  std::memcpy(&g, a->guard, 8);
  return g == KWO_ARRAY_GUARD_WORD;
}

// The guard sits after the data rounded up to 8 bytes, so 13 bytes of data put it at offset 16.
// Only blocks laid out by make_array have one; imported data is marked KWO_A_NO_GUARD and must not
// be passed here.
bool trailer_guard_ok(const KWO_ARRAY *a) {
  uint64_t g;
  std::memcpy(&g, a->data + round8(a->arr_len), 8);
  return g == KWO_ARRAY_GUARD_WORD;
}

}  // namespace kwo_values

namespace {

const uint64_t kGuard = KWO_ARRAY_GUARD_WORD;

// Messages by type code: simple required, type not allowed, containing type not allowed.
const int kSimpleRequired[KWO_NUM_TYPES] = {0, 0, 0, 0, 0, 0, 0, 0, KWO_M_NOSTRUCT, 0, KWO_M_NOPTR, KWO_M_NOOBJREF,
                                            0, 0, 0, 0};
const int kNotAllowed[KWO_NUM_TYPES] = {
    KWO_M_UNDEFVAR, KWO_M_NOINT,     KWO_M_NOINT, KWO_M_NOINT,  KWO_M_NOFLOAT,   KWO_M_NOFLOAT,
    KWO_M_NOCOMPLEX, KWO_M_NOSTRING, KWO_M_NOSTRUCT, KWO_M_NOCOMPLEX, KWO_M_NOPTR, KWO_M_NOOBJREF,
    KWO_M_NOINT,    KWO_M_NOINT,     KWO_M_NOINT, KWO_M_NOINT};
const int kContainsNotAllowed[KWO_NUM_TYPES] = {
    KWO_M_UNDEFVAR,      KWO_M_NOCON_INT,    KWO_M_NOCON_INT,    KWO_M_NOCON_INT,     KWO_M_NOCON_FLOAT,
    KWO_M_NOCON_FLOAT,   KWO_M_NOCON_COMPLEX, KWO_M_NOCON_STRING, KWO_M_NOSTRUCT,     KWO_M_NOCON_COMPLEX,
    KWO_M_NOCON_PTR,     KWO_M_NOCON_OBJREF, KWO_M_NOINT,        KWO_M_NOINT,         KWO_M_NOINT,
    KWO_M_NOINT};

// Multiplies two non-negative counts; false when the product reaches 2^63.
bool mul_ok(KWO_MEMINT a, KWO_MEMINT b, KWO_MEMINT *out) {
  KWO_MEMINT r;
  if (__builtin_mul_overflow(a, b, &r)) return false;
  *out = r;
  return true;
}

// The dimension check: 1 and the products, or 0 after the message with the action.
int dim_product(int n_dim, const KWO_MEMINT *dims, KWO_MEMINT elt_len, KWO_MEMINT *n_elts, KWO_MEMINT *arr_len,
                int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_MEMINT prod = 1;
  for (int i = n_dim - 1; i >= 0; --i) {
    if (dims[i] < 1) {
      msg_errstate(KWO_M_BADARRDIM, action, errstate);
      return 0;
    }
    if (!mul_ok(prod, dims[i], &prod)) {
      msg_errstate(KWO_M_ARRAY_TOOMANYELTS, action, errstate);
      return 0;
    }
  }
  KWO_MEMINT bytes;
  if (elt_len < 0 || !mul_ok(elt_len, prod, &bytes)) {
    msg_errstate(KWO_M_ARRAY_TOOMANYELTS, action, errstate);
    return 0;
  }
  *n_elts = prod;
  *arr_len = bytes;
  return 1;
}

// With var, one block holds the header, the data and the trailing guard, and var is made to point
// to it. Without var, only a header is made and data stays null for the caller to attach. On entry
// var carries the wanted type and flags; nothing it held is released here, so it must own nothing.
KWO_ARRAY *make_array(int n_dim, const KWO_MEMINT *dims, KWO_VARIABLE *var, KWO_MEMINT elt_len, int drop, int action,
                      KWO_MSG_ERRSTATE *errstate) {
  UCHAR type = 0, flags = 0;
  if (var) {
    type = var->type;
    flags = var->flags;
    // Cleared before anything can fail, so an error, including a long jump, leaves the variable
    // undefined instead of typed without an array.
    var->type = 0;
    var->flags = 0;
    var->flags2 = 0;
  }
  // Callers pass 1 to 8 dimensions; no dimension at all stands for one element.
  static const KWO_MEMINT one[1] = {1};
  if (n_dim < 1) {
    n_dim = 1;
    dims = one;
  }
  if (n_dim > KWO_MAX_ARRAY_DIM) n_dim = KWO_MAX_ARRAY_DIM;
  // Trailing dimensions of 1 are dropped but the first always stays: {5, 1, 1} becomes {5}, {1, 1}
  // becomes {1}, and {1, 5} is unchanged.
  if (drop)
    while (n_dim > 1 && dims[n_dim - 1] == 1) --n_dim;
  KWO_MEMINT n_elts, arr_len;
  if (!dim_product(n_dim, dims, elt_len, &n_elts, &arr_len, action, errstate)) return nullptr;
  KWO_MEMINT size = KWO_ArrayHeaderSize;
  if (var) {
    // Data, rounded up to 8, and the trailing guard; a length this close to
    // the limit cannot be allocated anyway.
    if (arr_len > INT64_MAX - 64 - size) {
      msg_errstate(KWO_M_ARRAY_TOOMANYELTS, action, errstate);
      return nullptr;
    }
    // For 10 bytes of data this adds 16 + 8 bytes to the header.
    size += round8(arr_len) + 8;
  }
  auto *a = static_cast<KWO_ARRAY *>(KWO_MemAllocErrstate(size, "to make array", action, errstate));
  if (!a) return nullptr;
  std::memset(a, 0, sizeof(KWO_ARRAY));
  std::memcpy(a->guard, &kGuard, 8);
  if (var) {
    a->data = reinterpret_cast<UCHAR *>(a) + KWO_ArrayHeaderSize;
    std::memcpy(a->data + round8(arr_len), &kGuard, 8);
  }
  a->arr_len = arr_len;
  a->elt_len = elt_len;
  a->n_elts = n_elts;
  a->n_dim = static_cast<UCHAR>(n_dim);
  // Unused dimensions are set to 1, so a copy of the whole dim array holds defined values.
  for (int i = 0; i < KWO_MAX_ARRAY_DIM; ++i) a->dim[i] = i < n_dim ? dims[i] : 1;
  if (var) {
    // Heap references must start as zero so that freeing the array cannot release a leftover
    // number. Data of other types is not cleared here; the caller fills it.
    if (is_heap_type(type)) std::memset(a->data, 0, static_cast<size_t>(arr_len));
    var->value.arr = a;
    var->flags = static_cast<UCHAR>(flags | VAR_ARRAY | VAR_DYNAMIC);
    var->type = type;
  }
  return a;
}

// Frees a value. With local == null failures long-jump; otherwise they are
// recorded (not performed) in *local and 0 is returned. The cell is empty
// before anything its value held is released.
int delvar_body(KWO_VARIABLE *var, KWO_MSG_ERRSTATE *local) {
  const int act = local ? MSG_SUPPRESS : MSG_LONGJMP;
  int ok = 1;
  // The release works from this copy while the cell itself already reads as undefined, so code
  // reached during the release cannot find a half-freed value.
  KWO_VARIABLE old = *var;
  // Refused before anything has changed, so the variable stays as it was.
  if (is_heap_type(old.type) && (old.flags & VAR_FILE)) {
    if (local) {
      msg_errstate(KWO_M_NOFILE, act, local, KWO_VarName(var));
      return 0;
    }
    KWO_MessageVarError(KWO_M_NOFILE, var, MSG_LONGJMP);
  }
  var->type = 0;
  var->flags = 0;
  var->flags2 = 0;
  // A value without dynamic memory lives in the cell and can be wiped now. Otherwise the bytes are
  // wiped further down, once the memory has been released.
  if (!(old.flags & VAR_DYNAMIC)) std::memset(&var->value, 0, sizeof var->value);
  // References are dropped while the array still exists, since their numbers are read from its
  // data.
  if (is_heap_type(old.type)) {
    if (old.flags & VAR_ARRAY)
      KWO_HeapDecrRefCount(reinterpret_cast<KWO_HVID *>(old.value.arr->data), old.value.arr->n_elts);
    else
      KWO_HeapDecrRefCount(&old.value.hvid, 1);
  }
  if (!(old.flags & VAR_DYNAMIC)) return 1;
  const char *name = nullptr;
  // Looks up the variable's name only when it is needed. With no local error state the message
  // long-jumps, so the returns after these calls matter only when local is given.
  auto corrupted = [&]() {
    if (!name) name = KWO_VarName(var);
    msg_errstate(KWO_M_ARRDSCBAD, act, local, name);
  };
  if (old.flags & VAR_FILE) {
    KWO_ARRAY *a = old.value.arr;
    if ((old.flags & VAR_STRUCT) && old.value.s.sdef && !old.value.s.sdef->id)
      if (!KWO_StructDefRelease(old.value.s.sdef, act, local)) ok = 0;
    if (!header_guard_ok(a)) {
      corrupted();
      return 0;
    }
    // For a file variable only the descriptor block is released; no element data is touched.
    KWO_MemFree(a);
    std::memset(&var->value, 0, sizeof var->value);
    return ok;
  }
  if (old.flags & VAR_ARRAY) {
    KWO_ARRAY *a = old.value.arr;
    if (!header_guard_ok(a)) {
      corrupted();
      return 0;
    }
    if (old.flags & VAR_STRUCT) {
      KWO_StructDefPtr sdef = old.value.s.sdef;
      // Heap references and strings inside the records go first, while the definition that
      // describes their layout still exists. The definition is released afterwards, and only if
      // its id is zero.
      if (sdef && a->data) {
        KWO_StructDataDecrRef(sdef, a->data, a->n_elts);
        if (!KWO_StructDataFreeStrings(sdef, a->data, a->n_elts, act, local)) ok = 0;
      }
      if (sdef && !sdef->id)
        if (!KWO_StructDefRelease(sdef, act, local)) ok = 0;
    }
    // Copied out because the descriptor is freed before the callback runs.
    auto free_cb = a->free_cb;
    UCHAR *data = a->data;
    UCHAR aflags = a->flags;
    KWO_ULONG64 cb_arg = a->cb_arg;
    if (old.type == TYP_STRING && data) {
      if (local) {
        if (!KWO_StrDeleteErrstate(reinterpret_cast<KWO_STRING *>(data), a->n_elts, act, local)) ok = 0;
      } else {
        KWO_StrDelete(reinterpret_cast<KWO_STRING *>(data), a->n_elts);
      }
    }
    // An array with a damaged guard is reported and left allocated rather than handed to the
    // allocator. Imported arrays are exempt, having no guard after their data.
    if (!(aflags & KWO_A_NO_GUARD) && data && !trailer_guard_ok(a)) {
      corrupted();
      return 0;
    }
    // Data placed by make_array is in this same block and goes with it. For imported arrays only
    // the descriptor is freed here, and the data is left to the callback below.
    KWO_MemFree(a);
    std::memset(&var->value, 0, sizeof var->value);
    if (data && free_cb) {
      // The flag tells which of two signatures the stored pointer has: data with the caller's
      // argument, or data with a status and an error state. The status starts at 1, so a callback
      // that ignores it counts as successful.
      if (aflags & KWO_A_FREECB2) {
        reinterpret_cast<KWO_ARRAY_FREE_CB2>(free_cb)(data, cb_arg);
      } else {
        int cb_ok = 1;
        reinterpret_cast<KWO_ARRAY_FREE_CB_EX>(free_cb)(data, &cb_ok, local ? MSG_SUPPRESS : MSG_LONGJMP, local);
        if (!cb_ok) ok = 0;
      }
    }
    return ok;
  }
  if (old.type == TYP_STRING) {
    if (local) {
      if (!KWO_StrDeleteErrstate(&old.value.str, 1, act, local)) ok = 0;
    } else {
      KWO_StrDelete(&old.value.str, 1);
    }
  }
  std::memset(&var->value, 0, sizeof var->value);
  return ok;
}

// A value that may hold heap references is freed whole before the heap
// variables it was the last to hold are destroyed: their CLEANUP may reach
// the cell, or free what holds it.
int delvar_core(KWO_VARIABLE *var, KWO_MSG_ERRSTATE *local) {
  // The hold lasts until this function returns, so delvar_body has finished by the time it ends.
  // It is asked for only when the type can hold references, directly or inside a structure.
  kwo_heap::StoreHold hold(is_heap_type(var->type) || (var->flags & VAR_STRUCT));
  return delvar_body(var, local);
}

// Bit t of mask stands for type code t. A structure is tested as a type itself first and then
// searched tag by tag, nested structures included; *type_out receives the first match and is
// untouched when there is none.
bool contains_type(KWO_VARIABLE *var, int mask, int *type_out) {
  int t = var->type;
  if (t == TYP_STRUCT) {
    if (mask & (1 << TYP_STRUCT)) {
      *type_out = t;
      return true;
    }
    KWO_StructDefPtr sdef = var->value.s.sdef;
    if (!sdef) return false;
    for (int i = 0; i < sdef->ntags; ++i) {
      KWO_VARIABLE *tv = &sdef->tags[i].var;
      if (tv->type > KWO_MAX_TYPE) {
        KWO_Message(KWO_M_INTERR, MSG_RET, "Unknown type in KWO_VarContainsType()");
        return false;
      }
      if (contains_type(tv, mask, type_out)) return true;
    }
    return false;
  }
  if (mask & (1 << t)) {
    *type_out = t;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

// Failure long-jumps, so when this returns both outputs are set.
KWO_EXPORT int KWO_DimProduct(int n_dim, const KWO_MEMINT *dims, KWO_MEMINT elt_len, KWO_MEMINT *n_elts,
                              KWO_MEMINT *arr_len) {
  return dim_product(n_dim, dims, elt_len, n_elts, arr_len, MSG_LONGJMP, nullptr);
}

KWO_EXPORT KWO_ARRAY *KWO_MakeArray(int n_dim, const KWO_MEMINT *dims, KWO_VARIABLE *var, KWO_MEMINT elt_len) {
  return make_array(n_dim, dims, var, elt_len, 1, MSG_LONGJMP, nullptr);
}

KWO_EXPORT KWO_ARRAY *KWO_MakeArrayErrstate(int n_dim, const KWO_MEMINT *dims, KWO_VARIABLE *var, KWO_MEMINT elt_len,
                                            int drop_trailing_ones, int action, KWO_MSG_ERRSTATE *errstate) {
  return make_array(n_dim, dims, var, elt_len, drop_trailing_ones, action, errstate);
}

KWO_EXPORT KWO_VARIABLE *KWO_ImportArray(int n_dim, const KWO_MEMINT *dims, int type, UCHAR *data,
                                         void (*free_cb)(void), KWO_StructDefPtr sdef) {
  KWO_VARIABLE *tmp = KWO_Gettmp();
  KWO_MEMINT elt = (type == TYP_STRUCT) ? (sdef ? sdef->length : 0) : KWO_TypeSizeFunc(type);
  // Passing no variable makes a descriptor alone, with null data; the caller's memory is attached
  // just below.
  KWO_ARRAY *a = KWO_MakeArray(n_dim, dims, nullptr, elt);
  // The caller's memory has no guard word after it. Without this flag, delvar_body would read past
  // the end of the data and report the array as corrupt.
  a->flags |= KWO_A_NO_GUARD;
  // May be null, in which case freeing the variable leaves the data alone.
  a->free_cb = free_cb;
  a->data = data;
  tmp->type = static_cast<UCHAR>(type);
  tmp->value.arr = a;
  tmp->flags |= VAR_ARRAY | VAR_DYNAMIC;
  if (type == TYP_STRUCT) {
    tmp->flags |= VAR_STRUCT;
    tmp->value.s.sdef = sdef;
    KWO_StructDefAddRef(sdef);
  } else if (is_heap_type(type) && data) {
    // The imported elements are counted as references now because delvar_body takes the same
    // number off when the array is freed.
    KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(data), a->n_elts);
  }
  return tmp;
}

KWO_EXPORT KWO_VARIABLE *KWO_ImportNamedArray(const char *name, int n_dim, const KWO_MEMINT *dims, int type,
                                              UCHAR *data, void (*free_cb)(void), KWO_StructDefPtr sdef) {
  KWO_VARIABLE *v = KWO_FindNamedVariableLevel(name, 1, 1);
  // The name is looked up before the import, so a failure here leaves the caller's data untouched
  // and its callback uncalled.
  if (!v) return nullptr;
  KWO_VARIABLE *tmp = KWO_ImportArray(n_dim, dims, type, data, free_cb, sdef);
  KWO_VarCopy(tmp, v);
  return v;
}

KWO_EXPORT void KWO_Delvar(KWO_VARIABLE *var) { delvar_core(var, nullptr); }

KWO_EXPORT int KWO_DelvarErrstate(KWO_VARIABLE *var, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_MSG_ERRSTATE local;
  std::memset(&local, 0, sizeof local);
  // Errors are collected quietly in local while the release carries on, and the caller's action is
  // applied only afterwards. A long jump therefore cannot interrupt the clean-up half way.
  if (delvar_core(var, &local)) return 1;
  if (errstate) *errstate = local;
  KWO_MessageThrowErrstate(action, errstate ? errstate : &local);
  return 0;
}

KWO_EXPORT void KWO_VarEnsureSimple(KWO_VARIABLE *var) {
  int code = kSimpleRequired[clamp_type(var->type)];
  // When the type is wrong as well, this message returns so that the second one can follow;
  // otherwise it long-jumps itself.
  if (var->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, var, code ? MSG_RET : MSG_LONGJMP);
  if (code) KWO_MessageVarError(code, var, MSG_LONGJMP);
}

KWO_EXPORT int KWO_VarEnsureSimpleErrstate(KWO_VARIABLE *var, int action, KWO_MSG_ERRSTATE *errstate) {
  int code = kSimpleRequired[clamp_type(var->type)];
  // Only one error fits the error state, so a wrong type takes precedence over a file variable,
  // unlike in KWO_VarEnsureSimple, which reports both.
  if (!code && (var->flags & VAR_FILE)) code = KWO_M_NOFILE;
  if (!code) return 1;
  msg_errstate(code, action, errstate, KWO_VarName(var));
  return 0;
}

KWO_EXPORT void KWO_VarGetData(KWO_VARIABLE *var, KWO_MEMINT *n, char **data, int ensure_simple) {
  // An undefined variable is refused even when ensure_simple is 0, as it has no data to point to.
  if (var->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, var, MSG_LONGJMP);
  if (ensure_simple) {
    if ((var->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(var->type)) KWO_VarEnsureSimple(var);
  } else if (var->flags & VAR_FILE) {
    KWO_MessageVarError(KWO_M_NOFILE, var, MSG_LONGJMP);
  }
  *data = value_data(var, n);
}

KWO_EXPORT int KWO_VarContainsType(KWO_VARIABLE *var, int mask, int *type_out) {
  int dummy;
  if (!type_out) type_out = &dummy;
  if (var->type > KWO_MAX_TYPE) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "Unknown type in KWO_VarContainsType()");
    return 0;
  }
  return contains_type(var, mask, type_out) ? 1 : 0;
}

// Up to three faults are reported in a fixed order: not a named variable, a file variable, a
// refused type. Only the last one that applies long-jumps; the earlier ones print and return. A
// temporary of a refused type thus gives two messages and then the jump. If nothing applies, the
// function simply returns.
KWO_EXPORT void KWO_VarTypeError(KWO_VARIABLE *var, int mask, int contains, int need_named, int refuse_file) {
  int t = var->type;
  bool hit;
  if (contains) {
    // t becomes the type that was found, so for a structure the message concerns the offending
    // tag's type rather than the structure.
    hit = KWO_VarContainsType(var, mask, &t) != 0;
  } else {
    // The range test comes first to keep the shift within the mask's bits.
    hit = t <= KWO_MAX_TYPE && (mask & (1 << t));
  }
  bool named_fail = need_named && (var->flags & (VAR_CONSTANT | VAR_TEMPORARY));
  bool file_fail = refuse_file && (var->flags & VAR_FILE);
  if (named_fail) KWO_MessageVarError(KWO_M_NOEXPR, var, (file_fail || hit) ? MSG_RET : MSG_LONGJMP);
  if (file_fail) KWO_MessageVarError(KWO_M_NOFILE, var, hit ? MSG_RET : MSG_LONGJMP);
  if (hit)
    KWO_MessageVarError(contains ? kContainsNotAllowed[clamp_type(t)] : kNotAllowed[clamp_type(t)], var, MSG_LONGJMP);
}

// Compares shape and, for structures, the definition, but not the basic type: an integer and a
// float array of 3 by 4 match, while 3 by 4 and 4 by 3 do not. With issue set, a mismatch
// long-jumps instead of returning 0.
KWO_EXPORT int KWO_VarShapesMatch(KWO_VARIABLE *a, KWO_VARIABLE *b, const char *b_text, int issue) {
  if (a->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, a, MSG_LONGJMP);
  if (b->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, b, MSG_LONGJMP);
  bool match = (a->flags & VAR_NOT_SCALAR) == (b->flags & VAR_NOT_SCALAR);
  if (match && (a->flags & VAR_ARRAY)) {
    const KWO_ARRAY *x = a->value.arr, *y = b->value.arr;
    match = x->n_dim == y->n_dim;
    for (int i = 0; match && i < x->n_dim; ++i) match = x->dim[i] == y->dim[i];
  }
  if (match && (a->flags & VAR_STRUCT))
    match = a->value.s.sdef == b->value.s.sdef || KWO_StructDefsMatch(a->value.s.sdef, b->value.s.sdef);
  if (match) return 1;
  if (issue) KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(a), b_text ? b_text : "");
  return 0;
}

KWO_EXPORT KWO_MEMINT KWO_VarDataSize(KWO_VARIABLE *var) {
  if (var->flags & VAR_FILE) return 0;
  KWO_MEMINT n;
  char *data = value_data(var, &n);
  KWO_MEMINT size = (var->flags & VAR_ARRAY) ? var->value.arr->arr_len : KWO_TypeSizeFunc(var->type);
  if (var->type == TYP_STRING) {
    auto *s = reinterpret_cast<KWO_STRING *>(data);
    // Adds the text of each non-empty string plus its terminator to the descriptors already
    // counted, so "abc" and an empty string add 4 bytes. Strings inside structures are not
    // included.
    for (KWO_MEMINT i = 0; i < n; ++i)
      if (s[i].slen) size += s[i].slen + 1;
  }
  return size;
}

KWO_EXPORT void KWO_DimsFromArgs(int argc, KWO_VARIABLE *argv[], int *n_dim, KWO_MEMINT *dims) {
  // A single array supplies all dimensions; a single scalar falls through and is one dimension. An
  // undefined argument is taken here too, so that the error names the variable.
  if (argc == 1 && (argv[0]->flags & VAR_ARRAY || argv[0]->type == TYP_UNDEFINED)) {
    KWO_VARIABLE *v = argv[0];
    if (v->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, v, MSG_LONGJMP);
    if ((v->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(v->type)) KWO_VarEnsureSimple(v);
    KWO_MEMINT n = v->value.arr->n_elts;
    // Checked before the copy, because dims has room for no more than KWO_MAX_ARRAY_DIM values.
    if (n > KWO_MAX_ARRAY_DIM) KWO_Message_BADARRDNUM(MSG_LONGJMP);
    KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG64);
    std::memcpy(dims, c->value.arr->data, static_cast<size_t>(n) * sizeof(KWO_MEMINT));
    // The conversion can hand back the argument itself, which is the caller's and must not be
    // deleted.
    if (c != v) KWO_Deltmp(c);
    *n_dim = static_cast<int>(n);
    return;
  }
  if (argc > KWO_MAX_ARRAY_DIM) KWO_Message_BADARRDNUM(MSG_LONGJMP);
  for (int i = 0; i < argc; ++i) dims[i] = KWO_MEMINTScalar(argv[i]);
  *n_dim = argc;
}

// The first dimension varies fastest. A scalar gives *n_dim 0 and accepts any index, leaving subs
// unset. An index outside the array returns 0 and writes nothing.
KWO_EXPORT int KWO_VarArrayIndicesFrom1D(KWO_VARIABLE *var, KWO_MEMINT index, int *n_dim, KWO_MEMINT *subs) {
  if (!(var->flags & VAR_NOT_SCALAR)) {
    *n_dim = 0;
    return 1;
  }
  const KWO_ARRAY *a = var->value.arr;
  if (index < 0 || index >= a->n_elts) return 0;
  int n = a->n_dim;
  *n_dim = n;
  if (n == 1) {
    subs[0] = index;
    return 1;
  }
  if (n == 2) {
    // In a 3 by 4 array, index 7 gives subscripts 1 and 2, since 7 = 1 + 2 * 3.
    subs[0] = index % a->dim[0];
    subs[1] = index / a->dim[0];
    return 1;
  }
  KWO_MEMINT p[KWO_MAX_ARRAY_DIM];
  p[0] = a->dim[0];
  // p[j] is the number of elements spanned by dimensions 0 to j. For {3, 4, 5} it is 3, 12, 60,
  // and index 43 gives 43 / 12 = 3, remainder 7, then 7 / 3 = 2 and 7 % 3 = 1: subscripts 1, 2, 3.
  for (int j = 1; j < n; ++j) p[j] = p[j - 1] * a->dim[j];
  subs[n - 1] = index / p[n - 2];
  for (int j = n - 2; j >= 1; --j) {
    index %= p[j];
    subs[j] = index / p[j - 1];
  }
  subs[0] = index % p[0];
  return 1;
}

KWO_EXPORT char *KWO_VarMakeTempFromTemplate(KWO_VARIABLE *tmpl, int type, KWO_StructDefPtr sdef,
                                             KWO_VARIABLE **var_out, int zero) {
  if (type == TYP_STRUCT && !sdef && tmpl->type == TYP_STRUCT) sdef = tmpl->value.s.sdef;
  // Such records hold strings or references that are released with the variable, so their bytes
  // must start as zero even if the caller did not ask for it.
  if (type == TYP_STRUCT && sdef && sdef->contains_dynamic) zero = 1;
  if (tmpl->flags & VAR_NOT_SCALAR) {
    const KWO_ARRAY *a = tmpl->value.arr;
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    std::memcpy(dims, a->dim, sizeof dims);
    if (type == TYP_STRUCT) return KWO_MakeTempStruct(sdef, a->n_dim, dims, var_out, zero);
    return KWO_MakeTempArray(type, a->n_dim, dims, zero ? 0 : 1, var_out);
  }
  // A structure value is kept in an array even when there is only one, so a scalar template yields
  // a vector of one element.
  if (type == TYP_STRUCT) return KWO_MakeTempStructVector(sdef, 1, var_out, zero);
  KWO_VARIABLE *v = KWO_Gettmp();  // value bytes already zero
  v->type = static_cast<UCHAR>(type);
  // delvar_body returns early for values without this flag, so without it a string stored here
  // later would not be freed.
  if (type == TYP_STRING) v->flags |= VAR_DYNAMIC;
  *var_out = v;
  return reinterpret_cast<char *>(&v->value);
}

// An array comes back as it is. Otherwise the result is either var itself, now holding a
// one-element array, or a new temporary, so callers must go on with the returned pointer.
KWO_EXPORT KWO_VARIABLE *KWO_VarScalarToArray(KWO_VARIABLE *var, int replace) {
  if (var->flags & VAR_ARRAY) return var;
  if (var->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, var, MSG_LONGJMP);
  if (var->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, var, MSG_LONGJMP);
  KWO_VARIABLE *tmp;
  char *data = KWO_MakeTempVector(var->type, 1, 1, &tmp);
  std::memcpy(data, &var->value, static_cast<size_t>(KWO_TypeSizeFunc(var->type)));
  // The plain byte copy leaves a string or heap reference shared by both variables, so this has to
  // run before either of them is freed.
  own_elements(var->type, nullptr, data, 1);
  if (var->flags & VAR_BOOLEAN) tmp->flags |= VAR_BOOLEAN;
  // Constants and temporaries are not overwritten even when replacement is asked for; the caller
  // gets the new temporary instead.
  if (replace && !(var->flags & (VAR_CONSTANT | VAR_TEMPORARY))) {
    KWO_VarCopy(tmp, var);
    return var;
  }
  return tmp;
}

}  // extern "C"
