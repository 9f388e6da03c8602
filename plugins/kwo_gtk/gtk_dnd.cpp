// Drops from other programs (XDND through GTK's drag destinations) and the
// desktop clipboard.
#include <cfenv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gtk_int.h"
#include "widgets/gui_present.h"
#include "wintoolkit/gview_dnd.h"

namespace kg {

namespace {

// How long a read of the clipboard waits for its owner's answer.
constexpr guint kClipboardWaitMs = 5000;
// How long a drag's status waits for the target's DRAG_NOTIFY answer, in
// polls of kStatusPollMs.
constexpr guint kStatusPollMs = 20;
constexpr int kStatusPolls = 250;

// Runs the loop until *done or the bound passes (or the display goes).
// The toolkit's floating-point work does not raise the interpreter's
// arithmetic flags.
void wait_bounded(const bool *done, guint ms) {
  bool late = false;
  const guint id = g_timeout_add(ms, [](gpointer p) -> gboolean {
    *static_cast<bool *>(p) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  std::fexcept_t flags;
  std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
  while (!*done && !late && !display_lost()) g_main_context_iteration(nullptr, TRUE);
  std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
  if (!late) g_source_remove(id);
}

// ---- The desktop clipboard

// GTK is used from the thread that started it only; elsewhere the
// process's own clipboard serves.
GThread *g_gtk_thread = nullptr;
bool can_serve() { return !display_lost() && g_thread_self() == g_gtk_thread; }

GtkClipboard *desktop_clipboard() {
  return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

int clip_set_text(const char *text, KWO_MEMINT length) {
  if (!can_serve()) return 0;
  std::string t(text ? text : "", text && length > 0 ? static_cast<size_t>(length) : 0);
  // The desktop's text is UTF-8: other bytes are taken as Latin-1, so none
  // is lost.
  if (!g_utf8_validate(t.data(), static_cast<gssize>(t.size()), nullptr)) {
    gchar *u = g_convert(t.data(), static_cast<gssize>(t.size()), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    t = u ? u : "";
    g_free(u);
  }
  gtk_clipboard_set_text(desktop_clipboard(), t.data(), static_cast<gint>(t.size()));
  return 1;
}

struct TextRead {
  bool done = false, abandoned = false, has = false;
  std::string text;
};

void on_clip_text(GtkClipboard *, const gchar *text, gpointer p) {
  auto *r = static_cast<TextRead *>(p);
  if (r->abandoned) {
    delete r;  // its reader stopped waiting
    return;
  }
  r->done = true;
  if (text) r->has = true, r->text = text;
}

std::string g_clip_text;

int clip_get_text(const char **text, KWO_MEMINT *length) {
  *text = nullptr;
  *length = 0;
  if (!can_serve()) return 0;
  auto *r = new TextRead();
  gtk_clipboard_request_text(desktop_clipboard(), on_clip_text, r);
  wait_bounded(&r->done, kClipboardWaitMs);
  if (!r->done) {
    // An owner that does not answer holds no text for us; its late answer
    // frees the record.
    r->abandoned = true;
    return display_lost() ? 0 : 1;
  }
  if (r->has) {
    g_clip_text = r->text;
    *text = g_clip_text.c_str();
    *length = static_cast<KWO_MEMINT>(g_clip_text.size());
  }
  delete r;
  return 1;
}

// A picture of 0x00RRGGBB pixels, rows from the top, as a pixbuf.
GdkPixbuf *pixbuf_of(int w, int h, const uint32_t *px) {
  GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  if (!pb) return nullptr;
  guchar *dst = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < h; ++y) {
    guchar *row = dst + static_cast<size_t>(y) * static_cast<size_t>(stride);
    const uint32_t *src = px + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = static_cast<guchar>(src[x] >> 16);
      row[3 * x + 1] = static_cast<guchar>(src[x] >> 8);
      row[3 * x + 2] = static_cast<guchar>(src[x]);
    }
  }
  return pb;
}

int clip_set_picture(int w, int h, const uint32_t *px) {
  if (!can_serve() || w <= 0 || h <= 0 || !px) return 0;
  GdkPixbuf *pb = pixbuf_of(w, h, px);
  if (!pb) return 0;
  gtk_clipboard_set_image(desktop_clipboard(), pb);
  g_object_unref(pb);
  return 1;
}

// What the desktop clipboard offers while we own it: typed entries by
// their own targets, the text in the toolkit's text targets and the picture
// in its image targets. Freed when another owner takes the clipboard.
struct ClipOffer {
  std::vector<std::pair<std::string, std::string>> entries;  // target, bytes
  std::string text;  // UTF-8
  bool has_text = false;
  GdkPixbuf *picture = nullptr;
};
constexpr guint kInfoText = 0x10000, kInfoPicture = 0x10001;

void on_offer_get(GtkClipboard *, GtkSelectionData *sd, guint info, gpointer p) {
  const auto *o = static_cast<const ClipOffer *>(p);
  if (info == kInfoText) {
    gtk_selection_data_set_text(sd, o->text.data(), static_cast<gint>(o->text.size()));
  } else if (info == kInfoPicture) {
    if (o->picture) gtk_selection_data_set_pixbuf(sd, o->picture);
  } else if (info < o->entries.size()) {
    const std::string &b = o->entries[info].second;
    gtk_selection_data_set(sd, gtk_selection_data_get_target(sd), 8, reinterpret_cast<const guchar *>(b.data()),
                           static_cast<gint>(b.size()));
  }
}

void on_offer_clear(GtkClipboard *, gpointer p) {
  auto *o = static_cast<ClipOffer *>(p);
  if (o->picture) g_object_unref(o->picture);
  delete o;
}

int clip_set_entries(const KWO_GUI_CLIP_ENTRY *e, int n, int w, int h, const uint32_t *px) {
  if (!can_serve() || n < 0 || (n > 0 && !e)) return 0;
  auto *o = new ClipOffer();
  GtkTargetList *list = gtk_target_list_new(nullptr, 0);
  if (px && w > 0 && h > 0 && (o->picture = pixbuf_of(w, h, px))) gtk_target_list_add_image_targets(list, kInfoPicture, TRUE);
  for (int i = 0; i < n; ++i) {
    if (!e[i].type || (!e[i].data && e[i].length > 0) || e[i].length < 0) continue;
    std::string bytes(reinterpret_cast<const char *>(e[i].data), static_cast<size_t>(e[i].length));
    if (std::strcmp(e[i].type, "text/plain") == 0) {
      // The desktop's text is UTF-8: other bytes are taken as Latin-1.
      if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
        gchar *u = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "ISO-8859-1", nullptr, nullptr,
                             nullptr);
        bytes = u ? u : "";
        g_free(u);
      }
      o->text = bytes;
      o->has_text = true;
      gtk_target_list_add_text_targets(list, kInfoText);
      continue;
    }
    // Our own bytes win over the toolkit's conversion of the picture.
    const GdkAtom target = gdk_atom_intern(e[i].type, FALSE);
    gtk_target_list_remove(list, target);
    gtk_target_list_add(list, target, 0, static_cast<guint>(o->entries.size()));
    o->entries.emplace_back(e[i].type, std::move(bytes));
  }
  gint count = 0;
  GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  const gboolean owned =
      count > 0 && gtk_clipboard_set_with_data(desktop_clipboard(), targets, static_cast<guint>(count), on_offer_get,
                                               on_offer_clear, o);
  gtk_target_table_free(targets, count);
  if (!owned) {
    on_offer_clear(nullptr, o);
    return count > 0 ? 0 : 1;
  }
  return 1;
}

const KWO_GUI_CLIPBOARD kClipboard = {clip_set_text, clip_get_text, clip_set_picture, clip_set_entries};

// Ctrl+C on a top-level base copies the picture of the draw widget under
// the pointer (an accelerator took the key before; a focused text keeps
// its own copy).
gboolean on_copy_key(GtkWidget *top, GdkEventKey *e, gpointer) {
  if (!(e->state & GDK_CONTROL_MASK) || (e->keyval != GDK_KEY_c && e->keyval != GDK_KEY_C)) return FALSE;
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(top));
  if (focus && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus))) return FALSE;
  GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
  GdkDevice *pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow *under = pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
  gpointer owner = nullptr;
  if (under) gdk_window_get_user_data(under, &owner);
  Shown *s = owner && GTK_IS_WIDGET(owner) ? shown_of(GTK_WIDGET(owner)) : nullptr;
  const int index =
      s && (s->kind == KWO_VW_DRAW || s->kind == KWO_VW_OG_RASTER) ? KWO_GuiViewDrawIndex(s->handle) : -1;
  if (index < 0 || gtk_widget_get_toplevel(GTK_WIDGET(owner)) != top) return FALSE;
  send(action(KWO_GA_COPY, 0, KWO_GUI_WIN_WINDOW(index)));
  return TRUE;
}

void copy_key_on_top(Shown *draw) {
  GtkWindow *top = toplevel_of(draw->handle);
  if (!top || g_object_get_data(G_OBJECT(top), "kwo-copy-key")) return;
  g_object_set_data(G_OBJECT(top), "kwo-copy-key", GINT_TO_POINTER(1));
  g_signal_connect(top, "key-press-event", G_CALLBACK(on_copy_key), nullptr);
}

// ---- Drops from other programs

// What a drag offers, in the model's format names.
struct Offer {
  bool files = false, text = false;
  GdkAtom text_target = GDK_NONE;
};

Offer offer_of(GdkDragContext *ctx) {
  Offer o;
  std::vector<GdkAtom> atoms;
  for (GList *l = gdk_drag_context_list_targets(ctx); l; l = l->next) atoms.push_back(GDK_POINTER_TO_ATOM(l->data));
  const gint n = static_cast<gint>(atoms.size());
  o.files = n > 0 && gtk_targets_include_uri(atoms.data(), n);
  // The first text target offered that GTK can read as UTF-8.
  for (GdkAtom a : atoms)
    if (!o.text && gtk_targets_include_text(&a, 1)) o.text = true, o.text_target = a;
  return o;
}

// The window a drag is over, the status last shown, and a drop's data as
// it arrives (XDND hands data over at the drop only, one format at a time).
struct Drag {
  KWO_WINDOW window = 0;
  GdkDragContext *ctx = nullptr;
  guint time = 0;
  guint poll = 0;
  int polls = 0;
  int status = 0;  // -1 awaited, 0 refused, 1 accepted
  bool leave_pending = false;
  bool dropping = false;
  int x = 0, y = 0, modifiers = 0;
  Offer offer;
  bool want_text = false;
  bool has_files = false, has_text = false;
  std::string names;  // file names, each ended by NUL
  std::string text;
};
Drag g_drag;

KWO_WINDOW window_of(GtkWidget *w) {
  auto *h = static_cast<KWO_WINDOW *>(g_object_get_data(G_OBJECT(w), "kwo-drop-window"));
  return h ? *h : 0;
}

int pointer_modifiers(GtkWidget *w) {
  GdkWindow *gw = gtk_widget_get_window(w);
  GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
  GdkDevice *pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gw || !pointer) return 0;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &mask);
  return modifiers_of(mask);
}

void stop_poll() {
  if (g_drag.poll) g_source_remove(g_drag.poll);
  g_drag.poll = 0;
  g_drag.polls = 0;
}

void forget_drag() {
  stop_poll();
  if (g_drag.ctx) g_object_unref(g_drag.ctx);
  g_drag = Drag{};
}

// Data is only read here: a drop never asks the source to move anything.
GdkDragAction accepted_action(GdkDragContext *ctx) {
  const GdkDragAction offered = gdk_drag_context_get_actions(ctx);
  return (offered & GDK_ACTION_COPY) ? GDK_ACTION_COPY : gdk_drag_context_get_suggested_action(ctx);
}

void show_status(int status) {
  g_drag.status = status;
  if (status < 0 || !g_drag.ctx) return;
  gdk_drag_status(g_drag.ctx, status ? accepted_action(g_drag.ctx) : static_cast<GdkDragAction>(0), g_drag.time);
}

gboolean on_status_poll(gpointer) {
  if (display_lost()) {
    g_drag.poll = 0;
    return G_SOURCE_REMOVE;
  }
  int st = KWO_GvDropStatus(g_drag.window);
  // A target that never answers refuses the drag.
  if (st < 0 && ++g_drag.polls >= kStatusPolls) st = 0;
  if (st < 0) return G_SOURCE_CONTINUE;
  g_drag.poll = 0;
  g_drag.polls = 0;
  show_status(st);
  return G_SOURCE_REMOVE;
}

// The status once the model answers: at once, or after its DRAG_NOTIFY
// routine ran at the next wait point.
void answer(int sent) {
  const int st = sent ? KWO_GvDropStatus(g_drag.window) : 0;
  show_status(st);
  if (st < 0 && !g_drag.poll) g_drag.poll = g_timeout_add(kStatusPollMs, on_status_poll, nullptr);
  if (st >= 0) stop_poll();
}

// The formats of an outside-drag action; data and lengths for a drop.
struct Formats {
  const char *names[2] = {};
  const char *data[2] = {};
  KWO_MEMINT length[2] = {};
  int n = 0;
};

Formats formats_of(const Drag &d, bool with_data) {
  Formats f;
  if (d.offer.files) {
    f.names[f.n] = "CF_HDROP";
    if (with_data && d.has_files && !d.names.empty()) {
      f.data[f.n] = d.names.data();
      f.length[f.n] = static_cast<KWO_MEMINT>(d.names.size());
    }
    ++f.n;
  }
  if (d.offer.text) {
    f.names[f.n] = "CF_TEXT";
    if (with_data && d.has_text) {
      f.data[f.n] = d.text.c_str();
      f.length[f.n] = static_cast<KWO_MEMINT>(d.text.size());
    }
    ++f.n;
  }
  return f;
}

KWO_GUI_ACTION drag_action(int kind, const Formats &f) {
  KWO_GUI_ACTION a = action(kind, 0, g_drag.window);
  a.x = g_drag.x;
  a.y = g_drag.y;
  a.modifiers = g_drag.modifiers;
  a.formats = f.names;
  a.data = f.data;
  a.data_length = f.length;
  a.nformats = f.n;
  return a;
}

// A leave is told after the loop turns: GTK sends one before each drop.
void flush_leave() {
  if (!g_drag.leave_pending) return;
  KWO_GUI_ACTION a = action(KWO_GA_OUTSIDE_DRAG, 0, g_drag.window);
  a.flag = 1;
  send(a);
  forget_drag();
}

gboolean on_leave_idle(gpointer) {
  flush_leave();
  return G_SOURCE_REMOVE;
}

gboolean on_drag_motion(GtkWidget *w, GdkDragContext *ctx, gint x, gint y, guint time, gpointer) {
  const KWO_WINDOW window = window_of(w);
  if (g_drag.dropping) return FALSE;
  if (g_drag.leave_pending && (g_drag.ctx != ctx || g_drag.window != window)) flush_leave();
  g_drag.leave_pending = false;
  if (g_drag.ctx != ctx || g_drag.window != window) {
    forget_drag();
    g_drag.ctx = GDK_DRAG_CONTEXT(g_object_ref(ctx));
    g_drag.window = window;
  }
  g_drag.time = time;
  g_drag.offer = offer_of(ctx);
  g_drag.x = x, g_drag.y = y;
  g_drag.modifiers = pointer_modifiers(w);
  if (!g_drag.offer.files && !g_drag.offer.text) {
    show_status(0);  // nothing the model knows is offered
    return TRUE;
  }
  const Formats f = formats_of(g_drag, false);
  answer(send(drag_action(KWO_GA_OUTSIDE_DRAG, f)));
  return TRUE;
}

void on_drag_leave(GtkWidget *w, GdkDragContext *ctx, guint, gpointer) {
  if (g_drag.dropping || g_drag.ctx != ctx || g_drag.window != window_of(w)) return;
  stop_poll();
  g_drag.leave_pending = true;
  g_idle_add(on_leave_idle, nullptr);
}

void deliver_drop() {
  const Formats f = formats_of(g_drag, true);
  const int took = send(drag_action(KWO_GA_OUTSIDE_DROP, f));
  // An answer still awaited at the drop is the model's to give: the drop
  // waits for it there.
  gtk_drag_finish(g_drag.ctx, took && g_drag.status != 0, FALSE, g_drag.time);
  forget_drag();
}

void request(GtkWidget *w, GdkAtom target) { gtk_drag_get_data(w, g_drag.ctx, target, g_drag.time); }

gboolean on_drag_drop(GtkWidget *w, GdkDragContext *ctx, gint x, gint y, guint time, gpointer) {
  const KWO_WINDOW window = window_of(w);
  if (g_drag.ctx != ctx || g_drag.window != window) {
    forget_drag();
    g_drag.ctx = GDK_DRAG_CONTEXT(g_object_ref(ctx));
    g_drag.window = window;
    g_drag.status = -1;
  }
  g_drag.leave_pending = false;
  stop_poll();
  g_drag.dropping = true;
  g_drag.time = time;
  g_drag.x = x, g_drag.y = y;
  g_drag.offer = offer_of(ctx);
  g_drag.modifiers = pointer_modifiers(w);
  g_drag.want_text = g_drag.offer.text;
  if (g_drag.offer.files) request(w, gdk_atom_intern_static_string("text/uri-list"));
  else if (g_drag.offer.text) request(w, g_drag.offer.text_target);
  else {
    gtk_drag_finish(ctx, FALSE, FALSE, time);
    forget_drag();
  }
  return TRUE;
}

// The local file names of a URI list: other URIs are left out; names are
// the file system's bytes (a line feed in a name is escaped in its URI, so
// the name stays whole).
std::string file_names(gchar **uris) {
  std::string names;
  const char *self = g_get_host_name();
  for (gchar **u = uris; u && *u; ++u) {
    gchar *host = nullptr;
    gchar *name = g_filename_from_uri(*u, &host, nullptr);
    const bool local = name && (!host || !*host || !g_ascii_strcasecmp(host, "localhost") ||
                                !g_ascii_strcasecmp(host, self));
    if (local && *name) names.append(name, std::strlen(name) + 1);
    g_free(name);
    g_free(host);
  }
  return names;
}

void on_drag_data(GtkWidget *w, GdkDragContext *ctx, gint, gint, GtkSelectionData *sel, guint, guint, gpointer) {
  if (!g_drag.dropping || g_drag.ctx != ctx || g_drag.window != window_of(w)) return;
  const GdkAtom target = gtk_selection_data_get_target(sel);
  if (g_drag.offer.files && target == gdk_atom_intern_static_string("text/uri-list") && !g_drag.has_files) {
    gchar **uris = gtk_selection_data_get_length(sel) >= 0 ? gtk_selection_data_get_uris(sel) : nullptr;
    g_drag.names = file_names(uris);
    g_drag.has_files = true;
    g_strfreev(uris);
    if (g_drag.want_text) {
      request(w, g_drag.offer.text_target);
      return;
    }
  } else {
    guchar *t = gtk_selection_data_get_length(sel) >= 0 ? gtk_selection_data_get_text(sel) : nullptr;
    g_drag.has_text = t != nullptr;
    if (t) g_drag.text = reinterpret_cast<const char *>(t);
    g_free(t);
  }
  deliver_drop();
}

}  // namespace

void dnd_start() {
  g_gtk_thread = g_thread_self();
  KWO_GuiClipboardSet(&kClipboard);
}

void dnd_attach(Shown *s) {
  // Draw widgets and trees may take drops from other programs; whether one
  // does is the model's at each move (DROP_EVENTS can change at any time).
  const bool draw = s->kind == KWO_VW_DRAW || s->kind == KWO_VW_OG_RASTER;
  if (!draw && !(s->kind == KWO_VW_GRID && s->type == KWO_WIDGET_TREE)) return;
  GtkWidget *w = s->control ? s->control : s->outer;
  if (!w) return;
  if (draw) copy_key_on_top(s);
  gtk_drag_dest_set(w, static_cast<GtkDestDefaults>(0), nullptr, 0,
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  GtkTargetList *targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_target_list_add_text_targets(targets, 1);
  gtk_drag_dest_set_target_list(w, targets);
  gtk_target_list_unref(targets);
  g_object_set_data_full(G_OBJECT(w), "kwo-drop-window", new KWO_WINDOW(s->handle),
                         [](gpointer p) { delete static_cast<KWO_WINDOW *>(p); });
  g_signal_connect(w, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(w, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(w, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(w, "drag-data-received", G_CALLBACK(on_drag_data), nullptr);
}

}  // namespace kg
