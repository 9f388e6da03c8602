// The format compiler: turns the text of an explicit format (descriptor
// codes, printf-style strings and date groups) into a flat token list that
// the formatted output and input engines walk.
#include <cctype>
#include <cstring>
#include <string>

#include "kwo/msgcodes.h"
#include "kwo/runtime.h"
#include "kwo/streams.h"
#include "kwo/strings.h"
#include "strings/fmt_internal.h"

namespace kwo_fmt {

// Turns format text into a flat array of tokens in g, which the output and input walks then follow
// by index. KWO_FmtCompile drives the scanner: scan_token reads one token at p and moves p on,
// while the main loop checks separators and nesting, links each closing parenthesis to its opening
// one and adds up how many values a pass takes. Tokens hold pointers into the format text and not
// copies, so that text has to stay in place until the walk is over. A second compile replaces the
// format before it, as there is one g.
State g;

// Indexed by Code, so the rows have to stay in enum order. repeat permits a count in front,
// in_date permits the code inside C( ), calendar confines it to there, and name is the text shown
// in messages.
const CodeInfo kCodeInfo[C_NCODES] = {
    {"String Constant", false, true, true, false, false},
    {"(", true, false, true, false, false},
    {")", false, true, true, false, false},
    {"/", false, false, true, false, false},
    {",", false, true, true, false, false},
    {":", false, false, true, false, false},
    {"$", false, false, true, false, false},
    {"I", true, false, true, false, false},
    {"B", true, false, true, false, false},
    {"O", true, false, true, false, false},
    {"z", true, false, true, false, false},
    {"Z", true, false, true, false, false},
    {"F", true, false, true, false, true},
    {"e", true, false, true, false, true},
    {"E", true, false, true, false, true},
    {"g", true, false, true, false, true},
    {"G", true, false, true, false, true},
    {"A", true, false, true, false, false},
    {"H", true, false, true, false, false},
    {"X", true, true, true, false, false},
    {"Q", false, false, true, false, false},
    {"T", false, false, true, false, false},
    {"TL", false, true, true, false, false},
    {"TR", false, true, true, false, false},
    {"C(", true, false, true, false, false},
    {"Date )", false, true, true, false, false},
    {"CMOA", false, true, false, true, false},
    {"CMoA", false, true, false, true, false},
    {"CmoA", false, true, false, true, false},
    {"CMOI", false, true, false, true, false},
    {"CDI", false, true, false, true, false},
    {"CYI", false, true, false, true, false},
    {"CHI", false, true, false, true, false},
    {"ChI", false, true, false, true, false},
    {"CMI", false, true, false, true, false},
    {"CSI", false, true, false, true, false},
    {"CSF", false, true, false, true, true},
    {"CDWA", false, true, false, true, false},
    {"CDwA", false, true, false, true, false},
    {"CdwA", false, true, false, true, false},
    {"CAPA", false, true, false, true, false},
    {"CApA", false, true, false, true, false},
    {"CapA", false, true, false, true, false},
};

namespace {

const char *kMonths[12] = {"january", "february", "march",     "april",   "may",      "june",
                           "july",    "august",   "september", "october", "november", "december"};
const char *kDays[7] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
const char *kAmPm[2] = {"am", "pm"};

// Scanner position and the printf-string mode.
const char *p;
bool in_pf;
char pf_quote;

enum ArgKind { ARG_NONE, ARG_STR, ARG_INT, ARG_INT2 };

[[noreturn]] void fmt_err(const char *pos, int code, ArgKind kind, const char *str, int64_t a, int64_t b) {
  const char *text = g.text;
  std::string shown(text);
  if (g.is_wrapped) {
    // Blank out the wrapping "(%"" and "")".
    for (size_t i = 0; i < 3 && i < shown.size(); i++) shown[i] = ' ';
    for (size_t i = shown.size() >= 2 ? shown.size() - 2 : 0; i < shown.size(); i++) shown[i] = ' ';
  }
  int64_t off = pos ? pos - text : 0;
  if (off < 0) off = 0;
  std::string l1, l2;
  const char *q = g.is_wrapped ? " " : "\"";
  if (off <= 128) {
    if (shown.size() > 128)
      l1 = q + shown.substr(0, 128) + "...";
    else
      l1 = q + shown + (g.is_wrapped ? "" : "\"");
    l2.assign((size_t)off + 1, ' ');
  } else {
    // Far into a long format the excerpt starts 64 characters before the error. For offset 200 it
    // starts at 136, and three dots plus 64 blanks bring the caret under character 200.
    std::string part = shown.substr((size_t)off - 64);
    l1 = "..." + (part.size() > 128 ? part.substr(0, 128) + "..." : part);
    l2.assign(3 + 64, ' ');
  }
  l2 += "^";
  switch (kind) {
    case ARG_NONE:
      KWO_Message(code, MSG_IO_LONGJMP, l1.c_str(), l2.c_str());
      break;
    case ARG_STR:
      KWO_Message(code, MSG_IO_LONGJMP, str, l1.c_str(), l2.c_str());
      break;
    case ARG_INT:
      KWO_Message(code, MSG_IO_LONGJMP, (KWO_MEMINT)a, l1.c_str(), l2.c_str());
      break;
    case ARG_INT2:
      KWO_Message(code, MSG_IO_LONGJMP, (KWO_MEMINT)a, (KWO_MEMINT)b, l1.c_str(), l2.c_str());
      break;
  }
  throw 0;  // not reached: the long-jump action leaves above
}

void skip_blanks() {
  while (*p == ' ' || *p == '\t') p++;
}

// Optionally signed decimal integer at p; -1 when no digits.
int64_t scan_int(bool *present) {
  // s runs ahead and p is moved only once a digit is seen, so a lone sign stays unread for the
  // caller to report.
  const char *s = p;
  bool neg = false;
  if (*s == '+' || *s == '-') {
    neg = *s == '-';
    s++;
  }
  if (!isdigit((unsigned char)*s)) {
    *present = false;
    return -1;
  }
  int64_t v = 0;
  while (isdigit((unsigned char)*s)) {
    // Once v has reached twelve digits, further ones are consumed but dropped, so a very long
    // number cannot overflow int64_t. With 1234567890123 the result is 123456789012.
    if (v < 100000000000LL) v = v * 10 + (*s - '0');
    s++;
  }
  p = s;
  *present = true;
  return neg ? -v : v;
}

void check_range(const char *pos, int64_t v, int64_t lo, int64_t hi) {
  if (v < lo || v > hi) fmt_err(pos, KWO_M_FMT_RNG, ARG_INT2, nullptr, lo, hi);
}

void check_min(const char *pos, int64_t v, int64_t lo) {
  if (v < lo) fmt_err(pos, KWO_M_FMT_RNGMIN, ARG_INT, nullptr, lo, 0);
}

// Required integer (after '.', 'E', T, TL, TR).
int64_t need_int(int64_t lo, int64_t hi) {
  const char *at = p;
  bool present;
  int64_t v = scan_int(&present);
  if (!present) fmt_err(at, KWO_M_FMT_EXINT, ARG_NONE, nullptr, 0, 0);
  if (hi < 0)
    check_min(at, v, lo);
  else
    check_range(at, v, lo, hi);
  return v;
}

enum SpecKind { SPEC_INT, SPEC_REAL_E, SPEC_STR };

// Flags, width, digits and exponent digits behind a code.
void scan_spec(Token &t, SpecKind kind, bool printf_style) {
  skip_blanks();
  while (*p == '+' || *p == '-') {
    if (*p == '+') {
      if (t.plus) fmt_err(p, KWO_M_FMT_EXFLAG, ARG_STR, "+, always sign", 0, 0);
      t.plus = true;
    } else {
      if (t.minus) fmt_err(p, KWO_M_FMT_EXFLAG, ARG_STR, "-, left jusify", 0, 0);
      t.minus = true;
    }
    p++;
  }
  if (isdigit((unsigned char)*p)) {
    const char *at = p;
    // The leading zero is both a flag and part of the number: 08 sets zero and gives width 8, and
    // a bare 0 sets zero and width 0.
    if (*p == '0') t.zero = true;
    bool present;
    t.width = scan_int(&present);
    if (kind == SPEC_STR)
      check_min(at, t.width, 0);
    else
      check_range(at, t.width, 0, 255);
  } else if (printf_style) {
    t.width = 0;
  }
  if (kind == SPEC_STR) return;
  const char *save = p;
  skip_blanks();
  if (*p == '.') {
    p++;
    skip_blanks();
    t.digits = need_int(0, 255);
    save = p;
    skip_blanks();
  }
  // E12.4E3 gives width 12, digits 4 and exp_digits 3. The character behind the letter is looked
  // at first, so that a letter starting something else is left unread.
  if (kind == SPEC_REAL_E && !printf_style && (*p == 'E' || *p == 'e') &&
      (isdigit((unsigned char)p[1]) || p[1] == ' ' || p[1] == '\t' || p[1] == '+' || p[1] == '-')) {
    p++;
    t.exp_digits = need_int(0, 255);
    return;
  }
  p = save;
}

SpecKind spec_of(int code) {
  switch (code) {
    case C_el: case C_Eu: case C_gl: case C_Gu: return SPEC_REAL_E;
    case C_A: case C_MOA_U: case C_MOA_C: case C_MOA_L: case C_DWA_U: case C_DWA_C: case C_DWA_L:
    case C_APA_U: case C_APA_C: case C_APA_L: return SPEC_STR;
    default: return SPEC_INT;
  }
}

// Depends on the order of Code: C_I to C_A and C_MOA_U to C_APA_L are contiguous runs, so a code
// added inside them takes flags and a width as well.
bool takes_spec(int code) {
  return (code >= C_I && code <= C_A) || (code >= C_MOA_U && code <= C_APA_L);
}

void init_token(Token &t, int code, const char *pos) {
  memset(&t, 0, sizeof t);
  t.code = (int8_t)code;
  t.pos = pos;
  t.rep = 1;
  // -1 means not given, because 0 is a value that a format can state.
  t.width = -1;
  t.digits = -1;
  t.exp_digits = -1;
  t.group = -1;
}

// Scans text of a printf-style string up to the quote, a '%' or a "\n".
void scan_pf_text(Token &t) {
  // t.text stays untranslated in the format; raw_len is its length there and len the length after
  // translation. The text 5%%\t has 5 raw characters and a len of 3, and the difference tells the
  // output walk that translate_text is needed.
  t.text = p;
  int32_t len = 0;
  while (*p && *p != pf_quote) {
    if (*p == '%') {
      if (p[1] == '%') {
        p += 2;
        len++;
        continue;
      }
      break;
    }
    if (*p == '\\') {
      if (p[1] == 'n' || p[1] == 'N') break;
      // A backslash ending the text (the wrapping's closing quote behind it
      // in a wrapped format) has nothing to escape.
      if (!p[1] || (g.is_wrapped && p + 3 == g.text + g.wrapped.size()))
        fmt_err(p, KWO_M_FMT_BADTEXT, ARG_NONE, nullptr, 0, 0);
      p++;
      if (*p >= '0' && *p <= '7') {
        for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; i++) p++;
      } else if (*p == 'x' || *p == 'X') {
        p++;
        for (int i = 0; i < 2 && isxdigit((unsigned char)*p); i++) p++;
      } else {
        p++;
      }
      len++;
      continue;
    }
    p++;
    len++;
  }
  t.raw_len = (int32_t)(p - t.text);
  t.len = len;
}

int pf_letter_code(char c) {
  switch (c) {
    case 'b': case 'B': return C_B;
    case 'd': case 'i': case 'D': case 'I': return C_I;
    case 'e': return C_el;
    case 'E': return C_Eu;
    case 'f': case 'F': return C_F;
    case 'g': return C_gl;
    case 'G': return C_Gu;
    case 'o': case 'O': return C_O;
    case 's': case 'S': return C_A;
    case 'x': case 'z': return C_zl;
    case 'X': case 'Z': return C_Zu;
    default: return -1;
  }
}

// One token inside a printf-style string; false when the string closed.
bool scan_pf_token(Token &t) {
  if (!*p) fmt_err(p, KWO_M_FMT_UNEXEOF, ARG_NONE, nullptr, 0, 0);
  if (*p == pf_quote) {
    p++;
    in_pf = false;
    return false;
  }
  const char *start = p;
  if (*p == '%' && p[1] != '%') {
    p++;
    // q looks ahead to the conversion letter, which stands last but decides which parts scan_spec
    // accepts. Testing *q before strchr matters: strchr also finds the terminating zero, and the
    // scan would run past the end.
    const char *q = p;
    while (*q == ' ' || *q == '\t') q++;
    while (*q && strchr("0123456789 \t+-.", *q)) q++;
    if (!*q) fmt_err(q, KWO_M_FMT_UNEXEOF, ARG_NONE, nullptr, 0, 0);
    int code = pf_letter_code(*q);
    if (code < 0) fmt_err(q, KWO_M_FMT_BADTEXT, ARG_NONE, nullptr, 0, 0);
    init_token(t, code, start);
    t.printf_style = true;
    scan_spec(t, spec_of(code), true);
    skip_blanks();
    // Both scans have to meet at the letter. In %5.3s scan_spec stops at the point, because text
    // takes no digits, so p falls short of q and the format is refused.
    if (p != q) fmt_err(p, KWO_M_FMT_BADTEXT, ARG_NONE, nullptr, 0, 0);
    p++;
    return true;
  }
  if (*p == '\\' && (p[1] == 'n' || p[1] == 'N')) {
    init_token(t, C_SLASH, start);
    t.printf_style = true;
    p += 2;
    // Adjacent \n escapes become one token with a count, because KWO_FmtCompile refuses two record
    // ends in a row.
    while (*p == '\\' && (p[1] == 'n' || p[1] == 'N')) {
      t.rep++;
      p += 2;
    }
    return true;
  }
  init_token(t, C_TEXT, start);
  t.printf_style = true;
  scan_pf_text(t);
  return true;
}

// Scans the next token into t and answers its code.
int scan_token(Token &t) {
  for (;;) {
    // A closed string yields no token, so the loop goes round and reads on behind the quote; an
    // empty string leaves no trace in the token list.
    if (in_pf) {
      if (scan_pf_token(t)) return t.code;
      continue;
    }
    skip_blanks();
    const char *start = p;
    bool rep_given = false;
    int64_t rep = 1;
    if (isdigit((unsigned char)*p) || ((*p == '+' || *p == '-') && isdigit((unsigned char)p[1])))
      rep = scan_int(&rep_given);
    char c = *p;
    int code = -1;
    if (!c) fmt_err(p, KWO_M_FMT_UNEXEOF, ARG_NONE, nullptr, 0, 0);
    if (c == '%') {
      if (p[1] != '"' && p[1] != '\'') fmt_err(p, KWO_M_FMT_BADTEXT, ARG_NONE, nullptr, 0, 0);
      if (rep_given) fmt_err(start, KWO_M_FMT_NOREPALL, ARG_STR, kCodeInfo[C_TEXT].name, 0, 0);
      pf_quote = p[1];
      p += 2;
      in_pf = true;
      continue;
    }
    init_token(t, C_TEXT, start);
    t.rep_given = rep_given;
    t.rep = rep;
    p++;
    switch (c) {
      case '"': case '\'': {
        code = C_TEXT;
        t.text = p;
        while (*p && *p != c) p++;
        // Escapes are not translated in quoted text, hence the equal lengths. If the closing quote
        // is missing, p stays at the end of the format and the next call reports it.
        t.raw_len = t.len = (int32_t)(p - t.text);
        if (*p) p++;
        break;
      }
      case '$': code = C_DOLLAR; break;
      case '(': code = C_LPAR; break;
      case ')': code = C_RPAR; break;
      case ':': code = C_COLON; break;
      case ',': {
        code = C_COMMA;
        const char *q = p;
        while (*q == ' ' || *q == '\t') q++;
        if (*q == ',') fmt_err(q, KWO_M_FMT_EXCOMMA, ARG_NONE, nullptr, 0, 0);
        break;
      }
      case '/': {
        code = C_SLASH;
        if (rep_given) fmt_err(start, KWO_M_FMT_NOREPALL, ARG_STR, "/", 0, 0);
        while (*p == '/') {
          t.rep++;
          p++;
        }
        t.code = (int8_t)code;
        return code;
      }
      case 'A': case 'a': code = C_A; break;
      case 'B': case 'b': code = C_B; break;
      case 'D': case 'd': case 'F': case 'f': code = C_F; break;
      case 'E': code = C_Eu; break;
      case 'e': code = C_el; break;
      case 'G': code = C_Gu; break;
      case 'g': code = C_gl; break;
      case 'H': case 'h': code = C_H; break;
      case 'I': case 'i': code = C_I; break;
      case 'O': case 'o': code = C_O; break;
      case 'Q': case 'q': code = C_Q; break;
      case 'T': case 't':
        if (*p == 'L' || *p == 'l') {
          code = C_TL;
          p++;
        } else if (*p == 'R' || *p == 'r') {
          code = C_TR;
          p++;
        } else {
          code = C_T;
        }
        break;
      case 'X': case 'x': code = C_X; break;
      case 'Z': code = C_Zu; break;
      case 'z': code = C_zl; break;
      case 'C': case 'c': {
        if (*p == '(') {
          p++;
          code = C_DATE;
          break;
        }
        auto is = [](const char *s, const char *w) { return strncasecmp(s, w, strlen(w)) == 0; };
        bool up1 = isupper((unsigned char)p[0]) != 0, up2 = isupper((unsigned char)p[1]) != 0;
        // The case of the first two letters picks the spelling: CMOA gives 0, CMoA 1 and CmoA 2,
        // which is added to the first code of the three. The case of the third letter does not
        // matter.
        int variant = up1 ? (up2 ? 0 : 1) : 2;
        if (is(p, "MOA")) code = C_MOA_U + variant, p += 3;
        else if (is(p, "MOI")) code = C_MOI, p += 3;
        else if (is(p, "DWA")) code = C_DWA_U + variant, p += 3;
        else if (is(p, "APA")) code = C_APA_U + variant, p += 3;
        else if (is(p, "DI")) code = C_DI, p += 2;
        else if (is(p, "YI")) code = C_YI, p += 2;
        else if (is(p, "HI")) code = up1 ? C_HI : C_hI, p += 2;
        else if (is(p, "MI")) code = C_MI, p += 2;
        else if (is(p, "SI")) code = C_SI, p += 2;
        else if (is(p, "SF")) code = C_SF, p += 2;
        else fmt_err(p - 1, KWO_M_FMT_BADTEXT, ARG_NONE, nullptr, 0, 0);
        break;
      }
      default:
        fmt_err(start + (p - 1 - start), KWO_M_FMT_BADTEXT, ARG_NONE, nullptr, 0, 0);
    }
    t.code = (int8_t)code;
    // Repeat counts.
    if (rep_given) {
      if (!kCodeInfo[code].repeat) fmt_err(start, KWO_M_FMT_NOREPALL, ARG_STR, kCodeInfo[code].name, 0, 0);
      // For H the number is a length and not a repetition: 5Hhello takes five characters as text,
      // and rep goes back to 1 below.
      if (code == C_H)
        check_range(start, rep, 1, 255);
      else
        check_min(start, rep, 1);
    }
    if (code == C_H) {
      if (!rep_given) fmt_err(p, KWO_M_FMT_EXINT, ARG_NONE, nullptr, 0, 0);
      t.text = p;
      for (int64_t i = 0; i < rep; i++)
        if (!p[i]) fmt_err(p + i, KWO_M_FMT_SHRTHFLD, ARG_NONE, nullptr, 0, 0);
      t.raw_len = t.len = (int32_t)rep;
      p += rep;
      t.rep = 1;
    } else if (code == C_T || code == C_TL || code == C_TR) {
      skip_blanks();
      t.width = need_int(1, -1);
    } else if (takes_spec(code)) {
      scan_spec(t, spec_of(code), false);
    }
    return code;
  }
}

void default_names() {
  for (int k = 0; k < 3; k++) {
    const char **list = k == 0 ? kMonths : k == 1 ? kDays : kAmPm;
    int n = k == 0 ? 12 : k == 1 ? 7 : 2;
    for (int v = 0; v < 3; v++) {
      // Lists 0 to 2 are months, 3 to 5 weekdays and 6 to 8 AM/PM, each as upper case,
      // capitalised, lower case. name_list relies on this layout.
      g.name_count[k * 3 + v] = n;
      for (int i = 0; i < n; i++) {
        std::string s = list[i];
        for (size_t j = 0; j < s.size(); j++)
          if (v == 0 || (v == 1 && j == 0)) s[j] = (char)toupper((unsigned char)s[j]);
        g.names[k * 3 + v][i] = s;
      }
    }
  }
}

// Runs after default_names, so a list that is missing or not of type TYP_STRING keeps its default.
// A given list is used as it stands for all three spellings.
void given_names(const KWO_CAL_NAMES *cal) {
  KWO_VARIABLE *vars[3] = {cal->months, cal->days_of_week, cal->am_pm};
  for (int k = 0; k < 3; k++) {
    KWO_VARIABLE *v = vars[k];
    if (!v || v->type != TYP_STRING) continue;
    KWO_STRING *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(v->value.arr->data) : &v->value.str;
    KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
    int want = k == 0 ? 12 : k == 1 ? 7 : 2;
    if (n > want) n = want;
    for (int var = 0; var < 3; var++) {
      for (KWO_MEMINT i = 0; i < n; i++) g.names[k * 3 + var][i] = s[i].slen ? std::string(s[i].s, (size_t)s[i].slen) : "";
      g.name_count[k * 3 + var] = (int)n;
    }
  }
}

// The twelve tokens of an empty date group.
void insert_default_date(bool input, const char *pos) {
  if (g.n + 12 >= kMaxTokens) KWO_Message(KWO_M_FMT_TOOCOMP, MSG_IO_LONGJMP);
  static const char *colon = ":";
  struct D {
    int code;
    int64_t width, digits;
    bool text;
  };
  // With default names the output is 24 characters long, such as Sun Jan 02 03:04:05 2000; the
  // width of 5 for the year provides the blank in front of it.
  const D out[12] = {{C_DWA_C, -1, -1, false}, {C_X, -1, -1, false}, {C_MOA_C, -1, -1, false},
                     {C_X, -1, -1, false},     {C_DI, -1, 2, false}, {C_X, -1, -1, false},
                     {C_HI, -1, 2, false},     {C_TEXT, 0, 0, true}, {C_MI, -1, 2, false},
                     {C_TEXT, 0, 0, true},     {C_SI, -1, 2, false}, {C_YI, 5, -1, false}};
  for (int i = 0; i < 12; i++) {
    D d = out[i];
    if (input && i == 0) d.code = C_DWA_U;
    // Input passes over text tokens without moving in the record, so a column skip has to stand in
    // for each colon.
    if (input && d.text) d = {C_X, -1, -1, false};
    Token &t = g.tok[g.n++];
    init_token(t, d.code, pos);
    t.width = d.width;
    t.digits = d.digits;
    if (d.text) {
      t.text = colon;
      t.raw_len = t.len = 1;
    }
  }
}

}  // namespace

std::string translate_text(const Token &t) {
  // The text is not terminated inside the format, and an octal escape may
  // yield a NUL byte, so the length comes from the output end.
  std::string in(t.text, (size_t)t.raw_len);
  std::string out(in.size() + 1, '\0');
  char *out_end = nullptr;
  KWO_StrTranslateEscapes(in.c_str(), &out[0], 1, (int)in.size(), nullptr, &out_end);
  out.resize((size_t)(out_end - out.data()));
  return out;
}

}  // namespace kwo_fmt

using namespace kwo_fmt;

extern "C" {

void KWO_FmtCompile(const char *format, int input, KWO_CAL_NAMES *names) {
  default_names();
  if (names) given_names(names);
  size_t flen = strlen(format);
  g.user = format;
  // The first character decides: (I5) is a descriptor format, while anything not starting with (
  // or $( is wrapped and scanned as a printf-style string. Thus n=%d becomes (%"n=%d").
  if (format[0] == '(' || (flen > 1 && format[0] == '$' && format[1] == '(')) {
    g.is_wrapped = false;
    g.text = format;
  } else {
    g.wrapped.reserve(flen + 5);
    g.wrapped = "(%\"";
    g.wrapped += format;
    g.wrapped += "\")";
    g.is_wrapped = true;
    // Taken after the last append, since growing the string can move its text and the tokens are
    // going to point into it.
    g.text = g.wrapped.c_str();
  }
  p = g.text;
  in_pf = false;
  g.n = 0;
  g.n_dollar = 0;
  g.per_pass = 0;
  g.rep_ctr = 0;
  skip_blanks();
  if (*p == '$') p++;  // a leading '$' only marks the text as a format
  skip_blanks();
  const char *first = p;
  bool rep_given = false;
  if (isdigit((unsigned char)*p) || ((*p == '+' || *p == '-') && isdigit((unsigned char)p[1]))) scan_int(&rep_given);
  if (*p != '(') fmt_err(p, KWO_M_FMT_NOOPAR, ARG_NONE, nullptr, 0, 0);
  if (rep_given) fmt_err(first, KWO_M_FMT_NOREPALL, ARG_STR, "open (", 0, 0);
  p++;
  init_token(g.tok[0], C_LPAR, first);
  g.n = 1;
  int group = 0;       // current group's '('
  int date_open = -1;  // the open C( token
  double mult = 1;
  int prev = C_LPAR;   // code of the previous token, commas included
  for (;;) {
    if (g.n >= kMaxTokens - 1) KWO_Message(KWO_M_FMT_TOOCOMP, MSG_IO_LONGJMP);
    Token t;
    int code = scan_token(t);
    const CodeInfo &info = kCodeInfo[code];
    if (info.calendar && date_open < 0) fmt_err(t.pos, KWO_M_FMT_ONLYINDATE, ARG_STR, info.name, 0, 0);
    if (date_open >= 0 && !info.in_date) fmt_err(t.pos, KWO_M_FMT_NOTINDATE, ARG_STR, info.name, 0, 0);
    // Descriptor codes need a separator, so (I5F8.2) is refused while (I5,F8.2) and (I5/F8.2)
    // pass. Printf-style tokens are exempt, and so are calendar codes, which lie above C_DATE in
    // the enum.
    if (!t.printf_style && (code == C_TEXT || (code >= C_COLON && code <= C_DATE)) &&
        !(prev == C_LPAR || prev == C_SLASH || prev == C_COMMA || prev == C_DATE))
      fmt_err(t.pos, KWO_M_FMT_NOSEP, ARG_NONE, nullptr, 0, 0);
    bool outer_close = false;
    switch (code) {
      case C_LPAR:
        // The enclosing group is saved in the token and restored at the matching parenthesis, so
        // the tokens themselves serve as the stack. mult is the product of the repeat counts of
        // the open groups.
        t.group = group;
        group = g.n;
        mult *= (double)t.rep;
        break;
      case C_RPAR: {
        if (prev == C_COMMA) fmt_err(t.pos, KWO_M_FMT_EXCOMMA, ARG_NONE, nullptr, 0, 0);
        int open = group;
        // Plain groups are not allowed in a date group, so while one is open this parenthesis must
        // be its end. mult stays as it is, because C_DATE did not change it.
        if (date_open >= 0) {
          if (prev == C_DATE) insert_default_date(input != 0, t.pos);
          t.code = C_DATE_END;
          date_open = -1;
        } else {
          mult /= (double)g.tok[open].rep;
        }
        t.group = open;
        group = g.tok[open].group;
        outer_close = open == 0;
        break;
      }
      case C_SLASH:
        if (prev == C_SLASH) fmt_err(t.pos, KWO_M_FMT_NOCOMMA, ARG_NONE, nullptr, 0, 0);
        break;
      case C_COMMA:
        if (prev == C_LPAR || prev == C_COMMA || prev == C_DATE)
          fmt_err(t.pos, KWO_M_FMT_EXCOMMA, ARG_NONE, nullptr, 0, 0);
        break;
      case C_DATE:
        t.group = group;
        group = g.n;
        date_open = g.n;
        break;
      case C_DOLLAR:
        g.n_dollar++;
        break;
      default:
        break;
    }
    // In (I5, 3(F8.2, 2(I2))) the codes count 1, 3 and 6, so a pass takes 10 values. A date group
    // counts as one value per repetition, whatever calendar codes it holds.
    if (is_data(code)) g.per_pass += mult * (double)t.rep;
    prev = t.code;
    if (code == C_COMMA) continue;
    g.tok[g.n++] = t;
    if (outer_close) break;
  }
  // Text behind the outermost ')'.
  skip_blanks();
  if (*p) fmt_err(p, KWO_M_FMT_TEXTLEFT, ARG_NONE, nullptr, 0, 0);
  int close = g.n - 1;
  init_token(g.tok[g.n], C_SLASH, g.tok[close].pos);
  g.end_tok = g.n++;
  g.rev_tok = 0;
  // Finds where to go on when values remain after the outermost parenthesis: the last group closed
  // before it, or token 0 if there is none. For (I5, 2(F8.2), 3(I2)) this is the opening of 3(.
  // Date groups end in C_DATE_END and are passed over.
  for (int i = close - 1; i > 0; i--)
    if (g.tok[i].code == C_RPAR) {
      g.rev_tok = g.tok[i].group;
      break;
    }
  // Zero means that going back can never use up another value; the engines report that instead of
  // looping.
  g.rev_data = 0;
  for (int i = g.rev_tok; i < g.end_tok; i++)
    if (is_data(g.tok[i].code)) g.rev_data++;
  g.cur = 0;
}

void KWO_IOTransferReleaseTemp(void) {
  // The swap gives the memory back, which clear() need not do. Tokens of a wrapped format point
  // into this text, so the format has to be compiled again before another walk.
  std::string().swap(kwo_fmt::g.wrapped);
}

}  // extern "C"
