// The steps of the decoded form's string handlers (interp_decoded_loop_str.inc):
// string operands, concatenation, and the stores of a string result, each
// as the operator driver and the stored store make them. Included by the
// loop's file alone.
#pragma once
#include "compiler/hot_inline.h"
#include "compiler/interp_decoded_steps.h"
#include "kwo/strings.h"
#include "values/tempvar_fast.h"

#include <cstring>

namespace kwo_interp {

namespace {

// A plain STRING scalar (its text owned or shared), perhaps a temporary or
// a constant: the operands the string handlers take.
KWO_HOT bool plain_string(const KWO_VARIABLE *v) {
  return v->type == TYP_STRING && !(v->flags & ~(VAR_TEMPORARY | VAR_CONSTANT | VAR_DYNAMIC));
}

// The value operand word w names: a slot whose scratch cell is marked
// holds it itself (slots: the frame's first slot), a string among them,
// since a scratch cell holds plain numbers only.
KWO_HOT KWO_VARIABLE *str_operand(uint32_t w, char *const *bases, KWO_VARIABLE **slots) {
  KWO_VARIABLE *v = operand_cell(w, bases);
  if (place_of(w) == P_SLOT && v->type == kScratchMark) v = slots[slot_of(w)];
  return v;
}

// Frees the text of string s when it owns it (as deleting the string does).
KWO_HOT void str_release(const KWO_STRING &s) {
  if ((s.stype & KWO_STRING_DYNAMIC) && s.slen && s.s) KWO_MemFree(s.s);
}

// Frees plain string v when it is a temporary, as freeing the temporary
// does (its text, then the cell).
KWO_HOT void str_free(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_TEMPORARY)) return;
  str_release(v->value.str);
  kwo_temp::freetmp(v);
}

// Frees the plain string operands the operator consumed, as the driver
// frees them: temporaries (l and r the same cell: once).
KWO_HOT void str_consume(KWO_VARIABLE *l, KWO_VARIABLE *r) {
  str_free(l);
  if (r != l) str_free(r);
}

// l op r of two plain strings for comparison op (OP_EQ to OP_GT), as the
// string comparison kernels order them.
KWO_HOT bool str_compare(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r) {
  const KWO_STRING &x = l->value.str, &y = r->value.str;
  int c;
  if (__builtin_expect(x.s != nullptr && y.s != nullptr, 1)) {
    // (Strings of two lengths are never equal.)
    if (op == OP_EQ || op == OP_NE)
      return (op == OP_EQ) == (x.slen == y.slen && (x.slen <= 0 || std::memcmp(x.s, y.s, (size_t)x.slen) == 0));
    // Bytes as unsigned, then the shorter first (a short string's bytes
    // compared here).
    const int32_t n = x.slen < y.slen ? x.slen : y.slen;
    if (n <= 16) {
      int32_t i = 0;
      while (i < n && x.s[i] == y.s[i]) i++;
      c = i < n ? (int)(unsigned char)x.s[i] - (int)(unsigned char)y.s[i] : 0;
    } else {
      c = std::memcmp(x.s, y.s, (size_t)n);
    }
    if (c == 0) c = x.slen == y.slen ? 0 : x.slen < y.slen ? -1 : 1;
  } else {
    c = KWO_StrCmp(&x, &y);
  }
  switch (op) {
    case OP_EQ: return c == 0;
    case OP_NE: return c != 0;
    case OP_LE: return c <= 0;
    case OP_LT: return c < 0;
    case OP_GE: return c >= 0;
    default: return c > 0;
  }
}

// The length of the concatenation of parts p[0..N), and whether each part
// with bytes has text to copy them from.
template <int N>
KWO_HOT bool parts_length(const KWO_STRING *const *p, int64_t *len) {
  int64_t t = 0;
  for (int i = 0; i < N; i++) {
    if (p[i]->slen && !p[i]->s) return false;
    t += p[i]->slen;
  }
  *len = t;
  return true;
}
// The parts' bytes one after the other at s, and the terminating zero.
template <int N>
KWO_HOT void parts_copy(char *s, const KWO_STRING *const *p) {
  for (int i = 0; i < N; i++) {
    if (p[i]->slen) std::memcpy(s, p[i]->s, (size_t)p[i]->slen);
    s += p[i]->slen;
  }
  *s = 0;
}

// p[0] + p[1] (+ p[2]) as the concatenation kernel makes it (new text of
// its own; none when all are empty). False (nothing made) when the text's
// memory cannot be had: the general way reports that.
// (extra: bytes of room for the string to grow in, after the text.)
template <int N>
inline bool str_concat_parts(const KWO_STRING *const *p, KWO_STRING *o, int64_t extra = 0) {
  *o = KWO_STRING{0, 0, nullptr};
  int64_t len;
  if (!parts_length<N>(p, &len) || len > INT32_MAX) return false;
  if (len == 0) return true;
  char *s = static_cast<char *>(KWO_MemAllocQuiet(static_cast<KWO_UMEMINT>(len + extra) + 1));
  if (!s) return false;
  parts_copy<N>(s, p);
  o->slen = (int32_t)len;
  o->stype = KWO_STRING_DYNAMIC;
  o->s = s;
  return true;
}
inline bool str_concat(const KWO_STRING &x, const KWO_STRING &y, KWO_STRING *o) {
  const KWO_STRING *p[2] = {&x, &y};
  return str_concat_parts<2>(p, o);
}

// The text of string d when a string of len bytes (not none) fits in it
// in place: text of its own, as long as len or a little longer, and not
// the text of a, b or c, which the new string is made from. A store in a
// loop then takes no free and no allocation. Null otherwise.
// (Text longer than the string may still fit its block, which was made for
// a longer string once: a string shrunk and grown again in a loop keeps it.)
KWO_HOT char *text_room(const KWO_STRING &d, int64_t len, const char *a, const char *b,
                        const char *c = nullptr) {
  if (!(d.stype & KWO_STRING_DYNAMIC) || !d.s || len <= 0 || d.s == a || d.s == b || d.s == c) return nullptr;
  if (len <= d.slen) return d.slen - len <= 64 ? d.s : nullptr;
  const int64_t room = (int64_t)KWO_MemBlockSize(d.s) - 1;
  return len <= room && room - len <= 64 ? d.s : nullptr;
}

// p[0] + p[1] (+ p[2]) written over d's own text where text_room allows
// it: false (d unchanged) where not.
// (d's own text first: appended to, where its block holds the rest; the
// parts that are d's text too are read before the bytes written, which
// come after them.)
template <int N>
KWO_HOT bool str_concat_over_parts(KWO_STRING &d, const KWO_STRING *const *p) {
  int64_t len;
  if (!parts_length<N>(p, &len) || len > INT32_MAX) return false;
  if (p[0]->s == d.s && p[0]->slen == d.slen && d.s && (d.stype & KWO_STRING_DYNAMIC) && len >= d.slen) {
    if (len > (int64_t)KWO_MemBlockSize(d.s) - 1) return false;
    parts_copy<N - 1>(d.s + d.slen, p + 1);
    d.slen = (int32_t)len;
    return true;
  }
  char *s = text_room(d, len, p[0]->s, p[1]->s, N > 2 ? p[2]->s : nullptr);
  if (!s) return false;
  parts_copy<N>(s, p);
  d.slen = (int32_t)len;
  return true;
}

// The copy of string element e a subscript makes: its own copy of
// dynamic text, static text shared. False (nothing made) when the text's
// memory cannot be had.
inline bool str_copy(const KWO_STRING &e, KWO_STRING *o) {
  *o = e;
  if (!(e.stype & KWO_STRING_DYNAMIC) || e.slen == 0) return true;
  char *p = static_cast<char *>(KWO_MemAllocQuiet(static_cast<KWO_UMEMINT>(e.slen) + 1));
  if (!p) return false;
  if (e.s) std::memcpy(p, e.s, (size_t)e.slen);
  else std::memset(p, ' ', (size_t)e.slen);
  p[e.slen] = 0;
  o->s = p;
  return true;
}

// Whether named cell x takes a new string as the stored store of a
// temporary string leaves it, with nothing to release but its own text: a
// plain scalar, no constant, temporary, array, structure, file or heap
// reference (those take the general store).
KWO_HOT bool str_takes(const KWO_VARIABLE *x) {
  return !(x->flags & ~VAR_DYNAMIC) && x->type != TYP_POINTER && x->type != TYP_OBJREF && x->type != TYP_STRUCT;
}

// String s (text of its own) into cell v of the flags given.
KWO_HOT void put_string(KWO_VARIABLE *v, UCHAR flags, const KWO_STRING &s) {
  v->type = TYP_STRING;
  v->flags = flags;
  v->flags2 = 0;
  std::memset(&v->value, 0, sizeof v->value);
  v->value.str = s;
}

// String s into named cell x that str_takes: its old value released first,
// as the stored store of the temporary holding s does.
KWO_HOT void str_into(KWO_VARIABLE *x, const KWO_STRING &s) {
  if (x->flags & VAR_DYNAMIC) {
    // (A plain string's own text is all there is to release.)
    if (x->type == TYP_STRING) str_release(x->value.str);
    else KWO_Delvar(x);
  }
  put_string(x, VAR_DYNAMIC, s);
}

// x = p[0] + ... of plain strings into named cell x that str_takes: over
// its own text where that holds the new one, else new text, with room to
// grow when p[0] is x's own text (a string appended to in a loop then
// grows in place: half its length more, at most a MiB). False (x
// unchanged) when the text's memory cannot be had.
template <int N>
KWO_HOT bool str_parts_into(KWO_VARIABLE *x, const KWO_STRING *const *p) {
  if (x->type == TYP_STRING && str_concat_over_parts<N>(x->value.str, p)) return true;
  const bool append = x->type == TYP_STRING && p[0]->s && p[0]->s == x->value.str.s;
  KWO_STRING s;
  if (!str_concat_parts<N>(p, &s, append ? std::min<int64_t>(p[0]->slen / 2 + 16, 1 << 20) : 0)) return false;
  str_into(x, s);
  return true;
}

// The word of the argument of STRLEN's call entry dp (side s): its own, or
// the picture's top below the entry.
inline uint32_t strlen_arg(const DIns *dp, const CallSide *s, const Decoded *dform) {
  if (s->nargw == 1) return arg_word(s, 0);
  int n;
  const MapWord *m = map_for(dform, dp, &n);
  return m && dp->depth - 1 < n ? m[dp->depth - 1] : slot_word((uint32_t)dp->depth - 1);
}

// A call site of STRLEN with one positional argument, its value used, the
// built-in loaded and not profiled: the string handler's call.
inline bool str_len_site(const CallSide *s) {
  const KWO_SYSFUN_DEF2 *r = s->sysrtn;
  return s->argc == 1 && s->fn && !s->argk && r && r->funct_addr == reinterpret_cast<KWO_SYSRTN_GENERIC>(&KWO_StrLen) &&
         !(r->flags & (KWO_SYSFUN_DEF_F_NOTDONE | KWO_SYSFUN_DEF_F_PROFILED));
}

// A call site of STRPOS or STRMID with two or three positional arguments,
// each named where its slot is written from, its value used, the built-in
// loaded and not profiled: 1 (STRPOS) or 2 (STRMID) for the string
// handler's call, 0 for the common call.
inline int str_posmid_site(const CallSide *s) {
  const KWO_SYSFUN_DEF2 *r = s->sysrtn;
  if (!s->fn || s->argk || !r || (s->argc != 2 && s->argc != 3) || s->nargw != s->argc ||
      (r->flags & (KWO_SYSFUN_DEF_F_NOTDONE | KWO_SYSFUN_DEF_F_PROFILED)))
    return 0;
  if (r->funct_addr == reinterpret_cast<KWO_SYSRTN_GENERIC>(&KWO_StrPos)) return 1;
  if (r->funct_addr == reinterpret_cast<KWO_SYSRTN_GENERIC>(&KWO_StrMid)) return 2;
  return 0;
}

// An integer scalar argument whose value LONG holds (a position or a
// length, which the routines convert to LONG).
KWO_HOT bool long_arg(const KWO_VARIABLE *v, int64_t *x) {
  return number_scalar(v) && scalar_index(v, x) && *x >= INT32_MIN && *x <= INT32_MAX;
}

// Frees number v when it is a temporary.
KWO_HOT void num_free(KWO_VARIABLE *v) {
  if (v->flags & VAR_TEMPORARY) kwo_temp::freetmp(v);
}

// STRPOS(text, what[, pos]) of plain strings, as the routine finds it
// without keywords: the position, or -1.
inline int32_t str_pos(const KWO_STRING &text, const KWO_STRING &what, int64_t pos) {
  const int64_t L = text.s ? text.slen : 0;
  if (L == 0) return -1;
  const int64_t start = pos < 0 ? 0 : pos;
  if (start > L) return -1;
  const int64_t n = what.s ? what.slen : 0;
  if (n == 0) return (int32_t)(start < L - 1 ? start : L - 1);
  if (n > L - start) return -1;
  const char *hay = text.s + start, *end = text.s + L;
  for (const char *p = hay; p + n <= end; p++) {
    p = static_cast<const char *>(std::memchr(p, what.s[0], (size_t)(end - p - n + 1)));
    if (!p) return -1;
    if (std::memcmp(p, what.s, (size_t)n) == 0) return (int32_t)(p - text.s);
  }
  return -1;
}

// The part STRMID(text, first[, len]) cuts (len < 0: to the end): its
// start and length (0: none).
inline int64_t str_mid_span(const KWO_STRING &text, int64_t first, int64_t len, int64_t *start) {
  const int64_t L = text.s ? text.slen : 0;
  *start = first < 0 ? 0 : first;
  if (L == 0 || *start >= L) return 0;
  int64_t n = L - *start;
  if (len >= 0 && len < n) n = len;
  return n > 0 ? n : 0;
}

// STRMID(text, first[, len]) written over d's own text where text_room
// allows it (not for no text): false (d unchanged) where not.
inline bool str_mid_over(KWO_STRING &d, const KWO_STRING &text, int64_t first, int64_t len) {
  int64_t start;
  const int64_t n = str_mid_span(text, first, len, &start);
  char *p = text_room(d, n, text.s, nullptr);
  if (!p) return false;
  std::memcpy(p, text.s + start, (size_t)n);
  p[n] = 0;
  d.slen = (int32_t)n;
  return true;
}

// The copy of e's own text written over d's where text_room allows it (text
// e does not own is shared, as str_copy shares it): false where not.
inline bool str_copy_over(KWO_STRING &d, const KWO_STRING &e) {
  return (e.stype & KWO_STRING_DYNAMIC) && str_mid_over(d, e, 0, -1);
}

// STRMID(text, first[, len]) of a plain string (len < 0: to the end), as
// the routine cuts it without keywords, into *o (text of its own, none
// when empty). False when the text's memory cannot be had.
inline bool str_mid(const KWO_STRING &text, int64_t first, int64_t len, KWO_STRING *o) {
  *o = KWO_STRING{0, 0, nullptr};
  int64_t start;
  const int64_t n = str_mid_span(text, first, len, &start);
  if (n == 0) return true;
  char *p = static_cast<char *>(KWO_MemAllocQuiet(static_cast<KWO_UMEMINT>(n) + 1));
  if (!p) return false;
  std::memcpy(p, text.s + start, (size_t)n);
  p[n] = 0;
  o->slen = (int32_t)n;
  o->stype = KWO_STRING_DYNAMIC;
  o->s = p;
  return true;
}

}  // namespace

}  // namespace kwo_interp
