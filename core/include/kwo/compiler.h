/* Identifier table, instruction code, scanner, parser and code emission. */
#ifndef KWO_COMPILER_H
#define KWO_COMPILER_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ======================================================================
 * Identifier table
 * ====================================================================== */
enum {
  KWO_IDENT_UPCASE = 0x1,   /* upper-case the text first */
  KWO_IDENT_FIND = 0x2,     /* find only, never add */
  KWO_IDENT_BYREF = 0x4     /* keep the caller's text by reference */
};
/* The entry of a name (len 0: up to the NUL); NULL when find-only finds
 * nothing or the entry cannot be allocated (reported with action). */
KWO_EXPORT KWO_IDENT *KWO_IdentHash(const char *text, int len, int flags, int action,
                                    KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT char *KWO_IdentGetName(KWO_IDENT *id);
/* HELP statistics of the identifier table. */
KWO_EXPORT void KWO_IdentHashHelp(void);
/* Table statistics for tests: bucket count, entries, resize threshold. */
KWO_EXPORT void KWO_IdentHashStats(int *buckets, int *entries, int *threshold);

/* ======================================================================
 * Tokens and scanner
 * ====================================================================== */
typedef enum {
  TK_NONE = 0, TK_LPAREN = 1, TK_RPAREN = 2, TK_STAR = 3, TK_COMMA = 4, TK_ARROW = 5,
  TK_DOT = 6, TK_COLON = 7, TK_SCOPE = 8, TK_ASSIGN = 9, TK_QUESTION = 10,
  TK_LBRACKET = 11, TK_RBRACKET = 12, TK_POWER = 13, TK_LBRACE = 14, TK_RBRACE = 15,
  TK_ADDOP = 16, TK_BEGIN = 17, TK_LOGOP = 18, TK_CASE = 19, TK_CONST = 20, TK_DO = 21,
  TK_ELSE = 22, TK_END = 23, TK_EOF = 24, TK_EOL = 25, TK_FOR = 26, TK_FOREACH = 27,
  TK_FUNCNAME = 28, TK_GOTO = 29, TK_IDENT = 30, TK_IF = 31, TK_INCDEC = 32,
  TK_MULOP = 33, TK_OF = 34, TK_DECL = 35, TK_RELOP = 36, TK_REPEAT = 37,
  TK_ANDAND = 38, TK_SWITCH = 39, TK_THEN = 40, TK_UNTIL = 41, TK_WHILE = 42
} KWO_TOKEN_KIND;
#define KWO_TK_COUNT 43

/* Reference value: the semantic value of name, reference_base, tag_base,
 * tag_list, reference and assignment. */
typedef struct {
  KWO_IDENT *name;      /* base variable; NULL for a value base */
  UCHAR chain;          /* tag chain a.b.c */
  UCHAR incremented;    /* ++/-- already applied */
  UCHAR nsub;           /* subscript count 0..8 */
  UCHAR sysv;           /* base names a system variable */
  int32_t mask;         /* subscript mask */
  /* cancel record */
  uint32_t cancel_start, cancel_end;
  KWO_IDENT *c_name;
  UCHAR c_chain, c_nsub;
  int32_t c_mask;
  /* assignments */
  int32_t op;           /* opcode of a compound assignment, 0 for = */
  int32_t inplace;
} KWO_REFVAL;

/* Token record; the parser reuses it as a stack entry and keeps the
 * semantic values of grammar symbols in its value area. */
typedef struct KWO_TOKEN_s {
  struct KWO_TOKEN_s *next;
  int32_t kind;
  int32_t state;
  int32_t marker;       /* dot turned into a method call */
  union {
    const char *text;   /* operators, reserved words, EOL/EOF */
    int64_t len;        /* identifier or function name length */
    int64_t type;       /* constant type code */
  } t;
  KWO_ALLTYPES value;   /* name: text pointer, identifier pointer; constant: its value */
  int32_t sys;          /* built-in function */
  void *routine;        /* routine of a function name; markers 0, 1 */
  /* value area of the grammar actions */
  union {
    KWO_REFVAL ref;
    int64_t g[8];
  } u;
  const char *end_text; /* END keyword text that closed a statement */
  struct KWO_TOKEN_s *prev; /* right-hand-side link for actions */
} KWO_TOKEN;

KWO_EXPORT void KWO_ScanToken(KWO_TOKEN *tk);
KWO_EXPORT int KWO_ScanTemplateString(KWO_TOKEN *tk);
KWO_EXPORT int KWO_ScanMatchParen(const char *text, int open, int close);
KWO_EXPORT int KWO_ScanIsStructName(KWO_IDENT *id);
KWO_EXPORT int KWO_ScanIsReservedWord(const char *text);
KWO_EXPORT const char **KWO_ScanReservedWordTable(int *count);
KWO_EXPORT int KWO_WordTableSearch(const char *text, const char **table, int n);
KWO_EXPORT void KWO_GettokConvertIdent(char *out, const char *text, int upcase);
KWO_EXPORT int KWO_IdentMakeValid(char *out, const char *text, int blanks_to_underscore, int upcase_only);
KWO_EXPORT int KWO_IdentIsValid(const char *text);
KWO_EXPORT KWO_VARIABLE *KWO_VALIDNAME(int argc, KWO_VARIABLE *argv[], char *argk);
/* Starts scanning a new unit (the driver calls it before KWO_Parse). */
KWO_EXPORT void KWO_ScanReset(void);
/* Scans from a text instead of the command input (tests, COMPILE_CODE):
 * lines separated by LF; NULL returns to the command input. */
KWO_EXPORT void KWO_ScanSetText(const char *text);

/* ======================================================================
 * Compiler state shared with the compiler driver
 * ====================================================================== */
typedef struct {
  PROBLK *routine;          /* routine being compiled */
  uint32_t flags;           /* 0x10000: compile errors counted but not shown */
  int stmt_pending;         /* emit a statement boundary before the next instruction */
  uint32_t last_boundary;   /* code length at the last boundary */
  int depth_on, depth, depth_max; /* operand-stack depth tracker */
  int retry_allowed;        /* implied-PRINT retry allowed for this unit */
  int retry_request;        /* KWO_Parse asks the driver for the retry */
  int single_statement;     /* compiling one executive statement */
  int auto_end;             /* scanner reads "& END" when input is exhausted */
  int active_compiled;      /* a routine was compiled while active */
  int exec_buffer;          /* code goes into an execute buffer */
  int in_main;              /* compiling into the main program record */
  int block_depth;          /* open BEGIN/CASE/SWITCH blocks */
  int trees_on;             /* symbol-offset and constant trees in use */
  int errors;               /* errors counted in this unit */
  const char *line;         /* source line being scanned (for error reports) */
  int err_col;              /* column of the scanner in that line */
  int loop_band;            /* FOREACH hidden-variable slots of this unit start at band * 65536 */
} KWO_COMPILE_STATE;
KWO_EXPORT extern KWO_COMPILE_STATE KWO_CompileState;

/* ======================================================================
 * Code emission
 * ====================================================================== */
KWO_EXPORT uint32_t KWO_CodeEmit(const void *bytes, int length, int ncopy, PROBLK *routine);
KWO_EXPORT uint32_t KWO_CodeEmitJump(uint32_t *chain_head);
KWO_EXPORT void KWO_CodeJumpChainPatch(uint32_t chain_head, uint32_t target);
/* Links the loop set-up instruction at code offset at into the routine's loop
 * chain; a FOREACH set-up also gets its hidden-variable slot in band. */
KWO_EXPORT void KWO_CodeLoopSetupLink(PROBLK *routine, uint32_t at, int band);
KWO_EXPORT void KWO_CodeStatementBoundary(void);
KWO_EXPORT void KWO_CodeCancel(KWO_REFVAL *ref);

/* ======================================================================
 * Parser
 * ====================================================================== */
KWO_EXPORT int KWO_Parse(void);
KWO_EXPORT int KWO_ParseLookahead(KWO_TOKEN *after_dot, KWO_TOKEN *stack_top);
KWO_EXPORT int KWO_ScanBlockAlloc(void);
KWO_EXPORT KWO_TOKEN *KWO_ScanTokenGet(void);
KWO_EXPORT void KWO_ScanTokenRelease(KWO_TOKEN *tk);
KWO_EXPORT void *KWO_CompileScratchAlloc(KWO_MEMINT size);
KWO_EXPORT void KWO_CompileScratchFree(void *block);
KWO_EXPORT void KWO_ConcatStatePush(void);
KWO_EXPORT void KWO_ConcatStatePop(void);

/* ======================================================================
 * Variables, references and assignments
 * ====================================================================== */
/* Symbol record of a routine, at a distance from the end of its data area. */
typedef struct {
  KWO_IDENT *name;
  void *common;        /* COMMON block record, or NULL */
  uint32_t next;       /* distance of the next symbol; 0 ends the chain */
  int32_t slot;        /* cell offset (index * 24), or offset in the block; -1 none */
} KWO_SYMBOL;

enum {
  KWO_REF_FETCH = 0, KWO_REF_FETCH_COMPOUND = 1, KWO_REF_STORE = 2,
  KWO_REF_TAGBEGIN = 3, KWO_REF_INC = 4, KWO_REF_DEC = 6
};
KWO_EXPORT uint32_t KWO_RoutineVarLookup(KWO_IDENT *name, PROBLK *routine, int add, int fail_hard);
/* Drops the compiler's name index of a routine's symbols (start of a compilation). */
void KWO_RoutineVarIndexReset(void);
KWO_EXPORT void KWO_FrameVarSlotEnsure(KWO_SYMBOL *sym, PROBLK *routine);
KWO_EXPORT void KWO_CompileRefEmit(KWO_REFVAL *ref, int mode, int consume);
KWO_EXPORT void KWO_CompileRefValue(KWO_REFVAL *ref, KWO_REFVAL *target, int mode);
KWO_EXPORT void KWO_CompileAssignStore(KWO_REFVAL *assign, int consume);
KWO_EXPORT void KWO_CompilePostIncDec(KWO_REFVAL *ref, KWO_TOKEN *op, KWO_REFVAL *result);
KWO_EXPORT void KWO_CompilePreIncDec(KWO_REFVAL *ref, KWO_TOKEN *op, KWO_REFVAL *result);
KWO_EXPORT void KWO_CompileIncDecStatement(KWO_REFVAL *ref, KWO_TOKEN *op, KWO_REFVAL *result);

/* ======================================================================
 * Statements, declarations and calls
 * ====================================================================== */
KWO_EXPORT void KWO_CompileEndCheck(const char **end_text, const char *expected, const char *alternative);
KWO_EXPORT void *KWO_CompileLabelFind(const char *name);
KWO_EXPORT int KWO_CompileCheckLabels(void);
KWO_EXPORT void KWO_CompileClauseEnd(KWO_TOKEN *clause, KWO_TOKEN *result, const char *end_name);
KWO_EXPORT void KWO_CompileDeclaration(KWO_TOKEN *decl, void *params, int count);
KWO_EXPORT void KWO_CompileProcedureCall(KWO_TOKEN *head, void *args);
KWO_EXPORT void KWO_CompileCallEmit(void *header, void *args);
KWO_EXPORT PROBLK *KWO_RoutineFindOrCreate(KWO_IDENT *name, KWO_RBTREE *tree);
KWO_EXPORT int KWO_FrameRoutineIsActive(KWO_IDENT *name);
KWO_EXPORT uint32_t KWO_CompileOptLookup(KWO_IDENT *word);

/* COMPILE_OPT bits of a routine's flag word. */
enum {
  KWO_PRO_FUNCTION = 0x1, KWO_PRO_KEYWORDS = 0x2, KWO_PRO_EXTRA = 0x8, KWO_PRO_METHOD = 0x20,
  KWO_PRO_LIFECYCLE = 0x40, KWO_PRO_OBSOLETE = 0x80, KWO_PRO_REF_EXTRA = 0x200,
  KWO_OPT_HIDDEN = 0x400, KWO_OPT_STRICTARR = 0x800, KWO_OPT_DEFINT32 = 0x1000,
  KWO_OPT_STRICTARRSUBS = 0x2000, KWO_OPT_LOGICAL_PREDICATE = 0x4000, KWO_OPT_STATIC = 0x8000,
  KWO_OPT_NOSAVE = 0x10000, KWO_OPT_FLOAT64 = 0x20000
};

/* ======================================================================
 * Constants, operators and literals
 * ====================================================================== */
KWO_EXPORT void KWO_CompileStructLiteral(KWO_IDENT *name, void *elements);

/* ======================================================================
 * Lambda routines and the functional methods of values
 * ====================================================================== */
struct KWO_HELP_OPTIONS_s;
/* LAMBDA (is_function 1) and LAMBDAP (0): compiles the one-element string
 * "args: statement" into a hidden routine, once per code text; answers a new
 * STRING temporary holding the routine's name. */
KWO_EXPORT KWO_VARIABLE *KWO_LambdaCreate(KWO_VARIABLE *code, int is_function);
/* Forgets all lambda routines and restarts their numbering (session reset). */
KWO_EXPORT void KWO_LambdaReset(void);
/* HELP, /LAMBDA and its lines. */
KWO_EXPORT void KWO_LambdaHelp(int argc, KWO_VARIABLE *argv[], struct KWO_HELP_OPTIONS_s *opts);
KWO_EXPORT void KWO_LambdaHelpLine(const char *name, const char *code);
/* MAP (collect 1), FILTER (collect 2), REDUCE (reduce 1; collect 1 with
 * CUMULATIVE). argv: the value, the function name, then extra arguments;
 * initial: REDUCE's VALUE or null. */
KWO_EXPORT KWO_VARIABLE *KWO_ValueMapReduce(int argc, KWO_VARIABLE *argv[], int collect, int reduce, int vector,
                                            KWO_VARIABLE *initial);
/* NESTEDMAP; filter: the filter function's name or null. */
KWO_EXPORT KWO_VARIABLE *KWO_ValueNestedMap(int argc, KWO_VARIABLE *argv[], const char *filter);
/* Element index of a value as a new temporary that owns its texts and references. */
KWO_EXPORT KWO_VARIABLE *KWO_VarElementTemp(KWO_VARIABLE *value, KWO_MEMINT index);
/* Stores value (converted to result's type, freed when a temporary) at element
 * position of the array result, at most max_elts elements (negative: no limit). */
KWO_EXPORT void KWO_VarStoreElements(KWO_VARIABLE *result, KWO_MEMINT position, KWO_VARIABLE *value,
                                     KWO_MEMINT max_elts);

KWO_END_DECLS

#endif
