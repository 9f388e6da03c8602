// Device text layout: runs, levels, lines, fonts and extents of formatted
// strings in vector fonts against the stroke-font measure itself, UTF-8
// rewriting and !Z codes, alignment, font selection and the font-name
// helpers, the outline-engine hook, and the cache's lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kwo/devservices.h"
#include "kwo/ds_text.h"
#include "kwo/hershey.h"
#include "kwo_test_env.h"

namespace {

using kwo_test::jump_code;

// The message code an informational or returned message left behind.
template <typename F>
int message_code(F f) {
  // Cleared first because the error state outlives the call: a code left by an earlier message
  // would otherwise count as this one's. A result of 0 therefore means that f posted no message.
  // It suits calls that return; those that leave by a jump go through jump_code.
  KWO_MessageGlobalErrstate()->code = 0;
  f();
  return KWO_MessageGlobalErrstate()->code;
}

// The stroke-font measure of a run: single bytes, or 32-bit codes.
std::vector<double> measure(int font, const std::string &run, bool codes = false) {
  // The code page is shared state of the stroke-font walker. It is 1 for 32-bit codes and -1 for
  // single bytes, and it is set back to 0 before returning, since a layout made afterwards would
  // otherwise read its text under the wrong page.
  KWO_hersh_SetCodePage(codes ? 1 : -1);
  double box[8];
  KWO_hershStringExtent(font, run.data(), static_cast<KWO_LONG>(run.size()), 0, box);
  KWO_hersh_SetCodePage(0);
  return {box, box + 8};
}

// Packs each code into four bytes, lowest byte first, so 0x20AC becomes AC 20 00 00. This is the
// form in which runs flagged KWO_DS_TEXT_CODES hold their text, and it is why their length is four
// times the number of codes.
std::string codes_of(std::initializer_list<uint32_t> cs) {
  std::string s;
  for (uint32_t c : cs)
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((c >> (8 * k)) & 0xFF));
  return s;
}

// One expected run. The scale multiplies all measured values of the run, while the offset raises
// or lowers only the vertical ones; check() does that arithmetic.
struct Piece {
  std::string text;
  int font;
  int line;
  double scale, offset;
  int pen;  // kCont: after the previous run; kZero: 0; k >= 0: the end of expected run k
  int flags;
};
// Both are negative so that they cannot be mistaken for the index of an earlier run.
constexpr int kCont = -1, kZero = -2;

// Each test gets its own copy of the device table and its own context, starting in vector font 3.
// A test may therefore replace slots or change the font without disturbing the next one.
class DsText : public kwo_test::Session {
 protected:
  void SetUp() override {
    std::memset(&table, 0, sizeof table);
    KWO_DS_CopyDefaultTable(&table);
    ctx = table.CreateContext(0, MSG_LONGJMP, nullptr);
    ASSERT_NE(ctx, nullptr);
    // The context points at the fixture's copy and not at a shared table, so a slot replaced in
    // the copy is also the one reached through the context.
    ctx->dist = &table;
    ASSERT_EQ(table.SetFont(ctx, "Hershey", 3, 0), 1);
  }
  void TearDown() override { table.DestroyContext(ctx, MSG_LONGJMP, nullptr); }

  // Informational messages still give a cache back, which the caller must destroy. Errors leave by
  // a jump under MSG_LONGJMP, so tests that expect one wrap this call in jump_code. The vertical
  // alignment is fixed at 0.5.
  KWO_DS_TEXT_CACHE *make(const char *text, int formatting = 1, float halign = 0.0f) {
    const float align[2] = {halign, 0.5f};
    return KWO_DSCreateText(ctx, text, formatting, 0, align, MSG_LONGJMP, nullptr);
  }
  // The pointers are borrowed from the cache and end with destroy(c). A cache without runs gives
  // an empty vector.
  static std::vector<KWO_DS_TEXT_SUBSTRING *> runs(KWO_DS_TEXT_CACHE *c) {
    std::vector<KWO_DS_TEXT_SUBSTRING *> v;
    for (KWO_DS_TEXT_SUBSTRING *s = c->substrings; s; s = s->next) v.push_back(s);
    return v;
  }
  void destroy(KWO_DS_TEXT_CACHE *c) { table.DestroyText(ctx, c, MSG_LONGJMP, nullptr); }

  // Checks the runs of a layout against the expected ones and its extent
  // against the extents of the runs gathered independently.
  void check(const char *text, const std::vector<Piece> &want, int formatting = 1) {
    SCOPED_TRACE(text);
    KWO_DS_TEXT_CACHE *c = make(text, formatting);
    ASSERT_NE(c, nullptr);
    const auto got = runs(c);
    ASSERT_EQ(got.size(), want.size());
    // Holds the pen position after each run, so that a later piece can continue from the previous
    // run or go back to the end of an older one, as after a restore.
    std::vector<double> ends;
    double R[8] = {0};
    int top = 0;
    // The number of the last line is needed before the loop, because only the runs on that line
    // decide where the bottom of the box ends up.
    for (const Piece &r : want) top = std::max(top, r.line);
    double bottom = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      const Piece &w = want[i];
      const KWO_DS_TEXT_SUBSTRING *s = got[i];
      EXPECT_EQ(std::string(s->text, static_cast<size_t>(s->length)), w.text);
      EXPECT_EQ(s->font, w.font);
      EXPECT_EQ(s->line, w.line);
      EXPECT_EQ(s->flags, w.flags);
      EXPECT_NEAR(s->scale, w.scale, 1e-6);
      EXPECT_NEAR(s->yOffset, w.offset, 1e-6);
      // In "H!S!E2!R!I3" the third piece has pen 0, so it starts at ends[0], the end of "H", and
      // not after the exponent. The first run starts at 0 even with kCont.
      const double x = w.pen == kZero ? 0.0 : w.pen == kCont ? (i ? ends[i - 1] : 0.0) : ends[static_cast<size_t>(w.pen)];
      EXPECT_NEAR(s->xOffset, x, 1e-6);
      // Measured at size 1 in the run's own font. Entry 2 is the pen advance, entries 4 and 5 are
      // the left and right ink edges, and entries 6 and 7 the top and bottom ink edges.
      const auto E = measure(w.font, w.text, (w.flags & KWO_DS_TEXT_CODES) != 0);
      ends.push_back(x + w.scale * E[2]);
      EXPECT_NEAR(s->inkLeft, w.scale * E[4] + x, 1e-5);
      EXPECT_NEAR(s->inkRight, w.scale * E[5] + x, 1e-5);
      // Moves the measure to its place in the layout: horizontal entries shift by the pen,
      // vertical ones by the level's offset. The ink top and bottom also go down by one whole unit
      // per line, whatever the run's scale. Entry 1 is capped at 0, and entry 3 is scaled but
      // never shifted.
      const double v[8] = {w.scale * E[0] + w.offset, std::min(w.scale * E[1] + w.offset, 0.0),
                           w.scale * E[2] + x,        w.scale * E[3],
                           w.scale * E[4] + x,        w.scale * E[5] + x,
                           w.scale * E[6] + w.offset - w.line, w.scale * E[7] + w.offset - w.line};
      // Gathers the box over the runs: entries 1, 4 and 7 take the smallest value and the others
      // the largest. Entry 3 is the exception and keeps the value of the first run, because its
      // branch does nothing once i is above 0.
      for (int k = 0; k < 8; ++k) {
        if (i == 0 || k == 3) {
          if (i == 0) R[k] = v[k];
        } else if (k == 1 || k == 4 || k == 7) {
          R[k] = std::min(R[k], v[k]);
        } else {
          R[k] = std::max(R[k], v[k]);
        }
      }
      // The lowest ink of the last line, taken relative to that line's own baseline, so the line
      // number is not subtracted here. It starts at 0 and can only go down.
      if (w.line == top) bottom = std::min(bottom, w.scale * E[7] + w.offset);
    }
    if (top > 0) {
      // Moves the box so that the last line's baseline is y = 0 while its height stays the same.
      // With a top of 0.7, a bottom of -2.2 and a last-line bottom of -0.2, the new top is -0.2 +
      // 2.9 = 2.7. The top must be computed first, as it needs the old bottom.
      R[6] = bottom + (R[6] - R[7]);
      R[7] = bottom;
    }
    float out[8];
    // The extent is fetched through the table slot rather than read from the cache, so the slot is
    // tested along with the layout.
    table.GetTextExtent(ctx, c, out);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[k], R[k], 1e-5) << "extent " << k;
    destroy(c);
  }

  DIST table;
  KWO_DS_CONTEXT *ctx = nullptr;
};

// Levels of the vector positioning values: size factor and offset.
constexpr double kUp = 0.619, kUpOff = 0.7, kDown = 0.619, kDownOff = -0.35;
// Levels nest by multiplying sizes and scaling the inner offset. An exponent inside a raised level
// has size 0.619 * 0.444 = 0.275 and offset 0.619 * 0.7 + 0.7 = 1.133.
constexpr double kExp = 0.444, kExpOff = 0.7, kIdx = 0.444, kIdxOff = -0.2;

TEST_F(DsText, FormattedRunsAndExtentsFollowTheStrokeFontMeasure) {
  check("Hello", {{"Hello", 3, 0, 1, 0, kCont, 0}});
  // !N returns to full size and to the baseline but leaves the pen alone, so "C" continues after
  // the raised "B".
  check("A!UB!NC", {{"A", 3, 0, 1, 0, kCont, 0}, {"B", 3, 0, kUp, kUpOff, kCont, 0}, {"C", 3, 0, 1, 0, kCont, 0}});
  check("x!Dy!Nz", {{"x", 3, 0, 1, 0, kCont, 0}, {"y", 3, 0, kDown, kDownOff, kCont, 0}, {"z", 3, 0, 1, 0, kCont, 0}});
  // The index after the exponent has the plain index size and offset: it replaces the exponent
  // level and does not nest in it. Its pen still continues after the "2".
  check("E!E2!I3", {{"E", 3, 0, 1, 0, kCont, 0}, {"2", 3, 0, kExp, kExpOff, kCont, 0},
                    {"3", 3, 0, kIdx, kIdxOff, kCont, 0}});
  // An exponent of a raised level scales both.
  // (a command that moves the pen after another gives an empty run between)
  check("a!U!Eb", {{"a", 3, 0, 1, 0, kCont, 0}, {"", 3, 0, kUp, kUpOff, kCont, 0},
                   {"b", 3, 0, kUp * kExp, kUp * kExpOff + kUpOff, kCont, 0}});
  // !C puts the pen back to 0 and counts the line up, while font and level stay as they were.
  check("AB!CW!CMM", {{"AB", 3, 0, 1, 0, kCont, 0}, {"W", 3, 1, 1, 0, kZero, 0}, {"MM", 3, 2, 1, 0, kZero, 0}});
  // Save and restore bring back the pen and the level.
  check("H!S!E2!R!I3", {{"H", 3, 0, 1, 0, kCont, 0}, {"2", 3, 0, kExp, kExpOff, kCont, 0},
                        {"", 3, 0, 1, 0, 0, 0}, {"3", 3, 0, kIdx, kIdxOff, kCont, 0}});
  // A doubled bang gives one literal '!' and also closes the run, so "A" comes in a run of its own
  // although font and level are the same.
  check("!!A", {{"!", 3, 0, 1, 0, kCont, 0}, {"A", 3, 0, 1, 0, kCont, 0}});
  // Font changes, the return to the starting font, and one symbol character.
  check("A!6B!XC", {{"A", 3, 0, 1, 0, kCont, 0}, {"B", 6, 0, 1, 0, kCont, 0}, {"C", 3, 0, 1, 0, kCont, 0}});
  // !M reaches over exactly one character. The "a" is set in font 9 with the symbol flag, and "B"
  // is back in font 3 without any command in the text.
  check("!MaB", {{"a", 9, 0, 1, 0, kCont, KWO_DS_TEXT_SYMBOL}, {"B", 3, 0, 1, 0, kCont, 0}});
  // !Z codes measure like the characters they name.
  check("!Z(41,42)C", {{codes_of({0x41, 0x42}), 3, 0, 1, 0, kCont, KWO_DS_TEXT_CODES}, {"C", 3, 0, 1, 0, kCont, 0}});
  // A lowered run on a later line: its ink sits one line height lower, unscaled.
  check("A!CB!Dq", {{"A", 3, 0, 1, 0, kCont, 0}, {"B", 3, 1, 1, 0, kZero, 0}, {"q", 3, 1, kDown, kDownOff, kCont, 0}});
  // Without formatting the commands are text.
  check("A!UB", {{"A!UB", 3, 0, 1, 0, kCont, 0}}, 0);
}

// Source ranges are half open and join without gaps. A command belongs to the run that follows it,
// so "!UC" is the range 2 to 5. Level and line changes set moved, while a mere font change such as
// !6 leaves it 0.
TEST_F(DsText, RunsKnowWhereTheyCameFromAndWhetherThePenMoved) {
  KWO_DS_TEXT_CACHE *c = make("Ab!UC!6D!CE");
  const auto r = runs(c);
  ASSERT_EQ(r.size(), 4u);
  const struct {
    int start, end, moved;
  } want[] = {{0, 2, 0}, {2, 5, 1}, {5, 8, 0}, {8, 11, 1}};
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i]->sourceStart, want[i].start) << i;
    EXPECT_EQ(r[i]->sourceEnd, want[i].end) << i;
    EXPECT_EQ(r[i]->moved, want[i].moved) << i;
    EXPECT_EQ(r[i]->fontCommand, 0) << "vector fonts keep no font command";
  }
  destroy(c);
}

// Text without commands must come out as one run whose extent is the plain measure of the string,
// with nothing added by the layout. "gjpqy" is there for ink below the baseline.
TEST_F(DsText, PlainTextHasTheExtentOfTheWholeString) {
  for (const char *t : {"A", "Wide text 123", "gjpqy"}) {
    KWO_DS_TEXT_CACHE *c = make(t);
    const auto E = measure(3, t);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(c->extent.e[k], E[static_cast<size_t>(k)], 1e-6) << t << k;
    EXPECT_EQ(c->length, static_cast<int32_t>(std::strlen(t)));
    EXPECT_STREQ(c->text, t);
    destroy(c);
  }
  // Another starting font measures in that font.
  ASSERT_EQ(table.SetFont(ctx, "Hershey*7", 7, 0), 1);
  KWO_DS_TEXT_CACHE *c = make("Abc");
  EXPECT_EQ(c->substrings->font, 7);
  EXPECT_NEAR(c->extent.e[2], measure(7, "Abc")[2], 1e-6);
  destroy(c);
}

// NULL and "" behave alike: a real cache with an empty, non-null text and no runs. Code that walks
// the substrings must therefore expect a null list.
TEST_F(DsText, EmptyAndNullTextsHaveTheEmptyRunExtent) {
  const auto E = measure(3, "");
  for (const char *t : {static_cast<const char *>(nullptr), ""}) {
    KWO_DS_TEXT_CACHE *c = make(t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->length, 0);
    EXPECT_STREQ(c->text, "");
    EXPECT_EQ(c->substrings, nullptr);
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(c->extent.e[k], E[static_cast<size_t>(k)], 1e-6);
    // Entry 0 stays at 1 or more although there is nothing to draw, so an empty text still takes
    // up height.
    EXPECT_GE(c->extent.e[0], 1.0f);
    destroy(c);
  }
}

// Mistakes in the commands are reported as messages, not as jumps. The layout stops at the faulty
// command and the caller still gets a cache to destroy. In "A!RB" the restore has no save before
// it, so "A" stays and "B" is lost.
TEST_F(DsText, WalkerErrorsKeepTheRunsBeforeThem) {
  KWO_DS_TEXT_CACHE *c = nullptr;
  EXPECT_EQ(message_code([&] { c = make("A!RB"); }), KWO_M_HERSH_ERR);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(runs(c).size(), 1u);
  EXPECT_EQ(std::string(c->substrings->text, 1), "A");
  destroy(c);
  // The ninth save is one more than the walker can hold. It fails before the "A" is reached, so no
  // run exists at all.
  EXPECT_EQ(message_code([&] { c = make("!S!S!S!S!S!S!S!S!SA"); }), KWO_M_HERSH_ERR);
  EXPECT_EQ(c->substrings, nullptr);
  destroy(c);
  EXPECT_EQ(message_code([&] { c = make("!Z41"); }), KWO_M_HERSH_ERR);  // parentheses required
  destroy(c);
  // Eight saves are allowed.
  EXPECT_EQ(message_code([&] { c = make("!S!S!S!S!S!S!S!SA!R!R!R!R!R!R!R!RB"); }), 0);
  // Only a lower bound is checked, because a row of restores may leave empty runs between "A" and
  // "B".
  ASSERT_GE(runs(c).size(), 2u);
  EXPECT_EQ(std::string(runs(c).back()->text, 1), "B");
  // All eight saves were made with the pen at 0, so after the last restore "B" starts at 0 and not
  // after "A".
  EXPECT_NEAR(runs(c).back()->xOffset, 0.0, 1e-9);
  destroy(c);
}

TEST_F(DsText, Utf8BecomesCodesAndLiteralBangsStay) {
  // Formatting off: the euro sign becomes a code, the '!' is doubled.
  KWO_DS_TEXT_CACHE *c = make("x\xE2\x82\xAC!", 0);
  // Once a code is written as !Z(...), the text must be read as formatted even though formatting
  // is off. A literal '!' has to be doubled then, or it would start a command. The length is 1 + 8
  // + 2 = 11.
  EXPECT_STREQ(c->text, "x!Z(20AC)!!");
  EXPECT_EQ(c->length, 11);
  auto r = runs(c);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(std::string(r[1]->text, 4), codes_of({0x20AC}));
  EXPECT_EQ(r[1]->flags, KWO_DS_TEXT_CODES);
  EXPECT_EQ(std::string(r[2]->text, 1), "!");
  destroy(c);
  // Formatting on: the commands of the text are interpreted too.
  c = make("\xC3\xA9!Ux", 1);
  // Codes are written with at least four hex digits, hence 00E9. With formatting on, the bang of
  // !U is left single so that it still acts as a command.
  EXPECT_STREQ(c->text, "!Z(00E9)!Ux");
  r = runs(c);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(std::string(r[0]->text, 4), codes_of({0xE9}));
  EXPECT_NEAR(r[1]->scale, kUp, 1e-6);
  destroy(c);
  // A character beyond U+FFFF keeps its whole code.
  c = make("\xF0\x9F\x98\x80", 0);
  // The code gets five digits and stays one 32-bit value; it is not split into a surrogate pair.
  EXPECT_STREQ(c->text, "!Z(1F600)");
  ASSERT_NE(c->substrings, nullptr);
  EXPECT_EQ(std::string(c->substrings->text, 4), codes_of({0x1F600}));
  destroy(c);
  // A lead byte cut off by the end is dropped.
  c = make("a\xE2\x82\xAC\xE2", 0);
  EXPECT_STREQ(c->text, "a!Z(20AC)");
  destroy(c);
}

TEST_F(DsText, TextThatIsNotUtf8IsKeptAsBytes) {
  // One bad sequence makes the whole string plain bytes, even when a valid euro sign follows as in
  // the first text. The others start with a lone continuation byte, use the lead bytes C1 and F5
  // that UTF-8 never allows, or break off inside a character. "\x80" stands apart from "abc"
  // because a, b and c would be read as more hex digits of the escape.
  for (const char *t : {"caf\xE9 \xE2\x82\xAC", "\x80" "abc", "ab\xC1\x81", "\xF5\x80\x80\x80", "a\xE2\x82", "e\xE9!U"}) {
    KWO_DS_TEXT_CACHE *c = make(t, 0);
    EXPECT_STREQ(c->text, t);
    ASSERT_EQ(runs(c).size(), 1u) << t;
    // Every byte is one character of the measure.
    EXPECT_NEAR(c->extent.e[2], measure(3, t)[2], 1e-6) << t;
    destroy(c);
  }
}

TEST_F(DsText, LongCodeListsComeInSeveralRunsThatOwnTheirCodes) {
  std::string t = "!Z(";
  std::string plain;
  for (int i = 0; i < 40; ++i) {
    // Eight bytes are enough: a comma, two hex digits for values from 41 to 5A, and the
    // terminator.
    char h[8];
    std::snprintf(h, sizeof h, "%s%X", i ? "," : "", 0x41 + i % 26);
    t += h;
    plain.push_back(static_cast<char>('A' + i % 26));
  }
  t += ")";
  KWO_DS_TEXT_CACHE *c = make(t.c_str());
  const auto r = runs(c);
  ASSERT_EQ(r.size(), 2u);
  // The walker hands out at most KWO_HERSH_ZCHUNK codes at a time, so the first run is full and
  // the second takes the rest. Two runs are right only while that constant is at least 20 and
  // below 40.
  EXPECT_EQ(r[0]->length, 4 * KWO_HERSH_ZCHUNK);
  EXPECT_EQ(r[1]->length, 4 * (40 - KWO_HERSH_ZCHUNK));
  // Each run kept its own codes (the walker reuses its buffer).
  std::string got;
  // Takes the lowest byte of each four-byte code, which is the whole character here since all
  // codes are below 256. If the runs shared one buffer, the first would show the codes of the
  // second.
  for (auto *s : r)
    for (int32_t k = 0; k < s->length; k += 4) got.push_back(s->text[k]);
  EXPECT_EQ(got, plain);
  EXPECT_NEAR(c->extent.e[2], measure(3, plain)[2], 1e-5);
  destroy(c);
}

TEST_F(DsText, LinesAreAlignedOnTheWidestInk) {
  const char *text = "WWWW!CW!CWW";
  KWO_DS_TEXT_CACHE *left = make(text, 1, 0.0f);
  const auto wide = measure(3, "WWWW"), one = measure(3, "W"), two = measure(3, "WW");
  // The width used for alignment is that of the ink, right edge minus left edge, and not the pen
  // advance.
  const double width = wide[5] - wide[4];
  EXPECT_NEAR(left->extent.e[4], std::min({wide[4], one[4], two[4]}), 1e-6);
  // The last line's baseline is y = 0: its ink bottom is the box's bottom.
  EXPECT_NEAR(left->extent.e[7], std::min(0.0, two[7]), 1e-6);
  // The last line lies two line heights below the first, so its ink bottom counts as two[7] - 2.
  // An ink top of 0.7 and a bottom of 0 would give a height of 2.7.
  EXPECT_NEAR(left->extent.e[6] - left->extent.e[7], (wide[6] - 0) - (two[7] - 2), 1e-5);
  for (float a : {0.5f, 1.0f}) {
    KWO_DS_TEXT_CACHE *c = make(text, 1, a);
    const auto r = runs(c), l = runs(left);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0]->xOffset, 0.0, 1e-6) << "the widest line stays";
    // A line moves by its missing ink width times the alignment. If the widest line had 4 units of
    // ink and this one 1, alignment 0.5 would move it by 1.5 and alignment 1 by 3.
    EXPECT_NEAR(r[1]->xOffset - l[1]->xOffset, (width - (one[5] - one[4])) * a, 1e-5);
    EXPECT_NEAR(r[2]->xOffset - l[2]->xOffset, (width - (two[5] - two[4])) * a, 1e-5);
    EXPECT_NEAR(r[1]->inkLeft - l[1]->inkLeft, r[1]->xOffset - l[1]->xOffset, 1e-5);
    // Alignment moves lines only inside the box that the widest one sets, so the extent must be
    // exactly the one of the left-aligned layout, without any tolerance.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(c->extent.e[k], left->extent.e[k]) << k;
    EXPECT_EQ(c->hAlign, a);
    destroy(c);
  }
  destroy(left);
  // One line is never shifted.
  KWO_DS_TEXT_CACHE *c = make("A!UB", 1, 1.0f);
  EXPECT_NEAR(c->substrings->xOffset, 0.0, 1e-9);
  EXPECT_NEAR(c->substrings->next->xOffset, measure(3, "A")[2], 1e-6);
  destroy(c);
}

TEST_F(DsText, SlotsTakeTheRequestRecord) {
  // The table slot takes all arguments in one record, whereas KWO_DSCreateText takes them one by
  // one. Both alignments differ from make()'s defaults, so a value that got lost on the way would
  // show.
  const KWO_DS_TEXT_REQUEST req{"A!UB", 1, 0, {0.25f, 0.75f}, MSG_LONGJMP, nullptr};
  auto *c = static_cast<KWO_DS_TEXT_CACHE *>(table.CreateText(ctx, &req));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->hAlign, 0.25f);
  EXPECT_EQ(c->vAlign, 0.75f);
  EXPECT_EQ(c->fontScale, 1.0f);
  EXPECT_EQ(runs(c).size(), 2u);
  float out[8];
  table.GetTextExtent(ctx, c, out);
  EXPECT_EQ(std::memcmp(out, c->extent.e, sizeof out), 0);
  destroy(c);
}

TEST_F(DsText, FontKindsWithoutALayoutFailCleanly) {
  KWO_MEM_COUNTERS before, after;
  // Both failures are raised once before the counters are read. What the message system allocates
  // on first use would otherwise look like a leak in the comparison at the end.
  for (int kind : {0, KWO_DS_FONT_TRUETYPE}) {  // the message system keeps its first texts
    ctx->fontKind = kind;
    jump_code([&] { make("abc"); });
  }
  KWO_MemGetCounters(&before);
  // The kind is written straight into the context, because SetFont would not leave a context in
  // such a state.
  ctx->fontKind = 0;
  EXPECT_EQ(jump_code([&] { make("abc"); }), KWO_M_INTERR);
  EXPECT_NE(std::string(KWO_MessageGlobalErrstate()->msg).find("Invalid Text Mode"), std::string::npos);
  ctx->fontKind = KWO_DS_FONT_TRUETYPE;  // no TrueType font open
  EXPECT_EQ(jump_code([&] { make("abc"); }), KWO_M_BAD_FONTSTATUS);
  EXPECT_NE(std::string(KWO_MessageGlobalErrstate()->msg).find("TrueType"), std::string::npos);
  // Returning instead of jumping gives NULL with the message in the record.
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  const float align[2] = {0, 0};
  // With MSG_SUPPRESS the same failure returns, and the message goes into the caller's record
  // instead of the global one.
  EXPECT_EQ(KWO_DSCreateText(ctx, "abc", 1, 0, align, MSG_SUPPRESS, &es), nullptr);
  EXPECT_EQ(es.code, KWO_M_BAD_FONTSTATUS);
  KWO_MemGetCounters(&after);
  // Equal use after three failed creations shows that a layout given up halfway releases what it
  // had already allocated.
  EXPECT_EQ(after.in_use, before.in_use);
}

TEST_F(DsText, SetFontSelectsTheKind) {
  EXPECT_EQ(table.SetFont(ctx, "Hershey*5", 5, 1), 1);  // a vector number wins over FreeType
  EXPECT_EQ(ctx->fontKind, KWO_DS_FONT_VECTOR);
  EXPECT_EQ(ctx->fontNumber, 5);
  EXPECT_STREQ(ctx->fontName, "Hershey*5");
  // The key is computed without regard to case, so the lower-case spelling must give the stored
  // value.
  EXPECT_EQ(ctx->fontHash, KWO_DSFontHash("hershey*5"));
  // Without a TrueType engine the font is refused and nothing changes.
  const KWO_DS_FONT_ENGINE *installed = KWO_DSFontEngine(KWO_DS_FONT_TRUETYPE);
  KWO_DSSetFontEngine(KWO_DS_FONT_TRUETYPE, nullptr);
  struct Reinstall {
    const KWO_DS_FONT_ENGINE *e;
    ~Reinstall() { KWO_DSSetFontEngine(KWO_DS_FONT_TRUETYPE, e); }
  } reinstall{installed};
  EXPECT_EQ(message_code([&] { EXPECT_EQ(table.SetFont(ctx, "Helvetica", 0, 0), 0); }), KWO_M_GR2_UNIMPLEMENTED);
  EXPECT_EQ(ctx->fontKind, KWO_DS_FONT_VECTOR);
  EXPECT_STREQ(ctx->fontName, "Hershey*5");
  // FreeType asked for: the kind stays 3 without a face, and runs measure nothing.
  EXPECT_EQ(table.SetFont(ctx, "Helvetica", 0, 1), 0);
  EXPECT_EQ(ctx->fontKind, KWO_DS_FONT_FREETYPE);
  EXPECT_EQ(ctx->fontNumber, 0);
  EXPECT_EQ(ctx->freeTypeFace, nullptr);
  EXPECT_EQ(table.SetFontSize(ctx, 12.0f), 1);
  EXPECT_EQ(ctx->fontSize, 12.0f);
  KWO_DS_TEXT_CACHE *c = make("A!UB");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(runs(c).size(), 2u);
  // The raised offset is 0.55 here against 0.7 for vector fonts, so the table of levels depends on
  // the font kind even when no face is loaded.
  EXPECT_EQ(runs(c)[1]->yOffset, 0.55f) << "outline fonts take the outline positioning values";
  EXPECT_EQ(c->extent.e[2], 0.0f);
  EXPECT_EQ(c->extent.e[5], 0.0f);
  destroy(c);
  EXPECT_EQ(message_code([&] { EXPECT_EQ(table.GetFontNames(ctx, "*"), nullptr); }), KWO_M_GR2_UNIMPLEMENTED);
}

TEST(DsTextFonts, NameKeyIsCaseBlindAndSpread) {
  EXPECT_EQ(KWO_DSFontHash("Helvetica"), KWO_DSFontHash("HELVETICA"));
  EXPECT_EQ(KWO_DSFontHash(""), 0);
  EXPECT_EQ(KWO_DSFontHash(nullptr), 0);
  std::set<int32_t> keys;
  for (int c = 1; c < 256; ++c) {
    // Lower-case letters are skipped because they share the key of their capitals. That leaves 255
    // - 26 = 229 characters, each needing a key of its own.
    if (c != std::toupper(c)) continue;
    const char s[2] = {static_cast<char>(c), 0};
    keys.insert(KWO_DSFontHash(s));
  }
  EXPECT_EQ(keys.size(), 255u - 26u);  // every upper-cased character has its own value
  std::set<int32_t> names;
  for (const char *n : {"Helvetica", "Times", "Courier", "Symbol", "Helvetica*Bold", "Times*Italic", "Hershey*3",
                        "Hershey*4", "DejaVu Sans", "DejaVu Serif"})
    names.insert(KWO_DSFontHash(n));
  EXPECT_EQ(names.size(), 10u);
}

TEST(DsTextFonts, HersheyIndexOfNames) {
  // The index is the number after the first star if it lies between 3 and 29, and 3 otherwise, so
  // 2, 30 and "x" all give 3. The part before the star may be any beginning of "Hershey" in any
  // case, even an empty one. Other names give 0, which means no vector font. NULL counts as the
  // default font.
  const struct {
    const char *name;
    int index;
  } cases[] = {{"Hershey", 3},    {"hershey*", 3},  {"hershey*12", 12}, {"hershey*2", 3},  {"hershey*30", 3},
               {"hershey5", 0},   {"Helvetica", 0}, {"", 3},            {"h", 3},          {"HERSHEY*29", 29},
               {"Hershey*x", 3},  {"he*7", 7},      {"Hershey*7*Bold", 7}, {"Hersheyy*5", 0}, {nullptr, 3}};
  for (const auto &c : cases) EXPECT_EQ(KWO_FontHersheyIndex(c.name), c.index) << (c.name ? c.name : "NULL");
}

TEST(DsTextFonts, ModifiersAndSizeOfNames) {
  // This test has no Session fixture, so it starts the library itself; the unknown modifier in the
  // table needs the message system.
  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  ASSERT_TRUE(KWO_Initialize(&opts));
  // A word is either a modifier, read without regard to case, or a number that becomes the size.
  // An unknown word such as "sparkly" posts a message but does not stop the parse, so the shadow
  // bit after it is still set.
  const struct {
    const char *name;
    uint32_t bits;
    double size;
    int code;
  } cases[] = {
      {"Helvetica", 0, 0, 0},
      {"Helvetica*Bold", KWO_FONT_BOLD, 0, 0},
      {"Times*Bold*Italic*18", KWO_FONT_BOLD | KWO_FONT_ITALIC, 18, 0},
      {"Courier*12.5*UNDERLINE", KWO_FONT_UNDERLINE, 12.5, 0},
      {"X*bold*sparkly*shadow", KWO_FONT_BOLD | KWO_FONT_SHADOW, 0, KWO_M_BAD_FONTMODIFIER},
      {"X*italic**bold", KWO_FONT_ITALIC, 0, 0},  // an empty word ends the parse
      {"X*oblique*abcdefghijklmnopqrstuvwxy*bold", KWO_FONT_OBLIQUE, 0, 0},  // 25 characters end it
      {"X*condensed*narrow*fixed*variable*strikeout*proof*draft*roman*extended",
       KWO_FONT_CONDENSED | KWO_FONT_NARROW | KWO_FONT_FIXED | KWO_FONT_VARIABLE | KWO_FONT_STRIKEOUT |
           KWO_FONT_PROOF | KWO_FONT_DRAFT | KWO_FONT_ROMAN | KWO_FONT_EXTENDED,
       0, 0},
      {"X*medium*demibold*thin*light*heavy",
       KWO_FONT_MEDIUM | KWO_FONT_DEMIBOLD | KWO_FONT_THIN | KWO_FONT_LIGHT | KWO_FONT_HEAVY, 0, 0},
  };
  for (const auto &c : cases) {
    // Preset to values that no case expects, so a result of 0 must have been written by the parser
    // and cannot be left over.
    uint32_t bits = 99;
    double size = -1;
    EXPECT_EQ(message_code([&] { KWO_FontParseModifiers(c.name, &bits, &size); }), c.code) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
  }
}

// An outline engine standing in for the later ones: a run is 0.5 wide per
// byte, font commands are counted, code-page switches recorded.
struct FakeEngine {
  // The two answers let a test make the engine refuse. The counter walks goes up in begin and down
  // in end, so anything but 0 after a layout means a walk was left open. All of this is static and
  // outlives a test, so a changed answer must be set back.
  static inline int ready_answer = 1, size_answer = 1, walks = 0, command = 0;
  static inline std::vector<int> pages;
  static inline float sizes = 0;
  static int select(KWO_DS_CONTEXT *ctx, const char *name) {
    // Any non-null pointer will do as the font here; none of the engine's functions reads it back.
    ctx->trueTypeFont = const_cast<char *>(name);
    return 1;
  }
  static int set_size(KWO_DS_CONTEXT *, float s) {
    sizes = s;
    return size_answer;
  }
  static int ready(KWO_DS_CONTEXT *) { return ready_answer; }
  // Called through the pointer that begin hands out whenever the text changes its font. The number
  // is kept for current(), which turns it into a handle: !5 gives command 5 and font 1005.
  static void on_font(void *, int font) { command = font; }
  static void *begin(KWO_DS_CONTEXT *, KWO_HERSH_FONT_CB *cb) {
    ++walks;
    *cb = on_font;
    // The address serves as the walk's handle. end checks that it gets the same one back, which
    // ties each end to its begin.
    return &walks;
  }
  static void end(KWO_DS_CONTEXT *, void *w) {
    EXPECT_EQ(w, &walks);
    --walks;
  }
  static intptr_t current(void *, int32_t *cmd) {
    *cmd = command;
    return 1000 + command;
  }
  static int page(KWO_DS_CONTEXT *, void *, int p) {
    pages.push_back(p);
    return 1;
  }
  static float measure(KWO_DS_CONTEXT *, void *, const char *, int32_t n, int, KWO_TEXT_EXTENT *e) {
    // The advance is half a unit per byte, not per character, so a 32-bit code counts as four
    // bytes and is 2.0 wide. The returned 2.5 is the scale that reaches the cache only while
    // drawing is captured.
    const float v[8] = {0.9f, -0.2f, 0.5f * static_cast<float>(n), 0.05f, 0.05f, 0.5f * n - 0.05f, 0.7f, -0.1f};
    std::memcpy(e->e, v, sizeof v);
    return 2.5f;
  }
  static int names(const char *, char **out, int) {
    for (int i = 0; i < 3; ++i) {
      // Each name is a block of its own from the library's allocator, because KWO_DSFreeFontNames
      // releases the list later.
      out[i] = static_cast<char *>(KWO_MemAlloc(8, "test font name", MSG_LONGJMP));
      std::snprintf(out[i], 8, "Font%d", i);
    }
    return 3;
  }
  // The functions are listed by position, so their order must follow the members of
  // KWO_DS_FONT_ENGINE.
  static constexpr KWO_DS_FONT_ENGINE engine{"Fake", select, set_size, ready, begin, end,
                                            current, page, measure, names};
};

TEST_F(DsText, OutlineEnginesAreReachedThroughTheHook) {
  KWO_DSSetFontEngine(KWO_DS_FONT_TRUETYPE, &FakeEngine::engine);
  ASSERT_EQ(table.SetFont(ctx, "Helvetica", 0, 0), 1);
  EXPECT_EQ(ctx->fontKind, KWO_DS_FONT_TRUETYPE);
  EXPECT_EQ(ctx->fontHash, KWO_DSFontHash("Helvetica"));
  table.SetFontSize(ctx, 14.0f);
  EXPECT_EQ(FakeEngine::sizes, 14.0f);
  FakeEngine::pages.clear();
  // Gives four runs: "ab" in the starting font, "c" after !5, one code, and a symbol character
  // that is a doubled bang, which shows that !M takes "!!" as one character.
  KWO_DS_TEXT_CACHE *c = make("ab!5c!Z(41)!M!!");
  EXPECT_EQ(FakeEngine::walks, 0) << "the walk ended";
  auto r = runs(c);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]->font, 1000);
  EXPECT_EQ(r[0]->fontCommand, 0);
  EXPECT_EQ(r[1]->fontCommand, 5);
  EXPECT_EQ(r[1]->font, 1005);
  EXPECT_NEAR(r[1]->xOffset, 1.0, 1e-6);
  EXPECT_EQ(r[2]->flags, KWO_DS_TEXT_CODES);
  EXPECT_EQ(r[3]->flags, KWO_DS_TEXT_SYMBOL);
  // The page is switched to 1 for the code run and to -1 for the symbol character, and back to 0
  // after each of them. A missing switch back would make the next run read its bytes wrongly.
  EXPECT_EQ(FakeEngine::pages, (std::vector<int>{1, 0, -1, 0}));
  EXPECT_NEAR(c->extent.e[2], 0.5 * (2 + 1 + 4 + 1), 1e-5);
  EXPECT_EQ(c->fontScale, 1.0f);
  destroy(c);
  // Captured drawing keeps the size group's scale.
  ctx->flags |= KWO_DS_FEEDBACK;
  c = make("a");
  EXPECT_EQ(c->fontScale, 2.5f);
  destroy(c);
  ctx->flags &= ~static_cast<uint32_t>(KWO_DS_FEEDBACK);
  // The empty run is measured by the engine too.
  c = make("");
  EXPECT_EQ(c->extent.e[0], 0.9f);
  destroy(c);
  char **names = table.GetFontNames(ctx, "*");
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[2], "Font2");
  // The engine filled in three names only; the terminating null comes from the caller of the
  // engine.
  EXPECT_EQ(names[3], nullptr);
  KWO_DSFreeFontNames(names);
  FakeEngine::ready_answer = 0;
  EXPECT_EQ(jump_code([&] { make("a"); }), KWO_M_BAD_FONTSTATUS);
  // Set back at once, since the answer is static and a later layout would fail as well.
  FakeEngine::ready_answer = 1;
  // The engine is removed before the test ends because it is installed for the whole process. The
  // same font request must then be refused again.
  KWO_DSSetFontEngine(KWO_DS_FONT_TRUETYPE, nullptr);
  EXPECT_EQ(message_code([&] { EXPECT_EQ(table.SetFont(ctx, "Helvetica", 0, 0), 0); }), KWO_M_GR2_UNIMPLEMENTED);
}

TEST_F(DsText, AFontThatCannotLoadUnwindsWithoutLeaks) {
  const std::string missing = ::testing::TempDir() + "no_such_font_file.chr";
  KWO_MEM_COUNTERS before, after;
  KWO_DS_TEXT_CACHE *c = nullptr;
  // Only the second pass counts: the counters are read again at its start, so what the first pass
  // loaded for good is left out.
  for (int pass = 0; pass < 2; ++pass) {  // the first pass leaves the message system's texts
    KWO_MemGetCounters(&before);
    KWO_hershSetFontFile(missing.c_str());
    // Each pass must fail and then work again: after the file name is reset to null, the same
    // context lays out text in fonts 3 and 6 once more.
    EXPECT_NE(jump_code([&] { make("A!6B!Z(41)"); }), 0);
    KWO_hershSetFontFile(nullptr);
    c = make("A!6B");
    destroy(c);
  }
  KWO_MemGetCounters(&after);
  EXPECT_EQ(after.in_use, before.in_use);
  c = make("\xE2\x82\xAC");
  EXPECT_NEAR(c->extent.e[2], measure(3, codes_of({0x20AC}), true)[2], 1e-6);
  destroy(c);
  // The walker is back on UTF-8.
  KWO_LONG pos = 0;
  // The three bytes must come back as one character. If the failed layout had left the walker on
  // single bytes, the result would be 0xE2.
  EXPECT_EQ(KWO_hersh_WalkString("\xE2\x82\xAC", 3, &pos), 0x20AC);
}

// Table slots are plain function pointers and cannot capture anything, so the counts are kept in
// globals. A null argument is not counted.
int g_polygons = 0, g_textures = 0;
void count_polygon(KWO_DS_CONTEXT *, void *p, int, KWO_MSG_ERRSTATE *) { g_polygons += p ? 1 : 0; }
void count_texture(KWO_DS_CONTEXT *, KWO_DS_TEXTURE *t, int, KWO_MSG_ERRSTATE *) { g_textures += t ? 1 : 0; }

TEST_F(DsText, DestroyReturnsEveryAllocation) {
  KWO_MEM_COUNTERS before, after;
  // The texts cover an empty string, plain text, levels, lines, converted and listed codes, save
  // and restore, a faulty command, and bytes that are not UTF-8.
  const char *texts[] = {"", "plain", "A!UB!DC!EE!II!NJ", "x!Cy!Cz", "\xE2\x82\xAC!Z(41,42,43)q", "!S!E1!R!I2",
                         "A!RB", "\x80\x81"};
  for (int pass = 0; pass < 2; ++pass) {  // the first pass loads what is loaded once
    KWO_MemGetCounters(&before);
    for (int i = 0; i < 50; ++i)
      for (const char *t : texts) {
        KWO_DS_TEXT_CACHE *c = nullptr;
        // Formatting alternates between rounds, so "A!RB" posts its message in half of them and is
        // plain text in the others. Either way a cache comes back and must be destroyed.
        message_code([&] { c = make(t, i & 1, 0.5f); });
        ASSERT_NE(c, nullptr);
        destroy(c);
      }
    KWO_MemGetCounters(&after);
  }
  EXPECT_EQ(after.in_use, before.in_use);
  // Besides the bytes in use, the numbers of allocations and releases must agree, so a leaked
  // block cannot hide behind another one's release.
  EXPECT_EQ(after.num_alloc - before.num_alloc, after.num_free - before.num_free);
  // The quad and texture of image rendering go back through the table.
  table.DestroyPolygonCache = count_polygon;
  table.DestroyTexture = count_texture;
  KWO_DS_TEXT_CACHE *c = make("abc");
  int quad = 0;
  KWO_DS_TEXTURE tex{};
  // Stack objects can be handed over here because both slots were replaced by counters that free
  // nothing.
  c->polygonCache = &quad;
  c->texture = &tex;
  c->glyphLayout = KWO_MemAlloc(64, "Text layout", MSG_LONGJMP);
  destroy(c);
  EXPECT_EQ(g_polygons, 1);
  EXPECT_EQ(g_textures, 1);
  // Destroying nothing is allowed and returns 0.
  EXPECT_EQ(KWO_DSDestroyText(ctx, nullptr, MSG_LONGJMP, nullptr), 0);
}

}  // namespace
