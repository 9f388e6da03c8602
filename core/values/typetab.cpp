// Per-type tables of the value model: sizes, names, alignments, default
// output formats and the type-class rows every subsystem reads instead of
// writing its own type switches.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kwo/values.h"
#include "kwo/exec.h"

namespace {

// Bytes per element, indexed by type code. UNDEFINED and STRUCT hold 0 because the code alone
// fixes no size for them, so test the value before dividing by it.
constexpr int kTypeSize[KWO_NUM_TYPES] = {0, 1, 2, 4, 4, 8, 8, 16, 0, 16, 4, 4, 2, 4, 8, 8};
// Characters the formats of KWO_OutputFormatTable give at their minimum width: COMPLEX is 1 + 13 +
// 1 + 13 + 1 = 29, and UNDEFINED is the 11 characters of its literal text. STRING and STRUCT hold
// 0, having no fixed width.
constexpr int kFormatLen[KWO_NUM_TYPES] = {11, 4, 8, 12, 13, 16, 29, 0, 0, 35, 12, 12, 8, 12, 22, 22};
constexpr int kIdeEdit[KWO_NUM_TYPES] = {0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1};

// A code past the tables reads as UNDEFINED; a negative int passed in becomes a huge unsigned
// value and lands there too.
inline unsigned clamp_type(unsigned t) { return t < KWO_NUM_TYPES ? t : 0; }

}  // namespace

extern "C" {

// The first half is padded to nine columns and the second is bare, so the bare name of type t is
// at KWO_NUM_TYPES + t.
const char *const KWO_TypeNameTable[2 * KWO_NUM_TYPES] = {
    "UNDEFINED", "BYTE     ", "INT      ", "LONG     ", "FLOAT    ", "DOUBLE   ", "COMPLEX  ", "STRING   ",
    "STRUCT   ", "DCOMPLEX ", "POINTER  ", "OBJREF   ", "UINT     ", "ULONG    ", "LONG64   ", "ULONG64  ",
    "UNDEFINED", "BYTE",      "INT",       "LONG",      "FLOAT",     "DOUBLE",    "COMPLEX",   "STRING",
    "STRUCT",    "DCOMPLEX",  "POINTER",   "OBJREF",    "UINT",      "ULONG",     "LONG64",    "ULONG64"};

// The complex types align as their parts do, 4 for COMPLEX and 8 for DCOMPLEX, although their
// sizes are 8 and 16.
int KWO_TypeAlignTable[KWO_NUM_TYPES] = {0, 1, 2, 4, 4, 8, 4, 8, 8, 8, 4, 4, 2, 4, 8, 8};

const char *const KWO_OutputFormatTable[KWO_NUM_TYPES] = {
    "<Undefined>", "%4d",  "%8d",  "%12ld", "%#13.6g", "%#16.8g", "(%#13.6g,%#13.6g)", "%s", "",
    "(%#16.8g,%#16.8g)", "%12lu", "%12lu", "%8u", "%12lu", "%22I64d", "%22I64u"};

// Differs from the table above in the four floating types alone. Seventeen significant digits are
// enough to read a DOUBLE back unchanged.
const char *const KWO_OutputFormatLongTable[KWO_NUM_TYPES] = {
    "<Undefined>", "%4d",  "%8d",  "%12ld", "%#16.8g", "%#25.17g", "(%#16.8g,%#16.8g)", "%s", "",
    "(%#25.17g,%#25.17g)", "%12lu", "%12lu", "%8u", "%12lu", "%22I64d", "%22I64u"};

// Codes:            UND BYT INT LNG FLT DBL CPX STR STC DCX PTR OBJ UIN ULN L64 U64
const UCHAR KWO_TypeClassTables[KWO_TC_NUM_ROWS][KWO_NUM_TYPES] = {
    /* numeric     */ {0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1},
    /* integer     */ {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
    /* unsigned    */ {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1},
    /* 64-bit int  */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
    /* real float  */ {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* complex     */ {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    /* floating    */ {0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    /* double prec */ {0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
    /* not cplx/str*/ {1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1},
    /* heap ref    */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0},
    /* heap bits   */ {0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 2, 4, 0, 0, 0, 0},
    /* component   */ {0, 0, 0, 0, 0, 0, 4, 0, 0, 5, 0, 0, 0, 0, 0, 0},
    /* unsigned of */ {0, 1, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0, 12, 13, 14, 15},
    /* complex of  */ {0, 6, 6, 6, 6, 9, 6, 6, 6, 9, 0, 0, 6, 6, 9, 9},
    /* wider       */ {0, 12, 3, 14, 5, 5, 9, 4, 8, 9, 10, 11, 13, 15, 14, 15},
    /* narrower    */ {0, 1, 1, 2, 4, 4, 6, 7, 8, 6, 10, 11, 1, 12, 3, 13},
    /* >= 32 bits  */ {0, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 13, 14, 15},
    /* two-part    */ {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0},
    /* simple      */ {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1},
};

KWO_EXPORT int KWO_TypeSizeFunc(unsigned type) { return kTypeSize[clamp_type(type)]; }
// The clamped code stays in the first half of the table, so the name comes back padded with
// blanks.
KWO_EXPORT const char *KWO_TypeNameFunc(unsigned type) { return KWO_TypeNameTable[clamp_type(type)]; }
KWO_EXPORT const char *KWO_OutputFormatFunc(unsigned type) { return KWO_OutputFormatTable[clamp_type(type)]; }
KWO_EXPORT int KWO_OutputFormatLenFunc(unsigned type) { return kFormatLen[clamp_type(type)]; }
KWO_EXPORT int KWO_TypeIDEUserEditFunc(unsigned type) { return kIdeEdit[clamp_type(type)]; }

// Both forms print eight significant digits: 9999999 takes the g form, 1e7 the exponent form. A
// NaN compares false both times and takes the g form, and these comparison macros raise no
// floating-point exception for a quiet one.
KWO_EXPORT const char *KWO_OutputFormatFloat(float x) {
  return (std::isgreaterequal(x, 1e7f) || std::islessequal(x, -1e7f)) ? "%#16.7e" : "%#16.8g";
}

KWO_EXPORT const char *KWO_OutputFormatDouble(double x) {
  return (std::isgreaterequal(x, 1e16) || std::islessequal(x, -1e16)) ? "%#25.16e" : "%#25.17g";
}

// Index of a complex part: 0 small finite, 1 large finite, 2 non-finite.
static int part_class(double v, double limit) {
  // Tested first, since an infinity would pass for a large number below and a NaN, comparing
  // false, for a small one.
  if (!std::isfinite(v)) return 2;
  return (v >= limit || v <= -limit) ? 1 : 0;
}

static const char *complex_format(double re, double im, double limit, const char *const table[3][3]) {
  return table[part_class(re, limit)][part_class(im, limit)];
}

// A non-finite part gets %s, so the caller must pass text for that part instead of a number: (2.5,
// infinity) gives "(%#16.8g,%s)".
KWO_EXPORT const char *KWO_OutputFormatComplex(KWO_COMPLEX value) {
  static const char *const t[3][3] = {
      {"(%#16.8g,%#16.8g)", "(%#16.8g,%#16.7e)", "(%#16.8g,%s)"},
      {"(%#16.7e,%#16.8g)", "(%#16.7e,%#16.7e)", "(%#16.7e,%s)"},
      {"(%s,%#16.8g)", "(%s,%#16.7e)", "(%s,%s)"}};
  return complex_format(value.r, value.i, 1e7, t);
}

KWO_EXPORT const char *KWO_OutputFormatDComplex(const KWO_DCOMPLEX *value) {
  static const char *const t[3][3] = {
      {"(%#25.17g,%#25.17g)", "(%#25.17g,%#25.16e)", "(%#25.17g,%s)"},
      {"(%#25.16e,%#25.17g)", "(%#25.16e,%#25.16e)", "(%#25.16e,%s)"},
      {"(%s,%#25.17g)", "(%s,%#25.16e)", "(%s,%s)"}};
  return complex_format(value->r, value->i, 1e16, t);
}

KWO_EXPORT const char *KWO_VersionBanner(void) {
  static char *banner = nullptr;
  // Built on the first call and handed out again on later ones, so callers share one buffer and
  // must not free or change it.
  if (!banner) {
    const char *ver = KWO_Version_String();
    if (!ver) ver = "";
    // The fixed text takes 4 characters before the version and 19 after it; the ending null makes
    // 24. Longer fixed text needs a larger number here.
    size_t len = std::strlen(ver) + 24;
    // Lives as long as the process.
    banner = static_cast<char *>(::operator new(len));
    std::snprintf(banner, len, "%s %s (%s %s m%d)", "KWO", ver, "linux", "x86_64", 64);
  }
  return banner;
}

}  // extern "C"
