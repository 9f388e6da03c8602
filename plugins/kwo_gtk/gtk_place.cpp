// The container every base and framed piece uses: each child sits at the
// rectangle the model gave it, nothing is laid out here. It has a GDK
// window of its own, so children are clipped to it and their allocations
// are relative to it. GTK restyles every sibling of a widget that joins a
// container, which makes one container of 10,000 children quadratic: the
// children go into windowless buckets of at most kBucket, each covering the
// whole place, so a child's allocation is still its model rectangle.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "gtk_int.h"

namespace {

struct Children {
  std::vector<GtkWidget *> order;  // stacking order: the first made lies lowest
  std::unordered_map<GtkWidget *, GdkRectangle> rect;
};

constexpr size_t kBucket = 64;

// The same type serves the place (windowed: its children are buckets) and
// its buckets (windowless: their children are the shown widgets).
struct KgPlace {
  GtkContainer parent;
  Children *children;
  bool bucket;
};
struct KgPlaceClass {
  GtkContainerClass parent_class;
};

GType kg_place_get_type();
G_DEFINE_TYPE(KgPlace, kg_place, GTK_TYPE_CONTAINER)

KgPlace *as_place(GtkWidget *w) { return reinterpret_cast<KgPlace *>(w); }

void kg_place_init(KgPlace *p) {
  p->children = new Children();
  p->bucket = false;
  gtk_widget_set_has_window(GTK_WIDGET(p), TRUE);
}

void kg_place_finalize(GObject *o) {
  delete reinterpret_cast<KgPlace *>(o)->children;
  G_OBJECT_CLASS(kg_place_parent_class)->finalize(o);
}

void kg_place_realize(GtkWidget *w) {
  if (as_place(w)->bucket) {
    GTK_WIDGET_CLASS(kg_place_parent_class)->realize(w);
    return;
  }
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  gtk_widget_set_realized(w, TRUE);
  GdkWindowAttr attr{};
  attr.window_type = GDK_WINDOW_CHILD;
  attr.x = a.x;
  attr.y = a.y;
  attr.width = a.width;
  attr.height = a.height;
  attr.wclass = GDK_INPUT_OUTPUT;
  attr.visual = gtk_widget_get_visual(w);
  attr.event_mask = gtk_widget_get_events(w) | GDK_EXPOSURE_MASK;
  GdkWindow *gw = gdk_window_new(gtk_widget_get_parent_window(w), &attr, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  gtk_widget_set_window(w, gw);
  gtk_widget_register_window(w, gw);
}

void kg_place_size_allocate(GtkWidget *w, GtkAllocation *a) {
  gtk_widget_set_allocation(w, a);
  KgPlace *p = as_place(w);
  if (!p->bucket && gtk_widget_get_realized(w))
    gdk_window_move_resize(gtk_widget_get_window(w), a->x, a->y, a->width, a->height);
  Children *k = p->children;
  for (GtkWidget *c : k->order) {
    if (!gtk_widget_get_visible(c)) continue;
    // GTK wants every child measured before it is allocated.
    GtkRequisition min;
    gtk_widget_get_preferred_size(c, &min, nullptr);
    // A bucket covers the place; a shown widget has its model rectangle.
    GtkAllocation ca = p->bucket ? k->rect[c] : GtkAllocation{0, 0, a->width, a->height};
    gtk_widget_size_allocate(c, &ca);
  }
}

// A place asks for nothing: its parent gives it the model's rectangle.
void kg_place_preferred(GtkWidget *, gint *min, gint *nat) { *min = *nat = 0; }

gboolean kg_place_draw(GtkWidget *w, cairo_t *cr) {
  if (!as_place(w)->bucket) {
    GtkStyleContext *sc = gtk_widget_get_style_context(w);
    gtk_render_background(sc, cr, 0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
  }
  for (GtkWidget *c : as_place(w)->children->order) gtk_container_propagate_draw(GTK_CONTAINER(w), c, cr);
  return FALSE;
}

void kg_place_add(GtkContainer *c, GtkWidget *child) { kg::place_put(GTK_WIDGET(c), child, 0, 0, 1, 1); }

void kg_place_remove(GtkContainer *c, GtkWidget *child) {
  Children *k = as_place(GTK_WIDGET(c))->children;
  if (!k->rect.erase(child)) return;
  k->order.erase(std::find(k->order.begin(), k->order.end(), child));
  const bool visible = gtk_widget_get_visible(child);
  gtk_widget_unparent(child);
  if (visible) gtk_widget_queue_resize(GTK_WIDGET(c));
}

void kg_place_forall(GtkContainer *c, gboolean, GtkCallback cb, gpointer data) {
  // The callback may remove the child (a destroy walk): go over a copy.
  const std::vector<GtkWidget *> kids = as_place(GTK_WIDGET(c))->children->order;
  for (GtkWidget *k : kids) cb(k, data);
}

GType kg_place_child_type(GtkContainer *) { return GTK_TYPE_WIDGET; }

void kg_place_class_init(KgPlaceClass *k) {
  G_OBJECT_CLASS(k)->finalize = kg_place_finalize;
  GtkWidgetClass *wc = GTK_WIDGET_CLASS(k);
  wc->realize = kg_place_realize;
  wc->size_allocate = kg_place_size_allocate;
  wc->get_preferred_width = kg_place_preferred;
  wc->get_preferred_height = kg_place_preferred;
  wc->draw = kg_place_draw;
  GtkContainerClass *cc = GTK_CONTAINER_CLASS(k);
  cc->add = kg_place_add;
  cc->remove = kg_place_remove;
  cc->forall = kg_place_forall;
  cc->child_type = kg_place_child_type;
  gtk_widget_class_set_css_name(wc, "kwoplace");
}

}  // namespace

namespace kg {

GtkWidget *place_new() { return GTK_WIDGET(g_object_new(kg_place_get_type(), nullptr)); }

namespace {
// Puts a child into a container of ours at a rectangle.
void attach(GtkWidget *container, GtkWidget *child, const GdkRectangle &r) {
  Children *k = as_place(container)->children;
  if (!k->rect.emplace(child, r).second) return;
  k->order.push_back(child);
  gtk_widget_set_parent(child, container);
}

// The bucket new children of a place go to: the last one, or a new one
// when it is full. A bucket covers the whole place.
GtkWidget *open_bucket(GtkWidget *place) {
  Children *k = as_place(place)->children;
  if (!k->order.empty() && as_place(k->order.back())->children->order.size() < kBucket) return k->order.back();
  GtkWidget *b = GTK_WIDGET(g_object_new(kg_place_get_type(), nullptr));
  as_place(b)->bucket = true;
  gtk_widget_set_has_window(b, FALSE);
  attach(place, b, GdkRectangle{0, 0, 1, 1});
  gtk_widget_show(b);
  return b;
}
}  // namespace

void place_put(GtkWidget *place, GtkWidget *child, int x, int y, int w, int h) {
  GtkWidget *target = as_place(place)->bucket ? place : open_bucket(place);
  attach(target, child, GdkRectangle{x, y, std::max(w, 1), std::max(h, 1)});
}

void place_move(GtkWidget *place, GtkWidget *child, int x, int y, int w, int h) {
  // The child lies in one of the place's buckets.
  GtkWidget *parent = gtk_widget_get_parent(child);
  if (!parent || G_OBJECT_TYPE(parent) != kg_place_get_type()) return;
  if (!as_place(parent)->bucket && parent == place) return;
  Children *k = as_place(parent)->children;
  auto it = k->rect.find(child);
  if (it == k->rect.end()) return;
  it->second = {x, y, std::max(w, 1), std::max(h, 1)};
  if (gtk_widget_get_visible(child) && gtk_widget_get_visible(place)) gtk_widget_queue_resize(child);
}

void place_allocate_now(GtkWidget *child) {
  GtkWidget *parent = gtk_widget_get_parent(child);
  if (!parent || G_OBJECT_TYPE(parent) != kg_place_get_type()) return;
  Children *k = as_place(parent)->children;
  auto it = k->rect.find(child);
  if (it == k->rect.end()) return;
  GtkRequisition min;
  gtk_widget_get_preferred_size(child, &min, nullptr);
  GtkAllocation a = it->second;
  gtk_widget_size_allocate(child, &a);
}

}  // namespace kg
