/* Built-in structures and identifiers, the system routine registry, system
 * variables, named variables and HELP. */
#ifndef KWO_REGISTRY_H
#define KWO_REGISTRY_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ======================================================================
 * Built-in structures, classes and well-known identifiers
 * ====================================================================== */

/* Start-up: make the ready-made structure definitions, in this order. */
KWO_EXPORT void KWO_StructDefsInitCore(void);
KWO_EXPORT void KWO_StructDefsInitClasses(void);
KWO_EXPORT void KWO_StructDefsInitWidgets(void);

/* Accessors of the definitions kept when they were made. */
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefContourDblPath(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefContourPath(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefDmachar(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefFileInfo(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefFstat(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefFstat64(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefMemory(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefMemory64(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefSavefile(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefSavefileContents(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefSize(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefSize64(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefTraceback(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefMachar(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefGrContour(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefGrFont(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefGrPlot(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefGrPolyline(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefShaderVariable(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefGrSrcDest(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefTessellatorNode(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefGrText(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefItWindow(void);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefContainerNode(void);

/* The 70 well-known identifiers, made permanent on the first use of the
 * identifier table (the identifier table calls KWO_IdentInitWellKnown) and
 * compared by pointer. KWO_IdentWellKnown(KWO_WK_SELF) is the identifier of
 * "SELF", and so on. */
enum {
  KWO_WK_SYSV_D = 0,           /* !D */
  KWO_WK_MAIN,                 /* $MAIN$ */
  KWO_WK_UNKNOWN,              /* <unknown> */
  KWO_WK_BREAK,
  KWO_WK_CALL_FUNCTION,
  KWO_WK_CALL_METHOD,
  KWO_WK_CALL_PROCEDURE,
  KWO_WK_CLASSNAME,
  KWO_WK_CLEANUP,
  KWO_WK_CONTINUE,
  KWO_WK_DRAW,
  KWO_WK_DRAWSELF,
  KWO_WK_EXECUTE,
  KWO_WK_KWOANROI,
  KWO_WK_KWOANROIGROUP,
  KWO_WK_KWOANROI_TOP,
  KWO_WK_KWOGRAXIS,
  KWO_WK_KWOGRBUFFER,
  KWO_WK_KWOGRCLIPBOARD,
  KWO_WK_KWOGRCOMPONENT,
  KWO_WK_KWOGRCONTAINER,
  KWO_WK_KWOGRCONTOUR,
  KWO_WK_KWOGRDATA,
  KWO_WK_KWOGRFILTERCHAIN,
  KWO_WK_KWOGRFONT,
  KWO_WK_KWOGRGRAPHIC,
  KWO_WK_KWOGRIMAGE,
  KWO_WK_KWOGRLIGHT,
  KWO_WK_KWOGRMODEL,
  KWO_WK_KWOGRPALETTE,
  KWO_WK_KWOGRPATTERN,
  KWO_WK_KWOGRPDF,
  KWO_WK_KWOGRPLOT,
  KWO_WK_KWOGRPOLYGON,
  KWO_WK_KWOGRPOLYLINE,
  KWO_WK_KWOGRPRINTER,
  KWO_WK_KWOGRROI,
  KWO_WK_KWOGRROIGROUP,
  KWO_WK_KWOGRSCENE,
  KWO_WK_KWOGRSHADER,
  KWO_WK_KWOGRSRCDEST,
  KWO_WK_KWOGRSURFACE,
  KWO_WK_KWOGRSYMBOL,
  KWO_WK_KWOGRTESSELLATOR,
  KWO_WK_KWOGRTEXT,
  KWO_WK_KWOGRVIEW,
  KWO_WK_KWOGRVIEWGROUP,
  KWO_WK_KWOGRVOLUME,
  KWO_WK_KWOGRWINDOW,
  KWO_WK_KWOITCOMPONENT,
  KWO_WK_KWOITCOMPONENT_TOP,
  KWO_WK_KWOITMANIPULATORMANAGER,
  KWO_WK_KWOITPARAMETERDESCRIPTOR,
  KWO_WK_KWOITPROPERTYDESCRIPTOR,
  KWO_WK_KWOITPROPERTYDESCRIPTOR_TOP,
  KWO_WK_KWOITPROPERTYVALUE,
  KWO_WK_KWOITPROPERTYVALUE_TOP,
  KWO_WK_KWOITWINDOW,
  KWO_WK_KWO_CONTAINER,
  KWO_WK_KWO_CONTAINER_TOP,
  KWO_WK_INHERITS,
  KWO_WK_INIT,
  KWO_WK_OBJ_DESTROY,
  KWO_WK_OBJ_NEW,
  KWO_WK_RESTORE,
  KWO_WK_RETALL,
  KWO_WK_RETURN,
  KWO_WK_SELF,
  KWO_WK_STOP,
  KWO_WK__KWOITCONTAINER,
  KWO_WK_COUNT /* 70 */
};
KWO_EXPORT void KWO_IdentInitWellKnown(void);
/* The identifier at an index of the list above (NULL before initialisation). */
KWO_EXPORT KWO_IDENT *KWO_IdentWellKnown(int index);

/* Adds the core routine tables to the routine registry; true when all
 * succeeded. */
KWO_EXPORT int KWO_SysRtnAddCore(void);

/* ======================================================================
 * System routine registry
 * ====================================================================== */

/* Language-feature mask bits: when set, the interpreter refuses the feature
 * with KWO_M_LANGFEATURE_DISABLED. */
enum {
  KWO_LANGFEATURE_EXECUTE = 0x1,
  KWO_LANGFEATURE_CALL_FUNCTION = 0x2,
  KWO_LANGFEATURE_CALL_METHOD = 0x4,
  KWO_LANGFEATURE_CALL_PROCEDURE = 0x8
};
/* The mask itself (all bits clear at start). */
KWO_EXPORT unsigned int KWO_SysRtnLangFeatureMask(void);

/* KWO_SysRtnEnable flags */
#define KWO_SYSRTN_ENABLE_DISABLE 0x1
#define KWO_SYSRTN_ENABLE_EXCLUSIVE 0x2

KWO_EXPORT int KWO_SysRtnAdd(KWO_SYSFUN_DEF2 *defs, int is_function, int cnt);
KWO_EXPORT int KWO_AddSystemRoutine(KWO_SYSFUN_DEF *defs, int is_function, int cnt);
KWO_EXPORT KWO_SYSFUN_DEF2 *KWO_SysRtnRecordAlloc(int msg_action);
KWO_EXPORT void KWO_SysRtnRecordFree(KWO_SYSFUN_DEF2 *rec);
KWO_EXPORT void KWO_SysRtnEnable(int is_function, KWO_STRING *names, int n, int flags,
                                 KWO_SYSRTN_GENERIC disfcn);
KWO_EXPORT KWO_SYSRTN_GENERIC KWO_SysRtnGetRealPtr(int is_function, const char *name);
KWO_EXPORT const char *KWO_SysRtnGetCurrentName(void);
KWO_EXPORT KWO_MEMINT KWO_SysRtnNumEnabled(int is_function, int enabled);
KWO_EXPORT void KWO_SysRtnGetEnabledNames(int is_function, KWO_STRING *str, int enabled);
KWO_EXPORT int KWO_SysRtnIsRegisteredFunction(KWO_SYSFUN_DEF2 *rec);
/* The entry of a disabled routine: KWO_M_RTN_DISABLED as an error. */
KWO_EXPORT void KWO_SysRtnDisabledEntry(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_SysRtnRegisterCore(void);
KWO_EXPORT void KWO_SysRtnResetSession(void);
/* Registers the ten test procedures (HELP, /ENABLE_TEST_SYSRTNS,
 * /UNDOCUMENTED); 1 on success. */
KWO_EXPORT int KWO_SysRtnRegisterTestRoutines(void);

/* Lookups for the compiler and interpreter: the registered record of a
 * routine by identifier or by (any-case) name; NULL when unknown. The name
 * form never adds to the identifier table. */
KWO_EXPORT KWO_SYSFUN_DEF2 *KWO_SysRtnLookup(int is_function, KWO_IDENT *id);
KWO_EXPORT KWO_SYSFUN_DEF2 *KWO_SysRtnLookupStr(int is_function, const char *name);
/* Whether the compiler treats the name as a statement or special call
 * (FakeSystemFunctions / FakeSystemProcedures). */
KWO_EXPORT int KWO_SysRtnIsFake(int is_function, KWO_IDENT *id);

/* ======================================================================
 * System variables
 * ====================================================================== */

typedef KWO_VARIABLE *(*KWO_SYSVAR_GET_FUNC)(KWO_VARIABLE *tmp);
typedef void (*KWO_SYSVAR_SET_FUNC)(KWO_VARIABLE *value);
typedef void (*KWO_SYSVAR_INIT_FUNC)(KWO_SYSVAR *rec);

struct KWO_SYSVAR_s {
  KWO_IDENT *name;            /* upper case, with its "!" */
  uint32_t flags;             /* KWO_SYSV_F_* */
  KWO_VARIABLE variable;      /* type, flags; VAR_CONSTANT = read-only */
  void *data;                 /* storage of the value, or NULL (hooks only) */
  KWO_SYSVAR_INIT_FUNC init;
  KWO_SYSVAR_GET_FUNC get;
  KWO_SYSVAR_SET_FUNC set;
  const char *text_name;      /* table text of a built-in (internal) */
};

enum {
  KWO_SYSV_F_HIDDEN = 0x1,
  KWO_SYSV_F_OWN_RESULT = 0x2, /* get hook builds its own result */
  KWO_SYSV_F_BUILTIN = 0x4,
  KWO_SYSV_F_OBSOLETE = 0x8,
  KWO_SYSV_F_NOSAVE = 0x10
};

/* Data of !ERROR_STATE (layout of the structure definition !ERROR_STATE). */
typedef struct {
  KWO_STRING name;
  KWO_STRING block;
  KWO_LONG code;
  KWO_LONG sys_code[2];
  KWO_STRING sys_code_type;
  KWO_STRING msg;
  KWO_STRING sys_msg;
  KWO_STRING msg_prefix;
} KWO_SYSV_ERROR_STATE;

/* Data of !CPU: the live thread-pool settings. */
typedef struct {
  KWO_LONG hw_vector;
  KWO_LONG vector_enable;
  KWO_LONG hw_ncpu;
  KWO_LONG tpool_nthreads;
  KWO_LONG64 tpool_min_elts;
  KWO_LONG64 tpool_max_elts;
} KWO_SYSV_CPU;

/* Data of !WARN. */
typedef struct {
  UCHAR obs_routines;
  UCHAR obs_sysvars;
  UCHAR parens;
} KWO_SYSV_WARN;

/* Data of !VERSION. */
typedef struct {
  KWO_STRING arch;
  KWO_STRING os;
  KWO_STRING os_family;
  KWO_STRING os_name;
  KWO_STRING release;
  KWO_STRING build_date;
  KWO_INT memory_bits;
  KWO_INT file_offset_bits;
} KWO_SYSV_VERSION;

typedef int (*KWO_SYSVAR_TRAVERSE_CB)(KWO_IDENT *name, KWO_VARIABLE *var, void *data,
                                      void *user);

KWO_EXPORT KWO_SYSVAR *KWO_SysvarLookup(KWO_IDENT *id);
/* The same by any-case text (never adds to the identifier table). */
KWO_EXPORT KWO_SYSVAR *KWO_SysvarLookupStr(const char *name);
KWO_EXPORT KWO_VARIABLE *KWO_SysvarGet(KWO_SYSVAR *rec);
KWO_EXPORT void KWO_SysvarAssign(KWO_VARIABLE *var, void *data, KWO_VARIABLE *value,
                                 const char *name, KWO_SYSVAR *rec, int release_old);
/* Assignment of a value to a system variable record (the interpreter's
 * store): KWO_SysvarAssign with the record's cell, data and name. */
KWO_EXPORT void KWO_SysvarAssignRecord(KWO_SYSVAR *rec, KWO_VARIABLE *value);
KWO_EXPORT KWO_SYSVAR *KWO_SysvarDefine(const char *name, KWO_VARIABLE *value, int read_only,
                                        KWO_SYSVAR *rec);
KWO_EXPORT int KWO_SysvarTraverse(KWO_SYSVAR_TRAVERSE_CB cb, void *user);
KWO_EXPORT KWO_MEMINT KWO_SysvarTraverseNum(void);
KWO_EXPORT void KWO_SysvarInitBuiltins(void);
KWO_EXPORT void KWO_SysvarResetSession(void);
struct KWO_HELP_OPTIONS_s;
KWO_EXPORT void KWO_SysvarHelp(int argc, KWO_VARIABLE *argv[],
                               struct KWO_HELP_OPTIONS_s *opts);

/* Single built-ins. */
KWO_EXPORT KWO_STRING *KWO_SysvDirFunc(void);
KWO_EXPORT KWO_LONG KWO_SysvErrCodeValue(void);
KWO_EXPORT KWO_STRING *KWO_SysvErrStringFunc(void);
KWO_EXPORT KWO_LONG KWO_SysvErrorCodeValue(void);
KWO_EXPORT KWO_SYSV_ERROR_STATE *KWO_SysvErrorStateAddr(void);
KWO_EXPORT int *KWO_SysvErrorStateExAddr(void);
KWO_EXPORT KWO_LONG KWO_SysvOrderValue(void);
KWO_EXPORT KWO_STRING *KWO_SysvSyserrStringFunc(void);
KWO_EXPORT KWO_LONG *KWO_SysvSyserrorCodesAddr(void);
KWO_EXPORT double KWO_SysvValuesGetDouble(int kind);
KWO_EXPORT float KWO_SysvValuesGetFloat(int kind);
KWO_EXPORT KWO_STRING *KWO_SysvVersionArch(void);
KWO_EXPORT KWO_STRING *KWO_SysvVersionOS(void);
KWO_EXPORT KWO_STRING *KWO_SysvVersionOSFamily(void);
KWO_EXPORT KWO_STRING *KWO_SysvVersionRelease(void);
KWO_STRING *KWO_SysvHelpPathAddr(void);
KWO_EXPORT const char *KWO_ProgramNameFunc(void);
KWO_EXPORT const char *KWO_ProgramNameLCFunc(void);

/* Storage of built-ins that other parts of the core read and write. */
KWO_EXPORT KWO_LONG *KWO_SysvErrAddr(void);          /* !ERR */
KWO_EXPORT KWO_SYSV_CPU *KWO_SysvCpuAddr(void);      /* !CPU */
KWO_EXPORT KWO_SYSV_WARN *KWO_SysvWarnAddr(void);    /* !WARN */
KWO_EXPORT KWO_SYSV_VERSION *KWO_SysvVersionAddr(void); /* !VERSION */
KWO_EXPORT KWO_INT *KWO_SysvMoreAddr(void);          /* !MORE */
KWO_EXPORT KWO_LONG *KWO_SysvQuietAddr(void);        /* !QUIET */
KWO_EXPORT KWO_INT *KWO_SysvEditInputAddr(void);     /* !EDIT_INPUT */
KWO_EXPORT KWO_INT *KWO_SysvExceptAddr(void);        /* !EXCEPT */
KWO_EXPORT KWO_LONG *KWO_SysvJournalAddr(void);      /* !JOURNAL */
KWO_EXPORT KWO_LONG *KWO_SysvDebugProcessEventsAddr(void); /* !DEBUG_PROCESS_EVENTS */
KWO_EXPORT KWO_LONG *KWO_SysvBreakpointConditionAddr(void); /* !BREAKPOINT_CONDITION */
KWO_EXPORT KWO_STRING *KWO_SysvPromptAddr(void);     /* !PROMPT */
KWO_EXPORT KWO_STRING *KWO_SysvPathAddr(void);       /* !PATH */
KWO_EXPORT KWO_STRING *KWO_SysvDlmPathAddr(void);    /* !DLM_PATH */
KWO_EXPORT KWO_STRING *KWO_SysvPackagePathAddr(void); /* !PACKAGE_PATH */
/* Path rule: the search path text from a preference text P and the package
 * path K (newly allocated with KWO_MemAlloc*; the caller frees it). */
KWO_EXPORT char *KWO_SysvPathCompose(const char *pref, const char *package_path);

/* ======================================================================
 * Named variables, variable names and type queries
 * ====================================================================== */

#define KWO_NAME_BUFFER_LEN 1128
KWO_EXPORT KWO_VARIABLE *KWO_FindNamedVariable(const char *name, int create);
KWO_EXPORT KWO_VARIABLE *KWO_FindNamedVariableLevel(const char *name, int create, int level);
KWO_EXPORT KWO_VARIABLE *KWO_GetVarAddr(const char *name);
KWO_EXPORT KWO_VARIABLE *KWO_GetVarAddr1(const char *name, int create);
/* sym is a symbol record of a compiled routine (KWO_SYMBOL, kwo/compiler.h). */
KWO_EXPORT KWO_VARIABLE *KWO_VarInfoVptrFromSymbol(void *sym, KWO_FRAME *frame);
void *KWO_VarFindSymbol(KWO_VARIABLE *var, KWO_FRAME *frame);
KWO_EXPORT char *KWO_VarName(KWO_VARIABLE *var);
KWO_EXPORT char *KWO_VarNameFrame(KWO_VARIABLE *var, KWO_FRAME *frame);
char *KWO_NameBuffer(void);
/* TYPENAME (argument count, arguments): the type or class name of a value as
 * a temporary string. */
KWO_EXPORT KWO_VARIABLE *KWO_Typename(int argc, KWO_VARIABLE *argv[]);
/* Plain type names ("BYTE") and the same padded to 9 characters. */
KWO_EXPORT const char *KWO_TypeNamePlain(int type);
KWO_EXPORT const char *KWO_TypeNamePadded(int type);

/* ======================================================================
 * HELP
 * ====================================================================== */

typedef struct KWO_HELP_OPTIONS_s {
  const char *names;     /* NAMES pattern; "" for an empty value; NULL when absent */
  int brief;
  int full;
  int line_open;         /* a listing left a line unfinished */
  int functions_only;    /* with ROUTINES / SOURCE_FILES */
  int procedures_only;
  int source_files;      /* SOURCE_FILES instead of ROUTINES */
} KWO_HELP_OPTIONS;

/* KWO_HelpItem print flags */
#define KWO_HELP_PF_PAGE 0x08
#define KWO_HELP_PF_FULL 0x100

typedef void (*KWO_HELP_PREFIX_FUNC)(KWO_VARIABLE *var, int width_flag);

KWO_EXPORT int KWO_HelpItem(int print_flags, int width_flag, KWO_VARIABLE *var, void *data,
                            const char *prefix_fmt, int type_name_flag);
int KWO_HelpPrintString(int print_flags, int term_width_flag, KWO_STRING *str);
void KWO_HelpVariableLine(int print_flags, KWO_VARIABLE *var, KWO_FRAME *frame,
                          const char *names, const char *name, const char *prefix_fmt);
void KWO_HelpScope(int argc, KWO_VARIABLE *argv[], int level, KWO_HELP_OPTIONS *opts);
/* Traceback flags: 0x1 whole call stack, 0x2 the traceback of the last error,
 * 0x4 tell the host the current source position; bits from 0x10000 up are
 * message attributes. */
KWO_EXPORT void KWO_Traceback(const char *prefix, int flags);

/* Listings that other parts print. Each is a hook that prints nothing until
 * its owner installs it (KWO_HelpSetListing). */
typedef void (*KWO_HELP_LISTING_FUNC)(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts);
enum {
  KWO_HELP_MODE_NONE = 0,
  KWO_HELP_MODE_DEVICE = 1,
  KWO_HELP_MODE_FILES = 2,
  KWO_HELP_MODE_KEYS = 3,
  KWO_HELP_MODE_MEMORY = 4,
  KWO_HELP_MODE_RECALL_COMMANDS = 5,
  KWO_HELP_MODE_STRUCTURES = 6,
  KWO_HELP_MODE_SYSTEM_VARIABLES = 7,
  KWO_HELP_MODE_TRACEBACK = 8,
  KWO_HELP_MODE_ROUTINES = 9,
  KWO_HELP_MODE_BREAKPOINTS = 10,
  KWO_HELP_MODE_ALL_KEYS = 11,
  KWO_HELP_MODE_WIDGETS = 12,
  KWO_HELP_MODE_HANDLES = 13,
  KWO_HELP_MODE_RBTREES = 14,
  KWO_HELP_MODE_SIGNAL = 15,
  KWO_HELP_MODE_SOURCE_FILES = 16,
  KWO_HELP_MODE_PTR = 17,
  KWO_HELP_MODE_HEAP_VARIABLES = 18,
  KWO_HELP_MODE_OBJECTS = 19,
  KWO_HELP_MODE_TEMPVARS = 20,
  KWO_HELP_MODE_DLM = 21,
  KWO_HELP_MODE_MESSAGES = 22,
  KWO_HELP_MODE_LAST_MESSAGE = 23,
  KWO_HELP_MODE_U_IDENT = 24,
  KWO_HELP_MODE_U_STRCONST = 25,
  KWO_HELP_MODE_THREAD = 26,
  KWO_HELP_MODE_ENABLE_TEST_SYSRTNS = 27,
  KWO_HELP_MODE_SHARED_MEMORY = 28,
  KWO_HELP_MODE_BRIDGE = 29,
  KWO_HELP_MODE_PATH_CACHE = 30,
  KWO_HELP_MODE_SAVEFILE = 31,
  KWO_HELP_MODE_PREFERENCES = 32,
  KWO_HELP_MODE_LAMBDA = 34,
  KWO_HELP_MODE_COUNT = 35
};
/* Installs the printer of a listing (modes printed by other parts). */
KWO_EXPORT void KWO_HelpSetListing(int mode, KWO_HELP_LISTING_FUNC fn);

KWO_END_DECLS

#endif
