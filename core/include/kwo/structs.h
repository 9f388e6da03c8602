/* Structure definitions, structure values, array creation and structure reference chains. */
#ifndef KWO_STRUCTS_H
#define KWO_STRUCTS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
