// Life-cycle calls of the automation values: BSTRs carry their byte length
// in the four bytes before the text; arrays made here keep their element
// type and a mark of their own in the sixteen bytes before the descriptor,
// so that destroying one frees exactly what was made for it.
#include "oleauto.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kwo_com {

// Creates, copies and frees the automation values and converts text between UTF-8 and UTF-16.
// BSTRs and arrays are handed out as pointers into the middle of a larger block, so each must go
// back to its matching free call, which steps back to the block's start. VARIANT calls rest on the
// other two: VariantClear frees a string or destroys an array, and VariantCopy duplicates it.
// Arrays of VARIANT lead back into the VARIANT calls, so nested values are copied and freed
// recursively.
const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A byte comparison is enough because GUID has no padding: 4 + 2 + 2 + 8 bytes fill its 16.
bool IsEqualGUID(const GUID &a, const GUID &b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The length counts char16_t units, and embedded NULs are kept. For u"ab" with length 2, the block
// is 4 + 4 + 2 = 10 bytes, the stored length is 4, and the result points 4 bytes into the block.
// Returns null when memory runs out or the length is over the limit.
BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length) {
  // Keeps the byte length well inside the 32-bit prefix.
  if (length >= 0x7ffffff0u / sizeof(OLECHAR)) return nullptr;
  size_t bytes = (size_t)length * sizeof(OLECHAR);
  auto *block = static_cast<unsigned char *>(std::malloc(sizeof(uint32_t) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  uint32_t len32 = (uint32_t)bytes;
  std::memcpy(block, &len32, sizeof len32);
  auto *out = reinterpret_cast<OLECHAR *>(block + sizeof(uint32_t));
  // A null text gives a zero-filled string of the asked length, for a caller that fills it in
  // later.
  if (text) std::memcpy(out, text, bytes);
  else std::memset(out, 0, bytes);
  out[length] = 0;
  return out;
}

// Measures up to the first NUL. Null gives null, while an empty text gives a real BSTR of length
// 0.
BSTR SysAllocString(const OLECHAR *text) {
  if (!text) return nullptr;
  uint32_t n = 0;
  while (text[n]) n++;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  // The allocation starts at the length prefix, so the pointer must be the exact one
  // SysAllocStringLen returned.
  if (text) std::free(reinterpret_cast<unsigned char *>(text) - sizeof(uint32_t));
}

uint32_t SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t len;
  std::memcpy(&len, reinterpret_cast<unsigned char *>(text) - sizeof(uint32_t), sizeof len);
  return len;
}

uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void VariantInit(VARIANT *v) {
  if (v) std::memset(v, 0, sizeof *v);
}

// Frees only what the VARIANT owns. With VT_BYREF the data belongs to someone else and the pointer
// is merely dropped.
HRESULT VariantClear(VARIANT *v) {
  if (!v) return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT h = SafeArrayDestroy(v->parray);
        // A locked array cannot be destroyed; the VARIANT then keeps it and stays unchanged.
        if (FAILED(h)) return h;
      }
    } else {
      // The full vt can be compared here, as the by-reference and array bits have been ruled out
      // above.
      switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_DISPATCH:
        case VT_UNKNOWN:
          if (v->punkVal) v->punkVal->Release();
          break;
        default: break;
      }
    }
  }
  // All zero bytes also set vt to VT_EMPTY, so clearing a second time does nothing.
  std::memset(v, 0, sizeof *v);
  return S_OK;
}

// Builds the whole duplicate before touching dst, so a failed allocation leaves dst as it was.
// Plain numbers and by-reference pointers are covered by the structure copy; strings and arrays
// are duplicated, and interfaces gain a reference.
HRESULT VariantCopy(VARIANT *dst, const VARIANT *src) {
  if (!dst || !src) return E_INVALIDARG;
  if (dst == src) return S_OK;
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      copy.parray = nullptr;
      if (src->parray) {
        HRESULT h = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(h)) return h;
      }
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
      // Counted before dst is cleared: if dst holds the last reference to the same object,
      // clearing first would end it.
      src->punkVal->AddRef();
    }
  }
  HRESULT h = VariantClear(dst);
  if (FAILED(h)) {
    // dst still holds its locked array, so the new duplicate is given back instead of leaking.
    VariantClear(&copy);
    return h;
  }
  *dst = copy;
  return S_OK;
}

namespace {

constexpr uint32_t kOwnMark = 0x414f574bu;  // arrays made by SafeArrayCreate(Ex)
// The mark fills the first four of these bytes and the element type the last four, next to the
// descriptor.
constexpr size_t kPrefix = 16;

// Zero means the type cannot be an array element here, as with VT_DECIMAL or VT_RECORD, and makes
// SafeArrayCreateEx refuse it.
uint32_t element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void *);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// These flags are what clear_elements goes by, so a new element type that owns memory needs a flag
// here and a branch there.
uint16_t features_of(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_VARIANT: return FADF_VARIANT;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    default: return 0;
  }
}

unsigned char *prefix_of(SAFEARRAY *sa) { return reinterpret_cast<unsigned char *>(sa) - kPrefix; }

bool own_array(SAFEARRAY *sa) {
  uint32_t mark;
  std::memcpy(&mark, prefix_of(sa), sizeof mark);
  return mark == kOwnMark;
}

// Empties the elements that hold something of their own.
void clear_elements(SAFEARRAY *sa) {
  if (!sa->pvData) return;
  uint64_t n = SafeArrayElementCount(sa);
  if (sa->fFeatures & FADF_BSTR) {
    auto *p = static_cast<BSTR *>(sa->pvData);
    // Slots are set to null because the data block of an array not made here remains after
    // SafeArrayDestroy and must not keep freed pointers.
    for (uint64_t i = 0; i < n; i++) SysFreeString(p[i]), p[i] = nullptr;
  } else if (sa->fFeatures & FADF_VARIANT) {
    auto *p = static_cast<VARIANT *>(sa->pvData);
    for (uint64_t i = 0; i < n; i++) VariantClear(&p[i]);
  } else if (sa->fFeatures & (FADF_DISPATCH | FADF_UNKNOWN)) {
    auto *p = static_cast<IUnknown **>(sa->pvData);
    for (uint64_t i = 0; i < n; i++)
      if (p[i]) p[i]->Release(), p[i] = nullptr;
  }
}

}  // namespace

// Bounds of 3 and 4 give 12. One empty dimension makes the product 0, and so is the answer when
// the product would not fit 64 bits.
uint64_t SafeArrayElementCount(const SAFEARRAY *sa) {
  if (!sa || sa->cDims == 0) return 0;
  uint64_t n = 1;
  for (uint16_t i = 0; i < sa->cDims; i++) {
    uint64_t c = sa->rgsabound[i].cElements;
    if (c && n > UINT64_MAX / c) return 0;
    n *= c;
  }
  return n;
}

// Descriptor and data are two separate zeroed blocks. Zeroed data means null strings and
// interfaces and empty VARIANTs, so an array may be destroyed at any point while it is being
// filled. The last parameter is ignored.
SAFEARRAY *SafeArrayCreateEx(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND *bounds, void *) {
  uint32_t esize = element_size(vt);
  if (!esize || dims == 0 || dims > 0xffff || !bounds) return nullptr;
  uint64_t n = 1;
  for (uint32_t i = 0; i < dims; i++) {
    uint64_t c = bounds[i].cElements;
    // Checks the byte total before multiplying; testing c first avoids a division by zero. For
    // VT_I4 with bounds 3 and 4, n becomes 12 and the data takes 48 bytes.
    if (c && n > (UINT64_MAX / esize) / c) return nullptr;
    n *= c;
  }
  uint64_t bytes = n * esize;
  if (bytes > (uint64_t)PTRDIFF_MAX) return nullptr;
  // SAFEARRAY already contains one bound, so only dims - 1 more are added.
  size_t head = kPrefix + sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  auto *block = static_cast<unsigned char *>(std::calloc(1, head));
  if (!block) return nullptr;
  // An array without elements still asks for one byte, so that null can only mean failure.
  void *data = std::calloc(1, bytes ? (size_t)bytes : 1);
  if (!data) {
    std::free(block);
    return nullptr;
  }
  std::memcpy(block, &kOwnMark, sizeof kOwnMark);
  uint32_t vt32 = vt;
  std::memcpy(block + kPrefix - 4, &vt32, 4);
  auto *sa = reinterpret_cast<SAFEARRAY *>(block + kPrefix);
  sa->cDims = (uint16_t)dims;
  sa->fFeatures = (uint16_t)(FADF_HAVEVARTYPE | features_of(vt));
  sa->cbElements = esize;
  sa->pvData = data;
  for (uint32_t i = 0; i < dims; i++) sa->rgsabound[i] = bounds[i];
  return sa;
}

SAFEARRAY *SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND *bounds) {
  return SafeArrayCreateEx(vt, dims, bounds, nullptr);
}

HRESULT SafeArrayLock(SAFEARRAY *sa) {
  if (!sa) return E_INVALIDARG;
  // Wrapping round to 0 would make a locked array look free to destroy.
  if (sa->cLocks == UINT32_MAX) return E_UNEXPECTED;
  sa->cLocks++;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY *sa) {
  if (!sa) return E_INVALIDARG;
  if (sa->cLocks == 0) return E_UNEXPECTED;
  sa->cLocks--;
  return S_OK;
}

// Takes a lock that the caller must give back with SafeArrayUnaccessData; until then
// SafeArrayDestroy refuses the array.
HRESULT SafeArrayAccessData(SAFEARRAY *sa, void **data) {
  if (!sa || !data) return E_INVALIDARG;
  HRESULT h = SafeArrayLock(sa);
  if (FAILED(h)) return h;
  *data = sa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *sa) { return SafeArrayUnlock(sa); }

// Reads the type stored before the descriptor if the flag says it is there; otherwise it infers
// one from the element flags. A descriptor with neither gives E_INVALIDARG.
HRESULT SafeArrayGetVartype(SAFEARRAY *sa, VARTYPE *vt) {
  if (!sa || !vt) return E_INVALIDARG;
  if (sa->fFeatures & FADF_HAVEVARTYPE) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<unsigned char *>(sa) - 4, 4);
    *vt = (VARTYPE)v;
  } else if (sa->fFeatures & FADF_BSTR) {
    *vt = VT_BSTR;
  } else if (sa->fFeatures & FADF_UNKNOWN) {
    *vt = VT_UNKNOWN;
  } else if (sa->fFeatures & FADF_DISPATCH) {
    *vt = VT_DISPATCH;
  } else if (sa->fFeatures & FADF_VARIANT) {
    *vt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY *sa) {
  if (!sa) return S_OK;
  if (sa->cLocks) return DISP_E_ARRAYISLOCKED;
  // Must come before the frees, since it walks the data using the bounds in the descriptor.
  clear_elements(sa);
  if (own_array(sa)) {
    std::free(sa->pvData);
    std::free(prefix_of(sa));
  }
  return S_OK;
}

// Makes an independent, unlocked array with the same bounds. A null source succeeds with a null
// result, and *out stays null on each failure.
HRESULT SafeArrayCopy(SAFEARRAY *sa, SAFEARRAY **out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!sa) return S_OK;
  VARTYPE vt;
  if (FAILED(SafeArrayGetVartype(sa, &vt))) {
    // A caller's descriptor without a type: plain bytes of its element size.
    vt = sa->cbElements == 1 ? VT_UI1 : sa->cbElements == 2 ? VT_UI2 : sa->cbElements == 4 ? VT_UI4
                                                                      : sa->cbElements == 8 ? VT_UI8 : VT_EMPTY;
  }
  SAFEARRAY *copy = SafeArrayCreateEx(vt, sa->cDims, sa->rgsabound, nullptr);
  if (!copy) return E_OUTOFMEMORY;
  uint64_t n = SafeArrayElementCount(sa);
  if (sa->pvData && n) {
    if (vt == VT_BSTR) {
      auto *from = static_cast<BSTR *>(sa->pvData);
      auto *to = static_cast<BSTR *>(copy->pvData);
      for (uint64_t i = 0; i < n; i++) {
        if (!from[i]) continue;
        to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
        // Slots not reached yet are still null, so destroying the partial copy frees just the
        // strings made so far.
        if (!to[i]) return SafeArrayDestroy(copy), E_OUTOFMEMORY;
      }
    } else if (vt == VT_VARIANT) {
      auto *from = static_cast<VARIANT *>(sa->pvData);
      auto *to = static_cast<VARIANT *>(copy->pvData);
      for (uint64_t i = 0; i < n; i++) {
        HRESULT h = VariantCopy(&to[i], &from[i]);
        if (FAILED(h)) return SafeArrayDestroy(copy), h;
      }
    } else {
      // Interface pointers are copied as bytes first and then each counted, because both arrays
      // will release them.
      std::memcpy(copy->pvData, sa->pvData, (size_t)(n * copy->cbElements));
      if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        auto *p = static_cast<IUnknown **>(copy->pvData);
        for (uint64_t i = 0; i < n; i++)
          if (p[i]) p[i]->AddRef();
      }
    }
  }
  *out = copy;
  return S_OK;
}

// Decodes by hand so that bad input never fails: a byte that starts no valid sequence becomes
// U+FFFD and decoding resumes at the very next byte. C0 80 therefore gives two replacement
// characters.
std::u16string WideFromUtf8(const char *text) {
  std::u16string out;
  if (!text) return out;
  auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t n = std::strlen(text), i = 0;
  out.reserve(n);
  while (i < n) {
    uint32_t c = s[i], cp = 0xFFFD;
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 1) {
      cp = c;
    } else if (len && i + len <= n) {
      // The mask keeps the lead byte's payload bits. For E2 82 AC, len is 3, the mask is 0x0f, and
      // v goes 0x2, 0x82, 0x20AC.
      uint32_t v = c & (0x7f >> len);
      bool ok = true;
      for (size_t k = 1; k < len; k++) {
        if ((s[i + k] & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (s[i + k] & 0x3f);
      }
      // Smallest code point for each length; anything lower is an overlong form and is refused, as
      // are surrogates and values above 0x10FFFF.
      static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && v >= kMin[len] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
      else len = 1;
    } else {
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
      cp -= 0x10000;
      out.push_back((char16_t)(0xD800 + (cp >> 10)));
      out.push_back((char16_t)(0xDC00 + (cp & 0x3ff)));
    } else {
      out.push_back((char16_t)cp);
    }
  }
  return out;
}

// The length counts UTF-16 units, so embedded NULs are converted too. A surrogate without its
// partner becomes U+FFFD.
std::string Utf8FromWide(const OLECHAR *text, size_t length) {
  std::string out;
  if (!text) return out;
  out.reserve(length);
  for (size_t i = 0; i < length; i++) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins the pair D83D DE00 back into U+1F600; the extra i++ skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back((char)c);
    } else if (c < 0x800) {
      out.push_back((char)(0xC0 | (c >> 6)));
      out.push_back((char)(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      out.push_back((char)(0xE0 | (c >> 12)));
      out.push_back((char)(0x80 | ((c >> 6) & 0x3f)));
      out.push_back((char)(0x80 | (c & 0x3f)));
    } else {
      out.push_back((char)(0xF0 | (c >> 18)));
      out.push_back((char)(0x80 | ((c >> 12) & 0x3f)));
      out.push_back((char)(0x80 | ((c >> 6) & 0x3f)));
      out.push_back((char)(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

// A null BSTR has length 0 and gives an empty string.
std::string Utf8FromBstr(BSTR text) { return Utf8FromWide(text, SysStringLen(text)); }

BSTR BstrFromUtf8(const char *text) {
  if (!text) return nullptr;
  std::u16string w = WideFromUtf8(text);
  return SysAllocStringLen(w.data(), (uint32_t)w.size());
}

BSTR BstrFromUtf8(const char *text, size_t bytes) {
  if (!text) return nullptr;
  // The copy supplies the terminator the other overload needs, so text itself need not have one.
  std::string copy(text, bytes);
  return BstrFromUtf8(copy.c_str());
}

}  // namespace kwo_com
