// The keyword records of widget creation: WIDGET_CREATE_KW holds what every
// widget shares, WIDGET_KW what the toolkit's create and set-value slots read
// (WIDGET_CONTROL fills the same record). Both are cleared at the start of
// every creation and saved around every call into the language.
#pragma once

#include "kwo/types.h"
#include "widgets/widget.h"

// Colours of text and label widgets.
typedef struct {
  UCHAR bg_given;
  UCHAR fg_given;
  UCHAR fg[3];
  UCHAR bg[3];
} WIDGET_KW_COLORS;

struct WIDGET_CREATE_KW_s {
  KWO_VARIABLE *uvalue;
  int no_copy;
  int row, row_given;
  int column, column_given;
  int grid_layout;
  KWO_LONG group_leader;
  int group_leader_given;
  KWO_STRING display_name, event_pro, event_func, kill_notify, notify_realize;
  int display_name_given, event_pro_given, event_func_given, kill_notify_given, notify_realize_given;
  int map, map_given;
  int sensitive, sensitive_given;
  KWO_STRING pro_set_value, func_get_value;
  int pro_set_value_given, func_get_value_given;
  KWO_VARIABLE *app_mbar, *mbar;
  int app_mbar_given, mbar_given;
  int units;
  float scr_xsize, scr_ysize, space, xoffset, xpad, xsize, x_scroll_size, yoffset, ypad, ysize, y_scroll_size;
  int scr_xsize_given, scr_ysize_given, space_given, xoffset_given, xpad_given, xsize_given, x_scroll_size_given,
      yoffset_given, ypad_given, ysize_given, y_scroll_size_given;
  int tlb_kill_request_events, tlb_kill_request_events_given;
  int dynamic_resize, dynamic_resize_given;
  int no_headers, no_headers_given, no_column_headers, no_column_headers_given, no_row_headers,
      no_row_headers_given;
  KWO_STRING uname;
  int uname_given;
  int test_gui;
  int context_menu;
  int context_events;
  int location, location_given;
  int multiline, multiline_given;
  int folder, folder_given;
  int expanded, expanded_given;
  int multiple, multiple_given;
  int checkbox, checkbox_given;
  int checked, checked_given;
  int top, top_given;
  int index, index_given;
  int no_bitmaps, no_bitmaps_given;
  int id_type;
  int keyboard_events;
  int viewport_events;
  KWO_VARIABLE *bitmap, *image;
  int tab_mode, tab_mode_given;
  int style_flags;
  KWO_VARIABLE *editable;
  int draggable, draggable_given;
  int drop_events, drop_events_given;
  KWO_STRING drag_notify;
  int drag_notify_given;
  int mask, mask_given;
  int frame_given;
  KWO_VARIABLE *background_color, *foreground_color, *alignment;
  int align_center_given;
  int top_header, top_header_given;
};

struct WIDGET_KW_s {
  KWO_ULONG event_flags;
  KWO_STRING title, resource_name, tooltip;
  int title_given, resource_name_given, tooltip_given;
  int frame_kind;
  int frame;
  KWO_VARIABLE *value;
  int offset_given;  // 0x1 XOFFSET, 0x2 YOFFSET
  int xoffset, xsize, yoffset, ysize;
  int scroll;
  int x_scroll_size, y_scroll_size;
  int scr_xsize, scr_ysize;
  KWO_STRING font;
  KWO_VARIABLE *font_var;  // tables keep the variable
  int alignment;
  int editable;
  int all_events;
  int context_events;
  KWO_VARIABLE *ignore_accelerators;
  // Base.
  KWO_ULONG layout_flags;
  int count;
  int xpad, ypad, space;
  int base_align;
  KWO_LONG mbar;  // 1 wanted; the create slot replaces it with the menu bar's id
  KWO_STRING rname_mbar;
  int rname_mbar_given;
  KWO_STRING display_name;
  int tlb_frame_attr;
  KWO_ULONG group_leader;
  int tlb_move_events, tlb_resize_nodraw, tlb_iconify_events;
  KWO_VARIABLE *icon;  // BITMAP string or [N,N,3] bytes
  int icon_mask;
  int plain;
  // Button.
  int button_kind;  // 0 push, 1 toggle, 2 menu
  int value_kind;   // 0 none, 1 text, 2 bitmap
  int menu;
  int checked_menu, checked_menu_given;
  int bitmap_width, bitmap_height;
  KWO_STRING accelerator;
  int accelerator_given;
  int bitmap_mask;
  KWO_VARIABLE *button_image;  // IMAGE as bytes
  int x_bitmap_extra;
  // Slider.
  KWO_LONG slider_value;
  int vertical;
  KWO_LONG maximum, minimum;
  int drag;
  // Text and label.
  int no_newline;
  int text_append, text_use_select;  // APPEND, USE_TEXT_SELECT of WIDGET_CONTROL
  int text_alignment;  // ALIGNMENT 0..2 of a text
  WIDGET_KW_COLORS colors;
  // Draw.
  int colors_given, ncolors;
  int renderer;
  int retain;
  int direct_graphics;
  int color_model;
  int app_scroll;
  KWO_STRING classname;
  int classname_given;
  int graphics_level;
  // Table.
  KWO_VARIABLE *table_alignment;  // bytes
  KWO_VARIABLE *table_fg, *table_bg, *table_editable;
  int column_major, row_major;
  KWO_ULONG table_flags;
  KWO_VARIABLE *column_labels, *row_labels, *format;
  KWO_VARIABLE *column_widths, *row_heights;  // pixels (LONG)
  int resizeable_columns, resizeable_rows;
  int disjoint_selection, extend_selection, click_events, repeat_format;
  KWO_VARIABLE *am_pm, *days_of_week, *months;
  // Tree.
  int folder_state;  // 0 leaf, 1 folder, 3 folder expanded
  int tree_index;
  KWO_VARIABLE *tree_bitmap;
  int tree_mask;
  // Property sheet.
  int hide_userdef, multiple_properties, top_header, hide_advanced_only;
  // List and tree: MULTIPLE; combobox: LIST_EVENTS.
  int multiple;
  int list_events;
  // ActiveX.
  int id_type;
  KWO_STRING class_id;
};

extern "C" {
extern KWO_EXPORT WIDGET_KW KWO_WidgetKw;
extern KWO_EXPORT WIDGET_CREATE_KW KWO_WidgetCreateKw;

// The creation of every WIDGET_* routine: the new id as a LONG temporary.
KWO_EXPORT KWO_VARIABLE *KWO_WidgetCreate(int argc, KWO_VARIABLE *argv[], char *argk, int type);
// 0 when the variable is absent; else its three bytes (a vector of three).
KWO_EXPORT int KWO_WidgetColorFromVar(KWO_VARIABLE *v, UCHAR rgb[3]);
}

namespace kwo_widgets {

// A saved copy of both keyword records, restored when the scope ends.
struct KwRecordsSaved {
  WIDGET_KW kw;
  WIDGET_CREATE_KW create;
  KwRecordsSaved() : kw(KWO_WidgetKw), create(KWO_WidgetCreateKw) {}
  ~KwRecordsSaved() {
    KWO_WidgetKw = kw;
    KWO_WidgetCreateKw = create;
  }
  KwRecordsSaved(const KwRecordsSaved &) = delete;
  KwRecordsSaved &operator=(const KwRecordsSaved &) = delete;
};

}  // namespace kwo_widgets
