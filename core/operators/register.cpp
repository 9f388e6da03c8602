// Built-in routines of the operator folder.
#include "operators/ops_internal.h"
#include "runtime/areas.h"

namespace {
// The two 1s are the fewest and most positional arguments; keywords are let in by the flag and do
// not count.
KWO_SYSFUN_DEF2 op_functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_Abs), "ABS", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_Boolean), "BOOLEAN", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 op_procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_Cpu), "CPU", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
}  // namespace

extern "C" void kwo_register_operators_routines(void) {
  // The 1 registers these as functions, the 0 below as procedures, so an entry must stand in the
  // right table.
  KWO_SysRtnAdd(op_functions, 1, (int)(sizeof op_functions / sizeof op_functions[0]));
  KWO_SysRtnAdd(op_procedures, 0, (int)(sizeof op_procedures / sizeof op_procedures[0]));
}
