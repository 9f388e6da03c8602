/* Bridge middle layer: lets a foreign program drive interpreter sessions.
 * Every export begins with KWO_BML_; integers are 32-bit, results follow the
 * layer's last-error convention (a failing call stores a code and a text,
 * readable with KWO_BML_GetLastError on the same thread). */
#ifndef KWO_BML_H
#define KWO_BML_H
#include <stdint.h>
#include <kwo/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KWO_BML_EXPORT __attribute__((visibility("default")))

/* Codes of the layer; other negative codes are the interpreter's own. */
enum {
  KWO_BML_ERR_GENERAL = -1,
  KWO_BML_ERR_BUSY = -2001,
  KWO_BML_ERR_ABORTED = -2002,
  KWO_BML_ERR_ABORT_REFUSED = -2003,
  KWO_BML_ERR_NOTHING_TO_ABORT = -2004,
  KWO_BML_ERR_SERVER_EXITED = -4001
};

/* First cookie handed out; cookies are never reused. */
#define KWO_BML_FIRST_COOKIE 14848

/* Process-configuration record filled by callers. */
typedef struct {
  uint32_t mask;            /* valid fields; bit 0: control context given */
  int32_t control_context;  /* 1 in process, 2 out of process, 4 interactive */
  int32_t stdout_capture;   /* mask 0x2 */
  int32_t pad0;
  char *capture_file;       /* offset 16 */
  char *client_directory;   /* mask 0x4 */
  char *server_directory;   /* mask 0x8 */
  char *architecture;       /* mask 0x80 */
  int32_t argc;             /* mask 0x20 */
  int32_t pad1;
  char **argv;
  uint8_t reserved[8];
  void *interactive;        /* offset 72: written by the layer for context 4 */
  uint64_t init_options;    /* mask 0x10 */
  char *process_name;       /* mask 0x100 */
} KWO_BML_ProcessConfig;

/* Wrapper objects of language classes (flags bit 0: out of process). */
KWO_BML_EXPORT int KWO_BML_RegisterWrapper(const char *class_name, int flags, const char *process_name);
KWO_BML_EXPORT int KWO_BML_ReleaseWrapper(int cookie);
KWO_BML_EXPORT const char *KWO_BML_GetObjVariableName(int cookie);
KWO_BML_EXPORT int KWO_BML_CreateObject(int cookie, int argc, KWO_VARIABLE **argv, int *argf, int init_options,
                                        int window, const char *extra);
KWO_BML_EXPORT void KWO_BML_DestroyObject(int cookie);
KWO_BML_EXPORT int KWO_BML_AttachObject(int cookie, const char *name, int heap_id);
KWO_BML_EXPORT int KWO_BML_ObjRefCookie2Hvid(int client_cookie, int object_cookie);
KWO_BML_EXPORT int KWO_BML_CallMethod(int cookie, const char *method, int argc, KWO_VARIABLE **argv, int *argf,
                                      KWO_VARIABLE **result);
KWO_BML_EXPORT KWO_VARIABLE *KWO_BML_GetProperty(int cookie, const char *name);
KWO_BML_EXPORT int KWO_BML_SetProperty(int cookie, const char *name, int argc, KWO_VARIABLE **argv, int *argf);
KWO_BML_EXPORT int KWO_BML_BeginTransaction(int cookie);
KWO_BML_EXPORT int KWO_BML_EndTransaction(int cookie);
KWO_BML_EXPORT void *KWO_BML_AllocateMemory(int cookie, int size);
KWO_BML_EXPORT void KWO_BML_ReleaseMemory(int cookie, void *block);
/* Argument flags. */
#define KWO_BML_ARG_INOUT 2
#define KWO_BML_ARG_COPY 0x10000

KWO_BML_EXPORT int KWO_BML_Initialize(KWO_BML_ProcessConfig *config);
KWO_BML_EXPORT void KWO_BML_Release(void);
KWO_BML_EXPORT int KWO_BML_CreateKWOProcess(const char *process_name, KWO_BML_ProcessConfig *config);
KWO_BML_EXPORT int KWO_BML_CreateKWOInstance(const char *process_name, KWO_BML_ProcessConfig *config);
KWO_BML_EXPORT int KWO_BML_StartKWOInstance(int cookie);
KWO_BML_EXPORT int KWO_BML_DestroyKWOInstance(int cookie);
KWO_BML_EXPORT int KWO_BML_DestroyKWOProcess(int cookie);
KWO_BML_EXPORT const char *KWO_BML_GetLastError(int *code);
KWO_BML_EXPORT int KWO_BML_ExecuteString(int cookie, const char *statement);
KWO_BML_EXPORT int KWO_BML_SilentExecuteString(int cookie, const char *statement);
KWO_BML_EXPORT KWO_VARIABLE *KWO_BML_GetKWOVariable(int cookie, const char *name);
KWO_BML_EXPORT int KWO_BML_SetKWOVariable(int cookie, const char *name, KWO_VARIABLE *value);

/* Output of a session while a cookie holds it: (that cookie, text). */
typedef void (*KWO_BML_OutputCallback)(int cookie, const char *text);
/* Notify messages that language code sends to a wrapper's object:
 * (cookie, name, value); the result goes back to the sender. */
typedef int (*KWO_BML_NotifyCallback)(int cookie, const char *name, const char *value);
KWO_BML_EXPORT void KWO_BML_RegisterNotifyCallback(int cookie, KWO_BML_NotifyCallback fn);
KWO_BML_EXPORT void KWO_BML_UnregisterNotifyCallback(int cookie);

/* Layer messages to a wrapper: (cookie, message, argument count, records).
 * Message 1: the wrapper's interpreter has exited (mask bit 1); message 2:
 * the object asks for a cursor (mask bit 2). The one argument is a STRING
 * record: the exit notice's text (the worker's process name; none in
 * process), or the cursor's name from the layer's cursor table (CROSSHAIR,
 * ORIGINAL, ARROW, IBEAM, ICON, MOVE, UP_ARROW, SIZE_NW, SIZE_SE, SIZE_NE,
 * SIZE_SW, SIZE_EW, SIZE_NS, USER, STANDARD). Language code asks with
 * self->NotifyBridge, 'SetCurrentCursor', name (a KWOITCOMPONENT method);
 * other names go to the notify callback. When no callback takes a cursor
 * change the layer only records it: there is no system cursor to set
 * without a window of the layer's own. */
enum { KWO_BML_IMS_OPS_EXIT = 1, KWO_BML_IMS_CURSOR_CHANGE = 2 };
typedef void (*KWO_BML_IMSCallback)(int cookie, int message, int argc, KWO_VARIABLE **argv);
KWO_BML_EXPORT void KWO_BML_RegisterIMSCallback(int cookie, KWO_BML_IMSCallback fn, int mask);
KWO_BML_EXPORT void KWO_BML_UnregisterIMSCallback(int cookie);
/* The cursor kind the wrapper's object asked for last (8 at creation, -1
 * for a name not in the cursor table), or -1 for an unknown cookie. */
KWO_BML_EXPORT int KWO_BML_GetCursor(int cookie);

/* Window event: kind (1 mouse down .. 10 wheel), fields f1..f8. */
typedef struct {
  int32_t kind;
  int32_t f[8];
} KWO_BML_Event;
KWO_BML_EXPORT int KWO_BML_OnEvent(int cookie, const KWO_BML_Event *event);
KWO_BML_EXPORT int KWO_BML_RegisterOutputCallback(KWO_BML_OutputCallback fn);
KWO_BML_EXPORT int KWO_BML_UnregisterOutputCallback(KWO_BML_OutputCallback fn);

/* Asynchronous commands: statuses and the completion callback
 * (cookie, command cookie, status, error code, error text, user data). */
enum { KWO_BML_ACM_READY = 0, KWO_BML_ACM_EXECUTING = 1, KWO_BML_ACM_COMPLETED = 2,
       KWO_BML_ACM_TERMINATEDWITHERROR = 3, KWO_BML_ACM_ABORTED = 4 };
#define KWO_BML_FIRST_COMMAND_COOKIE 704512
typedef void (*KWO_BML_CmdDoneCallback)(int cookie, int command, int status, int code, const char *text,
                                        void *user_data);
KWO_BML_EXPORT int KWO_BML_ACM_ExecuteString(int cookie, const char *statement, int *command_out);
KWO_BML_EXPORT int KWO_BML_ACM_GetStatus(int cookie, int command, int *status_out);
KWO_BML_EXPORT const char *KWO_BML_ACM_GetLastError(int cookie, int command, int *code);
KWO_BML_EXPORT int KWO_BML_ACM_Abort(int cookie, int command);
KWO_BML_EXPORT void KWO_BML_ACM_RegisterCmdDoneCallback(int cookie, KWO_BML_CmdDoneCallback fn, void *user_data);
KWO_BML_EXPORT void KWO_BML_ACM_UnregisterCmdDoneCallback(int cookie);
KWO_BML_EXPORT int KWO_BML_Abort(int cookie);

/* Interactive sessions (control context 4): a kwo_opserver worker running
 * the interpreter's own read loop. Its questions and notices reach the
 * wrapper's interactive callback as (cookie, code, body, user data), where
 * code is the OPS response code (kwo/ops.h) and body points to that
 * response's body record (KWO_OPSBodyPrompt for 22, 23 and 24, and so on);
 * a question (22, 23, 25, 28, 30, 32) is answered through the answer
 * operations before the callback returns, else it gets its default answer
 * (an empty line, "end", key 0, confirm, dismissed, stop). */
typedef void (*KWO_BML_InteractiveCallback)(int cookie, int code, const void *body, void *user_data);

/* A breakpoint to set or clear: kind 1 set enabled, 2 set disabled, 4 clear. */
typedef struct {
  const char *file;       /* null or empty: the call's file name */
  int32_t line;
  int32_t kind;
  uint8_t once;
  int32_t after;
  const char *condition;  /* null or empty: none */
  uint8_t keep_line;
} KWO_BML_Breakpoint;

#ifdef __cplusplus
}

/* Debugger views of an interactive session, built from the worker's
 * variable mirror. They stay valid until the next request of the same kind;
 * the layer owns them. GetFirst/GetNext/GetAt walk the children with a
 * cursor. Change bits: details 0x1, children 0x2, identity 0x4. */
class IBmlDbgVarInfo {
 public:
  virtual const char *GetName() = 0;
  virtual const char *GetValueText() = 0;
  virtual const char *GetTypeName() = 0;
  virtual const char *GetDisplayIndex() = 0;  /* "1,2", or as many "0" as dimensions */
  virtual const char *GetDisplayValue() = 0;
  virtual const void *GetMirrorNode() = 0;     /* for DbgSetDisplayIndex and DbgSetValue */
  virtual int GetDimensionCount() = 0;
  virtual int GetType() = 0;
  virtual int GetChildCount() = 0;
  virtual IBmlDbgVarInfo *GetFirst() = 0;
  virtual IBmlDbgVarInfo *GetNext() = 0;
  virtual IBmlDbgVarInfo *GetAt(int index) = 0;
  virtual int IsDetailsChanged() = 0;
  virtual int IsChildrenChanged() = 0;
  virtual int IsIdentityChanged() = 0;
  virtual int IsParameter() = 0;
  virtual int IsConstant() = 0;
  virtual int IsCommonOrClass() = 0;
  virtual int IsArray() = 0;
  virtual void Dump(int indent) = 0;
  virtual ~IBmlDbgVarInfo() {}
};

class IBmlDbgFrame {
 public:
  virtual int GetVariableCount() = 0;
  virtual int GetLevel() = 0;
  virtual const char *GetRoutine() = 0;
  virtual const char *GetFile() = 0;
  virtual int GetLine() = 0;
  virtual IBmlDbgVarInfo *GetFirst() = 0;
  virtual IBmlDbgVarInfo *GetNext() = 0;
  virtual IBmlDbgVarInfo *GetAt(int index) = 0;
  virtual int IsRoutineChanged() = 0;
  virtual int HasFile() = 0;
  virtual int HasLine() = 0;
  virtual int HasVariables() = 0;
  virtual void Dump() = 0;
  virtual ~IBmlDbgFrame() {}
};

class IBmlDbgHeapSysvars {
 public:
  virtual int GetVariableCount() = 0;
  virtual IBmlDbgVarInfo *GetFirst() = 0;
  virtual IBmlDbgVarInfo *GetNext() = 0;
  virtual IBmlDbgVarInfo *GetAt(int index) = 0;
  virtual int IsChanged() = 0;
  virtual int IsHeap() = 0;
  virtual void Dump() = 0;
  virtual ~IBmlDbgHeapSysvars() {}
};

class IBmlDbgStack {
 public:
  virtual int GetFrameCount() = 0;
  virtual int GetTotalFrames() = 0;
  virtual IBmlDbgFrame *GetFirst() = 0;
  virtual IBmlDbgFrame *GetNext() = 0;
  virtual IBmlDbgFrame *GetAt(int index) = 0;
  virtual int IsChanged() = 0;
  virtual int IsClipped() = 0;
  virtual int IsFailed() = 0;
  virtual void Dump() = 0;
  virtual ~IBmlDbgStack() {}
};

/* The layer's interface, written into the configuration record (field
 * interactive) by KWO_BML_Initialize with control context 4. Operations
 * 0-14 are the exports of the same names; 15-33 serve interactive sessions
 * (a wrapper of another kind fails with -1 "KWO Interactive mode only
 * available with OPS processes."). Arrays from GetChromoIDs and
 * GetRecallHistory belong to the cookie's transaction. The answers' second
 * value is not used. */
class IKWOInteractive {
 public:
  virtual int CreateKWOProcess(const char *process_name, KWO_BML_ProcessConfig *config) = 0;
  virtual int DestroyKWOProcess(int cookie) = 0;
  virtual int CreateKWOInstance(const char *process_name, KWO_BML_ProcessConfig *config) = 0;
  virtual int StartKWOInstance(int cookie) = 0;
  virtual int DestroyKWOInstance(int cookie) = 0;
  virtual int BeginTransaction(int cookie) = 0;
  virtual int EndTransaction(int cookie) = 0;
  virtual int SetKWOVariable(int cookie, const char *name, KWO_VARIABLE *value) = 0;
  virtual KWO_VARIABLE *GetKWOVariable(int cookie, const char *name) = 0;
  virtual int ExecuteString(int cookie, const char *statement, void *ignored) = 0;
  virtual int SilentExecuteString(int cookie, const char *statement, void *ignored) = 0;
  virtual int Abort(int cookie) = 0;
  virtual const char *GetLastError(int *code) = 0;
  virtual int RegisterOutputCallback(KWO_BML_OutputCallback fn) = 0;
  virtual int UnregisterOutputCallback(KWO_BML_OutputCallback fn) = 0;
  virtual int SetInteractiveCallback(int cookie, KWO_BML_InteractiveCallback fn, void *user_data) = 0;
  virtual int ClearInteractiveCallback(int cookie) = 0;
  virtual int SetTTYDims(int cookie, int lines, int columns) = 0;
  virtual char **GetChromoIDs(int cookie, int kind, int *count) = 0;
  virtual char **GetRecallHistory(int cookie, uint8_t timestamps, int *count) = 0;
  virtual const char *GetRecallBuffer(int cookie, uint8_t older, uint8_t timestamp) = 0;
  virtual int ClearRecallHistory(int cookie) = 0;
  virtual int AnswerResetSessionConfirm(int cookie, int answer, int value) = 0;
  virtual int AnswerMoreQuery(int cookie, int answer, int value) = 0;
  virtual int AnswerGetKeyboard(int cookie, const char *key, int value) = 0;
  virtual int AnswerReadIOLine(int cookie, const char *line, int value) = 0;
  virtual int AnswerReadProgramLine(int cookie, const char *line, int value) = 0;
  virtual int AnswerModalMessage(int cookie, int answer, int value) = 0;
  virtual int UpdateBreakpoints(int cookie, const char *file, const KWO_BML_Breakpoint *records, int count,
                                int clear) = 0;
  virtual int DbgGetStackInfo(int cookie, IBmlDbgStack **out, int max_frames, int include_unchanged) = 0;
  virtual int DbgGetSysvarInfo(int cookie, IBmlDbgHeapSysvars **out, int include_unchanged) = 0;
  virtual int DbgGetHeapInfo(int cookie, IBmlDbgHeapSysvars **out, int include_unchanged) = 0;
  virtual int DbgSetDisplayIndex(int cookie, const void *node, const char *text) = 0;
  virtual int DbgSetValue(int cookie, const void *node, const char *text) = 0;

 protected:
  ~IKWOInteractive() {}
};
#endif
#endif
