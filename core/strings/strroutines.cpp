// The element-wise string routines: STRCMP, STRLEN, STRLOWCASE, STRUPCASE,
// STRCOMPRESS, STRTRIM, STRPOS, STRMID, STRPUT, STRJOIN and STRMATCH.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "strings/strroutines_int.h"

namespace kwo_str {

// Runs string operations element by element over values that may be scalars or arrays, and
// registers them under their language names. A routine turns its arguments into STRING values with
// to_string, views the descriptors through elements, builds a result with result_like or
// KWO_MakeTempArray, and fills it in one loop. Conversions that differ from the caller's argument
// go into a TempGuard, so string views taken from them hold only while that guard lives. The
// routines that edit text share KWO_StrTransformEach, which hands a small operation one element at
// a time. Text is written only after the element owns it, because descriptors can share text.
KWO_VARIABLE *plain_string(KWO_VARIABLE *v) {
  if (v->type == TYP_STRING) return v;
  if (v->type == TYP_BYTE) return KWO_StrFromByteArray(v);
  return KWO_VarTypeConvert(v, TYP_STRING);
}

KWO_VARIABLE *to_string(KWO_VARIABLE *v) {
  KWO_VarEnsureSimple(v);
  return plain_string(v);
}

StrElts elements(KWO_VARIABLE *v) {
  StrElts e{};
  if (v->flags & VAR_ARRAY) {
    e.s = reinterpret_cast<KWO_STRING *>(v->value.arr->data);
    e.n = v->value.arr->n_elts;
  } else {
    e.s = &v->value.str;
    e.n = 1;
  }
  return e;
}

// Afterwards the text may be written in place. Other bits of stype survive, and an element that
// already owns its text costs nothing.
void own_text(KWO_STRING *e) {
  if (e->slen == 0 || (e->stype & KWO_STRING_DYNAMIC)) return;
  char *p = static_cast<char *>(KWO_MemAllocQuiet(static_cast<KWO_UMEMINT>(e->slen) + 1));
  // The descriptor is emptied before the message leaves the routine, so it doesn't keep a pointer
  // to text it was meant to stop sharing.
  if (!p) {
    *e = KWO_STRING{0, 0, nullptr};
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to duplicate string");
  }
  // A length without a text stands for that many blanks: slen 3 with a null pointer becomes three
  // spaces.
  if (e->s)
    std::memcpy(p, e->s, static_cast<size_t>(e->slen));
  else
    std::memset(p, ' ', static_cast<size_t>(e->slen));
  p[e->slen] = '\0';
  e->s = p;
  e->stype = static_cast<short>(e->stype | KWO_STRING_DYNAMIC);
}

// The new text is built completely before the old one is released, so text may point into the
// element's own present text.
void set_text(KWO_STRING *e, const char *text, KWO_MEMINT len) {
  if (len <= 0) {
    // KWO_StrDelete leaves a descriptor that does not own its text as it is, hence the explicit
    // reset after it.
    KWO_StrDelete(e, 1);
    *e = KWO_STRING{0, 0, nullptr};
    return;
  }
  KWO_STRING fresh{0, 0, nullptr};
  KWO_StrEnsureLength(&fresh, len);
  std::memcpy(fresh.s, text, static_cast<size_t>(len));
  fresh.s[len] = '\0';
  KWO_StrDelete(e, 1);
  *e = fresh;
}

// Tests the pointer and not the length, unlike KWO_StrDelete. compress_string has already set slen
// to 0 when it calls this, and a test on the length would leave the block allocated.
void empty_element(KWO_STRING *e) {
  if ((e->stype & KWO_STRING_DYNAMIC) && e->s) KWO_MemFree(e->s);
  *e = KWO_STRING{0, 0, nullptr};
}

TempGuard::~TempGuard() {
  for (int i = 0; i < n; i++)
    if (v[i] && v[i] != keep) {
      // The same temporary may have been recorded twice; only its first entry frees it. The keep
      // entry is passed over because the routine is handing it back as its result.
      bool seen = false;
      for (int j = 0; j < i; j++) seen |= v[j] == v[i];
      if (!seen) KWO_DeltmpErrstate(v[i], MSG_SUPPRESS, nullptr);
    }
}

// An argument that needed no conversion belongs to the caller and must not be freed here. Routines
// in this file record at most three entries each, well within kMax.
void TempGuard::add(KWO_VARIABLE *converted, KWO_VARIABLE *original) {
  if (converted != original && n < kMax) v[n++] = converted;
}

// The element returned lies inside the argument or inside a temporary held by temps, so it must
// not be used after temps is gone.
KWO_STRING *one_string(KWO_VARIABLE *v, TempGuard &temps) {
  KWO_VARIABLE *s = to_string(v);
  temps.add(s, v);
  // The count is taken after conversion, but the message names the caller's own argument.
  if ((s->flags & VAR_ARRAY) && s->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  return elements(s).s;
}

KWO_VARIABLE *result_like(KWO_VARIABLE *tmpl, int type, char **data) {
  KWO_VARIABLE *res = nullptr;
  char *d = KWO_VarMakeTempFromTemplate(tmpl, type, nullptr, &res, 1);
  // The elements are about to receive text of their own, so the variable is marked as holding
  // dynamic strings.
  if (type == TYP_STRING) res->flags |= VAR_DYNAMIC;
  *data = d;
  return res;
}

}  // namespace kwo_str

using namespace kwo_str;

// A starting position argument, a negative one taken as 0.
static KWO_MEMINT position_arg(KWO_VARIABLE *v) {
  // The type is checked before the scalar is read; the same order is kept wherever an argument is
  // converted.
  KWO_VarEnsureSimple(v);
  KWO_MEMINT pos = KWO_LongScalar(v);
  return pos < 0 ? 0 : pos;
}

namespace {

// Space and tab alone count as blanks; a newline is kept by both trimming and compressing.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Descriptors with no length or no text give an empty view, so callers need no null test before
// searching or comparing.
inline std::string_view view(const KWO_STRING &s) {
  return (s.slen > 0 && s.s) ? std::string_view(s.s, static_cast<size_t>(s.slen)) : std::string_view();
}

// Works in place and stops at the terminating NUL, which own_text and set_text both write. The
// unused last parameter is there to fit KWO_STR_ELT_OP. Only the ASCII letters change.
void string_change_case(KWO_STRING *e, int lower, int) {
  if (lower != 0 && lower != 1) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Bad direction argument to string_change_case()");
  if (e->slen == 0 || !e->s) return;
  if (lower) {
    KWO_StrDownCase(e->s, e->s);
  } else {
    for (char *p = e->s; *p; p++)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

// Rewrites the text over itself: a run of blanks yields at most one character, so dst never
// overtakes src. With "a", space, tab, "b", remove 0 gives "a b" and remove 1 gives "ab". Without
// remove, a leading or trailing run still leaves one space.
void compress_string(KWO_STRING *e, int remove, int) {
  if (remove != 0 && remove != 1) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Unknown option detected in compress_string");
  if (e->slen == 0 || !e->s) return;
  char *src = e->s, *dst = e->s, *end = e->s + e->slen;
  while (src < end) {
    if (is_blank(*src)) {
      while (src < end && is_blank(*src)) src++;
      if (!remove) *dst++ = ' ';
    } else {
      *dst++ = *src++;
    }
  }
  *dst = '\0';
  e->slen = static_cast<int32_t>(std::strlen(e->s));
  // With remove set, a text of blanks alone ends up here with nothing left, and its block is
  // released.
  if (e->slen == 0) empty_element(e);
}

// Offset of a field in a routine's keyword record.
#define KW_OFF(S, f) KWO_KW_OFFSETOF2(S, f)

}  // namespace

extern "C" {

// Writes into the text, so the element must own it; KWO_StrTransformEach sees to that for STRTRIM.
void KWO_StrTrimElement(KWO_STRING *e, int leading, int trailing) {
  if (e->slen == 0 || !e->s) return;
  char *begin = e->s, *end = e->s + e->slen;
  // The trailing end goes first. If the text is all blanks, end meets begin, the leading loop has
  // nothing to do and n is 0.
  if (trailing)
    while (end > begin && is_blank(end[-1])) end--;
  if (leading)
    while (begin < end && is_blank(*begin)) begin++;
  KWO_MEMINT n = end - begin;
  if (n == 0) {
    empty_element(e);
    return;
  }
  // The remaining text is moved to the start of the block instead of advancing e->s, since the
  // block must later be freed by its original address. The ranges can overlap, hence memmove.
  if (begin != e->s) std::memmove(e->s, begin, static_cast<size_t>(n));
  e->s[n] = '\0';
  e->slen = static_cast<int32_t>(n);
}

// A temporary, including one that to_string has just made, is edited in place and returned, so no
// TempGuard is needed. Any other value is left unchanged and a new result of its shape is filled.
// In both cases op receives text it may overwrite.
KWO_VARIABLE *KWO_StrTransformEach(KWO_VARIABLE *value, KWO_STR_ELT_OP op, int opt1, int opt2) {
  KWO_VARIABLE *v = to_string(value), *res = v;
  StrElts from = elements(v), to = from;
  if (!(v->flags & VAR_TEMPORARY)) {
    // A variable's strings are copied one by one into the result.
    char *data;
    res = result_like(v, TYP_STRING, &data);
    to = elements(res);
  }
  // Only a temporary changes: a user interrupt may end the routine between
  // blocks of strings.
  KWO_MEMINT done = 0;
  for (KWO_MEMINT i = 0; i < to.n; i++) {
    KWO_STRING *s = to.s + i;
    poll_strings(&done, from.s[i]);
    // Separate descriptors mean a fresh result, which gets a copy. Otherwise the element is edited
    // where it stands and needs a private text first, since even a temporary can hold borrowed
    // text.
    if (s != from.s + i) set_text(s, from.s[i].s, from.s[i].slen);
    else if (s->slen != 0) own_text(s);
    op(s, opt1, opt2);
  }
  res->flags |= VAR_DYNAMIC;
  return res;
}

KWO_VARIABLE *KWO_StrLowCase(int, KWO_VARIABLE *argv[], char *) {
  return KWO_StrTransformEach(argv[0], string_change_case, 1, 0);
}

KWO_VARIABLE *KWO_StrUpCaseRtn(int, KWO_VARIABLE *argv[], char *) {
  return KWO_StrTransformEach(argv[0], string_change_case, 0, 0);
}

KWO_VARIABLE *KWO_StrCompress(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int remove_all;
  } kw{};
  static KWO_KWDEF table[] = {{"REMOVE_ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, remove_all)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  // The guard is set up right after the keywords are read, so later exits from the routine release
  // what the record holds.
  KwFree release{&kw.free_required};
  // The keyword may carry any number, but compress_string accepts just 0 or 1, so it is reduced
  // here.
  return KWO_StrTransformEach(plain[0], compress_string, kw.remove_all ? 1 : 0, 0);
}

static void trim_op(KWO_STRING *e, int leading, int trailing) { KWO_StrTrimElement(e, leading, trailing); }

KWO_VARIABLE *KWO_StrTrim(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_LONG flag = 0;
  if (argc > 1) {
    flag = KWO_LongScalar(argv[1]);
    if (flag < 0 || flag > 2) KWO_MessageVarError(KWO_M_BADARGVAL, argv[1], MSG_LONGJMP);
  }
  // Flag 0 trims the end, 1 the start and 2 both: for 1, leading is 1 and trailing 0; for 2, both
  // are 1. Without a second argument flag stays 0. The integer shortcut applies only when leading
  // blanks go, and a null answer from it falls through to the general route.
  int leading = flag >= 1, trailing = flag != 1;
  // An integer's text has blanks only before its digits: make it bare at once.
  if (leading)
    if (KWO_VARIABLE *bare = KWO_VarIntegerTextTrimmed(argv[0])) return bare;
  return KWO_StrTransformEach(argv[0], trim_op, leading, trailing);
}

KWO_VARIABLE *KWO_StrLen(int, KWO_VARIABLE *argv[], char *) {
  TempGuard temps;
  KWO_VARIABLE *s = to_string(argv[0]);
  temps.add(s, argv[0]);
  char *data;
  // The shape is that of the converted value, so a BYTE array gives one length per row, not one
  // per byte.
  KWO_VARIABLE *res = result_like(s, TYP_LONG, &data);
  StrElts e = elements(s);
  auto *out = reinterpret_cast<KWO_LONG *>(data);
  KWO_MEMINT done = 0;
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    // The charge is a flat 1 per element, as the length is read from the descriptor and the text
    // is never scanned.
    if (KWO_InterruptDue(&done, 1)) KWO_InterruptRaise();
    out[i] = e.s[i].slen;
  }
  return res;
}

KWO_VARIABLE *KWO_StrCmpRtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int fold;
  } kw{};
  static KWO_KWDEF table[] = {{"FOLD_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, fold)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *args[3];
  for (int i = 0; i < n; i++) {
    KWO_VarEnsureSimple(plain[i]);
    // The first two arguments are the texts; the third, a number of characters, becomes INT.
    args[i] = (i < 2) ? to_string(plain[i]) : KWO_VarTypeConvert(plain[i], TYP_INT);
    temps.add(args[i], plain[i]);
  }
  // The shape comes from the array of fewest elements (more than one); a
  // one-element array acts as a scalar.
  KWO_VARIABLE *shape = nullptr, *single = nullptr;
  KWO_MEMINT count = 1;
  KWO_MEMINT counts[3];
  for (int i = 0; i < n; i++) {
    counts[i] = (args[i]->flags & VAR_ARRAY) ? args[i]->value.arr->n_elts : 1;
    if (!(args[i]->flags & VAR_ARRAY)) continue;
    if (counts[i] > 1) {
      // Testing shape first matters because count starts at 1, which no larger array could
      // undercut. Arrays of 5 and 3 elements give 3 results, and the last two elements of the
      // longer one are not compared. At equal counts the earlier argument supplies the dimensions.
      if (!shape || counts[i] < count) {
        shape = args[i];
        count = counts[i];
      }
    } else if (!single) {
      single = args[i];
    }
  }
  // With no larger array, a one-element array still makes the result an array of one element
  // instead of a scalar.
  if (!shape) shape = single;
  KWO_VARIABLE *res;
  UCHAR *out;
  if (shape) {
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, shape->value.arr->n_dim, shape->value.arr->dim,
                                                      KWO_ARR_INI_ZERO, &res));
  } else {
    res = KWO_GettmpByte(0);
    out = &res->value.c;
  }
  StrElts a = elements(args[0]), b = elements(args[1]);
  const KWO_INT *lens = nullptr;
  if (n > 2)
    lens = (args[2]->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_INT *>(args[2]->value.arr->data) : &args[2]->value.i;
  KWO_MEMINT done = 0;
  for (KWO_MEMINT i = 0; i < count; i++) {
    // An argument with more than one element has at least count of them, so i stays in range; the
    // others are read at index 0 throughout.
    const KWO_STRING &x = a.s[counts[0] > 1 ? i : 0];
    const KWO_STRING &y = b.s[counts[1] > 1 ? i : 0];
    poll_strings(&done, x);
    // An empty string may have a null pointer, which the C comparison functions must not be given.
    const char *tx = x.slen ? x.s : "", *ty = y.slen ? y.s : "";
    bool eq;
    if (n > 2) {
      KWO_INT len = lens[counts[2] > 1 ? i : 0];
      // A length of zero or less compares no characters, so the strings count as equal. With
      // length 3, "abcdef" and "abcxyz" also give 1.
      if (len <= 0)
        eq = true;
      else
        eq = (kw.fold ? strncasecmp(tx, ty, static_cast<size_t>(len)) : std::strncmp(tx, ty, static_cast<size_t>(len))) == 0;
    } else if (kw.fold) {
      eq = strcasecmp(tx, ty) == 0;
    } else {
      // The full comparison goes by stored length, so bytes after an embedded NUL count too; the C
      // functions in the other branches stop at the NUL.
      eq = view(x) == view(y);
    }
    out[i] = eq ? 1 : 0;
  }
  return res;
}

KWO_VARIABLE *KWO_StrPos(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int reverse_offset;
    int reverse_search;
  } kw{};
  static KWO_KWDEF table[] = {{"REVERSE_OFFSET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, reverse_offset)},
                              {"REVERSE_SEARCH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, reverse_search)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = to_string(plain[0]);
  temps.add(s, plain[0]);
  // The view points into the argument or into a value held by temps, which is declared earlier and
  // outlives the search loop.
  std::string_view what = view(*one_string(plain[1], temps));
  bool have_pos = n > 2;
  KWO_MEMINT pos = have_pos ? position_arg(plain[2]) : 0;
  char *data;
  KWO_VARIABLE *res = result_like(s, TYP_LONG, &data);
  auto *out = reinterpret_cast<KWO_LONG *>(data);
  StrElts e = elements(s);
  KWO_MEMINT done = 0;
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    poll_strings(&done, e.s[i]);
    std::string_view text = view(e.s[i]);
    KWO_MEMINT L = static_cast<KWO_MEMINT>(text.size());
    KWO_MEMINT r = -1;
    // An empty text answers -1 even when the string sought is empty as well.
    if (L == 0) {
      out[i] = -1;
      continue;
    }
    if (!kw.reverse_search) {
      // A reverse offset counts back from the last character: for length 10, offset 0 starts at 9
      // and offset 3 at 6.
      KWO_MEMINT start = kw.reverse_offset ? L - pos - 1 : pos;
      if (start < 0) start = 0;  // a reverse offset before the first character searches from it
      if (start <= L) {
        if (what.empty()) {
          // An empty search string matches at the start position, held to the last character. For
          // a text of length 5, position 5 gives 4, while position 6 fails the test above and
          // gives -1.
          r = start < L - 1 ? start : L - 1;
        } else {
          size_t f = text.find(what, static_cast<size_t>(start));
          if (f != std::string_view::npos) r = static_cast<KWO_MEMINT>(f);
        }
      }
    } else {
      // Without a position pos is 0, so the search begins at the last character. A start before
      // the text finds nothing here, whereas the forward search moves it to 0.
      KWO_MEMINT start = (!have_pos || kw.reverse_offset) ? L - pos - 1 : pos;
      if (start >= 0) {
        if (start > L - 1) start = L - 1;
        if (what.empty()) {
          r = start;
        } else {
          // The start limits where a match begins, not where it ends. In "abcabc", "bc" is found
          // at 4 from the end, and at 1 when the start is 3.
          size_t f = text.rfind(what, static_cast<size_t>(start));
          if (f != std::string_view::npos) r = static_cast<KWO_MEMINT>(f);
        }
      }
    }
    out[i] = static_cast<KWO_LONG>(r);
  }
  return res;
}

// Takes one substring per pair of first and length for each string. Elements that get no text are
// skipped and stay empty, since the result starts out zeroed.
KWO_VARIABLE *KWO_StrMid(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int reverse_offset;
  } kw{};
  static KWO_KWDEF table[] = {{"REVERSE_OFFSET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, reverse_offset)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = to_string(plain[0]);
  temps.add(s, plain[0]);
  bool have_len = n > 2;
  KWO_VARIABLE *fv = plain[1], *lv = have_len ? plain[2] : nullptr;
  KWO_VarEnsureSimple(fv);
  fv = KWO_VarTypeConvert(fv, TYP_LONG);
  temps.add(fv, plain[1]);
  if (have_len) {
    KWO_VarEnsureSimple(lv);
    lv = KWO_VarTypeConvert(lv, TYP_LONG);
    temps.add(lv, plain[2]);
  }
  StrElts e = elements(s);
  // first and length give the pairs through all their elements whatever their
  // shape: a scalar or one element serves every pair, n elements give n
  // pairs, and every element of s gets all the pairs.
  struct PairArg {
    const KWO_LONG *v = nullptr;
    KWO_MEMINT n = 1;
    bool arr = false;
    KWO_LONG at(KWO_MEMINT i) const { return v[n > 1 ? i : 0]; }
  };
  auto pair_arg = [](KWO_VARIABLE *v) {
    PairArg a;
    a.arr = (v->flags & VAR_ARRAY) != 0;
    a.v = a.arr ? reinterpret_cast<const KWO_LONG *>(v->value.arr->data) : &v->value.l;
    a.n = a.arr ? v->value.arr->n_elts : 1;
    return a;
  };
  PairArg fa = pair_arg(fv), la;
  if (have_len) la = pair_arg(lv);
  KWO_MEMINT count = 1;
  if (fa.n > 1) {
    if (la.arr && la.n != fa.n) KWO_Message(KWO_M_STRMID_BADSTRIDE, MSG_LONGJMP);
    count = fa.n;
  } else if (la.n > 1) {
    count = la.n;
  }
  KWO_VARIABLE *res;
  KWO_STRING *out;
  if (count == 1) {
    char *data;
    res = result_like(s, TYP_STRING, &data);
    out = reinterpret_cast<KWO_STRING *>(data);
  } else {
    // The pairs become a new first dimension ahead of those of s: 3 pairs over a 4-element vector
    // give a 3 by 4 result. That needs one dimension to spare, which is checked before dims is
    // filled.
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    int nd = 1;
    dims[0] = count;
    if (s->flags & VAR_ARRAY) {
      const KWO_ARRAY *a = s->value.arr;
      if (a->n_dim >= KWO_MAX_ARRAY_DIM) KWO_Message(KWO_M_RESTOOMANYDIMS, MSG_LONGJMP);
      for (int d = 0; d < a->n_dim; d++) dims[nd++] = a->dim[d];
    }
    out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, nd, dims, KWO_ARR_INI_ZERO, &res));
    res->flags |= VAR_DYNAMIC;
  }
  KWO_MEMINT done = 0;
  for (KWO_MEMINT j = 0; j < e.n; j++) {
    poll_strings(&done, e.s[j]);
    std::string_view text = view(e.s[j]);
    KWO_MEMINT L = static_cast<KWO_MEMINT>(text.size());
    for (KWO_MEMINT i = 0; i < count; i++) {
      // Pairs vary fastest. With 3 pairs, pair 1 of string 2 goes to element 2 * 3 + 1 = 7.
      KWO_STRING *dst = out + j * count + i;
      if (L == 0) continue;
      KWO_MEMINT f = fa.at(i);
      // For "abcdef", first 1 with length 3 gives "bcd". With the reverse offset, first 1 starts
      // at 6 - 1 - 1 = 4 and gives "ef"; the characters are still taken left to right.
      KWO_MEMINT start = kw.reverse_offset ? L - f - 1 : f;
      if (start < 0) start = 0;
      if (start >= L) continue;
      KWO_MEMINT len = L - start;
      if (have_len) {
        // A negative length counts as 0 and leaves the element empty; one reaching past the end is
        // cut to what remains.
        KWO_MEMINT want = la.at(i);
        if (want < 0) want = 0;
        if (want < len) len = want;
      }
      if (len > 0) set_text(dst, text.data() + start, len);
    }
  }
  return res;
}

// Overwrites characters inside an existing variable and never changes a string's length.
void KWO_StrPut(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *dst = argv[0];
  if (dst->flags & (VAR_TEMPORARY | VAR_CONSTANT)) KWO_Message(KWO_M_STRPUT_BADDST, MSG_LONGJMP);
  KWO_VarEnsureSimple(dst);
  // The destination must already be STRING. Converting it would produce a separate value, and the
  // change would not reach the variable.
  if (dst->type != TYP_STRING) KWO_MessageVE_REQSTR(dst, MSG_LONGJMP);
  TempGuard temps;
  KWO_STRING *src = one_string(argv[1], temps);
  KWO_MEMINT pos = argc > 2 ? position_arg(argv[2]) : 0;
  std::string_view from = view(*src);
  StrElts e = elements(dst);
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    KWO_STRING *s = e.s + i;
    if (s->slen == 0 || from.empty() || s->slen < pos) continue;
    // The text may be shared with another holder, who would otherwise see the overwritten
    // characters.
    own_text(s);
    // Source characters that do not fit are dropped: "XYZ" at position 4 of "abcdef" has room for
    // 2 and gives "abcdXY".
    KWO_MEMINT room = s->slen - pos;
    KWO_MEMINT k = static_cast<KWO_MEMINT>(from.size()) < room ? static_cast<KWO_MEMINT>(from.size()) : room;
    if (k > 0) std::memcpy(s->s + pos, from.data(), static_cast<size_t>(k));
  }
  // own_text may have given elements text of their own, so the variable has to be marked
  // accordingly.
  dst->flags |= VAR_DYNAMIC;
}

// Joins along the first dimension, which the result loses: a 3 by 4 array gives 4 strings of 3
// pieces each. A vector, or any array with SINGLE set, becomes one scalar string. Sizes are added
// up first, so each result is allocated once.
KWO_VARIABLE *KWO_StrJoin(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int single;
  } kw{};
  static KWO_KWDEF table[] = {{"SINGLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, single)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = to_string(plain[0]);
  temps.add(s, plain[0]);
  std::string_view delim;
  if (n > 1) {
    delim = view(*one_string(plain[1], temps));
  }
  if (!(s->flags & VAR_ARRAY)) {
    // A scalar has nothing to join and ignores the delimiter. If it is a temporary it becomes the
    // result itself, and keep stops the guard from freeing it on return; a variable is copied
    // instead.
    if (s->flags & VAR_TEMPORARY) {
      temps.keep = s;
      return s;
    }
    KWO_VARIABLE *copy = KWO_Gettmp();
    KWO_VarCopy(s, copy);
    return copy;
  }
  const KWO_ARRAY *a = s->value.arr;
  StrElts e = elements(s);
  KWO_MEMINT run = e.n, rows = 1;
  KWO_VARIABLE *res;
  KWO_STRING *out;
  if (kw.single || a->n_dim <= 1) {
    res = KWO_Gettmp();
    res->type = TYP_STRING;
    res->flags |= VAR_DYNAMIC;
    out = &res->value.str;
  } else {
    run = a->dim[0];
    rows = e.n / run;
    out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, a->n_dim - 1, a->dim + 1, KWO_ARR_INI_ZERO, &res));
    res->flags |= VAR_DYNAMIC;
  }
  for (KWO_MEMINT r = 0; r < rows; r++) {
    const KWO_STRING *row = e.s + r * run;
    KWO_MEMINT total = 0;
    for (KWO_MEMINT k = 0; k < run; k++) total += row[k].slen;
    if (total == 0) continue;  // a row of empty strings joins to the empty string
    // Empty pieces still get their delimiters. Joining "a", "" and "b" with ", " needs 2 + 2 * 2 =
    // 6 bytes and gives "a, , b".
    total += static_cast<KWO_MEMINT>(delim.size()) * (run - 1);
    // A string holds at most 2^31 - 1 bytes.
    if (total > INT32_MAX) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to join strings");
    KWO_StrEnsureLength(&out[r], total);
    char *p = out[r].s;
    for (KWO_MEMINT k = 0; k < run; k++) {
      if (k && !delim.empty()) {
        std::memcpy(p, delim.data(), delim.size());
        p += delim.size();
      }
      if (row[k].slen) {
        std::memcpy(p, row[k].s, static_cast<size_t>(row[k].slen));
        p += row[k].slen;
      }
    }
    *p = '\0';
  }
  return res;
}

// Matches each string against one pattern and returns a BYTE result shaped like the strings.
KWO_VARIABLE *KWO_StrMatch(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int fold;
  } kw{};
  static KWO_KWDEF table[] = {{"FOLD_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, fold)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = to_string(plain[0]);
  temps.add(s, plain[0]);
  KWO_STRING *pat = one_string(plain[1], temps);
  // Both pattern and text are passed as C strings, so an empty descriptor is replaced by "" in
  // case its pointer is null.
  const char *pattern = pat->slen ? pat->s : "";
  int flags = kw.fold ? KWO_FNM_CASEFOLD : 0;
  char *data;
  KWO_VARIABLE *res = result_like(s, TYP_BYTE, &data);
  auto *out = reinterpret_cast<UCHAR *>(data);
  StrElts e = elements(s);
  KWO_MEMINT done = 0;
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    poll_strings(&done, e.s[i]);
    out[i] = static_cast<UCHAR>(KWO_StrFnMatch(pattern, e.s[i].slen ? e.s[i].s : "", flags));
  }
  return res;
}

}  // extern "C"

namespace {

// Builds one table row: entry point, language name, least and greatest number of positional
// arguments, and flags with the built-in bit added.
#define FUN(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
// The argument limits must agree with the code of each routine. STRPOS, for example, reads
// plain[1] without looking at the count and has room for 3 arguments, which fits its limits of 2
// and 3.
KWO_SYSFUN_DEF2 str_functions[] = {
    FUN(KWO_StrCmpRtn, "STRCMP", 2, 3, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_StrCompress, "STRCOMPRESS", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_stregex, "STREGEX", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_StrJoin, "STRJOIN", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_StrLen, "STRLEN", 1, 1, 0),
    FUN(KWO_StrLowCase, "STRLOWCASE", 1, 1, 0),
    FUN(KWO_StrMatch, "STRMATCH", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_StrMid, "STRMID", 2, 3, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_StrPos, "STRPOS", 2, 3, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_StrTok, "STRTOK", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(KWO_StrTrim, "STRTRIM", 1, 2, 0),
    FUN(KWO_StrUpCaseRtn, "STRUPCASE", 1, 1, 0),
};
KWO_SYSFUN_DEF2 str_procedures[] = {
    FUN(KWO_StrPut, "STRPUT", 2, 3, 0),
};
#undef FUN

}  // namespace

// The second argument tells functions (1) from procedures (0), so the two tables are added
// separately. Their lengths come from the arrays and follow when a row is added.
extern "C" void kwo_register_strroutines_routines(void) {
  KWO_SysRtnAdd(str_functions, 1, static_cast<int>(sizeof str_functions / sizeof str_functions[0]));
  KWO_SysRtnAdd(str_procedures, 0, static_cast<int>(sizeof str_procedures / sizeof str_procedures[0]));
}
