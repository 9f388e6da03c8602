// A KWOgrPrinter printing to a ".ps" file: one PostScript document whose
// DSC pages (a band page and a vector page) Ghostscript renders like the
// buffer's picture of the same view. The default printer comes from a stub
// `lpstat` first on PATH; nothing is printed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kwo/ds_printer.h"
#include "kwo/og_dest.h"
#include "kwo_test_env.h"

namespace {

// Reads in binary mode so that CR LF pairs reach the line-end checks unchanged. A file that cannot
// be opened gives an empty string, not an error, so callers assert on the content or size.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The search resumes one character after each hit, so overlapping matches count too.
size_t count(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// A binary PPM (P6, 8 bits).
struct Ppm {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  bool read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxv = 0;
    in >> magic;
    // Numbers, with comment lines between them.
    auto number = [&in]() {
      in >> std::ws;
      // Any number of comment lines may precede a number. Each is dropped whole, and the white
      // space after it is skipped so that the next peek sees either another '#' or a digit.
      while (in.peek() == '#') {
        std::string skip;
        std::getline(in, skip);
        in >> std::ws;
      }
      int v = 0;
      in >> v;
      return v;
    };
    w = number();
    h = number();
    maxv = number();
    // Exactly one white-space byte separates the header from the pixels. Skipping more with
    // std::ws would eat pixel bytes that happen to have the value of a blank or a newline.
    in.get();
    if (magic != "P6" || maxv != 255 || w <= 0 || h <= 0) return false;
    rgb.resize(static_cast<size_t>(w) * h * 3);
    in.read(reinterpret_cast<char *>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    // A file cut short fails here, so a true result guarantees w * h * 3 bytes behind the indexing
    // in differing() and in the tests.
    return static_cast<size_t>(in.gcount()) == rgb.size();
  }
};

// The page holds the picture (IMAGE_DATA, row 0 at the bottom) at its
// lower-left corner. Pixels of a one-coloured 5 x 5 neighbourhood in the
// picture must agree within 4 levels (the rest is resampled); answers the
// number of differing pixels, or -1 when too little was judged.
long differing(const Ppm &page, const std::vector<unsigned char> &pic, int w, int h, long *inked) {
  // The page may be larger than the picture, but not smaller. A4 at 150 dots per inch is 595 * 150
  // / 72 = 1239.6 by 842 * 150 / 72 = 1754.2 pixels, while the picture has 1753 rows.
  if (page.w < w || page.h < h) return -1;
  auto P = [&](int x, int y, int c) { return pic[(static_cast<size_t>(y) * w + x) * 3 + c]; };
  long bad = 0, judged = 0;
  *inked = 0;
  // The margin of two pixels keeps the 5 x 5 neighbourhood inside the picture.
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) {
      bool flat = true;
      for (int dy = -2; dy <= 2 && flat; ++dy)
        for (int dx = -2; dx <= 2 && flat; ++dx)
          for (int c = 0; c < 3; ++c) flat = flat && P(x + dx, y + dy, c) == P(x, y, c);
      if (!flat) continue;
      ++judged;
      // Anchoring at the last page row is what puts the picture in the lower-left corner: with a
      // page of 1754 rows, y = 2 reads row 1751. Spare page rows at the top are not compared.
      const int row = page.h - 1 - y;  // the page's rows run top down
      bool ink = false, off = false;
      for (int c = 0; c < 3; ++c) {
        const int got = page.rgb[(static_cast<size_t>(row) * page.w + x) * 3 + c];
        // Ink is taken from the picture and not from the page, so the caller can tell a real match
        // from two blank sheets agreeing.
        ink = ink || P(x, y, c) != 255;
        off = off || std::abs(got - P(x, y, c)) > 4;
      }
      *inked += ink;
      bad += off;
    }
  // More than half of all pixels must lie in flat areas. Otherwise the result is -1, which also
  // fails a caller that expects 0.
  return judged > static_cast<long>(w) * h / 2 ? bad : -1;
}

class PrinterPostScript : public kwo_test::TempSession {
 protected:
  std::string dir, old_path;

  void SetUp() override {
    kwo_test::TempSession::SetUp();
    // mkdtemp replaces the X characters in place, so the name has to be in a writable array.
    char tmpl[] = "/tmp/kwo_prtps_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const char *scripts[][2] = {
        {"lpstat", "#!/bin/sh\necho 'system default destination: office'\n"},
        {"lpoptions", "#!/bin/sh\necho 'copies=1 media=a4 sides=one-sided'\n"},
        {"lp", "#!/bin/sh\necho 'lp: not in this test' >&2\nexit 1\n"}};
    for (auto &s : scripts) {
      const std::string path = dir + "/" + s[0];
      // The stream is a temporary that closes at the end of this statement, so the script is
      // complete on disk before anything runs it. The lp stub exits with 1, which makes an attempt
      // to print fail.
      std::ofstream(path) << s[1];
      chmod(path.c_str(), 0755);
    }
    const char *p = std::getenv("PATH");
    old_path = p ? p : "";
    // The stub directory goes first so that its scripts hide the system's tools. The old path
    // stays behind it because sh and gs are still looked up there.
    setenv("PATH", (dir + ":" + old_path).c_str(), 1);
    // Both variables can name a default destination themselves and would compete with the one the
    // stub reports.
    unsetenv("LPDEST");
    unsetenv("PRINTER");
  }
  void TearDown() override {
    // The printer goes before its output directory does. The exists test covers a test that was
    // skipped before it made the printer.
    KWO_ExecuteStr("defsysv, '!kwo_ptest', exists=e & if e then obj_destroy, !kwo_ptest");
    setenv("PATH", old_path.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    kwo_test::TempSession::TearDown();
  }
  bool run(const std::string &s) { return KWO_ExecuteStr(s.c_str()) == 1; }
  // The printer object made by init, printing to the file ps from now on.
  void open_ps_printer(const std::string &init, const std::string &ps) {
    // A failing ASSERT leaves only this helper, not the test that called it. Each caller therefore
    // checks HasFatalFailure() before it uses the printer.
    ASSERT_TRUE(run("defsysv, '!kwo_ptest', " + init));
    // The way to the device runs from the system variable to the heap variable its value refers
    // to, and from there to the context. The lookup uses the upper-case name although the variable
    // was defined in lower case.
    KWO_SYSVAR *sv = KWO_SysvarLookupStr("!KWO_PTEST");
    ASSERT_NE(sv, nullptr);
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(sv->variable.value.hvid);
    ASSERT_NE(hv, nullptr);
    KWO_DS_CONTEXT *dev = igSrcDestDev(hv);
    ASSERT_NE(dev, nullptr);
    KWO_PRINTER_SETTINGS rec{};
    std::snprintf(rec.output_file, sizeof rec.output_file, "%s", ps.c_str());
    ASSERT_EQ(KWO_DsPrinterSetDC(dev, &rec), 1);
    EXPECT_EQ(KWO_DsPrinterPostScript(dev), 1);
  }
  // Ghostscript's pages of the document at 150 dots per inch.
  void render(const std::string &ps) {
    // Ghostscript itself replaces %d with the page number, counting from 1, which gives pg-1.ppm,
    // pg-2.ppm and so on.
    const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r150 -sOutputFile=" + dir + "/pg-%d.ppm " +
                           ps + " >" + dir + "/gs.log 2>&1";
    // A PostScript error ends Ghostscript with a failure status; its
    // warnings (fonts, versions) are no fault of the document.
    ASSERT_EQ(std::system(gs.c_str()), 0) << slurp(dir + "/gs.log");
  }
};

TEST_F(PrinterPostScript, BandAndVectorPagesRenderLikeTheBuffer) {
  if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
  const std::string ps = dir + "/out.ps", raw = dir + "/pic.raw";
  open_ps_printer("obj_new('KWOgrPrinter', print_quality=0)", ps);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run("v = obj_new('KWOgrView', viewplane_rect=[0,0,1,1], color=[255,255,255]) & m = obj_new('KWOgrModel') "
                  "& v->add, m & m->add, obj_new('KWOgrPolygon', [0.1,0.6,0.6,0.1], [0.1,0.1,0.5,0.5], color=[255,0,0]) "
                  "& m->add, obj_new('KWOgrPolygon', [0.5,0.9,0.7], [0.6,0.6,0.9], color=[0,0,255])"));
  ASSERT_TRUE(run("!kwo_ptest->draw, v"));
  ASSERT_TRUE(run("!kwo_ptest->newpage"));
  ASSERT_TRUE(run("!kwo_ptest->draw, v, /vector"));
  // The buffer takes its size from the printer, so both pictures have the same pixel grid. The
  // variables d and v live on in the session between these calls.
  ASSERT_TRUE(run("!kwo_ptest->getproperty, dimensions=d"));
  ASSERT_TRUE(run("!kwo_ptest->newdocument"));
  ASSERT_TRUE(run("b = obj_new('KWOgrBuffer', dimensions=d) & b->draw, v & b->getproperty, image_data=img & openw, 1, '" +
                  raw + "' & writeu, 1, img & close, 1 & obj_destroy, b"));

  const std::string doc = slurp(ps);
  ASSERT_EQ(doc.compare(0, 16, "%!PS-Adobe-3.0\r\n"), 0);
  EXPECT_EQ(count(doc, "%%Pages: 2\r\n"), 1u);
  EXPECT_EQ(count(doc, "%%Page: 1 1\r\n"), 1u);
  EXPECT_EQ(count(doc, "%%Page: 2 2\r\n"), 1u);
  EXPECT_EQ(count(doc, "%%BeginDocument:"), 1u) << "the vector page is one EPS page";
  EXPECT_EQ(count(doc, "/PageSize [595 842]"), 2u) << "A4 pages";
  EXPECT_GE(count(doc, "[/Indexed /DeviceRGB "), 1u) << "bands of few colours as indexed images";
  EXPECT_EQ(doc.substr(doc.size() - 7), "%%EOF\r\n");
  // The difference is zero only if a carriage return precedes each newline, since every CR LF also
  // counts as a newline.
  EXPECT_EQ(count(doc, "\n") - count(doc, "\r\n"), 0u) << "CR LF line ends";
  render(ps);
  if (HasFatalFailure()) return;
  const std::string pic_bytes = slurp(raw);
  const int w = 1240, h = 1753;
  // This must stop the test on a mismatch, because differing() indexes pic by w and h without
  // checking its size.
  ASSERT_EQ(pic_bytes.size(), static_cast<size_t>(w) * h * 3);
  const std::vector<unsigned char> pic(pic_bytes.begin(), pic_bytes.end());
  for (int page = 1; page <= 2; ++page) {
    Ppm p;
    ASSERT_TRUE(p.read(dir + "/pg-" + std::to_string(page) + ".ppm")) << "page " << page;
    long inked = 0;
    EXPECT_EQ(differing(p, pic, w, h, &inked), 0) << "page " << page;
    EXPECT_GT(inked, 1000) << "page " << page;
  }
  // A third page would mean that newdocument added a sheet after the last drawn one.
  ASSERT_FALSE(std::filesystem::exists(dir + "/pg-3.ppm"));
}

TEST_F(PrinterPostScript, IndexedBandsPrintThePaletteColours) {
  if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Ghostscript";
  const std::string ps = dir + "/idx.ps";
  open_ps_printer("obj_new('KWOgrPrinter', print_quality=0, color_model=1)", ps);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run("pal = obj_new('KWOgrPalette', [255,200,0,10], [255,0,0,220], [255,0,180,10]) & "
                  "!kwo_ptest->setproperty, palette=pal"));
  ASSERT_TRUE(run("v = obj_new('KWOgrView', viewplane_rect=[0,0,1,1], color=0) & m = obj_new('KWOgrModel') & v->add, m "
                  "& m->add, obj_new('KWOgrPolygon', [0.1,0.6,0.6,0.1], [0.1,0.1,0.5,0.5], color=1) "
                  "& m->add, obj_new('KWOgrPolygon', [0.5,0.9,0.7], [0.6,0.6,0.9], color=3)"));
  ASSERT_TRUE(run("!kwo_ptest->draw, v"));
  ASSERT_TRUE(run("!kwo_ptest->newdocument"));
  const std::string doc = slurp(ps);
  EXPECT_EQ(count(doc, "%%Pages: 1\r\n"), 1u);
  // The planar palette appears here as RGB triples: entry 1 is (200,0,0) or c80000, entry 3 is
  // (10,220,10) or 0adc0a. The 3 before the string is the highest index, not the number of
  // entries. Equal counts mean no image uses another colour space.
  EXPECT_EQ(count(doc, "[/Indexed /DeviceRGB 3 <ffffffc800000000b40adc0a>]"), count(doc, "/ImageType 1"))
      << "every band indexed through the palette";
  // 3 x 4 bands of 512 at 150 dots per inch on A4; the white ones stay out.
  EXPECT_GT(count(doc, "/ImageType 1"), 1u);
  EXPECT_LT(count(doc, "/ImageType 1"), 12u);
  render(ps);
  if (HasFatalFailure()) return;
  Ppm p;
  ASSERT_TRUE(p.read(dir + "/pg-1.ppm"));
  auto at = [&](double fx, double fy) {
    // The fractions run from the top-left corner, while the view's y axis points up. So 0.7 down
    // the page is 0.3 in the view, inside the square from 0.1 to 0.5, and 0.25 down is 0.75,
    // inside the triangle.
    const size_t i = (static_cast<size_t>(fy * p.h) * p.w + static_cast<size_t>(fx * p.w)) * 3;
    return std::to_string(p.rgb[i]) + " " + std::to_string(p.rgb[i + 1]) + " " + std::to_string(p.rgb[i + 2]);
  };
  EXPECT_EQ(at(0.35, 0.7), "200 0 0") << "the square in entry 1";
  EXPECT_EQ(at(0.7, 0.25), "10 220 10") << "the triangle in entry 3";
  EXPECT_EQ(at(0.01, 0.01), "255 255 255");
}

}  // namespace
