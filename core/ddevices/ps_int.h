// The PS device's state and the routines its parts (document and drawing,
// fonts and text, images and preview) share.
#pragma once
#include <string>
#include <vector>

#include "dgraphics/dgraphics_int.h"
#include "filedev.h"

namespace kwo_ps {

constexpr double kPtPerUnit = 0.028346456692913385;  // points per device unit (1/1000 cm)

struct State {
  bool started = false, warned_vertices = false, encapsulated = false;
  int encapsulated_keyword = 0, language_level = 1, cmyk = 0;
  bool page_begun = false, page_has_output = false;
  int landscape = 0, x_offset = 54, y_offset = 360, x_size = 17780, y_size = 12700;
  float scale = 1.0f;
  int pages = 0, path_state = -1, cur_x = 0, cur_y = 0;
  float line_width = -1.0f;
  int line_style = -1;
  long long color = -1;
  int bits_per_pixel = 4, color_mode = 0, decomposed = 0, preview = 0;
  KWO_LONG64 preview_hex_position = 0, dos_header_position = 0;
  int preview_depth = 8, preview_resolution = 72;
  int pre_w = 128, pre_h = 128, pre_bpr = 128;
  std::vector<UCHAR> pre_data;  // the preview page while PREVIEW is set; row 0 at the bottom
  int isolatin1 = 0;
  float font_size = 12.0f;
  int font = 2;
  short font_map[18] = {2, 24, 20, 27, 25, 26, 11, 34, 30, 22, 32, 31, 29, 33, 16, 8, 28, 35};
  short metrics[258] = {-1};
  std::string tt_font_name;
};

State &st();
kwo_fd::OutFile &out();
KWO_GR_DEVICE &dev();

// Text channel items: flags 3 own line, 0 appended, 12 glued, 1 new line first.
void put(int flags, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void begin_page();
// Finishes the document (last page, trailer, preview) and closes the file.
void close_ps(bool release);
void end_path();
void set_color(KWO_LONG c);
void color_components(int index, double &r, double &g, double &b);

// Fonts and text.
void reset_fonts();
void select_font(int index);
void font_keywords(KWO_LONG glyph_given, KWO_LONG glyph_cache, float font_size, KWO_LONG family, KWO_LONG style, int font_given,
                   const std::string &font_name, KWO_LONG tt_font, KWO_LONG font_index, int iso_given, KWO_LONG iso);
void page_resources(bool document_end);
const char *font_name(int index);
bool font_reencodable(int index);
void read_font_map();
bool font_looked_up(int index);
int draw_text(KWO_GR_PT *p, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s);

// Images, patterns and preview.
void image(UCHAR *data, KWO_LONG x, KWO_LONG y, KWO_LONG nx, KWO_LONG ny, int dir, KWO_TV_REC *tv);
void pattern(const UCHAR *pat, int w, int h);
void preview_keywords(int depth_given, KWO_LONG depth, int res_given, KWO_LONG res, int xs_given, float xs,
                      int ys_given, float ys, bool inches, int preview);
// Checks the file and allocates the preview page before a document begins,
// so that a failure leaves nothing half written.
void preview_prepare();
void preview_header();
void preview_line(const KWO_GR_PT *p0, const KWO_GR_PT *p1);
void preview_polygon(const KWO_LONG *x, const KWO_LONG *y, int n, KWO_GR_FILL *fill);
void preview_write();
void preview_dos_header_start();
void preview_dos_header_finish();

}  // namespace kwo_ps
