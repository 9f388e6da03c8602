// The conversion of a rendered printer band into the image the page gets.
#pragma once
#include <vector>

#include "kwo.h"

namespace kwo_ds {

// kind 0: blank (every pixel white after the gamma table), 1: grey (one
// byte a pixel), 2: indexed (one byte a pixel into table, RGB triples in
// order of first appearance), 3: RGB. Pixels top row first.
struct BandImage {
  int kind = 0;
  std::vector<UCHAR> pixels, table;
};

// The lower-left w x h pixels of an RGBA band (rows bottom-up, row_pixels
// apart) through the planar gamma table (256 reds, greens, blues) when
// given; grey asks for (77 R + 151 G + 28 B) >> 8.
BandImage band_image(const UCHAR *rgba, int32_t row_pixels, int32_t w, int32_t h, const UCHAR *gamma, bool grey);

// The same area of a band rendered in the colours of an indexed table
// (planar, 256 a plane, n entries): each pixel's nearest entry (the lowest
// index on a tie), kind 2 without a table, or blank when every index is
// marked in white (256 bytes, non-zero for white).
BandImage band_index_image(const UCHAR *rgba, int32_t row_pixels, int32_t w, int32_t h, const UCHAR *rendered,
                           int32_t n, const UCHAR *white);

}  // namespace kwo_ds
