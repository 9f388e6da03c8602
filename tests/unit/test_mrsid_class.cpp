// The class KWOFFMRSID over an in-memory decoder: level limits and
// corrections, whole-level reads, SUB_RECT clipping, band order, the
// bottom-up rows, the [bands, width, height] layout, GETPROPERTY, read and
// open failures and the release of readers. The module's source is compiled
// into this test and loaded with the test's decoder.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kwo_test_env.h"

#define KWO_MRSID_IN_TEST 1
#include "../../modules/common/kwo_module.cpp"
#include "../../modules/kwo_mrsid/kwo_mrsid.cpp"

namespace {

// An image of 40 x 30 pixels at full resolution whose sample of band b at
// column x and row y (from the top, at the level read) is b*10000 + y*100 + x.
// Magnifications from 1/4 to 2. The file name chooses the kind.
class FakeReader : public kwo_mrsid::Reader {
 public:
  int initialize(const std::string &file) override {
    name_ = file;
    if (file == "fail.sid") return 3;
    bands_ = file == "one.sid" ? 1 : 3;
    type_ = file == "double.sid" ? 8 : 3;
    return 0;
  }
  int data_type() const override { return type_; }
  int num_bands() const override { return bands_; }
  uint32_t width() const override { return 40; }
  uint32_t height() const override { return 30; }
  double min_magnification() const override { return 0.25; }
  double max_magnification() const override { return 2; }
  int dims_at_magnification(double mag, uint32_t *w, uint32_t *h) const override {
    *w = static_cast<uint32_t>(std::floor(40 * mag));
    *h = static_cast<uint32_t>(std::floor(30 * mag));
    return 0;
  }
  void read(const kwo_mrsid::Scene &s, void *const *planes) override {
    if (name_ == "broken.sid") throw std::runtime_error("decode");
    reads.push_back(s);
    for (int b = 0; b < bands_; ++b)
      for (int r = 0; r < s.height; ++r)
        for (int c = 0; c < s.width; ++c) {
          const double v = b * 10000 + (s.y + r) * 100 + (s.x + c);
          const size_t i = static_cast<size_t>(r) * s.width + c;
          if (type_ == 8) static_cast<double *>(planes[b])[i] = v;
          else static_cast<uint16_t *>(planes[b])[i] = static_cast<uint16_t>(v);
        }
  }
  bool metadata_u16(const char *key, uint16_t *value) const override {
    if (name_ != "geo.sid" || std::strcmp(key, "GEO::ProjectedCSTypeGeoKey") != 0) return false;
    *value = 32633;
    return true;
  }
  kwo_mrsid::GeoCoord geo_coord() const override {
    if (name_ == "geo.sid") return {500000, 4000000, 30, -30};
    return {0, 0, 1, -1};
  }
  static std::vector<kwo_mrsid::Scene> reads;

 private:
  std::string name_;
  int bands_ = 3, type_ = 3;
};
std::vector<kwo_mrsid::Scene> FakeReader::reads;

std::unique_ptr<kwo_mrsid::Reader> make_fake() { return std::make_unique<FakeReader>(); }

std::string g_out;
void capture(uint32_t, const char *text, uint32_t len) { g_out.append(text, len); }

class MrsidClass : public kwo_test::Session {
 public:
  static void SetUpTestSuite() {
    Session::SetUpTestSuite();
    kwo_mrsid::g_reader_factory = make_fake;
    // The shipped module, once loaded in this process by another test, owns
    // the class and the message block; ctest runs every test in a process
    // of its own, where this load is the first.
    KWO_IDENT *block = KWO_IdentHash("KWO_MBLK_MRSID", 14, KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
    loaded_ = block == nullptr && kwo_module::load(spec) == 1;
  }
  void SetUp() override {
    if (!loaded_) GTEST_SKIP() << "kwo_mrsid is loaded already in this process; run the test in a process of its own";
  }
  static bool loaded_;
  // Runs statements; answers what they printed (messages included).
  static std::string run(const std::string &stmt) {
    g_out.clear();
    KWO_ToutPush(capture);
    const int ok = KWO_ExecuteStr(stmt.c_str());
    KWO_ToutPop();
    EXPECT_EQ(ok, 1) << stmt << "\n" << g_out;
    return flat(g_out);
  }
  // Long messages are wrapped: runs of blanks and line ends become one blank.
  static std::string flat(const std::string &text) {
    std::string f;
    for (char c : text) {
      const bool blank = c == ' ' || c == '\n';
      if (blank && !f.empty() && f.back() == ' ') continue;
      f += blank ? ' ' : c;
    }
    return f;
  }
  // What a failing statement printed (its error message first).
  static std::string error_of(const std::string &stmt) {
    g_out.clear();
    KWO_ToutPush(capture);
    KWO_ExecuteStr(stmt.c_str());
    KWO_ToutPop();
    return flat(g_out);
  }
  static KWO_VARIABLE *var(const char *name) { return KWO_GetVarAddr(name); }
  static std::vector<KWO_MEMINT> dims(KWO_VARIABLE *v) {
    if (!v || !(v->flags & VAR_ARRAY)) return {};
    return std::vector<KWO_MEMINT>(v->value.arr->dim, v->value.arr->dim + v->value.arr->n_dim);
  }
  template <typename T>
  static T at(KWO_VARIABLE *v, KWO_MEMINT i) {
    return reinterpret_cast<T *>(v->value.arr->data)[i];
  }
};

// The expected sample of a [bands, w, h] result read at a level whose image
// is H rows high, for the rectangle starting at (x0, y0) from the bottom;
// 0 outside the W x H image.
bool MrsidClass::loaded_ = false;

uint16_t expected(int b, int x, int y, int x0, int y0, int W, int H) {
  const int ix = x0 + x, iy = y0 + y;
  if (ix < 0 || ix >= W || iy < 0 || iy >= H) return 0;
  return static_cast<uint16_t>(b * 10000 + (H - 1 - iy) * 100 + ix);
}

void check_rect(KWO_VARIABLE *v, int bands, int w, int h, int x0, int y0, int W, int H) {
  ASSERT_EQ(v->type, TYP_UINT);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int b = 0; b < bands; ++b)
        ASSERT_EQ((MrsidClass::at<uint16_t>(v, (static_cast<KWO_MEMINT>(y) * w + x) * bands + b)),
                  expected(b, x, y, x0, y0, W, H))
            << "band " << b << " x " << x << " y " << y;
}

TEST_F(MrsidClass, WholeCoarsestLevelByDefault) {
  run("ut_o = obj_new('KWOFFMRSID', 'img.sid') & ut_d = ut_o->getimagedata()");
  KWO_VARIABLE *d = var("UT_D");
  EXPECT_EQ(dims(d), (std::vector<KWO_MEMINT>{3, 10, 7}));
  check_rect(d, 3, 10, 7, 0, 0, 10, 7);
  run("ut_d = ut_o->getimagedata(level=-1)");
  EXPECT_EQ(dims(var("UT_D")), (std::vector<KWO_MEMINT>{3, 80, 60}));
  check_rect(var("UT_D"), 3, 80, 60, 0, 0, 80, 60);
  run("obj_destroy, ut_o");
}

TEST_F(MrsidClass, SubRectInsideAndClipped) {
  run("ut_o = obj_new('KWOFFMRSID', 'img.sid')");
  // Inside: one scene whose upper-left row is H - y - height.
  FakeReader::reads.clear();
  run("ut_d = ut_o->getimagedata(level=0, sub_rect=[5, 4, 12, 9])");
  ASSERT_EQ(FakeReader::reads.size(), 1u);
  EXPECT_EQ(FakeReader::reads[0].x, 5);
  EXPECT_EQ(FakeReader::reads[0].y, 30 - 4 - 9);
  EXPECT_EQ(FakeReader::reads[0].width, 12);
  EXPECT_EQ(FakeReader::reads[0].height, 9);
  EXPECT_EQ(dims(var("UT_D")), (std::vector<KWO_MEMINT>{3, 12, 9}));
  check_rect(var("UT_D"), 3, 12, 9, 5, 4, 40, 30);
  // Across the left edge: the first 10 columns stay 0.
  run("ut_d = ut_o->getimagedata(level=0, sub_rect=[-10, 0, 20, 20])");
  EXPECT_EQ(dims(var("UT_D")), (std::vector<KWO_MEMINT>{3, 20, 20}));
  check_rect(var("UT_D"), 3, 20, 20, -10, 0, 40, 30);
  // Across the right and top edges, and at a coarser level.
  run("ut_d = ut_o->getimagedata(level=0, sub_rect=[35, 25, 10, 10])");
  check_rect(var("UT_D"), 3, 10, 10, 35, 25, 40, 30);
  run("ut_d = ut_o->getimagedata(level=1, sub_rect=[-3, -2, 30, 20])");
  check_rect(var("UT_D"), 3, 30, 20, -3, -2, 20, 15);
  // Wholly outside: nothing is read, all zero.
  FakeReader::reads.clear();
  run("ut_d = ut_o->getimagedata(level=0, sub_rect=[40, 0, 5, 5])");
  EXPECT_TRUE(FakeReader::reads.empty());
  check_rect(var("UT_D"), 3, 5, 5, 40, 0, 40, 30);
  run("obj_destroy, ut_o");
}

TEST_F(MrsidClass, OneBandAndDoubleSamples) {
  run("ut_o = obj_new('KWOFFMRSID', 'one.sid') & ut_d = ut_o->getimagedata(level=0, sub_rect=[1, 2, 3, 4])");
  EXPECT_EQ(dims(var("UT_D")), (std::vector<KWO_MEMINT>{1, 3, 4}));
  check_rect(var("UT_D"), 1, 3, 4, 1, 2, 40, 30);
  run("obj_destroy, ut_o & ut_o = obj_new('KWOFFMRSID', 'double.sid') & ut_d = ut_o->getimagedata(level=2)");
  KWO_VARIABLE *d = var("UT_D");
  ASSERT_EQ(d->type, TYP_DOUBLE);
  // Band 2, x 4, bottom row y 0 (top row 6 of the 10 x 7 image).
  EXPECT_EQ((at<double>(d, (0 * 10 + 4) * 3 + 2)), 2 * 10000 + 6 * 100 + 4);
  run("ut_o->getproperty, pixel_type=ut_t & obj_destroy, ut_o");
  EXPECT_EQ(var("UT_T")->value.i, TYP_DOUBLE);
}

TEST_F(MrsidClass, LevelCorrections) {
  run("ut_o = obj_new('KWOFFMRSID', 'img.sid')");
  std::string out = run("ut_d = ut_o->getdimsatlevel(9)");
  EXPECT_NE(out.find("KWOFFMRSID::GETDIMSATLEVEL: The level specified: 9, is not valid. Using closest valid level: 2"),
            std::string::npos)
      << out;
  EXPECT_EQ(at<KWO_LONG>(var("UT_D"), 0), 10);
  EXPECT_EQ(at<KWO_LONG>(var("UT_D"), 1), 7);
  out = run("ut_d = ut_o->getimagedata(level=-7)");
  EXPECT_NE(out.find("The level specified: -7, is not valid. Using closest valid level: -2"), std::string::npos) << out;
  EXPECT_EQ(dims(var("UT_D")), (std::vector<KWO_MEMINT>{3, 160, 120}));
  out = run("ut_d = ut_o->getdimsatlevel(-1)");
  EXPECT_EQ(out, "");
  EXPECT_EQ(at<KWO_LONG>(var("UT_D"), 0), 80);
  run("obj_destroy, ut_o");
}

TEST_F(MrsidClass, SubRectErrors) {
  run("ut_o = obj_new('KWOFFMRSID', 'img.sid')");
  EXPECT_NE(error_of("ut_d = ut_o->getimagedata(sub_rect=[1, 2, 3])").find("KWOFFMRSID::GETIMAGEDATA: Vector must have 4 elements: SUB_RECT"), std::string::npos);
  EXPECT_NE(error_of("ut_d = ut_o->getimagedata(sub_rect=4)").find("KWOFFMRSID::GETIMAGEDATA: Expression must be an array in this context: SUB_RECT"), std::string::npos);
  EXPECT_NE(error_of("ut_d = ut_o->getimagedata(sub_rect=[0, 0, 0, 5])").find("KWOFFMRSID::GETIMAGEDATA: SubRect must have greater than zero dims"), std::string::npos);
  EXPECT_NE(error_of("ut_d = ut_o->getimagedata(sub_rect=[0, 0, 3000000000LL, 3000000000LL])").find("KWOFFMRSID::GETIMAGEDATA: SubRect must have greater than zero dims"), std::string::npos);
  EXPECT_NE(error_of("ut_d = ut_o->getimagedata(level=0, sub_rect=[0, 0, 2000000000, 2000000000])").find("KWOFFMRSID::GETIMAGEDATA: Amount of image data requested is too large."), std::string::npos);
  run("obj_destroy, ut_o");
}

TEST_F(MrsidClass, Properties) {
  run("ut_o = obj_new('KWOFFMRSID', 'geo.sid') & ut_o->getproperty, channels=ut_c, dimensions=ut_dm, "
      "pixel_type=ut_p, type=ut_t, levels=ut_l, geo_valid=ut_gv, geo_projtype=ut_gp, geo_origin=ut_go, "
      "geo_resolution=ut_gr");
  EXPECT_EQ(var("UT_C")->value.l, 3);
  EXPECT_EQ(at<KWO_LONG>(var("UT_DM"), 0), 40);
  EXPECT_EQ(at<KWO_LONG>(var("UT_DM"), 1), 30);
  EXPECT_EQ(var("UT_P")->type, TYP_INT);
  EXPECT_EQ(var("UT_P")->value.i, TYP_UINT);
  EXPECT_STREQ(KWO_VarGetString(var("UT_T")), "MrSID");
  EXPECT_EQ(at<KWO_LONG>(var("UT_L"), 0), -2);
  EXPECT_EQ(at<KWO_LONG>(var("UT_L"), 1), 2);
  EXPECT_EQ(var("UT_GV")->value.l, 1);
  EXPECT_EQ(var("UT_GP")->type, TYP_UINT);
  EXPECT_EQ(var("UT_GP")->value.ui, 32633);
  EXPECT_EQ(at<double>(var("UT_GO"), 0), 500000);
  EXPECT_EQ(at<double>(var("UT_GO"), 1), 4000000);
  EXPECT_EQ(at<double>(var("UT_GR"), 0), 30);
  EXPECT_EQ(at<double>(var("UT_GR"), 1), 30);
  run("obj_destroy, ut_o & ut_o = obj_new('KWOFFMRSID', 'img.sid') & ut_o->getproperty, geo_valid=ut_gv, "
      "geo_projtype=ut_gp, geo_origin=ut_go, geo_resolution=ut_gr & obj_destroy, ut_o");
  EXPECT_EQ(var("UT_GV")->value.l, 0);
  EXPECT_EQ(var("UT_GP")->value.ui, 0);
  EXPECT_EQ(at<double>(var("UT_GO"), 0), 0);
  EXPECT_EQ(at<double>(var("UT_GR"), 1), 0);
}

TEST_F(MrsidClass, OpenAndReadFailuresAndRelease) {
  std::string out = run("ut_o = obj_new('KWOFFMRSID', 'fail.sid') & ut_null = ~obj_valid(ut_o)");
  EXPECT_NE(out.find("KWOFFMRSID::INIT: Failed to open MrSID file. Invalid MrSID file."), std::string::npos) << out;
  EXPECT_EQ(var("UT_NULL")->value.c, 1);
  EXPECT_EQ(run("ut_o = obj_new('KWOFFMRSID', 'fail.sid', /quiet)"), "");
  EXPECT_EQ(run("ut_o = obj_new('KWOFFMRSID', '', /quiet)"), "");
  const size_t live = g_readers.size();
  run("ut_o = obj_new('KWOFFMRSID', 'broken.sid')");
  EXPECT_EQ(g_readers.size(), live + 1);
  EXPECT_NE(error_of("ut_d = ut_o->getimagedata()").find("KWOFFMRSID::GETIMAGEDATA: Failed to read MrSID file. "), std::string::npos);
  run("obj_destroy, ut_o");
  EXPECT_EQ(g_readers.size(), live);
  // Without a decoder every file is invalid.
  kwo_mrsid::g_reader_factory = nullptr;
  out = run("ut_o = obj_new('KWOFFMRSID', 'img.sid')");
  kwo_mrsid::g_reader_factory = make_fake;
  EXPECT_NE(out.find("Failed to open MrSID file. Invalid MrSID file."), std::string::npos) << out;
}

}  // namespace
