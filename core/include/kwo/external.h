/* External code: CALL_EXTERNAL, MAKE_DLL and LINKIMAGE, the object-bridge
 * class registry and the Ez argument checking used by built-in routines. */
#ifndef KWO_EXTERNAL_H
#define KWO_EXTERNAL_H

#include "kwo/types.h"
#include "kwo/interp.h"

/* Declares the interface through which interpreter code reaches outside routines, object classes
   supplied by bridges, and numeric routines that need checked arguments. A bridge hands over a
   record of callbacks and entry points, which the KWO_ObjBridge functions take to define classes
   and look up methods. For numeric routines, a KWO_EZ_ARG array with one element per argument is
   passed to KWO_EzCall and again to KWO_EzCallCleanup, so it must stay alive between the two. A
   further group passes C data to a user routine and describes what comes back. */
KWO_BEGIN_DECLS

/* ======================= CALL_EXTERNAL, MAKE_DLL, LINKIMAGE ======================= */

KWO_EXPORT KWO_VARIABLE *KWO_CallExternal(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_MakeDll(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_LinkImage(int argc, KWO_VARIABLE *argv[], char *argk);
/* Fills !MAKE_DLL when the system variable is made. */
KWO_EXPORT void KWO_MakeDllSysvInit(KWO_SYSVAR *rec);
/* Enters the built-in glue functions into the tree "CallExternalAutoGlue". */
KWO_EXPORT void KWO_CallExternalGlueInit(void);

/* ======================= Object bridges ======================= */

typedef struct KWO_OBJ_BRIDGE_DEF_s KWO_OBJ_BRIDGE_DEF;
/* Takes its arguments in the same order as KWO_ObjBridgeDefineClass; word1 and word2 are untyped,
   so their meaning is a matter between caller and bridge. */
typedef KWO_STRUCTDEF *(*KWO_OBJ_BRIDGE_DEFINE_CLASS)(KWO_IDENT *class_name, KWO_OBJ_BRIDGE_DEF *bridge,
                                                      void *word1, void *word2);
typedef int (*KWO_OBJ_BRIDGE_HAS_METHOD)(KWO_VARIABLE *obj, KWO_IDENT *method, const char *full_name,
                                         int is_function);
typedef void (*KWO_OBJ_BRIDGE_RESET)(int full_reset);

/* One table per bridge. Functions and procedures have separate method entries, matching the
   is_function argument that the lookup and add calls carry. */
struct KWO_OBJ_BRIDGE_DEF_s {
  KWO_IDENT *prefix;
  const char *name;
  KWO_OBJ_BRIDGE_DEFINE_CLASS define_class;
  KWO_OBJ_BRIDGE_HAS_METHOD has_method;
  KWO_OBJ_BRIDGE_RESET reset;
  KWO_SYSRTN_GENERIC init_entry;
  KWO_SYSRTN_GENERIC cleanup_entry;
  KWO_SYSRTN_GENERIC getproperty_entry;
  KWO_SYSRTN_GENERIC setproperty_entry;
  KWO_SYSRTN_GENERIC function_method_entry;
  KWO_SYSRTN_GENERIC procedure_method_entry;
};

KWO_EXPORT int KWO_ObjBridgeRegister(const char *prefix, KWO_OBJ_BRIDGE_DEF *def, int action);
KWO_EXPORT KWO_OBJ_BRIDGE_DEF *KWO_ObjBridgeFindClass(KWO_IDENT *class_name);
KWO_EXPORT KWO_STRUCTDEF *KWO_ObjBridgeDefineClass(KWO_IDENT *class_name, KWO_OBJ_BRIDGE_DEF *def, void *word1,
                                                   void *word2);
KWO_EXPORT KWO_SYSFUN_DEF2 *KWO_ObjBridgeGetMethod(KWO_VARIABLE *obj, KWO_OBJDEF *class_rec, KWO_IDENT *method,
                                                   const char *full_name, int is_function);
KWO_EXPORT KWO_SYSFUN_DEF2 *KWO_ObjBridgeAddMethod(KWO_OBJ_BRIDGE_DEF *def, const char *full_name,
                                                   KWO_SYSRTN_GENERIC entry, int is_function, int min_args,
                                                   int max_args, int keywords);
KWO_EXPORT const char *KWO_ObjBridgeClassName(KWO_VARIABLE *obj, KWO_OBJ_BRIDGE_DEF **defs, int count);
KWO_EXPORT void KWO_ObjBridgeHelp(void);
KWO_EXPORT void KWO_ObjBridgeReset(int full_reset);

/* ======================= Ez argument checking ======================= */

enum { KWO_EZ_ACCESS_R = 1, KWO_EZ_ACCESS_W = 2, KWO_EZ_ACCESS_RW = 3 };
enum { KWO_EZ_PRE_SQMATRIX = 1, KWO_EZ_PRE_TRANSPOSE = 2 };
enum { KWO_EZ_POST_WRITEBACK = 1, KWO_EZ_POST_TRANSPOSE = 2 };
/* Dimension mask bits: bit n allows n dimensions, bit 0 a scalar. */
#define KWO_EZ_DIM_MASK(n) (1 << (n))
/* Bits 0 to 8, a scalar up to eight dimensions; the ARRAY mask drops bit 0 and so excludes
   scalars. Vector or matrix alone would be (1 << 1) | (1 << 2) = 0x6. */
#define KWO_EZ_DIM_ANY 0x1ff
#define KWO_EZ_DIM_ARRAY 0x1fe
/* The shift is unsigned and fills a 32-bit allowed_types, so type codes must stay below 32; code 5
   gives 0x20. */
#define KWO_EZ_TYP_MASK(t) (1u << (t))

typedef struct {
  unsigned short allowed_dims;
  uint32_t allowed_types;
  unsigned short access;
  unsigned short convert;
  unsigned short pre;
  unsigned short post;
  KWO_VARIABLE *to_delete;
  KWO_VARIABLE *uargv;
  KWO_ALLTYPES value;
} KWO_EZ_ARG;

/* Description of one argument handed to KWO_EzCallback: four 8-byte words. */
typedef struct {
  UCHAR type;
  UCHAR n_dim;
  /* Fills the two single bytes up to eight, so that the union starts on the second word. */
  UCHAR pad[6];
  /* n_dim decides which member is valid: reading dims for a one-dimensional argument would treat
     an element count as an address. */
  union {
    KWO_MEMINT n_elts;    /* one dimension */
    KWO_MEMINT *dims;     /* more dimensions */
  } shape;
  void *data;
  KWO_ULONG64 reserved;
} KWO_EZ_CB_ARG;

/* Result description of KWO_EzCallback. */
typedef struct {
  int type;
  KWO_MEMINT n_elts;
  void *data;
} KWO_EZ_CB_RESULT;

KWO_EXPORT void KWO_EzCall(int argc, KWO_VARIABLE *argv[], KWO_EZ_ARG arg_struct[]);
KWO_EXPORT void KWO_EzCallCleanup(int argc, KWO_VARIABLE *argv[], KWO_EZ_ARG arg_struct[]);
KWO_EXPORT KWO_VARIABLE *KWO_EzReplaceWithTranspose(KWO_VARIABLE **var, KWO_VARIABLE *orig);
KWO_EXPORT void KWO_EzFreeTemps(int argc, KWO_VARIABLE *argv[], KWO_VARIABLE *work[]);
KWO_EXPORT int KWO_EzProcessKeywords(int argc, KWO_VARIABLE *argv[], char *argk, KWO_VARIABLE *plain_args[],
                                     int *double_given, int *double_value);
/* The bound on allow isn't enforced by C, so the caller must supply KWO_NUM_TYPES entries.
   double_given is separate from double_value so that an explicit zero differs from an absent
   setting. */
KWO_EXPORT int ez_select_type(const char allow[KWO_NUM_TYPES], int double_given, int double_value, int want_float,
                              int want_complex, int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT void KWO_EzCheckMatrix(KWO_VARIABLE *var, KWO_MEMINT size1, KWO_MEMINT size2, int kind,
                                  const char *label, KWO_MEMINT *out1, KWO_MEMINT *out2);
KWO_EXPORT void KWO_EzConvertArgs(int argc, KWO_VARIABLE *argv[], const char *transpose, int common_type,
                                  const int *types, KWO_VARIABLE *work[], KWO_MEMINT *elt_size, KWO_MEMINT *n_elts,
                                  void **data, int *min_index);
KWO_EXPORT void KWO_EzCallbackInit(int argc, KWO_VARIABLE *name_var, KWO_CALL_RECORD *record);
KWO_EXPORT void KWO_EzCallback(KWO_EZ_CB_RESULT *result, int argc, KWO_EZ_CB_ARG *args, const char *label);
/* Only the number is passed, so the routine to call has to come from state set up beforehand, not
   from the arguments. */
KWO_EXPORT double KWO_EzCallbackDouble(double x);
KWO_EXPORT float KWO_EzCallbackFloat(float x);

KWO_END_DECLS

#endif
