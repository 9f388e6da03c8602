// The PDF page writer on hand-made feedback streams: texts in an embedded
// TrueType font (CID with the UTF-8 encoder for non-Latin text), a run of
// 1000 triangles as one shading of 30,000 bytes, the error names, and a
// font lookup that cannot fail.
#include <hpdf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kwo/ds_pdf.h"
#include "kwo/ds_text.h"

#include "kwo_test_env.h"

namespace {

// Runs the PDF page writer on feedback streams put together by hand and searches the saved file
// for the expected operators. A test fills f with vtx, mark and raw tokens, and registers its
// texts as handles in ctx; write() then turns the stream into keys, draws them on the document's
// page and returns the file's bytes. Texts have to be registered before write(), since the stream
// names them only by handle number.
class DsPdf : public kwo_test::Session {
 protected:
  KWO_DS_CONTEXT ctx{};
  HPDF_Doc doc = nullptr;
  std::vector<float> f;
  char path[64] = "/tmp/kwo_ds_pdf_XXXXXX";
  void SetUp() override {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.vectorResolution[0] = ctx.vectorResolution[1] = 35.27777777777778;
    // Uncompressed streams let the tests find text and operators by plain search. The variable is
    // set only around the creation of the document, so it does not reach other tests.
    setenv("KWO_DISABLE_PDF_COMPRESSION", "1", 1);
    doc = static_cast<HPDF_Doc>(KWO_PdfNewDocument(MSG_LONGJMP));
    unsetenv("KWO_DISABLE_PDF_COMPRESSION");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(HPDF_AddPage(doc), nullptr);
    ctx.vectorDocument = doc;
    // mkstemp fills in the name in path and creates the file; only the name matters, as write()
    // saves over it.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void TearDown() override {
    KWO_VectorFreeHandles(&ctx);
    HPDF_Free(doc);
    std::remove(path);
  }
  // A vertex is seven floats: position, red, green, blue and an alpha of 1.
  void vtx(float x, float y, float z, float r = 0, float g = 0, float b = 0) { f.insert(f.end(), {x, y, z, r, g, b, 1}); }
  // A mark takes two 1792 entries in a row, the first carrying the code and the second its
  // parameter.
  void mark(int code, float p) { f.insert(f.end(), {1792.0f, static_cast<float>(code), 1792.0f, p}); }
  std::string write() {
    KWO_MSG_ERRSTATE es{};
    KWO_VARIABLE *keys = makeFeedbackKeys(&ctx, f.data(), static_cast<int32_t>(f.size()), MSG_SUPPRESS, &es);
    EXPECT_NE(keys, nullptr);
    EXPECT_EQ(KWO_PdfWritePage(&ctx, KWO_VectorKeys(keys), KWO_VectorKeyCount(keys), MSG_SUPPRESS, &es), 1) << es.msg;
    KWO_Deltmp(keys);
    EXPECT_EQ(HPDF_SaveToFile(doc, path), HPDF_OK);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The cache points at s without copying it, so s must outlive it; the caller releases the cache
  // with std::free.
  KWO_DS_TEXT_CACHE *text(const char *s) {
    auto *t = static_cast<KWO_DS_TEXT_CACHE *>(std::calloc(1, sizeof(KWO_DS_TEXT_CACHE)));
    t->text = const_cast<char *>(s);
    t->length = static_cast<int32_t>(std::strlen(s));
    std::snprintf(t->fontName, sizeof t->fontName, "Helvetica");
    t->fontSize = 12;
    t->fontScale = 1;
    // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal, which makes an identity matrix.
    for (int i = 0; i < 4; ++i) t->modelView[i * 5] = 1;
    // The scale is 0.24, so one text unit covers 0.24 / 2 x 100 = 12 pixels of the viewport, the
    // font size.
    t->projection[0] = 2.0f * 12 / 100;
    t->projection[5] = 2.0f * 12 / 100;
    t->projection[10] = t->projection[15] = 1;
    t->viewport[2] = t->viewport[3] = 100;
    return t;
  }
};

TEST_F(DsPdf, TextsUseAnEmbeddedTrueTypeFont) {
  KWO_DS_TEXT_CACHE *latin = text("Hello (PDF)");
  // The literal is split before the last letter because "e" is a hex digit and would otherwise be
  // read as part of \x9f.
  KWO_DS_TEXT_CACHE *other = text("\xce\xb1\xce\xb2\xce\xb3 Gr\xc3\xbc\xc3\x9f" "e");
  ASSERT_EQ(KWO_VectorAddHandle(&ctx, KWO_VEC_HANDLE_TEXT, latin, 0, MSG_SUPPRESS, nullptr), 0);
  ASSERT_EQ(KWO_VectorAddHandle(&ctx, KWO_VEC_HANDLE_TEXT, other, 0, MSG_SUPPRESS, nullptr), 1);
  f.push_back(1796);
  vtx(10, 20, 0);
  // The parameter is the handle number that KWO_VectorAddHandle returned: 0 for the Latin text, 1
  // for the other.
  mark(703, 0);
  f.push_back(1796);
  vtx(10, 50, 0);
  mark(703, 1);
  const std::string pdf = write();
  EXPECT_NE(pdf.find("/FontFile2"), std::string::npos);
  EXPECT_NE(pdf.find("Arimo"), std::string::npos);
  EXPECT_NE(pdf.find("/Type0"), std::string::npos);  // the UTF-8 run through a CID font
  EXPECT_NE(pdf.find("(Hello \\050PDF\\051) Tj"), std::string::npos);
  EXPECT_NE(pdf.find("<03B103B203B300200047007200FC00DF0065> Tj"), std::string::npos);  // whole, as UTF-16
  std::free(latin);
  std::free(other);
}

TEST_F(DsPdf, ARunOfTrianglesIsOneShading) {
  // The triangles lie on a grid of 50 columns and 20 rows, each with a red, a green and a blue
  // corner.
  for (int i = 0; i < 1000; ++i) {
    f.insert(f.end(), {1795.0f, 3.0f});
    vtx(i % 50, i / 50, 0.5f, 1, 0, 0);
    vtx(i % 50 + 1, i / 50, 0.5f, 0, 1, 0);
    vtx(i % 50, i / 50 + 1, 0.5f, 0, 0, 1);
  }
  ctx.vectorOptions = KWO_VEC_PDF | KWO_VEC_SHADING | KWO_VEC_SMOOTH_SEEN;
  const std::string pdf = write();
  size_t n = 0;
  for (size_t at = pdf.find("/ShadingType 4"); at != std::string::npos; at = pdf.find("/ShadingType 4", at + 1)) ++n;
  // A second match would mean the run had been split.
  EXPECT_EQ(n, 1u);
  // 1000 triangles have 3000 vertices, so each takes 10 bytes.
  EXPECT_NE(pdf.find("\n30000\n"), std::string::npos);  // the stream length object
}

TEST_F(DsPdf, ErrorNamesAndFontFallback) {
  EXPECT_STREQ(KWO_PdfErrorName(4143), "INVALID_FONT_NAME");
  EXPECT_STREQ(KWO_PdfErrorName(4230), "INVALID_BIT_PER_COORDINATE");
  EXPECT_STREQ(KWO_PdfErrorName(1), "Unknown error");
  EXPECT_NE(KWO_PdfGetFont(doc, "No Such Font At All", 0), nullptr);
  // libHaru keeps an error in the document until it is reset, so one left by the failed font
  // search would show here.
  EXPECT_EQ(KWO_PdfCheck(doc, MSG_SUPPRESS, nullptr), 1);  // the lookup's errors were its own
  EXPECT_EQ(KWO_PdfSelectEncoding(doc, "Symbol"), nullptr);
  EXPECT_STREQ(KWO_PdfSelectEncoding(doc, "Helvetica"), "WinAnsiEncoding");
}

}  // namespace
