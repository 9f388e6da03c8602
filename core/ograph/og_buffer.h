// KWOgrBuffer, the off-screen destination: its steps for other code that
// makes temporary buffers for itself, and the read-back the class answers
// IMAGE_DATA with.
#pragma once
#include "kwo.h"
#include "kwo/og_dest.h"

// How a destination sized in UNITS meets its device: the registry name,
// the name its clamping message gives, and whether pixel sizes round.
struct igDestSizing {
  const char *device;
  const char *label;
  bool round_half;
};
extern const igDestSizing kBufferSizing;

// RESOLUTION, UNITS, DIMENSIONS and SCREEN_DIMENSIONS of such a destination.
const KWO_OG_PROP *igDestSizeProps();
// RESOLUTION, UNITS and DIMENSIONS (collected refusals, the drawable resized
// outside INIT), then the destination base's keywords; raised with action.
void igDestSetSizeProperties(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action, const igDestSizing *sz);
// Makes the device (unless it exists) and, unless kept, the drawable of the
// size DIMENSIONS give, clamped to the device's largest; 1 or 0.
int igDestRealize(KWO_HEAPVAR *self, int device_exists, int keep_drawable, int action, KWO_MSG_ERRSTATE *errstate,
                  const igDestSizing *sz);

// INIT of a buffer object from processed keywords: 1, or 0 after the object
// was torn down and the error raised with the action.
int igBufferInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate);
// Makes the device (unless it exists) and, unless kept, the drawable of the
// size DIMENSIONS give, clamped to the device's largest; 1 or 0.
int igBufferRealize(KWO_HEAPVAR *self, int device_exists, int keep_drawable, int action,
                    KWO_MSG_ERRSTATE *errstate);
// RESOLUTION, UNITS and DIMENSIONS, then (outside INIT) the destination's
// keywords; refusals are collected and raised once with the action.
void igBufferSetProperties(KWO_HEAPVAR *self, KWO_OG_CALL *call, int init, int action);
int igBufferTeardown(KWO_HEAPVAR *self, int action, KWO_MSG_ERRSTATE *errstate);

// The picture as BYTE [3, w, h] (RGB) or [w, h] (indexed), row 0 at the
// bottom; the conversion is split over the thread pool (tp null: the !CPU
// settings), giving the same bytes as one thread.
KWO_VARIABLE *igBufferImageData(KWO_HEAPVAR *self, KWO_TPOOL_PARAMS *tp);
// The same read-back for any destination. Lenient: a device that cannot be
// made current or read prints its error and the pixels stay zero. With
// planar_lut, an indexed destination's colour table (256 red, green, blue;
// zeros past its entries) is copied there.
KWO_VARIABLE *igDestPixelArray(KWO_HEAPVAR *self, KWO_TPOOL_PARAMS *tp, int lenient, UCHAR planar_lut[768]);

// The buffer's INIT, GETPROPERTY and SETPROPERTY over a class's own keyword
// table (the clipboard destination shares them), and the buffer's keywords.
KWO_VARIABLE *igBufferInitMethod(KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[], char *argk);
void igBufferGetProperty(KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[], char *argk);
void igBufferSetProperty(KWO_OG_TABLE *table, int argc, KWO_VARIABLE *argv[], char *argk);
const KWO_OG_PROP *igBufferProps();
// Records a refusal of the call, printing an earlier one first (as
// KWO_ogRefuse does); attrs are message attributes such as
// KWO_MSG_ATTR_NONAME.
void igDestRecord(KWO_OG_CALL *call, int attrs, int code, ...);
// Clamps a drawable size to the device's largest (recording the clamping
// message naming label, with attrs) and resizes the drawable (a failure
// recorded).
void igDestResizeRecorded(KWO_HEAPVAR *self, KWO_OG_CALL *call, const char *label, int32_t px[2],
                          const int32_t max[2], int attrs = 0);
