/* Byte streams: one block per open file with a buffer, interchangeable back
 * ends (stdio, file descriptors and pipes, sockets), and optional gzip,
 * per-record compression and XDR layers between the buffer and the back end.
 * Every operation takes a message action and an optional caller-owned
 * error-state record: it clears the record's code, fills it on failure and
 * throws it with the action (action 7 only records). */
#ifndef KWO_STREAMS_H
#define KWO_STREAMS_H

#include <stdarg.h>

#include "kwo/types.h"
#include "kwo/strings.h"

KWO_BEGIN_DECLS

/* Unit and stream attribute bits (KWO_UNIT_FLAGS). */
enum {
  KWO_UF_TTY = 0x1,
  KWO_UF_GUI = 0x2,
  KWO_UF_NOCLOSE = 0x4,
  KWO_UF_MORE = 0x8,
  KWO_UF_XDR = 0x10,
  KWO_UF_DELETE = 0x20,
  KWO_UF_SAVRES = 0x40,
  KWO_UF_SWAP_ENDIAN = 0x80,
  KWO_UF_VAX_FLOAT = 0x100,
  KWO_UF_COMPRESS = 0x200,
  KWO_UF_F77 = 0x400,
  KWO_UF_PIPE = 0x800,
  KWO_UF_RAWIO = 0x1000,
  KWO_UF_DEVSPEC = 0x2000,
  KWO_UF_STDIO = 0x4000,
  KWO_UF_SOCKET = 0x8000,
  KWO_UF_LISTEN = 0x10000
};
typedef int32_t KWO_UNIT_FLAGS;

/* Access bits (KWO_FILE_ACCESS). */
enum { KWO_FA_READ = 0x1, KWO_FA_WRITE = 0x2, KWO_FA_NEW = 0x4, KWO_FA_APPEND = 0x8 };
typedef int32_t KWO_FILE_ACCESS;

typedef struct KWO_SFILE_s KWO_SFILE;
typedef struct KWO_XDR_s KWO_XDR;

/* Status of a stream; times in whole seconds since 1970 (0 when unknown). */
typedef struct {
  KWO_LONG64 flags; /* in: the stream's attribute flags */
  KWO_FILEINT size;
  KWO_FILEINT bufsize; /* preferred buffer size */
  KWO_LONG64 atime;
  KWO_LONG64 ctime;
  KWO_LONG64 mtime;
} KWO_SFILE_STAT;

/* Optional parameters of a back end's open. */
enum {
  KWO_SFP_SOCKET = 0x1,      /* the socket fields are present */
  KWO_SFP_INHERIT = 0x2,     /* the descriptor survives exec in child processes */
  KWO_SFP_DISK_NAME = 0x4    /* rewrite the stream's name with its on-disk spelling */
};
typedef struct {
  int32_t options;
  KWO_SFILE *listener; /* listening stream to accept a connection from */
  UCHAR any_port;      /* let the system choose the port */
  const char *host;    /* port name: a TCP service name looked up for the port (null: use port) */
  uint16_t port;
  int32_t connect_timeout; /* milliseconds, 0 = none */
  int32_t read_timeout;
  int32_t write_timeout;
} KWO_SFILE_PARAMS;

/* A child process attached to a pipe stream. */
typedef struct {
  int32_t pid;     /* 0: none */
  int32_t reaped;  /* the exit status below is known */
  int32_t status;  /* exit status once reaped */
} KWO_SFILE_CHILD;

/* Back-end operation table. read and write answer whole items transferred;
 * partial asks read to return after the first successful transfer. */
typedef struct {
  int (*open)(KWO_SFILE *s, KWO_SFILE_PARAMS *params, int action, KWO_MSG_ERRSTATE *err);
  int (*close)(KWO_SFILE *s, int *exit_status, int action, KWO_MSG_ERRSTATE *err);
  KWO_MEMINT (*read)(void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int partial, int action,
                     KWO_MSG_ERRSTATE *err);
  KWO_MEMINT (*write)(const void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int action,
                      KWO_MSG_ERRSTATE *err);
  int (*flush)(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
  int (*stat)(KWO_SFILE *s, KWO_SFILE_STAT *st, int action, KWO_MSG_ERRSTATE *err);
  KWO_FILEINT (*seek)(KWO_SFILE *s, KWO_FILEINT offset, int whence, int action, KWO_MSG_ERRSTATE *err);
  KWO_FILEINT (*tell)(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
  int (*truncate)(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
  void (*attach_child)(KWO_SFILE *s, KWO_SFILE_CHILD *child); /* descriptor table only */
  int (*child_running)(KWO_SFILE *s);                         /* descriptor table only */
} KWO_SFILE_OPS;

extern KWO_EXPORT const KWO_SFILE_OPS KWO_SFileOpsStdio;
extern KWO_EXPORT const KWO_SFILE_OPS KWO_SFileOpsHandle; /* file descriptors: files, pipes, terminals */
extern KWO_EXPORT const KWO_SFILE_OPS KWO_SFileOpsSocket;

/* The stream block. Behind the fixed record: the XDR record (8-byte
 * aligned) with the XDR attribute, the compression state with Compress, then
 * the name text, then the buffer. */
struct KWO_SFILE_s {
  const KWO_SFILE_OPS *ops;
  char *name;      /* "<%s>" for pipe streams */
  int32_t access;  /* as the caller asked */
  int32_t unit;    /* for message texts only */
  int32_t flags;   /* KWO_UNIT_FLAGS */
  /* back-end part */
  KWO_ULONG64 handle;  /* stdio FILE* (reading), descriptor or socket */
  KWO_ULONG64 handle2; /* stdio: FILE* used for writing */
  UCHAR moved;         /* descriptor back end: position moved since the last write */
  int32_t stdio_last;  /* stdio: 1 last operation read, 2 write */
  int32_t child_end;   /* pipe: the child's end (descriptor, close-on-exec: dup2 it onto the
                          child's standard descriptors), -1 none */
  uint16_t port;       /* socket: port number */
  KWO_SFILE_CHILD child;
  void *zstate;        /* compression layer state, null without one */
  UCHAR write_buffering;
  UCHAR dirty;
  KWO_MEMINT bufsize;
  KWO_MEMINT refill;   /* most bytes one refill asks of the back end */
  UCHAR *buf_start;
  UCHAR *buf_end;
  UCHAR *cur;          /* read cursor */
  UCHAR *fill_end;
  KWO_XDR *xdr;        /* null without the XDR attribute */
  UCHAR xdr_scratch[8];
  int32_t keyed_mode;  /* save files: 0 off, 1 by the XDR layer, 2 by the per-record layer */
  uint32_t keyed_pos[2];
  UCHAR keyed_byte;
};

/* ---- stream layer ---- */
KWO_EXPORT KWO_SFILE *KWO_SFileOpen(int unit, const char *name, int access, int flags, KWO_MEMINT bufsize,
                                    int expand, KWO_SFILE_PARAMS *params, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileClose(KWO_SFILE *s, int force, int *exit_status, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT KWO_MEMINT KWO_SFileRead(void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s, int action,
                                    KWO_MSG_ERRSTATE *err);
KWO_EXPORT KWO_MEMINT KWO_SFileWrite(const void *buf, KWO_MEMINT size, KWO_MEMINT count, KWO_SFILE *s,
                                     int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileFill(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileFlush(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT KWO_FILEINT KWO_SFileSeek(KWO_SFILE *s, KWO_FILEINT offset, int whence, int action,
                                     KWO_MSG_ERRSTATE *err);
KWO_EXPORT KWO_FILEINT KWO_SFileTell(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileEOF(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileStat(KWO_SFILE *s, KWO_SFILE_STAT *st, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileTruncate(KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
/* A line without its end into buf (capacity bytes with the NUL) or, when
 * grow is given, into that growable buffer; the length or -1. */
KWO_EXPORT KWO_MEMINT KWO_SFileReadLine(char *buf, KWO_MEMINT capacity, KWO_IOBUF *grow, int report_eof,
                                        KWO_SFILE *s, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT char *KWO_SFileGets(char *buf, int capacity, KWO_SFILE *s);
KWO_EXPORT int KWO_SFileGetHandle(KWO_SFILE *s, int request, KWO_ULONG64 *out1, KWO_ULONG64 *out2);
KWO_EXPORT int KWO_SFilePipeChildGetHandle(KWO_SFILE *s, int *out);
KWO_EXPORT void KWO_SFilePipeAttachChild(KWO_SFILE *s, KWO_SFILE_CHILD *child);
KWO_EXPORT int KWO_SFilePollInput(int count, KWO_SFILE **streams, UCHAR *ready, double timeout, int action,
                                  KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileGetAccess(KWO_SFILE *s);
KWO_EXPORT int KWO_SFileGetFlags(KWO_SFILE *s);
KWO_EXPORT int KWO_SFileGetPort(KWO_SFILE *s);
KWO_EXPORT void KWO_SFileMessage(int code, int action, KWO_MSG_ERRSTATE *err, KWO_SFILE *s);
/* kind: KWO_MSG_SYSCODE_* */
KWO_EXPORT void KWO_SFileMessageSyscode(int code, int kind, int syscode, int action, KWO_MSG_ERRSTATE *err,
                                        KWO_SFILE *s);
KWO_EXPORT const char *KWO_SFileMessageName(int code, KWO_SFILE *s);

/* ---- stream printf ---- */
KWO_EXPORT int KWO_SFilePrintfTranslateFormat(KWO_SFILE *s, const char *format, char *out, int out_size,
                                              int options, int *name_inserted, UCHAR *optional_args,
                                              int n_optional, int level, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFilePrintf(KWO_SFILE *s, const char *format, int action, KWO_MSG_ERRSTATE *err, ...);
KWO_EXPORT int KWO_SFilePrintfBuf(KWO_SFILE *s, char *fmt_scratch, int fmt_size, char *out, int out_size,
                                  const char *format, int action, KWO_MSG_ERRSTATE *err, ...);
KWO_EXPORT int KWO_SFileVPrintf(KWO_SFILE *s, char *fmt_scratch, int fmt_size, char *out, int out_size,
                                int options, const char *format, int action, KWO_MSG_ERRSTATE *err,
                                va_list ap);
KWO_EXPORT void KWO_StrTranslateEscapes(const char *in, char *out, int double_percent, int out_size,
                                        const char **in_end, char **out_end);

/* ---- per-record compression (save files) ---- */
KWO_EXPORT int KWO_SFileZRecordBegin(KWO_SFILE *s, int kind, KWO_FILEINT compressed_len, int action,
                                     KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileZRecordEnd(KWO_SFILE *s, int drain, int action, KWO_MSG_ERRSTATE *err);

/* ---- XDR ---- */
/* Big-endian External Data Representation in 4-byte units. */
enum { KWO_XDR_ENCODE = 0, KWO_XDR_DECODE = 1, KWO_XDR_FREE = 2 };

/* Operations of an XDR stream; each answers 1 on success, 0 on failure. */
typedef struct {
  int (*getword)(KWO_XDR *x, int32_t *v);
  int (*putword)(KWO_XDR *x, const int32_t *v);
  int (*getbytes)(KWO_XDR *x, void *buf, uint32_t n);
  int (*putbytes)(KWO_XDR *x, const void *buf, uint32_t n);
  uint32_t (*getpos)(KWO_XDR *x);
  int (*setpos)(KWO_XDR *x, uint32_t pos);
  int32_t *(*inline_)(KWO_XDR *x, uint32_t n); /* null when fewer than n bytes remain */
  void (*destroy)(KWO_XDR *x);
} KWO_XDR_OPS;

struct KWO_XDR_s {
  int32_t op;               /* KWO_XDR_ENCODE, _DECODE or _FREE */
  const KWO_XDR_OPS *ops;
  void *pub;                /* for the stream's user; not read by the memory stream */
  UCHAR *cursor;
  UCHAR *base;
  int32_t remaining;        /* bytes left after the cursor */
};

KWO_EXPORT void KWO_XdrMemCreate(KWO_XDR *x, void *buf, uint32_t size, int op);
/* Primitive conversions: 1 on success, 0 on failure; in KWO_XDR_FREE they do nothing. */
KWO_EXPORT int KWO_XdrLong(KWO_XDR *x, KWO_LONG *v);    /* one word */
KWO_EXPORT int KWO_XdrULong(KWO_XDR *x, KWO_ULONG *v);  /* one word */
KWO_EXPORT int KWO_XdrShort(KWO_XDR *x, KWO_INT *v);    /* one word, sign-extended */
KWO_EXPORT int KWO_XdrUShort(KWO_XDR *x, KWO_UINT *v);  /* one word, zero-extended */
KWO_EXPORT int KWO_XdrChar(KWO_XDR *x, UCHAR *v);       /* one word, sign-extended */
KWO_EXPORT int KWO_XdrFloat(KWO_XDR *x, float *v);      /* the IEEE pattern as one word */
KWO_EXPORT int KWO_XdrDouble(KWO_XDR *x, double *v);    /* two words, high half first */
KWO_EXPORT int KWO_XdrHyper(KWO_XDR *x, KWO_LONG64 *v); /* two words, high half first */

/* Per-type encoders of one value on a stream with the XDR attribute. */
typedef int (*KWO_SFILE_XDR_FN)(KWO_SFILE *s, void *value, int action, KWO_MSG_ERRSTATE *err);
/* Indexed by type code; null for UNDEFINED and STRUCT. The first serves XDR
 * units and uncompressed save files; the second moves the bytes of a record
 * body of a compressed save file through the per-record compression layer. */
extern KWO_EXPORT const KWO_SFILE_XDR_FN KWO_SFileXDRTypeFns[16];
extern KWO_EXPORT const KWO_SFILE_XDR_FN KWO_SFileXDRZTypeFns[16];
/* Record headers of compressed save files: uncompressed, through the
 * per-record layer's raw channel. */
KWO_EXPORT int KWO_SFileXDRZHeaderLong(KWO_SFILE *s, KWO_ULONG *v, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileXDRZHeaderLong64(KWO_SFILE *s, KWO_ULONG64 *v, int action, KWO_MSG_ERRSTATE *err);
/* Counted byte blocks: *len in (encode) or out (decode); on decode at most
 * capacity bytes are stored and the rest of the block is skipped. On a
 * stream with the per-record layer the block goes through the record body. */
KWO_EXPORT int KWO_SFileXDRCountedBytes(KWO_SFILE *s, void *buf, KWO_LONG64 *len, KWO_LONG64 capacity,
                                        int action, KWO_MSG_ERRSTATE *err);
/* 32-bit form; on decode a null *buf gets a block of the stored size from
 * KWO_MemAlloc (the caller frees it). */
KWO_EXPORT int KWO_SFileXDRCountedBytes32(KWO_SFILE *s, char **buf, KWO_ULONG *len, KWO_ULONG capacity,
                                          int action, KWO_MSG_ERRSTATE *err);
/* A C string: on encode its length is sent; on decode (capacity bytes with
 * the NUL) the text is terminated after the received length. */
KWO_EXPORT int KWO_SFileXDRCString(KWO_SFILE *s, char *str, KWO_ULONG capacity, int action,
                                   KWO_MSG_ERRSTATE *err);
/* An identifier: on decode a name of at most 1000 characters is entered in
 * the identifier table (upper-cased by the Upper form; empty text gives
 * null); on encode its name (empty for null) is sent. */
KWO_EXPORT int KWO_SFileXDRIdent(KWO_SFILE *s, KWO_IDENT **id, int action, KWO_MSG_ERRSTATE *err);
KWO_EXPORT int KWO_SFileXDRIdentUpper(KWO_SFILE *s, KWO_IDENT **id, int action, KWO_MSG_ERRSTATE *err);
/* Keyed byte transform of save files: mode 0 off, 1 by the XDR layer, 2 by
 * the per-record layer; a nonzero mode resets the state from a and b. */
KWO_EXPORT void KWO_SFileSetTransform(KWO_SFILE *s, int mode, KWO_ULONG a, KWO_ULONG b);
/* Applies the transform to n bytes in place and advances the state. */
KWO_EXPORT void KWO_SFileTransformBytes(KWO_SFILE *s, UCHAR *buf, KWO_MEMINT n);

/* ---- pipe units for child processes ---- */
/* Opens a pipe unit (GET_LUN) for command; *child_end receives the child's
 * end of the pipe. Answers the unit number. */
KWO_EXPORT int KWO_FileOpenPipeUnit(const char *command, int *child_end, int extra_flags);

KWO_END_DECLS

#endif
