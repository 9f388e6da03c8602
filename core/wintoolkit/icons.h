// Icons, icon lists and the image galleries of trees, as plain records of
// pixel arrays; ICO files read by our own reader, PNG images through libpng.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wintoolkit/bitmaps.h"

namespace kwo_wtk {

// An icon: its colour bitmap and its mask (one byte a pixel, bottom row
// first, 1 where the icon is transparent).
struct Icon {
  Bitmap color;
  std::vector<uint8_t> mask;
};

// The icons of a top-level base's title bar.
struct IconList {
  std::vector<Icon> icons;
};

// Every image of an ICO file; false with a reason when any header, offset,
// colour count or size does not fit the file.
bool ico_read(const uint8_t *data, size_t n, std::vector<Icon> *out, std::string *why);
// The image of the file nearest to `size` pixels wide (more bits win a tie).
int ico_nearest(const std::vector<Icon> &icons, int size);
// A PNG image as a planar [w, h, 4] image, row 0 at the bottom; refused
// before anything is allocated when a side exceeds `max_side` (0: any).
bool png_read_rgba(const uint8_t *data, size_t n, Planes *out, std::string *why, size_t max_side = 0);

// The masks of an icon of the bitmap: pixels of the mask colour (when there
// is one) transparent with a black colour.
void icon_masks(const Bitmap &b, const uint32_t *mask_color, Icon *out);
// An icon of the bitmap; with `masked`, its bottom-left colour transparent.
Icon icon_from_bitmap(const Bitmap &b, bool masked);
// The icon list of a BITMAP value naming files: an icon file gives its
// large (32) and small (16) icon, a bitmap file its icon; any other file an
// information message, and the list goes on.
IconList icon_list_from_files(const std::vector<std::string> &files, bool masked);
// The icon list of a [w, h, 3] (or [w, h, 4], colours only) byte value.
bool icon_list_from_image(const ByteImage &img, bool masked, IconList *out, std::string *why);
// The index of the icon whose width is nearest to `size` (first on ties),
// -1 without icons.
int icon_list_pick(const IconList *list, int size);

// ---- galleries ----

// One image of a collection's image list: planar red, green, blue and a
// mask (empty, or one byte a pixel, 1 transparent).
struct ListImage {
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> mask;
};
struct ImageSlot {
  uint32_t use_count = 0;
  uint32_t mask_color = 0;  // COLORREF
  bool masked = false;
};
// All images of one size.
struct ImageCollection {
  int32_t width = 0, height = 0;
  int32_t default_count = 0;       // 3 for 16 x 16: new, folder, open folder
  std::vector<ListImage> images;   // the image list; index = slot
  std::vector<ImageSlot> slots;    // grows by 16
  int32_t used = 0;
};
struct Gallery {
  std::vector<ImageCollection> collections;
};

uint64_t pack_pair(uint32_t low, uint32_t high);
// A gallery with its 16 x 16 collection of the three built-in images.
Gallery gallery_create();
// Loads the three built-in images (new, folder, open folder) from `dir`:
// a missing one raises "Warning: could not create icon from file: null".
void collection_load_defaults(ImageCollection &c, const std::string &dir);
// The index of the collection of that size, made when missing.
int gallery_collection(Gallery &g, int32_t width, int32_t height);
// The slot of an identical image with the same mask flag, `used` when
// there is none, -1 for an image of another size.
int collection_find(const ImageCollection &c, const Planes &rgb, bool masked);
// Adds the image (a free slot is reused once more than 32 are in use).
int collection_add(ImageCollection &c, const Planes &rgb, bool masked);
// The packed pair of an image ([w, h, 3], or [w, h, 4] composed over the
// window colour) for a node; 0 without gallery or a usable image.
uint64_t gallery_add_image(Gallery *g, const ByteImage *img, bool masked);
void gallery_release(Gallery *g, uint64_t pair);
// The image of a pair as planar red, green, blue (masked pixels in the
// slot's mask colour); 0 bytes for a pair that names none.
size_t gallery_get_bits(const Gallery *g, uint64_t pair, std::vector<uint8_t> *buf);

}  // namespace kwo_wtk
