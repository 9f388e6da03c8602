// View projections against NumPy: the script builds the OpenGL orthographic
// and perspective matrices (column-vector form, as glOrtho and glFrustum
// define them) from each view's volume and writes their transposes, the
// row-vector form the views answer. A second test checks that the volume of
// a viewport clipped by the drawable shows every point at the pixel the
// whole viewport would.
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/og_dest.h"
#include "kwo/og_view.h"

#include "kwo_test_objects.h"
#include "kwo_test_oracle.h"

namespace {

// Each case: projection, eye z, center given (0/1), center x, y, view rect
// (4), zclip (2), then 16 reference values.
const char *kScript = R"PY(
import sys, numpy as np
out = sys.argv[1]
cases = [
    # projection, eye, center?, cx, cy, view x, y, w, h, near, far
    (1, 4.0, 0, 0, 0, -1, -1, 2, 2, 1, -1),
    (2, 4.0, 0, 0, 0, -1, -1, 2, 2, 1, -1),
    (1, 10.0, 0, 0, 0, 0, 0, 640, 480, 5, -20),
    (2, 6.0, 0, 0, 0, -3, -1, 4, 2, 2.5, -7),
    (1, 4.0, 1, 0.5, -0.25, -1, -1, 2, 2, 1, -1),
    (2, 3.0, 1, -2, 1, -1, -2, 3, 5, 0.5, -4),
    (2, 100.0, 0, 0, 0, 10, 20, 30, 40, 99, -1000),
]
def ortho(l, r, b, t, n, f):
    return np.array([[2/(r-l), 0, 0, -(r+l)/(r-l)],
                     [0, 2/(t-b), 0, -(t+b)/(t-b)],
                     [0, 0, -2/(f-n), -(f+n)/(f-n)],
                     [0, 0, 0, 1]])
def frustum(l, r, b, t, n, f):
    return np.array([[2*n/(r-l), 0, (r+l)/(r-l), 0],
                     [0, 2*n/(t-b), (t+b)/(t-b), 0],
                     [0, 0, -(f+n)/(f-n), -2*f*n/(f-n)],
                     [0, 0, -1, 0]])
rows = []
for (p, ez, cen, cx, cy, vx, vy, vw, vh, zn, zf) in cases:
    ex, ey = (cx, cy) if cen else (vx + vw / 2, vy + vh / 2)
    l = vx - ex; r = l + vw; b = vy - ey; t = b + vh
    n = ez - zn; f = ez - zf
    if p == 2:
        k = n / ez
        l, r, b, t = l * k, r * k, b * k, t * k
        m = frustum(l, r, b, t, n, f)
    else:
        m = ortho(l, r, b, t, n, f)
    rows.append(np.concatenate([[p, ez, cen, cx, cy, vx, vy, vw, vh, zn, zf], m.T.reshape(16)]))
np.array(rows, dtype='<f8').tofile(out + '/proj.bin')
)PY";

// A row of proj.bin is the 11 inputs followed by the 16 matrix values, 27 doubles in all, in the
// order the script concatenates them. A new input column there has to raise kIn here, or every
// reference value is read from the wrong place.
constexpr int kIn = 11, kRow = kIn + 16;

class OgViewNumpy : public kwo_test::PythonOracle {
 protected:
  static void SetUpTestSuite() { run_oracle(kScript); }
  void TearDown() override {
    for (KWO_HVID id : made_) kwo_test::destroy(id);
    kwo_test::PythonOracle::TearDown();
  }
  // Notes the id so that TearDown destroys the object even when an assertion ends the test early.
  // The caller doesn't own the pointer.
  KWO_HEAPVAR *obj(const char *cls) {
    KWO_HVID id = kwo_test::new_object(cls);
    made_.push_back(id);
    return KWO_HeapVarHashFind(id);
  }
  // The cast in these three helpers is unchecked, so the helper has to match the tag's stored
  // type. The tests write through the pointers to set up the object.
  static double *db(KWO_HEAPVAR *hv, const char *tag) { return static_cast<double *>(KWO_ogTag(hv, tag)); }
  static KWO_LONG *lg(KWO_HEAPVAR *hv, const char *tag) { return static_cast<KWO_LONG *>(KWO_ogTag(hv, tag)); }
  static float *fl(KWO_HEAPVAR *hv, const char *tag) { return static_cast<float *>(KWO_ogTag(hv, tag)); }
  std::vector<KWO_HVID> made_;
};

TEST_F(OgViewNumpy, ProjectionMatricesMatchTheOpenGLDefinitions) {
  std::vector<UCHAR> bytes = slurp("proj.bin");
  // Checked before dividing, since a truncated file would otherwise just round down to fewer rows.
  ASSERT_EQ(bytes.size() % (kRow * sizeof(double)), 0u);
  const size_t n = bytes.size() / (kRow * sizeof(double));
  // The number of cases in the script; adding one there means changing it here.
  ASSERT_EQ(n, 7u);
  std::vector<double> rows(n * kRow);
  std::memcpy(rows.data(), bytes.data(), bytes.size());
  KWO_HEAPVAR *d = obj("KWOgrSrcDest");
  for (size_t i = 0; i < n; i++) {
    const double *c = &rows[i * kRow];
    KWO_HEAPVAR *v = obj("KWOgrView");
    *lg(v, "PROJECTION") = static_cast<KWO_LONG>(c[0]);
    double *eye = db(v, "EYE");
    eye[2] = c[1];
    *lg(v, "VIEWFLAGS") = c[2] != 0 ? 1 : 0;
    eye[0] = c[3];
    eye[1] = c[4];
    std::memcpy(db(v, "VIEW"), c + 5, 4 * sizeof(double));
    std::memcpy(db(v, "ZCLIP"), c + 9, 2 * sizeof(double));
    // Runs after VIEW and VIEWFLAGS are filled in, because it works from them. With flag 0 the eye
    // goes to the middle of the view: the 640 by 480 case writes 0, 0 above but its reference
    // matrix assumes 320, 240.
    igViewUpdateEye(v);
    double m[16];
    // For the second case the eye is at 4 and the near plane at 1, so n is 3 and the view edges
    // shrink by 3/4 to -0.75 and 0.75. That makes m[0] = 2*3/1.5 = 4.
    KWO_igViewGetProjMat(v, d, m, 1);
    // The tolerance is absolute near zero and relative for large values, so the exact zeros can be
    // compared too.
    for (int k = 0; k < 16; k++)
      EXPECT_NEAR(m[k], c[kIn + k], 1e-12 * (1 + std::fabs(c[kIn + k]))) << "case " << i << " element " << k;
  }
}

// The pixel a point of eye space lands on through a matrix and a viewport.
void to_pixel(const double m[16], const float vp[4], const double p[3], double px[2]) {
  double h[4] = {0, 0, 0, 0};
  // Row vector times matrix with w taken as 1, so m[12] to m[15] add the translation. In
  // perspective h[3] comes out as -z, which is why the test points all have negative z.
  for (int j = 0; j < 4; j++) h[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
  // Maps -1..1 onto the viewport: 0 in a viewport starting at -100 and 400 wide gives pixel 100.
  for (int k = 0; k < 2; k++) px[k] = vp[k] + (h[k] / h[3] + 1) / 2 * vp[k + 2];
}

TEST_F(OgViewNumpy, AClippedViewportShowsPointsWhereTheWholeOneWould) {
  KWO_HEAPVAR *d = obj("KWOgrSrcDest");
  float *cd = fl(d, "CLIENTDIMENSIONS");
  cd[0] = 300;
  cd[1] = 200;
  // location, dimensions: partly off every side of the drawable
  const float views[][4] = {{-100, -50, 400, 300}, {150, 120, 400, 300}, {-30, 10, 100, 100}};
  const double points[][3] = {{0.2, 0.3, -3.5}, {-0.5, 0.7, -4.5}, {0.9, -0.9, -3.1}};
  for (int proj = 1; proj <= 2; proj++) {
    for (const auto &vw : views) {
      KWO_HEAPVAR *v = obj("KWOgrView");
      *lg(v, "PROJECTION") = proj;
      std::memcpy(fl(v, "LOCATION"), vw, 2 * sizeof(float));
      std::memcpy(fl(v, "DIMENSIONS"), vw + 2, 2 * sizeof(float));
      double whole[16], clipped[16];
      KWO_igViewGetProjMat(v, d, whole, 1);
      KWO_igViewGetProjMat(v, d, clipped, 0);
      const float full[4] = {vw[0], vw[1], vw[2], vw[3]};
      float cvp[4];
      for (int k = 0; k < 2; k++) {
        // Intersects the view with the drawable. The start comes first because the size is
        // measured from it: x from 150, 400 wide, in a drawable of 300 leaves 150 to 300, a width
        // of 150. The views must overlap the drawable, or the size would turn negative.
        cvp[k] = std::max(full[k], 0.0f);
        cvp[k + 2] = std::min(full[k] + full[k + 2], cd[k]) - cvp[k];
      }
      for (const auto &p : points) {
        double a[2], b[2];
        // Each matrix goes with its own viewport; swapping them would shift and scale the pixels.
        to_pixel(whole, full, p, a);
        to_pixel(clipped, cvp, p, b);
        EXPECT_NEAR(a[0], b[0], 1e-9) << "projection " << proj << " view at " << vw[0];
        EXPECT_NEAR(a[1], b[1], 1e-9) << "projection " << proj << " view at " << vw[0];
      }
    }
  }
}

}  // namespace
