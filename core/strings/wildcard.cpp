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

// Answers whether the string matches. Only the latest star ever needs to
// take one more character: when it has tried every place it may reach (up
// to the end, or under pathname up to the next "/") without a match, an
// earlier star could only make it start later, at places already tried, so
// the whole match fails. This keeps patterns with many stars from taking
// exponential time, and the loop needs no recursion however many stars the
// pattern holds. Inside a star's matches a period is no longer leading.
bool match(const char *p, const char *s, const char *start, int flags) {
  const char *star_p = nullptr, *star_s = nullptr;  // the latest star: pattern after it, its next try
  for (;;) {
    bool ok = true;
    char c = *p++;
    switch (c) {
      case '\0':
        if (*s == '\0') return true;
        if ((flags & KWO_FNM_LEADING_DIR) && *s == '/') return true;
        ok = false;
        break;
      case '?':
        if (*s == '\0' || (*s == '/' && (flags & KWO_FNM_PATHNAME)) || leading_period(s, start, flags)) {
          ok = false;
          break;
        }
        s++;
        break;
      case '*':
        while (*p == '*') p++;
        if (leading_period(s, start, flags)) {
          ok = false;
          break;
        }
        if (*p == '\0') {
          if (!(flags & KWO_FNM_PATHNAME)) return true;
          for (const char *t = s; *t; t++)
            if (*t == '/') return false;
          return true;
        }
        if (*p == '/' && (flags & KWO_FNM_PATHNAME)) {
          while (*s && *s != '/') s++;
          if (*s == '\0') return false;
          break;
        }
        flags &= ~KWO_FNM_PERIOD;
        star_p = p;
        star_s = s;
        break;
      case '[': {
        const char *after = nullptr;
        if (*s != '\0' && !(*s == '/' && (flags & KWO_FNM_PATHNAME))) after = KWO_StrFnMatchBracket(p, *s, flags);
        if (!after) {
          ok = false;
          break;
        }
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
        if (fold(c, flags) != fold(*s, flags)) {
          ok = false;
          break;
        }
        s++;
        break;
    }
    if (ok) continue;
    // a mismatch: the latest star takes one more character, if it may
    if (!star_p || *star_s == '\0' || (*star_s == '/' && (flags & KWO_FNM_PATHNAME))) return false;
    star_s++;
    p = star_p;
    s = star_s;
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
  return match(pattern, string, string, flags) ? 1 : 0;
}

}  // extern "C"
