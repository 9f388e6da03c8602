/* Paths, path search and the path cache. */
#ifndef KWO_FILES_H
#define KWO_FILES_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
