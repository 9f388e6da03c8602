// The numerical kit module: the sparse-element structures, the message block
// and the routine table of the 149 MATHSTAT procedures, each defined in its
// family's file.
#include <cstdio>

#include "kwo_module.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {

// Row order is fixed by the M_ codes in mathstat.h, which are negated row positions: the third
// row, index 2, is M_WRGNUMELEM = -2. A new message goes last, with -3 as its code.
KWO_MSG_DEF messages[] = {
    {"KWO_M_IMSL_LIBRARYERROR", "IMSL Error: IMSL_%s: %s: %s: %s"},
    {"KWO_M_IMSL_ERROR", "IMSL Error: %s."},
    {"KWO_M_IMSL_WRGNUMELEM", "Incorrect number of elements for user-supplied routine."},
};

// One element of a sparse matrix in coordinate form, laid out as the
// layer's sparse-element records.
KWO_TAGDEF f_elem[] = {{const_cast<char *>("ROW"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("COL"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("VAL"), nullptr, reinterpret_cast<void *>(TYP_FLOAT), 0},
                       {nullptr, nullptr, nullptr, 0}};
// The structures table passes no tag count, so the row with the null name has to stay last in each
// list.
KWO_TAGDEF d_elem[] = {{const_cast<char *>("ROW"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("COL"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("VAL"), nullptr, reinterpret_cast<void *>(TYP_DOUBLE), 0},
                       {nullptr, nullptr, nullptr, 0}};
KWO_TAGDEF c_elem[] = {{const_cast<char *>("ROW"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("COL"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("VAL"), nullptr, reinterpret_cast<void *>(TYP_COMPLEX), 0},
                       {nullptr, nullptr, nullptr, 0}};
KWO_TAGDEF z_elem[] = {{const_cast<char *>("ROW"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("COL"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("VAL"), nullptr, reinterpret_cast<void *>(TYP_DCOMPLEX), 0},
                       {nullptr, nullptr, nullptr, 0}};

// Each entry ties a structure name to its tag list; the two must agree in the type of VAL.
kwo_module::Structure structures[] = {
    {"IMSL_F_SP_ELEM", f_elem, false, nullptr, nullptr},
    {"IMSL_D_SP_ELEM", d_elem, false, nullptr, nullptr},
    {"IMSL_C_SP_ELEM", c_elem, false, nullptr, nullptr},
    {"IMSL_Z_SP_ELEM", z_elem, false, nullptr, nullptr},
};

// Each MATHSTAT_BUILT line of routines.def becomes one row: n = 101 gives the function
// mathstat_101 and the name "MATHSTAT_101". mathstat.h expands the same list into the
// declarations, so a line whose procedure is not defined fails to link.
KWO_SYSFUN_DEF2 procedures[] = {
#define MATHSTAT_BUILT(n, lo, hi) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(mathstat_##n), "MATHSTAT_" #n, lo, hi, 0, nullptr},
#include "routines.def"
#undef MATHSTAT_BUILT
};
// Adding or removing a line of routines.def stops the build until this number is changed too.
static_assert(sizeof procedures / sizeof procedures[0] == 149, "the routine table has 149 procedures");

// The error handlers are not installed here but by the first mathstat_enter.
int start() {
  imslx::start();
  return 1;
}

// The address of mathstat_msg_block, shared with the other files through mathstat.h, is passed
// along with the messages. The counts follow the arrays, so added rows need no change here.
const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures), nullptr, "KWO_MBLK_IMSL",
                            messages,   KWO_MODULE_COUNT(messages),   &mathstat_msg_block, start,
                            nullptr,    0,                            procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace
}  // namespace kwo_imsl

KWO_MODULE_ENTRY(kwo_imsl::spec)
