// Bitmaps from byte images and back, greyed copies, blending, the search for
// a bitmap file and the picture of a bitmap button.
#include "wintoolkit/bitmaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kwo.h"
#include "kwo/msgcodes.h"
#include "kwo/files.h"
#include "kwo/registry.h"

namespace kwo_wtk {

namespace {

// Converts byte arrays and BMP files to in-memory bitmaps and back, and derives the greyed and
// blended versions a button needs. Array converters check the shape, fill a local Bitmap and move
// it to the caller only on success. Readers go through pixel_bgra, which hides bit depth and row
// order, after bitmap_sane has checked the buffer. The button functions at the end combine these
// steps: they clear the old pictures, convert or find a bitmap, and store it with its greyed copy.
// The colour hooks here are shared by all callers and fall back to fixed values when unset.
ColorHooks g_hooks;


// A planar image's size: [w, h, n] with n as asked (0: 3 or 4), every
// product checked.
bool planar_shape(const ByteImage &img, size_t want_n, size_t *w, size_t *h, size_t *plane, std::string *why) {
  if (!img.data || img.ndims != 3) return refuse(why, "image must be a [w, h, n] byte array");
  size_t n = img.dims[2];
  // With want_n 0 either 3 or 4 planes will do; any other value must match exactly.
  if (want_n ? n != want_n : (n != 3 && n != 4)) return refuse(why, "image has the wrong number of planes");
  *w = img.dims[0];
  *h = img.dims[1];
  // The product with n is computed only to prove it fits, so that later indexes such as c * plane
  // + i cannot overflow.
  size_t all;
  if (*w == 0 || *h == 0 || *w > INT32_MAX || *h > INT32_MAX || !size_mul(*w, *h, plane) ||
      !size_mul(*plane, n, &all))
    return refuse(why, "image has an impossible size");
  return true;
}

}  // namespace

// Makes a bottom-up bitmap with all bytes zero. Callers must have limited w and h to the int32_t
// range, as planar_shape does. The zero fill is relied on: bitmap_from_rgb_keyed leaves
// transparent pixels unwritten.
bool bitmap_new(size_t w, size_t h, int bpp, Bitmap *b, std::string *why) {
  size_t total;
  if (!row_stride(w, bpp, 4, &b->stride) || !size_mul(b->stride, h, &total))
    return refuse(why, "image has an impossible size");
  b->width = static_cast<int32_t>(w);
  b->height = static_cast<int32_t>(h);
  b->bpp = bpp;
  b->top_down = false;
  b->bits.assign(total, 0);
  return true;
}

namespace {

// Pixel (x, y), y counted from the bottom, as blue, green, red, alpha.
void pixel_bgra(const Bitmap &b, size_t x, size_t y, uint8_t px[4]) {
  // In a top-down bitmap of height 10, y = 0 is stored row 9. Neither x nor y is checked here, so
  // callers must stay inside the bitmap.
  size_t row = b.top_down ? static_cast<size_t>(b.height) - 1 - y : y;
  const uint8_t *p = b.bits.data() + row * b.stride;
  if (b.bpp == 1) {
    // The leftmost pixel is the high bit: x = 10 reads byte 1, bit 5. A set bit is white, a clear
    // one black.
    uint8_t v = (p[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    px[0] = px[1] = px[2] = v;
    px[3] = 255;
  } else if (b.bpp == 24) {
    std::memcpy(px, p + 3 * x, 3);
    px[3] = 255;
  } else {
    std::memcpy(px, p + 4 * x, 4);
  }
}

// Tests that the stride holds a full row and the buffer holds every row. It must pass before
// pixel_bgra or any direct access to bits; larger strides and buffers are accepted.
bool bitmap_sane(const Bitmap &b) {
  if (b.width <= 0 || b.height <= 0 || (b.bpp != 1 && b.bpp != 24 && b.bpp != 32)) return false;
  size_t need, total;
  return row_stride(static_cast<size_t>(b.width), b.bpp, 1, &need) && b.stride >= need &&
         size_mul(b.stride, static_cast<size_t>(b.height), &total) && b.bits.size() >= total;
}

// Swaps the order of the 8 bits: 0x01 becomes 0x80 and 0x16 becomes 0x68.
uint8_t bit_reverse(uint8_t v) {
  uint8_t r = 0;
  for (int k = 0; k < 8; ++k)
    if (v & (1u << k)) r |= static_cast<uint8_t>(1u << (7 - k));
  return r;
}

// Looks for the extension anywhere in the name, in all lower or all upper case only.
bool has_bmp_ext(const std::string &n) {
  return n.find(".bmp") != std::string::npos || n.find(".BMP") != std::string::npos;
}

}  // namespace

// Replaces the whole set, so a hook left empty in h goes back to its fallback.
void set_color_hooks(const ColorHooks &h) { g_hooks = h; }

// An installed hook answers for every index; the fixed colours serve only without one, and an
// index not listed gives black.
uint32_t sys_color(int index) {
  if (g_hooks.sys_color) return g_hooks.sys_color(index);
  switch (index) {
    case kColorBackground: return 0x000000u;
    case kColorWindow: return 0xFFFFFFu;
    case kColor3DFace: return 0xF0F0F0u;
    case kColor3DShadow: return 0xA0A0A0u;
    case kColor3DLight: return 0xE3E3E3u;
    default: return 0;
  }
}

bool dark_mode() { return g_hooks.dark_mode && g_hooks.dark_mode(); }

// ---- from byte images ----

namespace {
// A bitmap of `bpp` bits from a planar image of `n` planes: `put` writes
// each pixel from its planes' bytes (red, green, blue, alpha; 0 past n).
template <typename Put>
bool bitmap_from_planes(const ByteImage &img, size_t n, int bpp, Bitmap *out, std::string *why, Put put) {
  size_t w, h, plane;
  Bitmap b;
  // The shape is checked before the buffer is sized, and the result goes to a local, so *out keeps
  // its old value on failure.
  if (!planar_shape(img, n, &w, &h, &plane, why) || !bitmap_new(w, h, bpp, &b, why)) return false;
  const size_t step = static_cast<size_t>(bpp / 8);
  for (size_t y = 0; y < h; ++y) {
    uint8_t *d = b.bits.data() + y * b.stride;
    for (size_t x = 0; x < w; ++x) {
      // Array row y goes to stored row y of a bottom-up bitmap, so the first array row ends up at
      // the bottom of the picture.
      size_t i = y * w + x;
      uint8_t px[4] = {0, 0, 0, 0};
      for (size_t c = 0; c < n; ++c) px[c] = img.data[c * plane + i];
      // A put may write nothing; the pixel then stays zero.
      put(px, d + step * x);
    }
  }
  *out = std::move(b);
  return true;
}
}  // namespace

// The planes come as red, green, blue, but a 24-bit bitmap stores blue first.
bool bitmap_from_rgb(const ByteImage &img, Bitmap *out, std::string *why) {
  return bitmap_from_planes(img, 3, 24, out, why, [](const uint8_t *p, uint8_t *d) {
    d[0] = p[2];
    d[1] = p[1];
    d[2] = p[0];
  });
}

bool bitmap_from_rgba(const ByteImage &img, Bitmap *out, std::string *why) {
  return bitmap_from_planes(img, 4, 32, out, why, [](const uint8_t *p, uint8_t *d) {
    // Colours are multiplied by alpha, the form AlphaBlend expects: red 200 at alpha 128 is stored
    // as 25600 / 255 = 100.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(p[2 - c] * p[3] / 255);
    d[3] = p[3];
  });
}

bool bitmap_from_rgb_keyed(const ByteImage &img, Bitmap *out, std::string *why) {
  size_t w, h, plane;
  // Checked here as well as in bitmap_from_planes, because the key below is read from the data
  // before that call.
  if (!planar_shape(img, 3, &w, &h, &plane, why)) return false;
  // The first pixel is the bottom left one. Every pixel of exactly its colour becomes transparent,
  // wherever it lies, not just those joined to the corner.
  const uint8_t key[3] = {img.data[0], img.data[plane], img.data[2 * plane]};  // the first pixel
  return bitmap_from_planes(img, 3, 32, out, why, [&](const uint8_t *p, uint8_t *d) {
    // Leaves the four zero bytes from bitmap_new in place, so alpha is 0 too.
    if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) return;  // transparent black
    d[0] = p[2];
    d[1] = p[1];
    d[2] = p[0];
    d[3] = 255;
  });
}

// Each array byte holds 8 pixels with the lowest bit leftmost and 1 meaning black. The bitmap
// wants the high bit leftmost and 1 meaning white, so bytes are reversed and inverted: 0x01
// becomes 0x80, then 0x7F, one black pixel and seven white ones. Unlike the planar converters, the
// first array row is the top of the picture.
bool bitmap_from_mono(const ByteImage &img, int32_t width, int32_t height, Bitmap *out, std::string *why) {
  if (!img.data || img.ndims != 2 || img.dims[0] == 0 || img.dims[1] == 0)
    return refuse(why, "monochrome bitmap must be a 2-D byte array");
  size_t cols = img.dims[0], rows = img.dims[1], max_w, all;
  if (!size_mul(cols, 8, &max_w) || !size_mul(cols, rows, &all) || cols > SIZE_MAX - 1)
    return refuse(why, "image has an impossible size");
  // A width or height of 0 or less means all there is: 2 bytes per row give 16 pixels. A width of
  // 12 is then allowed and 17 is refused.
  size_t w = width > 0 ? static_cast<size_t>(width) : max_w;
  size_t h = height > 0 ? static_cast<size_t>(height) : rows;
  // the bitmap reads its rows from the array: it may not be larger
  if (w > max_w || h > rows || w > INT32_MAX || h > INT32_MAX)
    return refuse(why, "monochrome bitmap is larger than its byte array");
  Bitmap b;
  b.width = static_cast<int32_t>(w);
  b.height = static_cast<int32_t>(h);
  b.bpp = 1;
  b.top_down = true;
  // Rows are padded to an even number of bytes, so 3 columns take 4; the padding byte stays 0.
  b.stride = cols + (cols & 1);
  size_t total;
  if (!size_mul(b.stride, h, &total)) return refuse(why, "image has an impossible size");
  b.bits.assign(total, 0);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < cols; ++x)
      b.bits[y * b.stride + x] = static_cast<uint8_t>(~bit_reverse(img.data[y * cols + x]));
  *out = std::move(b);
  return true;
}

// Picks the converter by shape. Width and height matter only for the 2-D form; the others take
// their size from the array.
bool button_bitmap(const ByteImage &img, int32_t width, int32_t height, Bitmap *out, std::string *why) {
  if (img.ndims == 2) return bitmap_from_mono(img, width, height, out, why);
  if (img.ndims == 3 && img.dims[2] == 3) return bitmap_from_rgb(img, out, why);
  if (img.ndims == 3 && img.dims[2] == 4) return bitmap_from_rgba(img, out, why);
  return refuse(why, "bitmap value must be a 2-D byte array or a [w, h, 3] or [w, h, 4] one");
}

// ---- back to pixels ----

void bitmap_set_black(Bitmap &b, int32_t x, int32_t y) {
  // Does nothing for a point outside the bitmap or a bitmap with inconsistent sizes, so callers
  // need not clip.
  if (!bitmap_sane(b) || x < 0 || y < 0 || x >= b.width || y >= b.height) return;
  size_t row = b.top_down ? static_cast<size_t>(b.height - 1 - y) : static_cast<size_t>(y);
  uint8_t *p = b.bits.data() + row * b.stride;
  // Clears one bit: x = 10 clears 0x20 in byte 1. For 32 bits below, only the three colour bytes
  // are zeroed and alpha stays.
  if (b.bpp == 1) p[x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
  else if (b.bpp == 24) std::memset(p + 3 * x, 0, 3);
  else std::memset(p + 4 * x, 0, 3);
}

// Returns red in the low byte: red 0x12, green 0x34, blue 0x56 give 0x563412. The top byte of a
// real pixel is 0, so 0xFFFFFFFF for a bad point cannot be mistaken for white.
uint32_t bitmap_get_pixel(const Bitmap &b, int32_t x, int32_t y) {
  if (!bitmap_sane(b) || x < 0 || y < 0 || x >= b.width || y >= b.height) return 0xFFFFFFFFu;
  uint8_t px[4];
  pixel_bgra(b, static_cast<size_t>(x), static_cast<size_t>(y), px);
  return static_cast<uint32_t>(px[2]) | static_cast<uint32_t>(px[1]) << 8 | static_cast<uint32_t>(px[0]) << 16;
}

bool bitmap_to_array(const Bitmap &b, Planes *out, std::string *why) {
  if (!bitmap_sane(b)) return refuse(why, "bitmap bits cannot be read");
  // Only 32-bit bitmaps give a fourth plane, alpha. Colours are copied as stored, so
  // multiplication by alpha is not undone.
  size_t w = static_cast<size_t>(b.width), h = static_cast<size_t>(b.height), n = b.bpp == 32 ? 4 : 3, plane, all;
  if (!size_mul(w, h, &plane) || !size_mul(plane, n, &all)) return refuse(why, "image has an impossible size");
  Planes p;
  p.w = w;
  p.h = h;
  p.n = n;
  p.data.assign(all, 0);
  uint8_t px[4];
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      pixel_bgra(b, x, y, px);
      size_t i = y * w + x;
      p.data[i] = px[2];
      p.data[plane + i] = px[1];
      p.data[2 * plane + i] = px[0];
      if (n == 4) p.data[3 * plane + i] = px[3];
    }
  *out = std::move(p);
  return true;
}

size_t bitmap_read_rect(const Bitmap &b, int32_t x, int32_t y, int32_t width, int32_t height,
                        std::vector<uint8_t> *buf) {
  if (!bitmap_sane(b)) return 0;
  // 64-bit values keep x + w and row0 + h from overflowing in the range test.
  int64_t w = width <= 0 ? b.width : width, h = height <= 0 ? b.height : height;
  // A positive y is measured down from the top to the rectangle's lowest row: with height 100, y =
  // 30 starts at row 70 from the bottom and has room for 30 rows. A y above the height gives a
  // negative row and is refused.
  int64_t row0 = y <= 0 ? 0 : static_cast<int64_t>(b.height) - y;
  // The rectangle is refused, not clipped, when it sticks out; the result is 0 and *buf is left
  // alone.
  if (x < 0 || row0 < 0 || x + w > b.width || row0 + h > b.height) return 0;
  size_t plane = static_cast<size_t>(w) * static_cast<size_t>(h);  // within the bitmap: no overflow
  buf->assign(plane * 3, 0);
  uint8_t px[4];
  for (int64_t r = 0; r < h; ++r)
    for (int64_t c = 0; c < w; ++c) {
      pixel_bgra(b, static_cast<size_t>(x + c), static_cast<size_t>(row0 + r), px);
      size_t i = static_cast<size_t>(r * w + c);
      (*buf)[i] = px[2];
      (*buf)[plane + i] = px[1];
      (*buf)[2 * plane + i] = px[0];
    }
  return plane * 3;
}

// ---- greyed copies ----

uint8_t grey_level(uint8_t b, uint8_t g, uint8_t r, bool dark) {
  // Dark mode takes half the brightest channel, so 200 becomes 100 and nothing ends up above 127.
  if (dark) return static_cast<uint8_t>(std::max(b, std::max(g, r)) / 2);
  double l = 0.11 * b + 0.59 * g + 0.3 * r;
  // Averages the luminance with 255, which pushes it to the light half: black gives 127, and pure
  // red gives 76 and then 165.
  return static_cast<uint8_t>((static_cast<unsigned>(std::trunc(l)) + 255) >> 1);
}

// Reads through pixel_bgra, so it accepts each supported depth and either row order; the copy is
// always bottom-up and has no alpha.
bool bitmap_to_dib24_grey(const Bitmap &b, bool dark, Bitmap *out) {
  Bitmap g;
  if (!bitmap_sane(b) || !bitmap_new(static_cast<size_t>(b.width), static_cast<size_t>(b.height), 24, &g, nullptr))
    return false;
  uint8_t px[4];
  for (size_t y = 0; y < static_cast<size_t>(b.height); ++y) {
    uint8_t *d = g.bits.data() + y * g.stride;
    for (size_t x = 0; x < static_cast<size_t>(b.width); ++x) {
      pixel_bgra(b, x, y, px);
      std::memset(d + 3 * x, grey_level(px[0], px[1], px[2], dark), 3);
    }
  }
  *out = std::move(g);
  return true;
}

// Keeps alpha, which the 24-bit path would lose. Refuses other depths, because it reads 4 bytes
// per pixel directly.
bool bitmap_to_gray32(const Bitmap &b, bool dark, Bitmap *out) {
  Bitmap g;
  if (!bitmap_sane(b) || b.bpp != 32 ||
      !bitmap_new(static_cast<size_t>(b.width), static_cast<size_t>(b.height), 32, &g, nullptr))
    return false;
  for (size_t y = 0; y < static_cast<size_t>(b.height); ++y) {
    const uint8_t *s = b.bits.data() + (b.top_down ? b.height - 1 - y : y) * b.stride;
    uint8_t *d = g.bits.data() + y * g.stride;
    for (size_t x = 0; x < static_cast<size_t>(b.width); ++x) {
      const uint8_t *p = s + 4 * x;
      unsigned v = grey_level(p[0], p[1], p[2], dark), a = p[3];
      // Scales the grey by alpha, so no colour byte exceeds its alpha: level 165 at alpha 128 is
      // stored as 82.
      std::memset(d + 4 * x, static_cast<int>(a * v / 255), 3);
      d[4 * x + 3] = p[3];
    }
  }
  *out = std::move(g);
  return true;
}

bool bitmap_make_disabled(const Bitmap &b, bool dark, Bitmap *out) {
  return b.bpp == 32 ? bitmap_to_gray32(b, dark, out) : bitmap_to_dib24_grey(b, dark, out);
}

// A 32-bit bitmap is blended whether masked or not, since its alpha already says what is
// transparent. *key is written only for Transparent, with the colour of the bottom left pixel.
DrawMode bitmap_draw_mode(const Bitmap *b, bool masked, uint32_t *key) {
  if (!b || !bitmap_sane(*b)) return DrawMode::None;
  if (b->bpp == 32) return DrawMode::AlphaBlend;
  if (!masked) return DrawMode::Copy;
  if (key) *key = bitmap_get_pixel(*b, 0, 0);
  return DrawMode::Transparent;
}

bool image_blend(const ByteImage &img, uint8_t r, uint8_t g, uint8_t b, bool grey, Planes *out) {
  size_t w, h, plane;
  if (!planar_shape(img, 4, &w, &h, &plane, nullptr)) return false;
  Planes p;
  p.w = w;
  p.h = h;
  p.n = 3;
  p.data.assign(plane * 3, 0);
  const uint8_t *R = img.data, *G = R + plane, *B = G + plane, *A = B + plane;
  const unsigned bg[3] = {r, g, b};
  for (size_t i = 0; i < plane; ++i) {
    unsigned a = A[i], src[3] = {R[i], G[i], B[i]};
    if (grey) {
      // Same formula as the light case of grey_level; this function has no dark variant.
      unsigned l = static_cast<uint8_t>(std::trunc(0.11 * B[i] + 0.59 * G[i] + 0.3 * R[i]));
      src[0] = src[1] = src[2] = (l + 255) >> 1;
    }
    // Each part is rounded down on its own: 200 over 100 at alpha 128 gives 100 + 49 = 149. The
    // parts cannot exceed alpha and 255 - alpha, so the sum fits a byte.
    for (int c = 0; c < 3; ++c) p.data[c * plane + i] = static_cast<uint8_t>(src[c] * a / 255 + bg[c] * (255 - a) / 255);
  }
  *out = std::move(p);
  return true;
}

// ---- files ----

bool bitmap_load_file(const std::string &file, Bitmap *out, std::string *why) {
  std::vector<uint8_t> data;
  // A BMP is parsed only after the file was read in full; why comes from whichever step failed.
  return file_read_all(file, &data, why) && bmp_read(data.data(), data.size(), out, why);
}

// Lists the files to try, in order: the name as given, each path directory, then the
// distribution's bitmaps directory. "x" gives x, x.bmp and x.BMP in every place.
std::vector<std::string> bitmap_candidates(const std::string &name, const std::string &path_list,
                                           const std::string &dist_dir) {
  std::vector<std::string> out;
  if (name.empty()) return out;
  const bool ext = has_bmp_ext(name);
  auto add = [&](const std::string &base) {
    for (const char *suffix : {"", ".bmp", ".BMP"}) {
      // A name that already has the extension is tried only as it stands.
      if (*suffix && ext) break;
      std::string c = base + suffix;
      // Longer names are left out without an error.
      if (c.size() <= 1024) out.push_back(c);
    }
  };
  add(name);
  if (name[0] == ';') return out;
  const char *cursor = path_list.c_str();
  char seg[KWO_PATH_BUFSIZE];
  while (KWO_FilePathGetNextSegment(KWO_PATHSEG_DIR | KWO_PATHSEG_SKIP_EMPTY, &cursor, seg)) add(seg + name);
  add(dist_dir + "/resource/bitmaps/" + name);
  return out;
}

std::optional<Bitmap> bitmap_find(const std::string &name, std::string *found) {
  const KWO_STRING *p = KWO_SysvPathAddr(), *d = KWO_SysvDirFunc();
  std::string path = p && p->s ? p->s : "", dir = d && d->s ? d->s : "";
  for (const std::string &c : bitmap_candidates(name, path, dir)) {
    Bitmap b;
    // A file that exists but cannot be parsed is passed over and the search goes on; the first one
    // that loads wins.
    if (bitmap_load_file(c, &b, nullptr)) {
      if (found) *found = c;
      return b;
    }
  }
  return std::nullopt;
}

// ---- bitmap buttons ----

namespace {
void button_take(ButtonImage &b, Bitmap &&bm) {
  Bitmap grey;
  // The greyed copy must be made before bm is moved away on the next line. It uses the dark mode
  // of this moment, so a later theme change does not reach it until the picture is loaded again.
  if (bitmap_make_disabled(bm, dark_mode(), &grey)) b.greyed = std::move(grey);
  b.bitmap = std::move(bm);
}
}  // namespace

void button_load_bitmap(ButtonImage &b, const std::string &file) {
  // Both pictures are dropped before the search, so a failure cannot leave the old one showing.
  b.bitmap.reset();
  b.greyed.reset();
  std::optional<Bitmap> bm = bitmap_find(file);
  if (!bm) {
    KWO_Message(KWO_M_WIDGET_OPEN_BMP, MSG_RET, file.c_str());
    // Without a file the button stops being a picture button; the overload for byte arrays leaves
    // these fields as they are and reports nothing.
    b.owner_draw = false;
    b.picture_opt = false;
    b.label_kind = 1;
    return;
  }
  button_take(b, std::move(*bm));
}

void button_load_bitmap(ButtonImage &b, const ByteImage &img, int32_t width, int32_t height) {
  b.bitmap.reset();
  b.greyed.reset();
  Bitmap bm;
  if (button_bitmap(img, width, height, &bm, nullptr)) button_take(b, std::move(bm));
}

void button_set_image(ButtonImage &b, const ByteImage &img) {
  b.bitmap.reset();
  b.greyed.reset();
  // The channel count is the first dimension here, while the converters want it last.
  if (!img.data || img.ndims != 3 || (img.dims[0] != 3 && img.dims[0] != 4)) return;
  // the IMAGE value is pixel-interleaved [n, w, h]: its planes first
  const size_t n = img.dims[0], w = img.dims[1], h = img.dims[2];
  size_t plane, all;
  if (!size_mul(w, h, &plane) || !size_mul(plane, n, &all)) return;
  std::vector<uint8_t> planar(all);
  // Moves each channel into its own plane: with n = 3, byte 7 is green of pixel 2 and goes to
  // planar[plane + 2].
  for (size_t i = 0; i < plane; ++i)
    for (size_t c = 0; c < n; ++c) planar[c * plane + i] = img.data[i * n + c];
  // Only points into planar, which must stay alive until the conversion below has copied the
  // pixels.
  ByteImage p{3, {w, h, n}, planar.data()};
  Bitmap bm;
  if (n == 3 ? bitmap_from_rgb(p, &bm, nullptr) : bitmap_from_rgba(p, &bm, nullptr)) button_take(b, std::move(bm));
}

}  // namespace kwo_wtk
