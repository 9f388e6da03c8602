// Exported operating-system services: user and process identity, the
// clocks, the environment and time conversions.
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kwo.h"
#include "kwo/osrtn.h"

extern char **environ;

namespace {

double g_start_time = 0;
bool g_no_monotonic = false;

char *g_host_name = nullptr;
char *g_pid_text = nullptr;

constexpr const char *kEpochText = "Thu Jan  1 00:00:00 1970";

char *perm_copy(const char *text, const char *use) {
  size_t n = std::strlen(text);
  char *p = static_cast<char *>(KWO_MemAllocPerm(static_cast<KWO_UMEMINT>(n) + 1, use, MSG_RET));
  if (p) std::memcpy(p, text, n + 1);
  return p;
}

const char *host_name() {
  if (!g_host_name) {
    char buf[64];
    if (gethostname(buf, sizeof buf) != 0 || !buf[0]) std::snprintf(buf, sizeof buf, "%s", "unknown_host");
    buf[sizeof buf - 1] = '\0';
    g_host_name = perm_copy(buf, "host name");
    if (!g_host_name) return "unknown_host";
  }
  return g_host_name;
}

char *pid_text() {
  if (!g_pid_text) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(getpid()));
    g_pid_text = perm_copy(buf, "process id");
    if (!g_pid_text) return const_cast<char *>("0");
  }
  return g_pid_text;
}

}  // namespace

extern "C" {

char *KWO_GetUserInfo(KWO_USER_INFO *info) {
  info->login_name = KWO_OSGetLoginName(nullptr);
  info->home_dir = const_cast<char *>(KWO_FileOpGetHomeDir());
  info->pid_text = pid_text();
  std::snprintf(info->host_name, sizeof info->host_name, "%s", host_name());
  KWO_FileOpGetWorkingDir(info->current_dir, MSG_SUPPRESS);
  KWO_OSFormatTime(KWO_OSGetDtime(0), 0, info->date);
  return info->pid_text;
}

char *KWO_GetProcessIDAsString(char *buf, int size) {
  if (buf && size > 0) std::snprintf(buf, static_cast<size_t>(size), "%lu", static_cast<unsigned long>(getpid()));
  return buf;
}

// The identity text is the numeric user id; its hash is h = h * 33 + the
// character in lower case, modulo 2^64.
char *KWO_GetUserIDAsString(char *buf, int size) {
  if (!buf || size <= 0) return nullptr;
  char text[32];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(getuid()));
  uint64_t h = 0;
  for (const char *p = text; *p; ++p) h = h * 33u + static_cast<uint64_t>(std::tolower(static_cast<unsigned char>(*p)));
  std::snprintf(buf, static_cast<size_t>(size), "%016llX", static_cast<unsigned long long>(h));
  return buf;
}

int KWO_GetKbrd(int wait) {
  char buf[64];
  buf[0] = '\0';
  KWO_UicbGetKbrd(wait, 0, buf);
  return static_cast<unsigned char>(buf[0]);
}

double KWO_OSGetDtime(int mode) {
  struct timespec ts;
  if (mode == 1 && !g_no_monotonic) {
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
    g_no_monotonic = true;
  }
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec / 1000000) * 1e-3;
}

void KWO_OSInitDtime(void) { g_start_time = KWO_OSGetDtime(1); }

int KWO_OSProcessTimes(double *real, double *user, double *sys, int action, KWO_MSG_ERRSTATE *err) {
  struct rusage ru;
  if (getrusage(RUSAGE_SELF, &ru) != 0) {
    KWO_MessageSyscode2(KWO_M_SYSERR, KWO_MSG_SYSCODE_ERRNO, errno, action, err, "accessing total process CPU time");
    return 0;
  }
  if (real) *real = KWO_OSGetDtime(1) - g_start_time;
  if (user) *user = static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec * 1e-6;
  if (sys) *sys = static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec * 1e-6;
  return 1;
}

int KWO_OSSetEnvInternal(const char *text, int len, int action) {
  if (!text) return 0;
  size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(text);
  if (n == 0) return 0;
  // The environment keeps the pointer: the copy is never freed.
  char *copy = static_cast<char *>(KWO_MemAllocPerm(static_cast<KWO_UMEMINT>(n) + 1, "to expand environment", action));
  if (!copy) return 0;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  if (putenv(copy) != 0) {
    KWO_Message(KWO_M_CNTGETMEM, action, "to expand environment");
    return 0;
  }
  return 1;
}

char **KWO_OSGetEnviron(int *count) {
  int n = 0;
  if (environ)
    while (environ[n]) n++;
  if (count) *count = n;
  return environ;
}

char *KWO_OSGetEnv(const char *name, char *buf, int empty_is_unset) {
  if (!name || !*name) return nullptr;
  if (buf && std::strcmp(name, "KWO_TMPDIR") == 0) return KWO_FilePathGetTmpDir(buf);
  char *v = std::getenv(name);
  if (!v || (empty_is_unset && !*v)) return nullptr;
  return v;
}

char *KWO_OSFormatTime(double seconds, int utc, char *buf) {
  struct tm tm;
  if (std::isfinite(seconds) && std::fabs(seconds) < 9.2e18 &&
      KWO_UnixToSystemTime(static_cast<KWO_LONG64>(std::trunc(seconds)), utc, &tm) &&
      std::strftime(buf, 25, "%a %b %d %T %Y", &tm) == 24)
    return buf;
  std::snprintf(buf, 25, "%s", kEpochText);
  return buf;
}

KWO_LONG64 KWO_FileTimeToUnix(KWO_ULONG64 file_time) {
  return (static_cast<KWO_LONG64>(file_time) - 116444736000000000LL) / 10000000LL;
}

struct tm *KWO_UnixToSystemTime(KWO_LONG64 seconds, int utc, struct tm *out) {
  time_t t = static_cast<time_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
  struct tm *r = utc ? gmtime_r(&t, out) : localtime_r(&t, out);
  if (!r) return nullptr;
  out->tm_yday = 0;
  out->tm_isdst = -1;
  return out;
}

}  // extern "C"
