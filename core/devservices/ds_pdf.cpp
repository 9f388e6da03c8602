// The PDF page writer: the captured keys of a draw written onto the current
// page of a libharu document (the PDF destination's), with runs of
// triangles as free-form triangle-mesh shadings, images as raw images with
// masks, texts in embedded TrueType fonts. libharu's error callback only
// records; every call is checked here and the failure goes out as a core
// message outside the library.
#include "kwo/ds_pdf.h"

#include <hpdf.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "devservices/truetype.h"
#include "ds_eps_util.h"
#include "ds_vector_walk.h"
#include "kwo.h"
#include "kwo/ds_services.h"
#include "kwo/ds_text.h"
#include "kwo/ds_vector.h"

// Turns the captured keys of a draw into page content of a libharu document and supplies the fonts
// and images that content needs. KWO_PdfWritePage walks the keys with a Walk object, whose
// overrides write page operators; triangles wait in a buffer until their run ends, while texts and
// images go through KWO_PdfGetFont and KWO_PdfConvertImage. A failing library call does not stop
// the code where it happens: the callback leaves the error in g_error, and KWO_PdfCheck later
// turns it into a message and a 0 result. KWO_PdfNewDocument installs that callback and the
// encodings the font look-up asks for, and a page must be current before anything is written.
extern "C" HPDF_STATUS HPDF_BasicEncoder_OverrideMap(HPDF_Encoder encoder, const HPDF_UNICODE *map);

namespace {

// The one error record for all documents, since the callback is given no per-document data.
// Whoever starts a new piece of work clears it first, or an old failure would be reported as
// belonging to that work.
struct PdfError {
  HPDF_STATUS code = 0;
  HPDF_STATUS detail = 0;
  int quiet = 0;  // font look-ups: errors expected and handled there
} g_error;

// libharu's status codes in decimal (4097 is 0x1001) with the names used in messages. The
// numbering has gaps, so the table is searched by code and cannot be indexed.
const struct {
  int code;
  const char *name;
} kErrorNames[] = {
    {4097, "ARRAY_COUNT_ERR"}, {4098, "ARRAY_ITEM_NOT_FOUND"}, {4099, "ARRAY_ITEM_UNEXPECTED_TYPE"},
    {4100, "BINARY_LENGTH_ERR"}, {4101, "CANNOT_GET_PALLET"}, {4103, "DICT_COUNT_ERR"},
    {4104, "DICT_ITEM_NOT_FOUND"}, {4105, "DICT_ITEM_UNEXPECTED_TYPE"}, {4106, "DICT_STREAM_LENGTH_NOT_FOUND"},
    {4107, "DOC_ENCRYPTDICT_NOT_FOUND"}, {4108, "DOC_INVALID_OBJECT"}, {4110, "DUPLICATE_REGISTRATION"},
    {4111, "EXCEED_JWW_CODE_NUM_LIMIT"}, {4113, "ENCRYPT_INVALID_PASSWORD"}, {4115, "ERR_UNKNOWN_CLASS"},
    {4116, "EXCEED_GSTATE_LIMIT"}, {4117, "FAILD_TO_ALLOC_MEM"}, {4118, "FILE_IO_ERROR"}, {4119, "FILE_OPEN_ERROR"},
    {4121, "FONT_EXISTS"}, {4122, "FONT_INVALID_WIDTHS_TABLE"}, {4123, "INVALID_AFM_HEADER"},
    {4124, "INVALID_ANNOTATION"}, {4126, "INVALID_BIT_PER_COMPONENT"}, {4127, "INVALID_CHAR_MATRICS_DATA"},
    {4128, "INVALID_COLOR_SPACE"}, {4129, "INVALID_COMPRESSION_MODE"}, {4130, "INVALID_DATE_TIME"},
    {4131, "INVALID_DESTINATION"}, {4133, "INVALID_DOCUMENT"}, {4134, "INVALID_DOCUMENT_STATE"},
    {4135, "INVALID_ENCODER"}, {4136, "INVALID_ENCODER_TYPE"}, {4139, "INVALID_ENCODING_NAME"},
    {4140, "INVALID_ENCRYPT_KEY_LEN"}, {4141, "INVALID_FONTDEF_DATA"}, {4142, "INVALID_FONTDEF_TYPE"},
    {4143, "INVALID_FONT_NAME"}, {4144, "INVALID_IMAGE"}, {4145, "INVALID_JPEG_DATA"}, {4146, "INVALID_N_DATA"},
    {4147, "INVALID_OBJECT"}, {4148, "INVALID_OBJ_ID"}, {4149, "INVALID_OPERATION"}, {4150, "INVALID_OUTLINE"},
    {4151, "INVALID_PAGE"}, {4152, "INVALID_PAGES"}, {4153, "INVALID_PARAMETER"}, {4155, "INVALID_PNG_IMAGE"},
    {4156, "INVALID_STREAM"}, {4157, "MISSING_FILE_NAME_ENTRY"}, {4159, "INVALID_TTC_FILE"},
    {4160, "INVALID_TTC_INDEX"}, {4161, "INVALID_WX_DATA"}, {4162, "ITEM_NOT_FOUND"}, {4163, "LIBPNG_ERROR"},
    {4164, "NAME_INVALID_VALUE"}, {4165, "NAME_OUT_OF_RANGE"}, {4168, "PAGE_INVALID_PARAM_COUNT"},
    {4169, "PAGES_MISSING_KIDS_ENTRY"}, {4170, "PAGE_CANNOT_FIND_OBJECT"}, {4171, "PAGE_CANNOT_GET_ROOT_PAGES"},
    {4172, "PAGE_CANNOT_RESTORE_GSTATE"}, {4173, "PAGE_CANNOT_SET_PARENT"}, {4174, "PAGE_FONT_NOT_FOUND"},
    {4175, "PAGE_INVALID_FONT"}, {4176, "PAGE_INVALID_FONT_SIZE"}, {4177, "PAGE_INVALID_GMODE"},
    {4178, "PAGE_INVALID_INDEX"}, {4179, "PAGE_INVALID_ROTATE_VALUE"}, {4180, "PAGE_INVALID_SIZE"},
    {4181, "PAGE_INVALID_XOBJECT"}, {4182, "PAGE_OUT_OF_RANGE"}, {4183, "REAL_OUT_OF_RANGE"}, {4184, "STREAM_EOF"},
    {4185, "STREAM_READLN_CONTINUE"}, {4187, "STRING_OUT_OF_RANGE"}, {4188, "THIS_FUNC_WAS_SKIPPED"},
    {4189, "TTF_CANNOT_EMBEDDING_FONT"}, {4190, "TTF_INVALID_CMAP"}, {4191, "TTF_INVALID_FORMAT"},
    {4192, "TTF_MISSING_TABLE"}, {4193, "UNSUPPORTED_FONT_TYPE"}, {4194, "UNSUPPORTED_FUNC"},
    {4195, "UNSUPPORTED_JPEG_FORMAT"}, {4196, "UNSUPPORTED_TYPE1_FONT"}, {4197, "XREF_COUNT_ERR"},
    {4198, "ZLIB_ERROR"}, {4199, "INVALID_PAGE_INDEX"}, {4200, "INVALID_URI"}, {4201, "PAGE_LAYOUT_OUT_OF_RANGE"},
    {4208, "PAGE_MODE_OUT_OF_RANGE"}, {4209, "PAGE_NUM_STYLE_OUT_OF_RANGE"}, {4210, "ANNOT_INVALID_ICON"},
    {4211, "ANNOT_INVALID_BORDER_STYLE"}, {4212, "PAGE_INVALID_DIRECTION"}, {4213, "INVALID_FONT"},
    {4214, "PAGE_INSUFFICIENT_SPACE"}, {4215, "PAGE_INVALID_DISPLAY_TIME"}, {4216, "PAGE_INVALID_TRANSITION_TIME"},
    {4217, "INVALID_PAGE_SLIDESHOW_TYPE"}, {4224, "EXT_GSTATE_OUT_OF_RANGE"}, {4225, "INVALID_EXT_GSTATE"},
    {4226, "EXT_GSTATE_READ_ONLY"}, {4227, "INVALID_U3D_DATA"}, {4228, "INVALID_SHADING"},
    {4229, "INVALID_BIT_PER_FLAG"}, {4230, "INVALID_BIT_PER_COORDINATE"},
};

// Code page 1252 for the codes 128..159 (the five undefined ones map to
// themselves); 160..255 are Latin-1.
const HPDF_UNICODE kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Records the failure (first error and its detail wins until reset); the
// library call that failed returns its status to us and we raise outside.
void record_error(HPDF_STATUS code, HPDF_STATUS detail, void *) {
  // Later errors are often only consequences of the first one, so the first is kept until the
  // record is cleared.
  if (g_error.code) return;
  g_error.code = code;
  g_error.detail = detail;
}

bool failed() { return g_error.code != 0; }

// The recorded failure as the core's message with the action, cleared.
void report(HPDF_Doc doc, int action, KWO_MSG_ERRSTATE *errstate) {
  // The code is copied out before both records, ours and the document's, are cleared. The clearing
  // comes before the message, so the next piece of work starts without this error whatever the
  // action makes of the message.
  const int code = static_cast<int>(g_error.code);
  g_error = {};
  if (doc) HPDF_ResetError(doc);
  KWO_MessageSyscode2(KWO_M_PDF_GENERIC, 0, 0, action, errstate, KWO_PdfErrorName(code));
}

// libharu sizes its arrays by the counts a font file gives and trusts
// them: it gets only files whose tables the font engine finds whole. Each
// file is judged once as it is (a message for one that is not).
bool whole_font_file(const std::string &path, int face) {
  // A file that cannot be examined is refused without being remembered, so it is tried again at
  // the next request.
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  // Size and modification time are part of the key: a font file replaced under the same path is
  // judged anew, while an unchanged one gives its message only once. Each face of a collection has
  // its own verdict.
  static std::map<std::tuple<std::string, int, int64_t, int64_t>, bool> judged;
  const auto key = std::make_tuple(path, face, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime));
  auto it = judged.find(key);
  if (it == judged.end()) {
    it = judged.emplace(key, kwo_tt::font_file_whole(path, face)).first;
    if (!it->second) KWO_Message(KWO_M_BAD_FONTFORMAT, MSG_INFO, path.c_str(), "TrueType");
  }
  return it->second;
}

HPDF_PageAttr attr_of(HPDF_Page page) { return static_cast<HPDF_PageAttr>(page->attr); }

// Raw operators into the page content stream, where libharu has no call.
void raw(HPDF_Page page, const std::string &s) { HPDF_Stream_WriteStr(attr_of(page)->stream, s.c_str()); }

// Receives the walk's callbacks and writes the page. It remembers the colour last written so that
// repeated colours cost no operators; whatever restores the graphics state or writes around it
// must also drop what is remembered. The document and page are borrowed, not owned.
struct Walk : kwo_vec::WalkState, kwo_vec::Writer, kwo_vec::Pen {
  HPDF_Doc doc;
  HPDF_Page page;
  std::vector<float> shaded;  // x, y, r, g, b per vertex of the pending run
  Walk(KWO_DS_CONTEXT *c, HPDF_Doc d, HPDF_Page p) : WalkState(c), doc(d), page(p) {}

  // Tells the walk whether a library call has failed since the record was last cleared.
  bool ok() const override { return !failed(); }

  // Fill and stroke colours are set together because lines are stroked while points and
  // backgrounds are filled, and one remembered colour has to hold for both.
  void set_color(const float c[3]) override {
    if (is_current(c)) return;
    HPDF_Page_SetRGBFill(page, c[0], c[1], c[2]);
    HPDF_Page_SetRGBStroke(page, c[0], c[1], c[2]);
    std::memcpy(color, c, sizeof color);
  }
  void move(float x, float y) override { HPDF_Page_MoveTo(page, x, y); }
  // Stroking ends the current path in PDF, so each step is a finished piece and the next one needs
  // a move of its own.
  void step(float x, float y) override {
    HPDF_Page_LineTo(page, x, y);
    HPDF_Page_Stroke(page);
  }
  void restart() override { HPDF_Page_Stroke(page); }
  void line(float x, float y) override { HPDF_Page_LineTo(page, x, y); }

  // The four numbers are two opposite corners, not a corner with a width and height. The path is
  // only built here; the caller decides whether it clips or fills.
  void rect_path(const int32_t r[4]) {
    HPDF_Page_MoveTo(page, r[0], r[1]);
    HPDF_Page_LineTo(page, r[2], r[1]);
    HPDF_Page_LineTo(page, r[2], r[3]);
    HPDF_Page_LineTo(page, r[0], r[3]);
    HPDF_Page_ClosePath(page);
  }
  // The clip is enclosed in a saved graphics state because PDF can only narrow a clip, never widen
  // it; the restore in view_end is what removes it. The clip operator takes effect with the
  // operator that ends the path, hence EndPath, which paints nothing.
  void view_begin(const int32_t r[4]) override {
    HPDF_Page_GSave(page);
    rect_path(r);
    HPDF_Page_Clip(page);
    HPDF_Page_EndPath(page);
  }
  void view_end() override {
    HPDF_Page_GRestore(page);
    // The restore brings back the colour, width and dash from before the view, so the values
    // remembered during the view no longer describe the page.
    reset();
  }
  void view_fill(const int32_t r[4], const float c[3]) override {
    set_color(c);
    rect_path(r);
    HPDF_Page_Fill(page);
  }

  void key_color(const float c[3]) override { set_color(c); }
  void line_width(float w) override { HPDF_Page_SetLineWidth(page, w); }
  // A full 16-bit pattern is a solid line and clears the dash; an empty pattern leaves the current
  // dash as it is. Any other pattern is split into on and off runs, each multiplied by the repeat
  // factor.
  void line_style(int32_t p, int32_t f) override {
    if (p == 0xFFFF) {
      HPDF_Page_SetDash(page, nullptr, 0, 0);
      return;
    }
    if (p == 0) return;
    int32_t runs[17], offset = 0;
    const int n = KWO_PsDashArray(static_cast<uint32_t>(p), runs, &offset);
    HPDF_UINT16 r16[17];
    bool library_takes = n <= 8;
    for (int i = 0; i < n; ++i) {
      // The product is formed in 64 bits so that a large factor cannot overflow, then clamped to
      // what 16 bits hold. A run of 4 with factor 2 gives 8 and goes through the library; a run of
      // 15 with factor 7 gives 105, over the limit of 100, and sends the whole dash to the raw
      // operator.
      const int64_t v = static_cast<int64_t>(runs[i]) * f;
      if (v <= 0 || v > 100) library_takes = false;
      r16[i] = static_cast<HPDF_UINT16>(std::clamp<int64_t>(v, 0, 65535));
    }
    if (library_takes) {
      HPDF_Page_SetDash(page, r16, static_cast<HPDF_UINT>(n), static_cast<HPDF_UINT>(offset * f));
      return;
    }
    // Runs libharu refuses (a zero run, a run over 100, more than 8) still
    // reach the page through the d operator.
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += kwo_vec::fmt("%s%d", i ? " " : "", static_cast<int>(r16[i]));
    s += kwo_vec::fmt("] %d d\012", offset * f);
    raw(page, s);
  }

  // Writes the pending triangles as one shading: find their bounding box, pack the vertices
  // relative to it, store the stream under a free name in the page's resources, then paint it
  // scaled back to the box. An empty buffer writes nothing, so a run of invisible triangles leaves
  // no trace.
  void emit_shading() {
    if (shaded.empty()) return;
    const size_t nv = shaded.size() / 5;
    float xmin = 1e37f, ymin = 1e37f, xmax = 1e-37f, ymax = 1e-37f;
    for (size_t i = 0; i < nv; ++i) {
      xmin = std::min(xmin, shaded[5 * i]);
      xmax = std::max(xmax, shaded[5 * i]);
      ymin = std::min(ymin, shaded[5 * i + 1]);
      ymax = std::max(ymax, shaded[5 * i + 1]);
    }
    // Ten bytes per vertex: one flag, three for x, three for y and one for each of red, green and
    // blue. This must agree with the BitsPerFlag, BitsPerCoordinate and BitsPerComponent entries
    // below.
    std::vector<UCHAR> packed(nv * 10);
    // (A collapsed axis, or a coordinate that is not a number: 0; the
    // transform flattens a collapsed axis anyway.)
    auto coord = [](float v, float lo, float hi) -> uint32_t {
      // Maps the box onto the 24-bit range, cutting off the fraction. With a box from 100 to 300,
      // x = 150 lies a quarter of the way, 4194303.75, and is stored as 4194303, the bytes 3F FF
      // FF.
      if (!(hi > lo)) return 0;
      const double t = (static_cast<double>(v) - lo) / (static_cast<double>(hi) - lo) * 16777215.0;
      return t > 0 ? static_cast<uint32_t>(std::min(t, 16777215.0)) : 0;
    };
    // Colours are clamped to 0..1 and truncated, so 0.5 becomes 127. The comparison is false for a
    // value that is not a number, which therefore gives 0.
    auto byte = [](float c) -> UCHAR { return c > 0 ? static_cast<UCHAR>(std::min(c, 1.0f) * 255.0f) : 0; };
    for (size_t i = 0; i < nv; ++i) {
      UCHAR *p = packed.data() + 10 * i;
      const float *v = shaded.data() + 5 * i;
      const uint32_t x = coord(v[0], xmin, xmax), y = coord(v[1], ymin, ymax);
      // Flag 0 starts a new triangle. Every vertex carries it, so triangles share no edges and
      // each group of three vertices stands alone.
      p[0] = 0;
      p[1] = static_cast<UCHAR>(x >> 16);
      p[2] = static_cast<UCHAR>(x >> 8);
      p[3] = static_cast<UCHAR>(x);
      p[4] = static_cast<UCHAR>(y >> 16);
      p[5] = static_cast<UCHAR>(y >> 8);
      p[6] = static_cast<UCHAR>(y);
      for (int c = 0; c < 3; ++c) p[7 + c] = byte(v[2 + c]);
    }
    // The buffer is emptied as soon as it is packed, so an early return below cannot leave these
    // triangles to be drawn again with the next run.
    shaded.clear();
    HPDF_PageAttr a = attr_of(page);
    HPDF_Dict sh = HPDF_DictStream_New(page->mmgr, a->xref);
    if (!sh) return;
    // Filtered like the page's content stream (libharu leaves the page's
    // compression_mode unset, so that is no guide).
    sh->filter = a->contents ? a->contents->filter : HPDF_STREAM_FILTER_NONE;
    HPDF_Dict_AddNumber(sh, "ShadingType", 4);
    HPDF_Dict_AddName(sh, "ColorSpace", "DeviceRGB");
    HPDF_Dict_AddNumber(sh, "BitsPerCoordinate", 24);
    HPDF_Dict_AddNumber(sh, "BitsPerComponent", 8);
    HPDF_Dict_AddNumber(sh, "BitsPerFlag", 8);
    HPDF_Array decode = HPDF_Array_New(page->mmgr);
    // One 0..1 range each for x, y, red, green and blue. Coordinates thus decode to the unit
    // square, and the matrix written before the sh operator stretches that square to the bounding
    // box.
    for (int i = 0; i < 5; ++i) {
      HPDF_Array_AddReal(decode, 0);
      HPDF_Array_AddReal(decode, 1);
    }
    HPDF_Dict_Add(sh, "Decode", decode);
    HPDF_Stream_Write(sh->stream, packed.data(), static_cast<HPDF_UINT>(packed.size()));
    auto *res = static_cast<HPDF_Dict>(HPDF_Page_GetInheritableItem(page, "Resources", HPDF_OCLASS_DICT));
    if (!res) return;
    auto *shadings = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(res, "Shading", HPDF_OCLASS_DICT));
    if (!shadings) {
      shadings = HPDF_Dict_New(page->mmgr);
      if (!shadings || HPDF_Dict_Add(res, "Shading", shadings) != HPDF_OK) return;
    }
    // Looking a name up records "not found" in the document: not a failure.
    // The class asked for is the stored one (a shading is a stream dict):
    // any other class answers "none" for a taken name too, and the next
    // shading would replace the last one under the same name.
    std::string name;
    // The first free number is taken: with Sh1 and Sh2 already on the page, this shading becomes
    // Sh3.
    for (int k = 1;; ++k) {
      name = kwo_vec::fmt("Sh%d", k);
      if (!HPDF_Dict_GetItem(shadings, name.c_str(), HPDF_OCLASS_DICT)) break;
    }
    HPDF_ResetError(doc);
    g_error = {};
    HPDF_Dict_Add(shadings, name.c_str(), sh);
    // The scaling to the box is kept between save and restore; otherwise it would multiply into
    // the matrix of everything drawn afterwards.
    HPDF_Page_GSave(page);
    HPDF_Page_Concat(page, xmax - xmin, 0, 0, ymax - ymin, xmin, ymin);
    raw(page, "/" + name + " sh\012");
    HPDF_Page_GRestore(page);
    forget_color();
    width = 0;
  }

  void triangle(const KWO_VECTOR_KEY &k, bool run_ends) override {
    const float *v[3] = {k.token + 2, k.token + 2 + V, k.token + 2 + 2 * V};
    // A triangle whose three vertices all have alpha 0 adds nothing to the run. One visible vertex
    // is enough to keep it, and it is then drawn opaque, since the shading stores no alpha.
    if (!(V == 7 && alpha(v[0]) == 0 && alpha(v[1]) == 0 && alpha(v[2]) == 0)) {
      float c[3][3];
      for (int i = 0; i < 3; ++i) vertex_color(v[i], c[i]);
      const bool differ = std::memcmp(c[0], c[1], sizeof c[0]) != 0 || std::memcmp(c[1], c[2], sizeof c[0]) != 0;
      for (int i = 0; i < 3; ++i) {
        // Without smooth shading the last vertex gives its colour to the whole triangle. The
        // corners get colours of their own only when shading is smooth and they really differ.
        const float *col = smooth() && differ ? c[i] : c[2];
        shaded.insert(shaded.end(), {v[i][0], v[i][1], col[0], col[1], col[2]});
      }
    }
    // Tested even when this triangle was skipped: the run may end on an invisible one, and the
    // visible ones before it still have to be painted, ahead of the next key.
    if (run_ends) emit_shading();
  }

  // Draws a chain of segments as a path: the first point is moved back, walk_chain feeds the pen
  // callbacks above and hands back the last segment, and the end is then pushed out. With width 4,
  // a line from (10,0) to (20,0) runs from (8,0) to (22,0).
  void line(const KWO_VECTOR_KEY &k) override {
    const float *v0 = k.token + 1, *v1 = k.token + 1 + V;
    // The ends are moved out by half the width (butt caps end at the points).
    const float half = width > 0 ? width / 2 : 0;
    auto along = [](const float *a, const float *b, float d, float out[2]) {
      const double dx = b[0] - a[0], dy = b[1] - a[1], L = std::sqrt(dx * dx + dy * dy);
      out[0] = a[0];
      out[1] = a[1];
      // Two equal points give no direction, so the point stays where it is instead of being
      // divided by zero.
      if (L > 0) {
        out[0] = static_cast<float>(a[0] + dx / L * d);
        out[1] = static_cast<float>(a[1] + dy / L * d);
      }
    };
    float start[2];
    along(v0, v1, -half, start);
    move(start[0], start[1]);
    const float *l0, *l1;
    kwo_vec::walk_chain(*this, k, (ctx->vectorOptions & KWO_VEC_SHADING) != 0, *this, &l0, &l1);
    float stop[2];
    along(l1, l0, -half, stop);
    // The extra piece is written only if the end really moved; with no width or a last segment of
    // zero length it is left out.
    if (stop[0] != l1[0] || stop[1] != l1[1]) HPDF_Page_LineTo(page, stop[0], stop[1]);
    HPDF_Page_Stroke(page);
  }

  void point(const KWO_VECTOR_KEY &k) override {
    const float *v = k.token + 1;
    HPDF_Page_Circle(page, v[0], v[1], point_size / 2);
    HPDF_Page_Fill(page);
  }

  void text(const KWO_VECTOR_KEY &k, const KWO_DS_TEXT_CACHE *t) override {
    if (!t->text || !t->text[0]) return;
    const float *v = k.token + 1;
    float f, size;
    kwo_vec::text_sizes(t, &f, &size);
    // Decided once for the whole text, so all its runs use the same encoding even where a run
    // changes the font.
    const bool utf8 = kwo_vec::needs_latin1(t->text);
    auto base = static_cast<HPDF_Font>(KWO_PdfGetFont(doc, t->fontName, utf8));
    KWO_DS_TEXT_SUBSTRING whole;
    for (const kwo_vec::PlacedRun &r : kwo_vec::place_runs(t, v, &whole)) {
      const KWO_DS_TEXT_SUBSTRING *s = r.run;
      // A text flattened to nothing (a singular matrix, say from a model
      // transform of zeros) shows nothing; the library refuses its matrix.
      const double det = r.m[0] * r.m[3] - r.m[1] * r.m[2];
      // Written as a negated comparison so that a determinant that is not a number is skipped as
      // well as a zero one.
      if (!(std::fabs(det) > 0) || !std::isfinite(det) || !std::isfinite(r.x) || !std::isfinite(r.y)) continue;
      HPDF_Font font = base;
      // Commands 3 to 20 name a font for this run alone; with any other value the run stays in the
      // text's own font.
      if (s->fontCommand >= 3 && s->fontCommand <= 20)
        font = static_cast<HPDF_Font>(KWO_PdfGetFont(doc, KWO_PdfCommandFont(s->fontCommand), utf8));
      HPDF_Page_SetFontAndSize(page, font, size);
      HPDF_Page_BeginText(page);
      HPDF_Page_SetTextMatrix(page, static_cast<HPDF_REAL>(r.m[0]), static_cast<HPDF_REAL>(r.m[1]),
                              static_cast<HPDF_REAL>(r.m[2]), static_cast<HPDF_REAL>(r.m[3]),
                              static_cast<HPDF_REAL>(r.x), static_cast<HPDF_REAL>(r.y));
      // The run written whole: UTF-8 through the embedded font's UTF-8 encoder.
      const std::string run(s->text, static_cast<size_t>(s->length));
      // A run is a stretch of a longer string and ShowText takes no length, so it gets the
      // terminated copy made above.
      HPDF_Page_ShowText(page, run.c_str());
      HPDF_Page_EndText(page);
    }
  }

  void image(const KWO_VECTOR_KEY &k, const KWO_VECTOR_IMAGE *im) override {
    const float *v = k.token + 1;
    auto img = static_cast<HPDF_Image>(KWO_PdfConvertImage(doc, im));
    // The drawn size is separate from the number of pixels: the library scales the image to it,
    // with the lower left corner at the key's point.
    HPDF_Page_DrawImage(page, img, v[0], v[1], im->drawnWidth, im->drawnHeight);
  }
};

}  // namespace

extern "C" {

// The result is never null, and the strings are static, so callers may keep the pointer.
const char *KWO_PdfErrorName(int code) {
  for (const auto &e : kErrorNames)
    if (e.code == code) return e.name;
  return "Unknown error";
}

// Returns normally to libharu, which then passes its status back up through its own code; raising
// a message from here would leave the library in the middle of a call.
void KWO_PdfErrorHandler(unsigned long code, unsigned long detail, void *user) {
  record_error(static_cast<HPDF_STATUS>(code), static_cast<HPDF_STATUS>(detail), user);
}

void *KWO_PdfNewDocument(int action) {
  g_error = {};
  HPDF_Doc doc = HPDF_New(KWO_PdfErrorHandler, nullptr);
  if (!doc) {
    KWO_Message(KWO_M_PDF_NEWFAIL, action);
    return nullptr;
  }
  // The variable only has to exist, whatever its value, to leave the streams uncompressed.
  if (!std::getenv("KWO_DISABLE_PDF_COMPRESSION")) HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
  HPDF_SetCurrentEncoder(doc, "WinAnsiEncoding");
  if (HPDF_Encoder enc = HPDF_GetCurrentEncoder(doc)) {
    // The map begins at code 32, so code c sits at c - 32. Codes start out as Latin-1, then
    // 128..159 are replaced from the table: code 128 lands at index 96 as 0x20AC.
    HPDF_UNICODE map[224];
    for (int c = 32; c < 256; ++c) map[c - 32] = static_cast<HPDF_UNICODE>(c);
    for (int c = 128; c < 160; ++c) map[c - 32] = kCp1252High[c - 128];
    HPDF_BasicEncoder_OverrideMap(enc, map);
  }
  // Makes the UTF-8 encoder available that KWO_PdfGetFont asks for by name.
  HPDF_UseUTFEncodings(doc);
  if (failed()) {
    // The recorded error is cleared with a suppressed message and the document freed before the
    // caller's action is applied, so the document is gone whatever that action does.
    report(doc, MSG_SUPPRESS, nullptr);
    HPDF_Free(doc);
    KWO_Message(KWO_M_PDF_NEWFAIL, action);
    return nullptr;
  }
  return doc;
}

// Call this after a group of library calls: 1 means none of them failed since the last clearing. A
// failure is reported once and cleared, so a second call returns 1.
int KWO_PdfCheck(void *doc, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!failed()) return 1;
  report(static_cast<HPDF_Doc>(doc), action, errstate);
  return 0;
}

// The command is the index into the table. Entries 0 to 2 only keep the numbering in step and are
// no font names; text() asks for 3 and up. A command outside the table gives Helvetica.
const char *KWO_PdfCommandFont(int command) {
  static const char *const names[21] = {"0", "1", "2", "Helvetica", "Helvetica*Bold", "Helvetica*Italic",
                                        "Helvetica*Bold*Italic", "Times", "Times*Italic", "Symbol", "DejaVuSans",
                                        "Courier", "Courier*Italic", "Courier*Bold", "Courier*Bold*Italic",
                                        "Times*Bold", "Times*Bold*Italic", "DejaVuSans*Bold", "DejaVuSans*Italic",
                                        "DejaVuSans*Bold*Italic", "DejaVuSymbol"};
  return command >= 0 && command <= 20 ? names[command] : "Helvetica";
}

const char *KWO_PdfSelectEncoding(void *docp, const char *name) {
  auto doc = static_cast<HPDF_Doc>(docp);
  // Null leaves the font its built-in encoding, since Symbol's glyphs do not follow the Windows
  // code page.
  if (name && std::strcmp(name, "Symbol") == 0) return nullptr;
  if (name && (!strncmp(name, "MS-Mincyo", 9) || !strncmp(name, "MS-PMincyo", 10) || !strncmp(name, "MS-Gothic", 9) ||
               !strncmp(name, "MS-PGothic", 10))) {
    const int quiet = g_error.quiet;
    g_error.quiet = 1;
    // The Japanese encodings are registered only when first needed. Asking for the encoder shows
    // whether that has happened, and the error from a failed look-up is cleared because it is
    // expected here.
    if (!HPDF_GetEncoder(doc, "90msp-RKSJ-H")) {
      HPDF_ResetError(doc);
      g_error.code = 0;
      HPDF_UseJPEncodings(doc);
    }
    g_error.quiet = quiet;
    return "90msp-RKSJ-H";
  }
  return "WinAnsiEncoding";
}

void *KWO_PdfGetFont(void *docp, const char *requested, int utf8) {
  auto doc = static_cast<HPDF_Doc>(docp);
  // The caller's error is set aside and put back at the end, so failures while searching for a
  // font neither hide an earlier page error nor count as one.
  const PdfError saved = g_error;
  g_error = {};
  char ps[80];
  KWO_PsFontName(requested ? requested : "Helvetica", ps);
  HPDF_Font font = nullptr;
  // The standard 14 fonts by name; any other through its TrueType file.
  static const char *const standard[] = {"Helvetica", "Times-Roman", "Courier", "Symbol"};
  // Only an exact match with one of these four names is taken here; a name such as Helvetica-Bold
  // goes on to the font file search.
  for (const char *s : standard)
    if (std::strcmp(ps, s) == 0) font = HPDF_GetFont(doc, ps, KWO_PdfSelectEncoding(doc, ps));
  if (!font) {
    HPDF_ResetError(doc);
    g_error = {};
    std::string path;
    float hf = 1, vf = 1;
    int face = 0;
    if (KWO_tt_FindFontFile(requested ? requested : "Helvetica", &path, &hf, &vf, &face) && !path.empty() &&
        whole_font_file(path, face)) {
      // A collection holds several faces and needs the loader that takes a face index. It is
      // recognised by its file name.
      const bool ttc = path.find(".ttc") != std::string::npos || path.find(".TTC") != std::string::npos;
      const char *name = ttc ? HPDF_LoadTTFontFromFile2(doc, path.c_str(), static_cast<HPDF_UINT>(face), HPDF_TRUE)
                             : HPDF_LoadTTFontFromFile(doc, path.c_str(), HPDF_TRUE);
      // Some fonts forbid embedding. They are loaded again by reference only, with a message,
      // because the page may then look different where the font is not installed.
      if (!name && g_error.code == HPDF_TTF_CANNOT_EMBEDDING_FONT) {
        HPDF_ResetError(doc);
        g_error = {};
        KWO_Message(KWO_M_PDF_CANTEMBED, MSG_INFO, requested ? requested : "");
        name = ttc ? HPDF_LoadTTFontFromFile2(doc, path.c_str(), static_cast<HPDF_UINT>(face), HPDF_FALSE)
                   : HPDF_LoadTTFontFromFile(doc, path.c_str(), HPDF_FALSE);
      }
      if (name) font = HPDF_GetFont(doc, name, utf8 ? "UTF-8" : "WinAnsiEncoding");
      if (font) {
        // Measuring a character makes libharu count it as used, so the widths and glyphs of all
        // codes from 32 to 255 go into the font, whatever the texts show.
        for (int c = 32; c < 256; ++c) {
          const char one[2] = {static_cast<char>(c), 0};
          if (!utf8) HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE *>(one), 1);
        }
      }
    }
  }
  // An error recorded on the way rejects even a font that was found, and Helvetica takes its
  // place.
  if (!font || g_error.code) {
    HPDF_ResetError(doc);
    g_error = {};
    font = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
  }
  g_error = saved;
  return font;
}

// Splits an image into colour samples and, for the formats with alpha, a one-bit mask. Formats 1
// and 2 have one byte per pixel (palette index and grey), 3 has grey and alpha, 4 has three colour
// bytes and 5 adds alpha. Anything else, or an empty image, gives null.
void *KWO_PdfConvertImage(void *docp, const KWO_VECTOR_IMAGE *im) {
  auto doc = static_cast<HPDF_Doc>(docp);
  if (!im || !im->pixels || im->width <= 0 || im->height <= 0 || im->format < 1 || im->format > 5) return nullptr;
  const bool grey = im->format == 2 || im->format == 3;
  const bool alpha = im->format == 3 || im->format == 5;
  const int in = im->format == 1 || im->format == 2 ? 1 : im->format == 3 ? 2 : im->format == 4 ? 3 : 4;
  const int out_c = grey ? 1 : 3;
  // A channel mask of 0 counts as all channels on.
  const uint32_t mask = static_cast<uint32_t>(im->channelMask ? im->channelMask : 0xFFFFFF);
  std::vector<UCHAR> pix(static_cast<size_t>(im->width) * im->height * out_c);
  const int32_t mrow = (im->width + 7) / 8;
  std::vector<UCHAR> bits(alpha ? static_cast<size_t>(mrow) * im->height : 0);
  for (int32_t r = 0; r < im->height; ++r) {
    // The first stored row becomes the last row of the PDF image.
    const UCHAR *src = im->pixels + static_cast<int64_t>(r) * im->stride;
    const int32_t dr = im->height - 1 - r;
    for (int32_t x = 0; x < im->width; ++x) {
      const UCHAR *p = src + static_cast<int64_t>(x) * in;
      UCHAR *o = pix.data() + (static_cast<size_t>(dr) * im->width + x) * out_c;
      if (grey) {
        o[0] = p[0];
      } else if (im->format == 1) {
        // The palette is stored by channel: 256 reds, then 256 greens, then 256 blues. Without a
        // palette the index itself is used as a grey level.
        for (int c = 0; c < 3; ++c) o[c] = im->palette ? im->palette[c * 256 + p[0]] : p[0];
      } else {
        for (int c = 0; c < 3; ++c) o[c] = p[c];
      }
      if (!grey) {
        if (!(mask & 0xFF0000)) o[0] = 0;
        if (!(mask & 0x00FF00)) o[1] = 0;
        if (!(mask & 0x0000FF)) o[2] = 0;
      }
      // A set bit hides the pixel. Alpha is cut at a threshold: 128 is hidden, 129 fully shown.
      // Bits run from the high end of each byte, so x = 10 is bit 0x20 of the row's second byte.
      if (alpha && p[in - 1] <= 128) bits[static_cast<size_t>(dr) * mrow + x / 8] |= static_cast<UCHAR>(0x80 >> (x % 8));
    }
  }
  // libharu copies the samples into its own stream, so the local buffers may go when this function
  // returns.
  HPDF_Image img = HPDF_LoadRawImageFromMem(doc, pix.data(), static_cast<HPDF_UINT>(im->width),
                                            static_cast<HPDF_UINT>(im->height),
                                            grey ? HPDF_CS_DEVICE_GRAY : HPDF_CS_DEVICE_RGB, 8);
  if (img && alpha) {
    // Mask rows are padded to whole bytes, so the mask is loaded at the padded width and its Width
    // entry corrected afterwards. An image 10 pixels wide has 2 bytes per row, is loaded as 16
    // wide and then set to 10.
    HPDF_Image m = HPDF_LoadRawImageFromMem(doc, bits.data(), static_cast<HPDF_UINT>(mrow * 8),
                                            static_cast<HPDF_UINT>(im->height), HPDF_CS_DEVICE_GRAY, 1);
    if (m) {
      HPDF_Dict_AddNumber(m, "Width", static_cast<HPDF_INT32>(im->width));
      HPDF_Image_SetMaskImage(img, m);
    }
  }
  return img;
}

// Rows are expected without padding, four bytes per pixel; alpha is dropped and the row order
// reversed, so in an image of height 3 row 0 becomes row 2.
void *KWO_PdfFlipImage(void *docp, const UCHAR *pixels, int format, int32_t width, int32_t height) {
  (void)format;  // 4-byte RGBA read-back pixels
  std::vector<UCHAR> rgb(static_cast<size_t>(width) * height * 3);
  for (int32_t r = 0; r < height; ++r)
    for (int32_t x = 0; x < width; ++x)
      std::memcpy(&rgb[(static_cast<size_t>(height - 1 - r) * width + x) * 3],
                  pixels + (static_cast<size_t>(r) * width + x) * 4, 3);
  return HPDF_LoadRawImageFromMem(static_cast<HPDF_Doc>(docp), rgb.data(), static_cast<HPDF_UINT>(width),
                                  static_cast<HPDF_UINT>(height), HPDF_CS_DEVICE_RGB, 8);
}

int KWO_PdfWritePage(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, int action,
                     KWO_MSG_ERRSTATE *errstate) {
  auto doc = static_cast<HPDF_Doc>(ctx->vectorDocument);
  HPDF_Page page = doc ? HPDF_GetCurrentPage(doc) : nullptr;
  if (!page) {
    KWO_MessageSyscode2(KWO_M_PDF_NOPAGES, 0, 0, action, errstate);
    return 0;
  }
  Walk w(ctx, doc, page);
  kwo_vec::Lut lut;
  // The colour table is fetched before anything is written, so a failure here leaves the page
  // untouched.
  if (!lut.fetch(ctx, errstate)) {
    KWO_MessageThrowErrstate(action, errstate);
    return 0;
  }
  w.lut = lut.p;
  w.lut_n = lut.n;
  // Cleared just before the first page operator, so the check at the end reports only what this
  // page caused.
  g_error = {};
  // Scales within 0.001 of 1 are taken as exactly 1, and no matrix is written when both are. A
  // resolution of 35.28 gives 1.00006 and counts as 1, while 100 gives about 2.835. A resolution
  // of zero or less takes the default, which also gives 1.
  auto scale = [](double s) { return std::fabs(s * 72.0 / 2540.0 - 1.0) <= 0.001 ? 1.0 : s * 72.0 / 2540.0; };
  const double sx = scale(ctx->vectorResolution[0] > 0 ? ctx->vectorResolution[0] : 35.27777777777778);
  const double sy = scale(ctx->vectorResolution[1] > 0 ? ctx->vectorResolution[1] : 35.27777777777778);
  if (sx != 1.0 || sy != 1.0) HPDF_Page_Concat(page, static_cast<HPDF_REAL>(sx), 0, 0, static_cast<HPDF_REAL>(sy), 0, 0);
  kwo_vec::walk_keys(keys, n, w, w, true);
  return KWO_PdfCheck(doc, action, errstate);
}

}  // extern "C"
