// The debugger view of the interpreter: for every frame of the call stack
// and for the system variables, a list of variable records (name, type,
// dimensions, attributes, a one-line value text) with children for
// structure fields and for the heap variable a pointer or object refers to.
// Each refresh keeps the records that still describe the same variables and
// sets change bits on what differs, so that clients transfer only changes.
// Record ids come from a counter and are never reused: a stale id from a
// client names no record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "ips_frames.h"
#include "ips_internal.h"
#include "ips_pipe.h"
#include "kwo.h"

namespace ips {

namespace {

int64_t g_next_record_id = 1;
// Shared hand-over buffer between the output callback and the describing functions. Those clear it
// before printing, so text from an earlier variable cannot show up under the next one.
std::string g_capture;

// Installed as an output function through KWO_ToutPushEx. Each non-empty piece overwrites the one
// before, so the last one wins, cut to 255 characters. strnlen bounds the read by len and also
// stops at an embedded null byte.
void capture(uint32_t, const char *text, uint32_t len) {
  if (!text || !len) return;
  std::string line(text, strnlen(text, len));
  if (line.empty()) return;
  g_capture = line.substr(0, 255);
}

// One-line value description of a cell and its data (the core's HELP line).
std::string describe(KWO_VARIABLE *cell, void *data) {
  g_capture.clear();
  int flags = (cell->type == TYP_POINTER || cell->type == TYP_OBJREF) ? 0 : KWO_HELP_PF_FULL;
  try {
    KWO_HelpItem(flags, 0, cell, data, nullptr, 1);
    KWO_Tout(2, nullptr, 0);
  } catch (...) {
  }
  return g_capture;
}

bool is_array(const KWO_VARIABLE *v) { return v->flags & VAR_ARRAY; }
// Array data lies in a separate block, scalar data in the cell itself. For an array the result is
// the address of its first element. This suits variables only: for a structure field the data is
// found from the tag offset instead.
void *data_of(KWO_VARIABLE *v) { return is_array(v) && v->value.arr ? static_cast<void *>(v->value.arr->data) : &v->value; }

char *dup(const char *s) { return s ? strdup(s) : nullptr; }
bool same_text(const char *a, const char *b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }

// Builds the attribute byte. The low three bits come from the caller: 0x01 parameter, 0x02
// constant, 0x04 has a container. 0x08 is added when the type can be edited and the constant bit
// is clear, 0x10 for arrays. A local, non-constant array of three elements of an editable type
// gets 0x08 + 0x10 = 0x18.
uint8_t attributes(KWO_VARIABLE *cell, uint8_t given) {
  uint8_t a = given & 0x07;
  if (KWO_TypeIDEUserEditFunc(cell->type) && !(a & 0x02)) a |= 0x08;
  if (is_array(cell) && cell->value.arr) {
    KWO_MEMINT n = cell->value.arr->n_elts;
    // A one-element array still counts as an array, but a single structure does not.
    if (n > 1 || (n == 1 && cell->type != TYP_STRUCT)) a |= 0x10;
  }
  return a;
}

KWO_STRUCTDEF *struct_def(KWO_VARIABLE *cell) {
  return cell->type == TYP_STRUCT ? cell->value.s.sdef : nullptr;
}

// A record as this file allocates it: the public record followed by a key of
// what its value text and first-element text were made from. Describing a
// value through the HELP printer is the dear part of a refresh (several
// hundred system variables per command), so a record whose key still matches
// keeps its texts. The key holds everything those texts depend on for plain
// values: type, flags, dimensions and the scalar or first element (string
// contents included). Structures, pointers, object references and file
// variables have no key and are always described.
struct Record {
  IPS_VAR_INFO info;  // first, so that free_var_info's free() releases the whole record
  uint16_t keyLen;    // 0: no key
  unsigned char key[222];
};
static_assert(std::is_standard_layout_v<Record>);

Record *record_of(IPS_VAR_INFO *r) { return reinterpret_cast<Record *>(r); }

struct Key {
  unsigned char b[sizeof Record::key];
  size_t n = 0;
  // Appends or refuses as a whole. After a refusal the key is incomplete and make_key returns
  // false, so a value too large for the buffer, such as a long string, is simply described each
  // time.
  bool put(const void *p, size_t len) {
    if (len > sizeof b - n) return false;
    // An empty string may come with a null pointer, which memcpy must not be given even for a
    // length of zero.
    if (len) std::memcpy(b + n, p, len);
    n += len;
    return true;
  }
};

// Builds the key of a cell; false when the cell's texts must be made afresh.
bool make_key(KWO_VARIABLE *cell, void *data, Key *k) {
  if (cell->flags & VAR_FILE) return false;
  int type = cell->type;
  size_t esz = pipe_elt_size(type);
  if (type != TYP_UNDEFINED && esz == 0) return false;
  if (!k->put(&cell->type, sizeof cell->type) || !k->put(&cell->flags, sizeof cell->flags)) return false;
  if (is_array(cell)) {
    const KWO_ARRAY *a = cell->value.arr;
    if (!a || !data || a->n_elts < 1) return false;
    if (!k->put(&a->n_dim, sizeof a->n_dim) || !k->put(&a->n_elts, sizeof a->n_elts) ||
        !k->put(a->dim, sizeof a->dim[0] * std::min<size_t>(a->n_dim, KWO_MAX_ARRAY_DIM)))
      return false;
  } else if (type == TYP_UNDEFINED) {
    return true;
  }
  if (!data) return false;
  if (type == TYP_STRING) {
    const auto *str = static_cast<const KWO_STRING *>(data);
    // The length goes in ahead of the characters, and a missing buffer or non-positive length
    // counts as zero.
    int32_t len = str->slen > 0 && str->s ? str->slen : 0;
    return k->put(&len, sizeof len) && k->put(str->s, static_cast<size_t>(len));
  }
  return k->put(data, esz);
}

// A length of zero never matches, so a record without a key is described again on each refresh.
bool key_matches(IPS_VAR_INFO *r, const Key &k) {
  Record *rec = record_of(r);
  return rec->keyLen && rec->keyLen == k.n && std::memcmp(rec->key, k.b, k.n) == 0;
}

// A null k erases the old key, which matters when a variable changes kind and back. If an integer
// 5 became a pointer and then 5 again, a leftover key would match while the record still held the
// pointer's text.
void store_key(IPS_VAR_INFO *r, const Key *k) {
  Record *rec = record_of(r);
  rec->keyLen = k ? static_cast<uint16_t>(k->n) : 0;
  if (k) std::memcpy(rec->key, k->b, k->n);
}

bool create_children(IPS_VAR_INFO *r, KWO_VARIABLE *cell, void *data, int depth);
void refresh(IPS_VAR_INFO *r, KWO_VARIABLE *cell, void *data, uint8_t given, const char *name, const char *container,
             int depth, KWO_HEAPVAR *heap);

// Presents the first element as a scalar by copying its bytes into a temporary cell. The copy is
// shallow: a string's characters still belong to the array, so the temporary must not be freed as
// a variable.
std::string first_element(KWO_VARIABLE *cell, void *data) {
  KWO_VARIABLE one{};
  one.type = cell->type;
  std::memcpy(&one.value, data, pipe_elt_size(cell->type) ? pipe_elt_size(cell->type) : 0);
  return describe(&one, &one.value);
}

// Makes a record together with its children, or returns null when the record itself cannot be
// allocated. With heap set, the record stands for a heap variable: it has an id instead of a name,
// and its container is the name of the heap variable's structure, if it qualifies for one.
IPS_VAR_INFO *create(int level, KWO_VARIABLE *cell, void *data, uint8_t given, const char *name,
                     const char *container, int depth, KWO_HEAPVAR *heap) {
  auto *rec = static_cast<Record *>(std::calloc(1, sizeof(Record)));
  if (!rec) return nullptr;
  IPS_VAR_INFO *r = &rec->info;
  r->id = g_next_record_id++;
  r->level = level;
  // A new record must be sent, so it starts out marked. If it has children, 0x06 is added below.
  r->changed = 0x01;
  r->type = cell->type;
  r->ndims = is_array(cell) && cell->value.arr ? cell->value.arr->n_dim : 0;
  r->attr = attributes(cell, static_cast<uint8_t>(given | (container ? 0x04 : 0)));
  if (heap) {
    r->isHeap = 1;
    r->heapId = heap->id;
    KWO_STRUCTDEF *sd = (heap->flags & 0x4) ? struct_def(&heap->value) : nullptr;
    r->containerName = sd && sd->id ? dup(sd->id->name) : nullptr;
  } else {
    r->name = dup(name);
    r->containerName = dup(container);
  }
  std::snprintf(r->valueText, sizeof r->valueText, "%s", describe(cell, data).c_str());
  if (r->ndims > 0 && r->type != TYP_STRUCT) r->displayValue = dup(first_element(cell, data).c_str());
  Key key;
  store_key(r, make_key(cell, data, &key) ? &key : nullptr);
  if (!(cell->flags & VAR_FILE) && (cell->type == TYP_STRUCT || ((cell->type == TYP_POINTER || cell->type == TYP_OBJREF) && !is_array(cell)))) {
    create_children(r, cell, data, depth);
    if (r->childCount) r->changed |= 0x06;
  }
  return r;
}

// The id is read from data, not from the cell, because for a structure field the cell is only the
// tag's descriptor and the value lies in the structure's storage. A zero id, an id that is no
// longer found and an array of pointers all give null.
KWO_HEAPVAR *heap_target(KWO_VARIABLE *cell, void *data) {
  if (!data || is_array(cell)) return nullptr;
  KWO_HVID id = *static_cast<KWO_HVID *>(data);
  return id ? KWO_HeapVarHashFind(id) : nullptr;
}

// Returns false only when memory runs out. Both callers ignore the result, since childCount then
// stays 0 and the next refresh sees the difference from desired_children and tries again.
bool create_children(IPS_VAR_INFO *r, KWO_VARIABLE *cell, void *data, int depth) {
  // depth counts steps through heap variables, not nested structures, and so ends cyclic pointer
  // chains. A variable at depth 0 can show heap records at depths 1, 2 and 3; the one at depth 3
  // gets no children.
  if (depth >= 3) return true;
  if (cell->type == TYP_POINTER || cell->type == TYP_OBJREF) {
    KWO_HEAPVAR *h = heap_target(cell, data);
    if (!h) return true;
    r->firstChild = create(r->level, &h->value, data_of(&h->value), r->attr & 0x02, nullptr, nullptr, depth + 1, h);
    r->childCount = r->firstChild ? 1 : 0;
    return r->firstChild != nullptr;
  }
  KWO_STRUCTDEF *sd = struct_def(cell);
  if (!sd || !data) return true;
  // Appending through link keeps the records in tag order. refresh and varinfo_apply_edit depend
  // on this, as they pair the nth child with the nth tag.
  IPS_VAR_INFO **link = &r->firstChild;
  for (int i = 0; i < sd->ntags; i++) {
    KWO_STRUCTDEF_TAG &t = sd->tags[i];
    KWO_VARIABLE *fc = &t.var;
    UCHAR *fd = static_cast<UCHAR *>(data) + t.offset;
    void *fdata = is_array(fc) ? static_cast<void *>(fd) : static_cast<void *>(fd);
    // The constant bit is handed down, so fields of a constant structure are not offered for
    // editing. depth stays the same because no heap variable is entered.
    IPS_VAR_INFO *c = create(r->level, fc, fdata, r->attr & 0x02, t.id ? t.id->name : "", nullptr, depth, nullptr);
    if (!c) {
      free_var_info(r->firstChild);
      r->firstChild = nullptr;
      r->childCount = 0;
      return false;
    }
    *link = c;
    link = &c->next;
  }
  r->childCount = sd->ntags;
  return true;
}

// Says how many children a variable should have now. refresh compares this with childCount to
// choose between updating the child records in place and building them anew.
int desired_children(KWO_VARIABLE *cell, void *data) {
  if (cell->flags & VAR_FILE) return 0;
  if (cell->type == TYP_STRUCT) {
    KWO_STRUCTDEF *sd = struct_def(cell);
    if (!sd) return 0;
    if (is_array(cell) && cell->value.arr && cell->value.arr->n_elts > 1) return 0;
    return sd->ntags;
  }
  if ((cell->type == TYP_POINTER || cell->type == TYP_OBJREF) && !is_array(cell)) return heap_target(cell, data) ? 1 : 0;
  return 0;
}

// Brings a record up to date in place, keeping its id. Bit 0x01 marks a change in the record
// itself, 0x02 a change somewhere below it, and 0x06 a replaced set of children; a new identity
// sets 0x07.
void refresh(IPS_VAR_INFO *r, KWO_VARIABLE *cell, void *data, uint8_t given, const char *name, const char *container,
             int depth, KWO_HEAPVAR *heap) {
  // Bits from the last refresh are dropped. An edit request (0x08) becomes 0x01, so the record is
  // reported even if the edit was refused and the value is the same, and the client can put back
  // the true text.
  r->changed = (r->changed & 0x08) ? 0x01 : 0;
  uint8_t nd = is_array(cell) && cell->value.arr ? cell->value.arr->n_dim : 0;
  uint8_t at = attributes(cell, static_cast<uint8_t>(given | (container ? 0x04 : 0)));
  if (nd != r->ndims || cell->type != r->type || at != r->attr) {
    r->ndims = nd;
    r->type = cell->type;
    r->attr = at;
    r->changed |= 0x01;
  }
  if (heap) {
    KWO_STRUCTDEF *sd = (heap->flags & 0x4) ? struct_def(&heap->value) : nullptr;
    const char *cls = sd && sd->id ? sd->id->name : nullptr;
    // A pointer redirected from one live heap variable to another keeps its child record. The
    // child takes the new heap id here and is marked as changed throughout.
    if (heap->id != r->heapId || !same_text(cls, r->containerName)) {
      r->heapId = heap->id;
      std::free(r->containerName);
      r->containerName = dup(cls);
      r->changed |= 0x07;
    }
  } else {
    if (!same_text(container, r->containerName)) {
      std::free(r->containerName);
      r->containerName = dup(container);
      r->changed |= 0x01;
    }
    if (!same_text(name, r->name)) {
      std::free(r->name);
      r->name = dup(name);
      r->changed |= 0x07;
    }
  }
  Key key;
  bool keyed = make_key(cell, data, &key);
  // The texts are rebuilt only on a mismatch. Type and flags are part of the key, so a variable
  // that turned from array into scalar always gets here and loses its first-element text below.
  if (!keyed || !key_matches(r, key)) {
    std::string text = describe(cell, data);
    if (text != r->valueText) {
      std::snprintf(r->valueText, sizeof r->valueText, "%s", text.c_str());
      r->changed |= 0x01;
    }
    if (r->ndims > 0 && r->type != TYP_STRUCT) {
      std::string first = first_element(cell, data);
      if (!r->displayValue || first != r->displayValue) {
        std::free(r->displayValue);
        r->displayValue = dup(first.c_str());
        r->changed |= 0x01;
      }
    } else if (r->displayValue) {
      std::free(r->displayValue);
      r->displayValue = nullptr;
      r->changed |= 0x01;
    }
    store_key(r, keyed ? &key : nullptr);
  }
  int want = desired_children(cell, data);
  // Covers a pointer that became null or valid, and a structure whose number of tags changed. At
  // the depth limit want can differ from the count on each refresh; create_children then adds
  // nothing and no bit is set.
  if (want != r->childCount) {
    if (r->firstChild) r->changed |= 0x06;
    free_var_info(r->firstChild);
    r->firstChild = nullptr;
    r->childCount = 0;
    if (want) {
      create_children(r, cell, data, depth);
      if (r->childCount) r->changed |= 0x06;
    }
    return;
  }
  if (!r->firstChild) return;
  if (cell->type == TYP_POINTER || cell->type == TYP_OBJREF) {
    KWO_HEAPVAR *h = heap_target(cell, data);
    if (h) refresh(r->firstChild, &h->value, data_of(&h->value), r->attr & 0x02, nullptr, nullptr, depth + 1, h);
    // Child changes travel upward one parent at a time, so a client can skip a whole subtree whose
    // top record has no bits set.
    if (r->firstChild->changed) r->changed |= 0x02;
    return;
  }
  KWO_STRUCTDEF *sd = struct_def(cell);
  IPS_VAR_INFO *c = r->firstChild;
  // If the structure now has another definition with the same number of tags, the records are
  // reused by position, and the name comparison in the nested call marks the renamed fields.
  for (int i = 0; sd && c && i < sd->ntags; i++, c = c->next) {
    KWO_STRUCTDEF_TAG &t = sd->tags[i];
    refresh(c, &t.var, static_cast<UCHAR *>(data) + t.offset, r->attr & 0x02, t.id ? t.id->name : "", nullptr, depth,
            nullptr);
    if (c->changed) r->changed |= 0x02;
  }
}

// Merges one variable into a scope's list at the cursor.
struct Cursor {
  IPS_VAR_INFO **head;
  IPS_VAR_INFO *prev = nullptr;
  IPS_VAR_INFO *cur = nullptr;
  bool changed = false;
  bool failed = false;
};

// One step of a sorted merge, to be called with names in ascending strcmp order. With old records
// A, C, D and variables A, B, D: A is refreshed, B is inserted before C, then D drops C and is
// refreshed. Names out of order would cost live variables their records and ids.
void merge(Cursor &k, int level, KWO_VARIABLE *cell, void *data, bool param, const char *name, const char *container) {
  uint8_t given = static_cast<uint8_t>(((cell->flags & VAR_CONSTANT) ? 0x02 : 0) | (param ? 0x01 : 0));
  for (;;) {
    // At the end of the old list the result is -1, which leads to the insertion below.
    int cmp = k.cur ? std::strcmp(name, k.cur->name ? k.cur->name : "") : -1;
    if (k.cur && cmp == 0) {
      refresh(k.cur, cell, data, given, name, container, 0, nullptr);
      if (k.cur->changed) k.changed = true;
      k.prev = k.cur;
      k.cur = k.cur->next;
      return;
    }
    k.changed = true;
    if (k.cur && cmp > 0) {  // the old record's variable is gone
      IPS_VAR_INFO *gone = k.cur;
      k.cur = gone->next;
      (k.prev ? k.prev->next : *k.head) = k.cur;
      // Cut from the list first, so that freeing it does not reach the records that follow.
      gone->next = nullptr;
      free_var_info(gone);
      continue;
    }
    IPS_VAR_INFO *r = create(level, cell, data, given, name, container, 0, nullptr);
    if (!r) {
      k.failed = true;
      return;
    }
    r->next = k.cur;
    (k.prev ? k.prev->next : *k.head) = r;
    k.prev = r;
    return;
  }
}

// Must follow the last merge of a scope. Old records still ahead of the cursor had no matching
// variable, so the tail is cut off and freed.
void finish(Cursor &k) {
  if (k.cur) {
    k.changed = true;
    (k.prev ? k.prev->next : *k.head) = nullptr;
    free_var_info(k.cur);
    k.cur = nullptr;
  }
}

// Drops the frames from index n up. Their array entries stay allocated, and varinfo_update_stack
// zeroes them before they are used again.
void trim(IPS_INTERPRETER_STATE &st, int n) {
  if (n >= st.frameCount) return;
  for (int i = n; i < st.frameCount; i++) free_scope(&st.frames[i]);
  st.framesChanged = 1;
  st.frameCount = n;
}

}  // namespace

int stack_depth() { return KWO_DebugGetStackDepth(0) + (KWO_DebugGetStackMain() ? 1 : 0); }

// Pushes and pops capture itself, so unlike describe it can be called outside an update.
std::string varinfo_describe(KWO_VARIABLE *cell) {
  // A pointer or object reference that names a live heap variable gets the
  // short form; anything else the full one.
  bool heap = (cell->type == TYP_POINTER || cell->type == TYP_OBJREF) && !is_array(cell) &&
              KWO_HeapVarHashFind(cell->value.hvid) != nullptr;
  g_capture.clear();
  KWO_ToutPushEx(capture, 0, 1);
  try {
    KWO_HelpItem(heap ? 0 : KWO_HELP_PF_FULL, 0, cell, data_of(cell), nullptr, 1);
    KWO_Tout(2, nullptr, 0);
  } catch (...) {
  }
  KWO_ToutPop();
  return g_capture;
}

// Matches frames by level and routine name and merges each frame's variables into the kept
// records. Level 1 is the outermost frame, stored at index 0; the walk starts at the innermost and
// follows the callers.
void varinfo_update_stack(bool reset, bool lines) {
  IPS_INTERPRETER_STATE &st = *process_state();
  if (reset) trim(st, 0);
  st.framesChanged = 0;
  int depth = stack_depth();
  if (depth > st.frameCapacity) {
    // Capacity doubles until the stack fits: from an initial 64, a depth of 100 gives 128.
    int cap = st.frameCapacity > 0 ? st.frameCapacity : 64;
    while (cap < depth) cap *= 2;
    auto *nf = static_cast<IPS_SCOPE_INFO *>(std::calloc(static_cast<size_t>(cap), sizeof(IPS_SCOPE_INFO)));
    if (!nf) {
      trim(st, 0);
      return;
    }
    // The strings and record lists change owner with this byte copy, so the old array is released
    // with a plain free and its scopes are not freed.
    if (st.frameCount) std::memcpy(nf, st.frames, static_cast<size_t>(st.frameCount) * sizeof(IPS_SCOPE_INFO));
    std::free(st.frames);
    st.frames = nf;
    st.frameCapacity = cap;
    st.framesChanged = 1;
  }
  if (st.frameCount > depth) trim(st, depth);
  // Zeroed entries have no routine name, so the loop below treats them as new frames and has no
  // stale pointers to release.
  for (int i = st.frameCount; i < depth; i++) std::memset(&st.frames[i], 0, sizeof(IPS_SCOPE_INFO));
  st.frameCount = depth;
  KWO_ToutPushEx(capture, 0, 1);
  KWO_FRAME *f = KWO_DebugGetStack();
  bool failed = false;
  for (int level = depth; level >= 1 && f && !failed; level--, f = KWO_FrameCaller(f)) {
    IPS_SCOPE_INFO &s = st.frames[level - 1];
    std::string file;
    int line = 0;
    ips_frames::position(f, &file, &line);
    if (!lines) line = 0;
    const char *rname = f->routine && f->routine->name ? f->routine->name->name : "";
    s.changed = 0;
    // The same routine at the same level keeps its records, even if it is a fresh call. A
    // different routine starts with an empty list and thus new ids.
    if (s.routine && std::strcmp(s.routine, rname) == 0) {
      if (!same_text(s.file, file.empty() ? nullptr : file.c_str())) s.changed = 0x0A;
      if (s.line != line) s.changed |= 0x12;
    } else {
      free_var_info(s.records);
      s.records = nullptr;
      std::free(s.routine);
      s.routine = dup(rname);
      s.changed = 0x1F;
    }
    // Replaced only after the comparison above, which needs the old name.
    std::free(s.file);
    s.file = file.empty() ? nullptr : dup(file.c_str());
    s.line = line;
    s.level = level;
    s.count = 0;
    Cursor k{&s.records};
    k.cur = s.records;
    // A common block's name is the container of its variables.
    ips_frames::each_variable(f, [&](const ips_frames::FrameVar &v) {
      s.count++;
      merge(k, level, v.cell, data_of(v.cell), v.param, v.name, v.common);
      return !k.failed;
    });
    if (k.failed) {
      failed = true;
      break;
    }
    finish(k);
    if (k.changed) s.changed |= 0x04;
    if (s.changed) st.framesChanged = 1;
  }
  KWO_ToutPop();
  // A half-merged list would pass for vanished variables, so on failure all frames are dropped and
  // the next update builds them from nothing. This runs after the output function has been popped.
  if (failed) trim(st, 0);
}

void varinfo_update_sysvars(bool reset) {
  IPS_INTERPRETER_STATE &st = *process_state();
  IPS_SCOPE_INFO &s = st.sysvarScope;
  if (reset) {
    free_var_info(s.records);
    s.records = nullptr;
    s.count = 0;
  }
  // Level -1 marks system variables; varinfo_apply_edit uses it to choose where to look up the
  // storage.
  s.level = -1;
  st.sysvarsChanged = 0;
  s.changed = 0;
  Cursor k{&s.records};
  k.cur = s.records;
  KWO_ToutPushEx(capture, 0, 1);
  KWO_SysvarTraverse(
      [](KWO_IDENT *name, KWO_VARIABLE *var, void *data, void *user) -> int {
        auto *kc = static_cast<Cursor *>(user);
        merge(*kc, -1, var, data ? data : data_of(var), false, name->name, nullptr);
        return kc->failed ? 0 : 1;
      },
      &k);
  KWO_ToutPop();
  if (k.failed) {
    free_var_info(s.records);
    s.records = nullptr;
    s.count = 0;
    st.sysvarsChanged = 1;
    return;
  }
  finish(k);
  if (k.changed) {
    s.changed |= 0x04;
    st.sysvarsChanged = 1;
  }
  int n = 0;
  for (IPS_VAR_INFO *r = s.records; r; r = r->next) n++;
  s.count = n;
}

namespace {
// Depth-first search by id. top receives the outermost record above the hit, or the hit itself at
// the outer level, because only that record's name can be looked up in the interpreter.
IPS_VAR_INFO *find_in(IPS_VAR_INFO *r, int64_t id, IPS_VAR_INFO **top, IPS_VAR_INFO *top_now) {
  for (; r; r = r->next) {
    IPS_VAR_INFO *t = top_now ? top_now : r;
    if (r->id == id) {
      *top = t;
      return r;
    }
    if (IPS_VAR_INFO *hit = find_in(r->firstChild, id, top, t)) return hit;
  }
  return nullptr;
}

// Path of field names from top (exclusive) down to target; false when the
// target lies below a pointer or object.
bool field_path(IPS_VAR_INFO *node, IPS_VAR_INFO *target, std::vector<IPS_VAR_INFO *> *path) {
  for (IPS_VAR_INFO *c = node->firstChild; c; c = c->next) {
    if (c->isHeap) continue;
    path->push_back(c);
    if (c == target || field_path(c, target, path)) return true;
    path->pop_back();
  }
  return false;
}
}  // namespace

// Writes a client's text into the live variable. Records hold no pointer to storage, so the
// variable is looked up again by name and the field reached through tag offsets. The record's own
// text is left for the next refresh to update.
void varinfo_apply_edit(int64_t id, const char *text) {
  IPS_INTERPRETER_STATE &st = *process_state();
  IPS_VAR_INFO *top = nullptr, *rec = find_in(st.sysvarScope.records, id, &top, nullptr);
  int level = -1;
  for (int i = st.frameCount - 1; !rec && i >= 0; i--) {
    rec = find_in(st.frames[i].records, id, &top, nullptr);
    level = st.frames[i].level;
  }
  if (!rec || !top) return;
  // Set before the checks, so that a refused edit is reported back as well.
  rec->changed |= 0x08;
  if (!KWO_TypeIDEUserEditFunc(rec->type)) return;
  if (top->type != TYP_STRUCT && !KWO_TypeIDEUserEditFunc(top->type)) return;
  KWO_VARIABLE *cell = nullptr;
  UCHAR *data = nullptr;
  if (rec->level == -1) {
    KWO_SYSVAR *sv = KWO_SysvarLookupStr(top->name ? top->name : "");
    if (!sv || !sv->data) return;
    cell = &sv->variable;
    data = static_cast<UCHAR *>(sv->data);
  } else {
    int depth = stack_depth();
    if (level > depth) return;
    KWO_FRAME *f = KWO_DebugGetStack();
    // Walks from the innermost frame outward: with a depth of 5 and a record at level 3, two
    // steps.
    for (int i = 0; f && i < depth - level; i++) f = KWO_FrameCaller(f);
    if (!f || !f->routine || !top->name) return;
    cell = ips_frames::variable_named(f, top->name);
    if (!cell || (cell->flags & VAR_FILE)) return;
    data = static_cast<UCHAR *>(data_of(cell));
  }
  if (cell->flags & VAR_CONSTANT) return;
  if (rec != top) {
    std::vector<IPS_VAR_INFO *> path;
    if (!field_path(top, rec, &path)) return;
    IPS_VAR_INFO *node = top;
    for (IPS_VAR_INFO *step : path) {
      KWO_STRUCTDEF *sd = struct_def(cell);
      // The structure may have been redefined since the last refresh. The tag count here and the
      // name below must agree with the records, otherwise the offsets would lead to another field
      // and the edit is dropped.
      if (!sd || sd->ntags != node->childCount) return;
      int idx = 0;
      IPS_VAR_INFO *c = node->firstChild;
      while (c && c != step) {
        c = c->next;
        idx++;
      }
      if (!c || idx >= sd->ntags || !sd->tags[idx].id || !same_text(sd->tags[idx].id->name, step->name)) return;
      // Offsets add up over nested structures: a field at 4 inside a structure at 8 lies 12 bytes
      // from the start. cell moves along only to supply the next definition.
      data += sd->tags[idx].offset;
      cell = &sd->tags[idx].var;
      node = step;
    }
  }
  // The conversion is given a writable private copy, and a null text counts as empty.
  std::string copy = text ? text : "";
  // An emptied field stores zero in a number (the conversion would leave
  // integers and complex values as they were).
  if (copy.empty() && rec->type != TYP_STRING) {
    std::memset(data, 0, static_cast<size_t>(KWO_TypeSizeFunc(rec->type)));
    return;
  }
  KWO_ConvertFromIDEString(copy.data(), 0, rec->type, reinterpret_cast<KWO_ALLTYPES *>(data));
}

}  // namespace ips
