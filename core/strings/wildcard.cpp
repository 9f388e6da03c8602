// The one shell-style wildcard matcher ("*", "?", bracket expressions) used by
// STRMATCH and every name filter of HELP and the listings.
#include <cctype>

#include "kwo/strings.h"

namespace {

inline int fold(int c, int flags) {
  return (flags & KWO_FNM_CASEFOLD) ? std::tolower(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c);
}

// A period at the start of the string, or (pathname) right after a "/", that
// only a literal period may match.
inline bool leading_period(const char *s, const char *start, int flags) {
  if (!(flags & KWO_FNM_PERIOD) || *s != '.') return false;
  if (s == start) return true;
  return (flags & KWO_FNM_PATHNAME) && s[-1] == '/';
}

// Answers 1 on a match, 0 on none, and kAbort when a star tried every place
// it may reach (up to the end, or under pathname up to the next "/") without
// a match: an earlier star could only make it start later, at places already
// tried, so the whole match fails. This keeps patterns with many stars from
// taking exponential time.
constexpr int kAbort = -1;

int match(const char *p, const char *s, const char *start, int flags) {
  for (;;) {
    char c = *p++;
    switch (c) {
      case '\0':
        if (*s == '\0') return 1;
        return ((flags & KWO_FNM_LEADING_DIR) && *s == '/') ? 1 : 0;
      case '?':
        if (*s == '\0') return 0;
        if (*s == '/' && (flags & KWO_FNM_PATHNAME)) return 0;
        if (leading_period(s, start, flags)) return 0;
        s++;
        break;
      case '*': {
        while (*p == '*') p++;
        if (leading_period(s, start, flags)) return 0;
        if (*p == '\0') {
          if (!(flags & KWO_FNM_PATHNAME)) return 1;
          for (const char *t = s; *t; t++)
            if (*t == '/') return kAbort;
          return 1;
        }
        if (*p == '/' && (flags & KWO_FNM_PATHNAME)) {
          while (*s && *s != '/') s++;
          if (*s == '\0') return kAbort;
          break;
        }
        int sub_flags = flags & ~KWO_FNM_PERIOD;
        for (; *s; s++) {
          int r = match(p, s, start, sub_flags);
          if (r != 0) return r;
          if (*s == '/' && (flags & KWO_FNM_PATHNAME)) return kAbort;
        }
        // The rest of the pattern may still match the empty remainder.
        return match(p, s, start, sub_flags) == 1 ? 1 : kAbort;
      }
      case '[': {
        if (*s == '\0') return 0;
        if (*s == '/' && (flags & KWO_FNM_PATHNAME)) return 0;
        const char *after = KWO_StrFnMatchBracket(p, *s, flags);
        if (!after) return 0;
        p = after;
        s++;
        break;
      }
      case '\\':
        if (!(flags & KWO_FNM_NOESCAPE)) {
          if (*p != '\0') c = *p++;
        }
        [[fallthrough]];
      default:
        if (fold(c, flags) != fold(*s, flags)) return 0;
        s++;
        break;
    }
  }
}

}  // namespace

extern "C" {

const char *KWO_StrFnMatchBracket(const char *pattern, int test, int flags) {
  const char *p = pattern;
  bool negate = (*p == '!' || *p == '^');
  if (negate) p++;
  int ch = fold(test, flags);
  bool found = false;
  bool first = true;
  for (;;) {
    int c = static_cast<unsigned char>(*p);
    if (c == ']' && first) return negate ? p + 1 : nullptr;  // "[]" or "[!]": empty set
    first = false;
    if (c == ']') break;
    if (c == '\0') return nullptr;
    p++;
    if (c == '\\' && !(flags & KWO_FNM_NOESCAPE)) {
      c = static_cast<unsigned char>(*p);
      if (c == '\0') return nullptr;
      p++;
    }
    int lo = fold(c, flags);
    if (*p == '-' && p[1] != ']' && p[1] != '\0') {
      p++;
      int hi_c = static_cast<unsigned char>(*p++);
      if (hi_c == '\\' && !(flags & KWO_FNM_NOESCAPE)) {
        hi_c = static_cast<unsigned char>(*p);
        if (hi_c == '\0') return nullptr;
        p++;
      }
      int hi = fold(hi_c, flags);
      if (lo <= ch && ch <= hi) found = true;
    } else if (lo == ch) {
      found = true;
    }
  }
  return (found != negate) ? p + 1 : nullptr;
}

int KWO_StrFnMatch(const char *pattern, const char *string, int flags) {
  if (!pattern) pattern = "";
  if (!string) string = "";
  return match(pattern, string, string, flags) == 1 ? 1 : 0;
}

}  // extern "C"
