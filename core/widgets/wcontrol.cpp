// WIDGET_CONTROL: the keyword table, the common steps in their fixed order,
// and the value steps that every widget type shares (GET_VALUE and SET_VALUE
// with their FUNC_GET_VALUE and PRO_SET_VALUE routines).
#include "widgets/wcontrol.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/accel.h"
#include "widgets/gui_view.h"
#include "widgets/table_model.h"
#include "widgets/wevents.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_native.h"

// Carries out one WIDGET_CONTROL call. The arguments are decoded into a zeroed KW record through a
// sorted keyword table, and the widget named by the id then passes through early_steps,
// middle_steps and late_steps. These share one Call, which holds the record, the toolkit slots,
// the unit factors, the group leader and the flag that asks for wait_event at the end. Language
// routines run on the way may destroy the widget, so it is looked up again by id after them.
// KWO_WidgetKw is the shared record that hands further arguments to toolkit slots, and must be
// filled before the slot is called.
KWO_EXPORT KWO_STRING KWO_WidgetDefaultFont;

namespace {

using kwo_widgets::LanguageCall;
using kwo_widgets::Lock;
using kwo_widgets::pixels_of;
using kwo_widgets::reachable;
using KW = WIDGET_CONTROL_KW;

// Single bits of the options word in WIDGET_REC. Several lie above bit 31, so masks and
// temporaries built from them must stay uint64_t; an int would lose the keyboard, wheel, mask and
// disjoint bits. table_steps writes some of them to the options word of the table model as well.
constexpr uint64_t kOptMenuBar = 0x1;
constexpr uint64_t kOptBitmapButton = 0x40;
constexpr uint64_t kOptRowColumn = 0x1000;
constexpr uint64_t kOptModal = 0x400000;
constexpr uint64_t kOptContextEvents = 0x10000000;
constexpr uint64_t kOptFloating = 0x1000000;
constexpr uint64_t kOptEditable = 0x400, kOptAllEvents = 0x800;
constexpr uint64_t kOptMotion = 0x2, kOptButtonEvents = 0x4, kOptViewport = 0x8, kOptExpose = 0x200000;
constexpr uint64_t kOptKeyboard1 = 0x800000000ULL, kOptKeyboard2 = 0x1000000000ULL;
constexpr uint64_t kOptWheel = 0x10000000000ULL;
constexpr uint64_t kOptTlbSize = 0x200, kOptTlbIconify = 0x100000000ULL, kOptTlbMove = 0x200000000ULL;
constexpr uint64_t kOptPushbuttonEvents = 0x8000000000ULL;
constexpr uint64_t kOptMask = 0x20000000000ULL;
constexpr uint64_t kOptDisjoint = 0x4000000000ULL;

// The keyword table holds offsets into KW disguised as pointers. They become real addresses once
// KWO_KWProcessByOffset applies them to the record of the current call, so one table serves every
// call and nothing may dereference these values directly.
#define OFF(f) reinterpret_cast<char *>(offsetof(KW, f))
#define GIVEN(f) reinterpret_cast<int *>(offsetof(KW, f))

// Takes plain offsets and does the casts in one place: v is where the value goes, g is where the
// flag goes that tells an explicit 0 from an absent keyword. LONGG passes the offsets of both
// halves of a WctlLong field.
KWO_KWDEF k_long(const char *name, size_t v, size_t g) {
  return {name, TYP_LONG, 1, 0, reinterpret_cast<int *>(g), reinterpret_cast<char *>(v)};
}
#define LONGG(name, f) k_long(name, offsetof(KW, f.v), offsetof(KW, f.given))
// No given flag: an absent keyword and an explicit 0 look the same to the steps. It suits keywords
// whose zero means nothing to do, such as GROUP_LEADER or DEFAULT_BUTTON, where 0 names no widget.
#define LONG0(name, f) KWO_KWDEF{name, TYP_LONG, 1, 0, nullptr, OFF(f)}
#define FLOATG(name, f) KWO_KWDEF{name, TYP_FLOAT, 1, 0, GIVEN(f.given), OFF(f.v)}
#define STRG(name, f) KWO_KWDEF{name, TYP_STRING, 1, 0, GIVEN(f.given), OFF(f.v)}
// These switches share the one actions word, and the steps test it with kw.actions & KWO_WCTL_...
// The bit travels in the same unsigned short as KWO_KWF_VALUE, so a new action bit must fit in 16
// bits and must not overlap that flag.
#define BIT(name, b) KWO_KWDEF{name, TYP_LONG, 1, static_cast<unsigned short>(static_cast<int>(KWO_KWF_VALUE) | static_cast<int>(b)), nullptr, OFF(actions)}
// The record receives a pointer to the caller's variable, with no conversion. The steps test the
// pointer for null to see whether the keyword was given, and they check type and shape themselves
// before they read it.
#define INVAR(name, f) KWO_KWDEF{name, TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, OFF(f)}
#define INVARG(name, f) KWO_KWDEF{name, TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, GIVEN(f##_given), OFF(f)}
#define OUT(name, f) KWO_KWDEF{name, TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, GIVEN(f##_given), OFF(f)}

// Array keywords name a descriptor whose fields are offsets in the record.
KWO_KWARRDESC pair_desc(size_t data, size_t n) {
  return {reinterpret_cast<char *>(data), 1, 2, static_cast<KWO_MEMINT>(n)};
}
// The keyword table keeps the address of these descriptors, so they need static storage; a local
// descriptor would leave the table with a dangling pointer.
KWO_KWARRDESC g_edit_cell = pair_desc(offsetof(KW, edit_cell.v), offsetof(KW, edit_cell.n));
KWO_KWARRDESC g_set_draw_view = pair_desc(offsetof(KW, set_draw_view.v), offsetof(KW, set_draw_view.n));
KWO_KWARRDESC g_set_table_view = pair_desc(offsetof(KW, set_table_view.v), offsetof(KW, set_table_view.n));
KWO_KWARRDESC g_set_text_select = pair_desc(offsetof(KW, set_text_select.v), offsetof(KW, set_text_select.n));
// Minimum and maximum are equal here, so AM_PM takes exactly 2 strings, DAYS_OF_WEEK 7 and MONTHS
// 12. table_steps relies on this when it loops over fixed counts without looking at the stored n.
KWO_KWARRDESC g_am_pm = {OFF(am_pm), 2, 2, static_cast<KWO_MEMINT>(offsetof(KW, am_pm_n))};
KWO_KWARRDESC g_days = {OFF(days_of_week), 7, 7, static_cast<KWO_MEMINT>(offsetof(KW, days_of_week_n))};
KWO_KWARRDESC g_months = {OFF(months), 12, 12, static_cast<KWO_MEMINT>(offsetof(KW, months_n))};
#define PAIR(name, f, d) KWO_KWDEF{name, TYP_LONG, 1, KWO_KWF_ARRAY, GIVEN(f.given), reinterpret_cast<char *>(&d)}
#define STRARR(name, f, d) KWO_KWDEF{name, TYP_STRING, 1, KWO_KWF_ARRAY, GIVEN(f##_given), reinterpret_cast<char *>(&d)}

// Builds the table in any order and sorts it afterwards, so an entry can be added anywhere in the
// list. Two names may feed one field: ALL_TABLE_EVENTS and ALL_TEXT_EVENTS both fill all_events,
// and DRAW_WHEEL_EVENTS and WHEEL_EVENTS both fill wheel_events, so the type of the widget decides
// what the value does.
std::vector<KWO_KWDEF> build_table() {
  std::vector<KWO_KWDEF> t = {
      BIT("CLEAR_EVENTS", KWO_WCTL_CLEAR_EVENTS), BIT("DESTROY", KWO_WCTL_DESTROY),
      BIT("HOURGLASS", KWO_WCTL_HOURGLASS), BIT("INPUT_FOCUS", KWO_WCTL_INPUT_FOCUS),
      BIT("NO_COPY", KWO_WCTL_NO_COPY), BIT("REALIZE", KWO_WCTL_REALIZE), BIT("RESET", KWO_WCTL_RESET),
      LONGG("ALL_TABLE_EVENTS", all_events), LONGG("ALL_TEXT_EVENTS", all_events), LONGG("BITMAP", bitmap),
      LONGG("BROWSER_CANCEL_ALL_DOWNLOADS", browser_cancel_all_downloads),
      LONGG("BROWSER_CANCEL_PAGE", browser_cancel_page), LONGG("BROWSER_GO_BACK", browser_go_back),
      LONGG("BROWSER_GO_FORWARD", browser_go_forward),
      LONGG("BROWSER_HIDE_DOWNLOAD_DIALOG", browser_hide_download_dialog), LONGG("BROWSER_RELOAD", browser_reload),
      LONGG("COMBOBOX_DELETEITEM", combobox_deleteitem), LONGG("COMBOBOX_INDEX", combobox_index),
      LONGG("CONTEXT_EVENTS", context_events), LONGG("DELAY_DESTROY", delay_destroy),
      LONGG("DELETE_COLUMNS", delete_columns), LONGG("DELETE_ROWS", delete_rows),
      LONGG("DRAW_BUTTON_EVENTS", draw_button_events), LONGG("DRAW_EXPOSE_EVENTS", draw_expose_events),
      LONGG("DRAW_KEYBOARD_EVENTS", draw_keyboard_events), LONGG("DRAW_MOTION_EVENTS", draw_motion_events),
      LONGG("DRAW_VIEWPORT_EVENTS", draw_viewport_events), LONGG("DRAW_WHEEL_EVENTS", wheel_events),
      LONGG("DYNAMIC_RESIZE", dynamic_resize), LONGG("EVENT_BREAK", event_break),
      LONGG("HIDE_ADVANCED_ONLY", hide_advanced_only), LONGG("HIDE_USERDEF", hide_userdef),
      LONGG("ICONIFY", iconify), LONGG("INSERT_COLUMNS", insert_columns), LONGG("INSERT_ROWS", insert_rows),
      LONGG("KBRD_FOCUS_EVENTS", kbrd_focus_events), LONGG("MANAGED", managed), LONGG("MAP", map),
      LONGG("MODAL", modal), LONGG("MULTIPLE_PROPERTIES", multiple_properties),
      LONGG("PUSHBUTTON_EVENTS", pushbutton_events), LONGG("REDRAW", redraw), LONGG("SENSITIVE", sensitive),
      LONGG("SET_BUTTON", set_button), LONGG("SET_COMBOBOX_SELECT", set_combobox_select),
      LONGG("SET_DRAGGABLE", set_draggable), LONGG("SET_DROPLIST_SELECT", set_droplist_select),
      LONGG("SET_DROP_EVENTS", set_drop_events), LONGG("SET_LIST_EVENTS", set_list_events),
      LONGG("SET_LIST_TOP", set_list_top), LONGG("SET_MASK", set_mask), LONGG("SET_SLIDER_MAX", set_slider_max),
      LONGG("SET_SLIDER_MIN", set_slider_min), LONGG("SET_TAB_CURRENT", set_tab_current),
      LONGG("SET_TAB_MULTILINE", set_tab_multiline), LONGG("SET_TEXT_TOP_LINE", set_text_top_line),
      LONGG("SET_TREE_CHECKED", set_tree_checked), LONGG("SET_TREE_EXPANDED", set_tree_expanded),
      LONGG("SET_TREE_INDEX", set_tree_index), LONGG("SET_TREE_VISIBLE", set_tree_visible), LONGG("SHOW", show),
      LONGG("TABLE_BLANK", table_blank), LONGG("TABLE_DISJOINT_SELECTION", table_disjoint_selection),
      LONGG("TABLE_XSIZE", table_xsize), LONGG("TABLE_YSIZE", table_ysize), LONGG("TAB_MODE", tab_mode),
      LONGG("TLB_ICONIFY_EVENTS", tlb_iconify_events), LONGG("TLB_KILL_REQUEST_EVENTS", tlb_kill_request_events),
      LONGG("TLB_MOVE_EVENTS", tlb_move_events), LONGG("TLB_SIZE_EVENTS", tlb_size_events),
      LONGG("TRACKING_EVENTS", tracking_events), LONGG("UPDATE", update), LONGG("USE_TEXT_SELECT", use_text_select),
      LONGG("WHEEL_EVENTS", wheel_events), LONGG("XMANAGER_ACTIVE_COMMAND", xmanager_active_command),
      LONG0("APPEND", append), LONG0("CANCEL_BUTTON", cancel_button), LONG0("DEFAULT_BUTTON", default_button),
      LONG0("GROUP_LEADER", group_leader), LONG0("NO_NEWLINE", no_newline), LONG0("UNITS", units),
      LONG0("X_BITMAP_EXTRA", x_bitmap_extra),
      KWO_KWDEF{"BROWSER_CANCEL_DOWNLOAD", TYP_ULONG, 1, 0, GIVEN(browser_cancel_download_given),
                OFF(browser_cancel_download)},
      FLOATG("DRAW_XSIZE", draw_xsize), FLOATG("DRAW_YSIZE", draw_ysize), FLOATG("SCR_XSIZE", scr_xsize),
      FLOATG("SCR_YSIZE", scr_ysize), FLOATG("TLB_SET_XOFFSET", tlb_set_xoffset),
      FLOATG("TLB_SET_YOFFSET", tlb_set_yoffset), FLOATG("XOFFSET", xoffset), FLOATG("XSIZE", xsize),
      FLOATG("YOFFSET", yoffset), FLOATG("YSIZE", ysize),
      KWO_KWDEF{"TIMER", TYP_DOUBLE, 1, 0, GIVEN(timer_given), OFF(timer)},
      STRG("BASE_SET_TITLE", base_set_title), STRG("COMBOBOX_ADDITEM", combobox_additem),
      STRG("DEFAULT_FONT", default_font), STRG("EVENT_FUNC", event_func), STRG("EVENT_PRO", event_pro),
      STRG("FUNC_GET_VALUE", func_get_value), STRG("KILL_NOTIFY", kill_notify),
      STRG("NOTIFY_REALIZE", notify_realize), STRG("PRO_SET_VALUE", pro_set_value),
      STRG("SET_DRAG_NOTIFY", set_drag_notify), STRG("SET_UNAME", set_uname), STRG("TLB_SET_TITLE", tlb_set_title),
      STRG("TOOLTIP", tooltip),
      PAIR("EDIT_CELL", edit_cell, g_edit_cell), PAIR("SET_DRAW_VIEW", set_draw_view, g_set_draw_view),
      PAIR("SET_TABLE_VIEW", set_table_view, g_set_table_view),
      PAIR("SET_TEXT_SELECT", set_text_select, g_set_text_select),
      STRARR("AM_PM", am_pm, g_am_pm), STRARR("DAYS_OF_WEEK", days_of_week, g_days),
      STRARR("MONTHS", months, g_months),
      INVAR("ALIGNMENT", alignment), INVAR("BACKGROUND_COLOR", background_color),
      INVARG("BROWSER_DOWNLOAD_DIRECTORY", browser_download_directory), INVARG("BROWSER_NOTIFY", browser_notify),
      INVAR("COLUMN_LABELS", column_labels), INVAR("COLUMN_WIDTHS", column_widths), INVAR("EDITABLE", editable),
      INVAR("FONT", font), INVAR("FOREGROUND_COLOR", foreground_color), INVAR("FORMAT", format),
      INVAR("IGNORE_ACCELERATORS", ignore_accelerators), INVAR("IMAGE", image),
      INVAR("PROPERTYSHEET_SETSELECTED", propertysheet_setselected), INVAR("REFRESH_PROPERTY", refresh_property),
      INVAR("ROW_HEIGHTS", row_heights), INVAR("ROW_LABELS", row_labels), INVAR("SEND_EVENT", send_event),
      INVAR("SET_LIST_SELECT", set_list_select), INVAR("SET_TABLE_SELECT", set_table_select),
      INVAR("SET_TREE_BITMAP", set_tree_bitmap), INVAR("SET_TREE_SELECT", set_tree_select),
      INVAR("SET_UVALUE", set_uvalue), INVAR("SET_VALUE", set_value), INVAR("USE_TABLE_SELECT", use_table_select),
      OUT("BAD_ID", bad_id), OUT("GET_DRAW_VIEW", get_draw_view), OUT("GET_UVALUE", get_uvalue),
      OUT("GET_VALUE", get_value), OUT("TLB_GET_OFFSET", tlb_get_offset), OUT("TLB_GET_SIZE", tlb_get_size),
  };
  // The sort must come before the header and the end mark are added. The header has to stay first,
  // and the end mark has a null keyword, which strcmp must not be given.
  std::sort(t.begin(), t.end(),
            [](const KWO_KWDEF &a, const KWO_KWDEF &b) { return std::strcmp(a.keyword, b.keyword) < 0; });
  // Each call's keyword record starts zeroed (KW kw{}): nothing to clear.
  t.insert(t.begin(), KWO_KWDEF{"", 0, KWO_KWHDR_ZEROED, 0, nullptr, nullptr});
  // The null keyword ends the table. A reader that gets the bare data pointer has no length to go
  // by.
  t.push_back(KWO_KWDEF{nullptr, 0, 0, 0, nullptr, nullptr});
  return t;
}

// What the steps share within one call.
// Thrown when an id named by a later keyword is unknown and BAD_ID took it:
// the call goes on at the reset step.
struct Stop {};

// The state that one step leaves for a later one. kw and tk are references, so a Call must not
// outlive the widget_control frame that holds the record. changed asks for the wait_event at the
// end of the call; xfac and yfac stay 1 unless UNITS is 1 or 2; leader is found early and joined
// late.
struct Call {
  KW &kw;
  WIDGET_TOOLKIT &tk;
  bool changed = false;
  float xfac = 1, yfac = 1;
  WIDGET_REC *leader = nullptr;
  KWO_LONG editable = 0;
  // Set once SET_VALUE has applied the slider range, so that type_steps does not apply the same
  // limits a second time.
  bool slider_range_done = false;
  KWO_VARIABLE *table_sel = nullptr;  // the selection argument of the table steps
  bool no_copy() const { return (kw.actions & KWO_WCTL_NO_COPY) != 0; }
};

// Treats any non-zero value as on, so KEYWORD=5 sets the same single bit as KEYWORD=1 and the
// other bits of the word keep their state.
void set_bit(uint64_t &word, uint64_t bit, int on) {
  if (on) word |= bit;
  else word &= ~bit;
}

void store_long(KWO_VARIABLE *out, KWO_LONG value) { KWO_VarCopy(KWO_GettmpLong(value), out); }

// An id through the hash, with the BAD_ID rule: null when it names no widget
// and BAD_ID takes it (the call then ends its steps).
WIDGET_REC *find(Call &c, KWO_LONG id) {
  WIDGET_REC *w;
  {
    Lock lk;
    w = id > 0 ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(id)) : nullptr;
    if (w && !reachable(w)) w = nullptr;
  }
  if (!w) {
    // Without BAD_ID the message is raised with MSG_LONGJMP, which does not come back here. Many
    // checks below count on this and go straight on to use what they have just tested.
    if (!c.kw.bad_id_given) KWO_Message(KWO_M_WIDGET_BADID, MSG_LONGJMP, id);
    store_long(c.kw.bad_id, id);
    return nullptr;
  }
  if (c.kw.bad_id_given) store_long(c.kw.bad_id, 0);
  return w;
}

void refuse_type(const char *keyword) { KWO_Message(KWO_M_WIDGET_INVALIDTYPFORKEYWORD, MSG_LONGJMP, keyword); }

bool is_type(const WIDGET_REC *w, std::initializer_list<int> types) {
  return std::find(types.begin(), types.end(), w->type) != types.end();
}

bool realized(const WIDGET_REC *w) { return (w->state & KWO_WSTATE_REALIZED) != 0; }

void must_be_realized(const WIDGET_REC *w) {
  if (!realized(w)) KWO_Message(KWO_M_WIDGET_MUSTBEREAL, MSG_LONGJMP);
}

// Calls a FUNC_GET_VALUE (function, one argument) or PRO_SET_VALUE routine
// (procedure, the id and the value) with the lock released and the keyword
// records kept. Answers the widget again, or null when the routine
// destroyed it.
WIDGET_REC *call_value_routine(WIDGET_REC *w, WIDGET_CALLBACK_REC *cb, KWO_VARIABLE *value, KWO_VARIABLE *out) {
  // The id is saved first because w may point to a freed record once the routine has run. The
  // lookup further down uses this copy and never the old pointer.
  const KWO_ULONG id = w->id;
  KWO_VARIABLE *result = nullptr;
  {
    // This inner block ends the LanguageCall scope before the widget is looked up again, so the
    // hash is read with the lock held once more.
    LanguageCall scope;
    KWO_VARIABLE arg{};
    arg.type = TYP_LONG;
    // The id argument lives on this stack frame and is marked constant, so the routine receives it
    // as a value it cannot assign to.
    arg.flags = VAR_CONSTANT;
    arg.value.l = static_cast<KWO_LONG>(id);
    KWO_VARIABLE *argv[2] = {&arg, value};
    KWO_CALL_RECORD call{};
    call.is_function = cb->kind == KWO_WCB_FUNCTION ? 1 : 0;
    call.argc = value ? 2 : 1;
    call.name = cb->name;
    call.argv = argv;
    KWO_InterpCallFromSysproc(&call);
    result = call.result;
  }
  // Frees a temporary result on every way out, including the early return for a destroyed widget.
  // It holds a reference to result, so it sees the pointer as it stands when the function ends.
  struct Drop {
    KWO_VARIABLE *&v;
    ~Drop() {
      if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
    }
  } drop{result};
  Lock lk;
  w = KWO_WidgetHashFind(nullptr, id);
  // Two cases count as gone: the id is no longer in the hash, or the record is still there but its
  // destroy has begun. Callers get null for both and must not touch their old pointer.
  if (!w || (w->state & KWO_WSTATE_DESTROYED)) return nullptr;
  // The value of a routine that destroyed its widget is not delivered.
  if (out && result) KWO_VarCopy(result, out);
  return w;
}

// Loads the shared record for the text slots. It is written before each get or set of a text,
// because KWO_WidgetKw keeps its contents between calls and an old APPEND or USE_TEXT_SELECT would
// otherwise still apply.
void text_fields(Call &c) {
  KWO_WidgetKw.no_newline = c.kw.no_newline;
  KWO_WidgetKw.text_append = c.kw.append;
  KWO_WidgetKw.text_use_select = c.kw.use_text_select.given ? c.kw.use_text_select.v : 0;
}

// Tests the type code only, so arrays pass as well as scalars. Strings, structures, pointers and
// object references fall to the default and are refused.
bool is_numeric(const KWO_VARIABLE *v) {
  switch (v->type) {
    case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE: case TYP_COMPLEX:
    case TYP_DCOMPLEX: case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64:
      return (v->flags & VAR_STRUCT) == 0;
    default:
      return false;
  }
}

// Passes both limits with their given flags, so that SET_SLIDER_MAX alone does not force a minimum
// of 0. Reached from set_value_checks or from type_steps, whichever comes first in the call.
void slider_range(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  if (c.tk.set_slider_min_max)
    c.tk.set_slider_min_max(w, kw.set_slider_min.given, kw.set_slider_min.v, kw.set_slider_max.given,
                            kw.set_slider_max.v);
  c.slider_range_done = true;
  c.changed = true;
}

// What SET_VALUE asks of the value by type, and the fields of WIDGET_KW the
// set-value slot reads.
void set_value_checks(Call &c, WIDGET_REC *w, KWO_VARIABLE *v) {
  KW &kw = c.kw;
  WIDGET_KW &K = KWO_WidgetKw;
  const bool array = (v->flags & VAR_ARRAY) != 0;
  switch (w->type) {
    case KWO_WIDGET_BUTTON:
      if (v->type == TYP_STRING) {
        if (array) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
        // value_kind tells the button slot how to read the value: 1 for a label text, 2 for a
        // bitmap. With BITMAP set, a string is therefore passed on as a bitmap source, while a
        // byte array is a bitmap whatever BITMAP says.
        K.value_kind = kw.bitmap.given && kw.bitmap.v ? 2 : 1;
      } else if (v->type == TYP_BYTE) {
        if (!array) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
        const KWO_ARRAY *a = v->value.arr;
        // A byte array is either two-dimensional, one bit a pixel, or has 3 or 4 colour planes in
        // its last dimension. A 16 by 16 by 2 array fits neither form and is refused.
        const bool planes = a->n_dim == 3 && (a->dim[2] == 3 || a->dim[2] == 4);
        if (a->n_dim != 2 && !planes) KWO_Message(KWO_M_BADBITMAPDIMS, MSG_LONGJMP, KWO_VarName(v));
        const int x = static_cast<int>(a->dim[0]);
        if (a->n_dim == 2) {
          // One bit a pixel, rows padded to bytes.
          K.bitmap_width = kw.x_bitmap_extra >= 1 && kw.x_bitmap_extra <= 7 ? 8 * x - kw.x_bitmap_extra : 8 * x;
        } else {
          K.bitmap_width = x;
        }
        K.bitmap_height = static_cast<int>(a->dim[1]);
        K.value_kind = 2;
      } else {
        KWO_Message(KWO_M_WIDGET_BADBUTTYP, MSG_LONGJMP);
      }
      break;
    case KWO_WIDGET_SLIDER:
      // The range goes first so that the new value is applied against the new limits. With an old
      // range of 0 to 100, SET_SLIDER_MAX=500 and SET_VALUE=300 in one call need the maximum to be
      // 500 already.
      if (kw.set_slider_min.given || kw.set_slider_max.given) slider_range(c, w);
      K.slider_value = KWO_LongScalar(v);
      break;
    case KWO_WIDGET_TEXT:
      if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
      text_fields(c);
      break;
    case KWO_WIDGET_LABEL:
      if (array) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
      if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
      break;
    case KWO_WIDGET_LIST:
    case KWO_WIDGET_DROPLIST:
    case KWO_WIDGET_COMBOBOX:
      if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
      if (w->type == KWO_WIDGET_COMBOBOX) {
        KWO_MEMINT n;
        char *data;
        KWO_VarGetData(v, &n, &data, 0);
        const auto *str = reinterpret_cast<const KWO_STRING *>(data);
        // The whole list is checked before the slot is called, so one empty string refuses the
        // value while the old items are still in place.
        for (KWO_MEMINT i = 0; i < n; ++i)
          if (!str[i].slen) KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, "COMBOBOX");
      }
      break;
    case KWO_WIDGET_PROPSHEET:
      if (v->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(v, MSG_LONGJMP);
      break;
    default:
      break;
  }
}

// Event bits of the options word: the record takes the new bits, then the
// slot (when filled) applies them; nothing happens when they are unchanged.
template <typename Slot>
bool option_bits(WIDGET_REC *w, uint64_t mask, uint64_t bits, Slot slot_call, bool filled) {
  if ((w->options & mask) == bits) return false;
  w->options = (w->options & ~mask) | bits;
  if (filled) slot_call();
  return true;
}

// Accepts pixel arrays of the form [x, y, 3] or [x, y, 4]. Used for IMAGE on buttons and
// SET_TREE_BITMAP on tree nodes, before either is converted to bytes.
void image_check(KWO_VARIABLE *v) {
  const bool ok = (v->flags & VAR_ARRAY) && v->value.arr->n_dim == 3 &&
                  (v->value.arr->dim[2] == 3 || v->value.arr->dim[2] == 4);
  if (!ok) KWO_Message(KWO_M_WIDGET_TREE_BAD_BITMAP, MSG_LONGJMP);
}

// Collects temporaries made during the steps and deletes them when the scope ends, also when a
// Stop is thrown through it. Null and ordinary variables pass through keep unrecorded, so a
// caller's own variable is not deleted.
struct TempDrop {
  std::vector<KWO_VARIABLE *> list;
  KWO_VARIABLE *keep(KWO_VARIABLE *v) {
    if (v && (v->flags & VAR_TEMPORARY)) list.push_back(v);
    return v;
  }
  ~TempDrop() {
    for (KWO_VARIABLE *v : list) KWO_Deltmp(v);
  }
};

// Returns v itself when the type already matches, and otherwise a converted temporary that lives
// as long as temps. The result may be the caller's own variable, so it must not be written to.
KWO_VARIABLE *as_type(TempDrop &temps, KWO_VARIABLE *v, int type) {
  return v->type == type ? v : temps.keep(KWO_VarTypeConvert(v, type));
}

void base_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  // The button keywords are acted on for modal or floating bases and are ignored without an error
  // on others.
  if ((kw.default_button || kw.cancel_button) && (w->options & (kOptModal | kOptFloating))) {
    WIDGET_REC *d = nullptr, *x = nullptr;
    // Both ids are looked up before the slot runs, so an unknown CANCEL_BUTTON does not leave a
    // new default button behind. Stop unwinds through type_steps to middle_steps, which ends the
    // widget steps. A button that was not named is passed as id 0.
    if (kw.default_button && !(d = find(c, kw.default_button))) throw Stop{};
    if (kw.cancel_button && !(x = find(c, kw.cancel_button))) throw Stop{};
    if (tk.set_default_buttons) tk.set_default_buttons(w, d ? d->id : 0, x ? x->id : 0);
    if (c.leader) {
      const bool own = (w->options & (kOptModal | kOptFloating)) != 0;
      if ((c.leader->options & kOptFloating) && !own) KWO_Message(KWO_M_WIDGET_LDRISFLOATING, MSG_LONGJMP);
      if ((c.leader->options & kOptModal) && !(w->options & kOptModal))
        KWO_Message(KWO_M_WIDGET_LDRISMODAL, MSG_LONGJMP);
    }
  }
  // Applies to a base already on screen. For a base realized in this call, middle_steps has by
  // then added the top level to the modal list if its option bit is set.
  if (kw.modal.given && realized(w)) {
    if (kw.modal.v) KWO_WidgetModalListAdd(w->top);
    else KWO_WidgetModalListRemove(w->top);
  }
  if (kw.tlb_iconify_events.given || kw.tlb_move_events.given || kw.tlb_size_events.given) {
    const uint64_t mask = kOptTlbIconify | kOptTlbMove | kOptTlbSize;
    // Starts from the present bits so that keywords left out keep their state. With size events on
    // (0x200), TLB_MOVE_EVENTS=1 gives 0x200000200 and size events stay on.
    uint64_t bits = w->options & mask;
    if (kw.tlb_iconify_events.given) set_bit(bits, kOptTlbIconify, kw.tlb_iconify_events.v);
    if (kw.tlb_move_events.given) set_bit(bits, kOptTlbMove, kw.tlb_move_events.v);
    if (kw.tlb_size_events.given) set_bit(bits, kOptTlbSize, kw.tlb_size_events.v);
    option_bits(
        w, mask, bits, [&] { tk.set_tlb_events(w, bits); }, tk.set_tlb_events != nullptr);
  }
}

void button_steps(Call &c, WIDGET_REC *w, TempDrop &temps) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  // Works on the single bit kOptPushbuttonEvents, so mask and value are the same constant or zero,
  // and repeating the present setting does not reach the slot.
  if (kw.pushbutton_events.given) {
    const uint64_t bits = kw.pushbutton_events.v ? kOptPushbuttonEvents : 0;
    option_bits(
        w, kOptPushbuttonEvents, bits, [&] { tk.set_pushbutton_events(w, bits); },
        tk.set_pushbutton_events != nullptr);
  }
  // SET_MASK counts for bitmap buttons and is ignored on text ones. It is stored before IMAGE is
  // applied, so the set_image slot already finds the new mask bit in the options word.
  if (kw.set_mask.given && (w->options & kOptBitmapButton)) set_bit(w->options, kOptMask, kw.set_mask.v);
  if (kw.image) {
    image_check(kw.image);
    KWO_VARIABLE *bytes = as_type(temps, kw.image, TYP_BYTE);
    if (tk.set_image) tk.set_image(w, bytes);
  }
}

void text_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  if (kw.all_events.given || kw.editable) {
    // The two settings reach the slot together, so the one not given is taken from the options
    // word. On an editable text (0x400), ALL_TEXT_EVENTS=1 passes 0xC00. Both bits are low enough
    // for the cast to int.
    uint64_t bits = w->options & (kOptEditable | kOptAllEvents);
    // kw.editable only shows that the keyword was given; its value was read by early_steps into
    // c.editable. Running this without early_steps would turn editing off.
    if (kw.editable) set_bit(bits, kOptEditable, c.editable);
    if (kw.all_events.given) set_bit(bits, kOptAllEvents, kw.all_events.v);
    option_bits(
        w, kOptEditable | kOptAllEvents, bits, [&] { tk.set_text_editable(w, static_cast<int>(bits)); },
        tk.set_text_editable != nullptr);
  }
  if (kw.set_text_top_line.given && tk.set_text_top_line) tk.set_text_top_line(w, kw.set_text_top_line.v);
  if (kw.set_text_select.given && tk.set_text_select) {
    // Negative offsets and lengths become 0. SET_TEXT_SELECT=[10, -3] gives offset 10 and length
    // 0.
    const int offset = std::max(kw.set_text_select.v[0], 0);
    const int length = kw.set_text_select.n > 1 ? std::max(kw.set_text_select.v[1], 0) : 0;
    tk.set_text_select(w, offset, length);
  }
}

void color_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  if (!kw.background_color && !kw.foreground_color) return;
  UCHAR bg[3], fg[3];
  // Both colours are decoded before either is stored, so when the second one is refused the stored
  // pair is unchanged.
  if (kw.background_color) KWO_WidgetColorFromVar(kw.background_color, bg);
  if (kw.foreground_color) KWO_WidgetColorFromVar(kw.foreground_color, fg);
  // A widget without native data has nowhere to keep the colours, and then just the redraw slot is
  // called. The given flags mark which of the two colours has been set.
  if (WIDGET_KW_COLORS *colors = w->native ? &w->native->colors : nullptr) {
    if (kw.background_color) std::memcpy(colors->bg, bg, 3), colors->bg_given = 1;
    if (kw.foreground_color) std::memcpy(colors->fg, fg, 3), colors->fg_given = 1;
  }
  if (c.tk.set_redraw) c.tk.set_redraw(w, 1);
}

// SET_DROP_EVENTS and SET_DRAG_NOTIFY of trees and draw widgets.
void drop_steps(KW &kw, WIDGET_REC *w) {
  KWO_WidgetSetDropEvents(w, kw.set_drop_events.given, kw.set_drop_events.v);
  KWO_WidgetSetDragNotify(w, kw.set_drag_notify.given, kw.set_drag_notify.v.slen ? kw.set_drag_notify.v.s : "");
}

void draw_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  // The view is read before SET_DRAW_VIEW is applied, so a call with both keywords returns the old
  // position and then moves the view.
  if (kw.get_draw_view_given && tk.get_draw_view) {
    if (KWO_VARIABLE *v = tk.get_draw_view(w)) KWO_VarCopy(v, kw.get_draw_view);
  }
  if (kw.set_draw_view.given) {
    // A single element is used for both axes: SET_DRAW_VIEW=50 scrolls to 50, 50.
    const int x = kw.set_draw_view.v[0], y = kw.set_draw_view.n > 1 ? kw.set_draw_view.v[1] : x;
    if (tk.set_draw_view) tk.set_draw_view(w, x, y);
    c.changed = true;
  }
  if (kw.draw_xsize.given || kw.draw_ysize.given) {
    // A size of 0 counts as not given and is passed as -1 with its flag at 0. DRAW_XSIZE=0 with
    // DRAW_YSIZE=400 changes the height alone. Negative sizes were already refused in
    // geometry_steps.
    const int xg = kw.draw_xsize.given && kw.draw_xsize.v != 0, yg = kw.draw_ysize.given && kw.draw_ysize.v != 0;
    const int x = xg ? pixels_of(kw.draw_xsize.v * c.xfac) : -1;
    const int y = yg ? pixels_of(kw.draw_ysize.v * c.yfac) : -1;
    if (tk.set_draw_size) tk.set_draw_size(w, xg, x, yg, y);
    c.changed = true;
  }
  drop_steps(kw, w);
  const uint64_t mask = kOptMotion | kOptButtonEvents | kOptExpose | kOptKeyboard1 | kOptKeyboard2 | kOptViewport |
                        kOptWheel;
  uint64_t bits = w->options & mask;
  bool any = false;
  // Pairs each keyword with its option bit, so the loop can fold the given ones into bits while
  // the rest keep their present state. The record is held by reference, so kw must outlive this
  // array.
  const struct {
    const WctlLong &k;
    uint64_t bit;
  } flags[] = {{kw.draw_motion_events, kOptMotion},     {kw.draw_button_events, kOptButtonEvents},
               {kw.draw_expose_events, kOptExpose},     {kw.draw_viewport_events, kOptViewport},
               {kw.wheel_events, kOptWheel}};
  for (const auto &f : flags)
    if (f.k.given) set_bit(bits, f.bit, f.k.v), any = true;
  if (kw.draw_keyboard_events.given) {
    // The two keyboard modes exclude each other, so both bits are cleared before one is set. A
    // value of 1 or 2 picks its bit, and any other value leaves keyboard events off.
    bits &= ~(kOptKeyboard1 | kOptKeyboard2);
    if (kw.draw_keyboard_events.v == 1) bits |= kOptKeyboard1;
    if (kw.draw_keyboard_events.v == 2) bits |= kOptKeyboard2;
    any = true;
  }
  // One slot call carries all the event bits together. When the result equals the present bits the
  // slot is not called and changed is left as it was.
  if (any && option_bits(w, mask, bits, [&] { tk.set_draw_events(w, bits); }, tk.set_draw_events != nullptr))
    c.changed = true;
}

void list_steps(Call &c, WIDGET_REC *w, TempDrop &temps) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  if (kw.set_list_top.given && tk.set_list_top) tk.set_list_top(w, kw.set_list_top.v);
  if (kw.set_list_select) {
    // The type is tested before the conversion to LONG, because a string such as '3' could
    // otherwise be converted and taken as an index.
    if (!is_numeric(kw.set_list_select))
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "SET_LIST_SELECT must be numeric.");
    // The result may be a temporary kept in temps; data points into it, so the slot must be called
    // while temps is still alive.
    KWO_VARIABLE *l = as_type(temps, kw.set_list_select, TYP_LONG);
    KWO_MEMINT n;
    char *data;
    KWO_VarGetData(l, &n, &data, 0);
    if (tk.set_list_select) tk.set_list_select(w, reinterpret_cast<KWO_LONG *>(data), static_cast<int>(n));
  }
}

void combobox_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  // The order decides what the indices mean: the selection is made on the old list, the new item
  // is added next, and COMBOBOX_DELETEITEM then counts in the list that already holds it.
  if (kw.set_combobox_select.given) {
    if (tk.set_combobox_select) tk.set_combobox_select(w, kw.set_combobox_select.v);
    c.changed = true;
  }
  if (kw.combobox_additem.given) {
    if (!kw.combobox_additem.v.slen) KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, "COMBOBOX");
    if (tk.combobox_add_item)
      tk.combobox_add_item(w, kw.combobox_additem.v.s, kw.combobox_index.given ? kw.combobox_index.v : -1);
    c.changed = true;
  }
  if (kw.combobox_deleteitem.given) {
    if (tk.combobox_delete_item) tk.combobox_delete_item(w, kw.combobox_deleteitem.v);
    c.changed = true;
  }
  if (kw.set_list_events.given && tk.set_list_events) tk.set_list_events(w, kw.set_list_events.v);
}

void browser_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  // The action keywords need a non-zero value, so BROWSER_RELOAD=0 does nothing. Cancelling comes
  // before reloading and moving, so a page load started in this call is not stopped by it.
  if (kw.browser_cancel_page.given && kw.browser_cancel_page.v && tk.browser_stop_load) tk.browser_stop_load(w);
  if (kw.browser_cancel_download_given && tk.browser_cancel_download) tk.browser_cancel_download(w, kw.browser_cancel_download);
  if (kw.browser_cancel_all_downloads.given && kw.browser_cancel_all_downloads.v && tk.browser_cancel_all_downloads)
    tk.browser_cancel_all_downloads(w);
  if (kw.browser_reload.given && kw.browser_reload.v && tk.browser_reload) tk.browser_reload(w);
  if (kw.browser_go_back.given && kw.browser_go_back.v && tk.browser_go_back) tk.browser_go_back(w);
  if (kw.browser_go_forward.given && kw.browser_go_forward.v && tk.browser_go_forward) tk.browser_go_forward(w);
  if (kw.browser_notify && tk.browser_notify) tk.browser_notify(w, kw.browser_notify);
  if (kw.browser_hide_download_dialog.given && tk.browser_hide_download_dialog) tk.browser_hide_download_dialog(w, static_cast<int>(kw.browser_hide_download_dialog.v));
  if (kw.browser_download_directory && tk.browser_set_download_directory)
    tk.browser_set_download_directory(w, kw.browser_download_directory);
}

// Tree keywords: they run with the early steps.
void tree_steps(Call &c, WIDGET_REC *w, TempDrop &temps) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  const bool node = w->parent && w->parent->type == KWO_WIDGET_TREE;
  if (kw.set_tree_select && (node || (w->parent && w->parent->type == KWO_WIDGET_BASE))) {
    // On a node SET_TREE_SELECT is reduced to one LONG, a switch for that node. On a tree whose
    // parent is a base it may be an array and is converted as a whole. With any other parent it is
    // ignored.
    KWO_VARIABLE *sel = node ? temps.keep(KWO_GettmpLong(KWO_LongScalar(kw.set_tree_select)))
                             : as_type(temps, kw.set_tree_select, TYP_LONG);
    if (tk.tree_set_select) tk.tree_set_select(w, sel);
  }
  if (kw.set_tree_expanded.given && tk.tree_set_expanded) tk.tree_set_expanded(w, kw.set_tree_expanded.v);
  if (kw.set_tree_visible.given && kw.set_tree_visible.v && tk.tree_set_visible) tk.tree_set_visible(w);
  if (kw.set_tree_index.given && tk.tree_set_index) tk.tree_set_index(w, kw.set_tree_index.v);
  if (kw.set_tree_bitmap && node) {
    // Three cases: an image array is checked and converted to bytes; a scalar 0 leaves image null
    // and that null goes to the slot; a non-zero scalar is refused.
    KWO_VARIABLE *image = nullptr;
    if (kw.set_tree_bitmap->flags & VAR_ARRAY) {
      image_check(kw.set_tree_bitmap);
      image = as_type(temps, kw.set_tree_bitmap, TYP_BYTE);
    } else if (KWO_LongScalar(kw.set_tree_bitmap) != 0) {
      KWO_Message(KWO_M_WIDGET_TREE_BAD_BITMAP, MSG_LONGJMP);
    }
    // The mask bit is rewritten with every new bitmap. Without SET_MASK it is cleared, so a mask
    // from an earlier bitmap does not carry over.
    set_bit(w->options, kOptMask, kw.set_mask.given && kw.set_mask.v);
    if (tk.tree_set_bitmap) tk.tree_set_bitmap(w, image);
  }
  if (kw.set_tree_checked.given && tk.tree_set_check_state) tk.tree_set_check_state(w, kw.set_tree_checked.v);
  KWO_WidgetSetDraggable(w, kw.set_draggable.given, kw.set_draggable.v);
  drop_steps(kw, w);
}

// The model pointer doubles as the type test: it is null for other widget types and for a table
// without native data or model, and value_steps then uses the ordinary slots.
kwo::widgets::TableModel *table_of(WIDGET_REC *w) {
  return w->type == KWO_WIDGET_TABLE && w->native ? w->native->table : nullptr;
}

// Numeric widths or heights, scaled by a unit factor, as INT.
KWO_VARIABLE *table_lengths(TempDrop &temps, KWO_VARIABLE *v, float factor) {
  if (!is_numeric(v)) KWO_Message(KWO_M_WIDGET_BADGRIDDIMS, MSG_LONGJMP);
  KWO_VARIABLE *f = temps.keep(KWO_VarTypeConvert(v, TYP_FLOAT));
  // A FLOAT input needs no conversion and comes back as the same variable. It is copied into a
  // temporary first, since the loop below multiplies in place and would otherwise change the
  // caller's array.
  if (f == v) {
    f = temps.keep(KWO_GettmpFloat(0));
    KWO_VarCopy(v, f);
  }
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(f, &n, &data, 0);
  auto *p = reinterpret_cast<float *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i) p[i] *= factor;
  return as_type(temps, f, TYP_INT);
}

// COLUMN_LABELS or ROW_LABELS: an array, or '' for none.
uint32_t label_flags(KWO_VARIABLE *v, uint32_t array_flag, uint32_t none_flag) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (v->flags & VAR_ARRAY) return array_flag;
  if (v->value.str.slen) KWO_Message(KWO_M_WIDGET_BADHDRLABEL, MSG_LONGJMP);
  return none_flag;
}

// The cells whose selection state changed: the whole table, to be safe.
void redraw_all(WIDGET_TOOLKIT &tk, WIDGET_REC *w, const kwo::widgets::TableModel *t) {
  if (!tk.table_redraw_cells) return;
  // The rectangle holds inclusive cell indices, so 5 columns by 3 rows give 0, 0, 4, 2. The lower
  // limit of 0 keeps the corner from going negative when the table has no rows or columns.
  const KWO_LONG rect[4] = {0, 0, std::max(t->columns - 1, 0), std::max(t->rows - 1, 0)};
  tk.table_redraw_cells(w, rect, 1);
}

// Needs c.table_sel, which value_steps fills in; the variable behind it is held by the TempDrop in
// middle_steps. The shared record is loaded first, then the size is changed, then cells and
// labels, and the view, selection and edit cell come last so that they refer to the final layout.
void table_steps(Call &c, WIDGET_REC *w, TempDrop &temps) {
  namespace tw = kwo::widgets;
  tw::TableModel *t = table_of(w);
  if (!t) return;
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  WIDGET_KW &K = KWO_WidgetKw;
  KWO_VARIABLE *sel = c.table_sel;
  K.table_alignment = kw.alignment;
  K.table_fg = kw.foreground_color;
  K.table_bg = kw.background_color;
  K.column_labels = kw.column_labels;
  K.row_labels = kw.row_labels;
  K.format = kw.format;
  // Cleared here because the label steps add bits to it, and flags from an earlier call would
  // otherwise stay set.
  K.table_flags = 0;
  K.text_use_select = kw.use_text_select.given ? kw.use_text_select.v : 0;
  // The same option is kept in the widget record and in the table model. Both are written together
  // so that code reading either one sees the same setting.
  auto both = [&](uint64_t bit, int on) {
    set_bit(w->options, bit, on);
    set_bit(t->options, bit, on);
  };
  if (kw.table_disjoint_selection.given) {
    both(kOptDisjoint, kw.table_disjoint_selection.v);
    // Turning disjoint selection off drops the present selection and redraws the cells, so no set
    // of scattered cells remains in a mode meant for ranges.
    if (!kw.table_disjoint_selection.v) {
      tw::TableSelectionClear(&t->sel);
      redraw_all(tk, w, t);
    }
  }
  if (kw.wheel_events.given) both(kOptWheel, kw.wheel_events.v);
  if (kw.foreground_color) tw::TableCheckColor(kw.foreground_color);
  if (kw.background_color) tw::TableCheckColor(kw.background_color);
  if (kw.font && kw.font->type != TYP_STRING) KWO_Message(KWO_M_WIDGET_BADKEYWORDTYPE, MSG_LONGJMP, "FONT", "", "string");
  // Also decides where colours, EDITABLE and FONT go. When the call resizes or inserts, they are
  // handed over through attr or the shared record; otherwise they are applied to the selected
  // cells further down.
  const bool sizing = kw.insert_columns.given || kw.insert_rows.given || kw.table_xsize.given ||
                      kw.table_ysize.given || kw.xsize.given || kw.ysize.given;
  const tw::TableAttrKw attr{kw.foreground_color, kw.background_color, kw.editable, kw.font};
  if (sizing) {
    K.table_editable = kw.editable;
    K.font_var = kw.font;
    // TABLE_XSIZE and TABLE_YSIZE win over XSIZE and YSIZE: when both kinds are given, the second
    // branch is skipped. geometry_steps leaves tables out, so XSIZE and YSIZE of a table are
    // handled here.
    if (kw.table_xsize.given || kw.table_ysize.given) {
      if (tk.table_resize)
        tk.table_resize(w, kw.table_xsize.given, kw.table_xsize.v, kw.table_ysize.given, kw.table_ysize.v);
      c.changed = true;
    } else if ((kw.xsize.given || kw.ysize.given) && tk.set_size) {
      tk.set_size(w, kw.xsize.given, std::max(pixels_of(kw.xsize.v), 0), kw.ysize.given,
                  std::max(pixels_of(kw.ysize.v), 0));
    }
  }
  // Deletion comes before insertion, and both use the same sel, which was fixed before the first
  // of them ran. With no USE_TABLE_SELECT, table_selection_arg has already put the current
  // selection there for a delete.
  if (kw.delete_columns.given) tw::TableDeleteColumns(t, sel), c.changed = true;
  if (kw.delete_rows.given) tw::TableDeleteRows(t, sel), c.changed = true;
  if (kw.insert_columns.given) tw::TableInsertColumns(t, kw.insert_columns.v, sel, &attr), c.changed = true;
  if (kw.insert_rows.given) tw::TableInsertRows(t, kw.insert_rows.v, sel, &attr), c.changed = true;
  if (kw.alignment) {
    if (!is_numeric(kw.alignment)) KWO_Message(KWO_M_WIDGET_BADGRIDALIGN, MSG_LONGJMP);
    tw::TableSetAlignment(t, as_type(temps, kw.alignment, TYP_BYTE), sel);
  }
  // Skipped while sizing, so that a colour given with INSERT_ROWS colours the new rows and not the
  // cells that are selected.
  if (!sizing && (kw.foreground_color || kw.background_color || kw.editable || kw.font))
    tw::TableSetCellColors(t, kw.foreground_color, kw.background_color, kw.editable, kw.font, sel);
  if (kw.column_labels) {
    // Bits 0x1 and 0x2 mean an array of labels, 0x4 and 0x8 mean none. They build up in
    // table_flags, so with COLUMN_LABELS an array and ROW_LABELS '' the second call gets 0x1 | 0x8
    // = 0x9.
    K.table_flags |= label_flags(kw.column_labels, 0x1, 0x4);
    tw::TableSetColumnLabels(t, kw.column_labels, K.table_flags);
  }
  if (kw.row_labels) {
    K.table_flags |= label_flags(kw.row_labels, 0x2, 0x8);
    tw::TableSetRowLabels(t, kw.row_labels, K.table_flags);
  }
  // Widths use the horizontal unit factor and heights the vertical one. Both stay 1 without UNITS,
  // and the numbers are then taken as pixels.
  if (kw.column_widths) tw::TableSetColumnWidths(t, table_lengths(temps, kw.column_widths, c.xfac), sel);
  if (kw.row_heights) tw::TableSetRowHeights(t, table_lengths(temps, kw.row_heights, c.yfac), sel);
  if (kw.format) {
    if (kw.format->type != TYP_STRING) KWO_MessageVE_REQSTR(kw.format, MSG_LONGJMP);
    tw::TableSetFormat(t, kw.format, sel);
  }
  if (kw.table_blank.given) tw::TableSetBlank(t, kw.table_blank.v, sel);
  if (kw.am_pm_given || kw.days_of_week_given || kw.months_given) {
    // Lists that were not given stay null in the call below, which tells them apart from lists
    // given with empty names.
    KWO_VARIABLE *names[3] = {nullptr, nullptr, nullptr};
    const struct {
      int given;
      const KWO_STRING *s;
      int n;
    } lists[3] = {{kw.am_pm_given, kw.am_pm, 2}, {kw.days_of_week_given, kw.days_of_week, 7},
                  {kw.months_given, kw.months, 12}};
    for (int i = 0; i < 3; ++i) {
      if (!lists[i].given) continue;
      const KWO_MEMINT dim = lists[i].n;
      auto *out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 1, &dim, 1, &names[i]));
      temps.keep(names[i]);
      // Empty names are not stored, so their entries keep the state in which the array was made.
      for (int k = 0; k < lists[i].n; ++k)
        if (lists[i].s[k].slen) KWO_StrStore(&out[k], lists[i].s[k].s);
    }
    tw::TableSetCalendarNames(&t->data, names[0], names[1], names[2]);
    if (tk.table_update_labels) tk.table_update_labels(w);
  }
  if (kw.all_events.given) both(kOptAllEvents, kw.all_events.v);
  if (kw.set_table_view.given && tk.table_set_view) {
    const int col = std::max(kw.set_table_view.v[0], 0);
    const int row = kw.set_table_view.n > 1 ? std::max(kw.set_table_view.v[1], 0) : 0;
    tk.table_set_view(w, col, row);
  }
  if (kw.set_table_select) {
    // The old selection is cleared first so that the new one replaces it even in disjoint mode.
    // The full redraw covers cells that lost the selection as well as those that gained it.
    tw::TableSelectionClear(&t->sel);
    tw::TableSetSelectionValue(t, kw.set_table_select);
    redraw_all(tk, w, t);
    tw::TableShowSelection(t);
  }
  if (kw.set_text_select.given && tk.table_set_edit_select)
    tk.table_set_edit_select(w, std::max(kw.set_text_select.v[0], 0),
                             kw.set_text_select.n > 1 ? std::max(kw.set_text_select.v[1], 0) : 0);
  if (kw.edit_cell.given && tk.table_set_edit_cell) {
    const int col = std::max(kw.edit_cell.v[0], 0), row = kw.edit_cell.n > 1 ? std::max(kw.edit_cell.v[1], 0) : 0;
    // EDIT_CELL gives the column first, but the slot takes the row first: EDIT_CELL=[2, 5] calls
    // it with row 5 and column 2.
    tk.table_set_edit_cell(w, row, col);
  }
}

// The steps of the widget's own type, after the value steps.
void type_steps(Call &c, WIDGET_REC *w) {
  // Temporaries made by the type steps live until the switch is done and are freed even when
  // base_steps throws Stop. The table selection is not among them; it belongs to the caller.
  TempDrop temps;
  switch (w->type) {
    case KWO_WIDGET_BASE: base_steps(c, w); break;
    case KWO_WIDGET_BUTTON: button_steps(c, w, temps); break;
    case KWO_WIDGET_SLIDER:
      if ((c.kw.set_slider_min.given || c.kw.set_slider_max.given) && !c.slider_range_done) slider_range(c, w);
      break;
    case KWO_WIDGET_TEXT: text_steps(c, w); color_steps(c, w); break;
    case KWO_WIDGET_LABEL: color_steps(c, w); break;
    case KWO_WIDGET_DRAW: draw_steps(c, w); break;
    case KWO_WIDGET_LIST: list_steps(c, w, temps); break;
    case KWO_WIDGET_DROPLIST:
      // A negative index is ignored here, so SET_DROPLIST_SELECT=-1 leaves the present choice
      // alone.
      if (c.kw.set_droplist_select.given && c.kw.set_droplist_select.v >= 0 && c.tk.set_droplist_select)
        c.tk.set_droplist_select(w, c.kw.set_droplist_select.v);
      c.changed = true;
      break;
    case KWO_WIDGET_TABLE: table_steps(c, w, temps); break;
    case KWO_WIDGET_COMBOBOX: combobox_steps(c, w); break;
    case KWO_WIDGET_PROPSHEET:
      if (c.kw.editable && c.tk.propsheet_set_editable) c.tk.propsheet_set_editable(w, c.editable);
      break;
    case KWO_WIDGET_BROWSER: browser_steps(c, w); break;
    default: break;
  }
}

// USE_TABLE_SELECT as the selection argument of the table steps: null for
// none; a non-zero scalar stands for the current selection.
KWO_VARIABLE *table_selection_arg(Call &c, WIDGET_REC *w, TempDrop &temps) {
  kwo::widgets::TableModel *t = table_of(w);
  KWO_VARIABLE *v = c.kw.use_table_select;
  if (!t) return nullptr;
  // A delete without a selection argument falls back to the cells now selected. Other steps get
  // null and handle that case themselves.
  if (!v) return c.kw.delete_columns.given || c.kw.delete_rows.given ? temps.keep(TableGetSelection(t)) : nullptr;
  // The helper may answer v itself or a new variable. Only a new one goes into temps, since v
  // belongs to the caller.
  KWO_VARIABLE *l = TableSelectionArg(t, v);
  if (l != v) temps.keep(l);
  if (!(l->flags & VAR_ARRAY)) {
    if (KWO_LongScalar(l) == 0)
      return c.kw.delete_columns.given || c.kw.delete_rows.given ? temps.keep(TableGetSelection(t)) : nullptr;
    return temps.keep(TableGetSelection(t));
  }
  return l;
}

// With USE_TEXT_SELECT given, even as 0, the read goes through the toolkit slot. Otherwise the
// model answers: cell by cell when selection is disjoint and there is a selection, or as a range.
KWO_VARIABLE *table_get_value(Call &c, WIDGET_REC *w, KWO_VARIABLE *sel) {
  kwo::widgets::TableModel *t = table_of(w);
  if (c.kw.use_text_select.given) {
    KWO_WidgetKw.text_use_select = c.kw.use_text_select.v;
    WIDGET_TK_GETVALUE get = c.tk.get_value[KWO_WIDGET_TABLE];
    if (!get) KWO_Message(KWO_M_WIDGET_NOVAL, MSG_LONGJMP, static_cast<KWO_LONG>(w->id));
    return get(w);
  }
  if ((w->options & kOptDisjoint) && sel) return TableGetCellsValue(t, sel);
  return TableGetRangeValue(t, sel);
}

void table_set_value(Call &c, WIDGET_REC *w, KWO_VARIABLE *v, KWO_VARIABLE *sel) {
  kwo::widgets::TableModel *t = table_of(w);
  if (c.kw.use_text_select.given) {
    KWO_WidgetKw.text_use_select = c.kw.use_text_select.v;
    if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
    WIDGET_TK_SETVALUE set = c.tk.set_value[KWO_WIDGET_TABLE];
    if (!set) KWO_Message(KWO_M_WIDGET_NOVAL, MSG_LONGJMP, static_cast<KWO_LONG>(w->id));
    KWO_WidgetKw.value = v;
    set(w);
    c.changed = true;
    return;
  }
  // Reset because the shared record may still hold the value of an earlier call, while this path
  // writes cells and not text.
  KWO_WidgetKw.text_use_select = 0;
  // Without a selection a plain scalar is refused, as nothing says which cell it is for. With one
  // it passes this check. VAR_NOT_SCALAR lets arrays and structures through.
  if (!sel && !(v->flags & VAR_NOT_SCALAR)) KWO_Message(KWO_M_WIDGET_BADTBLVALUE, MSG_LONGJMP);
  // Structure values may be a single structure or a one-dimensional array, while other arrays may
  // have up to two dimensions. The shapes are checked before any cell changes.
  if (v->flags & VAR_STRUCT) {
    if ((v->flags & VAR_ARRAY) && v->value.arr->n_dim > 1) KWO_Message(KWO_M_WIDGET_NOSTRUCTARR, MSG_LONGJMP);
  } else if ((v->flags & VAR_ARRAY) && v->value.arr->n_dim > 2) {
    KWO_Message(KWO_M_WIDGET_BADTBLDIMS, MSG_LONGJMP);
  }
  if (c.tk.table_set_value) c.tk.table_set_value(w, v, sel);
  else TableSetValue(t, v, sel);
  c.changed = true;
}

// GET_VALUE and SET_VALUE. Answers false when a routine destroyed the widget.
bool value_steps(Call &c, WIDGET_REC *&w, TempDrop &temps) {
  KW &kw = c.kw;
  KWO_VARIABLE *sel = c.table_sel = table_selection_arg(c, w, temps);
  if (kw.get_value_given) {
    // A FUNC_GET_VALUE routine replaces the built-in value completely, tables included, so a
    // compound widget can present its own value. PRO_SET_VALUE does the same for SET_VALUE below.
    if (WIDGET_CALLBACK_REC *cb = w->callbacks[KWO_WCB_FUNC_GET_VALUE]) {
      if (!(w = call_value_routine(w, cb, nullptr, kw.get_value))) return false;
    } else if (table_of(w)) {
      KWO_VARIABLE *v = table_get_value(c, w, sel);
      // A table whose every line was deleted has no value: the output is
      // left undefined rather than copied from an undefined temporary.
      if (v && v->type == TYP_UNDEFINED) {
        KWO_Delvar(kw.get_value);
        if (v->flags & VAR_TEMPORARY) KWO_Deltmp(v);
      } else if (v) {
        KWO_VarCopy(v, kw.get_value);
      }
    } else {
      WIDGET_TK_GETVALUE get = c.tk.get_value[w->type];
      if (!get) KWO_Message(KWO_M_WIDGET_NOVAL, MSG_LONGJMP, static_cast<KWO_LONG>(w->id));
      // The button slot answers label text, so a button that shows a bitmap is refused before the
      // slot is asked.
      if (w->type == KWO_WIDGET_BUTTON && (w->options & kOptBitmapButton))
        KWO_Message(KWO_M_WIDGET_CNTGETBUTVAL, MSG_LONGJMP);
      if (w->type == KWO_WIDGET_TEXT) text_fields(c);
      if (KWO_VARIABLE *v = get(w)) KWO_VarCopy(v, kw.get_value);
    }
  }
  if (kw.set_value) {
    KWO_VARIABLE *v = kw.set_value;
    if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
    if (WIDGET_CALLBACK_REC *cb = w->callbacks[KWO_WCB_PRO_SET_VALUE]) {
      if (!(w = call_value_routine(w, cb, v, nullptr))) return false;
    } else if (table_of(w)) {
      table_set_value(c, w, v, sel);
    } else {
      // The checks fill the shared fields that the slot reads, so they must run first. The value
      // pointer is stored last and stays valid for this call, since the variable belongs to the
      // caller.
      set_value_checks(c, w, v);
      WIDGET_TK_SETVALUE set = c.tk.set_value[w->type];
      if (!set) KWO_Message(KWO_M_WIDGET_NOVAL, MSG_LONGJMP, static_cast<KWO_LONG>(w->id));
      KWO_WidgetKw.value = v;
      set(w);
      c.changed = true;
    }
  }
  return true;
}

void geometry_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  const struct {
    const WctlFloat &k;
    const char *name;
  } sizes[] = {{kw.xsize, "XSIZE"},         {kw.ysize, "YSIZE"},         {kw.draw_xsize, "DRAW_XSIZE"},
               {kw.draw_ysize, "DRAW_YSIZE"}, {kw.scr_xsize, "SCR_XSIZE"}, {kw.scr_ysize, "SCR_YSIZE"}};
  // All six sizes are checked before any is applied, so a negative YSIZE is refused while XSIZE is
  // still unapplied. The DRAW_ sizes are checked here for every type of widget but applied in
  // draw_steps.
  for (const auto &s : sizes)
    if (s.k.given && s.k.v < 0) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, s.name);
  if (!(kw.xoffset.given || kw.yoffset.given || kw.scr_xsize.given || kw.scr_ysize.given || kw.xsize.given ||
        kw.ysize.given))
    return;
  // Menu bars and the entries of a button menu are laid out by their menu, so any offset or size
  // for them is an error.
  if ((w->options & kOptMenuBar) || (w->parent && w->parent->type == KWO_WIDGET_BUTTON))
    KWO_Message(KWO_M_WIDGET_NOMENUGEO, MSG_LONGJMP);
  const bool tlb = w->parent == &WIDGET_ROOT;
  const bool draw = w->type == KWO_WIDGET_DRAW;
  if (kw.xoffset.given || kw.yoffset.given) {
    // A row or column base places its children itself, so an explicit offset inside one is
    // refused.
    if (w->parent && (w->parent->options & kOptRowColumn)) KWO_Message(KWO_M_WIDGET_NOSETRCOFFSET, MSG_LONGJMP);
    int x = pixels_of(kw.xoffset.v * c.xfac), y = pixels_of(kw.yoffset.v * c.yfac);
    // Children are kept at 0 or more. A top-level base may have a negative offset, which can be a
    // valid place on a desktop with several screens.
    if (!tlb) x = std::max(x, 0), y = std::max(y, 0);
    if (kw.xoffset.given) w->req_xoffset = x;
    if (kw.yoffset.given) w->req_yoffset = y;
    if (c.tk.set_offset) c.tk.set_offset(w, kw.xoffset.given, x, kw.yoffset.given, y);
    c.changed = true;
  }
  // A draw widget takes 0 as not given; other types clamp at 0.
  auto scaled = [&](const WctlFloat &k, float f, int &given) {
    given = k.given && !(draw && k.v == 0);
    return std::max(pixels_of(k.v * f), 0);
  };
  if (kw.scr_xsize.given || kw.scr_ysize.given) {
    int xg, yg;
    int x = scaled(kw.scr_xsize, c.xfac, xg), y = scaled(kw.scr_ysize, c.yfac, yg);
    // The slot stores the sizes it takes: one it refuses changes nothing.
    if (c.tk.set_screen_size) {
      c.tk.set_screen_size(w, xg, x, yg, y);
    } else {
      if (xg) w->req_scr_xsize = x;
      if (yg) w->req_scr_ysize = y;
    }
    c.changed = true;
  }
  if ((kw.xsize.given || kw.ysize.given) && w->type != KWO_WIDGET_TABLE) {
    // Texts, lists and property sheets count characters and lines.
    const bool cells = is_type(w, {KWO_WIDGET_TEXT, KWO_WIDGET_LIST, KWO_WIDGET_PROPSHEET});
    int xg, yg;
    int x = scaled(kw.xsize, cells ? 1.0f : c.xfac, xg), y = scaled(kw.ysize, cells ? 1.0f : c.yfac, yg);
    if (c.tk.set_size) {
      c.tk.set_size(w, xg, x, yg, y);
    } else {
      if (xg) w->req_xsize = x;
      if (yg) w->req_ysize = y;
    }
    c.changed = true;
  }
}

// Runs before the realize step, so a NOTIFY_REALIZE given together with REALIZE is already in
// place when the notifications are called.
void callback_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  // An empty string is passed on as "", so a given but empty name still reaches
  // KWO_WidgetSetCallback with the slot it is meant for.
  auto set = [&](const WctlString &s, int kind, int slot) {
    if (s.given) KWO_WidgetSetCallback(s.v.slen ? s.v.s : "", kind, &w->callbacks[slot]);
  };
  set(kw.event_pro, KWO_WCB_PROCEDURE, KWO_WCB_EVENT);
  // Both event keywords share one slot. EVENT_PRO='a' with EVENT_FUNC='' keeps the procedure,
  // because the empty function name would otherwise overwrite it. With both names filled in, the
  // function is set last and wins.
  if (!kw.event_pro.given || kw.event_func.v.slen) set(kw.event_func, KWO_WCB_FUNCTION, KWO_WCB_EVENT);
  set(kw.kill_notify, KWO_WCB_PROCEDURE, KWO_WCB_KILL_NOTIFY);
  set(kw.func_get_value, KWO_WCB_FUNCTION, KWO_WCB_FUNC_GET_VALUE);
  set(kw.pro_set_value, KWO_WCB_PROCEDURE, KWO_WCB_PRO_SET_VALUE);
  set(kw.notify_realize, KWO_WCB_PROCEDURE, KWO_WCB_NOTIFY_REALIZE);
  // The flag sits on the top-level record, so realizing the tree can skip the notify walk when no
  // widget below has such a routine. It is set even when the name given is empty.
  if (kw.notify_realize.given) w->top->state |= KWO_WSTATE_HAS_NOTIFY_REALIZE;
}

// Steps 6 to 17: they apply also to a widget whose destroy is running.
void early_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  if (kw.get_uvalue_given) {
    // With no user value stored, the output variable is made undefined rather than left with its
    // old contents.
    if (w->uvalue.type == TYP_UNDEFINED) KWO_Delvar(kw.get_uvalue);
    else KWO_VarCopy_strip(&w->uvalue, kw.get_uvalue, c.no_copy());
    // NO_COPY hands the data over, so the record's own variable is emptied and marked undefined.
    // The next GET_UVALUE then answers undefined until a new value is set.
    if (c.no_copy()) {
      KWO_Delvar(&w->uvalue);
      w->uvalue.type = TYP_UNDEFINED;
    }
  }
  // Comes after GET_UVALUE, so one call can fetch the old user value and store a new one. The old
  // contents are released first.
  if (kw.set_uvalue) {
    KWO_Delvar(&w->uvalue);
    KWO_VarCopy_strip(kw.set_uvalue, &w->uvalue, c.no_copy());
  }
  if (kw.set_uname.given) {
    if (w->uname.slen) KWO_StrDelete(&w->uname, 1);
    // The descriptor is zeroed after the old text is freed, so it never points at released memory,
    // and an empty SET_UNAME leaves the widget with no name.
    std::memset(&w->uname, 0, sizeof w->uname);
    if (kw.set_uname.v.slen) KWO_StrStore(&w->uname, kw.set_uname.v.s);
  }
  // Draw and label widgets are left out: for them the keyword changes no bit and raises no error.
  if (kw.context_events.given && !is_type(w, {KWO_WIDGET_DRAW, KWO_WIDGET_LABEL}))
    set_bit(w->options, kOptContextEvents, kw.context_events.v);
  if (kw.editable) {
    // A table may take EDITABLE as an array with one flag for each cell, so it stays a variable
    // and just its dimensions are checked. For other types it is read once here, and text_steps
    // and type_steps use the number.
    if (w->type == KWO_WIDGET_TABLE) {
      if ((kw.editable->flags & VAR_ARRAY) && kw.editable->value.arr->n_dim > 2)
        KWO_Message(KWO_M_WIDGET_BADKEYWORDTYPE, MSG_LONGJMP, "EDITABLE", " a scalar, vector or 2D array",
                    "byte (or numeric)");
    } else {
      c.editable = KWO_LongScalar(kw.editable);
    }
  }
  if (w->type == KWO_WIDGET_TAB) {
    if (kw.set_tab_current.given && kw.set_tab_current.v >= 0 && tk.set_tab_current)
      tk.set_tab_current(w, kw.set_tab_current.v, 1);
    if (kw.set_tab_multiline.given && tk.set_tab_multiline) tk.set_tab_multiline(w, kw.set_tab_multiline.v);
  }
  if (w->type == KWO_WIDGET_TREE) {
    TempDrop temps;
    tree_steps(c, w, temps);
  }
  if (kw.refresh_property && tk.propsheet_refresh_property) tk.propsheet_refresh_property(w, kw.refresh_property);
  if (kw.multiple_properties.given && tk.propsheet_set_multiple)
    tk.propsheet_set_multiple(w, kw.multiple_properties.v);
  if (kw.propertysheet_setselected && tk.propsheet_set_selected)
    tk.propsheet_set_selected(w, kw.propertysheet_setselected);
  if (kw.hide_advanced_only.given && tk.propsheet_set_hide_advanced)
    tk.propsheet_set_hide_advanced(w, kw.hide_advanced_only.v);
  if (kw.hide_userdef.given && tk.propsheet_set_hide_userdef) tk.propsheet_set_hide_userdef(w, kw.hide_userdef.v);
  if (kw.base_set_title.given && w->type == KWO_WIDGET_BASE) {
    const char *title = kw.base_set_title.v.slen ? kw.base_set_title.v.s : "";
    // A base inside a tab widget shows its title on the tab, a top-level base in its title bar.
    // Any other base has no place for it and no slot is called.
    if (w->parent && w->parent->type == KWO_WIDGET_TAB) {
      if (tk.set_tab_title) tk.set_tab_title(w, title);
    } else if (w->parent == &WIDGET_ROOT && tk.set_title) {
      tk.set_title(w, title);
    }
    c.changed = true;
  }
  // This flag and the next belong to the whole hierarchy, so they go to the top-level record
  // whichever widget of the tree was named.
  if (kw.managed.given) set_bit(w->top->state, KWO_WSTATE_MANAGED, kw.managed.v);
  if (kw.xmanager_active_command.given)
    set_bit(w->top->state, KWO_WSTATE_MANAGED_NOBLOCK, kw.xmanager_active_command.v);
  if (kw.tlb_kill_request_events.given) {
    if (w->parent != &WIDGET_ROOT) KWO_Message(KWO_M_WIDGET_BADKILLREQUEST, MSG_LONGJMP);
    set_bit(w->state, KWO_WSTATE_TLB_KILL_REQUEST, kw.tlb_kill_request_events.v);
  }
  if (kw.dynamic_resize.given) {
    if (!is_type(w, {KWO_WIDGET_BUTTON, KWO_WIDGET_LABEL, KWO_WIDGET_DROPLIST, KWO_WIDGET_COMBOBOX}))
      refuse_type("DYNAMIC_RESIZE");
    set_bit(w->state, KWO_WSTATE_DYNAMIC_RESIZE, kw.dynamic_resize.v);
  }
}

// Steps 19 to 35 and the value steps. Answers false when the call goes on
// at the reset step (an unknown id with BAD_ID, a widget gone).
bool middle_steps(Call &c, WIDGET_REC *&w) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  // The leader is looked up before anything here changes, so an unknown id ends the call with
  // these steps not begun. The widget joins the group in late_steps.
  if (kw.group_leader && !(c.leader = find(c, kw.group_leader))) return false;
  if (kw.delay_destroy.given) set_bit(w->top->state, KWO_WSTATE_DELAY_DESTROY, kw.delay_destroy.v);
  if (kw.send_event) {
    // An event can be sent to a realized widget only; otherwise the error comes before the event
    // is built.
    must_be_realized(w);
    KWO_WidgetSendEvent(w, kw.send_event, c.no_copy());
  }
  if (kw.update.given) {
    if (tk.set_update) tk.set_update(w->top, kw.update.v);
    // The stored flag has the opposite sense of the keyword: UPDATE=0 sets UPDATE_OFF on the top
    // level. late_steps reads it to hold back the wait at the end of the call.
    set_bit(w->top->state, KWO_WSTATE_UPDATE_OFF, !kw.update.v);
  }
  if (kw.redraw.given && tk.set_redraw) tk.set_redraw(w, kw.redraw.v);
  callback_steps(c, w);
  // REALIZE on a widget that is already realized is skipped, so repeating it does not run the
  // notify routines again.
  if ((kw.actions & KWO_WCTL_REALIZE) && !realized(w)) {
    const KWO_ULONG id = w->id;
    if (tk.realize) tk.realize(w);
    // A draw widget that could not be made is destroyed by the walk.
    w = KWO_WidgetHashFind(nullptr, id);
    if (!w || (w->state & KWO_WSTATE_DESTROYED)) return false;
    if (kw.map.given) set_bit(w->state, KWO_WSTATE_MAPPED, kw.map.v);
    if (w->top->options & kOptModal) KWO_WidgetModalListAdd(w->top);
    if (w->top->state & KWO_WSTATE_HAS_NOTIFY_REALIZE) {
      KWO_WidgetCallNotifyRealize(w->top);
      // Notify routines are language code and may have destroyed this widget, so it is looked up a
      // second time by the id saved before realizing.
      Lock lk;
      w = KWO_WidgetHashFind(nullptr, id);
      if (!w || (w->state & KWO_WSTATE_DESTROYED)) return false;
    }
  }
  if (kw.sensitive.given && tk.set_sensitive) tk.set_sensitive(w, kw.sensitive.v), c.changed = true;
  if (kw.tab_mode.given && tk.set_tab_mode) tk.set_tab_mode(w, 1, kw.tab_mode.v);
  if (kw.ignore_accelerators) {
    if (!is_type(w, {KWO_WIDGET_TEXT, KWO_WIDGET_DRAW, KWO_WIDGET_TABLE, KWO_WIDGET_COMBOBOX, KWO_WIDGET_PROPSHEET}))
      refuse_type("IGNORE_ACCELERATORS");
    // The accelerators held back by the old list are restored before that list is freed, and the
    // new list is applied last. Changing the order would leave keys disabled that no list names
    // any more.
    KWO_WidgetRestoreAccelerators(w);
    KWO_WidgetFreeIgnoreAccelerators(w);
    KWO_WidgetSetIgnoreAccelerators(w, kw.ignore_accelerators);
  }
  if (kw.timer_given) {
    must_be_realized(w);
    if (tk.set_timer) tk.set_timer(w, kw.timer);
  }
  // The slot fills in both factors and they are then multiplied by 25.4 or 10. If it answers 4,
  // UNITS=2 makes the factor 40 and XSIZE=3 becomes 120 pixels. This must precede geometry_steps
  // and the table and draw sizes, which read the factors.
  if (tk.units_scale && (kw.units == 1 || kw.units == 2)) {
    tk.units_scale(nullptr, &c.xfac, &c.yfac);
    const float f = kw.units == 1 ? 25.4f : 10.0f;
    c.xfac *= f;
    c.yfac *= f;
  }
  geometry_steps(c, w);
  if (kw.tracking_events.given && tk.set_tracking_events) tk.set_tracking_events(w, kw.tracking_events.v);
  if (kw.kbrd_focus_events.given) {
    if (!is_type(w, {KWO_WIDGET_BASE, KWO_WIDGET_TEXT, KWO_WIDGET_TABLE, KWO_WIDGET_BROWSER}))
      refuse_type("KBRD_FOCUS_EVENTS");
    if (tk.set_focus_events) tk.set_focus_events(w, kw.kbrd_focus_events.v);
    else set_bit(w->state, KWO_WSTATE_KBRD_FOCUS, kw.kbrd_focus_events.v);
  }
  if (kw.tooltip.given) {
    // The type and menu checks come before the old text is freed, so a refused tooltip leaves the
    // present one in place.
    if (!is_type(w, {KWO_WIDGET_BUTTON, KWO_WIDGET_DRAW, KWO_WIDGET_TREE})) refuse_type("TOOLTIP");
    if (w->type == KWO_WIDGET_BUTTON && w->parent->type != KWO_WIDGET_BASE)
      KWO_Message(KWO_M_WIDGET_TOOLTIP_NOMENU, MSG_LONGJMP);
    KWO_WidgetTooltipFree(w);
    const KWO_LONG n = kw.tooltip.v.slen;
    // One byte more than the length holds the closing zero. An empty TOOLTIP therefore stores a
    // valid empty string with length 0 rather than a null pointer.
    w->tooltip = static_cast<char *>(KWO_MemAlloc(static_cast<size_t>(n) + 1, "tooltip text", MSG_LONGJMP));
    if (n) std::memcpy(w->tooltip, kw.tooltip.v.s, static_cast<size_t>(n));
    w->tooltip[n] = '\0';
    w->tooltip_len = n;
    if (tk.set_tooltip) tk.set_tooltip(w);
  }
  TempDrop temps;  // the selection argument lives through the type steps
  if (!value_steps(c, w, temps)) return false;
  try {
    type_steps(c, w);
  } catch (const Stop &) {
    return false;
  }
  return true;
}

// Two values from a size or offset slot, divided by the unit factors.
void tlb_pair(Call &c, KWO_VARIABLE *(*slot)(WIDGET_REC *), WIDGET_REC *top, KWO_VARIABLE *out) {
  if (!slot) return;
  KWO_VARIABLE *v = slot(top);
  if (!v) return;
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 0);
  // Anything but two LONG values is copied as it comes, without scaling.
  if (n == 2 && v->type == TYP_LONG) {
    auto *p = reinterpret_cast<KWO_LONG *>(data);
    p[0] = static_cast<KWO_LONG>(p[0] / c.xfac);
    p[1] = static_cast<KWO_LONG>(p[1] / c.yfac);
  }
  KWO_VarCopy(v, out);
}

// Steps 54 to 64.
void late_steps(Call &c, WIDGET_REC *w) {
  KW &kw = c.kw;
  WIDGET_TOOLKIT &tk = c.tk;
  if (kw.set_button.given && tk.set_button) tk.set_button(w, kw.set_button.v), c.changed = true;
  if (kw.map.given) {
    // Hiding a modal base is refused: neither the slot nor the mapped bit is touched, and the
    // steps below still run.
    if ((w->options & kOptModal) && kw.map.v == 0) {
      // Reported as an error the call returns from: !ERROR_STATE names it.
      KWO_Message(KWO_M_WIDGET_MODALMAPPED, MSG_RET);
    } else {
      if (tk.map) tk.map(w, kw.map.v);
      set_bit(w->state, KWO_WSTATE_MAPPED, kw.map.v);
      c.changed = true;
    }
  }
  if (kw.actions & KWO_WCTL_CLEAR_EVENTS) KWO_WidgetFlushEvents(w);
  if (kw.iconify.given) {
    if (tk.iconify) tk.iconify(w, kw.iconify.v);
    c.changed = true;
  }
  if (kw.show.given) {
    if (tk.raise) tk.raise(w, kw.show.v);
    c.changed = true;
  }
  // Joining comes after the steps that could end the call early, so a widget that failed or was
  // destroyed on the way is not added to the leader's group.
  if (c.leader) KWO_WidgetGroupAdd(c.leader, w);
  if (kw.actions & KWO_WCTL_INPUT_FOCUS) {
    if (tk.set_focus) tk.set_focus(w);
    c.changed = true;
  }
  if (kw.tlb_get_size_given || kw.tlb_get_offset_given) {
    must_be_realized(w);
    if (kw.tlb_get_size_given) tlb_pair(c, tk.tlb_get_size, w->top, kw.tlb_get_size);
    if (kw.tlb_get_offset_given) tlb_pair(c, tk.tlb_get_offset, w->top, kw.tlb_get_offset);
    c.changed = true;
  }
  if (kw.tlb_set_xoffset.given || kw.tlb_set_yoffset.given) {
    // Unlike the offsets of child widgets, these are not held at 0, so a top-level base can be
    // placed at a negative position. An offset that was not given is passed as -1 with its flag at
    // 0.
    const int x = kw.tlb_set_xoffset.given ? pixels_of(kw.tlb_set_xoffset.v * c.xfac) : -1;
    const int y = kw.tlb_set_yoffset.given ? pixels_of(kw.tlb_set_yoffset.v * c.yfac) : -1;
    if (tk.tlb_set_offset) tk.tlb_set_offset(w->top, kw.tlb_set_xoffset.given, x, kw.tlb_set_yoffset.given, y);
    c.changed = true;
  }
  if (kw.tlb_set_title.given) {
    if (tk.set_title) tk.set_title(w->top, kw.tlb_set_title.v.slen ? kw.tlb_set_title.v.s : "");
    c.changed = true;
  }
  if (kw.actions & KWO_WCTL_DESTROY) {
    if (tk.destroy) tk.destroy(w);
    else KWO_WidgetDestroy(w, 0);
    c.changed = true;
    // Returns at once because w may be freed, and the line below reads w->top. changed stays true,
    // so the call still ends with a wait_event.
    return;
  }
  // With updates switched off the pending change is dropped and the wait at the end is skipped.
  // HOURGLASS is the exception and keeps its own request for it.
  if (!(kw.actions & KWO_WCTL_HOURGLASS) && (w->top->state & KWO_WSTATE_UPDATE_OFF)) c.changed = false;
}

// RESET: every top-level base is destroyed, KILL_NOTIFY routines called
// whatever the caller switched off.
void reset_all(WIDGET_TOOLKIT &tk) {
  struct Restore {
    int saved = KWO_WidgetKillNotifySuppressed;
    ~Restore() { KWO_WidgetKillNotifySuppressed = saved; }
  } restore;
  KWO_WidgetKillNotifySuppressed = 0;
  for (;;) {
    // Starts again at the first child after each destroy, because a kill routine may remove or
    // create other bases and a saved sibling pointer could be stale. The loop ends when every base
    // left is marked destroyed, so the destroy must unlink or mark the one it is given.
    WIDGET_REC *w = WIDGET_ROOT.first_child;
    while (w && (w->state & KWO_WSTATE_DESTROYED)) w = w->next_sibling;
    if (!w) break;
    if (tk.destroy) tk.destroy(w);
    else KWO_WidgetDestroy(w, 0);
  }
}

// WIDGET_CONTROL [, Id] [, keywords]
void widget_control(int argc, KWO_VARIABLE *argv[], char *argk) {
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  KW kw{};
  // Declared before the lock, so on the way out the lock is released first and the keyword record
  // is cleaned up after it.
  KWO_KWFreeGuard kw_free{&kw.free_required};
  // Held for the whole call and released on an unwind as well.
  Lock lk;
  KWO_VARIABLE *plain[1] = {nullptr};
  // Answers the number of plain arguments, 0 or 1, which matches the size of plain and the maximum
  // in g_procedures. All three must change together.
  const int npos = KWO_KWProcessByOffset(argc, argv, argk, KWO_WidgetControlKeywords(), plain, 1, &kw);
  Call c{kw, tk};
  if (kw.event_break.given) KWO_WidgetEventBreak = kw.event_break.v;
  // An empty DEFAULT_FONT is ignored, so the stored name cannot be cleared this way. As with the
  // user name, the old text is freed and the descriptor zeroed before the new text is stored.
  if (kw.default_font.given && kw.default_font.v.slen) {
    if (KWO_WidgetDefaultFont.slen) KWO_StrDelete(&KWO_WidgetDefaultFont, 1);
    std::memset(&KWO_WidgetDefaultFont, 0, sizeof KWO_WidgetDefaultFont);
    KWO_StrStore(&KWO_WidgetDefaultFont, kw.default_font.v.s);
  }
  if (kw.actions & KWO_WCTL_HOURGLASS) {
    if (tk.set_hourglass) tk.set_hourglass(1);
    KWO_WidgetHourglassOn = 1;
    c.changed = true;
  }
  if (npos > 0 && plain[0]) {
    if (WIDGET_REC *w = find(c, KWO_LongScalar(plain[0]))) {
      early_steps(c, w);
      // Inside its own KILL_NOTIFY routine nothing more applies to it.
      const KWO_ULONG id = w->id;
      if (!(w->state & KWO_WSTATE_DESTROYED) && middle_steps(c, w)) late_steps(c, w);
      // The screen reads the widget again (an exclusive button's siblings
      // may have changed with it); the steps may have destroyed it.
      w = KWO_WidgetHashFind(nullptr, id);
      if (w && !(w->state & KWO_WSTATE_DESTROYED)) {
        KWO_GuiNotifyWidget(w);
        if (w->type == KWO_WIDGET_BUTTON && w->parent)
          for (WIDGET_REC *s = w->parent->first_child; s; s = s->next_sibling)
            if (s != w && s->type == KWO_WIDGET_BUTTON && !(s->state & KWO_WSTATE_DESTROYED)) KWO_GuiNotifyWidget(s);
      }
    }
  }
  // RESET replaces the ordinary wait, so wait_event is called at most once for each call, with 0
  // in either branch.
  if (kw.actions & KWO_WCTL_RESET) {
    reset_all(tk);
    if (tk.wait_event) tk.wait_event(0);
  } else if (c.changed && tk.wait_event) {
    tk.wait_event(0);
  }
}

// The 0 and 1 after the name are the least and most plain arguments: the id may be left out, as in
// a call with RESET alone.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(widget_control), "WIDGET_CONTROL", 0, 1,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

}  // namespace

// Built on the first call and kept for the life of the program. The vector is not changed
// afterwards, so the returned pointer stays valid; callers must treat the table as read-only,
// since all calls share it.
KWO_KWDEF *KWO_WidgetControlKeywords(void) {
  static std::vector<KWO_KWDEF> table = build_table();
  return table.data();
}

extern "C" void kwo_register_widget_control_routines(void) {
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
