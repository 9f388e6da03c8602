/* The widget layer's shared records: the widget record and its root, the
 * small records a widget owns, and the toolkit dispatch table through which
 * the layer reaches everything the toolkit does. The toolkit (core/wintoolkit)
 * and the controls (core/wincontrols) include this header; it stays lean on
 * purpose: the value model's types and nothing more. */
#ifndef KWO_WIDGETS_WIDGET_H
#define KWO_WIDGETS_WIDGET_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* ---- Widget types; the per-type toolkit slots are family base + type ---- */
typedef enum {
  KWO_WIDGET_BASE = 0,
  KWO_WIDGET_BUTTON = 1,
  KWO_WIDGET_SLIDER = 2,
  KWO_WIDGET_TEXT = 3,
  KWO_WIDGET_DRAW = 4,
  KWO_WIDGET_LABEL = 5,
  KWO_WIDGET_LIST = 6,
  KWO_WIDGET_STUB = 7,
  KWO_WIDGET_DROPLIST = 8,
  KWO_WIDGET_TABLE = 9,
  KWO_WIDGET_TAB = 10,
  KWO_WIDGET_TREE = 11, /* root or node */
  KWO_WIDGET_COMBOBOX = 12,
  KWO_WIDGET_PROPSHEET = 13,
  KWO_WIDGET_BROWSER = 14,
  KWO_WIDGET_ACTIVEX = 15
} KWO_WidgetType;
#define KWO_WIDGET_NTYPES 16

/* ---- State bits of WIDGET_REC.state ---- */
#define KWO_WSTATE_REALIZED 0x1ULL
#define KWO_WSTATE_MENU_ENTRY 0x2ULL        /* pull-down menu button or inside a menu */
#define KWO_WSTATE_DELAY_DESTROY 0x4ULL     /* DELAY_DESTROY of a top-level base */
#define KWO_WSTATE_DESTROY_PENDING 0x8ULL   /* destroyed by the next event wait */
#define KWO_WSTATE_GROUP_LEADER 0x10ULL
#define KWO_WSTATE_GROUP_MEMBER 0x20ULL
#define KWO_WSTATE_DESTROYED 0x40ULL        /* set on a whole subtree when its destroy starts */
#define KWO_WSTATE_MANAGED 0x80ULL
#define KWO_WSTATE_MANAGED_NOBLOCK 0x100ULL
#define KWO_WSTATE_HAS_NOTIFY_REALIZE 0x200ULL /* top-level base: somewhere in the tree */
#define KWO_WSTATE_NOTIFY_REALIZE_DONE 0x400ULL
#define KWO_WSTATE_TRACKING 0x800ULL
#define KWO_WSTATE_UPDATE_OFF 0x1000ULL     /* drawing suspended (UPDATE=0) */
#define KWO_WSTATE_TLB_KILL_REQUEST 0x2000ULL
#define KWO_WSTATE_DYNAMIC_RESIZE 0x4000ULL
#define KWO_WSTATE_GEOMETRY_SET 0x8000ULL   /* computed by the layout or set by the program */
#define KWO_WSTATE_KBRD_FOCUS 0x10000ULL
#define KWO_WSTATE_MAPPED 0x20000ULL        /* bases */
#define KWO_WSTATE_DROP_TARGET 0x40000ULL

/* Option bit of a context-menu base. */
#define KWO_WOPT_CONTEXT_MENU 0x20000000ULL

/* A native window of the model: a 64-bit handle, never reused. 0 = none. */
typedef uint64_t KWO_WINDOW;

/* Records of later steps, named where a field or a slot needs them. */
struct WIDGET_EVENT_REC_s;
typedef struct WIDGET_EVENT_REC_s WIDGET_EVENT_REC;
struct WIDGET_KW_s;
typedef struct WIDGET_KW_s WIDGET_KW;
struct WIDGET_CREATE_KW_s;
typedef struct WIDGET_CREATE_KW_s WIDGET_CREATE_KW;
struct WIDGET_GEOMETRY_REC_s;   /* GEOMETRY answer */
struct WIDGET_COLORS_REC_s;     /* SYSTEM_COLORS answer */
struct WIDGET_DIALOG_REC_s;     /* DIALOG_MESSAGE, DIALOG_PICKFILE, printer dialogs */
struct WIDGET_NATIVE_s;         /* the toolkit's own record of a widget */
struct WIDGET_DECELERATOR_s;    /* IGNORE_ACCELERATORS list */
struct WIDGET_ACCEL_TABLE_s;    /* a top-level base's accelerator table and command ids */

/* KILL_NOTIFY, EVENT_PRO/EVENT_FUNC, FUNC_GET_VALUE, PRO_SET_VALUE,
 * NOTIFY_REALIZE: one routine name each. */
typedef struct WIDGET_CALLBACK_REC_s {
  struct WIDGET_CALLBACK_REC_s *link; /* pool link */
  int kind;                           /* 0 procedure, 1 function */
  KWO_IDENT *name;                    /* upper-cased routine name */
  void *reserved;
} WIDGET_CALLBACK_REC;
#define KWO_WCB_PROCEDURE 0
#define KWO_WCB_FUNCTION 1

/* Index of each callback in WIDGET_REC.callbacks. */
enum {
  KWO_WCB_KILL_NOTIFY = 0,
  KWO_WCB_EVENT = 1,
  KWO_WCB_FUNC_GET_VALUE = 2,
  KWO_WCB_PRO_SET_VALUE = 3,
  KWO_WCB_NOTIFY_REALIZE = 4,
  KWO_WCB_COUNT = 5
};

/* Accelerator state of a button: its key, and the chain of buttons that a
 * key-input widget's ignore list suppresses. */
typedef struct {
  KWO_ULONG modifiers;
  KWO_ULONG key;
  struct WIDGET_REC_s *prev; /* suppression chain */
  struct WIDGET_REC_s *next;
  KWO_INT suppressed;
  struct WIDGET_DECELERATOR_s *suppressed_by;
} WIDGET_BUTTON_ACCEL;

typedef struct WIDGET_REC_s {
  struct WIDGET_REC_s *hash_next; /* same id-hash chain */
  KWO_ULONG id;
  struct WIDGET_REC_s *top;       /* top-level base; a top-level base points to itself */
  struct WIDGET_REC_s *parent;    /* WIDGET_ROOT for a top-level base */
  struct WIDGET_REC_s *first_child;
  struct WIDGET_REC_s *next_sibling;
  struct WIDGET_REC_s *last_child;  /* kept by append and unlink: appends do not walk */
  KWO_INT type;                   /* KWO_WidgetType */
  uint64_t state;                 /* KWO_WSTATE_* */
  uint64_t options;               /* creation options */
  KWO_WINDOW main_window;         /* outermost window; stubs: first caller value */
  KWO_WINDOW inner_window;        /* where children are made; stubs: second caller value */
  WIDGET_EVENT_REC *queue_head;   /* top-level bases */
  WIDGET_EVENT_REC *queue_tail;   /* others: their last queued event */
  KWO_VARIABLE uvalue;            /* owned */
  KWO_STRING uname;               /* owned; empty when none */
  KWO_LONG tooltip_len;
  char *tooltip;                  /* "tooltip text" */
  WIDGET_CALLBACK_REC *callbacks[KWO_WCB_COUNT];
  /* Geometry in pixels: where the layout placed the widget (16-bit; larger
   * values clamp at 32767) and what the program asked for. */
  KWO_INT xoffset, yoffset, xsize, ysize;
  KWO_LONG req_xoffset, req_yoffset;
  KWO_LONG req_xsize, req_ysize;
  KWO_LONG req_scr_xsize, req_scr_ysize;
  void *type_extra;               /* base: icon list; draw: object-graphics window context */
  /* Per-type area: the toolkit's own record, and what the event and
   * accelerator code reads of it. */
  struct WIDGET_NATIVE_s *native;
  struct WIDGET_DECELERATOR_s *ignore_accel; /* text, draw, table, combobox, property sheet */
  WIDGET_BUTTON_ACCEL accel;                 /* buttons */
  struct WIDGET_ACCEL_TABLE_s *accel_table;  /* top-level bases */
  void *drag_notify;                         /* tree node and draw: DRAG_NOTIFY callback */
} WIDGET_REC;

/* The static root: its children are the top-level bases, its queue the global one. */
extern KWO_EXPORT WIDGET_REC WIDGET_ROOT;

/* Kill-group association: one global list sorted by ascending member id. */
typedef struct WIDGET_GROUP_ASSOC_s {
  struct WIDGET_GROUP_ASSOC_s *next;
  KWO_ULONG leader;
  KWO_ULONG member;
} WIDGET_GROUP_ASSOC;

/* One value cell a widget owns (table labels and the like). */
typedef struct WIDGET_VAR_REC_s {
  KWO_VARIABLE var;
} WIDGET_VAR_REC;

typedef enum {
  KWO_WEV_OWN = 0,
  KWO_WEV_USER_VALUE = 1,
  KWO_WEV_TIMER = 2,
  KWO_WEV_TRACKING = 3,
  KWO_WEV_KILL_REQUEST = 4,
  KWO_WEV_KBRD_FOCUS = 5,
  KWO_WEV_CONTEXT = 6,
  KWO_WEV_TLB_MOVE = 7,
  KWO_WEV_TLB_ICONIFY = 8,
  KWO_WEV_DROP = 9
} KWO_WidgetEventKind;

/* WIDGET_VERSION as the toolkit answers it. */
typedef struct {
  KWO_STRING style;
  KWO_STRING toolkit;
  KWO_STRING release;
} WIDGET_VERSION_REC;

/* Layout parameters of a base (slot 38), all 32-bit. */
typedef struct {
  KWO_LONG flags; /* 0x1 ROW, 0x2 COLUMN */
  KWO_LONG count;
  KWO_LONG xpad;
  KWO_LONG ypad;
  KWO_LONG space;
  KWO_LONG fixed_extent;
} WIDGET_LAYOUT_REC;

/* ---- The toolkit dispatch table: 211 slots, slot 0 first ---- */
typedef WIDGET_REC *(*WIDGET_TK_CREATE)(WIDGET_REC *parent);
typedef KWO_VARIABLE *(*WIDGET_TK_GETVALUE)(WIDGET_REC *rec);
typedef void (*WIDGET_TK_SETVALUE)(WIDGET_REC *rec);
typedef void (*WIDGET_TK_GEOMETRY)(WIDGET_REC *rec);
typedef void (*WIDGET_TK_XY)(WIDGET_REC *rec, int xgiven, int x, int ygiven, int y);

typedef struct {
  int (*lock)(void);                                       /* 0: recursive */
  int (*unlock)(void);                                     /* 1 */
  void (*realize)(WIDGET_REC *rec);                        /* 2 */
  void (*destroy)(WIDGET_REC *rec);                        /* 3 */
  void (*set_sensitive)(WIDGET_REC *rec, int sensitive);   /* 4 */
  void (*map)(WIDGET_REC *rec, int map);                   /* 5 */
  void (*set_update)(WIDGET_REC *rec, int update);         /* 6 */
  void (*set_redraw)(WIDGET_REC *rec, int redraw);         /* 7 */
  int (*wait_event)(int block);                            /* 8 */
  int (*poll_events)(void);                                /* 9 */
  void (*raise)(WIDGET_REC *rec, int front);               /* 10 */
  void (*iconify)(WIDGET_REC *rec, int iconify);           /* 11 */
  void (*version)(WIDGET_VERSION_REC *out);                /* 12 */
  void (*set_hourglass)(int on);                           /* 13 */
  void (*set_focus)(WIDGET_REC *rec);                      /* 14 */
  void (*set_tab_mode)(WIDGET_REC *rec, int given, int mode); /* 15 */
  int (*get_tab_mode)(WIDGET_REC *rec);                    /* 16 */
  void (*set_timer)(WIDGET_REC *rec, double seconds);      /* 17 */
  void (*geometry)(WIDGET_REC *rec, struct WIDGET_GEOMETRY_REC_s *out); /* 18 */
  void (*system_colors)(WIDGET_REC *rec, struct WIDGET_COLORS_REC_s *out); /* 19 */
  void (*font_name)(WIDGET_REC *rec, KWO_STRING *out);     /* 20 */
  void (*string_size)(WIDGET_REC *rec, const char *text, const char *font, int *width, int *height); /* 21 */
  int (*is_sensitive)(WIDGET_REC *rec);                    /* 22 */
  WIDGET_TK_XY set_offset;                                 /* 23 */
  WIDGET_TK_XY set_screen_size;                            /* 24 */
  WIDGET_TK_XY set_size;                                   /* 25 */
  void (*set_tracking_events)(WIDGET_REC *rec, int on);    /* 26 */
  void (*set_focus_events)(WIDGET_REC *rec, int on);       /* 27 */
  void (*units_scale)(const char *display, float *x, float *y); /* 28 */
  KWO_WINDOW (*native_window)(WIDGET_REC *rec);            /* 29: null = main hidden window */
  char *(*dialog_message)(struct WIDGET_DIALOG_REC_s *dlg); /* 30 */
  char *(*get_file_name)(struct WIDGET_DIALOG_REC_s *dlg); /* 31 */
  int (*dialog_printer_setup)(void *printer, struct WIDGET_DIALOG_REC_s *dlg); /* 32 */
  int (*dialog_print_job)(void *printer, struct WIDGET_DIALOG_REC_s *dlg);     /* 33 */
  void (*track_popup_menu)(WIDGET_REC *rec, int x, int y, WIDGET_REC *menu);   /* 34 */
  void (*set_tooltip)(WIDGET_REC *rec);                    /* 35 */
  int (*always_one)(void);                                 /* 36 */
  KWO_VARIABLE *(*screenshot)(WIDGET_REC *rec);            /* 37 */
  int (*layout_params)(WIDGET_REC *rec, WIDGET_LAYOUT_REC *out); /* 38 */
  KWO_VARIABLE *(*tlb_get_size)(WIDGET_REC *rec);          /* 39 */
  KWO_VARIABLE *(*tlb_get_offset)(WIDGET_REC *rec);        /* 40 */
  WIDGET_TK_XY tlb_set_offset;                             /* 41 */
  void (*set_title)(WIDGET_REC *rec, const char *title);   /* 42 */
  void (*set_default_buttons)(WIDGET_REC *rec, KWO_ULONG default_id, KWO_ULONG cancel_id); /* 43 */
  int (*is_floating)(WIDGET_REC *rec);                     /* 44 */
  int (*is_modal)(WIDGET_REC *rec);                        /* 45 */
  void (*set_tlb_events)(WIDGET_REC *rec, uint64_t bits);  /* 46 */
  void (*set_button)(WIDGET_REC *rec, int set);            /* 47 */
  int (*get_button_set)(WIDGET_REC *rec);                  /* 48 */
  void (*set_pushbutton_events)(WIDGET_REC *rec, uint64_t bits); /* 49 */
  void (*set_image)(WIDGET_REC *rec, KWO_VARIABLE *image); /* 50 */
  KWO_VARIABLE *(*get_draw_view)(WIDGET_REC *rec);         /* 51 */
  void (*set_draw_view)(WIDGET_REC *rec, int x, int y);    /* 52 */
  WIDGET_TK_XY set_draw_size;                              /* 53 */
  void (*set_draw_events)(WIDGET_REC *rec, uint64_t bits); /* 54 */
  void (*set_droplist_select)(WIDGET_REC *rec, int index); /* 55 */
  int (*get_droplist_select)(WIDGET_REC *rec);             /* 56 */
  int (*get_droplist_number)(WIDGET_REC *rec);             /* 57 */
  void (*set_list_top)(WIDGET_REC *rec, int index);        /* 58 */
  int (*get_list_top)(WIDGET_REC *rec);                    /* 59 */
  void (*set_list_select)(WIDGET_REC *rec, const KWO_LONG *index, int count); /* 60 */
  KWO_LONG *(*get_list_select)(WIDGET_REC *rec, int *count); /* 61: caller frees */
  int (*get_list_multiple)(WIDGET_REC *rec);               /* 62 */
  int (*get_list_number)(WIDGET_REC *rec);                 /* 63 */
  int (*get_list_num_visible)(WIDGET_REC *rec);            /* 64 */
  int (*propsheet_property_valid)(WIDGET_REC *rec, const char *identifier); /* 65 */
  KWO_VARIABLE *(*propsheet_get_value)(WIDGET_REC *rec, KWO_ULONG component, const char *identifier); /* 66 */
  void (*propsheet_refresh_property)(WIDGET_REC *rec, KWO_VARIABLE *identifier); /* 67 */
  void (*propsheet_set_multiple)(WIDGET_REC *rec, int on); /* 68 */
  int (*propsheet_get_multiple)(WIDGET_REC *rec);          /* 69 */
  int (*propsheet_nselected)(WIDGET_REC *rec, KWO_ULONG component); /* 70 */
  KWO_VARIABLE *(*propsheet_get_selected)(WIDGET_REC *rec, KWO_ULONG component); /* 71 */
  void (*propsheet_set_selected)(WIDGET_REC *rec, KWO_VARIABLE *identifiers); /* 72 */
  void (*propsheet_set_hide_advanced)(WIDGET_REC *rec, int on); /* 73 */
  void (*propsheet_set_hide_userdef)(WIDGET_REC *rec, int on);  /* 74 */
  void (*propsheet_set_editable)(WIDGET_REC *rec, int on);      /* 75 */
  void (*get_slider_min_max)(WIDGET_REC *rec, KWO_LONG *min, KWO_LONG *max); /* 76 */
  void (*set_slider_min_max)(WIDGET_REC *rec, int mingiven, KWO_LONG min, int maxgiven, KWO_LONG max); /* 77 */
  void (*set_text_editable)(WIDGET_REC *rec, int editable); /* 78 */
  int (*get_text_top_line)(WIDGET_REC *rec);               /* 79 */
  void (*set_text_top_line)(WIDGET_REC *rec, int line);    /* 80 */
  int (*text_xy_to_offset)(WIDGET_REC *rec, int x, int y); /* 81 */
  void (*text_offset_to_xy)(WIDGET_REC *rec, int offset, int *x, int *y); /* 82 */
  int (*get_text_number)(WIDGET_REC *rec);                 /* 83 */
  void (*get_text_select)(WIDGET_REC *rec, int *offset, int *length); /* 84 */
  void (*set_text_select)(WIDGET_REC *rec, int offset, int length);   /* 85 */
  void (*table_get_view)(WIDGET_REC *rec, int *column, int *row);     /* 86 */
  int (*table_get_column_width)(WIDGET_REC *rec, int column);         /* 87 */
  int (*table_get_row_height)(WIDGET_REC *rec, int row);              /* 88 */
  void (*table_get_edit_select)(WIDGET_REC *rec, int *offset, int *length); /* 89 */
  void (*table_get_edit_cell)(WIDGET_REC *rec, int *row, int *column); /* 90: row first */
  int (*table_update_labels)(WIDGET_REC *rec);                        /* 91 */
  void (*table_set_view)(WIDGET_REC *rec, int column, int row);       /* 92 */
  void (*table_replace_selection)(WIDGET_REC *rec, KWO_VARIABLE *selection); /* 93 */
  void (*table_set_edit_select)(WIDGET_REC *rec, int offset, int length);   /* 94 */
  void (*table_set_edit_cell)(WIDGET_REC *rec, int row, int column);  /* 95: row first */
  void (*table_resize)(WIDGET_REC *rec, int cgiven, int columns, int rgiven, int rows); /* 96 */
  void (*table_delete_cells)(WIDGET_REC *rec, int columns, int first_column, int ncolumns, int rows,
                             int first_row, int nrows);                /* 97 */
  void (*table_insert_cells)(WIDGET_REC *rec, int ncolumns, int at_column, int nrows, int at_row); /* 98 */
  void (*table_redraw_cells)(WIDGET_REC *rec, const KWO_LONG *rect, int reset); /* 99 */
  void (*table_set_value)(WIDGET_REC *rec, KWO_VARIABLE *value, KWO_VARIABLE *selection); /* 100 */
  void (*table_set_cell_alignment)(WIDGET_REC *rec, int column, int row, int alignment); /* 101 */
  void (*table_set_cell_attr)(WIDGET_REC *rec, int column, int row, KWO_VARIABLE *foreground,
                              KWO_VARIABLE *background, KWO_VARIABLE *font, KWO_VARIABLE *format); /* 102 */
  int (*table_get_cell_attr)(WIDGET_REC *rec, int column, int row, int kind, KWO_VARIABLE **out); /* 103 */
  void (*table_set_column_width)(WIDGET_REC *rec, int column, int width); /* 104 */
  void (*table_set_row_height)(WIDGET_REC *rec, int row, int height);     /* 105 */
  void (*table_invalidate)(WIDGET_REC *rec);                          /* 106 */
  void (*table_layout)(WIDGET_REC *rec);                              /* 107 */
  void (*set_tab_current)(WIDGET_REC *rec, int index, int notify);    /* 108 */
  int (*get_tab_current)(WIDGET_REC *rec);                            /* 109 */
  void (*set_tab_title)(WIDGET_REC *rec, const char *title);          /* 110 */
  void (*set_tab_multiline)(WIDGET_REC *rec, int on);                 /* 111 */
  int (*get_tab_multiline)(WIDGET_REC *rec);                          /* 112 */
  void (*tree_get_select)(WIDGET_REC *rec, int flag, KWO_VARIABLE **ids); /* 113 */
  void (*tree_set_select)(WIDGET_REC *rec, KWO_VARIABLE *selection);  /* 114 */
  void (*tree_set_expanded)(WIDGET_REC *rec, int expanded);           /* 115 */
  int (*tree_get_expanded)(WIDGET_REC *rec);                          /* 116 */
  void (*tree_set_bitmap)(WIDGET_REC *rec, KWO_VARIABLE *image);      /* 117 */
  KWO_VARIABLE *(*tree_get_bitmap)(WIDGET_REC *rec);                  /* 118 */
  void (*tree_set_visible)(WIDGET_REC *rec);                          /* 119 */
  void (*tree_set_index)(WIDGET_REC *rec, int index);                 /* 120 */
  int (*tree_get_checked)(WIDGET_REC *rec);                           /* 121 */
  void (*tree_set_check_state)(WIDGET_REC *rec, int state);           /* 122 */
  void (*set_combobox_select)(WIDGET_REC *rec, int index);            /* 123 */
  void (*combobox_add_item)(WIDGET_REC *rec, const char *item, int index); /* 124 */
  void (*combobox_delete_item)(WIDGET_REC *rec, int index);           /* 125 */
  KWO_VARIABLE *(*combobox_get_text)(WIDGET_REC *rec);                /* 126 */
  int (*combobox_number)(WIDGET_REC *rec);                            /* 127 */
  void (*set_list_events)(WIDGET_REC *rec, int flags);                /* 128 */
  int (*get_list_events)(WIDGET_REC *rec);                            /* 129 */
  void (*browser_stop_load)(WIDGET_REC *rec);                         /* 130 */
  void (*browser_reload)(WIDGET_REC *rec);                            /* 131 */
  int (*browser_can_go_back)(WIDGET_REC *rec);                        /* 132 */
  int (*browser_can_go_forward)(WIDGET_REC *rec);                     /* 133 */
  void (*browser_go_back)(WIDGET_REC *rec);                           /* 134 */
  void (*browser_go_forward)(WIDGET_REC *rec);                        /* 135 */
  void (*browser_notify)(WIDGET_REC *rec, KWO_VARIABLE *value);       /* 136 */
  void (*browser_cancel_download)(WIDGET_REC *rec, KWO_ULONG download); /* 137 */
  void (*browser_cancel_all_downloads)(WIDGET_REC *rec);              /* 138 */
  void (*browser_hide_download_dialog)(WIDGET_REC *rec, int hide);    /* 139 */
  void (*browser_set_download_directory)(WIDGET_REC *rec, KWO_VARIABLE *value); /* 140 */
  char *(*browser_get_page_source)(WIDGET_REC *rec, int unused, int a, int b);  /* 141 */
  void (*browser_free_buffer)(char *buffer);                          /* 142 */
  WIDGET_TK_CREATE create[KWO_WIDGET_NTYPES];                         /* 143 + type */
  WIDGET_TK_GETVALUE get_value[KWO_WIDGET_NTYPES];                    /* 159 + type */
  WIDGET_TK_SETVALUE set_value[KWO_WIDGET_NTYPES];                    /* 175 + type */
  WIDGET_TK_GEOMETRY geometry_of[KWO_WIDGET_NTYPES];                  /* 191 + type */
  void (*olh_show_topics)(const char *const *names, int count, int checked); /* 207 */
  void (*olh_set_title)(const char *topic, KWO_VARIABLE *subtopics);  /* 208 */
  void (*olh_append_text)(int clear, int last, const char *text, KWO_MEMINT length); /* 209 */
  void (*olh_close)(void);                                            /* 210 */
} WIDGET_TOOLKIT;

#define KWO_WIDGET_TOOLKIT_SLOTS 211
#define KWO_WTK_CREATE 143
#define KWO_WTK_GET_VALUE 159
#define KWO_WTK_SET_VALUE 175
#define KWO_WTK_GEOMETRY 191

/* The live table (filled from the template on first use) and its flag. */
extern KWO_EXPORT WIDGET_TOOLKIT KWO_WidgetToolkit;
extern KWO_EXPORT KWO_ULONG KWO_WidgetToolkitReady;
/* The headless toolkit's template (core/wintoolkit). */
extern const WIDGET_TOOLKIT KWO_WidgetToolkitTemplate;

KWO_END_DECLS

#endif
