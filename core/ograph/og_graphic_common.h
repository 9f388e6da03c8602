// Steps shared by the graphic base and the model: the clipping-plane and
// depth keywords, the device state they set around a draw, matrices across
// the language boundary, and refusals with several message arguments.
#pragma once

#include <vector>

#include "kwo/og_draw.h"
#include "kwo/og_graphic.h"
#include "og_util.h"

namespace og_gr {

// Records a refusal held in a message state (the collect-then-raise rule
// of KWO_ogRefuse for messages that are not one code with one text).
void refuse_state(KWO_OG_CALL *call, const KWO_MSG_ERRSTATE &state);
// Records a refusal with up to three text arguments.
void refuse(KWO_OG_CALL *call, int code, const char *a, const char *b = nullptr, const char *c = nullptr);

// CLIP_PLANES: a scalar removes the planes; an array of 4n values is kept
// as DOUBLE [4, n]; other counts are refused with -817.
int set_clip_planes(KWO_HVID *field, KWO_VARIABLE *v, KWO_OG_CALL *call);
// A copy of the planes, or LONG -1.
KWO_VARIABLE *get_clip_planes(KWO_HVID id);
// The keyword steps of the fields a graphic and a model share under the
// same tags: CLIP_PLANES, DEPTH_TEST_DISABLE, DEPTH_TEST_FUNCTION and
// DEPTH_WRITE_DISABLE.
int set_clip(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c);
int set_dtd(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c);
int set_dtf(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c);
int set_dwd(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c);
KWO_VARIABLE *get_clip(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *);
KWO_VARIABLE *get_dtd(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *);
KWO_VARIABLE *get_dtf(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *);
KWO_VARIABLE *get_dwd(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *);
// An integer keyword checked against [lo, hi] (-107 naming the keyword).
int set_ranged(KWO_LONG *field, KWO_VARIABLE *v, KWO_LONG lo, KWO_LONG hi, const char *kw, KWO_OG_CALL *call);

// The device state of the depth and clipping fields for one draw.
struct DrawState {
  int test = 0, write = 0;
  int32_t func = 0;
  int32_t first_plane = 0;
  int16_t planes = 0;
};
void push_state(DIST *dist, KWO_DS_CONTEXT *dev, KWO_HVID clip, KWO_LONG test, KWO_LONG func, KWO_LONG write,
                DrawState &st);
void pop_state(DIST *dist, KWO_DS_CONTEXT *dev, KWO_LONG test, KWO_LONG func, KWO_LONG write, const DrawState &st);

// Whether the destination of a draw still has the device the draw began
// with (a method called by the draw may have destroyed it).
bool device_alive(KWO_HVID dest, KWO_DS_CONTEXT *dev);

// The language's [4, 4] DOUBLE array of a row-vector matrix (transposed).
KWO_VARIABLE *matrix_var(const double m[16]);
// Reads a language matrix of 16 values into row-vector form; 0 when a
// value is not finite.
int matrix_from(KWO_VARIABLE *v, double m[16]);

// The objects a list container holds, in order (none for an empty one).
std::vector<KWO_HVID> container_members(KWO_HVID container);
// A graphic's X/Y/ZRANGE through its coordinate conversion (offset +
// scale x value, not reordered for a negative scale).
void converted_range(KWO_HEAPVAR *g, double lo[3], double hi[3]);
// A 2-element DOUBLE vector.
KWO_VARIABLE *pair_var(double a, double b);
// Gives a temporary to an output argument (dropped for an expression).
void store_out(KWO_VARIABLE *out, KWO_VARIABLE *value);
// An object-reference cell for method calls.
KWO_VARIABLE *objref_cell(KWO_VARIABLE *cell, KWO_HVID id);

// The first-use step of a graphic restored from a save file: the object's
// RESTORE method (its class's step), then the common step if still pending.
void graphic_settle(KWO_HEAPVAR *self);
// The common step alone (KWOGRGRAPHIC::RESTORE).
void graphic_base_settle(KWO_HEAPVAR *self);

}  // namespace og_gr
