/* Start-up, executive loop, command input, command line, statement entry points, shutdown, line input and host callbacks. */
#ifndef KWO_EXEC_H
#define KWO_EXEC_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

KWO_END_DECLS

#endif
