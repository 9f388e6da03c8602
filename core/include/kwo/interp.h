/* Interpreter loop and stack, frames and routine calls, keyword processing,
 * control and introspection routines. */
#ifndef KWO_INTERP_H
#define KWO_INTERP_H

#include "kwo/types.h"
#include "kwo/values.h"

KWO_BEGIN_DECLS

/* ======================= Interpreter stack ======================= */
#define KWO_INTERP_STACK_GUARD 0xFEDC
#define KWO_INTERP_STACK_RESERVE 400
#define KWO_INTERP_STACK_MIN 1648
#define KWO_INTERP_STACK_BASE_SLOTS 2048

typedef struct KWO_INTERP_STACK_s {
  struct KWO_INTERP_STACK_s *prev; /* segment current before this one; null for the base */
  KWO_VARIABLE **base;             /* first slot, right after the header */
  KWO_VARIABLE **end;              /* slot past the last one; kept null as overflow guard */
  KWO_VARIABLE **limit;            /* highest position a run may plan to reach */
  int64_t n_slots;
  KWO_VARIABLE **creator_sp;       /* stack position of the run that pushed it */
  int64_t guard;                   /* KWO_INTERP_STACK_GUARD */
} KWO_INTERP_STACK;

extern KWO_EXPORT KWO_INTERP_STACK *KWO_InterpStackCurrent;
extern KWO_EXPORT int64_t KWO_InterpStackTotal;
extern KWO_EXPORT int64_t KWO_InterpStackMaxTotal;

/* Makes the base segment (start-up). */
KWO_EXPORT void KWO_InterpStackInit(void);
KWO_EXPORT int KWO_InterpStackGrow(int64_t depth, int action);
KWO_EXPORT KWO_VARIABLE **KWO_InterpStackNew(KWO_VARIABLE **creator_sp, int64_t depth, int action, int with_minimum,
                                             int with_reserve);
KWO_EXPORT KWO_VARIABLE **KWO_InterpStackPop(void);

/* ======================= Keyword cleanup ======================= */
typedef struct KWO_KW_CLEANUP_ITEM_s {
  struct KWO_KW_CLEANUP_ITEM_s *next;
  union {
    KWO_VARIABLE *var;  /* kind 0 */
    KWO_STRING str;     /* kind 1 */
    KWO_STRING *strs;   /* kind 2 */
  } data;
  KWO_MEMINT count;
  int kind;
} KWO_KW_CLEANUP_ITEM;

typedef struct KWO_KW_CLEANUP_s {
  struct KWO_KW_CLEANUP_s *prev;
  KWO_KW_CLEANUP_ITEM *items;
} KWO_KW_CLEANUP;

/* ======================= Call record and frames ======================= */
typedef struct {
  UCHAR is_function;
  int32_t argc;
  KWO_IDENT *name;
  PROBLK *routine;      /* filled on first use */
  KWO_VARIABLE **argv;
  char *argk;           /* KWO_ARGK; may be null */
  KWO_VARIABLE *result; /* written when a function returns */
} KWO_CALL_RECORD;

/* Run state tested at every statement boundary. */
typedef enum {
  KWO_RUN_NORMAL = 0,
  KWO_RUN_INTERRUPT = 1,
  KWO_RUN_STEP = 2,
  KWO_RUN_DELVAR = 3,
  KWO_RUN_EXIT = 4,
  KWO_RUN_REPORT = 5,
  KWO_RUN_STEPOVER = 6,
  KWO_RUN_EXIT2 = 7
} KWO_RUN_STATE;

struct KWO_TEMPVAR_s;
struct KWO_EXEC_BUFFER_s;

typedef struct KWO_FRAME_s {
  PROBLK *routine;
  KWO_VARIABLE *locals;          /* first of the frame's own cells */
  UCHAR *statement;              /* boundary instruction of the current statement */
  struct KWO_FRAME_s *caller;
  KWO_VARIABLE **sp_base;        /* operand-stack position below this call's arguments */
  KWO_VARIABLE **sp_return;      /* set only when the call started a new stack segment: the
                                    caller's position the result goes above (null: sp_base);
                                    the segment current at entry is KWO_FrameSegment's */
  void *block;                   /* frame block that holds the frame (owned when block_owner) */
  UCHAR *resume;                 /* where the code continues when its callee returns */
  struct KWO_TEMPVAR_s *temp_level;
  int32_t n_locals;
  int32_t cmd_pos;
  KWO_UINT argc;                 /* positional arguments received, self included */
  UCHAR on_error_own;            /* ON_ERROR mode + 1 when set in this frame; 0: the caller's
                                    (read through KWO_FrameOnError) */
  UCHAR foreach_count;
  UCHAR ref_depth;
  UCHAR block_owner;
  UCHAR locals_separate;         /* locals live in their own allocation (grown main frame) */
  UCHAR rare;                    /* set (KWO_FrameCold) before any cold field is written:
                                    while clear they are all zero, and the common call and
                                    return test this byte alone */
  int32_t ref_n, ref_cap;        /* _REF_EXTRA list */
  KWO_IDENT **ref_names;
  KWO_VARIABLE **ref_vars;
  KWO_VARIABLE *ref_cells;
  UCHAR *loop_save;              /* saved loop-state records, or null */
  /* recovery state */
  UCHAR *stop_point;
  UCHAR *stop_statement;
  int32_t step_over;
  UCHAR return_requested;
  KWO_VARIABLE *held_return;     /* a function's RETURN value while stopped at "Return encountered" */
  UCHAR exec_level;              /* set while running a statement entered at the executive */
  UCHAR stop_here;
  UCHAR native_entry;
  UCHAR *on_ioerror;
  struct KWO_EXEC_BUFFER_s *exec_buffers;
  KWO_SYSFUN_DEF2 *sysrtn;
  KWO_VARIABLE *catch_var;
  UCHAR *catch_resume;
  KWO_KW_CLEANUP *kw_cleanup;
  void *alt_store;               /* cells of variables created after layout, by cell offset */
  KWO_VARIABLE **params;         /* one pointer per parameter */
  int32_t n_params;
  int32_t depth;                 /* frames on the chain down to the main frame, this one included */
} KWO_FRAME;

/* The calling frame (null for the main frame) and the count of frames on the
 * chain down to the main frame, this one included: read through these, not
 * the fields, as the record's place may answer them. */
static inline KWO_FRAME *KWO_FrameCaller(const KWO_FRAME *f) { return f->caller; }
static inline int32_t KWO_FrameDepthOf(const KWO_FRAME *f) { return f->depth; }

/* The frame, for writing one of its cold fields (anything but the routine,
 * cells, statement, caller side, resume point and built-in being called): a
 * frame whose rare byte is clear holds them all zero, so a new frame in a
 * reused block and the common return leave them alone. */
static inline KWO_FRAME *KWO_FrameCold(KWO_FRAME *f) {
  f->rare = 1;
  return f;
}

extern KWO_EXPORT KWO_FRAME *KWO_FrameCurrent; /* frame whose code runs */
extern KWO_EXPORT KWO_FRAME *KWO_FrameMain;    /* bottom of the chain */
extern KWO_EXPORT KWO_FRAME *KWO_InterpUnwindTarget;

/* Interpreter-wide state. */
extern KWO_EXPORT KWO_VARIABLE **KWO_InterpSP;       /* published operand-stack position */
/* What the next statement boundary or loop round must answer, in one record
 * so that the interpreter tests it as one word: the per-statement
 * floating-point check (1 while !EXCEPT is 2), the run state
 * (KWO_RUN_STATE) and the fired-timer and repaint flags
 * (KWO_AsyncTimerInterpPending, kwo/async.h). Written through the names
 * below; the word is zero when there is nothing to answer. */
typedef union KWO_INTERP_ATTENTION {
  struct {
    KWO_UINT check_fpe;
    volatile KWO_UINT run_state;
    volatile int timers;
  } f;
  volatile uint64_t word;
} KWO_INTERP_ATTENTION;
extern KWO_EXPORT KWO_INTERP_ATTENTION KWO_InterpAttention;
#define KWO_InterpCheckFPE (KWO_InterpAttention.f.check_fpe)
#define KWO_InterpRunState (KWO_InterpAttention.f.run_state)
extern KWO_EXPORT UCHAR KWO_InterpBreakpointFlag;    /* set when a breakpoint stopped */
extern KWO_EXPORT int32_t KWO_InterpStepCount;
extern KWO_EXPORT int32_t KWO_InterpFunctionCall;    /* routine being called was called as a function */
extern KWO_EXPORT UCHAR *KWO_InterpCallPosition;     /* instruction after the running built-in's call */
extern KWO_EXPORT UCHAR KWO_InterpRefDepth;          /* structure-reference depth */
extern KWO_EXPORT uint32_t KWO_InterpDisabledFeatures; /* 0x1 EXECUTE 0x2 CALL_FUNCTION 0x4 CALL_METHOD 0x8 CALL_PROCEDURE */
extern KWO_EXPORT int32_t KWO_InterpExitStatus;      /* set by EXIT, STATUS= */
extern KWO_EXPORT int32_t KWO_InterpExitStatusGiven; /* 1 once EXIT was given STATUS= */
/* Installed by the widget layer at its start-up: frees the widget records a
 * failed KILL_NOTIFY routine left behind, when there are any. The loop calls
 * it while the main program is current; null while no widget layer runs. */
extern KWO_EXPORT void (*KWO_InterpWidgetRelease)(void);

/* ======================= Interpreter loop ======================= */
/* Runs code in the current frame; answers the instruction at which execution
 * stopped, or null when the code ended or the routine of call_record returned. */
KWO_EXPORT UCHAR *interpreter(UCHAR *code, UCHAR stop_here, KWO_CALL_RECORD *call_record);
KWO_EXPORT KWO_SYSFUN_DEF2 *KWO_InterpCurrentSysrtn(void);
KWO_EXPORT int KWO_FrameDepth(void);
/* Non-zero when a running routine has the cell bound to one of its
 * parameters (or _REF_EXTRA entries) by reference. */
KWO_EXPORT int KWO_FrameBindsCell(const KWO_VARIABLE *cell);
/* Non-zero when the cell is on the operand stack of a running statement
 * (below the published position). */
KWO_EXPORT int KWO_InterpStackHoldsCell(const KWO_VARIABLE *cell);
KWO_EXPORT KWO_FRAME *KWO_FrameAtLevel(int level);
/* The operand-stack segment that was current when the frame was entered: the
 * one holding the caller's position (searched from the current segment down;
 * the current one when none holds it). */
KWO_EXPORT KWO_INTERP_STACK *KWO_FrameSegment(const KWO_FRAME *f);
/* The frame's ON_ERROR mode (0 to 3): its own when set there, else the
 * caller's, where a caller's 3 counts as 2. */
KWO_EXPORT int KWO_FrameOnError(const KWO_FRAME *f);
/* Sets the frame's own ON_ERROR mode (0 to 3). */
static inline void KWO_FrameSetOnError(KWO_FRAME *f, int mode) { f->on_error_own = (UCHAR)(mode + 1); }
KWO_EXPORT void KWO_InterpResolveSysvar(UCHAR *pending, void **record_slot, int report);
/* Exit status set by EXIT. */
KWO_EXPORT int KWO_GetExitStatus(void);

/* ======================= Frames ======================= */
/* Creates the main frame for the main program's record (start-up). */
KWO_EXPORT void KWO_FrameInitMain(PROBLK *main_program);
KWO_EXPORT KWO_VARIABLE **KWO_FrameCreate(PROBLK *routine, int argc, char *argk, UCHAR **pc_in_out,
                                          KWO_VARIABLE **stack_top, int is_function);
KWO_EXPORT KWO_VARIABLE **KWO_FrameReturn(UCHAR **pc_out, KWO_VARIABLE **sp, int unwinding);
KWO_EXPORT KWO_VARIABLE **KWO_InterpUnwindTo(KWO_FRAME *target, KWO_VARIABLE **sp);
KWO_EXPORT KWO_VARIABLE *KWO_FrameAltVarGet(int64_t cell_offset, KWO_FRAME *frame);
KWO_EXPORT void KWO_FrameAltVarMerge(void);
KWO_EXPORT PROBLK *KWO_RoutineDefNew(int64_t size_hint, int action, KWO_MSG_ERRSTATE *errstate);

/* ======================= Keyword processing ======================= */
/* Number of positional arguments described by a keyword-name block: its
 * leading run of empty entries (argc when there is no block). */
KWO_EXPORT int KWO_ArgkPositionalCount(const char *argk, int argc);
KWO_EXPORT int KWO_KWProcessByOffset(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *kw_table,
                                     KWO_VARIABLE *plain_args[], int mask, void *record);
KWO_EXPORT int KWO_KWProcessByAddr(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *kw_table,
                                   KWO_VARIABLE *plain_args[], int mask, int *free_required);
KWO_EXPORT int KWO_KWGetParams(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *kw_table,
                               KWO_VARIABLE *plain_args[], int mask);
KWO_EXPORT void KWO_KWFree(void);
#ifdef __cplusplus
}
/* Calls KWO_KWFree when a routine's keyword record asks for it (its
 * free-required flag is set), on return and on an unwind alike. */
struct KWO_KWFreeGuard {
  int *flag;
  ~KWO_KWFreeGuard() {
    if (flag && *flag) KWO_KWFree();
  }
};
extern "C" {
#endif
KWO_EXPORT void KWO_KWCleanup(int op);
KWO_EXPORT void KWO_KWCleanupAll(void);
KWO_EXPORT const char *KWO_PackedNameFind(int count, const char *names, const char *full_name);
/* Defines the keyword test structures and registers the keyword test procedures. */
KWO_EXPORT void KWO_KWTestDefineStructs(void);

/* ======================= Control and introspection ======================= */
/* The routines ARG_PRESENT, CATCH, COMPILE_CODE, DELVAR, EXIT, KEYWORD_SET,
 * N_PARAMS, ON_ERROR, PYTHON_RUN and RESOLVE_ROUTINE. */
KWO_EXPORT KWO_VARIABLE *KWO_ArgPresent(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_KeywordSet(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_NParams(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_Catch(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_OnError(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_Exit(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_DelvarRtn(int argc, KWO_VARIABLE *argv[], char *argk);
/* Drops the main-program cells that DELVAR emptied once their statement has finished. */
KWO_EXPORT void KWO_DelvarFinish(void);
KWO_EXPORT void KWO_ResolveRoutine(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_CompileCode(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_PythonRun(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= EXECUTE and value attributes ======================= */
#define KWO_EXEC_BUFFER_CODE_SIZE 262144

/* The compiled code of one EXECUTE with its resume state; a frame's buffers
 * are chained newest first through its exec_buffers field. */
typedef struct KWO_EXEC_BUFFER_s {
  struct KWO_EXEC_BUFFER_s *prev;  /* the frame's newest buffer before this one */
  KWO_VARIABLE **sp;               /* operand-stack position after the EXECUTE's operands were popped */
  KWO_INTERP_STACK *segment;       /* segment current when the EXECUTE began */
  KWO_TEMPVAR level;               /* temporary level of the statement */
  KWO_FRAME *frame;                /* frame that executed the EXECUTE */
  UCHAR *resume;                   /* instruction after the EXECUTE */
  UCHAR ref_depth;                 /* structure-reference depth at the EXECUTE */
  UCHAR quiet;                     /* quiet-execution operand */
  UCHAR *statement;                /* the frame's current statement at the EXECUTE */
  UCHAR code[KWO_EXEC_BUFFER_CODE_SIZE];
} KWO_EXEC_BUFFER;

/* Makes the identifiers of the value attributes (once). */
KWO_EXPORT void KWO_VarAttrInit(void);
/* 1 when the identifier names a value attribute (TYPE, LENGTH, TNAME,
 * TYPENAME, TYPECODE, NDIM, DIM, TYPESIZE), else 0. */
KWO_EXPORT int KWO_VarAttrIsKnown(KWO_IDENT *id);
/* A new temporary holding the attribute of value, or null when id names no attribute. */
KWO_EXPORT KWO_VARIABLE *KWO_VarAttrGet(KWO_VARIABLE *value, KWO_IDENT *id);
/* Compiles the statement held in the STRING scalar str into a new execute
 * buffer chained to the current frame (quiet: 0 report compile errors,
 * non-zero count them silently, 2 also allow the implied PRINT). Answers str and
 * the first instruction through code_out, or null (code_out null) when the
 * statement did not compile. */
KWO_EXPORT KWO_VARIABLE *KWO_ExecuteCompile(KWO_VARIABLE *str, UCHAR **code_out, int quiet);

/* ======================= Calls from native code ======================= */
/* Calls the routine named name: a function when result_out is given (its
 * result, a temporary the caller owns, is stored there), else a procedure.
 * argk is null or a keyword string for argv. host_flag keeps a single-stepping
 * session from stopping in the call; procedure_fallback lets a name that is no
 * function be called as a procedure (result !NULL). Answers 0, or the jump code
 * of an error when no recovery point exists outside the call (with one, the
 * error goes on to it). */
KWO_EXPORT int KWO_CallRoutineByStringEx(const char *name, KWO_VARIABLE **result_out, int argc, KWO_VARIABLE **argv,
                                         char *argk, int host_flag, int procedure_fallback);
KWO_EXPORT int KWO_CallRoutineByString(const char *name, KWO_VARIABLE **result_out, int argc, KWO_VARIABLE **argv,
                                       char *argk, int host_flag);
/* Runs the compiled routine of a call record (for built-in routines that call
 * back into the language); a function's result is left in the record. Errors
 * go on to the recovery point of the built-in routine's caller. */
KWO_EXPORT void KWO_InterpCallFromSysproc(KWO_CALL_RECORD *call_record);

KWO_END_DECLS

#endif
