// The raster engine of the window device: every window and pixmap is a
// block of 32-bit pixels 0x00RRGGBB (the order cairo and X servers use),
// rows top-down. All drawing primitives go through combine(), which applies
// the graphics function and the write mask in one place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kwo_win {

struct Raster {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  // Allocates w x h black pixels; false when the size overflows or memory runs out.
  bool make(int width, int height);
  uint32_t *row(int y) { return px.data() + static_cast<size_t>(y) * static_cast<size_t>(w); }
};

// Language colour 0xBBGGRR to raster order 0xRRGGBB and back.
inline uint32_t to_raster(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline uint32_t from_raster(uint32_t c) { return to_raster(c); }

// The 16 graphics functions on 24-bit values (s new, d present).
inline uint32_t rop(int f, uint32_t s, uint32_t d) {
  uint32_t r;
  switch (f & 15) {
    case 0: r = 0; break;
    case 1: r = s & d; break;
    case 2: r = s & ~d; break;
    case 3: r = s; break;
    case 4: r = ~s & d; break;
    case 5: r = d; break;
    case 6: r = s ^ d; break;
    case 7: r = s | d; break;
    case 8: r = ~(s | d); break;
    case 9: r = ~s ^ d; break;
    case 10: r = ~d; break;
    case 11: r = s | ~d; break;
    case 12: r = ~s; break;
    case 13: r = ~s | d; break;
    case 14: r = ~(s & d); break;
    default: r = 0xFFFFFF; break;
  }
  return r & 0xFFFFFF;
}

// How one primitive writes: the function and the write mask (raster order).
struct Paint {
  int function = 3;
  uint32_t mask = 0xFFFFFF;
  inline uint32_t apply(uint32_t s, uint32_t d) const {
    const uint32_t r = rop(function, s, d);
    return mask == 0xFFFFFF ? r : ((r & mask) | (d & ~mask & 0xFFFFFF));
  }
};

// The paint of a primitive: functions 2, 6, 8, 9 and 14 cannot be masked;
// for them the refusal is printed and the primitive is drawn unmasked.
Paint make_paint(int function, uint32_t mask);

// A brush: solid colour, or a tile of colours (rows top-down) anchored at
// the raster origin.
struct Brush {
  uint32_t color = 0;
  const uint32_t *tile = nullptr;
  int tw = 0, th = 0;
  uint32_t at(int x, int y) const {
    return tile ? tile[static_cast<size_t>(y % th) * static_cast<size_t>(tw) + static_cast<size_t>(x % tw)] : color;
  }
};

struct Pt {
  int x, y;
};

void set_pixel(Raster &r, int x, int y, uint32_t c, const Paint &p);
// A one-pixel line that leaves out its last pixel.
void line(Raster &r, int x0, int y0, int x1, int y1, uint32_t c, const Paint &p);
// A polyline: style 0 solid, 1 to 5 the dashed walk; width 1 to 100 (round
// ends). Each pixel is written once per stroke of a wide pen.
void polyline(Raster &r, const std::vector<Pt> &pts, int width, int style, uint32_t c, const Paint &p);
// Even-odd polygon fill over pixel centres (points in raster coordinates).
void polygon(Raster &r, const std::vector<Pt> &pts, const Brush &b, const Paint &p);
void fill_rect(Raster &r, int x0, int y0, int x1, int y1, const Brush &b, const Paint &p);
// Block transfer of a w x h rectangle (both clipped to their rasters).
void copy_rect(Raster &dst, int dx, int dy, const Raster &src, int sx, int sy, int w, int h, const Paint &p);
// A one-bit coverage (w x h bytes, nonzero covered) written in colour c at x, y.
void blit_mask(Raster &r, int x, int y, const unsigned char *cov, int w, int h, int pitch, uint32_t c,
               const Paint &p);

}  // namespace kwo_win
