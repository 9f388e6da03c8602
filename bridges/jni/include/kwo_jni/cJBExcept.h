// Exceptions and the text log of the Java bridge.
//
// Every layer of the bridge reports failure by throwing one of the four
// exception classes below and reports progress through one log per loaded
// library image. The messages live in buffers of the bridge's memory hooks
// (cJBJNI::allocateMemory / freeMemory).
#ifndef KWO_JNI_CJBEXCEPT_H
#define KWO_JNI_CJBEXCEPT_H

#include <jni.h>

#include <cstdarg>
#include <cstdio>

class cJBExcept {
 public:
  cJBExcept();
  cJBExcept(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  cJBExcept(const cJBExcept &other);
  cJBExcept &operator=(const cJBExcept &other);
  virtual ~cJBExcept();
  virtual const char *getExceptionType() const { return "cJBExcept"; }
  const char *getErrorMessage() const { return message; }
  // Writes "EXCEPTION <type> : <message>" at SEVERE.
  void printException() const;

 protected:
  // Formats the message (cut at 1,023 characters) and logs it as
  // printException does, with the most derived type's name.
  void init(const char *fmt, va_list ap);
  void copyFrom(const cJBExcept &other);

 private:
  char *message = nullptr;
};

// The subclasses derive virtually, so that a catch of cJBExcept sees one
// shared base; each only names itself.
#define KWO_JB_DECLARE_EXCEPT(NAME)                                            \
  class NAME : public virtual cJBExcept {                                      \
   public:                                                                     \
    NAME() {}                                                                  \
    NAME(const char *fmt, ...);                                                \
    NAME(const NAME &other) : cJBExcept() { copyFrom(other); }                 \
    NAME &operator=(const NAME &other) {                                       \
      cJBExcept::operator=(other);                                             \
      return *this;                                                            \
    }                                                                          \
    ~NAME() override {}                                                        \
    const char *getExceptionType() const override { return #NAME; }            \
  };
KWO_JB_DECLARE_EXCEPT(cJBExceptJBFatal)
KWO_JB_DECLARE_EXCEPT(cJBExceptJNIFailure)
KWO_JB_DECLARE_EXCEPT(cJBExceptJavaException)

// Receives every Java throwable left pending by a bridge JNI call (a local
// reference valid only during the call).
class cJBExceptionHandler {
 public:
  virtual ~cJBExceptionHandler() {}
  virtual void handleException(jthrowable throwable) = 0;

 protected:
  cJBExceptionHandler() {}
  cJBExceptionHandler(const cJBExceptionHandler &) {}
  cJBExceptionHandler &operator=(const cJBExceptionHandler &) { return *this; }
};

// ---- The bridge log (one per library image; silent until created) ----
enum {
  JB_LOG_OFF = 0,
  JB_LOG_FINEST = 2,
  JB_LOG_FINER = 4,
  JB_LOG_FINE = 5,
  JB_LOG_CONFIGFINE = 6,
  JB_LOG_CONFIG = 7,
  JB_LOG_INFO = 8,
  JB_LOG_WARNING = 9,
  JB_LOG_SEVERE = 10,
  JB_LOG_ALL = 11
};

struct BridgeLog {
  FILE *file = nullptr;
  bool active = false;
  int threshold = 0;
};

// Creates the log once: the file is made with mode 0600, never through a
// symbolic link, and only when the threshold is above 0. Later calls answer
// the existing log and ignore their arguments.
BridgeLog *jbCreateLog(const char *path, int threshold);
BridgeLog *jbGetLog();
void jbSetLogActive(bool active);
void jbLogAtLevel(int level, const char *fmt, va_list ap);
void jbLogSevere(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void jbLogWarning(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void jbLogConfig(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void jbLogConfigFine(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void jbLogFine(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// True when a line of this level would be written (lets callers skip
// building costly trace arguments).
bool jbLogWants(int level);
const char *jbLogLevelName(int level);
int jbParseLogLevel(const char *text);

#endif
