// The COLLECTION base class: comparisons of values, the help line, size,
// truth, TOSTRING, and the bracket methods that reach into an element that
// is an array, a scalar or another object (the second and later subscripts
// of h[key, i, j] and list[p, i, j]).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "objects/collection_store.h"
#include "objects/heap_fast.h"

using namespace kwo_coll;

namespace kwo_coll {
// Supplies the methods that the collection classes have in common and the reading and writing of
// parts of an element. The common methods learn about the object by calling COUNT, ISEMPTY or
// TOSTRING on it by name, so a derived class's own version decides the answer. For subscripts
// after the first, the bracket methods take a pointer to the element and either hand the rest to
// an object found there, or let array_indices turn them into flat offsets that fetch_array and
// store_array copy through copy_element. Errors leave by MSG_LONGJMP, so code after such a message
// relies on the check having passed. register_collection_methods enters the tables at the end.
bool range_indices(KWO_VARIABLE *range, KWO_LONG64 limit, std::vector<KWO_LONG64> &out, KWO_LONG64 &bad);

// Copies element src_i of src into slot dst (raw element storage of type).
void copy_element(int type, KWO_STRUCTDEF *sdef, KWO_MEMINT esz, UCHAR *dst, const UCHAR *src, bool release_old) {
  // With release_old the slot holds a live value that has to be freed; without it the slot is new
  // and its bytes are simply overwritten.
  if (type == TYP_STRING) {
    auto *d = reinterpret_cast<KWO_STRING *>(dst);
    auto *s = reinterpret_cast<const KWO_STRING *>(src);
    if (release_old) KWO_StrDelete(d, 1);
    *d = KWO_STRING{};
    if (s->slen) KWO_StrStore(d, s->s);
  } else if (type == TYP_POINTER || type == TYP_OBJREF) {
    KWO_HVID nid, old;
    std::memcpy(&nid, src, sizeof nid);
    std::memcpy(&old, dst, sizeof old);
    // The new reference is counted before the old one is dropped: if both are the same id with a
    // count of 1, the other order would bring it to zero and free the variable.
    KWO_HeapIncrRefCount(&nid, 1);
    if (release_old) KWO_HeapDecrRefCount(&old, 1);
    std::memcpy(dst, &nid, sizeof nid);
  } else if (type == TYP_STRUCT) {
    if (release_old) {
      KWO_StructDataDecrRef(sdef, dst, 1);
      KWO_StructDataFreeStrings(sdef, dst, 1, MSG_RET, nullptr);
    }
    // The byte copy leaves dst sharing nested strings and references with src. Counting the
    // references and duplicating the strings then makes dst an owner of its own; without that,
    // freeing one copy would break the other.
    std::memcpy(dst, src, static_cast<size_t>(esz));
    KWO_StructDataIncrRef(sdef, dst, 1);
    KWO_StructDataDupStrings(sdef, dst, 1);
  } else {
    std::memcpy(dst, src, static_cast<size_t>(esz));
  }
}

}  // namespace kwo_coll

namespace {

KWO_HVID sid(KWO_VARIABLE *self) { return self->value.hvid; }

// ---- simple methods

KWO_VARIABLE *coll_init(int, KWO_VARIABLE *[], char *) { return KWO_GettmpInt(1); }
// The base class has no elements to report. coll_istrue and coll_tilde ask for ISEMPTY by name, so
// a derived class changes both by replacing this one method.
KWO_VARIABLE *coll_isempty(int, KWO_VARIABLE *[], char *) { return KWO_GettmpInt(1); }
void nothing(int, KWO_VARIABLE *[], char *) {}

// Compares the counts first, then sends structures to _COMPARESTRUCTS and leaves the rest to
// ARRAY_EQUAL. Only the number of elements counts here, so the two shapes are not compared.
KWO_VARIABLE *coll_comparevalues(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *a = argv[1], *b = argv[2];
  KWO_LONG64 na = n_elements(a), nb = n_elements(b);
  if (na != nb) return KWO_GettmpByte(0);
  if (a->type == TYP_STRUCT || b->type == TYP_STRUCT) return call_fn_keep("_COMPARESTRUCTS", sid(argv[0]), {a, b});
  // Two values without elements are equal, and ARRAY_EQUAL is not called for them.
  if (na == 0) return KWO_GettmpByte(1);
  TmpVarGuard one(KWO_GettmpLong(1));
  KWO_VARIABLE *pair[2] = {a, b};
  TempMarksCleared keep(pair, 2);
  return call_routine("ARRAY_EQUAL", {a, b}, {{"QUIET", one.Get()}});
}

// Needs the same structure name, the same tag names in the same order and the same number of
// elements, then compares tag by tag. Structures with tags A, B and B, A are therefore unequal
// even if their values agree.
KWO_VARIABLE *coll_comparestructs(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *a = argv[1], *b = argv[2];
  if (a->type != TYP_STRUCT || b->type != TYP_STRUCT) return KWO_GettmpByte(0);
  KWO_STRUCTDEF *da = a->value.s.sdef, *db = b->value.s.sdef;
  char *na = nullptr, *nb = nullptr;
  KWO_StructTagNameByIndex(da, 0, MSG_RET, &na);
  // A missing name counts as an empty one, so two structures without names go on to the tag
  // comparison.
  std::string sa = na ? na : "";
  KWO_StructTagNameByIndex(db, 0, MSG_RET, &nb);
  std::string sb = nb ? nb : "";
  if (sa != sb) return KWO_GettmpByte(0);
  int nt = KWO_StructNumTags(da);
  if (nt != KWO_StructNumTags(db)) return KWO_GettmpByte(0);
  for (int t = 0; t < nt; t++) {
    std::string ta = KWO_StructTagNameByIndex(da, t, MSG_RET, nullptr);
    std::string tb = KWO_StructTagNameByIndex(db, t, MSG_RET, nullptr);
    if (ta != tb) return KWO_GettmpByte(0);
  }
  KWO_MEMINT ne = a->value.arr->n_elts;
  if (ne != b->value.arr->n_elts) return KWO_GettmpByte(0);
  for (KWO_MEMINT e = 0; e < ne; e++) {
    for (int t = 0; t < nt; t++) {
      // Views of the two tag values in place (no references taken).
      KWO_VARIABLE xa, xb;
      KWO_ARRAY arr_a{}, arr_b{};
      tag_view(a, e, t, xa, arr_a);
      tag_view(b, e, t, xb, arr_b);
      if (n_elts(&xa) != n_elts(&xb)) return KWO_GettmpByte(0);
      // Going back through the method call makes nested structures recurse, by way of
      // coll_comparevalues, and lets a derived class's _COMPAREVALUES take part. The first unequal
      // tag ends the whole comparison.
      TmpVarGuard r(call_fn("_COMPAREVALUES", sid(argv[0]), {&xa, &xb}));
      if (long64_scalar(r.Get()) == 0) return KWO_GettmpByte(0);
    }
  }
  return KWO_GettmpByte(1);
}

// The result is a temporary that the caller has to release, which is why callers put it straight
// into a TmpVarGuard; null means the call failed or gave nothing.
KWO_VARIABLE *count_of(KWO_VARIABLE *self) {
  KWO_VARIABLE *res = nullptr;
  if (!KWO_ObjCallMethodByString("COUNT", sid(self), &res, 0, nullptr, nullptr) || !res) return nullptr;
  return res;
}

KWO_VARIABLE *coll_help(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  ensure_restored(sid(self));
  std::string name = str_of(argv[1]);
  // Pads short names to 15 characters but does not cut long ones. For a HASH named H with id 12
  // and 3 elements the line is H, 15 spaces, then HASH  <ID=12  NELEMENTS=3>.
  if (name.size() < 15) name.resize(15, ' ');
  TmpVarGuard c(count_of(self));
  if (!c.Get()) return KWO_StrToSTRING("");
  std::string line = name + " " + class_name(sid(self)) + "  <ID=" + std::to_string(sid(self)) +
                     "  NELEMENTS=" + std::to_string(long64_scalar(c.Get())) + ">";
  return str_tmp(line);
}

KWO_VARIABLE *coll_impliedprint(int, KWO_VARIABLE *argv[], char *) {
  ensure_restored(sid(argv[0]));
  return KWO_StrToSTRING("");
}

// An object is true when ISEMPTY answers 0. If the call fails the object counts as false, and
// coll_tilde correspondingly answers 1, so the two stay opposites.
KWO_VARIABLE *coll_istrue(int, KWO_VARIABLE *argv[], char *) {
  ensure_restored(sid(argv[0]));
  KWO_VARIABLE *res = nullptr;
  bool ok = KWO_ObjCallMethodByString("ISEMPTY", sid(argv[0]), &res, 0, nullptr, nullptr) && res;
  TmpVarGuard g(res);
  return KWO_GettmpInt(ok && long64_scalar(res) == 0 ? 1 : 0);
}

KWO_VARIABLE *coll_tilde(int, KWO_VARIABLE *argv[], char *) {
  ensure_restored(sid(argv[0]));
  KWO_VARIABLE *res = nullptr;
  bool ok = KWO_ObjCallMethodByString("ISEMPTY", sid(argv[0]), &res, 0, nullptr, nullptr) && res;
  TmpVarGuard g(res);
  return KWO_GettmpInt(!ok || long64_scalar(res) != 0 ? 1 : 0);
}

// Reports the collection as a one-dimensional array: the result is a one-element vector holding
// the count, or a scalar 0 if COUNT fails.
KWO_VARIABLE *coll_size(int, KWO_VARIABLE *argv[], char *) {
  ensure_restored(sid(argv[0]));
  TmpVarGuard c(count_of(argv[0]));
  if (!c.Get()) return KWO_GettmpInt(0);
  KWO_VARIABLE *r = nullptr;
  auto *d = reinterpret_cast<KWO_LONG64 *>(KWO_MakeTempVector(TYP_LONG64, 1, KWO_ARR_INI_ZERO, &r));
  d[0] = long64_scalar(c.Get());
  return r;
}

KWO_VARIABLE *coll_escape(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *s = argv[1];
  if (s->type != TYP_STRING) KWO_MessageVE_REQSTR(s, MSG_LONGJMP);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(s, &n, &data, 0);
  KWO_VARIABLE *res = nullptr;
  KWO_STRING *out;
  // An array argument gets a result of the same shape, filled in place; a scalar starts as an
  // empty temporary string.
  if (s->flags & VAR_ARRAY) out = reinterpret_cast<KWO_STRING *>(KWO_VarMakeTempFromTemplate(s, TYP_STRING, nullptr, &res, 1));
  else {
    res = KWO_StrToSTRING("");
    out = &res->value.str;
  }
  auto *in = reinterpret_cast<KWO_STRING *>(data);
  for (KWO_MEMINT i = 0; i < n; i++) {
    std::string t;
    for (int32_t k = 0; k < in[i].slen; k++) {
      char c = in[i].s[k];
      // Each listed character becomes two, a backslash and a letter or the character itself: a tab
      // (code 9) turns into \t and a quote into \". Other characters, further control codes
      // included, pass through unchanged.
      switch (c) {
        case 8: t += "\\b"; break;
        case 9: t += "\\t"; break;
        case 10: t += "\\n"; break;
        case 12: t += "\\f"; break;
        case 13: t += "\\r"; break;
        case '"': t += "\\\""; break;
        case '\\': t += "\\\\"; break;
        default: t += c;
      }
    }
    // Empty strings need no store because the result starts out empty.
    if (!t.empty()) {
      if (s->flags & VAR_ARRAY) KWO_StrStore(&out[i], t.c_str());
      else {
        // For a scalar the placeholder is thrown away and replaced. That leaves out pointing at a
        // released temporary, which is harmless only because a scalar has a single element and the
        // loop ends here.
        KWO_Deltmp(res);
        res = str_tmp(t);
      }
    }
  }
  return res;
}

KWO_VARIABLE *coll_tostring(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  CollectionWalk level("TOSTRING", sid(self));
  TmpVarGuard c(count_of(self));
  if (!c.Get()) return KWO_StrToSTRING("");
  KWO_LONG64 n = long64_scalar(c.Get());
  bool is_list = obj_isa(self, "LIST");
  // An empty collection is told apart by class, since there are no keys to look at; a non-empty
  // one is bracketed by the kind of keys found in the walk.
  if (n == 0) return KWO_StrToSTRING(is_list ? "[]" : "{}");
  std::vector<std::string> parts;
  bool keyed = false;
  ForeachWalk w;
  while (w.Next(sid(self))) {
    KWO_VARIABLE &key = w.key, &value = w.value;
    TmpVarGuard text;
    // A single object with a TOSTRING method writes itself, so nested collections come out nested.
    // The optional second argument goes only to _KWO$ for plain values and is not handed down to
    // such objects.
    if (value.type == TYP_OBJREF && n_elts(&value) == 1) {
      KWO_HVID vid = scalar_id(&value);
      KWO_VARIABLE *argsv[1] = {&value};
      if (vid && KWO_ObjValidate(vid, MSG_RET) && KWO_ObjHasMethodByHVID(vid, "TOSTRING"))
        text.Reset(call_fn("TOSTRING", vid, {}));
      else
        text.Reset(KWO_Variable_toString(1, argsv, nullptr));
    } else if (argc > 1) {
      text.Reset(call_routine("_KWO$", {&value, argv[1]}));
    } else {
      text.Reset(call_routine("_KWO$", {&value}));
    }
    std::string t = str_of(text.Get());
    // Only string keys are written, and one of them is enough to switch the whole text to braces.
    // Keys a and b with texts 1 and 2 give {a:1,b:2}, while integer keys 0 and 1 give [1,2].
    if (key.type == TYP_STRING) {
      parts.push_back(str_of(&key) + ":" + t);
      keyed = true;
    } else {
      parts.push_back(t);
    }
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); i++) joined += (i ? "," : "") + parts[i];
  return str_tmp(keyed ? "{" + joined + "}" : "[" + joined + "]");
}

// ---- subscripts inside an element

KWO_VARIABLE *range_tail(KWO_VARIABLE *isrange, int m) {
  // Drops the first m range flags, those of subscripts already used up: flags 0, 1, 0 with m = 1
  // leave 1, 0. Returns null when nothing would be left, so callers pass on a null argument rather
  // than an empty array.
  if (!(isrange->flags & VAR_ARRAY) || isrange->value.arr->n_elts <= m) return nullptr;
  std::vector<KWO_LONG64> v = long64_values(isrange);
  KWO_VARIABLE *r = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(
      KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(v.size()) - m, KWO_ARR_INI_ZERO, &r));
  for (size_t i = static_cast<size_t>(m); i < v.size(); i++) d[i - static_cast<size_t>(m)] = static_cast<KWO_LONG>(v[i]);
  return r;
}

// Decided by exclusion, so every type not named here counts as numeric.
bool is_numeric(int t) {
  return t != TYP_UNDEFINED && t != TYP_STRING && t != TYP_STRUCT && t != TYP_POINTER && t != TYP_OBJREF;
}

std::string self_type_name(KWO_VARIABLE *self) {
  TmpVarGuard t(call_routine("TYPENAME", {self}), self);
  return str_of(t.Get());
}

void check_scalar_range(KWO_VARIABLE *self, KWO_VARIABLE *sub) {
  if (sub->type == TYP_UNDEFINED) return;
  if (!(sub->flags & VAR_ARRAY) || sub->value.arr->n_elts != 3) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Not a range subscript.");
  // A scalar is treated as having the one index 0, also reachable as -1, so a range must start and
  // stop there with stride 1: 0, -1, 1 passes and 0, 1, 1 is refused. An undefined subscript was
  // let through above.
  std::vector<KWO_LONG64> v = long64_values(sub);
  if ((v[0] != 0 && v[0] != -1) || (v[1] != 0 && v[1] != -1) || v[2] != 1)
    KWO_Message(KWO_M_COLLECTION_BAD_SUBSCRIPT, MSG_LONGJMP, self_type_name(self).c_str());
}

// One subscript against a limit: range indices, clamped index arrays, or one
// checked scalar (scalar set).
std::vector<KWO_LONG64> dim_subscript(KWO_VARIABLE *t, bool range, KWO_VARIABLE *sub, KWO_LONG64 limit, bool &scalar) {
  scalar = false;
  std::vector<KWO_LONG64> out;
  if (range) {
    // range_indices fills bad with the index to report when it returns false.
    KWO_LONG64 bad;
    if (!range_indices(sub, limit, out, bad))
      KWO_Message(KWO_M_VARIABLE_BAD_INDEX, MSG_LONGJMP, self_type_name(t).c_str(), static_cast<long long>(bad));
    return out;
  }
  out = long64_values(sub);
  if (sub->flags & VAR_ARRAY) {
    // Index arrays are clamped, not refused: with a limit of 5, the indices -2, 3, 9 become 0, 3,
    // 4. A negative entry does not count from the end here, as it does for a scalar.
    for (KWO_LONG64 &p : out) p = p < 0 ? 0 : (p >= limit ? limit - 1 : p);
    return out;
  }
  KWO_LONG64 p = out[0];
  // A scalar may run from -limit to limit - 1: with a limit of 5, -1 becomes 4 and 5 is an error.
  if (p < -limit || p >= limit)
    KWO_Message(KWO_M_VARIABLE_BAD_INDEX, MSG_LONGJMP, self_type_name(t).c_str(), static_cast<long long>(p));
  if (p < 0) p += limit;
  out[0] = p;
  scalar = true;
  return out;
}

// The selected elements as flat offsets into the array, in the order of the result, with the
// result's shape in dims. Rank 0 stands for one scalar element, and dims is then empty.
struct IndexList {
  int rank = 0;
  std::vector<KWO_MEMINT> dims;
  std::vector<KWO_LONG64> idx;
};

void bad_size(KWO_VARIABLE *t) { KWO_Message(KWO_M_VARIABLE_BAD_SIZE, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(t->type)); }

IndexList array_indices(KWO_VARIABLE *t, const std::vector<KWO_LONG> &flags, KWO_VARIABLE *subs[], int k,
                        KWO_VARIABLE *v) {
  KWO_ARRAY *a = t->value.arr;
  KWO_LONG64 N = a->n_elts;
  // A structure value carries array storage even when it is single, so one with at most one
  // element is treated as a scalar.
  bool v_array = v && (v->flags & VAR_ARRAY) && !(v->type == TYP_STRUCT && v->value.arr->n_elts <= 1);
  KWO_LONG64 v_n = v ? n_elts(v) : 0;
  IndexList L;
  // Dimensions past the array's own count as 1, so additional scalar subscripts are accepted only
  // as 0 or -1.
  auto dim = [&](int i) -> KWO_LONG64 { return i < a->n_dim ? a->dim[i] : 1; };
  // A lone subscript runs over the whole array as if it were flat, whatever its number of
  // dimensions.
  if (k == 1) {
    bool sc;
    L.idx = dim_subscript(t, flags[0] != 0, subs[0], N, sc);
    if (!sc) {
      L.rank = 1;
      L.dims = {static_cast<KWO_MEMINT>(L.idx.size())};
      if (v_array && v_n != static_cast<KWO_LONG64>(L.idx.size())) bad_size(t);
    }
    return L;
  }
  std::vector<std::vector<KWO_LONG64>> conv(static_cast<size_t>(k));
  std::vector<bool> sc(static_cast<size_t>(k));
  bool all_index = true, any_array = false;
  for (int i = 0; i < k; i++) {
    bool s;
    conv[static_cast<size_t>(i)] = dim_subscript(t, flags[static_cast<size_t>(i)] != 0, subs[i], dim(i), s);
    sc[static_cast<size_t>(i)] = s;
    if (s || flags[static_cast<size_t>(i)]) all_index = false;
    if (!s) any_array = true;
  }
  // With nothing but index arrays, the subscripts are paired up element by element instead of
  // forming a grid, so they need equal lengths, and the result takes the shape of the first one.
  if (all_index) {
    size_t m = conv[0].size();
    for (auto &c : conv)
      if (c.size() != m) KWO_Message(KWO_M_LIST_BAD_ARRAY_SUBSCRIPTS, MSG_LONGJMP);
    L.rank = subs[0]->value.arr->n_dim;
    for (int d = 0; d < L.rank; d++) L.dims.push_back(subs[0]->value.arr->dim[d]);
    if (v_array && v_n != static_cast<KWO_LONG64>(m)) bad_size(t);
    L.idx.resize(m);
    for (size_t j = 0; j < m; j++) {
      KWO_LONG64 x = 0;
      // Builds the offset from the last dimension down. In a 3 by 4 array the pair (2,3) gives x =
      // 3, then 2 + 3 * 3 = 11.
      for (int i = k - 1; i >= 0; i--) x = conv[static_cast<size_t>(i)][j] + dim(i) * x;
      L.idx[j] = x;
    }
    return L;
  }
  // As soon as a range or an index array is mixed with other kinds, the result is the grid of all
  // combinations, one dimension per subscript. In a 3 by 4 array, 0:1 with 1:2 starts as 0, 1 and
  // becomes 3, 4, 6, 7, the first subscript varying fastest as in storage.
  if (any_array) {
    L.rank = k;
    L.idx = conv[0];
    KWO_LONG64 stride = dim(0);
    L.dims.push_back(static_cast<KWO_MEMINT>(conv[0].size()));
    for (int i = 1; i < k; i++) {
      std::vector<KWO_LONG64> next;
      next.reserve(L.idx.size() * conv[static_cast<size_t>(i)].size());
      for (KWO_LONG64 s : conv[static_cast<size_t>(i)])
        for (KWO_LONG64 x : L.idx) next.push_back(x + stride * s);
      L.idx.swap(next);
      L.dims.push_back(static_cast<KWO_MEMINT>(conv[static_cast<size_t>(i)].size()));
      stride *= dim(i);
    }
    if (v_array && v_n != static_cast<KWO_LONG64>(L.idx.size())) bad_size(t);
    return L;
  }
  // All subscripts are scalars and no array is being stored, so rank stays 0: in a 3 by 4 array,
  // [2,1] is 2 + 1 * 3 = 5.
  if (!v_array) {
    KWO_LONG64 x = 0, stride = 1;
    for (int i = 0; i < k; i++) {
      x += conv[static_cast<size_t>(i)][0] * stride;
      stride *= dim(i);
    }
    L.idx = {x};
    return L;
  }
  // An array assigned at a position: its block starts there.
  int D = a->n_dim;
  // Sized for the larger of D and k, so dimensions without a subscript start at 0.
  std::vector<KWO_LONG64> start(static_cast<size_t>(std::max(D, k)), 0);
  for (int i = 0; i < k; i++) start[static_cast<size_t>(i)] = conv[static_cast<size_t>(i)][0];
  int vr = v->value.arr->n_dim;
  int p = std::min(vr, D);
  // The block must fit in every dimension it covers; this is checked before any offset is made,
  // since the offsets themselves are not checked again.
  for (int i = 0; i < p; i++)
    if (start[static_cast<size_t>(i)] + v->value.arr->dim[i] > dim(i))
      KWO_Message(KWO_M_VARIABLE_BAD_SUBSCRIPT, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(t->type));
  L.rank = p;
  if (p == 1 && D >= 1) {
    for (KWO_LONG64 j = 0; j < v->value.arr->dim[0]; j++) L.idx.push_back(start[0] + j);
  } else {
    // Grows the block one dimension at a time. A 2 by 2 value stored at [1,2] of a 4 by 4 array
    // starts as 1, 2 and becomes 9, 10, 13, 14.
    L.idx = {0};
    KWO_LONG64 stride = 1;
    std::vector<KWO_LONG64> base;
    for (int i = 0; i < p; i++) {
      std::vector<KWO_LONG64> next;
      for (KWO_LONG64 j = 0; j < v->value.arr->dim[i]; j++)
        for (KWO_LONG64 x : L.idx) next.push_back(x + stride * (start[static_cast<size_t>(i)] + j));
      L.idx.swap(next);
      stride *= dim(i);
    }
  }
  for (int i = 0; i < p; i++) L.dims.push_back(v->value.arr->dim[i]);
  // Subscripts beyond the block's own rank move it as a whole. A vector of 2 stored at [1,2] of a
  // 4 by 4 array has offsets 1, 2, and the second subscript adds 2 * 4, giving 9, 10.
  KWO_LONG64 off = 0, stride = 1;
  for (int i = 0; i < p; i++) stride *= dim(i);
  for (size_t i = static_cast<size_t>(p); i < start.size(); i++) {
    off += start[i] * stride;
    stride *= dim(static_cast<int>(i));
  }
  for (KWO_LONG64 &x : L.idx) x += off;
  return L;
}

KWO_VARIABLE *fetch_array(KWO_VARIABLE *t, const std::vector<KWO_LONG> &flags, KWO_VARIABLE *subs[], int k) {
  IndexList L = array_indices(t, flags, subs, k, nullptr);
  KWO_ARRAY *a = t->value.arr;
  KWO_STRUCTDEF *sdef = t->type == TYP_STRUCT ? t->value.s.sdef : nullptr;
  KWO_VARIABLE *res = nullptr;
  UCHAR *out;
  if (L.rank == 0) {
    if (t->type == TYP_STRUCT) {
      KWO_MEMINT one = 1;
      out = reinterpret_cast<UCHAR *>(KWO_MakeTempStruct(sdef, 1, &one, &res, 1));
    } else {
      // A scalar result keeps its element inside the variable itself, so out points at the value
      // field, cleared first. VAR_DYNAMIC tells the release code that the string's storage belongs
      // to this variable.
      res = KWO_Gettmp();
      res->type = t->type;
      out = reinterpret_cast<UCHAR *>(&res->value);
      std::memset(out, 0, 16);
      if (t->type == TYP_STRING) res->flags |= VAR_DYNAMIC;
    }
  } else if (t->type == TYP_STRUCT) {
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempStruct(sdef, L.rank, L.dims.data(), &res, 1));
  } else {
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(t->type, L.rank, L.dims.data(), KWO_ARR_INI_ZERO, &res));
  }
  TmpVarGuard g(res);
  // The result slots are new, hence no release of old contents; strings, references and structures
  // are duplicated, so the result does not depend on the collection afterwards.
  for (size_t j = 0; j < L.idx.size(); j++)
    copy_element(t->type, sdef, a->elt_len, out + j * a->elt_len, a->data + L.idx[j] * a->elt_len, false);
  // Boolean is a flag on a byte variable, not a type, so it has to be carried over by hand.
  if (t->type == TYP_BYTE && (t->flags & VAR_BOOLEAN)) res->flags |= VAR_BOOLEAN;
  return g.Release();
}

void store_array(KWO_VARIABLE *self, KWO_VARIABLE *t, KWO_VARIABLE *v, const std::vector<KWO_LONG> &flags,
                 KWO_VARIABLE *subs[], int k) {
  TmpVarGuard conv;
  KWO_VARIABLE *val = v;
  // Structures, pointers and objects are not converted: the type must be the same, and a
  // structure's definition must be identical or match. Other values are converted to the array's
  // type, so storing never changes it.
  if (t->type == TYP_STRUCT || t->type == TYP_POINTER || t->type == TYP_OBJREF) {
    if (v->type != t->type)
      KWO_Message(KWO_M_COLLECTION_INCOMPATIBLE_TYPE, MSG_LONGJMP, KWO_TypeNameFunc(v->type), KWO_VarName(v));
    if (t->type == TYP_STRUCT && v->value.s.sdef != t->value.s.sdef && !KWO_StructDefsMatch(v->value.s.sdef, t->value.s.sdef))
      KWO_Message(KWO_M_COLLECTION_INCOMPATIBLE_TYPE, MSG_LONGJMP, "Structure", KWO_VarName(v));
  } else if (t->type == TYP_STRING && v->type != TYP_STRING) {
    TmpVarGuard ip(KWO_GettmpLong(v->type == TYP_BYTE ? 1 : 0));
    conv.InitWithOriginal(call_routine("STRING", {v}, {{"IMPLIED_PRINT", ip.Get()}}), v);
    val = conv.Get();
  } else if (v->type != t->type) {
    conv.InitWithOriginal(KWO_VarTypeConvert(v, t->type), v);
    val = conv.Get();
  }
  // Subscripts and sizes are checked here, after conversion and before the first write, so a
  // refused assignment leaves the array untouched.
  IndexList L = array_indices(t, flags, subs, k, val);
  // The old elements go once every element is stored.
  kwo_heap::StoreHold hold;
  KWO_ARRAY *a = t->value.arr;
  KWO_STRUCTDEF *sdef = t->type == TYP_STRUCT ? t->value.s.sdef : nullptr;
  KWO_MEMINT vn;
  char *vd;
  KWO_VarGetData(val, &vn, &vd, 0);
  // A single value is repeated over all selected elements by reading source element 0 each time.
  // With an array value, array_indices has already made sure that it has one element per offset.
  bool v_array = (val->flags & VAR_ARRAY) && vn > 1;
  if (L.rank == 0) v_array = false;
  for (size_t j = 0; j < L.idx.size(); j++) {
    const UCHAR *src = reinterpret_cast<UCHAR *>(vd) + (v_array ? static_cast<KWO_MEMINT>(j) : 0) * a->elt_len;
    copy_element(t->type, sdef, a->elt_len, a->data + L.idx[j] * a->elt_len, src, true);
  }
  (void)self;
}

struct ElementP {
  KWO_VARIABLE *e;
};

// The element is reached through a scalar pointer to its heap variable. What comes back is the
// address of the value inside that variable, not a copy, so changes through it change the
// collection and the caller must not free it.
KWO_VARIABLE *element_of(KWO_VARIABLE *p) {
  if (p->type != TYP_POINTER) KWO_Message(KWO_M_REQPTR, MSG_LONGJMP, "P");
  if (p->flags & VAR_NOT_SCALAR) KWO_Message(KWO_M_NOTSCALAR, MSG_LONGJMP, "P");
  KWO_HEAPVAR *hv = p->value.hvid ? KWO_HeapVarHashFind(p->value.hvid) : nullptr;
  if (!hv) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Null pointer error.");
  return &hv->value;
}

// The first flag belongs to the subscript that chose the element and is left out. The callers then
// resize the result to k, so that missing flags read as 0, meaning not a range.
std::vector<KWO_LONG> tail_flags(KWO_VARIABLE *isrange) {
  std::vector<KWO_LONG64> v = long64_values(isrange);
  return std::vector<KWO_LONG>(v.size() > 1 ? v.begin() + 1 : v.end(), v.end());
}

void drop_unit_dims(KWO_VARIABLE *r) {
  // Lowers only the dimension count, which leaves the element total right because the dimensions
  // dropped are 1. Shape 3, 1, 1 becomes 3, while 1, 3 stays as it is.
  if (!r || !(r->flags & VAR_ARRAY) || (r->flags & VAR_FILE)) return;
  KWO_ARRAY *a = r->value.arr;
  while (a->n_dim >= 2 && a->dim[a->n_dim - 1] == 1) a->n_dim--;
}

// An object array addressed with more subscripts than it has dimensions:
// when its first subscripts select one element holding an object of the
// overloading base class, that object's id (the rest of the subscripts are
// its own); otherwise 0, after checking that all subscripts together select
// the same elements as the array's own ones.
KWO_HVID object_beyond_dims(KWO_VARIABLE *t, const std::vector<KWO_LONG> &flags, KWO_VARIABLE *subs[], int k) {
  if (t->type != TYP_OBJREF) return 0;
  int d = t->value.arr->n_dim;
  if (k <= d) return 0;
  // Resolved with the first d subscripts alone, to see whether they settle on a single object.
  IndexList own = array_indices(t, flags, subs, d, nullptr);
  if (own.idx.size() == 1) {
    KWO_HVID id;
    std::memcpy(&id, t->value.arr->data + own.idx[0] * static_cast<KWO_MEMINT>(sizeof id), sizeof id);
    // A borrowed view of the id for the class test; no reference is counted for it.
    KWO_VARIABLE probe{};
    probe.type = TYP_OBJREF;
    probe.value.hvid = id;
    if (id && obj_isa(&probe, "KWO_OBJECT")) return id;
  }
  // Each additional dimension has size 1, so a scalar 0 there changes nothing. An additional index
  // array 0, 0 beside a range would list the elements twice, and that difference is refused.
  IndexList all = array_indices(t, flags, subs, k, nullptr);
  if (all.idx != own.idx) {
    std::string text = std::string("Attempt to subscript ") + KWO_TYPE_PLAIN_NAME(t->type) + " array is out of range.";
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, text.c_str());
  }
  return 0;
}

void coll_brackets_left_array(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0], *value = argv[3];
  KWO_VARIABLE *e = element_of(argv[1]);
  // Six arguments come before the subscripts: the object is at 0, the pointer to the element at 1,
  // the value at 3 and the range flags at 4.
  int k = argc - 6;
  KWO_VARIABLE **subs = argv + 6;
  TmpVarGuard rt(range_tail(argv[4], 1));
  // A single object takes over all remaining subscripts through its own method, so h[key, i, j] =
  // value acts on the element as obj[i, j] = value.
  if (e->type == TYP_OBJREF && !(e->flags & VAR_NOT_SCALAR) && obj_isa(e, "KWO_OBJECT")) {
    std::vector<KWO_VARIABLE *> args = {e, value, rt.Get()};
    for (int i = 0; i < k; i++) args.push_back(subs[i]);
    if (!KWO_ObjCallMethodByString("_OVERLOADBRACKETSLEFTSIDE", e->value.hvid, nullptr, static_cast<int>(args.size()),
                                   args.data(), nullptr))
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Problem calling _OVERLOADBRACKETSLEFTSIDE.");
    return;
  }
  std::vector<KWO_LONG> flags = tail_flags(argv[4]);
  flags.resize(static_cast<size_t>(k), 0);
  if (e->flags & VAR_ARRAY) {
    if (KWO_HVID obj = object_beyond_dims(e, flags, subs, k)) {
      // The subscripts past the array's own dimensions belong to the object there.
      int d = e->value.arr->n_dim;
      // The temporary reference gets a count of its own, so that releasing it after the call does
      // not take away the one held by the array.
      KWO_HeapIncrRefCount(&obj, 1);
      TmpVarGuard ref(KWO_GettmpObjRef(obj));
      // Skips the flag of the key and those of the d subscripts that picked the object. With a
      // vector element and h[key, 2, 5], the 2 selects the object and only the 5 is passed on.
      TmpVarGuard tail(range_tail(argv[4], 1 + d));
      std::vector<KWO_VARIABLE *> args = {ref.Get(), value, tail.Get()};
      for (int i = d; i < k; i++) args.push_back(subs[i]);
      if (!KWO_ObjCallMethodByString("_OVERLOADBRACKETSLEFTSIDE", obj, nullptr, static_cast<int>(args.size()),
                                     args.data(), nullptr))
        KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Problem calling _OVERLOADBRACKETSLEFTSIDE.");
      return;
    }
    store_array(self, e, value, flags, subs, k);
    return;
  }
  // For a scalar element the subscripts are only checked, since each can mean nothing but the one
  // value; index arrays pass without a look at their contents.
  for (int i = 0; i < k; i++) {
    if (!is_numeric(subs[i]->type))
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP,
                  (std::string("Invalid array index of type ") + KWO_TYPE_PLAIN_NAME(subs[i]->type)).c_str());
    if (flags[static_cast<size_t>(i)]) check_scalar_range(self, subs[i]);
    else if (!(subs[i]->flags & VAR_ARRAY)) {
      KWO_LONG64 x = long64_scalar(subs[i]);
      if (x != 0 && x != -1) KWO_Message(KWO_M_COLLECTION_BAD_SUBSCRIPT, MSG_LONGJMP, self_type_name(self).c_str());
    }
  }
  // The whole element is replaced, so unlike in store_array it can change its type.
  StoredVar fresh(value);
  KWO_VarMove(e, fresh.var());
  if (e->type == TYP_UNDEFINED) e->flags = VAR_NULL;
}

KWO_VARIABLE *coll_brackets_right_array(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  KWO_VARIABLE *e = element_of(argv[1]);
  // Four arguments come before the subscripts on this side, with the range flags at 2, so the
  // offsets differ from those in coll_brackets_left_array.
  int k = argc - 4;
  KWO_VARIABLE **subs = argv + 4;
  TmpVarGuard rt(range_tail(argv[2], 1));
  KWO_VARIABLE *res = nullptr;
  if (e->type == TYP_OBJREF && !(e->flags & VAR_NOT_SCALAR) && obj_isa(e, "KWO_OBJECT")) {
    std::vector<KWO_VARIABLE *> args = {rt.Get()};
    for (int i = 0; i < k; i++) args.push_back(subs[i]);
    if (!KWO_ObjCallMethodByString("_OVERLOADBRACKETSRIGHTSIDE", e->value.hvid, &res, static_cast<int>(args.size()),
                                   args.data(), nullptr))
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Problem calling _OVERLOADBRACKETSRIGHTSIDE.");
  } else if (e->flags & VAR_ARRAY) {
    std::vector<KWO_LONG> flags = tail_flags(argv[2]);
    flags.resize(static_cast<size_t>(k), 0);
    if (KWO_HVID obj = object_beyond_dims(e, flags, subs, k)) {
      int d = e->value.arr->n_dim;
      TmpVarGuard tail(range_tail(argv[2], 1 + d));
      std::vector<KWO_VARIABLE *> args = {tail.Get()};
      for (int i = d; i < k; i++) args.push_back(subs[i]);
      if (!KWO_ObjCallMethodByString("_OVERLOADBRACKETSRIGHTSIDE", obj, &res, static_cast<int>(args.size()),
                                     args.data(), nullptr))
        KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Problem calling _OVERLOADBRACKETSRIGHTSIDE.");
    } else {
      res = fetch_array(e, flags, subs, k);
    }
  } else {
    if (k < 1) return call_routine("TEMPORARY", {e});
    std::vector<KWO_LONG> flags = tail_flags(argv[2]);
    flags.resize(static_cast<size_t>(k), 0);
    // Stays true only if every subscript is an index array, which selects the paired form below
    // instead of the grid, the same split that array_indices makes for arrays.
    bool all_index = true;
    for (int i = 0; i < k; i++) {
      if (!is_numeric(subs[i]->type))
        KWO_Message(KWO_M_COLLECTION_BAD_SUBSCRIPT_TYPE, MSG_LONGJMP, self_type_name(self).c_str());
      if (flags[static_cast<size_t>(i)]) {
        check_scalar_range(self, subs[i]);
        all_index = false;
      } else if (!(subs[i]->flags & VAR_ARRAY)) {
        KWO_LONG64 x = long64_scalar(subs[i]);
        if (x != 0 && x != -1) KWO_Message(KWO_M_COLLECTION_BAD_SUBSCRIPT, MSG_LONGJMP, self_type_name(self).c_str());
        all_index = false;
      }
    }
    std::vector<KWO_MEMINT> shape;
    if (all_index) {
      KWO_MEMINT m = n_elts(subs[0]);
      for (int i = 1; i < k; i++)
        if (n_elts(subs[i]) != m) KWO_Message(KWO_M_COLLECTION_BAD_SUBSCRIPT_ARRAYS, MSG_LONGJMP);
      for (int d = 0; d < subs[0]->value.arr->n_dim; d++) shape.push_back(subs[0]->value.arr->dim[d]);
    } else {
      // One dimension per subscript: an index array gives its length, a scalar or a range gives 1.
      // A three-element index array followed by 0 makes 3 by 1, which drop_unit_dims reduces to 3,
      // and a lone 0 gives a one-element array.
      for (int i = 0; i < k; i++)
        shape.push_back(!flags[static_cast<size_t>(i)] && (subs[i]->flags & VAR_ARRAY) ? n_elts(subs[i]) : 1);
    }
    KWO_MEMINT total = 1;
    for (KWO_MEMINT d : shape) total *= d;
    KWO_VARIABLE *r = nullptr;
    KWO_MEMINT esz = KWO_TypeSizeFunc(e->type);
    UCHAR *out;
    if (e->type == TYP_STRUCT) out = reinterpret_cast<UCHAR *>(KWO_MakeTempStruct(e->value.s.sdef, static_cast<int>(shape.size()), shape.data(), &r, 1));
    else out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(e->type == TYP_UNDEFINED ? static_cast<int>(TYP_BYTE) : static_cast<int>(e->type),
                                                            static_cast<int>(shape.size()), shape.data(), KWO_ARR_INI_ZERO, &r));
    TmpVarGuard g(r);
    // The element is a scalar, so its data is the value field itself and each result slot gets a
    // copy of that one value.
    const UCHAR *src = reinterpret_cast<const UCHAR *>(&e->value);
    // An undefined element has nothing to copy: the result is a byte array left at zero.
    for (KWO_MEMINT j = 0; j < total && e->type != TYP_UNDEFINED; j++)
      copy_element(e->type, nullptr, esz, out + j * esz, src, false);
    res = g.Release();
  }
  // Applies to all the routes above except the early return, so an array that came from an
  // object's own method loses its trailing unit dimensions too.
  drop_unit_dims(res);
  return res;
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// The two numbers are the least and greatest argument counts, with the object itself included. The
// bracket method's 4 to 11 covers its four leading arguments and up to seven subscripts, so they
// must change together with the argv offsets in the code.
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(guarded<coll_escape>), "COLLECTION::ESCAPESPECIALCHARS", 2, 2, 0, nullptr},
    {FN(guarded<coll_init>), "COLLECTION::INIT", 1, 65535, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(guarded<coll_isempty>), "COLLECTION::ISEMPTY", 1, 1, 0, nullptr},
    {FN(guarded<coll_tostring>), "COLLECTION::TOSTRING", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(guarded<coll_comparestructs>), "COLLECTION::_COMPARESTRUCTS", 3, 3, 0, nullptr},
    {FN(guarded<coll_comparevalues>), "COLLECTION::_COMPAREVALUES", 3, 3, 0, nullptr},
    {FN(guarded<coll_brackets_right_array>), "COLLECTION::_OVERLOADBRACKETSRIGHTSIDEARRAY", 4, 11, 0, nullptr},
    {FN(guarded<coll_help>), "COLLECTION::_OVERLOADHELP", 2, 2, 0, nullptr},
    {FN(guarded<coll_impliedprint>), "COLLECTION::_OVERLOADIMPLIEDPRINT", 2, 2, 0, nullptr},
    {FN(guarded<coll_istrue>), "COLLECTION::_OVERLOADISTRUE", 1, 1, 0, nullptr},
    {FN(guarded<coll_size>), "COLLECTION::_OVERLOADSIZE", 1, 1, 0, nullptr},
    {FN(guarded<coll_tilde>), "COLLECTION::_OVERLOADTILDE", 1, 1, 0, nullptr},
};
// The left-side method has six leading arguments, so its limits of 6 and 13 allow the same seven
// subscripts as on the right side.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(guarded<nothing>), "COLLECTION__DEFINE", 0, 0, 0, nullptr},
    {FN(guarded<nothing>), "COLLECTION::CLEANUP", 1, 1, 0, nullptr},
    {FN(guarded<coll_brackets_left_array>), "COLLECTION::_OVERLOADBRACKETSLEFTSIDEARRAY", 6, 13, 0, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_collection_methods() {
  // The second argument is 1 for the table of functions and 0 for the table of procedures.
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  register_hash_methods();
  register_list_methods();
  register_print_methods();
  register_toarray_methods();
  register_tolist_method();
  register_func_methods();
  register_list_func_methods();
  register_save_methods();
}
