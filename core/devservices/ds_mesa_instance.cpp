// Kept scene instances of MESA windows: the picture's colour and depth
// copied while the window's own context draws. A resize remakes the picture
// and its context, and an instance of the old size is never put back.
#include "devservices/ds_instance.h"
#include "devservices/ds_internal.h"
#include "devservices/ds_offscreen.h"
#include "devservices/ds_window_int.h"

namespace {

// The window whose software context is the one drawing now, or null.
KWO_DS_WINCONTEXT *drawing_window(KWO_DS_CONTEXT *dev) {
  KWO_DS_WINCONTEXT *w = dev ? KWO_DsWinContextOf(dev) : nullptr;
  if (!w || !w->pixels || !kwo_dswin::drawing(w) || !kwo_ds::offscreen::is_current(w->osmesa)) return nullptr;
  return w;
}

int supported(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return 1; }

int create_instance(KWO_DS_CONTEXT *dev, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_DS_WINCONTEXT *w = drawing_window(dev);
  return w ? kwo_ds::instance::create(dev, w->width, w->height, action, errstate) : 0;
}

// A missing or outgrown instance is told quietly: the draw goes on without it.
int draw_instance(KWO_DS_CONTEXT *dev, int32_t restore_depth, int32_t, int32_t) {
  KWO_DS_WINCONTEXT *w = drawing_window(dev);
  if (!w) return 0;
  const int r = kwo_ds::instance::draw(dev, w->width, w->height, restore_depth);
  if (r == kwo_ds::instance::kNone) KWO_Message(KWO_M_INTERR, MSG_SUPPRESS, "No Instance");
  if (r == kwo_ds::instance::kOtherSize) KWO_Message(KWO_M_INTERR, MSG_SUPPRESS, "Instance size mismatch");
  return r > 0 ? 1 : 0;
}

}  // namespace

namespace kwo_dswin {

void install_instances(DIST *t) {
  t->InstanceSupported = supported;
  t->CreateInstance = create_instance;
  t->DrawInstance = draw_instance;
}

}  // namespace kwo_dswin
