/* Built-in structures and identifiers, the system routine registry, system variables, named variables and HELP. */
#ifndef KWO_REGISTRY_H
#define KWO_REGISTRY_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
