// String storage: KWO_STRING descriptors (create, copy, free, compare) and the
// process-wide table of permanent string constants.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kwo/strings.h"
#include "kwo/values.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"

namespace {

// Manages the text behind KWO_STRING descriptors, with KWO_STRING_DYNAMIC marking the ones that
// own their text. Storing functions either allocate a copy and set that bit, or borrow the
// caller's text and clear it. Copying a descriptor copies just the pointer, so KWO_StrDup must
// follow before both copies can be treated as owners. Deleting frees owned text only and empties
// the descriptor. Functions with an Errstate suffix take the message action from the caller and
// return 0 on failure, and the short forms of KWO_StrEnsureLength and KWO_StrDup call them with
// MSG_LONGJMP.
const char *use_or(const char *use, const char *dflt) { return use ? use : dflt; }

// A text buffer of n bytes and a NUL. A descriptor's length is 32 bits: a
// longer text is refused rather than stored with a wrapped length.
char *alloc_text(KWO_MEMINT n, const char *use, int action, KWO_MSG_ERRSTATE *errstate) {
  if (n > 2147483647) {
    KWO_MessageSyscode2(KWO_M_STRING_TOO_LONG, 0, 0, action, errstate, use ? use : "");
    return nullptr;
  }
  return static_cast<char *>(KWO_MemAllocErrstate(n + 1, use, action, errstate));
}

}  // namespace

extern "C" {

// Overwrites the descriptor without freeing what it held, so a text it owns must be released
// beforehand. A null text is stored as the empty string.
void KWO_StrStore(KWO_STRING *s, const char *text) {
  size_t n = text ? strlen(text) : 0;
  if (n == 0) {
    s->slen = 0;
    s->stype = 0;
    s->s = nullptr;
    return;
  }
  char *p = alloc_text((KWO_MEMINT)n, "storing fixed string", MSG_LONGJMP, nullptr);
  memcpy(p, text, n + 1);
  s->slen = (int32_t)n;
  s->stype = (short)(s->stype | KWO_STRING_DYNAMIC);
  s->s = p;
}

// The copy is made before the old text goes, so text may lie inside the old string. When
// allocating or freeing fails, *s is left as it was.
int KWO_StrStoreErrstate(KWO_STRING *s, int free_old, const char *text, const char *use, int action,
                         KWO_MSG_ERRSTATE *errstate) {
  size_t n = text ? strlen(text) : 0;
  KWO_STRING fresh{0, 0, nullptr};
  if (n) {
    char *p = alloc_text((KWO_MEMINT)n, use_or(use, "to store string"), action, errstate);
    if (!p) return 0;
    memcpy(p, text, n + 1);
    fresh.slen = (int32_t)n;
    fresh.stype = (short)((s->stype & ~KWO_STRING_DYNAMIC) | KWO_STRING_DYNAMIC);
    fresh.s = p;
  } else {
    fresh.stype = (short)(s->stype & ~KWO_STRING_DYNAMIC);
  }
  if (free_old && (s->stype & KWO_STRING_DYNAMIC) && s->slen && s->s) {
    if (!KWO_MemFreeErrstate(s->s, "freeing string memory")) {
      // The old text stays in place, so the new copy has no owner and is released here.
      if (fresh.s) KWO_MemFree(fresh.s);
      return 0;
    }
  }
  *s = fresh;
  return 1;
}

// Borrows text instead of copying it: the text must outlive the descriptor and must not be part of
// the old text, which is freed first. A negative len means the length is measured.
void KWO_StrStoreStatic(KWO_STRING *s, int free_old, const char *text, KWO_MEMINT len) {
  if (free_old && (s->stype & KWO_STRING_DYNAMIC) && s->slen && s->s) KWO_MemFree(s->s);
  if (len < 0) len = text ? (KWO_MEMINT)strlen(text) : 0;
  s->stype = (short)(s->stype & ~KWO_STRING_DYNAMIC);
  s->slen = (int32_t)len;
  s->s = len ? const_cast<char *>(text) : nullptr;
}

// Provides room for n bytes and a NUL, but does not carry old contents into a new block. The
// caller has to write the n bytes and the NUL at position n.
int KWO_StrEnsureLengthErrstate(KWO_STRING *s, KWO_MEMINT n, const char *use, int action,
                                KWO_MSG_ERRSTATE *errstate) {
  bool dyn = (s->stype & KWO_STRING_DYNAMIC) != 0;
  if (n <= 0) {
    if (dyn && s->s) KWO_MemFree(s->s);
    s->slen = 0;
    s->stype = 0;
    s->s = nullptr;
    return 1;
  }
  // Capacity is judged by slen alone. A text of 10 cut to 4 keeps its block, but a later request
  // for 8 allocates again because 4 is less than 8.
  if (!dyn || !s->s || s->slen < n) {
    if (dyn && s->s) KWO_MemFree(s->s);
    // The descriptor is emptied before the allocation, so a failure leaves it valid and not
    // pointing at freed memory.
    s->s = nullptr;
    s->slen = 0;
    s->stype = (short)(s->stype & ~KWO_STRING_DYNAMIC);
    char *p = alloc_text(n, use_or(use, "ensuring string length"), action, errstate);
    if (!p) return 0;
    p[0] = 0;
    s->s = p;
    s->stype = (short)(s->stype | KWO_STRING_DYNAMIC);
  }
  s->slen = (int32_t)n;
  return 1;
}

void KWO_StrEnsureLength(KWO_STRING *s, KWO_MEMINT n) {
  KWO_StrEnsureLengthErrstate(s, n, nullptr, MSG_LONGJMP, nullptr);
}

// Expects descriptors that were just copied bit by bit, and replaces each owned text with a
// private copy. Borrowed texts stay shared.
int KWO_StrDupErrstate(KWO_STRING *str, KWO_MEMINT n, const char *use, int action, KWO_MSG_ERRSTATE *errstate) {
  // Every copy of a string array's texts comes through here (subscripts,
  // concatenation, REPLICATE, structure data, array copies). The texts are
  // many small blocks that no single allocation would refuse, so the whole
  // array, descriptors and texts, is first held against what one block of
  // that size could get: a copy that cannot fit is refused before any text
  // is made, as a numeric array of that size is.
  if (n > 1 && !KWO_MemRoomFor(KWO_StrArrayFootprint(str, n))) {
    // The descriptors still point at the source's texts; emptying them all keeps a later delete
    // from freeing those.
    for (KWO_MEMINT j = 0; j < n; j++) str[j] = KWO_STRING{0, 0, nullptr};
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, action, errstate,
                        use_or(use, "to duplicate string"));
    return 0;
  }
  for (KWO_MEMINT i = 0; i < n; i++) {
    KWO_STRING *e = str + i;
    if (!(e->stype & KWO_STRING_DYNAMIC) || e->slen == 0) continue;
    char *p = static_cast<char *>(KWO_MemAllocQuiet(e->slen + 1));
    if (!p) {
      // The elements from the failure on are emptied: no two owners of one text.
      for (KWO_MEMINT j = i; j < n; j++) str[j] = KWO_STRING{0, 0, nullptr};
      KWO_MessageSyscode2(KWO_M_CNTGETMEM, 0, 0, action, errstate, use_or(use, "to duplicate string"));
      return 0;
    }
    if (e->s)
      memcpy(p, e->s, (size_t)e->slen);
    else
      memset(p, ' ', (size_t)e->slen);
    p[e->slen] = 0;
    e->s = p;
  }
  return 1;
}

// Counts the descriptors plus one block of slen + 1 bytes for each owned, non-empty text, the same
// ones KWO_StrDupErrstate copies.
KWO_UMEMINT KWO_StrArrayFootprint(const KWO_STRING *str, KWO_MEMINT n) {
  KWO_UMEMINT total = (KWO_UMEMINT)n * sizeof(KWO_STRING);
  for (KWO_MEMINT i = 0; i < n; i++)
    if ((str[i].stype & KWO_STRING_DYNAMIC) && str[i].slen > 0) total += KWO_MemFootprint((KWO_UMEMINT)str[i].slen + 1);
  return total;
}

void KWO_StrDup(KWO_STRING *str, KWO_MEMINT n) { KWO_StrDupErrstate(str, n, nullptr, MSG_LONGJMP, nullptr); }

// Borrowed elements are left untouched, not emptied. Emptying the freed ones means a second call
// finds nothing to free.
void KWO_StrDelete(KWO_STRING *str, KWO_MEMINT n) {
  for (KWO_MEMINT i = 0; i < n; i++) {
    KWO_STRING *e = str + i;
    if ((e->stype & KWO_STRING_DYNAMIC) && e->slen) {
      if (e->s) KWO_MemFree(e->s);
      *e = KWO_STRING{0, 0, nullptr};
    }
  }
}

// A failed free does not stop the loop; the remaining elements are still released and the error is
// raised once at the end.
int KWO_StrDeleteErrstate(KWO_STRING *str, KWO_MEMINT n, int action, KWO_MSG_ERRSTATE *errstate) {
  int ok = 1;
  for (KWO_MEMINT i = 0; i < n; i++) {
    KWO_STRING *e = str + i;
    if ((e->stype & KWO_STRING_DYNAMIC) && e->slen) {
      if (e->s && !KWO_MemFreeErrstate(e->s, "freeing string memory")) ok = 0;
      *e = KWO_STRING{0, 0, nullptr};
    }
  }
  if (!ok) KWO_MessageThrowErrstate(action, errstate);
  return ok;
}

static const char *str_text(const KWO_STRING *s) { return (s->slen && s->s) ? s->s : ""; }

// Compares unsigned bytes, so byte 200 sorts after "z" (122) even where char is signed. If one
// string is the start of the other, the shorter comes first: "ab" against "abc" gives -1.
int KWO_StrCmp(const KWO_STRING *a, const KWO_STRING *b) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(str_text(a));
  const unsigned char *q = reinterpret_cast<const unsigned char *>(str_text(b));
  KWO_MEMINT la = a->slen, lb = b->slen;
  KWO_MEMINT n = la < lb ? la : lb;
  for (KWO_MEMINT i = 0; i < n; i++)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
}

// Unlike KWO_StrCmp, this stops at the first NUL and ignores the stored lengths.
int KWO_StrCaseCmpDesc(const KWO_STRING *a, const KWO_STRING *b) { return strcasecmp(str_text(a), str_text(b)); }

// The loop copies the NUL before it ends. dst may equal src, because a changed letter is never NUL
// and the test on *src still holds.
void KWO_StrUpCase(char *dst, const char *src) {
  do {
    char c = *src;
    *dst++ = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
  } while (*src++);
}

void KWO_StrDownCase(char *dst, const char *src) {
  do {
    char c = *src;
    *dst++ = (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
  } while (*src++);
}

KWO_VARIABLE *KWO_StrToSTRING(const char *text) {
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = TYP_STRING;
  // KWO_StrStore keeps the stype bits it finds, so the descriptor must be cleared first.
  v->value.str = KWO_STRING{0, 0, nullptr};
  KWO_StrStore(&v->value.str, text);
  if (v->value.str.stype & KWO_STRING_DYNAMIC) v->flags |= VAR_DYNAMIC;
  return v;
}

int KWO_StrArrayHasDynamic(const KWO_STRING *str, KWO_MEMINT n) {
  for (KWO_MEMINT i = 0; i < n; i++)
    if (str[i].stype & KWO_STRING_DYNAMIC) return 1;
  return 0;
}

// Null and empty text both give a one-byte block holding the NUL, so a null return means the
// allocation failed.
char *KWO_StrDupPerm(const char *text, const char *use, int action) {
  size_t n = text ? strlen(text) : 0;
  char *p = static_cast<char *>(KWO_MemAllocPermErrstate((KWO_MEMINT)n + 1, use, action, nullptr));
  if (!p) return nullptr;
  if (n) memcpy(p, text, n);
  p[n] = 0;
  return p;
}

int KWO_StrSortCompare(const void *a, const void *b) {
  return KWO_StrCmp(static_cast<const KWO_STRING *>(a), static_cast<const KWO_STRING *>(b));
}

// Moves descriptors and leaves the texts where they are, so ownership travels with each one. The
// order among equal strings is not defined.
void KWO_StrSortArray(KWO_STRING *str, KWO_MEMINT n) {
  if (n < 2) return;
  qsort(str, (size_t)n, sizeof(KWO_STRING), KWO_StrSortCompare);
}

// Borrows the identifier's name, so the identifier must outlive the descriptor. Clearing the
// dynamic bit keeps the name from being freed as string text; an old owned text is not released
// here.
void KWO_StrFromIdent(KWO_STRING *s, KWO_IDENT *id) {
  s->stype = (short)(s->stype & ~KWO_STRING_DYNAMIC);
  s->slen = id->len;
  s->s = id->len ? id->name : nullptr;
}

}  // extern "C"
