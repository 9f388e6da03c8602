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

/* A host's device context. On Linux there is no GDI context to play a
 * metafile onto: the host hands this record of ours instead, and a vector
 * page written with target 1 (metafileDC pointing here) arrives in it as
 * the metafile's bytes with the rectangle it is meant for. */
typedef struct {
  int32_t rect[4];  /* x, y, width, height in the host's pixels */
  UCHAR *emf;       /* the metafile (KWO_MemAlloc), NULL before a page */
  int64_t emfBytes;
} KWO_DS_HOST_DC;
/* Frees the record's metafile. */
KWO_EXPORT void KWO_DsHostDCClear(KWO_DS_HOST_DC *host);

/* size = {0, 0, width, height}. 1, or 0 after the failure went out. */
KWO_EXPORT int KWO_EmfWritePage(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY *keys, int32_t n, const int32_t *size,
                                int action, KWO_MSG_ERRSTATE *errstate);
KWO_END_DECLS

#endif
