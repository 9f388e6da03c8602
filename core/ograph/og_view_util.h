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

// A property descriptor that REGISTER_PROPERTIES makes.
struct Descriptor {
  const char *id, *name;
  int type, hide, sensitive, advanced;
  const char *description, *enums;
};

// The INIT of the view, view group and scene classes: the keywords, the
// container's INIT, then the class's own fields, its descriptors (with
// REGISTER_PROPERTIES), its keywords and, when color_tag is given and no
// COLOR was, the white erase colour. A refusal or an error cleans the
// object up and is raised; answers LONG 1.
struct InitSteps {
  void (*fields)(KWO_HEAPVAR *s);
  const Descriptor *descriptors;
  int n_descriptors;
  void (*keywords)(KWO_HEAPVAR *s, KWO_OG_CALL *call);
  const char *color_tag;
  void (*cleanup)(KWO_HEAPVAR *s);
};
KWO_VARIABLE *init_class(int argc, KWO_VARIABLE *argv[], char *argk, const KWO_OG_TABLE *table, const InitSteps &steps);

// Runs a method body with the call's keywords processed (mask), a restored
// object settled first.
template <typename F>
void with_call(int argc, KWO_VARIABLE *argv[], char *argk, const KWO_OG_TABLE *table, int mask, F body) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  og::settle_restored(s);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, table, argc, argv, argk, mask, plain);
  body(s, &call);
}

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
