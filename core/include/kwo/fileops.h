/* The file-system layer: directory listing, status and tests of paths,
 * permission bits, making and removing directories and files, copying and
 * moving files and trees, wildcard expansion, the working directory, scratch
 * files for captured output, line counting and stream copying. Operations
 * that report errors take a message action and an optional error-state
 * record (a local one is used when it is NULL). */
#ifndef KWO_FILEOPS_H
#define KWO_FILEOPS_H

#include "kwo/types.h"
#include "kwo/files.h"
#include "kwo/streams.h"

KWO_BEGIN_DECLS

/* ---- Directory listing ---- */
typedef struct KWO_DIR_STATE_s KWO_DIR_STATE;

/* NULL with errno set when the path is empty, too long or cannot be listed
 * (2: no such entry, 20: not a directory). */
KWO_EXPORT KWO_DIR_STATE *KWO_DirOpen(const char *path);
/* A listing of drive letters: there are none on this platform, so the
 * listing is empty. */
KWO_EXPORT KWO_DIR_STATE *KWO_DirOpenDrives(int both_cases);
/* Name of the next entry ("." and ".." included), valid until the next read;
 * NULL at the end (errno 2) or on an error. */
KWO_EXPORT const char *KWO_DirRead(KWO_DIR_STATE *dir);
KWO_EXPORT int KWO_DirClose(KWO_DIR_STATE *dir);

/* ---- Status ---- */
#define KWO_FILEOP_KIND_FILE 0x1
#define KWO_FILEOP_KIND_DIR 0x2
#define KWO_FILEOP_ACC_READ 0x1
#define KWO_FILEOP_ACC_WRITE 0x2
#define KWO_FILEOP_ACC_EXEC 0x4

typedef struct {
  int32_t kind;       /* KWO_FILEOP_KIND_* (0 for anything else) */
  int32_t permission; /* mode & 0777 */
  int32_t access;     /* KWO_FILEOP_ACC_* for the calling process */
  KWO_LONG64 size;
  KWO_LONG64 blksize; /* always 4096 */
  KWO_LONG64 atime;
  KWO_LONG64 ctime;
  KWO_LONG64 mtime;
} KWO_FILEOP_STAT;

/* 1, or 0 after KWO_M_FILE_CNTGETSTAT. */
KWO_EXPORT int KWO_FileOpStat(const char *path, KWO_FILEOP_STAT *st, int action, KWO_MSG_ERRSTATE *errstate);
/* 1 when every given test holds: kind_mask within kind, perm_mask within the
 * permission bits, access_mask within the access bits, with zero_length the
 * size is 0; with no test the path must exist. root_allowed lets a path that
 * KWO_FilePathIsRoot accepts count as a directory with all access. */
KWO_EXPORT int KWO_FileOpTest(const char *path, int kind_mask, int perm_mask, int access_mask, int zero_length,
                              int unused, int root_allowed, int *perm_out, int action);
KWO_EXPORT int KWO_FileOpExists(const char *path);
KWO_EXPORT int KWO_FileOpIsWritableDir(const char *path);

/* ---- Changing the file system ---- */
KWO_EXPORT int KWO_FileOpChmod(const char *path, int perm, int action, KWO_MSG_ERRSTATE *errstate);
/* Makes the directory and its missing parents; an existing directory is
 * success. perm is ignored (the process's umask decides). */
KWO_EXPORT int KWO_FileOpMkdir(const char *path, int perm, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_FileOpRemove(const char *path, int is_dir, int recycle, int allow_nonexistent, int verbose,
                                int action, KWO_MSG_ERRSTATE *errstate);
/* Removes the contents of dir (not dir itself). Symbolic links are removed,
 * never followed. */
KWO_EXPORT int KWO_FileOpRemoveTree(const char *dir, int recycle, int verbose, int action,
                                    KWO_MSG_ERRSTATE *errstate);

/* Option bits of KWO_FileOpDelete. */
#define KWO_FILEOP_DEL_NOTEST 0x1 /* do not test whether the path is a directory */
#define KWO_FILEOP_DEL_ALLOW_NONEXISTENT 0x2
#define KWO_FILEOP_DEL_VERBOSE 0x4
#define KWO_FILEOP_DEL_RECURSIVE 0x8
#define KWO_FILEOP_DEL_RECYCLE 0x10
KWO_EXPORT int KWO_FileOpDelete(int options, const char *path, int action, KWO_MSG_ERRSTATE *errstate);

/* Operations and option bits of KWO_FileOpCopyMove. */
#define KWO_FILEOP_COPY 0
#define KWO_FILEOP_MOVE 1
#define KWO_FILEOP_LINK 2
#define KWO_FILEOP_HARDLINK 3
#define KWO_FILEOP_CP_ALLOW_SAME 0x1
#define KWO_FILEOP_CP_VERBOSE 0x2
#define KWO_FILEOP_CP_OVERWRITE 0x4
#define KWO_FILEOP_CP_REQUIRE_DIRECTORY 0x8
#define KWO_FILEOP_CP_FORCE 0x10
#define KWO_FILEOP_CP_RECURSIVE 0x20
#define KWO_FILEOP_CP_NOMMAP 0x40
#define KWO_FILEOP_CP_COPY_SYMLINK 0x80
#define KWO_FILEOP_CP_COPY_NAMED_PIPE 0x100
KWO_EXPORT int KWO_FileOpCopyMove(int op, int options, const char *src, const char *dst, int action,
                                  KWO_MSG_ERRSTATE *errstate);
/* 1 when both names denote the same file (expand: make them full paths first). */
KWO_EXPORT int KWO_FileOpSame(const char *name1, const char *name2, int expand, int action);

/* ---- Wildcard expansion ---- */
#define KWO_GLOB_ERR 0x1 /* stop at the first directory that cannot be listed */
#define KWO_GLOB_MARK 0x2 /* directories reported with a trailing '/' */
#define KWO_GLOB_NOCASE 0x4 /* names and patterns compare in lower case */
#define KWO_GLOB_PERIOD 0x8 /* initial '.' matched by wildcards (not "." and "..") */
#define KWO_GLOB_ALLDOTS 0x10 /* as KWO_GLOB_PERIOD, "." and ".." too */
#define KWO_GLOB_BRACE 0x20 /* {a,b} alternatives */
#define KWO_GLOB_QUOTE 0x40 /* backslash makes the next character literal */
#define KWO_GLOB_NOCHECK 0x80 /* a segment without wildcards that matched nothing is reported anyway */
#define KWO_GLOB_SHORTNAME 0x100 /* match by short names: none on this platform */
typedef uint32_t KWO_GLOB_FLAGS;

/* Expansion bits of KWO_FilePatternPrepare. */
#define KWO_GLOB_EXP_TILDE 0x1
#define KWO_GLOB_EXP_FULL 0x2
#define KWO_GLOB_EXP_ENV 0x4

/* Compiled pattern codes: characters, protected characters and meta codes. */
typedef uint16_t KWO_GLOB_CODE;
#define KWO_GLOB_C_PROTECT 0x100 /* a character kept literal */
#define KWO_GLOB_C_META 0x8000
#define KWO_GLOB_C_ANYRUN (0x8000 | '*')
#define KWO_GLOB_C_ANYONE (0x8000 | '?')
#define KWO_GLOB_C_SETBEGIN (0x8000 | '[')
#define KWO_GLOB_C_SETNOT (0x8000 | '!')
#define KWO_GLOB_C_RANGE (0x8000 | '-')
#define KWO_GLOB_C_SETEND (0x8000 | ']')
#define KWO_GLOB_CODE_MAX 1024

/* Callbacks answer nonzero to stop the whole walk. */
typedef int (*KWO_GLOB_MATCH_CB)(const char *path, void *user);
typedef int (*KWO_GLOB_ERROR_CB)(const char *dir, int err, void *user);

typedef struct {
  KWO_GLOB_FLAGS options;
  KWO_GLOB_MATCH_CB match;
  KWO_GLOB_ERROR_CB error; /* may be NULL */
  void *user;
} KWO_GLOB_STATE;

/* pattern NULL: out already holds it. 1, or 0 after a message. */
KWO_EXPORT int KWO_FilePatternPrepare(int expand_bits, KWO_GLOB_FLAGS options, const char *pattern, char *out,
                                      int *changed, int action);
/* In place: $NAME, ${NAME}, ${NAME-default}, ${NAME:-default}. */
KWO_EXPORT int KWO_FilePathExpandEnv(char *path, int quote, int *changed, int action);
/* In place: a leading "~" or "~/...". */
KWO_EXPORT int KWO_FilePathExpandTilde(char *path, int *changed, int action);
/* Compiles pattern (the first n_protect characters literal) into out (at
 * most KWO_GLOB_CODE_MAX codes); the number of codes. */
KWO_EXPORT int KWO_GlobCompile(const char *pattern, int n_protect, KWO_GLOB_FLAGS options, KWO_GLOB_CODE *out);
/* 1 when the walk ran to its end, 0 when a callback stopped it. */
KWO_EXPORT int KWO_Glob(const char *pattern, int n_protect, KWO_GLOB_FLAGS options, KWO_GLOB_MATCH_CB match,
                        KWO_GLOB_ERROR_CB error, void *user);
/* Matches one name against one compiled segment [start, end). */
KWO_EXPORT int KWO_GlobMatch(const char *name, const KWO_GLOB_CODE *start, const KWO_GLOB_CODE *end,
                             const KWO_GLOB_STATE *state);
/* Sorted names matching pattern (NULL or "": "*"), as a temporary string
 * array, or the empty string when nothing matched. */
KWO_EXPORT KWO_VARIABLE *KWO_FilePathGlob(const char *pattern, KWO_MEMINT *count);

/* Collection record of KWO_GlobCollect. Initialise with KWO_GlobCollectInit,
 * take the names with KWO_GlobCollectResult, release with KWO_GlobCollectFree. */
#define KWO_GLOB_COLLECT_INITIAL 128
typedef struct {
  KWO_MEMINT n;          /* names collected */
  KWO_MEMINT capacity;
  KWO_VARIABLE *array;   /* temporary string array once the buffer grew */
  KWO_STRING *next;      /* next free element */
  int mem_error;
  int access_errno;      /* 0: no access error recorded */
  char access_dir[KWO_PATH_BUFSIZE];
  int test;              /* apply KWO_FileOpTest with the masks below */
  int kind_mask;
  int perm_mask;         /* always 0 */
  int access_mask;
  int zero_length;
  int interrupt_count;
  int strip_dot;         /* remove a leading "./" */
  KWO_STRING initial[KWO_GLOB_COLLECT_INITIAL];
} KWO_GLOB_COLLECT;

KWO_EXPORT void KWO_GlobCollectInit(KWO_GLOB_COLLECT *c);
KWO_EXPORT int KWO_GlobCollect(const char *path, void *collect);
/* Error callback recording the first access error; answers 1 (stop). */
KWO_EXPORT int KWO_GlobCollectError(const char *dir, int err, void *collect);
/* The names (sorted when sort is set) as a temporary string array, or the
 * empty string when there are none; the record is emptied. */
KWO_EXPORT KWO_VARIABLE *KWO_GlobCollectResult(KWO_GLOB_COLLECT *c, int sort);
KWO_EXPORT void KWO_GlobCollectFree(KWO_GLOB_COLLECT *c);

/* ---- Line counting and stream copying ---- */
KWO_EXPORT int KWO_FileOpCountLines(const char *path, int compressed, KWO_LONG64 *count, int action,
                                    KWO_MSG_ERRSTATE *errstate);
/* out NULL: skip. count < 0: to the end. */
KWO_EXPORT int KWO_FileOpCopyBytes(KWO_SFILE *in, KWO_SFILE *out, KWO_LONG64 count, KWO_LONG64 *transferred,
                                   int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_FileOpCopyLines(KWO_SFILE *in, KWO_SFILE *out, KWO_LONG64 count, KWO_LONG64 *lines,
                                   int action, KWO_MSG_ERRSTATE *errstate);

/* ---- Scratch files for captured output ---- */
/* A new scratch file, deleted when its stream closes (prefix NULL: "kwo_tmp_"). */
KWO_EXPORT KWO_SFILE *KWO_FileOpTempCapture(const char *prefix);
/* Sends every line to the terminal, closes the stream; the number of lines. */
KWO_EXPORT KWO_MEMINT KWO_FileOpEchoCapture(KWO_SFILE *s);
/* Stores the lines into result (a string array, or '' when empty), closes
 * the stream; the number of lines. */
KWO_EXPORT KWO_MEMINT KWO_FileOpReadCapture(KWO_SFILE *s, KWO_VARIABLE *result);

/* ---- Directories of the process ---- */
/* Directory of the core library file with its trailing '/'. */
KWO_EXPORT char *KWO_FileOpGetModuleDir(char *out);
/* out holds KWO_PATH_BUFSIZE characters. */
KWO_EXPORT int KWO_FileOpGetWorkingDir(char *out, int action);
KWO_EXPORT int KWO_FileOpSetWorkingDirNotify(const char *dir, char *out, int action, KWO_MSG_ERRSTATE *errstate,
                                             int notify);
KWO_EXPORT int KWO_FileOpSetStartDir(const char *dir, char *out, int action, KWO_MSG_ERRSTATE *errstate);

KWO_END_DECLS

#endif
