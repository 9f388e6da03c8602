// The string form of values: TOSTRING of every value (also of object
// reference arrays and of the null value), exported as KWO_Variable_toString,
// and _KWO$, the formatter of the values embedded in template strings.
#include "kwo.h"
#include "objects/vm_variable_int.h"

#include <cstring>
#include <string>

using kwo_vmvar::TmpOwner;

namespace {

// Format used for each type when no format is given; the empty text asks the
// formatter for its plain conversion.
const char *default_format(int type) {
  switch (type) {
    case TYP_UNDEFINED: case TYP_STRING: return "(A)";
    case TYP_FLOAT: return "(G16.8)";
    case TYP_DOUBLE: return "(G25.16)";
    case TYP_COMPLEX: return "('(',G16.8,', ',G16.8,')')";
    case TYP_DCOMPLEX: return "('(',G25.16,', ',G25.16,')')";
    case TYP_STRUCT: return "";
    default: return "(I0)";
  }
}


// Shortens the text of a real number: leading blanks and the zeros that end
// the mantissa go; a mantissa ending in "." keeps one zero.
std::string shorten(const std::string &text) {
  size_t b = text.find_first_not_of(' ');
  std::string t = b == std::string::npos ? std::string() : text.substr(b);
  size_t epos = t.find_first_of("Ee");
  std::string mant = t.substr(0, epos);
  std::string expo = epos == std::string::npos ? std::string() : t.substr(epos);
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant += '0';
  }
  return mant + expo;
}

// "(re, im)" with padded parts becomes "(re,im)" with both parts shortened.
std::string shorten_complex(const std::string &text) {
  size_t open = text.find('(');
  size_t comma = text.find(',', open == std::string::npos ? 0 : open);
  size_t close = text.rfind(')');
  if (open == std::string::npos || comma == std::string::npos || close == std::string::npos || close < comma)
    return text;
  return "(" + shorten(text.substr(open + 1, comma - open - 1)) + "," + shorten(text.substr(comma + 1, close - comma - 1)) +
         ")";
}

// Rewrites every string of a temporary STRING value in place.
template <class F> void rewrite_texts(KWO_VARIABLE *v, F f) {
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 0);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < n; i++) {
    std::string t(s[i].slen > 0 ? s[i].s : "", static_cast<size_t>(s[i].slen > 0 ? s[i].slen : 0));
    std::string shortened = f(t);
    KWO_StrDelete(&s[i], 1);
    KWO_StrStore(&s[i], shortened.c_str());
  }
  if (!(v->flags & VAR_ARRAY) && (v->value.str.stype & KWO_STRING_DYNAMIC)) v->flags |= VAR_DYNAMIC;
}

// The text of one object: its own TOSTRING when its class has one, else the
// reference as PRINT writes it. Stored into the descriptor dst.
void object_text(KWO_HVID id, KWO_VARIABLE *format, KWO_STRING *dst) {
  TmpOwner text;
  if (KWO_ObjHasMethodByHVID(id, "TOSTRING")) {
    KWO_VARIABLE *res = nullptr;
    KWO_VARIABLE *a[1] = {format};
    KWO_ObjCallMethodByString("TOSTRING", id, &res, format ? 1 : 0, format ? a : nullptr, nullptr);
    text.reset(res);
    if (text.v && text.v->type == TYP_OBJREF) {
      // Object references answered by the method are written as PRINT writes
      // them: asking their TOSTRING again would never end for a method that
      // answers SELF (or two objects that answer each other).
      KWO_VARIABLE *a1[1] = {text.v};
      text.reset(KWO_StringOutput(1, a1, nullptr, 1, nullptr, 0));
    } else if (text.v && text.v->type != TYP_STRING) {
      // A method answering another type (or !NULL) gets that value's own text form.
      KWO_VARIABLE *a1[1] = {text.v};
      KWO_VARIABLE *c = kwo_vmvar::to_string(1, a1);
      if (c != text.v) text.reset(c);
    }
    if (text.v && (text.v->flags & VAR_ARRAY)) {
      // An array of lines becomes one text joined with line feeds.
      TmpOwner nl(KWO_StrToSTRING("\n"));
      TmpOwner one(KWO_GettmpLong(1));
      KWO_VARIABLE *j[3] = {text.v, nl.v, one.v};
      char names[] = "\0\0SINGLE";
      text.reset(KWO_StrJoin(3, j, names));
    }
  } else {
    KWO_VARIABLE cell;
    std::memset(&cell, 0, sizeof cell);
    cell.type = TYP_OBJREF;
    cell.value.hvid = id;
    KWO_VARIABLE *a[1] = {&cell};
    text.reset(KWO_StringOutput(1, a, nullptr, 1, nullptr, 0));
  }
  if (!text.v || text.v->type != TYP_STRING) return;
  KWO_STRING &src = text.v->value.str;
  if ((text.v->flags & VAR_TEMPORARY) && (src.stype & KWO_STRING_DYNAMIC)) {
    *dst = src;  // moved out of the temporary
    std::memset(&src, 0, sizeof src);
    text.v->flags &= static_cast<UCHAR>(~VAR_DYNAMIC);
  } else {
    KWO_StrStore(dst, src.slen > 0 ? src.s : "");
  }
}

KWO_VARIABLE *objref_texts(KWO_VARIABLE *v, KWO_VARIABLE *format) {
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 0);
  const auto *ids = reinterpret_cast<const KWO_HVID *>(data);
  KWO_VARIABLE *r = nullptr;
  KWO_STRING *out;
  if (v->flags & VAR_ARRAY) {
    out = reinterpret_cast<KWO_STRING *>(
        KWO_MakeTempArray(TYP_STRING, v->value.arr->n_dim, v->value.arr->dim, KWO_ARR_INI_ZERO, &r));
  } else {
    r = KWO_Gettmp();
    r->type = TYP_STRING;
    out = &r->value.str;
  }
  TmpOwner guard(r);
  for (KWO_MEMINT i = 0; i < n; i++) {
    object_text(ids[i], format, &out[i]);
    if (!(r->flags & VAR_ARRAY) && (out[i].stype & KWO_STRING_DYNAMIC)) r->flags |= VAR_DYNAMIC;
  }
  return guard.take();
}

}  // namespace

namespace kwo_vmvar {

KWO_VARIABLE *to_string(int argc, KWO_VARIABLE *argv[]) {
  KWO_VARIABLE *v = argv[0];
  if (argc == 1 && v->type == TYP_STRING) return v;
  std::string format;
  KWO_VARIABLE *fmt_arg = nullptr;
  if (argc >= 2) {
    fmt_arg = argv[1];
    KWO_STRING *s = KWO_VarGet1EltStringDesc(fmt_arg, nullptr, 0);
    if (s->slen > 0) format.assign(s->s, static_cast<size_t>(s->slen));
  } else if (v->flags & VAR_NULL) {
    return KWO_StrToSTRING("!NULL");
  } else {
    format = default_format(v->type);
  }
  if (v->type == TYP_OBJREF) return objref_texts(v, fmt_arg);
  KWO_VARIABLE *a[1] = {v};
  KWO_VARIABLE *r = KWO_StringOutput(1, a, format.c_str(), 0, nullptr, 0);
  if (argc >= 2 || r->type != TYP_STRING) return r;
  TmpOwner guard(r, v);
  if (v->type == TYP_FLOAT || v->type == TYP_DOUBLE) rewrite_texts(r, shorten);
  else if (v->type == TYP_COMPLEX || v->type == TYP_DCOMPLEX) rewrite_texts(r, shorten_complex);
  return guard.take();
}

}  // namespace kwo_vmvar

extern "C" KWO_EXPORT KWO_VARIABLE *KWO_Variable_toString(int argc, KWO_VARIABLE *argv[], char *argk) {
  return kwo_vmvar::to_string(KWO_ArgkPositionalCount(argk, argc), argv);
}

KWO_VARIABLE *kwo_vm_template_text(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *v = argv[0];
  TmpOwner text(kwo_vmvar::to_string(KWO_ArgkPositionalCount(argk, argc), argv), v);
  if (!(text.v->flags & VAR_ARRAY) || text.v->value.arr->n_elts <= 1) return text.take();
  TmpOwner comma(KWO_StrToSTRING(","));
  TmpOwner one(KWO_GettmpLong(1));
  KWO_VARIABLE *j[3] = {text.v, comma.v, one.v};
  char names[] = "\0\0SINGLE";
  TmpOwner joined(KWO_StrJoin(3, j, names));
  const KWO_STRING &s = joined.v->value.str;
  std::string wrapped = "[" + std::string(s.slen > 0 ? s.s : "", static_cast<size_t>(s.slen > 0 ? s.slen : 0)) + "]";
  return KWO_StrToSTRING(wrapped.c_str());
}
