// The checks of the objects RESTORE made: the classes' tables of session
// tags and check functions, the one pass over a restore's objects, and the
// session tags SAVE writes as 0.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/savefile_int.h"
#include "kwo.h"
#include "kwo/objects.h"
#include "kwo/savecheck.h"
#include "kwo/structs.h"
#include "objects/heap_int.h"
#include "runtime/longjump.h"

struct KWO_SR_CHECK_s {
  struct Claim {
    KWO_HVID owner = 0;
    const char *tag = "";  // of the owner's that names it
    int counted = 0;       // references the checks account for
  };
  KWO_HEAPVAR *obj = nullptr;
  std::string why;  // of the object being checked
  std::unordered_map<KWO_HVID, Claim> claims;
};

namespace {

struct Entry {
  std::string cls;
  std::vector<std::string> session;
  KWO_SR_CHECK_FN check;
};
std::vector<Entry> g_entries;
// Classes' tags SAVE writes as 0 that their own restore sets (no check).
std::vector<Entry> g_zero_entries;

// The entries that apply to the objects of a class, worked out once a class
// (a restore of many collections meets a few classes a million times).
std::unordered_map<KWO_OBJDEF *, std::vector<size_t>> g_by_class;

const std::vector<size_t> &entries_of(KWO_OBJDEF *cls) {
  auto [it, made] = g_by_class.try_emplace(cls);
  if (made)
    for (size_t i = 0; i < g_entries.size(); i++)
      if (KWO_ObjContainsClassByStr(cls, g_entries[i].cls.c_str(), (int)g_entries[i].cls.size(), 1, MSG_RET) == 1)
        it->second.push_back(i);
  return it->second;
}

// The tag indices of a definition that hold session values (scalar 8-byte
// words only), for the entries that apply to its class.
// The indices of the entry's tags in def to out.
void add_session_indices(KWO_STRUCTDEF *def, const Entry &e, std::vector<int> *out) {
  for (const std::string &tag : e.session)
    for (int t = 0; t < def->ntags; t++) {
      const KWO_VARIABLE &tv = def->tags[t].var;
      if (tag == def->tags[t].id->name && !(tv.flags & VAR_NOT_SCALAR) &&
          (tv.type == TYP_LONG64 || tv.type == TYP_ULONG64))
        out->push_back(t);
    }
}
std::vector<int> session_indices(KWO_STRUCTDEF *def) {
  std::vector<int> out;
  if (!def || !def->object) return out;
  for (size_t e : entries_of(def->object)) add_session_indices(def, g_entries[e], &out);
  std::sort(out.begin(), out.end());
  return out;
}

std::string object_name(KWO_HEAPVAR *hv) { return KWO_HeapVarName(hv->id, 0, 1); }

// Counts every heap reference of the object's own tags.
void count_references(KWO_HEAPVAR *obj, KWO_SR_CHECK *cx) {
  KWO_STRUCTDEF *def = obj->value.value.s.sdef;
  const UCHAR *data = obj->value.value.s.arr->data;
  for (int t = 0; t < def->ntags; t++) {
    const KWO_VARIABLE &tv = def->tags[t].var;
    if (tv.type != TYP_POINTER && tv.type != TYP_OBJREF) continue;
    const KWO_MEMINT n = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
    const auto *ids = reinterpret_cast<const KWO_HVID *>(data + def->tags[t].offset);
    for (KWO_MEMINT i = 0; i < n; i++) KWO_SRCheckShare(cx, ids[i]);
  }
}

// Zeroes the session tags of the object's classes.
void clear_session_tags(KWO_HEAPVAR *obj) {
  KWO_STRUCTDEF *def = obj->value.value.s.sdef;
  UCHAR *data = obj->value.value.s.arr->data;
  for (int t : session_indices(def)) std::fill_n(data + def->tags[t].offset, sizeof(KWO_LONG64), UCHAR{0});
}

}  // namespace

extern "C" {

void KWO_SRAddClassChecks(const KWO_SR_CLASS_CHECK *entries, int n) {
  for (int i = 0; i < n; i++) {
    Entry e{entries[i].class_name, {}, entries[i].check};
    for (const char *const *t = entries[i].session_tags; t && *t; t++) e.session.emplace_back(*t);
    g_entries.push_back(std::move(e));
  }
  g_by_class.clear();
}

void KWO_SRAddSavedAsZero(const char *class_name, const char *const *tags) {
  Entry e{class_name, {}, nullptr};
  for (const char *const *t = tags; t && *t; t++) e.session.emplace_back(*t);
  g_zero_entries.push_back(std::move(e));
}

int KWO_SRCheckRefuse(KWO_SR_CHECK *cx, const char *tag, const char *why) {
  if (cx->why.empty()) cx->why = std::string(tag ? tag : "") + (tag && *tag ? " " : "") + why;
  return 0;
}

int KWO_SRCheckClaim(KWO_SR_CHECK *cx, KWO_HVID id, const char *tag) {
  if (!id || !KWO_HeapVarHashFind(id)) return 1;
  KWO_SR_CHECK_s::Claim &c = cx->claims[id];
  ++c.counted;
  if (c.owner) return KWO_SRCheckRefuse(cx, tag, "names heap data another object owns");
  c.owner = cx->obj->id;
  c.tag = tag ? tag : "";
  return 1;
}

void KWO_SRCheckShare(KWO_SR_CHECK *cx, KWO_HVID id) {
  if (id && KWO_HeapVarHashFind(id)) ++cx->claims[id].counted;
}

}  // extern "C"

namespace kwo_save {

std::vector<int> session_tags(KWO_STRUCTDEF *def) {
  std::vector<int> out = session_indices(def);
  if (!def || !def->object) return out;
  for (const Entry &e : g_zero_entries)
    if (KWO_ObjContainsClassByStr(def->object, e.cls.c_str(), (int)e.cls.size(), 1, MSG_RET) == 1)
      add_session_indices(def, e, &out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string check_objects(const std::vector<KWO_HVID> &made) {
  if (g_entries.empty()) return {};
  KWO_SR_CHECK cx;
  struct Checked {
    KWO_HVID id;
    std::string why;
  };
  std::vector<Checked> checked;
  for (KWO_HVID id : made) {
    KWO_HEAPVAR *obj = KWO_HeapVarHashFind(id);
    if (!obj || !(obj->flags & KWO_HV_OBJECT) || obj->value.type != TYP_STRUCT) continue;
    KWO_OBJDEF *cls = KWO_ObjClassOf(obj);
    if (!cls || entries_of(cls).empty()) continue;
    clear_session_tags(obj);
    cx.obj = obj;
    cx.why.clear();
    bool ok = true;
    for (size_t e : entries_of(cls)) {
      if (!ok) break;
      if (!g_entries[e].check) continue;
      try {
        ok = g_entries[e].check(obj, &cx) != 0;
      } catch (kwo::LongJump &) {
        ok = false;
        KWO_SRCheckRefuse(&cx, nullptr, "could not be read");
      }
    }
    if (!ok && cx.why.empty()) cx.why = "is not sound";
    checked.push_back({id, ok ? std::string() : cx.why});
  }
  // An owned heap variable named by a reference no check accounts for (a
  // variable, a tag of another kind) could be changed or freed under its owner.
  // The references a damaged object holds go with it: they count for no one.
  std::unordered_map<KWO_HVID, size_t> at_of;
  for (size_t i = 0; i < checked.size(); i++) {
    at_of[checked[i].id] = i;
    if (!checked[i].why.empty())
      if (KWO_HEAPVAR *obj = KWO_HeapVarHashFind(checked[i].id)) count_references(obj, &cx);
  }
  for (auto &[hid, claim] : cx.claims) {
    auto it = claim.owner ? at_of.find(claim.owner) : at_of.end();
    if (it == at_of.end() || !checked[it->second].why.empty()) continue;
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(hid);
    if (hv && hv->refcount > claim.counted)
      checked[it->second].why = std::string(claim.tag) + (*claim.tag ? " " : "") + "names heap data that is named elsewhere too";
  }
  std::string first;
  std::vector<KWO_HVID> damaged;
  for (const Checked &c : checked) {
    if (c.why.empty()) continue;
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(c.id);
    if (!hv) continue;
    if (first.empty()) first = object_name(hv) + " " + c.why;
    damaged.push_back(c.id);
  }
  drop_objects(damaged);
  return first;
}

void drop_objects(const std::vector<KWO_HVID> &made) {
  // Out of the table first, all of them: releasing one's references must
  // never reach another one's cleanup.
  std::vector<KWO_HEAPVAR *> unlinked;
  for (KWO_HVID id : made)
    if (KWO_HEAPVAR **at = kwo_heap::find_link(id)) unlinked.push_back(kwo_heap::unlink_at(at));
  for (KWO_HEAPVAR *hv : unlinked) {
    try {
      kwo_heap::release_record(hv);
    } catch (kwo::LongJump &) {
      // the damage is what is reported
    }
  }
}

}  // namespace kwo_save
