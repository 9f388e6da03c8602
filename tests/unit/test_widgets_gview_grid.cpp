// The paint lists of grid windows, read without a display: a table's grid
// and headers list only the cells that meet the rectangle asked for, at the
// view's positions, with their text, colours and states; hits find the cell
// under a point; a tree lists its visible items with their connector lines.
#include <gtest/gtest.h>

#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wincontrols/gview_grid.h"
#include "wincontrols/table_ctl.h"
#include "wincontrols/tree.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"

namespace {

int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }

WIDGET_REC *rec_named(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  return v ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(KWO_LongScalar(v))) : nullptr;
}

class GridPaint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override {
    KWO_WidgetToolkitInit();
    KWO_WidgetDestroyAll(1);
    run("retall");
  }
  void TearDown() override { KWO_WidgetDestroyAll(1); }

  kwo_wtk::TableCtl *table() {
    WIDGET_REC *t = rec_named("GP_T");
    return t && t->native ? t->native->table_ctl : nullptr;
  }
};

TEST_F(GridPaint, TableGridListsTheCellsMeetingTheRectangle) {
  ASSERT_EQ(run("gp_b = widget_base() & gp_t = widget_table(gp_b, value = findgen(20, 50), x_scroll_size = 5, "
                "y_scroll_size = 8) & widget_control, gp_b, /realize"),
            1);
  kwo_wtk::TableCtl *c = table();
  ASSERT_NE(c, nullptr);
  const KWO_VWINDOW *gv = KWO_WinVWindowGet(c->grid_window);
  ASSERT_NE(gv, nullptr);
  const kwo_wtk::GridModel &g = c->grid;
  // The whole window: every column and row that begins inside it.
  int64_t cols = 0, rows = 0;
  for (int x = 0; cols < g.cols && x < gv->w; ++cols) x += kwo_wtk::GridColumnWidth(&g, cols);
  rows = std::min<int64_t>(g.rows, (gv->h + g.row_height - 1) / g.row_height);
  const KWO_GRID_PAINT *p = KWO_GridPaintList(c->grid_window, 0, 0, gv->w, gv->h);
  ASSERT_EQ(p->kind, KWO_GP_TABLE_GRID);
  EXPECT_EQ(p->ncells, cols * rows);
  EXPECT_LT(p->ncells, 20 * 50);
  EXPECT_EQ(p->cols, 20);
  EXPECT_EQ(p->rows, 50);
  EXPECT_EQ(p->vscroll, 1);
  // Cell (0, 0) is selected at creation: the highlight colours.
  EXPECT_EQ(p->cells[0].col, 0);
  EXPECT_EQ(p->cells[0].row, 0);
  EXPECT_TRUE(p->cells[0].state & KWO_GP_SELECTED);
  EXPECT_TRUE(p->cells[0].state & KWO_GP_CURRENT);
  EXPECT_FALSE(p->cells[1].state & KWO_GP_SELECTED);
  EXPECT_NE(p->cells[0].bg, p->cells[1].bg);
  // One cell's inside: that cell alone, with its formatted value.
  const int w1 = kwo_wtk::GridColumnWidth(&g, 0), h = g.row_height;
  p = KWO_GridPaintList(c->grid_window, w1 + 2, 2 * h + 2, 3, 3);
  ASSERT_EQ(p->ncells, 1);
  EXPECT_EQ(p->cells[0].col, 1);
  EXPECT_EQ(p->cells[0].row, 2);
  EXPECT_EQ(p->cells[0].x, w1);
  EXPECT_EQ(p->cells[0].y, 2 * h);
  EXPECT_STREQ(p->cells[0].text, "41.0000");
  EXPECT_EQ(p->cells[0].fg, 0x000000u);
  EXPECT_EQ(p->cells[0].bg, 0xFFFFFFu);
  // A rectangle outside every cell lists none.
  p = KWO_GridPaintList(c->grid_window, gv->w + 10, 0, 5, 5);
  EXPECT_EQ(p->ncells, 0);
}

TEST_F(GridPaint, ScrolledViewAndHeadersFollowTheGrid) {
  ASSERT_EQ(run("gp_b = widget_base() & gp_t = widget_table(gp_b, value = findgen(20, 50), x_scroll_size = 5, "
                "y_scroll_size = 8, column_labels = 'c' + strtrim(indgen(20), 2)) & widget_control, gp_b, /realize"
                " & widget_control, gp_t, set_table_view = [3, 10]"),
            1);
  kwo_wtk::TableCtl *c = table();
  ASSERT_NE(c, nullptr);
  const KWO_GRID_PAINT *p = KWO_GridPaintList(c->grid_window, 0, 0, 1, 1);
  ASSERT_EQ(p->ncells, 1);
  EXPECT_EQ(p->cells[0].col, 3);
  EXPECT_EQ(p->cells[0].row, 10);
  EXPECT_STREQ(p->cells[0].text, "203.000");
  EXPECT_EQ(p->left_col, 3);
  EXPECT_EQ(p->top_row, 10);
  // The column header's cells sit over the grid's columns.
  const KWO_VWINDOW *gv = KWO_WinVWindowGet(c->grid_window);
  const KWO_VWINDOW *hv = KWO_WinVWindowGet(c->col_header);
  ASSERT_TRUE(gv && hv);
  p = KWO_GridPaintList(c->col_header, 0, 0, hv->w, hv->h);
  ASSERT_EQ(p->kind, KWO_GP_TABLE_COL_HEADER);
  ASSERT_GT(p->ncells, 0);
  EXPECT_EQ(p->cells[0].col, 3);
  EXPECT_EQ(p->cells[0].row, -1);
  EXPECT_EQ(p->cells[0].x, gv->x - hv->x);
  EXPECT_STREQ(p->cells[0].text, "c3");
  const KWO_VWINDOW *rv = KWO_WinVWindowGet(c->row_header);
  ASSERT_NE(rv, nullptr);
  p = KWO_GridPaintList(c->row_header, 0, 0, rv->w, rv->h);
  ASSERT_GT(p->ncells, 0);
  EXPECT_EQ(p->cells[0].col, -1);
  EXPECT_EQ(p->cells[0].row, 10);
  EXPECT_EQ(p->cells[0].y, gv->y - rv->y);
  EXPECT_STREQ(p->cells[0].text, "10");
  // Hits: a grid point, a header point, and past the last row.
  KWO_LONG col = 0, row = 0, edge = 0;
  EXPECT_EQ(KWO_GridHitCell(c->grid_window, 2, c->grid.row_height + 2, &col, &row, &edge), 2);
  EXPECT_EQ(col, 3);
  EXPECT_EQ(row, 11);
  EXPECT_EQ(KWO_GridHitCell(c->col_header, gv->x - hv->x + 2, 2, &col, &row, &edge), 2);
  EXPECT_EQ(col, 3);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(KWO_GridHitCell(c->row_header, 2, gv->y - rv->y + 2, &col, &row, &edge), 2);
  EXPECT_EQ(col, -1);
  EXPECT_EQ(row, 10);
  ASSERT_EQ(run("widget_control, gp_t, set_table_view = [0, 49]"), 1);
  EXPECT_EQ(KWO_GridHitCell(c->grid_window, 2, 3 * c->grid.row_height, &col, &row, &edge), 1);
}

TEST_F(GridPaint, PaintStatsCountTheLastGridList) {
  ASSERT_EQ(run("gp_b = widget_base() & gp_t = widget_table(gp_b, value = findgen(3, 3)) & "
                "widget_control, gp_b, /realize"),
            1);
  kwo_wtk::TableCtl *c = table();
  ASSERT_NE(c, nullptr);
  KWO_LONG id = static_cast<KWO_LONG>(rec_named("GP_T")->id), lists = 0;
  void *args[2] = {&id, &lists};
  EXPECT_EQ(KWO_GridPaintStats(2, args), -1);
  KWO_GridPaintList(c->grid_window, 0, 0, 1, 1);
  EXPECT_EQ(KWO_GridPaintStats(2, args), 1);
  EXPECT_EQ(lists, 1);
  KWO_GridPaintList(c->grid_window, 0, 0, 1000, 1000);
  EXPECT_EQ(KWO_GridPaintStats(2, args), 9);
  EXPECT_EQ(lists, 2);
  // A header's list is not the grid's.
  KWO_GridPaintList(c->col_header, 0, 0, 1000, 1000);
  EXPECT_EQ(KWO_GridPaintStats(2, args), 9);
  EXPECT_EQ(lists, 2);
}

TEST_F(GridPaint, TreeItemsAndTheirLines) {
  ASSERT_EQ(run("gp_b = widget_base() & gp_r = widget_tree(gp_b) & gp_f = widget_tree(gp_r, value = 'f', /folder, "
                "/expanded) & gp_a = widget_tree(gp_f, value = 'a', /checkbox) & gp_z = widget_tree(gp_f, value = 'z') "
                "& gp_n = widget_tree(gp_r, value = 'n') & widget_control, gp_b, /realize "
                "& widget_control, gp_z, /set_tree_select"),
            1);
  WIDGET_REC *root = rec_named("GP_R");
  ASSERT_NE(root, nullptr);
  const KWO_VWINDOW *v = KWO_WinVWindowGet(root->main_window);
  ASSERT_NE(v, nullptr);
  const KWO_GRID_PAINT *p = KWO_GridPaintList(root->main_window, 0, 0, v->w, v->h);
  ASSERT_EQ(p->kind, KWO_GP_TREE);
  ASSERT_EQ(p->nitems, 4);
  EXPECT_EQ(p->total_items, 4);
  EXPECT_STREQ(p->items[0].text, "f");
  EXPECT_TRUE(p->items[0].state & KWO_GP_FOLDER);
  EXPECT_TRUE(p->items[0].state & KWO_GP_EXPANDED);
  EXPECT_EQ(p->items[1].level, 1);
  EXPECT_TRUE(p->items[1].state & KWO_GP_CHECKBOX);
  EXPECT_EQ(p->items[1].check_state, 1);
  EXPECT_TRUE(p->items[2].state & KWO_GP_SELECTED);
  EXPECT_FALSE(p->items[1].state & KWO_GP_SELECTED);
  EXPECT_NE(p->items[2].bg, p->items[1].bg);
  // Folder and leaf images come from the gallery.
  EXPECT_NE(p->items[0].image, nullptr);
  EXPECT_GT(p->items[0].image_w, 0);
  // The root's branch goes on from below the folder's box to 'n', 8 pixels
  // into the first column; the open folder's line runs from its box down
  // to 'a' one column in; 'z', the last leaf, has its connector only.
  const int h = static_cast<int>(p->items[1].h);
  const KWO_LONG fy = p->items[0].y, ay = p->items[1].y, ny = p->items[3].y;
  auto has = [&](KWO_LONG x0, KWO_LONG y0, KWO_LONG x1, KWO_LONG y1) {
    for (KWO_LONG i = 0; i < p->nlines; ++i) {
      const KWO_GRID_LINE &l = p->lines[i];
      if (l.x0 == x0 && l.y0 == y0 && l.x1 == x1 && l.y1 == y1 && l.dotted) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(8, fy + 13, 8, ny + h / 2));
  EXPECT_TRUE(has(kTreeIndent + 8, fy + 13, kTreeIndent + 8, ay + h / 2));
  EXPECT_TRUE(has(8, fy + 8, kTreeIndent + 1, fy + 8));
  // The folder's box lies 4 pixels into its button column and row.
  EXPECT_EQ(p->items[0].box_x, p->items[0].button_x + 4);
  EXPECT_EQ(p->items[0].box_y, fy + 4);
  EXPECT_TRUE(p->items[0].state & KWO_GP_HAS_CHILDREN);
  // The rectangle of one row lists that item alone.
  p = KWO_GridPaintList(root->main_window, 0, static_cast<KWO_LONG>(3 * h + 1), 5, 2);
  ASSERT_EQ(p->nitems, 1);
  EXPECT_STREQ(p->items[0].text, "n");
}

}  // namespace

namespace {

int act(KWO_ULONG widget, KWO_WINDOW window, int kind, int x, int y, int column, int row, int button, int index,
        int flag) {
  KWO_GUI_ACTION a{};
  a.kind = static_cast<KWO_INT>(kind), a.widget = widget, a.window = window;
  a.x = static_cast<KWO_INT>(x), a.y = static_cast<KWO_INT>(y);
  a.column = static_cast<KWO_INT>(column), a.row = static_cast<KWO_INT>(row);
  a.button = static_cast<KWO_INT>(button), a.index = static_cast<KWO_INT>(index), a.flag = static_cast<KWO_INT>(flag);
  return KWO_GuiAction(&a);
}

TEST_F(GridPaint, TreeWheelAndScrollMoveTheFirstVisibleItem) {
  ASSERT_EQ(run("gp_b = widget_base() & gp_r = widget_tree(gp_b, ysize = 100) & "
                "for i = 0, 49 do gp_n = widget_tree(gp_r, value = 'n' + strtrim(i, 2)) & "
                "widget_control, gp_b, /realize"),
            1);
  WIDGET_REC *root = rec_named("GP_R");
  ASSERT_NE(root, nullptr);
  const KWO_WINDOW win = root->main_window;
  auto first = [&] { return KWO_GridPaintList(win, 0, 0, 0, 0)->first_item; };
  const KWO_LONG page = KWO_GridPaintList(win, 0, 0, 0, 0)->page_items;
  EXPECT_EQ(first(), 0);
  EXPECT_EQ(act(0, win, KWO_GA_WHEEL, 5, 5, 0, 0, 0, -1, 0), 1);  // towards the user: down
  EXPECT_EQ(first(), 3);
  EXPECT_EQ(act(0, win, KWO_GA_WHEEL, 5, 5, 0, 0, 0, 2, 0), 1);  // two notches up, stopped at the top
  EXPECT_EQ(first(), 0);
  EXPECT_EQ(act(0, win, KWO_GA_SCROLL, 0, 20, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(first(), 20);
  EXPECT_EQ(act(0, win, KWO_GA_SCROLL, 0, 1000, 0, 0, 0, 0, 1), 1);  // no further than the last page
  EXPECT_EQ(first(), 50 - page);
  const KWO_GRID_PAINT *p = KWO_GridPaintList(win, 0, 0, 1000, 1000);
  ASSERT_GT(p->nitems, 0);
  EXPECT_STREQ(p->items[0].text, ("n" + std::to_string(50 - page)).c_str());
}

TEST_F(GridPaint, TableDragFromAPressedCellGrowsTheSelection) {
  ASSERT_EQ(run("gp_b = widget_base() & gp_t = widget_table(gp_b, value = findgen(5, 5)) & "
                "widget_control, gp_b, /realize"),
            1);
  WIDGET_REC *t = rec_named("GP_T");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(act(t->id, 0, KWO_GA_PRESS, 0, 0, 1, 1, 1, 0, 0), 1);
  // A move without the button held, or before any press, changes nothing.
  EXPECT_EQ(act(t->id, 0, KWO_GA_POINTER_MOVE, 0, 0, 3, 2, 0, 0, 0), 0);
  EXPECT_EQ(act(t->id, 0, KWO_GA_POINTER_MOVE, 0, 0, 3, 2, 1, 0, 0), 1);
  EXPECT_EQ(act(t->id, 0, KWO_GA_RELEASE, 0, 0, 3, 2, 1, 0, 0), 1);
  ASSERT_EQ(run("gp_s = widget_info(gp_t, /table_select)"), 1);
  KWO_VARIABLE *v = KWO_GetVarAddr("GP_S");
  ASSERT_TRUE(v && (v->flags & VAR_ARRAY) && v->value.arr->n_elts == 4);
  const auto *sel = reinterpret_cast<const KWO_LONG *>(v->value.arr->data);
  EXPECT_EQ(sel[0], 1);
  EXPECT_EQ(sel[1], 1);
  EXPECT_EQ(sel[2], 3);
  EXPECT_EQ(sel[3], 2);
  EXPECT_EQ(act(t->id, 0, KWO_GA_POINTER_MOVE, 0, 0, 4, 4, 1, 0, 0), 0);  // released: no drag
}

}  // namespace
