// Storing values into cells: scalars given as C values, compiled constants
// and the values of other cells. A temporary source is moved, string text is
// duplicated, and heap references are counted up before old ones are dropped.
#include <cstring>

#include "objects/heap_fast.h"
#include "values/values_int.h"

using namespace kwo_values;

namespace kwo_values {

void own_elements(int type, KWO_StructDefPtr sdef, char *data, KWO_MEMINT n) {
  if (n <= 0 || !data) return;
  if (type == TYP_STRING) {
    KWO_StrDup(reinterpret_cast<KWO_STRING *>(data), n);
  } else if (is_heap_type(type)) {
    KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(data), n);
  } else if (type == TYP_STRUCT && sdef) {
    KWO_StructDataIncrRef(sdef, reinterpret_cast<UCHAR *>(data), n);
    KWO_StructDataDupStrings(sdef, reinterpret_cast<UCHAR *>(data), n);
  }
}

}  // namespace kwo_values

namespace {

void refuse_store(KWO_VARIABLE *var) { KWO_MessageVarError(KWO_M_WRITE_TO_TEMP, var, MSG_LONGJMP); }

}  // namespace

extern "C" {

KWO_EXPORT void KWO_StoreScalar(KWO_VARIABLE *var, int type, KWO_ALLTYPES *value) {
  if (var->flags & (VAR_CONSTANT | VAR_TEMPORARY)) refuse_store(var);
  // Read the value first: it may live in the very cell being overwritten.
  KWO_ALLTYPES v;
  size_t size = 0;
  switch (type) {
    case TYP_BYTE: size = 1; break;
    case TYP_INT: case TYP_UINT: size = 2; break;
    case TYP_LONG: case TYP_FLOAT: case TYP_ULONG: case TYP_POINTER: case TYP_OBJREF: size = 4; break;
    case TYP_DOUBLE: case TYP_COMPLEX: case TYP_LONG64: case TYP_ULONG64: size = 8; break;
    case TYP_DCOMPLEX: case TYP_STRING: size = 16; break;
    default:
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Bad type code in KWO_StoreScalar");
  }
  std::memset(&v, 0, sizeof v);
  std::memcpy(&v, value, size);
  if (is_heap_type(type)) KWO_HeapIncrRefCount(&v.hvid, 1);
  if (type == TYP_STRING) KWO_StrDup(&v.str, 1);
  // A string whose text was static keeps sharing it; KWO_StrDup copied dynamic text.
  kwo_heap::StoreHold hold;
  KWO_Delvar(var);
  var->type = static_cast<UCHAR>(type);
  var->flags = (type == TYP_STRING) ? VAR_DYNAMIC : 0;
  var->flags2 = 0;
  var->value = v;
}

KWO_EXPORT void KWO_StoreScalarMEMINT(KWO_VARIABLE *var, KWO_MEMINT v) {
  KWO_ALLTYPES a;
  std::memset(&a, 0, sizeof a);
  if (static_cast<KWO_ULONG64>(v) < 0x80000000ULL) {
    a.l = static_cast<KWO_LONG>(v);
    KWO_StoreScalar(var, TYP_LONG, &a);
  } else {
    a.l64 = v;
    KWO_StoreScalar(var, TYP_LONG64, &a);
  }
}

KWO_EXPORT void KWO_StoreScalarFILEINT(KWO_VARIABLE *var, KWO_FILEINT v) { KWO_StoreScalarMEMINT(var, v); }

KWO_EXPORT void KWO_StoreScalarFromPtr(KWO_VARIABLE *var, int type, const void *src) {
  KWO_ALLTYPES a;
  std::memset(&a, 0, sizeof a);
  int size = KWO_TypeSizeFunc(static_cast<unsigned>(type));
  if (size > 0) std::memcpy(&a, src, static_cast<size_t>(size));
  KWO_StoreScalar(var, type, &a);
}

KWO_EXPORT void KWO_StoreScalarZero(KWO_VARIABLE *var, int type) {
  KWO_ALLTYPES a;
  std::memset(&a, 0, sizeof a);
  KWO_StoreScalar(var, type, &a);
}

KWO_EXPORT void KWO_VarStoreConstant(KWO_VARIABLE *constant, KWO_VARIABLE *var, const char *data) {
  if (constant->type != TYP_STRUCT) {
    KWO_ALLTYPES a;
    std::memset(&a, 0, sizeof a);
    int size = KWO_TypeSizeFunc(constant->type);
    if (size > 0) std::memcpy(&a, data, static_cast<size_t>(size));
    KWO_StoreScalar(var, constant->type, &a);
    if (constant->flags & VAR_BOOLEAN) var->flags |= VAR_BOOLEAN;
    return;
  }
  if (var->flags & (VAR_CONSTANT | VAR_TEMPORARY)) refuse_store(var);
  KWO_StructDefPtr sdef = constant->value.s.sdef;
  kwo_heap::StoreHold hold;
  KWO_Delvar(var);
  var->type = TYP_STRUCT;
  KWO_MEMINT dims[1] = {1};
  KWO_ARRAY *a = KWO_MakeArray(1, dims, var, sdef->length);
  var->flags |= VAR_STRUCT;
  var->value.s.sdef = sdef;
  KWO_StructDefAddRef(sdef);
  std::memcpy(a->data, data, static_cast<size_t>(sdef->length));
  own_elements(TYP_STRUCT, sdef, reinterpret_cast<char *>(a->data), 1);
}

KWO_EXPORT void KWO_VarCopy(KWO_VARIABLE *src, KWO_VARIABLE *dst) {
  if (src == dst) return;
  if (src->type == TYP_UNDEFINED && !(src->flags & VAR_NULL)) KWO_MessageVarError(KWO_M_UNDEFVAR, src, MSG_LONGJMP);
  // An old value that may hold heap references is released once the new one
  // is in: what its release frees may be src, or hold dst.
  bool keep_old = is_heap_type(dst->type) || (dst->flags & VAR_STRUCT);
  KWO_VARIABLE old;
  if (keep_old) old = *dst;
  bool src_tmp = (src->flags & VAR_TEMPORARY) != 0;
  if (is_heap_type(src->type) && !src_tmp) {
    KWO_MEMINT n;
    char *ids = value_data(src, &n);
    if (!(src->flags & VAR_FILE)) KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(ids), n);
  }
  if (dst->flags & (VAR_CONSTANT | VAR_DYNAMIC)) {
    if ((dst->flags & VAR_CONSTANT) || (dst->flags & VAR_TEMPORARY)) {
      if (is_heap_type(src->type) && !src_tmp && !(src->flags & VAR_FILE)) {
        // Undo the counts taken above before refusing.
        KWO_MEMINT n;
        char *ids = value_data(src, &n);
        KWO_HeapDecrRefCount(reinterpret_cast<KWO_HVID *>(ids), n);
      }
      refuse_store(dst);
    }
    if (!keep_old) KWO_Delvar(dst);
  }
  UCHAR dst_tmp = dst->flags & VAR_TEMPORARY;
  *dst = *src;
  dst->flags2 = 0;
  dst->flags = static_cast<UCHAR>((src->flags & ~(VAR_CONSTANT | VAR_TEMPORARY)) | dst_tmp);
  if (src_tmp) {
    KWO_Freetmp(src);
  } else if (src->flags & VAR_FILE) {
    auto *a = static_cast<KWO_ARRAY *>(KWO_MemAllocMSG_LONGJMP(sizeof(KWO_ARRAY), "Copying file var"));
    std::memcpy(a, src->value.arr, sizeof(KWO_ARRAY));
    a->free_cb = nullptr;
    dst->value.arr = a;
    if (src->flags & VAR_STRUCT) KWO_StructDefAddRef(dst->value.s.sdef);
  } else if (src->flags & VAR_ARRAY) {
    const KWO_ARRAY *sa = src->value.arr;
    // The new array is built on dst: give dst an empty value first so that a
    // failure cannot leave it pointing at src's descriptor.
    dst->value.arr = nullptr;
    UCHAR flags = dst->flags;
    dst->flags = static_cast<UCHAR>(flags & ~(VAR_ARRAY | VAR_STRUCT | VAR_DYNAMIC));
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    std::memcpy(dims, sa->dim, sizeof dims);
    KWO_ARRAY *da = KWO_MakeArray(sa->n_dim, dims, dst, sa->elt_len);
    // The new array is dst's own, also when src's data is not (a system
    // variable's array over fixed data).
    dst->flags = static_cast<UCHAR>(flags | VAR_DYNAMIC);
    dst->value.arr = da;
    if (sa->arr_len) std::memcpy(da->data, sa->data, static_cast<size_t>(sa->arr_len));
    if (src->flags & VAR_STRUCT) {
      dst->value.s.sdef = src->value.s.sdef;
      own_elements(TYP_STRUCT, src->value.s.sdef, reinterpret_cast<char *>(da->data), da->n_elts);
      KWO_StructDefAddRef(src->value.s.sdef);
    } else if (src->type == TYP_STRING) {
      KWO_StrDup(reinterpret_cast<KWO_STRING *>(da->data), da->n_elts);
    }
  } else if (src->type == TYP_STRING) {
    KWO_StrDup(&dst->value.str, 1);
    dst->flags |= VAR_DYNAMIC;
  }
  if (keep_old) KWO_Delvar(&old);
}

KWO_EXPORT void KWO_VarCopy_strip(KWO_VARIABLE *src, KWO_VARIABLE *dst, int strip) {
  if (src == dst) return;
  if (src->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, src, MSG_LONGJMP);
  kwo_heap::StoreHold hold;
  if (dst->flags & VAR_DYNAMIC) {
    UCHAR keep = dst->flags & VAR_TEMPORARY;
    KWO_Delvar(dst);
    dst->flags = keep;
  } else if (is_heap_type(dst->type) && !(dst->flags & VAR_NOT_SCALAR)) {
    KWO_HVID id = dst->value.hvid;
    dst->value.hvid = 0;
    KWO_HeapDecrRefCount(&id, 1);
  }
  if (src->flags & VAR_TEMPORARY) {
    UCHAR dst_tmp = dst->flags & VAR_TEMPORARY;
    *dst = *src;
    dst->flags2 = 0;
    dst->flags = static_cast<UCHAR>((src->flags & ~(VAR_CONSTANT | VAR_TEMPORARY)) | dst_tmp);
    cell_clear(src);
    src->flags = VAR_TEMPORARY;
    return;
  }
  if (!strip || (src->flags & VAR_CONSTANT)) {
    KWO_VarCopy(src, dst);
    return;
  }
  *dst = *src;
  cell_clear(src);
}

}  // extern "C"
