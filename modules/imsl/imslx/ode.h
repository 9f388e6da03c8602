// Differential equations: the Poisson problem u_xx + u_yy + c u = f on a
// rectangle.
#ifndef KWO_IMSLX_ODE_H
#define KWO_IMSLX_ODE_H

#include "imslx.h"

enum : int { IMSL_ORDER = 10036 };

// Right-hand side f(x, y) and boundary values g(side, x, y); sides are
// numbered 0 right (x = bx), 1 bottom (y = ay), 2 left (x = ax), 3 top
// (y = by). bc_type[side]: 1 Dirichlet (u = g), 2 Neumann (g is du/dx on
// the right and left sides, du/dy on the bottom and top), 3 periodic (the
// opposite side must be periodic too; u at the far side equals u at the
// near one). The solution on the nx x ny grid (nx, ny >= 3, the rectangle's
// corners included) is returned row-major, u[i * ny + j] = u(x_i, y_j), by
// the five-point difference equations solved with a sparse LU
// factorisation. Options: IMSL_ORDER (integer: 2; another order is
// refused), IMSL_RETURN_USER (address: nx * ny values). A singular problem
// (Neumann or periodic on every side with c = 0) is MATH_SINGULAR_MATRIX,
// fatal.
using imsl_f_poisson_rhs = float (*)(float x, float y);
using imsl_f_poisson_bc = float (*)(int side, float x, float y);
using imsl_d_poisson_rhs = double (*)(double x, double y);
using imsl_d_poisson_bc = double (*)(int side, double x, double y);
float *imsl_f_fast_poisson_2d(imsl_f_poisson_rhs rhs, imsl_f_poisson_bc bc, float c, int nx, int ny, float ax,
                              float bx, float ay, float by, const int bc_type[4], imslx::OptionList options);
double *imsl_d_fast_poisson_2d(imsl_d_poisson_rhs rhs, imsl_d_poisson_bc bc, double c, int nx, int ny, double ax,
                               double bx, double ay, double by, const int bc_type[4], imslx::OptionList options);

#endif
