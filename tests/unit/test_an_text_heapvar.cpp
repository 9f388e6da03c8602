// igHeapVarElements: the data and count of what a heap id holds.
#include <gtest/gtest.h>

#include "kwo_test_env.h"
#include "kwo_test_lang.h"
#include "oannotation/an_text.h"

namespace {

// Gives 0 for a missing variable or one that is not a pointer, so a failed setup shows up at the
// id check.
KWO_HVID pointer_id(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  return v && v->type == TYP_POINTER ? v->value.hvid : 0;
}

class AnTextHeapVar : public kwo_test::TempSession {};

TEST_F(AnTextHeapVar, ArraysScalarsAndDeadIds) {
  for (const char *s : {"ut_pa = ptr_new(findgen(5) + 1)", "ut_ps = ptr_new(7L)", "ut_pu = ptr_new(/allocate_heap)"})
    ASSERT_EQ(kwo_test::run(s), 1) << s;
  // Starts at -1 so that a count left unwritten cannot pass for a real one.
  KWO_MEMINT n = -1;
  ASSERT_NE(pointer_id("UT_PA"), 0u);
  auto *a = static_cast<float *>(igHeapVarElements(pointer_id("UT_PA"), &n));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(n, 5);
  EXPECT_FLOAT_EQ(a[4], 5.0f);
  auto *s = static_cast<int32_t *>(igHeapVarElements(pointer_id("UT_PS"), &n));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(*s, 7);
  EXPECT_EQ(igHeapVarElements(pointer_id("UT_PU"), &n), nullptr);
  EXPECT_EQ(n, 0);
  // The id is taken while the pointer still exists; after ptr_free the same number names no heap
  // variable.
  const KWO_HVID dead = pointer_id("UT_PA");
  ASSERT_EQ(kwo_test::run("ptr_free, ut_pa, ut_ps, ut_pu"), 1);
  n = -1;
  EXPECT_EQ(igHeapVarElements(dead, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Id 0 is the null pointer, and the count address may be null.
  EXPECT_EQ(igHeapVarElements(0, nullptr), nullptr);
}

}  // namespace
