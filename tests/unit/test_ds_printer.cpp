// The PRINTER device: the band conversion (blank bands, 256 and 257
// colours, grey, gamma, row order), settings waiting for the printer, and a
// print to file through the printer-change call with two pages.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "devservices/ds_printer_band.h"
#include "kwo/ds_printer.h"
#include "kwo/og_dest.h"
#include "swr_test_context.h"

using swr_test::fresh_default;

namespace {

// A w x h RGBA band (rows bottom-up) of one colour.
std::vector<UCHAR> band(int32_t w, int32_t h, UCHAR r, UCHAR g, UCHAR b) {
  std::vector<UCHAR> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return px;
}

TEST(PrinterBand, WhiteBandIsBlank) {
  auto px = band(8, 4, 255, 255, 255);
  EXPECT_EQ(kwo_ds::band_image(px.data(), 8, 8, 4, nullptr, false).kind, 0);
  // Only the used lower-left corner counts.
  px[(3 * 8 + 7) * 4] = 0;  // top row, right end: outside a 4 x 3 corner
  EXPECT_EQ(kwo_ds::band_image(px.data(), 8, 4, 3, nullptr, false).kind, 0);
  EXPECT_EQ(kwo_ds::band_image(px.data(), 8, 8, 4, nullptr, false).kind, 2);
}

TEST(PrinterBand, ExactlyTwoHundredFiftySixColoursAreIndexed) {
  const int32_t w = 16, h = 17;
  auto px = band(w, h, 255, 255, 255);
  for (int i = 0; i < 256; ++i) px[i * 4] = static_cast<UCHAR>(i), px[i * 4 + 1] = 7, px[i * 4 + 2] = 9;
  // 256 colours in the first 16 rows, the 17th row repeats colour 0.
  for (int x = 0; x < w; ++x) std::memcpy(&px[(16 * w + x) * 4], &px[0], 4);
  kwo_ds::BandImage b = kwo_ds::band_image(px.data(), w, w, h, nullptr, false);
  ASSERT_EQ(b.kind, 2);
  ASSERT_EQ(b.table.size(), 256u * 3);
  // Top row first: the image's first row is the band's top row (colour 0).
  EXPECT_EQ(b.pixels[0], b.pixels[w - 1]);
  // Every index names its pixel's colour.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const UCHAR *src = &px[((h - 1 - y) * w + x) * 4];
      const UCHAR k = b.pixels[y * w + x];
      ASSERT_EQ(b.table[k * 3], src[0]);
      ASSERT_EQ(b.table[k * 3 + 1], src[1]);
      ASSERT_EQ(b.table[k * 3 + 2], src[2]);
    }
  // Colours are numbered in order of first appearance (top row first).
  EXPECT_EQ(b.pixels[0], 0);
  // A 257th colour sends the band in RGB.
  px[(16 * w + 3) * 4 + 1] = 200;
  kwo_ds::BandImage c = kwo_ds::band_image(px.data(), w, w, h, nullptr, false);
  ASSERT_EQ(c.kind, 3);
  ASSERT_EQ(c.pixels.size(), static_cast<size_t>(w) * h * 3);
  EXPECT_EQ(c.pixels[3 * 3 + 1], 200);  // top row, x 3
}

TEST(PrinterBand, GreyOfRedIs76AndWhiteStays255) {
  auto px = band(2, 1, 255, 0, 0);
  px[4] = px[5] = px[6] = 255;
  kwo_ds::BandImage b = kwo_ds::band_image(px.data(), 2, 2, 1, nullptr, true);
  ASSERT_EQ(b.kind, 1);
  EXPECT_EQ(b.pixels[0], 76);
  EXPECT_EQ(b.pixels[1], 255);
}

TEST(PrinterBand, GammaTableDecidesBlankness) {
  std::vector<UCHAR> lut(768);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) lut[c * 256 + i] = static_cast<UCHAR>(c == 0 ? 255 - i : i);
  auto cyan = band(3, 3, 0, 255, 255);
  EXPECT_EQ(kwo_ds::band_image(cyan.data(), 3, 3, 3, lut.data(), false).kind, 0);
  auto white = band(3, 3, 255, 255, 255);
  kwo_ds::BandImage b = kwo_ds::band_image(white.data(), 3, 3, 3, lut.data(), false);
  ASSERT_EQ(b.kind, 2);
  EXPECT_EQ(b.table[0], 0);
  EXPECT_EQ(b.table[1], 255);
}

TEST(PrinterBand, IndexedBandFindsTheNearestEntryLowestFirst) {
  // Entries: white, red, red again, dark blue.
  UCHAR planes[768] = {};
  const UCHAR table[4][3] = {{255, 255, 255}, {200, 0, 0}, {200, 0, 0}, {0, 0, 90}};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) planes[c * 256 + i] = table[i][c];
  UCHAR white[256] = {};
  white[0] = 0xFF;
  EXPECT_EQ(kwo_ds::band_index_image(band(4, 2, 255, 255, 255).data(), 4, 4, 2, planes, 4, white).kind, 0)
      << "only white entries: blank";
  // Bottom row red, top row a colour nearest the blue entry.
  std::vector<UCHAR> px = band(3, 2, 200, 0, 0);
  for (int x = 0; x < 3; ++x) px[(3 + x) * 4] = 10, px[(3 + x) * 4 + 1] = 0, px[(3 + x) * 4 + 2] = 80;
  const kwo_ds::BandImage b = kwo_ds::band_index_image(px.data(), 3, 3, 2, planes, 4, white);
  ASSERT_EQ(b.kind, 2);
  ASSERT_EQ(b.pixels.size(), 6u);
  EXPECT_EQ(b.pixels[0], 3) << "top row first";
  EXPECT_EQ(b.pixels[3], 1) << "an exact tie goes to the lower index";
  EXPECT_EQ(kwo_ds::band_index_image(px.data(), 3, 3, 2, planes, 0, white).kind, 0) << "no table, nothing sent";
}

class PrinterDevice : public kwo_test::TempSession {
 protected:
  DIST *t = nullptr;
  KWO_DS_CONTEXT *ctx = nullptr;
  std::string file;

  void SetUp() override {
    kwo_test::TempSession::SetUp();
    ASSERT_NE(kwo_gl_mesa(), nullptr);
    t = KWO_DS_PrinterInit(fresh_default());
    ASSERT_NE(t, nullptr);
    ctx = t->CreateContext(0, MSG_RET, nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->dist = t;
    char tmpl[] = "/tmp/kwo_prt_testXXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    std::remove(tmpl);
    file = std::string(tmpl) + ".pdf";
  }
  void TearDown() override {
    if (ctx) t->DestroyContext(ctx, MSG_RET, nullptr);
    EXPECT_EQ(igSrcDestContextDepth(), 0);
    KWO_MemFree(t);
    std::remove(file.c_str());
    kwo_test::TempSession::TearDown();
  }
  int32_t info(int32_t code) {
    int32_t v = -1;
    EXPECT_EQ(t->GetDeviceInfo(ctx, code, &v, 4), 1);
    return v;
  }
  KWO_DS_PRINTEXT *ext() { return static_cast<KWO_DS_PRINTEXT *>(t->extension); }
  // Two pages, then the document goes to the file (no lp for a file): its bytes.
  std::string two_pages(const std::string &path) {
    ext()->NewPage(ctx);
    ext()->NewPage(ctx);
    ext()->EndDocument(ctx);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(PrinterDevice, TableHasPrinterForm) {
  EXPECT_TRUE(t->flags & KWO_DS_FLAG_PRINTEXT);
  EXPECT_STREQ(t->GetIdentification(), "[Windows Printer Device][2.0][Orvane, Inc.][]");
  EXPECT_TRUE(ctx->flags & KWO_DS_BANDED);
  EXPECT_EQ(ctx->maxBandSize[0], 512);
  EXPECT_EQ(ctx->maxBandSize[1], 512);
  EXPECT_EQ(ctx->bandState[0], 3);
  // Largest texture through the renderer's own routine, kept in the extension.
  EXPECT_NE(ext()->rendererGetDeviceInfo, nullptr);
  EXPECT_NE(ext()->rendererGetDeviceInfo, t->GetDeviceInfo);
  int32_t tex[2] = {0, 0};
  EXPECT_EQ(t->GetDeviceInfo(ctx, 3, tex, sizeof tex), 1);
}

TEST_F(PrinterDevice, SettingsWaitForThePrinterAndPrintToFile) {
  const int32_t land = 1, quality = 7;
  const int16_t copies = 3;
  t->SetDeviceParameter(ctx, KWO_PRT_LANDSCAPE, &land);
  t->SetDeviceParameter(ctx, KWO_PRT_COPIES, &copies);
  t->SetDeviceParameter(ctx, KWO_PRT_QUALITY, &quality);
  int32_t v = 0;
  EXPECT_EQ(t->GetDeviceInfo(ctx, KWO_PRT_LANDSCAPE, &v, 4), 0) << "no printer held yet";
  KWO_PRINTER_SETTINGS rec{};
  std::snprintf(rec.output_file, sizeof rec.output_file, "%s", file.c_str());
  ASSERT_EQ(KWO_DsPrinterSetDC(ctx, &rec), 1);
  ASSERT_EQ(t->CreateDrawable(ctx, nullptr, 0, 0, nullptr, MSG_RET, nullptr), 1);
  EXPECT_EQ(info(KWO_PRT_LANDSCAPE), 1);
  EXPECT_EQ(info(KWO_PRT_COPIES), 3);
  EXPECT_EQ(info(KWO_PRT_QUALITY), 0) << "an unknown quality prints in draft";
  char name[300] = "";
  ASSERT_EQ(t->GetDeviceInfo(ctx, KWO_PRT_NAME, name, sizeof name), 1);
  EXPECT_EQ(std::string(name), "File:" + file);
  char small[6] = "";
  ASSERT_EQ(t->GetDeviceInfo(ctx, KWO_PRT_NAME, small, sizeof small), 1);
  EXPECT_STREQ(small, "File:") << "cut to the buffer, terminated";
  // Draft quality is 150 dots per inch: the landscape page in pixels.
  const KWO_PRINTER_SETTINGS *held = KWO_DsPrinterGetDevMode(ctx);
  ASSERT_NE(held, nullptr);
  int32_t r[4];
  t->GetDrawableRect(ctx, r);
  EXPECT_EQ(r[2], static_cast<int32_t>(held->paper_h_mm / 25.4 * 150));
  EXPECT_EQ(r[3], static_cast<int32_t>(held->paper_w_mm / 25.4 * 150));
  EXPECT_NEAR(ctx->resolution[0], 2540.0 / 150, 1e-9);
  const std::string pdf = two_pages(file);
  EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  size_t pages = 0;
  for (size_t at = pdf.find("/Type /Page\r"); at != std::string::npos; at = pdf.find("/Type /Page\r", at + 1)) ++pages;
  for (size_t at = pdf.find("/Type /Page\n"); at != std::string::npos; at = pdf.find("/Type /Page\n", at + 1)) ++pages;
  EXPECT_EQ(pages, 2u);
}

TEST_F(PrinterDevice, PostScriptFileGetsDscPages) {
  KWO_PRINTER_SETTINGS rec{};
  const std::string ps = file + ".PS";
  std::snprintf(rec.output_file, sizeof rec.output_file, "%s", ps.c_str());
  ASSERT_EQ(KWO_DsPrinterSetDC(ctx, &rec), 1);
  EXPECT_EQ(KWO_DsPrinterPostScript(ctx), 1);
  ASSERT_EQ(t->CreateDrawable(ctx, nullptr, 0, 0, nullptr, MSG_RET, nullptr), 1);
  const std::string doc = two_pages(ps);
  std::remove(ps.c_str());
  EXPECT_EQ(doc.compare(0, 16, "%!PS-Adobe-3.0\r\n"), 0);
  EXPECT_NE(doc.find("%%Pages: 2\r\n"), std::string::npos);
  EXPECT_NE(doc.find("%%Page: 2 2\r\n"), std::string::npos);
  EXPECT_EQ(doc.find("%%Page: 3 3"), std::string::npos);
  EXPECT_EQ(doc.find("%PDF"), std::string::npos);
  // A printer file of another name writes PDF again.
  std::snprintf(rec.output_file, sizeof rec.output_file, "%s", file.c_str());
  ASSERT_EQ(KWO_DsPrinterSetDC(ctx, &rec), 1);
  EXPECT_EQ(KWO_DsPrinterPostScript(ctx), 0);
}

TEST_F(PrinterDevice, ScaleOfTheRecordScalesResolution) {
  KWO_PRINTER_SETTINGS rec{};
  std::snprintf(rec.output_file, sizeof rec.output_file, "%s", file.c_str());
  ASSERT_EQ(KWO_DsPrinterSetDC(ctx, &rec), 1);
  ASSERT_EQ(t->CreateDrawable(ctx, nullptr, 0, 0, nullptr, MSG_RET, nullptr), 1);
  KWO_PRINTER_SETTINGS s = *KWO_DsPrinterGetDevMode(ctx);
  s.scale = 50;
  KWO_DsPrinterResetDevMode(ctx, &s);
  // 600 dots per inch by default: 2540 x 0.25 / 600.
  EXPECT_NEAR(ctx->resolution[0], 2540.0 * 0.25 / 600, 1e-9);
  s.scale = 0;
  EXPECT_NE(kwo_test::jump_code([&] { KWO_DsPrinterResetDevMode(ctx, &s); }), 0);
}

}  // namespace
