// Scope and routine introspection: SCOPE_LEVEL, SCOPE_TRACEBACK,
// SCOPE_VARFETCH, SCOPE_VARNAME, ROUTINE_NAMES and ROUTINE_INFO (one
// implementation with two keyword tables), ROUTINE_FILEPATH and ROUTINE_DIR.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/interp_int.h"
#include "kwo/debug.h"
#include "runtime/debug_int.h"

namespace {

// Symbols are linked by distance back from r->data_end, not by pointer. Distance 0 becomes null,
// and that is what ends the chain walks in routine_var_names and routine_params.
KWO_SYMBOL *sym_at(PROBLK *r, uint32_t dist) {
  return dist ? reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist) : nullptr;
}

std::string upper(const std::string &s) {
  std::string u = s;
  // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
  // behaviour is undefined.
  for (auto &ch : u) ch = (char)std::toupper((unsigned char)ch);
  return u;
}


// Counts from the innermost frame out through its callers, so one frame alone gives 1. The levels
// in call_stack start at 0 instead, which makes its highest level one less than this count.
int active_frames() {
  int n = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) n++;
  return n;
}

// Names of all variables of a routine in symbol-chain order.
std::vector<std::string> routine_var_names(PROBLK *r) {
  std::vector<std::string> v;
  if (!r) return v;
  // Symbols without a name are skipped, so a position in the result need not be a position in the
  // symbol chain.
  for (KWO_SYMBOL *s = sym_at(r, r->first_sym); s; s = sym_at(r, s->next))
    if (s->name) v.push_back(s->name->name);
  return v;
}

// Parameter names: keyword parameters by keyword, positional ones by variable.
void routine_params(PROBLK *r, std::vector<std::string> *pos, std::vector<std::string> *kws,
                    std::vector<std::string> *all) {
  // The keyword array may be null, and so may an entry in it; a null entry marks parameter i as
  // positional.
  KWO_IDENT **kw = kwo_routine_kwnames(r);
  for (int i = 0; i < r->nparams; i++) {
    if (kw && kw[i]) {
      if (kws) kws->push_back(kw[i]->name);
      if (all) all->push_back(kw[i]->name);
      continue;
    }
    // Parameter i lives in the i-th variable slot, so the symbol is found by byte offset:
    // parameter 2 is the one at 2 * sizeof(KWO_VARIABLE). Symbols of common blocks are passed
    // over, because their slot value could match by chance. If no symbol fits, the name stays
    // empty but is still pushed, which keeps the number of entries equal to the number of
    // parameters.
    std::string name;
    for (KWO_SYMBOL *s = sym_at(r, r->first_sym); s; s = sym_at(r, s->next))
      if (!s->common && s->slot == i * (int32_t)sizeof(KWO_VARIABLE)) {
        name = s->name->name;
        break;
      }
    if (pos) pos->push_back(name);
    if (all) all->push_back(name);
  }
}

// Gives an empty string for a null routine or one without a source name, so callers can build a
// std::string from the result without a check.
const char *routine_source(PROBLK *r) {
  const char *s = r ? KWO_ProgramBlockSourceName(r) : nullptr;
  return s ? s : "";
}

// One entry of the call stack.
struct StackEntry {
  std::string routine, file;
  int line = 0;
  // Depth of the frame, with 0 for the outermost; entries for system routines carry -1 because
  // they have no depth of their own.
  int level = 0;
  bool is_function = false, method = false, system = false, restored = false;
  std::string position;  // the debugger's source position text, as HELP's CALLS shows it
};

// Builds the list innermost first. A frame that is inside a system routine yields two entries, the
// system routine before the frame itself, so that reversing the list puts the callee after its
// caller.
std::vector<StackEntry> call_stack(bool with_system) {
  std::vector<StackEntry> v;
  int compiled = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) compiled++;
  // The frames are counted beforehand because the walk starts at the deepest one: with three
  // frames the levels handed out are 2, 1 and 0.
  int level = compiled - 1;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f), level--) {
    if (with_system && f->sysrtn && f->sysrtn->name) {
      StackEntry e;
      e.routine = f->sysrtn->name;
      e.level = -1;
      e.system = true;
      e.method = (f->sysrtn->flags & KWO_SYSFUN_DEF_F_METHOD) != 0;
      e.is_function = KWO_SysRtnIsRegisteredFunction(f->sysrtn) != 0;
      v.push_back(e);
    }
    StackEntry e;
    // A frame without a named routine is reported as the main level.
    e.routine = (f->routine && f->routine->name) ? f->routine->name->name : "$MAIN$";
    const char *file = nullptr;
    int line = 0;
    // The line is stored even if no file is known; e.file then stays empty.
    if (kwo_debug::frame_position(f, &file, &line, nullptr) && file) e.file = file;
    e.line = line;
    {
      // A frame without line records (a statement typed at the prompt) still
      // has a position: its line alone.
      std::vector<char> buf((e.file.size() + 64));
      // The buffer is sized by the file name plus 64 bytes for the rest of the text. Without a
      // positive return e.position stays empty, and entry_text then shows the routine name alone.
      if (KWO_DebugSourceFilePrint(f, buf.data(), (int)buf.size(), nullptr, nullptr) > 0) e.position = buf.data();
    }
    e.level = level;
    if (f->routine) {
      e.is_function = (f->routine->flags & PROBLK_F_FUNCTION) != 0;
      e.method = (f->routine->flags & PROBLK_F_METHOD) != 0;
      // A routine restored from a save file has no source lines to show.
      if (f->routine->flags & PROBLK_F_RESTORED) {
        e.restored = true;
        e.line = 0;
      }
    }
    v.push_back(e);
  }
  return v;
}

// Text for one line of the traceback: the routine, a space and its position, or just the routine
// for system routines and frames without a position.
std::string entry_text(const StackEntry &e) {
  if (e.system || e.position.empty()) return e.routine;
  return e.routine + " " + e.position;
}

// An empty name, a name without an identifier and an identifier without a common block all end in
// the same error. Callers use the result unchecked and so rely on the MSG_LONGJMP message not
// returning.
KWO_COMMON *common_block(const KWO_STRING &name) {
  std::string n = upper((name.slen && name.s) ? name.s : "");
  KWO_IDENT *id = n.empty() ? nullptr : KWO_IdentHash(n.c_str(), 0, KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
  KWO_COMMON *b = id ? KWO_CommonGet(id, 0, 0) : nullptr;
  if (!b) KWO_Message(KWO_M_NOSUCHCOMMON, MSG_LONGJMP, n.c_str());
  return b;
}

}  // namespace

// ---- SCOPE_LEVEL, SCOPE_TRACEBACK

extern "C" KWO_VARIABLE *KWO_ScopeLevel(int, KWO_VARIABLE *[], char *) { return KWO_GettmpLong(active_frames()); }

namespace {
// The keyword table reaches these fields by offset, so a field and its table entry must change
// together. As in the other keyword structs here, kw_free comes first and is handed to the
// KWO_KWFreeGuard.
struct TbKw {
  int kw_free;
  int structure, system;
};
// Entries stand in ASCII order of their names and end with a null name, as in the other tables
// below. New keywords belong at their sorted place.
KWO_KWDEF tb_kw[] = {
    {"STRUCTURE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(TbKw, structure)},
    {"SYSTEM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(TbKw, system)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
}  // namespace

extern "C" KWO_VARIABLE *KWO_ScopeTraceback(int argc, KWO_VARIABLE *argv[], char *argk) {
  TbKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, tb_kw, nullptr, 1, &kw);
  // Taken right after keyword processing, so that each return below passes through the guard.
  KWO_KWFreeGuard guard{&kw.kw_free};
  std::vector<StackEntry> st = call_stack(kw.system != 0);
  // outermost first
  std::vector<StackEntry> v(st.rbegin(), st.rend());
  // Without STRUCTURE the result is one string per entry, and nothing of the structure definition
  // is needed.
  if (!kw.structure) {
    std::vector<std::string> t;
    for (auto &e : v) t.push_back(entry_text(e));
    return kwo_debug::string_result(t);
  }
  KWO_STRUCTDEF *def = KWO_StructDefTraceback();
  KWO_VARIABLE *res = nullptr;
  char *data = KWO_MakeTempStructVector(def, (KWO_MEMINT)v.size(), &res, 1);
  // Offsets are looked up by tag name, so the code below does not depend on the order of tags in
  // the definition. A tag that is not there ends in an error instead of a write to a wrong place.
  auto off = [&](const char *tag) { return KWO_StructTagInfoByName(def, tag, MSG_LONGJMP, nullptr); };
  KWO_MEMINT o_routine = off("ROUTINE"), o_file = off("FILENAME"), o_line = off("LINE"), o_level = off("LEVEL"),
             o_isf = off("IS_FUNCTION"), o_method = off("METHOD"), o_sys = off("SYSTEM"), o_rest = off("RESTORED");
  for (size_t i = 0; i < v.size(); i++) {
    // Record i starts at i * def->length; the tag offsets count from there.
    char *e = data + (KWO_MEMINT)i * def->length;
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(e + o_routine), v[i].routine.c_str());
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(e + o_file), v[i].file.c_str());
    KWO_LONG line = v[i].line, level = v[i].level;
    // Copying the bytes avoids any assumption about the alignment of the tag inside the record.
    std::memcpy(e + o_line, &line, sizeof line);
    std::memcpy(e + o_level, &level, sizeof level);
    e[o_isf] = v[i].is_function ? 1 : 0;
    e[o_method] = v[i].method ? 1 : 0;
    e[o_sys] = v[i].system ? 1 : 0;
    e[o_rest] = v[i].restored ? 1 : 0;
  }
  return res;
}

// ---- SCOPE_VARFETCH

namespace {
// The fields ending in _there record whether a keyword was given. Its value alone cannot tell,
// since LEVEL=0 and no LEVEL both leave 0.
struct VfKw {
  int kw_free;
  KWO_STRING common;
  int common_there;
  int enter;
  KWO_LONG level;
  int level_there;
  int ref_extra;
};
#define OFF(f) KWO_KW_OFFSETOF2(VfKw, f)
KWO_KWDEF vf_kw[] = {
    {"COMMON", TYP_STRING, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(common_there)), OFF(common)},
    {"ENTER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(enter)},
    {"LEVEL", TYP_LONG, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(level_there)), OFF(level)},
    {"REF_EXTRA", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(ref_extra)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF
}  // namespace

// Hands back the variable itself and not a copy: with COMMON, for instance, a pointer straight
// into the block's array. What the caller does to the result therefore acts on the live variable.
extern "C" KWO_VARIABLE *KWO_scope_varfetch(int argc, KWO_VARIABLE *argv[], char *argk) {
  VfKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, vf_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  // COMMON excludes the three other keywords, and ENTER excludes REF_EXTRA; LEVEL may go with
  // either of those two. The test uses level_there, so LEVEL=0 together with COMMON is a conflict
  // as well.
  if ((kw.common_there && (kw.enter || kw.level_there || kw.ref_extra)) || (kw.enter && kw.ref_extra))
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_VARIABLE *arg = plain[0];
  if (kw.common_there) {
    KWO_COMMON *b = common_block(kw.common);
    KWO_LONG idx;
    // A variable in a common block may be given by name or by index.
    if (arg->type == TYP_STRING) {
      std::string n = upper(KWO_VarGetString(arg));
      KWO_IDENT *id = n.empty() ? nullptr : KWO_IdentHash(n.c_str(), 0, KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
      // An unknown name turns into the largest unsigned value, the same one that is checked as
      // "not found" on the next line.
      KWO_ULONG i = id ? KWO_CommonVarIndex(b, id) : (KWO_ULONG)-1;
      if (i == (KWO_ULONG)-1 || (KWO_LONG)i >= b->count) KWO_Message(KWO_M_CANT_EXTEND_COMMON, MSG_LONGJMP, n.c_str());
      idx = (KWO_LONG)i;
    } else {
      idx = KWO_LongScalar(arg);
      // With a count of 3 the indexes 0 to 2 pass; -1 and 3 end in the error.
      if (idx < 0 || idx >= b->count) KWO_Message(KWO_M_CANT_EXTEND_COMMON, MSG_LONGJMP, b->name->name);
    }
    return &b->vars[idx];
  }
  if (arg->type != TYP_STRING) KWO_MessageVE_REQSTR(arg, MSG_LONGJMP);
  std::string name = KWO_VarGetString(arg);
  // Empty names and names over 1000 characters are reported as unknown before any lookup.
  if (name.empty() || name.size() > 1000) KWO_Message(KWO_M_NOSUCHVAR, MSG_LONGJMP, name.c_str());
  // System variables cannot be fetched here and get a message of their own.
  if (name[0] == '!') KWO_Message(KWO_M_NOSYSVAR, MSG_LONGJMP, name.c_str());
  std::string up = upper(name);
  int level = kw.level_there ? kw.level : 0;
  KWO_FRAME *f = KWO_FrameAtLevel(level);
  KWO_IDENT *id = KWO_IdentHash(up.c_str(), 0, KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
  // A name without an identifier cannot belong to an existing variable. Only ENTER gets past this
  // line with a null id, and as ENTER excludes REF_EXTRA, the search below compares against a real
  // identifier.
  if (!id && !kw.enter) KWO_Message(KWO_M_NOSUCHVAR, MSG_LONGJMP, up.c_str());
  if (kw.ref_extra) {
    // Runs from the last entry to the first, so the later one wins if a name occurs twice. Without
    // a frame the loop starts at -1, does nothing, and control falls to the error.
    for (int i = (f ? f->ref_n : 0) - 1; i >= 0; i--)
      if (f->ref_names && f->ref_names[i] == id && f->ref_vars) return f->ref_vars[i];
    KWO_Message(KWO_M_NOSUCHVAR, MSG_LONGJMP, up.c_str());
  }
  KWO_VARIABLE *v = KWO_FindNamedVariableLevel(up.c_str(), kw.enter ? 1 : 0, level);
  if (!v) KWO_Message(KWO_M_NOSUCHVAR, MSG_LONGJMP, up.c_str());
  // Fetches at the main level send this notice with or without ENTER. COMMON and REF_EXTRA have
  // returned earlier and do not reach it.
  if (f && f->routine && f->routine->name && std::strcmp(f->routine->name->name, "$MAIN$") == 0)
    KWO_UicbVariablesChanged("$MAIN$");
  return v;
}

// ---- SCOPE_VARNAME

namespace {
struct VnKw {
  int kw_free;
  KWO_STRING common;
  int common_there;
  // The caller's output variable, written at the end and only if count_there is set.
  KWO_VARIABLE *count;
  int count_there;
  KWO_LONG level;
  int level_there;
};
#define OFF(f) KWO_KW_OFFSETOF2(VnKw, f)
KWO_KWDEF vn_kw[] = {
    {"COMMON", TYP_STRING, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(common_there)), OFF(common)},
    {"COUNT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(OFF(count_there)), OFF(count)},
    {"LEVEL", TYP_LONG, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(level_there)), OFF(level)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF

// Name of var in frame f, or "".
std::string var_name_in(KWO_VARIABLE *var, KWO_FRAME *f) {
  // A variable without a symbol in this frame gives an empty name and no error.
  auto *s = static_cast<KWO_SYMBOL *>(KWO_VarFindSymbol(var, f));
  return (s && s->name) ? s->name->name : "";
}
}  // namespace

extern "C" KWO_VARIABLE *KWO_ScopeVarname(int argc, KWO_VARIABLE *argv[], char *argk) {
  VnKw kw{};
  // argc includes keyword arguments and is thus an upper bound for the positional ones, whose
  // number is n. At least one element is kept so that data() points at real storage even without
  // arguments.
  std::vector<KWO_VARIABLE *> plain((size_t)(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, vn_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (kw.common_there && kw.level_there) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_FRAME *f = KWO_FrameAtLevel(kw.level_there ? kw.level : 0);
  std::vector<std::string> names;
  if (kw.common_there) {
    KWO_COMMON *b = common_block(kw.common);
    // One identifier per variable of the block, with one element at least for the same reason.
    std::vector<KWO_IDENT *> ids((size_t)(b->count > 0 ? b->count : 1), nullptr);
    KWO_CommonVarNames(b, ids.data());
    // Unlike SCOPE_VARFETCH, an index outside the block is no error: with 3 variables, index 2
    // gives the third name and index 3 an empty one.
    auto slot_name = [&](KWO_LONG i) -> std::string {
      if (i < 0 || i >= b->count || !ids[(size_t)i]) return "";
      return ids[(size_t)i]->name;
    };
    // With COMMON the positional arguments are indexes into the block, not variables; without
    // arguments all slots are listed in order.
    if (n > 0) {
      for (int i = 0; i < n; i++) names.push_back(slot_name(KWO_LongScalar(plain[(size_t)i])));
    } else {
      for (int i = 0; i < b->count; i++) names.push_back(slot_name(i));
    }
  } else if (n > 0) {
    for (int i = 0; i < n; i++) names.push_back(var_name_in(plain[(size_t)i], f));
  } else if (f) {
    names = routine_var_names(f->routine);
  }
  KWO_VARIABLE *res = kwo_debug::string_result(names);
  // Taken from the list and not from the result, so an empty list counts 0. Names that were not
  // found count too: two unnamed arguments give 2.
  if (kw.count_there) KWO_VarCopy(KWO_GettmpLong64((KWO_LONG64)names.size()), kw.count);
  return res;
}

// ---- ROUTINE_NAMES and ROUTINE_INFO

namespace {

// Serves both keyword tables. Fields of keywords that the running function does not have stay 0
// from the initialisation, so the shared code may test them freely.
struct RnKw {
  int kw_free;
  KWO_LONG arg_name;
  int arg_name_there;
  int common;
  KWO_LONG fetch;
  int fetch_there;
  int functions, f_parameters, f_variables;
  int level;
  int procedures, p_parameters, p_variables;
  KWO_LONG store;
  int store_there;
  int s_functions, s_procedures, unresolved;
  KWO_LONG variables;
  // Has two meanings. In ROUTINE_NAMES it says that VARIABLES was given and variables holds the
  // level, so VARIABLES=0 asks for level 0. In ROUTINE_INFO the table writes the flag itself here,
  // so VARIABLES=0 means off.
  int variables_there;
  // ROUTINE_INFO
  int disabled, enabled, parameters, source, system;
};

#define OFF(f) KWO_KW_OFFSETOF2(RnKw, f)
// For keywords where only zero or non-zero counts.
#define FLAG(n, f) {n, TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(f)}
// For keywords whose value may rightly be 0; p receives whether the keyword was given.
#define VALP(n, f, p) {n, TYP_LONG, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(p)), OFF(f)}
KWO_KWDEF rn_kw[] = {VALP("ARG_NAME", arg_name, arg_name_there),
                     FLAG("COMMON", common),
                     VALP("FETCH", fetch, fetch_there),
                     FLAG("FUNCTIONS", functions),
                     FLAG("F_PARAMETERS", f_parameters),
                     FLAG("F_VARIABLES", f_variables),
                     FLAG("LEVEL", level),
                     FLAG("PROCEDURES", procedures),
                     FLAG("P_PARAMETERS", p_parameters),
                     FLAG("P_VARIABLES", p_variables),
                     VALP("STORE", store, store_there),
                     FLAG("S_FUNCTIONS", s_functions),
                     FLAG("S_PROCEDURES", s_procedures),
                     FLAG("UNRESOLVED", unresolved),
                     VALP("VARIABLES", variables, variables_there),
                     {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF ri_kw[] = {FLAG("DISABLED", disabled),   FLAG("ENABLED", enabled),   FLAG("FUNCTIONS", functions),
                     FLAG("PARAMETERS", parameters), FLAG("SOURCE", source),   FLAG("SYSTEM", system),
                     FLAG("UNRESOLVED", unresolved), FLAG("VARIABLES", variables_there),
                     {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF
#undef FLAG
#undef VALP

// What one call is to do. Keywords each contribute a mode, none of them means M_NAMES, and more
// than one is a conflict.
enum Mode { M_NAMES, M_SOURCE, M_PARAM_NAMES, M_PARAM_STRUCT, M_ROUTINE_VARS, M_FRAME_VARS, M_LEVEL, M_ARG_NAME,
            M_ENABLED, M_DISABLED, M_FETCH, M_STORE };

KWO_VARIABLE *source_struct(const std::vector<std::pair<std::string, std::string>> &items) {
  KWO_VARIABLE *res = nullptr;
  std::vector<KWO_MEMINT> off;
  KWO_MEMINT stride = 0;
  // off is filled in the order of the tags, so off[0] belongs to NAME and off[1] to PATH.
  char *data = kwo_debug::make_struct_vector({{"NAME", TYP_STRING}, {"PATH", TYP_STRING}}, (KWO_MEMINT)items.size(),
                                             &res, &off, &stride);
  for (size_t i = 0; i < items.size(); i++) {
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(data + (KWO_MEMINT)i * stride + off[0]), items[i].first.c_str());
    KWO_StrStore(reinterpret_cast<KWO_STRING *>(data + (KWO_MEMINT)i * stride + off[1]), items[i].second.c_str());
  }
  return res;
}

KWO_VARIABLE *param_struct(PROBLK *r) {
  std::vector<std::string> pos, kws;
  routine_params(r, &pos, &kws, nullptr);
  std::vector<kwo_debug::Tag> tags = {{"NUM_ARGS", TYP_LONG}, {"NUM_KW_ARGS", TYP_LONG}};
  // A list tag exists only if it has entries, so the shape of the result depends on the routine
  // and callers should look at the two counts first.
  if (!pos.empty()) tags.push_back({"ARGS", TYP_STRING, true, (KWO_MEMINT)pos.size()});
  if (!kws.empty()) tags.push_back({"KW_ARGS", TYP_STRING, true, (KWO_MEMINT)kws.size()});
  KWO_VARIABLE *res = nullptr;
  std::vector<KWO_MEMINT> off;
  KWO_MEMINT stride = 0;
  char *data = kwo_debug::make_struct_vector(tags, 1, &res, &off, &stride);
  KWO_LONG na = (KWO_LONG)pos.size(), nk = (KWO_LONG)kws.size();
  std::memcpy(data + off[0], &na, sizeof na);
  std::memcpy(data + off[1], &nk, sizeof nk);
  // Steps through the optional tags. For a routine with two keywords and no positional parameter
  // KW_ARGS is at off[2]; if there are positional ones, ARGS takes off[2] and KW_ARGS off[3].
  size_t t = 2;
  if (!pos.empty()) {
    auto *s = reinterpret_cast<KWO_STRING *>(data + off[t++]);
    for (size_t i = 0; i < pos.size(); i++) KWO_StrStore(&s[i], pos[i].c_str());
  }
  if (!kws.empty()) {
    auto *s = reinterpret_cast<KWO_STRING *>(data + off[t++]);
    for (size_t i = 0; i < kws.size(); i++) KWO_StrStore(&s[i], kws[i].c_str());
  }
  return res;
}

// Unresolved means a user entry without code. Without that filter each entry with a value is
// listed, whether it has code or not.
std::vector<std::string> tree_names(KWO_RBTREE *t, bool unresolved_only, bool user) {
  // The callback is a plain function pointer and cannot capture, so the filter and the result
  // travel through its user argument.
  struct Ctx {
    bool unresolved, user;
    std::vector<std::string> v;
  } c{unresolved_only, user, {}};
  if (t)
    KWO_RBtreeTraverse_ID(t, &c, [](KWO_IDENT *key, void *value, void *u) -> int {
      auto *c = static_cast<Ctx *>(u);
      // Returning 1 goes on with the next entry; skipped entries must return it too.
      if (!value) return 1;
      // Only values in the user trees are routine blocks, so user has to be tested before code is
      // read.
      if (c->user && c->unresolved && static_cast<PROBLK *>(value)->code) return 1;
      // Nothing in a system tree counts as unresolved, so that combination gives an empty list.
      if (!c->user && c->unresolved) return 1;
      c->v.push_back(key->name);
      return 1;
    });
  return c.v;
}

// Runs in three steps: choose the tree, reduce the keywords to one mode, then act on that mode.
// The conflict checks stand before the switch, so no result is built for a refused call.
KWO_VARIABLE *routine_names_info(int argc, KWO_VARIABLE *argv[], char *argk, bool info) {
  RnKw kw{};
  std::vector<KWO_VARIABLE *> plain((size_t)(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, info ? ri_kw : rn_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  // tree selection
  bool fn = kw.functions != 0;
  bool sys = kw.system || kw.s_procedures || kw.s_functions;
  if (kw.s_functions) fn = true;
  // Comes second, so S_PROCEDURES wins if both S_ keywords are set.
  if (kw.s_procedures) fn = false;
  KWO_RBTREE *tree = sys ? (fn ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures)
                         : (fn ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures);
  // mode
  std::vector<Mode> modes;
  if (info) {
    if (kw.source) modes.push_back(M_SOURCE);
    if (kw.parameters) modes.push_back(M_PARAM_STRUCT);
    if (kw.variables_there) modes.push_back(M_ROUTINE_VARS);
    if (kw.enabled) modes.push_back(M_ENABLED);
    if (kw.disabled) modes.push_back(M_DISABLED);
  } else {
    if (kw.p_parameters || kw.f_parameters) {
      modes.push_back(M_PARAM_NAMES);
      // The P_ and F_ keywords decide the kind on their own and override FUNCTIONS. If both are
      // set, F_PARAMETERS wins and it still counts as one mode.
      fn = kw.f_parameters != 0;
    }
    if (kw.p_variables || kw.f_variables) {
      modes.push_back(M_ROUTINE_VARS);
      fn = kw.f_variables != 0;
    }
    if (kw.variables_there) modes.push_back(M_FRAME_VARS);
    if (kw.level) modes.push_back(M_LEVEL);
    if (kw.arg_name_there) modes.push_back(M_ARG_NAME);
    if (kw.fetch_there) modes.push_back(M_FETCH);
    if (kw.store_there) modes.push_back(M_STORE);
    // The blocks above may have changed fn after the tree was chosen, so the user tree is chosen
    // again.
    if (!sys) tree = fn ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures;
  }
  Mode mode = modes.empty() ? M_NAMES : modes[0];
  if (modes.size() > 1) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  // SYSTEM and UNRESOLVED only make sense for lists of names; UNRESOLVED is narrowed further by
  // the next check.
  if ((kw.system || kw.unresolved) && mode != M_NAMES && mode != M_ENABLED && mode != M_DISABLED)
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (kw.unresolved && (mode == M_ENABLED || mode == M_DISABLED)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  // Parameters and variables belong to compiled routines only: the system
  // trees hold no routine blocks to read them from.
  if (sys && (mode == M_PARAM_NAMES || mode == M_PARAM_STRUCT || mode == M_ROUTINE_VARS))
    KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  // the routine named by the first argument, in the selected tree
  auto named_routine = [&]() -> PROBLK * {
    if (n < 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, info ? "ROUTINE_INFO" : "ROUTINE_NAMES");
    std::string name = upper(KWO_VarGetString(plain[0]));
    KWO_IDENT *id = name.empty() ? nullptr : KWO_IdentHash(name.c_str(), 0, KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
    PROBLK *r = id ? static_cast<PROBLK *>(KWO_RBtreeSearch_ID(tree, id)) : nullptr;
    if (!r || !r->code) KWO_Message(fn ? KWO_M_UFUNC_UNDEF : KWO_M_UPROC_UNDEF, MSG_LONGJMP, name.c_str());
    return r;
  };
  switch (mode) {
    case M_NAMES:
      return kwo_debug::string_result(tree_names(tree, kw.unresolved != 0, !sys));
    case M_SOURCE: {
      if (sys) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
      // One record for a named routine, otherwise one for each routine in the tree that has code.
      if (n >= 1) {
        PROBLK *r = named_routine();
        KWO_VARIABLE *res = source_struct({{r->name->name, routine_source(r)}});
        return res;
      }
      std::vector<std::pair<std::string, std::string>> items;
      struct Ctx {
        std::vector<std::pair<std::string, std::string>> *items;
      } c{&items};
      KWO_RBtreeTraverse_ID(tree, &c, [](KWO_IDENT *key, void *value, void *u) -> int {
        if (value && static_cast<PROBLK *>(value)->code)
          static_cast<Ctx *>(u)->items->push_back({key->name, routine_source(static_cast<PROBLK *>(value))});
        return 1;
      });
      // With no compiled routine there is no record to build, so a string is returned in place of
      // the structure.
      if (items.empty()) return KWO_StrToSTRING("");
      return source_struct(items);
    }
    case M_PARAM_NAMES: {
      PROBLK *r = named_routine();
      // Only the combined list is asked for, which keeps keyword and positional parameters in the
      // order of declaration.
      std::vector<std::string> all;
      routine_params(r, nullptr, nullptr, &all);
      return kwo_debug::string_result(all);
    }
    case M_PARAM_STRUCT:
      return param_struct(named_routine());
    case M_ROUTINE_VARS:
      return kwo_debug::string_result(routine_var_names(named_routine()));
    case M_FRAME_VARS: {
      // The value of VARIABLES is a call level here; a level without a frame gives an empty list.
      KWO_FRAME *f = KWO_FrameAtLevel(kw.variables);
      return kwo_debug::string_result(routine_var_names(f ? f->routine : nullptr));
    }
    case M_LEVEL:
      return KWO_GettmpLong(active_frames());
    case M_ARG_NAME: {
      if (n == 0) return KWO_StrToSTRING("");
      KWO_FRAME *f = KWO_FrameAtLevel(kw.arg_name);
      std::vector<std::string> names;
      // The arguments are variables of this call, and they are named by their symbols in the frame
      // at the given level.
      for (int i = 0; i < n; i++) names.push_back(var_name_in(plain[(size_t)i], f));
      return kwo_debug::string_result(names);
    }
    case M_ENABLED:
    case M_DISABLED: {
      int enabled = mode == M_ENABLED;
      KWO_MEMINT cnt = KWO_SysRtnNumEnabled(fn ? 1 : 0, enabled);
      if (cnt == 0) return KWO_StrToSTRING("");
      KWO_VARIABLE *res = nullptr;
      auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, cnt, 1, &res));
      // The array has exactly cnt elements, so both calls must be given the same kind and the same
      // enabled state.
      KWO_SysRtnGetEnabledNames(fn ? 1 : 0, s, enabled);
      return res;
    }
    case M_FETCH:
    case M_STORE: {
      // FETCH needs the name, STORE the name and a value.
      int need = mode == M_STORE ? 2 : 1;
      if (n < need) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, "ROUTINE_NAMES");
      int level = mode == M_STORE ? kw.store : kw.fetch;
      KWO_VARIABLE *target = nullptr;
      // With COMMON the keyword's value is not a call level but an index into the block: FETCH=2
      // returns its third variable, and a block of two variables refuses it.
      if (kw.common) {
        std::string bname = KWO_VarGetString(plain[0]);
        std::string up = upper(bname);
        KWO_IDENT *id = up.empty() ? nullptr : KWO_IdentHash(up.c_str(), 0, KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
        KWO_COMMON *b = id ? KWO_CommonGet(id, 0, 0) : nullptr;
        if (!b) KWO_Message(KWO_M_CANT_EXTEND_COMMON, MSG_LONGJMP, up.c_str());
        if (level < 0 || level >= b->count) KWO_Message(KWO_M_CANT_EXTEND_COMMON, MSG_LONGJMP, up.c_str());
        target = &b->vars[level];
      } else {
        std::string name = upper(KWO_VarGetString(plain[0]));
        // Passes the same 1 that SCOPE_VARFETCH passes for ENTER, whether the mode is FETCH or
        // STORE.
        target = name.empty() ? nullptr : KWO_FindNamedVariableLevel(name.c_str(), 1, level);
        if (!target) KWO_Message(KWO_M_UNDEFVAR, MSG_LONGJMP, name.c_str());
      }
      if (mode == M_FETCH) return target;
      KWO_VARIABLE *val = plain[1];
      // Either way the copy into target has a temporary as its source. A named variable is
      // duplicated first, so it is not itself the source of the store, even if it is the target.
      if (val->flags & VAR_TEMPORARY) {
        KWO_VarCopy(val, target);
      } else {
        KWO_VARIABLE *tmp = KWO_Gettmp();
        KWO_VarCopy(val, tmp);
        KWO_VarCopy(tmp, target);
      }
      return KWO_GettmpInt(1);
    }
  }
  return KWO_StrToSTRING("");
}

}  // namespace

extern "C" KWO_VARIABLE *KWO_RoutineNames(int argc, KWO_VARIABLE *argv[], char *argk) {
  return routine_names_info(argc, argv, argk, false);
}

extern "C" KWO_VARIABLE *KWO_RoutineInfo(int argc, KWO_VARIABLE *argv[], char *argk) {
  return routine_names_info(argc, argv, argk, true);
}

// ---- ROUTINE_FILEPATH, ROUTINE_DIR

namespace {
struct FpKw {
  int kw_free;
  int either, is_function;
};
KWO_KWDEF fp_kw[] = {{"EITHER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(FpKw, either)},
                     {"IS_FUNCTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(FpKw, is_function)},
                     {nullptr, 0, 0, 0, nullptr, nullptr}};

// Without keywords only procedures are searched, with IS_FUNCTION only functions, and with EITHER
// functions first and then procedures. Whatever is not found gives an empty path and no error,
// unlike ROUTINE_INFO.
std::string source_path(const std::string &name, bool either, bool is_function) {
  if (name.empty()) return "";
  std::string up = upper(name);
  KWO_IDENT *id = KWO_IdentHash(up.c_str(), 0, KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
  if (!id) return "";
  PROBLK *r = nullptr;
  if (either || is_function) r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id));
  // A function entry without code does not stop EITHER from trying the procedures. With
  // IS_FUNCTION alone the condition is false, and the last line turns such an entry into an empty
  // path.
  if ((!r || !r->code) && (either || !is_function))
    r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id));
  return (r && r->code) ? routine_source(r) : "";
}

// A system routine hangs on the frame that called it, so the current frame is that of the code
// asking for its own path.
std::string current_routine_path() {
  KWO_FRAME *f = KWO_FrameCurrent;
  return (f && f->routine) ? routine_source(f->routine) : "";
}
}  // namespace

extern "C" KWO_VARIABLE *KWO_RoutineFilepath(int argc, KWO_VARIABLE *argv[], char *argk) {
  FpKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, fp_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (n == 0) return KWO_StrToSTRING(current_routine_path().c_str());
  KWO_VARIABLE *arg = plain[0];
  if (arg->type != TYP_STRING) KWO_MessageVE_REQSTR(arg, MSG_LONGJMP);
  if (!(arg->flags & VAR_ARRAY))
    return KWO_StrToSTRING(source_path(KWO_VarGetString(arg), kw.either != 0, kw.is_function != 0).c_str());
  KWO_ARRAY *a = arg->value.arr;
  KWO_VARIABLE *res = nullptr;
  // The result has the dimensions of the input, and unknown names leave an empty string at their
  // place, so both arrays can be indexed alike.
  auto *out = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, a->n_dim, a->dim, 1, &res));
  auto *in = reinterpret_cast<KWO_STRING *>(a->data);
  for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
    // An empty string descriptor may have no text pointer, so both fields are tested before it is
    // read.
    std::string p = source_path((in[i].slen && in[i].s) ? in[i].s : "", kw.either != 0, kw.is_function != 0);
    KWO_StrStore(&out[i], p.c_str());
  }
  return res;
}

extern "C" KWO_VARIABLE *KWO_RoutineDir(int, KWO_VARIABLE *[], char *) {
  std::string p = current_routine_path();
  size_t slash = p.rfind('/');
  // The slash stays on the directory: "/a/b.pro" gives "/a/". A path without a slash, including an
  // empty one, gives "./".
  std::string dir = slash == std::string::npos ? "./" : p.substr(0, slash + 1);
  return KWO_StrToSTRING(dir.c_str());
}
