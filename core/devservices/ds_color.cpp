// Colour services of the renderers: the LUT in force, crayons walking a
// graphic's colour list, the inverse colour table of a palette and dithering
// of a true-colour image to palette indices through it.
#include <cstdlib>
#include <cstring>

#include "devservices/ds_internal.h"
#include "kwo/ds_services.h"

namespace {

const char *const kLutUse = "LUT";
const char *const kInvScratchUse = "inverse colour table";
const char *const kDitherRowsUse = "dither error rows";

// Null until KWO_DSSetPaletteSource installs a source. Until then a context with a non-zero
// paletteId gets "invalid palette", while contexts without one still get their grey ramps.
KWO_DS_PALETTE_SOURCE g_palette_source = nullptr;

// The grey ramps handed out without a palette. Each form and entry count has
// its own buffer, made once and never written again, so a borrower's ramp can
// never change under it whatever another caller asks for later.
struct GreyRamps {
  // Static storage for 256 RGB triples. Callers receive pointers straight into these arrays, so
  // they must neither free nor write them.
  UCHAR interleaved[768];
  bool interleaved_made = false;
  UCHAR planar[256][768];  // [d - 1]: red[d], green[d], blue[d]
  bool planar_made[256] = {};
};
GreyRamps g_ramps;

// Fills the ramp on the first call and returns the same pointer from then on. Entry i is the
// triple (i, i, i).
UCHAR *interleaved_ramp() {
  if (!g_ramps.interleaved_made) {
    for (int i = 0; i < 256; ++i) std::memset(g_ramps.interleaved + 3 * i, i, 3);
    g_ramps.interleaved_made = true;
  }
  return g_ramps.interleaved;
}

// d must be 1 to 256, since d - 1 picks the buffer and 3 * d bytes of it are filled. With d = 4
// the step is 85, giving 0, 85, 170, 255 in each plane; with d = 1 the single entry is black.
UCHAR *planar_ramp(int32_t d) {
  UCHAR *r = g_ramps.planar[d - 1];
  if (!g_ramps.planar_made[d - 1]) {
    // Accumulated in single precision, as the ramp has always been built.
    const float step = d > 1 ? 255.0f / static_cast<float>(d - 1) : 0.0f;
    float level = 0.0f;
    for (int32_t k = 0; k < d; ++k, level += step) {
      const int32_t v = static_cast<int32_t>(level);
      // The summed steps can round to slightly above 255, and without the cap the cast would wrap
      // such a level to black.
      const UCHAR g = static_cast<UCHAR>(v > 255 ? 255 : v);
      r[k] = r[d + k] = r[2 * d + k] = g;
    }
    g_ramps.planar_made[d - 1] = true;
  }
  return r;
}

void internal_error(const char *what, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, action, errstate, what);
}

// The palette's data, or false after "invalid palette" went out.
bool palette_data(const KWO_DS_CONTEXT *ctx, int want_inv, KWO_DS_PALETTE_DATA *out, int action,
                  KWO_MSG_ERRSTATE *errstate) {
  // Cleared first, so a field the source leaves alone reads as null or zero, which the LUT check
  // in KWO_DSGetCurrentLUT then catches.
  std::memset(out, 0, sizeof *out);
  if (!g_palette_source || !g_palette_source(ctx->paletteId, want_inv, out)) {
    internal_error("invalid palette", action, errstate);
    return false;
  }
  return true;
}

inline int manhattan(int r0, int g0, int b0, int r1, int g1, int b1) {
  return std::abs(r0 - r1) + std::abs(g0 - g1) + std::abs(b0 - b1);
}

// Maps a colour to one of 4096 cells by the top four bits of each channel, blue highest. For (200,
// 100, 50) the parts are 12, 6 and 3, giving 3 * 256 + 6 * 16 + 12 = 876. KWO_DSBuildDitherTable
// unpacks cells in the same order, so the two must change together.
inline int cell_of(int r, int g, int b) { return (b >> 4) << 8 | (g >> 4) << 4 | (r >> 4); }

// Writes one byte for an indexed destination and four for RGBA, so out must have room for the form
// in use. The LUT is planar: red at i, green at n + i, blue at 2 * n + i. A source index at or
// beyond lutCount leaves out untouched when converting to RGBA.
void convert_crayon(const KWO_DS_CRAYON *c, const UCHAR *from, UCHAR *out) {
  const int32_t n = c->lutCount;
  const UCHAR *lut = c->lut;
  if (c->sourceIndexed) {
    if (c->destIndexed) {
      out[0] = from[0];
    } else if (from[0] < n) {
      out[0] = lut[from[0]];
      out[1] = lut[n + from[0]];
      out[2] = lut[2 * n + from[0]];
      out[3] = 255;
    }
    return;
  }
  if (c->destIndexed) {
    int best = -1;
    int32_t best_d = 0;
    // Linear search by squared distance. The strict comparison means the lowest index wins among
    // equally near entries.
    for (int32_t i = 0; i < n; ++i) {
      const int32_t dr = from[0] - lut[i], dg = from[1] - lut[n + i], db = from[2] - lut[2 * n + i];
      const int32_t d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < best_d) best = i, best_d = d;
    }
    if (best >= 0) out[0] = static_cast<UCHAR>(best);
    return;
  }
  out[0] = from[0];
  out[1] = from[1];
  out[2] = from[2];
  out[3] = c->elementSize == 4 ? from[3] : 255;
}

// A record that was never prepared has nothing to walk.
bool walkable(const KWO_DS_CRAYON *c) { return c && c->base && c->cursor && c->count >= 1; }

void advance_past(KWO_DS_CRAYON *c, UCHAR *at) { c->cursor = at >= c->last ? c->base : at + c->elementSize; }

// Candidate list of one cell: nearest first, ties to the lower index. It
// holds either entries within 48 of the cell centre or one far fallback.
struct Candidates {
  int count = 0;
  UCHAR index[8];
  int dist[8];
  // Inserts entry i at distance d, keeping dist ascending. Offers at 100, 60, 40 and 40 run like
  // this: 100 becomes the fallback, 60 replaces it, the first 40 clears the fallback, and the
  // second 40 lands after the first. Entries must be offered in index order for ties to favour the
  // lower index.
  void offer(int i, int d) {
    int pos = 0;
    while (pos < count && dist[pos] <= d) ++pos;
    if (d > 48) {
      // A far entry is kept only as a sole nearest candidate.
      if (pos == 0) count = 1, index[0] = static_cast<UCHAR>(i), dist[0] = d;
      return;
    }
    if (pos >= 8) return;
    // A far fallback gives way to the first near entry.
    if (count == 1 && dist[0] > 48) count = 0;
    // With eight entries held, only seven are kept, so the shift drops the farthest one and the
    // count stays at 8.
    const int keep = count < 8 ? count : 7;
    for (int j = keep; j > pos; --j) index[j] = index[j - 1], dist[j] = dist[j - 1];
    index[pos] = static_cast<UCHAR>(i);
    dist[pos] = d;
    count = keep + 1;
  }
};

}  // namespace

extern "C" {

// Returns the previous source so that a caller can put it back later. Passing null removes the
// current one.
KWO_DS_PALETTE_SOURCE KWO_DSSetPaletteSource(KWO_DS_PALETTE_SOURCE source) {
  KWO_DS_PALETTE_SOURCE old = g_palette_source;
  g_palette_source = source;
  return old;
}

// On failure *lut stays null and *count 0. Planar results are borrowed, from the palette or the
// static ramp. Only the interleaved form of a palette is allocated here; mustFree is then set to 1
// and the caller owns the block.
void KWO_DSGetCurrentLUT(KWO_DS_CONTEXT *ctx, int32_t form, UCHAR **lut, int32_t *count, int32_t *mustFree,
                         int action, KWO_MSG_ERRSTATE *errstate) {
  *lut = nullptr;
  *count = 0;
  if (mustFree) *mustFree = 0;
  if (ctx->paletteId) {
    KWO_DS_PALETTE_DATA pal;
    if (!palette_data(ctx, 0, &pal, action, errstate)) return;
    if (!pal.lut || pal.count <= 0) {
      internal_error("failed to get LUT", action, errstate);
      return;
    }
    if (form == KWO_DS_LUT_PLANAR) {
      *lut = pal.lut;
      *count = pal.count;
      return;
    }
    auto *block = static_cast<UCHAR *>(KWO_MemAllocErrstate(768, kLutUse, action, errstate));
    if (!block) return;
    // The block always has 256 entries, so those past the end of a shorter palette stay black.
    std::memset(block, 0, 768);
    const int32_t n = pal.count < 256 ? pal.count : 256;
    for (int32_t i = 0; i < n; ++i) {
      block[3 * i] = pal.lut[i];
      block[3 * i + 1] = pal.lut[pal.count + i];
      block[3 * i + 2] = pal.lut[2 * pal.count + i];
    }
    *lut = block;
    *count = 256;
    if (mustFree) *mustFree = 1;
    return;
  }
  if (form != KWO_DS_LUT_PLANAR) {
    *lut = interleaved_ramp();
    *count = 256;
    return;
  }
  // A context that never learned its colour count is taken as full colour.
  const int32_t d = ctx->nColors <= 0 || ctx->nColors > 256 ? 256 : ctx->nColors;
  *lut = planar_ramp(d);
  *count = d;
}

void KWO_DSGetCurrentInvTable(KWO_DS_CONTEXT *ctx, UCHAR **table, int action, KWO_MSG_ERRSTATE *errstate) {
  *table = nullptr;
  // Having no palette is not an error: the table stays null and no message goes out.
  if (!ctx->paletteId) return;
  KWO_DS_PALETTE_DATA pal;
  if (palette_data(ctx, 1, &pal, action, errstate)) *table = pal.invTable;
}

// Fills the record for walking color's list. The record points into color and the LUT rather than
// copying them, so both must outlive it. Bad arguments or a missing LUT return 0 before the record
// is touched.
int KWO_DSPrepareCrayons(KWO_DS_CRAYON *crayon, KWO_DS_CONTEXT *ctx, const igColor *color, int action,
                         KWO_MSG_ERRSTATE *errstate) {
  if (!crayon || !ctx || !color || color->count < 0 || (color->count > 0 && !color->colors)) return 0;
  UCHAR *lut;
  int32_t n;
  // A null mustFree is fine here because the planar form is never allocated.
  KWO_DSGetCurrentLUT(ctx, KWO_DS_LUT_PLANAR, &lut, &n, nullptr, action, errstate);
  if (!lut) return 0;
  std::memset(crayon, 0, sizeof *crayon);
  crayon->sourceIndexed = (color->flags & IG_COLOR_INDEX) ? 1 : 0;
  crayon->elementSize = crayon->sourceIndexed ? 1 : (color->flags & IG_COLOR_ALPHA) ? 4 : 3;
  crayon->count = color->count > 0 ? color->count : 1;
  // One colour lives in the record itself.
  crayon->base = color->count > 0 ? color->colors : const_cast<UCHAR *>(color->color);
  crayon->cursor = crayon->base;
  // Address of the final element, not one past it; advance_past compares against it to wrap back
  // to base.
  crayon->last = crayon->base + int64_t{crayon->count - 1} * crayon->elementSize;
  crayon->destIndexed = ctx->colorModel == 1;
  crayon->lutCount = n;
  crayon->lut = lut;
  crayon->colorIndexMap = ctx->colorIndexMap;
  crayon->nColors = ctx->nColors;
  return 1;
}

// Any index is accepted and wraps around the list. With five colours, index -7 leaves remainder
// -2, and adding the span selects element 3. Without advance the cursor stays put; with it,
// KWO_DSNextCrayon continues after this element.
int KWO_DSGetCrayonAt(KWO_DS_CRAYON *crayon, UCHAR *out, int64_t index, int advance) {
  if (!walkable(crayon)) return 0;
  const int64_t span = int64_t{crayon->elementSize} * crayon->count;
  int64_t at = (index % crayon->count) * crayon->elementSize;
  if (at < 0) at += span;
  UCHAR *p = crayon->base + at;
  convert_crayon(crayon, p, out);
  if (advance) advance_past(crayon, p);
  return 1;
}

int KWO_DSNextCrayon(KWO_DS_CRAYON *crayon, UCHAR *out) {
  if (!walkable(crayon)) return 0;
  UCHAR *p = crayon->cursor;
  convert_crayon(crayon, p, out);
  advance_past(crayon, p);
  return 1;
}

// Builds the table KWO_DSDitherImage reads: a 16-bit offset per cell, low byte first, then for
// each cell a count byte followed by that many palette indices. Offsets are relative to the end of
// the header. The returned count includes the header.
KWO_VARIABLE *KWO_DSBuildDitherTable(const UCHAR *lut, int32_t n, int64_t *count, int action,
                                     KWO_MSG_ERRSTATE *errstate) {
  if (count) *count = 0;
  if (!lut || n < 1 || n > 256) {
    internal_error("iNEntries invalid", action, errstate);
    return nullptr;
  }
  constexpr int kHeader = KWO_DS_INVTABLE_HEADER;
  // A list takes at most nine bytes, one count and eight indices, so 4096 * 9 covers the worst
  // case. That is 36864, which also keeps each offset within 16 bits.
  auto *scratch = static_cast<UCHAR *>(KWO_MemAllocErrstate(kHeader + 4096 * 9, kInvScratchUse, action, errstate));
  if (!scratch) return nullptr;
  int64_t length = 0;
  for (int cell = 0; cell < 4096; ++cell) {
    // Centre of the cell: each channel spans 16 levels, so part 12 covers 192 to 207 and is
    // represented by 200.
    const int cr = (cell & 15) * 16 + 8, cg = (cell >> 4 & 15) * 16 + 8, cb = (cell >> 8) * 16 + 8;
    Candidates list;
    for (int32_t i = 0; i < n; ++i) list.offer(i, manhattan(cr, cg, cb, lut[i], lut[n + i], lut[2 * n + i]));
    scratch[2 * cell] = static_cast<UCHAR>(length & 0xFF);
    scratch[2 * cell + 1] = static_cast<UCHAR>(length >> 8);
    UCHAR *at = scratch + kHeader + length;
    at[0] = static_cast<UCHAR>(list.count);
    std::memcpy(at + 1, list.index, static_cast<size_t>(list.count));
    length += 1 + list.count;
  }
  KWO_VARIABLE *var = nullptr;
  kwo_ds::Errstate e(errstate);
  // Messages are suppressed here so that scratch can be freed before the failure is raised with
  // the caller's action.
  char *data = KWO_MakeTempVectorErrstate(TYP_BYTE, kHeader + length, KWO_ARR_INI_NOP, &var, MSG_SUPPRESS, e.es);
  if (data) std::memcpy(data, scratch, static_cast<size_t>(kHeader + length));
  KWO_MemFreeErrstate(scratch, kInvScratchUse);
  if (!data) {
    KWO_MessageThrowErrstate(action, e.es);
    return nullptr;
  }
  if (count) *count = kHeader + length;
  return var;
}

// Picks the nearest listed palette entry for each pixel and spreads the error to its neighbours.
// Source and destination must match in size, and row strides may include padding. Sources with
// fewer than three channels use the first as grey; a fourth channel is ignored.
int KWO_DSDitherImage(const KWO_DS_TEXTURE *src, KWO_DS_TEXTURE *dst, const UCHAR *lut, int32_t n,
                      const UCHAR *inv, int action, KWO_MSG_ERRSTATE *errstate) {
  const bool ok = src && dst && src->data && dst->data && lut && inv && n >= 1 && n <= 256 &&
                  src->width == dst->width && src->height == dst->height && src->width > 0 && src->height > 0 &&
                  dst->channels == 1 && src->interleave == 0 && src->channels >= 1 && src->channels <= 4 &&
                  src->rowStride >= int64_t{src->width} * src->channels && dst->rowStride >= dst->width;
  if (!ok) {
    internal_error("invalid parms", action, errstate);
    return 0;
  }
  const int64_t w = src->width, h = src->height, ch = src->channels;
  // One extra element per row, because the last pixel writes its diagonal share at x + 1 = w.
  const size_t row_bytes = sizeof(int32_t) * static_cast<size_t>(w + 1);
  auto *rows = static_cast<int32_t *>(KWO_MemAllocErrstate(3 * row_bytes, kDitherRowsUse, action, errstate));
  if (!rows) return 0;
  std::memset(rows, 0, 3 * row_bytes);
  int32_t *row[3] = {rows, rows + (w + 1), rows + 2 * (w + 1)};
  int32_t right[3] = {0, 0, 0}, above[3] = {0, 0, 0};
  const auto *in = static_cast<const UCHAR *>(src->data);
  auto *out = static_cast<UCHAR *>(dst->data);
  const UCHAR *lists = inv + KWO_DS_INVTABLE_HEADER;
  for (int64_t y = 0; y < h; ++y) {
    const UCHAR *sp = in + y * src->rowStride;
    UCHAR *dp = out + y * dst->rowStride;
    for (int64_t x = 0; x < w; ++x, sp += ch) {
      int32_t v[3], c[3];
      for (int k = 0; k < 3; ++k) {
        v[k] = sp[ch >= 3 ? k : 0] + right[k] + above[k];
        // The clamped copy serves only the look-up. The error is taken from the unclamped v, so a
        // value of 300 matched to 255 still passes on 45.
        c[k] = v[k] < 0 ? 0 : v[k] > 255 ? 255 : v[k];
      }
      const int cell = cell_of(c[0], c[1], c[2]);
      const UCHAR *list = lists + (inv[2 * cell] | inv[2 * cell + 1] << 8);
      // A table made for a longer palette cannot send the look-up past the LUT.
      int best = 0, best_d = -1;
      for (int j = 0; j < list[0]; ++j) {
        const int i = list[1 + j];
        if (i >= n) continue;
        const int d = manhattan(c[0], c[1], c[2], lut[i], lut[n + i], lut[2 * n + i]);
        if (best_d < 0 || d < best_d) best = i, best_d = d;
      }
      dp[x] = static_cast<UCHAR>(best);
      const int32_t pal[3] = {lut[best], lut[n + best], lut[2 * n + best]};
      for (int k = 0; k < 3; ++k) {
        const int32_t err = v[k] - pal[k];
        // Three eighths go right, three eighths down, and the remainder diagonally. An error of 10
        // splits into 3, 3 and 4, so integer division loses nothing.
        const int32_t three8 = 3 * err / 8;
        right[k] = three8;
        row[k][x] += three8;
        // The previous row's error for x + 1 must be read before the next statement overwrites
        // that slot with this row's diagonal share.
        above[k] = row[k][x + 1];
        row[k][x + 1] = err - 2 * three8;
      }
    }
  }
  KWO_MemFreeErrstate(rows, kDitherRowsUse);
  return 1;
}

}  // extern "C"
