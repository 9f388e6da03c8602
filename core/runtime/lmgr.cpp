// LMGR: the licence query. This system has no licensing: every query answers
// 0, except that the RUNTIME query answers 1 in a session started as a
// runtime program (-rt). Programs call it to decide how to behave, so it
// accepts any arguments and keywords.
#include <strings.h>

#include <cstring>

#include "kwo.h"
#include "runtime/areas.h"

namespace {

// A keyword name as written (any abbreviation) that names RUNTIME.
bool names_runtime(const char *k) {
  size_t n = std::strlen(k);
  return n > 0 && n <= 7 && strncasecmp(k, "RUNTIME", n) == 0;
}

KWO_VARIABLE *lmgr(int argc, KWO_VARIABLE *argv[], char *argk) {
  bool runtime_query = false;
  const char *k = argk;
  for (int i = 0; k && i < argc; k += std::strlen(k) + 1, i++)
    if (names_runtime(k) && KWO_VarIsTrue(argv[i], 3 | KWO_TRUE_NONZERO)) runtime_query = true;
  bool runtime = (KWO_STARTUP_FLAGS & KWO_SF_RUNTIME) != 0;
  return KWO_GettmpLong(runtime_query && runtime ? 1 : 0);
}

KWO_SYSFUN_DEF2 license_functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(lmgr), "LMGR", 0, KWO_MAXPARAMS,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};

}  // namespace

extern "C" void kwo_register_license_routines(void) { KWO_SysRtnAdd(license_functions, 1, 1); }
