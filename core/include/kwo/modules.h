/* Loadable modules (description files, stubs, the loader) and the cache of
 * shared libraries opened by name at run time. */
#ifndef KWO_MODULES_H
#define KWO_MODULES_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

struct KWO_HELP_OPTIONS_s;

/* ======================= Loadable modules ======================= */

/* One per module, kept in the tree LoadableModules under its name. */
typedef struct KWO_DLM_MODULE_s {
  KWO_IDENT *name;          /* upper case; NULL until the MODULE line */
  KWO_STRING *dlm_path;     /* description file last read into this record */
  KWO_STRING *image_path;   /* the shared library */
  KWO_STRING *version;      /* "<unknown>" when absent */
  KWO_STRING *description;  /* "<none>" when absent */
  KWO_STRING *build_date;   /* "<unknown>" when absent */
  KWO_STRING *source;       /* "<unknown>" when absent */
  KWO_STRING *checksum;     /* NULL when absent */
  UCHAR loaded;             /* loaded (also set when unavailable) */
  UCHAR available;          /* usable on this platform */
  UCHAR global_symbols;     /* GLOBAL_SYMBOLS line present */
} KWO_DLM_MODULE;

/* Structure stub: a structure a module declares but has not yet made. Its
 * name and flags line up with those of KWO_STRUCTDEF (flags: KWO_SDEF_STUB). */
typedef struct {
  KWO_IDENT *id;
  UCHAR flags;
  KWO_DLM_MODULE *module;
} KWO_DLM_STRUCT_STUB;

/* Routine signature of a module's entry points. */
typedef int (*KWO_DLM_LOAD_FUNC)(void);
typedef void (*KWO_DLM_RESET_FUNC)(void);

KWO_EXPORT void KWO_DlmReadFile(const char *path, KWO_DLM_MODULE *module, int load, int action);
KWO_EXPORT void KWO_DlmLoad(KWO_DLM_MODULE *module, int action, int announce);
KWO_EXPORT KWO_SYSFUN_DEF2 *KWO_SysRtnResolveStub(KWO_SYSFUN_DEF2 *rec, int is_function);
KWO_EXPORT KWO_STRUCTDEF *KWO_StructDefResolveStub(KWO_STRUCTDEF *rec);
KWO_EXPORT void KWO_DlmHelp(int argc, KWO_VARIABLE *argv[], struct KWO_HELP_OPTIONS_s *opts);
KWO_EXPORT void KWO_DlmRereadAll(void);
/* The module record of a name (any case), NULL when unknown. */
KWO_EXPORT KWO_DLM_MODULE *KWO_DlmLookup(const char *name);

/* ======================= Sharable-library cache ======================= */

/* Kinds of user (bits of KWO_SHARABLE_LIB.users). */
enum {
  KWO_SHLIB_USER_INTERNAL = 1,
  KWO_SHLIB_USER_CALL_EXTERNAL = 2,
  KWO_SHLIB_USER_LINKIMAGE = 4,
  KWO_SHLIB_USER_DG_DRIVER = 8,
  KWO_SHLIB_USER_DLM = 16
};
/* Lookup flags. */
enum {
  KWO_SHLIB_F_SYMTREE = 1,  /* a new record keeps a symbol tree */
  KWO_SHLIB_F_REPORT = 2,   /* report failures with the caller's action */
  KWO_SHLIB_F_MARKFAIL = 4, /* remember a failed load */
  KWO_SHLIB_F_GLOBAL = 8    /* load with global symbols */
};

typedef struct {
  KWO_IDENT *path;     /* the library path, exactly as given */
  void *handle;        /* the loaded library */
  uint16_t users;      /* KWO_SHLIB_USER_* */
  UCHAR symtree;       /* 1: symbols is a tree of identifier keys */
  void *symbols;       /* the symbol tree, or the identifier of the last symbol */
  void *last_symbol;   /* without a tree: the address of that symbol */
} KWO_SHARABLE_LIB;

KWO_EXPORT void *KWO_SharableLibLookup(int user, int flags, const char *path, const char *symbol, int action,
                                       KWO_SHARABLE_LIB **out_rec);
KWO_EXPORT int KWO_SharableLibUnload(int users, int flags, KWO_SHARABLE_LIB *rec, int action);
KWO_EXPORT void KWO_SharableLibResetHooks(void);
KWO_EXPORT void KWO_SharableLibUnloadAll(void);

KWO_END_DECLS

#endif
