// Statements of the language run from unit tests, and the printed text of
// an expression's value (through the scratch variable UT_T).
#pragma once
#include <string>

#include "kwo.h"
#include "kwo/ograph.h"

namespace kwo_test {

inline int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

inline std::string text(const std::string &expr) {
  run("ut_t = string(" + expr + ", /print)");
  KWO_VARIABLE *v = KWO_GetVarAddr("UT_T");
  return v && v->type == TYP_STRING ? KWO_ogText(&v->value.str) : "";
}

}  // namespace kwo_test
