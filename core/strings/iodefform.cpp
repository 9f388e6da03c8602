// Free-format engines: values written in a fixed text form per type (PRINT,
// PRINTF and STRING without a format) and read as items separated by blanks,
// tabs or commas (READ, READF and READS without a format).
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwo/heap.h"
#include "kwo/strings.h"
#include "kwo/values.h"
#include "runtime/longjump.h"
#include "strings/io_internal.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"

using namespace kwo_io;

namespace {

// Field width of a type in plain and implied-print output.
int type_width(int type, bool implied) {
  // The widths agree with the column widths used in format_element. A complex value takes two real
  // columns plus 3, so COMPLEX is 2*13+3 = 29 in plain output and 2*16+3 = 35 in implied print.
  // Types not listed answer 0.
  switch (type) {
    case TYP_UNDEFINED: return 11;
    case TYP_BYTE: return 4;
    case TYP_INT: case TYP_UINT: return 8;
    case TYP_LONG: case TYP_ULONG: return 12;
    case TYP_FLOAT: return implied ? 16 : 13;
    case TYP_DOUBLE: return implied ? 25 : 16;
    case TYP_COMPLEX: return implied ? 35 : 29;
    case TYP_DCOMPLEX: return implied ? 53 : 35;
    case TYP_LONG64: case TYP_ULONG64: return 22;
    default: return 0;
  }
}

bool sign_bit(double x) { return std::signbit(x); }

// Text of a non-finite real; false for finite values or C-library spelling.
bool non_finite_text(double x, bool is_float, bool implied, char *buf, size_t sz) {
  if (std::isfinite(x)) return false;
  const char *t;
  if (std::isinf(x))
    t = is_float ? (x < 0 ? "-Inf" : "Inf") : (x < 0 ? "-Infinity" : "Infinity");
  else
    t = sign_bit(x) ? "-NaN" : "NaN";
  int w = is_float ? (implied ? 16 : 13) : (implied ? 25 : 16);
  snprintf(buf, sz, "%*s", w, t);
  return true;
}

// Formats one element into buf; answers its width for the wrap test.
int format_element(int type, const UCHAR *p, bool implied, bool nf_stdio, char *buf, size_t sz) {
  switch (type) {
    case TYP_BYTE: snprintf(buf, sz, "%4d", (int)*p); break;
    case TYP_INT: snprintf(buf, sz, "%8d", (int)*reinterpret_cast<const KWO_INT *>(p)); break;
    case TYP_UINT: snprintf(buf, sz, "%8u", (unsigned)*reinterpret_cast<const KWO_UINT *>(p)); break;
    case TYP_LONG: snprintf(buf, sz, "%12d", (int)*reinterpret_cast<const KWO_LONG *>(p)); break;
    case TYP_ULONG: snprintf(buf, sz, "%12u", (unsigned)*reinterpret_cast<const KWO_ULONG *>(p)); break;
    case TYP_LONG64: snprintf(buf, sz, "%22lld", (long long)*reinterpret_cast<const KWO_LONG64 *>(p)); break;
    case TYP_ULONG64:
      snprintf(buf, sz, "%22llu", (unsigned long long)*reinterpret_cast<const KWO_ULONG64 *>(p));
      break;
    case TYP_FLOAT: {
      float f = *reinterpret_cast<const float *>(p);
      // With nf_stdio the test for non-finite text is skipped and the number format writes the
      // value whatever it is; otherwise the number format runs only when non_finite_text wrote
      // nothing.
      if (nf_stdio || !non_finite_text(f, true, implied, buf, sz))
        KWO_RealSnprintf(buf, sz, implied ? KWO_OutputFormatFloat(f) : "%#13.6g", (double)f);
      break;
    }
    case TYP_DOUBLE: {
      double d = *reinterpret_cast<const double *>(p);
      if (nf_stdio || !non_finite_text(d, false, implied, buf, sz))
        KWO_RealSnprintf(buf, sz, implied ? KWO_OutputFormatDouble(d) : "%#16.8g", d);
      break;
    }
    case TYP_COMPLEX: {
      const KWO_COMPLEX *c = reinterpret_cast<const KWO_COMPLEX *>(p);
      KWO_ComplexFloatToText(c, buf, (int)sz, std::isfinite(c->r), std::isfinite(c->i), nf_stdio, implied ? 3 : 0);
      break;
    }
    case TYP_DCOMPLEX: {
      const KWO_DCOMPLEX *c = reinterpret_cast<const KWO_DCOMPLEX *>(p);
      KWO_ComplexDoubleToText(c, buf, (int)sz, std::isfinite(c->r), std::isfinite(c->i), nf_stdio, implied ? 3 : 0);
      break;
    }
    case TYP_POINTER:
    case TYP_OBJREF: {
      const char *name = KWO_HeapVarName(*reinterpret_cast<const KWO_HVID *>(p), type == TYP_POINTER, 1);
      snprintf(buf, sz, "%s", name ? name : "");
      return (int)strlen(buf);
    }
    default: buf[0] = 0; break;
  }
  // A text shorter than its column still counts as the full column, a longer one by its real
  // length.
  int w = type_width(type, implied);
  int l = (int)strlen(buf);
  return l > w ? l : w;
}

void strip_blanks(std::string &t) {
  std::string o;
  for (char c : t)
    if (c != ' ') o += c;
  t.swap(o);
}

}  // namespace

extern "C" {

// Writes the current item of g_state in the fixed form of its type. Scalars only add text to the
// pending record, which the driver or a later item ends; arrays outside implied-print structures
// end a record after each row.
void io_write_def_form(void) {
  State &s = g_state;
  KWO_VARIABLE *v = s.var;
  int type = v->type;
  if (type == TYP_STRUCT) KWO_Message(KWO_M_INTERR, MSG_IO_LONGJMP, "io_write_def_form: structure item");
  bool is_array = (v->flags & VAR_ARRAY) != 0;
  bool member = s.implied && s.level > 0;
  bool boolean = (v->flags & VAR_BOOLEAN) != 0;
  KWO_IOBUF *b = &KWO_IOBuffer;
  if (type == TYP_UNDEFINED) {
    if (!(v->flags & VAR_NULL)) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
    if (b->len > 0 && b->len + 5 > s.width) end_record();
    put("!NULL", 5);
    s.transfer_count++;
    return;
  }
  if (is_array) {
    // An array starts on a fresh record once this transfer has emitted one; before that it
    // continues the line of the preceding scalars. Implied structure output clears record_emitted
    // before each tag, which keeps a member array next to its tag name.
    if (s.record_emitted && b->len > 0) end_record();
    if (member) put("[", 1);
  }
  KWO_MEMINT n = s.n_elts;
  KWO_MEMINT row = 1, plane = 1;
  if (is_array) {
    KWO_ARRAY *a = v->value.arr;
    row = a->dim[0];
    plane = a->dim[1];
    // An implied-print string vector goes one element to a record. Setting plane to the vector's
    // length keeps the blank line between planes from appearing: for 3 strings the test first
    // holds at the last one, where more is false.
    if (type == TYP_STRING && s.implied && a->n_dim == 1) {
      row = 1;
      plane = a->dim[0];
    }
    if (row < 1) row = 1;
    if (plane < 1) plane = 1;
  }
  char buf[512];
  for (KWO_MEMINT i = 0; i < n; i++) {
    if (KWO_BailOut(0)) break;
    const UCHAR *p = s.data + i * s.elt_size;
    bool more = i < n - 1;
    if (type == TYP_STRING) {
      const KWO_STRING *str = reinterpret_cast<const KWO_STRING *>(p);
      KWO_MEMINT len = str->slen;
      // Numbers bring their own padding, strings do not: array elements and plain structure tags
      // get one blank between them, while scalar arguments run together, so 'a','b' prints as ab.
      bool blank = b->len > 0 && (is_array || (s.level > 0 && !s.implied));
      KWO_MEMINT w = len + (blank ? 1 : 0) + (member ? 2 : 0);
      if (b->len > 0 && b->len + w > s.width) {
        end_record();
        blank = false;
      }
      if (blank) put(" ", 1);
      if (member) put("\"", 1);
      if (len) put(str->s, len);
      if (member) {
        put("\"", 1);
        if (more) put(",", 1);
      }
    } else {
      std::string text;
      int w;
      if (boolean && type == TYP_BYTE && s.implied) {
        bool row_end = !is_array || ((i + 1) % row == 0);
        text = *p ? "true" : "false";
        if (is_array && !row_end && !member) text = *p ? "true  " : "false ";
        w = (int)text.size();
      } else {
        w = format_element(type, p, s.implied, s.stdio_non_finite, buf, sizeof buf);
        text = buf;
      }
      if (member) {
        strip_blanks(text);
        if (more) text += ", ";
        w = (int)text.size();
      }
      // A value is never split, and one wider than the record is still written, because an empty
      // record is not ended. Ten INT columns of 8 fill a width of 80; the eleventh starts a new
      // record.
      if (b->len > 0 && b->len + w > s.width) end_record();
      put(text.data(), (KWO_MEMINT)text.size());
    }
    s.transfer_count++;
    if (is_array && !member) {
      // For dimensions 2, 3, 2 a record ends after every 2 values and an empty one follows the
      // sixth, separating the planes. After the twelfth value more is false, so no blank line
      // trails.
      if ((i + 1) % row == 0) {
        end_record();
        if (more && ((i + 1) / row) % plane == 0) end_record();
      }
    }
  }
  if (is_array && member) put("]", 1);
}

// Answers how many characters were used, counting blanks, sign and leading zeros, or 0 with *out
// untouched. For "  -INF" it answers 6. Only the start of the text is matched.
int KWO_NonFiniteText(const char *text, double *out) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  // "++." and "--." spell the infinities.
  if ((p[0] == '+' || p[0] == '-') && p[1] == p[0] && p[2] == '.') {
    *out = p[0] == '-' ? -INFINITY : INFINITY;
    return (int)(p + 3 - text);
  }
  bool neg = false, plus = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    plus = *p == '+';
    p++;
  }
  while (*p == '0') p++;
  double v;
  int n;
  auto ci = [](const char *a, const char *b) { return strncasecmp(a, b, strlen(b)) == 0; };
  if (ci(p, "INF")) {
    v = INFINITY;
    n = 3;
  } else if (ci(p, "NAN")) {
    v = NAN;
    n = 3;
  } else if (p[0] == '1' && p[1] == '.' && p[2] == '#') {
    if (ci(p + 3, "INF")) {
      v = INFINITY;
      n = 6;
    } else if (ci(p + 3, "IND")) {
      v = NAN;
      n = 6;
      if (!plus) neg = true;
    } else if (ci(p + 3, "QNAN")) {
      v = NAN;
      n = 7;
    } else {
      return 0;
    }
  } else if (p[0] == '?' && p[1] == '.' && p[2] == '0') {
    v = NAN;
    n = 3;
  } else {
    return 0;
  }
  *out = std::copysign(v, neg ? -1.0 : 1.0);
  return (int)(p + n - text);
}

int KWO_StrToNonFinite(const char *text, void *out, int is_float) {
  double v;
  if (!KWO_NonFiniteText(text, &v)) return 0;
  if (is_float)
    *static_cast<float *>(out) = (float)v;
  else
    *static_cast<double *>(out) = v;
  return 1;
}

}  // extern "C"

namespace {

bool is_sep(char c) { return c == ' ' || c == '\t' || c == ','; }

[[noreturn]] void conversion_error(KWO_MEMINT i) {
  // The clearing must come first because the message does not return. Elements before i keep the
  // values already read.
  KWO_IOClearItemRest(i);
  KWO_MessageFileError(KWO_M_FILE_FREADERR, g_state.unit, unit_file_name(), MSG_IO_LONGJMP);
  throw kwo::LongJump{kwo::JUMP_IO_ERROR};  // not reached: the message long-jumps
}

// Binary digits into an unsigned value; false when none.
bool read_binary(const char *t, uint64_t *out) {
  uint64_t v = 0;
  int n = 0;
  for (; *t == '0' || *t == '1'; t++, n++) v = (v << 1) | (uint64_t)(*t - '0');
  *out = v;
  return n > 0;
}

// Exponent letters D and d become E for the C scan.
void fixup_number(std::string &t) {
  for (size_t k = 0; k < t.size(); k++) {
    char c = t[k];
    if (c == 'd' || c == 'D') {
      char nx = k + 1 < t.size() ? t[k + 1] : 0;
      // Only a D followed by a digit or sign is taken as an exponent: 1.5D3 becomes 1.5E3, while a
      // trailing D stays as it is.
      if (isdigit((unsigned char)nx) || nx == '+' || nx == '-') t[k] = 'E';
    }
  }
}

// Gives the value as 64 bits, a negative one in two's complement, and leaves the narrowing to
// store_integer: -0x10 gives 2^64 - 16, which an INT stores as -16.
bool parse_integer(const std::string &item, int type, uint64_t *out) {
  const char *t = item.c_str();
  bool neg = false;
  const char *q = t;
  if (*q == '+' || *q == '-') {
    neg = *q == '-';
    q++;
  }
  int base = 10;
  // A prefix counts only with a valid digit behind it; a bare 0x goes on to the decimal scan.
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && isxdigit((unsigned char)q[2])) {
    base = 16;
    q += 2;
  } else if (q[0] == '0' && (q[1] == 'o' || q[1] == 'O') && q[2] >= '0' && q[2] <= '7') {
    base = 8;
    q += 2;
  } else if (q[0] == '0' && (q[1] == 'b' || q[1] == 'B') && (q[2] == '0' || q[2] == '1')) {
    uint64_t v;
    if (!read_binary(q + 2, &v)) return false;
    *out = neg ? (uint64_t)0 - v : v;
    return true;
  }
  if (base == 10) {
    // The scan of the type conversions (a fraction or exponent after the
    // digits is left over; the 64-bit types wrap rather than saturate).
    KWO_ULONG64 v;
    // Passes t, not q: the scan gets the sign with the digits, and neg is not applied on this
    // path.
    if (!KWO_ScanDecimalInteger(t, type, &v)) return false;
    *out = v;
    return true;
  }
  char *end;
  unsigned long long v = strtoull(q, &end, base);
  if (end == q) return false;
  *out = neg ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
  return true;
}

// Keeps the low bits that fit the type: 0x12C (300) in a BYTE becomes 44, and 0xFFFF in an INT
// becomes -1.
void store_integer(int type, UCHAR *p, uint64_t v) {
  switch (type) {
    case TYP_BYTE: *p = (UCHAR)v; break;
    case TYP_INT: *reinterpret_cast<KWO_INT *>(p) = (KWO_INT)(uint16_t)v; break;
    case TYP_UINT: *reinterpret_cast<KWO_UINT *>(p) = (KWO_UINT)v; break;
    case TYP_LONG: *reinterpret_cast<KWO_LONG *>(p) = (KWO_LONG)(uint32_t)v; break;
    case TYP_ULONG: *reinterpret_cast<KWO_ULONG *>(p) = (KWO_ULONG)v; break;
    case TYP_LONG64: *reinterpret_cast<KWO_LONG64 *>(p) = (KWO_LONG64)v; break;
    case TYP_ULONG64: *reinterpret_cast<KWO_ULONG64 *>(p) = (KWO_ULONG64)v; break;
    default: break;
  }
}

}  // namespace

extern "C" {

// Fills the current item from separated text. What is left of a record stays in KWO_IOBuffer for
// the next element or argument, so one line can serve several variables.
void io_read_def_form(void) {
  State &s = g_state;
  KWO_VARIABLE *v = s.var;
  int type = v->type;
  if (type == TYP_STRUCT) KWO_Message(KWO_M_INTERR, MSG_IO_LONGJMP, "io_read_def_form: structure item");
  if (type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  // The old texts are released up front because each descriptor is overwritten below without
  // another release.
  if (type == TYP_STRING) KWO_StrDelete(reinterpret_cast<KWO_STRING *>(s.data), s.n_elts);
  KWO_IOBUF *b = &KWO_IOBuffer;
  for (KWO_MEMINT i = 0; i < s.n_elts; i++) {
    if (KWO_BailOut(0)) break;
    UCHAR *p = s.data + i * s.elt_size;
    if (!s.record_read || b->len <= 0) read_record(i);
    if (type == TYP_STRING) {
      KWO_STRING *str = reinterpret_cast<KWO_STRING *>(p);
      // A string takes all that remains of the record, separators included, and an empty record
      // yields an empty string rather than being skipped.
      std::string rest(b->cur, (size_t)b->len);
      *str = KWO_STRING{0, 0, nullptr};
      KWO_StrStore(str, rest.c_str());
      b->cur += b->len;
      b->len = 0;
      s.transfer_count++;
      continue;
    }
    // Skip separators, reading records as needed.
    for (;;) {
      // A run of separators counts as one gap, so 1,,2 holds two items. Records holding nothing
      // else are passed over until one has an item or read_record fails.
      while (b->len > 0 && is_sep(*b->cur)) {
        b->cur++;
        b->len--;
      }
      if (b->len > 0) break;
      read_record(i);
    }
    // KWO_ReadItemLength is given no length, so the text needs its end marked; the buffer has
    // spare bytes past its capacity for this.
    b->cur[b->len] = 0;
    int ilen = KWO_ReadItemLength(b->cur);
    // At least one character is consumed, so the scan always moves on.
    if (ilen <= 0) ilen = 1;
    if (ilen > b->len) ilen = (int)b->len;
    std::string item(b->cur, (size_t)ilen);
    b->cur += ilen;
    b->len -= ilen;
    switch (type) {
      case TYP_FLOAT:
      case TYP_DOUBLE: {
        double d;
        // D exponents are rewritten only after both other forms have failed. strtod may stop
        // early: 12abc is read as 12, and only a text without a leading number is an error.
        if (parse_real_fast(item, &d) || KWO_StrToNonFinite(item.c_str(), &d, 0)) {
        } else {
          fixup_number(item);
          char *end;
          d = strtod(item.c_str(), &end);
          if (end == item.c_str()) conversion_error(i);
        }
        if (type == TYP_FLOAT)
          *reinterpret_cast<float *>(p) = (float)d;
        else
          *reinterpret_cast<double *>(p) = d;
        break;
      }
      case TYP_COMPLEX:
      case TYP_DCOMPLEX: {
        fixup_number(item);
        std::string tmp = item;
        double buf2[2];
        if (KWO_TextToComplex(tmp.data(), buf2, type == TYP_COMPLEX, 0) < 0) conversion_error(i);
        memcpy(p, buf2, (size_t)s.elt_size);
        break;
      }
      case TYP_POINTER:
      case TYP_OBJREF:
        conversion_error(i);
      default: {
        uint64_t iv;
        if (!parse_integer(item, type, &iv)) conversion_error(i);
        store_integer(type, p, iv);
        break;
      }
    }
    s.transfer_count++;
  }
}

}  // extern "C"
