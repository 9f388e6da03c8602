// The PS device's own text (its DrawText slot, reached by the text layer):
// the written PostScript of plain text, escapes, position and font commands,
// the measured width, and the refusals of unbalanced saves and restores.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "kwo/dgraphics.h"
#include "kwo_test_env.h"

namespace {

// Writes short texts through the draw_text slot of the PS device and searches the resulting file
// for the expected PostScript. The fixture creates a temporary file and points the device at it,
// text() draws at one fixed position, and body() closes the file and returns what follows the page
// set-up. Since closing ends the document, a test draws all its texts before it calls body().
class PsText : public kwo_test::TempSession {
 protected:
  std::string path;
  KWO_GR_DEVICE *dev = nullptr;
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    char tmpl[] = "/tmp/kwo_pstext_XXXXXX";
    const int fd = mkstemp(tmpl);
    // mkstemp also opens the file; the descriptor is closed at once because the device opens the
    // path itself.
    ASSERT_GE(fd, 0);
    close(fd);
    path = tmpl;
    ASSERT_TRUE(KWO_ExecuteStr("set_plot, 'ps'"));
    ASSERT_TRUE(KWO_ExecuteStr(("device, filename = '" + path + "'").c_str()));
    // Fetched after set_plot, since the current device was a different one before.
    dev = KWO_GraphCurrentDevice();
    ASSERT_NE(dev->ops.draw_text, nullptr);
  }
  void TearDown() override {
    // The file is closed and the device left before the path is removed.
    KWO_ExecuteStr("device, /close_file");
    KWO_ExecuteStr("set_plot, 'null'");
    std::remove(path.c_str());
    kwo_test::TempSession::TearDown();
  }
  int text(const char *s, float size = 1.0f, float orientation = 0.0f, float align = 0.0f) {
    KWO_GR_PT p{};
    // The fixed point 1000, 2000 is what appears as "1000 2000 translate" in the output.
    p.i = {1000, 2000, 0.0f, 1.0f};
    KWO_GR_ATTR a{};
    a.color = 0;
    KWO_GR_TEXT t{};
    t.size = size;
    t.orientation = orientation;
    t.alignment = align;
    return dev->ops.draw_text(&p, &a, &t, s);
  }
  // The document from the end of the page set-up on.
  std::string body() {
    KWO_ExecuteStr("device, /close_file");
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    const size_t at = all.find("%%EndPageSetup\n");
    // 15 is the length of the marker with its line end. If the marker is missing the whole
    // document is returned, so a failing test prints it in full.
    return at == std::string::npos ? all : all.substr(at + 15);
  }
};

TEST_F(PsText, PlainTextAndWidth) {
  // Helvetica widths of H e l l o: 722 556 222 222 556 (1/1000 em) at 12 points.
  EXPECT_EQ(text("Hello"), static_cast<int>(2278 * 12 * 2540.0 / 72 / 1000));
  const std::string b = body();
  EXPECT_NE(b.find("gsave 1000 2000 translate 0 0 M\n(Hello) show grestore\n"), std::string::npos) << b;
}

TEST_F(PsText, EscapesRotationAlignment) {
  text("a(b)\\");
  text("caf\xe9", 2.0f, 90.0f, 0.5f);
  const std::string b = body();
  EXPECT_NE(b.find("(a\\(b\\)\\\\) show"), std::string::npos) << b;
  // The scale by 2 comes before the shift, so the shift is in unscaled units: half of the unscaled
  // width 894.08, to the left for centring.
  EXPECT_NE(b.find("90 rotate\n2 dup scale -447.04 0 N"), std::string::npos) << b;
  // Bytes outside ASCII are written in octal: 0xe9 is 3 * 64 + 5 * 8 + 1, so \351.
  EXPECT_NE(b.find("(caf\\351) show"), std::string::npos) << b;
}

TEST_F(PsText, PositionAndFontCommands) {
  text("H!U2!NO");
  text("x!7y!Xz");
  const std::string b = body();
  // The raised level: 0.8 digit heights (Helvetica's "1": 723) at 12 points.
  char up[64];
  // The result is about 196.747, written by %g with six significant digits, and must match the
  // device's own rounding to float.
  std::snprintf(up, sizeof up, "X %g M", static_cast<float>(0.8 * 723 * 12 * 0.028346456692913385));
  EXPECT_NE(b.find(std::string("(H) show ") + up), std::string::npos) << b;
  // The raised text is set at 0.62 of the full size, 423.333 * 0.62 = 262.467. After it "0 M"
  // returns to the baseline and the O gets the full size again.
  EXPECT_NE(b.find("262.467 /Helvetica STDFONT\n(2) show X 0 M"), std::string::npos) << b;
  EXPECT_NE(b.find("423.333 /Helvetica STDFONT\n(O) show"), std::string::npos) << b;
  // !7 switches to Times-Roman for the y, and the font then also has to appear in the list of
  // needed resources.
  EXPECT_NE(b.find("/Times-Roman STDFONT\n(y) show"), std::string::npos) << b;
  EXPECT_NE(b.find("%%DocumentNeededResources: font Helvetica\n%%+ font Times-Roman"), std::string::npos) << b;
}

TEST_F(PsText, UnbalancedSavesAndRestores) {
  // Eight saves are one too many; the seven in the third call below are still accepted.
  EXPECT_EQ(kwo_test::jump_code([&] { text("!S!S!S!S!S!S!S!Sa"); }), KWO_M_PS_TOOMANYSAV);
  EXPECT_EQ(kwo_test::jump_code([&] { text("a!Rb"); }), KWO_M_PS_RWITHOUTS);
  // A jump code of 0 means that no error was raised, although six saves are left open.
  EXPECT_EQ(kwo_test::jump_code([&] { text("!S!S!S!S!S!S!Sa!R"); }), 0);
  const std::string b = body();
  // Each open save keeps a position on the PostScript stack. Seven saves less one restore leave
  // six pairs, and each must be popped at the end of the text.
  size_t pops = 0;
  for (size_t at = b.find("pop pop"); at != std::string::npos; at = b.find("pop pop", at + 7)) ++pops;
  EXPECT_EQ(pops, 6u) << b;
  // The M uses up the pair restored by !R; the pops for the open saves follow it.
  EXPECT_NE(b.find("(a) show M pop pop"), std::string::npos) << b;
}

}  // namespace
