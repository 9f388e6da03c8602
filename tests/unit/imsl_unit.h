// Shared by the numerical kit's unit tests: starting the core with a block of
// the module's messages (under a name of the tests' own, since the module
// itself may be loaded in the same process), and a recorder of the option
// words each layer function receives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../modules/imsl/mathstat.h"
#include "kwo.h"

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

}  // namespace imsl_unit
