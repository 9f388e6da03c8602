// The fill patterns of property cells: the twelve 32 x 32 tiles, shared by
// every sheet, and the palette that offers them below a cell's editor.
// The palette only tells its opener which tile was clicked; the opener
// sends it to the model.
#include <cstdint>

#include "gtk_int.h"

namespace kg {

namespace {

constexpr int kTile = 32;
constexpr int kTiles = 12;

// Whether pixel (x, y) of tile k is inked: solid, dots, a fine checker,
// lines across, down and both diagonals, grids, bricks, a coarse checker,
// and the empty pattern.
bool inked(int k, int x, int y) {
  switch (k) {
    case 0: return true;
    case 1: return x % 4 == 0 && y % 4 == 0;
    case 2: return (x + y) % 2 == 0;
    case 3: return y % 4 == 0;
    case 4: return x % 4 == 0;
    case 5: return (x + y) % 8 == 0;
    case 6: return (x - y + kTile) % 8 == 0;
    case 7: return x % 8 == 0 || y % 8 == 0;
    case 8: return (x + y) % 8 == 0 || (x - y + kTile) % 8 == 0;
    case 9: return y % 8 == 0 || (x + (y / 8 % 2) * 4) % 8 == 0;
    case 10: return (x / 4 + y / 4) % 2 == 0;
    default: return false;
  }
}

// The tiles, made once and kept while the presenter runs.
cairo_surface_t *g_tiles[kTiles] = {};

cairo_surface_t *tile(int k) {
  if (k < 0 || k >= kTiles) return nullptr;
  if (!g_tiles[k]) {
    cairo_surface_t *t = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kTile, kTile);
    unsigned char *data = cairo_image_surface_get_data(t);
    const int stride = cairo_image_surface_get_stride(t);
    for (int y = 0; y < kTile; ++y) {
      auto *row = reinterpret_cast<uint32_t *>(data + static_cast<ptrdiff_t>(y) * stride);
      for (int x = 0; x < kTile; ++x) row[x] = inked(k, x, y) ? 0x000000u : 0xFFFFFFu;
    }
    cairo_surface_mark_dirty(t);
    g_tiles[k] = t;
  }
  return g_tiles[k];
}

// ---- the palette: three columns and four rows of sunken tiles

constexpr int kPaletteW = 116, kPaletteH = 152;

struct Palette {
  GtkWidget *win = nullptr;
  void (*chose)(int, void *) = nullptr;
  void (*closed)(void *) = nullptr;
  void *data = nullptr;
};

Palette *g_palette = nullptr;

// Tile k's place in the palette.
void tile_origin(int k, int *x, int *y) {
  *x = 4 + 36 * (k % 3);
  *y = 4 + 36 * (k / 3);
}

int tile_at(double x, double y) {
  for (int k = 0; k < kTiles; ++k) {
    int tx, ty;
    tile_origin(k, &tx, &ty);
    if (x >= tx && x < tx + kTile && y >= ty && y < ty + kTile) return k;
  }
  return -1;
}

gboolean on_palette_draw(GtkWidget *w, cairo_t *cr, gpointer) {
  const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
  GtkStyleContext *sc = gtk_widget_get_style_context(w);
  gtk_render_background(sc, cr, 0, 0, width, height);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgb(cr, 0, 0, 0);  // the popup's border
  cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
  cairo_stroke(cr);
  for (int k = 0; k < kTiles; ++k) {
    int x, y;
    tile_origin(k, &x, &y);
    fill_tile_paint(cr, k, x, y);
    // A sunken edge round the tile: dark above and left, light below and right.
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_move_to(cr, x - 0.5, y + kTile);
    cairo_line_to(cr, x - 0.5, y - 0.5);
    cairo_line_to(cr, x + kTile, y - 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, x + kTile + 0.5, y - 1);
    cairo_line_to(cr, x + kTile + 0.5, y + kTile + 0.5);
    cairo_line_to(cr, x - 1, y + kTile + 0.5);
    cairo_stroke(cr);
  }
  return TRUE;
}

// A click on a tile chooses it; a click anywhere else takes the palette's
// focus away, which closes it.
gboolean on_palette_press(GtkWidget *w, GdkEventButton *e, gpointer) {
  Palette *p = g_palette;
  if (!p || p->win != w || e->button != 1) return TRUE;
  const bool inside = e->x >= 0 && e->y >= 0 && e->x < kPaletteW && e->y < kPaletteH;
  const int k = inside ? tile_at(e->x, e->y) : -1;
  if (inside && k < 0) return TRUE;
  void (*chose)(int, void *) = p->chose;
  void *data = p->data;
  fill_palette_close();
  if (k >= 0 && chose) chose(k, data);
  return TRUE;
}

gboolean on_palette_key(GtkWidget *, GdkEventKey *e, gpointer) {
  if (e->keyval == GDK_KEY_Escape) fill_palette_close();
  return TRUE;
}

// Another grab (a window of another program, a menu) took the pointer.
gboolean on_palette_grab_broken(GtkWidget *, GdkEvent *, gpointer) {
  fill_palette_close();
  return FALSE;
}

}  // namespace

void fill_tile_paint(cairo_t *cr, int k, double x, double y) {
  cairo_surface_t *t = tile(k);
  if (!t) return;
  cairo_save(cr);
  cairo_set_source_surface(cr, t, x, y);
  cairo_rectangle(cr, x, y, kTile, kTile);
  cairo_fill(cr);
  cairo_restore(cr);
}

bool fill_palette_open(GtkWidget *editor, void (*chose)(int, void *), void (*closed)(void *), void *data) {
  fill_palette_close();
  GtkWidget *top = gtk_widget_get_toplevel(editor);
  if (!gtk_widget_get_window(editor) || !GTK_IS_WINDOW(top) || display_lost()) return false;
  // Below the editor, right-aligned with it, on the editor's monitor.
  int x = 0, y = 0;
  popup_fit(editor, kPaletteW, kPaletteH, &x, &y);
  Palette *p = new Palette();
  p->chose = chose, p->closed = closed, p->data = data;
  p->win = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_title(GTK_WINDOW(p->win), "FillPopup");
  gtk_window_set_transient_for(GTK_WINDOW(p->win), GTK_WINDOW(top));
  gtk_window_set_type_hint(GTK_WINDOW(p->win), GDK_WINDOW_TYPE_HINT_COMBO);
  gtk_widget_set_app_paintable(p->win, TRUE);
  gtk_widget_set_size_request(p->win, kPaletteW, kPaletteH);
  gtk_window_set_default_size(GTK_WINDOW(p->win), kPaletteW, kPaletteH);
  gtk_window_set_resizable(GTK_WINDOW(p->win), FALSE);
  gtk_window_move(GTK_WINDOW(p->win), x, y);
  gtk_widget_add_events(p->win, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
  g_signal_connect(p->win, "draw", G_CALLBACK(on_palette_draw), nullptr);
  g_signal_connect(p->win, "button-press-event", G_CALLBACK(on_palette_press), nullptr);
  g_signal_connect(p->win, "key-press-event", G_CALLBACK(on_palette_key), nullptr);
  g_signal_connect(p->win, "grab-broken-event", G_CALLBACK(on_palette_grab_broken), nullptr);
  g_palette = p;
  gtk_widget_show(p->win);
  popup_grab(p->win);
  return true;
}

bool fill_palette_open_for(void *data) { return g_palette && g_palette->data == data; }

void fill_palette_close() {
  Palette *p = g_palette;
  if (!p) return;
  g_palette = nullptr;
  if (!display_lost()) {
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    gtk_widget_destroy(p->win);
  }
  if (p->closed) p->closed(p->data);
  delete p;
}

}  // namespace kg
