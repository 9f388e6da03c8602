/* Heap variables: the least the value model needs of pointers and objects (reference counts and lookup). */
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
  KWO_HV_STATIC_CALL = 0x400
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
/* Calls fn(ids, n, arg) for every run of heap ids inside the value (kind mask: 2 pointers, 4 objects). */
typedef void (*KWO_HEAPVAR_SEARCH_CB)(KWO_HVID *ids, KWO_MEMINT n, void *arg);
KWO_EXPORT void KWO_HeapVarSearch(int kind_mask, KWO_VARIABLE *value, KWO_HEAPVAR_SEARCH_CB fn, void *arg);

/* Reference counting. */
KWO_EXPORT void KWO_HeapIncrRefCount(const KWO_HVID *ids, KWO_MEMINT n);
KWO_EXPORT void KWO_HeapDecrRefCount(const KWO_HVID *ids, KWO_MEMINT n);
KWO_EXPORT void KWO_HeapRefCountSuspend(int resume, int full);
KWO_EXPORT int KWO_HeapRefCount_IsEnabled(void);

KWO_END_DECLS

#endif
