// Paths: taking them apart and putting them together, full paths, walking
// ':'-separated directory lists, finding a file along such a list, the
// temporary directory, and the language routine FILEPATH.
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "runtime/exec_int.h"

namespace {

bool is_sep(char c) { return c == '/'; }

void copy_cut(char *out, const std::string &s) {
  size_t n = s.size() < KWO_PATH_MAX ? s.size() : KWO_PATH_MAX;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// The normalised form of a path (see KWO_FilePathNormalize), uncut.
std::string normalized(const std::string &in) {
  bool abs = !in.empty() && is_sep(in[0]);
  // Split into components.
  std::vector<std::string> comps;
  size_t i = 0;
  while (i < in.size()) {
    while (i < in.size() && is_sep(in[i])) i++;
    size_t j = i;
    while (j < in.size() && !is_sep(in[j])) j++;
    if (j > i) comps.push_back(in.substr(i, j - i));
    i = j;
  }
  std::vector<std::string> out;
  for (size_t k = 0; k < comps.size(); k++) {
    const std::string &c = comps[k];
    if (c == "." && (k > 0 || abs)) continue;
    if (c == ".." && !out.empty() && out.back() != ".." && (out.size() > 1 || abs)) {
      out.pop_back();
      continue;
    }
    if (c == ".." && abs && out.empty()) continue;
    out.push_back(c);
  }
  // A leading "./" followed by more is removed.
  if (!abs && out.size() > 1 && out[0] == ".") out.erase(out.begin());
  std::string r = abs ? "/" : "";
  for (size_t k = 0; k < out.size(); k++) {
    if (k) r += '/';
    r += out[k];
  }
  if (r.empty()) r = abs ? "/" : in;
  return r;
}

}  // namespace

extern "C" {

const char *KWO_FilePathBasenameStart(const char *path, int n) {
  const char *start = path;
  const char *e = path + std::strlen(path);
  const char *b = e;
  for (int i = 0; i < n; i++) {
    while (b > start && is_sep(b[-1])) b--;
    while (b > start && !is_sep(b[-1])) b--;
  }
  return b;
}

char *KWO_FilePathBasename(const char *path, const char *suffix, int suffix_opt, char *out) {
  std::string comp(KWO_FilePathBasenameStart(path, 1));
  while (comp.size() > 1 && is_sep(comp.back())) comp.pop_back();
  if (suffix && std::strlen(suffix) < comp.size()) {
    size_t sl = std::strlen(suffix);
    const char *tail = comp.c_str() + comp.size() - sl;
    bool match;
    if (suffix_opt == 0 || suffix_opt == 2)
      match = strcasecmp(tail, suffix) == 0;
    else if (suffix_opt == 1)
      match = std::strcmp(tail, suffix) == 0;
    else {
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected suffix_opt in KWO_FilePathBasename");
      match = false;
    }
    if (match) comp.resize(comp.size() - sl);
  }
  copy_cut(out, comp);
  return out;
}

char *KWO_FilePathDirname(int mark, int n, const char *path, char *out) {
  const char *b = KWO_FilePathBasenameStart(path, n);
  std::string r;
  if (b == path) {
    if (!is_sep(path[0])) {
      r = ".";
      if (mark) r += '/';
    } else {
      r = "/";
    }
    copy_cut(out, r);
    return out;
  }
  r.assign(path, (size_t)(b - path));
  if (r.size() > KWO_PATH_MAX) {
    copy_cut(out, r);
    return out;
  }
  while (r.size() > 1 && is_sep(r.back())) r.pop_back();
  if (mark && r.size() < KWO_PATH_MAX && !is_sep(r.back())) r += '/';
  copy_cut(out, r);
  return out;
}

int KWO_FilePathHasSeparator(const char *text) { return text && std::strchr(text, '/') ? 1 : 0; }

int KWO_FilePathNeedsExpansion(const char *text) { return text && std::strpbrk(text, "$*?[\\{") ? 1 : 0; }

int KWO_FilePathNormalize(char *path, int quote) {
  if (quote || !path) return 0;
  std::string in(path);
  std::string r = normalized(in);
  int changed = r != in;
  copy_cut(path, r);
  return changed;
}

int KWO_FilePathFull(char *path, int quote, int *changed) {
  std::string before(path);
  std::string p(path);
  if (p.empty()) p = ".";
  if (!is_sep(p[0])) {
    char cwd[KWO_PATH_BUFSIZE];
    // A full form longer than a path buffer would be cut and name another
    // file: the path then stays relative.
    if (getcwd(cwd, sizeof cwd)) {
      std::string full = std::string(cwd) + "/" + p;
      if ((quote ? full : normalized(full)).size() <= KWO_PATH_MAX) p = full;
    }
  }
  copy_cut(path, p);
  KWO_FilePathNormalize(path, quote);
  if (changed) *changed = before != path;
  return 1;
}

int KWO_FilePathExpand(char *path, int action) {
  if (!path) return 1;
  KWO_FilePathFull(path, 0, nullptr);
  return 1;
}

int KWO_FilePathIsAbsolute(const char *path) { return path && is_sep(path[0]) ? 1 : 0; }

int KWO_FilePathIsRoot(const char *path) { return path && std::strcmp(path, "/") == 0 ? 1 : 0; }

// File names keep their spelling on a case-sensitive file system.
void KWO_FilePathLongName(char *path) {}
void KWO_FilePathTrueCase(char *path) {}

int KWO_FilePathGetNextSegment(uint32_t options, const char **cursor, char *out) {
  if (!cursor || !*cursor) return 0;
  for (;;) {
    const char *p = *cursor;
    if (!*p) return 0;
    const char *e = std::strchr(p, KWO_PATH_LIST_SEP);
    size_t len = e ? (size_t)(e - p) : std::strlen(p);
    *cursor = e ? e + 1 : p + len;
    std::string seg(p, len);
    if (options & KWO_PATHSEG_TRIM) {
      size_t a = seg.find_first_not_of(" \t");
      if (a == std::string::npos) {
        // a rest made only of blanks ends the list
        if (!e) return 0;
        seg.clear();
      } else {
        size_t z = seg.find_last_not_of(" \t");
        seg = seg.substr(a, z - a + 1);
      }
    }
    if (seg.size() > KWO_PATH_MAX) seg.resize(KWO_PATH_MAX);
    if (seg.empty() && (options & KWO_PATHSEG_SKIP_EMPTY)) continue;
    if (options & KWO_PATHSEG_DIR) {
      if (seg.empty())
        seg = ".";
      else if (!is_sep(seg.back()) && seg.size() < KWO_PATH_MAX)
        seg += '/';
    }
    copy_cut(out, seg);
    return 1;
  }
}

char *KWO_FilePathFromRoot(uint32_t options, char *out, const char *root, const char *file, const char *ext,
                           int n_subdirs, const char **subdirs) {
  std::string r(root ? root : "");
  if (!r.empty() && is_sep(r.back())) r.pop_back();
  for (int i = 0; i < n_subdirs; i++) r += std::string("/") + (subdirs[i] ? subdirs[i] : "");
  if (file || ext || (options & KWO_PATHC_SEP_ALWAYS)) {
    r += '/';
    if (file) r += file;
    if (ext) {
      if (!(options & KWO_PATHC_NO_DOT)) r += '.';
      r += ext;
    }
  }
  copy_cut(out, r);
  return out;
}

char *KWO_FilePathFromDist(uint32_t options, char *out, const char *file, const char *ext, int n_subdirs,
                           const char **subdirs) {
  return KWO_FilePathFromRoot(options, out, KWO_FilePathDistDir(), file, ext, n_subdirs, subdirs);
}

char *KWO_FilePathFromDistBin(uint32_t options, char *out, const char *file, const char *ext) {
  const char *sub[] = {"bin", "bin.x86_64"};
  return KWO_FilePathFromDist(options, out, file, ext, 2, sub);
}

char *KWO_FilePathFromDistHelp(uint32_t options, char *out, const char *file, const char *ext) {
  const char *sub[] = {"help"};
  return KWO_FilePathFromDist(options, out, file, ext, 1, sub);
}

}  // extern "C"

namespace {

bool search_dir(uint32_t options, char *out, const std::string &dir, const char *file, const char **exts, int n_exts,
                int *found_index) {
  std::string d = dir;
  while (!d.empty() && is_sep(d.back())) d.pop_back();
  std::string base = d.empty() ? (dir.empty() ? "" : "/") : d + "/";
  base += file;
  auto try_one = [&](const std::string &cand) {
    if (cand.size() > KWO_PATH_MAX) return false;
    if (access(cand.c_str(), R_OK) != 0) return false;
    struct stat st;
    if (stat(cand.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    copy_cut(out, cand);
    return true;
  };
  if (n_exts <= 0) return try_one(base);
  for (int i = 0; i < n_exts; i++) {
    std::string cand = base;
    if (!(options & KWO_PATHC_NO_DOT)) cand += '.';
    cand += exts[i];
    if (cand.size() > KWO_PATH_MAX) return false;
    if (try_one(cand)) {
      if (found_index) *found_index = i;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

int KWO_FilePathSearchList(uint32_t options, char *out, const char *file, const char **exts, int n_exts,
                           int *found_index, int try_current, const char *list) {
  if (!file) return 0;
  if (try_current && search_dir(options, out, "", file, exts, n_exts, found_index)) return 1;
  const char *p = list;
  while (p && *p) {
    while (*p == KWO_PATH_LIST_SEP || *p == ' ') p++;
    if (!*p) break;
    const char *e = std::strchr(p, KWO_PATH_LIST_SEP);
    std::string el(p, e ? (size_t)(e - p) : std::strlen(p));
    p = e ? e : p + el.size();
    while (!el.empty() && el.back() == ' ') el.pop_back();
    if (el.size() > KWO_PATH_MAX || el.empty()) continue;
    if (search_dir(options, out, el, file, exts, n_exts, found_index)) return 1;
  }
  return 0;
}

char *KWO_FilePathGetTmpDir(char *out) {
  const char *t = kwo_exec::pref_text("KWO_TMPDIR", "");
  if (!t || !*t) t = std::getenv("TMPDIR");
  if (!t || !*t) t = "/tmp";
  std::string r(t);
  if (r.empty() || !is_sep(r.back())) r += '/';
  copy_cut(out, r);
  return out;
}

int KWO_GetFullFilePath(const char *name, char *out, int size, const char *default_ext, int locate) {
  if (out && size > 0) out[0] = '\0';
  if (!name || !*name || !out || size <= 0) return 0;
  std::string result = name;
  if (locate) {
    // the name as given, then with ".pro"
    char path[KWO_PATH_BUFSIZE];
    for (int kind : {KWO_RFILE_ASIS, KWO_RFILE_PRO}) {
      FILE *fp = static_cast<FILE *>(KWO_RoutineFileOpen(name, kind, 0, 0, path, nullptr));
      if (fp) {
        std::fclose(fp);
        result = path;
        break;
      }
    }
  }
  if (default_ext && *default_ext) {
    size_t slash = result.rfind('/');
    std::string last = slash == std::string::npos ? result : result.substr(slash + 1);
    std::string ll = last, le = default_ext;
    for (auto &c : ll) c = (char)std::tolower((unsigned char)c);
    for (auto &c : le) c = (char)std::tolower((unsigned char)c);
    if (last.find('.') == std::string::npos || ll.find(le) == std::string::npos) result += default_ext;
  }
  std::snprintf(out, (size_t)size, "%s", result.c_str());
  return 1;
}

char *KWO_VarStringTrimCopy(KWO_VARIABLE *var, char *out, int size) {
  if (!var || var->type != TYP_STRING || (var->flags & VAR_NOT_SCALAR) || size <= 0) return nullptr;
  const char *s = var->value.str.s ? var->value.str.s : "";
  while (std::isspace((unsigned char)*s)) s++;
  if (!*s) return nullptr;
  std::snprintf(out, (size_t)size, "%s", s);
  size_t n = std::strlen(out);
  while (n && std::isspace((unsigned char)out[n - 1])) out[--n] = '\0';
  return out;
}

const char *KWO_FilePathDistDir(void) { return kwo_exec::dist_dir.c_str(); }

const char *KWO_FileOpGetHomeDir(void) {
  static std::string home;
  if (home.empty()) {
    const char *h = std::getenv("HOME");
    if (h && *h) {
      home = h;
    } else {
      struct passwd *pw = getpwuid(getuid());
      if (pw && pw->pw_dir) home = pw->pw_dir;
    }
  }
  return home.c_str();
}

}  // extern "C"
