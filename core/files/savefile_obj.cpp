// The KWO_SAVEFILE class: INIT scans a save file once and indexes its items
// by kind and name; CONTENTS and NAMES answer from that index; CLEANUP
// drops it. The index lives beside the object, keyed by its heap id.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/savefile_int.h"
#include "kwo.h"
#include "kwo/heap.h"
#include "kwo/msgcodes.h"
#include "kwo/objects.h"
#include "kwo/structs.h"
#include "runtime/longjump.h"

using namespace kwo_save;

namespace {

enum Kind { kCommon = 0, kVariable, kSysvar, kProcedure, kFunction, kStructdef, kHeap, kNumKinds };

struct Index {
  std::string file, filetype, description, user, host, date, arch, os, release;
  int version = 0;
  std::map<std::string, std::vector<std::string>> commons;  // block -> variable names
  std::set<std::string> names[kNumKinds];                   // kinds 1 to 5
  std::map<uint32_t, bool> heap;                            // saved id -> is a pointer
};

std::map<KWO_HVID, Index> g_index;

[[noreturn]] void bad() { throw Bad{KWO_M_SR_BADMAGIC}; }

// Reads past an array descriptor, checking its form marker.
void skip_array_desc(In &in) {
  int32_t marker = in.i32();
  if (marker != 8 && marker != 18) bad();
  bool wide = marker == 18;
  for (int i = 0; i < 3; i++) wide ? (void)in.u64() : (void)in.u32();
  in.u32();
  uint32_t fl = in.u32();
  in.u32();
  if (!wide && in.i32() != 8) bad();
  for (int i = 0; i < 8; i++) wide ? (void)in.u64() : (void)in.u32();
  if (fl & 0x08) in.u64();
}

// Collects the names of the definitions a structure descriptor describes in full.
void scan_struct_desc(In &in, int depth, std::set<std::string> &defs) {
  if (depth > 64) bad();
  if (in.i32() != 9) bad();
  std::string name = upper(in.ident());
  uint32_t sflags = in.u32();
  int32_t ntags = in.i32();
  in.i32();
  if (!name.empty() && !is_identifier(name, true, false)) bad();
  if (sflags & 0x01) return;
  if (ntags < 1 || (uint64_t)ntags * 12 > in.left()) bad();
  if (!name.empty()) defs.insert(name);
  std::vector<uint32_t> tflags((size_t)ntags);
  for (int t = 0; t < ntags; t++) {
    if (in.i32() == -1) in.u64();
    if (in.u32() > KWO_MAX_TYPE) bad();
    tflags[(size_t)t] = in.u32();
  }
  for (int t = 0; t < ntags; t++) in.ident();
  for (int t = 0; t < ntags; t++)
    if (tflags[(size_t)t] & VAR_NOT_SCALAR) skip_array_desc(in);
  for (int t = 0; t < ntags; t++)
    if (tflags[(size_t)t] & VAR_STRUCT) scan_struct_desc(in, depth + 1, defs);
  if (sflags & 0x02) {
    in.ident();
    int32_t ns = in.i32();
    if (ns < 0 || (uint64_t)ns * 4 > in.left()) bad();
    for (int i = 0; i < ns; i++) in.ident();
    for (int i = 0; i < ns; i++) scan_struct_desc(in, depth + 1, defs);
  }
}

// The type word, flags word and descriptors of a value (its data are not read).
void scan_value(In &in, std::set<std::string> &defs) {
  uint32_t type = in.u32(), flags = in.u32();
  if (type > KWO_MAX_TYPE || flags > 0xFF) bad();
  if (flags & VAR_NOT_SCALAR) skip_array_desc(in);
  if (flags & VAR_STRUCT) scan_struct_desc(in, 0, defs);
}

void scan(const std::vector<uint8_t> &bytes, Index &ix) {
  uint32_t sig = signature_of(bytes);
  if (int code = signature_message(sig)) KWO_Message(code, MSG_LONGJMP, ix.file.c_str());
  bool compressed = sig == kSigCompressed;
  ix.filetype = compressed ? "Portable (XDR) compressed" : "Portable (XDR)";
  uint64_t at = 4;
  bool long_form = false;
  std::vector<uint8_t> plain;
  for (;;) {
    Record rec;
    int code = next_record(bytes, at, long_form, &rec);
    if (code) KWO_Message(code, MSG_LONGJMP, ix.file.c_str());
    if (rec.type == 6) return;
    at = rec.next;
    if (rec.type == 17) {
      long_form = true;
      at = rec.body;
      continue;
    }
    if (rec.type == 13 || rec.type == 15 || rec.type == 19 || rec.type == 21) continue;
    if (rec.type == 4 || rec.type == 5) KWO_Message(KWO_M_SR_TRUNC, MSG_LONGJMP, ix.file.c_str());
    const uint8_t *p = bytes.data() + rec.body;
    uint64_t len = rec.next - rec.body;
    try {
      if (rec.type == 12) {
        if (!routine_body(p, len, compressed, ix.version, routine_key(ix.date, ix.user, ix.host), &plain)) bad();
        p = plain.data();
        len = plain.size();
      } else if (compressed) {
        if (!inflate_body(p, len, &plain)) bad();
        p = plain.data();
        len = plain.size();
      }
      In in{p, p + len};
      std::set<std::string> defs;
      switch (rec.type) {
        case 10:
          in.need(1024);
          in.p += 1024;
          ix.date = in.counted(255);
          ix.user = in.counted(255);
          ix.host = in.counted(255);
          break;
        case 14:
          ix.version = in.i32();
          ix.arch = in.counted(255);
          ix.os = in.counted(255);
          ix.release = in.counted(255);
          break;
        case 20:
          ix.description = in.str();
          break;
        case 1: {
          int32_t n = (int32_t)(int16_t)in.u32();
          std::string b = upper(in.ident());
          if (n < 1 || !is_identifier(b, false, false) || (uint64_t)n * 4 > in.left()) bad();
          std::vector<std::string> vars;
          for (int i = 0; i < n; i++) vars.push_back(upper(in.ident()));
          ix.commons[b] = vars;
          ix.names[kCommon].insert(b);
          break;
        }
        case 2:
        case 3: {
          std::string name = upper(in.ident());
          if (!is_identifier(name, rec.type == 3, false)) bad();
          if (rec.type == 3) {
            in.u32();
            in.u32();
            KWO_SYSVAR *have = KWO_SysvarLookupStr(name.c_str());
            if (have && ((have->flags & KWO_SYSV_F_HIDDEN) ||
                         ((have->flags & KWO_SYSV_F_BUILTIN) && (have->variable.flags & VAR_CONSTANT))))
              break;
          }
          scan_value(in, defs);
          ix.names[rec.type == 2 ? kVariable : kSysvar].insert(name);
          break;
        }
        case 12: {
          std::string name = upper(in.ident());
          in.i32();
          in.i32();
          in.i32();
          int32_t flags = in.i32();
          if (!is_identifier(name, false, true)) bad();
          ix.names[(flags & 1) ? kFunction : kProcedure].insert(name);
          break;
        }
        case 16: {
          uint32_t id = in.u32(), hflags = in.u32();
          if (((hflags & 0x2) != 0) == ((hflags & 0x4) != 0)) bad();
          ix.heap[id] = (hflags & 0x2) != 0;
          scan_value(in, defs);
          break;
        }
        case 11:
          KWO_Message(KWO_M_SR_PRO_BADVER, MSG_LONGJMP);
          break;
        default:
          bad();
      }
      for (auto &d : defs) ix.names[kStructdef].insert(d);
    } catch (Bad &b) {
      KWO_Message(b.code, MSG_LONGJMP, ix.file.c_str());
    }
  }
}

KWO_HVID self_id(KWO_VARIABLE *self) {
  if (self->type != TYP_OBJREF || (self->flags & VAR_NOT_SCALAR))
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "KWO_SAVEFILE method called without an object");
  return self->value.hvid;
}

Index &state_of(KWO_VARIABLE *self) {
  auto it = g_index.find(self_id(self));
  if (it == g_index.end()) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "KWO_SAVEFILE internal state not present");
  return it->second;
}

KWO_VARIABLE *sf_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int file_there;
    KWO_VARIABLE *file;
    int relaxed;
  } kw{};
  static KWO_KWDEF table[] = {
      {"FILENAME", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(file_there), KWO_KW_OFFSETOF(file)},
      {"RELAXED_STRUCTURE_ASSIGNMENT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(relaxed)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  KWO_HVID id = self_id(plain[0]);
  if (!g_index.count(id)) {
    std::string file = n > 1 ? scalar_text(plain[1], "File name") : (kw.file_there ? scalar_text(kw.file, "FILENAME") : "");
    if (file.empty()) file = "kwosave.dat";
    Index ix;
    ix.file = file;
    std::string opened;
    std::vector<uint8_t> bytes = read_save_file(file, &opened);
    scan(bytes, ix);
    ix.file = opened;
    g_index[id] = ix;
  }
  Index &ix = g_index[id];
  // The instance data of the object (of this class or a subclass of it).
  KWO_HEAPVAR *hv = KWO_ObjValidate(id, MSG_LONGJMP);
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  UCHAR *data = hv->value.value.s.arr->data;
  KWO_MEMINT off = KWO_StructTagInfoByName(def, "KWO_SAVEFILE_FILENAME", MSG_LONGJMP, nullptr);
  KWO_StrStore(reinterpret_cast<KWO_STRING *>(data + off), ix.file.c_str());
  off = KWO_StructTagInfoByName(def, "KWO_SAVEFILE_RELAXED_STRUCTURE_ASSIGNMENT", MSG_LONGJMP, nullptr);
  KWO_LONG r = kw.relaxed ? 1 : 0;
  std::memcpy(data + off, &r, sizeof r);
  return KWO_GettmpLong(1);
}

void sf_cleanup(int, KWO_VARIABLE *argv[], char *) { g_index.erase(self_id(argv[0])); }

KWO_VARIABLE *sf_contents(int, KWO_VARIABLE *argv[], char *) {
  Index &ix = state_of(argv[0]);
  KWO_STRUCTDEF *def = KWO_StructDefSavefileContents();
  KWO_VARIABLE *res = nullptr;
  UCHAR *d = (UCHAR *)KWO_MakeTempStruct(def, 1, nullptr, &res, 1);
  const std::pair<const char *, const std::string *> texts[] = {
      {"FILENAME", &ix.file}, {"DESCRIPTION", &ix.description}, {"FILETYPE", &ix.filetype},
      {"USER", &ix.user},     {"HOST", &ix.host},               {"DATE", &ix.date},
      {"ARCH", &ix.arch},     {"OS", &ix.os},                   {"RELEASE", &ix.release}};
  for (auto &t : texts)
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(d + KWO_StructTagInfoByName(def, t.first, MSG_LONGJMP, nullptr)),
                 t.second->c_str());
  KWO_LONG64 pointers = 0;
  for (auto &h : ix.heap) pointers += h.second ? 1 : 0;
  const std::pair<const char *, KWO_LONG64> counts[] = {
      {"N_COMMON", (KWO_LONG64)ix.names[kCommon].size()},
      {"N_VAR", (KWO_LONG64)ix.names[kVariable].size()},
      {"N_SYSVAR", (KWO_LONG64)ix.names[kSysvar].size()},
      {"N_PROCEDURE", (KWO_LONG64)ix.names[kProcedure].size()},
      {"N_FUNCTION", (KWO_LONG64)ix.names[kFunction].size()},
      {"N_OBJECT_HEAPVAR", (KWO_LONG64)ix.heap.size() - pointers},
      {"N_POINTER_HEAPVAR", pointers},
      {"N_STRUCTDEF", (KWO_LONG64)ix.names[kStructdef].size()}};
  for (auto &c : counts)
    std::memcpy(d + KWO_StructTagInfoByName(def, c.first, MSG_LONGJMP, nullptr), &c.second, sizeof c.second);
  return res;
}

KWO_VARIABLE *string_array(const std::vector<std::string> &v) {
  if (v.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *res = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, (KWO_MEMINT)v.size(), 1, &res));
  for (size_t i = 0; i < v.size(); i++) KWO_StrStore(&s[i], v[i].c_str());
  return res;
}

KWO_VARIABLE *sf_names(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int common, function, object, pointer, procedure, structdef, sysvar;
    int cv_there;
    KWO_VARIABLE *cv;
    int count_there;
    KWO_VARIABLE *count;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COMMON_BLOCK", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(common)},
      {"COMMON_VARIABLE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(cv_there), KWO_KW_OFFSETOF(cv)},
      {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(count_there), KWO_KW_OFFSETOF(count)},
      {"FUNCTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(function)},
      {"OBJECT_HEAPVAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(object)},
      {"POINTER_HEAPVAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(pointer)},
      {"PROCEDURE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(procedure)},
      {"STRUCTURE_DEFINITION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(structdef)},
      {"SYSTEM_VARIABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(sysvar)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  Index &ix = state_of(plain[0]);
  // The kind keywords combine by OR, as the kind numbers do.
  int kind = (kw.sysvar ? 2 : 0) | (kw.procedure ? 3 : 0) | (kw.function ? 4 : 0) | (kw.structdef ? 5 : 0);
  bool any_kind = kw.common || kw.sysvar || kw.procedure || kw.function || kw.structdef;
  bool heap = kw.pointer || kw.object;
  if (heap && (kw.cv_there || (kw.pointer && kw.object) || any_kind)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (kw.cv_there && any_kind) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (heap) kind = kHeap;
  else if (!any_kind) kind = kVariable;
  if (kind >= kNumKinds) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_LONG64 n = 0;
  KWO_VARIABLE *res;
  if (kw.cv_there) {
    std::string b = upper(scalar_text(kw.cv, "COMMON_VARIABLE"));
    auto it = ix.commons.find(b);
    if (it == ix.commons.end()) KWO_Message(KWO_M_SR_NOTINFILE, MSG_LONGJMP, "Common Block", b.c_str());
    res = string_array(it->second);
    n = (KWO_LONG64)it->second.size();
  } else if (kind == kHeap) {
    std::vector<KWO_ULONG> ids;
    for (auto &h : ix.heap)
      if (h.second == (kw.pointer != 0)) ids.push_back(h.first);
    n = (KWO_LONG64)ids.size();
    if (ids.empty()) {
      res = KWO_GettmpULong(0);
    } else {
      auto *d = reinterpret_cast<KWO_ULONG *>(KWO_MakeTempVector(TYP_ULONG, (KWO_MEMINT)ids.size(), 0, &res));
      for (size_t i = 0; i < ids.size(); i++) d[i] = ids[i];
    }
  } else {
    std::vector<std::string> v(ix.names[kind].begin(), ix.names[kind].end());
    n = (KWO_LONG64)v.size();
    res = string_array(v);
  }
  if (kw.count_there && kw.count) KWO_VarCopy(KWO_GettmpLong64(n), kw.count);
  return res;
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(sf_contents), "KWO_SAVEFILE::CONTENTS", 1, 1, 0, nullptr},
    {FN(sf_init), "KWO_SAVEFILE::INIT", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(sf_names), "KWO_SAVEFILE::NAMES", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(sf_cleanup), "KWO_SAVEFILE::CLEANUP", 1, 1, 0, nullptr},
};
#undef FN

}  // namespace

namespace kwo_save {
void scan_index(const std::vector<uint8_t> &bytes, const std::string &file) {
  Index ix;
  ix.file = file;
  scan(bytes, ix);
}

void register_savefile_object(void) {
  KWO_SysRtnAdd(g_functions, 1, (int)(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, (int)(sizeof g_procedures / sizeof g_procedures[0]));
}
}  // namespace kwo_save
