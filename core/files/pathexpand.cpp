// Path expansion: turns a path specification (the text of a search-path
// system variable or preference) into an explicit list of directories.
// Elements are separated by ':'; an element beginning with '+' stands for
// that directory and every directory below it that holds files of the wanted
// kind; <KWO_...> tokens are replaced first. Serves !PATH, !HELP_PATH,
// !PACKAGE_PATH and !DLM_PATH, the language function EXPAND_PATH and
// KWO_FillPathExpandSingle; feeds the path cache while it walks the routine
// path, and hands module description files to the module reader.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/fileroutines_int.h"
#include "kwo.h"
#include "kwo/fileops.h"

using namespace kwo_filertn;

namespace {

// ---- the shared list of expanded directories

KWO_STRING *g_list = nullptr;
KWO_MEMINT g_count = 0;
KWO_MEMINT g_capacity = 0;

void list_empty() {
  if (g_list && g_count) KWO_StrDelete(g_list, g_count);
  if (g_list) std::memset(g_list, 0, sizeof(KWO_STRING) * (size_t)g_capacity);
  g_count = 0;
}

// ---- the entry table

// Types: 0 ignore, 1 and 6 routine files, 2 help documents, 3 module
// descriptions, 4 shared libraries, 5 candidate subdirectory.
int entry_type(const char *name) {
  struct Row {
    const char *text;
    bool suffix;
    int type;
  };
  static const Row rows[] = {
      {".pro", true, 1},   {".sav", true, 1},  {".", false, 0},    {"..", false, 0},  {".dlm", true, 3},
      {".task", true, 6},  {"RCS", false, 0},  {"CVS", false, 0},  {".AppleDouble", false, 0},
      {".bm", true, 0},    {".bmp", true, 0},  {".dat", true, 0},  {".demo", true, 0}, {".doc", true, 0},
      {".idx", true, 0},   {".gif", true, 0},  {".jpg", true, 0},  {".png", true, 0},  {".tif", true, 0},
      {".txt", true, 0},   {".wav", true, 0},  {".so", true, 4},   {".chm", true, 2},  {".hlp", true, 2},
      {".help", true, 2},  {".html", true, 2}, {".htm", true, 2},  {".pdf", true, 2},  {".c", true, 0},
      {".cpp", true, 0},   {".h", true, 0},    {".exe", true, 0},  {".obj", true, 0}};
  size_t n = std::strlen(name);
  for (const Row &r : rows) {
    size_t rl = std::strlen(r.text);
    if (r.suffix) {
      if (n >= rl && strcasecmp(name + n - rl, r.text) == 0) return r.type;
    } else if (strcasecmp(name, r.text) == 0) {
      return r.type;
    }
  }
  return 5;
}

int kind_of_type(int type) {
  switch (type) {
    case 1:
    case 6: return KWO_PATH_KIND_ROUTINE;
    case 2: return KWO_PATH_KIND_HELP;
    case 3: return KWO_PATH_KIND_DLM;
    case 4: return KWO_PATH_KIND_INSTALL;
    default: return -1;
  }
}

std::string join(const std::string &dir, const char *name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Directories on the current recursion, by device and inode, so that a link
// back up the tree is not walked again.
std::vector<std::pair<dev_t, ino_t>> g_walk;

int scan_dir(int kind, const std::string &dir, bool recursive, KWO_PATH_FILE_CB cb) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 1;
  for (const auto &w : g_walk)
    if (w.first == st.st_dev && w.second == st.st_ino) return 1;
  KWO_DIR_STATE *ds = KWO_DirOpen(dir.c_str());
  if (!ds) return 1;  // a directory that cannot be listed adds nothing
  // Names in byte order, so that results do not depend on the file system.
  std::vector<std::string> names;
  while (const char *e = KWO_DirRead(ds)) names.emplace_back(e);
  KWO_DirClose(ds);
  std::sort(names.begin(), names.end());
  g_walk.emplace_back(st.st_dev, st.st_ino);
  struct Pop {
    ~Pop() { g_walk.pop_back(); }
  } pop;
  bool counts = kind == KWO_PATH_KIND_ALL_DIRS;
  bool feeding = kind == KWO_PATH_KIND_ROUTINE;
  KWO_PATHCACHE_DIR *rec = nullptr;
  for (const std::string &name : names) {
    int type = entry_type(name.c_str());
    if (type == 5) {
      if (recursive && dir.size() + 1 + name.size() < KWO_PATH_MAX) {
        if (!scan_dir(kind, join(dir, name.c_str()), true, cb)) {
          if (kind == KWO_PATH_KIND_ROUTINE) KWO_PathCacheDropDir(rec);
          return 0;
        }
      }
      continue;
    }
    if (type == 0) continue;
    if ((type == 1 || type == 6) && feeding) feeding = KWO_PathCacheAddScanned(dir.c_str(), name.c_str(), &rec) != 0;
    if (kind_of_type(type) == kind) {
      counts = true;
      if (cb) cb(join(dir, name.c_str()).c_str());
    }
  }
  if (counts) KWO_PathListAdd(dir.c_str(), MSG_SUPPRESS);
  return 1;
}

// ---- tokens

const char *const kDefaultPath = "+<KWO_DIR>/lib:+<KWO_DIR>/examples:+<KWO_DIR>/kwode/plugins";
const char *const kDefaultHelp = "<KWO_DIR>/help:<KWO_DIR>/help/online_help";
const char *const kDefaultDlm = "+<KWO_DIR>/bin/bin.x86_64:+<KWO_DIR>/kwode/plugins";

// The installation directory (the preference KWO_DIR, or the directory the
// runtime found at start-up).
std::string kwo_dir() {
  const char *d = KWO_FilePathDistDir();
  return d ? d : "";
}

const char *kind_default(int kind) {
  switch (kind) {
    case KWO_PATH_KIND_ROUTINE: return kDefaultPath;
    case KWO_PATH_KIND_HELP: return kDefaultHelp;
    case KWO_PATH_KIND_DLM: return kDefaultDlm;
    default: return "";
  }
}

void replace_tokens(int kind, std::string &text) {
  std::string dist = kwo_dir();
  size_t i = 0;
  while ((i = text.find('<', i)) != std::string::npos) {
    struct Tok {
      const char *name;
      std::string value;
      bool rescan;
    };
    // Without an installation directory the defaults that live in it name
    // nothing (rather than directories below the root).
    auto def = [&](int k) { return dist.empty() ? std::string() : std::string(kind_default(k)); };
    const Tok toks[] = {{"<KWO_DEFAULT>", def(kind), true},
                        {"<KWO_DIR>", dist, false},
                        {"<KWO_BIN_DIRNAME>", "bin.x86_64", false},
                        {"<KWO_VERSION_DIRNAME>", "kwo92", false},
                        {"<KWO_DEFAULT_PATH>", def(KWO_PATH_KIND_ROUTINE), true},
                        {"<KWO_DEFAULT_HELP>", def(KWO_PATH_KIND_HELP), true},
                        {"<KWO_DEFAULT_DLM>", def(KWO_PATH_KIND_DLM), true}};
    bool matched = false;
    for (const Tok &t : toks) {
      size_t tl = std::strlen(t.name);
      if (text.size() - i >= tl && strncasecmp(text.c_str() + i, t.name, tl) == 0) {
        text.replace(i, tl, t.value);
        // Tokens inside a default are replaced in turn; the installation
        // directory's own text is taken as it is.
        if (!t.rescan) i += t.value.size();
        matched = true;
        break;
      }
    }
    if (!matched) i++;
  }
}

// ---- module description files found on the module path

std::set<std::string> g_modules_read;

void read_module_file(const char *path) {
  // Each file is read once per session.
  if (!g_modules_read.insert(path).second) return;
  KWO_DlmReadFile(path, nullptr, 0, MSG_RET);
}

// Registers a graphics driver library found in the installation under the
// name between its last separator and its extension.
void register_driver(const char *path) {
  const char *base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  const char *dot = std::strrchr(base, '.');
  int len = dot ? (int)(dot - base) : (int)std::strlen(base);
  if (len <= 0) return;
  KWO_IDENT *id = KWO_IdentHash(base, len, KWO_IDENT_UPCASE, MSG_RET, nullptr);
  char *text = KWO_StrDupPerm(path, "adding loadable GR1 driver", MSG_RET);
  if (id && text) KWO_RBtreeInsert_ID(KWO_RBtreeLoadableGR1GraphicsDevices, id, text, nullptr, MSG_RET, nullptr);
}

void rebuild(KWO_STRING *var, int kind, KWO_PATH_FILE_CB cb) {
  if (!var) return;
  KWO_STRING spec{};
  std::string text = str_text(*var);
  spec.slen = (int32_t)text.size();
  spec.s = const_cast<char *>(text.c_str());
  KWO_FillPathExpand(kind, &spec, nullptr, cb, MSG_LONGJMP);
  KWO_PathListJoin(var, MSG_LONGJMP);
}

// ---- EXPAND_PATH

KWO_VARIABLE *expand_path(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int all_dirs;
    int array;
    int count_there;
    KWO_VARIABLE *count;
    int dlm;
    int help;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ALL_DIRS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(all_dirs)},
      {"ARRAY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(array)},
      {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(count_there), KWO_KW_OFFSETOF(count)},
      {"DLM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(dlm)},
      {"HELP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(help)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  int kind = KWO_PATH_KIND_ROUTINE, n_kinds = 0;
  if (kw.help) kind = KWO_PATH_KIND_HELP, n_kinds++;
  if (kw.dlm) kind = KWO_PATH_KIND_DLM, n_kinds++;
  if (kw.all_dirs) kind = KWO_PATH_KIND_ALL_DIRS, n_kinds++;
  if (n_kinds > 1) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  bool want_count = kw.count_there && kw.count;
  if (want_count) {
    KWO_ALLTYPES z{};
    KWO_StoreScalar(kw.count, TYP_LONG64, &z);
  }
  KWO_VARIABLE *conv = nullptr;
  KWO_STRING *spec = KWO_VarGet1EltStringDesc(plain[0], &conv, 0);
  TempHold conv_hold(conv != plain[0] ? conv : nullptr);
  KWO_MEMINT n = 0;
  KWO_STRING *list = KWO_FillPathExpand(kind, spec, &n, nullptr, MSG_LONGJMP);
  if (want_count) {
    KWO_ALLTYPES c{};
    c.l64 = n;
    KWO_StoreScalar(kw.count, TYP_LONG64, &c);
  }
  if (kw.array && n > 0) {
    KWO_VARIABLE *res = nullptr;
    auto *out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, n, 0, &res));
    // The texts move into the result.
    std::memcpy(out, list, sizeof(KWO_STRING) * (size_t)n);
    res->flags |= VAR_DYNAMIC;
    std::memset(list, 0, sizeof(KWO_STRING) * (size_t)n);
    g_count = 0;
    return res;
  }
  KWO_VARIABLE *res = KWO_StrToSTRING("");
  KWO_PathListJoin(&res->value.str, MSG_LONGJMP);
  if (res->value.str.slen > 0) res->flags |= VAR_DYNAMIC;
  return res;
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {(KWO_SYSRTN_GENERIC)expand_path, "EXPAND_PATH", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN,
     nullptr},
};

}  // namespace

namespace kwo_filertn {
void register_pathexpand_routines() {
  KWO_SysRtnAdd(g_functions, 1, (int)(sizeof g_functions / sizeof g_functions[0]));
}
}  // namespace kwo_filertn

extern "C" {

int KWO_PathListAdd(const char *dir, int action) {
  if (!dir || !*dir) return 1;
  for (KWO_MEMINT i = 0; i < g_count; i++)
    if (std::strcmp(g_list[i].s ? g_list[i].s : "", dir) == 0) return 1;
  if (g_count == g_capacity) {
    KWO_MEMINT cap = g_capacity ? g_capacity * 2 : 64;
    auto *grown = static_cast<KWO_STRING *>(KWO_MemAlloc((KWO_UMEMINT)(cap * (KWO_MEMINT)sizeof(KWO_STRING)),
                                                         "fillpath list", MSG_RET));
    if (!grown) {
      KWO_Message(KWO_M_PATH_TOOMANY, action, dir);
      return 0;
    }
    std::memset(grown, 0, sizeof(KWO_STRING) * (size_t)cap);
    if (g_list) {
      std::memcpy(grown, g_list, sizeof(KWO_STRING) * (size_t)g_count);
      KWO_MemFree(g_list);
    }
    g_list = grown;
    g_capacity = cap;
  }
  KWO_StrStore(&g_list[g_count], dir);
  g_count++;
  return 1;
}

int KWO_PathListJoin(KWO_STRING *target, int action) {
  std::string joined;
  for (KWO_MEMINT i = 0; i < g_count; i++) {
    if (g_list[i].slen <= 0) continue;
    if (!joined.empty()) joined += KWO_PATH_LIST_SEP;
    joined.append(g_list[i].s, (size_t)g_list[i].slen);
  }
  list_empty();
  if (target->slen > 0 && (target->stype & KWO_STRING_DYNAMIC)) KWO_StrDelete(target, 1);
  std::memset(target, 0, sizeof *target);
  if (!joined.empty()) KWO_StrStore(target, joined.c_str());
  return 1;
}

int KWO_PathExpandTokens(int kind, KWO_STRING *text, int action) {
  std::string t = str_text(*text);
  replace_tokens(kind, t);
  if (text->slen > 0 && (text->stype & KWO_STRING_DYNAMIC)) KWO_StrDelete(text, 1);
  std::memset(text, 0, sizeof *text);
  if (!t.empty()) KWO_StrStore(text, t.c_str());
  return 1;
}

int KWO_PathExpandDir(int kind, const char *dir, int len, int recursive, KWO_PATH_FILE_CB cb) {
  if (!dir) return 1;
  return scan_dir(kind, std::string(dir, (size_t)len), recursive != 0, cb);
}

KWO_STRING *KWO_FillPathExpand(int kind, const KWO_STRING *spec, KWO_MEMINT *count, KWO_PATH_FILE_CB cb,
                               int action) {
  list_empty();
  if (count) *count = 0;
  std::string text = spec ? str_text(*spec) : "";
  replace_tokens(kind, text);
  const char *cursor = text.c_str();
  char seg[KWO_PATH_BUFSIZE];
  while (KWO_FilePathGetNextSegment(0, &cursor, seg)) {
    bool recursive = seg[0] == '+';
    char full[KWO_PATH_BUFSIZE];
    std::strcpy(full, recursive ? seg + 1 : seg);
    KWO_FilePathExpand(full, action);
    if (recursive) {
      if (!KWO_PathExpandDir(kind, full, (int)std::strlen(full), 1, cb)) {
        if ((action & KWO_MSG_ACTION_MASK) == MSG_LONGJMP) list_empty();
        KWO_Message(KWO_M_CNTGETMEM, action, "expanding path");
        return nullptr;
      }
    } else {
      KWO_PathListAdd(full, action);
      if (cb) KWO_PathExpandDir(kind, full, (int)std::strlen(full), 0, cb);
    }
  }
  if (count) *count = g_count;
  return g_list;
}

int KWO_FillPathExpandSingle(const char *spec, char *out) {
  if (out) out[0] = '\0';
  KWO_STRING s{};
  std::string text = spec ? spec : "";
  s.slen = (int32_t)text.size();
  s.s = const_cast<char *>(text.c_str());
  KWO_MEMINT n = 0;
  KWO_STRING *list = KWO_FillPathExpand(KWO_PATH_KIND_ALL_DIRS, &s, &n, nullptr, MSG_SUPPRESS);
  int ok = 0;
  if (list && n == 1 && out) {
    KWO_StrBase_strlcpy(out, str_text(list[0]).c_str(), KWO_PATH_BUFSIZE);
    ok = 1;
  }
  list_empty();
  return ok;
}

void KWO_PathExpandSearchPath(void) {
  KWO_PathCacheReadPref();
  rebuild(KWO_SysvPathAddr(), KWO_PATH_KIND_ROUTINE, nullptr);
}

void KWO_PathExpandHelpPath(void) { rebuild(KWO_SysvHelpPathAddr(), KWO_PATH_KIND_HELP, nullptr); }

void KWO_PathExpandPackagePath(void) { rebuild(KWO_SysvPackagePathAddr(), KWO_PATH_KIND_ROUTINE, nullptr); }

// Module description files are read from the directories of the module
// path only: the working directory is not searched implicitly, since a
// description there could make the session load a library from wherever it
// happens to be started.
void KWO_PathExpandDlmPath(void) { rebuild(KWO_SysvDlmPathAddr(), KWO_PATH_KIND_DLM, read_module_file); }

void KWO_PathScanDistSubdir(void) {
  const char *sub[] = {"bin", "bin.x86_64", "drivers"};
  char dir[KWO_PATH_BUFSIZE];
  KWO_FilePathFromDist(0, dir, nullptr, nullptr, 3, sub);
  if (!*KWO_FilePathDistDir()) return;  // no installation: no drivers
  KWO_PathExpandDir(KWO_PATH_KIND_INSTALL, dir, (int)std::strlen(dir), 0, register_driver);
  list_empty();
}

}  // extern "C"
