// Vertex arrays from the data arguments of line and polygon objects: one
// [2, n] or [3, n] array, or X, Y[, Z], made into a new FLOAT or DOUBLE
// [k, n] temporary with the range of each coordinate.
#include <climits>
#include <cmath>
#include <cstring>

#include "kwo/oprimitives.h"
#include "op_util.h"

namespace {

// Refuses scalars and arrays of more than 2147483647 elements; either refusal is recorded in es
// and sets the flag.
bool check_array(KWO_VARIABLE *v, int *flag, KWO_MSG_ERRSTATE *es) {
  if (!(v->flags & VAR_ARRAY)) {
    op::record(flag, es, KWO_M_NOTARRAY, KWO_VarName(v));
    return false;
  }
  if (v->value.arr->n_elts > INT32_MAX) {
    op::record(flag, es, KWO_M_NOMEMINT64, KWO_VarName(v));
    return false;
  }
  return true;
}

// Ranges over k coordinates of n vertices, ordered comparisons (a NaN never
// replaces a bound); answers whether every value is finite.
template <typename T>
bool scan(const T *d, int64_t n, int k, double mn[3], double mx[3]) {
  bool finite = true;
  // All three coordinates are cleared first, so two-coordinate data reports 0 to 0 for the third.
  for (int c = 0; c < 3; ++c) mn[c] = mx[c] = 0;
  if (n <= 0) return true;
  for (int c = 0; c < k; ++c) mn[c] = mx[c] = static_cast<double>(d[c]);
  for (int64_t e = 0; e < n * k; ++e) {
    const double x = static_cast<double>(d[e]);
    // Coordinates of a vertex lie side by side: with k = 3, element 7 is coordinate 1 of vertex 2.
    const int c = static_cast<int>(e % k);
    if (x < mn[c]) mn[c] = x;
    if (x > mx[c]) mx[c] = x;
    if (!std::isfinite(d[e]) || !std::isfinite(x)) finite = false;
  }
  return finite;
}

}  // namespace

// The result is a new temporary that passes to the caller, and the arguments stay unchanged. An
// argument count outside 1 to 3 returns null without recording anything.
extern "C" KWO_VARIABLE *KWO_GraphMakeVertexArray(int argc, KWO_VARIABLE *argv[], double mn[3], double mx[3],
                                                  int precision, int reject, int *flag, KWO_MSG_ERRSTATE *es) {
  if (argc < 1 || argc > 3) return nullptr;
  const int type = precision == 1 ? TYP_DOUBLE : TYP_FLOAT;
  const KWO_MEMINT esize = precision == 1 ? 8 : 4;
  KWO_VARIABLE *res = nullptr;
  int k;
  KWO_MEMINT n;
  if (argc == 1) {
    KWO_VARIABLE *v = argv[0];
    if (!check_array(v, flag, es)) return nullptr;
    k = static_cast<int>(v->value.arr->dim[0]);
    if (k != 2 && k != 3) {
      op::record(flag, es, KWO_M_PLOTS_BADDIM);
      return nullptr;
    }
    if (precision != 0 && precision != 1) {
      op::record(flag, es, KWO_M_GR2_POINTERROR);
      return nullptr;
    }
    // Data already of the wanted type is copied, so that the result is a temporary of its own: it
    // can be deleted below or by the caller without touching the argument.
    if (v->type == type) {
      KWO_MEMINT dims[8];
      for (int i = 0; i < v->value.arr->n_dim; ++i) dims[i] = v->value.arr->dim[i];
      char *d = KWO_MakeTempArray(type, v->value.arr->n_dim, dims, 0, &res);
      std::memcpy(d, v->value.arr->data, static_cast<size_t>(v->value.arr->n_elts * esize));
    } else {
      KWO_MSG_ERRSTATE st{};
      res = KWO_VarTypeConvertErrstate(v, type, MSG_SUPPRESS, &st);
      if (!res) {
        // Follows op::record: an earlier pending failure is printed before the conversion's state
        // replaces it.
        if (*flag) KWO_MessageThrowErrstate(MSG_INFO, es);
        *es = st;
        *flag = 1;
        return nullptr;
      }
    }
    // Dimensions after the first are run together: a [3, 10, 2] array has 60 elements and gives 20
    // vertices.
    n = res->value.arr->n_elts / k;
  } else {
    for (int i = 0; i < argc; ++i)
      if (!check_array(argv[i], flag, es)) return nullptr;
    n = argv[0]->value.arr->n_elts;
    for (int i = 1; i < argc; ++i)
      if (argv[i]->value.arr->n_elts != n) {
        op::record(flag, es, KWO_M_BADARRAYLENGTHS);
        return nullptr;
      }
    if (precision != 0 && precision != 1) {
      *flag = 1;
      return nullptr;
    }
    k = argc;
    const KWO_MEMINT dims[2] = {k, n};
    char *d = KWO_MakeTempArray(type, 2, dims, 0, &res);
    // Weaves the separate arrays into vertex order, one element at a time because the target
    // positions are k apart. With three FLOAT arrays, the Y of vertex 2 goes to element 2 * 3 + 1
    // = 7, byte 28.
    for (int c = 0; c < k; ++c) {
      const KWO_ARRAY *a = argv[c]->value.arr;
      for (KWO_MEMINT i = 0; i < n; ++i)
        KWO_ConvertRun(a->data + i * a->elt_len, d + (i * k + c) * esize, 1, argv[c]->type, type, KWO_CONVERT_QUIET);
    }
  }
  // The ranges come from the converted values, so they match the returned array even where FLOAT
  // rounds DOUBLE input.
  const bool finite = precision == 1 ? scan(reinterpret_cast<const double *>(res->value.arr->data), n, k, mn, mx)
                                     : scan(reinterpret_cast<const float *>(res->value.arr->data), n, k, mn, mx);
  if (reject && !finite) {
    // The result is not handed out on this path, so it must be deleted here.
    KWO_Deltmp(res);
    op::record(flag, es, KWO_M_INVALID_DATA);
    return nullptr;
  }
  return res;
}
