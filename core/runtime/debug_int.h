// Internal helpers shared by the debugger, profiler and scope routines.
#pragma once
#include <string>
#include <vector>

#include "kwo.h"

namespace kwo_debug {

// The statement a frame stands at: the one it stopped in while it is
// stopped (statements typed at the stop run in the frame and move its
// current statement into executive code), else its current statement.
UCHAR *frame_statement(const KWO_FRAME *f);

// Source file and line of a frame's current statement (line 1 when 0);
// false when the routine has no line record for it. line_rec receives the
// line record when given.
bool frame_position(KWO_FRAME *f, const char **file, int *line, UCHAR **line_rec);

// One tag of an anonymous structure built by make_struct_vector.
struct Tag {
  const char *name;
  int type;  // TYP_* of a scalar tag, or a string-array tag when array is set
  bool array = false;
  KWO_MEMINT n = 0;  // elements of an array tag
};

// A temporary vector of n elements of an anonymous structure with tags;
// answers the data pointer, out the temporary. offsets receives each tag's
// byte offset and stride the element length.
char *make_struct_vector(const std::vector<Tag> &tags, KWO_MEMINT n, KWO_VARIABLE **out,
                         std::vector<KWO_MEMINT> *offsets, KWO_MEMINT *stride);

// A temporary string array of the texts, or the empty string when none.
KWO_VARIABLE *string_result(const std::vector<std::string> &texts);

// A LONG vector of the values, or LONG 0 when none.
KWO_VARIABLE *long_vector(const std::vector<KWO_LONG> &values);

}  // namespace kwo_debug
