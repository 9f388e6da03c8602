/* Structure definitions, structure values, array creation and structure reference chains. */
#ifndef KWO_STRUCTS_H
#define KWO_STRUCTS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

struct KWO_HELP_OPTIONS_s;

/* ======================= Structure definitions ======================= */

KWO_EXPORT void KWO_StructInit(void);

KWO_EXPORT KWO_STRUCTDEF *KWO_MakeStruct(const char *name, KWO_TAGDEF *tagdefs);
KWO_EXPORT KWO_STRUCTDEF *KWO_MakeStructInternal(const char *name, UCHAR def_flags, KWO_TAGDEF *tagdefs, int action);
KWO_EXPORT int KWO_StructDefLayout(KWO_STRUCTDEF *def, int assign_offsets);
KWO_EXPORT int KWO_StructNumTags(KWO_STRUCTDEF *def);
KWO_EXPORT KWO_MEMINT KWO_StructTagInfoByID(KWO_STRUCTDEF *def, KWO_IDENT *id, int action, KWO_VARIABLE **out_var);
KWO_EXPORT KWO_MEMINT KWO_StructTagInfoByIndex(KWO_STRUCTDEF *def, int index, int action, KWO_VARIABLE **out_var);
KWO_EXPORT KWO_MEMINT KWO_StructTagInfoByName(KWO_STRUCTDEF *def, const char *text, int action,
                                              KWO_VARIABLE **out_var);
KWO_EXPORT char *KWO_StructTagNameByIndex(KWO_STRUCTDEF *def, int index, int action, char **out_struct_name);
KWO_EXPORT KWO_IDENT *KWO_StructTagIdentHash(const char *text, int upper);
KWO_EXPORT void *KWO_StructGetTagAddress(KWO_VARIABLE *var, const char *tag_text, int type, KWO_MEMINT min_elts,
                                         KWO_ARRAY **out_desc);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefFind(KWO_IDENT *id);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructGetNamedDefByStr(const char *text);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefResolve(KWO_IDENT *id);
KWO_EXPORT int KWO_StructDefEnsure(const char *text);
/* The named definition, or a new empty one of n_tags tags; null when an
 * existing one has another tag count. */
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefFindOrCreate(KWO_IDENT *id, int n_tags);
/* Name text of a definition, "<Anonymous>" for an anonymous one. */
KWO_EXPORT const char *KWO_StructDefName(KWO_STRUCTDEF *def);

KWO_EXPORT char *KWO_MakeTempStruct(KWO_STRUCTDEF *def, int n_dims, KWO_MEMINT *dims, KWO_VARIABLE **out_var,
                                    int zero);
KWO_EXPORT char *KWO_MakeTempStructVector(KWO_STRUCTDEF *def, KWO_MEMINT n, KWO_VARIABLE **out_var, int zero);
KWO_EXPORT char *KWO_MakeTempStructVectorErrstate(KWO_STRUCTDEF *def, KWO_MEMINT n, KWO_VARIABLE **out_var,
                                                  int zero, int action, KWO_MSG_ERRSTATE *errstate);
/* tagdefs and def_flags of a built-in system variable are given by its owner. */
KWO_EXPORT void KWO_SysvarMakeStruct(KWO_SYSVAR *rec, KWO_TAGDEF *tagdefs, UCHAR def_flags, int action);

KWO_EXPORT int KWO_StructDefsMatch(KWO_STRUCTDEF *a, KWO_STRUCTDEF *b);
KWO_EXPORT int KWO_StructDefRelease(KWO_STRUCTDEF *def, int action, KWO_MSG_ERRSTATE *errstate);
/* An anonymous definition gains one user. */
KWO_EXPORT void KWO_StructDefAddRef(KWO_STRUCTDEF *def);

KWO_EXPORT void KWO_StructDataIncrRef(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n);
KWO_EXPORT void KWO_StructDataDecrRef(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n);
KWO_EXPORT int KWO_StructDataFreeStrings(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n, int action,
                                         KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_StructDataDupStrings(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n);
KWO_EXPORT void KWO_DataCopyOwned(UCHAR *dst, UCHAR *src, KWO_VARIABLE *type_var, KWO_MEMINT n);
KWO_EXPORT void KWO_StructAssignElement(KWO_VARIABLE *value, KWO_VARIABLE *target_var, UCHAR *slot, UCHAR *src);

KWO_EXPORT void KWO_StructHelp(int n, KWO_VARIABLE *values[], struct KWO_HELP_OPTIONS_s *options);
KWO_EXPORT void KWO_StructHelpDef(KWO_STRUCTDEF *def, UCHAR *data, KWO_HVID heap_id, const char *prefix,
                                  const char *indent, struct KWO_HELP_OPTIONS_s *options);
KWO_EXPORT void KWO_StructDefsResetSession(int keep_modules);
KWO_EXPORT void *KWO_StructStubAlloc(int action);
/* The raw entry of the structure tree under a name (a definition, a module
 * stub or NULL), and storing one there (answers the entry replaced). */
KWO_EXPORT void *KWO_StructTreeGet(KWO_IDENT *id);
KWO_EXPORT void *KWO_StructTreeStore(KWO_IDENT *id, void *rec);

/* Module stub: begins like a definition (name, flags with KWO_SDEF_STUB). */
typedef struct {
  KWO_IDENT *id;
  UCHAR flags;
} KWO_STRUCT_STUB;

/* ======================= Structure values ======================= */

KWO_EXPORT KWO_VARIABLE *KWO_StructBuildFromValues(KWO_VARIABLE *values[], int n, KWO_IDENT *name_ident,
                                                   KWO_IDENT *names[], int n_owned_limit, int create, int fill);
KWO_EXPORT KWO_VARIABLE *KWO_StructLiteralEval(KWO_VARIABLE *values[], int n_items, KWO_IDENT *name_ident,
                                               int class_flag, KWO_IDENT *items[], int n_values);
/* Item of a structure literal that stands for an INHERITS entry. */
#define KWO_STRUCT_LITERAL_INHERITS ((KWO_IDENT *)1)
KWO_EXPORT int KWO_StructTagsCheckDup(KWO_IDENT *names[], int n);
KWO_EXPORT int KWO_IdentFindInList(KWO_IDENT *id, KWO_IDENT *list[], int first, int end);
KWO_EXPORT void KWO_StructAssignRelaxed(KWO_VARIABLE *src, KWO_VARIABLE *dst, const char *src_name,
                                        int dst_must_be_named, int nozero, int verbose, int action);
/* tpool: the call's thread-pool parameters (KWO_TPOOL_PARAMS) or null. */
KWO_EXPORT void KWO_StructReplicateData(KWO_VARIABLE *var, UCHAR *dst, KWO_MEMINT count, const void *tpool);

/* ======================= Array creation ======================= */

/* Initialisation modes of new arrays. */
enum {
  KWO_ARR_INI_ZERO = 0,
  KWO_ARR_INI_NOP = 1,
  KWO_ARR_INI_INDEX = 2,
  KWO_ARR_INI_TEST = 3
};

KWO_EXPORT char *KWO_MakeTempArray(int type, int n_dims, const KWO_MEMINT *dims, int init, KWO_VARIABLE **out_var);
KWO_EXPORT char *KWO_MakeTempVector(int type, KWO_MEMINT n, int init, KWO_VARIABLE **out_var);
KWO_EXPORT KWO_VARIABLE *KWO_MakeTempArrayInit(int type, int n_dims, const KWO_MEMINT *dims, int init,
                                               const void *tpool);
KWO_EXPORT char *KWO_MakeTempArrayErrstate(int type, int n_dims, const KWO_MEMINT *dims, int init,
                                           KWO_VARIABLE **out_var, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT char *KWO_MakeTempVectorErrstate(int type, KWO_MEMINT n, int init, KWO_VARIABLE **out_var, int action,
                                            KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT KWO_VARIABLE *KWO_BasicArray(int type, int n_dims, const KWO_MEMINT *dims, double start,
                                        double increment, int init, const void *tpool);
KWO_EXPORT KWO_VARIABLE *KWO_ArrayMakeRange(int n, KWO_VARIABLE *operands[], const char *name);
/* REPLICATE in C form: value copied into an array of the given dimensions. */
KWO_EXPORT KWO_VARIABLE *KWO_Replicate(KWO_VARIABLE *value, int n_dims, const KWO_MEMINT *dims, const void *tpool);

/* ======================= Structure reference chains ======================= */

KWO_EXPORT void KWO_StructRefBegin(KWO_VARIABLE *base, int n_subs, uint32_t subs_mask, UCHAR *data_address,
                                   KWO_VARIABLE *subs[], int *out_consumed, int write_error);
/* tag null: the tag index is the LONG value of subs[0], the subscripts follow it. */
KWO_EXPORT void KWO_StructRefTag(KWO_IDENT *tag, int n_subs, uint32_t subs_mask, KWO_VARIABLE *subs[],
                                 int *out_consumed);
KWO_EXPORT KWO_VARIABLE *KWO_StructRefFetch(int free_base, int pop);
KWO_EXPORT void KWO_StructRefStore(KWO_VARIABLE *value, int pop);
/* op: 1 increment, -1 decrement. */
KWO_EXPORT void KWO_StructRefIncDec(int pop, int op);
/* Forget every chain (the interpreter level that began them was unwound). */
KWO_EXPORT void KWO_StructRefReset(void);
KWO_EXPORT KWO_VARIABLE *KWO_StructGetTagValue(KWO_VARIABLE *var, KWO_IDENT *tag);

KWO_END_DECLS

#endif
