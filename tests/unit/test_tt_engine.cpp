// The TrueType engine: character-map lookups and advance widths against
// fontTools reading the same file, triangulated glyph areas against its
// area pen within the flattening tolerance, hostile files (truncated, bad
// glyph offsets, a composite that contains itself), the glyph cache and
// size groups under the limit, extents, code pages and the Symbol encoding.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "devservices/truetype.h"
#include "kwo_test_env.h"

namespace {

// Checks the TrueType engine against real font files, taking the expected numbers from fontTools
// run as a Python child process. Tests on the TTEngine fixture share one context; the fixture's
// loader selects a font in it and sets a size, which must happen before glyphs are requested. The
// damaged-font tests read a whole file into memory, overwrite chosen table entries through the
// big-endian helpers and load the result under a name of its own, so the intact copy stays usable
// as a reference. The cache limit and code page are set without a context, so they are put back
// afterwards.
const char *const kArimo = "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf";
const char *const kTinos = "/usr/share/fonts/truetype/croscore/Tinos-Regular.ttf";
const char *const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Uses EXPECT because gtest's fatal assertions cannot sit in a function that returns a value.
// After a failed read the test goes on with whatever the vector holds.
std::vector<unsigned char> image_of(const char *path) {
  std::vector<unsigned char> v;
  EXPECT_TRUE(kwo_tt::read_file(path, &v)) << path;
  return v;
}

// An unset or empty TMPDIR means /tmp. mkdtemp overwrites the six X characters in place, which is
// why the template is copied into a writable buffer with its own terminating zero.
std::string scratch_dir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_tt_XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string("/tmp");
}

// The fatal assertion leaves this helper and not its caller. In run_oracle a script that was never
// written then shows up as a nonzero exit status of python3.
void write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// fontTools' reading of a font: per code the glyph index of the (3, 1)
// subtable, its advance, its signed area and a bound of what flattening a
// quadratic piece into four chords leaves out, all in font units.
struct Oracle {
  // Stays 0 when the script printed nothing readable. Tests assert that it is positive before they
  // divide by it.
  int upem = 0;
  struct Row {
    long gi, advance;
    // The area carries the sign of the contour direction, so comparisons take its absolute value.
    // The bound is a sum of absolute areas and is never negative.
    double area, bound;
  };
  std::map<uint32_t, Row> rows;
};

// A quadratic piece encloses two thirds of its control triangle, and n chords at equal parameter
// steps miss 1/n² of that. For a control triangle of area 96 the piece encloses 64 and four chords
// miss 64 / 16 = 4. A code absent from the character map is read as .notdef, the counterpart of
// the engine's glyph 0. A cubic outline ends the script with an error, since the bound holds for
// quadratics alone.
const char kOracle[] = R"PY(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.areaPen import AreaPen
from fontTools.pens.basePen import BasePen

class Bound(BasePen):
    def __init__(self, gs):
        BasePen.__init__(self, gs)
        self.value = 0.0
    def _moveTo(self, p): pass
    def _lineTo(self, p): pass
    def _curveToOne(self, a, b, c): raise SystemExit('cubic outline')
    def _qCurveToOne(self, c, p):
        p0 = self._getCurrentPoint()
        tri = abs((c[0] - p0[0]) * (p[1] - p0[1]) - (p[0] - p0[0]) * (c[1] - p0[1])) / 2
        self.value += tri * 2.0 / 3.0 / 16.0

f = TTFont(sys.argv[1])
cmap = f['cmap'].getcmap(3, 1).cmap
gs = f.getGlyphSet()
print('upem', f['head'].unitsPerEm)
for code in [int(c) for c in sys.argv[2:]]:
    name = cmap.get(code, '.notdef')
    a = AreaPen(gs); gs[name].draw(a)
    b = Bound(gs); gs[name].draw(b)
    print(code, f.getGlyphID(name), f['hmtx'][name][0], a.value, b.value)
)PY";

// Passes the codes as decimal arguments and parses the reply: one line with the units per em, then
// a row of five numbers for each code. Rows are keyed by code, so a repeated code would give fewer
// rows than codes and fail the callers' size check.
Oracle run_oracle(const char *font, const std::vector<uint32_t> &codes) {
  Oracle o;
  const std::string dir = scratch_dir(), script = dir + "/oracle.py";
  write_file(script, kOracle);
  std::string cmd = "/usr/bin/python3 " + script + " " + font;
  for (uint32_t c : codes) cmd += " " + std::to_string(c);
  FILE *p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (!p) return o;
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose waits for the child, so the script file must not be removed earlier. A nonzero status
  // covers a missing fontTools, an unreadable font and a font without a (3, 1) subtable.
  EXPECT_EQ(pclose(p), 0) << "fontTools (python3-fonttools) failed on " << font;
  // The file has to go first, because rmdir removes nothing but an empty directory.
  std::remove(script.c_str());
  rmdir(dir.c_str());
  std::istringstream in(out);
  std::string word;
  in >> word >> o.upem;
  // The loop ends when no further code can be read, which is the normal end of the output.
  for (uint32_t code; in >> code;) {
    Oracle::Row r;
    in >> r.gi >> r.advance >> r.area >> r.bound;
    o.rows[code] = r;
  }
  return o;
}

// Fixture holding the context in which a test selects its font. The context is looked up by the
// fixture's own address as owner.
class TTEngine : public kwo_test::Session {
 protected:
  void SetUp() override {
    KWO_tt_Init();
    // Starts each test from a limit of 256 glyphs, whatever ran before. Some tests lower it to 1,
    // 8 or 64.
    KWO_tt_SetCacheSize(nullptr, 256);
    ctx = KWO_tt_GetContext(this);
  }
  void TearDown() override { KWO_tt_SetCacheSize(nullptr, 256); }

  // A font of our own name, loaded once per name from the file image.
  KWO_TT_FONT *font(const char *name, const char *path, float size = 12.0f) {
    // Looks the name up before reading the file, so tests that use the same name share one font
    // and its cached glyphs. A test that needs altered bytes must therefore load them under a
    // different name.
    KWO_TT_FONT *f = kwo_tt::find_loaded(name);
    if (!f) f = kwo_tt::load_font(name, image_of(path), 0, 1.0f, 1.0f, false, MSG_RET, nullptr);
    if (f) {
      // KWO_tt_SetFontSize is given the context and not the font, so the font has to be in place
      // first. Otherwise the size would go to the font selected before.
      ctx->font = f;
      KWO_tt_SetFontSize(ctx, size);
    }
    return f;
  }
  KWO_TT_CONTEXT *ctx = nullptr;
};

// Sums half the absolute cross product of each triangle, so the winding of a triangle does not
// matter. The triangles must not overlap, or the shared area would count twice.
double triangle_area(const KWO_TT_GLYPH *g) {
  double sum = 0;
  const std::vector<float> &p = g->outline->xyz;
  const std::vector<int32_t> &t = g->triangles->conn;
  // The connectivity comes in groups of four: one leading number that is skipped, then three
  // vertex indices. Vertices are stored as x, y, z, so index 2 starts at float 6. The z value is
  // not used.
  for (size_t k = 0; k + 4 <= t.size(); k += 4) {
    const size_t a = 3 * static_cast<size_t>(t[k + 1]), b = 3 * static_cast<size_t>(t[k + 2]),
                 c = 3 * static_cast<size_t>(t[k + 3]);
    sum += std::fabs((p[b] - p[a]) * (p[c + 1] - p[a + 1]) - (p[c] - p[a]) * (p[b + 1] - p[a + 1])) / 2;
  }
  return sum;
}

TEST_F(TTEngine, CmapAndAdvancesMatchFontTools) {
  std::vector<uint32_t> codes;
  for (uint32_t c = 32; c < 127; ++c) codes.push_back(c);
  // Adds accented, Greek and symbol codes, and codes a font may lack. For a lacking code both
  // sides must agree on glyph 0. No code may repeat, since the row count is compared with the
  // number of codes.
  for (uint32_t c : {0xC0u, 0xC9u, 0xE9u, 0xFFu, 0x3B1u, 0x3A9u, 0x20ACu, 0x2211u, 0xE000u, 0xFFFDu}) codes.push_back(c);
  for (const char *path : {kArimo, kTinos, kDejaVu}) {
    const Oracle o = run_oracle(path, codes);
    ASSERT_GT(o.upem, 0) << path;
    ASSERT_EQ(o.rows.size(), codes.size()) << path;
    KWO_TT_FONT *f = font(path, path);
    ASSERT_NE(f, nullptr) << path;
    for (uint32_t c : codes) {
      const Oracle::Row &r = o.rows.at(c);
      EXPECT_EQ(KWO_tt_GlyphIndex(f, c), r.gi) << path << " code " << c;
      int32_t m[8];
      ASSERT_EQ(KWO_tt_GetGlyphMetrics(f, static_cast<uint32_t>(r.gi), 0, m), 0);
      // Metrics are fractions of the em in 16.16 fixed point. An advance of 1024 units in an em of
      // 2048 gives 1024 * 65536 / 2048 = 32768, which is half an em. The integer division drops
      // the remainder, so the engine has to truncate in the same way.
      EXPECT_EQ(m[2], static_cast<int32_t>(r.advance * 65536 / o.upem)) << path << " code " << c;
      KWO_TT_GLYPH *g = KWO_tt_GetGlyph(f, c, 1, MSG_RET, nullptr);
      ASSERT_NE(g, nullptr);
      // The metrics kept with a cached glyph must be the ones the direct query by glyph index
      // returns.
      EXPECT_EQ(g->metrics[2], m[2]);
    }
  }
}

TEST_F(TTEngine, TriangleAreasMatchTheAreaPenWithinTheFlattening) {
  std::vector<uint32_t> codes;
  for (char c : std::string("ABCDEGOQRSabcdegos0123456789&@%"))
    codes.push_back(static_cast<unsigned char>(c));
  // Adds up the bounds over all letters. If it stayed 0, the curve term of the tolerance would
  // vanish and the test would say nothing about flattening.
  double curved = 0;
  const float size = 200.0f;  // points: every curve is split into four pieces
  for (const char *path : {kArimo, kDejaVu}) {
    const Oracle o = run_oracle(path, codes);
    ASSERT_GT(o.upem, 0);
    // The path doubles as the font name, so an already loaded copy may be reused. The size is set
    // on every call, which gives the 200 points needed here even if that copy was last used at 12.
    KWO_TT_FONT *f = font(path, path, size);
    ASSERT_NE(f, nullptr);
    // Converts font units to points. Areas need the square: at 200 points and 2048 units per em, s
    // is about 0.0977 and s2 about 0.00954, so 1,000,000 square units become about 9537 square
    // points.
    const double s = size / o.upem, s2 = s * s;
    for (uint32_t c : codes) {
      const Oracle::Row &r = o.rows.at(c);
      KWO_TT_GLYPH *g = KWO_tt_GetGlyph(f, c, 1, MSG_RET, nullptr);
      ASSERT_NE(g, nullptr);
      ASSERT_NE(g->outline, nullptr) << char(c);
      ASSERT_NE(g->triangles, nullptr) << char(c);
      EXPECT_GT(g->triangles->conn.size(), 0u) << char(c);
      const double want = std::fabs(r.area) * s2, got = triangle_area(g);
      // The chords cut inside convex pieces and outside concave ones: the
      // difference is at most the sum of what each piece leaves out.
      EXPECT_NEAR(got, want, r.bound * s2 * 1.05 + 1e-3 * want) << path << " '" << char(c) << "'";
      curved += r.bound;
    }
  }
  EXPECT_GT(curved, 0.0) << "the letters have curves to flatten";
}

TEST_F(TTEngine, FontWideMetricsAndExtents) {
  KWO_TT_FONT *f = font("Arimo test", kArimo, 24.0f);
  ASSERT_NE(f, nullptr);
  int32_t wide[8], a[8], b[8];
  // With the third argument 1 the call reports font-wide values instead of those of one glyph.
  // Slot 0 is the ascent above the baseline and slot 1 the descent, which is negative.
  ASSERT_EQ(KWO_tt_GetGlyphMetrics(f, 0, 1, wide), 0);
  EXPECT_GT(wide[0], 0);
  EXPECT_LT(wide[1], 0);
  ASSERT_EQ(KWO_tt_GetGlyphMetrics(f, static_cast<uint32_t>(KWO_tt_GlyphIndex(f, 'a')), 0, a), 0);
  ASSERT_EQ(KWO_tt_GetGlyphMetrics(f, static_cast<uint32_t>(KWO_tt_GlyphIndex(f, 'b')), 0, b), 0);
  // Each glyph reports the font's ascent and not the height of its own shape. No single advance
  // may exceed the font-wide one in slot 2.
  EXPECT_EQ(a[0], wide[0]);
  EXPECT_LE(a[2], wide[2]);
  KWO_TEXT_EXTENT e;
  KWO_tt_StringExtent(ctx, f, "ab", 2, 0, &e);
  // Extents are in font heights, so the 24 points do not enter. Advances of 32768 and 16384 would
  // give 49152 / 65536 = 0.75.
  EXPECT_FLOAT_EQ(e.e[KWO_TEXT_ADVANCE], static_cast<float>((a[2] + b[2]) / 65536.0));
  EXPECT_FLOAT_EQ(e.e[KWO_TEXT_ASCENT], static_cast<float>(wide[0] / 65536.0));
  EXPECT_FLOAT_EQ(e.e[KWO_TEXT_INK_LEFT], static_cast<float>(a[4] / 65536.0));
  // The right ink edge of the run is that of the last glyph, moved along by the advance of the one
  // before it. The left edge comes from the first glyph alone.
  EXPECT_FLOAT_EQ(e.e[KWO_TEXT_INK_RIGHT], static_cast<float>((a[2] + b[5]) / 65536.0));
  EXPECT_FLOAT_EQ(e.e[KWO_TEXT_INK_TOP], static_cast<float>(std::max(a[7], b[7]) / 65536.0));
  // An empty run: one blank's ascent and descent, the rest 0.
  KWO_tt_StringExtent(ctx, f, "", 0, 0, &e);
  EXPECT_FLOAT_EQ(e.e[KWO_TEXT_ASCENT], static_cast<float>(wide[0] / 65536.0));
  EXPECT_FLOAT_EQ(e.e[KWO_TEXT_DESCENT], static_cast<float>(wide[1] / 65536.0));
  for (int i = 2; i < 8; ++i) EXPECT_EQ(e.e[i], 0.0f) << i;
  // A missing character is glyph 0, the missing-glyph shape.
  EXPECT_EQ(KWO_tt_GlyphIndex(f, 0xE000), 0);
  KWO_TT_GLYPH *g = KWO_tt_GetGlyph(f, 0xE000, 1, MSG_RET, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->index, 0u);
}

TEST_F(TTEngine, OneGlyphCacheEvictsAndRebuilds) {
  KWO_TT_FONT *f = font("Arimo cache", kArimo, 30.0f);
  ASSERT_NE(f, nullptr);
  // With room for one glyph, asking for 'b' pushes out 'a'.
  KWO_tt_SetCacheSize(nullptr, 1);
  int glyphs = 0;
  KWO_TT_GLYPH *a = KWO_tt_GetGlyph(f, 'a', 1, MSG_RET, nullptr);
  ASSERT_NE(a, nullptr);
  // Outline and serial are copied while 'a' is still cached. The pointer must not be read once 'b'
  // has been requested, because its glyph may be gone.
  const std::vector<float> first = a->outline->xyz;
  const int32_t s1 = a->serial;
  ASSERT_NE(KWO_tt_GetGlyph(f, 'b', 1, MSG_RET, nullptr), nullptr);
  kwo_tt::cache_stats(&glyphs, nullptr);
  EXPECT_EQ(glyphs, 1);
  KWO_TT_GLYPH *again = KWO_tt_GetGlyph(f, 'a', 1, MSG_RET, nullptr);
  ASSERT_NE(again, nullptr);
  // The rebuilt glyph carries a later serial, which tells it apart from the evicted one although
  // the outline is equal.
  EXPECT_GT(again->serial, s1);
  EXPECT_EQ(again->outline->xyz, first) << "rebuilt from its remembered glyph index";
  // Uses renew the serial; characters of one glyph share it.
  KWO_tt_SetCacheSize(nullptr, 8);
  KWO_TT_GLYPH *x = KWO_tt_GetGlyph(f, 'x', 0, MSG_RET, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->triangles, nullptr) << "no triangles unless asked";
  const int32_t before = x->serial;
  // With room for eight, the same object comes back and the triangles are added to it in place. An
  // outline requested without triangles is thus completed later and not built twice.
  EXPECT_EQ(KWO_tt_GetGlyph(f, 'x', 1, MSG_RET, nullptr), x);
  EXPECT_GT(x->serial, before);
  EXPECT_NE(x->triangles, nullptr);
}

TEST_F(TTEngine, SizeGroupsStayBoundedOverManySizes) {
  KWO_TT_FONT *f = font("Arimo sizes", kArimo, 12.0f);
  ASSERT_NE(f, nullptr);
  KWO_tt_SetCacheSize(nullptr, 64);
  KWO_TT_SIZE_GROUP *twelve = f->current;
  // Floats near 12 are about 0.00000095 apart, so this literal rounds to the next float above 12.
  // Sizes must be compared exactly for the two to stay separate.
  KWO_tt_SetFontSize(ctx, 12.000001f);
  EXPECT_NE(f->current, twelve) << "12 and 12.000001 are two sizes";
  KWO_tt_SetFontSize(ctx, 12.0f);
  EXPECT_EQ(f->current, twelve) << "12 again reuses the first";
  KWO_MEM_COUNTERS m0, m1;
  // The baseline is taken after the font is loaded, so the comparison after the loop covers glyph
  // and size traffic alone.
  KWO_MemGetCounters(&m0);
  int glyphs = 0, groups = 0, most_groups = 0, most_glyphs = 0;
  // Runs through sizes from 5 to 104.99 in steps of 0.01 with one letter at each. Without eviction
  // this would leave about 10000 glyphs, each in a size group of its own.
  for (int i = 0; i < 10000; ++i) {
    KWO_tt_SetFontSize(ctx, 5.0f + 0.01f * static_cast<float>(i));
    ASSERT_NE(KWO_tt_GetGlyph(f, 'A' + static_cast<uint32_t>(i % 26), 1, MSG_RET, nullptr), nullptr);
    kwo_tt::cache_stats(&glyphs, &groups);
    most_groups = std::max(most_groups, groups);
    most_glyphs = std::max(most_glyphs, glyphs);
  }
  KWO_MemGetCounters(&m1);
  EXPECT_LE(most_glyphs, 64);
  EXPECT_LE(most_groups, 64 + 8);  // other fonts' current groups are kept
  // Memory in use must return to the baseline, although the cache now holds other glyphs than
  // before the loop.
  EXPECT_EQ(m1.in_use, m0.in_use);
  int n = 0;
  for (KWO_TT_SIZE_GROUP *s = f->groups; s; s = s->next) {
    // The strict comparison also rules out two groups of equal size in the list.
    if (s->next) EXPECT_LT(s->size, s->next->size) << "ascending sizes";
    ++n;
  }
  EXPECT_LE(n, 64);
}

// ------------------------------------------------------------ hostile files

uint32_t be16(const std::vector<unsigned char> &d, size_t at) { return (uint32_t{d[at]} << 8) | d[at + 1]; }
uint32_t be32(const std::vector<unsigned char> &d, size_t at) { return (be16(d, at) << 16) | be16(d, at + 2); }
// Stores the low 16 bits of the value; anything above them is dropped.
void put16(std::vector<unsigned char> &d, size_t at, uint32_t v) {
  d[at] = static_cast<unsigned char>(v >> 8);
  d[at + 1] = static_cast<unsigned char>(v);
}
void put32(std::vector<unsigned char> &d, size_t at, uint32_t v) {
  put16(d, at, v >> 16);
  put16(d, at + 2, v & 0xFFFF);
}

// Offset and length of a table of a single-font file.
std::pair<size_t, size_t> table(const std::vector<unsigned char> &d, const char *tag) {
  // The table count sits at byte 4 and the directory starts at byte 12 with 16 bytes per table:
  // tag, checksum, offset, length. The second record therefore starts at 28, with its offset at 36
  // and its length at 40.
  const uint32_t n = be16(d, 4);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t rec = 12 + 16 * size_t{i};
    if (std::memcmp(&d[rec], tag, 4) == 0) return {be32(d, rec + 8), be32(d, rec + 12)};
  }
  // A missing tag gives offset and length 0, which callers do not check. They ask for tables the
  // intact font has.
  return {0, 0};
}

// View of the glyph offset table inside an image. It refers to the caller's bytes, so set changes
// the image itself, and the image must outlive the view. Glyph gi occupies the range from entry gi
// to entry gi + 1.
struct Loca {
  std::vector<unsigned char> &d;
  size_t at;
  bool wide;
  // The short form stores half the offset, so a stored 150 means byte 300. Writing an odd offset
  // in that form loses its last bit.
  uint32_t get(uint32_t gi) const { return wide ? be32(d, at + 4 * gi) : 2 * be16(d, at + 2 * gi); }
  void set(uint32_t gi, uint32_t v) {
    if (wide) put32(d, at + 4 * gi, v);
    else put16(d, at + 2 * gi, v / 2);
  }
};

Loca loca_of(std::vector<unsigned char> &d) {
  const size_t head = table(d, "head").first;
  // The 16-bit field at byte 50 of the head table selects the form: 0 for short offsets, otherwise
  // 32-bit ones.
  return {d, table(d, "loca").first, be16(d, head + 50) != 0};
}

TEST_F(TTEngine, TruncatedFontGivesAClearError) {
  std::vector<unsigned char> d = image_of(kArimo);
  // Keeps the first third of the file. Whether loading already fails depends on which tables lie
  // beyond the cut, so both outcomes are accepted as long as the error is reported.
  d.resize(d.size() / 3);
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  KWO_TT_FONT *f = kwo_tt::load_font("Arimo truncated", d, 0, 1, 1, false, MSG_SUPPRESS, &es);
  if (f) {
    // The directory survived the cut: the glyphs beyond it do not.
    ctx->font = f;
    KWO_tt_SetFontSize(ctx, 12.0f);
    int failed = 0;
    for (uint32_t c = 'A'; c <= 'z'; ++c) {
      // Cleared before each glyph, so that a code left by an earlier failure cannot satisfy the
      // check.
      std::memset(&es, 0, sizeof es);
      if (!KWO_tt_GetGlyph(f, c, 1, MSG_SUPPRESS, &es)) {
        ++failed;
        EXPECT_EQ(es.code, KWO_M_BAD_FONTFORMAT);
      }
    }
    EXPECT_GT(failed, 0);
  } else {
    EXPECT_EQ(es.code, KWO_M_BAD_FONTFORMAT);
    EXPECT_NE(std::string(es.msg).find("TrueType"), std::string::npos) << es.msg;
  }
  // Nothing of it at all, and bytes that are no font.
  for (const std::vector<unsigned char> &junk : {std::vector<unsigned char>{},
                                                  std::vector<unsigned char>(4096, 0x5A)}) {
    std::memset(&es, 0, sizeof es);
    EXPECT_EQ(kwo_tt::load_font("junk", junk, 0, 1, 1, false, MSG_SUPPRESS, &es), nullptr);
    EXPECT_EQ(es.code, KWO_M_BAD_FONTFORMAT);
  }
}

TEST_F(TTEngine, GlyphOffsetsOutsideTheTableGiveAClearError) {
  std::vector<unsigned char> d = image_of(kArimo);
  KWO_TT_FONT *ref = font("Arimo reference", kArimo);
  ASSERT_NE(ref, nullptr);
  const uint32_t gi = static_cast<uint32_t>(KWO_tt_GlyphIndex(ref, 'A'));
  const uint32_t gj = static_cast<uint32_t>(KWO_tt_GlyphIndex(ref, 'Z'));
  // Keeps the edited entries apart: A's end is entry gi + 1, and Z uses gj and gj + 1. If they
  // touched, one damage would overwrite the other.
  ASSERT_GT(gj, gi + 2);
  Loca loca = loca_of(d);
  const size_t glyf_len = table(d, "glyf").second;
  // Rounding down to a multiple of four loses at most 3 bytes, so the end stays more than 4000
  // bytes past the table. The entry is also the start of the following glyph, which the test does
  // not request.
  loca.set(gi + 1, static_cast<uint32_t>(glyf_len + 4096) & ~3u);  // A ends past the table
  // Both ends are read before either is written; otherwise the swap would store the same offset
  // twice.
  const uint32_t z0 = loca.get(gj), z1 = loca.get(gj + 1);
  loca.set(gj, z1);  // Z runs backwards
  loca.set(gj + 1, z0);
  KWO_TT_FONT *f = kwo_tt::load_font("Arimo bad offsets", d, 0, 1, 1, false, MSG_RET, nullptr);
  ASSERT_NE(f, nullptr);
  ctx->font = f;
  KWO_tt_SetFontSize(ctx, 12.0f);
  for (uint32_t c : {uint32_t{'A'}, uint32_t{'Z'}}) {
    KWO_MSG_ERRSTATE es;
    std::memset(&es, 0, sizeof es);
    EXPECT_EQ(KWO_tt_GetGlyph(f, c, 1, MSG_SUPPRESS, &es), nullptr) << char(c);
    EXPECT_EQ(es.code, KWO_M_BAD_FONTFORMAT) << char(c);
    EXPECT_NE(std::string(es.msg).find("glyph"), std::string::npos) << es.msg;
  }
  EXPECT_NE(KWO_tt_GetGlyph(f, 'M', 1, MSG_RET, nullptr), nullptr) << "the other glyphs still load";
  // In direct-graphics terms the failure raises instead.
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_tt_GetGlyph(f, 'A', 1, MSG_LONGJMP, nullptr); }), KWO_M_BAD_FONTFORMAT);
}

TEST_F(TTEngine, SelfReferencingCompositeGivesAClearError) {
  std::vector<unsigned char> d = image_of(kArimo);
  KWO_TT_FONT *ref = font("Arimo reference", kArimo);
  ASSERT_NE(ref, nullptr);
  Loca loca = loca_of(d);
  const size_t glyf = table(d, "glyf").first;
  // The first accented capital whose outline is made of components.
  uint32_t gi = 0, code = 0;
  for (uint32_t c = 0xC0; c <= 0xDD && !code; ++c) {
    const int64_t g = KWO_tt_GlyphIndex(ref, c);
    if (g <= 0) continue;
    const uint32_t at = loca.get(static_cast<uint32_t>(g));
    // The first comparison skips glyphs without an outline, whose offset already belongs to the
    // next glyph. A contour count of -1, stored as 0xFFFF, marks a composite.
    if (loca.get(static_cast<uint32_t>(g) + 1) > at && be16(d, glyf + at) == 0xFFFF) {
      gi = static_cast<uint32_t>(g);
      code = c;
    }
  }
  ASSERT_NE(code, 0u) << "no composite glyph among the accented capitals";
  // The glyph header takes 10 bytes and the first component's flags 2 more, so its glyph index is
  // at byte 12. Following it without a check would recurse forever.
  put16(d, glyf + loca.get(gi) + 12, gi);  // its first component is itself
  KWO_TT_FONT *f = kwo_tt::load_font("Arimo self composite", d, 0, 1, 1, false, MSG_RET, nullptr);
  ASSERT_NE(f, nullptr);
  ctx->font = f;
  KWO_tt_SetFontSize(ctx, 12.0f);
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  EXPECT_EQ(KWO_tt_GetGlyph(f, code, 1, MSG_SUPPRESS, &es), nullptr);
  EXPECT_EQ(es.code, KWO_M_BAD_FONTFORMAT);
  EXPECT_NE(KWO_tt_GetGlyph(f, 'A', 1, MSG_RET, nullptr), nullptr);
}

// Whether a file holds its tables whole (what the PDF library is handed):
// the shipped fonts do; each damage of a table count or offset is seen.
TEST(TTCheck, TablesWholeOrRefused) {
  for (const char *path : {kArimo, kTinos, kDejaVu}) EXPECT_TRUE(kwo_tt::sfnt_whole(image_of(path), 0)) << path;
  EXPECT_TRUE(kwo_tt::font_file_whole(kArimo, 0));
  EXPECT_FALSE(kwo_tt::font_file_whole("/nonexistent/font.ttf", 0));
  EXPECT_FALSE(kwo_tt::sfnt_whole(image_of(kArimo), 1)) << "a single font has no second face";
  // Finds the directory record of a table rather than the table itself, so a damage can alter the
  // stored offset at +8 or length at +12.
  auto record = [](const std::vector<unsigned char> &d, const char *tag) {
    for (uint32_t i = 0; i < be16(d, 4); ++i)
      if (std::memcmp(&d[12 + 16 * size_t{i}], tag, 4) == 0) return 12 + 16 * size_t{i};
    return size_t{0};
  };
  // One way to spoil an image. The function pointers take lambdas without captures, so the record
  // lookup has to be passed in as an argument.
  struct Damage {
    const char *what;
    void (*apply)(std::vector<unsigned char> &d, size_t (*rec)(const std::vector<unsigned char> &, const char *));
  };
  using Rec = size_t (*)(const std::vector<unsigned char> &, const char *);
  const Damage damages[] = {
      {"hhea read from offset 37", [](auto &d, Rec r) { put32(d, r(d, "hhea") + 8, 37); }},
      {"a table past the end", [](auto &d, Rec r) { put32(d, r(d, "glyf") + 12, static_cast<uint32_t>(d.size())); }},
      {"cut short", [](auto &d, Rec) { d.resize(d.size() / 2); }},
      {"no table directory", [](auto &d, Rec) { d.resize(10); }},
      {"a missing table", [](auto &d, Rec r) { std::memcpy(&d[r(d, "hmtx")], "zzzz", 4); }},
      {"more metrics than glyphs", [](auto &d, Rec r) { put16(d, table(d, "hhea").first + 34, be16(d, table(d, "maxp").first + 4) + 1); }},
      {"no metrics", [](auto &d, Rec r) { put16(d, table(d, "hhea").first + 34, 0); }},
      {"metrics table too short", [](auto &d, Rec r) { put32(d, r(d, "hmtx") + 12, 8); }},
      {"glyph offsets too few", [](auto &d, Rec r) { put32(d, r(d, "loca") + 12, 4); }},
      {"glyph offsets backwards", [](auto &d, Rec) {
         // Entry 5 now lies beyond entry 6, so glyph 5 would end before it starts.
         Loca l = loca_of(d);
         l.set(5, l.get(7));
       }},
      {"a glyph past its table", [](auto &d, Rec) {
         Loca l = loca_of(d);
         // The offset table has one entry more than there are glyphs, so entry n is the end of the
         // last glyph.
         const uint32_t n = be16(d, table(d, "maxp").first + 4);
         l.set(n, static_cast<uint32_t>(table(d, "glyf").second + 64));
       }},
      {"a character-map subtable outside", [](auto &d, Rec) { put32(d, table(d, "cmap").first + 8, 0x7FFFFFF0); }},
      {"a name record outside", [](auto &d, Rec) { put16(d, table(d, "name").first + 6 + 8, 0xFFFF); }},
      {"a header without its magic", [](auto &d, Rec) { put32(d, table(d, "head").first + 12, 0); }},
      {"a component past the glyphs", [](auto &d, Rec) {
         Loca l = loca_of(d);
         const size_t glyf = table(d, "glyf").first;
         const uint32_t n = be16(d, table(d, "maxp").first + 4);
         for (uint32_t g = 0; g < n; ++g)
           if (l.get(g + 1) > l.get(g) && be16(d, glyf + l.get(g)) == 0xFFFF) {
             // Valid glyph indices run from 0 to n - 1, so n is the smallest one out of range.
             put16(d, glyf + l.get(g) + 12, n);
             return;
           }
         ADD_FAILURE() << "no composite glyph";
       }},
  };
  for (const Damage &dm : damages) {
    // Starts from a fresh image each time, so a refusal can be put down to this one damage.
    std::vector<unsigned char> d = image_of(kArimo);
    dm.apply(d, +record);
    EXPECT_FALSE(kwo_tt::sfnt_whole(d, 0)) << dm.what;
  }
  // A collection of two: each face by its own directory; none past them.
  std::vector<unsigned char> one = image_of(kArimo), ttc(20);
  std::memcpy(ttc.data(), "ttcf", 4);
  put32(ttc, 4, 0x00010000);
  put32(ttc, 8, 2);
  put32(ttc, 12, 20);
  put32(ttc, 16, 20);
  // The tables' offsets move with the directory.
  for (uint32_t i = 0; i < be16(one, 4); ++i) put32(one, 12 + 16 * size_t{i} + 8, be32(one, 12 + 16 * size_t{i} + 8) + 20);
  ttc.insert(ttc.end(), one.begin(), one.end());
  EXPECT_TRUE(kwo_tt::sfnt_whole(ttc, 0));
  EXPECT_TRUE(kwo_tt::sfnt_whole(ttc, 1));
  EXPECT_FALSE(kwo_tt::sfnt_whole(ttc, 2));
  EXPECT_FALSE(kwo_tt::sfnt_whole(ttc, -1));
}

// ------------------------------------------------------------ strings

TEST_F(TTEngine, WalkStringFollowsTheCodePage) {
  const char bytes[] = "A\xE9";
  int32_t pos = 0;
  KWO_tt_SetCodePage(nullptr, 0);
  // Code page 0 takes one byte per character and reads it as unsigned, so E9 comes back as 233 and
  // not as a negative number. The position moves on with each call and becomes -1 at the end.
  EXPECT_EQ(KWO_tt_WalkString(nullptr, bytes, 2, &pos), 'A');
  EXPECT_EQ(KWO_tt_WalkString(nullptr, bytes, 2, &pos), 0xE9);
  EXPECT_EQ(KWO_tt_WalkString(nullptr, bytes, 2, &pos), -1);
  EXPECT_EQ(pos, -1);
  // Code page 1 takes four bytes per character, low byte first: B1 03 00 00 is 0x3B1. The ninth
  // byte starts a code that is not complete.
  const unsigned char codes[] = {0xB1, 0x03, 0, 0, 0x41, 0, 0, 0, 0x42};
  KWO_tt_SetCodePage(nullptr, 1);
  pos = 0;
  const char *c = reinterpret_cast<const char *>(codes);
  EXPECT_EQ(KWO_tt_WalkString(nullptr, c, 9, &pos), 0x3B1);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(KWO_tt_WalkString(nullptr, c, 9, &pos), 0x41);
  EXPECT_EQ(KWO_tt_WalkString(nullptr, c, 9, &pos), -1) << "a code cut short ends the run";
  KWO_tt_SetCodePage(nullptr, 0);
}

TEST_F(TTEngine, SymbolFontsReadTheSymbolEncoding) {
  KWO_TT_FONT *sym = nullptr;
  ASSERT_TRUE(kwo_tt_select_font(ctx, "Symbol"));
  sym = ctx->font;
  EXPECT_TRUE(sym->symbol);
  KWO_TT_FONT *dv = font("DejaVu reference", kDejaVu);
  ASSERT_NE(dv, nullptr);
  const struct {
    uint32_t byte, unicode;
  } cases[] = {{'a', 0x3B1}, {'W', 0x3A9}, {'p', 0x3C0}, {0xA5, 0x221E}, {0xB3, 0x2265}, {'1', '1'}};
  for (const auto &k : cases) {
    EXPECT_EQ(kwo_tt::symbol_to_unicode(k.byte), k.unicode);
    // Glyph indices can be compared across the two fonts because the name Symbol resolves to the
    // same DejaVu file. The symbol font translates the byte first, while the plain font takes the
    // Unicode value directly.
    EXPECT_EQ(KWO_tt_GlyphIndex(sym, k.byte), KWO_tt_GlyphIndex(dv, k.unicode)) << k.byte;
  }
  // Rules out that the comparisons above passed with the missing glyph on both sides.
  EXPECT_GT(KWO_tt_GlyphIndex(sym, 'a'), 0);
}

}  // namespace
