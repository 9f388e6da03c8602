// Ez argument checking, used by built-in routines from C: descriptor checks
// and their messages, conversion, square-matrix checks, transposition and
// copy-back, the working-type choice, matrix-shape checks and argument-list
// conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kwo_test_env.h"

namespace {

// Exercises the argument checker by building variables and KWO_EZ_ARG descriptors by hand, passing
// them to KWO_EzCall and looking at what it leaves in uargv, value and to_delete. Where a call may
// leave a temporary, KWO_EzCallCleanup must follow, since that is the step that copies results
// back. Expected errors are caught with jump_code, which gives 0 when nothing was raised, or
// jump_text, which gives the message. Later tests register an object bridge whose handlers report
// through file-level counters, and compile small language functions that are then called back from
// C.
class Ez : public kwo_test::TempSession {};
using kwo_test::jump_code;
using kwo_test::jump_text;

// A named (non-temporary) variable holding an array of the type, filled 0, 1, 2, ...
KWO_VARIABLE named(int type, int n_dim, const KWO_MEMINT *dims) {
  KWO_VARIABLE v{};
  v.type = (UCHAR)type;
  // Zero dimensions means a scalar. dims is not read on this path, so callers may pass nullptr,
  // and the string value is set directly instead of going through KWO_StoreScalar.
  if (n_dim == 0) {
    KWO_ALLTYPES z{};
    z.d = 0;
    if (type == TYP_STRING) {
      v.value.str = KWO_STRING{0, 0, nullptr};
    } else {
      KWO_StoreScalar(&v, type, &z);
    }
    return v;
  }
  // The array belongs to the returned variable, so each caller ends with KWO_Delvar.
  KWO_MakeArray(n_dim, dims, &v, KWO_TypeSizeFunc((unsigned)type));
  KWO_MEMINT n = v.value.arr->n_elts;
  for (KWO_MEMINT i = 0; i < n; i++) {
    double d = (double)i;
    // Converts one element at a time, because the target stride depends on the type. The numbering
    // follows storage order with the first dimension running fastest: for dims {3, 2} the element
    // at column 1, row 1 holds 1 + 3 * 1 = 4.
    KWO_ConvertRun(&d, v.value.arr->data + i * v.value.arr->elt_len, 1, TYP_DOUBLE, type, 0);
  }
  return v;
}

KWO_EZ_ARG desc(uint32_t types, unsigned dims, int access, int convert = 0, int pre = 0, int post = 0) {
  // Fields without a parameter stay zero, and the arguments left at their default 0 ask for no
  // conversion and no step before or after the call.
  KWO_EZ_ARG a{};
  a.allowed_types = types;
  a.allowed_dims = (unsigned short)dims;
  a.access = (unsigned short)access;
  a.convert = (unsigned short)convert;
  a.pre = (unsigned short)pre;
  a.post = (unsigned short)post;
  return a;
}

const uint32_t kAllTypes = 0xFFFF;
#define T(t) KWO_EZ_TYP_MASK(t)

TEST_F(Ez, TypeAndDimensionMessagesNameWhatIsAllowedOrNot) {
  const KWO_MEMINT d2[2] = {2, 2}, d1[1] = {3};
  // Bit n of dims allows n dimensions: 0x1d is binary 11101, so 0, 2, 3 and 4 pass and a vector is
  // refused. The wording follows the shorter list. With 0x1ff & ~0x7 six counts are allowed and
  // three refused, so the message names the refused ones with "cannot be".
  struct Case {
    uint32_t types;
    unsigned dims;
    int type, n_dim;
    const KWO_MEMINT *dims_of_arg;
    const char *want;
  } cases[] = {
      {T(TYP_BYTE) | T(TYP_INT) | T(TYP_LONG), KWO_EZ_DIM_ANY, TYP_FLOAT, 0, nullptr,
       "Argument must be of type BYTE, INT, or LONG: "},
      {kAllTypes & ~T(TYP_STRING) & ~T(TYP_STRUCT), KWO_EZ_DIM_ANY, TYP_STRING, 0, nullptr,
       "Argument cannot be of type STRING or STRUCT: "},
      {T(TYP_LONG), KWO_EZ_DIM_ANY, TYP_DOUBLE, 0, nullptr, "Argument must be of type LONG: "},
      {kAllTypes, 0x3, TYP_LONG, 2, d2, "Argument must be a scalar or vector: "},
      {kAllTypes, 0x1d, TYP_LONG, 1, d1, "Argument must be a scalar, or an array with 2, 3, or 4 dimensions: "},
      {kAllTypes, 0x6, TYP_LONG, 0, nullptr, "Argument must be a vector or an array with 2 dimensions: "},
      {kAllTypes, 0x1ff & ~0x2u, TYP_LONG, 1, d1, "Argument cannot be a vector: "},
      {kAllTypes, 0x1ff & ~0x7u, TYP_LONG, 1, d1, "Argument cannot be a scalar, vector, or an array with 2 dimensions: "},
  };
  for (const Case &c : cases) {
    KWO_VARIABLE v = named(c.type, c.n_dim, c.dims_of_arg);
    KWO_VARIABLE *argv[1] = {&v};
    KWO_EZ_ARG a[1] = {desc(c.types, c.dims, KWO_EZ_ACCESS_R)};
    std::string msg = jump_text([&] { KWO_EzCall(1, argv, a); });
    // Only a substring is compared, so whatever the message says about the argument after the
    // colon is left unchecked.
    EXPECT_NE(msg.find(c.want), std::string::npos) << "got [" << msg << "] want [" << c.want << "]";
    KWO_Delvar(&v);
  }
}

TEST_F(Ez, WriteOnlyAcceptsUndefinedAndRefusesExpressions) {
  KWO_VARIABLE u{};
  KWO_VARIABLE *argv[1] = {&u};
  // Both masks are 0, which would allow nothing for an input. The call below still succeeds, so an
  // undefined write-only argument is not held to them.
  KWO_EZ_ARG a[1] = {desc(0, 0, KWO_EZ_ACCESS_W)};
  EXPECT_EQ(jump_code([&] { KWO_EzCall(1, argv, a); }), 0);
  // The descriptor points at the caller's own variable and no temporary is made, so a result
  // stored through uargv lands there directly.
  EXPECT_EQ(a[0].uargv, &u);
  EXPECT_EQ(a[0].to_delete, nullptr);
  EXPECT_EQ(u.type, TYP_UNDEFINED);
  // Write-only frees the old value first.
  KWO_VARIABLE l{};
  KWO_ALLTYPES x{};
  x.l = 5;
  KWO_StoreScalar(&l, TYP_LONG, &x);
  argv[0] = &l;
  KWO_EzCall(1, argv, a);
  EXPECT_EQ(l.type, TYP_UNDEFINED);
  // A temporary cannot be written.
  argv[0] = KWO_GettmpLong(3);
  EXPECT_EQ(jump_code([&] { KWO_EzCall(1, argv, a); }), KWO_M_NOEXPR);
}

TEST_F(Ez, SquareMatrixCheck) {
  const KWO_MEMINT d34[2] = {3, 4}, d44[2] = {4, 4};
  // The scalar row passes the dimension mask, which allows any shape. Its error therefore comes
  // from the square-matrix step and not from the shape check.
  struct Case {
    int n_dim;
    const KWO_MEMINT *dims;
    int want;
  } cases[] = {{2, d34, KWO_M_ARRAY_MUSTBESQ}, {2, d44, 0}, {0, nullptr, KWO_M_ARRAY_MUSTBESQ}};
  for (const Case &c : cases) {
    KWO_VARIABLE v = named(TYP_FLOAT, c.n_dim, c.dims);
    KWO_VARIABLE *argv[1] = {&v};
    KWO_EZ_ARG a[1] = {desc(kAllTypes, KWO_EZ_DIM_ANY, KWO_EZ_ACCESS_R, 0, KWO_EZ_PRE_SQMATRIX)};
    EXPECT_EQ(jump_code([&] { KWO_EzCall(1, argv, a); }), c.want) << "dimensions " << c.n_dim;
    KWO_Delvar(&v);
  }
}

TEST_F(Ez, ConvertedArgumentIsCopiedBackInItsNewType) {
  const KWO_MEMINT d[1] = {3};
  KWO_VARIABLE v = named(TYP_INT, 1, d);
  KWO_VARIABLE *argv[1] = {&v};
  KWO_EZ_ARG a[1] = {desc(kAllTypes, KWO_EZ_DIM_ANY, KWO_EZ_ACCESS_RW, TYP_DOUBLE, 0, KWO_EZ_POST_WRITEBACK)};
  KWO_EzCall(1, argv, a);
  // A non-null to_delete shows that uargv is now a converted temporary and no longer the caller's
  // variable.
  ASSERT_NE(a[0].to_delete, nullptr);
  ASSERT_EQ(a[0].uargv->type, TYP_DOUBLE);
  EXPECT_EQ(a[0].value.arr, a[0].uargv->value.arr);
  auto *w = reinterpret_cast<double *>(a[0].uargv->value.arr->data);
  // Adding a half makes the type visible: 0, 1, 2 become 0.5, 1.5, 2.5, and 2.5 could not survive
  // if the copy-back returned to INT.
  for (int i = 0; i < 3; i++) w[i] = w[i] + 0.5;
  // This is where the copy-back happens. Until then v is still the INT array, and afterwards
  // to_delete is cleared.
  KWO_EzCallCleanup(1, argv, a);
  EXPECT_EQ(a[0].to_delete, nullptr);
  ASSERT_EQ(v.type, TYP_DOUBLE);
  auto *r = reinterpret_cast<double *>(v.value.arr->data);
  EXPECT_EQ(r[0], 0.5);
  EXPECT_EQ(r[2], 2.5);
  KWO_Delvar(&v);
  // Without the copy-back bit the caller keeps its own value.
  KWO_VARIABLE k = named(TYP_INT, 1, d);
  argv[0] = &k;
  // The whole descriptor is rebuilt, so no pointer from the first call is carried into this one.
  a[0] = desc(kAllTypes, KWO_EZ_DIM_ANY, KWO_EZ_ACCESS_R, TYP_DOUBLE);
  KWO_EzCall(1, argv, a);
  KWO_EzCallCleanup(1, argv, a);
  EXPECT_EQ(k.type, TYP_INT);
  KWO_Delvar(&k);
}

TEST_F(Ez, TransposeBeforeAndBack) {
  const KWO_MEMINT d[2] = {3, 2};  // 3 columns, 2 rows: [[0,1,2],[3,4,5]]
  KWO_VARIABLE v = named(TYP_LONG, 2, d);
  KWO_VARIABLE *argv[1] = {&v};
  // Both transposing bits are needed for a round trip. The one in pre turns the data round for the
  // C code, and the one in post turns it back before the write-back.
  KWO_EZ_ARG a[1] = {desc(kAllTypes, KWO_EZ_DIM_ANY, KWO_EZ_ACCESS_RW, 0, KWO_EZ_PRE_TRANSPOSE,
                          KWO_EZ_POST_WRITEBACK | KWO_EZ_POST_TRANSPOSE)};
  KWO_EzCall(1, argv, a);
  KWO_ARRAY *t = a[0].uargv->value.arr;
  ASSERT_EQ(t->n_dim, 2);
  EXPECT_EQ(t->dim[0], 2);
  EXPECT_EQ(t->dim[1], 3);
  auto *td = reinterpret_cast<KWO_LONG *>(t->data);
  // In the transpose the row index runs fastest, so element (row r, column c) moves from c + 3 * r
  // to r + 2 * c. Index 1 is row 1, column 0, which was element 3.
  const KWO_LONG want[6] = {0, 3, 1, 4, 2, 5};
  for (int i = 0; i < 6; i++) EXPECT_EQ(td[i], want[i]) << i;
  td[1] = 30;  // element (row 0, column 1) of the transpose = original element 3
  KWO_EzCallCleanup(1, argv, a);
  ASSERT_EQ(v.value.arr->dim[0], 3);
  auto *vd = reinterpret_cast<KWO_LONG *>(v.value.arr->data);
  const KWO_LONG back[6] = {0, 1, 2, 30, 4, 5};
  for (int i = 0; i < 6; i++) EXPECT_EQ(vd[i], back[i]) << i;
  KWO_Delvar(&v);
}

TEST_F(Ez, TransposeReversesEveryDimension) {
  const KWO_MEMINT d[3] = {2, 3, 4};
  KWO_VARIABLE v = named(TYP_LONG, 3, d);
  KWO_VARIABLE *w = &v;
  // w is redirected to the new temporary while v keeps its data. That is why the two are released
  // separately below, one with KWO_Deltmp and one with KWO_Delvar.
  KWO_VARIABLE *t = KWO_EzReplaceWithTranspose(&w, &v);
  ASSERT_EQ(w, t);
  ASSERT_EQ(t->value.arr->n_dim, 3);
  EXPECT_EQ(t->value.arr->dim[0], 4);
  EXPECT_EQ(t->value.arr->dim[2], 2);
  auto *td = reinterpret_cast<KWO_LONG *>(t->value.arr->data);
  // The fill makes each element equal to its old offset, i + 2 * j + 6 * k. For (1, 0, 2) that is
  // 13, and its new place is 2 + 4 * 0 + 12 * 1 = 14, so td[14] must be 13.
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 4; k++) EXPECT_EQ(td[k + 4 * j + 12 * i], i + 2 * j + 6 * k);
  KWO_Deltmp(t);
  KWO_Delvar(&v);
}

TEST_F(Ez, SelectType) {
  // These tables are indexed by type code, and a 1 marks a type the routine may work in.
  char numeric[KWO_NUM_TYPES] = {};
  for (int t : {TYP_FLOAT, TYP_DOUBLE, TYP_COMPLEX, TYP_DCOMPLEX}) numeric[t] = 1;
  char reals[KWO_NUM_TYPES] = {};
  reals[TYP_FLOAT] = reals[TYP_DOUBLE] = 1;
  KWO_VARIABLE *i = KWO_GettmpInt(1), *d = KWO_GettmpDouble(1), *f = KWO_GettmpFloat(1);
  // Only the type is filled in, as the expected choice depends on the argument's type and not on a
  // value.
  KWO_VARIABLE c{};
  c.type = TYP_COMPLEX;
  // A given double keyword overrides the argument in both directions: with value 1 a FLOAT
  // argument gives DOUBLE, with value 0 a DOUBLE argument gives FLOAT. When it is not given, the
  // argument's own precision counts, and want_complex moves DOUBLE up to DCOMPLEX. A null argument
  // contributes nothing, which leaves FLOAT.
  struct Case {
    const char *allow;
    int dbl_given, dbl_value, want_float, want_complex;
    KWO_VARIABLE *arg;
    int want;
  } cases[] = {
      {numeric, 0, 0, 1, 0, i, TYP_FLOAT},      {numeric, 0, 0, 1, 0, d, TYP_DOUBLE},
      {numeric, 0, 0, 1, 1, d, TYP_DCOMPLEX},   {numeric, 1, 1, 1, 0, f, TYP_DOUBLE},
      {numeric, 1, 0, 1, 0, d, TYP_FLOAT},      {numeric, 1, 1, 0, 0, &c, TYP_DCOMPLEX},
      {numeric, 0, 0, 0, 0, &c, TYP_COMPLEX},   {reals, 1, 1, 1, 1, f, TYP_FLOAT},  // DCOMPLEX not allowed: the lowest type stays
      {numeric, 0, 0, 0, 0, nullptr, TYP_FLOAT},
  };
  for (const Case &k : cases) {
    KWO_VARIABLE *argv[1] = {k.arg};
    EXPECT_EQ(ez_select_type(k.allow, k.dbl_given, k.dbl_value, k.want_float, k.want_complex, 1, argv), k.want)
        << "arg type " << (k.arg ? k.arg->type : -1);
  }
  // With no type allowed there is nothing to choose, which is an internal error. The argument
  // count is 0, so the list may be null.
  char none[KWO_NUM_TYPES] = {};
  EXPECT_EQ(jump_code([&] { ez_select_type(none, 0, 0, 0, 0, 0, nullptr); }), KWO_M_INTERR);
}

TEST_F(Ez, CheckMatrix) {
  const KWO_MEMINT v1[1] = {1}, v3[1] = {3}, m34[2] = {3, 4}, m44[2] = {4, 4};
  // Kind 0 wants a column vector, 1 a square matrix and 2 any two-dimensional matrix. A size of 0
  // is not checked. For kind 2 the first size is compared with the second dimension: dims {3, 4}
  // pass with s1 = 4 and s2 = 3, and fail with s1 = 3.
  struct Case {
    int n_dim;
    const KWO_MEMINT *dims;
    KWO_MEMINT s1, s2;
    int kind;
    const char *want;  // "" passes
    KWO_MEMINT out1, out2;
  } cases[] = {
      {1, v3, 0, 0, 0, "", 3, 0},
      {1, v3, 4, 0, 0, "does not have correct size", 0, 0},
      {2, m34, 0, 0, 0, "must be a column vector", 0, 0},
      {2, m44, 4, 0, 1, "", 4, 0},
      {2, m34, 0, 0, 1, "must be a square matrix", 0, 0},
      {1, v1, 1, 0, 1, "", 1, 0},  // [[v]]: the 1 x 1 matrix
      {1, v1, 2, 0, 1, "does not have correct size", 0, 0},
      {1, v3, 0, 0, 1, "must be a square matrix", 0, 0},
      {2, m34, 4, 3, 2, "", 4, 3},
      {2, m34, 3, 0, 2, "does not have correct size", 0, 0},
      {1, v3, 0, 0, 2, "must be a 2-D matrix", 0, 0},
  };
  for (const Case &c : cases) {
    KWO_VARIABLE v = named(TYP_DOUBLE, c.n_dim, c.dims);
    // Starting at -1 separates an output that was never written from a reported 0.
    KWO_MEMINT o1 = -1, o2 = -1;
    std::string msg = jump_text([&] { KWO_EzCheckMatrix(&v, c.s1, c.s2, c.kind, "A", &o1, &o2); });
    if (c.want[0]) {
      EXPECT_NE(msg.find(std::string("Argument A ") + c.want), std::string::npos) << msg;
    } else {
      EXPECT_EQ(msg, "");
      EXPECT_EQ(o1, c.out1);
      EXPECT_EQ(o2, c.out2);
    }
    KWO_Delvar(&v);
  }
  KWO_VARIABLE *s = KWO_GettmpDouble(1);
  EXPECT_EQ(jump_code([&] { KWO_EzCheckMatrix(s, 0, 0, 0, "A", nullptr, nullptr); }), KWO_M_NOTARRAY);
}

TEST_F(Ez, ConvertArgs) {
  const KWO_MEMINT d5[1] = {5}, d2[1] = {2};
  KWO_VARIABLE a = named(TYP_INT, 1, d5), b = named(TYP_DOUBLE, 1, d2);
  KWO_VARIABLE *s = KWO_GettmpLong(7);
  // The null entry stands for an omitted argument and must come back as a null work entry with a
  // count of 0.
  KWO_VARIABLE *argv[4] = {s, &a, nullptr, &b};
  KWO_VARIABLE *work[4];
  KWO_MEMINT esz[4], cnt[4];
  void *data[4];
  int idx = -9;
  KWO_EzConvertArgs(4, argv, nullptr, TYP_DOUBLE, nullptr, work, esz, cnt, data, &idx);
  EXPECT_EQ(idx, 3) << "the smallest array, scalars counting only before any array";
  EXPECT_EQ(work[0]->type, TYP_DOUBLE);
  // This value is a step and not a size: a loop advancing by 0 reads the same scalar again on each
  // pass, alongside arrays that advance by 8.
  EXPECT_EQ(esz[0], 0);
  EXPECT_EQ(cnt[0], 1);
  EXPECT_EQ(*static_cast<double *>(data[0]), 7.0);
  EXPECT_EQ(work[1]->type, TYP_DOUBLE);
  EXPECT_EQ(esz[1], 8);
  EXPECT_EQ(cnt[1], 5);
  EXPECT_EQ(static_cast<double *>(data[1])[4], 4.0);
  EXPECT_EQ(work[2], nullptr);
  EXPECT_EQ(cnt[2], 0);
  EXPECT_EQ(work[3], &b) << "no conversion needed";
  // Takes both lists, so converted entries can be told from those, like b, where work still equals
  // argv. The test's own a and b are released afterwards.
  KWO_EzFreeTemps(4, argv, work);
  KWO_Delvar(&a);
  KWO_Delvar(&b);
}

TEST_F(Ez, DoubleKeyword) {
  KWO_VARIABLE *argv[1] = {KWO_GettmpLong(1)};
  KWO_VARIABLE *plain[2];
  int given = -1, value = -1;
  // Returns the number of positional arguments. The value is not checked, because the keyword was
  // not given.
  EXPECT_EQ(KWO_EzProcessKeywords(1, argv, nullptr, plain, &given, &value), 1);
  EXPECT_EQ(given, 0);
}

}  // namespace

// ---------------------------------------------------------------- object bridges
namespace {

// The bridge handlers are plain functions without a user pointer, so they report through these
// variables. g_reset_arg starts at -1 because 0 and 1 are both real arguments.
int g_defined = 0, g_has_calls = 0, g_reset_arg = -1;

KWO_STRUCTDEF *test_define(KWO_IDENT *name, KWO_OBJ_BRIDGE_DEF *, void *, void *) {
  g_defined++;
  // An all-null entry ends the tag list, and the type code travels in a pointer field.
  KWO_TAGDEF tags[] = {{(char *)"HANDLE", nullptr, (void *)(uintptr_t)TYP_LONG, 0}, {nullptr, nullptr, nullptr, 0}};
  return KWO_MakeStruct(name->name, tags);
}
int test_has(KWO_VARIABLE *, KWO_IDENT *, const char *full, int) {
  g_has_calls++;
  // The colons belong to the searched text, so "::UNKNOWN" does not match even though it ends in
  // KNOWN.
  return std::strstr(full, "::KNOWN") != nullptr;
}
void test_reset(int full) { g_reset_arg = full; }
KWO_VARIABLE *test_fn(int, KWO_VARIABLE *[], char *) { return KWO_GettmpLong(1); }
void test_pro(int, KWO_VARIABLE *[], char *) {}

class Bridge : public Ez {};

TEST_F(Bridge, RegisterDefineAndMethods) {
  // Static because registration keeps this address: the class lookup below returns &def itself.
  static KWO_OBJ_BRIDGE_DEF def{};
  def.name = "Test bridge";
  def.define_class = test_define;
  def.has_method = test_has;
  def.reset = test_reset;
  // Only some entries are filled. SETPROPERTY and CLEANUP stay null, and the lookups below check
  // that no routine was registered for them.
  def.init_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(test_fn);
  def.getproperty_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(test_pro);
  def.function_method_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(test_fn);
  def.procedure_method_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(test_pro);
  ASSERT_EQ(KWO_ObjBridgeRegister("kwoTestBr$", &def, MSG_RET), 1);
  ASSERT_NE(def.prefix, nullptr);
  EXPECT_STREQ(def.prefix->name, "KWOTESTBR$");

  KWO_IDENT *cls = KWO_IdentHash("KWOTESTBR$ONE", 0, 0, MSG_RET, nullptr);
  KWO_IDENT *other = KWO_IdentHash("KWOTESTBX$ONE", 0, 0, MSG_RET, nullptr);
  EXPECT_EQ(KWO_ObjBridgeFindClass(cls), &def);
  EXPECT_EQ(KWO_ObjBridgeFindClass(other), nullptr);

  KWO_STRUCTDEF *sdef = KWO_ObjBridgeDefineClass(cls, &def, nullptr, nullptr);
  ASSERT_NE(sdef, nullptr);
  EXPECT_EQ(g_defined, 1);
  // The standard methods the bridge provides are registered; the others are not.
  KWO_SYSFUN_DEF2 *init = KWO_SysRtnLookupStr(1, "KWOTESTBR$ONE::INIT");
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->funct_addr, def.init_entry);
  EXPECT_EQ(init->flags & (KWO_SYSFUN_DEF_F_METHOD | KWO_SYSFUN_DEF_F_KEYWORDS), (uint32_t)KWO_SYSFUN_DEF_F_METHOD);
  KWO_SYSFUN_DEF2 *getp = KWO_SysRtnLookupStr(0, "KWOTESTBR$ONE::GETPROPERTY");
  ASSERT_NE(getp, nullptr);
  EXPECT_TRUE(getp->flags & KWO_SYSFUN_DEF_F_KEYWORDS);
  EXPECT_EQ(KWO_SysRtnLookupStr(0, "KWOTESTBR$ONE::SETPROPERTY"), nullptr);
  EXPECT_EQ(KWO_SysRtnLookupStr(0, "KWOTESTBR$ONE::CLEANUP"), nullptr);

  // Other methods: asked of the bridge, registered once.
  KWO_IDENT *known = KWO_IdentHash("KNOWN", 0, 0, MSG_RET, nullptr);
  KWO_SYSFUN_DEF2 *m1 = KWO_ObjBridgeGetMethod(nullptr, nullptr, known, "KWOTESTBR$ONE::KNOWN", 1);
  KWO_SYSFUN_DEF2 *m2 = KWO_ObjBridgeGetMethod(nullptr, nullptr, known, "KWOTESTBR$ONE::KNOWN", 1);
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(m1->funct_addr, def.function_method_entry);
  EXPECT_EQ(m1->arg_min, 1);
  EXPECT_EQ(m1->arg_max, KWO_MAXPARAMS);
  EXPECT_EQ(KWO_ObjBridgeGetMethod(nullptr, nullptr, known, "KWOTESTBR$ONE::UNKNOWN", 0), nullptr);
  // Three lookups made three calls, so the bridge is asked again even for a method that is already
  // registered.
  EXPECT_EQ(g_has_calls, 3);

  KWO_ObjBridgeReset(1);
  EXPECT_EQ(g_reset_arg, 1);
  KWO_ObjBridgeReset(0);
  EXPECT_EQ(g_reset_arg, 0);
}

// The COM prefix is served by the bridge module of the installation, loaded
// on first use.
TEST_F(Bridge, PrefixModuleLoadsFromTheInstallation) {
  KWO_IDENT *cls = KWO_IdentHash("KWOCOMIDISPATCH$SOME.CONTROL", 0, 0, MSG_RET, nullptr);
  KWO_OBJ_BRIDGE_DEF *def = nullptr;
  EXPECT_EQ(jump_code([&] { def = KWO_ObjBridgeFindClass(cls); }), 0);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->name, "Microsoft COM");
}

}  // namespace

namespace {

class EzCallback : public Ez {
 protected:
  static void compile(const char *text) {
    KWO_ScanSetText(text);
    int r = KWO_CompileUnit();
    // The scanner text is cleared before the assertion, since a failing ASSERT_EQ returns at once
    // and would leave text set.
    KWO_ScanSetText(nullptr);
    ASSERT_EQ(r, 1) << text;
  }
};

TEST_F(EzCallback, CallsTheLanguageFunction) {
  compile("function ezcb_sq, x & return, x * x + 1 & end");
  compile("function ezcb_two, x & return, [x, x] & end");
  KWO_CALL_RECORD rec;
  // Selects the function for the callback calls that follow, none of which name it, until the next
  // init replaces it.
  KWO_EzCallbackInit(1, KWO_StrToSTRING("ezcb_sq"), &rec);
  EXPECT_EQ(KWO_EzCallbackDouble(3.0), 10.0);
  EXPECT_EQ(KWO_EzCallbackFloat(0.5f), 1.25f);
  // A vector argument, wrapped without copying; the result converted to LONG.
  double xs[3] = {1, 2, 3};
  KWO_LONG out[3] = {0, 0, 0};
  // Describes the C array in place: one dimension, three elements, and data pointing at xs. The
  // function gives 2, 5 and 10, which are stored as LONG in out.
  KWO_EZ_CB_ARG a{};
  a.type = TYP_DOUBLE;
  a.n_dim = 1;
  a.shape.n_elts = 3;
  a.data = xs;
  KWO_EZ_CB_RESULT r{TYP_LONG, 3, out};
  KWO_EzCallback(&r, 1, &a, "test");
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[2], 10);
  // Wrong argument count and wrong result size.
  EXPECT_EQ(jump_code([&] { KWO_EzCallback(&r, 2, &a, "test"); }), KWO_M_INTERR);
  // ezcb_two returns two elements for a scalar, while KWO_EzCallbackDouble has room for one, hence
  // the size message.
  KWO_EzCallbackInit(1, KWO_StrToSTRING("ezcb_two"), &rec);
  std::string msg = jump_text([] { KWO_EzCallbackDouble(1.0); });
  EXPECT_NE(msg.find("The result from the EZCB_TWO callback function contains 2 data elements."),
            std::string::npos)
      << msg;
  // Strings cannot be handed to a callback.
  a.type = TYP_STRING;
  // Made a scalar again so that the type is what the call refuses, not the shape.
  a.n_dim = 0;
  EXPECT_EQ(jump_code([&] { KWO_EzCallback(&r, 1, &a, "test"); }), KWO_M_INTERR);
}

}  // namespace
