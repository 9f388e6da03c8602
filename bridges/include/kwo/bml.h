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

#ifdef __cplusplus
}
#endif
#endif
