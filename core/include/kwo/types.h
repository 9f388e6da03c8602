/* KWO exported header: the shared records of the value model and of the
 * runtime core. Layouts here are part of the exported interface: modules,
 * hosts and stored files depend on them, so fields are never reordered. */
#ifndef KWO_TYPES_H
#define KWO_TYPES_H

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

#ifdef __cplusplus
#define KWO_EXTERN_C extern "C"
#define KWO_BEGIN_DECLS extern "C" {
#define KWO_END_DECLS }
#else
#define KWO_EXTERN_C
#define KWO_BEGIN_DECLS
#define KWO_END_DECLS
#endif

#define KWO_EXPORT __attribute__((visibility("default")))

KWO_BEGIN_DECLS

/* ---- Scalar types of the language (LONG is 32-bit on every platform) ---- */
typedef unsigned char UCHAR;
typedef int16_t KWO_INT;
typedef uint16_t KWO_UINT;
typedef int32_t KWO_LONG;
typedef uint32_t KWO_ULONG;
typedef int64_t KWO_LONG64;
typedef uint64_t KWO_ULONG64;
typedef int64_t KWO_MEMINT;
typedef uint64_t KWO_UMEMINT;
typedef int64_t KWO_FILEINT;
typedef uint32_t KWO_HVID; /* heap identifier of POINTER and OBJREF; 0 = null */

typedef struct { float r, i; } KWO_COMPLEX;
typedef struct { double r, i; } KWO_DCOMPLEX;

/* ---- Type codes: every per-type table has KWO_NUM_TYPES entries ---- */
typedef UCHAR KWO_TYPE;
enum {
  TYP_UNDEFINED = 0, TYP_BYTE = 1, TYP_INT = 2, TYP_LONG = 3, TYP_FLOAT = 4,
  TYP_DOUBLE = 5, TYP_COMPLEX = 6, TYP_STRING = 7, TYP_STRUCT = 8,
  TYP_DCOMPLEX = 9, TYP_POINTER = 10, TYP_OBJREF = 11, TYP_UINT = 12,
  TYP_ULONG = 13, TYP_LONG64 = 14, TYP_ULONG64 = 15
};
#define KWO_NUM_TYPES 16
#define KWO_MAX_TYPE 15
/* Type given as a number in a tag definition: BYTE carrying the boolean flag. */
#define KWO_TAGDEF_BOOLEAN 129

/* ---- Variable cell flags (KWO_VAR_FLAGS) ---- */
enum {
  VAR_CONSTANT = 0x01,
  VAR_TEMPORARY = 0x02,
  VAR_ARRAY = 0x04,
  VAR_FILE = 0x08,
  VAR_DYNAMIC = 0x10,
  VAR_STRUCT = 0x20,
  VAR_NULL = 0x40,
  VAR_BOOLEAN = 0x80
};
/* Test made by many operations: array, file variable or structure. */
#define VAR_NOT_SCALAR (VAR_ARRAY | VAR_FILE | VAR_STRUCT)

/* ---- String descriptor: one element of a STRING value ---- */
typedef struct {
  int32_t slen;   /* bytes of text without the NUL; 0 = empty */
  short stype;    /* bit 0: text is dynamic and owned by this descriptor */
  char *s;        /* NUL-terminated text; may be null when slen is 0 */
} KWO_STRING;
#define KWO_STRING_DYNAMIC 0x1

/* ---- Array descriptor ---- */
#define KWO_MAX_ARRAY_DIM 8
typedef KWO_MEMINT KWO_ARRAY_DIM[KWO_MAX_ARRAY_DIM];
typedef void (*KWO_ARRAY_FREE_CB)(UCHAR *data);
typedef void (*KWO_ARRAY_FREE_CB2)(UCHAR *data, KWO_ULONG64 arg);

enum {
  KWO_A_FILE = 0x01,        /* file variable (ASSOC) */
  KWO_A_NO_GUARD = 0x02,    /* imported: data belongs to someone else */
  KWO_A_FILE_PACKED = 0x04, /* packed structure records */
  KWO_A_FILE_OFFSET = 0x08, /* explicit file offset given to ASSOC */
  KWO_A_SHM = 0x10,         /* data lies in a shared-memory segment */
  KWO_A_FREECB2 = 0x20      /* free_cb takes (data, cb_arg) */
};

typedef struct KWO_ARRAY_s {
  KWO_MEMINT elt_len;
  KWO_MEMINT arr_len;
  KWO_MEMINT n_elts;
  UCHAR *data;          /* for a file variable: byte offset of the first record */
  UCHAR n_dim;
  UCHAR flags;
  short file_unit;
  KWO_ARRAY_DIM dim;
  void (*free_cb)(void);  /* KWO_ARRAY_FREE_CB or KWO_ARRAY_FREE_CB2 (flag 0x20) */
  KWO_ULONG64 cb_arg;
  char guard[8];        /* "DRRADRRA" */
} KWO_ARRAY;
#define KWO_ARRAY_GUARD_WORD 0x4152524441525244ULL

/* ---- Identifier table entry: its address is the key of every registry ---- */
typedef struct KWO_IDENT_s {
  struct KWO_IDENT_s *next;
  char *name;
  int32_t len;
  char text[1]; /* the characters and a NUL, unless kept by reference */
} KWO_IDENT;

struct KWO_STRUCTDEF_s;
typedef struct KWO_STRUCTDEF_s *KWO_StructDefPtr;

/* ---- Value cell ---- */
typedef union {
  UCHAR c;
  KWO_INT i;
  KWO_UINT ui;
  KWO_LONG l;
  KWO_ULONG ul;
  KWO_LONG64 l64;
  KWO_ULONG64 ul64;
  float f;
  double d;
  KWO_COMPLEX cmp;
  KWO_DCOMPLEX dcmp;
  KWO_STRING str;
  KWO_HVID hvid;
  KWO_ARRAY *arr;
  struct { KWO_ARRAY *arr; struct KWO_STRUCTDEF_s *sdef; } s;
  KWO_MEMINT memint;
  unsigned char bytes[16];
} KWO_ALLTYPES;

typedef struct KWO_VARIABLE_s {
  UCHAR type;
  UCHAR flags;
  UCHAR flags2; /* no operation sets a bit of it; always written 0 */
  KWO_ALLTYPES value;
} KWO_VARIABLE;
typedef KWO_VARIABLE *KWO_VPTR;

/* ---- Structures ---- */
typedef struct {
  KWO_IDENT *id;
  KWO_MEMINT offset;
  KWO_VARIABLE var;
} KWO_STRUCTDEF_TAG;

struct KWO_OBJDEF_s;

enum {
  KWO_SDEF_STUB = 0x04,
  KWO_SDEF_USED = 0x08,
  KWO_SDEF_HIDDEN = 0x10,
  KWO_SDEF_PERMANENT = 0x20,
  KWO_SDEF_REPLACED_STUB = 0x40,
  KWO_SDEF_NO_RELEASE = 0x80
};

typedef struct KWO_STRUCTDEF_s {
  KWO_IDENT *id;            /* null for an anonymous definition */
  UCHAR flags;
  UCHAR contains_dynamic;
  UCHAR contains_heap;      /* a POINTER or OBJREF tag, nested structures included */
  UCHAR align;              /* largest tag alignment once laid out; 0 before */
  int32_t ntags;
  KWO_MEMINT length;
  KWO_MEMINT data_length;
  int32_t rcount;
  struct KWO_OBJDEF_s *object;
  void *extra_descriptors;
  KWO_STRUCTDEF_TAG tags[1];
} KWO_STRUCTDEF;

typedef struct {
  char *name;
  KWO_MEMINT *dims;   /* null for a scalar; [0] = n_dim, [1..n] = dims */
  void *type;         /* type code < 256, a KWO_STRUCTDEF*, or null */
  UCHAR flags;        /* 0x01 inherit */
} KWO_TAGDEF;
#define KWO_STD_INHERIT 0x01

/* ---- Messages ---- */
typedef struct {
  const char *name;
  const char *format;
} KWO_MSG_DEF;

typedef struct KWO_MSG_BLOCK_s {
  KWO_IDENT *name;
  int64_t base;
  KWO_MSG_DEF *defs;
  int64_t n;
  int user;
} KWO_MSG_BLOCK;
typedef KWO_MSG_BLOCK *KWO_MSG_BLOCK_PTR;

enum {
  MSG_RET = 0,
  MSG_EXIT = 1,
  MSG_LONGJMP = 2,
  MSG_IO_LONGJMP = 3,
  MSG_INFO = 4,
  MSG_SUPPRESS = 7
};
#define KWO_MSG_ACTION_MASK 0xFFFF
#define KWO_MSG_ATTR_NOPRINT 0x10000
#define KWO_MSG_ATTR_MORE 0x20000
#define KWO_MSG_ATTR_NOPREFIX 0x40000
#define KWO_MSG_ATTR_QUIET 0x80000
#define KWO_MSG_ATTR_NOTRACE 0x100000
#define KWO_MSG_ATTR_BELL 0x200000
#define KWO_MSG_ATTR_SYS 0x400000
#define KWO_MSG_ATTR_MBOX 0x800000
#define KWO_MSG_ATTR_NAMEARG 0x1000000
#define KWO_MSG_ATTR_NONAME 0x2000000
#define KWO_MSG_ATTR_REISSUE 0x4000000
#define KWO_MSG_ATTR_NOINFOFLAG 0x8000000

enum {
  KWO_MSG_SYSCODE_NONE = 0,
  KWO_MSG_SYSCODE_ERRNO = 1,
  KWO_MSG_SYSCODE_WIN = 2,
  KWO_MSG_SYSCODE_SOCKET = 3
};

#define KWO_MSG_ERRSTATE_TEXT_LEN 2048
#define KWO_MSG_ERRSTATE_SYS_TEXT_LEN 512
typedef struct {
  uint32_t action;
  KWO_MSG_BLOCK *block;
  int code;          /* block code */
  int global_code;   /* block code - base; 0 = no message */
  int sys_code_type; /* KWO_MSG_SYSCODE_* */
  int sys_code;
  char msg[KWO_MSG_ERRSTATE_TEXT_LEN];
  char sys_msg[KWO_MSG_ERRSTATE_SYS_TEXT_LEN];
} KWO_MSG_ERRSTATE;
typedef KWO_MSG_ERRSTATE *KWO_MSG_ERRSTATE_PTR;

/* ---- System routines ---- */
typedef char *KWO_ARGK; /* keyword string; see keyword processing */
typedef KWO_VARIABLE *(*KWO_SYSRTN_FUN)(int argc, KWO_VARIABLE *argv[], char *argk);
typedef void (*KWO_SYSRTN_PRO)(int argc, KWO_VARIABLE *argv[], char *argk);
typedef void (*KWO_SYSRTN_GENERIC)(void);

typedef struct KWO_SYSFUN_DEF2_s {
  KWO_SYSRTN_GENERIC funct_addr;
  const char *name;
  KWO_UINT arg_min;
  KWO_UINT arg_max;
  uint32_t flags;
  void *extra;
} KWO_SYSFUN_DEF2;

enum {
  KWO_SYSFUN_DEF_F_OBSOLETE = 0x1,
  KWO_SYSFUN_DEF_F_KEYWORDS = 0x2,
  KWO_SYSFUN_DEF_F_NOTDONE = 0x8, /* declared by a module not yet loaded */
  KWO_SYSFUN_DEF_F_PROFILED = 0x10,
  KWO_SYSFUN_DEF_F_METHOD = 0x20,
  KWO_SYSFUN_DEF_F_BUILTIN = 0x80,
  KWO_SYSFUN_DEF_F_POOLED = 0x100,
  KWO_SYSFUN_DEF_F_NOPROFILE = 0x200,
  KWO_SYSFUN_DEF_F_STATIC = 0x400
};
#define KWO_MAXPARAMS 65535

/* Older registration record accepted by KWO_AddSystemRoutine. */
typedef struct {
  KWO_SYSRTN_GENERIC funct_addr;
  const char *name;
  UCHAR arg_min; /* bit 7: keywords accepted */
  UCHAR arg_max;
  UCHAR flags;
} KWO_SYSFUN_DEF;

/* ---- Keyword tables ---- */
typedef struct {
  const char *keyword;
  UCHAR type;
  unsigned short mask;
  unsigned short flags;
  int *specified;   /* offset (by-offset processing) or address */
  char *value;      /* offset or address */
} KWO_KW_PAR;
typedef KWO_KW_PAR KWO_KWDEF;

enum {
  KWO_KWF_ARRAY = 0x1000,
  KWO_KWF_OUTPUT = 0x2000,
  KWO_KWF_INPUT_VAR = 0x3000,
  KWO_KWF_ZERO = 0x4000,
  KWO_KWF_VALUE = 0x8000,
  KWO_KWF_VALUE_BITS = 0x0fff
};
#define KWO_KWF_STRLIST (KWO_KWF_VALUE | KWO_KWF_ARRAY)
/* The mask of a fast-scan header (keyword ""): the caller zeroes every
 * target of the table before each call, so the targets are not cleared. */
#define KWO_KWHDR_ZEROED 0x1

typedef struct {
  char *data;
  KWO_MEMINT nmin;
  KWO_MEMINT nmax;
  KWO_MEMINT n;
} KWO_KWARRDESC;

typedef struct {
  const char *name;
  int value;
} KWO_KWSTRDESC_ITEM;
typedef struct {
  char *target;
  int allow_multiple;
  const KWO_KWSTRDESC_ITEM *items;
} KWO_KWSTRDESC;

/* Offset of a field in a routine's keyword record, for by-offset tables. */
#define KWO_KW_OFFSETOF(field) ((char *)offsetof(KW_RESULT, field))
#define KWO_KW_OFFSETOF2(s, field) ((char *)offsetof(s, field))
#define KWO_KW_GIVEN2(s, field) ((int *)offsetof(s, field))
/* The three thread-pool keywords of a pooled routine's keyword table, for a
 * record whose KWO_TPOOL_PARAMS member is named tp. */
#define KWO_KW_TPOOL_ENTRIES(rec)                                                                             \
  {"TPOOL_MAX_ELTS", TYP_LONG64, 1, 0, KWO_KW_GIVEN2(rec, tp.max_present), KWO_KW_OFFSETOF2(rec, tp.max_elts)}, \
      {"TPOOL_MIN_ELTS", TYP_LONG64, 1, 0, KWO_KW_GIVEN2(rec, tp.min_present),                                \
       KWO_KW_OFFSETOF2(rec, tp.min_elts)},                                                                   \
      {"TPOOL_NOTHREAD", TYP_LONG, 1, 0, KWO_KW_GIVEN2(rec, tp.nothread_present), KWO_KW_OFFSETOF2(rec, tp.nothread)}

/* ---- Opaque records owned by single subsystems ---- */
typedef struct KWO_RBTREE_s KWO_RBTREE;
typedef struct KWO_RBTREE_NODE_s KWO_RBTREE_NODE;
typedef struct KWO_LINK_POOL_s KWO_LINK_POOL;
typedef struct PROBLK_s PROBLK;
typedef struct KWO_FRAME_s KWO_FRAME;
typedef struct KWO_OBJDEF_s KWO_OBJDEF;
typedef struct KWO_HEAPVAR_s KWO_HEAPVAR;
typedef struct KWO_SYSVAR_s KWO_SYSVAR;

KWO_END_DECLS

#endif
