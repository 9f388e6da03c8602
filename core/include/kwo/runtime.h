/* Runtime core services: memory, link-node pools, messages, red-black trees, floating-point exceptions, threads, the thread pool and terminal output. */
#ifndef KWO_RUNTIME_H
#define KWO_RUNTIME_H

#include "kwo/types.h"
#include "kwo/msgcodes.h"

KWO_BEGIN_DECLS

/* ======================================================================
 * Memory allocation
 * ====================================================================== */

/* Bytes added in front of every block of the KWO_MemAlloc family: an 8-byte
 * total-size word and 1..16 bytes of padding whose last byte holds its count. */
#define KWO_MEM_OVERHEAD 24
typedef struct {
  KWO_ULONG64 total_size; /* requested size + KWO_MEM_OVERHEAD */
} KWO_MEM_HEADER;

/* Process-wide counters (statistics only). */
typedef struct {
  KWO_ULONG64 in_use;    /* CURRENT */
  KWO_ULONG64 num_alloc; /* NUM_ALLOC */
  KWO_ULONG64 num_free;  /* NUM_FREE */
  KWO_ULONG64 highwater; /* HIGHWATER */
} KWO_MEM_COUNTERS;

KWO_EXPORT void *KWO_MemAlloc(KWO_UMEMINT size, const char *use, int action);
KWO_EXPORT void *KWO_MemAllocErrstate(KWO_UMEMINT size, const char *use, int action,
                                      KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void *KWO_MemAllocMSG_RET(KWO_UMEMINT size, const char *use);
KWO_EXPORT void *KWO_MemAllocMSG_INFO(KWO_UMEMINT size, const char *use);
KWO_EXPORT void *KWO_MemAllocMSG_LONGJMP(KWO_UMEMINT size, const char *use);
KWO_EXPORT void *KWO_MemAllocQuiet(KWO_UMEMINT size);
KWO_EXPORT void *KWO_MemAllocPerm(KWO_UMEMINT size, const char *use, int action);
KWO_EXPORT void *KWO_MemAllocPermErrstate(KWO_UMEMINT size, const char *use, int action,
                                          KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void *KWO_MemRealloc(void *old, KWO_UMEMINT size, const char *use, int action);
KWO_EXPORT void *KWO_MemReallocErrstate(void *old, KWO_UMEMINT size, const char *use, int action,
                                        KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_MemFree(void *p);
KWO_EXPORT int KWO_MemFreeErrstate(void *p, const char *use);
KWO_EXPORT int KWO_MemFreeQuiet(void *p);
KWO_EXPORT int KWO_MemFreeMSG_INFO(void *p);
KWO_EXPORT int KWO_MemFreeMSG_LONGJMP(void *p);
KWO_EXPORT int KWO_MemFreeMSG_RET(void *p);
/* The HELP,/MEMORY line; resets the peak to the bytes in use. */
KWO_EXPORT void KWO_MemPrintUsage(void);
/* Current values of the counters. */
KWO_EXPORT void KWO_MemGetCounters(KWO_MEM_COUNTERS *out);
/* The requested size of a block of the family (total size - overhead). */
KWO_EXPORT KWO_UMEMINT KWO_MemBlockSize(void *p);
/* Hands the large freed blocks kept for reuse back to the system. */
KWO_EXPORT void KWO_MemReleaseCache(void);
/* Whether a single block of size bytes could be had now: the system is asked
 * for it and it is given back at once, untouched and uncounted. Values built
 * from many small blocks (string arrays) check their total with it before
 * they allocate, so they are refused exactly where one block of that size
 * (a numeric array) would be. */
int KWO_MemRoomFor(KWO_UMEMINT size);
/* Bytes the family takes from the system for a block of size bytes: the
 * size, the family's header and the C library's own block header. */
KWO_UMEMINT KWO_MemFootprint(KWO_UMEMINT size);

/* ======================================================================
 * Link-node pools
 * ====================================================================== */

struct KWO_LINK_POOL_s {
  KWO_LONG64 total; /* records ever added */
  void *free_head;  /* first free record; its first word links the next */
};
#define KWO_LINK_POOL_INIT {0, NULL}

KWO_EXPORT void *KWO_LinkNodeAlloc(KWO_LINK_POOL *pool, int n, KWO_MEMINT size, const char *use,
                                   int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_LinkNodeFree(KWO_LINK_POOL *pool, void *rec, KWO_MEMINT size);
KWO_EXPORT KWO_MEMINT KWO_LinkNodeFreeLength(KWO_LINK_POOL *pool);
KWO_EXPORT int KWO_LinkNodePreAlloc(KWO_LINK_POOL *pool, int n, KWO_MEMINT size, const char *use,
                                    int action, KWO_MSG_ERRSTATE *errstate);

/* ======================================================================
 * Messages
 * ====================================================================== */

/* Traceback entry of the last error. */
typedef struct {
  KWO_IDENT *routine; /* routine name */
  const char *file;   /* source file, or NULL */
  int line;
} KWO_MSG_TRACEBACK_ENTRY;
#define KWO_MSG_TRACEBACK_MAX 100

/* File description argument of the "%Fs" messages. */
#define KWO_MSG_FILENAME_BUFLEN 1088
#define KWO_MSG_NO_UNIT (-100)

KWO_EXPORT void KWO_Message(int code, int action, ...);
KWO_EXPORT void KWO_MessageVa(int code, int action, va_list args);
KWO_EXPORT void KWO_MessageFromBlock(KWO_MSG_BLOCK *block, int code, int action, ...);
KWO_EXPORT void KWO_MessageFromBlockVa(KWO_MSG_BLOCK *block, int code, int action, va_list args);
KWO_EXPORT void KWO_MessageErrno(int code, int err, int action, ...);
KWO_EXPORT void KWO_MessageErrnoFromBlock(KWO_MSG_BLOCK *block, int code, int err, int action, ...);
KWO_EXPORT void KWO_MessageSyscode(int code, int kind, int syscode, int action, ...);
KWO_EXPORT void KWO_MessageSyscodeFromBlock(KWO_MSG_BLOCK *block, int code, int kind, int syscode,
                                            int action, ...);
KWO_EXPORT void KWO_MessageSyscode2(int code, int kind, int syscode, int action,
                                    KWO_MSG_ERRSTATE *errstate, ...);
KWO_EXPORT void KWO_MessageSyscode2FromBlock(KWO_MSG_BLOCK *block, int code, int kind, int syscode,
                                             int action, KWO_MSG_ERRSTATE *errstate, ...);
KWO_EXPORT void KWO_MessageVarError(int code, KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVarErrorFromBlock(KWO_MSG_BLOCK *block, int code, KWO_VARIABLE *var,
                                             int action);
KWO_EXPORT void KWO_MessageFileError(int code, int unit, const char *path, int action);
KWO_EXPORT void KWO_MessageFileSyscode(int code, int unit, const char *path, int kind, int syscode,
                                       int action);
KWO_EXPORT void KWO_MessageFileSyscode2(int code, int unit, const char *path, int kind, int syscode,
                                        int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_Message_BADARRDNUM(int action);
KWO_EXPORT void KWO_MessageCompileError(int code, int action, ...);

KWO_EXPORT void KWO_MessageVE_UNDEFVAR(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOTARRAY(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOTSCALAR(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOEXPR(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOCONST(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOFILE(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOCOMPLEX(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOSTRING(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOSTRUCT(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_REQSTR(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOSCALAR(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_NOMEMINT64(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_STRUC_REQ(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_REQPTR(KWO_VARIABLE *var, int action);
KWO_EXPORT void KWO_MessageVE_REQOBJREF(KWO_VARIABLE *var, int action);

/* Formats into a record (global when NULL) without acting. msg_mode, level,
 * argc and argv serve MESSAGE (text given as routine arguments). */
KWO_EXPORT void KWO_MessageFormatErrstate(KWO_MSG_BLOCK *block, int code, int kind, int syscode,
                                          int action, int msg_mode, int level, va_list *args,
                                          int argc, KWO_VARIABLE *argv[],
                                          KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_MessageThrowErrstate(int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT KWO_MSG_ERRSTATE *KWO_MessageGlobalErrstate(void);
KWO_EXPORT KWO_MSG_BLOCK *KWO_MessageDefineBlock(const char *name, KWO_MEMINT count,
                                                 KWO_MSG_DEF *defs);
KWO_EXPORT KWO_MSG_BLOCK *KWO_MessageCoreBlock(void);
/* Block of a name (NULL when unknown). */
KWO_EXPORT KWO_MSG_BLOCK *KWO_MessageBlockLookup(const char *name);
KWO_EXPORT int KWO_MessageNameToCode(KWO_MSG_BLOCK *block, const char *name);
KWO_EXPORT char *KWO_MessageFileName(int code, int unit, const char *path, char *buf);
KWO_EXPORT char *KWO_MessageFileNameFromBlock(int code, KWO_MSG_BLOCK *block, int unit,
                                              const char *path, char *buf);
KWO_EXPORT void KWO_MessageResetSysvErrorState(void);
/* Current recovery point: an opaque marker owned by whoever installed it.
 * SJE installs a new one and returns the previous. */
KWO_EXPORT void *KWO_MessageGJE(void);
KWO_EXPORT void *KWO_MessageSJE(void *target);
KWO_EXPORT PROBLK *KWO_MessageGetCaller(int level, int main_is_none);
KWO_EXPORT void KWO_MessagePrintLast(void);
KWO_EXPORT void KWO_MessagePrintTraceback(const char *label, int all);
KWO_EXPORT void KWO_MessagePrintLines(const char *prefix, const char *text, int system_form,
                                      uint32_t tout_flags, int to_terminal);
struct KWO_HELP_OPTIONS_s;
KWO_EXPORT void KWO_MessageHelpBlocks(struct KWO_HELP_OPTIONS_s *opts);
KWO_EXPORT void KWO_MessageResetBlocks(void);
KWO_EXPORT void KWO_MessageErrorStateInit(KWO_SYSVAR *rec);
KWO_EXPORT void KWO_MessagePrefixCommit(const char *value);
/* Remembered last error and its traceback (for HELP and CATCH). */
KWO_EXPORT KWO_MSG_ERRSTATE *KWO_MessageLastError(void);
KWO_EXPORT int KWO_MessageLastTraceback(KWO_MSG_TRACEBACK_ENTRY **entries);

/* ======================================================================
 * Floating-point exceptions
 * ====================================================================== */

enum {
  KWO_MATHERR_INT_DIV0 = 0x1,
  KWO_MATHERR_INT_OVERFLOW = 0x2,
  KWO_MATHERR_SNAN = 0x4,
  KWO_MATHERR_INF_MINUS_INF = 0x8,
  KWO_MATHERR_FLT_DIV0 = 0x10,
  KWO_MATHERR_FLT_UNDERFLOW = 0x20,
  KWO_MATHERR_FLT_OVERFLOW = 0x40,
  KWO_MATHERR_FLT_INVALID = 0x80,
  KWO_MATHERR_INF_DIV_INF = 0x100,
  KWO_MATHERR_ZERO_DIV_ZERO = 0x200,
  KWO_MATHERR_INF_TIMES_0 = 0x400,
  KWO_MATHERR_UNORDERED = 0x800,
  KWO_MATHERR_SQRT_NEG = 0x1000,
  KWO_MATHERR_CONV_INT = 0x2000
};

KWO_EXPORT int KWO_ExceptCheckFPE(int report, int traceback, int clear, int mask);
KWO_EXPORT int KWO_ExceptClearFPE(int keep);
KWO_EXPORT int KWO_ExceptReadFPE(void);
KWO_EXPORT void KWO_ExceptAddFPE(int bits);
KWO_EXPORT void KWO_FPESetTrapping(int trap);
KWO_EXPORT int KWO_ExceptSetLevel(int level);
/* The !EXCEPT level last set. */
KWO_EXPORT int *KWO_ExceptLevelAddr(void);

/* ======================================================================
 * Red-black trees
 * ====================================================================== */

enum {
  KWO_RBTREE_KEY_IDENT = 0,
  KWO_RBTREE_KEY_HVID = 1,
  KWO_RBTREE_KEY_UCHAR = 2,
  KWO_RBTREE_KEY_INT = 3,
  KWO_RBTREE_KEY_LONG = 4,
  KWO_RBTREE_KEY_FLOAT = 5,
  KWO_RBTREE_KEY_DOUBLE = 6,
  KWO_RBTREE_KEY_STRING = 7,
  KWO_RBTREE_KEY_STRING_NOCASE = 8,
  KWO_RBTREE_KEY_UINT = 9,
  KWO_RBTREE_KEY_ULONG = 10,
  KWO_RBTREE_KEY_LONG64 = 11,
  KWO_RBTREE_KEY_ULONG64 = 12,
  KWO_RBTREE_KEY_PRO_OFFSET = 13,
  KWO_RBTREE_KEY_KWO_STRING = 14
};
typedef int KWO_RBTREE_KEY;
#define KWO_RBTREE_KEY_COUNT 15

/* A node's key word: pointer keys hold the pointer, numeric keys the value. */
typedef union {
  void *p;
  KWO_ULONG64 ul64;
  KWO_LONG64 l64;
  KWO_LONG l;
  KWO_ULONG ul;
  KWO_INT i;
  KWO_UINT ui;
  UCHAR c;
  float f;
  double d;
} KWO_RBTREE_KEYWORD;

struct KWO_RBTREE_NODE_s {
  struct KWO_RBTREE_NODE_s *left;
  struct KWO_RBTREE_NODE_s *right;
  KWO_RBTREE_KEYWORD key;
  void *value;
  int red; /* 1 red, 0 black */
};

struct KWO_RBTREE_s {
  struct KWO_RBTREE_s *next;
  KWO_LONG64 n_nodes;   /* head included */
  KWO_LONG64 n_entries; /* nodes whose value is not NULL */
  char name[32];
  int key_kind;
  KWO_RBTREE_NODE *head;
  KWO_RBTREE_NODE nil;
};

typedef int (*KWO_RBTREE_TRAVERSE_CB)(void *key, void *value, void *user);
typedef int (*KWO_RBTREE_TRAVERSE_ID_CB)(KWO_IDENT *key, void *value, void *user);
typedef int (*KWO_RBTREE_TRAVERSE_INT_CB)(KWO_LONG key, void *value, void *user);
typedef int (*KWO_RBTREE_TRAVERSE_SHORT_CB)(KWO_INT key, void *value, void *user);
typedef void (*KWO_RBTREE_FREE_CB)(void *value, void *user);

KWO_EXPORT KWO_RBTREE *KWO_RBtreeInit(const char *name, int key_kind, int action,
                                      KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_RBtreeInitCore(void);
KWO_EXPORT void KWO_RBtreeReset(KWO_RBTREE *tree);
/* key points to a value of the tree's key type (a pointer for pointer keys). */
KWO_EXPORT int KWO_RBtreeInsert(KWO_RBTREE *tree, const void *key, void *value, void **old,
                                int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_RBtreeInsert_ID(KWO_RBTREE *tree, KWO_IDENT *key, void *value, void **old,
                                   int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_RBtreeInsert_Int(KWO_RBTREE *tree, KWO_LONG key, void *value, void **old,
                                    int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void *KWO_RBtreeSearch(KWO_RBTREE *tree, const void *key);
KWO_EXPORT void *KWO_RBtreeSearch_ID(KWO_RBTREE *tree, KWO_IDENT *key);
KWO_EXPORT void *KWO_RBtreeSearch_Int(KWO_RBTREE *tree, KWO_LONG key);
KWO_EXPORT void *KWO_RBtreeSearch_Str(KWO_RBTREE *tree, const char *text);
/* Generic walk: the callback receives a pointer to the key as the kind
 * holds it (for pointer kinds, the pointer itself). */
KWO_EXPORT int KWO_RBtreeTraverse(KWO_RBTREE *tree, void *user, KWO_RBTREE_TRAVERSE_CB cb);
KWO_EXPORT int KWO_RBtreeTraverse_ID(KWO_RBTREE *tree, void *user, KWO_RBTREE_TRAVERSE_ID_CB cb);
KWO_EXPORT int KWO_RBtreeTraverse_Int(KWO_RBTREE *tree, void *user, KWO_RBTREE_TRAVERSE_INT_CB cb);
KWO_EXPORT int KWO_RBtreeTraverse_Short(KWO_RBTREE *tree, void *user,
                                        KWO_RBTREE_TRAVERSE_SHORT_CB cb);
KWO_EXPORT KWO_LONG64 KWO_RBtreeNumEntries(KWO_RBTREE *tree);
KWO_EXPORT KWO_VARIABLE *KWO_RBtreeKeyVector(KWO_RBTREE *tree);
KWO_EXPORT void KWO_RBtreeClear(KWO_RBTREE *tree, KWO_RBTREE_FREE_CB cb, void *user);
KWO_EXPORT void KWO_RBtreeDestroy(KWO_RBTREE *tree, KWO_RBTREE_FREE_CB cb, void *user);
KWO_EXPORT void KWO_RBtreeHelp(int argc, KWO_VARIABLE *argv[], struct KWO_HELP_OPTIONS_s *opts);
KWO_EXPORT int KWO_RBtreeHelpInternal(KWO_RBTREE *tree, struct KWO_HELP_OPTIONS_s *opts);
/* The column layout of HELP name listings. state points to an int column
 * (0 = start of line). Both answer whether output may go on. */
KWO_EXPORT void KWO_HelpColumnAdvance(int *column, int width);
KWO_EXPORT int KWO_HelpPrintIdent(KWO_IDENT *id, void *value, void *state);
KWO_EXPORT int KWO_HelpPrintText(const char *text, void *state);
/* The empty identifier that keys the head node of identifier trees. */
KWO_EXPORT KWO_IDENT *KWO_RBtreeEmptyIdent(void);
/* The pools of tree headers and nodes (HELP statistics, RBTREE_ENSURE_FULL). */
KWO_EXPORT KWO_LINK_POOL *KWO_RBtreeHeaderPool(void);
KWO_EXPORT KWO_LINK_POOL *KWO_RBtreeNodePool(void);
KWO_EXPORT KWO_RBTREE *KWO_RBtreeListHead(void);
/* RBTREE_ENSURE_FULL (test procedure registered by HELP on request). */
KWO_EXPORT void KWO_RBtreeEnsureFull(int argc, KWO_VARIABLE *argv[], char *argk);

/* Core trees made by KWO_RBtreeInitCore. */
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_BYTE;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_INT;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_LONG;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_FLOAT;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_DOUBLE;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_COMPLEX;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_DCOMPLEX;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_STRING;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_UINT;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_ULONG;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_LONG64;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerConstants_ULONG64;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCommonBlocks;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCompilerSymbolOffsets;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeSharableLibraries;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeCallExternalAutoGlue;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeLoadableModules;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeGlobalStruct;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeGR1GraphicsDevices;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeLoadableGR1GraphicsDevices;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeGR2GraphicsDevices;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeHeapVarGCExclude;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeMessageBlocks;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeObjects;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeObjectBridgeDefinitions;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreePathSegmentFiles;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeProfilerModules;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeSystemFunctions;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeFakeSystemFunctions;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeSystemProcedures;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeFakeSystemProcedures;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeUserFunctions;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeUserProcedures;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeSharedMemorySegments;
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeSystemVariables;

/* ======================================================================
 * Threads and synchronisation
 * ====================================================================== */

typedef KWO_LONG64 (*KWO_THREAD_START)(KWO_ULONG64 arg);
typedef struct KWO_THREAD_s KWO_THREAD;
typedef struct KWO_THREAD_MUTEX_s KWO_THREAD_MUTEX;
typedef struct KWO_THREAD_BEVENT_s KWO_THREAD_BEVENT;
typedef struct KWO_THREAD_SEVENT_s KWO_THREAD_SEVENT;
typedef struct KWO_CRITICAL_SECTION_s KWO_CRITICAL_SECTION;

#define KWO_THREAD_F_DETACH 0x1
#define KWO_THREAD_F_PRIORITY 0x2

KWO_EXPORT KWO_THREAD *KWO_ThreadCreate(KWO_THREAD_START start, KWO_ULONG64 arg, int flags,
                                        int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_ThreadJoin(KWO_THREAD *thread, KWO_LONG64 *exit_code, int action,
                              KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_ThreadExit(KWO_LONG64 exit_code);
KWO_EXPORT int KWO_ThreadIsMain(void);
KWO_EXPORT KWO_ULONG KWO_ThreadAssertMain(KWO_ULONG *thread_id);
KWO_EXPORT KWO_ULONG KWO_ThreadMainId(void);
/* Id of the calling thread. */
KWO_EXPORT KWO_ULONG KWO_ThreadSelfId(void);
KWO_EXPORT KWO_THREAD_MUTEX *KWO_ThreadMutexAlloc(void *ignored, int action,
                                                  KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_ThreadMutexFree(KWO_THREAD_MUTEX *m);
KWO_EXPORT int KWO_ThreadMutexLock(KWO_THREAD_MUTEX *m, ...);
KWO_EXPORT int KWO_ThreadMutexUnlock(KWO_THREAD_MUTEX *m, ...);
KWO_EXPORT KWO_THREAD_BEVENT *KWO_ThreadBEventAlloc(int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_ThreadBEventSend(KWO_THREAD_BEVENT *ev, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_ThreadBEventWait(KWO_THREAD_BEVENT *ev, int *phase, int action,
                                    KWO_MSG_ERRSTATE *errstate);
/* The event's current phase (a new waiter starts at its opposite). */
KWO_EXPORT int KWO_ThreadBEventPhase(KWO_THREAD_BEVENT *ev);
KWO_EXPORT KWO_THREAD_SEVENT *KWO_ThreadSEventAlloc(int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_ThreadSEventSend(KWO_THREAD_SEVENT *ev, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_ThreadSEventWait(KWO_THREAD_SEVENT *ev, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_ThreadCpuCount(void);
KWO_EXPORT int KWO_SleepSeconds(int seconds);
KWO_EXPORT KWO_CRITICAL_SECTION *KWO_InitializeCriticalSection(void);
KWO_EXPORT void KWO_DeleteCriticalSection(KWO_CRITICAL_SECTION *cs);
KWO_EXPORT void KWO_EnterCriticalSection(KWO_CRITICAL_SECTION *cs);
KWO_EXPORT void KWO_LeaveCriticalSection(KWO_CRITICAL_SECTION *cs);
KWO_EXPORT void KWO_ThreadInit(void);
/* The global output mutex (NULL until KWO_ThreadInit). */
KWO_EXPORT KWO_THREAD_MUTEX *KWO_ThreadOutputMutex(void);
/* HELP topic THREAD: this layer's lines and the pool's. */
KWO_EXPORT void KWO_ThreadHelp(void);

/* ======================================================================
 * Thread pool
 * ====================================================================== */

typedef KWO_LONG64 (*KWO_TPOOL_WORK)(void *arg);

typedef struct {
  KWO_THREAD *thread;
  int fpe_bits;
  KWO_LONG64 result;
  void *arg;
} KWO_TPOOL_THREAD;

typedef struct {
  int nothread_present;
  int min_present;
  int max_present;
  int nothread;
  KWO_LONG64 min_elts;
  KWO_LONG64 max_elts;
} KWO_TPOOL_PARAMS;

typedef struct {
  int nthreads_present;
  int min_present;
  int max_present;
  int nthreads;
  KWO_LONG64 min_elts;
  KWO_LONG64 max_elts;
} KWO_TPOOL_SETTINGS;

/* Current settings of the pool (the fields of !CPU). */
typedef struct {
  int hw_ncpu;
  int nthreads;
  KWO_LONG64 min_elts;
  KWO_LONG64 max_elts;
  int helpers;
  int failed;
} KWO_TPOOL_STATE;

KWO_EXPORT int KWO_TpoolProcessKeywords(int argc, KWO_VARIABLE *argv[], char *argk,
                                        KWO_TPOOL_PARAMS *params);
KWO_EXPORT int KWO_TpoolUseThreads(KWO_LONG64 n, KWO_TPOOL_PARAMS *params);
KWO_EXPORT KWO_LONG64 KWO_TpoolChunkAligned(KWO_LONG64 n, int threads, KWO_LONG64 elt_size);
KWO_EXPORT void KWO_TpoolChunkSize(KWO_LONG64 elt_size, KWO_LONG64 row_len, KWO_LONG64 rows,
                                   int *threads, KWO_LONG64 *rows_per_thread);
KWO_EXPORT int KWO_TpoolDoWork(KWO_TPOOL_WORK work, int blocks, void *first, KWO_MEMINT block_size,
                               KWO_VARIABLE *tmp, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT KWO_LONG64 KWO_TpoolThreadResult(int index);
KWO_EXPORT void KWO_TpoolConfigure(KWO_TPOOL_SETTINGS *settings);
KWO_EXPORT void KWO_TpoolInit(void);
KWO_EXPORT int KWO_TpoolStartThreads(int count);
KWO_EXPORT void KWO_TpoolGetState(KWO_TPOOL_STATE *out);
KWO_EXPORT void KWO_TpoolHelp(void);
/* The keyword table TPOOL_MAX_ELTS, TPOOL_MIN_ELTS, TPOOL_NOTHREAD as a
 * by-offset table over KWO_TPOOL_PARAMS (for routines that merge it into
 * their own tables). */
KWO_EXPORT const KWO_KWDEF *KWO_TpoolKeywords(void);

/* ======================================================================
 * Terminal output
 * ====================================================================== */

enum {
  KWO_TOUT_F_STDERR = 0x01,
  KWO_TOUT_F_NLPRE = 0x02,
  KWO_TOUT_F_NLPOST = 0x04,
  KWO_TOUT_F_MORE = 0x08,
  KWO_TOUT_F_FORMFEED = 0x10,
  KWO_TOUT_F_FLUSH = 0x20,
  KWO_TOUT_F_AUXTHREAD = 0x40,
  KWO_TOUT_F_BOTTOM = 0x80,
  KWO_TOUT_F_INFO = 0x200
};
typedef uint32_t KWO_TOUT_FLAGS;
typedef void (*KWO_TOUT_OUTF)(uint32_t flags, const char *text, uint32_t len);
#define KWO_TOUT_STACK_MAX 5
#define KWO_TOUT_PENDING_MAX 32767

KWO_EXPORT void KWO_Tout(uint32_t flags, const char *text, uint32_t len);
KWO_EXPORT int KWO_ToutPrintf(uint32_t flags, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
KWO_EXPORT int KWO_ToutVPrintf(uint32_t flags, const char *fmt, va_list args);
KWO_EXPORT void KWO_ToutPush(KWO_TOUT_OUTF fn);
KWO_EXPORT void KWO_ToutPushEx(KWO_TOUT_OUTF fn, int pop_on_error, int no_paging);
KWO_EXPORT KWO_TOUT_OUTF KWO_ToutPop(void);
KWO_EXPORT void KWO_ToutPopTransient(void);
KWO_EXPORT void KWO_ToutMoreReset(void);
KWO_EXPORT int KWO_ToutMoreContinue(void);
KWO_EXPORT int KWO_ToutMoreStop(void);
KWO_EXPORT int KWO_ToutPendingLength(void);
KWO_EXPORT void KWO_ToutEmit(uint32_t flags, const char *text, uint32_t len);
KWO_EXPORT int KWO_ToutMorePrompt(void);
KWO_EXPORT void KWO_ToutAuxThreadOutput(uint32_t flags, const char *text, uint32_t len);
/* Page length in lines (normally set by KWO_ToutMoreReset from the terminal
 * size) and the current line count (-1 = the user quit). */
KWO_EXPORT void KWO_ToutMoreSetPageLength(int lines);
KWO_EXPORT int KWO_ToutMoreLineCount(void);
KWO_EXPORT int KWO_ToutStackDepth(void);
/* The standard terminal output function (standard output is buffered and
 * flushed a few milliseconds after text arrives, the error stream is written
 * at once), the flush of what it holds (before reading input, waiting or
 * handing the terminal to someone else), and the terminal's size as the
 * terminal reports it (columns, lines; asked again after SIGWINCH). */
KWO_EXPORT void KWO_ToutTerminalOutput(uint32_t flags, const char *text, uint32_t len);
KWO_EXPORT void KWO_ToutFlush(void);
KWO_EXPORT void KWO_ToutTermSize(int *columns, int *lines);

typedef struct {
  int unit;
  int column;
  int wrap;
  char *leading;
  int leading_len;
  char *buf;
  int buf_len;
} KWO_POUT_CONTEXT;

enum {
  KWO_POUT_F_NL_FIRST = 0x01,
  KWO_POUT_F_NL_AFTER = 0x02,
  KWO_POUT_F_NOBLANK = 0x04,
  KWO_POUT_F_NOWRAP = 0x08,
  KWO_POUT_F_LEADING = 0x10,
  KWO_POUT_F_NL_ALWAYS = 0x20
};

KWO_EXPORT void KWO_Pout(KWO_POUT_CONTEXT *ctx, int flags, const char *fmt, ...);
KWO_EXPORT void KWO_PoutVa(KWO_POUT_CONTEXT *ctx, int flags, const char *fmt, va_list args);
KWO_EXPORT void KWO_PoutRaw(int unit, const char *data, int len);
/* Unit back ends of KWO_Pout (standard output and error by default); the
 * file layer installs its own so that every logical unit is reachable. */
typedef struct {
  int64_t (*write)(int unit, const char *data, int64_t len);
  void (*flush)(int unit);
  int64_t (*tell)(int unit);
  void (*seek)(int unit, int64_t pos);
} KWO_POUT_UNIT_IO;
KWO_EXPORT void KWO_PoutSetUnitIO(const KWO_POUT_UNIT_IO *io);
KWO_EXPORT KWO_LONG64 KWO_PoutTell(KWO_POUT_CONTEXT *ctx);
KWO_EXPORT void KWO_PoutSeek(KWO_POUT_CONTEXT *ctx, KWO_LONG64 pos);

KWO_END_DECLS

#endif
