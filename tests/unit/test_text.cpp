// Text through a device's own DrawText (a recording device): commands
// removed for devices that do not read them, alignment done by the core
// where the device asks for it, one character at a time when the device
// cannot rotate, widths in normal units, and line breaks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kwo/dgraphics.h"
#include "kwo_test_env.h"

namespace {

class DeviceText : public kwo_test::TempSession {};

struct Call {
  float x, y, align;
  std::string s;
};
std::vector<Call> g_calls;

int rec_text(KWO_GR_PT *p, KWO_GR_ATTR *, KWO_GR_TEXT *t, const char *s) {
  g_calls.push_back({p->f.x, p->f.y, t->alignment, s});
  return static_cast<int>(8 * std::strlen(s));
}
int rec_draw(KWO_GR_PT *, KWO_GR_PT *, KWO_GR_ATTR *) { return 0; }
void rec_erase(KWO_GR_ATTR *) {}

KWO_GR_DEVICE make(const char *name, int flags) {
  KWO_GR_DEVICE d{};
  d.name.slen = static_cast<int32_t>(std::strlen(name));
  d.name.s = const_cast<char *>(name);
  d.x_size = d.x_vsize = 100;
  d.y_size = d.y_vsize = 100;
  d.x_ch_size = 8;
  d.y_ch_size = 12;
  d.n_colors = d.table_size = 256;
  d.fill_dist = 1;
  d.window = -1;
  d.zoom[0] = d.zoom[1] = 1;
  d.aspect = 1.0f;
  d.flags = flags;
  d.ops.draw_lines = rec_draw;
  d.ops.draw_text = rec_text;
  d.ops.erase = rec_erase;
  return d;
}

double line(const char *s, float orientation, float alignment) {
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, KWO_PlotComAddr());
  KWO_GR_TEXT t{0, 0, 1.0f, orientation, alignment};
  KWO_GR_PT_FLT pos{0.5f, 0.5f, 0.0f, 1.0f};
  std::string copy = s;
  g_calls.clear();
  return KWO_GraphText(&pos, &attr, &t, copy.data());
}

TEST_F(DeviceText, PlainDevice) {
  static KWO_GR_DEVICE d = make("TEXTREC", KWO_GR_ALIGN_TEXT);
  ASSERT_EQ(KWO_AddDevice(&d, MSG_RET), 1);
  ASSERT_EQ(KWO_GraphSelectDevice("textrec", MSG_RET), 1);
  EXPECT_NEAR(line("a!Ub!!", 0, 0), 0.24, 1e-6);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].s, "ab!") << "commands removed";
  EXPECT_FLOAT_EQ(g_calls[0].x, 50.0f);
  // The core aligns: the position moves back by half of 4 characters.
  line("abcd", 0, 0.5f);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_FLOAT_EQ(g_calls[0].x, 34.0f);
  EXPECT_FLOAT_EQ(g_calls[0].align, 0.0f);
  // Rotated text on a device that cannot rotate: one call per character.
  EXPECT_NEAR(line("abc", 90, 0), 0.24, 1e-6);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_FLOAT_EQ(g_calls[1].y - g_calls[0].y, 12.0f);
  EXPECT_FLOAT_EQ(g_calls[2].y - g_calls[1].y, 12.0f);
  // Line breaks: one call per line, the second a line height lower.
  EXPECT_NEAR(line("ab!Cxyz", 0, 0), 0.24, 1e-6);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].s, "xyz");
  EXPECT_FLOAT_EQ(g_calls[0].y - g_calls[1].y, 12.0f);
  const char *first = nullptr;
  EXPECT_EQ(KWO_GraphTextCountLines("ab!Cxy!!Cz!cw", &first), 2);
  EXPECT_STREQ(first, "!Cxy!!Cz!cw");
  // Too long once the commands are gone.
  std::string long_text(250, 'a');
  EXPECT_NE(kwo_test::jump_text([&] { line(long_text.c_str(), 0, 0); }).find("String too long: Graphics text"),
            std::string::npos);
  KWO_GraphSelectDevice("NULL", MSG_RET);
}

TEST_F(DeviceText, DeviceThatReadsCommandsAndRotates) {
  static KWO_GR_DEVICE d = make("TEXTROT", KWO_GR_TEXT_COMMANDS | KWO_GR_ROTATES_TEXT);
  ASSERT_EQ(KWO_AddDevice(&d, MSG_RET), 1);
  ASSERT_EQ(KWO_GraphSelectDevice("textrot", MSG_RET), 1);
  line("a!Ub", 90, 0.5f);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].s, "a!Ub") << "the device reads the commands";
  EXPECT_FLOAT_EQ(g_calls[0].align, 0.5f) << "the device aligns";
  KWO_GraphSelectDevice("NULL", MSG_RET);
}

}  // namespace
