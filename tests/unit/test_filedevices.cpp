// The file devices' own text (their DrawText slots, reached by the text
// layer): PostScript text with escapes, position and font commands, its
// measured width and the refusals of unbalanced saves and restores; HP-GL
// labels; CGM text elements in the binary and clear-text encodings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "kwo/dgraphics.h"
#include "kwo_test_env.h"

namespace {

class FileText : public kwo_test::TempSession {
 protected:
  virtual const char *device() const = 0;
  virtual const char *keywords() const { return ""; }
  std::string path;
  KWO_GR_DEVICE *dev = nullptr;
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    char tmpl[] = "/tmp/kwo_pstext_XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path = tmpl;
    ASSERT_TRUE(KWO_ExecuteStr((std::string("set_plot, '") + device() + "'").c_str()));
    ASSERT_TRUE(KWO_ExecuteStr(("device, filename = '" + path + "'" + keywords()).c_str()));
    dev = KWO_GraphCurrentDevice();
    ASSERT_NE(dev->ops.draw_text, nullptr);
  }
  void TearDown() override {
    KWO_ExecuteStr("device, /close_file");
    KWO_ExecuteStr("set_plot, 'null'");
    std::remove(path.c_str());
    kwo_test::TempSession::TearDown();
  }
  int text(const char *s, float size = 1.0f, float orientation = 0.0f, float align = 0.0f) {
    KWO_GR_PT p{};
    p.f = {1000.0f, 2000.0f, 0.0f, 1.0f};  // the text layer hands over float device coordinates
    KWO_GR_ATTR a{};
    a.color = 0;
    KWO_GR_TEXT t{};
    t.size = size;
    t.orientation = orientation;
    t.alignment = align;
    return dev->ops.draw_text(&p, &a, &t, s);
  }
  std::string file() {
    KWO_ExecuteStr("device, /close_file");
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

class PsText : public FileText {
 protected:
  const char *device() const override { return "ps"; }
  // The document from the end of the page set-up on.
  std::string body() {
    const std::string all = file();
    const size_t at = all.find("%%EndPageSetup\n");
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
  EXPECT_NE(b.find("90 rotate\n2 dup scale -447.04 0 N"), std::string::npos) << b;
  EXPECT_NE(b.find("(caf\\351) show"), std::string::npos) << b;
}

TEST_F(PsText, PositionAndFontCommands) {
  text("H!U2!NO");
  text("x!7y!Xz");
  const std::string b = body();
  // The raised level: 0.8 digit heights (Helvetica's "1": 723) at 12 points.
  char up[64];
  std::snprintf(up, sizeof up, "X %g M", static_cast<float>(0.8 * 723 * 12 * 0.028346456692913385));
  EXPECT_NE(b.find(std::string("(H) show ") + up), std::string::npos) << b;
  EXPECT_NE(b.find("262.467 /Helvetica STDFONT\n(2) show X 0 M"), std::string::npos) << b;
  EXPECT_NE(b.find("423.333 /Helvetica STDFONT\n(O) show"), std::string::npos) << b;
  EXPECT_NE(b.find("/Times-Roman STDFONT\n(y) show"), std::string::npos) << b;
  EXPECT_NE(b.find("%%DocumentNeededResources: font Helvetica\n%%+ font Times-Roman"), std::string::npos) << b;
}

TEST_F(PsText, UnbalancedSavesAndRestores) {
  EXPECT_EQ(kwo_test::jump_code([&] { text("!S!S!S!S!S!S!S!Sa"); }), KWO_M_PS_TOOMANYSAV);
  EXPECT_EQ(kwo_test::jump_code([&] { text("a!Rb"); }), KWO_M_PS_RWITHOUTS);
  EXPECT_EQ(kwo_test::jump_code([&] { text("!S!S!S!S!S!S!Sa!R"); }), 0);
  const std::string b = body();
  size_t pops = 0;
  for (size_t at = b.find("pop pop"); at != std::string::npos; at = b.find("pop pop", at + 7)) ++pops;
  EXPECT_EQ(pops, 6u) << b;
  EXPECT_NE(b.find("(a) show M pop pop"), std::string::npos) << b;
}

class HpText : public FileText {
 protected:
  const char *device() const override { return "hp"; }
};

TEST_F(HpText, LabelWidthAndTerminator) {
  EXPECT_EQ(text("AB"), 110);
  // A byte 3 inside the text would end the label early: it is left out.
  text("x\003y", 2.0f, 90.0f, 0.5f);
  const std::string f = file();
  EXPECT_NE(f.find("PA;PU1127,6572;LBAB\003"), std::string::npos) << f;
  EXPECT_NE(f.find("DI 0.00, 1.00;"), std::string::npos) << f;
  EXPECT_NE(f.find("LBxy\003"), std::string::npos) << f;
}

class CgmText : public FileText {
 protected:
  const char *device() const override { return "cgm"; }
};

TEST_F(CgmText, BinaryTextElements) {
  EXPECT_EQ(text("abcdefghijklmnopqrstuvwx"), 24 * 546);
  text(std::string(300, 'z').c_str());
  const std::string f = file();
  // TEXT (class 4, id 4) in the long form: length 31, then a pad byte.
  const std::string head24 = std::string("\x40\x9f\x00\x1f", 4) + std::string("\x03\xe8\x07\xd0\x00\x01\x18", 7);
  const size_t at = f.find(head24);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(f.substr(at + 11, 24), "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(f[at + 35], '\0');
  // A string of 300 bytes: 255, then its 16-bit length.
  const std::string head300 = std::string("\x40\x9f\x01\x35", 4) + std::string("\x03\xe8\x07\xd0\x00\x01\xff\x01\x2c", 9);
  EXPECT_NE(f.find(head300 + std::string(300, 'z')), std::string::npos);
}

class CgmClearText : public FileText {
 protected:
  const char *device() const override { return "cgm"; }
  const char *keywords() const override { return ", /text"; }
  void TearDown() override {
    FileText::TearDown();
    KWO_ExecuteStr("set_plot, 'cgm'");
    KWO_ExecuteStr("device, /binary");
  }
};

TEST_F(CgmClearText, OrientationAlignmentQuotes) {
  text("say \"hi\"", 1.5f, 90.0f, 0.5f);
  const std::string f = file();
  EXPECT_NE(f.find("CHARHEIGHT 1092 ;\nCHARORI -1000 0 0 1000 ;\nTEXTALIGN CTR BOTTOM 0 0 ;\n"), std::string::npos) << f;
  EXPECT_NE(f.find("TEXT 1000 2000 FINAL \"say \"\"hi\"\"\" ;"), std::string::npos) << f;
}

}  // namespace
