// Stroke fonts: the font loader on well-formed and damaged files, glyph
// access with and without a scale header, the character walker (UTF-8 and
// four-byte codes), the !Z code list decoded without touching the text, and
// the removal of text commands.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/hershey.h"
#include "kwo_test_env.h"

namespace {

// Each test builds a small font file in memory, damages it where needed, and hands it to use(),
// which writes it out and makes it the current font file.
class Hershey : public kwo_test::TempSession {
 protected:
  // The font file setting is cleared before the file is removed, so that no later load looks for a
  // deleted file. The base class's TearDown is overridden here and must be called.
  void TearDown() override {
    KWO_hershSetFontFile(nullptr);
    std::remove(path_.c_str());
    kwo_test::TempSession::TearDown();
  }
  // A file with font 3 (7-bit): glyph 'A' two strokes, 'B' with a scale
  // header, others empty; edits applied to the bytes before writing.
  std::vector<unsigned char> font_file() {
    // The directory is 40 entries of 8 bytes: an offset and a length, each 32 bits with the high
    // byte first.
    std::vector<unsigned char> f(320, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int k = 0; k < 4; ++k) f[at + static_cast<size_t>(k)] = static_cast<unsigned char>(v >> (24 - 8 * k));
    };
    // Every entry first gets offset 0xffffffff and length 0; entry 3, at byte 24, is then
    // overwritten to point at the data behind the directory.
    for (int i = 0; i < 40; ++i) put32(static_cast<size_t>(8 * i), 0xffffffffu), put32(static_cast<size_t>(8 * i + 4), 0);
    // A stroke word has x in bits 7 to 13, y in the low 7 bits, and 0x4000 set for a move. The
    // first two words of 'B' are its header and do not come out as strokes.
    std::vector<uint16_t> words = {0x4000 | (1 << 7) | 2, (5 << 7) | 7,                  // 'A': move (1,2), draw (5,7)
                                   1000, 1, 0x4000 | (3 << 7) | 3, (0x7f << 7) | 0x7e};  // 'B': scale 2, offset 1
    put32(24, 320);
    put32(28, static_cast<uint32_t>(2 * words.size()));
    // One entry of 4 bytes for each character from 32 on: number of stroke words, width, and the
    // index of the first word, high byte first. 'B' starts at word 2, after the two words of 'A'.
    for (int c = 0; c < 96; ++c) {
      unsigned char e[4] = {0, 10, 0, 0};
      if (c + 32 == 'A') e[0] = 2, e[1] = 12;
      if (c + 32 == 'B') e[0] = 4, e[1] = 9, e[3] = 2;
      f.insert(f.end(), e, e + 4);
    }
    for (uint16_t w : words) f.push_back(static_cast<unsigned char>(w >> 8)), f.push_back(static_cast<unsigned char>(w));
    return f;
  }
  void use(const std::vector<unsigned char> &bytes) {
    // One file per process: test runs of other builds may share the folder.
    path_ = ::testing::TempDir() + "hersh_test." + std::to_string(getpid()) + ".chr";
    FILE *fp = std::fopen(path_.c_str(), "wb");
    ASSERT_TRUE(fp);
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
    // Setting the path also makes the next load read the file again: tests write new bytes under
    // the same name and expect them to count.
    KWO_hershSetFontFile(path_.c_str());
  }
  std::string path_;
};

TEST_F(Hershey, GlyphsWithAndWithoutHeader) {
  use(font_file());
  KWO_hersh_LoadFont(3);
  int a, b;
  float scale;
  // A character code selects the glyph and returns its number of strokes, with the width in a.
  // Code 0 then steps through the strokes: 1 is a move, 0 a draw and -1 the end.
  ASSERT_EQ(KWO_hersh_GetGlyph('A', &a, &b, &scale), 2);
  EXPECT_EQ(a, 12);
  EXPECT_FLOAT_EQ(scale, 1.0f);
  EXPECT_EQ(KWO_hersh_GetGlyph(0, &a, &b, &scale), 1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(KWO_hersh_GetGlyph(0, &a, &b, &scale), 0);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(KWO_hersh_GetGlyph(0, &a, &b, &scale), -1) << "no reads past the glyph";
  // The table gives 'B' four words; the two of the header are taken off, which leaves two strokes.
  ASSERT_EQ(KWO_hersh_GetGlyph('B', &a, &b, &scale), 2);
  EXPECT_FLOAT_EQ(scale, 2.0f);
  EXPECT_EQ(KWO_hersh_GetGlyph(0, &a, &b, &scale), 1);
  // The offset 1 is taken from both coordinates, so the stored (3,3) is returned as (2,2).
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(KWO_hersh_GetGlyph(0, &a, &b, &scale), 0);
  // 0x7f reads as -1, less 1 gives -2; 0x7e reads as -2, less 1 gives -3.
  EXPECT_EQ(a, -2) << "7-bit two's complement minus the offset";
  EXPECT_EQ(b, -3);
  EXPECT_EQ(KWO_hersh_GetGlyph('A' + 128, &a, &b, &scale), 2) << "7-bit font masks the code";
  EXPECT_EQ(KWO_hersh_GetGlyph(10, &a, &b, &scale), 0) << "codes below 32 use the space";
  EXPECT_EQ(a, 10);
  KWO_hersh_LoadFont(40);  // out of range: font 3, already loaded
  EXPECT_EQ(KWO_hersh_GetGlyph('A', &a, &b, &scale), 2);
}

TEST_F(Hershey, DamagedFilesAreClearErrors) {
  struct Case {
    const char *what;
    size_t at;
    std::vector<unsigned char> bytes;  // written at `at`; empty: cut the file there
  };
  // The character table follows the 320 bytes of directory, and the strokes start at 320 + 384 =
  // 704.
  const size_t table = 320, strokes = 320 + 4 * 96;
  // Some cases worked out: offset 0x10 lies inside the directory itself; length 0x40 claims 64
  // bytes where 12 exist; 'A' with 2 words from word 5 needs a word 6, but the last is 5; 'B' with
  // 1 word has no room for its two header words.
  const Case cases[] = {
      {"short directory", 100, {}},
      {"character table outside the file", 24, {0x00, 0x10, 0x00, 0x00}},
      {"character table outside the file", 24, {0x00, 0x00, 0x00, 0x10}},
      {"stroke data outside the file", 28, {0x00, 0x00, 0x00, 0x40}},
      {"stroke data outside the file", strokes + 4, {}},
      {"glyph strokes outside the stroke data", table + 4 * ('A' - 32), {2, 12, 0x00, 0x05}},
      {"glyph strokes outside the stroke data", table + 4 * ('C' - 32), {200, 12, 0xff, 0xff}},
      {"glyph header cut short", table + 4 * ('B' - 32), {1, 9, 0, 2}},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> f = font_file();
    if (c.bytes.empty()) f.resize(c.at);
    else std::memcpy(&f[c.at], c.bytes.data(), c.bytes.size());
    use(f);
    std::string msg = kwo_test::jump_text([] { KWO_hersh_LoadFont(3); });
    // Long messages are broken into lines with an indent. The breaks are turned back into spaces,
    // or the text searched for could be split in two.
    for (size_t k; (k = msg.find("\n   ")) != std::string::npos;) msg.replace(k, 4, " ");
    EXPECT_NE(msg.find(std::string("damaged (") + c.what + ")"), std::string::npos) << c.what << ": " << msg;
  }
  KWO_hershSetFontFile("/nonexistent/hersh1.chr");
  EXPECT_NE(kwo_test::jump_text([] { KWO_hersh_LoadFont(3); }).find("unable to open"), std::string::npos);
}

TEST_F(Hershey, OversizeStrokeSectionIsCut) {
  std::vector<unsigned char> f = font_file();
  f[28] = 0x00, f[29] = 0x00, f[30] = 0x30, f[31] = 0x00;  // 12288 bytes claimed
  // The file is made as long as the directory claims, so the size is consistent and only the
  // loader's own limit of 4281 words cuts the section.
  f.resize(320 + 4 * 96 + 12288, 0);
  use(f);
  EXPECT_EQ(kwo_test::jump_text([] { KWO_hersh_LoadFont(3); }), "");
  int a, b;
  float scale;
  EXPECT_EQ(KWO_hersh_GetGlyph('A', &a, &b, &scale), 2);
  // A glyph beyond the cut is refused.
  f[320 + 4 * ('C' - 32)] = 4;
  // Bytes 0x10 and 0xb8 give start word 4280. Four words from there fit the 6144 claimed but not
  // the 4281 kept, so the load must fail.
  f[320 + 4 * ('C' - 32) + 2] = 0x10;
  f[320 + 4 * ('C' - 32) + 3] = 0xb8;  // word 4280 + 4 > 4281
  use(f);
  EXPECT_NE(kwo_test::jump_text([] { KWO_hersh_LoadFont(3); }).find("glyph strokes outside"), std::string::npos);
}

TEST_F(Hershey, Utf8Walker) {
  KWO_hersh_SetCodePage(0);
  // The expected codes are followed by -1. A malformed sequence ends the walk there, with no
  // substitute character: "a\xc3" gives 'a' and then the end.
  struct Case {
    const char *text;
    std::vector<KWO_LONG> codes;  // then -1
  };
  const Case cases[] = {
      {"ab", {'a', 'b'}},
      {"\xc3\xa9x", {0xE9, 'x'}},
      {"\xe2\x82\xac", {0x20AC}},
      {"\xf0\x9f\x98\x80", {0x1F600}},
      {"a\xc3", {'a'}},                // cut sequence
      {"\xc3(", {}},                   // bad continuation
      {"\xe0\x80\x80", {}},            // overlong
      {"\xed\xa0\x80", {}},            // surrogate
      {"\xf4\x90\x80\x80", {}},        // above U+10FFFF
      {"\x80\xff", {0x80, 0xff}},      // not lead bytes: one byte each
  };
  for (const Case &c : cases) {
    KWO_LONG pos = 0, len = static_cast<KWO_LONG>(std::strlen(c.text));
    for (KWO_LONG want : c.codes) EXPECT_EQ(KWO_hersh_WalkString(c.text, len, &pos), want) << c.text;
    EXPECT_EQ(KWO_hersh_WalkString(c.text, len, &pos), -1) << c.text;
    EXPECT_EQ(pos, -1);
  }
  // Four-byte codes: positions 0, 4, 8, then the end.
  KWO_hersh_SetCodePage(1);
  // Each code is 4 bytes with the low byte first, so b1 03 00 00 is 0x3b1. The length passed is in
  // bytes, not codes.
  const unsigned char codes[12] = {0xb1, 0x03, 0, 0, 0xb2, 0x03, 0, 0, 0x41, 0, 0, 0};
  const char *t = reinterpret_cast<const char *>(codes);
  KWO_LONG pos = 0;
  EXPECT_EQ(KWO_hersh_WalkString(t, 12, &pos), 0x3b1);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(KWO_hersh_WalkString(t, 12, &pos), 0x3b2);
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(KWO_hersh_WalkString(t, 12, &pos), 0x41);
  EXPECT_EQ(KWO_hersh_WalkString(t, 12, &pos), -1);
  EXPECT_EQ(pos, -1);
  pos = 8;
  // From position 8 only three of the last code's four bytes are left, so the walk ends without
  // reading beyond the given length.
  EXPECT_EQ(KWO_hersh_WalkString(t, 11, &pos), -1) << "a cut code";
  // The code page outlasts the test, so it is set back for those that read UTF-8 text.
  KWO_hersh_SetCodePage(0);
}

TEST_F(Hershey, ZCodesDecodedIntoPrivateBuffer) {
  char text[] = "a!Z(1,3b2)bc";
  // The text is a writable array, so a decoder working in place could change it; this copy shows
  // at the end that it did not.
  const std::string before = text;
  KWO_TEXT_FORMAT_STATE st;
  ASSERT_TRUE(KWO_hersh_FormatInit(&st, text, static_cast<KWO_LONG>(std::strlen(text)), nullptr, nullptr, 1, 0,
                                   MSG_LONGJMP, nullptr));
  KWO_TEXT_STEP step;
  ASSERT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 1);
  EXPECT_EQ(std::string(step.text, static_cast<size_t>(step.n)), "a");
  ASSERT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 1);
  EXPECT_EQ(step.flags & 1, 1);
  // The two hexadecimal codes 1 and 3b2 become 4 bytes each, low byte first, which is why the
  // second is read from byte 4.
  ASSERT_EQ(step.n, 8);
  EXPECT_TRUE(step.text < text || step.text >= text + sizeof text) << "codes outside the text";
  const unsigned char *u = reinterpret_cast<const unsigned char *>(step.text);
  EXPECT_EQ(u[0] | (u[1] << 8), 1);
  EXPECT_EQ(u[4] | (u[5] << 8), 0x3b2);
  ASSERT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 1);
  EXPECT_EQ(std::string(step.text, static_cast<size_t>(step.n)), "bc");
  EXPECT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 0);
  EXPECT_EQ(before, text);
}

TEST_F(Hershey, StepSizesAndOffsets) {
  // Four steps come out: "X" at normal size, "2" raised by !U, an empty step where !N is followed
  // at once by !E, and "3" with the smaller size of !E.
  char text[] = "X!U2!N!E3";
  KWO_TEXT_FORMAT_STATE st;
  KWO_hersh_FormatInit(&st, text, static_cast<KWO_LONG>(std::strlen(text)), nullptr, nullptr, 1, 0, MSG_LONGJMP,
                       nullptr);
  KWO_TEXT_STEP step;
  ASSERT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 1);
  EXPECT_FLOAT_EQ(step.size, 1.0f);
  ASSERT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 1);
  EXPECT_FLOAT_EQ(step.size, 0.619f);
  EXPECT_FLOAT_EQ(step.offset, 0.8f);
  ASSERT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 1);
  EXPECT_EQ(step.n, 0) << "!N then !E: a step without text";
  EXPECT_EQ(step.pos_changed, 1);
  ASSERT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 1);
  EXPECT_FLOAT_EQ(step.size, 0.444f);
  EXPECT_FLOAT_EQ(step.offset, 0.788f);
  KWO_hersh_FormatInit(&st, text, static_cast<KWO_LONG>(std::strlen(text)), nullptr, nullptr, 1, 0, MSG_LONGJMP,
                       nullptr);
  // The last argument picks the table of offsets: the same !U step has offset 0.8 with 1 and 0.55
  // with 2.
  KWO_hersh_FormatNext(&st, &step, 2);
  KWO_hersh_FormatNext(&st, &step, 2);
  EXPECT_FLOAT_EQ(step.offset, 0.55f) << "object-graphics table set";
  // Commands off: the whole text is one step.
  KWO_hersh_FormatInit(&st, text, static_cast<KWO_LONG>(std::strlen(text)), nullptr, nullptr, 0, 0, MSG_LONGJMP,
                       nullptr);
  ASSERT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 1);
  EXPECT_EQ(step.n, static_cast<KWO_LONG>(std::strlen(text)));
  EXPECT_EQ(KWO_hersh_FormatNext(&st, &step, 1), 0);
}

TEST_F(Hershey, StripCommands) {
  char buf[32];
  // "!!" leaves one "!", commands of one or two digits and of a letter vanish, and a lone "!" at
  // the end is dropped.
  KWO_GraphTextStripCommands("a!!b!3c!12d!Ue!", buf, sizeof buf);
  EXPECT_STREQ(buf, "a!bcde");
  // Eight characters and the terminator fill the 9 bytes exactly; the nine characters below no
  // longer fit and raise an error instead of being cut.
  KWO_GraphTextStripCommands("abcdefgh", buf, 9);
  EXPECT_STREQ(buf, "abcdefgh");
  EXPECT_NE(kwo_test::jump_text([&] { KWO_GraphTextStripCommands("abcdefghi", buf, 9); }).find("String too long"),
            std::string::npos);
}

}  // namespace
