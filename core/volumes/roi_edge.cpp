// Edge-list scan conversion: polygons become edge records sorted by their
// first row; each row the active edges give boundary pixels and, paired by
// polygon through a small stack, the interior spans. Holes erase.
#include "kwo/roi_edge.h"

#include <cmath>
#include <cstring>

#include "kwo.h"
#include "kwo/dgraphics_label.h"
#include "roi_int.h"

namespace {

constexpr const char *kEdgeUse = "Edge list for ROI mask";
using roi::trunc64;

// The difference is taken in float and the half is added in double. With origin 0, 2.4 gives pixel
// 2 and 2.5 gives pixel 3.
int64_t pixel(float p, float origin) {
  float d = p - origin;
  return trunc64(static_cast<double>(d) + 0.5);
}

bool row_edge(const KWO_AN_EDGE *e) { return (e->flags & KWO_AN_EDGE_ROW) != 0; }

// The end rows return the stored columns, so an edge meets its vertices on exactly the pixels its
// neighbours use. Rows between evaluate the line at the row's centre: from (0,0) to (4,8) with
// origin 0, row 3 gives 3 * 0.5 + 0.5 = 2, column 2.
int64_t column_on(const KWO_AN_EDGE *e, int64_t r, const KWO_AN_RASTER *ra) {
  if (r == e->iy0) return e->ix0;
  if (r == e->iy1) return e->ix1;
  float t = (static_cast<float>(r) + ra->originY - e->y0) * e->dxdy + e->x0 - ra->originX;
  return trunc64(static_cast<double>(t) + 0.5);
}

// Columns per row between the end pixels, used only to order edges that share a column. A row edge
// would divide by zero here, so this is for edges with iy1 > iy0.
float islope(const KWO_AN_EDGE *e) {
  return static_cast<float>(e->ix1 - e->ix0) / static_cast<float>(e->iy1 - e->iy0);
}

// Edge lists: by (iy0, ix0), a new edge before equal keys.
void insert_sorted(KWO_AN_EDGE **list, KWO_AN_EDGE *e) {
  // Walking the links instead of the nodes lets the head be replaced in the same way as any later
  // link.
  KWO_AN_EDGE **p = list;
  while (*p && ((*p)->iy0 < e->iy0 || ((*p)->iy0 == e->iy0 && (*p)->ix0 < e->ix0))) p = &(*p)->next;
  e->next = *p;
  *p = e;
}

// Row-edge list: by ix0, after equal ones.
void insert_row(KWO_AN_EDGE **list, KWO_AN_EDGE *e) {
  KWO_AN_EDGE **p = list;
  while (*p && (*p)->ix0 <= e->ix0) p = &(*p)->next;
  e->next = *p;
  *p = e;
}

// Active list: by (x, slope), after equal ones.
void insert_active(KWO_AN_EDGE **list, KWO_AN_EDGE *e) {
  KWO_AN_EDGE **p = list;
  // The slope settles ties at a shared vertex: of two edges leaving column 5 with slopes -1 and 1,
  // the -1 edge goes first, because it is the left one on the next row.
  float s = islope(e);
  while (*p && ((*p)->x < e->x || ((*p)->x == e->x && islope(*p) <= s))) p = &(*p)->next;
  e->next = *p;
  *p = e;
}

// With single set, mask is already the wanted row and y is ignored. Otherwise it starts at the
// clip's top left corner: for columns 10 to 19 and ymin 5, pixel (12, 7) is byte 2 * 10 + 2 = 22.
unsigned char *mask_byte(unsigned char *mask, int64_t x, int64_t y, int32_t single, const KWO_AN_CLIP *c) {
  if (single) return mask + (x - c->xmin);
  return mask + (y - c->ymin) * (c->xmax - c->xmin + 1) + (x - c->xmin);
}

// One boundary span of an edge: clipped, then written or emitted.
void put_span(int64_t l, int64_t r, float zl, float zr, int64_t y, int32_t single, const KWO_AN_CLIP *c,
              unsigned char *mask, unsigned char *boundary, const KWO_AN_RASTER *ra) {
  if (r < l) return;
  // The depth step comes from the unclipped span, so clipping moves the end depths along the same
  // line. A span 0 to 10 with depths 0 to 1, cut at xmin 4, starts at depth 0.4.
  float dz = r > l ? (zr - zl) / static_cast<float>(r - l) : 0.0f;
  if (l < c->xmin) {
    zl += dz * static_cast<float>(c->xmin - l);
    l = c->xmin;
  }
  if (r > c->xmax) {
    zr -= dz * static_cast<float>(r - c->xmax);
    r = c->xmax;
  }
  // A span wholly outside the clip has been turned inside out by now: 0 to 2 against xmin 5 became
  // 5 to 2.
  if (r < l) return;
  if (ra->output == 1) {
    KWO_anFillSpan(l, r, zl, zr, static_cast<KWO_LONG>(y), static_cast<KWO_GR_FILL *>(ra->data), 1);
    return;
  }
  for (int64_t x = l; x <= r; x++) {
    if (mask) *mask_byte(mask, x, y, single, c) = 255;
    if (boundary) boundary[x - c->xmin] = 255;
  }
}

// Whether the edge crosses the vertical line X inside the row band.
bool crosses(const KWO_AN_EDGE *e, double X, double ylo, double yhi) {
  double t = (X - e->x0) / (static_cast<double>(e->x1) - e->x0);
  // Written as a negated range test so that a NaN from a zero-width edge is rejected as well.
  if (!(t >= 0.0 && t <= 1.0)) return false;
  double Y = e->y0 + t * (static_cast<double>(e->y1) - e->y0);
  // The crossing must lie strictly inside the band; one that falls on a row border counts for
  // neither of the two rows.
  return Y - ylo > 1e-8 && yhi - Y > 1e-8;
}

// Draws all the pixels an edge covers in one row, not just its column, so that shallow edges leave
// no gaps. From (0,0) to (8,2) with origin 0 and no clipping, row 0 covers columns 0 to 2, row 1
// covers 2 to 6 and row 2 covers 6 to 8. It also stores the row's column in e->x.
void draw_ordinary_row(KWO_AN_EDGE *e, int64_t r, int32_t single, const KWO_AN_CLIP *c, unsigned char *mask,
                       unsigned char *boundary, const KWO_AN_RASTER *ra) {
  int64_t col = column_on(e, r, ra);
  e->x = col;
  float z = e->z0 + static_cast<float>(r - e->iy0) * e->dzdy;
  int64_t L = col, R = col;
  float zl = z, zr = z;
  if (e->ix0 != e->ix1) {
    // The band is the row's full pixel height, half a pixel to each side of its centre. The span
    // grows by a column while the edge crosses the border to that column within this band.
    double ylo = static_cast<double>(r) + ra->originY - 0.5, yhi = ylo + 1.0;
    int64_t lo = e->ix0 < e->ix1 ? e->ix0 : e->ix1, hi = e->ix0 < e->ix1 ? e->ix1 : e->ix0;
    auto left_border = [&](int64_t k) { return crosses(e, static_cast<double>(k) + ra->originX - 0.5, ylo, yhi); };
    auto right_border = [&](int64_t k) { return crosses(e, static_cast<double>(k) + ra->originX + 0.5, ylo, yhi); };
    // The borders an edge crosses inside a row are contiguous from its
    // column, so a run of them outside the clip is passed in one test and
    // the walks stay within the clip: far vertices cannot make them long.
    bool walk_left = true, walk_right = true;
    // With xmax 9 and L at 1000, only the border between columns 11 and 10 is tested. If the edge
    // crosses it in this row, the walk resumes at column 10; if not, the span cannot reach the
    // clip from the right.
    if (L > c->xmax + 1) {
      walk_left = c->xmax + 1 >= lo && left_border(c->xmax + 2);
      if (walk_left) L = c->xmax + 1;
    }
    if (R < c->xmin - 1) {
      walk_right = c->xmin - 1 <= hi && right_border(c->xmin - 2);
      if (walk_right) R = c->xmin - 1;
    }
    while (walk_left && L - 1 >= lo && L > c->xmin && left_border(L)) L--;
    while (walk_right && R + 1 <= hi && R < c->xmax && right_border(R)) R++;
    // Depth per column, signed with the edge's direction, so the same formula serves edges that
    // run left. The divisor is not zero, since the end columns differ in this branch.
    float d = (e->z1 - e->z0) / static_cast<float>(e->ix1 - e->ix0);
    zl = z - static_cast<float>(col - L) * d;
    zr = z + static_cast<float>(R - col) * d;
  }
  put_span(L, R, zl, zr, r, single, c, mask, boundary, ra);
}

// Gives the next edge to the right that belongs to the same polygon, when the list is the active
// one. Null means that e has no partner in this row.
KWO_AN_EDGE *next_of_polygon(KWO_AN_EDGE *e) {
  for (KWO_AN_EDGE *n = e ? e->next : nullptr; n; n = n->next)
    if (n->polygon == e->polygon) return n;
  return nullptr;
}

// Fills or erases from L to R, both columns included, using the x values set for this row. Both
// edges must therefore have been moved to this row first.
void fill_span(int64_t row, const KWO_AN_CLIP *c, const KWO_AN_EDGE *L, const KWO_AN_EDGE *R, bool erase,
               const KWO_AN_RASTER *ra) {
  int64_t a = L->x, b = R->x;
  float zl = L->z0 + static_cast<float>(row - L->iy0) * L->dzdy;
  float zr = R->z0 + static_cast<float>(row - R->iy0) * R->dzdy;
  float dz = b > a ? (zr - zl) / static_cast<float>(b - a) : 0.0f;
  if (a < c->xmin) a = c->xmin;
  if (b > c->xmax) b = c->xmax;
  if (b < a) return;
  // Depth is measured from the unclipped L->x, not from a, so a clipped start does not shift it.
  auto z_at = [&](int64_t x) { return zl + dz * static_cast<float>(x - L->x); };
  unsigned char *rowp = nullptr;
  if (ra->output == 0 && ra->data) {
    auto *base = static_cast<unsigned char *>(ra->data);
    rowp = ra->singleRow ? base : base + (row - c->ymin) * (c->xmax - c->xmin + 1);
  }
  const unsigned char *bd = ra->boundary;
  auto marked = [&](int64_t x) { return bd && bd[x - c->xmin] != 0; };
  // Rule 1 and holes leave the marked outline pixels alone, so the outline must be drawn before
  // this runs. An erasing span writes 0 into a mask and draws nothing for output 1.
  if (ra->rule == 1 || erase) {
    if (ra->output == 0) {
      if (!rowp) return;
      for (int64_t x = a; x <= b; x++)
        if (!marked(x)) rowp[x - c->xmin] = erase ? 0 : 255;
    } else if (ra->output == 1 && !erase) {
      // Each stretch between marked pixels becomes a span of its own: for columns 0 to 9 with 0,
      // 1, 5 and 9 marked, the spans are 2 to 4 and 6 to 8.
      int64_t x = a;
      while (x <= b) {
        while (x <= b && marked(x)) x++;
        if (x > b) break;
        int64_t s = x;
        while (x <= b && !marked(x)) x++;
        KWO_anFillSpan(s, x - 1, z_at(s), z_at(x - 1), static_cast<KWO_LONG>(row),
                       static_cast<KWO_GR_FILL *>(ra->data), 1);
      }
    }
    return;
  }
  // Under the other rules the span overwrites the outline pixels too.
  if (ra->output == 0 && rowp)
    for (int64_t x = a; x <= b; x++) rowp[x - c->xmin] = 255;
}

// Moves (ended given) or frees the edges of a list that qualify.
template <class Take, class Keep>
void take_edges(KWO_AN_EDGE **list, KWO_AN_EDGE **ended, Take qualifies, Keep ends_exactly) {
  // After an edge is unlinked, p stays where it is, because *p already names the following edge.
  KWO_AN_EDGE **p = list;
  while (*p) {
    KWO_AN_EDGE *e = *p;
    if (!qualifies(e)) {
      p = &e->next;
      continue;
    }
    *p = e->next;
    // The edge is already out of its list, so insert_sorted may overwrite its next link. An edge
    // that is not handed on is freed here.
    if (ended && ends_exactly(e)) insert_sorted(ended, e);
    else KWO_MemFree(e);
  }
}

// A made edge: drawn at once and freed (draw_now, else just freed) when no
// list is built, otherwise numbered and inserted.
void place_edge(KWO_AN_EDGE **list, KWO_AN_EDGE *e, bool at_once, bool draw_now, int32_t polygon, int32_t hole,
                KWO_AN_RASTER *ra) {
  if (at_once) {
    if (draw_now) {
      // Without a list the clip is the whole raster, and data serves as the mask base for all of
      // its rows.
      KWO_AN_CLIP clip{0, 0, ra->width - 1, ra->height - 1};
      KWO_anDrawEdge(e, 0, 0, &clip, static_cast<unsigned char *>(ra->data), nullptr, ra);
    }
    KWO_MemFree(e);
    return;
  }
  e->polygon = polygon;
  if (hole) e->flags |= KWO_AN_EDGE_HOLE;
  insert_sorted(list, e);
}

// Makes one edge per side of the closed polygon, from the last vertex to the first and then in
// order. A null result can mean that there was nothing to convert or that the edges were already
// drawn at once. A returned list belongs to the caller.
template <class T>
KWO_AN_EDGE *prep_list(int32_t polygon, const T *v, int64_t n, const double off[3], const double *m, int32_t hole,
                       KWO_AN_RASTER *ra) {
  if (!v || n < 3) return nullptr;
  // The offset is added before the matrix is applied; the matrix holds three rows of three and may
  // be null.
  auto vertex = [&](int64_t i, float out[3]) {
    double p[3] = {static_cast<double>(v[3 * i]) + off[0], static_cast<double>(v[3 * i + 1]) + off[1],
                   static_cast<double>(v[3 * i + 2]) + off[2]};
    for (int k = 0; k < 3; k++)
      out[k] = static_cast<float>(m ? m[3 * k] * p[0] + m[3 * k + 1] * p[1] + m[3 * k + 2] * p[2] : p[k]);
  };
  // Only an outline into a whole raster can be drawn edge by edge. Filling, or working on a single
  // row, needs the sorted list.
  const bool at_once = ra->rule == 0 && !ra->singleRow;
  KWO_AN_EDGE *list = nullptr;
  float a[3], b[3];
  vertex(n - 1, a);
  for (int64_t i = 0; i < n; i++) {
    vertex(i, b);
    KWO_AN_EDGE *e = KWO_anMakeEdge(nullptr, 1, 1, a[0], a[1], a[2], b[0], b[1], b[2], nullptr, nullptr, ra,
                                    at_once ? nullptr : list);
    // The end becomes the next start even when the edge was dropped, so the outline stays
    // connected.
    std::memcpy(a, b, sizeof a);
    if (e) place_edge(&list, e, at_once, true, polygon, hole, ra);
  }
  return list;
}

}  // namespace

extern "C" {

// Builds an edge that runs down the rows, or left to right within one row; the flags record
// whether the ends were swapped. Null means that the edge was not wanted or that its single pixel
// is already in the list. Without rec the edge is allocated and the caller must free it.
KWO_AN_EDGE *KWO_anMakeEdge(KWO_AN_EDGE *rec, int32_t keepHorizontal, int32_t keepPixel, float x0, float y0, float z0,
                            float x1, float y1, float z1, uint16_t *flagsOut, int64_t *rowOut,
                            const KWO_AN_RASTER *raster, KWO_AN_EDGE *list) {
  int64_t c0 = pixel(x0, raster->originX), r0 = pixel(y0, raster->originY);
  int64_t c1 = pixel(x1, raster->originX), r1 = pixel(y1, raster->originY);
  uint16_t flags = 0;
  auto swap_ends = [&] {
    std::swap(x0, x1), std::swap(y0, y1), std::swap(z0, z1), std::swap(c0, c1), std::swap(r0, r1);
  };
  int64_t row = 0;
  if (r0 != r1) {
    if (r0 > r1) {
      swap_ends();
      flags = KWO_AN_EDGE_SWAPPED;
    }
  } else if (c0 != c1) {
    if (c0 > c1) {
      swap_ends();
      flags = KWO_AN_EDGE_HORIZ_RL | KWO_AN_EDGE_SWAPPED;
    } else {
      flags = KWO_AN_EDGE_HORIZ_LR;
    }
    row = r0;
  } else {
    flags = KWO_AN_EDGE_PIXEL;
    row = r0;
  }
  // Both outputs are written before the early returns, so a caller learns the kind of edge even
  // when it gets null. The row stays 0 for an edge that spans several rows.
  if (flagsOut) *flagsOut = flags;
  if (rowOut) *rowOut = row;
  if ((flags & (KWO_AN_EDGE_HORIZ_LR | KWO_AN_EDGE_HORIZ_RL)) && !keepHorizontal) return nullptr;
  if (flags & KWO_AN_EDGE_PIXEL) {
    if (!keepPixel) return nullptr;
    // Several tiny sides may fall on one pixel; a single record per pixel is enough.
    for (const KWO_AN_EDGE *e = list; e; e = e->next)
      if ((e->flags & KWO_AN_EDGE_PIXEL) && e->iy0 == r0 && e->ix0 == c0) return nullptr;
  }
  KWO_AN_EDGE *e = rec ? rec : static_cast<KWO_AN_EDGE *>(KWO_MemAllocMSG_LONGJMP(sizeof(KWO_AN_EDGE), kEdgeUse));
  *e = KWO_AN_EDGE{};
  e->x0 = x0, e->y0 = y0, e->z0 = z0, e->x1 = x1, e->y1 = y1, e->z1 = z1;
  e->ix0 = c0, e->iy0 = r0, e->ix1 = c1, e->iy1 = r1;
  e->x = c1;
  e->flags = flags;
  // Different rows imply different y values, so the division is defined. dxdy is per unit of y,
  // while dzdy is per pixel row to match z0 + (row - iy0) * dzdy: depth 0 to 1 over rows 2 to 6
  // gives 0.25 a row.
  if (r0 != r1) {
    e->dxdy = (x1 - x0) / (y1 - y0);
    e->dzdy = (z1 - z0) / static_cast<float>(r1 - r0);
  } else {
    // An edge within one row has no slope; the field holds the end x instead and must not be used
    // as a step.
    e->dxdy = x1;
  }
  return e;
}

KWO_AN_EDGE *KWO_anPrepEdgeListFloat(int32_t polygon, const float *v, int64_t n, const double offset[3],
                                     const double *matrix, int32_t hole, KWO_AN_RASTER *raster) {
  return prep_list(polygon, v, n, offset, matrix, hole, raster);
}

KWO_AN_EDGE *KWO_anPrepEdgeListDouble(int32_t polygon, const double *v, int64_t n, const double offset[3],
                                      const double *matrix, int32_t hole, KWO_AN_RASTER *raster) {
  return prep_list(polygon, v, n, offset, matrix, hole, raster);
}

void KWO_anUpdateActiveEdges(KWO_AN_EDGE **list, int64_t row, KWO_AN_EDGE **active, KWO_AN_EDGE **rowEdges,
                             const KWO_AN_RASTER *raster) {
  // The list is sorted by first row, so the loop can stop at the first edge that starts later. On
  // the first scanned row this also brings in edges that began above it.
  while (*list && (*list)->iy0 <= row) {
    KWO_AN_EDGE *e = *list;
    *list = e->next;
    if (row_edge(e)) {
      insert_row(rowEdges, e);
    } else {
      // The column must be set before the insertion, which sorts by it.
      e->x = column_on(e, row, raster);
      insert_active(active, e);
    }
  }
}

// Moves the edges to the given row and restores their order in one pass. All edges up to kept are
// updated and sorted; one that belongs before kept is reinserted from the head. It always lands
// before kept, so the search never compares against a stale column and p stays valid.
int64_t KWO_anActiveEdgesSetX(KWO_AN_EDGE **active, int64_t row, const KWO_AN_RASTER *raster) {
  KWO_AN_EDGE **p = active;
  KWO_AN_EDGE *kept = nullptr;
  while (*p) {
    KWO_AN_EDGE *e = *p;
    e->x = column_on(e, row, raster);
    if (kept && (e->x < kept->x || (e->x == kept->x && islope(e) < islope(kept)))) {
      *p = e->next;
      insert_active(active, e);
      continue;
    }
    kept = e;
    p = &e->next;
  }
  return row;
}

void KWO_anDrawEdge(KWO_AN_EDGE *e, int32_t singleRow, int64_t row, const KWO_AN_CLIP *clip, unsigned char *mask,
                    unsigned char *boundary, const KWO_AN_RASTER *raster) {
  if (!e || (raster->output != 0 && raster->output != 1)) return;
  if (singleRow && (row < clip->ymin || row > clip->ymax || row < e->iy0 || row > e->iy1)) return;
  if (row_edge(e)) {
    // A row edge is drawn on its own row only.
    if (singleRow ? row != e->iy0 : (e->iy0 < clip->ymin || e->iy0 > clip->ymax)) return;
    put_span(e->ix0, e->ix1, e->z0, e->z1, e->iy0, singleRow, clip, mask, boundary, raster);
    return;
  }
  if (singleRow) {
    draw_ordinary_row(e, row, 1, clip, mask, boundary, raster);
    return;
  }
  int64_t a = e->iy0 > clip->ymin ? e->iy0 : clip->ymin, b = e->iy1 < clip->ymax ? e->iy1 : clip->ymax;
  for (int64_t r = a; r <= b; r++) draw_ordinary_row(e, r, 0, clip, mask, boundary, raster);
}

// Walks the active edges from left to right and fills between neighbours. The polygon opened last
// decides the span, so a hole erases inside its surrounding region. For A1 B1 B2 A2 with B a hole,
// A1 to B1 is filled, B1 to B2 erased and B2 to A2 filled.
void KWO_anFillActiveEdges(int64_t row, const KWO_AN_CLIP *clip, KWO_AN_EDGE *first, const KWO_AN_RASTER *raster) {
  if (row < clip->ymin || row > clip->ymax || !first) return;
  if (raster->output != 0 && raster->output != 1) return;
  // A polygon entered at open and left at close. A null close marks one that was left while a
  // polygon above it on the stack was still open.
  struct Pair {
    KWO_AN_EDGE *open, *close;
  };
  constexpr int kLocal = 512;
  Pair local[kLocal];
  Pair *stack = local;
  int64_t cap = kLocal, top = 0;
  // Holds a reference to the stack pointer, so it frees the current block on every return and also
  // when an allocation throws.
  struct Release {
    Pair *&s;
    Pair *local;
    ~Release() {
      if (s != local) KWO_MemFree(s);
    }
  } release{stack, local};
  auto push = [&](KWO_AN_EDGE *o, KWO_AN_EDGE *c) {
    if (top == cap) {
      // The old block is released only after the new one exists and is filled, so a failed
      // allocation leaves the stack intact for its release.
      auto *bigger = static_cast<Pair *>(KWO_MemAllocMSG_LONGJMP(sizeof(Pair) * 2 * cap, "Edge polygon stack"));
      std::memcpy(bigger, stack, sizeof(Pair) * cap);
      if (stack != local) KWO_MemFree(stack);
      stack = bigger;
      cap *= 2;
    }
    stack[top++] = Pair{o, c};
  };
  // An edge without a partner in its polygon ends the fill of this row, here and further down.
  KWO_AN_EDGE *c0 = next_of_polygon(first);
  if (!c0) return;
  push(first, c0);
  KWO_AN_EDGE *L = first;
  for (KWO_AN_EDGE *R = first->next; R; L = R, R = R->next) {
    if (top > 0) fill_span(row, clip, L, R, (stack[top - 1].open->flags & KWO_AN_EDGE_HOLE) != 0, raster);
    if (top > 0 && stack[top - 1].close == R) {
      // Leaving the top polygon also drops those below it that were left earlier. In A1 B1 A2 B2,
      // A is only marked at A2, and both entries go at B2.
      top--;
      while (top > 0 && !stack[top - 1].close) top--;
      continue;
    }
    int64_t found = -1;
    for (int64_t i = 0; i < top; i++)
      if (stack[i].open->polygon == R->polygon) {
        found = i;
        break;
      }
    if (found >= 0) {
      if (stack[found].close) {
        stack[found].close = nullptr;
      } else {
        // The polygon was left and is entered again while its entry is still buried, so it reopens
        // at its old depth in the stack.
        KWO_AN_EDGE *c = next_of_polygon(R);
        if (!c) return;
        stack[found] = Pair{R, c};
      }
      continue;
    }
    KWO_AN_EDGE *c = next_of_polygon(R);
    if (!c) return;
    push(R, c);
  }
}

// Takes edges out one row before their last, so an edge over rows 2 to 5 bounds fills on rows 2 to
// 4 and gives only outline pixels on row 5. Where one edge ends and the next begins at a shared
// vertex, only the new one is paired. With ended null they are freed.
void KWO_anFreeInactiveEdges(KWO_AN_EDGE **active, int64_t row, KWO_AN_EDGE **ended) {
  auto last_next = [row](const KWO_AN_EDGE *e) { return e->iy1 == row + 1; };
  take_edges(active, ended, last_next, last_next);
}

}  // extern "C"

KWO_AN_EDGE *KWO_anMaskScanConvert(int32_t polygon, const int32_t *xs, const int32_t *ys, int32_t n, int32_t hole,
                                   KWO_AN_RASTER *raster) {
  if (!xs || !ys || n < 3) return nullptr;
  const auto *fill = static_cast<const KWO_GR_FILL *>(raster->data);
  // Depths are read by vertex index and only for output 1; without them each vertex has depth 0.
  auto zv = [&](int32_t i) -> float {
    if (raster->output != 1 || !fill || !fill->z) return 0.0f;
    return fill->z_double == 1 ? static_cast<float>(static_cast<const double *>(fill->z)[i])
                               : static_cast<const float *>(fill->z)[i];
  };
  KWO_AN_EDGE *list = nullptr;
  const bool at_once = raster->rule == 0 && !raster->singleRow;
  int32_t a = n - 1;
  for (int32_t i = 0; i < n; a = i, i++) {
    KWO_AN_EDGE *e = KWO_anMakeEdge(nullptr, 1, 1, static_cast<float>(xs[a]), static_cast<float>(ys[a]), zv(a),
                                    static_cast<float>(xs[i]), static_cast<float>(ys[i]), zv(i), nullptr, nullptr,
                                    raster, at_once ? nullptr : list);
    // The fill of direct graphics draws its outline itself.
    if (e) place_edge(&list, e, at_once, false, polygon, hole, raster);
  }
  return list;
}

// Removes the edges that ended above the row, and those ending on it unless keepEnding is set. Of
// the removed ones, only those ending exactly on the row go to ended; the rest are freed.
void KWO_anPurgeEndedEdges(KWO_AN_EDGE **list, int32_t keepEnding, int64_t row, KWO_AN_EDGE **ended) {
  take_edges(
      list, ended, [&](const KWO_AN_EDGE *e) { return e->iy1 < row || (e->iy1 == row && !keepEnding); },
      [&](const KWO_AN_EDGE *e) { return e->iy1 == row; });
}

// Leaves the head null, so calling it again on the same list does nothing.
void KWO_anFreeEdgeList(KWO_AN_EDGE **list) {
  while (*list) {
    KWO_AN_EDGE *e = *list;
    *list = e->next;
    KWO_MemFree(e);
  }
}

void KWO_anScanRows(KWO_AN_EDGE **lists, int n, KWO_AN_RASTER *raster, int64_t first, int64_t last,
                    KWO_AN_ROWMASK row_mask, KWO_AN_ROWDONE after_fill, void *ctx) {
  KWO_AN_CLIP clip{0, 0, raster->width - 1, raster->height - 1};
  KWO_anScanRowsClip(lists, n, raster, &clip, 1, first, last, row_mask, after_fill, ctx);
}

// Consumes the lists: every edge is freed and the heads are null on return. For each row it
// updates the active edges, draws outlines, fills, and then retires edges that end on the next
// row.
void KWO_anScanRowsClip(KWO_AN_EDGE **lists, int n, KWO_AN_RASTER *raster, const KWO_AN_CLIP *clipIn, int64_t step,
                        int64_t first, int64_t last, KWO_AN_ROWMASK row_mask, KWO_AN_ROWDONE after_fill, void *ctx) {
  const KWO_AN_CLIP clip = *clipIn;
  // A step of zero would make the remainder below undefined.
  if (step < 1) step = 1;
  // Rows on multiples of the step are drawn; the others only move the edges.
  auto drawn = [step](int64_t r) { return r % step == 0; };
  KWO_AN_EDGE *active = nullptr, *rows = nullptr, *ended = nullptr;
  // Everything is freed whether the loop finishes or an allocation throws.
  struct Cleanup {
    KWO_AN_EDGE **lists;
    int n;
    KWO_AN_EDGE **a, **r, **e;
    ~Cleanup() {
      for (int i = 0; i < n; i++) KWO_anFreeEdgeList(&lists[i]);
      KWO_anFreeEdgeList(a), KWO_anFreeEdgeList(r), KWO_anFreeEdgeList(e);
    }
  } cleanup{lists, n, &active, &rows, &ended};
  // The callback can be asked for the same row several times, so each call must give the same
  // memory with its contents kept.
  auto mask_of = [&](int64_t r) { return row_mask ? row_mask(ctx, r) : nullptr; };
  auto draw_ended = [&](int64_t r) {
    if (!ended) return;
    KWO_anActiveEdgesSetX(&ended, r, raster);
    for (KWO_AN_EDGE *e = ended; e; e = e->next) KWO_anDrawEdge(e, 1, r, &clip, mask_of(r), raster->boundary, raster);
  };
  for (int64_t r = first; r <= last; r++) {
    if (r != first) KWO_anActiveEdgesSetX(&active, r, raster);
    for (int i = 0; i < n; i++) KWO_anUpdateActiveEdges(&lists[i], r, &active, &rows, raster);
    if (r == first) {
      // Edges may have begun above the first row. Starting at row 10, an edge over rows 2 to 7 is
      // freed, one over 3 to 10 gives only its last outline pixels, and one over 4 to 20 stays
      // active.
      KWO_anPurgeEndedEdges(&active, 0, r, &ended);
      KWO_anPurgeEndedEdges(&rows, 1, r, nullptr);
      if (drawn(r)) draw_ended(r);
      KWO_anFreeEdgeList(&ended);
    }
    if (drawn(r)) {
      unsigned char *m = mask_of(r);
      // Outlines come before the fill, which looks at their marks in the boundary row.
      for (KWO_AN_EDGE *e = active; e; e = e->next) KWO_anDrawEdge(e, 1, r, &clip, m, raster->boundary, raster);
      for (KWO_AN_EDGE *e = rows; e; e = e->next) KWO_anDrawEdge(e, 1, r, &clip, m, raster->boundary, raster);
      if (raster->rule != 0 && active) KWO_anFillActiveEdges(r, &clip, active, raster);
      // Cleared after the fill and before the ended edges of the next row are drawn below, so
      // their marks last until that row is filled.
      if (raster->boundary) std::memset(raster->boundary, 0, static_cast<size_t>(clip.xmax - clip.xmin + 1));
      if (after_fill) after_fill(ctx, r);
    }
    KWO_anFreeInactiveEdges(&active, r, &ended);
    // Draws the last row of the retired edges ahead of time. It comes after after_fill, so the
    // finished row has been handed over before the next one is written.
    if (ended && r != last && drawn(r + 1)) draw_ended(r + 1);
    KWO_anFreeEdgeList(&ended);
    // Row edges live for one row only.
    KWO_anFreeEdgeList(&rows);
  }
}
