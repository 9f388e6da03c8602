/* The enhanced-metafile page writer of vector output (neither PostScript
 * nor PDF): the keys of a capture as an EMF written to the open vector file
 * or put on the clipboard as "image/emf". */
#ifndef KWO_DS_EMF_H
#define KWO_DS_EMF_H

#include "kwo/ds_vector.h"

#ifdef __cplusplus
#include <vector>
/* The dash array of a 16-bit stipple (bit 0 first) for a user-styled pen. */
KWO_EXPORT std::vector<uint32_t> KWO_EmfStyleArray(uint32_t pattern, int32_t factor);
#endif

KWO_BEGIN_DECLS
/* size = {0, 0, width, height}. 1, or 0 after the failure went out. */
KWO_EXPORT int KWO_EmfWritePage(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, const int32_t *size,
                                int action, KWO_MSG_ERRSTATE *errstate);
KWO_END_DECLS

#endif
