// VALIDNAME and the registration of the compiler's language routines.
#include <cstring>
#include <string>

#include "compiler/parser_int.h"
#include "runtime/areas.h"

namespace {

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
  struct Guard {
    ValidKw *k;
    ~Guard() {
      if (k->kw_free) KWO_KWFree();
    }
  } guard{&kw};
  KWO_VARIABLE *v = plain[0];
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (!(v->flags & VAR_ARRAY)) {
    KWO_STRING s{};
    valid_one(kw, v->value.str, &s);
    KWO_VARIABLE *r = KWO_GettmpKWOString(&s);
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

// _KWO$(value): the text of a value inside a template string: numbers in
// their default format without the padding blanks, the elements of an
// array joined by single blanks.
extern "C" KWO_VARIABLE *KWO_TemplateText(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argk;
  KWO_VARIABLE *v = argv[0];
  if (v->type == TYP_STRING && !(v->flags & VAR_ARRAY)) return KWO_GettmpKWOString(&v->value.str);
  KWO_VARIABLE *s = KWO_CvtString(argc, argv, nullptr);
  std::string out;
  KWO_STRING *strs = (s->flags & VAR_ARRAY) ? (KWO_STRING *)s->value.arr->data : &s->value.str;
  KWO_MEMINT n = (s->flags & VAR_ARRAY) ? s->value.arr->n_elts : 1;
  bool trim = v->type != TYP_STRING;
  for (KWO_MEMINT i = 0; i < n; i++) {
    std::string t(strs[i].slen > 0 && strs[i].s ? strs[i].s : "", (size_t)(strs[i].slen > 0 ? strs[i].slen : 0));
    if (trim) {
      size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
      t = b == std::string::npos ? "" : t.substr(b, e - b + 1);
    }
    if (i) out += ' ';
    out += t;
  }
  if (s != v && (s->flags & VAR_TEMPORARY)) KWO_Deltmp(s);
  return KWO_StrToSTRING(out.c_str());
}

namespace {
KWO_SYSFUN_DEF2 compiler_functions[] = {
    {(KWO_SYSRTN_GENERIC)KWO_TemplateText, "_KWO$", 1, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_VALIDNAME, "KWO_VALIDNAME", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
}  // namespace

extern "C" void kwo_register_compiler_routines(void) {
  KWO_SysRtnAdd(compiler_functions, 1, sizeof compiler_functions / sizeof compiler_functions[0]);
}
