/* Identifier table, instruction code, scanner, parser and code emission. */
#ifndef KWO_COMPILER_H
#define KWO_COMPILER_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
