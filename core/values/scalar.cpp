// One C value out of a simple one-element value (numbers and strings alike),
// and the truth of a value.
#include <cmath>
#include <cstring>

#include "values/values_int.h"

using namespace kwo_values;

namespace {

// Common front of the numeric getters: the element's data, after the checks.
const void *scalar_front(KWO_VARIABLE *var) {
  const void *data = &var->value;
  if (var->flags & VAR_NOT_SCALAR) {
    if (var->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, var, MSG_LONGJMP);
    if (var->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, var, MSG_LONGJMP);
    data = var->value.arr->data;
  }
  switch (var->type) {
    case TYP_UNDEFINED: KWO_MessageVarError(KWO_M_UNDEFVAR, var, MSG_LONGJMP); break;
    case TYP_STRUCT: KWO_Message(KWO_M_STRUCTCONV, MSG_LONGJMP, "from"); break;
    case TYP_POINTER: KWO_Message(KWO_M_CNTCONVFROMPTR, MSG_LONGJMP); break;
    case TYP_OBJREF: KWO_Message(KWO_M_CNTCONVFROMOBJREF, MSG_LONGJMP); break;
    default:
      if (var->type > KWO_MAX_TYPE) KWO_MessageVarError(KWO_M_BADTYPE, var, MSG_LONGJMP);
  }
  return data;
}

// Converts the one element to the getter's type through the engine.
template <typename T> T get_as(KWO_VARIABLE *var, int type) {
  const void *data = scalar_front(var);
  T out{};
  if (var->type == TYP_STRING) {
    KWO_ConvertRun(data, &out, 1, TYP_STRING, type, KWO_CONVERT_NORMAL);
  } else {
    KWO_ConvertRun(data, &out, 1, var->type, type, KWO_CONVERT_NORMAL);
  }
  return out;
}

// The single element's data for VarIsTrue, or null when the array rule decides.
int array_rule(KWO_VARIABLE *var, int options, const void **data) {
  int rule = options & 0xFF;
  switch (rule) {
    case 0: KWO_MessageVarError(KWO_M_NOTSCALAR, var, MSG_LONGJMP); return 0;
    case 1: return 1;
    case 2: return 0;
    case 3:
      if (var->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, var, MSG_LONGJMP);
      if (var->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, var, MSG_LONGJMP);
      *data = var->value.arr->data;
      return -1;
    case 4:
      if ((var->flags & (VAR_FILE | VAR_STRUCT)) || var->value.arr->n_elts > 1) return 1;
      *data = var->value.arr->data;
      return -1;
    default:
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected array option in KWO_VarIsTrue()");
      return 0;
  }
}

}  // namespace

extern "C" {

KWO_EXPORT double KWO_DoubleScalar(KWO_VARIABLE *var) { return get_as<double>(var, TYP_DOUBLE); }
KWO_EXPORT KWO_MEMINT KWO_MEMINTScalar(KWO_VARIABLE *var) { return get_as<KWO_LONG64>(var, TYP_LONG64); }
KWO_EXPORT KWO_FILEINT KWO_FILEINTScalar(KWO_VARIABLE *var) { return get_as<KWO_LONG64>(var, TYP_LONG64); }
KWO_EXPORT KWO_LONG64 KWO_Long64Scalar(KWO_VARIABLE *var) { return get_as<KWO_LONG64>(var, TYP_LONG64); }
KWO_EXPORT KWO_LONG KWO_LongScalar(KWO_VARIABLE *var) { return get_as<KWO_LONG>(var, TYP_LONG); }
KWO_EXPORT KWO_ULONG KWO_ULongScalar(KWO_VARIABLE *var) { return get_as<KWO_ULONG>(var, TYP_ULONG); }
KWO_EXPORT KWO_ULONG64 KWO_ULong64Scalar(KWO_VARIABLE *var) { return get_as<KWO_ULONG64>(var, TYP_ULONG64); }

KWO_EXPORT KWO_STRING *KWO_VarGet1EltStringDesc(KWO_VARIABLE *var, KWO_VARIABLE **tmp, int print_flags) {
  KWO_VARIABLE *v = var;
  if (var->flags & VAR_NOT_SCALAR) {
    if (var->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, var, MSG_LONGJMP);
    if (var->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, var, MSG_LONGJMP);
  }
  if (var->type != TYP_STRING) {
    if (!tmp) KWO_MessageVarError(KWO_M_REQSTR, var, MSG_LONGJMP);
    KWO_VARIABLE *args[1] = {var};
    v = KWO_StringOutput(1, args, nullptr, print_flags, nullptr, 0);
  }
  if (tmp) *tmp = v;
  if (v->flags & VAR_NOT_SCALAR) return reinterpret_cast<KWO_STRING *>(v->value.arr->data);
  return &v->value.str;
}

KWO_EXPORT const char *KWO_VarGetString(KWO_VARIABLE *var) {
  KWO_STRING *s = KWO_VarGet1EltStringDesc(var, nullptr, 0);
  return (s->slen && s->s) ? s->s : "";
}

KWO_EXPORT KWO_IDENT *KWO_VarGetIdent(KWO_VARIABLE *var, int not_found_msg) {
  KWO_STRING *s = KWO_VarGet1EltStringDesc(var, nullptr, 0);
  if (s->slen == 0) KWO_MessageVarError(KWO_M_NULLSTR, var, MSG_LONGJMP);
  if (s->slen > 1000) {
    // Very long texts are cut before they go into the message.
    char cut[1949];
    const char *text = s->s;
    if (s->slen >= 1949) {
      std::memcpy(cut, s->s, 1948);
      cut[1948] = '\0';
      text = cut;
    }
    KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, text);
  }
  if (not_found_msg == 0) return KWO_IdentHash(s->s, s->slen, 0x1, MSG_LONGJMP, nullptr);
  KWO_IDENT *id = KWO_IdentHash(s->s, s->slen, 0x1 | 0x2, MSG_LONGJMP, nullptr);
  if (!id) KWO_Message(not_found_msg, MSG_LONGJMP, s->s);
  return id;
}

KWO_EXPORT int KWO_VarIsTrue(KWO_VARIABLE *var, int options) {
  const void *data = &var->value;
  if (var->flags & VAR_NOT_SCALAR) {
    int r = array_rule(var, options, &data);
    if (r >= 0) return r;
  }
  if (var->flags & VAR_NULL) return 0;
  bool nonzero_rule = (options & KWO_TRUE_NONZERO) != 0;
  KWO_ALLTYPES v;
  std::memset(&v, 0, sizeof v);
  int size = KWO_TypeSizeFunc(var->type);
  if (size > 0 && var->type <= KWO_MAX_TYPE) std::memcpy(&v, data, static_cast<size_t>(size));
  switch (var->type) {
    case TYP_UNDEFINED:
      if (options & KWO_TRUE_UNDEF_ERROR) KWO_MessageVarError(KWO_M_UNDEFVAR, var, MSG_LONGJMP);
      return 0;
    case TYP_BYTE: return nonzero_rule ? v.c != 0 : (v.c & 1);
    case TYP_INT: return nonzero_rule ? v.i != 0 : (v.i & 1);
    case TYP_UINT: return nonzero_rule ? v.ui != 0 : (v.ui & 1);
    case TYP_LONG: return nonzero_rule ? v.l != 0 : (v.l & 1);
    case TYP_ULONG: return nonzero_rule ? v.ul != 0 : static_cast<int>(v.ul & 1);
    case TYP_LONG64: return nonzero_rule ? v.l64 != 0 : static_cast<int>(v.l64 & 1);
    case TYP_ULONG64: return nonzero_rule ? v.ul64 != 0 : static_cast<int>(v.ul64 & 1);
    case TYP_FLOAT: return v.f != 0.0f;  // NaN compares unequal: true
    case TYP_DOUBLE: return v.d != 0.0;
    case TYP_COMPLEX: return v.cmp.r != 0.0f || v.cmp.i != 0.0f;
    case TYP_DCOMPLEX: return v.dcmp.r != 0.0 || v.dcmp.i != 0.0;
    case TYP_STRING: return v.str.slen != 0;
    case TYP_POINTER:
    case TYP_OBJREF: {
      if (var->type == TYP_OBJREF && !(var->flags & VAR_NOT_SCALAR) && KWO_ObjHasOverloads(var)) {
        KWO_VARIABLE *res = KWO_GettmpInt(0);
        KWO_OverloadCallMethod("_OVERLOADISTRUE", var, res, 0, nullptr);
        KWO_VarEnsureSimple(res);
        int t = KWO_LongScalar(res) != 0;
        KWO_Deltmp(res);
        return t;
      }
      return v.hvid != 0;
    }
    case TYP_STRUCT:
      KWO_MessageVarError(KWO_M_NOSTRUCT, var, MSG_LONGJMP);
      return 0;
    default:
      KWO_MessageVarError(KWO_M_BADTYPE, var, MSG_LONGJMP);
      return 0;
  }
}

}  // extern "C"
