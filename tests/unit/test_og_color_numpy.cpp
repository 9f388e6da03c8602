// Colour records against NumPy: interpolation of random colours at random
// parameters (inside and outside 0..1, with and without alpha) against
// clipped, truncated float arithmetic, and element reads of random colour
// arrays at random (also negative) positions against modular indexing.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kwo/igcolor.h"
#include "kwo_test_env.h"
#include "kwo_test_oracle.h"

namespace {

namespace fs = std::filesystem;

// The script writes random inputs and NumPy's answers as raw binary files, and the C++ tests read
// them back and compare byte for byte. The fixed seed makes the cases repeat. A channel is
// truncated after adding 0.5 and then clipped: from 10 to 20 at t = 0.25 gives 13.0, so 13; from 0
// to 255 at t = 1.5 gives 383, so 255.
const char *kOracle = R"PY(
import sys
import numpy as np

out = sys.argv[1]
rng = np.random.default_rng(20115)

n = 2000
c0 = rng.integers(0, 256, size=(n, 4), dtype=np.uint8)
c1 = rng.integers(0, 256, size=(n, 4), dtype=np.uint8)
t = rng.uniform(-0.5, 1.5, size=n)
t[:40] = np.linspace(0.0, 1.0, 40)
alpha = rng.integers(0, 2, size=n, dtype=np.uint8)
x = (c1.astype(np.float64) - c0.astype(np.float64)) * t[:, None] + c0.astype(np.float64) + 0.5
want = np.clip(np.trunc(x), 0, 255).astype(np.uint8)
want[alpha == 0, 3] = 77  # left as the output record had it
c0.tofile(out + "/c0.bin")
c1.tofile(out + "/c1.bin")
t.astype(np.float64).tofile(out + "/t.bin")
alpha.tofile(out + "/alpha.bin")
want.tofile(out + "/want.bin")

with open(out + "/elements.txt", "w") as f:
    for case, (c, m) in enumerate([(1, 7), (3, 10), (4, 5), (3, 1000), (4, 33)]):
        colours = rng.integers(0, 256, size=(m, c), dtype=np.uint8)
        idx = rng.integers(-5 * m, 5 * m, size=300).astype(np.int64)
        colours.tofile("%s/colours_%d.bin" % (out, case))
        idx.tofile("%s/idx_%d.bin" % (out, case))
        np.ascontiguousarray(colours[np.mod(idx, m)]).tofile("%s/picked_%d.bin" % (out, case))
        f.write("%d %d %d\n" % (case, c, m))
)PY";

class OgColorNumpy : public kwo_test::PythonOracle {
 protected:
  static void SetUpTestSuite() { run_oracle(kOracle); }
  // A file that cannot be opened gives an empty vector, which the size checks in the tests turn
  // into a failure.
  static std::vector<char> file(const std::string &name) {
    std::ifstream in(dir() / name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(OgColorNumpy, InterpolationAgainstClippedFloatArithmetic) {
  std::vector<char> c0 = file("c0.bin"), c1 = file("c1.bin"), tb = file("t.bin"), al = file("alpha.bin"),
                    want = file("want.bin");
  // alpha.bin has one byte per case, so its length is the number of cases the other sizes are
  // checked against.
  const size_t n = al.size();
  ASSERT_GT(n, 0u);
  ASSERT_EQ(c0.size(), 4 * n);
  ASSERT_EQ(tb.size(), 8 * n);
  ASSERT_EQ(want.size(), 4 * n);
  int wrong = 0;
  for (size_t i = 0; i < n; i++) {
    igColor a{}, b{}, out{};
    std::memcpy(a.color, &c0[4 * i], 4);
    std::memcpy(b.color, &c1[4 * i], 4);
    // The flag is set on the first colour alone; the second keeps flags 0.
    a.flags = al[i] ? IG_COLOR_ALPHA : 0;
    double t;
    std::memcpy(&t, &tb[8 * i], sizeof t);
    // Matches the 77 the script expects in the fourth byte when alpha is off, proving that the
    // call leaves that byte alone.
    out.color[3] = 77;
    igInterpolateColor(&a, t, &b, &out);
    // The count rises for each mismatch, but only the first five are printed.
    if (std::memcmp(out.color, &want[4 * i], 4) != 0 && ++wrong <= 5)
      ADD_FAILURE() << "colour " << i << " at t=" << t << ": got " << int(out.color[0]) << "," << int(out.color[1])
                    << "," << int(out.color[2]) << "," << int(out.color[3]);
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(OgColorNumpy, ElementReadsAgainstModularIndexing) {
  std::ifstream cases(dir() / "elements.txt");
  int case_no, c, m, seen = 0;
  while (cases >> case_no >> c >> m) {
    SCOPED_TRACE("case " + std::to_string(case_no));
    seen++;
    std::vector<char> colours = file("colours_" + std::to_string(case_no) + ".bin");
    std::vector<char> idxb = file("idx_" + std::to_string(case_no) + ".bin");
    std::vector<char> picked = file("picked_" + std::to_string(case_no) + ".bin");
    ASSERT_EQ(colours.size(), static_cast<size_t>(c * m));
    KWO_VARIABLE *v = nullptr;
    // The channels are the first, fastest dimension, which matches NumPy's row order. With c = 3
    // and m = 10, colour 4 takes bytes 12 to 14.
    KWO_MEMINT dims[2] = {c, m};
    char *data = KWO_MakeTempArray(TYP_BYTE, 2, dims, KWO_ARR_INI_NOP, &v);
    std::memcpy(data, colours.data(), colours.size());
    const size_t k = idxb.size() / 8;
    ASSERT_EQ(picked.size(), k * c);
    int wrong = 0;
    for (size_t j = 0; j < k; j++) {
      int64_t i;
      std::memcpy(&i, &idxb[8 * j], sizeof i);
      igColor rec{};
      // Positions run from -5m to 5m - 1 and wrap round: with 7 colours, -1 reads colour 6 and 7
      // reads colour 0.
      igGetColorArrayElement(&rec, v, i, 0);
      if (std::memcmp(rec.color, &picked[j * c], static_cast<size_t>(c)) != 0) wrong++;
      // Stored back at the same place, the array is unchanged.
      igSetColorArrayElement(&rec, v, i, 0);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(std::memcmp(data, colours.data(), colours.size()), 0);
    KWO_Deltmp(v);
  }
  // A missing or short case list would end the loop early without any other failure.
  EXPECT_EQ(seen, 5);
}

}  // namespace
