// A label that asks for no minimum size and draws only inside its own
// rectangle: the model gives a control its rectangle, and text longer than
// that (a button's new value, a tab item the model sized) is cut at its
// edge instead of running into the neighbour or making GTK's boxes share
// out less than nothing.
#include "gtk_int.h"

namespace {

struct ClipLabel {
  GtkLabel parent;
};
struct ClipLabelClass {
  GtkLabelClass parent_class;
};

G_DEFINE_TYPE(ClipLabel, clip_label, GTK_TYPE_LABEL)

// The natural size the owner set (-1: the text's own).
int natural(GtkWidget *w, const char *key) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), key)) - 1; }

void no_minimum(GtkWidget *w, const char *key, gint *min, gint *nat) {
  const int want = natural(w, key);
  if (want >= 0) *nat = want;
  // A size set as fixed is the minimum too (a notebook sizes its tabs by
  // their minimum).
  *min = want >= 0 && g_object_get_data(G_OBJECT(w), "kwo-fixed") ? want : 0;
}

void preferred_width(GtkWidget *w, gint *min, gint *nat) {
  GTK_WIDGET_CLASS(clip_label_parent_class)->get_preferred_width(w, min, nat);
  no_minimum(w, "kwo-nat-w", min, nat);
}

void preferred_height(GtkWidget *w, gint *min, gint *nat) {
  GTK_WIDGET_CLASS(clip_label_parent_class)->get_preferred_height(w, min, nat);
  no_minimum(w, "kwo-nat-h", min, nat);
}

void preferred_width_for_height(GtkWidget *w, gint h, gint *min, gint *nat) {
  GTK_WIDGET_CLASS(clip_label_parent_class)->get_preferred_width_for_height(w, h, min, nat);
  no_minimum(w, "kwo-nat-w", min, nat);
}

void preferred_height_for_width(GtkWidget *w, gint width, gint *min, gint *nat) {
  GTK_WIDGET_CLASS(clip_label_parent_class)->get_preferred_height_for_width(w, width, min, nat);
  no_minimum(w, "kwo-nat-h", min, nat);
}

void preferred_height_baseline(GtkWidget *w, gint width, gint *min, gint *nat, gint *min_base, gint *nat_base) {
  GTK_WIDGET_CLASS(clip_label_parent_class)
      ->get_preferred_height_and_baseline_for_width(w, width, min, nat, min_base, nat_base);
  no_minimum(w, "kwo-nat-h", min, nat);
  *min_base = *nat_base = -1;
}

// Whatever the text's ink covers, the label draws inside its allocation.
void size_allocate(GtkWidget *w, GtkAllocation *a) {
  GTK_WIDGET_CLASS(clip_label_parent_class)->size_allocate(w, a);
  gtk_widget_set_clip(w, a);
}

void clip_label_class_init(ClipLabelClass *k) {
  GtkWidgetClass *wc = GTK_WIDGET_CLASS(k);
  wc->get_preferred_width = preferred_width;
  wc->get_preferred_height = preferred_height;
  wc->get_preferred_width_for_height = preferred_width_for_height;
  wc->get_preferred_height_for_width = preferred_height_for_width;
  wc->get_preferred_height_and_baseline_for_width = preferred_height_baseline;
  wc->size_allocate = size_allocate;
}

void clip_label_init(ClipLabel *) {}

}  // namespace

namespace kg {

GtkWidget *clip_label_new() { return GTK_WIDGET(g_object_new(clip_label_get_type(), nullptr)); }

void clip_label_set_size(GtkWidget *label, int width, int height, bool fixed) {
  auto *o = G_OBJECT(label);
  const gpointer w = GINT_TO_POINTER(width + 1), h = GINT_TO_POINTER(height + 1), f = GINT_TO_POINTER(fixed ? 1 : 0);
  if (g_object_get_data(o, "kwo-nat-w") == w && g_object_get_data(o, "kwo-nat-h") == h &&
      g_object_get_data(o, "kwo-fixed") == f)
    return;
  g_object_set_data(o, "kwo-nat-w", w);
  g_object_set_data(o, "kwo-nat-h", h);
  g_object_set_data(o, "kwo-fixed", f);
  gtk_widget_queue_resize(label);
}

}  // namespace kg
