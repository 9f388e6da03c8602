// Internals of the value model that the language cannot reach: the
// temporary pool and its levels, array guard words, C-level copies and
// stores, dimension checks, imported arrays, the type tables, the bounded
// string copies and the reference counts of heap variables.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kwo_test_env.h"

namespace {

class Values : public kwo_test::TempSession {};
using kwo_test::jump_code;

// Builds a LONG array of n elements in a variable that is not a temporary. Returning the struct
// hands over the array pointer with it, so the caller owns the array and must release it with
// KWO_Delvar. The element values are not set here.
KWO_VARIABLE named_array(KWO_MEMINT n) {
  KWO_VARIABLE v{};
  v.type = TYP_LONG;
  KWO_MEMINT dims[1] = {n};
  KWO_MakeArray(1, dims, &v, 4);
  return v;
}

// ---------------------------------------------------------------- temporaries

TEST_F(Values, PoolGrowsByBlocksOf140) {
  // Mode 1 of KWO_TempPoolControl gives the number of free cells.
  int free0 = KWO_TempPoolControl(1);
  EXPECT_EQ(free0 % KWO_TEMP_BLOCK_CELLS, 0);
  std::vector<KWO_VARIABLE *> taken;
  // The <= takes one cell more than are free, which forces a new block. Starting from 140 free
  // cells, 141 are taken and 139 remain; after the reset 280 are free, since the pool keeps the
  // new block.
  for (int i = 0; i <= free0; ++i) taken.push_back(KWO_Gettmp());
  EXPECT_EQ(KWO_TempPoolControl(1), KWO_TEMP_BLOCK_CELLS - 1) << "one new block, one cell of it taken";
  for (auto *v : taken) {
    EXPECT_EQ(v->flags, VAR_TEMPORARY);
    EXPECT_EQ(v->type, TYP_UNDEFINED);
  }
  KWO_TempPoolReset();
  EXPECT_EQ(KWO_TempPoolControl(1), free0 + KWO_TEMP_BLOCK_CELLS);
}

TEST_F(Values, DeltmpReturnsTheCell) {
  int free0 = KWO_TempPoolControl(1);
  KWO_VARIABLE *t = KWO_GettmpLong(5);
  EXPECT_EQ(KWO_TempPoolControl(1), free0 - 1);
  // Mode 3 counts the temporaries on the current level, so taking a cell moves one from the free
  // count to this one.
  EXPECT_EQ(KWO_TempPoolControl(3), 1);
  KWO_Deltmp(t);
  EXPECT_EQ(KWO_TempPoolControl(1), free0);
  EXPECT_EQ(KWO_TempPoolControl(3), 0);
  KWO_Deltmp(t);
  EXPECT_EQ(KWO_TempPoolControl(1), free0) << "a second return of the same cell changes nothing";
  // The free cells work as a stack. The tests below rely on this when they get a cell back to
  // inspect it.
  EXPECT_EQ(KWO_Gettmp(), t) << "the freed cell is handed out first";
  EXPECT_NE(KWO_Gettmp(), t);
}

// A cell handed out again is a new UNDEFINED temporary with a zero value,
// whatever it held and however it went back: Freetmp, Deltmp of a string,
// a late Deltmp of a cell whose level was popped, a reset.
TEST_F(Values, CellsComeBackCleared) {
  // Compares all bytes of the value, not just the member of one type, so leftovers beyond a narrow
  // member show as well.
  auto expect_new = [](KWO_VARIABLE *v, const char *how) {
    unsigned char zero[sizeof v->value] = {};
    EXPECT_EQ(v->type, TYP_UNDEFINED) << how;
    EXPECT_EQ(v->flags, VAR_TEMPORARY) << how;
    EXPECT_EQ(v->flags2, 0) << how;
    EXPECT_EQ(std::memcmp(&v->value, zero, sizeof zero), 0) << how;
  };
  KWO_VARIABLE *t = KWO_GettmpDouble(-2.5);
  t->flags |= VAR_BOOLEAN;
  // Dirties the whole value. This needs a type that owns no memory, such as DOUBLE; in a string or
  // an array the pattern would overwrite a pointer.
  std::memset(t->value.bytes, 0xA5, sizeof t->value.bytes);
  KWO_Freetmp(t);
  KWO_VARIABLE *again = KWO_Gettmp();
  EXPECT_EQ(again, t);
  expect_new(again, "after Freetmp of a value");
  KWO_Deltmp(again);

  // This temporary holds a text pointer and a length, which must be gone when the cell is handed
  // out again.
  KWO_VARIABLE *s = KWO_StrToSTRING(const_cast<char *>("a string of some length"));
  KWO_Deltmp(s);
  expect_new(KWO_Gettmp(), "after Deltmp of a string");
  // Mode 2 frees the current level, so the next step starts without the cells taken above.
  KWO_TempPoolControl(2);

  KWO_TEMPVAR level{};
  // level is a local that holds the saved outer level, so it has to stay alive until the matching
  // KWO_TempPoolPopTo.
  KWO_TempPoolPush(&level);
  KWO_VARIABLE *left = KWO_GettmpLong(77);
  KWO_TempPoolPopTo(&level);
  // The pop freed the value but left the cell out of the free list. This late return puts it back,
  // and the next KWO_Gettmp must deliver it cleared.
  KWO_Deltmp(left);
  expect_new(KWO_Gettmp(), "after a late Deltmp of a popped level's cell");
  KWO_TempPoolControl(2);

  // A cell on no level's list (a freed one) is left where it is by a relink.
  KWO_TEMPVAR outer{};
  KWO_TempPoolPush(&outer);
  KWO_VARIABLE *freed = KWO_Gettmp();
  KWO_Freetmp(freed);
  int free_now = KWO_TempPoolControl(1);
  // freed is already in the free list. Linking it into outer as well would put one cell on two
  // lists, so neither the free count nor the first free cell may change.
  KWO_TempNodeRelink(freed, &outer);
  EXPECT_EQ(KWO_TempPoolControl(1), free_now);
  EXPECT_EQ(KWO_Gettmp(), freed) << "still the first free cell";
  KWO_TempPoolPopTo(&outer);

  KWO_GettmpLong(9)->flags2 = 0;
  KWO_TempPoolReset();
  expect_new(KWO_Gettmp(), "after a reset");
  KWO_TempPoolControl(2);
}

TEST_F(Values, PopToReleasesTheLevelAndRestoresTheOuterOne) {
  KWO_VARIABLE *outer = KWO_GettmpLong(1);
  KWO_TEMPVAR level{};
  KWO_TempPoolPush(&level);
  EXPECT_EQ(KWO_TempPoolControl(3), 0) << "a pushed level starts empty";
  KWO_STRING s{};
  s.slen = 5;
  // The descriptor is marked dynamic although it points at a literal. If the temporary took over
  // the pointer instead of copying the text, the pop below would free a literal.
  s.stype = KWO_STRING_DYNAMIC;
  s.s = const_cast<char *>("hello");
  KWO_VARIABLE *str = KWO_GettmpKWOString(&s);
  KWO_VARIABLE *scratch;
  KWO_GetScratch(&scratch, 1000, 8);
  KWO_GettmpDouble(2.0);
  ASSERT_NE(str->value.str.s, s.s) << "the temporary owns a copy of the text";
  // Taken just before the pop, to show that popping frees values but does not return cells to the
  // free list.
  int free_before = KWO_TempPoolControl(1);
  KWO_TempPoolPopTo(&level);
  // Reading the two cells after the pop is fine because they still belong to the pool and are not
  // handed out again before a reset.
  for (KWO_VARIABLE *v : {str, scratch}) EXPECT_EQ(v->type, TYP_UNDEFINED) << "the level's values are freed";
  EXPECT_EQ(KWO_TempPoolControl(1), free_before) << "the cells stay out until the next reset";
  EXPECT_EQ(KWO_TempPoolControl(3), 1) << "the outer level is current again";
  EXPECT_EQ(outer->value.l, 1);
  KWO_Deltmp(outer);
  EXPECT_EQ(KWO_TempPoolControl(3), 0);
}

// A routine's return: its result joins the caller's level, whatever else the
// routine left is freed, and the caller's own temporaries stay; with and
// without a result, with and without leftovers (the quick and the general way).
TEST_F(Values, PoolReturnMovesTheResultToTheCallerLevel) {
  // The four combinations share one pool, so each round ends by deleting outer and the result and
  // checks that the level is empty.
  for (bool with_result : {true, false})
    for (int leftovers : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "result " << with_result << ", leftovers " << leftovers);
      KWO_VARIABLE *outer = KWO_GettmpLong(7);
      KWO_TEMPVAR level{};
      KWO_TempPoolPush(&level);
      std::vector<KWO_VARIABLE *> left;
      for (int i = 0; i < leftovers; i++) {
        KWO_VARIABLE *scratch;
        KWO_GetScratch(&scratch, 100, 8);
        left.push_back(scratch);
      }
      // The result is made after the leftovers, on the routine's own level, so the return has to
      // pick it out and free the rest.
      KWO_VARIABLE *result = with_result ? KWO_GettmpDouble(2.5) : nullptr;
      KWO_TempPoolReturn(result, &level);
      for (KWO_VARIABLE *v : left) EXPECT_EQ(v->type, TYP_UNDEFINED) << "the routine's leftovers are freed";
      // With a result the caller's level holds outer and the result, which makes 2; without one it
      // holds outer alone.
      EXPECT_EQ(KWO_TempPoolControl(3), with_result ? 2 : 1) << "the caller's level is current, with the result";
      EXPECT_EQ(outer->value.l, 7);
      if (result) {
        EXPECT_EQ(result->type, TYP_DOUBLE);
        EXPECT_EQ(result->value.d, 2.5);
        KWO_Deltmp(result);
      }
      KWO_Deltmp(outer);
      EXPECT_EQ(KWO_TempPoolControl(3), 0);
    }
}

TEST_F(Values, MovedValueIsNotFreedByPopTo) {
  KWO_VARIABLE named{};
  KWO_TEMPVAR level{};
  KWO_TempPoolPush(&level);
  KWO_VARIABLE *t;
  KWO_MEMINT dims[1] = {10};
  // The last element gets a known value, so the test can see that the data outlives both the move
  // and the pop.
  KWO_LONG *data = reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, 1, dims, 0, &t));
  data[9] = 42;
  KWO_ARRAY *desc = t->value.arr;
  int free0 = KWO_TempPoolControl(1);
  // After the move named owns the array and the temporary's cell is free again. The pop must then
  // find nothing of it on the level, or the data would be freed under named.
  KWO_VarCopy(t, &named);
  EXPECT_EQ(named.value.arr, desc) << "a temporary source is moved, not copied";
  EXPECT_EQ(KWO_TempPoolControl(1), free0 + 1) << "its cell went back to the pool";
  KWO_TempPoolPopTo(&level);
  EXPECT_EQ(reinterpret_cast<KWO_LONG *>(named.value.arr->data)[9], 42);
  // KWO_Delvar checks the guard words as it frees; jump_code gives 0 when no error jump happened.
  EXPECT_EQ(jump_code([&] { KWO_Delvar(&named); }), 0) << "guards intact, freed once";
  EXPECT_EQ(named.type, TYP_UNDEFINED);
}

TEST_F(Values, RelinkHandsAResultToTheOuterLevel) {
  KWO_TEMPVAR level{};
  KWO_TempPoolPush(&level);
  KWO_VARIABLE *kept = KWO_GettmpLong(7);
  KWO_GettmpLong(8);
  // Moves kept to the list saved in level, the outer one, so the pop frees the 8 but not the 7.
  // The outer level then counts one temporary.
  KWO_TempNodeRelink(kept, &level);
  KWO_TempPoolPopTo(&level);
  EXPECT_EQ(kept->type, TYP_LONG);
  EXPECT_EQ(kept->value.l, 7);
  EXPECT_EQ(KWO_TempPoolControl(3), 1);
  EXPECT_EQ(KWO_TempPoolControl(2), 1) << "mode 2 frees the current level";
  EXPECT_EQ(KWO_TempPoolControl(3), 0);
}

TEST_F(Values, TraverseStopsWhenTheFunctionSaysSo) {
  KWO_GettmpLong(1);
  KWO_GettmpLong(2);
  KWO_TEMPVAR level{};
  KWO_TempPoolPush(&level);
  KWO_GettmpLong(3);
  int visits = 0;
  auto count_all = [](KWO_VARIABLE *, void *arg) {
    ++*static_cast<int *>(arg);
    return 1;
  };
  auto stop_now = [](KWO_VARIABLE *, void *arg) {
    ++*static_cast<int *>(arg);
    return 0;
  };
  // Two temporaries sit on the outer level and one on the pushed level, so a full walk makes three
  // visits. A callback that returns 0 ends the walk after the visit in progress, here the first.
  KWO_TempPoolTraverse(count_all, &visits);
  EXPECT_EQ(visits, 3) << "current level and the pushed one";
  visits = 0;
  KWO_TempPoolTraverse(stop_now, &visits);
  EXPECT_EQ(visits, 1);
  KWO_TempPoolReset();  // while the pushed level (on this stack) still exists
}

TEST_F(Values, TypedConstructors) {
  struct Case {
    KWO_MEMINT v;
    int type;
  } cases[] = {{5, TYP_LONG}, {2147483647, TYP_LONG}, {-1, TYP_LONG64}, {2147483648LL, TYP_LONG64}};
  // Values from 0 to 2147483647 become LONG and anything else LONG64. So -1 gets the wide type
  // although it would fit in a LONG.
  for (const auto &c : cases) {
    KWO_VARIABLE *t = KWO_GettmpMEMINT(c.v);
    EXPECT_EQ(t->type, c.type) << c.v;
    EXPECT_EQ(KWO_MEMINTScalar(t), c.v);
  }
  // Any nonzero argument is stored as 1, here for 7, and VAR_BOOLEAN tells the result from an
  // ordinary BYTE.
  KWO_VARIABLE *b = KWO_GettmpBoolean(7);
  EXPECT_EQ(b->type, TYP_BYTE);
  EXPECT_EQ(b->flags, VAR_TEMPORARY | VAR_BOOLEAN);
  EXPECT_EQ(b->value.c, 1);
  // The type is UNDEFINED just like a new cell's; the VAR_NULL flag alone makes it the null value.
  KWO_VARIABLE *n = KWO_GettmpNULL();
  EXPECT_EQ(n->type, TYP_UNDEFINED);
  EXPECT_EQ(n->flags, VAR_TEMPORARY | VAR_NULL);
}

std::string g_out;
// An output hook that gathers what the library prints. It appends exactly len bytes without
// needing a terminator, and adds the newline that the flag asks for. The hook gets no context
// pointer, so it fills a global that must be cleared before use.
void collect(uint32_t flags, const char *text, uint32_t len) {
  g_out.append(text, len);
  if (flags & KWO_TOUT_F_NLPOST) g_out += '\n';
}

TEST_F(Values, PoolHelpCountsFreeCellsBlocksAndLevels) {
  int total = KWO_TempPoolControl(1);
  KWO_GettmpLong(1);
  KWO_TEMPVAR level{};
  KWO_TempPoolPush(&level);
  g_out.clear();
  KWO_ToutPush(collect);
  KWO_TempPoolHelp();
  KWO_ToutPop();
  // With one block the text starts with "139/140": the temporary on the outer level took one cell,
  // and the pushed level is still empty. Only this start is compared exactly; of the level
  // contents that follow, the test looks for a single heading.
  std::string want = "Free Temporary Variables: " + std::to_string(total - 1) + "/" + std::to_string(total) +
                     "\nBlock Allocation: " + std::to_string(total / KWO_TEMP_BLOCK_CELLS) +
                     "\nPushed Levels: 1\nContents of levels:\n        Inner level: ";
  EXPECT_EQ(g_out.substr(0, want.size()), want);
  EXPECT_NE(g_out.find("        Nested level: "), std::string::npos);
  KWO_TempPoolPopTo(&level);
}

TEST_F(Values, ScratchOnThresholdUsesTheCallersBuffer) {
  char buf[64];
  // Starts as an invalid non-null pointer, so the null check below proves that the call stored it.
  KWO_VARIABLE *v = reinterpret_cast<KWO_VARIABLE *>(1);
  EXPECT_EQ(KWO_GetScratchOnThreshold(buf, 8, 8, 8, &v), buf);
  EXPECT_EQ(v, nullptr);
  // 8 elements reach the threshold of 8 without passing it and use buf. 9 elements pass it and get
  // a temporary of 9 * 8 = 72 bytes, which the caller must return with KWO_Deltmp.
  char *p = KWO_GetScratchOnThreshold(buf, 8, 9, 8, &v);
  ASSERT_NE(v, nullptr);
  EXPECT_NE(p, buf);
  EXPECT_EQ(v->value.arr->arr_len, 72);
  KWO_Deltmp(v);
}

// ---------------------------------------------------------------- arrays and guards

TEST_F(Values, TrailingDimensionsOfOneAreDropped) {
  // Only trailing ones go: {1, 4} keeps its leading 1, {2, 1, 3, 1} keeps the one in the middle
  // and loses the last, and {1, 1} keeps one dimension because an array has at least one.
  struct Case {
    std::vector<KWO_MEMINT> dims;
    int n_dim;
    KWO_MEMINT n;
  } cases[] = {{{3, 1, 1}, 1, 3}, {{1, 1}, 1, 1}, {{1, 4}, 2, 4}, {{2, 1, 3, 1}, 3, 6}};
  for (auto &c : cases) {
    KWO_VARIABLE v{};
    v.type = TYP_BYTE;
    KWO_ARRAY *a = KWO_MakeArray(static_cast<int>(c.dims.size()), c.dims.data(), &v, 1);
    EXPECT_EQ(a->n_dim, c.n_dim);
    EXPECT_EQ(a->n_elts, c.n);
    // Dropped and unused dimensions read as 1, not 0, so a product over all of dim still gives the
    // element count.
    for (int i = c.n_dim; i < KWO_MAX_ARRAY_DIM; ++i) EXPECT_EQ(a->dim[i], 1);
    EXPECT_EQ(v.flags, VAR_ARRAY | VAR_DYNAMIC);
    KWO_Delvar(&v);
  }
}

TEST_F(Values, DimensionProductLimits) {
  KWO_MEMINT n, bytes;
  // The product 12148001792 does not fit in 32 bits but is well within 64, so it must pass.
  KWO_MEMINT ok[2] = {3037000448LL, 4};
  EXPECT_EQ(KWO_DimProduct(2, ok, 1, &n, &bytes), 1);
  EXPECT_EQ(n, 12148001792LL);
  // 2^32 * 2^32 is 2^64, which wraps to 0 in 64 bits, so the overflow cannot be found by looking
  // at the finished product.
  KWO_MEMINT huge[2] = {4294967296LL, 4294967296LL};
  EXPECT_EQ(jump_code([&] { KWO_DimProduct(2, huge, 1, &n, &bytes); }), KWO_M_ARRAY_TOOMANYELTS);
  // 2^62 elements fit in a signed 64-bit count, but at 2 bytes each the length is 2^63, one more
  // than the largest value.
  KWO_MEMINT wide[1] = {1LL << 62};
  EXPECT_EQ(jump_code([&] { KWO_DimProduct(1, wide, 2, &n, &bytes); }), KWO_M_ARRAY_TOOMANYELTS)
      << "the byte length counts too";
  // A zero or negative dimension gets a different code from one that is too large, so callers can
  // tell the two errors apart.
  KWO_MEMINT zero[2] = {5, 0};
  EXPECT_EQ(jump_code([&] { KWO_DimProduct(2, zero, 1, &n, &bytes); }), KWO_M_BADARRDIM);
  KWO_MEMINT neg[2] = {-1, 5};
  EXPECT_EQ(jump_code([&] { KWO_DimProduct(2, neg, 1, &n, &bytes); }), KWO_M_BADARRDIM);
}

TEST_F(Values, ReferenceArraysStartZeroed) {
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  KWO_MEMINT dims[1] = {16};
  KWO_ARRAY *a = KWO_MakeArray(1, dims, &v, 4);
  // 16 references of 4 bytes are 64 bytes. Zero is the null reference, so every element starts out
  // referring to nothing.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(a->data[i], 0);
  KWO_Delvar(&v);
}

TEST_F(Values, CorruptedGuardsAreReportedAndNothingIsFreed) {
  for (bool trailer : {true, false}) {
    KWO_VARIABLE v = named_array(3);
    KWO_ARRAY *a = v.value.arr;
    // Three LONG values take 12 bytes, but the trailing guard starts at the next multiple of 8,
    // which is 16.
    UCHAR *guard = trailer ? a->data + 16 : reinterpret_cast<UCHAR *>(a->guard);
    UCHAR saved = guard[2];
    guard[2] ^= 0xFF;
    // The guards are checked before anything is released, so the error jump leaves the memory in
    // place.
    EXPECT_EQ(jump_code([&] { KWO_Delvar(&v); }), KWO_M_ARRDSCBAD);
    // Nothing was freed: repair the guard and free for real.
    guard[2] = saved;
    // The array is still allocated, so the variable is filled in again by hand from the pointer
    // kept in a. The second delete then frees it, and nothing leaks.
    v.type = TYP_LONG;
    v.flags = VAR_ARRAY | VAR_DYNAMIC;
    v.value.arr = a;
    EXPECT_EQ(jump_code([&] { KWO_Delvar(&v); }), 0);
  }
}

TEST_F(Values, DelvarErrstateReportsThroughTheRecord) {
  KWO_VARIABLE v = named_array(2);
  KWO_ARRAY *a = v.value.arr;
  // Two LONG values end exactly at 8, so no padding comes before the guard here.
  a->data[8] ^= 0x1;  // first byte of the trailing guard
  KWO_MSG_ERRSTATE es{};
  // This variant returns 0 and puts the code in the record where KWO_Delvar would jump.
  EXPECT_EQ(KWO_DelvarErrstate(&v, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_ARRDSCBAD);
  // Flipping the same bit a second time restores the guard.
  a->data[8] ^= 0x1;
  v.type = TYP_LONG;
  v.flags = VAR_ARRAY | VAR_DYNAMIC;
  v.value.arr = a;
  EXPECT_EQ(KWO_DelvarErrstate(&v, MSG_SUPPRESS, &es), 1);
}

int g_cb_calls = 0;
UCHAR *g_cb_data = nullptr;
// Counts its calls and notes which data it was given. Both go to globals because the callback gets
// no context of its own; tests that use it set the counter to 0 first.
void import_cb(UCHAR *data, int *ok, int, KWO_MSG_ERRSTATE *) {
  ++g_cb_calls;
  g_cb_data = data;
  *ok = 1;
}

TEST_F(Values, ImportedArrayCallsItsCallbackOnce) {
  // Static memory must never reach the library's free, so this also shows that the array only
  // borrows the data.
  static KWO_LONG mine[6] = {1, 2, 3, 4, 5, 6};
  KWO_MEMINT dims[2] = {3, 2};
  g_cb_calls = 0;
  KWO_VARIABLE *t = KWO_ImportArray(2, dims, TYP_LONG, reinterpret_cast<UCHAR *>(mine),
                                    reinterpret_cast<void (*)(void)>(import_cb), nullptr);
  EXPECT_EQ(t->value.arr->data, reinterpret_cast<UCHAR *>(mine));
  // The memory around imported data is not the library's, so there are no guard words to write or
  // check.
  EXPECT_TRUE(t->value.arr->flags & KWO_A_NO_GUARD);
  // Returning the temporary ends the array's life, and that is the moment for the one callback.
  KWO_Deltmp(t);
  EXPECT_EQ(g_cb_calls, 1);
  EXPECT_EQ(g_cb_data, reinterpret_cast<UCHAR *>(mine));
  EXPECT_EQ(mine[5], 6) << "the data stays the caller's";
}

TEST_F(Values, IndicesFrom1D) {
  KWO_VARIABLE v{};
  v.type = TYP_BYTE;
  KWO_MEMINT dims[3] = {2, 3, 2};
  KWO_MakeArray(3, dims, &v, 1);
  int n_dim;
  KWO_MEMINT subs[8];
  // The first subscript varies fastest: 7 = 1 + 2 * 0 + 6 * 1 gives the subscripts 1, 0, 1.
  ASSERT_EQ(KWO_VarArrayIndicesFrom1D(&v, 7, &n_dim, subs), 1);
  EXPECT_EQ(n_dim, 3);
  EXPECT_EQ(subs[0], 1);
  EXPECT_EQ(subs[1], 0);
  EXPECT_EQ(subs[2], 1);
  // The 12 elements have the indices 0 to 11. The first index past the end and a negative one give
  // 0 instead of an error jump.
  EXPECT_EQ(KWO_VarArrayIndicesFrom1D(&v, 12, &n_dim, subs), 0);
  EXPECT_EQ(KWO_VarArrayIndicesFrom1D(&v, -1, &n_dim, subs), 0);
  KWO_Delvar(&v);
}

TEST_F(Values, TypeErrorsReportTheLastApplicableMessage) {
  // The mask names the refused types. A LONG against 1 << TYP_LONG is an error; against 1 <<
  // TYP_FLOAT it passes, and the expected code is 0. contains picks the other wording of the
  // message.
  struct Case {
    int mask, contains, need_named, refuse_file, code;
  } cases[] = {{1 << TYP_LONG, 0, 0, 0, KWO_M_NOINT},
               {1 << TYP_LONG, 1, 0, 0, KWO_M_NOCON_INT},
               {1 << TYP_LONG, 0, 1, 0, KWO_M_NOINT},  // -184 printed first, then the type message
               {0, 0, 1, 0, KWO_M_NOEXPR},
               {1 << TYP_FLOAT, 0, 0, 1, 0}};
  for (const auto &c : cases) {
    KWO_VARIABLE *t = KWO_GettmpLong(1);
    EXPECT_EQ(jump_code([&] { KWO_VarTypeError(t, c.mask, c.contains, c.need_named, c.refuse_file); }), c.code)
        << c.mask << " " << c.contains << " " << c.need_named;
  }
  int found = -1;
  KWO_VARIABLE *s = KWO_StrToSTRING("x");
  // found receives the type that matched.
  EXPECT_EQ(KWO_VarContainsType(s, 1 << TYP_STRING, &found), 1);
  EXPECT_EQ(found, TYP_STRING);
  EXPECT_EQ(KWO_VarContainsType(s, 1 << TYP_LONG, &found), 0);
}

TEST_F(Values, ImportedNamedArrayLivesInTheMainProgram) {
  static KWO_LONG mine[3] = {7, 8, 9};
  KWO_MEMINT dims[1] = {3};
  g_cb_calls = 0;
  KWO_VARIABLE *v = KWO_ImportNamedArray("UT_IMPORTED", 1, dims, TYP_LONG, reinterpret_cast<UCHAR *>(mine),
                                         reinterpret_cast<void (*)(void)>(import_cb), nullptr);
  ASSERT_NE(v, nullptr);
  // The lookup finds the very variable that was returned, so statements in the main program work
  // on the caller's memory.
  EXPECT_EQ(v, KWO_FindNamedVariableLevel("UT_IMPORTED", 0, 1));
  EXPECT_EQ(v->value.arr->data, reinterpret_cast<UCHAR *>(mine));
  EXPECT_EQ(v->flags & VAR_TEMPORARY, 0);
  // This is a named variable, not a temporary, so it stays until it is deleted, and the callback
  // comes then.
  KWO_Delvar(v);
  EXPECT_EQ(g_cb_calls, 1);
}

// ---------------------------------------------------------------- stores and copies

TEST_F(Values, CopyOfANamedArrayIsSeparate) {
  KWO_VARIABLE a = named_array(4), b{};
  reinterpret_cast<KWO_LONG *>(a.value.arr->data)[0] = 11;
  // The source is not a temporary, so its data is copied into a new array, and each variable needs
  // its own KWO_Delvar.
  KWO_VarCopy(&a, &b);
  ASSERT_NE(b.value.arr, a.value.arr);
  reinterpret_cast<KWO_LONG *>(b.value.arr->data)[0] = 22;
  EXPECT_EQ(reinterpret_cast<KWO_LONG *>(a.value.arr->data)[0], 11);
  EXPECT_EQ(b.flags, VAR_ARRAY | VAR_DYNAMIC);
  KWO_Delvar(&a);
  KWO_Delvar(&b);
}

TEST_F(Values, CopyOfStringsDuplicatesText) {
  KWO_VARIABLE a{}, b{};
  KWO_ALLTYPES v{};
  KWO_StrStore(&v.str, "text");
  KWO_StoreScalar(&a, TYP_STRING, &v);
  // The store made its own copy, so the original text can go at once. VAR_DYNAMIC on the variable
  // marks that it owns text.
  KWO_StrDelete(&v.str, 1);
  EXPECT_EQ(a.flags, VAR_DYNAMIC);
  KWO_VarCopy(&a, &b);
  ASSERT_NE(b.value.str.s, a.value.str.s);
  EXPECT_STREQ(b.value.str.s, "text");
  KWO_Delvar(&a);
  // b must still hold its text after a is gone, which fails if both point at the same memory.
  EXPECT_STREQ(b.value.str.s, "text");
  KWO_Delvar(&b);
}

TEST_F(Values, CopyStripMovesANamedValue) {
  KWO_VARIABLE a = named_array(2), b{};
  KWO_ARRAY *desc = a.value.arr;
  // With strip the array changes hands even though the source is a named variable. The source is
  // left UNDEFINED without flags, so deleting it later cannot free the array a second time.
  KWO_VarCopy_strip(&a, &b, 1);
  EXPECT_EQ(b.value.arr, desc);
  EXPECT_EQ(a.type, TYP_UNDEFINED);
  EXPECT_EQ(a.flags, 0);
  KWO_VarCopy_strip(&b, &a, 0);
  EXPECT_NE(a.value.arr, desc) << "without strip a named source is copied";
  KWO_Delvar(&a);
  KWO_Delvar(&b);
}

TEST_F(Values, NullAndUndefinedSources) {
  KWO_VARIABLE dst{}, undef{};
  KWO_VarCopy(KWO_GettmpNULL(), &dst);
  EXPECT_EQ(dst.type, TYP_UNDEFINED);
  // The null value is kept in a variable, but the temporary flag is not. A plain undefined source,
  // by contrast, is refused with an error.
  EXPECT_EQ(dst.flags, VAR_NULL);
  EXPECT_EQ(jump_code([&] { KWO_VarCopy(&undef, &dst); }), KWO_M_UNDEFVAR);
}

TEST_F(Values, StoresIntoExpressionsAreRefused) {
  KWO_VARIABLE *t = KWO_GettmpLong(1);
  KWO_ALLTYPES v{};
  v.l = 2;
  // A temporary stands for an expression, so a store into it would be lost when the temporary
  // goes; constants are refused in the same way.
  EXPECT_EQ(jump_code([&] { KWO_StoreScalar(t, TYP_LONG, &v); }), KWO_M_WRITE_TO_TEMP);
  KWO_VARIABLE c{};
  c.type = TYP_LONG;
  c.flags = VAR_CONSTANT;
  EXPECT_EQ(jump_code([&] { KWO_VarCopy(t, &c); }), KWO_M_WRITE_TO_TEMP);
  KWO_VARIABLE *owner = KWO_GettmpLong(0);
  KWO_MEMINT dims[1] = {2};
  // Gives the temporary an array to own. Overwriting its value would lose the only pointer to that
  // memory.
  KWO_MakeArray(1, dims, owner, 4);
  KWO_VARIABLE src{};
  KWO_StoreScalar(&src, TYP_LONG, &v);
  EXPECT_EQ(jump_code([&] { KWO_VarCopy(&src, owner); }), KWO_M_WRITE_TO_TEMP)
      << "a temporary that owns memory is protected";
  KWO_Deltmp(owner);
}

TEST_F(Values, StoreScalarMEMINTPicksTheWidth) {
  KWO_VARIABLE v{};
  KWO_StoreScalarMEMINT(&v, 2147483647);
  EXPECT_EQ(v.type, TYP_LONG);
  // Same rule as KWO_GettmpMEMINT: a negative value takes LONG64 even when it is small.
  KWO_StoreScalarMEMINT(&v, -5);
  EXPECT_EQ(v.type, TYP_LONG64);
  EXPECT_EQ(v.value.l64, -5);
  unsigned char raw[9] = {0xff, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
  // The value starts at an odd address, so it has to be copied bytewise. The bytes 78 56 34 12
  // read low byte first are 0x12345678, and the 0xff in front would show up if the start were off
  // by one.
  KWO_StoreScalarFromPtr(&v, TYP_LONG, raw + 1);
  EXPECT_EQ(v.value.l, 0x12345678);
  KWO_StoreScalarZero(&v, TYP_STRING);
  EXPECT_EQ(v.type, TYP_STRING);
  EXPECT_EQ(v.value.str.slen, 0);
  KWO_Delvar(&v);
}

// ---------------------------------------------------------------- conversion

TEST_F(Values, QuietModeLeavesRefusedPairsUntouched) {
  KWO_HVID id = 5;
  KWO_LONG dst = 77;
  // POINTER to LONG is a refused pair. Quiet mode returns without an error, normal mode jumps, and
  // dst keeps its 77 in both.
  KWO_ConvertRun(&id, &dst, 1, TYP_POINTER, TYP_LONG, KWO_CONVERT_QUIET);
  EXPECT_EQ(dst, 77);
  EXPECT_EQ(jump_code([&] { KWO_ConvertRun(&id, &dst, 1, TYP_POINTER, TYP_LONG, KWO_CONVERT_NORMAL); }),
            KWO_M_CNTCONVFROMPTR);
  EXPECT_EQ(dst, 77);
  EXPECT_EQ(KWO_TypeCanConvert(TYP_POINTER, TYP_POINTER), 1);
  EXPECT_EQ(KWO_TypeCanConvert(TYP_OBJREF, TYP_POINTER), 0);
  EXPECT_EQ(KWO_TypeCanConvert(TYP_STRING, TYP_DCOMPLEX), 1);
  EXPECT_EQ(KWO_TypeCanConvert(TYP_STRUCT, TYP_STRUCT), 0);
}

TEST_F(Values, NaNAndOutOfRangeRaiseNoFloatingPointFlags) {
  // On x86 a plain cast of any of these to an integer type that cannot hold it raises FE_INVALID,
  // so the conversion has to sort them out before it casts.
  const double src[4] = {NAN, -NAN, 1e300, -INFINITY};
  struct Case {
    int to;
    size_t size;
  } cases[] = {{TYP_BYTE, 1}, {TYP_INT, 2}, {TYP_LONG, 4}, {TYP_ULONG, 4}, {TYP_LONG64, 8}, {TYP_ULONG64, 8},
               {TYP_UINT, 2}};
  for (const auto &c : cases) {
    // Room for four values of the widest target, 4 * 8 bytes.
    unsigned char dst[32];
    // The flags are sticky, so each case starts by clearing them; otherwise one failure would show
    // in all later cases.
    std::feclearexcept(FE_ALL_EXCEPT);
    KWO_ConvertRun(src, dst, 4, TYP_DOUBLE, c.to, KWO_CONVERT_NORMAL);
    EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << "type " << c.to;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  // Ordered comparisons with NaN raise FE_INVALID too, so choosing a format by size has to
  // recognise NaN first.
  EXPECT_STREQ(KWO_OutputFormatFloat(NAN), "%#16.8g");
  EXPECT_FALSE(std::fetestexcept(FE_INVALID));
}

TEST_F(Values, NumbersToTextInDefaultFormats) {
  // The texts are right-aligned in a fixed width per type, for example 4 for BYTE, 8 for UINT, 12
  // for ULONG and 22 for LONG64.
  struct Case {
    int type;
    KWO_ALLTYPES v;
    const char *text;
  } cases[] = {{TYP_BYTE, {.c = 7}, "   7"},
               {TYP_UINT, {.ui = 65535}, "   65535"},
               {TYP_ULONG, {.ul = 4294967295u}, "  4294967295"},
               {TYP_LONG64, {.l64 = -5}, "                    -5"},
               {TYP_FLOAT, {.f = -INFINITY}, "         -Inf"},
               {TYP_DOUBLE, {.d = 0.5}, "      0.50000000"}};
  for (auto &c : cases) {
    KWO_STRING out{};
    KWO_ConvertRun(&c.v, &out, 1, c.type, TYP_STRING, KWO_CONVERT_NORMAL);
    EXPECT_STREQ(out.s, c.text) << "type " << c.type;
    EXPECT_TRUE(out.stype & KWO_STRING_DYNAMIC);
    KWO_StrDelete(&out, 1);
  }
}

TEST_F(Values, InPlaceNarrowingConversion) {
  double d[4] = {1.5, -2.5, 300.0, 4.0};
  // Source and target are the same memory. Going upwards, result i is written at byte 2 * i, never
  // past source i at byte 8 * i, so no unread source is overwritten. The fractions are cut towards
  // zero: -2.5 gives -2.
  KWO_ConvertRun(d, d, 4, TYP_DOUBLE, TYP_INT, KWO_CONVERT_NORMAL);
  KWO_INT out[4];
  std::memcpy(out, d, sizeof out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -2);
  EXPECT_EQ(out[2], 300);
  EXPECT_EQ(out[3], 4);
}

TEST_F(Values, ComplexTextAndItemLengths) {
  char text[] = "(1.5, -2) rest";
  float f[2];
  // The result is the number of characters used, here the 9 of "(1.5, -2)"; a text that is no
  // number gives -1.
  EXPECT_EQ(KWO_TextToComplex(text, f, 1, 1), 9);
  EXPECT_EQ(f[0], 1.5f);
  EXPECT_EQ(f[1], -2.0f);
  EXPECT_STREQ(text, "(1.5, -2) rest") << "the caller's text is unchanged";
  char bad[] = "abc";
  EXPECT_EQ(KWO_TextToComplex(bad, f, 1, 1), -1);
  // Inside parentheses the comma belongs to the item, so the length is 5. Outside, it ends the
  // item after "12".
  EXPECT_EQ(KWO_ReadItemLength("(1,2) 3"), 5);
  EXPECT_EQ(KWO_ReadItemLength("12,3"), 2);
  char buf[64];
  KWO_COMPLEX c{NAN, 5e8f};
  KWO_ComplexFloatToText(&c, buf, sizeof buf, 0, 1, 0, 1);
  EXPECT_STREQ(buf, "(NaN,5e+08)");
  // Only the last argument differs from the call above, and 2 puts a space around each part.
  KWO_ComplexFloatToText(&c, buf, sizeof buf, 0, 1, 0, 2);
  EXPECT_STREQ(buf, "( NaN , 5e+08 )");
}

TEST_F(Values, EditedTextBackToValues) {
  KWO_ALLTYPES out{};
  char quoted[] = "'abc'";
  // The quotes are stripped into a new string that the caller must delete, while the input text
  // keeps them.
  EXPECT_EQ(KWO_ConvertFromIDEString(quoted, 1, TYP_STRING, &out), 1);
  EXPECT_STREQ(out.str.s, "abc");
  EXPECT_STREQ(quoted, "'abc'");
  KWO_StrDelete(&out.str, 1);
  out.l = 9;
  char empty[] = "";
  EXPECT_EQ(KWO_ConvertFromIDEString(empty, 1, TYP_LONG, &out), 1);
  EXPECT_EQ(out.l, 9) << "an empty text leaves an integer unchanged";
  char num[] = "-12";
  EXPECT_EQ(KWO_ConvertFromIDEString(num, 1, TYP_LONG, &out), 1);
  EXPECT_EQ(out.l, -12);
  char junk[] = "x1";
  // Text that does not start as a number gives 0, and so does a type that cannot be edited as
  // text, such as a structure.
  EXPECT_EQ(KWO_ConvertFromIDEString(junk, 1, TYP_DOUBLE, &out), 0);
  EXPECT_EQ(KWO_ConvertFromIDEString(num, 1, TYP_STRUCT, &out), 0);
}

// ---------------------------------------------------------------- scalar getters and truth

KWO_VARIABLE *tmp_string(const char *text) { return KWO_StrToSTRING(text); }

TEST_F(Values, ScalarGetters) {
  EXPECT_EQ(KWO_LongScalar(tmp_string("42")), 42);
  // 3e10 does not fit in a LONG and gives the smallest value. The unsigned getter instead keeps
  // the low 32 bits: 3e10 - 6 * 2^32 = 4230196224.
  EXPECT_EQ(KWO_LongScalar(KWO_GettmpDouble(3e10)), INT32_MIN);
  EXPECT_EQ(KWO_ULongScalar(KWO_GettmpDouble(3e10)), 4230196224u);
  EXPECT_EQ(KWO_MEMINTScalar(KWO_GettmpDouble(-2.9)), -2);
  // The INT -1 is sign-extended first, so all 32 bits are set.
  EXPECT_EQ(KWO_ULongScalar(KWO_GettmpInt(-1)), 4294967295u);
  EXPECT_EQ(KWO_LongScalar(KWO_GettmpULong64((1ULL << 32) + 5)), 5);
  EXPECT_EQ(KWO_ULong64Scalar(KWO_GettmpFloat(-1.0f)), 18446744073709551615ULL);
  // 2^64 - 1 has more digits than a double can hold and rounds up to 2^64.
  EXPECT_EQ(KWO_DoubleScalar(KWO_GettmpULong64(~0ULL)), 18446744073709551616.0);
  KWO_VARIABLE *one;
  *reinterpret_cast<KWO_INT *>(KWO_MakeTempVector(TYP_INT, 1, 0, &one)) = 9;
  EXPECT_EQ(KWO_LongScalar(one), 9) << "a one-element array counts as a scalar";
  KWO_VARIABLE *two;
  KWO_MakeTempVector(TYP_INT, 2, 0, &two);
  EXPECT_EQ(jump_code([&] { KWO_LongScalar(two); }), KWO_M_NOT1ELT);
  EXPECT_EQ(jump_code([&] { KWO_DoubleScalar(KWO_Gettmp()); }), KWO_M_UNDEFVAR);
  // Even a null pointer or a null object is refused: the type decides, not the value.
  EXPECT_EQ(jump_code([&] { KWO_LongScalar(KWO_GettmpPtr(0)); }), KWO_M_CNTCONVFROMPTR);
  EXPECT_EQ(jump_code([&] { KWO_LongScalar(KWO_GettmpObjRef(0)); }), KWO_M_CNTCONVFROMOBJREF);
}

TEST_F(Values, StringsAndIdentifiers) {
  EXPECT_STREQ(KWO_VarGetString(tmp_string("abc")), "abc");
  EXPECT_STREQ(KWO_VarGetString(tmp_string("")), "");
  EXPECT_EQ(jump_code([&] { KWO_VarGetString(KWO_GettmpLong(1)); }), KWO_M_REQSTR);
  // With 0 as the second argument an unknown name is added, and names are stored in upper case. A
  // nonzero argument only looks the name up, and becomes the error code when it is not found.
  KWO_IDENT *id = KWO_VarGetIdent(tmp_string("ut_values_ident"), 0);
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(id->name, "UT_VALUES_IDENT");
  EXPECT_EQ(KWO_VarGetIdent(tmp_string("Ut_Values_Ident"), KWO_M_UNDEFVAR), id) << "found, not added";
  EXPECT_EQ(jump_code([&] { KWO_VarGetIdent(tmp_string("ut_values_never"), KWO_M_GENERIC); }), KWO_M_GENERIC);
  EXPECT_EQ(jump_code([&] { KWO_VarGetIdent(tmp_string(""), 0); }), KWO_M_NULLSTR);
  EXPECT_EQ(jump_code([&] { KWO_VarGetIdent(tmp_string(std::string(1001, 'a').c_str()), 0); }),
            KWO_M_STRING_TOO_LONG);
  KWO_VARIABLE *t = nullptr;
  // The LONG has no text, so it is converted in its default format of width 12, and t receives the
  // temporary that holds the result. The descriptor points into that temporary, which must live as
  // long as d is used.
  KWO_STRING *d = KWO_VarGet1EltStringDesc(KWO_GettmpLong(5), &t, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->type, TYP_STRING) << "a non-string is converted into a temporary";
  EXPECT_STREQ(d->s, "           5");
}

TEST_F(Values, TruthOptions) {
  KWO_VARIABLE *two;
  KWO_LONG *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, 0, &two));
  // Both elements are zero, which separates the options: 0 refuses the array, 1 calls it true
  // because it is an array, 2 looks at the elements and finds it false, and 3 insists on a single
  // element.
  d[0] = 0;
  d[1] = 0;
  KWO_VARIABLE *one;
  *reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 1, 0, &one)) = 3;
  EXPECT_EQ(jump_code([&] { KWO_VarIsTrue(two, 0); }), KWO_M_NOTSCALAR);
  EXPECT_EQ(KWO_VarIsTrue(two, 1), 1);
  EXPECT_EQ(KWO_VarIsTrue(two, 2), 0);
  EXPECT_EQ(jump_code([&] { KWO_VarIsTrue(two, 3); }), KWO_M_NOT1ELT);
  EXPECT_EQ(KWO_VarIsTrue(one, 3), 1) << "the single element decides";
  EXPECT_EQ(KWO_VarIsTrue(two, 4), 1) << "more than one element is true without looking";
  EXPECT_EQ(KWO_VarIsTrue(one, 4), 1);
  EXPECT_EQ(jump_code([&] { KWO_VarIsTrue(two, 9); }), KWO_M_INTERR);
  // By default 2 is false although it is not zero, while KWO_TRUE_NONZERO makes it true.
  EXPECT_EQ(KWO_VarIsTrue(KWO_GettmpInt(2), 0), 0);
  EXPECT_EQ(KWO_VarIsTrue(KWO_GettmpInt(2), KWO_TRUE_NONZERO), 1);
  // An undefined value is quietly false unless KWO_TRUE_UNDEF_ERROR asks for an error.
  EXPECT_EQ(KWO_VarIsTrue(KWO_Gettmp(), 0), 0);
  EXPECT_EQ(jump_code([&] { KWO_VarIsTrue(KWO_Gettmp(), KWO_TRUE_UNDEF_ERROR); }), KWO_M_UNDEFVAR);
  EXPECT_EQ(KWO_VarIsTrue(KWO_GettmpObjRef(0), 0), 0) << "null object";
}

TEST_F(Values, SizeResultsWidenForLargeCountsAndOffsets) {
  // One more than the largest LONG, so the result must widen. Passing no variable to KWO_MakeArray
  // below gives a bare descriptor, and the 2 GB of data are never allocated.
  KWO_MEMINT dims[1] = {2147483648LL};
  KWO_ARRAY *desc = KWO_MakeArray(1, dims, nullptr, 1);  // a descriptor without data
  ASSERT_EQ(desc->data, nullptr);
  KWO_VARIABLE *r = KWO_MakeSizeResult(KWO_SIZE_FORM_DEFAULT, 0, TYP_BYTE, VAR_ARRAY, desc, nullptr);
  ASSERT_EQ(r->type, TYP_LONG64);
  auto *v = reinterpret_cast<KWO_LONG64 *>(r->value.arr->data);
  // The vector holds the number of dimensions, each dimension, the type code and the element
  // count.
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2147483648LL);
  EXPECT_EQ(v[2], TYP_BYTE);
  EXPECT_EQ(v[3], 2147483648LL);
  EXPECT_EQ(KWO_MakeSizeResult(KWO_SIZE_FORM_N_DIMENSIONS, 0, TYP_BYTE, VAR_ARRAY, desc, nullptr)->type, TYP_LONG)
      << "N_DIMENSIONS stays LONG";
  dims[0] = 4;
  KWO_ARRAY *file = KWO_MakeArray(1, dims, nullptr, 1);
  file->flags = KWO_A_FILE | KWO_A_FILE_OFFSET;
  file->file_unit = 3;
  // For a file array this field carries a byte offset, not an address, and must not be
  // dereferenced. 3000000000 exceeds the LONG range, so FILE_OFFSET comes back as LONG64.
  file->data = reinterpret_cast<UCHAR *>(static_cast<uintptr_t>(3000000000LL));
  KWO_VARIABLE *off = KWO_MakeSizeResult(KWO_SIZE_FORM_FILE_OFFSET, 0, TYP_BYTE, VAR_FILE, file, nullptr);
  EXPECT_EQ(off->type, TYP_LONG64);
  EXPECT_EQ(off->value.l64, 3000000000LL);
  KWO_VARIABLE *lun = KWO_MakeSizeResult(KWO_SIZE_FORM_FILE_LUN, 0, TYP_BYTE, VAR_FILE, file, nullptr);
  EXPECT_EQ(lun->value.l, 3);
  EXPECT_EQ(KWO_MakeSizeResult(KWO_SIZE_FORM_N_ELEMENTS, 0, TYP_BYTE, VAR_FILE, file, nullptr)->type, TYP_LONG)
      << "a large offset widens only FILE_OFFSET and STRUCTURE";
  EXPECT_EQ(jump_code([&] { KWO_MakeSizeResult(12, 0, TYP_BYTE, 0, nullptr, nullptr); }), KWO_M_INTERR);
  // These descriptors belong to no variable, so KWO_Delvar cannot release them and their own
  // memory is freed directly.
  KWO_MemFree(desc);
  KWO_MemFree(file);
}

// ---------------------------------------------------------------- type tables

TEST_F(Values, TypeTables) {
  // A structure has no fixed size, hence 0. Codes outside the table, such as 200, are answered
  // like type 0.
  EXPECT_EQ(KWO_TypeSizeFunc(TYP_STRUCT), 0);
  EXPECT_EQ(KWO_TypeSizeFunc(TYP_STRING), 16);
  EXPECT_EQ(KWO_TypeSizeFunc(200), KWO_TypeSizeFunc(0));
  EXPECT_STREQ(KWO_TypeNameFunc(TYP_DCOMPLEX), "DCOMPLEX ");
  // The second half of the table, from index 16, has the names without the padding blank.
  EXPECT_STREQ(KWO_TypeNameTable[16 + TYP_DCOMPLEX], "DCOMPLEX");
  EXPECT_STREQ(KWO_OutputFormatFunc(TYP_LONG64), "%22I64d");
  EXPECT_EQ(KWO_OutputFormatLenFunc(TYP_DCOMPLEX), 35);
  EXPECT_EQ(KWO_TypeIDEUserEditFunc(TYP_POINTER), 0);
  // From 1e7 on the format turns to exponent form, judged by magnitude, so -1e7 turns too while
  // 9999999 keeps the g form. For doubles the test uses 1e16.
  EXPECT_STREQ(KWO_OutputFormatFloat(1e7f), "%#16.7e");
  EXPECT_STREQ(KWO_OutputFormatFloat(-1e7f), "%#16.7e");
  EXPECT_STREQ(KWO_OutputFormatFloat(9999999.0f), "%#16.8g");
  EXPECT_STREQ(KWO_OutputFormatDouble(1e16), "%#25.16e");
  // The parts are judged one by one. A part that is NaN or infinite gets %s, so the caller has to
  // pass text for it, not a number.
  EXPECT_STREQ(KWO_OutputFormatComplex(KWO_COMPLEX{NAN, 5e8f}), "(%s,%#16.7e)");
  EXPECT_STREQ(KWO_OutputFormatComplex(KWO_COMPLEX{1, 2}), "(%#16.8g,%#16.8g)");
  KWO_DCOMPLEX dc{2e16, INFINITY};
  EXPECT_STREQ(KWO_OutputFormatDComplex(&dc), "(%#25.16e,%s)");
  EXPECT_EQ(KWO_TYPE_CLASS(KWO_TC_WIDER, TYP_STRING), TYP_FLOAT);
  EXPECT_EQ(KWO_TYPE_CLASS(KWO_TC_COMPLEX_OF, TYP_STRING), TYP_COMPLEX);
  // LONG64 maps to itself here and not to ULONG64.
  EXPECT_EQ(KWO_TYPE_CLASS(KWO_TC_UNSIGNED_OF, TYP_LONG64), TYP_LONG64);
  EXPECT_EQ(KWO_TYPE_CLASS(KWO_TC_NARROWER, TYP_ULONG64), TYP_ULONG);
  EXPECT_EQ(KWO_TYPE_IS_SIMPLE(TYP_UNDEFINED), 1);
  EXPECT_EQ(KWO_TYPE_IS_SIMPLE(TYP_OBJREF), 0);
  EXPECT_EQ(KWO_TypeAlignTable[TYP_COMPLEX], 4);
  std::string banner = KWO_VersionBanner();
  EXPECT_EQ(banner.rfind("KWO ", 0), 0u);
  EXPECT_NE(banner.find("(linux x86_64 m64)"), std::string::npos);
  EXPECT_EQ(KWO_VersionBanner(), KWO_VersionBanner());
}

// ---------------------------------------------------------------- bounded copies

TEST_F(Values, BoundedCopies) {
  char buf[8];
  // The result is the full source length, so a value not below the size means the text was cut: 5
  // against room for 3, which holds "he" and the NUL. With size 0 nothing is written at all.
  EXPECT_EQ(KWO_StrBase_strlcpy(buf, "hello", 3), 5u);
  EXPECT_STREQ(buf, "he");
  std::strcpy(buf, "zz");
  EXPECT_EQ(KWO_StrBase_strlcpy(buf, "hello", 0), 5u);
  EXPECT_STREQ(buf, "zz");
  // Here the result is a flag instead: 0 when the text fits with its NUL, which takes 4 bytes for
  // "abc", and 1 when it was cut.
  EXPECT_EQ(KWO_StrBase_strbcopy(buf, "abc", 4), 0);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(KWO_StrBase_strbcopy(buf, "abc", 3), 1);
  EXPECT_STREQ(buf, "ab");
  std::strcpy(buf, "keep");
  EXPECT_EQ(KWO_StrBase_strbcopy(buf, "abc", 0), 1);
  EXPECT_STREQ(buf, "keep");
  std::strcpy(buf, "abc");
  // The size is that of the whole buffer, not of the space left. The result 6 is the length
  // wanted, 3 + 3, while 5 bytes hold "abcd" and the NUL.
  EXPECT_EQ(KWO_StrBase_strlcat(buf, "def", 5), 6u);
  EXPECT_STREQ(buf, "abcd");
  // Four characters and no terminator: the scan must stop at the size, which then counts as the
  // old length, 4 + 2 = 6.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(KWO_StrBase_strlcat(full, "xy", 4), 6u) << "no NUL within size";
  const char *hw = "Hello World";
  EXPECT_EQ(KWO_StrBase_strcasestr(hw, "WORLD"), hw + 6);
  // An empty search text finds nothing, unlike GNU strcasestr, which returns the start of the
  // text.
  EXPECT_EQ(KWO_StrBase_strcasestr(hw, ""), nullptr);
  EXPECT_EQ(KWO_StrBase_strcasestr(hw, "worlds"), nullptr);
  char16_t w[8];
  // The sizes count 16-bit units, not bytes: 4 units hold three characters and the terminator.
  EXPECT_EQ(KWO_StrBase_wcsbcopy(w, u"abcd", 4), 1);
  EXPECT_EQ(std::u16string(w), u"abc");
  EXPECT_EQ(KWO_StrBase_wcslcat(w, u"xyz", 5), 6u);
  EXPECT_EQ(std::u16string(w), u"abcx");
}

// ---------------------------------------------------------------- heap references

TEST_F(Values, HeapVariablesAreCountedAndFreedAtZero) {
  KWO_VARIABLE undef{};
  // The new heap variable starts with one reference, which belongs to the caller. An undefined
  // initial value is stored as the null value.
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, &undef, 0, MSG_LONGJMP);
  ASSERT_NE(hv, nullptr);
  KWO_HVID id = hv->id;
  EXPECT_EQ(hv->refcount, 1);
  EXPECT_EQ(hv->value.type, TYP_UNDEFINED);
  EXPECT_EQ(hv->value.flags, VAR_NULL);
  EXPECT_EQ(KWO_HeapVarHashFind(id), hv);
  // Gets from the embedded value back to the heap variable that contains it.
  EXPECT_EQ(KWO_HeapVarFromVar(&hv->value), hv);
  EXPECT_EQ(std::string(KWO_HeapVarName(id, 1, 0)), "<PtrHeapVar" + std::to_string(id) + ">");
  EXPECT_STREQ(KWO_HeapVarName(0, 1, 0), "<NullPointer>");
  EXPECT_STREQ(KWO_HeapVarName(0, 0, 0), "<NullObject>");
  // A pointer value in a named variable holds one more reference.
  KWO_VARIABLE p{};
  KWO_VarCopy(KWO_GettmpPtr(id), &p);
  EXPECT_EQ(hv->refcount, 2) << "GettmpPtr counts, the move keeps the count";
  KWO_VARIABLE q{};
  // Copying a named pointer shares the heap variable and adds a reference, which KWO_Delvar gives
  // back.
  KWO_VarCopy(&p, &q);
  EXPECT_EQ(hv->refcount, 3);
  KWO_Delvar(&q);
  KWO_Delvar(&p);
  EXPECT_EQ(hv->refcount, 1);
  // Gives up the reference from the creation. It is the last one, so the heap variable is freed
  // and hv must not be used any more.
  KWO_HeapDecrRefCount(&id, 1);
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr) << "freed at zero";
}

TEST_F(Values, SuspendedCountingChangesNothing) {
  KWO_VARIABLE undef{};
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, &undef, 0, MSG_LONGJMP);
  KWO_HVID id = hv->id;
  KWO_HeapRefCountSuspend(0, 0);
  EXPECT_EQ(KWO_HeapRefCount_IsEnabled(), 0);
  // While counting is suspended this changes nothing, so the count stays at 1 and the variable
  // survives.
  KWO_HeapDecrRefCount(&id, 1);
  EXPECT_EQ(KWO_HeapVarHashFind(id), hv);
  // Counting has to be switched on again, or the last decrement would also have no effect and the
  // heap variable would remain.
  KWO_HeapRefCountSuspend(1, 0);
  EXPECT_EQ(KWO_HeapRefCount_IsEnabled(), 1);
  KWO_HeapDecrRefCount(&id, 1);
  EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);
}

}  // namespace
