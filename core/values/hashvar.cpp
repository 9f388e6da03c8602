// HASHVAR: a 32-bit hash of a numeric or string value. Numbers hash through
// their value as a double so equal numbers of different types hash alike;
// strings hash through their bytes (one-at-a-time hash, bytes taken signed).
#include <cstring>

#include "kwo.h"

namespace {

inline uint32_t mix_bytes(uint32_t h, const void *p, KWO_MEMINT n) {
  const signed char *b = static_cast<const signed char *>(p);
  for (KWO_MEMINT i = 0; i < n; ++i) {
    h += static_cast<uint32_t>(static_cast<int32_t>(b[i]));
    h += h << 10;
    h ^= h >> 6;
  }
  return h;
}

inline uint32_t finish(uint32_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

inline uint32_t hash_double(uint32_t h, double d) { return finish(mix_bytes(h, &d, 8)); }

const KWO_LONG64 kExactLimit = (static_cast<KWO_LONG64>(1) << 53) - 1;

}  // namespace

extern "C" {

KWO_EXPORT uint32_t KWO_HashBytes(uint32_t h, const void *bytes, KWO_MEMINT n) {
  return finish(mix_bytes(h, bytes, n));
}

KWO_EXPORT uint32_t KWO_HashVarElement(uint32_t h, int type, const void *element) {
  KWO_ALLTYPES v;
  switch (type) {
    case TYP_BYTE: std::memcpy(&v, element, 1); return hash_double(h, v.c);
    case TYP_INT: std::memcpy(&v, element, 2); return hash_double(h, v.i);
    case TYP_UINT: std::memcpy(&v, element, 2); return hash_double(h, v.ui);
    case TYP_LONG: std::memcpy(&v, element, 4); return hash_double(h, v.l);
    case TYP_ULONG: std::memcpy(&v, element, 4); return hash_double(h, v.ul);
    case TYP_POINTER:
    case TYP_OBJREF: std::memcpy(&v, element, 4); return hash_double(h, v.hvid);
    case TYP_FLOAT: std::memcpy(&v, element, 4); return hash_double(h, v.f);
    case TYP_DOUBLE: return KWO_HashBytes(h, element, 8);
    case TYP_LONG64:
      std::memcpy(&v, element, 8);
      if (v.l64 >= -kExactLimit && v.l64 <= kExactLimit) return hash_double(h, static_cast<double>(v.l64));
      return KWO_HashBytes(h, element, 8);
    case TYP_ULONG64:
      std::memcpy(&v, element, 8);
      if (v.ul64 <= static_cast<KWO_ULONG64>(kExactLimit)) return hash_double(h, static_cast<double>(v.ul64));
      return KWO_HashBytes(h, element, 8);
    case TYP_COMPLEX:
    case TYP_DCOMPLEX: {
      double re, im;
      if (type == TYP_COMPLEX) {
        std::memcpy(&v, element, 8);
        re = v.cmp.r;
        im = v.cmp.i;
      } else {
        std::memcpy(&v, element, 16);
        re = v.dcmp.r;
        im = v.dcmp.i;
      }
      uint32_t h1 = hash_double(h, re);
      if (im == 0) return h1;
      return ~hash_double(h1, im);
    }
    case TYP_STRING: {
      KWO_STRING s;
      std::memcpy(&s, element, sizeof s);
      return KWO_HashBytes(h, s.s, s.s ? s.slen : 0);
    }
    default:
      KWO_Message(KWO_M_BADTYPE, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(type));
      return 0;
  }
}

KWO_EXPORT KWO_VARIABLE *KWO_HASHVAR(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_VARIABLE *x = argv[0];
  if (x->flags & VAR_STRUCT) KWO_MessageVarError(KWO_M_NOSTRUCT, x, MSG_LONGJMP);
  if (x->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, x, MSG_LONGJMP);
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(x, &n, &data, 0);
  KWO_MEMINT stride = (x->flags & VAR_ARRAY) ? x->value.arr->elt_len : KWO_TypeSizeFunc(x->type);
  uint32_t h = 0;
  if (n == 1) {
    h = KWO_HashVarElement(0, x->type, data);
  } else {
    for (KWO_MEMINT i = 0; i < n; ++i) h = KWO_HashVarElement(h, x->type, data + i * stride);
  }
  return KWO_GettmpULong(h);
}

}  // extern "C"
