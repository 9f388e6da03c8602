/* Interpreter loop and stack, frames and routine calls, keyword processing, control and introspection routines. */
#ifndef KWO_INTERP_H
#define KWO_INTERP_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
