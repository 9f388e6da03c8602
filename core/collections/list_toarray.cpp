// LIST::TOARRAY: the elements of a list as one array. The stages: keyword
// checks, the result type (the first element's, or promoted over all, or
// given by TYPE), MISSING made of the result type, the result's shape, and
// one pass that writes each element's values at the positions of its slot.
// Nested lists are converted through their own TOARRAY method.
#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "objects/collection_store.h"

using namespace kwo_coll;

namespace {

// BOOLEAN is BYTE with bit 0x80 added: 129 & 0x7f = 1, the code type_from_keyword gives for BYTE.
// Masking therefore yields the storage type, and the bit says that the result must carry
// VAR_BOOLEAN.
constexpr int kBoolean = 129;

// Code 0, which element_code returns for an element without a type, counts as simple too, and so
// does 129. Undefined elements therefore pass the type tests of a simple result and are dealt with
// when shapes are worked out.
bool simple(int t) { return t != TYP_STRUCT && t != TYP_POINTER && t != TYP_OBJREF; }

const char *type_name(int t) { return t == kBoolean ? "BOOLEAN" : KWO_TYPE_PLAIN_NAME(t & 0x7f); }

// The keyword values after list_toarray has checked them. A DIMENSION above 0 goes with transpose
// false and missing null, so the stages below never have to combine them.
struct Settings {
  bool promote = false, implied = false, transpose = false;
  KWO_LONG dimension = 0;
  KWO_VARIABLE *missing = nullptr;  // defined MISSING or null
};

[[noreturn]] void cant_convert(int type, KWO_LONG64 i) {
  KWO_Message(KWO_M_LIST_CANT_CONVERT, MSG_LONGJMP, type_name(type), static_cast<int>(i));
  // Reached only if the message call came back; it keeps the [[noreturn]] promise, on which
  // callers rely by having no return after this call.
  std::abort();
}

std::vector<KWO_VARIABLE *> cells(stdListObj *s) {
  std::vector<KWO_VARIABLE *> out;
  out.reserve(static_cast<size_t>(s->count()));
  for (StoredVar &v : s->nodes()) out.push_back(v.var());
  return out;
}

// The scalar test comes before the class test: an array of object references is treated as plain
// OBJREF data, even when its elements are lists.
bool is_list(KWO_VARIABLE *v) { return v->type == TYP_OBJREF && !(v->flags & VAR_NOT_SCALAR) && obj_isa(v, "LIST"); }

int choose_type(stdListObj *s, const Settings &st);

// Returns 0 for an element that has no say in the result type: an undefined value or an empty
// nested list. A nested list with elements is asked for its own result type under the same
// settings, so an error inside it is raised from here.
int element_code(KWO_VARIABLE *v, const Settings &st) {
  if (v->type == TYP_UNDEFINED) return 0;
  if (is_list(v)) {
    stdListObj *n = list_store(v);
    return n->count() == 0 ? 0 : choose_type(n, st);
  }
  if (v->type == TYP_BYTE && (v->flags & VAR_BOOLEAN)) return kBoolean;
  return v->type;
}

// Gives 0 only for a null or empty list; otherwise the answer is a usable code, with BOOLEAN as
// 129, or an error is raised. It calls itself through element_code for nested lists.
int choose_type(stdListObj *s, const Settings &st) {
  if (!s || s->count() == 0) return 0;
  kwo::WalkLevel level("list element type", s);
  std::vector<KWO_VARIABLE *> el = cells(s);
  std::vector<int> codes;
  for (KWO_VARIABLE *v : el) codes.push_back(element_code(v, st));
  int r = 0;
  bool b = false;
  if (st.promote) {
    for (int c : codes) {
      if (c == 0) continue;
      // One string settles the promotion: nothing later can change the type, so the remaining
      // codes are not looked at.
      if (c == TYP_STRING) {
        r = TYP_STRING;
        b = false;
        break;
      }
      int e = c & 0x7f;
      bool eb = (c & 0x80) != 0;
      if (r == 0) {
        r = e;
        b = eb;
      } else {
        // BOOLEAN survives only while each typed element is BOOLEAN. Codes 129, 129 keep b true;
        // 129 followed by 4 makes it false and leaves the type to the table.
        b = b && eb;
        // The table is consulted only for two simple types. With a structure, pointer or object in
        // the pair r keeps the earlier type, and the loop over codes below decides whether the
        // mismatch is an error.
        if (simple(r) && simple(e)) r = KWO_BinOpResultType[KWO_BINOP_PAIR(e, r)];
      }
    }
  } else {
    // Without promotion the first element that has a type decides. Codes 0, 129, 4 give r = 1 and
    // b = true, hence BOOLEAN.
    for (int c : codes)
      if (c) {
        r = c & 0x7f;
        b = (c & 0x80) != 0;
        break;
      }
  }
  // With IMPLIED and a text result no element is refused here, since as_type turns values of other
  // types into text through implied_strings.
  if (!(st.implied && r == TYP_STRING)) {
    // No element had a type, as in a list of undefined values. Only MISSING can supply one; the
    // message leaves the function, so st.missing is not null on the next line.
    if (r == 0) {
      if (!st.missing) KWO_Message(KWO_M_LIST_NO_NULL_ARRAY, MSG_LONGJMP);
      r = st.missing->type;
      b = st.missing->type == TYP_BYTE && (st.missing->flags & VAR_BOOLEAN);
    }
    // For a simple result any simple code fits, 0 included. For the others the code must be equal,
    // so an undefined element (0) in a list of structures needs MISSING.
    for (size_t i = 0; i < codes.size(); i++) {
      int e = codes[i] & 0x7f;
      bool ok = simple(r) ? simple(e) : e == r;
      if (ok) continue;
      // An element that does not fit will be replaced by MISSING, so what matters is whether
      // MISSING fits. That answer is the same for each element, hence one test and the break.
      if (st.missing) {
        bool mok = simple(r) ? simple(st.missing->type) : st.missing->type == r;
        if (!mok) KWO_Message(KWO_M_LIST_FAILED_MISSING_CONVERT, MSG_LONGJMP, type_name(r));
        break;
      }
      cant_convert(b && r == TYP_BYTE ? kBoolean : r, static_cast<KWO_LONG64>(i));
    }
  }
  return (r == TYP_BYTE && b) ? kBoolean : r;
}

// The counterpart of choose_type's last loop for a type given by TYPE. With MISSING, misfits are
// replaced later, so nothing is refused here. A nested list is judged by its contents and not as
// an object, and the index in a message counts within the list being walked.
void check_type(stdListObj *s, int type, const Settings &st) {
  if (st.missing || (type == TYP_STRING && st.implied)) return;
  kwo::WalkLevel level("list element check", s);
  KWO_LONG64 i = 0;
  for (KWO_VARIABLE *v : cells(s)) {
    if (is_list(v)) {
      check_type(list_store(v), type, st);
    } else {
      int e = v->type;
      bool ok = (type == kBoolean || simple(type)) ? simple(e) : e == type;
      if (!ok) cant_convert(type, i);
    }
    i++;
  }
}

// ---- structure definitions

bool defs_equal(KWO_STRUCTDEF *a, KWO_STRUCTDEF *b) {
  // A null definition matches nothing, not even another null. The same pointer matches without a
  // walk over the tags.
  if (!a || !b) return false;
  if (a == b) return true;
  if (a->id != b->id) return false;
  int n = KWO_StructNumTags(a);
  if (n != KWO_StructNumTags(b)) return false;
  for (int t = 0; t < n; t++) {
    KWO_VARIABLE *va = nullptr, *vb = nullptr;
    KWO_StructTagInfoByIndex(a, t, MSG_RET, &va);
    KWO_StructTagInfoByIndex(b, t, MSG_RET, &vb);
    if (a->tags[t].id != b->tags[t].id || va->type != vb->type) return false;
    if (va->type == TYP_STRUCT && !defs_equal(va->value.s.sdef, vb->value.s.sdef)) return false;
    // Element counts are compared, not dimensions: a tag of [2,3] matches a tag of [6].
    if (n_elts(va) != n_elts(vb)) return false;
  }
  return true;
}

// Searches depth first in list order. Nested calls get a null MISSING, because otherwise an empty
// nested list would answer with MISSING's definition and hide a structure further on. MISSING is
// the last resort of the outer call alone.
KWO_STRUCTDEF *first_def(stdListObj *s, KWO_VARIABLE *missing) {
  for (KWO_VARIABLE *v : cells(s)) {
    if (v->type == TYP_STRUCT) return v->value.s.sdef;
    if (is_list(v)) {
      KWO_STRUCTDEF *d = first_def(list_store(v), nullptr);
      if (d) return d;
    }
  }
  return missing && missing->type == TYP_STRUCT ? missing->value.s.sdef : nullptr;
}

void check_defs(stdListObj *s, KWO_STRUCTDEF *def) {
  // Null means no structure was found at any depth; list_toarray raises the error for that when it
  // is about to make the result.
  if (!def) return;
  KWO_LONG64 i = 0;
  for (KWO_VARIABLE *v : cells(s)) {
    if (is_list(v)) {
      check_defs(list_store(v), def);
      continue;
    }
    if (v->type != TYP_STRUCT || !defs_equal(v->value.s.sdef, def))
      KWO_Message(KWO_M_LIST_INCOMPATIBLE_STRUCT, MSG_LONGJMP, static_cast<int>(i));
    i++;
  }
}

// ---- implied-print text

std::string joined_implied(KWO_VARIABLE *v) {
  // The lines are joined with nothing between them, so a value that prints over several lines
  // still fills one string.
  std::string out;
  for (const std::string &l : implied_print(v, true)) out += l;
  return out;
}

KWO_VARIABLE *implied_strings(KWO_VARIABLE *v) {
  // The result can be v itself or a new temporary, so callers hand both pointers to their guard.
  if (v->type == TYP_STRING) return v;
  KWO_MEMINT n = n_elts(v);
  KWO_VARIABLE *r = nullptr;
  KWO_STRING *d;
  if (v->flags & VAR_ARRAY) d = reinterpret_cast<KWO_STRING *>(KWO_VarMakeTempFromTemplate(v, TYP_STRING, nullptr, &r, 1));
  else d = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, 1, KWO_ARR_INI_ZERO, &r));
  TmpVarGuard g(r);
  for (KWO_MEMINT i = 0; i < n; i++) {
    TmpVarGuard e(element_at(v, i), v);
    std::string t = joined_implied(e.Get());
    if (!t.empty()) KWO_StrStore(&d[i], t.c_str());
  }
  return g.Release();
}

// A value of the result type (or the value itself): strict or quiet conversion.
KWO_VARIABLE *as_type(KWO_VARIABLE *v, int type, bool implied, bool quiet) {
  // BOOLEAN is handled first because 129 never equals a variable's type field; the flag has to be
  // looked at instead. Each path that needs no conversion returns v itself, which is why callers
  // give InitWithOriginal both the result and the source.
  if (type == kBoolean) {
    if (v->type == TYP_BYTE && (v->flags & VAR_BOOLEAN)) return v;
    return call_routine("BOOLEAN", {v});
  }
  if (type == TYP_STRING && implied && v->type != TYP_STRING) return implied_strings(v);
  if (v->type == type) return v;
  return quiet ? KWO_VarConvertIfNeeded(v, type) : KWO_VarTypeConvert(v, type);
}

// ---- shape

struct Shape {
  // 0 is a scalar and 1 to 8 an array. The unused entries of dims stay 1, so products can run over
  // all eight: [3,4] counts 12, a scalar 1, and an undefined value 0.
  int ndim = 0;  // -1 undefined
  KWO_MEMINT dims[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  KWO_MEMINT count() const {
    KWO_MEMINT c = 1;
    for (KWO_MEMINT d : dims) c *= d;
    return ndim < 0 ? 0 : c;
  }
};

Shape list_shape(stdListObj *s, int type, const Settings &st);

Shape value_shape(KWO_VARIABLE *v, int type, const Settings &st) {
  Shape sh;
  if (v->type == TYP_UNDEFINED) {
    sh.ndim = -1;
    return sh;
  }
  if (is_list(v)) {
    if (st.dimension > 0) KWO_Message(KWO_M_LIST_NO_DIMENSION_SUBLIST, MSG_LONGJMP);
    return list_shape(list_store(v), type, st);
  }
  // A single structure that becomes text takes one cell, so it is shaped as a scalar and the
  // dimensions in its array descriptor are not used.
  if (v->type == TYP_STRUCT && type == TYP_STRING && v->value.arr->n_elts == 1) return sh;
  if (v->flags & VAR_NOT_SCALAR) {
    KWO_ARRAY *a = v->value.arr;
    sh.ndim = a->n_dim;
    for (int d = 0; d < a->n_dim && d < 8; d++) sh.dims[d] = a->dim[d];
  }
  return sh;
}

Shape list_shape(stdListObj *s, int type, const Settings &st) {
  Shape out;
  if (!s) {
    out.ndim = -1;
    return out;
  }
  KWO_LONG64 n = s->count();
  // An empty list has a scalar's shape. As a nested element it therefore takes a single slot,
  // which element_value fills with MISSING, a null reference or a text, or refuses.
  if (n == 0) return out;
  kwo::WalkLevel level("list shape", s);
  // The element shapes are worked out as the walk goes; only the first one
  // is kept, so that a nested list in front is walked once per level, not
  // once more for each pass (which doubled the work at every level).
  const Shape front = value_shape(s->nodes().front().var(), type, st);
  auto each = [&](const std::function<void(const Shape &, KWO_LONG64)> &fn) {
    KWO_LONG64 i = 0;
    for (StoredVar &v : s->nodes()) {
      fn(i == 0 ? front : value_shape(v.var(), type, st), i);
      i++;
    }
  };
  Shape first = front;
  if (st.dimension > 0) {
    // DIMENSION counts from 1, dims from 0, hence the a - 1 below. Elements [2,3] and [2,5] joined
    // along 2 give [2,8].
    int a = st.dimension;
    int nd = 0;
    each([&](const Shape &e, KWO_LONG64 i) {
      if (e.ndim < 0) cant_convert(type, i);
      nd = std::max(nd, e.ndim);
    });
    // Along the first dimension scalars and vectors may be mixed: a scalar and a [3] give 1 + 3 =
    // 4 values. Once one element has a higher rank, all must share it.
    if (a == 1) {
      if (nd > 1)
        each([&](const Shape &e, KWO_LONG64) {
          if (e.ndim != nd) KWO_Message(KWO_M_LIST_INCOMPATIBLE_DIMENSIONS, MSG_LONGJMP);
        });
      if (nd == 0) nd = 1;
    } else if (nd < a) {
      KWO_Message(KWO_M_LIST_BAD_DIMENSION, MSG_LONGJMP);
    }
    KWO_MEMINT sum = 0;
    each([&](const Shape &e, KWO_LONG64) {
      // All dimensions but the joined one must agree, the padding of 1s included. With DIMENSION=2
      // a [2] therefore joins a [2,3] as one more column and gives [2,4].
      for (int d = 0; d < 8; d++)
        if (d != a - 1 && e.dims[d] != first.dims[d]) KWO_Message(KWO_M_LIST_INCOMPATIBLE_DIMENSIONS, MSG_LONGJMP);
      sum += e.dims[a - 1];
    });
    out = first;
    out.ndim = nd;
    out.dims[a - 1] = sum;
    return out;
  }
  Shape ms;
  // Without MISSING the shape stays undefined and nm stays 0, which the tests for nm != 1 below
  // read as nothing to put in the slot.
  ms.ndim = -1;
  KWO_MEMINT nm = 0;
  if (st.missing) {
    ms = value_shape(st.missing, type, Settings{st.promote, st.implied, st.transpose, 0, nullptr});
    nm = ms.count();
  }
  // An undefined first element lends its place to MISSING, whose shape then rules the slots.
  // Without MISSING the shape stays undefined, and the branch for ndim <= 0 reports the element.
  if (first.ndim < 0) first = ms;
  // The list itself adds a dimension, so elements that already have eight leave no room for it.
  if (first.ndim >= 8) KWO_Message(KWO_M_LIST_TOO_MANY_DIMS, MSG_LONGJMP);
  if (first.ndim <= 0) {
    // Each slot holds one value. An array element passes only as a vector of one value; a larger
    // one is accepted when a single MISSING value can take its place, and so is an undefined
    // element.
    each([&](const Shape &e, KWO_LONG64 i) {
      if (e.ndim < 0) {
        if (nm != 1) cant_convert(type, i);
      } else if (e.ndim > 0 && !(e.ndim == 1 && e.count() == 1) && nm != 1) {
        KWO_Message(KWO_M_LIST_BAD_ARRAY_DIMS, MSG_LONGJMP, static_cast<int>(i));
      }
    });
    out.ndim = 1;
    out.dims[0] = n;
    return out;
  }
  int d = first.ndim;
  KWO_MEMINT c = first.count();
  // Four elements of shape [2,3] give [4,2,3], or [2,3,4] with TRANSPOSE. Vectors of one value
  // collapse to [4], but with TRANSPOSE they stay [1,4].
  if (st.transpose) {
    out.ndim = d + 1;
    for (int k = 0; k < d; k++) out.dims[k] = first.dims[k];
    out.dims[d] = n;
  } else if (d == 1 && c == 1) {
    out.ndim = 1;
    out.dims[0] = n;
  } else {
    out.ndim = d + 1;
    out.dims[0] = n;
    for (int k = 0; k < d; k++) out.dims[k + 1] = first.dims[k];
  }
  // Only counts are compared, so [6] may follow [2,3] and its values are laid out by the first
  // element's shape. With MISSING the misfits are left for fill to replace.
  if (!st.missing)
    each([&](const Shape &e, KWO_LONG64 i) {
      if (e.count() != c) KWO_Message(KWO_M_LIST_BAD_ARRAY_DIMS, MSG_LONGJMP, static_cast<int>(i));
    });
  return out;
}

// ---- filling

struct Target {
  int type;  // plain type code (BYTE for BOOLEAN)
  KWO_STRUCTDEF *sdef;
  KWO_MEMINT esz;
  UCHAR *data;
};

// Copies count values of v (already of the target type) from value index
// first into the result at the positions pos(k).
template <class Pos>
void put_values(const Target &t, KWO_VARIABLE *v, KWO_MEMINT first, KWO_MEMINT count, Pos pos) {
  KWO_MEMINT n;
  char *d;
  KWO_VarGetData(v, &n, &d, 0);
  // The bound n keeps the copy inside the source. A source shorter than count leaves the remaining
  // positions as they were created.
  for (KWO_MEMINT k = 0; k < count && first + k < n; k++)
    copy_element(t.type, t.sdef, t.esz, t.data + pos(k) * t.esz, reinterpret_cast<UCHAR *>(d) + (first + k) * t.esz, false);
}

template <class Pos>
void fill_missing(const Target &t, KWO_VARIABLE *missing, KWO_MEMINT len, Pos pos) {
  KWO_MEMINT n = n_elts(missing);
  // A single MISSING value is repeated over the slot: for len 3 it is written at pos(0), pos(1)
  // and pos(2), the inner function ignoring its own index. A longer MISSING gives its first len
  // values in order, and one that is too short is an error.
  if (n == 1) {
    for (KWO_MEMINT k = 0; k < len; k++) put_values(t, missing, 0, 1, [&](KWO_MEMINT) { return pos(k); });
    return;
  }
  if (n < len) KWO_Message(KWO_M_LIST_FAILED_MISSING_CONVERT, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(t.type));
  put_values(t, missing, 0, len, pos);
}

struct NestedArgs {
  TmpVarGuard type, one;
};

// The value of an element in the result type: a nested list through its own
// TOARRAY; null when the element is not taken (it gets MISSING).
KWO_VARIABLE *element_value(KWO_VARIABLE *v, int rtype, const Settings &st, bool blocks, TmpVarGuard &hold,
                            TmpVarGuard &nested) {
  // The guards belong to the caller because the returned pointer may lead into them; they must
  // live until put_values has copied the values.
  KWO_VARIABLE *src = v;
  if (is_list(v)) {
    TmpVarGuard tc(KWO_GettmpLong(rtype == kBoolean ? kBoolean : rtype));
    TmpVarGuard one(KWO_GettmpLong(1));
    if (rtype == kBoolean) {
      TmpVarGuard b(str_tmp("BOOLEAN"));
      // The nested call is told the outer result's type and MISSING, so it cannot pick a type from
      // its own first element. TRANSPOSE is passed on only when this slot is a contiguous block.
      nested.Reset(call_fn("TOARRAY", v->value.hvid, {},
                           {{"MISSING", st.missing}, {"TRANSPOSE", blocks ? one.Get() : nullptr}, {"TYPE", b.Get()}}));
    } else {
      // A nested list takes its texts the way the outer one does.
      KWO_VARIABLE *implied = rtype == TYP_STRING && st.implied ? one.Get() : nullptr;
      nested.Reset(call_fn("TOARRAY", v->value.hvid, {},
                           {{"IMPLIED", implied}, {"MISSING", st.missing}, {"TRANSPOSE", blocks ? one.Get() : nullptr},
                            {"TYPE", tc.Get()}}));
    }
    src = nested.Get();
  }
  if (src->type == TYP_UNDEFINED) {
    // Null asks fill to use MISSING. It is returned only when MISSING is set, so fill can read
    // st.missing without a further test.
    if (st.missing) return nullptr;
    // An empty nested list: a null reference, or with IMPLIED the text of
    // !NULL; the other kinds have no value to take from it.
    if (rtype == TYP_POINTER || rtype == TYP_OBJREF) {
      hold.Reset(rtype == TYP_POINTER ? KWO_GettmpPtr(0) : KWO_GettmpObjRef(0));
      return hold.Get();
    }
    if (rtype == TYP_STRING && st.implied) {
      hold.Reset(str_tmp(joined_implied(src).c_str()));
      return hold.Get();
    }
    KWO_MessageVE_UNDEFVAR(src, MSG_LONGJMP);
  }
  // Variables hold BYTE for BOOLEAN, so 129 is brought down to 1 before it is compared with a type
  // field.
  int plain = rtype == kBoolean ? TYP_BYTE : rtype;
  if (st.missing) {
    // Structures, pointers and objects take MISSING even with IMPLIED.
    bool ok = simple(plain) ? simple(src->type) : src->type == plain;
    if (!ok) return nullptr;
  }
  if (rtype == TYP_STRUCT) {
    if (src->type != TYP_STRUCT) cant_convert(rtype, 0);
    return src;
  }
  KWO_VARIABLE *c = as_type(src, rtype, st.implied, st.missing != nullptr);
  hold.InitWithOriginal(c, src);
  return c;
}

void fill(KWO_VARIABLE *res, stdListObj *s, int rtype, const Shape &sh, const Settings &st) {
  Target t;
  t.type = res->type;
  t.sdef = res->type == TYP_STRUCT ? res->value.s.sdef : nullptr;
  t.esz = res->value.arr->elt_len;
  t.data = res->value.arr->data;
  std::vector<KWO_VARIABLE *> el = cells(s);
  KWO_MEMINT n = static_cast<KWO_MEMINT>(el.size());
  KWO_MEMINT total = sh.count();
  if (st.dimension > 0) {
    // S is the size of one run of the result up to and including dimension a, and O is the number
    // of such runs. Joining [2,3] and [4,3] along 1 gives S = 6 and O = 3; the second element has
    // c = 4 and starts at q = 2, so it fills 2 to 5, 8 to 11 and 14 to 17.
    int a = st.dimension;
    KWO_MEMINT S = 1, O = 1;
    for (int d = 0; d < a; d++) S *= sh.dims[d];
    for (int d = a; d < 8; d++) O *= sh.dims[d];
    KWO_MEMINT q = 0;
    for (KWO_VARIABLE *v : el) {
      Shape es = value_shape(v, rtype, st);
      KWO_MEMINT c = 1;
      for (int d = 0; d < a; d++) c *= es.dims[d];
      TmpVarGuard hold;
      KWO_VARIABLE *cv = as_type(v, rtype, st.implied, false);
      hold.InitWithOriginal(cv, v);
      for (KWO_MEMINT o = 0; o < O; o++) put_values(t, cv, o * c, c, [&](KWO_MEMINT k) { return q + o * S + k; });
      q += c;
    }
    return;
  }
  bool single = sh.ndim < 2;
  // The number of result cells per element: four elements of [2,3] make 24 cells, so len is 6.
  KWO_MEMINT len = single ? 1 : total / n;
  // Numeric elements of the result's own type are copied as they are.
  bool numeric_result = rtype != kBoolean && simple(rtype) && rtype != TYP_STRING && rtype != TYP_UNDEFINED;
  for (KWO_MEMINT j = 0; j < n; j++) {
    KWO_VARIABLE *ev = el[static_cast<size_t>(j)];
    if (numeric_result && ev->type == rtype) {
      if (single && !(ev->flags & VAR_NOT_SCALAR)) {
        std::memcpy(t.data + j * t.esz, &ev->value, static_cast<size_t>(t.esz));
        continue;
      }
      // A block is copied directly only when it is a plain array with the slot's count. Anything
      // else goes through element_value, which converts, or hands the slot to MISSING.
      if (!single && (ev->flags & VAR_ARRAY) && ev->value.arr->n_elts == len) {
        const UCHAR *src = ev->value.arr->data;
        if (st.transpose) {
          std::memcpy(t.data + j * len * t.esz, src, static_cast<size_t>(len * t.esz));
        } else {
          for (KWO_MEMINT k = 0; k < len; k++)
            std::memcpy(t.data + (j + k * n) * t.esz, src + k * t.esz, static_cast<size_t>(t.esz));
        }
        continue;
      }
    }
    TmpVarGuard hold, nested;
    KWO_VARIABLE *cv = element_value(el[static_cast<size_t>(j)], rtype, st, !single && st.transpose, hold, nested);
    // Value k of element j. With n = 4, len = 6 and j = 1 the cells are 6 to 11 when transposed
    // and 1, 5, 9, 13, 17, 21 otherwise, because the first dimension varies fastest.
    auto pos = [&](KWO_MEMINT k) -> KWO_MEMINT {
      if (single) return j;
      return st.transpose ? j * len + k : j + k * n;
    };
    // With MISSING an element of the wrong count is replaced as a whole, not cut or partly filled.
    if (cv && st.missing && n_elts(cv) != len && !(single && n_elts(cv) >= 1 && !(cv->flags & VAR_ARRAY)))
      cv = nullptr;
    if (!cv) {
      // A slot of structures takes MISSING whole or its one element repeated.
      KWO_MEMINT nm = n_elts(st.missing);
      if (!single && t.type == TYP_STRUCT && nm != 1 && nm != len)
        KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "structure MISSING does not fit the slot");
      fill_missing(t, st.missing, len, pos);
      continue;
    }
    put_values(t, cv, 0, len, pos);
  }
}

// ---- one walk for the common case

// TOARRAY without keywords of a list whose elements are all numeric values
// of one type, either all scalars or all arrays of the first one's element
// count: the general stages would give the result type of the first
// element, the shape [n] (or [n, dims of the first]) and copy every value
// as it is; here one walk gathers the cells and the values go straight to
// their places. Null when the list is not such (the general path runs).
// Elements lo to hi - 1 of a list of arrays of c values each: value k of
// element j goes to [j, k] of the result (planes of n values).
struct PlaneCopy {
  const UCHAR *const *srcs;
  UCHAR *out;
  KWO_MEMINT lo, hi, n, c;
  size_t esz;
};

// Element j writes only to the cells j + k * n, so parts with separate ranges of j never touch the
// same cell and need no lock. With n = 3 and c = 2, element 1 writes cells 1 and 4.
KWO_LONG64 copy_plane_part(void *arg) {
  const PlaneCopy &p = *static_cast<const PlaneCopy *>(arg);
  for (KWO_MEMINT j = p.lo; j < p.hi; j++)
    for (KWO_MEMINT k = 0; k < p.c; k++)
      std::memcpy(p.out + (j + k * p.n) * p.esz, p.srcs[j] + k * static_cast<KWO_MEMINT>(p.esz), p.esz);
  return 0;
}

// The copy over the thread pool when the result is large enough for it.
void copy_planes(const UCHAR *const *srcs, UCHAR *out, KWO_MEMINT n, KWO_MEMINT c, size_t esz) {
  KWO_TPOOL_STATE st;
  std::memset(&st, 0, sizeof st);
  KWO_TpoolGetState(&st);
  int nt = std::min(st.nthreads, 64);
  // n >= nt gives each part at least one element to copy.
  if (nt > 1 && n >= nt && KWO_TpoolUseThreads(n * c, nullptr)) {
    std::vector<PlaneCopy> parts(static_cast<size_t>(nt));
    // The last part takes the remainder: 10 elements over 4 threads give 0-2, 2-4, 4-6 and 6-10,
    // the upper ends excluded.
    KWO_MEMINT chunk = n / nt;
    for (int t = 0; t < nt; t++)
      parts[static_cast<size_t>(t)] = PlaneCopy{srcs, out, t * chunk, t == nt - 1 ? n : (t + 1) * chunk, n, c, esz};
    // When the pool does not do the work the whole copy runs below. Writing a cell twice does no
    // harm, since the value is the same.
    if (KWO_TpoolDoWork(copy_plane_part, 0, parts.data(), sizeof(PlaneCopy), nullptr, MSG_RET, nullptr)) return;
  }
  PlaneCopy all{srcs, out, 0, n, n, c, esz};
  copy_plane_part(&all);
}

KWO_VARIABLE *uniform_numeric(stdListObj *s) {
  KWO_MEMINT n = static_cast<KWO_MEMINT>(s->count());
  if (n == 0) return nullptr;
  const KWO_VARIABLE *f = s->nodes().front().var();
  int type = f->type;
  if (!simple(type) || type == TYP_STRING || type == TYP_UNDEFINED) return nullptr;
  const bool arrays = (f->flags & VAR_NOT_SCALAR) != 0;
  if (arrays && (f->flags & (VAR_FILE | VAR_STRUCT))) return nullptr;
  KWO_MEMINT c = arrays ? f->value.arr->n_elts : 1;
  // A first element of eight dimensions is left to the general path, which reports that there are
  // too many.
  if (arrays && (f->value.arr->n_dim < 1 || f->value.arr->n_dim >= 8)) return nullptr;
  // Arrays are all checked (and their data gathered) before the result is
  // made, so that a list that does not fit never asks for a result of its
  // first element's size.
  std::vector<const UCHAR *> srcs;
  if (arrays) {
    srcs.reserve(static_cast<size_t>(n));
    for (const StoredVar &x : s->nodes()) {
      const KWO_VARIABLE *v = x.var();
      // After masking only VAR_ARRAY may remain, so one comparison turns away scalars, BOOLEAN
      // data and the other kinds of non-scalar.
      if (v->type != type || (v->flags & (VAR_BOOLEAN | VAR_NOT_SCALAR)) != VAR_ARRAY || v->value.arr->n_elts != c)
        return nullptr;
      srcs.push_back(v->value.arr->data);
    }
  }
  KWO_MEMINT dims[8] = {n, 1, 1, 1, 1, 1, 1, 1};
  int ndim = 1;
  if (arrays && !(f->value.arr->n_dim == 1 && c == 1)) {
    ndim = f->value.arr->n_dim + 1;
    for (int k = 0; k < f->value.arr->n_dim; k++) dims[k + 1] = f->value.arr->dim[k];
  }
  KWO_VARIABLE *res = nullptr;
  // The cells start uninitialised, which is allowed because each one is written before the result
  // is released; on an early return the guard drops the array.
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(type, ndim, dims, KWO_ARR_INI_NOP, &res));
  TmpVarGuard rg(res);
  const size_t esz = static_cast<size_t>(res->value.arr->elt_len);
  // Value k of element j goes to [j, k]: planes of n values. Scalars are
  // written as the walk checks them; the result is dropped when one does
  // not fit.
  if (arrays) {
    copy_planes(srcs.data(), out, n, c, esz);
  } else {
    KWO_MEMINT j = 0;
    for (const StoredVar &x : s->nodes()) {
      const KWO_VARIABLE *v = x.var();
      if (v->type != type || (v->flags & (VAR_BOOLEAN | VAR_NOT_SCALAR))) return nullptr;
      std::memcpy(out + j++ * esz, &v->value, esz);
    }
  }
  res = rg.Release();
  // Trailing dimensions of 1 are cut after the copy, so [4,2,1] becomes [4,2]. The element count
  // does not change, and the first dimension always stays.
  KWO_ARRAY *a = res->value.arr;
  while (a->n_dim > 1 && a->dim[a->n_dim - 1] == 1) a->n_dim--;
  return res;
}

// ---- the method

struct ToArrayKw {
  int free_required;
  KWO_LONG dimension, implied;
  int missing_there;
  KWO_VARIABLE *missing;
  KWO_LONG no_copy, promote, transpose;
  int type_there;
  KWO_VARIABLE *type;
};
KWO_KWDEF g_kw[] = {KWC_FLAG("DIMENSION", ToArrayKw, dimension),
                    KWC_FLAG("IMPLIED", ToArrayKw, implied),
                    KWC_IN("MISSING", ToArrayKw, missing_there, missing),
                    KWC_FLAG("NO_COPY", ToArrayKw, no_copy),
                    KWC_FLAG("PROMOTE_TYPE", ToArrayKw, promote),
                    KWC_FLAG("TRANSPOSE", ToArrayKw, transpose),
                    KWC_IN("TYPE", ToArrayKw, type_there, type),
                    KWC_END};

// TYPE may be a name in either letter case or a type code. The place in names plus 1 is the code:
// FLOAT has index 3, so 'float' and 4 mean the same. BOOLEAN lies outside the table and is
// accepted as its name or as 129.
int type_from_keyword(KWO_VARIABLE *tv) {
  if ((tv->flags & VAR_FILE) || !simple(tv->type)) KWO_VarEnsureSimple(tv);
  if (tv->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(tv, MSG_LONGJMP);
  if (tv->type == TYP_STRING) {
    std::string s = str_of(tv);
    if (s.empty()) KWO_Message(KWO_M_LIST_BAD_TYPESTR, MSG_LONGJMP, "''");
    std::string u = s;
    for (char &c : u) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (u == "BOOLEAN") return kBoolean;
    static const char *const names[] = {"BYTE", "INT",    "LONG",    "FLOAT",  "DOUBLE", "COMPLEX", "STRING", "STRUCT",
                                        "DCOMPLEX", "POINTER", "OBJREF", "UINT", "ULONG", "LONG64", "ULONG64"};
    for (int i = 0; i < 15; i++)
      if (u == names[i]) return i + 1;
    KWO_Message(KWO_M_LIST_BAD_TYPESTR, MSG_LONGJMP, s.c_str());
  }
  KWO_LONG64 c = long64_scalar(tv);
  if (c == kBoolean) return kBoolean;
  if (c < 1 || c > 15) KWO_Message(KWO_M_LIST_BAD_TYPE, MSG_LONGJMP, static_cast<int>(c));
  return static_cast<int>(c);
}

KWO_VARIABLE *list_toarray(int argc, KWO_VARIABLE *argv[], char *argk) {
  ToArrayKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  stdListObj *s = list_store(self);
  CollectionWalk level("TOARRAY", self->value.hvid);
  // An empty list gives the null value whatever the keywords say, even if TYPE or MISSING is
  // given.
  if (call_count(self->value.hvid, "Problem calling LIST::COUNT.") == 0) return KWO_GettmpNULL();
  if (!kw.dimension && !kw.implied && !kw.missing_there && !kw.promote && !kw.transpose && !kw.type_there) {
    if (KWO_VARIABLE *r = uniform_numeric(s)) {
      if (kw.no_copy) {
        // The list is cleared only after its values have been copied, and the guard holds the
        // result meanwhile.
        TmpVarGuard rg(r);
        list_store(self)->Clear();
        return rg.Release();
      }
      return r;
    }
  }
  Settings st;
  st.promote = kw.promote != 0;
  st.implied = kw.implied != 0;
  st.dimension = kw.dimension;
  // 0 is the value when the keyword is not given, so it passes here and means no joining.
  if (kw.dimension < 0 || kw.dimension > 8) KWO_Message(KWO_M_LIST_BAD_DIMENSION, MSG_LONGJMP);
  bool use_missing = kw.dimension == 0 && kw.missing_there && kw.missing && kw.missing->type != TYP_UNDEFINED;
  st.transpose = kw.dimension == 0 && kw.transpose != 0;
  TmpVarGuard missing;
  if (use_missing) missing.InitWithOriginal(kw.missing, kw.missing);
  st.missing = use_missing ? kw.missing : nullptr;
  int type;
  // An undefined TYPE variable counts as not given, and the elements choose the type.
  if (kw.type_there && kw.type && kw.type->type != TYP_UNDEFINED) {
    type = type_from_keyword(kw.type);
    check_type(s, type, st);
  } else {
    type = choose_type(s, st);
  }
  if (type == 0) KWO_Message(KWO_M_LIST_NO_NULL_ARRAY, MSG_LONGJMP);
  bool boolean = (type & 0x80) != 0;
  int plain_type = type & 0x7f;
  // MISSING in the result type.
  if (st.missing) {
    KWO_VARIABLE *m = st.missing;
    // Each replacement is registered against the caller's MISSING, so the guard can tell a
    // converted temporary from the caller's own variable.
    auto replace = [&](KWO_VARIABLE *nv) {
      missing.InitWithOriginal(nv, kw.missing);
      m = nv;
    };
    if (boolean) {
      if (m->type == TYP_STRUCT) KWO_Message(KWO_M_LIST_FAILED_MISSING_CONVERT, MSG_LONGJMP, "BOOLEAN");
      if (!(m->type == TYP_BYTE && (m->flags & VAR_BOOLEAN))) replace(call_routine("BOOLEAN", {m}));
    } else if (plain_type == TYP_STRING && st.implied) {
      if (m->type != TYP_STRING) replace(implied_strings(m));
    } else if (simple(plain_type) && simple(m->type) && m->type != plain_type) {
      replace(KWO_VarTypeConvert(m, plain_type));
    } else if (plain_type == TYP_STRUCT) {
      KWO_STRUCTDEF *d = first_def(s, m);
      if (m->type != TYP_STRUCT || !defs_equal(d, m->value.s.sdef))
        KWO_Message(KWO_M_LIST_INCOMPATIBLE_MISSING_STRUCT, MSG_LONGJMP);
    }
    // Checked after the conversions: a simple MISSING suits any simple result, but a LONG for a
    // POINTER result, say, ends here.
    bool ok = simple(plain_type) ? simple(m->type) : m->type == plain_type;
    if (!ok) KWO_Message(KWO_M_LIST_FAILED_MISSING_CONVERT, MSG_LONGJMP, type_name(type));
    // A one-element array becomes a scalar. If the first list element is undefined, MISSING's
    // shape becomes the slot shape, and a scalar there gives a result of [n].
    if (m->type != TYP_STRUCT && (m->flags & VAR_ARRAY) && m->value.arr->n_elts == 1) replace(element_at(m, 0));
    st.missing = m;
  } else if (plain_type == TYP_STRUCT) {
    check_defs(s, first_def(s, nullptr));
  }
  Shape sh = list_shape(s, type, st);
  if (sh.ndim < 1) {
    sh.ndim = 1;
    sh.dims[0] = s->count();
  }
  KWO_VARIABLE *res = nullptr;
  if (plain_type == TYP_STRUCT) {
    KWO_STRUCTDEF *def = first_def(s, st.missing);
    if (!def) KWO_Message(KWO_M_LIST_NO_NULL_ARRAY, MSG_LONGJMP);
    KWO_MakeTempStruct(def, sh.ndim, sh.dims, &res, 1);
  } else {
    // Zeroed because put_values can stop before a slot is full, and because string cells must hold
    // valid empty descriptors before they are written.
    KWO_MakeTempArray(plain_type, sh.ndim, sh.dims, KWO_ARR_INI_ZERO, &res);
  }
  TmpVarGuard rg(res);
  fill(res, s, type, sh, st);
  if (boolean) res->flags |= VAR_BOOLEAN;
  // Comes after fill, so an error in an earlier stage leaves the list with its elements.
  if (kw.no_copy) list_store(self)->Clear();
  KWO_ARRAY *a = res->value.arr;
  while (a->n_dim > 1 && a->dim[a->n_dim - 1] == 1) a->n_dim--;
  return rg.Release();
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(guarded<list_toarray>), "LIST::TOARRAY", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_toarray_methods() {
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}

// KWO_VARIABLE::TOLIST: a new LIST holding each element of the receiver.
namespace {

struct ToListKw {
  int free_required;
  KWO_LONG no_copy;
};
KWO_KWDEF g_tolist_kw[] = {KWC_FLAG("NO_COPY", ToListKw, no_copy), KWC_END};

KWO_VARIABLE *variable_tolist(int argc, KWO_VARIABLE *argv[], char *argk) {
  ToListKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_tolist_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  // One temporary serves as the value of both keywords, and the guard keeps it until obj_new has
  // returned.
  TmpVarGuard one(KWO_GettmpLong(1));
  return obj_new("LIST", {plain[0]}, {{"EXTRACT", one.Get()}, {"NO_COPY", kw.no_copy ? one.Get() : nullptr}});
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_value_functions[] = {
    {FN(guarded<variable_tolist>), "KWO_VARIABLE::TOLIST", 1, 1, 0x482, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_tolist_method() {
  KWO_SysRtnAdd(g_value_functions, 1, 1);
}
