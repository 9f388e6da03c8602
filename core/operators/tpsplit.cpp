// Splitting element-wise work over the thread pool, and the CPU procedure with
// the hooks that keep the !CPU defaults in step with the preferences.
#include "operators/ops_internal.h"
#include "operators/kernels_internal.h"

using namespace kwo_ops;

namespace {

const int kLocalItems = 8;

// Work that may fail (refusals, the object entries, which refuse when an object
// does not overload) or that touches strings or reference counts stays on the
// calling thread.
bool must_run_direct(int t1, int t2, int rest, KWO_SYSRTN_GENERIC kernel) {
  return t1 == TYP_STRING || t2 == TYP_STRING || rest == TYP_STRING || rest == TYP_POINTER || rest == TYP_OBJREF ||
         t1 == TYP_OBJREF || t2 == TYP_OBJREF || KWO_OpIsRefusalKernel(kernel);
}

KWO_LONG64 unary_item(void *arg) {
  KWO_TPOOL_UNARY_ITEM *it = static_cast<KWO_TPOOL_UNARY_ITEM *>(arg);
  it->kernel(it->source, it->result, (KWO_ULONG64)it->count);
  return 0;
}

// Runs run(first, n) over [0, count) in pieces of `piece` elements; between
// pieces, on the calling thread, a pending user interrupt ends the routine.
// Without polling (work in place on a variable's own data, which an
// interrupt must not leave half done) it is one piece.
template <class F> void in_pieces(KWO_MEMINT count, KWO_MEMINT piece, bool poll, F run) {
  if (!poll || piece <= 0) piece = count;
  for (KWO_MEMINT at = 0; at < count; at += piece) {
    if (at) KWO_InterruptCheck();
    run(at, count - at < piece ? count - at : piece);
  }
}

// Work items for the pool: up to kLocalItems on the stack, more in scratch
// memory, released however the work ends.
template <class Item> struct Items {
  Item local[kLocalItems];
  KWO_VARIABLE *holder = nullptr;
  Item *items;
  explicit Items(int threads)
      : items(reinterpret_cast<Item *>(KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), kLocalItems,
                                                                  threads, sizeof(Item), &holder))) {}
  ~Items() {
    if (holder) KWO_Deltmp(holder);
  }
  Items(const Items &) = delete;
  Items &operator=(const Items &) = delete;
};

}  // namespace

namespace kwo_ops {

namespace {

// Whether work of count elements with results of rsize bytes goes to the pool.
bool pool_takes(int threads, KWO_MEMINT count, const void *params, int rsize) {
  return threads > 1 && KWO_TpoolUseThreads(count, static_cast<KWO_TPOOL_PARAMS *>(const_cast<void *>(params))) &&
         KWO_TpoolChunkAligned(count, threads, rsize) > 0;
}

// Element-wise work over [0, count): direct(first, n) on the calling thread,
// or (pooled) one item per pool thread, filled by fill(item, first, n) and
// run by fn; in pieces with a poll for a user interrupt between them.
template <class Item, class Direct, class Fill>
void run_split(bool pooled, int threads, KWO_MEMINT count, int rsize, bool poll, KWO_TPOOL_WORK fn, Direct direct,
               Fill fill) {
  if (!pooled) {
    in_pieces(count, KWO_INTERRUPT_BLOCK, poll, direct);
    return;
  }
  Items<Item> work(threads);
  in_pieces(count, (KWO_MEMINT)threads * KWO_INTERRUPT_BLOCK, poll, [&](KWO_MEMINT at, KWO_MEMINT n) {
    KWO_LONG64 chunk = KWO_TpoolChunkAligned(n, threads, rsize);
    if (chunk <= 0) {
      direct(at, n);
      return;
    }
    for (int t = 0; t < threads; t++)
      fill(work.items[t], at + (KWO_MEMINT)t * chunk, (t == threads - 1) ? n - (KWO_LONG64)(threads - 1) * chunk : chunk);
    KWO_TpoolDoWork(fn, threads, work.items, sizeof(Item), nullptr, MSG_LONGJMP, nullptr);
    flush_worker_math_bits();
  });
}

}  // namespace

void run_binary(KWO_BINOP_KERNEL kernel, int left_eff_type, int left_type, const void *left, int right_eff_type,
                int right_type, const void *right, int result_type, void *result, KWO_MEMINT count, int left_stride,
                int right_stride, const void *params, bool poll) {
  if (count <= 0) return;
  const int lsz = tsize(left_eff_type), rsz = tsize(right_eff_type), rsize = tsize(result_type);
  auto left_at = [&](KWO_MEMINT i) { return left_stride ? static_cast<const UCHAR *>(left) + i * lsz : left; };
  auto right_at = [&](KWO_MEMINT i) { return right_stride ? static_cast<const UCHAR *>(right) + i * rsz : right; };
  auto result_at = [&](KWO_MEMINT i) { return static_cast<UCHAR *>(result) + i * rsize; };
  const int threads = pool_threads();
  const bool pooled =
      !must_run_direct(left_eff_type, right_eff_type, result_type, reinterpret_cast<KWO_SYSRTN_GENERIC>(kernel)) &&
      pool_takes(threads, count, params, rsize);
  run_split<KWO_TPOOL_BINARY_ITEM>(
      pooled, threads, count, rsize, poll, KWO_TpoolBinaryItem,
      [&](KWO_MEMINT at, KWO_MEMINT n) {
        kernel(left_at(at), right_at(at), result_at(at), (KWO_ULONG64)n, left_stride, right_stride, left_type,
               right_type);
      },
      [&](KWO_TPOOL_BINARY_ITEM &it, KWO_MEMINT first, KWO_MEMINT n) {
        it.kernel = kernel;
        it.left = left_at(first);
        it.right = right_at(first);
        it.result = result_at(first);
        it.count = n;
        it.left_stride = left_stride;
        it.right_stride = right_stride;
        it.left_type = left_type;
        it.right_type = right_type;
      });
}

void run_unary(KWO_UNOP_KERNEL kernel, int source_type, const void *source, int result_type, void *result,
               KWO_MEMINT count, int source_strided, const void *params, bool poll) {
  if (count <= 0) return;
  const int ssz = tsize(source_type), rsize = tsize(result_type);
  auto source_at = [&](KWO_MEMINT i) { return source_strided ? static_cast<const UCHAR *>(source) + i * ssz : source; };
  auto result_at = [&](KWO_MEMINT i) { return static_cast<UCHAR *>(result) + i * rsize; };
  const int threads = pool_threads();
  const bool pooled =
      !must_run_direct(source_type, source_type, result_type, reinterpret_cast<KWO_SYSRTN_GENERIC>(kernel)) &&
      pool_takes(threads, count, params, rsize);
  run_split<KWO_TPOOL_UNARY_ITEM>(
      pooled, threads, count, rsize, poll, unary_item,
      [&](KWO_MEMINT at, KWO_MEMINT n) { kernel(source_at(at), result_at(at), (KWO_ULONG64)n); },
      [&](KWO_TPOOL_UNARY_ITEM &it, KWO_MEMINT first, KWO_MEMINT n) {
        it.kernel = kernel;
        it.source = source_at(first);
        it.result = result_at(first);
        it.count = n;
      });
}

}  // namespace kwo_ops

extern "C" {

KWO_LONG64 KWO_TpoolBinaryItem(void *arg) {
  KWO_TPOOL_BINARY_ITEM *it = static_cast<KWO_TPOOL_BINARY_ITEM *>(arg);
  it->kernel(it->left, it->right, it->result, (KWO_ULONG64)it->count, it->left_stride, it->right_stride, it->left_type,
             it->right_type);
  return 0;
}

// Both splitters write a new result: a user interrupt may end them between
// pieces of work.
void KWO_TpoolRunBinary(KWO_BINOP_KERNEL kernel, int left_eff_type, int left_type, const void *left,
                        int right_eff_type, int right_type, const void *right, int result_type, void *result,
                        KWO_MEMINT count, int left_stride, int right_stride, const void *params) {
  run_binary(kernel, left_eff_type, left_type, left, right_eff_type, right_type, right, result_type, result, count,
             left_stride, right_stride, params, true);
}

void KWO_ElementwiseRunThreaded(KWO_UNOP_KERNEL kernel, int source_type, const void *source, int result_type,
                                void *result, KWO_MEMINT count, int source_strided, const void *params) {
  run_unary(kernel, source_type, source, result_type, result, count, source_strided, params, true);
}

}  // extern "C"

// ======================= CPU =======================
namespace {

KWO_SYSV_CPU g_cpu_defaults;
bool g_defaults_set = false;

struct CpuKw {
  int free_needed;
  int reset;
  int restore_there;
  KWO_VARIABLE *restore;
  int max_there;
  KWO_LONG64 max_elts;
  int min_there;
  KWO_LONG64 min_elts;
  int nthreads_there;
  KWO_LONG nthreads;
  int vector_there;
  KWO_LONG vector_enable;
};

#define KOFF(f) KWO_KW_OFFSETOF2(CpuKw, f)
KWO_KWDEF cpu_kw[] = {
    {"RESET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KOFF(reset)},
    {"RESTORE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KOFF(restore_there)), KOFF(restore)},
    {"TPOOL_MAX_ELTS", TYP_LONG64, 1, 0, reinterpret_cast<int *>(KOFF(max_there)), KOFF(max_elts)},
    {"TPOOL_MIN_ELTS", TYP_LONG64, 1, 0, reinterpret_cast<int *>(KOFF(min_there)), KOFF(min_elts)},
    {"TPOOL_NTHREADS", TYP_LONG, 1, 0, reinterpret_cast<int *>(KOFF(nthreads_there)), KOFF(nthreads)},
    {"VECTOR_ENABLE", TYP_LONG, 1, 0, reinterpret_cast<int *>(KOFF(vector_there)), KOFF(vector_enable)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

int pref_int(int (*fn)(void), int dflt) { return fn ? fn() : dflt; }

void copy_defaults() {
  g_cpu_defaults = *cpu_settings();
  g_defaults_set = true;
}

}  // namespace

extern "C" {

void KWO_Cpu(int argc, KWO_VARIABLE *argv[], char *argk) {
  CpuKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, cpu_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_needed};

  if (kw.reset && kw.restore_there) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_SYSV_CPU *cur = cpu_settings();
  if (!g_defaults_set) copy_defaults();

  KWO_TPOOL_SETTINGS s;
  std::memset(&s, 0, sizeof s);
  s.nthreads = cur->tpool_nthreads;
  s.min_elts = cur->tpool_min_elts;
  s.max_elts = cur->tpool_max_elts;
  if (kw.nthreads_there) s.nthreads_present = 1, s.nthreads = kw.nthreads;
  if (kw.min_there) s.min_present = 1, s.min_elts = kw.min_elts;
  if (kw.max_there) s.max_present = 1, s.max_elts = kw.max_elts;

  const KWO_SYSV_CPU *src = nullptr;
  if (kw.reset) src = &g_cpu_defaults;
  if (kw.restore_there) {
    KWO_VARIABLE *v = kw.restore;
    if (!(v->flags & VAR_STRUCT)) KWO_Message(KWO_M_STRUC_REQ, MSG_LONGJMP, KWO_VarName(v));
    KWO_STRUCTDEF *def = v->value.s.sdef;
    KWO_STRUCTDEF *cpudef = nullptr;
    KWO_SYSVAR *rec = KWO_SysvarLookupStr("!CPU");
    if (rec && (rec->variable.flags & VAR_STRUCT)) cpudef = rec->variable.value.s.sdef;
    bool named = def && def->id && def->id->name && std::strcmp(def->id->name, "!CPU") == 0;
    if (!named && !(cpudef && (def == cpudef || KWO_StructDefsMatch(def, cpudef))))
      KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, "!CPU", KWO_VarName(v));
    if (v->value.arr->n_elts != 1) KWO_Message(KWO_M_NOT1ELT, MSG_LONGJMP, KWO_VarName(v));
    src = reinterpret_cast<const KWO_SYSV_CPU *>(v->value.arr->data);
  }
  if (src) {
    if (!kw.nthreads_there && src->tpool_nthreads != cur->tpool_nthreads)
      s.nthreads_present = 1, s.nthreads = src->tpool_nthreads;
    if (!kw.min_there && src->tpool_min_elts != cur->tpool_min_elts)
      s.min_present = 1, s.min_elts = src->tpool_min_elts;
    if (!kw.max_there && src->tpool_max_elts != cur->tpool_max_elts)
      s.max_present = 1, s.max_elts = src->tpool_max_elts;
  }
  // VECTOR_ENABLE is accepted and changes nothing.
  KWO_TpoolConfigure(&s);
}

void KWO_CpuInit(void) {
  KWO_ThreadInit();
  KWO_PrefRegCommitCBKWO_CPU_TPOOL_NTHREADS(KWO_CpuPrefCommitNThreads);
  KWO_PrefRegCommitCBKWO_CPU_TPOOL_MIN_ELTS(KWO_CpuPrefCommitMinElts);
  KWO_PrefRegCommitCBKWO_CPU_TPOOL_MAX_ELTS(KWO_CpuPrefCommitMaxElts);
  // The pool started before the preference files were read: what they set
  // applies now (the same settings change nothing).
  KWO_CpuReset();
}

void KWO_CpuReset(void) {
  KWO_TPOOL_SETTINGS s;
  std::memset(&s, 0, sizeof s);
  s.nthreads_present = s.min_present = s.max_present = 1;
  s.nthreads = pref_int(KWO_PrefValueKWO_CPU_TPOOL_NTHREADS, 0);
  s.min_elts = pref_int(KWO_PrefValueKWO_CPU_TPOOL_MIN_ELTS, 100000);
  s.max_elts = pref_int(KWO_PrefValueKWO_CPU_TPOOL_MAX_ELTS, 0);
  KWO_TpoolConfigure(&s);
  copy_defaults();
}

// A changed preference configures the pool with that one setting and makes
// it the new default.
void KWO_CpuPrefCommitNThreads(void) {
  KWO_TPOOL_SETTINGS s{};
  s.nthreads_present = 1;
  s.nthreads = g_cpu_defaults.tpool_nthreads = pref_int(KWO_PrefValueKWO_CPU_TPOOL_NTHREADS, 0);
  KWO_TpoolConfigure(&s);
}

void KWO_CpuPrefCommitMinElts(void) {
  KWO_TPOOL_SETTINGS s{};
  s.min_present = 1;
  s.min_elts = g_cpu_defaults.tpool_min_elts = pref_int(KWO_PrefValueKWO_CPU_TPOOL_MIN_ELTS, 100000);
  KWO_TpoolConfigure(&s);
}

void KWO_CpuPrefCommitMaxElts(void) {
  KWO_TPOOL_SETTINGS s{};
  s.max_present = 1;
  s.max_elts = g_cpu_defaults.tpool_max_elts = pref_int(KWO_PrefValueKWO_CPU_TPOOL_MAX_ELTS, 0);
  KWO_TpoolConfigure(&s);
}

}  // extern "C"
