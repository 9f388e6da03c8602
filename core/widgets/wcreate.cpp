// Widget creation: the sixteen WIDGET_* creation routines over one keyword
// table, the checks of every keyword and of the parent, units, the two
// keyword records the toolkit's create slot reads, and what every widget
// shares after its record exists (user value, name, callbacks, map,
// realize, group leader, screen size).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/table_model.h"
#include "widgets/widget_int.h"
#include "widgets/widget_kw.h"
#include "widgets/wevents.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/wtk_native.h"

// Takes one creation call from its keywords to a finished widget. KWO_WidgetCreate zeroes the two
// global records, fills them through a table made for the widget type, then converts units and
// checks the values, with results gathered in KWO_WidgetKw. A stub is then built here, while other
// types go to the toolkit's create slot, which takes the parent as its one argument. The steps
// shared by all types follow, and a failure there removes the new widget again. The records are
// global, so their contents belong to the latest creation that was started.
KWO_EXPORT WIDGET_KW KWO_WidgetKw;
KWO_EXPORT WIDGET_CREATE_KW KWO_WidgetCreateKw;


namespace {

using kwo_widgets::Lock;
using kwo_widgets::pixels_of;

// Type bits of the keyword masks.
enum : unsigned short {
  // The widget type number is the bit position. keyword_table and KWO_WidgetCreate build the same
  // bit by shifting with the type, so a type number has to stay within 0 to 15 to fit the 16-bit
  // mask.
  T_BASE = 1 << KWO_WIDGET_BASE,
  T_BUTTON = 1 << KWO_WIDGET_BUTTON,
  T_SLIDER = 1 << KWO_WIDGET_SLIDER,
  T_TEXT = 1 << KWO_WIDGET_TEXT,
  T_DRAW = 1 << KWO_WIDGET_DRAW,
  T_LABEL = 1 << KWO_WIDGET_LABEL,
  T_LIST = 1 << KWO_WIDGET_LIST,
  T_STUB = 1 << KWO_WIDGET_STUB,
  T_DROPLIST = 1 << KWO_WIDGET_DROPLIST,
  T_TABLE = 1 << KWO_WIDGET_TABLE,
  T_TAB = 1 << KWO_WIDGET_TAB,
  T_TREE = 1 << KWO_WIDGET_TREE,
  T_COMBOBOX = 1 << KWO_WIDGET_COMBOBOX,
  T_PROPSHEET = 1 << KWO_WIDGET_PROPSHEET,
  T_BROWSER = 1 << KWO_WIDGET_BROWSER,
  T_ACTIVEX = 1 << KWO_WIDGET_ACTIVEX,
  T_ALL = 0xFFFF,
};

// Event flags of the keyword record.
constexpr KWO_ULONG kEvViewport = 0x10, kEvKbrdFocus = 0x800, kEvInsensitive = 0x1000, kEvTestGui = 0x2000,
                    kEvKeyboard1 = 0x4000, kEvKeyboard2 = 0x8000, kEvViewport2 = 0x80000, kEvXScroll = 0x100000,
                    kEvYScroll = 0x200000;

// Option bits set by the layer.
constexpr uint64_t kOptMenuBar = 0x1;
// Tested on a parent in check_parent and not set in this layer.
constexpr uint64_t kOptExclusive = 0x10;
constexpr uint64_t kOptRowColumn = 0x1000;
// Indexed by the alignment value 1 to 3, where slot 0 adds no bit. ALIGN_CENTER stores 2 in
// K.alignment, which picks 0x4000. kOptBaseAlign is read in the same way with K.base_align.
constexpr uint64_t kOptAlign[4] = {0, 0x2000, 0x4000, 0x8000};
constexpr uint64_t kOptBaseAlign[4] = {0, 0x10000, 0x20000, 0x40000};
constexpr uint64_t kOptGridLayout = 0x80000;
constexpr uint64_t kOptDirectGraphics = 0x4000000;
constexpr uint64_t kOptContextEvents = 0x10000000;
// Bit 37 does not fit a 32-bit word, so option values have to be kept and tested as 64-bit
// integers.
constexpr uint64_t kOptFolder = 1ULL << 37;

// Short names for the two records. The keyword table stores addresses inside both. Values that
// need a check or a conversion first arrive mostly in C, and the check steps write the outcome to
// K.
WIDGET_KW &K = KWO_WidgetKw;
WIDGET_CREATE_KW &C = KWO_WidgetCreateKw;
// SCR_XSIZE and SCR_YSIZE in pixels for the screen-size slot after creation:
// text, list and table do not keep them in K, the slot still gets them.
int g_scr_px_x = 0, g_scr_px_y = 0;

// Overwrites dst without freeing it, so dst must not own a string at this point. An empty source
// leaves dst as the zeroed, empty string. The result is a separate string, which lets OwnStrings
// release K.display_name while keyword processing releases the one in C.
void string_copy_into(KWO_STRING &dst, const KWO_STRING &src) {
  std::memset(&dst, 0, sizeof dst);
  if (src.slen) KWO_StrStore(&dst, src.s);
}

// ---- the keyword table

KWO_KWDEF entry_long(const char *name, unsigned short mask, int *target, int *given = nullptr) {
  // given may stay null for a keyword whose zero value means the same as its absence. Where the
  // two differ, as with SENSITIVE=0, the entry needs a flag.
  return {name, TYP_LONG, mask, 0, given, reinterpret_cast<char *>(target)};
}
KWO_KWDEF entry_float(const char *name, unsigned short mask, float *target, int *given) {
  return {name, TYP_FLOAT, mask, 0, given, reinterpret_cast<char *>(target)};
}
KWO_KWDEF entry_string(const char *name, unsigned short mask, KWO_STRING *target, int *given) {
  return {name, TYP_STRING, mask, 0, given, reinterpret_cast<char *>(target)};
}
// There is no given flag here: the records are zeroed before processing, so a null pointer is what
// tells the later checks that the keyword was absent.
KWO_KWDEF entry_var(const char *name, unsigned short mask, KWO_VARIABLE **target) {
  return {name, TYP_UNDEFINED, mask, KWO_KWF_INPUT_VAR, nullptr, reinterpret_cast<char *>(target)};
}
// The given flag is what later steps test before they write to the caller's variable, as with MBAR
// in check_base and after_create.
KWO_KWDEF entry_out(const char *name, unsigned short mask, KWO_VARIABLE **target, int *given) {
  return {name, TYP_UNDEFINED, mask, KWO_KWF_OUTPUT, given, reinterpret_cast<char *>(target)};
}
// A true value ORs bits into the target word.
KWO_KWDEF entry_bits(const char *name, unsigned short mask, void *target, int bits, int *given = nullptr) {
  // The bits share one 16-bit field with KWO_KWF_VALUE, and the cast drops whatever lies above
  // 0xFFFF. Higher event flags therefore cannot be set from the table directly. FLAT, SUNKEN_FRAME
  // and WHEEL_EVENTS collect low bits in C.style_flags, which KWO_WidgetCreate shifts into place.
  return {name, TYP_LONG, mask, static_cast<unsigned short>(KWO_KWF_VALUE | bits), given,
          reinterpret_cast<char *>(target)};
}

// Lists the keywords with the widget types that accept them and the field that receives the value.
// Left and top share alignment value 1, right and bottom share 3, and centre is 2, so a single
// field serves rows and columns alike. The targets are fields of global records, so the addresses
// stay valid for the life of the program.
std::vector<KWO_KWDEF> build_table() {
  const unsigned short ALL = T_ALL;
  int *ev = reinterpret_cast<int *>(&K.event_flags);
  int *layout = reinterpret_cast<int *>(&K.layout_flags);
  std::vector<KWO_KWDEF> t = {
      entry_string("ACCELERATOR", T_BUTTON, &K.accelerator, &K.accelerator_given),
      entry_bits("ALIGN_BOTTOM", ALL, &K.alignment, 3),
      entry_bits("ALIGN_CENTER", ALL, &K.alignment, 2, &C.align_center_given),
      entry_bits("ALIGN_LEFT", ALL, &K.alignment, 1),
      entry_bits("ALIGN_RIGHT", ALL, &K.alignment, 3),
      entry_bits("ALIGN_TOP", ALL, &K.alignment, 1),
      entry_var("ALIGNMENT", T_TEXT | T_TABLE, &C.alignment),
      entry_long("ALL_EVENTS", T_TEXT | T_TABLE, &K.all_events),
      entry_var("AM_PM", T_TABLE, &K.am_pm),
      entry_out("APP_MBAR", T_BASE, &C.app_mbar, &C.app_mbar_given),
      entry_long("APP_SCROLL", T_DRAW, &K.app_scroll),
      entry_var("BACKGROUND_COLOR", T_TEXT | T_LABEL | T_TABLE, &C.background_color),
      entry_bits("BASE_ALIGN_BOTTOM", T_BASE, &K.base_align, 3),
      entry_bits("BASE_ALIGN_CENTER", T_BASE, &K.base_align, 2),
      entry_bits("BASE_ALIGN_LEFT", T_BASE, &K.base_align, 1),
      entry_bits("BASE_ALIGN_RIGHT", T_BASE, &K.base_align, 3),
      entry_bits("BASE_ALIGN_TOP", T_BASE, &K.base_align, 1),
      entry_var("BITMAP", T_BASE | T_BUTTON | T_TREE, &C.bitmap),
      entry_bits("BUTTON_EVENTS", T_DRAW, ev, 0x2),
      entry_long("CHECKBOX", T_TREE, &C.checkbox, &C.checkbox_given),
      entry_long("CHECKED", T_TREE, &C.checked, &C.checked_given),
      entry_long("CHECKED_MENU", T_BUTTON, &K.checked_menu, &K.checked_menu_given),
      entry_string("CLASSNAME", T_DRAW, &K.classname, &K.classname_given),
      entry_long("CLICK_EVENTS", T_TABLE, &K.click_events),
      entry_long("COLORS", T_DRAW, &K.ncolors, &K.colors_given),
      entry_long("COLOR_MODEL", T_DRAW, &K.color_model),
      entry_long("COLUMN", T_BASE, &C.column, &C.column_given),
      entry_var("COLUMN_LABELS", T_TABLE, &K.column_labels),
      entry_long("COLUMN_MAJOR", T_TABLE, &K.column_major),
      entry_var("COLUMN_WIDTHS", T_TABLE, &K.column_widths),
      entry_long("CONTEXT_EVENTS", ALL & ~(T_DRAW | T_LABEL), &C.context_events),
      entry_long("CONTEXT_MENU", T_BASE, &C.context_menu),
      entry_var("DAYS_OF_WEEK", T_TABLE, &K.days_of_week),
      entry_long("DISJOINT_SELECTION", T_TABLE, &K.disjoint_selection),
      entry_string("DISPLAY_NAME", ALL, &C.display_name, &C.display_name_given),
      entry_long("DRAG", T_SLIDER, &K.drag),
      entry_long("DRAGGABLE", T_TREE, &C.draggable, &C.draggable_given),
      entry_string("DRAG_NOTIFY", T_DRAW | T_TREE, &C.drag_notify, &C.drag_notify_given),
      entry_long("DROP_EVENTS", T_DRAW | T_TREE, &C.drop_events, &C.drop_events_given),
      entry_long("DYNAMIC_RESIZE", T_BUTTON | T_LABEL | T_DROPLIST | T_COMBOBOX, &C.dynamic_resize,
                 &C.dynamic_resize_given),
      entry_var("EDITABLE", T_TEXT | T_TABLE | T_COMBOBOX | T_PROPSHEET, &C.editable),
      entry_string("EVENT_FUNC", ALL, &C.event_func, &C.event_func_given),
      entry_string("EVENT_PRO", ALL, &C.event_pro, &C.event_pro_given),
      entry_bits("EXCLUSIVE", T_BASE, layout, 0x4),
      entry_long("EXPANDED", T_TREE, &C.expanded, &C.expanded_given),
      entry_bits("EXPOSE_EVENTS", T_DRAW, ev, 0x400),
      entry_long("EXTEND_SELECTION", T_TABLE, &K.extend_selection),
      entry_bits("FLAT", T_BUTTON | T_DROPLIST | T_COMBOBOX, &C.style_flags, 0x4),
      entry_bits("FLOATING", T_BASE, layout, 0x40),
      entry_long("FOLDER", T_TREE, &C.folder, &C.folder_given),
      entry_var("FONT", ALL & ~(T_BASE | T_DRAW | T_STUB), &K.font_var),
      entry_var("FOREGROUND_COLOR", T_TEXT | T_LABEL | T_TABLE, &C.foreground_color),
      entry_var("FORMAT", T_TABLE, &K.format),
      entry_long("FRAME", ALL & ~T_STUB, &K.frame, &C.frame_given),
      entry_string("FUNC_GET_VALUE", ALL, &C.func_get_value, &C.func_get_value_given),
      entry_long("GRAPHICS_LEVEL", T_DRAW, &K.graphics_level),
      entry_long("GRID_LAYOUT", T_BASE, &C.grid_layout),
      entry_long("GROUP_LEADER", ALL, reinterpret_cast<int *>(&C.group_leader), &C.group_leader_given),
      entry_bits("HELP", T_BUTTON, ev, 0x80),
      entry_long("HIDE_ADVANCED_ONLY", T_PROPSHEET, &K.hide_advanced_only),
      entry_long("HIDE_USERDEF", T_PROPSHEET, &K.hide_userdef),
      entry_long("ID_TYPE", T_ACTIVEX, &C.id_type),
      entry_var("IGNORE_ACCELERATORS", T_TEXT | T_DRAW | T_TABLE | T_COMBOBOX | T_PROPSHEET,
                &K.ignore_accelerators),
      entry_var("IMAGE", T_BUTTON, &C.image),
      entry_long("INDEX", T_TREE, &C.index, &C.index_given),
      entry_bits("KBRD_FOCUS_EVENTS", ALL, ev, 0x800),
      entry_long("KEYBOARD_EVENTS", T_DRAW, &C.keyboard_events),
      entry_string("KILL_NOTIFY", ALL, &C.kill_notify, &C.kill_notify_given),
      entry_long("LIST_EVENTS", T_COMBOBOX, &K.list_events),
      entry_long("LOCATION", T_TAB, &C.location, &C.location_given),
      entry_long("MAP", T_BASE, &C.map, &C.map_given),
      entry_long("MASK", T_BASE | T_BUTTON | T_TREE, &C.mask, &C.mask_given),
      entry_long("MAXIMUM", T_SLIDER, reinterpret_cast<int *>(&K.maximum)),
      entry_out("MBAR", T_BASE, &C.mbar, &C.mbar_given),
      entry_long("MENU", T_BUTTON, &K.menu),
      entry_long("MINIMUM", T_SLIDER, reinterpret_cast<int *>(&K.minimum)),
      entry_bits("MODAL", T_BASE, layout, 0x80),
      entry_var("MONTHS", T_TABLE, &K.months),
      entry_bits("MOTION_EVENTS", T_DRAW, ev, 0x1),
      entry_long("MULTILINE", T_TAB, &C.multiline, &C.multiline_given),
      entry_long("MULTIPLE", T_LIST | T_TREE, &C.multiple, &C.multiple_given),
      entry_long("MULTIPLE_PROPERTIES", T_PROPSHEET, &K.multiple_properties),
      entry_bits("NONEXCLUSIVE", T_BASE, layout, 0x8),
      entry_long("NO_BITMAPS", T_TREE, &C.no_bitmaps, &C.no_bitmaps_given),
      entry_long("NO_COLUMN_HEADERS", T_TABLE, &C.no_column_headers, &C.no_column_headers_given),
      entry_long("NO_COPY", ALL, &C.no_copy),
      entry_long("NO_HEADERS", T_TABLE, &C.no_headers, &C.no_headers_given),
      entry_long("NO_NEWLINE", T_TEXT, &K.no_newline),
      entry_bits("NO_RELEASE", T_BUTTON, ev, 0x8),
      entry_long("NO_ROW_HEADERS", T_TABLE, &C.no_row_headers, &C.no_row_headers_given),
      entry_string("NOTIFY_REALIZE", ALL, &C.notify_realize, &C.notify_realize_given),
      entry_long("PLAIN", T_BASE, &K.plain),
      entry_string("PRO_SET_VALUE", ALL, &C.pro_set_value, &C.pro_set_value_given),
      entry_bits("PUSHBUTTON_EVENTS", T_BUTTON, ev, 0x2),
      entry_long("RENDERER", T_DRAW, &K.renderer),
      entry_long("REPEAT_FORMAT", T_TABLE, &K.repeat_format),
      entry_long("RESIZEABLE_COLUMNS", T_TABLE, &K.resizeable_columns),
      entry_long("RESIZEABLE_ROWS", T_TABLE, &K.resizeable_rows),
      entry_string("RESOURCE_NAME", ALL, &K.resource_name, &K.resource_name_given),
      entry_long("RETAIN", T_DRAW, &K.retain),
      entry_string("RNAME_MBAR", T_BASE, &K.rname_mbar, &K.rname_mbar_given),
      entry_long("ROW", T_BASE, &C.row, &C.row_given),
      entry_var("ROW_HEIGHTS", T_TABLE, &K.row_heights),
      entry_var("ROW_LABELS", T_TABLE, &K.row_labels),
      entry_long("ROW_MAJOR", T_TABLE, &K.row_major),
      entry_long("SCROLL", T_BASE | T_SLIDER | T_TEXT | T_DRAW | T_TABLE, &K.scroll),
      entry_float("SCR_XSIZE", ALL, &C.scr_xsize, &C.scr_xsize_given),
      entry_float("SCR_YSIZE", ALL, &C.scr_ysize, &C.scr_ysize_given),
      entry_long("SENSITIVE", ALL, &C.sensitive, &C.sensitive_given),
      entry_bits("SEPARATOR", T_BUTTON, ev, 0x100),
      entry_float("SPACE", T_BASE, &C.space, &C.space_given),
      entry_bits("SUNKEN_FRAME", T_LABEL | T_PROPSHEET, &C.style_flags, 0x1),
      entry_bits("SUPPRESS_VALUE", T_SLIDER, ev, 0x4),
      entry_long("TAB_MODE", ALL & ~(T_DRAW | T_LABEL | T_PROPSHEET), &C.tab_mode, &C.tab_mode_given),
      entry_long("TEST_GUI", ALL, &C.test_gui),
      entry_string("TITLE", T_BASE | T_SLIDER | T_DROPLIST, &K.title, &K.title_given),
      entry_long("TLB_FRAME_ATTR", T_BASE, &K.tlb_frame_attr),
      entry_long("TLB_ICONIFY_EVENTS", T_BASE, &K.tlb_iconify_events),
      entry_long("TLB_KILL_REQUEST_EVENTS", ALL, &C.tlb_kill_request_events, &C.tlb_kill_request_events_given),
      entry_long("TLB_MOVE_EVENTS", T_BASE, &K.tlb_move_events),
      entry_long("TLB_RESIZE_NODRAW", T_BASE, &K.tlb_resize_nodraw),
      entry_bits("TLB_SIZE_EVENTS", T_BASE, ev, 0x20),
      entry_bits("TOOLBAR_BUTTONS", T_BASE, layout, 0x10),
      entry_string("TOOLTIP", T_BUTTON | T_DRAW | T_TREE, &K.tooltip, &K.tooltip_given),
      entry_long("TOP", T_TREE, &C.top, &C.top_given),
      entry_long("TOP_HEADER", T_PROPSHEET, &C.top_header, &C.top_header_given),
      entry_bits("TRACKING_EVENTS", ALL, ev, 0x40),
      entry_string("UNAME", ALL, &C.uname, &C.uname_given),
      entry_long("UNITS", ALL, &C.units),
      entry_var("UVALUE", ALL, &C.uvalue),
      entry_var("VALUE", ALL & ~(T_BASE | T_DRAW | T_STUB), &K.value),
      entry_long("VERTICAL", T_SLIDER, &K.vertical),
      entry_long("VIEWPORT_EVENTS", T_DRAW, &C.viewport_events),
      entry_bits("WHEEL_EVENTS", T_DRAW | T_TABLE, &C.style_flags, 0x2),
      entry_bits("WRAP", T_TEXT, ev, 0x200),
      entry_long("X_BITMAP_EXTRA", T_BUTTON, &K.x_bitmap_extra),
      entry_float("XOFFSET", ALL, &C.xoffset, &C.xoffset_given),
      entry_float("XPAD", T_BASE, &C.xpad, &C.xpad_given),
      entry_float("XSIZE", ALL, &C.xsize, &C.xsize_given),
      entry_float("X_SCROLL_SIZE", T_BASE | T_DRAW | T_TABLE, &C.x_scroll_size, &C.x_scroll_size_given),
      entry_float("YOFFSET", ALL, &C.yoffset, &C.yoffset_given),
      entry_float("YPAD", T_BASE, &C.ypad, &C.ypad_given),
      entry_float("YSIZE", ALL, &C.ysize, &C.ysize_given),
      entry_float("Y_SCROLL_SIZE", T_BASE | T_DRAW | T_TABLE, &C.y_scroll_size, &C.y_scroll_size_given),
  };
  // The list above is not in strcmp order: an underscore sorts after the capital letters, so
  // ALIGNMENT has to come before ALIGN_BOTTOM and XSIZE before X_BITMAP_EXTRA. The sort must run
  // before the end mark is added, because the comparison would read through that entry's null
  // name.
  std::sort(t.begin(), t.end(),
            [](const KWO_KWDEF &a, const KWO_KWDEF &b) { return std::strcmp(a.keyword, b.keyword) < 0; });
  // The fast-scan header first, the end mark last
  // (its targets lie in K and C, which every creation zeroes first).
  t.insert(t.begin(), KWO_KWDEF{"", 0, KWO_KWHDR_ZEROED, 0, nullptr, nullptr});
  t.push_back(KWO_KWDEF{nullptr, 0, 0, 0, nullptr, nullptr});
  return t;
}

// The keywords of one widget type, in the same order with the same header:
// each lookup and abbreviation scan then passes over the type's own entries
// only, not those of every other type.
KWO_KWDEF *keyword_table(int type) {
  // Built on the first creation and not changed afterwards. The tables per type are copies of its
  // entries and point at the same target fields.
  static const std::vector<KWO_KWDEF> all = build_table();
  static std::vector<KWO_KWDEF> by_type[16];
  std::vector<KWO_KWDEF> &t = by_type[type];
  // A filled table holds at least the header and the end mark, so empty means that this type has
  // not been asked for yet. The type indexes a 16-slot array and has to be in 0 to 15.
  if (t.empty()) {
    const unsigned mask = 1u << type;
    t.push_back(all.front());
    // Starts after the header and stops before the end mark, since both have mask 0 and would fail
    // the type test. They are pushed by hand around the loop, and the sorted order carries over.
    for (size_t i = 1; i + 1 < all.size(); ++i)
      if (all[i].mask & mask) t.push_back(all[i]);
    t.push_back(all.back());
  }
  // The pointer remains usable after the return because the vector is static and is not changed
  // once it has been filled.
  return t.data();
}

// ---- helpers

// Temporaries the creation makes (converted arrays), freed on return and on
// an unwind alike.
struct Temps {
  // Holds the variables to free. keep adds a variable only when it is flagged temporary and hands
  // it back, so a call can be wrapped in it. One variable must not be kept twice, as the
  // destructor frees each list element.
  std::vector<KWO_VARIABLE *> list;
  KWO_VARIABLE *keep(KWO_VARIABLE *v) {
    if (v && (v->flags & VAR_TEMPORARY)) list.push_back(v);
    return v;
  }
  ~Temps() {
    for (KWO_VARIABLE *v : list) KWO_Deltmp(v);
  }
};

// A scalar has 0 dimensions here, and dim reports 1 for it, so the shape tests below can be
// written without asking first whether the value is an array.
int n_dims(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) ? v->value.arr->n_dim : 0; }
KWO_MEMINT dim(const KWO_VARIABLE *v, int i) { return (v->flags & VAR_ARRAY) ? v->value.arr->dim[i] : 1; }

// Works by exclusion: a type code that is not listed counts as numeric. A new type that holds no
// numbers would have to be added to the list.
bool numeric(const KWO_VARIABLE *v) {
  switch (v->type) {
    case TYP_STRING:
    case TYP_STRUCT:
    case TYP_POINTER:
    case TYP_OBJREF:
    case TYP_UNDEFINED:
      return false;
    default:
      return true;
  }
}

// A variable that already has the wanted type comes back as it is and is not put in temps, so its
// release stays with whoever owns it. A converted one is released when the creation ends.
KWO_VARIABLE *as_type(Temps &temps, KWO_VARIABLE *v, int type) {
  if (v->type == type) return v;
  return temps.keep(KWO_VarTypeConvert(v, type));
}

// A byte image of [M,N,3] or [M,N,4], else the tree's bitmap message.
KWO_VARIABLE *image_bytes(Temps &temps, KWO_VARIABLE *v) {
  // A numeric [16,16,3] or [16,16,4] array passes, while [3,16,16] fails because the colour planes
  // must be the last dimension. The message unwinds, so the conversion below is reached with a
  // valid shape only.
  if (!numeric(v) || (v->flags & VAR_STRUCT) || n_dims(v) != 3 || (dim(v, 2) != 3 && dim(v, 2) != 4))
    KWO_Message(KWO_M_WIDGET_TREE_BAD_BITMAP, MSG_LONGJMP);
  return as_type(temps, v, TYP_BYTE);
}

// Null passes, because an absent keyword is allowed. Arrays pass too; callers that need one string
// use require_scalar_string.
void require_string(KWO_VARIABLE *v) {
  if (v && v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
}

void require_scalar_string(KWO_VARIABLE *v) {
  if (!v) return;
  require_string(v);
  if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
}

bool is_true(KWO_VARIABLE *v) { return v && KWO_VarIsTrue(v, KWO_TRUE_NONZERO); }

// KWO_WidgetColorFromVar answers 0 for an absent variable and leaves the colour bytes alone, so
// the given flags say whether bg and fg mean anything.
void colours(KWO_VARIABLE *bg, KWO_VARIABLE *fg, WIDGET_KW_COLORS *out) {
  out->bg_given = static_cast<UCHAR>(KWO_WidgetColorFromVar(bg, out->bg));
  out->fg_given = static_cast<UCHAR>(KWO_WidgetColorFromVar(fg, out->fg));
}

void bad_keyword_type(const char *keyword, const char *shape, const char *type) {
  KWO_Message(KWO_M_WIDGET_BADKEYWORDTYPE, MSG_LONGJMP, keyword, shape, type);
}

// EDITABLE: tables keep the variable; others take it as a long.
void keyword_editable(int type) {
  // For a table K.editable only says that the keyword was present: EDITABLE=0 still sets it to 1,
  // and the real values are read from K.table_editable. For the other types K.editable is the
  // value itself. When absent it is 1 for a property sheet and 0 elsewhere.
  KWO_VARIABLE *v = C.editable;
  if (type == KWO_WIDGET_TABLE) {
    if (v && n_dims(v) > 2) bad_keyword_type("EDITABLE", " a scalar, vector or 2D array", "byte (or numeric)");
    K.table_editable = v;
    K.editable = v ? 1 : 0;
    return;
  }
  K.editable = v ? KWO_LongScalar(v) : (type == KWO_WIDGET_PROPSHEET ? 1 : 0);
}

// FONT: a string; tables keep the variable, others a copy (the default
// widget font when absent).
void keyword_font(int type) {
  // The string test applies to tables as well, but the scalar test comes after the table has left,
  // so a table may pass an array of fonts. For the other types font_var is cleared and K.font
  // holds the name, with an empty string treated like an absent one. OwnStrings frees K.font.
  KWO_VARIABLE *v = K.font_var;
  if (v && v->type != TYP_STRING) bad_keyword_type("FONT", "", "string");
  if (type == KWO_WIDGET_TABLE) return;
  K.font_var = nullptr;
  if (v && (v->flags & VAR_ARRAY)) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  const char *own = v && v->value.str.slen ? v->value.str.s : nullptr;
  KWO_StrStore(&K.font, own ? own : kwo_widgets::default_font_or(KWO_WIN_DEFAULT_GUI_FONT));
}

// Turns an id into a record or ends the call, so callers need no null test. Zero and negative ids
// are refused before the cast to unsigned, which would turn -1 into a large id. A record marked
// destroyed may still be in the hash and counts as missing.
WIDGET_REC *lookup(KWO_LONG id) {
  WIDGET_REC *w = id > 0 ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(id)) : nullptr;
  if (!w || (w->state & KWO_WSTATE_DESTROYED)) KWO_Message(KWO_M_WIDGET_BADID, MSG_LONGJMP, id);
  return w;
}

// Either bit is enough: a menu bar and a context menu both take buttons only.
bool is_menu_base(const WIDGET_REC *p) {
  return p->type == KWO_WIDGET_BASE && (p->options & (kOptMenuBar | KWO_WOPT_CONTEXT_MENU));
}

// Can be null, so check_parent tests the pointer before it reads a field through it.
const WIDGET_NATIVE *nat(const WIDGET_REC *w) { return w->native; }

void bad_parent() { KWO_Message(KWO_M_WIDGET_BADPARENT, MSG_LONGJMP); }

// ---- the steps of one creation

void type_defaults(int type) {
  // Runs after the records are zeroed and before keyword processing, so a given keyword replaces
  // the default. Run any later, it would overwrite the caller's value; without it a slider would
  // have both limits at 0, which check_slider refuses.
  switch (type) {
    case KWO_WIDGET_BUTTON:
      K.bitmap_width = -1;
      break;
    case KWO_WIDGET_SLIDER:
      K.maximum = 100;
      break;
    case KWO_WIDGET_DRAW:
      K.retain = -1;
      K.renderer = KWO_PrefValueKWO_GR_WIN_RENDERER();
      break;
    case KWO_WIDGET_BASE:
      C.xpad = C.ypad = C.space = -1;
      break;
    default:
      break;
  }
}

// Units, sizes and offsets.
void apply_units(int type, const char *display, Temps &temps) {
  // The factors stay 1 when UNITS is neither 1 nor 2, so sizes are then already pixels.
  float fx = 1, fy = 1;
  if (C.units == 1 || C.units == 2) {
    WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
    float px = 1, py = 1;
    // units_scale gives pixels per millimetre: UNITS=1 multiplies by 25.4 for inches, UNITS=2 by
    // 10 for centimetres. With 4 pixels per millimetre an inch is 101.6 pixels and a centimetre is
    // 40. A toolkit without this slot leaves the scale at 1.
    if (tk.units_scale) tk.units_scale(display, &px, &py);
    const float per = C.units == 1 ? 25.4f : 10.0f;
    fx = px * per;
    fy = py * per;
  }
  K.scr_xsize = g_scr_px_x = pixels_of(C.scr_xsize * fx);
  K.scr_ysize = g_scr_px_y = pixels_of(C.scr_ysize * fy);
  if (type == KWO_WIDGET_BASE) {
    // Spacing has no direction of its own, so it uses the mean of both factors: with fx 100, fy
    // 120 and SPACE=0.1 it is 220 * 0.1 * 0.5 = 11. A value of -1 stands for a keyword not given,
    // as 0 is a valid spacing.
    K.space = C.space_given ? pixels_of((fx + fy) * C.space * 0.5f) : -1;
    K.xpad = C.xpad_given ? pixels_of(C.xpad * fx) : -1;
    K.ypad = C.ypad_given ? pixels_of(C.ypad * fy) : -1;
  }
  // Bit 0x1 records XOFFSET and bit 0x2 YOFFSET. They are needed because an offset of 0 is a real
  // request that the number alone cannot show.
  if (C.xoffset_given) {
    K.xoffset = pixels_of(C.xoffset * fx);
    K.offset_given |= 0x1;
  }
  if (C.yoffset_given) {
    K.yoffset = pixels_of(C.yoffset * fy);
    K.offset_given |= 0x2;
  }
  const struct {
    const char *name;
    int given;
    float value;
  } checks[] = {{"XSIZE", C.xsize_given, C.xsize},
                {"YSIZE", C.ysize_given, C.ysize},
                {"X_SCROLL_SIZE", C.x_scroll_size_given, C.x_scroll_size},
                {"Y_SCROLL_SIZE", C.y_scroll_size_given, C.y_scroll_size},
                {"SCR_XSIZE", C.scr_xsize_given, C.scr_xsize},
                {"SCR_YSIZE", C.scr_ysize_given, C.scr_ysize}};
  // Tests the caller's numbers before scaling and names the keyword at fault. Offsets, SPACE, XPAD
  // and YPAD are not in the list, so negative values pass for them.
  for (const auto &c : checks)
    if (c.given && std::isless(c.value, 0.0f)) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, c.name);  // quiet for NaN
  // Set as soon as the keyword is given, even with value 0. K.scroll is different: it is switched
  // on below only by a size that is not zero.
  if (C.x_scroll_size_given) K.event_flags |= kEvXScroll;
  if (C.y_scroll_size_given) K.event_flags |= kEvYScroll;
  // Text, list and table measure XSIZE, YSIZE and the scroll sizes in their own units, so UNITS
  // must not scale them. With UNITS=1 and fx 100, XSIZE=20 stays 20 for a text but becomes 2000
  // for a button. A property sheet is left unscaled as well but keeps its screen size in K.
  const bool own_units = type == KWO_WIDGET_TEXT || type == KWO_WIDGET_LIST || type == KWO_WIDGET_TABLE;
  if (own_units || type == KWO_WIDGET_PROPSHEET) {
    K.xsize = pixels_of(C.xsize);
    K.ysize = pixels_of(C.ysize);
    K.x_scroll_size = pixels_of(C.x_scroll_size);
    K.y_scroll_size = pixels_of(C.y_scroll_size);
    if (own_units) K.scr_xsize = K.scr_ysize = 0;
  } else {
    K.xsize = pixels_of(C.xsize * fx);
    K.ysize = pixels_of(C.ysize * fy);
    K.x_scroll_size = pixels_of(C.x_scroll_size * fx);
    K.y_scroll_size = pixels_of(C.y_scroll_size * fy);
  }
  // Has to be settled before check_type runs: check_base refuses a scrolling modal base, and
  // check_table fills in missing scroll sizes from K.scroll.
  if (K.x_scroll_size || K.y_scroll_size) K.scroll = 1;
  if (type == KWO_WIDGET_TABLE) {
    // Widths and heights in pixels.
    auto pixels = [&](KWO_VARIABLE **slot, float f) {
      if (!*slot) return;
      if (!numeric(*slot)) KWO_Message(KWO_M_WIDGET_BADGRIDDIMS, MSG_LONGJMP);
      KWO_MEMINT n;
      char *data;
      // The values are scaled as floats so that fractions of an inch survive until the
      // multiplication. When the input is already float this may be the caller's variable itself.
      KWO_VARIABLE *fl = KWO_VarTypeConvert(*slot, TYP_FLOAT);
      KWO_VarGetData(fl, &n, &data, 0);
      KWO_VARIABLE *out = nullptr;
      KWO_MEMINT dims[1] = {n};
      // The result has one dimension whatever the shape of the input, and a scalar becomes an
      // array of one element.
      auto *px = reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, 1, dims, 0, &out));
      const float *src = reinterpret_cast<const float *>(data);
      // The cast cuts off the fraction: 0.75 with a factor of 25.4 is 19.05 and gives 19.
      for (KWO_MEMINT i = 0; i < n; i++) px[i] = static_cast<KWO_LONG>(src[i] * f);
      // Compared with the input first, so that a variable the conversion merely passed through is
      // not freed here. The new LONG array goes to temps instead, because K points at it until the
      // widget exists.
      if (fl != *slot && (fl->flags & VAR_TEMPORARY)) KWO_Deltmp(fl);
      *slot = temps.keep(out);
    };
    pixels(&K.column_widths, fx);
    pixels(&K.row_heights, fy);
  }
}

void check_base(bool has_parent) {
  if (C.test_gui) K.event_flags |= kEvTestGui;
  // Both keywords name a variable for the one menu bar, so only one may be used. APP_MBAR then
  // takes the same path as MBAR and differs by layout bit 0x100, which the layout tests below have
  // to mask out.
  if (C.app_mbar_given && C.mbar_given) KWO_Message(KWO_M_WIDGET_MBARCONFLICT, MSG_LONGJMP);
  if (C.app_mbar_given) {
    C.mbar = C.app_mbar;
    C.mbar_given = 1;
    K.layout_flags |= 0x100;
  }
  if (C.mbar_given) {
    // The caller's variable reads 0 until a bar exists, even if the creation fails later.
    // after_create replaces the 0 with K.mbar once the create slot has run.
    KWO_VarCopy(KWO_GettmpLong(0), C.mbar);
    K.mbar = 1;
  }
  // Only positive counts conflict: ROW=0 with COLUMN=2 is accepted and lays out two columns.
  if ((C.row_given && C.row > 0) && (C.column_given && C.column > 0))
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if ((K.layout_flags & 0x4) && (K.layout_flags & 0x8)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (C.column > 0) {
    K.layout_flags |= 0x2;
    K.count = C.column;
  } else if (C.row > 0) {
    K.layout_flags |= 0x1;
    K.count = C.row;
  }
  string_copy_into(K.display_name, C.display_name);
  // EXCLUSIVE, NONEXCLUSIVE or TOOLBAR_BUTTONS alone lay out one column.
  if ((K.layout_flags & ~0x100u) && !(K.layout_flags & (0x1 | 0x2 | 0x40 | 0x80))) {
    // Example: EXCLUSIVE alone is 0x4 and becomes 0x6 with a count of 1. FLOATING or MODAL
    // together with it prevents this default. The step comes before the bulletin-board test, which
    // would otherwise not see the column.
    K.layout_flags |= 0x2;
    K.count = 1;
  }
  if (!(K.layout_flags & ~0x100u)) {
    // A bulletin-board base.
    K.xpad = K.ypad = K.space = -1;
  }
  // A modal base needs a leader and takes neither scroll bars nor a menu bar. The floating bit is
  // dropped because modal wins, and so the test that follows no longer applies to it.
  if (K.layout_flags & 0x80) {
    if (K.scroll) KWO_Message(KWO_M_WIDGET_BADSCROLLPARENT, MSG_LONGJMP);
    if (K.mbar) KWO_Message(KWO_M_WIDGET_BADMBARPARENT, MSG_LONGJMP);
    if (!C.group_leader_given) KWO_Message(KWO_M_WIDGET_LDRREQ, MSG_LONGJMP, "MODAL");
    K.layout_flags &= ~0x40u;
  }
  if ((K.layout_flags & 0x40) && !C.group_leader_given) KWO_Message(KWO_M_WIDGET_LDRREQ, MSG_LONGJMP, "FLOATING");
  // An icon belongs to a top-level base. It is either a scalar string or a square three-plane
  // image: [32,32,3] passes, [32,16,3] and [32,32,4] do not. MASK reaches the icon only when it
  // was given.
  if (C.bitmap) {
    if (has_parent) KWO_Message(KWO_M_WIDGET_TLB_ICONONLY, MSG_LONGJMP);
    KWO_VARIABLE *b = C.bitmap;
    bool string_scalar = b->type == TYP_STRING && !(b->flags & VAR_ARRAY);
    bool rgb = numeric(b) && !(b->flags & VAR_STRUCT) && n_dims(b) == 3 && dim(b, 0) == dim(b, 1) && dim(b, 2) == 3;
    if (!string_scalar && !rgb) KWO_Message(KWO_M_WIDGET_TLB_BADICONVALUE, MSG_LONGJMP);
    K.icon = b;
    if (C.mask_given) K.icon_mask = C.mask != 0;
  } else if (has_parent && C.tlb_kill_request_events) {
    KWO_Message(KWO_M_WIDGET_BADKILLREQUEST, MSG_LONGJMP);
  }
}

void check_button(Temps &temps) {
  // Kind 2 is a menu button, the kind check_parent demands of a button that gets children. The
  // parent can still change the kind later: an exclusive base sets 1, a menu bar sets 2.
  if (K.menu) K.button_kind = 2;
  KWO_VARIABLE *v = K.value;
  if (v) {
    // A string is a label (kind 1) or, with BITMAP set, stands for an image (kind 2). MASK counts
    // as on for such an image unless it is given as 0. Without a VALUE the kind stays 0.
    if (v->type == TYP_STRING) {
      if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
      if (is_true(C.bitmap)) {
        K.value_kind = 2;
        K.bitmap_mask = C.mask_given ? (C.mask != 0) : 1;
      } else {
        K.value_kind = 1;
        K.bitmap_mask = 0;
      }
    } else if (v->type == TYP_BYTE) {
      int nd = n_dims(v);
      if (!(nd == 2 || (nd == 3 && (dim(v, 2) == 3 || dim(v, 2) == 4))))
        KWO_Message(KWO_M_BADBITMAPDIMS, MSG_LONGJMP, "VALUE");
      // Two dimensions mean packed bits, eight pixels to a byte, and X_BITMAP_EXTRA takes off the
      // unused bits at the end of a row. A first dimension of 4 with 3 extra bits gives 32 - 3 =
      // 29 pixels. Extra counts outside 1 to 7 are ignored. With three dimensions the first one is
      // the width itself.
      if (nd == 2) {
        K.bitmap_width = static_cast<int>(8 * dim(v, 0));
        if (K.x_bitmap_extra >= 1 && K.x_bitmap_extra <= 7) K.bitmap_width -= K.x_bitmap_extra;
      } else {
        K.bitmap_width = static_cast<int>(dim(v, 0));
      }
      K.bitmap_height = static_cast<int>(dim(v, 1));
      K.value_kind = 2;
    } else {
      KWO_Message(KWO_M_WIDGET_BADBUTTYP, MSG_LONGJMP);
    }
  }
  if (C.image) K.button_image = image_bytes(temps, C.image);
}

void check_slider() {
  // Without VALUE the slider starts at its minimum.
  K.slider_value = K.value ? KWO_LongScalar(K.value) : K.minimum;
  // MINIMUM=100 alone fails here, because the maximum defaults to 100.
  if (K.minimum == K.maximum) KWO_Message(KWO_M_WIDGET_SLIMAXMIN, MSG_LONGJMP);
  // The limits may be given in either order: MINIMUM=100 with MAXIMUM=0 is a reversed slider, and
  // 50 is a valid value for it. Sorting them first keeps the range test right in both cases.
  KWO_LONG lo = std::min(K.minimum, K.maximum), hi = std::max(K.minimum, K.maximum);
  if (K.slider_value < lo || K.slider_value > hi) KWO_Message(KWO_M_WIDGET_VALOUTRNG, MSG_LONGJMP);
}

void check_table(Temps &temps) {
  // The alignment is brought to bytes once, and temps keeps the converted array alive until the
  // creation returns.
  if (C.alignment) {
    if (!numeric(C.alignment)) KWO_Message(KWO_M_WIDGET_BADGRIDALIGN, MSG_LONGJMP);
    K.table_alignment = as_type(temps, C.alignment, TYP_BYTE);
  }
  if (C.foreground_color) kwo::widgets::TableCheckColor(C.foreground_color);
  if (C.background_color) kwo::widgets::TableCheckColor(C.background_color);
  K.table_fg = C.foreground_color;
  K.table_bg = C.background_color;
  KWO_VARIABLE *v = K.value;
  // A structure value is a table of fields, which is why COLUMN_MAJOR and ROW_MAJOR make sense
  // only with one. Giving either without a VALUE is refused too.
  bool is_struct = v && (v->flags & VAR_STRUCT);
  if ((K.column_major || K.row_major) && !is_struct) KWO_Message(KWO_M_WIDGET_NOTSTRUCT, MSG_LONGJMP);
  if (v) {
    if (!(v->flags & VAR_ARRAY) && !is_struct) KWO_Message(KWO_M_WIDGET_BADTBLVALUE, MSG_LONGJMP);
    if (is_struct) {
      if (n_dims(v) > 1) KWO_Message(KWO_M_WIDGET_NOSTRUCTARR, MSG_LONGJMP);
      // The fields become cells, so each tag has to be a single plain value. One array or nested
      // structure among them refuses the whole value.
      KWO_STRUCTDEF *sd = v->value.s.sdef;
      for (int i = 0; i < sd->ntags; i++) {
        const KWO_VARIABLE *tv = &sd->tags[i].var;
        if (tv->flags & (VAR_ARRAY | VAR_STRUCT)) KWO_Message(KWO_M_WIDGET_BADTBLSTRUCT, MSG_LONGJMP);
      }
      K.table_flags |= 0x4000;
    } else if (n_dims(v) > 2) {
      KWO_Message(KWO_M_WIDGET_BADTBLDIMS, MSG_LONGJMP);
    }
  }
  if (K.column_major) K.table_flags |= 0x2000;
  // Bit 0x100000 hides the row headers and 0x200000 the column headers. NO_HEADERS sets both, so
  // the two separate keywords need no look in that case.
  if (C.no_headers) {
    K.table_flags |= 0x100000 | 0x200000;
  } else {
    if (C.no_column_headers) K.table_flags |= 0x200000;
    if (C.no_row_headers) K.table_flags |= 0x100000;
  }
  // An array supplies labels and a scalar may only be the empty string, which asks for blank
  // headers. COLUMN_LABELS=['a','b'] sets 0x1, an empty scalar sets 0x4, and a scalar 'a' is
  // refused. Rows use 0x2 and 0x8.
  auto labels = [&](KWO_VARIABLE *l, KWO_ULONG array_flag, KWO_ULONG blank_flag) {
    if (!l) return;
    if (l->type != TYP_STRING) KWO_Message(KWO_M_WIDGET_BADHDRLABEL, MSG_LONGJMP);
    if (l->flags & VAR_ARRAY) {
      K.table_flags |= array_flag;
    } else {
      if (l->value.str.slen) KWO_Message(KWO_M_WIDGET_BADHDRLABEL, MSG_LONGJMP);
      K.table_flags |= blank_flag;
    }
  };
  labels(K.column_labels, 0x1, 0x4);
  labels(K.row_labels, 0x2, 0x8);
  if (K.resizeable_columns) K.table_flags |= 0x800;
  if (K.resizeable_rows) K.table_flags |= 0x1000;
  if (K.scroll) {
    // A scrolling table without a scroll size shows 6 cells in that direction. SCROLL with
    // X_SCROLL_SIZE=4 gives 4 by 6. A size given as 0 is kept, which is why the given flag is
    // tested too.
    if (K.x_scroll_size == 0 && !C.x_scroll_size_given) K.x_scroll_size = 6;
    if (K.y_scroll_size == 0 && !C.y_scroll_size_given) K.y_scroll_size = 6;
  }
  // The calendar names are string arrays of a fixed length.
  const struct {
    KWO_VARIABLE *v;
    const char *name;
    KWO_MEMINT n;
  } names[] = {{K.am_pm, "AM_PM", 2}, {K.days_of_week, "DAYS_OF_WEEK", 7}, {K.months, "MONTHS", 12}};
  // Compares the number of elements and not the shape. MONTHS with 11 names is refused, and a
  // scalar string counts as one element and so fails for all three keywords.
  for (const auto &c : names) {
    if (!c.v) continue;
    KWO_MEMINT n;
    char *data;
    KWO_VarGetData(c.v, &n, &data, 0);
    if (c.v->type != TYP_STRING) KWO_MessageVE_REQSTR(c.v, MSG_LONGJMP);
    if (n != c.n) KWO_Message(KWO_M_KEYWORD_NBADEQ, MSG_LONGJMP, c.name, static_cast<int>(c.n));
  }
}

void check_tree(Temps &temps) {
  require_string(K.value);
  // Bit 1 marks a folder and bit 2 an expanded one, so the state is 0, 1 or 3. EXPANDED has no
  // effect here without FOLDER.
  if (C.folder) {
    K.folder_state = 1;
    if (C.expanded_given) K.folder_state = C.expanded ? 3 : 1;
  }
  K.multiple = C.multiple;
  // INDEX wins over TOP, TOP means position 0, and -1 says that no position was asked for.
  K.tree_index = C.index_given ? C.index : (C.top_given && C.top ? 0 : -1);
  if (C.bitmap) {
    KWO_VARIABLE *b = C.bitmap;
    // A numeric scalar 0 is accepted and means no bitmap, so a caller can pass 0 for none. Other
    // scalars are refused, strings included.
    if (b->flags & VAR_NOT_SCALAR) {
      K.tree_bitmap = image_bytes(temps, b);
    } else if (!numeric(b) || KWO_VarIsTrue(b, KWO_TRUE_NONZERO)) {
      KWO_Message(KWO_M_WIDGET_TREE_BAD_BITMAP, MSG_LONGJMP);
    }
  }
  // A node's own bitmap is drawn as it is unless MASK asks for its first
  // pixel's colour to be transparent.
  K.tree_mask = K.tree_bitmap ? (C.mask_given && C.mask != 0) : 1;
}

void check_combobox() {
  KWO_VARIABLE *v = K.value;
  if (!v) return;
  require_string(v);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 0);
  const auto *s = reinterpret_cast<const KWO_STRING *>(data);
  // One empty item refuses the whole list. An absent VALUE has already returned, so a combobox can
  // be created without items.
  for (KWO_MEMINT i = 0; i < n; i++)
    if (s[i].slen == 0) KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, "COMBOBOX");
}

void check_type(int type, bool has_parent, KWO_VARIABLE *class_id, Temps &temps) {
  // Runs after apply_units, keyword_editable and keyword_font, and reads fields that they set.
  // Errors raised here come before a record exists, so there is no widget to undo.
  switch (type) {
    case KWO_WIDGET_BASE:
      check_base(has_parent);
      break;
    case KWO_WIDGET_BUTTON:
      check_button(temps);
      break;
    case KWO_WIDGET_SLIDER:
      check_slider();
      break;
    case KWO_WIDGET_TEXT:
      if (C.alignment) {
        KWO_LONG a = KWO_LongScalar(C.alignment);
        // Values outside 0 to 2 fall back to 0 without an error.
        K.text_alignment = (a >= 0 && a <= 2) ? static_cast<int>(a) : 0;
      }
      require_string(K.value);
      // A text has a frame by default. FRAME=0 has to stay distinct from no FRAME at all, hence
      // the flag.
      if (!C.frame_given) K.frame = 1;
      colours(C.background_color, C.foreground_color, &K.colors);
      break;
    case KWO_WIDGET_DRAW:
      K.direct_graphics = K.graphics_level != 2;
      K.color_model = K.color_model != 0;
      if (K.app_scroll) K.scroll = 1;
      // The two keyboard modes are exact values: 1 and 2 set different bits, and 3 sets neither.
      // VIEWPORT_EVENTS=2 is different, as it sets its extra bit on top of the ordinary one.
      if (C.keyboard_events == 1) K.event_flags |= kEvKeyboard1;
      if (C.keyboard_events == 2) K.event_flags |= kEvKeyboard2;
      if (C.viewport_events) K.event_flags |= kEvViewport;
      if (C.viewport_events == 2) K.event_flags |= kEvViewport2;
      break;
    case KWO_WIDGET_LABEL:
      require_scalar_string(K.value);
      colours(C.background_color, C.foreground_color, &K.colors);
      break;
    case KWO_WIDGET_LIST:
      K.multiple = C.multiple;
      require_string(K.value);
      break;
    case KWO_WIDGET_DROPLIST:
      require_string(K.value);
      break;
    case KWO_WIDGET_TABLE:
      check_table(temps);
      break;
    case KWO_WIDGET_TREE:
      check_tree(temps);
      break;
    case KWO_WIDGET_COMBOBOX:
      check_combobox();
      break;
    case KWO_WIDGET_PROPSHEET:
      if (K.value && K.value->type != TYP_OBJREF) KWO_MessageVarError(KWO_M_REQOBJREF, K.value, MSG_LONGJMP);
      // On unless TOP_HEADER is given as 0.
      K.top_header = (C.top_header_given && C.top_header == 0) ? 0 : 1;
      break;
    case KWO_WIDGET_BROWSER:
      require_scalar_string(K.value);
      break;
    case KWO_WIDGET_ACTIVEX:
      if (!class_id) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
      require_scalar_string(class_id);
      // Makes a copy that OwnStrings releases, so K.class_id does not depend on the caller's
      // variable.
      KWO_StrStore(&K.class_id, class_id->value.str.slen ? class_id->value.str.s : "");
      K.id_type = C.id_type == 1;
      break;
    default:
      break;
  }
}

// The parent's rules for a child of this type.
void check_parent(WIDGET_REC *p, int type) {
  // Reads K.value_kind, which check_type fills, and replaces K.frame_kind, which KWO_WidgetCreate
  // sets just before the call. It has to run after both. Top-level bases do not come here.
  if (is_menu_base(p) && type != KWO_WIDGET_BUTTON) bad_parent();
  switch (p->type) {
    case KWO_WIDGET_BASE: {
      const bool menu_button_base = (p->state & KWO_WSTATE_MENU_ENTRY) != 0;
      const bool menubar = (p->options & kOptMenuBar) != 0;
      const bool context = (p->options & KWO_WOPT_CONTEXT_MENU) != 0;
      const bool exclusive = (p->options & kOptExclusive) != 0;
      if ((menu_button_base || menubar || context || exclusive) && type != KWO_WIDGET_BUTTON) bad_parent();
      if (type == KWO_WIDGET_BUTTON) {
        // Buttons in an exclusive base become kind 1, whatever MENU asked for. Frames are dropped
        // here and in menus, even when FRAME was given.
        if (exclusive) {
          K.button_kind = 1;
          K.frame_kind = 0;
        }
        if (menubar || menu_button_base || context) {
          K.frame_kind = 0;
          if (menubar) {
            K.button_kind = 2;
            // A menu bar takes no image buttons, so value kind 2 fails here. The other menu
            // parents are not tested for it.
            if (K.value_kind == 2) KWO_Message(KWO_M_WIDGET_NOMENUBARIMAGE, MSG_LONGJMP);
          }
        }
        if (K.checked_menu_given && !(menubar || context || menu_button_base)) bad_parent();
      }
      break;
    }
    case KWO_WIDGET_BUTTON:
      if (type != KWO_WIDGET_BUTTON && type != KWO_WIDGET_STUB) bad_parent();
      // Only a menu button can have children, and its kind is read from the parent's native part.
      // A parent without one is refused.
      if (!(nat(p) && nat(p)->button_kind == 2)) bad_parent();
      K.frame_kind = 0;
      break;
    case KWO_WIDGET_SLIDER:
    case KWO_WIDGET_LABEL:
    case KWO_WIDGET_DROPLIST:
    case KWO_WIDGET_COMBOBOX:
    case KWO_WIDGET_ACTIVEX:
      bad_parent();
      break;
    case KWO_WIDGET_TAB:
      if (type != KWO_WIDGET_BASE) bad_parent();
      break;
    case KWO_WIDGET_STUB:
      break;
    case KWO_WIDGET_TREE:
      // Tree nodes, and a context menu of a tree root.
      if (type == KWO_WIDGET_BASE && C.context_menu && !(p->parent && p->parent->type == KWO_WIDGET_TREE)) break;
      if (type != KWO_WIDGET_TREE) bad_parent();
      // The root of a tree takes nodes without being a folder. A parent that is itself a node,
      // known by its own parent being a tree, needs folder bit 1.
      if (!(nat(p) && (nat(p)->folder_state & 1)) && p->parent && p->parent->type == KWO_WIDGET_TREE)
        KWO_Message(KWO_M_WIDGET_TREE_NOT_FOLDER, MSG_LONGJMP);
      break;
    default:
      // Text, draw, list, table, property sheet and browser: only their
      // context menus.
      if (!(type == KWO_WIDGET_BASE && C.context_menu)) bad_parent();
      break;
  }
}

// Holds a pointer to the string in C rather than a copy, so an entry is good only while the record
// still holds this call's keywords.
struct CallbackKw {
  const KWO_STRING *name;
  int given;
  int kind;
  int slot;
};

// The callback keywords in the order they are set: EVENT_FUNC after
// EVENT_PRO in the same slot, so it wins.
template <typename F> void for_each_callback(F f) {
  const CallbackKw list[] = {{&C.event_pro, C.event_pro_given, KWO_WCB_PROCEDURE, KWO_WCB_EVENT},
              {&C.event_func, C.event_func_given, KWO_WCB_FUNCTION, KWO_WCB_EVENT},
              {&C.kill_notify, C.kill_notify_given, KWO_WCB_PROCEDURE, KWO_WCB_KILL_NOTIFY},
              {&C.func_get_value, C.func_get_value_given, KWO_WCB_FUNCTION, KWO_WCB_FUNC_GET_VALUE},
              {&C.pro_set_value, C.pro_set_value_given, KWO_WCB_PROCEDURE, KWO_WCB_PRO_SET_VALUE},
              {&C.notify_realize, C.notify_realize_given, KWO_WCB_PROCEDURE, KWO_WCB_NOTIFY_REALIZE}};
  // An empty name counts as not given. EVENT_FUNC='' therefore does not displace an EVENT_PRO that
  // was given with it.
  for (const auto &c : list)
    if (c.given && c.name->slen) f(c);
}

// Object methods are refused before anything exists.
void check_callback_names() {
  // Uses the same list as callbacks, so the names tested here are exactly those that will be set.
  // A name such as 'obj::method' ends the call before the create slot has run.
  for_each_callback([](const CallbackKw &c) {
    if (std::strstr(c.name->s, "::")) KWO_Message(KWO_M_OBJ_METHODNOTALLOWED, MSG_LONGJMP);
  });
}

void callbacks(WIDGET_REC *w) {
  for_each_callback([w](const CallbackKw &c) { KWO_WidgetSetCallback(c.name->s, c.kind, &w->callbacks[c.slot]); });
  // The flag goes on the top of the tree, not on the widget. after_create looks there to decide
  // whether notify routines have to be called for a widget added to a realized tree.
  if (w->callbacks[KWO_WCB_NOTIFY_REALIZE]) w->top->state |= KWO_WSTATE_HAS_NOTIFY_REALIZE;
}

void user_value(WIDGET_REC *w) {
  KWO_VARIABLE *v = C.uvalue;
  if (!v) return;
  // Temporaries and constants are left out: NO_COPY empties the variable, which must not happen to
  // a constant and has no use for a temporary. They take the copying path below.
  if (C.no_copy && !(v->flags & (VAR_TEMPORARY | VAR_CONSTANT))) {
    // The caller's variable gives its value up.
    w->uvalue = *v;
    w->uvalue.flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
    // Both variables describe the same data until this point. Clearing the source leaves the
    // widget as the single owner, so the data is not released twice.
    std::memset(&v->value, 0, sizeof v->value);
    v->type = TYP_UNDEFINED;
    v->flags = 0;
    return;
  }
  // The copy is made from a local descriptor without the temporary flag, so KWO_VarCopy sees an
  // ordinary variable and the flags of the caller's variable stay as they were.
  KWO_VARIABLE view = *v;
  view.flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  KWO_VarCopy(&view, &w->uvalue);
}

// Options and states of the new record that the layer owns. Answers false
// when a NOTIFY_REALIZE routine destroyed the new widget: it is not touched
// again.
bool after_create(WIDGET_REC *w, WIDGET_REC *parent, int type) {
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  // Taken now: NOTIFY_REALIZE routines run below may create widgets too.
  const int scr_px_x = g_scr_px_x, scr_px_y = g_scr_px_y;
  if (C.context_events) w->options |= kOptContextEvents;
  // Without TAB_MODE the widget takes its parent's mode.
  if (tk.set_tab_mode) tk.set_tab_mode(w, C.tab_mode_given, C.tab_mode);
  // Bits 0x1 and 0x2 are row and column. A bulletin-board base sets neither, so BASE_ALIGN and
  // GRID_LAYOUT have no effect on it.
  if (type == KWO_WIDGET_BASE && (K.layout_flags & 0x3)) {
    w->options |= kOptRowColumn;
    if (K.base_align >= 1 && K.base_align <= 3) w->options |= kOptBaseAlign[K.base_align];
    if (C.grid_layout) w->options |= kOptGridLayout;
  }
  // The root of a tree gets the folder option even without FOLDER. A node gets it only when
  // folder_state has bit 1.
  if (type == KWO_WIDGET_TREE && (parent->type != KWO_WIDGET_TREE || (K.folder_state & 1))) w->options |= kOptFolder;
  if (type == KWO_WIDGET_DRAW && K.direct_graphics) w->options |= kOptDirectGraphics;
  if (parent->type == KWO_WIDGET_BASE && (parent->options & kOptRowColumn)) {
    // The child's own alignment matters only inside a row or column base. A label without one in a
    // column base becomes 2 and gets 0x4000. Giving ALIGN_CENTER=0 prevents that through its given
    // flag, and so does a base alignment on the parent.
    int a = K.alignment;
    // Without an alignment a label is centred, and so is a text in a row;
    // a text in a column is stretched to its width as the other widgets are.
    WIDGET_LAYOUT_REC L{};
    if (type == KWO_WIDGET_TEXT && tk.layout_params) tk.layout_params(parent, &L);
    const bool centred = type == KWO_WIDGET_LABEL || (type == KWO_WIDGET_TEXT && !(L.flags & 0x2));
    if (centred && a == 0 && !C.align_center_given &&
        !(parent->options & (kOptBaseAlign[1] | kOptBaseAlign[2] | kOptBaseAlign[3])))
      a = 2;
    if (a >= 1 && a <= 3) w->options |= kOptAlign[a];
  }
  if (C.mbar_given) KWO_VarCopy(KWO_GettmpLong(static_cast<KWO_LONG>(K.mbar)), C.mbar);
  user_value(w);
  if (C.uname_given && C.uname.slen) KWO_StrStore(&w->uname, C.uname.s);
  callbacks(w);
  // The given flags go along with the values, so these calls can tell an absent keyword from one
  // given as 0. They are made for each widget type.
  KWO_WidgetSetDraggable(w, C.draggable_given, C.draggable);
  KWO_WidgetSetDropEvents(w, C.drop_events_given, C.drop_events);
  KWO_WidgetSetDragNotify(w, C.drag_notify_given, C.drag_notify.slen ? C.drag_notify.s : "");
  if (type == KWO_WIDGET_BASE) {
    if (C.map_given) {
      // A modal base cannot be created unmapped. This is only an information message, and the
      // creation goes on without a call to the map slot.
      if ((K.layout_flags & 0x80) && C.map == 0) {
        KWO_Message(KWO_M_WIDGET_MODALMAPPED, MSG_INFO);
      } else {
        if (tk.map) tk.map(w, C.map != 0);
        if (C.map) w->state |= KWO_WSTATE_MAPPED;
        else w->state &= ~KWO_WSTATE_MAPPED;
      }
    } else {
      w->state |= KWO_WSTATE_MAPPED;
    }
  }
  // A child added to a realized parent is realized at once, as no later realize of the tree would
  // be called for it here. A context menu base is left out.
  const bool context_base = type == KWO_WIDGET_BASE && (w->options & KWO_WOPT_CONTEXT_MENU);
  if ((parent->state & KWO_WSTATE_REALIZED) && !context_base && tk.realize) {
    tk.realize(w);
    if ((w->state & KWO_WSTATE_REALIZED) && (w->top->state & KWO_WSTATE_HAS_NOTIFY_REALIZE)) {
      const KWO_ULONG id = w->id;
      KWO_WidgetCallNotifyRealize(w->top);
      // The routines may have destroyed the new widget, its parent or its
      // whole tree; only the id is safe to follow.
      w = KWO_WidgetHashFind(nullptr, id);
      if (!w || (w->state & KWO_WSTATE_DESTROYED)) return false;
      parent = w->parent;
    }
  }
  // Uses the record found again after the notify routines, and looks the leader up afresh, as
  // those routines may have destroyed it since the first check.
  if (C.group_leader_given) KWO_WidgetGroupAdd(lookup(C.group_leader), w);
  // Menu bars, menu entries and children of buttons get no screen size. Each axis has its own
  // given flag, so giving one leaves the other unrequested.
  if ((C.scr_xsize_given || C.scr_ysize_given) && !(w->options & kOptMenuBar) && !(w->state & KWO_WSTATE_MENU_ENTRY) &&
      parent->type != KWO_WIDGET_BUTTON && tk.set_screen_size)
    tk.set_screen_size(w, C.scr_xsize_given, std::max(scr_px_x, 0), C.scr_ysize_given, std::max(scr_px_y, 0));
  if (C.tlb_kill_request_events) w->state |= KWO_WSTATE_TLB_KILL_REQUEST;
  if (C.dynamic_resize) w->state |= KWO_WSTATE_DYNAMIC_RESIZE;
  return true;
}

// A stub is made by the layer itself: no windows.
WIDGET_REC *new_stub(WIDGET_REC *parent) {
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  // The record is made first, since the offset and size slots below need a widget to work on. The
  // requested offsets are stored in it even when no slot is called.
  WIDGET_REC *w = KWO_WidgetRecordNew(parent, 0, 0, KWO_WIDGET_STUB);
  const bool row_column = parent->type == KWO_WIDGET_BASE && (parent->options & kOptRowColumn);
  // Bits 0x1 and 0x2 of offset_given stand for x and y. In a row or column base the y offset is
  // not passed to the toolkit, although req_yoffset still records it.
  const int xgiven = K.offset_given & 0x1, ygiven = (K.offset_given & 0x2) && !row_column;
  w->req_xoffset = K.xoffset;
  w->req_yoffset = K.yoffset;
  if ((xgiven || ygiven) && tk.set_offset) tk.set_offset(w, xgiven, K.xoffset, ygiven ? 1 : 0, K.yoffset);
  // A size of 0 means not requested, and each axis is passed on with its own flag.
  if (K.xsize || K.ysize) {
    w->req_xsize = K.xsize;
    w->req_ysize = K.ysize;
    if (tk.set_size) tk.set_size(w, K.xsize != 0, K.xsize, K.ysize != 0, K.ysize);
  }
  return w;
}

// The child list's last record, to find what a failed create slot left.
WIDGET_REC *last_child(WIDGET_REC *p) { return p->last_child; }

}  // namespace

extern "C" {

// Answers 0 for an absent variable and 1 when rgb was filled; a bad shape ends the call. rgb is
// written only on success.
KWO_EXPORT int KWO_WidgetColorFromVar(KWO_VARIABLE *v, UCHAR rgb[3]) {
  if (!v) return 0;
  KWO_VARIABLE *b = v->type == TYP_BYTE ? v : KWO_VarTypeConvert(v, TYP_BYTE);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(b, &n, &data, 0);
  // Needs exactly one dimension with three elements, so a [1,3] array is refused although it holds
  // three values.
  const bool ok = (b->flags & VAR_ARRAY) && b->value.arr->n_dim == 1 && n == 3;
  if (ok) std::memcpy(rgb, data, 3);
  // Freed before the error is raised, because the message does not return and the converted copy
  // would be lost.
  if (b != v && (b->flags & VAR_TEMPORARY)) KWO_Deltmp(b);
  if (!ok) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Color must be a vector of length 3.");
  return 1;
}

KWO_EXPORT KWO_VARIABLE *KWO_WidgetCreate(int argc, KWO_VARIABLE *argv[], char *argk, int type) {
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  // Both records must be cleared before the table is used: its header declares the targets zeroed,
  // and null pointers and zero flags are what mark absent keywords.
  std::memset(&K, 0, sizeof K);
  std::memset(&C, 0, sizeof C);
  type_defaults(type);
  int free_required = 0;
  // Declared before temps and own_strings, so it is destroyed after them. The strings and
  // variables from keyword processing last until everything that may refer to them is gone.
  KWO_KWFreeGuard kw_guard{&free_required};
  Temps temps;
  // Strings the layer copied into the records (not keyword processing's).
  struct OwnStrings {
    ~OwnStrings() {
      for (KWO_STRING *s : {&K.font, &K.display_name, &K.class_id}) {
        if (s->slen) KWO_StrDelete(s, 1);
        std::memset(s, 0, sizeof *s);
      }
    }
  } own_strings;
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int npos = KWO_KWProcessByAddr(argc, argv, argk, keyword_table(type), plain, 1 << type, &free_required);
  // Moves the style bits to where the flags are read: SUNKEN_FRAME 0x1 becomes 0x10000,
  // WHEEL_EVENTS 0x2 becomes 0x20000 and FLAT 0x4 becomes 0x40000.
  K.event_flags |= static_cast<KWO_ULONG>(C.style_flags) << 16;
  const bool has_parent = npos > 0 && plain[0];
  apply_units(type, C.display_name.slen ? C.display_name.s : nullptr, temps);
  keyword_editable(type);
  keyword_font(type);
  if (K.value && (K.value->flags & VAR_FILE)) KWO_MessageVE_NOFILE(K.value, MSG_LONGJMP);
  // A bad leader id fails here, before anything is created. after_create joins the group later
  // through a second lookup.
  if (C.group_leader_given) {
    WIDGET_REC *leader = lookup(C.group_leader);
    K.group_leader = leader->id;
  }
  // The keyword table accepts this keyword for all types, so the restriction to base, text and
  // table is made here, with a message that names the keyword.
  if ((K.event_flags & kEvKbrdFocus) && type != KWO_WIDGET_BASE && type != KWO_WIDGET_TEXT &&
      type != KWO_WIDGET_TABLE)
    KWO_Message(KWO_M_WIDGET_INVALIDTYPFORKEYWORD, MSG_LONGJMP, "KBRD_FOCUS_EVENTS");
  // Only an explicit SENSITIVE=0 is passed on; an absent keyword leaves the widget sensitive.
  if (C.sensitive_given && C.sensitive == 0) K.event_flags |= kEvInsensitive;
  K.context_events = C.context_events != 0;
  K.all_events = K.all_events != 0;
  check_type(type, has_parent, npos > 1 ? plain[1] : nullptr, temps);
  check_callback_names();
  // A group leader's floating or modal kind passes to a top-level base.
  if (type == KWO_WIDGET_BASE && C.group_leader_given) {
    WIDGET_REC *leader = lookup(C.group_leader);
    // The floating bit is not added to a base that is already modal. If the leader is modal the
    // base becomes modal and loses the floating bit, so the two are not set together.
    if (!(K.layout_flags & 0x80) && tk.is_floating && tk.is_floating(leader)) K.layout_flags |= 0x40;
    if (tk.is_modal && tk.is_modal(leader)) {
      K.layout_flags |= 0x80;
      K.layout_flags &= ~0x40u;
    }
  }

  // Taken before the parent is looked up and held until the return, so the lock covers the whole
  // time in which the parent's record is in use.
  Lock lk;
  WIDGET_REC *parent;
  if (!has_parent) {
    // A context menu needs a widget to belong to, so it cannot be top level.
    if (C.context_menu) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    parent = &WIDGET_ROOT;
    // Frame kind 2 marks a top-level base, 1 a framed child and 0 a child without a frame.
    K.frame_kind = 2;
  } else {
    if (K.mbar) KWO_Message(KWO_M_WIDGET_BADMBARPARENT, MSG_LONGJMP);
    if (type == KWO_WIDGET_BASE && (K.layout_flags & 0x80)) KWO_Message(KWO_M_WIDGET_BADMODALITY, MSG_LONGJMP);
    parent = lookup(KWO_LongScalar(plain[0]));
    K.frame_kind = K.frame > 0 ? 1 : 0;
    check_parent(parent, type);
  }

  // Remembered so that the catch block can tell a record added by this creation from a child that
  // was there before.
  WIDGET_REC *before = last_child(parent);
  WIDGET_REC *w = nullptr;
  KWO_ULONG id = 0;
  try {
    if (type == KWO_WIDGET_STUB) {
      w = new_stub(parent);
    } else {
      WIDGET_TK_CREATE create = tk.create[type];
      if (!create) KWO_Message(KWO_M_WIDGET_CREATEFAIL, MSG_LONGJMP);
      w = create(parent);
    }
    // Stored before the shared steps, because the record may be gone when they return or throw.
    // From here on the id alone identifies the widget.
    id = w->id;
    after_create(w, parent, type);
  } catch (...) {
    // What the create slot made goes again: the statement leaves no widget.
    // Once a NOTIFY_REALIZE routine has run the records may be gone, so the
    // new widget is found by its id.
    WIDGET_REC *made = id ? KWO_WidgetHashFind(nullptr, id) : last_child(parent);
    // With no id yet, a last child that differs from before is the half-made widget, and an equal
    // one means the slot left nothing. Widgets already destroyed are not freed again.
    if (made && made != before && !(made->state & KWO_WSTATE_DESTROYED)) KWO_WidgetFreeSubtree(made, 0);
    throw;
  }
  // A widget destroyed by a NOTIFY_REALIZE routine still answers its id,
  // which is no longer valid.
  return KWO_GettmpLong(static_cast<KWO_LONG>(id));
}

}  // extern "C"

namespace {

// Only the type differs between the routines, so the macro binds it to the common entry point.
#define CREATE_ROUTINE(fname, type)                                                                          \
  KWO_VARIABLE *fname(int argc, KWO_VARIABLE *argv[], char *argk) { return KWO_WidgetCreate(argc, argv, argk, type); }
CREATE_ROUTINE(widget_base, KWO_WIDGET_BASE)
CREATE_ROUTINE(widget_button, KWO_WIDGET_BUTTON)
CREATE_ROUTINE(widget_slider, KWO_WIDGET_SLIDER)
CREATE_ROUTINE(widget_text, KWO_WIDGET_TEXT)
CREATE_ROUTINE(widget_draw, KWO_WIDGET_DRAW)
CREATE_ROUTINE(widget_label, KWO_WIDGET_LABEL)
CREATE_ROUTINE(widget_list, KWO_WIDGET_LIST)
CREATE_ROUTINE(widget_stub, KWO_WIDGET_STUB)
CREATE_ROUTINE(widget_droplist, KWO_WIDGET_DROPLIST)
CREATE_ROUTINE(widget_table, KWO_WIDGET_TABLE)
CREATE_ROUTINE(widget_tab, KWO_WIDGET_TAB)
CREATE_ROUTINE(widget_tree, KWO_WIDGET_TREE)
CREATE_ROUTINE(widget_combobox, KWO_WIDGET_COMBOBOX)
CREATE_ROUTINE(widget_propertysheet, KWO_WIDGET_PROPSHEET)
CREATE_ROUTINE(widget_browser, KWO_WIDGET_BROWSER)
CREATE_ROUTINE(widget_activex, KWO_WIDGET_ACTIVEX)
#undef CREATE_ROUTINE

#define FUN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr uint32_t kFlags = KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_KEYWORDS;
// The two numbers are the fewest and most positional arguments. WIDGET_BASE alone may have none,
// which makes a top-level base. WIDGET_ACTIVEX needs its class id after the parent.
KWO_SYSFUN_DEF2 create_functions[] = {
    {FUN(widget_activex), "WIDGET_ACTIVEX", 2, 2, kFlags, nullptr},
    {FUN(widget_base), "WIDGET_BASE", 0, 1, kFlags, nullptr},
    {FUN(widget_browser), "WIDGET_BROWSER", 1, 1, kFlags, nullptr},
    {FUN(widget_button), "WIDGET_BUTTON", 1, 1, kFlags, nullptr},
    {FUN(widget_combobox), "WIDGET_COMBOBOX", 1, 1, kFlags, nullptr},
    {FUN(widget_draw), "WIDGET_DRAW", 1, 1, kFlags, nullptr},
    {FUN(widget_droplist), "WIDGET_DROPLIST", 1, 1, kFlags, nullptr},
    {FUN(widget_label), "WIDGET_LABEL", 1, 1, kFlags, nullptr},
    {FUN(widget_list), "WIDGET_LIST", 1, 1, kFlags, nullptr},
    {FUN(widget_propertysheet), "WIDGET_PROPERTYSHEET", 1, 1, kFlags, nullptr},
    {FUN(widget_slider), "WIDGET_SLIDER", 1, 1, kFlags, nullptr},
    {FUN(widget_stub), "WIDGET_STUB", 1, 1, kFlags, nullptr},
    {FUN(widget_tab), "WIDGET_TAB", 1, 1, kFlags, nullptr},
    {FUN(widget_table), "WIDGET_TABLE", 1, 1, kFlags, nullptr},
    {FUN(widget_text), "WIDGET_TEXT", 1, 1, kFlags, nullptr},
    {FUN(widget_tree), "WIDGET_TREE", 1, 1, kFlags, nullptr},
};
#undef FUN

}  // namespace

extern "C" void KWO_WidgetBrowser_RegisterRoutines(void);

extern "C" void kwo_register_widget_create_routines(void) {
  // The count is taken from the array, so a new entry is registered without a change here.
  KWO_SysRtnAdd(create_functions, 1, static_cast<int>(sizeof create_functions / sizeof create_functions[0]));
  KWO_WidgetBrowser_RegisterRoutines();
  // Gives the interpreter the function that frees destroyed widgets. Records marked destroyed can
  // thus outlast the mark, which is why lookups test for it.
  KWO_InterpWidgetRelease = KWO_WidgetFreeDestroyed;
}
