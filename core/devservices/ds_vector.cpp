// Vector capture: the feedback stream of a draw turned into one key per
// drawable item, sorted farthest first inside each view, then handed to the
// page writer the vector flags ask for. Also the handle table of the images
// and texts drawn during a capture, and the output sink of the writers (a
// file or the clipboard text).
#include "kwo/ds_emf.h"
#include "kwo/ds_vector.h"
#include "kwo/ds_pdf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/osrtn.h"

namespace {

// Depth functions for which KWO_VectorKeyCompare puts the later of two equally deep items last, so
// that it is painted on top.
constexpr int kDepthEqual = 514, kDepthLequal = 515, kDepthGequal = 518, kDepthAlways = 519;

// Our contexts are RGBA even for indexed destinations (their colours come
// through the colour table already): index streams only from index contexts.
int vertex_floats(const KWO_DS_CONTEXT *ctx) { return ctx->feedbackIndexed ? 4 : 7; }

// Key indexes of the view's begin and end markers. last stays -1 while no end marker has been met,
// and sort_views then takes the end of the keys instead.
struct View {
  int32_t first, last;
};

// One walk over the stream, shared by both passes: counts keys (keys null)
// or fills them. -1 after a malformed stream was reported.
int32_t walk(KWO_DS_CONTEXT *ctx, const float *buf, int32_t count, KWO_VECTOR_KEY *keys, std::vector<View> *views,
             int pass, int action, KWO_MSG_ERRSTATE *errstate) {
  // Floats per vertex: x, y, z followed by either one colour index (4) or red, green, blue and
  // alpha (7). Every token length below depends on it.
  const int V = vertex_floats(ctx);
  const char *suffix = pass == 2 ? "(2)" : "";
  int32_t n = 0, i = 0;
  float width = 0;
  const float *style = nullptr;
  int32_t depth_func = 0;
  std::vector<int32_t> open_views;
  // Both passes go through here, so n advances alike whether keys are stored or only counted. A
  // key points into the feedback buffer and at its latest line style marker, so the buffer must
  // outlive the keys.
  auto add = [&](const float *tok, float depth) {
    if (keys) keys[n] = {tok, n, depth, width, style, depth_func, buf + count};
    ++n;
  };
  while (i < count) {
    const float *t = buf + i;
    const int tok = static_cast<int>(t[0]);
    const int32_t left = count - i;
    auto need = [&](int32_t floats) { return floats <= left; };
    switch (tok) {
      case KWO_FBT_POINT:
      case KWO_FBT_BITMAP:
      case KWO_FBT_DRAW_PIXEL:
        // A token cut off by the end of the buffer ends the walk without an error. Both passes
        // stop at the same place, so their counts still agree.
        if (!need(1 + V)) return n;
        // With the token in t[0], x and y are t[1] and t[2], which makes t[3] the depth.
        add(t, t[3]);
        i += 1 + V;
        break;
      // Skipped without a key. If it is cut short, i passes count and the loop ends.
      case KWO_FBT_COPY_PIXEL:
        i += 1 + V;
        break;
      case KWO_FBT_LINE:
      case KWO_FBT_LINE_RESET: {
        if (!need(1 + 2 * V)) return n;
        // Joined segments become one key whose depth is the mean over the chain's vertices. With
        // depths 0.2, 0.4 and 0.9 the sum starts at 0.6 for two vertices, the second segment adds
        // 0.9, and the key gets 1.5 / 3 = 0.5.
        double zsum = t[3] + t[3 + V];
        int zn = 2;
        const float *end = t + 1 + V;  // second vertex of the last segment
        i += 1 + 2 * V;
        // Only a plain line token whose start has the same x and y as the last end joins the
        // chain; a reset token starts a new key. walk_chain follows the chain by the same test, so
        // the two must change together.
        while (i + 1 + 2 * V <= count && static_cast<int>(buf[i]) == KWO_FBT_LINE && buf[i + 1] == end[0] &&
               buf[i + 2] == end[1]) {
          end = buf + i + 1 + V;
          zsum += end[2];
          ++zn;
          i += 1 + 2 * V;
        }
        add(t, static_cast<float>(zsum / zn));
        break;
      }
      case KWO_FBT_POLYGON: {
        // The token length and the mean depth below are written for exactly three vertices, so
        // another count cannot be stepped over and ends the walk.
        if (left >= 2 && static_cast<int>(t[1]) != 3) {
          const std::string why = std::string("Unexpected vertex count in makeFeedbackKeys") + suffix;
          KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_LONGJMP, errstate, why.c_str());
          return -1;
        }
        if (!need(2 + 3 * V)) return n;
        add(t, static_cast<float>((static_cast<double>(t[4]) + t[4 + V] + t[4 + 2 * V]) / 3.0));
        i += 2 + 3 * V;
        break;
      }
      case KWO_FBT_PASS_THROUGH: {
        // With a single float left there is no code to read; 0 then takes the default length of 2,
        // which fails the length check below.
        const int code = left >= 2 ? static_cast<int>(t[1]) : 0;
        // Length in floats including the token and the code. A marker with no case below counts as
        // 2, so a new marker that carries parameters needs its own case, or its parameters would
        // be read as tokens.
        int32_t len = 2;
        switch (code) {
          case KWO_FB_WIDTH:
          case KWO_FB_IMAGE:
          case KWO_FB_TEXT:
          case KWO_FB_DEPTHFUNC:
            len = 4;
            break;
          case KWO_FB_LINESTYLE:
            len = 6;
            break;
          case KWO_FB_VIEW_BEGIN:
            len = 10;
            break;
          case KWO_FB_VIEW_FILL:
            len = 16;
            break;
          default:
            break;
        }
        if (!need(len)) return n;
        // Width, line style and depth function markers produce no key. They change the state
        // copied into every key added after them, until the next marker of the same sort.
        if (code == KWO_FB_WIDTH) width = t[3];
        if (code == KWO_FB_LINESTYLE) style = t;
        if (code == KWO_FB_DEPTHFUNC) depth_func = static_cast<int32_t>(t[3]);
        if (code == KWO_FB_VIEW_BEGIN) {
          // Indexes are stacked instead of pointers because views may reallocate as it grows. An
          // end marker closes the view opened last. The counting pass has no views and pushes a
          // placeholder.
          open_views.push_back(static_cast<int32_t>(views ? views->size() : 0));
          if (views) views->push_back({n, -1});
          add(t, 0);
        } else if (code == KWO_FB_VIEW_END) {
          if (!open_views.empty()) {
            if (views) (*views)[open_views.back()].last = n;
            open_views.pop_back();
          }
          add(t, 0);
        } else if (code == KWO_FB_VIEW_FILL) {
          // Larger depths sort first, so 2 puts the fill ahead of items whose depth is at most 1
          // and they are painted over it.
          add(t, 2.0f);
        }
        i += len;
        break;
      }
      default: {
        const std::string why = std::string("Unexpected feedback token in makeFeedbackKeys") + suffix;
        KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, errstate, why.c_str());
        return -1;
      }
    }
  }
  return n;
}

// An image drawn without a depth test must keep its place among its neighbours, so sort_views does
// not move keys across it. An image whose marker or handle is missing is sorted like any other
// key.
bool is_barrier(const KWO_DS_CONTEXT *ctx, const KWO_VECTOR_KEY &k) {
  if (static_cast<int>(k.token[0]) != KWO_FBT_DRAW_PIXEL) return false;
  // The image's handle follows its draw-pixel token as a 702 marker.
  const int V = vertex_floats(ctx);
  const float *m = k.token + 1 + V;
  if (m + 4 > k.end || static_cast<int>(m[0]) != KWO_FBT_PASS_THROUGH || static_cast<int>(m[1]) != KWO_FB_IMAGE)
    return false;
  const KWO_VECTOR_HANDLE *h = KWO_VectorHandle(ctx, static_cast<int32_t>(m[3]));
  return h && h->kind == KWO_VEC_HANDLE_IMAGE && !h->depthTest;
}

// Sorts the stretches between barriers separately and leaves each barrier where it is. For a view
// with first 0, last 6 and a barrier at 3, keys 1 to 2 and keys 4 to 5 are sorted. The begin and
// end markers of the view stay outside the ranges.
void sort_views(const KWO_DS_CONTEXT *ctx, KWO_VECTOR_KEY *keys, int32_t n, const std::vector<View> &views) {
  for (const View &v : views) {
    const int32_t end = v.last >= 0 ? v.last : n;
    int32_t run = v.first + 1;
    for (int32_t k = v.first + 1; k <= end; ++k) {
      // The loop runs up to end itself so that the last stretch is sorted too. Testing k == end
      // first keeps keys[n] from being read when the view was not closed.
      if (k == end || is_barrier(ctx, keys[k])) {
        if (k - run > 1) std::qsort(keys + run, static_cast<size_t>(k - run), sizeof(KWO_VECTOR_KEY), KWO_VectorKeyCompare);
        run = k + 1;
      }
    }
  }
}

std::FILE *stream_of(KWO_DS_CONTEXT *ctx) { return static_cast<std::FILE *>(ctx->vectorStream); }

}  // namespace

extern "C" {

// Returns 1 when every character fits in Latin-1, also for a null string. A lead byte at the very
// end is refused, because the terminator after it is not a continuation byte.
int KWO_VectorLatin1Only(const char *s) {
  if (!s) return 1;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
    if (*p < 0x80) continue;
    // Two-byte sequences C2 xx and C3 xx are U+0080..U+00FF; anything else is beyond.
    if ((*p == 0xC2 || *p == 0xC3) && (p[1] & 0xC0) == 0x80) {
      ++p;
      continue;
    }
    return 0;
  }
  return 1;
}

// Applies only while a capture is running. The geometry option forces it for every text; otherwise
// it happens for PostScript output when the text goes beyond Latin-1.
int KWO_VectorTextAsGeometry(const KWO_DS_CONTEXT *ctx, const char *utf8) {
  if (!(ctx->flags & KWO_DS_FEEDBACK)) return 0;
  if (ctx->vectorOptions & KWO_VEC_TEXT_GEOMETRY) return 1;
  return (ctx->vectorOptions & KWO_VEC_POSTSCRIPT) && !KWO_VectorLatin1Only(utf8);
}

int32_t KWO_VectorGrowFeedback(int32_t size) {
  // Each overflow draws the whole tree again: growing by the buffer's own
  // size once that passes the step keeps a large scene to a few redraws
  // (a fixed step redrew a 10^6-point plot over a hundred times).
  if (size >= KWO_FB_MAX_FLOATS) return 0;
  // The sum is formed in 64 bits and cut to the limit before it is narrowed, so doubling a large
  // size cannot overflow.
  const int64_t next = static_cast<int64_t>(size) + std::max<int64_t>(KWO_FB_GROW_STEP, size);
  return static_cast<int32_t>(std::min<int64_t>(next, KWO_FB_MAX_FLOATS));
}

// Returns the index under which KWO_VectorHandle finds the record, or -1 if the table could not
// grow, in which case the old table stays as it was. Indexes remain valid when the table moves.
int32_t KWO_VectorAddHandle(KWO_DS_CONTEXT *ctx, int32_t kind, const void *record, int32_t depthTest, int action,
                            KWO_MSG_ERRSTATE *errstate) {
  auto *table = reinterpret_cast<KWO_VECTOR_HANDLE *>(ctx->vectorHandles);
  if (ctx->vectorHandleCount >= ctx->vectorHandleCapacity) {
    const int32_t cap = ctx->vectorHandleCapacity + 10;
    auto *grown = static_cast<KWO_VECTOR_HANDLE *>(
        KWO_MemAllocErrstate(sizeof(KWO_VECTOR_HANDLE) * static_cast<size_t>(cap), "Cache Handles", action, errstate));
    if (!grown) return -1;
    if (table) {
      std::memcpy(grown, table, sizeof(KWO_VECTOR_HANDLE) * static_cast<size_t>(ctx->vectorHandleCount));
      KWO_MemFree(table);
    }
    table = grown;
    ctx->vectorHandles = reinterpret_cast<void **>(grown);
    ctx->vectorHandleCapacity = cap;
  }
  table[ctx->vectorHandleCount] = {kind, depthTest, record};
  return ctx->vectorHandleCount++;
}

// An index out of range gives null. The pointer leads into the table itself, so it must not be
// kept across a KWO_VectorAddHandle call that may move the table.
const KWO_VECTOR_HANDLE *KWO_VectorHandle(const KWO_DS_CONTEXT *ctx, int32_t index) {
  if (!ctx->vectorHandles || index < 0 || index >= ctx->vectorHandleCount) return nullptr;
  return reinterpret_cast<const KWO_VECTOR_HANDLE *>(ctx->vectorHandles) + index;
}

// Frees the table alone. The records it points to belong to whoever added them and must last until
// the page writer is done.
void KWO_VectorFreeHandles(KWO_DS_CONTEXT *ctx) {
  if (ctx->vectorHandles) KWO_MemFree(ctx->vectorHandles);
  ctx->vectorHandles = nullptr;
  ctx->vectorHandleCount = ctx->vectorHandleCapacity = 0;
}

// Orders by falling depth, and by drawing order where depths are equal. If keys 4 and 9 tie and
// key 9 was drawn with less-or-equal, 4 goes first and 9 covers it; under a function not in the
// list above, 9 goes first and 4 covers it.
int KWO_VectorKeyCompare(const void *pa, const void *pb) {
  const auto *a = static_cast<const KWO_VECTOR_KEY *>(pa);
  const auto *b = static_cast<const KWO_VECTOR_KEY *>(pb);
  if (b->depth > a->depth) return 1;
  if (b->depth < a->depth) return -1;
  if (a->sequence == b->sequence) return 0;
  const KWO_VECTOR_KEY *later = a->sequence > b->sequence ? a : b;
  // The later item's function decides, since that is the one tested against a depth already drawn.
  const int f = later->depthFunc;
  const bool later_last = f == kDepthEqual || f == kDepthLequal || f == kDepthGequal || f == kDepthAlways;
  // later_last: the earlier one goes first.
  const bool a_first = later_last ? a != later : a == later;
  return a_first ? -1 : 1;
}

// Walks the stream twice, first to count and then to fill an array of exactly that size. The
// result is a temporary byte array that the caller must delete. Null means either no keys or a
// failure, which errstate tells apart.
KWO_VARIABLE *makeFeedbackKeys(KWO_DS_CONTEXT *ctx, const float *buffer, int32_t count, int action,
                               KWO_MSG_ERRSTATE *errstate) {
  if (!buffer || count <= 0) return nullptr;
  const int32_t n = walk(ctx, buffer, count, nullptr, nullptr, 1, action, errstate);
  if (n <= 0) return nullptr;
  KWO_VARIABLE *var = nullptr;
  auto *keys = reinterpret_cast<KWO_VECTOR_KEY *>(KWO_MakeTempVectorErrstate(
      TYP_BYTE, static_cast<KWO_MEMINT>(n) * static_cast<KWO_MEMINT>(sizeof(KWO_VECTOR_KEY)), 0, &var, action,
      errstate));
  if (!keys) return nullptr;
  std::vector<View> views;
  views.reserve(10);
  int32_t again;
  // The views vector can throw while it grows, and the temporary would be lost without this.
  try {
    again = walk(ctx, buffer, count, keys, &views, 2, action, errstate);
  } catch (...) {
    KWO_Deltmp(var);
    throw;
  }
  if (again != n) {
    KWO_Deltmp(var);
    // A negative count was already reported by the walk, so only a mismatch between the passes is
    // reported here.
    if (again >= 0) KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, errstate, "Logic error in makeFeedbackKeys");
    return nullptr;
  }
  // Keys outside every view keep their stream order.
  if ((ctx->vectorOptions & KWO_VEC_SORT) && !views.empty()) sort_views(ctx, keys, n, views);
  return var;
}

int32_t KWO_VectorKeyCount(const KWO_VARIABLE *keys) {
  if (!keys || !(keys->flags & VAR_ARRAY)) return 0;
  // The array is typed as bytes, so its element count is divided by the size of a key.
  return static_cast<int32_t>(keys->value.arr->n_elts / static_cast<KWO_MEMINT>(sizeof(KWO_VECTOR_KEY)));
}

KWO_VECTOR_KEY *KWO_VectorKeys(const KWO_VARIABLE *keys) {
  if (!keys || !(keys->flags & VAR_ARRAY)) return nullptr;
  return reinterpret_cast<KWO_VECTOR_KEY *>(keys->value.arr->data);
}

// Builds the keys, hands them to one writer and releases what the capture held. Errors are
// collected quietly in the error state and raised here under the caller's action.
int KWO_VectorFinishCapture(KWO_DS_CONTEXT *ctx, const float *buffer, int32_t count, const int32_t *size, int action,
                            KWO_MSG_ERRSTATE *errstate) {
  KWO_MSG_ERRSTATE local{};
  KWO_MSG_ERRSTATE *es = errstate ? errstate : &local;
  KWO_VARIABLE *keys = nullptr;
  // The destructor runs on every return, so the keys, the handle table and the font list go away
  // on the error paths too. It holds the address of keys because the array is made only later.
  struct Release {
    KWO_DS_CONTEXT *c;
    KWO_VARIABLE **k;
    ~Release() {
      if (*k) KWO_Deltmp(*k);
      KWO_VectorFreeHandles(c);
      if (c->psFontList) KWO_MemFree(c->psFontList);
      c->psFontList = nullptr;
      c->psFontListCapacity = 0;
    }
  } release{ctx, &keys};
  if (count > 0) {
    // A null result also stands for an empty capture, so the code is cleared first and tested
    // afterwards to recognise a failure.
    es->code = 0;
    keys = makeFeedbackKeys(ctx, buffer, count, MSG_SUPPRESS, es);
    if (es->code) {
      KWO_MessageThrowErrstate(action, es);
      return 0;
    }
  }
  const KWO_VECTOR_KEY *k = KWO_VectorKeys(keys);
  const int32_t n = KWO_VectorKeyCount(keys);
  int ok = 1;
  // PostScript wins if both options are set, and a metafile is written if neither is. A page
  // without keys still reaches the PostScript and metafile writers, while the PDF writer is not
  // called and the result is success.
  if (ctx->vectorOptions & KWO_VEC_POSTSCRIPT) {
    ok = KWO_PsWriteDocument(ctx, k, n, size, MSG_SUPPRESS, es);
  } else if (ctx->vectorOptions & KWO_VEC_PDF) {
    if (n > 0) ok = KWO_PdfWritePage(ctx, k, n, MSG_SUPPRESS, es);
  } else {
    ok = KWO_EmfWritePage(ctx, k, n, size, MSG_SUPPRESS, es);
  }
  if (!ok) KWO_MessageThrowErrstate(action, es);
  return ok;
}

int KWO_VectorOpenFile(KWO_DS_CONTEXT *ctx, const char *file, const int32_t *rect, int32_t target, int action,
                       KWO_MSG_ERRSTATE *errstate) {
  ctx->vectorTarget = target;
  // Only the pointer is kept, so the name must stay valid until KWO_VectorCloseFile, which uses it
  // in its error message. An empty name counts as none.
  ctx->vectorFileName = file && *file ? file : nullptr;
  if (rect) std::memcpy(ctx->vectorRect, rect, sizeof ctx->vectorRect);
  ctx->vectorStream = nullptr;
  ctx->clipMemory = nullptr;
  // Text left over from an earlier output is dropped before the new target is set up.
  if (ctx->clipText) KWO_MemFree(ctx->clipText);
  ctx->clipText = nullptr;
  ctx->clipCapacity = ctx->clipLength = 0;
  if (ctx->vectorFileName) {
    // Binary mode keeps line ends and binary data exactly as the writers produce them.
    std::FILE *f = std::fopen(ctx->vectorFileName, "wb");
    if (!f) {
      KWO_MessageFileSyscode2(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, ctx->vectorFileName, KWO_MSG_SYSCODE_ERRNO, errno, action, errstate);
      return 0;
    }
    ctx->vectorStream = f;
    return 1;
  }
  // A metafile without a file goes to the clipboard when it is written.
  if (!(ctx->vectorOptions & KWO_VEC_POSTSCRIPT)) return 1;
  // EPS to the clipboard: the text collects here until the file is closed.
  ctx->clipCapacity = 4096;
  ctx->clipText = static_cast<char *>(KWO_MemAllocErrstate(4096, "clipboard text", action, errstate));
  if (!ctx->clipText) {
    ctx->clipCapacity = 0;
    return 0;
  }
  // Starting as an empty string lets the append and close code treat the buffer as terminated text
  // from the beginning.
  ctx->clipText[0] = 0;
  ctx->clipMemory = ctx->clipText;
  return 1;
}

int KWO_VectorCloseFile(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate) {
  int ok = 1;
  if (std::FILE *f = stream_of(ctx)) {
    // Cleared before closing, so the context no longer refers to the stream if the error report
    // below does not return.
    ctx->vectorStream = nullptr;
    // Closing flushes buffered output, so a write error may first show up here.
    if (std::fclose(f) != 0) {
      KWO_MessageFileSyscode2(KWO_M_FILE_WRITERR, KWO_MSG_NO_UNIT, ctx->vectorFileName, KWO_MSG_SYSCODE_ERRNO, errno, action, errstate);
      ok = 0;
    }
  } else if (ctx->clipText) {
    // Reached only without a file; the text goes to the clipboard before the buffer is freed.
    KWO_ClipboardPutText(ctx->clipText);
  }
  if (ctx->clipText) KWO_MemFree(ctx->clipText);
  ctx->clipText = nullptr;
  ctx->clipMemory = nullptr;
  ctx->clipCapacity = ctx->clipLength = 0;
  ctx->vectorFileName = nullptr;
  return ok;
}

int KWO_VectorWriteText(KWO_DS_CONTEXT *ctx, const char *text, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!text) return 1;
  const size_t n = std::strlen(text);
  if (std::FILE *f = stream_of(ctx)) {
    if (n && std::fwrite(text, 1, n, f) != n) {
      KWO_MessageFileSyscode2(KWO_M_FILE_WRITERR, KWO_MSG_NO_UNIT, ctx->vectorFileName, KWO_MSG_SYSCODE_ERRNO, errno, action, errstate);
      return 0;
    }
    return 1;
  }
  // With neither a file nor a text buffer the text is dropped and the call succeeds.
  if (!ctx->clipText) return 1;
  // Counts the terminator as well. With 4000 characters held and 200 to add, need is 4201, so a
  // capacity of 4096 doubles once to 8192.
  const int64_t need = static_cast<int64_t>(ctx->clipLength) + static_cast<int64_t>(n) + 1;
  if (need > ctx->clipCapacity) {
    int64_t cap = ctx->clipCapacity;
    while (cap < need) cap *= 2;
    // The capacity is stored in 32 bits, so a larger value must be refused before the cast below.
    if (cap > 0x7fffffff) {
      KWO_MessageSyscode2(KWO_M_CNTGETMEM, 0, 0, action, errstate, "clipboard text larger than 2 GiB");
      return 0;
    }
    char *grown = static_cast<char *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(cap), "clipboard text", action, errstate));
    // The old buffer is still in place here, so a failed allocation keeps the text collected so
    // far.
    if (!grown) return 0;
    std::memcpy(grown, ctx->clipText, static_cast<size_t>(ctx->clipLength) + 1);
    KWO_MemFree(ctx->clipText);
    ctx->clipText = grown;
    // clipMemory refers to the same buffer as clipText and must follow it whenever it moves.
    ctx->clipMemory = grown;
    ctx->clipCapacity = static_cast<int32_t>(cap);
  }
  // The terminator is copied too but not added to the length, so the next text overwrites it and
  // the buffer stays one string.
  std::memcpy(ctx->clipText + ctx->clipLength, text, n + 1);
  ctx->clipLength += static_cast<int32_t>(n);
  return 1;
}

}  // extern "C"
