// The numerical kit module's row, in the form of the module table's rows:
// the module tests check it and its description file like the others.
#ifndef KWO_IMSL_MODULE_ROW_H
#define KWO_IMSL_MODULE_ROW_H

#include "../common/module_table.h"

namespace kwo_module {

inline constexpr TableRow kImslRow = {"kwo_imsl", "KWO_MBLK_IMSL", 3, 0, 149, "", true};

}  // namespace kwo_module

#endif
