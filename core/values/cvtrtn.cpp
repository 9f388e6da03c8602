// The language's conversion functions BYTE, FIX, LONG, LONG64, UINT, ULONG,
// ULONG64, FLOAT, DOUBLE, COMPLEX, DCOMPLEX and STRING, their offset form
// (raw bytes read as another type), the pair form of the complex types, and
// the byte/string conversions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "values/values_int.h"

using namespace kwo_values;

namespace {

// Turns a field's byte offset into the pointer type that the table column has.
// KWO_KWProcessByOffset also receives the record, from which the field can be reached. The value
// is a distance and not an address, so it must not be dereferenced.
#define KW_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))
#define KW_GIVEN(rec, field) reinterpret_cast<int *>(offsetof(rec, field))

// ---- keyword records ----

struct TpoolOnlyKw {
  // KWO_KWFreeGuard is given the address of this field, so each keyword record here carries it.
  // process zeroes it with the rest of the record before any keyword is read.
  int free_required;
  KWO_TPOOL_PARAMS p;
};

// The rows run in alphabetical order and a row with a null name ends the table, as in the other
// keyword tables here. The fifth column locates a field that tells whether the keyword was given;
// it is null where the value alone is enough.
KWO_KWDEF g_tpool_kw[] = {
    {"TPOOL_MAX_ELTS", TYP_LONG64, 1, 0, KW_GIVEN(TpoolOnlyKw, p.max_present), KW_OFF(TpoolOnlyKw, p.max_elts)},
    {"TPOOL_MIN_ELTS", TYP_LONG64, 1, 0, KW_GIVEN(TpoolOnlyKw, p.min_present), KW_OFF(TpoolOnlyKw, p.min_elts)},
    {"TPOOL_NOTHREAD", TYP_LONG, 1, 0, KW_GIVEN(TpoolOnlyKw, p.nothread_present), KW_OFF(TpoolOnlyKw, p.nothread)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct FixKw {
  int free_required;
  // PRINT contributes 1 and IMPLIED_PRINT contributes 2 to this one field, and print_level turns
  // the bits into a level.
  int print_flags;
  KWO_TPOOL_PARAMS p;
  int type_present;
  // Stays 0 when TYPE is absent, because process clears the record. rtn_fix relies on that and
  // looks at the range of this value, not at type_present.
  KWO_LONG type;
};

KWO_KWDEF g_fix_kw[] = {
    {"IMPLIED_PRINT", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KW_OFF(FixKw, print_flags)},
    {"PRINT", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KW_OFF(FixKw, print_flags)},
    {"TPOOL_MAX_ELTS", TYP_LONG64, 1, 0, KW_GIVEN(FixKw, p.max_present), KW_OFF(FixKw, p.max_elts)},
    {"TPOOL_MIN_ELTS", TYP_LONG64, 1, 0, KW_GIVEN(FixKw, p.min_present), KW_OFF(FixKw, p.min_elts)},
    {"TPOOL_NOTHREAD", TYP_LONG, 1, 0, KW_GIVEN(FixKw, p.nothread_present), KW_OFF(FixKw, p.nothread)},
    {"TYPE", TYP_LONG, 1, 0, KW_GIVEN(FixKw, type_present), KW_OFF(FixKw, type)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct ComplexKw {
  int free_required;
  KWO_LONG dbl;
  KWO_TPOOL_PARAMS p;
};

KWO_KWDEF g_complex_kw[] = {
    {"DOUBLE", TYP_LONG, 1, 0, nullptr, KW_OFF(ComplexKw, dbl)},
    {"TPOOL_MAX_ELTS", TYP_LONG64, 1, 0, KW_GIVEN(ComplexKw, p.max_present), KW_OFF(ComplexKw, p.max_elts)},
    {"TPOOL_MIN_ELTS", TYP_LONG64, 1, 0, KW_GIVEN(ComplexKw, p.min_present), KW_OFF(ComplexKw, p.min_elts)},
    {"TPOOL_NOTHREAD", TYP_LONG, 1, 0, KW_GIVEN(ComplexKw, p.nothread_present), KW_OFF(ComplexKw, p.nothread)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// am_pm, days and months point at the caller's own variables and are null when the keyword is
// absent. KWO_CvtString therefore hands them to drop as originals, which keeps them from being
// freed.
struct StringKw {
  int free_required;
  KWO_VARIABLE *am_pm;
  KWO_VARIABLE *days;
  int format_present;
  KWO_STRING format;
  int print_flags;
  KWO_VARIABLE *months;
};

KWO_KWDEF g_string_kw[] = {
    {"AM_PM", 0, 1, KWO_KWF_INPUT_VAR, nullptr, KW_OFF(StringKw, am_pm)},
    {"DAYS_OF_WEEK", 0, 1, KWO_KWF_INPUT_VAR, nullptr, KW_OFF(StringKw, days)},
    {"FORMAT", TYP_STRING, 1, 0, KW_GIVEN(StringKw, format_present), KW_OFF(StringKw, format)},
    {"IMPLIED_PRINT", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KW_OFF(StringKw, print_flags)},
    {"MONTHS", 0, 1, KWO_KWF_INPUT_VAR, nullptr, KW_OFF(StringKw, months)},
    {"PRINT", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KW_OFF(StringKw, print_flags)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The implied form outranks the plain one: flags 3 give level 2, flags 1 give level 1, and flags 0
// give 0.
int print_level(int flags) { return (flags & 2) ? 2 : (flags & 1) ? 1 : 0; }

// Processes keywords into rec, collecting the positional arguments in plain;
// callers release them with KWO_KWFreeGuard.
// Positional count and arguments: keyword processing when a keyword string is given.
template <typename Rec>
int process(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *table, KWO_VARIABLE **plain, Rec *rec) {
  // Callers read fields of keywords that were not given, so the whole record has to start at zero.
  // Without a keyword string nothing else fills it, and the record then stands for "no keywords".
  std::memset(rec, 0, sizeof *rec);
  if (!argk) {
    for (int i = 0; i < argc; ++i) plain[i] = argv[i];
    return argc;
  }
  // The returned count covers the positional arguments alone and can be smaller than argc. Callers
  // must go on with this count, since the entries of plain beyond it are not arguments.
  return KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, rec);
}

// Room for the positional argument pointers of one call: up to 16 sit in the object, more go to
// the heap and are released by the destructor. v may point into the object's own array, so the
// object must stay where it was built and not be copied.
struct PlainArgs {
  KWO_VARIABLE *small[16];
  KWO_VARIABLE **v;
  KWO_VARIABLE **big = nullptr;
  explicit PlainArgs(int n) : v(small) {
    if (n > 16) v = big = new KWO_VARIABLE *[static_cast<size_t>(n)];
  }
  // big is null when the inline array was enough, and delete[] on null does nothing.
  ~PlainArgs() { delete[] big; }
};

// ---- pair form of COMPLEX and DCOMPLEX ----

struct PairItem {
  // One share of the work of joining two parts. re, im and dst are the starts of the whole arrays,
  // the same in each share; only first and n differ from one share to the next.
  const unsigned char *re;
  const unsigned char *im;
  unsigned char *dst;
  KWO_MEMINT first, n;
  // Distances in bytes between elements. With step 0 the address does not move, so one scalar is
  // read again for each result element.
  KWO_MEMINT re_step, im_step;  // 0 for a scalar part
  bool dbl;
};

// Element k is found from the array starts, not from the start of the share. With FLOAT parts and
// first = 100, the first read is at byte 400 of an array part, at byte 0 of a scalar part, and the
// write is at byte 800.
void pair_fill(const PairItem &it) {
  for (KWO_MEMINT k = it.first; k < it.first + it.n; ++k) {
    if (it.dbl) {
      KWO_DCOMPLEX c;
      // The parts are byte pointers that may lead into a variable's value cell, so the bytes are
      // copied and no typed pointer is formed.
      std::memcpy(&c.r, it.re + k * it.re_step, sizeof(double));
      std::memcpy(&c.i, it.im + k * it.im_step, sizeof(double));
      std::memcpy(it.dst + k * sizeof c, &c, sizeof c);
    } else {
      KWO_COMPLEX c;
      std::memcpy(&c.r, it.re + k * it.re_step, sizeof(float));
      std::memcpy(&c.i, it.im + k * it.im_step, sizeof(float));
      std::memcpy(it.dst + k * sizeof c, &c, sizeof c);
    }
  }
}

// Gives pair_fill the signature that KWO_TpoolDoWork calls; arg is one PairItem of the array built
// in complex_pair_fill.
KWO_LONG64 pair_worker(void *arg) {
  pair_fill(*static_cast<PairItem *>(arg));
  return 0;
}

// Fills result elements [0, n) from the two parts, over the pool when large.
void complex_pair_fill(PairItem base, KWO_MEMINT n, const KWO_TPOOL_PARAMS *params) {
  KWO_TPOOL_STATE st;
  std::memset(&st, 0, sizeof st);
  KWO_TpoolGetState(&st);
  int nt = st.nthreads;
  // params is null when the call came through KWO_CvtDComplex. The cast only fits the parameter
  // type of the pool function.
  if (nt > 1 && KWO_TpoolUseThreads(n, const_cast<KWO_TPOOL_PARAMS *>(params))) {
    KWO_MEMINT chunk = KWO_TpoolChunkAligned(n, nt, base.dbl ? 16 : 8);
    // Makes sure that the last thread has at least one element left. With n = 1000 and 4 threads,
    // a chunk of 256 leaves 1000 - 768 = 232 for the last; a chunk of 334 would put its start at
    // 1002, past the end, so the loop runs on this thread instead.
    if (chunk > 0 && chunk * (nt - 1) < n) {
      PairItem local[8];
      KWO_VARIABLE *scratch_var = nullptr;
      // local has room for eight shares, and the same limit is passed along with nt so that a
      // larger pool gets its items from scratch memory.
      auto *items = reinterpret_cast<PairItem *>(
          KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 8, nt, sizeof(PairItem), &scratch_var));
      for (int j = 0; j < nt; ++j) {
        items[j] = base;
        items[j].first = j * chunk;
        // The last share takes what remains, which need not equal chunk. The shares therefore
        // cover 0 to n without gap or overlap, and no two threads write the same result element.
        items[j].n = (j == nt - 1) ? n - j * chunk : chunk;
      }
      // scratch_var goes along with the items because the shares may lie in it; nothing in this
      // function releases it afterwards.
      KWO_TpoolDoWork(pair_worker, 0, items, sizeof(PairItem), scratch_var, MSG_LONGJMP, nullptr);
      return;
    }
  }
  base.first = 0;
  base.n = n;
  pair_fill(base);
}

// Frees a converted part when it is a temporary of our own.
void drop(KWO_VARIABLE *v, KWO_VARIABLE *orig) {
  // KWO_VarTypeConvert can hand back its own argument, which still belongs to the caller; the
  // comparison with orig protects it. Passing a null orig says that v was made here, and a null v
  // is ignored.
  if (v && v != orig && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
}

}  // namespace

extern "C" {

// Does two different jobs, chosen by argc. One argument is converted by value; two or more mean
// source, byte offset and optional dimensions, and the bytes are reinterpreted. LONG of the FLOAT
// 1.0 gives 1, while LONG of it with offset 0 gives 1065353216, the bit pattern 0x3F800000.
KWO_EXPORT KWO_VARIABLE *KWO_CvtBasic(int argc, KWO_VARIABLE *argv[], int type, const void *params) {
  if (argc == 1) return KWO_VarTypeConvert(argv[0], type);
  KWO_VARIABLE *x = argv[0];
  if (x->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, x, MSG_LONGJMP);
  if ((x->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(x->type)) KWO_VarEnsureSimple(x);
  if (type == TYP_STRUCT) KWO_Message(KWO_M_STRUCTCONV, MSG_LONGJMP, "to");
  // The cell of a string holds a descriptor with a length and a pointer, not the characters, so
  // its bytes are no meaningful source.
  if (x->type == TYP_STRING) KWO_MessageVarError(KWO_M_NOSTRING, x, MSG_LONGJMP);
  // Raw bytes must never become heap identifiers or string descriptors.
  if (type == TYP_POINTER) KWO_Message(KWO_M_CNTCONVTOPTR, MSG_LONGJMP);
  if (type == TYP_OBJREF) KWO_Message(KWO_M_CNTCONVTOOBJREF, MSG_LONGJMP);
  if (type == TYP_STRING) KWO_Message(KWO_M_FIX_STRNOOFFSET, MSG_LONGJMP);
  if (type == TYP_UNDEFINED || type > KWO_MAX_TYPE)
    KWO_Message(KWO_M_UNDEFVAR, MSG_LONGJMP, "Conversion destination variable");
  KWO_MEMINT offset = KWO_MEMINTScalar(argv[1]);
  if (offset < 0) KWO_MessageVarError(KWO_M_BADARROFF, x, MSG_LONGJMP);
  // Source size in bytes, not elements: the whole data block of an array, or the size of one value
  // for a scalar. The offset is compared with it in bytes as well.
  KWO_MEMINT avail = (x->flags & VAR_ARRAY) ? x->value.arr->arr_len : KWO_TypeSizeFunc(x->type);
  const unsigned char *src =
      (x->flags & VAR_ARRAY) ? x->value.arr->data : reinterpret_cast<const unsigned char *>(&x->value);
  KWO_MEMINT tsize = KWO_TypeSizeFunc(static_cast<unsigned>(type));
  if (argc == 2) {
    // avail - tsize is the last offset at which a whole value still fits. Eight bytes read as a
    // 4-byte type allow offsets 0 to 4. A source smaller than the type makes the difference
    // negative, and even offset 0 fails.
    if (offset > avail - tsize) KWO_MessageVarError(KWO_M_BADARROFF, x, MSG_LONGJMP);
    KWO_VARIABLE *tmp = KWO_Gettmp();
    tmp->type = static_cast<UCHAR>(type);
    std::memcpy(&tmp->value, src + offset, static_cast<size_t>(tsize));
    return tmp;
  }
  int n_dim;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  KWO_DimsFromArgs(argc - 2, argv + 2, &n_dim, dims);
  KWO_MEMINT n_elts, arr_len;
  KWO_DimProduct(n_dim, dims, tsize, &n_elts, &arr_len);
  // Testing the offset first keeps avail - offset from going negative, and subtracting avoids the
  // sum offset + arr_len, which could overflow. A 2 by 3 FLOAT result needs 24 bytes, so at offset
  // 4 the source must have at least 28.
  if (offset > avail || arr_len > avail - offset) KWO_MessageVarError(KWO_M_BADARROFF, x, MSG_LONGJMP);
  KWO_VARIABLE *tmp;
  char *data = KWO_MakeTempArray(type, n_dim, dims, 1, &tmp);
  // arr_len is the byte size of the complete result, so this copy sets every element.
  std::memcpy(data, src + offset, static_cast<size_t>(arr_len));
  return tmp;
}

KWO_EXPORT KWO_VARIABLE *KWO_BasicTypeConversion(int argc, KWO_VARIABLE *argv[], int type) {
  return KWO_CvtBasic(argc, argv, type, nullptr);
}

// A lone string becomes its character bytes instead of a converted number. With an offset the call
// goes to KWO_CvtBasic, which refuses a string source.
KWO_EXPORT KWO_VARIABLE *KWO_CvtByte(int argc, KWO_VARIABLE *argv[]) {
  if (argc == 1 && argv[0]->type == TYP_STRING) return KWO_StrToByteArray(argv[0]);
  return KWO_CvtBasic(argc, argv, TYP_BYTE, nullptr);
}
KWO_EXPORT KWO_VARIABLE *KWO_CvtFix(int argc, KWO_VARIABLE *argv[]) { return KWO_CvtBasic(argc, argv, TYP_INT, nullptr); }
KWO_EXPORT KWO_VARIABLE *KWO_CvtLng(int argc, KWO_VARIABLE *argv[]) { return KWO_CvtBasic(argc, argv, TYP_LONG, nullptr); }
// Gives the same result type as KWO_CvtLng64.
KWO_EXPORT KWO_VARIABLE *KWO_CvtMEMINT(int argc, KWO_VARIABLE *argv[]) {
  return KWO_CvtBasic(argc, argv, TYP_LONG64, nullptr);
}
KWO_EXPORT KWO_VARIABLE *KWO_CvtLng64(int argc, KWO_VARIABLE *argv[]) {
  return KWO_CvtBasic(argc, argv, TYP_LONG64, nullptr);
}
KWO_EXPORT KWO_VARIABLE *KWO_CvtUInt(int argc, KWO_VARIABLE *argv[]) { return KWO_CvtBasic(argc, argv, TYP_UINT, nullptr); }
KWO_EXPORT KWO_VARIABLE *KWO_CvtULng(int argc, KWO_VARIABLE *argv[]) {
  return KWO_CvtBasic(argc, argv, TYP_ULONG, nullptr);
}
KWO_EXPORT KWO_VARIABLE *KWO_CvtULng64(int argc, KWO_VARIABLE *argv[]) {
  return KWO_CvtBasic(argc, argv, TYP_ULONG64, nullptr);
}
KWO_EXPORT KWO_VARIABLE *KWO_CvtFlt(int argc, KWO_VARIABLE *argv[]) { return KWO_CvtBasic(argc, argv, TYP_FLOAT, nullptr); }
KWO_EXPORT KWO_VARIABLE *KWO_CvtDbl(int argc, KWO_VARIABLE *argv[]) {
  return KWO_CvtBasic(argc, argv, TYP_DOUBLE, nullptr);
}

// The argument count picks the meaning: one value, a real and an imaginary part, or, from three
// on, the offset form with dimensions. Two arguments are thus never source and offset, unlike in
// KWO_CvtBasic.
KWO_EXPORT KWO_VARIABLE *KWO_CvtComplexPair(int argc, KWO_VARIABLE *argv[], int type, const void *params) {
  const bool dbl = type == TYP_DCOMPLEX;
  const int comp = dbl ? TYP_DOUBLE : TYP_FLOAT;
  if (argc >= 3) return KWO_CvtBasic(argc, argv, type, params);
  KWO_VARIABLE *a = argv[0];
  if (argc == 1) {
    // The argument itself is returned, not a copy, so the result can be the caller's own variable.
    if (a->type == type) return a;
    // These types can carry an imaginary part, which the conversion to a real component type below
    // would lose.
    if (a->type == TYP_COMPLEX || a->type == TYP_DCOMPLEX || a->type == TYP_STRING)
      return KWO_CvtBasic(1, argv, type, params);
  }
  // The parts are read in memory below; a file variable's records are in its
  // file (a part already of the component type would pass the conversion).
  if (a->flags & VAR_FILE) KWO_VarEnsureSimple(a);
  if (argc == 2 && (argv[1]->flags & VAR_FILE)) KWO_VarEnsureSimple(argv[1]);
  KWO_VARIABLE *re = KWO_VarTypeConvert(a, comp);
  KWO_VARIABLE *im;
  if (argc == 2) {
    im = KWO_VarTypeConvert(argv[1], comp);
  } else {
    // Only the type is set. pair_fill takes the imaginary part from this temporary's value as
    // KWO_Gettmp returned it, with step 0 for all elements.
    im = KWO_Gettmp();
    im->type = static_cast<UCHAR>(comp);
  }
  KWO_VARIABLE *shape = re;
  bool re_arr = (re->flags & VAR_ARRAY) != 0, im_arr = (im->flags & VAR_ARRAY) != 0;
  // An array decides the shape over a scalar, and of two arrays the one with fewer elements does;
  // on a tie it is the real part. With 10 real and 6 imaginary elements the result has 6, so
  // neither part is read past its end.
  if (im_arr && (!re_arr || re->value.arr->n_elts > im->value.arr->n_elts)) shape = im;
  KWO_VARIABLE *res;
  char *data = KWO_VarMakeTempFromTemplate(shape, type, nullptr, &res, 0);
  KWO_MEMINT n = (res->flags & VAR_ARRAY) ? res->value.arr->n_elts : 1;
  KWO_MEMINT esize = dbl ? 8 : 4;
  PairItem base{};
  base.re = re_arr ? re->value.arr->data : reinterpret_cast<const unsigned char *>(&re->value);
  base.im = im_arr ? im->value.arr->data : reinterpret_cast<const unsigned char *>(&im->value);
  base.re_step = re_arr ? esize : 0;
  base.im_step = im_arr ? esize : 0;
  base.dst = reinterpret_cast<unsigned char *>(data);
  base.dbl = dbl;
  complex_pair_fill(base, n, static_cast<const KWO_TPOOL_PARAMS *>(params));
  // The parts can be released only after the fill, because base points straight into their data.
  // Parts that needed no conversion are the arguments themselves and are left alone.
  drop(re, a);
  drop(im, argc == 2 ? argv[1] : nullptr);
  return res;
}

KWO_EXPORT KWO_VARIABLE *KWO_CvtComplex(int argc, KWO_VARIABLE *argv[], char *argk) {
  PlainArgs plain(argc);
  ComplexKw kw;
  KWO_KWFreeGuard guard{&kw.free_required};
  int n = process(argc, argv, argk, g_complex_kw, plain.v, &kw);
  return KWO_CvtComplexPair(n, plain.v, kw.dbl ? TYP_DCOMPLEX : TYP_COMPLEX, &kw.p);
}

KWO_EXPORT KWO_VARIABLE *KWO_CvtDComplex(int argc, KWO_VARIABLE *argv[]) {
  return KWO_CvtComplexPair(argc, argv, TYP_DCOMPLEX, nullptr);
}

// Strings become rows of bytes, with the longest length as a new leading dimension: "ab" and
// "wxyz" give a 4 by 2 array, with copies at bytes 0 and 4. Bytes behind a shorter string are not
// written here.
KWO_EXPORT KWO_VARIABLE *KWO_StrToByteArray(KWO_VARIABLE *x) {
  if (!(x->flags & VAR_ARRAY)) {
    const KWO_STRING &s = x->value.str;
    // An array cannot have a dimension of 0, so an empty string still yields one byte.
    KWO_MEMINT len = s.slen > 0 ? s.slen : 1;
    KWO_VARIABLE *tmp;
    char *data = KWO_MakeTempVector(TYP_BYTE, len, 0, &tmp);
    if (s.slen > 0) std::memcpy(data, s.s, static_cast<size_t>(s.slen));
    return tmp;
  }
  const KWO_ARRAY *a = x->value.arr;
  // The result has one dimension more than the source, so seven is the most that leads to a result
  // of eight.
  if (a->n_dim > 7) KWO_Message(KWO_M_BADSTRTOBYTE, MSG_LONGJMP);
  auto *str = reinterpret_cast<const KWO_STRING *>(a->data);
  KWO_MEMINT longest = 0;
  for (KWO_MEMINT i = 0; i < a->n_elts; ++i)
    if (str[i].slen > longest) longest = str[i].slen;
  if (longest == 0) longest = 1;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  dims[0] = longest;
  for (int i = 0; i < a->n_dim; ++i) dims[i + 1] = a->dim[i];
  KWO_VARIABLE *tmp;
  char *data = KWO_MakeTempArray(TYP_BYTE, a->n_dim + 1, dims, 0, &tmp);
  for (KWO_MEMINT i = 0; i < a->n_elts; ++i)
    if (str[i].slen > 0) std::memcpy(data + i * longest, str[i].s, static_cast<size_t>(str[i].slen));
  return tmp;
}

// The reverse of KWO_StrToByteArray: the leading dimension is the text and the others index the
// strings. A 5 by 3 by 2 array gives 3 by 2 strings from 30 / 5 = 6 rows. Rows are stepped in
// bytes and the type is not tested, so x has to hold BYTE data.
KWO_EXPORT KWO_VARIABLE *KWO_StrFromByteArray(KWO_VARIABLE *x) {
  if ((x->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(x->type)) KWO_VarEnsureSimple(x);
  auto store_row = [](KWO_STRING *d, const unsigned char *row, KWO_MEMINT max) {
    KWO_MEMINT len = 0;
    while (len < max && row[len]) ++len;
    // Cleared before the message or the allocation can leave the function, so the descriptor is
    // then already an empty string. A row that starts with a zero byte ends here as well.
    std::memset(d, 0, sizeof *d);
    if (len == 0) return;
    // slen is a signed 32-bit field, so a length of 2^31 would not fit.
    if (len >= 2147483648LL) KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, "STRING(byte)");
    char *text = static_cast<char *>(
        KWO_MemAllocMSG_LONGJMP(static_cast<KWO_UMEMINT>(len) + 1, "storing byte array into string"));
    std::memcpy(text, row, static_cast<size_t>(len));
    text[len] = '\0';
    d->slen = static_cast<int32_t>(len);
    d->stype = KWO_STRING_DYNAMIC;
    d->s = text;
  };
  if (!(x->flags & VAR_ARRAY)) {
    KWO_VARIABLE *tmp = KWO_Gettmp();
    tmp->type = TYP_STRING;
    tmp->flags |= VAR_DYNAMIC;
    store_row(&tmp->value.str, &x->value.c, 1);
    return tmp;
  }
  const KWO_ARRAY *a = x->value.arr;
  KWO_MEMINT row = a->dim[0];
  KWO_MEMINT rows = a->n_elts / (row > 0 ? row : 1);
  KWO_VARIABLE *tmp;
  KWO_STRING *out;
  // A vector has no dimension left once the first is taken away, so the result is a scalar string.
  if (a->n_dim == 1) {
    tmp = KWO_Gettmp();
    tmp->type = TYP_STRING;
    tmp->flags |= VAR_DYNAMIC;
    out = &tmp->value.str;
  } else {
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    for (int i = 1; i < a->n_dim; ++i) dims[i - 1] = a->dim[i];
    out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, a->n_dim - 1, dims, 0, &tmp));
  }
  for (KWO_MEMINT r = 0; r < rows; ++r) store_row(&out[r], a->data + r * row, row);
  return tmp;
}

// Checks and converts the name lists, then leaves the formatting to KWO_StringOutput. given, conv,
// kw_names and need are parallel arrays in the order AM_PM, DAYS_OF_WEEK, MONTHS, and a change of
// order must be made in all of them and in the assignments to names.
KWO_EXPORT KWO_VARIABLE *KWO_CvtString(int argc, KWO_VARIABLE *argv[], char *argk) {
  PlainArgs plain(argc);
  StringKw kw;
  KWO_KWFreeGuard guard{&kw.free_required};
  int n = process(argc, argv, argk, g_string_kw, plain.v, &kw);
  KWO_CAL_NAMES names{};
  KWO_VARIABLE *conv[3] = {nullptr, nullptr, nullptr};
  KWO_VARIABLE *given[3] = {kw.am_pm, kw.days, kw.months};
  static const char *const kw_names[3] = {"AM_PM", "DAYS_OF_WEEK", "MONTHS"};
  static const int need[3] = {2, 7, 12};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    KWO_VARIABLE *v = given[i];
    if (!v) continue;
    any = true;
    KWO_MEMINT cnt = (v->flags & VAR_NOT_SCALAR) ? v->value.arr->n_elts : 1;
    if (v->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, v, MSG_LONGJMP);
    if (cnt != need[i]) KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, kw_names[i], need[i]);
    conv[i] = KWO_VarTypeConvert(v, TYP_STRING);
  }
  names.am_pm = conv[0];
  names.days_of_week = conv[1];
  names.months = conv[2];
  // An empty FORMAT counts as none. The text is borrowed from kw, whose guard lives until the
  // function returns.
  const char *format = (kw.format_present && kw.format.slen > 0) ? kw.format.s : nullptr;
  KWO_VARIABLE *r = KWO_StringOutput(n, plain.v, format, print_level(kw.print_flags), any ? &names : nullptr, 0);
  // names refers to these variables, so they can go only after KWO_StringOutput has finished.
  for (int i = 0; i < 3; ++i) drop(conv[i], given[i]);
  return r;
}

}  // extern "C"

// ---- routine entries ----

namespace kwo_values {

template <int Type>
KWO_VARIABLE *basic_routine(int argc, KWO_VARIABLE *argv[], char *argk) {
  if (!argk && argc == 1) {
    // One value, no keywords: its conversion alone.
    if (Type == TYP_BYTE && argv[0]->type == TYP_STRING) return KWO_StrToByteArray(argv[0]);
    return KWO_VarTypeConvert(argv[0], Type);
  }
  // With a keyword string, argc counts the keyword values too, so BYTE of one string with
  // TPOOL_NOTHREAD set does not take the short way above. That is why the string case is tested
  // again with n.
  PlainArgs plain(argc);
  TpoolOnlyKw kw;
  KWO_KWFreeGuard guard{&kw.free_required};
  int n = process(argc, argv, argk, g_tpool_kw, plain.v, &kw);
  if (Type == TYP_BYTE && n == 1 && plain.v[0]->type == TYP_STRING) return KWO_StrToByteArray(plain.v[0]);
  return KWO_CvtBasic(n, plain.v, Type, &kw.p);
}

KWO_VARIABLE *rtn_byte(int argc, KWO_VARIABLE *argv[], char *argk) { return basic_routine<TYP_BYTE>(argc, argv, argk); }
KWO_VARIABLE *rtn_long(int argc, KWO_VARIABLE *argv[], char *argk) { return basic_routine<TYP_LONG>(argc, argv, argk); }
KWO_VARIABLE *rtn_long64(int argc, KWO_VARIABLE *argv[], char *argk) {
  return basic_routine<TYP_LONG64>(argc, argv, argk);
}
KWO_VARIABLE *rtn_uint(int argc, KWO_VARIABLE *argv[], char *argk) { return basic_routine<TYP_UINT>(argc, argv, argk); }
KWO_VARIABLE *rtn_ulong(int argc, KWO_VARIABLE *argv[], char *argk) { return basic_routine<TYP_ULONG>(argc, argv, argk); }
KWO_VARIABLE *rtn_ulong64(int argc, KWO_VARIABLE *argv[], char *argk) {
  return basic_routine<TYP_ULONG64>(argc, argv, argk);
}
KWO_VARIABLE *rtn_float(int argc, KWO_VARIABLE *argv[], char *argk) { return basic_routine<TYP_FLOAT>(argc, argv, argk); }
KWO_VARIABLE *rtn_double(int argc, KWO_VARIABLE *argv[], char *argk) {
  return basic_routine<TYP_DOUBLE>(argc, argv, argk);
}

// The target type is fixed here, so this routine takes only the pool keywords and has no DOUBLE.
KWO_VARIABLE *rtn_dcomplex(int argc, KWO_VARIABLE *argv[], char *argk) {
  PlainArgs plain(argc);
  TpoolOnlyKw kw;
  KWO_KWFreeGuard guard{&kw.free_required};
  int n = process(argc, argv, argk, g_tpool_kw, plain.v, &kw);
  return KWO_CvtComplexPair(n, plain.v, TYP_DCOMPLEX, &kw.p);
}

KWO_VARIABLE *rtn_fix(int argc, KWO_VARIABLE *argv[], char *argk) {
  PlainArgs plain(argc);
  FixKw kw;
  KWO_KWFreeGuard guard{&kw.free_required};
  int n = process(argc, argv, argk, g_fix_kw, plain.v, &kw);
  int t = kw.type;
  // An absent TYPE, which reads as 0, and a value outside the type codes both fall back to TYP_INT
  // without an error.
  if (t < 1 || t > KWO_MAX_TYPE) t = TYP_INT;
  if (t == TYP_STRING) {
    if (n > 1) KWO_Message(KWO_M_FIX_STRNOOFFSET, MSG_LONGJMP);
    // Making text reads a single value, so further arguments are refused first; an offset could
    // not be honoured. The pool settings have no part in this branch.
    return KWO_StringOutput(1, plain.v, nullptr, print_level(kw.print_flags), nullptr, 0);
  }
  // With PRINT or IMPLIED_PRINT set, a string skips this branch and goes to KWO_CvtBasic, so it is
  // converted and not split into its bytes.
  if (t == TYP_BYTE && !kw.print_flags && plain.v[0]->type == TYP_STRING) {
    if (n > 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    return KWO_StrToByteArray(plain.v[0]);
  }
  return KWO_CvtBasic(n, plain.v, t, &kw.p);
}

}  // namespace kwo_values
