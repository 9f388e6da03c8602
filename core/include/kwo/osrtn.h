/* Operating-system services: user and process identity, clocks, the
 * environment, time conversions, child processes (SPAWN) and the small
 * system layer (blocking timer, help viewers, installation directories,
 * login name, clipboard). */
#ifndef KWO_OSRTN_H
#define KWO_OSRTN_H

#include <time.h>

#include "kwo/types.h"
#include "kwo/streams.h"

KWO_BEGIN_DECLS

/* ---- user information ---- */
typedef struct {
  char *login_name;       /* cached, permanent */
  char *home_dir;
  char *pid_text;         /* cached, permanent */
  char host_name[64];
  char current_dir[1025];
  char date[25];          /* "%a %b %d %T %Y" of the call */
} KWO_USER_INFO;

/* Fills the record; answers the process id text. */
KWO_EXPORT char *KWO_GetUserInfo(KWO_USER_INFO *info);
KWO_EXPORT char *KWO_GetProcessIDAsString(char *buf, int size);
/* The user's identity hashed to 16 upper-case hexadecimal digits. */
KWO_EXPORT char *KWO_GetUserIDAsString(char *buf, int size);
/* One character from the host's keyboard callback (0 when none). */
KWO_EXPORT int KWO_GetKbrd(int wait);

/* ---- clocks ---- */
/* Mode 1: the monotonic high-resolution clock; otherwise the wall clock
 * (seconds since 1970 with milliseconds). */
KWO_EXPORT double KWO_OSGetDtime(int mode);
KWO_EXPORT void KWO_OSInitDtime(void);
/* Real seconds since start-up, user and system CPU seconds; 1 or 0. */
KWO_EXPORT int KWO_OSProcessTimes(double *real, double *user, double *sys, int action, KWO_MSG_ERRSTATE *err);

/* ---- environment ---- */
/* Puts NAME=value (len bytes of text, 0 for all of it) into the environment
 * from a permanent copy; 1 on success, 0 for empty text or failure. */
KWO_EXPORT int KWO_OSSetEnvInternal(const char *text, int len, int action);
KWO_EXPORT char **KWO_OSGetEnviron(int *count);
/* The value of one variable, or null (empty name, missing, or empty with
 * empty_is_unset). "KWO_TMPDIR" gives the temporary directory when a buffer
 * (KWO_PATH_BUFSIZE bytes) is given. The text is the environment's own (no
 * conversion is needed on this platform): the caller does not free it. */
KWO_EXPORT char *KWO_OSGetEnv(const char *name, char *buf, int empty_is_unset);

/* ---- time conversions ---- */
/* "%a %b %d %T %Y" of the time into buf (25 bytes). */
KWO_EXPORT char *KWO_OSFormatTime(double seconds, int utc, char *buf);
/* 100-nanosecond count since 1601 to whole seconds since 1970. */
KWO_EXPORT KWO_LONG64 KWO_FileTimeToUnix(KWO_ULONG64 file_time);
/* Seconds taken as an unsigned 32-bit count since 1970, broken down in local
 * time (or UTC); tm_yday is 0 and tm_isdst -1. Null when it fails. */
KWO_EXPORT struct tm *KWO_UnixToSystemTime(KWO_LONG64 seconds, int utc, struct tm *out);

/* ---- child processes ---- */
enum {
  KWO_SPAWN_NOSHELL = 0x1,
  KWO_SPAWN_NOWAIT = 0x8,
  KWO_SPAWN_STDERR = 0x80,
  KWO_SPAWN_NULL_STDIN = 0x100,
  KWO_SPAWN_HIDE = 0x200,
  KWO_SPAWN_LOG_OUTPUT = 0x400
};
/* SPAWN and its internal callers; answers the child's process id (0 on
 * failure). */
KWO_EXPORT int KWO_OSSpawn(int argc, KWO_VARIABLE *argv[], char *argk, int extra_options, int longjmp_flag);
KWO_EXPORT int KWO_OSSpawnProcess(int argc, KWO_VARIABLE *argv[], int options, KWO_VARIABLE *unit_var,
                                  KWO_LONG64 *line_count, int *exit_status, int longjmp_flag);
/* The null device opened for reading and writing (close-on-exec), or -1
 * after closing the given capture streams and reporting the failure. */
KWO_EXPORT int KWO_OSNullHandle(KWO_SFILE *capture1, KWO_SFILE *capture2, int action);
/* Reaps the child (terminating it first when asked and still running) and
 * stores its exit status; 1 or 0. */
KWO_EXPORT int KWO_OSProcessFinish(KWO_SFILE_CHILD *child, int terminate, int *exit_status, int action);
/* The executive's shell escape: the command through /bin/sh -c, or an
 * interactive shell for an empty command. */
KWO_EXPORT void KWO_OSSpawnShell(const char *cmd);

/* ---- system layer ---- */
/* Yields to the host, then sleeps microseconds / 1000 milliseconds. */
KWO_EXPORT void KWO_TimerSet(KWO_LONG64 microseconds, int nonblocking, KWO_MSG_ERRSTATE *err, ...);
/* Shows a help book (kind 1 document, 2 web page, 3 and 4 help-system
 * books) with the desktop's viewer. */
KWO_EXPORT void KWO_OnlineHelpShow(int topic_given, const char *topic, const char *book, int kind, const char *title,
                                   int context, int html_help, int topics);
/* Opens the path with the desktop's viewer, without a shell; the viewer's
 * process id goes to *slot. */
KWO_EXPORT void KWO_HelpViewerLaunch(const char *path, int *slot);
KWO_EXPORT void *KWO_MSComImportIDispatch(void *dispatch);
KWO_EXPORT void *KWO_MSComCreateControl(KWO_LONG64 a, KWO_LONG64 b, KWO_LONG64 c, KWO_LONG64 d, void *p);
KWO_EXPORT void KWO_MSComDestroyControl(KWO_LONG64 a, KWO_LONG64 b);
KWO_EXPORT void KWO_MSComBindHooks(void);
KWO_EXPORT int KWO_OSWinGetDistDir(char *buf);
KWO_EXPORT int KWO_OSWinGetCoreDir(char *buf, int n);
KWO_EXPORT char *KWO_OSWinGetModulePath(char *buf);
KWO_EXPORT int KWO_OSWinGetVersion(int *minor);
/* Memory available to new work, in megabytes: MemAvailable of the meminfo
 * file (/proc/meminfo when path is null), else sysinfo's free memory; -1
 * when neither tells. */
KWO_EXPORT KWO_LONG64 KWO_OSAvailableMemoryMB(const char *meminfo_path);
/* The login name (permanent); copied into buf (260 bytes) when given. */
KWO_EXPORT char *KWO_OSGetLoginName(char *buf);

/* The process-local clipboard: text of lines joined by CR LF. */
KWO_EXPORT const char *KWO_ClipboardGetText(void); /* valid until the next set */
KWO_EXPORT void KWO_ClipboardSetText(const char *text);

/* WAIT's sleep: interruptible steps of at most a second. */
KWO_EXPORT void KWO_Wait(double seconds);
/* WATCHDOG (internal routine table). */
KWO_EXPORT void KWO_Watchdog(int argc, KWO_VARIABLE *argv[], char *argk);

KWO_END_DECLS

#endif
