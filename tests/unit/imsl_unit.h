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
