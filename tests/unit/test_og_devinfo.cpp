// GETCONTIGUOUSPIXELS ranks the runs of a colour-index map. No device here
// has one (the display is always true colour), so the map is set on a
// buffer's device context by hand.
#include <gtest/gtest.h>

#include <vector>

#include "kwo.h"
#include "kwo/og_dest.h"
#include "kwo/ograph.h"
#include "kwo/registry.h"
#include "kwo_test_env.h"

namespace {

class OgDevInfo : public kwo_test::Session {};

std::vector<long> long_vector(const char *name) {
  std::vector<long> out;
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  if (!v || v->type != TYP_LONG || !(v->flags & VAR_ARRAY)) return out;
  const auto *d = reinterpret_cast<const KWO_LONG *>(v->value.arr->data);
  out.assign(d, d + v->value.arr->n_elts);
  return out;
}

TEST_F(OgDevInfo, ContiguousRunsAreRankedLongestFirst) {
  ASSERT_EQ(KWO_ExecuteStr("odi_b = OBJ_NEW('KWOgrBuffer', COLOR_MODEL=1, N_COLORS=6)"), 1);
  KWO_VARIABLE *b = KWO_GetVarAddr("ODI_B");
  ASSERT_NE(b, nullptr);
  KWO_DS_CONTEXT *dev = igSrcDestDev(KWO_ogObject(b->value.hvid));
  ASSERT_NE(dev, nullptr);
  int32_t map[6] = {10, 11, 12, 40, 41, 7};
  int32_t *const saved = dev->colorIndexMap;
  const int32_t saved_count = dev->indexMapCount;
  dev->colorIndexMap = map;
  dev->indexMapCount = 6;
  dev->nColors = 6;
  EXPECT_EQ(KWO_ExecuteStr("odi_p = odi_b->GetContiguousPixels()"), 1);
  EXPECT_EQ(long_vector("ODI_P"), (std::vector<long>{0, 0, 0, 1, 1, 2}));
  // Runs also step downwards; of equal runs the earlier ranks first.
  int32_t down[6] = {5, 4, 9, 8, 20, 30};
  dev->colorIndexMap = down;
  EXPECT_EQ(KWO_ExecuteStr("odi_p = odi_b->GetContiguousPixels()"), 1);
  EXPECT_EQ(long_vector("ODI_P"), (std::vector<long>{0, 0, 1, 1, 2, 3}));
  dev->colorIndexMap = saved;
  dev->indexMapCount = saved_count;
  EXPECT_EQ(KWO_ExecuteStr("odi_p = odi_b->GetContiguousPixels()"), 1);
  EXPECT_EQ(long_vector("ODI_P"), (std::vector<long>(6, 0))) << "no map: zeros, one per colour";
  KWO_ExecuteStr("obj_destroy, odi_b");
}

}  // namespace
