// Temporary weak fallbacks of the object services while they are being
// written; each real definition replaces its fallback at link time.
#include "kwo.h"

#define W __attribute__((weak))
namespace {
[[noreturn]] void missing(const char *what) {
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, what);
  __builtin_unreachable();
}
}  // namespace

extern "C" {
W KWO_RBTREE *KWO_RBtreeObjects = nullptr;
W KWO_OBJDEF *KWO_ObjInsertDef(KWO_IDENT *, int, KWO_IDENT **, int, int) { return nullptr; }
W KWO_STRUCTDEF *KWO_ObjRuntimeDefine(KWO_IDENT *) { missing("KWO_ObjRuntimeDefine"); }
W KWO_METHOD_ENTRY *KWO_ObjAddMethod(int, KWO_IDENT *, KWO_METHOD_ENTRY *, KWO_OBJDEF *) { missing("KWO_ObjAddMethod"); }
W int KWO_ObjContainsClassByID(KWO_OBJDEF *, KWO_IDENT *, int) { return 0; }
W int KWO_ObjContainsClassByStr(KWO_OBJDEF *, const char *, int, int, int) { return 0; }
W int KWO_ObjSuperclassSearch(KWO_OBJDEF *, KWO_IDENT *) { return 0; }
W KWO_OBJDEF *KWO_ObjSuperclass(KWO_OBJDEF *, int) { return nullptr; }
W void KWO_ObjSetSessionResetFunc(KWO_STRUCTDEF *, KWO_OBJ_SESSION_RESET_FUNC) {}
W void KWO_ObjResetSessionDefs(void) {}
W void KWO_ObjIsA(int, KWO_VARIABLE **, char *) { missing("OBJ_ISA"); }
W void KWO_ObjClass(int, KWO_VARIABLE **, char *) { missing("OBJ_CLASS"); }
W void KWO_ObjHelp(int, KWO_VARIABLE **, KWO_HELP_OPTIONS_s *) {}
W void KWO_ObjDefHelp(KWO_OBJDEF *, KWO_HELP_OPTIONS_s *) {}
W KWO_HEAPVAR *KWO_ObjNewCreateBaseVar(KWO_VARIABLE *) { missing("KWO_ObjNewCreateBaseVar"); }
W int KWO_ObjCallMethod(int, KWO_IDENT *, KWO_HEAPVAR *, KWO_VARIABLE **, int, KWO_VARIABLE **, char *, KWO_HEAPVAR **,
                        int) {
  missing("KWO_ObjCallMethod");
}
W int KWO_ObjCallMethodByString(const char *, KWO_HVID, KWO_VARIABLE **, int, KWO_VARIABLE **, char *) {
  missing("KWO_ObjCallMethodByString");
}
W int KWO_ObjCallMethodByStringEx(const char *, KWO_HVID, KWO_VARIABLE **, int, KWO_VARIABLE **, char *, int) {
  missing("KWO_ObjCallMethodByStringEx");
}
W KWO_VARIABLE *KWO_ObjNew(int, KWO_VARIABLE **, char *) { missing("OBJ_NEW"); }
W void KWO_ObjDestroy(int, KWO_VARIABLE **, char *) { missing("OBJ_DESTROY"); }
W UCHAR *KWO_ObjGetInstanceData(KWO_VARIABLE *, KWO_HVID, const char *, int) { missing("KWO_ObjGetInstanceData"); }
W KWO_VARIABLE *KWO_ObjReference(KWO_VARIABLE *) { missing("KWO_ObjReference"); }
W KWO_HEAPVAR *KWO_ObjValidate(KWO_HVID, int) { missing("KWO_ObjValidate"); }
W KWO_HEAPVAR *KWO_PtrValidate(KWO_HVID, int) { missing("KWO_PtrValidate"); }
W KWO_OBJDEF *KWO_ObjClassOf(KWO_HEAPVAR *) { return nullptr; }
W KWO_VARIABLE *KWO_PtrNew(int, KWO_VARIABLE **, char *) { missing("PTR_NEW"); }
W void KWO_PtrFree(int, KWO_VARIABLE **, char *) { missing("PTR_FREE"); }
W KWO_VARIABLE *KWO_PtrValid(int, KWO_VARIABLE **, char *) { missing("PTR_VALID"); }
W KWO_VARIABLE *KWO_ObjValid(int, KWO_VARIABLE **, char *) { missing("OBJ_VALID"); }
W void KWO_HeapVarGC(int, KWO_VARIABLE **, char *) { missing("HEAP_GC"); }
W void *KWO_ObjMethodResolve(KWO_VARIABLE *, KWO_OBJDEF *, KWO_IDENT *, int, int *, KWO_METHOD_ENTRY **) {
  return nullptr;
}
W void *KWO_ObjMethodFind(KWO_VARIABLE *, KWO_OBJDEF *, KWO_IDENT *, int, int *) { return nullptr; }
W void *KWO_InterpCallMethod(KWO_VARIABLE *, KWO_IDENT *, int, int, int *, int) { missing("KWO_InterpCallMethod"); }
W int KWO_ObjHasMethodByHVID(KWO_HVID, const char *) { return 0; }
W KWO_VARIABLE *KWO_Variable_toString(int, KWO_VARIABLE **, char *) { missing("KWO_Variable_toString"); }
}
