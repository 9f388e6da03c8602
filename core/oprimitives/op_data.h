// Steps the vertex-data primitives (polygon, polyline) share: their owned
// heap lists, the data keywords and the device-cache entry of a draw.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/og_dest.h"
#include "kwo/oprimitives.h"

namespace op_data {

// Marks a heap variable exempt from garbage collection.
void exempt(KWO_HVID id);
// Replaces an owned heap variable by a copy of value converted to type.
void store_copy(KWO_HVID *field, KWO_VARIABLE *value, int type);
// A copy of the value a field holds, or LONG -1.
KWO_VARIABLE *copy_or_minus1(KWO_HVID id);
// The precision a vertex array has by its type (FLOAT 0, DOUBLE 1).
KWO_LONG precision_of(const KWO_VARIABLE *v);

// The graphic a SHARE_DATA value names when it exists, is of one of the
// classes and has a data object; else the refusal is recorded and null.
KWO_HEAPVAR *share_source(KWO_VARIABLE *v, KWO_OG_CALL *c, const char *const *classes, size_t n);
// SHARE_DATA: the data object of another graphic of the given classes
// with its ranges.
int set_share_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c,
                   std::initializer_list<const char *> classes = {"KWOGRPOLYGON", "KWOGRPOLYLINE"});
// RESET_DATA: a private copy of the shared data (what names the missing data
// heap variable in the refusal, e.g. "KWOgrPolygon data").
int set_reset_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, const char *what);
// DOUBLE: the precision, the stored data converted when it changed (and not
// given in the same call); data_dirty is the data-dirty bit left after.
int set_double(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c, const char *what, int data_dirty);
// The held data converted to FLOAT (precision 0) or DOUBLE (1) when they
// are of the other type, with the data-dirty bit left at data_dirty.
void convert_data(KWO_HEAPVAR *s, KWO_LONG precision, int data_dirty);
// After the data keyword of a call that also gave DOUBLE was refused: the
// held data converted to the precision DOUBLE set (its conversion was left
// to the data keyword).
void follow_double(KWO_HEAPVAR *s, KWO_OG_CALL *c, int data_dirty);
// VERT_COLORS and PART_COLORS: an array makes or replaces the colour array
// of the tag, a scalar removes it.
int set_color_array(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *c);
// PART_HIDE and the connectivity lists: a copy of the given type; a plain
// scalar removes; a structure or file variable is refused as not an array.
// name is the keyword the refusals name (null: the value's own name).
int set_list(KWO_HEAPVAR *s, const char *tag, const char *name, int type, KWO_VARIABLE *v, KWO_OG_CALL *c);

// Enters a device cache made for a graphic into the destination's graphics
// cache, with the destination palette's reference; on failure the cache is
// freed through free_fn, the reason printed, and null answered.
igCacheEntry *enter_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_DS_CONTEXT *dev, void *cache,
                          igCacheDeviceFree free_fn);
// The graphic's cache entry on the destination, or null: all its caches go
// when it is dirty (and the dirty bit is cleared), and an entry made under
// another palette goes when vertex or part colours were mapped through it.
igCacheEntry *current_entry(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, int32_t palette);
// The same for a graphic whose colours were mapped through the palette
// when mapped is set.
igCacheEntry *current_entry(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, int32_t palette, bool mapped);
// Registers the property descriptors of a class (no valid range).
struct Descriptor {
  const char *id, *name;
  int type, hide, sensitive, advanced;
  const char *desc, *enums;
};
void register_descriptors(KWO_HEAPVAR *s, const Descriptor *d, size_t n);
// The texture-coordinate arrays of the graphic's multi-texture list (at most max).
void multi_texture_ids(KWO_HEAPVAR *s, std::vector<KWO_HVID> &ids, size_t max);
// Prints why a device made no cache (its error state, else what).
void no_cache(KWO_MSG_ERRSTATE &st, const char *what);

// The INIT of a primitive after its keywords are processed: the common
// graphic INIT, the class defaults, then body; a refusal recorded in the
// call or an error thrown by body runs cleanup (informational action) and
// ends INIT in that error. Answers LONG 1.
using Cleanup = int (*)(KWO_HEAPVAR *, int, KWO_MSG_ERRSTATE *);
KWO_VARIABLE *run_init(KWO_HEAPVAR *s, KWO_OG_CALL *call, void (*defaults)(KWO_HEAPVAR *),
                       const std::function<void()> &body, Cleanup cleanup);

// What a DRAWSELF draws on: a destination with its device and a view.
struct DrawTarget {
  KWO_HEAPVAR *dest = nullptr, *view = nullptr;
  DIST *dist = nullptr;
  KWO_DS_CONTEXT *dev = nullptr;
};
// Fills t from the DRAWSELF arguments; false (nothing to draw, no message)
// when they are not a destination with a device and a view.
bool draw_target(KWO_VARIABLE *dest, KWO_VARIABLE *view, DrawTarget &t);
// The colour of the k-th symbol drawn in vertex colours: the crayon at k
// (its alpha locked on the device when the colours have alpha).
void symbol_color(DIST *dist, KWO_DS_CONTEXT *dev, KWO_DS_CRAYON *crayon, const igColor &colors, int64_t k);

}  // namespace op_data
