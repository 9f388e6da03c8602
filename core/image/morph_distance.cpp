// MORPH_DISTANCE: the distance of every foreground element to the nearest
// background element, the outer border counting as background. City-block
// and chessboard distances by a breadth-first flood; squared-step and
// Euclidean-step weights by a forward and a backward raster pass.
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "image/image_int.h"
#include "kwo/image.h"

using namespace kwo_image;

namespace {

// Marks foreground that has no distance yet, while 0 marks a seed. It fits all three result types
// exactly, so the marker can live in the result array itself.
constexpr int kUnreached = 32767;

struct DistKw {
  int free_required;
  KWO_LONG background;
  KWO_LONG sampling;
  KWO_LONG no_copy;
};

KWO_KWDEF g_dist_kw[] = {
    {"BACKGROUND", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(DistKw, background)},
    {"NEIGHBOR_SAMPLING", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(DistKw, sampling)},
    {"NO_COPY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(DistKw, no_copy)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// One step to an adjacent element, as a linear offset. Offsets carry no bounds check, so they may
// only be applied to elements off the outer border.
struct Neighbour {
  KWO_MEMINT off;
  int changed;  // dimensions in which it differs
};

std::vector<Neighbour> neighbours(const KWO_ARRAY *a, bool faces_only) {
  KWO_MEMINT stride[KWO_MAX_ARRAY_DIM];
  stride[0] = 1;
  for (int d = 1; d < a->n_dim; d++) stride[d] = stride[d - 1] * a->dim[d - 1];
  KWO_MEMINT count = 1;
  for (int d = 0; d < a->n_dim; d++) count *= 3;
  std::vector<Neighbour> out;
  // Counts in base 3, one digit per dimension, where digit minus 1 is the step. In a plane 10
  // wide, j = 6 has digits 0 and 2, so the offset is -1 + 10 = 9 with two dimensions changed.
  for (KWO_MEMINT j = 0; j < count; j++) {
    KWO_MEMINT r = j, off = 0;
    int changed = 0;
    for (int d = 0; d < a->n_dim; d++) {
      const int digit = static_cast<int>(r % 3);
      r /= 3;
      off += (digit - 1) * stride[d];
      if (digit != 1) changed++;
    }
    // The code with all digits 1 is the element itself. In two dimensions this leaves 8
    // neighbours, or 4 when only faces count.
    if (changed == 0 || (faces_only && changed != 1)) continue;
    out.push_back({off, changed});
  }
  return out;
}

// Visits the interior elements of the interior lines along dimension 0, in
// increasing (forward) or decreasing order.
template <typename F>
void interior(const KWO_ARRAY *a, bool forward, F body) {
  // The body is called for border lines as well, with the flag set, and must deal with them
  // itself. It must also leave out the first and last element of each line.
  const KWO_MEMINT n0 = a->dim[0], rows = a->n_elts / n0;
  for (KWO_MEMINT s = 0; s < rows; s++) {
    const KWO_MEMINT row = forward ? s : rows - 1 - s;
    KWO_MEMINT r = row;
    bool border = false;
    for (int d = 1; d < a->n_dim; d++) {
      const KWO_MEMINT k = r % a->dim[d];
      r /= a->dim[d];
      if (k == 0 || k == a->dim[d] - 1) border = true;
    }
    body(row, border);
  }
}

// Role rule: unreached foreground or seed.
// The input is read as INT (samplings 0 and 1), or as FLOAT or UINT (2 and 3:
// FLOAT and UINT inputs as they are, others converted to UINT).
template <typename T>
void initialise(KWO_VARIABLE *in, int sampling, T *out, bool background) {
  int ct = TYP_INT;
  if (sampling >= 2) ct = (in->type == TYP_FLOAT || in->type == TYP_UINT) ? static_cast<int>(in->type) : static_cast<int>(TYP_UINT);
  TmpGuard g;
  KWO_VARIABLE *c = g.keep(KWO_VarTypeConvert(in, ct), in);
  const char *d = reinterpret_cast<const char *>(c->value.arr->data);
  const KWO_MEMINT n = c->value.arr->n_elts;
  for (KWO_MEMINT i = 0; i < n; i++) {
    bool nonzero;
    if (ct == TYP_FLOAT)
      nonzero = reinterpret_cast<const float *>(d)[i] != 0;
    else if (ct == TYP_UINT)
      nonzero = reinterpret_cast<const KWO_UINT *>(d)[i] != 0;
    else
      nonzero = reinterpret_cast<const KWO_INT *>(d)[i] != 0;
    // BACKGROUND swaps the roles: normally nonzero elements await a distance and zeros are seeds,
    // and with it zeros await a distance and nonzero elements are seeds.
    out[i] = static_cast<T>((nonzero != background) ? kUnreached : 0);
  }
}

// Needs an outer border without kUnreached. Then only interior elements are queued, and an offset
// from a queued element cannot leave the array.
void flood(KWO_ARRAY *a, KWO_INT *dist, bool faces_only) {
  const std::vector<Neighbour> nb = neighbours(a, faces_only);
  TmpGuard gq;
  // An element is queued once, at the moment it stops being kUnreached, so n_elts slots are enough
  // and the indices never have to wrap.
  KWO_MEMINT *queue = scratch<KWO_MEMINT>(gq, a->n_elts);
  KWO_MEMINT head = 0, tail = 0;
  const KWO_MEMINT n0 = a->dim[0];
  interior(a, true, [&](KWO_MEMINT row, bool border) {
    if (border) return;
    for (KWO_MEMINT i = row * n0 + 1; i < row * n0 + n0 - 1; i++) {
      if (dist[i] != kUnreached) continue;
      // The first wave looks for a neighbour equal to 0, so the ones written during this same scan
      // are not mistaken for seeds.
      for (const Neighbour &q : nb)
        if (dist[i + q.off] == 0) {
          dist[i] = 1;
          queue[tail++] = i;
          break;
        }
    }
  });
  // The queue is first in, first out, so distances leave it in non-decreasing order and the first
  // value an element gets is its smallest. Later visits find it already set and pass on.
  while (head < tail) {
    const KWO_MEMINT p = queue[head++];
    for (const Neighbour &q : nb) {
      const KWO_MEMINT k = p + q.off;
      if (dist[k] == kUnreached) {
        dist[k] = static_cast<KWO_INT>(dist[p] + 1);
        queue[tail++] = k;
      }
    }
  }
}

// Samplings 2 and 3: T is KWO_UINT (weights 1, 2, 3) or float (1, sqrt 2, sqrt 3).
template <typename T>
void raster(KWO_ARRAY *a, T *dist, bool background) {
  const std::vector<Neighbour> nb = neighbours(a, false);
  std::vector<float> w(nb.size());
  for (size_t k = 0; k < nb.size(); k++)
    w[k] = std::is_same_v<T, float> ? static_cast<float>(std::sqrt(static_cast<double>(nb[k].changed)))
                                    : static_cast<float>(nb[k].changed);
  // Normally the border is a seed. With BACKGROUND it is unreached instead, so it gives its
  // neighbours no distance.
  const T edge = static_cast<T>(background ? kUnreached : 0);
  const KWO_MEMINT n0 = a->dim[0];
  // The forward pass carries distances towards higher indices and the backward pass carries them
  // back. Both work in place, so results already updated in the current pass feed the elements
  // after them.
  for (int pass = 0; pass < 2; pass++) {
    const bool forward = pass == 0;
    interior(a, forward, [&](KWO_MEMINT row, bool border) {
      T *line = dist + row * n0;
      if (border) {
        if (forward)
          for (KWO_MEMINT i = 0; i < n0; i++) line[i] = edge;
        return;
      }
      line[0] = edge;
      line[n0 - 1] = edge;
      for (KWO_MEMINT s = 1; s + 1 < n0; s++) {
        const KWO_MEMINT i = forward ? s : n0 - 1 - s;
        // Seeds stay at 0; everything else is computed anew in both passes from its neighbours,
        // without regard to its own current value.
        if (!(line[i] > 0)) continue;
        // The smallest reached neighbour, then the smaller weight, then list order.
        bool any = false;
        T best = 0;
        float bw = 0;
        for (size_t k = 0; k < nb.size(); k++) {
          const T v = line[i + nb[k].off];
          if (v == static_cast<T>(kUnreached)) continue;
          // The choice is made before the weight is added. In three dimensions a neighbour of 1
          // across a corner (weight 3) beats a neighbour of 2 across a face (weight 1), and the
          // element gets 4.
          if (!any || v < best || (v == best && w[k] < bw)) {
            any = true;
            best = v;
            bw = w[k];
          }
        }
        if (!any) {
          line[i] = static_cast<T>(kUnreached);
        } else if constexpr (std::is_same_v<T, float>) {
          line[i] = best + bw;
        } else {
          const float c = static_cast<float>(best) + bw;
          // A float beyond the range of the target has no defined conversion, so the sum is capped
          // before the cast.
          line[i] = c >= 65535.0f ? 65535 : static_cast<T>(c);
        }
      }
    });
  }
  // Whatever found no seed, the border included, still holds the marker here and is returned as 0.
  if (background)
    for (KWO_MEMINT i = 0; i < a->n_elts; i++)
      if (dist[i] == static_cast<T>(kUnreached)) dist[i] = 0;
}

KWO_VARIABLE *morph_distance_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  DistKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_dist_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  if (kw.sampling < 0 || kw.sampling > 3)
    KWO_Message(KWO_M_KEYWORD_BADVALUE, MSG_LONGJMP, "NEIGHBOR_SAMPLING", "Must be 0,1,2, or 3");
  KWO_VARIABLE *data = pargs[0];
  if (!(data->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(data, MSG_LONGJMP);
  require_numeric(data, false);
  const KWO_ARRAY *a = data->value.arr;
  const bool bg = kw.background != 0;
  int rtype;
  if (kw.sampling <= 1) {
    rtype = TYP_INT;
    // The flood samplings need an interior in every dimension; with fewer than three elements
    // along one of them, all elements would be border.
    for (int d = 0; d < a->n_dim; d++)
      if (a->dim[d] < 3) KWO_MessageVarError(KWO_M_TOOFEWELTS, data, MSG_LONGJMP);
  } else {
    rtype = kw.sampling == 2 ? TYP_UINT : TYP_FLOAT;
  }
  KWO_VARIABLE *res;
  char *out = KWO_MakeTempArray(rtype, a->n_dim, a->dim, KWO_ARR_INI_NOP, &res);
  KWO_ARRAY *ra = res->value.arr;
  if (kw.sampling <= 1) {
    KWO_INT *dist = reinterpret_cast<KWO_INT *>(out);
    initialise(data, kw.sampling, dist, bg);
    // Has to come between initialise, which may leave kUnreached on the border, and flood, which
    // relies on there being none.
    KWO_zero_edges(ra, 1);
    flood(ra, dist, kw.sampling == 0);
  } else if (rtype == TYP_UINT) {
    KWO_UINT *dist = reinterpret_cast<KWO_UINT *>(out);
    initialise(data, kw.sampling, dist, bg);
    raster(ra, dist, bg);
  } else {
    float *dist = reinterpret_cast<float *>(out);
    initialise(data, kw.sampling, dist, bg);
    raster(ra, dist, bg);
  }
  // NO_COPY on a variable of the result type: the variable receives the distances.
  if (kw.no_copy && data->type == rtype && !(data->flags & (VAR_CONSTANT | VAR_FILE)))
    std::memcpy(data->value.arr->data, out, static_cast<size_t>(ra->n_elts * ra->elt_len));
  // The result is returned with NO_COPY too. The distances are built in their own array, and the
  // variable gets them only by the copy above, after its input has been read.
  return res;
}

}  // namespace

void kwo_image_register_morph_distance(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(morph_distance_rtn), "MORPH_DISTANCE", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
