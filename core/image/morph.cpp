// DILATE and ERODE: binary, gray-scale and constrained gray morphology with
// any structuring element on arrays of one to three dimensions. The element
// becomes a list of linear offsets relative to its origin; only the range
// where the whole element fits is computed, the rest keeps the fill.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

// The two values are separate bits, so the keyword table can OR them for a keyword that both
// routines accept, and morph passes a single one as the mask for its call. The same value later
// selects the erosion or the dilation branch.
constexpr int kDilate = 1, kErode = 2;

struct MorphKw {
  int free_required;
  KWO_LONG gray;
  KWO_LONG uint_;
  KWO_LONG ulong_;
  KWO_LONG preserve;
  KWO_LONG constrained;
  KWO_VARIABLE *values;
  KWO_LONG background;
  KWO_LONG threshold;
};

// BACKGROUND and CONSTRAINED carry the dilation bit alone, so in an erosion their fields keep the
// zeros that morph's memset put there.
KWO_KWDEF g_morph_kw[] = {
    {"BACKGROUND", TYP_LONG, kDilate, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MorphKw, background)},
    {"CONSTRAINED", TYP_LONG, kDilate, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MorphKw, constrained)},
    {"GRAY", TYP_LONG, kDilate | kErode, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MorphKw, gray)},
    {"PRESERVE_TYPE", TYP_LONG, kDilate | kErode, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MorphKw, preserve)},
    {"THRESHOLD", TYP_LONG, kDilate | kErode, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MorphKw, threshold)},
    {"UINT", TYP_LONG, kDilate | kErode, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MorphKw, uint_)},
    {"ULONG", TYP_LONG, kDilate | kErode, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MorphKw, ulong_)},
    {"VALUES", TYP_UNDEFINED, kDilate | kErode, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr,
     KWO_IM_OFF(MorphKw, values)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Stores v truncated to the result type at element i.
void store(char *out, int type, KWO_MEMINT i, uint32_t v) {
  // Narrowing keeps the low bits: 300 stored as BYTE becomes 44. The default branch writes
  // four-byte elements, so any other result type passed here must be ULONG.
  switch (type) {
    case TYP_BYTE:
      reinterpret_cast<UCHAR *>(out)[i] = static_cast<UCHAR>(v);
      break;
    case TYP_UINT:
      reinterpret_cast<KWO_UINT *>(out)[i] = static_cast<KWO_UINT>(v);
      break;
    default:
      reinterpret_cast<KWO_ULONG *>(out)[i] = v;
      break;
  }
}

// Does the work of both routines: it settles mode and result type, converts the inputs, fills the
// result, reduces the element to offsets, and then gathers (erosion) or stamps (dilation) over
// those offsets.
KWO_VARIABLE *morph(int which, int argc, KWO_VARIABLE *argv[], char *argk) {
  MorphKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[5] = {};
  const int nargs = KWO_KWProcessByOffset(argc, argv, argk, g_morph_kw, pargs, which, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *image = pargs[0], *structure = pargs[1];

  // Mode 0 is binary, 1 is gray and 2 is constrained gray. CONSTRAINED wins over GRAY, yet VALUES
  // still takes part in mode 2, where its entries are added to the source elements.
  int mode = (kw.gray || kw.values) ? 1 : 0;
  if (which == kDilate && kw.constrained) mode = 2;
  int rtype = kw.ulong_ ? TYP_ULONG : (kw.uint_ ? TYP_UINT : TYP_BYTE);
  if (kw.preserve) {
    const int it = image->type;
    if (it != TYP_BYTE && it != TYP_UINT && it != TYP_ULONG) KWO_Message(KWO_M_MORPH_BADPT, MSG_LONGJMP);
    rtype = it;
  }
  // A binary result is 0 or 1, so it is BYTE whatever the type keywords say. The PRESERVE_TYPE
  // check above has already run by then and raises its error in binary mode too.
  if (mode == 0) rtype = TYP_BYTE;
  if (!(image->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(image, MSG_LONGJMP);
  if (!(structure->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(structure, MSG_LONGJMP);
  require_numeric(image, false);
  require_numeric(structure, false);
  TmpGuard gi, gs, gv;
  // Converting here leaves the loops below with just two input layouts, bytes in mode 0 and ULONG
  // in modes 1 and 2.
  KWO_VARIABLE *img = gi.keep(KWO_VarTypeConvert(image, mode == 0 ? TYP_BYTE : TYP_ULONG), image);
  KWO_VARIABLE *st = gs.keep(KWO_VarTypeConvert(structure, TYP_BYTE), structure);
  const KWO_ARRAY *ia = img->value.arr, *sa = st->value.arr;
  if (ia->n_dim > 3) KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, "1, 2, or 3", KWO_VarName(image));
  if (sa->n_dim > ia->n_dim) KWO_Message(KWO_M_INCOMPAT_DIM, MSG_LONGJMP, KWO_VarName(structure));

  KWO_VARIABLE *res;
  char *out = KWO_MakeTempArray(rtype, ia->n_dim, ia->dim, KWO_ARR_INI_NOP, &res);
  // Only constrained dilation has a nonzero fill. Erosion relies on the zeros, because it never
  // writes elements outside the valid range nor gray results that are not positive.
  const uint32_t fill = mode == 2 ? static_cast<uint32_t>(kw.background) : 0;
  const KWO_MEMINT n = ia->n_elts;
  if (fill == 0)
    std::memset(out, 0, static_cast<size_t>(n * res->value.arr->elt_len));
  else
    for (KWO_MEMINT i = 0; i < n; i++) store(out, rtype, i, fill);

  KWO_MEMINT idim[3], sdim[3], istride[3], origin[3];
  for (int l = 0; l < 3; l++) {
    // Missing dimensions count as size 1, so the same three-dimensional arithmetic serves every
    // rank. A 10 by 8 image gets the strides 1, 10 and 80.
    idim[l] = l < ia->n_dim ? ia->dim[l] : 1;
    sdim[l] = l < sa->n_dim ? sa->dim[l] : 1;
    if (sdim[l] > idim[l]) KWO_Message(KWO_M_MORPH_BADDIM, MSG_LONGJMP);
    istride[l] = l == 0 ? 1 : istride[l - 1] * idim[l - 1];
    // Arguments from the third on give the origin per dimension; otherwise it is the middle,
    // rounded up for even sizes: 1 for size 3, 2 for size 4, and 0 for a padded dimension.
    origin[l] = l + 2 < nargs ? KWO_MEMINTScalar(pargs[l + 2]) : sdim[l] / 2;
  }
  const UCHAR *sd = sa->data;
  KWO_MEMINT nset = 0;
  for (KWO_MEMINT i = 0; i < sa->n_elts; i++)
    if (sd[i]) nset++;
  const KWO_LONG64 *vals = nullptr;
  if (kw.values) {
    if (!(kw.values->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(kw.values, MSG_LONGJMP);
    KWO_VARIABLE *vv = gv.keep(KWO_VarTypeConvert(kw.values, TYP_LONG64), kw.values);
    // Values are looked up by the structure's linear index, so both arrays need the same number of
    // elements; their shapes are not compared.
    if (vv->value.arr->n_elts != sa->n_elts) KWO_Message(KWO_M_MORPH_SAME, MSG_LONGJMP);
    vals = reinterpret_cast<const KWO_LONG64 *>(vv->value.arr->data);
  }
  KWO_MEMINT start[3], count[3];
  for (int l = 0; l < 3; l++) {
    // An origin a whole image away leaves no valid range; testing that first
    // keeps the range and offset arithmetic below from overflowing.
    if (origin[l] < -idim[l] || origin[l] > idim[l]) {
      start[l] = count[l] = 0;
      continue;
    }
    // The range leaves room for the element on both sides. With size 10, element 3 and origin 1,
    // start is 1 and count is 10 - 1 - 1 = 8, so positions 1 to 8 are used.
    start[l] = std::max<KWO_MEMINT>(origin[l], 0);
    count[l] = idim[l] - std::max<KWO_MEMINT>(sdim[l] - origin[l] - 1, 0) - start[l];
  }
  // With an empty structuring element or no position where it fits, the result is the fill alone.
  if (nset == 0 || count[0] <= 0 || count[1] <= 0 || count[2] <= 0) return res;

  // Offsets of the set elements (linear and per dimension), and their values.
  std::vector<KWO_MEMINT> off, dxs, dys, dzs;
  std::vector<KWO_LONG64> v;
  for (KWO_MEMINT i = 0; i < sa->n_elts; i++) {
    if (!sd[i]) continue;
    // Splits the linear index into coordinates. In a 3 by 3 element with origin (1, 1), index 7 is
    // column 1, row 2, so its steps are 0 and 1, and in an image 10 wide its offset is 10.
    const KWO_MEMINT c0 = i % sdim[0], c1 = (i / sdim[0]) % sdim[1], c2 = i / (sdim[0] * sdim[1]);
    dxs.push_back(c0 - origin[0]);
    dys.push_back(c1 - origin[1]);
    dzs.push_back(c2 - origin[2]);
    off.push_back(dxs.back() * istride[0] + dys.back() * istride[1] + dzs.back() * istride[2]);
    // Without VALUES the entry is 0, which lets the erosion loop subtract it without a test.
    v.push_back(vals ? vals[i] : 0);
  }
  const size_t K = off.size();
  // Only the low eight bits count, so a THRESHOLD of 256 acts as 0.
  const uint32_t t = static_cast<uint32_t>(kw.threshold) & 0xFF;
  const KWO_MEMINT nx = idim[0], rows = idim[1] * idim[2];
  auto inside = [&](int l, KWO_MEMINT i) { return i >= start[l] && i < start[l] + count[l]; };

  if (which == kErode) {
    // Gather over the valid range, bands of rows on the thread pool.
    split_rows(rows, n * static_cast<KWO_MEMINT>(K), [](int) {}, [&](KWO_MEMINT r0, KWO_MEMINT r1, int) {
      for (KWO_MEMINT r = r0; r < r1; r++) {
        const KWO_MEMINT y = r % idim[1], z = r / idim[1];
        if (!inside(1, y) || !inside(2, z)) continue;
        for (KWO_MEMINT x = start[0]; x < start[0] + count[0]; x++) {
          const KWO_MEMINT p = r * nx + x;
          if (mode == 0) {
            const UCHAR *in = ia->data;
            uint32_t misses = 0;
            // An element survives when at most t of the offsets land on a zero. With t = 1 one
            // zero is tolerated and the second ends the loop, so misses never goes beyond t + 1.
            for (size_t k = 0; k < K; k++)
              if (!in[p + off[k]] && ++misses > t) break;
            reinterpret_cast<UCHAR *>(out)[p] = misses <= t ? 1 : 0;
            continue;
          }
          const KWO_ULONG *in = reinterpret_cast<const KWO_ULONG *>(ia->data);
          // The terms are signed 64-bit because an unsigned input minus its value can fall below
          // zero. Inputs 12 and 9 with values 2 and 4 give 10 and 5, so 5 is stored; a single term
          // of 0 or less leaves the fill.
          KWO_LONG64 m = 0;
          bool positive = true;
          for (size_t k = 0; k < K; k++) {
            const KWO_LONG64 term = static_cast<KWO_LONG64>(in[p + off[k]]) - v[k];
            if (term <= 0) {
              positive = false;
              break;
            }
            if (k == 0 || term < m) m = term;
          }
          if (positive) store(out, rtype, p, static_cast<uint32_t>(m));
        }
      }
    });
    return res;
  }

  // Dilation, computed per output row from the inputs in the valid range that
  // stamp onto it: the value of an element is an OR, an exact hit count or a
  // maximum over the stamps, which does not depend on their order, so bands
  // of rows run on the thread pool with the same result as one thread.
  const uint32_t bg = static_cast<uint32_t>(kw.background);
  TmpGuard ga;
  uint32_t *accs = nullptr;
  // The setup function receives the thread count and makes one row of accumulators per thread;
  // each band then uses only the row at th * nx.
  split_rows(
      rows, n * static_cast<KWO_MEMINT>(K), [&](int T) { accs = scratch<uint32_t>(ga, T * nx); },
      [&](KWO_MEMINT r0, KWO_MEMINT r1, int th) {
        uint32_t *acc = accs + th * nx;
        for (KWO_MEMINT r = r0; r < r1; r++) {
          const KWO_MEMINT y = r % idim[1], z = r / idim[1];
          const KWO_MEMINT q0 = r * nx;
          const uint32_t init = mode == 0 ? 0 : fill;
          for (KWO_MEMINT x = 0; x < nx; x++) acc[x] = init;
          for (size_t k = 0; k < K; k++) {
            // The source of a stamp lies at the output position minus the step. Sources outside
            // the valid range do not stamp at all, even where part of the element would still fall
            // on the image.
            if (!inside(1, y - dys[k]) || !inside(2, z - dzs[k])) continue;
            // These bounds need no clipping, since the whole element fits at each source. With
            // start 1, count 8 and width 10, a step of 1 covers x from 2 to 9 and a step of -1
            // covers 0 to 7.
            const KWO_MEMINT x0 = start[0] + dxs[k], x1 = start[0] + count[0] + dxs[k];
            const KWO_MEMINT shift = off[k];
            if (mode == 0) {
              const UCHAR *in = ia->data;
              for (KWO_MEMINT x = x0; x < x1; x++)
                if (in[q0 + x - shift]) acc[x]++;
            } else {
              const KWO_ULONG *in = reinterpret_cast<const KWO_ULONG *>(ia->data);
              const uint32_t add = vals ? static_cast<uint32_t>(v[k]) : 0;
              for (KWO_MEMINT x = x0; x < x1; x++) {
                const uint32_t f = in[q0 + x - shift];
                if (mode == 1 ? f == 0 : f == bg) continue;
                // An element that is not background keeps its own input value, but only once a
                // stamp from a source that is not background reaches it; otherwise it stays at the
                // fill.
                if (mode == 2 && in[q0 + x] != bg) {
                  acc[x] = in[q0 + x];
                  continue;
                }
                const uint32_t cand = f + add;
                // The maximum starts from init, so in constrained mode a candidate no larger than
                // the background changes nothing.
                if (cand > acc[x]) acc[x] = cand;
              }
            }
          }
          if (mode == 0) {
            UCHAR *o = reinterpret_cast<UCHAR *>(out) + q0;
            // More than t hits are needed, so t = 0 makes this a plain OR over the stamps.
            for (KWO_MEMINT x = 0; x < nx; x++) o[x] = acc[x] > t ? 1 : 0;
          } else {
            for (KWO_MEMINT x = 0; x < nx; x++) store(out, rtype, q0 + x, acc[x]);
          }
        }
      });
  return res;
}

KWO_VARIABLE *dilate_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return morph(kDilate, argc, argv, argk); }
KWO_VARIABLE *erode_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return morph(kErode, argc, argv, argk); }

}  // namespace

void kwo_image_register_morph(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  // The limits 2 and 5 agree with the five slots of pargs in morph: image, structure and up to
  // three origin coordinates.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(dilate_rtn), "DILATE", 2, 5, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(erode_rtn), "ERODE", 2, 5, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
