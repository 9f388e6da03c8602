// Host services of graphics windows: the bitmap of a window's tree for a
// host (a buffer made for the call, or the host's), equal to a buffer's
// picture of the same tree, leaving the tree, the window and the object
// count as they were; and Ctrl+C's copy of a window's picture onto the
// process's clipboard as a BMP.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kwo/ds_vector.h"
#include "kwo/og_dest.h"

#include "kwo_test_env.h"
#include "kwo_test_lang.h"

namespace {

// A default Dib has w, h and bpp at 0 and no pixels. decode returns that for input it rejects, and
// image_object for a null result, so the tests read w == 0 as "no picture".
struct Dib {
  int32_t w = 0, h = 0, bpp = 0, colours = 0;
  std::vector<UCHAR> rgb;      // 3 bytes a pixel (indices in [0] for 8 bits), row 0 at the bottom
  std::vector<UCHAR> palette;  // r, g, b a colour
};

// Little-endian read. The top byte is widened to unsigned before the shift, since a value of 128
// or more moved up 24 bits would not fit an int.
uint32_t u32(const UCHAR *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// Takes a bitmap header of 40 bytes, then the colour table, then the rows. Anything shorter than
// the header gives an empty Dib.
Dib decode(const UCHAR *d, int64_t n) {
  Dib r;
  if (n < 40) return r;
  r.w = static_cast<int32_t>(u32(d + 4));
  r.h = static_cast<int32_t>(u32(d + 8));
  r.bpp = d[14] | (d[15] << 8);
  r.colours = static_cast<int32_t>(u32(d + 32));
  const UCHAR *p = d + 40;
  // A table entry takes 4 bytes, blue first; the fourth is dropped and the order turned round to
  // r, g, b.
  for (int32_t i = 0; i < r.colours; ++i, p += 4) r.palette.insert(r.palette.end(), {p[2], p[1], p[0]});
  // Rows are padded to a multiple of 4 bytes: 33 pixels of 24 bits are 99 bytes, and (99 + 3) / 4
  // * 4 = 100.
  const int64_t row = (static_cast<int64_t>(r.w) * (r.bpp / 8) + 3) / 4 * 4;
  // The size must match exactly, so a wrong row padding or a stray byte shows up as an empty Dib.
  // For 33 x 21 at 24 bits that is 40 + 0 + 100 * 21 = 2140 bytes.
  if (40 + 4 * r.colours + row * r.h != n) return Dib{};
  for (int32_t y = 0; y < r.h; ++y)
    for (int32_t x = 0; x < r.w; ++x) {
      const UCHAR *q = p + row * y + x * (r.bpp / 8);
      if (r.bpp == 8) r.rgb.insert(r.rgb.end(), {q[0], 0, 0});
      else r.rgb.insert(r.rgb.end(), {q[2], q[1], q[0]});
    }
  return r;
}

class OgHostBitmap : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    // Windows live in memory: never the user's screen.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    kwo_test::TempSession::SetUpTestSuite();
  }
  // Builds the scene the tests share: a view holding a model with one rotated triangle, shown by a
  // 60 x 40 window.
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    ASSERT_EQ(run("ut_v = OBJ_NEW('KWOgrView', COLOR=[0,0,80]) & ut_m = OBJ_NEW('KWOgrModel') & ut_v->Add, ut_m & "
                  "ut_m->Add, OBJ_NEW('KWOgrPolygon', [-0.5,0.5,0], [-0.5,-0.5,0.5], COLOR=[255,200,0]) & "
                  "ut_m->Rotate, [0,0,1], 20"),
              1);
    ASSERT_EQ(run("ut_w = OBJ_NEW('KWOgrWindow', DIMENSIONS=[60,40], GRAPHICS_TREE=ut_v)"), 1);
    // The count is taken last, so that it includes the window and the tree. A test that makes or
    // destroys objects itself has to take ut_n0 again before it calls expect_untouched.
    ASSERT_EQ(run("ut_n0 = 0 & void = obj_valid(count=ut_n0)"), 1);
  }
  void TearDown() override {
    // ut_b exists in some tests only, hence the check; setting it to 0 keeps a stale reference
    // from the next test.
    run("obj_destroy, [ut_w, ut_v] & if obj_valid(ut_b) then obj_destroy, ut_b & ut_b = 0");
    kwo_test::TempSession::TearDown();
  }
  static int run(const std::string &s) { return kwo_test::run(s); }
  // Gives null unless the variable is a scalar object reference, and looks the object up by its
  // heap id.
  static KWO_HEAPVAR *obj(const char *name) {
    KWO_VARIABLE *v = KWO_GetVarAddr(name);
    return v && v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
  }
  static std::string text(const std::string &expr) { return kwo_test::text(expr); }
  // The picture of ut_v in a w x h buffer, as RGB bytes row 0 at the bottom.
  static std::vector<UCHAR> buffer_picture(int w, int h) {
    // The buffer is destroyed in the same statement and only the array ut_img stays, so the call
    // leaves the object count alone.
    run("ut_rb = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[" + std::to_string(w) + "," + std::to_string(h) +
        "]) & ut_rb->Draw, ut_v & ut_rb->GetProperty, IMAGE_DATA=ut_img & obj_destroy, ut_rb");
    KWO_VARIABLE *v = KWO_GetVarAddr("UT_IMG");
    if (!v || !(v->flags & VAR_ARRAY)) return {};
    return std::vector<UCHAR>(v->value.arr->data, v->value.arr->data + v->value.arr->n_elts);
  }
  // The result belongs to the caller: decode copies the pixels out before the memory is freed.
  static Dib image_object(KWO_HEAPVAR *window, KWO_HEAPVAR *buffer, std::vector<int32_t> rect) {
    int64_t n = 0;
    UCHAR *d = KWO_igSrcDestImageObject(window, buffer, rect.data(), &n);
    if (!d) return Dib{};
    Dib r = decode(d, n);
    KWO_MemFree(d);
    return r;
  }
  // The tree is alive, still attached to the window, and no object was left behind or lost. The
  // padded strings are the language's print widths: 4 characters for a byte, 12 for a long.
  void expect_untouched() {
    EXPECT_EQ(text("obj_valid(ut_v) && obj_valid(ut_m)"), "   1");
    run("ut_w->GetProperty, GRAPHICS_TREE=ut_tt");
    EXPECT_EQ(text("ut_tt eq ut_v"), "   1");
    run("ut_n1 = 0 & void = obj_valid(count=ut_n1) & ut_tt = 0");
    EXPECT_EQ(text("ut_n1 - ut_n0"), "           0");
  }
};

TEST_F(OgHostBitmap, BitmapOfTheTreeInABufferOfTheRectangle) {
  // The second rectangle has an offset and an odd width, which needs row padding. The expected
  // picture is the whole tree drawn at 33 x 21, not a cut-out starting at 5, 7.
  for (std::vector<int32_t> rect : {std::vector<int32_t>{0, 0, 60, 40}, {5, 7, 33, 21}}) {
    SCOPED_TRACE(rect[2]);
    const Dib d = image_object(obj("UT_W"), nullptr, rect);
    EXPECT_EQ(d.w, rect[2]);
    EXPECT_EQ(d.h, rect[3]);
    EXPECT_EQ(d.bpp, 24);
    ASSERT_EQ(d.rgb.size(), static_cast<size_t>(3 * rect[2] * rect[3]));
    EXPECT_EQ(d.rgb, buffer_picture(rect[2], rect[3]));
    expect_untouched();
  }
}

TEST_F(OgHostBitmap, TheHostsBufferIsDrawnAndGivenBack) {
  // The host's buffer is one more live object, so the baseline is counted again.
  ASSERT_EQ(run("ut_b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[44,30]) & void = obj_valid(count=ut_n0)"), 1);
  const Dib d = image_object(obj("UT_W"), obj("UT_B"), {0, 0, 44, 30});
  ASSERT_EQ(d.rgb.size(), 3u * 44 * 30);
  EXPECT_EQ(d.rgb, buffer_picture(44, 30));
  EXPECT_EQ(text("obj_valid(ut_b)"), "   1");
  // The buffer must not keep the tree it was lent for the drawing.
  run("ut_b->GetProperty, GRAPHICS_TREE=ut_tt");
  EXPECT_EQ(text("obj_valid(ut_tt)"), "   0");
  run("ut_tt = 0");
  expect_untouched();
}

TEST_F(OgHostBitmap, IndexedWindowGivesItsPalette) {
  // Entry i of the palette is (i, 255 - i, i / 2), so the three channels differ and a swapped
  // order is noticed. The view's colour, index 9, gives 9, 246 and 4 (integer division).
  ASSERT_EQ(run("ut_p = OBJ_NEW('KWOgrPalette', bindgen(256), reverse(bindgen(256)), bindgen(256)/2) & "
                "ut_iv = OBJ_NEW('KWOgrView', COLOR=9) & "
                "ut_iw = OBJ_NEW('KWOgrWindow', DIMENSIONS=[20,10], COLOR_MODEL=1, PALETTE=ut_p, GRAPHICS_TREE=ut_iv)"),
            1);
  const Dib d = image_object(obj("UT_IW"), nullptr, {0, 0, 20, 10});
  EXPECT_EQ(d.bpp, 8);
  ASSERT_EQ(d.colours, 256);
  EXPECT_EQ(d.rgb[0], 9);
  EXPECT_EQ(d.palette[3 * 9], 9);
  EXPECT_EQ(d.palette[3 * 9 + 1], 246);
  EXPECT_EQ(d.palette[3 * 9 + 2], 4);
  run("obj_destroy, [ut_iw, ut_iv, ut_p]");
}

TEST_F(OgHostBitmap, NothingWithoutAShownTree) {
  struct Case {
    const char *setup;
    const char *window;
  };
  const Case cases[] = {
      {"ut_x = OBJ_NEW('KWOgrWindow', DIMENSIONS=[10,10])", "UT_X"},        // no tree
      {"ut_x = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[10,10], GRAPHICS_TREE=ut_v)", "UT_X"},  // not a window
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setup);
    ASSERT_EQ(run(c.setup), 1);
    run("void = obj_valid(count=ut_n0)");
    EXPECT_EQ(image_object(obj(c.window), nullptr, {0, 0, 10, 10}).w, 0);
    expect_untouched();
    // The tree is detached first, so that destroying ut_x cannot take ut_v along; ut_v is
    // destroyed on its own after the loop.
    run("ut_x->SetProperty, GRAPHICS_TREE=obj_new() & obj_destroy, ut_x");
  }
  // A tree destroyed under the window.
  run("obj_destroy, ut_v");
  // ut_w still refers to the destroyed view here, so this covers a dangling tree reference, unlike
  // the window above that never had one.
  EXPECT_EQ(image_object(obj("UT_W"), nullptr, {0, 0, 10, 10}).w, 0);
}

TEST_F(OgHostBitmap, AnErrorInTheTreeIsPrintedAndEverythingIsLetGo) {
  // A graphic whose DRAW fails, from a class file of the test's own.
  char tmpl[] = "/tmp/kwo_hostbitmap_XXXXXX";
  // mkdtemp replaces the X characters in tmpl itself, which is why it is a writable array and is
  // read only afterwards.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir(tmpl);
  std::ofstream(dir / "ut_bad_graphic__define.pro") << "pro ut_bad_graphic::draw, dest, view\n"
                                                       "  message, 'host draw failed on purpose'\n"
                                                       "end\n"
                                                       "pro ut_bad_graphic__define\n"
                                                       "  s = {ut_bad_graphic, inherits KWOgrModel}\n"
                                                       "end\n";
  // The directory goes in front of the search path so that the class is found by its file name;
  // ut_path keeps the old value for the end of the test.
  ASSERT_EQ(run("ut_path = !path & !path = '" + dir.string() + ":' + !path"), 1);
  // The error state is cleared so that the message found after the call can only come from this
  // drawing.
  ASSERT_EQ(run("ut_m->Add, OBJ_NEW('ut_bad_graphic') & void = obj_valid(count=ut_n0) & message, /reset"), 1);
  EXPECT_EQ(image_object(obj("UT_W"), nullptr, {0, 0, 30, 20}).w, 0);
  EXPECT_NE(text("!error_state.msg").find("host draw failed on purpose"), std::string::npos);
  expect_untouched();
  // The next request draws again once the graphic is gone.
  run("obj_destroy, ut_m->Get(position=1)");
  // The failing graphic, second in the model after the polygon, is gone, so the baseline drops by
  // one.
  run("void = obj_valid(count=ut_n0)");
  EXPECT_EQ(image_object(obj("UT_W"), nullptr, {0, 0, 30, 20}).rgb, buffer_picture(30, 20));
  expect_untouched();
  run("!path = ut_path");
  std::filesystem::remove_all(dir);
}

TEST_F(OgHostBitmap, CopyToClipboardPutsTheWindowsPictureAsBmp) {
  ASSERT_EQ(run("ut_w->Draw & ut_r = ut_w->Read() & ut_r->GetProperty, DATA=ut_img & obj_destroy, ut_r"), 1);
  // Emptied first, so that the data read back must come from this copy.
  KWO_ClipboardSetData("image/bmp", nullptr, 0);
  EXPECT_EQ(igWindowCopyToClipboard(obj("UT_W")), 1);
  int64_t n = 0;
  const UCHAR *bmp = KWO_ClipboardGetData("image/bmp", &n);
  ASSERT_NE(bmp, nullptr);
  ASSERT_GT(n, 14);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // The 14 bytes of the BMP file header are skipped; what follows has the layout decode expects.
  const Dib d = decode(bmp + 14, n - 14);
  ASSERT_EQ(d.rgb.size(), 3u * 60 * 40);
  EXPECT_EQ(d.w, 60);
  EXPECT_EQ(d.h, 40);
  KWO_VARIABLE *v = KWO_GetVarAddr("UT_IMG");
  ASSERT_TRUE(v && (v->flags & VAR_ARRAY));
  EXPECT_EQ(d.rgb, std::vector<UCHAR>(v->value.arr->data, v->value.arr->data + v->value.arr->n_elts));
  // Only graphics windows copy.
  ASSERT_EQ(run("ut_b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[4,4])"), 1);
  // Without this the window's picture from above would still be there and the null check would
  // fail.
  KWO_ClipboardSetData("image/bmp", nullptr, 0);
  EXPECT_EQ(igWindowCopyToClipboard(obj("UT_B")), 0);
  EXPECT_EQ(KWO_ClipboardGetData("image/bmp", &n), nullptr);
}

}  // namespace
