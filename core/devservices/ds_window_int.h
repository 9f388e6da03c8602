// What the window model (ds_window.cpp) offers the window devices.
#pragma once
#include "kwo/ds_window.h"
#include "widgets/gui_present.h"

namespace kwo_dswin {

KWO_DS_WINCONTEXT *create(KWO_DS_CONTEXT *dev);
void destroy(KWO_DS_WINCONTEXT *w);
// The smallest window number no live window uses.
int new_index();
// Tells the screen (when one shows the window) what changed.
void notify(KWO_DS_WINCONTEXT *w, int change);
void show_on_screen(KWO_DS_WINCONTEXT *w);
void hide_from_screen(KWO_DS_WINCONTEXT *w);
// Takes a new client size: 1 when it changed (the picture and its
// software context are dropped, the window object's caches purged).
int sync_size(KWO_DS_WINCONTEXT *w, int32_t width, int32_t height);
// Frees the picture and its software context (ds_mesa.cpp).
void drop_picture(KWO_DS_WINCONTEXT *w);
// True while the window's software context draws (ds_mesa.cpp).
bool drawing(const KWO_DS_WINCONTEXT *w);
// The MESA device's kept-instance slots (ds_mesa_instance.cpp).
void install_instances(DIST *t);
// The same for a window of the GL plug-in (ds_window_gl.cpp).
bool gl_drawing(const KWO_DS_WINCONTEXT *w);
// A GL window's picture, cached graphics (freed with its own context
// current) and rendering context, dropped for a new size.
void gl_drop_for_size(KWO_DS_WINCONTEXT *w);
// A new client size from the screen: taken now, or after the draw that
// runs (from ReleaseCurrent).
void take_size(KWO_DS_WINCONTEXT *w, int32_t width, int32_t height);
// Destroys the window object of a closed window.
void destroy_object(KWO_DS_WINCONTEXT *w);
// Destroys the objects of the windows closed while a draw ran; the main
// loop's check of it, once no draw runs.
void destroy_closed();
int on_closed_check(void *);

void set_title(KWO_DS_CONTEXT *dev, const char *title);
void update_color_count(KWO_DS_CONTEXT *dev);
void show(KWO_DS_CONTEXT *dev, int32_t mode, int32_t on);
void set_cursor(KWO_DS_CONTEXT *dev, int32_t code, const void *request);
void set_event_mask(KWO_DS_CONTEXT *dev, uint32_t set, uint32_t clear, uint32_t changed);
void set_timer(KWO_DS_CONTEXT *dev, float seconds);
void stop_timer(KWO_DS_WINCONTEXT *w);
// 1 when the name now has a cursor (an existing one kept unless replace).
int register_cursor(int64_t name, const uint16_t *image, const uint16_t *mask, int hot_x, int hot_y, int replace);

// The window extension of a device table whose windows are shown by the
// presenter: title, show, cursor, event mask and timer, with the device's
// own colour count.
void install_window_ext(DIST *t, void (*update_color_count)(KWO_DS_CONTEXT *));

}  // namespace kwo_dswin
