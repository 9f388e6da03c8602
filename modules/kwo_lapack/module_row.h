// The linear algebra module's row, in the form of the module table's rows:
// the module tests check it and its description file like the others.
#ifndef KWO_LAPACK_MODULE_ROW_H
#define KWO_LAPACK_MODULE_ROW_H

#include "../common/module_table.h"

namespace kwo_module {

inline constexpr TableRow kLapackRow = {"kwo_lapack", "KWO_MBLK_LAPACK", 20, 18, 8, "", true};

}  // namespace kwo_module

#endif
