/* Paths, path search and the path cache. */
#ifndef KWO_FILES_H
#define KWO_FILES_H

#include <stdio.h>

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

/* ---- File routines ---- */
/* Modification time of path (as given) in seconds since 1970; 0 when its
 * status cannot be read. */
KWO_EXPORT KWO_LONG64 KWO_FileModTime(const char *path);
/* At most size-1 characters of a line, keeping the LF (a CR LF ending
 * becomes LF); NULL only at the end of the file before any character. */
KWO_EXPORT char *KWO_FileFgets(char *buffer, int size, FILE *fp);

/* ---- Path expansion ---- */
/* What makes a directory count when a path specification is expanded. */
typedef enum {
  KWO_PATH_KIND_ROUTINE = 0, /* .pro, .sav, .task (!PATH, !PACKAGE_PATH) */
  KWO_PATH_KIND_HELP = 1,    /* help documents (!HELP_PATH) */
  KWO_PATH_KIND_DLM = 2,     /* module description files (!DLM_PATH) */
  KWO_PATH_KIND_INSTALL = 3, /* shared libraries of the installation */
  KWO_PATH_KIND_ALL_DIRS = 4 /* every directory reached */
} KWO_PATH_KIND;
/* Receives directory/file for every file of the wanted kind. */
typedef void (*KWO_PATH_FILE_CB)(const char *path);

/* Expands a specification (':'-separated elements, '+' for a directory and
 * those below it that hold files of the kind, <KWO_...> tokens) into the
 * shared list of directories, which it returns (count in *count). */
KWO_STRING *KWO_FillPathExpand(int kind, const KWO_STRING *spec, KWO_MEMINT *count, KWO_PATH_FILE_CB cb,
                               int action);
/* 1 when spec expands (every directory counts) to exactly one directory,
 * copied into out (KWO_PATH_BUFSIZE); else 0. */
KWO_EXPORT int KWO_FillPathExpandSingle(const char *spec, char *out);
int KWO_PathListAdd(const char *dir, int action);
/* The shared list joined with ':' into target; the list's texts are freed. */
int KWO_PathListJoin(KWO_STRING *target, int action);
/* Replaces the <KWO_...> tokens of text in place. */
int KWO_PathExpandTokens(int kind, KWO_STRING *text, int action);
int KWO_PathExpandDir(int kind, const char *dir, int len, int recursive, KWO_PATH_FILE_CB cb);
/* Rebuild !PATH, !HELP_PATH, !PACKAGE_PATH and !DLM_PATH in place. */
KWO_EXPORT void KWO_PathExpandSearchPath(void);
KWO_EXPORT void KWO_PathExpandHelpPath(void);
KWO_EXPORT void KWO_PathExpandPackagePath(void);
KWO_EXPORT void KWO_PathExpandDlmPath(void);
/* Registers every shared library of the installation's driver directory
 * (bin/bin.x86_64/drivers) as a loadable graphics driver. */
void KWO_PathScanDistSubdir(void);

/* ---- Application user directory ($HOME/.kwo) ---- */
/* Restriction and query bits (RESTRICT_* and QUERY_* keywords). */
enum {
  KWO_APPDIR_APPVERSION = 0x1,
  KWO_APPDIR_KWO_RELEASE = 0x2,
  KWO_APPDIR_OS = 0x4,
  KWO_APPDIR_FAMILY = 0x8,
  KWO_APPDIR_ARCH = 0x10,
  KWO_APPDIR_MEMORY_BITS = 0x20,
  KWO_APPDIR_FILE_OFFSET_BITS = 0x40
};
KWO_EXPORT const char *KWO_AppUserDirRootPath(void);
int KWO_AppUserDirEnsureAuthor(const char *author, const char *author_desc, const char *const *lines,
                               KWO_VARIABLE *text, int readme_version, int action, KWO_MSG_ERRSTATE *errstate);
int KWO_AppUserDirBuildPath(int restrictions, int queries, char *out, const char *author, const char *app_dir,
                            const char *app_version, int action, KWO_MSG_ERRSTATE *errstate);
int KWO_AppUserDirAppendQualifier(char **cursor, const char *text, int dash, int *room);
/* Ensures the author and the application directory below it (path_ready:
 * path already holds the directory) with their Readme.txt files. */
KWO_EXPORT int KWO_AppUserDirEnsure(int restrictions, int path_ready, char *path, const char *author,
                                    const char *author_desc, const char *const *author_lines,
                                    int author_readme_version, const char *app_dir, const char *app_version,
                                    const char *purpose, const char *const *app_lines, int app_readme_version,
                                    int action, KWO_MSG_ERRSTATE *errstate);
int KWO_AppUserReadmeIsCurrent(int *needs_writing, const char *readme, int version, int action,
                               KWO_MSG_ERRSTATE *errstate);
int KWO_AppUserWriteReadme(int restrictions, int is_app, const char *dir, const char *purpose,
                           const char *const *lines, KWO_VARIABLE *text, const char *app_version, int version,
                           const char *user_info, const char *creator_version, int action,
                           KWO_MSG_ERRSTATE *errstate);
/* APP_USER_DIR and APP_USER_DIR_QUERY. */
KWO_EXPORT KWO_VARIABLE *KWO_AppUserDir(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_AppUserDirQuery(int argc, KWO_VARIABLE *argv[], char *argk);

/* ---- FILE_SEARCH ---- */
KWO_EXPORT KWO_VARIABLE *KWO_FilePathSearch(int argc, KWO_VARIABLE *argv[], char *argk);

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
