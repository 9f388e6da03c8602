// The tile cache size of tiled images: the preference, bounded by the free
// physical memory at the first image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kwo.h"
#include "kwo/osrtn.h"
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

// The free memory comes from the platform's reader: MemAvailable of a
// meminfo file, the sysinfo answer when the file has none.
TEST(TileCacheSize, FreeMemoryFromMeminfo) {
  char dir[] = "/tmp/kwo_meminfo_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/meminfo";
  auto write = [&](const char *text) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  struct Case {
    const char *meminfo;
    int64_t cache_mb;
  } cases[] = {
      {"MemTotal:       8388608 kB\nMemFree:          102400 kB\nMemAvailable:    2097152 kB\n", 1792},
      {"MemTotal:       8388608 kB\nMemFree:         4194304 kB\nMemAvailable:     307200 kB\n", 256},
  };
  for (const Case &c : cases) {
    write(c.meminfo);
    EXPECT_EQ(op_image::tile_cache_megabytes(4000, KWO_OSAvailableMemoryMB(path.c_str())), c.cache_mb) << c.meminfo;
  }
  write("MemTotal:       8388608 kB\nMemFree:          102400 kB\n");
  EXPECT_GT(KWO_OSAvailableMemoryMB(path.c_str()), 0) << "no MemAvailable: sysinfo answers";
  std::remove(path.c_str());
  EXPECT_GT(KWO_OSAvailableMemoryMB((path + ".missing").c_str()), 0) << "no file: sysinfo answers";
  rmdir(dir);
}

}  // namespace
