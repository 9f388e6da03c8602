// Comparison, ordering and set methods of every value: COMPARE, EQUALS,
// HASVALUE, DIFF, SORT, UNIQ, WHERE and the fronts HASHCODE, DUP, REFORM and
// SHIFT.
#include "kwo.h"
#include "objects/vm_variable_int.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using kwo_vmvar::elements;
using kwo_vmvar::EltView;
using kwo_vmvar::TmpOwner;

#define VM_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))

namespace {

bool is_boolean(const KWO_VARIABLE *v) { return (v->flags & VAR_BOOLEAN) != 0; }

// A cell holding element i of v as a scalar of v's type. The cell borrows the
// element (no copy of text, no reference count): it is only read.
KWO_VARIABLE element_cell(KWO_VARIABLE *v, const EltView &e, KWO_MEMINT i) {
  KWO_VARIABLE c;
  std::memset(&c, 0, sizeof c);
  c.type = v->type;
  std::memcpy(&c.value, e.data + i * e.esz, static_cast<size_t>(e.esz));
  return c;
}

// A string looks numeric when its first byte that is not a blank is a digit.
bool looks_numeric(const KWO_STRING &s) {
  for (int32_t i = 0; i < s.slen; i++) {
    char ch = s.s[i];
    if (ch == ' ' || ch == '\t') continue;
    return ch >= '0' && ch <= '9';
  }
  return false;
}

bool all_look_numeric(KWO_VARIABLE *v) {
  EltView e = elements(v);
  auto *s = reinterpret_cast<KWO_STRING *>(e.data);
  for (KWO_MEMINT i = 0; i < e.n; i++)
    if (!looks_numeric(s[i])) return false;
  return true;
}

void refuse_unusable(KWO_VARIABLE *v) {
  if (v->type == TYP_STRUCT || (v->flags & VAR_STRUCT)) KWO_MessageVE_NOSTRUCT(v, MSG_LONGJMP);
  if (v->flags & VAR_FILE) KWO_Message(KWO_M_NOFILE, MSG_LONGJMP, KWO_VarName(v));
  if (v->type == TYP_UNDEFINED && !(v->flags & VAR_NULL)) KWO_MessageVarError(KWO_M_UNDEFVAR, v, MSG_LONGJMP);
}

// 1 when every element of values occurs in recv.
int has_value(KWO_VARIABLE *recv, KWO_VARIABLE *values) {
  if (values->flags & VAR_NULL) return 1;
  const bool rs = recv->type == TYP_STRING, vs = values->type == TYP_STRING;
  if (rs != vs && !all_look_numeric(rs ? recv : values)) return 0;
  EltView e = elements(values);
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    KWO_VARIABLE cell = element_cell(values, e, i);
    if (KWO_ArrayCompare(recv, &cell, KWO_ARRCMP_NOT_EQUAL, nullptr)) return 0;
  }
  return 1;
}

// The element list of DIFF: an array for two or more elements, else a scalar
// (of value zero when there is none).
KWO_VARIABLE *element_list(KWO_VARIABLE *src, const std::vector<KWO_LONG64> &pos, bool boolean) {
  if (src->flags & VAR_NULL) return KWO_GettmpNULL();
  if (pos.size() >= 2) return kwo_vmvar::gather(src, pos.data(), static_cast<KWO_MEMINT>(pos.size()), boolean);
  KWO_VARIABLE *r = KWO_Gettmp();
  r->type = src->type;
  if (!pos.empty()) {
    EltView e = elements(src);
    std::memcpy(&r->value, e.data + pos[0] * e.esz, static_cast<size_t>(e.esz));
    if (src->type == TYP_STRING) {
      KWO_StrDup(&r->value.str, 1);
      if (r->value.str.stype & KWO_STRING_DYNAMIC) r->flags |= VAR_DYNAMIC;
    } else if (KWO_TYPE_IS_HEAPREF(src->type)) {
      KWO_HeapIncrRefCount(&r->value.hvid, 1);
    }
  }
  if (boolean) r->flags |= VAR_BOOLEAN;
  return r;
}

void store_long0(KWO_VARIABLE *target) {
  if (target) KWO_StoreScalarZero(target, TYP_LONG);
}

void store_count(KWO_VARIABLE *target, KWO_MEMINT n) {
  if (!target) return;
  KWO_ALLTYPES v;
  std::memset(&v, 0, sizeof v);
  v.l = static_cast<KWO_LONG>(n);
  KWO_StoreScalar(target, TYP_LONG, &v);
}

// Positions of the receiver's index order (LONG or LONG64 vector) as 64-bit values.
std::vector<KWO_LONG64> index_list(KWO_VARIABLE *idx) {
  EltView e = elements(idx);
  std::vector<KWO_LONG64> pos(static_cast<size_t>(e.n));
  if (idx->type == TYP_LONG64) {
    std::memcpy(pos.data(), e.data, static_cast<size_t>(e.n) * sizeof(KWO_LONG64));
  } else {
    const auto *l = reinterpret_cast<const KWO_LONG *>(e.data);
    for (KWO_MEMINT i = 0; i < e.n; i++) pos[static_cast<size_t>(i)] = l[i];
  }
  return pos;
}

// ---- UNIQ ----

// Equality of two elements by their bytes (strings: length and text).
bool same_bytes(int type, const char *a, const char *b, KWO_MEMINT esz) {
  if (type == TYP_STRING) {
    const auto *sa = reinterpret_cast<const KWO_STRING *>(a), *sb = reinterpret_cast<const KWO_STRING *>(b);
    return sa->slen == sb->slen && (sa->slen == 0 || std::memcmp(sa->s, sb->s, static_cast<size_t>(sa->slen)) == 0);
  }
  return std::memcmp(a, b, static_cast<size_t>(esz)) == 0;
}

// One chunk of the index order: marks which of its positions survive.
struct UniqChunk {
  int type;
  const char *data;
  KWO_MEMINT esz;
  const KWO_LONG64 *order;
  UCHAR *keep;
  KWO_MEMINT first;
  KWO_MEMINT end;
  KWO_LONG64 before;  // position of the element preceding the chunk, -1 for none
  KWO_LONG64 survivors;
};

KWO_LONG64 uniq_chunk(void *arg) {
  auto *c = static_cast<UniqChunk *>(arg);
  KWO_LONG64 kept = 0;
  for (KWO_MEMINT p = c->first; p < c->end; p++) {
    KWO_LONG64 prev = p == c->first ? c->before : c->order[p - 1];
    bool drop = prev >= 0 && same_bytes(c->type, c->data + c->order[p] * c->esz, c->data + prev * c->esz, c->esz);
    c->keep[p] = drop ? 0 : 1;
    if (!drop) kept++;
  }
  c->survivors = kept;
  return kept;
}

KWO_VARIABLE *uniq_presence(KWO_VARIABLE *recv, const EltView &e) {
  const bool is_byte = recv->type == TYP_BYTE;
  const size_t slots = is_byte ? 256 : 65536;
  std::vector<UCHAR> seen(slots, 0);
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    size_t k;
    if (is_byte) {
      k = static_cast<UCHAR>(e.data[i]);
    } else {
      KWO_UINT u;
      std::memcpy(&u, e.data + 2 * i, 2);
      k = u;
    }
    seen[k] = 1;
  }
  // Ascending value order: signed INT values start at the pattern of -32768.
  std::vector<KWO_LONG64> values;
  const size_t start = recv->type == TYP_INT ? 32768 : 0;
  for (size_t j = 0; j < slots; j++) {
    size_t k = (start + j) % slots;
    if (seen[k]) values.push_back(static_cast<KWO_LONG64>(k));
  }
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(recv->type, static_cast<KWO_MEMINT>(values.size()), KWO_ARR_INI_NOP, &r);
  for (size_t j = 0; j < values.size(); j++) {
    if (is_byte) {
      d[j] = static_cast<char>(values[j]);
    } else {
      auto u = static_cast<KWO_UINT>(values[j]);
      std::memcpy(d + 2 * j, &u, 2);
    }
  }
  if (is_boolean(recv)) r->flags |= VAR_BOOLEAN;
  return r;
}

}  // namespace

KWO_VARIABLE *kwo_vm_compare(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  return KWO_VarCompare(2, argv, nullptr);
}

KWO_VARIABLE *kwo_vm_equals(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    KWO_VARIABLE *tolerance;
  } kw;
  std::memset(&kw, 0, sizeof kw);
  static KWO_KWDEF table[] = {{"TOLERANCE", 0, 1, KWO_KWF_INPUT_VAR, nullptr, VM_OFF(Kw, tolerance)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  return KWO_GettmpByte(KWO_ArrayCompare(plain[0], plain[1], KWO_ARRCMP_QUIET, kw.tolerance));
}

KWO_VARIABLE *kwo_vm_hasvalue(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  refuse_unusable(argv[1]);
  return KWO_GettmpByte(static_cast<UCHAR>(has_value(argv[0], argv[1])));
}

KWO_VARIABLE *kwo_vm_diff(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    KWO_VARIABLE *added;
    KWO_VARIABLE *nadded;
    KWO_VARIABLE *nremoved;
    KWO_VARIABLE *removed;
  } kw;
  std::memset(&kw, 0, sizeof kw);
  static KWO_KWDEF table[] = {{"ADDED", 0, 1, KWO_KWF_OUTPUT, nullptr, VM_OFF(Kw, added)},
                              {"NADDED", 0, 1, KWO_KWF_OUTPUT, nullptr, VM_OFF(Kw, nadded)},
                              {"NREMOVED", 0, 1, KWO_KWF_OUTPUT, nullptr, VM_OFF(Kw, nremoved)},
                              {"REMOVED", 0, 1, KWO_KWF_OUTPUT, nullptr, VM_OFF(Kw, removed)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_VARIABLE *recv = plain[0], *other = plain[1];
  for (KWO_VARIABLE *t : {kw.added, kw.nadded, kw.nremoved, kw.removed}) store_long0(t);
  refuse_unusable(recv);
  refuse_unusable(other);

  // Elements of one side that the other side lacks, in order.
  auto missing = [](KWO_VARIABLE *from, KWO_VARIABLE *in) {
    std::vector<KWO_LONG64> pos;
    if (from->flags & VAR_NULL) return pos;
    EltView e = elements(from);
    for (KWO_MEMINT i = 0; i < e.n; i++) {
      KWO_VARIABLE cell = element_cell(from, e, i);
      if (!has_value(in, &cell)) pos.push_back(i);
    }
    return pos;
  };
  std::vector<KWO_LONG64> added = missing(other, recv);
  std::vector<KWO_LONG64> removed = missing(recv, other);
  const bool boolean = is_boolean(recv) && is_boolean(other);
  store_count(kw.nadded, static_cast<KWO_MEMINT>(added.size()));
  store_count(kw.nremoved, static_cast<KWO_MEMINT>(removed.size()));
  if (kw.added) KWO_VarCopy(element_list(other, added, boolean), kw.added);
  if (kw.removed) KWO_VarCopy(element_list(recv, removed, boolean), kw.removed);
  return KWO_GettmpLong(static_cast<KWO_LONG>(added.size() + removed.size()));
}

KWO_VARIABLE *kwo_vm_sort(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    KWO_STRING compare_function;
    KWO_LONG64 count;
    KWO_VARIABLE *indices;
    KWO_LONG reverse;
    KWO_LONG stable;
  } kw;
  std::memset(&kw, 0, sizeof kw);
  static KWO_KWDEF table[] = {
      {"COMPARE_FUNCTION", TYP_STRING, 1, KWO_KWF_ZERO, nullptr, VM_OFF(Kw, compare_function)},
      {"COUNT", TYP_LONG64, 1, KWO_KWF_ZERO, nullptr, VM_OFF(Kw, count)},
      {"INDICES", 0, 1, KWO_KWF_OUTPUT, nullptr, VM_OFF(Kw, indices)},
      {"REVERSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VM_OFF(Kw, reverse)},
      {"STABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VM_OFF(Kw, stable)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_VARIABLE *recv = plain[0];
  if (!(recv->flags & VAR_ARRAY)) return recv;
  std::string fn;
  if (kw.compare_function.slen > 0) fn.assign(kw.compare_function.s, static_cast<size_t>(kw.compare_function.slen));
  TmpOwner idx(KWO_SortIndices(recv, 0, fn.empty() ? nullptr : fn.c_str(), &kw.count, kw.stable));
  std::vector<KWO_LONG64> pos = index_list(idx.v);
  if (kw.reverse) {
    std::reverse(pos.begin(), pos.end());
    EltView e = elements(idx.v);
    for (KWO_MEMINT i = 0; i < e.n; i++) {
      if (idx.v->type == TYP_LONG64) reinterpret_cast<KWO_LONG64 *>(e.data)[i] = pos[static_cast<size_t>(i)];
      else reinterpret_cast<KWO_LONG *>(e.data)[i] = static_cast<KWO_LONG>(pos[static_cast<size_t>(i)]);
    }
  }
  KWO_VARIABLE *r = kwo_vmvar::gather(recv, pos.data(), static_cast<KWO_MEMINT>(pos.size()), is_boolean(recv));
  if (kw.indices) {
    TmpOwner rg(r);
    KWO_VarCopy(idx.take(), kw.indices);
    rg.take();
  }
  return r;
}

KWO_VARIABLE *kwo_vm_uniq(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    KWO_LONG no_sort;
    KWO_TPOOL_PARAMS tp;
  } kw;
  std::memset(&kw, 0, sizeof kw);
  static KWO_KWDEF table[] = {{"NO_SORT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VM_OFF(Kw, no_sort)},
                              KWO_KW_TPOOL_ENTRIES(Kw),
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_VARIABLE *recv = plain[0];
  if (!(recv->flags & VAR_ARRAY)) return recv;
  refuse_unusable(recv);
  EltView e = elements(recv);
  const int type = recv->type;
  if (!kw.no_sort && (type == TYP_BYTE || type == TYP_INT || type == TYP_UINT)) return uniq_presence(recv, e);

  const KWO_MEMINT n = e.n;
  std::vector<KWO_LONG64> order;
  if (kw.no_sort) {
    order.resize(static_cast<size_t>(n));
    for (KWO_MEMINT i = 0; i < n; i++) order[static_cast<size_t>(i)] = i;
  } else {
    TmpOwner idx(KWO_SortIndices(recv, 0, nullptr, nullptr, 0));
    order = index_list(idx.v);
  }
  std::vector<UCHAR> keep(static_cast<size_t>(n), 1);

  KWO_TPOOL_STATE st;
  std::memset(&st, 0, sizeof st);
  KWO_TpoolGetState(&st);
  const int nt = st.nthreads;
  bool done = false;
  if (nt >= 2 && !st.failed && n >= nt && KWO_TpoolUseThreads(n - nt, &kw.tp)) {
    std::vector<UniqChunk> chunks(static_cast<size_t>(nt));
    const KWO_MEMINT per = n / nt;
    for (int j = 0; j < nt; j++) {
      UniqChunk &c = chunks[static_cast<size_t>(j)];
      c.type = type;
      c.data = e.data;
      c.esz = e.esz;
      c.order = order.data();
      c.keep = keep.data();
      c.first = j * per;
      c.end = j == nt - 1 ? n : (j + 1) * per;
      c.before = j == 0 ? -1 : order[static_cast<size_t>(c.first - 1)];
      c.survivors = 0;
    }
    done = KWO_TpoolDoWork(uniq_chunk, nt, chunks.data(), sizeof(UniqChunk), nullptr, MSG_LONGJMP, nullptr) != 0;
  }
  if (!done) {
    UniqChunk c{type, e.data, e.esz, order.data(), keep.data(), 0, n, -1, 0};
    uniq_chunk(&c);
  }
  std::vector<KWO_LONG64> pos;
  for (KWO_MEMINT p = 0; p < n; p++)
    if (keep[static_cast<size_t>(p)]) pos.push_back(order[static_cast<size_t>(p)]);
  return kwo_vmvar::gather(recv, pos.data(), static_cast<KWO_MEMINT>(pos.size()), is_boolean(recv));
}

KWO_VARIABLE *kwo_vm_where(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    KWO_VARIABLE *complement;
    KWO_VARIABLE *tolerance;
  } kw;
  std::memset(&kw, 0, sizeof kw);
  static KWO_KWDEF table[] = {{"COMPLEMENT", 0, 1, KWO_KWF_OUTPUT, nullptr, VM_OFF(Kw, complement)},
                              {"TOLERANCE", 0, 1, KWO_KWF_INPUT_VAR, nullptr, VM_OFF(Kw, tolerance)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_VARIABLE *recv = plain[0], *value = plain[1];
  TmpOwner test;
  if (!kw.tolerance) {
    test.reset(KWO_BinOpCall(nullptr, &KWO_OpRecCompare, KWO_OpKernelDir[KWO_OPK_EQ], recv, value));
  } else {
    TmpOwner diff(KWO_BinOpCall(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_MINUS], recv, value));
    KWO_VARIABLE *a1[1] = {diff.v};
    TmpOwner dist(KWO_Abs(1, a1, nullptr), diff.v);
    KWO_VARIABLE *a2[1] = {kw.tolerance};
    TmpOwner tol(KWO_Abs(1, a2, nullptr), kw.tolerance);
    test.reset(KWO_BinOpCall(nullptr, &KWO_OpRecCompare, KWO_OpKernelDir[KWO_OPK_LE], dist.v, tol.v));
  }
  TmpOwner one(KWO_GettmpLong(1));
  KWO_SYSRTN_FUN where = kwo_vmvar::routine("WHERE");
  if (kw.complement) {
    KWO_VARIABLE *args[3] = {test.v, kw.complement, one.v};
    char names[] = "\0COMPLEMENT\0NULL";  // keyword names in ascending order
    return where(3, args, names);
  }
  KWO_VARIABLE *args[2] = {test.v, one.v};
  char names[] = "\0NULL";
  return where(2, args, names);
}

KWO_VARIABLE *kwo_vm_hashcode(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  return KWO_HASHVAR(1, argv, nullptr);
}

KWO_VARIABLE *kwo_vm_dup(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *recv = argv[0];
  KWO_SYSRTN_FUN replicate = kwo_vmvar::routine("REPLICATE");
  if (recv->type != TYP_STRING) return replicate(argc, argv, argk);
  int nd = 0;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  KWO_DimsFromArgs(argc - 1, argv + 1, &nd, dims);
  if (nd > 0 && dims[0] == 0) {
    if (nd == 1) return KWO_StrToSTRING("");
    dims[0] = 1;
    KWO_VARIABLE *blank = nullptr;
    KWO_MakeTempArray(TYP_STRING, nd, dims, KWO_ARR_INI_ZERO, &blank);
    TmpOwner bg(blank);
    KWO_VARIABLE *a[1] = {blank};
    return KWO_StrJoin(1, a, nullptr);
  }
  TmpOwner rep(replicate(argc, argv, nullptr), recv);
  KWO_VARIABLE *a[1] = {rep.v};
  return KWO_StrJoin(1, a, nullptr);
}

KWO_VARIABLE *kwo_vm_reform(int argc, KWO_VARIABLE *argv[], char *argk) {
  return kwo_vmvar::routine("REFORM")(argc, argv, argk);
}

KWO_VARIABLE *kwo_vm_shift(int argc, KWO_VARIABLE *argv[], char *argk) {
  return kwo_vmvar::routine("SHIFT")(argc, argv, argk);
}
