// The matrix manager of a device context (projection and model-view stacks)
// and the 4x4 matrix routines of object graphics, in row-vector form: a point
// is a row multiplied from the left, translation sits in elements 12 to 14.
#include <cmath>
#include <cstring>

#include "kwo.h"
#include "kwo/devservices.h"

namespace {

// A matrix manager owns two stacks, and its current pointer selects the one that loading,
// multiplying, pushing and popping act on. Each stack has its bottom entry embedded in the
// manager, and deeper entries are linked nodes taken from this pool, which all managers share. A
// new transform is multiplied onto the top from the left, so it applies to points before what was
// already there. The remaining routines are stateless and work on matrices and point arrays given
// by the caller.
KWO_LINK_POOL g_entries = KWO_LINK_POOL_INIT;
const char *const kUse = "Matrix Manager";

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The top pointer aims into the stack itself, so a manager must not be copied or moved as plain
// bytes. The depth counts the base entry and therefore starts at 1.
void stack_init(KWO_MM_STACK *s) {
  s->base.next = nullptr;
  KWO_MMIdentity_d(s->base.m);
  s->top = &s->base;
  s->depth = 1;
}

void stack_release(KWO_MM_STACK *s) {
  // The base entry is part of the manager and must never reach the pool, so the walk stops there.
  while (s->top && s->top != &s->base) {
    KWO_MM_ENTRY *e = s->top;
    s->top = e->next;
    KWO_LinkNodeFree(&g_entries, e, sizeof(KWO_MM_ENTRY));
  }
  s->depth = 1;
}

// top := m . top, with the product computed into a scratch copy.
void premultiply(KWO_MATRIX_MANAGER *mm, const double *m) { KWO_MMMatMult_d(m, mm->current->top->m, mm->current->top->m); }

// The equal-bounds checks shared by frustum and ortho: each raises.
void check_bounds(double l, double r, double b, double t, double n, double f, int lr, int tb, int nf) {
  // The three differences are divisors in both callers, so this check has to come before they fill
  // their matrices.
  if (r - l == 0.0) KWO_Message(lr, MSG_LONGJMP);
  if (t - b == 0.0) KWO_Message(tb, MSG_LONGJMP);
  if (f - n == 0.0) KWO_Message(nf, MSG_LONGJMP);
}

template <typename T>
void mat_mult(const T *a, const T *b, T *out) {
  // The output may be one of the inputs, as in premultiply, so nothing is written to it until all
  // sixteen sums are done.
  T r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      T s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
      r[4 * i + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

// Transforms n rows of three; translate 0 leaves out m[12..15].
template <typename T>
int transform(const T *in, T *out, int64_t n, const T *m, int nodivide, int translate) {
  // One point with w = 0 makes the result 0, but the remaining points are still transformed.
  int ok = 1;
  // This is the fourth coordinate of each row. At 0 it also drops m[15] from w, so a direction
  // under an affine matrix has w = 0: unless nodivide is set, it comes out undivided with result
  // 0.
  const T t = translate ? T(1) : T(0);
  for (int64_t p = 0; p < n; ++p) {
    // The three inputs are read before any output is stored, so points can be transformed in
    // place.
    const T x = in[3 * p], y = in[3 * p + 1], z = in[3 * p + 2];
    T xo = x * m[0] + y * m[4] + z * m[8] + t * m[12];
    T yo = x * m[1] + y * m[5] + z * m[9] + t * m[13];
    T zo = x * m[2] + y * m[6] + z * m[10] + t * m[14];
    const T w = x * m[3] + y * m[7] + z * m[11] + t * m[15];
    if (!nodivide) {
      if (w == T(0)) {
        ok = 0;  // a degenerate point: left undivided, the caller is told
      } else {
        xo /= w;
        yo /= w;
        zo /= w;
      }
    }
    out[3 * p] = xo;
    out[3 * p + 1] = yo;
    out[3 * p + 2] = zo;
  }
  return ok;
}

// Cofactor expansion along the first row, 2x2 minors of the lower rows first.
double determinant(const double *m) {
  // s0 to s5 are minors of the two bottom rows for the column pairs 23, 13, 12, 03, 02 and 01.
  // Each is reused in the 3x3 minors c0 to c3, where cN leaves out column N.
  const double s0 = m[10] * m[15] - m[11] * m[14];
  const double s1 = m[9] * m[15] - m[11] * m[13];
  const double s2 = m[9] * m[14] - m[10] * m[13];
  const double s3 = m[8] * m[15] - m[11] * m[12];
  const double s4 = m[8] * m[14] - m[10] * m[12];
  const double s5 = m[8] * m[13] - m[9] * m[12];
  const double c0 = m[5] * s0 - m[6] * s1 + m[7] * s2;
  const double c1 = m[4] * s0 - m[6] * s3 + m[7] * s4;
  const double c2 = m[4] * s1 - m[5] * s3 + m[7] * s5;
  const double c3 = m[4] * s2 - m[5] * s4 + m[6] * s5;
  return m[0] * c0 - m[1] * c1 + m[2] * c2 - m[3] * c3;
}

// Determinant of the 3x3 matrix left when row r and column c are removed.
double minor3(const double *m, int r, int c) {
  double a[9];
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == r) continue;
    for (int j = 0; j < 4; ++j)
      if (j != c) a[k++] = m[4 * i + j];
  }
  return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
}

}  // namespace

extern "C" {

KWO_LINK_POOL *KWO_MMEntryPool(void) { return &g_entries; }

// A new manager starts in projection mode with an identity on both stacks. It is null when the
// memory was refused.
KWO_MATRIX_MANAGER *KWO_MMCreate(int action, KWO_MSG_ERRSTATE *errstate) {
  auto *mm = static_cast<KWO_MATRIX_MANAGER *>(KWO_MemAllocErrstate(sizeof(KWO_MATRIX_MANAGER), kUse, action, errstate));
  if (!mm) return nullptr;
  std::memset(mm, 0, sizeof *mm);
  stack_init(&mm->projection);
  stack_init(&mm->modelView);
  mm->mode = KWO_MM_PROJECTION;
  mm->current = &mm->projection;
  return mm;
}

// Both stacks must be emptied before the manager is freed, because their top pointers and base
// entries live inside it.
int KWO_MMDestroy(KWO_MATRIX_MANAGER *mm) {
  if (!mm) return 0;
  // An interrupted draw leaves pushes behind: give them back to the pool.
  stack_release(&mm->projection);
  stack_release(&mm->modelView);
  KWO_MemFree(mm);
  return 1;
}

void KWO_MMSetMode(KWO_MATRIX_MANAGER *mm, int32_t mode) {
  if (mode == mm->mode) return;
  // A value that is neither of the two modes is recorded, but current stays on the stack it had.
  mm->mode = mode;
  if (mode == KWO_MM_PROJECTION) mm->current = &mm->projection;
  else if (mode == KWO_MM_MODELVIEW) mm->current = &mm->modelView;
}

KWO_MM_STACK *KWO_MMLoadIdentity(KWO_MATRIX_MANAGER *mm) {
  KWO_MMIdentity_d(mm->current->top->m);
  return mm->current;
}

void KWO_MMMultCurrent(KWO_MATRIX_MANAGER *mm, const double *m) { premultiply(mm, m); }

// F[11] = -1 makes w equal to -z, which gives the perspective division. With n = 1 and f = 3,
// F[10] is -2 and F[14] is -3, so z = -1 maps to -1 and z = -3 gives 3 / 3 = 1.
void KWO_MMFrustum(KWO_MATRIX_MANAGER *mm, double l, double r, double b, double t, double n, double f) {
  check_bounds(l, r, b, t, n, f, KWO_M_GMTRX_LRFRUSTEQ, KWO_M_GMTRX_TBFRUSTEQ, KWO_M_GMTRX_NFFRUSTEQ);
  double F[16] = {0};
  F[0] = 2 * n / (r - l);
  F[5] = 2 * n / (t - b);
  F[8] = (r + l) / (r - l);
  F[9] = (t + b) / (t - b);
  F[10] = -(f + n) / (f - n);
  F[11] = -1;
  F[14] = -2 * f * n / (f - n);
  premultiply(mm, F);
}

// Maps each range onto -1 to 1 and leaves w at 1. For l = 0 and r = 800, O[0] is 0.0025 and O[12]
// is -1, so x = 800 lands on 1.
void KWO_MMOrtho(KWO_MATRIX_MANAGER *mm, double l, double r, double b, double t, double n, double f) {
  check_bounds(l, r, b, t, n, f, KWO_M_GMTRX_LRVWVOLEQ, KWO_M_GMTRX_TPVWVOLEQ, KWO_M_GMTRX_NFVWVOLEQ);
  double O[16] = {0};
  O[0] = 2 / (r - l);
  O[5] = 2 / (t - b);
  O[10] = -2 / (f - n);
  O[12] = -(r + l) / (r - l);
  O[13] = -(t + b) / (t - b);
  O[14] = -(f + n) / (f - n);
  O[15] = 1;
  premultiply(mm, O);
}

int KWO_MMPush(KWO_MATRIX_MANAGER *mm, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_MM_STACK *s = mm->current;
  // The limit includes the base entry, so it allows one push fewer than its value.
  if (s->depth >= KWO_MM_STACK_LIMIT) {
    KWO_MessageSyscode2(KWO_M_GMTRX_STACKOVRFLOW, 0, 0, action, errstate);
    return 0;
  }
  // The node is obtained before anything is linked, so a refusal leaves the stack as it was.
  auto *e = static_cast<KWO_MM_ENTRY *>(KWO_LinkNodeAlloc(&g_entries, 8, sizeof(KWO_MM_ENTRY), kUse, action, errstate));
  if (!e) return 0;
  std::memcpy(e->m, s->top->m, sizeof e->m);
  e->next = s->top;
  s->top = e;
  s->depth++;
  return 1;
}

int KWO_MMPop(KWO_MATRIX_MANAGER *mm, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_MM_STACK *s = mm->current;
  // The base entry cannot be popped; trying to reports an underflow and changes nothing.
  if (s->top == &s->base) {
    KWO_MessageSyscode2(KWO_M_GMTRX_STACKUNDFLOW, 0, 0, action, errstate);
    return 0;
  }
  KWO_MM_ENTRY *e = s->top;
  // The link is read before the node goes back to the pool, which may reuse its memory.
  s->top = e->next;
  s->depth--;
  KWO_LinkNodeFree(&g_entries, e, sizeof(KWO_MM_ENTRY));
  return 1;
}

void KWO_MMSetViewport(KWO_MATRIX_MANAGER *mm, int32_t x, int32_t y, int32_t w, int32_t h) {
  mm->viewport[0] = x;
  mm->viewport[1] = y;
  mm->viewport[2] = w;
  mm->viewport[3] = h;
}

// memmove permits source and destination to overlap.
void KWO_MMCopyMatrix(const float *src, float *dst) { std::memmove(dst, src, 16 * sizeof(float)); }
void KWO_MMCopyMatrix_d(const double *src, double *dst) { std::memmove(dst, src, 16 * sizeof(double)); }
void KWO_MMMatMult(const float *a, const float *b, float *out) { mat_mult(a, b, out); }
void KWO_MMMatMult_d(const double *a, const double *b, double *out) { mat_mult(a, b, out); }

int KWO_MMPointMatMult(const float *pts, float *out, int64_t n, const float *m, int nodivide) {
  return transform(pts, out, n, m, nodivide, 1);
}
int KWO_MMPointMatMult_d(const double *pts, double *out, int64_t n, const double *m, int nodivide) {
  return transform(pts, out, n, m, nodivide, 1);
}
int KWO_MMVectorMatMult_d(const double *v, double *out, int64_t n, const double *m, int nodivide) {
  return transform(v, out, n, m, nodivide, 0);
}

void KWO_MMIdentity_d(double *m) { std::memcpy(m, kIdentity, sizeof kIdentity); }

// The comparison is bytewise, so a matrix holding -0.0 where the identity has 0 is not recognised,
// nor is one that is off by rounding.
int KWO_MMIsIdentity_d(const double *m) { return std::memcmp(m, kIdentity, sizeof kIdentity) == 0 ? 1 : 0; }

void KWO_MMTranspose_d(double *m) {
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const double t = m[4 * i + j];
      m[4 * i + j] = m[4 * j + i];
      m[4 * j + i] = t;
    }
}

// The product of a matrix and its adjugate is the determinant times the identity, which the
// inversion below builds on. Every minor reads m, so the results wait in c until the end.
void KWO_MMAdjugate_d(double *m) {
  double c[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double sign = ((i + j) & 1) ? -1.0 : 1.0;
      c[4 * j + i] = sign * minor3(m, i, j);  // transposed cofactors
    }
  std::memcpy(m, c, sizeof c);
}

int KWO_MMInvertMat_d(const double *m, double *out) {
  const bool scale_translate = m[0] != 0 && m[5] != 0 && m[10] != 0 && m[1] == 0 && m[2] == 0 && m[3] == 0 &&
                               m[4] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[11] == 0 &&
                               m[15] == 1;
  // A pure scale and translation inverts without a determinant: x' = 2x + 6 becomes x = 0.5x' - 3.
  // This path returns 1 however small the scale is.
  if (scale_translate) {
    double r[16];
    KWO_MMIdentity_d(r);
    r[0] = 1 / m[0];
    r[5] = 1 / m[5];
    r[10] = 1 / m[10];
    r[12] = -m[12] / m[0];
    r[13] = -m[13] / m[5];
    r[14] = -m[14] / m[10];
    std::memcpy(out, r, sizeof r);
    return 1;
  }
  if (out != m) std::memcpy(out, m, 16 * sizeof(double));
  // The determinant must be taken first, since the adjugate overwrites the matrix in out. If it is
  // zero, out is left holding a copy of m.
  const double det = determinant(out);
  if (det == 0.0) return 0;
  KWO_MMAdjugate_d(out);
  const double inv = 1.0 / det;
  for (int i = 0; i < 16; ++i) out[i] *= inv;
  // A determinant below 1e-15 in size is reported as 0, although out already holds the computed
  // inverse.
  return std::fabs(det) < 1e-15 ? 0 : 1;
}

}  // extern "C"
