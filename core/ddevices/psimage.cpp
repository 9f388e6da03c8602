// Raster data of the PS device: images (ASCII85-encoded image and colorimage
// operators), Level 2 fill patterns, and the Encapsulated PostScript preview
// (an EPSI hex block and, for PREVIEW=2, a DOS EPS binary header with a TIFF
// behind the PostScript).
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "ps_int.h"

namespace kwo_ps {

namespace {

// Samples of b bits packed most significant first, rows padded to bytes.
struct Packer {
  std::vector<UCHAR> bytes;
  // The width must divide 8 (1, 2, 4 or 8), because add() stores a byte only when used reaches
  // exactly 8.
  int b, used = 0;
  UCHAR cur = 0;
  explicit Packer(int bits) : b(bits) {}
  void add(unsigned v) {
    // The first sample lands in the high bits. With b = 4, adding 0xA gives 0xA0 and adding 0x5
    // completes 0xA5, which is then stored.
    cur = static_cast<UCHAR>(cur | ((v & ((1u << b) - 1)) << (8 - b - used)));
    used += b;
    if (used == 8) end_row();
  }
  void end_row() {
    // Unused low bits of a partial byte stay zero. On a byte boundary nothing is pending, so no
    // empty byte is added and the call after a full row is harmless.
    if (used) bytes.push_back(cur);
    cur = 0;
    used = 0;
  }
};

// ASCII85 in lines of exactly 120 characters; the last ends with "~>".
void ascii85(const std::vector<UCHAR> &d) {
  std::string line;
  // Lines break wherever the count reaches 120, even inside a five-character group, since ASCII85
  // decoders skip white space. The text goes through "%s" because '%' is itself an ASCII85 digit
  // and must not be read as a format.
  auto emit = [&](const char *c, int n) {
    for (int i = 0; i < n; ++i) {
      line += c[i];
      if (line.size() == 120) {
        put(1, "%s", line.c_str());
        line.clear();
      }
    }
  };
  size_t i = 0;
  for (; i + 4 <= d.size(); i += 4) {
    const uint32_t v = (uint32_t{d[i]} << 24) | (uint32_t{d[i + 1]} << 16) | (uint32_t{d[i + 2]} << 8) | d[i + 3];
    // The one-character form stands for four zero bytes and is valid for a full group only, so the
    // tail below writes its digits out even when they are all zero.
    if (v == 0) {
      emit("z", 1);
      continue;
    }
    char c[5];
    uint32_t t = v;
    // Base-85 digits come out least significant first, hence the filling from the back. The value
    // 1 becomes four '!' and one '"'.
    for (int k = 4; k >= 0; --k) {
      c[k] = static_cast<char>('!' + t % 85);
      t /= 85;
    }
    emit(c, 5);
  }
  // One to three left-over bytes are padded with zeros, and only rest + 1 digits are written,
  // which tells the decoder how many bytes are real. A single 0xFF becomes "rr".
  const size_t rest = d.size() - i;
  if (rest) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (k < rest ? d[i + k] : 0);
    char c[5];
    for (int k = 4; k >= 0; --k) {
      c[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    emit(c, static_cast<int>(rest + 1));
  }
  line += "~>";
  put(1, "%s", line.c_str());
}

// CMYK of an RGB triple of E-level samples.
void cmyk_of(int r, int g, int b, int E, int out[4]) {
  const int c = E - r, m = E - g, y = E - b;
  // The ink common to all three moves to black and the rest is rescaled to what black leaves free.
  // With E = 255, (200, 100, 50) gives c, m, y = 55, 155, 205 and k = 55, so the result is (0,
  // 127, 191, 55).
  const int k = std::min(c, std::min(m, y));
  // Pure black would divide by E - k = 0 below. It is written with all four inks full.
  if (k == E) {
    out[0] = out[1] = out[2] = out[3] = E;
    return;
  }
  out[0] = E * (c - k) / (E - k);
  out[1] = E * (m - k) / (E - k);
  out[2] = E * (y - k) / (E - k);
  out[3] = k;
}

KWO_RASTER_BITMAP preview_bitmap() {
  State &s = st();
  KWO_RASTER_BITMAP bm;
  std::memset(&bm, 0, sizeof bm);
  // The bitmap borrows the buffer of the state and owns nothing, so it must be built anew after
  // pre_data is reassigned and not be kept between calls.
  bm.data = s.pre_data.data();
  bm.width = s.pre_w;
  bm.height = s.pre_h;
  bm.bytes_per_row = s.pre_bpr;
  bm.dash_unit = 1;
  for (int i = 0; i < 8; ++i) bm.bit_masks[i] = static_cast<UCHAR>(0x80 >> i);
  bm.flags = s.preview_depth == 8 ? 0x02 : 0;
  return bm;
}

// Thresholds for the one-bit preview, chosen by the low three bits of x and y, so the pattern
// repeats every 8 pixels. A pixel is inked where its value exceeds the threshold: value 0 inks
// nothing and 255 inks all cells.
const UCHAR kOrdered[8][8] = {{1, 128, 32, 160, 8, 136, 40, 168},     {192, 64, 224, 96, 200, 72, 232, 104},
                              {48, 176, 16, 144, 56, 184, 24, 152},   {240, 112, 168, 80, 248, 120, 176, 88},
                              {24, 140, 44, 172, 4, 132, 36, 164},    {204, 76, 236, 108, 196, 68, 228, 100},
                              {60, 188, 28, 144, 52, 180, 20, 148},   {252, 124, 180, 92, 244, 116, 172, 84}};

// Area-averaged copy of an image (first channel) into the preview page,
// inverted so that dark image values are ink.
void preview_image(const UCHAR *data, KWO_LONG nx, KWO_LONG ny, const KWO_TV_REC *tv, int x0, int y0, int W, int H) {
  State &s = st();
  const int x_end = std::min(x0 + W - 1, s.pre_w - 1), y_end = std::min(y0 + H - 1, s.pre_h - 1);
  // W and H count both end pixels, so the image spans W - 1 by H - 1 steps. The lower limit of 1
  // keeps the divisions below valid for a very small image.
  const int dw = W - 1 > 0 ? W - 1 : 1, dh = H - 1 > 0 ? H - 1 : 1;
  for (int y = std::max(y0, 0); y < y_end; ++y) {
    // Source rows covered by this preview row. With ny = 100 and dh = 10, the row at offset 3
    // averages source rows 30 to 39. When enlarging, sy1 would fall below sy0, so it is raised to
    // sy0 and one source row is repeated.
    const KWO_LONG sy0 = std::min<KWO_LONG>((y - y0) * ny / dh, ny - 1);
    const KWO_LONG sy1 = std::min<KWO_LONG>(std::max<KWO_LONG>((y - y0 + 1) * ny / dh - 1, sy0), ny - 1);
    for (int x = std::max(x0, 0); x < x_end; ++x) {
      const KWO_LONG sx0 = std::min<KWO_LONG>((x - x0) * nx / dw, nx - 1);
      const KWO_LONG sx1 = std::min<KWO_LONG>(std::max<KWO_LONG>((x - x0 + 1) * nx / dw - 1, sx0), nx - 1);
      unsigned long sum = 0, cnt = 0;
      for (KWO_LONG j = sy0; j <= sy1; ++j)
        for (KWO_LONG i = sx0; i <= sx1; ++i, ++cnt) sum += data[j * tv->line_stride + i * tv->pixel_stride];
      const int v = 255 - static_cast<int>(std::min<unsigned long>(sum / (cnt ? cnt : 1), 255));
      // An eight-bit pixel is replaced, while a one-bit pixel is only ever set, so ink already on
      // the page stays there.
      if (s.preview_depth == 8)
        s.pre_data[static_cast<size_t>(y) * s.pre_bpr + x] = static_cast<UCHAR>(v);
      else if (kOrdered[y & 7][x & 7] < v)
        s.pre_data[static_cast<size_t>(y) * s.pre_bpr + x / 8] |= static_cast<UCHAR>(0x80 >> (x & 7));
    }
  }
}

// Writes in place without growing the vector: the caller must have sized it to at least at + 4
// bytes. Shifting makes the byte order independent of the host.
void put_le32(std::vector<UCHAR> &v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<UCHAR>(x >> (8 * i));
}
void put_le16(std::vector<UCHAR> &v, size_t at, uint16_t x) {
  v[at] = static_cast<UCHAR>(x);
  v[at + 1] = static_cast<UCHAR>(x >> 8);
}

void write_tiff() {
  State &s = st();
  const uint32_t w = static_cast<uint32_t>(s.pre_w), h = static_cast<uint32_t>(s.pre_h);
  const uint32_t bpr = static_cast<uint32_t>(s.pre_bpr);
  // The layout is fixed: 8 bytes of header, two rationals at 8 and 16, the directory at 24 with
  // its count and twelve 12-byte entries from 26, four zero bytes that end the directory chain,
  // then pixels at 26 + 144 + 4 = 174. Adding an entry moves the pixel offset and changes the
  // count.
  std::vector<UCHAR> t(174, 0);
  t[0] = t[1] = 'I';
  put_le16(t, 2, 42);
  put_le32(t, 4, 24);
  put_le32(t, 8, static_cast<uint32_t>(s.preview_resolution));
  put_le32(t, 12, 1);
  put_le32(t, 16, static_cast<uint32_t>(s.preview_resolution));
  put_le32(t, 20, 1);
  put_le16(t, 24, 12);
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  // TIFF wants the tags in ascending order. Tag 262 with value 0 means that zero is white, which
  // matches a buffer where larger values are ink. Offsets count from the start of the TIFF data,
  // not from the start of the output file.
  const Entry e[12] = {{256, 4, w},   {257, 4, h},  {258, 3, static_cast<uint32_t>(s.preview_depth)},
                       {259, 3, 1},   {262, 3, 0},  {273, 4, 174},
                       {277, 3, 1},   {278, 4, h},  {279, 4, h * bpr},
                       {282, 5, 8},   {283, 5, 16}, {296, 3, 2}};
  for (int i = 0; i < 12; ++i) {
    const size_t at = 26 + 12 * static_cast<size_t>(i);
    put_le16(t, at, e[i].tag);
    put_le16(t, at + 2, e[i].type);
    put_le32(t, at + 4, 1);
    put_le32(t, at + 8, e[i].value);
  }
  kwo_fd::raw(out(), t.data(), t.size());
  // Row 0 of the buffer is the bottom of the page and TIFF stores the top row first, so rows go
  // out from the last to the first.
  for (uint32_t r = h; r-- > 0;) kwo_fd::raw(out(), s.pre_data.data() + static_cast<size_t>(r) * bpr, bpr);
}

}  // namespace

void image(UCHAR *data, KWO_LONG x, KWO_LONG y, KWO_LONG nx, KWO_LONG ny, int, KWO_TV_REC *tv) {
  State &s = st();
  begin_page();
  end_path();
  s.path_state = -1;
  if (tv->channel) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "CHANNEL (use TRUE instead)");
  // An empty image leaves before gsave is written, so no unmatched graphics state remains in the
  // output.
  if (nx < 1 || ny < 1) return;
  // f reduces an 8-bit value to b bits by division. With b = 4 there are 2 samples per byte, E is
  // 15, f is 16, and 255 becomes 15.
  const int b = s.bits_per_pixel, spb = 8 / b, E = (1 << b) - 1, f = 256 >> b;
  const bool truecolor = tv->chan_stride != 0 && s.color_mode, indexed = !truecolor && s.color_mode;
  double xs = tv->xsize, ys = tv->ysize;
  const double a = static_cast<double>(nx) / static_cast<double>(ny);
  // One given side fixes the other through the pixel aspect. With neither given, the image is
  // fitted inside the default box: 200 by 100 pixels in a 1000 by 1000 box give 1000 by 500.
  if (tv->ysize_given && !tv->xsize_given)
    xs = a * ys;
  else if (tv->xsize_given && !tv->ysize_given)
    ys = xs / a;
  else if (!tv->xsize_given && !tv->ysize_given) {
    if (ny / ys > nx / xs)
      xs = a * ys;
    else
      ys = xs / a;
  }
  put(0, "gsave");
  if (x || y) put(0, "%d %d translate", x, y);
  // An empty buffer means that no preview is being collected. Corners are rounded to the nearest
  // preview pixel, and the + 1 counts both end pixels as preview_image() expects.
  if (!s.pre_data.empty()) {
    KWO_GR_DEVICE &d = dev();
    const int px0 = static_cast<int>(x / static_cast<double>(d.x_size) * s.pre_w + 0.5);
    const int py0 = static_cast<int>(y / static_cast<double>(d.y_size) * s.pre_h + 0.5);
    const int px1 = static_cast<int>((x + xs) / d.x_size * s.pre_w + 0.5);
    const int py1 = static_cast<int>((y + ys) / d.y_size * s.pre_h + 0.5);
    preview_image(data, nx, ny, tv, px0, py0, px1 - px0 + 1, py1 - py0 + 1);
  }
  // The image operator paints the unit square, so this scale sets the printed size. Sizes are in
  // 1/1000 cm: 2540 units are one inch, or 72 points.
  put(0, "%g %g scale", xs / 2540.0 * 72.0 / kPtPerUnit, ys / 2540.0 * 72.0 / kPtPerUnit);
  // A COLORTAB lookup yields all pixels of one data byte, so the row is widened to whole bytes: 5
  // pixels at 2 per byte become 6. The matrix still uses nx, which keeps the pixel size unchanged.
  const KWO_LONG width = indexed ? (nx + spb - 1) / spb * spb : nx;
  // Rows are sent in memory order whatever the order flag says. Only the matrix changes: the
  // negative ny puts the first row at the top.
  if (tv->order)
    put(0, "%d %d %d [%d 0 0 %d 0 %d]", width, ny, b, nx, -ny, ny);
  else
    put(0, "%d %d %d [%d 0 0 %d 0 %d]", width, ny, b, nx, ny, 0);
  const KWO_COLOR_MAP *m = KWO_ColorMapAddr();
  if (truecolor) {
    put(1, "currentfile /ASCII85Decode filter false %d colorimage", s.cmyk ? 4 : 3);
  } else if (indexed) {
    put(1, "/COLORTAB <");
    // One entry for each possible data byte, holding the colours of the spb pixels packed in it.
    // That is 24 bits for RGB and 32 for CMYK at any depth. With b = 4, byte 0x3A takes colour
    // table entries 3 * 16 = 48 and 10 * 16 = 160.
    for (int i = 0; i < 256; ++i) {
      unsigned long long entry = 0;
      for (int k = 0; k < spb; ++k) {
        const int t = (i >> (8 - b * (k + 1))) & E, j = t * f;
        if (s.cmyk) {
          int c[4];
          cmyk_of(m->r[j] / f, m->g[j] / f, m->b[j] / f, E, c);
          for (int q = 0; q < 4; ++q) entry = (entry << b) | static_cast<unsigned>(c[q]);
        } else {
          entry = (entry << b) | static_cast<unsigned>(m->r[j] / f);
          entry = (entry << b) | static_cast<unsigned>(m->g[j] / f);
          entry = (entry << b) | static_cast<unsigned>(m->b[j] / f);
        }
      }
      put(0, s.cmyk ? "%08llx" : "%06llx", entry);
    }
    put(0, "> def");
    put(1, "/imgdata currentfile /ASCII85Decode filter def");
    put(1, "{COLORTAB imgdata read pop ");
    put(0, s.cmyk ? "4 mul 4 getinterval } false 4 colorimage" : "3 mul 3 getinterval } false 3 colorimage");
  } else {
    put(1, "currentfile /ASCII85Decode filter image");
  }
  Packer pk(b);
  for (KWO_LONG r = 0; r < ny; ++r) {
    const UCHAR *row = data + r * tv->line_stride;
    for (KWO_LONG c = 0; c < nx; ++c) {
      const UCHAR *px = row + c * tv->pixel_stride;
      if (!truecolor) {
        // Grey values and colour indices are quantised alike. At 4 bits, index 0xA7 is sent as 10,
        // which COLORTAB maps to table entry 160.
        pk.add(px[0] / f);
        continue;
      }
      // Each component passes through its own column of the colour table, so a loaded table also
      // acts on true-colour data.
      const int R = m->r[px[0]] / f, G = m->g[px[tv->chan_stride]] / f, B = m->b[px[2 * tv->chan_stride]] / f;
      if (s.cmyk) {
        int c4[4];
        cmyk_of(R, G, B, E, c4);
        for (int q = 0; q < 4; ++q) pk.add(static_cast<unsigned>(c4[q]));
      } else {
        pk.add(static_cast<unsigned>(R));
        pk.add(static_cast<unsigned>(G));
        pk.add(static_cast<unsigned>(B));
      }
    }
    // PostScript starts each image row on a byte boundary, so without this flush the rows would
    // run into each other.
    pk.end_row();
  }
  // The operator written above reads from currentfile, so the data must follow it directly, with
  // no other output between.
  ascii85(pk.bytes);
  put(1, "grestore");
  s.page_has_output = true;
}

void pattern(const UCHAR *pat, int w, int h) {
  State &s = st();
  const KWO_COLOR_MAP *m = KWO_ColorMapAddr();
  put(3, s.color_mode ? (s.cmyk ? "/DeviceCMYK setcolorspace" : "/DeviceRGB setcolorspace") : "/DeviceGray setcolorspace");
  put(3, "<</PaintType 1 /PatternType 1 /TilingType 1 /BBox [0 0 %d %d]", w, h);
  put(3, "  /XStep %d /YStep %d", w, h);
  // Writes one named hex string into the pattern dictionary, 60 bytes to a line. PaintProc later
  // refers to the string by that name.
  auto plane = [&](const char *name, const std::vector<UCHAR> &bytes) {
    put(3, "%s", name);
    std::string line;
    for (UCHAR c : bytes) {
      char hx[3];
      std::snprintf(hx, sizeof hx, "%02x", c);
      line += hx;
      if (line.size() == 120) {
        put(1, "%s", line.c_str());
        line.clear();
      }
    }
    if (!line.empty()) put(1, "%s", line.c_str());
    put(3, "> def");
  };
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const int b = s.bits_per_pixel, spb = 8 / b, f = 256 >> b;
  if (s.color_mode) {
    // In colour the components go into separate planes at a full 8 bits, whatever bits_per_pixel
    // says. This is why the matrix line below uses 8 and the colorimage calls pass true for
    // multiple sources.
    std::vector<std::vector<UCHAR>> pl(s.cmyk ? 4 : 3, std::vector<UCHAR>(n));
    for (size_t i = 0; i < n; ++i) {
      const UCHAR v = pat[i];
      if (s.cmyk) {
        int c4[4];
        cmyk_of(m->r[v], m->g[v], m->b[v], 255, c4);
        for (int q = 0; q < 4; ++q) pl[q][i] = static_cast<UCHAR>(c4[q]);
      } else {
        pl[0][i] = m->r[v];
        pl[1][i] = m->g[v];
        pl[2][i] = m->b[v];
      }
    }
    if (s.cmyk) {
      plane("/CPATTERN <", pl[0]);
      plane("/MPATTERN <", pl[1]);
      plane("/YPATTERN <", pl[2]);
      plane("/KPATTERN <", pl[3]);
    } else {
      plane("/RPATTERN <", pl[0]);
      plane("/GPATTERN <", pl[1]);
      plane("/BPATTERN <", pl[2]);
    }
  } else {
    std::vector<UCHAR> g;
    for (int r = 0; r < h; ++r) {
      const int nb = (w + spb - 1) / spb;
      for (int k = 0; k < nb; ++k) {
        unsigned byte = 0;
        for (int q = 0; q < spb; ++q) {
          const int c = k * spb + q;
          // Samples past the pattern width only fill the last byte of the row and are set to
          // white. With w = 3 and 4 bits, the second byte holds sample 2 and then 15.
          const unsigned v = c < w ? pat[static_cast<size_t>(r) * w + c] / f : 255u / f;
          byte = (byte << b) | (v & ((1u << b) - 1));
        }
        g.push_back(static_cast<UCHAR>(byte));
      }
    }
    plane("/J <", g);
  }
  put(3, "  /PaintProc {");
  // PaintProc receives the pattern dictionary on the stack. Opening it with begin is what makes
  // the plane names visible to the image operator.
  put(0, "begin");
  put(0, "%d %d %d matrix", w, h, s.color_mode ? 8 : b);
  if (s.color_mode)
    put(0, s.cmyk ? "{CPATTERN} {MPATTERN} {YPATTERN} {KPATTERN} true 4 colorimage"
                  : "{RPATTERN} {GPATTERN} {BPATTERN} true 3 colorimage");
  else
    put(0, "{J} image");
  put(3, "    end}");
  put(3, ">> matrix makepattern /KWOPattern exch def");
}

void preview_keywords(int depth_given, KWO_LONG depth, int res_given, KWO_LONG res, int xs_given, float xs,
                      int ys_given, float ys, bool inches, int preview) {
  State &s = st();
  // Kept to decide at the end whether the existing buffer still fits.
  const int old_w = s.pre_w, old_h = s.pre_h, old_d = s.preview_depth;
  // Sizes that were not given are derived from the current pixels, which yields inches whatever
  // unit the caller uses.
  double pxs = xs_given ? xs : static_cast<double>(s.pre_w) / s.preview_resolution;
  double pys = ys_given ? ys : static_cast<double>(s.pre_h) / s.preview_resolution;
  if (depth_given) {
    if (depth == 1 || depth == 8)
      s.preview_depth = static_cast<int>(depth);
    else
      KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "PRE_DEPTH");
  }
  if (res_given) {
    if (res <= 0) {
      KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "PRE_RESOLUTION");
    } else if (res != s.preview_resolution) {
      // A new resolution must keep the physical size, so a derived size is turned into the
      // caller's unit and treated as given. 128 pixels at 64 per inch are 2 inches and become 256
      // pixels at 128 per inch.
      if (!xs_given) pxs *= inches ? 1.0 : 2.54, xs_given = 1;
      if (!ys_given) pys *= inches ? 1.0 : 2.54, ys_given = 1;
      s.preview_resolution = static_cast<int>(res);
    }
  }
  const double u = inches ? s.preview_resolution : s.preview_resolution / 2.54;
  if (xs_given) {
    s.pre_w = static_cast<int>(std::trunc(pxs * u));
    if (s.preview_depth == 1) s.pre_w = (s.pre_w + 7) / 8 * 8;
  }
  if (ys_given) s.pre_h = static_cast<int>(std::trunc(pys * u));
  if (s.pre_w < 1) s.pre_w = 1;
  if (s.pre_h < 1) s.pre_h = 1;
  if (s.pre_w != old_w || s.preview_depth != old_d) s.pre_bpr = s.pre_w * s.preview_depth / 8;
  if (s.pre_bpr < 1) s.pre_bpr = 1;
  // Swapping with an empty vector releases the memory, which clear() would not do. The empty
  // buffer also tells image() to skip the preview.
  if (!preview || s.pre_w != old_w || s.pre_h != old_h || s.preview_depth != old_d) std::vector<UCHAR>().swap(s.pre_data);
}

void preview_prepare() {
  State &s = st();
  if (!kwo_fd::seekable(out())) {
    // The preview is switched off before the message, because the long jump does not come back
    // here.
    s.preview = 0;
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "PREVIEW needs an output file that can be positioned.");
  }
  const size_t bytes = static_cast<size_t>(s.pre_h) * static_cast<size_t>(s.pre_bpr);
  // A page larger than the machine's memory would only be paged out or end
  // the process while it is cleared: refuse it like a failed allocation.
  const double phys = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  try {
    // Joins the same path as a failed allocation: buffer released, preview off, then the message.
    if (static_cast<double>(bytes) > phys) throw std::bad_alloc();
    s.pre_data.assign(bytes, 0);
  } catch (const std::bad_alloc &) {
    std::vector<UCHAR>().swap(s.pre_data);
    s.preview = 0;
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "PostScript preview buffer");
  }
}

void preview_header() {
  State &s = st();
  if (!s.encapsulated) KWO_Message(KWO_M_PS_PRENEEDSENCAP, MSG_RET);
  const size_t bytes = static_cast<size_t>(s.pre_h) * static_cast<size_t>(s.pre_bpr);
  s.pre_data.assign(bytes, 0);
  // Two hex digits per byte and 100 digits per line, rounded up: 120 bytes are 240 digits and need
  // 3 lines.
  const long long n = (static_cast<long long>(bytes) * 2 + 99) / 100;
  put(3, "%%%%BeginPreview: %d %d %d %lld", s.pre_w, s.pre_h, s.preview_depth, n);
  // The page content is not known yet, so zeros reserve the space and preview_write() comes back
  // to this position. Its lines must have the same length and number as these, so the preview size
  // must not change in between.
  s.preview_hex_position = kwo_fd::tell(out());
  const std::string zeros = "%" + std::string(100, '0');
  for (long long i = 0; i < n; ++i) put(11, "%s", zeros.c_str());
  put(3, "%%%%EndPreview");
}

void preview_line(const KWO_GR_PT *p0, const KWO_GR_PT *p1) {
  State &s = st();
  KWO_GR_DEVICE &d = dev();
  KWO_RASTER_BITMAP bm = preview_bitmap();
  KWO_GR_ATTR a;
  std::memset(&a, 0, sizeof a);
  a.color = 1;
  // Scales device units to preview pixels by truncation: 5000 of 10000 units on a page 128 pixels
  // wide is pixel 64.
  auto mx = [&](KWO_LONG v) { return static_cast<KWO_LONG>(static_cast<float>(v) / d.x_size * s.pre_w); };
  auto my = [&](KWO_LONG v) { return static_cast<KWO_LONG>(static_cast<float>(v) / d.y_size * s.pre_h); };
  KWO_RasterDraw(mx(p0->i.x), my(p0->i.y), mx(p1->i.x), my(p1->i.y), &a, &bm);
}

void preview_polygon(const KWO_LONG *x, const KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  State &s = st();
  KWO_GR_DEVICE &d = dev();
  if (n < 3) return;
  std::vector<KWO_LONG> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    px[i] = static_cast<KWO_LONG>(static_cast<float>(x[i]) / d.x_size * s.pre_w);
    py[i] = static_cast<KWO_LONG>(static_cast<float>(y[i]) / d.y_size * s.pre_h);
  }
  KWO_RASTER_BITMAP bm = preview_bitmap();
  // Attributes and fill are copied so that the caller's records stay unchanged. The colour is
  // inverted because larger preview values mean more ink.
  KWO_GR_ATTR a = *fill->attr;
  a.color = 255 - a.color;
  KWO_GR_FILL f = *fill;
  f.attr = &a;
  KWO_RasterPolyfill(px.data(), py.data(), n, &f, &bm);
}

void preview_write() {
  State &s = st();
  const KWO_LONG64 here = kwo_fd::tell(out());
  kwo_fd::seek(out(), s.preview_hex_position);
  std::string line = "%";
  // The hex block starts with the top row, which is the last one in the buffer. Lines are filled
  // across row ends, so a line may hold parts of several rows.
  for (int r = s.pre_h - 1; r >= 0; --r) {
    const UCHAR *row = s.pre_data.data() + static_cast<size_t>(r) * s.pre_bpr;
    for (int i = 0; i < s.pre_bpr; ++i) {
      char hx[3];
      std::snprintf(hx, sizeof hx, "%02x", row[i]);
      line += hx;
      if (line.size() == 101) {
        put(11, "%s", line.c_str());
        line = "%";
      }
    }
  }
  if (line.size() > 1) {
    // The last line is padded to the full 101 characters so that it covers the reserved line
    // exactly.
    line.resize(101, '0');
    put(11, "%s", line.c_str());
  }
  kwo_fd::seek(out(), here);
}

void preview_dos_header_start() {
  State &s = st();
  if (!kwo_fd::seekable(out())) {
    s.preview = 0;
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "PREVIEW needs an output file that can be positioned.");
  }
  static const UCHAR magic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
  kwo_fd::raw(out(), magic, 4);
  // The position just behind the four magic bytes is kept. preview_dos_header_finish() fills in 24
  // of the 26 bytes that follow and leaves the final two, 0xFFFF, as they are.
  s.dos_header_position = kwo_fd::tell(out());
  UCHAR rest[26] = {0};
  rest[24] = rest[25] = 0xFF;
  kwo_fd::raw(out(), rest, 26);
}

void preview_dos_header_finish() {
  State &s = st();
  const KWO_LONG64 end = kwo_fd::tell(out());
  KWO_LONG64 tiff_len = 0, tiff_off = 0;
  // The TIFF goes behind the PostScript, so end must be taken first: it is both the end of the
  // PostScript and the offset of the TIFF. Without a buffer, offset and length both stay 0.
  if (!s.pre_data.empty()) {
    write_tiff();
    tiff_len = kwo_fd::tell(out()) - end;
    tiff_off = end;
  }
  const KWO_LONG64 total = tiff_off + tiff_len;
  // The header holds 32-bit offsets and lengths, so larger values would be cut off.
  if (end > 0xFFFFFFFFLL || total > 0xFFFFFFFFLL)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "A DOS EPS file cannot be larger than 4 GiB.");
  std::vector<UCHAR> h(24, 0);
  put_le32(h, 0, 30);
  // The PostScript starts behind the 4 magic and 26 header bytes. With the header at the start of
  // the file and end = 10030, the length is 10000.
  put_le32(h, 4, static_cast<uint32_t>(end - s.dos_header_position - 26));
  put_le32(h, 16, static_cast<uint32_t>(tiff_off));
  put_le32(h, 20, static_cast<uint32_t>(tiff_len));
  const KWO_LONG64 back = kwo_fd::tell(out());
  kwo_fd::seek(out(), s.dos_header_position);
  kwo_fd::raw(out(), h.data(), h.size());
  kwo_fd::seek(out(), back);
}

}  // namespace kwo_ps
