// Shared by the numerical kit's unit tests: starting the core with a block of
// the module's messages (under a name of the tests' own, since the module
// itself may be loaded in the same process), a recorder of the option
// words each layer function receives, a suite base that starts the kit and
// cleans up after each test, and the small builders of arguments.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../modules/imsl/mathstat.h"
#include "kwo.h"
#include "runtime/longjump.h"

namespace imsl_unit {

struct TracedCall {
  std::string function;
  std::vector<imslx::Word> words;
};

inline std::vector<TracedCall> &traced() {
  static std::vector<TracedCall> calls;
  return calls;
}

// An option_trace hook: records the function and its words.
inline void trace(const char *function, imslx::OptionList list) {
  traced().push_back({function, std::vector<imslx::Word>(list.words, list.words + list.n)});
}

// Starts the core once and gives the frame its message block.
inline void start_kit() {
  static KWO_MSG_DEF defs[] = {
      {"KWO_M_IMSL_LIBRARYERROR", "IMSL Error: IMSL_%s: %s: %s: %s"},
      {"KWO_M_IMSL_ERROR", "IMSL Error: %s."},
      {"KWO_M_IMSL_WRGNUMELEM", "Incorrect number of elements for user-supplied routine."},
  };
  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  ASSERT_TRUE(KWO_Initialize(&opts));
  kwo_imsl::mathstat_msg_block = KWO_MessageBlockLookup("KWO_MBLK_IMSL_UNIT");
  if (!kwo_imsl::mathstat_msg_block)
    kwo_imsl::mathstat_msg_block = KWO_MessageDefineBlock("KWO_MBLK_IMSL_UNIT", 3, defs);
  ASSERT_NE(kwo_imsl::mathstat_msg_block, nullptr);
  imslx::start();
}

// A word as text (i, r or a with its value; f for a flag), and a variable's
// storage address in the same form, for comparing word lists.
inline std::string describe(const imslx::Word &w) {
  switch (w.kind) {
    case imslx::Word::Int: return "i" + std::to_string(w.i);
    case imslx::Word::Real: return "r" + std::to_string(w.r);
    case imslx::Word::Addr: return "a" + std::to_string(reinterpret_cast<uintptr_t>(w.p));
    default: return "f";
  }
}
inline std::string addr(const KWO_VARIABLE *v) {
  const void *p = (v->flags & VAR_ARRAY) ? static_cast<const void *>(v->value.arr->data)
                                         : static_cast<const void *>(&v->value);
  return "a" + std::to_string(reinterpret_cast<uintptr_t>(p));
}
// A STRING temporary holding s.
inline KWO_VARIABLE *string_var(const char *s) {
  KWO_STRING str{static_cast<int32_t>(std::strlen(s)), 0, const_cast<char *>(s)};
  return KWO_GettmpKWOString(&str);
}

// A zeroed temporary vector of n elements of the type.
inline KWO_VARIABLE *vec(int type, KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, &v);
  return v;
}
// An undefined temporary (an argument not given).
inline KWO_VARIABLE *undefined() {
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = TYP_UNDEFINED;
  return v;
}

// Runs call with the trace on, from an empty record; answers whether it
// ended with the language's error (any other exception reaches the test).
template <typename F>
bool run_traced(F &&call) {
  traced().clear();
  imslx::option_trace = trace;
  bool jumped = false;
  try {
    call();
  } catch (const kwo::LongJump &) {
    jumped = true;
  }
  imslx::option_trace = nullptr;
  return jumped;
}

// The words of the first traced layer call as text, its function in
// *function; nothing when no call was traced or, with only_one, when more
// than one was.
inline std::vector<std::string> first_words(std::string *function, bool only_one = true) {
  std::vector<std::string> out;
  if (traced().empty() || (only_one && traced().size() != 1)) return out;
  *function = traced()[0].function;
  for (const imslx::Word &w : traced()[0].words) out.push_back(describe(w));
  return out;
}

// One procedure call of a word-sequence table: the arguments, each
// described by a token ("u" not given; "l5" a LONG, "f0.5" a FLOAT, "d0.5"
// a DOUBLE scalar; "L4", "F4", "D4" a zeroed LONG, FLOAT or DOUBLE vector
// of 4, "L=2,3" one holding these values; "s:TEXT" a STRING; "v0" a
// variable the test gives), and the words the named layer function must
// receive ("i14280" an integer, "r0.5" a real, "a" any address, "a11" the
// data address of argument 11), all separated by spaces.
using Procedure = void (*)(int, KWO_VARIABLE **, char *);
struct WordCase {
  const char *what;
  Procedure procedure;
  const char *args;
  const char *function;
  const char *words;
};

// The pieces of text between spaces.
inline std::vector<std::string> tokens(const char *text) {
  std::vector<std::string> out;
  std::string t;
  for (const char *c = text;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!t.empty()) out.push_back(t);
      t.clear();
      if (!*c) break;
    } else {
      t += *c;
    }
  }
  return out;
}

// A vector of the type holding the values listed after "=".
inline KWO_VARIABLE *filled(int type, const std::string &list) {
  std::vector<double> values;
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    values.push_back(std::stod(list.substr(at, end - at)));
    at = end + 1;
  }
  KWO_VARIABLE *v = vec(type, static_cast<KWO_MEMINT>(values.size()));
  for (size_t k = 0; k < values.size(); ++k) {
    if (type == TYP_LONG) reinterpret_cast<KWO_LONG *>(v->value.arr->data)[k] = static_cast<KWO_LONG>(values[k]);
    if (type == TYP_FLOAT) reinterpret_cast<float *>(v->value.arr->data)[k] = static_cast<float>(values[k]);
    if (type == TYP_DOUBLE) reinterpret_cast<double *>(v->value.arr->data)[k] = values[k];
  }
  return v;
}

// The argument one token describes (as for WordCase).
inline KWO_VARIABLE *argument(const std::string &t) {
  const std::string rest = t.substr(1);
  if (!rest.empty() && rest[0] == '=') {
    const int type = t[0] == 'L' ? TYP_LONG : t[0] == 'F' ? TYP_FLOAT : TYP_DOUBLE;
    return filled(type, rest.substr(1));
  }
  switch (t[0]) {
    case 'u': return undefined();
    case 'l': return KWO_GettmpLong(std::stol(rest));
    case 'f': return KWO_GettmpFloat(std::stof(rest));
    case 'd': return KWO_GettmpDouble(std::stod(rest));
    case 'L': return vec(TYP_LONG, std::stol(rest));
    case 'F': return vec(TYP_FLOAT, std::stol(rest));
    case 'D': return vec(TYP_DOUBLE, std::stol(rest));
    case 's': return string_var(t.c_str() + 2);
  }
  ADD_FAILURE() << "unknown argument token " << t;
  return undefined();
}

// The arguments the tokens of text describe, "v0", "v1", ... taken from given.
inline std::vector<KWO_VARIABLE *> arguments(const char *text, const std::vector<KWO_VARIABLE *> &given = {}) {
  std::vector<KWO_VARIABLE *> argv;
  for (const std::string &t : tokens(text))
    argv.push_back(t[0] == 'v' ? given.at(std::stoul(t.substr(1))) : argument(t));
  return argv;
}

// Runs the case's procedure with the trace on and compares the words of
// the one traced call of its function with the expected ones. An argument
// "v0", "v1", ... is the variable of that index in given.
inline void check_words(const WordCase &c, const std::vector<KWO_VARIABLE *> &given = {}) {
  SCOPED_TRACE(c.what);
  std::vector<KWO_VARIABLE *> argv = arguments(c.args, given);
  run_traced([&] { c.procedure(static_cast<int>(argv.size()), argv.data(), nullptr); });
  const TracedCall *call = nullptr;
  int n = 0;
  for (const TracedCall &t : traced())
    if (t.function == c.function) call = &t, ++n;
  ASSERT_EQ(n, 1) << c.function;
  std::vector<std::string> want;
  for (const std::string &t : tokens(c.words)) {
    if (t[0] == 'a' && t.size() > 1) want.push_back(addr(argv.at(std::stoul(t.substr(1)))));
    else if (t[0] == 'r') want.push_back("r" + std::to_string(std::stod(t.substr(1))));
    else want.push_back(t);
  }
  std::vector<std::string> got;
  for (size_t k = 0; k < call->words.size(); ++k) {
    const imslx::Word &w = call->words[k];
    const bool any = w.kind == imslx::Word::Addr && k < want.size() && want[k] == "a";
    got.push_back(any ? "a" : describe(w));
  }
  EXPECT_EQ(got, want);
}

// A suite over the kit: starts it and enters the frame once, so that the
// error options of the process's first enter are not traced; after each
// test, stops tracing, forgets the traced calls and frees the temporaries.
class KitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_kit();
    kwo_imsl::mathstat_enter("SETUP");
    kwo_imsl::mathstat_pop_name();
  }
  void TearDown() override {
    imslx::option_trace = nullptr;
    traced().clear();
    KWO_TempPoolReset();
  }
};

}  // namespace imsl_unit
