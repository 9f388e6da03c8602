// The TrueType glyph engine: character-map lookups with our own platform
// preference, metrics, outlines read by FreeType from the font image in
// font units and flattened here into contours in points, contour clean-up,
// triangulation through the tessellator, size groups and the one glyph
// cache of the process with a least-recently-used limit.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>

#include "devservices/truetype.h"
#include "kwo.h"
#include "kwo/prefs.h"
#include "kwo/tess.h"

namespace {

// Created by the first load_font and kept for every later font. A failed start puts it back to
// null, so the next load tries again.
FT_Library g_ft = nullptr;

// ------------------------------------------------------------ glyph cache

int g_limit = 256;
int g_count = 0;
// Counts uses over all fonts: both a new glyph and a renewed one take the next value, so a larger
// serial means a later use.
int32_t g_serial = 0;
KWO_TT_GLYPH *g_oldest = nullptr, *g_newest = nullptr;
KWO_TT_FONT *g_fonts = nullptr;
// Several names may lead to one font, since add_name enters further ones. The fonts themselves
// hang on the g_fonts list, so replacing an entry here frees nothing.
std::unordered_map<std::string, KWO_TT_FONT *> g_names;  // upper-cased names of the loaded fonts

std::string upper(const char *name) {
  std::string key = name ? name : "";
  for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Each conditional picks the pointer to patch: the neighbour's link, or the list end when there is
// no neighbour. The glyph must be on the list, because one with two null links would be taken for
// its only member and both ends would become null.
void use_unlink(KWO_TT_GLYPH *g) {
  (g->older ? g->older->newer : g_oldest) = g->newer;
  (g->newer ? g->newer->older : g_newest) = g->older;
  g->older = g->newer = nullptr;
}

void use_append(KWO_TT_GLYPH *g) {
  g->older = g_newest;
  g->newer = nullptr;
  (g_newest ? g_newest->newer : g_oldest) = g;
  g_newest = g;
}

// A use: the glyph gets the next serial and moves to the new end.
void renew(KWO_TT_GLYPH *g) {
  use_unlink(g);
  use_append(g);
  g->serial = ++g_serial;
}

// Takes the glyph out of the use list and its group's map before deleting it, as both hold bare
// pointers to it. Only for glyphs that were fully entered in the cache, since it also lowers the
// count.
void free_glyph(KWO_TT_GLYPH *g) {
  use_unlink(g);
  g->group->glyphs.erase(g->index);
  delete g->triangles;
  delete g->outline;
  delete g;
  --g_count;
}

// Evicts from the oldest end, whatever font or size the glyph belongs to. A pointer got from
// KWO_tt_GetGlyph therefore holds only until a later request or a smaller limit evicts the glyph.
void trim_glyphs(int keep) {
  while (g_count > keep && g_oldest) free_glyph(g_oldest);
}

// ------------------------------------------------------------ size groups

// Groups of all fonts, least recently used first. A font's current group is
// never evicted; the others are held to the glyph cache limit, so that text
// zoomed through many sizes keeps memory bounded.
KWO_TT_SIZE_GROUP *g_group_oldest = nullptr, *g_group_newest = nullptr;
int g_groups = 0;

void group_unlink(KWO_TT_SIZE_GROUP *s) {
  (s->older ? s->older->newer : g_group_oldest) = s->newer;
  (s->newer ? s->newer->older : g_group_newest) = s->older;
  s->older = s->newer = nullptr;
}

void group_append(KWO_TT_SIZE_GROUP *s) {
  s->newer = nullptr;
  s->older = g_group_newest;
  (g_group_newest ? g_group_newest->newer : g_group_oldest) = s;
  g_group_newest = s;
}

void group_touch(KWO_TT_SIZE_GROUP *s) {
  if (s == g_group_newest) return;
  group_unlink(s);
  group_append(s);
}

// The glyphs go first, while the group's map still exists: free_glyph erases each from that map,
// which is why the loop takes begin() afresh every time. The font's current pointer is not
// touched, so the caller must not pass a current group.
void free_group(KWO_TT_SIZE_GROUP *s) {
  while (!s->glyphs.empty()) free_glyph(s->glyphs.begin()->second);
  for (KWO_TT_SIZE_GROUP **p = &s->font->groups; *p; p = &(*p)->next)
    if (*p == s) {
      *p = s->next;
      break;
    }
  group_unlink(s);
  delete s;
  --g_groups;
}

// Walks from the oldest group and reads the newer link before the group can be freed. Current
// groups are passed over, so when many fonts each have one the count can stay above the limit.
void trim_groups() {
  KWO_TT_SIZE_GROUP *s = g_group_oldest;
  while (g_groups > g_limit && s) {
    KWO_TT_SIZE_GROUP *n = s->newer;
    if (s->font->current != s) free_group(s);
    s = n;
  }
}

// ------------------------------------------------------------ lead bytes

unsigned char g_lead[256];
// -2 means the table has not been filled yet; KWO_tt_WalkString then fills it for state 0.
int g_lead_state = -2;

// ------------------------------------------------------------ big-endian reads

struct Bytes {
  const unsigned char *p;
  size_t n;
  // Compares by subtraction, as at + len could wrap around for a large offset from the file.
  bool has(size_t at, size_t len) const { return at <= n && len <= n - at; }
  // A read outside the data gives 0 and does not fail, so lookups in a short table end in a zero
  // value and never touch memory past it.
  uint32_t u16(size_t at) const { return has(at, 2) ? (uint32_t{p[at]} << 8) | p[at + 1] : 0; }
  uint32_t u32(size_t at) const { return has(at, 4) ? (u16(at) << 16) | u16(at + 2) : 0; }
};

// The subtable of the character map the engine uses: platform 3 encoding 1,
// else the platform 1 encoding 0 one; -5 when there is neither.
int64_t choose_cmap(const std::vector<unsigned char> &cmap) {
  const Bytes b{cmap.data(), cmap.size()};
  const uint32_t n = b.u16(2);
  int64_t fallback = -5;
  for (uint32_t i = 0; i < n && b.has(4 + 8 * size_t{i}, 8); ++i) {
    const size_t rec = 4 + 8 * size_t{i};
    const uint32_t platform = b.u16(rec), encoding = b.u16(rec + 2), off = b.u32(rec + 4);
    // A record whose offset leaves no room for the subtable's format word is passed over, so a
    // later usable record can still be chosen.
    if (!b.has(off, 2)) continue;
    // The first such record is only remembered, because a platform 3 encoding 1 record further on
    // still wins.
    if (platform == 1 && encoding == 0 && fallback < 0) fallback = off;
    if (platform == 3 && encoding == 1) return off;
  }
  return fallback;
}

// Gives the glyph index, 0 for a character the subtable does not map, -5 without a subtable and -4
// for a format other than 0, 4 and 6. The index is not checked against the glyph count here;
// KWO_tt_GlyphIndex does that.
int64_t cmap_lookup(const KWO_TT_FONT *f, uint32_t code) {
  if (f->cmap_sub < 0) return -5;
  const Bytes b{f->cmap.data(), f->cmap.size()};
  const size_t s = static_cast<size_t>(f->cmap_sub);
  switch (b.u16(s)) {
    case 0: {
      const uint32_t len = b.u16(s + 2);
      return code < 256 && 6 + code < len && b.has(s + 6 + code, 1) ? f->cmap[s + 6 + code] : 0;
    }
    case 4: {
      // Twice the segment count, which is also the byte length of each of the four parallel
      // arrays; hence i steps by 2 and serves as a byte offset into all of them. The extra 2 after
      // the end codes skips a padding word.
      const size_t segx2 = b.u16(s + 6);
      const size_t ends = s + 14, starts = ends + segx2 + 2, deltas = starts + segx2, ranges = deltas + segx2;
      if (!b.has(ranges, segx2)) return 0;
      for (size_t i = 0; i + 1 < segx2; i += 2) {
        // Segments are sorted by end code, so the first one ending at or after the code is the
        // only one that can hold it. If that one starts later, the code lies in a gap and maps to
        // 0.
        if (b.u16(ends + i) < code) continue;
        const uint32_t start = b.u16(starts + i);
        if (start > code) return 0;
        const uint32_t delta = b.u16(deltas + i), ro = b.u16(ranges + i);
        // The delta works modulo 65536, which lets it act as a negative number: code 65 with delta
        // 65500 gives 65565, masked to glyph 29.
        if (ro == 0) return (code + delta) & 0xFFFF;
        // The range offset counts from its own place in the array, so i is added as well. With i =
        // 2, an offset of 4 and the second code of the segment, the glyph is read at ranges + 2 +
        // 4 + 2.
        const size_t at = ranges + i + ro + 2 * size_t{code - start};
        if (!b.has(at, 2)) return 0;
        const uint32_t g = b.u16(at);
        return g ? (g + delta) & 0xFFFF : 0;
      }
      return 0;
    }
    case 6: {
      const uint32_t first = b.u16(s + 6), count = b.u16(s + 8);
      return code >= first && code - first < count ? b.u16(s + 10 + 2 * size_t{code - first}) : 0;
    }
    default:
      return -4;
  }
}

// Font units to 16.16 fractions of an em: 1024 units of 2048 give 32768, half an em. The product
// is formed in 64 bits, the quotient is cut toward zero, and upem must not be 0.
int32_t em_fixed(long v, long upem) { return static_cast<int32_t>((static_cast<int64_t>(v) * 65536) / upem); }

// Points and metrics arrive as whole font units, so one face serves every size group and needs no
// size set in FreeType; build_outline does the scaling.
const int kLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// Whether the glyph's data range lies inside the glyph table, in order
// (FreeType would read a range past it as an empty glyph).
bool glyph_range_ok(const KWO_TT_FONT *f, uint32_t gi) {
  const Bytes b{f->loca.data(), f->loca.size()};
  const size_t w = f->loca_long ? 4 : 2;
  // A glyph's data ends where the next entry begins, so entry gi + 1 must be present too. Short
  // entries hold half the offset: for glyph 3, the words at bytes 6 and 8 with values 50 and 80
  // mean the range 100 to 160. Equal offsets are an empty glyph and pass.
  if (!b.has((size_t{gi} + 1) * w, w)) return false;
  const uint64_t at = f->loca_long ? b.u32(gi * w) : uint64_t{b.u16(gi * w)} * 2;
  const uint64_t end = f->loca_long ? b.u32((gi + 1) * w) : uint64_t{b.u16((gi + 1) * w)} * 2;
  return at <= end && end <= f->glyf_length;
}

// Asks for the length with a null buffer first, then reads. On failure the vector is left empty;
// load_font relies on this, since an empty cmap leads to -5 from choose_cmap and an empty loca
// makes glyph_range_ok refuse every glyph.
bool read_table(FT_Face face, FT_ULong tag, std::vector<unsigned char> *out) {
  FT_ULong len = 0;
  out->clear();
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len) != 0 || len == 0) return false;
  out->resize(len);
  if (FT_Load_Sfnt_Table(face, tag, 0, out->data(), &len) == 0) return true;
  out->clear();
  return false;
}

// Loads a glyph's outline in font units and fills its metrics; false when
// FreeType cannot read it or the font lacks the tables.
bool load_glyph(KWO_TT_FONT *f, uint32_t gi, int32_t m[8]) {
  // The outline stays in the face's single glyph slot, where build_outline reads it. No other
  // glyph of this face may be loaded between the two calls.
  FT_Face face = f->face;
  const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const long upem = face->units_per_EM;
  if (!hhea || upem <= 0 || !glyph_range_ok(f, gi)) return false;
  if (FT_Load_Glyph(face, gi, kLoadFlags) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  const FT_Outline &o = face->glyph->outline;
  FT_BBox box{0, 0, 0, 0};
  // The control box also covers off-curve points, so it can be larger than the drawn shape. A
  // glyph without points keeps a box of zeros.
  if (o.n_points > 0) FT_Outline_Get_CBox(&o, &box);
  m[0] = em_fixed(hhea->Ascender, upem);
  m[1] = em_fixed(hhea->Descender, upem);
  m[2] = em_fixed(face->glyph->metrics.horiAdvance, upem);
  m[3] = em_fixed(face->glyph->metrics.horiBearingX, upem);
  m[4] = em_fixed(box.xMin, upem);
  m[5] = em_fixed(box.xMax, upem);
  m[6] = em_fixed(box.yMin, upem);
  m[7] = em_fixed(box.yMax, upem);
  return true;
}

// ------------------------------------------------------------ flattening

struct Pt {
  double x, y;
  bool operator==(const Pt &o) const { return x == o.x && y == o.y; }
};

// Contours as they are recorded, with the clean-up of each new point: a
// point equal to the previous or the first is dropped, and a small loop
// where the last two segments cross is cut at the crossing.
struct Recorder {
  std::vector<std::vector<Pt>> contours;
  void begin(Pt p) { contours.push_back({p}); }
  void add(Pt p) {
    auto &c = contours.back();
    // Dropping a point equal to the first also drops the closing point walk_contour sends, so
    // contours are stored open and their last edge is implied.
    if (p == c.back() || p == c.front()) return;
    c.push_back(p);
    const size_t k = c.size() - 1;
    if (c.size() < 4) return;
    // Tests segment a-b against p2-q; t and u are the positions of the crossing along each. For a
    // (0,0), b (10,10), p2 (10,0), q (0,10), den is 200 and t and u are 0.5, so the crossing (5,5)
    // replaces b, q replaces p2, and the contour runs a, (5,5), q. Parallel segments have den 0
    // and are left alone.
    const Pt a = c[k - 3], b = c[k - 2], p2 = c[k - 1], q = c[k];
    const double rx = b.x - a.x, ry = b.y - a.y, sx = q.x - p2.x, sy = q.y - p2.y;
    const double den = rx * sy - ry * sx;
    if (den == 0) return;
    const double t = ((p2.x - a.x) * sy - (p2.y - a.y) * sx) / den;
    const double u = ((p2.x - a.x) * ry - (p2.y - a.y) * rx) / den;
    if (t < 0 || t > 1 || u < 0 || u > 1) return;
    c[k - 2] = {std::trunc(a.x + t * rx), std::trunc(a.y + t * ry)};
    c[k - 1] = c[k];
    c.pop_back();
  }
  // A quadratic piece in 2 to 4 lines: split at depth 3, at depth 2 only
  // when its ends lie more than one point apart (values are 16.16 points).
  void curve(Pt p0, Pt c, Pt p2, int depth) {
    // Only the end of a piece is added, because its start is already in the contour as the end of
    // the piece before.
    const bool straight = depth == 1 || (depth == 2 && std::hypot(p2.x - p0.x, p2.y - p0.y) <= 65536.0);
    if (straight) {
      add(p2);
      return;
    }
    // Halving the control polygon gives a point on the curve: ends (0,0) and (8,0) with control
    // (4,8) give m0 (2,4), m1 (6,4) and mid (4,4). Each half is again a quadratic with its own
    // control point.
    const Pt m0{(p0.x + c.x) / 2, (p0.y + c.y) / 2}, m1{(c.x + p2.x) / 2, (c.y + p2.y) / 2};
    const Pt mid{(m0.x + m1.x) / 2, (m0.y + m1.y) / 2};
    curve(p0, m0, mid, depth - 1);
    curve(mid, m1, p2, depth - 1);
  }
};

// Walks one contour as a quadratic B-spline.
void walk_contour(Recorder &r, const std::vector<Pt> &p, const std::vector<bool> &on) {
  const size_t n = p.size();
  if (n == 0) return;
  Pt start;
  std::vector<size_t> seq;
  // Drawing must begin on the curve. That is the first point if it is on the curve, else the last,
  // else the midpoint between these two off-curve points. In all three cases seq ends with the
  // start, so a pending control point still gets its closing curve.
  if (on[0]) {
    start = p[0];
    for (size_t i = 1; i < n; ++i) seq.push_back(i);
    seq.push_back(0);
  } else if (on[n - 1]) {
    start = p[n - 1];
    for (size_t i = 0; i < n; ++i) seq.push_back(i);
  } else {
    start = {(p[n - 1].x + p[0].x) / 2, (p[n - 1].y + p[0].y) / 2};
    for (size_t i = 0; i < n; ++i) seq.push_back(i);
    seq.push_back(SIZE_MAX);  // back to the implied start
  }
  r.begin(start);
  Pt cur = start, ctrl{};
  bool have_ctrl = false;
  for (size_t i : seq) {
    const bool is_on = i == SIZE_MAX || on[i];
    const Pt q = i == SIZE_MAX ? start : p[i];
    if (is_on) {
      if (have_ctrl) r.curve(cur, ctrl, q, 3);
      else r.add(q);
      cur = q;
      have_ctrl = false;
    } else if (have_ctrl) {
      // Two off-curve points in a row imply an on-curve point halfway between them; the curve ends
      // there and the next one starts from it.
      const Pt m{(ctrl.x + q.x) / 2, (ctrl.y + q.y) / 2};
      r.curve(cur, ctrl, m, 3);
      cur = m;
      ctrl = q;
    } else {
      ctrl = q;
      have_ctrl = true;
    }
  }
}

// Equal neighbours (cyclically) removed, contours through one point twice
// split there, contours of fewer than three points dropped.
std::vector<std::vector<Pt>> clean_contours(std::vector<std::vector<Pt>> in) {
  std::vector<std::vector<Pt>> out;
  // Pieces of a split go back on the work list, so a contour with several repeated points is split
  // until none is left. This ends because both pieces are shorter than the whole.
  while (!in.empty()) {
    std::vector<Pt> c = std::move(in.back());
    in.pop_back();
    std::vector<Pt> d;
    for (const Pt &q : c)
      if (d.empty() || !(q == d.back())) d.push_back(q);
    while (d.size() > 1 && d.back() == d.front()) d.pop_back();
    bool split = false;
    for (size_t i = 0; i < d.size() && !split; ++i)
      for (size_t j = i + 1; j < d.size(); ++j)
        if (d[i] == d[j]) {
          // The loop from i up to j becomes one contour and the rest, wrapped round the end, the
          // other. A B C B D splits into B C, later dropped for having two points, and B D A.
          std::vector<Pt> a(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(j));
          std::vector<Pt> b(d.begin() + static_cast<std::ptrdiff_t>(j), d.end());
          b.insert(b.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(i));
          in.push_back(std::move(a));
          in.push_back(std::move(b));
          split = true;
          break;
        }
    if (!split && d.size() >= 3) out.push_back(std::move(d));
  }
  // Contours were taken from the back of the list, so reversing restores their original order.
  std::reverse(out.begin(), out.end());
  return out;
}

// The flattened outline of the glyph FreeType has loaded, in points at the
// group's size; false for a format the engine does not take (cubic
// outlines). An empty glyph leaves the outline NULL.
bool build_outline(KWO_TT_FONT *f, KWO_TT_GLYPH *g) {
  const FT_Outline &o = f->face->glyph->outline;
  const long upem = f->face->units_per_EM;
  // 16.16 points exactly in integers while they hold the product; a size
  // too large for that (or no size at all) in doubles.
  const double s16 = static_cast<double>(g->group->size) * 65536.0;
  // Below this bound the rounded size fits an int64_t. A size that is not a number fails the
  // comparison too and takes the path in doubles.
  const bool exact = std::fabs(s16) < 9.0e15;
  const int64_t size16 = exact ? std::llround(s16) : 0;
  auto scaled = [&](int64_t e) {
    int64_t prod;
    // The shift rounds down, as floor does in the other branch, so both treat negative coordinates
    // alike. Half an em (32768) at size 12 (786432) gives 393216, which is 6 points in 16.16.
    if (exact && !__builtin_mul_overflow(e, size16, &prod)) return static_cast<double>(prod >> 16);
    return std::floor(static_cast<double>(e) * s16 / 65536.0);
  };
  Recorder r;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int last = o.contours[c];
    // Contour ends must rise and stay within the points; otherwise the loop below would read
    // outside the outline. Nothing has been allocated for the glyph yet, so returning here leaks
    // nothing.
    if (last < first || last >= o.n_points) return false;
    std::vector<Pt> p;
    std::vector<bool> on;
    for (int i = first; i <= last; ++i) {
      const int tag = FT_CURVE_TAG(o.tags[i]);
      if (tag == FT_CURVE_TAG_CUBIC) return false;
      // font units to 16.16 em, then times the size: 16.16 points
      const int64_t ex = em_fixed(o.points[i].x, upem), ey = em_fixed(o.points[i].y, upem);
      p.push_back({scaled(ex), scaled(ey)});
      on.push_back(tag == FT_CURVE_TAG_ON);
    }
    walk_contour(r, p, on);
    first = last + 1;
  }
  const auto contours = clean_contours(std::move(r.contours));
  if (contours.empty()) return true;
  auto *pts = new KWO_TT_POINTS;
  pts->ncontours = static_cast<int32_t>(contours.size());
  for (const auto &c : contours) {
    pts->counts.push_back(static_cast<int32_t>(c.size()));
    for (const Pt &q : c) {
      pts->xyz.push_back(static_cast<float>(q.x / 65536.0));
      pts->xyz.push_back(static_cast<float>(q.y / 65536.0));
      pts->xyz.push_back(0.0f);
    }
  }
  g->outline = pts;
  return true;
}

// All contours to the tessellator as one polygon set; its triangles become
// the glyph's and the vertices it adds join the points.
void triangulate(KWO_TT_GLYPH *g) {
  KWO_TT_POINTS *pts = g->outline;
  // Runs once per glyph: a triangle list already there, even an empty one, stops it. This matters
  // because a second run would append the created vertices again.
  if (!pts || g->triangles) return;
  const size_t nv = pts->xyz.size() / 3;
  std::vector<double> verts(pts->xyz.begin(), pts->xyz.end());
  std::vector<KWO_LONG> conn;
  size_t at = 0;
  // Builds the list of count and point numbers: contours of 3 and 4 points give 3, 0, 1, 2, 4, 3,
  // 4, 5, 6.
  for (int32_t n : pts->counts) {
    conn.push_back(n);
    for (int32_t i = 0; i < n; ++i) conn.push_back(static_cast<KWO_LONG>(at++));
  }
  void *tess = KWO_MesaTessInit(1);
  // Triangles stay null here, so a later request tries again, while a tessellation that gives no
  // list leaves an empty set and is not repeated.
  if (!tess) return;
  KWO_MesaTessBegin(tess);
  KWO_MesaTessContour_d(tess, verts.data(), conn.data(), static_cast<KWO_LONG>(conn.size()), 0);
  KWO_LONG len = 0, ncreated = 0;
  double *created = nullptr;
  KWO_LONG *list = KWO_MesaTessEnd(tess, static_cast<KWO_LONG>(nv), &len, &created, &ncreated, nullptr, 0,
                                   MSG_SUPPRESS, nullptr);
  KWO_MesaTessCleanup(tess);
  // An outline GLU gives up on keeps no triangles, never a partial fill.
  auto *t = new KWO_TT_TRIANGLES;
  if (list) {
    // Created vertices follow the nv contour points, so triangle indexes from nv on refer to them.
    // The counts are not changed: xyz may hold more points than the contours add up to, and
    // outline code must go by the counts.
    for (KWO_LONG j = 0; j < ncreated; ++j)
      for (int k = 0; k < 3; ++k) pts->xyz.push_back(static_cast<float>(k < 2 ? created[3 * j + k] : 0.0));
    const KWO_LONG total = static_cast<KWO_LONG>(nv) + ncreated;
    for (KWO_LONG i = 0; i < len;) {
      const KWO_LONG n = list[i];
      // A record with a negative length or one running past the list ends the reading. A record
      // that is not a triangle, or that names a missing point, is only skipped by its length.
      if (n < 0 || i + 1 + n > len) break;
      bool ok = n == 3;
      for (KWO_LONG k = 1; ok && k <= 3; ++k) ok = list[i + k] >= 0 && list[i + k] < total;
      if (ok) {
        t->conn.push_back(3);
        for (KWO_LONG k = 1; k <= 3; ++k) t->conn.push_back(static_cast<int32_t>(list[i + k]));
      }
      i += 1 + n;
    }
    KWO_MemFree(list);
  }
  if (created) KWO_MemFree(created);
  g->triangles = t;
}

void bad_format(const char *what, int action, KWO_MSG_ERRSTATE *es) {
  KWO_MessageSyscode2(KWO_M_BAD_FONTFORMAT, 0, 0, action, es, what, "TrueType");
}

// Character nodes of a size are a cache of map lookups: more than this many
// distinct codes start the table afresh.
constexpr size_t kMaxChars = 4096;

void reload_limit() {
  const int v = KWO_PrefValueKWO_GR_TTCACHESIZE();
  KWO_tt_SetCacheSize(nullptr, v > 0 ? v : 256);
}

}  // namespace

namespace kwo_tt {

KWO_TT_FONT *find_loaded(const char *name) {
  auto it = g_names.find(upper(name));
  return it == g_names.end() ? nullptr : it->second;
}

KWO_TT_FONT *find_file(const std::string &path, int face, float hfactor, float vfactor, bool symbol) {
  // The same defaults as in load_font, so a factor of 0 finds a font stored with 1. load_font
  // leaves the path empty, and a font can be found here only once its path has been set.
  const float h = hfactor > 0 ? hfactor : 1.0f, v = vfactor > 0 ? vfactor : 1.0f;
  for (KWO_TT_FONT *f = g_fonts; f; f = f->next)
    if (!path.empty() && f->path == path && f->face_index == face && f->hfactor == h && f->vfactor == v &&
        f->symbol == symbol)
      return f;
  return nullptr;
}

void add_name(const char *name, KWO_TT_FONT *font) { g_names[upper(name)] = font; }

KWO_TT_FONT *load_font(const char *name, std::vector<unsigned char> image, int face, float hfactor, float vfactor,
                       bool symbol, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!g_ft && FT_Init_FreeType(&g_ft) != 0) {
    g_ft = nullptr;
    KWO_MessageSyscode2(KWO_M_BAD_FONTSTATUS, 0, 0, action, errstate, "TrueType");
    return nullptr;
  }
  auto *f = new KWO_TT_FONT;
  // FreeType reads from this buffer for as long as the face lives and makes no copy, so the image
  // must be in its final place before the face is opened and must not be changed or resized
  // afterwards.
  f->data = std::move(image);
  FT_Face ft = nullptr;
  FT_ULong glyf = 0;
  if (f->data.empty() ||
      FT_New_Memory_Face(g_ft, f->data.data(), static_cast<FT_Long>(f->data.size()), face, &ft) != 0 ||
      !FT_IS_SFNT(ft) || ft->units_per_EM == 0 || FT_Load_Sfnt_Table(ft, TTAG_glyf, 0, nullptr, &glyf) != 0 ||
      !FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA)) {
    // The face goes before the font, since it still refers to the font's data.
    if (ft) FT_Done_Face(ft);
    delete f;
    bad_format("font file", action, errstate);
    return nullptr;
  }
  f->face = ft;
  f->face_index = face;
  f->hfactor = hfactor > 0 ? hfactor : 1.0f;
  f->vfactor = vfactor > 0 ? vfactor : 1.0f;
  f->symbol = symbol;
  f->name = upper(name);
  read_table(ft, TTAG_cmap, &f->cmap);
  f->cmap_sub = choose_cmap(f->cmap);
  const auto *head = static_cast<const TT_Header *>(FT_Get_Sfnt_Table(ft, FT_SFNT_HEAD));
  f->loca_long = head && head->Index_To_Loc_Format != 0;
  f->glyf_length = glyf;
  read_table(ft, TTAG_loca, &f->loca);
  // The new font has no size group yet; KWO_tt_GetGlyph refuses it until KWO_tt_SetFontSize has
  // made one current.
  f->next = g_fonts;
  g_fonts = f;
  g_names[f->name] = f;
  return f;
}

void cache_stats(int *glyphs, int *groups) {
  if (glyphs) *glyphs = g_count;
  if (groups) *groups = g_groups;
}

}  // namespace kwo_tt

extern "C" {

void KWO_tt_Init(void) {
  KWO_tt_SetCodePage(nullptr, 0);
  KWO_PrefRegCommitCBKWO_GR_TTCACHESIZE(reload_limit);
  reload_limit();
  extern const KWO_DS_FONT_ENGINE kwo_tt_layout_engine;
  KWO_DSSetFontEngine(KWO_DS_FONT_TRUETYPE, &kwo_tt_layout_engine);
}

// The limit belongs to the process, not to the context, and bounds glyphs and size groups alike.
// It is at least 1, so KWO_tt_GetGlyph can trim to one below it and still have room for the new
// glyph.
void KWO_tt_SetCacheSize(KWO_TT_CONTEXT *, int size) {
  g_limit = size < 2 ? 1 : size;
  trim_glyphs(g_limit);
  trim_groups();
}

// Fills the table with the kind of each lead byte: 2 starts a four-byte character, 0 and 3 are
// single bytes. A positive state makes every byte a 2, a negative one a 0, and state 0 marks bytes
// above 127 with 3, which the walker treats like 0.
void KWO_tt_SetCodePage(KWO_TT_CONTEXT *, int state) {
  if (state == g_lead_state) return;
  g_lead_state = state;
  for (int b = 0; b < 256; ++b)
    g_lead[b] = static_cast<unsigned char>(state < 0 ? 0 : state > 0 ? 2 : b > 127 ? 3 : 0);
}

// Reads the character at *pos and moves *pos past it, or sets it to -1 at the end of the text.
// Callers must test *pos and not the result, because four bytes of 255 also read as -1.
int32_t KWO_tt_WalkString(KWO_TT_CONTEXT *, const char *text, int32_t length, int32_t *pos) {
  if (g_lead_state == -2) KWO_tt_SetCodePage(nullptr, 0);
  const int32_t at = *pos;
  if (!text || at < 0 || at >= length) {
    *pos = -1;
    return -1;
  }
  const auto *u = reinterpret_cast<const unsigned char *>(text);
  switch (g_lead[u[at]]) {
    case 1:  // a double-byte code page is never the process's here
      if (at + 1 >= length) break;
      *pos = at + 2;
      return 0;
    case 2:
      // An incomplete last character ends the walk: at 4 in a text of 7 bytes only three are left.
      // Complete ones are read low byte first, so 65, 0, 0, 0 is code 65.
      if (at + 3 >= length) break;
      *pos = at + 4;
      return static_cast<int32_t>(u[at] | (uint32_t{u[at + 1]} << 8) | (uint32_t{u[at + 2]} << 16) |
                                  (uint32_t{u[at + 3]} << 24));
    default:  // single bytes; above 127 the process code page is Latin-1
      *pos = at + 1;
      return u[at];
  }
  *pos = -1;
  return -1;
}

int64_t KWO_tt_GlyphIndex(KWO_TT_FONT *font, uint32_t code) {
  if (!font) return -5;
  // Symbol bytes are turned into Unicode before the lookup; a byte without a counterpart is looked
  // up as it is.
  if (font->symbol && code < 256) {
    const uint32_t u = kwo_tt::symbol_to_unicode(code);
    if (u) code = u;
  }
  const int64_t gi = cmap_lookup(font, code);
  if (gi < 0) return gi;
  return gi < font->face->num_glyphs ? gi : -6;
}

int KWO_tt_GetGlyphMetrics(KWO_TT_FONT *font, uint32_t glyph, int font_wide, int32_t out[8]) {
  if (!font || !out) return -1;
  // This loads the glyph into the face's slot and replaces the outline that was there.
  if (!font_wide) return load_glyph(font, glyph, out) ? 0 : -1;
  FT_Face face = font->face;
  const auto *hhea = static_cast<const TT_HoriHeader *>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const long upem = face->units_per_EM;
  if (!hhea || upem <= 0) return -1;
  const long v[8] = {hhea->Ascender,   hhea->Descender, static_cast<long>(hhea->advance_Width_Max),
                     hhea->min_Left_Side_Bearing, face->bbox.xMin, face->bbox.xMax, face->bbox.yMin,
                     face->bbox.yMax};
  for (int i = 0; i < 8; ++i) out[i] = em_fixed(v[i], upem);
  return 0;
}

// Goes from code to glyph index to cached glyph within the font's current size group, loading only
// on a miss. Codes that map to the same index share one glyph, whose code field keeps the
// character it was first made for.
KWO_TT_GLYPH *KWO_tt_GetGlyph(KWO_TT_FONT *font, uint32_t code, int triangulate_it, int action,
                              KWO_MSG_ERRSTATE *errstate) {
  if (!font || !font->current) {
    KWO_MessageSyscode2(KWO_M_BAD_FONTSTATUS, 0, 0, action, errstate, "TrueType");
    return nullptr;
  }
  KWO_TT_SIZE_GROUP *s = font->current;
  group_touch(s);
  uint32_t gi;
  auto it = s->chars.find(code);
  if (it != s->chars.end()) {
    gi = it->second;
  } else {
    const int64_t idx = KWO_tt_GlyphIndex(font, code);
    if (idx < 0) {
      bad_format("glyph table", action, errstate);
      return nullptr;
    }
    // Only the code lookups are thrown away; the glyphs stay cached under their indexes.
    if (s->chars.size() >= kMaxChars) s->chars.clear();
    gi = static_cast<uint32_t>(idx);
    s->chars.emplace(code, gi);
  }
  auto git = s->glyphs.find(gi);
  if (git != s->glyphs.end()) {
    KWO_TT_GLYPH *g = git->second;
    // A glyph first asked for without triangles gets them here, from its stored outline.
    if (triangulate_it) triangulate(g);
    renew(g);
    return g;
  }
  // Makes room before the glyph is created, so the count never passes the limit and the new glyph
  // cannot be the one evicted.
  trim_glyphs(g_limit - 1);
  auto *g = new KWO_TT_GLYPH;
  g->group = s;
  g->index = gi;
  g->code = static_cast<int16_t>(code & 0xFFFF);
  if (!load_glyph(font, gi, g->metrics) || !build_outline(font, g)) {
    // The glyph is not yet in the map, the use list or the count, so it is deleted directly;
    // free_glyph would unlink and count down something never entered.
    delete g->outline;
    delete g;
    bad_format("glyph outline", action, errstate);
    return nullptr;
  }
  s->glyphs.emplace(gi, g);
  ++g_count;
  use_append(g);
  g->serial = ++g_serial;
  if (triangulate_it) triangulate(g);
  return g;
}

void KWO_tt_SetFontSize(KWO_TT_CONTEXT *ctx, float size) {
  if (!ctx) return;
  if (!ctx->font && !KWO_tt_SetFont(ctx, "Helvetica")) return;
  KWO_TT_FONT *f = ctx->font;
  if (!f) return;
  // p is the address of the link to follow or change, so inserting needs no special case for the
  // head. With groups 8 and 12, a request for 10 stops at the link to 12 and puts the new group
  // there; *p is then the wanted group either way.
  KWO_TT_SIZE_GROUP **p = &f->groups;
  while (*p && (*p)->size < size) p = &(*p)->next;
  if (!*p || (*p)->size != size) {
    auto *s = new KWO_TT_SIZE_GROUP;
    s->font = f;
    s->size = size;
    s->next = *p;
    *p = s;
    group_append(s);
    ++g_groups;
  }
  // Must come before trim_groups, which spares only current groups: the new group is safe from
  // eviction, and the font's previous one may now go.
  f->current = *p;
  group_touch(f->current);
  trim_groups();
}

int KWO_tt_Advance(const void *font, uint32_t code, double *em) {
  // The pointer is compared with the loaded fonts before it is used, so one that belongs to
  // something else is never followed and gives 0.
  for (KWO_TT_FONT *f = g_fonts; f; f = f->next) {
    if (f != font) continue;
    const int64_t g = KWO_tt_GlyphIndex(f, code);
    int32_t m[8];
    // A character without a glyph is measured as glyph 0. The metrics come straight from the font
    // and not from the cache, so no size needs to be set. An advance of 36864 with a vertical
    // factor of 1 gives 0.5625 em.
    if (KWO_tt_GetGlyphMetrics(f, static_cast<uint32_t>(g > 0 ? g : 0), 0, m) != 0) return 0;
    *em = m[2] / 65536.0 / (f->vfactor > 0 ? f->vfactor : 1.0);
    return 1;
  }
  return 0;
}

void KWO_tt_StringExtent(KWO_TT_CONTEXT *ctx, KWO_TT_FONT *font, const char *text, int32_t length,
                         int16_t vertical, KWO_TEXT_EXTENT *out) {
  if (!font && ctx) font = ctx->font;
  if (!font || !font->current) {
    KWO_Message(KWO_M_BAD_FONTSTATUS, MSG_RET, "TrueType");
    return;
  }
  std::memset(out, 0, sizeof *out);
  // Turns em fractions into the caller's unit. load_font stores only positive factors, so the
  // division is sound.
  const double f = font->current->scale / (vertical ? font->vfactor : font->hfactor);
  const bool empty = !text || length <= 0;
  double R[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double pen = 0;
  bool first = true;
  int32_t pos = 0;
  for (;;) {
    int32_t code;
    if (empty) {
      // Empty text is measured as one space to get the font's ascender and descender; the other
      // six values are zeroed after the loop.
      code = ' ';
    } else {
      code = KWO_tt_WalkString(ctx, text, length, &pos);
      if (pos < 0) break;
    }
    KWO_TT_GLYPH *g = KWO_tt_GetGlyph(font, static_cast<uint32_t>(code), 1, MSG_LONGJMP, nullptr);
    if (!g) {
      KWO_Message(KWO_M_NO_FONTMETRICS, MSG_RET, font->name.empty() ? "<unknown>" : font->name.c_str());
      return;
    }
    double m[8];
    // The metrics are copied at once, because the next request may evict this glyph.
    for (int i = 0; i < 8; ++i) m[i] = g->metrics[i] / 65536.0;
    if (first) {
      R[0] = m[0];
      R[1] = m[1];
      R[3] = m[3];
      R[4] = m[4];
      R[5] = m[5];
      // The extent holds the top before the bottom, whereas the metrics hold yMin before yMax, so
      // the two change places.
      R[6] = m[7];
      R[7] = m[6];
      pen = m[2];
      first = false;
    } else {
      // The box is shifted by the pen before it is merged, and the pen moves on afterwards. Two
      // glyphs with advance 0.5 and a box from 0.05 to 0.45 give left 0.05, right 0.95 and a total
      // advance of 1.
      R[4] = std::min(R[4], pen + m[4]);
      R[5] = std::max(R[5], pen + m[5]);
      R[6] = std::max(R[6], m[7]);
      R[7] = std::min(R[7], m[6]);
      pen += m[2];
    }
    if (empty) break;
  }
  R[2] = pen;
  if (empty) R[2] = R[3] = R[4] = R[5] = R[6] = R[7] = 0;
  for (int i = 0; i < 8; ++i) out->e[i] = static_cast<float>(f * R[i]);
}

}  // extern "C"
