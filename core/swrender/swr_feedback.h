// The renderer's vector-output slots and the markers its drawers emit while
// a draw is captured for vector output.
#pragma once
#include "kwo/ds_vector.h"
#include "swrender/swr.h"

// DrawText asks KWO_VectorTextAsGeometry first: texts it answers 1 for are
// drawn as glyph geometry and get no marker.
// Called by DrawText right after the zero-size bitmap at the text's anchor:
// registers the text record (filled for vector output: font name and size,
// matrices, viewport) and emits its 703 marker. 1, or 0 after the failure
// went out through action and errstate. Nothing unless capturing.
int swr_feedback_text(KWO_DS_CONTEXT *ctx, const void *text_cache, int action, KWO_MSG_ERRSTATE *errstate);
// Called by DrawImage right after the pixels (their draw-pixel token): the
// record, which must live until EndFeedback, and its 702 marker.
int swr_feedback_image(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_IMAGE *image, int action, KWO_MSG_ERRSTATE *errstate);
// DrawImage's pixel path during a capture: a copy of the pixels as drawn
// (rows of format 2..5 bytes, bottom row first), kept until the capture
// ends, and its marker. 1, or 0 after the failure went out.
int swr_feedback_keep_image(KWO_DS_CONTEXT *ctx, const UCHAR *pixels, int32_t width, int32_t height, int32_t format,
                            int32_t channel_mask, float drawn_width, float drawn_height, int action,
                            KWO_MSG_ERRSTATE *errstate);
