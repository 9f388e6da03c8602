// The conventions every LA_* routine follows.
#include "la_glue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

namespace kwo_lapack {

// Source of the message texts for the checks and status reports below; it starts out null and has
// to be set before one of them reports.
KWO_MSG_BLOCK *g_block = nullptr;

// Complexity always follows the first argument, while DOUBLE, when given, overrides its precision:
// TYP_DCOMPLEX with DOUBLE=0 gives TYP_COMPLEX. Without the keyword an integer argument ends up as
// TYP_FLOAT.
int computation_type(const KWO_VARIABLE *first, int double_given, KWO_LONG dbl) {
  const bool cplx = first->type == TYP_COMPLEX || first->type == TYP_DCOMPLEX;
  const bool dp = double_given ? dbl != 0 : (first->type == TYP_DOUBLE || first->type == TYP_DCOMPLEX);
  if (cplx) return dp ? TYP_DCOMPLEX : TYP_COMPLEX;
  return dp ? TYP_DOUBLE : TYP_FLOAT;
}

int real_type(int t) { return (t == TYP_DOUBLE || t == TYP_DCOMPLEX) ? TYP_DOUBLE : TYP_FLOAT; }

// Failures leave through MSG_LONGJMP, so callers may read value.arr without a test of their own
// once this returns.
void argument_check(KWO_VARIABLE *v) {
  KWO_VarEnsureSimple(v);
  if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
}

KWO_MEMINT matrix_check(KWO_VARIABLE *v) {
  argument_check(v);
  const KWO_ARRAY *a = v->value.arr;
  if (a->n_dim != 2 || a->dim[0] != a->dim[1]) KWO_MessageVarError(KWO_M_ARRAY_MUSTBESQ, v, MSG_LONGJMP);
  return a->dim[0];
}

// Returns the number of right-hand sides. The last dimension has to match n: with n = 3, a B of
// dimensions [2, 3] gives 2 and a plain vector of 3 elements gives 1.
KWO_MEMINT rhs_check(KWO_VARIABLE *b, KWO_MEMINT n) {
  argument_check(b);
  const KWO_ARRAY *a = b->value.arr;
  if (a->n_dim > 2) KWO_MessageVarError(KWO_M_ARRAY_ONLY1OR2DIM, b, MSG_LONGJMP);
  if (a->dim[a->n_dim - 1] != n)
    KWO_Message(KWO_M_COUNT_MISMATCH, MSG_LONGJMP, a->n_dim == 1 ? "elements in B" : "rows in B", "rows in A");
  return a->n_dim == 1 ? 1 : a->dim[0];
}

void same_dims_check(KWO_VARIABLE *x, KWO_VARIABLE *ref) {
  // Both variables must already be known to be arrays. Element count and last dimension are
  // compared, so a vector [5] matches a [1, 5] array.
  const KWO_ARRAY *a = x->value.arr, *r = ref->value.arr;
  if (a->n_elts != r->n_elts || a->dim[a->n_dim - 1] != r->dim[r->n_dim - 1]) {
    // The message names both variables: the first name is copied, since the
    // name of a temporary may share one buffer.
    std::string first = KWO_VarName(x);
    KWO_MessageFromBlock(g_block, M_ARRAY_SAMEDIMS, MSG_LONGJMP, first.c_str(), KWO_VarName(ref));
  }
}

static bool vector_shaped(const KWO_ARRAY *a) { return a->n_dim == 1 || (a->n_dim == 2 && a->dim[0] == 1); }

void vector_check(KWO_VARIABLE *v, KWO_MEMINT k) {
  argument_check(v);
  const KWO_ARRAY *a = v->value.arr;
  if (a->n_elts != k || !vector_shaped(a))
    KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, static_cast<int>(k), KWO_VarName(v));
}

KWO_MEMINT one_dim_check(KWO_VARIABLE *v) {
  argument_check(v);
  if (!vector_shaped(v->value.arr)) KWO_MessageVarErrorFromBlock(g_block, M_ARRAY_ONLY1DIM, v, MSG_LONGJMP);
  return v->value.arr->n_elts;
}

Owned::~Owned() {
  for (KWO_VARIABLE *t : temps_) KWO_Deltmp(t);
}

KWO_VARIABLE *Owned::add(KWO_VARIABLE *v) {
  temps_.push_back(v);
  return v;
}

// Gives up ownership without freeing; a variable that is not on the list is left alone.
void Owned::release(KWO_VARIABLE *v) { temps_.erase(std::remove(temps_.begin(), temps_.end(), v), temps_.end()); }

namespace {

// dst [r, c] = the transpose of src [c, r], in tiles that stay in cache.
template <typename T>
void transpose_tiles(const T *src, T *dst, KWO_MEMINT c, KWO_MEMINT r) {
  constexpr KWO_MEMINT tile = 32;
  for (KWO_MEMINT i0 = 0; i0 < r; i0 += tile)
    for (KWO_MEMINT j0 = 0; j0 < c; j0 += tile) {
      // The bounds cut the last tile short: with r = 100 it covers rows 96 to 99.
      const KWO_MEMINT i1 = std::min(i0 + tile, r), j1 = std::min(j0 + tile, c);
      for (KWO_MEMINT i = i0; i < i1; ++i)
        for (KWO_MEMINT j = j0; j < j1; ++j) dst[j * r + i] = src[i * c + j];
    }
}

}  // namespace

KWO_VARIABLE *transposed(KWO_VARIABLE *v) {
  // A floating matrix, the case of every LAPACK operand, is transposed here
  // in tiles; the core's general TRANSPOSE serves every other shape and type.
  const KWO_ARRAY *a = (v->flags & VAR_ARRAY) ? v->value.arr : nullptr;
  if (a && a->n_dim == 2 && a->dim[0] > 1 && a->dim[1] > 1 && !(v->flags & (VAR_FILE | VAR_STRUCT))) {
    const KWO_MEMINT c = a->dim[0], r = a->dim[1], dims[2] = {r, c};
    // The null pointer passed as tag only carries the element type T and is never dereferenced.
    auto run = [&](auto *tag) -> KWO_VARIABLE * {
      using T = std::remove_pointer_t<decltype(tag)>;
      KWO_VARIABLE *res = nullptr;
      // The array can start uninitialised because transpose_tiles writes every element.
      char *d = KWO_MakeTempArray(v->type, 2, dims, KWO_ARR_INI_NOP, &res);
      transpose_tiles(reinterpret_cast<const T *>(a->data), reinterpret_cast<T *>(d), c, r);
      return res;
    };
    switch (v->type) {
      case TYP_FLOAT: return run(static_cast<float *>(nullptr));
      case TYP_DOUBLE:
      // Elements are moved whole, without arithmetic, so a single complex value travels as one
      // double of the same size; the result still gets its type from v.
      case TYP_COMPLEX: return run(static_cast<double *>(nullptr));
      case TYP_DCOMPLEX: return run(static_cast<la_z *>(nullptr));
      default: break;
    }
  }
  KWO_VARIABLE *args[1] = {v};
  return KWO_transpose(1, args);
}

KWO_VARIABLE *Owned::work_copy(KWO_VARIABLE *v, int t) {
  KWO_VARIABLE *tr = add(transposed(v));
  KWO_VARIABLE *c = KWO_VarTypeConvert(tr, t);
  // A real conversion leaves two temporaries. The transpose comes off the list before it is freed,
  // or the destructor would free it again.
  if (c != tr) {
    add(c);
    release(tr);
    KWO_Deltmp(tr);
  }
  return c;
}

// May hand back v itself, which is then not owned here; writing to the result would change the
// caller's data. Use private_copy where that matters.
KWO_VARIABLE *Owned::convert(KWO_VARIABLE *v, int t) {
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, t);
  return c == v ? c : add(c);
}

KWO_VARIABLE *Owned::vector(int type, KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  // The zero fill matters to callers that set only some elements, such as the shift vector of
  // center_shift.
  KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, &v);
  return add(v);
}

KWO_VARIABLE *Owned::private_copy(KWO_VARIABLE *v, int t) {
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, t);
  // No conversion took place, so the data are duplicated byte for byte to keep v untouched.
  if (c != v) return add(c);
  KWO_VARIABLE *copy = nullptr;
  char *d = KWO_VarMakeTempFromTemplate(v, t, nullptr, &copy, 0);
  add(copy);
  std::memcpy(d, v->value.arr->data, static_cast<size_t>(v->value.arr->arr_len));
  return copy;
}

char *Owned::scratch(KWO_MEMINT n, KWO_MEMINT esz) {
  KWO_VARIABLE *v = nullptr;
  // At least one element is requested, even for n = 0.
  char *p = KWO_GetScratch(&v, std::max<KWO_MEMINT>(n, 1), esz);
  if (v) add(v);
  return p;
}

KWO_VARIABLE *result_of(KWO_VARIABLE *w) { return transposed(w); }

void *hand_over(Owned &own, KWO_VARIABLE *tmp, KWO_VARIABLE *dst) {
  // Taken off the list first, so that the destructor does not free tmp after KWO_VarCopy has dealt
  // with it.
  own.release(tmp);
  KWO_VarCopy(tmp, dst);
  // The address is read from dst after the copy, and a scalar keeps its data in the variable
  // itself.
  return (dst->flags & VAR_ARRAY) ? static_cast<void *>(dst->value.arr->data) : static_cast<void *>(dst->value.bytes);
}

// If dst is also one of the busy variables, overwriting it now would destroy data still in use.
// The copy is then postponed, tmp stays owned, and the caller works on tmp's data until
// attach_pending.
void *Owned::attach(KWO_VARIABLE *tmp, KWO_VARIABLE *dst, std::initializer_list<const KWO_VARIABLE *> busy) {
  for (const KWO_VARIABLE *b : busy)
    if (b == dst) {
      pending_.emplace_back(tmp, dst);
      return tmp->value.arr->data;
    }
  return hand_over(*this, tmp, dst);
}

// Call this once the busy variables are no longer needed.
void Owned::attach_pending() {
  for (auto &[tmp, dst] : pending_) hand_over(*this, tmp, dst);
  pending_.clear();
}

void deliver(Owned &, KWO_VARIABLE *w, KWO_VARIABLE *arg) {
  // The transpose of the working copy goes straight to the argument (the
  // working copy stays owned and is freed with the call).
  KWO_VarCopy(transposed(w), arg);
}

void store_real(KWO_VARIABLE *v, int r, double value) {
  KWO_ALLTYPES a;
  // The member filled has to agree with r, which should therefore come from real_type.
  if (r == TYP_DOUBLE) a.d = value;
  else a.f = static_cast<float>(value);
  KWO_StoreScalar(v, r, &a);
}

void report_status(la_int info, KWO_VARIABLE *status, int positive_code) {
  if (status) {
    KWO_ALLTYPES v;
    // Keeps the low 32 bits as a signed number: both -3 and 4294967293 are stored as -3.
    v.l = static_cast<KWO_LONG>(static_cast<int32_t>(static_cast<uint64_t>(info) & 0xffffffffu));
    KWO_StoreScalar(status, TYP_LONG, &v);
  } else if (info > 0) {
    // Errors are raised only when the caller gave no status variable; an info of zero then passes
    // silently.
    KWO_MessageFromBlock(g_block, positive_code, MSG_LONGJMP, static_cast<int>(info));
  } else if (info < 0) {
    KWO_MessageFromBlock(g_block, M_OPTION_BADVAL, MSG_LONGJMP, static_cast<int>(info));
  }
}

void report_info(la_int info) {
  if (info != 0) KWO_MessageFromBlock(g_block, M_OPTION_BADVAL, MSG_LONGJMP, static_cast<int>(info));
}

}  // namespace kwo_lapack
