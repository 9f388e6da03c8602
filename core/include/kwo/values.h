/* Value cells, type tables, arrays, temporaries, storing and copying, type conversion, scalar access and SIZE. */
#ifndef KWO_VALUES_H
#define KWO_VALUES_H

#include "kwo/types.h"
#ifndef __cplusplus
#include <uchar.h>
#endif

KWO_BEGIN_DECLS

/* ======================= Type tables ======================= */

/* Rows of KWO_TypeClassTables (row index, each row has one entry per type code). */
enum {
  KWO_TC_NUMERIC = 0,      /* 0/1 */
  KWO_TC_INTEGER = 1,      /* 0/1 */
  KWO_TC_UNSIGNED = 2,     /* 0/1 */
  KWO_TC_INT64 = 3,        /* 0/1 */
  KWO_TC_REAL_FLOAT = 4,   /* 0/1: FLOAT, DOUBLE */
  KWO_TC_COMPLEX = 5,      /* 0/1 */
  KWO_TC_FLOATING = 6,     /* 0/1: real or complex floating */
  KWO_TC_DOUBLE_PREC = 7,  /* 0/1 */
  KWO_TC_NOT_CPLX_STR = 8, /* 0/1: neither complex nor string */
  KWO_TC_HEAPREF = 9,      /* 0/1: POINTER, OBJREF */
  KWO_TC_HEAPREF_BITS = 10,/* bits: STRUCT 6, POINTER 2, OBJREF 4 */
  KWO_TC_COMPONENT = 11,   /* type: component type of a complex type */
  KWO_TC_UNSIGNED_OF = 12, /* type: unsigned counterpart */
  KWO_TC_COMPLEX_OF = 13,  /* type: complex counterpart */
  KWO_TC_WIDER = 14,       /* type: wider type */
  KWO_TC_NARROWER = 15,    /* type: narrower type */
  KWO_TC_ATLEAST32 = 16,   /* type: at least 32 bits */
  KWO_TC_TWO_PART = 17,    /* 0/1: COMPLEX, STRING, DCOMPLEX */
  KWO_TC_SIMPLE = 18,      /* 0/1: all but STRUCT, POINTER, OBJREF */
  KWO_TC_NUM_ROWS = 19
};
extern KWO_EXPORT const UCHAR KWO_TypeClassTables[KWO_TC_NUM_ROWS][KWO_NUM_TYPES];
#define KWO_TYPE_CLASS(row, t) (KWO_TypeClassTables[(row)][((unsigned)(t)) < KWO_NUM_TYPES ? (unsigned)(t) : 0])
#define KWO_TYPE_IS_NUMERIC(t) KWO_TYPE_CLASS(KWO_TC_NUMERIC, t)
#define KWO_TYPE_IS_INTEGER(t) KWO_TYPE_CLASS(KWO_TC_INTEGER, t)
#define KWO_TYPE_IS_UNSIGNED(t) KWO_TYPE_CLASS(KWO_TC_UNSIGNED, t)
#define KWO_TYPE_IS_INT64(t) KWO_TYPE_CLASS(KWO_TC_INT64, t)
#define KWO_TYPE_IS_REAL_FLOAT(t) KWO_TYPE_CLASS(KWO_TC_REAL_FLOAT, t)
#define KWO_TYPE_IS_COMPLEX(t) KWO_TYPE_CLASS(KWO_TC_COMPLEX, t)
#define KWO_TYPE_IS_FLOATING(t) KWO_TYPE_CLASS(KWO_TC_FLOATING, t)
#define KWO_TYPE_IS_DOUBLE_PREC(t) KWO_TYPE_CLASS(KWO_TC_DOUBLE_PREC, t)
#define KWO_TYPE_IS_HEAPREF(t) KWO_TYPE_CLASS(KWO_TC_HEAPREF, t)
#define KWO_TYPE_IS_SIMPLE(t) KWO_TYPE_CLASS(KWO_TC_SIMPLE, t)

/* 32 names: padded (9 characters) for codes 0-15, then plain names at 16-31. */
extern KWO_EXPORT const char *const KWO_TypeNameTable[2 * KWO_NUM_TYPES];
#define KWO_TYPE_PLAIN_NAME(t) (KWO_TypeNameTable[KWO_NUM_TYPES + (((unsigned)(t)) < KWO_NUM_TYPES ? (unsigned)(t) : 0)])
/* Alignment per type; the start-up self-check lowers entries above 8 to 8. */
extern KWO_EXPORT int KWO_TypeAlignTable[KWO_NUM_TYPES];
extern KWO_EXPORT const char *const KWO_OutputFormatTable[KWO_NUM_TYPES];
extern KWO_EXPORT const char *const KWO_OutputFormatLongTable[KWO_NUM_TYPES];

KWO_EXPORT int KWO_TypeSizeFunc(unsigned type);
KWO_EXPORT const char *KWO_TypeNameFunc(unsigned type);
KWO_EXPORT const char *KWO_OutputFormatFunc(unsigned type);
KWO_EXPORT int KWO_OutputFormatLenFunc(unsigned type);
KWO_EXPORT int KWO_TypeIDEUserEditFunc(unsigned type);
KWO_EXPORT const char *KWO_OutputFormatFloat(float x);
KWO_EXPORT const char *KWO_OutputFormatDouble(double x);
KWO_EXPORT const char *KWO_OutputFormatComplex(KWO_COMPLEX value);
KWO_EXPORT const char *KWO_OutputFormatDComplex(const KWO_DCOMPLEX *value);
KWO_EXPORT const char *KWO_VersionBanner(void);

/* ======================= Arrays and variable checks ======================= */

/* Bytes of an array header (the descriptor); data of a variable's array starts right after it. */
extern KWO_EXPORT KWO_MEMINT KWO_ArrayHeaderSize;

/* Callback of an imported array in its ordinary form: ok points to an int
 * holding 1 which the callback may clear to report failure. */
typedef void (*KWO_ARRAY_FREE_CB_EX)(UCHAR *data, int *ok, int action, KWO_MSG_ERRSTATE *errstate);

KWO_EXPORT KWO_ARRAY *KWO_MakeArray(int n_dim, const KWO_MEMINT *dims, KWO_VARIABLE *var, KWO_MEMINT elt_len);
KWO_EXPORT KWO_ARRAY *KWO_MakeArrayErrstate(int n_dim, const KWO_MEMINT *dims, KWO_VARIABLE *var, KWO_MEMINT elt_len,
                                            int drop_trailing_ones, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_DimProduct(int n_dim, const KWO_MEMINT *dims, KWO_MEMINT elt_len, KWO_MEMINT *n_elts, KWO_MEMINT *arr_len);
/* free_cb: a KWO_ARRAY_FREE_CB_EX (or null). */
KWO_EXPORT KWO_VARIABLE *KWO_ImportArray(int n_dim, const KWO_MEMINT *dims, int type, UCHAR *data, void (*free_cb)(void),
                                         KWO_StructDefPtr sdef);
KWO_EXPORT KWO_VARIABLE *KWO_ImportNamedArray(const char *name, int n_dim, const KWO_MEMINT *dims, int type, UCHAR *data,
                                              void (*free_cb)(void), KWO_StructDefPtr sdef);
KWO_EXPORT void KWO_Delvar(KWO_VARIABLE *var);
KWO_EXPORT int KWO_DelvarErrstate(KWO_VARIABLE *var, int action, KWO_MSG_ERRSTATE *errstate);

KWO_EXPORT void KWO_VarGetData(KWO_VARIABLE *var, KWO_MEMINT *n, char **data, int ensure_simple);
KWO_EXPORT void KWO_VarEnsureSimple(KWO_VARIABLE *var);
KWO_EXPORT int KWO_VarEnsureSimpleErrstate(KWO_VARIABLE *var, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT int KWO_VarContainsType(KWO_VARIABLE *var, int mask, int *type_out);
KWO_EXPORT void KWO_VarTypeError(KWO_VARIABLE *var, int mask, int contains, int need_named, int refuse_file);
KWO_EXPORT int KWO_VarShapesMatch(KWO_VARIABLE *a, KWO_VARIABLE *b, const char *b_text, int issue);
KWO_EXPORT KWO_MEMINT KWO_VarDataSize(KWO_VARIABLE *var);
KWO_EXPORT void KWO_DimsFromArgs(int argc, KWO_VARIABLE *argv[], int *n_dim, KWO_MEMINT *dims);
KWO_EXPORT int KWO_VarArrayIndicesFrom1D(KWO_VARIABLE *var, KWO_MEMINT index, int *n_dim, KWO_MEMINT *subs);
KWO_EXPORT char *KWO_VarMakeTempFromTemplate(KWO_VARIABLE *tmpl, int type, KWO_StructDefPtr sdef, KWO_VARIABLE **var_out,
                                             int zero);
KWO_EXPORT KWO_VARIABLE *KWO_VarScalarToArray(KWO_VARIABLE *var, int replace);

/* Routines ASSOC and TEMPORARY. */
KWO_EXPORT KWO_VARIABLE *KWO_Assoc(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_Temporary(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Temporaries and scratch memory ======================= */

typedef struct KWO_TEMPVAR_s {
  KWO_VARIABLE var; /* must stay first: a cell pointer is also the KWO_TEMPVAR pointer */
  struct KWO_TEMPVAR_s *next;
  struct KWO_TEMPVAR_s *prev;
} KWO_TEMPVAR;
#define KWO_TEMP_BLOCK_CELLS 140

KWO_EXPORT KWO_VARIABLE *KWO_Gettmp(void);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpErrstate(int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_Deltmp(KWO_VARIABLE *var);
KWO_EXPORT int KWO_DeltmpErrstate(KWO_VARIABLE *var, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT void KWO_Freetmp(KWO_VARIABLE *var);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpByte(UCHAR v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpInt(KWO_INT v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpLong(KWO_LONG v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpLong64(KWO_LONG64 v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpUInt(KWO_UINT v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpULong(KWO_ULONG v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpULong64(KWO_ULONG64 v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpFloat(float v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpDouble(double v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpBoolean(int b);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpMEMINT(KWO_MEMINT v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpFILEINT(KWO_FILEINT v);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpNULL(void);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpPtr(KWO_HVID id);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpObjRef(KWO_HVID id);
KWO_EXPORT KWO_VARIABLE *KWO_GettmpKWOString(const KWO_STRING *str);

KWO_EXPORT char *KWO_GetScratch(KWO_VARIABLE **var, KWO_MEMINT n, KWO_MEMINT elt_size);
KWO_EXPORT char *KWO_GetScratchErrstate(KWO_VARIABLE **var, KWO_MEMINT n, KWO_MEMINT elt_size, int action,
                                        KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT char *KWO_GetScratchOnThreshold(char *buffer, KWO_MEMINT capacity, KWO_MEMINT n, KWO_MEMINT elt_size,
                                           KWO_VARIABLE **var);
KWO_EXPORT char *KWO_GetScratchOnThresholdErrstate(char *buffer, KWO_MEMINT capacity, KWO_MEMINT n, KWO_MEMINT elt_size,
                                                   KWO_VARIABLE **var, int action, KWO_MSG_ERRSTATE *errstate);

KWO_EXPORT void KWO_TempPoolPush(KWO_TEMPVAR *cell);
KWO_EXPORT void KWO_TempPoolPopTo(KWO_TEMPVAR *cell);
KWO_EXPORT void KWO_TempNodeRelink(KWO_VARIABLE *var, KWO_TEMPVAR *level);
KWO_EXPORT void KWO_TempPoolReturn(KWO_VARIABLE *result, KWO_TEMPVAR *level);
KWO_EXPORT int KWO_TempPoolControl(int mode);
KWO_EXPORT void KWO_TempPoolReset(void);
KWO_EXPORT void KWO_TempPoolTraverse(int (*fn)(KWO_VARIABLE *var, void *arg), void *arg);
KWO_EXPORT void KWO_TempPoolHelp(void);

/* ======================= Storing and copying ======================= */

KWO_EXPORT void KWO_StoreScalar(KWO_VARIABLE *var, int type, KWO_ALLTYPES *value);
KWO_EXPORT void KWO_StoreScalarMEMINT(KWO_VARIABLE *var, KWO_MEMINT v);
KWO_EXPORT void KWO_StoreScalarFILEINT(KWO_VARIABLE *var, KWO_FILEINT v);
KWO_EXPORT void KWO_StoreScalarFromPtr(KWO_VARIABLE *var, int type, const void *src);
KWO_EXPORT void KWO_StoreScalarZero(KWO_VARIABLE *var, int type);
KWO_EXPORT void KWO_VarStoreConstant(KWO_VARIABLE *constant, KWO_VARIABLE *var, const char *data);
KWO_EXPORT void KWO_VarCopy(KWO_VARIABLE *src, KWO_VARIABLE *dst);
KWO_EXPORT void KWO_VarCopy_strip(KWO_VARIABLE *src, KWO_VARIABLE *dst, int strip);

/* ======================= Type conversion ======================= */

enum { KWO_CONVERT_NORMAL = 0, KWO_CONVERT_INFO = 1, KWO_CONVERT_QUIET = 2 };
extern KWO_EXPORT const UCHAR KWO_ConvertTypeTable[KWO_NUM_TYPES * KWO_NUM_TYPES]; /* [to * 16 + from] */
extern KWO_EXPORT const char *const KWO_ConvertScanFormats[KWO_NUM_TYPES];
/* [precision 0 single, 1 double][style 0..3][+Inf, NaN, -Inf, -NaN] */
extern KWO_EXPORT const char *const KWO_NonFiniteTextTable[2][4][4];

KWO_EXPORT int KWO_TypeCanConvert(int from, int to);
KWO_EXPORT void KWO_ConvertRun(const void *src, void *dst, KWO_MEMINT n, int from, int to, int mode);
/* params: the calling routine's thread-pool parameters, or null for the !CPU settings. */
KWO_EXPORT void KWO_ConvertRunThreaded(const void *src, void *dst, KWO_MEMINT n, int from, int to, int mode,
                                       const void *params);
KWO_EXPORT KWO_VARIABLE *KWO_VarTypeConvert(KWO_VARIABLE *var, int type);
// The text of an INT, UINT, LONG, ULONG, LONG64 or ULONG64 value or array
// without the blanks of its field; nullptr for any other variable.
KWO_EXPORT KWO_VARIABLE *KWO_VarIntegerTextTrimmed(KWO_VARIABLE *var);
KWO_EXPORT KWO_VARIABLE *KWO_VarTypeConvertErrstate(KWO_VARIABLE *var, int type, int action, KWO_MSG_ERRSTATE *errstate);
KWO_EXPORT KWO_VARIABLE *KWO_VarConvertIfNeeded(KWO_VARIABLE *var, int type);
/* style: 0 default, 1 compact, 2 spaced, 3 by magnitude. */
KWO_EXPORT void KWO_ComplexFloatToText(const KWO_COMPLEX *value, char *buf, int size, int re_finite, int im_finite,
                                       int native, int style);
KWO_EXPORT void KWO_ComplexDoubleToText(const KWO_DCOMPLEX *value, char *buf, int size, int re_finite, int im_finite,
                                        int native, int style);
/* out: two floats (single set) or two doubles. Answers the characters used, or -1. */
KWO_EXPORT int KWO_TextToComplex(char *text, void *out, int single, int restore);
/* Parses one string into the engine's 16-byte result area, which is returned. */
KWO_EXPORT KWO_ALLTYPES *KWO_StrToNumber(int type, const KWO_STRING *str, const char *type_text, int is_float, int mode);
/* Decimal integer text read by the type's scan (the 64-bit types unsigned, a
 * minus sign wrapping): the bit pattern in *out; 0 when no digits start it. */
KWO_EXPORT int KWO_ScanDecimalInteger(const char *text, int type, KWO_ULONG64 *out);
KWO_EXPORT int KWO_ConvertFromIDEString(char *text, int restore, int type, KWO_ALLTYPES *out);
KWO_EXPORT int KWO_ReadItemLength(const char *text);

/* ======================= Conversion routines ======================= */

KWO_EXPORT KWO_VARIABLE *KWO_CvtBasic(int argc, KWO_VARIABLE *argv[], int type, const void *params);
KWO_EXPORT KWO_VARIABLE *KWO_BasicTypeConversion(int argc, KWO_VARIABLE *argv[], int type);
KWO_EXPORT KWO_VARIABLE *KWO_CvtByte(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtFix(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtLng(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtMEMINT(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtLng64(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtUInt(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtULng(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtULng64(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtFlt(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtDbl(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtComplex(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_CvtDComplex(int argc, KWO_VARIABLE *argv[]);
KWO_EXPORT KWO_VARIABLE *KWO_CvtString(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_EXPORT KWO_VARIABLE *KWO_CvtComplexPair(int argc, KWO_VARIABLE *argv[], int type, const void *params);
KWO_EXPORT KWO_VARIABLE *KWO_StrToByteArray(KWO_VARIABLE *var);
KWO_EXPORT KWO_VARIABLE *KWO_StrFromByteArray(KWO_VARIABLE *var);

/* ======================= Scalar values and truth ======================= */

KWO_EXPORT double KWO_DoubleScalar(KWO_VARIABLE *var);
KWO_EXPORT KWO_MEMINT KWO_MEMINTScalar(KWO_VARIABLE *var);
KWO_EXPORT KWO_FILEINT KWO_FILEINTScalar(KWO_VARIABLE *var);
KWO_EXPORT KWO_LONG64 KWO_Long64Scalar(KWO_VARIABLE *var);
KWO_EXPORT KWO_LONG KWO_LongScalar(KWO_VARIABLE *var);
KWO_EXPORT KWO_ULONG KWO_ULongScalar(KWO_VARIABLE *var);
KWO_EXPORT KWO_ULONG64 KWO_ULong64Scalar(KWO_VARIABLE *var);
KWO_EXPORT KWO_STRING *KWO_VarGet1EltStringDesc(KWO_VARIABLE *var, KWO_VARIABLE **tmp, int print_flags);
KWO_EXPORT const char *KWO_VarGetString(KWO_VARIABLE *var);
KWO_EXPORT KWO_IDENT *KWO_VarGetIdent(KWO_VARIABLE *var, int not_found_msg);
/* options: low byte the array rule (0 refuse, 1 true, 2 false, 3 single element, 4 multi true);
 * 0x100 integers true when non-zero; 0x200 undefined is an error. */
#define KWO_TRUE_NONZERO 0x100
#define KWO_TRUE_UNDEF_ERROR 0x200
KWO_EXPORT int KWO_VarIsTrue(KWO_VARIABLE *var, int options);

/* ======================= Bounded C-string copies ======================= */

KWO_EXPORT size_t KWO_StrBase_strlcpy(char *dst, const char *src, size_t size);
KWO_EXPORT size_t KWO_StrBase_strlcat(char *dst, const char *src, size_t size);
KWO_EXPORT int KWO_StrBase_strbcopy(char *dst, const char *src, size_t size);
KWO_EXPORT int KWO_StrBase_wcsbcopy(char16_t *dst, const char16_t *src, size_t size);
KWO_EXPORT size_t KWO_StrBase_wcslcat(char16_t *dst, const char16_t *src, size_t size);
KWO_EXPORT char *KWO_StrBase_strcasestr(const char *text, const char *pattern);

/* ======================= SIZE ======================= */

enum {
  KWO_SIZE_FORM_DEFAULT = 0, KWO_SIZE_FORM_DIMENSIONS = 1, KWO_SIZE_FORM_FILE_LUN = 2, KWO_SIZE_FORM_FILE_OFFSET = 3,
  KWO_SIZE_FORM_N_ELEMENTS = 4, KWO_SIZE_FORM_N_DIMENSIONS = 5, KWO_SIZE_FORM_STRUCTURE = 6, KWO_SIZE_FORM_TNAME = 7,
  KWO_SIZE_FORM_TYPE = 8, KWO_SIZE_FORM_SNAME = 9
};
/* desc: array descriptor or null for a scalar; struct_name: structure name or null. */
KWO_EXPORT KWO_VARIABLE *KWO_MakeSizeResult(int form, int l64, int type, int var_flags, KWO_ARRAY *desc,
                                            const char *struct_name);
KWO_EXPORT int KWO_SizeKeywordsProcess(int argc, KWO_VARIABLE *argv[], char *argk, int *out_form, int *out_l64);
/* Fills desc (zeroed first) from the object's _OVERLOADSIZE; *out_flags gets VAR_ARRAY when dimensions resulted. */
KWO_EXPORT void KWO_OverloadSizeDims(KWO_VARIABLE *obj, int *out_flags, KWO_ARRAY *desc);
KWO_EXPORT KWO_VARIABLE *KWO_Size(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Value hashing ======================= */

KWO_EXPORT uint32_t KWO_HashBytes(uint32_t h, const void *bytes, KWO_MEMINT n);
KWO_EXPORT uint32_t KWO_HashVarElement(uint32_t h, int type, const void *element);
KWO_EXPORT KWO_VARIABLE *KWO_HASHVAR(int argc, KWO_VARIABLE *argv[], char *argk);

/* ======================= Hash-table support and old-style handles ======================= */

/* Called with the total entry count; name_fn answers the text shown for one entry. */
typedef void (*KWO_HASH_COUNT_CB)(int total);
typedef const char *(*KWO_HASH_NAME_FN)(void *entry);
/* The first bucket count of the prime list greater than n (n itself past the last). */
KWO_EXPORT int KWO_HashTableNextSize(int n);
/* HELP statistics of a chained table whose entries begin with their next pointer. */
KWO_EXPORT void KWO_HashTableHelp(void **buckets, int n, const char *title, KWO_HASH_COUNT_CB count_callback,
                                  KWO_HASH_NAME_FN name_fn);

typedef struct KWO_HANDLE_s {
  struct KWO_HANDLE_s *next_in_bucket;
  KWO_ULONG id;
  struct KWO_HANDLE_s *parent;
  struct KWO_HANDLE_s *first_child;
  struct KWO_HANDLE_s *next_sibling;
  KWO_VARIABLE value;
} KWO_HANDLE;
#define KWO_HANDLE_HASH_SIZE 421
/* Placement codes: last child, first child, next sibling. */
enum { KWO_HANDLE_LAST_CHILD = 0, KWO_HANDLE_FIRST_CHILD = 1, KWO_HANDLE_SIBLING = 2 };

KWO_EXPORT KWO_HANDLE *KWO_HandleFind(KWO_HANDLE *record, KWO_ULONG id);
KWO_EXPORT KWO_HANDLE *KWO_HandleCreate(KWO_HANDLE *where, int code);
KWO_EXPORT void KWO_HandleFree(KWO_HANDLE *record, int in_subtree);
KWO_EXPORT void KWO_HandleTableReset(void);
/* Runs KWO_HeapVarSearch over every handle value; callback has the form of
 * KWO_HEAPVAR_SEARCH_CB (kwo/heap.h). */
KWO_EXPORT void KWO_HandleHeapSearch(int mask, void (*callback)(int mask, KWO_MEMINT count, KWO_HVID *ids,
                                                                KWO_VARIABLE **next));
KWO_EXPORT void KWO_HandleTableHelp(void);

/* ======================= Convolution kernels ======================= */

typedef struct {
  void *src;
  void *dst;
  void *weights;
  int32_t n_dim;
  KWO_LONG64 *offsets;
  KWO_ULONG64 n_weights;
  KWO_LONG64 *dims;
  KWO_LONG64 *lower;
  KWO_LONG64 *upper;
  KWO_ULONG64 n_interior;
  KWO_ULONG64 n_rows;
  KWO_ULONG64 row_bytes;
  KWO_ULONG64 lead_bytes;
  KWO_ULONG64 trail_bytes;
  KWO_LONG64 pos[KWO_MAX_ARRAY_DIM];
  int32_t nan;
  int32_t edge;
  int32_t normalize;
  KWO_ALLTYPES scale;
  KWO_ALLTYPES missing;
  void *invalid;
  void *bias;
} KWO_CONVOL_WORK;

/* Work functions (one KWO_CONVOL_WORK each) indexed by the input type code. */
extern KWO_EXPORT const KWO_SYSRTN_GENERIC KWO_ConvolKernels[KWO_NUM_TYPES];
/* Type of the kernel values, scale and bias for each input type code (0: none). */
extern KWO_EXPORT const UCHAR KWO_ConvolKernelType[KWO_NUM_TYPES];
KWO_EXPORT KWO_LONG64 KWO_ConvolByte(void *work);
KWO_EXPORT KWO_LONG64 KWO_ConvolInt(void *work);
KWO_EXPORT KWO_LONG64 KWO_ConvolUInt(void *work);
KWO_EXPORT KWO_LONG64 KWO_ConvolLong(void *work);
KWO_EXPORT KWO_LONG64 KWO_ConvolLong64(void *work);
KWO_EXPORT KWO_LONG64 KWO_ConvolFloat(void *work);
KWO_EXPORT KWO_LONG64 KWO_ConvolDouble(void *work);
KWO_EXPORT KWO_LONG64 KWO_ConvolComplex(void *work);
KWO_EXPORT KWO_LONG64 KWO_ConvolDComplex(void *work);

/* Number of elements of a value: 1 for a scalar. */
static inline KWO_MEMINT KWO_VarNElts(const KWO_VARIABLE *v) {
  return (v->flags & VAR_NOT_SCALAR) ? v->value.arr->n_elts : 1;
}

KWO_END_DECLS

#endif
