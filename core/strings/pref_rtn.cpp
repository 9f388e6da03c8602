// The language face of the preferences: PREF_GET, PREF_SET, PREF_COMMIT,
// the preference section of HELP and the migration of obsolete settings.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "strings/pref_int.h"

namespace {

using KwGuard = KWO_KWFreeGuard;

// The text of a one-element argument converted to STRING.
std::string one_text(KWO_VARIABLE *v) {
  // A scalar passes, as does a one-element array. Both checks raise their error by long jump, so
  // the conversion below meets one plain element.
  if (v->flags & VAR_ARRAY && v->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  if (v->type == TYP_STRUCT) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_STRING);
  // A converted one-element array keeps its string in the array data, a scalar in the variable
  // itself.
  const KWO_STRING *s = (c->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(c->value.arr->data) : &c->value.str;
  // The text is copied before the temporary goes. A zero length or a null pointer gives an empty
  // string.
  std::string r = (s->slen > 0 && s->s) ? std::string(s->s, (size_t)s->slen) : std::string();
  // The conversion may hand back the argument itself, which belongs to the caller; a different
  // variable is a temporary to delete here.
  if (c != v) KWO_Deltmp(c);
  return r;
}

// A preference named by an argument: non-empty and known.
KWO_PREF *named_pref(KWO_VARIABLE *v) {
  std::string n = one_text(v);
  // The empty test comes before the lookup, so an empty name gets its own message instead of
  // "unknown". Both errors jump out, so callers use the result without a null check.
  if (n.empty()) KWO_MessageVarError(KWO_M_NULLSTR, v, MSG_LONGJMP);
  KWO_PREF *p = kwo_pref::find(n.c_str());
  if (!p) KWO_Message(KWO_M_PREF_UNKNOWN, MSG_LONGJMP, n.c_str());
  return p;
}

// Clears the selection mark on every record. PREF_SET with COMMIT, PREF_COMMIT with names and the
// migration run it before KWO_PrefCommit(1, ...), so that marks left from an earlier call play no
// part in the new commit.
void clear_selected_all() {
  KWO_PREF *r = kwo_pref::records();
  for (int i = 0; i < kwo_pref::record_count(); i++) KWO_PrefClearSelected(&r[i]);
}

// ---- structures returned by PREF_GET(/STRUCTURE)

enum Tag {
  // The order is part of the layout: struct_for picks tag types by comparing positions, and
  // pref_structure finds fields by these numbers. Tags 0 to 3 are strings, 4 to 8 bytes, 9 to 11
  // values. A new tag must go into the right range and into the names table at the same place.
  TG_NAME,
  TG_DESCRIPTION,
  TG_CURRENT_SOURCE,
  TG_COMMIT_SEEN,
  TG_READONLY,
  TG_HAS_MIN,
  TG_HAS_MAX,
  TG_HAS_DISCRETE_VALUES,
  TG_HAS_PENDING,
  TG_VALUE_EFFECTIVE,
  TG_VALUE_DEFAULT,
  TG_VALUE_PENDING,
  // Both the number of shared tags (12) and the index of the first tag that depends on the type.
  TG_COMMON
};

// A structure definition with the sizes needed to fill it. max_alias is the row length of
// ALIAS_VALUES; both counts stay 0 for a record without a list of values.
struct StructInfo {
  KWO_STRUCTDEF *def = nullptr;
  int n_values = 0, max_alias = 0;
};

// Searched in order by key. struct_for hands out copies of the entries, because a later
// emplace_back may move the vector's storage.
std::vector<std::pair<const void *, StructInfo>> g_structs;

// The type field of a tag definition is a pointer, so a simple type code travels as an integer
// cast to one.
void *type_code(int t) { return reinterpret_cast<void *>(static_cast<intptr_t>(t)); }

// The structure of a type (or of a kind when the type is null), made once.
StructInfo struct_for(const KWO_PREF *p) {
  // Preferences sharing a type share one structure. Without a type the small kind number serves as
  // the key, cast to a pointer.
  const void *key = p->type ? static_cast<const void *>(p->type) : reinterpret_cast<const void *>((intptr_t)p->kind);
  for (auto &e : g_structs)
    if (e.first == key) return e.second;
  static char names[TG_COMMON + 5][24] = {
      "NAME",      "DESCRIPTION",         "CURRENT_SOURCE", "COMMIT_SEEN",     "READONLY",      "HAS_MIN",
      "HAS_MAX",   "HAS_DISCRETE_VALUES", "HAS_PENDING",    "VALUE_EFFECTIVE", "VALUE_DEFAULT", "VALUE_PENDING",
      "VALUE_MIN", "NUM_VALUES",          "VALUES",         "NUM_ALIAS",       "ALIAS_VALUES"};
  // VALUE_EFFECTIVE, VALUE_DEFAULT and VALUE_PENDING take this type, so it must agree with what
  // put_value writes for the same kind.
  int vt = p->kind == KWO_PREF_KIND_LONG ? TYP_LONG : p->kind == KWO_PREF_KIND_DOUBLE ? TYP_DOUBLE : TYP_STRING;
  std::vector<KWO_TAGDEF> defs(TG_COMMON + 6);
  // Zeroing leaves dims null, and the scalar tags below rely on that; only the array tags set it.
  std::memset(defs.data(), 0, defs.size() * sizeof(KWO_TAGDEF));
  for (int i = 0; i < TG_COMMON; i++) {
    defs[i].name = names[i];
    defs[i].type = type_code(i < TG_READONLY ? TYP_STRING : i < TG_VALUE_EFFECTIVE ? TYP_BYTE : vt);
  }
  StructInfo info;
  int n = TG_COMMON;
  static KWO_MEMINT dims_store[64][3];
  static int dims_used = 0;
  const KWO_PREF_TYPE *t = p->type;
  // A type without listed values adds one tag, VALUE_MIN; one with values adds four. The vector
  // has room for 12 + 4 tags and the closing entry.
  if (t && t->n_values == 0) {
    defs[n].name = names[TG_COMMON];
    defs[n++].type = type_code(TYP_LONG);
  } else if (t) {
    info.n_values = t->n_values;
    // The widest alias list sets the row length, since the alias array is rectangular.
    for (int i = 0; i < t->n_values; i++)
      if (t->values[i].n_alias > info.max_alias) info.max_alias = t->values[i].n_alias;
    // Each dims row holds the number of dimensions, then the sizes. With 3 values and at most 2
    // aliases, vdims is {1, 3} and adims is {2, 2, 3}, so the aliases of one value lie next to
    // each other. The rows are static and outlast this call.
    KWO_MEMINT *vdims = dims_store[dims_used++];
    vdims[0] = 1;
    vdims[1] = t->n_values;
    KWO_MEMINT *adims = dims_store[dims_used++];
    adims[0] = 2;
    adims[1] = info.max_alias;
    adims[2] = t->n_values;
    defs[n].name = names[TG_COMMON + 1];
    defs[n++].type = type_code(TYP_LONG);
    defs[n].name = names[TG_COMMON + 2];
    defs[n].dims = vdims;
    defs[n++].type = type_code(TYP_LONG);
    defs[n].name = names[TG_COMMON + 3];
    defs[n].dims = vdims;
    defs[n++].type = type_code(TYP_LONG);
    defs[n].name = names[TG_COMMON + 4];
    defs[n].dims = adims;
    defs[n++].type = type_code(TYP_STRING);
  }
  // The entry with a null name ends the tag list.
  defs[n].name = nullptr;
  std::string sname = t                                 ? std::string("KWO_PREF_") + t->name
                      : p->kind == KWO_PREF_KIND_LONG   ? "KWO_PREF_LONG"
                      : p->kind == KWO_PREF_KIND_DOUBLE ? "KWO_PREF_REAL"
                                                        : "KWO_PREF_STRING";
  // Kept for the life of the process (a session reset frees only the
  // definitions statements made): the record above holds on to it.
  info.def = KWO_MakeStructInternal(sname.c_str(), KWO_SDEF_PERMANENT, defs.data(), MSG_LONGJMP);
  g_structs.emplace_back(key, info);
  return info;
}

// Writes the value of one slot into raw structure data. The field at the address must have the
// type struct_for chose for this kind: a LONG, a DOUBLE or a KWO_STRING.
void put_value(const KWO_PREF *p, int slot, char *at) {
  if (p->kind == KWO_PREF_KIND_LONG) {
    KWO_LONG v = p->l[slot];
    std::memcpy(at, &v, sizeof v);
  } else if (p->kind == KWO_PREF_KIND_DOUBLE) {
    std::memcpy(at, &p->d[slot], sizeof(double));
  } else {
    // With alias false the text is the plain value, not the name of an alias.
    std::string t = kwo_pref::slot_text(p, slot, false);
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(at), t.c_str());
  }
}

// Builds a one-element structure for PREF_GET. struct_for supplies the layout, and fields are then
// filled by tag index, so the branches on the type here must mirror the branches there.
KWO_VARIABLE *pref_structure(const KWO_PREF *p) {
  StructInfo info = struct_for(p);
  KWO_VARIABLE *res = nullptr;
  char *data = KWO_MakeTempStructVector(info.def, 1, &res, 1);
  // Adds the offset of a tag to the start of the data. The offset comes from the definition, so no
  // padding is assumed here.
  auto at = [&](int idx) { return data + KWO_StructTagInfoByIndex(info.def, idx, MSG_LONGJMP, nullptr); };
  auto str = [&](int idx, const char *t) { KWO_StrStore(reinterpret_cast<KWO_STRING *>(at(idx)), t); };
  auto byte = [&](int idx, int v) { *reinterpret_cast<UCHAR *>(at(idx)) = (UCHAR)v; };
  const KWO_PREF_TYPE *t = p->type;
  str(TG_NAME, p->name);
  str(TG_DESCRIPTION, p->description);
  str(TG_CURRENT_SOURCE, kwo_pref::slot_keyword(p->effective));
  str(TG_COMMIT_SEEN, kwo_pref::takes_effect_keyword(p->takes_effect));
  byte(TG_READONLY, (p->flags & KWO_PREF_F_EXTERNAL) ? 1 : 0);
  byte(TG_HAS_PENDING, p->set[KWO_PREF_SLOT_PENDING]);
  put_value(p, p->effective, at(TG_VALUE_EFFECTIVE));
  put_value(p, KWO_PREF_SLOT_DEFAULT, at(TG_VALUE_DEFAULT));
  // VALUE_PENDING is written only when a change is pending, so HAS_PENDING tells whether the field
  // means anything.
  if (p->set[KWO_PREF_SLOT_PENDING]) put_value(p, KWO_PREF_SLOT_PENDING, at(TG_VALUE_PENDING));
  // The type's own tags.
  if (t && t->n_values == 0) {
    // Bit 1 marks a lower bound and bit 2 an upper one: flags of 1 give HAS_MIN 1 and HAS_MAX 0,
    // flags of 3 set both.
    byte(TG_HAS_MIN, (t->range_flags & 1) ? 1 : 0);
    byte(TG_HAS_MAX, (t->range_flags & 2) ? 1 : 0);
    KWO_LONG mn = (KWO_LONG)t->min;
    // In this branch the first tag after the shared ones is VALUE_MIN; in the next branch the same
    // index is NUM_VALUES.
    std::memcpy(at(TG_COMMON), &mn, sizeof mn);
  } else if (t) {
    byte(TG_HAS_DISCRETE_VALUES, 1);
    KWO_LONG nv = t->n_values;
    std::memcpy(at(TG_COMMON), &nv, sizeof nv);
    auto *vals = reinterpret_cast<KWO_LONG *>(at(TG_COMMON + 1));
    auto *nal = reinterpret_cast<KWO_LONG *>(at(TG_COMMON + 2));
    auto *al = reinterpret_cast<KWO_STRING *>(at(TG_COMMON + 3));
    for (int i = 0; i < t->n_values; i++) {
      vals[i] = t->values[i].value;
      nal[i] = t->values[i].n_alias;
      // Rows are max_alias long even for a value with fewer aliases; the spare elements are not
      // written. With max_alias 2, alias 1 of value 2 lands at 2 * 2 + 1 = 5.
      for (int j = 0; j < t->values[i].n_alias; j++) KWO_StrStore(&al[i * info.max_alias + j], t->values[i].alias[j]);
    }
  }
  return res;
}

// Returns the value in use as a scalar temporary of the preference's own kind; strings go through
// slot_text without alias names.
KWO_VARIABLE *effective_value(const KWO_PREF *p) {
  if (p->kind == KWO_PREF_KIND_LONG) return KWO_GettmpLong(p->l[p->effective]);
  if (p->kind == KWO_PREF_KIND_DOUBLE) return KWO_GettmpDouble(p->d[p->effective]);
  return KWO_StrToSTRING(kwo_pref::slot_text(p, p->effective, false).c_str());
}

// ---- the routines

KWO_VARIABLE *pref_get(int argc, KWO_VARIABLE *argv[], char *argk) {
  // Keyword processing fills this struct through the offsets in the table, so a field and its
  // table entry must change together.
  struct Kw {
    int free_required;
    int names_all;
    int num_pending;
    int structure;
  } kw{};
  static KWO_KWDEF table[] = {{"NAMES_ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, names_all)},
                              {"NUM_PENDING", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, num_pending)},
                              {"STRUCTURE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, structure)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwGuard guard{&kw.free_required};
  // Each comparison yields 0 or 1, so the sum exceeds 1 as soon as two of the keywords are set,
  // whatever their values.
  if ((kw.names_all != 0) + (kw.num_pending != 0) + (kw.structure != 0) > 1)
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  bool listing = kw.names_all || kw.num_pending;
  // The registration admits zero or one argument, so the exact count is checked here: none with
  // NAMES_ALL or NUM_PENDING, otherwise exactly one.
  if (listing ? n != 0 : n != 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  if (kw.num_pending) return KWO_GettmpLong(kwo_pref::pending_count());
  if (kw.names_all) {
    KWO_VARIABLE *res = nullptr;
    auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, kwo_pref::record_count(), 1, &res));
    KWO_PREF *r = kwo_pref::records();
    for (int i = 0; i < kwo_pref::record_count(); i++) KWO_StrStore(&s[i], r[i].name);
    return res;
  }
  KWO_PREF *p = named_pref(plain[0]);
  return kw.structure ? pref_structure(p) : effective_value(p);
}

// Takes one of three forms: names to put back to their defaults, a file to load, or name and value
// pairs. The named forms go through pref_load_internal as pending changes; COMMIT then commits
// within the same call.
void pref_set(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int commit;
    int dflt;
    KWO_STRING filename;
    int filename_present;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COMMIT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, commit)},
      {"DEFAULT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, dflt)},
      {"FILENAME", TYP_STRING, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(Kw, filename_present)),
       KWO_KW_OFFSETOF2(Kw, filename)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  // One slot for each argument, and at least one, so that data() points at real storage even for
  // an empty call.
  std::vector<KWO_VARIABLE *> plain((size_t)(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain.data(), 1, &kw);
  KwGuard guard{&kw.free_required};
  if (kw.dflt && kw.filename_present) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  // Must come before the loading below: cleared afterwards, any mark set during the loads would be
  // lost to the commit at the end.
  if (kw.commit) clear_selected_all();
  if (kw.dflt) {
    if (n == 0) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    for (int i = 0; i < n; i++) {
      KWO_PREF *p = named_pref(plain[i]);
      // A default is not copied between slots but turned into text and loaded like a value the
      // user gave.
      std::string d = kwo_pref::default_text(p);
      pref_load_internal(p->name, -1, d.c_str(), (int)d.size(), KWO_PREF_SRC_PENDING, MSG_LONGJMP, nullptr);
    }
  } else if (kw.filename_present) {
    if (n != 0) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    std::string path = (kw.filename.slen > 0 && kw.filename.s) ? kw.filename.s : "";
    KWO_PrefLoadFile(path.c_str(), KWO_PREF_SRC_RUNTIME_FILE);
  } else {
    // Arguments come in pairs, so 2 or 4 pass while 0 and 3 are errors.
    if (n == 0 || n % 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    for (int i = 0; i < n; i += 2) {
      std::string name = one_text(plain[i]);
      if (name.empty()) KWO_MessageVarError(KWO_M_NULLSTR, plain[i], MSG_LONGJMP);
      std::string value = one_text(plain[i + 1]);
      // Pairs are loaded one at a time. An error in a later pair jumps out after the earlier ones
      // were loaded, and the commit below is not reached.
      pref_load_internal(name.c_str(), (int)name.size(), value.c_str(), (int)value.size(), KWO_PREF_SRC_PENDING,
                         MSG_LONGJMP, nullptr);
    }
  }
  if (kw.commit) KWO_PrefCommit(1, MSG_LONGJMP, nullptr);
}

// Without names it acts on the whole database, with names on the listed preferences. In both cases
// RESET drops pending changes, RESIGNAL runs the commit callbacks again, and neither keyword means
// a commit.
void pref_commit(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int reset;
    int resignal;
  } kw{};
  static KWO_KWDEF table[] = {{"RESET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, reset)},
                              {"RESIGNAL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, resignal)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwGuard guard{&kw.free_required};
  if (kw.reset && kw.resignal) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_PREF *r = kwo_pref::records();
  int count = kwo_pref::record_count();
  if (n == 0) {
    if (kw.reset) {
      KWO_PrefDiscardPending();
    } else if (kw.resignal) {
      // Runs the callbacks without committing anything; records without one are skipped.
      for (int i = 0; i < count; i++)
        if (r[i].commit_cb) r[i].commit_cb();
    } else {
      KWO_PrefCommit(0, MSG_LONGJMP, nullptr);
    }
    return;
  }
  KWO_VARIABLE *names = plain[0];
  // Unlike one_text, no conversion is tried: anything but a string is refused. An array of any
  // length is accepted and read element by element.
  if (names->type != TYP_STRING) KWO_MessageVE_REQSTR(names, MSG_LONGJMP);
  KWO_MEMINT m = (names->flags & VAR_ARRAY) ? names->value.arr->n_elts : 1;
  const KWO_STRING *s =
      (names->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(names->value.arr->data) : &names->value.str;
  // All names are resolved before anything is done, so an unknown one ends the call with no
  // preference touched. A name given twice stays twice in the list, and RESIGNAL then calls its
  // callback twice.
  std::vector<KWO_PREF *> list;
  for (KWO_MEMINT i = 0; i < m; i++) {
    std::string t = (s[i].slen > 0 && s[i].s) ? s[i].s : "";
    KWO_PREF *p = kwo_pref::find(t.c_str());
    if (!p) KWO_Message(KWO_M_PREF_UNKNOWN, MSG_LONGJMP, t.c_str());
    list.push_back(p);
  }
  if (kw.resignal) {
    for (KWO_PREF *p : list)
      if (p->commit_cb) p->commit_cb();
  } else if (kw.reset) {
    for (KWO_PREF *p : list) kwo_pref::drop_pending(p);
  } else {
    // Old marks go first, then the listed records are marked; the argument 1 makes the commit go
    // by these marks, where the call without names passes 0.
    clear_selected_all();
    for (KWO_PREF *p : list) p->flags |= KWO_PREF_F_SELECTED;
    KWO_PrefCommit(1, MSG_LONGJMP, nullptr);
  }
}

// ---- HELP

void out(const std::string &s) { KWO_ToutPrintf(KWO_TOUT_F_MORE, "%s", s.c_str()); }
// Ends the line, whereas out leaves it open so that value_line can add the value behind a label.
void out_line(const std::string &s) { KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s", s.c_str()); }

// The attribute has the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it there on a definition.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...) {
  // Longer text is cut to 4095 characters; vsnprintf still ends it with a null.
  char buf[4096];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// Names in the column layout of the other HELP name listings.
void columns(const std::vector<const char *> &names) {
  int column = 0;
  for (const char *n : names)
    if (!KWO_HelpPrintText(n, &column)) break;
  // A column other than 0 means the last line is still open and needs its line end.
  if (column) out_line("");
}

// Prints a value after the text already on the line and ends the line;
// strings as HELP shows them (quoted, cut to the room left on the line).
void value_line(const KWO_PREF *p, int slot) {
  if (p->kind == KWO_PREF_KIND_STRING) {
    std::string t = kwo_pref::slot_text(p, slot, false);
    // Borrows the buffer of t without copying, so t must live until the print call returns.
    KWO_STRING s{};
    s.slen = (int32_t)t.size();
    s.s = const_cast<char *>(t.c_str());
    KWO_HelpPrintString(0, 0, &s);
    out_line("");
    return;
  }
  std::string plain = kwo_pref::slot_text(p, slot, false);
  std::string named = kwo_pref::slot_text(p, slot, true);
  // When a value has an alias, both are shown: a value 2 with an alias HIGH prints as HIGH(2), one
  // without an alias as 2.
  out_line(named != plain ? named + "(" + plain + ")" : plain);
}

void help_short(const KWO_PREF *p) {
  // Names up to 29 characters fit the 30-wide column with a space to spare. A longer one gets its
  // own line, and the next is indented by 32, the 2 leading blanks plus 30, so the sources still
  // line up.
  if (std::strlen(p->name) < 30) {
    out(fmt("  %-30s%-8s = ", p->name, kwo_pref::slot_keyword(p->effective)));
  } else {
    out_line(fmt("  %s", p->name));
    out(fmt("%32s%-8s = ", "", kwo_pref::slot_keyword(p->effective)));
  }
  value_line(p, p->effective);
}

void help_full(KWO_PREF *p) {
  char tdesc[128];
  KWO_PrefTypeDescription(p, tdesc);
  out_line(fmt("** %-40s %s", p->name, tdesc));
  // The field is null for a current preference. Otherwise it holds either the word OBSOLETE, when
  // nothing replaces it, or the replacement to show.
  if (p->obsolete) {
    if (std::strcmp(p->obsolete, "OBSOLETE") == 0)
      out_line("   Obsolete.");
    else
      out_line(fmt("   Obsolete. Superceeded by: %s.", p->obsolete));
  }
  out_line(fmt("   Purpose: %s.", p->description));
  out_line(fmt("   Category: %s.", KWO_PrefGroupTable()[p->group].title));
  if (p->sysvar) out_line(fmt("   Initializes System Variable: %s.", p->sysvar));
  out_line(fmt("   Committed Changes Take Effect: %s.", kwo_pref::takes_effect_text(p->takes_effect)));
  if (p->flags & KWO_PREF_F_EXTERNAL)
    out_line("   Read Only: Only environment variable or command line source allowed.");
  if (p->type && p->type->n_values) {
    out_line("   Allowed Values:");
    for (int i = 0; i < p->type->n_values; i++) {
      const KWO_PREF_NAMED_VALUE &v = p->type->values[i];
      // The listed values are integers even for a DOUBLE preference, and %g needs the cast because
      // variadic arguments are not converted to match the format.
      std::string l = p->kind == KWO_PREF_KIND_DOUBLE ? fmt("       %g", (double)v.value) : fmt("       %d", v.value);
      if (v.n_alias) {
        l += " (";
        for (int j = 0; j < v.n_alias; j++) l += (j ? ", " : "") + std::string(v.alias[j]);
        l += ")";
      }
      out_line(l);
    }
  }
  out(fmt("   Effective Value(%s): ", kwo_pref::slot_mixed(p->effective)));
  value_line(p, p->effective);
  // The remaining slots that hold a value follow, showing what the effective one overrides or what
  // is still pending.
  for (int s = 0; s < KWO_PREF_NSLOTS; s++)
    if (s != p->effective && p->set[s]) {
      out(fmt("       %s: ", kwo_pref::slot_title(s)));
      value_line(p, s);
    }
}

}  // namespace

extern "C" {

void KWO_PrefListPending(void) {
  // Holds pointers to the records' own names, not copies.
  std::vector<const char *> names;
  KWO_PREF *r = kwo_pref::records();
  for (int i = 0; i < kwo_pref::record_count(); i++)
    if (r[i].set[KWO_PREF_SLOT_PENDING]) names.push_back(r[i].name);
  columns(names);
}

void KWO_PrefHelp(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) {
  const char *pattern = opts ? opts->names : nullptr;
  // Null options mean no pattern and the ordinary one-line listing.
  bool brief = opts && opts->brief, full = opts && opts->full;
  auto match = [&](const KWO_PREF *p) { return !pattern || KWO_StrFnMatch(pattern, p->name, KWO_FNM_CASEFOLD) != 0; };
  if (!kwo_pref::cmdline_file().empty()) out_line(fmt("Command Line File: %s", kwo_pref::cmdline_file().c_str()));
  out_line(fmt("Distribution File: %s", kwo_pref::dist_file().c_str()));
  out_line(fmt("User File: %s", kwo_pref::user_file().c_str()));
  out_line(fmt("# Changes Pending: %d", kwo_pref::pending_count()));
  if (!brief && kwo_pref::pending_count() > 0) {
    KWO_PrefListPending();
  }
  KWO_PREF *r = kwo_pref::records();
  // A full listing takes precedence over a brief one. It walks the records rather than the groups
  // and includes obsolete preferences, which the grouped listing skips.
  if (full) {
    out_line("");
    for (int i = 0; i < kwo_pref::record_count(); i++)
      if (match(&r[i])) help_full(&r[i]);
    return;
  }
  KWO_PREF_GROUP *g = KWO_PrefGroupTable();
  for (int k = 0; k < KWO_PrefGroupCount(); k++) {
    std::vector<const char *> names;
    // The title waits for the first member that passes, so a group with no match prints nothing.
    bool titled = false;
    for (int i = 0; i < g[k].n_members; i++) {
      KWO_PREF *p = g[k].members[i];
      if (p->obsolete || !match(p)) continue;
      if (!titled) out_line(fmt("%s:", g[k].title));
      titled = true;
      if (brief)
        names.push_back(p->name);
      else
        help_short(p);
    }
    if (brief && titled) columns(names);
  }
}

// Carries values from obsolete settings over to LONG preferences. A preference still at its
// default takes the old value; one set elsewhere or pending keeps its own, with an optional
// warning. Returns 1 on success, also when nothing had to be done, and 0 on failure if the action
// lets the call return.
int KWO_PrefMigrateObsoleteInt(KWO_PREF_MIGRATE_ITEM *items, int count, int action, KWO_MSG_ERRSTATE *errstate) {
  int migrate = 1, warn = 1;
  // Both switches start at 1, which stands unless the lookup writes another value.
  KWO_PrefIDEGetInt("KWO_PREF_OBSOLETE_MIGRATE", &migrate);
  if (!migrate) return 1;
  KWO_PrefIDEGetInt("KWO_PREF_OBSOLETE_WARN", &warn);
  // The count tells at the end whether this call added changes, and whether others were waiting
  // before it.
  int before = kwo_pref::pending_count();
  if (before) clear_selected_all();
  for (int i = 0; i < count; i++) {
    KWO_PREF_MIGRATE_ITEM &it = items[i];
    if (!it.present) continue;
    KWO_PREF *p = kwo_pref::find(it.pref_name);
    if (!p) {
      KWO_MessageSyscode2(KWO_M_PREF_UNKNOWN, KWO_MSG_SYSCODE_NONE, 0, action, errstate, it.pref_name);
      return 0;
    }
    if (p->kind != KWO_PREF_KIND_LONG) {
      KWO_MessageSyscode2(KWO_M_INTERR, KWO_MSG_SYSCODE_NONE, 0, action, errstate,
                          "Bad preference in KWO_PrefMigrateObsoleteInt()");
      return 0;
    }
    // A pending change counts as the current value, since it is the latest choice made for the
    // preference.
    int slot = p->set[KWO_PREF_SLOT_PENDING] ? KWO_PREF_SLOT_PENDING : p->effective;
    if (p->l[slot] == it.value) continue;
    // The old value goes into a copy of the record, so slot_text can show it with its alias while
    // the real record stays unchanged.
    KWO_PREF tmp = *p;
    tmp.l[KWO_PREF_SLOT_PENDING] = it.value;
    std::string cur = kwo_pref::slot_text(p, slot, true);
    std::string obs = kwo_pref::slot_text(&tmp, KWO_PREF_SLOT_PENDING, true);
    if (slot != KWO_PREF_SLOT_DEFAULT) {
      if (warn)
        KWO_Message(KWO_M_PREF_OBSWARN, MSG_INFO, it.mechanism, it.purpose, obs.c_str(), p->name, cur.c_str(), p->name,
                    obs.c_str());
      continue;
    }
    if (!KWO_PrefIDESetInt(p->name, it.value, action, errstate)) return 0;
    KWO_Message(KWO_M_PREF_OBSMIGRATE, MSG_INFO, it.mechanism, it.purpose, obs.c_str(), p->name, obs.c_str());
  }
  // Items are set only where nothing was pending, so new changes raise the count. From 0 to 1 the
  // commit gets 0 and takes everything; from 2 to 3 it gets 1, to go by the selection marks
  // cleared above.
  if (kwo_pref::pending_count() != before) return KWO_PrefCommit(before ? 1 : 0, action, errstate);
  return 1;
}

void kwo_register_prefs_routines(void) {
  // The maximum of 1 argument matches the one-element plain array in pref_get; raising it means
  // enlarging that array too. PREF_COMMIT below is bound in the same way, while PREF_SET sizes its
  // vector at run time.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(pref_get), "PREF_GET", 0, 1,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(pref_commit), "PREF_COMMIT", 0, 1,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(pref_set), "PREF_SET", 0, KWO_MAXPARAMS,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
  };
  // The last argument is the number of table entries and must grow with the table; the middle one
  // is 1 for functions and 0 for procedures.
  KWO_SysRtnAdd(functions, 1, 1);
  KWO_SysRtnAdd(procedures, 0, 2);
}

}  // extern "C"
