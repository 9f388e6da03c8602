/* Header for C code built into shared libraries that KWO calls (the glue and
 * wrapper sources of CALL_EXTERNAL and the sources of MAKE_DLL): the value
 * types of the exported interface and the calling-convention markers. */
#ifndef KWO_EXPORT_H
#define KWO_EXPORT_H

#include "kwo/types.h"

/* Both conventions call alike on this platform. */
#define KWO_CDECL
#define KWO_STDCALL
/* Text of a string descriptor; "" when it has none. */
#define KWO_STRING_STR(desc) ((desc)->slen ? (desc)->s : (char *)"")

#endif
