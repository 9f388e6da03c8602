/* Preferences: named, typed settings loaded at start-up from the command line,
 * preference files and the environment, changed from the language or a host
 * as pending changes and committed to the user preference file. */
#ifndef KWO_PREFS_H
#define KWO_PREFS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

typedef void (*KWO_PREF_COMMIT_CB)(void);

/* Value kinds of a preference. */
#define KWO_PREF_KIND_LONG 3
#define KWO_PREF_KIND_DOUBLE 5
#define KWO_PREF_KIND_STRING 7

/* Flag bits of a preference record. */
#define KWO_PREF_F_EXTERNAL 0x1
#define KWO_PREF_F_SELECTED 0x2

/* Slots, and the sources values are loaded from. */
enum { KWO_PREF_SLOT_DEFAULT, KWO_PREF_SLOT_USERFILE, KWO_PREF_SLOT_DISTFILE, KWO_PREF_SLOT_ENV,
       KWO_PREF_SLOT_CMDLINE, KWO_PREF_SLOT_PENDING, KWO_PREF_NSLOTS };
typedef enum {
  KWO_PREF_SRC_USERFILE = 0,
  KWO_PREF_SRC_DISTFILE = 1,
  KWO_PREF_SRC_ENV = 2,
  KWO_PREF_SRC_CMDLINE_FILE = 3,
  KWO_PREF_SRC_CMDLINE = 4,
  KWO_PREF_SRC_PENDING = 5,
  KWO_PREF_SRC_RUNTIME_FILE = 6
} KWO_PREF_SOURCE;

/* One allowed value of a type with named values. */
typedef struct {
  int32_t value;
  int n_alias;
  const char *alias[3];
} KWO_PREF_NAMED_VALUE;

typedef struct KWO_PREF_TYPE_s {
  const char *name;            /* e.g. "BOOLEAN" */
  int range_flags;             /* 1 has a minimum, 2 has a maximum */
  double min, max;
  int n_values;
  const KWO_PREF_NAMED_VALUE *values;
} KWO_PREF_TYPE;

typedef struct KWO_PREF_s {
  const char *name;
  const char *obsolete;     /* null, "OBSOLETE" or the superseding name */
  const char *description;
  const char *sysvar;       /* system variable it initialises, or null */
  KWO_PREF_COMMIT_CB commit_cb;
  uint16_t group;
  uint8_t kind;             /* KWO_PREF_KIND_* */
  uint32_t flags;           /* KWO_PREF_F_* */
  int32_t effective;        /* slot holding the effective value */
  uint8_t set[KWO_PREF_NSLOTS];
  int32_t takes_effect;     /* 0 immediately, 1 restart, 2 reset */
  const KWO_PREF_TYPE *type;
  const char *default_text; /* STRING preferences: the built-in default */
  int32_t l[KWO_PREF_NSLOTS];
  double d[KWO_PREF_NSLOTS];
  KWO_STRING *s[KWO_PREF_NSLOTS];
} KWO_PREF;

typedef struct {
  const char *name;
  const char *title;
  int n_members;
  KWO_PREF **members;
} KWO_PREF_GROUP;

typedef struct {
  const char *pref_name;
  const char *mechanism;
  const char *purpose;
  int32_t present;
  int32_t value;
} KWO_PREF_MIGRATE_ITEM;

/* ---- lifecycle and loading ---- */
KWO_EXPORT void KWO_PrefSetCmdLineFile(const char *path);
KWO_EXPORT void KWO_PrefAddCmdLineOption(const char *name, const char *value);
KWO_EXPORT void KWO_PrefInit(void);
KWO_EXPORT void KWO_PrefLoadFile(const char *path, int source);
KWO_EXPORT int pref_load_internal(const char *name, int name_len, const char *value, int value_len, int source,
                                  int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT char *KWO_PrefTypeDescription(KWO_PREF *pref, char *buf);
KWO_EXPORT int KWO_PrefCommit(int selective, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_PrefDiscardPending(void);
KWO_EXPORT KWO_PREF_GROUP *KWO_PrefGroupTable(void);
KWO_EXPORT int KWO_PrefGroupCount(void);
KWO_EXPORT void KWO_PrefClearSelected(KWO_PREF *pref);
KWO_EXPORT void KWO_PrefListPending(void);
KWO_EXPORT int KWO_PrefMigrateObsoleteInt(KWO_PREF_MIGRATE_ITEM *items, int count, int action,
                                          KWO_MSG_ERRSTATE *errstate);

/* HELP, /PREFERENCES: the name pattern in argv[0] when argc > 0. */
struct KWO_HELP_OPTIONS_s;
KWO_EXPORT void KWO_PrefHelp(int argc, KWO_VARIABLE *argv[], struct KWO_HELP_OPTIONS_s *opts);

/* ---- development-host interface ---- */
KWO_EXPORT int KWO_PrefIDECommit(int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_PrefIDEGetInt(const char *name, int *out);
KWO_EXPORT int KWO_PrefIDEGetStr(const char *name, const char **out);
KWO_EXPORT int KWO_PrefIDEPendingCount(void);
KWO_EXPORT int KWO_PrefIDERangeCheck(const char *name, int value);
KWO_EXPORT int KWO_PrefIDEReadOnlyCheck(const char *name, int *slot);
KWO_EXPORT void KWO_PrefIDEResetPending(const char **names, int count);
KWO_EXPORT int KWO_PrefIDESetInt(const char *name, int value, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_PrefIDESetStr(const char *name, const char *text, int action, KWO_MSG_ERRSTATE *errstate);

/* ---- built-in default texts of the font preferences ---- */
KWO_EXPORT const char *KWO_PrefDefaultValueKWO_WDE_EDIT_FONT(void);
KWO_EXPORT const char *KWO_PrefDefaultValueKWO_WDE_INPUT_FONT(void);
KWO_EXPORT const char *KWO_PrefDefaultValueKWO_WDE_LOG_FONT(void);

/* ---- effective values (LONG preferences: the number; STRING: a permanent constant) ---- */
KWO_EXPORT int KWO_PrefValueKWO_CPU_TPOOL_MAX_ELTS(void);
KWO_EXPORT int KWO_PrefValueKWO_CPU_TPOOL_MIN_ELTS(void);
KWO_EXPORT int KWO_PrefValueKWO_CPU_TPOOL_NTHREADS(void);
KWO_EXPORT int KWO_PrefValueKWO_DATAFILE_USER_COMMENTS(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_DEVICE(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_DIR(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_DLM_PATH(void);
KWO_EXPORT int KWO_PrefValueKWO_EDIT_INPUT(void);
KWO_EXPORT int KWO_PrefValueKWO_EXCEPT(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_TILECACHESIZE(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_TTCACHESIZE(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_WIN_HEIGHT(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_WIN_LAYOUT(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_WIN_ONTOP(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_WIN_QSCREEN(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_WIN_RENDERER(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_WIN_RETAIN(void);
KWO_EXPORT int KWO_PrefValueKWO_GR_WIN_WIDTH(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_HELP_PATH(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_MAKE_DLL_COMPILE_DIRECTORY(void);
KWO_EXPORT int KWO_PrefValueKWO_MORE(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_MSG_PREFIX(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_PACKAGE_PATH(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_PATH(void);
KWO_EXPORT int KWO_PrefValueKWO_PATH_CACHE_DISABLE(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_PREF_DIR(void);
KWO_EXPORT int KWO_PrefValueKWO_PREF_OBSOLETE_MIGRATE(void);
KWO_EXPORT int KWO_PrefValueKWO_PREF_OBSOLETE_WARN(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_PROMPT(void);
KWO_EXPORT int KWO_PrefValueKWO_QUIET(void);
KWO_EXPORT int KWO_PrefValueKWO_RBUF_PERSIST(void);
KWO_EXPORT int KWO_PrefValueKWO_RBUF_SIZE(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_STARTUP(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_START_DIR(void);
KWO_EXPORT int KWO_PrefValueKWO_THEME(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_TMPDIR(void);
KWO_EXPORT int KWO_PrefValueKWO_UPDATE_CHECK(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BACKUP(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BCOLOR_COMMENT(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BCOLOR_KEYWORD(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BCOLOR_NUMBER(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BCOLOR_SFUN(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BCOLOR_SPRO(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BCOLOR_STRING(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BCOLOR_UFUN(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_BCOLOR_UPRO(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_CHROMACODE(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_COMPILE_OPTION(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_CWD(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_FCOLOR_COMMENT(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_FCOLOR_KEYWORD(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_FCOLOR_NUMBER(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_FCOLOR_SFUN(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_FCOLOR_SPRO(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_FCOLOR_STRING(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_FCOLOR_UFUN(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_FCOLOR_UPRO(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_WDE_EDIT_FONT(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_OPEN_ON_DEBUG(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_READONLY(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_TAB_ENABLE(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_TAB_SP_ON_SAVE(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EDIT_TAB_WIDTH(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_EXIT_CONFIRM(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_WDE_INPUT_FONT(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_WDE_LOG_FONT(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_LOG_LINES(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_LOG_TRIM(void);
KWO_EXPORT int KWO_PrefValueKWO_WDE_SPLASHSCREEN(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_WDE_START_DIR(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_WINRT_FILE(void);
KWO_EXPORT int KWO_PrefValueKWO_WINRT_FILE_TYPE(void);
KWO_EXPORT KWO_STRING * KWO_PrefValueKWO_WINRT_ICON(void);

/* ---- commit callbacks: set the one called after a committed change; returns the previous one ---- */
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_CPU_TPOOL_MAX_ELTS(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_CPU_TPOOL_MIN_ELTS(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_CPU_TPOOL_NTHREADS(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_DLM_PATH(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_EDIT_INPUT(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_EXCEPT(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_GR_TILECACHESIZE(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_GR_TTCACHESIZE(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_GR_WIN_RETAIN(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_HELP_PATH(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_MAKE_DLL_COMPILE_DIRECTORY(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_MORE(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_MSG_PREFIX(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_PACKAGE_PATH(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_PATH(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_PATH_CACHE_DISABLE(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_PROMPT(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_QUIET(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_RBUF_SIZE(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_THEME(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BACKUP(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BCOLOR_COMMENT(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BCOLOR_KEYWORD(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BCOLOR_NUMBER(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BCOLOR_SFUN(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BCOLOR_SPRO(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BCOLOR_STRING(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BCOLOR_UFUN(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_BCOLOR_UPRO(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_CHROMACODE(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FCOLOR_COMMENT(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FCOLOR_KEYWORD(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FCOLOR_NUMBER(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FCOLOR_SFUN(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FCOLOR_SPRO(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FCOLOR_STRING(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FCOLOR_UFUN(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FCOLOR_UPRO(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_FONT(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_TAB_ENABLE(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_TAB_SP_ON_SAVE(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_EDIT_TAB_WIDTH(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_INPUT_FONT(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_LOG_FONT(KWO_PREF_COMMIT_CB cb);
KWO_EXPORT KWO_PREF_COMMIT_CB KWO_PrefRegCommitCBKWO_WDE_START_DIR(KWO_PREF_COMMIT_CB cb);

KWO_END_DECLS

#endif
