// VALIDNAME and the registration of the compiler's language routines.
#include <cstring>
#include <string>

#include "compiler/parser_int.h"
#include "runtime/areas.h"

namespace {

// Makes identifier names out of texts and registers the routine that does so. Each setting lands
// in this struct through the offsets in validname_kw, and KWO_VALIDNAME passes the struct to
// valid_one, once for a single string or once per element of an array. The table at the end makes
// the routine known to the system when kwo_register_compiler_routines runs.
struct ValidKw {
  int kw_free;
  int convert_all;
  int convert_spaces;
  int fold_case;
};

KWO_KWDEF validname_kw[] = {
    {"CONVERT_ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ValidKw, convert_all)},
    {"CONVERT_SPACES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ValidKw, convert_spaces)},
    {"FOLD_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ValidKw, fold_case)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The name made from one text by the keyword settings ("" when not valid).
void valid_one(const ValidKw &kw, const KWO_STRING &in, KWO_STRING *out) {
  const char *text = in.slen > 0 && in.s ? in.s : "";
  char buf[1001];
  // CONVERT_ALL wins over CONVERT_SPACES: with both set, just the case setting is still passed on.
  // Without it, a text that KWO_IdentMakeValid turns down becomes an empty string and raises no
  // error here.
  if (kw.convert_all) {
    KWO_GettokConvertIdent(buf, text, kw.fold_case);
  } else if (!KWO_IdentMakeValid(buf, text, kw.convert_spaces, kw.fold_case)) {
    buf[0] = 0;
  }
  KWO_StrStore(out, buf);
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_VALIDNAME(int argc, KWO_VARIABLE *argv[], char *argk) {
  ValidKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, validname_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_VARIABLE *v = plain[0];
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (!(v->flags & VAR_ARRAY)) {
    KWO_STRING s{};
    valid_one(kw, v->value.str, &s);
    KWO_VARIABLE *r = KWO_GettmpKWOString(&s);
    // Storing the name may have given s dynamic memory. The guard covers the keyword values alone,
    // so it is released here, after the temporary is made.
    if (s.stype & KWO_STRING_DYNAMIC) KWO_MemFree(s.s);
    return r;
  }
  KWO_VARIABLE *r = nullptr;
  KWO_ARRAY *a = v->value.arr;
  KWO_STRING *out = (KWO_STRING *)KWO_MakeTempArray(TYP_STRING, a->n_dim, a->dim, 1, &r);
  KWO_STRING *in = (KWO_STRING *)a->data;
  for (KWO_MEMINT i = 0; i < a->n_elts; i++) valid_one(kw, in[i], &out[i]);
  return r;
}

namespace {
KWO_SYSFUN_DEF2 compiler_functions[] = {
    {(KWO_SYSRTN_GENERIC)KWO_VALIDNAME, "KWO_VALIDNAME", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
}  // namespace

extern "C" void kwo_register_compiler_routines(void) {
  KWO_SysRtnAdd(compiler_functions, 1, sizeof compiler_functions / sizeof compiler_functions[0]);
}
