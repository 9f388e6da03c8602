/* String storage, the string-constant table, the transfer engine and free-format I/O. */
#ifndef KWO_STRINGS_H
#define KWO_STRINGS_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
