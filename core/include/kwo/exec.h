/* Start-up, executive loop, command input, command line, statement entry points, shutdown, line input and host callbacks. */
#ifndef KWO_EXEC_H
#define KWO_EXEC_H

#include "kwo/types.h"
#include "kwo/interp.h"

KWO_BEGIN_DECLS

/* ======================================================================
 * Start-up
 * ====================================================================== */

typedef struct {
  uint32_t options;   /* KWO_INIT_* option bits */
  void *app_window;   /* valid only with KWO_INIT_APPWINDOW */
} KWO_INIT_OPTIONS;

enum {
  KWO_INIT_RUNTIME = 0x4,
  KWO_INIT_GUI = 0x20,
  KWO_INIT_QUIET = 0x40,
  KWO_INIT_HOST_EVENTLOOP = 0x1000,
  KWO_INIT_FRONTEND1 = 0x10000,
  KWO_INIT_APPWINDOW = 0x40000,
  KWO_INIT_NOINTERRUPT = 0x80000,
  KWO_INIT_NOEXTERR = 0x100000,
  KWO_INIT_KEEP_CWD = 0x400000,
  KWO_INIT_HOST_CWD = 0x800000, /* the host's directory stays unless KWO_START_DIR names one */
  KWO_INIT_FRONTEND2 = 0x2000000
};

/* Start-up flag word (bits 0x80 and above 0x200 belong to other parts). */
enum {
  KWO_SF_FRONTEND1 = 0x1,
  KWO_SF_FRONTEND2 = 0x2,
  KWO_SF_HOSTED = 0x4,        /* no statement reading: the host feeds statements */
  KWO_SF_WIDGETS = 0x8,
  KWO_SF_QUIET = 0x10,
  KWO_SF_RUNTIME = 0x40,
  KWO_SF_NOSAVEPRO = 0x80,    /* .sav routine files not tried */
  KWO_SF_NOINTERRUPT = 0x100,
  KWO_SF_NOEXTERR = 0x200
};
extern KWO_EXPORT uint32_t KWO_STARTUP_FLAGS;

#define KWO_VERSION_MAJOR 9
#define KWO_VERSION_MINOR 2
#define KWO_VERSION_SUBMINOR 0

KWO_EXPORT int KWO_Win32Init(uint32_t options, void *unused, void *app_window);
KWO_EXPORT int KWO_Initialize(KWO_INIT_OPTIONS *options);
KWO_EXPORT int KWO_InitializeInternal(KWO_INIT_OPTIONS *options, int unused, int not_runtime);
KWO_EXPORT int KWO_Main(int argc, char **argv);
KWO_EXPORT int KWO_RuntimeExec(const char *file);
KWO_EXPORT const char *KWO_Version_String(void);
KWO_EXPORT const char *KWO_Version_String_NoSubminor(void);
KWO_EXPORT int KWO_Version_Int(void);
KWO_EXPORT const char *KWO_Folder_Version(void);
KWO_EXPORT const char *KWO_Revision_String(void);
KWO_EXPORT const char *KWO_BuildDate(void);
void KWO_PrintBanner(void);
void KWO_PrintMotd(void);
void KWO_CheckStructLayout(void);
void KWO_MainProgramInit(void);

/* ======================================================================
 * Compiled-routine record
 *
 * The code area holds code_size bytes from code; the data area (symbol
 * records, constants, the keyword-name array) holds data_size bytes ending
 * at data_end, its records at negative distances from data_end. A record
 * that owns its buffers (flag 0x10) has the two areas in two allocations of
 * its own, so growing the data area never moves code that is running.
 * ====================================================================== */

enum {
  PROBLK_F_FUNCTION = 0x1,
  PROBLK_F_KEYWORDS = 0x2,
  PROBLK_F_ACTIVE = 0x4,        /* a routine with loops has a frame active without loop-state save */
  PROBLK_F_EXTRA = 0x8,
  PROBLK_F_OWNBUF = 0x10,       /* the buffer belongs to the record */
  PROBLK_F_METHOD = 0x20,
  PROBLK_F_LIFECYCLE = 0x40,
  PROBLK_F_OBSOLETE = 0x80,
  PROBLK_F_PROFILED = 0x100,
  PROBLK_F_REF_EXTRA = 0x200,
  PROBLK_F_HIDDEN = 0x400,
  PROBLK_F_STRICTARR = 0x800,
  PROBLK_F_DEFINT32 = 0x1000,
  PROBLK_F_STRICTARRSUBS = 0x2000,
  PROBLK_F_LOGICAL_PREDICATE = 0x4000,
  PROBLK_F_STATIC = 0x8000,
  PROBLK_F_NOSAVE = 0x10000,
  PROBLK_F_FLOAT64 = 0x20000,
  PROBLK_F_RESTORED = 0x40000   /* restored from a save file, which its first line record names */
};

#ifndef KWO_PROBLK_DEFINED
#define KWO_PROBLK_DEFINED
struct PROBLK_s {
  KWO_IDENT *name;
  uint32_t flags;         /* PROBLK_F_* */
  UCHAR *code;            /* code area at the front of the buffer (NULL while not compiled) */
  int32_t code_size;      /* bytes allocated for code */
  int32_t data_size;      /* bytes allocated for the data area */
  UCHAR *pos;             /* code position: the start of the code after a compilation */
  int32_t code_len;       /* bytes of code in use */
  int32_t nlocals;        /* local cells of a frame */
  UCHAR *data_end;        /* end of the data area (code + code_size + data_size) */
  int32_t stack_need;     /* maximum operand-stack depth of the routine */
  int32_t stmt_stack_need;/* slots of the statement last compiled here at the executive level */
  int32_t nparams;
  int32_t data_len;       /* bytes of the data area in use, counted back from data_end */
  uint32_t first_sym;     /* distance of the first symbol record (0 none) */
  uint32_t sym_free;      /* free list of symbol records (distance, 0 none) */
  uint32_t kw_names;      /* distance of the keyword-name array (0 none) */
  int32_t capacity;       /* fixed code capacity of an execute buffer (0: grows) */
  int32_t last_line_file; /* offset of the most recent OP_LINE_FILE (-1 none) */
  int32_t first_line;     /* offset of the first line record (-1 none); it names the source file */
  int32_t loop_chain;     /* offset of the most recent loop set-up instruction */
  uint16_t loop_count;
  int64_t mtime;          /* source modification time when compiled (0 unknown) */
};
#endif

KWO_EXPORT PROBLK *KWO_ProgramBlockAlloc(void);
KWO_EXPORT void KWO_ProgramBlockInit(PROBLK *rec);
/* Gives the record one buffer of code_size + data_size bytes keeping code
 * and data; 1 on success, else the action is performed and 0 returned. */
KWO_EXPORT int KWO_ProgramBlockResize(PROBLK *rec, int32_t code_size, int32_t data_size,
                                      const char *use, int action, KWO_MSG_ERRSTATE *errstate);
/* Stores a compiled routine in UserProcedures / UserFunctions (by flag 0x1).
 * With keep set, an existing compiled record is kept and 0 returned; else 1. */
KWO_EXPORT int KWO_ProgramBlockSave(PROBLK *rec, int keep);
KWO_EXPORT void KWO_ProgramBlockFree(PROBLK *rec);
/* Source file name from the first line record, or NULL. */
KWO_EXPORT const char *KWO_ProgramBlockSourceName(PROBLK *rec);
/* Offset of the instruction after the one at offset. */
KWO_EXPORT int instruction_length(PROBLK *rec, int offset);

/* The main program ("$MAIN$"). */
extern KWO_EXPORT PROBLK KWO_MainProgram;
KWO_EXPORT PROBLK *KWO_GetMainProg(void);

/* ======================================================================
 * Compiler driver and command input
 * ====================================================================== */

#define KWO_CMDBUF_SIZE 32766
/* The command-line input buffer shared with the scanner: the line last read
 * (NUL-terminated), its length and the scanner's position in it. */
extern KWO_EXPORT char KWO_ExecCmdBuf[KWO_CMDBUF_SIZE + 2];
extern KWO_EXPORT int KWO_ExecCmdLen;
extern KWO_EXPORT int KWO_ExecCmdPos;
KWO_EXPORT char *KWO_ExecLineBuffer(void);
/* Top of the command input stack: 1 when a file is on top (above the floor),
 * with its current line, display name and obsolete-library byte. */
KWO_EXPORT int KWO_InputStackTop(int *line, KWO_STRING **file, int *obsolete);
/* The executive's command counter (line number of terminal input). */
KWO_EXPORT int KWO_ExecCommandCount(void);

/* The compiler's state (KWO_CompileState, kwo/compiler.h) is shared with the
 * driver: it sets routine, single_statement, auto_end, retry_allowed and reads
 * errors, retry_request and depth_max after KWO_Parse. */
/* Set while compiling a string: no further lines are read (end of input). */
extern KWO_EXPORT int KWO_ExecCompileFromString;
/* Second option word of .RUN (-d). */
extern KWO_EXPORT int KWO_CompileOption2;

KWO_EXPORT int KWO_ExecReadCommand(int echo);
KWO_EXPORT int KWO_ExecPushCommandFile(const char *name);
/* Top of the command input stack: current line number (the executive's
 * command counter when no file is open), display name (NULL when none),
 * and whether the file belongs to an obsolete library. */
KWO_EXPORT int KWO_InputStackLine(void);
KWO_EXPORT const char *KWO_InputStackFileName(void);
KWO_EXPORT int KWO_InputStackObsolete(void);
KWO_EXPORT int KWO_InputStackDepth(void);
/* Opens a batch or routine file and pushes it; returns nonzero (the stream)
 * when pushed; NULL when not found or restored from a save file instead. */
KWO_EXPORT void *KWO_InputStackPushFile(const char *name, int as_given, int cache, int *restored,
                                         const char *display, int unused, int restore_flags);
KWO_EXPORT void KWO_InputStackPop(void);
/* The save file the last KWO_InputStackPushFile restored in place of a
 * routine file (the resolvers name it in their notice). */
KWO_EXPORT const char *KWO_InputStackRestoredPath(void);
/* Raise and restore the floor for a nested reader. */
KWO_EXPORT int KWO_InputStackRaiseFloor(void);
KWO_EXPORT void KWO_InputStackRestoreFloor(int old_floor);

/* kinds for KWO_RoutineFileOpen */
enum { KWO_RFILE_PRO = 0x1, KWO_RFILE_SAV = 0x2, KWO_RFILE_ASIS = 0x4 };
/* Finds and opens a routine file; returns a FILE* (as void*) or NULL; path
 * receives the opened path (1025 bytes), found_kind 1, 2 or 4. */
KWO_EXPORT void *KWO_RoutineFileOpen(const char *name, int kinds, int cache, int unused, char *path,
                                      int *found_kind);
KWO_EXPORT int KWO_RoutineFileExists(const char *name);
/* Source path and first line of a compiled routine by name (functions first). */
KWO_EXPORT int KWO_RoutineSourceLocation(const char *name, const char **path, int *line);

KWO_EXPORT int KWO_ExecCompileFiles(const char *args, int tell_host);
KWO_EXPORT int KWO_CompileInputFile(KWO_IDENT *name, int whole_file, int kind, int keep);
KWO_EXPORT uint8_t *KWO_CompileCommandLine(uint8_t *code, int *len, int mode);
/* Compiles one program unit from the current input (the input stack, or the
 * text given to the scanner): 1 compiled (a procedure or function is saved,
 * a main program installed), 0 compiled with errors, -1 stopped by an error,
 * 2 the input held no further unit. */
KWO_EXPORT int KWO_CompileUnit(void);
/* Empties the compiler's symbol-offset tree and constant trees. */
KWO_EXPORT void KWO_CompilerResetSymbols(int mode);

/* ======================================================================
 * Executive
 * ====================================================================== */

enum { KWO_EXEC_INTERACTIVE = 1, KWO_EXEC_STRINGS = 2, KWO_EXEC_CALL = 3 };

/* Request word (shared with the interrupt flag). */
enum {
  KWO_REQ_INTERRUPT = 1,
  KWO_REQ_CLOSE_FILES = 2,
  KWO_REQ_LEAVE = 4,
  KWO_REQ_TRACE = 5,
  KWO_REQ_STEPOVER = 6,
  KWO_REQ_RESET = 7,
  KWO_REQ_FULL_RESET = 8
};
extern KWO_EXPORT volatile uint16_t KWO_ExecRequest;

/* Interpreter state bits for hosts. */
enum {
  KWO_INTERP_STATE_STOPPED = 0x1,
  KWO_INTERP_STATE_WAITING = 0x2,
  KWO_INTERP_STATE_CALLED = 0x4,
  KWO_INTERP_STATE_WAITING_MAIN = 0x8,
  KWO_INTERP_STATE_MAINPROG = 0x10
};

/* Mode 1: strings are command files run first; mode 2: statements; mode 3:
 * strings points to the pointer to a KWO_CALL_RECORD (pass
 * (char **)&record_pointer), the call runs and the executive returns when it
 * has finished. */
KWO_EXPORT int KWO_Executive(int mode, int count, char **strings);
KWO_EXPORT int KWO_GetInterpreterState(void);
/* Deletes the main level's variables (.RNEW and the session reset). */
KWO_EXPORT void KWO_MainVarsDelete(void);
KWO_EXPORT int KWO_IsFileCompiled(const char *path);
KWO_EXPORT int KWO_IsMainProg(const char *path);
KWO_EXPORT void KWO_FrameResize(int n_locals, int unused1, int unused2, const char *msg_arg);
/* Step count handed to the interpreter for .STEP / .SKIP (0: run freely). */
extern KWO_EXPORT int KWO_ExecStepCount;
/* Set when .RUN or .COMPILE compiled a main program; cleared by resets and .RNEW. */
extern KWO_EXPORT int KWO_ExecMainPresent;

typedef void (*KWO_EXIT_HANDLER)(void);
KWO_EXPORT void *KWO_ExitRegister(KWO_EXIT_HANDLER fn);
KWO_EXPORT void KWO_ExitUnregister(KWO_EXIT_HANDLER fn);
/* Runs and drops the exit handlers that live in the library `handle` (a
   dlopen handle), before it is unloaded. */
KWO_EXPORT void KWO_ExitRunInLibrary(void *handle);
KWO_EXPORT void KWO_ExitRunAll(void);

/* ======================================================================
 * Command line, statement entry points, shutdown
 * ====================================================================== */

KWO_EXPORT const char *KWO_CmdLineProcess(int *argc, char **argv, uint32_t *options, char **save_file,
                                          char **statement);
KWO_EXPORT const char *KWO_CmdLineCheckUnknown(int argc, char **argv);
KWO_EXPORT int KWO_Execute(int count, char **statements);
KWO_EXPORT int KWO_ExecuteStr(const char *statement);
KWO_EXPORT int KWO_ExecuteStr2(const char *statement, int *exit_out);
KWO_EXPORT int KWO_ExecuteCommandFromCmdLine(const char *statement);
/* KWO_GetExitStatus is declared in kwo/interp.h. */
KWO_EXPORT int KWO_InitInternalThroughPref(void);
/* Type 1, 2, 3: sets (wait non-zero) or clears bit 0x10, 0x01 or 0x04 of
 * KWO_WinGuiState (kwo/winloop.h) and answers the bit's previous value
 * (0x10, 1 or 4, or 0). Other types change nothing and answer -1. */
KWO_EXPORT int KWO_SetWait(int kind, int wait);
KWO_EXPORT int KWO_BailOut(int request);
/* Long kernels poll for a user interrupt between blocks of about
 * KWO_INTERRUPT_BLOCK elements. KWO_InterruptPending is a relaxed load or
 * two, safe on pool threads, which stop their share early when it answers 1;
 * on the interpreter's thread KWO_InterruptCheck then ends the running
 * routine with KWO_M_SIGINT (KWO_InterruptRaise). An interrupt is pending
 * for a kernel when a statement boundary would stop for it: the request word
 * and the run state both say so (one that came before the statement started
 * is dropped there). Only the interpreter's thread clears them, so work that
 * stopped early always finds the interrupt still pending there. */
#define KWO_INTERRUPT_BLOCK ((KWO_MEMINT)1 << 20)
static inline int KWO_InterruptPending(void) {
  return __atomic_load_n(&KWO_ExecRequest, __ATOMIC_RELAXED) == KWO_REQ_INTERRUPT &&
         __atomic_load_n(&KWO_InterpRunState, __ATOMIC_RELAXED) == KWO_RUN_INTERRUPT &&
         !(__atomic_load_n(&KWO_STARTUP_FLAGS, __ATOMIC_RELAXED) & KWO_SF_NOINTERRUPT);
}
KWO_EXPORT void KWO_InterruptRaise(void);
static inline void KWO_InterruptCheck(void) {
  if (KWO_InterruptPending()) KWO_InterruptRaise();
}
/* For loops whose steps differ in size (a partition pass, a grid row, one
 * string): *work counts what was done since the last poll; KWO_InterruptDue
 * adds a step's share and, once a block's worth has passed, answers whether
 * an interrupt is pending (safe on pool threads, as KWO_InterruptPending). */
static inline int KWO_InterruptDue(KWO_MEMINT *work, KWO_MEMINT step) {
  if ((*work += step) < KWO_INTERRUPT_BLOCK) return 0;
  *work = 0;
  return KWO_InterruptPending();
}
/* For sessions that run without a user at a terminal (statements piped in,
 * -e): with on set, KWO_Cleanup ends a session in which a line failed (an
 * error reached the executive) with status 1, unless EXIT gave STATUS=. */
KWO_EXPORT void KWO_ExecSetFailureStatus(int on);
/* Exit status: the one EXIT gave, or 1 after a failure (above). */
KWO_EXPORT int KWO_Cleanup(int just_cleanup);
/* User arguments of the command line (-arg, -args), for COMMAND_LINE_ARGS. */
KWO_EXPORT int KWO_CmdLineUserArgs(char ***args);
/* A preference value given on the command line (-KWO_NAME value), or NULL. */
KWO_EXPORT const char *KWO_CmdLinePrefValue(const char *name);

/* ======================================================================
 * Line input, command recall and journal
 * ====================================================================== */

enum {
  KWO_RLINE_F_CONTINUE = 0x1,
  KWO_RLINE_F_PENDING = 0x2,
  KWO_RLINE_F_NOSAVE = 0x4,
  KWO_RLINE_F_NOJOURNAL = 0x8,
  KWO_RLINE_F_COMMENT = 0x10
};
enum {
  KWO_RLINE_OPT_NOSAVE = 0x1,
  KWO_RLINE_OPT_NOJOURNAL = 0x2,
  KWO_RLINE_OPT_COMMENT = 0x4,
  KWO_RLINE_OPT_MAINLEVEL = 0x10,
  KWO_RLINE_OPT_PROMPT = 0x800000,
  KWO_RLINE_OPT_CONTINUATION = 0x1000000,
  KWO_RLINE_OPT_READ = 0x2000000
};
#define KWO_RLINE_BUFSIZE 32768

typedef struct {
  int flags;
  int options;
  void *input_stream;
  int prompt_len;
  const char *prompt;
  KWO_STRING line;        /* text in a static buffer of KWO_RLINE_BUFSIZE bytes */
  int max_len;
} KWO_RLINE_STATE;

typedef struct {
  int size;
  int next;
  int past_oldest;
  int position;
  int depth;
  KWO_STRING *entries;
} KWO_RBUF_STATE;

/* Input-buffer record for KWO_RlineReadLine. */
typedef struct {
  char *buf;
  int size;
  int len;
  int start;
} KWO_RLINE_INBUF;

KWO_EXPORT char *KWO_Rline(char *buf, int size, int unit, void *ptr, int ignored, const char *prompt,
                           int options);
KWO_EXPORT KWO_RLINE_STATE *KWO_RlineGetState(void);
KWO_EXPORT void KWO_RlineSetStdinOptions(int options);
/* For a host's line editor: waits until fd has data to read (1), running the
 * event loop meanwhile (windows repaint, widget timeouts fire). At the main
 * prompt it answers 2 instead when fired timers or queued events wait for the
 * interpreter: the editor then stores its line so far in the line-input
 * state and answers 2 itself; the next read continues that line (its cont
 * argument is 1). A host whose editor waits this way where it would block (in
 * its own terminal mode, its prompt drawn) calls KWO_RlineSetHostWaits(1),
 * and the core no longer waits before asking it for a line. */
KWO_EXPORT int KWO_RlineWaitInput(int fd);
KWO_EXPORT void KWO_RlineSetHostWaits(int on);
KWO_EXPORT void KWO_RbufClear(void);
KWO_EXPORT const char *KWO_RbufGetCurrentTimestamp(void);
KWO_EXPORT KWO_RBUF_STATE *KWO_RbufGetState(void);
KWO_EXPORT KWO_STRING *KWO_RbufRecall(int direction);
KWO_EXPORT int KWO_RbufReset(void);
KWO_EXPORT void KWO_Rbuf_Hide_Timestamp(KWO_STRING *s);
KWO_EXPORT void KWO_Rbuf_Unhide_Timestamp(KWO_STRING *s);
KWO_EXPORT void KWO_Logit(const char *text);
char *KWO_RlineReadLine(char *buf, int size, KWO_RLINE_INBUF *inbuf, const char *prompt, int options);
void KWO_RlineCommit(void);
void KWO_RbufInit(void);
void KWO_RbufAdd(const char *text);
int KWO_RbufResize(int n);
KWO_VARIABLE *KWO_RbufGetCommands(int timestamps);
void KWO_RbufHelp(int timestamps);
void KWO_RbufLoadHistory(void);
void KWO_RbufSaveHistory(void);
void KWO_JournalOutput(const char *text);
/* Journal unit (storage of !JOURNAL), 0 when not journaling. */
extern KWO_EXPORT int KWO_JournalUnit;
extern int KWO_JournalAll;

/* ======================================================================
 * Host callbacks
 * ====================================================================== */

typedef int64_t (*KWO_UICB_BMLNOTIFY)(int64_t objid, const char *s1, const char *s2);
typedef void (*KWO_UICB_BREAKPOINTMOVED)(const char *file, int line_req, int line_used);
typedef void (*KWO_UICB_COMPILEROPENFILE)(const char *path);
typedef void (*KWO_UICB_DEATHHINT)(int just_cleanup);
typedef int (*KWO_UICB_DEBUGSEND)(const char *file, int line, const char *routine);
typedef void (*KWO_UICB_DELVAR)(const char *name);
typedef void (*KWO_UICB_EXITDONE)(int status);
typedef void *(*KWO_UICB_GETAPPWINDOW)(void *window);
typedef void (*KWO_UICB_GETKBRD)(int wait, int mode, char *buf);
typedef void (*KWO_UICB_HELPTOPIC)(void);
typedef int64_t (*KWO_UICB_KWONOTIFY)(const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2);
typedef void (*KWO_UICB_INITTEXTDONE)(void);
typedef int (*KWO_UICB_MODALMSG)(const char *title, const char *text, int zero, int ending);
typedef void (*KWO_UICB_NEWKWOROUTINE)(KWO_IDENT *name, int kind, int is_function);
typedef void (*KWO_UICB_OPENFILE)(const char *name, int flag);
typedef int (*KWO_UICB_PATHCHANGE)(const char *path);
typedef int (*KWO_UICB_PROMPTCHANGE)(const char *prompt);
typedef int (*KWO_UICB_RESETSESSIONDIALOG)(void);
typedef void (*KWO_UICB_RESETSESSIONDONE)(void);
typedef void (*KWO_UICB_RINGBELL)(void);
typedef void (*KWO_UICB_RLINEDISPLAYFKEYS)(int argc, KWO_VARIABLE **argv, int flag);
typedef int (*KWO_UICB_RLINEFROMKBRD)(int cont, int mainlevel, int cont2);
typedef void (*KWO_UICB_RLINEINTERRUPTWARN)(void);
typedef void (*KWO_UICB_RLINEREDRAW)(void);
typedef int (*KWO_UICB_RLINESETFKEY)(int argc, KWO_VARIABLE **argv, char *argk, int flags);
typedef void (*KWO_UICB_RUNTIMEERROR)(const char *text);
typedef void (*KWO_UICB_SENDINPUTMESSAGE)(unsigned int msg, uint64_t wparam, int64_t lparam);
typedef void (*KWO_UICB_SETFOREGROUNDWINDOW)(void *window);
typedef void (*KWO_UICB_SHOWBREAKPOINT)(const char *file, int line, int kind);
typedef int (*KWO_UICB_SHOWCOMPILEERR)(const char *file, int line, int column, int before);
typedef int (*KWO_UICB_TOUTMOREQUERY)(void);
typedef void (*KWO_UICB_UPDATEBREAKPOINTS)(void);
typedef void (*KWO_UICB_UPDATELOG)(int flag);
typedef void (*KWO_UICB_VARIABLESCHANGED)(const char *scope);
typedef void (*KWO_UICB_WDEMACROCHANGE)(void);
typedef void (*KWO_UICB_WIDGETPROCEVCBISSUED)(void);
typedef void (*KWO_UICB_WORKINGDIRCHANGE)(const char *dir);
typedef void (*KWO_UICB_XDISPLAYNAME)(void);
typedef int (*KWO_UICB_XGETCONNECTFD)(void);
typedef int (*KWO_UICB_XSELECT)(void *arg);
typedef void (*KWO_UICB_XSETTIMER)(void *arg);
typedef void (*KWO_UICB_YIELD)(int flag);

typedef struct {
  KWO_UICB_BMLNOTIFY BMLNotify;
  KWO_UICB_BREAKPOINTMOVED BreakpointMoved;
  KWO_UICB_COMPILEROPENFILE CompilerOpenFile;
  KWO_UICB_DEATHHINT DeathHint;
  KWO_UICB_DEBUGSEND DebugSend;
  KWO_UICB_DELVAR Delvar;
  KWO_UICB_EXITDONE ExitDone;
  KWO_UICB_GETAPPWINDOW GetAppWindow;
  KWO_UICB_GETKBRD GetKbrd;
  KWO_UICB_HELPTOPIC HelpTopic;
  KWO_UICB_KWONOTIFY KWONotify;
  KWO_UICB_INITTEXTDONE InitTextDone;
  KWO_UICB_MODALMSG ModalMsg;
  KWO_UICB_NEWKWOROUTINE NewKWORoutine;
  KWO_UICB_OPENFILE OpenFile;
  KWO_UICB_PATHCHANGE PathChange;
  KWO_UICB_PROMPTCHANGE PromptChange;
  KWO_UICB_RESETSESSIONDIALOG ResetSessionDialog;
  KWO_UICB_RESETSESSIONDONE ResetSessionDone;
  KWO_UICB_RINGBELL RingBell;
  KWO_UICB_RLINEDISPLAYFKEYS RlineDisplayFkeys;
  KWO_UICB_RLINEFROMKBRD RlineFromKbrd;
  KWO_UICB_RLINEINTERRUPTWARN RlineInterruptWarn;
  KWO_UICB_RLINEREDRAW RlineRedraw;
  KWO_UICB_RLINESETFKEY RlineSetFkey;
  KWO_UICB_RUNTIMEERROR RuntimeError;
  KWO_UICB_SENDINPUTMESSAGE SendInputMessage;
  KWO_UICB_SETFOREGROUNDWINDOW SetForegroundWindow;
  KWO_UICB_SHOWBREAKPOINT ShowBreakpoint;
  KWO_UICB_SHOWCOMPILEERR ShowCompileErr;
  KWO_UICB_TOUTMOREQUERY ToutMoreQuery;
  KWO_UICB_UPDATEBREAKPOINTS UpdateBreakpoints;
  KWO_UICB_UPDATELOG UpdateLog;
  KWO_UICB_VARIABLESCHANGED VariablesChanged;
  KWO_UICB_WDEMACROCHANGE WDEMacroChange;
  KWO_UICB_WIDGETPROCEVCBISSUED WidgetProcEvCBIssued;
  KWO_UICB_WORKINGDIRCHANGE WorkingDirChange;
  KWO_UICB_XDISPLAYNAME XDisplayName;
  KWO_UICB_XGETCONNECTFD XGetConnectFD;
  KWO_UICB_XSELECT XSelect;
  KWO_UICB_XSETTIMER XSetTimer;
  KWO_UICB_YIELD Yield;
} KWO_UICB;

#define KWO_UICB_DECL_REG(E, T) KWO_EXPORT T KWO_UicbReg##E(T fn);
KWO_UICB_DECL_REG(BMLNotify, KWO_UICB_BMLNOTIFY)
KWO_UICB_DECL_REG(BreakpointMoved, KWO_UICB_BREAKPOINTMOVED)
KWO_UICB_DECL_REG(CompilerOpenFile, KWO_UICB_COMPILEROPENFILE)
KWO_UICB_DECL_REG(DeathHint, KWO_UICB_DEATHHINT)
KWO_UICB_DECL_REG(DebugSend, KWO_UICB_DEBUGSEND)
KWO_UICB_DECL_REG(Delvar, KWO_UICB_DELVAR)
KWO_UICB_DECL_REG(ExitDone, KWO_UICB_EXITDONE)
KWO_UICB_DECL_REG(GetAppWindow, KWO_UICB_GETAPPWINDOW)
KWO_UICB_DECL_REG(GetKbrd, KWO_UICB_GETKBRD)
KWO_UICB_DECL_REG(HelpTopic, KWO_UICB_HELPTOPIC)
KWO_UICB_DECL_REG(KWONotify, KWO_UICB_KWONOTIFY)
KWO_UICB_DECL_REG(InitTextDone, KWO_UICB_INITTEXTDONE)
KWO_UICB_DECL_REG(ModalMsg, KWO_UICB_MODALMSG)
KWO_UICB_DECL_REG(NewKWORoutine, KWO_UICB_NEWKWOROUTINE)
KWO_UICB_DECL_REG(OpenFile, KWO_UICB_OPENFILE)
KWO_UICB_DECL_REG(PathChange, KWO_UICB_PATHCHANGE)
KWO_UICB_DECL_REG(PromptChange, KWO_UICB_PROMPTCHANGE)
KWO_UICB_DECL_REG(ResetSessionDialog, KWO_UICB_RESETSESSIONDIALOG)
KWO_UICB_DECL_REG(ResetSessionDone, KWO_UICB_RESETSESSIONDONE)
KWO_UICB_DECL_REG(RingBell, KWO_UICB_RINGBELL)
KWO_UICB_DECL_REG(RlineDisplayFkeys, KWO_UICB_RLINEDISPLAYFKEYS)
KWO_UICB_DECL_REG(RlineFromKbrd, KWO_UICB_RLINEFROMKBRD)
KWO_UICB_DECL_REG(RlineInterruptWarn, KWO_UICB_RLINEINTERRUPTWARN)
KWO_UICB_DECL_REG(RlineRedraw, KWO_UICB_RLINEREDRAW)
KWO_UICB_DECL_REG(RlineSetFkey, KWO_UICB_RLINESETFKEY)
KWO_UICB_DECL_REG(RuntimeError, KWO_UICB_RUNTIMEERROR)
KWO_UICB_DECL_REG(SendInputMessage, KWO_UICB_SENDINPUTMESSAGE)
KWO_UICB_DECL_REG(SetForegroundWindow, KWO_UICB_SETFOREGROUNDWINDOW)
KWO_UICB_DECL_REG(ShowBreakpoint, KWO_UICB_SHOWBREAKPOINT)
KWO_UICB_DECL_REG(ShowCompileErr, KWO_UICB_SHOWCOMPILEERR)
KWO_UICB_DECL_REG(ToutMoreQuery, KWO_UICB_TOUTMOREQUERY)
KWO_UICB_DECL_REG(UpdateBreakpoints, KWO_UICB_UPDATEBREAKPOINTS)
KWO_UICB_DECL_REG(UpdateLog, KWO_UICB_UPDATELOG)
KWO_UICB_DECL_REG(VariablesChanged, KWO_UICB_VARIABLESCHANGED)
KWO_UICB_DECL_REG(WDEMacroChange, KWO_UICB_WDEMACROCHANGE)
KWO_UICB_DECL_REG(WidgetProcEvCBIssued, KWO_UICB_WIDGETPROCEVCBISSUED)
KWO_UICB_DECL_REG(WorkingDirChange, KWO_UICB_WORKINGDIRCHANGE)
KWO_UICB_DECL_REG(XDisplayName, KWO_UICB_XDISPLAYNAME)
KWO_UICB_DECL_REG(XGetConnectFD, KWO_UICB_XGETCONNECTFD)
KWO_UICB_DECL_REG(XSelect, KWO_UICB_XSELECT)
KWO_UICB_DECL_REG(XSetTimer, KWO_UICB_XSETTIMER)
KWO_UICB_DECL_REG(Yield, KWO_UICB_YIELD)
#undef KWO_UICB_DECL_REG

/* Exported dispatchers. */
KWO_EXPORT int64_t KWO_UicbBMLNotify(int64_t objid, const char *s1, const char *s2);
KWO_EXPORT int64_t KWO_UicbKWONotify(const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2);
KWO_EXPORT int KWO_UicbXGetConnectFD(void);
KWO_EXPORT int KWO_UicbXSelect(void *arg);
KWO_EXPORT void KWO_UicbXSetTimer(void *arg);
KWO_EXPORT void KWO_UicbYield(int flag);
/* Internal dispatchers (the host's function when set, else the default). */
void KWO_UicbBreakpointMoved(const char *file, int line_req, int line_used);
void KWO_UicbCompilerOpenFile(const char *path);
void KWO_UicbDeathHint(int just_cleanup);
int KWO_UicbDebugSend(const char *file, int line, const char *routine);
void KWO_UicbDelvar(const char *name);
void KWO_UicbExitDone(int status);
void *KWO_UicbGetAppWindow(void *window);
void KWO_UicbGetKbrd(int wait, int mode, char *buf);
void KWO_UicbInitTextDone(void);
int KWO_UicbModalMsg(const char *title, const char *text, int zero, int ending);
void KWO_UicbNewKWORoutine(KWO_IDENT *name, int kind, int is_function);
void KWO_UicbOpenFile(const char *name, int flag);
int KWO_UicbPathChange(const char *path);
int KWO_UicbPromptChange(const char *prompt);
int KWO_UicbResetSessionDialog(void);
void KWO_UicbResetSessionDone(void);
void KWO_UicbRingBell(void);
void KWO_UicbRlineDisplayFkeys(int argc, KWO_VARIABLE **argv, int flag);
int KWO_UicbRlineFromKbrd(int cont, int mainlevel, int cont2);
void KWO_UicbRlineInterruptWarn(void);
int KWO_UicbRlineSetFkey(int argc, KWO_VARIABLE **argv, char *argk, int flags);
void KWO_UicbRuntimeError(const char *text);
void KWO_UicbSendInputMessage(unsigned int msg, uint64_t wparam, int64_t lparam);
void KWO_UicbSetForegroundWindow(void *window);
void KWO_UicbShowBreakpoint(const char *file, int line, int kind);
int KWO_UicbShowCompileErr(const char *file, int line, int column, int before);
int KWO_UicbToutMoreQuery(void);
void KWO_UicbUpdateBreakpoints(void);
void KWO_UicbUpdateLog(int flag);
void KWO_UicbVariablesChanged(const char *scope);
void KWO_UicbWidgetProcEvCBIssued(void);
void KWO_UicbWorkingDirChange(const char *dir);
/* Whether the host registered ModalMsg, RingBell, ToutMoreQuery. */
int KWO_UicbHaveModalMsg(void);
int KWO_UicbHaveRingBell(void);
int KWO_UicbHaveToutMoreQuery(void);
int KWO_UicbHaveKWONotify(void);

KWO_END_DECLS

#ifdef __cplusplus
/* Runs body(first, last) over [from, to) in order, in pieces of at most
 * `piece` items; between pieces a pending user interrupt stops the loop
 * (answers false). Pool threads run it too: the routine then ends on the
 * interpreter's thread, once every piece of work has stopped
 * (KWO_InterruptCheck). */
template <class F> inline bool KWO_InPieces(KWO_MEMINT from, KWO_MEMINT to, KWO_MEMINT piece, F &&body) {
  if (piece < 1) piece = 1;
  for (KWO_MEMINT at = from; at < to; at += piece) {
    if (at != from && KWO_InterruptPending()) return false;
    body(at, to - at < piece ? to : at + piece);
  }
  return true;
}
#endif

#endif
