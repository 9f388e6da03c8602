// Colour and image services against NumPy: the first candidate of every cell
// of an inverse colour table against a brute-force nearest search (argmin,
// so ties go to the lowest index), and interleave conversion and scaling
// against array transposes and fancy indexing of random images.
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo_test_env.h"
#include "kwo_test_oracle.h"

namespace {

namespace fs = std::filesystem;

// Writes its arrays as raw bytes to the directory given as its argument, with palettes.txt and
// images.txt listing the cases for the tests to read back. The seed is fixed, so reruns draw the
// same data. A cell number packs three 4-bit indices, first channel lowest: cell 0x123 has its
// centre at (56, 40, 24). A palette is stored as all first-channel bytes, then the second, then
// the third. The tests assert seven palettes and six images, so a change to either list needs
// those counts changed too.
const char *kOracle = R"PY(
import sys
import numpy as np

out = sys.argv[1]
rng = np.random.default_rng(39104)

# Inverse tables: nearest palette entry to each cell centre by Manhattan distance.
cells = np.arange(4096)
centre = np.stack([(cells & 15) * 16 + 8, (cells >> 4 & 15) * 16 + 8, (cells >> 8) * 16 + 8], axis=1)
with open(out + "/palettes.txt", "w") as f:
    for case, n in enumerate([1, 2, 5, 16, 64, 255, 256]):
        lut = rng.integers(0, 256, size=(3, n), dtype=np.uint8)
        if case % 2:  # repeated entries force ties
            lut[:, 1::3] = lut[:, 0:n - 1:3][:, :lut[:, 1::3].shape[1]]
        dist = np.abs(centre[:, None, :].astype(np.int64) - lut.T[None, :, :].astype(np.int64)).sum(axis=2)
        nearest = np.argmin(dist, axis=1).astype(np.uint8)
        lut.tofile("%s/lut_%d.bin" % (out, case))
        nearest.tofile("%s/nearest_%d.bin" % (out, case))
        f.write("%d %d\n" % (case, n))

# Images: pixel [h, w, c], line [h, c, w], planar [c, h, w]; scaling by
# nearest sampling in single precision.
shapes = [(1, 1, 1, 0, 0, 1, 1, 3, 2), (4, 4, 3, 0, 0, 4, 4, 2, 2), (7, 5, 4, 1, 2, 5, 3, 3, 2),
          (9, 6, 2, 2, 1, 7, 5, 11, 13), (16, 3, 3, 3, 0, 13, 3, 5, 7), (5, 8, 1, 0, 0, 5, 8, 5, 8)]
with open(out + "/images.txt", "w") as f:
    for case, (w, h, c, rx, ry, rw, rh, dw, dh) in enumerate(shapes):
        img = rng.integers(0, 256, size=(h, w, c), dtype=np.uint8)
        img.tofile("%s/img_%d_0.bin" % (out, case))
        np.ascontiguousarray(img.transpose(0, 2, 1)).tofile("%s/img_%d_1.bin" % (out, case))
        np.ascontiguousarray(img.transpose(2, 0, 1)).tofile("%s/img_%d_2.bin" % (out, case))
        sx = np.float32(rw) / np.float32(dw)
        sy = np.float32(rh) / np.float32(dh)
        cols = (np.arange(dw, dtype=np.float32) * sx + np.float32(rx)).astype(np.int64)
        rows = ry + (np.arange(dh, dtype=np.float32) * sy).astype(np.int64)
        np.ascontiguousarray(img[rows][:, cols]).tofile("%s/img_%d_scaled.bin" % (out, case))
        f.write("%d %d %d %d %d %d %d %d %d %d\n" % (case, w, h, c, rx, ry, rw, rh, dw, dh))
)PY";

class NumpyOracle : public kwo_test::PythonOracle {
 protected:
  // Runs once for the whole suite, before its first test; both tests only read the files it
  // leaves.
  static void SetUpTestSuite() { run_oracle(kOracle); }
  // Returns one vector of integers per non-blank line. A file that cannot be opened gives an empty
  // result rather than an error, which is why callers assert the number of rows first.
  static std::vector<std::vector<int>> rows_of(const std::string &name) {
    std::vector<std::vector<int>> out;
    std::ifstream f(dir() / name);
    std::string line;
    while (std::getline(f, line)) {
      std::istringstream in(line);
      std::vector<int> v;
      for (int x; in >> x;) v.push_back(x);
      if (!v.empty()) out.push_back(v);
    }
    return out;
  }
};

// The zeroed interleave field means pixel order, which the scaling call needs; the conversion call
// gets its layouts as arguments.
KWO_DS_TEXTURE desc(void *data, int w, int h, int c, int stride) {
  KWO_DS_TEXTURE t;
  std::memset(&t, 0, sizeof t);
  t.data = data;
  t.width = w;
  t.height = h;
  t.channels = c;
  t.rowStride = stride;
  t.type = TYP_BYTE;
  return t;
}

TEST_F(NumpyOracle, InverseTableFirstCandidateIsTheNearestEntry) {
  const auto cases = rows_of("palettes.txt");
  ASSERT_EQ(cases.size(), 7u);
  for (const auto &c : cases) {
    const int n = c[1];
    const std::vector<UCHAR> lut = slurp("lut_" + std::to_string(c[0]) + ".bin");
    const std::vector<UCHAR> nearest = slurp("nearest_" + std::to_string(c[0]) + ".bin");
    // Both sizes are settled before use: the builder is handed a bare pointer and n, and the loop
    // below indexes nearest for all 4096 cells.
    ASSERT_EQ(lut.size(), 3u * n);
    ASSERT_EQ(nearest.size(), 4096u);
    int64_t count = 0;
    KWO_VARIABLE *v = KWO_DSBuildDitherTable(lut.data(), n, &count, MSG_LONGJMP, nullptr);
    ASSERT_NE(v, nullptr);
    const UCHAR *t = v->value.arr->data;
    for (int cell = 0; cell < 4096; ++cell) {
      // The table opens with 4096 two-byte offsets, low byte first, which fill 8192 bytes; offsets
      // count from the end of that block. Bytes 0x34, 0x12 give 4660, and the first candidate is
      // then at 8192 + 4660 + 1 = 12853. The byte at the offset itself is not compared.
      const int off = t[2 * cell] | t[2 * cell + 1] << 8;
      // Checked against the returned size before the candidate is read, so a bad offset ends the
      // test instead of reading past the table.
      ASSERT_LT(8192 + off + 1, count);
      ASSERT_EQ(t[8192 + off + 1], nearest[cell]) << "n " << n << " cell " << cell;
    }
    KWO_Deltmp(v);
  }
}

TEST_F(NumpyOracle, InterleavesAndScalingMatchArrayIndexing) {
  const auto cases = rows_of("images.txt");
  ASSERT_EQ(cases.size(), 6u);
  for (const auto &cs : cases) {
    const std::string id = std::to_string(cs[0]);
    const int w = cs[1], h = cs[2], c = cs[3];
    std::vector<UCHAR> layout[3];
    for (int i = 0; i < 3; ++i) {
      layout[i] = slurp("img_" + id + "_" + std::to_string(i) + ".bin");
      ASSERT_EQ(layout[i].size(), static_cast<size_t>(w * h * c));
    }
    // All nine pairs, including each layout to itself. Strides are tight, w * c for pixels and w
    // for lines, because the arrays from NumPy carry no padding.
    for (int from = 0; from < 3; ++from)
      for (int to = 0; to < 3; ++to) {
        std::vector<UCHAR> got(layout[to].size(), 0);
        KWO_DS_TEXTURE s = desc(layout[from].data(), w, h, c, from == 0 ? w * c : w);
        KWO_DS_TEXTURE d = desc(got.data(), w, h, c, to == 0 ? w * c : w);
        ASSERT_EQ(KWO_DSPrepImage(&s, &d, from, to, MSG_LONGJMP, nullptr), 1);
        EXPECT_EQ(got, layout[to]) << "image " << id << " " << from << " -> " << to;
      }
    // The rest of the row is the source window and the destination size. For the 7 x 5 image the
    // window 5 x 3 at (1, 2) shrinks to 3 x 2: columns 1, 2, 4 and rows 2, 3.
    const int rx = cs[4], ry = cs[5], rw = cs[6], rh = cs[7], dw = cs[8], dh = cs[9];
    const std::vector<UCHAR> want = slurp("img_" + id + "_scaled.bin");
    std::vector<UCHAR> got(static_cast<size_t>(dw * dh * c), 0);
    // Scaling starts from layout[0], the pixel-ordered array. The conversions above wrote only to
    // their own got buffers, so it still holds the bytes that were loaded.
    KWO_DS_TEXTURE s = desc(layout[0].data(), w, h, c, w * c), d = desc(got.data(), dw, dh, c, dw * c);
    ASSERT_EQ(KWO_DSScaleImage(&s, &d, rx, ry, rw, rh), 1) << "image " << id;
    EXPECT_EQ(got, want) << "scaled image " << id;
  }
}

}  // namespace
