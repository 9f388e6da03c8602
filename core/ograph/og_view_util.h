// Steps the view, view group and scene classes share: the colour value they
// keep, the class check of their ADD and the visible children of a draw.
#pragma once

#include <vector>

#include "kwo/igcolor.h"
#include "og_util.h"

namespace og_view {

// Records a refusal whose message was already formatted into es.
void refuse_state(KWO_OG_CALL *call, const KWO_MSG_ERRSTATE &es);
// Records a refusal with formatted arguments, as KWO_ogRefuse does.
void refuse(KWO_OG_CALL *call, int code, ...);

// Replaces the colour value in field by one made from v; a refused value
// is recorded in the call and leaves the field as it was.
bool set_color(KWO_HVID *field, KWO_VARIABLE *v, KWO_OG_CALL *call);
// The held colour value, or null.
KWO_VARIABLE *color_value(KWO_HVID id);
// A copy of the held colour value, or null when there is none.
KWO_VARIABLE *color_copy(KWO_HVID id);
void drop_color(KWO_HVID *field);
// Fills rec from the held colour; false when there is none.
bool color_record(KWO_HVID id, igColor *rec);

// ADD with a class rule: every object given must pass accept, else -559
// with "1" and what; then the container's ADD.
void add_checked(int argc, KWO_VARIABLE *argv[], char *argk, bool (*accept)(KWO_HVID), const char *what);

// The live, visible component children in drawing order.
std::vector<KWO_HEAPVAR *> visible_children(KWO_HEAPVAR *container);

// A constant OBJREF cell naming id.
KWO_VARIABLE *objref_cell(KWO_VARIABLE *cell, KWO_HVID id);
// The destination a DRAW was given (argument 1), else -559 naming the
// class; -814 unless the destination's draw has made its device current.
KWO_HEAPVAR *dest_arg(int argc, KWO_VARIABLE *argv[]);

}  // namespace og_view
