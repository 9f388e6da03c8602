// Matrix manager and 4x4 routines of object graphics. Expected values were
// computed with NumPy (row-vector form: the textbook column-vector frustum and
// ortho matrices transposed, products as A @ B, numpy.linalg.inv).
#include <cmath>
#include <cstring>

#include "kwo/devservices.h"
#include "kwo_test_env.h"

namespace {

using kwo_test::jump_code;

// Matrices are flat row-major arrays for row vectors: elements 12 to 14 hold the translation, and
// 3, 7, 11 and 15 feed w. kA makes w vary from point to point: (1, 2, 3) gives -2 + 12 + 1 = 11.
const double kA[16] = {1.0, 2.0, 0.5, 0.0, 0.0, 3.0, 1.0, -1.0, 2.0, 0.0, 1.0, 4.0, 0.25, -2.0, 3.0, 1.0};
const double kB[16] = {0.0, 1.0, -1.0, 2.0, 3.0, 0.5, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, -2.0, 0.0, 4.0, 0.5};
// All entries of kA and kB are exact in binary and so is this product, which allows comparison
// with zero tolerance. First entry: 1*0 + 2*3 + 0.5*1 + 0*(-2) = 6.5.
const double kAB[16] = {6.5, 2.5, -0.5, 4.5, 12.0, 2.5, -3.0, 3.5, -7.0, 3.0, 15.0, 7.0, -5.0, 2.25, 6.75, 2.0};
// frustum(-1, 3, -2, 1, 0.5, 10) @ A and ortho(-4, 2, -1, 5, -3, 7) @ A
const double kFA[16] = {0.25, 0.5, 0.125, 0.0, 0.0, 1.0, 0.3333333333333333, -0.3333333333333333,
                        -1.960526315789474, 2.0, -4.18859649122807, -5.087719298245615, -2.1052631578947367, 0.0,
                        -1.0526315789473684, -4.2105263157894735};
const double kOA[16] = {0.3333333333333333, 0.6666666666666666, 0.16666666666666666, 0.0, 0.0, 1.0,
                        0.3333333333333333, -0.3333333333333333, -0.4, 0.0, -0.2, -0.8, -0.21666666666666673,
                        -3.3333333333333335, 2.1, 0.06666666666666654};
const double kInvA[16] = {1.482758620689655,    -0.8965517241379309, -0.25862068965517243, 0.13793103448275862,
                          -0.23275862068965517, 0.39655172413793105, 0.1336206896551724,   -0.13793103448275862,
                          -0.03448275862068965, 0.20689655172413793, -0.017241379310344834, 0.27586206896551724,
                          -0.7327586206896551,  0.396551724137931,   0.38362068965517243,  -0.13793103448275862};
const double kDetA = -29.000000000000004;
// Packed x, y, z triples. The origin comes last so that a count of 2 leaves it out and kPts + 6
// reaches it alone.
const double kPts[9] = {1, 2, 3, -1, 0.5, 2, 0, 0, 0};
const double kPtsA[9] = {0.6590909090909091, 0.5454545454545454, 0.7727272727272727, 0.38235294117647056,
                         -0.29411764705882354, 0.5882352941176471, 0.25, -2.0, 3.0};
const double kPtsANoDiv[9] = {7.25, 6.0, 8.5, 3.25, -2.5, 5.0, 0.25, -2.0, 3.0};
// Vectors skip the translation row but are still divided by w: (1, 2, 3) gives x = 1 + 6 = 7 and w
// = -2 + 12 = 10, hence 0.7.
const double kVecA[6] = {0.7, 0.8, 0.55, 0.4, -0.06666666666666667, 0.26666666666666666};

// A tolerance of 0 demands numerically equal elements, as for plain copies and untouched matrices;
// 0.0 and -0.0 still count as equal.
void expect_near16(const double *got, const double *want, double tol = 1e-12) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tol) << "element " << i;
}

class MatrixManager : public kwo_test::Session {
 protected:
  void SetUp() override { mm = KWO_MMCreate(MSG_LONGJMP, nullptr); }
  void TearDown() override { KWO_MMDestroy(mm); }
  // Looks up the top on every call, because push, pop and a mode change can move it; a pointer
  // kept across one of those could address another entry.
  double *top() { return mm->current->top->m; }
  KWO_MATRIX_MANAGER *mm = nullptr;
};

TEST_F(MatrixManager, FreshManagerHasIdentityStacksInProjectionMode) {
  ASSERT_NE(mm, nullptr);
  EXPECT_EQ(mm->mode, KWO_MM_PROJECTION);
  EXPECT_EQ(mm->current, &mm->projection);
  for (KWO_MM_STACK *s : {&mm->projection, &mm->modelView}) {
    EXPECT_EQ(s->depth, 1);
    EXPECT_EQ(s->top, &s->base);
    EXPECT_EQ(KWO_MMIsIdentity_d(s->top->m), 1);
  }
}

TEST_F(MatrixManager, SetModeSelectsStacks) {
  KWO_MMSetMode(mm, 1);
  EXPECT_EQ(mm->current, &mm->modelView);
  KWO_MMSetMode(mm, 1);
  EXPECT_EQ(mm->current, &mm->modelView);
  KWO_MMSetMode(mm, 7);  // stored, the stack stays
  EXPECT_EQ(mm->mode, 7);
  EXPECT_EQ(mm->current, &mm->modelView);
  KWO_MMSetMode(mm, 0);
  EXPECT_EQ(mm->current, &mm->projection);
  KWO_MMSetMode(mm, 0);
  EXPECT_EQ(mm->current, &mm->projection);
}

TEST_F(MatrixManager, FrustumAndOrthoPremultiplyTheTop) {
  KWO_MMCopyMatrix_d(kA, top());
  KWO_MMFrustum(mm, -1, 3, -2, 1, 0.5, 10);
  expect_near16(top(), kFA);
  // The frustum product has replaced the top, so kA is loaded again. The new factor goes on the
  // left: row 0 of kOA is 2 / (2 - (-4)) = 1/3 times row 0 of kA.
  KWO_MMCopyMatrix_d(kA, top());
  KWO_MMOrtho(mm, -4, 2, -1, 5, -3, 7);
  expect_near16(top(), kOA);
}

TEST_F(MatrixManager, FrustumMapsTheVolumeCornersToTheUnitCube) {
  const double l = -1, r = 3, b = -2, t = 1, n = 0.5, f = 10;
  KWO_MMFrustum(mm, l, r, b, t, n, f);
  // The sides of the volume spread linearly from the eye, so the far corner is the near one scaled
  // by f / n = 20: (3, 1) becomes (60, 20). The eye looks down negative z, hence -n and -f.
  const double s = f / n;
  const double corners[6] = {l, b, -n, r * s, t * s, -f};
  double out[6];
  EXPECT_EQ(KWO_MMPointMatMult_d(corners, out, 2, top(), 0), 1);
  const double want[6] = {-1, -1, -1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], want[i], 1e-12);
}

TEST_F(MatrixManager, EqualBoundsRaiseAndLeaveTheTop) {
  // Each row makes one pair of bounds equal, which would put a zero in a denominator of the
  // matrix. A call that changed the top before checking its bounds would fail the comparison after
  // the raise.
  struct Case {
    bool frustum;
    double l, r, b, t, n, f;
    int code;
  } cases[] = {{true, 1, 1, 0, 1, 1, 2, KWO_M_GMTRX_LRFRUSTEQ},   {true, 0, 1, 2, 2, 1, 2, KWO_M_GMTRX_TBFRUSTEQ},
               {true, 0, 1, 0, 1, 3, 3, KWO_M_GMTRX_NFFRUSTEQ},   {false, 1, 1, 0, 1, 1, 2, KWO_M_GMTRX_LRVWVOLEQ},
               {false, 0, 1, 2, 2, 1, 2, KWO_M_GMTRX_TPVWVOLEQ},  {false, 0, 1, 0, 1, 3, 3, KWO_M_GMTRX_NFVWVOLEQ}};
  KWO_MMCopyMatrix_d(kA, top());
  for (const Case &c : cases) {
    EXPECT_EQ(jump_code([&] {
                if (c.frustum) KWO_MMFrustum(mm, c.l, c.r, c.b, c.t, c.n, c.f);
                else KWO_MMOrtho(mm, c.l, c.r, c.b, c.t, c.n, c.f);
              }),
              c.code);
    expect_near16(top(), kA, 0);
  }
}

TEST_F(MatrixManager, StackHoldsAtMostAThousandMatrices) {
  KWO_MMCopyMatrix_d(kB, top());
  for (int i = 0; i < 999; ++i) ASSERT_EQ(KWO_MMPush(mm, MSG_LONGJMP, nullptr), 1) << i;
  EXPECT_EQ(mm->current->depth, 1000);
  expect_near16(top(), kB, 0);
  KWO_MSG_ERRSTATE es;
  // Cleared first, so the code read below must come from this call. With MSG_SUPPRESS the failure
  // arrives as a return of 0 plus es.code; with MSG_LONGJMP the same failure leaves through a
  // jump, which jump_code turns into a value.
  std::memset(&es, 0, sizeof es);
  EXPECT_EQ(KWO_MMPush(mm, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_GMTRX_STACKOVRFLOW);
  EXPECT_EQ(mm->current->depth, 1000);
  EXPECT_EQ(jump_code([&] { KWO_MMPush(mm, MSG_LONGJMP, nullptr); }), KWO_M_GMTRX_STACKOVRFLOW);
  for (int i = 0; i < 999; ++i) ASSERT_EQ(KWO_MMPop(mm, MSG_LONGJMP, nullptr), 1) << i;
  EXPECT_EQ(mm->current->depth, 1);
  EXPECT_EQ(mm->current->top, &mm->current->base);
}

TEST_F(MatrixManager, PushCopiesAndPopRestores) {
  KWO_MMSetMode(mm, 1);
  KWO_MMCopyMatrix_d(kA, top());
  ASSERT_EQ(KWO_MMPush(mm, MSG_LONGJMP, nullptr), 1);
  expect_near16(top(), kA, 0);
  KWO_MMMultCurrent(mm, kB);  // top := B . A
  double ba[16];
  // B . A and A . B differ, so this comparison also pins the order of the operands.
  KWO_MMMatMult_d(kB, kA, ba);
  expect_near16(top(), ba, 0);
  ASSERT_EQ(KWO_MMPop(mm, MSG_LONGJMP, nullptr), 1);
  expect_near16(top(), kA, 0);
  EXPECT_EQ(KWO_MMIsIdentity_d(mm->projection.top->m), 1);
}

TEST_F(MatrixManager, PopOfTheBaseGivesUnderflowAndKeepsIt) {
  KWO_MMCopyMatrix_d(kA, top());
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  EXPECT_EQ(KWO_MMPop(mm, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_GMTRX_STACKUNDFLOW);
  EXPECT_EQ(mm->current->depth, 1);
  expect_near16(top(), kA, 0);
  EXPECT_EQ(jump_code([&] { KWO_MMPop(mm, MSG_LONGJMP, nullptr); }), KWO_M_GMTRX_STACKUNDFLOW);
}

// Entries in use from the pool: records ever added minus those free.
int64_t pool_in_use() { return KWO_MMEntryPool()->total - KWO_LinkNodeFreeLength(KWO_MMEntryPool()); }

TEST(MatrixManagerPool, DestroyReturnsEntriesStillPushed) {
  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  ASSERT_TRUE(KWO_Initialize(&opts));
  const int64_t before = pool_in_use();
  for (int round = 0; round < 3; ++round) {
    KWO_MATRIX_MANAGER *m = KWO_MMCreate(MSG_LONGJMP, nullptr);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(KWO_MMPush(m, MSG_LONGJMP, nullptr), 1);
    KWO_MMSetMode(m, 1);
    for (int i = 0; i < 13; ++i) ASSERT_EQ(KWO_MMPush(m, MSG_LONGJMP, nullptr), 1);
    // 20 + 13 pushed entries; the two bases are embedded in the manager and take nothing from the
    // pool.
    EXPECT_EQ(pool_in_use(), before + 33);
    // Model-view is current while both stacks are still loaded, so destroy has to return the
    // entries of both, not just those of the current stack.
    KWO_MMDestroy(m);  // as after an interrupted draw
    EXPECT_EQ(pool_in_use(), before);
  }
}

TEST(Matrix4, ProductsAgreeWithNumpyAndMayAlias) {
  double out[16], a[16], b[16];
  KWO_MMMatMult_d(kA, kB, out);
  expect_near16(out, kAB, 0);
  KWO_MMCopyMatrix_d(kA, a);
  // The output is the left operand here and the right one below. Without buffering, early results
  // would overwrite inputs that later elements still need.
  KWO_MMMatMult_d(a, kB, a);
  expect_near16(a, kAB, 0);
  KWO_MMCopyMatrix_d(kB, b);
  KWO_MMMatMult_d(kA, b, b);
  expect_near16(b, kAB, 0);
  float fa[16], fb[16], fo[16];
  for (int i = 0; i < 16; ++i) {
    fa[i] = static_cast<float>(kA[i]);
    fb[i] = static_cast<float>(kB[i]);
  }
  KWO_MMMatMult(fa, fb, fa);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(fa[i], static_cast<float>(kAB[i]));
  KWO_MMCopyMatrix(fa, fo);
  EXPECT_EQ(std::memcmp(fa, fo, sizeof fo), 0);
}

TEST(Matrix4, PointAndVectorTransforms) {
  double out[9];
  EXPECT_EQ(KWO_MMPointMatMult_d(kPts, out, 3, kA, 0), 1);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], kPtsA[i], 1e-14);
  EXPECT_EQ(KWO_MMPointMatMult_d(kPts, out, 3, kA, 1), 1);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], kPtsANoDiv[i], 1e-14);
  // The final 0 asks for the division by w. A count of 2 leaves out the origin, whose w as a
  // vector is 0.
  EXPECT_EQ(KWO_MMVectorMatMult_d(kPts, out, 2, kA, 0), 1);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], kVecA[i], 1e-14);
  float fp[9], fm[16], fo[9];
  for (int i = 0; i < 9; ++i) fp[i] = static_cast<float>(kPts[i]);
  for (int i = 0; i < 16; ++i) fm[i] = static_cast<float>(kA[i]);
  EXPECT_EQ(KWO_MMPointMatMult(fp, fo, 3, fm, 0), 1);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(fo[i], kPtsA[i], 1e-6);
}

TEST(Matrix4, WZeroIsReportedNotDivided) {
  // The origin as a vector has w = 0 for every matrix.
  double out[3];
  EXPECT_EQ(KWO_MMVectorMatMult_d(kPts + 6, out, 1, kA, 0), 0);
  for (double v : out) EXPECT_TRUE(std::isfinite(v));
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};  // w row all zero
  double pts[6] = {1, 2, 3, 4, 5, 6};
  double po[6];
  // Here w = x*m[3] + y*m[7] + z*m[11] + m[15] is 0 for both points. The return of 0 reports it,
  // and the output holds the undivided coordinates, equal to the input as the rest of m is an
  // identity.
  EXPECT_EQ(KWO_MMPointMatMult_d(pts, po, 2, m, 0), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(po[i], pts[i]);
  EXPECT_EQ(KWO_MMPointMatMult_d(pts, po, 2, m, 1), 1);  // no division asked
  float fm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, fp[3] = {1, 2, 3}, fo[3];
  EXPECT_EQ(KWO_MMPointMatMult(fp, fo, 1, fm, 0), 0);
  for (float v : fo) EXPECT_TRUE(std::isfinite(v));
}

TEST(Matrix4, InverseAgreesWithNumpy) {
  double out[16];
  EXPECT_EQ(KWO_MMInvertMat_d(kA, out), 1);
  expect_near16(out, kInvA, 1e-14);
  double in_place[16];
  KWO_MMCopyMatrix_d(kA, in_place);
  EXPECT_EQ(KWO_MMInvertMat_d(in_place, in_place), 1);
  expect_near16(in_place, kInvA, 1e-14);
  // The adjugate is det(A) times the inverse.
  double adj[16], want[16];
  KWO_MMCopyMatrix_d(kA, adj);
  KWO_MMAdjugate_d(adj);
  // Element 0, for example, is -29 * 1.48276 = -43. The tolerance is wider than for the inverse
  // because the determinant scales the rounding errors too.
  for (int i = 0; i < 16; ++i) want[i] = kDetA * kInvA[i];
  expect_near16(adj, want, 1e-12);
}

TEST(Matrix4, InverseFastPathOfScaleAndTranslation) {
  const double m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 2, 4, 8, 1};
  // The scale inverts to 1/2, 1/4, 1/8 and the translation to -t/s, for example -8/8 = -1. All are
  // exact in binary, hence the zero tolerance.
  const double want[16] = {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, -1, -1, -1, 1};
  double out[16];
  // Fills the output with huge values, so that an element the fast path leaves unwritten, even one
  // expected to be zero, shows up.
  std::memset(out, 0x7f, sizeof out);
  EXPECT_EQ(KWO_MMInvertMat_d(m, out), 1);
  expect_near16(out, want, 0);
}

TEST(Matrix4, NearSingularAndSingularMatrices) {
  // det = 1e-16 (a non-axis matrix so the general path runs).
  const double tiny[16] = {1e-16, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double m[16];
  KWO_MMCopyMatrix_d(tiny, m);
  m[1] = 1e-20;  // off the fast path; the determinant stays 1e-16
  double out[16];
  // A return of 0 leaves one of two things in the output: this tiny determinant still delivers the
  // inverse, whereas the singular matrix below, whose row 1 is twice row 0, is copied through
  // unchanged.
  EXPECT_EQ(KWO_MMInvertMat_d(m, out), 0);
  EXPECT_NEAR(out[0], 1e16, 1e4);
  EXPECT_NEAR(out[5], 1.0, 1e-12);
  const double singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 0, 1};
  EXPECT_EQ(KWO_MMInvertMat_d(singular, out), 0);
  expect_near16(out, singular, 0);
}

TEST(Matrix4, IdentityTestIsBitExactAndTransposeSwaps) {
  double m[16];
  KWO_MMIdentity_d(m);
  EXPECT_EQ(KWO_MMIsIdentity_d(m), 1);
  // -0.0 == 0.0 holds in C++, but the sign bit differs, so an identity that arithmetic left with a
  // negative zero is not recognised.
  m[4] = -0.0;
  EXPECT_EQ(KWO_MMIsIdentity_d(m), 0);
  double t[16];
  KWO_MMCopyMatrix_d(kA, t);
  KWO_MMTranspose_d(t);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(t[4 * i + j], kA[4 * j + i]);
}

}  // namespace
