// TrueType font resolution: aliases and modifiers to the installation's
// font map (the croscore faces), map lines with factors, "*" and broken
// quotes, fontconfig for the rest with its family checked, the name
// patterns and listings, selection by name, and the engine as the device
// text layout reaches it (an unknown face falls back to Helvetica).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devservices/truetype.h"
#include "kwo/devservices.h"
#include "kwo_test_env.h"

namespace {

// Checks how a font name turns into a font file and how that choice reaches the text layout and
// direct graphics. A name is tried against a map file first and then against fontconfig; tests use
// the installed map or write one of their own, which the TTMap fixture removes again. Failures are
// seen through the session's error code: it is cleared, the call is run and the code it left is
// returned, so a message can be checked even when the call still succeeds. The last tests compare
// widths measured by the engine, the layout and XYOUTS.
int message_code(const std::function<void()> &f) {
  KWO_MessageGlobalErrstate()->code = 0;
  f();
  return KWO_MessageGlobalErrstate()->code;
}

// Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole string is
// returned. An empty path stays empty.
std::string base_name(const std::string &p) { return p.substr(p.find_last_of('/') + 1); }

// Fixture whose map and dir stay empty unless a test writes its own map, so TearDown deletes just
// what was created.
class TTMap : public kwo_test::Session {
 protected:
  void SetUp() override { KWO_tt_Init(); }
  void TearDown() override {
    // The path is set back before the file is deleted, so the engine is not left pointing at a map
    // that is gone.
    kwo_tt::set_map_path("");
    if (!map.empty()) std::remove(map.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  // A map file of the test's own.
  void use_map(const std::string &text) {
    const char *tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_ttmap_XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    // Recorded before the file is opened, so TearDown can remove the directory even when the
    // opening fails. There is one slot for it, so a test may call use_map once.
    dir = buf.data();
    map = dir + "/ttfont.map";
    FILE *f = std::fopen(map.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    // Comes after fclose, which writes out the buffered text; before that the engine could read an
    // incomplete map.
    kwo_tt::set_map_path(map);
  }
  struct Found {
    int ok;
    std::string file;
    float hf, vf;
    int face;
    bool symbol;
  };
  // Gathers the results of a lookup in one value. It starts out zeroed, so after a failed lookup
  // the members hold defined values if the call did not set them.
  static Found resolve(const char *name) {
    Found r{};
    std::string path;
    r.ok = kwo_tt::find_font_file(name, &path, &r.hf, &r.vf, &r.face, &r.symbol, true);
    r.file = base_name(path);
    return r;
  }
  std::string dir, map;
};

TEST_F(TTMap, InstalledMapGivesTheCroscoreFaces) {
  // Letter case and the order of modifiers make no difference, and a number such as 18 does not
  // change the file chosen. The symbol flag comes from the name: DejaVuSans and Symbol share a
  // file but differ in the flag.
  const struct {
    const char *name, *file;
    bool symbol;
  } cases[] = {
      {"Helvetica", "Arimo-Regular.ttf", false},
      {"helvetica*bold", "Arimo-Bold.ttf", false},
      {"Helvetica*Bold*18", "Arimo-Bold.ttf", false},
      {"HELVETICA*ITALIC*BOLD", "Arimo-BoldItalic.ttf", false},
      {"Helvetica Bold", "Arimo-Bold.ttf", false},
      {"Times", "Tinos-Regular.ttf", false},
      {"times*italic", "Tinos-Italic.ttf", false},
      {"Times Bold Italic", "Tinos-BoldItalic.ttf", false},
      {"Courier", "Cousine-Regular.ttf", false},
      {"courier*bold*italic", "Cousine-BoldItalic.ttf", false},
      {"DejaVuSans", "DejaVuSans.ttf", false},
      {"dejavusans*bold", "DejaVuSans-Bold.ttf", false},
      {"DejaVuSans*Italic", "DejaVuSans-Oblique.ttf", false},
      {"Symbol", "DejaVuSans.ttf", true},
      {"DejaVuSymbol", "DejaVuSans.ttf", true},
      // Not in the map: fontconfig, by family.
      {"DejaVu Sans", "DejaVuSans.ttf", false},
      {"DejaVu Sans*Bold", "DejaVuSans-Bold.ttf", false},
      {"Arimo", "Arimo-Regular.ttf", false},
      {"Tinos Bold", "Tinos-Bold.ttf", false},
  };
  for (const auto &c : cases) {
    const Found r = resolve(c.name);
    EXPECT_EQ(r.ok, 1) << c.name;
    EXPECT_EQ(r.file, c.file) << c.name;
    EXPECT_EQ(r.symbol, c.symbol) << c.name;
    EXPECT_EQ(r.hf, 1.0f) << c.name;
    EXPECT_EQ(r.vf, 1.0f) << c.name;
  }
}

TEST_F(TTMap, UnknownNamesAreNotFound) {
  // fontconfig answers every request with some font: only the family asked counts.
  for (const char *name : {"No Such Font Anywhere", "No Such Font*Bold", ""}) {
    // Starts at 1 so that the later check for 0 proves the lookup reported the failure.
    int ok = 1;
    EXPECT_EQ(message_code([&] { ok = resolve(name).ok; }), KWO_M_CNTLDFONT) << name;
    EXPECT_EQ(ok, 0) << name;
  }
}

TEST_F(TTMap, MapLinesFactorsStarsAndBrokenQuotes) {
  use_map(
      "# test map\n"
      "  \"Wide\"\t/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf 1.5 0\n"
      "\"Arimo\" * 2 3.25\n"
      "\"Gone\" /no/such/dir/gone.ttf 1 1\n"
      "\"DejaVu Sans Bold\" /usr/share/fonts/truetype/croscore/Tinos-Bold.ttf\n"
      "\"Broken /usr/share/fonts/truetype/croscore/Tinos-Regular.ttf 1 1\n"
      "\"Tinos\" /usr/share/fonts/truetype/croscore/Cousine-Regular.ttf 1 1\n");
  // The lower-case name matches the quoted "Wide", and the blanks before the quote and the tab
  // after it do no harm.
  Found r = resolve("wide");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.file, "Arimo-Regular.ttf");
  EXPECT_EQ(r.hf, 1.5f);
  EXPECT_EQ(r.vf, 1.0f) << "0 is 1";
  r = resolve("Arimo");
  EXPECT_EQ(r.ok, 1) << "\"*\" sends the name to the system fonts";
  EXPECT_EQ(r.file, "Arimo-Regular.ttf");
  // The factors belong to the map line and are kept even though the file itself comes from the
  // system fonts.
  EXPECT_EQ(r.hf, 2.0f);
  EXPECT_EQ(r.vf, 3.25f);
  EXPECT_EQ(message_code([&] { r = resolve("Gone"); }), KWO_M_CNTLDFONT);
  EXPECT_EQ(r.ok, 0) << "a map entry whose file is missing";
  // A family that is no alias keeps its modifiers in the map's comparison
  // and reaches the system fonts as "family Bold".
  r = resolve("DejaVu Sans*Bold");
  EXPECT_EQ(r.file, "DejaVuSans-Bold.ttf");
  // Written with blanks the name equals the quoted one in the map, so the map's Tinos file wins
  // over the DejaVu face that fontconfig would give.
  r = resolve("DejaVu Sans Bold");
  EXPECT_EQ(r.file, "Tinos-Bold.ttf");
  // The broken line ends the search: Tinos comes from fontconfig.
  EXPECT_EQ(message_code([&] { r = resolve("Tinos"); }), KWO_M_BAD_FONTFORMAT);
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.file, "Tinos-Regular.ttf");
}

TEST_F(TTMap, ListingsAndPatterns) {
  int n = 0;
  char **list = KWO_tt_ListMapFonts("Helvetica*", 100, &n);
  ASSERT_EQ(n, 4);
  // The names are copied because KWO_tt_FreeFontList releases the strings along with the list.
  std::vector<std::string> names(list, list + n);
  KWO_tt_FreeFontList(list, n);
  EXPECT_EQ(names, (std::vector<std::string>{"Helvetica", "Helvetica Bold", "Helvetica Italic",
                                             "Helvetica Bold Italic"}));
  list = KWO_tt_ListMapFonts("*", 3, &n);
  EXPECT_EQ(n, 3) << "the maximum holds";
  KWO_tt_FreeFontList(list, n);
  // An empty pattern yields a null list and a count of 0, so there is nothing to free.
  EXPECT_EQ(KWO_tt_ListMapFonts("", 10, &n), nullptr);
  EXPECT_EQ(n, 0);
  list = KWO_tt_ListSystemFonts("Arimo*", 100, &n);
  names.assign(list, list + n);
  KWO_tt_FreeFontList(list, n);
  EXPECT_EQ(names, (std::vector<std::string>{"Arimo", "Arimo Bold", "Arimo Bold Italic", "Arimo Italic"}));
  const struct {
    const char *pattern, *name;
    bool match;
  } cases[] = {
      {"Helvetica", "Helvetica", true},     {"helvetica", "Helvetica", false},
      {"Hel?etica", "Helvetica", true},     {"H*a", "Helvetica", true},
      {"H*", "Helvetica Bold", true},       {"*Bold", "Helvetica Bold Italic", false},
      {"Helvetica:Bold*", "Helvetica Bold Italic", true},
      {"Helvetica:Bold", "Helvetica Bold Italic", false},
      {"Helvetica:", "Helvetica", true},    {"Helvetica:**", "Helvetica", true},
      {"Helvetica:Bold", "Helvetica", false}, {"*:Italic", "Times Italic", true},
      {"Times:*", "Times Bold", true},      {"T*:", "Times Bold", false},
      {"*a*b", "aXbYab", true},             {"*a*b", "aXbYa", false},
      {"**", "", true},                     {"?", "", false},
      {"*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?x", "Helvetica Bold Italic Condensed Narrow Extra Long", false},
  };
  // Matching respects case and covers the whole name. A colon separates the family from its
  // modifiers, so "Helvetica:" accepts the plain face while "T*:" refuses "Times Bold". The long
  // pattern ends in x and the name in g; a matcher that went back to every earlier star would need
  // exponential time to find that out.
  for (const auto &c : cases) EXPECT_EQ(kwo_tt::name_matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  // Comments are skipped; other lines not opening a quote say so and the
  // listing goes on; a name left open ends it.
  use_map("# c\n\"One\" a.ttf\n\n\"Two\" b.ttf\n\"Three b.ttf\n\"Four\" d.ttf\n");
  // The list is filled although a message was issued, so it still has to be freed.
  EXPECT_EQ(message_code([&] { list = KWO_tt_ListMapFonts("*", 10, &n); }), KWO_M_BAD_FONTFORMAT);
  names.assign(list, list + n);
  KWO_tt_FreeFontList(list, n);
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Two"}));
}

TEST_F(TTMap, SelectionByNameLoadsOnce) {
  KWO_TT_CONTEXT *c = KWO_tt_GetContext(this);
  ASSERT_TRUE(kwo_tt_select_font(c, "Courier*Bold"));
  KWO_TT_FONT *f = c->font;
  ASSERT_TRUE(kwo_tt_select_font(c, "Times"));
  EXPECT_NE(c->font, f);
  ASSERT_TRUE(kwo_tt_select_font(c, "COURIER*bold"));
  EXPECT_EQ(c->font, f) << "names differing in case are one font";
  // These names differ from the first one but lead to the same file, so the font object must be
  // the same and not a second copy.
  for (const char *other : {"Courier*Bold*18", "Courier*Bold*24", "Courier Bold"}) {
    ASSERT_TRUE(kwo_tt_select_font(c, other));
    EXPECT_EQ(c->font, f) << other << ": one file read once";
  }
  ASSERT_TRUE(kwo_tt_select_font(c, "Courier"));
  KWO_TT_FONT *plain = c->font;
  EXPECT_NE(plain, f);
  EXPECT_EQ(message_code([&] { EXPECT_FALSE(KWO_tt_SetFont(c, "No Such Font Anywhere")); }), KWO_M_CNTLDFONT);
  // A refused name must leave the context drawing with the font it had.
  EXPECT_EQ(c->font, plain) << "a failed selection keeps the font";
  KWO_tt_ReleaseContext(this);
  KWO_TT_CONTEXT *again = KWO_tt_GetContext(this);
  ASSERT_NE(again, nullptr);
  // The same owner address gets a context again after the release, but without the font selected
  // earlier.
  EXPECT_EQ(again->font, nullptr) << "a released owner starts afresh";
  KWO_tt_ReleaseContext(this);
}

TEST_F(TTMap, LayoutEngineRefusesAnUnknownFaceAndMeasures) {
  const KWO_DS_FONT_ENGINE *e = KWO_DSFontEngine(KWO_DS_FONT_TRUETYPE);
  ASSERT_STREQ(e->name, "TrueType");
  DIST table;
  // Zeroed first, so that entries KWO_DS_CopyDefaultTable might not fill are null and not random.
  std::memset(&table, 0, sizeof table);
  KWO_DS_CopyDefaultTable(&table);
  KWO_DS_CONTEXT *ctx = table.CreateContext(0, MSG_LONGJMP, nullptr);
  ASSERT_NE(ctx, nullptr);
  // KWO_DSCreateText is handed the context and not the table, so the two are tied together before
  // any font or text call.
  ctx->dist = &table;
  // An unknown face fails with its message; the font object falls back
  // (to Helvetica) and remembers that, so the layer does not.
  EXPECT_EQ(message_code([&] { EXPECT_EQ(table.SetFont(ctx, "No Such Face", 0, 0), 0); }), KWO_M_CNTLDFONT);
  EXPECT_EQ(table.SetFont(ctx, "Helvetica", 0, 0), 1);
  EXPECT_EQ(ctx->fontKind, KWO_DS_FONT_TRUETYPE);
  auto *t = static_cast<KWO_TT_CONTEXT *>(ctx->trueTypeFont);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->font, nullptr);
  EXPECT_EQ(t->font->name, "HELVETICA");
  ASSERT_EQ(table.SetFontSize(ctx, 18.0f), 1);
  const float align[2] = {0, 0};
  KWO_DS_TEXT_CACHE *c = KWO_DSCreateText(ctx, "Hello", 1, 0, align, MSG_LONGJMP, nullptr);
  ASSERT_NE(c, nullptr);
  KWO_TEXT_EXTENT want;
  // Measures the same five characters directly in the engine, as the value the layout has to
  // reproduce. The result is in font heights, so the 18 points set above do not enter.
  KWO_tt_StringExtent(t, t->font, "Hello", 5, 1, &want);
  EXPECT_GT(want.e[KWO_TEXT_ADVANCE], 2.0f);
  EXPECT_FLOAT_EQ(c->extent.e[KWO_TEXT_ADVANCE], want.e[KWO_TEXT_ADVANCE]);
  KWO_DSDestroyText(ctx, c, MSG_LONGJMP, nullptr);
  // !7 is Times: another width.
  c = KWO_DSCreateText(ctx, "!7Hello", 1, 0, align, MSG_LONGJMP, nullptr);
  ASSERT_NE(c, nullptr);
  // Shows that the embedded font command took effect; with Helvetica still in use the width would
  // be the same.
  EXPECT_NE(c->extent.e[KWO_TEXT_ADVANCE], want.e[KWO_TEXT_ADVANCE]);
  KWO_DSDestroyText(ctx, c, MSG_LONGJMP, nullptr);
  EXPECT_EQ(t->font->name, "HELVETICA") << "the walk gives the starting font back";
  char **names = table.GetFontNames(ctx, "Helvetica*");
  ASSERT_NE(names, nullptr);
  int n = 0;
  while (names[n]) ++n;
  // The name list ends with a null pointer, and its length agrees with the four faces the map
  // listing gives for the same pattern.
  EXPECT_EQ(n, 4);
  KWO_DSFreeFontNames(names);
  table.DestroyContext(ctx, MSG_LONGJMP, nullptr);
}

}  // namespace

namespace {

// Direct graphics and the device text layout run on one engine: XYOUTS
// FONT=1 gives the width the layout measures for the same font.
TEST_F(TTMap, DirectGraphicsWidthEqualsTheLayoutsMeasure) {
  // The Z-buffer draws into memory, so the test needs no display. The fixed resolution gives the
  // device width used below.
  ASSERT_EQ(KWO_ExecuteStr("set_plot, 'z' & device, set_resolution = [640, 480], set_font = 'Times', /tt_font"), 1);
  ASSERT_EQ(KWO_ExecuteStr("xyouts, 10, 10, 'Width of it!', /device, font = 1, charsize = 1.5, width = tt_w_"), 1);
  // The !D values describe the current device, so they are saved before set_plot switches to
  // another one.
  ASSERT_EQ(KWO_ExecuteStr("tt_ch_ = !d.x_ch_size & tt_vs_ = !d.x_vsize & set_plot, 'null'"), 1);
  // The interpreter keeps variable names in upper case, so tt_w_ is looked up as TT_W_.
  const double w = KWO_DoubleScalar(KWO_GetVarAddr("TT_W_"));
  const double ch = KWO_DoubleScalar(KWO_GetVarAddr("TT_CH_")), vs = KWO_DoubleScalar(KWO_GetVarAddr("TT_VS_"));
  DIST table;
  std::memset(&table, 0, sizeof table);
  KWO_DS_CopyDefaultTable(&table);
  KWO_DS_CONTEXT *ctx = table.CreateContext(0, MSG_LONGJMP, nullptr);
  ASSERT_NE(ctx, nullptr);
  ctx->dist = &table;
  ASSERT_EQ(table.SetFont(ctx, "Times", 0, 0), 1);
  // The size differs from the one XYOUTS uses, which is harmless: the layout's advance is in font
  // heights.
  table.SetFontSize(ctx, 24.0f);
  const float align[2] = {0, 0};
  KWO_DS_TEXT_CACHE *c = KWO_DSCreateText(ctx, "Width of it!", 1, 0, align, MSG_LONGJMP, nullptr);
  ASSERT_NE(c, nullptr);
  // The layout measures in font heights; XYOUTS scales by the character
  // size over the device's width.
  EXPECT_GT(w, 0.0);
  // XYOUTS returns a fraction of the device width. An advance of 5 font heights with a character
  // size of 12 and a charsize of 1.5 is 90 pixels, and 90 / 640 = 0.140625.
  EXPECT_NEAR(w, c->extent.e[KWO_TEXT_ADVANCE] * ch * 1.5 / vs, 1e-6);
  KWO_DSDestroyText(ctx, c, MSG_LONGJMP, nullptr);
  table.DestroyContext(ctx, MSG_LONGJMP, nullptr);
}

}  // namespace
