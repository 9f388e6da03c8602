// FILE_SEARCH and FINDFILE: the language functions that list files by
// pattern. FILE_SEARCH expands one or more patterns with the wildcard engine,
// optionally recursively below given directories, tests each match and
// returns the names sorted per pattern. FINDFILE is the older listing; it
// lists a directory the way a bare directory listing does and post-processes
// the names, built on the wildcard engine as well (the user's text never
// reaches a command interpreter).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/fileroutines_int.h"
#include "kwo.h"
#include "kwo/fileops.h"

using namespace kwo_filertn;

namespace {

// Turns file patterns into string results by having KWO_Glob report matches to a callback that
// gathers them in a KWO_GLOB_COLLECT. With one argument FILE_SEARCH collects the matches directly.
// With two, the first names directories, and KWO_Glob calls search_walk for each of them;
// search_walk collects that directory's matches and goes on through walk_entries, which calls it
// again for the entries below. Both share one Walk, whose stopped flag ends the recursion at all
// levels. FINDFILE makes one flat KWO_Glob call and rebuilds the names itself.
constexpr size_t kWalkPathMax = 2048;

// State of the recursive form.
struct Walk {
  std::string pattern;  // the recursive pattern, without leading separators
  KWO_GLOB_FLAGS options = 0;
  KWO_GLOB_ERROR_CB error = nullptr;
  KWO_GLOB_COLLECT *collect = nullptr;
  long calls = 0;
  bool stopped = false;
  // Device and inode of the directories from the starting point down to the current one, used as a
  // stack.
  std::vector<std::pair<dev_t, ino_t>> active;  // directories being walked
};

// True once the collector has recorded a memory or access failure; the walk must then end so that
// file_search can report it.
bool collect_stopped(const KWO_GLOB_COLLECT *c) { return c->mem_error || c->access_errno; }

int search_walk(const char *dir_in, void *user);

// Lists dir and walks every subdirectory entry below it.
void walk_entries(const std::string &dir, Walk *w) {
  // An empty dir stands for the root, so that joining with "/" gives "/name" and not "//name". A
  // directory that cannot be opened is passed over.
  KWO_DIR_STATE *ds = KWO_DirOpen(dir.empty() ? "/" : dir.c_str());
  if (!ds) return;
  // All names are read and the directory closed before the descent, so a deep tree does not keep a
  // stream open per level.
  std::vector<std::string> names;
  while (const char *e = KWO_DirRead(ds)) names.emplace_back(e);
  KWO_DirClose(ds);
  bool dots = (w->options & (KWO_GLOB_PERIOD | KWO_GLOB_ALLDOTS)) != 0;
  for (const std::string &name : names) {
    if (w->stopped) return;
    if (name == "." || name == "..") continue;
    // Hidden directories are entered only when one of the initial-dot options is on.
    if (name[0] == '.' && !dots) continue;
    // The longest path followed has 2047 characters; an entry that would exceed it is skipped and
    // the walk goes on.
    if (dir.size() + 1 + name.size() >= kWalkPathMax) continue;
    std::string sub = dir + "/" + name;
    if (search_walk(sub.c_str(), w)) {
      w->stopped = true;
      return;
    }
  }
}

// Called for every directory a top-level specification matched, and for
// itself below it: collects the directory's matches of the recursive
// pattern, then walks its subdirectories. Answers nonzero to stop.
int search_walk(const char *dir_in, void *user) {
  auto *w = static_cast<Walk *>(user);
  if (w->stopped) return 1;
  // The interrupt test runs once in 1001 calls. Stopping this way keeps the names found so far.
  if (++w->calls % 1001 == 0 && KWO_BailOut(0)) {
    w->stopped = true;
    return 1;
  }
  // walk_entries passes plain files as well; they are dropped here with 0, which means carry on.
  if (!KWO_FileOpTest(dir_in, KWO_FILEOP_KIND_DIR, 0, 0, 0, 0, 1, nullptr, MSG_SUPPRESS)) return 0;
  // A link back to a directory already being walked is not entered again.
  struct stat st;
  if (stat(dir_in, &st) != 0) return 0;
  // Only the current chain is compared, so "a/loop" pointing back to "a" is refused, while a
  // directory reached by two separate links is listed under both.
  for (const auto &a : w->active)
    if (a.first == st.st_dev && a.second == st.st_ino) return 0;
  w->active.emplace_back(st.st_dev, st.st_ino);
  // Takes the directory off the stack on each later return, which keeps active equal to the
  // current chain.
  struct Pop {
    Walk *w;
    ~Pop() { w->active.pop_back(); }
  } pop{w};

  std::string dir = dir_in;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir == "/") dir.clear();  // the root: its entries follow the one separator
  std::string pat = dir + "/";
  if (pat.size() + w->pattern.size() < kWalkPathMax) {
    pat += w->pattern;
    if (!KWO_Glob(pat.c_str(), (int)dir.size() + 1, w->options, KWO_GlobCollect, w->error, w->collect) ||
        collect_stopped(w->collect)) {
      w->stopped = true;
      return 1;
    }
  }
  // Reached also when the joined pattern was too long to try.
  walk_entries(dir, w);
  return w->stopped ? 1 : 0;
}

void store_long(KWO_VARIABLE *out, KWO_LONG v) {
  KWO_ALLTYPES a{};
  a.l = v;
  KWO_StoreScalar(out, TYP_LONG, &a);
}

// Frees the names of a collection when the search fails.
struct CollectHold {
  KWO_GLOB_COLLECT *c;
  ~CollectHold() { KWO_GlobCollectFree(c); }
};

// The names collected since first, sorted byte-wise.
void sort_from(KWO_GLOB_COLLECT *c, KWO_MEMINT first) {
  if (c->n - first < 2) return;
  // next points just past the last name, so the first lies n places before it. With n at 5 and
  // first at 3, only the last two names are sorted.
  KWO_STRING *base = c->next - c->n;
  KWO_StrSortArray(base + first, c->n - first);
}

KWO_VARIABLE *file_search(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int count_there;
    KWO_VARIABLE *count;
    // EXPAND_ENVIRONMENT, EXPAND_TILDE and FULLY_QUALIFY_PATH share this field, each with a bit of
    // its own; options, kind and access are shared in the same way.
    int expand;
    KWO_LONG fold;
    int options;
    int access_error;
    int nosort;
    int null;
    int kind;
    int access;
    int zero;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(count_there), KWO_KW_OFFSETOF(count)},
      {"EXPAND_ENVIRONMENT", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_GLOB_EXP_ENV, nullptr, KWO_KW_OFFSETOF(expand)},
      {"EXPAND_TILDE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_GLOB_EXP_TILDE, nullptr, KWO_KW_OFFSETOF(expand)},
      {"FOLD_CASE", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF(fold)},
      {"FULLY_QUALIFY_PATH", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_GLOB_EXP_FULL, nullptr, KWO_KW_OFFSETOF(expand)},
      {"ISSUE_ACCESS_ERROR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(access_error)},
      {"MARK_DIRECTORY", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_GLOB_MARK, nullptr, KWO_KW_OFFSETOF(options)},
      {"MATCH_ALL_INITIAL_DOT", TYP_LONG, 1, KWO_KWF_VALUE | (int)(KWO_GLOB_PERIOD | KWO_GLOB_ALLDOTS), nullptr,
       KWO_KW_OFFSETOF(options)},
      {"MATCH_INITIAL_DOT", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_GLOB_PERIOD, nullptr, KWO_KW_OFFSETOF(options)},
      {"NOSORT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(nosort)},
      {"NULL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(null)},
      {"QUOTE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_GLOB_QUOTE, nullptr, KWO_KW_OFFSETOF(options)},
      {"TEST_DIRECTORY", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_KIND_DIR, nullptr, KWO_KW_OFFSETOF(kind)},
      {"TEST_EXECUTABLE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_ACC_EXEC, nullptr, KWO_KW_OFFSETOF(access)},
      {"TEST_READ", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_ACC_READ, nullptr, KWO_KW_OFFSETOF(access)},
      {"TEST_REGULAR", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_KIND_FILE, nullptr, KWO_KW_OFFSETOF(kind)},
      {"TEST_WRITE", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_FILEOP_ACC_WRITE, nullptr, KWO_KW_OFFSETOF(access)},
      {"TEST_ZERO_LENGTH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(zero)},
      {"WINDOWS_SHORT_NAMES", TYP_LONG, 1, KWO_KWF_VALUE | (int)KWO_GLOB_SHORTNAME, nullptr, KWO_KW_OFFSETOF(options)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  // File names are case-sensitive here, so FOLD_CASE is off unless asked
  // for; brace alternatives are on.
  kw.fold = 0;
  // Set before the keywords are processed, so that their bits join this default.
  kw.options = KWO_GLOB_BRACE;
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  KWO_GLOB_FLAGS options = (KWO_GLOB_FLAGS)kw.options | (kw.fold ? KWO_GLOB_NOCASE : 0);
  KWO_GLOB_ERROR_CB error = kw.access_error ? KWO_GlobCollectError : nullptr;

  KWO_GLOB_COLLECT collect;
  KWO_GlobCollectInit(&collect);
  CollectHold hold{&collect};
  // The tests go to the collector and so apply to the names returned; directories that fail them
  // are still searched.
  if (kw.kind || kw.access || kw.zero) {
    collect.test = 1;
    collect.kind_mask = kw.kind;
    collect.perm_mask = 0;
    collect.access_mask = kw.access;
    collect.zero_length = kw.zero != 0;
  }

  std::vector<std::string> specs;
  if (n == 0) {
    specs.emplace_back("*");
  } else {
    StrElts e = string_arg(plain[0]);
    for (KWO_MEMINT i = 0; i < e.n; i++) specs.push_back(elt_path(e.s[i]));
  }
  bool recursive = n == 2;
  Walk walk;
  if (recursive) {
    StrElts r = string_arg(plain[1]);
    std::string rp = r.n > 0 ? elt_path(r.s[0]) : "";
    // The pattern is appended after a directory and its separator, so leading separators would be
    // doubled.
    size_t k = 0;
    while (k < rp.size() && rp[k] == '/') k++;
    rp = rp.substr(k);
    if (rp.empty()) rp = "*";
    char buf[KWO_PATH_BUFSIZE];
    KWO_FilePatternPrepare(KWO_GLOB_EXP_ENV, options & ~(KWO_GLOB_FLAGS)KWO_GLOB_MARK, rp.c_str(), buf, nullptr,
                           MSG_LONGJMP);
    walk.pattern = buf;
    walk.options = options;
    walk.error = error;
    walk.collect = &collect;
  }
  // Directory marks belong on the names returned. The top-level matches of a recursive search are
  // only starting points, while walk.options keeps the flag for the final ones.
  KWO_GLOB_FLAGS top_options = recursive ? options & ~(KWO_GLOB_FLAGS)KWO_GLOB_MARK : options;

  for (const std::string &spec : specs) {
    // Marks where this specification's names begin. Sorting from here leaves earlier groups alone:
    // "b*" followed by "a*" returns the b names first.
    KWO_MEMINT first = collect.n;
    char pat[KWO_PATH_BUFSIZE];
    bool walk_cwd = false;
    // Reset for each specification, as an earlier empty one may have set it.
    collect.strip_dot = 0;
    if (!spec.empty()) {
      KWO_FilePatternPrepare(kw.expand, top_options, spec.c_str(), pat, nullptr, MSG_LONGJMP);
    } else if (kw.expand & KWO_GLOB_EXP_FULL) {
      KWO_FileOpGetWorkingDir(pat, MSG_LONGJMP);
      if (recursive) {
        walk_cwd = true;
      } else {
        std::string p = pat;
        if (p.empty() || p.back() != '/') p += '/';
        p += '*';
        KWO_StrBase_strlcpy(pat, p.c_str(), sizeof pat);
      }
    } else if (recursive) {
      std::strcpy(pat, ".");
      collect.strip_dot = 1;
    } else {
      std::strcpy(pat, "*");
    }
    if (walk_cwd) {
      // The working directory is walked directly and not through KWO_Glob, so wildcard characters
      // in its own name are not read as a pattern.
      search_walk(pat, &walk);
    } else if (recursive) {
      KWO_Glob(pat, 0, top_options, search_walk, error, &walk);
    } else {
      KWO_Glob(pat, 0, top_options, KWO_GlobCollect, error, &collect);
    }
    if (collect.mem_error) {
      KWO_GlobCollectFree(&collect);
      KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "file globbing");
    }
    if (collect.access_errno) {
      // Directory and error number are taken out before the collection is freed, because the
      // message still needs them. The names are freed first since the message does not return
      // here.
      std::string dir = collect.access_dir;
      int err = collect.access_errno;
      KWO_GlobCollectFree(&collect);
      KWO_MessageSyscode(KWO_M_FILE_DIRACCESS, KWO_MSG_SYSCODE_ERRNO, err, MSG_LONGJMP, dir.c_str());
    }
    if (!kw.nosort) sort_from(&collect, first);
    if (walk.stopped) break;  // interrupted by the user: the names so far
  }
  KWO_MEMINT found = collect.n;
  if (kw.count_there && kw.count) store_long(kw.count, (KWO_LONG)found);
  // No match gives a scalar empty string or, with NULL, the null value. COUNT tells the empty
  // string apart from a real result.
  if (found == 0) return kw.null ? KWO_GettmpNULL() : KWO_StrToSTRING("");
  return KWO_GlobCollectResult(&collect, 0);
}

// ---- FINDFILE

bool has_wild(const std::string &s) { return s.find_first_of("*?") != std::string::npos; }

KWO_VARIABLE *findfile(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int count_there;
    KWO_VARIABLE *count;
    int debug;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(count_there), KWO_KW_OFFSETOF(count)},
      {"DEBUG", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(debug)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree release{&kw.free_required};
  bool want_count = kw.count_there && kw.count;
  // COUNT is zero from the start, so it is defined even if an error ends the call early.
  if (want_count) store_long(kw.count, 0);
  std::string spec;
  if (n > 0) {
    KWO_VARIABLE *conv = nullptr;
    KWO_STRING *s = KWO_VarGet1EltStringDesc(plain[0], &conv, 0);
    // Only a converted copy is held for deletion; the caller's own variable is left alone.
    TempHold conv_hold(conv != plain[0] ? conv : nullptr);
    spec = str_text(*s);
  }
  if (spec.size() > KWO_PATH_MAX) KWO_Message(KWO_M_FILE_PATH_TOOLONG, MSG_LONGJMP, KWO_PATH_MAX);
  if (kw.debug) KWO_ToutPrintf(0xC, "FINDFILE pattern: >%s<", spec.c_str());

  // The directory prefix of the names.
  std::string prefix;
  size_t slash = spec.rfind('/');
  if (slash != std::string::npos) prefix = spec.substr(0, slash + 1);
  std::string last = spec.substr(prefix.size());

  // The names a bare listing shows: the matches of a pattern, the entries of
  // a directory, or the name of a file; "*.*" stands for every name.
  std::vector<std::string> names;
  std::string pattern;
  bool list_dir = false;
  if (spec.empty()) {
    pattern = "*";
  } else if (has_wild(spec)) {
    // Taken literally, "*.*" would miss names without a dot.
    pattern = prefix + (last == "*.*" ? std::string("*") : last);
  } else {
    struct stat st;
    if (stat(spec.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      list_dir = true;
      pattern = spec + (spec.back() == '/' ? "*" : "/*");
    } else {
      pattern = spec;
    }
  }
  KWO_GLOB_COLLECT c;
  KWO_GlobCollectInit(&c);
  CollectHold hold{&c};
  char buf[KWO_PATH_BUFSIZE];
  KWO_StrBase_strlcpy(buf, pattern.c_str(), sizeof buf);
  // The specification is taken literally apart from its wildcards.
  int protect = list_dir ? (int)pattern.size() - 1 : (int)prefix.size();
  // A plain file name is protected whole, so "a[1].c" looks for exactly that name with all 6
  // characters literal. For a directory listing only the final "*" stays active.
  if (!spec.empty() && !has_wild(spec) && !list_dir) protect = (int)pattern.size();
  KWO_Glob(buf, protect, 0, KWO_GlobCollect, nullptr, &c);
  if (c.mem_error) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "file globbing");
  {
    KWO_STRING *base = c.next - c.n;
    for (KWO_MEMINT i = 0; i < c.n; i++) {
      std::string p = str_text(base[i]);
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      size_t k = p.rfind('/');
      names.push_back(k == std::string::npos ? p : p.substr(k + 1));
    }
  }
  std::sort(names.begin(), names.end());
  if (spec.empty() || spec == "*" || spec == "*.*" || last == "*" || last == "*.*") {
    // Added after the sort so that they stay in front, and also when nothing else matched.
    names.insert(names.begin(), {"./", "../"});
  }
  KWO_MEMINT count = (KWO_MEMINT)names.size();
  if (want_count) store_long(kw.count, (KWO_LONG)count);
  if (names.empty()) return KWO_StrToSTRING("");
  for (std::string &name : names) {
    if (name != "./" && name != "../") {
      struct stat st;
      if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) name += '/';
    }
    name = prefix + name;
  }
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, count, 1, &res));
  res->flags |= VAR_DYNAMIC;
  for (KWO_MEMINT i = 0; i < count; i++) KWO_StrStore(&out[i], names[(size_t)i].c_str());
  return res;
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {(KWO_SYSRTN_GENERIC)KWO_FilePathSearch, "FILE_SEARCH", 0, 2, KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN,
     nullptr},
    {(KWO_SYSRTN_GENERIC)findfile, "FINDFILE", 0, 1,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_OBSOLETE | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};

}  // namespace

// The exported entry and the language function are the same call, as the table above registers
// this name.
extern "C" KWO_VARIABLE *KWO_FilePathSearch(int argc, KWO_VARIABLE *argv[], char *argk) {
  return file_search(argc, argv, argk);
}

namespace kwo_filertn {
void register_filesearch_routines() {
  KWO_SysRtnAdd(g_functions, 1, (int)(sizeof g_functions / sizeof g_functions[0]));
}
}  // namespace kwo_filertn
