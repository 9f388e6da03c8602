// Our reader of BMP files and of the DIB images inside icon files. Every
// header field, offset, colour count and size is checked against the bytes
// there are before a pixel is read; sizes are computed in size_t with
// overflow checks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "wintoolkit/bitmaps.h"

namespace kwo_wtk {

// Decodes DIB bytes into in-memory bitmaps in two steps. dib_parse checks the header and records
// geometry, masks, palette and a pointer to the pixels; dib_expand then copies the pixels out at
// 24 or 32 bits. bmp_read runs both on the bytes of a BMP file and adjusts the palette in between,
// and file_read_all can supply such bytes from disk. The parsed record only points into the source
// buffer, so that buffer must stay alive until expansion is done.
bool size_mul(size_t a, size_t b, size_t *out) { return !__builtin_mul_overflow(a, b, out); }
bool size_mul3(size_t a, size_t b, size_t c, size_t *out) {
  size_t t;
  return size_mul(a, b, &t) && size_mul(t, c, out);
}
// Rounds up to whole bytes, then to a multiple of `align`, which must not be 0. Five pixels at 24
// bits are 15 bytes, so with `align` 4 the pad is 1 and the row takes 16.
bool row_stride(size_t width, int bpp, size_t align, size_t *out) {
  size_t bits;
  if (!size_mul(width, static_cast<size_t>(bpp), &bits)) return false;
  // Looking at the remainder, rather than adding 7 before dividing, cannot wrap for a huge bit
  // count.
  size_t bytes = bits / 8 + (bits % 8 ? 1 : 0);
  size_t pad = (align - bytes % align) % align;
  if (bytes > SIZE_MAX - pad) return false;
  *out = bytes + pad;
  return true;
}

namespace {
// The position and width of a channel mask; a mask of 0 has none.
void mask_shift(uint32_t m, int *shift, int *bits) {
  *shift = 0;
  *bits = 0;
  if (!m) return;
  // Ends only because some bit is set, which the test for 0 guarantees. 0x0000FF00 gives shift 8
  // and 8 bits.
  while (!(m & 1u)) {
    m >>= 1;
    ++*shift;
  }
  while (m & 1u) {
    m >>= 1;
    ++*bits;
  }
}
// Scales a channel to 0..255, rounded to nearest: a 5-bit value of 16 becomes (16 * 255 + 15) / 31
// = 132. The product is formed in 64 bits because a wide mask would overflow 32.
uint8_t mask_value(uint32_t px, uint32_t m, int shift, int bits) {
  if (!bits) return 0;
  uint32_t v = (px & m) >> shift;
  // A full-width mask is handled apart since shifting a 32-bit value by 32 is undefined.
  uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
  return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + maxv / 2) / maxv);
}

}  // namespace

// Fills `out` as it goes, so after a false return it may be partly set. On success `pixels`
// borrows from `hdr`, and stride * height bytes from there lie inside the block.
bool dib_parse(const uint8_t *hdr, size_t len, size_t pix_off, int32_t rows, DibInfo *out, std::string *why) {
  *out = DibInfo{};
  if (len < 4) return refuse(why, "bitmap header is truncated");
  uint32_t hs = le32(hdr);
  bool core = hs == 12;
  if (!core && hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124)
    return refuse(why, "bitmap header has an unknown size");
  // From here the fixed offsets below are in range: the last field read from a non-core header
  // ends at byte 36, and the shortest such header has 40.
  if (len < hs) return refuse(why, "bitmap header is truncated");
  int64_t w, h;
  uint32_t planes, bpp, comp = 0, used = 0;
  if (core) {
    w = le16(hdr + 4);
    h = le16(hdr + 6);
    planes = le16(hdr + 8);
    bpp = le16(hdr + 10);
  } else {
    w = static_cast<int32_t>(le32(hdr + 4));
    h = static_cast<int32_t>(le32(hdr + 8));
    planes = le16(hdr + 12);
    bpp = le16(hdr + 14);
    comp = le32(hdr + 16);
    used = le32(hdr + 32);
  }
  if (planes != 1) return refuse(why, "bitmap header has a plane count other than 1");
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return refuse(why, "bitmap has an unsupported number of bits per pixel");
  if (comp != 0 && !(comp == 3 && bpp == 32)) return refuse(why, "bitmap has an unsupported compression");
  if (w <= 0 || h == 0) return refuse(why, "bitmap has an impossible size");
  out->top_down = h < 0;
  if (h < 0) h = -h;  // h came from 32 bits, so -h fits in int64_t
  // A height of -2147483648 negates to 2147483648, one more than int32_t holds, and is refused
  // here.
  if (h > INT32_MAX) return refuse(why, "bitmap has an impossible size");
  if (rows > 0) {
    // an icon image holds colour and mask rows: the header counts both
    if (h != 2 * static_cast<int64_t>(rows) && h != rows) return refuse(why, "icon image height does not match its entry");
    // For an entry of 32 rows a header height of 64 or 32 is accepted, and either way only 32
    // colour rows are measured below.
    h = rows;
  }
  out->width = static_cast<int32_t>(w);
  out->height = static_cast<int32_t>(h);
  out->bpp = static_cast<int>(bpp);
  size_t pos = hs;
  if (comp == 3) {
    out->bitfields = true;
    // After a 40-byte header the masks are 12 extra bytes that `pos` must skip; in the longer
    // headers they sit at the same offset but already count as header.
    size_t need = hs == 40 ? 12 : 0;
    if (hs == 40 && len < hs + need) return refuse(why, "bitmap colour masks lie past the end of the file");
    const uint8_t *m = hdr + 40;
    for (int i = 0; i < 3; ++i) out->masks[i] = le32(m + 4 * i);
    if (hs >= 56) out->masks[3] = le32(m + 12);
    pos += need;
  } else if (bpp == 32) {
    out->masks[0] = 0x00FF0000u;
    out->masks[1] = 0x0000FF00u;
    out->masks[2] = 0x000000FFu;
    out->masks[3] = 0xFF000000u;
  }
  if (bpp <= 8) {
    size_t maxc = size_t{1} << bpp;
    // A stored count of 0 means the full table, for example 256 entries at 8 bits.
    size_t count = used ? used : maxc;
    if (count > maxc) return refuse(why, "bitmap colour count exceeds its depth");
    size_t entry = core ? 3 : 4, bytes;
    if (!size_mul(count, entry, &bytes) || bytes > len - pos)
      return refuse(why, "bitmap colour table runs past the end of the file");
    out->palette.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t *e = hdr + pos + i * entry;
      out->palette[i] = static_cast<uint32_t>(e[2]) | static_cast<uint32_t>(e[1]) << 8 | static_cast<uint32_t>(e[0]) << 16;
    }
    pos += bytes;
  }
  if (pix_off == SIZE_MAX) pix_off = pos;
  if (pix_off < hs || pix_off > len) return refuse(why, "bitmap pixel offset lies outside the file");
  size_t stride, total;
  if (!row_stride(static_cast<size_t>(w), static_cast<int>(bpp), 4, &stride) ||
      !size_mul(stride, static_cast<size_t>(h), &total))
    return refuse(why, "bitmap size is too large");
  // Written as a subtraction because pix_off <= len is already known, whereas adding the offset to
  // `total` could wrap.
  if (total > len - pix_off) return refuse(why, "bitmap pixel data runs past the end of the file");
  out->pixels = hdr + pix_off;
  out->stride = stride;
  return true;
}

// Builds into a local bitmap and moves it to `out` at the end, so a refused image leaves `out`
// untouched.
bool dib_expand(const DibInfo &d, const std::vector<uint32_t> &palette, Bitmap *out, std::string *why) {
  Bitmap b;
  b.width = d.width;
  b.height = d.height;
  b.bpp = d.bpp == 32 ? 32 : 24;
  size_t w = static_cast<size_t>(d.width), h = static_cast<size_t>(d.height), total;
  if (!row_stride(w, b.bpp, 4, &b.stride) || !size_mul(b.stride, h, &total))
    return refuse(why, "bitmap size is too large");
  b.bits.assign(total, 0);
  int sh[4], nb[4];
  for (int i = 0; i < 4; ++i) mask_shift(d.masks[i], &sh[i], &nb[i]);
  for (size_t y = 0; y < h; ++y) {
    // Output row 0 is the bottom one, so a top-down source is read from its last row upwards.
    const uint8_t *src = d.pixels + (d.top_down ? h - 1 - y : y) * d.stride;
    uint8_t *dst = b.bits.data() + y * b.stride;
    for (size_t x = 0; x < w; ++x) {
      if (d.bpp <= 8) {
        size_t bit = x * static_cast<size_t>(d.bpp);
        unsigned v = src[bit / 8];
        // The leftmost pixel is in the high bits: at 4 bits, x = 1 gives bit 4, a shift of 0 and
        // so the low half of the byte.
        v = (v >> (8 - d.bpp - bit % 8)) & ((1u << d.bpp) - 1);
        // A table may be shorter than the depth allows, so the index needs its own check.
        if (v >= palette.size()) return refuse(why, "bitmap pixel names a colour past its colour table");
        uint32_t c = palette[v];
        dst[3 * x] = static_cast<uint8_t>(c >> 16);
        dst[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        dst[3 * x + 2] = static_cast<uint8_t>(c);
      } else if (d.bpp == 24) {
        std::memcpy(dst + 3 * x, src + 3 * x, 3);
      } else {
        uint32_t px = le32(src + 4 * x);
        for (int i = 0; i < 3; ++i) dst[4 * x + 2 - i] = mask_value(px, d.masks[i], sh[i], nb[i]);
        dst[4 * x + 3] = nb[3] ? mask_value(px, d.masks[3], sh[3], nb[3]) : 0;
      }
    }
  }
  *out = std::move(b);
  return true;
}

namespace {
bool bmp_read_checked(const uint8_t *data, size_t n, Bitmap *out, std::string *why) {
  if (n < 14 + 4 || data[0] != 'B' || data[1] != 'M') return refuse(why, "not a bitmap file");
  size_t off = le32(data + 10);
  // The stored offset counts from the start of the file while dib_parse counts from the info
  // header, 14 bytes later; a smaller value would wrap in the subtraction.
  if (off < 14) return refuse(why, "bitmap pixel offset lies outside the file");
  DibInfo d;
  if (!dib_parse(data + 14, n - 14, off - 14, 0, &d, why)) return false;
  std::vector<uint32_t> pal = d.palette;
  if (d.bpp <= 8) {
    // loaded as the toolkit loads small-depth bitmaps: 3-D greys mapped,
    // the colour of the first pixel shown as the window colour
    for (uint32_t &c : pal) {
      if (c == 0x808080u) c = sys_color(kColor3DShadow);
      else if (c == 0xC0C0C0u) c = sys_color(kColor3DFace);
      else if (c == 0xDFDFDFu) c = sys_color(kColor3DLight);
    }
    // Taken from the first stored byte, so it is the bottom left pixel, or the top left of a
    // top-down file. Its entry is replaced after the grey mapping and therefore wins over it.
    unsigned first = (d.pixels[0] >> (8 - d.bpp)) & ((1u << d.bpp) - 1);
    if (first < pal.size()) pal[first] = sys_color(kColorWindow);
  }
  return dib_expand(d, pal, out, why);
}
}  // namespace

bool bmp_read(const uint8_t *data, size_t n, Bitmap *out, std::string *why) {
  // A small file can expand to many times its size, 24 bits for each 1-bit pixel, so running out
  // of memory is reported as an ordinary refusal.
  try {
    return bmp_read_checked(data, n, out, why);
  } catch (const std::bad_alloc &) {
    return refuse(why, "not enough memory for the bitmap");
  }
}

bool file_read_all(const std::string &path, std::vector<uint8_t> *out, std::string *why) {
  struct stat st;
  // Only regular files pass, which keeps directories and pipes from being opened.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(why, "no such file");
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return refuse(why, std::strerror(errno));
  out->clear();
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + got);
  // fread returns 0 both at the end and on an error; the flag has to be read before fclose ends
  // the stream's life.
  bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) return refuse(why, "read error");
  return true;
}

}  // namespace kwo_wtk
