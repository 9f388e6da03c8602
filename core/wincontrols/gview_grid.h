/* What the presenter paints in a grid window (a table's cell grid or one
 * of its headers, a tree root's window), read from the model: the cells or
 * items that meet a rectangle of the window, with their rectangles, text,
 * fonts, colours and states, and the view's position and range. Building a
 * paint list changes nothing in the model. */
#ifndef KWO_WINCONTROLS_GVIEW_GRID_H
#define KWO_WINCONTROLS_GVIEW_GRID_H

#include "widgets/gui_action.h"

KWO_BEGIN_DECLS

/* What a grid window shows. */
typedef enum {
  KWO_GP_NONE = 0,
  KWO_GP_TABLE_GRID,
  KWO_GP_TABLE_COL_HEADER,
  KWO_GP_TABLE_ROW_HEADER,
  KWO_GP_TREE,
  KWO_GP_PROPSHEET  /* a property sheet: the names, then a column of values per component */
} KWO_GridPaintKind;

/* State bits of a cell or item. */
#define KWO_GP_SELECTED 0x1     /* drawn in the highlight colours; a header cell: its whole line is selected */
#define KWO_GP_CURRENT 0x2      /* the table's current cell, the tree's caret (focus) */
#define KWO_GP_EDITING 0x4      /* the cell under the in-place editor */
#define KWO_GP_FOLDER 0x8       /* a tree folder: an expand box */
#define KWO_GP_EXPANDED 0x10
#define KWO_GP_INSENSITIVE 0x20
#define KWO_GP_DROP_TARGET 0x40 /* the drop highlight */
#define KWO_GP_CHECKBOX 0x80
#define KWO_GP_HAS_CHILDREN 0x100 /* a folder with nodes in it: its box has a bar */

/* A font as the model measured it. */
typedef struct {
  const char *family;
  KWO_LONG pixels;  /* em size in pixels */
  KWO_LONG weight;  /* 400 normal, 700 bold */
  KWO_LONG italic;
} KWO_GRID_FONT;

/* One table cell or header cell; rectangles in the window's pixels, the
 * cell's grid lines on its last column and row of pixels. */
typedef struct {
  KWO_LONG x, y, w, h;
  KWO_LONG col, row;   /* -1 in the other direction for a header cell */
  KWO_ULONG fg, bg;    /* 0x00RRGGBB, already the highlight colours when selected */
  KWO_LONG align;       /* 0 left, 1 centred, 2 right */
  KWO_LONG state;       /* KWO_GP_* */
  KWO_LONG font;        /* index into the list's fonts */
  const char *text;
} KWO_GRID_CELL;

/* One visible tree item, at the model's layout. */
typedef struct {
  KWO_LONG y, h;        /* the row */
  KWO_ULONG node;      /* its widget id */
  KWO_LONG level;
  KWO_LONG button_x, check_x, image_x, image_w, image_h, label_x, label_w;
  KWO_LONG box_x, box_y;  /* a folder's 9 x 9 expand box */
  KWO_LONG check_y;       /* the top of the 16 x 16 check-box cell */
  KWO_LONG state;       /* KWO_GP_* */
  KWO_LONG check_state; /* 0 none, 1 unchecked, 2 checked, 3 mixed */
  KWO_ULONG fg, bg;    /* of the label: the highlight colours when selected */
  const KWO_ULONG *image; /* image_w x image_h of 0xAARRGGBB, top row first (alpha 0 or 255), or null */
  const char *text;
} KWO_GRID_ITEM;

/* A straight line of one pixel, both ends in: connector lines (dotted)
 * and the insert mark. */
typedef struct {
  KWO_LONG x0, y0, x1, y1;
  KWO_ULONG color;
  KWO_LONG dotted;
} KWO_GRID_LINE;

typedef struct {
  KWO_LONG kind;        /* KWO_GP_* kind */
  KWO_ULONG widget;
  KWO_LONG width, height; /* the window's size */
  KWO_ULONG background;  /* of the window where no cell or item lies */
  KWO_ULONG line_color;  /* grid lines; a tree's connector lines and box bars */
  KWO_ULONG box_color;   /* a tree's expand-box frames; the edges of table header cells */
  KWO_ULONG edge_light;  /* the lit edges of table header cells */
  KWO_ULONG highlight, highlight_text; /* a focused tree's caret item */
  KWO_LONG ncells;
  const KWO_GRID_CELL *cells;
  KWO_LONG nitems;
  const KWO_GRID_ITEM *items;
  KWO_LONG nlines;
  const KWO_GRID_LINE *lines;
  KWO_LONG nfonts;
  const KWO_GRID_FONT *fonts;
  /* Tables: sizes, the view and what of it is visible, the current cell,
   * which scroll bars the grid has, and the in-place editor. */
  KWO_LONG cols, rows, left_col, top_row, vis_cols, vis_rows, cur_col, cur_row;
  KWO_LONG hscroll, vscroll;
  KWO_LONG bar_x, bar_y;  /* a property sheet: the value grid's corner, where its bars begin */
  KWO_LONG editing;
  KWO_LONG edit_x, edit_y, edit_w, edit_h;
  const char *edit_text;
  KWO_LONG edit_sel_start, edit_sel_len;
  KWO_LONG edit_font;
  /* Trees: the first visible item's index among the visible items, their
   * count, and how many fit in the window. */
  KWO_LONG first_item, total_items, page_items;
} KWO_GRID_PAINT;

/* The paint list of a grid window for the rectangle (x, y, w, h); valid
 * until the next call. A window that shows no grid gives kind KWO_GP_NONE.
 * An empty rectangle lists nothing and reads only the view (not counted
 * by KWO_GridPaintStats). */
KWO_EXPORT const KWO_GRID_PAINT *KWO_GridPaintList(KWO_WINDOW window, KWO_LONG x, KWO_LONG y, KWO_LONG w, KWO_LONG h);
/* The same list, not counted as a paint: what the presenter compares with
 * what a window shows, to repaint only the cells that changed. */
KWO_EXPORT const KWO_GRID_PAINT *KWO_GridShownList(KWO_WINDOW window, KWO_LONG x, KWO_LONG y, KWO_LONG w, KWO_LONG h);

/* The cell under (x, y) of a table's grid or header window: the column
 * and row (-1 in a header's other direction); *edge 1 when x lies on the
 * right edge of a column-header cell of a table whose columns can be
 * resized. Answers 2 on a cell, 1 on a table's window outside every cell,
 * 0 when the window is no table's. */
KWO_EXPORT KWO_LONG KWO_GridHitCell(KWO_WINDOW window, KWO_LONG x, KWO_LONG y, KWO_LONG *col, KWO_LONG *row,
                                   KWO_LONG *edge);

/* The left edge of a column in a table's column-header window (for
 * resizing from the header). */
KWO_EXPORT KWO_LONG KWO_GridColumnLeft(KWO_WINDOW window, KWO_LONG col);

/* Where a table cell (col, row; -1 for a header cell) or a part of a tree
 * node (col 0 its label, 1 its check box, 2 its expand button) lies in its
 * top-level base's client area: rect = x, y, w, h; a table's (-1, -1) is
 * its grid window, a tree root's any its window.
 * Answers 1 when it is in view, else 0. An external routine's entry:
 * argv holds the addresses of widget, col, row (LONG) and rect (LONG[4]). */
KWO_EXPORT KWO_LONG KWO_GridRect(int argc, void *argv[]);

/* Cells (or items) in the last paint list built for a widget's grid or
 * tree window, and how many lists were built for it: what tests read to
 * know the screen painted only what it shows; -1 before any. An external
 * routine's entry: argv holds the addresses of widget and lists (LONG). */
KWO_EXPORT KWO_LONG KWO_GridPaintStats(int argc, void *argv[]);

KWO_END_DECLS

#endif
