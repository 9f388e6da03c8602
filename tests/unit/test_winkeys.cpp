// Key translation of the window device: X key symbols and modifier state to
// characters and the special key codes of draw-widget events.
#include <gtest/gtest.h>

#include <cstdint>

extern "C" int KWO_GrWinTranslateKey(uint32_t keysym, uint32_t state, int *ch, int *modifiers);

namespace {

struct Case {
  uint32_t keysym, state;
  int is_char, ch, mods;
};

TEST(WinKeys, Table) {
  const Case cases[] = {
      {'a', 0, 1, 97, 0},          {'A', 1, 1, 65, 1},           {0xffff, 0, 1, 127, 0},   // Delete
      {0xff50, 0, 0, 11, 0},       {0xff57, 0, 0, 12, 0},        {0xffe1, 1, 0, 1, 1},     // Home, End, Shift
      {0xffe3, 4, 0, 2, 2},        {0xffe5, 2, 0, 3, 4},         {0xffe9, 8, 0, 4, 8},     // Ctrl, Caps, Alt
      {0xff51, 0, 0, 5, 0},        {0xff53, 0, 0, 6, 0},         {0xff52, 0, 0, 7, 0},     // Left, Right, Up
      {0xff54, 0, 0, 8, 0},        {0xff55, 0, 0, 9, 0},         {0xff56, 0, 0, 10, 0},    // Down, Page Up/Down
      {0xe9, 0, 1, 0xe9, 0},       {0x010020ac, 0, 1, 0x20ac, 0}, {'c', 4, 1, 3, 2},       // Latin-1, euro, Ctrl+C
      {0xffbe, 0, 0, 0, 0},        {0xff0d, 0, 1, 13, 0},                                   // F1, Return
  };
  for (const Case &c : cases) {
    int ch = -1, mods = -1;
    EXPECT_EQ(KWO_GrWinTranslateKey(c.keysym, c.state, &ch, &mods), c.is_char) << std::hex << c.keysym;
    EXPECT_EQ(ch, c.ch) << std::hex << c.keysym;
    EXPECT_EQ(mods, c.mods) << std::hex << c.keysym;
  }
}

}  // namespace
