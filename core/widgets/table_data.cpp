// Table value: the cell to element map, reading and writing ranges,
// inserting and deleting columns and rows, and the header labels.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "widgets/table_model.h"

namespace kwo::widgets {

namespace table_detail {

// The block comes zeroed, as an empty variable, and belongs to the caller. Release it with
// free_owned_var, which frees both contents and block.
KWO_VARIABLE *new_owned_var(const char *use) {
  auto *v = static_cast<KWO_VARIABLE *>(KWO_MemAlloc(sizeof(KWO_VARIABLE), use, MSG_LONGJMP));
  std::memset(v, 0, sizeof *v);
  return v;
}

// The contents go first, then the block that describes them. The pointer is cleared, so a second
// call does nothing.
void free_owned_var(KWO_VARIABLE **v) {
  if (!*v) return;
  KWO_Delvar(*v);
  KWO_MemFree(*v);
  *v = nullptr;
}

size_t elt_size(int type) { return static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(type))); }

// Makes var a zero-filled array and returns its data. var must not own anything yet, since its
// type is overwritten. The zero fill makes string elements empty, so callers can copy over them
// without freeing first.
UCHAR *make_array_on(KWO_VARIABLE *var, int type, KWO_STRUCTDEF *sdef, int n_dim, const KWO_MEMINT *dims) {
  KWO_MEMINT len = type == TYP_STRUCT ? sdef->length : static_cast<KWO_MEMINT>(elt_size(type));
  var->type = static_cast<UCHAR>(type);
  KWO_ARRAY *a = KWO_MakeArrayErrstate(n_dim, dims, var, len, 0, MSG_LONGJMP, nullptr);
  if (a->arr_len) std::memset(a->data, 0, static_cast<size_t>(a->arr_len));
  if (type == TYP_STRUCT) {
    var->flags |= VAR_STRUCT;
    var->value.s.sdef = sdef;
    // The variable holds its own reference to the structure definition, apart from the one held by
    // its source.
    KWO_StructDefAddRef(sdef);
  }
  return a->data;
}

// The result is a temporary: the caller returns it or deletes it with KWO_Deltmp.
KWO_VARIABLE *make_temp_array(int type, KWO_STRUCTDEF *sdef, int n_dim, const KWO_MEMINT *dims, UCHAR **data) {
  KWO_VARIABLE *t = KWO_Gettmp();
  *data = make_array_on(t, type, sdef, n_dim, dims);
  return t;
}

// For a string the descriptor is copied first, then KWO_StrDup gives dst its own text. Whatever
// dst held is overwritten without being freed, so use store_elt for a cell that is in use.
void copy_elt(UCHAR *dst, const UCHAR *src, int type, size_t len) {
  std::memcpy(dst, src, len);
  if (type == TYP_STRING) KWO_StrDup(reinterpret_cast<KWO_STRING *>(dst), 1);
}

void store_elt(UCHAR *dst, int dtype, const UCHAR *src, int stype) {
  // The new element is built aside, so src is read completely before the old string of dst is
  // freed. That keeps a cell written onto itself intact.
  KWO_ALLTYPES tmp;
  std::memset(&tmp, 0, sizeof tmp);
  size_t n = elt_size(dtype);
  if (stype == dtype) {
    copy_elt(reinterpret_cast<UCHAR *>(&tmp), src, dtype, n);
  } else {
    if (!KWO_TYPE_IS_SIMPLE(stype) || !KWO_TYPE_IS_SIMPLE(dtype))
      KWO_Message(KWO_M_WIDGET_BADTBLSTRUCT, MSG_LONGJMP);
    KWO_ConvertRun(src, &tmp, 1, stype, dtype, KWO_CONVERT_NORMAL);
  }
  if (dtype == TYP_STRING) KWO_StrDelete(reinterpret_cast<KWO_STRING *>(dst), 1);
  // A plain copy hands the string in tmp over to dst, so tmp must not be freed.
  std::memcpy(dst, &tmp, n);
}

// Frees what n elements own, but not the array itself. The final zero fill keeps a later
// KWO_Delvar on the same array from freeing those strings a second time.
void release_elts(int type, KWO_STRUCTDEF *sdef, UCHAR *data, KWO_MEMINT n) {
  if (n <= 0) return;
  if (type == TYP_STRING) {
    KWO_StrDelete(reinterpret_cast<KWO_STRING *>(data), n);
  } else if (type == TYP_STRUCT) {
    if (sdef->contains_dynamic) KWO_StructDataFreeStrings(sdef, data, n, MSG_LONGJMP, nullptr);
    if (sdef->contains_heap) KWO_StructDataDecrRef(sdef, data, n);
  }
  std::memset(data, 0, static_cast<size_t>(n) * static_cast<size_t>(type == TYP_STRUCT ? sdef->length
                                                                                        : elt_size(type)));
}

// A null or non-numeric value gives an empty vector rather than an error, so callers have to check
// the size they get.
std::vector<int64_t> long64_values(KWO_VARIABLE *v) {
  std::vector<int64_t> out;
  if (!v || !KWO_TYPE_IS_NUMERIC(v->type)) return out;
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG64);
  KWO_MEMINT n = KWO_VarNElts(c);
  const auto *p = (c->flags & VAR_ARRAY) ? reinterpret_cast<const int64_t *>(c->value.arr->data) : &c->value.l64;
  out.assign(p, p + n);
  if (c != v) KWO_Deltmp(c);
  return out;
}

KWO_VARIABLE *scalar_temp(int type, const void *p) {
  KWO_VARIABLE *t = KWO_Gettmp();
  t->type = static_cast<UCHAR>(type);
  std::memcpy(&t->value, p, elt_size(type));
  if (type == TYP_STRING) {
    // The copied descriptor still points at the cell's text. Duplicating it, and setting
    // VAR_DYNAMIC, makes the temporary the owner of its own string.
    KWO_StrDup(&t->value.str, 1);
    t->flags |= VAR_DYNAMIC;
  }
  return t;
}

// Does not return: the message leaves by longjmp. Callers rely on this and use the checked values
// right after the call.
void out_of_range() {
  KWO_Message(KWO_M_WIDGET_TBLOUTOFRANGE, MSG_LONGJMP);
  __builtin_unreachable();
}

}  // namespace table_detail

using namespace table_detail;

// Returns a * b * elt, for instance 4 * 3 * 3 = 36. A negative count, an overflow or a result
// above INT64_MAX raises the memory error naming use. A zero count is allowed and gives 0.
size_t TableCheckedSize(int64_t a, int64_t b, size_t elt, const char *use) {
  size_t ab = 0, r = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(static_cast<size_t>(a), static_cast<size_t>(b), &ab) ||
      __builtin_mul_overflow(ab, elt, &r) || r > static_cast<size_t>(INT64_MAX))
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, use);
  return r;
}

// Only asks whether the memory could be had. Nothing is allocated or reserved, so the caller's own
// allocation still follows.
void TableEnsureRoom(int64_t a, int64_t b, size_t per, const char *use) {
  size_t n = TableCheckedSize(a, b, per, use);
  if (n && !KWO_MemRoomFor(n)) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, use);
}

// ---------------------------------------------------------------- shape

namespace {

bool is_struct(const TableData *d) { return d->value && d->value->type == TYP_STRUCT; }
bool col_major(const TableData *d) { return (d->flags & kTableColumnMajor) != 0; }

// Views any value as two-dimensional: a scalar is 1 by 1, a vector of 5 is 5 by 1, and dimensions
// past the second are not looked at.
void array_dims(const KWO_VARIABLE *v, int64_t *d0, int64_t *d1) {
  if (!(v->flags & VAR_ARRAY)) {
    *d0 = *d1 = 1;
    return;
  }
  *d0 = v->value.arr->dim[0];
  *d1 = v->value.arr->n_dim > 1 ? v->value.arr->dim[1] : 1;
}

// Valid only when is_struct holds, since it reads the structure member of the value.
int struct_ntags(const TableData *d) { return d->value->value.s.sdef->ntags; }

// A rectangle of a structure table as tags and elements.
struct StructSpan {
  // base points at element 0 of the whole array, not at the rectangle, so users add elt0 and tag0
  // themselves.
  KWO_STRUCTDEF *def;
  UCHAR *base;
  int64_t tag0, ntag, elt0, nelt;
};
// In row-major order columns are tags and rows are elements. Left 1, top 2, width 3, height 4
// gives tags 1 to 3 and elements 2 to 5; in column-major order it gives tags 2 to 5 and elements 1
// to 3. Nothing is range checked here.
StructSpan struct_span(const TableData *d, int64_t left, int64_t top, int64_t w, int64_t h) {
  StructSpan s{d->value->value.s.sdef, d->value->value.s.arr->data, left, w, top, h};
  if (d->flags & kTableColumnMajor) {
    std::swap(s.tag0, s.elt0);
    std::swap(s.ntag, s.nelt);
  }
  return s;
}

KWO_MEMINT tag_offset(KWO_STRUCTDEF *def, int64_t tag) { return def->tags[tag].offset; }
int tag_type(KWO_STRUCTDEF *def, int64_t tag) { return def->tags[tag].var.type; }

}  // namespace

void TableDataGetSize(const TableData *d, int64_t *cols, int64_t *rows) {
  *cols = *rows = 0;
  // Without a value the table measures 0 by 0.
  if (!d->value) return;
  int64_t a, b;
  if (is_struct(d)) {
    a = struct_ntags(d);
    b = d->value->value.s.arr->n_elts;
  } else {
    array_dims(d->value, &a, &b);
  }
  // A [3, 5] array is 3 columns by 5 rows, and in column-major order 5 columns by 3 rows. A
  // structure's tags and elements swap in the same way.
  if (col_major(d)) std::swap(a, b);
  *cols = a;
  *rows = b;
}

// The one place that maps a cell to its storage. A cell outside the value gives nullptr and type
// 0. The pointer leads into the live value, so it is stale once the value is replaced or reshaped.
UCHAR *TableCellAddress(const TableData *d, int64_t col, int64_t row, int *type) {
  if (type) *type = 0;
  if (!d->value || col < 0 || row < 0) return nullptr;
  KWO_VARIABLE *v = d->value;
  if (is_struct(d)) {
    int64_t tag = col, elt = row;
    if (col_major(d)) std::swap(tag, elt);
    KWO_STRUCTDEF *def = v->value.s.sdef;
    if (tag >= def->ntags || elt >= v->value.s.arr->n_elts) return nullptr;
    if (type) *type = tag_type(def, tag);
    // Elements lie length bytes apart, and the tag's offset is added within the element. The type
    // comes from the tag, so it can differ from cell to cell.
    return v->value.s.arr->data + elt * def->length + tag_offset(def, tag);
  }
  if (!(v->flags & VAR_ARRAY)) {
    if (col || row) return nullptr;
    if (type) *type = v->type;
    return reinterpret_cast<UCHAR *>(&v->value);
  }
  int64_t d0, d1, i = col, j = row;
  array_dims(v, &d0, &d1);
  if (col_major(d)) std::swap(i, j);
  if (i >= d0 || j >= d1) return nullptr;
  if (type) *type = v->type;
  // With a first dimension of 3, cell (1, 2) is element 1 + 2 * 3 = 7; in column-major order the
  // indexes swap and it is 2 + 1 * 3 = 5.
  return v->value.arr->data + (i + j * d0) * v->value.arr->elt_len;
}

// ---------------------------------------------------------------- init and free

namespace {

// Returns n strings that the caller frees with free_names and the same n. A null value gives
// nullptr, meaning no names were supplied.
KWO_STRING *dup_names(KWO_VARIABLE *v, int n) {
  if (!v) return nullptr;
  auto *s = static_cast<KWO_STRING *>(KWO_MemAlloc(sizeof(KWO_STRING) * n, "table format", MSG_LONGJMP));
  std::memset(s, 0, sizeof(KWO_STRING) * n);
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_STRING);
  KWO_MEMINT have = KWO_VarNElts(c);
  const KWO_STRING *src = (c->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(c->value.arr->data) : &c->value.str;
  // A short list leaves the remaining entries empty, and extra names are ignored.
  for (int i = 0; i < n && i < have; i++) KWO_StrStore(&s[i], src[i].slen ? src[i].s : "");
  if (c != v) KWO_Deltmp(c);
  return s;
}

// n must be the count given to dup_names, since the array does not record its own length.
void free_names(KWO_STRING **s, int n) {
  if (!*s) return;
  KWO_StrDelete(*s, n);
  KWO_MemFree(*s);
  *s = nullptr;
}

}  // namespace

void TableDataInit(const TableInitKw &kw, TableData *d) {
  *d = TableData{};
  // d was overwritten above without freeing, so it must not own a value when this is called.
  d->value = new_owned_var("table format");
  if (kw.value) {
    KWO_VarCopy(kw.value, d->value);
  } else {
    // With no value given, the table starts as empty strings. A missing or non-positive size
    // becomes 6, so with neither size it is 6 by 6.
    KWO_MEMINT dims[2] = {kw.xsize > 0 ? kw.xsize : 6, kw.ysize > 0 ? kw.ysize : 6};
    make_array_on(d->value, TYP_STRING, nullptr, 2, dims);
  }
  if (kw.format) {
    d->format = new_owned_var("table format");
    KWO_VarCopy(kw.format, d->format);
  }
  d->am_pm = dup_names(kw.am_pm, 2);
  d->days = dup_names(kw.days, 7);
  d->months = dup_names(kw.months, 12);
  d->flags = kw.flags;
  // The flag is set from the value actually stored, whatever kw.flags said; replace_value keeps
  // the two in step later.
  if (d->value->type == TYP_STRUCT)
    d->flags |= kTableStructValue;
  else
    d->flags &= ~kTableStructValue;
  d->edit_col = d->edit_row = -1;
}

// The helpers clear the pointers they free, so calling this twice does no harm. The counts 2, 7
// and 12 must match those in TableDataInit.
void TableDataFree(TableData *d) {
  free_owned_var(&d->value);
  free_owned_var(&d->format);
  free_names(&d->am_pm, 2);
  free_names(&d->days, 7);
  free_names(&d->months, 12);
}

int TableSetCalendarNames(TableData *d, KWO_VARIABLE *am_pm, KWO_VARIABLE *days, KWO_VARIABLE *months) {
  struct {
    KWO_VARIABLE *v;
    KWO_STRING **dst;
    int n;
  } items[3] = {{am_pm, &d->am_pm, 2}, {days, &d->days, 7}, {months, &d->months, 12}};
  for (auto &it : items) {
    // An absent argument keeps the names already stored.
    if (!it.v) continue;
    // The new list is made before the old one is freed, so a failure while converting leaves the
    // old names in place.
    KWO_STRING *fresh = dup_names(it.v, it.n);
    free_names(it.dst, it.n);
    *it.dst = fresh;
  }
  return 1;
}

// ---------------------------------------------------------------- selections as values

TableSelArg TableParseSelArg(const TableModel *t, KWO_VARIABLE *sel) {
  TableSelArg a{};
  // Without a selection the corners stay at -1 and disjoint at 0. Only shape and type are checked
  // in this function; limits depend on the caller, as some accept header cells at -1.
  a.left = a.top = a.right = a.bottom = -1;
  if (!sel) return a;
  if (!KWO_TYPE_IS_NUMERIC(sel->type)) KWO_Message(KWO_M_WIDGET_BADGRIDDIMS, MSG_LONGJMP);
  std::vector<int64_t> v = long64_values(sel);
  if (t->options & kTableOptDisjoint) {
    a.disjoint = 1;
    // A disjoint selection must be a [2] or [2, N] array of column and row pairs; a plain [2]
    // names one cell.
    if (!(sel->flags & VAR_ARRAY) || sel->value.arr->dim[0] != 2 || sel->value.arr->n_dim > 2)
      KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, "(2,N)", KWO_VarName(sel));
    for (size_t i = 0; i + 1 < v.size(); i += 2) a.cells.emplace_back(v[i], v[i + 1]);
    return a;
  }
  // Outside disjoint mode exactly four values are required, in the order left, top, right, bottom.
  if (v.size() != 4) out_of_range();
  a.left = v[0];
  a.top = v[1];
  a.right = v[2];
  a.bottom = v[3];
  return a;
}

namespace {

// left in [0, cols), right in [left, cols), likewise top and bottom.
void check_rect(const TableSelArg &a, int64_t cols, int64_t rows) {
  if (a.left < 0 || a.left >= cols || a.right < a.left || a.right >= cols || a.top < 0 || a.top >= rows ||
      a.bottom < a.top || a.bottom >= rows)
    out_of_range();
}

// Body cells only: a header coordinate of -1 is refused.
void check_cell(int64_t c, int64_t r, int64_t cols, int64_t rows) {
  if (c < 0 || c >= cols || r < 0 || r >= rows) out_of_range();
}

}  // namespace

// ---------------------------------------------------------------- reading

KWO_VARIABLE *TableReadRange(const TableData *d, const TableRange &rg) {
  // A table without a value answers with a fresh, undefined temporary.
  if (!d->value) return KWO_Gettmp();
  // Kind 1 reads one cell, takes only left and top, and returns a scalar. Other kinds read a
  // rectangle.
  if (rg.kind == 1) {
    if (rg.left < 0 || rg.top < 0) out_of_range();
    int type;
    UCHAR *p = TableCellAddress(d, rg.left, rg.top, &type);
    if (!p) out_of_range();
    return scalar_temp(type, p);
  }
  if (rg.left < 0 || rg.top < 0 || rg.right < rg.left || rg.bottom < rg.top) out_of_range();
  int64_t cols, rows;
  TableDataGetSize(d, &cols, &rows);
  // The far corner is clipped: with 5 columns, right 9 becomes 4. A near corner beyond the table
  // is still an error.
  int64_t right = std::min(rg.right, cols - 1), bottom = std::min(rg.bottom, rows - 1);
  if (rg.left > right || rg.top > bottom) out_of_range();
  // The full range is copied as stored, so it keeps its own type and dimensions, including a
  // structure or a column-major layout.
  if (rg.left == 0 && rg.top == 0 && right == cols - 1 && bottom == rows - 1) {
    KWO_VARIABLE *t = KWO_Gettmp();
    KWO_VarCopy(d->value, t);
    return t;
  }
  int64_t w = right - rg.left + 1, h = bottom - rg.top + 1;
  if (!is_struct(d)) {
    KWO_MEMINT dims[2] = {w, h};
    UCHAR *out;
    int type = d->value->type;
    size_t len = elt_size(type);
    TableCheckedSize(w, h, len, "table get_value");
    KWO_VARIABLE *t = make_temp_array(type, nullptr, 2, dims, &out);
    for (int64_t j = 0; j < h; j++)
      for (int64_t i = 0; i < w; i++, out += len) copy_elt(out, TableCellAddress(d, rg.left + i, rg.top + j, nullptr), type, len);
    return t;
  }
  // Structure table: tags one way, elements the other.
  auto [def, base, tag0, ntag, elt0, nelt] = struct_span(d, rg.left, rg.top, w, h);
  // A single tag has one type, so it comes back as a plain array of [nelt, 1] instead of a
  // structure.
  if (ntag == 1) {
    int type = tag_type(def, tag0);
    size_t len = elt_size(type);
    KWO_MEMINT dims[2] = {nelt, 1};
    UCHAR *out;
    KWO_VARIABLE *t = make_temp_array(type, nullptr, 2, dims, &out);
    for (int64_t e = 0; e < nelt; e++, out += len)
      copy_elt(out, base + (elt0 + e) * def->length + tag_offset(def, tag0), type, len);
    return t;
  }
  KWO_STRUCTDEF *rdef = def;
  if (ntag != def->ntags) {
    // The extra zeroed entry ends the tag list for KWO_MakeStruct. When the range covers all tags,
    // the table's own definition is used instead.
    std::vector<KWO_TAGDEF> tags(static_cast<size_t>(ntag) + 1);
    std::memset(tags.data(), 0, sizeof(KWO_TAGDEF) * tags.size());
    for (int64_t g = 0; g < ntag; g++) {
      tags[g].name = def->tags[tag0 + g].id->name;
      tags[g].type = reinterpret_cast<void *>(static_cast<intptr_t>(tag_type(def, tag0 + g)));
    }
    rdef = KWO_MakeStruct(nullptr, tags.data());
  }
  KWO_VARIABLE *t = nullptr;
  char *out = KWO_MakeTempStructVector(rdef, nelt, &t, 1);
  for (int64_t e = 0; e < nelt; e++) {
    UCHAR *src = base + (elt0 + e) * def->length;
    UCHAR *dst = reinterpret_cast<UCHAR *>(out) + e * rdef->length;
    for (int64_t g = 0; g < ntag; g++) {
      int type = tag_type(def, tag0 + g);
      // Copied tag by tag, because a definition with fewer tags has its own offsets and element
      // length. It also gives each string its own copy.
      copy_elt(dst + rdef->tags[g].offset, src + tag_offset(def, tag0 + g), type, elt_size(type));
    }
  }
  return t;
}

KWO_VARIABLE *TableGetRangeValue(TableModel *t, KWO_VARIABLE *sel) {
  TableData *d = &t->data;
  if (!d->value) return KWO_Gettmp();
  int64_t cols, rows;
  TableDataGetSize(d, &cols, &rows);
  if (!sel) return TableReadRange(d, TableRange{2, 0, 0, cols - 1, rows - 1});
  std::vector<int64_t> v = long64_values(sel);
  if (v.size() != 4) out_of_range();
  TableSelArg a{};
  a.left = v[0];
  a.top = v[1];
  a.right = v[2];
  a.bottom = v[3];
  // Stricter than TableReadRange: a corner past the table is an error here, not clipped.
  check_rect(a, cols, rows);
  return TableReadRange(d, TableRange{2, a.left, a.top, a.right, a.bottom});
}

KWO_VARIABLE *TableGetCellsValue(TableModel *t, KWO_VARIABLE *cells) {
  TableData *d = &t->data;
  if (!d->value) return KWO_Gettmp();
  // Meant for a table in disjoint mode, since TableParseSelArg fills a.cells only then.
  TableSelArg a = TableParseSelArg(t, cells);
  int64_t cols, rows;
  TableDataGetSize(d, &cols, &rows);
  // The whole list is checked before any result is made, which also lets the copies below use the
  // cell addresses without a null test.
  for (auto &c : a.cells) check_cell(c.first, c.second, cols, rows);
  size_t n = a.cells.size();
  if (is_struct(d)) {
    // One tag per listed cell, named by its ordinal.
    std::vector<std::string> names(n);
    std::vector<KWO_TAGDEF> tags(n + 1);
    std::memset(tags.data(), 0, sizeof(KWO_TAGDEF) * tags.size());
    std::vector<int> types(n);
    for (size_t i = 0; i < n; i++) {
      names[i] = std::to_string(i);
      TableCellAddress(d, a.cells[i].first, a.cells[i].second, &types[i]);
      tags[i].name = names[i].data();
      tags[i].type = reinterpret_cast<void *>(static_cast<intptr_t>(types[i]));
    }
    KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, tags.data());
    KWO_VARIABLE *r = nullptr;
    char *out = KWO_MakeTempStructVector(def, 1, &r, 1);
    for (size_t i = 0; i < n; i++)
      copy_elt(reinterpret_cast<UCHAR *>(out) + def->tags[i].offset,
               TableCellAddress(d, a.cells[i].first, a.cells[i].second, nullptr), types[i], elt_size(types[i]));
    return r;
  }
  int type = d->value->type;
  size_t len = elt_size(type);
  KWO_MEMINT dims[1] = {static_cast<KWO_MEMINT>(n)};
  UCHAR *out;
  KWO_VARIABLE *r = make_temp_array(type, nullptr, 1, dims, &out);
  for (size_t i = 0; i < n; i++, out += len)
    copy_elt(out, TableCellAddress(d, a.cells[i].first, a.cells[i].second, nullptr), type, len);
  return r;
}

// ---------------------------------------------------------------- writing

namespace {

// Element i of a value and its type (a scalar is its own element 0).
const UCHAR *value_elt(KWO_VARIABLE *v, KWO_MEMINT i) {
  // A scalar ignores i, so callers must limit i themselves when only one element should be used.
  if (!(v->flags & VAR_ARRAY)) return reinterpret_cast<const UCHAR *>(&v->value);
  return v->value.arr->data + i * v->value.arr->elt_len;
}

// Writes element i of v and returns 1, or returns 0 for a cell outside the value. The element is
// converted to the cell's type, so writing cells does not change the type of the table.
int write_cell(TableData *d, int64_t c, int64_t r, KWO_VARIABLE *v, KWO_MEMINT i) {
  int type;
  UCHAR *p = TableCellAddress(d, c, r, &type);
  if (!p) return 0;
  KWO_VarEnsureSimple(v);
  store_elt(p, type, value_elt(v, i), v->type);
  return 1;
}

void replace_value(TableData *d, KWO_VARIABLE *v) {
  if (!d->value) {
    if (!(v->flags & VAR_ARRAY)) KWO_Message(KWO_M_WIDGET_BADTBLVALUE, MSG_LONGJMP);
    d->value = new_owned_var("table value memory");
  }
  // Copied before the old value is destroyed, so a v that is d->value itself stays readable.
  KWO_VARIABLE *nv = KWO_Gettmp();
  KWO_VarCopy(v, nv);
  // The table value is kept as an array, because inserting and deleting lines ignore a scalar; a
  // scalar becomes one element.
  if (!(nv->flags & VAR_ARRAY)) nv = KWO_VarScalarToArray(nv, 1);
  KWO_Delvar(d->value);
  // The block is reused, so its address stays the same, and it must be an empty variable before
  // the copy.
  std::memset(d->value, 0, sizeof(KWO_VARIABLE));
  KWO_VarCopy(nv, d->value);
  if (d->value->type == TYP_STRUCT)
    d->flags |= kTableStructValue;
  else
    d->flags &= ~kTableStructValue;
}

}  // namespace

int TableWriteRange(TableData *d, const TableRange &rg, KWO_VARIABLE *v) {
  if (rg.kind == 1) {
    if (rg.left < 0 || rg.top < 0) out_of_range();
    if (!d->value) return 0;
    return write_cell(d, rg.left, rg.top, v, 0);
  }
  if (rg.left < 0 || rg.top < 0 || rg.right < rg.left || rg.bottom < rg.top) out_of_range();
  int64_t cols, rows;
  TableDataGetSize(d, &cols, &rows);
  int64_t right = std::min(rg.right, cols - 1), bottom = std::min(rg.bottom, rows - 1);
  // Covering the whole table replaces the value instead of filling cells, so its type and size can
  // change. The same happens when there is no value yet, whatever the range.
  if (!d->value || (rg.left == 0 && rg.top == 0 && right == cols - 1 && bottom == rows - 1)) {
    replace_value(d, v);
    return 1;
  }
  // A scalar given for a rectangle goes into its top left cell only.
  if (!(v->flags & VAR_NOT_SCALAR)) return write_cell(d, rg.left, rg.top, v, 0);
  int64_t w = right - rg.left + 1, h = bottom - rg.top + 1;
  // Clipping leaves no cells when the range starts past the table; that returns 0 and raises no
  // error.
  if (w <= 0 || h <= 0) return 0;
  if (is_struct(d)) {
    // Each element of the rectangle is a line; its cells run along the tags.
    auto [def, base, tag0, ntag, elt0, nelt] = struct_span(d, rg.left, rg.top, w, h);
    if (v->type == TYP_STRUCT) {
      KWO_STRUCTDEF *sd = v->value.s.sdef;
      // Only the overlap is written: surplus tags or elements of v are ignored, and table cells
      // beyond v keep their contents. Tags are matched by position, not by name.
      int64_t per = std::min<int64_t>(ntag, sd->ntags), lines = std::min<int64_t>(nelt, v->value.s.arr->n_elts);
      for (int64_t k = 0; k < lines; k++)
        for (int64_t g = 0; g < per; g++) {
          int st = tag_type(sd, g);
          if (!KWO_TYPE_IS_SIMPLE(st)) KWO_Message(KWO_M_WIDGET_BADTBLSTRUCT, MSG_LONGJMP);
          store_elt(base + (elt0 + k) * def->length + tag_offset(def, tag0 + g), tag_type(def, tag0 + g),
                    v->value.s.arr->data + k * sd->length + tag_offset(sd, g), st);
        }
      return 1;
    }
    KWO_VarEnsureSimple(v);
    int64_t d0, d1;
    array_dims(v, &d0, &d1);
    // A plain array is read as [tags, elements] whatever the table's order, so element k starts at
    // k * d0.
    int64_t per = std::min(ntag, d0), lines = std::min(nelt, d1);
    for (int64_t k = 0; k < lines; k++)
      for (int64_t g = 0; g < per; g++)
        store_elt(base + (elt0 + k) * def->length + tag_offset(def, tag0 + g), tag_type(def, tag0 + g),
                  value_elt(v, g + k * d0), v->type);
    return 1;
  }
  KWO_VarEnsureSimple(v);
  int64_t d0, d1;
  array_dims(v, &d0, &d1);
  // A [2, 3] array written to a rectangle 4 wide and 2 high fills 2 by 2 cells. The source index
  // steps by d0, its full width, even when the rectangle is narrower.
  for (int64_t j = 0; j < std::min(h, d1); j++)
    for (int64_t i = 0; i < std::min(w, d0); i++) write_cell(d, rg.left + i, rg.top + j, v, i + j * d0);
  return 1;
}

void TableSetValueRect(TableModel *t, KWO_VARIABLE *v, KWO_VARIABLE *sel) {
  TableData *d = &t->data;
  if (!sel) {
    // The whole table cannot be set from a plain scalar.
    if (!(v->flags & VAR_NOT_SCALAR)) KWO_Message(KWO_M_WIDGET_BADTBLVALUE, MSG_LONGJMP);
    replace_value(d, v);
    return;
  }
  std::vector<int64_t> s = long64_values(sel);
  if (s.size() != 4) out_of_range();
  int64_t cols, rows;
  TableDataGetSize(d, &cols, &rows);
  TableSelArg a{};
  a.left = s[0];
  a.top = s[1];
  a.right = s[2];
  a.bottom = s[3];
  // Without a value there is nothing to check against, and TableWriteRange then takes v as the new
  // table value.
  if (d->value) check_rect(a, cols, rows);
  TableWriteRange(d, TableRange{2, a.left, a.top, a.right, a.bottom}, v);
}

void TableSetValueCells(TableModel *t, KWO_VARIABLE *v, KWO_VARIABLE *cells) {
  TableData *d = &t->data;
  if (!d->value) return;
  TableSelArg a = TableParseSelArg(t, cells);
  int64_t cols, rows;
  TableDataGetSize(d, &cols, &rows);
  // All cells are checked before the first write, so a bad entry leaves the table unchanged.
  for (auto &c : a.cells) check_cell(c.first, c.second, cols, rows);
  if (is_struct(d)) {
    if (v->type != TYP_STRUCT) KWO_Message(KWO_M_WIDGET_NOTSTRUCT, MSG_LONGJMP);
    KWO_STRUCTDEF *sd = v->value.s.sdef;
    // Tag i of the first element of v goes to listed cell i. Spare cells keep their contents and
    // spare tags are ignored.
    for (size_t i = 0; i < a.cells.size() && static_cast<int>(i) < sd->ntags; i++) {
      int type;
      UCHAR *p = TableCellAddress(d, a.cells[i].first, a.cells[i].second, &type);
      int st = tag_type(sd, static_cast<int64_t>(i));
      if (!p) continue;
      if (!KWO_TYPE_IS_SIMPLE(st)) KWO_Message(KWO_M_WIDGET_BADTBLSTRUCT, MSG_LONGJMP);
      store_elt(p, type, v->value.s.arr->data + tag_offset(sd, static_cast<int64_t>(i)), st);
    }
    return;
  }
  // Values and cells are paired in order up to the shorter list, so a scalar reaches only the
  // first cell.
  KWO_MEMINT n = std::min<KWO_MEMINT>(static_cast<KWO_MEMINT>(a.cells.size()), KWO_VarNElts(v));
  for (KWO_MEMINT i = 0; i < n; i++) write_cell(d, a.cells[i].first, a.cells[i].second, v, i);
}

void TableSetValue(TableModel *t, KWO_VARIABLE *v, KWO_VARIABLE *sel) {
  // The list form needs both the disjoint option and a selection; without a selection the whole
  // value is replaced in either mode.
  if ((t->options & kTableOptDisjoint) && sel)
    TableSetValueCells(t, v, sel);
  else
    TableSetValueRect(t, v, sel);
  if (t->realized && t->ops && t->ops->invalidate) t->ops->invalidate(t->ctx);
}

// ---------------------------------------------------------------- reshaping

namespace {

// Old index of a new index along one direction after inserting count at pos
// (count > 0) or deleting count from pos (count < 0); -1: a new line.
int64_t old_index(int64_t i, int64_t pos, int64_t count) {
  // Inserting 2 at position 1 maps new index 0 to 0, 1 and 2 to -1, and 3 to 1. Deleting 2 there
  // (count -2) maps 0 to 0 and 1 to 3.
  if (count >= 0) return i < pos ? i : (i < pos + count ? -1 : i - count);
  return i < pos ? i : i - count;
}

}  // namespace

namespace table_detail {

// Rebuild a plain array as [d0', d1'] with lines inserted or deleted along
// both dimensions; moved elements keep their storage, removed ones are freed.
void reshape_array(KWO_VARIABLE *v, int64_t p0, int64_t n0, int64_t p1, int64_t n1) {
  int64_t d0, d1;
  array_dims(v, &d0, &d1);
  int type = v->type;
  KWO_STRUCTDEF *sdef = type == TYP_STRUCT ? v->value.s.sdef : nullptr;
  size_t len = static_cast<size_t>(v->value.arr->elt_len);
  int64_t e0 = d0 + n0, e1 = d1 + n1;
  // An array cannot be empty, so a request that would leave no element changes nothing. Callers
  // that remove everything free the variable instead.
  if (e0 < 1 || e1 < 1) return;
  TableCheckedSize(e0, e1, len, "to extend table data");
  KWO_VARIABLE nv;
  std::memset(&nv, 0, sizeof nv);
  KWO_MEMINT dims[2] = {e0, e1};
  // A result with a second dimension of 1 becomes a vector. New elements stay zeroed, which for
  // strings means empty.
  UCHAR *out = make_array_on(&nv, type, sdef, e1 > 1 ? 2 : 1, dims);
  UCHAR *in = v->value.arr->data;
  std::vector<char> moved(static_cast<size_t>(d0 * d1), 0);
  for (int64_t j = 0; j < e1; j++) {
    int64_t oj = old_index(j, p1, n1);
    if (oj < 0 || oj >= d1) continue;
    for (int64_t i = 0; i < e0; i++) {
      int64_t oi = old_index(i, p0, n0);
      if (oi < 0 || oi >= d0) continue;
      // The raw copy moves ownership of strings to the new array without duplicating them; moved
      // records which old elements must not be freed.
      std::memcpy(out + (i + j * e0) * len, in + (oi + oj * d0) * len, len);
      moved[static_cast<size_t>(oi + oj * d0)] = 1;
    }
  }
  // Moved elements are blanked and dropped ones released, so the KWO_Delvar below finds no string
  // that the new array still uses.
  for (int64_t k = 0; k < d0 * d1; k++)
    if (moved[static_cast<size_t>(k)])
      std::memset(in + k * len, 0, len);
    else
      release_elts(type, sdef, in + k * len, 1);
  // A structure definition survives this, because make_array_on took a reference for nv. The new
  // variable then takes over the old block, so pointers to v stay valid while pointers into its
  // data do not.
  KWO_Delvar(v);
  *v = nv;
}

}  // namespace table_detail

void TableValueInsertLines(TableData *d, int cols, int64_t cpos, int64_t ccount, int rows, int64_t rpos,
                           int64_t rcount) {
  if (!d->value || !(d->value->flags & VAR_ARRAY)) return;
  // A direction that is not asked for counts as 0 lines. A table without an array value is left
  // alone.
  if (!cols) ccount = 0;
  if (!rows) rcount = 0;
  if (ccount < 0 || rcount < 0) return;
  int64_t d0, d1;
  array_dims(d->value, &d0, &d1);
  if (is_struct(d)) {
    // Only elements: rows in row-major order, columns in column-major order.
    int64_t n = col_major(d) ? ccount : rcount, pos = col_major(d) ? cpos : rpos;
    if (n <= 0) return;
    // A position past the end appends and a negative one inserts at the front.
    pos = std::clamp<int64_t>(pos, 0, d0);
    reshape_array(d->value, pos, n, 0, 0);
    return;
  }
  int64_t p0 = cpos, n0 = ccount, p1 = rpos, n1 = rcount;
  // Positions and counts arrive as columns and rows; in column-major order the rows lie along the
  // first dimension.
  if (col_major(d)) {
    std::swap(p0, p1);
    std::swap(n0, n1);
  }
  if (n0 <= 0 && n1 <= 0) return;
  reshape_array(d->value, std::clamp<int64_t>(p0, 0, d0), n0, std::clamp<int64_t>(p1, 0, d1), n1);
}

void TableValueDeleteLines(TableData *d, int cols, int64_t cpos, int64_t ccount, int rows, int64_t rpos,
                           int64_t rcount) {
  if (!d->value || !(d->value->flags & VAR_ARRAY)) return;
  if (!cols) ccount = 0;
  if (!rows) rcount = 0;
  int64_t d0, d1;
  array_dims(d->value, &d0, &d1);
  // A start outside the table deletes nothing, and a long count stops at the end: position 3,
  // count 4 in 5 lines gives 2.
  auto clip = [](int64_t pos, int64_t n, int64_t extent) -> int64_t {
    if (pos < 0 || pos >= extent || n <= 0) return 0;
    return std::min(n, extent - pos);
  };
  if (is_struct(d)) {
    int64_t n = col_major(d) ? ccount : rcount, pos = col_major(d) ? cpos : rpos;
    n = clip(pos, n, d0);
    if (n <= 0) return;
    if (n >= d0) {
      free_owned_var(&d->value);  // every element went: the table has no value
      return;
    }
    reshape_array(d->value, pos, -n, 0, 0);
    return;
  }
  int64_t p0 = cpos, n0 = ccount, p1 = rpos, n1 = rcount;
  if (col_major(d)) {
    std::swap(p0, p1);
    std::swap(n0, n1);
  }
  n0 = clip(p0, n0, d0);
  n1 = clip(p1, n1, d1);
  if (n0 <= 0 && n1 <= 0) return;
  // Losing all lines in one direction empties the table whatever remains in the other. It is
  // handled here because reshape_array refuses an empty result.
  if (n0 >= d0 || n1 >= d1) {
    free_owned_var(&d->value);  // no element is left
    return;
  }
  reshape_array(d->value, p0, -n0, p1, -n1);
}

// ---------------------------------------------------------------- labels

namespace {

void set_labels(TableModel *t, KWO_VARIABLE **slot, KWO_VARIABLE *labels, bool in_use, uint32_t use_bit,
                uint32_t blank_bit) {
  KWO_VARIABLE *fresh = nullptr;
  if (labels) {
    // Copied before the old labels are freed, so the caller may pass the variable now in the slot.
    // Null labels clear the slot, and label_text then shows numbers.
    fresh = new_owned_var("table labels");
    KWO_VarCopy(labels, fresh);
  }
  free_owned_var(slot);
  *slot = fresh;
  // Both bits are cleared and exactly one is set again, so the two states cannot overlap.
  t->label_flags &= ~(use_bit | blank_bit);
  t->label_flags |= in_use ? use_bit : blank_bit;
  if (t->realized && t->ops && t->ops->invalidate) t->ops->invalidate(t->ctx);
}

void label_text(const KWO_VARIABLE *labels, bool in_use, int64_t index, int64_t count, char *buf, size_t size) {
  if (!size) return;
  // buf ends up as a valid string on every path below. Longer text is cut to size by snprintf.
  buf[0] = 0;
  // Without labels the heading is the line's index, counted from 0.
  if (!labels) {
    std::snprintf(buf, size, "%lld", static_cast<long long>(index));
    return;
  }
  // Labels that are blank, scalar or not strings give empty text, as does a line beyond the end of
  // the array.
  if (!in_use || !(labels->flags & VAR_ARRAY) || labels->type != TYP_STRING) return;
  if (index < 0 || index >= count || index >= labels->value.arr->n_elts) return;
  const KWO_STRING &s = reinterpret_cast<const KWO_STRING *>(labels->value.arr->data)[index];
  std::snprintf(buf, size, "%s", s.slen ? s.s : "");
}

}  // namespace

void TableSetColumnLabels(TableModel *t, KWO_VARIABLE *labels, uint32_t flags) {
  // The flag decides between labels in use and blank labels, while a null labels value still leads
  // to numbers.
  set_labels(t, &t->col_labels, labels, flags & kTableColLabelsArray, kLabelColInUse, kLabelColBlank);
}

void TableSetRowLabels(TableModel *t, KWO_VARIABLE *labels, uint32_t flags) {
  set_labels(t, &t->row_labels, labels, flags & kTableRowLabelsArray, kLabelRowInUse, kLabelRowBlank);
}

void TableColumnLabelText(const TableModel *t, int64_t col, char *buf, size_t size) {
  label_text(t->col_labels, t->label_flags & kLabelColInUse, col, t->columns, buf, size);
}

void TableRowLabelText(const TableModel *t, int64_t row, char *buf, size_t size) {
  label_text(t->row_labels, t->label_flags & kLabelRowInUse, row, t->rows, buf, size);
}

// Keeps a label array in step with its lines: a positive count inserts, a negative one deletes.
// Without labels there is nothing to move, since numbers come from the index.
void TableLabelsResize(KWO_VARIABLE **labels, int64_t pos, int64_t count) {
  KWO_VARIABLE *v = *labels;
  if (!v || !count || pos < 0) return;
  if (!(v->flags & VAR_ARRAY)) return;  // a scalar label (blank labels) has no entries
  int64_t n = v->value.arr->n_elts;
  if (count > 0) {
    if (pos > n) {
      // With 2 labels, inserting 1 at position 5 first adds 3 empty entries, then the new one, for
      // 6 in all.
      reshape_array(v, n, pos - n, 0, 0);  // lengthen to reach the position
      n = pos;
    }
    reshape_array(v, pos, count, 0, 0);
    return;
  }
  if (pos >= n) return;
  // Only labels that exist can go: with 4 entries, deleting 5 from position 3 removes 1.
  int64_t k = std::min(-count, n - pos);
  // When no label is left the variable is freed, and label_text goes back to numbers.
  if (k >= n) {
    free_owned_var(labels);
    return;
  }
  reshape_array(v, pos, -k, 0, 0);
}

}  // namespace kwo::widgets
