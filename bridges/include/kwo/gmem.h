/* Named shared-memory segments holding one variable each, in a fixed
 * self-describing layout, so that two processes can hand variables to each
 * other. Every function answers 0 on success and -1 (or a negative status)
 * on failure, with the reason in KWO_GMEM_GetLastError(); nothing throws.
 *
 * A segment's system name is "/" followed by the upper-cased name, so 'abc'
 * and 'ABC' are one segment in every process. POSIX segments outlive the
 * processes that map them: a segment is removed by an unmap with destroy set,
 * or when the process that created it releases the library (at interpreter
 * exit); a segment of a process killed outright stays in /dev/shm. */
#ifndef KWO_GMEM_H
#define KWO_GMEM_H

#include <stdint.h>

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* Segment header at offset 0 of every segment; the data starts at 176 and
 * the header counts as 192 bytes when sizes are checked. */
#define KWO_GMEM_HEADER_SIZE 192
#define KWO_GMEM_DATA_OFFSET 176
#define KWO_GMEM_FORMAT_TAG 0xCAB
#define KWO_GMEM_FLAG_NO_ORDER 0x1000
#define KWO_GMEM_FLAG_HIDDEN 0x10000
#define KWO_GMEM_FLAG_LOCK 0x20000
#define KWO_GMEM_MAX_NAME 1000

typedef struct {
  int64_t status;      /* KWO_GMEM_Status; -1 while a write is under way */
  uint32_t flags;      /* bits 0-11 format tag, 12 no byte order, 16 hidden, 17 lock-protected */
  uint32_t zero1;
  char lock_name[32];  /* "GMEMLOCK_<pid>" when lock-protected */
  int64_t zero2;
  int64_t type;        /* type code; after status -2 the refused type */
  unsigned char value[16]; /* scalar value cell; string length; after -4 the needed data size */
  int64_t n_dim;       /* 0 for a scalar */
  int64_t n_elts;
  int64_t elt_size;
  int64_t data_length;
  int64_t dims[8];
} KWO_GMEM_SegmentHeader;

enum {
  KWO_GMEM_SUCCESS = 0,
  KWO_GMEM_UNSUPPORTED_TYPE = -2,
  KWO_GMEM_TOO_BIG = -4,
  KWO_GMEM_INVALID_DATA = -8,
  KWO_GMEM_NOT_SCALAR = -16
};

typedef struct {
  int32_t status;
  int32_t type;         /* set for status -2 */
  int64_t needed_size;  /* set for status -4 (data bytes, header excluded) */
} KWO_GMEM_ReadStatus;

typedef struct {
  int32_t flags;        /* 0x1: folder given (accepted, no segment client to load) */
  const char *folder;
} KWO_GMEM_InitRecord;

/* Byte-order argument of KWO_GMEM_WriteVar. */
enum { KWO_GMEM_ORDER_NONE = 0, KWO_GMEM_ORDER_LITTLE = 1, KWO_GMEM_ORDER_BIG = 2 };

KWO_EXPORT int KWO_GMEM_Initialize(const KWO_GMEM_InitRecord *init);
KWO_EXPORT int KWO_GMEM_Release(void);
/* Maps (creating when missing) the segment of NAME with USER_SIZE data bytes. */
KWO_EXPORT int KWO_GMEM_MapSegment(const char *name, int64_t user_size, int lock_protect, int hidden);
KWO_EXPORT int KWO_GMEM_UnmapSegment(const char *name, int destroy);
KWO_EXPORT int KWO_GMEM_WriteVar(const char *name, KWO_VARIABLE *value, int scalar_only, int byte_order,
                                 KWO_GMEM_ReadStatus *status);
/* The segment's own value cell (replaced by the next read), or null. Numeric
 * arrays read in place point into the segment; strings are always copies. */
KWO_EXPORT KWO_VARIABLE *KWO_GMEM_ReadVar(const char *name, int in_place, KWO_GMEM_ReadStatus *status);
/* A copy valid until KWO_GMEM_CleanupTempVars(name) or the segment's unmap. */
KWO_EXPORT KWO_VARIABLE *KWO_GMEM_GetTempVar(const char *name, KWO_GMEM_ReadStatus *status);
KWO_EXPORT int KWO_GMEM_CleanupTempVars(const char *name);
KWO_EXPORT const char *KWO_GMEM_GetLastError(void);
/* The text of a KWO_GMEM_Status value. */
KWO_EXPORT const char *KWO_GMEM_StatusText(int status);

KWO_END_DECLS

#endif
