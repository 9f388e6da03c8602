// PARTICLE_TRACE: stream lines of massless particles through a 2-D or 3-D
// vector field on a regular grid, by second- or fourth-order Runge-Kutta
// steps (optionally with adaptive steps), with normals carried along by the
// field's streamwise rotation for ribbons. Velocities come from the linear
// interpolation of INTERPOLATE.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/geometry_int.h"
#include "kwo/geometry.h"
#include "kwo/mathfn.h"

using namespace kwo_geometry;

namespace {

// The *_given fields tell an absent keyword from one passed as 0, which matters where the default
// is not zero.
struct PtKw {
  int free_required;
  KWO_VARIABLE *anisotropy;
  KWO_LONG integration;
  int iter_given;
  KWO_LONG max_iterations;
  int step_given;
  float max_stepsize;
  KWO_VARIABLE *seed_normals;
  int tol_given;
  float tolerance;
  KWO_LONG uniform;
};
KWO_KWDEF g_pt_kw[] = {
    {"ANISOTROPY", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(PtKw, anisotropy)},
    {"INTEGRATION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(PtKw, integration)},
    {"MAX_ITERATIONS", TYP_LONG, 1, 0, KWO_GEO_GIVEN(PtKw, iter_given), KWO_GEO_OFF(PtKw, max_iterations)},
    {"MAX_STEPSIZE", TYP_FLOAT, 1, 0, KWO_GEO_GIVEN(PtKw, step_given), KWO_GEO_OFF(PtKw, max_stepsize)},
    {"SEED_NORMALS", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(PtKw, seed_normals)},
    {"TOLERANCE", TYP_FLOAT, 1, 0, KWO_GEO_GIVEN(PtKw, tol_given), KWO_GEO_OFF(PtKw, tolerance)},
    {"UNIFORM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(PtKw, uniform)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Fifth root by Newton's method in single precision; -1 (with a notice) for
// a negative argument.
float fifth_root(float x) {
  if (x < 0) {
    KWO_ToutPrintf(0, "NEGATIVE ARG for FIFTH_ROOT\n");
    return -1;
  }
  // Half the fourth root is a cheap start. For x = 32 it is 1.189; the first Newton step jumps to
  // 4.151 and later ones fall towards 2.
  float a = 0.5f * std::sqrt(std::sqrt(x));
  for (int i = 0; i < 20; i++) {
    const float a4 = a * a * a * a;
    // Stops before a division by zero, when x is 0 or so small that the fourth power underflows.
    if (a4 == 0) break;
    const float next = a - (a4 * a - x) / (5 * a4);
    // The tolerance is absolute, not relative to the size of the root.
    const bool done = std::fabs(next - a) < 0.001f;
    a = next;
    if (done) break;
  }
  return a;
}

// Linear interpolation of the field at up to eight points, as INTERPOLATE.
class Sampler {
 public:
  Sampler(KWO_VARIABLE *field, int d) : field_(field), d_(d) {
    for (int c = 0; c < d; c++) {
      // The argument vectors are built once and refilled for each sample, which avoids making new
      // ones at every Runge-Kutta stage.
      KWO_MakeTempVector(TYP_FLOAT, 1, KWO_ARR_INI_ZERO, &one_[c].v);
      KWO_MakeTempVector(TYP_FLOAT, 8, KWO_ARR_INI_ZERO, &eight_[c].v);
    }
  }
  // Velocities at the n points (x, y, z arrays) into out (d per point).
  void sample(int n, const float *const pts[3], float *out) {
    // n must be 1 or 8: the whole vector is handed to KWO_interpolate, so its length has to match
    // the number of points.
    TmpGuard *g = n == 1 ? one_ : eight_;
    KWO_VARIABLE *argv[4] = {field_, nullptr, nullptr, nullptr};
    for (int c = 0; c < d_; c++) {
      std::memcpy(g[c].v->value.arr->data, pts[c], static_cast<size_t>(n) * sizeof(float));
      argv[c + 1] = g[c].v;
      g[c].v->flags = static_cast<UCHAR>(g[c].v->flags & ~VAR_TEMPORARY);  // not the callee's to free
    }
    KWO_VARIABLE *r = nullptr;
    try {
      r = KWO_interpolate(d_ + 1, argv, nullptr);
    } catch (...) {
      // The flags are put back on the error path as well, so the vectors are temporaries again by
      // the time their guards are destroyed.
      restore(g);
      throw;
    }
    restore(g);
    TmpGuard rg{r};
    KWO_VARIABLE *f = KWO_VarTypeConvert(r, TYP_FLOAT);
    // Stays empty when no conversion took place, since rg already holds r and one variable must
    // not sit in two guards.
    TmpGuard fg{f != r ? f : nullptr};
    std::memcpy(out, f->value.arr->data, static_cast<size_t>(n * d_) * sizeof(float));
  }

 private:
  KWO_VARIABLE *field_;
  int d_;
  TmpGuard one_[3], eight_[3];
  void restore(TmpGuard *g) {
    for (int c = 0; c < d_; c++) g[c].v->flags = static_cast<UCHAR>(g[c].v->flags | VAR_TEMPORARY);
  }
};

}  // namespace

extern "C" void KWO_particle_trace(int argc, KWO_VARIABLE *argv[], char *argk) {
  PtKw kw;
  // MAX_ITERATIONS, MAX_STEPSIZE and TOLERANCE lack the zero flag in the table, and tolerance is
  // read below even when absent, so the struct has to start out cleared.
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_pt_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *field = pargs[0];
  if (!(field->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(field, MSG_LONGJMP);
  const KWO_ARRAY *fa = field->value.arr;
  int d = 0;
  // The leading dimension holds the vector components, the others the grid: [3, nx, ny, nz] or [2,
  // nx, ny].
  if (fa->n_dim == 4 && fa->dim[0] == 3) d = 3;
  else if (fa->n_dim == 3 && fa->dim[0] == 2) d = 2;
  else KWO_Message(KWO_M_PTBADGRIDDIMS, MSG_LONGJMP);
  const float nx = static_cast<float>(fa->dim[1]), ny = static_cast<float>(fa->dim[2]),
              nz = d == 3 ? static_cast<float>(fa->dim[3]) : 0.0f;
  float aniso[3] = {1, 1, 1};
  if (kw.anisotropy) {
    if (!(kw.anisotropy->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(kw.anisotropy, MSG_LONGJMP);
    if (kw.anisotropy->value.arr->n_elts != d) KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, d, "ANISOTROPY");
    KWO_VARIABLE *c = KWO_VarTypeConvert(kw.anisotropy, TYP_FLOAT);
    TmpGuard cg{c != kw.anisotropy ? c : nullptr};
    std::memcpy(aniso, c->value.arr->data, static_cast<size_t>(d) * sizeof(float));
    // Written as a negated test so that NaN is rejected together with zero and negative values;
    // these numbers become divisors.
    for (int i = 0; i < d; i++)
      if (!(aniso[i] > 0)) KWO_Message(KWO_M_PTBADANISOTROPY, MSG_LONGJMP);
  }
  if (np < 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  KWO_VARIABLE *sv = pargs[1];
  if (!(sv->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(sv, MSG_LONGJMP);
  KWO_VARIABLE *seeds = KWO_VarTypeConvert(sv, TYP_FLOAT);
  TmpGuard sg{seeds != sv ? seeds : nullptr};
  const KWO_ARRAY *sa = seeds->value.arr;
  KWO_MEMINT S;
  // Seeds come as a [d, S] array or as a flat vector; six values in 3-D make two seeds.
  if (sa->n_dim == 2 && sa->dim[0] == d) S = sa->dim[1];
  else if (sa->n_dim == 1 && sa->n_elts % d == 0) S = sa->n_elts / d;
  else {
    KWO_Message(KWO_M_PTBADSEEDDIMS, MSG_LONGJMP, d);
    return;
  }
  // Normals need all five arguments and a 3-D field; otherwise no normals are computed and the
  // fifth argument is not written.
  const bool normals = np == 5 && d == 3;
  float seed_n[3] = {0, 0, 1};
  if (kw.seed_normals) {
    KWO_VARIABLE *s = kw.seed_normals;
    if (!(s->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(s, MSG_LONGJMP);
    if (s->value.arr->n_dim != 1 || s->value.arr->n_elts != 3)
      KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, 3, "SEED_NORMAL");
    KWO_VARIABLE *c = KWO_VarTypeConvert(s, TYP_FLOAT);
    TmpGuard cg{c != s ? c : nullptr};
    std::memcpy(seed_n, c->value.arr->data, 3 * sizeof(float));
  }
  const KWO_LONG max_it = kw.iter_given ? kw.max_iterations : 200;
  // Step sizes under 1e-5 fall back to 1, as if the keyword were absent.
  const float max_step = kw.step_given && kw.max_stepsize >= 1e-5f ? kw.max_stepsize : 1.0f;
  // TOLERANCE has an effect only with fourth-order steps.
  const bool rk4 = kw.integration == 1, adaptive = rk4 && kw.tol_given;
  const float tol = kw.tolerance;
  const float *sd = reinterpret_cast<const float *>(sa->data);

  Sampler smp(field, d);
  // Positions are in grid index units, from 0 to dimension - 1 with both ends included. A NaN
  // coordinate fails the comparisons and counts as outside.
  auto inside = [&](const float p[3]) {
    return p[0] >= 0 && p[0] <= nx - 1 && p[1] >= 0 && p[1] <= ny - 1 && (d == 2 || (p[2] >= 0 && p[2] <= nz - 1));
  };
  // Velocity at p divided by the anisotropy; false when not finite.
  auto vel = [&](const float p[3], float v[3]) {
    const float *pts[3] = {&p[0], &p[1], &p[2]};
    float out[3] = {0, 0, 0};
    smp.sample(1, pts, out);
    // Keeps the third component at zero in 2-D, where the steps below still update three
    // coordinates.
    v[2] = 0;
    for (int c = 0; c < d; c++) {
      // Turns field units into grid units; vertices are multiplied back on output. With a spacing
      // of 2, a speed of 4 crosses 2 cells per unit time and the stored vertex moves by 4.
      v[c] = out[c] / aniso[c];
      if (!std::isfinite(v[c])) return false;
    }
    return true;
  };
  std::vector<float> verts, norms;
  // Each line is its vertex count followed by its indices, such as 3, 0, 1, 2.
  std::vector<KWO_LONG64> conn;
  for (KWO_MEMINT s = 0; s < S; s++) {
    float p[3] = {sd[d * s], sd[d * s + 1], d == 3 ? sd[d * s + 2] : 0.0f};
    if (!inside(p)) continue;
    const size_t count_at = conn.size();
    // Placeholder for the count, filled in once the line has ended.
    conn.push_back(0);
    KWO_LONG64 nverts = 0;
    float nrm[3] = {seed_n[0], seed_n[1], seed_n[2]}, prev[3] = {p[0], p[1], p[2]};
    float h = 0;
    bool rejected = false;
    // Rejected tries use up iterations too, so max_it is an upper bound on the vertices of a line.
    for (KWO_LONG it = 0; it < max_it; it++) {
      // After a rejected step p has not moved, and its vertex is already stored.
      if (!rejected) {
        conn.push_back(static_cast<KWO_LONG64>(verts.size() / static_cast<size_t>(d)));
        for (int c = 0; c < d; c++) verts.push_back(p[c] * aniso[c]);
        if (normals) norms.insert(norms.end(), nrm, nrm + 3);
        nverts++;
      }
      rejected = false;
      float v[3];
      if (!vel(p, v)) break;
      // The first pass has no previous step to turn along, so the seed normal is kept as given.
      if (normals && it > 0) {
        // Curl of the trilinear interpolant of the cell's corner velocities.
        const float fx0 = std::floor(p[0]), fy0 = std::floor(p[1]), fz0 = std::floor(p[2]);
        float cx[8], cy[8], cz[8];
        for (int c = 0; c < 8; c++) {
          // Bits 0, 1 and 2 of c select the upper side in x, y and z: c = 5 is the corner (x+1, y,
          // z+1).
          cx[c] = fx0 + (c & 1);
          cy[c] = fy0 + ((c >> 1) & 1);
          cz[c] = fz0 + ((c >> 2) & 1);
        }
        const float *pts[3] = {cx, cy, cz};
        float cv[24];
        smp.sample(8, pts, cv);
        bool ok = true;
        for (int c = 0; c < 24; c++) {
          cv[c] /= aniso[c % 3];
          ok = ok && std::isfinite(cv[c]);
        }
        if (!ok) break;
        const float u = p[0] - fx0, w = p[1] - fy0, t = p[2] - fz0;
        float dX[3] = {0, 0, 0}, dY[3] = {0, 0, 0}, dZ[3] = {0, 0, 0};
        for (int c = 0; c < 8; c++) {
          const float bx = (c & 1) ? u : 1 - u, by = ((c >> 1) & 1) ? w : 1 - w, bz = ((c >> 2) & 1) ? t : 1 - t;
          // For a derivative along one axis, that axis's weight is replaced by -1 or +1 while the
          // other two weights stay.
          const float sx = (c & 1) ? 1.0f : -1.0f, sy = ((c >> 1) & 1) ? 1.0f : -1.0f, sz = ((c >> 2) & 1) ? 1.0f : -1.0f;
          for (int k = 0; k < 3; k++) {
            dX[k] += sx * by * bz * cv[3 * c + k];
            dY[k] += bx * sy * bz * cv[3 * c + k];
            dZ[k] += bx * by * sz * cv[3 * c + k];
          }
        }
        const float om[3] = {dY[2] - dZ[1], dZ[0] - dX[2], dX[1] - dY[0]};
        const float sp = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Half the curl component along the flow direction; a resting particle gets no turn
        // instead of a division by zero.
        const float theta = sp == 0 ? 0.0f : 0.5f * (om[0] * v[0] + om[1] * v[1] + om[2] * v[2]) / sp;
        const float cth = std::cos(theta);
        const float dl[3] = {p[0] - prev[0], p[1] - prev[1], p[2] - prev[2]};
        const float cr[3] = {dl[1] * nrm[2] - dl[2] * nrm[1], dl[2] * nrm[0] - dl[0] * nrm[2],
                             dl[0] * nrm[1] - dl[1] * nrm[0]};
        float nn[3];
        if (cth != 0) {
          // Equals the size of tan(theta), for instance 1 at 45 degrees.
          const float k = std::sqrt(1 / (cth * cth) - 1);
          for (int c = 0; c < 3; c++) nn[c] = nrm[c] + k * cr[c];
        } else {
          // A quarter turn: the normal turns onto the direction of (delta x n).
          std::copy(cr, cr + 3, nn);
        }
        const float len = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
        for (int c = 0; c < 3; c++) nrm[c] = len > 0 ? nn[c] / len : 0.0f;
        // Replaces the normal stored for this vertex at the top of the pass, so norms keeps one
        // entry per vertex.
        std::copy(nrm, nrm + 3, norms.end() - 3);
      }
      // In adaptive mode only the first step is sized here; later ones carry over the h left by
      // the error control. Dividing by the largest component, but at least 1, limits movement to
      // max_step per axis: v = (4,0,0) with max_step 1 gives h = 0.25.
      if (it == 0 || !adaptive)
        h = kw.uniform ? max_step : max_step / std::max({1.0f, std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
      float q[3];
      if (!rk4) {
        // Second order: a trial Euler step, then the mean of the slopes at both ends. Slopes 1 and
        // 3 with h = 0.5 move p by 1.
        const float p1[3] = {p[0] + h * v[0], p[1] + h * v[1], p[2] + h * v[2]};
        float v1[3];
        // Leaving the grid or meeting a non-finite velocity ends the line at p, which is already
        // stored.
        if (!inside(p1) || !vel(p1, v1)) break;
        for (int c = 0; c < 3; c++) q[c] = p[c] + (v[c] + v1[c]) * h / 2;
      } else {
        float k1[3], k2[3], k3[3], k4[3], e[3];
        // k1 to k4 already contain h, so the final sum uses only the weights 1/6, 1/3, 1/3, 1/6.
        for (int c = 0; c < 3; c++) k1[c] = h * v[c];
        for (int c = 0; c < 3; c++) e[c] = p[c] + k1[c] / 2;
        float vv[3];
        if (!inside(e) || !vel(e, vv)) break;
        for (int c = 0; c < 3; c++) k2[c] = h * vv[c];
        for (int c = 0; c < 3; c++) e[c] = p[c] + k2[c] / 2;
        if (!inside(e) || !vel(e, vv)) break;
        for (int c = 0; c < 3; c++) k3[c] = h * vv[c];
        for (int c = 0; c < 3; c++) e[c] = p[c] + k3[c];
        if (!inside(e) || !vel(e, vv)) break;
        for (int c = 0; c < 3; c++) k4[c] = h * vv[c];
        for (int c = 0; c < 3; c++) q[c] = p[c] + k1[c] / 6 + k2[c] / 3 + k3[c] / 3 + k4[c] / 6;
        if (adaptive) {
          float v5[3];
          if (!inside(q) || !vel(q, v5)) break;
          // The error estimate compares the last stage with the slope at the new point q.
          const float ex = k4[0] - h * v5[0], ey = k4[1] - h * v5[1], ez = k4[2] - h * v5[2];
          const float err = std::sqrt(ex * ex + ey * ey + ez * ez) / 6;
          // Sets the size of the next try; q was computed with the old h. With tol = 0.001 and err
          // = 0.0288 the ratio is 0.03125, whose fifth root 0.5 halves h, and the step is
          // rejected.
          if (err > 0) h *= fifth_root(0.9f * tol / err);
          else h /= 2;
          if (err > tol) {
            rejected = true;
            // With q set back to p, the shared code below leaves the position alone and makes prev
            // equal to p. The retry then sees a zero delta, so the normal is not turned twice.
            std::copy(p, p + 3, q);
          } else {
            h = std::min(h, max_step);
          }
        }
        // Holds for fixed fourth-order steps as well: with max_step 1 and no UNIFORM, a velocity
        // component above 10 ends the line. q is dropped.
        if (h < 0.1f) break;
      }
      if (!inside(q)) break;
      std::copy(p, p + 3, prev);
      std::copy(q, q + 3, p);
    }
    // A lone vertex makes no line, so its connectivity is cut off again. The vertex stays in
    // verts, which keeps the indices of later lines valid.
    if (nverts < 2) conn.resize(count_at);
    else conn[count_at] = nverts;
  }
  // With no seed inside the grid the output arguments are left untouched.
  if (verts.empty()) return;
  // All outputs are checked before any is written, so an expression passed for one of them changes
  // none.
  for (int i = 2; i < np; i++)
    if (pargs[i]->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(pargs[i], MSG_LONGJMP);
  const KWO_MEMINT nv = static_cast<KWO_MEMINT>(verts.size()) / d;
  const KWO_MEMINT vd[2] = {d, nv};
  KWO_VARIABLE *vres = nullptr, *cres = nullptr, *nres = nullptr;
  TmpGuard vg, cg, ng;
  if (np > 2) {
    std::memcpy(KWO_MakeTempArray(TYP_FLOAT, 2, vd, KWO_ARR_INI_NOP, &vres), verts.data(), verts.size() * sizeof(float));
    vg.v = vres;
  }
  if (np > 3) {
    // Vertices can exist without any line, when each seed stopped at once; a single -1 then stands
    // for the empty list.
    if (conn.empty()) conn.push_back(-1);
    std::memcpy(KWO_MakeTempVector(TYP_LONG64, static_cast<KWO_MEMINT>(conn.size()), KWO_ARR_INI_NOP, &cres), conn.data(),
                conn.size() * sizeof(KWO_LONG64));
    cg.v = cres;
  }
  if (normals) {
    const KWO_MEMINT nd[2] = {3, nv};
    std::memcpy(KWO_MakeTempArray(TYP_FLOAT, 2, nd, KWO_ARR_INI_NOP, &nres), norms.data(), norms.size() * sizeof(float));
    ng.v = nres;
  }
  // Copying starts only after all results have been built, so a failure while making one leaves
  // the caller's variables as they were. Each result is taken out of its guard before KWO_VarCopy
  // receives it.
  if (vres) {
    vg.v = nullptr;
    KWO_VarCopy(vres, pargs[2]);
  }
  if (cres) {
    cg.v = nullptr;
    KWO_VarCopy(cres, pargs[3]);
  }
  if (nres) {
    ng.v = nullptr;
    KWO_VarCopy(nres, pargs[4]);
  }
}
