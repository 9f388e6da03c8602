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
  int32_t mask;            /* bit 0: control context given */
  int32_t control_context; /* 1 in process, 2 out of process, 4 interactive */
} KWO_BML_ProcessConfig;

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

/* Output of every session: (process name or null in process, text). */
typedef void (*KWO_BML_OutputCallback)(const char *process, const char *text);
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
