// Bitmaps of the widget toolkit as plain data: device-independent bitmaps
// (bottom-up rows unless marked top-down), made from the language's byte
// images or read from BMP files, their greyed copies for the insensitive look,
// and the bitmap of a bitmap button. Painting them is the presenter's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kwo_wtk {

// A device-independent bitmap. 24 bits: blue, green, red; 32 bits: blue,
// green, red, alpha; 1 bit: a monochrome bitmap (bit set = white), most
// significant bit first. Rows are `stride` bytes.
struct Bitmap {
  int32_t width = 0, height = 0;
  int bpp = 24;
  bool top_down = false;  // row 0 of `bits` is the top row
  size_t stride = 0;
  std::vector<uint8_t> bits;
};

// A view of a language byte array: up to three dimensions, the first one
// varying fastest. A [w, h, n] image holds n planes of w x h bytes (red,
// green, blue, alpha), row 0 at the bottom.
struct ByteImage {
  int ndims = 0;
  size_t dims[3] = {0, 0, 0};
  const uint8_t *data = nullptr;
};

// A planar [w, h, n] byte image the toolkit answers.
struct Planes {
  size_t w = 0, h = 0, n = 0;
  std::vector<uint8_t> data;
};

// Small helpers the readers and the image code share.
inline bool refuse(std::string *why, const char *text) {
  if (why) *why = text;
  return false;
}
inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// COLORREF of pixel i of a planar image of `plane` pixels a plane.
inline uint32_t planar_color(const uint8_t *p, size_t plane, size_t i) {
  return p[i] | static_cast<uint32_t>(p[plane + i]) << 8 | static_cast<uint32_t>(p[2 * plane + i]) << 16;
}

// Size arithmetic in size_t: false when a product or sum overflows.
bool size_mul(size_t a, size_t b, size_t *out);
bool size_mul3(size_t a, size_t b, size_t c, size_t *out);
// Bytes of a row of `width` pixels at `bpp` bits padded to `align` bytes.
bool row_stride(size_t width, int bpp, size_t align, size_t *out);

// An empty (black) bottom-up bitmap of 1, 24 or 32 bits, rows padded to 4 bytes.
bool bitmap_new(size_t w, size_t h, int bpp, Bitmap *b, std::string *why);

// Colours the bitmaps depend on (COLORREF: red | green << 8 | blue << 16).
// The colour table of the toolkit plugs in here; until then a light table
// of the same indices answers and dark mode is off.
enum SysColorIndex {
  kColorBackground = 1,
  kColorWindow = 5,
  kColor3DFace = 15,
  kColor3DShadow = 16,
  kColor3DLight = 22,
};
struct ColorHooks {
  uint32_t (*sys_color)(int index) = nullptr;
  bool (*dark_mode)() = nullptr;
};
void set_color_hooks(const ColorHooks &h);
uint32_t sys_color(int index);
bool dark_mode();

// ---- BMP files (bmp_reader.cpp) ----

// The colour table and pixels of a DIB as found in a file or icon image.
struct DibInfo {
  int32_t width = 0, height = 0;  // height without sign
  bool top_down = false;
  int bpp = 0;
  std::vector<uint32_t> palette;  // COLORREF values
  bool bitfields = false;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  const uint8_t *pixels = nullptr;
  size_t stride = 0;
};
// Parses the DIB whose info header starts at `hdr` (`len` bytes up to the
// end of its block). `pix_off` is the pixel offset from `hdr`, or SIZE_MAX
// for pixels right after the colour table; `rows` is the height to check
// the pixel data against (0: the header's). False with a reason when a
// field is impossible or anything lies past the block.
bool dib_parse(const uint8_t *hdr, size_t len, size_t pix_off, int32_t rows, DibInfo *out, std::string *why);
// Expands a parsed DIB into a bottom-up 24-bit bitmap (32 bits for a 32-bit
// DIB) with the given colour table. False when a pixel names no colour.
bool dib_expand(const DibInfo &d, const std::vector<uint32_t> &palette, Bitmap *out, std::string *why);
// A BMP file's bitmap. At 8 bits or fewer grey colours become the 3-D
// colours and the first pixel's colour the window colour.
bool bmp_read(const uint8_t *data, size_t n, Bitmap *out, std::string *why);
// The whole of a file; false with a reason when it cannot be read.
bool file_read_all(const std::string &path, std::vector<uint8_t> *out, std::string *why);

// ---- Bitmaps from byte images ----

// [w, h, 3]: 24 bits, rows padded to 4 bytes.
bool bitmap_from_rgb(const ByteImage &img, Bitmap *out, std::string *why);
// [w, h, 4]: 32 bits, colours premultiplied by alpha.
bool bitmap_from_rgba(const ByteImage &img, Bitmap *out, std::string *why);
// [w, h, 3]: 32 bits; pixels of the first pixel's colour transparent black.
bool bitmap_from_rgb_keyed(const ByteImage &img, Bitmap *out, std::string *why);
// A 2-D byte array of 8 pixels a byte as a monochrome bitmap of width x
// height (<= 0: the array's), rows padded to even bytes, each byte
// bit-reversed and inverted.
bool bitmap_from_mono(const ByteImage &img, int32_t width, int32_t height, Bitmap *out, std::string *why);
// The bitmap of a button's byte value: 2-D monochrome, [w, h, 3] or [w, h, 4].
bool button_bitmap(const ByteImage &img, int32_t width, int32_t height, Bitmap *out, std::string *why);

// The colour of pixel (x, y), (0, 0) bottom left, as COLORREF; 0xFFFFFFFF
// outside the bitmap.
uint32_t bitmap_get_pixel(const Bitmap &b, int32_t x, int32_t y);
// Pixel (x, y) made black (its alpha kept); nothing outside the bitmap.
void bitmap_set_black(Bitmap &b, int32_t x, int32_t y);
// The bitmap as a planar [w, h, n] image, n = 4 for 32 bits, else 3.
bool bitmap_to_array(const Bitmap &b, Planes *out, std::string *why);
// A rectangle as planar red, green, blue bytes: width/height <= 0 take the
// bitmap's; y <= 0 starts at the bottom row, y > 0 at row height - y. The
// byte count, or 0 when the rectangle leaves the bitmap.
size_t bitmap_read_rect(const Bitmap &b, int32_t x, int32_t y, int32_t width, int32_t height,
                        std::vector<uint8_t> *buf);

// ---- Greyed copies ----
uint8_t grey_level(uint8_t b, uint8_t g, uint8_t r, bool dark);
bool bitmap_to_dib24_grey(const Bitmap &b, bool dark, Bitmap *out);
bool bitmap_to_gray32(const Bitmap &b, bool dark, Bitmap *out);
// The 32-bit routine for 32-bit bitmaps, the 24-bit one for the others.
bool bitmap_make_disabled(const Bitmap &b, bool dark, Bitmap *out);

// How a bitmap is painted: nothing for none, per-pixel alpha for 32 bits,
// else with the masked option its pixel (0, 0) colour left transparent
// (`key`), else copied.
enum class DrawMode { None, AlphaBlend, Transparent, Copy };
DrawMode bitmap_draw_mode(const Bitmap *b, bool masked, uint32_t *key);

// [w, h, 4] composed over (r, g, b), greyed when asked, as [w, h, 3];
// false for any other shape.
bool image_blend(const ByteImage &img, uint8_t r, uint8_t g, uint8_t b, bool grey, Planes *out);

// ---- Files ----

// Loads a BMP file; false with a reason.
bool bitmap_load_file(const std::string &file, Bitmap *out, std::string *why);
// The candidates searched for a bitmap name, in order: the name, along
// !PATH, then !DIR/resource/bitmaps/ (".bmp", ".BMP" tried when the name
// has neither); paths over 1024 characters are left out.
std::vector<std::string> bitmap_candidates(const std::string &name, const std::string &path_list,
                                           const std::string &dist_dir);
// The first candidate that loads; nullopt for an empty name or none.
std::optional<Bitmap> bitmap_find(const std::string &name, std::string *found = nullptr);

// ---- Bitmap buttons ----

// The picture of a bitmap button. A later step keeps it in the button's
// toolkit record; the flags are those the button's style and options take.
struct ButtonImage {
  std::optional<Bitmap> bitmap, greyed;
  bool owner_draw = true;   // BS_OWNERDRAW in the style
  bool picture_opt = true;  // option 0x40
  int label_kind = 0;       // 1: the value shows as text
};
// (Re)loads from a file name: not found prints "Can't open bitmap file: %s"
// and turns the button into a text button.
void button_load_bitmap(ButtonImage &b, const std::string &file);
// (Re)loads from a byte value of the given bitmap size.
void button_load_bitmap(ButtonImage &b, const ByteImage &img, int32_t width, int32_t height);
// Replaces the picture from an IMAGE value, a [3, w, h] or [4, w, h] byte
// array of interleaved pixels; other shapes leave no picture.
void button_set_image(ButtonImage &b, const ByteImage &img);

}  // namespace kwo_wtk
