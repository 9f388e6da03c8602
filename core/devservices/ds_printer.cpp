// The PRINTER device of object graphics: the renderer's table over an
// off-screen OSMesa context that draws one band (at most 512 x 512) at a
// time. Each non-blank band goes as an image onto the current page of a
// PDF document; vector draws are written onto the same pages by the PDF
// page writer. An output file ending in ".ps" gets a PostScript document
// instead: bands through the bitmap EPS image code, vector draws as the EPS
// page writer's pages placed on DSC pages. Ending the document prints it
// with `lp` (or leaves it in the output file of a print to file).
#include <hpdf.h>
#include <hpdf_objects.h>
#include <hpdf_doc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "ddevices/win_toolkit.h"
#include "devservices/ds_internal.h"
#include "devservices/ds_eps_util.h"
#include "devservices/ds_offscreen.h"
#include "devservices/ds_printer_band.h"
#include "kwo/ds_pdf.h"
#include "kwo/ds_services.h"
#include "kwo/ds_vector.h"
#include "kwo/exec.h"
#include "kwo/ds_printer.h"
#include "kwo/files.h"
#include "kwo/og_dest.h"
#include "swrender/swr_table.h"

namespace {

const char *const kDocName = "KWOGr2Document";
const char *const kBandUse = "DC DIB";
constexpr int32_t kMaxBand = 512;

// docState bits.
constexpr int32_t kDocOpen = 1, kToFile = 8, kWaitQuality = 0x20, kWaitOrientation = 0x40, kWaitCopies = 0x80;

struct Printer {
  int32_t docState = 0;
  bool haveSetup = false;  // the record below holds a printer
  KWO_PRINTER_SETTINGS rec{};
  int quality = 2;  // 0 draft, 1 low, 2 medium (600 dpi, the default), 3 high
  int pendingCopies = 1, pendingOrientation = 1, pendingQuality = 2;
  float firstPageSize[2] = {0, 0};
  float printScale[2] = {1, 1};
  int32_t pageRes[2] = {0, 0};  // printer pixels of the page (HORZRES, VERTRES)
  HPDF_Doc doc = nullptr;
  HPDF_Page page = nullptr;
  UCHAR *band = nullptr;
  int32_t bandW = 0, bandH = 0;
  int useCount2 = 0;
  // PostScript document: the finished pages, the open page's content and
  // its size in points.
  bool ps = false;
  std::string psPages, psPage;
  int psCount = 0;
  double psSize[2] = {0, 0};
  // Indexed colour: the destination's table as rendered, after the gamma
  // table (what the page shows), and the entries that are pure white.
  UCHAR rendered[768] = {};
  UCHAR palette[768] = {};
  UCHAR whiteIndex[256] = {};
  int32_t paletteCount = 0;
  Printer *next = nullptr;  // the list of live printers
};

// The printers with a context, so that documents still open at exit are
// discarded (a spooler drops an unfinished job) instead of printed.
Printer *g_live = nullptr;

KWO_DS_DestroyContext_fn g_renderer_destroy = nullptr;
KWO_DS_GetDeviceInfo_fn g_renderer_info = nullptr;

namespace off = kwo_ds::offscreen;
const KwoGL &gl() { return *kwo_gl_mesa(); }
Printer *part(KWO_DS_CONTEXT *ctx) { return ctx ? static_cast<Printer *>(ctx->printerContext) : nullptr; }
KWO_DS_PRINTEXT *ext_of(KWO_DS_CONTEXT *ctx) { return static_cast<KWO_DS_PRINTEXT *>(ctx->dist->extension); }

// Dots per inch of a quality (draft, low, medium, high).
int dpi_of(int quality) {
  static const int dpi[4] = {150, 300, 600, 1200};
  return dpi[quality < 0 || quality > 3 ? 0 : quality];
}
int quality_of(int setting) { return setting >= 1 && setting <= 3 ? setting : 0; }

bool landscape(const Printer &p) { return p.rec.orientation == 2; }
double page_w_mm(const Printer &p) { return landscape(p) ? p.rec.paper_h_mm : p.rec.paper_w_mm; }
double page_h_mm(const Printer &p) { return landscape(p) ? p.rec.paper_w_mm : p.rec.paper_h_mm; }
// Points of one rendered pixel.
double point_of_pixel(const Printer &p, int axis) { return 72.0 / dpi_of(p.quality) * p.printScale[axis]; }

void page_metrics(KWO_DS_CONTEXT *ctx, bool first) {
  Printer &p = *part(ctx);
  const double w = page_w_mm(p), h = page_h_mm(p);
  if (first) {
    p.firstPageSize[0] = static_cast<float>(w);
    p.firstPageSize[1] = static_cast<float>(h);
  }
  // The record always carries its scale.
  p.printScale[0] = p.printScale[1] = static_cast<float>((p.rec.scale > 0 ? p.rec.scale : 100) / 100.0);
  const int dpi = dpi_of(p.quality);
  p.pageRes[0] = static_cast<int32_t>(w / 25.4 * dpi);
  p.pageRes[1] = static_cast<int32_t>(h / 25.4 * dpi);
  const auto *r = reinterpret_cast<const KWO_DS_RENDERER_DIST *>(ctx->dist);
  const double mx = r->maxViewport[0] > 0 ? r->maxViewport[0] : 1, my = r->maxViewport[1] > 0 ? r->maxViewport[1] : 1;
  ctx->vectorScale = static_cast<float>(std::max(p.pageRes[0] / mx, p.pageRes[1] / my));
  for (int k = 0; k < 2; ++k) {
    const double s = p.printScale[k];
    ctx->resolution[k] = 2540.0 / (dpi / (s * s));
    ctx->drawableRect[k] = 0;  // a PDF page prints to its edges
    ctx->drawableRect[k + 2] = static_cast<int32_t>(p.pageRes[k] / s);
  }
}

// A page of the record's size (points) on the open document; false after
// the library failed.
void ps_close_page(Printer &p) {
  if (p.psCount == 0) return;
  const int32_t w = static_cast<int32_t>(std::lround(p.psSize[0])), h = static_cast<int32_t>(std::lround(p.psSize[1]));
  p.psPages += kwo_vec::fmt("%%%%Page: %d %d\r\n%%%%PageBoundingBox: 0 0 %d %d\r\n", p.psCount, p.psCount, w, h);
  p.psPages += kwo_vec::fmt("%%%%BeginPageSetup\r\n<< /PageSize [%d %d] >> setpagedevice\r\n%%%%EndPageSetup\r\n", w, h);
  p.psPages += p.psPage;
  p.psPages += "showpage\r\n";
  p.psPage.clear();
}

bool add_page(Printer &p) {
  if (p.ps) {
    ps_close_page(p);
    ++p.psCount;
    p.psSize[0] = page_w_mm(p) / 25.4 * 72.0;
    p.psSize[1] = page_h_mm(p) / 25.4 * 72.0;
    return true;
  }
  p.page = HPDF_AddPage(p.doc);
  if (!p.page) return false;
  HPDF_Page_SetWidth(p.page, static_cast<HPDF_REAL>(page_w_mm(p) / 25.4 * 72.0));
  HPDF_Page_SetHeight(p.page, static_cast<HPDF_REAL>(page_h_mm(p) / 25.4 * 72.0));
  return KWO_PdfCheck(p.doc, MSG_SUPPRESS, nullptr) != 0;
}

void drop_document(Printer &p) {
  if (p.doc) HPDF_Free(p.doc);
  p.doc = nullptr;
  p.psPages.clear();
  p.psPage.clear();
  p.psCount = 0;
  p.page = nullptr;
  p.docState &= ~kDocOpen;
}

void start_document(KWO_DS_CONTEXT *ctx) {
  Printer &p = *part(ctx);
  if (p.ps) {
    drop_document(p);
    add_page(p);
    p.docState |= kDocOpen;
    return;
  }
  p.doc = static_cast<HPDF_Doc>(KWO_PdfNewDocument(MSG_SUPPRESS));
  if (!p.doc) {
    KWO_Message(KWO_M_GR2_PRT_STRDOCERR, MSG_RET);
    return;
  }
  HPDF_SetInfoAttr(p.doc, HPDF_INFO_TITLE, kDocName);
  if (!add_page(p)) {
    drop_document(p);
    KWO_Message(KWO_M_GR2_PRT_STRPGERR, MSG_RET);
    return;
  }
  p.docState |= kDocOpen;
}

// The finished document into its file, or to a temporary file that `lp`
// prints with the record's copies and is then removed. Failures go out
// with action.
// The PostScript document into its file (a ".ps" output file only).
void end_ps_document(Printer &p, int action) {
  ps_close_page(p);
  std::string doc = "%!PS-Adobe-3.0\r\n";
  doc += kwo_vec::fmt("%%%%Creator: KWO %s\r\n%%%%Title: %s\r\n", KWO_Version_String(), kDocName);
  doc += kwo_vec::fmt("%%%%Pages: %d\r\n%%%%LanguageLevel: 2\r\n%%%%EndComments\r\n", p.psCount);
  doc += "%%BeginProlog\r\n%%EndProlog\r\n";
  doc += p.psPages;
  doc += "%%Trailer\r\n%%EOF\r\n";
  drop_document(p);
  p.docState &= ~kDocOpen;
  std::FILE *f = std::fopen(p.rec.output_file, "wb");
  bool ok = f && std::fwrite(doc.data(), 1, doc.size(), f) == doc.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) KWO_Message(KWO_M_GR2_PRT_ENDDOCERR, action);
}

void end_document(KWO_DS_CONTEXT *ctx, int action) {
  Printer &p = *part(ctx);
  if (!(p.docState & kDocOpen)) return;
  if (p.ps) return end_ps_document(p, action);
  HPDF_Doc doc = p.doc;
  p.doc = nullptr;
  p.page = nullptr;
  p.docState &= ~kDocOpen;
  struct Free {
    HPDF_Doc d;
    ~Free() { HPDF_Free(d); }
  } free_doc{doc};
  std::string path;
  if (p.docState & kToFile) {
    path = p.rec.output_file;
  } else {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_printXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) {
      KWO_Message(KWO_M_GR2_PRT_ENDDOCERR, action);
      return;
    }
    close(fd);
    path = buf.data();
  }
  HPDF_SaveToFile(doc, path.c_str());
  if (!KWO_PdfCheck(doc, MSG_SUPPRESS, nullptr)) {
    if (!(p.docState & kToFile)) unlink(path.c_str());
    KWO_Message(KWO_M_GR2_PRT_ENDDOCERR, action);
    return;
  }
  if (p.docState & kToFile) return;
  std::string err;
  // IPP's draft, normal and high print quality.
  const std::string quality = "print-quality=" + std::to_string(p.quality <= 1 ? 3 : p.quality + 2);
  const bool ok =
      kwo_win::lp_submit(p.rec.destination, kDocName, path, &err, std::max(1, p.rec.copies), {quality});
  unlink(path.c_str());
  if (!ok) KWO_Message(KWO_M_GENERIC, action, err.c_str());
}

// The next page of an open document, or a document when none is open.
void new_page(KWO_DS_CONTEXT *ctx) {
  Printer &p = *part(ctx);
  if (!(p.docState & kDocOpen)) {
    start_document(ctx);
    return;
  }
  if (!add_page(p)) {
    drop_document(p);
    KWO_Message(KWO_M_GR2_PRT_STRPGERR, MSG_RET);
  }
}

const char *identification() { return "[Windows Printer Device][2.0][Orvane, Inc.][]"; }

KWO_DS_CONTEXT *create_context(int32_t color_model, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_CONTEXT *ctx = kwo_ds::create_context(color_model, action, errstate);
  if (!ctx) return nullptr;
  ctx->flags |= KWO_DS_BANDED;
  ctx->maxBandSize[0] = ctx->maxBandSize[1] = kMaxBand;
  ctx->bandState[0] = color_model == 1 ? 1 : 3;
  ctx->bandState[1] = 0;
  ctx->colorModel = color_model;
  ctx->drawBuffer = 1;
  ctx->primitiveClass = 0;
  auto *p = new (std::nothrow) Printer;
  // An indexed printer renders its table's colours in RGBA, as the buffer does.
  ctx->osmesaContext = p ? off::create(OSMESA_RGBA) : nullptr;
  if (!p || !ctx->osmesaContext) {
    delete p;
    g_renderer_destroy(ctx, MSG_SUPPRESS, nullptr);
    KWO_MessageSyscode2(KWO_M_GR2_NORENDERER, 0, 0, action, errstate);
    return nullptr;
  }
  ctx->printerContext = p;
  p->next = g_live;
  g_live = p;
  return ctx;
}

void free_band(KWO_DS_CONTEXT *ctx) {
  Printer &p = *part(ctx);
  off::unbind_if_current(ctx->osmesaContext);
  if (p.band) KWO_MemFreeErrstate(p.band, kBandUse);
  p.band = nullptr;
  ctx->frameBuffer = nullptr;
}

void destroy_context(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!ctx) return;
  if (Printer *p = part(ctx)) {
    // The document is printed; a failure is only reported.
    try {
      end_document(ctx, MSG_INFO);
    } catch (...) {
    }
    drop_document(*p);
    free_band(ctx);
    for (Printer **at = &g_live; *at; at = &(*at)->next)
      if (*at == p) {
        *at = p->next;
        break;
      }
    delete p;
    ctx->printerContext = nullptr;
  }
  off::destroy(ctx->osmesaContext);
  ctx->osmesaContext = nullptr;
  g_renderer_destroy(ctx, action, errstate);
}

// Settings recorded before a printer was held reach its record.
void apply_waiting(Printer &p) {
  if (p.docState & kWaitOrientation) p.rec.orientation = p.pendingOrientation;
  if (p.docState & kWaitCopies) p.rec.copies = p.pendingCopies;
  if (p.docState & kWaitQuality) p.quality = p.pendingQuality;
  p.docState &= ~(kWaitOrientation | kWaitCopies | kWaitQuality);
}

bool ends_with_ps(const char *file) {
  const size_t n = std::strlen(file);
  return n >= 3 && strcasecmp(file + n - 3, ".ps") == 0;
}

// The record of a destination (the default one when none is given) or of
// an output file; false when there is neither.
bool open_printer(Printer &p, const char *destination, const char *file) {
  std::string dest = destination && *destination ? destination : "";
  const bool to_file = file && *file;
  if (dest.empty() && !to_file) dest = kwo_win::default_destination();
  if (dest.empty() && !to_file) return false;
  KWO_PRINTER_SETTINGS r = p.haveSetup ? p.rec : KWO_PRINTER_SETTINGS{};
  KWO_StrBase_strlcpy(r.destination, dest.c_str(), sizeof r.destination);
  KWO_StrBase_strlcpy(r.output_file, to_file ? file : "", sizeof r.output_file);
  if (!p.haveSetup) {
    KWO_PrinterPaperOf(dest.c_str(), &r.paper_w_mm, &r.paper_h_mm);
    r.orientation = 1;
    r.scale = 100;
    r.copies = 1;
  }
  p.rec = r;
  p.haveSetup = true;
  if (to_file) p.docState |= kToFile;
  else p.docState &= ~kToFile;
  p.ps = to_file && ends_with_ps(file);
  return true;
}

int create_drawable(KWO_DS_CONTEXT *ctx, const int32_t *, int32_t, int32_t, void *, int action,
                    KWO_MSG_ERRSTATE *errstate) {
  Printer &p = *part(ctx);
  const bool first = !p.haveSetup;
  if (first && !open_printer(p, nullptr, nullptr)) {
    KWO_MessageSyscode2(KWO_M_GR2_PRT_NODFLT, 0, 0, action, errstate);
    return 0;
  }
  apply_waiting(p);
  page_metrics(ctx, first);
  return 1;
}

int bind_band(KWO_DS_CONTEXT *ctx) {
  Printer &p = *part(ctx);
  return off::bind(ctx->osmesaContext, p.band, p.bandW, p.bandH, p.bandW) ? 1 : 0;
}

int make_current(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  Printer *pp = part(ctx);
  if (!pp || !pp->haveSetup || !ctx->osmesaContext) return 0;
  Printer &p = *pp;
  if (p.useCount2 == 0) {
    const bool banded = (ctx->flags & KWO_DS_BANDED) != 0;
    p.bandW = banded ? ctx->bandSize[0] : 2;
    p.bandH = banded ? ctx->bandSize[1] : 2;
    if (p.bandW <= 0 || p.bandH <= 0) return 0;
    const KWO_UMEMINT bytes = static_cast<KWO_UMEMINT>(p.bandW) * static_cast<KWO_UMEMINT>(p.bandH) * 4;
    p.band = static_cast<UCHAR *>(KWO_MemAllocErrstate(bytes, kBandUse, action, errstate));
    if (!p.band) return 0;
    std::memset(p.band, 255, bytes);
    ctx->frameBuffer = p.band;
  }
  ++p.useCount2;
  KWO_MesaForgetCurrent();
  if (!bind_band(ctx)) {
    KWO_Message(KWO_M_GR2_PRT_BADRENDALLOC, MSG_INFO);
    if (--p.useCount2 == 0) free_band(ctx);
    return 0;
  }
  if (!(p.docState & kDocOpen) && ctx->bandIndex >= 0) start_document(ctx);
  return KWO_igSrcDestPushContext(ctx, bind_band);
}

void release_current(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *) {
  Printer *p = part(ctx);
  if (p && p->useCount2 > 0 && --p->useCount2 == 0) free_band(ctx);
  off::pop_context();
}

// An image of at most 256 colours as an /Indexed one: the indices go in as
// a grey image whose colour space is then replaced.
HPDF_Image indexed_image(HPDF_Doc doc, const std::vector<UCHAR> &idx, const std::vector<UCHAR> &table, int32_t w,
                         int32_t h) {
  HPDF_Image img = HPDF_LoadRawImageFromMem(doc, idx.data(), static_cast<HPDF_UINT>(w), static_cast<HPDF_UINT>(h),
                                            HPDF_CS_DEVICE_GRAY, 8);
  if (!img) return nullptr;
  HPDF_Array cs = HPDF_Array_New(doc->mmgr);
  if (!cs) return nullptr;
  HPDF_Array_Add(cs, HPDF_Name_New(doc->mmgr, "Indexed"));
  HPDF_Array_Add(cs, HPDF_Name_New(doc->mmgr, "DeviceRGB"));
  HPDF_Array_AddNumber(cs, static_cast<HPDF_INT32>(table.size() / 3 - 1));
  HPDF_Array_Add(cs, HPDF_Binary_New(doc->mmgr, const_cast<UCHAR *>(table.data()), static_cast<HPDF_UINT>(table.size())));
  if (HPDF_Dict_Add(img, "ColorSpace", cs) != HPDF_OK) return nullptr;
  return img;
}

}  // namespace

namespace kwo_ds {

BandImage band_image(const UCHAR *rgba, int32_t row_pixels, int32_t w, int32_t h, const UCHAR *gamma, bool grey) {
  BandImage out;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<UCHAR> rgb(n * 3);
  bool blank = true;
  for (int32_t y = 0; y < h; ++y) {
    const UCHAR *src = rgba + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(row_pixels) * 4;
    UCHAR *dst = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        const UCHAR v = src[x * 4 + c];
        dst[x * 3 + c] = gamma ? gamma[c * 256 + v] : v;
      }
      if (dst[x * 3] != 255 || dst[x * 3 + 1] != 255 || dst[x * 3 + 2] != 255) blank = false;
    }
  }
  if (blank) return out;
  if (grey) {
    out.kind = 1;
    out.pixels.resize(n);
    for (size_t i = 0; i < n; ++i)
      out.pixels[i] = static_cast<UCHAR>((77 * rgb[i * 3] + 151 * rgb[i * 3 + 1] + 28 * rgb[i * 3 + 2]) >> 8);
    return out;
  }
  // Distinct colours in order of first appearance, looked up in a list kept
  // sorted by (blue, green, red).
  std::vector<std::pair<uint32_t, UCHAR>> sorted;
  std::vector<UCHAR> idx(n), table;
  for (size_t i = 0; i < n; ++i) {
    const UCHAR *c = &rgb[i * 3];
    const uint32_t key = (static_cast<uint32_t>(c[2]) << 16) | (static_cast<uint32_t>(c[1]) << 8) | c[0];
    auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(key, UCHAR{0}),
                               [](const auto &a, const auto &b) { return a.first < b.first; });
    if (it == sorted.end() || it->first != key) {
      if (sorted.size() == 256) {
        out.kind = 3;
        out.pixels = std::move(rgb);
        return out;
      }
      it = sorted.insert(it, {key, static_cast<UCHAR>(sorted.size())});
      table.insert(table.end(), c, c + 3);
    }
    idx[i] = it->second;
  }
  out.kind = 2;
  out.pixels = std::move(idx);
  out.table = std::move(table);
  return out;
}

BandImage band_index_image(const UCHAR *rgba, int32_t row_pixels, int32_t w, int32_t h, const UCHAR *rendered,
                           int32_t n, const UCHAR *white) {
  BandImage out;
  if (n <= 0) return out;
  n = std::min(n, 256);
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<UCHAR> idx(count);
  // The band holds few colours: each is looked up once.
  std::vector<std::pair<uint32_t, UCHAR>> seen;
  bool blank = true;
  for (int32_t y = 0; y < h; ++y) {
    const UCHAR *src = rgba + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(row_pixels) * 4;
    for (int32_t x = 0; x < w; ++x) {
      const UCHAR *c = src + x * 4;
      const uint32_t key = c[0] | (uint32_t{c[1]} << 8) | (uint32_t{c[2]} << 16);
      auto it = std::find_if(seen.begin(), seen.end(), [key](const auto &e) { return e.first == key; });
      UCHAR k;
      if (it != seen.end()) {
        k = it->second;
      } else {
        // The nearest entry, the lowest index on a tie.
        int64_t best_d = INT64_MAX;
        int best = 0;
        for (int i = 0; i < n; ++i) {
          int64_t d = 0;
          for (int ch = 0; ch < 3; ++ch) {
            const int64_t e = int64_t{rendered[ch * 256 + i]} - c[ch];
            d += e * e;
          }
          if (d < best_d) best_d = d, best = i;
        }
        k = static_cast<UCHAR>(best);
        seen.emplace_back(key, k);
      }
      idx[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = k;
      if (!white || !white[k]) blank = false;
    }
  }
  if (blank) return out;
  out.kind = 2;
  out.pixels = std::move(idx);
  return out;
}

}  // namespace kwo_ds

namespace {

// A band onto the open PostScript page: grey or RGB as the bitmap EPS
// image writes them, a band of few colours as an /Indexed image.
void ps_band(Printer &p, const kwo_ds::BandImage &b, int32_t w, int32_t h, double x, double y, double sx, double sy) {
  p.psPage += kwo_vec::fmt("gsave\r\n%g %g translate\r\n%g %g scale\r\n", x, y, sx, sy);
  if (b.kind == 2) {
    std::string table;
    for (UCHAR v : b.table) table += kwo_vec::fmt("%02x", v);
    p.psPage += kwo_vec::fmt("[/Indexed /DeviceRGB %d <%s>] setcolorspace\r\n", static_cast<int>(b.table.size() / 3) - 1,
                             table.c_str());
    p.psPage += kwo_vec::fmt("<< /ImageType 1 /Width %d /Height %d /BitsPerComponent 8 /Decode [0 255]\r\n"
                             " /ImageMatrix [%d 0 0 %d 0 %d] /DataSource currentfile /ASCII85Decode filter >> image\r\n",
                             w, h, w, -h, h);
    p.psPage += kwo_vec::ascii85(b.pixels.data(), static_cast<int64_t>(b.pixels.size()), 244);
  } else {
    p.psPage += kwo_vec::ps_image(b.pixels.data(), w, h, b.kind == 1 ? 1 : 3, true);
  }
  p.psPage += "grestore\r\n";
}

void set_palette(KWO_DS_CONTEXT *ctx, const UCHAR *planes, int32_t count);

void present(KWO_DS_CONTEXT *ctx) {
  Printer *pp = part(ctx);
  if (!pp || !(ctx->flags & KWO_DS_BANDED) || !pp->band) return;
  Printer &p = *pp;
  const int32_t w = std::min(p.bandW, static_cast<int32_t>(ctx->bandRect[2]));
  const int32_t h = std::min(p.bandH, static_cast<int32_t>(ctx->bandRect[3]));
  if (w <= 0 || h <= 0) return;
  gl().Finish();
  // The band's used area is its lower-left corner (rows bottom-up). An
  // indexed band was rendered in its table's colours: each pixel goes back
  // to its index and the page gets the table after the gamma look-up.
  kwo_ds::BandImage b;
  if (ctx->colorModel == 1 && p.paletteCount == 0) {
    // No palette given: the table the renderer drew with (the grey ramp).
    UCHAR *lut = nullptr;
    int32_t n = 0, must_free = 0;
    KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, &must_free, MSG_SUPPRESS, nullptr);
    if (lut && n > 0) {
      UCHAR planes[768] = {};
      const int32_t k = std::min(n, 256);
      for (int c = 0; c < 3; ++c) std::memcpy(planes + 256 * c, lut + static_cast<size_t>(n) * c, static_cast<size_t>(k));
      set_palette(ctx, planes, k);
    }
    if (lut && must_free) KWO_MemFree(lut);
  }
  if (ctx->colorModel == 1) {
    b = kwo_ds::band_index_image(p.band, p.bandW, w, h, p.rendered, p.paletteCount, p.whiteIndex);
    for (int32_t i = 0; i < p.paletteCount; ++i)
      for (int c = 0; c < 3; ++c) b.table.push_back(p.palette[c * 256 + i]);
  } else {
    b = kwo_ds::band_image(p.band, p.bandW, w, h, ctx->gammaLut, p.rec.monochrome != 0);
  }
  if (b.kind == 0) return;
  auto fail = [&]() {
    if (p.doc) KWO_PdfCheck(p.doc, MSG_SUPPRESS, nullptr);
    ctx->flags |= KWO_DS_STOPPED;
    KWO_Message(KWO_M_GR2_PRT_BADBAND, MSG_RET);
  };
  if (!(p.docState & kDocOpen) || (!p.ps && !p.page)) return fail();
  const double kx = point_of_pixel(p, 0), ky = point_of_pixel(p, 1);
  const double x = (ctx->drawRect[0] + ctx->bandRect[0]) * kx, y = (ctx->drawRect[1] + ctx->bandRect[1]) * ky;
  if (p.ps) return ps_band(p, b, w, h, x, y, w * kx, h * ky);
  HPDF_Image img = nullptr;
  if (b.kind == 2) {
    img = indexed_image(p.doc, b.pixels, b.table, w, h);
  } else {
    img = HPDF_LoadRawImageFromMem(p.doc, b.pixels.data(), static_cast<HPDF_UINT>(w), static_cast<HPDF_UINT>(h),
                                   b.kind == 1 ? HPDF_CS_DEVICE_GRAY : HPDF_CS_DEVICE_RGB, 8);
  }
  if (!img) return fail();
  HPDF_Page_DrawImage(p.page, img, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y),
                      static_cast<HPDF_REAL>(w * kx), static_cast<HPDF_REAL>(h * ky));
  if (!KWO_PdfCheck(p.doc, MSG_SUPPRESS, nullptr)) fail();
}

// An indexed printer's table: kept as rendered (to find the index of a
// pixel), after the gamma table's red plane (what is printed), and which
// entries are pure white (a band of only those is blank).
void set_palette(KWO_DS_CONTEXT *ctx, const UCHAR *planes, int32_t count) {
  Printer *p = part(ctx);
  if (!p || ctx->colorModel != 1 || !planes) return;
  const int32_t n = std::clamp(count, 0, 256);
  p->paletteCount = n;
  for (int32_t i = 0; i < n; ++i) {
    bool white = true;
    for (int c = 0; c < 3; ++c) {
      const UCHAR v = planes[c * 256 + i];
      p->rendered[c * 256 + i] = v;
      p->palette[c * 256 + i] = ctx->gammaLut ? ctx->gammaLut[v] : v;
      white = white && v == 255;
    }
    p->whiteIndex[i] = white ? 0xFF : 0;
  }
}

void get_drawable_rect(KWO_DS_CONTEXT *ctx, int32_t *out) {
  if (out) std::memcpy(out, ctx->drawableRect, sizeof ctx->drawableRect);
}

int put_int(void *buf, int32_t size, int32_t v) {
  if (!buf || size < 4) return 0;
  std::memcpy(buf, &v, 4);
  return 1;
}

int get_device_info(KWO_DS_CONTEXT *ctx, int32_t code, void *buf, int32_t size) {
  Printer *p = part(ctx);
  if (code == 3) return ext_of(ctx)->rendererGetDeviceInfo(ctx, code, buf, size);
  if (!p || !p->haveSetup) return 0;
  switch (code) {
    case KWO_PRT_LANDSCAPE:
      return put_int(buf, size, landscape(*p) ? 1 : 0);
    case KWO_PRT_COPIES:
      return put_int(buf, size, p->rec.copies);
    case KWO_PRT_QUALITY:
      return put_int(buf, size, p->quality);
    case KWO_PRT_NAME: {
      if (!buf || size <= 0) return 0;
      char name[1100];
      if (p->docState & kToFile) std::snprintf(name, sizeof name, "File:%s", p->rec.output_file);
      else std::snprintf(name, sizeof name, "%s", p->rec.destination);
      KWO_StrBase_strlcpy(static_cast<char *>(buf), name, static_cast<size_t>(size));
      return 1;
    }
    default:
      return 0;
  }
}

// A change of page size or orientation ends the page of an open document
// and starts one of the new size.
void change_page(KWO_DS_CONTEXT *ctx) {
  Printer &p = *part(ctx);
  page_metrics(ctx, false);
  if (p.docState & kDocOpen) new_page(ctx);
}

void set_device_parameter(KWO_DS_CONTEXT *ctx, int32_t code, const void *value) {
  Printer *pp = part(ctx);
  if (!pp || !value) return;
  Printer &p = *pp;
  switch (code) {
    case KWO_PRT_LANDSCAPE: {
      const int o = *static_cast<const int32_t *>(value) ? 2 : 1;
      if (!p.haveSetup) {
        p.pendingOrientation = o;
        p.docState |= kWaitOrientation;
      } else if (o != p.rec.orientation) {
        p.rec.orientation = o;
        change_page(ctx);
      }
      break;
    }
    case KWO_PRT_COPIES: {
      const int n = std::max<int>(1, *static_cast<const int16_t *>(value));
      if (!p.haveSetup) {
        p.pendingCopies = n;
        p.docState |= kWaitCopies;
      } else {
        p.rec.copies = n;
      }
      break;
    }
    case KWO_PRT_QUALITY: {
      const int q = quality_of(*static_cast<const int32_t *>(value));
      if (!p.haveSetup) {
        p.pendingQuality = q;
        p.docState |= kWaitQuality;
      } else if (q != p.quality) {
        p.quality = q;
        page_metrics(ctx, false);
      }
      break;
    }
    default:
      break;
  }
}

void discard_at_exit() {
  for (Printer *p = g_live; p; p = p->next) drop_document(*p);
}

void ext_new_page(KWO_DS_CONTEXT *ctx) {
  if (part(ctx)) new_page(ctx);
}
void ext_end_document(KWO_DS_CONTEXT *ctx) {
  if (part(ctx)) end_document(ctx, MSG_LONGJMP);
}

}  // namespace

extern "C" {

DIST *KWO_DS_PrinterInit(DIST *table) {
  if (!table) return nullptr;
  table->flags |= KWO_DS_FLAG_PRINTEXT;
  DIST *t = KWO_DS_MesaInit(table);
  if (!t) return nullptr;
  g_renderer_destroy = t->DestroyContext;
  g_renderer_info = t->GetDeviceInfo;
  auto *ext = static_cast<KWO_DS_PRINTEXT *>(t->extension);
  ext->NewPage = ext_new_page;
  ext->EndDocument = ext_end_document;
  ext->rendererGetDeviceInfo = g_renderer_info;
  t->GetIdentification = identification;
  t->CreateContext = create_context;
  t->DestroyContext = destroy_context;
  t->MakeCurrent = make_current;
  t->ReleaseCurrent = release_current;
  t->CreateDrawable = create_drawable;
  t->Present = present;
  t->GetMaxDrawableSize = get_drawable_rect;
  t->GetDrawableRect = get_drawable_rect;
  t->GetDeviceInfo = get_device_info;
  t->SetDeviceParameter = set_device_parameter;
  t->SetPalette = set_palette;
  static const bool registered = KWO_ExitRegister(discard_at_exit) != nullptr;
  (void)registered;
  return t;
}

int KWO_DsPrinterSetDC(KWO_DS_CONTEXT *ctx, const KWO_PRINTER_SETTINGS *s) {
  Printer *p = part(ctx);
  if (!p || !s) return 0;
  if (p->haveSetup && !std::strcmp(p->rec.destination, s->destination) &&
      !std::strcmp(p->rec.output_file, s->output_file))
    return 1;
  KWO_PRINTER_SETTINGS keep = p->rec;
  const bool had = p->haveSetup;
  end_document(ctx, MSG_INFO);
  if (!open_printer(*p, s->destination, s->output_file)) {
    p->rec = keep;
    p->haveSetup = had;
    return 0;
  }
  page_metrics(ctx, !had);
  return 1;
}

void KWO_DsPrinterResetDevMode(KWO_DS_CONTEXT *ctx, const KWO_PRINTER_SETTINGS *s) {
  Printer *p = part(ctx);
  if (!p || !p->haveSetup || !s) return;
  if (!(s->paper_w_mm > 0) || !(s->paper_h_mm > 0) || s->scale <= 0)
    KWO_Message(KWO_M_GR1_PRT_RESETFAIL, MSG_LONGJMP);
  const bool resize = s->paper_w_mm != p->rec.paper_w_mm || s->paper_h_mm != p->rec.paper_h_mm ||
                      s->orientation != p->rec.orientation || s->scale != p->rec.scale;
  p->rec.paper_w_mm = s->paper_w_mm;
  p->rec.paper_h_mm = s->paper_h_mm;
  p->rec.orientation = s->orientation == 2 ? 2 : 1;
  p->rec.scale = s->scale;
  p->rec.copies = std::max(1, s->copies);
  p->rec.monochrome = s->monochrome;
  if (resize) change_page(ctx);
}

void *KWO_DsPrinterVectorPage(KWO_DS_CONTEXT *ctx, double *points) {
  Printer *p = part(ctx);
  if (!p || !p->haveSetup) return nullptr;
  if (!(p->docState & kDocOpen)) start_document(ctx);
  if (!(p->docState & kDocOpen)) return nullptr;
  // The page writer already turns pixels into points by the resolution.
  const double written = ctx->resolution[0] / 2540.0 * 72.0;
  *points = written > 0 ? point_of_pixel(*p, 0) * ctx->vectorScale / written : 1.0;
  return p->doc;
}

int KWO_DsPrinterPostScript(KWO_DS_CONTEXT *ctx) {
  Printer *p = part(ctx);
  return p && p->haveSetup && p->ps ? 1 : 0;
}

int KWO_DsPrinterPsPageBegin(KWO_DS_CONTEXT *ctx, double *points) {
  Printer *p = part(ctx);
  if (!p || !p->haveSetup || !p->ps) return 0;
  if (!(p->docState & kDocOpen)) start_document(ctx);
  const double written = ctx->resolution[0] / 2540.0 * 72.0;
  *points = written > 0 ? point_of_pixel(*p, 0) * ctx->vectorScale / written : 1.0;
  ctx->vectorOptions |= KWO_VEC_POSTSCRIPT;
  // No file: the EPS text collects in memory.
  return KWO_VectorOpenFile(ctx, nullptr, nullptr, 0, MSG_LONGJMP, nullptr);
}

void KWO_DsPrinterPsPageEnd(KWO_DS_CONTEXT *ctx, double points, int keep) {
  Printer *p = part(ctx);
  ctx->vectorOptions &= ~static_cast<uint32_t>(KWO_VEC_POSTSCRIPT);
  if (p && keep && ctx->clipText && (p->docState & kDocOpen)) {
    // The EPS page goes on the page inside its own save level, its showpage
    // made harmless.
    p->psPage += kwo_vec::fmt("save\r\n/showpage {} def\r\n%g %g scale\r\n%%%%BeginDocument: KWOGr2Page.eps\r\n",
                              points, points);
    p->psPage += ctx->clipText;
    p->psPage += "%%EndDocument\r\nrestore\r\n";
  }
  if (ctx->clipText) KWO_MemFree(ctx->clipText);
  ctx->clipText = nullptr;
  ctx->clipMemory = nullptr;
  ctx->clipCapacity = ctx->clipLength = 0;
}

const KWO_PRINTER_SETTINGS *KWO_DsPrinterGetDevMode(KWO_DS_CONTEXT *ctx) {
  Printer *p = part(ctx);
  return p && p->haveSetup ? &p->rec : nullptr;
}

}  // extern "C"
