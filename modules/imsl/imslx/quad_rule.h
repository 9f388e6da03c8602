// Points and weights of Gauss quadrature rules (Golub-Welsch: the
// eigenvalues and first eigenvector components of the Jacobi matrix of the
// weight's orthogonal polynomials), with one or two points fixed in
// advance (Gauss-Radau and Gauss-Lobatto rules by Golub's modification).
#ifndef KWO_IMSLX_QUAD_RULE_H
#define KWO_IMSLX_QUAD_RULE_H

#include "imslx.h"

// The weight functions (default: Legendre, 1 on [-1, 1]); at most one:
//   IMSL_CHEBYSHEV_FIRST 10240: 1 / sqrt(1 - x^2) on (-1, 1);
//   IMSL_CHEBYSHEV_SECOND 10241: sqrt(1 - x^2) on (-1, 1);
//   IMSL_HERMITE 10242: exp(-x^2) on the real line;
//   IMSL_COSH 10243: 1 / cosh(x) on the real line;
//   IMSL_GEN_LAGUERRE 11015 (address of alpha > -1): exp(-x) x^alpha on
//     (0, inf);
//   IMSL_JACOBI 11016 (addresses of alpha, beta > -1): (1 - x)^alpha
//     (1 + x)^beta on (-1, 1).
// Fixed points: IMSL_FIXED_POINT 11014 (address of a), IMSL_TWO_FIXED_POINTS
// 11013 (addresses of a and b); both lie outside the open interval of
// the rule's other points. n points and weights go to points and weights,
// points ascending.
enum : int {
  IMSL_CHEBYSHEV_FIRST = 10240,
  IMSL_CHEBYSHEV_SECOND = 10241,
  IMSL_HERMITE = 10242,
  IMSL_COSH = 10243,
  IMSL_TWO_FIXED_POINTS = 11013,
  IMSL_FIXED_POINT = 11014,
  IMSL_GEN_LAGUERRE = 11015,
  IMSL_JACOBI = 11016,
};

void imsl_f_gauss_quad_rule(int n, float *weights, float *points, imslx::OptionList options);
void imsl_d_gauss_quad_rule(int n, double *weights, double *points, imslx::OptionList options);

#endif
