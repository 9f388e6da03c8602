// Compiled explicit formats shared by the format compiler and the formatted
// output and input engines; not exported.
#pragma once
#include <cstdint>
#include <string>

#include "kwo/strings.h"

namespace kwo_fmt {

enum Code : int8_t {
  C_TEXT = 0, C_LPAR, C_RPAR, C_SLASH, C_COMMA, C_COLON, C_DOLLAR, C_I, C_B, C_O, C_zl, C_Zu, C_F,
  C_el, C_Eu, C_gl, C_Gu, C_A, C_H, C_X, C_Q, C_T, C_TL, C_TR, C_DATE, C_DATE_END,
  C_MOA_U, C_MOA_C, C_MOA_L, C_MOI, C_DI, C_YI, C_HI, C_hI, C_MI, C_SI, C_SF,
  C_DWA_U, C_DWA_C, C_DWA_L, C_APA_U, C_APA_C, C_APA_L, C_NCODES
};

struct CodeInfo {
  const char *name;
  bool repeat, in_date, outside, calendar, real;
};
extern const CodeInfo kCodeInfo[C_NCODES];

struct Token {
  int8_t code;
  bool printf_style;
  bool rep_given;
  const char *pos;    // where the token starts in the format text
  int64_t rep;
  // text tokens
  const char *text;
  int32_t raw_len, len;
  // groups: enclosing / matching '(' (token index), repetitions still to do
  int group;
  int64_t remaining;
  // other codes
  int64_t width;
  bool zero, plus, minus;
  int64_t digits;
  int64_t exp_digits;
};

const int kMaxTokens = 2047;

struct State {
  std::string wrapped;  // the wrapped text of a printf-style format
  const char *text;     // text being compiled
  const char *user;     // the user's own text (for messages)
  bool is_wrapped;
  Token tok[kMaxTokens];
  int n;        // tokens used
  int cur;      // current token
  int end_tok;  // the record end after the outermost ')'
  int rev_tok;  // reversion token
  double per_pass;  // values one pass consumes (double: nested repeat counts may be huge)
  int rev_data;
  int n_dollar;
  int64_t rep_ctr;
  std::string names[9][12];  // months U/C/L, days U/C/L, AM/PM U/C/L
  int name_count[9];
};

extern State g;

// Escape translation of printf-style text (backslash escapes, doubled %).
std::string translate_text(const Token &t);
inline bool is_data(int c) { return (c >= C_I && c <= C_A) || c == C_Q || c == C_DATE; }

}  // namespace kwo_fmt
