/* Runtime core services: memory, link-node pools, messages, red-black trees, floating-point exceptions, threads, the thread pool and terminal output. */
#ifndef KWO_RUNTIME_H
#define KWO_RUNTIME_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
