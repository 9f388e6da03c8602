// Table cell text: display and edit text of a cell, typed text back into the
// cell's type, FORMAT kept whole, per range or per cell, and blank cells.
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/longjump.h"
#include "widgets/table_model.h"

namespace kwo::widgets {

using namespace table_detail;

namespace {

// Default text of a value; false when the type has none.
bool default_text(int type, const void *value, char *buf, size_t size) {
  // The value is copied into a union, so each case reads the member of its own type. The fixed
  // widths pad on the left; TableCellConvert strips that again, so a BYTE 7 goes from three blanks
  // and a 7 to plain "7".
  KWO_ALLTYPES v;
  std::memcpy(&v, value, elt_size(type));
  switch (type) {
    case TYP_BYTE: std::snprintf(buf, size, "%4d", static_cast<int>(v.c)); return true;
    case TYP_INT: std::snprintf(buf, size, "%8d", static_cast<int>(v.i)); return true;
    case TYP_LONG: std::snprintf(buf, size, "%12" PRId32, v.l); return true;
    case TYP_UINT: std::snprintf(buf, size, "%8u", static_cast<unsigned>(v.ui)); return true;
    case TYP_ULONG: std::snprintf(buf, size, "%12" PRIu32, v.ul); return true;
    case TYP_LONG64: std::snprintf(buf, size, "%22" PRId64, v.l64); return true;
    case TYP_ULONG64: std::snprintf(buf, size, "%22" PRIu64, v.ul64); return true;
    case TYP_FLOAT:
      if (std::isfinite(v.f))
        KWO_RealSnprintf(buf, size, "%#13.6g", static_cast<double>(v.f));
      else
        std::snprintf(buf, size, "%s",
                      std::isnan(v.f) ? (std::signbit(v.f) ? "         -NaN" : "          NaN")
                                      : (v.f < 0 ? "         -Inf" : "          Inf"));
      return true;
    case TYP_DOUBLE:
      if (std::isfinite(v.d))
        KWO_RealSnprintf(buf, size, "%#16.8g", v.d);
      else
        std::snprintf(buf, size, "%s",
                      std::isnan(v.d) ? (std::signbit(v.d) ? "            -NaN" : "             NaN")
                                      : (v.d < 0 ? "       -Infinity" : "        Infinity"));
      return true;
    case TYP_COMPLEX:
      KWO_ComplexFloatToText(&v.cmp, buf, static_cast<int>(size), std::isfinite(v.cmp.r), std::isfinite(v.cmp.i), 0, 0);
      return true;
    case TYP_DCOMPLEX:
      KWO_ComplexDoubleToText(&v.dcmp, buf, static_cast<int>(size), std::isfinite(v.dcmp.r), std::isfinite(v.dcmp.i),
                              0, 0);
      return true;
    case TYP_STRING: {
      const KWO_STRING &s = v.str;
      std::snprintf(buf, size, "%s", s.slen ? s.s : "");
      return true;
    }
    default: return false;
  }
}

// One formatted write of the value; the last output record is the text.
bool formatted_text(int type, const void *value, const char *format, char *buf, size_t size, const TableData *names) {
  // The engine works on a temporary copy of the element, which is released at the end.
  KWO_VARIABLE *arg = scalar_temp(type, value);
  KWO_VARIABLE *cal_vars[3] = {nullptr, nullptr, nullptr};
  KWO_CAL_NAMES cal{nullptr, nullptr, nullptr};
  if (names) {
    const KWO_STRING *src[3] = {names->am_pm, names->days, names->months};
    const int count[3] = {2, 7, 12};
    for (int k = 0; k < 3; k++) {
      // A name list that was not given stays null in cal, while the ones present become temporary
      // string arrays of 2, 7 and 12 elements.
      if (!src[k]) continue;
      KWO_MEMINT dims[1] = {count[k]};
      UCHAR *d;
      cal_vars[k] = make_temp_array(TYP_STRING, nullptr, 1, dims, &d);
      for (int i = 0; i < count[k]; i++)
        KWO_StrStore(reinterpret_cast<KWO_STRING *>(d) + i, src[k][i].slen ? src[k][i].s : "");
    }
    cal = KWO_CAL_NAMES{cal_vars[0], cal_vars[1], cal_vars[2]};
  }
  bool ok = false;
  KWO_VARIABLE *out = nullptr;
  // Catching the jump here lets the code below release the temporaries on failure as well; the
  // cell is then reported as having no text.
  try {
    out = KWO_StringOutput(1, &arg, format, 0, names ? &cal : nullptr, 0);
    ok = true;
  } catch (const kwo::LongJump &) {
    // A format the engine refuses leaves the cell empty; the message is out.
  }
  if (ok && out && out->type == TYP_STRING) {
    // A format that writes several records yields an array, and its last element is taken: of
    // three records, the one at index 2.
    const KWO_STRING *s = (out->flags & VAR_ARRAY)
                              ? reinterpret_cast<KWO_STRING *>(out->value.arr->data) + out->value.arr->n_elts - 1
                              : &out->value.str;
    std::snprintf(buf, size, "%s", s->slen ? s->s : "");
  } else {
    ok = false;
  }
  if (out && (out->flags & VAR_TEMPORARY)) KWO_Deltmp(out);
  for (auto *c : cal_vars)
    if (c) KWO_Deltmp(c);
  KWO_Deltmp(arg);
  return ok;
}

// Leading blanks and tabs go; false when nothing else is left.
bool strip_leading(char *buf) {
  // The ranges overlap, hence memmove, and the extra byte carries the terminator: two blanks
  // before "12" move three bytes. A buffer of nothing but blanks is left as it is.
  size_t k = std::strspn(buf, " \t");
  if (!buf[k]) return false;
  if (k) std::memmove(buf, buf + k, std::strlen(buf + k) + 1);
  return true;
}

// Integer text: the number must fit the cell's type (no wrapping).
int parse_integer(int type, const char *p, void *value) {
  // BYTE is named separately so that it takes the unsigned branch with its range of 0 to 255.
  bool is_unsigned = KWO_TYPE_IS_UNSIGNED(type) || type == TYP_BYTE;
  errno = 0;
  char *end = nullptr;
  KWO_ALLTYPES v;
  std::memset(&v, 0, sizeof v);
  if (is_unsigned) {
    const char *q = p;
    while (*q == ' ' || *q == '\t') q++;
    // strtoull accepts a minus sign and wraps the result, so "-1" would come out as the largest
    // 64-bit number and pass the limit of an ULONG64 cell. Signed parsing therefore rules out
    // negative numbers first.
    if (*q == '-') {
      // Only a negative zero fits an unsigned cell.
      long long neg = std::strtoll(q, &end, 10);
      if (end == q) return 0;
      if (neg != 0) return 0;
    }
    unsigned long long u = std::strtoull(p, &end, 10);
    if (end == p) return 0;
    // On overflow strtoull returns its maximum, which equals the limit for ULONG64, so only errno
    // tells the two apart.
    if (errno == ERANGE) return 0;
    unsigned long long max = type == TYP_BYTE ? 0xFFULL : type == TYP_UINT ? 0xFFFFULL
                             : type == TYP_ULONG ? 0xFFFFFFFFULL : ~0ULL;
    // A BYTE cell takes "255" and refuses "256".
    if (u > max) return 0;
    switch (type) {
      case TYP_BYTE: v.c = static_cast<UCHAR>(u); break;
      case TYP_UINT: v.ui = static_cast<KWO_UINT>(u); break;
      case TYP_ULONG: v.ul = static_cast<KWO_ULONG>(u); break;
      default: v.ul64 = u; break;
    }
  } else {
    long long s = std::strtoll(p, &end, 10);
    if (end == p) return 0;
    if (errno == ERANGE) return 0;
    long long lo = type == TYP_INT ? INT16_MIN : type == TYP_LONG ? INT32_MIN : INT64_MIN;
    long long hi = type == TYP_INT ? INT16_MAX : type == TYP_LONG ? INT32_MAX : INT64_MAX;
    // An INT cell refuses "40000", since its limit is 32767, where a plain cast would wrap.
    if (s < lo || s > hi) return 0;
    switch (type) {
      case TYP_INT: v.i = static_cast<KWO_INT>(s); break;
      case TYP_LONG: v.l = static_cast<KWO_LONG>(s); break;
      default: v.l64 = s; break;
    }
  }
  // Written last, so refused text leaves the caller's value unchanged. Reading stops at the first
  // character that is no digit: "12abc" gives 12.
  std::memcpy(value, &v, elt_size(type));
  return 1;
}

int parse_real(int type, const char *p, void *value) {
  bool single = type == TYP_FLOAT;
  // The non-finite spellings are tried first, and on success the helper has already stored the
  // value.
  if (KWO_StrToNonFinite(p, value, single)) return 1;
  // Fortran exponents (1D5) read as ordinary ones.
  std::string text(p);
  for (char &ch : text)
    if (ch == 'd' || ch == 'D') ch = 'e';
  errno = 0;
  char *end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return 0;
  // strtod can also set ERANGE for numbers too small to represent. Those are accepted, so "1e-400"
  // is stored as a tiny value or 0 while "1e400" is refused.
  if (errno == ERANGE && std::isinf(d)) return 0;
  if (single) {
    // Text that fits a double can still exceed a FLOAT: "1e39" is refused here, before the
    // narrowing cast.
    if (std::fabs(d) > FLT_MAX) return 0;
    float f = static_cast<float>(d);
    std::memcpy(value, &f, sizeof f);
  } else {
    std::memcpy(value, &d, sizeof d);
  }
  return 1;
}

}  // namespace

int TableCellIsBlank(const TableModel *t, int64_t col, int64_t row) {
  // some_blank avoids the map lookup in tables where nothing was blanked. A node may also hold 0,
  // for a cell blanked and later shown again, so finding one is not enough.
  if (!t || !t->some_blank || !t->blank) return 0;
  auto it = t->blank->find(TableCellKey{row, col});
  return it != t->blank->end() && it->second.blank != 0;
}

// Serves all three modes. For display and edit, value is read and buf receives the text; for
// parsing, buf is read and value is written. Returns 1 on success, 0 when there is no text or the
// input is refused, and -1 when empty input became zero.
int TableCellConvert(int mode, int type, void *value, const char *format, char *buf, size_t size,
                     const TableData *names, const TableModel *t, int64_t col, int64_t row) {
  if (type == 0 || !size) return 0;
  if (mode != kConvParse) {
    buf[0] = 0;
    // A blank cell succeeds with empty text before its value is converted at all.
    if (TableCellIsBlank(t, col, row)) return 1;
    bool ok;
    // Edit text ignores the format, so what the user edits is the plain value that the parser
    // reads back.
    if (mode == kConvDisplay && format && *format)
      ok = formatted_text(type, value, format, buf, size, names);
    else
      ok = default_text(type, value, buf, size);
    if (!ok) {
      buf[0] = 0;
      return 0;
    }
    // Leading blanks belong to a string's content and stay; for other types they are just padding.
    if (type == TYP_STRING) return 1;
    return strip_leading(buf) ? 1 : 0;
  }
  // Parsing typed text.
  if (type == TYP_STRING) {
    KWO_StrStore(static_cast<KWO_STRING *>(value), buf);
    return 1;
  }
  // Leading commas are skipped along with blanks, so ",5" reads as 5.
  const char *p = buf + std::strspn(buf, " \t,");
  if (!*p) {
    // Nothing typed: the cell takes 0.
    std::memset(value, 0, elt_size(type));
    // Differs from 1 so a caller can notice empty input, yet is nonzero, so TableCellParse still
    // stores the zero.
    return -1;
  }
  switch (type) {
    case TYP_BYTE:
    case TYP_INT:
    case TYP_LONG:
    case TYP_UINT:
    case TYP_ULONG:
    case TYP_LONG64:
    case TYP_ULONG64: return parse_integer(type, p, value);
    case TYP_FLOAT:
    case TYP_DOUBLE: return parse_real(type, p, value);
    case TYP_COMPLEX:
    case TYP_DCOMPLEX: {
      // The conversion gets a private, writable copy of the text.
      std::string text(p);
      return KWO_TextToComplex(text.data(), value, type == TYP_COMPLEX, 0) >= 0 ? 1 : 0;
    }
    default: return 0;
  }
}

// Finds the format for a cell within the value; null means the default text is used. A scalar
// format applies to every cell.
const char *TableCellFormatString(const TableModel *t, int64_t col, int64_t row) {
  const KWO_VARIABLE *f = t->data.format;
  if (!f || f->type != TYP_STRING) return nullptr;
  const KWO_STRING *s = nullptr;
  if (!(f->flags & VAR_ARRAY)) {
    s = &f->value.str;
  } else {
    int64_t d0 = f->value.arr->dim[0], d1 = f->value.arr->n_dim > 1 ? f->value.arr->dim[1] : 1;
    int64_t c = col, r = row;
    // Repeating wraps both coordinates: with a 2 by 3 format array, cell (5, 4) uses element (1,
    // 1), which is index 1 + 2 * 1 = 3. Without repeating, cells beyond the array have no format.
    if (t->options & kTableOptRepeatFormat) {
      c %= d0;
      r %= d1;
    } else if (c >= d0 || r >= d1) {
      return nullptr;
    }
    s = reinterpret_cast<const KWO_STRING *>(f->value.arr->data) + c + d0 * r;
  }
  // An empty format string counts as none.
  return s->slen ? s->s : nullptr;
}

int TableCellFormat(const TableModel *t, int64_t col, int64_t row, char *buf, size_t size) {
  // Cleared up front, so the caller has an empty string even when the cell lies outside the value.
  if (size) buf[0] = 0;
  int type;
  UCHAR *p = TableCellAddress(&t->data, col, row, &type);
  if (!p) return 0;
  return TableCellConvert(kConvDisplay, type, p, TableCellFormatString(t, col, row), buf, size, &t->data, t, col, row);
}

int TableCellEditText(const TableModel *t, int64_t col, int64_t row, char *buf, size_t size) {
  if (size) buf[0] = 0;
  int type;
  UCHAR *p = TableCellAddress(&t->data, col, row, &type);
  if (!p) return 0;
  // No format is passed, so the text is the default form of the value.
  return TableCellConvert(kConvEdit, type, p, nullptr, buf, size, &t->data, t, col, row);
}

int TableCellParse(TableModel *t, int64_t col, int64_t row, const char *text) {
  int type;
  UCHAR *p = TableCellAddress(&t->data, col, row, &type);
  if (!p) return 0;
  // Parsing goes into a scratch value, so refused text never disturbs the cell.
  KWO_ALLTYPES scratch;
  std::memset(&scratch, 0, sizeof scratch);
  std::string copy(text ? text : "");
  // The size counts the terminator, which also keeps it nonzero for empty text; a size of 0 would
  // be refused before the empty-input rule applies.
  int r = TableCellConvert(kConvParse, type, &scratch, nullptr, copy.data(), copy.size() + 1, &t->data, t, col, row);
  if (!r) return 0;
  // The scratch owns a new string; the cell's old one goes.
  if (type == TYP_STRING) KWO_StrDelete(reinterpret_cast<KWO_STRING *>(p), 1);
  std::memcpy(p, &scratch, elt_size(type));
  return r;
}

// ---------------------------------------------------------------- FORMAT

KWO_STRING *TableFormatCellAddress(const TableData *d, int64_t col, int64_t row) {
  const KWO_VARIABLE *f = d->format;
  if (!f || !(f->flags & VAR_ARRAY) || f->type != TYP_STRING || col < 0 || row < 0) return nullptr;
  int64_t d0 = f->value.arr->dim[0], d1 = f->value.arr->n_dim > 1 ? f->value.arr->dim[1] : 1;
  int64_t i = col, j = row;
  // In column-major tables the row picks the first dimension: cell (2, 1) is then element 1 + 2 *
  // d0.
  if (d->flags & kTableColumnMajor) std::swap(i, j);
  if (i >= d0 || j >= d1) return nullptr;
  return reinterpret_cast<KWO_STRING *>(f->value.arr->data) + i + j * d0;
}

namespace {

// Element i of a format value as text.
std::string format_elt(KWO_VARIABLE *fmt, KWO_MEMINT i) {
  // A value that is already a string is used as it is; otherwise the converted temporary is
  // released once its text has been copied out.
  KWO_VARIABLE *s = KWO_VarTypeConvert(fmt, TYP_STRING);
  const KWO_STRING *e = (s->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(s->value.arr->data) + i : &s->value.str;
  std::string out(e->slen ? e->s : "");
  if (s != fmt) KWO_Deltmp(s);
  return out;
}

}  // namespace

int TableSetFormatRange(TableData *d, const TableRange *r, KWO_VARIABLE *fmt) {
  if (!r) {
    // The new copy is complete before the old format is freed, so the table has a usable format
    // until the swap.
    KWO_VARIABLE *fresh = new_owned_var("table format memory");
    KWO_VarCopy(fmt, fresh);
    free_owned_var(&d->format);
    d->format = fresh;
    return 1;
  }
  // Changing single cells needs a string array to store into; a scalar format can only be replaced
  // whole.
  if (!d->format || !(d->format->flags & VAR_ARRAY) || d->format->type != TYP_STRING)
    KWO_Message(KWO_M_WIDGET_BADGRIDFORMAT, MSG_LONGJMP);
  if (r->kind == 1) {
    KWO_STRING *s = TableFormatCellAddress(d, r->left, r->top);
    if (!s) KWO_Message(KWO_M_WIDGET_BADGRIDFORMAT, MSG_LONGJMP);
    KWO_StrStore(s, format_elt(fmt, 0).c_str());
    return 1;
  }
  int64_t cols, rows;
  TableDataGetSize(d, &cols, &rows);
  bool arr = (fmt->flags & VAR_ARRAY) != 0;
  int64_t f0 = arr ? fmt->value.arr->dim[0] : 1, f1 = arr && fmt->value.arr->n_dim > 1 ? fmt->value.arr->dim[1] : 1;
  // A scalar fmt fills the whole range, while an array is laid on from the top-left corner and
  // stops at its own edges: a 2 by 2 array over a range of 4 by 3 changes 2 by 2 cells.
  for (int64_t j = 0; r->top + j <= r->bottom && r->top + j < rows; j++) {
    if (arr && j >= f1) break;
    for (int64_t i = 0; r->left + i <= r->right && r->left + i < cols; i++) {
      if (arr && i >= f0) break;
      KWO_STRING *s = TableFormatCellAddress(d, r->left + i, r->top + j);
      // Cells of a rectangle without an element in the format array are skipped, where a single
      // cell raises an error.
      if (!s) continue;
      KWO_StrStore(s, format_elt(fmt, arr ? i + j * f0 : 0).c_str());
    }
  }
  return 1;
}

void TableSetFormat(TableModel *t, KWO_VARIABLE *fmt, KWO_VARIABLE *sel) {
  if (!sel) {
    TableSetFormatRange(&t->data, nullptr, fmt);
  } else {
    TableSelArg a = TableParseSelArg(t, sel);
    if (a.disjoint) {
      int64_t cols, rows;
      TableDataGetSize(&t->data, &cols, &rows);
      bool arr = (fmt->flags & VAR_ARRAY) != 0;
      // An array gives its elements to the listed cells in order and ends the loop when it runs
      // out: 2 formats for 5 cells change the first two. A scalar goes to each cell.
      for (size_t i = 0; i < a.cells.size(); i++) {
        auto [c, r] = a.cells[i];
        if (c < 0 || c >= cols || r < 0 || r >= rows) out_of_range();
        if (arr && static_cast<KWO_MEMINT>(i) >= fmt->value.arr->n_elts) break;
        KWO_VARIABLE *one = KWO_StrToSTRING(format_elt(fmt, arr ? static_cast<KWO_MEMINT>(i) : 0).c_str());
        TableRange rg{1, c, r, c, r};
        TableSetFormatRange(&t->data, &rg, one);
        KWO_Deltmp(one);
      }
    } else {
      TableRange rg{2, a.left, a.top, a.right, a.bottom};
      TableSetFormatRange(&t->data, &rg, fmt);
    }
  }
  if (t->ops && t->ops->invalidate) t->ops->invalidate(t->ctx);
}

// ---------------------------------------------------------------- blank cells

void TableSetBlank(TableModel *t, int flag, KWO_VARIABLE *sel) {
  if (!t->blank) t->blank = new std::map<TableCellKey, TableBlankNode>();
  // Set on the first blanking and reset only when all cells are shown again or the map is freed.
  if (flag) t->some_blank = 1;
  // Showing a cell again stores a node with 0 instead of removing it; TableCellIsBlank reads both
  // as not blank.
  auto set = [&](int64_t c, int64_t r) { (*t->blank)[TableCellKey{r, c}] = TableBlankNode{c, r, flag}; };
  if (!sel) {
    if (flag) {
      // A node per cell, each a block of its own with the tree's links.
      TableEnsureRoom(t->columns, t->rows, sizeof(TableBlankNode) + sizeof(TableCellKey) + 48, "Blank Table Cells");
      for (int64_t r = 0; r < t->rows; r++)
        for (int64_t c = 0; c < t->columns; c++) set(c, r);
    } else {
      t->blank->clear();
      t->some_blank = 0;
    }
  } else {
    TableSelArg a = TableParseSelArg(t, sel);
    if (a.disjoint) {
      for (auto &cell : a.cells) {
        if (cell.first < 0 || cell.first >= t->columns || cell.second < 0 || cell.second >= t->rows) out_of_range();
        set(cell.first, cell.second);
      }
    } else {
      // The rectangle is checked as a whole before any cell changes, and header positions of -1
      // are refused.
      if (a.left < 0 || a.left >= t->columns || a.right < a.left || a.right >= t->columns || a.top < 0 ||
          a.top >= t->rows || a.bottom < a.top || a.bottom >= t->rows)
        out_of_range();
      for (int64_t r = a.top; r <= a.bottom; r++)
        for (int64_t c = a.left; c <= a.right; c++) set(c, r);
    }
  }
  if (t->ops && t->ops->invalidate) t->ops->invalidate(t->ctx);
}

void TableBlankCellsFree(TableModel *t) {
  // Deleting a null map does nothing, so this works for a table that never had blank cells. With
  // the pointer cleared, TableSetBlank can create a new map later.
  delete t->blank;
  t->blank = nullptr;
  t->some_blank = 0;
}

}  // namespace kwo::widgets
