// The keyword test procedures KWTEST0/1/2 and KWTESTFAST0/1/2: one fixed
// keyword table of every kind (scalars and arrays of each type, bit values,
// string lists, output and input-variable keywords) processed in one of
// three calling styles, with the record copied into a KW_TEST_RESULT
// structure for the caller to inspect.
#include "compiler/interp_int.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int NT = 14;  // types of the test table
constexpr int NA = 10;  // elements of each array keyword
// Entry t of this list, of kTags and of kSuffix describes the same type, and t also selects the
// row in Record and Table::arr, so the three lists must stay in step. For t = 2 that gives
// TYP_LONG, result tag L and the keywords SCALAR_LONG and ARRAY_LONG.
const int kTypes[NT] = {TYP_BYTE, TYP_INT, TYP_LONG, TYP_FLOAT, TYP_DOUBLE, TYP_COMPLEX, TYP_STRING,
                        TYP_DCOMPLEX, TYP_POINTER, TYP_OBJREF, TYP_UINT, TYP_ULONG, TYP_LONG64, TYP_ULONG64};
const char *const kTags[NT] = {"B", "I", "L", "F", "D", "CMP", "STR", "DCMP", "PTR", "OBJ", "UI", "UL", "L64", "UL64"};
const char *const kSuffix[NT] = {"B", "I", "LONG", "F", "DOUBLE", "CMP", "STR", "DCMP", "PTR", "OBJ", "UI", "ULONG",
                                 "L64", "UL64"};
// Entries with the zero flag.
bool zero_flag(int t) {
  int ty = kTypes[t];
  return ty == TYP_BYTE || ty == TYP_DOUBLE || ty == TYP_LONG64 || ty == TYP_LONG || ty == TYP_POINTER ||
         ty == TYP_STRING || ty == TYP_UINT;
}

// A scalar slot is 16 bytes wide and an array row NA * 16, whatever the type; the elements inside
// a row are packed at their own size. kw_free comes first and so has offset 0, which keeps the
// offsets of the other members distinct from a null pointer in the by-offset tables.
struct Record {
  int kw_free;
  alignas(16) unsigned char sval[NT][16];
  int sgiven[NT];
  alignas(16) unsigned char aval[NT][NA * 16];
  KWO_MEMINT acount[NT];
  int agiven[NT];
  int kw_value;
  int linestyle;
  int style;
  KWO_VARIABLE *result;
  KWO_VARIABLE *vin;
};

const KWO_KWSTRDESC_ITEM kLineStyles[] = {{"SOLID", 0},    {"DOT", 1},      {"DASH", 2}, {"DASH_DOT", 3},
                                          {"DASH_DOT_DOT_DOT", 4}, {"LONG_DASH", 5}, {nullptr, 0}};
const KWO_KWSTRDESC_ITEM kStyles[] = {{"RANGE_FORCE", 1},  {"RANGE_EXTEND", 2}, {"SUPPRESS", 4},
                                      {"SUPPRESS_BOX", 8}, {"INHIBIT_Y_0", 16}, {nullptr, 0}};

// One complete table (names, descriptors) for one addressing form.
struct Table {
  // Owns the text that defs[i].keyword points to. Since defs also points at arr, linestyle and
  // style of the same object, a built Table must not be copied or moved.
  std::vector<std::string> names;
  std::vector<KWO_KWDEF> defs;  // with a fast-scan header in front when fast
  KWO_KWARRDESC arr[NT];
  KWO_KWSTRDESC linestyle, style;
  KWO_KWDEF header_copy;
  bool built = false;
};
// Styles 0 and 1 share the by-address tables and style 2 uses the by-offset ones. They live across
// calls, so a fast header keeps its contents for the next call.
Table g_tables[2][2];  // [by_offset][fast]
Record g_static;       // record of the by-address styles

// In the offset form the number itself is stored as a pointer value and base is ignored; it means
// nothing until the address of a record has been added.
char *addr(bool by_offset, Record *base, size_t off) {
  return by_offset ? reinterpret_cast<char *>(off) : reinterpret_cast<char *>(base) + off;
}

// Collects the entries in es, sorts them and copies them to matching indices of names and defs.
// There are 28 typed keywords, 4 plain ones and 2 string lists, so defs holds 34 entries and a
// terminator, plus the header when fast.
void build(Table &tb, bool by_offset, bool fast) {
  Record *base = &g_static;
  struct E {
    std::string name;
    KWO_KWDEF d;
  };
  std::vector<E> es;
  for (int t = 0; t < NT; t++) {
    tb.arr[t].data = addr(by_offset, base, offsetof(Record, aval) + (size_t)t * NA * 16);
    tb.arr[t].nmin = 0;
    tb.arr[t].nmax = NA;
    // In the offset form this is the offset of acount[t], not a count, and must survive from call
    // to call; that is why run resets n in the by-address form alone.
    tb.arr[t].n = by_offset ? (KWO_MEMINT)(offsetof(Record, acount) + (size_t)t * sizeof(KWO_MEMINT)) : 0;
    E a{std::string("ARRAY_") + kSuffix[t], {}};
    a.d.type = (UCHAR)kTypes[t];
    a.d.mask = 1;
    a.d.flags = (unsigned short)(KWO_KWF_ARRAY | (zero_flag(t) ? KWO_KWF_ZERO : 0));
    a.d.specified = reinterpret_cast<int *>(addr(by_offset, base, offsetof(Record, agiven) + (size_t)t * sizeof(int)));
    a.d.value = reinterpret_cast<char *>(&tb.arr[t]);
    es.push_back(a);
    E s{std::string("SCALAR_") + kSuffix[t], {}};
    s.d.type = (UCHAR)kTypes[t];
    s.d.mask = 1;
    s.d.flags = (unsigned short)(zero_flag(t) ? KWO_KWF_ZERO : 0);
    s.d.specified = reinterpret_cast<int *>(addr(by_offset, base, offsetof(Record, sgiven) + (size_t)t * sizeof(int)));
    s.d.value = addr(by_offset, base, offsetof(Record, sval) + (size_t)t * 16);
    es.push_back(s);
  }
  auto plain = [&](const char *n, int type, int flags, size_t off) {
    E e{n, {}};
    e.d.type = (UCHAR)type;
    e.d.mask = 1;
    e.d.flags = (unsigned short)flags;
    e.d.value = addr(by_offset, base, off);
    es.push_back(e);
  };
  // Both keywords write kw_value; the 1 and 2 in their flag words tell them apart, and the zero
  // flag stands on the first alone.
  plain("KW_VALUE_1", TYP_LONG, KWO_KWF_VALUE | KWO_KWF_ZERO | 1, offsetof(Record, kw_value));
  plain("KW_VALUE_2", TYP_LONG, KWO_KWF_VALUE | 2, offsetof(Record, kw_value));
  plain("RESULT", 0, KWO_KWF_OUTPUT | KWO_KWF_ZERO, offsetof(Record, result));
  plain("VIN", 0, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, offsetof(Record, vin));
  tb.linestyle = {addr(by_offset, base, offsetof(Record, linestyle)), 0, kLineStyles};
  tb.style = {addr(by_offset, base, offsetof(Record, style)), 1, kStyles};
  E ls{"LINESTYLE", {}};
  ls.d.type = TYP_LONG;
  ls.d.mask = 1;
  ls.d.flags = KWO_KWF_STRLIST | KWO_KWF_ZERO;
  ls.d.value = reinterpret_cast<char *>(&tb.linestyle);
  es.push_back(ls);
  E st{"STYLE", {}};
  st.d.type = TYP_LONG;
  st.d.mask = 1;
  st.d.flags = KWO_KWF_STRLIST | KWO_KWF_ZERO;
  st.d.value = reinterpret_cast<char *>(&tb.style);
  es.push_back(st);
  std::sort(es.begin(), es.end(), [](const E &x, const E &y) { return x.name < y.name; });
  tb.names.clear();
  tb.defs.clear();
  tb.names.reserve(es.size() + 1);
  if (fast) {
    tb.names.push_back("");
    KWO_KWDEF h{};
    tb.defs.push_back(h);
  }
  for (auto &e : es) {
    tb.names.push_back(e.name);
    tb.defs.push_back(e.d);
  }
  // The text pointers are taken once the last name is in place, because a short std::string keeps
  // its characters inside the object and a reallocation of the vector would leave earlier pointers
  // dangling.
  for (size_t i = 0; i < tb.defs.size(); i++) tb.defs[i].keyword = tb.names[i].c_str();
  // The terminator has no partner in names, so it is added after the loop above, which would
  // otherwise read past the end of names.
  tb.defs.push_back(KWO_KWDEF{});
  tb.built = true;
}

// Gives the fields a known content, so that a field which processing left alone shows up in the
// result: 43 in numbers, the sentinel text in strings, -1 in given flags and counts, null in
// pointers and object references.
void prefill(Record &r) {
  static char text[] = "KWTEST_SENTINEL";
  r.kw_free = -1;
  for (int t = 0; t < NT; t++) {
    int ty = kTypes[t];
    KWO_VARIABLE v{};
    v.type = TYP_LONG;
    v.value.l = 43;
    // Runs once more than a row has elements: k from 0 to 9 fills the packed row, and k = NA fills
    // the scalar slot. For a two-byte INT, element 3 lies at byte 6 of its row.
    for (int k = 0; k <= NA; k++) {
      unsigned char *dst = k < NA ? r.aval[t] + k * KWO_TypeSizeFunc(ty) : r.sval[t];
      if (ty == TYP_STRING) {
        KWO_STRING s{(int32_t)std::strlen(text), 0, text};
        std::memcpy(dst, &s, sizeof s);
      } else if (ty == TYP_POINTER || ty == TYP_OBJREF) {
        std::memset(dst, 0, 4);
      } else {
        KWO_ConvertRun(&v.value, dst, 1, TYP_LONG, ty, KWO_CONVERT_NORMAL);
      }
    }
    r.sgiven[t] = -1;
    r.agiven[t] = -1;
    r.acount[t] = -1;
  }
  r.kw_value = 43;
  r.linestyle = 43;
  r.style = 43;
  r.result = nullptr;
  r.vin = nullptr;
}

// Pointer to the data of tag `name` of a structure element at data.
unsigned char *tag(KWO_STRUCTDEF *def, unsigned char *data, const char *name, KWO_STRUCTDEF **sub) {
  KWO_VARIABLE *tv = nullptr;
  KWO_MEMINT off = KWO_StructTagInfoByName(def, name, MSG_LONGJMP, &tv);
  if (sub) *sub = tv ? tv->value.s.sdef : nullptr;
  return data + off;
}

// Copies n packed elements, then repairs the types that cannot be shared byte by byte: strings get
// text of their own, and pointers and object references become null, so the result holds no
// uncounted heap reference.
void put(unsigned char *dst, int type, const void *src, KWO_MEMINT n) {
  size_t sz = (size_t)KWO_TypeSizeFunc(type);
  std::memcpy(dst, src, sz * (size_t)n);
  if (type == TYP_STRING) {
    auto *s = reinterpret_cast<KWO_STRING *>(dst);
    for (KWO_MEMINT i = 0; i < n; i++) {
      // The text pointer is saved before the descriptor is cleared; clearing keeps KWO_StrStore
      // from treating the record's text as an old value of the destination. The literal covers a
      // descriptor of length 0, whose s may be null.
      const char *txt = s[i].slen ? s[i].s : "";
      s[i] = KWO_STRING{};
      KWO_StrStore(&s[i], txt);
    }
  } else if (type == TYP_POINTER || type == TYP_OBJREF) {
    std::memset(dst, 0, sz * (size_t)n);
  }
}

void fill_part(KWO_STRUCTDEF *def, unsigned char *data, bool arrays, const Record &r, const Table &tb,
               bool by_offset) {
  KWO_STRUCTDEF *vdef, *sdef, *udef, *zdef, *cdef = nullptr;
  unsigned char *val = tag(def, data, "VALUE", &vdef);
  unsigned char *given_tag = tag(def, data, "SPECIFIED", &sdef);
  unsigned char *used = tag(def, data, "SPECIFIED_USED", &udef);
  unsigned char *zero = tag(def, data, "ZERO_USED", &zdef);
  unsigned char *cnt = arrays ? tag(def, data, "COUNT", &cdef) : nullptr;
  for (int t = 0; t < NT; t++) {
    int ty = kTypes[t];
    put(tag(vdef, val, kTags[t], nullptr), ty, arrays ? r.aval[t] : r.sval[t], arrays ? NA : 1);
    KWO_LONG sp = arrays ? r.agiven[t] : r.sgiven[t];
    std::memcpy(tag(sdef, given_tag, kTags[t], nullptr), &sp, 4);
    std::string name = std::string(arrays ? "ARRAY_" : "SCALAR_") + kSuffix[t];
    // These two describe the table entry rather than the call: whether it has a given flag, and
    // whether it carries the zero flag.
    UCHAR has_given = 0, has_zero = 0;
    for (auto &d : tb.defs)
      if (d.keyword && name == d.keyword) {
        has_given = d.specified != nullptr;
        has_zero = (d.flags & KWO_KWF_ZERO) != 0;
      }
    *tag(udef, used, kTags[t], nullptr) = has_given;
    *tag(zdef, zero, kTags[t], nullptr) = has_zero;
    if (cnt) {
      // By address the descriptor itself receives the count.
      KWO_LONG64 c = by_offset ? r.acount[t] : tb.arr[t].n;
      std::memcpy(tag(cdef, cnt, kTags[t], nullptr), &c, 8);
    }
  }
}

void run(int style, bool fast, int argc, KWO_VARIABLE *argv[], char *argk) {
  bool by_offset = style == 2;
  Table &tb = g_tables[by_offset][fast];
  if (!tb.built) build(tb, by_offset, fast);
  // Kept for the check after processing: a fast header filled by an earlier call must come through
  // this one unchanged. On the first call its value is null and nothing is compared.
  KWO_KWDEF before = tb.defs[0];
  Record local;
  Record &r = by_offset ? local : g_static;
  prefill(r);
  if (!by_offset)
    for (int t = 0; t < NT; t++) tb.arr[t].n = -1;
  if (style == 0) {
    // This style hands no kw_free to the processing call, so the cleanup call marks the start and
    // kw_free is set by hand, which makes the last line of run free the keyword storage.
    KWO_KWCleanup(1);
    KWO_KWGetParams(argc, argv, argk, tb.defs.data(), nullptr, 1);
    r.kw_free = 1;
  } else if (style == 1) {
    KWO_KWProcessByAddr(argc, argv, argk, tb.defs.data(), nullptr, 1, &r.kw_free);
  } else {
    KWO_KWProcessByOffset(argc, argv, argk, tb.defs.data(), nullptr, 1, &r);
  }
  if (fast && before.value && (tb.defs[0].value != before.value || tb.defs[0].flags != before.flags))
    KWO_Message(KWO_M_INTERR, MSG_RET, "KW_FAST_SCAN re-allocated");
  // prefill set this to null, so without a RESULT keyword no structure is built. KW_TEST_RESULT
  // must have been defined by KWO_KWTestDefineStructs before this point.
  if (r.result) {
    KWO_STRUCTDEF *def = KWO_StructDefFind(KWO_IdentHash("KW_TEST_RESULT", 0, 0, MSG_LONGJMP, nullptr));
    KWO_VARIABLE *sv = nullptr;
    auto *data = reinterpret_cast<unsigned char *>(KWO_MakeTempStructVector(def, 1, &sv, 1));
    KWO_LONG kf = r.kw_free;
    // The byte counts in these copies must agree with the tag types in KWO_KWTestDefineStructs: 4
    // for LONG, 2 for INT and 8 for DOUBLE.
    std::memcpy(tag(def, data, "KW_FREE", nullptr), &kf, 4);
    KWO_STRUCTDEF *sub;
    unsigned char *p = tag(def, data, "SCALAR", &sub);
    fill_part(sub, p, false, r, tb, by_offset);
    p = tag(def, data, "ARRAY", &sub);
    fill_part(sub, p, true, r, tb, by_offset);
    KWO_INT ty = (KWO_INT)style;
    std::memcpy(tag(def, data, "TYPE", nullptr), &ty, 2);
    double vin = r.vin ? KWO_DoubleScalar(r.vin) : 0.0;
    std::memcpy(tag(def, data, "VIN", nullptr), &vin, 8);
    KWO_LONG l = r.kw_value;
    std::memcpy(tag(def, data, "KW_VALUE", nullptr), &l, 4);
    l = r.linestyle;
    std::memcpy(tag(def, data, "LINESTYLE", nullptr), &l, 4);
    l = r.style;
    std::memcpy(tag(def, data, "STYLE", nullptr), &l, 4);
    KWO_VarCopy(sv, r.result);
  }
  // Comes last because building the result still reads texts that the record refers to.
  if (r.kw_free == 1) KWO_KWFree();
}

void kwtest0(int c, KWO_VARIABLE *v[], char *k) { run(0, false, c, v, k); }
void kwtest1(int c, KWO_VARIABLE *v[], char *k) { run(1, false, c, v, k); }
void kwtest2(int c, KWO_VARIABLE *v[], char *k) { run(2, false, c, v, k); }
void kwtestfast0(int c, KWO_VARIABLE *v[], char *k) { run(0, true, c, v, k); }
void kwtestfast1(int c, KWO_VARIABLE *v[], char *k) { run(1, true, c, v, k); }
void kwtestfast2(int c, KWO_VARIABLE *v[], char *k) { run(2, true, c, v, k); }

KWO_SYSFUN_DEF2 kTestProcs[] = {
    {(KWO_SYSRTN_GENERIC)kwtest0, "KWTEST0", 0, 0, 0x82, nullptr},
    {(KWO_SYSRTN_GENERIC)kwtestfast0, "KWTESTFAST0", 0, 0, 0x82, nullptr},
    {(KWO_SYSRTN_GENERIC)kwtest1, "KWTEST1", 0, 0, 0x82, nullptr},
    {(KWO_SYSRTN_GENERIC)kwtestfast1, "KWTESTFAST1", 0, 0, 0x82, nullptr},
    {(KWO_SYSRTN_GENERIC)kwtest2, "KWTEST2", 0, 0, 0x82, nullptr},
    {(KWO_SYSRTN_GENERIC)kwtestfast2, "KWTESTFAST2", 0, 0, 0x82, nullptr},
};

// With forced_type 0 a tag gets the type of its own entry, otherwise all 14 get the forced one.
// The type number travels in the pointer field, and the extra zeroed entry ends the list.
KWO_STRUCTDEF *make_types_struct(const char *name, int forced_type, KWO_MEMINT *dims) {
  KWO_TAGDEF defs[NT + 1] = {};
  for (int t = 0; t < NT; t++) {
    defs[t].name = const_cast<char *>(kTags[t]);
    defs[t].dims = dims;
    defs[t].type = reinterpret_cast<void *>((intptr_t)(forced_type ? forced_type : kTypes[t]));
  }
  return KWO_MakeStructInternal(name, 0x20, defs, MSG_LONGJMP);
}

}  // namespace

// Defines the structures of the keyword test procedures and registers them.
void KWO_KWTestDefineStructs(void) {
  static KWO_MEMINT dims10[2] = {1, NA};
  // The inner structures are made first because their definitions serve as the tag types of the
  // outer ones.
  KWO_STRUCTDEF *sv = make_types_struct("KW_TEST_SCALAR_VALUE", 0, nullptr);
  KWO_STRUCTDEF *av = make_types_struct("KW_TEST_ARRAY_VALUE", 0, dims10);
  // fill_part writes these by size: 4 bytes for SPECIFIED, 1 for the two flag vectors and 8 for
  // COUNT.
  KWO_STRUCTDEF *iv = make_types_struct("KW_TEST_INTVEC", TYP_LONG, nullptr);
  KWO_STRUCTDEF *bv = make_types_struct("KW_TEST_BOOLVEC", TYP_BYTE, nullptr);
  KWO_STRUCTDEF *mv = make_types_struct("KW_TEST_MEMINTVEC", TYP_LONG64, nullptr);
  KWO_TAGDEF sc[] = {{(char *)"VALUE", nullptr, sv, 0},
                     {(char *)"SPECIFIED", nullptr, iv, 0},
                     {(char *)"SPECIFIED_USED", nullptr, bv, 0},
                     {(char *)"ZERO_USED", nullptr, bv, 0},
                     {nullptr, nullptr, nullptr, 0}};
  KWO_STRUCTDEF *scalar = KWO_MakeStructInternal("KW_TEST_SCALAR", 0x20, sc, MSG_LONGJMP);
  KWO_TAGDEF ar[] = {{(char *)"VALUE", nullptr, av, 0},
                     {(char *)"COUNT", nullptr, mv, 0},
                     {(char *)"SPECIFIED", nullptr, iv, 0},
                     {(char *)"SPECIFIED_USED", nullptr, bv, 0},
                     {(char *)"ZERO_USED", nullptr, bv, 0},
                     {nullptr, nullptr, nullptr, 0}};
  KWO_STRUCTDEF *array = KWO_MakeStructInternal("KW_TEST_ARRAY", 0x20, ar, MSG_LONGJMP);
  KWO_TAGDEF res[] = {{(char *)"KW_FREE", nullptr, (void *)(intptr_t)TYP_LONG, 0},
                      {(char *)"SCALAR", nullptr, scalar, 0},
                      {(char *)"ARRAY", nullptr, array, 0},
                      {(char *)"TYPE", nullptr, (void *)(intptr_t)TYP_INT, 0},
                      {(char *)"VIN", nullptr, (void *)(intptr_t)TYP_DOUBLE, 0},
                      {(char *)"KW_VALUE", nullptr, (void *)(intptr_t)TYP_LONG, 0},
                      {(char *)"LINESTYLE", nullptr, (void *)(intptr_t)TYP_LONG, 0},
                      {(char *)"STYLE", nullptr, (void *)(intptr_t)TYP_LONG, 0},
                      {nullptr, nullptr, nullptr, 0}};
  KWO_MakeStructInternal("KW_TEST_RESULT", 0x20, res, MSG_LONGJMP);
  KWO_SysRtnAdd(kTestProcs, 0, (int)(sizeof kTestProcs / sizeof kTestProcs[0]));
}
