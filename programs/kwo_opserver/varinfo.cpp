// Variable information for a debugger on the client side: the call stack
// with each frame's variables, the system variables and the heap variables.
// The server keeps what it sent last (one record per variable, structure
// field or heap target) and sends only what changed: each record carries
// change bits (0x1 details, 0x2 children, 0x4 identity), a whole listing is
// one byte when nothing changed. Records are named on the wire by a handle
// from a counter, never reused, which commands 13 and 14 quote back; a
// handle is looked up among the cached records before anything is read
// through it. Lists go out sorted: names byte by byte, heap variables by
// ascending heap id.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../sessions/ips_frames.h"
#include "kwo.h"
#include "server.h"

namespace opserver {

namespace {

// The first three bits go out on the wire. CH_TOUCHED stays on the server: edit sets it, the next
// refresh turns it into CH_DETAILS, and put_rec masks it out.
enum { CH_DETAILS = 0x1, CH_CHILDREN = 0x2, CH_IDENTITY = 0x4, CH_TOUCHED = 0x8 };
// AT_COMMON doubles as the sign that a container string follows, so refresh also sets it on a heap
// record that has a class name.
enum { AT_PARAM = 0x1, AT_CONST = 0x2, AT_COMMON = 0x4, AT_EDIT = 0x8, AT_ARRAY = 0x10 };
// Bounds the recursion through heap variables that point at each other. Named variables start at
// depth 0 and records of the heap list at 1, so a chain of pointers is followed for three targets
// from the former and two from the latter.
constexpr int kMaxPointerDepth = 3;

// The server's copy of what the client was last told about one variable. It holds no pointers into
// the interpreter, so it can outlive the variable; locate finds the variable again by name or heap
// id.
struct Rec {
  uint64_t id = 0;
  int32_t owner = 0;  // frame level, -1 system variable, -2 heap variable
  uint8_t changed = 0, type = 0, ndims = 0, attr = 0;
  bool has_index = false;
  // Zero-based, one entry per dimension; meaningful only while has_index is set.
  int64_t index[8] = {};
  bool heap = false;      // named by its heap id
  uint32_t heap_id = 0;
  std::string name;       // identifier (not for heap records)
  bool has_container = false;
  std::string container;  // common block, or an object's class
  std::string value;
  bool has_elem = false;
  std::string elem;
  // Either the fields of a structure in tag order, or the single heap variable that a pointer or
  // object reference names.
  std::vector<std::unique_ptr<Rec>> children;
};
using List = std::vector<std::unique_ptr<Rec>>;

// Starts at 1, leaving 0 as the id of a record not yet numbered. All lists share the counter, so a
// handle matches at most one record.
uint64_t g_next_id = 1;

// ---- describing values

std::string g_capture;
// Keeps the first non-empty piece of output and ignores the rest, so g_capture must be emptied
// before each use. The text also ends at an embedded null byte.
void capture(uint32_t, const char *text, uint32_t len) {
  if (!text || !len || !g_capture.empty()) return;
  g_capture.assign(text, strnlen(text, len));
}

bool is_array(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) && v->value.arr; }
// For an array this is its first element, otherwise the address of the value held in the variable
// itself.
void *data_of(KWO_VARIABLE *v) { return is_array(v) ? static_cast<void *>(v->value.arr->data) : &v->value; }

// The core's one-line HELP description, at most 79 characters; a scalar
// string is its whole text.
std::string describe(KWO_VARIABLE *cell, void *data) {
  // The string is read through data, not through the cell: for a structure field the cell belongs
  // to the structure definition and the value lies elsewhere.
  if (cell->type == TYP_STRING && !is_array(cell) && !(cell->flags & VAR_FILE)) {
    const auto *s = static_cast<const KWO_STRING *>(data);
    return s && s->slen > 0 && s->s ? std::string(s->s, static_cast<size_t>(s->slen)) : "";
  }
  g_capture.clear();
  KWO_ToutPushEx(capture, 0, 1);
  try {
    KWO_HelpItem(KWO_HELP_PF_FULL, 0, cell, data, nullptr, 1);
    KWO_Tout(2, nullptr, 0);
  } catch (...) {
  }
  // Reached after a normal return and after an exception alike; otherwise the capture hook would
  // stay in place and swallow later output.
  KWO_ToutPop();
  while (!g_capture.empty() && (g_capture.back() == '\n' || g_capture.back() == '\r')) g_capture.pop_back();
  return g_capture.substr(0, 79);
}

// Offset of the element at the display index.
KWO_MEMINT element_offset(KWO_VARIABLE *cell, const int64_t *index) {
  // Result in bytes, with the first dimension varying fastest. For a 4 by 3 array of 2-byte
  // elements, index (1, 2) gives 1*2 + 2*8 = 18. The index must have passed index_ok for this
  // array.
  const KWO_ARRAY *a = cell->value.arr;
  KWO_MEMINT off = 0, stride = a->elt_len;
  for (int i = 0; i < a->n_dim; i++) {
    off += static_cast<KWO_MEMINT>(index[i]) * stride;
    stride *= a->dim[i];
  }
  return off;
}

// Needs one index per dimension, each from 0 to the dimension minus 1; a scalar has no valid
// index.
bool index_ok(KWO_VARIABLE *cell, int n, const int64_t *index) {
  if (!is_array(cell) || n != cell->value.arr->n_dim) return false;
  for (int i = 0; i < n; i++)
    if (index[i] < 0 || index[i] >= cell->value.arr->dim[i]) return false;
  return true;
}

// The caller may pass in the parameter, constant and common bits; the edit and array bits are
// worked out here. The constant bit is settled first because it rules out editing.
uint8_t attributes(KWO_VARIABLE *cell, uint8_t given) {
  uint8_t a = given & (AT_PARAM | AT_CONST | AT_COMMON);
  if (cell->flags & VAR_CONSTANT) a |= AT_CONST;
  if (KWO_TypeIDEUserEditFunc(cell->type) && !(a & AT_CONST)) a |= AT_EDIT;
  if (is_array(cell)) {
    KWO_MEMINT n = cell->value.arr->n_elts;
    // A one-element array counts as an array unless it is a structure, which is then presented
    // like a single one.
    if (n > 1 || (n == 1 && cell->type != TYP_STRUCT)) a |= AT_ARRAY;
  }
  return a;
}

// Null for a null reference and also for an id whose heap variable no longer exists, so a dangling
// pointer simply gets no child.
KWO_HEAPVAR *heap_target(KWO_VARIABLE *cell, void *data) {
  if (is_array(cell) || (cell->flags & VAR_FILE) || !data) return nullptr;
  if (cell->type != TYP_POINTER && cell->type != TYP_OBJREF) return nullptr;
  KWO_HVID id = *static_cast<KWO_HVID *>(data);
  return id ? KWO_HeapVarHashFind(id) : nullptr;
}

// A null result makes the record appear as a pointer heap variable instead of an object.
const char *class_of(KWO_HEAPVAR *h) {
  KWO_VARIABLE *v = &h->value;
  if (v->type != TYP_STRUCT) return nullptr;
  KWO_STRUCTDEF *sd = v->value.s.sdef;
  return (h->flags & 0x4) && sd && sd->id ? sd->id->name : nullptr;
}

// ---- refreshing records

struct Where {
  // The pair is needed because a field's cell describes its type in the structure definition,
  // while data points into the actual structure.
  KWO_VARIABLE *cell;
  void *data;  // the value (array data from element 0)
};

void refresh(Rec &r, KWO_VARIABLE *cell, void *data, uint8_t given, const char *name, const char *container, int depth,
             KWO_HEAPVAR *heap, bool fresh);

// The id and owner are set before refresh runs, since refresh hands the owner on to the child
// records it creates.
std::unique_ptr<Rec> make(int32_t owner, KWO_VARIABLE *cell, void *data, uint8_t given, const char *name,
                          const char *container, int depth, KWO_HEAPVAR *heap) {
  auto r = std::make_unique<Rec>();
  r->id = g_next_id++;
  r->owner = owner;
  refresh(*r, cell, data, given, name, container, depth, heap, true);
  return r;
}

// Compares the variable with the record, stores the new state and leaves the differences in
// r.changed, descending into the children. An existing record keeps its handle even when it comes
// to stand for another variable.
void refresh(Rec &r, KWO_VARIABLE *cell, void *data, uint8_t given, const char *name, const char *container, int depth,
             KWO_HEAPVAR *heap, bool fresh) {
  // A touched record sends its details even if no difference is found below: a new display index
  // may select an element with the same text as before.
  uint8_t ch = fresh || (r.changed & CH_TOUCHED) ? CH_DETAILS : 0;
  uint8_t nd = is_array(cell) ? cell->value.arr->n_dim : 0;
  // A display index is dropped when it no longer fits, as when index 2 was shown and the array
  // shrinks to 2 elements. This has to precede the element_offset call below, which does no range
  // check.
  if (nd != r.ndims || (r.has_index && !index_ok(cell, nd, r.index))) {
    if (r.has_index) ch |= CH_DETAILS;
    r.has_index = false;
  }
  uint8_t at = attributes(cell, static_cast<uint8_t>(given | (container ? AT_COMMON : 0)));
  if (heap) {
    const char *cls = class_of(heap);
    if (cls) at |= AT_COMMON;
    // A pointer moved from heap variable 5 to 9 still has one child, so that child record is
    // reused; all three bits tell the client that it now stands for something else.
    if (!r.heap || heap->id != r.heap_id || r.has_container != (cls != nullptr) || (cls && r.container != cls)) {
      if (!fresh) ch |= CH_DETAILS | CH_CHILDREN | CH_IDENTITY;
      r.heap = true;
      r.heap_id = heap->id;
      r.has_container = cls != nullptr;
      r.container = cls ? cls : "";
    }
  } else {
    // Fields are matched by position, so a different structure with the same number of tags
    // arrives here with new names.
    if (r.heap || r.name != (name ? name : "")) {
      if (!fresh) ch |= CH_DETAILS | CH_CHILDREN | CH_IDENTITY;
      r.heap = false;
      r.name = name ? name : "";
    }
    if (r.has_container != (container != nullptr) || (container && r.container != container)) {
      ch |= CH_DETAILS;
      r.has_container = container != nullptr;
      r.container = container ? container : "";
    }
  }
  // Must compare before the next three assignments overwrite the old values.
  if (nd != r.ndims || cell->type != r.type || at != r.attr) ch |= CH_DETAILS;
  r.ndims = nd;
  r.type = cell->type;
  r.attr = at;
  void *at_value = data;
  if (r.has_index && data) at_value = static_cast<UCHAR *>(data) + element_offset(cell, r.index);
  std::string text = data ? describe(cell, data) : "";
  if (text != r.value) {
    r.value = text;
    ch |= CH_DETAILS;
  }
  // The element is described through a bare scalar cell, because the array's own cell would give
  // the description of the whole array. Without a display index this is element 0. Structure
  // arrays have no element text; their fields appear as children.
  if (nd && cell->type != TYP_STRUCT && data) {
    KWO_VARIABLE one{};
    one.type = cell->type;
    std::string elem = describe(&one, at_value);
    if (!r.has_elem || elem != r.elem) {
      r.has_elem = true;
      r.elem = elem;
      ch |= CH_DETAILS;
    }
  } else if (r.has_elem) {
    r.has_elem = false;
    r.elem.clear();
    ch |= CH_DETAILS;
  }
  // Children: the tags of a structure (of its displayed element), or the
  // heap variable of a pointer or object reference.
  std::vector<Where> kids;
  // Runs parallel to kids; a null name marks a heap target, which is named by its id.
  std::vector<const char *> kid_names;
  KWO_HEAPVAR *target = nullptr;
  if (!(cell->flags & VAR_FILE) && at_value) {
    if (cell->type == TYP_STRUCT) {
      KWO_STRUCTDEF *sd = cell->value.s.sdef;
      for (int i = 0; sd && i < sd->ntags; i++) {
        // The field address is taken from the displayed element, so changing the display index of
        // a structure array moves all its children to that element.
        kids.push_back({&sd->tags[i].var, static_cast<UCHAR *>(at_value) + sd->tags[i].offset});
        kid_names.push_back(sd->tags[i].id ? sd->tags[i].id->name : "");
      }
    } else if (depth < kMaxPointerDepth && (target = heap_target(cell, at_value))) {
      kids.push_back({&target->value, data_of(&target->value)});
      kid_names.push_back(nullptr);
    }
  }
  // Whatever hangs below a constant is constant too, and attributes then withholds the edit bit
  // from it.
  uint8_t kid_given = r.attr & AT_CONST;
  // Only a step through a pointer uses up depth. Nested structures do not, as a structure type
  // cannot contain itself.
  int kid_depth = target ? depth + 1 : depth;
  // With a different number of children the records are rebuilt and their old handles go dead;
  // with the same number they are refreshed in place and the handles stay valid.
  if (kids.size() != r.children.size()) {
    r.children.clear();
    for (size_t i = 0; i < kids.size(); i++) {
      r.children.push_back(make(r.owner, kids[i].cell, kids[i].data, kid_given, kid_names[i], nullptr, kid_depth, target));
    }
    // The children are sent anew (a fresh record without children has none to send).
    if (!(fresh && kids.empty())) ch |= CH_CHILDREN | CH_IDENTITY;
  } else {
    for (size_t i = 0; i < kids.size(); i++) {
      Rec &c = *r.children[i];
      refresh(c, kids[i].cell, kids[i].data, kid_given, kid_names[i], nullptr, kid_depth, target, false);
      // A change deep down has to mark each ancestor, because put_rec descends only where
      // CH_CHILDREN is set.
      if (c.changed) ch |= CH_CHILDREN;
    }
  }
  // Stored last, since the old value was still needed for CH_TOUCHED, which this assignment
  // clears.
  r.changed = ch;
}

// ---- merging a cached list with the walked items (both ascending)

struct Item {
  // The cell, data, container and heap pointers are borrowed from the interpreter, so items live
  // only for the one listing being built.
  std::string key;  // sort key: the name, or the heap id
  uint32_t heap_id = 0;
  KWO_VARIABLE *cell = nullptr;
  void *data = nullptr;
  uint8_t given = 0;
  const char *container = nullptr;
  KWO_HEAPVAR *heap = nullptr;
};

// Returns true when the list changed.
bool merge(List &list, std::vector<Item> &items, int32_t owner) {
  // Walks both lists in step, so both must ascend by the same key. With A, C, D cached and A, B, D
  // walked, A is refreshed, B is made, C is dropped, D is refreshed, and the list counts as
  // changed.
  bool changed = false;
  List out;
  size_t at = 0;
  for (Item &it : items) {
    auto before = [&](const Rec &r) {
      return it.heap ? r.heap_id < it.heap_id : r.name < it.key;
    };
    auto same = [&](const Rec &r) { return it.heap ? r.heap_id == it.heap_id : r.name == it.key; };
    while (at < list.size() && before(*list[at])) {
      at++;  // gone: dropped with the old list
      changed = true;
    }
    if (at < list.size() && same(*list[at])) {
      // The record itself is moved over, which keeps its handle, display index and children.
      std::unique_ptr<Rec> r = std::move(list[at++]);
      // A record of the heap list starts at depth 1, as if one pointer had already been followed
      // to reach it.
      refresh(*r, it.cell, it.data, it.given, it.heap ? nullptr : it.key.c_str(), it.container, it.heap ? 1 : 0,
              it.heap, false);
      changed = changed || r->changed;
      out.push_back(std::move(r));
    } else {
      out.push_back(make(owner, it.cell, it.data, it.given, it.heap ? nullptr : it.key.c_str(), it.container,
                         it.heap ? 1 : 0, it.heap));
      changed = true;
    }
  }
  // Cached records past the last walked item belong to variables that are gone.
  if (at < list.size()) changed = true;
  list = std::move(out);
  return changed;
}

// ---- writing

void put_rec(Out &o, const Rec &r);

// Unchanged records are written too, as a name and a zero flag byte, so the count sent before the
// list matches it.
void put_list(Out &o, const List &l) {
  for (const auto &r : l) put_rec(o, *r);
}

void put_rec(Out &o, const Rec &r) {
  // Longer names are cut to 2000 bytes.
  char name[2001];
  if (r.heap) {
    if (r.has_container)
      snprintf(name, sizeof name, "<ObjHeapVar%u(%s)>", r.heap_id, r.container.c_str());
    else
      snprintf(name, sizeof name, "<PtrHeapVar%u>", r.heap_id);
  } else {
    snprintf(name, sizeof name, "%s", r.name.c_str());
  }
  o.cstr(name);
  uint8_t flags = r.changed & (CH_DETAILS | CH_CHILDREN | CH_IDENTITY);
  o.u8(flags);
  if (flags & CH_DETAILS) {
    // The high bit announces the index values: two dimensions with a display index give 0x82 and
    // two 8-byte numbers, without one just 0x02.
    o.u8(r.ndims | (r.has_index ? 0x80 : 0));
    if (r.has_index)
      for (int i = 0; i < r.ndims; i++) o.i64(r.index[i]);
    // The handle travels with the details only. Each new record has CH_DETAILS set, so the client
    // receives the handle the first time it sees the record.
    o.u64(r.id);
    o.u8(r.type);
    o.u8(r.attr);
    // Nothing but the attribute byte announces the container, and the element text below likewise
    // hangs on the dimension and type bytes. These conditions are part of the wire format.
    if (r.attr & AT_COMMON) o.str(r.container);
    o.str(r.value);
    if (r.ndims && r.type != TYP_STRUCT) o.str(r.elem);
  }
  if (flags & CH_CHILDREN) {
    o.i32(static_cast<int32_t>(r.children.size()));
    put_list(o, r.children);
  }
}

// ---- the stack

struct Frame {
  List vars;
  int32_t level = 0;
  // 0x1 routine, 0x2 location and 0x4 variables go out on the wire; 0x8 (file) and 0x10 (line) are
  // masked off by put_frames.
  uint8_t flags = 0;
  bool used = false;         // has been filled once
  bool placeholder = false;  // stands for hidden frames
  std::string routine, file;
  int32_t line = 0;
  int32_t count = 0;
};
std::vector<Frame> g_frames;
// Cleared by varinfo_stack before refresh_stack runs, which then only ever sets it.
bool g_stack_changed = false;

void walk_frame(Frame &e, KWO_FRAME *f, int level) {
  int line = 0;
  std::string file;
  ips_frames::position(f, &file, &line);
  // Outside the stopped state the line is reported as 0.
  if (!(KWO_GetInterpreterState() & KWO_INTERP_STATE_STOPPED)) line = 0;
  const char *rname = f->routine && f->routine->name ? f->routine->name->name : "";
  e.flags = 0;
  // Another routine at the same level is a new frame: its records start afresh and everything is
  // sent. A new call of the same routine at that level keeps its records and handles.
  if (!e.used || e.placeholder || e.routine != rname) {
    e.vars.clear();
    e.routine = rname;
    e.flags = 0x1f;
  } else {
    if (e.file != file) e.flags |= 0x2 | 0x8;
    if (e.line != line) e.flags |= 0x2 | 0x10;
  }
  e.used = true;
  e.placeholder = false;
  e.file = file;
  e.line = line;
  e.level = level;
  std::vector<Item> items;
  ips_frames::each_variable(f, [&](const ips_frames::FrameVar &v) {
    Item it;
    it.key = v.name;
    it.cell = v.cell;
    it.data = data_of(v.cell);
    it.container = v.common;
    it.given = v.param ? AT_PARAM : 0;
    items.push_back(it);
    return true;
  });
  // merge depends on this order, which is byte by byte like its own comparison.
  std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.key < b.key; });
  if (merge(e.vars, items, level)) e.flags |= 0x4;
  e.count = static_cast<int32_t>(e.vars.size());
}

void refresh_stack(bool reset, int32_t wanted) {
  if (reset) {
    g_frames.clear();
    g_stack_changed = true;
  }
  std::vector<KWO_FRAME *> stack;  // [0] the current frame ... the main level last
  for (KWO_FRAME *f = KWO_DebugGetStack(); f; f = KWO_FrameCaller(f)) {
    stack.push_back(f);
    if (f == KWO_DebugGetStackMain()) break;
  }
  int d = static_cast<int>(stack.size());
  // A wanted count of zero or less, or one not below the depth, shows the whole stack.
  int shown = (wanted > 0 && wanted < d) ? wanted : d;
  int hidden = d - shown;
  // Level of each shown entry: index 0 the main level, index 1 the hidden
  // frames' entry when some are hidden, then the top frames.
  std::vector<int> levels(static_cast<size_t>(shown));
  // With six frames and four wanted the levels are 1, 2, 5 and 6, where 2 is the entry for the
  // hidden frames. With nothing hidden they simply count up from 1.
  for (int i = 0; i < shown; i++) levels[static_cast<size_t>(i)] = hidden ? (i == 0 ? 1 : i == 1 ? 2 : d - (shown - 1 - i)) : i + 1;
  // Cached frames keep their levels: entries move to their new index.
  std::map<int, Frame> old;
  // Matching by level keeps the owner stored in each record right, since it is set only when the
  // record is made.
  for (Frame &e : g_frames)
    if (e.used && !e.placeholder) old[e.level] = std::move(e);
  Frame old_placeholder;
  for (Frame &e : g_frames)
    if (e.placeholder) old_placeholder = std::move(e);
  size_t kept = 0;
  std::vector<Frame> next(static_cast<size_t>(shown));
  for (int i = 0; i < shown; i++) {
    int lv = levels[static_cast<size_t>(i)];
    if (hidden && i == 1) {
      next[1] = std::move(old_placeholder);
      continue;
    }
    auto it = old.find(lv);
    if (it != old.end()) {
      next[static_cast<size_t>(i)] = std::move(it->second);
      old.erase(it);
      kept++;
    }
  }
  // A frame that was returned from or is now hidden leaves no flag on the remaining ones, so it
  // has to be noted here.
  if (!old.empty()) g_stack_changed = true;
  g_frames = std::move(next);
  for (int i = 0; i < shown; i++) {
    Frame &e = g_frames[static_cast<size_t>(i)];
    if (hidden && i == 1) {
      char text[64];
      snprintf(text, sizeof text, "<... skipping %d frames ...>", hidden);
      uint8_t fl = 0;
      // The text contains the number of hidden frames, so it is sent again when that number
      // changes.
      if (!e.placeholder || e.routine != text) fl |= 0x1;
      if (e.used && !e.placeholder && !e.file.empty()) fl |= 0x2;
      if (e.used && !e.placeholder && !e.vars.empty()) fl |= 0x4;
      e.vars.clear();
      e.used = true;
      e.placeholder = true;
      e.routine = text;
      e.file.clear();
      e.line = 0;
      e.level = 2;
      e.count = hidden;
      e.flags = fl;
      continue;
    }
    int lv = levels[static_cast<size_t>(i)];
    // The stack vector begins with the current frame and levels count from the main one: at depth
    // 6, level 5 is stack[1].
    walk_frame(e, stack[static_cast<size_t>(d - lv)], lv);
  }
  for (const Frame &e : g_frames)
    if (e.flags) g_stack_changed = true;
}

void put_frames(Out &o) {
  // Frames go out from the current one back to the main level, the reverse of their order in
  // g_frames.
  for (int i = static_cast<int>(g_frames.size()) - 1; i >= 0; i--) {
    const Frame &e = g_frames[static_cast<size_t>(i)];
    o.i32(e.level);
    uint8_t fl = e.flags & 0x7;
    o.u8(fl);
    if (fl & 0x1) o.str(e.routine);
    if (fl & 0x2) {
      // The line is sent with each location, the file only when it is known.
      uint8_t loc = (e.file.empty() ? 0 : 0x1) | 0x2;
      o.u8(loc);
      if (loc & 0x1) o.str(e.file);
      o.i32(e.line);
    }
    if (fl & 0x4) {
      o.i32(e.placeholder ? 0 : static_cast<int32_t>(e.vars.size()));
      if (!e.placeholder) put_list(o, e.vars);
    }
  }
}

// ---- system and heap variables

List g_sysvars, g_heap;

bool refresh_sysvars(bool reset) {
  if (reset) g_sysvars.clear();
  std::vector<Item> items;
  KWO_SysvarTraverse(
      [](KWO_IDENT *name, KWO_VARIABLE *var, void *data, void *user) -> int {
        Item it;
        it.key = name->name;
        it.cell = var;
        it.data = data ? data : data_of(var);
        static_cast<std::vector<Item> *>(user)->push_back(it);
        return 1;
      },
      &items);
  std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.key < b.key; });
  // merge stands first so that it runs on a reset as well; the other way round the list would stay
  // empty. A reset counts as a change even if there is nothing to list.
  return merge(g_sysvars, items, -1) || reset;
}

bool refresh_heap(bool reset) {
  if (reset) g_heap.clear();
  std::vector<Item> items;
  KWO_HeapVarOrderedTraverse(
      [](KWO_HEAPVAR *h, void *user) -> int {
        Item it;
        it.heap = h;
        it.heap_id = h->id;
        it.cell = &h->value;
        it.data = data_of(&h->value);
        static_cast<std::vector<Item> *>(user)->push_back(it);
        return 1;
      },
      &items);
  std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.heap_id < b.heap_id; });
  return merge(g_heap, items, -2) || reset;
}

void send_list(int code, const List &l, bool changed) {
  Out o;
  o.u8(code);
  o.u8(changed ? 1 : 0);
  if (changed) {
    o.i32(static_cast<int32_t>(l.size()));
    o.u8(0);
    put_list(o, l);
  }
  o.tail(0);
  o.send();
}

// ---- commands 13 and 14: finding a record and the variable it stands for

struct Found {
  Rec *rec = nullptr;
  // Needed by locate, which reaches a field through the records above it.
  std::vector<Rec *> path;  // from the top-level record down to rec
};

// Depth first. On failure the path is left as it was on entry, so find can go on to the next list
// with the same one.
bool find_in(List &l, uint64_t id, std::vector<Rec *> &path) {
  for (auto &r : l) {
    path.push_back(r.get());
    if (r->id == id || find_in(r->children, id, path)) return true;
    path.pop_back();
  }
  return false;
}

Found find(uint64_t id) {
  Found f;
  if (find_in(g_sysvars, id, f.path) || find_in(g_heap, id, f.path)) {
    f.rec = f.path.back();
    return f;
  }
  for (Frame &e : g_frames)
    if (find_in(e.vars, id, f.path)) {
      f.rec = f.path.back();
      return f;
    }
  return f;
}

// The cell and value address of the variable a record stands for, walked
// down from its nearest heap or top-level ancestor; false when it is gone.
bool locate(Found &f, Where *w) {
  // Starts at the deepest heap record on the path, which its id finds directly. For a variable,
  // its field p, heap variable 7 and field x, only heap variable 7 and x are visited, and p is not
  // followed again.
  size_t start = 0;
  for (size_t i = 0; i < f.path.size(); i++)
    if (f.path[i]->heap) start = i;
  Rec *top = f.path[start];
  KWO_VARIABLE *cell = nullptr;
  if (top->heap) {
    KWO_HEAPVAR *h = KWO_HeapVarHashFind(top->heap_id);
    if (!h) return false;
    cell = &h->value;
  } else if (top->owner == -1) {
    KWO_SYSVAR *sv = KWO_SysvarLookupStr(top->name.c_str());
    if (!sv) return false;
    cell = KWO_SysvarGet(sv);
  } else {
    KWO_FRAME *fr = KWO_DebugGetStack();
    int d = 0;
    for (KWO_FRAME *x = fr; x; x = KWO_FrameCaller(x)) {
      d++;
      if (x == KWO_DebugGetStackMain()) break;
    }
    // Levels count from the main one, so at depth 5 a variable of level 3 is two callers up from
    // the current frame.
    for (int i = 0; fr && i < d - top->owner; i++) fr = KWO_FrameCaller(fr);
    if (!fr || !fr->routine) return false;
    cell = ips_frames::variable_named(fr, top->name.c_str());
  }
  if (!cell || (cell->flags & VAR_FILE)) return false;
  void *data = data_of(cell);
  Rec *node = top;
  for (size_t i = start + 1; i < f.path.size(); i++) {
    Rec *step = f.path[i];
    // Below the starting record there are no more heap records, so each remaining step is a field.
    // If the variable is no longer a structure, the cached path does not apply.
    if (cell->type != TYP_STRUCT) return false;
    void *base = data;
    // Uses the same element that refresh used for the children, so an edit lands in the field the
    // client sees.
    if (node->has_index && is_array(cell)) base = static_cast<UCHAR *>(data) + element_offset(cell, node->index);
    KWO_STRUCTDEF *sd = cell->value.s.sdef;
    if (!sd) return false;
    int idx = -1;
    for (int t = 0; t < sd->ntags; t++)
      if (sd->tags[t].id && step->name == sd->tags[t].id->name) idx = t;
    if (idx < 0) return false;
    cell = &sd->tags[idx].var;
    data = static_cast<UCHAR *>(base) + sd->tags[idx].offset;
    node = step;
  }
  w->cell = cell;
  w->data = data;
  return true;
}

// The index text: "(1, 2)", "[3 4]", "5"; empty elements count as 0.
bool parse_index(const std::string &t, int *n, int64_t *out) {
  // Numbers may be separated by commas or blanks. "(1,,3)" gives 1, 0, 3 and "(2,)" gives 2, 0,
  // while ",5" gives just 5. Empty text succeeds with a count of 0, which the caller has to
  // refuse.
  size_t i = 0;
  *n = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < t.size() && blank(t[i])) i++;
  if (i < t.size() && (t[i] == '(' || t[i] == '[')) i++;
  bool closed = false, have_number = false, any = false;
  for (; i < t.size(); i++) {
    char c = t[i];
    // After the closing bracket only blanks and further closing brackets may follow; the kind of
    // bracket is not compared with the opening one.
    if (closed) {
      if (blank(c) || c == ')' || c == ']') continue;
      return false;
    }
    if (blank(c)) continue;
    if (c == ')' || c == ']') {
      if (any && !have_number) {  // a trailing comma: one more 0
        if (*n >= 8) return false;
        out[(*n)++] = 0;
      }
      closed = true;
      continue;
    }
    if (c == ',') {
      if (!any) {  // a comma before the first number is ignored
        any = true;
        continue;
      }
      if (!have_number) {
        if (*n >= 8) return false;
        out[(*n)++] = 0;
      }
      have_number = false;
      continue;
    }
    if (c >= '0' && c <= '9') {
      if (have_number) {
        // blanks between numbers separate them
        if (i > 0 && !blank(t[i - 1])) return false;
      }
      if (*n >= 8) return false;
      int64_t v = 0;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') v = v * 10 + (t[i++] - '0');
      // The inner loop stops one past the number; stepping back keeps the outer increment from
      // skipping the next character, such as the comma in "1,2".
      i--;
      out[(*n)++] = v;
      have_number = true;
      any = true;
      continue;
    }
    // Any other character makes the text invalid, including a minus sign, so the numbers are never
    // signed.
    return false;
  }
  // A trailing comma without a closing bracket counts as well: "3," gives 3, 0.
  if (!closed && any && !have_number && *n > 0) {
    if (*n >= 8) return false;
    out[(*n)++] = 0;
  }
  return true;
}

// A refused change is told by the second byte alone; the error tail stays 0.
void reply_set(int code, bool ok, int32_t owner) {
  Out o;
  o.u8(code);
  o.u8(ok ? 1 : 0);
  o.i32(owner);
  o.tail(0);
  o.send();
}

}  // namespace

void varinfo_stack() {
  uint8_t reset = read_u8(cmd_fd);
  int32_t wanted = read_i32(cmd_fd);
  g_stack_changed = false;
  refresh_stack(reset != 0, wanted);
  Out o;
  o.u8(KWO_OPS_RSP_VARINFO_STACK);
  o.u8(g_stack_changed ? 1 : 0);
  if (g_stack_changed) {
    o.i32(static_cast<int32_t>(g_frames.size()));
    o.i32(KWO_DebugGetStackDepth(0) + 1);
    o.u8(0);
    put_frames(o);
  }
  o.tail(0);
  o.send();
}

void varinfo_sysvars() {
  bool reset = read_u8(cmd_fd) != 0;
  bool changed = refresh_sysvars(reset);
  send_list(KWO_OPS_RSP_VARINFO_SYSV, g_sysvars, changed);
}

void varinfo_heap() {
  bool reset = read_u8(cmd_fd) != 0;
  bool changed = refresh_heap(reset);
  send_list(KWO_OPS_RSP_VARINFO_HEAP, g_heap, changed);
}

namespace {

// Commands 13 and 14: the record of the handle is marked touched (its
// details go out again at the next listing) and, when the variable it
// stands for is still there, APPLY changes it; the reply names the owner.
void edit(int reply, const std::function<bool(Rec &, Where &, std::string &)> &apply) {
  uint64_t id = read_u64(cmd_fd);
  // Both parts of the payload are read before the handle is looked up, so the pipe stands at the
  // next command even when the handle is unknown.
  std::string text = read_text(cmd_fd, 512);
  Found f = find(id);
  bool ok = false;
  if (f.rec) {
    // Set whether or not the change succeeds, so the client gets the actual state back after a
    // refused edit too.
    f.rec->changed |= CH_TOUCHED;
    Where w{};
    if (locate(f, &w)) {
      try {
        ok = apply(*f.rec, w, text);
      } catch (...) {
        ok = false;
      }
    }
  }
  // An unknown handle is answered with failure and owner 0.
  reply_set(reply, ok, f.rec ? f.rec->owner : 0);
}

}  // namespace

void varinfo_set_value() {
  edit(KWO_OPS_RSP_VAR_VALUE_SET, [](Rec &r, Where &w, std::string &text) {
    // The variable may have changed type since it was listed; text entered for the old type is
    // then refused.
    if (!KWO_TypeIDEUserEditFunc(r.type) || (w.cell->flags & VAR_CONSTANT) || w.cell->type != r.type) return false;
    void *at = w.data;
    // Writes the displayed element, or element 0 of an array without a display index.
    if (r.has_index && is_array(w.cell)) at = static_cast<UCHAR *>(w.data) + element_offset(w.cell, r.index);
    return KWO_ConvertFromIDEString(text.data(), 0, w.cell->type, static_cast<KWO_ALLTYPES *>(at)) != 0;
  });
}

void varinfo_set_display_index() {
  edit(KWO_OPS_RSP_VAR_DISP_IDX_SET, [](Rec &r, Where &w, std::string &text) {
    int n = 0;
    int64_t idx[8] = {};
    if (!parse_index(text, &n, idx) || n == 0 || !is_array(w.cell)) return false;
    if (n == 1 && w.cell->value.arr->n_dim > 1) {
      // One index on a multi-dimensional array: one per dimension.
      int nd = 0;
      KWO_MEMINT subs[8] = {};
      // The bound is tested before the conversion to one index per dimension.
      if (idx[0] >= w.cell->value.arr->n_elts || !KWO_VarArrayIndicesFrom1D(w.cell, idx[0], &nd, subs)) return false;
      n = nd;
      for (int i = 0; i < nd && i < 8; i++) idx[i] = subs[i];
    }
    if (!index_ok(w.cell, n, idx)) return false;
    bool zero = true;
    for (int i = 0; i < n; i++) zero = zero && idx[i] == 0;
    // Element 0 is what refresh describes without an index anyway.
    r.has_index = !zero;  // all zero removes the display index
    for (int i = 0; i < 8; i++) r.index[i] = i < n ? idx[i] : 0;
    return true;
  });
}

}  // namespace opserver
