// Operator overloading: the test that decides whether an operand overloads, the
// body of the binary overload entries, the call of an _OVERLOAD method, and the
// default methods of the base class KWO_OBJECT.
#include <string>
#include <vector>

#include "operators/ops_internal.h"
#include "operators/kernels_internal.h"
#include "objects/objects_int.h"

using namespace kwo_ops;

// The class of a live object inherits KWO_OBJECT or not; found once per
// class (its superclasses are all defined by the time it has an object).
bool kwo_class_overloads_slow(KWO_OBJDEF *cls) {
  // Identifiers live as long as the process: the base class's is found once.
  static KWO_IDENT *base = nullptr;
  if (!base) base = KWO_IdentHash("KWO_OBJECT", 0, 0x2, MSG_RET, nullptr);
  // No answer is recorded in this case, so the next call looks for the base class again.
  if (!base) return false;
  const bool yes = KWO_ObjContainsClassByID(cls, base, MSG_RET) != 0;
  // The known bit is set for a no as well, so overloads() takes this slow path only until a class
  // has its answer.
  cls->flags |= (UCHAR)(KWO_OBJDEF_OVERLOADS_KNOWN | (yes ? KWO_OBJDEF_OVERLOADS : 0));
  return yes;
}

namespace {

// The class record of a live object, or null.
KWO_OBJDEF *object_class(KWO_HVID id) {
  if (id == 0) return nullptr;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  // An id may name no heap variable at all, or one that is not an object; both count as having no
  // class.
  if (!hv || !(hv->flags & KWO_HV_OBJECT)) return nullptr;
  KWO_VARIABLE *inst = &hv->value;
  if (!(inst->flags & VAR_STRUCT) || !inst->value.s.sdef) return nullptr;
  return inst->value.s.sdef->object;
}

// True only for an OBJREF of one element, be it a scalar or a one-element array; an array of
// several objects never overloads.
bool overloads(KWO_VARIABLE *v) {
  if (v->type != TYP_OBJREF) return false;
  KWO_HVID id;
  if (v->flags & VAR_NOT_SCALAR) {
    if (v->value.arr->n_elts > 1) return false;
    id = *reinterpret_cast<KWO_HVID *>(v->value.arr->data);
  } else {
    id = v->value.hvid;
  }
  KWO_OBJDEF *cls = object_class(id);
  if (!cls) return false;
  if (cls->flags & KWO_OBJDEF_OVERLOADS_KNOWN) return (cls->flags & KWO_OBJDEF_OVERLOADS) != 0;
  return kwo_class_overloads_slow(cls);
}

KWO_HVID first_id(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) return *reinterpret_cast<KWO_HVID *>(v->value.arr->data);
  return v->value.hvid;
}

void call_method(const char *method, KWO_VARIABLE *obj, KWO_VARIABLE *result, int argc, KWO_VARIABLE *argv[]) {
  KWO_VARIABLE *args[20];
  if (argc > 20) argc = 20;
  for (int i = 0; i < argc; i++) args[i] = argv[i];
  KWO_VARIABLE *value = nullptr;
  KWO_ObjCallMethodByString(method, first_id(obj), result ? &value : nullptr, argc, args, nullptr);
  // A method that hands back no value leaves result as it was; with a null result, no value is
  // asked for in the first place.
  if (result && value) KWO_VarCopy(value, result);
}

}  // namespace

extern "C" {

int KWO_ObjHasOverloads(KWO_VARIABLE *var) { return var && overloads(var) ? 1 : 0; }

void KWO_OverloadCallMethod(const char *name, KWO_VARIABLE *obj, KWO_VARIABLE *result, int argc,
                            KWO_VARIABLE *argv[]) {
  call_method(name, obj, result, argc, argv);
}

// count decides what the pointers are: when it is nonzero they are element data for the fallback
// kernel, and when it is 0 they are the variables themselves and the method is called.
void KWO_OverloadBinaryCall(const void *left, const void *right, void *result, KWO_ULONG64 count, int a5, int a6,
                            int a7, int a8, const char *method, KWO_BINOP_KERNEL fallback) {
  if (count != 0) {
    if (fallback) {
      fallback(left, right, result, count, a5, a6, a7, a8);
      return;
    }
    KWO_Message(KWO_M_ILLGL_OBJREF_OP, MSG_LONGJMP);
    return;
  }
  KWO_VARIABLE *l = const_cast<KWO_VARIABLE *>(static_cast<const KWO_VARIABLE *>(left));
  KWO_VARIABLE *r = const_cast<KWO_VARIABLE *>(static_cast<const KWO_VARIABLE *>(right));
  // The left operand's method wins when both overload. The arguments keep their written order
  // either way, so for 5 - obj the method of obj receives 5 as the left operand and obj as the
  // right.
  KWO_VARIABLE *obj = overloads(l) ? l : r;
  KWO_VARIABLE *args[2] = {l, r};
  call_method(method, obj, static_cast<KWO_VARIABLE *>(result), 2, args);
}

}  // extern "C"

// ---- The default methods of KWO_OBJECT (argument 0 is the object itself)

namespace {

// A self that is not an object reference counts as id 0, the null object, so obj_not() answers 1
// for it.
KWO_HVID self_id(KWO_VARIABLE *self) { return self->type == TYP_OBJREF ? first_id(self) : 0; }

// Takes an operand that must become an object reference: undefined values,
// file variables and structures are refused as such, any other type by the
// conversion engine.
void refuse_to_objref(KWO_VARIABLE *v) {
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if (v->flags & (VAR_FILE | VAR_STRUCT)) KWO_VarEnsureSimple(v);
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_OBJREF);
  // A conversion that does come back still ends in the error below, so all that remains is to free
  // its temporary, if one was made.
  if (c != v) free_if_tmp(c);
  KWO_Message(KWO_M_CNTCONVTOOBJREF, MSG_LONGJMP);
}

KWO_VARIABLE *obj_refuse(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *l = argv[1], *r = argv[2];
  // An operand that is not an object reference is refused by its own message, the left one first.
  // Two references go on to the message that the operator is illegal on objects.
  if (l->type != TYP_OBJREF || l->type != r->type) refuse_to_objref(l->type == TYP_OBJREF ? r : l);
  KWO_Message(KWO_M_ILLGL_OBJREF_OP, MSG_LONGJMP);
  return nullptr;
}

enum ElemOp { OP_AND, OP_OR, OP_EQ, OP_NE };

// A one-element operand is repeated against each element of the other. AND and OR build an array
// of references, EQ and NE one of bytes.
KWO_VARIABLE *obj_elementwise(KWO_VARIABLE *argv[], ElemOp op) {
  KWO_VARIABLE *self = argv[0], *l = argv[1], *r = argv[2];
  if ((op == OP_EQ || op == OP_NE) && ((l->flags & VAR_NULL) || (r->flags & VAR_NULL)))
    return KWO_GettmpByte(op == OP_EQ ? 0 : 1);
  // The object whose method runs may be either operand. Finding out which one it is leaves the
  // other as the operand whose type still has to be checked.
  bool left_is_self = l->type == TYP_OBJREF && !(l->flags & VAR_NOT_SCALAR) && l->value.hvid == self_id(self);
  KWO_VARIABLE *other = left_is_self ? r : l;
  if (other->type != TYP_OBJREF) refuse_to_objref(other);
  if ((l->flags & VAR_FILE) || (r->flags & VAR_FILE)) KWO_VarEnsureSimple((l->flags & VAR_FILE) ? l : r);
  Data dl = var_data(l), dr = var_data(r);
  KWO_MEMINT n = dl.n > dr.n ? dl.n : dr.n;
  // The template gives the result its shape, so it must be an operand with all n elements: one
  // object against a 6-element array takes the array.
  KWO_VARIABLE *tmpl = n_elts(other) >= n ? other : (dl.n >= dr.n ? l : r);
  KWO_VARIABLE *res;
  int rtype = (op == OP_AND || op == OP_OR) ? TYP_OBJREF : TYP_BYTE;
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_VarMakeTempFromTemplate(tmpl, rtype, nullptr, &res, 1));
  for (KWO_MEMINT i = 0; i < n; i++) {
    KWO_HVID a, b;
    std::memcpy(&a, dl.data + (dl.n > 1 ? i : 0) * static_cast<KWO_MEMINT>(sizeof a), sizeof a);
    std::memcpy(&b, dr.data + (dr.n > 1 ? i : 0) * static_cast<KWO_MEMINT>(sizeof b), sizeof b);
    if (rtype == TYP_BYTE) {
      // The equality is itself compared with whether EQ was asked: ids 7 and 7 give 1 for EQ and 0
      // for NE, ids 7 and 9 the reverse.
      out[i] = ((a == b) == (op == OP_EQ)) ? 1 : 0;
    } else {
      // AND gives b when both are non-null, OR the first that is non-null: a = 12 with b = 0 gives
      // 0 for AND and 12 for OR.
      KWO_HVID v = op == OP_AND ? (a ? b : 0) : (a ? a : b);
      // The result holds references of its own. Without this count, releasing the temporary would
      // take away a reference that belongs to an operand.
      KWO_HeapIncrRefCount(&v, 1);
      std::memcpy(out + i * static_cast<KWO_MEMINT>(sizeof v), &v, sizeof v);
    }
  }
  return res;
}

KWO_VARIABLE *obj_and(int, KWO_VARIABLE *argv[], char *) { return obj_elementwise(argv, OP_AND); }
KWO_VARIABLE *obj_or(int, KWO_VARIABLE *argv[], char *) { return obj_elementwise(argv, OP_OR); }
KWO_VARIABLE *obj_eq(int, KWO_VARIABLE *argv[], char *) { return obj_elementwise(argv, OP_EQ); }
KWO_VARIABLE *obj_ne(int, KWO_VARIABLE *argv[], char *) { return obj_elementwise(argv, OP_NE); }

KWO_VARIABLE *obj_minus_unary(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_ILLGL_OBJREF_OP, MSG_LONGJMP);
  return nullptr;
}
KWO_VARIABLE *obj_not(int, KWO_VARIABLE *argv[], char *) { return KWO_GettmpByte(self_id(argv[0]) == 0 ? 1 : 0); }
KWO_VARIABLE *obj_istrue(int, KWO_VARIABLE *argv[], char *) { return KWO_GettmpByte(self_id(argv[0]) != 0 ? 1 : 0); }
KWO_VARIABLE *obj_self_ref(int, KWO_VARIABLE *argv[], char *) { return KWO_GettmpObjRef(self_id(argv[0])); }
KWO_VARIABLE *obj_help(int, KWO_VARIABLE *[], char *) { return KWO_StrToSTRING(""); }
// One element, in line with check_subscripts(), which accepts scalar and range subscripts only if
// they fit a one-element array.
KWO_VARIABLE *obj_size(int, KWO_VARIABLE *[], char *) { return KWO_GettmpMEMINT(1); }
void obj_plusplus(int, KWO_VARIABLE *argv[], char *) { KWO_VarEnsureSimple(argv[0]); }

std::string cut_name(KWO_VARIABLE *v) {
  std::string s = KWO_VarName(v);
  if (s.size() > KWO_NAME_BUFFER_LEN) s.resize(KWO_NAME_BUFFER_LEN);
  return s;
}

// Subscript check of the default bracket methods: a plain object is a
// one-element array. Returns the index array given, or null.
KWO_VARIABLE *check_subscripts(KWO_VARIABLE *self, KWO_VARIABLE *isrange, KWO_VARIABLE *subs[], int n_subs) {
  if (!(isrange->flags & VAR_ARRAY)) KWO_Message(KWO_M_NOTARRAY, MSG_LONGJMP, KWO_VarName(isrange));
  KWO_VARIABLE *isl = KWO_VarTypeConvert(isrange, TYP_LONG);
  // The flags are copied out because a converted temporary is freed before the loop reads them.
  std::vector<KWO_LONG> ranges(static_cast<size_t>(isl->value.arr->n_elts));
  std::memcpy(ranges.data(), isl->value.arr->data, ranges.size() * sizeof(KWO_LONG));
  if (isl != isrange) free_if_tmp(isl);
  // The loop reads subs[i] for each flag, so more flags than subscripts would run past the
  // arguments.
  if (static_cast<int>(ranges.size()) > n_subs)
    KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, n_subs, KWO_VarName(isrange));
  KWO_VARIABLE *index = nullptr;
  // Going from last to first means that of several bad subscripts the last is reported, and that
  // the last array subscript becomes index.
  for (int i = static_cast<int>(ranges.size()) - 1; i >= 0; i--) {
    KWO_VARIABLE *sub = subs[i];
    if (sub->flags & (VAR_FILE | VAR_STRUCT)) KWO_VarEnsureSimple(sub);
    if (ranges[static_cast<size_t>(i)] > 1) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "ISRANGE");
    if (ranges[static_cast<size_t>(i)] == 1) {
      if (!(sub->flags & VAR_ARRAY)) KWO_Message(KWO_M_NOTARRAY, MSG_LONGJMP, KWO_VarName(sub));
      if (sub->value.arr->n_elts != 3) KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, 3, KWO_VarName(sub));
      KWO_VARIABLE *c = KWO_VarTypeConvert(sub, TYP_LONG64);
      KWO_LONG64 v[3];
      std::memcpy(v, c->value.arr->data, sizeof v);
      if (c != sub) free_if_tmp(c);
      // v holds start, end and stride. With one element, -1 names the same place as 0, so [0, -1,
      // 1] and [0, 0, 2] pass while [0, 1, 1] is refused.
      if (v[0] != 0 || (v[1] != 0 && v[1] != -1)) KWO_Message(KWO_M_ILLGL_RANGE, MSG_LONGJMP, cut_name(self).c_str());
      if (v[2] <= 0) KWO_Message(KWO_M_ILLGL_STRIDE, MSG_LONGJMP, cut_name(self).c_str());
    } else if (!(sub->flags & VAR_ARRAY)) {
      if (sub->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(sub, MSG_LONGJMP);
      KWO_VARIABLE *c = KWO_VarTypeConvert(sub, TYP_LONG64);
      KWO_LONG64 v = c->value.l64;
      if (c != sub) free_if_tmp(c);
      if (v != 0 && v != -1)
        KWO_Message(KWO_M_BADARRSUB, MSG_LONGJMP, cut_name(self).c_str(), cut_name(sub).c_str());
    } else if (!index) {
      index = sub;
    } else {
      // Further array subscripts must agree with index in the number and size of their dimensions;
      // they serve for this check alone and are not returned.
      KWO_ARRAY *a = index->value.arr, *b = sub->value.arr;
      bool same = a->n_dim == b->n_dim;
      for (int d = 0; same && d < a->n_dim; d++) same = a->dim[d] == b->dim[d];
      if (!same) KWO_Message(KWO_M_BAD_ARRAY_SUBS, MSG_LONGJMP, cut_name(self).c_str());
    }
  }
  return index;
}

KWO_VARIABLE *obj_brackets_right(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *index = check_subscripts(argv[0], argv[1], argv + 2, argc - 2);
  if (index) return KWO_SubscriptByIndexArray(argv[0], index, 1, 0);
  // Without an index array, the subscripts that passed the check can only mean the single element,
  // which is the object itself.
  return KWO_GettmpObjRef(self_id(argv[0]));
}

void obj_brackets_left(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0], *target = argv[1], *value = argv[2];
  // The tests come before the first change, so a refused call leaves the target and the reference
  // counts untouched.
  if (target->type != TYP_OBJREF) KWO_Message(KWO_M_CNTCONVTOOBJREF, MSG_LONGJMP);
  if (first_id(target) != self_id(self)) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, KWO_VarName(target));
  if (value->type != TYP_OBJREF) KWO_Message(KWO_M_CNTCONVTOOBJREF, MSG_LONGJMP);
  // The index array returned is not needed: there is one element, so the store goes to the first
  // place whatever the subscripts.
  check_subscripts(self, argv[3], argv + 4, argc - 4);
  KWO_HVID nid = first_id(value), old = first_id(target);
  // Counted up before the old id is counted down: if both are the same object with a single
  // reference, the other order could bring it to zero and destroy it.
  KWO_HeapIncrRefCount(&nid, 1);
  if (target->flags & VAR_NOT_SCALAR)
    std::memcpy(target->value.arr->data, &nid, sizeof nid);
  else
    target->value.hvid = nid;
  // Done last, when the target already holds the new id, because this may release the final
  // reference to the old object.
  KWO_HeapDecrRefCount(&old, 1);
}

// GETPROPERTY keywords (all output).
struct PropKw {
  // KWO_KWProcessByOffset() fills this struct through the offsets in g_prop_kw. The memset
  // beforehand makes the pointer of a keyword not given null, which the tests rely on.
  int free_required;
  KWO_VARIABLE *dim, *length, *ndim, *tname, *typecode, *typename_, *typesize;
};
// The table stores offsets in place of addresses, so one static table serves every call while each
// call has its own PropKw on the stack.
#define PK(f) reinterpret_cast<char *>(offsetof(PropKw, f))
KWO_KWDEF g_prop_kw[] = {{"DIM", 0, 1, KWO_KWF_OUTPUT, nullptr, PK(dim)},
                         {"LENGTH", 0, 1, KWO_KWF_OUTPUT, nullptr, PK(length)},
                         {"NDIM", 0, 1, KWO_KWF_OUTPUT, nullptr, PK(ndim)},
                         {"TNAME", 0, 1, KWO_KWF_OUTPUT, nullptr, PK(tname)},
                         {"TYPECODE", 0, 1, KWO_KWF_OUTPUT, nullptr, PK(typecode)},
                         {"TYPENAME", 0, 1, KWO_KWF_OUTPUT, nullptr, PK(typename_)},
                         {"TYPESIZE", 0, 1, KWO_KWF_OUTPUT, nullptr, PK(typesize)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef PK


void obj_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  PropKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_prop_kw, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  KWO_VARIABLE *self = plain[0] ? plain[0] : argv[0];
  if (kw.dim || kw.length || kw.ndim) {
    int flags = 0;
    KWO_ARRAY desc;
    KWO_OverloadSizeDims(self, &flags, &desc);
    // The dimensions in desc are used only with the array flag; a scalar size reports 0 for both
    // NDIM and DIM.
    int nd = (flags & VAR_ARRAY) ? desc.n_dim : 0;
    KWO_MEMINT count = desc.n_elts;
    // LONG ends at 2147483647, so a count of 2147483648 switches LENGTH and DIM to LONG64
    // together.
    bool small = count < (KWO_MEMINT{1} << 31);
    if (kw.ndim) KWO_VarCopy(KWO_GettmpLong(nd), kw.ndim);
    if (kw.length) KWO_VarCopy(small ? KWO_GettmpLong(static_cast<KWO_LONG>(count)) : KWO_GettmpLong64(count), kw.length);
    if (kw.dim) {
      if (nd == 0) {
        KWO_VarCopy(KWO_GettmpLong(0), kw.dim);
      } else {
        KWO_VARIABLE *d;
        // One entry per dimension: a size of 3 by 4 gives DIM = [3, 4], NDIM = 2 and LENGTH = 12.
        char *data = KWO_MakeTempVector(small ? TYP_LONG : TYP_LONG64, nd, 0, &d);
        for (int i = 0; i < nd; i++) {
          if (small) {
            KWO_LONG v = static_cast<KWO_LONG>(desc.dim[i]);
            std::memcpy(data + i * 4, &v, 4);
          } else {
            KWO_LONG64 v = desc.dim[i];
            std::memcpy(data + i * 8, &v, 8);
          }
        }
        KWO_VarCopy(d, kw.dim);
      }
    }
  }
  if (kw.typecode) KWO_VarCopy(KWO_GettmpLong(TYP_OBJREF), kw.typecode);
  if (kw.tname) KWO_VarCopy(KWO_StrToSTRING("OBJREF"), kw.tname);
  if (kw.typename_) KWO_VarCopy(KWO_Typename(1, &self), kw.typename_);
  if (kw.typesize) KWO_VarCopy(KWO_GettmpLong(static_cast<KWO_LONG>(sizeof(KWO_HVID))), kw.typesize);
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// The argument limits count the object itself: 3 for a binary operator is self, left and right,
// and 3 to 10 for the right-side brackets is self, ISRANGE and one to eight subscripts.
KWO_SYSFUN_DEF2 kwo_object_functions[] = {
    {FN(KWO_ObjectInit), "KWO_OBJECT::INIT", 1, 1, 0, nullptr},
    {FN(obj_and), "KWO_OBJECT::_OVERLOADAND", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADASTERISK", 3, 3, 0, nullptr},
    {FN(obj_brackets_right), "KWO_OBJECT::_OVERLOADBRACKETSRIGHTSIDE", 3, 10, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADCARET", 3, 3, 0, nullptr},
    {FN(obj_eq), "KWO_OBJECT::_OVERLOADEQ", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADGE", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADGREATERTHAN", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADGT", 3, 3, 0, nullptr},
    {FN(obj_help), "KWO_OBJECT::_OVERLOADHELP", 2, 2, 0, nullptr},
    {FN(obj_self_ref), "KWO_OBJECT::_OVERLOADIMPLIEDPRINT", 2, 2, 0, nullptr},
    {FN(obj_istrue), "KWO_OBJECT::_OVERLOADISTRUE", 1, 1, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADLE", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADLESSTHAN", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADLT", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADMINUS", 3, 3, 0, nullptr},
    {FN(obj_minus_unary), "KWO_OBJECT::_OVERLOADMINUSUNARY", 1, 1, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADMOD", 3, 3, 0, nullptr},
    {FN(obj_ne), "KWO_OBJECT::_OVERLOADNE", 3, 3, 0, nullptr},
    {FN(obj_not), "KWO_OBJECT::_OVERLOADNOT", 1, 1, 0, nullptr},
    {FN(obj_or), "KWO_OBJECT::_OVERLOADOR", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADPLUS", 3, 3, 0, nullptr},
    {FN(obj_self_ref), "KWO_OBJECT::_OVERLOADPOSTINCREMENTCOPY", 1, 1, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADPOUND", 3, 3, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADPOUNDPOUND", 3, 3, 0, nullptr},
    {FN(obj_self_ref), "KWO_OBJECT::_OVERLOADPRINT", 1, 1, 0, nullptr},
    {FN(obj_size), "KWO_OBJECT::_OVERLOADSIZE", 1, 1, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADSLASH", 3, 3, 0, nullptr},
    {FN(obj_not), "KWO_OBJECT::_OVERLOADTILDE", 1, 1, 0, nullptr},
    {FN(obj_refuse), "KWO_OBJECT::_OVERLOADXOR", 3, 3, 0, nullptr},
};
KWO_SYSFUN_DEF2 kwo_object_procedures[] = {
    {FN(obj_getproperty), "KWO_OBJECT::GETPROPERTY", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(obj_brackets_left), "KWO_OBJECT::_OVERLOADBRACKETSLEFTSIDE", 5, 12, 0, nullptr},
    {FN(obj_plusplus), "KWO_OBJECT::_OVERLOADMINUSMINUS", 1, 1, 0, nullptr},
    {FN(obj_plusplus), "KWO_OBJECT::_OVERLOADPLUSPLUS", 1, 1, 0, nullptr},
};
#undef FN

}  // namespace

extern "C" KWO_VARIABLE *KWO_ObjectInit(int, KWO_VARIABLE *argv[], char *) {
  KWO_ObjValidate(self_id(argv[0]), MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

void kwo_register_kwo_object_methods(void) {
  // The counts come from the arrays, so a new method needs only its table entry. The second
  // argument separates functions (1) from procedures (0).
  KWO_SysRtnAdd(kwo_object_functions, 1, static_cast<int>(sizeof kwo_object_functions / sizeof kwo_object_functions[0]));
  KWO_SysRtnAdd(kwo_object_procedures, 0,
                static_cast<int>(sizeof kwo_object_procedures / sizeof kwo_object_procedures[0]));
}
