// Internals shared by the direct-graphics core and the devices.
#pragma once
#include "kwo/dgraphics.h"

namespace kwo_dg {

// A device record with the given page and colour parameters, WINDOW -1,
// ZOOM 1, 1 and DrawLines and Erase slots that do nothing.
KWO_GR_DEVICE device_record(const char *name, int xs, int ys, int xch, int ych, float pxcm, int ncol, int tsize,
                            int fill, int flags, float aspect);
// The built-in device records other than NULL, in table order, ended by NULL.
KWO_GR_DEVICE **builtin_devices();
// The current device, or a long jump when none is selected.
KWO_GR_DEVICE *require_device();
// Stores the current device's end-of-output hook as the pending hook.
void mark_pending();

void register_coord_routines();
void register_image_routines();
void register_colormap_routines();

}  // namespace kwo_dg
