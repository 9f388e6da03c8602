// Helpers shared by the palette and pattern classes: the private heap
// variables they keep (exempt from counting and collection), their user
// value and their first use after a restore.
#pragma once

#include <initializer_list>

#include "og_util.h"

namespace og_attr {

// A new exempt pointer heap variable taking over the temporary's value.
KWO_HVID keep(KWO_VARIABLE *tmp);
// Deletes the heap variable a field names and clears the field.
void drop(KWO_HVID *field);
// The value of the heap variable a field names, or null.
KWO_VARIABLE *held(KWO_HVID id);
// UVALUE, as a keyword table's setter and getter: replaced by a copy of
// the value (none for UNDEFINED); answered into the named variable
// (undefined when there is none).
int set_uvalue(KWO_HEAPVAR *self, KWO_VARIABLE *v, KWO_OG_CALL *call = nullptr);
KWO_VARIABLE *get_uvalue(KWO_HEAPVAR *self, KWO_VARIABLE *out, KWO_OG_CALL *call = nullptr);
// Marks the private heap variables exempt again after a restore and runs
// the common first-use step.
void settle(KWO_HEAPVAR *self, std::initializer_list<const char *> tags);
// The element count of a value (1 for a scalar).
KWO_MEMINT count_of(KWO_VARIABLE *v);

}  // namespace og_attr
