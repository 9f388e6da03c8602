/* Object graphics core: the keyword machinery shared by every object-graphics
 * class, the component root class and its property registry, graphics
 * components and containers, and property descriptors. */
#ifndef KWO_OGRAPH_H
#define KWO_OGRAPH_H

#include <stdarg.h>

#include "kwo/types.h"
#include "kwo/heap.h"
#include "kwo/runtime.h"

KWO_BEGIN_DECLS

/* ======================= Keyword machinery ======================= */

/* Enable masks of a class keyword: 1 INIT, 2 SETPROPERTY, 4 GETPROPERTY
 * (an output), 8 an input read by GETPROPERTY (NO_COPY). */
enum { KWO_OG_INIT = 1, KWO_OG_SET = 2, KWO_OG_GET = 4, KWO_OG_GETIN = 8 };

typedef struct KWO_OG_CALL_s KWO_OG_CALL;

/* Applies a given keyword to the object; answers 1, or 0 after
 * KWO_ogRefuse recorded why (the field is then left unchanged). */
typedef int (*KWO_OG_SETFN)(KWO_HEAPVAR *self, KWO_VARIABLE *value, KWO_OG_CALL *call);
/* Answers a keyword: a temporary holding the value, or null when the getter
 * stored into out itself (out is null while an ALL structure is built). */
typedef KWO_VARIABLE *(*KWO_OG_GETFN)(KWO_HEAPVAR *self, KWO_VARIABLE *out, KWO_OG_CALL *call);

/* One keyword record of a class; a list ends with a null keyword. The order
 * of a list is the order in which its keywords are applied. */
typedef struct {
  const char *keyword;
  unsigned short mask;
  KWO_OG_SETFN set;
  KWO_OG_GETFN get;
} KWO_OG_PROP;

/* A class's keyword table: the keyword lists of the class and its
 * superclasses made into the sorted tables of keyword processing. */
typedef struct KWO_OG_TABLE_s KWO_OG_TABLE;

#define KWO_OG_MAXKW 128  /* an atom class has its own, the graphic, component and root lists */
typedef struct {
  int given;
  KWO_VARIABLE *var;
} KWO_OG_SLOT;
typedef struct {
  int free_required;
  KWO_OG_SLOT slot[KWO_OG_MAXKW];
} KWO_OG_KWREC;

/* One method call: its keywords and the collected error. */
struct KWO_OG_CALL_s {
  const KWO_OG_TABLE *table;
  int mask;
  KWO_OG_KWREC rec;
  int error;                  /* a refused keyword is recorded in errstate */
  KWO_MSG_ERRSTATE errstate;
  void *user;                 /* class data of the step that runs */
};

/* lists: n keyword lists (superclass first); name names the class for messages. */
KWO_EXPORT KWO_OG_TABLE *KWO_ogTableMake(const char *name, const KWO_OG_PROP *const *lists, int n);
/* Processes the keywords of a method call with the enable mask; answers the
 * number of positional arguments (self included) stored in plain. */
KWO_EXPORT int KWO_ogKwProcess(KWO_OG_CALL *call, const KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[],
                               char *argk, int mask, KWO_VARIABLE *plain[]);
/* Releases what keyword processing allocated (also run by the C++ guard). */
KWO_EXPORT void KWO_ogKwDone(KWO_OG_CALL *call);
/* The variable of a given keyword, or null. */
KWO_EXPORT KWO_VARIABLE *KWO_ogKw(KWO_OG_CALL *call, const char *keyword);
/* 1 when the keyword is given and its value is set (non-zero). */
KWO_EXPORT int KWO_ogKwSet(KWO_OG_CALL *call, const char *keyword);
/* Applies the given keywords of one list (input masks) in list order. */
KWO_EXPORT void KWO_ogApply(KWO_OG_CALL *call, KWO_HEAPVAR *self, const KWO_OG_PROP *props);
/* Answers the given output keywords of one list. */
KWO_EXPORT void KWO_ogAnswer(KWO_OG_CALL *call, KWO_HEAPVAR *self, const KWO_OG_PROP *props);
/* An anonymous structure of the named keywords' values, in the given order
 * (a list ending with null), from the getters of the call's table. */
KWO_EXPORT KWO_VARIABLE *KWO_ogAll(KWO_OG_CALL *call, KWO_HEAPVAR *self, const char *const *tags);
/* Records a refused keyword (message code with one text argument or null):
 * an error recorded before is first printed as information. */
KWO_EXPORT void KWO_ogRefuse(KWO_OG_CALL *call, int code, const char *arg);
/* Raises the recorded error with the action (nothing with action 7). */
KWO_EXPORT void KWO_ogRaise(KWO_OG_CALL *call, int action);

/* Field access by tag name in an object's instance data (the tags of one
 * class chain are unique). */
KWO_EXPORT void *KWO_ogTag(KWO_HEAPVAR *self, const char *tag);
/* The live object of an id (null otherwise) and whether it is of a class. */
KWO_EXPORT KWO_HEAPVAR *KWO_ogObject(KWO_HVID id);
KWO_EXPORT int KWO_ogIsA(KWO_HVID id, const char *class_name);
/* The object an attribute field names: the id when it is a live object (of
 * the class, when one is given), else 0. An attribute whose object was
 * destroyed draws and reads back as none. */
KWO_EXPORT KWO_HVID KWO_ogLive(KWO_HVID id, const char *class_name);
/* The same for every element of an object-reference value (a copy of an
 * attribute list, or the list itself): destroyed objects become null
 * references, in place; answers how many did. */
KWO_EXPORT int KWO_ogLiveRefs(KWO_VARIABLE *refs);
/* The heap record of self in a method's argument vector (long jump when dead). */
KWO_EXPORT KWO_HEAPVAR *KWO_ogSelf(KWO_VARIABLE *self);
/* Text of a string field; stores a copy into a field. */
KWO_EXPORT const char *KWO_ogText(const KWO_STRING *s);
KWO_EXPORT void KWO_ogStoreText(KWO_STRING *field, const char *text);
/* Exchanges a counted object reference held in a field. */
KWO_EXPORT void KWO_ogSetRef(KWO_HVID *field, KWO_HVID id);
/* Registration of a method table with the routine tables. */
KWO_EXPORT void KWO_ogAddMethods(KWO_SYSFUN_DEF2 *defs, int is_function, int n);

/* ======================= Component root class ======================= */

KWO_EXPORT int IG_Object_Version(void);
/* The component's keywords (INIT, SETPROPERTY and GETPROPERTY) for the
 * tables of subclasses, and the table of the class itself. */
KWO_EXPORT const KWO_OG_PROP *KWO_itComponentProps(void);
KWO_EXPORT int KWO_itComponentInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_itComponentSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action,
                                           KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_itComponentGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action,
                                           KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_itComponentCleanup(KWO_HEAPVAR *self);
KWO_EXPORT KWO_HVID KWO_itComponentFindProperty(KWO_HVID object, const char *identifier);
KWO_EXPORT int KWO_itComponentGetPropByIdent(KWO_HVID object, const char *identifier, KWO_VARIABLE **out);
KWO_EXPORT void KWO_itComponentSetPropByIdent(KWO_HVID object, const char *identifier, KWO_VARIABLE *value);
KWO_EXPORT KWO_VARIABLE *KWO_itComponentGetFullIdentifier(KWO_HVID object, KWO_HVID stop);
KWO_EXPORT void KWO_itCreatePropertyDescriptor(KWO_VARIABLE *component, const char *identifier, const char *name,
                                               int type, int hide, int sensitive, int advanced_only,
                                               const char *description, const char *enumlist, double range_min,
                                               double range_max, double range_increment);
KWO_EXPORT void KWO_itComponentSetPropAttribute(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Property descriptors ======================= */

/* itPropertyType */
enum {
  itPropUserdef = 0, itPropBoolean, itPropInteger, itPropFloat, itPropString, itPropColor,
  itPropLinestyle, itPropSymbol, itPropThickness, itPropEnumlist, itPropFillpattern
};
/* itPropertyFlags */
enum { itPropHide = 0x1, itPropSensitive = 0x2, itPropUndefined = 0x4, itPropRange = 0x8, itPropAdvanced = 0x10 };

KWO_EXPORT const KWO_OG_PROP *KWO_itPropDescAttrProps(void);
KWO_EXPORT int KWO_itPropDescGetType(KWO_HVID desc);
KWO_EXPORT int KWO_itPropDescGetFlags(KWO_HVID desc);
KWO_EXPORT int KWO_itPropDescGetName(KWO_HVID desc, char *buf, int size);
KWO_EXPORT int KWO_itPropDescGetDescription(KWO_HVID desc, char *buf, int size);
KWO_EXPORT int KWO_itPropDescGetIdentifier(KWO_HVID desc, char *buf, int size);
KWO_EXPORT int KWO_itPropDescGetEnumCount(KWO_HVID desc);
KWO_EXPORT int KWO_itPropDescGetEnumItem(KWO_HVID desc, int index, char *buf, int size);
KWO_EXPORT int KWO_itPropDescGetUserdef(KWO_HVID desc, char *buf, int size, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropDescGetValidRange(KWO_HVID desc, double *min, double *max, double *inc, int action,
                                           KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropDescGetIntRange(KWO_HVID desc, int64_t *min, int64_t *max, int64_t *inc, int action,
                                         KWO_MSG_ERRSTATE *errstate);
/* Value readers: the value of the property the descriptor names, read from
 * the component and converted; 1, or 0 after a message with the action. */
KWO_EXPORT int KWO_itPropGetBoolean(KWO_HVID comp, KWO_HVID desc, int *out, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropGetInteger(KWO_HVID comp, KWO_HVID desc, int64_t *out, const char *type_name, int action,
                                    KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropGetFloat(KWO_HVID comp, KWO_HVID desc, double *out, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropGetColor(KWO_HVID comp, KWO_HVID desc, unsigned char rgb[3], int action,
                                  KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropGetLinestyle(KWO_HVID comp, KWO_HVID desc, int *out, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropGetSymbol(KWO_HVID comp, KWO_HVID desc, int *out, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropGetThickness(KWO_HVID comp, KWO_HVID desc, int *out, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropGetEnumlist(KWO_HVID comp, KWO_HVID desc, int *out, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_itPropGetFillpattern(KWO_HVID comp, KWO_HVID desc, int *out, int action,
                                        KWO_MSG_ERRSTATE *errstate);
/* The text convention on success; -1 when reading the value failed. */
KWO_EXPORT int KWO_itPropGetString(KWO_HVID comp, KWO_HVID desc, char *buf, int size, int action,
                                   KWO_MSG_ERRSTATE *errstate);
/* The component's descriptor ids and their count; *tmp holds them (the
 * caller frees it) or is null with count 0. */
KWO_EXPORT KWO_HVID *KWO_itComponentGetAllPropDescriptors(KWO_HVID comp, int64_t *count, KWO_VARIABLE **tmp);
/* The text convention of the descriptor readers (buffer, size). */
KWO_EXPORT int KWO_itTextOut(const char *text, char *buf, int size);
KWO_EXPORT KWO_VARIABLE *KWO_itPropValueToVar(int type, const void *value);

/* ======================= Graphics components and containers ======================= */

KWO_EXPORT const KWO_OG_PROP *igComponentProps(void);
KWO_EXPORT int igComponentInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action);
KWO_EXPORT void igComponentSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action);
KWO_EXPORT void igComponentGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call);
KWO_EXPORT void igComponentCleanup(KWO_HEAPVAR *self);
KWO_EXPORT void igComponentSetParent(KWO_HEAPVAR *child, KWO_HVID parent);
KWO_EXPORT void igComponentRemoveFromParent(KWO_HVID parent, KWO_HVID child);
KWO_EXPORT int igContainerInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action);
KWO_EXPORT void igContainerCleanup(KWO_HEAPVAR *self);
/* A container's properties are the component's. */
KWO_EXPORT void igContainerSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action);
KWO_EXPORT void igContainerGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call);
KWO_EXPORT void igContainerAdd(int argc, KWO_VARIABLE *argv[], char *argk, const char *const *classes);
KWO_EXPORT int igContainerHolds(KWO_HVID container, KWO_HEAPVAR *object);
KWO_EXPORT KWO_HVID igContainerFindByName(KWO_HEAPVAR *container, const char *path);
KWO_EXPORT void igContainerRestoreFlags(KWO_HEAPVAR *container);
/* Node flags set by ADD. */
enum { IG_NODE_COMPONENT = 1, IG_NODE_LIGHT = 2, IG_NODE_CONTAINER = 4, IG_NODE_ALIAS = 8 };
/* The children a draw visits, in drawing order: live, visible components;
 * containers always, lights only in the lighting pass and other graphics
 * only outside it. visit gets the child and the node flags and answers 0 to
 * stop. When the list changed under the walk it warns and answers 0. */
KWO_EXPORT int igContainerDrawWalk(KWO_HEAPVAR *container, int lighting_pass,
                                   int (*visit)(KWO_HEAPVAR *child, int node_flags, void *user), void *user);

/* Start-up of the object-graphics classes. */
KWO_EXPORT void KWO_igInitialize(void);

KWO_END_DECLS

#ifdef __cplusplus
#include <vector>
/* Releases a call's keyword processing on return and on an unwind. */
struct KWO_OG_CallGuard {
  KWO_OG_CALL *call;
  ~KWO_OG_CallGuard() { KWO_ogKwDone(call); }
};
/* The keywords of a SETPROPERTY or GETPROPERTY body, processed against the
 * class table with the mask (no positional argument kept) and released on
 * every way out: `KWO_OG_KwCall k(table, argc, argv, argk, KWO_OG_SET);`
 * then the class step on &k.call. */
struct KWO_OG_KwCall {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_OG_KwCall(const KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[], char *argk, int mask) {
    // Room for every positional argument the call may carry.
    std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc > 0 ? argc : 1), nullptr);
    KWO_ogKwProcess(&call, table, argc, argv, argk, mask, plain.data());
  }
};
#endif

#endif
