// Error collection shared by the colour and data-object functions: an error
// flag with its error state, the pending error printed before a new one.
#pragma once

#include "kwo.h"

namespace og {

// Records a message (one text argument or null) and sets the flag.
void record_error(int *flag, KWO_MSG_ERRSTATE *es, int code, const char *arg);
// Prints a pending error as information and clears the flag and state.
void begin_record(int *flag, KWO_MSG_ERRSTATE *es);
// es, or a state of this file's own when the caller passed none.
KWO_MSG_ERRSTATE *own_errstate(KWO_MSG_ERRSTATE *es);

}  // namespace og
