// Text orientation: the orthonormal baseline and up frame, the rotation
// from the default frame into it, and the default up direction.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "kwo.h"
#include "kwo/oannotation.h"

namespace {

// Turns a baseline and an up vector into a 4x4 rotation that carries the x and y axes onto them.
// igTextOrthoFrame first loads the pair and makes it orthonormal, falling back to the x and y axes
// where a vector cannot be used; igTextOrientationMatrix then joins two axis rotations, one for
// the baseline and one for up. Matrices act on row vectors, so elements 4 to 6 are the image of
// the y axis and the left factor of a product applies first.
constexpr double kEps = FLT_EPSILON;

void identity(double m[16]) {
  std::memset(m, 0, 16 * sizeof(double));
  m[0] = m[5] = m[10] = m[15] = 1.0;
}

// Length with scaling when the squared length overflows.
double length(const double v[3]) {
  const double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (std::isfinite(s)) return std::sqrt(s);
  const double k = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
  if (!std::isfinite(k) || k == 0.0) return s;
  const double w[3] = {v[0] / k, v[1] / k, v[2] / k};
  return k * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

bool normalise(double v[3]) {
  const double l = length(v);
  // Written as !(l > 0.0) so that NaN fails too; on failure v stays as it was.
  if (!(l > 0.0) || !std::isfinite(l)) return false;
  v[0] /= l, v[1] /= l, v[2] /= l;
  return true;
}

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void load(const void *p, int is_double, double out[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = is_double ? static_cast<const double *>(p)[i] : static_cast<const float *>(p)[i];
}

void matmul(const double a[16], const double b[16], double out[16]) {
  double r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
      r[4 * i + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

}  // namespace

extern "C" {

void igMatrixAxisRotation(double x, double y, double z, double angle, double m[16]) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  identity(m);
  m[0] = x * x * t + c, m[1] = x * y * t + s * z, m[2] = x * z * t - s * y;
  m[4] = x * y * t - s * z, m[5] = y * y * t + c, m[6] = y * z * t + s * x;
  m[8] = x * z * t + s * y, m[9] = y * z * t - s * x, m[10] = z * z * t + c;
}

void igMatrixSnapZero(double m[16]) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(m[i]) < kEps) m[i] = 0.0;
}

int igTextOrthoFrame(const void *baseline, const void *updir, int is_double, int on_glass, double b[3], double u[3]) {
  load(baseline, is_double, b);
  load(updir, is_double, u);
  if (b[0] == 1.0 && b[1] == 0.0 && b[2] == 0.0 && u[0] == 0.0 && u[1] == 1.0 && u[2] == 0.0) return 1;
  if (on_glass) {
    b[2] = u[2] = 0.0;
    if (b[0] == 0.0 && b[1] == 0.0) b[0] = 1.0;
    if (u[0] == 0.0 && u[1] == 0.0) u[1] = 1.0;
  }
  if (!normalise(b)) b[0] = 1.0, b[1] = 0.0, b[2] = 0.0;
  if (!normalise(u)) u[0] = 0.0, u[1] = 1.0, u[2] = 0.0;
  double n[3];
  // With b = (1,0,0) and u = (0.6,0.8,0), n becomes (0,0,-1) and the second cross product gives u
  // = (0,1,0): the baseline keeps its direction and only up is bent to a right angle.
  cross(u, b, n);
  if (!normalise(n)) {
    KWO_Message(KWO_M_GR2_VEC_COINC, MSG_RET, "Baseline", "Updir");
    b[0] = 1.0, b[1] = 0.0, b[2] = 0.0;
    u[0] = 0.0, u[1] = 1.0, u[2] = 0.0;
    return 0;
  }
  cross(b, n, u);
  normalise(u);
  return 1;
}

void igTextOrientationMatrix(const void *baseline, const void *updir, int is_double, int on_glass, double m[16]) {
  double b[3], u[3];
  igTextOrthoFrame(baseline, updir, is_double, on_glass, b, u);
  identity(m);
  if (b[0] == 1.0 && b[1] == 0.0 && b[2] == 0.0 && u[0] == 0.0 && u[1] == 1.0 && u[2] == 0.0) return;
  double r1[16], r2[16];
  const double l2 = b[2] * b[2] + b[1] * b[1];
  if (l2 <= kEps) {
    identity(r1);
    // A negative baseline on the x axis takes a half turn about z, which also sends y to -y.
    if (b[0] < 0.0) r1[0] = r1[5] = -1.0;
  } else {
    const double l = std::sqrt(l2);
    // The axis is the x axis crossed with b, at unit length; the clamp keeps a b[0] rounded past 1
    // from making acos return NaN.
    igMatrixAxisRotation(0.0, -b[2] / l, b[1] / l, std::acos(std::fmax(-1.0, std::fmin(1.0, b[0]))), r1);
  }
  double y1[3] = {r1[4], r1[5], r1[6]};
  if (y1[0] * y1[0] + y1[1] * y1[1] + y1[2] * y1[2] > kEps) normalise(y1);
  double axis[3];
  cross(y1, u, axis);
  // When y1 lies along u or against it, the cross product vanishes and b serves as the axis, so
  // the half turn for an opposite up leaves the baseline in place.
  if (length(axis) <= kEps) {
    axis[0] = b[0], axis[1] = b[1], axis[2] = b[2];
  } else {
    normalise(axis);
  }
  const double dot = std::fmax(-1.0, std::fmin(1.0, y1[0] * u[0] + y1[1] * u[1] + y1[2] * u[2]));
  igMatrixAxisRotation(axis[0], axis[1], axis[2], std::acos(dot), r2);
  matmul(r1, r2, m);
  igMatrixSnapZero(m);
}

void igTextDefaultUpdir(const float b[3], float u[3]) {
  // The dominant component decides, ties going to x and then y: b = (0.2,-3,1) gives u = (1,0,0),
  // and a zero baseline gives (0,-1,0).
  const float ax = std::fabs(b[0]), ay = std::fabs(b[1]), az = std::fabs(b[2]);
  if (ax >= ay && ax >= az) {
    u[0] = 0.0f, u[1] = b[0] > 0.0f ? 1.0f : -1.0f, u[2] = 0.0f;
  } else if (ay >= az) {
    u[0] = b[1] > 0.0f ? -1.0f : 1.0f, u[1] = 0.0f, u[2] = 0.0f;
  } else {
    u[0] = 0.0f, u[1] = 1.0f, u[2] = 0.0f;
  }
}

}  // extern "C"
