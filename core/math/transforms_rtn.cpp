// FFT, spherical harmonics, INTERPOLATE and INVERT: routine-table rows.
#include "kwo.h"
#include "kwo/mathfn.h"
#include "math/fft_int.h"
#include "runtime/areas.h"

namespace {

// The cast hides an entry's real signature from the compiler, so a row must name a routine that
// the caller can invoke through the generic pointer. lo and hi bound the argument count: FFT takes
// one or two.
#define FUN(entry, name, lo, hi)                                                                       \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi,                                          \
   KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 g_transform_functions[] = {
    FUN(kwo_math::fft_rtn, "FFT", 1, 2),
    FUN(KWO_interpolate, "INTERPOLATE", 2, 4),
    FUN(kwo_math::invert_rtn, "INVERT", 1, 2),
    FUN(kwo_math::sphere_harm_forward_rtn, "SPHERE_HARM_FORWARD", 2, 2),
    FUN(kwo_math::sphere_harm_inverse_rtn, "SPHERE_HARM_INVERSE", 2, 2),
};
#undef FUN

}  // namespace

void kwo_register_transforms_routines(void) {
  // The 1 registers the rows as functions, and the count follows the array's size.
  KWO_SysRtnAdd(g_transform_functions, 1,
                static_cast<int>(sizeof g_transform_functions / sizeof g_transform_functions[0]));
}
