// Whether a TrueType file image holds its tables whole: every table the
// glyph engine and the PDF library read lies inside the file, and the
// counts in one table agree with the sizes of the others (metrics for as
// many glyphs as the font has, glyph offsets inside the glyph table,
// character-map and name records inside their tables, components of
// composite glyphs naming glyphs that exist). A file that fails is refused
// before anything reads it by those counts.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "devservices/truetype.h"

namespace {

struct Bytes {
  const unsigned char *p;
  uint64_t n;
  bool has(uint64_t off, uint64_t len) const { return off <= n && len <= n - off; }
  uint32_t u16(uint64_t off) const { return static_cast<uint32_t>(p[off] << 8 | p[off + 1]); }
  uint32_t u32(uint64_t off) const {
    return static_cast<uint32_t>(p[off]) << 24 | static_cast<uint32_t>(p[off + 1]) << 16 | u16(off + 2);
  }
  // The part [off, off + len), or an empty part when it is not all there.
  Bytes part(uint64_t off, uint64_t len) const { return has(off, len) ? Bytes{p + off, len} : Bytes{p, 0}; }
};

constexpr uint32_t tag(const char t[5]) {
  return static_cast<uint32_t>(t[0]) << 24 | static_cast<uint32_t>(t[1]) << 16 | static_cast<uint32_t>(t[2]) << 8 |
         static_cast<uint32_t>(t[3]);
}

struct Tables {
  Bytes head{}, maxp{}, hhea{}, hmtx{}, loca{}, glyf{}, cmap{}, name{};
};

// The table directory at off: every record inside the file.
bool directory(const Bytes &f, uint64_t off, Tables *t) {
  if (!f.has(off, 12)) return false;
  const uint32_t version = f.u32(off);
  if (version != 0x00010000 && version != tag("true")) return false;
  const uint32_t count = f.u16(off + 4);
  if (count == 0 || !f.has(off + 12, uint64_t{16} * count)) return false;
  const std::pair<uint32_t, Bytes *> wanted[] = {
      {tag("head"), &t->head}, {tag("maxp"), &t->maxp}, {tag("hhea"), &t->hhea},
      {tag("hmtx"), &t->hmtx}, {tag("loca"), &t->loca}, {tag("glyf"), &t->glyf},
      {tag("cmap"), &t->cmap}, {tag("name"), &t->name},
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t r = off + 12 + uint64_t{16} * i;
    const uint32_t which = f.u32(r), at = f.u32(r + 8), len = f.u32(r + 12);
    if (!f.has(at, len)) return false;
    for (const auto &w : wanted)
      if (w.first == which) *w.second = Bytes{f.p + at, len};
  }
  return true;
}

// A subtable of the character map: its length field inside the table.
bool cmap_subtable(const Bytes &cmap, uint64_t off) {
  if (!cmap.has(off, 4)) return false;
  const uint32_t format = cmap.u16(off);
  uint64_t len;
  if (format == 0 || format == 2 || format == 4 || format == 6) {
    len = cmap.u16(off + 2);
  } else if (format == 14) {
    if (!cmap.has(off, 6)) return false;
    len = cmap.u32(off + 2);
  } else if (format == 8 || format == 10 || format == 12 || format == 13) {
    if (!cmap.has(off, 8)) return false;
    len = cmap.u32(off + 4);
  } else {
    return false;
  }
  if (!cmap.has(off, len)) return false;
  if (format == 4) {
    if (len < 14) return false;
    const uint32_t seg_x2 = cmap.u16(off + 6);
    if (seg_x2 == 0 || seg_x2 % 2 != 0 || 16 + uint64_t{4} * seg_x2 > len) return false;
  }
  return true;
}

bool cmap_whole(const Bytes &cmap) {
  if (!cmap.has(0, 4)) return false;
  const uint32_t n = cmap.u16(2);
  if (!cmap.has(4, uint64_t{8} * n)) return false;
  for (uint32_t i = 0; i < n; ++i)
    if (!cmap_subtable(cmap, cmap.u32(4 + 8 * i + 4))) return false;
  return true;
}

bool name_whole(const Bytes &name) {
  if (!name.has(0, 6)) return false;
  const uint32_t count = name.u16(2), strings = name.u16(4);
  if (!name.has(6, uint64_t{12} * count) || strings > name.n) return false;
  const Bytes storage = name.part(strings, name.n - strings);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t r = 6 + uint64_t{12} * i;
    if (!storage.has(name.u16(r + 10), name.u16(r + 8))) return false;
  }
  return true;
}

// The components of a composite glyph: each record inside the glyph, each
// naming a glyph of the font.
bool composite_whole(const Bytes &g, uint32_t glyphs) {
  uint64_t at = 10;
  for (;;) {
    if (!g.has(at, 4)) return false;
    const uint32_t flags = g.u16(at), index = g.u16(at + 2);
    if (index >= glyphs) return false;
    at += 4 + ((flags & 0x1) ? 4 : 2);
    if (flags & 0x8) at += 2;
    else if (flags & 0x40) at += 4;
    else if (flags & 0x80) at += 8;
    if (!(flags & 0x20)) return g.has(0, at);
  }
}

bool glyphs_whole(const Tables &t, uint32_t glyphs, bool long_offsets) {
  const uint64_t entry = long_offsets ? 4 : 2;
  if (!t.loca.has(0, entry * (uint64_t{glyphs} + 1))) return false;
  auto offset = [&](uint32_t i) -> uint64_t {
    return long_offsets ? t.loca.u32(4 * uint64_t{i}) : uint64_t{t.loca.u16(2 * uint64_t{i})} * 2;
  };
  uint64_t from = offset(0);
  for (uint32_t i = 0; i < glyphs; ++i) {
    const uint64_t to = offset(i + 1);
    if (to < from || to > t.glyf.n) return false;
    if (to > from) {
      const Bytes g = t.glyf.part(from, to - from);
      if (!g.has(0, 10)) return false;
      if ((g.u16(0) & 0x8000) && !composite_whole(g, glyphs)) return false;
    }
    from = to;
  }
  return true;
}

}  // namespace

namespace kwo_tt {

bool sfnt_whole(const std::vector<unsigned char> &image, int face) {
  const Bytes f{image.data(), image.size()};
  uint64_t dir = 0;
  if (f.has(0, 12) && f.u32(0) == tag("ttcf")) {
    const uint32_t fonts = f.u32(8);
    if (face < 0 || static_cast<uint32_t>(face) >= fonts || !f.has(12, uint64_t{4} * fonts)) return false;
    dir = f.u32(12 + 4 * static_cast<uint64_t>(face));
  } else if (face != 0) {
    return false;
  }
  Tables t;
  if (!directory(f, dir, &t)) return false;
  // The header, the glyph count and the metrics header as they are laid out.
  if (!t.head.has(0, 54) || t.head.u32(12) != 0x5F0F3CF5 || t.head.u16(18) == 0 || t.head.u16(50) > 1) return false;
  if (!t.maxp.has(0, 6)) return false;
  const uint32_t glyphs = t.maxp.u16(4);
  if (glyphs == 0) return false;
  if (!t.hhea.has(0, 36) || t.hhea.u32(0) != 0x00010000) return false;
  const uint32_t metrics = t.hhea.u16(34);
  if (metrics == 0 || metrics > glyphs) return false;
  if (!t.hmtx.has(0, uint64_t{4} * metrics + uint64_t{2} * (glyphs - metrics))) return false;
  return glyphs_whole(t, glyphs, t.head.u16(50) == 1) && cmap_whole(t.cmap) && name_whole(t.name);
}

bool font_file_whole(const std::string &path, int face) {
  std::vector<unsigned char> image;
  return read_file(path, &image) && sfnt_whole(image, face);
}

}  // namespace kwo_tt
