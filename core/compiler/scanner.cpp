// Scanner: turns the current input line into tokens, one per call. Numbers
// in four radixes with type suffixes, strings, template strings, names and
// reserved words, compound operators, and the decision whether a name
// followed by "(" is a function call.
#include <cctype>
#include <cfloat>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "values/values_int.h"
#include "compiler/parser_int.h"
#include "compiler/scanner_int.h"

namespace {

// ---- reserved words -------------------------------------------------------
const char *const kWords[40] = {
    "AND",   "BEGIN", "CASE",       "COMMON",   "COMPILE_OPT", "DO",     "ELSE",     "END",
    "ENDCASE", "ENDELSE", "ENDFOR", "ENDFOREACH", "ENDIF",     "ENDREP", "ENDSWITCH", "ENDWHILE",
    "EQ",    "FOR",   "FOREACH",    "FORWARD_FUNCTION", "FUNCTION", "GE",     "GOTO",     "GT",
    "IF",    "LE",    "LT",         "MOD",      "NE",          "NOT",    "OF",       "ON_IOERROR",
    "OR",    "PRO",   "REPEAT",     "SWITCH",   "THEN",        "UNTIL",  "WHILE",    "XOR"};
// Runs parallel to kWords: entry i is the kind of word i, so both must change together. Words that
// share a kind, such as the nine END forms, are told apart by the token's text.
const int kWordKinds[40] = {
    TK_LOGOP, TK_BEGIN, TK_CASE, TK_DECL, TK_DECL, TK_DO,   TK_ELSE,  TK_END,
    TK_END,   TK_END,   TK_END,  TK_END,  TK_END,  TK_END,  TK_END,   TK_END,
    TK_RELOP, TK_FOR,   TK_FOREACH, TK_DECL, TK_DECL, TK_RELOP, TK_GOTO, TK_RELOP,
    TK_IF,    TK_RELOP, TK_RELOP, TK_MULOP, TK_RELOP, TK_ADDOP, TK_OF,  TK_GOTO,
    TK_LOGOP, TK_DECL,  TK_REPEAT, TK_SWITCH, TK_THEN, TK_UNTIL, TK_WHILE, TK_LOGOP};
// The words of kWords plus BREAK, CONTINUE and INHERITS, which the scanner itself returns as plain
// names. It must stay sorted for the binary search, and its length 43 is repeated in the two
// functions that use it.
const char *kEditorWords[43] = {
    "AND",     "BEGIN",   "BREAK",  "CASE",       "COMMON", "COMPILE_OPT", "CONTINUE", "DO",
    "ELSE",    "END",     "ENDCASE", "ENDELSE",   "ENDFOR", "ENDFOREACH",  "ENDIF",    "ENDREP",
    "ENDSWITCH", "ENDWHILE", "EQ",  "FOR",        "FOREACH", "FORWARD_FUNCTION", "FUNCTION", "GE",
    "GOTO",    "GT",      "IF",     "INHERITS",   "LE",     "LT",          "MOD",      "NE",
    "NOT",     "OF",      "ON_IOERROR", "OR",     "PRO",    "REPEAT",      "SWITCH",   "THEN",
    "UNTIL",   "WHILE",   "XOR"};

const char *const kCompoundNames[10] = {"AND=", "EQ=", "GE=", "GT=", "LE=", "LT=", "MOD=", "NE=", "OR=", "XOR="};

// ---- character classes ----------------------------------------------------
enum CClass { C_BLANK, C_EOL, C_COMMENT, C_DOLLAR, C_BANG, C_UPPER, C_LOWER, C_DIGIT, C_DQUOTE, C_SQUOTE,
              C_DOT, C_BACKTICK, C_SINGLE, C_ILLEGAL };

// Program text outside string literals is ASCII: a byte from 128 up (a
// UTF-8 character, say) is an illegal character, never taken for the ASCII
// character of its low seven bits (0xE0 would otherwise open a template).
CClass cclass(unsigned char ch) {
  // Tested first, so that the letter and digit ranges below see ASCII only. "_" counts as an
  // upper-case letter and may start a name; byte 4 is a single-character token because next_line
  // uses it to mark the end of input.
  if (ch >= 0x80) return C_ILLEGAL;
  switch (ch) {
    case '\t': case '\f': case ' ': return C_BLANK;
    case 0: case '\n': case '\r': return C_EOL;
    case ';': return C_COMMENT;
    case '$': return C_DOLLAR;
    case '!': return C_BANG;
    case '_': return C_UPPER;
    case '"': return C_DQUOTE;
    case '\'': return C_SQUOTE;
    case '.': return C_DOT;
    case '`': return C_BACKTICK;
    case '(': case ')': case '*': case ',': case '+': case '-': case '/': case ':': case '<': case '=':
    case '>': case '?': case '[': case ']': case '^': case '{': case '}': case '~': case '#': case '&':
    case '|': case 4: return C_SINGLE;
  }
  if (ch >= 'A' && ch <= 'Z') return C_UPPER;
  if (ch >= 'a' && ch <= 'z') return C_LOWER;
  if (ch >= '0' && ch <= '9') return C_DIGIT;
  return C_ILLEGAL;
}
// "$" and digits may continue a name but not start one.
bool is_name_char(unsigned char ch) {
  CClass c = cclass(ch);
  return c == C_UPPER || c == C_LOWER || c == C_DIGIT || c == C_DOLLAR;
}
// "!" may start a name but not continue one, the reverse of "$".
bool is_name_start(unsigned char ch) {
  CClass c = cclass(ch);
  return c == C_UPPER || c == C_LOWER || c == C_BANG;
}

// ---- scanner state ----------------------------------------------------------
struct ScanState {
  // Template strings and ">>>" replace parts of this text, so pointers into it do not survive a
  // rewrite.
  std::string line;     // current line (may be rewritten)
  size_t pos = 0;
  bool have_line = false;
  // Set by ".", "->" and "::". The next name is then not looked up as a function, even if "("
  // follows.
  bool after_selector = false;
  // While it is on, part of the line is returned as one string constant in place of tokens.
  int raw_mode = 0;      // 0 off, 1 LAMBDA argument, 2 rest of line
  int raw_depth = 0;
  // Turns NAME(args) into OBJ_NEW("NAME", args) one token at a time; the steps are taken in
  // KWO_ScanToken.
  int objnew = 0;        // 0 none, 1 name seen, 2 after "(", 3 name returned
  std::string objname;
  bool tmpl_resume = false;  // template string continues at the next line start
  bool tmpl_open = false;    // a template string runs on past a line end
  std::string tmpl_line;     // the line where that template string began
  size_t tmpl_col = 0;
  // Keeps the END supplied at the end of input from being supplied twice.
  bool auto_end_done = false;
  bool eof = false;
  // text source for tests and string compilation
  bool from_text = false;
  std::string text;
  size_t text_pos = 0;
};
ScanState S;

// A ring of 128 names of up to 1000 characters and a terminator. A buffer is overwritten by the
// 128th name scanned after it.
char g_names[128][1001];
int g_name_ring = 0;

const char *kEOL = "<EOL>";
const char *kEOF = "<EOF>";

// Copy of the current line for error reports: a static buffer, so that the
// pointer handed to the message system never dangles when the line changes.
char g_errline[32770];

// Called before a token is scanned, so that an error in it is shown at its first character. A line
// longer than 32769 characters is cut in the copy only.
void sync_state() {
  size_t n = S.line.size() < sizeof g_errline - 1 ? S.line.size() : sizeof g_errline - 1;
  memcpy(g_errline, S.line.data(), n);
  g_errline[n] = 0;
  KWO_CompileState.line = g_errline;
  KWO_CompileState.err_col = (int)S.pos;
}

// Reads the next input line; false at end of input.
bool read_line() {
  if (S.from_text) {
    if (S.text_pos >= S.text.size()) return false;
    size_t e = S.text.find('\n', S.text_pos);
    if (e == std::string::npos) e = S.text.size();
    S.line = S.text.substr(S.text_pos, e - S.text_pos);
    // Steps over the newline. For "a\nb" the position goes 0, 2, 4, and 4 is past the end, so the
    // third call returns false.
    S.text_pos = e + 1;
    return true;
  }
  if (!KWO_ExecReadCommand(1)) return false;
  S.line = KWO_ExecLineBuffer();
  return true;
}

// Makes a current line available: false at end of input (then line = "\x04").
// Once the input has ended nothing more is read (the reader would go on to
// the input below the file that ended).
bool next_line() {
  // Repeats until a line with something on it turns up or the input ends. The end also leaves a
  // line to scan, so callers can go on without looking at the result.
  for (;;) {
    if (S.eof || !read_line()) {
      S.eof = true;
      // The "&" ends the statement that may still be open, then END closes the unit. The next call
      // finds auto_end_done set and supplies the end mark.
      if (KWO_CompileState.auto_end && !S.auto_end_done) {
        S.auto_end_done = true;
        S.line = "& END";
      } else {
        S.line = "\x04";
      }
      S.pos = 0;
      S.have_line = true;
      return false;
    }
    // strip line-end characters
    while (!S.line.empty() && (S.line.back() == '\n' || S.line.back() == '\r')) S.line.pop_back();
    S.pos = 0;
    S.have_line = true;
    // Inside a template string the line is text, so one that looks blank or starts with ";" must
    // not be skipped.
    if (S.tmpl_resume) return true;
    size_t i = 0;
    while (i < S.line.size() && cclass((unsigned char)S.line[i]) == C_BLANK) i++;
    if (i >= S.line.size() || S.line[i] == ';') continue;  // blank or comment-only line
    return true;
  }
}

// Gives 0 past the end of the line, which lets callers look several characters ahead without
// testing the length.
char peekc(size_t off = 0) {
  size_t i = S.pos + off;
  return i < S.line.size() ? S.line[i] : 0;
}

void skip_blanks() {
  while (S.pos < S.line.size() && cclass((unsigned char)S.line[S.pos]) == C_BLANK) S.pos++;
}

// Stores the pointer, not a copy. Callers must pass text that lives as long as the program, such
// as a table entry or a literal.
void set_text_token(KWO_TOKEN *tk, int kind, const char *text) {
  tk->kind = kind;
  tk->t.text = text;
}

void set_string_const(KWO_TOKEN *tk, const char *text, size_t len) {
  tk->kind = TK_CONST;
  tk->t.type = TYP_STRING;
  KWO_STRING *s = KWO_StrConstIntern(text, (KWO_MEMINT)len, 0, MSG_LONGJMP, nullptr);
  if (s) tk->value.str = *s;
}

char *name_buffer() {
  char *b = g_names[g_name_ring];
  // The mask wraps index 127 back to 0 and works because the ring size is a power of two.
  g_name_ring = (g_name_ring + 1) & 127;
  return b;
}

// Static texts of single-character and compound operator tokens.
const char *op_text(const char *s) {
  // An operator must be listed here to keep its text: one that is missing would come back as "?",
  // and code that compares token texts would not know it.
  static const char *const texts[] = {"(", ")", "*", ",", "+", "-", "/", ":", "<", "=", ">", "?", "[", "]", "^",
                                      "{", "}", "~", "#", "&", "|", "##", "##=", "#=", "&&", "*=", "++", "+=",
                                      "--", "-=", "->", "/=", "::", "<=", ">=", "^=", "||", "\x04", nullptr};
  for (int i = 0; texts[i]; i++)
    if (strcmp(texts[i], s) == 0) return texts[i];
  return "?";
}

}  // namespace

// ---- exported helpers -------------------------------------------------------

extern "C" int KWO_WordTableSearch(const char *text, const char **table, int n) {
  // Binary search by strcmp, so the table must be sorted and the case must match. Among the 40
  // reserved words "END" is found through the indexes 19, 9, 4, 6 and 7. The result is -1 when the
  // word is missing.
  int lo = 0, hi = n - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(text, table[mid]);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

static int reserved_index(const char *upper) {
  return KWO_WordTableSearch(upper, (const char **)kWords, 40);
}

// The text must already be in upper case, since it is compared as it stands.
extern "C" int KWO_ScanIsReservedWord(const char *text) {
  return KWO_WordTableSearch(text, kEditorWords, 43) >= 0;
}

// Hands out the table itself and not a copy, so callers must leave it unchanged. The count may be
// null.
extern "C" const char **KWO_ScanReservedWordTable(int *count) {
  if (count) *count = 43;
  return kEditorWords;
}

// The text starts behind the opening character. The result is the index of the close that matches
// it, or -1: "a{b}c}" with braces gives 5, since the "}" at 3 closes the inner pair.
extern "C" int KWO_ScanMatchParen(const char *text, int open, int close) {
  int depth = 0;
  for (int i = 0; text[i]; i++) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      char q = c;
      i++;
      while (text[i]) {
        if (text[i] == q) {
          // A doubled quote is one quote character inside the string and does not end it.
          if (text[i + 1] == q) {
            i += 2;
            continue;
          }
          break;
        }
        i++;
      }
      // The text ended inside a string, so nothing after the quote can count as a close.
      if (!text[i]) return -1;
      continue;
    }
    if (c == open)
      depth++;
    else if (c == close) {
      if (depth == 0) return i;
      depth--;
    }
  }
  return -1;
}

// Builds a usable name from any text: "a-b" becomes "a_b", "1a" becomes "_1a", the reserved word
// "end" becomes "_end" and an empty text becomes "_". The output needs room for 1001 bytes, and
// longer texts are cut.
extern "C" void KWO_GettokConvertIdent(char *out, const char *text, int upcase) {
  size_t n = strlen(text);
  if (n == 0) {
    strcpy(out, "_");
    return;
  }
  char up[1001];
  size_t m = n > 1000 ? 1000 : n;
  for (size_t i = 0; i < m; i++) up[i] = (char)toupper((unsigned char)text[i]);
  up[m] = 0;
  size_t o = 0;
  size_t i = 0;
  // Tested on the upper-case copy, so a reserved word is caught in any mix of cases.
  bool reserved = reserved_index(up) >= 0;
  if (!reserved && is_name_start((unsigned char)text[0])) {
    out[o++] = upcase ? up[0] : text[0];
    i = 1;
  } else {
    out[o++] = '_';
    if (is_name_char((unsigned char)text[0]) || is_name_start((unsigned char)text[0])) {
      out[o++] = upcase ? up[0] : text[0];
    }
    i = 1;
  }
  for (; i < n && o < 1000; i++) {
    unsigned char c = (unsigned char)text[i];
    if (is_name_char(c))
      out[o++] = upcase ? (char)toupper(c) : (char)c;
    else
      out[o++] = '_';
  }
  out[o] = 0;
}

// Null, empty and reserved texts give 0, as do those over 1000 characters, the most that the
// upper-case copy can hold with its terminator.
extern "C" int KWO_IdentIsValid(const char *text) {
  if (!text || !text[0] || !is_name_start((unsigned char)text[0])) return 0;
  for (int i = 1; text[i]; i++)
    if (!is_name_char((unsigned char)text[i])) return 0;
  char up[1001];
  size_t n = strlen(text);
  if (n > 1000) return 0;
  for (size_t i = 0; i <= n; i++) up[i] = (char)toupper((unsigned char)text[i]);
  return reserved_index(up) < 0;
}

// Tells whether the text is a valid name; only blanks are replaced, and only when asked. "my var"
// with blanks set gives "my_var", or "MY_VAR" with upcase_only. The output needs 1001 bytes and is
// filled in upper case even when the result is 0.
extern "C" int KWO_IdentMakeValid(char *out, const char *text, int blanks, int upcase_only) {
  size_t n = strlen(text);
  if (n > 1000) n = 1000;
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (blanks && c == ' ') c = '_';
    out[i] = (char)toupper((unsigned char)c);
  }
  out[n] = 0;
  int valid = n > 0 && is_name_start((unsigned char)out[0]);
  for (size_t i = 1; valid && i < n; i++)
    if (!is_name_char((unsigned char)out[i])) valid = 0;
  if (valid && reserved_index(out) >= 0) valid = 0;
  // The upper-case form was needed for the reserved-word test, so lower-case letters are put back
  // afterwards. A blank turned into "_" stays so.
  if (valid && !upcase_only)
    for (size_t i = 0; i < n; i++)
      if (text[i] >= 'a' && text[i] <= 'z') out[i] = text[i];
  return valid;
}

// Looks for a known structure first, then for a compiled NAME__DEFINE procedure, and last for a
// file, so the file search is made only when the tables have no answer. For POINT the file name
// tried is "point__define".
extern "C" int KWO_ScanIsStructName(KWO_IDENT *id) {
  if (KWO_StructDefFind(id)) return 1;
  char buf[1100];
  snprintf(buf, sizeof buf, "%s__DEFINE", id->name);
  KWO_IDENT *def = KWO_IdentHash(buf, 0, 0, MSG_RET, nullptr);
  if (def && KWO_RBtreeUserProcedures) {
    PROBLK *p = (PROBLK *)KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, def);
    if (p && p->code) return 1;
  }
  for (char *c = buf; *c; c++) *c = (char)tolower((unsigned char)*c);
  return KWO_RoutineFileExists(buf) ? 1 : 0;
}

// Makes a copy of the text the input; null goes back to the command reader. Clearing have_line
// forces a fresh line, so the rest of the old one is not mixed into the new input.
extern "C" void KWO_ScanSetText(const char *text) {
  if (text) {
    S.from_text = true;
    S.text = text;
    S.text_pos = 0;
  } else {
    S.from_text = false;
    S.text.clear();
  }
  S.have_line = false;
}

extern "C" void KWO_ScanReset(void) { kwo_scan_reset(); }

void kwo_scan_reset() {
  // Compiling from a text, what follows the END of one unit on its line
  // (COMPILE_CODE joins its lines with "&") is read by the next unit.
  if (!(S.from_text && S.have_line && !S.eof && S.pos < S.line.size())) {
    S.line.clear();
    S.pos = 0;
    S.have_line = false;
  }
  S.after_selector = false;
  S.raw_mode = 0;
  S.objnew = 0;
  S.tmpl_resume = false;
  S.tmpl_open = false;
  S.tmpl_line.clear();
  S.auto_end_done = false;
  S.eof = false;
}

int kwo_scan_strictarr() { return (kwo_routine_flags() & KWO_OPT_STRICTARR) != 0; }

// ---- numbers ----------------------------------------------------------------

namespace {

// double to float rounded to nearest, without undefined behaviour beyond the range
float to_float(double d) { return kwo_values::d2f(d); }

// An imaginary constant: (0, d) as DCOMPLEX in double precision, else COMPLEX.
void set_imaginary(KWO_TOKEN *tk, double d, bool double_precision) {
  // Only value.dcmp or value.cmp is filled, so the type set beside it decides which one may be
  // read.
  if (double_precision) {
    tk->t.type = TYP_DCOMPLEX;
    tk->value.dcmp.r = 0;
    tk->value.dcmp.i = d;
  } else {
    tk->t.type = TYP_COMPLEX;
    tk->value.cmp.r = 0;
    tk->value.cmp.i = to_float(d);
  }
}

// 99 is above every radix in use, so a loop on "digit_value(c) < radix" also stops at the 0 that
// peekc gives past the line's end.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

const char *radix_name(int radix) {
  return radix == 16 ? "hexadecimal" : radix == 8 ? "octal" : radix == 2 ? "binary" : "decimal";
}

// Converts digits in a radix as unsigned 64-bit (wrapping on overflow).
bool convert_radix(const std::string &digits, int radix, uint64_t *v) {
  // The result is stored only on success, which is why callers preset their value to 0 and can go
  // on after an error. "1F" in radix 16 gives 1 * 16 + 15 = 31; no digits at all is a failure.
  uint64_t r = 0;
  if (digits.empty()) return false;
  for (char c : digits) {
    int d = digit_value(c);
    if (d >= radix) return false;
    r = r * (uint64_t)radix + (uint64_t)d;
  }
  *v = r;
  return true;
}

// Reads integer suffixes at the current position and builds the constant.
void finish_integer(KWO_TOKEN *tk, uint64_t v, bool decimal) {
  bool uns = false;
  int expl = 0;  // 0 none, 'B', 'L', 'Q' (LL), 'S'
  char c = peekc();
  if (c == 'u' || c == 'U') {
    uns = true;
    S.pos++;
    c = peekc();
  }
  if (c == 'b' || c == 'B') {
    expl = 'B';
    S.pos++;
  } else if (c == 'l' || c == 'L') {
    S.pos++;
    if (peekc() == 'l' || peekc() == 'L') {
      S.pos++;
      expl = 'Q';
    } else {
      expl = 'L';
    }
  } else if (c == 's' || c == 'S') {
    expl = 'S';
    S.pos++;
  }
  bool imag = false;
  c = peekc();
  if (c == 'i' || c == 'I' || c == 'j' || c == 'J') {
    imag = true;
    S.pos++;
  }
  uint32_t rflags = kwo_routine_flags();
  tk->kind = TK_CONST;
  if (imag) {
    // The size letter has no effect on an imaginary constant; the routine option alone picks the
    // precision.
    set_imaginary(tk, (double)v, rflags & KWO_OPT_FLOAT64);
    return;
  }
  int type;
  if (expl == 'B') {
    type = TYP_BYTE;
    // The error does not stop the scan: the constant is still built from the low bits, so 300B is
    // reported and goes on as 44.
    if (v > 255) kwo_cerr(KWO_M_BYTTOOBIG);
    tk->value.c = (UCHAR)(v & 0xFF);
  } else if (expl == 'S') {
    if (uns) {
      type = TYP_UINT;
      if (v > 65535) kwo_cerr(KWO_M_UINTTOOBIG);
      tk->value.ui = (KWO_UINT)(v & 0xFFFF);
    } else {
      type = TYP_INT;
      // Digits in another radix may use all 16 bits, so 'FFFF'xS is -1, while 65535S is reported
      // as too big.
      if ((decimal && v > 32767) || v > 65535) kwo_cerr(KWO_M_INTTOOBIG);
      tk->value.i = (KWO_INT)(uint16_t)(v & 0xFFFF);
    }
  } else if (expl == 'L') {
    if (uns) {
      type = TYP_ULONG;
      if (v > 0xFFFFFFFFull) kwo_cerr(KWO_M_ULONGTOOBIG);
      tk->value.ul = (KWO_ULONG)(v & 0xFFFFFFFFull);
    } else {
      type = TYP_LONG;
      // Same rule as for 16 bits: a decimal value must fit the signed range, other radixes may
      // fill all 32 bits.
      if ((decimal && v > 2147483647ull) || v > 0xFFFFFFFFull) kwo_cerr(KWO_M_LONGTOOBIG);
      tk->value.l = (KWO_LONG)(uint32_t)(v & 0xFFFFFFFFull);
    }
  } else if (expl == 'Q') {
    if (uns) {
      type = TYP_ULONG64;
      tk->value.ul64 = v;
    } else {
      type = TYP_LONG64;
      tk->value.l64 = (KWO_LONG64)v;
    }
  } else if (uns) {
    type = (rflags & KWO_OPT_DEFINT32) ? TYP_ULONG : TYP_UINT;
    // Each test widens by one step and feeds the next, so the order matters. 70000U becomes
    // TYP_ULONG, and 5000000000U passes through TYP_ULONG to TYP_ULONG64.
    if (type == TYP_UINT && v > 65535) type = TYP_ULONG;
    if (type == TYP_ULONG && v > 0xFFFFFFFFull) type = TYP_ULONG64;
    if (type == TYP_UINT)
      tk->value.ui = (KWO_UINT)v;
    else if (type == TYP_ULONG)
      tk->value.ul = (KWO_ULONG)v;
    else
      tk->value.ul64 = v;
  } else {
    type = (rflags & KWO_OPT_DEFINT32) ? TYP_LONG : TYP_INT;
    // Signed widening without a report: 40000 becomes TYP_LONG and 3000000000 becomes TYP_LONG64.
    // With KWO_OPT_DEFINT32 the first step is left out.
    if (type == TYP_INT && v > 32767) type = TYP_LONG;
    if (type == TYP_LONG && v > 2147483647ull) type = TYP_LONG64;
    if (type == TYP_INT)
      tk->value.i = (KWO_INT)v;
    else if (type == TYP_LONG)
      tk->value.l = (KWO_LONG)v;
    else
      tk->value.l64 = (KWO_LONG64)v;
  }
  tk->t.type = type;
}

void finish_float(KWO_TOKEN *tk, std::string text, bool has_point, char exp_letter) {
  bool dbl = exp_letter == 'D';
  if (exp_letter == 0 && has_point && (kwo_routine_flags() & KWO_OPT_FLOAT64)) dbl = true;
  // strtod does not know D as an exponent letter, so it is turned into E once the precision has
  // been settled from exp_letter.
  for (char &ch : text)
    if (ch == 'd' || ch == 'D') ch = 'E';
  // An exponent letter without digits means exponent 0: "1D" becomes "1E0", the double value 1.
  if (!text.empty() && (text.back() == 'E' || text.back() == 'e' || text.back() == '+' || text.back() == '-')) {
    if (text.back() == '+' || text.back() == '-') text += "0";
    else text += "0";
  }
  double d = strtod(text.c_str(), nullptr);
  bool imag = false;
  char c = peekc();
  if (c == 'i' || c == 'I' || c == 'j' || c == 'J') {
    imag = true;
    S.pos++;
  }
  tk->kind = TK_CONST;
  if (imag) {
    set_imaginary(tk, d, dbl || (kwo_routine_flags() & KWO_OPT_FLOAT64));
    return;
  }
  if (dbl) {
    tk->t.type = TYP_DOUBLE;
    tk->value.d = d;
  } else {
    tk->t.type = TYP_FLOAT;
    tk->value.f = to_float(d);
  }
}

// Scans a decimal or radix-prefixed number starting at the current position.
void scan_number(KWO_TOKEN *tk) {
  // Tries the prefixes 0x, 0o and 0b first, then reads digits, point and exponent as text and lets
  // their presence choose between integer and floating point. It is also entered at a point, as in
  // ".5".
  char c0 = peekc(), c1 = peekc(1);
  if (c0 >= '0' && c0 <= '9') {
    int radix = 0;
    if (c1 == 'x' || c1 == 'X')
      radix = 16;
    else if (c1 == 'o' || c1 == 'O')
      radix = 8;
    else if ((c1 == 'b' || c1 == 'B') && (peekc(2) == '0' || peekc(2) == '1'))
      radix = 2;
    // "0b" is a prefix only when 0 or 1 follows: "0b101" is 5, but "0b" alone is a decimal 0 with
    // the byte suffix.
    if (radix) {
      S.pos += 2;
      std::string digits;
      while (digit_value(peekc()) < radix) digits += S.line[S.pos++];
      uint64_t v = 0;
      // "0x" with no digit after it ends up here. The error is reported and the constant becomes
      // 0, so the parser still gets a token.
      if (!convert_radix(digits, radix, &v)) kwo_cerr(KWO_M_ILLHOCONST, radix_name(radix));
      finish_integer(tk, v, false);
      return;
    }
  }
  std::string text;
  bool point = false;
  char exp_letter = 0;
  while (isdigit((unsigned char)peekc())) text += S.line[S.pos++];
  if (peekc() == '.') {
    // a point starts the fraction unless it begins an operator word (1.EQ)
    point = true;
    text += S.line[S.pos++];
    while (isdigit((unsigned char)peekc())) text += S.line[S.pos++];
  }
  char e = peekc();
  if (e == 'e' || e == 'E' || e == 'd' || e == 'D') {
    // an exponent letter that starts an operator word (EQ, ...) is not one
    char n1 = (char)toupper((unsigned char)peekc(1));
    bool word = (e == 'e' || e == 'E') && (n1 == 'Q' || n1 == 'N');
    if (!word) {
      exp_letter = (char)toupper((unsigned char)e);
      text += S.line[S.pos++];
      // The sign belongs to the number only if a digit follows. In "1e+x" the "+" is left to be
      // scanned as an operator.
      if (peekc() == '+' || peekc() == '-') {
        if (isdigit((unsigned char)peekc(1))) text += S.line[S.pos++];
      }
      while (isdigit((unsigned char)peekc())) text += S.line[S.pos++];
    }
  }
  if (!point && !exp_letter) {
    uint64_t v = 0;
    // Wraps beyond 64 bits. The text holds digits only here, since neither a point nor an exponent
    // was seen.
    for (char ch : text) v = v * 10u + (uint64_t)(ch - '0');
    finish_integer(tk, v, true);
    return;
  }
  finish_float(tk, text, point, exp_letter);
}

// Octal number after a double quote: "17
void scan_dquote_octal(KWO_TOKEN *tk) {
  // The value comes from the digits 0 to 7 after the quote, so "17 is 1 * 8 + 7 = 15. Integer
  // suffixes may follow as usual.
  S.pos++;  // the quote
  std::string digits;
  while (peekc() >= '0' && peekc() <= '7') digits += S.line[S.pos++];
  char c = peekc();
  // A character that would continue a decimal number makes this an error. The rest of the number
  // is skipped, so that it does not come back as a second, misleading token.
  if (c == '.' || c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == '8' || c == '9') {
    kwo_cerr(KWO_M_ILLHOCONST, "octal");
    while (isalnum((unsigned char)peekc()) || peekc() == '.') S.pos++;
  }
  uint64_t v = 0;
  convert_radix(digits, 8, &v);
  finish_integer(tk, v, false);
}

bool dquote_is_octal() {
  // a double quote followed by an octal digit, with no closing quote before
  // the first of NUL, LF, ) * + , - / : ? ^
  if (!(peekc(1) >= '0' && peekc(1) <= '7')) return false;
  // The first of a closing quote or one of the listed characters decides. "12 Main" is a string,
  // because its quote comes first; "10:30" is octal, because the colon does.
  for (size_t i = S.pos + 1; i < S.line.size(); i++) {
    char c = S.line[i];
    if (c == '"') return false;
    if (c == 0 || c == '\n' || strchr(")*+,-/:?^", c)) return true;
  }
  return true;
}

// '...' or "...": the string's text; the position after the closing quote.
std::string scan_quoted() {
  // The opening character is also the closing one, so the other kind of quote is plain text
  // inside. A doubled quote gives one. Without a closing quote the text runs to the end of the
  // line.
  char q = S.line[S.pos++];
  std::string out;
  while (S.pos < S.line.size()) {
    char c = S.line[S.pos];
    if (c == q) {
      if (peekc(1) == q) {
        out += q;
        S.pos += 2;
        continue;
      }
      S.pos++;
      return out;
    }
    out += c;
    S.pos++;
  }
  return out;
}

void scan_string(KWO_TOKEN *tk) {
  std::string text = scan_quoted();
  // A letter X, O or B written directly against the closing quote makes the string a number: '1F'x
  // is 31. finish_integer then reads any suffixes after that letter.
  char r = (char)toupper((unsigned char)peekc());
  int radix = r == 'X' ? 16 : r == 'O' ? 8 : r == 'B' ? 2 : 0;
  if (radix) {
    S.pos++;
    uint64_t v = 0;
    if (!convert_radix(text, radix, &v)) kwo_cerr(KWO_M_ILLHOCONST, radix_name(radix));
    finish_integer(tk, v, false);
    return;
  }
  set_string_const(tk, text.data(), text.size());
}

}  // namespace

// ---- template strings ---------------------------------------------------------

extern "C" int KWO_ScanTemplateString(KWO_TOKEN *tk) {
  // S.pos is at the first character of the template text (after the backtick)
  std::string piece;
  // Collects text up to the closing backtick, a line end or an embedded expression, and returns
  // that piece as one string constant. For the last two the line is rewritten so that ordinary "+"
  // tokens join the pieces. The result is 1 when the template goes on in the next line, else 0.
  for (;;) {
    if (S.pos >= S.line.size()) {
      // end of line inside the template
      if (KWO_CompileState.single_statement) {
        kwo_cerr(KWO_M_MISSING_CHAR, "backtick");
        set_string_const(tk, piece.data(), piece.size());
        return 0;
      }
      // Only the first line end of a template saves its line and column; later ones must not
      // overwrite them, since an unclosed template is reported where it began.
      if (!S.tmpl_open) {
        S.tmpl_open = true;
        S.tmpl_line = S.line;
        S.tmpl_col = (size_t)KWO_CompileState.err_col;  // the token began at the backtick
      }
      piece += '\n';
      // After "x = `ab" at a line end the piece is "ab" with a newline. The added "+" joins it to
      // what follows, the "$" fetches the next line, and tmpl_resume takes up the text there.
      S.line = S.line.substr(0, S.pos) + "+$";
      S.tmpl_resume = true;
      set_string_const(tk, piece.data(), piece.size());
      return 1;
    }
    char c = S.line[S.pos];
    if (c == '`') {
      S.pos++;
      S.tmpl_open = false;
      set_string_const(tk, piece.data(), piece.size());
      return 0;
    }
    if (c == '\\') {
      char n = peekc(1);
      switch (n) {
        case '$': piece += '$'; S.pos += 2; continue;
        case '\\': piece += '\\'; S.pos += 2; continue;
        case '`': piece += '`'; S.pos += 2; continue;
        case 'b': piece += '\b'; S.pos += 2; continue;
        case 'f': piece += '\f'; S.pos += 2; continue;
        case 'n': piece += '\n'; S.pos += 2; continue;
        case 'r': piece += '\r'; S.pos += 2; continue;
        case 't': piece += '\t'; S.pos += 2; continue;
        case 'v': piece += '\v'; S.pos += 2; continue;
        case 'x':
          // Needs exactly two hexadecimal digits: "\x41" gives 4 * 16 + 1 = 65, the letter A. With
          // fewer it is handled as an illegal escape.
          if (isxdigit((unsigned char)peekc(2)) && isxdigit((unsigned char)peekc(3))) {
            piece += (char)(digit_value(peekc(2)) * 16 + digit_value(peekc(3)));
            S.pos += 4;
            continue;
          }
          [[fallthrough]];
        default:
          kwo_cerr(KWO_M_ILLEGAL_ESCAPE);
          // The backslash and the character after it are dropped from the text. At the end of the
          // line there is no such character, so only one step is taken.
          S.pos += n ? 2 : 1;
          continue;
      }
    }
    if (c == '$' && peekc(1) == '{') {
      const char *rest = S.line.c_str() + S.pos + 2;
      int close = KWO_ScanMatchParen(rest, '{', '}');
      if (close < 0) {
        // The rest of the line belongs to the unclosed expression: the
        // template ends here, without a second error for its backtick.
        kwo_cerr(KWO_M_MISSING_CHAR, "right brace");
        S.pos = S.line.size();
        set_string_const(tk, piece.data(), piece.size());
        return 0;
      }
      // Both parts are copied out before S.line is assigned, because rest points into that very
      // string.
      std::string expr(rest, (size_t)close);
      std::string after(rest + close + 1);
      bool blank = expr.find_first_not_of(" \t") == std::string::npos;
      if (blank) {
        // An empty expression is cut out of the line and the scan goes on at the same position, so
        // "a${}b" gives the single piece "ab".
        S.line = S.line.substr(0, S.pos) + after;
        continue;
      }
      // the rest reads: +_KWO$(expression)+`...
      S.line = "+_KWO$(" + expr + ")+`" + after;
      S.pos = 0;
      set_string_const(tk, piece.data(), piece.size());
      return 0;
    }
    piece += c;
    S.pos++;
  }
}

// ---- the scanner proper ---------------------------------------------------------

namespace {

// Decides the kind of a name followed by "(".
void classify_call(KWO_TOKEN *tk, KWO_IDENT *id, const char *name) {
  // The order of the lookups is the order of precedence: system functions, the two CALL_ names,
  // user functions already known, and then the rules that depend on the strictarr option. A token
  // left as TK_IDENT is not settled as a call here.
  KWO_SYSFUN_DEF2 *sf = KWO_SysRtnLookup(1, id);
  if (sf) {
    tk->kind = TK_FUNCNAME;
    // Tells users of the token that routine is a system function entry; with sys 0 it may be a
    // PROBLK.
    tk->sys = 1;
    tk->routine = sf;
    // The argument may be raw text with a colon. The mode has to be on before the "(" is scanned,
    // and KWO_ScanToken switches it off again.
    if (strcmp(name, "LAMBDA") == 0 || strcmp(name, "LAMBDAP") == 0) {
      S.raw_mode = 1;
      S.raw_depth = 0;
    }
    return;
  }
  if (strcmp(name, "CALL_FUNCTION") == 0) {
    tk->kind = TK_FUNCNAME;
    // Here and for CALL_METHOD, routine holds the small marks 0 and 1 with sys left at 0. They are
    // not pointers and must not be followed.
    tk->routine = (void *)0;
    return;
  }
  if (strcmp(name, "CALL_METHOD") == 0) {
    tk->kind = TK_FUNCNAME;
    tk->routine = (void *)1;
    return;
  }
  PROBLK *uf = KWO_RBtreeUserFunctions ? (PROBLK *)KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id) : nullptr;
  if (uf) {
    tk->kind = TK_FUNCNAME;
    tk->routine = uf;
    return;
  }
  char lower[1001];
  size_t n = strlen(name);
  for (size_t i = 0; i <= n; i++) lower[i] = (char)tolower((unsigned char)name[i]);
  // Replaces the name by OBJ_NEW and keeps the original for later. POINT(1,2) comes out as OBJ_NEW
  // ( "POINT" , 1 , 2 ), with the string and the comma after it made up by the next calls.
  auto start_objnew = [&]() {
    KWO_IDENT *on = KWO_IdentHash("OBJ_NEW", 0, 0, MSG_LONGJMP, nullptr);
    tk->kind = TK_FUNCNAME;
    tk->sys = 1;
    tk->routine = KWO_SysRtnLookup(1, on);
    S.objnew = 1;
    S.objname = name;
  };
  // Without the option "name(" may be a subscript, so a known variable comes first. A routine
  // file, then a structure name, make it a call; otherwise it stays TK_IDENT.
  if (!kwo_scan_strictarr()) {
    if (KWO_CompileState.routine && KWO_RoutineVarLookup(id, KWO_CompileState.routine, 0, 0)) {
      tk->kind = TK_IDENT;
      return;
    }
    if (KWO_RoutineFileExists(lower)) {
      tk->kind = TK_FUNCNAME;
      tk->routine = KWO_RoutineFindOrCreate(id, KWO_RBtreeUserFunctions);
      return;
    }
    if (KWO_ScanIsStructName(id)) {
      start_objnew();
      return;
    }
    tk->kind = TK_IDENT;
    return;
  }
  // With the option on, parentheses after a name mean a call. A routine file wins over a structure
  // of the same name, and a name found nowhere still gets a function record through
  // KWO_RoutineFindOrCreate.
  if (!KWO_RoutineFileExists(lower) && KWO_ScanIsStructName(id)) {
    start_objnew();
    return;
  }
  tk->kind = TK_FUNCNAME;
  tk->routine = KWO_RoutineFindOrCreate(id, KWO_RBtreeUserFunctions);
}

void scan_name(KWO_TOKEN *tk) {
  char *buf = name_buffer();
  size_t n = 0;
  bool first = true;
  while (S.pos < S.line.size()) {
    unsigned char c = (unsigned char)S.line[S.pos];
    if (first && cclass(c) == C_BANG) {
      // "!" only starts a name
    } else if (!is_name_char(c)) {
      break;
    }
    // Characters past 1000 are read but not stored, so an overlong name is cut and does not fall
    // apart into two tokens.
    if (n < 1000) buf[n++] = (char)toupper(c);
    S.pos++;
    first = false;
  }
  buf[n] = 0;
  // Read and cleared before any return, so that a selector affects one name only.
  bool after_sel = S.after_selector;
  S.after_selector = false;
  // compound operator words written against "=": AND= ... XOR=
  if (peekc() == '=' && n <= 3) {
    char w[8];
    snprintf(w, sizeof w, "%s=", buf);
    for (const char *cn : kCompoundNames)
      if (strcmp(cn, w) == 0) {
        S.pos++;
        set_text_token(tk, TK_ASSIGN, cn);
        return;
      }
  }
  // Lets "f (x)" be recognised as a call just like "f(x)".
  skip_blanks();
  int ri = reserved_index(buf);
  if (ri >= 0) {
    set_text_token(tk, kWordKinds[ri], kWords[ri]);
    return;
  }
  KWO_IDENT *id = KWO_IdentHash(buf, (int)n, 0, MSG_LONGJMP, nullptr);
  tk->kind = TK_IDENT;
  tk->t.len = (int64_t)n;
  kwo_tok_set_name(tk, buf, id);
  // Names after a selector stay TK_IDENT; whether they are tags or methods is worked out by the
  // parser. Names that start with "!" are not functions either.
  if (peekc() == '(' && !after_sel && buf[0] != '!') classify_call(tk, id, buf);
}

}  // namespace

// Fills the given record with the next token. Pending work from earlier calls is served first,
// then raw text, then the character at the current position. Blanks, continuations and illegal
// characters produce no token and go back to the label.
extern "C" void KWO_ScanToken(KWO_TOKEN *tk) {
  memset(&tk->t, 0, sizeof tk->t);
  memset(&tk->value, 0, sizeof tk->value);
  tk->sys = 0;
  tk->routine = nullptr;
  tk->kind = TK_NONE;
  tk->marker = 0;

again:
  if (!S.have_line) {
    next_line();
  }
  // pending rewrites
  if (S.objnew == 3) {
    S.objnew = 0;
    skip_blanks();
    if (peekc() != ')') {
      set_text_token(tk, TK_COMMA, ",");
      sync_state();
      return;
    }
  } else if (S.objnew == 2) {
    S.objnew = 3;
    sync_state();
    set_string_const(tk, S.objname.data(), S.objname.size());
    return;
  }
  if (S.tmpl_resume && S.pos == 0) {
    S.tmpl_resume = false;
    if (S.eof) {
      // The input ended inside a template string: report it at the line
      // where it began, end it with an empty piece, and scan the end of
      // input normally (the literal must not swallow it).
      std::string here = S.line;
      S.line = S.tmpl_line;
      S.pos = S.tmpl_col;
      sync_state();
      S.line = here;
      S.pos = 0;
      S.tmpl_open = false;
      kwo_cerr(KWO_M_MISSING_CHAR, "backtick");
      set_string_const(tk, "", 0);
      return;
    }
    sync_state();
    KWO_ScanTemplateString(tk);
    return;
  }
  skip_blanks();
  // Done after the blanks are skipped, so that the error column is the token's own start.
  sync_state();
  if (S.raw_mode == 1) {
    char c = peekc();
    // "(" and "," are scanned as usual and leave the mode on, so the test falls on the first token
    // of an argument.
    if (c != '(' && c != ',') {
      const char *rest = S.line.c_str() + S.pos;
      int close = KWO_ScanMatchParen(rest, '(', ')');
      // In "LAMBDA(x: x+1)" the close is at index 6 of the rest, so "x: x+1" becomes one string
      // and the ")" is scanned next. A quoted argument, or one without a colon, is scanned as
      // ordinary code.
      if (c != '\'' && c != '"' && close > 0 && memchr(rest, ':', (size_t)close)) {
        std::string raw(rest, (size_t)close);
        S.pos += (size_t)close;
        S.raw_mode = 0;
        set_string_const(tk, raw.data(), raw.size());
        return;
      }
      S.raw_mode = 0;
    }
  }
  if (S.raw_mode == 2 && S.raw_depth == 1) {
    // the comma after Python_Run was returned: the rest is one string
    std::string rest = S.line.substr(S.pos);
    S.pos = S.line.size();
    S.raw_mode = 0;
    set_string_const(tk, rest.data(), rest.size());
    return;
  }
  // Only notes that the line is used up. The next one is read when another token is asked for, so
  // the parser can finish a unit without reading on.
  if (S.pos >= S.line.size()) {
    S.have_line = false;
    S.after_selector = false;
    set_text_token(tk, TK_EOL, kEOL);
    return;
  }
  unsigned char ch = (unsigned char)S.line[S.pos];
  CClass cls = cclass(ch);
  // Only a name right after the selector is a tag or method name: any other
  // token (a(0), a.(i), ...) ends the selector, so later names scan as usual.
  if (cls != C_BLANK && cls != C_DOLLAR && cls != C_BANG && cls != C_UPPER && cls != C_LOWER)
    S.after_selector = false;
  switch (cls) {
    case C_BLANK: S.pos++; goto again;
    case C_EOL:
      S.have_line = false;
      set_text_token(tk, TK_EOL, kEOL);
      return;
    case C_COMMENT:
      // A comment runs to the end of the line and counts as the end of the statement.
      S.pos = S.line.size();
      S.have_line = false;
      set_text_token(tk, TK_EOL, kEOL);
      return;
    case C_DOLLAR: {
      // continuation: the rest of the line is ignored
      std::string here = S.line;
      size_t at = S.pos;
      bool auto_end_done = S.auto_end_done;
      S.have_line = false;
      if (!next_line() && !S.tmpl_resume) {
        // The input ends right after a continuation: the statement ends at
        // the "$", and an error there shows the line that was written. (A
        // template string that goes on past the line's end is reported
        // where it began.)
        S.line = here;
        S.pos = at;
        sync_state();
        S.pos = here.size();
        // next_line may just have used up the supplied END, and its line is thrown away here.
        // Restoring the flag lets the next call supply it again.
        S.auto_end_done = auto_end_done;
        S.have_line = false;
        set_text_token(tk, TK_EOL, kEOL);
        return;
      }
      goto again;
    }
    case C_BANG:
    case C_UPPER:
    case C_LOWER: scan_name(tk); return;
    case C_DIGIT: scan_number(tk); return;
    case C_DQUOTE:
      // An octal constant needs no closing quote, so this has to be decided before the text is
      // read as a string.
      if (dquote_is_octal()) {
        scan_dquote_octal(tk);
        return;
      }
      scan_string(tk);
      return;
    case C_SQUOTE: scan_string(tk); return;
    case C_DOT:
      // ".5" is a number; a point followed by anything else is a selector.
      if (isdigit((unsigned char)peekc(1))) {
        scan_number(tk);
        return;
      }
      S.pos++;
      S.after_selector = true;
      // the after-selector flag of "." makes the next name a tag or method
      set_text_token(tk, TK_DOT, ".");
      return;
    case C_BACKTICK:
      S.pos++;
      KWO_ScanTemplateString(tk);
      return;
    case C_ILLEGAL:
      kwo_cerr(KWO_M_ILLCHAR);
      // one report for a whole multi-byte character (or run of them)
      if (ch >= 0x80)
        while (S.pos < S.line.size() && (unsigned char)S.line[S.pos] >= 0x80) S.pos++;
      else
        S.pos++;
      goto again;
    case C_SINGLE: break;
  }
  char c = (char)ch, n = peekc(1), n2 = peekc(2);
  // Moves past the operator and stores its static text. In the cases below longer operators are
  // tested before shorter ones: "##=" would otherwise come out as "##" and "=".
  auto two = [&](int kind, const char *t, size_t len) {
    S.pos += len;
    set_text_token(tk, kind, op_text(t));
  };
  switch (c) {
    case '#':
      if (n == '#' && n2 == '=') return two(TK_ASSIGN, "##=", 3);
      if (n == '#') return two(TK_MULOP, "##", 2);
      if (n == '=') return two(TK_ASSIGN, "#=", 2);
      return two(TK_MULOP, "#", 1);
    case '&':
      if (n == '&') return two(TK_ANDAND, "&&", 2);
      // The line is kept, so the next statement on it follows. The parser gets the same TK_EOL as
      // at a real line end.
      S.pos++;
      set_text_token(tk, TK_EOL, kEOL);
      return;
    case '*':
      if (n == '=') return two(TK_ASSIGN, "*=", 2);
      return two(TK_STAR, "*", 1);
    case '+':
      if (n == '+') return two(TK_INCDEC, "++", 2);
      if (n == '=') return two(TK_ASSIGN, "+=", 2);
      return two(TK_ADDOP, "+", 1);
    case '-':
      if (n == '-') return two(TK_INCDEC, "--", 2);
      if (n == '=') return two(TK_ASSIGN, "-=", 2);
      if (n == '>') {
        // Set here as for a point, so that the method name is not looked up as a function.
        S.after_selector = true;
        return two(TK_ARROW, "->", 2);
      }
      return two(TK_ADDOP, "-", 1);
    case '/':
      if (n == '=') return two(TK_ASSIGN, "/=", 2);
      return two(TK_MULOP, "/", 1);
    case ':':
      if (n == ':') {
        S.after_selector = true;
        return two(TK_SCOPE, "::", 2);
      }
      return two(TK_COLON, ":", 1);
    case '<':
      if (n == '=') return two(TK_ASSIGN, "<=", 2);
      // "<" and ">" are TK_ADDOP; the relational kind comes only from words such as LT and GT.
      return two(TK_ADDOP, "<", 1);
    case '>':
      if (n == '>' && n2 == '>') {
        // Python pass-through: the line reads Python_Run,<rest>
        std::string rest = S.line.substr(S.pos + 3);
        size_t b = rest.find_first_not_of(" \t");
        rest = b == std::string::npos ? "" : rest.substr(b);
        if (rest.empty()) {
          S.line = S.line.substr(0, S.pos) + "Python_Run";
        } else {
          S.line = S.line.substr(0, S.pos) + "Python_Run," + rest;
          // ">>> print(1)" becomes "Python_Run,print(1)". The name and the comma are scanned
          // normally; the comma then sets raw_depth to 1, and the next call returns "print(1)" as
          // one string.
          S.raw_mode = 2;
          S.raw_depth = 0;
        }
        goto again;
      }
      if (n == '=') return two(TK_ASSIGN, ">=", 2);
      return two(TK_ADDOP, ">", 1);
    case '^':
      if (n == '=') return two(TK_ASSIGN, "^=", 2);
      return two(TK_POWER, "^", 1);
    case '|':
      // Shares its kind with "&&", so the text has to be looked at to tell them apart.
      if (n == '|') return two(TK_ANDAND, "||", 2);
      kwo_cerr(KWO_M_ILLCHAR);
      S.pos++;
      goto again;
    case '(':
      // This is the parenthesis of the replaced OBJ_NEW call; the next call returns the saved name
      // as a string.
      if (S.objnew == 1) S.objnew = 2;
      return two(TK_LPAREN, "(", 1);
    case ')':
      if (S.raw_mode == 1) S.raw_mode = 0;
      return two(TK_RPAREN, ")", 1);
    case ',':
      if (S.raw_mode == 2) S.raw_depth = 1;
      return two(TK_COMMA, ",", 1);
    case '=': return two(TK_ASSIGN, "=", 1);
    case '?': return two(TK_QUESTION, "?", 1);
    case '[': return two(TK_LBRACKET, "[", 1);
    case ']': return two(TK_RBRACKET, "]", 1);
    case '{': return two(TK_LBRACE, "{", 1);
    case '}': return two(TK_RBRACE, "}", 1);
    case '~': return two(TK_ADDOP, "~", 1);
    // The mark left by next_line. Asking for more tokens afterwards gives TK_EOL and then TK_EOF
    // again, as nothing more is read once the input has ended.
    case 4:
      S.pos++;
      set_text_token(tk, TK_EOF, kEOF);
      return;
  }
  kwo_cerr(KWO_M_ILLCHAR);
  S.pos++;
  goto again;
}
