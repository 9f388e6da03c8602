// Argument conversion of the COM parameter layer. Numbers whose widths agree
// move as one block; strings, object references, VARIANT arrays and order
// conversion go element by element. Texts are UTF-8 on our side, so a
// BSTR's block is sized by its converted bytes, never by its characters.
#include "convert.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace kwo_com {

namespace {

// Converts call arguments from COM VARIANTs to the language's KWO_VARIABLE records and back.
// ConvertArguments builds one record per argument; after the call CopyBackInOut writes the in/out
// ones back, ReleaseArguments frees the transaction memory and FreeArgumentList the tables, in
// that order. VariantToVariable and VariableToVariant handle scalars and pass arrays to
// SafeArrayToVariable and VariableToSafeArray, which move plain numbers as a block, through
// ReorderMajority if the order differs, and the rest by element. A ConvertCall carries the
// allocator and the error text through these steps.
const char kObjRefText[] = "Object reference must be another KWO COM wrapper object.";
const char kObjArrayText[] =
    "Array of object references must be an array of variants, with each variant containing an object reference.";
const char kAllocText[] = "Failed to allocate memory.";
const char kInOnlyText[] = "Object references must be in-only (constant).  They cannot be returned.";

// Returns false so that callers can return its result directly. Some refusals, such as an
// unsupported VARIANT type, return false without it and leave text and code as they were.
bool fail(ConvertCall &c, const std::string &text) {
  c.text = text;
  c.code = -1;
  return false;
}

void *alloc(ConvertCall &c, uint64_t size) {
  // allocate takes an int, so a larger size is refused here instead of turning negative. Null is
  // also the answer for size zero.
  if (size == 0 || size > 0x7fffffffu) return nullptr;
  return c.bml->allocate(c.cookie, (int)size);
}

// The size is that of the language's element: a BSTR slot is a pointer, but the language keeps a
// whole KWO_STRING. Only array elements come through here, so dates, currency and booleans, which
// VariantToVariable takes as scalars, are refused in arrays.
int language_type(VARTYPE vt, int *size) {
  switch (vt) {
    case VT_I2: *size = 2; return TYP_INT;
    case VT_I4: *size = 4; return TYP_LONG;
    case VT_R4: *size = 4; return TYP_FLOAT;
    case VT_R8: *size = 8; return TYP_DOUBLE;
    case VT_BSTR: *size = (int)sizeof(KWO_STRING); return TYP_STRING;
    case VT_DISPATCH: case VT_UNKNOWN: *size = (int)sizeof(KWO_HVID); return TYP_OBJREF;
    case VT_I1: case VT_UI1: *size = 1; return TYP_BYTE;
    case VT_UI2: *size = 2; return TYP_UINT;
    case VT_UI4: case VT_UINT: *size = 4; return TYP_ULONG;
    case VT_I8: *size = 8; return TYP_LONG64;
    case VT_UI8: *size = 8; return TYP_ULONG64;
    default: *size = 0; return TYP_UNDEFINED;
  }
}

// Not an exact inverse of language_type: a VT_I1 element arrives as TYP_BYTE and returns as
// VT_UI1. VT_EMPTY means the type has no counterpart, and VariableToSafeArray refuses it.
VARTYPE variant_type(int type, int *size) {
  switch (type) {
    case TYP_BYTE: *size = 1; return VT_UI1;
    case TYP_INT: *size = 2; return VT_I2;
    case TYP_LONG: *size = 4; return VT_I4;
    case TYP_FLOAT: *size = 4; return VT_R4;
    case TYP_DOUBLE: *size = 8; return VT_R8;
    case TYP_STRING: *size = 8; return VT_BSTR;
    case TYP_UINT: *size = 2; return VT_UI2;
    case TYP_ULONG: *size = 4; return VT_UI4;
    case TYP_LONG64: *size = 8; return VT_I8;
    case TYP_ULONG64: *size = 8; return VT_UI8;
    default: *size = 0; return VT_EMPTY;
  }
}

// A UTF-8 copy of a BSTR in transaction memory; n characters may need up to
// three bytes each, so the block is sized after converting.
bool bstr_to_string(ConvertCall &c, BSTR b, KWO_STRING *out, short owned) {
  // A null or empty BSTR succeeds without a block, so out->s stays null and there is nothing to
  // release.
  out->slen = 0;
  out->stype = 0;
  out->s = nullptr;
  uint32_t n = SysStringLen(b);
  if (n == 0) return true;
  std::string u = Utf8FromWide(b, n);
  auto *block = static_cast<char *>(alloc(c, u.size() + 1));
  if (!block) return false;
  std::memcpy(block, u.data(), u.size());
  out->s = block;
  // Bytes, not characters: an e with an acute accent and a euro sign are two characters but 2 + 3
  // = 5 bytes.
  out->slen = (int32_t)u.size();
  out->stype = owned;
  return true;
}

// An object passes only if its Cookie property is a VT_I4 of at least 1; the interpreter behind
// c.bml then turns that cookie into its own object number. out is written only on success.
bool object_to_hvid(ConvertCall &c, IUnknown *unk, KWO_HVID *out) {
  IDispatch *disp = nullptr;
  if (!unk || FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&disp))) || !disp)
    return fail(c, kObjRefText);
  VARIANT cookie;
  VariantInit(&cookie);
  HRESULT h = ReadWrapperCookie(disp, &cookie);
  bool ok = SUCCEEDED(h) && cookie.vt == VT_I4 && cookie.lVal >= 1;
  int object_cookie = ok ? cookie.lVal : 0;
  VariantClear(&cookie);
  disp->Release();
  if (!ok) return fail(c, kObjRefText);
  int hvid = c.bml->cookie_to_hvid(c.cookie, object_cookie);
  if (hvid < 1) {
    // The cookie was well formed but the lookup failed, so the callee's own text and code are
    // passed on instead of kObjRefText.
    int code = -1;
    const char *t = c.bml->last_error(&code);
    c.text = t ? t : "";
    c.code = code;
    return false;
  }
  *out = (KWO_HVID)hvid;
  return true;
}

// Stops at the first VARIANT that does not refer to another, or at a reference whose pointer is
// null. The latter keeps its VT_BYREF type, which VariantToVariable refuses.
VARIANT *follow_variant_refs(VARIANT *v) {
  while (v && v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  return v;
}

// A null flag pointer counts as conversion switched on.
bool majority_on(const uint32_t *flag) { return !flag || (*flag & PARMFLAG_CONVMAJORITY); }

// Calls fn(buffer position, array position) for every element.
template <class Fn>
void for_each_position(int ndim, const KWO_MEMINT *dims, uint64_t count, bool reorder, Fn fn) {
  if (!reorder || ndim < 2) {
    for (uint64_t k = 0; k < count; k++) fn(k, k);
    return;
  }
  // The buffer runs with the last index fastest, the array with the first. For dims {2, 3} the
  // strides are 1 and 2, so buffer positions 0 1 2 3 4 5 go to array positions 0 2 4 1 3 5;
  // position 1 is index (0, 1), and 0 * 1 + 1 * 2 = 2.
  KWO_MEMINT idx[KWO_MAX_ARRAY_DIM] = {0};
  uint64_t stride[KWO_MAX_ARRAY_DIM];
  stride[0] = 1;
  for (int j = 1; j < ndim; j++) stride[j] = stride[j - 1] * (uint64_t)dims[j - 1];
  for (uint64_t k = 0; k < count; k++) {
    uint64_t a = 0;
    for (int j = 0; j < ndim; j++) a += (uint64_t)idx[j] * stride[j];
    fn(k, a);
    for (int j = ndim - 1; j >= 0; j--) {
      if (++idx[j] < dims[j]) break;
      idx[j] = 0;
    }
  }
}

// Counts the processors this thread may run on, which can be fewer than the machine has, and keeps
// the result within 1 to 16. A failed query gives 1.
int worker_count() {
  cpu_set_t set;
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::max(1, std::min(n, 16));
}

// dst[c * rows + r] = src[r * cols + c], in tiles, for rows [r0, r1).
template <size_t S>
void transpose_rows(const unsigned char *src, unsigned char *dst, uint64_t rows, uint64_t cols, uint64_t r0,
                    uint64_t r1) {
  // Tiles keep reads and writes within a small stretch of memory, where a plain double loop over a
  // large matrix would keep missing the cache on one side. Calls with disjoint row ranges write
  // disjoint elements, because r is part of the destination index, so they can run in parallel.
  constexpr uint64_t kTile = 128;
  for (uint64_t rb = r0; rb < r1; rb += kTile) {
    uint64_t re = std::min(rb + kTile, r1);
    for (uint64_t cb = 0; cb < cols; cb += kTile) {
      uint64_t ce = std::min(cb + kTile, cols);
      // Writes run along the destination's rows (contiguous), reads down
      // the source's columns within the tile.
      for (uint64_t c = cb; c < ce; c++)
        for (uint64_t r = rb; r < re; r++) std::memcpy(dst + (c * rows + r) * S, src + (r * cols + c) * S, S);
    }
  }
}

void transpose(const void *src, void *dst, size_t size, uint64_t rows, uint64_t cols) {
  auto *s = static_cast<const unsigned char *>(src);
  auto *d = static_cast<unsigned char *>(dst);
  // Captures by reference, so the threads given a copy of it must be joined before this function
  // returns.
  auto run = [&](uint64_t r0, uint64_t r1) {
    switch (size) {
      case 1: transpose_rows<1>(s, d, rows, cols, r0, r1); break;
      case 2: transpose_rows<2>(s, d, rows, cols, r0, r1); break;
      case 4: transpose_rows<4>(s, d, rows, cols, r0, r1); break;
      case 8: transpose_rows<8>(s, d, rows, cols, r0, r1); break;
      case 16: transpose_rows<16>(s, d, rows, cols, r0, r1); break;
      default:
        for (uint64_t r = r0; r < r1; r++)
          for (uint64_t c = 0; c < cols; c++) std::memcpy(d + (c * rows + r) * size, s + (r * cols + c) * size, size);
    }
  };
  uint64_t bytes = rows * cols * size;
  // Threads start at 4 MiB, for instance 1024 x 512 doubles; below that the work stays on this
  // thread.
  int workers = bytes >= (1u << 22) ? worker_count() : 1;
  if (workers <= 1 || rows < 128) {
    run(0, rows);
    return;
  }
  // Rows per block, rounded up to a multiple of 64. With 1000 rows and 4 workers 250 becomes 256:
  // three threads take 256-512, 512-768 and 768-1000, and this thread takes 0-256.
  uint64_t per = ((rows + (uint64_t)workers - 1) / (uint64_t)workers + 63) / 64 * 64;
  std::vector<std::thread> pool;
  try {
    for (uint64_t r0 = per; r0 < rows; r0 += per) pool.emplace_back(run, r0, std::min(r0 + per, rows));
  } catch (...) {
    // No thread to spare: the rest runs here.
    uint64_t done = per * (pool.size() + 1);
    // The pool holds one block per started thread, beginning after block 0. If the second start
    // fails in the example above, done is 256 * 2 = 512 and rows 512 to 1000 run here; block 0
    // still follows below.
    if (done < rows) run(done, rows);
  }
  run(0, std::min(per, rows));
  for (auto &t : pool) t.join();
}

}  // namespace

// Moves elements between a buffer with the last index fastest and an array with the first index
// fastest. With to_column, dims {2, 3} turn 1 2 3 4 5 6 into 1 4 2 5 3 6; without it the same step
// is undone. src and dst must not overlap, and each must hold the product of dims elements.
void ReorderMajority(const void *src, void *dst, size_t size, int ndim, const KWO_MEMINT *dims, bool to_column) {
  uint64_t count = 1;
  for (int j = 0; j < ndim; j++) count *= (uint64_t)dims[j];
  // Two dimensions are a plain transpose, which is tiled and may use threads; exchanging the row
  // and column counts reverses it. Other ranks go element by element on this thread.
  if (ndim == 2) {
    if (to_column) transpose(src, dst, size, (uint64_t)dims[0], (uint64_t)dims[1]);
    else transpose(src, dst, size, (uint64_t)dims[1], (uint64_t)dims[0]);
    return;
  }
  auto *s = static_cast<const unsigned char *>(src);
  auto *d = static_cast<unsigned char *>(dst);
  for_each_position(ndim, dims, count, true, [&](uint64_t b, uint64_t a) {
    if (to_column) std::memcpy(d + a * size, s + b * size, size);
    else std::memcpy(d + b * size, s + a * size, size);
  });
}

// The table is indexed by the type code, so its order must match the TYP_ values. A code outside 0
// to 15 gets the first name.
const char *TypeName(int type_code) {
  static const char *const kNames[] = {"KWO_TYP_UNDEF",   "KWO_TYP_BYTE",    "KWO_TYP_INT",     "KWO_TYP_LONG",
                                       "KWO_TYP_FLOAT",   "KWO_TYP_DOUBLE",  "KWO_TYP_COMPLEX", "KWO_TYP_STRING",
                                       "KWO_TYP_STRUCT",  "KWO_TYP_DCOMPLEX", "KWO_TYP_PTR",    "KWO_TYP_OBJREF",
                                       "KWO_TYP_UINT",    "KWO_TYP_ULONG",   "KWO_TYP_LONG64",  "KWO_TYP_ULONG64"};
  return type_code >= 0 && type_code <= 15 ? kNames[type_code] : kNames[0];
}

// Bytes per element in SAFEARRAY memory, in the 64-bit layout: strings and objects are 8-byte
// pointers and a VARIANT takes 24. Zero marks a type not listed.
uint32_t VarTypeElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: return 2;
    case VT_I4: case VT_R4: case VT_UI4: case VT_UINT: return 4;
    case VT_R8: case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: case VT_I8: case VT_UI8: return 8;
    case VT_VARIANT: return 24;
    default: return 0;
  }
}

// Resolves the name to an id and then gets the property by that id. The caller initialises out
// beforehand and clears it afterwards, as object_to_hvid does.
HRESULT ReadWrapperCookie(IDispatch *disp, VARIANT *out) {
  OLECHAR name[] = u"Cookie";
  OLECHAR *names[1] = {name};
  DISPID id = 0;
  HRESULT h = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  if (FAILED(h)) return h;
  // DISPID 0 stands for an object's default member, so it is not accepted as the cookie.
  if (id == 0) return DISP_E_UNKNOWNNAME;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return disp->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
}

// References to a whole VARIANT are followed, but a typed reference such as VT_BYREF | VT_I4
// reaches the default case and is refused.
bool VariantToVariable(ConvertCall &c, VARIANT *v, KWO_VARIABLE *rec, uint32_t *flag) {
  v = follow_variant_refs(v);
  if (!v) return false;
  if (v->vt & VT_ARRAY) return SafeArrayToVariable(c, v, rec, flag);
  rec->flags = 0;
  switch (v->vt) {
    case VT_I2: rec->type = TYP_INT; rec->value.i = v->iVal; return true;
    case VT_I4: case VT_ERROR: case VT_INT: rec->type = TYP_LONG; rec->value.l = v->lVal; return true;
    case VT_R4: rec->type = TYP_FLOAT; rec->value.f = v->fltVal; return true;
    case VT_R8: case VT_DATE: rec->type = TYP_DOUBLE; rec->value.d = v->dblVal; return true;
    // Currency is an integer scaled by 10000: 123456 becomes 12.3456.
    case VT_CY: rec->type = TYP_DOUBLE; rec->value.d = (double)v->cyVal.int64 / 10000.0; return true;
    case VT_BOOL: rec->type = TYP_BYTE; rec->value.c = v->boolVal == VARIANT_TRUE ? 1 : 0; return true;
    // A signed byte is read through bVal, so a VT_I1 of -1 becomes 255.
    case VT_I1: case VT_UI1: rec->type = TYP_BYTE; rec->value.c = v->bVal; return true;
    case VT_UI2: rec->type = TYP_UINT; rec->value.ui = v->uiVal; return true;
    case VT_UI4: case VT_UINT: rec->type = TYP_ULONG; rec->value.ul = v->ulVal; return true;
    case VT_I8: rec->type = TYP_LONG64; rec->value.l64 = v->llVal; return true;
    case VT_UI8: rec->type = TYP_ULONG64; rec->value.ul64 = v->ullVal; return true;
    case VT_BSTR:
      rec->type = TYP_STRING;
      if (!bstr_to_string(c, v->bstrVal, &rec->value.str, KWO_STRING_DYNAMIC)) return false;
      // Marks the record for ReleaseArguments; an empty string has no block and stays unmarked.
      if (rec->value.str.s) rec->flags = VAR_DYNAMIC;
      return true;
    case VT_DISPATCH: case VT_UNKNOWN: {
      KWO_HVID id = 0;
      if (!object_to_hvid(c, v->punkVal, &id)) return false;
      rec->type = TYP_OBJREF;
      rec->value.hvid = id;
      return true;
    }
    default: return false;
  }
}

bool SafeArrayToVariable(ConvertCall &c, VARIANT *v, KWO_VARIABLE *rec, uint32_t *flag) {
  // Until the header block is allocated the record stays all zero, so an earlier refusal leaves
  // nothing to release.
  std::memset(rec, 0, sizeof *rec);
  const bool majority = majority_on(flag);
  SAFEARRAY *sa = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  if (!sa || sa->cDims == 0 || !sa->pvData) return false;
  if (sa->cDims > KWO_MAX_ARRAY_DIM)
    return fail(c, "Number of dimensions on client array exceeds maximum allowable KWO array dimensions of " +
                       std::to_string(KWO_MAX_ARRAY_DIM));
  const bool variants = (v->vt & VT_TYPEMASK) == VT_VARIANT;
  uint64_t count = SafeArrayElementCount(sa);
  VARTYPE evt;
  if (variants) {
    // Tested here already, because the next line reads element 0 to learn the type expected of the
    // whole array.
    if (count == 0) return false;
    evt = static_cast<VARIANT *>(sa->pvData)[0].vt;
  } else {
    // An array that does not record its own element type is taken to have the one its VARIANT
    // states.
    if (FAILED(SafeArrayGetVartype(sa, &evt))) evt = (VARTYPE)(v->vt & VT_TYPEMASK);
    if (evt == VT_DISPATCH || evt == VT_UNKNOWN) return fail(c, kObjArrayText);
  }
  int lsize = 0;
  int ltype = language_type(evt, &lsize);
  if (ltype == TYP_UNDEFINED) return false;
  const uint32_t ssize = variants ? 24 : VarTypeElementSize(evt);
  // Only the sizes are copied to the KWO_ARRAY below, so any other lower bound would be lost.
  for (uint16_t i = 0; i < sa->cDims; i++)
    if (sa->rgsabound[i].lLbound != 0) return fail(c, "Safearray lLbound MUST be zero.");
  if (count == 0) return false;
  auto *arr = static_cast<KWO_ARRAY *>(alloc(c, sizeof(KWO_ARRAY)));
  if (!arr) return false;
  rec->flags = VAR_ARRAY | VAR_DYNAMIC;
  rec->type = (UCHAR)ltype;
  rec->value.arr = arr;
  for (uint16_t i = 0; i < sa->cDims; i++) arr->dim[i] = sa->rgsabound[i].cElements;
  uint64_t bytes = count * (uint64_t)lsize;
  void *data = alloc(c, bytes);
  if (!data) {
    // The record already points at the header, so it is zeroed once the header is released;
    // otherwise ReleaseArguments would release it again.
    c.bml->release(c.cookie, arr);
    std::memset(rec, 0, sizeof *rec);
    return fail(c, kAllocText);
  }
  arr->elt_len = lsize;
  arr->arr_len = (KWO_MEMINT)bytes;
  arr->n_elts = (KWO_MEMINT)count;
  arr->data = static_cast<UCHAR *>(data);
  arr->n_dim = (UCHAR)sa->cDims;
  // Object arrays become input only. With PARMFLAG_IN_OUT gone from the caller's flags,
  // CopyBackInOut skips them instead of failing on them in VariableToSafeArray.
  if (ltype == TYP_OBJREF && flag) *flag = (*flag & ~PARMFLAG_IN_OUT) | PARMFLAG_CONST;
  const bool reorder = majority && sa->cDims > 1;
  auto *src = static_cast<unsigned char *>(sa->pvData);
  auto *dst = static_cast<unsigned char *>(data);
  // Strings and objects are excluded whatever their width, since their pointers have to be
  // converted, not copied.
  if (!variants && ssize == (uint32_t)lsize && ltype != TYP_STRING && ltype != TYP_OBJREF) {
    if (reorder) ReorderMajority(src, dst, ssize, arr->n_dim, arr->dim, true);
    else std::memcpy(dst, src, bytes);
    return true;
  }
  bool ok = true;
  // b counts in the SAFEARRAY's order and a in the language's. The walk cannot be cut short, so
  // after a failure the remaining calls return at once. The record is still marked dynamic then
  // and has to go through ReleaseArguments.
  for_each_position(arr->n_dim, arr->dim, count, reorder, [&](uint64_t b, uint64_t a) {
    if (!ok) return;
    unsigned char *to = dst + a * (uint64_t)lsize;
    if (variants) {
      // Every element must be of the first element's type: another type is
      // refused, never read as the first one's (a pointer read as a number).
      auto *e = reinterpret_cast<VARIANT *>(src + b * 24);
      if (e->vt != evt) {
        ok = fail(c, "Element " + std::to_string(b) + " of the variant array is not of the type of the first element.");
        return;
      }
      if (ltype == TYP_STRING) ok = bstr_to_string(c, e->bstrVal, reinterpret_cast<KWO_STRING *>(to), 0);
      else if (ltype == TYP_OBJREF) ok = object_to_hvid(c, e->punkVal, reinterpret_cast<KWO_HVID *>(to));
      else std::memcpy(to, &e->llVal, (size_t)lsize);
      return;
    }
    const unsigned char *from = src + b * ssize;
    if (ltype == TYP_STRING) {
      BSTR s;
      std::memcpy(&s, from, sizeof s);
      ok = bstr_to_string(c, s, reinterpret_cast<KWO_STRING *>(to), 0);
    } else {
      std::memcpy(to, from, (size_t)lsize);
    }
  });
  return ok;
}

bool VariableToVariant(ConvertCall &c, const KWO_VARIABLE *rec, VARIANT *v, uint32_t *flag) {
  if ((rec->flags & VAR_ARRAY) && !(rec->flags & VAR_STRUCT)) {
    VARIANT *target = v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal ? v->pvarVal : v;
    return VariableToSafeArray(c, rec, target, flag);
  }
  v = follow_variant_refs(v);
  // Clearing comes before the type is examined, so a refused structure or object reference leaves
  // the VARIANT empty, without its old value.
  VariantClear(v);
  // The structure flag wins over the type field, so a structure ends in the unsupported message
  // below.
  int type = (rec->flags & VAR_STRUCT) ? (int)TYP_STRUCT : (int)rec->type;
  switch (type) {
    case TYP_BYTE: v->vt = VT_UI1; v->bVal = rec->value.c; return true;
    case TYP_INT: v->vt = VT_I2; v->iVal = rec->value.i; return true;
    case TYP_LONG: v->vt = VT_I4; v->lVal = rec->value.l; return true;
    case TYP_FLOAT: v->vt = VT_R4; v->fltVal = rec->value.f; return true;
    case TYP_DOUBLE: v->vt = VT_R8; v->dblVal = rec->value.d; return true;
    case TYP_UINT: v->vt = VT_UI2; v->uiVal = rec->value.ui; return true;
    case TYP_ULONG: v->vt = VT_UI4; v->ulVal = rec->value.ul; return true;
    case TYP_LONG64: v->vt = VT_I8; v->llVal = rec->value.l64; return true;
    case TYP_ULONG64: v->vt = VT_UI8; v->ullVal = rec->value.ul64; return true;
    case TYP_STRING:
      v->vt = VT_BSTR;
      v->bstrVal = nullptr;
      // An empty string goes back as VT_BSTR with a null pointer, which COM reads as an empty
      // string.
      if (rec->value.str.slen >= 1 && rec->value.str.s) {
        v->bstrVal = BstrFromUtf8(rec->value.str.s, (size_t)rec->value.str.slen);
        if (!v->bstrVal) return v->vt = VT_EMPTY, fail(c, kAllocText);
      }
      return true;
    case TYP_OBJREF: return fail(c, kInOnlyText);
    default: return fail(c, std::string("Unsupported data type: ") + TypeName(type));
  }
}

namespace {

// One language element into a buffer element of the target.
bool store_element(const KWO_VARIABLE *rec, const unsigned char *from, unsigned char *to, bool variants, VARTYPE evt,
                   int esize) {
  if (variants) {
    auto *e = reinterpret_cast<VARIANT *>(to);
    VariantClear(e);
    e->vt = evt;
    if (rec->type == TYP_STRING) {
      auto *s = reinterpret_cast<const KWO_STRING *>(from);
      e->bstrVal = s->s && s->slen > 0 ? BstrFromUtf8(s->s, (size_t)s->slen) : nullptr;
      // An empty string is stored as null and counts as success; false means that BstrFromUtf8
      // returned nothing for a non-empty one.
      return !(s->s && s->slen > 0) || e->bstrVal;
    }
    std::memcpy(&e->llVal, from, (size_t)esize);
    return true;
  }
  if (rec->type == TYP_STRING) {
    auto *s = reinterpret_cast<const KWO_STRING *>(from);
    BSTR old;
    std::memcpy(&old, to, sizeof old);
    // In an array written in place the slot still owns the caller's old string. SysFreeString
    // accepts null.
    SysFreeString(old);
    BSTR b = s->s && s->slen > 0 ? BstrFromUtf8(s->s, (size_t)s->slen) : nullptr;
    // Stored even when null, so a failed allocation does not leave the freed pointer in the slot.
    std::memcpy(to, &b, sizeof b);
    return !(s->s && s->slen > 0) || b;
  }
  std::memcpy(to, from, (size_t)esize);
  return true;
}

}  // namespace

// Takes one of two routes. A client array that is static, fixed in size or locked keeps its
// memory, so its type and shape must match and its elements are overwritten; otherwise a new
// SAFEARRAY takes its place.
bool VariableToSafeArray(ConvertCall &c, const KWO_VARIABLE *rec, VARIANT *v, uint32_t *flag) {
  const bool majority = majority_on(flag);
  if (rec->type == TYP_OBJREF) return fail(c, kInOnlyText);
  const KWO_ARRAY *arr = rec->value.arr;
  int esize = 0;
  VARTYPE evt = variant_type(rec->type, &esize);
  if (evt == VT_EMPTY || !arr || arr->n_dim == 0 || arr->n_dim > KWO_MAX_ARRAY_DIM) return false;
  const bool byref = (v->vt & VT_BYREF) != 0;
  // An array of VARIANTs goes back as one, with the element type set in each slot.
  const bool variants = (v->vt & VT_ARRAY) && (v->vt & VT_TYPEMASK) == VT_VARIANT;
  const int dsize = variants ? 24 : esize;
  SAFEARRAY *client = nullptr;
  if (v->vt & VT_ARRAY) {
    client = byref ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  } else {
    VariantClear(v);
  }
  const int ndim = arr->n_dim;
  const bool in_place = client && ((client->fFeatures & (FADF_STATIC | FADF_FIXEDSIZE)) || client->cLocks);
  SAFEARRAY *target = client;
  bool created = false;
  if (in_place) {
    VARTYPE cvt;
    if (FAILED(SafeArrayGetVartype(client, &cvt))) cvt = (VARTYPE)(v->vt & VT_TYPEMASK);
    // Both byte types are matched against TYP_BYTE here, because evt is VT_UI1 and the plain
    // comparison below would turn a VT_I1 array away.
    if (cvt == VT_I1 || cvt == VT_UI1) {
      if (rec->type != TYP_BYTE) return fail(c, "Failed to overwrite client array since it is marked as FIXED & STATIC.");
    } else if (cvt != VT_VARIANT && cvt != evt) {
      return fail(c, "Array element type change during call.");
    }
    if (client->cDims != ndim) return fail(c, "Number of dimensions of array changed during call.");
    for (int i = 0; i < ndim; i++)
      if ((KWO_MEMINT)client->rgsabound[i].cElements != arr->dim[i])
        return fail(c, "Can't return modified (resized) safearray; client safearray is FIXED/STATIC/locked.");
    if (!client->pvData) return false;
  } else {
    SAFEARRAYBOUND bounds[KWO_MAX_ARRAY_DIM];
    for (int i = 0; i < ndim; i++) {
      if (arr->dim[i] < 0 || (uint64_t)arr->dim[i] > UINT32_MAX)
        return fail(c, "KWO array dimension exceeds the Safearray bounds 'cElement' size (ULONG).");
      bounds[i] = {(uint32_t)arr->dim[i], 0};
    }
    target = SafeArrayCreateEx(variants ? (VARTYPE)VT_VARIANT : evt, (uint32_t)ndim, bounds, nullptr);
    if (!target) return fail(c, kAllocText);
    created = true;
    // The replacement exists by now, so a failed creation has left the client's array as it was.
    // From here the old one is gone, and its pointer is cleared so that a later failure leaves
    // nothing dangling.
    if (client) {
      SafeArrayDestroy(client);
      if (byref) *v->pparray = nullptr;
      else v->parray = nullptr;
    }
    if (!byref) v->vt = VT_EMPTY;
  }
  void *data = nullptr;
  if (FAILED(SafeArrayAccessData(target, &data))) {
    if (created) SafeArrayDestroy(target);
    return fail(c, kAllocText);
  }
  const uint64_t count = (uint64_t)arr->n_elts;
  const bool reorder = majority && ndim > 1;
  // A block copy needs bare numbers of equal width on both sides; VARIANT slots and strings have
  // to be built one at a time.
  const bool whole = !variants && dsize == esize && rec->type != TYP_STRING &&
                     target->cbElements == (uint32_t)esize;
  bool ok = true;
  if (whole) {
    if (reorder) ReorderMajority(arr->data, data, (size_t)esize, ndim, arr->dim, false);
    else std::memcpy(data, arr->data, (size_t)(count * (uint64_t)esize));
  } else {
    const int lsize = (int)arr->elt_len;
    const int tsize = (int)target->cbElements;
    auto *dst = static_cast<unsigned char *>(data);
    for_each_position(ndim, arr->dim, count, reorder, [&](uint64_t b, uint64_t a) {
      if (ok) ok = store_element(rec, arr->data + a * (uint64_t)lsize, dst + b * (uint64_t)tsize, variants, evt, esize);
    });
  }
  // Must precede the destroy below, which fails on an array still locked by SafeArrayAccessData.
  SafeArrayUnaccessData(target);
  if (!ok) {
    // Only an array made here is destroyed. One written in place belongs to the client and keeps
    // the elements stored before the failure.
    if (created) SafeArrayDestroy(target);
    return fail(c, kAllocText);
  }
  if (created) {
    if (byref) {
      // The caller takes ownership through its pointer. With nowhere to put the array it is
      // destroyed, and the call still succeeds.
      if (v->pparray) *v->pparray = target;
      else SafeArrayDestroy(target);
    } else {
      v->vt = (VARTYPE)(VT_ARRAY | (variants ? (VARTYPE)VT_VARIANT : evt));
      v->parray = target;
    }
  }
  return true;
}

// After a false return, out may hold records that are already converted, so the caller still has
// to run ReleaseArguments and then FreeArgumentList.
bool ConvertArguments(ConvertCall &c, int count, VARIANT *args, uint32_t *caller_flags, ArgumentList &out) {
  out = ArgumentList{};
  if (count < 0) return false;
  if (count == 0) return true;
  if (!args || !caller_flags) return false;
  // Zeroed memory matters: a record not yet reached has no VAR_DYNAMIC, so ReleaseArguments passes
  // over it after a failure half way.
  out.records = static_cast<KWO_VARIABLE *>(std::calloc((size_t)count, sizeof(KWO_VARIABLE)));
  out.pointers = static_cast<KWO_VARIABLE **>(std::calloc((size_t)count, sizeof(KWO_VARIABLE *)));
  out.flags = static_cast<int *>(std::calloc((size_t)count, sizeof(int)));
  if (!out.records || !out.pointers || !out.flags) {
    FreeArgumentList(c, out);
    return fail(c, kAllocText);
  }
  out.count = count;
  // These point into the records block, which therefore must not move. They are set before a
  // conversion can fail, so the whole list can be released afterwards.
  for (int i = 0; i < count; i++) out.pointers[i] = &out.records[i];
  for (int i = 0; i < count; i++) {
    out.flags[i] = (int)(caller_flags[i] & 0xffffu);
    if (!VariantToVariable(c, &args[i], &out.records[i], &caller_flags[i])) return false;
  }
  return true;
}

// Must run before ReleaseArguments, which frees the data read here. A failure stops the loop with
// the earlier arguments already written back.
bool CopyBackInOut(ConvertCall &c, int count, KWO_VARIABLE **records, VARIANT *args, uint32_t *caller_flags) {
  for (int i = 0; i < count; i++) {
    if (!(caller_flags[i] & PARMFLAG_IN_OUT)) continue;
    if (!VariableToVariant(c, records[i], &args[i], &caller_flags[i])) return false;
  }
  return true;
}

// Frees from the inside out: element strings, then the data block, then the header, since each is
// reached through the next. A record without VAR_DYNAMIC is left untouched.
void ReleaseArguments(ConvertCall &c, int count, KWO_VARIABLE **records) {
  if (!records) return;
  for (int i = 0; i < count; i++) {
    KWO_VARIABLE *r = records[i];
    if (!r || !(r->flags & VAR_DYNAMIC)) continue;
    if (r->flags & VAR_ARRAY) {
      KWO_ARRAY *a = r->value.arr;
      if (a) {
        if (r->type == TYP_STRING && a->data) {
          auto *s = reinterpret_cast<KWO_STRING *>(a->data);
          for (KWO_MEMINT k = 0; k < a->n_elts; k++)
            if (s[k].s) c.bml->release(c.cookie, s[k].s);
        }
        c.bml->release(c.cookie, a->data);
        c.bml->release(c.cookie, a);
      }
    } else if (r->type == TYP_STRING && r->value.str.s) {
      c.bml->release(c.cookie, r->value.str.s);
    }
    // Drops the flags and pointers, so a second call passes over the record.
    std::memset(r, 0, sizeof *r);
  }
}

// Frees the tables only. ReleaseArguments has to come first, because the transaction memory is
// reached through the records. Tables that are null after a failed calloc are accepted, and the
// reset makes a repeated call do nothing.
void FreeArgumentList(ConvertCall &, ArgumentList &list) {
  std::free(list.records);
  std::free(list.pointers);
  std::free(list.flags);
  list = ArgumentList{};
}

}  // namespace kwo_com
