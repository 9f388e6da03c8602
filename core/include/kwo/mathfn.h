/* Mathematical routines: special functions, random numbers, machine
 * constants, FFT, spherical harmonics, interpolation and matrix inversion. */
#ifndef KWO_MATHFN_H
#define KWO_MATHFN_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ---- special functions, random numbers, machine constants ---- */

/* ---- FFT, spherical harmonics, INTERPOLATE, INVERT ---- */

KWO_END_DECLS

#endif
