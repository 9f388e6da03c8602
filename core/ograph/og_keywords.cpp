// The keyword machinery of the object-graphics classes: one table per class
// built from keyword lists, processing into a record of variables, the
// setters and getters run in list order, the ALL structure, and the
// collect-then-raise handling of refused keywords.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/ograph.h"
#include "og_util.h"

// A table is made from its keyword lists when first used: the classes make
// some hundred tables at start-up, most of which a session never uses.
struct KWO_OG_TABLE_s {
  std::string name;
  std::vector<const KWO_OG_PROP *> lists;  // the class's keyword lists (static arrays)
  bool built = false;
  std::vector<const KWO_OG_PROP *> props;  // slot index -> keyword record
  std::vector<KWO_KWDEF> in;               // sorted, null-terminated
  std::vector<KWO_KWDEF> out;
};

namespace {

void build(KWO_OG_TABLE_s *t);

// The table, built from its lists at its first use.
const KWO_OG_TABLE_s *ready(const KWO_OG_TABLE *t) {
  if (!t->built) build(const_cast<KWO_OG_TABLE_s *>(t));
  return t;
}

KWO_KWDEF entry(const char *name, unsigned short mask, unsigned short flags, size_t slot) {
  size_t base = offsetof(KWO_OG_KWREC, slot) + slot * sizeof(KWO_OG_SLOT);
  return KWO_KWDEF{name, 0, mask, flags, reinterpret_cast<int *>(base + offsetof(KWO_OG_SLOT, given)),
                   reinterpret_cast<char *>(base + offsetof(KWO_OG_SLOT, var))};
}

// A keyword's first eight characters as one number that orders like strcmp
// (zeros past its end), with the keyword for what follows.
struct SortKey {
  uint64_t head;
  const char *keyword;
  uint32_t at;
};

// strcmp(a, b) < 0, mostly without calling it: std::sort gets the same
// answers, so it arranges the table (ties too) as it would by strcmp.
bool key_less(const SortKey &a, const SortKey &b) {
  if (a.head != b.head) return a.head < b.head;
  if ((a.head & 0xFF) == 0) return false;  // both end within the head: equal
  return std::strcmp(a.keyword + 8, b.keyword + 8) < 0;
}

uint64_t head_of(const char *s, size_t len) {
  if (len >= 8) {
    uint64_t h;
    std::memcpy(&h, s, 8);
    return __builtin_bswap64(h);
  }
  uint64_t h = 0;
  for (size_t i = 0; i < 8; ++i) h = (h << 8) | (i < len ? static_cast<unsigned char>(s[i]) : 0u);
  return h;
}

// A hash of a keyword from its head and length (a collision only costs a compare).
uint32_t hash_of(uint64_t head, size_t len) {
  return static_cast<uint32_t>(((head ^ (head >> 29)) + len) * 0x9E3779B97F4A7C15ull >> 32);
}

// The keywords taken into a table being made: the masks of all its records
// of one keyword together, since a new record is a repeat when any of them
// shares a mask bit with it.
struct Seen {
  const char *keyword;
  uint32_t hash;
  unsigned short mask;
};

int slot_of(const KWO_OG_TABLE *table, const KWO_OG_PROP *p) {
  const KWO_OG_TABLE_s *t = ready(table);
  for (size_t i = 0; i < t->props.size(); i++)
    if (t->props[i] == p) return static_cast<int>(i);
  return -1;
}

int slot_by_name(const KWO_OG_TABLE *table, const char *kw, unsigned short mask) {
  const KWO_OG_TABLE_s *t = ready(table);
  for (size_t i = 0; i < t->props.size(); i++)
    if ((t->props[i]->mask & mask) && std::strcmp(t->props[i]->keyword, kw) == 0) return static_cast<int>(i);
  return -1;
}

void build(KWO_OG_TABLE_s *t) {
  t->built = true;
  const std::vector<const KWO_OG_PROP *> &lists = t->lists;
  const int n = static_cast<int>(lists.size());
  size_t total = 0;
  for (int l = 0; l < n; l++)
    for (const KWO_OG_PROP *p = lists[l]; p && p->keyword; p++) total++;
  size_t size = 64;
  while (size < 2 * total) size *= 2;
  std::vector<Seen> seen(size, Seen{nullptr, 0, 0});
  std::vector<uint64_t> heads;  // by slot
  heads.reserve(total);
  t->props.reserve(total);
  for (int l = 0; l < n; l++)
    for (const KWO_OG_PROP *p = lists[l]; p && p->keyword; p++) {
      // A subclass list may name a keyword of its superclass again; the first one serves.
      const size_t len = std::strlen(p->keyword);
      const uint64_t head = head_of(p->keyword, len);
      const uint32_t h = hash_of(head, len);
      size_t i = h & (size - 1);
      while (seen[i].keyword && (seen[i].hash != h || std::strcmp(seen[i].keyword, p->keyword) != 0))
        i = (i + 1) & (size - 1);
      if (!seen[i].keyword) seen[i] = Seen{p->keyword, h, 0};
      if (seen[i].mask & p->mask) continue;
      seen[i].mask |= p->mask;
      t->props.push_back(p);
      heads.push_back(head);
    }
  if (t->props.size() > KWO_OG_MAXKW) KWO_Message(KWO_M_GENERIC, MSG_EXIT, "object-graphics keyword table too large");
  // Both lists sorted by keyword and null-terminated. The keys go to the sort
  // in the order the entries are listed: slot by slot, and a slot's GET
  // entry before its GETIN one.
  const std::vector<const KWO_OG_PROP *> &props = t->props;
  std::vector<SortKey> keys(2 * props.size());
  size_t m = 0;
  for (size_t i = 0; i < props.size(); i++)
    if (props[i]->mask & (KWO_OG_INIT | KWO_OG_SET)) keys[m++] = SortKey{heads[i], props[i]->keyword, static_cast<uint32_t>(i)};
  std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(m), key_less);
  t->in.resize(m + 1);  // the last one stays empty
  for (size_t j = 0; j < m; j++) {
    const SortKey &k = keys[j];
    t->in[j] = entry(k.keyword, props[k.at]->mask & (KWO_OG_INIT | KWO_OG_SET), KWO_KWF_INPUT_VAR, k.at);
  }
  m = 0;
  for (size_t i = 0; i < props.size(); i++) {
    const uint32_t at = static_cast<uint32_t>(2 * i);
    if (props[i]->mask & KWO_OG_GET) keys[m++] = SortKey{heads[i], props[i]->keyword, at};
    if (props[i]->mask & KWO_OG_GETIN) keys[m++] = SortKey{heads[i], props[i]->keyword, at + 1};
  }
  std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(m), key_less);
  t->out.resize(m + 1);
  for (size_t j = 0; j < m; j++) {
    const SortKey &k = keys[j];
    t->out[j] = entry(k.keyword, KWO_OG_GET, (k.at & 1) ? KWO_KWF_INPUT_VAR : KWO_KWF_OUTPUT, k.at / 2);
  }
}

}  // namespace

extern "C" {

KWO_OG_TABLE *KWO_ogTableMake(const char *name, const KWO_OG_PROP *const *lists, int n) {
  auto *t = new KWO_OG_TABLE_s;
  t->name = name ? name : "";
  t->lists.assign(lists, lists + (n > 0 ? n : 0));
  return t;
}

int KWO_ogKwProcess(KWO_OG_CALL *call, const KWO_OG_TABLE *t, int argc, KWO_VARIABLE *argv[], char *argk, int mask,
                    KWO_VARIABLE *plain[]) {
  // Object-graphics state lives on the interpreter thread, without locks.
  assert(KWO_ThreadIsMain());
  t = ready(t);
  call->table = t;
  call->mask = mask;
  std::memset(&call->rec, 0, sizeof call->rec);
  KWO_KWDEF *defs = const_cast<KWO_KWDEF *>(mask == KWO_OG_GET ? t->out.data() : t->in.data());
  return KWO_KWProcessByOffset(argc, argv, argk, defs, plain, mask, &call->rec);
}

void KWO_ogKwDone(KWO_OG_CALL *call) {
  if (call && call->rec.free_required) {
    call->rec.free_required = 0;
    KWO_KWFree();
  }
}

KWO_VARIABLE *KWO_ogKw(KWO_OG_CALL *call, const char *kw) {
  if (!call->table) return nullptr;
  unsigned short m = call->mask == KWO_OG_GET ? (KWO_OG_GET | KWO_OG_GETIN) : static_cast<unsigned short>(call->mask);
  int i = slot_by_name(call->table, kw, m);
  if (i < 0 || !call->rec.slot[i].given) return nullptr;
  return call->rec.slot[i].var;
}

int KWO_ogKwSet(KWO_OG_CALL *call, const char *kw) {
  KWO_VARIABLE *v = KWO_ogKw(call, kw);
  if (!v || v->type == TYP_UNDEFINED) return 0;
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, TYP_LONG64);
  KWO_LONG64 x = (t->flags & VAR_ARRAY) ? reinterpret_cast<KWO_LONG64 *>(t->value.arr->data)[0] : t->value.l64;
  if (t != v) KWO_Deltmp(t);
  return x != 0;
}

void KWO_ogApply(KWO_OG_CALL *call, KWO_HEAPVAR *self, const KWO_OG_PROP *props) {
  for (const KWO_OG_PROP *p = props; p && p->keyword; p++) {
    if (!(p->mask & call->mask) || !p->set) continue;
    int i = slot_of(call->table, p);
    if (i < 0 || !call->rec.slot[i].given || !call->rec.slot[i].var) continue;
    p->set(self, call->rec.slot[i].var, call);
  }
}

void KWO_ogAnswer(KWO_OG_CALL *call, KWO_HEAPVAR *self, const KWO_OG_PROP *props) {
  for (const KWO_OG_PROP *p = props; p && p->keyword; p++) {
    if (!(p->mask & KWO_OG_GET) || !p->get) continue;
    int i = slot_of(call->table, p);
    if (i < 0 || !call->rec.slot[i].given || !call->rec.slot[i].var) continue;
    KWO_VARIABLE *out = call->rec.slot[i].var;
    KWO_VARIABLE *v = p->get(self, out, call);
    if (v) KWO_VarCopy(v, out);
  }
}

KWO_VARIABLE *KWO_ogAll(KWO_OG_CALL *call, KWO_HEAPVAR *self, const char *const *tags) {
  std::vector<KWO_VARIABLE *> values;
  std::vector<KWO_IDENT *> names;
  struct Guard {
    std::vector<KWO_VARIABLE *> *v;
    ~Guard() {
      for (KWO_VARIABLE *x : *v) KWO_Deltmp(x);
    }
  } guard{&values};
  for (const char *const *t = tags; *t; t++) {
    int i = slot_by_name(call->table, *t, KWO_OG_GET);
    if (i < 0 || !call->table->props[i]->get) continue;
    KWO_VARIABLE *v = call->table->props[i]->get(self, nullptr, call);
    if (!v) continue;
    values.push_back(v);
    names.push_back(KWO_IdentHash(*t, 0, 0, MSG_LONGJMP, nullptr));
  }
  KWO_VARIABLE *r = KWO_StructBuildFromValues(values.data(), static_cast<int>(values.size()), nullptr, names.data(),
                                              static_cast<int>(values.size()), 0, 1);
  return r;
}

void KWO_ogRefuse(KWO_OG_CALL *call, int code, const char *arg) {
  if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
  std::memset(&call->errstate, 0, sizeof call->errstate);
  KWO_MessageSyscode2(code, 0, 0, MSG_SUPPRESS, &call->errstate, arg ? arg : "");
  call->error = 1;
}

void KWO_ogRaise(KWO_OG_CALL *call, int action) {
  if (!call->error || action == MSG_SUPPRESS) return;
  call->error = 0;
  KWO_MessageThrowErrstate(action, &call->errstate);
}

namespace {

// Tag places found by name, remembered per (definition, tag text): a draw
// reads dozens of tags of every graphic, and a class chain has a hundred
// tags to scan. A hit is checked against the definition's own tag name, so a
// reused text buffer or definition can never answer a wrong place.
struct TagMemo {
  const KWO_STRUCTDEF *def;
  const char *tag;
  int index;
};
TagMemo g_tag_memo[4096];

}  // namespace

void *KWO_ogTag(KWO_HEAPVAR *self, const char *tag) {
  KWO_STRUCTDEF *def = self->value.value.s.sdef;
  const size_t h = ((reinterpret_cast<uintptr_t>(def) >> 4) ^ (reinterpret_cast<uintptr_t>(tag) >> 1) * 2654435761u) & 4095;
  TagMemo &m = g_tag_memo[h];
  if (m.def == def && m.tag == tag && m.index < def->ntags && std::strcmp(def->tags[m.index].id->name, tag) == 0)
    return self->value.value.s.arr->data + def->tags[m.index].offset;
  if (KWO_IDENT *id = KWO_IdentHash(tag, 0, KWO_IDENT_FIND, MSG_RET, nullptr))
    for (int i = 0; i < def->ntags; i++)
      if (def->tags[i].id == id) {
        m = {def, tag, i};
        return self->value.value.s.arr->data + def->tags[i].offset;
      }
  KWO_MEMINT off = KWO_StructTagInfoByName(def, tag, MSG_LONGJMP, nullptr);  // raises the message
  return self->value.value.s.arr->data + off;
}

}  // extern "C"

namespace og {

void *tag_find(KWO_HEAPVAR *hv, Tag &t) {
  void *at = KWO_ogTag(hv, t.name);
  const KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  if (!t.id) t.id = KWO_IdentHash(t.name, 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  for (int32_t i = 0; t.id && i < def->ntags; i++)
    if (def->tags[i].id == t.id) {
      t.def = def;
      t.index = i;
      break;
    }
  return at;
}

}  // namespace og

extern "C" {

KWO_HEAPVAR *KWO_ogObject(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && (hv->flags & KWO_HV_OBJECT) ? hv : nullptr;
}

namespace {

// Class names asked for by text, their identifiers remembered per text: a
// draw asks a few times per graphic whether it or its destination is of a
// class. A hit is checked against the identifier's own name.
struct ClassMemo {
  const char *text;
  KWO_IDENT *id;
};
ClassMemo g_class_memo[256];

KWO_IDENT *class_ident(const char *cls) {
  ClassMemo &m = g_class_memo[(reinterpret_cast<uintptr_t>(cls) >> 3) & 255];
  if (m.text == cls && m.id && strcasecmp(m.id->name, cls) == 0) return m.id;
  const int n = static_cast<int>(std::strlen(cls));
  KWO_IDENT *id = n > 0 ? KWO_IdentHash(cls, n, KWO_IDENT_FIND | KWO_IDENT_UPCASE, MSG_RET, nullptr) : nullptr;
  if (id) m = {cls, id};
  return id;
}

}  // namespace

int KWO_ogIsA(KWO_HVID id, const char *cls) {
  KWO_HEAPVAR *hv = KWO_ogObject(id);
  if (!hv || !cls) return 0;
  KWO_OBJDEF *def = KWO_ObjClassOf(hv);
  if (!def) return 0;
  KWO_IDENT *name = class_ident(cls);
  return name ? KWO_ObjContainsClassByID(def, name, MSG_RET) : 0;
}

KWO_HVID KWO_ogLive(KWO_HVID id, const char *cls) {
  if (cls) return KWO_ogIsA(id, cls) ? id : 0;
  return KWO_ogObject(id) ? id : 0;
}

int KWO_ogLiveRefs(KWO_VARIABLE *refs) {
  if (!refs || refs->type != TYP_OBJREF) return 0;
  KWO_HVID *ids = &refs->value.hvid;
  KWO_MEMINT n = 1;
  if (refs->flags & VAR_ARRAY) {
    ids = reinterpret_cast<KWO_HVID *>(refs->value.arr->data);
    n = refs->value.arr->n_elts;
  }
  int cleared = 0;
  for (KWO_MEMINT i = 0; i < n; i++)
    if (ids[i] && !KWO_ogObject(ids[i])) {
      ids[i] = 0;
      cleared++;
    }
  return cleared;
}

KWO_HEAPVAR *KWO_ogSelf(KWO_VARIABLE *self) {
  KWO_HVID id = self && self->type == TYP_OBJREF && !(self->flags & VAR_ARRAY) ? self->value.hvid : 0;
  return KWO_ObjValidate(id, MSG_LONGJMP);
}

const char *KWO_ogText(const KWO_STRING *s) { return s && s->slen > 0 && s->s ? s->s : ""; }

void KWO_ogStoreText(KWO_STRING *field, const char *text) {
  std::string copy = text ? text : "";  // the text may be the field's own
  KWO_StrDelete(field, 1);
  if (!copy.empty()) KWO_StrStore(field, copy.c_str());
}

void KWO_ogSetRef(KWO_HVID *field, KWO_HVID id) {
  KWO_HVID old = *field;
  if (id) KWO_HeapIncrRefCount(&id, 1);
  *field = id;
  if (old) KWO_HeapDecrRefCount(&old, 1);
}

void KWO_ogAddMethods(KWO_SYSFUN_DEF2 *defs, int is_function, int n) {
  // Kept across session resets like the routines of the core.
  for (int i = 0; i < n; i++) defs[i].flags |= KWO_SYSFUN_DEF_F_BUILTIN;
  KWO_SysRtnAdd(defs, is_function, n);
}

}  // extern "C"

bool og::table_takes(const KWO_OG_TABLE *table, const char *kw, int mask) {
  const KWO_OG_TABLE_s *t = ready(table);
  size_t n = std::strlen(kw);
  const std::vector<KWO_KWDEF> &defs = mask == KWO_OG_GET ? t->out : t->in;
  for (const KWO_KWDEF &d : defs)
    if (d.keyword && (d.mask & mask) && std::strncmp(d.keyword, kw, n) == 0) return true;
  return false;
}
