// RESTORE's reader of variable, structure, heap, COMMON and system
// variable records (and of single items of a KWO_SAVEFILE object).
#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "files/savefile_rtn_int.h"
#include "files/zlayer.h"
#include "kwo.h"
#include "kwo/common.h"
#include "kwo/compiler.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "kwo/structs.h"
#include "objects/collection_save.h"
#include "objects/heap_int.h"
#include "runtime/longjump.h"

namespace kwo_save {

namespace {

// Size of one element of a type in memory (structures excluded).
KWO_MEMINT elt_size(int type) { return KWO_TypeSizeFunc((unsigned)type); }

}  // namespace

Reader::ArrDesc Reader::array_desc(In &in) {
  int32_t marker = in.i32();
  uint32_t nd, fl;
  int32_t unit;
  int64_t elt, len, cnt, dims[8];
  if (marker == 8) {
    // The narrow form's 15 words are taken at once (every vector of a
    // collection's save form has one).
    uint32_t w[15];
    in.need(sizeof w);
    std::memcpy(w, in.p, sizeof w);
    in.p += sizeof w;
    for (uint32_t &x : w) x = __builtin_bswap32(x);
    elt = (int32_t)w[0];
    len = (int32_t)w[1];
    cnt = (int32_t)w[2];
    nd = w[3];
    fl = w[4];
    unit = (int32_t)w[5];
    if ((int32_t)w[6] != 8) bad();
    for (int i = 0; i < 8; i++) dims[i] = (int32_t)w[7 + i];
  } else if (marker == 18) {
    elt = (int64_t)in.u64();
    len = (int64_t)in.u64();
    cnt = (int64_t)in.u64();
    nd = in.u32();
    fl = in.u32();
    unit = (int32_t)in.u32();
    for (int i = 0; i < 8; i++) dims[i] = (int64_t)in.u64();
  } else {
    bad();
  }
  ArrDesc d;
  if (nd < 1 || nd > 8) bad();
  int64_t prod = 1;
  for (int i = 0; i < 8; i++) {
    int64_t v = dims[i];
    if (v < 1 || v > ((int64_t)1 << 48)) bad();
    if (i < (int)nd) {
      if (prod > ((int64_t)1 << 48) / v) bad();
      prod *= v;
      d.dims[i] = (KWO_MEMINT)v;
    } else if (v != 1) {
      bad();
    }
  }
  if (fl & KWO_A_FILE_OFFSET) {
    d.offset = (KWO_LONG64)in.u64();
    if (d.offset < 0) bad();
  }
  if (cnt != prod || elt < 0 || len < 0) bad();
  d.file_unit = unit;
  d.elt_len = elt;
  d.arr_len = len;
  d.n_elts = cnt;
  d.n_dim = (int)nd;
  d.flags = (int)(fl & ~0x10u);
  return d;
}

void Reader::check_type(uint32_t type, uint32_t flags, bool tag) {
  if (type > KWO_MAX_TYPE || flags > 0xFF) bad();
  if (tag && type == TYP_UNDEFINED) bad();
  if ((type == TYP_STRUCT) != ((flags & VAR_STRUCT) != 0)) bad();
  // Only a value itself can be a file variable, and ASSOC takes no strings
  // or heap ids.
  if ((flags & VAR_FILE) &&
      (tag || type == TYP_UNDEFINED || type == TYP_STRING || type == TYP_POINTER || type == TYP_OBJREF))
    bad();
}

KWO_STRUCTDEF *Reader::struct_desc(In &in, int depth) {
  if (depth > kMaxNesting) bad();
  const uint8_t *start = in.p;
  if (last_ref_def && !item && !g_unread_open && (uint64_t)(in.end - in.p) >= last_ref.size() &&
      std::memcmp(in.p, last_ref.data(), last_ref.size()) == 0) {
    in.need(last_ref.size());
    in.p += last_ref.size();
    return last_ref_def;
  }
  if (in.i32() != 9) bad();
  std::string name = in.ident();
  uint32_t sflags = in.u32();
  int32_t ntags = in.i32();
  in.i32();
  if (!name.empty()) {
    for (auto &c : name) c = (char)std::toupper((unsigned char)c);
    if (!is_identifier(name, true, false)) bad();
  }
  if ((sflags & 0x02) && name.empty()) bad();
  if (sflags & 0x01) {
    auto it = described.find(name);
    if (it == described.end() && item && !name.empty()) {
      // Single items: the definition comes from the record that
      // describes it in full, or is this session's own.
      auto rec = item->struct_records.find(name);
      if (rec != item->struct_records.end()) {
        if (!resolving.insert(name).second) bad();
        descriptors_of(rec->second);
        resolving.erase(name);
      } else if (KWO_STRUCTDEF *have = KWO_StructGetNamedDefByStr(name.c_str())) {
        described[name] = have;
      }
      it = described.find(name);
    }
    if (name.empty()) bad();
    // Named by a file whose full description of it was refused (or never
    // read): the session's own definition is not the file's.
    if (it == described.end() && KWO_StructGetNamedDefByStr(name.c_str())) {
      KWO_Message(KWO_M_STRUC_CONFD, MSG_INFO, name.c_str());
      KWO_Message(KWO_M_SR_STRABORT, MSG_LONGJMP, name.c_str());
    }
    if (it == described.end()) bad();
    if (it->second->ntags != ntags) {
      KWO_Message(KWO_M_STRUC_CONFD, MSG_INFO, name.c_str());
      KWO_Message(KWO_M_SR_STRABORT, MSG_LONGJMP, name.c_str());
    }
    if (!item && in.p > start && !g_unread_open) {
      last_ref.assign(start, in.p);
      last_ref_def = it->second;
    }
    return it->second;
  }
  // A definition read in full may change what a name stands for.
  last_ref_def = nullptr;
  // Each tag takes at least 8 descriptor bytes and a name word.
  if (ntags < 1 || (uint64_t)ntags * 12 > in.left()) bad();
  std::vector<uint32_t> types((size_t)ntags), tflags((size_t)ntags);
  for (int t = 0; t < ntags; t++) {
    if (in.i32() == -1) in.u64();  // offsets from the file never place data
    types[(size_t)t] = in.u32();
    tflags[(size_t)t] = in.u32();
    check_type(types[(size_t)t], tflags[(size_t)t], true);
  }
  std::vector<std::string> names((size_t)ntags);
  std::set<std::string> seen;
  for (int t = 0; t < ntags; t++) {
    std::string tn = in.ident();
    for (auto &c : tn) c = (char)std::toupper((unsigned char)c);
    if (!is_identifier(tn, false, false) || !seen.insert(tn).second) bad();
    names[(size_t)t] = tn;
  }
  std::vector<ArrDesc> arrs((size_t)ntags);
  for (int t = 0; t < ntags; t++)
    if (tflags[(size_t)t] & VAR_NOT_SCALAR) {
      arrs[(size_t)t] = array_desc(in);
      if (!(tflags[(size_t)t] & VAR_ARRAY) && arrs[(size_t)t].n_elts != 1) bad();
    }
  std::vector<KWO_STRUCTDEF *> subs((size_t)ntags, nullptr);
  struct Open {
    std::set<std::string> &set;
    std::string name;
    ~Open() { set.erase(name); }
  } open{opening, name};
  // A definition met again inside its own description (a class that is
  // its own superclass, directly or not) is refused.
  if (!name.empty() && !opening.insert(name).second) bad();
  for (int t = 0; t < ntags; t++)
    if (tflags[(size_t)t] & VAR_STRUCT) subs[(size_t)t] = struct_desc(in, depth + 1);
  std::vector<KWO_IDENT *> supers;
  KWO_STRUCTDEF *relaxed_target = nullptr;
  if (sflags & 0x02) {
    std::string cname = upper(in.ident());
    int32_t ns = in.i32();
    if (cname != name || ns < 0 || (uint64_t)ns * 4 > in.left()) bad();
    for (int i = 0; i < ns; i++) {
      std::string sn = upper(in.ident());
      if (!is_identifier(sn, false, false) || sn == name) bad();
      supers.push_back(KWO_IdentHash(sn.c_str(), 0, 0, MSG_LONGJMP, nullptr));
    }
    for (int i = 0; i < ns; i++) {
      KWO_STRUCTDEF *sd = struct_desc(in, depth + 1);
      if (!sd->id || sd->id != supers[(size_t)i]) bad();
    }
  }

  if (!name.empty()) {
    KWO_STRUCTDEF *have = KWO_StructGetNamedDefByStr(name.c_str());
    if (!have && !no_compile) {
      // NAME__DEFINE is compiled and run only when it exists; the name has
      // been checked to be an identifier, so it cannot leave the path.
      std::string pro = name + "__define";
      for (auto &c : pro) c = (char)std::tolower((unsigned char)c);
      KWO_IDENT *pid = KWO_IdentHash(upper(pro).c_str(), 0, 0, MSG_LONGJMP, nullptr);
      if (KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, pid) || KWO_RoutineFileExists(pro.c_str())) {
        KWO_IDENT *id = KWO_IdentHash(name.c_str(), 0, 0, MSG_LONGJMP, nullptr);
        have = KWO_StructDefResolve(id);
      }
    }
    if (have) {
      // Compared tag by tag; under relaxed assignment a definition that
      // differs is read with a substitute and converted afterwards.
      bool differs = false;
      auto conflict = [&](int code, bool two_names) {
        differs = true;
        if (relaxed) return;
        if (code == KWO_M_STRUC_CONFD) {
          KWO_Message(KWO_M_STRUC_CONFD, MSG_INFO, name.c_str());
          KWO_Message(KWO_M_SR_STRABORT, MSG_LONGJMP, name.c_str());
        }
        if (two_names) KWO_Message(code, MSG_LONGJMP, name.c_str(), name.c_str());
        KWO_Message(code, MSG_LONGJMP, name.c_str());
      };
      if (have->ntags != ntags) conflict(KWO_M_STRUC_CONFD, false);
      for (int t = 0; !differs && t < ntags; t++) {
        const KWO_VARIABLE &tv = have->tags[t].var;
        if (tv.type != types[(size_t)t]) {
          conflict(KWO_M_SR_MISTAGTYP, false);
          break;
        }
        KWO_MEMINT have_n = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
        KWO_MEMINT file_n = (tflags[(size_t)t] & VAR_ARRAY) ? arrs[(size_t)t].n_elts : 1;
        if (have_n != file_n || ((tv.flags & VAR_STRUCT) && tv.value.s.sdef != subs[(size_t)t] &&
                                 !KWO_StructDefsMatch(tv.value.s.sdef, subs[(size_t)t]))) {
          conflict(KWO_M_CONF_STRUCT, true);
          break;
        }
        if (std::strcmp(have->tags[t].id->name, names[(size_t)t].c_str()) != 0) {
          if (relaxed) {
            differs = true;
            break;
          }
          KWO_Message(KWO_M_SR_MISTAGNAM, MSG_INFO, names[(size_t)t].c_str(), have->tags[t].id->name);
        }
      }
      if (!differs) {
        if (sflags & 0x02) define_class(have, supers);
        described[name] = have;
        return have;
      }
      if (verbose) KWO_Message(KWO_M_SR_RSADONE, MSG_INFO, name.c_str());
      relaxed_target = have;
    }
  }
  // Lay the definition out ourselves from the tag types and shapes; with
  // this session's definitions for nested tags read with a substitute
  // when `targets` is set.
  std::vector<KWO_TAGDEF> defs((size_t)ntags + 1);
  std::vector<std::vector<KWO_MEMINT>> dims((size_t)ntags);
  auto lay_out = [&](bool targets) {
    for (int t = 0; t < ntags; t++) {
      KWO_TAGDEF &d = defs[(size_t)t];
      d.name = const_cast<char *>(names[(size_t)t].c_str());
      d.flags = 0;
      if (tflags[(size_t)t] & VAR_ARRAY) {
        auto &dv = dims[(size_t)t];
        dv.clear();
        dv.push_back(arrs[(size_t)t].n_dim);
        for (int i = 0; i < arrs[(size_t)t].n_dim; i++) dv.push_back(arrs[(size_t)t].dims[i]);
        d.dims = dv.data();
      } else {
        d.dims = nullptr;
      }
      if (types[(size_t)t] == TYP_STRUCT) {
        auto sub = targets ? substitutes.find(subs[(size_t)t]) : substitutes.end();
        d.type = sub != substitutes.end() ? sub->second : subs[(size_t)t];
      } else if (types[(size_t)t] == TYP_BYTE && (tflags[(size_t)t] & VAR_BOOLEAN)) {
        d.type = reinterpret_cast<void *>((uintptr_t)KWO_TAGDEF_BOOLEAN);
      } else {
        d.type = reinterpret_cast<void *>((uintptr_t)types[(size_t)t]);
      }
    }
    defs[(size_t)ntags] = KWO_TAGDEF{nullptr, nullptr, nullptr, 0};
  };
  // A named definition new to this session whose nested tags were read
  // with substitutes is defined with this session's nested definitions;
  // the file's layout is read with a substitute of its own and converted.
  bool nested_sub = false;
  for (int t = 0; t < ntags; t++)
    if (subs[(size_t)t] && substitutes.count(subs[(size_t)t])) nested_sub = true;
  if (!relaxed_target && nested_sub && !name.empty()) {
    lay_out(true);
    relaxed_target = KWO_MakeStruct(name.c_str(), defs.data());
    if (sflags & 0x02) define_class(relaxed_target, supers);
  }
  lay_out(false);
  KWO_STRUCTDEF *def =
      KWO_MakeStruct(name.empty() || relaxed_target ? nullptr : name.c_str(), defs.data());
  if (relaxed_target) {
    // Held until the end of the restore: later descriptors name it.
    KWO_StructDefAddRef(def);
    substitutes[def] = relaxed_target;
  } else if (sflags & 0x02) {
    define_class(def, supers);
  }
  if (!name.empty()) described[name] = def;
  return def;
}

// The class record of a restored class definition: made with the saved
// superclasses, or checked against the one this session has.
void Reader::define_class(KWO_STRUCTDEF *def, const std::vector<KWO_IDENT *> &supers) {
  KWO_OBJDEF *cls = def->object;
  if (!cls) {
    cls = KWO_ObjInsertDef(def->id, (int)supers.size(), const_cast<KWO_IDENT **>(supers.data()), 1, MSG_LONGJMP);
    def->object = cls;
    return;
  }
  bool same = cls->n_super == (int32_t)supers.size();
  for (size_t i = 0; same && i < supers.size(); i++) same = cls->supers[i] == supers[i];
  if (!same) KWO_Message(KWO_M_SYMDEF, MSG_LONGJMP, def->id->name);
}

const std::vector<Reader::TagStep> &Reader::steps_of(KWO_STRUCTDEF *sdef) {
  if (sdef == last_steps_def) return *last_steps;
  auto it = tag_steps.find(sdef);
  if (it == tag_steps.end()) {
    std::vector<TagStep> steps;
    for (int t = 0; t < sdef->ntags; t++) {
      const KWO_VARIABLE &tv = sdef->tags[t].var;
      steps.push_back(TagStep{sdef->tags[t].offset, (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1, tv.type,
                              word_plan(tv.type), (tv.flags & VAR_STRUCT) ? tv.value.s.sdef : nullptr});
    }
    it = tag_steps.emplace(sdef, std::move(steps)).first;
  }
  last_steps_def = sdef;
  last_steps = &it->second;
  return it->second;
}

// A few words (a scalar, a short vector of ids: most heap records and
// tags) swapped in place of a call for a block.
void Reader::few_words(In &in, int type, WordPlan plan, UCHAR *p, KWO_MEMINT n) {
  const uint64_t cnt = (uint64_t)n * (uint64_t)plan.per;
  in.need(cnt * (uint64_t)plan.size);
  for (uint64_t i = 0; i < cnt; i++, in.p += plan.size) {
    if (plan.size == 8) {
      uint64_t x;
      std::memcpy(&x, in.p, 8);
      x = __builtin_bswap64(x);
      std::memcpy(p + i * 8, &x, 8);
    } else {
      uint32_t x;
      std::memcpy(&x, in.p, 4);
      x = __builtin_bswap32(x);
      std::memcpy(p + i * 4, &x, 4);
    }
  }
  if (type == TYP_POINTER || type == TYP_OBJREF) map_ids(reinterpret_cast<KWO_HVID *>(p), n);
}

void Reader::data(In &in, int type, KWO_STRUCTDEF *sdef, UCHAR *p, KWO_MEMINT n) {
  WordPlan plan = word_plan(type);
  if (plan.size) {
    // Heap ids are owned only once every word is read and mapped: a read
    // that fails part way (a damaged or cut file) leaves no file id or
    // stale word behind for the value's release to drop.
    bool ids = type == TYP_POINTER || type == TYP_OBJREF;
    try {
      if ((uint64_t)n * (uint64_t)plan.per <= 4) {
        few_words(in, type, plan, p, n);
      } else {
        in.words(p, (uint64_t)n * (uint64_t)plan.per, plan.size);
        if (ids) map_ids(reinterpret_cast<KWO_HVID *>(p), n);
      }
    } catch (...) {
      if (ids) std::memset(p, 0, (size_t)n * sizeof(KWO_HVID));
      throw;
    }
    return;
  }
  switch (type) {
    case TYP_BYTE: {
      uint32_t len = in.u32();
      if (len != (uint64_t)n) bad();
      const uint8_t *at = in.take_padded(len);
      std::memcpy(p, at, (size_t)n);
      break;
    }
    case TYP_INT:
    case TYP_UINT:
      in.narrowed(p, (uint64_t)n);
      break;
    case TYP_STRING:
      for (KWO_MEMINT i = 0; i < n; i++) {
        std::string s = in.str();
        KWO_StrStore(&reinterpret_cast<KWO_STRING *>(p)[i], s.c_str());
      }
      break;
    case TYP_STRUCT:
      if (!sdef->id) {
        for (KWO_MEMINT e = 0; e < n; e++) {
          UCHAR *elt = p + e * sdef->length;
          for (int t = 0; t < sdef->ntags; t++) {
            const KWO_VARIABLE &tv = sdef->tags[t].var;
            KWO_MEMINT cnt = (tv.flags & VAR_ARRAY) ? tv.value.arr->n_elts : 1;
            data(in, tv.type, (tv.flags & VAR_STRUCT) ? tv.value.s.sdef : nullptr, elt + sdef->tags[t].offset, cnt);
          }
        }
        break;
      }
      for (KWO_MEMINT e = 0; e < n; e++) {
        UCHAR *elt = p + e * sdef->length;
        for (const TagStep &t : steps_of(sdef)) {
          if (t.plan.size && (uint64_t)t.cnt * (uint64_t)t.plan.per <= 4)
            few_words(in, t.type, t.plan, elt + t.offset, t.cnt);
          else
            data(in, t.type, t.sub, elt + t.offset, t.cnt);
        }
      }
      break;
    default:
      bad();
  }
}

// Saved heap ids become the ids of the heap variables made for them; an
// id the file does not hold becomes a null reference.
// The heap variable a saved id stands for when single items are restored:
// made empty on first sight and queued to be read; 0 for an id the file
// holds no data for.
KWO_HVID Reader::item_heap(uint32_t saved) {
  if (!item->heap_records.count(saved)) return 0;
  auto made = item->heap_made.find(saved);
  if (made != item->heap_made.end() && KWO_HeapVarHashFind(made->second)) return made->second;
  KWO_HEAPVAR *hv = KWO_HeapVarNew(0, nullptr, KWO_HVNEW_REFCOUNT0, MSG_LONGJMP);
  item->heap_made[saved] = hv->id;
  item->heap_done.erase(saved);
  item->waiting.push_back(saved);
  return hv->id;
}

void Reader::map_ids(KWO_HVID *ids, KWO_MEMINT n) {
  if (item) {
    for (KWO_MEMINT i = 0; i < n; i++) {
      ids[i] = ids[i] ? item_heap((uint32_t)ids[i]) : 0;
      if (ids[i]) KWO_HeapIncrRefCount(&ids[i], 1);
    }
    return;
  }
  // The slot holds the record itself: counted there, not looked up again.
  const bool counting = KWO_HeapRefCount_IsEnabled() != 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    HeapSlot *slot = heap.find((uint32_t)ids[i]);
    if (!slot) {
      ids[i] = 0;
    } else if (slot->hv) {
      ids[i] = slot->hv->id;
      if (counting) slot->hv->refcount++;
    } else {
      ids[i] = nid_of(slot);
      slot->refs++;
      counted.add(slot);
    }
  }
}

// A scalar or an array of a type other than a structure (the heap records
// of collections' save forms: scalars, strings and vectors of heap ids)
// read straight into *out, an empty cell, as value() reads it and a move
// of that temporary into *out would leave it; false, with nothing read,
// for any other value.
bool Reader::plain_value(In &in, KWO_VARIABLE *out) {
  in.need(8);
  uint32_t type, flags;
  std::memcpy(&type, in.p, 4);
  std::memcpy(&flags, in.p + 4, 4);
  type = __builtin_bswap32(type);
  flags = __builtin_bswap32(flags);
  if (type == TYP_UNDEFINED || type == TYP_STRUCT || type > KWO_MAX_TYPE || flags > 0xFF ||
      ((flags & VAR_NOT_SCALAR) && (flags & (VAR_STRUCT | VAR_FILE))))
    return false;
  in.p += 8;
  check_type(type, flags, false);
  KWO_VARIABLE v{};
  v.type = (UCHAR)type;
  if (flags & VAR_NOT_SCALAR) {
    ArrDesc ad = array_desc(in);
    if (in.i32() != 7) bad();
    check_array(type, flags, ad, nullptr, in);
    // Made in place of a temporary; strings cleared so that a value freed
    // half read frees nothing it does not own (data() clears heap ids
    // itself when their read fails).
    KWO_ARRAY *a = KWO_MakeArray(ad.n_dim, ad.dims, &v, KWO_TypeSizeFunc(type));
    if (type == TYP_STRING) std::memset(a->data, 0, (size_t)a->arr_len);
    struct Drop {
      KWO_VARIABLE &v;
      bool armed = true;
      ~Drop() {
        if (armed) KWO_Delvar(&v);
      }
    } drop{v};
    data(in, (int)type, nullptr, a->data, ad.n_elts);
    drop.armed = false;
  } else {
    if (in.i32() != 7) bad();
    if (type == TYP_STRING) v.flags = VAR_DYNAMIC;
    data(in, (int)type, nullptr, type == TYP_STRING ? reinterpret_cast<UCHAR *>(&v.value.str) : v.value.bytes, 1);
  }
  if ((flags & VAR_BOOLEAN) && type == TYP_BYTE) v.flags |= VAR_BOOLEAN;
  *out = v;
  return true;
}

// The checks of an array's descriptor against its type and the bytes
// left (sdef: the definition of a structure array).
void Reader::check_array(uint32_t type, uint32_t flags, const ArrDesc &ad, KWO_STRUCTDEF *sdef, const In &in) {
  if (type != TYP_STRUCT && type != TYP_COMPLEX && type != TYP_STRING && type != TYP_DCOMPLEX &&
      (ad.elt_len != elt_size((int)type) || ad.arr_len != ad.elt_len * ad.n_elts))
    bad();
  // Structure values always carry an array (of one element for a
  // scalar); any other array value says so in its flags.
  if (!(flags & VAR_ARRAY) && (type != TYP_STRUCT || ad.n_elts != 1)) bad();
  uint64_t least = type == TYP_STRUCT ? (uint64_t)sdef->ntags * 4 : min_bytes((int)type);
  if ((uint64_t)ad.n_elts > in.left() / (least ? least : 1)) bad();
}

// A file variable (it has no data part): the unit and offset as saved.
KWO_VARIABLE *Reader::file_value(uint32_t type, KWO_STRUCTDEF *sdef, const ArrDesc &ad) {
  // A structure's records have the layout read (under relaxed assignment
  // the saved one, which is what lies in the file).
  KWO_MEMINT elt = type == TYP_STRUCT ? sdef->length : elt_size((int)type);
  if (type != TYP_STRUCT && type != TYP_COMPLEX && type != TYP_DCOMPLEX &&
      (ad.elt_len != elt || ad.arr_len != elt * ad.n_elts))
    bad();
  int aflags = ad.flags & (type == TYP_STRUCT ? KWO_A_FILE_PACKED | KWO_A_FILE_OFFSET : KWO_A_FILE_OFFSET);
  KWO_VARIABLE *v = KWO_MakeFileVar((int)type, sdef, ad.n_dim, ad.dims, elt, ad.file_unit, ad.offset, aflags);
  int held;
  if (KWO_VarContainsType(v, (1 << TYP_STRING) | (1 << TYP_POINTER) | (1 << TYP_OBJREF), &held)) {
    KWO_Deltmp(v);
    bad();
  }
  return v;
}

// A new temporary holding the encoded value.
KWO_VARIABLE *Reader::value(In &in) {
  uint32_t type = in.u32(), flags = in.u32();
  check_type(type, flags, false);
  if (type == TYP_UNDEFINED) {
    if (flags & VAR_NOT_SCALAR) bad();
    if (flags & VAR_NULL) return KWO_GettmpNULL();
    return nullptr;
  }
  ArrDesc ad;
  bool arr = (flags & VAR_NOT_SCALAR) != 0;
  if (arr) ad = array_desc(in);
  KWO_STRUCTDEF *sdef = nullptr;
  if (flags & VAR_STRUCT) sdef = struct_desc(in, 0);
  if (flags & VAR_FILE) return file_value(type, sdef, ad);
  if (in.i32() != 7) bad();
  KWO_VARIABLE *v = nullptr;
  struct Drop {
    KWO_VARIABLE *&v;
    bool armed = true;
    ~Drop() {
      if (armed && v) KWO_Deltmp(v);
    }
  } drop{v};
  if (arr) {
    check_array(type, flags, ad, sdef, in);
    UCHAR *p;
    if (type == TYP_STRUCT) p = (UCHAR *)KWO_MakeTempStruct(sdef, ad.n_dim, ad.dims, &v, 1);
    // Plain numbers are all overwritten by the data read (a failure frees
    // the value): no need to clear them first. Strings and heap ids start
    // cleared, so that a value freed half read frees nothing it does not own.
    else p = (UCHAR *)KWO_MakeTempArray((int)type, ad.n_dim, ad.dims,
                                        type != TYP_STRING && type != TYP_POINTER && type != TYP_OBJREF
                                            ? KWO_ARR_INI_NOP
                                            : KWO_ARR_INI_ZERO,
                                        &v);
    data(in, (int)type, sdef, p, ad.n_elts);
  } else {
    v = KWO_Gettmp();
    v->type = (UCHAR)type;
    if (type == TYP_STRING) {
      v->value.str = KWO_STRING{0, 0, nullptr};
      v->flags |= VAR_DYNAMIC;
    }
    data(in, (int)type, nullptr, type == TYP_STRING ? reinterpret_cast<UCHAR *>(&v->value.str) : v->value.bytes, 1);
  }
  if ((flags & VAR_BOOLEAN) && type == TYP_BYTE) v->flags |= VAR_BOOLEAN;
  auto sub = sdef ? substitutes.find(sdef) : substitutes.end();
  if (sub != substitutes.end()) {
    // Read with the saved layout; converted tag by tag into this
    // session's definition (tags matched by name, the others zero).
    KWO_VARIABLE *conv = nullptr;
    KWO_MakeTempStruct(sub->second, ad.n_dim, ad.dims, &conv, 1);
    KWO_StructAssignRelaxed(v, conv, KWO_StructDefName(sub->second), 0, 0, 0, MSG_LONGJMP);
    KWO_Deltmp(v);
    v = conv;
  }
  drop.armed = false;
  return v;
}

// A variable record: into the current routine.
void Reader::variable(In &in) {
  std::string name = upper(in.ident());
  if (!is_identifier(name, false, false)) bad();
  store_var(name, value(in));
  if (verbose) KWO_Message(KWO_M_SR_RESTORE, MSG_INFO, "variable", name.c_str());
}

void Reader::store_var(const std::string &name, KWO_VARIABLE *v) {
  KWO_VARIABLE *cell = KWO_FindNamedVariableLevel(name.c_str(), 1, 0);
  if (!cell) KWO_Message(KWO_M_SR_RABORT, MSG_LONGJMP);
  if (v) KWO_VarCopy(v, cell);
}

void Reader::common(In &in) {
  int32_t n = (int32_t)(int16_t)in.u32();
  std::string bname = upper(in.ident());
  if (n < 1 || (uint64_t)n * 4 > in.left() || !is_identifier(bname, false, false)) bad();
  std::vector<std::string> names((size_t)n);
  for (int i = 0; i < n; i++) {
    names[(size_t)i] = upper(in.ident());
    if (!is_identifier(names[(size_t)i], false, false)) bad();
  }
  KWO_IDENT *bid = KWO_IdentHash(bname.c_str(), 0, 0, MSG_LONGJMP, nullptr);
  KWO_COMMON *block = KWO_CommonGet(bid, n, 1);
  if (!block) KWO_Message(KWO_M_SR_RABORT, MSG_LONGJMP);
  std::vector<KWO_IDENT *> known((size_t)block->count, nullptr);
  if (block->count) KWO_CommonVarNames(block, known.data());
  PROBLK *m = KWO_FrameMain ? KWO_FrameMain->routine : nullptr;
  if (!m) KWO_Message(KWO_M_SR_RABORT, MSG_LONGJMP);
  // Names the main program already binds to positions of this block.
  for (uint32_t o = m->first_sym; o;) {
    auto *t = reinterpret_cast<KWO_SYMBOL *>(m->data_end - o);
    o = t->next;
    int32_t idx = t->slot / (int32_t)sizeof(KWO_VARIABLE);
    if (t->common == block && idx >= 0 && idx < block->count) known[(size_t)idx] = t->name;
  }
  for (int i = 0; i < n; i++) {
    KWO_IDENT *id = KWO_IdentHash(names[(size_t)i].c_str(), 0, 0, MSG_LONGJMP, nullptr);
    KWO_IDENT *have = known[(size_t)i];
    if (have && have != id && have->name && have->name[0] && std::strcmp(have->name, "<UNDEF>") != 0 &&
        std::isalpha((unsigned char)have->name[0])) {
      KWO_Message(KWO_M_SR_ALIAS, MSG_INFO, names[(size_t)i].c_str(), bname.c_str(), have->name);
      continue;
    }
    uint32_t off = KWO_RoutineVarLookup(id, m, 1, 1);
    auto *sym = reinterpret_cast<KWO_SYMBOL *>(m->data_end - off);
    int32_t slot = i * (int32_t)sizeof(KWO_VARIABLE);
    if (sym->common == block && sym->slot == slot) continue;
    if (sym->common) KWO_Message(KWO_M_SYMDEF, MSG_LONGJMP, names[(size_t)i].c_str());
    // A plain variable of the main program with a value keeps its name
    // bound to its own cell: binding it would drop the value.
    KWO_VARIABLE *own = sym->slot >= 0 ? KWO_VarInfoVptrFromSymbol(sym, KWO_FrameMain) : nullptr;
    if (own && own->type != TYP_UNDEFINED) KWO_Message(KWO_M_SYMDEF, MSG_LONGJMP, names[(size_t)i].c_str());
    sym->common = block;
    sym->slot = slot;
  }
  if (verbose) KWO_Message(KWO_M_SR_RESTORE, MSG_INFO, "common block", bname.c_str());
}

void Reader::sysvar(In &in) {
  std::string name = in.ident();
  uint32_t type = in.u32(), fl = in.u32();
  if (!is_identifier(name, true, false) || name[0] != '!' || type > KWO_MAX_TYPE || fl > 0xFF) bad();
  KWO_VARIABLE *v = value(in);
  if (!v) bad();
  struct Drop {
    KWO_VARIABLE *v;
    ~Drop() { KWO_Deltmp(v); }
  } drop{v};
  KWO_SYSVAR *have = KWO_SysvarLookupStr(name.c_str());
  if (have && ((have->flags & KWO_SYSV_F_HIDDEN) ||
               ((have->flags & KWO_SYSV_F_BUILTIN) && (have->variable.flags & VAR_CONSTANT)))) {
    if (verbose) KWO_Message(KWO_M_SR_SYSVCON, MSG_INFO, name.c_str());
    return;
  }
  // A value of another shape than the system variable's is a conflict
  // (a scalar where the variable holds a one-element array, or the reverse).
  if (have && ((have->variable.flags & VAR_ARRAY) != (v->flags & VAR_ARRAY)))
    KWO_Message(KWO_M_SYSV_CONFDEF, MSG_LONGJMP, name.c_str());
  KWO_SysvarDefine(name.c_str(), v, (fl & 0x01) ? 1 : 0, nullptr);
  if (verbose) KWO_Message(KWO_M_SR_RESTORE, MSG_INFO, "system variable", name.c_str());
}

// A decoder over the body of an item's record in the file held open: a
// plain body read whole (into store), a compressed one inflated as it is
// decoded (through stream, *streamed set). A record that is not where the
// scan found it is reported, with the modification-time notice when the
// file changed since.
In Reader::item_body(const ItemRecord &rec, std::vector<uint8_t> &store, BodyStream &stream, bool *streamed) {
  item_record_check(rec);
  *streamed = false;
  if (item->compressed) {
    // Through the compression layer of the unit holding the file.
    KWO_FILE_UNIT *u = KWO_FileUnit(item->unit);
    if (!u || kwo_zlayer_kind(u->stream) != KWO_ZLAYER_RECORD) bad();
    In in{nullptr, nullptr};
    if (!(rec.type == 12 ? stream.open_routine(u->stream, rec.body, rec.length, item->version, item->key, &in)
                         : stream.open(u->stream, rec.body, rec.length, &in)))
      bad();
    *streamed = true;
    return in;
  }
  store.resize((size_t)rec.length);
  if (!read_unit_at(item->unit, rec.body, store.data(), store.size())) bad();
  if (rec.type == 12) {
    std::vector<uint8_t> plain;
    routine_body(store.data(), store.size(), item->version, item->key, &plain);
    store.swap(plain);
  }
  return In{store.data(), store.data() + store.size()};
}

// The record of an item is where the scan found it.
void Reader::item_record_check(const ItemRecord &rec) {
  uint8_t hdr[4];
  struct stat st;
  const int fd = save_unit_fd(item->unit);
  bool same = fd >= 0 && read_unit_at(item->unit, rec.offset, hdr, 4) &&
              (((uint32_t)hdr[0] << 24) | ((uint32_t)hdr[1] << 16) | ((uint32_t)hdr[2] << 8) | hdr[3]) == rec.type &&
              fstat(fd, &st) == 0 && (uint64_t)st.st_size >= rec.body + rec.length;
  if (!same) {
    if (fd >= 0 && fstat(fd, &st) == 0 && (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec != item->mtime)
      KWO_Message(KWO_M_SR_MTIMECNG, MSG_INFO, item->file.c_str());
    bad();
  }
}

// Reads only the descriptors of a record's value: the structure
// definitions they describe are made, the value is not.
void Reader::descriptors_of(const ItemRecord &rec) {
  std::vector<uint8_t> store;
  RawBuffer buf;
  BodyStream stream(buf);
  bool streamed;
  In in = item_body(rec, store, stream, &streamed);
  if (rec.type == 2 || rec.type == 3) in.ident();
  if (rec.type == 3 || rec.type == 16) {
    in.u32();
    in.u32();
  }
  uint32_t type = in.u32(), flags = in.u32();
  check_type(type, flags, false);
  if (flags & VAR_NOT_SCALAR) array_desc(in);
  if (flags & VAR_STRUCT) struct_desc(in, 0);
}

void Reader::heap_header(In &in) {
  uint32_t n = in.u32();
  if ((uint64_t)n * 4 > in.left()) bad();
  uint32_t prev = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t id = in.u32();
    if (id == 0 || (i && id <= prev)) bad();
    prev = id;
  }
  in.p -= (uint64_t)n * 4;
  // One header a file: a second would orphan the heap variables of the first.
  if (!heap.slots.empty()) bad();
  heap.slots.reserve(n);
  // Storage to be filled slot by slot: its pages made over the pool first.
  prefault(heap.slots.data(), (size_t)n * sizeof(HeapSlot));
  // Single items, and a listing of every heap variable made, make them
  // all here; ids issued after a wrap are not one run.
  lazy = !item && verbose < 2 && n && (nid0 = kwo_heap::issue_unrecorded_run(n)) != 0;
  if (!lazy) kwo_heap::reserve_records(n);
  for (uint32_t i = 0; i < n; i++) {
    HeapSlot h;
    h.id = in.u32();
    if (!lazy) h.hv = KWO_HeapVarNew(0, nullptr, KWO_HVNEW_REFCOUNT0, MSG_LONGJMP);
    heap.slots.push_back(h);
  }
  if (lazy) {
    cells.reserve(n);
    vecs.reserve(n);
  }
  // The values' allocations: about the records' bytes, and the
  // allocator's header of each block more.
  if (!item) arena_room.make(small_heap_bytes + (uint64_t)n * 16);
}

// The heap variable of a slot not made yet, holding the references
// counted for it.
KWO_HEAPVAR *Reader::make(HeapSlot *slot) {
  KWO_HEAPVAR *hv = kwo_heap::new_record_as(nid_of(slot), MSG_LONGJMP);
  hv->refcount = KWO_HeapRefCount_IsEnabled() ? (int)slot->refs : 0;
  slot->hv = hv;
  slot->state = kMade;
  return hv;
}

// The slot of a heap variable numbered by the heap header.
Reader::HeapSlot *Reader::slot_of(KWO_HVID nid) {
  if (heap.slots.empty() || nid < nid0) return nullptr;
  size_t k = nid - nid0;
  return k < heap.slots.size() ? &heap.slots[k] : nullptr;
}

// A record of a save form: kept as a cell, named by its parent alone.
Reader::HeapSlot *Reader::part(KWO_HVID nid) {
  HeapSlot *h = slot_of(nid);
  return h && (h->state == kCell || h->state == kIds) && h->refs == 1 ? h : nullptr;
}

// The ids of a part holding a vector of them, or null.
const KWO_HVID *Reader::ids_of(const HeapSlot *h, size_t *n) {
  if (h->state == kIds) {
    *n = vecs[h->cell].n;
    return ids.data() + vecs[h->cell].at;
  }
  const KWO_VARIABLE &v = cell(h);
  if (v.type != TYP_POINTER || !(v.flags & VAR_ARRAY)) return nullptr;
  *n = (size_t)v.value.arr->n_elts;
  return reinterpret_cast<const KWO_HVID *>(v.value.arr->data);
}

bool Reader::empty_form(const HeapSlot *h) {
  return h->state == kCell && cell(h).type == TYP_LONG && !(cell(h).flags & VAR_NOT_SCALAR);
}

// Drops a part taken: an id vector's ids name records never made.
void Reader::drop_taken(HeapSlot *h, SlotState was) {
  if (was == kIds) return;
  KWO_VARIABLE &v = cell(h);
  if (v.type == TYP_POINTER && (v.flags & VAR_ARRAY))
    std::memset(v.value.arr->data, 0, (size_t)v.value.arr->n_elts * sizeof(KWO_HVID));
  KWO_Delvar(&v);
}

// A pointer record holding a plain vector of ids, its ids kept in ids
// (false, nothing read, for any other value).
bool Reader::id_run(In &in, HeapSlot *slot) {
  in.need(8);
  uint32_t tf[2];
  std::memcpy(tf, in.p, 8);
  const uint32_t flags = __builtin_bswap32(tf[1]);
  if (__builtin_bswap32(tf[0]) != TYP_POINTER || flags > 0xFF || (flags & (VAR_NOT_SCALAR | VAR_FILE)) != VAR_ARRAY)
    return false;
  const uint8_t *start = in.p;
  in.p += 8;
  ArrDesc ad = array_desc(in);
  if (ad.n_dim != 1) {
    in.p = start;
    return false;
  }
  if (in.i32() != 7) bad();
  check_array(TYP_POINTER, flags, ad, nullptr, in);
  const size_t at = ids.size(), n = (size_t)ad.n_elts;
  ids.resize(at + n);
  try {
    in.words(ids.data() + at, n, 4);
  } catch (...) {
    ids.resize(at);
    throw;
  }
  map_ids(ids.data() + at, (KWO_MEMINT)n);
  vecs.push_back(IdRun{at, n});
  slot->filled = true;
  slot->state = kIds;
  slot->cell = (uint32_t)(vecs.size() - 1);
  return true;
}

// After the last record: the collections whose save forms can go into
// their stores with no code of the language run keep their entries for
// their first use, their forms' records are never made; every other
// record kept as a cell is made.
void Reader::finish_heap() {
  if (!lazy) return;
  lazy = false;
  using namespace kwo_coll;
  std::vector<std::pair<HeapSlot *, SlotState>, MappedAlloc<std::pair<HeapSlot *, SlotState>>> taken;
  taken.reserve(heap.slots.size());
  std::vector<HeapSlot *> keys, values;
  std::vector<KWO_VARIABLE *> kc, vc;
  // Claims a part (no part is claimed twice).
  auto claim = [&](HeapSlot *p, std::vector<HeapSlot *> *into) {
    if (!p) return false;
    taken.emplace_back(p, p->state);
    p->state = kTaken;
    if (into) into->push_back(p);
    return true;
  };
  // An entry of a form: a value in a cell.
  auto cell_part = [&](KWO_HVID nid) {
    HeapSlot *h = part(nid);
    return h && h->state == kCell ? h : nullptr;
  };
  for (HeapSlot *h : objects) {
    if (!h->filled) continue;
    KWO_HVID root_id;
    RestoreFormKind kind = restore_form_kind(h->hv, &root_id);
    if (kind == kFormNone) continue;
    const size_t mark = taken.size();
    keys.clear();
    values.clear();
    // Each part is looked at before it is claimed.
    HeapSlot *root = part(root_id);
    size_t n = 0, nk = 0, nv = 0;
    const bool empty = root && empty_form(root);
    const KWO_HVID *r = root && !empty ? ids_of(root, &n) : nullptr;
    bool ok = claim(root, nullptr) && (empty || r);
    if (ok && !empty) {
      if (kind == kFormList) {
        for (size_t i = 0; ok && i < n; i++) ok = claim(cell_part(r[i]), &values);
      } else {
        HeapSlot *pk = n == 2 ? part(r[0]) : nullptr, *pv = n == 2 ? part(r[1]) : nullptr;
        const KWO_HVID *k = pk && pk != pv ? ids_of(pk, &nk) : nullptr, *v = pv ? ids_of(pv, &nv) : nullptr;
        ok = k && v && nk == nv && claim(pk, nullptr) && claim(pv, nullptr);
        for (size_t i = 0; ok && i < nk; i++)
          ok = claim(cell_part(k[i]), &keys) && claim(cell_part(v[i]), &values) &&
               restore_entry_direct(&cell(keys.back()), &cell(values.back()));
      }
    }
    if (!ok) {
      for (size_t i = mark; i < taken.size(); i++) taken[i].first->state = taken[i].second;
      taken.resize(mark);
      continue;
    }
    kc.clear();
    vc.clear();
    for (HeapSlot *k : keys) kc.push_back(&cell(k));
    for (HeapSlot *v : values) vc.push_back(&cell(v));
    keep_native_form(h->hv, kind == kFormHash ? kc.data() : nullptr, vc.data(), vc.size());
  }
  // Every other record kept is made: it may be named from anywhere.
  size_t left = 0;
  for (HeapSlot &h : heap.slots) left += h.state == kCell || h.state == kIds;
  if (left) kwo_heap::reserve_records((KWO_MEMINT)left);
  for (HeapSlot &h : heap.slots) {
    if (h.state != kCell && h.state != kIds) continue;
    KWO_VARIABLE v{};
    if (h.state == kIds) {
      // As the record's value would have been read.
      KWO_MEMINT n = (KWO_MEMINT)vecs[h.cell].n;
      v.type = TYP_POINTER;
      KWO_MakeArray(1, &n, &v, sizeof(KWO_HVID));
      std::memcpy(v.value.arr->data, ids.data() + vecs[h.cell].at, (size_t)n * sizeof(KWO_HVID));
    } else {
      v = cells[h.cell];
      cells[h.cell] = KWO_VARIABLE{};
    }
    KWO_HEAPVAR *hv = make(&h);
    hv->value = v;
    hv->flags |= h.hflags & kHeapKeptFlags;
    KWO_HeapVarUpdateCounts(hv);
  }
  for (auto &t : taken) drop_taken(t.first, t.second);
}

void Reader::heap_data(In &in) {
  uint32_t id = in.u32();
  uint32_t hflags = in.u32();
  if (item) {
    // The heap variable made for this id (or a new one), read once.
    KWO_HVID nid = item_heap(id);
    KWO_HEAPVAR *target = nid ? KWO_HeapVarHashFind(nid) : nullptr;
    if (!target) bad();
    heap.put(id, target);
    item->heap_done.insert(id);
  }
  HeapSlot *slot = heap.find(id);
  if (!slot || slot->filled) bad();
  if (((hflags & 0x2) != 0) == ((hflags & 0x4) != 0)) bad();
  counted.n = 0;
  if (!slot->hv) {
    if (!(hflags & 0x4) && id_run(in, slot)) {
      slot->hflags = (uint16_t)hflags;
      return;
    }
    cells.emplace_back();
    if (!(hflags & 0x4) && plain_value(in, &cells.back())) {
      slot->filled = true;
      slot->state = kCell;
      slot->cell = (uint32_t)(cells.size() - 1);
      slot->hflags = (uint16_t)hflags;
      return;
    }
    cells.pop_back();
    make(slot);
    if (hflags & 0x4) objects.push_back(slot);
  }
  if (!item && !(hflags & 0x4) && plain_value(in, &slot->hv->value)) {
    KWO_HEAPVAR *hv = slot->hv;
    slot->filled = true;
    hv->flags |= hflags & kHeapKeptFlags;
    KWO_HeapVarUpdateCounts(hv);
    if (verbose >= 2) {
      std::string old = KWO_HeapVarName(id, 1, 0);
      KWO_Message(KWO_M_SR_RESTOREAS, MSG_INFO, "heap variable", old.c_str(), KWO_HeapVarName(hv->id, 1, 1));
    }
    return;
  }
  KWO_VARIABLE *v = value(in);
  if (hflags & 0x4) {
    // An object's value is one element of a class structure.
    bool ok = v && v->type == TYP_STRUCT && (v->flags & VAR_STRUCT) && v->value.s.arr->n_elts == 1 &&
              v->value.s.sdef->object;
    if (!ok) {
      if (v) KWO_Deltmp(v);
      bad();
    }
    ++restored_objects;
  }
  KWO_HEAPVAR *hv = slot->hv;
  if (item && item_objects && (hflags & 0x4)) item_objects->push_back(hv->id);
  if (v) KWO_VarCopy(v, &hv->value);
  slot->filled = true;
  hv->flags |= (hflags & kHeapKeptFlags) | ((hflags & 0x4) ? KWO_HV_RESTORED : 0);
  if (hflags & 0x4) kwo_coll::forget_file_store(hv);
  KWO_HeapVarUpdateCounts(hv);
  if (verbose >= 2) {
    std::string old = KWO_HeapVarName(id, 1, 0);
    KWO_Message(KWO_M_SR_RESTOREAS, MSG_INFO, "heap variable", old.c_str(), KWO_HeapVarName(hv->id, 1, 1));
  }
}

}  // namespace kwo_save
