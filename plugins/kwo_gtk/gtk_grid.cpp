// The painted widgets: tables (cell grid and headers) and trees drawn with
// cairo and Pango from the model's paint lists, their input as actions,
// the table's in-place editor as a GtkEntry that shows the model's editor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "gtk_int.h"
#include "wincontrols/gview_grid.h"
#include "widgets/propsheet.h"
#include "wintoolkit/metrics.h"

namespace kg {

namespace {

struct Grid {
  Shown *s = nullptr;
  GtkWidget *area = nullptr;
  GtkWidget *vbar = nullptr, *hbar = nullptr;
  gulong vbar_id = 0, hbar_id = 0;
  GtkWidget *entry = nullptr;  // table grid: the in-place editor
  bool tree = false;
  bool sheet = false;  // a property sheet: painted from the model, its editors in gtk_propsheet.cpp
  // Pointer state.
  bool pressed = false;
  int press_x = 0, press_y = 0;
  KWO_LONG last_col = -1, last_row = -1;
  bool resizing = false;
  KWO_LONG resize_col = -1;
  int resize_left = 0;
  bool dragging = false;  // a tree drag
  // The last press, to tell a double click at its second press.
  guint32 press_time = 0;
  guint press_button = 0;
  bool skip_double = false;
  KWO_LONG view_left = -1, view_top = -1;  // the view last shown
  int bar_x = 0, bar_y = 0;                // a sheet's bars begin at its value grid
  // What a table window was last seen to show: a change notice repaints
  // only the cells that differ from it.
  struct Cell {
    KWO_LONG x, y, w, h, col, row, align, state, font;
    KWO_ULONG fg, bg;
    std::string text;
    bool operator==(const Cell &o) const {
      return x == o.x && y == o.y && w == o.w && h == o.h && col == o.col && row == o.row && align == o.align &&
             state == o.state && font == o.font && fg == o.fg && bg == o.bg && text == o.text;
    }
  };
  struct Shot {
    bool valid = false;
    KWO_LONG width = 0, height = 0;
    KWO_ULONG colors[5] = {};
    std::vector<std::string> fonts;
    std::vector<Cell> cells;
  } shot;
};

// The grid windows of each table widget: a change shown in one (the view
// scrolled) repaints the others.
std::unordered_map<KWO_ULONG, std::vector<Shown *>> g_tables;

Grid *grid_of(Shown *s) { return s ? static_cast<Grid *>(s->data) : nullptr; }

// The tree whose drag holds the pointer. The grab a button press begins
// shows no cursor set after it began, so a drag holds a grab of its own,
// taken again with each cursor the drag asks for.
Grid *g_drag_grid = nullptr;

void drag_grab(Grid *g, GdkCursor *cursor) {
  GdkWindow *gw = gtk_widget_get_window(g->area);
  if (!gw || display_lost()) return;
  g_drag_grid = g;
  gdk_seat_grab(gdk_display_get_default_seat(gdk_window_get_display(gw)), gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE,
                cursor, nullptr, nullptr, nullptr);
}

void drag_ungrab(Grid *g) {
  if (g_drag_grid != g) return;
  g_drag_grid = nullptr;
  if (!display_lost()) gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
}

void set_rgb(cairo_t *cr, KWO_ULONG c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0);
}
void fill(cairo_t *cr, KWO_ULONG c, double x, double y, double w, double h) {
  set_rgb(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}
// A one-pixel line through pixel centres.
void hline(cairo_t *cr, double x0, double x1, double y) {
  cairo_move_to(cr, x0, y + 0.5);
  cairo_line_to(cr, x1 + 1, y + 0.5);
}
void vline(cairo_t *cr, double x, double y0, double y1) {
  cairo_move_to(cr, x + 0.5, y0);
  cairo_line_to(cr, x + 0.5, y1 + 1);
}

PangoFontDescription *font_desc(const KWO_GRID_FONT &f) {
  PangoFontDescription *d = pango_font_description_new();
  pango_font_description_set_family(d, f.family ? f.family : "DejaVu Sans");
  pango_font_description_set_absolute_size(d, static_cast<double>(f.pixels) * PANGO_SCALE);
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp<int>(f.weight, 100, 1000)));
  pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

// The characters of numbers, laid out from glyphs measured once per font:
// a table's cells are mostly numbers, and a full layout of each (itemized,
// shaped, broken into lines) is most of a paint.
constexpr char kFastChars[] = " +-.,0123456789eE";

struct FastFont {
  bool ok = false;
  bool upright = false;  // ink inside the advance (not italic): text inside its box needs no clip
  cairo_scaled_font_t *scaled = nullptr;
  PangoGlyphInfo glyph[128]{};
  int height = 0;       // the layout's logical height, pixels
  double baseline = 0;  // from the layout's top, pixels
};
std::unordered_map<PangoFont *, FastFont> g_fast;  // each key holds a reference

// The glyph of each character as a layout of it alone gives it; good only
// when a layout of every pair of them gives the same glyphs and advances
// (no kerning, no ligature among them) in this one font.
FastFont fast_font_make(PangoLayout *layout, PangoFont *font) {
  FastFont f;
  PangoLayout *ref = pango_layout_copy(layout);
  auto glyphs_of = [&](const std::string &text, std::vector<PangoGlyphInfo> *out) {
    pango_layout_set_text(ref, text.c_str(), static_cast<int>(text.size()));
    PangoLayoutLine *line = pango_layout_get_line_readonly(ref, 0);
    out->clear();
    for (GSList *r = line ? line->runs : nullptr; r; r = r->next) {
      const auto *run = static_cast<PangoGlyphItem *>(r->data);
      if (run->item->analysis.font != font) return false;
      for (int i = 0; i < run->glyphs->num_glyphs; ++i) out->push_back(run->glyphs->glyphs[i]);
    }
    return pango_layout_get_line_count(ref) == 1 && out->size() == text.size();
  };
  std::vector<PangoGlyphInfo> g;
  bool ok = true;
  for (const char *c = kFastChars; *c && ok; ++c) {
    ok = glyphs_of(std::string(1, *c), &g) && !(g[0].glyph & PANGO_GLYPH_UNKNOWN_FLAG) && g[0].glyph != PANGO_GLYPH_EMPTY &&
         g[0].geometry.x_offset == 0 && g[0].geometry.y_offset == 0;
    if (ok) f.glyph[static_cast<unsigned char>(*c)] = g[0];
  }
  std::string pairs;
  for (const char *a = kFastChars; *a; ++a)
    for (const char *b = kFastChars; *b; ++b) pairs += *a, pairs += *b;
  if (ok && glyphs_of(pairs, &g)) {
    for (size_t i = 0; i < pairs.size() && ok; ++i) {
      const PangoGlyphInfo &want = f.glyph[static_cast<unsigned char>(pairs[i])];
      ok = g[i].glyph == want.glyph && g[i].geometry.width == want.geometry.width && g[i].geometry.x_offset == 0 &&
           g[i].geometry.y_offset == 0;
    }
    pango_layout_set_text(ref, "0", 1);
    int w = 0;
    pango_layout_get_pixel_size(ref, &w, &f.height);
    f.baseline = pango_layout_get_baseline(ref) / static_cast<double>(PANGO_SCALE);
    f.scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));  // owned by the font
    const PangoFontDescription *d = pango_layout_get_font_description(layout);
    f.upright = d && pango_font_description_get_style(d) == PANGO_STYLE_NORMAL;
    f.ok = ok && f.scaled;
  }
  g_object_unref(ref);
  return f;
}

// A font of a paint list: its description, and the measured glyphs of the
// font it loads to (looked up at its first text of a paint).
struct TextFont {
  PangoFontDescription *desc = nullptr;
  bool looked = false;
  PangoFont *font = nullptr;
  const FastFont *fast = nullptr;
};

// The measured glyphs of the layout's font when the text has only those
// characters; else null (the text is laid out).
const FastFont *fast_font(PangoLayout *layout, TextFont &tf, const char *text) {
  for (const char *c = text; *c; ++c)
    if (*c & 0x80 || !std::strchr(kFastChars, *c)) return nullptr;
  if (!tf.looked) {
    tf.looked = true;
    PangoFont *font = pango_context_load_font(pango_layout_get_context(layout), tf.desc);
    if (!font) return nullptr;
    auto it = g_fast.find(font);
    if (it == g_fast.end()) it = g_fast.emplace(g_object_ref(font), fast_font_make(layout, font)).first;
    g_object_unref(font);
    tf.font = it->first;
    tf.fast = it->second.ok ? &it->second : nullptr;
  }
  return tf.fast;
}

// Glyphs of unclipped texts kept to be drawn together, by font and colour:
// the texts of a paint list lie in boxes that do not overlap.
struct GlyphRun {
  cairo_scaled_font_t *font;
  KWO_ULONG fg;
  std::vector<cairo_glyph_t> glyphs;
};
using Glyphs = std::vector<GlyphRun>;

void draw_glyphs(cairo_t *cr, Glyphs &batch) {
  for (GlyphRun &r : batch) {
    set_rgb(cr, r.fg);
    cairo_set_scaled_font(cr, r.font);
    cairo_show_glyphs(cr, r.glyphs.data(), static_cast<int>(r.glyphs.size()));
  }
  batch.clear();
}

// Plain text in a box: align 0 left, 1 centred, 2 right, centred vertically,
// clipped to the box.
void draw_text(cairo_t *cr, Glyphs &batch, PangoLayout *layout, TextFont &tf, const char *text, KWO_ULONG fg, int x,
               int y, int w, int h, int align) {
  if (!text || !*text || w <= 0 || h <= 0) return;
  pango_layout_set_font_description(layout, tf.desc);
  const FastFont *fast = fast_font(layout, tf, text);
  cairo_glyph_t glyphs[64];
  int n = 0, tw = 0, th = 0;
  if (fast && (n = static_cast<int>(std::strlen(text))) <= 64) {
    int width = 0;
    for (int i = 0; i < n; ++i) {
      const PangoGlyphInfo &g = fast->glyph[static_cast<unsigned char>(text[i])];
      glyphs[i].index = g.glyph;
      glyphs[i].x = width / static_cast<double>(PANGO_SCALE);
      width += g.geometry.width;
    }
    tw = PANGO_PIXELS_CEIL(width), th = fast->height;
  } else {
    fast = nullptr;
    pango_layout_set_text(layout, text, -1);
    pango_layout_get_pixel_size(layout, &tw, &th);
  }
  const int pad = 2;
  int tx = x + pad;
  if (align == 2) tx = x + w - pad - tw;
  else if (align == 1) tx = x + (w - tw) / 2;
  const int ty = y + (h - th) / 2;
  // Upright text well inside the box cannot reach out of it.
  const bool clip = !fast || !fast->upright || tx < x + 1 || tx + tw > x + w - 1 || ty < y || ty + th > y + h;
  // Placed as the layout places them: the glyphs of one run on its baseline.
  if (fast)
    for (int i = 0; i < n; ++i) glyphs[i].x += tx, glyphs[i].y = ty + fast->baseline;
  if (!clip) {
    auto run = std::find_if(batch.begin(), batch.end(),
                            [&](const GlyphRun &r) { return r.font == fast->scaled && r.fg == fg; });
    if (run == batch.end()) run = batch.insert(batch.end(), GlyphRun{fast->scaled, fg, {}});
    run->glyphs.insert(run->glyphs.end(), glyphs, glyphs + n);
    return;
  }
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  set_rgb(cr, fg);
  if (fast) {
    cairo_set_scaled_font(cr, fast->scaled);
    cairo_show_glyphs(cr, glyphs, n);
  } else {
    cairo_move_to(cr, tx, ty);
    pango_cairo_show_layout(cr, layout);
  }
  cairo_restore(cr);
}

void focus_rect(cairo_t *cr, KWO_ULONG color, int x, int y, int w, int h) {
  cairo_save(cr);
  set_rgb(cr, color);
  cairo_set_line_width(cr, 1);
  const double dash[] = {1, 1};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

std::vector<TextFont> fonts_of(const KWO_GRID_PAINT *p) {
  std::vector<TextFont> out(static_cast<size_t>(std::max<KWO_LONG>(p->nfonts, 0)));
  for (size_t i = 0; i < out.size(); ++i) out[i].desc = font_desc(p->fonts[i]);
  return out;
}
void free_fonts(std::vector<TextFont> &f) {
  for (TextFont &t : f) pango_font_description_free(t.desc);
}

void paint_cells(cairo_t *cr, PangoLayout *layout, const KWO_GRID_PAINT *p, std::vector<TextFont> &fonts,
                 bool has_focus) {
  Glyphs batch;
  const bool header = p->kind != KWO_GP_TABLE_GRID;
  cairo_set_line_width(cr, 1);
  if (!header) {
    // The grid's cells do not overlap and each one's text is clipped inside
    // its lines: the fills, then all lines as one path, then the texts.
    for (KWO_LONG i = 0; i < p->ncells; ++i) {
      const KWO_GRID_CELL &c = p->cells[i];
      // Under the editor the cell is blank: the editor's text is the model's.
      const KWO_ULONG bg = (c.state & KWO_GP_EDITING) ? p->background : c.bg;
      if (bg != p->background) fill(cr, bg, c.x, c.y, c.w, c.h);  // the window's background is under it
    }
    set_rgb(cr, p->line_color);
    for (KWO_LONG i = 0; i < p->ncells; ++i) {
      const KWO_GRID_CELL &c = p->cells[i];
      hline(cr, c.x, c.x + c.w - 1, c.y + c.h - 1);
      vline(cr, c.x + c.w - 1, c.y, c.y + c.h - 1);
    }
    cairo_stroke(cr);
  }
  for (KWO_LONG i = 0; i < p->ncells; ++i) {
    const KWO_GRID_CELL &c = p->cells[i];
    if (header) {
      fill(cr, c.bg, c.x, c.y, c.w, c.h);
      // A raised header cell, light top and left and dark right and bottom;
      // pressed (the other way round) while its whole line is selected.
      const bool pressed = c.state & KWO_GP_SELECTED;
      set_rgb(cr, pressed ? p->box_color : p->edge_light);
      hline(cr, c.x, c.x + c.w - 1, c.y);
      vline(cr, c.x, c.y, c.y + c.h - 1);
      cairo_stroke(cr);
      set_rgb(cr, pressed ? p->edge_light : p->box_color);
      hline(cr, c.x, c.x + c.w - 1, c.y + c.h - 1);
      vline(cr, c.x + c.w - 1, c.y, c.y + c.h - 1);
      cairo_stroke(cr);
    }
    if (c.font >= 0 && c.font < static_cast<KWO_LONG>(fonts.size()) && !(c.state & KWO_GP_EDITING))
      draw_text(cr, batch, layout, fonts[static_cast<size_t>(c.font)], c.text, c.fg, c.x, c.y, c.w - 1, c.h - 1,
                static_cast<int>(c.align));
  }
  draw_glyphs(cr, batch);
  for (KWO_LONG i = 0; i < p->ncells; ++i) {
    const KWO_GRID_CELL &c = p->cells[i];
    if ((c.state & KWO_GP_CURRENT) && has_focus && !(c.state & KWO_GP_EDITING))
      focus_rect(cr, c.fg, c.x, c.y, c.w - 1, c.h - 1);
  }
}

void paint_tree(cairo_t *cr, PangoLayout *layout, const KWO_GRID_PAINT *p, std::vector<TextFont> &fonts,
                bool has_focus) {
  Glyphs batch;
  cairo_set_line_width(cr, 1);
  for (KWO_LONG i = 0; i < p->nlines; ++i) {
    const KWO_GRID_LINE &l = p->lines[i];
    cairo_save(cr);
    set_rgb(cr, l.color);
    if (l.dotted) {
      const double dash[] = {1, 1};
      cairo_set_dash(cr, dash, 2, (l.x0 + l.y0) & 1 ? 1 : 0);
    }
    if (l.y0 == l.y1) hline(cr, l.x0, l.x1, l.y0);
    else vline(cr, l.x0, l.y0, l.y1);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  TextFont *fd = fonts.empty() ? nullptr : &fonts[0];
  for (KWO_LONG i = 0; i < p->nitems; ++i) {
    const KWO_GRID_ITEM &it = p->items[i];
    if (it.state & KWO_GP_FOLDER) {
      // The expand box: framed, a bar across, and a bar down while closed
      // with nodes in it.
      const int bx = static_cast<int>(it.box_x), by = static_cast<int>(it.box_y);
      fill(cr, p->background, bx, by, 9, 9);
      set_rgb(cr, p->box_color);
      cairo_rectangle(cr, bx + 0.5, by + 0.5, 8, 8);
      cairo_stroke(cr);
      set_rgb(cr, p->line_color);
      hline(cr, bx + 2, bx + 6, by + 4);
      if ((it.state & KWO_GP_HAS_CHILDREN) && !(it.state & KWO_GP_EXPANDED)) vline(cr, bx + 4, by + 2, by + 6);
      cairo_stroke(cr);
    }
    if (it.state & KWO_GP_CHECKBOX) {
      const int cx = static_cast<int>(it.check_x + 1), cy = static_cast<int>(it.check_y + 1);
      fill(cr, 0xFFFFFF, cx, cy, 13, 13);
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
      cairo_rectangle(cr, cx + 0.5, cy + 0.5, 12, 12);
      cairo_stroke(cr);
      if (it.check_state == 2) {
        cairo_save(cr);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, cx + 3, cy + 6.5);
        cairo_line_to(cr, cx + 5.5, cy + 9);
        cairo_line_to(cr, cx + 10, cy + 3.5);
        cairo_stroke(cr);
        cairo_restore(cr);
      } else if (it.check_state == 3) {
        fill(cr, 0x000000, cx + 3, cy + 3, 7, 7);
      }
    }
    if (it.image && it.image_w > 0 && it.image_h > 0) {
      cairo_surface_t *img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(it.image_w),
                                                        static_cast<int>(it.image_h));
      unsigned char *data = cairo_image_surface_get_data(img);
      const int stride = cairo_image_surface_get_stride(img);
      for (int y = 0; y < it.image_h; ++y) {
        auto *row = reinterpret_cast<guint32 *>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < it.image_w; ++x) row[x] = static_cast<guint32>(it.image[y * it.image_w + x]);
      }
      cairo_surface_mark_dirty(img);
      cairo_set_source_surface(cr, img, static_cast<double>(it.image_x), static_cast<double>(it.y));
      cairo_paint(cr);
      cairo_surface_destroy(img);
    }
    // The label: its box (2 pixels wider) in the highlight when selected or
    // the focused caret, the text 2 pixels in.
    const int lx = static_cast<int>(it.label_x), lw = static_cast<int>(it.label_w) + 2;
    const int ly = static_cast<int>(it.y), lh = static_cast<int>(it.h);
    const bool caret = (it.state & KWO_GP_CURRENT) && has_focus && !(it.state & KWO_GP_INSENSITIVE);
    const KWO_ULONG bg = caret ? p->highlight : it.bg, fg = caret ? p->highlight_text : it.fg;
    if (bg != p->background) fill(cr, bg, lx, ly, lw, lh);
    if (fd) draw_text(cr, batch, layout, *fd, it.text, fg, lx, ly, lw, lh, 0);
  }
  draw_glyphs(cr, batch);
}

Grid::Shot shot_of(Grid *g);

gboolean on_draw(GtkWidget *area, cairo_t *cr, gpointer data) {
  Shown *s = static_cast<Shown *>(data);
  GdkRectangle clip{0, 0, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area)};
  gdk_cairo_get_clip_rectangle(cr, &clip);
  // A table window's first frame is what later notices are compared with.
  if (Grid *g = grid_of(s); g && !g->tree && !g->shot.valid) g->shot = shot_of(g);
  const KWO_GRID_PAINT *p = KWO_GridPaintList(s->handle, clip.x, clip.y, clip.width, clip.height);
  if (!p || p->kind == KWO_GP_NONE) return FALSE;
  fill(cr, p->background, clip.x, clip.y, clip.width, clip.height);
  std::vector<TextFont> fonts = fonts_of(p);
  PangoLayout *layout = pango_cairo_create_layout(cr);
  const bool focus = gtk_widget_has_focus(area);
  if (p->kind == KWO_GP_TREE) paint_tree(cr, layout, p, fonts, focus);
  else paint_cells(cr, layout, p, fonts, focus);
  if (p->kind == KWO_GP_PROPSHEET) sheet_paint_samples(cr, layout, p);
  g_object_unref(layout);
  free_fonts(fonts);
  return TRUE;
}

// ---- showing the model: scroll bars and the editor

void set_adjustment(GtkWidget *bar, gulong id, double value, double upper, double page) {
  GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(bar));
  g_signal_handler_block(adj, id);
  page = std::max(1.0, std::min(page, upper));
  gtk_adjustment_configure(adj, value, 0, std::max(upper, 1.0), 1, page, page);
  g_signal_handler_unblock(adj, id);
}

void show_editor(Grid *g, const KWO_GRID_PAINT *p) {
  if (!g->entry) return;
  if (!p->editing) {
    if (gtk_widget_get_visible(g->entry)) {
      const bool had = gtk_widget_has_focus(g->entry);
      gtk_widget_hide(g->entry);
      if (had) gtk_widget_grab_focus(g->area);
    }
    return;
  }
  place_move(g->s->outer, g->entry, static_cast<int>(p->edit_x), static_cast<int>(p->edit_y),
             static_cast<int>(std::max<KWO_LONG>(p->edit_w - 1, 1)), static_cast<int>(std::max<KWO_LONG>(p->edit_h - 1, 1)));
  if (p->edit_font >= 0 && p->edit_font < p->nfonts) {
    PangoFontDescription *fd = font_desc(p->fonts[p->edit_font]);
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(fd));
    gtk_entry_set_attributes(GTK_ENTRY(g->entry), attrs);
    pango_attr_list_unref(attrs);
    pango_font_description_free(fd);
  }
  if (!gtk_widget_get_visible(g->entry)) {
    gtk_widget_show(g->entry);
    gtk_widget_grab_focus(g->entry);
  }
  // The editor shows the model's text and selection (the caret at its end).
  gtk_entry_set_text(GTK_ENTRY(g->entry), p->edit_text ? p->edit_text : "");
  const glong n = g_utf8_strlen(p->edit_text ? p->edit_text : "", -1);
  const char *t = p->edit_text ? p->edit_text : "";
  const int bytes = static_cast<int>(std::strlen(t));
  auto chars = [&](KWO_LONG byte) {
    return static_cast<gint>(g_utf8_pointer_to_offset(t, t + std::clamp<KWO_LONG>(byte, 0, bytes)));
  };
  const gint a = std::min<gint>(chars(p->edit_sel_start), static_cast<gint>(n));
  const gint b = std::min<gint>(chars(p->edit_sel_start + p->edit_sel_len), static_cast<gint>(n));
  gtk_editable_select_region(GTK_EDITABLE(g->entry), a, b);
}

// Reads the table's view again: the scroll bars and the editor follow it.
// Answers whether the view moved since it was last shown, as far as this
// window shows it.
bool sync_table(Grid *g) {
  const KWO_GRID_PAINT *p = KWO_GridPaintList(g->s->handle, 0, 0, 0, 0);
  if (!p || p->kind == KWO_GP_NONE) return false;
  const bool left = p->left_col != g->view_left, top = p->top_row != g->view_top;
  g->view_left = p->left_col, g->view_top = p->top_row;
  if (g->vbar) set_adjustment(g->vbar, g->vbar_id, static_cast<double>(p->top_row), static_cast<double>(p->rows),
                              static_cast<double>(p->vis_rows));
  if (g->hbar) set_adjustment(g->hbar, g->hbar_id, static_cast<double>(p->left_col), static_cast<double>(p->cols),
                              static_cast<double>(p->vis_cols));
  if (p->kind == KWO_GP_TABLE_GRID) show_editor(g, p);
  // A header shows one direction of the view: only its move changes it.
  return p->kind == KWO_GP_TABLE_COL_HEADER ? left : p->kind == KWO_GP_TABLE_ROW_HEADER ? top : left || top;
}

// The table window's picture as the model has it now.
Grid::Shot shot_of(Grid *g) {
  Grid::Shot n;
  const int w = gtk_widget_get_allocated_width(g->area), h = gtk_widget_get_allocated_height(g->area);
  const KWO_GRID_PAINT *p = KWO_GridShownList(g->s->handle, 0, 0, w, h);
  if (!p || p->kind == KWO_GP_NONE) return n;
  n.valid = true;
  n.width = w, n.height = h;
  const KWO_ULONG colors[5] = {p->background, p->line_color, p->box_color, p->edge_light, p->highlight};
  std::copy(colors, colors + 5, n.colors);
  for (KWO_LONG i = 0; i < p->nfonts; ++i) {
    const KWO_GRID_FONT &f = p->fonts[i];
    n.fonts.push_back(std::string(f.family ? f.family : "") + "/" + std::to_string(f.pixels) + "/" +
                      std::to_string(f.weight) + "/" + std::to_string(f.italic));
  }
  n.cells.reserve(static_cast<size_t>(p->ncells));
  for (KWO_LONG i = 0; i < p->ncells; ++i) {
    const KWO_GRID_CELL &c = p->cells[i];
    n.cells.push_back({c.x, c.y, c.w, c.h, c.col, c.row, c.align, c.state, c.font, c.fg, c.bg, c.text ? c.text : ""});
  }
  return n;
}

// Queues the repaint of what changed in a table window since it was last
// compared: nothing, the cells that differ, or the whole window when its
// layout or colours did.
void repaint_changes(Grid *g) {
  Grid::Shot now = shot_of(g);
  const Grid::Shot &was = g->shot;
  bool whole = !now.valid || !was.valid || now.width != was.width || now.height != was.height ||
               !std::equal(now.colors, now.colors + 5, was.colors) || now.fonts != was.fonts ||
               now.cells.size() != was.cells.size();
  std::vector<size_t> changed;
  for (size_t i = 0; !whole && i < now.cells.size(); ++i) {
    const Grid::Cell &a = now.cells[i], &b = was.cells[i];
    if (a.x != b.x || a.y != b.y || a.w != b.w || a.h != b.h) whole = true;
    else if (!(a == b)) changed.push_back(i);
  }
  if (whole) {
    gtk_widget_queue_draw(g->area);
  } else {
    // A cell's grid lines and focus frame lie on its edges: one pixel more round it.
    for (size_t i : changed) {
      const Grid::Cell &c = now.cells[i];
      gtk_widget_queue_draw_area(g->area, static_cast<int>(c.x) - 1, static_cast<int>(c.y) - 1,
                                 static_cast<int>(c.w) + 2, static_cast<int>(c.h) + 2);
    }
  }
  g->shot = std::move(now);
}

// A table window's view and picture after a notice.
void show_table_changes(Grid *g) {
  sync_table(g);
  repaint_changes(g);
}

void refresh_widget(KWO_ULONG widget) {
  auto it = g_tables.find(widget);
  if (it == g_tables.end()) return;
  for (Shown *s : it->second) {
    if (Grid *g = grid_of(s)) show_table_changes(g);
  }
}

// Sends an action of a grid window; a table's windows then show what the
// model made of it (a tree hears of it as its window's change).
int send_grid(Grid *g, const KWO_GUI_ACTION &a) {
  const KWO_ULONG widget = g->s->widget;
  const bool tree = g->tree;
  const int taken = send(a);
  if (!tree) refresh_widget(widget);  // looked up again: the action may have destroyed it
  return taken;
}

KWO_GUI_ACTION grid_action(Grid *g, int kind) {
  KWO_GUI_ACTION a = action(kind, g->tree ? 0 : g->s->widget, g->s->handle);
  a.column = a.row = -1;
  return a;
}

// ---- input

// An action of a pointer button at the event's point.
KWO_GUI_ACTION button_action(Grid *g, int kind, const GdkEventButton *e) {
  KWO_GUI_ACTION a = grid_action(g, kind);
  a.x = static_cast<KWO_INT>(e->x), a.y = static_cast<KWO_INT>(e->y);
  a.button = static_cast<KWO_INT>(button_code(e->button));
  a.modifiers = static_cast<KWO_INT>(modifiers_of(e->state));
  return a;
}

// A double click is told at its second press, as the press it is (GDK
// reports that press first and the double click after it).
int press_kind(Grid *g, const GdkEventButton *e) {
  if (e->type == GDK_2BUTTON_PRESS) {
    const bool told = g->skip_double;
    g->skip_double = false;
    return told ? 0 : KWO_GA_DOUBLE_CLICK;
  }
  if (e->type != GDK_BUTTON_PRESS) return 0;
  guint time = 400;
  gint distance = 5;
  g_object_get(gtk_widget_get_settings(g->area), "gtk-double-click-time", &time, "gtk-double-click-distance",
               &distance, nullptr);
  const bool second = g->press_button == e->button && g->press_time && e->time - g->press_time <= time &&
                      std::abs(static_cast<int>(e->x) - g->press_x) <= distance &&
                      std::abs(static_cast<int>(e->y) - g->press_y) <= distance;
  if (second) {
    g->press_time = 0;
    g->skip_double = true;
    return KWO_GA_DOUBLE_CLICK;
  }
  g->press_time = e->time ? e->time : 1;
  g->press_button = e->button;
  g->press_x = static_cast<int>(e->x), g->press_y = static_cast<int>(e->y);
  return KWO_GA_PRESS;
}

gboolean on_press(GtkWidget *w, GdkEventButton *e, gpointer data) {
  Grid *g = grid_of(static_cast<Shown *>(data));
  if (!g) return FALSE;
  if (!gtk_widget_has_focus(g->area) && !(g->entry && gtk_widget_has_focus(g->entry))) gtk_widget_grab_focus(g->area);
  const int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
  const int kind = press_kind(g, e);
  if (!kind) return TRUE;
  KWO_GUI_ACTION a = button_action(g, kind, e);
  if (!g->tree) {
    KWO_LONG col = -1, row = -1, edge = 0;
    if (KWO_GridHitCell(g->s->handle, x, y, &col, &row, &edge) != 2) return TRUE;
    if (edge && kind == KWO_GA_PRESS && e->button == 1) {
      // A column's edge in the header: its new width is sent at the release.
      g->resizing = true;
      g->resize_col = col;
      g->resize_left = static_cast<int>(KWO_GridColumnLeft(g->s->handle, col));
      return TRUE;
    }
    a.column = static_cast<KWO_INT>(col), a.row = static_cast<KWO_INT>(row);
    g->last_col = col, g->last_row = row;
  }
  if (kind == KWO_GA_PRESS && e->button == 1) g->pressed = true;
  send_grid(g, a);
  (void)w;
  return TRUE;
}

// The shown window under the root point (x, y) and the point in it.
Shown *shown_at(GtkWidget *from, int x, int y, int *lx, int *ly) {
  GdkDevice *dev = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(from)));
  int wx = 0, wy = 0;
  GdkWindow *gw = gdk_device_get_window_at_position(dev, &wx, &wy);
  gpointer user = nullptr;
  if (gw) gdk_window_get_user_data(gw, &user);
  for (GtkWidget *w = user ? GTK_WIDGET(user) : nullptr; w; w = gtk_widget_get_parent(w)) {
    Shown *s = shown_of(w);
    if (!s || !s->control) continue;
    int tx = 0, ty = 0;
    if (!gtk_widget_translate_coordinates(from, s->control, x, y, &tx, &ty)) return nullptr;
    *lx = tx, *ly = ty;
    return s;
  }
  return nullptr;
}

void drag_to(Grid *g, int kind, int x, int y, guint state) {
  int lx = -1, ly = -1;
  Shown *t = shown_at(g->area, x, y, &lx, &ly);
  KWO_GUI_ACTION a = action(kind, 0, t ? t->handle : g->s->handle);
  a.x = static_cast<KWO_INT>(t ? lx : -1), a.y = static_cast<KWO_INT>(t ? ly : -1);
  a.modifiers = static_cast<KWO_INT>(modifiers_of(state));
  a.button = 1;
  if (kind == KWO_GA_DROP && !t) a.window = g->s->handle;  // let go outside our windows
  send(a);
}

gboolean on_motion(GtkWidget *, GdkEventMotion *e, gpointer data) {
  Grid *g = grid_of(static_cast<Shown *>(data));
  if (!g || !g->pressed || !(e->state & GDK_BUTTON1_MASK)) return FALSE;
  const int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
  if (g->tree) {
    if (!g->dragging) {
      if (!gtk_drag_check_threshold(g->area, g->press_x, g->press_y, x, y)) return TRUE;
      KWO_GUI_ACTION a = grid_action(g, KWO_GA_DRAG_START);
      a.x = static_cast<KWO_INT>(g->press_x), a.y = static_cast<KWO_INT>(g->press_y);
      a.modifiers = static_cast<KWO_INT>(modifiers_of(e->state));
      if (!send(a)) {
        g->pressed = false;  // not draggable: the press was a click
        return TRUE;
      }
      g->dragging = true;
      drag_grab(g, gdk_window_get_cursor(gtk_widget_get_window(g->area)));
    }
    drag_to(g, KWO_GA_DRAG_MOVE, x, y, e->state);
    return TRUE;
  }
  if (g->resizing) return TRUE;
  KWO_LONG col = -1, row = -1, edge = 0;
  if (KWO_GridHitCell(g->s->handle, x, y, &col, &row, &edge) != 2) return TRUE;
  if (col == g->last_col && row == g->last_row) return TRUE;
  g->last_col = col, g->last_row = row;
  KWO_GUI_ACTION a = grid_action(g, KWO_GA_POINTER_MOVE);
  a.x = static_cast<KWO_INT>(x), a.y = static_cast<KWO_INT>(y);
  a.column = static_cast<KWO_INT>(col), a.row = static_cast<KWO_INT>(row);
  a.button = static_cast<KWO_INT>(buttons_of(e->state));
  a.modifiers = static_cast<KWO_INT>(modifiers_of(e->state));
  send_grid(g, a);
  return TRUE;
}

gboolean on_release(GtkWidget *, GdkEventButton *e, gpointer data) {
  Grid *g = grid_of(static_cast<Shown *>(data));
  if (!g || e->type != GDK_BUTTON_RELEASE) return FALSE;
  const int x = static_cast<int>(e->x), y = static_cast<int>(e->y);
  if (g->dragging && e->button == 1) {
    g->dragging = g->pressed = false;
    drag_to(g, KWO_GA_DROP, x, y, e->state);
    drag_ungrab(g);
    return TRUE;
  }
  if (g->resizing && e->button == 1) {
    g->resizing = false;
    KWO_GUI_ACTION a = grid_action(g, KWO_GA_RESIZE);
    a.column = static_cast<KWO_INT>(g->resize_col), a.row = -1;
    a.width = static_cast<KWO_INT>(std::max(0, x - g->resize_left));
    send_grid(g, a);
    return TRUE;
  }
  const bool was = g->pressed;
  if (e->button == 1) g->pressed = false;
  if (e->button == 3) {
    // The right button's release asks for the context menu: a table's at
    // the point in its frame with the cell under it, a tree's at the point.
    KWO_GUI_ACTION c = button_action(g, KWO_GA_CONTEXT_CLICK, e);
    c.x = static_cast<KWO_INT>(x + (g->tree ? 0 : g->s->x)), c.y = static_cast<KWO_INT>(y + (g->tree ? 0 : g->s->y));
    if (!g->tree) {
      KWO_LONG col = -1, row = -1, edge = 0;
      KWO_GridHitCell(g->s->handle, x, y, &col, &row, &edge);
      c.column = static_cast<KWO_INT>(col), c.row = static_cast<KWO_INT>(row);
    }
    send_grid(g, c);
    return TRUE;
  }
  KWO_GUI_ACTION a = button_action(g, KWO_GA_RELEASE, e);
  if (!g->tree) {
    // Released outside every cell: the release belongs to the last cell.
    KWO_LONG col = -1, row = -1, edge = 0;
    if (KWO_GridHitCell(g->s->handle, x, y, &col, &row, &edge) != 2) {
      if (!was) return TRUE;
      col = g->last_col, row = g->last_row;
    }
    a.column = static_cast<KWO_INT>(col), a.row = static_cast<KWO_INT>(row);
  }
  send_grid(g, a);
  return TRUE;
}

gboolean on_grab_broken(GtkWidget *w, GdkEvent *e, gpointer data) {
  Grid *g = grid_of(static_cast<Shown *>(data));
  // The drag's own grab taking over the press's is no break.
  if (g && g->dragging && e->grab_broken.grab_window != gtk_widget_get_window(w)) {
    g->dragging = g->pressed = false;
    drag_ungrab(g);
    send(grid_action(g, KWO_GA_DRAG_CANCEL));
  }
  return FALSE;
}

gboolean on_scroll(GtkWidget *, GdkEventScroll *e, gpointer data) {
  Grid *g = grid_of(static_cast<Shown *>(data));
  if (!g) return FALSE;
  int notches = 0;
  if (e->direction == GDK_SCROLL_UP) notches = 1;
  else if (e->direction == GDK_SCROLL_DOWN) notches = -1;
  else if (e->direction == GDK_SCROLL_SMOOTH) notches = e->delta_y < 0 ? 1 : e->delta_y > 0 ? -1 : 0;
  if (!notches) return TRUE;
  KWO_GUI_ACTION a = grid_action(g, KWO_GA_WHEEL);
  a.index = static_cast<KWO_INT>(notches);
  a.x = static_cast<KWO_INT>(e->x), a.y = static_cast<KWO_INT>(e->y);
  a.modifiers = static_cast<KWO_INT>(modifiers_of(e->state));
  send_grid(g, a);
  return TRUE;
}

// Pasted text reaches the table's editor as the model's paste, once the
// desktop hands it over (the grid may have gone by then).
void on_paste_text(GtkClipboard *, const gchar *text, gpointer data) {
  Shown *s = shown(static_cast<KWO_WINDOW>(reinterpret_cast<uintptr_t>(data)));
  Grid *g = grid_of(s);
  if (!g || !text || display_lost()) return;
  KWO_GUI_ACTION a = grid_action(g, KWO_GA_PASTE);
  a.text = text;
  send_grid(g, a);
}

bool is_paste(const GdkEventKey *e) {
  const bool ctrl = e->state & GDK_CONTROL_MASK, shift = e->state & GDK_SHIFT_MASK;
  return (ctrl && (e->keyval == GDK_KEY_v || e->keyval == GDK_KEY_V)) ||
         (shift && (e->keyval == GDK_KEY_Insert || e->keyval == GDK_KEY_KP_Insert));
}

// Keys go to the model, never into GTK's own editing: a key name, then the
// typed character for the table.
gboolean on_key(GtkWidget *, GdkEventKey *e, gpointer data) {
  Grid *g = grid_of(static_cast<Shown *>(data));
  if (!g) return FALSE;
  if (!g->tree && e->type == GDK_KEY_PRESS && g->entry && gtk_widget_get_visible(g->entry) && is_paste(e)) {
    gtk_clipboard_request_text(gtk_widget_get_clipboard(g->area, GDK_SELECTION_CLIPBOARD), on_paste_text,
                               reinterpret_cast<gpointer>(static_cast<uintptr_t>(g->s->handle)));
    return TRUE;
  }
  const char *name = gdk_keyval_name(e->keyval);
  if (!name) return FALSE;
  const bool press = e->type == GDK_KEY_PRESS;
  KWO_GUI_ACTION a = grid_action(g, KWO_GA_KEY);
  a.text = name;
  a.flag = press ? 1 : 0;
  a.modifiers = static_cast<KWO_INT>(modifiers_of(e->state));
  send_grid(g, a);
  if (press && !g->tree && !(e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
    const gunichar ch = gdk_keyval_to_unicode(e->keyval);
    if (ch >= 0x20 && ch != 0x7F) {
      char buf[8] = {0};
      g_unichar_to_utf8(ch, buf);
      KWO_GUI_ACTION t = grid_action(g, KWO_GA_TEXT);
      t.text = buf;
      send_grid(g, t);
    }
  }
  return TRUE;
}

// The editor takes no clicks of its own: its caret and text are the model's.
gboolean on_entry_button(GtkWidget *, GdkEventButton *, gpointer) { return TRUE; }

void sheet_shown(Shown *s);

// A scroll bar moved by the user: the new top row (first item) or left
// column of the view.
void on_bar(GtkAdjustment *adj, gpointer data) {
  Grid *g = grid_of(static_cast<Shown *>(data));
  if (!g) return;
  const bool vertical = g->vbar && adj == gtk_range_get_adjustment(GTK_RANGE(g->vbar));
  const auto value = static_cast<KWO_INT>(std::lround(gtk_adjustment_get_value(adj)));
  KWO_GUI_ACTION a = grid_action(g, KWO_GA_SCROLL);
  a.flag = vertical ? 1 : 0;
  (vertical ? a.y : a.x) = value;
  if (!g->sheet) {
    send_grid(g, a);
    return;
  }
  // A sheet's rows follow the thumb's share of its track (0 to the
  // adjustment's upper less its page).
  if (vertical)
    a.index = static_cast<KWO_INT>(
        std::lround(gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj) - gtk_adjustment_get_lower(adj)));
  Shown *s = g->s;
  send(a);
  sheet_shown(s);
}

// A scroll bar whose moves go to the model, put in the grid's place.
GtkWidget *bar_new(Shown *s, GtkOrientation o, gulong *id) {
  GtkWidget *bar = gtk_scrollbar_new(o, nullptr);
  *id = g_signal_connect(gtk_range_get_adjustment(GTK_RANGE(bar)), "value-changed", G_CALLBACK(on_bar), s);
  place_put(s->outer, bar, 0, 0, 1, 1);
  return bar;
}

// ---- the area's slots

// Where the drawing area and the scroll bars lie in the window.
void lay_out(Grid *g, int w, int h) {
  const int vb = g->vbar && gtk_widget_get_visible(g->vbar) ? KWO_WinSystemMetric(KWO_SM_CXVSCROLL) : 0;
  const int hb = g->hbar && gtk_widget_get_visible(g->hbar) ? KWO_WinSystemMetric(KWO_SM_CYHSCROLL) : 0;
  place_move(g->s->outer, g->area, 0, 0, std::max(w - vb, 1), std::max(h - hb, 1));
  if (g->vbar) place_move(g->s->outer, g->vbar, std::max(w - vb, 0), g->bar_y, vb, std::max(h - hb - g->bar_y, 1));
  if (g->hbar) place_move(g->s->outer, g->hbar, g->bar_x, std::max(h - hb, 0), std::max(w - vb - g->bar_x, 1), hb);
}

// A sheet's scroll bars show as its view has them, beside its value grid,
// at the view's first row and column.
void sync_sheet(Grid *g) {
  if (!g->vbar || !g->hbar) return;
  const KWO_GRID_PAINT *p = KWO_GridPaintList(g->s->handle, 0, 0, 0, 0);
  if (!p || p->kind != KWO_GP_PROPSHEET) return;
  const bool v = p->vscroll != 0, h = p->hscroll != 0;
  if (v != static_cast<bool>(gtk_widget_get_visible(g->vbar)) ||
      h != static_cast<bool>(gtk_widget_get_visible(g->hbar)) || g->bar_x != p->bar_x || g->bar_y != p->bar_y) {
    gtk_widget_set_visible(g->vbar, v);
    gtk_widget_set_visible(g->hbar, h);
    g->bar_x = static_cast<int>(p->bar_x), g->bar_y = static_cast<int>(p->bar_y);
    lay_out(g, g->s->w, g->s->h);
  }
  if (v)
    set_adjustment(g->vbar, g->vbar_id, static_cast<double>(p->top_row), static_cast<double>(p->rows),
                   static_cast<double>(p->vis_rows));
  if (h)
    set_adjustment(g->hbar, g->hbar_id, static_cast<double>(p->left_col), static_cast<double>(p->cols),
                   static_cast<double>(p->vis_cols));
}

// A sheet after its view may have moved: the cells that changed, the bars
// and the open editor follow.
void sheet_shown(Shown *s) {
  Grid *g = grid_of(s);
  if (!g) return;
  repaint_changes(g);
  sync_sheet(g);
  sheet_follow(s);
}

// A tree's scroll bar shows while its items do not all fit, at the
// model's first visible item.
void sync_tree(Grid *g) {
  if (!g->vbar) return;
  const KWO_GRID_PAINT *p = KWO_GridPaintList(g->s->handle, 0, 0, 0, 0);
  if (!p || p->kind != KWO_GP_TREE) return;
  const bool need = p->total_items > p->page_items;
  if (need != static_cast<bool>(gtk_widget_get_visible(g->vbar))) {
    gtk_widget_set_visible(g->vbar, need);
    lay_out(g, g->s->w, g->s->h);
  }
  if (need)
    set_adjustment(g->vbar, g->vbar_id, static_cast<double>(p->first_item), static_cast<double>(p->total_items),
                   static_cast<double>(p->page_items));
}

void grid_changed(Shown *s, const KWO_VWINDOW *) {
  if (Grid *g = grid_of(s)) {
    if (g->tree) {
      sync_tree(g);
      gtk_widget_queue_draw(g->area);
    } else {
      show_table_changes(g);
      if (g->sheet) sheet_follow(s);  // a reloaded value reaches the open editor
    }
  }
}

void grid_damaged(Shown *s, int x, int y, int w, int h) {
  Grid *g = grid_of(s);
  if (!g) return;
  if (g->tree) {
    gtk_widget_queue_draw_area(g->area, x, y, w, h);
    return;
  }
  if (g->sheet) {
    sheet_shown(s);
    return;
  }
  // The damage may come with a new view (the bars follow) or new cells: each
  // of the table's windows repaints what of it differs from what it shows.
  (void)x, (void)y, (void)w, (void)h;
  auto it = g_tables.find(s->widget);
  if (it == g_tables.end()) return;
  for (Shown *o : it->second)
    if (Grid *og = grid_of(o)) show_table_changes(og);
}

void grid_moved(Shown *s, const KWO_VWINDOW *v) {
  Grid *g = grid_of(s);
  if (!g) return;
  lay_out(g, v->w, v->h);
  if (g->sheet) sheet_shown(s);
}

void grid_destroyed(Shown *s) {
  Grid *g = grid_of(s);
  if (!g) return;
  if (g->sheet) sheet_forget(s);
  drag_ungrab(g);
  auto it = g_tables.find(s->widget);
  if (it != g_tables.end()) {
    auto &v = it->second;
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
    if (v.empty()) g_tables.erase(it);
  }
  delete g;
  s->data = nullptr;
}

const AreaOps kGridOps = {grid_changed, grid_damaged, grid_moved, grid_destroyed};

// The table's frame shows nothing of its own here; what the model reports
// on it (the editor opened, a value set) is shown by its grid windows.
void frame_changed(Shown *frame, const KWO_VWINDOW *) { grid_frame_changed(frame); }
const AreaOps kFrameOps = {frame_changed, nullptr, nullptr, nullptr};

// The corner between the headers (left of the column header, above the
// row header) is a button of the frame: its click is the model's (-1, -1).
gboolean on_frame_release(GtkWidget *w, GdkEventButton *e, gpointer) {
  Shown *frame = shown_of(w);
  if (!frame || e->button != 1 || e->type != GDK_BUTTON_RELEASE) return FALSE;
  auto it = g_tables.find(frame->widget);
  if (it == g_tables.end()) return FALSE;
  const Shown *col_header = nullptr, *row_header = nullptr;
  for (const Shown *o : it->second) {
    if (o->role == KWO_GV_TABLE_COL_HEADER) col_header = o;
    if (o->role == KWO_GV_TABLE_ROW_HEADER) row_header = o;
  }
  if (!col_header || !row_header || e->x >= col_header->x || e->y >= row_header->y) return FALSE;
  KWO_GUI_ACTION a = action(KWO_GA_RELEASE, frame->widget, 0);
  a.column = a.row = -1;
  a.button = 1;
  a.modifiers = static_cast<KWO_INT>(modifiers_of(e->state));
  send(a);
  refresh_widget(frame->widget);
  return TRUE;
}

const char kEntryCss[] = "entry { min-height: 0; padding: 0 1px; margin: 0; border-width: 0; border-radius: 0;"
                         " box-shadow: none; background: transparent; }";

void connect_input(GtkWidget *w, Shown *s) {
  g_signal_connect(w, "button-press-event", G_CALLBACK(on_press), s);
  g_signal_connect(w, "button-release-event", G_CALLBACK(on_release), s);
  g_signal_connect(w, "motion-notify-event", G_CALLBACK(on_motion), s);
  g_signal_connect(w, "scroll-event", G_CALLBACK(on_scroll), s);
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_key), s);
  g_signal_connect(w, "key-release-event", G_CALLBACK(on_key), s);
  g_signal_connect(w, "grab-broken-event", G_CALLBACK(on_grab_broken), s);
}

}  // namespace

void grid_drag_cursor(GdkCursor *cursor) {
  if (g_drag_grid) drag_grab(g_drag_grid, cursor);
}

void grid_frame_changed(Shown *frame) {
  if (frame) refresh_widget(frame->widget);
}

// A click on a property sheet chooses the row under the pointer (the
// column of the component clicked, the first for the names) and opens the
// editor of a value cell; a right click asks for the context event.
gboolean on_sheet_press(GtkWidget *area, GdkEventButton *e, gpointer data) {
  Shown *s = static_cast<Shown *>(data);
  if (e->type == GDK_BUTTON_PRESS && e->button == 3) {
    KWO_GUI_ACTION a = action(KWO_GA_CONTEXT_CLICK, s->widget, s->handle);
    a.x = static_cast<KWO_INT>(e->x), a.y = static_cast<KWO_INT>(e->y);
    a.button = 4;
    send(a);
    return TRUE;
  }
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
  gtk_widget_grab_focus(area);
  if (Grid *g = grid_of(s); g && KWO_WinPropSheetOverDivider(s->widget, static_cast<KWO_INT>(e->x),
                                                                static_cast<KWO_INT>(e->y))) {
    // The name column's divider: dragged until the button is let go.
    g->resizing = true;
    drag_grab(g, gdk_window_get_cursor(gtk_widget_get_window(area)));
    return TRUE;
  }
  const KWO_GRID_PAINT *p = KWO_GridShownList(s->handle, static_cast<KWO_LONG>(e->x), static_cast<KWO_LONG>(e->y), 1, 1);
  if (!p || p->kind != KWO_GP_PROPSHEET) return TRUE;
  for (KWO_LONG i = 0; i < p->ncells; ++i) {
    const KWO_GRID_CELL c = p->cells[i];  // the list is built anew by the repaint below
    if (c.row < 0 || e->x < c.x || e->x >= c.x + c.w || e->y < c.y || e->y >= c.y + c.h) continue;
    KWO_GUI_ACTION a = action(KWO_GA_CLICK, s->widget, s->handle);
    a.index = static_cast<int>(c.row);
    a.flag = c.col < 0 ? 0 : static_cast<int>(c.col);
    a.column = c.col < 0 ? -1 : 0;  // a name: Shift and Ctrl mark several rows
    a.modifiers = modifiers_of(e->state);
    send(a);
    sheet_shown(s);
    // The list may have changed under the click: the editor reads the cell anew.
    if (c.col >= 0) sheet_open_editor(s, c);
    else sheet_focus_current(s);
    break;
  }
  return TRUE;
}

// Over the name column's divider the pointer shows the resize cursor; while
// it is dragged the divider follows the pointer.
gboolean on_sheet_motion(GtkWidget *area, GdkEventMotion *e, gpointer data) {
  Shown *s = static_cast<Shown *>(data);
  Grid *g = grid_of(s);
  if (!g) return FALSE;
  if (g->resizing) {
    KWO_GUI_ACTION a = action(KWO_GA_DRAG_MOVE, s->widget, s->handle);
    a.x = static_cast<KWO_INT>(e->x), a.y = static_cast<KWO_INT>(e->y);
    send(a);
    sheet_shown(s);
    return TRUE;
  }
  GdkWindow *gw = gtk_widget_get_window(area);
  if (!gw || display_lost()) return FALSE;
  const bool over = KWO_WinPropSheetOverDivider(s->widget, static_cast<KWO_INT>(e->x), static_cast<KWO_INT>(e->y));
  GdkCursor *c = over ? gdk_cursor_new_from_name(gdk_window_get_display(gw), "col-resize") : nullptr;
  gdk_window_set_cursor(gw, c);
  if (c) g_object_unref(c);
  return FALSE;
}

gboolean on_sheet_release(GtkWidget *, GdkEventButton *e, gpointer data) {
  Shown *s = static_cast<Shown *>(data);
  Grid *g = grid_of(s);
  if (!g || !g->resizing || e->button != 1) return FALSE;
  g->resizing = false;
  drag_ungrab(g);
  KWO_GUI_ACTION a = action(KWO_GA_DROP, s->widget, s->handle);
  a.x = static_cast<KWO_INT>(e->x), a.y = static_cast<KWO_INT>(e->y);
  send(a);
  sheet_shown(s);
  return TRUE;
}

// The wheel over a sheet scrolls its rows; the open editor follows its cell.
gboolean on_sheet_scroll(GtkWidget *, GdkEventScroll *e, gpointer data) {
  Shown *s = static_cast<Shown *>(data);
  int notches = 0;
  if (e->direction == GDK_SCROLL_UP) notches = 1;
  else if (e->direction == GDK_SCROLL_DOWN) notches = -1;
  else if (e->direction == GDK_SCROLL_SMOOTH) notches = e->delta_y < 0 ? 1 : e->delta_y > 0 ? -1 : 0;
  if (!notches) return FALSE;
  KWO_GUI_ACTION a = action(KWO_GA_WHEEL, s->widget, s->handle);
  a.index = static_cast<KWO_INT>(notches);
  a.modifiers = static_cast<KWO_INT>(modifiers_of(e->state));
  send(a);
  sheet_shown(s);
  return TRUE;
}

// A sheet made insensitive, or under a base made so, repaints whole: the
// model paints it grey.
void on_sheet_state(GtkWidget *area, GtkStateFlags was, gpointer) {
  if (gtk_widget_is_sensitive(area) == !(was & GTK_STATE_FLAG_INSENSITIVE)) gtk_widget_queue_draw(area);
}

bool grid_make(Shown *s, const KWO_VWINDOW *v) {
  const bool table_piece = s->role == KWO_GV_TABLE_GRID || s->role == KWO_GV_TABLE_COL_HEADER ||
                           s->role == KWO_GV_TABLE_ROW_HEADER;
  const bool tree = s->type == KWO_WIDGET_TREE && s->role == KWO_GV_MAIN;
  const bool sheet = s->type == KWO_WIDGET_PROPSHEET && s->role == KWO_GV_MAIN;
  if (!table_piece && !tree && !sheet) return false;
  Grid *g = new Grid();
  g->s = s;
  g->tree = tree;
  g->sheet = sheet;
  s->data = g;
  s->ops = &kGridOps;
  s->outer = s->place = place_new();
  g->area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(g->area, TRUE);
  gtk_widget_add_events(g->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                     GDK_FOCUS_CHANGE_MASK);
  style_widget(s, g->area);
  g_signal_connect(g->area, "draw", G_CALLBACK(on_draw), s);
  if (!sheet) connect_input(g->area, s);
  else {
    g_signal_connect(g->area, "button-press-event", G_CALLBACK(on_sheet_press), s);
    g_signal_connect(g->area, "scroll-event", G_CALLBACK(on_sheet_scroll), s);
    g_signal_connect(g->area, "motion-notify-event", G_CALLBACK(on_sheet_motion), s);
    g_signal_connect(g->area, "button-release-event", G_CALLBACK(on_sheet_release), s);
    g_signal_connect(g->area, "state-flags-changed", G_CALLBACK(on_sheet_state), s);
  }
  g_signal_connect_swapped(g->area, "focus-in-event", G_CALLBACK(gtk_widget_queue_draw), g->area);
  g_signal_connect_swapped(g->area, "focus-out-event", G_CALLBACK(gtk_widget_queue_draw), g->area);
  place_put(s->outer, g->area, 0, 0, std::max<int>(v->w, 1), std::max<int>(v->h, 1));
  s->control = g->area;
  tag(g->area, s);
  if (s->role == KWO_GV_TABLE_GRID) {
    const KWO_GRID_PAINT *p = KWO_GridPaintList(s->handle, 0, 0, 0, 0);
    if (p && p->vscroll) g->vbar = bar_new(s, GTK_ORIENTATION_VERTICAL, &g->vbar_id);
    if (p && p->hscroll) g->hbar = bar_new(s, GTK_ORIENTATION_HORIZONTAL, &g->hbar_id);
    g->entry = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(g->entry), FALSE);
    GtkCssProvider *css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kEntryCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(g->entry), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    g_object_unref(css);
    g_signal_connect(g->entry, "key-press-event", G_CALLBACK(on_key), s);
    g_signal_connect(g->entry, "key-release-event", G_CALLBACK(on_key), s);
    g_signal_connect(g->entry, "button-press-event", G_CALLBACK(on_entry_button), s);
    g_signal_connect(g->entry, "button-release-event", G_CALLBACK(on_entry_button), s);
    place_put(s->outer, g->entry, 0, 0, 1, 1);
    tag(g->entry, s);
  }
  if (tree || sheet) {
    // Shown while the items do not all fit (sync_tree, sync_sheet).
    g->vbar = bar_new(s, GTK_ORIENTATION_VERTICAL, &g->vbar_id);
    gtk_widget_set_no_show_all(g->vbar, TRUE);
    if (sheet) {
      g->hbar = bar_new(s, GTK_ORIENTATION_HORIZONTAL, &g->hbar_id);
      gtk_widget_set_no_show_all(g->hbar, TRUE);
    }
  } else {
    if (g->vbar) gtk_widget_show(g->vbar);
    if (g->hbar) gtk_widget_show(g->hbar);
  }
  gtk_widget_show(g->area);
  lay_out(g, v->w, v->h);
  if (tree) sync_tree(g);
  if (sheet) sync_sheet(g);
  if (table_piece) {
    g_tables[s->widget].push_back(s);
    // The frame is a plain place until the controls show it: its notices
    // reach the grid through these slots.
    if (Shown *frame = shown(s->parent); frame && !frame->ops) {
      frame->ops = &kFrameOps;
      gtk_widget_add_events(frame->outer, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
      g_signal_connect(frame->outer, "button-release-event", G_CALLBACK(on_frame_release), nullptr);
    }
    sync_table(g);
  }
  return true;
}

}  // namespace kg
