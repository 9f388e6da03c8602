/* The session server libkwo_ips.so: a host drives one interpreter that runs
 * on a thread of its own (local client) or in a child engine process
 * kwo_engine (proxy client), and learns what it does through per-client
 * callbacks. Every export names its client by the id IPS_Create returned. */
#ifndef KWO_IPS_H
#define KWO_IPS_H

#include <stddef.h>
#include <stdint.h>

#include "kwo/types.h"

KWO_BEGIN_DECLS

#define IPS_EXPORT __attribute__((visibility("default")))

/* Run modes of a client. */
enum { IPS_MODE_LOCAL = 1, IPS_MODE_SERVER = 2, IPS_MODE_PROXY = 4 };

/* Command flags; also the flags argument of IPS_ExecuteString. */
enum {
  IPS_CMDF_NOTIFY = 1,  /* commandStarted / commandFinished fire, stop notifications follow */
  IPS_CMDF_HIDDEN = 2,  /* kept out of the recall buffer and the journal */
  IPS_CMDF_SYNC = 4,    /* the caller waits until the command has run */
  IPS_CMDF_REPLACE = 8  /* nullifies the first queued command of the same type */
};

/* Breakpoint record (same layout as the core's breakpoint information). */
typedef struct {
  char *file;
  uint32_t line;
  char *routine;
  char *condition;
  uint8_t once;
  uint8_t enabled;
  uint8_t onRecompile;
  uint8_t resolved;
  uint32_t after;
} IPS_BREAKPOINT;

/* Actions of IPS_UpdateBreakpoint: any other value sets the breakpoint and
 * keeps its enabled state. */
enum { IPS_BP_SET = 1, IPS_BP_CLEAR = 2, IPS_BP_ENABLE = 4, IPS_BP_DISABLE = 8 };

/* One argument of IPS_CallRoutine / IPS_CallMethod. */
typedef struct {
  char *keyword;         /* NULL for a positional argument */
  KWO_VARIABLE *value;
} IPS_ARG;

/* Debugger view of the interpreter (frame scopes and system variables). */
typedef struct IPS_VAR_INFO_s {
  int64_t id;
  int32_t level;
  uint8_t changed, type, ndims, attr;
  int32_t childCount;
  int32_t isHeap;
  uint32_t heapId;
  char *name;
  char *containerName;
  char valueText[256];
  char *displayValue;
  struct IPS_VAR_INFO_s *firstChild;
  struct IPS_VAR_INFO_s *next;
} IPS_VAR_INFO;

typedef struct {
  uint8_t changed;
  int32_t level;
  int32_t count;
  char *routine;
  IPS_VAR_INFO *records;
  char *file;
  int32_t line;
} IPS_SCOPE_INFO;

typedef struct {
  uint8_t sysvarsChanged;
  IPS_SCOPE_INFO sysvarScope;
  uint8_t framesChanged;
  int32_t frameCount;
  int32_t frameCapacity;
  IPS_SCOPE_INFO *frames;
  int32_t fullRefresh;
} IPS_INTERPRETER_STATE;

/* ---- Callbacks (the client id comes first in every one) ---- */
typedef void (*IPS_RegisterFn)(int id);
typedef void (*IPS_CB_Void)(int id);
typedef void (*IPS_CB_Text)(int id, const char *text);
typedef void (*IPS_CB_Int)(int id, int value);
typedef void (*IPS_CB_InterpreterStopped)(int id, const char *file, const char *routine, int line, int code);
typedef void (*IPS_CB_Tout)(int id, int flags, const char *text, int count);
typedef void (*IPS_CB_DebugSend)(int id, const char *file, int line, const char *routine);
typedef void (*IPS_CB_ShowBreakpoint)(int id, const char *file, int line, int code, IPS_BREAKPOINT *bp);
typedef void (*IPS_CB_BreakpointMoved)(int id, const char *file, int oldLine, int newLine, IPS_BREAKPOINT *bp);
typedef int64_t (*IPS_CB_KWONotify)(int id, const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2);
typedef void (*IPS_CB_ShowCompileErr)(int id, const char *file, int line, int pos, int start);
typedef void (*IPS_CB_GetKbrd)(int id, int wait, int kind, char *buf128);
typedef void (*IPS_CB_ReadLine)(int id, const char *prompt, char *buf, int size);
typedef void (*IPS_CB_ModalMsg)(int id, const char *title, const char *text, int info, int willExit);
typedef int (*IPS_CB_ResetConfirm)(int id);
typedef void (*IPS_CB_OpenFile)(int id, const char *path, int compiled);
typedef void (*IPS_CB_SetForegroundWindow)(int id, void *window);
typedef void *(*IPS_CB_GetAppWindow)(int id);
typedef char **(*IPS_CB_Profiler)(int id);

/* ---- Clients and run modes ---- */
/* Options (case-blind prefix match): -runLocal, -runServer, -runProxy,
 * -readFile=<fd>, -writeFile=<fd>; -compile is taken by the local session.
 * The rest is the interpreter's (local) or the engine's (proxy) command
 * line. The registration function is called with the new id first. */
IPS_EXPORT int IPS_Create(IPS_RegisterFn reg, int argc, char **argv);
IPS_EXPORT int IPS_CreateRemote(IPS_RegisterFn reg, int argc, char **argv);
IPS_EXPORT void IPS_Start(int id);
/* Runs IPS_Start(id) on a new thread; the thread's pthread_t, or all bits
 * set when none was started. */
IPS_EXPORT uint64_t IPS_StartThreaded(int id);
/* Serves a new program over two pipes: exe is started in workdir with
 * "-runProxy -readFile=3 -writeFile=4" and argv; answers its process id, or
 * 0 when it could not be started. */
IPS_EXPORT int IPS_LaunchRemoteClient(const char *workdir, const char *exe, int argc, char **argv);
IPS_EXPORT int IPS_GetClientID(void);
/* The Java virtual machine (JavaVM *) of the hosting process as recorded
 * when the library was loaded into one; NULL otherwise. */
IPS_EXPORT void *IPS_GetJVM(void);

/* ---- Session operations ---- */
IPS_EXPORT void IPS_ExecuteString(int id, const char *statement, int flags);
/* IPS_ExecuteString for a statement of length bytes, which may hold any
 * byte: the interpreter refuses one that holds a NUL byte with an error, as
 * it refuses such a line typed at its prompt. */
IPS_EXPORT void IPS_ExecuteText(int id, const char *statement, size_t length, int flags);
IPS_EXPORT KWO_VARIABLE *IPS_GetVar(int id, const char *name);
IPS_EXPORT void IPS_Deltmp(int id, KWO_VARIABLE *var);
/* The type and one-line description of a named variable, made where the
 * interpreter runs (in the engine process for a proxy client, so pointers
 * and objects are described from their heap). The text is cut to size-1
 * bytes. Returns 1, or 0 when no variable has that name. */
IPS_EXPORT int IPS_DescribeVar(int id, const char *name, int *type, char *text, int size);
IPS_EXPORT void IPS_VarUpdateValue(int id, int64_t record, const char *value);
/* Entries oldest first, each with its time-stamp suffix; the caller frees
 * each text and the array with free(). */
IPS_EXPORT char **IPS_GetRecallHistory(int id, int *count);
IPS_EXPORT void IPS_ClearRecallHistory(int id);
IPS_EXPORT void IPS_SetTTYSize(int id, int lines, int columns);
IPS_EXPORT void IPS_UpdateBreakpoint(int id, int action, IPS_BREAKPOINT *bp);
IPS_EXPORT void IPS_AtomicLock(int id, int wait);
IPS_EXPORT void IPS_AtomicUnlock(int id);
IPS_EXPORT int IPS_RequestAbort(int id);
IPS_EXPORT int IPS_IsQueueEmpty(int id);
IPS_EXPORT void IPS_DetachRemoteClient(int id);
IPS_EXPORT void IPS_Stop(int id);
IPS_EXPORT int IPS_CallRoutine(int id, const char *name, int argc, IPS_ARG *args, KWO_VARIABLE **result);
IPS_EXPORT int IPS_CallMethod(int id, KWO_HVID object, const char *name, int argc, IPS_ARG *args,
                              KWO_VARIABLE **result);
IPS_EXPORT int IPS_CallBegin(int id);
IPS_EXPORT int IPS_CallEnd(int id);
IPS_EXPORT void IPS_ToutPush(int id, IPS_CB_Tout hook);
IPS_EXPORT IPS_INTERPRETER_STATE *IPS_ClientGetInterpreterState(int id);
IPS_EXPORT void IPS_SetKWONotify(int value);

/* ---- Arguments ---- */
IPS_EXPORT IPS_ARG *IPS_CreateArg(IPS_ARG *arg, const char *keyword, KWO_VARIABLE *value);
IPS_EXPORT IPS_ARG *IPS_CreateArgDouble(IPS_ARG *arg, const char *keyword, double v);
IPS_EXPORT IPS_ARG *IPS_CreateArgFloat(IPS_ARG *arg, const char *keyword, float v);
IPS_EXPORT IPS_ARG *IPS_CreateArgInt(IPS_ARG *arg, const char *keyword, int16_t v);
IPS_EXPORT IPS_ARG *IPS_CreateArgLong(IPS_ARG *arg, const char *keyword, int32_t v);
IPS_EXPORT IPS_ARG *IPS_CreateArgString(IPS_ARG *arg, const char *keyword, const char *v);
IPS_EXPORT KWO_VARIABLE *IPS_GetValueByKeyword(const char *keyword);
IPS_EXPORT int IPS_AddArg(int *count, char ***list, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
IPS_EXPORT char **IPS_DupArgs(int count, char **list);
IPS_EXPORT void IPS_FreeArgs(int count, char **list);

/* ---- Preferences, environment, breakpoints ---- */
/* Entries "NAME value"; owned by the library until the next call or
 * IPS_GetKWOPreferencesFree. */
IPS_EXPORT char **IPS_GetKWOPreferences(int id, int *count);
IPS_EXPORT void IPS_GetKWOPreferencesFree(void);
/* Entries "NAME value"; the caller's texts are not changed. */
IPS_EXPORT void IPS_SetKWOPreferences(int id, int count, char **list);
IPS_EXPORT char *IPS_GetEnv(const char *name, char *buf, int size);
IPS_EXPORT void IPS_GetBreakpointInfo(const char *file, int line, IPS_BREAKPOINT *bp);

/* ---- Callback registration ---- */
IPS_EXPORT void IPS_RegServerReady(int id, IPS_CB_Void fn);
IPS_EXPORT void IPS_RegServerExit(int id, IPS_CB_Void fn);
IPS_EXPORT void IPS_RegCommandStarted(int id, IPS_CB_Void fn);
IPS_EXPORT void IPS_RegCommandFinished(int id, IPS_CB_Void fn);
IPS_EXPORT void IPS_RegInterpreterStopped(int id, IPS_CB_InterpreterStopped fn);
IPS_EXPORT void IPS_RegDebugSend(int id, IPS_CB_DebugSend fn);
IPS_EXPORT void IPS_RegShowBreakpoint(int id, IPS_CB_ShowBreakpoint fn);
IPS_EXPORT void IPS_RegBreakpointMoved(int id, IPS_CB_BreakpointMoved fn);
IPS_EXPORT void IPS_RegKWONotify(int id, IPS_CB_KWONotify fn);
IPS_EXPORT void IPS_RegCompilerOpenFile(int id, IPS_CB_Text fn);
IPS_EXPORT void IPS_RegShowCompileErr(int id, IPS_CB_ShowCompileErr fn);
IPS_EXPORT void IPS_RegRuntimeError(int id, IPS_CB_Text fn);
IPS_EXPORT void IPS_RegGetKbrd(int id, IPS_CB_GetKbrd fn);
IPS_EXPORT void IPS_RegReadProgramLine(int id, IPS_CB_ReadLine fn);
IPS_EXPORT void IPS_RegReadIOLine(int id, IPS_CB_ReadLine fn);
IPS_EXPORT void IPS_RegModalMsg(int id, IPS_CB_ModalMsg fn);
IPS_EXPORT void IPS_RegResetSessionConfirm(int id, IPS_CB_ResetConfirm fn);
IPS_EXPORT void IPS_RegResetSessionDone(int id, IPS_CB_Void fn);
IPS_EXPORT void IPS_RegOpenFile(int id, IPS_CB_OpenFile fn);
IPS_EXPORT void IPS_RegDelvar(int id, IPS_CB_Text fn);
IPS_EXPORT void IPS_RegPathChange(int id, IPS_CB_Text fn);
IPS_EXPORT void IPS_RegPromptChange(int id, IPS_CB_Text fn);
IPS_EXPORT void IPS_RegWorkingDirChange(int id, IPS_CB_Text fn);
IPS_EXPORT void IPS_RegExitDone(int id, IPS_CB_Int fn);
IPS_EXPORT void IPS_RegError(int id, IPS_CB_Int fn);
IPS_EXPORT void IPS_RegDeathHint(int id, IPS_CB_Int fn);
IPS_EXPORT void IPS_RegHelpTopic(int id, IPS_CB_Text fn);
IPS_EXPORT void IPS_RegVariablesChanged(int id, IPS_CB_Void fn);
IPS_EXPORT void IPS_RegSetForegroundWindow(int id, IPS_CB_SetForegroundWindow fn);
IPS_EXPORT void IPS_RegGetAppWindow(int id, IPS_CB_GetAppWindow fn);
IPS_EXPORT void IPS_RegClientDisconnect(int id, IPS_CB_Int fn);
IPS_EXPORT void IPS_RegProfiler(int id, IPS_CB_Profiler fn);

KWO_END_DECLS

#endif
