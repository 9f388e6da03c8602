// Helpers shared by the structure sources (definitions, values, routines,
// reference chains); not exported.
#pragma once
#include "kwo/types.h"

namespace kwo_struct {

// Name of a definition for messages: its name or "<Anonymous>".
const char *def_name(KWO_STRUCTDEF *def);
// Elements of a tag (1 for a scalar tag) and its bytes in one element.
KWO_MEMINT tag_n_elts(const KWO_STRUCTDEF_TAG *t);
KWO_MEMINT tag_byte_len(const KWO_STRUCTDEF_TAG *t);
// Tree lookup without define-on-demand.
KWO_STRUCTDEF *tree_lookup(KWO_IDENT *id);
// Every named definition in name order.
void tree_each(void (*fn)(KWO_STRUCTDEF *def, void *arg), void *arg);

// Object instance data is visible while the routine of the current frame is a method.
bool instance_data_visible();
// The instance structure of a one-element object reference (null when the
// heap variable is gone); *id receives the heap id.
KWO_VARIABLE *object_instance(KWO_VARIABLE *obj, KWO_HVID *id);

}  // namespace kwo_struct
