// The language routines over the segment library: GMEM_MAP, GMEM_WRITE,
// GMEM_READ, GMEM_INFO and GMEM_UNMAP, with their messages in KWO_MBLK_GMEM.
#include <cstring>
#include <string>
#include <vector>

#include "gmem_internal.h"
#include "kwo_module.h"

namespace kwo_gmem {

// A fresh value from a checked segment: the result never points into it.
KWO_VARIABLE *make_value(Decoded &d) {
  // Type 0 means nothing was ever written to the segment, so the result is an undefined temporary
  // and no other field of d is looked at.
  if (d.type == TYP_UNDEFINED) return KWO_Gettmp();
  if (d.n_dim == 0) {
    // Only a pointer is passed, so the text ends at its first zero byte; the copy has to hold that
    // terminator.
    if (d.type == TYP_STRING) return KWO_StrToSTRING(reinterpret_cast<const char *>(d.copy.data()));
    KWO_VARIABLE *v = KWO_Gettmp();
    v->type = static_cast<UCHAR>(d.type);
    // Only as many bytes as the type needs are taken from the 16-byte value buffer, so a type
    // reaching this point must not be larger than that.
    memcpy(v->value.bytes, d.value, static_cast<size_t>(KWO_TypeSizeFunc(d.type)));
    return v;
  }
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  // Relies on decode having limited n_dim to 8, the size of d.dims.
  for (int i = 0; i < d.n_dim; i++) dims[i] = d.dims[i];
  KWO_VARIABLE *v = nullptr;
  if (d.type != TYP_STRING) {
    // The new array is left unfilled because copy_bytes overwrites it at once. This needs
    // data_length to equal the byte size that type and dims give.
    char *data = KWO_MakeTempArray(d.type, d.n_dim, dims, KWO_ARR_INI_NOP, &v);
    copy_bytes(data, d.data, static_cast<size_t>(d.data_length));
    return v;
  }
  auto *str = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, d.n_dim, dims, 1, &v));
  char *texts = reinterpret_cast<char *>(d.copy.data());
  for (size_t i = 0; i < d.strings.size(); i++) {
    int32_t len = d.strings[i].first;
    // These descriptors only borrow their texts from d.copy for the moment. An empty element gets
    // a null pointer and length 0 instead of an offset into the copy.
    str[i] = len ? KWO_STRING{len, KWO_STRING_DYNAMIC, texts + d.strings[i].second} : KWO_STRING{0, 0, nullptr};
  }
  // Swaps the borrowed pointers for texts the array owns. Without it the result would point into
  // d.copy, which dies with the caller's Decoded. n_elts has to match strings.size(), since the
  // loop above filled just that many descriptors.
  KWO_StrDup(str, d.n_elts);
  // Marks the variable as owning dynamic memory, so the interpreter knows there are string texts
  // to release with it.
  v->flags |= VAR_DYNAMIC;
  return v;
}

}  // namespace kwo_gmem

namespace {

// The position in this table is the message code, negated: entry 1 is raised as -1, entry 2 as -2.
// Inserting or reordering entries means changing the enum below as well.
KWO_MSG_DEF messages[] = {
    {"KWO_M_GMEM_INITFAIL", "KWO_GMEM Initialization failed: Failed to register library routines"},
    {"KWO_M_GMEM_ERROR", "KWO_GMEM Error: %s"},
    {"KWO_M_GMEM_WRITEVAR", "KWO_GMEM Write variable error: %s"},
    {"KWO_M_GMEM_READVAR", "KWO_GMEM Read variable error: %s"},
    {"KWO_M_GMEM_BMLCALLOBJMETHOD", "KWO_GMEM BMLCallObjectMethod error: %s"},
};
enum { M_ERROR = -1, M_WRITEVAR = -2 };

// Set through the module spec at the end of the file; raise needs it to find its messages.
KWO_MSG_BLOCK *g_block = nullptr;

// The text fills the %s of the chosen message, so a percent sign inside it is not read as a
// format.
[[noreturn]] void raise(int code, const std::string &text) {
  KWO_MessageFromBlock(g_block, code, MSG_LONGJMP, text.c_str());
  throw;  // not reached: MSG_LONGJMP does not return
}

// Call it directly after the failing library call, before another one can replace the last error.
void raise_library(int code) { raise(code, KWO_GMEM_GetLastError()); }

std::string name_arg(KWO_VARIABLE *v) { return KWO_VarGetString(v); }

// ---- GMEM_MAP

struct MapKw {
  int kw_free;
  KWO_LONG hidden, lock_protect;
};
// Each row stores its keyword at an offset within MapKw, and the all-null row ends the table.
KWO_KWDEF map_kw[] = {{"HIDDEN", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(MapKw, hidden)},
                      {"LOCK_PROTECT", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(MapKw, lock_protect)},
                      {nullptr, 0, 0, 0, nullptr, nullptr}};

// The size argument: a number, or an array of at most 8 numbers whose
// non-zero elements are multiplied.
int64_t size_arg(KWO_VARIABLE *v) {
  int t = v->type;
  // Refused before the conversion below, so a string such as "100" is an error here and is not
  // parsed as a number.
  if (t == TYP_UNDEFINED || t == TYP_STRING || t == TYP_STRUCT || t == TYP_POINTER || t == TYP_OBJREF ||
      (v->flags & (VAR_STRUCT | VAR_FILE)))
    raise(M_ERROR, "Unsupported type for global memory size argument.  Size must be scalar or an array of scalars.");
  // A 64-bit argument is used as it is; other types are converted, so c may be either the caller's
  // variable or a new temporary.
  KWO_VARIABLE *c = (t == TYP_LONG64) ? v : KWO_VarTypeConvert(v, TYP_LONG64);
  struct Free {
    KWO_VARIABLE *c, *v;
    ~Free() {
      // Deletes only a converted temporary; when c is v it belongs to the caller.
      if (c != v) KWO_Deltmp(c);
    }
  } guard{c, v};
  if (!(c->flags & VAR_ARRAY)) {
    if (c->value.l64 < 0) raise(M_ERROR, "Global memory size cannot be negative.");
    return c->value.l64;
  }
  const KWO_ARRAY *a = c->value.arr;
  if (a->n_dim != 1) raise(M_ERROR, "Size array must be a single dimensional array.");
  if (a->n_elts > 8) raise(M_ERROR, "Size array has too many elements.");
  const auto *e = reinterpret_cast<const KWO_LONG64 *>(a->data);
  // Stays 0 until a non-zero element is met, so an array of zeros gives size 0 and not 1. For [0,
  // 3, 4] the product goes 0, 4, 12, and the leading zero is skipped.
  int64_t product = 0;
  for (int64_t i = a->n_elts - 1; i >= 0; i--) {
    if (e[i] < 0) raise(M_ERROR, "Size array element cannot be negative.");
    if (e[i] == 0) continue;
    if (product == 0) product = 1;
    // Checks each step, since a wrapped product could look like a valid small size.
    if (__builtin_mul_overflow(product, e[i], &product)) raise(M_ERROR, "Global memory size overflow.");
  }
  return product;
}

void gmem_map(int argc, KWO_VARIABLE *argv[], char *argk) {
  // Zeroed so that a keyword the caller leaves out reads as 0, meaning off.
  MapKw kw{};
  int n = KWO_KWProcessByOffset(argc, argv, argk, map_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  (void)n;
  std::string name = name_arg(argv[0]);
  int64_t size = size_arg(argv[1]);
  if (KWO_GMEM_MapSegment(name.c_str(), size, kw.lock_protect != 0, kw.hidden != 0) != 0) raise_library(M_ERROR);
}

// ---- GMEM_UNMAP

struct UnmapKw {
  int kw_free;
  KWO_LONG destroy;
};
KWO_KWDEF unmap_kw[] = {{"DESTROY", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(UnmapKw, destroy)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};

void gmem_unmap(int argc, KWO_VARIABLE *argv[], char *argk) {
  UnmapKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, unmap_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  std::string name = name_arg(argv[0]);
  if (KWO_GMEM_UnmapSegment(name.c_str(), kw.destroy != 0) != 0) raise_library(M_ERROR);
}

// ---- GMEM_WRITE

struct WriteKw {
  int kw_free;
  KWO_LONG big, little, no_error, scalar_only;
};
KWO_KWDEF write_kw[] = {{"BIG_ENDIAN", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(WriteKw, big)},
                        {"LITTLE_ENDIAN", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(WriteKw, little)},
                        {"REPORT_NO_ERROR", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(WriteKw, no_error)},
                        {"SCALAR_ONLY", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(WriteKw, scalar_only)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};

void gmem_write(int argc, KWO_VARIABLE *argv[], char *argk) {
  WriteKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, write_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  std::string name = name_arg(argv[0]);
  // BIG_ENDIAN wins when both keywords are set; with neither, no byte order is requested.
  int order = kw.big ? KWO_GMEM_ORDER_BIG : kw.little ? KWO_GMEM_ORDER_LITTLE : KWO_GMEM_ORDER_NONE;
  // REPORT_NO_ERROR hides only the message: the write is still attempted, and its failure goes
  // unreported.
  if (KWO_GMEM_WriteVar(name.c_str(), argv[1], kw.scalar_only != 0, order, nullptr) != 0 && !kw.no_error)
    raise_library(M_WRITEVAR);
}

// ---- GMEM_READ

struct ReadKw {
  int kw_free;
  KWO_LONG no_copy, no_error;
};
KWO_KWDEF read_kw[] = {{"NO_COPY", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(ReadKw, no_copy)},
                       {"REPORT_NO_ERROR", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(ReadKw, no_error)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *gmem_read(int argc, KWO_VARIABLE *argv[], char *argk) {
  ReadKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, read_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  std::string name = name_arg(argv[0]);
  kwo_gmem::Decoded d;
  if (kwo_gmem::decode(name.c_str(), d, nullptr) != 0) {
    // The caller gets an undefined value, the same result as reading a segment nobody has written
    // to.
    if (kw.no_error) return KWO_Gettmp();
    raise_library(M_ERROR);
  }
  return kwo_gmem::make_value(d);
}

// ---- GMEM_INFO

struct InfoKw {
  int kw_free;
  KWO_VARIABLE *output;
  KWO_LONG verbose;
};
KWO_KWDEF info_kw[] = {{"OUTPUT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF2(InfoKw, output)},
                       {"VERBOSE", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(InfoKw, verbose)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};

void gmem_info(int argc, KWO_VARIABLE *argv[], char *argk) {
  InfoKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, info_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  std::vector<std::string> lines = kwo_gmem::info_lines(kw.verbose != 0);
  // With nothing to list, nothing is printed and an OUTPUT variable keeps its former value.
  if (lines.empty()) return;
  if (kw.output) {
    KWO_VARIABLE *v = nullptr;
    auto *str = reinterpret_cast<KWO_STRING *>(
        KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(lines.size()), 1, &v));
    for (size_t i = 0; i < lines.size(); i++) KWO_StrStore(&str[i], lines[i].c_str());
    v->flags |= VAR_DYNAMIC;
    // Hands the finished string array to the caller's variable; returning afterwards keeps the
    // lines from being printed too.
    KWO_VarCopy(v, kw.output);
    return;
  }
  for (const std::string &l : lines) {
    KWO_Tout(0, l.c_str(), static_cast<uint32_t>(l.size()));
    KWO_Tout(0, "\n", 1);
  }
}

void exit_handler() { KWO_GMEM_Release(); }

// Turns the library's 0 for success into the 1 that start reports for success.
int start() { return KWO_GMEM_Initialize(nullptr) == 0 ? 1 : 0; }

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// The two numbers are the least and most positional arguments; gmem_read is listed here because it
// returns a value, while the procedures below return none.
KWO_SYSFUN_DEF2 functions[] = {
    {FN(gmem_read), "GMEM_READ", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(gmem_info), "GMEM_INFO", 0, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(gmem_map), "GMEM_MAP", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(gmem_unmap), "GMEM_UNMAP", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(gmem_write), "GMEM_WRITE", 2, 5, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
#undef FN

const kwo_module::Spec spec{nullptr,   0,          exit_handler,
                            "KWO_MBLK_GMEM", messages, KWO_MODULE_COUNT(messages),
                            &g_block,  start,      functions,
                            KWO_MODULE_COUNT(functions), procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
