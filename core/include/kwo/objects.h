/* Objects: class records and their method caches, object creation, the
 * method-call dispatcher used by built-in code, method resolution, and the
 * value methods of the basic types. Heap variables are in kwo/heap.h. */
#ifndef KWO_OBJECTS_H
#define KWO_OBJECTS_H

#include "kwo/types.h"
#include "kwo/heap.h"

KWO_BEGIN_DECLS

/* ======================= Class records ======================= */

/* KWO_OBJDEF flags. */
enum {
  KWO_OBJDEF_NO_INIT = 0x1,    /* INIT was looked for once and not found */
  KWO_OBJDEF_NO_CLEANUP = 0x2, /* CLEANUP was looked for once and not found */
  KWO_OBJDEF_DISCARD = 0x4,    /* the class's structure was discarded by a session reset */
  KWO_OBJDEF_OVERLOADS_KNOWN = 0x8, /* whether it overloads operators was found (below) */
  KWO_OBJDEF_OVERLOADS = 0x10       /* it inherits KWO_OBJECT */
};

/* One cached method: flags bit 0 set for a built-in routine record
 * (KWO_SYSFUN_DEF2), clear for a compiled routine (PROBLK). */
typedef struct {
  uint32_t flags;
  void *routine;
} KWO_METHOD_ENTRY;
enum { KWO_METHOD_ENTRY_BUILTIN = 0x1 };

typedef void (*KWO_OBJ_SESSION_RESET_FUNC)(KWO_HEAPVAR *hv);

/* The class record: one block holding the fixed part, then the resolved
 * superclass slots and the superclass identifiers (n_super of each). */
struct KWO_OBJDEF_s {
  KWO_IDENT *name;
  UCHAR flags;
  KWO_RBTREE *fun_methods; /* "ObjFunMethods": method identifier -> KWO_METHOD_ENTRY* */
  KWO_RBTREE *pro_methods; /* "ObjProMethods" */
  int32_t n_super;
  KWO_OBJ_SESSION_RESET_FUNC session_reset;
  void *bridge;                          /* KWO_OBJ_BRIDGE_DEF* of a bridge class, else null */
  struct KWO_OBJDEF_s **resolved_super;  /* lazily filled, n_super slots */
  KWO_IDENT **supers;                    /* direct superclasses in declaration order */
};

/* The "Objects" tree: class name identifier -> KWO_OBJDEF*. */
extern KWO_EXPORT KWO_RBTREE *KWO_RBtreeObjects;

KWO_EXPORT KWO_OBJDEF *KWO_ObjInsertDef(KWO_IDENT *name, int n_super, KWO_IDENT **supers, int create, int action);
KWO_EXPORT KWO_STRUCTDEF *KWO_ObjRuntimeDefine(KWO_IDENT *name);
KWO_EXPORT KWO_METHOD_ENTRY *KWO_ObjAddMethod(int is_function, KWO_IDENT *method, KWO_METHOD_ENTRY *entry,
                                              KWO_OBJDEF *cls);
KWO_EXPORT int KWO_ObjContainsClassByID(KWO_OBJDEF *cls, KWO_IDENT *name, int action);
KWO_EXPORT int KWO_ObjContainsClassByStr(KWO_OBJDEF *cls, const char *text, int length, int fold_case, int action);
KWO_EXPORT int KWO_ObjSuperclassSearch(KWO_OBJDEF *cls, KWO_IDENT *name);
/* The record of a superclass slot (looked up in "Objects" and cached), or null. */
KWO_EXPORT KWO_OBJDEF *KWO_ObjSuperclass(KWO_OBJDEF *cls, int index);
KWO_EXPORT void KWO_ObjSetSessionResetFunc(KWO_STRUCTDEF *sdef, KWO_OBJ_SESSION_RESET_FUNC fn);
KWO_EXPORT void KWO_ObjResetSessionDefs(void);
KWO_EXPORT KWO_VARIABLE *KWO_ObjIsA(int argc, KWO_VARIABLE *argv[], char *argk);   /* OBJ_ISA (function) */
KWO_EXPORT KWO_VARIABLE *KWO_ObjClass(int argc, KWO_VARIABLE *argv[], char *argk); /* OBJ_CLASS (function) */
struct KWO_HELP_OPTIONS_s;
KWO_EXPORT void KWO_ObjHelp(int argc, KWO_VARIABLE *argv[], struct KWO_HELP_OPTIONS_s *opts);
KWO_EXPORT void KWO_ObjDefHelp(KWO_OBJDEF *cls, struct KWO_HELP_OPTIONS_s *opts);

/* ======================= Objects and the dispatcher ======================= */

/* Dispatcher kinds. */
enum { KWO_OBJ_CALL_INIT = 0, KWO_OBJ_CALL_CLEANUP = 1, KWO_OBJ_CALL_METHOD = 2 };

KWO_EXPORT KWO_HEAPVAR *KWO_ObjNewCreateBaseVar(KWO_VARIABLE *class_name);
KWO_EXPORT int KWO_ObjCallMethod(int kind, KWO_IDENT *method, KWO_HEAPVAR *obj, KWO_VARIABLE **result_slot, int argc,
                                 KWO_VARIABLE *argv[], char *argk, KWO_HEAPVAR **link, int verbose);
KWO_EXPORT int KWO_ObjCallMethodByString(const char *name, KWO_HVID id, KWO_VARIABLE **result_slot, int argc,
                                         KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT int KWO_ObjCallMethodByStringEx(const char *name, KWO_HVID id, KWO_VARIABLE **result_slot, int argc,
                                           KWO_VARIABLE *argv[], char *argk, int proc_fallback);
/* OBJ_NEW and OBJ_DESTROY with the routine signature. */
KWO_EXPORT KWO_VARIABLE *KWO_ObjNew(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_ObjDestroy(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT UCHAR *KWO_ObjGetInstanceData(KWO_VARIABLE *var, KWO_HVID id, const char *class_name, int check);
KWO_EXPORT KWO_VARIABLE *KWO_ObjReference(KWO_VARIABLE *var);
KWO_EXPORT KWO_HEAPVAR *KWO_ObjValidate(KWO_HVID id, int action);
KWO_EXPORT KWO_HEAPVAR *KWO_PtrValidate(KWO_HVID id, int action);
/* The link-node pool of method entries ("method entry record"), for the heap
 * table statistics of HELP,/PTR. */
KWO_EXPORT KWO_LINK_POOL *KWO_ObjMethodEntryPool(void);
/* KWO_OBJECT::INIT: validates the object and returns LONG 1. */
KWO_EXPORT KWO_VARIABLE *KWO_ObjectInit(int argc, KWO_VARIABLE *argv[], char *argk);
/* The class record of a live object's heap variable, or null. */
KWO_EXPORT KWO_OBJDEF *KWO_ObjClassOf(KWO_HEAPVAR *hv);
/* First use of an object restored from a save file: a compiled
 * _OVERLOADONRESTORE of its class is called once (the restored flag is
 * cleared first); built-in classes keep their own first-use rules. */
KWO_EXPORT void KWO_ObjRestoredFirstUse(KWO_HEAPVAR *hv);

/* ======================= Pointer and heap routines ======================= */
KWO_EXPORT KWO_VARIABLE *KWO_PtrNew(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_PtrFree(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_PtrValid(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_ObjValid(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_HeapVarGC(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Method resolution ======================= */

/* Result flags of a method lookup. */
enum { KWO_METHOD_FOUND_BUILTIN = 0x1, KWO_METHOD_FOUND_OVERLOAD = 0x2 };

/* Finds the routine of a method for a class: kind 0 procedure, 1 function.
 * The heap value may be null. Returns the routine record (KWO_SYSFUN_DEF2* when
 * *is_builtin_out is set, else PROBLK*) or null; entry_out receives the cache entry. */
KWO_EXPORT void *KWO_ObjMethodResolve(KWO_VARIABLE *heap_value, KWO_OBJDEF *cls, KWO_IDENT *method, int kind,
                                      int *is_builtin_out, KWO_METHOD_ENTRY **entry_out);
/* kind 0 procedures, 1 functions, -1 procedure first then function. */
KWO_EXPORT void *KWO_ObjMethodFind(KWO_VARIABLE *heap_value, KWO_OBJDEF *cls, KWO_IDENT *method, int kind,
                                   int *flags_out);
KWO_EXPORT void *KWO_InterpCallMethod(KWO_VARIABLE *obj, KWO_IDENT *method, int explicit_class, int kind,
                                      int *flags_out, int must_exist);
KWO_EXPORT int KWO_ObjHasMethodByHVID(KWO_HVID id, const char *name);

/* ======================= Value methods ======================= */

/* "KWO_<TYPE>" for a type code (KWO_BYTE for BOOLEAN values). */
KWO_EXPORT const char *KWO_ValueClassName(int type);
/* The string form shared by TOSTRING and template strings (KWO_VARIABLE::TOSTRING). */
KWO_EXPORT KWO_VARIABLE *KWO_Variable_toString(int argc, KWO_VARIABLE *argv[], char *argk);
/* KWO_STRING::REMOVE: the receiver's strings without the bytes start..end. */
KWO_EXPORT KWO_VARIABLE *KWO_String_Remove(int argc, KWO_VARIABLE *argv[], char *argk);

KWO_END_DECLS

#endif
