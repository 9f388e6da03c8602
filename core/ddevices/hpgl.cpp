// The HP device: HP-GL instructions for pen plotters (pens, line types,
// relative pen-down sequences, labels, optional hardware polygon fill) with
// the RS-232 device-control sequences for logical on/off and XON/XOFF.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "dgraphics/dgraphics_int.h"
#include "filedev.h"

namespace {

// Turns line, text and polygon calls into HP-GL text written through g_out's channel. The drawing
// routines start with begin_page, which opens the file if needed and writes the page setup once;
// end_page_impl finishes the page and forgets the cached pen, line type and text settings. The
// state in g mirrors what the plotter was last told, so an instruction goes out only on a change.
// Connected lines share one relative pen-down instruction, which must be closed before any other
// instruction is written.
struct HpState {
  bool initialised = false, page_has_output = false;
  int eject_mode = 0;
  bool xon_xoff = true, plotter_on_off = false, plotter_on = false;
  // Offsets and sizes are in plotter units, 1016 to the inch or 400 to the centimetre: 7112 x 5080
  // is 7 x 5 inches.
  int page = 1, landscape = 0, x_offset = 127, y_offset = 4572, x_size = 7112, y_size = 5080;
  // sequence is -1 with no pen-down instruction open, otherwise the number of coordinate pairs
  // written to it. cur_x and cur_y are the pen position without the page offset and count only
  // while a sequence is open. A line_type or pen of -1 matches no valid choice, so the first use
  // is sent.
  int sequence = -1, cur_x = 0, cur_y = 0, line_type = -1, pen = -1;
  float char_size = -1.0f, orientation = 0.0f;
};
HpState g;
kwo_fd::OutFile g_out;
// Declared ahead because the drawing functions need the device record, while the record is built
// from those same functions at the end.
KWO_GR_DEVICE &dev();

// Parameters of LT by line style: pattern number, then pattern length. The empty entry gives a
// plain "LT;", a solid line.
const char *const kLineTypes[6] = {"", "1,.5", "2,1.5", "4,4", "6,4", "3,1.6"};

void put(int flags, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void put(int flags, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  KWO_PoutVa(&g_out.ctx, flags, fmt, ap);
  va_end(ap);
}

void close_hp(bool release);
void exit_handler() { kwo_fd::close_at_exit(close_hp); }

void open_hp(const char *name) {
  kwo_fd::open_device_file(g_out, &dev(), name, close_hp, exit_handler);
  // A new file has no page setup yet, so the next begin_page must write it again.
  g.initialised = g.page_has_output = false;
}

void close_sequence() {
  if (g.sequence >= 0) put(12, ";");
  g.sequence = -1;
}

// The SI width and height are in centimetres, hence the division by 400. With x_ch_size 88 and
// factor 1 the width is 88 / 400 * 0.65 = 0.143.
void set_char_size(float f) {
  if (f == g.char_size) return;
  g.char_size = f;
  const KWO_GR_DEVICE &d = dev();
  put(4, "SI%7.4f,%7.4f;", d.x_ch_size / 400.0 * 0.65 * f, d.y_ch_size / 400.0 * 0.7 * f);
}

void plotter_on() {
  if (g.plotter_on_off && !g.plotter_on) {
    put(3, "\033.Y;");
    g.plotter_on = true;
  }
}

void begin_page() {
  if (!g_out.open) open_hp(kwo_fd::default_name("hp").c_str());
  // Runs even when the page is already set up, since end_output may have switched the plotter off
  // in the middle of a page.
  plotter_on();
  if (g.initialised) return;
  g.initialised = true;
  if (g.xon_xoff) put(3, "\033.I81;;17:\033.N;19:");
  if (g.page > 1 && g.eject_mode == 2) put(4, "NR;");
  // DF restores the plotter's defaults, so rotation and character size have to follow it.
  put(1, "DF;");
  g.page_has_output = false;
  g.sequence = -1;
  // IP and IW come after RO so that the scaling points and the window are set again for the
  // rotated axes.
  put(4, "RO%d;IP;IW;", g.landscape ? 0 : 90);
  set_char_size(1.0f);
}

void set_pen_and_type(KWO_GR_ATTR *attr, bool style_changed, bool pen_changed) {
  if (style_changed) {
    int style = static_cast<int>(attr->linestyle);
    if (style < 0 || style > 5) style = 0;
    if (style != g.line_type) {
      g.line_type = style;
      put(4, "LT%s;", kLineTypes[style]);
    }
  }
  if (pen_changed) {
    const int pen = attr->color < 0 ? 0 : attr->color > 8 ? 8 : static_cast<int>(attr->color);
    if (pen != g.pen) {
      g.pen = pen;
      // Colours 0 and 1 both draw with pen 1, as SP0 would put the pen away. g.pen still keeps the
      // 0, so the next line in colour 0 is not taken for a pen change.
      put(4, "SP%d;", pen <= 1 ? 1 : pen);
    }
  }
}

int draw_lines(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr) {
  const bool style_changed = attr->linestyle != g.line_type, pen_changed = attr->color != g.pen;
  begin_page();
  // LT and SP cannot stand inside a coordinate list, so a change ends the sequence first. The
  // limit of 100 pairs keeps a single instruction from growing without end.
  if (g.sequence >= 0 && (g.sequence >= 100 || style_changed || pen_changed)) close_sequence();
  set_pen_and_type(attr, style_changed, pen_changed);
  int x0 = p0->i.x, y0 = p0->i.y, x1 = p1->i.x, y1 = p1->i.y;
  // A line that starts at the pen position continues the sequence; one that ends there is drawn
  // backwards, which saves a pen-up move. Any other line starts a new sequence.
  if (g.sequence >= 0) {
    if (x0 == g.cur_x && y0 == g.cur_y) {
    } else if (x1 == g.cur_x && y1 == g.cur_y) {
      x1 = x0;
      y1 = y0;
    } else {
      close_sequence();
    }
  }
  if (g.sequence < 0) {
    // The start point is absolute and carries the page offset; PR then makes the following pairs
    // relative, so they need none.
    put(4, "PA;PU%d,%d;PR;PD", x0 + g.x_offset, y0 + g.y_offset);
    g.cur_x = x0;
    g.cur_y = y0;
    g.sequence = 0;
  }
  // With the portrait offsets, (10,10)-(50,10) writes "PA;PU137,4582;PR;PD40,0", and
  // (50,30)-(50,10) then adds ",0,20". A line of no length adds no pair and leaves just the
  // pen-down at its point.
  if (x1 != g.cur_x || y1 != g.cur_y) {
    put(4, "%s%d,%d", g.sequence ? "," : "", x1 - g.cur_x, y1 - g.cur_y);
    g.cur_x = x1;
    g.cur_y = y1;
    g.sequence += 1;
  }
  g.page_has_output = true;
  return 0;
}

int draw_text(KWO_GR_PT *p, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s) {
  begin_page();
  // A byte 3 would end the label early: it is left out.
  std::string label;
  for (const char *c = s; *c; ++c)
    if (*c != 3) label += *c;
  // The last character counts for a quarter of its cell: four characters of size 1 and cell width
  // 88 give 3.25 * 88 = 286.
  const int width =
      static_cast<int>(std::trunc((static_cast<double>(std::strlen(s)) - 0.75) * std::fabs(text->size) * dev().x_ch_size));
  // A size of zero or less only measures: the width is returned and no label is written.
  if (text->size <= 0.0f) return width;
  close_sequence();
  set_pen_and_type(attr, false, attr->color != g.pen);
  set_char_size(text->size);
  const double a = text->orientation * 0.017453292519943295;
  if (text->orientation != g.orientation) {
    g.orientation = text->orientation;
    put(4, "DI%5.2f,%5.2f;", std::cos(a), std::sin(a));
  }
  // Alignment moves the start back along the baseline: width 286 at alignment 0.5 gives 143, split
  // into x and y by the text angle.
  const float d = std::trunc(static_cast<float>(width) * text->alignment);
  put(4, "PA;PU%d,%d;", kwo_fd::text_x(p) + g.x_offset - static_cast<int>(std::trunc(d * std::cos(a))),
      kwo_fd::text_y(p) + g.y_offset - static_cast<int>(std::trunc(d * std::sin(a))));
  // Byte 3 ends the label; a semicolon would be plotted as part of the text.
  put(4, "LB%s\003", label.c_str());
  g.page_has_output = true;
  return width;
}

void polyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  // The first edge reads x[1] and y[1], so a single point must be turned away here.
  if (n < 2) return;
  begin_page();
  close_sequence();
  KWO_GR_ATTR *attr = fill->attr;
  set_pen_and_type(attr, attr->linestyle != g.line_type, attr->color != g.pen);
  // The fill angle arrives in radians and is sent in degrees, unlike the text orientation, which
  // is already in degrees.
  if (fill->style == 1)
    put(4, "FT3,%d,%f;", fill->value.lines.spacing, fill->value.lines.orientation * 180.0 / M_PI);
  else
    put(4, "FT1");
  // PM0 starts recording the outline from the first vertex. The other vertices follow as steps
  // from their predecessors; PM2 closes the outline and FP fills it.
  put(4, "PA;PU%d,%d;PM0;", x[0] + g.x_offset, y[0] + g.y_offset);
  put(4, "PR;PD%d,%d", x[1] - x[0], y[1] - y[0]);
  for (int i = 2; i < n; ++i) put(4, ",%d,%d", x[i] - x[i - 1], y[i] - y[i - 1]);
  g.cur_x = x[n - 1];
  g.cur_y = y[n - 1];
  put(12, ";");
  put(4, "PM2;FP;");
  g.page_has_output = true;
}

void end_page_impl() {
  // A page without output writes nothing and does not advance the page number, so repeated erases
  // leave no blank pages.
  if (g_out.open && g.initialised && g.page_has_output) {
    // The closing instructions must reach a plotter that end_output may have switched off.
    plotter_on();
    close_sequence();
    put(6, "SP0;");
    if (g.eject_mode == 1) put(6, "AF;");
    g.page += 1;
  }
  g.initialised = g.page_has_output = false;
  // The next page's DF resets the plotter, so the cached values are dropped here and pen and line
  // type are sent again. Orientation 0 matches the default text direction.
  g.line_type = g.pen = -1;
  g.char_size = -1.0f;
  g.orientation = 0.0f;
}
void erase(KWO_GR_ATTR *) { end_page_impl(); }

void plotter_off() {
  if (g.plotter_on_off && g_out.open && g.plotter_on) {
    g.plotter_on = false;
    put(3, "\033.Z");
  }
}

void end_output() {
  if (!g_out.open) return;
  close_sequence();
  plotter_off();
}

void close_hp(bool release) {
  if (!g_out.open) return;
  // The page must be finished while the unit is still open; the last sequence and SP0 are written
  // here.
  if (g.initialised) {
    end_page_impl();
    plotter_off();
  }
  kwo_fd::close_file(g_out, &dev(), release);
  g.page = 1;
}

void flush(int, KWO_VARIABLE *[], char *) { kwo_fd::flush(g_out); }

struct Kw {
  int free_required;
  KWO_LONG close_file;
  int eject_given;
  KWO_LONG eject;
  int filename_given;
  KWO_STRING filename;
  KWO_LONG bits;  // INCHES 4, LANDSCAPE 2, PORTRAIT 1
  int output_given;
  KWO_STRING output;
  int onoff_given;
  KWO_LONG onoff;
  int polyfill_given;
  KWO_LONG polyfill;
  KWO_VARIABLE *char_size;
  int xoff_given;
  float xoff;
  int xon_given;
  KWO_LONG xon;
  int xsize_given;
  float xsize;
  int yoff_given;
  float yoff;
  int ysize_given;
  float ysize;
};
// The table stores offsets into Kw in place of addresses, so each call can fill its own local
// structure.
#define O(f) reinterpret_cast<char *>(offsetof(Kw, f))
#define G(f) reinterpret_cast<int *>(offsetof(Kw, f))
KWO_KWDEF g_kw[] = {{"CLOSE_FILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(close_file)},
                    {"EJECT", TYP_LONG, 1, 0, G(eject_given), O(eject)},
                    {"FILENAME", TYP_STRING, 1, 0, G(filename_given), O(filename)},
                    {"INCHES", TYP_LONG, 1, KWO_KWF_VALUE | KWO_KWF_ZERO | 4, nullptr, O(bits)},
                    {"LANDSCAPE", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, O(bits)},
                    {"OUTPUT", TYP_STRING, 1, 0, G(output_given), O(output)},
                    {"PLOTTER_ON_OFF", TYP_LONG, 1, 0, G(onoff_given), O(onoff)},
                    {"POLYFILL", TYP_LONG, 1, KWO_KWF_ZERO, G(polyfill_given), O(polyfill)},
                    {"PORTRAIT", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, O(bits)},
                    {"SET_CHARACTER_SIZE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, O(char_size)},
                    {"XOFFSET", TYP_FLOAT, 1, 0, G(xoff_given), O(xoff)},
                    {"XON_XOFF", TYP_LONG, 1, 0, G(xon_given), O(xon)},
                    {"XSIZE", TYP_FLOAT, 1, 0, G(xsize_given), O(xsize)},
                    {"YOFFSET", TYP_FLOAT, 1, 0, G(yoff_given), O(yoff)},
                    {"YSIZE", TYP_FLOAT, 1, 0, G(ysize_given), O(ysize)},
                    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef O
#undef G

void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE &d = dev();
  Kw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.char_size) kwo_fd::char_size_keyword(kw.char_size, &d);
  if (kw.close_file && g_out.open) close_hp(true);
  // Comes after CLOSE_FILE, so a call with both closes the old file and then opens the new one.
  if (kw.filename_given) open_hp(kwo_fd::text(kw.filename).c_str());
  if (kw.polyfill_given) {
    if (kw.polyfill) {
      d.flags |= 0x820;
      d.ops.polyfill = polyfill;
    } else {
      d.flags &= ~0x820;
      d.ops.polyfill = nullptr;
    }
  }
  // Any other value becomes 0, which also keeps the index into device_help's three texts in range.
  if (kw.eject_given) g.eject_mode = kw.eject == 1 || kw.eject == 2 ? static_cast<int>(kw.eject) : 0;
  if (kw.onoff_given) g.plotter_on_off = kw.onoff != 0;
  if (kw.xon_given) g.xon_xoff = kw.xon != 0;
  // The orientation presets come before the explicit offsets and sizes, which therefore override
  // them. With both orientations given, landscape is applied last and wins. The rotation itself is
  // only sent by the next page setup.
  if (kw.bits & 1) {
    g.landscape = 0;
    g.x_size = d.x_size = d.x_vsize = 7112;
    g.y_size = d.y_size = d.y_vsize = 5080;
    g.x_offset = 127;
    g.y_offset = 4572;
  }
  if (kw.bits & 2) {
    g.landscape = 1;
    g.x_size = d.x_size = d.x_vsize = 9652;
    g.y_size = d.y_size = d.y_vsize = 7112;
    g.x_offset = 254;
    g.y_offset = 508;
  }
  // Units per inch or per centimetre: XSIZE=10 gives 4000, or 10160 with INCHES.
  const double u = (kw.bits & 4) ? 1016.0 : 400.0;
  if (kw.xoff_given) g.x_offset = static_cast<int>(std::trunc(kw.xoff * u));
  if (kw.yoff_given) g.y_offset = static_cast<int>(std::trunc(kw.yoff * u));
  if (kw.xsize_given) g.x_size = d.x_size = d.x_vsize = static_cast<int>(std::trunc(kw.xsize * u));
  if (kw.ysize_given) g.y_size = d.y_size = d.y_vsize = static_cast<int>(std::trunc(kw.ysize * u));
  // A height of zero keeps the previous aspect and avoids the division.
  if (g.y_size != 0) d.aspect = static_cast<float>(g.x_size) / static_cast<float>(g.y_size);
  if (kw.output_given) {
    // The page setup goes first, so the user's text is not undone by DF.
    begin_page();
    put(3, "%s", kwo_fd::text(kw.output).c_str());
  }
}

void device_help(int, KWO_VARIABLE *[]) {
  char b[256];
  kwo_fd::help_file_line(g_out);
  std::snprintf(b, sizeof b, "    Current Page: %d", g.page);
  kwo_fd::help_line(b);
  kwo_fd::help_line(std::string("    Orientation: ") + (g.landscape ? "Landscape" : "Portrait"));
  static const char *const eject[3] = {"No action", "Place plotter offline", "Sheet feeder"};
  kwo_fd::help_line(std::string("    Erase: ") + eject[g.eject_mode] + ".");
  kwo_fd::help_line(std::string("    Polygon Filling: ") + (dev().ops.polyfill ? "Hardware" : "Software") + ".");
  kwo_fd::help_line(std::string("    Turn plotter logically on/off: ") + (g.plotter_on_off ? "Yes" : "No"));
  kwo_fd::help_line(std::string("    Specify xon/xoff flow control: ") + (g.xon_xoff ? "Yes" : "No"));
  std::snprintf(b, sizeof b, "    Offset (X,Y): (%g,%g) cm., (%g,%g) in.", g.x_offset / 400.0, g.y_offset / 400.0,
                g.x_offset / 1016.0, g.y_offset / 1016.0);
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "    Size (X,Y): (%g,%g) cm., (%g,%g) in.", g.x_size / 400.0, g.y_size / 400.0,
                g.x_size / 1016.0, g.y_size / 1016.0);
  kwo_fd::help_line(b);
}

KWO_GR_DEVICE make_hp() {
  g_out.init(75, 120);
  KWO_GR_DEVICE d = kwo_dg::device_record("HP", 7112, 5080, 88, 141, 400.0f, 9, 9, 6, 0x2212, 1.4f);
  d.ops.draw_lines = draw_lines;
  d.ops.draw_text = draw_text;
  d.ops.erase = erase;
  d.ops.end_output_hook = end_output;
  d.ops.flush = flush;
  d.ops.device_keywords = device_keywords;
  d.ops.device_help = device_help;
  return d;
}

// Must stay below g_out, which make_hp initialises: objects in one source file are constructed in
// the order they are defined.
KWO_GR_DEVICE g_dev = make_hp();
KWO_GR_DEVICE &dev() { return g_dev; }

}  // namespace

namespace kwo_dg {
KWO_GR_DEVICE *hp_device() { return &g_dev; }
}  // namespace kwo_dg
