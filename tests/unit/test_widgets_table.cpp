// The table widget's model: value ranges and structure tables, inserting and
// deleting lines, cell text and formats, blank cells, the selection and its
// events, cell attributes, widths and heights. NumPy and Python's % formatting
// (run by /usr/bin/python3) are the references where they apply.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kwo_test_env.h"
#include "widgets/table_model.h"

namespace {

using namespace kwo::widgets;
using kwo_test::jump_code;
using kwo_test::jump_text;

// ---------------------------------------------------------------- helpers

// Runs a Python script and answers its standard output; the test fails when
// it cannot run or exits non-zero (its warnings on stderr do not count).
std::string python(const std::string &script) {
  // An empty TMPDIR counts as unset, since it would otherwise put the script in the root
  // directory.
  const char *tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_table_refXXXXXX";
  // mkstemp writes the chosen name over the six X's, so it needs a writable buffer with its own
  // terminating zero. The same buffer then names the file for the interpreter and for unlink.
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  EXPECT_GE(fd, 0);
  if (fd < 0) return "";
  // A short write would leave a truncated script that might still run and print a wrong reference,
  // so the full length is checked.
  EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  std::string cmd = std::string("/usr/bin/python3 ") + name.data();
  FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A failed popen is turned into -1, so the single status check below covers both a command that
  // could not start and a script that exited non-zero.
  int status = p ? pclose(p) : -1;
  // The file can go only now: pclose has waited for the interpreter, which opens the script by its
  // name.
  unlink(name.data());
  EXPECT_EQ(status, 0) << "reference script failed:\n" << script;
  return out;
}

// Reads doubles separated by blanks or newlines and stops at the first token that does not parse.
// Missing or broken reference output therefore gives a shorter vector, and the comparison with it
// fails.
std::vector<double> numbers(const std::string &text) {
  std::vector<double> v;
  std::istringstream in(text);
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// The tests pass the name in upper case although the scripts given to run() write it in lower
// case: run("tbl_v = ...") is read back as var("TBL_V").
KWO_VARIABLE *var(const char *name) { return KWO_GetVarAddr(name); }

// ASSERT_EQ returns from this helper only. After a failing statement the calling test is marked
// failed but still goes on with its next line.
void run(const std::string &s) { ASSERT_EQ(KWO_ExecuteStr(s.c_str()), 1) << s; }

// Makes a temporary LONG array. By default it is a vector of all values; with n_dim 2, d0 is the
// first dimension and the second is the count divided by d0, so the count must be a multiple of
// d0. Each value is cut to a KWO_LONG.
KWO_VARIABLE *longs(std::initializer_list<long long> v, int n_dim = 1, KWO_MEMINT d0 = 0) {
  KWO_VARIABLE *t;
  // For example, longs({1, 2, 3, 4}, 2, 2) gives [2, 2], and pairs() with six numbers gives [2,
  // 3], which is three (col, row) pairs.
  KWO_MEMINT dims[2] = {n_dim == 1 ? static_cast<KWO_MEMINT>(v.size()) : d0,
                        n_dim == 1 ? 1 : static_cast<KWO_MEMINT>(v.size()) / d0};
  // KWO_ARR_INI_NOP asks for no initial contents, so the loop has to fill every element. This is
  // why the dimensions must multiply to exactly v.size().
  auto *p = reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, n_dim, dims, KWO_ARR_INI_NOP, &t));
  for (long long x : v) *p++ = static_cast<KWO_LONG>(x);
  return t;
}

// (col, row) pairs as a [2, n] array.
KWO_VARIABLE *pairs(std::initializer_list<long long> v) { return longs(v, 2, 2); }

// Converts to double first, so one comparison serves every numeric type, and copies the numbers
// out so that the result does not depend on the temporary. A scalar has no array block and is read
// from value.d as one element.
std::vector<double> doubles_of(KWO_VARIABLE *v) {
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  KWO_MEMINT n = KWO_VarNElts(d);
  const double *p = (d->flags & VAR_ARRAY) ? reinterpret_cast<double *>(d->value.arr->data) : &d->value.d;
  return std::vector<double>(p, p + n);
}

// A scalar gives an empty list. The dimensions are read through value.arr, the plain array member;
// structure arrays are reached through value.s.arr instead, so they are not passed here.
std::vector<KWO_MEMINT> dims_of(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) return {};
  return std::vector<KWO_MEMINT>(v->value.arr->dim, v->value.arr->dim + v->value.arr->n_dim);
}

std::string cell_text(const TableModel &t, int64_t c, int64_t r) {
  char buf[256];
  TableCellFormat(&t, c, r, buf, sizeof buf);
  return buf;
}

// Counts what the model asks of the native side.
struct Recorder {
  // The counters are never reset within a test, also not by remake_expr, so expected counts add up
  // over all the calls made so far.
  int invalidates = 0, layouts = 0, fonts_made = 0, fonts_deleted = 0;
  // -1 means that no row height has been passed on yet.
  int last_row_height = -1;
  std::vector<TableEventPayload> events;
  std::vector<std::pair<int64_t, int64_t>> views;
};
// The entries are positional and must stay in the order in which TableToolkitOps declares its
// members. Each callback gets the fixture's Recorder as its context. The fixed answers 17 and 40
// differ from the fixture's own line height of 15, so WidthsAndHeights can tell whether a number
// came from the native side or from the model.
const TableToolkitOps kRecOps = {
    [](void *c) { static_cast<Recorder *>(c)->invalidates++; },
    [](void *c) { static_cast<Recorder *>(c)->layouts++; },
    [](void *c, int64_t col, int64_t row) { static_cast<Recorder *>(c)->views.emplace_back(col, row); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](void *, int64_t) { return 17; },
    [](void *c, int h) { static_cast<Recorder *>(c)->last_row_height = h; },
    [](void *c, const char *) -> void * {
      // The recorder's own address serves as a non-null font handle. All fonts thus share one
      // handle, and the tests tell them apart by name and by the counts.
      static_cast<Recorder *>(c)->fonts_made++;
      return c;
    },
    [](void *c, void *) { static_cast<Recorder *>(c)->fonts_deleted++; },
    [](void *c, const TableEventPayload *ev) { static_cast<Recorder *>(c)->events.push_back(*ev); },
    nullptr,
    [](void *) { return 40; },
};

// Fixture with one table model wired to a recorder. A test builds the model with make() or
// make_expr(), and TearDown releases it. A test that wants a second table must free the first and
// reset t to an empty TableModel, which remake_expr() does in one call.
class Table : public kwo_test::TempSession {
 protected:
  TableModel t;
  Recorder rec;
  // The model is freed while the recorder and the session still exist, because freeing may still
  // use both the values of the session and the callbacks.
  void TearDown() override {
    TableModelFree(&t);
    kwo_test::TempSession::TearDown();
  }
  // Size 0 leaves the size to the value, or to the 6 by 6 default without one. The character width
  // of 7 and line height of 15 are the base of the expected numbers in WidthsAndHeights, such as
  // 11 * 7 = 77.
  void make(KWO_VARIABLE *value, uint32_t flags = 0, int64_t xs = 0, int64_t ys = 0) {
    TableInitKw kw{};
    kw.value = value;
    kw.flags = flags;
    kw.xsize = xs;
    kw.ysize = ys;
    TableModelCreate(&t, kw);
    t.ops = &kRecOps;
    t.ctx = &rec;
    t.char_width = 7;
    t.line_height = 15;
  }
  // The expression is stored in a variable of the session first, so the model is created from a
  // named variable and not from a temporary.
  void make_expr(const std::string &expr, uint32_t flags = 0) {
    run("tbl_v = " + expr);
    make(var("TBL_V"), flags);
  }
  // The table given up and made again.
  void remake_expr(const std::string &expr, uint32_t flags = 0) {
    // Assigning a fresh TableModel also drops the options, the callbacks and the selection, so a
    // test has to set its options again. make() attaches the same recorder once more.
    TableModelFree(&t);
    t = TableModel{};
    make_expr(expr, flags);
  }
  // The columns of the stored value, which may differ from t.columns, the number shown: replacing
  // the whole value by a two-element vector leaves cols() at 2 and t.columns at 4.
  int64_t cols() {
    int64_t c, r;
    TableDataGetSize(&t.data, &c, &r);
    return c;
  }
  int64_t rows() {
    int64_t c, r;
    TableDataGetSize(&t.data, &c, &r);
    return r;
  }
};

// ---------------------------------------------------------------- data model and size

TEST_F(Table, DefaultValueIsSixBySixEmptyStrings) {
  make(nullptr);
  EXPECT_EQ(t.data.value->type, TYP_STRING);
  EXPECT_EQ(dims_of(t.data.value), (std::vector<KWO_MEMINT>{6, 6}));
  EXPECT_EQ(t.columns, 6);
  EXPECT_EQ(t.rows, 6);
  EXPECT_EQ(cell_text(t, 5, 5), "");
}

// The first dimension runs along the columns. In findgen(4,3) the cell at column 3, row 2 is
// element 3 + 2 * 4 = 11, and its value equals its index. One step past either size, or a negative
// index, gives a null address and no error; the type argument may be null.
TEST_F(Table, SizeAndCellAddressesFollowTheOrder) {
  make_expr("findgen(4,3)");
  EXPECT_EQ(cols(), 4);
  EXPECT_EQ(rows(), 3);
  int type;
  auto *last = reinterpret_cast<float *>(TableCellAddress(&t.data, 3, 2, &type));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(type, TYP_FLOAT);
  EXPECT_EQ(*last, 11.0f);
  EXPECT_EQ(TableCellAddress(&t.data, 4, 0, nullptr), nullptr);
  EXPECT_EQ(TableCellAddress(&t.data, 0, 3, nullptr), nullptr);
  EXPECT_EQ(TableCellAddress(&t.data, -1, 0, nullptr), nullptr);
}

// By default tags are columns and elements are rows, so element 4 of tag A, which holds 40, is the
// cell (0, 4). With kTableColumnMajor the same data is addressed as (4, 0) and the sizes swap from
// 3 by 5 to 5 by 3.
TEST_F(Table, StructureTablesSwapWithColumnMajor) {
  run("tbl_s = replicate({a:1L, b:2.5d, c:'x'}, 5) & tbl_s.a = lindgen(5)*10");
  make(var("TBL_S"));
  EXPECT_EQ(cols(), 3);
  EXPECT_EQ(rows(), 5);
  int type;
  EXPECT_EQ(*reinterpret_cast<KWO_LONG *>(TableCellAddress(&t.data, 0, 4, &type)), 40);
  EXPECT_EQ(type, TYP_LONG);
  // The old model must be released before the assignment overwrites its pointers.
  TableModelFree(&t);
  t = TableModel{};
  make(var("TBL_S"), kTableColumnMajor);
  EXPECT_EQ(cols(), 5);
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(*reinterpret_cast<KWO_LONG *>(TableCellAddress(&t.data, 4, 0, &type)), 40);
  EXPECT_EQ(cell_text(t, 2, 2), "x");
}

// ---------------------------------------------------------------- ranges against NumPy

TEST_F(Table, RangesMatchNumPySlicing) {
  // Each case is left, top, right, bottom with both ends included, while Python slices exclude the
  // end, hence the + 1. Case {1, 1, 2, 2} takes elements 8, 9, 15 and 16, which are 9, 10.5, 19.5
  // and 21. NumPy indexes the row first, so the slice of rows comes before that of columns.
  make_expr("findgen(7,5) * 1.5 - 3");
  struct R {
    int l, tp, r, b;
  } cases[] = {{0, 0, 0, 0}, {1, 1, 2, 2}, {2, 0, 6, 4}, {0, 3, 6, 4}, {3, 1, 3, 3}, {5, 2, 6, 2}};
  // float32 keeps the reference in the precision of the FLOAT table, so the comparison can be
  // exact.
  std::string script = "import numpy as np\na = (np.arange(35, dtype=np.float32).reshape(5, 7) * 1.5 - 3)\n";
  for (auto &c : cases)
    script += "print(' '.join(repr(float(x)) for x in a[" + std::to_string(c.tp) + ":" + std::to_string(c.b + 1) +
              ", " + std::to_string(c.l) + ":" + std::to_string(c.r + 1) + "].ravel()))\n";
  // The script prints one line for each case in the order of the table, and the loop below relies
  // on that to pair them up.
  std::istringstream ref(python(script));
  for (auto &c : cases) {
    std::string line;
    std::getline(ref, line);
    KWO_VARIABLE *got = TableGetRangeValue(&t, longs({c.l, c.tp, c.r, c.b}));
    EXPECT_EQ(doubles_of(got), numbers(line)) << c.l << " " << c.tp << " " << c.r << " " << c.b;
    // A single cell is left out because only its value matters here. For one column such as {3, 1,
    // 3, 3} the first dimension must still be there, with size 1.
    if (c.r > c.l || c.b > c.tp) {
      auto d = dims_of(got);
      ASSERT_GE(d.size(), 1u);
      EXPECT_EQ(d[0], c.r - c.l + 1);
    }
  }
}

// Two layers treat an oversized range differently: TableGetRangeValue refuses it, while
// TableReadRange cuts it to the value and complains only when nothing is left.
TEST_F(Table, WholeRangeIsACopyAndOversizeIsRefused) {
  make_expr("findgen(4,3)");
  KWO_VARIABLE *all = TableGetRangeValue(&t, longs({0, 0, 3, 2}));
  EXPECT_EQ(dims_of(all), (std::vector<KWO_MEMINT>{4, 3}));
  // The result must not share its data with the table, or changing what was read would change the
  // cells.
  EXPECT_NE(all->value.arr->data, t.data.value->value.arr->data);
  // jump_code answers the message code with which the call jumped out, or 0 when it returned
  // normally.
  EXPECT_EQ(jump_code([&] { TableGetRangeValue(&t, longs({1, 1, 99, 99})); }), KWO_M_WIDGET_TBLOUTOFRANGE);
  // Here the right column 1 lies before the left column 2. Such a reversed range is an error and
  // is not swapped.
  EXPECT_NE(jump_text([&] { TableGetRangeValue(&t, longs({2, 0, 1, 0})); }).find("USE_TABLE_SELECT value out of range."),
            std::string::npos);
  // The reader itself clips.
  KWO_VARIABLE *clipped = TableReadRange(&t.data, TableRange{2, 1, 1, 99, 99});
  // Columns 1 to 3 of rows 1 and 2 remain: 1 + 4 = 5 up to 7, then 1 + 8 = 9 up to 11.
  EXPECT_EQ(doubles_of(clipped), (std::vector<double>{5, 6, 7, 9, 10, 11}));
  // Column 4 is already past the last one, so clipping cannot save the range. The next line reads
  // the single cell (2, 1), which is 2 + 4 = 6.
  EXPECT_EQ(jump_code([&] { TableReadRange(&t.data, TableRange{1, 4, 0, 4, 0}); }), KWO_M_WIDGET_TBLOUTOFRANGE);
  EXPECT_EQ(doubles_of(TableReadRange(&t.data, TableRange{1, 2, 1, 2, 1})), (std::vector<double>{6}));
}

TEST_F(Table, StructureRanges) {
  run("tbl_s = replicate({a:1L, b:2.5d, c:'x'}, 5) & tbl_s.a = lindgen(5)*10 & tbl_s.c = string(lindgen(5))");
  make(var("TBL_S"));
  // One tag: a [n, 1] array of the tag's type.
  KWO_VARIABLE *one = TableGetRangeValue(&t, longs({0, 1, 0, 3}));
  // A single tag can be returned as a plain array, so no structure is built. Rows 1 to 3 of tag A
  // hold 10, 20 and 30.
  EXPECT_EQ(one->type, TYP_LONG);
  EXPECT_EQ(dims_of(one), (std::vector<KWO_MEMINT>{3, 1}));
  EXPECT_EQ(doubles_of(one), (std::vector<double>{10, 20, 30}));
  // Two tags: an anonymous structure of those tags.
  KWO_VARIABLE *two = TableGetRangeValue(&t, longs({1, 0, 2, 1}));
  ASSERT_EQ(two->type, TYP_STRUCT);
  KWO_STRUCTDEF *def = two->value.s.sdef;
  // A part of the tags needs a new definition. It keeps the tag names, has no name of its own, and
  // gets one element for each of the rows 0 and 1.
  EXPECT_EQ(def->ntags, 2);
  EXPECT_STREQ(def->tags[0].id->name, "B");
  EXPECT_EQ(def->id, nullptr);
  EXPECT_EQ(two->value.s.arr->n_elts, 2);
  // All tags: the value's own definition.
  KWO_VARIABLE *all = TableGetRangeValue(&t, longs({0, 2, 2, 3}));
  // With all tags the definition pointer itself is reused, so the result has the same structure
  // type as the table's value.
  EXPECT_EQ(all->value.s.sdef, t.data.value->value.s.sdef);
  const auto *s = reinterpret_cast<KWO_STRING *>(all->value.s.arr->data + def->length * 0 +
                                                 t.data.value->value.s.sdef->tags[2].offset);
  EXPECT_NE(s->s, nullptr);
}

TEST_F(Table, DisjointCellsValue) {
  make_expr("indgen(3,3)");
  t.options |= kTableOptDisjoint;
  KWO_VARIABLE *v = TableGetCellsValue(&t, pairs({2, 0, 0, 2, 1, 1}));
  EXPECT_EQ(v->type, TYP_INT);
  // The values come in the order of the request, not in table order: with indgen(3,3), cell (2, 0)
  // is 2, (0, 2) is 6 and (1, 1) is 4.
  EXPECT_EQ(doubles_of(v), (std::vector<double>{2, 6, 4}));
  EXPECT_EQ(jump_code([&] { TableGetCellsValue(&t, pairs({3, 0})); }), KWO_M_WIDGET_TBLOUTOFRANGE);
  TableModelFree(&t);
  t = TableModel{};
  run("tbl_s = replicate({a:1L, b:'q'}, 2)");
  make(var("TBL_S"));
  t.options |= kTableOptDisjoint;
  // The cells of a structure table may differ in type, so the answer is one structure with a tag
  // per requested cell, named by its position. Tag "0" is the string cell (1, 0) and tag "1" the
  // LONG cell (0, 1).
  KWO_VARIABLE *s = TableGetCellsValue(&t, pairs({1, 0, 0, 1}));
  ASSERT_EQ(s->type, TYP_STRUCT);
  EXPECT_EQ(s->value.s.sdef->ntags, 2);
  EXPECT_STREQ(s->value.s.sdef->tags[0].id->name, "0");
  EXPECT_EQ(s->value.s.sdef->tags[0].var.type, TYP_STRING);
  EXPECT_EQ(s->value.s.sdef->tags[1].var.type, TYP_LONG);
}

// ---------------------------------------------------------------- writing

TEST_F(Table, WritesRectanglesCellsAndWholeValues) {
  // The array is 2 by 2 but the range is 3 columns wide. Only the cells that have a source element
  // are written, so 1 and 2 land in columns 1 and 2 of row 1, 3 and 4 in row 2, and column 3 keeps
  // its zeros.
  make_expr("fltarr(4,3)");
  TableSetValue(&t, longs({1, 2, 3, 4}, 2, 2), longs({1, 1, 3, 2}));
  EXPECT_EQ(doubles_of(t.data.value), (std::vector<double>{0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4, 0}));
  EXPECT_EQ(t.data.value->type, TYP_FLOAT) << "converted to the table's type";
  // A scalar goes into the first cell only.
  TableSetValue(&t, KWO_GettmpLong(9), longs({2, 0, 3, 1}));
  EXPECT_EQ(doubles_of(t.data.value)[2], 9);
  EXPECT_EQ(doubles_of(t.data.value)[3], 0);
  // A structure is no value for a plain table's cells; nothing changes.
  run("tbl_st = {a:1}");
  // The snapshot shows that both ways in, TableSetValue and TableWriteRange, refuse the structure
  // before they touch any cell.
  std::vector<double> before = doubles_of(t.data.value);
  EXPECT_NE(jump_code([&] { TableSetValue(&t, var("TBL_ST"), longs({0, 0, 1, 1})); }), 0);
  EXPECT_NE(jump_code([&] { TableWriteRange(&t.data, TableRange{1, 0, 0, 0, 0}, var("TBL_ST")); }), 0);
  EXPECT_EQ(doubles_of(t.data.value), before);
  // Whole table: replaced, type and shape of the new value.
  TableSetValue(&t, longs({5, 6}), nullptr);
  EXPECT_EQ(t.data.value->type, TYP_LONG);
  EXPECT_EQ(cols(), 2);
  EXPECT_EQ(t.columns, 4) << "the shown size stays";
  // Without a range the value would replace the whole table, and a scalar is refused there. With a
  // range, as above, it is accepted.
  EXPECT_EQ(jump_code([&] { TableSetValue(&t, KWO_GettmpLong(1), nullptr); }), KWO_M_WIDGET_BADTBLVALUE);
  EXPECT_NE(jump_text([&] { TableSetValue(&t, KWO_GettmpLong(1), nullptr); })
                .find("Scalar value NOT supported for table widget."),
            std::string::npos);
  // Disjoint: element i to cell i.
  t.options |= kTableOptDisjoint;
  TableSetValue(&t, longs({7, 8, 99}), pairs({1, 0, 0, 0}));
  // Element 0 (7) goes to cell (1, 0) and element 1 (8) to cell (0, 0), which gives 8, 7 in
  // storage order. The third element, 99, has no cell and is ignored.
  EXPECT_EQ(doubles_of(t.data.value), (std::vector<double>{8, 7}));
}

// Each cell is converted to the type of its own tag. The array's first row, 1 and 2, fills tags B
// and C of element 1, and its second row, 3 and 4, those of element 2.
TEST_F(Table, WritesIntoStructureRows) {
  run("tbl_s = replicate({a:0L, b:0.0, c:''}, 4)");
  make(var("TBL_S"));
  TableSetValue(&t, longs({1, 2, 3, 4}, 2, 2), longs({1, 1, 2, 2}));
  KWO_VARIABLE *got = TableGetRangeValue(&t, longs({1, 0, 2, 3}));
  KWO_STRUCTDEF *def = got->value.s.sdef;
  // The range was read from row 0 on, so element 1 of the result is table row 1. Its tag 0 is B,
  // because column A was not requested.
  auto *e1 = got->value.s.arr->data + def->length;
  EXPECT_EQ(*reinterpret_cast<float *>(e1 + def->tags[0].offset), 1.0f);
  EXPECT_STREQ(reinterpret_cast<KWO_STRING *>(e1 + def->tags[1].offset)->s, "           2") << "as STRING(2L)";
  auto *e2 = got->value.s.arr->data + 2 * def->length;
  EXPECT_EQ(*reinterpret_cast<float *>(e2 + def->tags[0].offset), 3.0f);
  char buf[64];
  TableCellFormat(&t, 2, 2, buf, sizeof buf);
  // Text cells keep their leading blanks, unlike numbers, whose cell text starts at the first
  // character of the number.
  EXPECT_STREQ(buf, "           4");
}

TEST_F(Table, WholeTableScalarAndColumnMajorRectangles) {
  make_expr("findgen(2,2)");
  // At this level a scalar may replace the whole value, which TableSetValue refuses. The return
  // value 1 reports that something was stored.
  EXPECT_EQ(TableWriteRange(&t.data, TableRange{2, 0, 0, 1, 1}, KWO_GettmpLong(7)), 1);
  EXPECT_EQ(t.data.value->type, TYP_LONG);
  EXPECT_EQ(dims_of(t.data.value), (std::vector<KWO_MEMINT>{1})) << "a scalar becomes a one-element vector";
  // The value is now one element wide, so column 1 lies outside it. The call answers 0 and does
  // not jump.
  EXPECT_EQ(TableWriteRange(&t.data, TableRange{1, 1, 0, 1, 0}, KWO_GettmpLong(3)), 0) << "outside: nothing stored";
  TableModelFree(&t);
  t = TableModel{};
  // Column-major structure table: columns are elements, rows are tags; a
  // rectangle written there reaches exactly its own cells.
  run("tbl_s = replicate({a:0L, b:0L, c:0L}, 4)");
  make(var("TBL_S"), kTableColumnMajor);
  // The first dimension of the array runs along the tags, which are rows here. So 1 and 2 go down
  // column 1 in rows 1 and 2, and 3 and 4 go down column 2, the transpose of what a plain table
  // would show.
  TableSetValue(&t, longs({1, 2, 3, 4}, 2, 2), longs({1, 1, 2, 2}));
  std::string got;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 4; c++) got += cell_text(t, c, r) + (c == 3 ? ";" : ",");
  EXPECT_EQ(got, "0,0,0,0;0,1,3,0;0,2,4,0;");
}

// ---------------------------------------------------------------- insert and delete against NumPy

TEST_F(Table, InsertAndDeleteMatchNumPy) {
  // Runs four edits in a row, so each works on the result of the one before, and mirrors them in
  // NumPy. The columns go from 5 to 7 to 5 and the rows from 4 to 5 to 3.
  make_expr("findgen(5,4)");
  // The two new columns go before column 1, the left edge of the range. The row insert after it
  // has no range and therefore appends at the bottom.
  TableInsertColumns(&t, 2, longs({1, 0, 1, 0}));
  EXPECT_EQ(t.columns, 7);
  TableInsertRows(&t, 1, nullptr);
  EXPECT_EQ(t.rows, 5);
  t.options |= kTableOptDisjoint;
  // Only the column of each pair counts, and column 4 is named twice but deleted once: 7 - 2 = 5.
  TableDeleteColumns(&t, pairs({4, 0, 0, 2, 4, 3}));
  EXPECT_EQ(t.columns, 5);
  // The option decides how the array is read: as (col, row) pairs when set, as left, top, right,
  // bottom when clear. It must match the form passed to the next call.
  t.options &= ~kTableOptDisjoint;
  TableDeleteRows(&t, longs({0, 1, 0, 2}));
  EXPECT_EQ(t.rows, 3);
  std::string ref = python(
      "import numpy as np\n"
      "a = np.arange(20, dtype=float).reshape(4, 5)\n"
      "a = np.insert(a, [1, 1], 0, axis=1)\n"
      "a = np.insert(a, a.shape[0], 0, axis=0)\n"
      "a = np.delete(a, [0, 4], axis=1)\n"
      "a = np.delete(a, [1, 2], axis=0)\n"
      "print(a.shape[1], a.shape[0])\n"
      "print(' '.join(repr(float(x)) for x in a.ravel()))\n");
  std::vector<double> r = numbers(ref);
  // The first two numbers are the size and the rest are the cells. An empty script output has to
  // stop the test here, before the elements are indexed.
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(dims_of(t.data.value), (std::vector<KWO_MEMINT>{static_cast<KWO_MEMINT>(r[0]),
                                                            static_cast<KWO_MEMINT>(r[1])}));
  EXPECT_EQ(doubles_of(t.data.value), std::vector<double>(r.begin() + 2, r.end()));
}

TEST_F(Table, DeletedStringsAreFreed) {
  make_expr("replicate(string(replicate(120b, 500)), 4, 3)");
  KWO_MEM_COUNTERS before, after;
  // The counters are read directly around the delete, so the difference is due to that call.
  KWO_MemGetCounters(&before);
  TableDeleteColumns(&t, longs({1, 0, 2, 0}));
  KWO_MemGetCounters(&after);
  EXPECT_EQ(t.columns, 2);
  EXPECT_EQ(dims_of(t.data.value), (std::vector<KWO_MEMINT>{2, 3}));
  EXPECT_GE(before.in_use - after.in_use, 6u * 500u) << "six strings of 500 characters went";
  // Element 3 of the 2 by 3 result is column 1 of row 1, which was column 3 before the delete. Its
  // full length shows that the remaining strings moved over intact.
  EXPECT_EQ(std::strlen(reinterpret_cast<KWO_STRING *>(t.data.value->value.arr->data)[3].s), 500u);
}

// Columns are tags, and the definition fixes their number. Inserting or deleting them leaves a
// message in KWO_MessageLastError and returns without a jump, with the table unchanged. Rows are
// elements and can grow and shrink.
TEST_F(Table, StructureTablesGrowOnlyAlongElements) {
  run("tbl_s = replicate({a:7L, b:'s'}, 3)");
  make(var("TBL_S"));
  TableInsertColumns(&t, 2, nullptr);
  EXPECT_EQ(KWO_MessageLastError()->code, KWO_M_WIDGET_BADTBLINSERT);
  EXPECT_EQ(t.columns, 2);
  EXPECT_EQ(cols(), 2);
  TableInsertRows(&t, 2, longs({0, 1, 0, 1}));
  // Two elements are put before row 1, so old row 0 stays, rows 1 and 2 are new and old rows 1 and
  // 2 become 3 and 4.
  EXPECT_EQ(rows(), 5);
  EXPECT_EQ(cell_text(t, 0, 0), "7");
  EXPECT_EQ(cell_text(t, 0, 1), "0") << "inserted elements are zero";
  EXPECT_EQ(cell_text(t, 1, 2), "");
  EXPECT_EQ(cell_text(t, 0, 3), "7");
  TableDeleteColumns(&t, longs({0, 0, 0, 0}));
  EXPECT_EQ(KWO_MessageLastError()->code, KWO_M_WIDGET_BADTBLDELETE);
  TableDeleteRows(&t, longs({0, 0, 1, 1}));
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(jump_code([&] { TableInsertColumns(&t, 1, longs({9, 0, 9, 0})); }), 0) << "refused before any check";
}

// With its last column gone the model keeps a null value and zero columns. Every reader has to
// cope with that state, and a later TableSetValue has to be able to leave it, even when it is
// given a range.
TEST_F(Table, DeletingEveryColumnLeavesNoValue) {
  make_expr("['a', 'b']");
  TableDeleteColumns(&t, longs({0, 0, 1, 0}));
  EXPECT_EQ(t.columns, 0);
  EXPECT_EQ(t.data.value, nullptr);
  EXPECT_EQ(cell_text(t, 0, 0), "");
  EXPECT_EQ(TableGetRangeValue(&t, nullptr)->type, TYP_UNDEFINED) << "reads give an empty temporary";
  TableDeleteColumns(&t, longs({0, 0, 0, 0}));
  EXPECT_EQ(KWO_MessageLastError()->code, KWO_M_WIDGET_BADTBLDELETE) << "no columns left to delete";
  // A new value can be set again.
  TableSetValue(&t, longs({1, 2}), longs({0, 0, 1, 0}));
  EXPECT_EQ(doubles_of(t.data.value), (std::vector<double>{1, 2}));
}

TEST_F(Table, InsertPositionIsChecked) {
  make_expr("findgen(3,3)");
  // The table has rows 0 to 2, so row 5 is no place to insert before. The delete on the next line
  // names columns 1 to 3, and one column outside is enough to refuse it as a whole.
  EXPECT_EQ(jump_code([&] { TableInsertRows(&t, 1, longs({0, 5, 0, 5})); }), KWO_M_WIDGET_TBLOUTOFRANGE);
  EXPECT_EQ(jump_code([&] { TableDeleteColumns(&t, longs({1, 0, 3, 0})); }), KWO_M_WIDGET_TBLOUTOFRANGE);
  t.options |= kTableOptDisjoint;
  TableSelectionClear(&t.sel);
  EXPECT_EQ(jump_code([&] { TableDeleteColumns(&t, nullptr); }), KWO_M_WIDGET_TBLOUTOFRANGE)
      << "an empty disjoint selection lists [-1, -1]";
}

// Labels are tied to the lines they name. Two columns inserted before column 1 get empty labels,
// and "b" moves from index 1 to 3.
TEST_F(Table, LabelsFollowInserts) {
  make_expr("findgen(3,2)");
  run("tbl_l = ['a', 'b', 'c']");
  TableSetColumnLabels(&t, var("TBL_L"), kTableColLabelsArray);
  char buf[32];
  TableColumnLabelText(&t, 1, buf, sizeof buf);
  EXPECT_STREQ(buf, "b");
  TableRowLabelText(&t, 1, buf, sizeof buf);
  EXPECT_STREQ(buf, "1") << "without labels the number";
  TableInsertColumns(&t, 2, longs({1, 0, 1, 0}));
  ASSERT_NE(t.col_labels, nullptr);
  EXPECT_EQ(t.col_labels->value.arr->n_elts, 5);
  const char *want[] = {"a", "", "", "b", "c"};
  for (int i = 0; i < 5; i++) {
    TableColumnLabelText(&t, i, buf, sizeof buf);
    EXPECT_STREQ(buf, want[i]) << i;
  }
  TableSetColumnLabels(&t, var("TBL_L"), 0);
  // Without kTableColLabelsArray the passed array is not used: the headers are marked blank and
  // the in-use bit is cleared.
  EXPECT_EQ(t.label_flags & (kLabelColInUse | kLabelColBlank), kLabelColBlank);
  TableColumnLabelText(&t, 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  // Stays null through the test and serves below as the null pointer that the label vector is
  // compared with.
  KWO_VARIABLE *lv = nullptr;
  run("tbl_l2 = ['x', 'y']");
  TableSetRowLabels(&t, var("TBL_L2"), kTableRowLabelsArray);
  TableLabelsResize(&t.row_labels, 4, 1);
  ASSERT_NE(t.row_labels, nullptr);
  EXPECT_EQ(t.row_labels->value.arr->n_elts, 5) << "an insert past the end lengthens the vector to reach it";
  EXPECT_STREQ(reinterpret_cast<KWO_STRING *>(t.row_labels->value.arr->data)[1].s, "y");
  // Five labels less five leave none, so the vector is freed and the caller's pointer is set to
  // null.
  TableLabelsResize(&t.row_labels, 0, -5);
  EXPECT_EQ(t.row_labels, lv) << "a label vector shorter than 1 goes";
}

// ---------------------------------------------------------------- cell text

TEST_F(Table, DefaultFormatsMatchPythonPercentFormatting) {
  // Each row pairs an array with the printf conversion that its type uses by default. The # flag
  // keeps trailing zeros, so the FLOAT 1.5 shows as 1.50000 with six significant digits. The
  // integer rows include the ends of their ranges, where a wrong sign or width would show.
  struct C {
    const char *expr, *py;
  } cases[] = {
      {"[1.5, -2.25e-7, 123456.7, 3e20]", "['%#13.6g' % x for x in [1.5, -2.25e-7, 123456.7, 3e20]]"},
      {"[1.5d, -1d-300, 2d/3, 12345678901d]", "['%#16.8g' % x for x in [1.5, -1e-300, 2.0/3, 12345678901.0]]"},
      {"[0b, 7b, 255b]", "['%4d' % x for x in [0, 7, 255]]"},
      {"[-32768, 5, 32767]", "['%8d' % x for x in [-32768, 5, 32767]]"},
      {"[-2147483647L, 42L]", "['%12d' % x for x in [-2147483647, 42]]"},
      {"[0u, 65535u]", "['%8d' % x for x in [0, 65535]]"},
      {"[4294967295ul, 1ul]", "['%12d' % x for x in [4294967295, 1]]"},
      {"[-9223372036854775807ll, 9223372036854775807ll]",
       "['%22d' % x for x in [-9223372036854775807, 9223372036854775807]]"},
      {"[18446744073709551615ull, 3ull]", "['%22d' % x for x in [18446744073709551615, 3]]"},
  };
  std::string script = "import sys\n";
  // The cell text comes without the padding of the field width, so the reference is stripped on
  // the left as well.
  for (auto &c : cases) script += "print('|'.join(s.lstrip(' \\t') for s in " + std::string(c.py) + "))\n";
  std::istringstream ref(python(script));
  for (auto &c : cases) {
    std::string line;
    std::getline(ref, line);
    run(std::string("tbl_v = ") + c.expr);
    // On the first pass no table has been made yet, so TableModelFree also has to accept an
    // untouched model.
    TableModelFree(&t);
    t = TableModel{};
    make(var("TBL_V"));
    std::string got;
    for (int64_t i = 0; i < cols(); i++) got += (i ? "|" : "") + cell_text(t, i, 0);
    EXPECT_EQ(got, line) << c.expr;
  }
}

TEST_F(Table, NonFiniteAndComplexText) {
  make_expr("[!values.f_infinity, -!values.f_infinity, !values.f_nan]");
  // FLOAT infinities are written "Inf" and DOUBLE ones "Infinity", so the type of the value
  // decides the spelling.
  EXPECT_EQ(cell_text(t, 0, 0), "Inf");
  EXPECT_EQ(cell_text(t, 1, 0), "-Inf");
  EXPECT_EQ(cell_text(t, 2, 0), "NaN");
  remake_expr("[!values.d_nan, -!values.d_infinity, !values.d_infinity, -!values.d_nan]");
  EXPECT_EQ(cell_text(t, 0, 0), "NaN");
  EXPECT_EQ(cell_text(t, 1, 0), "-Infinity");
  EXPECT_EQ(cell_text(t, 2, 0), "Infinity");
  // Negating a NaN flips its sign bit, and the text shows that sign.
  EXPECT_EQ(cell_text(t, 3, 0), "-NaN");
  remake_expr("[complex(1, 2)]");
  std::string c = cell_text(t, 0, 0);
  // Only the opening parenthesis and the digits of both parts are checked, so the spacing and the
  // separator are left open.
  EXPECT_EQ(c.front(), '(');
  EXPECT_NE(c.find("1.00000"), std::string::npos);
  EXPECT_NE(c.find("2.00000"), std::string::npos);
}

TEST_F(Table, FormatsWholeRepeatedAndPerCell) {
  make_expr("[[1.5, 2.5, 3.5]]");
  run("tbl_f = ['(F6.2)', '(E10.2)']");
  TableSetFormat(&t, var("TBL_F"), nullptr);
  // Two formats for three columns: cells 0 and 1 use their own, and cell 2 falls back to the
  // default.
  EXPECT_EQ(cell_text(t, 0, 0), "1.50");
  EXPECT_EQ(cell_text(t, 1, 0), "2.50E+00");
  EXPECT_EQ(cell_text(t, 2, 0), "3.50000") << "beyond the format array: the default";
  t.options |= kTableOptRepeatFormat;
  // With the repeat option the formats cycle, so cell 2 takes format 2 mod 2 = 0, which is (F6.2).
  EXPECT_EQ(cell_text(t, 2, 0), "3.50");
  t.options &= ~kTableOptRepeatFormat;
  // The edit text never uses the format.
  char buf[64];
  TableCellEditText(&t, 0, 0, buf, sizeof buf);
  EXPECT_STREQ(buf, "1.50000");
  // One cell of the format array.
  KWO_VARIABLE *f = KWO_StrToSTRING("(I4)");
  TableSetFormat(&t, f, longs({1, 0, 1, 0}));
  // The integer format shows 2.5 as 2 by dropping the fraction; the stored value is not changed.
  EXPECT_EQ(cell_text(t, 1, 0), "2");
  // A range on a scalar format is refused.
  TableSetFormat(&t, KWO_StrToSTRING("(F5.1)"), nullptr);
  EXPECT_EQ(cell_text(t, 2, 0), "3.5");
  EXPECT_NE(jump_text([&] { TableSetFormat(&t, KWO_StrToSTRING("(I2)"), longs({0, 0, 0, 0})); })
                .find("Unable to set format for table widget."),
            std::string::npos);
  // A format the engine refuses shows nothing and keeps the session.
  TableSetFormat(&t, KWO_StrToSTRING("(Q9)"), nullptr);
  EXPECT_EQ(cell_text(t, 0, 0), "");
}

TEST_F(Table, ParsingTypedText) {
  make_expr("[5L]");
  // Leading blanks and a comma are skipped before the number. A non-zero return means that the
  // text was stored.
  EXPECT_NE(TableCellParse(&t, 0, 0, "  ,42"), 0);
  EXPECT_EQ(cell_text(t, 0, 0), "42");
  EXPECT_EQ(TableCellParse(&t, 0, 0, "abc"), 0);
  EXPECT_EQ(cell_text(t, 0, 0), "42") << "text that does not convert changes nothing";
  EXPECT_NE(TableCellParse(&t, 0, 0, ""), 0);
  EXPECT_EQ(cell_text(t, 0, 0), "0") << "nothing typed stores 0";
  EXPECT_EQ(TableCellParse(&t, 1, 0, "3"), 0) << "outside the value";
  // The cases sit on both sides of each type's limits. A number one past the limit must be refused
  // and leave the 0 in place, not wrap around: 256 in a byte cell would otherwise become 0 and
  // 40000 in an INT cell a negative number. Text cells take the string as it is, with its leading
  // blanks.
  struct P {
    const char *expr, *text;
    bool ok;
    const char *shown;
  } cases[] = {
      {"[0ll]", "9223372036854775807", true, "9223372036854775807"},
      {"[0ll]", "-9223372036854775808", true, "-9223372036854775808"},
      {"[0ll]", "9223372036854775808", false, "0"},
      {"[0ull]", "18446744073709551615", true, "18446744073709551615"},
      {"[0ull]", "18446744073709551616", false, "0"},
      {"[0ull]", "-1", false, "0"},
      {"[0L]", "2147483648", false, "0"},
      {"[0]", "40000", false, "0"},
      {"[0u]", "65535", true, "65535"},
      {"[0b]", "256", false, "0"},
      {"[0b]", "255", true, "255"},
      {"[0.0]", "1e39", false, "0.00000"},
      {"[0.0]", "2.5d1", true, "25.0000"},
      {"[0d]", "Infinity", true, "Infinity"},
      {"['a']", "  spaced", true, "  spaced"},
  };
  for (auto &c : cases) {
    remake_expr(c.expr);
    EXPECT_EQ(TableCellParse(&t, 0, 0, c.text) != 0, c.ok) << c.expr << " " << c.text;
    EXPECT_EQ(cell_text(t, 0, 0), c.shown) << c.expr << " " << c.text;
  }
}

TEST_F(Table, CalendarNamesReachTheFormats) {
  make_expr("[2458910.0d]");  // 1 March 2020
  // No names have been set yet, so the format uses the built-in English month name, cut to three
  // letters.
  TableSetFormat(&t, KWO_StrToSTRING("(C(CMoA))"), nullptr);
  EXPECT_EQ(cell_text(t, 0, 0), "Mar");
  run("tbl_ap = ['vorm', 'nachm']");
  run("tbl_mo = 'm' + strtrim(indgen(12), 2)");
  TableSetCalendarNames(&t.data, var("TBL_AP"), nullptr, var("TBL_MO"));
  // A null argument sets no names: the two AM/PM strings are stored, while days stays null.
  ASSERT_NE(t.data.am_pm, nullptr);
  EXPECT_STREQ(t.data.am_pm[1].s, "nachm");
  EXPECT_EQ(t.data.days, nullptr);
  // Months count from 0 in the list, so March is element 2.
  EXPECT_EQ(cell_text(t, 0, 0), "m2");
  run("tbl_mo = 'x' + strtrim(indgen(12), 2)");
  TableSetCalendarNames(&t.data, nullptr, nullptr, var("TBL_MO"));
  EXPECT_EQ(cell_text(t, 0, 0), "x2") << "replaced, not appended";
}

// ---------------------------------------------------------------- blank cells

TEST_F(Table, BlankCellsWholeAndPartial) {
  make_expr("findgen(3,3)");
  TableSetBlank(&t, 1, nullptr);
  EXPECT_EQ(cell_text(t, 2, 2), "");
  // Clears the blank state of columns 0 and 1 in row 0 only. Their values were kept while blank,
  // so 1.00000 comes back.
  TableSetBlank(&t, 0, longs({0, 0, 1, 0}));
  EXPECT_EQ(cell_text(t, 1, 0), "1.00000");
  EXPECT_EQ(cell_text(t, 2, 0), "");
  EXPECT_EQ(t.some_blank, 1) << "un-blanking some cells keeps the flag";
  TableSetBlank(&t, 0, nullptr);
  EXPECT_EQ(t.some_blank, 0);
  EXPECT_EQ(cell_text(t, 2, 2), "8.00000");
  // The range ends at column 3 of a table with columns 0 to 2, and it is refused for blanking as
  // it is for reading.
  EXPECT_EQ(jump_code([&] { TableSetBlank(&t, 1, longs({0, 0, 3, 0})); }), KWO_M_WIDGET_TBLOUTOFRANGE);
}

// Follows two blank cells through three edits. (1, 1) and (3, 2) become (2, 1) and (4, 2) when a
// column is put before column 0, then (2, 3) and (4, 4) when two rows are put before row 1.
// Deleting column 2 removes the first and moves the second to (3, 4).
TEST_F(Table, BlankCellsMoveWithInsertAndDelete) {
  make_expr("findgen(4,4)");
  t.options |= kTableOptDisjoint;
  TableSetBlank(&t, 1, pairs({1, 1, 3, 2}));
  TableInsertColumns(&t, 1, pairs({0, 0}));
  EXPECT_TRUE(TableCellIsBlank(&t, 2, 1));
  EXPECT_FALSE(TableCellIsBlank(&t, 1, 1));
  EXPECT_EQ(cell_text(t, 2, 1), "") << "the blank cell and its value moved together";
  EXPECT_EQ(cell_text(t, 1, 1), "4.00000");
  EXPECT_EQ(cell_text(t, 0, 1), "0.00000");
  TableInsertRows(&t, 2, pairs({0, 1}));
  EXPECT_TRUE(TableCellIsBlank(&t, 2, 3));
  EXPECT_TRUE(TableCellIsBlank(&t, 4, 4));
  TableDeleteColumns(&t, pairs({2, 0}));
  EXPECT_TRUE(TableCellIsBlank(&t, 3, 4)) << "cells right of the deleted column move left";
  EXPECT_FALSE(TableCellIsBlank(&t, 2, 3)) << "the deleted column's node went";
  EXPECT_EQ(t.blank->size(), 1u);
}

TEST_F(Table, KeysDoNotCollideInHugeTables) {
  // Only the size matters here: no value, no per-cell stores. With 2^20
  // columns, c + r * columns + 1 cut to 32 bits gives (5, 4096) and (5, 0)
  // one key.
  t.columns = 1 << 20;
  // The sizes are set directly and nothing is allocated for the cells, so this works only for
  // calls that need neither the value nor the attributes.
  t.rows = 8192;
  t.options = kTableOptDisjoint;
  int64_t c1 = 5, r1 = 4096, c2 = 5, r2 = 0;
  // Checks the premise of the test: 4096 * 2^20 is 2^32, which vanishes when cut to 32 bits. If
  // the sizes are changed so that the two keys differ, the checks below prove nothing.
  ASSERT_EQ(static_cast<uint32_t>(c1 + r1 * t.columns + 1), static_cast<uint32_t>(c2 + r2 * t.columns + 1));
  TableSetBlank(&t, 1, pairs({c1, r1}));
  EXPECT_TRUE(TableCellIsBlank(&t, c1, r1));
  EXPECT_FALSE(TableCellIsBlank(&t, c2, r2));
  TableSelectionClear(&t.sel);
  TableSetSelectionValue(&t, pairs({c1, r1}));
  EXPECT_TRUE(TableCellIsSelected(&t, &t.sel, c1, r1));
  EXPECT_FALSE(TableCellIsSelected(&t, &t.sel, c2, r2));
  KWO_VARIABLE *s = TableGetSelection(&t);
  EXPECT_EQ(doubles_of(s), (std::vector<double>{static_cast<double>(c1), static_cast<double>(r1)}));
}

// ---------------------------------------------------------------- selection

TEST_F(Table, RectangleSelection) {
  make_expr("findgen(4,5)");
  // A new table starts with cell (0, 0) selected, so the tests clear the selection before they set
  // their own.
  EXPECT_EQ(doubles_of(TableGetSelection(&t)), (std::vector<double>{0, 0, 0, 0}));
  TableSelectionClear(&t.sel);
  // A left edge of -1 selects whole rows, here 2 and 3. TableGetSelection answers real cells, so
  // the result spans columns 0 to 3. The last argument of TableLineIsSelected is 1 for rows and 0
  // for columns.
  TableSetSelectionValue(&t, longs({-1, 2, 0, 3}));
  EXPECT_TRUE(TableLineIsSelected(&t, 0, 2, 1));
  EXPECT_TRUE(TableLineIsSelected(&t, 0, 3, 1));
  EXPECT_FALSE(TableLineIsSelected(&t, 0, 1, 1));
  EXPECT_EQ(doubles_of(TableGetSelection(&t)), (std::vector<double>{0, 2, 3, 3}));
  EXPECT_TRUE(TableCellIsSelected(&t, &t.sel, 3, 3));
  TableSelectionClear(&t.sel);
  // A top edge of -1 selects whole columns in the same way: columns 1 and 2 come back with rows 0
  // to 4.
  TableSetSelectionValue(&t, longs({1, -1, 2, 0}));
  EXPECT_TRUE(TableLineIsSelected(&t, 2, 0, 0));
  EXPECT_EQ(doubles_of(TableGetSelection(&t)), (std::vector<double>{1, 0, 2, 4}));
  TableSelectionClear(&t.sel);
  // All four values at -1 mean no selection, and they are read back unchanged.
  TableSetSelectionValue(&t, longs({-1, -1, -1, -1}));
  EXPECT_EQ(doubles_of(TableGetSelection(&t)), (std::vector<double>{-1, -1, -1, -1}));
  EXPECT_FALSE(TableCellIsSelected(&t, &t.sel, 0, 0));
}

TEST_F(Table, DisjointSelection) {
  make_expr("findgen(3,4)");
  t.options |= kTableOptDisjoint;
  TableSelectionClear(&t.sel);
  TableSetSelectionValue(&t, pairs({1, 1, -1, 3}));
  // The pair (-1, 3) stands for row 3 and is expanded to its three cells, so one cell and one row
  // give four pairs.
  EXPECT_EQ(doubles_of(TableGetSelection(&t)), (std::vector<double>{1, 1, 0, 3, 1, 3, 2, 3}));
  EXPECT_EQ(dims_of(TableGetSelection(&t)), (std::vector<KWO_MEMINT>{2, 4}));
  TableShowSelection(&t);
  ASSERT_EQ(rec.views.size(), 1u);
  // The smallest column and the smallest row are taken separately: column 0 comes from row 3 and
  // row 1 from cell (1, 1). The position shown therefore need not be a selected cell itself.
  EXPECT_EQ(rec.views[0], (std::pair<int64_t, int64_t>{0, 1}));
  TableSelectionClear(&t.sel);
  // The pair (-1, -1) empties the selection, including cell (2, 0) from the pair before it.
  TableSetSelectionValue(&t, pairs({2, 0, -1, -1}));
  TableShowSelection(&t);
  EXPECT_EQ(rec.views.size(), 1u) << "nothing to show";
  auto empty = TableGetSelection(&t);
  EXPECT_EQ(doubles_of(empty), (std::vector<double>{-1, -1}));
  EXPECT_EQ(dims_of(empty), (std::vector<KWO_MEMINT>{2, 1}));
  // A column: its node and every cell.
  TableSetSelectionValue(&t, pairs({2, -1}));
  EXPECT_TRUE(TableLineIsSelected(&t, 2, 0, 0));
  EXPECT_EQ(doubles_of(TableGetSelection(&t)), (std::vector<double>{2, 0, 2, 1, 2, 2, 2, 3}));
}

TEST_F(Table, SelectionValueErrors) {
  make_expr("findgen(3,3)");
  // The values are given as functions so that each temporary is made just before its use.
  struct E {
    int disjoint;
    KWO_VARIABLE *(*value)();
    int code;
  } cases[] = {
      {0, [] { return KWO_StrToSTRING("x"); }, KWO_M_WIDGET_BADGRIDDIMS},
      {0, [] { return KWO_GettmpLong(1); }, KWO_M_NOTARRAY},
      {0, [] { return longs({0, 0, 1}); }, KWO_M_EZ_TYPERR},
      {0, [] { return longs({0, 0, 3, 0}); }, KWO_M_WIDGET_TBLOUTOFRANGE},
      {0, [] { return longs({1, 0, 0, 0}); }, KWO_M_WIDGET_TBLOUTOFRANGE},
      {0, [] { return longs({-2, 0, 0, 0}); }, KWO_M_WIDGET_TBLOUTOFRANGE},
      {1, [] { return longs({0, 0, 1}); }, KWO_M_ARRAY_BADDIMS},
      {1, [] { return pairs({0, 0, 3, 0}); }, KWO_M_WIDGET_TBLOUTOFRANGE},
      {1, [] { return pairs({0, -2}); }, KWO_M_WIDGET_TBLOUTOFRANGE},
  };
  for (auto &c : cases) {
    t.options = c.disjoint ? kTableOptDisjoint : 0;
    TableSelectionClear(&t.sel);
    // Built outside the guarded call, so a failure to make the value is not mistaken for the
    // expected error.
    KWO_VARIABLE *v = c.value();
    EXPECT_EQ(jump_code([&] { TableSetSelectionValue(&t, v); }), c.code);
  }
  // Pairs before a failing pair stay selected.
  t.options = kTableOptDisjoint;
  TableSelectionClear(&t.sel);
  jump_code([&] { TableSetSelectionValue(&t, pairs({1, 2, 9, 9})); });
  // The pairs are applied one after another and are not undone when a later one fails, so (1, 2)
  // is still selected after (9, 9) was refused.
  EXPECT_TRUE(TableCellIsSelected(&t, &t.sel, 1, 2));
}

// A new row before row 0 moves (1, 1) to (1, 2), (3, 3) to (3, 4) and the selected row 4 to row 5.
// Deleting column 2 then moves (3, 4) to (2, 4), while column 1, left of it, stays.
TEST_F(Table, SelectionMovesWithInsertAndDelete) {
  make_expr("findgen(5,5)");
  t.options |= kTableOptDisjoint;
  TableSelectionClear(&t.sel);
  TableSetSelectionValue(&t, pairs({1, 1, 3, 3, -1, 4}));
  TableInsertRows(&t, 1, pairs({0, 0}));
  EXPECT_TRUE(TableLineIsSelected(&t, 0, 5, 1));
  EXPECT_TRUE(TableCellIsSelected(&t, &t.sel, 1, 2));
  EXPECT_TRUE(TableCellIsSelected(&t, &t.sel, 3, 4));
  // The delete is given a rectangle, so the disjoint option is off for that call. The selected
  // cells set in disjoint mode must survive the switch.
  t.options &= ~kTableOptDisjoint;
  TableDeleteColumns(&t, longs({2, 0, 2, 0}));
  t.options |= kTableOptDisjoint;
  EXPECT_TRUE(TableCellIsSelected(&t, &t.sel, 2, 4));
  EXPECT_TRUE(TableCellIsSelected(&t, &t.sel, 1, 2));
  EXPECT_FALSE(TableCellIsSelected(&t, &t.sel, 3, 4));
}

TEST_F(Table, SelectionAndClickEvents) {
  make_expr("findgen(4,4)");
  TableEventPayload ev;
  // Each Make function answers false unless its event option is on. They fill the caller's payload
  // without queueing it; only the Queue functions reach the recorder.
  EXPECT_FALSE(TableMakeSelectEvent(&t, &ev)) << "no ALL_EVENTS: nothing";
  EXPECT_FALSE(TableMakeClickEvent(&t, 1, 1, 1, 0, &ev)) << "no CLICK_EVENTS: nothing";
  t.options |= kTableOptAllEvents | kTableOptClickEvents;
  // Sets the anchor at (1, 2); the next call drags to (3, 0), up and to the right. The event
  // reports ordered corners, so the result is 1, 0, 3, 2 whatever the direction of the drag.
  TableSelectionCommit(&t, &t.sel, 1, 2, 0);
  TableSetSelectionRect(&t, &t.sel, 3, 0);
  t.last_modifiers = 1;
  TableQueueSelectEvent(&t);
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].type, kTableEventCellSel);
  EXPECT_EQ(rec.events[0].sel_left, 1);
  EXPECT_EQ(rec.events[0].sel_top, 0);
  EXPECT_EQ(rec.events[0].sel_right, 3);
  EXPECT_EQ(rec.events[0].sel_bottom, 2);
  EXPECT_EQ(rec.events[0].modifiers, 1);
  EXPECT_EQ(t.last_modifiers, 0) << "the modifiers are reset";
  // A single cell reports itself on both corners.
  TableSelectionCommit(&t, &t.sel, 2, 2, 0);
  ASSERT_TRUE(TableMakeSelectEvent(&t, &ev));
  EXPECT_EQ(ev.sel_right, 2);
  EXPECT_EQ(ev.sel_bottom, 2);
  // Control-click on a selected cell in disjoint mode deselects.
  TableSelectionCommit(&t, &t.sel, 2, 2, 1);
  ASSERT_TRUE(TableMakeSelectEvent(&t, &ev));
  EXPECT_EQ(ev.type, kTableEventCellSel) << "deselect counts only in disjoint mode";
  t.options |= kTableOptDisjoint;
  ASSERT_TRUE(TableMakeSelectEvent(&t, &ev));
  EXPECT_EQ(ev.type, kTableEventCellDesel);
  TableQueueClickEvent(&t, -1, 3, 0, 2 | 4);
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[1].type, kTableEventCellClick);
  // Column -1 stands for the row header. A press argument of 0 is reported as a release.
  EXPECT_EQ(rec.events[1].col, -1);
  EXPECT_EQ(rec.events[1].row, 3);
  EXPECT_EQ(rec.events[1].press, 0);
  EXPECT_EQ(rec.events[1].release, 1);
  // Of the passed bits 2 and 4 only 2 is reported.
  EXPECT_EQ(rec.events[1].click_modifiers, 2);
}

TEST_F(Table, SelectionRectangleAndAreas) {
  make_expr("findgen(6,6)");
  TableSelectionClear(&t.sel);
  // The commit makes (2, 2) the anchor, and the rectangle is always spanned from there. The kind
  // is 2 for a rectangle, and goes back to 1 when the pointer returns to the anchor and a single
  // cell is left.
  TableSelectionCommit(&t, &t.sel, 2, 2, 0);
  EXPECT_EQ(TableSetSelectionRect(&t, &t.sel, 4, 1), 1);
  EXPECT_EQ(t.sel.kind, 2);
  EXPECT_EQ(t.sel.left, 2);
  EXPECT_EQ(t.sel.top, 1);
  EXPECT_EQ(t.sel.new_area.right, 4);
  EXPECT_EQ(TableSetSelectionRect(&t, &t.sel, 2, 2), 1);
  EXPECT_EQ(t.sel.kind, 1);
  t.options |= kTableOptExtendSelection;
  // Selects every row from the anchor's row 2 to row 4. The left edge becomes -1, the same mark
  // for whole rows that a selection value uses.
  TableSelectLineFromAnchor(&t, 0, 4, 1);
  for (int r = 2; r <= 4; r++) EXPECT_TRUE(TableLineIsSelected(&t, 0, r, 1)) << r;
  EXPECT_EQ(t.sel.left, -1);
}

// ---------------------------------------------------------------- attributes

TEST_F(Table, ColoursApplyAndCycle) {
  // The colour arguments are foreground, background, editable, font and range. When reading, the
  // attribute is chosen by a code: 1 foreground, 2 background, 4 editable, 8 font.
  make_expr("findgen(3,2)");
  run("tbl_c = [255, 0, 0]");
  TableSetCellColors(&t, nullptr, var("TBL_C"), nullptr, nullptr, nullptr);
  KWO_VARIABLE *bg = TableGetCellAttrValue(&t, 2, nullptr);
  EXPECT_EQ(dims_of(bg), (std::vector<KWO_MEMINT>{3})) << "all alike: one colour";
  EXPECT_EQ(doubles_of(bg), (std::vector<double>{255, 0, 0}));
  run("tbl_c2 = [[1, 2, 3], [4, 5, 6]]");
  TableSetCellColors(&t, var("TBL_C2"), nullptr, nullptr, nullptr, nullptr);
  KWO_VARIABLE *fg = TableGetCellAttrValue(&t, 1, nullptr);
  EXPECT_EQ(dims_of(fg), (std::vector<KWO_MEMINT>{3, 3, 2}));
  // Two colours for six cells are used in turn along the columns, then the rows. As the cells
  // differ, the answer has a colour for each of the 3 by 2 cells.
  EXPECT_EQ(doubles_of(fg), (std::vector<double>{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
  // Defaults of cells without colours, headers on button face.
  remake_expr("findgen(2,2)");
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 2, longs({-1, -1, -1, -1}))), (std::vector<double>{240, 240, 240}));
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 2, longs({0, 0, 0, 0}))), (std::vector<double>{255, 255, 255}));
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 1, nullptr)), (std::vector<double>{0, 0, 0}));
}

TEST_F(Table, EditableAndHeaders) {
  make_expr("findgen(3,2)");
  KWO_VARIABLE *one = KWO_GettmpByte(1);
  // The range starts at -1 and so covers the header row and column together with all the data
  // cells.
  TableSetCellColors(&t, nullptr, nullptr, one, nullptr, longs({-1, -1, 2, 1}));
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 4, longs({0, -1, 2, -1}))), (std::vector<double>{0}))
      << "header cells never become editable";
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 4, longs({0, 0, 2, 1}))), (std::vector<double>{1}));
  run("tbl_e = [1b, 0b]");
  TableSetCellColors(&t, nullptr, nullptr, var("TBL_E"), nullptr, nullptr);
  // Two flags cycle over six cells. The line before it got a single value because all the cells
  // agreed.
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 4, nullptr)), (std::vector<double>{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(jump_code([&] { TableSetCellColors(&t, nullptr, nullptr, one, nullptr, longs({0, -2, 0, 0})); }),
            KWO_M_WIDGET_TBLOUTOFRANGE);
}

// A colour must be numeric, must be an array, and must have 3 as its first dimension. A [3, 2]
// array is two colours and passes, which jump_code shows as 0.
TEST_F(Table, ColourChecks) {
  make_expr("findgen(2,2)");
  EXPECT_NE(jump_text([&] { TableCheckColor(KWO_StrToSTRING("red")); }).find("Table grid color not numeric."),
            std::string::npos);
  EXPECT_NE(jump_text([&] { TableCheckColor(longs({1, 2, 3, 4})); })
                .find("Table grid color attribute has the wrong dimensions."),
            std::string::npos);
  EXPECT_EQ(jump_code([&] { TableCheckColor(KWO_GettmpLong(3)); }), KWO_M_WIDGET_BADGRIDATTRDIMS);
  EXPECT_EQ(jump_code([&] { TableCheckColor(longs({1, 2, 3, 4, 5, 6}, 2, 3)); }), 0);
}

TEST_F(Table, InsertedCellsTakeTheDefaults) {
  make_expr("findgen(2,2)");
  run("tbl_g = [0, 255, 0]");
  // The first call colours the existing cells; the second makes the same colour the default for
  // cells inserted later. Neither does the work of the other.
  TableSetCellColors(&t, nullptr, var("TBL_G"), nullptr, nullptr, nullptr);
  TableSetInsertDefaults(&t, nullptr, var("TBL_G"), nullptr, nullptr);
  TableInsertRows(&t, 2, nullptr);
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 2, longs({0, 2, 1, 3}))), (std::vector<double>{0, 255, 0}));
  // An array of colours at creation is no default.
  remake_expr("findgen(2,2)");
  run("tbl_g2 = [[0, 255, 0], [9, 9, 9]]");
  TableSetCellColors(&t, nullptr, var("TBL_G2"), nullptr, nullptr, nullptr);
  TableSetInsertDefaults(&t, nullptr, var("TBL_G2"), nullptr, nullptr);
  TableInsertRows(&t, 1, nullptr);
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 2, longs({0, 2, 1, 2}))), (std::vector<double>{255, 255, 255}));
  // Two colours alternate by column, so the cells of column 1 hold 9, 9, 9. The inserted row stays
  // white because only a single colour can be a default.
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 2, longs({1, 1, 1, 1}))), (std::vector<double>{9, 9, 9}))
      << "old cells keep theirs";
  // A colour given with the insert wins.
  run("tbl_b = [0, 0, 255]");
  TableAttrKw kw{nullptr, var("TBL_B"), nullptr, nullptr};
  TableInsertColumns(&t, 1, longs({0, 0, 0, 0}), &kw);
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 2, longs({0, 0, 0, 2}))), (std::vector<double>{0, 0, 255}));
  // The new column went in front, so the cell that was at (1, 1) is now at (2, 1) and brought its
  // colour along.
  EXPECT_EQ(doubles_of(TableGetCellAttrValue(&t, 2, longs({2, 1, 2, 1}))), (std::vector<double>{9, 9, 9}));
}

TEST_F(Table, FontsAreSharedAndReleased) {
  make_expr("findgen(3,2)");
  t.table_font = "DejaVu Sans*12";
  run("tbl_fn = ['Mono*10', 'Serif*14']");
  TableSetCellColors(&t, nullptr, nullptr, nullptr, var("TBL_FN"), longs({1, 0, 2, 1}));
  // Four cells use two font names, so only two fonts are made: column 1 has the first in both rows
  // and column 2 the second.
  EXPECT_EQ(t.fonts.size(), 2u);
  EXPECT_EQ(rec.fonts_made, 2);
  KWO_VARIABLE *f = TableGetCellAttrValue(&t, 8, longs({0, 0, 2, 0}));
  ASSERT_EQ(f->type, TYP_STRING);
  const auto *s = reinterpret_cast<KWO_STRING *>(f->value.arr->data);
  // Cell (0, 0) has no font of its own and reports that of the table.
  EXPECT_STREQ(s[0].s, "DejaVu Sans*12");
  EXPECT_STREQ(s[1].s, "Mono*10");
  EXPECT_STREQ(s[2].s, "Serif*14");
  // Deleting the columns releases their fonts.
  TableDeleteColumns(&t, longs({1, 0, 2, 0}));
  EXPECT_EQ(t.fonts.size(), 0u);
  EXPECT_EQ(rec.fonts_deleted, 2);
  // Replacing a cell's font lets the old one go.
  TableSetCellColors(&t, nullptr, nullptr, nullptr, KWO_StrToSTRING("A"), nullptr);
  TableSetCellColors(&t, nullptr, nullptr, nullptr, KWO_StrToSTRING("B"), nullptr);
  ASSERT_EQ(t.fonts.size(), 1u);
  EXPECT_EQ(t.fonts[0]->name, "B");
  // One column and two rows are left, and both cells share the entry "B", hence two references.
  // "A" went when its last cell changed.
  EXPECT_EQ(t.fonts[0]->refs, 2);
}

TEST_F(Table, AlignmentKeepsCellsBeyondAShortArray) {
  make_expr("findgen(3,2)");
  TableSetAlignment(&t, KWO_GettmpByte(2), nullptr);
  TableSetAlignment(&t, longs({1, 0, 1, 0}), nullptr);
  const UCHAR *a = t.align->value.arr->data;
  // The second call gives four alignments for six cells. The scalar 2 set before it stays in the
  // last two, so a short array does not cycle here as colours do.
  EXPECT_EQ(std::vector<int>(a, a + 6), (std::vector<int>{1, 0, 1, 0, 2, 2}));
  TableSetAlignment(&t, longs({0, 0, 0, 0, 1, 0}), longs({1, 1, 1, 1}));
  EXPECT_EQ(a[4], 1) << "the array is read as a whole-table array";
  EXPECT_EQ(jump_code([&] { TableSetAlignment(&t, KWO_StrToSTRING("c"), nullptr); }), KWO_M_WIDGET_BADGRIDALIGN);
  // Inserting a column keeps every cell's alignment in place.
  TableInsertColumns(&t, 1, longs({1, 0, 1, 0}));
  // The insert can replace the alignment array, so the data pointer has to be fetched again. The
  // rows 1, 0, 1 and 0, 1, 2 each get a 0 at column 1.
  a = t.align->value.arr->data;
  EXPECT_EQ(std::vector<int>(a, a + 8), (std::vector<int>{1, 0, 0, 1, 0, 0, 1, 2}));
}

TEST_F(Table, WidthsAndHeights) {
  make_expr("findgen(3,6)");
  // 11 characters of the fixture's width 7 give 77.
  EXPECT_EQ(TableGetColumnWidth(&t, 1), 77) << "eleven widths of 0";
  TableSetColumnWidths(&t, KWO_GettmpLong(0), longs({1, 0, 1, 0}));
  EXPECT_EQ(doubles_of(TableGetColumnWidths(&t, nullptr)), (std::vector<double>{77, 0, 77}));
  TableSetColumnWidths(&t, longs({40, 50}), nullptr);
  // Two widths for three columns: the third keeps its 77, because widths are not cycled either.
  EXPECT_EQ(doubles_of(TableGetColumnWidths(&t, nullptr)), (std::vector<double>{40, 50, 77}));
  TableSetColumnWidths(&t, KWO_GettmpLong(33), longs({-1, 0, 0, 0}));
  // Column -1 is the row header, so the range from -1 to 0 sets and reads the header's width along
  // with that of column 0.
  EXPECT_EQ(doubles_of(TableGetColumnWidths(&t, longs({-1, 0, 0, 0}))), (std::vector<double>{33, 33}));
  // Inserted columns take the default width; their neighbours keep theirs.
  TableInsertColumns(&t, 1, longs({1, 0, 1, 0}));
  EXPECT_EQ(doubles_of(TableGetColumnWidths(&t, nullptr)), (std::vector<double>{33, 77, 50, 77}));
  TableDeleteColumns(&t, longs({1, 0, 1, 0}));
  EXPECT_EQ(doubles_of(TableGetColumnWidths(&t, nullptr)), (std::vector<double>{33, 50, 77}));
  TableSetRowHeights(&t, KWO_GettmpLong(0), nullptr);
  EXPECT_EQ(TableGetRowHeight(&t, 2), 1) << "a height below 1 is 1";
  TableSetRowHeights(&t, longs({20, 30}), longs({0, 3, 0, 4}));
  EXPECT_EQ(TableGetRowHeight(&t, 3), 30) << "one common height: the last applied";
  EXPECT_EQ(TableGetRowHeight(&t, -1), 15) << "0 means the font's line height";
  // Realized: the grid holds them and the layout runs once.
  t.realized = 1;
  TableSetRowHeights(&t, longs({20, 30}), longs({0, 3, 0, 4}));
  EXPECT_EQ(rec.last_row_height, 30);
  // Two heights were given, but the native side is asked for one layout, not one per row.
  EXPECT_EQ(rec.layouts, 1);
  EXPECT_EQ(TableGetColumnWidth(&t, 0), 33) << "no grid answer: the model's own";
  EXPECT_EQ(TableGetRowHeight(&t, 0), 17);
  // A header width of 0 counts as not set. The callback's 40 plus 1 is then answered.
  TableSetColumnWidths(&t, KWO_GettmpLong(0), longs({-1, 0, -1, 0}));
  EXPECT_EQ(TableGetColumnWidth(&t, -1), 41) << "no row-header width stored: the header window's, plus 1";
  EXPECT_EQ(jump_code([&] { TableSetRowHeights(&t, KWO_GettmpLong(5), longs({0, -2, 0, 0})); }),
            KWO_M_WIDGET_TBLOUTOFRANGE);
}

TEST_F(Table, SizesAreCheckedForOverflow) {
  // The arguments are two counts, the size of an item and a name for the message: 1000 * 1000 * 8
  // = 8000000. A product that does not fit, or a negative count, jumps before any memory is asked
  // for.
  EXPECT_EQ(TableCheckedSize(1000, 1000, 8, "x"), 8000000u);
  EXPECT_EQ(jump_code([] { TableCheckedSize(INT64_MAX / 2, 4, 8, "table cell attributes"); }), KWO_M_CNTGETMEM);
  EXPECT_EQ(jump_code([] { TableCheckedSize(-1, 4, 8, "table cell attributes"); }), KWO_M_CNTGETMEM);
  // A separate model without value or callbacks, of which only the size is set. The fixture's
  // TearDown does not know it, so the test frees it itself at the end.
  TableModel big;
  big.columns = INT32_MAX - 1;
  big.rows = INT32_MAX - 1;
  EXPECT_EQ(jump_code([&] { TableAttrInit(&big); }), KWO_M_CNTGETMEM) << "no grid of 2^62 cells is tried";
  EXPECT_EQ(jump_code([&] { TableSetBlank(&big, 1, nullptr); }), KWO_M_CNTGETMEM) << "no node per cell of 2^62";
  // The size check has to come before the first node is added, so the refused call leaves no blank
  // cells behind.
  EXPECT_EQ(big.blank ? big.blank->size() : 0u, 0u);
  big.attr = nullptr;
  EXPECT_EQ(jump_code([&] { TableSetAlignment(&big, KWO_GettmpByte(1), nullptr); }), KWO_M_CNTGETMEM);
  TableModelFree(&big);
}

}  // namespace
