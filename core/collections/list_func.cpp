// LIST MAP, FILTER, REDUCE, NESTEDMAP and SORT, and the sort of the list
// store: a bounds-safe merge sort, so that a compare function answering
// inconsistently only changes the order, and every element is back in the
// list whatever happens during the sort.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kwo.h"
#include "objects/collection_store.h"

using namespace kwo_coll;

namespace {

KWO_HVID sid(KWO_VARIABLE *self) { return self->value.hvid; }

// The class is looked up by name from the receiver at run time, so a method called on an object of
// a derived class answers with an object of that class, created without arguments and therefore
// starting without results.
KWO_VARIABLE *new_like(KWO_VARIABLE *self) {
  std::string cls = class_name(sid(self));
  return obj_new(cls.c_str(), {});
}

// Elements go in through the object's ADD method, called by name, and not through
// stdListObj::Append. A null v is replaced by a local variable flagged VAR_NULL, so "no value"
// still takes up one place in the result.
void add_to(KWO_VARIABLE *list, KWO_VARIABLE *v) {
  KWO_VARIABLE null{};
  null.flags = VAR_NULL;
  call_pro_keep("ADD", sid(list), {v ? v : &null});
}

// argv[0] is the list and argv[1] the function name; everything from argv[2] on is handed
// unchanged to each call after the position and the element. The answers are added in list order,
// one per element.
KWO_VARIABLE *list_map(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  check_function_name(argv[1]);
  TmpVarGuard res(new_like(self));
  stdListObj *s = list_store(self);
  KWO_LONG64 n = s->count();
  if (n == 0) return res.Release();
  // Extra arguments that are collections need at least n elements: with a list of 5, one of 3
  // stops here under its own name. The check comes before the first call, so no user code has run
  // when it fails, and after the empty-list return, so an empty list accepts such an argument.
  for (int i = 2; i < argc; i++)
    if (coll_kind(argv[i]) != 0 && n_elements(argv[i]) < n)
      KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(argv[i]));
  // The user's function may change the list while it is being mapped. Walking a private copy keeps
  // the number of calls at n and keeps the element pointers valid, because this vector is not
  // resized during the loop.
  std::vector<StoredVar> copy(s->nodes().begin(), s->nodes().end());
  for (KWO_LONG64 i = 0; i < n; i++) {
    TmpVarGuard pos(KWO_GettmpLong(static_cast<KWO_LONG>(i)));
    std::vector<KWO_VARIABLE *> args = {argv[1], pos.Get(), copy[static_cast<size_t>(i)].var()};
    for (int k = 2; k < argc; k++) args.push_back(argv[k]);
    KWO_VARIABLE *r = callfunction_of(self, args);
    TmpVarGuard rg(r);
    add_to(res.Get(), r);
  }
  return res.Release();
}

// Works on the live list, unlike list_map. The bound n is fixed on entry and the count is read
// again before each step, so elements appended by the function are not visited and a list that
// shrinks ends the loop early: if the first call cuts 5 elements to 2, only positions 0 and 1 are
// visited.
KWO_VARIABLE *list_filter(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  check_function_name(argv[1]);
  TmpVarGuard res(new_like(self));
  stdListObj *s = list_store(self);
  KWO_LONG64 n = s->count();
  for (KWO_LONG64 i = 0; i < n && i < s->count(); i++) {
    TmpVarGuard e(s->GetCopy(i, false));
    TmpVarGuard pos(KWO_GettmpLong(static_cast<KWO_LONG>(i)));
    std::vector<KWO_VARIABLE *> args = {argv[1], pos.Get(), e.Get()};
    for (int k = 2; k < argc; k++) args.push_back(argv[k]);
    TmpVarGuard r(call_callfunction(self, args, nullptr));
    if (filter_truth(r.Get())) {
      // The element is fetched a second time because the call may have replaced it in the list;
      // the result takes what is stored now, not the copy that was tested.
      TmpVarGuard again(list_store(self)->GetCopy(i, false));
      add_to(res.Get(), again.Get());
    }
  }
  return res.Release();
}

// Folds the list from the front, with the accumulator passed before the element. With an adding
// function, [3,4,5] gives 3, 7, 12; with a start value of 10 it gives 13, 17, 22. The cumulative
// form returns all of these as a list, the plain form only the last.
KWO_VARIABLE *list_reduce(int argc, KWO_VARIABLE *argv[], char *argk) {
  ReduceKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc) + 1);
  // np counts the positional arguments left once the keywords are taken out. The loops over extra
  // arguments must use it and not argc, which still includes the keywords.
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_reduce_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  check_function_name(plain[1]);
  // An undefined variable passed as the start value counts as not given.
  bool have_value = kw.value_there && kw.value && kw.value->type != TYP_UNDEFINED;
  TmpVarGuard res;
  if (kw.cumulative) res.Reset(new_like(self));
  stdListObj *s = list_store(self);
  KWO_LONG64 n = s->count();
  // Without elements no function is called. The plain form answers with a copy of the start value,
  // or null without one; the cumulative form answers with an empty list when there is a start
  // value, and with a list holding one null when there is none.
  if (n == 0) {
    if (kw.cumulative) {
      if (!have_value) add_to(res.Get(), nullptr);
      return res.Release();
    }
    if (!have_value) return KWO_GettmpNULL();
    KWO_VARIABLE *t = KWO_Gettmp();
    KWO_VarCopy(kw.value, t);
    return t;
  }
  TmpVarGuard two(KWO_GettmpLong(2));
  TmpVarGuard acc;
  for (KWO_LONG64 i = 0; i < n && i < list_store(self)->count(); i++) {
    TmpVarGuard e(list_store(self)->GetCopy(i, false));
    // Without a start value the first element becomes the accumulator without a call, so n
    // elements lead to n-1 calls and the first position passed is 1.
    if (i == 0 && !have_value) {
      acc.Reset(e.Release());
    } else {
      TmpVarGuard pos(KWO_GettmpLong(static_cast<KWO_LONG>(i)));
      // Position 0 gets here only when a start value was given, so kw.value can be used without
      // another test.
      KWO_VARIABLE *prev = i == 0 ? kw.value : acc.Get();
      std::vector<KWO_VARIABLE *> args = {plain[1], pos.Get(), prev, e.Get()};
      for (int k = 2; k < np; k++) args.push_back(plain[static_cast<size_t>(k)]);
      KWO_VARIABLE *r = call_callfunction(self, args, two.Get());
      // The old accumulator is an argument of the call just made, so it may be replaced only after
      // the call has returned.
      acc.Reset(r);
    }
    if (kw.cumulative) add_to(res.Get(), acc.Get());
  }
  return kw.cumulative ? res.Release() : acc.Release();
}

// KWO_KWProcessByOffset fills this struct through the member offsets in the table below, so a
// member and its table row have to change together.
struct NestedKw {
  int free_required;
  int filter_there;
  KWO_VARIABLE *filter;
};
KWO_KWDEF g_nested_kw[] = {KWC_IN("FILTER", NestedKw, filter_there, filter), KWC_END};

// Calls the function once for each combination of positions in the list and in the extra
// arguments. A list of 2 and one argument of 3 give six calls, at [0,0], [1,0], [0,1], [1,1],
// [0,2], [1,2]. The function receives the position vector, the list element and the extra
// arguments whole, and picks their elements itself.
KWO_VARIABLE *list_nestedmap(int argc, KWO_VARIABLE *argv[], char *argk) {
  NestedKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc) + 1);
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_nested_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  check_function_name(plain[1]);
  TmpVarGuard res(new_like(self));
  stdListObj *s = list_store(self);
  if (s->count() == 0) return res.Release();
  int k = np - 2;
  std::vector<KWO_LONG64> ext = {s->count()};
  for (int j = 0; j < k; j++) ext.push_back(n_elements(plain[static_cast<size_t>(2 + j)]));
  // One empty argument means there are no combinations. This has to be settled here, because the
  // loop below makes its first call before it tests any position.
  for (KWO_LONG64 e : ext)
    if (e == 0) return res.Release();
  bool filter = kw.filter_there && kw.filter && kw.filter->type == TYP_STRING && !str_of(kw.filter).empty();
  std::vector<KWO_LONG64> pos(ext.size(), 0);
  TmpVarGuard zero(KWO_GettmpLong(0));
  for (;;) {
    TmpVarGuard pv(long64_vector(pos));
    TmpVarGuard e(list_store(self)->GetCopy(pos[0], false));
    std::vector<KWO_VARIABLE *> args = {plain[1], pv.Get(), e.Get()};
    for (int j = 0; j < k; j++) args.push_back(plain[static_cast<size_t>(2 + j)]);
    TmpVarGuard mapped(callfunction_of(self, args));
    bool keep = true;
    if (filter) {
      TmpVarGuard f(call_callfunction(self, {kw.filter, zero.Get(), mapped.Get()}, nullptr));
      KWO_LONG64 v = long64_scalar(f.Get());
      // The filter's answer has three meanings: negative ends the whole walk and returns what was
      // gathered so far, without the current value; zero drops the current value; positive keeps
      // it.
      if (v < 0) return res.Release();
      keep = v > 0;
    }
    if (keep) add_to(res.Get(), mapped.Get());
    // Counts like an odometer with the list position as the fastest digit: a digit that reaches
    // its extent goes back to 0 and carries into the next. With extents 2 and 3, [1,0] becomes
    // [0,1].
    size_t j = 0;
    while (j < pos.size()) {
      if (++pos[j] < ext[j]) break;
      pos[j] = 0;
      j++;
    }
    // The carry runs past the last digit only when all digits have wrapped, which means that each
    // combination has had its turn.
    if (j == pos.size()) break;
  }
  return res.Release();
}

// ---- sorting

bool real_scalar(const KWO_VARIABLE *v) {
  // Tested before the type, because an array has the type of its elements while its value member
  // holds a pointer to the array and not a number.
  if (v->flags & VAR_NOT_SCALAR) return false;
  switch (v->type) {
    case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE:
    case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64:
      return true;
    default:
      return false;
  }
}

// Less by the language's value comparison; same-type real scalars are
// compared directly (the answer KWO_VarCompare gives them).
bool less_by_value(KWO_VARIABLE *a, KWO_VARIABLE *b) {
  if (a->type == b->type && real_scalar(a)) {
    switch (a->type) {
      case TYP_DOUBLE:
        // With a NaN on either side the case breaks out of the switch, and KWO_VarCompare below
        // decides the order.
        if (!std::isnan(a->value.d) && !std::isnan(b->value.d)) return a->value.d < b->value.d;
        break;
      case TYP_FLOAT:
        if (!std::isnan(a->value.f) && !std::isnan(b->value.f)) return a->value.f < b->value.f;
        break;
      case TYP_LONG: return a->value.l < b->value.l;
      case TYP_LONG64: return a->value.l64 < b->value.l64;
      case TYP_INT: return a->value.i < b->value.i;
      case TYP_BYTE: return a->value.c < b->value.c;
      case TYP_UINT: return a->value.ui < b->value.ui;
      case TYP_ULONG: return a->value.ul < b->value.ul;
      case TYP_ULONG64: return a->value.ul64 < b->value.ul64;
    }
  }
  KWO_VARIABLE *args[2] = {a, b};
  KWO_VARIABLE *r;
  {
    // a and b are the variables stored in the list nodes and must survive the comparison. The
    // inner block ends the scope of keep before the answer is examined.
    TempMarksCleared keep(args, 2);
    r = KWO_VarCompare(2, args, nullptr);
  }
  TmpVarGuard g(r);
  // An answer with several elements gives no single order, so the sort stops with a message.
  if (n_elts(r) > 1) KWO_Message(KWO_M_LIST_CANT_SORT, MSG_LONGJMP);
  return long64_scalar(r) < 0;
}

// Less by a compare function of the user: the low 16 bits of its answer,
// as a signed 16-bit integer, negative meaning "sorts before". So -1 of any
// integer type (and LONG 65535) is "less"; a floating answer never is.
bool less_by_function(const std::string &name, KWO_VARIABLE *a, KWO_VARIABLE *b) {
  KWO_VARIABLE *args[2] = {a, b};
  KWO_VARIABLE *r = nullptr;
  KWO_CallRoutineByString(name.c_str(), &r, 2, args, nullptr, 0);
  TmpVarGuard g(r);
  if (!r || n_elts(r) > 1) KWO_Message(KWO_M_LIST_BAD_SORT_PREDICATE, MSG_LONGJMP);
  switch (r->type) {
    case TYP_INT: case TYP_LONG: case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64:
      // Only the low half-word counts: 32768 becomes -32768 and is "less", while 65536 becomes 0
      // and is not.
      return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(long64_scalar(r)) & 0xffffu)) < 0;
    default:
      return false;
  }
}

// Bottom-up merge sort of node positions: every access is bounded, whatever
// the comparator answers, and equal elements keep their order.
template <class It, class Less>
void merge_sort(std::vector<It> &v, Less less) {
  // Runs of width 1, 2, 4 and so on are merged in pairs, with the ends cut off at n. For n = 5 the
  // last pass has width 4 and merges positions 0 to 3 with position 4; in the pass before,
  // position 4 has no partner and is just copied.
  size_t n = v.size();
  std::vector<It> tmp(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // The right-hand element goes first only if it is strictly less; on a tie the left one is
        // taken, which keeps the sort stable.
        if (less(v[j]->var(), v[i]->var())) tmp[k++] = v[j++];
        else tmp[k++] = v[i++];
      }
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    // Each pass writes every slot of tmp exactly once, so after the swap v again holds all
    // positions, and the old order in tmp is free to be overwritten.
    v.swap(tmp);
  }
}

// The order of a list whose elements are all real scalars of one type
// (without NaN): compared as plain numbers, which is the answer
// less_by_value gives them, by a stable sort (ties keep their order, as in
// merge_sort). False when the elements are not all such.
template <class T>
bool typed_order(std::vector<stdListObj::Nodes::iterator> &its, int type, T KWO_ALLTYPES::*field) {
  // Each key carries the index it came from, which leads back to its node after sorting: the
  // values 5, 2, 5 become (5,0), (2,1), (5,2) and give the order 1, 0, 2.
  std::vector<std::pair<T, size_t>> keys;
  keys.reserve(its.size());
  for (size_t i = 0; i < its.size(); i++) {
    const KWO_VARIABLE *v = its[i]->var();
    // its is still untouched at this point, so the caller can fall back on merge_sort with the
    // original order.
    if (v->type != type || (v->flags & VAR_NOT_SCALAR)) return false;
    T x = v->value.*field;
    if constexpr (std::is_floating_point_v<T>) {
      // A NaN compares false with everything, which breaks the consistent ordering
      // std::stable_sort requires.
      if (std::isnan(x)) return false;
    }
    keys.emplace_back(x, i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<stdListObj::Nodes::iterator> out(its.size());
  for (size_t i = 0; i < keys.size(); i++) out[i] = its[keys[i].second];
  its.swap(out);
  return true;
}

// The first element's type chooses the union member, and typed_order then checks that the others
// match. There must be at least one element; sort_store returns early for fewer than two.
bool typed_sort(std::vector<stdListObj::Nodes::iterator> &its) {
  switch (its.front()->var()->type) {
    case TYP_DOUBLE: return typed_order(its, TYP_DOUBLE, &KWO_ALLTYPES::d);
    case TYP_FLOAT: return typed_order(its, TYP_FLOAT, &KWO_ALLTYPES::f);
    case TYP_LONG: return typed_order(its, TYP_LONG, &KWO_ALLTYPES::l);
    case TYP_LONG64: return typed_order(its, TYP_LONG64, &KWO_ALLTYPES::l64);
    case TYP_INT: return typed_order(its, TYP_INT, &KWO_ALLTYPES::i);
    case TYP_BYTE: return typed_order(its, TYP_BYTE, &KWO_ALLTYPES::c);
    case TYP_UINT: return typed_order(its, TYP_UINT, &KWO_ALLTYPES::ui);
    case TYP_ULONG: return typed_order(its, TYP_ULONG, &KWO_ALLTYPES::ul);
    case TYP_ULONG64: return typed_order(its, TYP_ULONG64, &KWO_ALLTYPES::ul64);
    default: return false;
  }
}

}  // namespace

namespace kwo_coll {

void sort_store(stdListObj *s, const char *compare) {
  // A list of 0 or 1 elements returns before the compare function is looked up, so an unknown name
  // raises no message there.
  if (s->count() < 2) return;
  std::string name;
  if (compare) {
    name = compare;
    for (char &c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // An unknown function is reported before any node is collected, with the name as the caller
    // spelled it and not the upper-case form used for the lookup.
    if (!KWO_IdentHash(name.c_str(), 0, 0x2, MSG_RET, nullptr)) KWO_Message(KWO_M_UFUNC_UNDEF, MSG_LONGJMP, compare);
  }
  // The positions of the nodes are sorted; the elements stay in the list
  // (also when a compare function fails) and the nodes are relinked in the
  // sorted order at the end.
  std::vector<stdListObj::Nodes::iterator> its;
  its.reserve(static_cast<size_t>(s->count()));
  for (auto it = s->nodes().begin(); it != s->nodes().end(); ++it) its.push_back(it);
  if (compare) merge_sort(its, [&](KWO_VARIABLE *a, KWO_VARIABLE *b) { return less_by_function(name, a, b); });
  else if (!typed_sort(its)) merge_sort(its, less_by_value);
  s->Relink(its);
}

// Puts self in front of the arguments, as callfunction takes the object first. keep covers args
// but not self; all holds the same pointers, so the called function sees those very variables.
KWO_VARIABLE *callfunction_of(KWO_VARIABLE *self, std::vector<KWO_VARIABLE *> args) {
  std::vector<KWO_VARIABLE *> all = {self};
  all.insert(all.end(), args.begin(), args.end());
  TempMarksCleared keep(args);
  return callfunction(static_cast<int>(all.size()), all.data(), nullptr);
}

}  // namespace kwo_coll

namespace {

struct SortKw {
  int free_required;
  int cf_there;
  KWO_VARIABLE *cf;
  KWO_LONG64 count;
  int ind_there;
  KWO_VARIABLE *indices;
  KWO_LONG overwrite, reverse;
};
KWO_KWDEF g_sort_kw[] = {KWC_IN("COMPARE_FUNCTION", SortKw, cf_there, cf),
                         {"COUNT", TYP_LONG64, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(SortKw, count)},
                         KWC_OUT("INDICES", SortKw, ind_there, indices),
                         KWC_FLAG("OVERWRITE", SortKw, overwrite),
                         KWC_FLAG("REVERSE", SortKw, reverse),
                         KWC_END};

// Without INDICES the store is sorted in place by sort_store. With it, the SORT routine works out
// the index vector and the sorted list is read through that. COUNT cuts the list before sorting,
// so [5,1,4,2] with COUNT 2 gives [1,5], not the two smallest values.
KWO_VARIABLE *list_sort(int argc, KWO_VARIABLE *argv[], char *argk) {
  SortKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_sort_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  KWO_LONG64 n = list_store(self)->count();
  // A COUNT of zero, below zero, or not below the list length means the whole list.
  KWO_LONG64 limit = (kw.count > 0 && kw.count < n) ? kw.count : n;
  TmpVarGuard target;
  if (kw.overwrite) {
    KWO_HVID id = sid(self);
    // The temporary reference made next is counted like any other, so the count goes up first;
    // otherwise releasing target would use up a reference held by the caller.
    KWO_HeapIncrRefCount(&id, 1);
    target.Reset(KWO_GettmpObjRef(id));
  } else {
    target.Reset(call_fn("CLONE", sid(self), {}));
  }
  stdListObj *ts = list_store(target.Get());
  while (ts->count() > limit) ts->RemoveLast();
  std::string cf;
  bool have_cf = kw.cf_there && kw.cf && kw.cf->type == TYP_STRING && !str_of(kw.cf).empty();
  if (have_cf) cf = str_of(kw.cf);
  bool want_ind = kw.ind_there && kw.indices;
  TmpVarGuard result;
  if (!want_ind) {
    sort_store(ts, have_cf ? cf.c_str() : nullptr);
    result.Reset(target.Release());
  } else {
    TmpVarGuard src;
    if (have_cf) {
      TmpVarGuard one(KWO_GettmpLong(1));
      src.Reset(call_fn("GET", sid(target.Get()), {}, {{"ALL", one.Get()}, {"POINTER", one.Get()}}));
    } else {
      src.Reset(call_fn("TOARRAY", sid(target.Get()), {}));
    }
    TmpVarGuard idx(have_cf ? call_routine("SORT", {src.Get()}, {{"COMPARE_FUNCTION", kw.cf}})
                            : call_routine("SORT", {src.Get()}));
    // The pointers served only as input for SORT and are freed once the indices are known.
    if (have_cf && src.Get()->type == TYP_POINTER) {
      KWO_VARIABLE *argsv[1] = {src.Get()};
      KWO_PtrFree(1, argsv, nullptr);
    }
    // The sorted list, read through the subscript of the target.
    KWO_VARIABLE *isr = nullptr;
    auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 1, KWO_ARR_INI_ZERO, &isr));
    d[0] = 0;
    TmpVarGuard isrg(isr);
    result.Reset(call_fn("_OVERLOADBRACKETSRIGHTSIDE", sid(target.Get()), {isr, idx.Get()}));
    // The subscript may answer with something other than a LIST. It is then wrapped in a new
    // object of the target's class, because the steps below need a list store in result.
    if (!obj_isa(result.Get(), "LIST")) {
      std::string cls = class_name(sid(target.Get()));
      result.Reset(obj_new(cls.c_str(), {result.Get()}));
    }
    if (kw.overwrite) {
      // The list itself is reordered, not only truncated.
      stdListObj *rs = list_store(result.Get());
      // Built with the allocator of ts, since these nodes are about to become its own; the nodes
      // of rs stay with the object that is dropped at the Reset below.
      stdListObj::Nodes copy(rs->nodes().begin(), rs->nodes().end(), ts->nodes().get_allocator());
      ts->ReplaceAll(std::move(copy));
      result.Reset(target.Release());
    }
    // The index vector is turned round here and the list at the end, so that both still match. For
    // [30,10,20] the indices 1, 2, 0 become 0, 2, 1 and the list becomes [30,20,10].
    if (kw.reverse) {
      TmpVarGuard one(KWO_GettmpLong(1));
      KWO_VARIABLE *r = call_routine("REVERSE", {idx.Get()});
      TmpVarGuard rg(r);
      KWO_VarCopy(rg.Release(), idx.Get());
    }
    KWO_VarCopy(idx.Release(), kw.indices);
  }
  if (kw.reverse) list_store(result.Get())->Reverse();
  return result.Release();
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// The two numbers are the smallest and largest argument counts, the object included: 2 stands for
// the object and the function name. LIST::SORT takes the object alone, which is why list_sort has
// room for just one positional argument.
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(guarded<list_filter>), "LIST::FILTER", 2, 65535, 0, nullptr},
    {FN(guarded<list_map>), "LIST::MAP", 2, 65535, 0, nullptr},
    {FN(guarded<list_nestedmap>), "LIST::NESTEDMAP", 2, 65535, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(guarded<list_reduce>), "LIST::REDUCE", 2, 65535, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(guarded<list_sort>), "LIST::SORT", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_list_func_methods() {
  // The row count comes from the table's size, so a new row is registered without a change here.
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}
