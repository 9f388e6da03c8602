// Regular expressions over the C library's POSIX matcher: the compiled-pattern
// cache, STREGEX, STRTOK and STREGEX_RESET_CACHE.
#include <regex.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kwo/exec.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "strings/strroutines_int.h"

using namespace kwo_str;

namespace {

constexpr int kCacheSize = 25;
constexpr size_t kErrTextMax = 256;

struct CacheEntry {
  int32_t in_use;
  int32_t flags;
  KWO_STRING *key;  // interned pattern: compared by address
  regex_t *re;      // compiled pattern, owned by the entry while in use
};

// Most recently used first.
CacheEntry g_cache[kCacheSize];

// Long-jump error naming the pattern with the reason. A long pattern is
// shown by its start, so that the message keeps room for the reason.
void pattern_error(std::string_view pattern, const char *why) {
  constexpr size_t kShown = 200;
  std::string shown(pattern.substr(0, kShown));
  if (pattern.size() > kShown) shown += "...";
  KWO_Message(KWO_M_STRING_REGEXERR, MSG_LONGJMP, shown.c_str(), why);
}

// Long-jump error naming the pattern with the library's text.
void regex_error(int code, const regex_t *re, const char *pattern) {
  char text[kErrTextMax];
  regerror(code, re, text, sizeof text);
  pattern_error(pattern, text);
}

// The C library compiles a pattern by recursion over its nesting and builds
// matcher tables that grow with the square of its operator count: a deeply
// nested or huge pattern would overflow the stack or exhaust memory. Such
// patterns are refused before compiling, like any malformed pattern. A
// bounded repetition such as "(ab){1,500}" is compiled as that many copies
// of its operand, so it counts as the operators of all the copies.
constexpr int kMaxNesting = 1000;
constexpr int kMaxOperators = 4000;

// The larger bound of a repetition "{m}", "{m,}", "{,n}" or "{m,n}" at p[i]
// ("{"), with i moved to its "}"; 0 when p[i] starts no valid bound.
long long repeat_count(std::string_view p, size_t &i) {
  size_t j = i + 1;
  long long lo = 0, hi = -1;
  auto number = [&](long long &v) {
    size_t from = j;
    v = 0;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9') {
      if (v < 1000000) v = v * 10 + (p[j] - '0');
      j++;
    }
    return j > from;
  };
  bool have_lo = number(lo);  // "{,n}" is "{0,n}"
  if (!have_lo && (j >= p.size() || p[j] != ',')) return 0;
  if (j < p.size() && p[j] == ',') {
    j++;
    long long n;
    hi = number(n) ? n : lo + 1;  // "{m,}" is m copies and a star
  }
  if (j >= p.size() || p[j] != '}') return 0;
  i = j;
  return hi > lo ? hi : lo;
}

// The reason a pattern is refused, or nullptr when it may be compiled.
// Parentheses inside bracket expressions and escaped characters are text.
const char *too_complex(std::string_view p) {
  int depth = 0;
  long long ops = 0;
  // operators counted before each open group; the operators of the item
  // just passed (a group's own, 0 for a single character, with those of the
  // repetitions behind it)
  std::vector<long long> opened;
  long long last = 0;
  for (size_t i = 0; i < p.size(); i++) {
    char c = p[i];
    if (c == '\\') {
      i++;
      last = 0;
      continue;
    }
    if (c == '[') {
      // a bracket expression: "]" right after "[" or "[^" is a member,
      // and [:class:], [.coll.], [=equiv=] hold their own brackets
      size_t j = i + 1;
      if (j < p.size() && p[j] == '^') j++;
      if (j < p.size() && p[j] == ']') j++;
      while (j < p.size() && p[j] != ']') {
        if (p[j] == '[' && j + 1 < p.size() && (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
          char kind = p[j + 1];
          size_t k = j + 2;
          while (k + 1 < p.size() && !(p[k] == kind && p[k + 1] == ']')) k++;
          j = k + 2;
          continue;
        }
        j++;
      }
      i = j;
      last = 0;
      continue;
    }
    switch (c) {
      case '(':
        if (++depth > kMaxNesting) return "Parentheses nested too deeply";
        opened.push_back(ops);
        break;
      case ')':
        if (depth > 0) depth--;
        if (!opened.empty()) {
          last = ops - opened.back();
          opened.pop_back();
        }
        break;
      case '{': {
        // every copy past the first adds the item's operators and its own
        // (a bound past the library's limit is left for it to report); the
        // repeated item, all its copies, is what an operator behind it
        // repeats again, as in "a{1000}{1000}"
        long long n = repeat_count(p, i);
        if (n > 1 && n <= RE_DUP_MAX) {
          ops += (n - 1) * (last + 1);
          last = n * (last + 1);
        } else {
          last = n == 1 ? last + 1 : 0;
        }
        break;
      }
      case '|': last = 0; break;
      case '?': case '*': case '+': last++; break;
      default: last = 0; continue;
    }
    if (++ops > kMaxOperators) return "Regular expression too complex";
  }
  return nullptr;
}

void entry_free(CacheEntry &e) {
  if (e.in_use && e.re) {
    regfree(e.re);
    KWO_MemFree(e.re);
  }
  e = CacheEntry{};
}

inline std::string_view view(const KWO_STRING &s) {
  return (s.slen > 0 && s.s) ? std::string_view(s.s, static_cast<size_t>(s.slen)) : std::string_view();
}

inline const char *text_of(const KWO_STRING &s) { return (s.slen > 0 && s.s) ? s.s : ""; }

void store_long(KWO_VARIABLE *out, KWO_LONG v) {
  KWO_ALLTYPES a{};
  a.l = v;
  KWO_StoreScalar(out, TYP_LONG, &a);
}

// An argument that is also the variable of an output keyword is read from a
// copy: the outputs are cleared before the arguments are used. A value the
// routine refuses stays itself, so that the refusal names it.
KWO_VARIABLE *apart_from_outputs(KWO_VARIABLE *in, KWO_VARIABLE *out1, KWO_VARIABLE *out2, TempGuard &temps) {
  if (!in || (in != out1 && in != out2)) return in;
  if (in->type == TYP_UNDEFINED || !KWO_TYPE_IS_SIMPLE(in->type) || (in->flags & VAR_FILE)) return in;
  KWO_VARIABLE *copy = KWO_Gettmp();
  KWO_VarCopy(in, copy);
  temps.add(copy, in);
  return copy;
}

}  // namespace

extern "C" {

void *KWO_RegexMemAlloc(size_t size) { return KWO_MemAllocQuiet(static_cast<KWO_UMEMINT>(size)); }

void KWO_RegexMemFree(void *block) {
  if (block) KWO_MemFree(block);
}

void *KWO_RegexMemRealloc(void *block, size_t size) {
  return KWO_MemRealloc(block, static_cast<KWO_UMEMINT>(size), "regex_realloc", MSG_SUPPRESS);
}

void *KWO_RegexCacheGet(KWO_STRING *pattern, int flags) {
  KWO_STRING *key = KWO_StrConstIntern(text_of(*pattern), pattern->slen, 0, MSG_LONGJMP, nullptr);
  flags |= KWO_REGEX_EXTENDED;
  for (int i = 0; i < kCacheSize; i++) {
    if (g_cache[i].in_use && g_cache[i].flags == flags && g_cache[i].key == key) {
      if (i) {
        CacheEntry hit = g_cache[i];
        std::memmove(&g_cache[1], &g_cache[0], sizeof(CacheEntry) * static_cast<size_t>(i));
        g_cache[0] = hit;
      }
      return g_cache[0].re;
    }
  }
  if (const char *why = too_complex(view(*key))) pattern_error(view(*key), why);
  CacheEntry &last = g_cache[kCacheSize - 1];
  entry_free(last);
  CacheEntry fresh{};
  fresh.re = static_cast<regex_t *>(KWO_MemAlloc(sizeof(regex_t), "compiling regular expression", MSG_LONGJMP));
  int cflags = REG_EXTENDED;
  if (flags & KWO_REGEX_ICASE) cflags |= REG_ICASE;
  if (flags & KWO_REGEX_NOSUB) cflags |= REG_NOSUB;
  int rc = regcomp(fresh.re, text_of(*key), cflags);
  if (rc != 0) {
    char text[kErrTextMax];
    regerror(rc, fresh.re, text, sizeof text);
    KWO_MemFree(fresh.re);
    pattern_error(view(*key), text);
    return nullptr;
  }
  fresh.in_use = 1;
  fresh.flags = flags;
  fresh.key = key;
  std::memmove(&g_cache[1], &g_cache[0], sizeof(CacheEntry) * (kCacheSize - 1));
  g_cache[0] = fresh;
  return g_cache[0].re;
}

void KWO_RegexCacheReset(void) {
  for (CacheEntry &e : g_cache) entry_free(e);
}

void KWO_StregexResetCache(int, KWO_VARIABLE *[], char *) { KWO_RegexCacheReset(); }

KWO_VARIABLE *KWO_stregex(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int boolean;
    int extract;
    int fold;
    int length_there;
    KWO_VARIABLE *length;
    int subexpr;
  } kw{};
  static KWO_KWDEF table[] = {
      {"BOOLEAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, boolean)},
      {"EXTRACT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, extract)},
      {"FOLD_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, fold)},
      {"LENGTH", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(Kw, length_there)),
       KWO_KW_OFFSETOF2(Kw, length)},
      {"SUBEXPR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, subexpr)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  bool want_length = kw.length_there && kw.length;
  if ((kw.boolean && (kw.extract || kw.length_there || kw.subexpr)) || (kw.extract && kw.length_there))
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);

  TempGuard temps;
  if (want_length)
    for (KWO_VARIABLE *&a : plain) a = apart_from_outputs(a, kw.length, nullptr, temps);
  KWO_VARIABLE *s = to_string(plain[0]);
  bool converted = s != plain[0];
  KWO_STRING *pattern = one_string(plain[1], temps);
  if (want_length) store_long(kw.length, 0);

  int flags = KWO_REGEX_EXTENDED | (kw.fold ? KWO_REGEX_ICASE : 0) | (kw.boolean ? KWO_REGEX_NOSUB : 0);
  auto *re = static_cast<regex_t *>(KWO_RegexCacheGet(pattern, flags));
  const char *pattern_text = text_of(*pattern);
  StrElts e = elements(s);

  if (kw.boolean) {
    if (converted) temps.add(s, plain[0]);
    char *data;
    KWO_VARIABLE *res = result_like(s, TYP_BYTE, &data);
    KWO_MEMINT done = 0;
    for (KWO_MEMINT i = 0; i < e.n; i++) {
      poll_strings(&done, e.s[i]);
      int rc = regexec(re, text_of(e.s[i]), 0, nullptr, 0);
      if (rc != 0 && rc != REG_NOMATCH) regex_error(rc, re, pattern_text);
      data[i] = rc == 0 ? 1 : 0;
    }
    return res;
  }

  size_t slots = 1;
  if (kw.subexpr && re->re_nsub >= 1) slots = re->re_nsub + 1;
  // Up to five slots on the stack, more from the heap.
  regmatch_t local[5];
  std::vector<regmatch_t> more;
  regmatch_t *match = local;
  if (slots > 5) {
    more.resize(slots);
    match = more.data();
  }

  // The result and LENGTH: shaped like the strings, or [slots, dims of the strings].
  KWO_VARIABLE *res = nullptr, *lenvar = nullptr;
  char *res_data = nullptr;
  KWO_LONG *len_data = nullptr;
  bool in_place = kw.extract && slots == 1 && (s->flags & VAR_TEMPORARY);
  if (!in_place && converted) temps.add(s, plain[0]);
  int rtype = kw.extract ? TYP_STRING : TYP_LONG;
  if (slots == 1) {
    if (in_place) {
      res = s;
    } else {
      res_data = nullptr;
      res = result_like(s, rtype, &res_data);
    }
    if (want_length) {
      char *ld;
      lenvar = result_like(s, TYP_LONG, &ld);
      len_data = reinterpret_cast<KWO_LONG *>(ld);
    }
  } else {
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    int nd = 1;
    dims[0] = static_cast<KWO_MEMINT>(slots);
    if (s->flags & VAR_ARRAY) {
      const KWO_ARRAY *a = s->value.arr;
      if (a->n_dim >= KWO_MAX_ARRAY_DIM) KWO_Message(KWO_M_RESTOOMANYDIMS, MSG_LONGJMP);
      for (int d = 0; d < a->n_dim; d++) dims[nd++] = a->dim[d];
    }
    res_data = KWO_MakeTempArray(rtype, nd, dims, KWO_ARR_INI_ZERO, &res);
    if (want_length) len_data = reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, nd, dims, KWO_ARR_INI_ZERO, &lenvar));
  }
  if (rtype == TYP_STRING) res->flags |= VAR_DYNAMIC;

  // Between blocks of strings a user interrupt ends the routine; an EXTRACT
  // in place changes only a temporary.
  KWO_MEMINT done = 0;
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    const char *text = text_of(e.s[i]);
    KWO_MEMINT L = e.s[i].slen;
    poll_strings(&done, e.s[i]);
    int rc = regexec(re, text, slots, match, 0);
    if (rc != 0 && rc != REG_NOMATCH) regex_error(rc, re, pattern_text);
    if (rc == REG_NOMATCH)
      for (size_t k = 0; k < slots; k++) match[k].rm_so = match[k].rm_eo = -1;
    for (size_t k = 0; k < slots; k++) {
      KWO_MEMINT at = i * static_cast<KWO_MEMINT>(slots) + static_cast<KWO_MEMINT>(k);
      KWO_MEMINT start = match[k].rm_so, len = -1;
      if (start >= 0) len = match[k].rm_eo - match[k].rm_so;
      if (len_data) len_data[at] = static_cast<KWO_LONG>(len);
      if (!kw.extract) {
        reinterpret_cast<KWO_LONG *>(res_data)[at] = static_cast<KWO_LONG>(start);
        continue;
      }
      KWO_MEMINT from = start > 0 ? start : 0, n = len > 0 ? len : 0;
      if (from > L) from = L;
      if (from + n > L) n = L - from;
      if (in_place) {
        KWO_STRING *el = e.s + i;
        if (start < 0 || n == 0) {
          empty_element(el);
        } else {
          own_text(el);
          std::memmove(el->s, el->s + from, static_cast<size_t>(n));
          el->s[n] = '\0';
          el->slen = static_cast<int32_t>(n);
        }
      } else if (start >= 0) {
        set_text(reinterpret_cast<KWO_STRING *>(res_data) + at, text + from, n);
      }
    }
  }
  if (lenvar) KWO_VarCopy(lenvar, kw.length);
  return res;
}

KWO_VARIABLE *KWO_StrTok(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int count_there;
    KWO_VARIABLE *count;
    int escape_there;
    KWO_STRING escape;
    int extract;
    int fold;
    int length_there;
    KWO_VARIABLE *length;
    int preserve_null;
    int regex;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(Kw, count_there)),
       KWO_KW_OFFSETOF2(Kw, count)},
      {"ESCAPE", TYP_STRING, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(Kw, escape_there)),
       KWO_KW_OFFSETOF2(Kw, escape)},
      {"EXTRACT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, extract)},
      {"FOLD_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, fold)},
      {"LENGTH", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(Kw, length_there)),
       KWO_KW_OFFSETOF2(Kw, length)},
      {"PRESERVE_NULL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, preserve_null)},
      {"REGEX", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, regex)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  if ((kw.regex && kw.escape_there) || (kw.fold && !kw.regex)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);

  TempGuard temps;
  bool want_count = kw.count_there && kw.count, want_length = kw.length_there && kw.length;
  for (int i = 0; i < n; i++)
    plain[i] = apart_from_outputs(plain[i], want_count ? kw.count : nullptr, want_length ? kw.length : nullptr, temps);
  KWO_STRING *str = one_string(plain[0], temps);
  KWO_STRING dflt{0, 0, nullptr};
  KWO_STRING *pat;
  if (n > 1) {
    pat = one_string(plain[1], temps);
  } else {
    const char *d = kw.regex ? "[ \t]+" : " \t";
    KWO_StrStoreStatic(&dflt, 0, d, -1);
    pat = &dflt;
  }
  std::string_view text = view(*str), delims = view(*pat), esc = view(kw.escape);
  if (!esc.empty() && !delims.empty())
    for (char c : esc)
      if (delims.find(c) != std::string_view::npos) KWO_Message(KWO_M_STRSPLIT_ESCPATCONF, MSG_LONGJMP);
  if (want_length) store_long(kw.length, 0);
  if (want_count) store_long(kw.count, 0);

  struct Token {
    KWO_MEMINT start, len;
  };
  std::vector<Token> tokens;
  const KWO_MEMINT L = static_cast<KWO_MEMINT>(text.size());
  const bool keep_null = kw.preserve_null != 0;
  if (L > 0 && !delims.empty()) {
    KWO_MEMINT pos = 0;
    if (kw.regex) {
      int flags = KWO_REGEX_EXTENDED | (kw.fold ? KWO_REGEX_ICASE : 0);
      auto *re = static_cast<regex_t *>(KWO_RegexCacheGet(pat, flags));
      while (pos < L) {
        // The rest of the text is given by its bounds: the library would
        // otherwise measure it again at every step, quadratic in its length.
        regmatch_t m;
        m.rm_so = 0;
        m.rm_eo = static_cast<regoff_t>(L - pos);
        int rc = regexec(re, text.data() + pos, 1, &m, REG_STARTEND);
        if (rc == REG_NOMATCH) break;
        if (rc != 0) regex_error(rc, re, "");
        KWO_MEMINT s = m.rm_so, len = m.rm_eo - m.rm_so;
        if (s > 0 || keep_null) tokens.push_back({pos, s});
        pos += (s + len) ? s + len : 1;
      }
    } else {
      while (pos < L) {
        KWO_MEMINT j = pos;
        bool found = false;
        for (; j < L; j++) {
          if (delims.find(text[static_cast<size_t>(j)]) == std::string_view::npos) continue;
          KWO_MEMINT k = j, escapes = 0;
          while (!esc.empty() && k > pos && esc.find(text[static_cast<size_t>(k - 1)]) != std::string_view::npos) {
            escapes++;
            k--;
          }
          if (escapes % 2 == 0) {
            found = true;
            break;
          }
        }
        if (!found) break;
        if (j > pos || keep_null) tokens.push_back({pos, j - pos});
        pos = j + 1;
      }
    }
    if (L - pos > 0 || keep_null) tokens.push_back({pos, L - pos});
  }

  const KWO_MEMINT count = static_cast<KWO_MEMINT>(tokens.size());
  if (count == 0) return kw.extract ? KWO_StrToSTRING("") : KWO_GettmpLong(0);
  KWO_VARIABLE *res;
  char *data = KWO_MakeTempVector(kw.extract ? TYP_STRING : TYP_LONG, count, KWO_ARR_INI_ZERO, &res);
  KWO_VARIABLE *lenvar = nullptr;
  KWO_LONG *lens = nullptr;
  if (want_length) lens = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, count, KWO_ARR_INI_ZERO, &lenvar));
  if (kw.extract) res->flags |= VAR_DYNAMIC;
  for (KWO_MEMINT i = 0; i < count; i++) {
    const Token &t = tokens[static_cast<size_t>(i)];
    if (lens) lens[i] = static_cast<KWO_LONG>(t.len);
    if (!kw.extract) {
      reinterpret_cast<KWO_LONG *>(data)[i] = static_cast<KWO_LONG>(t.start);
      continue;
    }
    KWO_STRING *dst = reinterpret_cast<KWO_STRING *>(data) + i;
    set_text(dst, text.data() + t.start, t.len);
    if (!esc.empty() && dst->slen) {
      // Each escape character goes; the character after it is kept as it is.
      char *w = dst->s;
      for (const char *r = dst->s, *end = dst->s + dst->slen; r < end; r++) {
        if (esc.find(*r) != std::string_view::npos) {
          if (++r >= end) break;
        }
        *w++ = *r;
      }
      *w = '\0';
      KWO_MEMINT kept = w - dst->s;
      if (kept == 0)
        empty_element(dst);
      else
        dst->slen = static_cast<int32_t>(kept);
    }
  }
  if (lenvar) KWO_VarCopy(lenvar, kw.length);
  if (want_count) {
    KWO_ALLTYPES c{};
    c.l64 = count;
    KWO_StoreScalar(kw.count, TYP_LONG64, &c);
  }
  return res;
}

}  // extern "C"
