// Building a COM call from language values. Blocks of one call are owned by
// its CallMemory; arrays built for the call are locked so that no callee's
// VariantClear frees them, and their strings go with the call.
#include "callargs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kwo_com {

std::string ComClassName(const std::string &id, ComIdKind kind, bool activex) {
  std::string body;
  if (kind == kComClsid) {
    if (id.empty() || id.size() > 998) return std::string();
    size_t i = id[0] == '{' ? 1 : 0;
    for (; i < id.size() && id[i] != '}'; i++) body += id[i] == '-' ? '_' : id[i];
  } else {
    if (id.empty() || id.size() > 1000) return std::string();
    for (char ch : id) body += ch == '.' ? '_' : ch;
  }
  std::string name = std::string(activex ? "KWOCOMACTIVEX$" : "KWOCOMIDISPATCH$") +
                     (kind == kComClsid ? "CLSID$" : "PROGID$") + body;
  for (char &ch : name) ch = (char)std::toupper((unsigned char)ch);
  return name;
}

bool ComIdFromClassName(const std::string &name, ComIdKind *kind, std::string *id) {
  for (size_t p = name.find('$'); p != std::string::npos; p = name.find('$', p + 1)) {
    std::string rest = name.substr(p + 1);
    ComIdKind k;
    std::string text;
    if (rest.compare(0, 6, "CLSID$") == 0) k = kComClsid, text = rest.substr(6);
    else if (rest.compare(0, 7, "PROGID$") == 0) k = kComProgId, text = rest.substr(7);
    else continue;
    if (text.empty() || text.size() > (k == kComClsid ? 998u : 1000u)) return false;
    std::string out;
    if (k == kComClsid) {
      out = "{";
      for (char ch : text) out += ch == '_' ? '-' : ch;
      out += "}";
    } else {
      for (char ch : text) out += ch == '_' ? '.' : ch;
    }
    *kind = k;
    *id = out;
    return true;
  }
  return false;
}

bool ParseClsid(const std::string &text, CLSID *out) {
  static const char kShape[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  if (text.size() != sizeof kShape - 1) return false;
  std::string digits;
  for (size_t i = 0; i < text.size(); i++) {
    if (kShape[i] != 'x') {
      if (text[i] != kShape[i]) return false;
    } else if (!std::isxdigit((unsigned char)text[i])) {
      return false;
    } else {
      digits += text[i];
    }
  }
  auto field = [&](size_t from, size_t n) { return std::strtoull(digits.substr(from, n).c_str(), nullptr, 16); };
  out->Data1 = (uint32_t)field(0, 8);
  out->Data2 = (uint16_t)field(8, 4);
  out->Data3 = (uint16_t)field(12, 4);
  for (int k = 0; k < 8; k++) out->Data4[k] = (uint8_t)field(16 + 2 * (size_t)k, 2);
  return true;
}

std::vector<int> SuppliedArguments(int n_args, int required, int optional, const std::vector<int> &skip) {
  std::vector<int> taken((size_t)std::max(0, required + optional), -1);
  int next = 0;
  for (int i = 0; i < required; i++) taken[(size_t)i] = next < n_args ? next++ : -1;
  for (int k = 0; k < optional; k++) {
    int pos = required + k;
    bool skipped = std::find(skip.begin(), skip.end(), pos) != skip.end();
    if (skipped || next >= n_args) continue;
    taken[(size_t)pos] = next++;
  }
  return taken;
}

CallMemory::~CallMemory() {
  for (SAFEARRAY *sa : arrays_) {
    sa->cLocks = 0;
    SafeArrayDestroy(sa);
  }
  for (auto &v : variants_)
    for (size_t i = 0; i < v.second; i++) {
      VARIANT &e = v.first[i];
      if (e.vt == VT_DISPATCH || e.vt == VT_UNKNOWN) continue;  // not referenced by us
      if (e.vt & VT_ARRAY) continue;                            // ours: destroyed above
      VariantClear(&e);
    }
  for (void *b : blocks_) std::free(b);
}

void *CallMemory::Allocate(size_t bytes) {
  void *b = std::calloc(1, bytes ? bytes : 1);
  if (!b) throw std::bad_alloc();
  try {
    blocks_.push_back(b);
  } catch (...) {
    std::free(b);
    throw;
  }
  return b;
}

VARIANT *CallMemory::Variants(size_t n) {
  auto *v = static_cast<VARIANT *>(Allocate(n * sizeof(VARIANT)));
  variants_.emplace_back(v, n);
  return v;
}

namespace {

VARTYPE vartype_of(int type) {
  switch (type) {
    case TYP_BYTE: return VT_UI1;
    case TYP_INT: return VT_I2;
    case TYP_LONG: return VT_I4;
    case TYP_FLOAT: return VT_R4;
    case TYP_DOUBLE: return VT_R8;
    case TYP_STRING: return VT_BSTR;
    case TYP_OBJREF: return VT_DISPATCH;
    case TYP_UINT: return VT_UI2;
    case TYP_ULONG: return VT_UI4;
    case TYP_LONG64: return VT_I8;
    case TYP_ULONG64: return VT_UI8;
    default: return VT_EMPTY;
  }
}

uint32_t com_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_BOOL: case VT_UI2: return 2;
    case VT_I4: case VT_R4: case VT_ERROR: case VT_UI4: case VT_INT: case VT_UINT: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return 8;
    case VT_VARIANT: return 24;
    default: return 0;
  }
}

int lang_size(int type) {
  switch (type) {
    case TYP_BYTE: return 1;
    case TYP_INT: case TYP_UINT: return 2;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: return 4;
    case TYP_DOUBLE: case TYP_LONG64: case TYP_ULONG64: return 8;
    default: return 0;
  }
}

// One element of a language value as a double and as a 64-bit integer.
bool number_at(int type, const void *p, double *d, int64_t *i) {
  switch (type) {
    case TYP_BYTE: *i = *static_cast<const uint8_t *>(p); *d = (double)*i; return true;
    case TYP_INT: *i = *static_cast<const int16_t *>(p); *d = (double)*i; return true;
    case TYP_UINT: *i = *static_cast<const uint16_t *>(p); *d = (double)*i; return true;
    case TYP_LONG: *i = *static_cast<const int32_t *>(p); *d = (double)*i; return true;
    case TYP_ULONG: *i = *static_cast<const uint32_t *>(p); *d = (double)*i; return true;
    case TYP_LONG64: *i = *static_cast<const int64_t *>(p); *d = (double)*i; return true;
    case TYP_ULONG64: *i = (int64_t)*static_cast<const uint64_t *>(p); *d = (double)*static_cast<const uint64_t *>(p); return true;
    case TYP_FLOAT: *d = *static_cast<const float *>(p); *i = std::isfinite(*d) ? (int64_t)std::trunc(std::clamp(*d, -9.2e18, 9.2e18)) : 0; return true;
    case TYP_DOUBLE: *d = *static_cast<const double *>(p); *i = std::isfinite(*d) ? (int64_t)std::trunc(std::clamp(*d, -9.2e18, 9.2e18)) : 0; return true;
    default: return false;
  }
}

// One element (at p, of language type `type`) into the COM slot `to` of
// type vt (a VARIANT slot for VT_VARIANT: the element's own type).
bool element_to_com(int type, const void *p, VARTYPE vt, void *to, std::string *why) {
  if (vt == VT_VARIANT) {
    auto *v = static_cast<VARIANT *>(to);
    VARTYPE own = vartype_of(type);
    if (own == VT_EMPTY || own == VT_DISPATCH) return false;
    v->vt = own;
    return element_to_com(type, p, own, &v->llVal, why);
  }
  if (vt == VT_BSTR) {
    if (type != TYP_STRING) return false;
    auto *s = static_cast<const KWO_STRING *>(p);
    BSTR b = s->slen > 0 && s->s ? BstrFromUtf8(s->s, (size_t)s->slen) : SysAllocStringLen(u"", 0);
    if (!b) throw std::bad_alloc();
    std::memcpy(to, &b, sizeof b);
    return true;
  }
  double d;
  int64_t i;
  if (!number_at(type, p, &d, &i)) return false;
  switch (vt) {
    case VT_I2: { int16_t x = (int16_t)i; std::memcpy(to, &x, 2); return true; }
    case VT_UI2: { uint16_t x = (uint16_t)i; std::memcpy(to, &x, 2); return true; }
    case VT_I4: case VT_ERROR: case VT_INT: case VT_USERDEFINED: { int32_t x = (int32_t)i; std::memcpy(to, &x, 4); return true; }
    case VT_UI4: case VT_UINT: { uint32_t x = (uint32_t)i; std::memcpy(to, &x, 4); return true; }
    case VT_R4: { float x = (float)d; std::memcpy(to, &x, 4); return true; }
    case VT_R8: case VT_DATE: std::memcpy(to, &d, 8); return true;
    case VT_I8: case VT_UI8: std::memcpy(to, &i, 8); return true;
    case VT_I1: case VT_UI1: { uint8_t x = (uint8_t)i; std::memcpy(to, &x, 1); return true; }
    case VT_BOOL: { int16_t x = (type == TYP_FLOAT || type == TYP_DOUBLE ? d != 0 : i != 0) ? VARIANT_TRUE : VARIANT_FALSE; std::memcpy(to, &x, 2); return true; }
    case VT_CY: {
      // The amount in units of 1/10000: refused when it does not fit, never
      // wrapped around.
      double scaled = std::trunc(d * 10000.0);
      if (!std::isfinite(scaled) || scaled < -9223372036854775808.0 || scaled >= 9223372036854775808.0) {
        if (why) *why = "Value out of range for a currency (VT_CY) parameter.";
        return false;
      }
      int64_t x = (int64_t)scaled;
      std::memcpy(to, &x, 8);
      return true;
    }
    default: return false;
  }
}

SAFEARRAY *array_descriptor(const KWO_VARIABLE &value, VARTYPE t, CallMemory &mem, std::string *why) {
  const KWO_ARRAY *a = value.value.arr;
  if (!a || a->n_dim == 0 || a->n_dim > KWO_MAX_ARRAY_DIM) return nullptr;
  uint32_t esize = com_size(t);
  if (!esize || value.type == TYP_STRUCT || value.type == TYP_COMPLEX || value.type == TYP_DCOMPLEX ||
      value.type == TYP_POINTER || value.type == TYP_OBJREF)
    return nullptr;
  size_t head = 16 + sizeof(SAFEARRAY) + (a->n_dim - 1) * sizeof(SAFEARRAYBOUND);
  head = (head + 15) / 16 * 16;
  auto *block = static_cast<unsigned char *>(mem.Allocate(head + (size_t)a->n_elts * esize));
  auto *sa = reinterpret_cast<SAFEARRAY *>(block + 16);
  uint32_t vt32 = t;
  std::memcpy(block + 12, &vt32, 4);
  sa->cDims = a->n_dim;
  sa->fFeatures = FADF_STATIC | FADF_FIXEDSIZE | FADF_HAVEVARTYPE |
                  (t == VT_BSTR ? FADF_BSTR : t == VT_VARIANT ? FADF_VARIANT : 0);
  sa->cbElements = esize;
  sa->cLocks = 1;
  sa->pvData = block + head;
  for (int k = 0; k < a->n_dim; k++) sa->rgsabound[k] = {(uint32_t)a->dim[k], 0};
  mem.Track(sa);
  const int lsize = value.type == TYP_STRING ? (int)sizeof(KWO_STRING) : lang_size(value.type);
  const bool same = (int)esize == lsize && vartype_of(value.type) == t && t != VT_CY && t != VT_BSTR &&
                    t != VT_DISPATCH && t != VT_BOOL && t != VT_UNKNOWN;
  if (same) {
    std::memcpy(sa->pvData, a->data, (size_t)a->n_elts * esize);
    return sa;
  }
  auto *dst = static_cast<unsigned char *>(sa->pvData);
  for (KWO_MEMINT k = 0; k < a->n_elts; k++)
    if (!element_to_com(value.type, a->data + k * lsize, t, dst + k * esize, why)) return nullptr;
  return sa;
}

}  // namespace

bool ValueToVariant(const KWO_VARIABLE &value, uint32_t *word, VARIANT *out, CallMemory &mem, std::string *why) {
  VARTYPE t = (VARTYPE)FlagVarType(*word);
  const bool is_array = (*word & kFlagArray) != 0, by_ref = (*word & kFlagByRef) != 0;
  const bool in = (*word & PARAMFLAG_FIN) != 0, out_bit = (*word & PARAMFLAG_FOUT) != 0;
  const bool value_array = (value.flags & VAR_ARRAY) != 0;
  VariantInit(out);
  if (is_array) {
    SAFEARRAY *sa = nullptr;
    if (by_ref && out_bit && !in) {
      SAFEARRAYBOUND one{1, 0};
      sa = SafeArrayCreate(t, 1, &one);
      if (!sa) return false;
      sa->fFeatures = FADF_HAVEVARTYPE | (sa->fFeatures & (FADF_BSTR | FADF_VARIANT));
      mem.Track(sa);
    } else {
      if (!value_array) return false;
      sa = array_descriptor(value, t, mem, why);
      if (!sa) return false;
      *word |= kMarkArray;
    }
    if (by_ref) {
      auto **slot = static_cast<SAFEARRAY **>(mem.Allocate(sizeof(VARIANT)));
      *slot = sa;
      out->vt = (VARTYPE)(VT_BYREF | VT_ARRAY | t);
      out->pparray = slot;
      *word |= kMarkRef;
    } else {
      out->vt = (VARTYPE)(VT_ARRAY | t);
      out->parray = sa;
    }
    return true;
  }
  if (t == VT_VARIANT && !out_bit) {
    VARTYPE own = vartype_of(value.type);
    if (own == VT_EMPTY) return out->vt = VT_EMPTY, true;
    uint32_t w2 = (*word & 0xffffu & ~(uint32_t)PARAMFLAG_FOUT) | ((uint32_t)own << 16) | (value_array ? kFlagArray : 0);
    bool ok = ValueToVariant(value, &w2, out, mem, why);
    *word |= w2 & (kMarkArray | kMarkRef);
    return ok;
  }
  VARIANT *target = out;
  if (out_bit) {
    auto *storage = mem.Variants(1);
    *word |= kMarkRef;
    if (t == VT_VARIANT) {
      out->vt = VT_BYREF | VT_VARIANT;
      out->pvarVal = storage;
      if (in) {
        uint32_t w2 = PARAMFLAG_FIN | ((uint32_t)vartype_of(value.type) << 16) | (value_array ? kFlagArray : 0);
        return ValueToVariant(value, &w2, storage, mem, why);
      }
      return true;
    }
    out->vt = (VARTYPE)(VT_BYREF | t);
    out->byref = &storage->llVal;
    if (!in) return true;
    target = storage;
  }
  if (value_array) return false;
  if (t == VT_DISPATCH || t == VT_UNKNOWN) {
    // Objects are handed over by the module, which knows their interfaces.
    if (target == out) out->vt = VT_DISPATCH, out->pdispVal = nullptr;
    return true;
  }
  if (com_size(t) == 0 && t != VT_I8 && t != VT_UI8) {
    if (target == out) out->vt = VT_EMPTY;
    return true;
  }
  const void *p = value.type == TYP_STRING ? static_cast<const void *>(&value.value.str) : &value.value;
  if (!element_to_com(value.type, p, t, &target->llVal, why)) return false;
  if (target == out) out->vt = t;
  return true;
}

bool BuildDispParams(DispatchWrapper *w, const char *member, int kind, std::vector<uint32_t> &words,
                     const std::vector<int> &taken, const std::vector<const KWO_VARIABLE *> &args,
                     DISPPARAMS *out, CallMemory &mem, std::string *why,
                     HRESULT (*default_value)(DispatchWrapper *, const char *, int, int, VARIANT *)) {
  *out = DISPPARAMS{nullptr, nullptr, 0, 0};
  const size_t n = words.size();
  if (n == 0) return true;
  out->rgvarg = mem.Variants(n);
  out->cArgs = (uint32_t)n;
  for (size_t back = 0; back < n; back++) {
    size_t i = n - 1 - back;  // parameters from the last to the first
    VARIANT &slot = out->rgvarg[back];
    int arg = i < taken.size() ? taken[i] : (int)i;
    if (arg < 0 || (size_t)arg >= args.size()) {
      if (!(default_value && default_value(w, member, kind, (int)i, &slot) == S_OK)) {
        slot.vt = VT_ERROR;
        slot.scode = DISP_E_PARAMNOTFOUND;
      }
      continue;
    }
    words[i] |= kMarkSupplied;
    if (!ValueToVariant(*args[(size_t)arg], &words[i], &slot, mem, why)) return false;
  }
  return true;
}

std::string ComErrorText(const std::string &member, const std::string &source, const std::string &description) {
  std::string t = member;
  if (source.empty() && description.empty())
    return t + "\nUnable to get COM error information or there is no COM error information available";
  t += "\nCOM Error: ";
  if (!source.empty()) t += "Source: " + source;
  if (!description.empty()) {
    if (!source.empty()) t += "\n           ";
    std::string d = description;
    if (!d.empty() && d.back() == '.') d.pop_back();
    t += "Description: " + d;
  }
  return t;
}

}  // namespace kwo_com
