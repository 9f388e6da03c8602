// Vector capture and the EPS page writer on hand-made feedback streams: keys
// (joined line chains, marker lengths, malformed streams), the per-view depth
// sort with its depth-function tie rule and image barriers, and the
// PostScript the walk writes for dashes, texts, images and empty captures.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ds_text.h"
#include "kwo/ds_vector.h"

#include "kwo_test_env.h"

namespace {

// A GL_3D_COLOR stream in RGB mode (7 floats a vertex).
struct Stream {
  std::vector<float> f;
  void vtx(float x, float y, float z, float r = 0, float g = 0, float b = 0, float a = 1) {
    f.insert(f.end(), {x, y, z, r, g, b, a});
  }
  // Each parameter gets its own pass-through token, so a marker with n parameters takes 2 + 2n
  // floats and its first parameter is at index 3, counted from the marker's start.
  void mark(int code, std::vector<float> params = {}) {
    f.insert(f.end(), {1792.0f, static_cast<float>(code)});
    for (float p : params) f.insert(f.end(), {1792.0f, p});
  }
  void line(float x0, float y0, float z0, float x1, float y1, float z1, bool reset = false, float r = 0) {
    f.push_back(reset ? 1799.0f : 1794.0f);
    vtx(x0, y0, z0, r);
    vtx(x1, y1, z1, r);
  }
  // All three corners have the same z, so the depth of the triangle's key is exactly that z and
  // the sorting tests can recognise it.
  void tri(float z, float x = 0, float r = 0, float g = 0, float b = 0) {
    f.insert(f.end(), {1795.0f, 3.0f});
    vtx(x, 0, z, r, g, b);
    vtx(x + 1, 0, z, r, g, b);
    vtx(x, 1, z, r, g, b);
  }
};

// Works on a context filled by hand, without a device table or fonts. keys() looks at the sorted
// items alone, and eps() runs a whole document, from opening to closing, over the same kind of
// stream.
class DsVector : public kwo_test::Session {
 protected:
  KWO_DS_CONTEXT ctx{};
  void SetUp() override {
    std::memset(&ctx, 0, sizeof ctx);
    // Both resolutions match a page of 72 dots per inch, so positions in the stream appear
    // unchanged in the PostScript: a text at 10, 20 is written as "10 20 M".
    ctx.resolution[0] = ctx.resolution[1] = 35.27777777777778;
    ctx.vectorResolution[0] = ctx.vectorResolution[1] = 35.27777777777778;
  }
  void TearDown() override { KWO_VectorFreeHandles(&ctx); }
  std::vector<KWO_VECTOR_KEY> keys(const Stream &s, KWO_MSG_ERRSTATE *es = nullptr) {
    KWO_MSG_ERRSTATE local{};
    KWO_VARIABLE *v = makeFeedbackKeys(&ctx, s.f.data(), static_cast<int32_t>(s.f.size()), MSG_SUPPRESS,
                                       es ? es : &local);
    std::vector<KWO_VECTOR_KEY> out;
    if (v) {
      // The keys are copied before the temporary variable is released. Their token pointers still
      // lead into the stream's floats, so the Stream must outlive the returned keys.
      out.assign(KWO_VectorKeys(v), KWO_VectorKeys(v) + KWO_VectorKeyCount(v));
      KWO_Deltmp(v);
    }
    return out;
  }
  // The PostScript of a whole document over the stream (clipboard sink).
  std::string eps(const Stream &s) {
    // Added to the options and not assigned, so that bits such as KWO_VEC_TEXT_SEEN set by the
    // test beforehand survive.
    ctx.vectorOptions |= KWO_VEC_POSTSCRIPT;
    const int32_t rect[4] = {0, 0, 100, 50};
    EXPECT_EQ(KWO_VectorOpenFile(&ctx, nullptr, rect, 0, MSG_SUPPRESS, nullptr), 1);
    // The writer collects the names of used fonts here. The list must start as an empty string,
    // and the capacity must state the allocated size.
    ctx.psFontList = static_cast<char *>(KWO_MemAlloc(1024, "test font list", MSG_LONGJMP));
    ctx.psFontList[0] = 0;
    ctx.psFontListCapacity = 1024;
    KWO_MSG_ERRSTATE es{};
    const int32_t size[4] = {0, 0, 100, 50};
    EXPECT_EQ(KWO_VectorFinishCapture(&ctx, s.f.data(), static_cast<int32_t>(s.f.size()), size, MSG_SUPPRESS, &es), 1);
    // The text is copied while the document is still open, because the context owns it.
    std::string text = ctx.clipText ? ctx.clipText : "";
    KWO_VectorCloseFile(&ctx, MSG_SUPPRESS, nullptr);
    return text;
  }
  static size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  }
};

// Four segments give three keys. A joined segment adds only its end point, so the shared corner
// counts once and the first key's depth is (0.1 + 0.2 + 0.6) / 3 = 0.3.
TEST_F(DsVector, JoinedLineSegmentsMakeOneKeyWithTheMeanDepth) {
  Stream s;
  s.line(0, 0, 0.1f, 1, 1, 0.2f);
  s.line(1, 1, 0.2f, 2, 0, 0.6f);       // joined: starts where the last ended
  s.line(2, 0, 0.6f, 3, 3, 0.3f, true);  // a reset always starts a key
  s.line(3.5f, 3, 0.3f, 4, 4, 0.3f);     // not at the end point: new key
  const auto k = keys(s);
  ASSERT_EQ(k.size(), 3u);
  EXPECT_NEAR(k[0].depth, (0.1 + 0.2 + 0.6) / 3, 1e-6);
  EXPECT_EQ(static_cast<int>(k[1].token[0]), 1799);
  EXPECT_EQ(k[2].sequence, 2);
}

// Width, style and depth function make no keys of their own; they are state that the next item
// picks up. The two keys are the line and the 706 marker.
TEST_F(DsVector, MarkersCarryWidthStyleAndDepthFunctionIntoTheKeys) {
  Stream s;
  s.mark(700, {3});
  s.mark(701, {0x00FF, 2});
  s.mark(707, {515});
  s.mark(999);  // unknown pass-through: skipped with its float
  s.line(0, 0, 0.5f, 1, 0, 0.5f);
  s.mark(706, {0, 0, 10, 10, 1, 1, 1});
  const auto k = keys(s);
  ASSERT_EQ(k.size(), 2u);
  EXPECT_FLOAT_EQ(k[0].width, 3);
  ASSERT_NE(k[0].lineStyle, nullptr);
  // The style points at the marker's tokens in the stream, where index 3 is the first parameter,
  // the pattern 0x00FF.
  EXPECT_FLOAT_EQ(k[0].lineStyle[3], 255);
  EXPECT_EQ(k[0].depthFunc, 515);
  // Window depths lie between 0 and 1, so a depth of 2 ranks this item behind all ordinary
  // geometry.
  EXPECT_FLOAT_EQ(k[1].depth, 2.0f);
}

TEST_F(DsVector, SortingPutsFartherItemsFirstInsideViewsOnly) {
  ctx.vectorOptions = KWO_VEC_SORT;
  Stream s;
  s.tri(0.1f);  // outside any view: stays first
  s.mark(704, {0, 0, 10, 10});
  s.tri(0.2f, 1);
  s.tri(0.9f, 2);
  s.tri(0.5f, 3);
  s.mark(705);
  const auto k = keys(s);
  // Four triangles plus one key each for the start and the end of the view. The markers stay in
  // place, so the sorted triangles are k[2] to k[4].
  ASSERT_EQ(k.size(), 6u);
  EXPECT_FLOAT_EQ(k[0].depth, 0.1f);
  EXPECT_FLOAT_EQ(k[2].depth, 0.9f);
  EXPECT_FLOAT_EQ(k[3].depth, 0.5f);
  EXPECT_FLOAT_EQ(k[4].depth, 0.2f);
  ctx.vectorOptions = 0;  // without sorting: drawing order
  const auto u = keys(s);
  for (size_t i = 0; i < u.size(); ++i) EXPECT_EQ(u[i].sequence, static_cast<int32_t>(i));
}

TEST_F(DsVector, EqualDepthsFollowTheDepthFunctionOfTheLaterItem) {
  ctx.vectorOptions = KWO_VEC_SORT;
  struct Case {
    // Items written later cover earlier ones. Under LESS a second triangle of equal depth would
    // fail the test, so the first one must end up on top and is written last. Under LEQUAL and
    // ALWAYS the second one wins, and drawing order stays.
    float func;
    int32_t last_sequence;  // which triangle is written last (on top)
  } cases[] = {{513, 1}, {515, 2}, {519, 2}, {516, 1}};  // LESS, LEQUAL, ALWAYS, GREATER
  for (const Case &c : cases) {
    Stream s;
    s.mark(704, {0, 0, 10, 10});
    s.mark(707, {c.func});
    s.tri(0.4f, 0);
    s.tri(0.4f, 5);
    s.mark(705);
    const auto k = keys(s);
    ASSERT_EQ(k.size(), 4u);
    // Key 0 is the start of the view, with sequence 0, and key 3 its end. The triangles have the
    // sequences 1 and 2, so k[2] is the one on top.
    EXPECT_EQ(k[2].sequence, c.last_sequence) << "depth function " << c.func;
  }
}

TEST_F(DsVector, AnImageDrawnWithoutDepthTestIsABarrier) {
  ctx.vectorOptions = KWO_VEC_SORT;
  static const UCHAR px[3] = {1, 2, 3};
  KWO_VECTOR_IMAGE im{px, 1, 1, 4, 3, 0, nullptr, 1, 1};
  // The returned index 0 is the number that the 702 marker after the image token refers to.
  ASSERT_EQ(KWO_VectorAddHandle(&ctx, KWO_VEC_HANDLE_IMAGE, &im, 0, MSG_SUPPRESS, nullptr), 0);
  Stream s;
  s.mark(704, {0, 0, 10, 10});
  s.tri(0.1f);
  s.tri(0.3f);
  s.f.push_back(1797);
  s.vtx(0, 0, 0.0f);
  s.mark(702, {0});
  s.tri(0.2f);
  s.tri(0.8f);
  s.mark(705);
  const auto k = keys(s);
  ASSERT_EQ(k.size(), 7u);
  // Each side of the image is sorted by itself. Sorting the whole view would bring the 0.8
  // triangle to the front, although it was drawn after the image.
  EXPECT_FLOAT_EQ(k[1].depth, 0.3f);
  EXPECT_FLOAT_EQ(k[2].depth, 0.1f);
  EXPECT_EQ(static_cast<int>(k[3].token[0]), 1797);
  EXPECT_FLOAT_EQ(k[4].depth, 0.8f);
  EXPECT_FLOAT_EQ(k[5].depth, 0.2f);
}

TEST_F(DsVector, MalformedStreamsAreReported) {
  Stream bad_token;
  bad_token.tri(0.1f);
  bad_token.f.push_back(1234);
  KWO_MSG_ERRSTATE es{};
  // The valid triangle before the bad token does not survive: an error gives no keys at all, not a
  // partial list.
  EXPECT_TRUE(keys(bad_token, &es).empty());
  EXPECT_NE(es.code, 0);
  EXPECT_NE(std::string(es.msg).find("Unexpected feedback token in makeFeedbackKeys"), std::string::npos);
  Stream quad;
  quad.f.insert(quad.f.end(), {1795.0f, 4.0f});
  for (int i = 0; i < 4; ++i) quad.vtx(0, 0, 0);
  // A polygon that is not a triangle leaves by a jump even though keys() asks for MSG_SUPPRESS, so
  // callers cannot count on a plain return here.
  EXPECT_THROW(keys(quad), kwo::LongJump);
}

TEST_F(DsVector, DashArraysOfStipplePatterns) {
  // The pattern is read from its lowest bit, but the array must begin with a drawn run. For 0xF0F0
  // the line starts with a gap of 4, so the offset is 16 - 4 = 12, which enters the array at its
  // last gap.
  struct Case {
    uint32_t pattern;
    std::vector<int32_t> runs;
    int32_t offset;
  } cases[] = {{0x00FF, {8, 8}, 0}, {0xFF00, {8, 8}, 8}, {0x0F0F, {4, 4, 4, 4}, 0}, {0x0001, {1, 15}, 0},
               {0xF0F0, {4, 4, 4, 4}, 12}};
  for (const Case &c : cases) {
    // Sixteen alternating bits would give 16 runs, which fit into this array.
    int32_t runs[17], offset = -1;
    const int n = KWO_PsDashArray(c.pattern, runs, &offset);
    EXPECT_EQ(std::vector<int32_t>(runs, runs + n), c.runs) << std::hex << c.pattern;
    EXPECT_EQ(offset, c.offset) << std::hex << c.pattern;
  }
}

TEST_F(DsVector, LinesWriteWidthDashAndColourOnlyWhenTheyChange) {
  Stream s;
  s.mark(700, {2});
  s.mark(701, {0x00FF, 2});
  s.line(0, 0, 0, 10, 0, 0, false, 1);
  s.mark(701, {0xFF00, 1});
  s.line(0, 5, 0, 10, 5, 0, false, 1);
  const std::string ps = eps(s);
  // The repeat factor multiplies the runs: 8 bits times 2 gives 16. The second line has factor 1
  // and begins in a gap, hence its offset of 8.
  EXPECT_NE(ps.find("[ 16 16 ] 0 setdash\r\n"), std::string::npos) << ps;
  EXPECT_NE(ps.find("[ 8 8 ] 8 setdash\r\n"), std::string::npos);
  // Width and colour are the same for both lines and may appear only once, although the dash
  // changed in between.
  EXPECT_EQ(count(ps, "2 setlinewidth\r\n"), 1u);
  EXPECT_EQ(count(ps, "1 0 0 R\r\n"), 1u);
  EXPECT_EQ(ps.find(" scale\r\n"), std::string::npos);  // 72 dots per inch: no scale line
  EXPECT_NE(ps.find("%%BoundingBox: 0 0 100 50\r\n"), std::string::npos);
}

TEST_F(DsVector, AnEmptyCaptureWritesHeaderAndTrailerOnly) {
  const std::string ps = eps(Stream{});
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0 EPSF-3.0\r\n", 0), 0u);
  EXPECT_EQ(ps.find("N\r\n"), std::string::npos);
  EXPECT_NE(ps.find("%%EndProlog\r\n\r\n2.613 setmiterlimit\r\n"), std::string::npos);
  const std::string tail = "gsave\r\nend\r\ngrestore\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n";
  ASSERT_GE(ps.size(), tail.size());
  EXPECT_EQ(ps.substr(ps.size() - tail.size()), tail);
}

TEST_F(DsVector, TextsSelectTheirFontOnceAndWriteStringsWholeAndEscaped) {
  // Zeroed memory leaves every field not set below at null or 0. The text is borrowed from
  // long_text, which must stay unchanged until the document is written, and the test frees the
  // struct itself.
  auto *t = static_cast<KWO_DS_TEXT_CACHE *>(std::calloc(1, sizeof(KWO_DS_TEXT_CACHE)));
  std::string long_text(300, 'x');
  long_text = "(a\\b)" + long_text;
  t->text = long_text.data();
  t->length = static_cast<int32_t>(long_text.size());
  std::snprintf(t->fontName, sizeof t->fontName, "Helvetica*Bold");
  t->fontSize = 12;
  t->fontScale = 1;
  // Identity model-view, a projection that maps the viewport to pixels.
  for (int i = 0; i < 4; ++i) t->modelView[i * 5] = 1;
  // One model unit becomes 2 * 12 / 100 = 0.24 in clip space, which is 0.24 * 100 / 2 = 12 pixels
  // of the viewport. This is where the size 12 in the font line comes from.
  t->projection[0] = 2.0f * 12 / 100;
  t->projection[5] = 2.0f * 12 / 50;
  t->projection[10] = t->projection[15] = 1;
  t->viewport[2] = 100;
  t->viewport[3] = 50;
  ASSERT_EQ(KWO_VectorAddHandle(&ctx, KWO_VEC_HANDLE_TEXT, t, 0, MSG_SUPPRESS, nullptr), 0);
  ctx.vectorOptions = KWO_VEC_TEXT_SEEN;
  Stream s;
  s.mark(704, {0, 0, 100, 50});
  // Two texts inside the view share one font selection. The third comes after the view has ended
  // and needs its own, which makes two for three texts.
  for (int i = 0; i < 2; ++i) {
    s.f.push_back(1796);
    s.vtx(10, 20 + i, 0);
    s.mark(703, {0});
  }
  s.mark(705);
  s.f.push_back(1796);
  s.vtx(10, 30, 0);
  s.mark(703, {0});
  const std::string ps = eps(s);
  EXPECT_EQ(count(ps, "12 /Arimo-Bold STDFONT\r\n"), 2u) << ps;  // again after the view end
  // Parentheses and backslashes delimit or escape in a PostScript string, so each gets a backslash
  // in front, while the 300 letters must follow without a break.
  EXPECT_NE(ps.find("(\\(a\\\\b\\)" + std::string(300, 'x') + ")\r\n"), std::string::npos);
  EXPECT_NE(ps.find("10 20 M T\r\n"), std::string::npos);
  EXPECT_NE(ps.find("%%DocumentFonts: (atend)\r\n"), std::string::npos);
  EXPECT_NE(ps.find("%%Trailer\r\n%%DocumentFonts: Arimo-Bold\r\n%%EOF"), std::string::npos);
  std::free(t);
}

TEST_F(DsVector, ImagesAreWrittenInAscii85) {
  static const UCHAR px[12] = {0, 0, 0, 255, 255, 255, 10, 20, 30, 0, 0, 0};
  KWO_VECTOR_IMAGE im{px, 2, 2, 4, 6, 0, nullptr, 20, 20};
  // The first handle has index 0, which the 702 marker below names.
  ASSERT_EQ(KWO_VectorAddHandle(&ctx, KWO_VEC_HANDLE_IMAGE, &im, 1, MSG_SUPPRESS, nullptr), 0);
  Stream s;
  s.f.push_back(1797);
  s.vtx(5, 6, 0);
  s.mark(702, {0});
  const std::string ps = eps(s);
  EXPECT_NE(ps.find("gsave\r\n5 6 translate\r\n20 20 scale\r\n2 2 8\r\n[2 0 0 2 0 0]\r\n"
                    "currentfile /ASCII85Decode filter\r\nfalse 3 colorimage\r\n"),
            std::string::npos)
      << ps;
  struct Case {
    std::vector<UCHAR> bytes;
    std::string text;
  } cases[] = {{{0, 0, 0, 0}, "z~>\r\n"}, {{1, 2, 3}, "!<N?~>\r\n"}, {{0, 0, 0, 0, 0}, "z!!~>\r\n"}};
  // Four zero bytes shorten to "z", but a group that is not full never does: one leftover zero
  // byte becomes "!!". In general n leftover bytes give n + 1 characters, so three bytes give
  // four.
  for (const Case &c : cases) {
    int64_t n = 0;
    char *a = KWO_PsAscii85(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), 239, &n);
    EXPECT_EQ(std::string(a, static_cast<size_t>(n)), c.text);
    KWO_MemFree(a);
  }
}

TEST_F(DsVector, TextsOutsideLatin1AreDrawnAsGeometryForPostScript) {
  EXPECT_EQ(KWO_VectorLatin1Only("plain"), 1);
  // The literal is split before the "e" because it is a hex digit and would be taken into the
  // escape \x9f.
  EXPECT_EQ(KWO_VectorLatin1Only("Gr\xc3\xbc\xc3\x9f" "e \xc2\xb0"), 1);
  EXPECT_EQ(KWO_VectorLatin1Only("\xce\xb1"), 0);             // alpha
  EXPECT_EQ(KWO_VectorLatin1Only("\xe2\x82\xac"), 0);         // euro sign
  EXPECT_EQ(KWO_VectorLatin1Only("\xc3"), 0);                   // cut sequence
  // Geometry replaces text only while drawing is captured; the last check clears this flag and
  // gets 0 even though KWO_VEC_TEXT_GEOMETRY is still set.
  ctx.flags = KWO_DS_FEEDBACK;
  ctx.vectorOptions = KWO_VEC_POSTSCRIPT;
  EXPECT_EQ(KWO_VectorTextAsGeometry(&ctx, "\xce\xb1"), 1);
  EXPECT_EQ(KWO_VectorTextAsGeometry(&ctx, "Gr\xc3\xbc\xc3\x9f" "e"), 0);
  ctx.vectorOptions = KWO_VEC_PDF;  // PDF embeds the font with a UTF-8 encoder
  EXPECT_EQ(KWO_VectorTextAsGeometry(&ctx, "\xce\xb1"), 0);
  ctx.vectorOptions = KWO_VEC_PDF | KWO_VEC_TEXT_GEOMETRY;
  EXPECT_EQ(KWO_VectorTextAsGeometry(&ctx, "a"), 1);
  ctx.flags = 0;
  EXPECT_EQ(KWO_VectorTextAsGeometry(&ctx, "a"), 0);
}

TEST_F(DsVector, Latin1TextIsReencodedInThePostScriptString) {
  auto *t = static_cast<KWO_DS_TEXT_CACHE *>(std::calloc(1, sizeof(KWO_DS_TEXT_CACHE)));
  char text[] = "Gr\xc3\xbc\xc3\x9f" "e";
  t->text = text;
  t->length = static_cast<int32_t>(std::strlen(text));
  std::snprintf(t->fontName, sizeof t->fontName, "Times");
  t->fontSize = 10;
  t->fontScale = 1;
  for (int i = 0; i < 4; ++i) t->modelView[i * 5] = 1;
  t->projection[0] = 2.0f * 10 / 100;
  t->projection[5] = 2.0f * 10 / 50;
  t->viewport[2] = 100;
  t->viewport[3] = 50;
  ASSERT_EQ(KWO_VectorAddHandle(&ctx, KWO_VEC_HANDLE_TEXT, t, 0, MSG_SUPPRESS, nullptr), 0);
  ctx.vectorOptions = KWO_VEC_TEXT_SEEN;
  Stream s;
  s.f.push_back(1796);
  s.vtx(1, 2, 0);
  s.mark(703, {0});
  const std::string ps = eps(s);
  // Accented text selects its font with ISOFONT, where the plain ASCII text of the test above used
  // STDFONT.
  EXPECT_NE(ps.find("10 /Tinos ISOFONT\r\n"), std::string::npos) << ps;
  // Each two-byte UTF-8 character becomes one octal escape: ü is 0xFC, octal 374, and ß is 0xDF,
  // octal 337.
  EXPECT_NE(ps.find("(Gr\\374\\337e)\r\n"), std::string::npos);  // ü and ß as Latin-1 bytes
  std::free(t);
}

TEST_F(DsVector, AnImageOrTextTokenWithoutItsMarkerIsSkipped) {
  ctx.vectorOptions = KWO_VEC_SORT;
  for (int tok : {1796, 1797}) {
    Stream s;
    s.mark(704, {0, 0, 10, 10});
    s.tri(0.3f);
    s.f.push_back(static_cast<float>(tok));  // the capture ends before its marker
    s.vtx(1, 1, 0.5f);
    // Exactly sized copy: a read past the end would be one past this block.
    std::vector<float> exact(s.f);
    Stream e;
    e.f = exact;
    const auto k = keys(e);
    // The start of the view, the triangle and the lone token each keep a key, so the token is
    // skipped only when the page is written.
    ASSERT_EQ(k.size(), 3u);
    // A key's end is the end of the whole stream and not of its own item, which gives the writer
    // the limit to test before it looks for a marker.
    EXPECT_EQ(k[0].end, k[0].token + (e.f.data() + e.f.size() - k[0].token));
    const std::string ps = eps(e);
    EXPECT_EQ(ps.find("ASCII85Decode"), std::string::npos);
    EXPECT_EQ(ps.find(" T\r\n"), std::string::npos);
  }
}

TEST_F(DsVector, AShippedFontFileIsCopiedIntoTheDocument) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char root[] = "/tmp/kwo_psfont_XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  const std::string dir = std::string(root) + "/resource/fonts/ps";
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  const std::string body = "%!PS-AdobeFont-1.0: Test\r\n" + std::string(1500, 'a') + "\r\ncleartomark\r\n";
  FILE *f = std::fopen((dir + "/TestFont.pfa").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(body.c_str(), f);
  std::fclose(f);
  ctx.vectorOptions = KWO_VEC_POSTSCRIPT;
  const int32_t rect[4] = {0, 0, 1, 1};
  ASSERT_EQ(KWO_VectorOpenFile(&ctx, nullptr, rect, 0, MSG_SUPPRESS, nullptr), 1);
  EXPECT_EQ(KWO_PsIncludeFontFileFrom(root, "TestFont", &ctx, MSG_SUPPRESS, nullptr), 1);
  EXPECT_EQ(KWO_PsIncludeFontFileFrom(root, "Missing", &ctx, MSG_SUPPRESS, nullptr), 0);
  // Only the font's bytes are there: opening the file has written nothing yet, and the missing
  // font returned 0 without adding anything.
  EXPECT_EQ(std::string(ctx.clipText), body);  // long lines whole
  KWO_VectorCloseFile(&ctx, MSG_SUPPRESS, nullptr);
  std::system((std::string("rm -rf ") + root).c_str());
}

}  // namespace
