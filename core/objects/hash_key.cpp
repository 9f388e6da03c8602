// Stored values of the collection stores (copy-in, move, release) and the
// hashing and equality of hash keys: numbers of different types with the
// same value are one key, strings compare by content (ASCII case folded on
// request), a string never equals a number.
#include <cmath>
#include <cstring>

#include "kwo.h"
#include "objects/collection_int.h"

namespace kwo_coll {

// Leaves *v as an empty cell whatever it held. Texts and references are handled here; a cell
// flagged VAR_NOT_SCALAR, or an undefined one with VAR_DYNAMIC, goes on to KWO_VarCopy at the end.
void release_cell(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_NOT_SCALAR)) {
    // Scalars: a text to free or a reference to give back, nothing else.
    if (v->type == TYP_STRING) {
      // Only a text flagged VAR_DYNAMIC belongs to the cell; for others the pointer is simply
      // dropped.
      if (v->flags & VAR_DYNAMIC) KWO_StrDelete(&v->value.str, 1);
      *v = KWO_VARIABLE{};
      return;
    }
    if (v->type == TYP_POINTER || v->type == TYP_OBJREF) {
      // The id is kept aside and the cell emptied first, so code run by the release can't find the
      // dying reference in it or give it back twice.
      KWO_HVID id = v->value.hvid;
      *v = KWO_VARIABLE{};
      if (id) KWO_HeapDecrRefCount(&id, 1);
      return;
    }
    if (v->type != TYP_UNDEFINED || !(v->flags & VAR_DYNAMIC)) {
      *v = KWO_VARIABLE{};
      return;
    }
  }
  KWO_VARIABLE zero{};
  zero.type = TYP_BYTE;
  v->flags &= static_cast<UCHAR>(~(VAR_CONSTANT | VAR_TEMPORARY));
  // Assigning a plain byte over the cell leaves the disposal of the old contents to KWO_VarCopy;
  // the reset after it removes that byte's type again.
  KWO_VarCopy(&zero, v);
  *v = KWO_VARIABLE{};
}

// dst is overwritten without being released, so it must hold nothing that still needs freeing.
void copy_in(KWO_VARIABLE *dst, KWO_VARIABLE *src) {
  *dst = KWO_VARIABLE{};
  if (src->type == TYP_UNDEFINED) {
    dst->flags = VAR_NULL;
    return;
  }
  if (!(src->flags & VAR_NOT_SCALAR) && src->type != TYP_STRING && src->type != TYP_POINTER &&
      src->type != TYP_OBJREF && src->type != TYP_STRUCT) {
    // A number: the cell itself is the copy (what KWO_VarCopy does for it).
    *dst = *src;
    dst->flags2 = 0;
    dst->flags = static_cast<UCHAR>(src->flags & ~(VAR_CONSTANT | VAR_TEMPORARY));
    return;
  }
  UCHAR saved = src->flags;
  // The temporary mark is hidden from KWO_VarCopy during the call, and Restore puts the caller's
  // flags back on every way out of the function.
  src->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  struct Restore {
    KWO_VARIABLE *v;
    UCHAR f;
    ~Restore() { v->flags = f; }
  } restore{src, saved};
  KWO_VarCopy(src, dst);
  // Without this flag release_cell would drop the copied text without freeing it.
  if (dst->type == TYP_STRING && !(dst->flags & VAR_NOT_SCALAR)) dst->flags |= VAR_DYNAMIC;
}

// With steal set, a source that is not constant is moved bit for bit and left empty, so the
// contents keep a single owner. Constants are copied even then. As in copy_in, the old dst is not
// released.
void copy_in_take(KWO_VARIABLE *dst, KWO_VARIABLE *src, bool steal) {
  *dst = KWO_VARIABLE{};
  if (src->type == TYP_UNDEFINED) {
    dst->flags = VAR_NULL;
    if (steal && !(src->flags & VAR_CONSTANT)) *src = KWO_VARIABLE{};
    return;
  }
  if (steal && !(src->flags & VAR_CONSTANT)) {
    *dst = *src;
    dst->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
    UCHAR tmp = src->flags & VAR_TEMPORARY;
    *src = KWO_VARIABLE{};
    // The emptied source keeps its temporary mark, the one thing that survives the move.
    src->flags = tmp;
    return;
  }
  copy_in(dst, src);
}

}  // namespace kwo_coll

extern "C" KWO_EXPORT void KWO_VarMove(KWO_VARIABLE *dst, KWO_VARIABLE *src) {
  // Moving a cell onto itself would otherwise zero it and then release its value.
  if (dst == src) return;
  // The old value goes once the new one is in: its CLEANUP may reach dst.
  KWO_VARIABLE old = *dst;
  std::memcpy(static_cast<void *>(dst), src, sizeof *dst);
  std::memset(static_cast<void *>(src), 0, sizeof *src);
  kwo_coll::release_cell(&old);
}

namespace kwo_hash {

namespace {

inline uint32_t mix(uint32_t h, uint8_t byte) {
  // The byte is sign-extended, so 0xFF subtracts 1 modulo 2^32 instead of adding 255. From h = 0,
  // byte 65 gives 65 * 1025 = 66625, and xor with 66625 >> 6 = 1041 leaves 65616.
  h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
  h *= 1025u;
  h ^= h >> 6;
  return h;
}
// The text's bytes mixed in order, four a turn (the same value as one at a
// time: the loop is most of a short key's hash).
inline uint32_t mix_text(const uint8_t *p, size_t n) {
  uint32_t h = 0;
  const uint8_t *end = p + n;
  for (; end - p >= 4; p += 4) h = mix(mix(mix(mix(h, p[0]), p[1]), p[2]), p[3]);
  for (; p != end; p++) h = mix(h, *p);
  return h;
}
inline uint8_t up_byte(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }
inline uint32_t mix_text_folded(const uint8_t *p, size_t n) {
  uint32_t h = 0;
  for (const uint8_t *end = p + n; p != end; p++) h = mix(h, up_byte(*p));
  return h;
}
inline uint32_t finish(uint32_t h) {
  h *= 9u;
  h ^= h >> 11;
  h *= 32769u;
  return h;
}
// Hashes the bit pattern in memory order, so 0.0 and -0.0 get different hashes, in line with the
// bitwise comparison of doubles in keys_equal.
inline uint32_t mix_double(uint32_t h, double d) {
  uint8_t b[8];
  std::memcpy(b, &d, 8);
  for (uint8_t x : b) h = mix(h, x);
  return h;
}

bool is_real(int t) {
  switch (t) {
    case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE:
    case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64:
      return true;
    default:
      return false;
  }
}

double as_double(const KWO_VARIABLE *v) {
  const KWO_ALLTYPES &x = v->value;
  switch (v->type) {
    case TYP_BYTE: return x.c;
    case TYP_INT: return x.i;
    case TYP_LONG: return x.l;
    case TYP_FLOAT: return x.f;
    case TYP_DOUBLE: return x.d;
    case TYP_UINT: return x.ui;
    case TYP_ULONG: return x.ul;
    // Beyond 2^53 this may round, so neighbouring integers can share a hash; keys_equal still
    // tells them apart.
    case TYP_LONG64: return static_cast<double>(x.l64);
    case TYP_ULONG64: return static_cast<double>(x.ul64);
    default: return 0.0;
  }
}

inline int up(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool str_equal(const KWO_STRING &a, const KWO_STRING &b, bool fold) {
  if (a.slen != b.slen) return false;
  // An empty string's pointer is never read; a literal stands in for it.
  const char *sa = a.slen ? a.s : "", *sb = b.slen ? b.s : "";
  if (!fold) return std::memcmp(sa, sb, static_cast<size_t>(a.slen)) == 0;
  // This loop ends at a mismatch or at a zero byte in both texts, not at slen, so folded texts
  // must be zero-terminated.
  for (;; sa++, sb++) {
    int ca = up(static_cast<unsigned char>(*sa)), cb = up(static_cast<unsigned char>(*sb));
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

}  // namespace

// Real hashes fit in 32 bits, so the all-ones 64-bit result can't clash with one; it marks a value
// that has no hash. Values that keys_equal accepts as one number must hash alike, which is why
// every real type goes through as_double.
uint64_t hash_value(const KWO_VARIABLE *v, bool fold) {
  if (v->flags & VAR_NOT_SCALAR) return ~uint64_t{0};
  switch (v->type) {
    case TYP_UNDEFINED:
      return 0;
    case TYP_COMPLEX:
    case TYP_DCOMPLEX: {
      double r = v->type == TYP_COMPLEX ? v->value.cmp.r : v->value.dcmp.r;
      double i = v->type == TYP_COMPLEX ? v->value.cmp.i : v->value.dcmp.i;
      uint32_t h = finish(mix_double(0, r));
      // With no imaginary part the hash is that of the plain number r.
      if (i == 0.0) return h;
      return static_cast<uint32_t>(~finish(mix_double(h, i)));
    }
    case TYP_STRING: {
      const KWO_STRING &s = v->value.str;
      if (s.slen <= 0) return 0;
      const auto *p = reinterpret_cast<const uint8_t *>(s.s);
      return finish(fold ? mix_text_folded(p, static_cast<size_t>(s.slen)) : mix_text(p, static_cast<size_t>(s.slen)));
    }
    default:
      if (is_real(v->type)) return finish(mix_double(0, as_double(v)));
      return ~uint64_t{0};
  }
}

// Same types compare by content, mixed real types by value, and arrays or other non-scalars never
// match, not even themselves.
bool keys_equal(const KWO_VARIABLE *a, const KWO_VARIABLE *b, bool fold) {
  if ((a->flags & VAR_NOT_SCALAR) || (b->flags & VAR_NOT_SCALAR)) return false;
  int ta = a->type, tb = b->type;
  const KWO_ALLTYPES &x = a->value, &y = b->value;
  if (ta == tb) {
    switch (ta) {
      case TYP_BYTE: return x.c == y.c;
      case TYP_INT: case TYP_UINT: return x.ui == y.ui;
      case TYP_LONG: case TYP_ULONG: case TYP_POINTER: case TYP_OBJREF: return x.ul == y.ul;
      case TYP_FLOAT: {
        uint32_t p, q;
        // Comparing bits rather than values lets a NaN key match itself.
        std::memcpy(&p, &x.f, 4);
        std::memcpy(&q, &y.f, 4);
        return p == q;
      }
      case TYP_DOUBLE: case TYP_COMPLEX: case TYP_LONG64: case TYP_ULONG64: {
        uint64_t p, q;
        std::memcpy(&p, &x, 8);
        std::memcpy(&q, &y, 8);
        return p == q;
      }
      case TYP_DCOMPLEX: return std::memcmp(&x.dcmp, &y.dcmp, 16) == 0;
      case TYP_STRING: return str_equal(x.str, y.str, fold);
      default: return false;
    }
  }
  if (!is_real(ta) || !is_real(tb)) {
    // Widening float to double is exact: a part of 0.5f matches 0.5, but 0.1f does not match 0.1.
    if (ta == TYP_COMPLEX && tb == TYP_DCOMPLEX)
      return static_cast<double>(x.cmp.r) == y.dcmp.r && static_cast<double>(x.cmp.i) == y.dcmp.i;
    if (ta == TYP_DCOMPLEX && tb == TYP_COMPLEX)
      return x.dcmp.r == static_cast<double>(y.cmp.r) && x.dcmp.i == static_cast<double>(y.cmp.i);
    return false;
  }
  bool a64 = ta == TYP_LONG64 || ta == TYP_ULONG64, b64 = tb == TYP_LONG64 || tb == TYP_ULONG64;
  if (a64 && b64) {
    // LONG64 against ULONG64: equal only when both lie in 0..2^63-1 and match.
    if (x.l64 < 0 || y.l64 < 0) return false;
    return x.ul64 == y.ul64;
  }
  // The mask covers bits 53 to 63. A 64-bit integer with one of them set is refused before
  // conversion, since 2^53+1 would round to 2^53 and wrongly match that DOUBLE.
  constexpr uint64_t kHigh = ~((uint64_t{1} << 53) - 1);
  if (a64 && (x.ul64 & kHigh)) return false;
  if (b64 && (y.ul64 & kHigh)) return false;
  double da = as_double(a), db = as_double(b);
  // BYTE 3 and DOUBLE 3.0 both become the same eight bytes here and so are one key.
  return std::memcmp(&da, &db, 8) == 0;
}

}  // namespace kwo_hash
