// COM calls from the language, over the client helper's algorithms.
#include "comcall.h"

#include <cstring>

#include "kwo.h"

namespace kwo_com {

std::vector<std::pair<std::string, KWO_VARIABLE *>> Keywords(int argc, KWO_VARIABLE *argv[], const char *argk) {
  std::vector<std::pair<std::string, KWO_VARIABLE *>> out;
  if (!argk) return out;
  const char *k = argk;
  for (int i = 0; i < argc; i++, k += std::strlen(k) + 1)
    if (*k) out.emplace_back(k, argv[i]);
  return out;
}

std::vector<KWO_VARIABLE *> Positional(int argc, KWO_VARIABLE *argv[], const char *argk) {
  std::vector<KWO_VARIABLE *> out;
  const char *k = argk;
  for (int i = 0; i < argc; i++) {
    bool keyword = k && *k;
    if (k) k += std::strlen(k) + 1;
    if (i > 0 && !keyword) out.push_back(argv[i]);
  }
  return out;
}

std::vector<int> SkipPositions(int argc, KWO_VARIABLE *argv[], const char *argk) {
  std::vector<int> skip;
  for (auto &kw : Keywords(argc, argv, argk)) {
    if (kw.first.empty() || std::strncmp("SKIP", kw.first.c_str(), kw.first.size()) != 0)
      KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
    KWO_VARIABLE *v = kw.second;
    bool array = (v->flags & VAR_ARRAY) != 0;
    KWO_MEMINT n = array ? v->value.arr->n_elts : 1;
    const UCHAR *p = array ? v->value.arr->data : reinterpret_cast<const UCHAR *>(&v->value);
    for (KWO_MEMINT i = 0; i < n; i++) {
      switch (v->type) {
        case TYP_BYTE: skip.push_back(p[i]); break;
        case TYP_INT: skip.push_back(reinterpret_cast<const KWO_INT *>(p)[i]); break;
        case TYP_LONG: skip.push_back(reinterpret_cast<const KWO_LONG *>(p)[i]); break;
        case TYP_LONG64: skip.push_back((int)reinterpret_cast<const KWO_LONG64 *>(p)[i]); break;
        default: KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
      }
    }
  }
  return skip;
}

namespace {

std::string error_text(DispatchWrapper *w, const std::string &member) {
  char source[1024], description[1024];
  GetErrorInfo(w, source, sizeof source, description, sizeof description);
  return ComErrorText(member, source, description);
}

int lang_type(VARTYPE vt, int *size) {
  switch (vt) {
    case VT_I2: *size = 2; return TYP_INT;
    case VT_I4: case VT_ERROR: case VT_INT: *size = 4; return TYP_LONG;
    case VT_R4: *size = 4; return TYP_FLOAT;
    case VT_R8: case VT_DATE: case VT_CY: *size = 8; return TYP_DOUBLE;
    case VT_BSTR: *size = 16; return TYP_STRING;
    case VT_BOOL: case VT_I1: case VT_UI1: *size = 1; return TYP_BYTE;
    case VT_UI2: *size = 2; return TYP_UINT;
    case VT_UI4: case VT_UINT: *size = 4; return TYP_ULONG;
    default: *size = 0; return TYP_UNDEFINED;
  }
}

// One COM element (of type vt at p) into a language element of `type`.
void element_from_com(VARTYPE vt, const void *p, int type, UCHAR *to) {
  switch (vt) {
    case VT_BSTR: {
      BSTR b;
      std::memcpy(&b, p, sizeof b);
      KWO_StrStore(reinterpret_cast<KWO_STRING *>(to), Utf8FromBstr(b).c_str());
      return;
    }
    case VT_BOOL: *to = *static_cast<const int16_t *>(p) == VARIANT_TRUE ? 1 : 0; return;
    case VT_CY: {
      double d = (double)*static_cast<const int64_t *>(p) / 10000.0;
      std::memcpy(to, &d, 8);
      return;
    }
    default: {
      int size;
      lang_type(vt, &size);
      (void)type;
      std::memcpy(to, p, (size_t)size);
    }
  }
}

KWO_VARIABLE *array_to_value(const SAFEARRAY *sa, VARTYPE base) {
  if (!sa || !sa->pvData || sa->cDims == 0 || sa->cDims > KWO_MAX_ARRAY_DIM) return nullptr;
  const bool variants = base == VT_VARIANT;
  VARTYPE evt = variants ? static_cast<const VARIANT *>(sa->pvData)[0].vt : base;
  int size;
  int type = lang_type(evt, &size);
  if (type == TYP_UNDEFINED) return nullptr;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  for (int k = 0; k < sa->cDims; k++) dims[k] = sa->rgsabound[k].cElements;
  KWO_VARIABLE *out = nullptr;
  UCHAR *data = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(type, sa->cDims, dims, 1, &out));
  uint64_t n = SafeArrayElementCount(sa);
  for (uint64_t i = 0; i < n; i++) {
    const unsigned char *from = static_cast<const unsigned char *>(sa->pvData) + i * sa->cbElements;
    if (variants) {
      const auto *e = reinterpret_cast<const VARIANT *>(from);
      if (e->vt != evt) continue;  // another type than the first: left 0
      from = reinterpret_cast<const unsigned char *>(&e->llVal);
    }
    element_from_com(evt, from, type, data + i * (uint64_t)size);
  }
  return out;
}

// The value an out-argument's reference points at, as a plain VARIANT.
VARIANT through_reference(const VARIANT &v) {
  VARIANT plain;
  VariantInit(&plain);
  if (!(v.vt & VT_BYREF)) return v;
  VARTYPE base = (VARTYPE)(v.vt & ~VT_BYREF);
  if (base == VT_VARIANT) return v.pvarVal ? *v.pvarVal : plain;
  if (base & VT_ARRAY) {
    plain.vt = base;
    plain.parray = v.pparray ? *v.pparray : nullptr;
    return plain;
  }
  plain.vt = base;
  if (v.byref) std::memcpy(&plain.llVal, v.byref, 8);
  return plain;
}

HRESULT default_value(DispatchWrapper *w, const char *name, int kind, int index, VARIANT *dest) {
  return GetDefaultValue(w, name, kind, index, dest);
}

}  // namespace

KWO_VARIABLE *VariantToValue(const VARIANT &in) {
  VARIANT v = through_reference(in);
  if (v.vt & VT_ARRAY) return array_to_value(v.parray, (VARTYPE)(v.vt & VT_TYPEMASK));
  switch (v.vt) {
    case VT_I2: return KWO_GettmpInt(v.iVal);
    case VT_I4: case VT_ERROR: case VT_INT: case VT_USERDEFINED: return KWO_GettmpLong(v.lVal);
    case VT_R4: return KWO_GettmpFloat(v.fltVal);
    case VT_R8: case VT_DATE: return KWO_GettmpDouble(v.dblVal);
    case VT_CY: return KWO_GettmpDouble((double)v.cyVal.int64 / 10000.0);
    case VT_BOOL: return KWO_GettmpByte(v.boolVal == VARIANT_TRUE ? 1 : 0);
    case VT_I1: case VT_UI1: return KWO_GettmpByte(v.bVal);
    case VT_UI2: return KWO_GettmpUInt(v.uiVal);
    case VT_UI4: case VT_UINT: return KWO_GettmpULong(v.ulVal);
    case VT_BSTR: {
      std::string s = Utf8FromBstr(v.bstrVal);
      KWO_STRING str{(int32_t)s.size(), 0, s.empty() ? nullptr : s.data()};
      return KWO_GettmpKWOString(&str);
    }
    default: return nullptr;
  }
}

KWO_VARIABLE *ComCall(DispatchWrapper *w, const std::string &member, int kind, const std::vector<KWO_VARIABLE *> &args,
                      const std::vector<int> &skip, bool want_result) {
  const int n = (int)args.size();
  int r = 0, o = 0;
  HRESULT hc = GetArgumentCount(w, member.c_str(), kind, &r, &o);
  const bool described = hc == S_OK;
  if (!described) r = n, o = 0;
  if (described && (n < r || n > r + o)) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  std::vector<uint32_t> words((size_t)(r + o), 0);
  if (described && r + o > 0) {
    std::vector<int> raw((size_t)(r + o));
    int got = 0;
    if (FAILED(GetParmFlags(w, member.c_str(), kind, raw.data(), r + o, &got)))
      KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
    for (int i = 0; i < got; i++) words[(size_t)i] = (uint32_t)raw[(size_t)i];
  } else {
    // Undescribed: each argument as its own type.
    for (int i = 0; i < n; i++) words[(size_t)i] = PARAMFLAG_FIN | ((uint32_t)VT_VARIANT << 16);
  }
  std::vector<int> taken = SuppliedArguments(n, r, o, skip);
  std::vector<const KWO_VARIABLE *> in(args.begin(), args.end());
  // A POINTER to an array goes as a copy of that array: the heap variable
  // keeps its data and its dimensions.
  for (auto &a : in)
    if (a->type == TYP_POINTER && !(a->flags & VAR_ARRAY) && a->value.hvid)
      if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(a->value.hvid))
        if (hv->value.flags & VAR_ARRAY) a = &hv->value;
  CallMemory mem;
  DISPPARAMS dp;
  std::string why;
  if (!BuildDispParams(w, member.c_str(), kind, words, taken, in, &dp, mem, &why, described ? &default_value : nullptr))
    KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  ClearErrorInfo(w);
  VARIANT result;
  VariantInit(&result);
  int arg_err = -1;
  HRESULT hr = kind == INVOKE_FUNC ? CallMethod(w, member.c_str(), &result, &dp, &arg_err)
                                   : GetProperty(w, member.c_str(), &result, &dp, &arg_err);
  if (hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_TYPEMISMATCH) {
    VariantClear(&result);
    KWO_MessageSyscode(kind == INVOKE_FUNC ? KWO_M_OBJ_BRIDGE_CNTCALLARGERR : KWO_M_OBJ_BRIDGE_BADPROPPARAM,
                       KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, member.c_str(), (int)dp.cArgs - arg_err);
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    std::string text = error_text(w, member);
    KWO_MessageSyscode(kind == INVOKE_FUNC ? KWO_M_OBJ_BRIDGE_CNTCALLMETHOD : KWO_M_OBJ_BRIDGE_CNTCALLPROPERTY,
                       KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, text.c_str());
  }
  // Out-arguments back into the caller's variables.
  for (size_t i = 0; i < words.size() && i < taken.size(); i++) {
    if (taken[i] < 0 || !(words[i] & PARAMFLAG_FOUT)) continue;
    if (KWO_VARIABLE *v = VariantToValue(dp.rgvarg[dp.cArgs - 1 - i])) KWO_VarCopy(v, args[(size_t)taken[i]]);
  }
  KWO_VARIABLE *out = want_result ? VariantToValue(result) : nullptr;
  VariantClear(&result);
  return out;
}

void PropertyChecks(int argc, KWO_VARIABLE *argv[], char *argk, bool get) {
  auto kws = Keywords(argc, argv, argk);
  if (kws.empty() || argc < 1) KWO_Message(KWO_M_OBJ_BRIDGE_KEYWORD, MSG_LONGJMP);
  if (get && !Positional(argc, argv, argk).empty() && kws.size() > 1)
    KWO_Message(KWO_M_OBJ_BRIDGE_PROPPARAMS, MSG_LONGJMP);
}

void GetProperties(DispatchWrapper *w, int argc, KWO_VARIABLE *argv[], char *argk) {
  std::vector<KWO_VARIABLE *> index = Positional(argc, argv, argk);
  for (auto &kw : Keywords(argc, argv, argk)) {
    KWO_VARIABLE *v = ComCall(w, kw.first, INVOKE_PROPERTYGET, index, {}, true);
    if (v) KWO_VarCopy(v, kw.second);
  }
}

void SetProperties(DispatchWrapper *w, int argc, KWO_VARIABLE *argv[], char *argk) {
  std::vector<KWO_VARIABLE *> index = Positional(argc, argv, argk);
  for (auto &kw : Keywords(argc, argv, argk)) {
    std::vector<const KWO_VARIABLE *> in(index.begin(), index.end());
    in.push_back(kw.second);
    // The put's own flag words when type information has them; otherwise
    // every value goes as its own type.
    std::vector<uint32_t> words(in.size(), PARAMFLAG_FIN | ((uint32_t)VT_VARIANT << 16));
    std::vector<int> raw(in.size());
    int got = 0;
    if (GetParmFlags(w, kw.first.c_str(), INVOKE_PROPERTYPUT, raw.data(), (int)raw.size(), &got) == S_OK)
      for (int i = 0; i < got; i++) words[(size_t)i] = (uint32_t)raw[(size_t)i];
    std::vector<int> taken;
    for (size_t i = 0; i < in.size(); i++) taken.push_back((int)i);
    CallMemory mem;
    DISPPARAMS dp;
    std::string why;
    if (!BuildDispParams(w, kw.first.c_str(), INVOKE_PROPERTYPUT, words, taken, in, &dp, mem, &why, nullptr))
      KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
    ClearErrorInfo(w);
    HRESULT hr = SetProperty(w, kw.first.c_str(), &dp);
    // A failing set is reported, never passed over.
    if (hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_TYPEMISMATCH)
      KWO_MessageSyscode(KWO_M_OBJ_BRIDGE_BADPROPPARAM, KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, kw.first.c_str(), 1);
    if (FAILED(hr)) {
      std::string text = error_text(w, kw.first);
      KWO_MessageSyscode(KWO_M_OBJ_BRIDGE_CNTCALLPROPERTY, KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, text.c_str());
    }
  }
}

}  // namespace kwo_com
