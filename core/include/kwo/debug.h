/* Debugger services (breakpoints, stack queries, source positions), the
 * profiler and code coverage, scope introspection and identifier categories
 * for editors. */
#ifndef KWO_DEBUG_H
#define KWO_DEBUG_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ======================= Breakpoints ======================= */
#define KWO_BREAKPOINT_MAX 1000

enum {
  KWO_BP_F_ONCE = 0x1,        /* cleared when hit */
  KWO_BP_F_PENDING = 0x2,     /* condition handed out for evaluation */
  KWO_BP_F_ROUND = 0x4,       /* condition round in progress */
  KWO_BP_F_DISABLED = 0x8,
  KWO_BP_F_ONRECOMPILE = 0x10 /* attach only when the routine is compiled again */
};

typedef struct {
  PROBLK *routine;    /* NULL while waiting */
  int32_t offset;     /* statement instruction in the routine's code */
  int32_t line;
  KWO_STRING *file;   /* permanent string, compared by identity; NULL: free entry */
  uint32_t flags;     /* KWO_BP_F_* */
  int32_t after;      /* stop every after-th time (0: every time) */
  int32_t count;      /* hits counted towards after */
  KWO_STRING condition; /* "!BREAKPOINT_CONDITION=" + expression, or empty */
} KWO_BREAKPOINT;

typedef struct {
  const char *file;
  int32_t line;
  const char *routine;   /* empty when uncompiled */
  const char *condition; /* the expression alone, NULL when none */
  UCHAR once;
  UCHAR enabled;
  UCHAR on_recompile;
  UCHAR compiled;
  int32_t after;
} KWO_BREAKPOINT_INFO;

KWO_EXPORT int KWO_DebugSetBreakpoint(const char *file, int *line, int once, int after, const char *condition,
                                      int enabled, int on_recompile);
KWO_EXPORT int KWO_DebugClearBreakpoint(const char *file, int line);
KWO_EXPORT void KWO_DebugClearAllBreakpoints(void);
KWO_EXPORT int KWO_DebugGetBreakpointInfo(const char *file, int line, KWO_BREAKPOINT_INFO *info);
KWO_EXPORT int KWO_DebugGetBreakpoints(int *index, const char *file, KWO_BREAKPOINT_INFO *info);
KWO_EXPORT int KWO_DebugIsLineCompiled(const char *file, int line);
KWO_EXPORT void KWO_DebugMoveBreakpoints(const char *file, int line, int delta);
KWO_EXPORT KWO_FRAME *KWO_DebugGetStack(void);
KWO_EXPORT KWO_FRAME *KWO_DebugGetStackMain(void);
KWO_EXPORT int KWO_DebugGetStackDepth(int flag);
/* Source position text "<file(line)>" of a frame's current statement. */
KWO_EXPORT int KWO_DebugSourceFilePrint(KWO_FRAME *frame, char *buf, int size, UCHAR **line_record, int *line);

/* Interpreter calls at a breakpoint instruction. */
KWO_EXPORT KWO_VARIABLE *KWO_DebugBreakpointCondition(PROBLK *routine, int offset, int *evaluated, int *finished);
KWO_EXPORT int KWO_DebugBreakpointHit(PROBLK *routine, int offset);
KWO_EXPORT void KWO_DebugBreakpointFind(PROBLK *routine, int offset);
/* Called after a routine was compiled (NULL: every waiting entry). */
KWO_EXPORT void KWO_DebugBreakpointsAttach(PROBLK *routine);
KWO_EXPORT void KWO_FrameCurrentStatement(void);
KWO_EXPORT void KWO_DebugHelp(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT void KWO_Breakpoint(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Profiler and code coverage ======================= */
typedef void (*KWO_PRF_REPORT_CB)(const char *name, int count, double total, double self, int system);
KWO_EXPORT void KWO_prf_profiler(const char *name, int on, int system);
KWO_EXPORT void KWO_prf_report_profile(KWO_PRF_REPORT_CB callback);
KWO_EXPORT void KWO_prf_reset_profiler(void);
KWO_EXPORT void KWO_ProfilerRecordCall(KWO_IDENT *name, int is_system, int entering);
/* Lines not executed (LONG vector, LONG 0 when none, LONG -1 for an unknown
 * routine); executed receives the executed lines the same way. */
KWO_EXPORT KWO_VARIABLE *KWO_CodeCoverageLines(const char *name, KWO_VARIABLE **executed, int function,
                                               int include_end, int clear);
/* Session reset: forget profiling data and switch every mark off. */
KWO_EXPORT void KWO_ProfilerResetSession(void);
KWO_EXPORT void KWO_Profiler(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_CodeCoverage(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Scope introspection ======================= */
KWO_EXPORT KWO_VARIABLE *KWO_scope_varfetch(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Identifier categories ======================= */
typedef int (*KWO_CHROMA_CB)(void *user, int len, const char *name);
KWO_EXPORT int KWO_ChromaType(const char *word);
KWO_EXPORT int KWO_ChromaIDQueryNum(int category);
KWO_EXPORT int KWO_ChromaIDQueryNames(int category, void *user, KWO_CHROMA_CB callback);
KWO_EXPORT void KWO_FileSetMode(void);
KWO_EXPORT void KWO_ObjectCleanup(void);
KWO_EXPORT void KWO_TTYReset(void);

KWO_END_DECLS

#endif
