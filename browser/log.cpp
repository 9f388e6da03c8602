// The back end's own diagnostic log: off unless KWO_BROWSER_LOG names a file
// that opens; settled once per process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "internal.h"

namespace kwo_browser {

// Only the first character counts, so "I" and "info" choose the same level. The digits run against
// the enum's own values: "0" gives LOG_ERROR, whose value is 4, and "4" gives LOG_INFO, whose
// value is 0. An empty text ends at Warning like null.
LogLevel LogThresholdFromText(const char *value) {
  if (!value) return LOG_WARNING;
  switch (value[0]) {
    case '0': case 'E': case 'e': return LOG_ERROR;
    case '1': case 'W': case 'w': return LOG_WARNING;
    case '2': case 'D': case 'd': return LOG_DEBUG;
    case '4': case 'I': case 'i': return LOG_INFO;
    default: return LOG_WARNING;
  }
}

bool LogPasses(LogLevel level, LogLevel threshold) { return static_cast<int>(level) >= static_cast<int>(threshold); }

namespace {
struct Log {
  LogLevel threshold = LOG_WARNING;
  FILE *out = nullptr;
  Log() {
    const char *path = getenv("KWO_BROWSER_LOG");
    if (!path) return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    out = fdopen(fd, "a");
    if (!out) { close(fd); return; }
    fputs("=========[BEGIN]=========\n", out);
    fflush(out);
    threshold = LogThresholdFromText(getenv("KWO_BROWSER_LOG_LEVEL"));
  }
  ~Log() {
    if (!out) return;
    fputs("=========[ END ]=========\n", out);
    fclose(out);
  }
};
// Built by the first call that asks for it, so both environment variables must be set before then;
// a later setenv changes nothing.
Log &TheLog() {
  static Log log;
  return log;
}
const char *Prefix(LogLevel l) {
  switch (l) {
    case LOG_INFO: return "[Info]: ";
    case LOG_DEBUG: return "[Debug]: ";
    case LOG_WARNING: return "[Warning]: ";
    default: return "[Error]: ";
  }
}
}  // namespace

bool LogIsOn() { return TheLog().out != nullptr; }
LogLevel LogThreshold() { return TheLog().threshold; }

void LogWrite(const std::string &msg, const char *unit, uint64_t line, LogLevel level) {
  Log &log = TheLog();
  if (!log.out || !LogPasses(level, log.threshold)) return;
  const char *slash = strrchr(unit, '/');
  const char *name = slash ? slash + 1 : unit;
  time_t now = time(nullptr);
  char stamp[64];
  if (!ctime_r(&now, stamp)) strcpy(stamp, "?\n");
  // The text from ctime_r ends in a newline, so the stamp stands on a line of its own and the
  // level, unit and message follow on the next, after one space.
  fprintf(log.out, "%s %s%s (%llu): %s\n", stamp, Prefix(level), name, static_cast<unsigned long long>(line),
          msg.c_str());
  // Flushed per message so that the file can be read while this process still holds it open.
  fflush(log.out);
}

}  // namespace kwo_browser
