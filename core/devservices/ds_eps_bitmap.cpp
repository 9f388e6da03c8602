// Rendered pictures leaving through the clipboard destination: a
// device-independent bitmap (a BMP file, or a typed entry of the process's
// clipboard) and a bitmap EPS document (a file, or clipboard text). Also the
// palette of a planar colour table and the packed colour-field expansion.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ds_eps_util.h"
#include "kwo.h"
#include "kwo/ds_vector.h"
#include "kwo/osrtn.h"
#include "wintoolkit/gview_dnd.h"

namespace {

// Bytes are stored one by one, lowest first, so the file has the byte order of BMP on any machine.
void put16(UCHAR *p, uint32_t v) {
  p[0] = static_cast<UCHAR>(v);
  p[1] = static_cast<UCHAR>(v >> 8);
}
void put32(UCHAR *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<UCHAR>(v >> (8 * i));
}

// A missing or non-positive size counts as one pixel to a point.
double pixel_size(const double *ps, int i) { return ps && ps[i] > 0 ? ps[i] : 35.27777777777778; }

std::map<std::string, std::vector<UCHAR>> &typed_entries() {
  // Built on first use and kept for the life of the process; KWO_ClipboardSetData and
  // KWO_ClipboardGetData share it.
  static std::map<std::string, std::vector<UCHAR>> m;
  return m;
}

// The whole file is written or the failure reported (file name in it).
bool write_file(const char *file, const void *a, size_t na, const void *b, size_t nb) {
  std::FILE *f = std::fopen(file, "wb");
  if (!f) {
    KWO_MessageFileSyscode2(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, file, KWO_MSG_SYSCODE_ERRNO, errno, MSG_IO_LONGJMP,
                            nullptr);
    return false;
  }
  bool ok = (na == 0 || std::fwrite(a, 1, na, f) == na) && (nb == 0 || std::fwrite(b, 1, nb, f) == nb);
  // Kept before fclose, which may change errno.
  const int err = errno;
  // Buffered data may reach the disk only now, so a failed close counts as a failed write.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) KWO_MessageFileSyscode2(KWO_M_FILE_WRITERR, KWO_MSG_NO_UNIT, file, KWO_MSG_SYSCODE_ERRNO, err, MSG_IO_LONGJMP, nullptr);
  return ok;
}

// The 14-byte file header before a DIB of n bytes with that many palette
// entries.
void bmp_head(UCHAR head[14], int64_t n, int32_t colours) {
  std::memset(head, 0, 14);
  head[0] = 'B';
  head[1] = 'M';
  put32(head + 2, static_cast<uint32_t>(14 + n));
  // The offset of the pixels, behind both headers and the palette: 54 for true colour, 1078 with
  // 256 colours.
  put32(head + 10, static_cast<uint32_t>(14 + 40 + 4 * colours));
}

// A picture's whole BMP file image into *out; false after the allocation
// message went out with action.
bool bmp_file(const UCHAR *pixels, int32_t width, int32_t height, int indexed, const UCHAR *palette,
              int32_t palette_len, const double *ps, int action, std::vector<UCHAR> *out) {
  int64_t n = 0;
  UCHAR *dib = KWO_ClipboardMakeDib(pixels, width, height, indexed, palette, palette_len, ps, &n, action);
  if (!dib) return false;
  // Releases the bitmap on every way out, also when the vector throws for lack of memory.
  struct Free {
    UCHAR *p;
    ~Free() { KWO_MemFree(p); }
  } release{dib};
  UCHAR head[14];
  bmp_head(head, n, indexed ? palette_len : 0);
  out->assign(head, head + sizeof head);
  out->insert(out->end(), dib, dib + n);
  return true;
}

std::string bitmap_eps(const UCHAR *pixels, int32_t width, int32_t height, int indexed, const UCHAR *palette,
                       const double *ps, bool cmyk) {
  // Size in points; the scale below uses it unrounded, while the bounding box gets whole numbers.
  const double wpt = width * 72.0 / (2540.0 / pixel_size(ps, 0));
  const double hpt = height * 72.0 / (2540.0 / pixel_size(ps, 1));
  std::string s = kwo_vec::header(nullptr, static_cast<int32_t>(wpt), static_cast<int32_t>(hpt), cmyk, false);
  s += "gsave\r\n";
  if (!cmyk) s += kwo_vec::gray_fallback();
  s += "%%EndProlog\r\n";
  s += kwo_vec::fmt("%f %f translate\r\n", 0.0, 0.0);
  s += kwo_vec::fmt("%lf %lf scale\r\n", wpt, hpt);
  std::string bytes;
  const int comps = cmyk ? 4 : 3;
  bytes.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * comps);
  size_t at = 0;
  for (int64_t i = 0; i < static_cast<int64_t>(width) * height; ++i) {
    UCHAR rgb[3];
    if (indexed) {
      // The palette is planar, 256 entries for each channel; without one the index is used as
      // gray.
      for (int c = 0; c < 3; ++c) rgb[c] = palette ? palette[c * 256 + pixels[i]] : pixels[i];
    } else {
      // True-colour pixels have four bytes, of which the fourth is left out.
      std::memcpy(rgb, pixels + 4 * i, 3);
    }
    if (cmyk) {
      UCHAR k[4];
      kwo_vec::cmyk_bytes(rgb, k);
      std::memcpy(&bytes[at], k, 4);
    } else {
      std::memcpy(&bytes[at], rgb, 3);
    }
    at += comps;
  }
  // The samples keep the order of the source, bottom row first, hence false for top_down.
  s += kwo_vec::ps_image(reinterpret_cast<const UCHAR *>(bytes.data()), width, height, comps, false);
  s += "grestore\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n";
  return s;
}

}  // namespace

// Writes the image operator with its data for a unit square that the caller has already scaled to
// the wanted size.
std::string kwo_vec::ps_image(const UCHAR *bytes, int32_t w, int32_t h, int comps, bool top_down) {
  std::string s = kwo_vec::fmt("%d %d %d\r\n", w, h, 8);
  // For rows from the top the matrix flips y: at the upper edge, y = 1, it gives -h + h = 0, the
  // first row.
  s += top_down ? kwo_vec::fmt("[%d 0 0 %d 0 %d]\r\n", w, -h, h) : kwo_vec::fmt("[%d 0 0 %d 0 %d]\r\n", w, h, 0);
  s += "currentfile /ASCII85Decode filter\r\n";
  // image takes neither the flag nor the component count, so one component needs its own form.
  s += comps == 1 ? std::string("image\r\n") : kwo_vec::fmt("false %d colorimage\r\n", comps);
  s += kwo_vec::ascii85(bytes, static_cast<int64_t>(w) * h * comps, 244);
  return s;
}

extern "C" {

// Builds a 40-byte header, the palette as four-byte entries and the rows in one block. The caller
// owns the block and frees it with KWO_MemFree. An empty picture gives null without a message.
UCHAR *KWO_ClipboardMakeDib(const UCHAR *pixels, int32_t width, int32_t height, int indexed, const UCHAR *palette,
                            int32_t palette_len, const double *ps, int64_t *dib_len, int action) {
  if (width <= 0 || height <= 0) return nullptr;
  const int32_t colours = indexed ? palette_len : 0;
  // Rows are padded to a multiple of four bytes: three true-colour pixels take 9 bytes and are
  // stored in 12.
  const int64_t row = ((static_cast<int64_t>(width) * (indexed ? 1 : 3)) + 3) / 4 * 4;
  // A BMP file states its size in 32 bits: a larger one cannot be made.
  const int64_t limit = 0xFFFFFFFFll - 14 - 40 - 4 * 256;
  // Dividing the limit avoids computing a product that might overflow.
  if (row > limit / height) {
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, 0, 0, action, nullptr, "clipboard bitmap larger than 4 GiB");
    return nullptr;
  }
  const int64_t n = 40 + 4 * static_cast<int64_t>(colours) + row * height;
  auto *dib = static_cast<UCHAR *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(n), "clipboard bitmap", action, nullptr));
  if (!dib) return nullptr;
  // The zeros also serve as values: no compression, no stated image size, the unused fourth
  // palette byte and the padding of the rows.
  std::memset(dib, 0, static_cast<size_t>(n));
  put32(dib, 40);
  put32(dib + 4, static_cast<uint32_t>(width));
  put32(dib + 8, static_cast<uint32_t>(height));
  put16(dib + 12, 1);
  put16(dib + 14, indexed ? 8 : 24);
  // Pixels per metre, from a pixel size in hundredths of a millimetre: 25.4 gives 3937.
  put32(dib + 24, static_cast<uint32_t>(std::trunc(100000.0 / pixel_size(ps, 0))));
  put32(dib + 28, static_cast<uint32_t>(std::trunc(100000.0 / pixel_size(ps, 1))));
  put32(dib + 32, static_cast<uint32_t>(colours));
  UCHAR *p = dib + 40;
  // p moves on for each entry even without a palette, so after the loop it stands at the first row
  // of pixels.
  for (int32_t i = 0; i < colours; ++i, p += 4) {
    if (!palette) continue;
    p[0] = palette[512 + i];
    p[1] = palette[256 + i];
    p[2] = palette[i];
  }
  for (int32_t y = 0; y < height; ++y) {
    // A positive height in the header means bottom row first, which is also the order of the
    // source, so no row is moved.
    UCHAR *r = p + row * y;
    if (indexed) {
      std::memcpy(r, pixels + static_cast<int64_t>(y) * width, static_cast<size_t>(width));
      continue;
    }
    const UCHAR *src = pixels + static_cast<int64_t>(y) * width * 4;
    for (int32_t x = 0; x < width; ++x) {
      // BMP stores blue, green, red, so the first and third bytes change places.
      r[3 * x] = src[4 * x + 2];
      r[3 * x + 1] = src[4 * x + 1];
      r[3 * x + 2] = src[4 * x];
    }
  }
  if (dib_len) *dib_len = n;
  return dib;
}

// Four ways out: EPS or BMP, each to the named file or, with no name, to the clipboard.
void KWO_ClipboardWriteImage(const UCHAR *pixels, int32_t width, int32_t height, int indexed, const UCHAR *palette,
                             int32_t palette_len, const double *ps, const char *file, int eps, int cmyk) {
  const bool to_file = file && *file;
  if (eps) {
    std::string doc;
    try {
      doc = bitmap_eps(pixels, width, height, indexed, palette, ps, cmyk != 0);
    } catch (const std::bad_alloc &) {
      // Both exceptions mean that the document could not be built. A finished one is never empty,
      // because it has at least its header, so an empty string can stand for failure.
      doc.clear();
    } catch (const std::length_error &) {
      doc.clear();
    }
    // Short of memory: the core's allocation message, never silence.
    if (doc.empty()) {
      KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, MSG_LONGJMP, nullptr, "bitmap EPS");
      return;
    }
    if (to_file) write_file(file, doc.data(), doc.size(), nullptr, 0);
    else KWO_ClipboardPutText(doc.c_str());
    return;
  }
  if (!to_file) {
    if (!indexed) {
      KWO_ClipboardPutBitmap(pixels, width, height, ps, MSG_LONGJMP);
      return;
    }
    std::vector<UCHAR> bmp;
    // Short of memory: the core's allocation message, never silence.
    if (!bmp_file(pixels, width, height, indexed, palette, palette_len, ps, MSG_LONGJMP, &bmp)) return;
    // The desktop takes true-colour pictures: indices through the palette.
    std::vector<UCHAR> rgba(static_cast<size_t>(width) * height * 4, 255);
    // Only the colour bytes are set here; alpha keeps the 255 from the construction. The BMP
    // handed over beside it stays indexed.
    for (int64_t i = 0; i < static_cast<int64_t>(width) * height; ++i)
      for (int c = 0; c < 3; ++c) rgba[4 * i + c] = palette ? palette[c * 256 + pixels[i]] : pixels[i];
    KWO_ClipboardPutPicture(rgba.data(), width, height, bmp.data(), static_cast<int64_t>(bmp.size()));
    return;
  }
  int64_t n = 0;
  UCHAR *dib = KWO_ClipboardMakeDib(pixels, width, height, indexed, palette, palette_len, ps, &n, MSG_LONGJMP);
  if (!dib) return;
  UCHAR head[14];
  bmp_head(head, n, indexed ? palette_len : 0);
  struct Free {
    UCHAR *p;
    ~Free() { KWO_MemFree(p); }
  } release{dib};
  write_file(file, head, sizeof head, dib, static_cast<size_t>(n));
}

// Returns 0 if the bitmap could not be made, otherwise 1, even if there is no desktop clipboard to
// take it.
int KWO_ClipboardPutBitmap(const UCHAR *rgba, int32_t width, int32_t height, const double *pixel_size, int action) {
  std::vector<UCHAR> bmp;
  if (!bmp_file(rgba, width, height, 0, nullptr, 0, pixel_size, action, &bmp)) return 0;
  KWO_ClipboardPutPicture(rgba, width, height, bmp.data(), static_cast<int64_t>(bmp.size()));
  return 1;
}

const UCHAR *KWO_ClipboardMakePalette(const UCHAR *table, int32_t count) {
  // One buffer for all calls: the result holds until the next call and must not be freed.
  static UCHAR palette[768];
  if (!table) return nullptr;
  std::memset(palette, 0, sizeof palette);
  const int32_t n = count < 256 ? (count > 0 ? count : 0) : 256;
  // The channels lie count apart in the table but 256 apart in the result. With count = 16 green
  // moves from 16 to 256. Entries beyond the table stay black, and those above 256 are left out.
  for (int c = 0; c < 3; ++c) std::memcpy(palette + 256 * c, table + static_cast<size_t>(c) * count, static_cast<size_t>(n));
  return palette;
}

UCHAR KWO_ExpandColorField(uint32_t value, int bits, int shift) {
  const uint32_t f = value >> shift;
  switch (bits) {
    case 1:
      return (f & 1) ? 255 : 0;
    case 2:
      // 85 is 255 / 3, so the four values 0, 85, 170 and 255 are evenly spaced and reach full
      // intensity.
      return static_cast<UCHAR>((f & 3) * 85);
    case 3: {
      // f * 255 / 7, rounded to the nearest: 2 gives 72.86 and so 73.
      static const UCHAR k[8] = {0, 36, 73, 109, 146, 182, 219, 255};
      return k[f & 7];
    }
    default:
      return 0;
  }
}

void KWO_ClipboardPutText(const char *text) {
  KWO_ClipboardSetText(text);
  // Takes away an earlier picture, so that the process's clipboard does not offer an old bitmap
  // beside the new text.
  KWO_ClipboardSetData("image/bmp", nullptr, 0);
  const KWO_GUI_CLIPBOARD *desk = KWO_GuiClipboard();
  // Without a desktop the text is still kept for this process.
  if (!desk) return;
  const KWO_MEMINT n = static_cast<KWO_MEMINT>(std::strlen(text));
  // EPS goes out as PostScript too, for programs that take a document.
  if (desk->set_entries && std::strncmp(text, "%!PS", 4) == 0) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    const KWO_GUI_CLIP_ENTRY e[] = {{"text/plain", bytes, n}, {"application/postscript", bytes, n}};
    desk->set_entries(e, 2, 0, 0, nullptr);
    return;
  }
  desk->set_text(text, n);
}

void KWO_ClipboardPutPicture(const UCHAR *rgba, int32_t width, int32_t height, const UCHAR *bmp, int64_t bmp_len) {
  // Stored before the desktop is looked at, so a paste within the process works without one.
  KWO_ClipboardSetData("image/bmp", bmp, bmp_len);
  const KWO_GUI_CLIPBOARD *desk = KWO_GuiClipboard();
  if (!desk || !(desk->set_entries || desk->set_picture)) return;
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    // The source starts with the bottom row and the desktop wants the top one: with height 3, y =
    // 0 reads row 2.
    const UCHAR *row = rgba + static_cast<int64_t>(height - 1 - y) * width * 4;  // rows from the top
    for (int32_t x = 0; x < width; ++x)
      px[static_cast<size_t>(y) * width + x] =
          (static_cast<uint32_t>(row[4 * x]) << 16) | (static_cast<uint32_t>(row[4 * x + 1]) << 8) | row[4 * x + 2];
  }
  // Offering the BMP beside the pixels is preferred; set_picture is the way for a desktop without
  // typed entries, or when there is no BMP.
  if (desk->set_entries && bmp && bmp_len > 0) {
    const KWO_GUI_CLIP_ENTRY e[] = {{"image/bmp", bmp, static_cast<KWO_MEMINT>(bmp_len)}};
    desk->set_entries(e, 1, width, height, px.data());
    return;
  }
  if (desk->set_picture) desk->set_picture(width, height, px.data());
}

void KWO_ClipboardPutMetafile(const UCHAR *emf, int64_t n) {
  // Empty data removes the entry, and then nothing is offered to the desktop.
  KWO_ClipboardSetData("image/emf", emf, n);
  const KWO_GUI_CLIPBOARD *desk = KWO_GuiClipboard();
  if (!desk || !desk->set_entries || !emf || n <= 0) return;
  const KWO_GUI_CLIP_ENTRY e[] = {{"image/emf", emf, static_cast<KWO_MEMINT>(n)}};
  desk->set_entries(e, 1, 0, 0, nullptr);
}

void KWO_ClipboardSetData(const char *type, const UCHAR *data, int64_t n) {
  if (!type) return;
  // Null or empty data deletes the entry, so a stored entry always has at least one byte.
  if (!data || n <= 0) {
    typed_entries().erase(type);
    return;
  }
  // The bytes are copied; the caller may free its own at once.
  typed_entries()[type].assign(data, data + n);
}

const UCHAR *KWO_ClipboardGetData(const char *type, int64_t *n) {
  auto it = type ? typed_entries().find(type) : typed_entries().end();
  if (it == typed_entries().end()) {
    if (n) *n = 0;
    return nullptr;
  }
  if (n) *n = static_cast<int64_t>(it->second.size());
  // Points into the stored entry, so it is valid only until that type is set or removed again.
  return it->second.data();
}

}  // extern "C"
