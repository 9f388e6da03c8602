// Rearrangement of array elements: TRANSPOSE, ROTATE, REVERSE, REFORM, SHIFT
// and DIAG_MATRIX, with the two-dimensional rotate-and-transpose engine.
#include <algorithm>
#include <cstring>
#include <utility>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

// Gives copied elements their own ownership: string texts are duplicated and
// heap references counted, also inside structure elements.
void own_elements(KWO_VARIABLE *v, UCHAR *data, KWO_MEMINT n) {
  switch (v->type) {
    case TYP_STRING: KWO_StrDup(reinterpret_cast<KWO_STRING *>(data), n); break;
    case TYP_POINTER:
    case TYP_OBJREF: KWO_HeapIncrRefCount(reinterpret_cast<const KWO_HVID *>(data), n); break;
    case TYP_STRUCT:
      KWO_StructDataDupStrings(v->value.s.sdef, data, n);
      KWO_StructDataIncrRef(v->value.s.sdef, data, n);
      break;
    default: break;
  }
}

// A BOOLEAN argument gives a BOOLEAN result: its elements only move.
void keep_boolean(const KWO_VARIABLE *v, KWO_VARIABLE *res) {
  if (v->flags & VAR_BOOLEAN) res->flags |= VAR_BOOLEAN;
}

void refuse_struct_file(KWO_VARIABLE *v) {
  if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
  if (v->type == TYP_STRUCT) KWO_MessageVE_NOSTRUCT(v, MSG_LONGJMP);
}

template <int S> inline void move_elt(UCHAR *d, const UCHAR *s) { std::memcpy(d, s, S); }
using MoveFn = void (*)(UCHAR *, const UCHAR *);
MoveFn move_for(KWO_MEMINT size) {
  switch (size) {
    case 1: return move_elt<1>;
    case 2: return move_elt<2>;
    case 4: return move_elt<4>;
    case 8: return move_elt<8>;
    case 12: return move_elt<12>;
    case 16: return move_elt<16>;
    default: return nullptr;
  }
}

KWO_MEMINT dims_product(int n, const KWO_MEMINT *d) {
  KWO_MEMINT p = 1;
  for (int i = 0; i < n; i++) p *= d[i];
  return p;
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_ArrayRotate(KWO_VARIABLE *v, int code) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  refuse_struct_file(v);
  if (code == 0) return v;
  const KWO_ARRAY *a = v->value.arr;
  if (a->n_dim > 2) KWO_Message(KWO_M_ARRAY_ONLY1OR2DIM, MSG_LONGJMP, KWO_VarName(v));
  const KWO_MEMINT d0 = a->dim[0], d1 = a->n_dim == 2 ? a->dim[1] : 1;
  const bool tr = (code & 4) != 0;
  KWO_MEMINT dims[2] = {tr ? d1 : d0, tr ? d0 : d1};
  KWO_VARIABLE *res;
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(v->type, 2, dims, KWO_ARR_INI_NOP, &res));
  const KWO_MEMINT es = a->elt_len;
  MoveFn mv = move_for(es);
  if (!mv) {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Illegal type size in TRANSPOSE");
    return res;
  }
  // Output position of (x, y) is base + x * sx + y * sy (in elements).
  const KWO_MEMINT rc = dims[0];  // result columns
  KWO_MEMINT sx, sy, base = 0;
  if (!tr) {
    sx = 1;
    sy = rc;
  } else {
    sx = rc;
    sy = 1;
  }
  if (code & 2) {
    base += (d0 - 1) * sx;
    sx = -sx;
  }
  if (code & 1) {
    base += (d1 - 1) * sy;
    sy = -sy;
  }
  // Copy in square tiles so both sides stay in cache for large arrays.
  const UCHAR *in = a->data;
  const KWO_MEMINT T = 64;
  for (KWO_MEMINT y0 = 0; y0 < d1; y0 += T) {
    const KWO_MEMINT y1 = std::min(d1, y0 + T);
    for (KWO_MEMINT x0 = 0; x0 < d0; x0 += T) {
      const KWO_MEMINT x1 = std::min(d0, x0 + T);
      for (KWO_MEMINT y = y0; y < y1; y++)
        for (KWO_MEMINT x = x0; x < x1; x++) mv(out + (base + x * sx + y * sy) * es, in + (y * d0 + x) * es);
    }
  }
  own_elements(res, out, res->value.arr->n_elts);
  keep_boolean(v, res);
  return res;
}

extern "C" KWO_VARIABLE *KWO_transpose(int argc, KWO_VARIABLE *argv[]) {
  KWO_VARIABLE *v = argv[0];
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
  const KWO_ARRAY *a = v->value.arr;
  if (argc < 2 && a->n_dim <= 2) return KWO_ArrayRotate(v, 4);
  refuse_struct_file(v);
  const int n = a->n_dim;
  KWO_LONG perm[KWO_MAX_ARRAY_DIM];
  int np = n;
  if (argc >= 2) {
    KWO_VARIABLE *pv = argv[1];
    if (!(pv->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(pv, MSG_LONGJMP);
    if (pv->value.arr->n_elts > KWO_MAX_ARRAY_DIM) KWO_Message(KWO_M_BADARRDNUM, MSG_LONGJMP, KWO_MAX_ARRAY_DIM);
    KWO_VARIABLE *c = KWO_VarTypeConvert(pv, TYP_LONG);
    np = static_cast<int>(c->value.arr->n_elts);
    std::memcpy(perm, c->value.arr->data, sizeof(KWO_LONG) * np);
    if (c != pv) KWO_Deltmp(c);
    for (int i = 0; i < np; i++) {
      bool bad = perm[i] < 0 || perm[i] >= n;
      for (int j = 0; j < i && !bad; j++) bad = perm[j] == perm[i];
      if (bad) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, KWO_VarName(pv));
    }
  } else {
    for (int i = 0; i < n; i++) perm[i] = n - 1 - i;
  }
  KWO_MEMINT stride[KWO_MAX_ARRAY_DIM], rd[KWO_MAX_ARRAY_DIM], st[KWO_MAX_ARRAY_DIM];
  stride[0] = 1;
  for (int i = 1; i < n; i++) stride[i] = stride[i - 1] * a->dim[i - 1];
  for (int i = 0; i < np; i++) {
    rd[i] = a->dim[perm[i]];
    st[i] = stride[perm[i]];
  }
  KWO_VARIABLE *res;
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(v->type, np, rd, KWO_ARR_INI_NOP, &res));
  const KWO_MEMINT es = a->elt_len;
  MoveFn mv = move_for(es);
  if (!mv) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "Illegal type size in TRANSPOSE");
    return res;
  }
  const KWO_MEMINT total = dims_product(np, rd);
  KWO_MEMINT ctr[KWO_MAX_ARRAY_DIM] = {};
  KWO_MEMINT src = 0;
  UCHAR *o = out;
  // Result row by result row; an odometer over the higher result dimensions.
  for (KWO_MEMINT done = 0; done < total; done += rd[0]) {
    KWO_MEMINT s = src;
    for (KWO_MEMINT j = 0; j < rd[0]; j++, s += st[0], o += es) mv(o, a->data + s * es);
    for (int i = 1; i < np; i++) {
      src += st[i];
      if (++ctr[i] < rd[i]) break;
      src -= rd[i] * st[i];
      ctr[i] = 0;
    }
  }
  own_elements(res, out, total);
  keep_boolean(v, res);
  return res;
}

namespace {

// ROTATE direction (mod 8) to the engine code.
const int g_rotate_codes[8] = {0, 5, 3, 6, 4, 2, 7, 1};

KWO_VARIABLE *rotate_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  const KWO_LONG dir = KWO_LongScalar(argv[1]);
  return KWO_ArrayRotate(argv[0], g_rotate_codes[static_cast<uint32_t>(dir) & 7u]);
}

KWO_VARIABLE *transpose_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return KWO_transpose(argc, argv); }

struct OverwriteKw {
  int free_required;
  KWO_LONG overwrite;
};
KWO_KWDEF g_overwrite_kw[] = {{"OVERWRITE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(OverwriteKw, overwrite)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *reverse_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  OverwriteKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_overwrite_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *v = pargs[0];
  if (!(v->flags & VAR_ARRAY)) return v;
  const KWO_ARRAY *a = v->value.arr;
  const int nd = a->n_dim;
  KWO_LONG k = 1;
  if (np > 1 && pargs[1]) {
    k = KWO_LongScalar(pargs[1]);
    if (k < -nd)
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                  "Negative subscript_index must be less than or equal to number of dimensions.");
    if (k < 0) k = k + nd + 1;
    if (k < 1 || k > 8) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Subscript_index must be 1-8.");
  }
  if (k > nd || a->dim[k - 1] == 1) return v;
  KWO_VARIABLE *t = v;
  if (!kw.overwrite && !(v->flags & VAR_TEMPORARY)) {
    t = KWO_Gettmp();
    KWO_VarCopy(v, t);
  }
  KWO_ARRAY *ta = t->value.arr;
  const KWO_MEMINT slab = ta->elt_len * dims_product(static_cast<int>(k - 1), ta->dim);
  const KWO_MEMINT dk = ta->dim[k - 1];
  const KWO_MEMINT outer = ta->n_elts / (dims_product(static_cast<int>(k), ta->dim));
  KWO_VARIABLE *sv = nullptr;
  char *buf = KWO_GetScratch(&sv, slab, 1);
  TmpGuard g{sv};
  // A user interrupt may end the routine between blocks of swaps, unless the
  // variable's own data are reversed (OVERWRITE).
  const bool poll = t != v || (v->flags & VAR_TEMPORARY);
  KWO_MEMINT done = 0;
  for (KWO_MEMINT b = 0; b < outer; b++) {
    UCHAR *blk = ta->data + b * dk * slab;
    for (KWO_MEMINT i = 0; i < dk / 2; i++) {
      if (poll && KWO_InterruptDue(&done, slab / ta->elt_len)) KWO_InterruptRaise();
      UCHAR *x = blk + i * slab, *y = blk + (dk - 1 - i) * slab;
      std::memcpy(buf, x, slab);
      std::memcpy(x, y, slab);
      std::memcpy(y, buf, slab);
    }
  }
  return t;
}

KWO_VARIABLE *reform_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  OverwriteKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[9] = {};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_overwrite_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *v = pargs[0];
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  KWO_VARIABLE *arr = v;
  if (!(v->flags & VAR_ARRAY)) {
    const bool named = !(v->flags & VAR_TEMPORARY);
    arr = KWO_VarScalarToArray(v, (kw.overwrite && named) ? 1 : 0);
  }
  const KWO_ARRAY *a = arr->value.arr;
  int nd = 0;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  if (np <= 1) {
    for (int i = 0; i < a->n_dim; i++)
      if (a->dim[i] != 1) dims[nd++] = a->dim[i];
    if (nd == 0) dims[nd++] = 1;
  } else {
    KWO_DimsFromArgs(np - 1, pargs + 1, &nd, dims);
    KWO_MEMINT p = 1;
    bool overflow = false;
    for (int i = 0; i < nd; i++) {
      if (dims[i] < 1) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);
      if (__builtin_mul_overflow(p, dims[i], &p)) overflow = true;
    }
    if (overflow || p != a->n_elts) KWO_Message(KWO_M_REFORM_BAD_SUBS, MSG_LONGJMP, KWO_VarName(v));
  }
  KWO_VARIABLE *t = arr;
  if (!(arr->flags & VAR_TEMPORARY) && !kw.overwrite) {
    t = KWO_Gettmp();
    KWO_VarCopy(arr, t);
  }
  KWO_ARRAY *ta = t->value.arr;
  ta->n_dim = static_cast<UCHAR>(nd);
  for (int i = 0; i < KWO_MAX_ARRAY_DIM; i++) ta->dim[i] = i < nd ? dims[i] : 1;
  return t;
}

// Copies bytes in blocks, between which a user interrupt ends the routine;
// *done counts the bytes since the last poll (no poll without it).
void copy_polled(UCHAR *dst, const UCHAR *src, KWO_MEMINT bytes, KWO_MEMINT *done) {
  constexpr KWO_MEMINT kBlock = KWO_INTERRUPT_BLOCK * 8;
  for (KWO_MEMINT at = 0; at < bytes; at += kBlock) {
    const KWO_MEMINT m = bytes - at < kBlock ? bytes - at : kBlock;
    if (done && KWO_InterruptDue(done, m / 8)) KWO_InterruptRaise();
    std::memcpy(dst + at, src + at, static_cast<size_t>(m));
  }
}

// Copies a block of n sub-blocks (each `sub` bytes, holding lower dimensions)
// shifted by the amounts from dimension `d` down, into a new result.
void shift_copy(UCHAR *dst, const UCHAR *src, int d, const KWO_MEMINT *ext, const KWO_MEMINT *sh,
                const KWO_MEMINT *sub, KWO_MEMINT *done) {
  const KWO_MEMINT n = ext[d], s = sh[d], sz = sub[d];
  if (d == 0) {
    copy_polled(dst + s * sz, src, (n - s) * sz, done);
    copy_polled(dst, src + (n - s) * sz, s * sz, done);
    return;
  }
  KWO_MEMINT j = s;
  for (KWO_MEMINT i = 0; i < n; i++) {
    shift_copy(dst + j * sz, src + i * sz, d - 1, ext, sh, sub, done);
    if (++j == n) j = 0;
  }
}

KWO_VARIABLE *shift_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *v = argv[0];
  int ns = 0;
  KWO_MEMINT amounts[KWO_MAX_ARRAY_DIM];
  KWO_DimsFromArgs(argc - 1, argv + 1, &ns, amounts);
  if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  const bool is_arr = (v->flags & VAR_ARRAY) != 0;
  const KWO_ARRAY *a = is_arr ? v->value.arr : nullptr;
  const KWO_MEMINT n = is_arr ? a->n_elts : 1;
  KWO_MEMINT ext[KWO_MAX_ARRAY_DIM], sub[KWO_MAX_ARRAY_DIM];
  int nd;
  if (ns == 1) {
    nd = 1;
    ext[0] = n;
  } else {
    nd = is_arr ? a->n_dim : 1;
    if (ns != nd) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    for (int i = 0; i < nd; i++) ext[i] = is_arr ? a->dim[i] : 1;
  }
  for (int i = 0; i < nd; i++) {
    KWO_MEMINT r = ext[i] ? amounts[i] % ext[i] : 0;
    if (r < 0) r += ext[i];
    amounts[i] = r;
  }
  KWO_VARIABLE *res;
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_VarMakeTempFromTemplate(v, v->type, nullptr, &res, 0));
  const UCHAR *in = is_arr ? a->data : reinterpret_cast<const UCHAR *>(&v->value);
  const KWO_MEMINT es = is_arr ? a->elt_len : KWO_TypeSizeFunc(v->type);
  sub[0] = es;
  for (int i = 1; i < nd; i++) sub[i] = sub[i - 1] * ext[i - 1];
  // Copied texts and references are not the result's own until the end: only
  // plain numbers may stop part way.
  const bool owns = v->type == TYP_STRING || v->type == TYP_POINTER || v->type == TYP_OBJREF || v->type == TYP_STRUCT;
  KWO_MEMINT done = 0;
  if (n > 0) shift_copy(out, in, nd - 1, ext, amounts, sub, owns ? nullptr : &done);
  own_elements(res, out, n);
  keep_boolean(v, res);
  return res;
}

KWO_VARIABLE *diag_matrix_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *v = argv[0];
  // The simple-type check lets an undefined value through.
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if ((v->flags & VAR_FILE) || v->type == TYP_STRUCT || v->type == TYP_POINTER || v->type == TYP_OBJREF)
    KWO_VarEnsureSimple(v);
  if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
  const bool is_arr = (v->flags & VAR_ARRAY) != 0;
  if (is_arr && v->value.arr->n_dim > 2) KWO_Message(KWO_M_ARRAY_ONLY1OR2DIM, MSG_LONGJMP, KWO_VarName(v));
  const KWO_LONG64 b = argc > 1 ? KWO_LongScalar(argv[1]) : 0;
  const KWO_MEMINT es = KWO_TypeSizeFunc(v->type);
  KWO_VARIABLE *res;
  if (is_arr && v->value.arr->n_dim == 2 && v->value.arr->dim[0] > 1) {
    const KWO_ARRAY *a = v->value.arr;
    const KWO_MEMINT c = a->dim[0], r = a->dim[1];
    const KWO_MEMINT len = b >= 0 ? std::min(c - b, r) : std::min(r + b, c);
    if (len < 1) KWO_Message(KWO_M_BADARROFF, MSG_LONGJMP, KWO_VarName(argv[1]));
    const KWO_MEMINT start = b >= 0 ? b : -b * c;
    UCHAR *out = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(v->type, len, KWO_ARR_INI_NOP, &res));
    for (KWO_MEMINT i = 0; i < len; i++) std::memcpy(out + i * es, a->data + (start + i * (c + 1)) * es, es);
    keep_boolean(v, res);
    return res;
  }
  const KWO_MEMINT n = is_arr ? v->value.arr->n_elts : 1;
  const UCHAR *in = is_arr ? v->value.arr->data : reinterpret_cast<const UCHAR *>(&v->value);
  const KWO_MEMINT m = n + (b < 0 ? -b : b);
  KWO_MEMINT dims[2] = {m, m};
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(v->type, 2, dims, KWO_ARR_INI_ZERO, &res));
  const KWO_MEMINT start = b >= 0 ? b : -b * m;
  for (KWO_MEMINT i = 0; i < n; i++) std::memcpy(out + (start + i * (m + 1)) * es, in + i * es, es);
  keep_boolean(v, res);
  return res;
}

}  // namespace

void kwo_arrays_register_rearrange(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_BUILTIN;
  constexpr int FK = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(diag_matrix_rtn), "DIAG_MATRIX", 1, 2, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(reform_rtn), "REFORM", 1, 9, FK, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(reverse_rtn), "REVERSE", 1, 2, FK, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(rotate_rtn), "ROTATE", 2, 2, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(shift_rtn), "SHIFT", 2, 9, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(transpose_rtn), "TRANSPOSE", 1, 2, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
