// WIDGET_CONTROL's keyword record: one per call, zeroed before the keywords
// are processed into it by offset, so that a routine that WIDGET_CONTROL
// calls into may itself call WIDGET_CONTROL.
#pragma once

#include "kwo/types.h"
#include "widgets/widget.h"

// Action bits.
enum : int {
  KWO_WCTL_REALIZE = 0x1,
  KWO_WCTL_DESTROY = 0x2,
  KWO_WCTL_RESET = 0x4,
  KWO_WCTL_CLEAR_EVENTS = 0x8,
  KWO_WCTL_HOURGLASS = 0x10,
  KWO_WCTL_INPUT_FOCUS = 0x20,
  KWO_WCTL_NO_COPY = 0x40,
};

// A LONG keyword with its given flag.
struct WctlLong {
  int v;
  int given;
};
struct WctlFloat {
  float v;
  int given;
};
struct WctlString {
  KWO_STRING v;
  int given;
};
// A LONG array of 1 or 2 elements.
struct WctlPair {
  KWO_LONG v[2];
  KWO_MEMINT n;
  int given;
};

struct WIDGET_CONTROL_KW {
  int free_required;
  int actions;
  // LONG with a given flag
  WctlLong all_events, bitmap, browser_cancel_all_downloads, browser_cancel_page, browser_go_back, browser_go_forward,
      browser_hide_download_dialog, browser_reload, combobox_deleteitem, combobox_index, context_events,
      delay_destroy, delete_columns, delete_rows, draw_button_events, draw_expose_events, draw_keyboard_events,
      draw_motion_events, draw_viewport_events, wheel_events, dynamic_resize, event_break, hide_advanced_only,
      hide_userdef, iconify, insert_columns, insert_rows, kbrd_focus_events, managed, map, modal,
      multiple_properties, pushbutton_events, redraw, sensitive, set_button, set_combobox_select, set_draggable,
      set_droplist_select, set_drop_events, set_list_events, set_list_top, set_mask, set_slider_max,
      set_slider_min, set_tab_current, set_tab_multiline, set_text_top_line, set_tree_checked, set_tree_expanded,
      set_tree_index, set_tree_visible, show, table_blank, table_disjoint_selection, table_xsize, table_ysize,
      tab_mode, tlb_iconify_events, tlb_kill_request_events, tlb_move_events, tlb_size_events, tracking_events,
      update, use_text_select, xmanager_active_command;
  // LONG, 0 counting as absent
  int append, cancel_button, default_button, group_leader, no_newline, units, x_bitmap_extra;
  KWO_ULONG browser_cancel_download;
  int browser_cancel_download_given;
  WctlFloat draw_xsize, draw_ysize, scr_xsize, scr_ysize, tlb_set_xoffset, tlb_set_yoffset, xoffset, xsize, yoffset,
      ysize;
  double timer;
  int timer_given;
  WctlString base_set_title, combobox_additem, default_font, event_func, event_pro, func_get_value, kill_notify,
      notify_realize, pro_set_value, set_drag_notify, set_uname, tlb_set_title, tooltip;
  WctlPair edit_cell, set_draw_view, set_table_view, set_text_select;
  KWO_STRING am_pm[2], days_of_week[7], months[12];
  KWO_MEMINT am_pm_n, days_of_week_n, months_n;
  int am_pm_given, days_of_week_given, months_given;
  // Input variables, null when absent or undefined
  KWO_VARIABLE *alignment, *background_color, *browser_download_directory, *browser_notify, *column_labels,
      *column_widths, *editable, *font, *foreground_color, *format, *ignore_accelerators, *image,
      *propertysheet_setselected, *refresh_property, *row_heights, *row_labels, *send_event, *set_list_select,
      *set_table_select, *set_tree_bitmap, *set_tree_select, *set_uvalue, *set_value, *use_table_select;
  int browser_download_directory_given, browser_notify_given;
  // Outputs
  KWO_VARIABLE *bad_id, *get_draw_view, *get_uvalue, *get_value, *tlb_get_offset, *tlb_get_size;
  int bad_id_given, get_draw_view_given, get_uvalue_given, get_value_given, tlb_get_offset_given, tlb_get_size_given;
};

// The keyword table of WIDGET_CONTROL (fast-scan form, sorted by name).
KWO_KWDEF *KWO_WidgetControlKeywords(void);
