// COLOR_QUAN: true-colour images to colour indices and a colour table, by a
// fixed colour cube with error diffusion or by an adaptive split of the
// colour histogram into boxes (by variance or by median), with optional
// error diffusion and a reusable colour-to-index translation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "shade_int.h"

namespace {

// One cell per combination of three 5-bit components, 32 * 32 * 32.
constexpr int kCells = 32768;

// Three component planes walked row by row.
struct Layout {
  const UCHAR *c[3];  // R, G, B
  // The two steps let one address formula serve interleaved pixels and separate planes; separate
  // planes use a pixel step of 1 and a line step equal to the width.
  size_t pixel_step, line_step;
  size_t width, height;
  const UCHAR *at(int k, size_t x, size_t y) const { return c[k] + y * line_step + x * pixel_step; }
};

// Keeps the top five bits of each component, with blue lowest, so colours differing only in the
// low three bits share a cell. 255, 128, 8 becomes 31, 16, 1 and thus cell 32257.
inline int cell_of(int r, int g, int b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }
inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// ---------------------------------------------------------------- cube

void quan_cube(const Layout &im, int n, UCHAR *tr, UCHAR *tg, UCHAR *tb, UCHAR *out) {
  int level[6];
  for (int i = 0; i < n; ++i) level[i] = (255 * i) / (n - 1);
  for (int r = 0, k = 0; r < n; ++r)
    for (int g = 0; g < n; ++g)
      for (int b = 0; b < n; ++b, ++k) tr[k] = static_cast<UCHAR>(level[r]), tg[k] = static_cast<UCHAR>(level[g]),
                                            tb[k] = static_cast<UCHAR>(level[b]);
  // Rounds to the nearest level number. With n 6, value 100 gives (500 + 127) / 255 = 2, whose
  // level is 102.
  auto q = [&](int v) { return ((n - 1) * v + 127) / 255; };
  const size_t w = im.width;
  // Two error rows per component with a guard cell at each end.
  std::vector<int> cur(3 * (w + 2), 0), nxt(3 * (w + 2), 0);
  for (size_t y = 0; y < im.height; ++y) {
    for (size_t x = 0; x < w; ++x) {
      int idx = 0;
      for (int k = 0; k < 3; ++k) {
        int *ce = &cur[k * (w + 2)], *ne = &nxt[k * (w + 2)];
        // Errors are kept in sixteenths and divided only when used, so small shares add up before
        // truncation. The weights 7, 3, 5 and 1 make 16. Pixel x sits at position x + 1, which
        // lets the first and last pixel write into the guard cells without a bounds test.
        const int adj = clamp255(*im.at(k, x, y) + ce[x + 1] / 16);
        const int lv = q(adj);
        const int e = adj - level[lv];
        ce[x + 2] += 7 * e;
        ne[x] += 3 * e;
        ne[x + 1] += 5 * e;
        ne[x + 2] += e;
        // Builds the index with red most significant, matching the r, g, b loop order that filled
        // the tables.
        idx = idx * n + lv;
      }
      out[y * w + x] = static_cast<UCHAR>(idx);
    }
    // The errors gathered for the row below become current. The other buffer must be cleared, or
    // errors already used would be applied again.
    cur.swap(nxt);
    std::fill(nxt.begin(), nxt.end(), 0);
  }
}

// ---------------------------------------------------------------- adaptive

struct Box {
  int first, last;  // positions in the cell list
  int32_t count;
  float variance;
  int16_t mn[3], mx[3];  // per component B, G, R
  uint8_t mean[3];       // B, G, R; the box colour after assignment
  uint8_t axis;          // 0 B, 1 G, 2 R
};

// Takes one component back out of a cell number; the axis order blue, green, red follows the bit
// order of cell_of.
inline int coord(int cell, int axis) { return (cell >> (5 * axis)) & 31; }

// Computes weighted count, extent, mean and spread of a box and picks the axis for its next split.
// The box must hold at least one cell with a nonzero count, since count is a divisor;
// quan_adaptive lists only such cells.
void box_stats(Box &b, const std::vector<uint16_t> &cells, const std::vector<uint16_t> &hist, int variance) {
  double sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
  int64_t count = 0;
  for (int k = 0; k < 3; ++k) b.mn[k] = 32, b.mx[k] = -1;
  for (int i = b.first; i <= b.last; ++i) {
    const int c = cells[static_cast<size_t>(i)];
    const double wgt = hist[static_cast<size_t>(c)];
    count += hist[static_cast<size_t>(c)];
    for (int k = 0; k < 3; ++k) {
      const int v = coord(c, k);
      if (v < b.mn[k]) b.mn[k] = static_cast<int16_t>(v);
      if (v > b.mx[k]) b.mx[k] = static_cast<int16_t>(v);
      sum[k] += wgt * v;
      sq[k] += wgt * v * v;
    }
  }
  b.count = static_cast<int32_t>(count);
  uint32_t var[3];
  for (int k = 0; k < 3; ++k) {
    // The weighted sum of squared deviations, not divided by the count. Two pixels at 10 and two
    // at 14 give 592 - 48 * 48 / 4 = 16. Rounding can push the result just below zero, hence the
    // clamp before the unsigned conversion.
    const float v = static_cast<float>(sq[k]) - static_cast<float>(sum[k]) * static_cast<float>(sum[k]) / static_cast<float>(count);
    var[k] = v > 0 ? static_cast<uint32_t>(v) : 0u;
    // The mean is truncated, so along an axis with any spread it stays below the largest
    // coordinate. box_split relies on this to find a cell above the mean.
    b.mean[k] = static_cast<uint8_t>(static_cast<int64_t>(sum[k]) / count);
  }
  b.variance = static_cast<float>(var[0]) + static_cast<float>(var[1]) + static_cast<float>(var[2]);
  if (variance) {
    // Red must be strictly greatest to win here, and green beats blue on a tie. In the extent rule
    // below, red wins ties and blue beats green.
    b.axis = (var[2] > var[1] && var[2] > var[0]) ? 2 : (var[0] <= var[1] ? 1 : 0);
  } else {
    const int e0 = b.mx[0] - b.mn[0], e1 = b.mx[1] - b.mn[1], e2 = b.mx[2] - b.mn[2];
    b.axis = e2 >= std::max(e0, e1) ? 2 : (e1 > e0 ? 1 : 0);
  }
}

// Orders the box's cells by their coordinate on the split axis and answers
// the position of the first cell of the second part.
int box_split(const Box &b, std::vector<uint16_t> &cells, const std::vector<uint16_t> &hist, int variance) {
  const int ax = b.axis;
  int counts[32] = {0};
  for (int i = b.first; i <= b.last; ++i) ++counts[coord(cells[static_cast<size_t>(i)], ax)];
  int start[32], s = 0;
  // Prefix sums of a counting sort: two cells at coordinate 3 and one at 5 give starting places 0
  // and 2.
  for (int v = 0; v < 32; ++v) start[v] = s, s += counts[v];
  std::vector<uint16_t> sorted(static_cast<size_t>(b.last - b.first + 1));
  for (int i = b.first; i <= b.last; ++i) {
    const uint16_t c = cells[static_cast<size_t>(i)];
    sorted[static_cast<size_t>(start[coord(c, ax)]++)] = c;
  }
  std::copy(sorted.begin(), sorted.end(), cells.begin() + b.first);
  int pos = b.last;
  if (variance) {
    // Starts at the second cell so that the first part is never empty.
    for (int i = b.first + 1; i <= b.last; ++i)
      if (coord(cells[static_cast<size_t>(i)], ax) > b.mean[ax]) {
        pos = i;
        break;
      }
  } else {
    // Half is measured in pixels, not cells. With counts 5, 1, 1, 1 the target is 4 and the split
    // falls after the first cell.
    const int64_t half = b.count / 2;
    int64_t run = 0;
    int i = b.first;
    while (i <= b.last && run < half) run += hist[cells[static_cast<size_t>(i++)]];
    pos = i;
  }
  // If the last cell alone carries the run past half, pos is one beyond the box. Counts 1, 1, 6
  // give position 3, pulled back to 2 so that the second part keeps a cell.
  return std::min(pos, b.last);
}

// Box colours and the translation of every cell to its box; answers the
// quantisation error.
double box_colors(std::vector<Box> &boxes, const std::vector<uint16_t> &cells, const std::vector<uint16_t> &hist,
                  std::vector<int16_t> &trans) {
  double err = 0.0;
  for (size_t bi = 0; bi < boxes.size(); ++bi) {
    Box &b = boxes[bi];
    int64_t tot = 0, s[3] = {0, 0, 0};
    double sq[3] = {0, 0, 0};
    for (int i = b.first; i <= b.last; ++i) {
      const int c = cells[static_cast<size_t>(i)];
      const int64_t wgt = hist[static_cast<size_t>(c)];
      tot += wgt;
      for (int k = 0; k < 3; ++k) {
        const int v = coord(c, k);
        s[k] += wgt * v;
        sq[k] += static_cast<double>(wgt) * v * v;
      }
      trans[static_cast<size_t>(c)] = static_cast<int16_t>(bi);
    }
    for (int k = 0; k < 3; ++k) {
      // Scales the mean coordinate from cells to colour values by 8, rounding to nearest: sum 25
      // over 2 pixels gives (200 + 1) / 2 = 100. The error below stays in squared cell units.
      b.mean[k] = static_cast<uint8_t>((s[k] * 8 + tot / 2) / tot);
      err += sq[k] - static_cast<double>(s[k]) * static_cast<double>(s[k]) / static_cast<double>(tot);
    }
  }
  return err;
}

// The three table pointers refer to buffers owned by the caller, with room for the requested
// number of colours. They may be null when a translation is supplied, since that path never writes
// them.
struct AdaptiveOut {
  UCHAR *tr = nullptr, *tg = nullptr, *tb = nullptr;
  double error = 0.0;
  std::vector<int16_t> trans;  // the translation made, when one was made
};

void quan_adaptive(const Layout &im, int colors, UCHAR *out, const int16_t *trans_in, int map_all, int variance,
                   int dither, AdaptiveOut &res) {
  const size_t w = im.width, h = im.height;
  auto cell_at = [&](size_t x, size_t y) { return cell_of(*im.at(0, x, y), *im.at(1, x, y), *im.at(2, x, y)); };
  // A supplied translation replaces the whole analysis: no tables, error or new translation are
  // produced, and dither has no effect. Only the low byte of an entry is used, so 300 becomes 44.
  if (trans_in) {
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) out[y * w + x] = static_cast<UCHAR>(trans_in[cell_at(x, y)] & 0xFF);
    return;
  }
  // With map_all every cell starts at 1, so even colours absent from the image are assigned a box.
  // Those extra counts also weigh in the means and splits.
  std::vector<uint16_t> hist(kCells, map_all ? 1 : 0);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint16_t &c = hist[static_cast<size_t>(cell_at(x, y))];
      // The count stops at its maximum; wrapping round to 0 would drop a very common colour from
      // the cell list.
      if (c < 65535) ++c;
    }
  std::vector<uint16_t> cells;
  for (int c = 0; c < kCells; ++c)
    if (hist[static_cast<size_t>(c)]) cells.push_back(static_cast<uint16_t>(c));
  std::vector<Box> active, retired;
  if (!cells.empty()) {
    Box all{};
    all.first = 0;
    all.last = static_cast<int>(cells.size()) - 1;
    box_stats(all, cells, hist, variance);
    active.push_back(all);
  }
  // Each box needs a cell of its own, so an image with 10 occupied cells gets at most 10 boxes
  // even when 256 colours are asked for.
  const size_t target = std::min(static_cast<size_t>(colors), cells.size());
  // Inserts a box after every box of at least its count.
  auto insert = [&](const Box &b) {
    auto it = std::find_if(active.begin(), active.end(), [&](const Box &o) { return b.count > o.count; });
    active.insert(it, b);
  };
  while (target >= 2 && !active.empty() && retired.size() + active.size() < target) {
    Box b = active.front();
    active.erase(active.begin());
    // A single cell cannot be divided. The box leaves the queue but still counts towards the
    // target.
    if (b.first == b.last) {
      retired.push_back(b);
      continue;
    }
    const int pos = box_split(b, cells, hist, variance);
    Box a = b, n = b;
    a.last = pos - 1;
    n.first = pos;
    box_stats(a, cells, hist, variance);
    box_stats(n, cells, hist, variance);
    insert(a);
    insert(n);
  }
  // This order fixes the colour indices: retired boxes first, then the active ones by falling
  // count. Tables, translation and dithering all use it.
  std::vector<Box> boxes = retired;
  boxes.insert(boxes.end(), active.begin(), active.end());
  res.trans.assign(kCells, 0);
  res.error = box_colors(boxes, cells, hist, res.trans);
  for (size_t i = 0; i < boxes.size() && i < static_cast<size_t>(colors); ++i) {
    // The means are stored blue, green, red, hence the reversed subscripts.
    res.tr[i] = boxes[i].mean[2];
    res.tg[i] = boxes[i].mean[1];
    res.tb[i] = boxes[i].mean[0];
  }
  if (!dither) {
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) out[y * w + x] = static_cast<UCHAR>(res.trans[static_cast<size_t>(cell_at(x, y))] & 0xFF);
    return;
  }
  // Dithered mapping: a cache of the nearest box per adjusted cell (box
  // index + 1, 0 when not yet looked up), seeded with the boxes' own cells.
  std::vector<int> cache(kCells, 0);
  for (size_t i = 0; i < boxes.size(); ++i)
    cache[static_cast<size_t>(cell_of(boxes[i].mean[2], boxes[i].mean[1], boxes[i].mean[0]))] = static_cast<int>(i) + 1;
  std::vector<int> cur(3 * (w + 2), 0), nxt(3 * (w + 2), 0);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      int adj[3];
      for (int k = 0; k < 3; ++k) adj[k] = clamp255(*im.at(k, x, y) + cur[k * (w + 2) + x + 1]);
      // A reference, so the search result below is stored in the cache. Later colours in the same
      // cell reuse the box found for the first one, without a new distance test.
      int &entry = cache[static_cast<size_t>(cell_of(adj[0], adj[1], adj[2]))];
      if (entry == 0) {
        // There is at least one box here, because any pixel has put a cell in the histogram; entry
        // is therefore set by the search. Equal distances keep the lowest index.
        long best = -1;
        for (size_t i = 0; i < boxes.size(); ++i) {
          const long dr = adj[0] - boxes[i].mean[2], dg = adj[1] - boxes[i].mean[1], db = adj[2] - boxes[i].mean[0];
          const long d = dr * dr + dg * dg + db * db;
          if (best < 0 || d < best) best = d, entry = static_cast<int>(i) + 1;
        }
      }
      const int bi = entry - 1;
      out[y * w + x] = static_cast<UCHAR>(bi & 0xFF);
      const int col[3] = {boxes[static_cast<size_t>(bi)].mean[2], boxes[static_cast<size_t>(bi)].mean[1],
                          boxes[static_cast<size_t>(bi)].mean[0]};
      for (int k = 0; k < 3; ++k) {
        const int e = adj[k] - col[k];
        // Shares of 3/8 go right, 3/8 below and 1/4 below right. Unlike in quan_cube they are
        // whole values, truncated at once: an error of 10 passes on 3, 3 and 2, and the rest is
        // dropped.
        cur[k * (w + 2) + x + 2] += 3 * e / 8;
        nxt[k * (w + 2) + x + 1] += 3 * e / 8;
        nxt[k * (w + 2) + x + 2] += e / 4;
      }
    }
    cur.swap(nxt);
    std::fill(nxt.begin(), nxt.end(), 0);
  }
}

// ---------------------------------------------------------------- COLOR_QUAN

struct CqKw {
  int free_required;
  KWO_LONG colors;
  // COLORS and VARIANCE need a separate flag because their defaults are not zero: the device's
  // table size, and 1.
  int colors_given;
  KWO_LONG cube;
  KWO_LONG dither;
  KWO_VARIABLE *error;
  KWO_VARIABLE *get_translation;
  KWO_LONG map_all;
  KWO_VARIABLE *translation;
  KWO_LONG variance;
  int variance_given;
};

#define CO(f) reinterpret_cast<char *>(offsetof(CqKw, f))
#define CG(f) reinterpret_cast<int *>(offsetof(CqKw, f))
KWO_KWDEF g_cq_kw[] = {{"COLORS", TYP_LONG, 1, 0, CG(colors_given), CO(colors)},
                       {"CUBE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CO(cube)},
                       {"DITHER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CO(dither)},
                       {"ERROR", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, CO(error)},
                       {"GET_TRANSLATION", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, CO(get_translation)},
                       {"MAP_ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CO(map_all)},
                       {"TRANSLATION", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, CO(translation)},
                       {"VARIANCE", TYP_LONG, 1, 0, CG(variance_given), CO(variance)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef CO
#undef CG

KWO_VARIABLE *color_quan(int argc, KWO_VARIABLE *argv[], char *argk) {
  CqKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_cq_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (np != 5 && np != 6) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  // The device is consulted only when COLORS is absent; CUBE then replaces whichever number was
  // obtained.
  KWO_LONG colors = kw.colors_given ? kw.colors : kwo_dg::require_device()->table_size;
  const int variance = kw.variance_given ? (kw.variance != 0) : 1;
  if (kw.cube) {
    // The cube path neither reads nor makes a translation, so these keywords are refused rather
    // than ignored.
    if (kw.translation || kw.get_translation || kw.map_all) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    if (kw.cube < 2 || kw.cube > 6) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Cube must be from 2 to 6");
    colors = kw.cube * kw.cube * kw.cube;
  }
  // An index is stored in one byte, which limits the table to 256 colours.
  if (colors < 2 || colors > 256) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "number of colors");
  kwo_dg::Temps temps;
  Layout im{};
  std::vector<KWO_MEMINT> rdims;
  KWO_VARIABLE **table_args;
  // Five arguments are an image, its colour dimension and three output tables; six are three
  // separate planes and three output tables.
  if (np == 5) {
    KWO_VARIABLE *iv = args[0];
    if (!(iv->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, iv, MSG_LONGJMP);
    KWO_VARIABLE *img = temps.conv(iv, TYP_BYTE);
    const KWO_LONG dim = KWO_LongScalar(args[1]);
    KWO_ARRAY *a = img->value.arr;
    if (dim < 1 || dim > a->n_dim) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Color dimension");
    KWO_TV_REC rec;
    std::memset(&rec, 0, sizeof rec);
    // Goes in as the number of the colour dimension; after color_stride the field is used as the
    // distance between components.
    rec.chan_stride = dim;
    KWO_MEMINT w = 0, h = 0;
    kwo_dg::color_stride(a->dim, a->n_dim, a->n_elts, &rec, &w, &h, iv);
    const UCHAR *base = reinterpret_cast<const UCHAR *>(a->data);
    for (int k = 0; k < 3; ++k) im.c[k] = base + static_cast<size_t>(rec.chan_stride) * static_cast<size_t>(k);
    im.pixel_step = static_cast<size_t>(rec.pixel_stride);
    im.line_step = static_cast<size_t>(rec.line_stride);
    im.width = static_cast<size_t>(w);
    im.height = static_cast<size_t>(h);
    rdims = {w, h};
    table_args = &args[2];
  } else {
    KWO_VARIABLE *cv[3];
    int small = 0;
    for (int k = 0; k < 3; ++k) {
      if (!(args[k]->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, args[k], MSG_LONGJMP);
      cv[k] = temps.conv(args[k], TYP_BYTE);
      // The smallest plane sets the size and shape of the result, so no plane is read past its
      // end. On a tie the later one wins: 100, 80, 80 picks the third.
      if (cv[k]->value.arr->n_elts <= cv[small]->value.arr->n_elts) small = k;
    }
    KWO_ARRAY *a = cv[small]->value.arr;
    for (int k = 0; k < 3; ++k) im.c[k] = reinterpret_cast<const UCHAR *>(cv[k]->value.arr->data);
    im.pixel_step = 1;
    im.width = static_cast<size_t>(a->n_elts);
    im.line_step = im.width;
    // Separate planes are treated as one long row, whatever their shape, so dithering passes
    // errors only to the right and nothing reaches a line below.
    im.height = 1;
    rdims.assign(a->dim, a->dim + a->n_dim);
    table_args = &args[3];
  }
  const int16_t *trans_in = nullptr;
  if (!kw.cube && kw.translation) {
    KWO_VARIABLE *t = kw.translation;
    if (!(t->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, t, MSG_LONGJMP);
    // The array is read in place without conversion and indexed by cell number, so both type and
    // length must match exactly.
    if (t->type != TYP_INT || t->value.arr->n_elts != kCells) {
      const std::string text = std::string(KWO_VarName(t)) + " must be of type Integer (32768).";
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, text.c_str());
    }
    trans_in = reinterpret_cast<const int16_t *>(t->value.arr->data);
  }
  kwo_dg::TmpOwner result, tabs[3];
  UCHAR *out = reinterpret_cast<UCHAR *>(
      KWO_MakeTempArray(TYP_BYTE, static_cast<int>(rdims.size()), rdims.data(), KWO_ARR_INI_ZERO, &result.v));
  UCHAR *tab[3] = {nullptr, nullptr, nullptr};
  // Tables start at zero, so when fewer boxes than colours result, the remaining entries stay
  // black. With a supplied translation none are made and the caller's table arguments are left
  // alone.
  if (!trans_in)
    for (int k = 0; k < 3; ++k)
      tab[k] = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, colors, KWO_ARR_INI_ZERO, &tabs[k].v));
  double error = 0.0;
  if (kw.cube) {
    quan_cube(im, static_cast<int>(kw.cube), tab[0], tab[1], tab[2], out);
  } else {
    AdaptiveOut res;
    res.tr = tab[0], res.tg = tab[1], res.tb = tab[2];
    quan_adaptive(im, static_cast<int>(colors), out, trans_in, kw.map_all != 0, variance, kw.dither != 0, res);
    error = res.error;
    // When a translation was supplied no new one exists, and the GET_TRANSLATION variable is left
    // as it was.
    if (kw.get_translation && !trans_in) {
      KWO_VARIABLE *tv = nullptr;
      char *d = KWO_MakeTempVector(TYP_INT, kCells, KWO_ARR_INI_NOP, &tv);
      std::memcpy(d, res.trans.data(), sizeof(int16_t) * kCells);
      KWO_VarCopy(tv, kw.get_translation);
    }
  }
  if (!trans_in)
    for (int k = 0; k < 3; ++k) KWO_VarCopy(tabs[k].release(), table_args[k]);
  // The error is 0 for the cube and for a supplied translation, since only the adaptive analysis
  // computes it.
  if (kw.error) {
    KWO_ALLTYPES v;
    v.f = static_cast<float>(error);
    KWO_StoreScalar(kw.error, TYP_FLOAT, &v);
  }
  return result.release();
}

}  // namespace

namespace kwo_dg {
void register_colorquan_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  // Static, so the definitions outlast this call. The limits of 5 and 6 arguments match the two
  // forms that color_quan accepts.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(color_quan), "COLOR_QUAN", 5, 6, K, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
}  // namespace kwo_dg
