// Wildcard expansion: preparing a pattern (environment variables, a leading
// tilde, full path), brace alternatives, compiling into segment codes, and a
// walk that lists one directory level per pattern segment and reports each
// complete match through a callback.
#include <pwd.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"

namespace {

using Code = KWO_GLOB_CODE;
using Codes = std::vector<Code>;

constexpr Code kProt = KWO_GLOB_C_PROTECT;

bool is_meta(Code c) { return (c & KWO_GLOB_C_META) != 0; }
// An unprotected character of the internal form.
bool raw(Code c, char ch) { return c == (Code)(unsigned char)ch; }

void copy_cut(char *out, const std::string &s) {
  size_t n = s.size() < KWO_PATH_MAX ? s.size() : KWO_PATH_MAX;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// Internal form: characters, with kProt on those kept literal.
Codes to_internal(const char *pattern, int n_protect, KWO_GLOB_FLAGS options) {
  Codes in;
  const size_t len = std::strlen(pattern);
  for (size_t i = 0; i < len && in.size() < KWO_GLOB_CODE_MAX; i++) {
    Code c = (unsigned char)pattern[i];
    if ((int)i < n_protect) {
      in.push_back(c | kProt);
    } else if ((options & KWO_GLOB_QUOTE) && c == '\\') {
      if (i + 1 < len)
        in.push_back((Code)((unsigned char)pattern[++i] | kProt));
      else
        in.push_back((Code)('\\' | kProt));
    } else {
      in.push_back(c);
    }
  }
  return in;
}

// Index of the ']' closing a set opened at i, or npos.
size_t set_close(const Codes &in, size_t i) {
  size_t j = i + 1;
  if (j < in.size() && (raw(in[j], '!') || raw(in[j], '^'))) j++;
  if (j < in.size() && raw(in[j], ']')) j++;
  for (; j < in.size(); j++)
    if (raw(in[j], ']')) return j;
  return std::string::npos;
}

Codes compile(const Codes &in) {
  Codes out;
  for (size_t i = 0; i < in.size() && out.size() < KWO_GLOB_CODE_MAX; i++) {
    Code c = in[i];
    if (c & kProt) {
      out.push_back(c & 0xFF);
    } else if (c == '*') {
      if (out.empty() || out.back() != KWO_GLOB_C_ANYRUN) out.push_back(KWO_GLOB_C_ANYRUN);
    } else if (c == '?') {
      out.push_back(KWO_GLOB_C_ANYONE);
    } else if (c == '[') {
      size_t close = set_close(in, i);
      if (close == std::string::npos) {
        out.push_back('[');
        continue;
      }
      out.push_back(KWO_GLOB_C_SETBEGIN);
      size_t j = i + 1;
      if (raw(in[j], '!') || raw(in[j], '^')) {
        out.push_back(KWO_GLOB_C_SETNOT);
        j++;
      }
      while (j < close) {
        Code lo = in[j] & 0xFF;
        if (j + 2 < close && raw(in[j + 1], '-')) {
          out.push_back(lo);
          out.push_back(KWO_GLOB_C_RANGE);
          out.push_back(in[j + 2] & 0xFF);
          j += 3;
        } else {
          out.push_back(lo);
          j++;
        }
      }
      out.push_back(KWO_GLOB_C_SETEND);
      i = close;
    } else {
      out.push_back(c);
    }
  }
  if (out.size() > KWO_GLOB_CODE_MAX) out.resize(KWO_GLOB_CODE_MAX);
  return out;
}

int fold(int c, bool nocase) { return nocase ? std::tolower(c) : c; }

// One name character against the code at p (not ANY-RUN); p advances.
bool match_one(const Code *&p, const Code *end, int ch, bool nocase) {
  Code c = *p;
  if (c == KWO_GLOB_C_ANYONE) {
    p++;
    return true;
  }
  if (c == KWO_GLOB_C_SETBEGIN) {
    const Code *q = p + 1;
    bool neg = false;
    if (q < end && *q == KWO_GLOB_C_SETNOT) {
      neg = true;
      q++;
    }
    bool found = false;
    int x = fold(ch, nocase);
    while (q < end && *q != KWO_GLOB_C_SETEND) {
      int lo = fold(*q, nocase);
      if (q + 2 < end && q[1] == KWO_GLOB_C_RANGE) {
        int hi = fold(q[2], nocase);
        if (lo <= x && x <= hi) found = true;
        q += 3;
      } else {
        if (lo == x) found = true;
        q++;
      }
    }
    if (q < end) q++;
    p = q;
    return found != neg;
  }
  p++;
  return fold(c, nocase) == fold(ch, nocase);
}

struct Walk {
  KWO_GLOB_STATE state;
  Codes pat;
  bool stopped = false;
};

std::string decompile(const Code *p, const Code *e) {
  std::string s;
  for (; p < e; p++) {
    Code c = *p;
    if (is_meta(c)) {
      switch (c) {
        case KWO_GLOB_C_ANYRUN: s += '*'; break;
        case KWO_GLOB_C_ANYONE: s += '?'; break;
        case KWO_GLOB_C_SETBEGIN: s += '['; break;
        case KWO_GLOB_C_SETNOT: s += '!'; break;
        case KWO_GLOB_C_RANGE: s += '-'; break;
        default: s += ']'; break;
      }
    } else {
      s += (char)(c & 0xFF);
    }
  }
  return s;
}

bool report(Walk &w, const std::string &path, bool must_exist) {
  std::string p = path;
  struct stat sb;
  bool exists = stat(p.c_str(), &sb) == 0 || KWO_FilePathIsRoot(p.c_str());
  if (!exists && must_exist) {
    if (!(w.state.options & KWO_GLOB_NOCHECK)) return true;
  }
  if (exists && (w.state.options & KWO_GLOB_MARK) && S_ISDIR(sb.st_mode) && !p.empty() && p.back() != '/' &&
      p.size() < KWO_PATH_MAX)
    p += '/';
  if (w.state.match(p.c_str(), w.state.user)) {
    w.stopped = true;
    return false;
  }
  return true;
}

// Walks from code index pos with the path matched so far; false to stop.
bool walk(Walk &w, size_t pos, std::string path) {
  const Codes &c = w.pat;
  while (pos < c.size() && c[pos] == '/') {
    path += '/';
    pos++;
  }
  if (path.size() > KWO_PATH_MAX) return true;
  if (pos >= c.size()) return path.empty() ? true : report(w, path, true);
  size_t seg_end = pos;
  bool wild = false;
  while (seg_end < c.size() && c[seg_end] != '/') {
    if (is_meta(c[seg_end])) wild = true;
    seg_end++;
  }
  const bool last = seg_end >= c.size();
  const KWO_GLOB_FLAGS opt = w.state.options;
  const bool literal_dot = c[pos] == '.';
  std::vector<std::string> hits;
  const std::string dir = path.empty() ? "." : path;
  // A directory that cannot be read: skipped when it does not exist, else
  // the error callback and KWO_GLOB_ERR decide whether to go on.
  auto unreadable = [&](int e) {
    if (!w.state.error || e == ENOENT || e == ENOTDIR) return true;
    if (w.state.error(dir.c_str(), e, w.state.user) || (opt & KWO_GLOB_ERR)) {
      w.stopped = true;
      return false;
    }
    return true;
  };
  if (!wild && !(opt & KWO_GLOB_NOCASE)) {
    // A plain segment names its entry directly.
    std::string name = decompile(&c[pos], &c[0] + seg_end);
    struct stat sb;
    if (lstat((path + name).c_str(), &sb) == 0)
      hits.push_back(name);
    else if (errno != ENOENT)
      return unreadable(errno);
  } else {
    KWO_DIR_STATE *d = KWO_DirOpen(dir.c_str());
    if (!d) return unreadable(errno);
    while (const char *name = KWO_DirRead(d)) {
      if (name[0] == '.') {
        bool dots = !std::strcmp(name, ".") || !std::strcmp(name, "..");
        if (dots) {
          if (wild && !(opt & KWO_GLOB_ALLDOTS)) continue;
        } else if (!literal_dot && !(opt & KWO_GLOB_PERIOD)) {
          continue;
        }
      }
      if (KWO_GlobMatch(name, &c[pos], &c[0] + seg_end, &w.state)) hits.push_back(name);
    }
    KWO_DirClose(d);
  }
  if (hits.empty() && !wild && (opt & KWO_GLOB_NOCHECK)) {
    std::string rest = path + decompile(&c[pos], &c[0] + c.size());
    return report(w, rest, false);
  }
  for (const std::string &h : hits) {
    std::string next = path + h;
    if (next.size() > KWO_PATH_MAX) continue;
    if (last) {
      if (!report(w, next, true)) return false;
    } else if (!walk(w, seg_end, next)) {
      return false;
    }
  }
  return true;
}

// Runs the walk for one pattern in the internal form, expanding braces.
bool expand(const Codes &in, KWO_GLOB_FLAGS options, Walk &proto) {
  bool braces = (options & KWO_GLOB_BRACE) &&
                !(in.size() == 2 && raw(in[0], '{') && raw(in[1], '}'));
  size_t open = std::string::npos;
  if (braces) {
    for (size_t i = 0; i < in.size(); i++)
      if (raw(in[i], '{')) {
        open = i;
        break;
      }
  }
  size_t close = std::string::npos;
  std::vector<std::pair<size_t, size_t>> alts;
  if (open != std::string::npos) {
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i < in.size(); i++) {
      if (raw(in[i], '[')) {
        size_t sc = set_close(in, i);
        if (sc != std::string::npos) i = sc;
        continue;
      }
      if (raw(in[i], '{')) {
        depth++;
      } else if (raw(in[i], '}')) {
        if (depth == 0) {
          close = i;
          alts.emplace_back(start, i);
          break;
        }
        depth--;
      } else if (raw(in[i], ',') && depth == 0) {
        alts.emplace_back(start, i);
        start = i + 1;
      }
    }
  }
  if (close == std::string::npos) {
    Walk w = proto;
    w.pat = compile(in);
    if (w.pat.empty()) return true;
    return walk(w, 0, std::string());
  }
  for (auto &a : alts) {
    Codes next(in.begin(), in.begin() + (long)open);
    next.insert(next.end(), in.begin() + (long)a.first, in.begin() + (long)a.second);
    next.insert(next.end(), in.begin() + (long)close + 1, in.end());
    if (next.size() > KWO_GLOB_CODE_MAX) next.resize(KWO_GLOB_CODE_MAX);
    if (!expand(next, options, proto)) return false;
  }
  return true;
}

bool name_start(char c) { return c == '_' || std::isalpha((unsigned char)c); }
bool name_char(char c) { return c == '_' || std::isalnum((unsigned char)c); }

}  // namespace

extern "C" {

int KWO_GlobCompile(const char *pattern, int n_protect, KWO_GLOB_FLAGS options, KWO_GLOB_CODE *out) {
  if (!pattern) return 0;
  Codes c = compile(to_internal(pattern, n_protect, options));
  if (!c.empty()) std::memcpy(out, c.data(), c.size() * sizeof(Code));
  return (int)c.size();
}

int KWO_GlobMatch(const char *name, const KWO_GLOB_CODE *start, const KWO_GLOB_CODE *end,
                  const KWO_GLOB_STATE *state) {
  const bool nocase = state && (state->options & KWO_GLOB_NOCASE);
  const unsigned char *s = reinterpret_cast<const unsigned char *>(name);
  const Code *p = start;
  const Code *star_p = nullptr;
  const unsigned char *star_s = nullptr;
  // Backtracking to the last ANY-RUN only: shortest runs first, linear steps.
  while (*s) {
    if (p < end && *p == KWO_GLOB_C_ANYRUN) {
      while (p < end && *p == KWO_GLOB_C_ANYRUN) p++;
      if (p == end) return 1;
      star_p = p;
      star_s = s;
      continue;
    }
    const Code *q = p;
    if (p < end && match_one(q, end, *s, nocase)) {
      p = q;
      s++;
      continue;
    }
    if (star_p) {
      p = star_p;
      s = ++star_s;
      continue;
    }
    return 0;
  }
  while (p < end && *p == KWO_GLOB_C_ANYRUN) p++;
  return p == end ? 1 : 0;
}

int KWO_Glob(const char *pattern, int n_protect, KWO_GLOB_FLAGS options, KWO_GLOB_MATCH_CB match,
             KWO_GLOB_ERROR_CB error, void *user) {
  if (!pattern || !match) return 1;
  if (options & KWO_GLOB_ALLDOTS) options |= KWO_GLOB_PERIOD;
  Walk proto;
  proto.state = {options, match, error, user};
  return expand(to_internal(pattern, n_protect, options), options, proto) ? 1 : 0;
}

int KWO_FilePathExpandEnv(char *path, int quote, int *changed, int action) {
  if (changed) *changed = 0;
  if (!path) return 1;
  std::string out;
  bool expanded = false;
  const char *p = path;
  auto put = [&](const std::string &s) {
    for (char ch : s)
      if (out.size() < KWO_PATH_MAX) out += ch;
  };
  while (*p) {
    if (*p == '\\') {
      put(std::string(1, *p++));
      if (quote && *p) put(std::string(1, *p++));
      continue;
    }
    if (*p != '$' || !(name_start(p[1]) || p[1] == '{')) {
      put(std::string(1, *p++));
      continue;
    }
    std::string name, def;
    int form = 0;  // 1 "-": default when unset; 2 ":-": default when unset or empty
    if (p[1] == '{') {
      const char *q = p + 2;
      if (!name_start(*q)) {
        KWO_Message(KWO_M_ENVVARBADSUB, action);
        return 0;
      }
      while (name_char(*q)) name += *q++;
      if (*q == ':') {
        if (q[1] != '-') {
          KWO_Message(KWO_M_ENVVARBADSUB, action);
          return 0;
        }
        form = 2;
        q += 2;
      } else if (*q == '-') {
        form = 1;
        q++;
      }
      if (form) {
        while (*q && *q != '}') def += *q++;
      }
      if (*q != '}') {
        KWO_Message(KWO_M_ENVVARBADSUB, action);
        return 0;
      }
      p = q + 1;
    } else {
      const char *q = p + 1;
      while (name_char(*q)) name += *q++;
      p = q;
    }
    const char *val = std::getenv(name.c_str());
    if (val && *val)
      put(val);
    else if ((form == 1 && !val) || form == 2)
      put(def);
    expanded = true;
  }
  if (expanded) {
    copy_cut(path, out);
    if (changed) *changed = 1;
  }
  return 1;
}

int KWO_FilePathExpandTilde(char *path, int *changed, int action) {
  (void)action;
  if (changed) *changed = 0;
  if (!path) return 1;
  char *p = path;
  while (*p == ' ' || *p == '\t') p++;
  if (*p != '~') return 1;
  char *q = p + 1;
  while (*q && *q != '/') q++;
  std::string user(p + 1, (size_t)(q - p - 1));
  std::string home;
  if (user.empty()) {
    home = KWO_FileOpGetHomeDir();
  } else {
    // ~name: that user's home directory; an unknown name stays as written.
    struct passwd *pw = getpwnam(user.c_str());
    if (!pw || !pw->pw_dir) return 1;
    home = pw->pw_dir;
  }
  if (home == "/") home.clear();
  std::string r = std::string(path, (size_t)(p - path)) + home + q;
  if (r.size() > KWO_PATH_MAX) return 1;
  copy_cut(path, r);
  if (changed) *changed = 1;
  return 1;
}

int KWO_FilePatternPrepare(int expand_bits, KWO_GLOB_FLAGS options, const char *pattern, char *out, int *changed,
                           int action) {
  if (changed) *changed = 0;
  if (pattern) copy_cut(out, pattern);
  std::string before(out);
  const int quote = (options & KWO_GLOB_QUOTE) != 0;
  int ch_env = 0, ch_tilde = 0;
  if ((expand_bits & KWO_GLOB_EXP_ENV) && !KWO_FilePathExpandEnv(out, quote, &ch_env, action)) return 0;
  if ((expand_bits & KWO_GLOB_EXP_TILDE) && !KWO_FilePathExpandTilde(out, &ch_tilde, action)) return 0;
  if ((expand_bits & KWO_GLOB_EXP_FULL) && !((expand_bits & KWO_GLOB_EXP_TILDE) && (ch_env || ch_tilde)))
    KWO_FilePathFull(out, quote, nullptr);
  else
    KWO_FilePathNormalize(out, quote);
  if (changed) *changed = before != out;
  return 1;
}

// ---- collecting names ----

void KWO_GlobCollectInit(KWO_GLOB_COLLECT *c) {
  std::memset(c, 0, sizeof *c);
  c->capacity = KWO_GLOB_COLLECT_INITIAL;
  c->next = c->initial;
}

int KWO_GlobCollect(const char *path, void *collect) {
  auto *c = static_cast<KWO_GLOB_COLLECT *>(collect);
  if (++c->interrupt_count % 1001 == 0 && KWO_BailOut(0)) return 1;
  if (c->test && !KWO_FileOpTest(path, c->kind_mask, 0, c->access_mask, c->zero_length, 0, 0, nullptr,
                                 MSG_SUPPRESS))
    return 0;
  if (c->n >= c->capacity) {
    KWO_MEMINT cap = c->array ? c->capacity * 2 : 1024;
    KWO_VARIABLE *var = nullptr;
    KWO_MSG_ERRSTATE e;
    auto *data =
        reinterpret_cast<KWO_STRING *>(KWO_MakeTempVectorErrstate(TYP_STRING, cap, 1, &var, MSG_SUPPRESS, &e));
    if (!data) {
      c->mem_error = 1;
      return 1;
    }
    KWO_STRING *old = c->array ? reinterpret_cast<KWO_STRING *>(c->array->value.arr->data) : c->initial;
    std::memcpy(data, old, (size_t)c->n * sizeof(KWO_STRING));
    std::memset(old, 0, (size_t)c->n * sizeof(KWO_STRING));
    if (c->array) KWO_Deltmp(c->array);
    c->array = var;
    c->capacity = cap;
    c->next = data + c->n;
  }
  const char *name = path;
  if (c->strip_dot && name[0] == '.' && name[1] == '/') name += 2;
  KWO_StrStore(c->next, name);
  c->next++;
  c->n++;
  return (c->mem_error || c->access_errno) ? 1 : 0;
}

int KWO_GlobCollectError(const char *dir, int err, void *collect) {
  auto *c = static_cast<KWO_GLOB_COLLECT *>(collect);
  if (!c->access_errno) {
    c->access_errno = err ? err : EACCES;
    copy_cut(c->access_dir, dir ? dir : "");
  }
  return 1;
}

KWO_VARIABLE *KWO_GlobCollectResult(KWO_GLOB_COLLECT *c, int sort) {
  if (c->n == 0) {
    KWO_GlobCollectFree(c);
    return KWO_StrToSTRING("");
  }
  KWO_STRING *src = c->array ? reinterpret_cast<KWO_STRING *>(c->array->value.arr->data) : c->initial;
  KWO_VARIABLE *var = nullptr;
  auto *data = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, c->n, 1, &var));
  std::memcpy(data, src, (size_t)c->n * sizeof(KWO_STRING));
  std::memset(src, 0, (size_t)c->n * sizeof(KWO_STRING));
  if (sort) KWO_StrSortArray(data, c->n);
  c->n = 0;
  KWO_GlobCollectFree(c);
  return var;
}

void KWO_GlobCollectFree(KWO_GLOB_COLLECT *c) {
  if (c->array) {
    KWO_Deltmp(c->array);
    c->array = nullptr;
  } else {
    KWO_StrDelete(c->initial, c->n);
  }
  c->n = 0;
  c->capacity = KWO_GLOB_COLLECT_INITIAL;
  c->next = c->initial;
}

KWO_VARIABLE *KWO_FilePathGlob(const char *pattern, KWO_MEMINT *count) {
  if (count) *count = 0;
  char buf[KWO_PATH_BUFSIZE];
  const KWO_GLOB_FLAGS opts = KWO_GLOB_NOCASE | KWO_GLOB_BRACE;
  if (!KWO_FilePatternPrepare(0, opts, (pattern && *pattern) ? pattern : "*", buf, nullptr, MSG_LONGJMP))
    return KWO_StrToSTRING("");
  auto *c = static_cast<KWO_GLOB_COLLECT *>(std::calloc(1, sizeof(KWO_GLOB_COLLECT)));
  if (!c) {
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "file globbing");
    return nullptr;
  }
  struct Holder {
    KWO_GLOB_COLLECT *c;
    ~Holder() {
      KWO_GlobCollectFree(c);
      std::free(c);
    }
  } holder{c};
  KWO_GlobCollectInit(c);
  KWO_Glob(buf, 0, opts, KWO_GlobCollect, nullptr, c);
  if (c->mem_error) {
    KWO_GlobCollectFree(c);
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "file globbing");
    return nullptr;
  }
  KWO_MEMINT n = c->n;
  KWO_VARIABLE *r = KWO_GlobCollectResult(c, 1);
  if (count) *count = n;
  return r;
}

}  // extern "C"
