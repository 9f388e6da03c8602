// Picking through OpenGL's selection mode: the selection buffer, the pick
// matrix, the name stack, and the hit records turned into distinct names
// ordered from near to far.
#include <cstring>
#include <utility>

#include "kwo.h"
#include "swrender/swr.h"
#include "swrender/swr_select.h"

namespace {

const char *const kBufferUse = "GL Selection Buffer";

// Depth d beats ref: not greater with ties replacing, else strictly smaller.
bool nearer(uint32_t d, uint32_t ref, bool ties) { return ties ? d <= ref : d < ref; }

// A block taken with action 7; when it fails the blocks already taken are
// freed before the failure goes out with the caller's action.
void *scratch(KWO_UMEMINT size, const char *use, void *held1, void *held2, int action, KWO_MSG_ERRSTATE *es) {
  KWO_MSG_ERRSTATE local{};
  // The failure waits in local until the held blocks are freed. After a null return the caller
  // must not touch held1 or held2 again.
  void *p = KWO_MemAllocErrstate(size, use, MSG_SUPPRESS, &local);
  if (p) return p;
  if (held1) KWO_MemFree(held1);
  if (held2) KWO_MemFree(held2);
  if (es) *es = local;
  KWO_MessageThrowErrstate(action, &local);
  return nullptr;
}

int begin_select(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *es) {
  const KwoGL &gl = swr_gl();
  if (ctx->selectBuffer) {
    // A second BeginSelect without leaving: start over with a fresh buffer.
    gl.RenderMode(GL_RENDER);
    KWO_MemFreeErrstate(ctx->selectBuffer, kBufferUse);
    ctx->selectBuffer = nullptr;
  }
  void *buf = KWO_MemAllocErrstate(kSwrSelectWords * sizeof(GLuint), kBufferUse, action, es);
  if (!buf) return 0;
  ctx->selectBuffer = buf;
  // glSelectBuffer is an error while selection mode is on, so the buffer is registered before
  // GL_SELECT, and a repeated begin drops to GL_RENDER first. InitNames has an effect only inside
  // selection mode, so it comes last.
  gl.SelectBuffer(kSwrSelectWords, static_cast<GLuint *>(buf));
  gl.RenderMode(GL_SELECT);
  gl.InitNames();
  return 1;
}

// The pick matrix of the centre x, y and size w, h against the current
// viewport. An empty box narrows to nothing useful: leave the matrix.
void set_pick_matrix(KWO_DS_CONTEXT *, const float *rect) {
  // The comparisons are negated so that a NaN size is refused too.
  if (!rect || !(rect[2] > 0.0f) || !(rect[3] > 0.0f)) return;
  const KwoGL &gl = swr_gl();
  GLint vp[4] = {0, 0, 0, 0};
  gl.GetIntegerv(GL_VIEWPORT, vp);
  const double x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  GLfloat m[16] = {};
  // Scales the box to fill clip space and moves its centre to 0. With a viewport of 0, 0, 800, 600
  // and a box 4 wide at x = 100, m[0] is 200 and m[12] is (-200 + 800) / 4 = 150; pixel 100 lies
  // at -0.75, and 200 * -0.75 + 150 = 0.
  m[0] = static_cast<GLfloat>(vp[2] / w);
  m[5] = static_cast<GLfloat>(vp[3] / h);
  m[10] = 1.0f;
  m[15] = 1.0f;
  m[12] = static_cast<GLfloat>(((vp[0] - x) * 2 + vp[2]) / w);
  m[13] = static_cast<GLfloat>(((vp[1] - y) * 2 + vp[3]) / h);
  // Multiplies whichever matrix is current, so the projection stack must be selected and the
  // projection itself multiplied on afterwards.
  gl.MultMatrixf(m);
}

// A negative name travels as its bit pattern and is cast back in swr_select_collect: -1 goes out
// as 0xFFFFFFFF and returns as -1.
void push_name(KWO_DS_CONTEXT *, int32_t name) { swr_gl().PushName(static_cast<GLuint>(name)); }
void pop_name(KWO_DS_CONTEXT *) { swr_gl().PopName(); }

int32_t *end_select(KWO_DS_CONTEXT *ctx, int32_t *hit_count, float **sub_names, int32_t *sub_count, int32_t ties,
                    int action, KWO_MSG_ERRSTATE *es) {
  if (hit_count) *hit_count = 0;
  if (sub_names) *sub_names = nullptr;
  if (sub_count) *sub_count = 0;
  const KwoGL &gl = swr_gl();
  // Leaving selection mode is what yields the hit count, and the records may be read only after
  // it. A negative count means that the buffer overflowed.
  const GLint hits = gl.RenderMode(GL_RENDER);
  if (hits == 0 || !ctx->selectBuffer) return nullptr;
  const auto *buf = static_cast<const uint32_t *>(ctx->selectBuffer);
  int32_t *subs = nullptr;
  int32_t nsub = 0;
  int32_t n = 0;
  int32_t *names =
      swr_select_collect(buf, kSwrSelectWords, hits, ties != 0, &n, sub_names ? &subs : nullptr, &nsub, action, es);
  gl.RenderMode(GL_SELECT);
  if (!names) return nullptr;
  // The sub-selection is a list of 32-bit heap ids; the slot's pointer type
  // only carries it.
  if (sub_names) *sub_names = reinterpret_cast<float *>(subs);
  if (sub_count) *sub_count = nsub;
  if (hit_count) *hit_count = n;
  return names;
}

int leave_select_mode(KWO_DS_CONTEXT *ctx, int32_t, KWO_MSG_ERRSTATE *) {
  const KwoGL &gl = swr_gl();
  // OpenGL must stop writing to the buffer before it is freed.
  gl.RenderMode(GL_RENDER);
  if (ctx->selectBuffer) KWO_MemFreeErrstate(ctx->selectBuffer, kBufferUse);
  ctx->selectBuffer = nullptr;
  gl.LoadIdentity();
  return 1;
}

}  // namespace

int64_t swr_select_complete(const uint32_t *buf, int64_t words) {
  int64_t count = 0;
  for (int64_t off = 0; words - off >= 2;) {
    const int64_t next = off + 3 + static_cast<int64_t>(buf[off]);
    // A record is three words and its names. In 8 words, a first record with one name ends at 4; a
    // second with two names would need words 4 to 8, one too many, so the count stays 1.
    if (next - 1 >= words) break;
    count++;
    off = next;
  }
  return count;
}

int32_t *swr_select_collect(const uint32_t *buf, int64_t words, int64_t hits, bool ties, int32_t *count,
                            int32_t **sub_names, int32_t *sub_count, int action, KWO_MSG_ERRSTATE *es) {
  *count = 0;
  if (sub_names) *sub_names = nullptr;
  if (sub_count) *sub_count = 0;
  if (hits < 0) hits = swr_select_complete(buf, words);
  if (hits <= 0) return nullptr;
  auto *names = static_cast<int32_t *>(
      KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(hits) * sizeof(int32_t), "GL Select Buffer return", action, es));
  if (!names) return nullptr;
  auto *depths = static_cast<uint32_t *>(scratch(static_cast<KWO_UMEMINT>(hits) * sizeof(uint32_t),
                                                  "GL Select Buffer Z", names, nullptr, action, es));
  if (!depths) return nullptr;
  // nearest is the offset of the record that holds the smallest depth so far, -1 while there is
  // none; best means nothing until nearest is set.
  int64_t distinct = 0, nearest = -1;
  uint32_t best = 0;
  int64_t off = 0;
  for (int64_t r = 0; r < hits && words - off >= 3; r++) {
    const int64_t n = buf[off];
    if (off + 3 + n > words) break;  // never read past the buffer
    const uint32_t depth = buf[off + 1];
    // A record made with an empty name stack hits nothing nameable, but its three words still have
    // to be stepped over.
    if (n > 0) {
      const auto name = static_cast<int32_t>(buf[off + 3]);
      int64_t at = -1;
      for (int64_t i = 0; i < distinct; i++)
        if (names[i] == name) {
          at = i;
          break;
        }
      if (at >= 0) {
        // A known name keeps its nearest depth: 900 followed by 400 leaves 400. The test against
        // best can sit inside this one because best is the smallest of all depths, so a record
        // that fails here could not beat it either.
        if (nearer(depth, depths[at], ties)) {
          depths[at] = depth;
          if (nearer(depth, best, ties)) {
            nearest = off;
            best = depth;
          }
        }
      } else {
        names[distinct] = name;
        depths[distinct] = depth;
        distinct++;
        if (nearest < 0 || nearer(depth, best, ties)) {
          nearest = off;
          best = depth;
        }
      }
    }
    off += 3 + n;
  }
  // Exchange sort on both arrays in step. Two names at equal depth swap when ties is true, so the
  // later one leads, and otherwise keep their order.
  for (int64_t i = 0; i < distinct; i++)
    for (int64_t j = i + 1; j < distinct; j++)
      if (nearer(depths[j], depths[i], ties)) {
        std::swap(names[i], names[j]);
        std::swap(depths[i], depths[j]);
      }
  if (sub_names && nearest >= 0 && buf[nearest] > 1) {
    const int64_t nsub = static_cast<int64_t>(buf[nearest]) - 1;
    auto *subs = static_cast<int32_t *>(scratch(static_cast<KWO_UMEMINT>(nsub) * sizeof(int32_t),
                                                "GL SubSelection buffer", names, depths, action, es));
    if (!subs) return nullptr;
    // The first name is at offset 3 of the record, so the lower ones start at 4; a record of three
    // names gives two.
    for (int64_t k = 0; k < nsub; k++) subs[k] = static_cast<int32_t>(buf[nearest + 4 + k]);
    *sub_names = subs;
    if (sub_count) *sub_count = static_cast<int32_t>(nsub);
  }
  KWO_MemFree(depths);
  // Every record read was nameless. No sub-selection can exist then, since nearest was never set.
  if (distinct == 0) {
    KWO_MemFree(names);
    return nullptr;
  }
  *count = static_cast<int32_t>(distinct);
  return names;
}

void swr_install_select(DIST *t) {
  t->BeginSelect = begin_select;
  t->SetPickMatrix = set_pick_matrix;
  t->PushName = push_name;
  t->PopName = pop_name;
  t->EndSelect = end_select;
  t->ReleaseSelect = leave_select_mode;
}
