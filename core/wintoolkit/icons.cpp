// Icons from ICO and BMP files and byte images, the icon lists of top-level
// bases, and the per-size image collections trees share their images in.
#include "wintoolkit/icons.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "kwo.h"
#include "kwo/files.h"
#include "kwo/msgcodes.h"

namespace kwo_wtk {

namespace {

// An icon of a planar [w, h, 4] image: 32 bits, opaque where alpha > 0.
Icon icon_from_rgba_planes(const Planes &p) {
  Icon ic;
  Bitmap b;
  if (!bitmap_new(p.w, p.h, 32, &b, nullptr)) return ic;
  size_t plane = p.w * p.h;
  ic.mask.assign(plane, 0);
  for (size_t y = 0; y < p.h; ++y)
    for (size_t x = 0; x < p.w; ++x) {
      size_t i = y * p.w + x;
      uint8_t *d = b.bits.data() + y * b.stride + 4 * x;
      d[0] = p.data[2 * plane + i];
      d[1] = p.data[plane + i];
      d[2] = p.data[i];
      d[3] = p.data[3 * plane + i];
      ic.mask[i] = d[3] == 0;
    }
  ic.color = std::move(b);
  return ic;
}

}  // namespace

// ---- PNG ----

bool png_read_rgba(const uint8_t *data, size_t n, Planes *out, std::string *why, size_t max_side) {
  png_image im;
  std::memset(&im, 0, sizeof im);
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&im, data, n)) return refuse(why, "not a readable PNG image");
  im.format = PNG_FORMAT_RGBA;
  size_t w = im.width, h = im.height, plane, all;
  if (max_side && (w > max_side || h > max_side)) {
    png_image_free(&im);
    return refuse(why, "PNG image is larger than its place");
  }
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX || !size_mul(w, h, &plane) || !size_mul(plane, 4, &all)) {
    png_image_free(&im);
    return refuse(why, "PNG image has an impossible size");
  }
  std::vector<uint8_t> rows(all);
  if (!png_image_finish_read(&im, nullptr, rows.data(), 0, nullptr)) {
    png_image_free(&im);
    return refuse(why, "PNG image is damaged");
  }
  Planes p;
  p.w = w;
  p.h = h;
  p.n = 4;
  p.data.assign(all, 0);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t *src = rows.data() + (h - 1 - y) * w * 4;  // PNG rows run top down
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < 4; ++c) p.data[c * plane + y * w + x] = src[4 * x + c];
  }
  *out = std::move(p);
  return true;
}

// ---- ICO ----

namespace {
bool ico_read_checked(const uint8_t *data, size_t n, std::vector<Icon> *out, std::string *why) {
  out->clear();
  if (n < 6 || le16(data) != 0 || le16(data + 2) != 1) return refuse(why, "not an icon file");
  size_t count = le16(data + 4);
  if (count == 0) return refuse(why, "icon file holds no images");
  if (16 * count > n - 6) return refuse(why, "icon directory runs past the end of the file");
  for (size_t k = 0; k < count; ++k) {
    const uint8_t *e = data + 6 + 16 * k;
    int32_t ew = e[0] ? e[0] : 256, eh = e[1] ? e[1] : 256;
    size_t bytes = le32(e + 8), off = le32(e + 12);
    if (off < 6 + 16 * count || off > n || bytes > n - off || bytes < 8)
      return refuse(why, "icon image lies outside the file");
    const uint8_t *blk = data + off;
    static const uint8_t png_sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::memcmp(blk, png_sig, 8) == 0) {
      Planes p;
      if (!png_read_rgba(blk, bytes, &p, why, 256)) return false;  // icon images are at most 256 wide
      out->push_back(icon_from_rgba_planes(p));
      continue;
    }
    DibInfo d;
    if (!dib_parse(blk, bytes, SIZE_MAX, eh, &d, why)) return false;
    if (d.width != ew) return refuse(why, "icon image width does not match its entry");
    Icon ic;
    if (!dib_expand(d, d.palette, &ic.color, why)) return false;
    // the AND mask follows the colour rows; a 32-bit image may go without
    size_t mstride, msize;
    const size_t w = static_cast<size_t>(d.width), h = static_cast<size_t>(d.height);
    if (!row_stride(w, 1, 4, &mstride) || !size_mul(mstride, h, &msize)) return refuse(why, "icon size is too large");
    const uint8_t *m = d.pixels + d.stride * h;
    size_t left = static_cast<size_t>(blk + bytes - m);
    ic.mask.assign(w * h, 0);
    if (left >= msize) {
      for (size_t y = 0; y < h; ++y) {
        const uint8_t *row = m + (d.top_down ? h - 1 - y : y) * mstride;
        for (size_t x = 0; x < w; ++x) ic.mask[y * w + x] = (row[x / 8] >> (7 - x % 8)) & 1;
      }
    } else if (d.bpp != 32) {
      return refuse(why, "icon mask runs past the end of the file");
    } else {
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) ic.mask[y * w + x] = ic.color.bits[y * ic.color.stride + 4 * x + 3] == 0;
    }
    out->push_back(std::move(ic));
  }
  return true;
}
}  // namespace

bool ico_read(const uint8_t *data, size_t n, std::vector<Icon> *out, std::string *why) {
  try {
    return ico_read_checked(data, n, out, why);
  } catch (const std::bad_alloc &) {
    out->clear();
    return refuse(why, "not enough memory for the icon");
  }
}

int ico_nearest(const std::vector<Icon> &icons, int size) {
  int best = -1;
  long best_d = 0;
  for (size_t i = 0; i < icons.size(); ++i) {
    long d = std::labs(static_cast<long>(icons[i].color.width) - size);
    if (best < 0 || d < best_d || (d == best_d && icons[i].color.bpp > icons[best].color.bpp)) {
      best = static_cast<int>(i);
      best_d = d;
    }
  }
  return best;
}

// ---- icons ----

void icon_masks(const Bitmap &b, const uint32_t *mask_color, Icon *out) {
  out->color = b;
  out->mask.assign(static_cast<size_t>(b.width) * static_cast<size_t>(b.height), 0);
  if (!mask_color) return;
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) {
      if (bitmap_get_pixel(b, x, y) != *mask_color) continue;
      out->mask[static_cast<size_t>(y) * b.width + x] = 1;
      bitmap_set_black(out->color, x, y);
    }
}

Icon icon_from_bitmap(const Bitmap &b, bool masked) {
  Icon ic;
  uint32_t key = bitmap_get_pixel(b, 0, 0);
  icon_masks(b, masked ? &key : nullptr, &ic);
  return ic;
}

IconList icon_list_from_files(const std::vector<std::string> &files, bool masked) {
  IconList list;
  for (const std::string &f : files) {
    std::vector<uint8_t> data;
    std::vector<Icon> icons;
    Bitmap bm;
    bool read = file_read_all(f, &data, nullptr);
    if (read && ico_read(data.data(), data.size(), &icons, nullptr)) {
      list.icons.push_back(icons[ico_nearest(icons, 32)]);
      list.icons.push_back(icons[ico_nearest(icons, 16)]);
    } else if (read && bmp_read(data.data(), data.size(), &bm, nullptr)) {
      list.icons.push_back(icon_from_bitmap(bm, masked));
    } else {
      KWO_Message(KWO_M_WIDGET_TLB_BADICONFILE, MSG_INFO, f.c_str());
    }
  }
  return list;
}

bool icon_list_from_image(const ByteImage &img, bool masked, IconList *out, std::string *why) {
  if (img.ndims != 3 || (img.dims[2] != 3 && img.dims[2] != 4))
    return refuse(why, "BITMAP image must be a [w, h, 3] byte array");
  ByteImage rgb = img;
  rgb.dims[2] = 3;  // planes come first: the colour planes are the leading ones
  Bitmap bm;
  if (!bitmap_from_rgb(rgb, &bm, why)) return false;
  out->icons.push_back(icon_from_bitmap(bm, masked));
  return true;
}

int icon_list_pick(const IconList *list, int size) {
  if (!list) return -1;
  int best = -1;
  long best_d = 0;
  for (size_t i = 0; i < list->icons.size(); ++i) {
    long d = std::labs(static_cast<long>(list->icons[i].color.width) - size);
    if (best < 0 || d < best_d) {
      best = static_cast<int>(i);
      best_d = d;
      if (d == 0) break;
    }
  }
  return best;
}

// ---- galleries ----

uint64_t pack_pair(uint32_t low, uint32_t high) { return static_cast<uint64_t>(high) << 32 | low; }

namespace {

uint32_t window_background() { return sys_color(dark_mode() ? kColorBackground : kColorWindow); }

// [w, h, 4] composed over the window colour, [w, h, 3] as it is.
bool image_rgb(const ByteImage &img, Planes *out) {
  if (img.ndims != 3 || !img.data || img.dims[0] == 0 || img.dims[1] == 0) return false;
  size_t plane, all;
  if (img.dims[0] > INT32_MAX || img.dims[1] > INT32_MAX || !size_mul(img.dims[0], img.dims[1], &plane) ||
      !size_mul(plane, 3, &all))
    return false;
  if (img.dims[2] == 4) {
    uint32_t bg = window_background();
    return image_blend(img, bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF, false, out);
  }
  if (img.dims[2] != 3) return false;
  out->w = img.dims[0];
  out->h = img.dims[1];
  out->n = 3;
  out->data.assign(img.data, img.data + all);
  return true;
}

uint32_t first_color(const Planes &p) { return planar_color(p.data.data(), p.w * p.h, 0); }

// The list image of a planar image: with a mask, pixels of the mask colour
// transparent and black.
ListImage list_image(const Planes &p, bool masked, uint32_t key) {
  ListImage li;
  li.rgb = p.data;
  if (!masked) return li;
  size_t plane = p.w * p.h;
  li.mask.assign(plane, 0);
  for (size_t i = 0; i < plane; ++i) {
    if (planar_color(p.data.data(), plane, i) != key) continue;
    li.mask[i] = 1;
    li.rgb[i] = li.rgb[plane + i] = li.rgb[2 * plane + i] = 0;
  }
  return li;
}

ImageSlot *pair_slot(Gallery *g, uint64_t pair, ImageCollection **col) {
  if (!g) return nullptr;
  uint32_t ci = static_cast<uint32_t>(pair), si = static_cast<uint32_t>(pair >> 32);
  if (ci >= g->collections.size()) return nullptr;
  ImageCollection &c = g->collections[ci];
  if (si >= static_cast<uint32_t>(c.used) || si >= c.images.size()) return nullptr;
  *col = &c;
  return &c.slots[si];
}

}  // namespace

void collection_load_defaults(ImageCollection &c, const std::string &dir) {
  for (const char *name : {"new.png", "folder.png", "folder_open.png"}) {
    std::string path = dir + "/" + name;
    std::vector<uint8_t> data;
    if (!file_read_all(path, &data, nullptr)) KWO_Message(KWO_M_WIDGET_TLB_BADICONFILE, MSG_LONGJMP, "null");
    Planes rgba, rgb;
    // the collection holds 16 x 16 images: a damaged or other-sized file is named
    if (!png_read_rgba(data.data(), data.size(), &rgba, nullptr, 16) || rgba.w != 16 || rgba.h != 16)
      KWO_Message(KWO_M_WIDGET_TLB_BADICONFILE, MSG_LONGJMP, path.c_str());
    ByteImage v{3, {rgba.w, rgba.h, 4}, rgba.data.data()};
    uint32_t bg = window_background();
    image_blend(v, bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF, false, &rgb);
    c.images.push_back(list_image(rgb, false, 0));
  }
}

int gallery_collection(Gallery &g, int32_t width, int32_t height) {
  for (size_t i = 0; i < g.collections.size(); ++i)
    if (g.collections[i].width == width && g.collections[i].height == height) return static_cast<int>(i);
  ImageCollection c;
  c.width = width;
  c.height = height;
  c.default_count = width == 16 && height == 16 ? 3 : 0;
  if (c.default_count) {
    const char *sub[] = {"resource", "bitmaps"};
    char dir[KWO_PATH_BUFSIZE];
    KWO_FilePathFromDist(0, dir, nullptr, nullptr, 2, sub);
    collection_load_defaults(c, dir);
  }
  c.slots.assign(16, ImageSlot{});
  c.used = c.default_count;
  g.collections.push_back(std::move(c));
  return static_cast<int>(g.collections.size() - 1);
}

Gallery gallery_create() {
  Gallery g;
  try {
    gallery_collection(g, 16, 16);
  } catch (const std::bad_alloc &) {
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Failed to allocate image gallery");
  }
  return g;
}

int collection_find(const ImageCollection &c, const Planes &rgb, bool masked) {
  const size_t plane = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
  if (rgb.w * rgb.h != plane || rgb.data.size() < 3 * plane) return -1;
  for (int32_t s = c.default_count; s < c.used; ++s) {
    const ImageSlot &slot = c.slots[s];
    const ListImage &li = c.images[s];
    if (slot.masked != masked) continue;
    bool same = true;
    for (size_t i = 0; same && i < plane; ++i) {
      uint32_t nc = planar_color(rgb.data.data(), plane, i), lc = planar_color(li.rgb.data(), plane, i);
      same = (!li.mask.empty() && li.mask[i]) ? nc == slot.mask_color : nc == lc;
    }
    if (same) return s;
  }
  return c.used;
}

int collection_add(ImageCollection &c, const Planes &rgb, bool masked) {
  const uint32_t key = first_color(rgb);
  int32_t slot = c.used;
  if (c.used > 32) {
    for (int32_t s = c.default_count; s < c.used; ++s)
      if (c.slots[s].use_count == 0) {
        slot = s;
        break;
      }
  }
  ListImage li = list_image(rgb, masked, key);
  if (slot == c.used) {
    if (static_cast<size_t>(c.used) >= c.slots.size()) c.slots.resize(c.slots.size() + 16);
    c.images.push_back(std::move(li));
    ++c.used;
  } else {
    c.images[slot] = std::move(li);
  }
  c.slots[slot] = ImageSlot{1, key, masked};
  return slot;
}

namespace {
uint64_t gallery_add_checked(Gallery *g, const ByteImage *img, bool masked) {
  Planes rgb;
  if (!g || !img || !image_rgb(*img, &rgb)) return 0;
  int ci = gallery_collection(*g, static_cast<int32_t>(rgb.w), static_cast<int32_t>(rgb.h));
  ImageCollection &c = g->collections[ci];
  int s = collection_find(c, rgb, masked);
  if (s < 0) return 0;
  if (s < c.used) {
    ++c.slots[s].use_count;
  } else {
    s = collection_add(c, rgb, masked);
  }
  return pack_pair(static_cast<uint32_t>(ci), static_cast<uint32_t>(s));
}
}  // namespace

uint64_t gallery_add_image(Gallery *g, const ByteImage *img, bool masked) {
  try {
    return gallery_add_checked(g, img, masked);
  } catch (const std::bad_alloc &) {
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "image collection");
  }
  return 0;
}

void gallery_release(Gallery *g, uint64_t pair) {
  ImageCollection *c = nullptr;
  ImageSlot *s = pair_slot(g, pair, &c);
  if (!s || static_cast<int32_t>(pair >> 32) < c->default_count) return;
  if (s->use_count > 0) --s->use_count;
}

size_t gallery_get_bits(const Gallery *g, uint64_t pair, std::vector<uint8_t> *buf) {
  ImageCollection *c = nullptr;
  ImageSlot *s = pair_slot(const_cast<Gallery *>(g), pair, &c);
  if (!s) return 0;
  const ListImage &li = c->images[static_cast<uint32_t>(pair >> 32)];
  const size_t plane = static_cast<size_t>(c->width) * static_cast<size_t>(c->height);
  *buf = li.rgb;
  if (!li.mask.empty())
    for (size_t i = 0; i < plane; ++i)
      if (li.mask[i]) {
        (*buf)[i] = static_cast<uint8_t>(s->mask_color);
        (*buf)[plane + i] = static_cast<uint8_t>(s->mask_color >> 8);
        (*buf)[2 * plane + i] = static_cast<uint8_t>(s->mask_color >> 16);
      }
  return plane * 3;
}

}  // namespace kwo_wtk
