// The thin system layer under the operating-system routines: the blocking
// timer used by WAIT, the help viewers (xdg-open, started without a shell),
// the control-bridge hooks (no such controls exist here), the installation
// and program directories, the login name and the process-local clipboard.
#include <dlfcn.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "strings/help_int.h"
#include "kwo.h"
#include "kwo/osrtn.h"

extern char **environ;

namespace {

// The built-in installation directory used when the core library's own
// path cannot be found.
constexpr const char *kDefaultDistDir = "/usr/local/kwo";

// Removes the last n components of a path ("/a/b/c", 2 -> "/a"); false when
// the path has fewer.
bool strip_components(std::string &path, int n) {
  for (int i = 0; i < n; i++) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    path.erase(slash == 0 ? 1 : slash);
    if (path == "/" && i < n - 1) return false;
  }
  return true;
}

// The core library's file path, read once (at most 1023 characters).
const std::string &core_path() {
  static std::string path;
  static bool done = false;
  if (!done) {
    done = true;
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&KWO_OSWinGetCoreDir), &info) && info.dli_fname) {
      char real[PATH_MAX];
      const char *p = realpath(info.dli_fname, real) ? real : info.dli_fname;
      if (std::strlen(p) <= 1023 && p[0] == '/') path = p;
    }
  }
  return path;
}


// Viewer processes of the two help slots (document and browser).
int g_doc_viewer = 0;
int g_web_viewer = 0;

// The clipboard of this process.
std::mutex g_clip_mutex;
std::string g_clip_text;
std::string g_clip_copy;

}  // namespace

extern "C" {

void KWO_TimerSet(KWO_LONG64 microseconds, int nonblocking, KWO_MSG_ERRSTATE *err, ...) {
  if (nonblocking) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_INFO, err, "non-blocking timer not available in KWO_TimerSet on this platform");
    return;
  }
  KWO_UicbYield(0);
  KWO_LONG64 ms = microseconds > 0 ? microseconds / 1000 : 0;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

void KWO_HelpViewerLaunch(const char *path, int *slot) {
  std::string viewer = kwo_help::find_viewer();
  if (viewer.empty()) {
    KWO_MessageSyscode(KWO_M_SYSERR, KWO_MSG_SYSCODE_ERRNO, ENOENT, MSG_LONGJMP, "Unable to launch help viewer");
    return;
  }
  // Reap the slot's earlier viewer when it has ended.
  if (slot && *slot > 0) {
    int st;
    if (waitpid(*slot, &st, WNOHANG) != 0) *slot = 0;
  }
  char *args[] = {const_cast<char *>(viewer.c_str()), const_cast<char *>(path ? path : ""), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, viewer.c_str(), &fa, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    KWO_MessageSyscode(KWO_M_SYSERR, KWO_MSG_SYSCODE_ERRNO, rc, MSG_LONGJMP, "Unable to launch help viewer");
    return;
  }
  if (slot) *slot = static_cast<int>(pid);
}

void KWO_OnlineHelpShow(int topic_given, const char *topic, const char *book, int kind, const char *title,
                        int context, int html_help, int topics) {
  (void)title;
  (void)context;
  (void)topics;
  if (!book) return;
  // The help-system kinds (3, 4, or any kind forced to the help system) have
  // no viewer of their own here: the desktop viewer opens the book itself.
  if (html_help || kind == 3 || kind == 4) {
    KWO_HelpViewerLaunch(book, &g_doc_viewer);
    return;
  }
  if (kind == 1) {
    KWO_HelpViewerLaunch(book, &g_doc_viewer);
  } else if (kind == 2) {
    std::string t;
    if (topic_given && topic) {
      t = topic;
      size_t a = t.find_first_not_of(" \t");
      size_t b = t.find_last_not_of(" \t");
      t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
      if (t.size() > 255) t.resize(255);
    }
    if (!t.empty()) {
      char out[KWO_PATH_BUFSIZE];
      KWO_OnlineHelpWriteRedirect(book, t.c_str(), out);
      KWO_HelpViewerLaunch(out, &g_web_viewer);
    } else {
      KWO_HelpViewerLaunch(book, &g_web_viewer);
    }
  }
}

// The control entries of the ActiveX bridge, bound by name from the bridge
// module of the installation on first use. The module answers 0, null and
// nothing: there are no ActiveX controls on this platform.
namespace {
void *(*g_mscom_wrap)(void *) = nullptr;
void *(*g_mscom_create)(KWO_LONG64, KWO_LONG64, KWO_LONG64, KWO_LONG64, void *) = nullptr;
void (*g_mscom_destroy)(KWO_LONG64, KWO_LONG64) = nullptr;
bool g_mscom_bound = false;
}  // namespace

void *KWO_MSComImportIDispatch(void *dispatch) {
  KWO_MSComBindHooks();
  return g_mscom_wrap ? g_mscom_wrap(dispatch) : nullptr;
}
void *KWO_MSComCreateControl(KWO_LONG64 a, KWO_LONG64 b, KWO_LONG64 c, KWO_LONG64 d, void *p) {
  KWO_MSComBindHooks();
  return g_mscom_create ? g_mscom_create(a, b, c, d, p) : nullptr;
}
void KWO_MSComDestroyControl(KWO_LONG64 a, KWO_LONG64 b) {
  KWO_MSComBindHooks();
  if (g_mscom_destroy) g_mscom_destroy(a, b);
}
void KWO_MSComBindHooks(void) {
  if (g_mscom_bound) return;
  char path[KWO_PATH_BUFSIZE];
  if (!KWO_FilePathFromDistBin(0, path, "kwo_objbridge_mscom", "so") || access(path, R_OK) != 0) return;
  g_mscom_bound = true;
  KWO_IDENT *id = KWO_IdentHash("KWOCOMACTIVEX$", 14, KWO_IDENT_UPCASE, MSG_SUPPRESS, nullptr);
  if (!id || !KWO_ObjBridgeFindClass(id)) return;
  g_mscom_wrap = reinterpret_cast<void *(*)(void *)>(
      KWO_SharableLibLookup(1, 2, path, "KWO_MSComObjBridgeWrap", MSG_SUPPRESS, nullptr));
  g_mscom_create = reinterpret_cast<void *(*)(KWO_LONG64, KWO_LONG64, KWO_LONG64, KWO_LONG64, void *)>(
      KWO_SharableLibLookup(1, 2, path, "KWO_MSComObjBridgeCreateControl", MSG_SUPPRESS, nullptr));
  g_mscom_destroy = reinterpret_cast<void (*)(KWO_LONG64, KWO_LONG64)>(
      KWO_SharableLibLookup(1, 2, path, "KWO_MSComObjBridgeDestroyControl", MSG_SUPPRESS, nullptr));
}

int KWO_OSWinGetCoreDir(char *buf, int n) {
  std::string p = core_path();
  if (p.empty() || !strip_components(p, n)) return 0;
  std::snprintf(buf, KWO_PATH_BUFSIZE, "%s", p.c_str());
  return 1;
}

// The core library lives in <installation>/lib: two components go.
int KWO_OSWinGetDistDir(char *buf) {
  if (!KWO_OSWinGetCoreDir(buf, 2)) std::snprintf(buf, KWO_PATH_BUFSIZE, "%s", kDefaultDistDir);
  return 1;
}

char *KWO_OSWinGetModulePath(char *buf) {
  ssize_t n = readlink("/proc/self/exe", buf, KWO_PATH_BUFSIZE - 1);
  if (n <= 0 || n >= KWO_PATH_BUFSIZE - 1) {
    std::snprintf(buf, KWO_PATH_BUFSIZE, "./");
    return buf;
  }
  buf[n] = '\0';
  return buf;
}

int KWO_OSWinGetVersion(int *minor) {
  static int major_v = 0, minor_v = 0;
  if (!major_v) {
    major_v = 6;
    minor_v = 2;
  }
  if (minor) *minor = minor_v;
  return major_v;
}

// Free RAM alone undercounts what the kernel would hand over (page cache it
// can drop), hence MemAvailable first.
KWO_LONG64 KWO_OSAvailableMemoryMB(const char *meminfo_path) {
  if (FILE *f = std::fopen(meminfo_path ? meminfo_path : "/proc/meminfo", "re")) {
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    std::fclose(f);
    if (kb >= 0) return static_cast<KWO_LONG64>(kb >> 10);
  }
  struct sysinfo si;
  if (sysinfo(&si) != 0) return -1;
  const unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
  return static_cast<KWO_LONG64>((static_cast<unsigned long long>(si.freeram) * unit) >> 20);
}

char *KWO_OSGetLoginName(char *buf) {
  static char *name = nullptr;
  static int name_len = 0;
  if (!name) {
    char tmp[260];
    tmp[0] = '\0';
    struct passwd pw, *res = nullptr;
    char pwbuf[4096];
    if (getpwuid_r(geteuid(), &pw, pwbuf, sizeof pwbuf, &res) == 0 && res && res->pw_name && *res->pw_name)
      std::snprintf(tmp, sizeof tmp, "%s", res->pw_name);
    else if (getlogin_r(tmp, sizeof tmp) != 0 || !tmp[0])
      std::snprintf(tmp, sizeof tmp, "%s", "unknown_user");
    name_len = static_cast<int>(std::strlen(tmp));
    name = static_cast<char *>(KWO_MemAllocPerm(static_cast<KWO_UMEMINT>(name_len) + 1, "login name", MSG_LONGJMP));
    std::memcpy(name, tmp, static_cast<size_t>(name_len) + 1);
  }
  if (buf) {
    std::memcpy(buf, name, static_cast<size_t>(name_len) + 1);
    return buf;
  }
  return name;
}

const char *KWO_ClipboardGetText(void) {
  std::lock_guard<std::mutex> lock(g_clip_mutex);
  g_clip_copy = g_clip_text;
  return g_clip_copy.c_str();
}

void KWO_ClipboardSetText(const char *text) {
  std::lock_guard<std::mutex> lock(g_clip_mutex);
  g_clip_text = text ? text : "";
}

}  // extern "C"
