// System variables: the built-in table, reading and writing with hooks,
// DEFSYSV, the session reset and the HELP listing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kwo/files.h"
#include "kwo/registry.h"
#include "kwo.h"
#include "objects/heap_fast.h"
#include "runtime/registry_int.h"


namespace {

// ---------------------------------------------------------------- storage

KWO_SYSV_ERROR_STATE sv_error_state;
KWO_SYSV_CPU sv_cpu;
KWO_SYSV_WARN sv_warn;
KWO_SYSV_VERSION sv_version;
int sv_error_state_ex = 0;

KWO_LONG sv_breakpoint_condition = 0;
KWO_LONG sv_debug_process_events = 1;
KWO_STRING sv_dir, sv_package_path, sv_dlm_path, sv_help_path, sv_path, sv_prompt, sv_theme;
double sv_dpi = 3.141592653589793;
float sv_dtor = static_cast<float>(3.141592653589793 / 180.0);
KWO_INT sv_edit_input = 1;
KWO_INT sv_except = 1;
UCHAR sv_false = 0;
UCHAR sv_true = 1;
KWO_LONG sv_journal = 0;
KWO_INT sv_more = 1;
float sv_pi = static_cast<float>(3.141592653589793);
KWO_LONG sv_quiet = 0;
float sv_radeg = static_cast<float>(180.0 / 3.141592653589793);
KWO_LONG sv_c = 0;
KWO_LONG sv_order = 0;
KWO_LONG sv_err = 0;

// Counts the records that are not hidden. insert_record adds to it and KWO_SysvarResetSession
// subtracts for each visible user variable it removes, so code that puts a record in the tree
// another way must keep the balance itself.
KWO_MEMINT visible_count = 0;
bool init_done = false;
// Records ready for reuse by KWO_SysvarDefine. They come from new blocks and from user variables
// dropped by a session reset. The pointers refer into RecBlock memory, so nothing here is freed
// through this list.
std::vector<KWO_SYSVAR *> rec_free;
// Record blocks live for the process; this plain chain keeps them reachable
// also after the free list above is destroyed at exit.
struct RecBlock {
  RecBlock *next;
  // The loop in KWO_SysvarDefine that hands out a new block counts from 49 down to 0, so it must
  // change together with this size.
  KWO_SYSVAR recs[50];
};
RecBlock *rec_blocks = nullptr;

// Replaces the text of a string this module owns. The old text is released only when the dynamic
// flag says it was allocated, and clearing the descriptor first means null or empty text leaves a
// valid empty string. The argument must not point into the old text of s, since that is released
// before the argument is read.
void set_text(KWO_STRING *s, const char *text) {
  if (s->slen > 0 && (s->stype & KWO_STRING_DYNAMIC)) KWO_StrDelete(s, 1);
  std::memset(s, 0, sizeof *s);
  if (text && *text) KWO_StrStore(s, text);
}

// Gives callers a C string in every case: a null, empty or unset string becomes "". Otherwise the
// pointer is the string's own text, so it lasts only until that string is next changed.
const char *str_text(const KWO_STRING *s) { return (s && s->slen > 0 && s->s) ? s->s : ""; }

// Preference text: the preference system when present, else the
// environment variable of the same name, else the default.
std::string pref_text(KWO_STRING *(*acc)(void), const char *name, const char *dflt) {
  // A preference accessor, when there is one, is final: even an empty preference is returned and
  // the environment is not asked. In the same way, an environment variable set to nothing yields
  // an empty string and not the default.
  if (acc) return str_text(acc());
  const char *e = std::getenv(name);
  if (e) return e;
  return dflt;
}

// Integer counterpart of pref_text with one special case: a variable that is set but empty counts
// as 1, so merely exporting the name switches an option on. Text that does not start with a number
// becomes 0 through atoi.
int pref_int(int (*acc)(void), const char *name, int dflt) {
  if (acc) return acc();
  const char *e = std::getenv(name);
  if (e) return *e ? std::atoi(e) : 1;
  return dflt;
}

// ------------------------------------------------------------ structures

struct StructInfo {
  KWO_STRUCTDEF *def = nullptr;
  UCHAR *data = nullptr;
};

// Yields a byte offset within the structure, or -1 without a definition. Callers treat any
// negative result as a missing tag, so they must test it before adding it to an address.
KWO_MEMINT tag_offset(KWO_STRUCTDEF *def, const char *tag) {
  return def ? KWO_StructTagInfoByName(def, tag, MSG_RET, nullptr) : -1;
}

// Graphics structure tag tables (made the first time their variables are).
KWO_MEMINT d2[] = {1, 2}, d4[] = {1, 4}, d5[] = {1, 5}, d6[] = {1, 6}, d7[] = {1, 7},
           d10[] = {1, 10}, d16[] = {1, 16}, d60[] = {1, 60}, d44[] = {2, 4, 4},
           d812[] = {2, 8, 12};
// The tag tables carry a scalar type code in a pointer field, so the code is cast to a pointer
// value. It is a number in disguise and must not be dereferenced.
#define TT(n) reinterpret_cast<void *>(static_cast<uintptr_t>(n))
// In these tables a null second field means a scalar tag; otherwise it points to the number of
// dimensions followed by their sizes, so d2 is a vector of 2 and d44 is 4 by 4. The null entry
// ends the table. The hooks and alias entries below find tags by these names, so a rename must be
// made there too.
KWO_TAGDEF device_tags[] = {
    {(char *)"NAME", nullptr, TT(TYP_STRING), 0},       {(char *)"X_SIZE", nullptr, TT(TYP_LONG), 0},
    {(char *)"Y_SIZE", nullptr, TT(TYP_LONG), 0},       {(char *)"X_VSIZE", nullptr, TT(TYP_LONG), 0},
    {(char *)"Y_VSIZE", nullptr, TT(TYP_LONG), 0},      {(char *)"X_CH_SIZE", nullptr, TT(TYP_LONG), 0},
    {(char *)"Y_CH_SIZE", nullptr, TT(TYP_LONG), 0},    {(char *)"X_PX_CM", nullptr, TT(TYP_FLOAT), 0},
    {(char *)"Y_PX_CM", nullptr, TT(TYP_FLOAT), 0},     {(char *)"N_COLORS", nullptr, TT(TYP_LONG), 0},
    {(char *)"TABLE_SIZE", nullptr, TT(TYP_LONG), 0},   {(char *)"FILL_DIST", nullptr, TT(TYP_LONG), 0},
    {(char *)"WINDOW", nullptr, TT(TYP_LONG), 0},       {(char *)"UNIT", nullptr, TT(TYP_LONG), 0},
    {(char *)"FLAGS", nullptr, TT(TYP_LONG), 0},        {(char *)"ORIGIN", d2, TT(TYP_LONG), 0},
    {(char *)"ZOOM", d2, TT(TYP_LONG), 0},              {nullptr, nullptr, nullptr, 0}};
KWO_TAGDEF plt_tags[] = {
    {(char *)"BACKGROUND", nullptr, TT(TYP_LONG), 0}, {(char *)"CHARSIZE", nullptr, TT(TYP_FLOAT), 0},
    {(char *)"CHARTHICK", nullptr, TT(TYP_FLOAT), 0}, {(char *)"CLIP", d6, TT(TYP_LONG), 0},
    {(char *)"COLOR", nullptr, TT(TYP_LONG), 0},      {(char *)"FONT", nullptr, TT(TYP_LONG), 0},
    {(char *)"LINESTYLE", nullptr, TT(TYP_LONG), 0},  {(char *)"MULTI", d5, TT(TYP_LONG), 0},
    {(char *)"NOCLIP", nullptr, TT(TYP_LONG), 0},     {(char *)"NOERASE", nullptr, TT(TYP_LONG), 0},
    {(char *)"NSUM", nullptr, TT(TYP_LONG), 0},       {(char *)"POSITION", d4, TT(TYP_FLOAT), 0},
    {(char *)"PSYM", nullptr, TT(TYP_LONG), 0},       {(char *)"REGION", d4, TT(TYP_FLOAT), 0},
    {(char *)"SUBTITLE", nullptr, TT(TYP_STRING), 0}, {(char *)"SYMSIZE", nullptr, TT(TYP_FLOAT), 0},
    {(char *)"T", d44, TT(TYP_DOUBLE), 0},            {(char *)"T3D", nullptr, TT(TYP_LONG), 0},
    {(char *)"THICK", nullptr, TT(TYP_FLOAT), 0},     {(char *)"TITLE", nullptr, TT(TYP_STRING), 0},
    {(char *)"TICKLEN", nullptr, TT(TYP_FLOAT), 0},   {(char *)"CHANNEL", nullptr, TT(TYP_LONG), 0},
    {nullptr, nullptr, nullptr, 0}};
// One layout serves !X, !Y and !Z. Their table entries pass no data, so make_struct_var allocates
// a separate zeroed block for each and the three axes share nothing but the definition.
KWO_TAGDEF axis_tags[] = {
    {(char *)"TITLE", nullptr, TT(TYP_STRING), 0},      {(char *)"TYPE", nullptr, TT(TYP_LONG), 0},
    {(char *)"STYLE", nullptr, TT(TYP_LONG), 0},        {(char *)"TICKS", nullptr, TT(TYP_LONG), 0},
    {(char *)"TICKLEN", nullptr, TT(TYP_FLOAT), 0},     {(char *)"THICK", nullptr, TT(TYP_FLOAT), 0},
    {(char *)"RANGE", d2, TT(TYP_DOUBLE), 0},           {(char *)"CRANGE", d2, TT(TYP_DOUBLE), 0},
    {(char *)"S", d2, TT(TYP_DOUBLE), 0},               {(char *)"MARGIN", d2, TT(TYP_FLOAT), 0},
    {(char *)"OMARGIN", d2, TT(TYP_FLOAT), 0},          {(char *)"WINDOW", d2, TT(TYP_FLOAT), 0},
    {(char *)"REGION", d2, TT(TYP_FLOAT), 0},           {(char *)"CHARSIZE", nullptr, TT(TYP_FLOAT), 0},
    {(char *)"MINOR", nullptr, TT(TYP_LONG), 0},        {(char *)"TICKV", d60, TT(TYP_DOUBLE), 0},
    {(char *)"TICKNAME", d60, TT(TYP_STRING), 0},       {(char *)"GRIDSTYLE", nullptr, TT(TYP_LONG), 0},
    {(char *)"TICKFORMAT", d10, TT(TYP_STRING), 0},     {(char *)"TICKINTERVAL", nullptr, TT(TYP_DOUBLE), 0},
    {(char *)"TICKLAYOUT", nullptr, TT(TYP_LONG), 0},   {(char *)"TICKUNITS", d10, TT(TYP_STRING), 0},
    {nullptr, nullptr, nullptr, 0}};
KWO_TAGDEF map_tags[] = {
    {(char *)"PROJECTION", nullptr, TT(TYP_LONG), 0},  {(char *)"SIMPLE", nullptr, TT(TYP_LONG), 0},
    {(char *)"FILL_METHOD", nullptr, TT(TYP_LONG), 0}, {(char *)"UP_FLAGS", nullptr, TT(TYP_LONG), 0},
    {(char *)"UP_NAME", nullptr, TT(TYP_STRING), 0},   {(char *)"P0LON", nullptr, TT(TYP_DOUBLE), 0},
    {(char *)"P0LAT", nullptr, TT(TYP_DOUBLE), 0},     {(char *)"U0", nullptr, TT(TYP_DOUBLE), 0},
    {(char *)"V0", nullptr, TT(TYP_DOUBLE), 0},        {(char *)"SINO", nullptr, TT(TYP_DOUBLE), 0},
    {(char *)"COSO", nullptr, TT(TYP_DOUBLE), 0},      {(char *)"ROTATION", nullptr, TT(TYP_DOUBLE), 0},
    {(char *)"SINR", nullptr, TT(TYP_DOUBLE), 0},      {(char *)"COSR", nullptr, TT(TYP_DOUBLE), 0},
    {(char *)"A", nullptr, TT(TYP_DOUBLE), 0},         {(char *)"E2", nullptr, TT(TYP_DOUBLE), 0},
    {(char *)"UV", d2, TT(TYP_DOUBLE), 0},             {(char *)"POLE", d7, TT(TYP_DOUBLE), 0},
    {(char *)"UV_BOX", d4, TT(TYP_DOUBLE), 0},         {(char *)"LL_BOX", d4, TT(TYP_DOUBLE), 0},
    {(char *)"SEGMENT_LENGTH", nullptr, TT(TYP_DOUBLE), 0}, {(char *)"P", d16, TT(TYP_DOUBLE), 0},
    {(char *)"PIPELINE", d812, TT(TYP_DOUBLE), 0},     {nullptr, nullptr, nullptr, 0}};
#undef TT

// Gives a record a one-element structure value over data (allocated zeroed
// when data is NULL), from the tag table or the definition of that name.
void make_struct_var(KWO_SYSVAR *rec, const char *sname, KWO_TAGDEF *tags, void *data) {
  // A tag table creates the definition here, while without one the definition must already exist
  // under sname. If it does not, a message is issued and the record keeps null data, which
  // tag_addr and the alias setup both test for.
  KWO_STRUCTDEF *def = nullptr;
  if (tags) {
    def = KWO_MakeStructInternal(sname, KWO_SDEF_PERMANENT, tags, MSG_EXIT);
  } else {
    KWO_IDENT *id = KWO_IdentHash(sname, 0, 0, MSG_EXIT, nullptr);
    def = KWO_StructDefFind(id);
  }
  if (!def) {
    KWO_Message(KWO_M_INTERR, MSG_RET, (std::string("missing structure definition ") + sname).c_str());
    return;
  }
  // The definition is marked permanent because the built-in record refers to it for the life of
  // the process.
  def->flags |= KWO_SDEF_PERMANENT | KWO_SDEF_USED;
  // With data supplied, the record is laid directly over the C++ object, for example !WARN over
  // sv_warn, so both views change together. Without it, a zeroed block is allocated; the length is
  // raised to at least 1 so that an empty definition still gets an address.
  if (!data) {
    data = KWO_MemAllocPerm(def->length > 0 ? def->length : 1, "system variable structure", MSG_EXIT);
    std::memset(data, 0, static_cast<size_t>(def->length > 0 ? def->length : 1));
  }
  auto *arr = static_cast<KWO_ARRAY *>(KWO_MemAllocPerm(sizeof(KWO_ARRAY), "system variable descriptor", MSG_EXIT));
  std::memset(arr, 0, sizeof *arr);
  arr->elt_len = def->length;
  arr->arr_len = def->length;
  arr->n_elts = 1;
  arr->n_dim = 1;
  // Unused dimensions are set to 1 and not left at 0, so a product over the dimensions still
  // equals the element count.
  for (KWO_MEMINT &d : arr->dim) d = 1;
  arr->data = static_cast<UCHAR *>(data);
  std::memcpy(arr->guard, "DRRADRRA", 8);
  rec->variable.type = TYP_STRUCT;
  rec->variable.flags = static_cast<UCHAR>(rec->variable.flags | VAR_STRUCT | VAR_ARRAY);
  rec->variable.value.s.arr = arr;
  rec->variable.value.s.sdef = def;
  // The address is kept twice, in the descriptor and in the record. The record's copy leads:
  // KWO_SysvarGet and KWO_SysvarHelp write it back into the descriptor before using the value.
  rec->data = data;
}

// Gives a record an array value over data.
void make_array_var(KWO_SYSVAR *rec, int type, KWO_MEMINT n, void *data, KWO_MEMINT elt) {
  auto *arr = static_cast<KWO_ARRAY *>(KWO_MemAllocPerm(sizeof(KWO_ARRAY), "system variable descriptor", MSG_EXIT));
  std::memset(arr, 0, sizeof *arr);
  arr->elt_len = elt;
  arr->arr_len = elt * n;
  arr->n_elts = n;
  arr->n_dim = 1;
  for (KWO_MEMINT &d : arr->dim) d = 1;
  arr->dim[0] = n;
  arr->data = static_cast<UCHAR *>(data);
  std::memcpy(arr->guard, "DRRADRRA", 8);
  rec->variable.type = static_cast<UCHAR>(type);
  rec->variable.flags = static_cast<UCHAR>(rec->variable.flags | VAR_ARRAY);
  rec->variable.value.arr = arr;
  rec->data = data;
}

}  // namespace

// ------------------------------------------------------------- built-ins

namespace sv {

KWO_SYSVAR *find(const char *name) { return KWO_SysvarLookupStr(name); }

// Null means the variable is unknown or its record has no storage.
UCHAR *struct_data(const char *name) {
  KWO_SYSVAR *r = find(name);
  return r ? static_cast<UCHAR *>(r->data) : nullptr;
}

// Address of a tag of a structure built-in (element idx of an array tag).
void *tag_addr(const char *var, const char *tag, int idx, KWO_MEMINT elt) {
  // The lookup is by name on each call, so the record must already be in the tree. That is why
  // built-ins are inserted before their init hooks run.
  KWO_SYSVAR *r = find(var);
  if (!r || !r->data || r->variable.type != TYP_STRUCT) return nullptr;
  KWO_MEMINT off = tag_offset(r->variable.value.s.sdef, tag);
  if (off < 0) return nullptr;
  // Array tags are addressed by element: POSITION index 2 with 4-byte floats lies 8 bytes past the
  // start of the tag. The index is not checked against the tag's dimensions, so callers must pass
  // one that exists.
  return static_cast<UCHAR *>(r->data) + off + idx * elt;
}

// T must match the type declared for the tag, since its size is used as the element step and the
// memory is read as T. The result is null when the variable or tag is missing, and the hooks test
// for that.
template <typename T>
T *tag(const char *var, const char *t, int idx = 0) {
  return static_cast<T *>(tag_addr(var, t, idx, sizeof(T)));
}

}  // namespace sv

namespace {

// Gives a fresh scalar temporary its value.
KWO_VARIABLE *store_tmp(KWO_VARIABLE *tmp, int type, KWO_ALLTYPES v) {
  // The flags are overwritten and not merged, so the result is a plain scalar temporary whatever
  // flags the variable had before.
  tmp->type = static_cast<UCHAR>(type);
  tmp->flags = VAR_TEMPORARY;
  tmp->value = v;
  return tmp;
}

KWO_LONG var_to_long(KWO_VARIABLE *v) {
  // The conversion may hand back v itself when the type already fits, so the result is deleted
  // only when it is a different variable. Deleting it without that test would destroy the caller's
  // value. An array contributes its first element.
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG);
  KWO_LONG r = (c->flags & VAR_ARRAY) ? *reinterpret_cast<KWO_LONG *>(c->value.arr->data) : c->value.l;
  if (c != v) KWO_Deltmp(c);
  return r;
}

double var_to_double(KWO_VARIABLE *v) {
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_DOUBLE);
  double r = (c->flags & VAR_ARRAY) ? *reinterpret_cast<double *>(c->value.arr->data) : c->value.d;
  if (c != v) KWO_Deltmp(c);
  return r;
}

std::string var_to_text(KWO_VARIABLE *v) {
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_STRING);
  // The text is copied into a std::string before the converted temporary is deleted, because the
  // characters belong to that temporary.
  std::string r = str_text((c->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(c->value.arr->data) : &c->value.str);
  if (c != v) KWO_Deltmp(c);
  return r;
}

// ---- path hooks

std::string package_path_compute() {
  std::string p = pref_text(KWO_PrefValueKWO_PACKAGE_PATH, "KWO_PACKAGE_PATH", "<KWO_DEFAULT>");
  if (p.empty() || strcasecmp(p.c_str(), "<KWO_DEFAULT>") == 0) {
    const char *home = KWO_FileOpGetHomeDir();
    p = std::string(home ? home : "") + "/.kwo/kwo/packages";
  }
  size_t semi = p.find(':');
  if (semi != std::string::npos) p.resize(semi);
  if (p.size() > 1024) p.resize(1024);
  if (!p.empty() && p[0] == '+') p.erase(0, 1);
  return p;
}

void dlm_path_recompute();
void path_recompute();

// Runs when the preference is committed. The package path must be stored first, because
// path_recompute and dlm_path_recompute both build their result from sv_package_path.
void package_path_commit() {
  set_text(&sv_package_path, package_path_compute().c_str());
  KWO_PathExpandPackagePath();
  path_recompute();
  dlm_path_recompute();
}

// Does not rebuild !DLM_PATH and !PATH as the commit callback does. During startup their own
// entries come later in the table and compose their values from the package path set here.
void init_package_path(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_PACKAGE_PATH(package_path_commit);
  set_text(&sv_package_path, package_path_compute().c_str());
  KWO_PathExpandPackagePath();
}
void set_package_path(KWO_VARIABLE *v) {
  set_text(&sv_package_path, var_to_text(v).c_str());
  KWO_PathExpandPackagePath();
}

void dlm_path_recompute() {
  // Composes the library path from the preference and the current package path.
  // KWO_SysvPathCompose returns allocated memory, so it is released once set_text has stored the
  // text. The expansion comes last because it has to follow the new value.
  std::string p = pref_text(KWO_PrefValueKWO_DLM_PATH, "KWO_DLM_PATH", "<KWO_DEFAULT>");
  char *t = KWO_SysvPathCompose(p.c_str(), str_text(&sv_package_path));
  set_text(&sv_dlm_path, t);
  KWO_MemFree(t);
  KWO_PathExpandDlmPath();
}
// The init hooks for preferences share this shape: register the callback for later commits, then
// run it once for the present value. They run again on a session reset, which brings the variable
// back to its preference.
void init_dlm_path(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_DLM_PATH(dlm_path_recompute);
  dlm_path_recompute();
}
// An assigned path is taken literally. Unlike the recompute function, it does not merge in the
// package path, and a later commit of either preference replaces it.
void set_dlm_path(KWO_VARIABLE *v) {
  set_text(&sv_dlm_path, var_to_text(v).c_str());
  KWO_PathExpandDlmPath();
}

void help_path_commit() {
  set_text(&sv_help_path, pref_text(KWO_PrefValueKWO_HELP_PATH, "KWO_HELP_PATH", "<KWO_DEFAULT>").c_str());
  KWO_PathExpandHelpPath();
}
void set_help_path(KWO_VARIABLE *v) {
  set_text(&sv_help_path, var_to_text(v).c_str());
  KWO_PathExpandHelpPath();
}
void init_help_path(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_HELP_PATH(help_path_commit);
  help_path_commit();
}

// Same composition as for the library path, but the user interface is also told, so its view of
// the path follows both commits and assignments.
void path_recompute() {
  std::string p = pref_text(KWO_PrefValueKWO_PATH, "KWO_PATH", "<KWO_DEFAULT>");
  char *t = KWO_SysvPathCompose(p.c_str(), str_text(&sv_package_path));
  set_text(&sv_path, t);
  KWO_MemFree(t);
  KWO_PathExpandSearchPath();
  KWO_UicbPathChange(str_text(&sv_path));
}
void init_path(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_PATH(path_recompute);
  path_recompute();
}
void set_path(KWO_VARIABLE *v) {
  set_text(&sv_path, var_to_text(v).c_str());
  KWO_PathExpandSearchPath();
  KWO_UicbPathChange(str_text(&sv_path));
}

void prompt_commit() {
  set_text(&sv_prompt, pref_text(KWO_PrefValueKWO_PROMPT, "KWO_PROMPT", "KWO> ").c_str());
  KWO_UicbPromptChange(str_text(&sv_prompt));
}
void init_prompt(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_PROMPT(prompt_commit);
  prompt_commit();
}
void set_prompt(KWO_VARIABLE *v) {
  set_text(&sv_prompt, var_to_text(v).c_str());
  KWO_UicbPromptChange(str_text(&sv_prompt));
}

// No commit callback is registered here, so the preference is read at startup and at a session
// reset. The distribution directory serves as the default, or an empty string if there is none.
void init_dir(KWO_SYSVAR *) {
  const char *dist = KWO_FilePathDistDir();
  std::string d = pref_text(KWO_PrefValueKWO_DIR, "KWO_DIR", dist ? dist : "");
  set_text(&sv_dir, d.c_str());
}

void edit_input_commit() { sv_edit_input = static_cast<KWO_INT>(pref_int(KWO_PrefValueKWO_EDIT_INPUT, "KWO_EDIT_INPUT", 1)); }
void more_commit() { sv_more = static_cast<KWO_INT>(pref_int(KWO_PrefValueKWO_MORE, "KWO_MORE", 1)); }
void quiet_commit() { sv_quiet = pref_int(KWO_PrefValueKWO_QUIET, "KWO_QUIET", 0); }
// Both the preference and an assignment to !EXCEPT pass through here, so the variable and the
// active exception level stay equal. Values are clamped to 0 through 2: 7 becomes 2 and -1 becomes
// 0.
void except_store(int level) {
  if (level < 0) level = 0;
  if (level > 2) level = 2;
  sv_except = static_cast<KWO_INT>(level);
  KWO_ExceptSetLevel(level);
}
void except_commit() { except_store(pref_int(KWO_PrefValueKWO_EXCEPT, "KWO_EXCEPT", 1)); }

void init_edit_input(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_EDIT_INPUT(edit_input_commit);
  edit_input_commit();
}
void init_more(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_MORE(more_commit);
  more_commit();
}
void init_quiet(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_QUIET(quiet_commit);
  quiet_commit();
}
void init_except(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_EXCEPT(except_commit);
  except_commit();
}
void set_except(KWO_VARIABLE *v) { except_store(var_to_long(v)); }

// Normalizes the value to a switch: 1 or more is stored as 1, while zero and negative numbers are
// stored as 0.
void set_debug_process_events(KWO_VARIABLE *v) {
  KWO_LONG l = var_to_long(v);
  sv_debug_process_events = l >= 1 ? 1 : 0;
}

// A commit of the theme preference has no immediate effect. The new value is read the next time
// init_theme runs, which is at a session reset.
void theme_nothing() {}
void init_theme(KWO_SYSVAR *) {
  KWO_PrefRegCommitCBKWO_THEME(theme_nothing);
  int t = pref_int(KWO_PrefValueKWO_THEME, "KWO_THEME", 0);
  set_text(&sv_theme, t == 1 ? "Dark" : "Light");
}

// Set hook of !NULL. Assigning a defined value such as 5 is accepted and dropped; having a hook
// also makes KWO_SysvarAssign return before it would write into the record.
void set_nothing(KWO_VARIABLE *) {}

void init_error_state(KWO_SYSVAR *rec) { KWO_MessageErrorStateInit(rec); }

// Restores the start values on a session reset as well. WINDOW is -1 and not 0, so it differs from
// the zero that a freshly allocated structure holds.
void init_magic(KWO_SYSVAR *) {
  if (KWO_LONG *p = sv::tag<KWO_LONG>("!MAGIC", "EMBED")) *p = 0;
  if (KWO_LONG *p = sv::tag<KWO_LONG>("!MAGIC", "WINDOW")) *p = -1;
  if (KWO_LONG *p = sv::tag<KWO_LONG>("!MAGIC", "TYPE")) *p = 0;
  if (KWO_LONG *p = sv::tag<KWO_LONG>("!MAGIC", "XSIZE")) *p = 0;
  if (KWO_LONG *p = sv::tag<KWO_LONG>("!MAGIC", "YSIZE")) *p = 0;
}

void init_make_dll(KWO_SYSVAR *rec) {
  KWO_MakeDllSysvInit(rec);
}

void init_warn(KWO_SYSVAR *) { sv_warn.obs_routines = sv_warn.obs_sysvars = sv_warn.parens = 0; }

void init_syserror(KWO_SYSVAR *rec) {
  // Lays !SYSERROR over the sys_code pair inside sv_error_state, so it shows the same numbers as
  // !ERROR_STATE. The test on the descriptor matters at a session reset, when this runs again and
  // must not allocate a second one.
  if (!rec->variable.value.arr) make_array_var(rec, TYP_LONG, 2, sv_error_state.sys_code, sizeof(KWO_LONG));
}

// Tests the bit pattern: all exponent bits set and a mantissa that is not zero. 0x7FC00000 passes,
// while infinity, 0x7F800000, has a zero mantissa and does not. Working on bits avoids a
// floating-point comparison, which optimization settings may change.
bool is_fnan(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return (b & 0x7F800000u) == 0x7F800000u && (b & 0x007FFFFFu) != 0;
}
bool is_dnan(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return (b & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (b & 0x000FFFFFFFFFFFFFull) != 0;
}

void init_values(KWO_SYSVAR *) {
  // The special numbers are written as exact bit patterns with memcpy, so no arithmetic is needed
  // to produce them and no floating-point exception is raised.
  const uint32_t finf = 0x7F800000u, fnan = 0x7FC00000u;
  const uint64_t dinf = 0x7FF0000000000000ull, dnan = 0x7FF8000000000000ull;
  if (void *p = sv::tag_addr("!VALUES", "F_INFINITY", 0, 4)) std::memcpy(p, &finf, 4);
  if (void *p = sv::tag_addr("!VALUES", "F_NAN", 0, 4)) std::memcpy(p, &fnan, 4);
  if (void *p = sv::tag_addr("!VALUES", "D_INFINITY", 0, 8)) std::memcpy(p, &dinf, 8);
  if (void *p = sv::tag_addr("!VALUES", "D_NAN", 0, 8)) std::memcpy(p, &dnan, 8);
  // Check the number model.
  uint16_t probe = 1;
  unsigned char first;
  // On a little-endian machine the lowest byte of the 16-bit value 1 is stored first, so the byte
  // read is 1. A mismatch is reported, and the work goes on, since these messages return.
  std::memcpy(&first, &probe, 1);
  if (first != 1) KWO_Message(KWO_M_INTERR, MSG_RET, "Setting of KWO_ENDIAN_BIG is wrong for this hardware");
  // volatile keeps the compiler from working out the tests on 1.0 at compile time, so the check is
  // made on the running machine.
  volatile float one_f = 1.0f;
  volatile double one_d = 1.0;
  if (is_fnan(one_f)) KWO_Message(KWO_M_INTERR, MSG_RET, "KWO_IS_FNAN reports 1.0 is NaN");
  if (is_dnan(one_d)) KWO_Message(KWO_M_INTERR, MSG_RET, "KWO_IS_DNAN reports 1.0D is NaN");
  float fn;
  double dn;
  std::memcpy(&fn, &fnan, 4);
  std::memcpy(&dn, &dnan, 8);
  if (!is_fnan(fn)) KWO_Message(KWO_M_INTERR, MSG_RET, "KWO_IS_FNAN does not detect NaN");
  if (!is_dnan(dn)) KWO_Message(KWO_M_INTERR, MSG_RET, "KWO_IS_DNAN does not detect NaN");
}

// ---- graphics compatibility hooks

float *p_charsize() { return sv::tag<float>("!P", "CHARSIZE"); }
float *p_ticklen() { return sv::tag<float>("!P", "TICKLEN"); }

// Derives the old integer size from the character size, where 0 or a missing tag counts as 1.0. A
// size of 1.0 gives 5 - 4 + 0.5 = 1.5, truncated to 1, and 2.0 gives 6.5, truncated to 6. The
// added 0.5 rounds positive results to the nearest integer.
KWO_VARIABLE *get_fancy(KWO_VARIABLE *tmp) {
  float *cs = p_charsize();
  double c = (cs && *cs != 0.0f) ? *cs : 1.0;
  KWO_ALLTYPES v{};
  v.i = static_cast<KWO_INT>(std::trunc(c * 5.0 - 4.0 + 0.5));
  return store_tmp(tmp, TYP_INT, v);
}
void set_fancy(KWO_VARIABLE *val) {
  double v = var_to_double(val);
  KWO_LONG *font = sv::tag<KWO_LONG>("!P", "FONT");
  float *cs = p_charsize();
  // Inverse of the formula in get_fancy: 6 gives (6 + 4) / 5 = 2.0. Zero is a separate case that
  // clears the size and sets FONT to 0; since a cleared size counts as 1.0, it reads back as 1.
  if (v != 0.0) {
    if (font) *font = -1;
    if (cs) *cs = static_cast<float>((v + 4.0) / 5.0);
  } else {
    if (font) *font = 0;
    if (cs) *cs = 0.0f;
  }
}

// A grid is not stored as such: a tick length of 1.0 or more stands for it. set_grid writes 1.0 to
// turn it on and 0.02 to turn it off.
KWO_VARIABLE *get_grid(KWO_VARIABLE *tmp) {
  float *t = p_ticklen();
  KWO_ALLTYPES v{};
  v.i = (t && *t >= 1.0f) ? 1 : 0;
  return store_tmp(tmp, TYP_INT, v);
}
void set_grid(KWO_VARIABLE *val) {
  float *t = p_ticklen();
  if (t) *t = var_to_long(val) != 0 ? 1.0f : 0.02f;
}

// Packs settings of two axes and the tick length into one mask. Bits 1 and 2 come from the axis
// types, 4 and 8 from the lowest style bit, 32 and 64 from the style bit of value 4, and 16 and
// 128 from a tick length of at least 1.0 or below zero.
KWO_VARIABLE *get_type(KWO_VARIABLE *tmp) {
  KWO_LONG *xt = sv::tag<KWO_LONG>("!X", "TYPE"), *yt = sv::tag<KWO_LONG>("!Y", "TYPE");
  KWO_LONG *xs = sv::tag<KWO_LONG>("!X", "STYLE"), *ys = sv::tag<KWO_LONG>("!Y", "STYLE");
  float *tl = p_ticklen();
  int r = 0;
  if (xt && (*xt & 1)) r |= 1;
  if (yt && (*yt & 1)) r |= 2;
  if (xs && (*xs & 1)) r |= 4;
  if (ys && (*ys & 1)) r |= 8;
  if (tl && *tl >= 1.0f) r |= 16;
  if (xs && (*xs & 4)) r |= 32;
  if (ys && (*ys & 4)) r |= 64;
  if (tl && *tl < 0.0f) r |= 128;
  KWO_ALLTYPES v{};
  v.i = static_cast<KWO_INT>(r);
  return store_tmp(tmp, TYP_INT, v);
}
void set_type(KWO_VARIABLE *val) {
  KWO_LONG v = var_to_long(val);
  KWO_LONG *xt = sv::tag<KWO_LONG>("!X", "TYPE"), *yt = sv::tag<KWO_LONG>("!Y", "TYPE");
  KWO_LONG *xs = sv::tag<KWO_LONG>("!X", "STYLE"), *ys = sv::tag<KWO_LONG>("!Y", "STYLE");
  float *tl = p_ticklen();
  if (xt) *xt = v & 1;
  if (yt) *yt = (v >> 1) & 1;
  // The mask ~5 clears just the two style bits that !TYPE controls and keeps the others. With v =
  // 36, bit 4 sets style bit 1 and bit 32 sets style bit 4, so 5 is merged into the X style.
  if (xs) *xs = (*xs & ~5) | ((v >> 2) & 1) | (((v >> 5) & 1) << 2);
  if (ys) *ys = (*ys & ~5) | ((v >> 3) & 1) | (((v >> 6) & 1) << 2);
  // One tick length cannot express both a grid and outward ticks, so 16 wins over 128. Writing 144
  // stores 1.0 and reads back with just the 16 bit.
  if (tl) *tl = (v & 16) ? 1.0f : ((v & 128) ? -0.02f : 0.02f);
}

double d_vsize(bool x) {
  KWO_LONG *p = sv::tag<KWO_LONG>("!D", x ? "X_VSIZE" : "Y_VSIZE");
  return p ? *p : 0.0;
}

// !SC1..!SC4: position index and window tag/index for each.
struct ScInfo { int pos; int other; const char *axis; int win; bool x; };
const ScInfo sc_info[4] = {{0, 2, "!X", 0, true}, {2, 2, "!X", 1, true}, {1, 3, "!Y", 0, false}, {3, 3, "!Y", 1, false}};

// Returns a device coordinate. With POSITION at 0.1, 0.2, 0.9, 0.8 and X_VSIZE at 640, !SC1 is 64
// and !SC2 is 576. When the upper bound for the axis is zero, no position is considered set and
// the axis WINDOW is scaled instead.
KWO_VARIABLE *get_sc(int k, KWO_VARIABLE *tmp) {
  const ScInfo &s = sc_info[k];
  float *pos = sv::tag<float>("!P", "POSITION", s.pos);
  float *oth = sv::tag<float>("!P", "POSITION", s.other);
  float *win = sv::tag<float>(s.axis, "WINDOW", s.win);
  double base = (oth && *oth != 0.0f) ? (pos ? *pos : 0.0) : (win ? *win : 0.0);
  KWO_ALLTYPES v{};
  v.f = static_cast<float>(base * d_vsize(s.x));
  return store_tmp(tmp, TYP_FLOAT, v);
}
// Writes POSITION alone: 64 on a device 640 wide is stored as 0.1. Until the upper bound, !SC2 or
// !SC4, is nonzero, reading still reports the axis WINDOW.
void set_sc(int k, KWO_VARIABLE *val) {
  const ScInfo &s = sc_info[k];
  float *pos = sv::tag<float>("!P", "POSITION", s.pos);
  double vs = d_vsize(s.x);
  if (pos) *pos = static_cast<float>(var_to_double(val) / vs);
}
KWO_VARIABLE *get_sc1(KWO_VARIABLE *t) { return get_sc(0, t); }
KWO_VARIABLE *get_sc2(KWO_VARIABLE *t) { return get_sc(1, t); }
KWO_VARIABLE *get_sc3(KWO_VARIABLE *t) { return get_sc(2, t); }
KWO_VARIABLE *get_sc4(KWO_VARIABLE *t) { return get_sc(3, t); }
void set_sc1(KWO_VARIABLE *v) { set_sc(0, v); }
void set_sc2(KWO_VARIABLE *v) { set_sc(1, v); }
void set_sc3(KWO_VARIABLE *v) { set_sc(2, v); }
void set_sc4(KWO_VARIABLE *v) { set_sc(3, v); }

KWO_VARIABLE *get_window(KWO_VARIABLE *tmp) {
  KWO_LONG *w = sv::tag<KWO_LONG>("!D", "WINDOW");
  KWO_ALLTYPES v{};
  v.i = static_cast<KWO_INT>(w ? *w : 0);
  return store_tmp(tmp, TYP_INT, v);
}
KWO_VARIABLE *get_ncolor(KWO_VARIABLE *tmp) {
  KWO_LONG *w = sv::tag<KWO_LONG>("!D", "N_COLORS");
  KWO_ALLTYPES v{};
  v.i = static_cast<KWO_INT>(w ? *w : 0);
  return store_tmp(tmp, TYP_INT, v);
}

// Takes no temporary, because KWO_StrToSTRING makes the result itself. The table entry therefore
// carries KWO_SYSV_F_OWN_RESULT, which makes KWO_SysvarGet pass null here.
KWO_VARIABLE *get_stime(KWO_VARIABLE *) {
  std::time_t now = std::time(nullptr);
  std::tm lt{};
  localtime_r(&now, &lt);
  char sys[64];
  std::strftime(sys, sizeof sys, "%a %b %d %H:%M:%S %Y", &lt);
  // "Www Mmm dd hh:mm:ss yyyy" -> "dd-Mmm-yyyy hh:mm:ss.00"
  char out[64];
  // The pieces are cut at fixed columns: day at 8, month at 4, year at 20 and time at 11. This
  // relies on three-letter weekday and month names. The hundredths are a constant 00, since the
  // clock is read in whole seconds.
  std::snprintf(out, sizeof out, "%.2s-%.3s-%.4s %.8s.00", sys + 8, sys + 4, sys + 20, sys + 11);
  return KWO_StrToSTRING(out);
}

// ---- the static table

enum Kind { K_SCALAR, K_STRUCT, K_ALIAS };

// One row of the static table, from which KWO_SysvarInitBuiltins fills a KWO_SYSVAR. kind decides
// where the storage comes from: given directly, made by make_struct_var, or an address within
// another structure. rflags go to the record, while read_only and boolean become flags of its
// variable.
struct Builtin {
  const char *name;
  int type;
  uint32_t rflags;
  bool read_only;
  bool boolean;
  Kind kind;
  void *data;                   // scalar storage, or structure static data
  const char *sname;            // structure definition name
  KWO_TAGDEF *tags;             // tag table of a structure defined here
  const char *alias_var;        // alias: structure variable and tag
  const char *alias_tag;
  int alias_idx;
  KWO_SYSVAR_INIT_FUNC init;
  KWO_SYSVAR_GET_FUNC get;
  KWO_SYSVAR_SET_FUNC set;
};

// H keeps a variable out of traversal, the visible count and the HELP listing, yet lookup by name
// still finds it. OWN tells KWO_SysvarGet that the get hook supplies its own result variable.
constexpr uint32_t H = KWO_SYSV_F_HIDDEN, O = KWO_SYSV_F_OBSOLETE, NS = KWO_SYSV_F_NOSAVE,
                   OWN = KWO_SYSV_F_OWN_RESULT;

// Alias and structure rows take no get or set hook, so reads and writes reach their storage
// through the generic code. Hook rows have no storage at all, and those without a set hook are
// marked read-only, since KWO_SysvarAssign would have nowhere to write.
#define SC(n, t, f, ro, d, i, g, s) {n, t, f, ro, false, K_SCALAR, d, nullptr, nullptr, nullptr, nullptr, 0, i, g, s}
#define ST(n, f, ro, d, sn, tg, i) {n, TYP_STRUCT, f, ro, false, K_STRUCT, d, sn, tg, nullptr, nullptr, 0, i, nullptr, nullptr}
#define AL(n, t, f, ro, av, at, ai) {n, t, f, ro, false, K_ALIAS, nullptr, nullptr, nullptr, av, at, ai, nullptr, nullptr, nullptr}
#define HK(n, t, f, ro, g, s) {n, t, f, ro, false, K_SCALAR, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, g, s}

// Order matters. An alias looks up its parent during the same pass, so !P, !X and !Y must come
// before the rows that point into them, and !PACKAGE_PATH must come before !DLM_PATH and !PATH.
// Several rows, such as !ERROR and !ERR_STRING, share memory with !ERROR_STATE, so a change
// through one name shows under the other.
Builtin builtins[] = {
    SC("!BREAKPOINT_CONDITION", TYP_LONG, H, false, &sv_breakpoint_condition, nullptr, nullptr, nullptr),
    ST("!CPU", NS, true, &sv_cpu, "!CPU", nullptr, nullptr),
    SC("!DEBUG_PROCESS_EVENTS", TYP_LONG, 0, false, &sv_debug_process_events, nullptr, nullptr, set_debug_process_events),
    SC("!DIR", TYP_STRING, 0, false, &sv_dir, init_dir, nullptr, nullptr),
    SC("!PACKAGE_PATH", TYP_STRING, 0, true, &sv_package_path, init_package_path, nullptr, set_package_path),
    SC("!DLM_PATH", TYP_STRING, 0, false, &sv_dlm_path, init_dlm_path, nullptr, set_dlm_path),
    SC("!DPI", TYP_DOUBLE, 0, true, &sv_dpi, nullptr, nullptr, nullptr),
    SC("!DTOR", TYP_FLOAT, 0, true, &sv_dtor, nullptr, nullptr, nullptr),
    SC("!EDIT_INPUT", TYP_INT, 0, false, &sv_edit_input, init_edit_input, nullptr, nullptr),
    ST("!ERROR_STATE", 0, false, &sv_error_state, "!ERROR_STATE", nullptr, init_error_state),
    SC("!EXCEPT", TYP_INT, 0, false, &sv_except, init_except, nullptr, set_except),
    {"!FALSE", TYP_BYTE, 0, true, true, K_SCALAR, &sv_false, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    SC("!HELP_PATH", TYP_STRING, 0, false, &sv_help_path, init_help_path, nullptr, set_help_path),
    SC("!JOURNAL", TYP_LONG, 0, true, &sv_journal, nullptr, nullptr, nullptr),
    ST("!MAGIC", 0, false, nullptr, "!MAGIC", nullptr, init_magic),
    ST("!MAKE_DLL", NS, false, nullptr, "!MAKE_DLL", nullptr, init_make_dll),
    SC("!MORE", TYP_INT, 0, false, &sv_more, init_more, nullptr, nullptr),
    SC("!NULL", TYP_UNDEFINED, NS, false, nullptr, nullptr, nullptr, set_nothing),
    SC("!PATH", TYP_STRING, 0, false, &sv_path, init_path, nullptr, set_path),
    SC("!PI", TYP_FLOAT, 0, true, &sv_pi, nullptr, nullptr, nullptr),
    SC("!PROMPT", TYP_STRING, 0, false, &sv_prompt, init_prompt, nullptr, set_prompt),
    SC("!QUIET", TYP_LONG, 0, false, &sv_quiet, init_quiet, nullptr, nullptr),
    SC("!RADEG", TYP_FLOAT, 0, true, &sv_radeg, nullptr, nullptr, nullptr),
    SC("!THEME", TYP_STRING, 0, true, &sv_theme, init_theme, nullptr, nullptr),
    {"!TRUE", TYP_BYTE, 0, true, true, K_SCALAR, &sv_true, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr},
    ST("!VALUES", 0, true, nullptr, "!VALUES", nullptr, init_values),
    ST("!VERSION", 0, true, &sv_version, "!VERSION", nullptr, nullptr),
    ST("!WARN", 0, false, &sv_warn, "!WARN", nullptr, init_warn),
    SC("!C", TYP_LONG, 0, false, &sv_c, nullptr, nullptr, nullptr),
    ST("!COLOR", NS, true, nullptr, "!COLOR", nullptr, nullptr),
    ST("!CONST", NS, true, nullptr, "!CONST", nullptr, nullptr),
    ST("!D", 0, true, nullptr, "!DEVICE", device_tags, nullptr),
    ST("!MAP", 0, false, nullptr, "!MAP", map_tags, nullptr),
    ST("!MOUSE", 0, false, nullptr, "!MOUSE", nullptr, nullptr),
    SC("!ORDER", TYP_LONG, 0, false, &sv_order, nullptr, nullptr, nullptr),
    ST("!P", 0, false, nullptr, "!PLT", plt_tags, nullptr),
    ST("!X", 0, false, nullptr, "!AXIS", axis_tags, nullptr),
    ST("!Y", 0, false, nullptr, "!AXIS", axis_tags, nullptr),
    ST("!Z", 0, false, nullptr, "!AXIS", axis_tags, nullptr),
    SC("!ERR", TYP_LONG, H | O, false, &sv_err, nullptr, nullptr, nullptr),
    SC("!ERROR", TYP_LONG, H | O, false, &sv_error_state.code, nullptr, nullptr, nullptr),
    SC("!ERROR_NAME", TYP_STRING, H | O, false, &sv_error_state.name, nullptr, nullptr, nullptr),
    SC("!ERR_STRING", TYP_STRING, H | O, true, &sv_error_state.msg, nullptr, nullptr, nullptr),
    SC("!MSG_PREFIX", TYP_STRING, H | O, false, &sv_error_state.msg_prefix, nullptr, nullptr, nullptr),
    SC("!SYSERR_STRING", TYP_STRING, H | O, true, &sv_error_state.sys_msg, nullptr, nullptr, nullptr),
    SC("!SYSERROR", TYP_LONG, H | O, false, sv_error_state.sys_code, init_syserror, nullptr, nullptr),
    AL("!CXMAX", TYP_DOUBLE, H | O | NS, false, "!X", "CRANGE", 1),
    AL("!CXMIN", TYP_DOUBLE, H | O | NS, false, "!X", "CRANGE", 0),
    AL("!CYMAX", TYP_DOUBLE, H | O | NS, false, "!Y", "CRANGE", 1),
    AL("!CYMIN", TYP_DOUBLE, H | O | NS, false, "!Y", "CRANGE", 0),
    HK("!FANCY", TYP_INT, H | O | NS, false, get_fancy, set_fancy),
    HK("!GRID", TYP_INT, H | O | NS, false, get_grid, set_grid),
    AL("!IGNORE", TYP_LONG, H | O | NS, false, "!P", "NOCLIP", 0),
    AL("!LINETYPE", TYP_LONG, H | O | NS, false, "!P", "LINESTYLE", 0),
    AL("!MTITLE", TYP_STRING, H | O | NS, false, "!P", "TITLE", 0),
    HK("!NCOLOR", TYP_INT, H | O | NS, true, get_ncolor, nullptr),
    AL("!NOERAS", TYP_LONG, H | O | NS, false, "!P", "NOERASE", 0),
    AL("!NSUM", TYP_LONG, H | O | NS, false, "!P", "NSUM", 0),
    AL("!PSYM", TYP_LONG, H | O | NS, false, "!P", "PSYM", 0),
    HK("!SC1", TYP_FLOAT, H | O | NS, false, get_sc1, set_sc1),
    HK("!SC2", TYP_FLOAT, H | O | NS, false, get_sc2, set_sc2),
    HK("!SC3", TYP_FLOAT, H | O | NS, false, get_sc3, set_sc3),
    HK("!SC4", TYP_FLOAT, H | O | NS, false, get_sc4, set_sc4),
    HK("!STIME", TYP_STRING, H | OWN | O | NS, true, get_stime, nullptr),
    HK("!TYPE", TYP_INT, H | O | NS, false, get_type, set_type),
    HK("!WINDOW", TYP_INT, H | O | NS, true, get_window, nullptr),
    AL("!XMAX", TYP_DOUBLE, H | O | NS, false, "!X", "RANGE", 1),
    AL("!XMIN", TYP_DOUBLE, H | O | NS, false, "!X", "RANGE", 0),
    AL("!XS", TYP_DOUBLE, H | O | NS, false, "!X", "S", 1),
    AL("!XTICKS", TYP_LONG, H | O | NS, false, "!X", "TICKS", 0),
    AL("!XTITLE", TYP_STRING, H | O | NS, false, "!X", "TITLE", 0),
    AL("!YMAX", TYP_DOUBLE, H | O | NS, false, "!Y", "RANGE", 1),
    AL("!YMIN", TYP_DOUBLE, H | O | NS, false, "!Y", "RANGE", 0),
    AL("!YS", TYP_DOUBLE, H | O | NS, false, "!Y", "S", 1),
    AL("!YTICKS", TYP_LONG, H | O | NS, false, "!Y", "TICKS", 0),
    AL("!YTITLE", TYP_STRING, H | O | NS, false, "!Y", "TITLE", 0),
};
#undef SC
#undef ST
#undef AL
#undef HK

constexpr int N_BUILTINS = sizeof(builtins) / sizeof(builtins[0]);
// Runs parallel to builtins by index. These records are static and are kept across a session
// reset, not returned to the free list.
KWO_SYSVAR builtin_recs[N_BUILTINS];

// Indexed by type code; a code outside 0 to 15 gives 0. KWO_SysvarGet copies nothing for size 0,
// and KWO_SysvarAssign takes the element size of a structure from its definition instead.
KWO_MEMINT type_size(int type) {
  static const KWO_MEMINT sz[16] = {0, 1, 2, 4, 4, 8, 8, sizeof(KWO_STRING), 0, 16, 4, 4, 2, 4, 8, 8};
  return (type >= 0 && type < 16) ? sz[type] : 0;
}

void fill_version() {
  set_text(&sv_version.arch, "x86_64");
  set_text(&sv_version.os, "linux");
  set_text(&sv_version.os_family, "unix");
  set_text(&sv_version.os_name, "Linux");
  sv_version.memory_bits = 64;
  sv_version.file_offset_bits = 64;
}

void fill_color_const() {
  UCHAR *c = sv::struct_data("!COLOR");
  if (c) kwo_builtin_fill_color(c, sv::find("!COLOR")->variable.value.s.sdef);
  UCHAR *k = sv::struct_data("!CONST");
  if (k) kwo_builtin_fill_const(k, sv::find("!CONST")->variable.value.s.sdef);
}

// Layout check of the structures that C code reads through records.
void check_layout(const char *var, const char *tag, size_t off) {
  KWO_SYSVAR *r = sv::find(var);
  if (!r || r->variable.type != TYP_STRUCT) return;
  // The record's definition and the C++ struct describe the same memory, so the tag offset must
  // equal offsetof. If they drift apart, user code and C++ code would read different fields. A
  // difference is reported but does not stop startup.
  KWO_MEMINT o = tag_offset(r->variable.value.s.sdef, tag);
  if (o != static_cast<KWO_MEMINT>(off))
    KWO_Message(KWO_M_INTERR, MSG_RET, (std::string("system variable layout mismatch: ") + var + "." + tag).c_str());
}

// Call this once per new record, since the count grows on each call. A session reset puts the
// built-ins back into the tree directly for that reason, as they are already counted.
void insert_record(KWO_SYSVAR *rec, int action) {
  KWO_RBtreeInsert_ID(KWO_RBtreeSystemVariables, rec->name, rec, nullptr, action, nullptr);
  if (!(rec->flags & KWO_SYSV_F_HIDDEN)) visible_count++;
}

}  // namespace

// ----------------------------------------------------------------- API

extern "C" {

KWO_SYSVAR *KWO_SysvarLookup(KWO_IDENT *id) {
  if (!id || !KWO_RBtreeSystemVariables) return nullptr;
  return static_cast<KWO_SYSVAR *>(KWO_RBtreeSearch_ID(KWO_RBtreeSystemVariables, id));
}

KWO_SYSVAR *KWO_SysvarLookupStr(const char *name) { return KWO_SysvarLookup(kwo_reg_find_ident(name)); }

void KWO_SysvarInitBuiltins(void) {
  if (init_done) return;
  // Set before the work begins, so a nested call made during initialization returns at once and
  // does not clear records that are already filled.
  init_done = true;
  KWO_RBtreeInitCore();
  fill_version();
  for (int i = 0; i < N_BUILTINS; ++i) {
    Builtin &b = builtins[i];
    KWO_SYSVAR *rec = &builtin_recs[i];
    std::memset(rec, 0, sizeof *rec);
    rec->flags = b.rflags | KWO_SYSV_F_BUILTIN;
    rec->text_name = b.name;
    // The identifier is the key in the tree and must be set before insert_record is called.
    rec->name = KWO_IdentHash(b.name, 0, 0x4, MSG_EXIT, nullptr);
    rec->init = b.init;
    rec->get = b.get;
    rec->set = b.set;
    rec->variable.type = static_cast<UCHAR>(b.type);
    if (b.boolean) rec->variable.flags |= VAR_BOOLEAN;
    if (b.type == TYP_UNDEFINED) {
      rec->variable.flags |= VAR_NULL;
      // Gives !NULL an address although it has no value, so KWO_SysvarGet does not report a
      // variable without storage.
      rec->data = &rec->variable.value;
    }
    if (b.kind == K_SCALAR && b.data) rec->data = b.data;
    // Inserted before the storage and the init hook, because make_struct_var fills the record in
    // place and hooks such as init_magic find it by name. The tree holds the record's address, so
    // later changes are seen.
    insert_record(rec, MSG_EXIT);
    if (b.kind == K_STRUCT) make_struct_var(rec, b.sname, b.tags, b.data);
    if (b.kind == K_ALIAS) {
      KWO_SYSVAR *parent = sv::find(b.alias_var);
      if (parent && parent->data && parent->variable.type == TYP_STRUCT) {
        KWO_MEMINT off = tag_offset(parent->variable.value.s.sdef, b.alias_tag);
        // The alias points straight into the parent's memory. !CXMAX is element 1 of !X.CRANGE, so
        // its address is the tag offset plus 1 times 8 bytes, and assigning to it changes the
        // structure itself.
        if (off >= 0) rec->data = static_cast<UCHAR *>(parent->data) + off + b.alias_idx * type_size(b.type);
      }
    }
    if (b.read_only) rec->variable.flags |= VAR_CONSTANT;
    // The init hook may fill a read-only variable, because it writes to the storage directly and
    // the constant flag is tested in KWO_SysvarAssign.
    if (rec->init) rec->init(rec);
  }
  check_layout("!ERROR_STATE", "MSG_PREFIX", offsetof(KWO_SYSV_ERROR_STATE, msg_prefix));
  check_layout("!ERROR_STATE", "SYS_CODE", offsetof(KWO_SYSV_ERROR_STATE, sys_code));
  check_layout("!CPU", "TPOOL_MAX_ELTS", offsetof(KWO_SYSV_CPU, tpool_max_elts));
  check_layout("!WARN", "PARENS", offsetof(KWO_SYSV_WARN, parens));
  check_layout("!VERSION", "FILE_OFFSET_BITS", offsetof(KWO_SYSV_VERSION, file_offset_bits));
  fill_color_const();
  KWO_ExceptClearFPE(0);
  set_text(&sv_version.release, KWO_Version_String());
  std::string bd = std::string(KWO_BuildDate()) + " (" + KWO_Revision_String() + ")";
  set_text(&sv_version.build_date, bd.c_str());
}

// Returns a value that is separate from the variable, by one of three ways: the get hook, a copy
// of an array or structure, or a scalar copied from the record's storage. A record with
// KWO_SYSV_F_OWN_RESULT must have a get hook, because the other two ways write to the temporary
// that it goes without.
KWO_VARIABLE *KWO_SysvarGet(KWO_SYSVAR *rec) {
  KWO_VARIABLE *tmp = nullptr;
  if (!(rec->flags & KWO_SYSV_F_OWN_RESULT)) {
    tmp = KWO_Gettmp();
    tmp->type = rec->variable.type;
  }
  KWO_VARIABLE *res;
  if (rec->get) {
    res = rec->get(tmp);
  } else if (!rec->data) {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Can't get sysvar without get function or data address.");
    return nullptr;
  } else if (rec->variable.flags & VAR_NOT_SCALAR) {
    rec->variable.value.arr->data = static_cast<UCHAR *>(rec->data);
    // The type set above is taken back first, so KWO_VarCopy finds an empty target and not a
    // value.
    tmp->type = TYP_UNDEFINED;
    KWO_VarCopy(&rec->variable, tmp);
    res = tmp;
  } else {
    tmp->flags = static_cast<UCHAR>(rec->variable.flags | VAR_TEMPORARY);
    KWO_MEMINT sz = type_size(rec->variable.type);
    if (sz) std::memcpy(&tmp->value, rec->data, static_cast<size_t>(sz));
    if (tmp->type == TYP_STRING) {
      // The memcpy copied just the string descriptor, which still points at the variable's own
      // text. A separate copy is needed, since otherwise deleting the temporary would release text
      // the variable still uses.
      if (tmp->value.str.slen > 0) {
        std::string t(tmp->value.str.s, static_cast<size_t>(tmp->value.str.slen));
        std::memset(&tmp->value.str, 0, sizeof(KWO_STRING));
        KWO_StrStore(&tmp->value.str, t.c_str());
        tmp->flags |= VAR_DYNAMIC;  // the temporary owns its copy
      } else {
        std::memset(&tmp->value.str, 0, sizeof(KWO_STRING));
      }
    } else if (tmp->type == TYP_POINTER || tmp->type == TYP_OBJREF) {
      // The temporary is one more holder of the heap variable, so it is counted. Without this,
      // deleting the temporary would drop a reference the system variable still relies on.
      KWO_HeapIncrRefCount(&tmp->value.hvid, 1);
    }
    res = tmp;
  }
  // Read-only belongs to the system variable, not to the value read from it. Left in place, the
  // flag would travel with the result.
  if (res) res->flags = static_cast<UCHAR>(res->flags & ~VAR_CONSTANT);
  return res;
}

void KWO_SysvarAssign(KWO_VARIABLE *var, void *data, KWO_VARIABLE *value, const char *name, KWO_SYSVAR *rec,
                      int release_old) {
  // The order of the tests matters: null to null is accepted before the undefined check would
  // reject it, and the constant check comes before the set hook, so a hook cannot bypass
  // read-only. The messages with MSG_LONGJMP do not return here, and the code below depends on
  // that.
  if ((var->flags & VAR_NULL) && (value->flags & VAR_NULL)) return;
  if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
  if (var->flags & VAR_CONSTANT) KWO_Message(KWO_M_SYSV_NOWRT, MSG_LONGJMP, name);
  // A set hook replaces the generic store altogether, including the type and size tests below, so
  // the hook must convert and check the value itself.
  if (rec && rec->set) {
    rec->set(value);
    return;
  }
  if (!data) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Can't set sysvar without set function or data address.");
  if (var->type == TYP_STRUCT) {
    // Structures are not converted. They must share the definition or have definitions that match,
    // because elements are copied by the target's layout.
    bool ok = value->type == TYP_STRUCT &&
              (value->value.s.sdef == var->value.s.sdef || KWO_StructDefsMatch(value->value.s.sdef, var->value.s.sdef));
    if (!ok) KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(value), name);
  }
  // e counts the target's elements and c the value's. Too many values is an error, but fewer are
  // allowed: with e = 3, an array of 2 changes the first two elements, while the scalar 7 is
  // written to all three.
  KWO_MEMINT e = (var->flags & VAR_NOT_SCALAR) ? var->value.arr->n_elts : 1;
  KWO_MEMINT c = (value->flags & VAR_NOT_SCALAR) ? value->value.arr->n_elts : 1;
  if (c > e) KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(value), name);
  KWO_VARIABLE *conv = value;
  // A boolean variable keeps only 0 and 1: its value goes through BOOLEAN.
  if (var->type == TYP_BYTE && (var->flags & VAR_BOOLEAN) && !(value->type == TYP_BYTE && (value->flags & VAR_BOOLEAN)) &&
      KWO_TYPE_IS_SIMPLE(value->type) && !(value->flags & VAR_FILE)) {
    KWO_VARIABLE *bv[1] = {value};
    conv = KWO_Boolean(1, bv, nullptr);
  } else if (var->type != TYP_STRUCT && value->type != var->type)
    conv = KWO_VarTypeConvert(value, var->type);
  // Deletes the converted copy when the function ends, but not the value itself, which stays with
  // the caller.
  struct Drop { KWO_VARIABLE *c, *v; ~Drop() { if (c != v && (c->flags & VAR_TEMPORARY)) KWO_Deltmp(c); } } drop{conv, value};
  UCHAR *src = (conv->flags & VAR_NOT_SCALAR) ? conv->value.arr->data : reinterpret_cast<UCHAR *>(&conv->value);
  KWO_MEMINT elt = var->type == TYP_STRUCT ? var->value.s.sdef->length : type_size(var->type);
  auto *dst = static_cast<UCHAR *>(data);
  // A plain descriptor describing the target's element type for the copy.
  KWO_VARIABLE tv = *var;
  tv.flags = static_cast<UCHAR>(tv.flags & ~VAR_CONSTANT);
  if (!release_old) {
    // Fresh memory: nothing to release; clear the target so that the copy
    // frees nothing.
    std::memset(dst, 0, static_cast<size_t>(elt * (c == 1 && !(value->flags & VAR_NOT_SCALAR) ? e : c)));
  }
  // Every element is written before the old values go.
  kwo_heap::StoreHold hold;
  if (!(value->flags & VAR_NOT_SCALAR)) {
    for (KWO_MEMINT i = 0; i < e; ++i) KWO_DataCopyOwned(dst + i * elt, src, &tv, 1);
  } else {
    KWO_DataCopyOwned(dst, src, &tv, c);
  }
}

void KWO_SysvarAssignRecord(KWO_SYSVAR *rec, KWO_VARIABLE *value) {
  KWO_SysvarAssign(&rec->variable, rec->data, value, rec->name->name, rec, 1);
}

// Creates a user variable, or updates one of the same type and shape. For an existing variable,
// read_only means the value is left as it is and the record is returned; it does not make the
// variable read-only. Without it, the value goes through KWO_SysvarAssign, so set hooks and the
// constant flag still apply.
KWO_SYSVAR *KWO_SysvarDefine(const char *name, KWO_VARIABLE *value, int read_only, KWO_SYSVAR *rec) {
  if (value->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(value, MSG_LONGJMP);
  if (value->flags & VAR_FILE) KWO_MessageVE_NOFILE(value, MSG_LONGJMP);
  size_t len = name ? std::strlen(name) : 0;
  // A name needs the exclamation mark and at least one more character: "!A1" is accepted, while
  // "!", "A1" and "!A-B" are refused.
  bool ok = len >= 2 && name[0] == '!';
  for (size_t i = 1; ok && i < len; ++i) {
    // isalnum is defined for unsigned char values, so a byte above 127 must not reach it as a
    // negative number.
    unsigned char ch = static_cast<unsigned char>(name[i]);
    if (!(std::isalnum(ch) || ch == '_' || ch == '$')) ok = false;
  }
  if (!ok) KWO_Message(KWO_M_SYSV_BADNAME, MSG_LONGJMP, name ? name : "");
  std::string up = kwo_reg_upcase(name);
  KWO_IDENT *id = KWO_IdentHash(up.c_str(), 0, 0, MSG_LONGJMP, nullptr);
  KWO_SYSVAR *old = KWO_SysvarLookup(id);
  if (old) {
    KWO_VARIABLE *ov = &old->variable;
    // A redefinition must keep the type exactly. Plain assignment would convert the value, but a
    // definition of another type is treated as a conflict.
    if (ov->type != value->type) KWO_Message(KWO_M_SYSV_CONFDEF, MSG_LONGJMP, up.c_str());
    bool oa = ov->flags & VAR_NOT_SCALAR, na = value->flags & VAR_NOT_SCALAR;
    bool same = oa == na;
    if (same && oa) {
      KWO_ARRAY *a = ov->value.arr, *b = value->value.arr;
      same = a->n_dim == b->n_dim;
      for (int d = 0; same && d < a->n_dim; ++d) same = a->dim[d] == b->dim[d];
      if (same && ov->type == TYP_STRUCT)
        same = ov->value.s.sdef == value->value.s.sdef || KWO_StructDefsMatch(ov->value.s.sdef, value->value.s.sdef);
    }
    if (!same) KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(value), up.c_str());
    if (!read_only) KWO_SysvarAssign(ov, old->data, value, up.c_str(), old, 1);
    return old;
  }
  if (!rec) {
    if (rec_free.empty()) {
      // Records are allocated 50 at a time and keep their address, which matters because the tree
      // and the data pointer of a scalar both refer into them. Pushing from 49 down to 0 makes
      // recs[0] the first one handed out.
      auto *blk = static_cast<RecBlock *>(KWO_MemAllocPerm(sizeof(RecBlock), "creating system variable", MSG_LONGJMP));
      blk->next = rec_blocks;
      rec_blocks = blk;
      for (int i = 49; i >= 0; --i) rec_free.push_back(&blk->recs[i]);
    }
    rec = rec_free.back();
    rec_free.pop_back();
  }
  std::memset(rec, 0, sizeof *rec);
  rec->name = id;
  // Copy even from a temporary: the value stays the caller's.
  UCHAR saved = value->flags;
  value->flags = static_cast<UCHAR>(value->flags & ~VAR_TEMPORARY);
  KWO_VarCopy(value, &rec->variable);
  value->flags = saved;
  rec->variable.flags = static_cast<UCHAR>(rec->variable.flags & ~VAR_TEMPORARY);
  // For a scalar, data points at the value inside the record itself, so a record must not be
  // copied or moved once it is defined. For an array or structure, it points at the copied element
  // memory.
  rec->data = (rec->variable.flags & VAR_NOT_SCALAR) ? static_cast<void *>(rec->variable.value.arr->data)
                                                     : static_cast<void *>(&rec->variable.value);
  // Set after the value has been copied in, so it protects against later assignments only.
  if (read_only) rec->variable.flags |= VAR_CONSTANT;
  insert_record(rec, MSG_LONGJMP);
  return rec;
}

// Calls cb for the variables that are not hidden and returns its last answer, or 1 if it was not
// called. Hidden records answer 1 themselves to keep the walk going. cb gets the record's data
// pointer separately, because the value of a built-in lies outside its variable.
int KWO_SysvarTraverse(KWO_SYSVAR_TRAVERSE_CB cb, void *user) {
  if (!KWO_RBtreeSystemVariables) return 1;
  struct Ctx { KWO_SYSVAR_TRAVERSE_CB cb; void *user; int last; } ctx{cb, user, 1};
  KWO_RBtreeTraverse_ID(KWO_RBtreeSystemVariables, &ctx, [](KWO_IDENT *key, void *v, void *u) -> int {
    auto *c = static_cast<Ctx *>(u);
    auto *r = static_cast<KWO_SYSVAR *>(v);
    if (r->flags & KWO_SYSV_F_HIDDEN) return 1;
    c->last = c->cb(key, &r->variable, r->data, c->user);
    return c->last;
  });
  return ctx.last;
}

KWO_MEMINT KWO_SysvarTraverseNum(void) { return visible_count; }

// Removes user variables and runs the init hooks of the built-ins again. A built-in without a
// hook, such as !ORDER, keeps its current value.
void KWO_SysvarResetSession(void) {
  if (!KWO_RBtreeSystemVariables) return;
  KWO_RBTREE *scr = KWO_RBtreeInit("reset_session sysvar scr", 0, MSG_RET, nullptr);
  // Tested before anything is changed, so if the tree cannot be made, the variables stay as they
  // were.
  if (!scr) return;
  std::vector<KWO_SYSVAR *> kept;
  KWO_RBtreeTraverse_ID(KWO_RBtreeSystemVariables, &kept, [](KWO_IDENT *, void *v, void *u) -> int {
    auto *k = static_cast<std::vector<KWO_SYSVAR *> *>(u);
    auto *r = static_cast<KWO_SYSVAR *>(v);
    // The walk just collects and empties records; the tree itself is cleared afterwards, so it
    // does not change while it is being traversed. Emptied records go to the free list for later
    // definitions.
    if (r->flags & KWO_SYSV_F_BUILTIN) {
      k->push_back(r);
    } else {
      if (!(r->flags & KWO_SYSV_F_HIDDEN)) visible_count--;
      r->variable.flags = static_cast<UCHAR>(r->variable.flags & ~VAR_CONSTANT);
      KWO_Delvar(&r->variable);
      rec_free.push_back(r);
    }
    return 1;
  });
  for (KWO_SYSVAR *r : kept) KWO_RBtreeInsert_ID(scr, r->name, r, nullptr, MSG_RET, nullptr);
  KWO_RBtreeClear(KWO_RBtreeSystemVariables, nullptr, nullptr);
  for (KWO_SYSVAR *r : kept) {
    // Inserted without insert_record, as the built-ins are still in visible_count. The insertion
    // comes before the init hook because hooks may look up their own variable by name.
    KWO_RBtreeInsert_ID(KWO_RBtreeSystemVariables, r->name, r, nullptr, MSG_RET, nullptr);
    if (r->init) r->init(r);
  }
  KWO_RBtreeDestroy(scr, nullptr, nullptr);
}

// ---- single built-ins

KWO_STRING *KWO_SysvDirFunc(void) { return &sv_dir; }
KWO_LONG KWO_SysvErrCodeValue(void) { return sv_err; }
KWO_STRING *KWO_SysvErrStringFunc(void) { return &sv_error_state.msg; }
KWO_LONG KWO_SysvErrorCodeValue(void) { return sv_error_state.code; }
// Hands out the live storage, not a copy. Writes through it show at once in !ERROR_STATE and in
// the older names that share its fields.
KWO_SYSV_ERROR_STATE *KWO_SysvErrorStateAddr(void) { return &sv_error_state; }
int *KWO_SysvErrorStateExAddr(void) { return &sv_error_state_ex; }
KWO_LONG KWO_SysvOrderValue(void) { return sv_order; }
KWO_STRING *KWO_SysvSyserrStringFunc(void) { return &sv_error_state.sys_msg; }
KWO_LONG *KWO_SysvSyserrorCodesAddr(void) { return sv_error_state.sys_code; }

// kind 0 asks for infinity and 1 for NaN; anything else raises an error. The values come from
// !VALUES, with the C library's as a fallback while that structure is not available.
double KWO_SysvValuesGetDouble(int kind) {
  const char *t = kind == 0 ? "D_INFINITY" : kind == 1 ? "D_NAN" : nullptr;
  if (!t) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected type in KWO_SysvValuesGetDouble()");
  double *p = sv::tag<double>("!VALUES", t);
  if (p) return *p;
  return kind == 0 ? HUGE_VAL : std::nan("");
}

float KWO_SysvValuesGetFloat(int kind) {
  const char *t = kind == 0 ? "F_INFINITY" : kind == 1 ? "F_NAN" : nullptr;
  if (!t) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected type in KWO_SysvValuesGetFloat()");
  float *p = sv::tag<float>("!VALUES", t);
  if (p) return *p;
  return kind == 0 ? HUGE_VALF : std::nanf("");
}

KWO_STRING *KWO_SysvVersionArch(void) { return &sv_version.arch; }
KWO_STRING *KWO_SysvVersionOS(void) { return &sv_version.os; }
KWO_STRING *KWO_SysvVersionOSFamily(void) { return &sv_version.os_family; }
KWO_STRING *KWO_SysvVersionRelease(void) { return &sv_version.release; }
KWO_STRING *KWO_SysvHelpPathAddr(void) { return &sv_help_path; }
const char *KWO_ProgramNameFunc(void) { return "KWO"; }
const char *KWO_ProgramNameLCFunc(void) { return "kwo"; }

// These accessors give direct addresses of the storage. Writing through them skips the set hooks
// and the read-only test, so a level stored at the !EXCEPT address, for instance, is neither
// clamped nor passed to KWO_ExceptSetLevel.
KWO_LONG *KWO_SysvErrAddr(void) { return &sv_err; }
KWO_SYSV_CPU *KWO_SysvCpuAddr(void) { return &sv_cpu; }
KWO_SYSV_WARN *KWO_SysvWarnAddr(void) { return &sv_warn; }
KWO_SYSV_VERSION *KWO_SysvVersionAddr(void) { return &sv_version; }
KWO_INT *KWO_SysvMoreAddr(void) { return &sv_more; }
KWO_LONG *KWO_SysvQuietAddr(void) { return &sv_quiet; }
KWO_INT *KWO_SysvEditInputAddr(void) { return &sv_edit_input; }
KWO_INT *KWO_SysvExceptAddr(void) { return &sv_except; }
KWO_LONG *KWO_SysvJournalAddr(void) { return &sv_journal; }
KWO_LONG *KWO_SysvDebugProcessEventsAddr(void) { return &sv_debug_process_events; }
KWO_LONG *KWO_SysvBreakpointConditionAddr(void) { return &sv_breakpoint_condition; }
KWO_STRING *KWO_SysvPromptAddr(void) { return &sv_prompt; }
KWO_STRING *KWO_SysvPathAddr(void) { return &sv_path; }
KWO_STRING *KWO_SysvDlmPathAddr(void) { return &sv_dlm_path; }
KWO_STRING *KWO_SysvPackagePathAddr(void) { return &sv_package_path; }

// Joins the package path to a path preference. With package path /p, an empty preference gives
// "+/p", "/a" gives "/a:+/p", and "<KWO_DEFAULT>:/b" gives "<KWO_DEFAULT>:+/p:/b". The result is
// allocated, and the caller releases it with KWO_MemFree.
char *KWO_SysvPathCompose(const char *pref, const char *pkg) {
  std::string p = pref ? pref : "", k = pkg ? pkg : "", r;
  if (p.empty()) {
    r = "+" + k;
  } else {
    std::string low = p;
    // The search runs on a lower-case copy so the token matches in any case. The copy has the same
    // length, so a position found in it is also valid in p, from which the output is cut.
    for (auto &ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t pos = low.find("<kwo_default>");
    if (pos == std::string::npos) {
      r = p + ":+" + k;
    } else {
      // The package path follows the token; the rest of the preference
      // (after the separator that follows the token) comes after it.
      size_t end = pos + 13;  // token length
      std::string rest = p.substr(end);
      if (!rest.empty() && rest[0] == ':') rest.erase(0, 1);
      r = p.substr(0, end) + ":+" + k + ":" + rest;
    }
  }
  auto *out = static_cast<char *>(KWO_MemAlloc(static_cast<KWO_MEMINT>(r.size() + 1), "Storing path", MSG_LONGJMP));
  std::memcpy(out, r.c_str(), r.size() + 1);
  return out;
}

}  // extern "C"

// ---- DEFSYSV

namespace {
// Filled by KWO_KWProcessByOffset through the offsets in defsysv_kw, so a field and its table
// entry must change together. exists_there tells whether EXISTS was given, apart from the variable
// it names.
struct DefsysvKw {
  int kw_free;
  KWO_VARIABLE *exists;
  int exists_there;
  int test;
};
KWO_KWDEF defsysv_kw[] = {
    {"EXISTS", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(DefsysvKw, exists_there)),
     KWO_KW_OFFSETOF2(DefsysvKw, exists)},
    {"TEST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(DefsysvKw, test)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
}  // namespace

void kwo_reg_defsysv(int argc, KWO_VARIABLE *argv[], char *argk) {
  DefsysvKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, defsysv_kw, plain, 1, &kw);
  // Releases the keyword storage on each return path below, including the early ones for EXISTS
  // and TEST.
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_VARIABLE *nv = plain[0];
  if (nv->type != TYP_STRING) KWO_MessageVE_REQSTR(nv, MSG_LONGJMP);
  const KWO_STRING *ns = (nv->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(nv->value.arr->data) : &nv->value.str;
  std::string name = kwo_reg_upcase(str_text(ns));
  bool exists = !name.empty() && KWO_SysvarLookupStr(name.c_str()) != nullptr;
  // EXISTS is a pure query: it stores 1 or 0 and returns without defining anything, even when a
  // value was passed. It comes before the argument count test, so the name alone is enough.
  if (kw.exists_there && kw.exists) {
    KWO_ALLTYPES v{};
    v.l = exists ? 1 : 0;
    KWO_StoreScalar(kw.exists, TYP_LONG, &v);
    return;
  }
  // TEST turns the call into a definition only if the name is new; an existing variable keeps its
  // value and no error is raised.
  if (kw.test && exists) return;
  if (n < 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, "DEFSYSV");
  int ro = 0;
  if (n >= 3) ro = var_to_long(plain[2]) != 0;
  KWO_SysvarDefine(name.c_str(), plain[1], ro, nullptr);
}

// ---- HELP, /SYSTEM_VARIABLES

extern "C" void KWO_SysvarHelp(int, KWO_VARIABLE *[], KWO_HELP_OPTIONS *opts) {
  if (!KWO_RBtreeSystemVariables || KWO_RBtreeNumEntries(KWO_RBtreeSystemVariables) == 0) return;
  // col tracks the output column between callbacks, so several short items can share a line.
  // brief_col does the same for the list of names alone.
  struct Ctx { KWO_HELP_OPTIONS *opts; int col; int width; int brief_col; } ctx{opts, 0, kwo_reg_term_columns(), 0};
  KWO_RBtreeTraverse_ID(KWO_RBtreeSystemVariables, &ctx, [](KWO_IDENT *key, void *v, void *u) -> int {
    auto *c = static_cast<Ctx *>(u);
    auto *r = static_cast<KWO_SYSVAR *>(v);
    if (r->flags & KWO_SYSV_F_HIDDEN) return 1;
    if (c->opts->names && !kwo_reg_name_match(c->opts->names, key->name)) return 1;
    if (c->opts->brief) return KWO_HelpPrintIdent(key, v, &c->brief_col);
    KWO_VARIABLE *var = &r->variable;
    KWO_VARIABLE *got = nullptr;
    void *data = r->data;
    // A record without storage is read through its get hook. The temporary it returns is
    // remembered in got and deleted after printing, since data points into it until then.
    if (!data) {
      if (!r->get) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Can't get sysvar without get function or data address.");
      got = KWO_SysvarGet(r);
      var = got;
      data = (got->flags & VAR_NOT_SCALAR) ? static_cast<void *>(got->value.arr->data) : static_cast<void *>(&got->value);
    } else if (var->flags & VAR_NOT_SCALAR) {
      var->value.arr->data = static_cast<UCHAR *>(data);
    }
    // Estimates the printed width before printing, to decide whether the item still fits: the name
    // plus 4, then the text length plus 2 for a string, the definition name for a structure, or a
    // fixed width by type. A line is not broken at column 0, so an item wider than the terminal is
    // still printed.
    int w = key->len + 4;
    if (var->type == TYP_STRING && !(var->flags & VAR_NOT_SCALAR))
      w += static_cast<const KWO_STRING *>(data)->slen + 2;
    else if (var->type == TYP_STRUCT)
      w += var->value.s.sdef->id ? var->value.s.sdef->id->len + 3 : 14;
    else
      w += kwo_reg_type_print_width(var->type);
    if (c->col > 0 && c->col + w >= c->width) {
      kwo_reg_end_line();
      c->col = 0;
    }
    c->col += KWO_ToutPrintf(8, "%s = ", key->name);
    c->col += KWO_HelpItem(KWO_HELP_PF_PAGE | (c->opts->full ? KWO_HELP_PF_FULL : 0), 1, var, data, nullptr, 0);
    // Pads to the next multiple of 8 so items line up: at column 13 it adds 3 spaces, and at
    // column 16 pad is 8 and nothing is added. Padding that would reach the right edge is left
    // out.
    int pad = 8 - c->col % 8;
    if (pad < 8 && c->col + pad < c->width) {
      c->col += KWO_ToutPrintf(8, "%*s", pad, "");
    }
    if (got) KWO_Deltmp(got);
    // The pager's answer becomes the result of the callback, so the listing can end between two
    // variables.
    return KWO_ToutMoreContinue();
  });
  // Ends the last line only if something was printed on it, using the column counter of the mode
  // that was active.
  if (opts->brief ? ctx.brief_col > 0 : ctx.col > 0) kwo_reg_end_line();
}
