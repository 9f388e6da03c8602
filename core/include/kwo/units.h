/* Logical units -2 to 128: the unit table, the standard units, opening and
 * closing units, GET_LUN reservations, status checks and the unit routines. */
#ifndef KWO_UNITS_H
#define KWO_UNITS_H

#include <stdio.h>

#include "kwo/streams.h"

KWO_BEGIN_DECLS

#define KWO_LUN_MIN (-2)
#define KWO_LUN_MAX 128
#define KWO_LUN_GET_FIRST 100 /* units handed out by GET_LUN: 100 to 128 */
#define KWO_LUN_NONE (-100)   /* "no unit" / failure of the unit openers */

/* One open unit. */
typedef struct {
  char *name;
  int16_t access;      /* KWO_FILE_ACCESS */
  KWO_MEMINT width;    /* record width for formatted output */
  int32_t flags;       /* KWO_UNIT_FLAGS */
  KWO_SFILE *stream;
  KWO_MEMINT transfer_count;
} KWO_FILE_UNIT;

/* Status check bits of KWO_FileEnsureStatus (declared with the transfer engine). */
enum {
  KWO_FE_USER = 0x1,
  KWO_FE_OPEN = 0x2,
  KWO_FE_CLOSED = 0x4,
  KWO_FE_READ = 0x8,
  KWO_FE_WRITE = 0x10,
  KWO_FE_NOTTY = 0x20,
  KWO_FE_NOGUI = 0x40,
  KWO_FE_NOPIPE = 0x80,
  KWO_FE_NOXDR = 0x100,
  KWO_FE_RANDOM = 0x200,
  KWO_FE_NORAWIO = 0x400,
  KWO_FE_NOCOMPRESS = 0x800,
  KWO_FE_STDIO = 0x1000,
  KWO_FE_NOSOCKET = 0x2000,
  KWO_FE_LISTEN = 0x4000
};

typedef struct {
  int32_t unit;
  int32_t access;
  int32_t flags;
  int32_t expand; /* as for KWO_SFileOpen */
  int32_t get_lun;
  KWO_MEMINT width;
  KWO_MEMINT bufsize; /* as for KWO_SFileOpen */
} KWO_FILE_OPEN_PARAMS;

typedef struct {
  char *name;
  int16_t access;
  int32_t flags;
  FILE *fptr;
} KWO_FILE_STAT;

/* The unit record of an open unit, null when closed or out of range. */
KWO_EXPORT KWO_FILE_UNIT *KWO_FileUnit(int unit);
/* The file name of an open unit, null when closed or out of range. */
KWO_EXPORT const char *KWO_FileUnitName(int unit);

KWO_EXPORT int KWO_FileOpenUnit(const char *path, KWO_FILE_OPEN_PARAMS *req, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_FileOpenUnitBasic(int unit, const char *path, int access, int flags, int action,
                                     KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_FileCloseUnit(int unit, int options, int *exit_status, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT void KWO_FileClose(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_FileFreeUnit(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT void KWO_FileGetUnit(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT int KWO_FileEOF(int unit);
KWO_EXPORT void KWO_FileFlushUnit(int unit);
KWO_EXPORT KWO_FILEINT KWO_FilePos(int unit);
KWO_EXPORT int KWO_FileSetPtr(int unit, KWO_FILEINT pos, int unused, int action);
KWO_EXPORT void KWO_FileSetClose(int unit, int allow);
KWO_EXPORT int KWO_FileStat(int unit, KWO_FILE_STAT *st);
KWO_EXPORT int KWO_FileTermLines(void);
KWO_EXPORT int KWO_FileTermColumns(void);
KWO_EXPORT void KWO_FileTermSetSize(int lines, int columns);
KWO_EXPORT KWO_FILEINT KWO_FileSize(int unit);

int KWO_FileUnitCreate(int unit, KWO_SFILE *s, KWO_MEMINT width, int get_lun, int action, KWO_MSG_ERRSTATE *err);
int KWO_FileNextUnit(int reserve, int expected, int action, KWO_MSG_ERRSTATE *err);
void KWO_FileCloseAll(int also_reserved, int spare_journal);
void KWO_FileInitStdUnits(void);

/* HELP,/FILES: the listed units (all open or reserved user units when argc is 0). */
struct KWO_HELP_OPTIONS_s;
KWO_EXPORT void KWO_FileHelp(int argc, KWO_VARIABLE *argv[], struct KWO_HELP_OPTIONS_s *opts);
KWO_EXPORT void KWO_FileHelpUnit(int unit);

/* OPENR/OPENU/OPENW: 1 on success, 0 on failure. */
KWO_EXPORT int KWO_FileOpen(int argc, KWO_VARIABLE *argv[], char *argk, int access, int extra_flags,
                            int longjmp_on_error, int extra_action);

/* ASSOC records. A new temporary file variable: records of the type and
 * dimensions (elt_len bytes an element) on the unit from the byte offset;
 * aflags are its KWO_A_FILE... array flags. */
KWO_EXPORT KWO_VARIABLE *KWO_MakeFileVar(int type, KWO_StructDefPtr sdef, int n_dim, const KWO_MEMINT *dims,
                                         KWO_MEMINT elt_len, int unit, KWO_LONG64 offset, int aflags);
KWO_EXPORT KWO_VARIABLE *KWO_AssocRead(KWO_VARIABLE *var, KWO_LONG64 record);
KWO_EXPORT void KWO_AssocWrite(KWO_VARIABLE *var, KWO_LONG64 record, KWO_VARIABLE *value);

KWO_END_DECLS

#endif
