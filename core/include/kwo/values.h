/* Value cells, type tables, arrays, temporaries, storing and copying, type conversion, scalar access and SIZE. */
#ifndef KWO_VALUES_H
#define KWO_VALUES_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
