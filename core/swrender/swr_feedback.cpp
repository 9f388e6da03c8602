// The renderer's vector-output slots: a draw captured with OpenGL in
// feedback mode (GL_3D_COLOR), grown and drawn again on overflow up to a cap,
// then keyed and written by the page writers; and the markers that register
// images and texts drawn during a capture.
#include <cstring>

#include "kwo.h"
#include "kwo/ds_text.h"
#include "kwo/ds_vector.h"
#include "swrender/swr_feedback.h"
#include "swrender/swr_table.h"

namespace {

const char *const kBufferUse = "feedback buffer";

float *buffer_data(KWO_DS_CONTEXT *ctx) {
  return ctx->feedbackBuffer ? reinterpret_cast<float *>(ctx->feedbackBuffer->value.arr->data) : nullptr;
}

void free_buffer(KWO_DS_CONTEXT *ctx) {
  if (ctx->feedbackBuffer) KWO_Deltmp(ctx->feedbackBuffer);
  ctx->feedbackBuffer = nullptr;
}

// An image kept for the writers: the record, then its pixels in the same block.
struct KeptImage {
  KeptImage *next;
  KWO_VECTOR_IMAGE image;
};

// The handle table and the images it refers to go together.
void free_handles(KWO_DS_CONTEXT *ctx) {
  KWO_VectorFreeHandles(ctx);
  for (auto *k = static_cast<KeptImage *>(ctx->vectorImages); k;) {
    KeptImage *next = k->next;
    KWO_MemFree(k);
    k = next;
  }
  ctx->vectorImages = nullptr;
}

void free_capture(KWO_DS_CONTEXT *ctx) {
  free_buffer(ctx);
  free_handles(ctx);
  if (ctx->psFontList) KWO_MemFree(ctx->psFontList);
  ctx->psFontList = nullptr;
  ctx->psFontListCapacity = 0;
}

bool make_buffer(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_VARIABLE *v = nullptr;
  // OpenGL writes the buffer before anything reads it.
  if (!KWO_MakeTempVectorErrstate(TYP_FLOAT, ctx->feedbackSize, KWO_ARR_INI_NOP, &v, action, errstate)) return false;
  ctx->feedbackBuffer = v;
  return true;
}

void arm(KWO_DS_CONTEXT *ctx) {
  const KwoGL &gl = swr_gl();
  gl.FeedbackBuffer(ctx->feedbackSize, GL_3D_COLOR, buffer_data(ctx));
  gl.RenderMode(GL_FEEDBACK);
}

int begin_feedback(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  const KwoGL &gl = swr_gl();
  GLint mode = 0;
  gl.GetIntegerv(GL_RENDER_MODE, &mode);
  if (mode == GL_FEEDBACK) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, errstate, "OpenGL already in feedback mode");
    return 0;
  }
  free_capture(ctx);
  // A context mostly draws the same scene again: start from the size its
  // last capture needed, so that a large scene is not drawn again at every
  // overflow of every capture.
  if (ctx->feedbackSize < KWO_FB_FIRST_SIZE || ctx->feedbackSize > KWO_FB_MAX_FLOATS)
    ctx->feedbackSize = KWO_FB_FIRST_SIZE;
  if (!make_buffer(ctx, action, errstate)) {
    ctx->feedbackSize = KWO_FB_FIRST_SIZE;
    return 0;
  }
  if (ctx->vectorOptions & KWO_VEC_POSTSCRIPT) {
    ctx->psFontList = static_cast<char *>(KWO_MemAllocErrstate(1024, "PostScript Font List", MSG_SUPPRESS, errstate));
    if (!ctx->psFontList) {
      free_buffer(ctx);
      KWO_MessageThrowErrstate(action, errstate);
      return 0;
    }
    ctx->psFontList[0] = 0;
    ctx->psFontListCapacity = 1024;
  }
  GLboolean rgba = GL_TRUE;
  gl.GetBooleanv(GL_RGBA_MODE, &rgba);
  ctx->feedbackIndexed = rgba ? 0 : 1;
  arm(ctx);
  ctx->vectorOptions &= ~static_cast<uint32_t>(KWO_VEC_SMOOTH_SEEN | KWO_VEC_TEXT_SEEN);
  free_handles(ctx);
  std::memcpy(ctx->vectorResolution, ctx->resolution, sizeof ctx->vectorResolution);
  return 1;
}

int end_feedback(KWO_DS_CONTEXT *ctx, const int32_t *size, int action, KWO_MSG_ERRSTATE *errstate) {
  const KwoGL &gl = swr_gl();
  const GLint captured = gl.RenderMode(GL_RENDER);
  if (captured < 0) {
    // Overflow: a larger buffer and another draw, up to the cap; past it the
    // capture is given up with a clear error instead of growing for ever.
    free_buffer(ctx);
    const int32_t next = KWO_VectorGrowFeedback(ctx->feedbackSize);
    if (!next) {
      free_capture(ctx);
      ctx->feedbackSize = KWO_FB_FIRST_SIZE;
      KWO_MessageSyscode2(KWO_M_CNTGETMEM, 0, 0, action, errstate,
                          "vector output buffer (the scene needs more than 1 GiB of feedback data)");
      return 1;
    }
    ctx->feedbackSize = next;
    KWO_MSG_ERRSTATE quiet{};
    if (!make_buffer(ctx, MSG_SUPPRESS, &quiet)) {
      free_capture(ctx);
      ctx->feedbackSize = KWO_FB_FIRST_SIZE;
      return 1;
    }
    free_handles(ctx);
    arm(ctx);
    return 0;
  }
  int ok;
  try {
    ok = KWO_VectorFinishCapture(ctx, buffer_data(ctx), captured, size, MSG_SUPPRESS, errstate);
  } catch (...) {
    free_capture(ctx);
    throw;
  }
  free_capture(ctx);
  if (!ok) KWO_MessageThrowErrstate(action, errstate);
  return 1;
}

}  // namespace

void swr_install_feedback(DIST *t) {
  t->BeginFeedback = begin_feedback;
  t->EndFeedback = end_feedback;
  t->OpenVectorFile = KWO_VectorOpenFile;
  t->CloseVectorFile = KWO_VectorCloseFile;
  t->WriteVectorText = KWO_VectorWriteText;
}

int swr_feedback_text(KWO_DS_CONTEXT *ctx, const void *text_cache, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!(ctx->flags & KWO_DS_FEEDBACK)) return 1;
  const int32_t index = KWO_VectorAddHandle(ctx, KWO_VEC_HANDLE_TEXT, text_cache, 0, action, errstate);
  if (index < 0) return 0;
  const float v = static_cast<float>(index);
  swr_marker(ctx, static_cast<SwrMarker>(KWO_FB_TEXT), &v, 1);
  ctx->vectorOptions |= KWO_VEC_TEXT_SEEN;
  return 1;
}

int swr_feedback_image(KWO_DS_CONTEXT *ctx, const KWO_VECTOR_IMAGE *image, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!(ctx->flags & KWO_DS_FEEDBACK)) return 1;
  const int32_t depth = (ctx->flags & KWO_DS_DEPTHTEST) ? 1 : 0;
  const int32_t index = KWO_VectorAddHandle(ctx, KWO_VEC_HANDLE_IMAGE, image, depth, action, errstate);
  if (index < 0) return 0;
  const float v = static_cast<float>(index);
  swr_marker(ctx, static_cast<SwrMarker>(KWO_FB_IMAGE), &v, 1);
  return 1;
}

int swr_feedback_keep_image(KWO_DS_CONTEXT *ctx, const UCHAR *pixels, int32_t width, int32_t height, int32_t format,
                            int32_t channel_mask, float drawn_width, float drawn_height, int action,
                            KWO_MSG_ERRSTATE *errstate) {
  if (!(ctx->flags & KWO_DS_FEEDBACK)) return 1;
  if (!pixels || width <= 0 || height <= 0 || format < 2 || format > 5) return 1;
  static const int kChannels[6] = {0, 1, 1, 2, 3, 4};
  const size_t row = static_cast<size_t>(width) * kChannels[format];
  const size_t bytes = row * static_cast<size_t>(height);
  auto *k = static_cast<KeptImage *>(KWO_MemAllocErrstate(sizeof(KeptImage) + bytes, "vector image", action, errstate));
  if (!k) return 0;
  UCHAR *copy = reinterpret_cast<UCHAR *>(k + 1);
  std::memcpy(copy, pixels, bytes);
  k->image = {};
  k->image.pixels = copy;
  k->image.width = width;
  k->image.height = height;
  k->image.format = format;
  k->image.stride = static_cast<int32_t>(row);
  k->image.channelMask = channel_mask & 0xFFFFFF;
  k->image.drawnWidth = drawn_width;
  k->image.drawnHeight = drawn_height;
  k->next = static_cast<KeptImage *>(ctx->vectorImages);
  ctx->vectorImages = k;
  return swr_feedback_image(ctx, &k->image, action, errstate);
}
