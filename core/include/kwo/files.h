/* Paths, path search and the path cache. */
#ifndef KWO_FILES_H
#define KWO_FILES_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* Path buffers hold KWO_PATH_MAX characters plus the terminator; composing
 * functions cut their result at KWO_PATH_MAX characters. */
#define KWO_PATH_MAX 1024
#define KWO_PATH_BUFSIZE 1025
#define KWO_PATH_SEP '/'
#define KWO_PATH_SEP_STR "/"
#define KWO_PATH_LIST_SEP ':'

/* Options of KWO_FilePathGetNextSegment. */
enum {
  KWO_PATHSEG_DIR = 0x1,   /* directory form: "" -> ".", others get a trailing "/" */
  KWO_PATHSEG_TRIM = 0x2,  /* trim blanks and tabs */
  KWO_PATHSEG_SKIP_EMPTY = 0x4
};
/* Options of KWO_FilePathFromRoot / KWO_FilePathSearchList. */
enum {
  KWO_PATHC_SEP_ALWAYS = 0x1, /* add the separator even without a name */
  KWO_PATHC_NO_DOT = 0x2      /* the extension is appended without "." */
};

KWO_EXPORT const char *KWO_FilePathBasenameStart(const char *path, int n);
KWO_EXPORT char *KWO_FilePathBasename(const char *path, const char *suffix, int suffix_opt, char *out);
KWO_EXPORT char *KWO_FilePathDirname(int mark, int n, const char *path, char *out);
KWO_EXPORT int KWO_FilePathHasSeparator(const char *text);
KWO_EXPORT int KWO_FilePathNeedsExpansion(const char *text);
KWO_EXPORT int KWO_FilePathNormalize(char *path, int quote);
KWO_EXPORT int KWO_FilePathFull(char *path, int quote, int *changed);
KWO_EXPORT int KWO_FilePathExpand(char *path, int action);
KWO_EXPORT int KWO_FilePathIsAbsolute(const char *path);
KWO_EXPORT int KWO_FilePathIsRoot(const char *path);
KWO_EXPORT void KWO_FilePathLongName(char *path);
KWO_EXPORT void KWO_FilePathTrueCase(char *path);
KWO_EXPORT int KWO_FilePathGetNextSegment(uint32_t options, const char **cursor, char *out);
KWO_EXPORT char *KWO_FilePathFromRoot(uint32_t options, char *out, const char *root, const char *file,
                                      const char *ext, int n_subdirs, const char **subdirs);
KWO_EXPORT char *KWO_FilePathFromDist(uint32_t options, char *out, const char *file, const char *ext,
                                      int n_subdirs, const char **subdirs);
KWO_EXPORT char *KWO_FilePathFromDistBin(uint32_t options, char *out, const char *file, const char *ext);
KWO_EXPORT char *KWO_FilePathFromDistHelp(uint32_t options, char *out, const char *file, const char *ext);
KWO_EXPORT int KWO_FilePathSearchList(uint32_t options, char *out, const char *file, const char **exts,
                                      int n_exts, int *found_index, int try_current, const char *list);
KWO_EXPORT char *KWO_FilePathGetTmpDir(char *out);
KWO_EXPORT int KWO_GetFullFilePath(const char *name, char *out, int size, const char *default_ext,
                                   int locate);
KWO_EXPORT char *KWO_VarStringTrimCopy(KWO_VARIABLE *var, char *out, int size);
/* Installation directory (KWO_DIR environment / preference, else the
 * directory above the executable's); "" when unknown. */
KWO_EXPORT const char *KWO_FilePathDistDir(void);
/* Home directory: $HOME, then the password database. */
KWO_EXPORT const char *KWO_FileOpGetHomeDir(void);

/* ---- Path cache ---- */
typedef struct KWO_PATHCACHE_DIR_s KWO_PATHCACHE_DIR;

KWO_EXPORT int KWO_PathCacheEnable(int enable);
int KWO_PathCacheGetDir(const char *dir, KWO_PATHCACHE_DIR **rec, int action, KWO_MSG_ERRSTATE *errstate);
int KWO_PathCacheAddName(const char *name, KWO_PATHCACHE_DIR *rec, int action, KWO_MSG_ERRSTATE *errstate);
int KWO_PathCacheLoadDir(const char *dir, KWO_PATHCACHE_DIR **rec, int action, KWO_MSG_ERRSTATE *errstate);
int KWO_PathCacheDirLookup(KWO_PATHCACHE_DIR *rec, const char *name, char *out);
int KWO_PathCacheAddScanned(const char *dir, const char *name, KWO_PATHCACHE_DIR **rec);
void KWO_PathCacheDropDir(KWO_PATHCACHE_DIR *rec);
KWO_EXPORT void KWO_PathCacheClear(void);
void KWO_PathCacheReadPref(void);
void KWO_PathCacheHelp(void *user);

KWO_END_DECLS

#endif
