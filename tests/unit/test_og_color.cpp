// Colour values into colour records and colour heap variables: every form
// (index, RGB, RGBA, arrays of each) from BYTE, INT, LONG, FLOAT and DOUBLE
// inputs, the refusals with their messages, element access that cycles,
// interpolation, and heap variables made and given back.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/igcolor.h"
#include "kwo/registry.h"

#include "kwo_test_env.h"

namespace {

// Checks how colour values become igColor records and byte heap variables, and how single elements
// of such values are read, written and mixed. Most tests walk a table of cases: a language
// expression is evaluated into a variable, handed to the function under test, and the result
// compared with another expression or with literal bytes. Records and flags usually start with
// stale contents, so a field that should be overwritten or left alone shows up. Tests that create
// heap variables free them and compare the heap count with the one taken before.
class OgColor : public kwo_test::TempSession {};
using kwo_test::jump_code;

// The value of a language expression, kept in a main-level variable.
KWO_VARIABLE *value(const std::string &expr, const char *name = "colrec_v") {
  // Each call assigns to the named main-level variable, so a second call with the same name
  // replaces the value behind an earlier pointer. Code that still needs the first value passes
  // another name, such as colrec_want.
  EXPECT_EQ(KWO_ExecuteStr((std::string(name) + " = " + expr).c_str()), 1) << expr;
  return KWO_GetVarAddr(name);
}

// A scalar gives an empty vector, which is how a scalar differs from a one-element array in the
// comparisons.
std::vector<KWO_MEMINT> dims_of(const KWO_VARIABLE *v) {
  std::vector<KWO_MEMINT> d;
  if (v->flags & VAR_ARRAY)
    for (int i = 0; i < v->value.arr->n_dim; i++) d.push_back(v->value.arr->dim[i]);
  return d;
}
// Reads n_elts single bytes from the start of the data, so the result is the element values only
// when the variable is of type BYTE.
std::vector<int> bytes_of(const KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) return {v->value.c};
  return std::vector<int>(v->value.arr->data, v->value.arr->data + v->value.arr->n_elts);
}

// The heap variable's value equals the value of expr (type, shape, bytes).
void expect_heap_equals(KWO_HVID id, const std::string &expr, const std::string &what) {
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  // A failed ASSERT leaves only this helper, not the calling test. The caller then goes on to
  // free_heap, which copes with an id that is not found.
  ASSERT_NE(hv, nullptr) << what;
  ASSERT_TRUE(hv->flags & KWO_HV_POINTER) << what;
  KWO_VARIABLE *want = value(expr, "colrec_want");
  EXPECT_EQ(hv->value.type, TYP_BYTE) << what;
  EXPECT_EQ(dims_of(&hv->value), dims_of(want)) << what;
  EXPECT_EQ(bytes_of(&hv->value), bytes_of(want)) << what;
}

void free_heap(KWO_HVID id) {
  // Zero and ids no longer in the heap table are skipped, so cleanup can follow a failed creation.
  if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
}

// ---- records from colour values

struct RecordCase {
  const char *expr;
  // Matters for plain vectors: byte([1, 2, 3]) is one RGB colour with 1 and three indices with 0.
  // A 3 by 10 array gives ten colours either way.
  int single;
  uint32_t kind;  // IG_COLOR_INDEX / IG_COLOR_ALPHA bits
  // Counts colours, not bytes: bindgen(3, 10) holds 30 bytes and gives 10. Zero means the colour
  // sits in the record's own color bytes instead of behind the colors pointer.
  int count;
  std::vector<int> color;  // one colour: its bytes; an array: the first bytes at colors
};

TEST_F(OgColor, RecordsOfEveryForm) {
  // With single set, a vector of 3 is RGB and gets 255 as its fourth byte, a vector of 4 is RGBA,
  // and another length falls back to its first byte as an index, so byte([9, 8]) gives index 9.
  const RecordCase cases[] = {
      {"5b", 0, IG_COLOR_INDEX, 0, {5}},
      {"5b", 1, IG_COLOR_INDEX, 0, {5}},
      {"byte([255, 0, 0])", 1, 0, 0, {255, 0, 0, 255}},
      {"byte([255, 0, 0, 128])", 1, IG_COLOR_ALPHA, 0, {255, 0, 0, 128}},
      {"byte([7, 8, 9, 10, 11])", 1, IG_COLOR_INDEX, 0, {7}},
      {"byte([9, 8])", 1, IG_COLOR_INDEX, 0, {9}},
      {"byte([1, 2, 3])", 0, IG_COLOR_INDEX, 3, {1, 2, 3}},
      {"byte([4, 5, 6, 7, 8])", 0, IG_COLOR_INDEX, 5, {4, 5, 6, 7, 8}},
      {"reform(bindgen(4), 1, 4)", 0, IG_COLOR_INDEX, 4, {0, 1, 2, 3}},
      {"bindgen(3, 10)", 0, 0, 10, {0, 1, 2, 3, 4, 5}},
      {"bindgen(3, 10)", 1, 0, 10, {0, 1, 2}},
      {"bindgen(4, 2) + 100b", 0, IG_COLOR_ALPHA, 2, {100, 101, 102, 103, 104, 105, 106, 107}},
  };
  for (const RecordCase &c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " single=" + std::to_string(c.single));
    KWO_VARIABLE *v = value(c.expr);
    igColor rec{};
    // All kind bits start set, so one the function forgets to clear fails the comparison; the 0xF0
    // bits must come through unchanged.
    rec.flags = 0xF0 | IG_COLOR_OWNED | IG_COLOR_INDEX | IG_COLOR_ALPHA;
    KWO_igInitColorFromVPTR(&rec, v, c.single);
    EXPECT_EQ(rec.flags, 0xF0u | c.kind) << "bit 2 cleared, other bits kept";
    EXPECT_EQ(rec.count, c.count);
    const UCHAR *b = c.count ? rec.colors : rec.color;
    if (c.count) {
      // The record borrows the array's data. It is usable only while the variable keeps this
      // value, and the next value() call on the same name ends that.
      EXPECT_EQ(rec.colors, v->value.arr->data) << "the record points at the value's data";
    }
    for (size_t k = 0; k < c.color.size(); k++) EXPECT_EQ(b[k], c.color[k]) << "byte " << k;
  }
}

TEST_F(OgColor, RecordsRefuseOtherTypesAndShapes) {
  // Numbers that would fit a byte are still refused when their type is not BYTE. The BYTE arrays
  // here fail on a first dimension of 2 or 5, or on having three dimensions.
  const char *refused[] = {"5",          "5L",           "[255, 0, 0]", "[1.0, 2, 3]", "bytarr(2, 5)",
                           "bytarr(5, 3)", "bytarr(3, 2, 2)", "'red'",      "{r:1b}",      "ptr_new(1b)"};
  for (const char *e : refused) {
    SCOPED_TRACE(e);
    KWO_VARIABLE *v = value(e);
    igColor rec{};
    rec.count = 77;
    EXPECT_EQ(jump_code([&] { KWO_igInitColorFromVPTR(&rec, v, 1); }), KWO_M_INVALCOLOR);
    EXPECT_EQ(rec.count, 77) << "a refused value leaves the record";
  }
  // The last expression made a heap variable, and colrec_v still points to it. Another case after
  // ptr_new would overwrite that pointer before it could be freed here.
  KWO_ExecuteStr("ptr_free, colrec_v");
}

// ---- one colour as a heap variable

struct SingleCase {
  const char *expr;  // null: no value
  // Chooses the default colour, black for 1 and white for 0, used when there is no value or a
  // negative scalar. Other values ignore it: 5 with black set stays index 5.
  int black;
  const char *want;  // expected value, or null when refused
  int code;          // message of a refusal
};

TEST_F(OgColor, SingleColourHeapVariables) {
  // The negative test is for scalars: -1.5 gives the default colour, while -0.5 truncates to index
  // 0. Inside an array a negative number is converted like the rest, so [300, 256, -1] wraps to
  // 44, 0, 255.
  const SingleCase cases[] = {
      {nullptr, 0, "byte([255, 255, 255])", 0},
      {nullptr, 1, "byte([0, 0, 0])", 0},
      {"-1", 0, "byte([255, 255, 255])", 0},
      {"-1", 1, "byte([0, 0, 0])", 0},
      {"-7L", 1, "byte([0, 0, 0])", 0},
      {"-1.5d", 0, "byte([255, 255, 255])", 0},
      {"-0.5", 1, "0b", 0},
      {"5", 1, "5b", 0},
      {"5b", 0, "5b", 0},
      {"5.9", 0, "5b", 0},
      {"300", 0, "byte(300)", 0},
      {"[255, 0, 0]", 0, "byte([255, 0, 0])", 0},
      {"[255L, 0, 0, 128]", 0, "byte([255, 0, 0, 128])", 0},
      {"[10.0, 20, 30]", 0, "byte([10, 20, 30])", 0},
      {"[10d, 20, 30, 40]", 0, "byte([10, 20, 30, 40])", 0},
      {"[300, 256, -1]", 0, "byte([300, 256, -1])", 0},
      {"bindgen(3, 4)", 0, "bindgen(3, 4)", 0},
      {"byte([1, 2, 3, 4, 5])", 0, nullptr, KWO_M_INVALCOLOR},
      {"[1, 2]", 0, nullptr, KWO_M_INVALCOLOR},
      {"bytarr(2, 3)", 0, nullptr, KWO_M_INVALCOLOR},
  };
  for (const SingleCase &c : cases) {
    SCOPED_TRACE(std::string(c.expr ? c.expr : "<none>") + " black=" + std::to_string(c.black));
    KWO_VARIABLE *v = c.expr ? value(c.expr) : nullptr;
    // Counted after the expression is evaluated, so the difference at the end comes from the calls
    // under test alone.
    KWO_MEMINT before = KWO_HeapVarNum();
    KWO_MSG_ERRSTATE es{};
    KWO_HVID id = KWO_igMakeSingleColorPtr(v, c.black, MSG_SUPPRESS, &es);
    if (c.want) {
      ASSERT_NE(id, 0u);
      expect_heap_equals(id, c.want, "value");
      free_heap(id);
    } else {
      EXPECT_EQ(id, 0u);
      EXPECT_EQ(es.code, c.code);
      // The same refusal is run twice: suppressed, it returns 0 with the code in es; with
      // MSG_LONGJMP it must leave by a jump carrying the same code.
      EXPECT_EQ(jump_code([&] { KWO_igMakeSingleColorPtr(v, c.black, MSG_LONGJMP, nullptr); }), c.code)
          << "the given action";
    }
    EXPECT_EQ(KWO_HeapVarNum(), before) << "nothing kept";
  }
}

TEST_F(OgColor, SingleColourOfAStructureIsAConversionError) {
  // The field is negative and black is set, so a sign test that looked into the structure would
  // return a black colour instead of failing.
  KWO_VARIABLE *v = value("{r:-1}");
  KWO_MSG_ERRSTATE es{};
  KWO_MEMINT before = KWO_HeapVarNum();
  EXPECT_EQ(KWO_igMakeSingleColorPtr(v, 1, MSG_SUPPRESS, &es), 0u) << "no sign test: not the default colour";
  EXPECT_NE(es.code, 0);
  EXPECT_EQ(KWO_HeapVarNum(), before);
}

// ---- colour arrays as heap variables

struct ArrayCase {
  const char *expr;
  const char *want;  // null when refused
  int code;          // the recorded message of a refusal
};

TEST_F(OgColor, ColourArrayHeapVariables) {
  // Vectors of any length pass unchanged, unlike the single-colour case where 5 elements are
  // refused. Two-dimensional input needs a first dimension of 1, 3 or 4. With more dimensions the
  // recorded code depends on that first one: (3, 2, 2) reports the dimension count, (2, 2, 2) the
  // invalid colour.
  const ArrayCase cases[] = {
      {"5b", "5b", 0},
      {"5L", "5b", 0},
      {"[1, 2, 3, 4, 5]", "byte([1, 2, 3, 4, 5])", 0},
      {"[1.5, 2.5, 300.0]", "byte([1.5, 2.5, 300.0])", 0},
      {"[255d, 0, 0]", "byte([255, 0, 0])", 0},
      {"reform(indgen(6), 1, 6)", "reform(bindgen(6), 1, 6)", 0},
      {"indgen(3, 5) * 20", "byte(indgen(3, 5) * 20)", 0},
      {"lindgen(4, 2) - 1", "byte(lindgen(4, 2) - 1)", 0},
      {"findgen(4, 3) * 30.5", "byte(findgen(4, 3) * 30.5)", 0},
      {"bytarr(2, 5)", nullptr, KWO_M_INVALCOLOR},
      {"intarr(5, 2)", nullptr, KWO_M_INVALCOLOR},
      {"bytarr(3, 2, 2)", nullptr, KWO_M_ARRAY_ONLY1OR2DIM},
      {"bytarr(1, 2, 2, 2)", nullptr, KWO_M_ARRAY_ONLY1OR2DIM},
      {"bytarr(2, 2, 2)", nullptr, KWO_M_INVALCOLOR},  // -161 printed, -558 kept
  };
  for (const ArrayCase &c : cases) {
    SCOPED_TRACE(c.expr);
    KWO_VARIABLE *v = value(c.expr);
    KWO_MEMINT before = KWO_HeapVarNum();
    // Starts at 0 because success does not touch the flag; only a refusal sets it to 1.
    int flag = 0;
    KWO_MSG_ERRSTATE es{};
    KWO_HVID id = igMakeColorArrayPtr(v, &flag, &es);
    if (c.want) {
      ASSERT_NE(id, 0u);
      EXPECT_EQ(flag, 0);
      expect_heap_equals(id, c.want, "value");
      free_heap(id);
    } else {
      EXPECT_EQ(id, 0u);
      EXPECT_EQ(flag, 1);
      EXPECT_EQ(es.code, c.code);
    }
    EXPECT_EQ(KWO_HeapVarNum(), before) << "nothing kept";
  }
}

TEST_F(OgColor, ColourArrayConversionFailureSetsTheFlag) {
  // A value that cannot be converted must report through the same flag and error state as one with
  // a wrong shape.
  KWO_VARIABLE *v = value("{r:1}");
  int flag = 0;
  KWO_MSG_ERRSTATE es{};
  EXPECT_EQ(igMakeColorArrayPtr(v, &flag, &es), 0u);
  EXPECT_EQ(flag, 1);
  EXPECT_NE(es.code, 0);
}

TEST_F(OgColor, APendingErrorGivesWayToTheNewOne) {
  // The flag and error state are shared by the calls below without a reset, so the second and
  // third calls start with an error already pending.
  int flag = 0;
  KWO_MSG_ERRSTATE es{};
  EXPECT_EQ(igMakeColorArrayPtr(value("bytarr(2, 5)"), &flag, &es), 0u);
  EXPECT_EQ(es.code, KWO_M_INVALCOLOR);
  EXPECT_EQ(igMakeColorArrayPtr(value("bytarr(3, 2, 2)"), &flag, &es), 0u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(es.code, KWO_M_ARRAY_ONLY1OR2DIM) << "the later error is the one kept";
  EXPECT_NE(std::string(es.msg).find("COLOR"), std::string::npos) << es.msg;
  // A success leaves a pending error for the caller.
  KWO_HVID id = igMakeColorArrayPtr(value("byte([1, 2])"), &flag, &es);
  EXPECT_NE(id, 0u);
  // The flag is sticky, so a zero result, not the flag, tells whether this particular call failed.
  EXPECT_EQ(flag, 1);
  free_heap(id);
  // No flag and no state of the caller's: the function keeps its own.
  EXPECT_EQ(igMakeColorArrayPtr(value("bytarr(2, 5)"), nullptr, nullptr), 0u);
}

TEST_F(OgColor, ChangingAColourArrayReplacesTheOldHeapVariable) {
  KWO_MEMINT before = KWO_HeapVarNum();
  int flag = 0;
  KWO_MSG_ERRSTATE es{};
  KWO_HVID a = igMakeColorArrayPtr(value("[1, 2, 3]"), &flag, &es);
  // On success the old id is dead and the caller must keep the returned one. On refusal the result
  // is 0 and the old id stays valid, so a caller that stored the 0 would lose its colour.
  KWO_HVID b = igChangeColorArrayPtr(a, value("bindgen(4, 2)"), &flag, &es);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(KWO_HeapVarHashFind(a), nullptr) << "the old colour is deleted";
  expect_heap_equals(b, "bindgen(4, 2)", "new colour");
  EXPECT_EQ(igChangeColorArrayPtr(b, value("bytarr(2, 2)"), &flag, &es), 0u);
  EXPECT_EQ(flag, 1);
  ASSERT_NE(KWO_HeapVarHashFind(b), nullptr) << "a refused colour keeps the old one";
  expect_heap_equals(b, "bindgen(4, 2)", "kept colour");
  free_heap(b);
  EXPECT_EQ(KWO_HeapVarNum(), before) << "every colour given back";
}

// ---- zeroed colours like an existing one

struct LikeCase {
  const char *expr;
  // Tells whether a source vector of 3 or 4 bytes is one colour, giving 3 or 4 channels, or a list
  // of indices, giving one channel.
  int vector;
  KWO_MEMINT n;
  std::vector<KWO_MEMINT> dims;  // {} a scalar
};

TEST_F(OgColor, ColourArraysLikeAnExistingColour) {
  // The result is channels by n, whatever number of colours the source holds: bindgen(4, 7) with n
  // = 3 gives 4 by 3. For n = 1 the second dimension is dropped, except that a two-dimensional
  // source with vector 0 keeps it, as in 4 by 1.
  const LikeCase cases[] = {
      {"5b", 0, 4, {1, 4}},          {"5b", 1, 1, {}},
      {"byte([1, 2, 3])", 1, 5, {3, 5}},  {"byte([1, 2, 3])", 0, 5, {1, 5}},
      {"byte([1, 2, 3])", 1, 1, {3}},     {"byte([1, 2, 3])", 0, 1, {}},
      {"byte([1, 2, 3, 4])", 1, 2, {4, 2}}, {"bindgen(4, 7)", 0, 3, {4, 3}},
      {"bindgen(4, 7)", 1, 1, {4}},  {"bindgen(4, 7)", 0, 1, {4, 1}},
      {"reform(bindgen(5), 1, 5)", 0, 2, {1, 2}},
  };
  for (const LikeCase &c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " vector=" + std::to_string(c.vector) + " n=" + std::to_string(c.n));
    KWO_HVID src = igMakeColorArrayPtr(value(c.expr), nullptr, nullptr);
    ASSERT_NE(src, 0u);
    KWO_HVID id = igMakeColorArrayLike(src, c.vector, c.n);
    ASSERT_NE(id, 0u);
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    EXPECT_EQ(hv->value.type, TYP_BYTE);
    EXPECT_EQ(dims_of(&hv->value), c.dims);
    for (int b : bytes_of(&hv->value)) EXPECT_EQ(b, 0);
    free_heap(id);
    free_heap(src);
  }
}

TEST_F(OgColor, NoColourArrayLikeAShapelessOne) {
  KWO_MEMINT before = KWO_HeapVarNum();
  KWO_HVID src = igMakeColorArrayPtr(value("byte([1, 2, 3])"), nullptr, nullptr);
  EXPECT_EQ(igMakeColorArrayLike(src, 1, 0), 0u) << "no colours";
  EXPECT_EQ(igMakeColorArrayLike(src, 1, -3), 0u);
  EXPECT_EQ(igMakeColorArrayLike(0, 1, 3), 0u) << "no heap variable";
  free_heap(src);
  // src still holds the old number, so the function has to look the id up and cope with not
  // finding it.
  EXPECT_EQ(igMakeColorArrayLike(src, 1, 3), 0u) << "a deleted heap variable";
  // Created without a value being assigned, so the heap variable exists but its value is
  // undefined.
  KWO_HEAPVAR *empty = KWO_HeapVarNew(TYP_POINTER, nullptr, 0, MSG_LONGJMP);
  EXPECT_EQ(igMakeColorArrayLike(empty->id, 0, 3), 0u) << "an undefined value has no channels";
  free_heap(empty->id);
  EXPECT_EQ(KWO_HeapVarNum(), before);
}

// ---- element access

struct ElementCase {
  const char *expr;
  int vector;
  KWO_MEMINT i;
  uint32_t kind;
  std::vector<int> color;
};

TEST_F(OgColor, ElementsCycleThroughTheColours) {
  // The element number wraps at the number of colours in both directions. Of four indices, 6 reads
  // element 2 and -1 reads element 3. In bindgen(3, 10), 12 wraps to colour 2, whose bytes start
  // at 6. A single RGB vector fills the fourth byte with 255, while a 3 by n array leaves it,
  // hence the 0xEE.
  const ElementCase cases[] = {
      {"9b", 0, 4, IG_COLOR_INDEX, {9}},
      {"byte([5, 6, 7, 8])", 0, 6, IG_COLOR_INDEX, {7}},
      {"byte([5, 6, 7, 8])", 0, -1, IG_COLOR_INDEX, {8}},
      {"byte([5, 6, 7])", 1, 9, 0, {5, 6, 7, 255}},
      {"byte([5, 6, 7, 8])", 1, 9, IG_COLOR_ALPHA, {5, 6, 7, 8}},
      {"byte([5, 6, 7, 8, 9])", 1, 3, IG_COLOR_INDEX, {5}},
      {"reform(byte([5, 6, 7]), 1, 3)", 0, 4, IG_COLOR_INDEX, {6}},
      {"bindgen(3, 10)", 0, 12, 0, {6, 7, 8, 0xEE}},
      {"bindgen(3, 10)", 0, 9, 0, {27, 28, 29, 0xEE}},
      {"bindgen(4, 5)", 0, 7, IG_COLOR_ALPHA, {8, 9, 10, 11}},
  };
  for (const ElementCase &c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " i=" + std::to_string(c.i));
    KWO_VARIABLE *v = value(c.expr);
    igColor rec{};
    rec.flags = IG_COLOR_OWNED | IG_COLOR_ALPHA | IG_COLOR_INDEX;
    rec.count = 5;
    std::memset(rec.color, 0xEE, sizeof rec.color);
    igGetColorArrayElement(&rec, v, c.i, c.vector);
    EXPECT_EQ(rec.count, 0);
    EXPECT_EQ(rec.flags, c.kind);
    for (size_t k = 0; k < c.color.size(); k++) EXPECT_EQ(rec.color[k], c.color[k]) << "byte " << k;
  }
  // Shapes that are no colour leave the bytes.
  KWO_VARIABLE *v = value("bytarr(2, 3) + 1b");
  igColor rec{};
  std::memset(rec.color, 0xEE, sizeof rec.color);
  igGetColorArrayElement(&rec, v, 1, 0);
  EXPECT_EQ(rec.color[0], 0xEE);
  // Three elements with vector set would be an RGB colour if they were BYTE, so only the type can
  // stop this one.
  igGetColorArrayElement(&rec, value("[1, 2, 3]"), 1, 1);
  EXPECT_EQ(rec.color[0], 0xEE) << "not BYTE";
}

struct StoreCase {
  const char *expr;
  int vector;
  KWO_MEMINT i;
  const char *after;
};

TEST_F(OgColor, StoredElementsLandWhereTheyAreRead) {
  // The target's shape decides how many bytes are written, not the record: an index target takes
  // only color[0], a 3 by n array three bytes, a 4 by n array four. For bytarr(3, 4), element 6
  // wraps to colour 2 and lands at byte offset 6.
  const StoreCase cases[] = {
      {"9b", 0, 3, "200b"},
      {"byte([5, 6, 7, 8])", 0, 6, "byte([5, 6, 200, 8])"},
      {"byte([5, 6, 7])", 1, 2, "byte([200, 201, 202])"},
      {"byte([5, 6, 7, 8])", 1, 2, "byte([200, 201, 202, 203])"},
      {"byte([5, 6, 7, 8, 9])", 1, 2, "byte([200, 6, 7, 8, 9])"},
      {"reform(byte([5, 6, 7]), 1, 3)", 0, 4, "reform(byte([5, 200, 7]), 1, 3)"},
      {"bytarr(3, 4)", 0, 6, "reform(byte([0,0,0, 0,0,0, 200,201,202, 0,0,0]), 3, 4)"},
      {"bytarr(4, 2)", 0, 3, "reform(byte([0,0,0,0, 200,201,202,203]), 4, 2)"},
  };
  for (const StoreCase &c : cases) {
    SCOPED_TRACE(std::string(c.expr) + " i=" + std::to_string(c.i));
    KWO_VARIABLE *v = value(c.expr);
    igColor rec{};
    rec.color[0] = 200;
    rec.color[1] = 201;
    rec.color[2] = 202;
    rec.color[3] = 203;
    igSetColorArrayElement(&rec, v, c.i, c.vector);
    // Needs its own name because v is read again below.
    KWO_VARIABLE *want = value(c.after, "colrec_want");
    EXPECT_EQ(bytes_of(v), bytes_of(want));
    igColor back{};
    igGetColorArrayElement(&back, v, c.i, c.vector);
    // Only the first byte is compared, since it is the one that every shape in the table stores.
    EXPECT_EQ(back.color[0], 200) << "read back";
  }
}

// ---- interpolation

igColor rgb(int r, int g, int b, int a = -1) {
  igColor c{};
  c.color[0] = static_cast<UCHAR>(r);
  c.color[1] = static_cast<UCHAR>(g);
  c.color[2] = static_cast<UCHAR>(b);
  // A negative a means no alpha: the byte becomes 255 and the alpha flag stays clear.
  c.color[3] = static_cast<UCHAR>(a < 0 ? 255 : a);
  c.flags = a < 0 ? 0 : IG_COLOR_ALPHA;
  return c;
}
igColor index(int i) {
  igColor c{};
  c.flags = IG_COLOR_INDEX;
  c.color[0] = static_cast<UCHAR>(i);
  return c;
}

struct MixCase {
  igColor c0;
  double t;
  igColor c1;
  // Its length follows the kind of colour: one byte for an index, three for RGB, four when alpha
  // is mixed too.
  std::vector<int> want;
  // Mixing RGB clears the index and owned bits of the output but keeps its alpha bit, even when
  // the inputs have no alpha. Mixing indices leaves just the index bit.
  uint32_t out_flags_before, out_flags_after;
};

TEST_F(OgColor, InterpolatedColours) {
  // Channels are rounded, then held to 0..255: 127.5 becomes 128, and 10 + 2.0 * 245 = 500 becomes
  // 255. A NaN weight gives 0. Indices are never blended; the first is taken up to and including
  // 0.5, the second at 0.51.
  const MixCase cases[] = {
      {rgb(0, 0, 0), 0.5, rgb(255, 255, 255), {128, 128, 128}, 0, 0},
      {rgb(0, 0, 0), 0.25, rgb(255, 255, 255), {64, 64, 64}, IG_COLOR_ALPHA, IG_COLOR_ALPHA},
      {rgb(10, 200, 30), 0.3, rgb(110, 100, 30), {40, 170, 30}, IG_COLOR_INDEX | IG_COLOR_OWNED, 0},
      {rgb(10, 200, 30), 2.0, rgb(255, 100, 30), {255, 0, 30}, 0, 0},
      {rgb(10, 200, 30), -1.0, rgb(255, 100, 30), {0, 255, 30}, 0, 0},
      {rgb(10, 20, 30, 40), 0.5, rgb(20, 40, 60, 240), {15, 30, 45, 140}, IG_COLOR_ALPHA, IG_COLOR_ALPHA},
      {rgb(10, 20, 30), NAN, rgb(20, 40, 60), {0, 0, 0}, 0, 0},
      {index(3), 0.5, index(9), {3}, 0, IG_COLOR_INDEX},
      {index(3), 0.51, index(9), {9}, IG_COLOR_ALPHA | IG_COLOR_OWNED, IG_COLOR_INDEX},
      {index(3), 0.0, index(9), {3}, 0, IG_COLOR_INDEX},
  };
  int n = 0;
  for (const MixCase &c : cases) {
    SCOPED_TRACE("case " + std::to_string(n++));
    igColor out{};
    out.flags = c.out_flags_before;
    out.count = 3;
    // A marker in the fourth byte, which must survive when the first colour has no alpha.
    out.color[3] = 77;
    igInterpolateColor(&c.c0, c.t, &c.c1, &out);
    EXPECT_EQ(out.flags, c.out_flags_after);
    EXPECT_EQ(out.count, 0) << "one colour";
    for (size_t k = 0; k < c.want.size(); k++) EXPECT_EQ(out.color[k], c.want[k]) << "byte " << k;
    if (c.want.size() == 3) {
      EXPECT_EQ(out.color[3], 77) << "alpha left without alpha in the first colour";
    }
  }
}

}  // namespace
