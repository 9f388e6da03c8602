// Value methods of strings (class KWO_STRING): queries, fronts of the string
// routines, and the editing methods. Argument 0 is the receiver; positions
// and lengths count bytes from 0.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kwo.h"
#include "objects/valuemethods_int.h"
#include "runtime/areas.h"
#include "strings/strroutines_int.h"

namespace {

using kwo_str::StrElts;
using kwo_str::TempGuard;
using kwo_vm::check_per_element;
using kwo_vm::n_elts;
using kwo_vm::per_element_index;

#define KW_OFF(S, f) KWO_KW_OFFSETOF2(S, f)
#define KW_GIVEN(S, f) KWO_KW_GIVEN2(S, f)

constexpr KWO_MEMINT kMaxStringLen = INT32_MAX;

// The text of an element; an empty one still points at a valid (empty) text.
inline std::string_view view(const KWO_STRING &s) {
  // A null pointer and a length of zero both end up as the literal "", so callers may pass data()
  // on without a null test. The view borrows the element's bytes and must not outlive them.
  return (s.slen > 0 && s.s) ? std::string_view(s.s, static_cast<size_t>(s.slen)) : std::string_view("", 0);
}

// The receiver as a STRING value; a converted copy is released with temps.
KWO_VARIABLE *receiver_string(KWO_VARIABLE *v, TempGuard &temps) {
  // Use the returned value only while temps is alive, because a converted copy goes away with it.
  KWO_VARIABLE *s = kwo_str::to_string(v);
  temps.add(s, v);
  return s;
}

// An argument that must be a STRING value.
void require_string(KWO_VARIABLE *v) {
  // Patterns and search texts are refused when they have another type, whereas the receiver is
  // converted by receiver_string.
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
}

// A position argument as a LONG value: plain values only.
KWO_VARIABLE *long_arg(KWO_VARIABLE *v, TempGuard &temps) {
  // The check comes before the conversion, so an unsuitable value is reported as the caller passed
  // it.
  KWO_VarEnsureSimple(v);
  KWO_VARIABLE *l = KWO_VarTypeConvert(v, TYP_LONG);
  temps.add(l, v);
  return l;
}

const KWO_LONG *long_data(KWO_VARIABLE *v) {
  // Gives scalars and arrays the same form, a pointer to consecutive LONGs where index 0 is valid
  // for a scalar. The value must already be of type LONG, as long_arg returns it.
  return (v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_LONG *>(v->value.arr->data) : &v->value.l;
}

// Byte comparison of n bytes, case-insensitive (ASCII, as the C library) with fold.
bool bytes_equal(const char *a, const char *b, size_t n, bool fold) {
  // Zero bytes compare equal in both branches, which is why an empty search text matches wherever
  // it is tried.
  if (!fold) return n == 0 || std::memcmp(a, b, n) == 0;
  // The casts to unsigned char are required: std::tolower is undefined for negative values other
  // than EOF, and bytes above 127 are negative where char is signed.
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Stores text as a result element; a string holds at most 2^31 - 1 bytes.
void store_text(KWO_STRING *dst, const std::string &text) {
  // The size is tested before the text is handed over, while it is still held in the wider type.
  if (static_cast<KWO_MEMINT>(text.size()) > kMaxStringLen) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to build a string");
  kwo_str::set_text(dst, text.data(), static_cast<KWO_MEMINT>(text.size()));
}

// Runs a text-building step; running out of memory becomes the core's message.
template <class F>
void build_guarded(F &&f) {
  // std::string reports a failed allocation with bad_alloc and a size beyond max_size with
  // length_error. Both are turned into the same message here, so neither leaves the method as a
  // C++ exception.
  try {
    f();
  } catch (const std::bad_alloc &) {
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to build a string");
  } catch (const std::length_error &) {
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to build a string");
  }
}

// Frees the LONG flag temporaries that a front adds to a fronted call.
struct ArgTemps {
  // Room for four flags, the number string_split passes. add does not test the bound, so a front
  // with more flags needs a larger array here and a larger argv in front_with_flags.
  KWO_VARIABLE *v[4] = {};
  int n = 0;
  ArgTemps() = default;
  ArgTemps(const ArgTemps &) = delete;
  ArgTemps &operator=(const ArgTemps &) = delete;
  ~ArgTemps() {
    // Values that no longer carry VAR_TEMPORARY are left alone. This runs after the fronted
    // routine has returned, so the flags stay valid during the call.
    for (int i = 0; i < n; i++)
      if (v[i]->flags & VAR_TEMPORARY) KWO_DeltmpErrstate(v[i], MSG_SUPPRESS, nullptr);
  }
  KWO_VARIABLE *add(KWO_LONG value) { return v[n++] = KWO_GettmpLong(value); }
};

// Keyword record of the methods whose only keyword is FOLD_CASE.
struct FoldKw {
  int free_required;
  int fold;
};
// The offset belongs to FoldKw, so this table may be used only together with a record of that
// type.
KWO_KWDEF g_fold_table[] = {{"FOLD_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(FoldKw, fold)},
                            {nullptr, 0, 0, 0, nullptr, nullptr}};

// ---------------------------------------------------------------------------
// Fronts of the string routines.

// STREGEX or STRTOK of receiver and pattern with flag keywords; names: the
// keyword vector of the call, values: the LONG value of each keyword.
KWO_VARIABLE *front_with_flags(KWO_SYSRTN_FUN routine, KWO_VARIABLE *receiver, KWO_VARIABLE *pattern,
                               const char *names, std::initializer_list<KWO_LONG> values) {
  ArgTemps temps;
  // The keyword vector starts with an empty name for the receiver and one for the pattern. The
  // flags follow, so the values must be listed in the same order as the names.
  KWO_VARIABLE *argv[6] = {receiver, pattern, nullptr, nullptr, nullptr, nullptr};
  int argc = 2;
  for (KWO_LONG x : values) argv[argc++] = temps.add(x);
  return routine(argc, argv, const_cast<char *>(names));
}

KWO_VARIABLE *string_extract(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int fold;
    int subexpr;
  } kw{};
  static KWO_KWDEF table[] = {{"FOLD_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, fold)},
                              {"SUBEXPR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, subexpr)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  require_string(plain[1]);
  // EXTRACT is fixed at 1; the caller's FOLD_CASE and SUBEXPR are passed on even when they are 0.
  return front_with_flags(KWO_stregex, plain[0], plain[1], "\0\0EXTRACT\0FOLD_CASE\0SUBEXPR",
                          {1, kw.fold, kw.subexpr});
}

KWO_VARIABLE *string_matches(int argc, KWO_VARIABLE *argv[], char *argk) {
  FoldKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_fold_table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  require_string(plain[1]);
  // Uses the same routine as EXTRACT, but with BOOLEAN set to ask for a yes or no in place of the
  // text.
  return front_with_flags(KWO_stregex, plain[0], plain[1], "\0\0BOOLEAN\0FOLD_CASE", {1, kw.fold});
}

KWO_VARIABLE *string_split(int argc, KWO_VARIABLE *argv[], char *argk) {
  FoldKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_fold_table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  require_string(plain[1]);
  // REGEX and PRESERVE_NULL are fixed at 1, so the pattern is handed over as a regular expression
  // and the caller can influence only FOLD_CASE.
  return front_with_flags(KWO_StrTok, plain[0], plain[1], "\0\0EXTRACT\0FOLD_CASE\0PRESERVE_NULL\0REGEX",
                          {1, kw.fold, 1, 1});
}

KWO_VARIABLE *string_compress(int, KWO_VARIABLE *argv[], char *) {
  ArgTemps temps;
  // The flag is a keyword value here: the vector has one empty name for the receiver, then
  // REMOVE_ALL.
  KWO_VARIABLE *args[2] = {argv[0], temps.add(1)};
  return KWO_StrCompress(2, args, const_cast<char *>("\0REMOVE_ALL"));
}

KWO_VARIABLE *string_charat(int, KWO_VARIABLE *argv[], char *) {
  ArgTemps temps;
  // CHARAT is a middle extraction with the length fixed at 1; the position goes through as the
  // caller gave it.
  KWO_VARIABLE *args[3] = {argv[0], argv[1], temps.add(1)};
  return KWO_StrMid(3, args, nullptr);
}

KWO_VARIABLE *string_trim(int, KWO_VARIABLE *argv[], char *) {
  ArgTemps temps;
  KWO_VARIABLE *args[2] = {argv[0], temps.add(2)};
  return KWO_StrTrim(2, args, nullptr);
}

KWO_VARIABLE *string_join(int argc, KWO_VARIABLE *argv[], char *argk) { return KWO_StrJoin(argc, argv, argk); }
KWO_VARIABLE *string_strlen(int argc, KWO_VARIABLE *argv[], char *argk) { return KWO_StrLen(argc, argv, argk); }
KWO_VARIABLE *string_tolower(int argc, KWO_VARIABLE *argv[], char *argk) { return KWO_StrLowCase(argc, argv, argk); }
KWO_VARIABLE *string_toupper(int argc, KWO_VARIABLE *argv[], char *argk) {
  return KWO_StrUpCaseRtn(argc, argv, argk);
}
KWO_VARIABLE *string_tobyte(int argc, KWO_VARIABLE *argv[], char *) { return KWO_CvtByte(argc, argv); }
// Encryption and decryption share one routine and differ only in its last argument.
KWO_VARIABLE *string_encrypt(int, KWO_VARIABLE *argv[], char *) { return KWO_StringCrypt(argv[0], argv[1], 0); }
KWO_VARIABLE *string_decrypt(int, KWO_VARIABLE *argv[], char *) { return KWO_StringCrypt(argv[0], argv[1], 1); }

// ---------------------------------------------------------------------------
// Queries.

enum class Affix { kContains, kStarts, kEnds };

KWO_VARIABLE *affix_test(int argc, KWO_VARIABLE *argv[], char *argk, Affix mode) {
  FoldKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_fold_table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = receiver_string(plain[0], temps);
  KWO_VARIABLE *t = plain[1];
  require_string(t);
  StrElts se = kwo_str::elements(s), te = kwo_str::elements(t);
  // Must come before the loop, which reads t with the index that per_element_index derives from
  // the receiver's.
  check_per_element(t, se.n);
  char *data;
  KWO_VARIABLE *res = kwo_str::result_like(s, TYP_BYTE, &data);
  auto *out = reinterpret_cast<UCHAR *>(data);
  const bool fold = kw.fold != 0;
  for (KWO_MEMINT i = 0; i < se.n; i++) {
    std::string_view a = view(se.s[i]), b = view(te.s[per_element_index(t, i)]);
    bool hit = false;
    switch (mode) {
      case Affix::kContains:
        // The bound is written as a sum because the sizes are unsigned: a.size() - b.size() would
        // wrap around when b is longer. An empty b is found at j = 0, even in an empty text.
        for (size_t j = 0; j + b.size() <= a.size() && !hit; j++) hit = bytes_equal(a.data() + j, b.data(), b.size(), fold);
        break;
      case Affix::kStarts:
        hit = a.empty() ? b.empty() : (b.size() <= a.size() && bytes_equal(a.data(), b.data(), b.size(), fold));
        break;
      case Affix::kEnds:
        // The size test guards the subtraction after it. For "report.txt" and ".txt" the
        // comparison starts at 10 - 4 = 6.
        hit = b.size() <= a.size() && bytes_equal(a.data() + (a.size() - b.size()), b.data(), b.size(), fold);
        break;
    }
    out[i] = hit ? 1 : 0;
  }
  return res;
}

KWO_VARIABLE *string_contains(int argc, KWO_VARIABLE *argv[], char *argk) {
  return affix_test(argc, argv, argk, Affix::kContains);
}
KWO_VARIABLE *string_startswith(int argc, KWO_VARIABLE *argv[], char *argk) {
  return affix_test(argc, argv, argk, Affix::kStarts);
}
KWO_VARIABLE *string_endswith(int argc, KWO_VARIABLE *argv[], char *argk) {
  return affix_test(argc, argv, argk, Affix::kEnds);
}

// INDEXOF and LASTINDEXOF. A start before the first position searches from
// the first (INDEXOF); one beyond the last position where the substring fits
// searches from that position (LASTINDEXOF).
KWO_VARIABLE *index_of(int argc, KWO_VARIABLE *argv[], char *argk, bool last) {
  FoldKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  // n counts the plain arguments without the keywords, so n > 2 tells whether a start was given.
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_fold_table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = receiver_string(plain[0], temps);
  KWO_VARIABLE *sub = plain[1];
  require_string(sub);
  // One search text serves all receiver elements; a one-element array passes as well as a scalar.
  if (n_elts(sub) != 1) KWO_MessageVE_NOTSCALAR(sub, MSG_LONGJMP);
  bool have_start = n > 2;
  KWO_MEMINT start = 0;
  if (have_start) {
    KWO_VARIABLE *sv = long_arg(plain[2], temps);
    if (n_elts(sv) != 1) KWO_MessageVE_NOTSCALAR(plain[2], MSG_LONGJMP);
    start = long_data(sv)[0];
  }
  std::string_view what = view(kwo_str::elements(sub).s[0]);
  const auto m = static_cast<KWO_MEMINT>(what.size());
  StrElts se = kwo_str::elements(s);
  char *data;
  KWO_VARIABLE *res = kwo_str::result_like(s, TYP_LONG, &data);
  auto *out = reinterpret_cast<KWO_LONG *>(data);
  const bool fold = kw.fold != 0;
  for (KWO_MEMINT i = 0; i < se.n; i++) {
    std::string_view text = view(se.s[i]);
    const auto L = static_cast<KWO_MEMINT>(text.size());
    // Stays -1 when nothing is found, which includes a search text longer than the element.
    KWO_MEMINT r = -1;
    if (!last) {
      // A negative start counts from the end: -2 on a text of 6 bytes starts at 4. If it still
      // lies before the text, the search begins at 0. A start too far to the right fails the loop
      // condition and leaves -1.
      KWO_MEMINT j = have_start ? (start < 0 ? start + L : start) : 0;
      if (j < 0) j = 0;
      for (; j + m <= L; j++)
        if (bytes_equal(text.data() + j, what.data(), static_cast<size_t>(m), fold)) {
          r = j;
          break;
        }
    } else {
      // Runs downwards from the last place where the search text fits. For "bc" in "abcabc" that
      // is 6 - 2 = 4, a hit; with start 3 the next hit is at 1. A start that is still negative
      // after adding L is not moved to 0, so the result is -1.
      KWO_MEMINT j = have_start ? (start < 0 ? start + L : start) : L - m;
      if (j > L - m) j = L - m;
      for (; j >= 0; j--)
        if (bytes_equal(text.data() + j, what.data(), static_cast<size_t>(m), fold)) {
          r = j;
          break;
        }
    }
    out[i] = static_cast<KWO_LONG>(r);
  }
  return res;
}

KWO_VARIABLE *string_indexof(int argc, KWO_VARIABLE *argv[], char *argk) { return index_of(argc, argv, argk, false); }
KWO_VARIABLE *string_lastindexof(int argc, KWO_VARIABLE *argv[], char *argk) {
  return index_of(argc, argv, argk, true);
}

// ---------------------------------------------------------------------------
// Editing methods.

KWO_VARIABLE *string_capwords(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int fold;
    int ignore_first;
  } kw{};
  static KWO_KWDEF table[] = {{"FOLD_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, fold)},
                              {"IGNORE_FIRST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KW_OFF(Kw, ignore_first)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = receiver_string(plain[0], temps);
  // The separator: one character, or none (every character is capitalised).
  bool empty_sep = false;
  int sep = ' ';
  if (n > 1) {
    KWO_VARIABLE *sv = plain[1];
    KWO_VarEnsureSimple(sv);
    // The separator applies to the whole call, so it must have exactly one element, whatever its
    // type.
    if (n_elts(sv) != 1) KWO_MessageVarError(KWO_M_INCOMPAT_DIM, sv, MSG_LONGJMP);
    if (sv->type == TYP_STRING) {
      std::string_view t = view(kwo_str::elements(sv).s[0]);
      if (t.size() > 1) KWO_MessageVarError(KWO_M_STRING_TOO_LONG, sv, MSG_LONGJMP);
      empty_sep = t.empty();
      if (!empty_sep) sep = static_cast<unsigned char>(t[0]);
    } else {
      // A separator that is not a string is taken as a byte code, so 44 stands for a comma.
      KWO_VARIABLE *b = KWO_VarTypeConvert(sv, TYP_BYTE);
      temps.add(b, sv);
      UCHAR c = (b->flags & VAR_ARRAY) ? reinterpret_cast<UCHAR *>(b->value.arr->data)[0] : b->value.c;
      // A zero byte is the end of the text: the separator is empty.
      empty_sep = c == 0;
      sep = c;
    }
  }
  const bool fold = kw.fold != 0;
  // With FOLD_CASE a letter used as separator matches in both cases. An empty separator makes each
  // byte count as one, which capitalises the whole text.
  auto is_sep = [&](unsigned char c) {
    if (empty_sep) return true;
    return fold ? std::tolower(c) == std::tolower(sep) : c == sep;
  };
  StrElts se = kwo_str::elements(s);
  char *data;
  KWO_VARIABLE *res = kwo_str::result_like(s, TYP_STRING, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < se.n; i++) {
    std::string_view text = view(se.s[i]);
    if (text.empty()) continue;
    KWO_StrEnsureLength(&out[i], static_cast<KWO_MEMINT>(text.size()));
    char *dst = out[i].s;
    // IGNORE_FIRST affects only the first byte of an element: "ab cd" becomes "ab Cd" with it and
    // "Ab Cd" without.
    bool cap = !kw.ignore_first;
    for (size_t k = 0; k < text.size(); k++) {
      auto c = static_cast<unsigned char>(text[k]);
      dst[k] = static_cast<char>(cap ? std::toupper(c) : c);
      // Decided from the source byte and after it was written, so a separator acts on the byte
      // that follows it. Bytes not due for capitalising are copied as they are; nothing is turned
      // to lower case.
      cap = is_sep(c);
    }
    // Written by hand because the bytes were stored directly into the buffer and not through
    // set_text.
    dst[text.size()] = '\0';
  }
  return res;
}

// One result element of INSERT at a single position p.
void insert_one(std::string &o, std::string_view s, std::string_view ins, KWO_MEMINT p, bool have_fill,
                std::string_view fill) {
  const auto L = static_cast<KWO_MEMINT>(s.size());
  // The length the text needs for the position to lie inside it or at its edge. Position 3 and
  // position -3 both fit a text of 3 bytes.
  const KWO_MEMINT a = p < 0 ? -p : p;
  if (L < a) {
    // Without FILL_CHARACTER a position outside the text leaves the element unchanged.
    if (!have_fill) {
      o.assign(s);
      return;
    }
    // An empty fill character stands for no fill at all.
    const size_t nfill = fill.empty() ? 0 : static_cast<size_t>(a - L);
    // Tested before anything is appended, so a very large position is refused before the fill is
    // built.
    if (static_cast<KWO_MEMINT>(nfill) + L + static_cast<KWO_MEMINT>(ins.size()) > kMaxStringLen)
      KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to build a string");
    // With "abc", the insertion "X" and the fill "-", position 5 gives "abc--X" and position -5
    // gives "X--abc": the gap is 5 - 3 = 2 bytes in both directions.
    if (p >= 0) {
      o.assign(s);
      o.append(nfill, fill.empty() ? ' ' : fill[0]);
      o.append(ins);
    } else {
      o.assign(ins);
      o.append(nfill, fill.empty() ? ' ' : fill[0]);
      o.append(s);
    }
    return;
  }
  // Position 1 in "abc" gives "aXbc"; position -1 becomes 3 - 1 = 2 and gives "abXc".
  const KWO_MEMINT at = p >= 0 ? p : L + p;
  o.assign(s.substr(0, static_cast<size_t>(at)));
  o.append(ins);
  o.append(s.substr(static_cast<size_t>(at)));
}

// One result element of INSERT at several positions (ascending after
// negative ones were taken from the end).
void insert_many(std::string &o, std::string_view s, std::string_view ins, std::vector<KWO_MEMINT> &q,
                 bool have_fill, std::string_view fill) {
  const auto L = static_cast<KWO_MEMINT>(s.size());
  // Changes the caller's vector, so it has to be refilled for each element, whose length may
  // differ. Values that are still negative lie before the text.
  for (KWO_MEMINT &x : q)
    if (x < 0) x += L;
  // The loop copies the text once from left to right and depends on this order.
  std::sort(q.begin(), q.end());
  auto add_fill = [&](KWO_MEMINT count) {
    // An empty fill keeps the insertion but adds no gap, and the return also protects the fill[0]
    // below.
    if (count < 1 || fill.empty()) return;
    if (count + static_cast<KWO_MEMINT>(o.size()) > kMaxStringLen)
      KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to build a string");
    o.append(static_cast<size_t>(count), fill[0]);
  };
  o.clear();
  // The number of bytes of s already in o. It does not go down, so no part of the text is copied
  // twice.
  KWO_MEMINT copied = 0;
  for (size_t k = 0; k < q.size(); k++) {
    const KWO_MEMINT x = q[k];
    if (x >= 0 && x <= L) {
      // A repeated position copies nothing here, since x equals copied, and simply inserts the
      // text once more.
      o.append(s.substr(static_cast<size_t>(copied), static_cast<size_t>(x - copied)));
      o.append(ins);
      copied = x;
    } else if (!have_fill) {
      continue;
    } else if (x < 0) {
      // The gap runs to the next position before the text or, for the last of these, to the start
      // of the text. For "abc" with positions -6 and 1 and the fill "-", q is -3 and 1: "X" and 3
      // - 1 = 2 fill bytes come first, and the result is "X--aXbc".
      const KWO_MEMINT t = (k + 1 < q.size() && q[k + 1] < 0) ? q[k + 1] : 0;
      o.append(ins);
      add_fill((x > t ? x - t : t - x) - 1);
    } else {
      // Beyond the end, the rest of the text must be out before any fill follows it.
      if (copied < L) {
        o.append(s.substr(static_cast<size_t>(copied)));
        copied = L;
      }
      // The gap is measured from the end of the text or from the previous position, whichever is
      // further right. For "abc" with positions 1 and 6 it is 6 - 3 - 1 = 2, which gives
      // "aXbc--X".
      const KWO_MEMINT m = k > 0 ? std::max(L, q[k - 1]) : L;
      add_fill((x - m) - 1);
      o.append(ins);
    }
    if (static_cast<KWO_MEMINT>(o.size()) > kMaxStringLen) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to build a string");
  }
  // Brings in what follows the last position inside the text, or the whole text when no position
  // applied.
  if (copied < L) o.append(s.substr(static_cast<size_t>(copied)));
}

KWO_VARIABLE *string_insert(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    // Tells a FILL_CHARACTER that was given but empty from one that was not given; the insertion
    // functions treat the two differently.
    int fill_given;
    KWO_STRING fill;
  } kw{};
  static KWO_KWDEF table[] = {
      {"FILL_CHARACTER", TYP_STRING, 1, KWO_KWF_ZERO, KW_GIVEN(Kw, fill_given), KW_OFF(Kw, fill)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  const bool have_fill = kw.fill_given != 0;
  // An empty fill passes this test; only a longer text is refused.
  if (have_fill && kw.fill.slen > 1)
    KWO_Message(KWO_M_KEYWORD_BADVALUE, MSG_LONGJMP, "FILL_CHARACTER", "Invalid length");
  if (n < 3) {
    // Without positions the insertion is appended by the addition operator.
    return KWO_BinOpCall(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_PLUS], plain[0], plain[1]);
  }
  TempGuard temps;
  KWO_VARIABLE *s = receiver_string(plain[0], temps);
  KWO_VARIABLE *ins = plain[1];
  if (ins->type != TYP_STRING) {
    KWO_VARIABLE *one[1] = {ins};
    KWO_VARIABLE *text = KWO_Variable_toString(1, one, nullptr);
    // Registered with the original before ins is overwritten, since both pointers are needed here.
    temps.add(text, ins);
    ins = text;
  }
  StrElts se = kwo_str::elements(s);
  check_per_element(ins, se.n);
  KWO_VARIABLE *pv = long_arg(plain[2], temps);
  const KWO_LONG *pos = long_data(pv);
  const KWO_MEMINT npos = n_elts(pv);
  StrElts ie = kwo_str::elements(ins);
  std::string_view fill = have_fill ? view(kw.fill) : std::string_view();
  char *data;
  KWO_VARIABLE *res = kwo_str::result_like(s, TYP_STRING, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  // o and q live outside the loop so that their storage can be reused from one element to the
  // next.
  std::string o;
  std::vector<KWO_MEMINT> q;
  for (KWO_MEMINT i = 0; i < se.n; i++) {
    std::string_view text = view(se.s[i]);
    std::string_view what = view(ie.s[per_element_index(ins, i)]);
    build_guarded([&] {
      // One position and several follow different rules for the fill, so the number of positions
      // decides which function is used.
      if (npos == 1) {
        insert_one(o, text, what, pos[0], have_fill, fill);
      } else {
        // A fresh copy for each element, because insert_many changes and sorts the vector.
        q.assign(pos, pos + npos);
        insert_many(o, text, what, q, have_fill, fill);
      }
    });
    store_text(&out[i], o);
  }
  return res;
}

// Replaces occurrences of o by w in s, left to right without overlap; at most
// limit of them (limit < 0: all).
void replace_forward(std::string &out, std::string_view s, std::string_view o, std::string_view w, KWO_MEMINT limit,
                     bool fold) {
  out.clear();
  KWO_MEMINT done = 0;
  size_t j = 0, copied = 0;
  // o must not be empty: j would then stand still after a match and, without a limit, the loop
  // would not end. string_replace sorts out empty search texts before calling.
  while (j + o.size() <= s.size() && (limit < 0 || done < limit)) {
    if (bytes_equal(s.data() + j, o.data(), o.size(), fold)) {
      out.append(s.substr(copied, j - copied));
      out.append(w);
      // Jumps over the match, so matches do not overlap: "aaa" with "aa" replaced by "b" gives
      // "ba". The scan runs over s and not over out, so inserted text is not searched again.
      j += o.size();
      copied = j;
      done++;
      if (static_cast<KWO_MEMINT>(out.size()) > kMaxStringLen) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "to build a string");
    } else {
      j++;
    }
  }
  // Adds the rest after the last match, or the whole text if there was none.
  out.append(s.substr(copied));
}

KWO_VARIABLE *string_replace(int argc, KWO_VARIABLE *argv[], char *argk) {
  FoldKw kw{};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_fold_table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = receiver_string(plain[0], temps);
  KWO_VARIABLE *ov = plain[1], *wv = plain[2];
  require_string(ov);
  require_string(wv);
  StrElts se = kwo_str::elements(s), oe = kwo_str::elements(ov), we = kwo_str::elements(wv);
  check_per_element(ov, se.n);
  check_per_element(wv, se.n);
  bool have_count = n > 3;
  KWO_MEMINT count = have_count ? KWO_MEMINTScalar(plain[3]) : 0;
  if (oe.s[0].slen == 0 || (have_count && count == 0)) {
    // A new variable is filled because s may be the caller's receiver or a copy that temps
    // releases on return.
    KWO_VARIABLE *copy = KWO_Gettmp();
    KWO_VarCopy(s, copy);
    return copy;
  }
  // The last |count| occurrences: the reversal of a forward replacement of the reversed texts.
  const bool from_end = have_count && count < 0;
  KWO_MEMINT limit = -1;
  // Only the size of the count matters from here on. The smallest 64-bit value has no positive
  // counterpart, so negating it would overflow; the largest value stands in for it.
  if (have_count) limit = count == INT64_MIN ? INT64_MAX : (count < 0 ? -count : count);
  const bool fold = kw.fold != 0;
  char *data;
  KWO_VARIABLE *res = kwo_str::result_like(s, TYP_STRING, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  std::string r, rs, ro, rw;
  for (KWO_MEMINT i = 0; i < se.n; i++) {
    std::string_view text = view(se.s[i]);
    std::string_view o = view(oe.s[per_element_index(ov, i)]);
    std::string_view w = view(we.s[per_element_index(wv, i)]);
    build_guarded([&] {
      if (o.empty()) {
        r.assign(text);
      } else if (!from_end) {
        replace_forward(r, text, o, w, limit, fold);
      } else {
        // Search text and replacement must be reversed along with the text. For "abab", "ab", "XY"
        // and a count of -1, "baba" becomes "YXba", and turned back it reads "abXY".
        rs.assign(text.rbegin(), text.rend());
        ro.assign(o.rbegin(), o.rend());
        rw.assign(w.rbegin(), w.rend());
        replace_forward(r, rs, ro, rw, limit, fold);
        std::reverse(r.begin(), r.end());
      }
    });
    store_text(&out[i], r);
  }
  return res;
}

KWO_VARIABLE *string_reverse(int, KWO_VARIABLE *argv[], char *) {
  TempGuard temps;
  KWO_VARIABLE *s = receiver_string(argv[0], temps);
  StrElts se = kwo_str::elements(s);
  char *data;
  KWO_VARIABLE *res = kwo_str::result_like(s, TYP_STRING, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < se.n; i++) {
    std::string_view text = view(se.s[i]);
    // An empty element is left as result_like made it.
    if (text.empty()) continue;
    KWO_StrEnsureLength(&out[i], static_cast<KWO_MEMINT>(text.size()));
    std::reverse_copy(text.begin(), text.end(), out[i].s);
    out[i].s[text.size()] = '\0';
  }
  return res;
}

// SUBSTRING (remove false) and REMOVE (remove true) of the bytes start..end.
KWO_VARIABLE *substring_or_remove(int argc, KWO_VARIABLE *argv[], char *argk, bool remove) {
  // The record accepts keywords but reads none: any keyword given is refused.
  struct Kw {
    int free_required;
  } kw{};
  static KWO_KWDEF table[] = {{nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  TempGuard temps;
  KWO_VARIABLE *s = receiver_string(plain[0], temps);
  StrElts se = kwo_str::elements(s);
  const bool have_end = n > 2;
  // Both range arguments are checked before the result is created and before either is converted.
  KWO_VarEnsureSimple(plain[1]);
  check_per_element(plain[1], se.n);
  if (have_end) {
    KWO_VarEnsureSimple(plain[2]);
    check_per_element(plain[2], se.n);
  }
  KWO_VARIABLE *sv = long_arg(plain[1], temps);
  KWO_VARIABLE *ev = have_end ? long_arg(plain[2], temps) : nullptr;
  const KWO_LONG *starts = long_data(sv);
  const KWO_LONG *ends = have_end ? long_data(ev) : nullptr;
  char *data;
  KWO_VARIABLE *res = kwo_str::result_like(s, TYP_STRING, &data);
  auto *out = reinterpret_cast<KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < se.n; i++) {
    std::string_view text = view(se.s[i]);
    const auto len = static_cast<KWO_MEMINT>(text.size());
    // Start and inclusive end of an empty range, which is what an empty element keeps.
    KWO_MEMINT b = 0, e = -1;
    if (len > 0) {
      b = starts[per_element_index(sv, i)];
      // On "abcdef" a start of -2 becomes 4. One past the end is then limited to 6, which makes
      // the range empty.
      if (b < 0) b += len;
      b = std::min(b, len);
      e = have_end ? static_cast<KWO_MEMINT>(ends[per_element_index(ev, i)]) : len - 1;
      // An end past the text is cut to the last byte. A negative one passes this line unchanged
      // and is then counted from the end, so -1 means the last byte.
      e = std::min(e, len - 1);
      if (e < 0) e += len;
      // A range that ends before it starts, or whose start still lies before the text, becomes the
      // empty range e = b - 1. This keeps the pointer arithmetic below inside the text.
      if (e < b - 1 || b < 0) e = b - 1;
    }
    if (!remove) {
      // Bytes 2 to 4 of "abcdef" have the length 4 - 2 + 1 = 3 and give "cde". An empty range
      // stores nothing.
      if (e >= b) kwo_str::set_text(&out[i], text.data() + b, e - b + 1);
    } else if (e < b) {
      // Nothing to remove, so the element is copied whole.
      kwo_str::set_text(&out[i], text.data(), len);
    } else {
      // Removing bytes 2 to 4 of "abcdef" keeps 6 - 3 = 3 bytes: the two in front, then 6 - 4 - 1
      // = 1 from behind, which gives "abf". If nothing is kept, no buffer is requested.
      const KWO_MEMINT keep = len - (e - b + 1);
      if (keep > 0) {
        KWO_StrEnsureLength(&out[i], keep);
        std::memcpy(out[i].s, text.data(), static_cast<size_t>(b));
        std::memcpy(out[i].s + b, text.data() + e + 1, static_cast<size_t>(len - e - 1));
        out[i].s[keep] = '\0';
      }
    }
  }
  return res;
}

KWO_VARIABLE *string_substring(int argc, KWO_VARIABLE *argv[], char *argk) {
  return substring_or_remove(argc, argv, argk, false);
}

// Joins the class prefix to the method name when compiling, so name must be a string literal. lo
// and hi count the receiver as an argument.
#define VM(entry, name, lo, hi, fl) {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), "KWO_STRING::" name, lo, hi, fl, nullptr}
constexpr uint32_t kPlain = 0x480;  // static, built-in
constexpr uint32_t kKw = 0x482;     // static, built-in, keywords
KWO_SYSFUN_DEF2 g_string_methods[] = {
    VM(string_capwords, "CAPWORDS", 1, 2, kKw),
    VM(string_charat, "CHARAT", 2, 2, kPlain),
    VM(string_compress, "COMPRESS", 1, 1, kPlain),
    VM(string_contains, "CONTAINS", 2, 2, kKw),
    VM(string_decrypt, "DECRYPT", 2, 2, kPlain),
    VM(string_encrypt, "ENCRYPT", 2, 2, kPlain),
    VM(string_endswith, "ENDSWITH", 2, 2, kKw),
    VM(string_extract, "EXTRACT", 2, 2, kKw),
    VM(string_indexof, "INDEXOF", 2, 3, kKw),
    VM(string_insert, "INSERT", 2, 3, kKw),
    VM(string_join, "JOIN", 1, 2, kKw),
    VM(string_lastindexof, "LASTINDEXOF", 2, 3, kKw),
    VM(string_matches, "MATCHES", 2, 2, kKw),
    VM(KWO_String_Remove, "REMOVE", 2, 3, kKw),
    VM(string_replace, "REPLACE", 3, 4, kKw),
    VM(string_reverse, "REVERSE", 1, 1, kPlain),
    VM(string_split, "SPLIT", 2, 2, kKw),
    VM(string_startswith, "STARTSWITH", 2, 2, kKw),
    VM(string_strlen, "STRLEN", 1, 1, kPlain),
    VM(string_substring, "SUBSTRING", 2, 3, kKw),
    VM(string_tobyte, "TOBYTE", 1, 1, kPlain),
    VM(string_tolower, "TOLOWER", 1, 1, kPlain),
    VM(string_toupper, "TOUPPER", 1, 1, kPlain),
    VM(string_trim, "TRIM", 1, 1, kPlain),
};
#undef VM

}  // namespace

// Has external C linkage, unlike the other methods here, so code outside this unit can call it
// too; the table above refers to it by the same name.
extern "C" KWO_VARIABLE *KWO_String_Remove(int argc, KWO_VARIABLE *argv[], char *argk) {
  return substring_or_remove(argc, argv, argk, true);
}

void kwo_register_stringmethods_routines(void) {
  KWO_SysRtnAdd(g_string_methods, 1, static_cast<int>(sizeof g_string_methods / sizeof g_string_methods[0]));
}
