// WIDGET_INFO: one question per call, asked of one widget id or of each id
// of an array. Answers come from the widget records, the toolkit's slots and
// the table data model. A question whose toolkit slot is not there is
// refused by name: the layer never guesses an answer.
#include "widgets/propsheet.h"
#include "widgets/winfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/table_model.h"
#include "widgets/wevents.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_drag.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/fonts.h"
#include "wintoolkit/wtk_native.h"

namespace {

using kwo_widgets::Lock;
using kwo_widgets::live;
using kwo_widgets::reachable;

// Slots are read through this accessor and not straight from the global record, because toolkit()
// first runs the initialisation when the toolkit is not ready yet.
WIDGET_TOOLKIT &tk() { return kwo_widgets::toolkit(); }

// ---- query codes and their attributes

constexpr int kNumCodes = 105;
// Attribute bits of a query. kNeedsId: a widget id must be given. kEachId: ids that name no widget
// are answered too, without an error. kString: the answers are gathered as strings. kTwo: each id
// adds two LONGs, which gives the result a leading dimension of 2.
constexpr unsigned char kNeedsId = 0x1, kEachId = 0x2, kString = 0x4, kTwo = 0x8;

// The values serve as indexes into kCodeNames and kAttrs, and they travel in the flag word of the
// keyword table. Attrs and builds_own also list some of them as bare numbers, so renumbering a
// code means changing those lists and the order of the names as well.
enum : int {
  Q_VERSION = 0, Q_ACTIVE = 1, Q_XMANAGER_BLOCK = 2, Q_CHILD = 3, Q_PARENT = 4, Q_SIBLING = 5, Q_VALID_ID = 6,
  Q_TYPE = 7, Q_REALIZED = 8, Q_EVENT_FUNC = 9, Q_EVENT_PRO = 10, Q_TEXT_TOP_LINE = 11, Q_TEXT_ALL_EVENTS = 12,
  Q_TEXT_EDITABLE = 13, Q_TEXT_XY_TO_OFFSET = 14, Q_TEXT_OFFSET_TO_XY = 15, Q_TEXT_NUMBER = 16,
  Q_TEXT_SELECT = 17, Q_DRAW_BUTTON_EVENTS = 18, Q_DRAW_EXPOSE_EVENTS = 19, Q_DRAW_MOTION_EVENTS = 20,
  Q_DRAW_VIEWPORT_EVENTS = 21, Q_LIST_NUMBER = 22, Q_LIST_TOP = 23, Q_LIST_SELECT = 24, Q_LIST_NUM_VISIBLE = 25,
  Q_LIST_MULTIPLE = 26, Q_SLIDER_MIN_MAX = 27, Q_GEOMETRY = 28, Q_TRACKING_EVENTS = 29, Q_NAME = 30,
  Q_DROPLIST_NUMBER = 31, Q_DROPLIST_SELECT = 32, Q_UPDATE = 33, Q_TLB_KILL_REQUEST_EVENTS = 34,
  Q_DYNAMIC_RESIZE = 35, Q_TABLE_SELECT = 36, Q_TABLE_ALL_EVENTS = 37, Q_TABLE_EDITABLE = 38, Q_TABLE_VIEW = 39,
  Q_COLUMN_WIDTHS = 40, Q_ROW_HEIGHTS = 41, Q_TABLE_EDIT_CELL = 42, Q_MANAGED = 43, Q_MODAL = 44,
  Q_KBRD_FOCUS_EVENTS = 45, Q_UNAME = 46, Q_FIND_BY_UNAME = 47, Q_SYSTEM_COLORS = 48, Q_CONTEXT_EVENTS = 49,
  Q_FONTNAME = 50, Q_MAP = 51, Q_SENSITIVE = 52, Q_VISIBLE = 53, Q_TLB_ICONIFY_EVENTS = 54,
  Q_TLB_MOVE_EVENTS = 55, Q_UNUSED = 56, Q_TLB_SIZE_EVENTS = 57, Q_TAB_CURRENT = 58, Q_TAB_NUMBER = 59,
  Q_TAB_MULTILINE = 60, Q_DRAW_KEYBOARD_EVENTS = 61, Q_TREE_SELECT = 62, Q_TREE_EXPANDED = 63,
  Q_BUTTON_SET = 64, Q_COMBOBOX_NUMBER = 65, Q_COMBOBOX_GETTEXT = 66, Q_TOOLTIP = 67, Q_PROPERTY_VALID = 68,
  Q_PROPERTY_VALUE = 69, Q_TREE_ROOT = 70, Q_TABLE_DISJOINT_SELECTION = 71, Q_PUSHBUTTON_EVENTS = 72,
  Q_TAB_MODE = 73, Q_PROPERTYSHEET_NSELECTED = 74, Q_PROPERTYSHEET_SELECTED = 75, Q_MULTIPLE_PROPERTIES = 76,
  Q_TABLE_FOREGROUND_COLOR = 77, Q_TABLE_BACKGROUND_COLOR = 78, Q_TABLE_FONT = 79, Q_STRING_SIZE = 80,
  Q_WHEEL_EVENTS = 81, Q_DRAGGABLE = 82, Q_DROP_EVENTS = 83, Q_DRAG_NOTIFY = 84, Q_TREE_BITMAP = 85,
  Q_TREE_FOLDER = 86, Q_TREE_INDEX = 87, Q_MASK = 88, Q_ALL_CHILDREN = 89, Q_N_CHILDREN = 90,
  Q_TREE_DRAG_SELECT = 91, Q_EXTERNAL_WINDOW = 92, Q_DRAG_TYPES = 93, Q_DRAG_DATA = 94, Q_FUNC_GET_VALUE = 95,
  Q_PRO_SET_VALUE = 96, Q_TREE_CHECKBOX = 97, Q_TREE_CHECKED = 98, Q_LIST_EVENTS = 99, Q_DISPLAY = 100,
  Q_BROWSER_CAN_GO_BACK = 101, Q_BROWSER_CAN_GO_FORWARD = 102, Q_BROWSER_GET_PAGE_SOURCE = 103,
  Q_SCREENSHOT = 104
};

// The keyword of each code (for the refusals that name it).
const char *const kCodeNames[kNumCodes] = {
    "VERSION", "ACTIVE", "XMANAGER_BLOCK", "CHILD", "PARENT", "SIBLING", "VALID_ID", "TYPE", "REALIZED",
    "EVENT_FUNC", "EVENT_PRO", "TEXT_TOP_LINE", "TEXT_ALL_EVENTS", "TEXT_EDITABLE", "TEXT_XY_TO_OFFSET",
    "TEXT_OFFSET_TO_XY", "TEXT_NUMBER", "TEXT_SELECT", "DRAW_BUTTON_EVENTS", "DRAW_EXPOSE_EVENTS",
    "DRAW_MOTION_EVENTS", "DRAW_VIEWPORT_EVENTS", "LIST_NUMBER", "LIST_TOP", "LIST_SELECT", "LIST_NUM_VISIBLE",
    "LIST_MULTIPLE", "SLIDER_MIN_MAX", "GEOMETRY", "TRACKING_EVENTS", "NAME", "DROPLIST_NUMBER",
    "DROPLIST_SELECT", "UPDATE", "TLB_KILL_REQUEST_EVENTS", "DYNAMIC_RESIZE", "TABLE_SELECT",
    "TABLE_ALL_EVENTS", "TABLE_EDITABLE", "TABLE_VIEW", "COLUMN_WIDTHS", "ROW_HEIGHTS", "TABLE_EDIT_CELL",
    "MANAGED", "MODAL", "KBRD_FOCUS_EVENTS", "UNAME", "FIND_BY_UNAME", "SYSTEM_COLORS", "CONTEXT_EVENTS",
    "FONTNAME", "MAP", "SENSITIVE", "VISIBLE", "TLB_ICONIFY_EVENTS", "TLB_MOVE_EVENTS", nullptr,
    "TLB_SIZE_EVENTS", "TAB_CURRENT", "TAB_NUMBER", "TAB_MULTILINE", "DRAW_KEYBOARD_EVENTS", "TREE_SELECT",
    "TREE_EXPANDED", "BUTTON_SET", "COMBOBOX_NUMBER", "COMBOBOX_GETTEXT", "TOOLTIP", "PROPERTY_VALID",
    "PROPERTY_VALUE", "TREE_ROOT", "TABLE_DISJOINT_SELECTION", "PUSHBUTTON_EVENTS", "TAB_MODE",
    "PROPERTYSHEET_NSELECTED", "PROPERTYSHEET_SELECTED", "MULTIPLE_PROPERTIES", "TABLE_FOREGROUND_COLOR",
    "TABLE_BACKGROUND_COLOR", "TABLE_FONT", "STRING_SIZE", "DRAW_WHEEL_EVENTS", "DRAGGABLE", "DROP_EVENTS",
    "DRAG_NOTIFY", "TREE_BITMAP", "TREE_FOLDER", "TREE_INDEX", "MASK", "ALL_CHILDREN", "N_CHILDREN",
    "TREE_DRAG_SELECT", "EXTERNAL_WINDOW", "DRAG_TYPES", "DRAG_DATA", "FUNC_GET_VALUE", "PRO_SET_VALUE",
    "TREE_CHECKBOX", "TREE_CHECKED", "LIST_EVENTS", "DISPLAY", "BROWSER_CAN_GO_BACK", "BROWSER_CAN_GO_FORWARD",
    "BROWSER_GET_PAGE_SOURCE", "SCREENSHOT"};

// Attribute bytes indexed by query code, filled at compile time. Each code starts as needing an
// id, four are then cleared to 0, and the later loops only add bits: Q_MANAGED ends as 0x1 | 0x2 =
// 0x3, and code 80 (STRING_SIZE) as 0x1 | 0x8 = 0x9.
struct Attrs {
  unsigned char a[kNumCodes];
  constexpr Attrs() : a{} {
    for (int c = 0; c < kNumCodes; ++c) a[c] = kNeedsId;
    for (int c : {Q_VERSION, Q_ACTIVE, Q_XMANAGER_BLOCK, Q_DISPLAY}) a[c] = 0;
    for (int c : {Q_VALID_ID, Q_MANAGED}) a[c] |= kEachId;
    // These codes have to be the ones whose case in answer() stores through S. plain_answer picks
    // the vector to read by this bit, so a wrong entry would make it read an empty one.
    for (int c : {9, 10, 30, 46, 50, 67, 84, 95, 96, 103}) a[c] |= kString;
    // Likewise the codes whose case stores through L2. The bit decides whether the result gets
    // room for one or for two values per id.
    for (int c : {15, 17, 27, 39, 42, 80}) a[c] |= kTwo;
  }
};
constexpr Attrs kAttrs;

// Queries whose answer is a variable of its own.
bool builds_own(int q) {
  // Must list the codes whose case in answer() ends in take_own. For a code listed here
  // KWO_WidgetInfo returns Temps::own and does not look at the vectors in Answers.
  static const int own[] = {24, 36, 38, 40, 41, 62, 66, 69, 75, 77, 78, 79, 85, 89, 91, 93, 94, 104};
  return std::find(std::begin(own), std::end(own), q) != std::end(own);
}

// Queries that take one id only.
bool one_id_only(int q) {
  // An array argument is refused for these, even one of a single element, since the test in
  // KWO_WidgetInfo looks at the array flag and not at the element count.
  return q == Q_LIST_SELECT || q == Q_COLUMN_WIDTHS || q == Q_ROW_HEIGHTS || q == Q_TREE_BITMAP ||
         q == Q_ALL_CHILDREN || q == Q_SCREENSHOT;
}

// Indexed directly by a record's type for the NAME question, so the order has to follow the
// KWO_WIDGET_* type values.
const char *const kTypeNames[KWO_WIDGET_NTYPES] = {
    "BASE", "BUTTON", "SLIDER", "TEXT", "DRAW", "LABEL", "LIST", "STUB", "DROPLIST", "TABLE", "TAB", "TREE",
    "COMBOBOX", "PROPERTYSHEET", "BROWSER", "ACTIVEX"};

// Leaves through the error path of KWO_Message and does not come back. The code must have a name
// in kCodeNames; Q_UNUSED, whose entry is null, is turned away earlier by choose_query.
[[noreturn]] void not_available(int q) {
  const std::string text = std::string(kCodeNames[q]) + " is not available yet: the toolkit does not answer it.";
  KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, text.c_str());
  __builtin_unreachable();
}

// The slot, or the refusal of the query that needs it.
template <typename F> F need(F slot, int q) {
  // Returning the slot lets a caller test and call it in one expression, as in need(slot, q)(w).
  // The test comes before the call, so a null slot ends in the refusal and is not called.
  if (!slot) not_available(q);
  return slot;
}

// ---- the keyword record

struct KW_RESULT {
  // Handed to the free guard in KWO_WidgetInfo, which holds its address for the rest of the call.
  // The record therefore has to outlive the guard and is declared before it.
  int free_required;
  // Shared target of the plain question keywords: the table entry of each one carries its own code
  // and points here. It stays 0, which is Q_VERSION, when no question keyword is given.
  int query;
  KWO_LONG offset_to_xy;
  int offset_to_xy_given;
  KWO_LONG xy_to_offset[2];
  // Number of elements that were passed. choose_query takes the question only when it is exactly
  // 2, so answer() can read both without a further test.
  KWO_MEMINT xy_to_offset_n;
  int xy_to_offset_given;
  KWO_STRING find_by_uname;
  int find_by_uname_given;
  // One field for two keywords, PROPERTY_VALID and PROPERTY_VALUE. The two given flags tell which
  // question was meant, and the value question wins when both are set.
  KWO_STRING property;
  int property_valid_given, property_value_given;
  KWO_STRING string_size[2];
  // 1 or 2 when the question is taken: the text, then optionally the font. string_size() must not
  // read the second element unless this is above 1.
  KWO_MEMINT string_size_n;
  int string_size_given;
  KWO_STRING drag_data;
  int drag_data_given;
  KWO_LONG units;
  KWO_VARIABLE *component;
  // Left as the caller passed it. table_selection_arg turns it into Query::table_sel, and only
  // when the first widget is a table.
  KWO_VARIABLE *use_table_select;
};

// The table entries hold the address of these descriptors, not a copy, so they need static
// storage. The bounds 2, 2 match the test for exactly two elements in choose_query.
KWO_KWARRDESC g_xy_desc = {KWO_KW_OFFSETOF(xy_to_offset), 2, 2, static_cast<KWO_MEMINT>(offsetof(KW_RESULT, xy_to_offset_n))};
KWO_KWARRDESC g_string_size_desc = {KWO_KW_OFFSETOF(string_size), 1, 2, static_cast<KWO_MEMINT>(offsetof(KW_RESULT, string_size_n))};

// Builds the keyword table from kCodeNames, so that a plain question needs no more than its enum
// value and its name. Keywords that carry a value of their own are left out of the loop and added
// by hand below it.
std::vector<KWO_KWDEF> build_table() {
  std::vector<KWO_KWDEF> t;
  for (int c = 0; c < kNumCodes; ++c) {
    if (!kCodeNames[c]) continue;
    if (c == Q_TEXT_XY_TO_OFFSET || c == Q_TEXT_OFFSET_TO_XY || c == Q_FIND_BY_UNAME || c == Q_PROPERTY_VALID ||
        c == Q_PROPERTY_VALUE || c == Q_STRING_SIZE || c == Q_DRAG_DATA)
      continue;
    // The query code is merged into the flag word and the destination is the common query field.
    // That is how one integer in KW_RESULT can tell which of the many plain keywords was set.
    t.push_back(KWO_KWDEF{kCodeNames[c], TYP_LONG, 1, static_cast<unsigned short>(KWO_KWF_VALUE | KWO_KWF_ZERO | c),
                          nullptr, KWO_KW_OFFSETOF(query)});
  }
  // A second spelling for the same code: the loop has already added it under its kCodeNames entry,
  // DRAW_WHEEL_EVENTS.
  t.push_back(KWO_KWDEF{"WHEEL_EVENTS", TYP_LONG, 1,
                        static_cast<unsigned short>(KWO_KWF_VALUE | KWO_KWF_ZERO | Q_WHEEL_EVENTS), nullptr,
                        KWO_KW_OFFSETOF(query)});
  // For the value keywords the given flag is an offset into KW_RESULT cast to a pointer type, not
  // a real address. It must not be dereferenced before the keyword processing has added the base
  // of the record.
  t.push_back(KWO_KWDEF{"TEXT_OFFSET_TO_XY", TYP_LONG, 1, 0, (int *)KWO_KW_OFFSETOF(offset_to_xy_given),
                        KWO_KW_OFFSETOF(offset_to_xy)});
  t.push_back(KWO_KWDEF{"TEXT_XY_TO_OFFSET", TYP_LONG, 1, KWO_KWF_ARRAY, (int *)KWO_KW_OFFSETOF(xy_to_offset_given),
                        reinterpret_cast<char *>(&g_xy_desc)});
  t.push_back(KWO_KWDEF{"FIND_BY_UNAME", TYP_STRING, 1, 0, (int *)KWO_KW_OFFSETOF(find_by_uname_given),
                        KWO_KW_OFFSETOF(find_by_uname)});
  t.push_back(KWO_KWDEF{"PROPERTY_VALID", TYP_STRING, 1, 0, (int *)KWO_KW_OFFSETOF(property_valid_given),
                        KWO_KW_OFFSETOF(property)});
  t.push_back(KWO_KWDEF{"PROPERTY_VALUE", TYP_STRING, 1, 0, (int *)KWO_KW_OFFSETOF(property_value_given),
                        KWO_KW_OFFSETOF(property)});
  t.push_back(KWO_KWDEF{"STRING_SIZE", TYP_STRING, 1, KWO_KWF_ARRAY, (int *)KWO_KW_OFFSETOF(string_size_given),
                        reinterpret_cast<char *>(&g_string_size_desc)});
  t.push_back(KWO_KWDEF{"DRAG_DATA", TYP_STRING, 1, 0, (int *)KWO_KW_OFFSETOF(drag_data_given),
                        KWO_KW_OFFSETOF(drag_data)});
  t.push_back(KWO_KWDEF{"UNITS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(units)});
  t.push_back(KWO_KWDEF{"COMPONENT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr,
                        KWO_KW_OFFSETOF(component)});
  t.push_back(KWO_KWDEF{"USE_TABLE_SELECT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr,
                        KWO_KW_OFFSETOF(use_table_select)});
  // Keywords are put in strcmp order here, so entries may be pushed above in any order. The sort
  // has to run before the two marker entries are added: the end marker has a null name, which
  // strcmp cannot take.
  std::sort(t.begin(), t.end(),
            [](const KWO_KWDEF &a, const KWO_KWDEF &b) { return std::strcmp(a.keyword, b.keyword) < 0; });
  t.insert(t.begin(), KWO_KWDEF{"", 0, 0, 0, nullptr, nullptr});
  t.push_back(KWO_KWDEF{nullptr, 0, 0, 0, nullptr, nullptr});
  return t;
}

// Built on the first call and kept for the life of the process. The vector is not changed
// afterwards, so the returned pointer stays valid from call to call.
KWO_KWDEF *keyword_table() {
  static std::vector<KWO_KWDEF> table = build_table();
  return table.data();
}

// Gives a C string that is not null even for an empty KWO_STRING, so the result can go to strcmp
// or std::string directly. The pointer belongs to the string: use it or copy it before the string
// is deleted or stored again.
const char *text_of(const KWO_STRING &s) { return s.slen && s.s ? s.s : ""; }

// ---- the call's temporaries, freed on return and on an error alike

struct Temps {
  KWO_VARIABLE *ids = nullptr;       // converted id argument (when a copy)
  KWO_VARIABLE *selection = nullptr; // the current table selection standing for a scalar
  KWO_VARIABLE *own = nullptr;       // the answer a query built itself
  WIDGET_REC **recs = nullptr;
  // Runs on a normal return and when an error unwinds through the call. Whatever must survive has
  // to be taken out first, as release_own does for the answer.
  ~Temps() {
    if (ids) KWO_Deltmp(ids);
    if (selection) KWO_Deltmp(selection);
    if (own) KWO_Deltmp(own);
    if (recs) KWO_MemFreeErrstate(recs, "widget id list");
  }
  // Takes ownership of v. An earlier answer is freed, so when several ids are asked a question of
  // this kind, the answer of the last one is what remains.
  void take_own(KWO_VARIABLE *v) {
    if (own) KWO_Deltmp(own);
    own = v;
  }
  // Clears the member before handing the variable out; otherwise the destructor would free the
  // result that is being returned to the caller.
  KWO_VARIABLE *release_own() {
    KWO_VARIABLE *v = own;
    own = nullptr;
    return v;
  }
};

// ---- tree walks

bool is_tree(const WIDGET_REC *w) { return w && w->type == KWO_WIDGET_TREE; }
// A node is a tree widget whose parent is a tree widget too. The root tree, which sits in some
// other kind of widget, is not one, and a widget that is no tree gives false as well.
bool is_node(const WIDGET_REC *w) { return is_tree(w) && is_tree(w->parent); }
// Climbs while the parent is still a tree. The root gives itself, and null comes back for a widget
// that is no tree, which id_of then turns into 0 for TREE_ROOT.
WIDGET_REC *tree_root(WIDGET_REC *w) {
  if (!is_tree(w)) return nullptr;
  while (is_tree(w->parent)) w = w->parent;
  return w;
}

// Zero-based place among the sibling tree nodes: with two tree nodes before it in the parent's
// list, a node gives 2. A root tree or a widget of another type gives 0, the same as a first node.
int tree_index(const WIDGET_REC *w) {
  if (!is_node(w)) return 0;
  int i = 0;
  for (const WIDGET_REC *c = w->parent->first_child; c && c != w; c = c->next_sibling)
    if (is_tree(c)) ++i;
  return i;
}

// Counts the records linked below w, one level deep. The state is not tested, so a child marked
// destroyed counts for as long as it is linked.
int child_count(const WIDGET_REC *w) {
  int n = 0;
  for (const WIDGET_REC *c = w->first_child; c; c = c->next_sibling) ++n;
  return n;
}

// A base that is not part of a menu and is not mapped hides everything below it.
int mapped_walk(const WIDGET_REC *w) {
  // The walk starts at w itself, so an unmapped base reports 0 for itself as well as for what is
  // below it. Widgets of other types are passed over, and the walk ends before the shared root
  // record, which stands for no widget.
  for (const WIDGET_REC *p = w; p && p != &WIDGET_ROOT; p = p->parent)
    if (p->type == KWO_WIDGET_BASE && !(p->options & 0x1) && !(p->state & KWO_WSTATE_MAPPED)) return 0;
  return 1;
}

// True also when w and r are the same record. KWO_WidgetTreeSelectReduce excludes that case
// itself, so that an id listed twice does not drop itself.
bool inside(const WIDGET_REC *w, const WIDGET_REC *r) {
  for (const WIDGET_REC *p = w; p && p != &WIDGET_ROOT; p = p->parent)
    if (p == r) return true;
  return false;
}

// ---- answers

struct Query {
  // Everything answer() needs that is the same for all the ids of a call. KWO_WidgetInfo fills it
  // before the lock is taken, and answer() gets it as const.
  int q = 0;
  const KW_RESULT *kw = nullptr;
  // Pixels per unit of the caller. Lengths are divided by these, so the default of 1 leaves them
  // in pixels.
  float xfac = 1, yfac = 1;
  KWO_VARIABLE *id_arg = nullptr;
  // Null when no selection was given or the caller passed a scalar 0. It is borrowed: either Temps
  // holds the variable or it is the caller's own.
  KWO_VARIABLE *table_sel = nullptr;  // USE_TABLE_SELECT as the table operations take it
  int sel_given = 0;
  KWO_ULONG component = 0;  // a property sheet's component of the question
};

// The answers of one call, appended in the order of the ids. A question fills the member that
// belongs to its kind, and the result builders run over it after the lock has been released.
struct Answers {
  std::vector<KWO_LONG> longs;
  std::vector<KWO_LONG64> longs64;
  std::vector<std::string> strings;
  std::vector<WIDGET_GEOMETRY_REC> geometry;
  KWO_WIN_SYSTEM_COLORS colors{};
};

// The masked value is turned into 1 or 0 rather than cast, because some flags lie above bit 31:
// 0x10000000000 cut down to a 32-bit LONG would read as 0 although the flag is set.
KWO_LONG bit(const WIDGET_REC *w, uint64_t b) { return (w->options & b) ? 1 : 0; }
KWO_LONG sbit(const WIDGET_REC *w, uint64_t b) { return (w->state & b) ? 1 : 0; }
KWO_LONG id_of(const WIDGET_REC *w) { return w ? static_cast<KWO_LONG>(w->id) : 0; }

// kind limits the answer to one sort of routine, and a negative kind takes either. EVENT_PRO is
// therefore empty for a widget whose handler is a function, and EVENT_FUNC for one whose handler
// is a procedure. No callback also gives an empty string.
std::string callback_name(const WIDGET_REC *w, int which, int kind) {
  const WIDGET_CALLBACK_REC *cb = w->callbacks[which];
  if (!cb || !cb->name || (kind >= 0 && cb->kind != kind)) return "";
  return cb->name->name ? cb->name->name : "";
}

// LONG vector (or scalar 0 / one id) of the ids in list.
KWO_VARIABLE *id_list_answer(const std::vector<KWO_LONG> &ids) {
  // The shape follows the count: no ids give the scalar 0, the list {12} gives the scalar 12, and
  // {12, 15} gives a vector of two. Callers for which 0 would be a real value, such as list
  // positions, have to handle the empty case before calling.
  if (ids.empty()) return KWO_GettmpLong(0);
  if (ids.size() == 1) return KWO_GettmpLong(ids[0]);
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(ids.size()), 0, &v));
  std::copy(ids.begin(), ids.end(), d);
  return v;
}

// For callers that need the model. A record that is no table, or one whose model is not there,
// raises an internal error, so the result can be used without a null test.
kwo::widgets::TableModel *table_of(WIDGET_REC *w) {
  if (w->type != KWO_WIDGET_TABLE || !w->native || !w->native->table)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "table widget without its table model");
  return w->native->table;
}

// A STRING scalar of the text.
KWO_VARIABLE *string_answer(const char *text) {
  KWO_STRING s{};
  KWO_StrStore(&s, text);
  KWO_VARIABLE *r = KWO_GettmpKWOString(&s);
  KWO_StrDelete(&s, 1);
  return r;
}

// A LONG vector of given values.
KWO_VARIABLE *longs_answer(const KWO_LONG *vals, int n) {
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, n, 0, &v));
  std::copy(vals, vals + n, d);
  return v;
}

// Widths or heights of a table in the caller's units: FLOAT.
KWO_VARIABLE *table_lengths(KWO_VARIABLE *pixels, float factor) {
  KWO_VARIABLE *f = KWO_VarTypeConvert(pixels, TYP_FLOAT);
  // The conversion may hand back the same variable when it is FLOAT already. Freeing it in that
  // case would destroy the data that is scaled just below.
  if (f != pixels) KWO_Deltmp(pixels);
  char *data = nullptr;
  KWO_MEMINT n = 0;
  KWO_VarGetData(f, &n, &data, 0);
  auto *fl = reinterpret_cast<float *>(data);
  for (KWO_MEMINT i = 0; i < n; ++i) fl[i] /= factor;
  return f;
}

// The font string a widget's text is measured in when no font is named: a
// table's grid font, DEFAULT_FONT for a base or a draw widget (they have
// no font of their own), else the widget's FONT; null for the default GUI
// font.
const char *measuring_font(const WIDGET_REC *w) {
  const char *name = nullptr;
  if (w->type == KWO_WIDGET_TABLE && w->native && w->native->table) name = w->native->table->table_font.c_str();
  else if (w->type == KWO_WIDGET_BASE || w->type == KWO_WIDGET_DRAW) name = kwo_widgets::default_font_or(nullptr);
  else if (w->native && w->native->font_name.slen) name = text_of(w->native->font_name);
  // An empty name becomes null here, so callers have a single case for the default GUI font. A
  // name that is returned still belongs to the model, the record or the default font string.
  return name && *name ? name : nullptr;
}

// The text's extent in pixels: the toolkit's, else the landed metrics of the
// named font (or the widget's, or the default widget font).
void string_size(WIDGET_REC *w, const Query &Q, KWO_LONG out[2]) {
  const char *text = text_of(Q.kw->string_size[0]);
  // Null means that no font was named, and the widget's own is used. A font given as an empty
  // string is not null, so on the path without a toolkit slot it selects the default GUI font and
  // not the widget's.
  const char *font = Q.kw->string_size_n > 1 ? text_of(Q.kw->string_size[1]) : nullptr;
  int width = 0, height = 0;
  if (tk().string_size) {
    tk().string_size(w, text, font, &width, &height);
  } else {
    const char *name = font ? font : measuring_font(w);
    kwo_win::Font *made = name && *name ? KWO_WinFontCreate(name) : nullptr;
    // Tested before measuring, so that a font which cannot be made is reported by name. Without
    // this the text would be measured in the default font and the size would be wrong with no sign
    // of it.
    if (name && *name && !made) {
      const std::string msg = std::string("STRING_SIZE: font cannot be made: ") + name + ".";
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, msg.c_str());
    }
    KWO_WIN_TEXTMETRIC tm{};
    KWO_WinTextExtent(&tm, text, made ? made : KWO_WinDefaultGuiFont(), &width, &height);
    // Only a font made here is freed; the default GUI font is shared and stays.
    if (made) kwo_win::font_free(made);
  }
  out[0] = width;
  out[1] = height;
}

// Asks the toolkit first, then the record, and then falls back to the default GUI font name. A
// missing slot is no refusal here, unlike for the questions that go through need().
std::string font_name(WIDGET_REC *w) {
  if (tk().font_name) {
    KWO_STRING s{};
    tk().font_name(w, &s);
    // Copied into a std::string first, because text_of points into the string that the next line
    // deletes.
    std::string r = text_of(s);
    KWO_StrDelete(&s, 1);
    return r;
  }
  if (w->native && w->native->font_name.slen) return text_of(w->native->font_name);
  return KWO_WIN_DEFAULT_GUI_FONT;
}

// The slot fills g in pixels, and the fields are then scaled in place: horizontal ones by xfac,
// vertical ones by yfac.
void geometry(WIDGET_REC *w, const Query &Q, WIDGET_GEOMETRY_REC &g) {
  need(tk().geometry, Q.q)(w, &g);
  // margin and space belong to no single direction, so they are divided by the mean of both
  // factors. With xfac 100 and yfac 110 that is 105.
  const float mean = (Q.xfac + Q.yfac) / 2;
  g.xoffset /= Q.xfac;
  g.scr_xsize /= Q.xfac;
  g.draw_xsize /= Q.xfac;
  g.xpad /= Q.xfac;
  g.yoffset /= Q.yfac;
  g.scr_ysize /= Q.yfac;
  g.draw_ysize /= Q.yfac;
  g.ypad /= Q.yfac;
  g.margin /= mean;
  g.space /= mean;
  const int t = w->type;
  // For these four types xsize and ysize stay as the slot gave them, whatever UNITS says; the scr_
  // sizes above are converted for them as well.
  if (t != KWO_WIDGET_TEXT && t != KWO_WIDGET_LIST && t != KWO_WIDGET_TABLE && t != KWO_WIDGET_PROPSHEET) {
    g.xsize /= Q.xfac;
    g.ysize /= Q.yfac;
  }
}

// Tree selection of a tree widget (slot 113), reduced for TREE_DRAG_SELECT.
KWO_VARIABLE *tree_selection(WIDGET_REC *w, int q) {
  KWO_VARIABLE *sel = nullptr;
  need(tk().tree_get_select, q)(w, 1, &sel);
  if (!sel) return KWO_GettmpLong(-1);
  if (q != Q_TREE_DRAG_SELECT || sel->type != TYP_LONG || !(sel->flags & VAR_ARRAY)) return sel;
  char *data = nullptr;
  KWO_MEMINT n = 0;
  KWO_VarGetData(sel, &n, &data, 0);
  std::vector<KWO_LONG> ids(reinterpret_cast<KWO_LONG *>(data), reinterpret_cast<KWO_LONG *>(data) + n);
  // The reduction works in place and returns how many ids it kept, all at the front, so cutting
  // the vector to that length drops the rest.
  ids.resize(static_cast<size_t>(KWO_WidgetTreeSelectReduce(ids.data(), static_cast<int>(ids.size()))));
  KWO_Deltmp(sel);
  return id_list_answer(ids);
}

// Refuses first what cannot be pictured: a widget that is not realized, then menu bases, buttons
// that belong to a menu, and tree nodes. Only after that is the toolkit slot looked at, so those
// errors do not depend on the slot being there.
KWO_VARIABLE *screenshot(WIDGET_REC *w, int q) {
  if (!(w->state & KWO_WSTATE_REALIZED)) KWO_Message(KWO_M_WIDGET_MUSTBEREAL, MSG_LONGJMP);
  const WIDGET_REC *p = w->parent;
  const bool menu_button = w->type == KWO_WIDGET_BUTTON &&
                           ((w->state & KWO_WSTATE_MENU_ENTRY) || (p && (p->state & KWO_WSTATE_MENU_ENTRY)) ||
                            (p && (p->options & KWO_WOPT_CONTEXT_MENU)));
  if ((w->type == KWO_WIDGET_BASE && (w->options & (0x1 | KWO_WOPT_CONTEXT_MENU))) || menu_button || is_node(w))
    KWO_Message(KWO_M_WIDGET_SCREENSHOT_NOPE, MSG_LONGJMP);
  return need(tk().screenshot, q)(w);
}

// One widget's answer into the answers of the call (or the call's own result).
void answer(WIDGET_REC *w, const Query &Q, Answers &A, Temps &T) {
  const int q = Q.q;
  const int t = w->type;
  auto L = [&](KWO_LONG v) { A.longs.push_back(v); };
  auto L2 = [&](KWO_LONG a, KWO_LONG b) {
    A.longs.push_back(a);
    A.longs.push_back(b);
  };
  auto S = [&](std::string s) { A.strings.push_back(std::move(s)); };
  // The widget type is tested before the slot. A question that does not apply to this type gets
  // its fixed answer even when the toolkit lacks the slot, and the refusal is left for widgets
  // that really need it.
  auto slot_or = [&](bool applies, auto slot, KWO_LONG other) {
    if (!applies) return L(other);
    L(need(slot, q)(w));
  };
  switch (q) {
    case Q_CHILD: return L(id_of(w->first_child));
    case Q_PARENT: return L(w->parent == &WIDGET_ROOT ? 0 : id_of(w->parent));
    case Q_SIBLING: return L(id_of(w->next_sibling));
    case Q_TYPE: return L(t);
    case Q_NAME: return S(kTypeNames[t]);
    case Q_REALIZED: return L(sbit(w, KWO_WSTATE_REALIZED));
    case Q_UPDATE: {
      // Updating is switched off for a whole hierarchy, so the flag is read from the top record; a
      // record without one stands for itself.
      const WIDGET_REC *top = w->top ? w->top : w;
      return L((top->state & KWO_WSTATE_UPDATE_OFF) ? 0 : 1);
    }
    case Q_EVENT_FUNC: return S(callback_name(w, KWO_WCB_EVENT, KWO_WCB_FUNCTION));
    case Q_EVENT_PRO: return S(callback_name(w, KWO_WCB_EVENT, KWO_WCB_PROCEDURE));
    case Q_FUNC_GET_VALUE: return S(callback_name(w, KWO_WCB_FUNC_GET_VALUE, -1));
    case Q_PRO_SET_VALUE: return S(callback_name(w, KWO_WCB_PRO_SET_VALUE, -1));
    case Q_UNAME: return S(text_of(w->uname));
    // Built from pointer and length, so the stored text does not have to end in a NUL.
    case Q_TOOLTIP: return S(w->tooltip ? std::string(w->tooltip, static_cast<size_t>(w->tooltip_len)) : "");
    case Q_GEOMETRY: {
      WIDGET_GEOMETRY_REC g{};
      geometry(w, Q, g);
      A.geometry.push_back(g);
      return;
    }
    case Q_SYSTEM_COLORS: return need(tk().system_colors, q)(w, &A.colors);
    case Q_FONTNAME: return S(font_name(w));
    case Q_STRING_SIZE: {
      KWO_LONG wh[2];
      string_size(w, Q, wh);
      return L2(wh[0], wh[1]);
    }
    case Q_MAP: return L(mapped_walk(w));
    // VISIBLE is MAP with one more condition: an unrealized widget gives 0 here, whatever its
    // mapped flags say.
    case Q_VISIBLE: return L((w->state & KWO_WSTATE_REALIZED) ? mapped_walk(w) : 0);
    case Q_SENSITIVE: return L(need(tk().is_sensitive, q)(w));
    case Q_TRACKING_EVENTS: return L(sbit(w, KWO_WSTATE_TRACKING));
    case Q_TLB_KILL_REQUEST_EVENTS: return L(sbit(w, KWO_WSTATE_TLB_KILL_REQUEST));
    case Q_DYNAMIC_RESIZE: return L(sbit(w, KWO_WSTATE_DYNAMIC_RESIZE));
    case Q_KBRD_FOCUS_EVENTS: return L(sbit(w, KWO_WSTATE_KBRD_FOCUS));
    case Q_MANAGED: return L(sbit(w, KWO_WSTATE_MANAGED));
    case Q_MODAL: return L(bit(w, 0x400000ULL));
    case Q_CONTEXT_EVENTS: return L(bit(w, 0x10000000ULL));
    case Q_TLB_ICONIFY_EVENTS: return L(bit(w, 0x100000000ULL));
    case Q_TLB_MOVE_EVENTS: return L(bit(w, 0x200000000ULL));
    case Q_TLB_SIZE_EVENTS: return L(bit(w, 0x200ULL));
    case Q_FIND_BY_UNAME: return L(id_of(KWO_WidgetFindByUname(w, text_of(Q.kw->find_by_uname))));
    case Q_TAB_MODE: return L(need(tk().get_tab_mode, q)(w));
    case Q_LIST_EVENTS: return L(need(tk().get_list_events, q)(w));
    case Q_ALL_CHILDREN: {
      std::vector<KWO_LONG> ids;
      for (const WIDGET_REC *c = w->first_child; c; c = c->next_sibling) ids.push_back(id_of(c));
      return T.take_own(id_list_answer(ids));
    }
    case Q_N_CHILDREN: return L(child_count(w));
    case Q_EXTERNAL_WINDOW:
      // Kept as 64-bit values in a vector of their own, because a native window handle may not fit
      // in a LONG. plain_answer handles this code before the others for the same reason.
      A.longs64.push_back(static_cast<KWO_LONG64>(tk().native_window ? tk().native_window(w) : w->main_window));
      return;
    case Q_SCREENSHOT: return T.take_own(screenshot(w, q));

    // Texts.
    case Q_TEXT_TOP_LINE: return slot_or(t == KWO_WIDGET_TEXT, tk().get_text_top_line, 0);
    case Q_TEXT_ALL_EVENTS: return L(bit(w, 0x800ULL));
    case Q_TEXT_EDITABLE: return L(bit(w, 0x400ULL));
    case Q_TEXT_XY_TO_OFFSET:
      if (t != KWO_WIDGET_TEXT) return L(0);
      return L(need(tk().text_xy_to_offset, q)(w, Q.kw->xy_to_offset[0], Q.kw->xy_to_offset[1]));
    case Q_TEXT_OFFSET_TO_XY: {
      int x = 0, y = 0;
      // Other widget types skip the slot and answer [0, 0]. The pair is stored in every case,
      // because the result has room for two values per id.
      if (t == KWO_WIDGET_TEXT) need(tk().text_offset_to_xy, q)(w, Q.kw->offset_to_xy, &x, &y);
      return L2(x, y);
    }
    case Q_TEXT_NUMBER: return slot_or(t == KWO_WIDGET_TEXT, tk().get_text_number, 0);
    case Q_TEXT_SELECT: {
      int a = 0, b = 0;
      if (t == KWO_WIDGET_TEXT) need(tk().get_text_select, q)(w, &a, &b);
      else if (t == KWO_WIDGET_TABLE) need(tk().table_get_edit_select, q)(w, &a, &b);
      return L2(a, b);
    }

    // Draw widgets.
    case Q_DRAW_BUTTON_EVENTS: return L(bit(w, 0x4ULL));
    case Q_DRAW_EXPOSE_EVENTS: return L(bit(w, 0x200000ULL));
    case Q_DRAW_MOTION_EVENTS: return L(bit(w, 0x2ULL));
    case Q_DRAW_VIEWPORT_EVENTS: return L(bit(w, 0x8ULL));
    case Q_WHEEL_EVENTS: return L(bit(w, 0x10000000000ULL));
    case Q_DRAW_KEYBOARD_EVENTS:
      // Two option bits make up one answer of 0, 1 or 2; when both are set, 1 wins.
      return L((w->options & 0x800000000ULL) ? 1 : (w->options & 0x1000000000ULL) ? 2 : 0);

    // Lists and droplists.
    case Q_LIST_NUMBER: return slot_or(t == KWO_WIDGET_LIST, tk().get_list_number, -1);
    case Q_LIST_TOP: return slot_or(t == KWO_WIDGET_LIST, tk().get_list_top, -1);
    case Q_LIST_NUM_VISIBLE: return slot_or(t == KWO_WIDGET_LIST, tk().get_list_num_visible, -1);
    case Q_LIST_MULTIPLE: return slot_or(t == KWO_WIDGET_LIST, tk().get_list_multiple, -1);
    case Q_LIST_SELECT: {
      if (t != KWO_WIDGET_LIST) return T.take_own(KWO_GettmpLong(-1));
      int count = 0;
      KWO_LONG *sel = need(tk().get_list_select, q)(w, &count);
      // The slot's buffer is copied and then freed here, as it belongs to the caller. A null
      // buffer gives an empty range whatever count says.
      std::vector<KWO_LONG> pos(sel, sel + (sel ? count : 0));
      if (sel) KWO_MemFree(sel);
      // No selection has to be -1: the empty case of id_list_answer gives 0, which is the position
      // of the first item.
      if (pos.empty()) return T.take_own(KWO_GettmpLong(-1));
      return T.take_own(id_list_answer(pos));
    }
    case Q_DROPLIST_NUMBER: return slot_or(t == KWO_WIDGET_DROPLIST, tk().get_droplist_number, -1);
    case Q_DROPLIST_SELECT: return slot_or(t == KWO_WIDGET_DROPLIST, tk().get_droplist_select, -1);

    case Q_SLIDER_MIN_MAX: {
      KWO_LONG lo = 0, hi = 0;
      if (t == KWO_WIDGET_SLIDER) need(tk().get_slider_min_max, q)(w, &lo, &hi);
      return L2(lo, hi);
    }

    // Buttons.
    case Q_BUTTON_SET: return slot_or(t == KWO_WIDGET_BUTTON, tk().get_button_set, 0);
    case Q_PUSHBUTTON_EVENTS: return L(bit(w, 0x8000000000ULL));
    case Q_MASK:
      return L(t == KWO_WIDGET_BUTTON || t == KWO_WIDGET_TREE ? bit(w, 0x20000000000ULL) : 0);

    // Tables.
    case Q_TABLE_SELECT: {
      if (t != KWO_WIDGET_TABLE) {
        const KWO_LONG none[4] = {-1, -1, -1, -1};
        return T.take_own(longs_answer(none, 4));
      }
      return T.take_own(kwo::widgets::TableGetSelection(table_of(w)));
    }
    case Q_TABLE_ALL_EVENTS: return L(bit(w, 0x800ULL));
    case Q_TABLE_DISJOINT_SELECTION: return L(bit(w, 0x4000000000ULL));
    case Q_TABLE_EDITABLE:
    case Q_TABLE_FOREGROUND_COLOR:
    case Q_TABLE_BACKGROUND_COLOR:
    case Q_TABLE_FONT: {
      if (t != KWO_WIDGET_TABLE) return T.take_own(KWO_GettmpLong(0));
      const int which = q == Q_TABLE_EDITABLE ? 4 : q == Q_TABLE_FOREGROUND_COLOR ? 1 : q == Q_TABLE_BACKGROUND_COLOR ? 2 : 8;
      // One call serves all four questions, told apart by the attribute code. A null table_sel is
      // passed on when USE_TABLE_SELECT named no selection.
      return T.take_own(kwo::widgets::TableGetCellAttrValue(table_of(w), which, Q.table_sel));
    }
    case Q_TABLE_VIEW: {
      int c = 0, r = 0;
      if (t == KWO_WIDGET_TABLE) need(tk().table_get_view, q)(w, &c, &r);
      return L2(c, r);
    }
    case Q_TABLE_EDIT_CELL: {
      int r = -1, c = -1;
      if (t == KWO_WIDGET_TABLE) need(tk().table_get_edit_cell, q)(w, &r, &c);
      return L2(r, c);
    }
    case Q_COLUMN_WIDTHS:
    case Q_ROW_HEIGHTS: {
      if (t != KWO_WIDGET_TABLE) return T.take_own(KWO_GettmpLong(0));
      kwo::widgets::TableModel *m = table_of(w);
      if (q == Q_COLUMN_WIDTHS)
        return T.take_own(table_lengths(kwo::widgets::TableGetColumnWidths(m, Q.table_sel), Q.xfac));
      return T.take_own(table_lengths(kwo::widgets::TableGetRowHeights(m, Q.table_sel), Q.yfac));
    }

    // Tabs.
    case Q_TAB_CURRENT: return slot_or(t == KWO_WIDGET_TAB, tk().get_tab_current, -1);
    case Q_TAB_NUMBER: return L(t == KWO_WIDGET_TAB ? child_count(w) : 0);
    case Q_TAB_MULTILINE: return slot_or(t == KWO_WIDGET_TAB, tk().get_tab_multiline, -1);

    // Trees.
    case Q_TREE_SELECT:
    case Q_TREE_DRAG_SELECT:
      return T.take_own(t == KWO_WIDGET_TREE ? tree_selection(w, q) : KWO_GettmpLong(-1));
    case Q_TREE_EXPANDED: return slot_or(is_node(w), tk().tree_get_expanded, 0);
    case Q_TREE_CHECKED: return slot_or(t == KWO_WIDGET_TREE, tk().tree_get_checked, 0);
    case Q_TREE_CHECKBOX: {
      // The checkbox setting is read from the root tree, so every node of a tree gives the same
      // answer.
      WIDGET_REC *root = tree_root(w);
      return L(root && root->native && root->native->checkbox ? 1 : 0);
    }
    case Q_TREE_FOLDER: return L(t == KWO_WIDGET_TREE ? bit(w, 0x2000000000ULL) : 0);
    case Q_TREE_ROOT: return L(id_of(tree_root(w)));
    case Q_TREE_INDEX: return L(tree_index(w));
    case Q_TREE_BITMAP: {
      if (t != KWO_WIDGET_TREE) KWO_Message(KWO_M_WIDGET_INVALIDTYPFORKEYWORD, MSG_LONGJMP, "TREE_BITMAP");
      KWO_VARIABLE *img = need(tk().tree_get_bitmap, q)(w);
      return T.take_own(img ? img : KWO_GettmpLong(0));
    }
    // Drag settings: a tree widget's own, -1 or "<inherit>" for a node
    // that inherits, the root's default otherwise.
    case Q_DRAGGABLE:
      if (t != KWO_WIDGET_TREE) return L(0);
      // The lower bound depends on the place in the tree: a mode of -1 stays -1 for a node, which
      // inherits, but becomes 0 for a root, which has nothing to inherit from. A mode of 0 or 1 is
      // returned unchanged for both.
      return L(std::max(KWO_WidgetTreeIsDraggable(w, 0), is_node(w) ? -1 : 0));
    case Q_DROP_EVENTS:
      if (t != KWO_WIDGET_TREE && t != KWO_WIDGET_DRAW) return L(0);
      return L(std::max(KWO_WidgetDropEventsMode(w, 0), is_node(w) ? -1 : 0));
    case Q_DRAG_NOTIFY: {
      if (t != KWO_WIDGET_TREE && t != KWO_WIDGET_DRAW) return S("<default>");
      if (t == KWO_WIDGET_TREE && !KWO_WidgetDragNotifyOwn(w)) return S(is_node(w) ? "<inherit>" : "<default>");
      const auto *cb = static_cast<const WIDGET_CALLBACK_REC *>(w->drag_notify);
      return S(cb && cb->name ? cb->name->name : "<default>");
    }
    case Q_DRAG_TYPES: return T.take_own(KWO_WinGetDropTypes(w));
    case Q_DRAG_DATA: return T.take_own(KWO_WinGetDropData(w, text_of(Q.kw->drag_data)));

    // Comboboxes.
    case Q_COMBOBOX_NUMBER: return slot_or(t == KWO_WIDGET_COMBOBOX, tk().combobox_number, -1);
    case Q_COMBOBOX_GETTEXT: {
      if (t != KWO_WIDGET_COMBOBOX) return T.take_own(string_answer(""));
      return T.take_own(need(tk().combobox_get_text, q)(w));
    }

    // Property sheets.
    case Q_PROPERTY_VALID: return L(need(tk().propsheet_property_valid, q)(w, text_of(Q.kw->property)));
    case Q_PROPERTY_VALUE:
      return T.take_own(need(tk().propsheet_get_value, q)(w, Q.component, text_of(Q.kw->property)));
    case Q_PROPERTYSHEET_SELECTED:
      return T.take_own(need(tk().propsheet_get_selected, q)(w, Q.component));
    case Q_MULTIPLE_PROPERTIES: return L(need(tk().propsheet_get_multiple, q)(w));
    case Q_PROPERTYSHEET_NSELECTED:
      if (t != KWO_WIDGET_PROPSHEET) return L(0);
      return L(need(tk().propsheet_nselected, q)(w, Q.component));

    // Browsers.
    case Q_BROWSER_CAN_GO_BACK: return slot_or(t == KWO_WIDGET_BROWSER, tk().browser_can_go_back, 0);
    case Q_BROWSER_CAN_GO_FORWARD: return slot_or(t == KWO_WIDGET_BROWSER, tk().browser_can_go_forward, 0);
    case Q_BROWSER_GET_PAGE_SOURCE: {
      if (t != KWO_WIDGET_BROWSER) return S("");
      char *text = need(tk().browser_get_page_source, q)(w, 0, 0, 0);
      // S makes its own copy, so the buffer can go back to the toolkit right after. A null result
      // is answered as an empty string.
      S(text ? text : "");
      if (text && tk().browser_free_buffer) tk().browser_free_buffer(text);
      return;
    }
    default: break;
  }
  // Reached by a code that has no case above, for instance a new one added to the enum and the
  // names but not here.
  KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected option in WIDGET_INFO");
}

// ---- the result

KWO_STRUCTDEF *struct_def(const char *name) {
  KWO_STRUCTDEF *def = KWO_StructGetNamedDefByStr(name);
  if (!def) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "WIDGET_INFO result structure not defined");
  return def;
}

KWO_VARIABLE *version_answer() {
  WIDGET_VERSION_REC rec{};
  need(tk().version, Q_VERSION)(&rec);
  KWO_STRUCTDEF *def = struct_def("WIDGET_VERSION");
  KWO_VARIABLE *v = nullptr;
  KWO_MEMINT dims[1] = {1};
  char *data = KWO_MakeTempStruct(def, 1, dims, &v, 1);
  // Matched to the tags by position: the WIDGET_VERSION structure has to begin with three STRING
  // tags in the order style, toolkit, release.
  KWO_STRING *fields[3] = {&rec.style, &rec.toolkit, &rec.release};
  for (int i = 0; i < 3; ++i) {
    auto *dst = reinterpret_cast<KWO_STRING *>(data + def->tags[i].offset);
    *dst = *fields[i];  // the structure owns the strings now
  }
  return v;
}

KWO_VARIABLE *colors_answer(const KWO_WIN_SYSTEM_COLORS &c) {
  KWO_STRUCTDEF *def = struct_def("WIDGET_SYSTEM_COLORS");
  KWO_VARIABLE *v = nullptr;
  KWO_MEMINT dims[1] = {1};
  char *data = KWO_MakeTempStruct(def, 1, dims, &v, 1);
  // Copies tag by tag through the tag offsets, so padding in the structure does not matter. The
  // loop ends at the shorter of the 25 colours and the tags that are defined.
  for (int i = 0; i < 25 && i < def->ntags; ++i) std::memcpy(data + def->tags[i].offset, c.rgb[i], sizeof c.rgb[i]);
  return v;
}

// A scalar id gives one structure, an array gives a vector with one element per id, also when the
// array has a single element.
KWO_VARIABLE *geometry_answer(const std::vector<WIDGET_GEOMETRY_REC> &g, bool array) {
  KWO_STRUCTDEF *def = struct_def("WIDGET_GEOMETRY");
  KWO_VARIABLE *v = nullptr;
  KWO_MEMINT dims[1] = {static_cast<KWO_MEMINT>(g.size())};
  char *data = array ? KWO_MakeTempStructVector(def, dims[0], &v, 1) : KWO_MakeTempStruct(def, 1, dims, &v, 1);
  for (size_t k = 0; k < g.size(); ++k) {
    // The record is read as a run of floats that starts at xoffset. Its first twelve fields from
    // there must stay floats without gaps, in the same order as the tags of WIDGET_GEOMETRY.
    const float *f = &g[k].xoffset;
    char *rec = data + static_cast<KWO_MEMINT>(k) * def->length;
    for (int i = 0; i < 12 && i < def->ntags; ++i) std::memcpy(rec + def->tags[i].offset, &f[i], sizeof(float));
  }
  return v;
}

// Scalars, [n], [2] or [2, n] of what the ids answered.
KWO_VARIABLE *plain_answer(const Query &Q, const Answers &A, bool array, KWO_MEMINT n) {
  const bool two = (kAttrs.a[Q.q] & kTwo) != 0;
  KWO_MEMINT dims[2] = {two ? 2 : n, n};
  const int nd = two ? (array ? 2 : 1) : 1;
  const bool scalar = !two && !array;
  KWO_VARIABLE *v = nullptr;
  if (Q.q == Q_EXTERNAL_WINDOW) {
    // at(0) raises an exception if nothing was stored, where plain indexing would read past the
    // end of an empty vector.
    if (scalar) return KWO_GettmpLong64(A.longs64.at(0));
    auto *d = reinterpret_cast<KWO_LONG64 *>(KWO_MakeTempArray(TYP_LONG64, nd, dims, 0, &v));
    std::copy(A.longs64.begin(), A.longs64.end(), d);
    return v;
  }
  if (kAttrs.a[Q.q] & kString) {
    if (scalar) return string_answer(A.strings.at(0).c_str());
    auto *d = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, nd, dims, 1, &v));
    for (size_t i = 0; i < A.strings.size(); ++i) KWO_StrStore(&d[i], A.strings[i].c_str());
    return v;
  }
  if (scalar) return KWO_GettmpLong(A.longs.at(0));
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, nd, dims, 0, &v));
  std::copy(A.longs.begin(), A.longs.end(), d);
  return v;
}

// MANAGED without an id: the managed, realized top-level bases still alive.
KWO_VARIABLE *managed_bases() {
  std::vector<KWO_LONG> ids;
  {
    Lock lk;
    for (WIDGET_REC *b = WIDGET_ROOT.first_child; b; b = b->next_sibling)
      if ((b->state & (KWO_WSTATE_MANAGED | KWO_WSTATE_REALIZED | KWO_WSTATE_DESTROYED)) ==
          (KWO_WSTATE_MANAGED | KWO_WSTATE_REALIZED))
        ids.push_back(id_of(b));
  }
  return id_list_answer(ids);
}

// The query the keywords ask for (the value keywords first).
int choose_query(const KW_RESULT &kw) {
  if (kw.drag_data_given) return Q_DRAG_DATA;
  if (kw.string_size_given && kw.string_size_n >= 1) return Q_STRING_SIZE;
  if (kw.property_value_given) return Q_PROPERTY_VALUE;
  if (kw.property_valid_given) return Q_PROPERTY_VALID;
  if (kw.find_by_uname_given) return Q_FIND_BY_UNAME;
  if (kw.xy_to_offset_given && kw.xy_to_offset_n == 2) return Q_TEXT_XY_TO_OFFSET;
  if (kw.offset_to_xy_given) return Q_TEXT_OFFSET_TO_XY;
  // Keeps the result within kCodeNames and kAttrs, which are indexed with it right after. A value
  // past the last code is reported as conflicting keywords.
  if (kw.query >= kNumCodes) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (kw.query == Q_UNUSED) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected option in WIDGET_INFO");
  return kw.query;
}

// The selection argument of a table, converted to LONG: a scalar stands
// for the current selection (non-zero) or none (0); an array has the shape
// of the table's selection mode.
void table_selection_arg(WIDGET_REC *w, KWO_VARIABLE *v, Query &Q, Temps &T) {
  kwo::widgets::TableModel *m = table_of(w);
  KWO_VARIABLE *l = kwo::widgets::TableSelectionArg(m, v);
  if (!(l->flags & VAR_ARRAY)) {
    if (KWO_LongScalar(l)) {
      T.selection = kwo::widgets::TableGetSelection(m);
      Q.table_sel = T.selection;
    }
    return;
  }
  // A converted copy is ours to free; when v itself came back it still belongs to the caller and
  // must not go into T.
  if (l != v) T.selection = l;
  Q.table_sel = l;
}

// The property sheet's component: an object reference of one element.
KWO_ULONG component_arg(KWO_VARIABLE *c) {
  if (c->type != TYP_OBJREF) KWO_MessageVarError(KWO_M_REQOBJREF, c, MSG_LONGJMP);
  if (c->flags & VAR_ARRAY) {
    char *data = nullptr;
    KWO_MEMINT n = 0;
    KWO_VarGetData(c, &n, &data, 0);
    if (n != 1) KWO_MessageVarError(KWO_M_NOT1ELT, c, MSG_LONGJMP);
    return reinterpret_cast<const KWO_HVID *>(data)[0];
  }
  return c->value.hvid;
}

// Without COMPONENT: the sheet's only one; the first of several for the
// selection questions (PROPERTY_VALUE must name it); none: 0.
KWO_ULONG sheet_component(WIDGET_REC *w, int q) {
  const std::vector<kwo_ps::Component> *comps = kwo_ps::Components(w);
  const size_t n = comps ? comps->size() : 0;
  if (q == Q_PROPERTY_VALUE && n == 0) KWO_Message(KWO_M_WIDGET_PSNOCOMPS, MSG_LONGJMP);
  if (q == Q_PROPERTY_VALUE && n > 1) KWO_Message(KWO_M_WIDGET_PSNOSPECIFY, MSG_LONGJMP);
  // A sheet without components gives 0. With several, PROPERTY_VALUE has already failed above, so
  // only the selection questions fall back to the first one.
  return n ? (*comps)[0].id : 0;
}

}  // namespace

extern "C" {

// Searches depth first, the record itself before its children and the children in sibling order,
// and returns the first match. A record marked destroyed does not match, but the search still goes
// on below it. Widgets without a user name are skipped, so an empty name finds nothing.
KWO_EXPORT WIDGET_REC *KWO_WidgetFindByUname(WIDGET_REC *rec, const char *name) {
  if (!rec || !name) return nullptr;
  if (live(rec) && rec->uname.slen && std::strcmp(text_of(rec->uname), name) == 0) return rec;
  for (WIDGET_REC *c = rec->first_child; c; c = c->next_sibling)
    if (WIDGET_REC *f = KWO_WidgetFindByUname(c, name)) return f;
  return nullptr;
}

// Shortens the list in place and returns the new length. With 7 below 5, the list {5, 7, 9}
// becomes {5, 9} and 2 is returned, whereas {7, 5} stays whole because only earlier entries are
// compared. Ids that name no widget and repeated ids are kept.
KWO_EXPORT int KWO_WidgetTreeSelectReduce(KWO_LONG *ids, int count) {
  std::vector<WIDGET_REC *> recs(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) recs[i] = ids[i] > 0 ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(ids[i])) : nullptr;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    bool drop = false;
    // A node inside the subtree of one listed before it goes with that one.
    for (int j = 0; j < i && !drop; ++j) drop = recs[i] && recs[j] && recs[i] != recs[j] && inside(recs[i], recs[j]);
    // kept cannot run ahead of i, so the write does not touch an id that is still to be read.
    if (!drop) ids[kept++] = ids[i];
  }
  return kept;
}

// Runs in a fixed order: keywords, the question, the argument checks, the ids turned into records,
// one answer per record under the lock, and then the result variable. The questions that need no
// id return before the argument is looked at.
KWO_EXPORT KWO_VARIABLE *KWO_WidgetInfo(int argc, KWO_VARIABLE *argv[], char *argk) {
  // Makes sure the toolkit is initialised before anything else in the call.
  tk();
  KW_RESULT kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  const int nplain = KWO_KWProcessByOffset(argc, argv, argk, keyword_table(), plain, 1, &kw);
  // Releases what the keyword processing allocated, on each way out. The strings in kw, and the
  // pointers text_of makes from them, are good only until then.
  KWO_KWFreeGuard kwfree{&kw.free_required};
  Query Q;
  Q.kw = &kw;
  Q.q = choose_query(kw);
  const unsigned char attrs = kAttrs.a[Q.q];
  KWO_VARIABLE *arg = nplain > 0 ? plain[0] : nullptr;

  if (!(attrs & kNeedsId)) {
    switch (Q.q) {
      case Q_VERSION: return version_answer();
      case Q_ACTIVE: return KWO_GettmpLong(KWO_WidgetAnyManaged(1));
      case Q_XMANAGER_BLOCK: return KWO_GettmpLong(KWO_WidgetAnyManaged(2));
      // DISPLAY is the one code left without the id requirement.
      default: return KWO_GettmpLong(need(tk().always_one, Q.q)());
    }
  }
  if (!arg) {
    if (Q.q == Q_MANAGED) return managed_bases();
    KWO_Message(KWO_M_WIDGET_KWNEEDSID, MSG_LONGJMP);
  }

  // Lengths are later divided by the slot's scale times 25.4 for UNITS 1, or times 10 for UNITS 2:
  // a scale of 4 gives 101.6, and 508 pixels then read as 5. Other values of UNITS keep pixels.
  // The slot is needed whatever the question, so without it a call with UNITS 1 or 2 is refused.
  if (kw.units == 1 || kw.units == 2) {
    float x = 1, y = 1;
    need(tk().units_scale, Q.q)(nullptr, &x, &y);
    const float f = kw.units == 1 ? 25.4f : 10.0f;
    Q.xfac = x * f;
    Q.yfac = y * f;
  }

  // Has to come before the type check, which would raise an error for an undefined variable;
  // VALID_ID answers 0 for it instead.
  if (Q.q == Q_VALID_ID && arg->type == TYP_UNDEFINED) return KWO_GettmpLong(0);

  if ((arg->flags & VAR_FILE) || !KWO_TYPE_IS_SIMPLE(arg->type) || arg->type == TYP_UNDEFINED ||
      !KWO_TypeCanConvert(arg->type, TYP_LONG))
    KWO_Message(KWO_M_EZ_TYPERR, MSG_LONGJMP, "must", "LONG", KWO_VarName(arg));
  Temps T;
  KWO_VARIABLE *ids = KWO_VarTypeConvert(arg, TYP_LONG);
  // Only a converted copy is recorded for freeing; when no conversion was needed, ids is the
  // caller's own variable.
  if (ids != arg) T.ids = ids;
  char *data = nullptr;
  KWO_MEMINT n = 0;
  KWO_VarGetData(ids, &n, &data, 0);
  // Taken from the argument as it was passed. An array of one element therefore still gets an
  // array answer.
  const bool array = (arg->flags & VAR_ARRAY) != 0;
  if (array && one_id_only(Q.q)) KWO_MessageVarError(KWO_M_NOTSCALAR, arg, MSG_LONGJMP);
  const auto *idv = reinterpret_cast<const KWO_LONG *>(data);

  // Queries answered for any id: an id that names no widget has its answer.
  if (attrs & kEachId) {
    std::vector<KWO_LONG> out;
    {
      Lock lk;
      for (KWO_MEMINT i = 0; i < n; ++i) {
        // Only positive ids are looked up: a negative one cast to unsigned would become a large
        // number and could be taken for another id.
        WIDGET_REC *w = idv[i] > 0 ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(idv[i])) : nullptr;
        // A widget whose destroy is running still counts here, so its KILL_NOTIFY routine can ask
        // about it.
        const bool ok = w && reachable(w);
        out.push_back(Q.q == Q_VALID_ID ? (ok ? 1 : 0) : (ok ? sbit(w, KWO_WSTATE_MANAGED) : 0));
      }
    }
    Answers A;
    A.longs = std::move(out);
    return plain_answer(Q, A, array, n);
  }

  int count = 0;
  // Unlike the branch above, an id that names no usable widget is an error here. The final true
  // also accepts records reachable under a running destroy. T owns the record list.
  kwo_widgets::ids_to_records(ids, &T.recs, &count, KWO_M_WIDGET_BADID, nullptr, true);
  // The table selection and the property sheet component are worked out from the first widget only
  // and then hold for every id of the call.
  WIDGET_REC *first = count > 0 ? T.recs[0] : nullptr;
  if (first && first->type == KWO_WIDGET_TABLE && kw.use_table_select)
    table_selection_arg(first, kw.use_table_select, Q, T);
  if (first && first->type == KWO_WIDGET_PROPSHEET &&
      (Q.q == Q_PROPERTY_VALUE || Q.q == Q_PROPERTYSHEET_NSELECTED || Q.q == Q_PROPERTYSHEET_SELECTED))
    Q.component = kw.component ? component_arg(kw.component) : sheet_component(first, Q.q);

  Answers A;
  {
    // The lock covers the answers alone. If one of them raises an error, the unwinding releases
    // it, and the result variables below are built without it.
    Lock lk;
    for (int i = 0; i < count; ++i) answer(T.recs[i], Q, A, T);
  }
  if (builds_own(Q.q)) return T.release_own();
  if (Q.q == Q_GEOMETRY) return geometry_answer(A.geometry, array);
  if (Q.q == Q_SYSTEM_COLORS) return colors_answer(A.colors);
  return plain_answer(Q, A, array, n);
}

}  // extern "C"

namespace {
// The limits 0 and 1 are the plain argument counts. The minimum is 0 because some questions need
// no id, and the maximum must match the size of the plain array in KWO_WidgetInfo.
KWO_SYSFUN_DEF2 g_functions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_WidgetInfo), "WIDGET_INFO", 0, 1,
     KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
}  // namespace

// Adds WIDGET_INFO to the language as a function. The entry count is computed from the array, so a
// further entry in g_functions needs no change here.
extern "C" void kwo_register_winfo_routines(void) {
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}
