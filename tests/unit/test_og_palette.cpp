// Palette internals the language cannot reach: the corrected table
// (gamma and stretch) against NumPy in the same single-precision steps, the
// serial number and palette references, the grey ramp of destinations,
// index-to-colour, the inverse table and the palette source of the colour
// services, and the fill record of a pattern.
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
#include "kwo/og_palette.h"
#include "kwo/ograph.h"
#include "kwo_test_env.h"
#include "kwo_test_oracle.h"
#include "kwo_test_objects.h"

namespace {

namespace fs = std::filesystem;

// The reference script, run once for the suite. For twelve cases it writes the original table and
// the corrected one as three planes of n bytes, and a line of parameters to cases.txt. Stretch
// percentages become entry numbers: 50 of 256 entries gives 127.5 + 0.5 = 128. Entries below the
// lower bound take index 0, those from the upper bound on take the last, and between them the
// index is summed step by step in the same precision as the code under test, since a direct
// product could truncate differently.
const char *kOracle = R"PY(
import sys
import numpy as np

out = sys.argv[1]
rng = np.random.default_rng(20158)
cases = [(256, 1.0, 0, 100), (256, 1.0, 50, 100), (256, 1.0, 80, 20), (256, 1.0, 20, 80),
         (256, 2.0, 0, 100), (256, 0.5, 10, 90), (17, 3.3, 25, 75), (1, 1.0, 0, 100),
         (5, 1.0, 100, 100), (300, 0.3, 0, 100), (64, 7.0, 30, 31), (2, 0.1, 0, 100)]
with open(out + "/cases.txt", "w") as f:
    for k, (n, g, bs, ts) in enumerate(cases):
        lut = rng.integers(0, 256, size=(3, n), dtype=np.uint8)
        m = n - 1
        fm = np.float32(m)
        at = lambda pct: int(np.trunc(np.float64(np.float32(pct) * fm) / 100.0 + 0.5))
        b, t = at(bs), at(ts)
        lo, hi = min(max(min(b, t), 0), m), min(max(max(b, t), 0), m)
        idx = np.empty(n, dtype=np.int64)
        idx[:lo] = 0
        idx[hi:] = m
        span = hi - lo
        if span > 0:
            g32 = np.float32(g)
            if g32 == np.float32(1.0):
                step = np.float64(fm / np.float32(span))
                s = np.concatenate([[0.0], np.cumsum(np.full(span - 1, step))])
                idx[lo:hi] = np.trunc(s).astype(np.int64)
            else:
                step = np.float32(1.0) / np.float32(span)
                x = np.concatenate([[np.float32(0)], np.cumsum(np.full(span - 1, step, dtype=np.float32), dtype=np.float32)])
                y = np.power(x.astype(np.float64), np.float64(g32)).astype(np.float32) * fm
                idx[lo:hi] = np.trunc(y).astype(np.int64)
        idx = np.clip(idx, 0, m)
        lut.tofile("%s/orig_%d.bin" % (out, k))
        lut[:, idx].tofile("%s/curr_%d.bin" % (out, k))
        f.write("%d %d %r %d %d\n" % (k, n, g, bs, ts))
)PY";

class PaletteOracle : public kwo_test::PythonOracle {
 protected:
  // Runs the script once; the test reads the files through dir() and slurp().
  static void SetUpTestSuite() { run_oracle(kOracle); }
};

class Palette : public kwo_test::TempSession {};

// The vector is created without initial values, so n must be the number of bytes readable at d.
KWO_VARIABLE *bytes(const UCHAR *d, KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  std::memcpy(KWO_MakeTempVector(TYP_BYTE, n, KWO_ARR_INI_NOP, &v), d, static_cast<size_t>(n));
  return v;
}

// Packs the names one after another, each ended by a zero byte, with one more zero byte to end the
// list. An empty name marks a positional argument, so "" and GAMMA become a zero, GAMMA, a zero
// and the final zero.
std::string argk_of(const std::vector<std::string> &names) {
  std::string r;
  for (const std::string &n : names) r += n + '\0';
  return r + '\0';
}

// Adds a reference on the test's behalf, so that the object stays alive after the result of
// KWO_ObjNew is released. The id must exist.
void hold(KWO_HVID id) { KWO_HeapVarHashFind(id)->refcount++; }

// A palette of the planar table with the corrections; the test holds it.
KWO_HVID make_palette(const UCHAR *lut, int n, float gamma, int bs, int ts) {
  // The class name and the three colour planes are positional; the three corrections follow as
  // keywords in the order of the names below.
  std::vector<KWO_VARIABLE *> args = {KWO_StrToSTRING("KWOgrPalette"), bytes(lut, n), bytes(lut + n, n),
                                      bytes(lut + 2 * n, n), KWO_GettmpLong(bs), KWO_GettmpFloat(gamma),
                                      KWO_GettmpLong(ts)};
  // Keyword names in sorted order, as the keyword processing expects them.
  std::string argk = argk_of({"", "", "", "", "BOTTOM_STRETCH", "GAMMA", "TOP_STRETCH"});
  KWO_VARIABLE *r = KWO_ObjNew(static_cast<int>(args.size()), args.data(), argk.data());
  for (KWO_VARIABLE *a : args) KWO_Deltmp(a);
  KWO_HVID id = r->value.hvid;
  // The reference is taken before the result cell is released, which may otherwise drop the last
  // one. A failed creation gives id 0, which has no heap variable to hold.
  if (id) hold(id);
  KWO_Deltmp(r);
  return id;
}

using kwo_test::destroy;

// Calls a method and releases the argument values. The names are not sorted here, so callers list
// keywords in name order; with no names the arguments are positional and the name list is null.
void call(const char *method, KWO_HVID id, std::vector<KWO_VARIABLE *> args, const std::vector<std::string> &names) {
  std::vector<std::string> with_self{""};
  with_self.insert(with_self.end(), names.begin(), names.end());
  std::string argk = argk_of(with_self);
  KWO_ObjCallMethodByString(method, id, nullptr, static_cast<int>(args.size()), args.data(),
                            names.empty() ? nullptr : argk.data());
  for (KWO_VARIABLE *a : args) KWO_Deltmp(a);
}

// Copies the table out, so the result stays valid after the palette changes. orig picks ORIGLUT
// when 1 and CURRLUT when 0; a palette without a table gives an empty vector.
std::vector<UCHAR> lut_of(KWO_HVID id, int orig) {
  int32_t n = -1;
  UCHAR *t = igPaletteGetLUT(KWO_HeapVarHashFind(id), &n, orig);
  return t ? std::vector<UCHAR>(t, t + 3 * n) : std::vector<UCHAR>();
}

// Three planes of 256, each running from 0 to 255, so an entry's value is its own index and a
// corrected table shows directly which entry was picked.
std::vector<UCHAR> ramp256() {
  std::vector<UCHAR> l(768);
  for (int i = 0; i < 768; i++) l[i] = static_cast<UCHAR>(i % 256);
  return l;
}

TEST_F(PaletteOracle, CorrectedTableMatchesNumpy) {
  std::ifstream f(dir() / "cases.txt");
  std::string line;
  int seen = 0;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    int k, n, bs, ts;
    double g;
    in >> k >> n >> g >> bs >> ts;
    const std::vector<UCHAR> orig = slurp("orig_" + std::to_string(k) + ".bin");
    const std::vector<UCHAR> want = slurp("curr_" + std::to_string(k) + ".bin");
    // Checked before the pointer is used: make_palette reads three planes of n bytes from it.
    ASSERT_EQ(orig.size(), 3u * n);
    KWO_HVID id = make_palette(orig.data(), n, static_cast<float>(g), bs, ts);
    ASSERT_NE(id, 0u) << line;
    // The corrections must leave the original table alone and affect just the current one.
    EXPECT_EQ(lut_of(id, 1), orig) << "ORIGLUT of " << line;
    EXPECT_EQ(lut_of(id, 0), want) << "CURRLUT of " << line;
    destroy(id);
    seen++;
  }
  // Without this count a missing or short cases.txt would let the test pass with few or no
  // comparisons.
  EXPECT_EQ(seen, 12);
}

TEST_F(Palette, StretchCases) {
  std::vector<UCHAR> l = ramp256();
  KWO_HVID id = make_palette(l.data(), 256, 1.0f, 0, 100);
  EXPECT_EQ(lut_of(id, 0), l) << "the defaults leave the table";
  EXPECT_EQ(igPaletteSerial(id), 1.0) << "one correction at INIT";
  call("SetProperty", id, {KWO_GettmpLong(50)}, {"BOTTOM_STRETCH"});
  std::vector<UCHAR> c = lut_of(id, 0);
  // 50 percent of 255 is 127.5, rounded to 128, so entries 0 to 127 all show the first colour.
  for (int i = 0; i < 128; i++) EXPECT_EQ(c[i], 0) << i;
  // The other 127 entries cover the full range: entry 129 takes 255 / 127, truncated to 2, and
  // entry 254 takes 126 * 255 / 127, truncated to 252.
  for (int i = 128; i < 255; i++) EXPECT_EQ(c[i], static_cast<UCHAR>((i - 128) * 255 / 127)) << i;
  // The upper bound lies at 255, so this entry takes the last colour directly instead of the 252
  // or so the steps would reach.
  EXPECT_EQ(c[255], 255);
  EXPECT_EQ(igPaletteSerial(id), 2.0);
  // 80 and 20 percent give entries 204 and 51; the result is kept and compared with the same pair
  // in the usual order.
  call("SetProperty", id, {KWO_GettmpLong(80), KWO_GettmpLong(20)}, {"BOTTOM_STRETCH", "TOP_STRETCH"});
  std::vector<UCHAR> swapped = lut_of(id, 0);
  call("SetProperty", id, {KWO_GettmpLong(20), KWO_GettmpLong(80)}, {"BOTTOM_STRETCH", "TOP_STRETCH"});
  EXPECT_EQ(lut_of(id, 0), swapped) << "bottom above top behaves as exchanged";
  call("SetProperty", id, {KWO_GettmpLong(0), KWO_GettmpFloat(2.0f), KWO_GettmpLong(100)},
       {"BOTTOM_STRETCH", "GAMMA", "TOP_STRETCH"});
  c = lut_of(id, 0);
  float x = 0.0f;
  // x is summed in single precision and not computed as i / 255, to collect the same rounding as
  // the table's own loop. Entry 128 has x of about 0.502, and 0.252 * 255 truncates to 64.
  for (int i = 0; i < 255; i++, x += 1.0f / 255.0f)
    EXPECT_EQ(c[i], static_cast<UCHAR>(static_cast<int>(static_cast<float>(static_cast<double>(x) * x) * 255.0f)))
        << i;
  EXPECT_EQ(c[255], 255);
  destroy(id);
}

TEST_F(Palette, ReferencesFollowTheSerialNumber) {
  std::vector<UCHAR> l = ramp256();
  KWO_HVID id = make_palette(l.data(), 256, 1.0f, 0, 100);
  // A reference notes the palette's id and its serial number at this moment, so a later
  // recomputation makes it stale.
  igPaletteRef *before = KWO_igCreatePaletteRef(id);
  EXPECT_EQ(before->id, static_cast<int32_t>(id));
  EXPECT_EQ(KWO_igComparePaletteRef(id, before), 1);
  // Changes entry 3, which recomputes the table and raises the serial from 1 to 2.
  call("SetRGB", id, {KWO_GettmpLong(3), KWO_GettmpLong(1), KWO_GettmpLong(2), KWO_GettmpLong(3)}, {});
  igPaletteRef *after = KWO_igCreatePaletteRef(id);
  EXPECT_EQ(KWO_igComparePaletteRef(id, before), 0) << "made before SETRGB";
  EXPECT_EQ(KWO_igComparePaletteRef(id, after), 1) << "made after SETRGB";
  EXPECT_EQ(KWO_igComparePaletteRef(id + 1, after), 0) << "another id";
  // Id 0 stands for no palette: its reference carries serial 0 and compares as equal.
  igPaletteRef *none = KWO_igCreatePaletteRef(0);
  EXPECT_EQ(none->serial, 0.0);
  EXPECT_EQ(KWO_igComparePaletteRef(0, none), 1);
  // Every SETPROPERTY recomputes the table, a NAME alone included.
  call("SetProperty", id, {KWO_StrToSTRING("n")}, {"NAME"});
  // One for INIT, one for SETRGB and one for this SETPROPERTY.
  EXPECT_EQ(igPaletteSerial(id), 3.0);
  EXPECT_EQ(KWO_igComparePaletteRef(id, after), 0);
  destroy(id);
  // The reference was stale while the palette lived; once the id no longer resolves, the
  // comparison answers 1.
  EXPECT_EQ(KWO_igComparePaletteRef(id, before), 1) << "a dead palette no longer invalidates";
  // The references belong to the caller and outlive the palette.
  for (igPaletteRef *r : {before, after, none}) KWO_MemFree(r);
}

TEST_F(Palette, GreyRamp) {
  for (int n : {0, 1, 2, 3, 16, 256, 300}) {
    KWO_HEAPVAR *hv = igPaletteCreateRamp(n);
    ASSERT_NE(hv, nullptr);
    EXPECT_TRUE(hv->flags & KWO_HV_EXEMPT);
    // A size below 1 is raised to a single entry, which is black.
    const int k = n < 1 ? 1 : n;
    std::vector<UCHAR> c = lut_of(hv->id, 1);
    ASSERT_EQ(c.size(), 3u * k) << n;
    float sum = 0.0f;
    // 16 entries give a step of 17. Three give 127.5, and with truncation the ramp 0, 127, 255.
    const float step = k > 1 ? static_cast<float>(255.0 / (k - 1)) : 0.0f;
    // The step is added up in single precision, as in the expected table, so that the truncation
    // falls on the same side for sizes such as 300.
    for (int i = 0; i < k; i++, sum += step) {
      const UCHAR want = static_cast<UCHAR>(static_cast<int64_t>(sum) & 0xff);
      ASSERT_EQ(c[i], want) << n << " " << i;
      ASSERT_EQ(c[k + i], want);
      ASSERT_EQ(c[2 * k + i], want);
    }
    if (k > 1) {
      EXPECT_EQ(c[0], 0);
      // The accumulated rounding must not leave the last entry at 254.
      EXPECT_EQ(c[k - 1], 255) << n;
    }
    // A ramp carries no correction, so its current table equals the original.
    EXPECT_EQ(lut_of(hv->id, 0), c);
    destroy(hv->id);
  }
}

TEST_F(Palette, IndexToRgba) {
  std::vector<UCHAR> t(3 * 4);
  // The planes are 10 to 13, 14 to 17 and 18 to 21, so index 2 picks 12, 16 and 20, and alpha is
  // set to 255.
  for (int i = 0; i < 12; i++) t[i] = static_cast<UCHAR>(10 + i);
  UCHAR out[4] = {1, 2, 3, 4};
  igPaletteIndexToRGBA(t.data(), 4, 2, out);
  EXPECT_EQ(std::vector<UCHAR>(out, out + 4), (std::vector<UCHAR>{12, 16, 20, 255}));
  // 257 is reduced to 1 for a palette of at most 256 entries.
  igPaletteIndexToRGBA(t.data(), 4, 256 + 1, out);  // low 8 bits
  EXPECT_EQ(std::vector<UCHAR>(out, out + 4), (std::vector<UCHAR>{11, 15, 19, 255}));
  UCHAR keep[4] = {1, 2, 3, 4};
  // 7 is past the four entries even after the reduction, so the output keeps its old bytes.
  igPaletteIndexToRGBA(t.data(), 4, 7, keep);
  EXPECT_EQ(std::vector<UCHAR>(keep, keep + 4), (std::vector<UCHAR>{1, 2, 3, 4})) << "out of range: unchanged";
  std::vector<UCHAR> big(3 * 300, 0);
  // Cut to eight bits, 299 would be 43, an entry that holds 0; the 77 proves that the full index
  // was used.
  big[299] = 77;
  igPaletteIndexToRGBA(big.data(), 300, 299, out);
  EXPECT_EQ(out[0], 77) << "a palette of more than 256 entries uses the whole index";
}

TEST_F(Palette, SourceOfTheColourServices) {
  std::vector<UCHAR> l = ramp256();
  KWO_HVID id = make_palette(l.data(), 256, 1.0f, 0, 100);
  // The setter returns the previous source, so the installed one is read by swapping in null and
  // is put back at once.
  KWO_DS_PALETTE_SOURCE src = KWO_DSSetPaletteSource(nullptr);
  KWO_DSSetPaletteSource(src);
  ASSERT_NE(src, nullptr) << "the palette class installs a source";
  KWO_DS_PALETTE_DATA d{};
  ASSERT_EQ(src(static_cast<int32_t>(id), 1, &d), 1);
  EXPECT_EQ(d.count, 256);
  EXPECT_EQ(std::vector<UCHAR>(d.lut, d.lut + 768), l);
  ASSERT_NE(d.invTable, nullptr);
  UCHAR *again = igPaletteGetInvTable(KWO_HeapVarHashFind(id));
  EXPECT_EQ(again, d.invTable) << "built once";
  call("SetProperty", id, {KWO_GettmpLong(10)}, {"BOTTOM_STRETCH"});
  UCHAR *rebuilt = igPaletteGetInvTable(KWO_HeapVarHashFind(id));
  // Checked for presence alone: the new table may happen to lie at the old address, so comparing
  // the pointers would prove nothing.
  EXPECT_NE(rebuilt, nullptr) << "rebuilt after a change";
  EXPECT_EQ(src(0, 0, &d), 0);
  KWO_VARIABLE *cname = KWO_StrToSTRING("KWOgrPattern");
  KWO_VARIABLE *argv[1] = {cname};
  KWO_VARIABLE *r = KWO_ObjNew(1, argv, nullptr);
  KWO_Deltmp(cname);
  KWO_HVID pat = r->value.hvid;
  hold(pat);  // before the result cell lets go of it
  KWO_Deltmp(r);
  EXPECT_EQ(src(static_cast<int32_t>(pat), 0, &d), 0) << "a pattern is no palette";
  igPatternFill fill{};
  ASSERT_EQ(igPatternGetFill(pat, &fill), 1);
  // The pattern was created without keywords, so these are the defaults of the class.
  EXPECT_EQ(fill.style, 0);
  EXPECT_EQ(fill.spacing, 2.0f);
  EXPECT_EQ(fill.thick, 1.0f);
  EXPECT_EQ(igPatternGetFill(id, &fill), 0) << "a palette is no pattern";
  KWO_DS_PALETTE_DATA e{};
  // Setting RED_VALUES to a scalar 0 leaves this palette without entries. It is still a palette,
  // so the source answers 1, with null tables and a count of 0.
  KWO_HEAPVAR *empty = igPaletteCreateRamp(1);
  call("SetProperty", empty->id, {KWO_GettmpLong(0)}, {"RED_VALUES"});
  ASSERT_EQ(src(static_cast<int32_t>(empty->id), 1, &e), 1);
  EXPECT_EQ(e.lut, nullptr);
  EXPECT_EQ(e.count, 0);
  EXPECT_EQ(e.invTable, nullptr);
  destroy(empty->id);
  destroy(pat);
  destroy(id);
}

// A global, because the hook is a plain function and cannot carry state of its own.
std::vector<KWO_HVID> g_reloads;
void record_reload(KWO_HVID id) { g_reloads.push_back(id); }

TEST_F(Palette, DestinationsHearOfEveryRecomputation) {
  std::vector<UCHAR> l = ramp256();
  igPaletteReloadFn old = igPaletteSetReloadHook(record_reload);
  g_reloads.clear();
  KWO_HVID id = make_palette(l.data(), 256, 1.0f, 0, 100);
  call("SetRGB", id, {KWO_GettmpLong(0), KWO_GettmpLong(1), KWO_GettmpLong(1), KWO_GettmpLong(1)}, {});
  call("LoadCT", id, {KWO_GettmpLong(0)}, {});
  // One report for INIT, one for SETRGB and one for LOADCT, all naming this palette.
  EXPECT_EQ(g_reloads, (std::vector<KWO_HVID>{id, id, id}));
  // An empty palette has nothing to correct and tells no one.
  g_reloads.clear();
  call("SetProperty", id, {KWO_GettmpLong(0)}, {"RED_VALUES"});
  call("SetProperty", id, {KWO_GettmpFloat(3.0f)}, {"GAMMA"});
  EXPECT_TRUE(g_reloads.empty());
  // Puts the earlier hook back and, through the returned value, checks that the recording one was
  // still in place.
  EXPECT_EQ(igPaletteSetReloadHook(old), record_reload);
  destroy(id);
}

TEST_F(Palette, FirstUseAfterRestoreMarksTheTablesExemptAgain) {
  std::vector<UCHAR> l = ramp256();
  KWO_HVID id = make_palette(l.data(), 256, 1.0f, 0, 100);
  // Gives the object a third heap variable, so that UVALUE is covered along with the two tables.
  call("SetProperty", id, {KWO_GettmpLong(5)}, {"UVALUE"});
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  // As RESTORE leaves them: the object marked restored, its variables not exempt.
  std::vector<KWO_HEAPVAR *> held;
  for (const char *tag : {"ORIGLUT", "CURRLUT", "UVALUE"}) {
    // The tag holds a heap id, which has to be looked up to reach the variable whose flag is
    // changed.
    KWO_HEAPVAR *t = KWO_HeapVarHashFind(*static_cast<KWO_HVID *>(KWO_ogTag(hv, tag)));
    ASSERT_NE(t, nullptr) << tag;
    t->flags &= ~static_cast<uint32_t>(KWO_HV_EXEMPT);
    // The pointers are kept so that the very same variables can be checked after the call.
    held.push_back(t);
  }
  hv->flags |= KWO_HV_RESTORED;
  KWO_VARIABLE *out = KWO_Gettmp();
  KWO_VARIABLE *self = KWO_GettmpObjRef(id);
  KWO_VARIABLE *argv[2] = {self, KWO_GettmpLong(1)};
  KWO_VARIABLE *res = nullptr;
  // GETRGB is the first use after the simulated restore. The object goes in as id, so argv + 1
  // passes just the entry number.
  KWO_ObjCallMethodByString("GetRGB", id, &res, 1, argv + 1, nullptr);
  KWO_Deltmp(argv[1]);
  KWO_Deltmp(self);
  KWO_Deltmp(out);
  ASSERT_NE(res, nullptr);
  // Entry 1 of the ramp has red 1, so the method also returned the right colour while it repaired
  // the flags.
  EXPECT_EQ(res->value.arr->data[0], 1);
  KWO_Deltmp(res);
  EXPECT_FALSE(hv->flags & KWO_HV_RESTORED);
  for (KWO_HEAPVAR *t : held) EXPECT_TRUE(t->flags & KWO_HV_EXEMPT);
  destroy(id);
}

}  // namespace
