/* String storage, the string-constant table, the transfer engine and free-format I/O. */
#ifndef KWO_STRINGS_H
#define KWO_STRINGS_H

#include "kwo/types.h"
#include "kwo/runtime.h"

KWO_BEGIN_DECLS

/* ======================= String storage ======================= */

KWO_EXPORT void KWO_StrStore(KWO_STRING *s, const char *text);
/* len < 0: measured with strlen. The caller keeps ownership of text. */
KWO_EXPORT void KWO_StrStoreStatic(KWO_STRING *s, int free_old, const char *text, KWO_MEMINT len);
KWO_EXPORT void KWO_StrEnsureLength(KWO_STRING *s, KWO_MEMINT n);
KWO_EXPORT void KWO_StrDup(KWO_STRING *str, KWO_MEMINT n);
KWO_EXPORT int KWO_StrDupErrstate(KWO_STRING *str, KWO_MEMINT n, const char *use, int action,
                                  KWO_MSG_ERRSTATE *errstate);
/* Bytes an array of n descriptors and a dynamic copy of each of their texts
 * take from the system (what duplicating them needs, descriptors included). */
KWO_UMEMINT KWO_StrArrayFootprint(const KWO_STRING *str, KWO_MEMINT n);
KWO_EXPORT void KWO_StrDelete(KWO_STRING *str, KWO_MEMINT n);
KWO_EXPORT int KWO_StrCmp(const KWO_STRING *a, const KWO_STRING *b);
KWO_EXPORT void KWO_StrUpCase(char *dst, const char *src);
KWO_EXPORT void KWO_StrDownCase(char *dst, const char *src);
KWO_EXPORT KWO_VARIABLE *KWO_StrToSTRING(const char *text);

KWO_EXPORT int KWO_StrStoreErrstate(KWO_STRING *s, int free_old, const char *text, const char *use, int action,
                                    KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_StrEnsureLengthErrstate(KWO_STRING *s, KWO_MEMINT n, const char *use, int action,
                                           KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_StrDeleteErrstate(KWO_STRING *str, KWO_MEMINT n, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_StrCaseCmpDesc(const KWO_STRING *a, const KWO_STRING *b);
KWO_EXPORT int KWO_StrArrayHasDynamic(const KWO_STRING *str, KWO_MEMINT n);
KWO_EXPORT char *KWO_StrDupPerm(const char *text, const char *use, int action);
KWO_EXPORT int KWO_StrSortCompare(const void *a, const void *b);
KWO_EXPORT void KWO_StrSortArray(KWO_STRING *str, KWO_MEMINT n);
KWO_EXPORT void KWO_StrFromIdent(KWO_STRING *s, KWO_IDENT *id);

/* String-constant table. Flags of KWO_StrConstIntern: */
#define KWO_STRCONST_FIND_ONLY 0x1
#define KWO_STRCONST_KEEP_TEXT 0x2
#define KWO_STRCONST_COMPILE_ERR 0x4
KWO_EXPORT KWO_STRING *KWO_StrConstIntern(const char *text, KWO_MEMINT len, int flags, int action,
                                          KWO_MSG_ERRSTATE *errstate);
/* contents: also list every entry's text. */
KWO_EXPORT void KWO_StrConstHelp(int contents);
KWO_EXPORT void KWO_StrConstResize(void);
/* Number of entries, bucket count and resize threshold of the constant table. */
KWO_EXPORT void KWO_StrConstStats(int32_t *count, uint32_t *size, int32_t *threshold);

/* ======================= Transfer engine ======================= */

/* KWO_IO_FLAGS; the low byte is the engine index. */
enum {
  KWO_IO_F_OUT = 0x1,
  KWO_IO_F_FMT_OR_XDR = 0x2,
  KWO_IO_F_TEXT = 0x4,
  KWO_IO_F_INPUT = 0x100,
  KWO_IO_F_OUTPUT = 0x200,
  KWO_IO_F_UNFORMATTED = 0x400,
  KWO_IO_F_XDR = 0x800,
  KWO_IO_F_DEFAULT = 0x1000,
  KWO_IO_F_EXPLICIT = 0x2000,
  KWO_IO_F_NO_NEWLINE = 0x4000,
  KWO_IO_F_NO_PROMPT = 0x8000,
  KWO_IO_F_IN_MEMORY = 0x10000
};
#define KWO_IO_ENGINE(flags) ((flags) & 0xFF)
#define KWO_IO_FLAGS_PRINT 0x1205
#define KWO_IO_FLAGS_PRINT_FMT 0x2207
#define KWO_IO_FLAGS_READ 0x1104
#define KWO_IO_FLAGS_READ_FMT 0x2106

/* Growable byte buffer; every allocation is capacity + 3 bytes. */
typedef struct {
  char *start;
  KWO_MEMINT len;   /* output: record length; input: unread bytes from cur */
  char *cur;
  char *end;
  KWO_MEMINT capacity;
} KWO_IOBUF;

typedef struct {
  KWO_VARIABLE *am_pm;        /* STRING arrays, null when not given */
  KWO_VARIABLE *days_of_week;
  KWO_VARIABLE *months;
} KWO_CAL_NAMES;

typedef void (*KWO_IO_INPUT_CB)(KWO_IOBUF *buf, KWO_ULONG64 data, KWO_MEMINT elt_index);
typedef void (*KWO_IO_OUTPUT_CB)(KWO_IOBUF *buf, KWO_ULONG64 data);

typedef struct {
  int32_t argc;
  KWO_VARIABLE **argv;
  int32_t unit;
  uint32_t flags;
  const char *format;
  KWO_IO_INPUT_CB in_cb;
  KWO_ULONG64 in_data;
  KWO_IO_OUTPUT_CB out_cb;
  KWO_ULONG64 out_data;
  KWO_STRING *prompt;
  uint32_t rethrow;
  KWO_CAL_NAMES cal;
  UCHAR stdio_non_finite;
  UCHAR implied_print;
} KWO_IO_REQUEST;

/* The two process-wide buffers: the record buffer (32768 bytes) and the
 * formatted-I/O scratch buffer (512 bytes). Others may borrow them between
 * transfers. */
extern KWO_EXPORT KWO_IOBUF KWO_IOBuffer;
extern KWO_EXPORT KWO_IOBUF KWO_IOScratch;

KWO_EXPORT int KWO_IOTransfer(KWO_IO_REQUEST *req);
KWO_EXPORT int KWO_IOBufGrow(KWO_IOBUF *buf, KWO_MEMINT needed, int keep, char **move_ptr, const char *use,
                             int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_IOBufInit(void);
KWO_EXPORT void KWO_IOBufReset(void);
KWO_EXPORT void KWO_IOTransferItem(KWO_VARIABLE *var, UCHAR *data, int level);
/* Leaf transfers of a value (structures recursively); *per_elt gets the
 * number of values per structure element. */
KWO_EXPORT KWO_MEMINT KWO_IOCountLeaves(KWO_VARIABLE *var, KWO_MEMINT *per_elt);
KWO_EXPORT void KWO_IOClearItemRest(KWO_MEMINT elt_index);
/* Ends the current record (line feed in newline mode, output callback). */
KWO_EXPORT void KWO_IOEndRecord(void);

/* Standard callbacks: records of a unit, and records from / to STRING arrays. */
KWO_EXPORT void KWO_IOReadRecordUnit(KWO_IOBUF *buf, KWO_ULONG64 data, KWO_MEMINT elt_index);
KWO_EXPORT void KWO_IOWriteRecordUnit(KWO_IOBUF *buf, KWO_ULONG64 data);
KWO_EXPORT void KWO_IOReadRecordStrings(KWO_IOBUF *buf, KWO_ULONG64 data, KWO_MEMINT elt_index);
KWO_EXPORT void KWO_IOWriteRecordStrings(KWO_IOBUF *buf, KWO_ULONG64 data);

/* STRING core: print_level 0 STRING, 1 print style, 2 implied print. */
KWO_EXPORT KWO_VARIABLE *KWO_StringOutput(int argc, KWO_VARIABLE *argv[], const char *format, int print_level,
                                          KWO_CAL_NAMES *names, int stdio_non_finite);

/* Routines PRINT, PRINTF, READ, READF, READS. */
KWO_EXPORT void KWO_Print(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_PrintF(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_Read(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_ReadF(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_ReadS(int argc, KWO_VARIABLE *argv[], char *argk);

/* Free-format engines and non-finite input texts. */
KWO_EXPORT void io_write_def_form(void);
KWO_EXPORT void io_read_def_form(void);
KWO_EXPORT int KWO_StrToNonFinite(const char *text, void *out, int is_float);
/* The infinity or NaN spelled at the start of text (blanks, a sign and
 * leading zeros allowed): stores it and answers the characters taken, else 0. */
KWO_EXPORT int KWO_NonFiniteText(const char *text, double *out);
/* snprintf(buf, size, fmt, x) for a format holding one real conversion
 * (%e, %f or %g with flags, width and precision); a finite value gets the C
 * standard's text even where the C library's differs. */
KWO_EXPORT int KWO_RealSnprintf(char *buf, size_t size, const char *fmt, double x);

/* Status checks of a unit (bits: 0x1 user unit, 0x2 open, 0x4 closed, 0x8
 * readable, 0x10 writable); 1 when every check holds, else the message is
 * issued with action and 0 answered. */
KWO_EXPORT int KWO_FileEnsureStatus(int action, int unit, int checks);

/* ======================= String routines and matching ======================= */

/* Option bits of KWO_StrFnMatch. */
#define KWO_FNM_NOESCAPE 0x1
#define KWO_FNM_PATHNAME 0x2
#define KWO_FNM_PERIOD 0x4
#define KWO_FNM_LEADING_DIR 0x8
#define KWO_FNM_CASEFOLD 0x10

/* 1 when the whole string matches the shell-style pattern, else 0. */
KWO_EXPORT int KWO_StrFnMatch(const char *pattern, const char *string, int flags);
/* pattern: the text after "["; answers the position after the closing "]"
 * when c is in the set (outside it when negated), else null. */
KWO_EXPORT const char *KWO_StrFnMatchBracket(const char *pattern, int c, int flags);

/* Element operation of KWO_StrTransformEach: (element, option 1, option 2). */
typedef void (*KWO_STR_ELT_OP)(KWO_STRING *elt, int opt1, int opt2);
/* Converts value to STRING, copies it unless it is a temporary, gives each
 * element its own text and applies op to every element; returns the result. */
KWO_EXPORT KWO_VARIABLE *KWO_StrTransformEach(KWO_VARIABLE *value, KWO_STR_ELT_OP op, int opt1, int opt2);
KWO_EXPORT void KWO_StrTrimElement(KWO_STRING *elt, int leading, int trailing);

/* Routines STRCMP, STRLEN, STRLOWCASE, STRUPCASE, STRCOMPRESS, STRTRIM,
 * STRPOS, STRMID, STRPUT, STRJOIN, STRMATCH. */
KWO_EXPORT KWO_VARIABLE *KWO_StrCmpRtn(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrLen(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrLowCase(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrUpCaseRtn(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrCompress(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrTrim(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrPos(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrMid(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_StrPut(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrJoin(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrMatch(int argc, KWO_VARIABLE *argv[], char *argk);

/* Regular expressions: compiled-pattern cache (flags: 1 extended, 2 case
 * folding, 4 no subexpression reporting), STREGEX, STRTOK, STREGEX_RESET_CACHE. */
#define KWO_REGEX_EXTENDED 0x1
#define KWO_REGEX_ICASE 0x2
#define KWO_REGEX_NOSUB 0x4
/* Answers the compiled pattern (a regex_t); long-jumps when it does not compile. */
KWO_EXPORT void *KWO_RegexCacheGet(KWO_STRING *pattern, int flags);
KWO_EXPORT void KWO_RegexCacheReset(void);
KWO_EXPORT void *KWO_RegexMemAlloc(size_t size);
KWO_EXPORT void KWO_RegexMemFree(void *block);
KWO_EXPORT void *KWO_RegexMemRealloc(void *block, size_t size);
KWO_EXPORT KWO_VARIABLE *KWO_stregex(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_StrTok(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT void KWO_StregexResetCache(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Calendar conversions ======================= */

/* A broken-down calendar date; negative years are BC (there is no year 0). */
typedef struct {
  int32_t year;
  int32_t month;  /* 1-12 */
  int32_t day;    /* 1-31 */
  int32_t hour;   /* 0-23 */
  int32_t minute; /* 0-59 */
  double second;  /* 0 to below 60 */
} KWO_CALDATE;

/* Julian dates are DOUBLE day numbers whose integer values fall at noon;
 * dates up to 1582-10-04 are Julian-calendar dates, later ones Gregorian. */
KWO_EXPORT void KWO_JulianToCalendar(double jd, KWO_CALDATE *date);
KWO_EXPORT double KWO_CalendarToJulian(KWO_CALDATE *date);
/* flags bit 0: answer the Julian date minus 2400000.5. */
KWO_EXPORT double KWO_CalendarToJulianSys(KWO_CALDATE *date, int flags);
/* 0 (Sunday) to 6 (Saturday). */
KWO_EXPORT int KWO_DayOfWeek(KWO_CALDATE *date);

/* ======================= Byte order and VAX floating point ======================= */

/* A byte-order kernel converts n elements in place. */
typedef void (*KWO_BYTESWAP_KERNEL)(void *data, KWO_MEMINT n);
/* One chunk of a threaded swap. */
typedef struct {
  KWO_BYTESWAP_KERNEL kernel;
  void *data;
  KWO_MEMINT n;
} KWO_BYTESWAP_WORK;

KWO_EXPORT void KWO_SwapBytes2(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_SwapBytes4(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_SwapBytes8(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_HostToNetShort(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_NetToHostShort(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_HostToNetLong(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_NetToHostLong(void *data, KWO_MEMINT n);
KWO_EXPORT KWO_LONG64 KWO_ByteSwapWork(void *work);
/* kernel: 0 SwapBytes2, 1 SwapBytes4, 2 SwapBytes8, 3 HostToNetShort,
 * 4 NetToHostShort, 5 HostToNetLong, 6 NetToHostLong. params: a
 * KWO_TPOOL_PARAMS record, or null for the !CPU settings. */
KWO_EXPORT void KWO_ByteSwapArray(void *data, KWO_MEMINT n, int kernel, KWO_TPOOL_PARAMS *params);
/* In-place XDR encoding of DOUBLE and FLOAT elements; var names the data in messages. */
KWO_EXPORT void KWO_ByteOrderDoubleToXDR(KWO_VARIABLE *var, void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_ByteOrderFloatToXDR(KWO_VARIABLE *var, void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_ByteOrderXDRToDouble(KWO_VARIABLE *var, void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_ByteOrderXDRToFloat(KWO_VARIABLE *var, void *data, KWO_MEMINT n);
/* In-place conversions between IEEE and VAX F (FLOAT) or D (DOUBLE) form. */
KWO_EXPORT void KWO_CvtFloatToVAX(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_CvtVAXToFloat(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_CvtDoubleToVAX(void *data, KWO_MEMINT n);
KWO_EXPORT void KWO_CvtVAXToDouble(void *data, KWO_MEMINT n);

/* ======================= Explicit formats ======================= */

/* Compiles an explicit format for the running transfer (input: 1 for input
 * transfers); names: calendar names replacing the defaults, or null. Format
 * errors long-jump with the format text and a caret line. */
KWO_EXPORT void KWO_FmtCompile(const char *format, int input, KWO_CAL_NAMES *names);
/* The explicitly formatted output and input engines of the transfer driver. */
KWO_EXPORT void KWO_FmtOutput(void);
KWO_EXPORT void KWO_FmtInput(void);
/* Releases the temporary text of a wrapped printf-style format. */
KWO_EXPORT void KWO_IOTransferReleaseTemp(void);
/* Binary digits of an integer value of the given type into buf (at least
 * width + 260 bytes), NUL-terminated. */
KWO_EXPORT void KWO_BinFmtOutput(char *buf, int64_t width, int64_t min_digits, int zero_pad, int left, int type,
                                 const void *value);
/* Parses binary digits (leading blanks skipped) into a value of the given
 * type; answers the characters used, 0 on failure. */
KWO_EXPORT int KWO_BinFmtRead(const char *text, int trailing_ok, int type, void *out);
/* Reads a month, day or AM/PM name field for the compiled token tok from the
 * input record; list 0-2 months, 3-5 days, 6-8 AM/PM; answers the name index. */
KWO_EXPORT int KWO_FmtReadCalName(const void *tok, int list);

/* ======================= Unformatted transfer ======================= */

/* direction bit 0: write (else read); bit 1: no prompting of expression
 * arguments. argv[0] is the unit; keyword TRANSFER_COUNT. */
KWO_EXPORT void KWO_unform_io(int direction, int argc, KWO_VARIABLE *argv[], char *argk);
/* The engines: they work on the current item of the transfer state. */
KWO_EXPORT void io_read_unf(void);
KWO_EXPORT void io_write_unf(void);
KWO_EXPORT void KWO_IOReadXDR(void);
KWO_EXPORT void KWO_IOWriteXDR(void);
/* direction 0 host to file, 1 file to host; the running transfer's unit attributes. */
KWO_EXPORT void io_unf_data_conv(int direction, int type, void *data, KWO_MEMINT n);

/* ======================= Hashing and RSA ======================= */

/* FILE_HASH(names [, /MD5 | /SHA1 | /SHA256 | /SHA512]): lower-case hexadecimal digests. */
KWO_EXPORT KWO_VARIABLE *KWO_FileHash(int argc, KWO_VARIABLE *argv[], char *argk);
/* RSA_PRIVATE_KEY(bits): unencrypted PKCS#8 PEM text. RSA_PUBLIC_KEY(pem): SubjectPublicKeyInfo PEM. */
KWO_EXPORT KWO_VARIABLE *KWO_RsaPrivateKey(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_RsaPublicKey(int argc, KWO_VARIABLE *argv[], char *argk);
/* Each element of a STRING value encrypted with a public key (decrypt 0) or decrypted with a private key
 * (decrypt 1); the key is a string or an array of lines. Result: a new STRING temporary shaped like value. */
KWO_EXPORT KWO_VARIABLE *KWO_StringCrypt(KWO_VARIABLE *value, KWO_VARIABLE *key, int decrypt);
/* RSA-OAEP encryption of text with a PEM public key: newly allocated Base64 text (free with KWO_MemFree). */
KWO_EXPORT char *KWO_StringEncrypt(const char *text, const char *key);
/* Decryption of Base64 text with a PEM private key: newly allocated terminated plaintext (KWO_MemFree). */
KWO_EXPORT char *KWO_StringDecrypt(const char *text, const char *key);
/* Reports the failed OpenSSL step with OpenSSL's latest error text; clears OpenSSL's error queue. */
KWO_EXPORT __attribute__((noreturn)) void KWO_OpenSSLError(const char *step);

/* ======================= Encoding conversions ======================= */
/* Narrow text is UTF-8 when KWO_NeedUTF8Conversion answers 1, otherwise in the
 * ANSI code page (Windows-1252). UTF-16 text uses char16_t. */
#ifndef __cplusplus
#include <uchar.h>
#endif
/* 1 when the text holds a multi-byte sequence and every byte from 0x80 up
 * belongs to a valid one; 0 for pure ASCII or an invalid byte. */
KWO_EXPORT int KWO_NeedUTF8Conversion(const char *text);
/* 1 for pure ASCII (the empty text included) or valid UTF-8; 0 otherwise. */
KWO_EXPORT int KWO_CanUseUTF8Conversion(const char *text);
/* Narrow text to UTF-16: UTF-8 when it is and decodes strictly, else the ANSI
 * code page. Answers the units written with the terminator, 0 on failure; a
 * null buffer or capacity 0 asks for the size. */
KWO_EXPORT int KWO_I18nMultiByteToWide(const char *text, char16_t *buf, int capacity);
/* UTF-16 to the ANSI code page, or to UTF-8 when a character is missing from
 * it. Answers the bytes written with the terminator, 0 on failure; a null
 * buffer or capacity 0 asks for the size. */
KWO_EXPORT int KWO_I18nWideToMultiByte(const char16_t *text, char *buf, int capacity);

/* ======================= Online help ======================= */
/* Writes the redirect page that carries the topic anchor of an HTML book to
 * the browser; out (at least KWO_PATH_MAX + 1 bytes) receives and returns its
 * path. Failures long-jump. */
KWO_EXPORT char *KWO_OnlineHelpWriteRedirect(const char *book, const char *topic, char *out);

/* Queries of a development environment embedding the core. */
/* Source file and first line of a compiled user routine; 0 when unknown. */
KWO_EXPORT int KWO_FindDefinition(const char *name, const char **path, int *line);
/* Editor class of a name (KWO_ChromaType of its upper-cased copy); -1 on failure. */
KWO_EXPORT int KWO_FindRoutine(const char *name);
/* The first visible graphics or widget top-level window: none on Linux. */
KWO_EXPORT void *KWO_FindWindow(void);
/* The command recall buffer, newest first, at most 500 entries, in a new
 * array whose texts the caller owns (free with KWO_StrDelete and
 * KWO_MemFree); null and count 0 when empty or on allocation failure. */
KWO_EXPORT KWO_STRING *KWO_GetCmdHistory(int *count);
KWO_EXPORT KWO_FRAME *KWO_GetExecFrame(void);
KWO_EXPORT PROBLK *KWO_GetExecProc(void);
/* Source position of a frame's current statement into path (size bytes). */
KWO_EXPORT int KWO_GetSourceFilename(KWO_FRAME *frame, char *path, int size, int *line);
/* The profiling bit of a system (flag set) or user routine; 0 when not found. */
KWO_EXPORT int KWO_IsModuleProfiled(const char *name, int system);
/* Walks the user-function and user-procedure trees (user datum 0) and the
 * system-function and system-procedure trees (user datum 1) in name order. */
KWO_EXPORT void KWO_TraverseModulesTree(KWO_RBTREE_TRAVERSE_CB cb);
/* Prints the text to the unit as PRINTF does; unit -100 or a null text prints
 * nothing. Answers 1 when printed, 0 otherwise. */
KWO_EXPORT int KWO_PrintToFileUnit(int unit, const char *text);

KWO_END_DECLS

#endif
