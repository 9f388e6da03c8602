// SIZE and its result builder, the routines ASSOC and TEMPORARY, and the
// registration of the value model's routines.
#include <cstddef>
#include <cstring>
#include <exception>

#include "runtime/areas.h"
#include "values/values_int.h"

using namespace kwo_values;

namespace kwo_values {
KWO_VARIABLE *rtn_byte(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_long(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_long64(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_uint(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_ulong(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_ulong64(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_float(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_double(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_dcomplex(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *rtn_fix(int argc, KWO_VARIABLE *argv[], char *argk);
}  // namespace kwo_values

namespace {

#define KW_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))


struct SizeKw {
  int free_required;
  int forms;  // one bit per form keyword given
  KWO_LONG l64;
};

KWO_KWDEF g_size_kw[] = {
    {"DIMENSIONS", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_DIMENSIONS), nullptr, KW_OFF(SizeKw, forms)},
    {"FILE_LUN", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_FILE_LUN), nullptr, KW_OFF(SizeKw, forms)},
    {"FILE_OFFSET", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_FILE_OFFSET), nullptr, KW_OFF(SizeKw, forms)},
    {"L64", TYP_LONG, 1, 0, nullptr, KW_OFF(SizeKw, l64)},
    {"N_DIMENSIONS", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_N_DIMENSIONS), nullptr, KW_OFF(SizeKw, forms)},
    {"N_ELEMENTS", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_N_ELEMENTS), nullptr, KW_OFF(SizeKw, forms)},
    {"SNAME", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_SNAME), nullptr, KW_OFF(SizeKw, forms)},
    {"STRUCTURE", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_STRUCTURE), nullptr, KW_OFF(SizeKw, forms)},
    {"TNAME", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_TNAME), nullptr, KW_OFF(SizeKw, forms)},
    {"TYPE", TYP_LONG, 1, KWO_KWF_VALUE | (1 << KWO_SIZE_FORM_TYPE), nullptr, KW_OFF(SizeKw, forms)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct AssocKw {
  int free_required;
  KWO_LONG packed;
};

KWO_KWDEF g_assoc_kw[] = {{"PACKED", TYP_LONG, 1, 0, nullptr, KW_OFF(AssocKw, packed)},
                          {nullptr, 0, 0, 0, nullptr, nullptr}};

// A LONG or LONG64 result vector from 64-bit values.
KWO_VARIABLE *int_vector(const KWO_MEMINT *v, int n, bool use64) {
  KWO_VARIABLE *tmp;
  char *data = KWO_MakeTempVector(use64 ? TYP_LONG64 : TYP_LONG, n, 1, &tmp);
  for (int i = 0; i < n; ++i) {
    if (use64) {
      KWO_LONG64 x = v[i];
      std::memcpy(data + i * 8, &x, 8);
    } else {
      KWO_LONG x = static_cast<KWO_LONG>(v[i]);
      std::memcpy(data + i * 4, &x, 4);
    }
  }
  return tmp;
}

KWO_VARIABLE *int_scalar(KWO_MEMINT v, bool use64) {
  return use64 ? KWO_GettmpLong64(v) : KWO_GettmpLong(static_cast<KWO_LONG>(v));
}

template <typename T> void put(KWO_STRUCTDEF *def, int tag, char *data, T v) {
  std::memcpy(data + def->tags[tag].offset, &v, sizeof v);
}

}  // namespace

extern "C" {

KWO_EXPORT KWO_VARIABLE *KWO_MakeSizeResult(int form, int l64, int type, int var_flags, KWO_ARRAY *desc,
                                            const char *struct_name) {
  const bool is_file = (var_flags & VAR_FILE) != 0;
  KWO_MEMINT n_elts = type == TYP_UNDEFINED ? 0 : (desc ? desc->n_elts : 1);
  int n_dims = desc ? desc->n_dim : 0;
  KWO_MEMINT offset = (is_file && desc) ? static_cast<KWO_MEMINT>(reinterpret_cast<uintptr_t>(desc->data)) : 0;
  bool use64 = l64 || n_elts >= 2147483648LL ||
               ((form == KWO_SIZE_FORM_FILE_OFFSET || form == KWO_SIZE_FORM_STRUCTURE) && offset >= 2147483648LL);
  const char *tname = KWO_TYPE_PLAIN_NAME(type);
  switch (form) {
    case KWO_SIZE_FORM_DEFAULT: {
      KWO_MEMINT v[KWO_MAX_ARRAY_DIM + 3];
      int k = 0;
      v[k++] = n_dims;
      for (int i = 0; i < n_dims; ++i) v[k++] = desc->dim[i];
      v[k++] = type;
      v[k++] = n_elts;
      return int_vector(v, k, use64);
    }
    case KWO_SIZE_FORM_DIMENSIONS: {
      if (!n_dims) return int_scalar(0, use64);
      KWO_MEMINT v[KWO_MAX_ARRAY_DIM];
      for (int i = 0; i < n_dims; ++i) v[i] = desc->dim[i];
      return int_vector(v, n_dims, use64);
    }
    case KWO_SIZE_FORM_FILE_LUN: return KWO_GettmpLong(is_file && desc ? desc->file_unit : 0);
    case KWO_SIZE_FORM_FILE_OFFSET: return int_scalar(offset, use64);
    case KWO_SIZE_FORM_N_ELEMENTS: return int_scalar(n_elts, use64);
    case KWO_SIZE_FORM_N_DIMENSIONS: return KWO_GettmpLong(n_dims);
    case KWO_SIZE_FORM_STRUCTURE: {
      KWO_STRUCTDEF *def = use64 ? KWO_StructDefSize64() : KWO_StructDefSize();
      KWO_VARIABLE *tmp;
      char *data = KWO_MakeTempStructVector(def, 1, &tmp, 1);
      KWO_StrStore(reinterpret_cast<KWO_STRING *>(data + def->tags[0].offset), tname);
      KWO_StrStore(reinterpret_cast<KWO_STRING *>(data + def->tags[1].offset), struct_name ? struct_name : "");
      put<KWO_INT>(def, 2, data, static_cast<KWO_INT>(type));
      put<KWO_INT>(def, 3, data, static_cast<KWO_INT>(is_file && desc ? desc->file_unit : 0));
      if (use64) {
        put<KWO_LONG64>(def, 4, data, offset);
        put<KWO_LONG64>(def, 5, data, n_elts);
      } else {
        put<KWO_LONG>(def, 4, data, static_cast<KWO_LONG>(offset));
        put<KWO_LONG>(def, 5, data, static_cast<KWO_LONG>(n_elts));
      }
      put<KWO_LONG>(def, 6, data, n_dims);
      for (int i = 0; i < n_dims; ++i) {
        char *d = data + def->tags[7].offset;
        if (use64) {
          KWO_LONG64 x = desc->dim[i];
          std::memcpy(d + i * 8, &x, 8);
        } else {
          KWO_LONG x = static_cast<KWO_LONG>(desc->dim[i]);
          std::memcpy(d + i * 4, &x, 4);
        }
      }
      return tmp;
    }
    case KWO_SIZE_FORM_TNAME: return KWO_StrToSTRING(tname);
    case KWO_SIZE_FORM_TYPE: return KWO_GettmpLong(type);
    case KWO_SIZE_FORM_SNAME: return KWO_StrToSTRING(struct_name ? struct_name : "");
    default:
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "bad SIZE_RESULT type in KWO_MakeSizeResult()");
      return nullptr;
  }
}

KWO_EXPORT int KWO_SizeKeywordsProcess(int argc, KWO_VARIABLE *argv[], char *argk, int *out_form, int *out_l64) {
  SizeKw kw;
  std::memset(&kw, 0, sizeof kw);
  int n = argc;
  if (argk) {
    n = KWO_KWProcessByOffset(argc, argv, argk, g_size_kw, nullptr, 1, &kw);
    if (kw.free_required) KWO_KWFree();
  }
  int form = 0, count = 0;
  for (int f = 1; f <= KWO_SIZE_FORM_SNAME; ++f)
    if (kw.forms & (1 << f)) {
      form = f;
      ++count;
    }
  if (count > 1) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  *out_form = form;
  *out_l64 = kw.l64 != 0;
  return n;
}

KWO_EXPORT void KWO_OverloadSizeDims(KWO_VARIABLE *obj, int *out_flags, KWO_ARRAY *desc) {
  std::memset(desc, 0, sizeof *desc);
  desc->n_elts = 1;
  *out_flags = 0;
  KWO_VARIABLE *res = KWO_Gettmp();
  KWO_OverloadCallMethod("_OVERLOADSIZE", obj, res, 0, nullptr);
  auto illegal = [&]() { KWO_Message(KWO_M_OBJ_OVLILLEGALVALUE, MSG_LONGJMP, "_overloadSize", KWO_VarName(obj)); };
  if (res->type == TYP_UNDEFINED || (res->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(res->type)) illegal();
  KWO_VARIABLE *c = KWO_VarTypeConvert(res, TYP_LONG64);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(c, &n, &data, 1);
  if (n > KWO_MAX_ARRAY_DIM) illegal();
  KWO_MEMINT vals[KWO_MAX_ARRAY_DIM];
  std::memcpy(vals, data, static_cast<size_t>(n) * sizeof(KWO_MEMINT));
  for (KWO_MEMINT i = 0; i < n; ++i)
    if (vals[i] < 0) illegal();
  bool is_arr = (c->flags & VAR_ARRAY) != 0;
  if (c != res) KWO_Deltmp(c);
  KWO_Deltmp(res);
  if (!is_arr && n == 1 && vals[0] == 1) return;
  KWO_MEMINT prod = 1;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    desc->dim[i] = vals[i];
    if (__builtin_mul_overflow(prod, vals[i], &prod)) illegal();
  }
  for (KWO_MEMINT i = n; i < KWO_MAX_ARRAY_DIM; ++i) desc->dim[i] = 1;
  desc->n_elts = prod;
  desc->n_dim = static_cast<UCHAR>(prod > 0 ? n : 0);
  *out_flags = VAR_ARRAY;
}

KWO_EXPORT KWO_VARIABLE *KWO_Size(int argc, KWO_VARIABLE *argv[], char *argk) {
  int form, l64;
  KWO_SizeKeywordsProcess(argc, argv, argk, &form, &l64);
  KWO_VARIABLE *x = argv[0];
  KWO_ARRAY *desc = nullptr;
  KWO_ARRAY local;
  const char *sname = nullptr;
  int flags = x->flags;
  if (x->flags & VAR_NOT_SCALAR) {
    desc = x->value.arr;
    if (x->type == TYP_STRUCT && x->value.s.sdef && x->value.s.sdef->id) sname = x->value.s.sdef->id->name;
  } else if (x->type == TYP_OBJREF &&
             (form == 0 || form == 1 || form == 4 || form == 5 || form == 6) && KWO_ObjHasOverloads(x)) {
    int oflags;
    KWO_OverloadSizeDims(x, &oflags, &local);
    if (oflags & VAR_ARRAY) {
      desc = &local;
      flags |= VAR_ARRAY;
    }
  }
  return KWO_MakeSizeResult(form, l64, x->type, flags, desc, sname);
}

KWO_EXPORT KWO_VARIABLE *KWO_Assoc(int argc, KWO_VARIABLE *argv[], char *argk) {
  AssocKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = argc;
  if (argk) {
    n = KWO_KWProcessByOffset(argc, argv, argk, g_assoc_kw, plain, 1, &kw);
  } else {
    for (int i = 0; i < argc && i < 3; ++i) plain[i] = argv[i];
  }
  KWO_LONG unit = KWO_LongScalar(plain[0]);
  KWO_VARIABLE *tmpl = plain[1];
  if (!(tmpl->flags & VAR_NOT_SCALAR)) KWO_MessageVarError(KWO_M_NOSCALAR, tmpl, MSG_LONGJMP);
  KWO_VarTypeError(tmpl, (1 << TYP_STRING) | (1 << TYP_POINTER) | (1 << TYP_OBJREF), 1, 0, 0);
  KWO_MEMINT offset = 0;
  if (n > 2) {
    offset = KWO_MEMINTScalar(plain[2]);
    if (offset < 0) KWO_MessageVarError(KWO_M_NEGASSOCOFF, plain[2], MSG_LONGJMP);
  }
  KWO_FileEnsureStatus(MSG_IO_LONGJMP, unit, 1);
  const KWO_ARRAY *ta = tmpl->value.arr;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  std::memcpy(dims, ta->dim, sizeof dims);
  int aflags = offset ? (KWO_A_FILE | KWO_A_FILE_OFFSET) : KWO_A_FILE;
  if (kw.packed && tmpl->type == TYP_STRUCT) aflags |= KWO_A_FILE_PACKED;
  return KWO_MakeFileVar(tmpl->type, tmpl->type == TYP_STRUCT ? tmpl->value.s.sdef : nullptr, ta->n_dim, dims,
                         ta->elt_len, unit, offset, aflags);
}

KWO_EXPORT KWO_VARIABLE *KWO_Temporary(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *v = argv[0];
  if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) return v;
  if (v->type == TYP_UNDEFINED) {
    v->flags |= VAR_NULL;
    return v;
  }
  if (v->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, v, MSG_LONGJMP);
  KWO_VARIABLE *tmp = KWO_Gettmp();
  *tmp = *v;
  tmp->flags |= VAR_TEMPORARY;
  cell_clear(v);
  return tmp;
}

}  // extern "C"

namespace {

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)

KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(KWO_Assoc), "ASSOC", 2, 3, 0x82, nullptr},
    {FN(kwo_values::rtn_byte), "BYTE", 1, 10, 0x82, nullptr},
    {FN(KWO_CvtComplex), "COMPLEX", 1, 10, 0x82, nullptr},
    {FN(kwo_values::rtn_dcomplex), "DCOMPLEX", 1, 10, 0x82, nullptr},
    {FN(kwo_values::rtn_double), "DOUBLE", 1, 10, 0x82, nullptr},
    {FN(kwo_values::rtn_fix), "FIX", 1, 10, 0x82, nullptr},
    {FN(kwo_values::rtn_float), "FLOAT", 1, 10, 0x82, nullptr},
    {FN(kwo_values::rtn_long), "LONG", 1, 10, 0x82, nullptr},
    {FN(kwo_values::rtn_long64), "LONG64", 1, 10, 0x82, nullptr},
    {FN(KWO_Size), "SIZE", 1, 1, 0x282, nullptr},
    {FN(KWO_CvtString), "STRING", 1, 65535, 0x82, nullptr},
    {FN(KWO_Temporary), "TEMPORARY", 1, 1, 0x80, nullptr},
    {FN(kwo_values::rtn_uint), "UINT", 1, 10, 0x82, nullptr},
    {FN(kwo_values::rtn_ulong), "ULONG", 1, 10, 0x82, nullptr},
    {FN(kwo_values::rtn_ulong64), "ULONG64", 1, 10, 0x82, nullptr},
};

}  // namespace

extern "C" void kwo_register_values_routines(void) {
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}
