// The PRINTER device: pages drawn with cairo into a PDF document, which is
// submitted to the CUPS default destination with `lp` when the document is
// closed (or written to a file when printing to a file). The printer record
// holds the destination, the paper (/etc/papersize, else A4), the
// orientation, the scale and a fixed resolution of 600 dots per inch.
#include <algorithm>
#include <array>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "devservices/truetype.h"
#include "dgraphics/dgraphics_int.h"
#include "filedev.h"
#include "printer.h"
#include "kwo.h"
#include "win_toolkit.h"

namespace {

// Drawing is done in printer pixels of 1/600 inch. begin_page scales the PDF's points to them, 72
// / 600 = 0.12 point each.
constexpr double kDpi = 600.0;
constexpr const char *kDocName = "KWOGr1Document";

struct Paper {
  const char *name;
  double w, h;  // millimetres
};
const Paper kPapers[] = {{"a4", 210.0, 297.0},     {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6},
                         {"a3", 297.0, 420.0},     {"a5", 148.0, 210.0},     {"b5", 176.0, 250.0},
                         {"executive", 184.15, 266.7}, {"tabloid", 279.4, 431.8}};

// Three nested states: open means a destination or file is set, doc that a PDF surface exists,
// page that the current page is prepared. The first drawing creates the document, and page is
// cleared when a page ends so that the next drawing prepares another.
struct Printer {
  bool open = false, doc = false, page = false, landscape = false, true_color = false, to_file = false;
  std::string dest, out_file, pdf_path;
  double paper_w = 210.0, paper_h = 297.0, ref_w = 210.0, ref_h = 297.0;  // portrait millimetres
  // s is the scale of the printer settings, user the one behind SCALE_FACTOR, and m their product,
  // the number of printer pixels per device pixel. W, H, the offsets and the plot sizes are in
  // device pixels and are multiplied by m when drawn.
  double s = 1.0, user = 1.0, m = 1.0;
  int copies = 1;  // of each document submitted
  double xoff = 0, yoff = 0, xsize = 0, ysize = 0;
  KWO_LONG W = 0, H = 0;
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  UCHAR pal[3][256] = {};
  // Held as 0xBBGGRR, with red lowest. The pen fields belong to the points waiting in pts, so
  // change them only after flush_lines.
  uint32_t pen_color = 0;
  int pen_width = 1, pen_style = 0;
  std::vector<double> pts;  // printer pixels, pairs
  std::string font_face = "DejaVu Sans Mono", tt_font;
  bool no_font = false;  // a font change failed: no device font until the next
  double font_w = 0, font_h = 0;  // printer pixels
  // The device font of a font string: its FreeType face drawn by cairo at
  // the font's em size in printer pixels; none for the stock font.
  cairo_font_face_t *ft_face = nullptr;
  double ft_size = 0;
};
Printer g;

KWO_GR_DEVICE &dev();

[[noreturn]] void no_printer() {
  KWO_Message(KWO_M_GR2_PRT_CREERR, MSG_LONGJMP);
  for (;;) {
  }
}

bool paper_of(std::string name);

void paper_from_system() {
  std::string name = "a4";
  if (FILE *f = std::fopen("/etc/papersize", "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, f)) {
      std::string l(buf);
      // On a blank line find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
      // erased. Empty lines and # comments are skipped; the first line left names the paper.
      l.erase(l.find_last_not_of(" \t\r\n") + 1);
      l.erase(0, l.find_first_not_of(" \t"));
      if (l.empty() || l[0] == '#') continue;
      for (char &c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      name = l;
      break;
    }
    std::fclose(f);
  }
  if (!paper_of(name)) g.paper_w = 210.0, g.paper_h = 297.0;
}

// The paper of a size name: one of the table's names, or a PWG self-describing
// name ending in _WxHmm or _WxHin.
bool paper_of(std::string name) {
  for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Paper &p : kPapers)
    if (name == p.name) {
      g.paper_w = p.w, g.paper_h = p.h;
      return true;
    }
  // The sizes stand between the last underscore, the last x and the unit: na_letter_8.5x11in gives
  // 8.5 and 11 inches, or 215.9 by 279.4 mm. Text that is no number reads as 0 and is refused,
  // leaving g's paper unchanged.
  const size_t us = name.rfind('_'), x = name.rfind('x');
  if (us == std::string::npos || x == std::string::npos || x < us) return false;
  const bool mm = name.size() > 2 && name.compare(name.size() - 2, 2, "mm") == 0;
  const bool in = name.size() > 2 && name.compare(name.size() - 2, 2, "in") == 0;
  if (!mm && !in) return false;
  const double w = std::atof(name.substr(us + 1, x - us - 1).c_str());
  const double h = std::atof(name.substr(x + 1, name.size() - 2 - x - 1).c_str());
  if (!(w > 0 && h > 0)) return false;
  const double f = mm ? 1.0 : 25.4;
  // The smaller side becomes the width, because paper is stored upright; page_w_mm and page_h_mm
  // swap the sides for landscape.
  g.paper_w = std::min(w, h) * f, g.paper_h = std::max(w, h) * f;
  return true;
}

// The destination's default media (`lpoptions -p DEST`), else the system's paper.
void paper_of_destination(const std::string &dest) {
  std::string out;
  // media='iso_a4_210x297mm,stationery' is cut at the next space or line end, then stripped of its
  // quotes and cut at the comma. A failed lpoptions, a missing option or an unknown size falls
  // through to the system's paper.
  if (!dest.empty() && kwo_win::run_program({"lpoptions", "-p", dest}, &out) == 0) {
    const size_t m = out.find("media=");
    if (m != std::string::npos) {
      const size_t e = out.find_first_of(" \n", m);
      std::string media = out.substr(m + 6, e == std::string::npos ? std::string::npos : e - m - 6);
      if (!media.empty() && media[0] == '\'') media = media.substr(1, media.find('\'', 1) - 1);
      // A list of media keywords names the size first.
      media = media.substr(0, media.find(','));
      if (paper_of(media)) return;
    }
  }
  paper_from_system();
}

double page_w_mm() { return g.landscape ? g.paper_h : g.paper_w; }
double page_h_mm() { return g.landscape ? g.paper_w : g.paper_h; }

// The device font on a cairo context: the font string's face, else the
// stock font of 10 points at the printer's resolution.
void select_font(cairo_t *c) {
  // Sizes are in printer pixels, so the stock font's 10 points become 10 / 72 * 600, about 83.3.
  // The context's unit must therefore be the printer pixel.
  if (g.ft_face) {
    cairo_set_font_face(c, g.ft_face);
    cairo_set_font_size(c, g.ft_size);
  } else {
    cairo_select_font_face(c, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, 10.0 / 72.0 * kDpi);
  }
}

// Measures on a scratch surface of one pixel, so no document is needed. select_font prefers a
// device font, hence callers drop theirs first. The advance of an x serves for all characters, as
// the stock font has a fixed width.
void measure_stock_font() {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t *c = cairo_create(s);
  select_font(c);
  cairo_font_extents_t fe;
  cairo_font_extents(c, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(c, "x", &te);
  g.font_w = te.x_advance;
  g.font_h = fe.ascent + fe.descent;
  cairo_destroy(c);
  cairo_surface_destroy(s);
}

const cairo_user_data_key_t kFontKey = {};

// Gives up only the device's own reference. Cairo counts references, so a face still in use by an
// open document lives until that document releases it.
void drop_device_font() {
  if (g.ft_face) cairo_font_face_destroy(g.ft_face);
  g.ft_face = nullptr;
}

// Makes a font string's font the device font: measured by its own metrics
// (average character width, cell height, in printer pixels) and handed to
// cairo, which owns the font record from then on and gives it back when
// its last use ends.
void set_device_font(kwo_win::Font *f) {
  drop_device_font();
  g.no_font = false;
  g.font_face = f->face;
  g.font_w = f->avg_width;
  g.font_h = f->ascent + f->descent;
  g.ft_size = std::max(1, f->ascent + f->descent - f->internal_leading);
  g.ft_face = cairo_ft_font_face_create_for_ft_face(static_cast<FT_Face>(f->ft), 0);
  // The FreeType face must outlive cairo's face, so the record is freed by cairo's destroy
  // callback. If it cannot be attached there will be no callback, so it is freed here and the
  // stock font is measured again.
  if (cairo_font_face_set_user_data(g.ft_face, &kFontKey, f, [](void *p) {
        kwo_win::font_free(static_cast<kwo_win::Font *>(p));
      }) != CAIRO_STATUS_SUCCESS) {
    kwo_win::font_free(f);
    drop_device_font();
    measure_stock_font();
  }
}

// Page geometry: W, H, pixels per centimetre, the default plot area.
void compute_page() {
  KWO_GR_DEVICE &d = dev();
  if (g.s <= 0) g.s = 1.0;
  g.m = g.user * g.s;
  const double res_x = page_w_mm() / 25.4 * kDpi, res_y = page_h_mm() / 25.4 * kDpi;
  // Upright A4 with m = 1 is 4960 by 7015 device pixels, about 236.2 per centimetre.
  // SCALE_FACTOR=2 halves these numbers, each device pixel then covering 2 printer pixels.
  g.W = static_cast<KWO_LONG>(res_x / g.m);
  g.H = static_cast<KWO_LONG>(res_y / g.m);
  d.x_px_cm = static_cast<float>(g.W * 10.0 / (g.s * page_w_mm()));
  d.y_px_cm = static_cast<float>(g.H * 10.0 / (g.s * page_h_mm()));
  const double xc = d.x_px_cm, yc = d.y_px_cm;
  // The default plot area is 7 by 5 inches upright and 9.5 by 7 inches in landscape. It is set on
  // every call, so offsets and sizes given earlier are lost when orientation, paper or scale
  // changes.
  if (g.landscape) {
    g.xoff = 1.905 * xc, g.yoff = 1.905 * yc, g.xsize = 24.13 * xc, g.ysize = 17.78 * yc;
  } else {
    g.xoff = 1.905 * xc, g.yoff = 12.7 * yc, g.xsize = 17.78 * xc, g.ysize = 12.7 * yc;
  }
  d.x_size = d.x_vsize = static_cast<KWO_LONG>(g.xsize);
  d.y_size = d.y_vsize = static_cast<KWO_LONG>(g.ysize);
  d.aspect = static_cast<float>(g.xsize / g.ysize);
  d.x_ch_size = static_cast<KWO_LONG>(g.font_w / g.m);
  d.y_ch_size = static_cast<KWO_LONG>(g.font_h / g.m);
}

// Drops the document without printing it. The temporary PDF is deleted, but a file that was asked
// for by name stays in place.
void discard_document() {
  if (g.cr) cairo_destroy(g.cr);
  if (g.surface) {
    cairo_surface_finish(g.surface);
    cairo_surface_destroy(g.surface);
  }
  g.cr = nullptr;
  g.surface = nullptr;
  if (!g.to_file && !g.pdf_path.empty()) unlink(g.pdf_path.c_str());
  g.pdf_path.clear();
  g.doc = g.page = false;
  g.pts.clear();
}

// A document open at exit is discarded, as a spooler would; cairo's font
// caches go before fontconfig's tables.
void at_exit() {
  // The document goes first because it may still hold the font face. Cairo's static data comes
  // last, since no cairo object may be alive when it is reset.
  discard_document();
  drop_device_font();
  cairo_debug_reset_static_data();
}

void begin_page() {
  if (!g.open) no_printer();
  if (!g.doc) {
    std::string path;
    if (g.to_file) {
      path = g.out_file;
    } else {
      const char *tmp = std::getenv("TMPDIR");
      path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_printXXXXXX";
      std::vector<char> buf(path.begin(), path.end());
      buf.push_back('\0');
      // mkstemp replaces the X's in buf and creates the file, so two sessions cannot pick the same
      // name. The descriptor is closed at once because cairo opens the file by its path.
      const int fd = mkstemp(buf.data());
      if (fd < 0) KWO_Message(KWO_M_GR2_PRT_STRDOCERR, MSG_LONGJMP);
      fchmod(fd, 0600);
      close(fd);
      path = buf.data();
    }
    g.surface = cairo_pdf_surface_create(path.c_str(), page_w_mm() / 25.4 * 72.0, page_h_mm() / 25.4 * 72.0);
    // On failure cairo returns a surface in an error state, not null, so its status must be asked.
    // g.surface is cleared before the message so that later clean-up does not touch it.
    if (cairo_surface_status(g.surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(g.surface);
      g.surface = nullptr;
      if (!g.to_file) unlink(path.c_str());
      KWO_Message(KWO_M_GR2_PRT_STRDOCERR, MSG_LONGJMP);
    }
    cairo_pdf_surface_set_metadata(g.surface, CAIRO_PDF_METADATA_TITLE, kDocName);
    cairo_pdf_surface_set_metadata(g.surface, CAIRO_PDF_METADATA_CREATOR, "KWO");
    g.cr = cairo_create(g.surface);
    g.pdf_path = path;
    g.doc = true;
  }
  if (!g.page) {
    // The size is set for each page, before its first mark, because paper or orientation may have
    // changed since the document was opened. The matrix is rebuilt from identity, as the scale
    // would otherwise multiply from page to page.
    cairo_pdf_surface_set_size(g.surface, page_w_mm() / 25.4 * 72.0, page_h_mm() / 25.4 * 72.0);
    cairo_identity_matrix(g.cr);
    cairo_scale(g.cr, 72.0 / kDpi, 72.0 / kDpi);
    g.page = true;
  }
}

void set_source(uint32_t c) {
  cairo_set_source_rgb(g.cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// Returns 0xBBGGRR. In true colour the low 24 bits of the value are the colour itself; otherwise
// the value is a palette index, clamped to 0 to 255.
uint32_t colour_of(KWO_LONG v) {
  if (g.true_color) return static_cast<uint32_t>(v) & 0xFFFFFF;
  const int i = static_cast<int>(std::clamp<KWO_LONG>(v, 0, 255));
  return g.pal[0][i] | (g.pal[1][i] << 8) | (g.pal[2][i] << 16);
}

// On and off lengths in printer pixels for line styles 0 to 5, with the number of entries in
// kDashN. Style 0 has none, which makes cairo draw a solid line.
const double kDashes[6][6] = {{0}, {2, 8}, {14, 14}, {14, 9, 2, 9}, {18, 6, 2, 6, 2, 6}, {26, 14}};
const int kDashN[6] = {0, 2, 2, 4, 6, 2};

// Strokes the collected points as one path, so that joints are rounded and dashes run on from
// segment to segment. Code that draws something else or ends the page must call this first, or the
// lines would come out on top of it or on a later page.
void flush_lines() {
  if (g.pts.size() < 4 || !g.cr) {
    g.pts.clear();
    return;
  }
  cairo_t *c = g.cr;
  cairo_new_path(c);
  cairo_move_to(c, g.pts[0] + 0.5, g.pts[1] + 0.5);
  for (size_t i = 2; i + 1 < g.pts.size(); i += 2) cairo_line_to(c, g.pts[i] + 0.5, g.pts[i + 1] + 0.5);
  set_source(g.pen_color);
  cairo_set_line_width(c, g.pen_width);
  cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
  cairo_set_dash(c, kDashes[g.pen_style], kDashN[g.pen_style], 0.0);
  cairo_stroke(c);
  g.pts.clear();
}

double px_x(double x) { return std::trunc((x + g.xoff) * g.m); }
// Device y grows upwards and cairo's downwards. With the default area on upright A4, y = 0 falls
// on row trunc(7015 - 0 - 1 - 2999.68) = 4014. Whole numbers also let draw_lines compare end
// points exactly.
double px_y(double y) { return std::trunc((g.H - y - 1 - g.yoff) * g.m); }

int draw_lines(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr) {
  if (!g.page) begin_page();
  const uint32_t c = colour_of(attr->color);
  int w = static_cast<int>(attr->thick + 0.5f);
  // The thickness is rounded to whole printer pixels and kept within 1 to 100: 1.4 gives 1 and 2.5
  // gives 3.
  w = w < 2 ? 1 : (w > 99 ? 100 : w);
  const int style = static_cast<int>(std::clamp<KWO_LONG>(attr->linestyle, 0, 5));
  // Waiting points are stroked with the old pen before the new one is stored. The limit of 512
  // numbers, or 256 points, keeps a long curve from piling up in memory.
  if (c != g.pen_color || w != g.pen_width || style != g.pen_style || g.pts.size() >= 512) {
    flush_lines();
    g.pen_color = c, g.pen_width = w, g.pen_style = style;
  }
  const double ax = px_x(p0->i.x), ay = px_y(p0->i.y), bx = px_x(p1->i.x), by = px_y(p1->i.y);
  const size_t n = g.pts.size();
  // A segment that starts where the last one ended extends the path; another starts a new one.
  // After a flush just above pts is empty, so the segment also starts a path of its own.
  if (n >= 2 && g.pts[n - 2] == ax && g.pts[n - 1] == ay) {
    g.pts.push_back(bx), g.pts.push_back(by);
  } else {
    flush_lines();
    g.pts = {ax, ay, bx, by};
    if (ax == bx && ay == by) {
      // A zero-length segment is one dot of the pen.
      g.pts[2] += 0.01;
    }
  }
  return 0;
}

int draw_text(KWO_GR_PT *p, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s) {
  if (!g.open) no_printer();
  if (g.no_font) KWO_Message(KWO_M_GR1_PRT_NOHDWRFONT, MSG_LONGJMP);
  if (!g.page) begin_page();
  flush_lines();
  cairo_t *c = g.cr;
  select_font(c);
  cairo_text_extents_t te;
  cairo_text_extents(c, s, &te);
  const double width = te.x_advance;
  // The text width is in printer pixels and is divided by m to match the position: 500 with m = 2
  // and alignment 0.5 moves the start 125 device pixels to the left, 250 on the printer.
  const double x = (std::trunc(p->f.x) + g.xoff - width / g.m * (text ? text->alignment : 0.0f)) * g.m;
  const double y = (g.H - std::trunc(p->f.y) - 1 - g.yoff) * g.m;
  set_source(colour_of(attr->color));
  cairo_move_to(c, x, y);
  cairo_show_text(c, s);
  return static_cast<int>(width);
}

// ERASE ends the open page; the next page starts with the next drawing, so
// that an ERASE right after another (as PLOT does after ERASE) leaves no
// blank page.
void new_page(KWO_GR_ATTR *) {
  if (!g.doc) return;
  flush_lines();
  if (g.page) cairo_show_page(g.cr);
  g.page = false;
}

// The outline of a polygon in printer pixels, as the solid fills draw it.
void polygon_path(cairo_t *c, KWO_LONG *x, KWO_LONG *y, int n) {
  // The offsets are truncated before they are added, unlike in px_x. textured_fill and the mesh
  // fill do the same, so image, mesh and outline share one origin.
  const double xo = std::trunc(g.xoff), yo = std::trunc(g.yoff);
  cairo_new_path(c);
  for (int i = 0; i < n; ++i) {
    const double px = std::trunc((x[i] + xo) * g.m), py = std::trunc((g.H - y[i] - 1 - yo) * g.m);
    i ? cairo_line_to(c, px, py) : cairo_move_to(c, px, py);
  }
  cairo_close_path(c);
  cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
}

// A textured polygon (image coordinates per vertex, perspective-correct,
// nearest or bilinear texels, dark texels left out when TRANSPARENT is set):
// the texture is mapped per device pixel over the polygon's bounding box
// into an image, which then fills the polygon's outline on the page. Rows
// and columns just outside the polygon take the values of its nearest edge,
// so the outline's partly covered printer pixels show texture too.
void textured_fill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  const KWO_LONG pw = fill->extra.size.width, ph = fill->extra.size.height;
  if (n < 3 || !fill->image_coord || !fill->value.pattern || pw <= 0 || ph <= 0) return;
  const double xo = std::trunc(g.xoff), yo = std::trunc(g.yoff);
  // Vertex quantities in device pixels of the page: column, row, u*w, v*w, w.
  std::vector<double> vx(static_cast<size_t>(n)), vy(static_cast<size_t>(n));
  std::vector<std::array<double, 3>> q(static_cast<size_t>(n));
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  for (int i = 0; i < n; ++i) {
    // Pixel centres on the page, with rows counted downwards; the factor m is applied only when
    // the image is painted.
    vx[i] = x[i] + xo + 0.5, vy[i] = g.H - y[i] - 1 - yo + 0.5;
    const double w = fill->perspective ? fill->perspective[i] : 1.0;
    // Under perspective u and v do not change linearly across the polygon, but their products with
    // w do. Halfway between u = 0, w = 1 and u = 1, w = 3 the interpolated values give 1.5 / 2 =
    // 0.75.
    q[i] = {fill->image_coord[2 * i] * w, fill->image_coord[2 * i + 1] * w, w};
    xmin = i ? std::min(xmin, vx[i]) : vx[i], xmax = i ? std::max(xmax, vx[i]) : vx[i];
    ymin = i ? std::min(ymin, vy[i]) : vy[i], ymax = i ? std::max(ymax, vy[i]) : vy[i];
  }
  if (!(ymax > ymin) || !(xmax > xmin)) return;
  // The image has one pixel to spare on each side: x from 10.5 to 20.5 gives columns 9 to 21, so
  // iw is 13.
  const long c0 = static_cast<long>(std::floor(xmin)) - 1, r0 = static_cast<long>(std::floor(ymin)) - 1;
  const long iw = static_cast<long>(std::ceil(xmax)) + 1 - c0, ih = static_cast<long>(std::ceil(ymax)) + 1 - r0;
  cairo_surface_t *img = nullptr;
  if (iw < 32768 && ih < 32768)
    img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(iw), static_cast<int>(ih));
  if (!img || cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    if (img) cairo_surface_destroy(img);
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "texture memory");
  }
  auto *out = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(img));
  const int stride = cairo_image_surface_get_stride(img) / 4;
  // Zero is fully transparent in ARGB32, so pixels the loops leave alone let the page show
  // through.
  std::fill(out, out + static_cast<size_t>(stride) * static_cast<size_t>(ih), 0u);
  const int ch = fill->channels == 3 ? 3 : 1;
  struct Cross {
    double x;
    std::array<double, 3> a;
  };
  std::vector<Cross> xs;
  for (long row = 0; row < ih; ++row) {
    // Rows above or below the polygon are pulled just inside it, so they still cross its edges.
    // Staying 1e-6 away from both ends keeps the scan line off the extreme vertices.
    const double cy = std::clamp(r0 + row + 0.5, ymin + 1e-6, ymax - 1e-6);
    xs.clear();
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      const double lo = std::min(vy[i], vy[j]), hi = std::max(vy[i], vy[j]);
      // Leaving out horizontal edges also avoids a division by zero below. The half-open range
      // counts a vertex between a lower and an upper edge once, so crossings come in pairs.
      if (vy[i] == vy[j] || cy < lo || cy >= hi) continue;
      const double t = (cy - vy[i]) / (vy[j] - vy[i]);
      Cross c;
      c.x = vx[i] + t * (vx[j] - vx[i]);
      for (int k = 0; k < 3; ++k) c.a[k] = q[i][k] + t * (q[j][k] - q[i][k]);
      xs.push_back(c);
    }
    std::sort(xs.begin(), xs.end(), [](const Cross &a, const Cross &b) { return a.x < b.x; });
    uint32_t *line = out + row * stride;
    // Sorted crossings are taken two at a time, and the gap between one pair and the next is
    // outside, which agrees with the even-odd rule of the outline.
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      const Cross &L = xs[k], &R = xs[k + 1];
      const long xa = std::max<long>(0, static_cast<long>(std::floor(L.x)) - 1 - c0);
      const long xb = std::min<long>(iw, static_cast<long>(std::ceil(R.x)) + 1 - c0);
      const double span = R.x - L.x;
      for (long px = xa; px < xb; ++px) {
        const double t = span > 0 ? std::clamp((c0 + px + 0.5 - L.x) / span, 0.0, 1.0) : 0.0;
        double a[3];
        for (int m = 0; m < 3; ++m) a[m] = L.a[m] + t * (R.a[m] - L.a[m]);
        const double u = a[2] != 0 ? a[0] / a[2] : 0.0, v = a[2] != 0 ? a[1] / a[2] : 0.0;
        double tv[3];
        if (!kwo_win::texture_sample(fill, u, v, tv)) continue;
        const auto b = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
        uint32_t c;  // 0xBBGGRR
        if (ch == 3 || g.true_color)
          c = b(tv[0]) | (b(tv[1]) << 8) | (b(tv[2]) << 16);
        else
          c = colour_of(static_cast<KWO_LONG>(b(tv[0])));
        // Swaps red and blue, since cairo's pixels are 0xAARRGGBB: red, 0x0000FF here, becomes
        // 0xFFFF0000.
        line[px] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      }
    }
  }
  cairo_surface_mark_dirty(img);
  cairo_t *c = g.cr;
  cairo_save(c);
  // The outline is already in printer pixels, so it is clipped before the scale is applied. After
  // that one image pixel covers m printer pixels, and the image's corner lies at device column c0,
  // row r0.
  polygon_path(c, x, y, n);
  cairo_clip(c);
  cairo_scale(c, g.m, g.m);
  cairo_set_source_surface(c, img, static_cast<double>(c0), static_cast<double>(r0));
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
  cairo_paint(c);
  cairo_restore(c);
  cairo_surface_destroy(img);
  // A cairo context keeps its error state, so one test at the end covers the calls before it.
  if (cairo_status(c) != CAIRO_STATUS_SUCCESS) KWO_Message(KWO_M_GR1_PRT_POLYERR, MSG_LONGJMP);
}

// Style 2 with a pattern tiles it, style 3 with colours per vertex shades a mesh, and style 4 with
// image coordinates maps a texture. Style 1, and 3 or 4 without their data, go to
// KWO_PolyfillSoftware; what remains is filled with one colour.
void polyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  if (!g.page) begin_page();
  flush_lines();
  if (fill->style == 1 || (fill->style == 4 && !fill->image_coord)) {
    KWO_PolyfillSoftware(x, y, n, fill);
    return;
  }
  if (n < 3) return;
  cairo_t *c = g.cr;
  const double xo = std::trunc(g.xoff), yo = std::trunc(g.yoff);
  if (fill->style == 3 && fill->colors) {
    // A colour per vertex: a fan of triangles, each a mesh patch whose
    // corners carry the vertex colours.
    cairo_pattern_t *mesh = cairo_pattern_create_mesh();
    const auto X = [&](int i) { return std::trunc((x[i] + xo) * g.m); };
    const auto Y = [&](int i) { return std::trunc((g.H - y[i] - 1 - yo) * g.m); };
    const auto corner = [&](int k, int i) {
      const uint32_t v = colour_of(fill->colors[i]);
      cairo_mesh_pattern_set_corner_color_rgb(mesh, static_cast<unsigned>(k), (v & 0xFF) / 255.0,
                                              ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0);
    };
    // Five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4. Cairo closes a patch of fewer than
    // four sides by itself.
    for (int i = 1; i + 1 < n; ++i) {
      cairo_mesh_pattern_begin_patch(mesh);
      cairo_mesh_pattern_move_to(mesh, X(0), Y(0));
      cairo_mesh_pattern_line_to(mesh, X(i), Y(i));
      cairo_mesh_pattern_line_to(mesh, X(i + 1), Y(i + 1));
      corner(0, 0), corner(1, i), corner(2, i + 1);
      cairo_mesh_pattern_end_patch(mesh);
    }
    // The mesh only supplies the colours. Filling the polygon's own outline cuts off what the fan
    // covers outside a concave shape.
    cairo_new_path(c);
    for (int i = 0; i < n; ++i) i ? cairo_line_to(c, X(i), Y(i)) : cairo_move_to(c, X(i), Y(i));
    cairo_close_path(c);
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_source(c, mesh);
    cairo_fill(c);
    cairo_pattern_destroy(mesh);
    return;
  }
  if (fill->style == 4) {
    textured_fill(x, y, n, fill);
    return;
  }
  if (fill->style == 3) {
    KWO_PolyfillSoftware(x, y, n, fill);
    return;
  }
  polygon_path(c, x, y, n);
  cairo_surface_t *img = nullptr;
  if (fill->style == 2 && fill->value.pattern && fill->extra.size.width > 0 && fill->extra.size.height > 0) {
    const int pw = static_cast<int>(fill->extra.size.width), ph = static_cast<int>(fill->extra.size.height);
    img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
    auto *data = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(img));
    const int stride = cairo_image_surface_get_stride(img) / 4;
    for (int r = 0; r < ph; ++r)
      for (int q = 0; q < pw; ++q) {
        // The pattern's first row is its bottom one and the image's first row its top, hence ph -
        // 1 - r.
        const uint32_t v = colour_of(fill->value.pattern[static_cast<size_t>(ph - 1 - r) * pw + q]);
        data[r * stride + q] = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
      }
    cairo_surface_mark_dirty(img);
    cairo_pattern_t *pat = cairo_pattern_create_for_surface(img);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    cairo_set_source(c, pat);
    cairo_pattern_destroy(pat);
  } else {
    set_source(colour_of(fill->attr ? fill->attr->color : KWO_PlotComAddr()->color));
  }
  cairo_fill(c);
  if (img) cairo_surface_destroy(img);
  if (cairo_status(c) != CAIRO_STATUS_SUCCESS) KWO_Message(KWO_M_GR1_PRT_POLYERR, MSG_LONGJMP);
}

void write_pixels(UCHAR *data, KWO_LONG x0, KWO_LONG y0, KWO_LONG nx, KWO_LONG ny, int write, KWO_TV_REC *tv) {
  if (!write) KWO_Message(KWO_M_GRAPHICS_NOOP, MSG_LONGJMP, "TVRD", "PRINTER");
  if (!g.page) begin_page();
  flush_lines();
  if (nx <= 0 || ny <= 0) return;
  cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(nx), static_cast<int>(ny));
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "bitmap transfer memory");
  }
  auto *out = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(img));
  const int stride = cairo_image_surface_get_stride(img) / 4;
  // A pixel or line stride of 0 means packed data. A nonzero channel stride selects three
  // channels, green lying cs bytes after red and blue 2 * cs; data interleaved by pixel has cs = 1
  // and ps = 3.
  const KWO_LONG64 cs = tv->chan_stride, ps = tv->pixel_stride ? tv->pixel_stride : 1,
                   ls = tv->line_stride ? tv->line_stride : nx;
  for (KWO_LONG j = 0; j < ny; ++j) {
    // The image is stored from the top. With order 0 the first data row is the bottom of the
    // picture, otherwise its top.
    const KWO_LONG row = tv->order ? j : ny - 1 - j;
    for (KWO_LONG i = 0; i < nx; ++i) {
      const KWO_LONG64 at = j * ls + i * ps;
      uint32_t v;
      if (cs) {
        v = data[at] | (data[at + cs] << 8) | (data[at + 2 * cs] << 16);
      } else {
        v = colour_of(data[at]);
      }
      out[row * stride + i] = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
  }
  cairo_surface_mark_dirty(img);
  // XSIZE and YSIZE stretch the picture: 100 columns shown 200 wide with m = 3 cover 600 printer
  // pixels, 6 per column.
  const double dw = (tv->xsize_given ? tv->xsize : nx) * g.m, dh = (tv->ysize_given ? tv->ysize : ny) * g.m;
  // y0 is the lower edge of the picture, so its height is subtracted too, to reach the upper edge
  // from which cairo draws.
  const double dx = (x0 + g.xoff) * g.m, dy = (g.H - y0 - g.yoff - (tv->ysize_given ? tv->ysize : ny)) * g.m;
  cairo_t *c = g.cr;
  cairo_save(c);
  cairo_translate(c, dx, dy);
  cairo_scale(c, dw / nx, dh / ny);
  cairo_set_source_surface(c, img, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
  cairo_rectangle(c, 0, 0, static_cast<double>(nx), static_cast<double>(ny));
  cairo_fill(c);
  cairo_restore(c);
  cairo_surface_destroy(img);
}

void load_colors(int first, int count) {
  if (!g.open) no_printer();
  const int n = std::min(count, static_cast<int>(dev().table_size) - first);
  if (n < 0 || first < 0) return;
  const KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
  // Only later drawing sees the new colours. Lines waiting in pts have theirs resolved in
  // pen_color already, so no flush is needed.
  for (int i = first; i < first + n && i < 256; ++i) g.pal[0][i] = cm->r[i], g.pal[1][i] = cm->g[i], g.pal[2][i] = cm->b[i];
}

void flush_slot(int, KWO_VARIABLE *[], char *) { flush_lines(); }
void end_output() { flush_lines(); }

void close_document() {
  if (!g.doc) return;
  flush_lines();
  if (g.page) cairo_show_page(g.cr);
  cairo_destroy(g.cr);
  g.cr = nullptr;
  cairo_surface_finish(g.surface);
  // Finishing the surface writes the rest of the PDF, so an error such as a full disk may show in
  // the status only now.
  const cairo_status_t st = cairo_surface_status(g.surface);
  cairo_surface_destroy(g.surface);
  g.surface = nullptr;
  // The state is cleared before the messages below, which leave this function, so a failed
  // document is not tried again and the next drawing starts a new one.
  g.doc = g.page = false;
  const std::string path = g.pdf_path;
  g.pdf_path.clear();
  if (st != CAIRO_STATUS_SUCCESS) {
    if (!g.to_file) unlink(path.c_str());
    KWO_Message(KWO_M_GR2_PRT_ENDDOCERR, MSG_LONGJMP);
  }
  if (g.to_file) return;
  std::string err;
  const bool ok = kwo_win::lp_submit(g.dest, kDocName, path, &err, g.copies);
  unlink(path.c_str());
  if (!ok) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, err.c_str());
}

// One document may mix orientations: the current page is ended, and begin_page gives the next one
// its own size. Asking for the orientation already in force changes nothing, so the plot area is
// kept.
void set_orientation(bool landscape) {
  if (landscape == g.landscape) return;
  if (g.doc) {
    flush_lines();
    if (g.page) cairo_show_page(g.cr);
  }
  g.page = false;
  g.landscape = landscape;
  compute_page();
}

// A _given flag tells a keyword set to 0 from one left out, which matters for LANDSCAPE=0 or
// XOFFSET=0. FONT and SET_FONT store into the same two fields.
struct Kw {
  int free_required;
  KWO_LONG close_document, device_units;
  int font_given;
  KWO_STRING font;
  KWO_VARIABLE *get_current_font, *get_fontnames, *get_fontnum, *get_page_size;
  int glyph_given;
  KWO_LONG glyph_cache;
  KWO_LONG inches, index_color;
  int landscape_given;
  KWO_LONG landscape;
  int portrait_given;
  KWO_LONG portrait;
  float scale_factor;
  KWO_VARIABLE *char_size;
  KWO_LONG true_color, tt_font;
  int xoff_given, yoff_given, xsize_given, ysize_given;
  float xoff, yoff, xsize, ysize;
};
#define O(f) reinterpret_cast<char *>(offsetof(Kw, f))
#define G(f) reinterpret_cast<int *>(offsetof(Kw, f))
constexpr int OUT = KWO_KWF_OUTPUT | KWO_KWF_ZERO;
KWO_KWDEF g_kw[] = {{"CLOSE_DOCUMENT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(close_document)},
                    {"DEVICE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(device_units)},
                    {"FONT", TYP_STRING, 1, 0, G(font_given), O(font)},
                    {"GET_CURRENT_FONT", TYP_UNDEFINED, 1, OUT, nullptr, O(get_current_font)},
                    {"GET_FONTNAMES", TYP_UNDEFINED, 1, OUT, nullptr, O(get_fontnames)},
                    {"GET_FONTNUM", TYP_UNDEFINED, 1, OUT, nullptr, O(get_fontnum)},
                    {"GET_PAGE_SIZE", TYP_UNDEFINED, 1, OUT, nullptr, O(get_page_size)},
                    {"GLYPH_CACHE", TYP_LONG, 1, 0, G(glyph_given), O(glyph_cache)},
                    {"INCHES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(inches)},
                    {"INDEX_COLOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(index_color)},
                    {"LANDSCAPE", TYP_LONG, 1, 0, G(landscape_given), O(landscape)},
                    {"PORTRAIT", TYP_LONG, 1, 0, G(portrait_given), O(portrait)},
                    {"SCALE_FACTOR", TYP_FLOAT, 1, KWO_KWF_ZERO, nullptr, O(scale_factor)},
                    {"SET_CHARACTER_SIZE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, O(char_size)},
                    {"SET_FONT", TYP_STRING, 1, 0, G(font_given), O(font)},
                    {"TRUE_COLOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(true_color)},
                    {"TT_FONT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(tt_font)},
                    {"XOFFSET", TYP_FLOAT, 1, 0, G(xoff_given), O(xoff)},
                    {"XSIZE", TYP_FLOAT, 1, 0, G(xsize_given), O(xsize)},
                    {"YOFFSET", TYP_FLOAT, 1, 0, G(yoff_given), O(yoff)},
                    {"YSIZE", TYP_FLOAT, 1, 0, G(ysize_given), O(ysize)},
                    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef O
#undef G

void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk) {
  Kw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_GR_DEVICE &d = dev();
  if (!g.open) no_printer();
  if (kw.glyph_given) KWO_tt_SetCacheSize(KWO_tt_GetContext(&d), static_cast<int>(kw.glyph_cache));
  if (kw.font_given) {
    const char *name = kw.font.s ? kw.font.s : "";
    if (kw.get_fontnames || kw.get_fontnum) {
      KWO_WinListFonts(nullptr, name, kw.get_fontnames, kw.get_fontnum, kw.tt_font != 0);
    } else if (kw.tt_font) {
      if (!*name || !kwo_tt_select_font(KWO_tt_GetContext(&d), name)) KWO_Message(KWO_M_CNTLDFONT, MSG_LONGJMP, name);
      g.tt_font = name;
    } else if (kwo_win::Font *f = KWO_WinFontCreate(name)) {
      if (f->ft) {
        set_device_font(f);
      } else {
        // A font the system cannot give: said, and the device has no font
        // until the next one is set (text then stops with its message).
        kwo_win::font_free(f);
        drop_device_font();
        g.font_face.clear();
        g.no_font = true;
        KWO_Message(KWO_M_CNTLDFONT, MSG_RET, name);
      }
      d.x_ch_size = static_cast<KWO_LONG>(g.font_w / g.m);
      d.y_ch_size = static_cast<KWO_LONG>(g.font_h / g.m);
    }
  }
  if (kw.char_size) kwo_fd::char_size_keyword(kw.char_size, &d);
  // Values are centimetres unless INCHES or DEVICE is set; DEVICE wins and means device pixels.
  // XSIZE=5 with INCHES is 5 * 2.54 * 236.2, about 3000 pixels on A4 with m = 1.
  const double unit = kw.device_units ? 1.0 : (kw.inches ? 2.54 : 1.0);
  const double ux = kw.device_units ? 1.0 : unit * d.x_px_cm, uy = kw.device_units ? 1.0 : unit * d.y_px_cm;
  if (kw.xoff_given) g.xoff = kw.xoff * ux;
  if (kw.yoff_given) g.yoff = kw.yoff * uy;
  if (kw.xsize_given) {
    flush_lines();
    g.xsize = kw.xsize * ux;
    d.x_size = d.x_vsize = static_cast<KWO_LONG>(g.xsize);
    d.aspect = static_cast<float>(g.xsize / g.ysize);
  }
  if (kw.ysize_given) {
    flush_lines();
    g.ysize = kw.ysize * uy;
    d.y_size = d.y_vsize = static_cast<KWO_LONG>(g.ysize);
    d.aspect = static_cast<float>(g.xsize / g.ysize);
  }
  if (kw.get_page_size) {
    KWO_VARIABLE *res = nullptr;
    auto *p = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_ZERO, &res));
    p[0] = g.W, p[1] = g.H;
    KWO_VarCopy(res, kw.get_page_size);
  }
  if (kw.get_current_font)
    KWO_VarCopy(KWO_StrToSTRING(kw.tt_font ? g.tt_font.c_str() : g.font_face.c_str()), kw.get_current_font);
  // Closing comes before the changes of colour mode, orientation and scale, so these affect only
  // the next document.
  if (kw.close_document) close_document();
  if (kw.index_color && g.true_color) g.true_color = false, d.n_colors = 256;
  if (kw.true_color && !g.true_color) g.true_color = true, d.n_colors = 16777216;
  // A zero asks for the other orientation: LANDSCAPE=0 means portrait and PORTRAIT=0 landscape. If
  // both are zero, landscape wins because it is tested first.
  const bool want_land = (kw.landscape_given && kw.landscape) || (kw.portrait_given && !kw.portrait);
  const bool want_port = (kw.portrait_given && kw.portrait) || (kw.landscape_given && !kw.landscape);
  if (kw.landscape_given && kw.landscape && kw.portrait_given && kw.portrait) {
    if (g.landscape) {
      g.landscape = false;  // both nonzero on a landscape page: applied again
      set_orientation(true);
    } else {
      set_orientation(true);
    }
  } else if (want_land) {
    set_orientation(true);
  } else if (want_port) {
    set_orientation(false);
  }
  if (kw.scale_factor != 0.0f) {
    if (g.doc) {
      flush_lines();
      if (g.page) cairo_show_page(g.cr);
      g.page = false;
    }
    if (g.s <= 0) g.s = 1.0;
    // Dividing by s makes m equal to the factor itself: with s = 0.5, SCALE_FACTOR=2 gives user =
    // 4 and m = 2.
    g.user = kw.scale_factor / g.s;
    compute_page();
  }
}

void line(const char *s) { KWO_Tout(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, s, static_cast<uint32_t>(std::strlen(s))); }

void device_help(int, KWO_VARIABLE *[]) {
  if (!g.open) no_printer();
  KWO_GR_DEVICE &d = dev();
  char buf[600];
  if (g.to_file)
    std::snprintf(buf, sizeof buf, "    Filename : %s", g.out_file.c_str());
  else
    std::snprintf(buf, sizeof buf, "    Printer : %s", g.dest.c_str());
  if (g.to_file || !g.dest.empty()) line(buf);
  std::snprintf(buf, sizeof buf, "    Orientation: %s", g.landscape ? "Landscape" : "Portrait");
  line(buf);
  std::snprintf(buf, sizeof buf, "    Scale Factor: %g", g.m);
  line(buf);
  std::snprintf(buf, sizeof buf, "    Resolution: %d dots per inch", static_cast<int>(d.x_px_cm * 2.54));
  line(buf);
  std::snprintf(buf, sizeof buf, "    Current Font: %s,\tCurrent TrueType Font: %s",
                g.font_face.empty() ? "<default>" : g.font_face.c_str(), g.tt_font.empty() ? "<default>" : g.tt_font.c_str());
  line(buf);
  const double sx = g.xsize / d.x_px_cm, sy = g.ysize / d.y_px_cm, ox = g.xoff / d.x_px_cm, oy = g.yoff / d.y_px_cm;
  std::snprintf(buf, sizeof buf, "    Size (X,Y): (%g,%g) cm., (%g,%g) in.", sx, sy, sx / 2.54, sy / 2.54);
  line(buf);
  std::snprintf(buf, sizeof buf, "    Offset (X,Y): (%g,%g) cm., (%g,%g) in.", ox, oy, ox / 2.54, oy / 2.54);
  line(buf);
}

// Opens a printer: a destination, or a file that receives the PDF.
bool open_printer(const std::string &dest, const std::string &file) {
  // Closed before the fields change, because close_document reads dest and to_file to decide where
  // the old document goes.
  if (g.doc) {
    close_document();
  }
  g.dest = dest;
  g.to_file = !file.empty();
  g.out_file = file;
  // A file takes precedence over a destination; with neither, the device stays closed and the
  // caller gets false.
  g.open = g.to_file || !dest.empty();
  if (!g.open) return false;
  g.user = 1.0;
  drop_device_font();
  g.no_font = false;
  g.font_face = "DejaVu Sans Mono";
  // Must come before compute_page, which derives the character cell from the font's size.
  // Orientation, paper, s and copies carry over from the printer before.
  measure_stock_font();
  compute_page();
  return true;
}

void register_device() {
  // Exit handlers run last first: fontconfig is started (and its clean-up
  // registered) before the device's own.
  kwo_win::fc_ready();
  std::atexit(at_exit);
  g.pen_width = 1, g.pen_style = 0, g.user = 1.0, g.s = 1.0;
  const KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
  for (int i = 0; i < 256; ++i) g.pal[0][i] = cm->r[i], g.pal[1][i] = cm->g[i], g.pal[2][i] = cm->b[i];
  dev().n_colors = g.true_color ? 16777216 : 256;
  // The default printer is opened when the device is selected.
}

void reset_session() {}

KWO_GR_DEVICE make_printer() {
  // The sizes of -1 stand only until a printer is opened and compute_page works out the real ones.
  KWO_GR_DEVICE d = kwo_dg::device_record("PRINTER", -1, -1, -1, -1, -1.0f, 256, 256, 1, 0x40234, 1.0f);
  d.ops.draw_lines = draw_lines;
  d.ops.draw_text = draw_text;
  d.ops.erase = new_page;
  d.ops.polyfill = polyfill;
  d.ops.end_output_hook = end_output;
  d.ops.flush = flush_slot;
  d.ops.load_colors = load_colors;
  d.ops.rw_pixels = write_pixels;
  d.ops.device_keywords = device_keywords;
  d.ops.device_help = device_help;
  d.ops.reg = register_device;
  d.ops.reset_session = reset_session;
  return d;
}

KWO_GR_DEVICE g_printer = make_printer();
KWO_GR_DEVICE &dev() { return g_printer; }

}  // namespace

namespace kwo_dg {
KWO_GR_DEVICE *printer_device() { return &g_printer; }

bool printer_ready() {
  if (g.open) return true;
  // No printer yet, or none at the last try: a destination may have been
  // configured since.
  const std::string dest = kwo_win::default_destination();
  // The paper must be known before open_printer, whose compute_page takes the page size from it.
  paper_of_destination(dest);
  g.ref_w = g.paper_w, g.ref_h = g.paper_h;
  return open_printer(dest, "");
}
}  // namespace kwo_dg

namespace kwo_dg {
// Prints a picture (0x00RRGGBB rows top-down) on one page of the default
// destination's paper, as large as fits inside margins of 1.905 cm, with
// `lp`. False with the reason in err.
bool printer_print_picture(const uint32_t *px, int w, int h, std::string *err) {
  const std::string dest = kwo_win::default_destination();
  // An empty reason tells the caller that there is no default destination, as opposed to a failure
  // while printing.
  if (dest.empty()) {
    *err = "";
    return false;
  }
  // The paper query must not change the device's own paper.
  const double keep_w = g.paper_w, keep_h = g.paper_h;
  paper_of_destination(dest);
  const double pw = g.paper_w / 25.4 * 72.0, ph = g.paper_h / 25.4 * 72.0;
  g.paper_w = keep_w, g.paper_h = keep_h;
  const char *tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_printXXXXXX";
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  if (fd < 0) {
    *err = "Unable to create the print file.";
    return false;
  }
  close(fd);
  path = buf.data();
  cairo_surface_t *pdf = cairo_pdf_surface_create(path.c_str(), pw, ph);
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, kDocName);
  cairo_t *c = cairo_create(pdf);
  // Wraps the caller's pixels without copying them, so px must stay valid until the page is
  // written. The const is cast away only to suit cairo's signature; the image is just read.
  cairo_surface_t *img = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char *>(const_cast<uint32_t *>(px)), CAIRO_FORMAT_RGB24, w, h, w * 4);
  const double margin = 1.905 / 2.54 * 72.0;
  // The smaller ratio makes the picture fit both ways. Letter paper leaves 504 by 684 points, so
  // 1000 by 500 pixels are scaled by 0.504; a small picture is enlarged.
  const double scale = std::min((pw - 2 * margin) / w, (ph - 2 * margin) / h);
  cairo_translate(c, margin, margin);
  cairo_scale(c, scale, scale);
  cairo_set_source_surface(c, img, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_NEAREST);
  cairo_paint(c);
  cairo_show_page(c);
  cairo_destroy(c);
  cairo_surface_destroy(img);
  cairo_surface_finish(pdf);
  // Asked after the finish, which completes the file. A file that was not made is not submitted,
  // and the temporary file is deleted in either case.
  const bool made = cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf);
  const bool ok = made && kwo_win::lp_submit(dest, kDocName, path, err);
  if (!made) *err = "Unable to write the print file.";
  unlink(path.c_str());
  return ok;
}
}  // namespace kwo_dg

extern "C" {

// Null counts as an empty string. Returns 0, with the device closed, when both are empty.
int KWO_PrinterSetDC(const char *destination, const char *file) {
  return open_printer(destination ? destination : "", file ? file : "") ? 1 : 0;
}

// The lookup writes its result into g, so the device's own paper is saved and put back. A null
// destination asks for the system's paper.
void KWO_PrinterPaperOf(const char *destination, double *w_mm, double *h_mm) {
  const double keep_w = g.paper_w, keep_h = g.paper_h;
  paper_of_destination(destination ? destination : "");
  *w_mm = g.paper_w;
  *h_mm = g.paper_h;
  g.paper_w = keep_w, g.paper_h = keep_h;
}

// Returns a single static record that the next call overwrites, or null when no printer is open.
// Orientation is 1 for portrait and 2 for landscape, and scale is a percentage.
const KWO_PRINTER_SETTINGS *KWO_PrinterGetDevMode(void) {
  static KWO_PRINTER_SETTINGS rec;
  if (!g.open) return nullptr;
  KWO_StrBase_strlcpy(rec.destination, g.to_file ? "" : g.dest.c_str(), sizeof rec.destination);
  KWO_StrBase_strlcpy(rec.output_file, g.to_file ? g.out_file.c_str() : "", sizeof rec.output_file);
  rec.paper_w_mm = g.paper_w;
  rec.paper_h_mm = g.paper_h;
  rec.orientation = g.landscape ? 2 : 1;
  rec.scale = static_cast<int>(std::lround(g.s * 100.0));
  rec.copies = g.copies;
  return &rec;
}

void KWO_PrinterResetDevMode(const KWO_PRINTER_SETTINGS *rec) {
  if (!g.open) no_printer();
  // Written as !(x > 0) so that a NaN size is refused as well.
  if (!rec || !(rec->paper_w_mm > 0) || !(rec->paper_h_mm > 0) || rec->scale <= 0)
    KWO_Message(KWO_M_GR1_PRT_RESETFAIL, MSG_LONGJMP);
  // The document stays open: the page under way is ended, and the next one is made with the new
  // paper and orientation.
  if (g.doc) {
    flush_lines();
    if (g.page) cairo_show_page(g.cr);
  }
  g.page = false;
  g.paper_w = std::min(rec->paper_w_mm, rec->paper_h_mm);
  g.paper_h = std::max(rec->paper_w_mm, rec->paper_h_mm);
  g.landscape = rec->orientation != 1;
  // A percentage becomes a factor, 150 giving 1.5. user is left alone, so compute_page multiplies
  // an earlier SCALE_FACTOR into the new m.
  g.s = rec->scale / 100.0;
  g.copies = rec->copies > 0 ? rec->copies : 1;
  compute_page();
}

}  // extern "C"
