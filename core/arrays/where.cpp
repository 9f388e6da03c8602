// WHERE: the flat indices of the non-zero elements of a value, optionally
// with the indices of the zero elements, counted and filled over the pool.
#include <cstring>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

// Non-zero test per element type.
template <class T> inline bool nz(const T &x) { return x != 0; }
// A NaN compares unequal to zero and so counts as non-zero, while negative zero counts as zero.
template <> inline bool nz(const float &x) { return x != 0.0f; }
template <> inline bool nz(const double &x) { return x != 0.0; }
// One non-zero part is enough, so (0, 1) is selected.
template <> inline bool nz(const KWO_COMPLEX &z) { return z.r != 0.0f || z.i != 0.0f; }
template <> inline bool nz(const KWO_DCOMPLEX &z) { return z.r != 0.0 || z.i != 0.0; }
// A string is judged by its length alone: the text "0" counts as non-zero, and only an empty
// string as zero.
template <> inline bool nz(const KWO_STRING &s) { return s.slen != 0; }

// Per-thread record of both passes.
struct WhereWork {
  // Carries one chunk through both passes. The counting pass fills count, and the filling pass
  // reads it again together with the output positions the caller has worked out in between.
  int type;
  const char *start;
  KWO_MEMINT len;
  // The flat index of the chunk's first element, which fill_idx adds to its local position so that
  // each thread writes indices into the whole array.
  KWO_MEMINT first_index;
  KWO_MEMINT count;
  int wide;
  char *res;
  char *comp;
  KWO_MEMINT comp_count;  // zero elements of the chunk (filled before the filling pass)
};

using CountK = KWO_MEMINT (*)(const char *start, KWO_MEMINT len);
using FillK = void (*)(const char *start, KWO_MEMINT len, KWO_MEMINT first_index, KWO_MEMINT count, int wide,
                       char *res, char *comp);

// Counts first so that the results can be allocated at their exact size; the filling pass must
// apply the same nz test to unchanged data.
template <class T> KWO_MEMINT count_nz(const char *start, KWO_MEMINT len) {
  const T *p = reinterpret_cast<const T *>(start);
  KWO_MEMINT c = 0;
  tiled(0, len, [&](KWO_MEMINT b, KWO_MEMINT e) {
    for (KWO_MEMINT i = b; i < e; i++) c += nz(p[i]) ? 1 : 0;
  });
  return c;
}

template <class T, class I>
void fill_idx(const T *p, KWO_MEMINT len, KWO_MEMINT first, KWO_MEMINT count, I *res, I *comp) {
  // With a complement, every element goes to one of the two outputs and the whole chunk is read.
  // The outputs must have room for exactly the non-zero and the zero elements of this chunk.
  if (comp) {
    tiled(0, len, [&](KWO_MEMINT b, KWO_MEMINT e) {
      for (KWO_MEMINT i = b; i < e; i++) {
        if (nz(p[i])) *res++ = static_cast<I>(first + i);
        else *comp++ = static_cast<I>(first + i);
      }
    });
  } else {
    // Stops at the last non-zero element of the chunk.
    for (KWO_MEMINT i = 0; count > 0; i++) {
      // The loop has no test against len, so it depends on count being the true number of non-zero
      // elements in the chunk. The interrupt is polled once per block, not at each element.
      if (i % KWO_INTERRUPT_BLOCK == 0 && i && KWO_InterruptPending()) break;
      if (nz(p[i])) {
        *res++ = static_cast<I>(first + i);
        // For elements 0, 7, 0, 9, 0, 0 with count 2, the loop writes first + 1 and first + 3 and
        // ends without reading the last two.
        count--;
      }
    }
  }
}

template <class T>
void fill_nz(const char *start, KWO_MEMINT len, KWO_MEMINT first, KWO_MEMINT count, int wide, char *res, char *comp) {
  // wide must match the type the result vectors were made with, because it alone decides how the
  // output bytes are laid out.
  const T *p = reinterpret_cast<const T *>(start);
  if (wide)
    fill_idx<T, KWO_LONG64>(p, len, first, count, reinterpret_cast<KWO_LONG64 *>(res),
                            reinterpret_cast<KWO_LONG64 *>(comp));
  else
    fill_idx<T, KWO_LONG>(p, len, first, count, reinterpret_cast<KWO_LONG *>(res), reinterpret_cast<KWO_LONG *>(comp));
}

// Signed integers use the unsigned kernel of the same width, as only the comparison with zero
// matters. Slots 0 and 8 stay null, which where_rtn uses to detect a type it cannot handle
// directly.
#define KWO_WHERE_ROW(FN)                                                                                          \
  {nullptr,                                                                                                       \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<UCHAR>),                                                               \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_UINT>),                                                            \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_ULONG>),                                                           \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<float>),                                                               \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<double>),                                                              \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_COMPLEX>),                                                         \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_STRING>),                                                          \
   nullptr,                                                                                                        \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_DCOMPLEX>),                                                        \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_ULONG>),                                                           \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_ULONG>),                                                           \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_UINT>),                                                            \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_ULONG>),                                                           \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_ULONG64>),                                                         \
   reinterpret_cast<KWO_SYSRTN_GENERIC>(&FN<KWO_ULONG64>)}

// Counting row, then filling row; integers of one width share a kernel.
const KWO_KernelTable g_where_rows[2] = {KWO_WHERE_ROW(count_nz), KWO_WHERE_ROW(fill_nz)};

// Writes the result only into its own record, so the threads share nothing that changes; where_rtn
// adds up the counts afterwards.
KWO_LONG64 where_count_fcn(void *arg) {
  WhereWork *w = static_cast<WhereWork *>(arg);
  w->count = reinterpret_cast<CountK>(g_where_rows[0][w->type])(w->start, w->len);
  return 0;
}

KWO_LONG64 where_fill_fcn(void *arg) {
  WhereWork *w = static_cast<WhereWork *>(arg);
  // Without a complement, a chunk with no non-zero elements has nothing to write. With one it must
  // still be read, because its zero elements belong in the complement.
  if (w->count == 0 && !w->comp) return 0;
  if (w->comp && w->count == 0 && w->comp_count == 0) return 0;
  reinterpret_cast<FillK>(g_where_rows[1][w->type])(w->start, w->len, w->first_index, w->count, w->wide, w->res,
                                                      w->comp);
  return 0;
}

struct WhereKw {
  // g_where_kw fills these fields by offset. The two output keywords arrive as variable pointers,
  // which are tested for null before each use.
  int free_required;
  KWO_VARIABLE *complement;
  KWO_LONG l64;
  KWO_VARIABLE *ncomplement;
  KWO_LONG null;
  KWO_TPOOL_PARAMS tp;
};

KWO_KWDEF g_where_kw[] = {
    {"COMPLEMENT", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(WhereKw, complement)},
    {"L64", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(WhereKw, l64)},
    {"NCOMPLEMENT", 0, 1, KWO_KWF_OUTPUT, nullptr, KWO_AR_OFF(WhereKw, ncomplement)},
    {"NULL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(WhereKw, null)},
    KWO_AR_TPOOL_KW(WhereKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The empty answer: !NULL, or -1 in LONG64 with L64, else in LONG.
KWO_VARIABLE *empty_answer(const WhereKw &kw) {
  if (kw.null) return KWO_GettmpNULL();
  return kw.l64 ? KWO_GettmpLong64(-1) : KWO_GettmpLong(-1);
}

void store_index(KWO_VARIABLE *target, int wide, KWO_MEMINT v) {
  KWO_ALLTYPES val;
  // The member written and the type code passed on must agree, so both are chosen by the same
  // flag.
  if (wide) val.l64 = v;
  else val.l = static_cast<KWO_LONG>(v);
  KWO_StoreScalar(target, wide ? TYP_LONG64 : TYP_LONG, &val);
}

// Counts the non-zero elements, sizes the outputs from that count, then fills them. Short inputs
// run both kernels directly, while long ones pass twice through the pool with the same records.
KWO_VARIABLE *where_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  WhereKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_where_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  // Both output variables receive a LONG 0 ahead of the type check, so they hold a value even when
  // that check ends the call.
  if (kw.complement) store_index(kw.complement, 0, 0);
  if (kw.ncomplement) store_index(kw.ncomplement, 0, 0);
  KWO_VARIABLE *a = pargs[0];
  if (a->type == TYP_STRUCT) KWO_Message(KWO_M_NOSTRUCT, MSG_LONGJMP, KWO_VarName(a));
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(a, &n, &data, 0);
  // Runs before the type is used as an index below, since a null slot must never be called.
  if (!g_where_rows[0][a->type]) KWO_VarEnsureSimple(a);
  const int type = a->type;
  // Indices go up to n - 1, so 64 bits are used once n exceeds the LONG range, even without L64.
  // itype, isz and the flag in the records all follow from this value and must stay in step.
  const int wide = (kw.l64 || n > 2147483647) ? 1 : 0;
  const int itype = wide ? TYP_LONG64 : TYP_LONG;
  const KWO_MEMINT esz = KWO_TypeSizeFunc(type), isz = wide ? 8 : 4;

  // Counting pass.
  WhereWork local[8];
  WhereWork *w = nullptr;
  KWO_VARIABLE *scratch = nullptr;
  TmpGuard g;
  int nt = 0;
  KWO_MEMINT count = 0;
  if (split_run(n, &kw.tp)) {
    nt = pool_threads();
    w = reinterpret_cast<WhereWork *>(
        KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 8, nt, sizeof(WhereWork), &scratch));
    g.v = scratch;
    const KWO_MEMINT m = n / nt;
    for (int i = 0; i < nt; i++)
      w[i] = WhereWork{type, data + i * m * esz, m, i * m, 0, wide, nullptr, nullptr, 0};
    // Chunks are equal except that the last takes the remainder: 1000003 elements over 4 threads
    // give three chunks of 250000 and one of 250003.
    w[nt - 1].len += n - static_cast<KWO_MEMINT>(nt) * m;
    KWO_TpoolDoWork(where_count_fcn, 0, w, sizeof(WhereWork), nullptr, MSG_LONGJMP, nullptr);
    for (int i = 0; i < nt; i++) count += w[i].count;
  } else {
    count = reinterpret_cast<CountK>(g_where_rows[0][type])(data, n);
  }
  // Both passes stop early at a user interrupt, which then ends the routine.
  KWO_InterruptCheck();

  // A count target that is the expression's own variable (WHERE(x, x)) is
  // stored once the filling pass has read the data, which the store frees.
  KWO_VARIABLE *count_target = (np > 1) ? pargs[1] : nullptr;
  // Without a second argument count_target is null and can never equal a, so this is false and the
  // later store is skipped.
  const bool late_count = count_target == a;
  if (count_target && !late_count) store_index(count_target, wide, count);
  if (kw.ncomplement) store_index(kw.ncomplement, wide, n - count);
  *KWO_SysvErrAddr() = static_cast<KWO_LONG>(static_cast<uint64_t>(count));

  KWO_VARIABLE *res = nullptr, *comp = nullptr;
  // No non-zero element: res stays null and becomes the empty answer at the end, while the
  // complement is simply every index from 0 to n - 1 and needs no filling pass.
  if (count == 0) {
    if (kw.complement) KWO_MakeTempVector(itype, n, KWO_ARR_INI_INDEX, &comp);
  } else if (count == n) {
    // The mirror case: every index is selected, and comp stays null, so a requested complement
    // gets the empty answer.
    KWO_MakeTempVector(itype, n, KWO_ARR_INI_INDEX, &res);
  } else {
    // Neither count nor n - count can be 0 here, so both vectors have at least one element. They
    // are left uninitialized because the filling pass writes each slot.
    char *rd = KWO_MakeTempVector(itype, count, KWO_ARR_INI_NOP, &res);
    char *cd = kw.complement ? KWO_MakeTempVector(itype, n - count, KWO_ARR_INI_NOP, &comp) : nullptr;
    if (w) {
      // Running offsets give each chunk its own slice of the outputs. For three chunks of 10
      // elements with counts 3, 0 and 5, the res slices start at 0, 3 and 3 and the comp slices at
      // 0, 7 and 17. The threads thus never overlap, and the indices come out in ascending order.
      KWO_MEMINT ro = 0, co = 0;
      for (int i = 0; i < nt; i++) {
        w[i].res = rd + ro * isz;
        w[i].comp = cd ? cd + co * isz : nullptr;
        w[i].comp_count = w[i].len - w[i].count;
        ro += w[i].count;
        co += w[i].len - w[i].count;
      }
      KWO_TpoolDoWork(where_fill_fcn, 0, w, sizeof(WhereWork), nullptr, MSG_LONGJMP, nullptr);
    } else {
      // Without a split, the whole array is one chunk that starts at index 0 and writes from the
      // beginning of both vectors.
      reinterpret_cast<FillK>(g_where_rows[1][type])(data, n, 0, count, wide, rd, cd);
    }
    // An interrupted fill leaves slots unwritten, so the check must come before either vector is
    // handed out.
    KWO_InterruptCheck();
  }
  if (late_count) store_index(count_target, wide, count);

  // The complement is stored only now, after the filling pass has finished reading the data.
  if (kw.complement) {
    if (comp) KWO_VarCopy(comp, kw.complement);
    else KWO_VarCopy(empty_answer(kw), kw.complement);
  }
  return res ? res : empty_answer(kw);
}

}  // namespace

void kwo_arrays_register_where(void) {
  // One positional argument is required; the second, optional one receives the count.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(where_rtn), "WHERE", 1, 2,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
