/* Heap variables: the least the value model needs of pointers and objects (reference counts and lookup). */
#ifndef KWO_HEAP_H
#define KWO_HEAP_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
