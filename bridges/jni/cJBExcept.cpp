// Exceptions and the text log of the Java bridge.
#include "kwo_jni/cJBExcept.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kwo_jni/cJBJNI.h"

// ---- exceptions ----

cJBExcept::cJBExcept() {}

// While this constructor runs, the object is still a plain cJBExcept, so the line that init logs
// carries the base type.
cJBExcept::cJBExcept(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  init(fmt, ap);
  va_end(ap);
}

// copyFrom tests message before freeing it, so the member has to be null before this body runs.
cJBExcept::cJBExcept(const cJBExcept &other) { copyFrom(other); }

cJBExcept &cJBExcept::operator=(const cJBExcept &other) {
  if (this != &other) copyFrom(other);
  return *this;
}

cJBExcept::~cJBExcept() {
  if (message) cJBJNI::freeMemory(message);
  message = nullptr;
}

// Each exception owns its own text, so the copy and the source can be destroyed in either order.
// Copying logs nothing; a source without a message leaves this one null.
void cJBExcept::copyFrom(const cJBExcept &other) {
  if (this == &other) return;
  if (message) cJBJNI::freeMemory(message);
  message = nullptr;
  if (other.message) message = cJBJNI::copyText(other.message);
}

// Text beyond 1023 characters is cut off. Formatting into buf before the old message is freed lets
// an argument point into that message.
void cJBExcept::init(const char *fmt, va_list ap) {
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (message) cJBJNI::freeMemory(message);
  message = cJBJNI::copyText(buf);
  printException();
}

void cJBExcept::printException() const {
  jbLogSevere("EXCEPTION %s : %s\n", getExceptionType() ? getExceptionType() : "<null>",
              message ? message : "<null>");
}

// The subclasses set their own virtual table before init runs, so the
// logged type is theirs.
#define KWO_JB_DEFINE_EXCEPT(NAME)      \
  NAME::NAME(const char *fmt, ...) {    \
    va_list ap;                         \
    va_start(ap, fmt);                  \
    init(fmt, ap);                      \
    va_end(ap);                         \
  }
// The base part is built by its default constructor, which logs nothing, so one throw gives one
// log line.
KWO_JB_DEFINE_EXCEPT(cJBExceptJBFatal)
KWO_JB_DEFINE_EXCEPT(cJBExceptJNIFailure)
KWO_JB_DEFINE_EXCEPT(cJBExceptJavaException)

// ---- log ----

namespace {
BridgeLog *g_log = nullptr;

struct LevelName {
  int level;
  const char *name;
};
const LevelName kLevels[] = {{JB_LOG_OFF, "OFF"},         {JB_LOG_FINEST, "FINEST"}, {JB_LOG_FINER, "FINER"},
                             {JB_LOG_FINE, "FINE"},       {JB_LOG_CONFIGFINE, "CONFIGFINE"},
                             {JB_LOG_CONFIG, "CONFIG"},   {JB_LOG_INFO, "INFO"},     {JB_LOG_WARNING, "WARNING"},
                             {JB_LOG_SEVERE, "SEVERE"},   {JB_LOG_ALL, "ALL"}};
}  // namespace

// The first call decides path and threshold; later calls get the same log back. A log object is
// returned even if its file can't be opened.
BridgeLog *jbCreateLog(const char *path, int threshold) {
  if (g_log) return g_log;
  auto *log = new BridgeLog;
  log->threshold = threshold;
  if (threshold > 0 && path && *path) {
    // A private file, never reached through a link someone else planted.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The mode given to open applies only to a new file, so fchmod also narrows one that already
    // existed. After fdopen the stream owns fd, hence the close only when there is no stream.
    if (fd >= 0) {
      if (fchmod(fd, 0600) == 0) log->file = fdopen(fd, "w");
      if (log->file) log->active = true;
      else close(fd);
    }
  }
  g_log = log;
  return g_log;
}

BridgeLog *jbGetLog() { return g_log; }

// Without a file the request is ignored, because jbLogAtLevel writes to the file unchecked once
// the log is active.
void jbSetLogActive(bool active) {
  if (g_log && g_log->file) g_log->active = active;
}

bool jbLogWants(int level) {
  if (!g_log || !g_log->active || g_log->threshold <= 0) return false;
  // ALL as threshold writes every line.
  int threshold = g_log->threshold == JB_LOG_ALL ? 1 : g_log->threshold;
  return level >= threshold;
}

// Adds no newline, so the format must bring its own. Each line is flushed at once, so it isn't
// lost in the stream's buffer if the process dies.
void jbLogAtLevel(int level, const char *fmt, va_list ap) {
  if (!jbLogWants(level)) return;
  char buf[1025];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  std::fputs(buf, g_log->file);
  std::fflush(g_log->file);
}

#define KWO_JB_LOG_FORM(NAME, LEVEL)   \
  void NAME(const char *fmt, ...) {     \
    if (!jbLogWants(LEVEL)) return;     \
    va_list ap;                         \
    va_start(ap, fmt);                  \
    jbLogAtLevel(LEVEL, fmt, ap);       \
    va_end(ap);                         \
  }
KWO_JB_LOG_FORM(jbLogSevere, JB_LOG_SEVERE)
KWO_JB_LOG_FORM(jbLogWarning, JB_LOG_WARNING)
KWO_JB_LOG_FORM(jbLogConfig, JB_LOG_CONFIG)
KWO_JB_LOG_FORM(jbLogConfigFine, JB_LOG_CONFIGFINE)
KWO_JB_LOG_FORM(jbLogFine, JB_LOG_FINE)

const char *jbLogLevelName(int level) {
  for (const LevelName &l : kLevels)
    if (l.level == level) return l.name;
  return "<error>";
}

// Names match exactly, case included. The result -1 is below every usable threshold, so
// jbCreateLog opens no file for it.
int jbParseLogLevel(const char *text) {
  if (!text) return -1;
  for (const LevelName &l : kLevels)
    if (std::strcmp(l.name, text) == 0) return l.level;
  return -1;
}
