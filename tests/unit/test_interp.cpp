// Internals of the interpreter that the language cannot reach: the sizing of
// operand-stack segments, segment push and pop, and the packed-name lookup of
// keyword messages.
#include <gtest/gtest.h>

#include "kwo.h"

namespace {

int64_t usable(const KWO_INTERP_STACK *s) { return s->limit - s->base; }

}  // namespace

TEST(InterpStack, BaseSegmentSizes) {
  // A small request keeps (or gives) the base segment of 2048 slots.
  ASSERT_EQ(KWO_InterpStackGrow(100, MSG_RET), 1);
  KWO_INTERP_STACK *s = KWO_InterpStackCurrent;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->prev, nullptr);
  EXPECT_EQ(s->n_slots, 2048);
  EXPECT_EQ(usable(s), 1648);
  EXPECT_EQ(s->guard, KWO_INTERP_STACK_GUARD);
  EXPECT_EQ(*s->end, nullptr);
  // 3000 slots double 2048 once: 4096 slots, 400 of them reserve.
  ASSERT_EQ(KWO_InterpStackGrow(3000, MSG_RET), 1);
  s = KWO_InterpStackCurrent;
  EXPECT_EQ(s->n_slots, 4096);
  EXPECT_EQ(usable(s), 3696);
  EXPECT_EQ(KWO_InterpStackTotal, 4096);
}

TEST(InterpStack, PushedSegmentsAndRefusedGrowth) {
  ASSERT_EQ(KWO_InterpStackGrow(100, MSG_RET), 1);
  KWO_INTERP_STACK *base = KWO_InterpStackCurrent;
  int64_t total = KWO_InterpStackTotal;
  KWO_VARIABLE **creator = base->base + 5;
  KWO_VARIABLE **sp = KWO_InterpStackNew(creator, 10, MSG_RET, 0, 1);
  ASSERT_NE(sp, nullptr);
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  EXPECT_EQ(seg->prev, base);
  EXPECT_EQ(sp, seg->base);
  EXPECT_GE(usable(seg), 1648);                 // at least the minimum usable depth
  EXPECT_EQ(seg->end - seg->limit, 400);        // reserve slots after the limit
  EXPECT_EQ(KWO_InterpStackTotal, total + seg->n_slots);
  // The base segment cannot be replaced while another one is current.
  EXPECT_EQ(KWO_InterpStackGrow(100000, MSG_RET), 0);
  EXPECT_EQ(KWO_InterpStackCurrent, seg);
  // Popping hands back the creator's position and restores the base.
  EXPECT_EQ(KWO_InterpStackPop(), creator);
  EXPECT_EQ(KWO_InterpStackCurrent, base);
  EXPECT_EQ(KWO_InterpStackTotal, total);
}

TEST(InterpStack, MinimumAddsDepthAndReserve) {
  ASSERT_EQ(KWO_InterpStackGrow(100, MSG_RET), 1);
  KWO_VARIABLE **sp = KWO_InterpStackNew(nullptr, 5000, MSG_RET, 1, 1);
  ASSERT_NE(sp, nullptr);
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  EXPECT_EQ(usable(seg), 5000 + 1648 + 400 + 1);  // plus the slot below the first operand
  KWO_InterpStackPop();
}

TEST(KeywordNames, PackedNameFind) {
  static const char names[] = "\0COL\0COLOR\0WIDTH";
  EXPECT_STREQ(KWO_PackedNameFind(4, names, "COLOR"), "COL");
  EXPECT_STREQ(KWO_PackedNameFind(4, names, "WIDTHS"), "WIDTH");
  EXPECT_STREQ(KWO_PackedNameFind(4, names, "THICK"), "");
  EXPECT_STREQ(KWO_PackedNameFind(2, names, "WIDTH"), "");  // the count limits the scan
}
