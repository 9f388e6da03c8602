// The PS device: PostScript (and Encapsulated PostScript) documents following
// the Document Structuring Conventions. This file holds the device record,
// its state and DEVICE keywords, the document header, prolog, page set-up and
// trailers, lines, polygons and colour.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "devservices/truetype.h"
#include "ps_int.h"

namespace kwo_ps {

namespace {

// Remembers how far the open document has got, so that the drawing slots write just the PostScript
// still needed. The line, polygon and text slots first call begin_page, which opens the file,
// writes the header and sets up a page where these are still due, and then append operators
// through put. Width, style and colour last written are cached here and forgotten by end_page, so
// the next page states them again. Erase ends a page; closing ends the last page and adds the
// trailer.
State g_state;
kwo_fd::OutFile g_out;

void exit_handler();

void reset_out() { g_out.init(75, 256); }

// Cuts toward zero, so 56.69 becomes 56 and -0.7 becomes 0.
int trunc_int(double v) { return static_cast<int>(std::trunc(v)); }

// The bounding box of the page in points.
void bounding_box(int box[4]) {
  // An encapsulated page starts at 0,0; otherwise the offsets place it. In landscape the x axis
  // runs down the paper, so y_offset is the top edge and the x extent is taken off it: with the
  // landscape defaults, 24130 units are about 684 points and the bottom lies near 738 - 684 = 54.
  // Width and height swap for the same reason.
  State &s = g_state;
  const double k = s.scale * kPtPerUnit;
  const double xw = s.x_size * k, yh = s.y_size * k;
  int llx = 0, lly = 0;
  if (!s.encapsulated) {
    llx = s.x_offset;
    lly = trunc_int(s.y_offset - s.landscape * xw);
  }
  box[0] = llx;
  box[1] = lly;
  box[2] = trunc_int(llx + (s.landscape ? yh : xw));
  box[3] = trunc_int(lly + (s.landscape ? xw : yh));
}

// Opens the file but writes no header; begin_page does that at the first output, so keywords given
// after FILENAME still shape the document. The page count is not cleared here but in
// close_ps_impl.
void open_ps(const char *name) {
  State &s = g_state;
  kwo_fd::open_device_file(g_out, &dev(), name, close_ps, exit_handler);
  s.started = s.page_begun = s.page_has_output = false;
}

// Copies the prolog token by token: comments vanish, lines are refilled,
// the version line and "%+" lines are kept whole.
void copy_prolog() {
  char path[KWO_PATH_BUFSIZE];
  const char *sub[] = {"resource", "fonts", "ps"};
  KWO_FilePathFromDist(0, path, "prolog", "ps", 3, sub);
  KWO_SFILE *f = KWO_SFileOpen(KWO_MSG_NO_UNIT, path, KWO_FA_READ, 0, 0, 0, nullptr, MSG_LONGJMP, nullptr);
  // Stays -1 when the prolog has no "%v" line, which then fails the version test below just as a
  // wrong number does.
  int version = -1;
  char line[1025];
  while (KWO_SFileGets(line, sizeof line, f)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    const char *p = line;
    while (*p) {
      while (*p == ' ' || *p == '\t') ++p;
      if (!*p) break;
      // A "%" counts as a comment when it begins a token, and it ends the line. Within a token it
      // is copied like any other character.
      if (*p == '%') {
        if (p[1] == '+' || p[1] == 'v') {
          put(3, "%s", p);
          if (p[1] == 'v') version = std::atoi(p + 2);
        }
        break;
      }
      // Tokens are cut at blanks and passed on one by one, so the prolog must not rely on the
      // exact run of blanks inside a string.
      const size_t n = std::strcspn(p, " \t");
      put(0, "%.*s", static_cast<int>(n), p);
      p += n;
    }
  }
  KWO_SFileClose(f, 0, nullptr, MSG_RET, nullptr);
  // Tested after the file is closed, so leaving through the message does not keep the prolog open.
  if (version != 5) KWO_Message(KWO_M_PS_BADPROLOG, MSG_LONGJMP);
}

void write_header(const int box[4]) {
  State &s = g_state;
  KWO_USER_INFO info;
  KWO_GetUserInfo(&info);
  // In the formats "%%%%" comes out as the "%%" that opens a structuring comment.
  put(3, "%%!PS-Adobe-3.0%s", s.encapsulated ? " EPSF-3.0" : "");
  put(3, "%%%%BoundingBox: %d %d %d %d", box[0], box[1], box[2], box[3]);
  put(3, "%%%%Title: Graphics produced by %s", "KWO");
  if (KWO_PrefValueKWO_DATAFILE_USER_COMMENTS()) {
    put(1, "%%%%For: %s@%s, ", info.login_name ? info.login_name : "", info.host_name);
    // Continuation lines of a long directory must still be comments, so the channel is lent this
    // prefix. The length below has to match its 8 characters, and both are cleared after the item,
    // or later lines would carry the prefix too.
    static char prefix[] = "%%      ";
    g_out.ctx.leading = prefix;
    g_out.ctx.leading_len = 8;
    put(0x14, "%s", info.current_dir);
    g_out.ctx.leading = nullptr;
    g_out.ctx.leading_len = 0;
  }
  put(3, "%%%%Creator: %s", KWO_VersionBanner());
  put(3, "%%%%CreationDate: %s", info.date);
  put(3, "%%%%DocumentData: Clean7bit");
  if (s.color_mode) put(3, "%%%%Requirements: color");
  put(3, "%%%%LanguageLevel: %d", s.language_level);
  put(3, "%%%%PageOrder: Ascend");
  // The "(atend)" values are known only when the document ends; close_ps_impl writes the page
  // count and page_resources the fonts.
  put(3, "%%%%Pages: (atend)");
  put(3, "%%%%DocumentNeededResources: (atend)");
  put(3, "%%%%EndComments");
  if (s.preview) preview_header();
  put(3, "%%%%BeginProlog");
  // This outer save is undone by the restore in the trailer, outside the save and restore of each
  // page.
  if (!s.encapsulated) put(3, "save");
  copy_prolog();
  put(3, "%%%%EndProlog");
}

void end_page() {
  State &s = g_state;
  // A pending path belongs to this page and must be drawn before the page's trailer and restore.
  end_path();
  // A page on which nothing was drawn gets no trailer and is not counted, so erasing twice in a
  // row adds no blank page.
  if (g_out.open && s.page_begun && s.page_has_output) {
    put(3, "%%%%PageTrailer");
    // Undoes the page set-up in reverse order: first the dictionary opened by "begin", then the
    // save. An encapsulated page has neither a save nor a showpage.
    put(3, "end");
    if (!s.encapsulated) {
      put(3, "restore");
      put(3, "showpage");
    }
    if (!s.pre_data.empty()) {
      // The count is raised further down, so a value other than 0 means that an earlier page of
      // this document is already complete. The message does not stop the preview from being
      // written.
      if (s.pages) KWO_Message(KWO_M_PS_PRENOMULTPAG, MSG_RET);
      preview_write();
    }
    // Supplies the fonts that the page header announced as "(atend)" and clears the page's font
    // marks.
    page_resources(false);
    s.pages += 1;
  }
  s.page_begun = s.page_has_output = false;
  // None of these values can match a real style, colour or width, so the next drawing call writes
  // its attributes afresh instead of relying on those of the ended page.
  s.line_style = -1;
  s.color = -1;
  s.line_width = -1.0f;
}

void close_ps_impl(bool release) {
  State &s = g_state;
  if (!g_out.open) return;
  if (s.started) {
    // Cleared before anything is written, so a second close after an interrupted one goes straight
    // to closing the file instead of repeating the trailer. A file that was opened but not drawn
    // to is closed without header or trailer.
    s.started = false;
    end_page();
    put(3, "%%%%Trailer");
    if (!s.encapsulated) put(3, "restore");
    put(3, "%%%%Pages: %d", s.pages);
    page_resources(true);
    put(3, "%%%%EOF");
    // The binary header of a DOS EPS file records section lengths, which are settled only after
    // the last line of PostScript.
    if (s.preview == 2) preview_dos_header_finish();
  }
  kwo_fd::close_file(g_out, &dev(), release);
  s.warned_vertices = false;
  // The next document numbers its pages from the start and may give the vertex warning once more.
  s.pages = 0;
}

void exit_handler() { kwo_fd::close_at_exit(close_ps); }

// ---- device slots ----

int draw_lines(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr) {
  State &s = g_state;
  const float thick = attr->thick == 0.0f ? 1.0f : attr->thick;
  const bool width_changed = thick != s.line_width;
  int style = static_cast<int>(attr->linestyle);
  if (style < 0 || style > 5) style = 0;
  const bool style_changed = style != s.line_style;
  const bool color_changed = attr->color != s.color;
  begin_page();
  // A path is stroked with the attributes in force when it ends, so it has to end before one of
  // them changes. It is also ended once it has 750 segments, which bounds the length of a path.
  if (s.path_state >= 0 && (s.path_state >= 750 || width_changed || style_changed || color_changed)) end_path();
  if (width_changed) {
    s.line_width = thick;
    put(0, "%g setlinewidth", thick * 10.0);
  }
  if (style_changed) {
    s.line_style = style;
    put(0, "L%d", style);
  }
  if (color_changed) set_color(attr->color);
  // Called before the end points may be exchanged below, so the preview gets the segment as the
  // caller gave it.
  if (!s.pre_data.empty()) preview_line(p0, p1);
  int x0 = p0->i.x, y0 = p0->i.y, x1 = p1->i.x, y1 = p1->i.y;
  if (s.path_state >= 0) {
    // Segments that touch the current point are joined to the open path. One whose far end touches
    // is drawn backwards: with the current point at 100,100, the segment from 50,50 to 100,100 is
    // written as "-50 -50 R" and leaves the current point at 50,50. Any other segment ends the
    // path and starts a new one.
    if (x0 == s.cur_x && y0 == s.cur_y) {
    } else if (x1 == s.cur_x && y1 == s.cur_y) {
      x1 = x0;
      y1 = y0;
    } else {
      end_path();
      put(0, "%d %d M", x0, y0);
      s.path_state = 0;
      s.cur_x = x0;
      s.cur_y = y0;
    }
  } else {
    put(0, "%d %d M", x0, y0);
    s.path_state = 0;
    s.cur_x = x0;
    s.cur_y = y0;
  }
  // A segment of no length adds nothing. If it began the path, path_state stays 0 and end_path
  // later writes the "Z" form for a single point.
  if (x1 != s.cur_x || y1 != s.cur_y) {
    s.path_state += 1;
    // Offsets between two LONG coordinates can exceed LONG (NOCLIP).
    put(0, "%lld %lld R", static_cast<long long>(x1) - s.cur_x, static_cast<long long>(y1) - s.cur_y);
    s.cur_x = x1;
    s.cur_y = y1;
  }
  s.page_has_output = true;
  return 0;
}

void polyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  State &s = g_state;
  if (n < 1) return;
  // The message comes once per document and does not shorten the polygon.
  if (n > 750 && !s.warned_vertices) {
    KWO_Message(KWO_M_PS_TOOMANYVERT, MSG_INFO | KWO_MSG_ATTR_QUIET);
    s.warned_vertices = true;
  }
  begin_page();
  // The polygon builds a path of its own, so pending line segments must not be left in front of
  // it.
  end_path();
  // setpattern belongs to PostScript level 2; at level 1, or without pattern data, the polygon is
  // filled with the plain colour.
  const bool pat = fill->style == 2 && s.language_level == 2 && fill->value.pattern;
  if (pat) {
    pattern(fill->value.pattern, fill->extra.size.width, fill->extra.size.height);
    put(3, "KWOPattern setpattern");
  } else {
    set_color(fill->attr->color);
  }
  put(0, "%d %d M", x[0], y[0]);
  // The first vertex is absolute and the others are steps from the one before: 0,0 then 100,0 then
  // 100,50 gives "0 0 M", "100 0 R", "0 50 R". The 64-bit difference keeps far apart coordinates
  // from overflowing.
  for (int i = 1; i < n; ++i)
    put(0, "%lld %lld R", static_cast<long long>(x[i]) - x[i - 1], static_cast<long long>(y[i]) - y[i - 1]);
  if (!s.pre_data.empty()) preview_polygon(x, y, n, fill);
  put(2, "F");
  if (pat) {
    // The pattern has replaced the current colour in the PostScript, so the cached value is
    // dropped; otherwise set_color could take the colour as already set and write nothing.
    s.color = -1;
    set_color(fill->attr->color);
  }
  s.cur_x = x[n - 1];
  s.cur_y = y[n - 1];
  s.page_has_output = true;
}

void erase_slot(KWO_GR_ATTR *) { end_page(); }

void flush_slot(int, KWO_VARIABLE *[], char *) { kwo_fd::flush(g_out); }

// The same index may now stand for another colour, so the cached one must not suppress the next
// colour operator.
void load_colors(int, int) { g_state.color = -1; }

void rw_pixels(UCHAR *data, KWO_LONG x0, KWO_LONG y0, KWO_LONG nx, KWO_LONG ny, int dir, KWO_TV_REC *tv) {
  if (!dir) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "The PS device has no pixels to read.");
  image(data, x0, y0, nx, ny, dir, tv);
}

// Fills both the reg and the reset_session slot, and through reset_fonts it also gives the font
// table its names. An exception while the document is being closed is swallowed so that the rest
// of the reset still takes place.
void reset() {
  // A reset must not leave a file open on a unit nobody can close: the
  // document is finished and the unit released first.
  try {
    close_ps_impl(true);
  } catch (...) {
  }
  g_state = State();
  reset_out();
  reset_fonts();
  KWO_GR_DEVICE &d = dev();
  // The TrueType font chosen with SET_FONT lives in the device's context.
  KWO_tt_ReleaseContext(&d);
  // These sizes have to agree with the defaults in State and with those passed in make_ps.
  d.x_size = d.x_vsize = 17780;
  d.y_size = d.y_vsize = 12700;
  d.x_ch_size = 222;
  d.y_ch_size = 352;
  d.n_colors = 256;
  d.unit = 0;
  d.aspect = 17780.0f / 12700.0f;
}

// ---- DEVICE keywords ----

struct Kw {
  int free_required;
  KWO_LONG family, style;
  int bpp_given;
  KWO_LONG bpp;
  KWO_LONG close_file;
  int cmyk_given;
  KWO_LONG cmyk;
  int color_given;
  KWO_LONG color;
  int decomposed_given;
  KWO_LONG decomposed;
  int enc_given;
  KWO_LONG encapsulated;
  int filename_given;
  KWO_STRING filename;
  KWO_LONG font_index;
  float font_size;
  KWO_VARIABLE *get_decomposed;
  int glyph_given;
  KWO_LONG glyph_cache;
  KWO_LONG inches;
  int iso_given;
  KWO_LONG iso;
  int landscape_given;
  KWO_LONG landscape;
  int level_given;
  KWO_LONG level;
  int output_given;
  KWO_STRING output;
  int portrait_given;
  KWO_LONG portrait;
  int preview_given;
  KWO_LONG preview;
  int pre_depth_given;
  KWO_LONG pre_depth;
  int pre_res_given;
  KWO_LONG pre_res;
  int pre_x_given;
  float pre_x;
  int pre_y_given;
  float pre_y;
  float scale_factor;
  KWO_VARIABLE *char_size;
  int font_given;
  KWO_STRING font;
  KWO_LONG tt_font;
  int xoff_given;
  float xoff;
  int xsize_given;
  float xsize;
  int yoff_given;
  float yoff;
  int ysize_given;
  float ysize;
};

#define O(f) reinterpret_cast<char *>(offsetof(Kw, f))
#define G(f) reinterpret_cast<int *>(offsetof(Kw, f))
// Family and style keywords carry their number in the low bits and share one field each. The style
// numbers are separate bits, so BOLD (4) and OBLIQUE (1) together are the 5 that kStyles lists.
// SET_FONT and USER_FONT likewise fill the same two fields.
constexpr int FAM = KWO_KWF_VALUE | KWO_KWF_ZERO;
KWO_KWDEF g_kw[] = {
    {"AVANTGARDE", TYP_LONG, 1, FAM | 7, nullptr, O(family)},
    {"BITS_PER_PIXEL", TYP_LONG, 1, 0, G(bpp_given), O(bpp)},
    {"BKMAN", TYP_LONG, 1, FAM | 5, nullptr, O(family)},
    {"BOLD", TYP_LONG, 1, FAM | 4, nullptr, O(style)},
    {"BOOK", TYP_LONG, 1, FAM | 0x40, nullptr, O(style)},
    {"CLOSE_FILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(close_file)},
    {"CMYK", TYP_LONG, 1, 0, G(cmyk_given), O(cmyk)},
    {"COLOR", TYP_LONG, 1, 0, G(color_given), O(color)},
    {"COURIER", TYP_LONG, 1, FAM | 1, nullptr, O(family)},
    {"DECOMPOSED", TYP_LONG, 1, 0, G(decomposed_given), O(decomposed)},
    {"DEMI", TYP_LONG, 1, FAM | 0x20, nullptr, O(style)},
    {"ENCAPSULATED", TYP_LONG, 1, 0, G(enc_given), O(encapsulated)},
    {"FILENAME", TYP_STRING, 1, 0, G(filename_given), O(filename)},
    {"FONT_INDEX", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(font_index)},
    {"FONT_SIZE", TYP_FLOAT, 1, KWO_KWF_ZERO, nullptr, O(font_size)},
    {"GET_DECOMPOSED", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, O(get_decomposed)},
    {"GLYPH_CACHE", TYP_LONG, 1, 0, G(glyph_given), O(glyph_cache)},
    {"HELVETICA", TYP_LONG, 1, FAM | 2, nullptr, O(family)},
    {"INCHES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(inches)},
    {"ISOLATIN1", TYP_LONG, 1, 0, G(iso_given), O(iso)},
    {"ITALIC", TYP_LONG, 1, FAM | 2, nullptr, O(style)},
    {"LANDSCAPE", TYP_LONG, 1, 0, G(landscape_given), O(landscape)},
    {"LANGUAGE_LEVEL", TYP_LONG, 1, 0, G(level_given), O(level)},
    {"LIGHT", TYP_LONG, 1, FAM | 8, nullptr, O(style)},
    {"MEDIUM", TYP_LONG, 1, FAM | 0x80, nullptr, O(style)},
    {"NARROW", TYP_LONG, 1, FAM | 0x10, nullptr, O(style)},
    {"OBLIQUE", TYP_LONG, 1, FAM | 1, nullptr, O(style)},
    {"OUTPUT", TYP_STRING, 1, 0, G(output_given), O(output)},
    {"PALATINO", TYP_LONG, 1, FAM | 9, nullptr, O(family)},
    {"PORTRAIT", TYP_LONG, 1, 0, G(portrait_given), O(portrait)},
    {"PREVIEW", TYP_LONG, 1, 0, G(preview_given), O(preview)},
    {"PRE_DEPTH", TYP_LONG, 1, 0, G(pre_depth_given), O(pre_depth)},
    {"PRE_RESOLUTION", TYP_LONG, 1, 0, G(pre_res_given), O(pre_res)},
    {"PRE_XSIZE", TYP_FLOAT, 1, 0, G(pre_x_given), O(pre_x)},
    {"PRE_YSIZE", TYP_FLOAT, 1, 0, G(pre_y_given), O(pre_y)},
    {"SCALE_FACTOR", TYP_FLOAT, 1, KWO_KWF_ZERO, nullptr, O(scale_factor)},
    {"SCHOOLBOOK", TYP_LONG, 1, FAM | 4, nullptr, O(family)},
    {"SET_CHARACTER_SIZE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, O(char_size)},
    {"SET_FONT", TYP_STRING, 1, 0, G(font_given), O(font)},
    {"SYMBOL", TYP_LONG, 1, FAM | 6, nullptr, O(family)},
    {"TIMES", TYP_LONG, 1, FAM | 3, nullptr, O(family)},
    {"TT_FONT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, O(tt_font)},
    {"USER_FONT", TYP_STRING, 1, 0, G(font_given), O(font)},
    {"XOFFSET", TYP_FLOAT, 1, 0, G(xoff_given), O(xoff)},
    {"XSIZE", TYP_FLOAT, 1, 0, G(xsize_given), O(xsize)},
    {"YOFFSET", TYP_FLOAT, 1, 0, G(yoff_given), O(yoff)},
    {"YSIZE", TYP_FLOAT, 1, 0, G(ysize_given), O(ysize)},
    {"ZAPFCHANCERY", TYP_LONG, 1, FAM | 8, nullptr, O(family)},
    {"ZAPFDINGBATS", TYP_LONG, 1, FAM | 10, nullptr, O(family)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef O
#undef G

void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk) {
  State &s = g_state;
  KWO_GR_DEVICE &d = dev();
  Kw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.char_size) kwo_fd::char_size_keyword(kw.char_size, &d);
  // Closing comes before the file name and the other settings, so the old document ends with the
  // settings it was made with, and one call can close it and open the next.
  if (kw.close_file && g_out.open) close_ps(true);
  if (kw.filename_given) open_ps(kwo_fd::text(kw.filename).c_str());
  if (kw.cmyk_given) s.cmyk = kw.cmyk;
  if (kw.color_given) s.color_mode = kw.color;
  if (kw.decomposed_given) s.decomposed = kw.decomposed;
  if (kw.enc_given) s.encapsulated_keyword = kw.encapsulated;
  if (kw.bpp_given) s.bits_per_pixel = kw.bpp;
  // Read after DECOMPOSED has been stored, so a call with both keywords gets the new value back.
  if (kw.get_decomposed) kwo_fd::store_long(kw.get_decomposed, s.decomposed ? 1 : 0);
  if (kw.decomposed_given) d.n_colors = s.decomposed ? 16777216 : 256;
  if (kw.preview_given) s.preview = kw.preview;
  preview_keywords(kw.pre_depth_given, kw.pre_depth, kw.pre_res_given, kw.pre_res, kw.pre_x_given, kw.pre_x,
                   kw.pre_y_given, kw.pre_y, kw.inches != 0, s.preview);
  // PORTRAIT decides when both are given, and PORTRAIT=0 means landscape. Either keyword also puts
  // offsets and sizes back to the defaults of the orientation, which is why this stands before the
  // explicit offsets and sizes.
  if (kw.landscape_given || kw.portrait_given) {
    s.landscape = kw.landscape_given && kw.landscape != 0;
    if (kw.portrait_given) s.landscape = kw.portrait == 0;
    s.x_offset = 54;
    if (s.landscape) {
      s.y_offset = 738;
      s.x_size = d.x_size = d.x_vsize = 24130;
      s.y_size = d.y_size = d.y_vsize = 17780;
    } else {
      s.y_offset = 360;
      s.x_size = d.x_size = d.x_vsize = 17780;
      s.y_size = d.y_size = d.y_vsize = 12700;
    }
  }
  // Offsets are kept in points and sizes in device units. XOFFSET=2 is 56.69 points and is stored
  // as 56; XSIZE=7 with INCHES is 7 * 2540 = 17780 units.
  const double pts = kw.inches ? 72.0 : 28.346457, units = kw.inches ? 2540.0 : 1000.0;
  if (kw.xoff_given) s.x_offset = trunc_int(kw.xoff * pts);
  if (kw.yoff_given) s.y_offset = trunc_int(kw.yoff * pts);
  if (kw.xsize_given) s.x_size = d.x_size = d.x_vsize = trunc_int(kw.xsize * units);
  if (kw.ysize_given) s.y_size = d.y_size = d.y_vsize = trunc_int(kw.ysize * units);
  if (kw.scale_factor != 0.0f) s.scale = kw.scale_factor;
  if (kw.level_given) {
    s.language_level = kw.level;
    if (kw.level != 1 && kw.level != 2) {
      KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_RET, "LANGUAGE_LEVEL; Defaulting to 2");
      s.language_level = 2;
    }
  }
  // CMYK output needs a level 2 operator, so switching it on overrides a LANGUAGE_LEVEL=1 of the
  // same call.
  if (kw.cmyk_given && s.cmyk) s.language_level = 2;
  font_keywords(kw.glyph_given, kw.glyph_cache, kw.font_size, kw.family, kw.style, kw.font_given, kwo_fd::text(kw.font), kw.tt_font,
                kw.font_index, kw.iso_given, kw.iso);
  // Rounds up to a depth that PostScript images accept: 3 becomes 4, 5 and above become 8, and 0
  // or less becomes 1.
  s.bits_per_pixel = s.bits_per_pixel <= 1 ? 1 : s.bits_per_pixel == 2 ? 2 : s.bits_per_pixel <= 4 ? 4 : 8;
  if (d.y_vsize != 0) d.aspect = static_cast<float>(d.x_vsize) / static_cast<float>(d.y_vsize);
  // Handled last, so a page begun for this text already follows the other keywords of the call.
  // Marking output makes end_page finish and count a page that holds nothing else.
  if (kw.output_given) {
    begin_page();
    put(3, "%s", kwo_fd::text(kw.output).c_str());
    s.page_has_output = true;
  }
}

void device_help(int, KWO_VARIABLE *[]) {
  State &s = g_state;
  char b[512];
  // The font map may change whether the font can be re-encoded, which the encoding line below
  // reports, so it is read first if the font has not been looked up.
  if (s.isolatin1 && !font_looked_up(s.font)) read_font_map();
  kwo_fd::help_file_line(g_out);
  std::snprintf(b, sizeof b, "    Mode: %s, %sEncapsulated, %s Preview %s, Color %s", s.landscape ? "Landscape" : "Portrait",
                s.encapsulated_keyword ? "" : "Non-", s.preview == 2 ? "EPSF" : "EPSI",
                s.encapsulated_keyword && s.preview ? "Enabled" : "Disabled", s.color_mode ? "Enabled" : "Disabled");
  kwo_fd::help_line(b);
  kwo_fd::help_line(std::string("    Input Color Mode: ") + (s.decomposed ? "Decomposed" : "Gray/Indexed"));
  kwo_fd::help_line(std::string("    Output Color Model: ") + (s.cmyk ? "CMYK" : "RGB"));
  std::snprintf(b, sizeof b, "    Offset (X,Y): (%g,%g) cm., (%g,%g) in.", s.x_offset / 28.346456692913385,
                s.y_offset / 28.346456692913385, s.x_offset / 72.0, s.y_offset / 72.0);
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "    Size (X,Y): (%g,%g) cm., (%g,%g) in.", s.x_size / 1000.0, s.y_size / 1000.0,
                s.x_size / 2540.0, s.y_size / 2540.0);
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "    Scale Factor: %g", s.scale);
  kwo_fd::help_line(b);
  // The preview size is kept in pixels; dividing by the resolution gives inches, so 128 pixels at
  // 72 per inch are 1.78 inches or 4.52 cm.
  const double pr = s.preview_resolution;
  std::snprintf(b, sizeof b, "    Preview Size (X,Y): (%g,%g) cm., (%g,%g) in.", s.pre_w / pr * 2.54, s.pre_h / pr * 2.54,
                s.pre_w / pr, s.pre_h / pr);
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "    Preview Depth: %d bits per pixel", s.preview_depth);
  kwo_fd::help_line(b);
  std::snprintf(b, sizeof b, "    Font Size: %g", s.font_size);
  kwo_fd::help_line(b);
  const bool re = font_reencodable(s.font);
  kwo_fd::help_line(std::string("    Font Encoding: ") +
                    (re ? (s.isolatin1 ? "ISOLatin1" : "AdobeStandard") : "FontSpecific"));
  kwo_fd::help_line(std::string("    Font: ") + font_name(s.font) + "\tTrueType Font: " +
                    (s.tt_font_name.empty() ? "<default>" : s.tt_font_name));
  std::snprintf(b, sizeof b, "    # bits per image pixel: %d", s.bits_per_pixel);
  kwo_fd::help_line(b);
  kwo_fd::help_line("    Font Mapping:");
  // Prints the mappings in pairs, !3 with !4 up to !19 with !20, where mapping n is kept in
  // font_map[n - 3]. The extra blank lines up the one-digit numbers with the two-digit ones.
  for (int i = 3; i <= 19; i += 2) {
    std::snprintf(b, sizeof b, "        %s(!%d) %-25s %s(!%d) %-25s", i <= 9 ? " " : "", i, font_name(s.font_map[i - 3]),
                  i + 1 <= 8 ? " " : "", i + 1, font_name(s.font_map[i - 2]));
    kwo_fd::help_line(b);
  }
}

// Slots that are not assigned here keep what device_record put into them.
KWO_GR_DEVICE make_ps() {
  KWO_GR_DEVICE d = kwo_dg::device_record("PS", 17780, 12700, 222, 352, 1000.0f, 256, 256, 1, 0x41237, 1.4f);
  d.ops.draw_lines = draw_lines;
  d.ops.draw_text = draw_text;
  d.ops.erase = erase_slot;
  d.ops.polyfill = polyfill;
  d.ops.flush = flush_slot;
  d.ops.load_colors = load_colors;
  d.ops.rw_pixels = rw_pixels;
  d.ops.device_keywords = device_keywords;
  d.ops.device_help = device_help;
  d.ops.reg = reset;
  d.ops.reset_session = reset;
  return d;
}

KWO_GR_DEVICE g_dev = make_ps();

}  // namespace

State &st() { return g_state; }
kwo_fd::OutFile &out() { return g_out; }
KWO_GR_DEVICE &dev() { return g_dev; }

void put(int flags, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  KWO_PoutVa(&g_out.ctx, flags, fmt, ap);
  va_end(ap);
}

void close_ps(bool release) { close_ps_impl(release); }

void end_path() {
  State &s = g_state;
  // Above 0, path_state counts the segments written; 0 means that just a move was written, and -1
  // that no path is open, in which case nothing is written. Callers may therefore end a path
  // without checking first.
  if (s.path_state > 0)
    put(0, "D");
  else if (s.path_state == 0)
    put(0, "Z");
  s.path_state = -1;
}

void begin_page() {
  State &s = g_state;
  // Returns at once on a page already begun, so changes of orientation, offset, size or scale take
  // effect with the next page.
  if (g_out.open && s.started && s.page_begun) return;
  if (!g_out.open) open_ps(kwo_fd::default_name("ps").c_str());
  // Copied from the keyword at the start of a page, so changing ENCAPSULATED while the page is
  // open cannot unbalance its save and restore.
  s.encapsulated = s.encapsulated_keyword != 0;
  if (s.preview && !s.started) preview_prepare();
  // The binary header has to be the first thing in the file, ahead of the "%!PS" line.
  if (s.preview == 2 && !s.started) preview_dos_header_start();
  int box[4];
  bounding_box(box);
  if (!s.started) {
    s.started = true;
    write_header(box);
  }
  if (!s.page_begun) {
    // Set before the set-up is written because select_font at its end writes the font only when a
    // page has begun.
    s.page_begun = true;
    s.page_has_output = false;
    s.path_state = -1;
    // The first number is a label counted from 0, the second the position counted from 1, so the
    // first page is "%%Page: 0 1".
    put(1, "%%%%Page: %d %d", s.pages, s.pages + 1);
    if (s.color_mode) put(3, "%%%%PageRequirements: color");
    put(3, "%%%%PageResources: (atend)");
    put(3, "%%%%PageOrientation: %s", s.landscape ? "Landscape" : "Portrait");
    put(1, "%%%%PageBoundingBox: %d %d %d %d", box[0], box[1], box[2], box[3]);
    put(1, "%%%%BeginPageSetup");
    if (!s.encapsulated) put(3, "save");
    put(1, "$%s_DICT begin", "KWO");
    if (!s.encapsulated)
      put(0, "%d %d translate", s.x_offset, s.y_offset);
    else if (s.landscape)
      // Rotated, the drawing hangs down from the translation: start at the
      // top of the bounding box so that the box encloses it.
      put(0, "0 %d translate", box[3]);
    // Comes after the translation, whose offsets are in points. From here on coordinates are
    // device units: at scale 1 this writes "0.0283465 dup scale".
    put(0, "%g dup scale", s.scale * kPtPerUnit);
    if (s.landscape) put(0, "270 rotate");
    put(0, "MITERLIMIT");
    select_font(s.font);
    put(3, "%%%%EndPageSetup");
  }
}

void color_components(int i, double &r, double &g, double &b) {
  // Does no range check; the index must lie within the colour table, and set_color clamps it to 0
  // to 255 before calling.
  const KWO_COLOR_MAP *m = KWO_ColorMapAddr();
  r = m->r[i] / 255.0;
  g = m->g[i] / 255.0;
  b = m->b[i] / 255.0;
}

void set_color(KWO_LONG c) {
  State &s = g_state;
  if (c == s.color) return;
  s.color = c;
  float r = 0, g = 0, b = 0;
  int i = 0;
  // A decomposed colour holds red in the low byte, then green, then blue, so 0x0000FF is pure red.
  // Otherwise the value is a table index, clamped at both ends.
  if (s.decomposed) {
    r = static_cast<float>((c & 0xFF) / 255.0);
    g = static_cast<float>(((c >> 8) & 0xFF) / 255.0);
    b = static_cast<float>(((c >> 16) & 0xFF) / 255.0);
  } else {
    i = c < 0 ? 0 : c > 255 ? 255 : static_cast<int>(c);
  }
  // Without colour output an index is used directly as the grey level, not looked up in the colour
  // table: 128 gives "0.502 K". A decomposed colour is weighted, so pure red gives 0.300.
  if (!s.color_mode) {
    put(0, "%.3f K", s.decomposed ? 0.3 * r + 0.59 * g + 0.11 * b : i / 255.0);
    return;
  }
  if (!s.decomposed) {
    double dr, dg, db;
    color_components(i, dr, dg, db);
    r = static_cast<float>(dr);
    g = static_cast<float>(dg);
    b = static_cast<float>(db);
  }
  if (!s.cmyk) {
    put(0, "%.3f %.3f %.3f setrgbcolor", r, g, b);
    return;
  }
  // The part common to all three inks moves to black and the rest is rescaled: 0.5, 0.25, 0 gives
  // k = 0.5 and the inks 0, 0.5 and 1. For pure black k is 1, the division by 1 - k is skipped and
  // all four values are written as 1.
  const double k = std::min(1.0 - r, std::min(1.0 - g, 1.0 - b));
  double cc = 1, mm = 1, yy = 1;
  if (k != 1.0) {
    cc = (1 - r - k) / (1 - k);
    mm = (1 - g - k) / (1 - k);
    yy = (1 - b - k) / (1 - k);
  }
  put(0, "%.3f %.3f %.3f %.3f setcmykcolor", cc, mm, yy, k);
}

}  // namespace kwo_ps

namespace kwo_dg {
KWO_GR_DEVICE *ps_device() { return &kwo_ps::dev(); }
}  // namespace kwo_dg
