/* OPS: the byte protocol between a client process and the out-of-process
 * server kwo_opserver, and its lowest layer shared by both ends: the error
 * record, the error codes and texts, exact-length reads and writes on pipe
 * descriptors, string and scalar-variable framing, and the server-side
 * response writers.
 *
 * Integers travel in the machine's byte order (little-endian x86-64). A wire
 * string is a signed 64-bit byte count and that many bytes, no terminator.
 * A wire variable is a type byte and the value (STRING: a wire string;
 * undefined: one 0 byte). Lengths supplied by the peer are checked before
 * anything is allocated: a negative count, or one above KWO_OPS_MAX_TEXT for
 * a text of any length, is the bad-protocol error 9.
 *
 * All functions answer 1 for success and 0 for failure (with the error
 * record filled when one is given); none prints or throws. */
#ifndef KWO_OPS_H
#define KWO_OPS_H

#include <stdint.h>

#include "kwo/types.h"

KWO_BEGIN_DECLS

typedef struct {
  int32_t code;       /* KWO_OPSErrorCode */
  int32_t sys_kind;   /* 0 none, 1 C library errno, 2 (another system's code; never made here) */
  uint32_t sys_value;
} KWO_OPSError;

enum {
  KWO_OPS_SYSERR_NONE = 0,
  KWO_OPS_SYSERR_ERRNO = 1,
  KWO_OPS_SYSERR_WINDOWS = 2
};

typedef enum {
  KWO_OPS_E_NONE = 0,
  KWO_OPS_E_READ = 1,
  KWO_OPS_E_WRITE = 2,
  KWO_OPS_E_EOF = 3,
  KWO_OPS_E_PIPE = 4,
  KWO_OPS_E_DUP = 5,
  KWO_OPS_E_OPEN = 6,
  KWO_OPS_E_CREATE_PROCESS = 7,
  KWO_OPS_E_RUN_SERVER = 8,
  KWO_OPS_E_BADPROTOCOL = 9,
  KWO_OPS_E_INIT_FAILED = 10,
  KWO_OPS_E_CLOSE = 13,
  KWO_OPS_E_CLOEXEC = 14,
  KWO_OPS_E_NOMEM = 15,
  KWO_OPS_E_OPTIONS = 16,
  KWO_OPS_E_EVENT_CREATE = 17,
  KWO_OPS_E_THREAD_CREATE = 18,
  KWO_OPS_E_WAIT = 19,
  KWO_OPS_E_EVENT_SET = 20,
  KWO_OPS_E_PENDING = 21,
  KWO_OPS_E_INIT_TWICE = 22,
  KWO_OPS_E_NOT_INIT = 23,
  KWO_OPS_E_BAD_ANSWER = 24,
  KWO_OPS_E_RANGE = 25,
  KWO_OPS_E_AFTER_EXIT = 26,
  KWO_OPS_E_UNIX_THREAD = 27,
  KWO_OPS_E_MARSHAL = 28
} KWO_OPSErrorCode;

/* Command codes (client to server). */
typedef enum {
  KWO_OPS_CMD_INIT = 1, KWO_OPS_CMD_SHUTDOWN = 2, KWO_OPS_CMD_STMT = 3, KWO_OPS_CMD_STMT_NOSAVE = 4,
  KWO_OPS_CMD_GET_ERROR_CODE = 5, KWO_OPS_CMD_GET_ERROR_STATE = 6, KWO_OPS_CMD_CLEAR_ERROR_STATE = 7,
  KWO_OPS_CMD_GETIDS = 8, KWO_OPS_CMD_SET_TTY_DIMS = 9, KWO_OPS_CMD_VARINFO_STACK = 10,
  KWO_OPS_CMD_VARINFO_SYSV = 11, KWO_OPS_CMD_VARINFO_HEAP = 12, KWO_OPS_CMD_VAR_SET_VALUE = 13,
  KWO_OPS_CMD_VAR_SET_DISP_IDX = 14, KWO_OPS_CMD_RBUF = 15, KWO_OPS_CMD_RBUF_HISTORY = 16,
  KWO_OPS_CMD_RBUF_CLEAR = 17, KWO_OPS_CMD_UPDATE_BREAKPOINTS = 18
} KWO_OPSCommandCode;

/* Response codes (server to client). */
typedef enum {
  KWO_OPS_RSP_PROTOCOL_FAILURE = 1, KWO_OPS_RSP_INIT_DONE = 2, KWO_OPS_RSP_SHUTDOWN_DONE = 3,
  KWO_OPS_RSP_STMT_DONE = 4, KWO_OPS_RSP_ERROR_CODE = 5, KWO_OPS_RSP_ERROR_STATE = 6,
  KWO_OPS_RSP_ERROR_STATE_CLEARED = 7, KWO_OPS_RSP_GETIDS = 8, KWO_OPS_RSP_TTY_DIMS_SET = 9,
  KWO_OPS_RSP_VARINFO_STACK = 10, KWO_OPS_RSP_VARINFO_SYSV = 11, KWO_OPS_RSP_VARINFO_HEAP = 12,
  KWO_OPS_RSP_VAR_VALUE_SET = 13, KWO_OPS_RSP_VAR_DISP_IDX_SET = 14, KWO_OPS_RSP_RBUF_ENTRY = 15,
  KWO_OPS_RSP_RBUF_HISTORY = 16, KWO_OPS_RSP_RBUF_CLEARED = 17, KWO_OPS_RSP_BREAKPOINTS_UPDATED = 18,
  KWO_OPS_RSP_SET_FOREGROUND = 19, KWO_OPS_RSP_EXIT_DONE = 21, KWO_OPS_RSP_READ_IO_LINE = 22,
  KWO_OPS_RSP_READ_PROG_LINE = 23, KWO_OPS_RSP_PROMPT_CHANGE = 24, KWO_OPS_RSP_GET_KBRD = 25,
  KWO_OPS_RSP_NEW_ROUTINE = 26, KWO_OPS_RSP_DEATH_HINT = 27, KWO_OPS_RSP_RESET_SESSION_CONFIRM = 28,
  KWO_OPS_RSP_RESET_SESSION_DONE = 29, KWO_OPS_RSP_MODAL_MSG = 30, KWO_OPS_RSP_BML_NOTIFY = 31,
  KWO_OPS_RSP_MORE_QUERY = 32, KWO_OPS_RSP_WIDGET_EVENT_ISSUED = 33, KWO_OPS_RSP_SHOW_BREAKPOINT = 34,
  KWO_OPS_RSP_BREAKPOINT_MOVED = 35, KWO_OPS_RSP_DEBUG_SEND = 36, KWO_OPS_RSP_COMPILE_ERROR = 37,
  KWO_OPS_RSP_OPEN_FILE = 38, KWO_OPS_RSP_COMPILER_OPEN_FILE = 39, KWO_OPS_RSP_PATH_CHANGE = 40,
  KWO_OPS_RSP_HELP_TOPIC = 41, KWO_OPS_RSP_WORKING_DIR_CHANGE = 42, KWO_OPS_RSP_DELVAR = 43,
  KWO_OPS_RSP_KWO_NOTIFY = 44, KWO_OPS_RSP_VARIABLES_CHANGED = 45
} KWO_OPSResponseCode;
#define KWO_OPS_MAX_RESPONSE 45

/* Interrupt-pipe bytes. */
#define KWO_OPS_INTERRUPT 1
#define KWO_OPS_INTERRUPT_END 255

/* Largest text of any length a reader accepts from its peer (1 GiB). */
#define KWO_OPS_MAX_TEXT ((int64_t)1 << 30)

/* ---- errors */
KWO_EXPORT const char *KWO_OPSGetErrorString(const KWO_OPSError *err);
KWO_EXPORT const char *KWO_OPSCoreGetErrorString(const KWO_OPSError *err);
KWO_EXPORT int KWO_OPSFatalError(const KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCoreFatalError(const KWO_OPSError *err);
/* 1 when a system-error text was written into buf (capacity bytes), else 0. */
KWO_EXPORT int KWO_OPSCoreGetSyserrorString(const KWO_OPSError *err, char *buf, int capacity);
KWO_EXPORT int KWO_OPSGetSyserrorString(const KWO_OPSError *err, char *buf, int capacity);
KWO_EXPORT void KWO_OPSCoreErrorBadprotocol(KWO_OPSError *err);
KWO_EXPORT void KWO_OPSCoreErrorNosyscode(int code, KWO_OPSError *err);
/* The code with the calling thread's errno. */
KWO_EXPORT void KWO_OPSCoreErrorSyscode(int code, KWO_OPSError *err);
/* Prints "<program>: abort: <reason>" on standard output and exits with status 1. */
KWO_EXPORT __attribute__((noreturn)) void KWO_OPSCoreAbort(const char *program, const KWO_OPSError *err);
KWO_EXPORT __attribute__((noreturn)) void KWO_OPSAbort(const char *program, const KWO_OPSError *err);

/* ---- pipe I/O on descriptors */
KWO_EXPORT int KWO_OPSCoreRead(int fd, void *buf, int64_t count, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCoreWrite(int fd, const void *buf, int64_t count, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCoreWriteString(int fd, const char *text, int64_t length, KWO_OPSError *err);
/* Into capacity bytes: the first capacity-1 bytes kept and terminated, the rest read and dropped. */
KWO_EXPORT int KWO_OPSCoreReadString(int fd, char *buf, uint64_t capacity, KWO_OPSError *err);
/* Any length up to KWO_OPS_MAX_TEXT into *buf (malloc'ed, grown here, freed by the caller with free). */
KWO_EXPORT int KWO_OPSCoreReadStringVarLen(int fd, uint64_t *length, char **buf, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCoreWriteKWOVariable(int fd, const KWO_VARIABLE *var, KWO_OPSError *err);
/* A scalar into *var (zeroed first); a STRING's text goes to *strbuf (as for ReadStringVarLen). */
KWO_EXPORT int KWO_OPSCoreReadKWOVariable(int fd, KWO_VARIABLE *var, char **strbuf, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCoreResponseNeedsAnswer(int response);

/* ---- server side */
KWO_EXPORT int KWO_OPSServerSendResponseCode(int fd, int code, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSServerSendResponseErrstate(int fd, int code, int kind, uint32_t value, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSServerReadAnswerResponseCode(int fd, int expected, KWO_OPSError *err);
/* Reads the error-state tail of a completion response into err (code 0 leaves err alone). */
KWO_EXPORT int KWO_OPSCoreReadErrstate(int fd, KWO_OPSError *tail, KWO_OPSError *err);

/* ---- client library
 * One client handle per server. The server is started with posix_spawn: its
 * command, response, answer and interrupt ends on descriptors 3, 4, 5 and 6
 * (their numbers also on its command line, -1 for a missing answer pipe),
 * its standard output and error on 1 and 2. Every wait on the server is
 * bounded where the server may be gone: shutdown waits at most 5 s, then
 * kills it. SIGPIPE is ignored; a write to a gone server is error 2. */
typedef struct KWO_OPSClient_s KWO_OPSClient;

enum {
  KWO_OPS_OPT_EVENTS = 0x1,        /* the event-code list is given */
  KWO_OPS_OPT_STDOUT_PIPE = 0x2,   /* server output to a pipe the caller drains */
  KWO_OPS_OPT_STDERR_PIPE = 0x4,
  KWO_OPS_OPT_STDOUT_FILE = 0x8,   /* to the named file, created anew */
  KWO_OPS_OPT_STDERR_FILE = 0x10,
  KWO_OPS_OPT_STDERR_TO_STDOUT = 0x20,
  KWO_OPS_OPT_SERVER_DIR = 0x40,   /* kwo_opserver lies in server_dir */
  KWO_OPS_OPT_COMPILE_ERR_ANSWER = 0x100
};

typedef struct {
  uint32_t flags;
  const int32_t *event_codes;
  int32_t n_event_codes;
  const char *stdout_file;
  const char *stderr_file;
  const char *server_dir;
} KWO_OPSClientOptions;

typedef struct {
  uint32_t options;     /* interpreter options; 0x20000 sends the arguments */
  int32_t argc;
  char **argv;
  uint64_t app_window;  /* sent with 0x40000 */
} KWO_OPSInitBlock;

/* Completion bodies (fields in wire order, natural alignment). */
typedef struct {
  uint8_t stdout_written, stderr_written, init_failed;
} KWO_OPSBodyInitDone;
typedef struct {
  uint8_t value;            /* 1 when the interpreter's input is exhausted (EXIT ran) */
  uint8_t stdout_written, stderr_written;
  char timestamp[64];
  uint8_t error_reported;
} KWO_OPSBodyStmtDone;
typedef struct {
  int32_t code;
} KWO_OPSBodyErrorCode;
typedef struct {
  char name[1001];
  char block[1001];
  int32_t code;
  int32_t sys_code;
  char sys_code_type[1001];
  char msg[2049];
  char sys_msg[2049];
} KWO_OPSBodyErrorState;
typedef struct {
  int32_t exit_status;
} KWO_OPSBodyExitDone;

/* Event and interactive bodies (texts cut to their field sizes). */
typedef struct {
  char prompt[128];          /* 22, 23, 24 */
} KWO_OPSBodyPrompt;
typedef struct {
  uint8_t wait;              /* 25 */
} KWO_OPSBodyGetKbrd;
typedef struct {
  uint8_t flag1, flag2;      /* 26 */
  char name[1000];
} KWO_OPSBodyNewRoutine;
typedef struct {
  uint8_t flag;              /* 27 */
} KWO_OPSBodyDeathHint;
typedef struct {
  uint8_t flag1, flag2;      /* 30 */
  char caption[128];
  char message[4096];
} KWO_OPSBodyModalMsg;
typedef struct {
  int32_t code;              /* 31 */
  char text1[2049];
  char text2[2049];
} KWO_OPSBodyBMLNotify;
/* A breakpoint record: command 18 and response 34 (2072 bytes). */
typedef struct {
  char file[1025];
  int32_t line;
  int32_t kind;              /* 4 clears; 1 sets enabled; others set disabled */
  uint8_t once;
  int32_t after;
  uint8_t keep_line;
  char condition[1025];
} KWO_OPSBreakpoint;
typedef struct {
  char file[1025];           /* 35 */
  int32_t old_line, new_line;
} KWO_OPSBodyBreakpointMoved;
typedef struct {
  char text[1025];           /* 36 */
  int32_t value;
  char text2[1025];
  int32_t error_code;
} KWO_OPSBodyDebugSend;
typedef struct {
  char file[1025];           /* 37 */
  int32_t line, value1, value2;
} KWO_OPSBodyCompileError;
typedef struct {
  char file[1025];           /* 38 */
  uint8_t flag;
} KWO_OPSBodyOpenFile;
typedef struct {
  char text[1025];           /* 39, 41, 42 */
} KWO_OPSBodyFileText;
typedef struct {
  int64_t length;            /* 40: the text stays in the handle until the next 40 */
  const char *path;
} KWO_OPSBodyPathChange;
typedef struct {
  char name[1001];           /* 43 */
} KWO_OPSBodyDelvar;
typedef struct {
  const char *name;          /* 44: texts stay in the handle until the next 44 */
  KWO_VARIABLE value1, value2;
} KWO_OPSBodyKWONotify;
typedef struct {
  uint32_t kind;             /* 8: then count names with KWO_OPSGetXDataCmdGetids */
  int32_t count;
} KWO_OPSBodyGetids;
typedef struct {
  uint8_t success;           /* 13, 14 */
  int32_t owner;
} KWO_OPSBodyVarSet;
typedef struct {
  char line[32768];          /* 15 */
} KWO_OPSBodyRbufEntry;
typedef struct {
  int32_t count;             /* 16: then count lines with KWO_OPSGetXDataCmdRbufHistory */
} KWO_OPSBodyRbufHistory;

/* The variable mirror of responses 10, 11 and 12 (kept in the handle). */
typedef struct KWO_OPSVarNode_s {
  struct KWO_OPSVarNode_s *next;
  struct KWO_OPSVarNode_s *children;
  int64_t *display_index;    /* 8 indices, or null (all zero) */
  char *owner_name;          /* common block or class, or null */
  uint8_t change_flags;      /* of the last report; 0 when it left the node alone */
  uint8_t type;
  uint8_t n_dims;
  uint8_t attributes;
  uint64_t handle;           /* quoted in commands 13 and 14 */
  int32_t child_count;
  char name[1001];
  char *value_text;
  char *display_value;       /* the element at the display index, or null */
} KWO_OPSVarNode;
typedef struct {
  KWO_OPSVarNode *variables;
  int32_t level;
  uint8_t flags;             /* of the last report: 0x1 routine, 0x2 location, 0x4 variables */
  char routine[1001];
  uint8_t location_flags;    /* 0x1 file, 0x2 line */
  char file[1025];
  int32_t line;
  int32_t variable_count;
} KWO_OPSFrame;
typedef struct {
  int32_t frames;            /* 10 */
  int32_t total;
  uint8_t failed, changed;
  KWO_OPSFrame *frame;       /* frames entries, the main level first */
} KWO_OPSBodyStack;
typedef struct {
  int32_t count;             /* 11, 12 */
  uint8_t failed, changed;
  KWO_OPSVarNode *first;
} KWO_OPSBodyVarList;

KWO_EXPORT KWO_OPSClient *KWO_OPSInit(const KWO_OPSClientOptions *options, const KWO_OPSInitBlock *init,
                                      KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdKWOStmt(KWO_OPSClient *c, const char *statement, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdKWOStmtNoSave(KWO_OPSClient *c, const char *statement, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdGetErrorCode(KWO_OPSClient *c, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdGetErrorState(KWO_OPSClient *c, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdClearErrorState(KWO_OPSClient *c, KWO_OPSError *err);
/* Reads one response byte; expected 0 accepts any code, else another code is error 9. */
KWO_EXPORT int KWO_OPSGetResponseCode(KWO_OPSClient *c, int expected, int *code, KWO_OPSError *err);
/* Reads the body of the response just read into body (a KWO_OPSBody* record or null).
 * For a completion the error-state tail goes to err; the result is 1 when its code is 0. */
KWO_EXPORT int KWO_OPSGetResponseBody(KWO_OPSClient *c, int code, void *body, KWO_OPSError *err);
/* Reads responses and their bodies until the awaited completion arrived; 1 when its tail was 0. */
KWO_EXPORT int KWO_OPSProcessResponseUntil(KWO_OPSClient *c, int awaited, void *body, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdGetids(KWO_OPSClient *c, uint32_t kind, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdSetTTYDims(KWO_OPSClient *c, int32_t lines, int32_t columns, KWO_OPSError *err);
/* frames: -1 for all, else at least 2 (error 25). */
KWO_EXPORT int KWO_OPSCmdGetVarInfoStack(KWO_OPSClient *c, int32_t frames, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdGetVarInfoSysv(KWO_OPSClient *c, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdGetVarInfoHeap(KWO_OPSClient *c, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdVarSetValue(KWO_OPSClient *c, uint64_t handle, const char *text, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdVarSetDispIdx(KWO_OPSClient *c, uint64_t handle, const char *text, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdRbuf(KWO_OPSClient *c, int older, int timestamp, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdRbufHistory(KWO_OPSClient *c, int timestamp, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdRbufClear(KWO_OPSClient *c, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSCmdUpdateBreakpoints(KWO_OPSClient *c, const char *file, const KWO_OPSBreakpoint *records,
                                           int32_t count, int clear, KWO_OPSError *err);
/* Reads one error-state tail and clears the pending command; 1 when its code is 0 or 1. */
KWO_EXPORT int KWO_OPSCmdKWOStmtResponseErrstate(KWO_OPSClient *c, KWO_OPSError *err);
/* One extra string after completions 8 and 16, into capacity bytes. */
KWO_EXPORT int KWO_OPSGetXDataCmdGetids(KWO_OPSClient *c, char *buf, uint64_t capacity, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSGetXDataCmdRbufHistory(KWO_OPSClient *c, char *buf, uint64_t capacity, KWO_OPSError *err);
/* Writes the node's display index as "[ 2, 5 ]" (empty without dimensions); buf holds 198 bytes. */
KWO_EXPORT void KWO_OPSFormatDisplayIndex(const KWO_OPSVarNode *node, char *buf);
/* Answers to the response last read (error 24 when it is another). */
KWO_EXPORT int KWO_OPSAnswerKWOInitFailure(KWO_OPSClient *c, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSAnswerReadIOLine(KWO_OPSClient *c, const char *line, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSAnswerReadProgLine(KWO_OPSClient *c, const char *line, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSAnswerGetKbrd(KWO_OPSClient *c, uint32_t key, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSAnswerResetSessionConfirm(KWO_OPSClient *c, int confirm, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSAnswerModalMsg(KWO_OPSClient *c, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSAnswerMoreQuery(KWO_OPSClient *c, int go_on, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSAnswerCompileErrConfirm(KWO_OPSClient *c, KWO_OPSError *err);
KWO_EXPORT void KWO_OPSSendInterrupt(KWO_OPSClient *c);
/* Ends the session and frees the handle; exit_code gets the server's status (1 when unknown). */
KWO_EXPORT int KWO_OPSShutdown(KWO_OPSClient *c, int abort, uint32_t *exit_code, KWO_OPSError *err);
KWO_EXPORT int KWO_OPSAccessModeAbort(const KWO_OPSClient *c);
KWO_EXPORT int KWO_OPSAccessModeCurrentCommand(const KWO_OPSClient *c);
KWO_EXPORT int KWO_OPSAccessPID(const KWO_OPSClient *c);
KWO_EXPORT int KWO_OPSAccessPipeResponse(const KWO_OPSClient *c);
KWO_EXPORT int KWO_OPSAccessPipeStdout(const KWO_OPSClient *c);
KWO_EXPORT int KWO_OPSAccessPipeStderr(const KWO_OPSClient *c);

KWO_END_DECLS

#endif
