// The short way of the interpreter's commonest structure references: one tag
// of one structure (or of an object's instance data inside a method) holding
// a plain scalar. Not exported.
#pragma once
#include "kwo/types.h"

namespace kwo_struct {

// The address of tag id's data in base, a one-element structure or an object
// reference whose instance data is visible, with the tag's record; null when
// the reference needs the general chain (which also reports every error).
UCHAR *quick_tag(KWO_VARIABLE *base, KWO_IDENT *id, KWO_STRUCTDEF_TAG **tag_out);

// KWO_StructRefBegin(base, ..., write_error) and KWO_StructRefTag(id) in one
// step when quick_tag finds the tag; false (nothing done) otherwise.
bool quick_begin_tag(KWO_VARIABLE *base, KWO_IDENT *id, int write_error);

}  // namespace kwo_struct
