/* Heap variables: the records behind POINTER and OBJREF values, their table,
 * reference counting, and the heap search used by garbage collection and SAVE. */
#ifndef KWO_HEAP_H
#define KWO_HEAP_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* KWO_HEAPVAR_FLAGS */
enum {
  KWO_HV_REACHED = 0x1,
  KWO_HV_POINTER = 0x2,
  KWO_HV_OBJECT = 0x4,
  KWO_HV_CLEANUP_DONE = 0x8,
  KWO_HV_RESTORED = 0x10,
  KWO_HV_FREE_MARK = 0x20,
  KWO_HV_EXEMPT = 0x40,
  KWO_HV_IN_INIT = 0x80,
  KWO_HV_NOSAVE = 0x100,
  KWO_HV_STATIC_CALL = 0x400,
  /* a restored collection whose save form RESTORE keeps in native cells
     until its first use (in its store field) */
  KWO_HV_NATIVE_FORM = 0x800,
  KWO_HV_DEREFERENCED = 0x1000 /* its value has been on the operand stack (*p) */
};

struct KWO_HEAPVAR_s {
  struct KWO_HEAPVAR_s *next; /* next record of the same hash chain (ids descending) */
  KWO_HVID id;
  int32_t refcount;
  uint32_t flags;
  KWO_VARIABLE value;
};

/* Flags of KWO_HeapVarNew. */
enum { KWO_HVNEW_MOVE = 0x1, KWO_HVNEW_EXEMPT = 0x2, KWO_HVNEW_REFCOUNT0 = 0x4 };

KWO_EXPORT void KWO_HeapVarHashResize(void);
KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarNew(int type, KWO_VARIABLE *value, int flags, int action);
KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarHashFind(KWO_HVID id);
/* Deletes the record with id, or (id 0) the record held by the chain slot
 * link (a bucket head or the next field of the record before it). */
KWO_EXPORT void KWO_HeapVarDelete(KWO_HVID id, KWO_HEAPVAR **link, int verbose);
KWO_EXPORT const char *KWO_HeapVarName(KWO_HVID id, int is_pointer, int look_up);
KWO_EXPORT KWO_MEMINT KWO_HeapVarNum(void);
KWO_EXPORT KWO_MEMINT KWO_HeapVarPreAlloc(KWO_MEMINT n, int action);
KWO_EXPORT KWO_HEAPVAR *KWO_HeapVarFromVar(KWO_VARIABLE *value_address);
KWO_EXPORT KWO_HVID KWO_HeapVarScalar(int type, KWO_VARIABLE *var);
KWO_EXPORT uint32_t KWO_HeapVarUpdateCounts(KWO_HEAPVAR *hv);
KWO_EXPORT void KWO_HeapVarResetSession(void);
/* HELP,/HEAP_VARIABLES (brief form with HELP's BRIEF and no names). */
struct KWO_HELP_OPTIONS_s;
KWO_EXPORT void KWO_HeapVarHelp(int argc, KWO_VARIABLE *argv[], struct KWO_HELP_OPTIONS_s *opts);
/* Search of a value for heap identifiers. The callback gets count ids at
 * ids; next is non-null only when count is 1, and the callback may store into
 * it the address of a heap value with which the search continues (iteration
 * instead of recursion). mask: 2 pointers, 4 objects (heap-search class bits). */
typedef void (*KWO_HEAPVAR_SEARCH_CB)(int mask, KWO_MEMINT count, KWO_HVID *ids, KWO_VARIABLE **next);
/* Walks var (its data at data, or var's own data when data is null). */
KWO_EXPORT void KWO_HeapVarSearch(int mask, KWO_VARIABLE *var, UCHAR *data, KWO_HEAPVAR_SEARCH_CB callback);
/* The same for one user-defined system variable. */
KWO_EXPORT void KWO_HeapVarSearchSysv(int mask, KWO_SYSVAR *sysvar, KWO_HEAPVAR_SEARCH_CB callback);
/* Calls callback(record, user) in ascending id order while it answers non-zero;
 * answers the last result (1 with no records), 0 when the sort tree failed. */
KWO_EXPORT int KWO_HeapVarOrderedTraverse(int (*callback)(KWO_HEAPVAR *hv, void *user), void *user);
/* HELP,/PTR,/UNDOCUMENTED: the heap table statistics. */
KWO_EXPORT int KWO_HeapVarStatus(void);

/* Reference counting. */
KWO_EXPORT void KWO_HeapIncrRefCount(const KWO_HVID *ids, KWO_MEMINT n);
KWO_EXPORT void KWO_HeapDecrRefCount(const KWO_HVID *ids, KWO_MEMINT n);
KWO_EXPORT void KWO_HeapRefCountSuspend(int resume, int full);
KWO_EXPORT int KWO_HeapRefCount_IsEnabled(void);
/* At the process's end, before the main program's variables go: when no
 * object on the heap has a release a program could see (every one a
 * collection whose class keeps the built-in CLEANUP), counting stops and the
 * heap is left to the process's end. */
KWO_EXPORT void KWO_HeapLeaveAtExit(void);

/* Pointers whose free waits because a running routine has their value bound
 * to a parameter; frame returns carry the frees out once nothing binds them. */
extern KWO_EXPORT int KWO_HeapPendingFreeCount;
KWO_EXPORT void KWO_HeapRunPendingFrees(void);

KWO_END_DECLS

#endif
