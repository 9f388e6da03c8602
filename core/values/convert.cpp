// The type-conversion engine: one routine converts a run of values between
// any two type codes with fixed rules (wrap-around, truncation, the text of
// numbers, the parsing of strings); a driver splits large numeric runs over
// the thread pool, and the variable-level entries make converted temporaries.
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include <strings.h>

#include "values/convert_cvt.h"
#include "values/fp_to_int.h"
#include "values/values_int.h"

using namespace kwo_values;

extern "C" {

// Indexed as [single or double][style][kind], where the kind comes from nonfinite_index. The
// blanks are part of the data: the padded words are as wide as the number fields of the same
// style, 13 and 16 characters in style 0, 16 and 25 in style 3, so columns stay aligned when a
// value is not finite. A change to a field width in the number formats has to be repeated here.
const char *const KWO_NonFiniteTextTable[2][4][4] = {
    {
        {"          Inf", "          NaN", "         -Inf", "         -NaN"},
        {"Inf", "NaN", "-Inf", "-NaN"},
        {"Inf", "NaN", "-Inf", "-NaN"},
        {"             Inf", "             NaN", "            -Inf", "            -NaN"},
    },
    {
        {"        Infinity", "             NaN", "       -Infinity", "            -NaN"},
        {"Infinity", "NaN", "-Infinity", "-NaN"},
        {"Infinity", "NaN", "-Infinity", "-NaN"},
        {"                 Infinity", "                      NaN", "                -Infinity", "                     -NaN"},
    },
};

// The row is the destination and the column the source, so the lookup is to * KWO_NUM_TYPES +
// from. R12 is the row shared by the number types and STRING: its zeros stand at the columns of
// UNDEFINED, STRUCT, POINTER and OBJREF. Pointers and object references convert to their own type
// alone. Rows and columns follow the numeric order of the type codes, which must not be disturbed.
const UCHAR KWO_ConvertTypeTable[KWO_NUM_TYPES * KWO_NUM_TYPES] = {
#define R12 0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1
    /* to UNDEFINED */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* to BYTE      */ R12,
    /* to INT       */ R12,
    /* to LONG      */ R12,
    /* to FLOAT     */ R12,
    /* to DOUBLE    */ R12,
    /* to COMPLEX   */ R12,
    /* to STRING    */ R12,
    /* to STRUCT    */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* to DCOMPLEX  */ R12,
    /* to POINTER   */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
    /* to OBJREF    */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
    /* to UINT      */ R12,
    /* to ULONG     */ R12,
    /* to LONG64    */ R12,
    /* to ULONG64   */ R12,
#undef R12
};

// Entries are in type-code order, like the rows above; the types without a scannable text hold an
// empty string.
const char *const KWO_ConvertScanFormats[KWO_NUM_TYPES] = {
    "<Undefined>", "%d", "%d", "%ld", "%f", "%lf", "( %f , %f )", "%s", "", "( %lf , %lf )", "", "", "%u", "%lu",
    "%I64u", "%I64u"};

}  // extern "C"

namespace {

// Shared number-to-text buffer of the main thread.
char g_text[128];
// Result area of string parsing.
KWO_ALLTYPES g_result;

// Names by type code, handed to KWO_StrToNumber as the target named in a failed-conversion
// message.
const char *const kTypeText[KWO_NUM_TYPES] = {"",     "Byte",     "Integer", "Long",  "Float",
                                              "Double", "Complex", "String",  "",      "Double Complex",
                                              "",     "",         "Unsigned Integer", "Unsigned Long",
                                              "Long64", "Unsigned Long64"};

// ---- element conversion rules ----

using kwo_values::cvt;
using kwo_values::is_cplx;

// Values pass through memcpy, so neither run needs to be aligned for its type. Each source value
// is read in full before its result is written, and the loop ascends, so converting in place works
// when D is no wider than S. A wider D would overwrite source elements that have not been read
// yet.
template <typename S, typename D> void run_loop(const void *src, void *dst, KWO_MEMINT n) {
  auto *s = static_cast<const unsigned char *>(src);
  auto *d = static_cast<unsigned char *>(dst);
  for (KWO_MEMINT i = 0; i < n; ++i) {
    S sv;
    std::memcpy(&sv, s + i * sizeof(S), sizeof(S));
    D dv = cvt<S, D>(sv);
    std::memcpy(d + i * sizeof(D), &dv, sizeof(D));
  }
}

// Second half of the dispatch: the source type is fixed by the template, the target chosen here.
// The choice is made once per run, which keeps the switch out of the element loop. A code that is
// not listed writes nothing and leaves dst as it was.
template <typename S> void run_to(int to, const void *src, void *dst, KWO_MEMINT n) {
  switch (to) {
    case TYP_BYTE: run_loop<S, uint8_t>(src, dst, n); break;
    case TYP_INT: run_loop<S, int16_t>(src, dst, n); break;
    case TYP_LONG: run_loop<S, int32_t>(src, dst, n); break;
    case TYP_FLOAT: run_loop<S, float>(src, dst, n); break;
    case TYP_DOUBLE: run_loop<S, double>(src, dst, n); break;
    case TYP_COMPLEX: run_loop<S, KWO_COMPLEX>(src, dst, n); break;
    case TYP_DCOMPLEX: run_loop<S, KWO_DCOMPLEX>(src, dst, n); break;
    case TYP_UINT: run_loop<S, uint16_t>(src, dst, n); break;
    case TYP_ULONG: run_loop<S, uint32_t>(src, dst, n); break;
    case TYP_LONG64: run_loop<S, int64_t>(src, dst, n); break;
    case TYP_ULONG64: run_loop<S, uint64_t>(src, dst, n); break;
    default: break;
  }
}

// First half of the dispatch: turns the source code into a C++ type and lets run_to pick the
// target. A new number type needs a case in both switches, otherwise its runs end silently without
// output.
void run_numeric(int from, int to, const void *src, void *dst, KWO_MEMINT n) {
  switch (from) {
    case TYP_BYTE: run_to<uint8_t>(to, src, dst, n); break;
    case TYP_INT: run_to<int16_t>(to, src, dst, n); break;
    case TYP_LONG: run_to<int32_t>(to, src, dst, n); break;
    case TYP_FLOAT: run_to<float>(to, src, dst, n); break;
    case TYP_DOUBLE: run_to<double>(to, src, dst, n); break;
    case TYP_COMPLEX: run_to<KWO_COMPLEX>(to, src, dst, n); break;
    case TYP_DCOMPLEX: run_to<KWO_DCOMPLEX>(to, src, dst, n); break;
    case TYP_UINT: run_to<uint16_t>(to, src, dst, n); break;
    case TYP_ULONG: run_to<uint32_t>(to, src, dst, n); break;
    case TYP_LONG64: run_to<int64_t>(to, src, dst, n); break;
    case TYP_ULONG64: run_to<uint64_t>(to, src, dst, n); break;
    default: break;
  }
}

// ---- text of numbers ----

int nonfinite_index(double v) {
  // The numbers returned are column positions in KWO_NonFiniteTextTable: 0 Inf, 1 NaN, 2 -Inf, 3
  // -NaN. The sign of a NaN is read with signbit because a comparison with 0 is false for every
  // NaN.
  if (std::isinf(v)) return std::signbit(v) ? 2 : 0;
  return std::signbit(v) ? 3 : 1;
}

// Each part is a formatted number or a word from the table. A part with its finite flag 0 takes
// the table word, unless native is non-zero, in which case the value itself goes through
// KWO_RealSnprintf. The flags are the caller's; the value is not tested again here.
void complex_text(double re, double im, bool dbl, char *buf, int size, int re_finite, int im_finite, int native,
                  int style) {
  // The style indexes a four-row table below, so anything outside 0 to 3 falls back to the default
  // style.
  if (style < 0 || style > 3) style = 0;
  const char *const (*nf)[4] = KWO_NonFiniteTextTable[dbl ? 1 : 0];
  // Each part on its own so that every number goes through KWO_RealSnprintf.
  auto part = [&](double v, bool num) -> std::string {
    if (!num) return nf[style][nonfinite_index(v)];
    const char *f;
    if (style == 3) {
      // Full-precision style: both formats of a type give the same number of significant digits, 8
      // for single and 17 for double. From the limit on, the exponent form is forced, since %g
      // would still write some such values as plain digits: 12345678 in single precision becomes
      // 1.2345678e+07. The comparison macros stay quiet for a NaN, which can arrive here when
      // native is set.
      double limit = dbl ? 1e16 : 1e7;
      bool big = std::isgreaterequal(v, limit) || std::islessequal(v, -limit);
      f = dbl ? (big ? "%#25.16e" : "%#25.17g") : (big ? "%#16.7e" : "%#16.8g");
    } else {
      // Style 0 uses the same fields as the real numbers in convert_number_to_text; styles 1 and 2
      // share %g and differ in their spacing.
      f = style == 0 ? (dbl ? "%#16.8g" : "%#13.6g") : "%g";
    }
    char t[400];
    KWO_RealSnprintf(t, sizeof t, f, v);
    return t;
  };
  // For 1 and 2, style 1 gives "(1,2)" and style 2 gives "( 1 , 2 )".
  const bool spaced = style == 2;
  std::string text = (spaced ? "( " : "(") + part(re, native || re_finite) + (spaced ? " , " : ",") +
                     part(im, native || im_finite) + (spaced ? " )" : ")");
  // The text is cut to size - 1 characters if the buffer is too short, and is terminated either
  // way for a positive size.
  std::snprintf(buf, static_cast<size_t>(size), "%s", text.c_str());
}

// ---- parsing of texts ----

bool is_sep(char c) { return c == ' ' || c == '\t' || c == ',' || c == '(' || c == ')' || c == '+' || c == '-'; }

// A text of infinity or NaN at p: the free-format reader's rule (blanks, a
// sign, leading zeros); on a match stores the value and the length taken.
bool parse_nonfinite(const char *p, double *out, int *len) {
  *len = KWO_NonFiniteText(p, out);
  return *len > 0;
}

// Prepares the number at s[pos] for a C scan: a D exponent letter followed by
// a digit or sign becomes E; an exponent letter followed by anything else
// becomes a blank.
void fixup_number(std::string &s, size_t pos) {
  // Characters are replaced one for one, never inserted or removed, so positions in the copy stay
  // valid in the caller's text. Examples: "1.5D3" becomes "1.5E3", "2d" becomes "2 ", and "3em"
  // becomes "3 m".
  size_t i = pos;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) {
    ++i;
    ++digits;
  }
  // Without digits the letter is not an exponent, so a word that merely begins with d or e is left
  // alone.
  if (!digits || i >= s.size()) return;
  char c = s[i];
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
    // At the end of the text the NUL stands in for the next character; it is neither digit nor
    // sign, so a trailing exponent letter is blanked.
    char nx = i + 1 < s.size() ? s[i + 1] : '\0';
    bool ok = isdigit(static_cast<unsigned char>(nx)) || nx == '+' || nx == '-';
    if (!ok)
      s[i] = ' ';
    else if (c == 'd' || c == 'D')
      s[i] = 'E';
  }
}

// Reads one floating number at s[pos] (non-finite text first, then the C
// scan); advances pos past it. For a non-finite text the whole word is taken.
bool read_fp(std::string &s, size_t &pos, bool single, double *out, char *last) {
  int len;
  // The non-finite test comes first because strtod also accepts words for infinity and NaN, by
  // rules of its own.
  if (parse_nonfinite(s.c_str() + pos, out, &len)) {
    // The rest of the word is swallowed, including a trailing imaginary mark, so its final
    // character is handed back in last: "Infi" gives 'i'. After an ordinary number last is NUL
    // instead and the caller looks for the mark at s[pos]. Here len is above 0, so s[e - 1]
    // exists.
    size_t e = pos + static_cast<size_t>(len);
    while (e < s.size() && !is_sep(s[e])) ++e;
    *last = s[e - 1];
    pos = e;
    return true;
  }
  fixup_number(s, pos);
  // The pointer is taken after the fix-up, which may have changed the string.
  const char *b = s.c_str() + pos;
  char *end;
  // strtof rounds the decimal text to single precision in one step; going through a double could
  // round twice.
  if (single)
    *out = std::strtof(b, &end);
  else
    *out = std::strtod(b, &end);
  // Nothing was read: pos stays where it was, so a caller can go on from the same place.
  if (end == b) return false;
  pos += static_cast<size_t>(end - b);
  *last = '\0';
  return true;
}

bool is_imag_mark(char c) { return c == 'i' || c == 'I' || c == 'j' || c == 'J'; }

// Reads a decimal (or other base) integer the way a C scan does: blanks,
// optional sign, at least one digit. The value is the 64-bit pattern.
bool scan_int(const char *p, int base, uint64_t *out) {
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  bool neg = false;
  const char *q = p;
  // The sign is taken by hand and the magnitude negated afterwards as an unsigned value, so "-1"
  // gives a pattern of 64 one bits.
  if (*q == '+' || *q == '-') neg = *q++ == '-';
  // The prefix is skipped only when a hex digit follows it.
  if (base == 16 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && isxdigit(static_cast<unsigned char>(q[2]))) q += 2;
  char *end;
  errno = 0;
  unsigned long long v = std::strtoull(q, &end, base);
  // strtoull would itself accept blanks and a sign, so a second sign or a blank after the sign is
  // refused here: "--5" and "- 5" both fail. Text after the digits is not examined, so "12abc"
  // gives 12.
  if (end == q || *q == '+' || *q == '-' || isspace(static_cast<unsigned char>(*q))) return false;
  *out = neg ? (0 - static_cast<uint64_t>(v)) : static_cast<uint64_t>(v);
  return true;
}

// Binary digits into an integer of the type's width.
bool read_binary(const char *p, int type, uint64_t *out) {
  uint64_t v = 0;
  int n = 0;
  while (*p == '0' || *p == '1') {
    v = (v << 1) | static_cast<uint64_t>(*p - '0');
    ++p;
    ++n;
  }
  // At least one binary digit is required; reading stops at the first other character.
  if (!n) return false;
  int bits = KWO_TypeSizeFunc(static_cast<unsigned>(type)) * 8;
  // Keeps the low bits that fit the type: for BYTE, "100000001" is 257 and becomes 1. The 64-bit
  // types skip the mask because shifting by 64 is undefined; for them surplus leading digits have
  // already been shifted out.
  if (bits < 64) v &= (1ULL << bits) - 1;
  *out = v;
  return true;
}

// Stores the low bytes of a 64-bit pattern in the result area for the type.
void store_int_result(int type, uint64_t v) {
  // Narrowing wraps instead of clamping: 300 stored as BYTE is 44, and 70000 stored as INT is
  // 4464. Both 64-bit types use the default case, since they take the pattern unchanged.
  switch (type) {
    case TYP_BYTE: g_result.c = static_cast<UCHAR>(v); break;
    case TYP_INT: g_result.i = static_cast<KWO_INT>(v); break;
    case TYP_UINT: g_result.ui = static_cast<KWO_UINT>(v); break;
    case TYP_LONG: g_result.l = static_cast<KWO_LONG>(v); break;
    case TYP_ULONG: g_result.ul = static_cast<KWO_ULONG>(v); break;
    default: g_result.ul64 = v; break;
  }
}

// Decimal scan of the type's format: BYTE, INT and LONG read a signed 32-bit
// value, UINT and ULONG an unsigned 32-bit one, the 64-bit types 64 bits.
bool scan_decimal(const char *p, int type, uint64_t *out) {
  uint64_t v;
  // For the narrower types the 64-bit pattern is cut to 32 bits and zero-extended: "4294967297"
  // gives 1, and "-1" gives 4294967295, which store_int_result turns back into -1 for a signed
  // type.
  if (!scan_int(p, 10, &v)) return false;
  if (type == TYP_LONG64 || type == TYP_ULONG64)
    *out = v;
  else
    *out = static_cast<uint32_t>(v);
  return true;
}

// The non-finite test runs on the caller's text before a copy is made. The copy for the other case
// is needed because read_fp edits the string it scans. Text after the number is ignored.
bool parse_float_text(const char *text, bool single, double *out) {
  int len;
  if (parse_nonfinite(text, out, &len)) return true;
  std::string s(text);
  size_t pos = 0;
  char last;
  return read_fp(s, pos, single, out, &last);
}

// The mode decides how loud a failed parse is: quiet says nothing, info gives an informational
// message, and the normal mode reports an error with a traceback and then returns. Callers must
// therefore have a zero result ready, because the conversion goes on with the next element.
void report_parse_failure(const char *from_text, const char *to_text, int mode) {
  if (mode == KWO_CONVERT_QUIET) return;
  if (mode == KWO_CONVERT_INFO) {
    KWO_Message(KWO_M_TYPCNVERR, MSG_INFO, from_text, to_text);
    return;
  }
  // An I/O-error handler set in the current frame is given the error through MSG_IO_LONGJMP; the
  // plain message and traceback below serve frames without one.
  if (KWO_FrameCurrent && KWO_FrameCurrent->on_ioerror) KWO_Message(KWO_M_TYPCNVERR, MSG_IO_LONGJMP, from_text, to_text);
  KWO_Message(KWO_M_TYPCNVERR, MSG_RET, from_text, to_text);
  KWO_Traceback("Detected at:", 0);
}

// Refused pairs: the message (modes 0 and 1) and false.
bool check_pair(int from, int to, int mode) {
  // The tests run from the most basic problem on, and the destination is checked before the
  // source, so a pair with several faults reports the first. STRUCT is refused even towards
  // STRUCT, while POINTER to POINTER and OBJREF to OBJREF pass.
  int code = 0;
  const char *arg = nullptr;
  if (to == TYP_UNDEFINED) {
    code = KWO_M_UNDEFVAR;
    arg = "Conversion destination variable";
  } else if (from == TYP_UNDEFINED) {
    code = KWO_M_UNDEFVAR;
    arg = "Conversion source variable";
  } else if (to == TYP_STRUCT) {
    code = KWO_M_STRUCTCONV;
    arg = "to";
  } else if (from == TYP_STRUCT) {
    code = KWO_M_STRUCTCONV;
    arg = "from";
  } else if (to == TYP_POINTER && from != TYP_POINTER) {
    code = KWO_M_CNTCONVTOPTR;
  } else if (from == TYP_POINTER && to != TYP_POINTER) {
    code = KWO_M_CNTCONVFROMPTR;
  } else if (to == TYP_OBJREF && from != TYP_OBJREF) {
    code = KWO_M_CNTCONVTOOBJREF;
  } else if (from == TYP_OBJREF && to != TYP_OBJREF) {
    code = KWO_M_CNTCONVFROMOBJREF;
  }
  if (!code) return true;
  // Quiet mode drops the message, so there the false result is what tells the caller to leave the
  // destination alone.
  if (mode != KWO_CONVERT_QUIET) {
    if (arg)
      KWO_Message(code, MSG_LONGJMP, arg);
    else
      KWO_Message(code, MSG_LONGJMP);
  }
  return false;
}

// Signed and unsigned types of one width differ in how their bits are read, not in the bits, so
// such pairs can be copied as they are. For example -1 as INT and 65535 as UINT are the same two
// bytes. STRING also matches itself here, so KWO_ConvertRun must handle it earlier: a bare copy
// would share the text.
bool same_bits(int from, int to) {
  if (from == to) return true;
  auto pair = [&](int a, int b) { return (from == a && to == b) || (from == b && to == a); };
  return pair(TYP_INT, TYP_UINT) || pair(TYP_LONG, TYP_ULONG) || pair(TYP_LONG64, TYP_ULONG64);
}

void string_to_complex(const KWO_STRING *s, void *dst, bool single, int mode) {
  double buf[2] = {0, 0};
  float fbuf[2] = {0, 0};
  // An empty or null string converts to zero without a message; it does not count as a parse
  // failure.
  if (s->slen > 0 && s->s) {
    std::string text(s->s, static_cast<size_t>(s->slen));
    // The copy supplies the terminating NUL and the writable buffer that KWO_TextToComplex asks
    // for. The output array must match the single flag, as two floats or two doubles are written.
    int r = KWO_TextToComplex(text.data(), single ? static_cast<void *>(fbuf) : static_cast<void *>(buf),
                              single ? 1 : 0, 1);
    if (r < 0) {
      fbuf[0] = fbuf[1] = 0;
      buf[0] = buf[1] = 0;
      report_parse_failure("String", single ? "Complex" : "Double Complex", mode);
    }
  }
  if (single)
    std::memcpy(dst, fbuf, sizeof fbuf);
  else
    std::memcpy(dst, buf, sizeof buf);
}

// One thread's share of a run. The pointers refer to the caller's memory and own nothing, so both
// runs must outlive the work.
struct ConvertItem {
  const void *src;
  void *dst;
  KWO_MEMINT n;
  int from, to, mode;
};

KWO_LONG64 convert_worker(void *arg) {
  auto *it = static_cast<ConvertItem *>(arg);
  // Items are made for number-to-number runs alone, so no thread gets to the shared g_text or
  // g_result.
  KWO_ConvertRun(it->src, it->dst, it->n, it->from, it->to, it->mode);
  return 0;
}

// Field width of the default text of each integer type (0: not an integer
// type with a numeric text; BYTE converts as characters).
int int_text_width(int type) {
  // These widths must equal the field widths in convert_number_to_text, because int_texts replaces
  // that route for these types.
  switch (type) {
    case TYP_INT:
    case TYP_UINT: return 8;
    case TYP_LONG:
    case TYP_ULONG: return 12;
    case TYP_LONG64:
    case TYP_ULONG64: return 22;
    default: return 0;
  }
}

// The default texts of n integers: the digits right-justified in the type's
// field, or the bare digits. Written straight into one buffer per element, as
// the general path would give them through its printf-style field.
void int_texts(int type, const void *src, KWO_STRING *dst, KWO_MEMINT n, bool bare) {
  // Two characters for each value from 00 to 99, so entry k starts at 2 * k and one division
  // yields two digits.
  static const char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const int width = int_text_width(type);
  const int size = KWO_TypeSizeFunc(static_cast<unsigned>(type));
  auto *s = static_cast<const unsigned char *>(src);
  for (KWO_MEMINT i = 0; i < n; ++i) {
    uint64_t mag;
    bool neg = false;
    const unsigned char *p = s + i * size;
    switch (type) {
      // The value is sign-extended to 64 bits and negated as unsigned, which also works for the
      // lowest value: -32768 has no positive int16_t but gives the magnitude 32768.
      case TYP_INT: { int16_t v; std::memcpy(&v, p, 2); neg = v < 0; mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); break; }
      case TYP_UINT: { uint16_t v; std::memcpy(&v, p, 2); mag = v; break; }
      case TYP_LONG: { int32_t v; std::memcpy(&v, p, 4); neg = v < 0; mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); break; }
      case TYP_ULONG: { uint32_t v; std::memcpy(&v, p, 4); mag = v; break; }
      case TYP_LONG64: { int64_t v; std::memcpy(&v, p, 8); neg = v < 0; mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); break; }
      // ULONG64 is the remaining type; its bits are already the magnitude.
      default: std::memcpy(&mag, p, 8); break;
    }
    // The longest text has 20 characters, either 20 digits unsigned or a minus and 19 digits, so
    // 24 are enough. Digits are filled in from the end backwards.
    char digits[24];
    char *end = digits + sizeof digits, *q = end;
    // 12345 goes in as 45, then 23, and the 1 left over is written below.
    while (mag >= 100) {
      unsigned k = static_cast<unsigned>(mag % 100) * 2;
      mag /= 100;
      *--q = pairs[k + 1];
      *--q = pairs[k];
    }
    // One or two digits remain here. Zero takes the single-digit branch, so it still produces "0".
    if (mag >= 10) {
      unsigned k = static_cast<unsigned>(mag) * 2;
      *--q = pairs[k + 1];
      *--q = pairs[k];
    } else {
      *--q = static_cast<char>('0' + mag);
    }
    if (neg) *--q = '-';
    const int len = static_cast<int>(end - q);
    // The field is wider than any text of its type (-2147483648 has 11 characters against 12), so
    // the count of leading blanks cannot be negative.
    const int out_len = bare ? len : width;
    // Every element gets a block of its own, which the destination string then owns. The old
    // descriptor in dst is overwritten without being freed, so dst must not hold live strings.
    auto *text = static_cast<char *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(out_len) + 1,
                                                          "storing fixed string", MSG_LONGJMP, nullptr));
    std::memset(text, ' ', static_cast<size_t>(out_len - len));
    std::memcpy(text + (out_len - len), q, static_cast<size_t>(len));
    text[out_len] = '\0';
    KWO_STRING &d = dst[i];
    d.slen = out_len;
    d.stype = KWO_STRING_DYNAMIC;
    d.s = text;
  }
}

// bare_ints: integers become their bare digits rather than the padded field.
// Elements of a conversion to or from text between interrupt polls.
constexpr KWO_MEMINT kTextBlock = KWO_MEMINT(1) << 16;

// Makes a new temporary of the given type, with the shape of var if it is an array. It checks
// nothing itself: callers exclude file variables and deal with impossible pairs first. With
// bare_ints set, var must be of an integer type that int_text_width knows and type must be STRING.
KWO_VARIABLE *convert_var(KWO_VARIABLE *var, int type, int mode, bool bare_ints = false) {
  KWO_VARIABLE *tmp = KWO_Gettmp();
  if (var->flags & VAR_NOT_SCALAR) {
    const KWO_ARRAY *a = var->value.arr;
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    std::memcpy(dims, a->dim, sizeof dims);
    tmp->type = static_cast<UCHAR>(type);
    KWO_ARRAY *na = KWO_MakeArray(a->n_dim, dims, tmp, KWO_TypeSizeFunc(static_cast<unsigned>(type)));
    // Null descriptors make the elements not yet converted plain empty strings if an interrupt or
    // a failed allocation leaves the loop halfway.
    if (type == TYP_STRING) std::memset(na->data, 0, static_cast<size_t>(na->arr_len));
    // Text to or from numbers takes long on a large array: it goes in
    // blocks, between which a user interrupt ends the routine (only the new
    // array has changed).
    const bool text = type == TYP_STRING || var->type == TYP_STRING;
    const KWO_MEMINT ss = KWO_TypeSizeFunc(static_cast<unsigned>(var->type)), ds = na->elt_len;
    // Without text the whole array is one piece, so the thread pool can divide all of it. With
    // text, 150000 elements go as 65536, 65536 and 18928.
    const bool whole = KWO_InPieces(0, a->n_elts, text ? kTextBlock : a->n_elts, [&](KWO_MEMINT f, KWO_MEMINT e) {
      const UCHAR *from = a->data + f * ss;
      UCHAR *to = na->data + f * ds;
      if (bare_ints)
        int_texts(var->type, from, reinterpret_cast<KWO_STRING *>(to), e - f, true);
      else
        KWO_ConvertRunThreaded(from, to, e - f, var->type, type, mode, nullptr);
    });
    // A false result means that the pieces stopped early; the interrupt is acted on here, outside
    // the callback.
    if (!whole) KWO_InterruptCheck();
  } else {
    tmp->type = static_cast<UCHAR>(type);
    if (bare_ints)
      int_texts(var->type, &var->value, &tmp->value.str, 1, true);
    else
      KWO_ConvertRun(&var->value, &tmp->value, 1, var->type, type, mode);
    // Marks the scalar as holding an allocated text, for the code that later frees the temporary.
    if (type == TYP_STRING) tmp->flags |= VAR_DYNAMIC;
  }
  return tmp;
}

}  // namespace

namespace kwo_values {

// Narrows a double with defined results over the whole range. A plain cast of a finite value
// beyond the float range is undefined in C++, so those values are settled by hand; infinities, NaN
// and values in range use the cast.
float d2f(double d) {
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
    // Round to nearest: from halfway between FLT_MAX and 2^128 on it is infinity.
    const double halfway = 3.4028235677973366e38;
    // 3.4028235e38 is below the halfway point and becomes FLT_MAX, while 1e39 becomes infinity;
    // both keep their sign.
    return std::fabs(d) >= halfway ? std::copysign(INFINITY, static_cast<float>(d > 0 ? 1 : -1))
                                   : std::copysign(FLT_MAX, static_cast<float>(d > 0 ? 1 : -1));
  }
  return static_cast<float>(d);
}


// Writes the default text of one number. The value is copied into a local first, so src may be
// unaligned. An unlisted type gives an empty text, so size must be at least 1.
void convert_number_to_text(int from, const void *src, char *buf, size_t size) {
  KWO_ALLTYPES v;
  std::memset(&v, 0, sizeof v);
  std::memcpy(&v, src, static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(from))));
  switch (from) {
    case TYP_BYTE: std::snprintf(buf, size, "%4d", static_cast<int>(v.c)); break;
    case TYP_INT: std::snprintf(buf, size, "%8d", static_cast<int>(v.i)); break;
    case TYP_LONG: std::snprintf(buf, size, "%12d", static_cast<int>(v.l)); break;
    case TYP_UINT: std::snprintf(buf, size, "%8u", static_cast<unsigned>(v.ui)); break;
    case TYP_ULONG: std::snprintf(buf, size, "%12u", static_cast<unsigned>(v.ul)); break;
    case TYP_LONG64: std::snprintf(buf, size, "%22" PRId64, v.l64); break;
    case TYP_ULONG64: std::snprintf(buf, size, "%22" PRIu64, v.ul64); break;
    // The # flag keeps the point and the trailing zeros: 1.5 becomes "1.50000" behind six blanks.
    // Non-finite values take the table word of the same width.
    case TYP_FLOAT:
      if (std::isfinite(v.f))
        KWO_RealSnprintf(buf, size, "%#13.6g", static_cast<double>(v.f));
      else
        std::snprintf(buf, size, "%s", KWO_NonFiniteTextTable[0][0][nonfinite_index(v.f)]);
      break;
    case TYP_DOUBLE:
      if (std::isfinite(v.d))
        KWO_RealSnprintf(buf, size, "%#16.8g", v.d);
      else
        std::snprintf(buf, size, "%s", KWO_NonFiniteTextTable[1][0][nonfinite_index(v.d)]);
      break;
    case TYP_COMPLEX:
      // The finite flags are worked out per part, so one part can be a number while the other is a
      // table word.
      KWO_ComplexFloatToText(&v.cmp, buf, static_cast<int>(size), std::isfinite(v.cmp.r), std::isfinite(v.cmp.i), 0, 0);
      break;
    case TYP_DCOMPLEX:
      KWO_ComplexDoubleToText(&v.dcmp, buf, static_cast<int>(size), std::isfinite(v.dcmp.r), std::isfinite(v.dcmp.i),
                              0, 0);
      break;
    default: buf[0] = '\0'; break;
  }
}

}  // namespace kwo_values

extern "C" {

KWO_EXPORT int KWO_TypeCanConvert(int from, int to) {
  // The range test has to come before the lookup, which would otherwise read outside the table.
  if (from < 0 || to < 0 || from > KWO_MAX_TYPE || to > KWO_MAX_TYPE) return 0;
  return KWO_ConvertTypeTable[to * KWO_NUM_TYPES + from];
}

// Converts n packed elements on the calling thread. The branches run from special to general and
// rely on that order: refused pairs, strings to strings, equal bit patterns, integers to text,
// other numbers to text, text to numbers, and finally number to number. An empty run returns
// before the pair is checked, so it raises no message for a refused pair.
KWO_EXPORT void KWO_ConvertRun(const void *src, void *dst, KWO_MEMINT n, int from, int to, int mode) {
  if (from < 0 || to < 0 || to * KWO_NUM_TYPES + from > 255) {
    if (mode != KWO_CONVERT_QUIET) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Unknown combination in convert().");
    return;
  }
  if (n <= 0) return;
  if (!check_pair(from, to, mode)) return;
  if (from == TYP_STRING && to == TYP_STRING) {
    // The descriptors are copied first, then KWO_StrDup gives each destination its own text;
    // without it source and destination would point to the same memory.
    std::memmove(dst, src, static_cast<size_t>(n) * sizeof(KWO_STRING));
    KWO_StrDup(static_cast<KWO_STRING *>(dst), n);
    return;
  }
  // memmove allows overlapping runs. POINTER to POINTER and OBJREF to OBJREF also end here.
  if (same_bits(from, to)) {
    std::memmove(dst, src, static_cast<size_t>(n) * static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(from))));
    return;
  }
  if (to == TYP_STRING && int_text_width(from)) {
    int_texts(from, src, static_cast<KWO_STRING *>(dst), n, false);
    return;
  }
  // BYTE and the real and complex types are left for this route, which formats each value in the
  // shared g_text and stores a copy of it.
  if (to == TYP_STRING) {
    const int ss = KWO_TypeSizeFunc(static_cast<unsigned>(from));
    auto *s = static_cast<const unsigned char *>(src);
    auto *d = static_cast<KWO_STRING *>(dst);
    for (KWO_MEMINT i = 0; i < n; ++i) {
      convert_number_to_text(from, s + i * ss, g_text, sizeof g_text);
      // The string is built in a cleared local because dst may be uninitialised, and KWO_StrStore
      // must not meet an old descriptor there.
      KWO_STRING out;
      std::memset(&out, 0, sizeof out);
      KWO_StrStore(&out, g_text);
      std::memcpy(&d[i], &out, sizeof out);
    }
    return;
  }
  if (from == TYP_STRING) {
    const int ds = KWO_TypeSizeFunc(static_cast<unsigned>(to));
    auto *d = static_cast<unsigned char *>(dst);
    for (KWO_MEMINT i = 0; i < n; ++i) {
      KWO_STRING s;
      std::memcpy(&s, static_cast<const KWO_STRING *>(src) + i, sizeof s);
      if (to == TYP_COMPLEX || to == TYP_DCOMPLEX) {
        // Sixteen bytes hold the larger case, two doubles; COMPLEX uses the first eight.
        unsigned char tmp[16];
        string_to_complex(&s, tmp, to == TYP_COMPLEX, mode);
        std::memcpy(d + i * ds, tmp, static_cast<size_t>(ds));
      } else {
        // The pointer returned leads to the shared result area, which the next call clears, so the
        // value is copied out at once.
        KWO_ALLTYPES *r = KWO_StrToNumber(to, &s, kTypeText[to], to == TYP_FLOAT || to == TYP_DOUBLE, mode);
        std::memcpy(d + i * ds, r, static_cast<size_t>(ds));
      }
    }
    return;
  }
  run_numeric(from, to, src, dst, n);
}

KWO_EXPORT void KWO_ConvertRunThreaded(const void *src, void *dst, KWO_MEMINT n, int from, int to, int mode,
                                       const void *params) {
  KWO_TPOOL_STATE st;
  std::memset(&st, 0, sizeof st);
  KWO_TpoolGetState(&st);
  int nt = st.nthreads;
  // Text conversions stay on the calling thread because they go through shared buffers.
  if (nt > 1 && KWO_TYPE_IS_NUMERIC(from) && KWO_TYPE_IS_NUMERIC(to) &&
      KWO_TpoolUseThreads(n, const_cast<KWO_TPOOL_PARAMS *>(static_cast<const KWO_TPOOL_PARAMS *>(params)))) {
    KWO_MEMINT ds = KWO_TypeSizeFunc(static_cast<unsigned>(to));
    KWO_MEMINT ss = KWO_TypeSizeFunc(static_cast<unsigned>(from));
    KWO_MEMINT chunk = KWO_TpoolChunkAligned(n, nt, ds);
    // In place, threads may work side by side only with equal element sizes; otherwise one would
    // write over source elements that another has yet to read. The last test makes sure the final
    // thread has work: with 4 threads and chunks of 256, 1000 elements split into 256, 256, 256
    // and 232, but 10 elements in chunks of 4 would be used up early and go to the plain call
    // below.
    if (chunk > 0 && (src != dst || ss == ds) && chunk * (nt - 1) < n) {
      // Up to eight items fit on the stack; for more threads the scratch variable supplies the
      // space, and it is passed on to the pool call.
      ConvertItem local[8];
      KWO_VARIABLE *scratch_var = nullptr;
      auto *items = reinterpret_cast<ConvertItem *>(KWO_GetScratchOnThreshold(
          reinterpret_cast<char *>(local), 8, nt, sizeof(ConvertItem), &scratch_var));
      for (int j = 0; j < nt; ++j) {
        KWO_MEMINT first = j * chunk;
        items[j].src = static_cast<const unsigned char *>(src) + first * ss;
        items[j].dst = static_cast<unsigned char *>(dst) + first * ds;
        items[j].n = (j == nt - 1) ? n - first : chunk;
        items[j].from = from;
        items[j].to = to;
        items[j].mode = mode;
      }
      KWO_TpoolDoWork(convert_worker, 0, items, sizeof(ConvertItem), scratch_var, MSG_LONGJMP, nullptr);
      return;
    }
  }
  KWO_ConvertRun(src, dst, n, from, to, mode);
}

// Returns var itself when nothing has to change, otherwise a new temporary. A caller must compare
// the result with its argument before freeing it, or it would free a variable it does not own.
KWO_EXPORT KWO_VARIABLE *KWO_VarTypeConvert(KWO_VARIABLE *var, int type) {
  if (!(var->flags & (VAR_NOT_SCALAR | VAR_FILE)) && var->type != type && KWO_TYPE_IS_NUMERIC(var->type) &&
      KWO_TYPE_IS_NUMERIC(type)) {
    // A scalar number to another number type: no pair to refuse, one value.
    KWO_VARIABLE *tmp = KWO_Gettmp();
    tmp->type = static_cast<UCHAR>(type);
    run_numeric(var->type, type, &var->value, &tmp->value, 1);
    return tmp;
  }
  if (var->type == type) {
    // A BYTE with the boolean flag is converted although the type matches: the copy is a plain
    // BYTE without the flag.
    if (!(type == TYP_BYTE && (var->flags & VAR_BOOLEAN))) return var;
  } else {
    if (var->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, var, MSG_LONGJMP);
    if ((var->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(var->type)) KWO_VarEnsureSimple(var);
    // Refused pairs raise their message here, before a temporary is made.
    check_pair(var->type, type, KWO_CONVERT_NORMAL);
  }
  if (var->flags & VAR_FILE) KWO_VarEnsureSimple(var);
  return convert_var(var, type, KWO_CONVERT_NORMAL);
}

KWO_EXPORT KWO_VARIABLE *KWO_VarIntegerTextTrimmed(KWO_VARIABLE *var) {
  // Null means that this shortcut does not apply, and the caller has to convert another way. BYTE
  // is among these cases, because int_text_width gives 0 for it.
  if (!int_text_width(var->type) || (var->flags & VAR_FILE)) return nullptr;
  return convert_var(var, TYP_STRING, KWO_CONVERT_NORMAL, true);
}

// Like KWO_VarTypeConvert, but undefined variables, refused pairs and failed allocations of the
// temporary or its array are reported according to action and errstate, with a null result. The
// element conversion itself runs in normal mode, so an unreadable string is reported by
// report_parse_failure and does not make the result null.
KWO_EXPORT KWO_VARIABLE *KWO_VarTypeConvertErrstate(KWO_VARIABLE *var, int type, int action,
                                                    KWO_MSG_ERRSTATE *errstate) {
  bool boolean_to_byte = var->type == type && type == TYP_BYTE && (var->flags & VAR_BOOLEAN);
  if (var->type == type && !boolean_to_byte) return var;
  if (var->type == TYP_UNDEFINED) {
    msg_errstate(KWO_M_UNDEFVAR, action, errstate, KWO_VarName(var));
    return nullptr;
  }
  if (!KWO_VarEnsureSimpleErrstate(var, action, errstate)) return nullptr;
  if (!KWO_TypeCanConvert(var->type, type)) {
    if (type == TYP_POINTER)
      msg_errstate(KWO_M_CNTCONVTOPTR, action, errstate);
    else if (type == TYP_OBJREF)
      msg_errstate(KWO_M_CNTCONVTOOBJREF, action, errstate);
    else if (type == TYP_STRUCT)
      msg_errstate(KWO_M_STRUCTCONV, action, errstate, "to");
    else
      msg_errstate(KWO_M_UNDEFVAR, action, errstate, "Conversion destination variable");
    return nullptr;
  }
  KWO_VARIABLE *tmp = KWO_GettmpErrstate(action, errstate);
  if (!tmp) return nullptr;
  tmp->type = static_cast<UCHAR>(type);
  if (var->flags & VAR_NOT_SCALAR) {
    const KWO_ARRAY *a = var->value.arr;
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    std::memcpy(dims, a->dim, sizeof dims);
    KWO_ARRAY *na = KWO_MakeArrayErrstate(a->n_dim, dims, tmp, KWO_TypeSizeFunc(static_cast<unsigned>(type)), 1,
                                          action, errstate);
    if (!na) {
      // The type was set before the array existed; it is reset so that KWO_Deltmp does not take
      // the temporary for one that holds a value.
      tmp->type = 0;
      KWO_Deltmp(tmp);
      return nullptr;
    }
    if (type == TYP_STRING) std::memset(na->data, 0, static_cast<size_t>(na->arr_len));
    KWO_ConvertRunThreaded(a->data, na->data, a->n_elts, var->type, type, KWO_CONVERT_NORMAL, nullptr);
  } else {
    KWO_ConvertRun(&var->value, &tmp->value, 1, var->type, type, KWO_CONVERT_NORMAL);
    if (type == TYP_STRING) tmp->flags |= VAR_DYNAMIC;
  }
  return tmp;
}

// The lenient entry: where no conversion is possible it returns var unchanged, and an unreadable
// string becomes zero without a message. Callers must check the type of what they get back.
KWO_EXPORT KWO_VARIABLE *KWO_VarConvertIfNeeded(KWO_VARIABLE *var, int type) {
  if (var->type == TYP_UNDEFINED || (var->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(var->type)) return var;
  if (type == TYP_UNDEFINED || !KWO_TYPE_IS_SIMPLE(type)) return var;
  if (var->type == type && !(type == TYP_BYTE && (var->flags & VAR_BOOLEAN))) return var;
  return convert_var(var, type, KWO_CONVERT_QUIET);
}

KWO_EXPORT void KWO_ComplexFloatToText(const KWO_COMPLEX *value, char *buf, int size, int re_finite, int im_finite,
                                       int native, int style) {
  complex_text(value->r, value->i, false, buf, size, re_finite, im_finite, native, style);
}

KWO_EXPORT void KWO_ComplexDoubleToText(const KWO_DCOMPLEX *value, char *buf, int size, int re_finite, int im_finite,
                                        int native, int style) {
  complex_text(value->r, value->i, true, buf, size, re_finite, im_finite, native, style);
}

// Accepts "(1,2)", "(1 2)", "1+2i", "3i" or a single real number. It returns the count of
// characters taken, or -1 when no number can be read, with out set to zeros.
KWO_EXPORT int KWO_TextToComplex(char *text, void *out, int single, int restore) {
  double re = 0, im = 0;
  if (single)
    std::memset(out, 0, 2 * sizeof(float));
  else
    std::memset(out, 0, 2 * sizeof(double));
  // Work on a copy: the fix-ups for the scan never show in the caller's text.
  std::string s(text);
  size_t pos = 0;
  // The parenthesis counts in the first position only; with blanks before it the number read
  // fails.
  bool paren = !s.empty() && s[0] == '(';
  if (paren) {
    ++pos;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  }
  double v;
  char last;
  if (!read_fp(s, pos, single, &v, &last)) return -1;
  bool imag = false;
  // A non-finite word has already swallowed its mark, so its last character is tested; after an
  // ordinary number the mark is still at s[pos].
  if (last) {
    imag = is_imag_mark(last);
  } else if (pos < s.size() && is_imag_mark(s[pos])) {
    imag = true;
    ++pos;
  }
  if (imag)
    im = v;
  else
    re = v;
  if (!paren) {
    // For "1+2i" the first read stops at the plus, which then serves as the sign of the second
    // number.
    if (!imag && pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      // A separate position is used so that a failed second read leaves pos behind the first
      // number.
      size_t p2 = pos;
      double v2;
      char last2;
      if (read_fp(s, p2, single, &v2, &last2)) {
        bool im2 = false;
        if (last2) {
          im2 = is_imag_mark(last2);
        } else if (p2 < s.size() && is_imag_mark(s[p2])) {
          im2 = true;
          ++p2;
        }
        // Without a mark the second number is passed over but not stored: "1+2" gives 1 and 0.
        if (im2) im = v2;
        pos = p2;
      }
    }
    while (pos < s.size() && s[pos] != '\t' && s[pos] != ' ' && s[pos] != ',' && s[pos] != '(') ++pos;
  } else {
    // Skips whatever is attached to the first number, up to a separator, a sign or the closing
    // parenthesis.
    while (pos < s.size() && s[pos] != '\t' && s[pos] != ' ' && s[pos] != ',' && s[pos] != '+' && s[pos] != '-' &&
           s[pos] != ')')
      ++pos;
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    // The comma is optional; blanks or a sign also separate the parts.
    if (pos < s.size() && s[pos] == ',') {
      ++pos;
      while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    }
    // A single number in parentheses, such as "(3)", leaves the other part at 0.
    if (pos < s.size() && s[pos] == ')') {
      ++pos;
    } else {
      double v2;
      char last2;
      // Something other than a number after the first part makes the whole text invalid, even
      // though the first part was read.
      if (!read_fp(s, pos, single, &v2, &last2)) return -1;
      im = v2;
      while (pos < s.size() && s[pos] != ')') ++pos;
      // Steps over the closing parenthesis; if it is missing, the text counts as taken to its end.
      if (pos < s.size()) ++pos;
    }
  }
  (void)restore;
  if (single) {
    float f[2] = {d2f(re), d2f(im)};
    std::memcpy(out, f, sizeof f);
  } else {
    double d[2] = {re, im};
    std::memcpy(out, d, sizeof d);
  }
  // The position was counted in the copy, but the fix-ups keep its length, so it holds for the
  // caller's text too.
  return static_cast<int>(pos);
}

// Returns a pointer to the shared g_result, valid until the next parse that uses it. An empty
// string and a failed parse both give zero; the failed parse is also reported according to mode.
KWO_EXPORT KWO_ALLTYPES *KWO_StrToNumber(int type, const KWO_STRING *str, const char *type_text, int is_float,
                                         int mode) {
  std::memset(&g_result, 0, sizeof g_result);
  if (str->slen <= 0 || !str->s) return &g_result;
  std::string text(str->s, static_cast<size_t>(str->slen));
  bool ok;
  if (is_float) {
    double v;
    ok = parse_float_text(text.c_str(), type == TYP_FLOAT, &v);
    if (ok) {
      if (type == TYP_FLOAT)
        g_result.f = d2f(v);
      else
        g_result.d = v;
    }
  } else {
    const char *p = text.c_str();
    while (*p == ' ') ++p;
    uint64_t v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      // scan_int skips the blanks and the 0x itself, so it gets the whole text. Hex and octal
      // values are cut to 32 bits for every type: "0x100000001" gives 1. Binary texts keep the
      // full width of the type.
      ok = scan_int(text.c_str(), 16, &v);
      v = static_cast<uint32_t>(v);
    } else if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O')) {
      // strtoull does not know the 0o prefix, so the scan starts behind it.
      ok = scan_int(p + 2, 8, &v);
      v = static_cast<uint32_t>(v);
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
      ok = read_binary(p + 2, type, &v);
    } else {
      ok = scan_decimal(text.c_str(), type, &v);
    }
    if (ok) store_int_result(type, v);
  }
  if (!ok) {
    std::memset(&g_result, 0, sizeof g_result);
    report_parse_failure("STRING", type_text ? type_text : "", mode);
  }
  return &g_result;
}

KWO_EXPORT int KWO_ScanDecimalInteger(const char *text, int type, KWO_ULONG64 *out) {
  uint64_t v;
  // The value is the raw pattern: "-1" read as LONG comes back as 4294967295, and the caller has
  // to narrow it to the type.
  if (!scan_decimal(text, type, &v)) return 0;
  *out = v;
  return 1;
}

// Returns 1 on success and 0 on failure, without any message of its own for the number types.
KWO_EXPORT int KWO_ConvertFromIDEString(char *text, int restore, int type, KWO_ALLTYPES *out) {
  switch (type) {
    case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64: {
      // An empty text counts as success and leaves out untouched; for the real types it stores 0
      // instead.
      if (!*text) return 1;
      uint64_t v;
      if (!scan_decimal(text, type, &v)) return 0;
      std::memset(&g_result, 0, sizeof g_result);
      store_int_result(type, v);
      // Copies just the bytes of the type, leaving the rest of out as it was.
      std::memcpy(out, &g_result, static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(type))));
      return 1;
    }
    case TYP_FLOAT: case TYP_DOUBLE: {
      double v = 0;
      if (*text && !parse_float_text(text, type == TYP_FLOAT, &v)) return 0;
      if (type == TYP_FLOAT)
        out->f = d2f(v);
      else
        out->d = v;
      return 1;
    }
    case TYP_COMPLEX: case TYP_DCOMPLEX:
      return KWO_TextToComplex(text, out, type == TYP_COMPLEX, restore) >= 0 ? 1 : 0;
    case TYP_STRING: {
      std::string s(text);
      // One pair of matching quotes is removed, so 'abc' becomes abc. The length test keeps a lone
      // quote from being matched with itself.
      if (s.size() > 1 && (s[0] == '\'' || s[0] == '"') && s.back() == s[0]) s = s.substr(1, s.size() - 2);
      return KWO_StrStoreErrstate(&out->str, 1, s.c_str(), nullptr, MSG_SUPPRESS, nullptr);
    }
    default:
      return 0;
  }
}

// Measures the first item without reading it: "(1,2) 3" gives 5 and "12,5" gives 2. An unclosed
// parenthesis runs to the end of the text, and a text that begins with a separator gives 0.
KWO_EXPORT int KWO_ReadItemLength(const char *text) {
  const char *p = text;
  if (*p == '(') {
    while (*p && *p != ')') ++p;
    if (*p == ')') ++p;
    return static_cast<int>(p - text);
  }
  while (*p && *p != '\t' && *p != ' ' && *p != ',' && *p != '(') ++p;
  return static_cast<int>(p - text);
}

}  // extern "C"
