// Hash keys of the collection stores: the reference hash values, the rules of
// key equality, and stored values (copy-in, move, release).
#include <cstring>

#include "kwo_test_env.h"
#include "objects/collection_int.h"

namespace {

// Adds nothing to TempSession, so the session that the key tests run in is set up there.
class CollectionKeys : public kwo_test::TempSession {};

// Builds a numeric scalar on the stack. The struct starts zeroed, so no flag is set, and a type
// the switch does not list keeps a zero value. The number arrives as a double, which cannot carry
// every 64-bit integer: 2^53+1 would arrive as 2^53. Tests that need such values write the union
// member themselves.
KWO_VARIABLE num(int type, double d) {
  KWO_VARIABLE v{};
  v.type = static_cast<UCHAR>(type);
  switch (type) {
    case TYP_BYTE: v.value.c = static_cast<UCHAR>(d); break;
    case TYP_INT: v.value.i = static_cast<KWO_INT>(d); break;
    case TYP_LONG: v.value.l = static_cast<KWO_LONG>(d); break;
    case TYP_FLOAT: v.value.f = static_cast<float>(d); break;
    case TYP_DOUBLE: v.value.d = d; break;
    case TYP_UINT: v.value.ui = static_cast<KWO_UINT>(d); break;
    case TYP_ULONG: v.value.ul = static_cast<KWO_ULONG>(d); break;
    case TYP_LONG64: v.value.l64 = static_cast<KWO_LONG64>(d); break;
    case TYP_ULONG64: v.value.ul64 = static_cast<KWO_ULONG64>(d); break;
  }
  return v;
}

// Borrows the caller's characters and copies nothing. The text must outlive the variable, and
// since the tests pass string literals, nothing may write to it or free it through the variable.
// The flags stay zero, so it is not marked as owning dynamic storage.
KWO_VARIABLE str(const char *s) {
  KWO_VARIABLE v{};
  v.type = TYP_STRING;
  v.value.str.slen = static_cast<int32_t>(std::strlen(s));
  v.value.str.s = const_cast<char *>(s);
  return v;
}

// Any type other than TYP_COMPLEX is filled as a double pair, so TYP_COMPLEX and TYP_DCOMPLEX are
// the two types that make sense here.
KWO_VARIABLE cplx(int type, double r, double i) {
  KWO_VARIABLE v{};
  v.type = static_cast<UCHAR>(type);
  if (type == TYP_COMPLEX) {
    v.value.cmp.r = static_cast<float>(r);
    v.value.cmp.i = static_cast<float>(i);
  } else {
    v.value.dcmp.r = r;
    v.value.dcmp.i = i;
  }
  return v;
}

// Pins exact hash numbers, so any change to the hash function shows up here even if equal keys
// still hash alike.
TEST_F(CollectionKeys, ReferenceHashValues) {
  using kwo_hash::hash_value;
  KWO_VARIABLE abc = str("abc"), ABC = str("ABC"), aBc = str("aBc"), empty = str("");
  EXPECT_EQ(hash_value(&abc, false), 0xED131F5Bu);
  // The three spellings share one folded hash, and it differs from the unfolded hash of "abc"
  // above. A key entered under one setting of the flag can therefore not be looked up by the hash
  // of the other.
  for (KWO_VARIABLE *s : {&abc, &ABC, &aBc}) EXPECT_EQ(hash_value(s, true), 0xBF6856E1u);
  EXPECT_EQ(hash_value(&empty, false), 0u);
  // Keys of different numeric types can be equal (INT 1 and DOUBLE 1 in the Equality test), so the
  // hash must depend on the number and not on the type that holds it.
  for (int t : {TYP_BYTE, TYP_INT, TYP_LONG, TYP_FLOAT, TYP_DOUBLE, TYP_UINT, TYP_ULONG, TYP_LONG64, TYP_ULONG64}) {
    KWO_VARIABLE one = num(t, 1.0);
    EXPECT_EQ(hash_value(&one, false), 0x052E9D99u) << "type " << t;
  }
  // C++ compares 0.0 and -0.0 as equal, but as keys they are distinct, and their hashes differ
  // too.
  KWO_VARIABLE zero = num(TYP_DOUBLE, 0.0), mzero = num(TYP_DOUBLE, -0.0);
  EXPECT_EQ(hash_value(&zero, false), 0u);
  EXPECT_EQ(hash_value(&mzero, false), 0xC31D4E27u);
  // DCOMPLEX (1,0) hashes like the real number 1, although a complex and a real key are not equal.
  // Unequal keys may share a hash; the rule is that equal keys must.
  KWO_VARIABLE c10 = cplx(TYP_DCOMPLEX, 1, 0), c12 = cplx(TYP_DCOMPLEX, 1, 2);
  EXPECT_EQ(hash_value(&c10, false), 0x052E9D99u);
  EXPECT_EQ(hash_value(&c12, false), 0x3AE115B8u);
  KWO_VARIABLE undef{};
  EXPECT_EQ(hash_value(&undef, false), 0u);
  KWO_VARIABLE ptr{};
  ptr.type = TYP_POINTER;
  // The expected value has all 64 bits set, so the result must not be narrowed to 32 bits on its
  // way out.
  EXPECT_EQ(hash_value(&ptr, false), ~uint64_t{0});
}

TEST_F(CollectionKeys, Equality) {
  using kwo_hash::keys_equal;
  struct Case {
    KWO_VARIABLE a, b;
    bool equal, equal_folded;
    const char *what;
  };
  // 2^53 is where doubles stop holding every integer: 2^53+1 has no double of its own and rounds
  // to 2^53.
  double two53 = 9007199254740992.0;
  // The member is written directly because num() would round it. If keys_equal turned the LONG64
  // into a double, this key would wrongly match DOUBLE 2^53.
  KWO_VARIABLE big = num(TYP_LONG64, 0);
  big.value.l64 = (KWO_LONG64{1} << 53) + 1;
  KWO_VARIABLE l64m1 = num(TYP_LONG64, 0), u64m1 = num(TYP_ULONG64, 0);
  // LONG64 -1 and ULONG64 all ones have the same 64 bits and differ in type alone, so a plain
  // comparison of bits would call them equal.
  l64m1.value.l64 = -1;
  u64m1.value.ul64 = ~KWO_ULONG64{0};
  // FLOAT 0.1 widens to about 0.1000000015, so it is a different key from DOUBLE 0.1. LONG64 1
  // matches INT 1, yet LONG64 -1 does not match INT -1. An undefined value does not even equal
  // another undefined value.
  const Case cases[] = {
      {num(TYP_INT, 1), num(TYP_DOUBLE, 1), true, true, "INT 1 and DOUBLE 1"},
      {num(TYP_BYTE, 1), num(TYP_FLOAT, 1), true, true, "BYTE 1 and FLOAT 1"},
      {num(TYP_FLOAT, 0.1), num(TYP_DOUBLE, 0.1), false, false, "FLOAT 0.1 and DOUBLE 0.1"},
      {num(TYP_DOUBLE, 0.0), num(TYP_DOUBLE, -0.0), false, false, "0.0 and -0.0"},
      {big, num(TYP_DOUBLE, two53), false, false, "LONG64 2^53+1 and DOUBLE 2^53"},
      {l64m1, num(TYP_INT, -1), false, false, "LONG64 -1 and INT -1"},
      {num(TYP_LONG64, 1), num(TYP_INT, 1), true, true, "LONG64 1 and INT 1"},
      {num(TYP_LONG64, 7), num(TYP_ULONG64, 7), true, true, "LONG64 7 and ULONG64 7"},
      {l64m1, u64m1, false, false, "LONG64 -1 and ULONG64 all ones"},
      {str("1"), num(TYP_INT, 1), false, false, "STRING 1 and INT 1"},
      {cplx(TYP_COMPLEX, 1, 0), num(TYP_DOUBLE, 1), false, false, "COMPLEX(1,0) and 1.0"},
      {cplx(TYP_COMPLEX, 1, 2), cplx(TYP_DCOMPLEX, 1, 2), true, true, "COMPLEX and DCOMPLEX (1,2)"},
      {str("abc"), str("ABC"), false, true, "abc and ABC"},
      {str("ab"), str("abc"), false, false, "ab and abc"},
      {KWO_VARIABLE{}, KWO_VARIABLE{}, false, false, "UNDEFINED never equal"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(keys_equal(&c.a, &c.b, false), c.equal) << c.what;
    EXPECT_EQ(keys_equal(&c.b, &c.a, false), c.equal) << c.what << " (reversed)";
    EXPECT_EQ(keys_equal(&c.a, &c.b, true), c.equal_folded) << c.what << " (folded)";
    // Only pairs equal without folding are hashed here. The abc and ABC pair, equal when folded,
    // has its common folded hash checked in ReferenceHashValues.
    if (c.equal) {
      EXPECT_EQ(kwo_hash::hash_value(&c.a, false), kwo_hash::hash_value(&c.b, false)) << c.what;
    }
  }
}

TEST_F(CollectionKeys, StoredValues) {
  // Copy-in of a temporary leaves the temporary intact; an undefined value
  // is stored as !NULL; a move onto itself changes nothing.
  KWO_VARIABLE *t = KWO_StrToSTRING("text");
  {
    // The inner block ends the stored copy's life before the temporary is given back below, so
    // each releases its own text.
    kwo_coll::StoredVar s(t);
    EXPECT_EQ(t->type, TYP_STRING);
    EXPECT_STREQ(t->value.str.s, "text");
    // For char pointers this compares addresses, not characters: the stored value must have its
    // own copy of the text.
    EXPECT_NE(s.var()->value.str.s, t->value.str.s);
    EXPECT_TRUE(s.var()->flags & VAR_DYNAMIC);
    EXPECT_FALSE(s.var()->flags & VAR_TEMPORARY);
    // A move that released its target before reading its source would lose the text here, as both
    // are the same variable.
    KWO_VarMove(s.var(), s.var());
    EXPECT_STREQ(s.var()->value.str.s, "text");
  }
  KWO_Deltmp(t);
  KWO_VARIABLE undef{};
  kwo_coll::StoredVar n(&undef);
  EXPECT_EQ(n.var()->type, TYP_UNDEFINED);
  // The flags are compared as a whole, so a stored !NULL carries VAR_NULL and no other flag.
  EXPECT_EQ(n.var()->flags, VAR_NULL);
  kwo_coll::StoredVar copy(n);
  EXPECT_EQ(copy.var()->flags, VAR_NULL);
}

}  // namespace

// ---- restored collections: the forms of earlier versions, built in memory
// as a restore leaves them (restored flag set, a stale store address), then
// rebuilt by the first method call.

#include "objects/collection_store.h"

namespace {

// Plays the part of a restore. A test makes a live object, drops its store with mark_restored,
// writes the tags of a saved form with put, and then runs a statement whose method call triggers
// the rebuild. Afterwards it checks the contents and which heap variables are left.
class CollectionRestore : public kwo_test::TempSession {
 protected:
  // Gives 0 for an unknown name. The type is not checked, so the variable must hold a pointer or
  // an object reference. Reading the id takes no reference.
  static KWO_HVID var_id(const char *name) {
    KWO_VARIABLE *v = KWO_GetVarAddr(name);
    return v ? v->value.hvid : 0;
  }
  // Writes straight into the instance data. T must have exactly the tag's width, since a wider one
  // would overwrite the next tag. No reference is counted, so callers storing a heap id raise the
  // count themselves.
  template <class T>
  static void put(KWO_HVID id, const char *tag, T v) {
    std::memcpy(kwo_coll::tag_address(id, tag), &v, sizeof v);
  }
  // The counterpart of put, with the same rule on the width of T: a wider type would also read the
  // neighbouring tag.
  template <class T>
  static T get(KWO_HVID id, const char *tag) {
    T v{};
    std::memcpy(&v, kwo_coll::tag_address(id, tag), sizeof v);
    return v;
  }
  // Marks an object as just read from a file: its own store goes (it stands
  // for the writer's process) and the handle holds an address never to be used.
  static void mark_restored(KWO_HVID id, const char *handle_tag, bool is_list) {
    // The handle must be read before it is overwritten below. is_list has to match the object,
    // because the address is cast to that store type and deleted through it.
    KWO_LONG64 h = get<KWO_LONG64>(id, handle_tag);
    if (is_list) delete reinterpret_cast<kwo_coll::stdListObj *>(h);
    else delete reinterpret_cast<kwo_coll::stdHashObj *>(h);
    put<KWO_LONG64>(id, handle_tag, 0x7fff0000dead0000LL);
    KWO_HeapVarHashFind(id)->flags |= KWO_HV_RESTORED;
  }
  // Hides the free function num() inside this fixture: this one takes an expression in the
  // language, assigns it to UT_RESULT and reads the result back as a 64-bit integer.
  static KWO_LONG64 num(const char *expr) {
    std::string s = std::string("ut_result = ") + expr;
    EXPECT_EQ(KWO_ExecuteStr(s.c_str()), 1) << expr;
    KWO_VARIABLE *v = KWO_GetVarAddr("UT_RESULT");
    return kwo_coll::long64_scalar(v);
  }
  // The message of a statement that fails ('' when it runs).
  static std::string failure(const char *stmt) {
    // The statement is placed inside a quoted literal, so an apostrophe in it would have to be
    // doubled. EXECUTE turns its failure into a 0 result, which is why the outer statement is
    // still expected to return 1.
    std::string s = std::string("ut_ok = execute('") + stmt + "', 1, 1) & ut_msg = ut_ok ? '' : !error_state.msg";
    EXPECT_EQ(KWO_ExecuteStr(s.c_str()), 1);
    return kwo_coll::str_of(KWO_GetVarAddr("UT_MSG"));
  }
  static std::string text(const char *expr) {
    std::string s = std::string("ut_result = ") + expr;
    EXPECT_EQ(KWO_ExecuteStr(s.c_str()), 1) << expr;
    return kwo_coll::str_of(KWO_GetVarAddr("UT_RESULT"));
  }
};

TEST_F(CollectionRestore, HashOldTable) {
  ASSERT_EQ(KWO_ExecuteStr("void = {KWO_HASHTABLEENTRY, pkey: ptr_new(), pvalue: ptr_new()}"), 1);
  ASSERT_EQ(KWO_ExecuteStr("ut_t = replicate({KWO_HASHTABLEENTRY}, 8) & ut_t[1].pkey = ptr_new('a') & "
                           "ut_t[1].pvalue = ptr_new(1) & ut_t[4].pkey = ptr_new('b') & ut_t[4].pvalue = ptr_new(2) & "
                           "ut_t[6].pkey = ptr_new('c') & ut_t[6].pvalue = ptr_new([3, 4])"), 1);
  ASSERT_EQ(KWO_ExecuteStr("ut_h = hash() & ut_p = ptr_new(ut_t, /no_copy)"), 1);
  KWO_HVID h = var_id("UT_H"), p = var_id("UT_P");
  // Eight slots of two pointers give 16 ids. They are copied out now because the table's contents
  // are gone after the rebuild; empty slots give 0 and are skipped in the check below.
  std::vector<KWO_HVID> slots(16);
  std::memcpy(slots.data(), KWO_HeapVarHashFind(p)->value.value.arr->data, 16 * sizeof(KWO_HVID));
  mark_restored(h, "_HASHHANDLE", false);
  put<KWO_HVID>(h, "TABLE_DATA", p);
  // put stored the id without counting it. With this the table has two holders, the object and
  // UT_P.
  KWO_HeapIncrRefCount(&p, 1);
  KWO_HeapVarHashFind(p)->flags |= KWO_HV_EXEMPT;
  // The three numbers must fit together: 3 bits for 2^3 = 8 slots, of which slots 1, 4 and 6 are
  // filled.
  put<KWO_ULONG>(h, "TABLE_BITS", 3);
  put<KWO_ULONG>(h, "TABLE_SIZE", 8);
  put<KWO_ULONG>(h, "TABLE_COUNT", 3);
  EXPECT_EQ(num("ut_h.count()"), 3);
  EXPECT_EQ(num("ut_h['c', 1]"), 4);
  EXPECT_EQ(get<KWO_HVID>(h, "TABLE_DATA"), 0u);
  EXPECT_EQ(get<KWO_ULONG>(h, "TABLE_SIZE"), 0u);
  // The slots' pointers are freed with the table; the variable still holds the table.
  for (KWO_HVID id : slots)
    if (id) {
      EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr) << id;
    }
  // The count went from 1 to 2 when the object took the table and must be back at 1, held by UT_P.
  EXPECT_EQ(KWO_HeapVarHashFind(p)->refcount, 1);
  ASSERT_EQ(KWO_ExecuteStr("ut_p = 0 & ut_h = 0"), 1);
  EXPECT_EQ(KWO_HeapVarHashFind(p), nullptr);
}

TEST_F(CollectionRestore, OrderedHashNodeContainer) {
  ASSERT_EQ(KWO_ExecuteStr("void = {KWO_HASHTABLEENTRY, pkey: ptr_new(), pvalue: ptr_new()}"), 1);
  ASSERT_EQ(KWO_ExecuteStr("void = {KWO_ORDEREDHASHNODE, key: ptr_new(), value: ptr_new()}"), 1);
  ASSERT_EQ(KWO_ExecuteStr("ut_c = obj_new('KWO_CONTAINER') & "
                           "for i = 0, 2 do begin & n = obj_new('KWO_ORDEREDHASHNODE') & ut_c.add, n & endfor"), 1);
  // Node fields are set from C++: instance data is private to class methods.
  KWO_HVID c = var_id("UT_C");
  ASSERT_EQ(KWO_ExecuteStr("ut_nodes = ut_c.get(/all) & ut_k = [ptr_new('z'), ptr_new('y'), ptr_new('x')] & "
                           "ut_v = [ptr_new(1), ptr_new(2), ptr_new(3)]"), 1);
  KWO_VARIABLE *nodes = KWO_GetVarAddr("UT_NODES"), *k = KWO_GetVarAddr("UT_K"), *v = KWO_GetVarAddr("UT_V");
  std::vector<KWO_HVID> nid = kwo_coll::ids_of(nodes), kid = kwo_coll::ids_of(k), vid = kwo_coll::ids_of(v);
  for (size_t i = 0; i < 3; i++) {
    KWO_HEAPVAR *nh = KWO_HeapVarHashFind(nid[i]);
    KWO_HVID kv[2] = {kid[i], vid[i]};
    // The node becomes a second holder beside the arrays UT_K and UT_V, so both ids are counted
    // before they are stored.
    KWO_HeapIncrRefCount(kv, 2);
    // One copy fills both fields because the class consists of key followed by value, two ids side
    // by side.
    std::memcpy(nh->value.value.s.arr->data, kv, sizeof kv);
  }
  ASSERT_EQ(KWO_ExecuteStr("ut_h = orderedhash() & ut_p = ptr_new(replicate({KWO_HASHTABLEENTRY}, 4))"), 1);
  KWO_HVID h = var_id("UT_H"), p = var_id("UT_P");
  mark_restored(h, "_HASHHANDLE", false);
  put<KWO_HVID>(h, "TABLE_DATA", p);
  KWO_HeapIncrRefCount(&p, 1);
  put<KWO_HVID>(h, "DATA_LIST", c);
  KWO_HeapIncrRefCount(&c, 1);
  put<KWO_ULONG>(h, "TABLE_BITS", 2);
  put<KWO_ULONG>(h, "TABLE_SIZE", 4);
  put<KWO_ULONG>(h, "TABLE_COUNT", 3);
  // Every slot of the old table is empty, so keys and order can come from the nodes alone. The
  // keys were added as z, y, x, and a sorted result would show.
  EXPECT_EQ(text("ut_h.tostring()"), "{z:1,y:2,x:3}");
  EXPECT_EQ(num("ut_c.count()"), 0) << "the nodes left the container";

  // A node count that differs from TABLE_COUNT is refused.
  ASSERT_EQ(KWO_ExecuteStr("ut_h2 = orderedhash() & ut_c2 = obj_new('KWO_CONTAINER') & "
                           "ut_p2 = ptr_new(replicate({KWO_HASHTABLEENTRY}, 4))"), 1);
  KWO_HVID h2 = var_id("UT_H2"), c2 = var_id("UT_C2"), p2 = var_id("UT_P2");
  mark_restored(h2, "_HASHHANDLE", false);
  put<KWO_HVID>(h2, "TABLE_DATA", p2);
  KWO_HeapIncrRefCount(&p2, 1);
  put<KWO_HVID>(h2, "DATA_LIST", c2);
  KWO_HeapIncrRefCount(&c2, 1);
  put<KWO_ULONG>(h2, "TABLE_BITS", 2);
  put<KWO_ULONG>(h2, "TABLE_SIZE", 4);
  // Claims two entries while the container UT_C2 holds no node.
  put<KWO_ULONG>(h2, "TABLE_COUNT", 2);
  EXPECT_EQ(failure("x = ut_h2.count()"), "Problem rebuilding a restored ORDEREDHASH.");
  ASSERT_EQ(KWO_ExecuteStr("ut_h = 0 & ut_h2 = 0 & ut_c = 0 & ut_c2 = 0 & ut_nodes = 0 & ut_k = 0 & ut_v = 0 & "
                           "ut_p = 0 & ut_p2 = 0 & heap_gc"), 1);
}

// Layout A: slots chained through PTAIL from IDATAHEAD.
TEST_F(CollectionRestore, ListLayoutA) {
  // The expected walk starts at slot 1 ('a'), follows tail[1] = 2 to 'b' and tail[2] = 0 to 'c'. A
  // link of 0 thus names slot 0 and does not end the chain; the count of 3 in NLIST does.
  ASSERT_EQ(KWO_ExecuteStr("ut_l = list() & ut_head = ptr_new([ptr_new('c'), ptr_new('a'), ptr_new('b')]) & "
                           "ut_tail = ptr_new(ulong([0, 2, 0]))"), 1);
  // The ids are taken while the variables still hold them, since UT_HEAD and UT_TAIL are cleared
  // before the checks that need the ids.
  KWO_HVID l = var_id("UT_L"), head = var_id("UT_HEAD"), tail = var_id("UT_TAIL");
  KWO_HVID chain[2] = {head, tail};
  KWO_HeapIncrRefCount(chain, 2);
  mark_restored(l, "_LISTHANDLE", true);
  put<KWO_HVID>(l, "PHEAD", head);
  put<KWO_HVID>(l, "PTAIL", tail);
  put<KWO_ULONG>(l, "IDATAHEAD", 1);
  put<KWO_LONG>(l, "NLIST", 3);
  // The chain data now belongs to the list.
  ASSERT_EQ(KWO_ExecuteStr("ut_head = 0 & ut_tail = 0"), 1);
  EXPECT_EQ(text("ut_l.tostring()"), "[a,b,c]");
  EXPECT_EQ(get<KWO_HVID>(l, "PHEAD"), 0u);
  EXPECT_EQ(KWO_HeapVarHashFind(head), nullptr) << "the chain data is freed";
  EXPECT_EQ(KWO_HeapVarHashFind(tail), nullptr);

  // A slot number outside the vectors is refused and nothing outside is read.
  ASSERT_EQ(KWO_ExecuteStr("ut_l2 = list() & ut_head = ptr_new([ptr_new(1), ptr_new(2)]) & "
                           "ut_tail = ptr_new(ulong([7, 0]))"), 1);
  KWO_HVID l2 = var_id("UT_L2");
  mark_restored(l2, "_LISTHANDLE", true);
  put<KWO_HVID>(l2, "PHEAD", var_id("UT_HEAD"));
  put<KWO_HVID>(l2, "PTAIL", var_id("UT_TAIL"));
  KWO_HVID ids[2] = {var_id("UT_HEAD"), var_id("UT_TAIL")};
  KWO_HeapIncrRefCount(ids, 2);
  // The walk starts at slot 0, whose link is 7, while the vectors have two elements.
  put<KWO_ULONG>(l2, "IDATAHEAD", 0);
  put<KWO_LONG>(l2, "NLIST", 3);
  EXPECT_EQ(failure("x = ut_l2.count()"), "Problem rebuilding a restored LIST.");
  ASSERT_EQ(KWO_ExecuteStr("ut_l = 0 & ut_l2 = 0 & ut_head = 0 & ut_tail = 0 & heap_gc"), 1);
}

// Layout B: the list was a container of pointers.
TEST_F(CollectionRestore, ListLayoutB) {
  ASSERT_EQ(KWO_ExecuteStr("ut_l = list()"), 1);
  KWO_HVID l = var_id("UT_L");
  mark_restored(l, "_LISTHANDLE", true);
  // The container's fields lie inside the list object itself; the address of the first of them is
  // what kwoContainerInsert takes.
  UCHAR *part = kwo_coll::tag_address(l, "KWO_CONTAINER_TOP");
  KWO_HVID items[2];
  for (int i = 0; i < 2; i++) {
    KWO_VARIABLE *v = KWO_GettmpLong(10 + i);
    items[i] = KWO_HeapVarNew(TYP_POINTER, v, 0, MSG_LONGJMP)->id;
    KWO_Deltmp(v);
    kwoContainerInsert(part, items[i], i, nullptr);
    KWO_HeapDecrRefCount(&items[i], 1);  // the node holds the reference now
  }
  EXPECT_EQ(text("ut_l.tostring()"), "[10,11]");
  EXPECT_EQ(get<KWO_LONG>(l, "NLIST"), 0) << "the container nodes are gone";
  // The list kept the values 10 and 11, but the pointer variables that carried them must be gone.
  for (KWO_HVID id : items) EXPECT_EQ(KWO_HeapVarHashFind(id), nullptr);
  ASSERT_EQ(KWO_ExecuteStr("ut_l = 0"), 1);
}

// An object destroyed before its first use never touches the stale address.
TEST_F(CollectionRestore, DestroyedBeforeFirstUse) {
  // Both objects hold an element, and mark_restored deletes their stores, so the handle left for
  // the destroying statement is the stale address.
  ASSERT_EQ(KWO_ExecuteStr("ut_h = hash('a', 1) & ut_l = list(1)"), 1);
  mark_restored(var_id("UT_H"), "_HASHHANDLE", false);
  mark_restored(var_id("UT_L"), "_LISTHANDLE", true);
  EXPECT_EQ(KWO_ExecuteStr("ut_h = 0 & ut_l = 0"), 1);
}

// The current save form: made by _OVERLOADONSAVE, read back by the rebuild
// of a restored object (order kept), then freed.
TEST_F(CollectionRestore, CurrentSaveForm) {
  // The keys are out of alphabetical order so that a lost order shows. The values include a
  // pointer and an array, and the empty hash checks that having no entries is also a form that can
  // be saved.
  ASSERT_EQ(KWO_ExecuteStr("ut_h = orderedhash('b', 1, 'a', ptr_new(2), 'c', [3, 4]) & ut_l = list('x', 5) & "
                           "ut_e = hash() & call_method, '_OVERLOADONSAVE', ut_h & "
                           "call_method, '_OVERLOADONSAVE', ut_l & call_method, '_OVERLOADONSAVE', ut_e"),
            1);
  KWO_HVID h = var_id("UT_H"), l = var_id("UT_L"), e = var_id("UT_E");
  KWO_HVID forms[3] = {get<KWO_HVID>(h, "_SR_PTR"), get<KWO_HVID>(l, "_SR_PTR"), get<KWO_HVID>(e, "_SR_PTR")};
  for (KWO_HVID f : forms) EXPECT_NE(f, 0u);
  // Comes after _OVERLOADONSAVE, which needs the live stores that mark_restored deletes.
  mark_restored(h, "_HASHHANDLE", false);
  mark_restored(l, "_LISTHANDLE", true);
  mark_restored(e, "_HASHHANDLE", false);
  EXPECT_EQ(text("(ut_h.keys()).tostring()"), "[b,a,c]");
  // The pointer stored under 'a' must survive the rebuild and still lead to 2, although the save
  // form that carried it is freed.
  EXPECT_EQ(num("*ut_h['a']"), 2);
  EXPECT_EQ(text("ut_l.tostring()"), "[x,5]");
  EXPECT_EQ(num("ut_e.count()"), 0);
  for (KWO_HVID f : forms) EXPECT_EQ(KWO_HeapVarHashFind(f), nullptr) << "the save form is freed";
  EXPECT_EQ(get<KWO_HVID>(h, "_SR_PTR"), 0u);
  ASSERT_EQ(KWO_ExecuteStr("ptr_free, ut_h['a'] & ut_h = 0 & ut_l = 0 & ut_e = 0"), 1);
}

// The container's cleanup destroys its objects unless their node FLAGS has 0x8.
TEST_F(CollectionRestore, ContainerKeepFlag) {
  ASSERT_EQ(KWO_ExecuteStr("ut_c = obj_new('KWO_CONTAINER') & ut_a = list() & ut_b = list()"), 1);
  UCHAR *part = kwo_coll::tag_address(var_id("UT_C"), "KWO_CONTAINER_TOP");
  // The callback receives the new node and sets its FLAGS, found 8 bytes into the node. The second
  // insert passes no callback, so UT_B keeps the default flags.
  kwoContainerInsert(part, var_id("UT_A"), 0, [](KWO_HVID, void *node) {
    KWO_LONG keep = 0x8;
    std::memcpy(static_cast<UCHAR *>(node) + 8, &keep, sizeof keep);
  });
  kwoContainerInsert(part, var_id("UT_B"), 1, nullptr);
  ASSERT_EQ(KWO_ExecuteStr("obj_destroy, ut_c"), 1);
  // Both variables still refer to their objects, so a remaining reference does not save UT_B; the
  // flag alone makes the difference.
  EXPECT_EQ(num("obj_valid(ut_a)"), 1);
  EXPECT_EQ(num("obj_valid(ut_b)"), 0);
  ASSERT_EQ(KWO_ExecuteStr("ut_a = 0 & ut_b = 0 & ut_c = 0"), 1);
}

}  // namespace
