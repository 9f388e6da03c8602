// LABEL_REGION: numbers the connected regions of nonzero elements of an array
// of any rank 1, 2, 3, ... in the order their first elements are met in a
// scan with the first dimension fastest; the border and the background are 0.
// Two passes with a union-find table of label equivalences whose roots are
// the smallest label of their set.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/image_int.h"
#include "kwo/image.h"

using namespace kwo_image;

namespace {

struct LabelKw {
  int free_required;
  KWO_LONG eight;
  KWO_LONG ulong;
  KWO_LONG all;
};

KWO_KWDEF g_label_kw[] = {
    {"ALL_NEIGHBORS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(LabelKw, all)},
    {"EIGHT_NEIGHBOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(LabelKw, eight)},
    {"ULONG", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(LabelKw, ulong)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Marks the nonzero elements of the input with 1 in the working array. Integer
// inputs are tested in their own type; floating and complex inputs count as
// their conversion to the label type does.
template <typename L, typename E>
void mark(const void *src, L *w, KWO_MEMINT n) {
  const E *in = static_cast<const E *>(src);
  for (KWO_MEMINT i = 0; i < n; i++) w[i] = in[i] != 0 ? 1 : 0;
}

template <typename L>
void mark_input(KWO_VARIABLE *input, int label_type, L *w) {
  const KWO_ARRAY *a = input->value.arr;
  const KWO_MEMINT n = a->n_elts;
  switch (input->type) {
    case TYP_BYTE:
      return mark<L, UCHAR>(a->data, w, n);
    case TYP_INT:
      return mark<L, KWO_INT>(a->data, w, n);
    case TYP_UINT:
      return mark<L, KWO_UINT>(a->data, w, n);
    case TYP_LONG:
      return mark<L, KWO_LONG>(a->data, w, n);
    case TYP_ULONG:
      return mark<L, KWO_ULONG>(a->data, w, n);
    case TYP_LONG64:
      return mark<L, KWO_LONG64>(a->data, w, n);
    case TYP_ULONG64:
      return mark<L, KWO_ULONG64>(a->data, w, n);
    default: {
      TmpGuard g;
      KWO_VARIABLE *c = g.keep(KWO_VarTypeConvert(input, label_type), input);
      return mark<L, L>(c->value.arr->data, w, n);
    }
  }
}

template <typename L>
void label(KWO_ARRAY *a, L *w, bool all, bool uint_labels) {
  const int nd = a->n_dim;
  KWO_MEMINT stride[KWO_MAX_ARRAY_DIM];
  stride[0] = 1;
  for (int d = 1; d < nd; d++) stride[d] = stride[d - 1] * a->dim[d - 1];
  // Offsets of the already-scanned neighbours, in enumeration order.
  std::vector<KWO_MEMINT> offs;
  KWO_MEMINT count = 1;
  for (int d = 0; d < nd; d++) count *= 3;
  for (KWO_MEMINT j = 0; j < (count - 1) / 2; j++) {
    KWO_MEMINT r = j, off = 0;
    int changed = 0;
    for (int d = 0; d < nd; d++) {
      const int digit = static_cast<int>(r % 3);
      r /= 3;
      off += (digit - 1) * stride[d];
      if (digit != 1) changed++;
    }
    if (all || changed == 1) offs.push_back(off);
  }
  // Provisional labels never exceed half the element count.
  const KWO_MEMINT cap = uint_labels ? std::min<KWO_MEMINT>(a->n_elts / 2, 65536) + 2 : a->n_elts / 2 + 2;
  TmpGuard gp;
  L *parent = scratch<L>(gp, cap);
  parent[0] = 0;
  KWO_MEMINT nlab = 1;
  auto root = [&](L k) {
    while (parent[k] != k) k = parent[k];
    return k;
  };
  const KWO_MEMINT n0 = a->dim[0];
  const KWO_MEMINT rows = a->n_elts / n0;
  KWO_MEMINT pos[KWO_MAX_ARRAY_DIM] = {0};
  for (KWO_MEMINT row = 0; row < rows; row++) {
    bool skip = false;
    for (int d = 1; d < nd; d++)
      if (pos[d] == 0 || pos[d] == a->dim[d] - 1) skip = true;
    if (!skip) {
      L *line = w + row * n0;
      for (KWO_MEMINT i = 1; i + 1 < n0; i++) {
        if (!line[i]) continue;
        L *e = line + i;
        size_t first = offs.size();
        for (size_t k = 0; k < offs.size(); k++)
          if (e[offs[k]]) {
            first = k;
            break;
          }
        if (first == offs.size()) {
          if (uint_labels && nlab > 65535) KWO_Message(KWO_M_LABEL_REGION_OVERFLOW, MSG_LONGJMP);
          const L nl = static_cast<L>(nlab++);
          parent[nl] = nl;
          *e = nl;
          continue;
        }
        L c = e[offs[first]];
        *e = c;
        for (size_t k = first + 1; k < offs.size(); k++) {
          const L f = e[offs[k]];
          if (!f || f == c) continue;
          const L rc = root(c), rf = root(f);
          if (rc == rf) continue;
          if (rf < rc) {
            parent[rc] = rf;
            *e = rf;
            e[offs[first]] = rf;
            c = rf;
          } else {
            parent[rf] = rc;
            e[offs[k]] = rc;
            c = rc;
          }
        }
      }
    }
    for (int d = 1; d < nd; d++) {
      if (++pos[d] < a->dim[d]) break;
      pos[d] = 0;
    }
  }
  if (nlab <= 1) return;
  // Roots take consecutive numbers in increasing order; every other label
  // takes its root's number (a root is smaller than the labels it holds).
  for (KWO_MEMINT k = 1; k < nlab; k++) parent[k] = parent[parent[k]];  // every entry its root
  L next = 0;
  for (KWO_MEMINT k = 1; k < nlab; k++) parent[k] = parent[k] == k ? ++next : parent[parent[k]];
  for (KWO_MEMINT i = 0; i < a->n_elts; i++)
    if (w[i]) w[i] = parent[w[i]];
}

KWO_VARIABLE *label_region_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  LabelKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_label_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *data = pargs[0];
  if (!(data->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(data, MSG_LONGJMP);
  require_numeric(data, false);
  const bool all = kw.all || kw.eight;
  const bool wide = kw.ulong != 0;
  const int lt = wide ? TYP_ULONG : TYP_UINT;
  const KWO_ARRAY *a = data->value.arr;
  for (int d = 0; d < a->n_dim; d++)
    if (a->dim[d] < 3) KWO_MessageVarError(KWO_M_TOOFEWELTS, data, MSG_LONGJMP);
  KWO_VARIABLE *res;
  char *out = KWO_MakeTempArray(lt, a->n_dim, a->dim, KWO_ARR_INI_NOP, &res);
  KWO_ARRAY *ra = res->value.arr;
  if (wide) {
    mark_input(data, lt, reinterpret_cast<KWO_ULONG *>(out));
    KWO_zero_edges(ra, 1);
    label(ra, reinterpret_cast<KWO_ULONG *>(out), all, false);
  } else {
    mark_input(data, lt, reinterpret_cast<KWO_UINT *>(out));
    KWO_zero_edges(ra, 1);
    label(ra, reinterpret_cast<KWO_UINT *>(out), all, true);
  }
  return res;
}

}  // namespace

void kwo_image_register_label_region(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(label_region_rtn), "LABEL_REGION", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
