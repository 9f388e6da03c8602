// Object internals the language cannot reach: calls by method name (static
// calls and the procedure fallback), validation messages, instance data of a
// class part, the class-record functions, and the accessors of the ready-made
// class and structure definitions.
#include <cstring>
#include <string>

#include "kwo/registry.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// The fixture adds nothing to TempSession. Most tests take an object id from new_object and end
// with destroy, so a test that leaves early on a failed ASSERT keeps its object for the rest of
// the session.
class Objects : public kwo_test::TempSession {};
using kwo_test::jump_text;

using kwo_test::new_object;
using kwo_test::destroy;

// A call by name on a live object has to leave the object's reference count at 1, as it was
// before. The result comes back as a temporary that belongs to the caller, hence the KWO_Deltmp
// after the value is read.
TEST_F(Objects, CallByNameOnAnObject) {
  KWO_HVID id = new_object("KWO_OBJECT");
  KWO_VARIABLE *res = nullptr;
  ASSERT_EQ(KWO_ObjCallMethodByString("_OVERLOADSIZE", id, &res, 0, nullptr, nullptr), 1);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->value.memint, 1);
  KWO_Deltmp(res);
  EXPECT_EQ(KWO_HeapVarHashFind(id)->refcount, 1) << "the call gives back its reference";
  // The failed lookup leaves by a long jump, which jump_text catches and turns into the message
  // text. The message names the object's own class, although the call passed just the method name.
  EXPECT_EQ(jump_text([&] { KWO_ObjCallMethodByString("NO_SUCH_METHOD", id, &res, 0, nullptr, nullptr); }),
            "Attempt to call undefined method: 'KWO_OBJECT::NO_SUCH_METHOD'.");
  destroy(id);
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);
}

// With object id 0, a text of the form CLASS.METHOD is a static call. The number of heap variables
// is taken first, so that a variable left behind by the successful call or by the failing one
// shows up as a difference from n.
TEST_F(Objects, StaticCallLeavesNoHeapVariable) {
  KWO_MEMINT n = KWO_HeapVarNum();
  KWO_VARIABLE *res = nullptr;
  ASSERT_EQ(KWO_ObjCallMethodByString("KWO_OBJECT._OVERLOADISTRUE", 0, &res, 0, nullptr, nullptr), 1);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->type, TYP_BYTE);
  EXPECT_EQ(res->value.c, 0) << "SELF is the null object";
  KWO_Deltmp(res);
  EXPECT_EQ(KWO_HeapVarNum(), n);
  EXPECT_EQ(jump_text([&] { KWO_ObjCallMethodByString("KWO_OBJECT.NOPE", 0, &res, 0, nullptr, nullptr); }),
            "Attempt to call undefined method: 'KWO_OBJECT::NOPE'.");
  EXPECT_EQ(KWO_HeapVarNum(), n) << "the class variable goes with a failed lookup";
  // Without a class of that name, the whole text is the method name.
  EXPECT_EQ(jump_text([&] { KWO_ObjCallMethodByString("NO_CLASS_HERE.M", 0, &res, 0, nullptr, nullptr); }),
            "Invalid object reference: <NullObject>.");
}

// _OVERLOADONSAVE exists as a procedure, so asking for it as a function fails. The Ex form with a
// last argument of 1 falls back to the procedure and, having no value to answer, hands out an
// undefined temporary flagged VAR_NULL. The caller still has to free it.
TEST_F(Objects, ProcedureFallback) {
  KWO_HVID id = new_object("KWO_OBJECT");
  KWO_VARIABLE *res = nullptr;
  EXPECT_NE(jump_text([&] { KWO_ObjCallMethodByString("_OVERLOADONSAVE", id, &res, 0, nullptr, nullptr); }), "");
  ASSERT_EQ(KWO_ObjCallMethodByStringEx("_OVERLOADONSAVE", id, &res, 0, nullptr, nullptr, 1), 1);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->type, TYP_UNDEFINED);
  EXPECT_TRUE(res->flags & VAR_NULL);
  KWO_Deltmp(res);
  destroy(id);
}

// Id 0 and an id without a heap variable give different texts: the first is shown as a null object
// or pointer, the second with its number. The action argument decides how the failure arrives:
// MSG_LONGJMP jumps out with the message, MSG_SUPPRESS returns nullptr.
TEST_F(Objects, Validation) {
  EXPECT_EQ(jump_text([] { KWO_ObjValidate(0, MSG_LONGJMP); }), "Invalid object reference: <NullObject>.");
  EXPECT_EQ(jump_text([] { KWO_ObjValidate(999999, MSG_LONGJMP); }), "Invalid object reference: <ObjHeapVar999999>.");
  EXPECT_EQ(jump_text([] { KWO_PtrValidate(0, MSG_LONGJMP); }), "Invalid pointer: <NullPointer>.");
  EXPECT_EQ(jump_text([] { KWO_PtrValidate(999999, MSG_LONGJMP); }), "Invalid pointer: <PtrHeapVar999999>.");
  EXPECT_EQ(KWO_ObjValidate(999999, MSG_SUPPRESS), nullptr);
  // The object is validated before anything else, so neither the unknown method X nor the null
  // result pointer matters here.
  EXPECT_EQ(jump_text([] { KWO_ObjCallMethodByString("X", 999999, nullptr, 0, nullptr, nullptr); }),
            "Invalid object reference: <ObjHeapVar999999>.");
}

// The object can be named by its id, with a null variable, or by a reference variable, with id 0;
// both must lead to the same bytes. The result is the address inside the heap variable, not a
// copy, so it is good only until destroy.
TEST_F(Objects, InstanceDataOfAClassPart) {
  KWO_HVID id = new_object("KWO_OBJECT");
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  UCHAR *base = hv->value.value.s.arr->data;
  EXPECT_EQ(KWO_ObjGetInstanceData(nullptr, id, "KWO_OBJECT", 1), base);
  KWO_VARIABLE ref{};
  ref.type = TYP_OBJREF;
  ref.value.hvid = id;
  EXPECT_EQ(KWO_ObjGetInstanceData(&ref, 0, "KWO_OBJECT", 1), base);
  // The answer is the address of the value held in the heap variable itself, so a write through it
  // would change the object.
  EXPECT_EQ(KWO_ObjReference(&ref), &hv->value);
  EXPECT_EQ(jump_text([&] { KWO_ObjGetInstanceData(nullptr, id, "KWO_VARIABLE", 1); }),
            "KWO_VARIABLE is not a superclass of object class KWO_OBJECT.");
  EXPECT_EQ(jump_text([&] { KWO_ObjGetInstanceData(nullptr, 0, "KWO_OBJECT", 1); }),
            "Unable to invoke method on NULL object reference: <NullObject>.");
  destroy(id);
}

TEST_F(Objects, ClassRecords) {
  KWO_IDENT *var = KWO_IdentHash("KWO_VARIABLE", 0, 0, MSG_LONGJMP, nullptr);
  KWO_IDENT *obj = KWO_IdentHash("KWO_OBJECT", 0, 0, MSG_LONGJMP, nullptr);
  KWO_IDENT *num = KWO_IdentHash("KWO_NUMBER", 0, 0, MSG_LONGJMP, nullptr);
  // For a class that is already known, passing no list of superclasses makes this a lookup that
  // answers the existing record.
  KWO_OBJDEF *c = KWO_ObjInsertDef(var, 0, nullptr, 0, MSG_RET);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->n_super, 1);
  EXPECT_EQ(KWO_ObjSuperclass(c, 0), KWO_ObjInsertDef(obj, 0, nullptr, 0, MSG_RET));
  EXPECT_EQ(KWO_ObjContainsClassByID(c, obj, MSG_RET), 1);
  EXPECT_EQ(KWO_ObjContainsClassByID(c, num, MSG_RET), 0);
  // The name is given in lower case. The fourth argument turns on case folding, which is what lets
  // it match KWO_OBJECT; the next check repeats the call without it.
  EXPECT_EQ(KWO_ObjContainsClassByStr(c, "kwo_object", 0, 1, MSG_RET), 1);
  EXPECT_EQ(KWO_ObjContainsClassByStr(c, "kwo_object", 0, 0, MSG_RET), 0) << "no folding: no such identifier";
  EXPECT_EQ(KWO_ObjSuperclassSearch(nullptr, obj), 0);
  // A record made with no list keeps its list; a differing list is reported.
  KWO_IDENT *odd = KWO_IdentHash("UNIT_ODD_CLASS", 0, 0, MSG_LONGJMP, nullptr);
  KWO_IDENT *supers[1] = {obj};
  KWO_OBJDEF *o = KWO_ObjInsertDef(odd, 1, supers, 1, MSG_RET);
  ASSERT_NE(o, nullptr);
  // Inserting the same class with the same list again must answer the same record, since other
  // code may hold its address.
  EXPECT_EQ(KWO_ObjInsertDef(odd, 1, supers, 1, MSG_RET), o);
  KWO_METHOD_ENTRY e{KWO_METHOD_ENTRY_BUILTIN, nullptr};
  // The first argument, 1, files the entry under functions. The counts below confirm this: after
  // two additions under one identifier fun_methods holds one entry and pro_methods none.
  KWO_METHOD_ENTRY *stored = KWO_ObjAddMethod(1, obj, &e, o);
  EXPECT_EQ(KWO_ObjAddMethod(1, obj, &e, o), stored) << "an existing entry is overwritten";
  EXPECT_EQ(KWO_RBtreeNumEntries(o->fun_methods), 1);
  EXPECT_EQ(KWO_RBtreeNumEntries(o->pro_methods), 0);
}

// Each accessor answers the definition of its name that start-up made, and
// the definitions made by name resolve to the same record.
TEST_F(Objects, ReadyMadeDefinitionAccessors) {
  // The tag count guards against a definition that has the right name but has gained or lost a
  // field. Whoever changes one of these structures has to change its number here too.
  struct Case { KWO_STRUCTDEF *(*get)(void); const char *name; int ntags; } cases[] = {
      {KWO_StructDefGrContour, "KWOGRCONTOUR", 85},
      {KWO_StructDefGrFont, "KWOGRFONT", 11},
      {KWO_StructDefGrPlot, "KWOGRPLOT", 57},
      {KWO_StructDefGrPolyline, "KWOGRPOLYLINE", 63},
      {KWO_StructDefShaderVariable, "KWOGRSHADER_VARIABLE", 3},
      {KWO_StructDefGrSrcDest, "KWOGRSRCDEST", 30},
      {KWO_StructDefTessellatorNode, "KWOGRTESSELLATOR_NODE", 7},
      {KWO_StructDefGrText, "KWOGRTEXT", 59},
      {KWO_StructDefItWindow, "KWOITWINDOW", 61},
      {KWO_StructDefContainerNode, "KWO_CONTAINER_NODE", 3},
      {KWO_StructDefFstat64, "FSTAT64", 17},
      {KWO_StructDefTraceback, "KWO_TRACEBACK", 8},
  };
  for (const Case &c : cases) {
    KWO_STRUCTDEF *d = c.get();
    ASSERT_NE(d, nullptr) << c.name;
    ASSERT_NE(d->id, nullptr) << c.name;
    EXPECT_STREQ(d->id->name, c.name);
    EXPECT_EQ(d->ntags, c.ntags) << c.name;
    // KWO_IDENT_FIND looks the name up without making it. Comparing addresses, not contents, is
    // deliberate: a second record with equal tags would fail.
    EXPECT_EQ(KWO_StructDefFind(KWO_IdentHash(c.name, 0, KWO_IDENT_FIND, MSG_RET, nullptr)), d) << c.name;
  }
}

}  // namespace
