// The explicitly formatted output and input engines: they walk the compiled
// format over the values of the running transfer, one data code per value.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <string>

#include "kwo/exec.h"
#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/values.h"
#include "strings/fmt_internal.h"
#include "strings/io_internal.h"

using kwo_io::g_state;
using namespace kwo_fmt;

namespace {

// Walks the token list in g, moving values between the running transfer and the record held in
// this buffer. A first call without an item compiles the format and goes on to the first code that
// needs a value; later calls bring one item each. g.cur and g.rep_ctr keep the place between
// calls, so an item can start in the middle of a repeat count. take_value and next_value, or the
// end of a date group, keep that place in step with idx.
KWO_IOBUF &B = KWO_IOBuffer;

// Current item: element type (complex values split into their parts), value
// count, value size and the next value's index.
int etype;
KWO_MEMINT nvals, esz, idx;
KWO_MEMINT cursor;  // output cursor within the record
KWO_MEMINT rec_len, rpos;  // input record length and read position
// Parts of the current date value: on output filled at C( for the calendar codes to read, on input
// gathered by them and turned into a value at the closing parenthesis.
KWO_CALDATE date;
bool date_pm;

bool have_item() { return g_state.var != nullptr; }
bool item_left() { return have_item() && idx < nvals; }
UCHAR *elt() { return g_state.data + idx * esz; }

void setup_item(bool input) {
  KWO_VARIABLE *v = g_state.var;
  etype = v->type;
  // Only output needs a defined variable; on input store_value treats an undefined one as
  // TYP_FLOAT.
  if (!input && etype == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_IO_LONGJMP);
  if (etype == TYP_STRUCT) KWO_MessageVE_NOSTRUCT(v, MSG_IO_LONGJMP);
  nvals = g_state.n_elts;
  esz = g_state.elt_size;
  if (etype == TYP_COMPLEX || etype == TYP_DCOMPLEX) {
    etype = etype == TYP_COMPLEX ? TYP_FLOAT : TYP_DOUBLE;
    // Three TYP_COMPLEX elements become six TYP_FLOAT values of half the size, so each part takes
    // a data code of its own and elt() steps from part to part.
    nvals *= 2;
    esz /= 2;
  }
  idx = 0;
}

std::string strf(const char *fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  // n is the full length even when small was too short, so the second round knows its size. A
  // negative n, from a failed conversion, gives an empty string.
  if (n < (int)sizeof small) return std::string(small, n > 0 ? (size_t)n : 0);
  std::string big((size_t)n + 1, '\0');
  va_start(ap, fmt);
  vsnprintf(&big[0], big.size(), fmt, ap);
  va_end(ap);
  big.resize((size_t)n);
  return big;
}

bool is_int_type(int t) {
  return t == TYP_BYTE || t == TYP_INT || t == TYP_UINT || t == TYP_LONG || t == TYP_ULONG || t == TYP_LONG64 ||
         t == TYP_ULONG64;
}

// Default widths of I, O, z, Z and B by the type that selects them.
int64_t default_int_width(int type, bool bin) {
  switch (type) {
    case TYP_BYTE: return bin ? 8 : 7;
    case TYP_INT: case TYP_UINT: return bin ? 16 : 7;
    case TYP_LONG64: case TYP_ULONG64: return bin ? 64 : 22;
    default: return bin ? 32 : 12;
  }
}

// ------------------------------------------------------------- output

void ensure(KWO_MEMINT n) {
  if (!B.start) KWO_IOBufInit();
  // The two extra bytes are for the newline and the terminating zero that record_end adds.
  if (n + 2 > B.capacity) KWO_IOBufGrow(&B, n + 2, 1, nullptr, "to resize output buffer", MSG_IO_LONGJMP, nullptr);
}

void move_to(KWO_MEMINT c) {
  if (c < 0) c = 0;
  ensure(c);
  // Moving right past the end fills with blanks and lengthens the record, even if nothing is
  // written there. Moving left keeps the text, and later writes replace it.
  if (c > B.len) {
    memset(B.start + B.len, ' ', (size_t)(c - B.len));
    B.len = c;
  }
  cursor = c;
  B.cur = B.start + cursor;
}

void write_at(const char *s, KWO_MEMINT n) {
  move_to(cursor);
  ensure(cursor + n);
  memcpy(B.start + cursor, s, (size_t)n);
  cursor += n;
  if (cursor > B.len) B.len = cursor;
  B.cur = B.start + cursor;
}
void write_at(const std::string &s) { write_at(s.data(), (KWO_MEMINT)s.size()); }

// n copies of one character at the cursor.
void write_fill(char ch, KWO_MEMINT n) {
  move_to(cursor);
  ensure(cursor + n);
  memset(B.start + cursor, ch, (size_t)n);
  cursor += n;
  if (cursor > B.len) B.len = cursor;
  B.cur = B.start + cursor;
}

// A field of the given width: asterisks when the text does not fit (keep_right:
// the rightmost characters instead).
void write_field(const std::string &text, int64_t width, bool keep_right = false) {
  if (width > 0 && (int64_t)text.size() > width) {
    if (keep_right)
      write_at(text.substr(text.size() - (size_t)width));
    else
      write_at(std::string((size_t)width, '*'));
    return;
  }
  write_at(text);
}

void record_end(bool final) {
  cursor = B.len;
  // A $ in the format holds back the newline of the very last record only; final alone is not
  // enough while further items are to come.
  bool lf = g_state.newline && !(g.n_dollar && final && g_state.leaves_left == 0);
  if (lf) {
    ensure(B.len + 1);
    B.start[B.len++] = '\n';
  }
  // An empty record without a newline is dropped unless the format has a $. The callback gets the
  // text with a zero behind it that len does not count.
  if (B.len > 0 || g.n_dollar) {
    B.start[B.len] = 0;
    B.cur = B.start + B.len;
    g_state.out_cb(&B, g_state.out_data);
    g_state.record_emitted = true;
  }
  B.len = 0;
  B.cur = B.start;
  cursor = 0;
}

// Yields for example %0+*.*, to which the caller adds the conversion letter; the arguments are
// then width, digits and value, the first two as int. The # keeps the decimal point of real
// values, and for g the trailing zeros.
std::string prefix(const Token &t, bool digits, bool real) {
  std::string f = "%";
  if (real) f += '#';
  if (t.zero && !t.minus) f += '0';
  if (t.plus) f += '+';
  if (t.minus) f += '-';
  f += '*';
  if (digits || real) f += ".*";
  return f;
}

void write_int(const Token &t, int code) {
  int ctype, deftype;
  int64_t sv = 0;
  uint64_t uv = 0;
  UCHAR *e = elt();
  switch (etype) {
    case TYP_BYTE: ctype = TYP_LONG; sv = *e; deftype = TYP_BYTE; break;
    case TYP_INT: {
      int16_t v;
      memcpy(&v, e, 2);
      ctype = TYP_LONG;
      sv = code == C_I ? v : (int64_t)(uint16_t)v;
      deftype = TYP_INT;
      break;
    }
    case TYP_UINT: { uint16_t v; memcpy(&v, e, 2); ctype = TYP_LONG; sv = v; deftype = TYP_UINT; break; }
    case TYP_LONG: { int32_t v; memcpy(&v, e, 4); ctype = TYP_LONG; sv = v; deftype = TYP_LONG; break; }
    case TYP_ULONG: { uint32_t v; memcpy(&v, e, 4); ctype = TYP_ULONG; uv = v; deftype = TYP_ULONG; break; }
    case TYP_LONG64: memcpy(&sv, e, 8); ctype = TYP_LONG64; deftype = TYP_LONG64; break;
    case TYP_ULONG64: memcpy(&uv, e, 8); ctype = TYP_ULONG64; deftype = TYP_ULONG64; break;
    default:
      // The remaining types are converted to TYP_LONG64 but take the default width of TYP_LONG,
      // which is 12.
      KWO_ConvertRun(e, &sv, 1, etype, TYP_LONG64, KWO_CONVERT_NORMAL);
      ctype = TYP_LONG64;
      deftype = TYP_LONG;
      break;
  }
  int64_t width = t.width < 0 ? default_int_width(deftype, false) : t.width;
  bool wide = ctype == TYP_LONG64 || ctype == TYP_ULONG64;
  const char *letter;
  switch (code) {
    case C_I: letter = ctype == TYP_LONG ? "d" : ctype == TYP_ULONG ? "u" : ctype == TYP_LONG64 ? "lld" : "llu"; break;
    case C_O: letter = wide ? "llo" : "o"; break;
    case C_zl: letter = wide ? "llx" : "x"; break;
    default: letter = wide ? "llX" : "X"; break;
  }
  std::string f;
  bool digits = width > 0 && t.digits >= 0;
  // With width 0 the number takes just the room it needs, and digits and the zero and minus flags
  // are left out.
  if (width > 0)
    f = prefix(t, digits, false) + letter;
  else
    f = std::string("%") + (t.plus ? "+" : "") + letter;
  int w = (int)width, d = (int)t.digits;
  std::string text;
  bool is_signed = ctype == TYP_LONG || ctype == TYP_LONG64;
  bool unsigned_conv = code != C_I;
  if (ctype == TYP_LONG || ctype == TYP_ULONG) {
    // The argument passed to strf has to match the length in letter, 32 bits for d, u, o and x and
    // 64 bits for the ll forms, as a variadic call does not convert between them.
    uint32_t u32 = ctype == TYP_LONG ? (uint32_t)(int32_t)sv : (uint32_t)uv;
    int32_t s32 = (int32_t)u32;
    if (width > 0) {
      if (digits)
        text = (is_signed && !unsigned_conv) ? strf(f.c_str(), w, d, s32) : strf(f.c_str(), w, d, u32);
      else
        text = (is_signed && !unsigned_conv) ? strf(f.c_str(), w, s32) : strf(f.c_str(), w, u32);
    } else {
      text = (is_signed && !unsigned_conv) ? strf(f.c_str(), s32) : strf(f.c_str(), u32);
    }
  } else {
    unsigned long long u64 = ctype == TYP_LONG64 ? (unsigned long long)sv : (unsigned long long)uv;
    long long s64 = (long long)u64;
    if (ctype == TYP_LONG64) s64 = (long long)sv;
    bool sg = is_signed && !unsigned_conv;
    if (width > 0) {
      if (digits)
        text = sg ? strf(f.c_str(), w, d, s64) : strf(f.c_str(), w, d, u64);
      else
        text = sg ? strf(f.c_str(), w, s64) : strf(f.c_str(), w, u64);
    } else {
      text = sg ? strf(f.c_str(), s64) : strf(f.c_str(), u64);
    }
  }
  write_field(text, width);
}

void write_bin(const Token &t) {
  UCHAR *e = elt();
  int type = etype;
  int64_t v64 = 0;
  const void *vp = e;
  int deftype = etype;
  if (!is_int_type(etype)) {
    KWO_ConvertRun(e, &v64, 1, etype, TYP_LONG64, KWO_CONVERT_NORMAL);
    type = TYP_LONG64;
    vp = &v64;
    deftype = TYP_LONG;
  }
  int64_t width = t.width < 0 ? default_int_width(deftype, true) : t.width;
  std::string buf((size_t)std::max<int64_t>(width, 64) + 260, '\0');
  KWO_BinFmtOutput(&buf[0], width, t.digits, t.zero, t.minus, type, vp);
  std::string text(buf.c_str());
  // KWO_BinFmtOutput does not cut a number, so one that is too long is caught here: 9 is 1001 and
  // gives *** in a field of 3.
  write_field(text, width);
}

const char *nonfinite_text(double d, bool plus, bool float_defaults) {
  bool nan = std::isnan(d), neg = std::signbit(d);
  if (float_defaults) {
    if (nan) return neg ? "-NaN" : plus ? "+NaN" : "NaN";
    return neg ? "-Inf" : plus ? "+Inf" : "Inf";
  }
  if (nan) return neg ? "-NaN" : plus ? "+NaN" : "NaN";
  return neg ? "-Infinity" : plus ? "+Infinity" : "Infinity";
}

void write_real_value(const Token &t, int code, double d, bool float_defaults, int64_t def_w, int64_t def_d) {
  int64_t width = t.width < 0 ? def_w : t.width;
  int64_t digits = t.digits < 0 ? def_d : t.digits;
  const char *letter = code == C_F || code == C_SF ? "f" : code == C_el ? "e" : code == C_Eu ? "E" : code == C_gl ? "g" : "G";
  if (!std::isfinite(d) && !g_state.stdio_non_finite) {
    std::string nt = nonfinite_text(d, t.plus, float_defaults);
    if (width <= 0) {
      write_at(nt);
      return;
    }
    std::string field;
    if ((int64_t)nt.size() >= width) {
      field = nt;
    } else if (t.minus) {
      field = nt + std::string((size_t)(width - (int64_t)nt.size()), ' ');
    } else if (t.zero) {
      // Zeros go between the sign and the name: -Inf in width 8 becomes -0000Inf.
      bool sign = nt[0] == '+' || nt[0] == '-';
      std::string zeros((size_t)(width - (int64_t)nt.size()), '0');
      field = sign ? nt.substr(0, 1) + zeros + nt.substr(1) : zeros + nt;
    } else {
      field = std::string((size_t)(width - (int64_t)nt.size()), ' ') + nt;
    }
    write_field(field, width);
    return;
  }
  std::string text;
  const bool finite = std::isfinite(d);
  if (width > 0) {
    if (!finite || !kwo_io::format_real(text, d, letter[0], (int)width, (int)digits, t.plus, t.minus,
                                        t.zero && !t.minus, true))
      text = strf((prefix(t, true, true) + letter).c_str(), (int)width, (int)digits, d);
  } else if (!finite || !kwo_io::format_real(text, d, letter[0], 0, t.digits >= 1 ? (int)t.digits : -1, t.plus,
                                             false, false, false)) {
    // Width 0 makes no use of def_d: when the format gives no digits, the C conversion applies its
    // own precision of six.
    std::string f = std::string("%") + (t.plus ? "+" : "");
    if (t.digits >= 1) f += "0." + std::to_string(t.digits);
    f += letter;
    text = strf(f.c_str(), d);
  }
  write_field(text, width);
}

void write_real(const Token &t, int code) {
  double d;
  KWO_ConvertRun(elt(), &d, 1, etype, TYP_DOUBLE, KWO_CONVERT_NORMAL);
  bool fd = etype == TYP_FLOAT;
  // A TYP_FLOAT value gets 15 columns and 7 digits by default, everything else, integers included,
  // 25 and 16.
  write_real_value(t, code, d, fd, fd ? 15 : 25, fd ? 7 : 16);
}

// A string field: padded on the left (right with left-justify), cut when longer.
void write_string(const Token &t, const std::string &s, int64_t def_width) {
  int64_t width = t.width < 0 ? def_width : t.width;
  if (width < 1) width = (int64_t)s.size();
  if ((int64_t)s.size() >= width) {
    write_at(s.data(), (KWO_MEMINT)width);
    return;
  }
  // The field goes straight into the record: a wide field costs the record
  // buffer only (whose growth is bounded and reported), no copies beside it.
  move_to(cursor);
  ensure(cursor + width);
  KWO_MEMINT pad = (KWO_MEMINT)(width - (int64_t)s.size());
  if (t.minus) {
    write_at(s);
    write_fill(' ', pad);
  } else {
    write_fill(' ', pad);
    write_at(s);
  }
}

std::string element_string() {
  if (etype == TYP_STRING) {
    auto *s = reinterpret_cast<KWO_STRING *>(elt());
    return s->slen ? std::string(s->s, (size_t)s->slen) : std::string();
  }
  KWO_STRING tmp = {0, 0, nullptr};
  KWO_ConvertRun(elt(), &tmp, 1, etype, TYP_STRING, KWO_CONVERT_NORMAL);
  std::string r = tmp.slen ? std::string(tmp.s, (size_t)tmp.slen) : std::string();
  KWO_StrDelete(&tmp, 1);
  return r;
}

// Gives the index into g.names as default_names lays them out, for example 4 for C_DWA_C. Codes
// outside the month and weekday ranges count as AM/PM, so callers test for a name code first.
int name_list(int code) {
  if (code >= C_MOA_U && code <= C_MOA_L) return code - C_MOA_U;
  if (code >= C_DWA_U && code <= C_DWA_L) return 3 + code - C_DWA_U;
  return 6 + code - C_APA_U;
}

void write_calendar(const Token &t, int code) {
  if ((code >= C_MOA_U && code <= C_MOA_L) || (code >= C_DWA_U && code <= C_APA_L)) {
    int list = name_list(code), i;
    if (list < 3)
      i = date.month - 1;
    else if (list < 6)
      i = KWO_DayOfWeek(&date);
    else
      i = date.hour < 12 ? 0 : 1;
    // A given list may be shorter than the calendar needs; the missing names come out empty.
    std::string name = i >= 0 && i < g.name_count[list] ? g.names[list][i] : "";
    write_string(t, name, list < 6 ? 3 : 2);
    return;
  }
  if (code == C_SF) {
    Token tt = t;
    if (tt.digits < 0 && tt.width < 0) tt.digits = 2;
    write_real_value(tt, C_SF, date.second, false, 5, 2);
    return;
  }
  int64_t v = 0;
  switch (code) {
    case C_MOI: v = date.month; break;
    case C_DI: v = date.day; break;
    case C_YI: v = date.year; break;
    case C_HI: v = date.hour; break;
    // Hours 0 and 12 both show as 12, and 15 shows as 3.
    case C_hI: v = date.hour % 12 == 0 ? 12 : date.hour % 12; break;
    case C_MI: v = date.minute; break;
    // Cut and not rounded, so 59.9 seconds show as 59 and not as 60.
    default: v = (int64_t)std::trunc(date.second); break;
  }
  int64_t width = t.width < 0 ? (code == C_YI ? 4 : 2) : t.width;
  std::string text;
  bool digits = width > 0 && t.digits >= 0;
  if (width > 0) {
    std::string f = prefix(t, digits, false) + "d";
    text = digits ? strf(f.c_str(), (int)width, (int)t.digits, (int)v) : strf(f.c_str(), (int)width, (int)v);
  } else {
    text = strf(t.plus ? "%+d" : "%d", (int)v);
  }
  // A year too long for its field keeps its last digits instead of turning into asterisks: 1999
  // with CYI2 gives 99.
  write_field(text, width, code == C_YI);
}

// Leaves the call when the value stream of the item is used up: the next item
// goes on at this token, or the last record ends.
bool out_item_done() {
  // Nothing is written or moved while items remain, so the open record and g.cur wait for the next
  // call.
  if (g_state.leaves_left > 0) return true;
  g.cur = g.end_tok;
  record_end(true);
  g.cur = g.rev_tok;
  return true;
}

void take_value() {
  // A zero counter means that the token is met afresh. For 3I5 the counter goes to 2, 1 and 0 as
  // values are taken, and next_value leaves the token at 0; what remains of it carries over to the
  // next item.
  if (g.rep_ctr == 0) g.rep_ctr = g.tok[g.cur].rep;
  g.rep_ctr--;
}

void next_value() {
  idx++;
  g_state.transfer_count++;
  if (g.rep_ctr == 0) g.cur++;
}

// Steps over a group's opening parenthesis, setting how often the group is
// still to repeat, or over its closing one, back into the group while repeats
// remain.
void step_paren(Token &t) {
  if (t.code == C_LPAR) {
    // For 3(...) remaining starts at 2, so the closing parenthesis jumps back twice. The jump goes
    // behind the opening token, as passing over it would set the count again; inner groups are
    // entered through theirs and start anew in each pass.
    t.remaining = t.rep - 1;
    g.cur++;
    return;
  }
  Token &o = g.tok[t.group];
  // The outermost group does not repeat here: its closing parenthesis leads on to end_tok, where
  // the record ends and the walk goes back to rev_tok.
  if (t.group != 0 && o.remaining > 0) {
    o.remaining--;
    g.cur = t.group + 1;
  } else {
    g.cur++;
  }
}

void output_walk() {
  for (;;) {
    if (KWO_BailOut(0)) return;
    int i = g.cur;
    Token &t = g.tok[i];
    if (i == g.end_tok) {
      if (!have_item() && g_state.leaves_left > 0) {
        KWO_Message(KWO_M_FMT_LOOP, MSG_IO_LONGJMP);
      }
      bool final = !item_left();
      record_end(final);
      g.cur = g.rev_tok;
      if (final) return;
      // The part repeated from rev_tok takes no values, so going on would write records without
      // end.
      if (g.rev_data == 0) KWO_Message(KWO_M_FMT_LOOP, MSG_IO_LONGJMP);
      continue;
    }
    switch (t.code) {
      case C_TEXT:
      case C_H:
        // Each escape and each %% gets shorter in translation, so equal lengths mean that the text
        // can be written as it is.
        if (t.printf_style && t.raw_len != t.len)
          write_at(translate_text(t));
        else
          write_at(t.text, t.raw_len);
        g.cur++;
        break;
      case C_LPAR:
      case C_RPAR:
        step_paren(t);
        break;
      case C_SLASH:
        for (int64_t k = 0; k < t.rep; k++) record_end(false);
        g.cur++;
        break;
      case C_COLON:
        // Ends the output if all values are used. On the opening call or between items it only
        // returns, and the colon is met again once the next item is there.
        if (!item_left()) {
          if (!have_item()) return;
          out_item_done();
          return;
        }
        g.cur++;
        break;
      case C_DOLLAR:
        g.cur++;
        break;
      case C_X:
        move_to(cursor + t.rep);
        g.cur++;
        break;
      case C_T:
        move_to(t.width - 1);
        g.cur++;
        break;
      case C_TL:
        move_to(cursor - t.width);
        g.cur++;
        break;
      case C_TR:
        move_to(cursor + t.width);
        g.cur++;
        break;
      case C_DATE_END: {
        int open = t.group;
        // The value counts as done only here, since the calendar codes in between were still using
        // it. With repeats left the walk goes back to C( itself, which checks for the next value
        // and takes it.
        idx++;
        g_state.transfer_count++;
        g.cur = g.rep_ctr != 0 ? open : i + 1;
        break;
      }
      default:
        if (t.code >= C_MOA_U) {
          write_calendar(t, t.code);
          g.cur++;
          break;
        }
        // Data codes.
        if (!item_left()) {
          if (!have_item()) return;
          out_item_done();
          return;
        }
        take_value();
        switch (t.code) {
          case C_I: case C_O: case C_zl: case C_Zu: write_int(t, t.code); break;
          case C_B: write_bin(t); break;
          case C_F: case C_el: case C_Eu: case C_gl: case C_Gu: write_real(t, t.code); break;
          case C_A: write_string(t, element_string(), -1); break;
          case C_Q: move_to(cursor + 1); break;
          case C_DATE: {
            double jd;
            KWO_ConvertRun(elt(), &jd, 1, etype, TYP_DOUBLE, KWO_CONVERT_NORMAL);
            KWO_JulianToCalendar(jd, &date);
            g.cur = i + 1;
            continue;
          }
          default: KWO_Message(KWO_M_INTERR, MSG_IO_LONGJMP, "KWO_FmtOutput");
        }
        next_value();
        break;
    }
  }
}

// ------------------------------------------------------------- input

void read_rec() {
  // read_record is told the element reached, while idx counts the parts of complex values, hence
  // the division by 2.
  kwo_io::read_record(have_item() ? idx / (esz && g_state.elt_size != esz ? 2 : 1) : 0);
  rec_len = B.len;
  rpos = 0;
}

// Counts whole elements: after three parts of a complex array it gives 1, the element that is only
// half read.
KWO_MEMINT clear_index() { return (g_state.elt_size != esz) ? idx / 2 : idx; }

[[noreturn]] void fail_eor() {
  // Has to come before the message, which does not return here.
  KWO_IOClearItemRest(clear_index());
  KWO_Message(KWO_M_FMT_EOR, MSG_IO_LONGJMP, g_state.unit);
  throw 0;
}

[[noreturn]] void fail_data(int code, const std::string &field) {
  KWO_IOClearItemRest(clear_index());
  KWO_Message(KWO_M_FMT_DATAMIS, MSG_IO_LONGJMP, kCodeInfo[code].name, field.c_str());
  throw 0;
}

// Cuts a numeric field: up to width characters, ending early at a comma;
// with width 0 the next blank-delimited word. The field lives in one buffer
// reused from call to call (valid until the next cut).
const std::string &cut_field(int64_t width) {
  static std::string f;
  const char *r = B.start;
  KWO_MEMINT a, b;
  if (width > 0) {
    if (rpos >= rec_len) fail_eor();
    a = rpos;
    b = rec_len - a < width ? rec_len : a + width;
    // With 12,345 and a width of 5 the first field is 12 and the position moves behind the comma,
    // so the next field reads 345.
    const void *comma = std::memchr(r + a, ',', static_cast<size_t>(b - a));
    if (comma) {
      b = static_cast<const char *>(comma) - r;
      rpos = b + 1;
    } else {
      rpos = b;
    }
  } else {
    while (rpos < rec_len && (r[rpos] == ' ' || r[rpos] == '\t' || r[rpos] == ',')) rpos++;
    if (rpos >= rec_len) fail_eor();
    a = rpos;
    while (rpos < rec_len && r[rpos] != ' ' && r[rpos] != '\t' && r[rpos] != ',') rpos++;
    b = rpos;
  }
  f.assign(r + a, static_cast<size_t>(b - a));
  return f;
}

// True for an empty field too, such as two adjacent commas give; read_int and read_real take it as
// 0.
bool blank(const std::string &f) {
  for (char c : f)
    if (c != ' ' && c != '\t') return false;
  return true;
}

// Integer text in the given base; false when no digits were taken.
bool parse_int(const std::string &f, int base, bool is_unsigned, int64_t *sv, uint64_t *uv) {
  // strtoll and strtoull skip blanks in front and stop at the first character that does not fit,
  // so 12ab in base 10 gives 12 and is accepted.
  const char *s = f.c_str();
  char *end;
  errno = 0;
  if (is_unsigned)
    *uv = strtoull(s, &end, base);
  else
    *sv = strtoll(s, &end, base);
  return end != s;
}

bool parse_real(const std::string &field, double *d) {
  if (kwo_io::parse_real_fast(field, d)) return true;
  if (KWO_StrToNonFinite(field.c_str(), d, 0)) return true;
  std::string f = field;
  for (size_t i = 0; i < f.size(); i++) {
    // strtod does not take D for an exponent, so 1D2x is read as 1E2x and gives 100. A letter
    // without a digit or sign behind it is blanked and ends the number: 12Ex gives 12.
    if (f[i] == 'd' || f[i] == 'D') f[i] = 'E';
    if ((f[i] == 'e' || f[i] == 'E') && !(i + 1 < f.size() && (isdigit((unsigned char)f[i + 1]) || f[i + 1] == '+' || f[i + 1] == '-')))
      f[i] = ' ';
  }
  const char *s = f.c_str();
  char *end;
  *d = strtod(s, &end);
  return end != s;
}

void store_value(const void *v, int from) {
  UCHAR *e = elt();
  if (etype == TYP_STRING) KWO_StrDelete(reinterpret_cast<KWO_STRING *>(e), 1);
  KWO_ConvertRun(v, e, 1, from, etype == TYP_UNDEFINED ? TYP_FLOAT : etype, KWO_CONVERT_NORMAL);
}

void store_string(const char *text) {
  KWO_STRING tmp = {0, 0, nullptr};
  KWO_StrStore(&tmp, text);
  if (etype == TYP_STRING) {
    auto *e = reinterpret_cast<KWO_STRING *>(elt());
    // The element takes over the text of tmp by plain copy, so tmp must not be deleted on this
    // path.
    KWO_StrDelete(e, 1);
    *e = tmp;
    return;
  }
  try {
    KWO_ConvertRun(&tmp, elt(), 1, TYP_STRING, etype, KWO_CONVERT_NORMAL);
  } catch (...) {
    KWO_StrDelete(&tmp, 1);
    throw;
  }
  KWO_StrDelete(&tmp, 1);
}

void read_int(const Token &t, int code) {
  int rtype, deftype;
  switch (etype) {
    // Narrow integers are read as TYP_LONG and brought to their own type by store_value, yet they
    // keep the default width of that type.
    case TYP_BYTE: case TYP_INT: case TYP_UINT: case TYP_LONG: rtype = TYP_LONG; deftype = etype; break;
    case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64: rtype = etype; deftype = etype; break;
    default: rtype = TYP_LONG; deftype = TYP_LONG; break;
  }
  if (code == C_B) {
    int btype = is_int_type(etype) ? etype : TYP_LONG;
    int64_t width = t.width < 0 ? default_int_width(is_int_type(etype) ? etype : TYP_LONG, true) : t.width;
    const std::string &f = cut_field(width);
    uint64_t v = 0;
    // Text behind the bits is ignored. A field without a single bit, even a blank one, is a
    // mismatch, whereas the other integer codes read blank as 0.
    if (!KWO_BinFmtRead(f.c_str(), 1, btype, &v)) fail_data(code, f);
    store_value(&v, btype);
    return;
  }
  int64_t width = t.width < 0 ? default_int_width(deftype, false) : t.width;
  const std::string &f = cut_field(width);
  int base = code == C_I ? 10 : code == C_O ? 8 : 16;
  // With O, z and Z the text is parsed without a sign, so FFFFFFFF read by Z becomes -1 in a
  // TYP_LONG.
  bool uns = rtype == TYP_ULONG || rtype == TYP_ULONG64 || code != C_I;
  int64_t sv = 0;
  uint64_t uv = 0;
  if (!parse_int(f, base, uns, &sv, &uv)) {
    if (!blank(f)) fail_data(code, f);
    sv = 0;
    uv = 0;
  }
  if (uns) sv = (int64_t)uv;
  switch (rtype) {
    case TYP_LONG: { int32_t v = (int32_t)(uint32_t)(uint64_t)sv; store_value(&v, TYP_LONG); break; }
    case TYP_ULONG: { uint32_t v = (uint32_t)(uint64_t)sv; store_value(&v, TYP_ULONG); break; }
    case TYP_LONG64: store_value(&sv, TYP_LONG64); break;
    default: { uint64_t v = (uint64_t)sv; store_value(&v, TYP_ULONG64); break; }
  }
}

void read_real(const Token &t, int code) {
  bool fd = etype == TYP_FLOAT;
  // Only the width matters on input: the digits in F8.2 do not shift a decimal point, so 1234
  // reads as 1234.
  int64_t width = t.width < 0 ? (fd ? 15 : 25) : t.width;
  const std::string &f = cut_field(width);
  double d = 0;
  if (!parse_real(f, &d)) {
    if (!blank(f)) fail_data(code, f);
    d = 0;
  }
  store_value(&d, TYP_DOUBLE);
}

void read_string(const Token &t) {
  int64_t width = t.width < 1 ? rec_len - rpos : t.width;
  KWO_MEMINT avail = rec_len - rpos;
  KWO_MEMINT take = width < avail ? width : avail;
  if (take < 0) take = 0;
  // The field, padded with blanks to its width, is built in the scratch
  // buffer: a width no string can hold meets the buffer's limit, and a wide
  // one costs that buffer only.
  KWO_IOBUF &sc = KWO_IOScratch;
  if (!sc.start) KWO_IOBufInit();
  KWO_IOBufGrow(&sc, (KWO_MEMINT)width + 1, 0, nullptr, "to resize explicit format scratch buffer", MSG_IO_LONGJMP,
                nullptr);
  memcpy(sc.start, B.start + rpos, (size_t)take);
  rpos += take;
  // A field of 5 with only abc left in the record gives abc and two blanks.
  if (take < width) memset(sc.start + take, ' ', (size_t)(width - take));
  sc.start[width] = 0;
  store_string(sc.start);
}

std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

void clip_numeric(const char *field, double value, int code) {
  bool ok;
  switch (code) {
    case C_MOI: ok = value >= 1 && value <= 12; break;
    case C_DI: ok = value >= 1 && value <= 31; break;
    case C_HI: case C_hI: ok = value >= 0 && value <= 23; break;
    case C_MI: case C_SI: ok = value >= 0 && value <= 59; break;
    case C_SF: ok = value >= 0 && value < 60; break;
    case C_YI:
      ok = value != 0;
      if (!ok) KWO_Message(KWO_M_CAL_NOJULYR0, MSG_INFO);
      break;
    default: ok = true; break;
  }
  // Parts out of range are refused, not moved to the nearest limit.
  if (!ok) fail_data(code, field);
}

double rdate_numeric(const void *tok) {
  const Token &t = *static_cast<const Token *>(tok);
  int code = t.code;
  int64_t width = t.width < 0 ? (code == C_YI ? 4 : code == C_SF ? 5 : 2) : t.width;
  const std::string &f = cut_field(width);
  double v = 0;
  if (code == C_SF) {
    if (!parse_real(f, &v) && !blank(f)) fail_data(code, f);
  } else {
    int64_t sv = 0;
    uint64_t uv;
    // A blank field counts as 0, which passes for hours, minutes and seconds but is refused by
    // clip_numeric for month, day and year.
    if (!parse_int(f, 10, false, &sv, &uv) && !blank(f)) fail_data(code, f);
    if (sv > 2147483647LL || sv < -2147483647LL) fail_data(code, f);
    v = (double)sv;
  }
  clip_numeric(f.c_str(), v, code);
  return v;
}

}  // namespace

extern "C" {

int KWO_FmtReadCalName(const void *tok, int list) {
  const Token &t = *static_cast<const Token *>(tok);
  int64_t width = t.width < 0 ? (list < 6 ? 3 : 2) : t.width < 1 ? rec_len - rpos : t.width;
  KWO_MEMINT avail = rec_len - rpos;
  KWO_MEMINT take = width < avail ? width : avail;
  std::string s(B.start + rpos, (size_t)(take > 0 ? take : 0));
  if (take > 0) rpos += take;
  std::string f = trim(s);
  if (!f.empty())
    for (int i = 0; i < g.name_count[list]; i++) {
      std::string n = trim(g.names[list][i]);
      // Compares over the shorter of the two lengths, so both Jan and January match. The first fit
      // wins: with the default names Ju is June and Ma is March.
      size_t m = std::min(n.size(), f.size());
      if (m && strncasecmp(n.c_str(), f.c_str(), m) == 0) return i;
    }
  fail_data(t.code, s);
}

// buf has to hold the largest of width, min_digits and the number of bits, plus one. A number
// longer than width is written in full, and the caller decides what to do about it.
void KWO_BinFmtOutput(char *buf, int64_t width, int64_t min_digits, int zero_pad, int left, int type,
                      const void *value) {
  uint64_t v;
  switch (type) {
    case TYP_BYTE: v = *static_cast<const UCHAR *>(value); break;
    case TYP_INT: case TYP_UINT: { uint16_t x; memcpy(&x, value, 2); v = x; break; }
    case TYP_LONG: case TYP_ULONG: { uint32_t x; memcpy(&x, value, 4); v = x; break; }
    case TYP_LONG64: case TYP_ULONG64: memcpy(&v, value, 8); break;
    default: KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "KWO_BinFmtOutput"); return;
  }
  char digits[65];
  int nd = 0;
  do {
    digits[nd++] = (char)('0' + (v & 1));
    v >>= 1;
  } while (v);
  if (width == 0) min_digits = -1;
  int64_t len = width > 0 ? width : nd;
  if (min_digits > len) len = min_digits;
  if (nd > len) len = nd;
  int64_t ndig = nd;
  if (min_digits > ndig) ndig = min_digits;
  // Zeros fill the whole width only without a digit count and when not left-justified. Otherwise 5
  // with width 8 and min_digits 4 gives four blanks and 0101.
  if (min_digits < 0 && zero_pad && width > 0 && !left) ndig = len;
  std::string body((size_t)(ndig - nd), '0');
  for (int i = nd - 1; i >= 0; i--) body += digits[i];
  std::string pad((size_t)(len - (int64_t)body.size()), ' ');
  std::string out = left ? body + pad : pad + body;
  memcpy(buf, out.c_str(), out.size() + 1);
}

int KWO_BinFmtRead(const char *text, int trailing_ok, int type, void *out) {
  const char *s = text;
  while (*s == ' ' || *s == '\t') s++;
  int bits;
  switch (type) {
    case TYP_BYTE: bits = 8; break;
    case TYP_INT: case TYP_UINT: bits = 16; break;
    case TYP_LONG: case TYP_ULONG: bits = 32; break;
    default: bits = 64; break;
  }
  const char *d = s;
  uint64_t v = 0;
  while (*s == '0' || *s == '1') {
    // Surplus leading digits are shifted out or masked off below, so the last bits win: 100000001
    // read as TYP_BYTE gives 1.
    v = (v << 1) | (uint64_t)(*s - '0');
    s++;
  }
  if (s == d) return 0;
  if (!trailing_ok && *s) return 0;
  // A shift by 64 is undefined for a 64-bit type, so the full size goes without a mask.
  if (bits < 64) v &= (((uint64_t)1 << bits) - 1);
  switch (bits) {
    case 8: { UCHAR x = (UCHAR)v; memcpy(out, &x, 1); break; }
    case 16: { uint16_t x = (uint16_t)v; memcpy(out, &x, 2); break; }
    case 32: { uint32_t x = (uint32_t)v; memcpy(out, &x, 4); break; }
    default: memcpy(out, &v, 8); break;
  }
  return (int)(s - text);
}

// Refuses, before anything moves, a format that cannot take all values: one
// pass takes fewer and the part it repeats takes none.
static void check_format_loop() {
  // For example (I5, 2("x")) takes one value per pass and goes back to a group without data codes,
  // so it is refused for two values.
  if (g.rev_data == 0 && g.per_pass < (double)g_state.values) KWO_Message(KWO_M_FMT_LOOP, MSG_IO_LONGJMP);
}

void KWO_FmtOutput(void) {
  if (!have_item()) {
    KWO_FmtCompile(g_state.format, 0, &g_state.cal);
    check_format_loop();
    cursor = B.len;
    output_walk();
    return;
  }
  setup_item(false);
  if (nvals == 0) return;
  if (g.per_pass == 0) KWO_Message(KWO_M_FMT_LOOP, MSG_IO_LONGJMP);
  output_walk();
}

void KWO_FmtInput(void) {
  if (!have_item()) {
    KWO_FmtCompile(g_state.format, 1, &g_state.cal);
    check_format_loop();
    etype = TYP_UNDEFINED;
    nvals = idx = 0;
    esz = 1;
    // The first record is read before an item asks for it, so that codes in front of the first
    // data code have a record to move in.
    read_rec();
  } else {
    setup_item(true);
    if (g.per_pass == 0) KWO_Message(KWO_M_FMT_LOOP, MSG_IO_LONGJMP);
  }
  for (;;) {
    int i = g.cur;
    Token &t = g.tok[i];
    if (i == g.end_tok) {
      if (!item_left()) {
        // Another record is requested only if more items follow, so the end of the transfer does
        // not read one too many.
        if (have_item() && g_state.leaves_left > 0) read_rec();
        if (have_item()) g.cur = g.rev_tok;
        return;
      }
      read_rec();
      g.cur = g.rev_tok;
      if (g.rev_data == 0) KWO_Message(KWO_M_FMT_LOOP, MSG_IO_LONGJMP);
      continue;
    }
    switch (t.code) {
      case C_LPAR:
      case C_RPAR:
        step_paren(t);
        break;
      case C_SLASH:
        // Each repetition reads a whole new record, so // drops the rest of the current one and
        // skips the one after it.
        for (int64_t k = 0; k < t.rep; k++) read_rec();
        g.cur++;
        break;
      case C_COLON:
        if (!item_left()) return;
        g.cur++;
        break;
      case C_X:
        // Moving past the end is no error by itself; a numeric field that is to be cut there
        // reports it.
        rpos = std::min<KWO_MEMINT>(rpos + t.rep, rec_len);
        g.cur++;
        break;
      case C_T:
        rpos = std::min<KWO_MEMINT>(t.width - 1, rec_len);
        g.cur++;
        break;
      case C_TL:
        rpos = std::max<KWO_MEMINT>(rpos - t.width, 0);
        g.cur++;
        break;
      case C_TR:
        rpos = std::min<KWO_MEMINT>(rpos + t.width, rec_len);
        g.cur++;
        break;
      case C_DATE_END: {
        // Done at the end of the group because AM/PM may be read before or after the hour: 3 with
        // PM gives 15.
        if (date_pm && date.hour <= 12) date.hour += 12;
        double jd = KWO_CalendarToJulian(&date);
        store_value(&jd, TYP_DOUBLE);
        idx++;
        g_state.transfer_count++;
        g.cur = g.rep_ctr != 0 ? t.group : i + 1;
        break;
      }
      default:
        if (t.code >= C_MOA_U) {
          if ((t.code >= C_MOA_U && t.code <= C_MOA_L) || t.code >= C_DWA_U) {
            int list = name_list(t.code);
            // Weekday names have to match the list, but the result is not stored in the date.
            int k = KWO_FmtReadCalName(&t, list);
            if (list < 3) date.month = k + 1;
            if (list >= 6) date_pm = k == 1;
          } else {
            double v = rdate_numeric(&t);
            switch (t.code) {
              case C_MOI: date.month = (int32_t)v; break;
              case C_DI: date.day = (int32_t)v; break;
              case C_YI: date.year = (int32_t)v; break;
              case C_HI: date.hour = (int32_t)v; break;
              // 12 becomes 0, so noon comes back as 12 through the PM step and midnight stays 0.
              case C_hI: date.hour = v == 12 ? 0 : (int32_t)v; break;
              case C_MI: date.minute = (int32_t)v; break;
              case C_SI: date.second = v; break;
              default: date.second = v; break;
            }
          }
          g.cur++;
          break;
        }
        if (!is_data(t.code)) {  // text and '$' are ignored on input
          g.cur++;
          break;
        }
        // g.cur and the read position stay as they are, so the next item goes on in the same
        // record.
        if (!item_left()) return;
        take_value();
        switch (t.code) {
          case C_I: case C_O: case C_zl: case C_Zu: case C_B: read_int(t, t.code); break;
          case C_F: case C_el: case C_Eu: case C_gl: case C_Gu: read_real(t, t.code); break;
          case C_A: read_string(t); break;
          case C_Q: {
            int32_t left = (int32_t)(rec_len - rpos);
            store_value(&left, TYP_LONG);
            break;
          }
          case C_DATE:
            // Set afresh for each value, so parts that the group does not read have fixed start
            // values and nothing carries over from the value before.
            date = {1, 1, 1, 12, 0, 0.0};
            date_pm = false;
            g.cur = i + 1;
            continue;
          default: KWO_Message(KWO_M_INTERR, MSG_IO_LONGJMP, "KWO_FmtInput");
        }
        next_value();
        break;
    }
  }
}

}  // extern "C"

namespace kwo_io {

// Plain decimal text (blanks, a sign, digits, a point, an E or D exponent)
// is converted with std::from_chars, which rounds exactly as strtod does;
// anything else (non-finite spellings, hexadecimal, overflow) takes the
// general path below.
bool parse_real_fast(const std::string &f, double *d) {
  char buf[80];
  size_t n = f.size();
  if (n >= sizeof buf) return false;
  size_t i = 0;
  while (i < n && (f[i] == ' ' || f[i] == '\t')) i++;
  bool neg = false;
  // The sign is taken off here because from_chars does not accept a leading plus; a second sign is
  // refused further down.
  if (i < n && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
  size_t k = 0;
  bool digit = false;
  for (; i < n; i++) {
    char c = f[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == 'd' || c == 'D' || c == 'e' || c == 'E') {
      c = 'E';
    } else if (c != '.' && c != '+' && c != '-') {
      break;
    }
    buf[k++] = c;
  }
  for (size_t j = i; j < n; j++)  // other text after the number: the general path decides
    if (f[j] != ' ' && f[j] != '\t') return false;
  if (!digit || k == 0 || buf[0] == '+' || buf[0] == '-') return false;
  for (size_t j = 0; j < k; j++)  // an exponent letter without digits ends the number
    if (buf[j] == 'E' && !(j + 1 < k && (std::isdigit(static_cast<unsigned char>(buf[j + 1])) || buf[j + 1] == '+' ||
                                         buf[j + 1] == '-'))) {
      k = j;
      break;
    }
  double v;
  // Stops at the first character that does not fit, as strtod does, so 1.2.3 gives 1.2.
  auto res = std::from_chars(buf, buf + k, v, std::chars_format::general);
  // d is left unset on failure, and parse_real goes on with its other ways of reading the field.
  if (res.ec != std::errc() || res.ptr == buf) return false;
  *d = neg ? -v : v;
  return true;
}

}  // namespace kwo_io
