// The Python-calling module's row, in the form of the module table's rows,
// and the Python pieces that share the module directory with it (the
// extension module and the kwopy package). The version tag comes from the
// build (KWO_PYTHON_TAG, made from the one Python version setting).
#ifndef KWO_PYTHON_MODULE_ROW_H
#define KWO_PYTHON_MODULE_ROW_H

#include "../../modules/common/module_table.h"

#define KWO_PYTHON_ROW_STR2(x) #x
#define KWO_PYTHON_ROW_STR(x) KWO_PYTHON_ROW_STR2(x)

namespace kwo_module {

inline constexpr TableRow kPythonRow = {"kwo_python" KWO_PYTHON_ROW_STR(KWO_PYTHON_TAG), "KWO_MBLK_PYTHON", 3, 6, 4,
                                        "", true};
inline constexpr const char *kPythonFiles[] = {"pythonkwo" KWO_PYTHON_ROW_STR(KWO_PYTHON_TAG) ".so", "kwopy"};

}  // namespace kwo_module

#endif
