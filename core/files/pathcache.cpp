// The path cache: per !PATH directory, the .pro and .sav names it holds, so
// that the routine search opens a file only where the name is known to exist.
// A directory holding a file named KWO_NOCACHE is never cached. Paths are
// case-sensitive on this platform, so keys and names compare exactly.
#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kwo.h"
#include "runtime/exec_int.h"

// Keeps one record per directory in g_dirs, keyed by the path with a closing slash, and answers
// lookups from memory. KWO_PathCacheGetDir finds or creates a record, and its result tells the
// caller what to do: 1 means no caching, 2 a new record still to be filled, 3 one already there.
// Filling goes through KWO_PathCacheAddName, either from a listing in fill_record or name by name
// from a scan through KWO_PathCacheAddScanned. The map owns the records, so a pointer handed out
// is valid only until that record is dropped or the cache is cleared.
struct KWO_PATHCACHE_DIR_s {
  std::string directory;  // ends in "/"
  std::set<std::string> names;
  bool cacheable = true;
};

namespace {

bool g_disabled = false;
bool g_pref_read = false;
std::map<std::string, std::unique_ptr<KWO_PATHCACHE_DIR>> g_dirs;

bool has_suffix_ci(const std::string &s, const char *suf) {
  size_t n = std::strlen(suf);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suf) == 0;
}

void read_pref_once() {
  if (g_pref_read) return;
  g_pref_read = true;
  g_disabled = kwo_exec::pref_int("KWO_PATH_CACHE_DISABLE", 0) != 0;
}

// Lists the directory into the record: 1 cached, 0 not cacheable, -1 error.
int fill_record(KWO_PATHCACHE_DIR *rec, int action, KWO_MSG_ERRSTATE *errstate) {
  DIR *d = opendir(rec->directory.c_str());
  if (!d) return 1;  // a directory that cannot be listed stays cached, empty
  int result = 1;
  while (struct dirent *e = readdir(d)) {
    int r = KWO_PathCacheAddName(e->d_name, rec, action, errstate);
    // An uncacheable directory ends the listing early, but its record stays in the map, so later
    // loads return 0 without listing it again.
    if (r == 1) {
      result = 0;
      break;
    }
    if (r == 0) {
      result = -1;
      break;
    }
  }
  closedir(d);
  return result;
}

}  // namespace

extern "C" {

// Returns the previous state, 1 for enabled. The preference is read first, since a later first
// read would overwrite the value set here. Records are kept while caching is off and serve again
// once it is back on.
int KWO_PathCacheEnable(int enable) {
  read_pref_once();
  int prev = g_disabled ? 0 : 1;
  g_disabled = enable == 0;
  return prev;
}

// Registers the preference's commit callback (once) and copies its value.
void KWO_PathCacheReadPref(void) {
  static bool registered = false;
  if (!registered) {
    KWO_PrefRegCommitCBKWO_PATH_CACHE_DISABLE([] { g_disabled = KWO_PrefValueKWO_PATH_CACHE_DISABLE() != 0; });
    registered = true;
  }
  // Clearing the flag forces a fresh read even if an earlier call has already taken the value.
  g_pref_read = false;
  read_pref_once();
}

int KWO_PathCacheGetDir(const char *dir, KWO_PATHCACHE_DIR **rec, int action, KWO_MSG_ERRSTATE *errstate) {
  read_pref_once();
  if (rec) *rec = nullptr;
  if (g_disabled) return 1;
  std::string key(dir ? dir : "");
  auto it = g_dirs.find(key);
  if (it != g_dirs.end() && it->second) {
    if (rec) *rec = it->second.get();
    return 3;
  }
  if (key.empty() || !KWO_FilePathIsAbsolute(key.c_str())) return 1;
  // The second lookup, under the closed form, keeps one record per directory: "/a/lib" misses at
  // first, then finds "/a/lib/".
  if (key.back() != '/') {
    key += '/';
    if (key.size() > KWO_PATH_MAX) return 1;
    it = g_dirs.find(key);
    if (it != g_dirs.end() && it->second) {
      if (rec) *rec = it->second.get();
      return 3;
    }
  }
  auto r = std::make_unique<KWO_PATHCACHE_DIR>();
  r->directory = key;
  KWO_PATHCACHE_DIR *p = r.get();
  g_dirs[key] = std::move(r);
  if (rec) *rec = p;
  return 2;
}

int KWO_PathCacheAddName(const char *name, KWO_PATHCACHE_DIR *rec, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!rec || !rec->cacheable) return 1;
  std::string n(name ? name : "");
  // Only the suffix test ignores case. The name is stored as spelled, so "Plot.PRO" is accepted
  // here but a lookup of "plot.pro" misses it.
  if (n.size() >= 4 && (has_suffix_ci(n, ".pro") || has_suffix_ci(n, ".sav"))) {
    rec->names.insert(n);
    return 2;
  }
  if (strcasecmp(n.c_str(), "KWO_NOCACHE") == 0) {
    // The record is emptied and flagged rather than removed, so names added before the marker
    // cannot answer a lookup and later ones are refused with 1.
    rec->names.clear();
    rec->cacheable = false;
    return 1;
  }
  return 2;
}

int KWO_PathCacheLoadDir(const char *dir, KWO_PATHCACHE_DIR **rec, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_PATHCACHE_DIR *r = nullptr;
  int g = KWO_PathCacheGetDir(dir, &r, action, errstate);
  if (rec) *rec = r;
  if (g == 0) return -1;
  if (g == 1) return 0;
  if (g == 3) return r->cacheable ? 1 : 0;
  int f = fill_record(r, action, errstate);
  if (f < 0) {
    KWO_PathCacheDropDir(r);
    if (rec) *rec = nullptr;
  }
  return f;
}

int KWO_PathCacheDirLookup(KWO_PATHCACHE_DIR *rec, const char *name, char *out) {
  if (!rec || !rec->cacheable || !name) return 0;
  if (!rec->names.count(name)) return 0;
  if (out) std::snprintf(out, KWO_PATH_BUFSIZE, "%s%s", rec->directory.c_str(), name);
  return 1;
}

// The scan keeps *rec between calls, so only the first one asks for the directory. It must get 2
// there: 3 means the record existed before this scan, and it is left as it is. A result of 0 tells
// the scan to stop feeding.
int KWO_PathCacheAddScanned(const char *dir, const char *name, KWO_PATHCACHE_DIR **rec) {
  if (!rec) return 0;
  if (!*rec) {
    KWO_PATHCACHE_DIR *r = nullptr;
    if (KWO_PathCacheGetDir(dir, &r, MSG_RET, nullptr) != 2 || !r->cacheable) return 0;
    *rec = r;
  }
  return KWO_PathCacheAddName(name, *rec, MSG_RET, nullptr) == 2 ? 1 : 0;
}

void KWO_PathCacheDropDir(KWO_PATHCACHE_DIR *rec) {
  if (!rec) return;
  for (auto it = g_dirs.begin(); it != g_dirs.end(); ++it)
    if (it->second.get() == rec) {
      g_dirs.erase(it);
      return;
    }
}

void KWO_PathCacheClear(void) { g_dirs.clear(); }

void KWO_PathCacheHelp(void *user) {
  read_pref_once();
  KWO_ToutPrintf(0xC, "!PATH Cache (%sabled, %d directories)", g_disabled ? "Dis" : "En", (int)g_dirs.size());
  for (const auto &kv : g_dirs) {
    if (kv.second->cacheable)
      KWO_ToutPrintf(0xC, "  %s (%d files)", kv.first.c_str(), (int)kv.second->names.size());
    else
      KWO_ToutPrintf(0xC, "  %s (uncachable)", kv.first.c_str());
  }
}

}  // extern "C"

namespace kwo_exec {

// PATH_CACHE [, /CLEAR] [, ENABLE=v] [, /REBUILD]
void path_cache_routine(bool clear, bool enable_given, int enable, bool rebuild) {
  read_pref_once();
  if (enable_given) g_disabled = enable == 0;
  if (clear || rebuild) KWO_PathCacheClear();
  if (!rebuild) return;
  KWO_STRING *p = KWO_SysvPathAddr();
  const char *cursor = (p && p->s) ? p->s : "";
  char seg[KWO_PATH_BUFSIZE];
  while (KWO_FilePathGetNextSegment(KWO_PATHSEG_DIR | KWO_PATHSEG_TRIM | KWO_PATHSEG_SKIP_EMPTY, &cursor, seg)) {
    KWO_PATHCACHE_DIR *r = nullptr;
    int g = KWO_PathCacheGetDir(seg, &r, MSG_LONGJMP, nullptr);
    // A directory repeated in the path gives 3 the second time and is not listed twice. With
    // caching disabled each one gives 1, so a rebuild leaves the cache empty.
    if (g != 2) continue;
    if (fill_record(r, MSG_LONGJMP, nullptr) < 0) KWO_PathCacheDropDir(r);
  }
}

}  // namespace kwo_exec
