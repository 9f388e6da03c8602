// The tile cache size of tiled images: the preference, bounded by the free
// physical memory at the first image.
#include <gtest/gtest.h>

#include "oprimitives/op_image.h"

namespace {

TEST(TileCacheSize, PreferenceAgainstFreeMemory) {
  EXPECT_EQ(op_image::tile_cache_megabytes(0, 8192), 0);        // no limit with plenty free
  EXPECT_EQ(op_image::tile_cache_megabytes(4000, 2048), 1792);  // what is free less 256
  EXPECT_EQ(op_image::tile_cache_megabytes(4000, 300), 256);    // never under 256
  EXPECT_EQ(op_image::tile_cache_megabytes(0, 100), 256);       // under 256 MB free: 256 even so
  EXPECT_EQ(op_image::tile_cache_megabytes(512, -1), 512);      // free memory unknown
  EXPECT_EQ(op_image::tile_cache_megabytes(512, 100000), 512);
}

}  // namespace
