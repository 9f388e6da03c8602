// The online-help window: a GtkWindow with a menu bar (Quit, Topics as
// radio items, Help), the subtopic list and a read-only text view placed
// where the model says. It shows KWO_WinOlhModel when the model tells it
// changed, and hands menu choices, list choices, the close box and new
// sizes to the model's help window calls.
#include <string>
#include <vector>

#include "gtk_dialogs.h"
#include "gtk_int.h"
#include "wintoolkit/help_window.h"

namespace kg {
namespace {

// All widget pointers belong to the window's own tree: a null win means no help window, and
// destroying win makes the rest invalid. The other fields remember what was last shown, so sync()
// can compare them with the model and touch only what differs.
struct Help {
  GtkWidget *win = nullptr, *place = nullptr, *list_box = nullptr, *pane_box = nullptr;
  GtkWidget *topics_menu = nullptr;
  GtkListStore *store = nullptr;
  GtkTreeView *list = nullptr;
  GtkTextBuffer *text = nullptr;
  std::vector<GtkWidget *> topic_items;
  // What is shown now, to change only what the model changed.
  std::string title, pane;
  std::vector<std::string> topics, subtopics;
  // -2 stands for nothing applied yet. It is neither a row nor the -1 a model may use for none, so
  // the first comparison in set_topics() and set_list() sees a difference for both.
  int checked = -2, selection = -2, raises = 0;
  // The last size told to the model; -1 matches no allocation, so the first one gets through.
  int w = -1, h = -1;
  bool showing = false;  // set while the window is set from the model
  // Source id of the queued sync_idle, 0 when none is queued.
  guint idle = 0;
};
Help g_help;
constexpr int kMinW = 240, kMinH = 160;

void sync();

gboolean sync_idle(gpointer) {
  // Cleared before sync(), so that a change notified while sync() runs can queue another turn.
  // Cleared afterwards, that change would find an id still set and be dropped.
  g_help.idle = 0;
  sync();
  return G_SOURCE_REMOVE;
}

// The model changed: shown when the loop next turns, once for many changes.
void notified() {
  if (!display_lost() && !g_help.idle) g_help.idle = g_idle_add(sync_idle, nullptr);
}

void on_quit(GtkMenuItem *, gpointer) { KWO_WinOlhCommand(KWO_OLH_CMD_QUIT, 0, 0); }
void on_intro(GtkMenuItem *, gpointer) { KWO_WinOlhCommand(KWO_OLH_CMD_HELP, 0, 0); }

void on_topic(GtkCheckMenuItem *item, gpointer index) {
  // A radio change emits "toggled" twice, for the item switched off and for the one switched on;
  // only the latter is a choice. The item with index 2 sends KWO_OLH_CMD_TOPIC0 + 2.
  if (g_help.showing || !gtk_check_menu_item_get_active(item)) return;
  KWO_WinOlhCommand(KWO_OLH_CMD_TOPIC0 + GPOINTER_TO_INT(index), 0, 0);
}

void on_list(GtkTreeSelection *sel, gpointer) {
  if (g_help.showing) return;
  GtkTreeModel *m;
  GtkTreeIter it;
  // The signal also comes when a selection goes away; with no row there is nothing to tell.
  if (!gtk_tree_selection_get_selected(sel, &m, &it)) return;
  GtkTreePath *path = gtk_tree_model_get_path(m, &it);
  // The list is flat, so the path has one index, the row counted from 0. It is read before the
  // path that owns it is freed.
  const int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  KWO_WinOlhCommand(KWO_OLH_ID_LIST, KWO_OLH_LBN_SELCHANGE, row);
}

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
  // The model closes it.
  KWO_WinOlhCloseRequest();
  // TRUE keeps GTK from destroying the window itself; sync() drops it once the model's exists is
  // false.
  return TRUE;
}

void place_children() {
  const KWO_OLH_WINDOW *m = KWO_WinOlhModel();
  const KWO_OLH_RECT &l = m->list_rect, &p = m->pane_rect;
  place_move(g_help.place, g_help.list_box, l.x, l.y, l.w, l.h);
  place_move(g_help.place, g_help.pane_box, p.x, p.y, p.w, p.h);
}

gboolean place_idle(gpointer) {
  // This idle call keeps no source id and is not cancelled, so the window may be gone by the time
  // it runs.
  if (!display_lost() && g_help.win) place_children();
  return G_SOURCE_REMOVE;
}

void on_place_size(GtkWidget *, GdkRectangle *r, gpointer) {
  // Allocations also come with an unchanged size, for instance after children move. Passing those
  // on would queue another move each time.
  if (r->width == g_help.w && r->height == g_help.h) return;
  g_help.w = r->width, g_help.h = r->height;
  KWO_WinOlhResize(r->width, r->height);
  // Children move after this allocation is done.
  g_idle_add(place_idle, nullptr);
}

GtkWidget *scrolled(GtkWidget *child) {
  GtkWidget *s = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(s), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(s), child);
  return s;
}

// Builds the widgets without content: topics, subtopics, title and text are filled in by the
// sync() that called it.
void make_window() {
  Help &h = g_help;
  h.win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(h.win), 615, 420);
  gtk_window_move(GTK_WINDOW(h.win), 0, 0);
  g_signal_connect(h.win, "delete-event", G_CALLBACK(on_delete), nullptr);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(h.win), box);
  GtkWidget *bar = gtk_menu_bar_new();
  GtkWidget *quit = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(quit, "activate", G_CALLBACK(on_quit), nullptr);
  GtkWidget *topics = gtk_menu_item_new_with_label("Topics");
  h.topics_menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(topics), h.topics_menu);
  GtkWidget *intro = gtk_menu_item_new_with_label("Help");
  g_signal_connect(intro, "activate", G_CALLBACK(on_intro), nullptr);
  for (GtkWidget *i : {quit, topics, intro}) gtk_menu_shell_append(GTK_MENU_SHELL(bar), i);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  h.place = place_new();
  gtk_box_pack_start(GTK_BOX(box), h.place, TRUE, TRUE, 0);
  h.store = gtk_list_store_new(1, G_TYPE_STRING);
  h.list = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(h.store)));
  // The view holds its own reference, so the store now lives as long as the list.
  g_object_unref(h.store);
  gtk_tree_view_set_headers_visible(h.list, FALSE);
  gtk_tree_view_insert_column_with_attributes(h.list, -1, "", gtk_cell_renderer_text_new(), "text", 0, nullptr);
  g_signal_connect(gtk_tree_view_get_selection(h.list), "changed", G_CALLBACK(on_list), nullptr);
  GtkWidget *view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), TRUE);
  h.text = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  h.list_box = scrolled(GTK_WIDGET(h.list));
  h.pane_box = scrolled(view);
  // Until the first size comes: the layout of the smallest window, which
  // keeps the scroll bars room to draw.
  gtk_widget_set_size_request(h.place, kMinW, kMinH);
  // 15 is three gaps of 5: left, middle and right. With kMinW 240, lw is 75: the list spans 5 to
  // 80, the pane starts at 85 and is 150 wide, ending 5 short of the edge.
  const int lw = (kMinW - 15) / 3;
  place_put(h.place, h.list_box, 5, 5, lw, kMinH - 10);
  place_put(h.place, h.pane_box, lw + 10, 5, kMinW - lw - 15, kMinH - 10);
  // Connected before the window is shown, so the first real size reaches the model, whose
  // rectangles then replace this layout.
  g_signal_connect(h.place, "size-allocate", G_CALLBACK(on_place_size), nullptr);
  gtk_widget_show_all(h.win);
}

void drop_window() {
  Help &h = g_help;
  if (h.win) gtk_widget_destroy(h.win);
  // A queued sync_idle outlives the window. Its id is carried over the reset, or notified() would
  // queue a second one beside it.
  const guint idle = h.idle;
  h = Help{};
  h.idle = idle;
}

void set_topics(const KWO_OLH_WINDOW *m) {
  Help &h = g_help;
  // Any difference rebuilds the whole menu, as each item carries its index in its signal data.
  if (h.topics != m->topics) {
    for (GtkWidget *i : h.topic_items) gtk_widget_destroy(i);
    h.topic_items.clear();
    GSList *group = nullptr;
    for (size_t i = 0; i < m->topics.size(); ++i) {
      GtkWidget *item = gtk_radio_menu_item_new_with_label(group, utf8(m->topics[i]).c_str());
      // Each new item joins the group of those before it; the null group of the first starts a new
      // one.
      group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(item));
      g_signal_connect(item, "toggled", G_CALLBACK(on_topic), GINT_TO_POINTER((int)i));
      gtk_menu_shell_append(GTK_MENU_SHELL(h.topics_menu), item);
      gtk_widget_show(item);
      h.topic_items.push_back(item);
    }
    h.topics = m->topics;
    // New items don't carry the old check mark. If the model still has 1 checked, -2 differs from
    // 1 and the mark is set again below.
    h.checked = -2;
  }
  if (h.checked != m->checked) {
    h.checked = m->checked;
    // Checking one radio item unchecks the others.
    if (m->checked >= 0 && (size_t)m->checked < h.topic_items.size())
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(h.topic_items[(size_t)m->checked]), TRUE);
  }
}

void set_list(const KWO_OLH_WINDOW *m) {
  Help &h = g_help;
  if (h.subtopics != m->subtopics) {
    gtk_list_store_clear(h.store);
    for (const auto &s : m->subtopics) gtk_list_store_insert_with_values(h.store, nullptr, -1, 0, utf8(s).c_str(), -1);
    h.subtopics = m->subtopics;
    // Clearing the store lost the selected row, so it must be applied again even if its number is
    // unchanged.
    h.selection = -2;
  }
  if (h.selection != m->list_selection) {
    h.selection = m->list_selection;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(h.list);
    if (m->list_selection < 0) {
      gtk_tree_selection_unselect_all(sel);
    } else {
      GtkTreePath *path = gtk_tree_path_new_from_indices(m->list_selection, -1);
      gtk_tree_selection_select_path(sel, path);
      gtk_tree_path_free(path);
    }
  }
}

void sync() {
  if (display_lost()) return;
  const KWO_OLH_WINDOW *m = KWO_WinOlhModel();
  if (!m->exists) {
    // Forgetting everything shown makes a later window start from defaults and be filled
    // completely.
    if (g_help.win) drop_window();
    return;
  }
  Help &h = g_help;
  const bool fresh = !h.win;
  if (fresh) make_window();
  // Setting a check mark or a selection from code emits the same signals as a user's click. While
  // this is set, on_topic() and on_list() don't send the model's own state back as commands.
  h.showing = true;
  if (h.title != m->title) {
    h.title = m->title;
    gtk_window_set_title(GTK_WINDOW(h.win), utf8(m->title).c_str());
  }
  set_topics(m);
  set_list(m);
  if (h.pane != m->pane) {
    h.pane = m->pane;
    const std::string t = utf8(m->pane);
    // The length is in bytes of the converted text, which may differ from that of the model's
    // text.
    gtk_text_buffer_set_text(h.text, t.c_str(), (int)t.size());
  }
  if (h.raises != m->raise_requests) {
    h.raises = m->raise_requests;
    // A new window has just been shown, so only an older one is raised. The count is recorded in
    // both cases, so one request isn't acted on twice.
    if (!fresh) gtk_window_present(GTK_WINDOW(h.win));
  }
  h.showing = false;
}

}  // namespace

void dialogs_start() {
  print_status_start();
  KWO_WinOlhNotify = notified;
  // A help window opened before the screen came up.
  if (KWO_WinOlhModel()->exists) notified();
}

}  // namespace kg
