// CALL_EXTERNAL: calls a function of a shared library with the portable
// convention (argument count and a vector of 8-byte items), directly or
// through glue that unpacks the vector into a native C call. Glue is built
// in, installed, built earlier, or generated and built on the spot
// (AUTO_GLUE). WRITE_WRAPPER writes a wrapper source instead of calling.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/external.h"
#include "runtime/areas.h"
#include "runtime/makedll_int.h"

using namespace kwo_ext;

namespace {

// Type letters of glue names, by type code (0: by reference).
const char *const kLetters[KWO_NUM_TYPES] = {"_p", "uc", "_i", "_l", "_f", "_d", "fc", "_s",
                                             "_p", "dc", "_h", "_h", "ui", "ul", "_6", "u6"};
// C types by type code.
const char *const kCTypes[KWO_NUM_TYPES] = {"void *",       "UCHAR",    "KWO_INT",   "KWO_LONG",
                                            "float",        "double",   "KWO_COMPLEX", "char *",
                                            "void *",       "KWO_DCOMPLEX", "KWO_HVID", "KWO_HVID",
                                            "KWO_UINT",     "KWO_ULONG", "KWO_LONG64", "KWO_ULONG64"};

// Copies by the stored length, and turns a null pointer or an empty text into an empty string.
std::string kstr(const KWO_STRING *s) { return (s && s->slen && s->s) ? std::string(s->s, (size_t)s->slen) : ""; }

// The types a call may return. Complex numbers, structures and heap references are refused; 0
// passes because it means that no type was chosen, and the caller then takes LONG.
bool result_type_ok(int t) {
  switch (t) {
    case 0: case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE: case TYP_STRING:
    case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64:
      return true;
    default:
      return false;
  }
}

// ---- Built-in glue ----
typedef KWO_LONG (*LongFn2)(KWO_LONG, KWO_LONG);
typedef float (*FloatFn2)(float, float);
// Under AUTO_GLUE the items are addresses even for arguments passed by value, so the values are
// read through them. The count is ignored because the glue name already fixes it at two.
KWO_LONG glue_l_l_l(void *fcn, int, void *argv[]) {
  return reinterpret_cast<LongFn2>(fcn)(*static_cast<KWO_LONG *>(argv[0]), *static_cast<KWO_LONG *>(argv[1]));
}
float glue_f_f_f(void *fcn, int, void *argv[]) {
  return reinterpret_cast<FloatFn2>(fcn)(*static_cast<float *>(argv[0]), *static_cast<float *>(argv[1]));
}

// ---- Keywords ----
struct CeKw {
  // The guard in KWO_CallExternal is built on this field to release what keyword processing
  // allocated.
  int free_required;
  int all_value;
  int auto_glue;
  int b_value;
  int cc_there;
  KWO_STRING cc;
  int cdecl_;
  int cdir_there;
  KWO_STRING cdir;
  int d_value;
  KWO_VARIABLE *dflt;
  int xc_there;
  KWO_STRING xc;
  int xl_there;
  KWO_STRING xl;
  int f_value;
  int i_value;
  int ignore_existing;
  int l64_value;
  int ld_there;
  KWO_STRING ld;
  int nocleanup;
  int portable;
  // The fields ending in _there tell a keyword that was given from one left out, which the cleared
  // value alone cannot show: RETURN_TYPE=0 and no RETURN_TYPE both leave 0.
  int rt_there;
  KWO_LONG return_type;
  int s_value;
  int show_all;
  int ui_value;
  int ul64_value;
  int ul_value;
  int unload;
  KWO_VARIABLE *value;
  int verbose;
  int ww_there;
  KWO_STRING write_wrapper;
};
// The keyword table stores offsets into CeKw disguised as pointers, so one static table serves
// calls that each keep their own CeKw on the stack.
#define CE(f) ((char *)offsetof(CeKw, f))
#define CES(f) ((int *)offsetof(CeKw, f))
// The names stand in ASCII order, where the underscore sorts after digits and capitals: DEFAULT
// comes before D_VALUE, and UL64_VALUE before UL_VALUE. Put a new keyword at its place in that
// order and keep the null entry last.
KWO_KWDEF kCeKw[] = {
    {"ALL_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(all_value)},
    {"AUTO_GLUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(auto_glue)},
    {"B_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(b_value)},
    {"CC", TYP_STRING, 1, KWO_KWF_ZERO, CES(cc_there), CE(cc)},
    {"CDECL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(cdecl_)},
    {"COMPILE_DIRECTORY", TYP_STRING, 1, KWO_KWF_ZERO, CES(cdir_there), CE(cdir)},
    {"DEFAULT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, CE(dflt)},
    {"D_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(d_value)},
    {"EXTRA_CFLAGS", TYP_STRING, 1, KWO_KWF_ZERO, CES(xc_there), CE(xc)},
    {"EXTRA_LFLAGS", TYP_STRING, 1, KWO_KWF_ZERO, CES(xl_there), CE(xl)},
    {"F_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(f_value)},
    {"IGNORE_EXISTING_GLUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(ignore_existing)},
    {"I_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(i_value)},
    {"L64_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(l64_value)},
    {"LD", TYP_STRING, 1, KWO_KWF_ZERO, CES(ld_there), CE(ld)},
    {"NOCLEANUP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(nocleanup)},
    {"PORTABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(portable)},
    {"RETURN_TYPE", TYP_LONG, 1, KWO_KWF_ZERO, CES(rt_there), CE(return_type)},
    {"SHOW_ALL_OUTPUT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(show_all)},
    {"S_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(s_value)},
    {"UI_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(ui_value)},
    {"UL64_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(ul64_value)},
    {"UL_VALUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(ul_value)},
    {"UNLOAD", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(unload)},
    {"VALUE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, CE(value)},
    {"VERBOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CE(verbose)},
    {"WRITE_WRAPPER", TYP_STRING, 1, KWO_KWF_ZERO, CES(ww_there), CE(write_wrapper)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

using KwGuard = KWO_KWFreeGuard;

// Reads a library or entry name from a scalar string or a one-element string array. Another type,
// more elements or an empty text ends the call with a long jump.
std::string name_arg(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if ((v->flags & VAR_ARRAY) && v->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  const KWO_STRING *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(v->value.arr->data) : &v->value.str;
  if (!s->slen) KWO_MessageVarError(KWO_M_NULLSTR, v, MSG_LONGJMP);
  return kstr(s);
}

// Gives every borrowed text of a string value a copy of its own so that the
// called function may change it. A borrowed text is static (often a string
// constant shared by all compiled code), and KWO_StrDup copies only dynamic
// texts: mark it dynamic first so that the copy is made and owned. Answers
// whether a copy was made.
bool own_strings(KWO_STRING *s, KWO_MEMINT n) {
  bool made = false;
  // Empty texts have no characters to copy, and dynamic ones already belong to their variable, so
  // both are left alone.
  for (KWO_MEMINT i = 0; i < n; i++)
    if (s[i].slen && !(s[i].stype & KWO_STRING_DYNAMIC)) {
      s[i].stype = static_cast<short>(s[i].stype | KWO_STRING_DYNAMIC);
      KWO_StrDup(&s[i], 1);
      made = true;
    }
  return made;
}
// The same for a scalar string, whose cell then owns the copy.
void own_scalar_string(KWO_VARIABLE *v) {
  // The flag marks the variable as holding dynamic data; it is set only when a copy was really
  // made, so other variables keep their flags.
  if (own_strings(&v->value.str, 1)) v->flags |= VAR_DYNAMIC;
}
// The same for the string fields of n elements of structure data, nested
// structures included: the function receives the data and may change them.
void own_struct_strings(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n) {
  // A definition without dynamic fields holds no texts, so large arrays of purely numeric
  // structures are not walked.
  if (!def || !data || !def->contains_dynamic) return;
  for (KWO_MEMINT e = 0; e < n; e++) {
    // Elements lie def->length bytes apart. With a length of 24 and a field offset of 8, the field
    // of element 2 starts at byte 56.
    UCHAR *elt = data + e * def->length;
    for (int32_t t = 0; t < def->ntags; t++) {
      const KWO_STRUCTDEF_TAG &tag = def->tags[t];
      if (tag.var.type == TYP_STRING) {
        // An array field lies inside the structure data itself, so its strings follow one another
        // from the field's offset.
        KWO_MEMINT cnt = (tag.var.flags & VAR_ARRAY) ? tag.var.value.arr->n_elts : 1;
        own_strings(reinterpret_cast<KWO_STRING *>(elt + tag.offset), cnt);
      } else if (tag.var.type == TYP_STRUCT) {
        own_struct_strings(tag.var.value.s.sdef, elt + tag.offset, tag.var.value.s.arr->n_elts);
      }
    }
  }
}

// ---- Generated sources ----

std::string wrapper_arg_expr(int t, int i) {
  // The argument as the wrapper passes it on. Here an item holds the value itself, so an integer
  // is cast back: a LONG at position 2 becomes ((KWO_LONG) argv[2]). C cannot cast a pointer to a
  // floating type, so those come from locals such as f1, which wrapper_source declares and fills.
  char b[64];
  switch (t) {
    case 0: snprintf(b, sizeof b, "argv[%d]", i); break;
    case TYP_FLOAT: snprintf(b, sizeof b, "f%d", i); break;
    case TYP_DOUBLE: snprintf(b, sizeof b, "d%d", i); break;
    case TYP_COMPLEX: snprintf(b, sizeof b, "cmp%d", i); break;
    case TYP_STRING: snprintf(b, sizeof b, "((char *) argv[%d])", i); break;
    default: snprintf(b, sizeof b, "((%s) argv[%d])", kCTypes[t], i); break;
  }
  return b;
}

std::string glue_arg_expr(int t, int i) {
  // The counterpart for glue, where an item holds the address of the value: a LONG at position 2
  // becomes *((KWO_LONG *) argv[2]). A string item is the address of a KWO_STRING, from which the
  // target receives the plain text.
  char b[80];
  switch (t) {
    case 0: snprintf(b, sizeof b, "argv[%d]", i); break;
    case TYP_STRING: snprintf(b, sizeof b, "KWO_STRING_STR((KWO_STRING *) argv[%d])", i); break;
    default: snprintf(b, sizeof b, "*((%s *) argv[%d])", kCTypes[t], i); break;
  }
  return b;
}

void write_args(WrapWriter &w, const std::vector<std::string> &items) {
  for (size_t i = 0; i < items.size(); i++) w.piece(items[i] + (i + 1 < items.size() ? ", " : ""));
}

void source_head(WrapWriter &w, bool glue, const std::string &name) {
  w.line("/*");
  comment_block(w, " *", std::string("Automatically generated KWO CALL_EXTERNAL ") + (glue ? "glue" : "wrapper") +
                             " function.",
                "Wrapper Name", (glue ? "" : "kwo_ce_call_") + name);
  w.line("*/");
}

std::string glue_source(const std::string &glue_name, int rtype, const std::vector<int> &types, bool cdecl_) {
  // The generated function is named kwo_ce_glue whatever its signature, because find_glue asks
  // each library for that symbol; only the file name tells one glue from another.
  WrapWriter w;
  source_head(w, true, glue_name);
  w.line("");
  w.line("#include \"stdio.h\"");
  w.line("#include \"kwo_export.h\"");
  w.line("");
  const char *conv = cdecl_ ? "KWO_CDECL" : "KWO_STDCALL";
  w.piece(std::string("typedef ") + kCTypes[rtype] + " (" + conv + " * USER_FCN)(");
  std::vector<std::string> items;
  for (int t : types) items.push_back(kCTypes[t]);
  // In C an empty parameter list says nothing about the parameters, so a target without arguments
  // is declared with void.
  if (items.empty()) items.push_back("void");
  write_args(w, items);
  w.piece(");");
  w.end();
  w.line("");
  w.line("");
  w.line(std::string(kCTypes[rtype]) + " " + conv + " kwo_ce_glue(USER_FCN fcn, int argc, void *argv[])");
  w.line("{");
  w.line("#ifdef DEBUG");
  w.line("  printf(\"AUTOGLUE " + glue_name + "\\r\\n\");");
  w.line("#endif");
  // For two LONG arguments by value this writes return ((* fcn)(*((KWO_LONG *) argv[0]),
  // *((KWO_LONG *) argv[1]))); which does the same as the built-in glue_l_l_l.
  w.piece("  return ((* fcn)(");
  items.clear();
  for (size_t i = 0; i < types.size(); i++) items.push_back(glue_arg_expr(types[i], (int)i));
  write_args(w, items);
  w.piece("));");
  w.end();
  w.line("}");
  return w.out;
}

std::string wrapper_source(const std::string &entry, int rtype, const std::vector<int> &types, bool cdecl_,
                           const std::string &cc, const std::string &xc, const std::string &ld,
                           const std::string &xl, const std::string &dir) {
  // The text consists of a long comment with build commands, a prototype of the target, and the
  // wrapper function that unpacks argv. Nothing is compiled here; the caller stores the text in a
  // file.
  WrapWriter w;
  source_head(w, false, entry);
  static const char *const fixed[] = {
      "/*",
      " * This code was generated by KWO as the result of a call to the",
      " * CALL_EXTERNAL function with the WRITE_WRAPPER keyword. It",
      " * provides a wrapper function that can be called by CALL_EXTERNAL",
      " * using the portable calling convention, and which in turn calls",
      " * the target function using its natural C interface.",
      " *",
      " * The portable convention passes the wrapper two arguments: an",
      " * argument count (argc) and an array of 8-byte items (argv), one",
      " * item per argument. An item passed by reference holds the address",
      " * of the caller's data; an item passed by value holds the value",
      " * itself. The wrapper unpacks these items and calls the target.",
      " *",
      " * To use this wrapper, compile this file together with the code",
      " * of the target function into a shared library, and then call it",
      " * with CALL_EXTERNAL, naming the wrapper as the entry point:",
      " *",
      " *    result = CALL_EXTERNAL(library, 'kwo_ce_call_<name>', ...)",
      " *",
      " * using the same arguments and keywords (VALUE, ALL_VALUE, and",
      " * the result type keywords) as the call that generated this file,",
      " * but without WRITE_WRAPPER.",
      " *",
      " * The commands below are the ones that CALL_EXTERNAL would use to",
      " * build this file, from the CC and LD templates in effect. They",
      " * may need to be adjusted for your system. The header kwo_export.h",
      " * lies in the include directory named by the compile command.",
      " *",
      " * Build the wrapper and the target function into one library.",
      " * The file names below assume the wrapper is saved as the entry",
      " * name with the extension .c.",
      " *  Compile:"};
  for (const char *l : fixed) w.line(l);
  // A command longer than the buffer is cut off by snprintf, which shortens only the comment in
  // the generated file.
  char b[2200];
  snprintf(b, sizeof b, " *    %% %s", expand_template_for_comment(cc, xc, entry, dir, false).c_str());
  w.line(b);
  w.line(" *");
  w.line(" *  Link:");
  snprintf(b, sizeof b, " *    %% %s", expand_template_for_comment(ld, xl, entry, dir, true).c_str());
  w.line(b);
  w.line(" *");
  w.line(" *  The link command names a linker version script (the file with");
  w.line(" *  the extension .map) listing the symbols the library exports.");
  w.line(" *  Write it by hand, listing kwo_ce_call_" + entry + ", e.g.:");
  w.line(" *    { global: kwo_ce_call_" + entry + "; local: *; };");
  w.line(" */");
  w.line("");
  w.line("#include \"stdio.h\"");
  w.line("#include \"kwo_export.h\"");
  w.line("");
  const char *conv = cdecl_ ? "KWO_CDECL" : "KWO_STDCALL";
  w.piece(std::string(kCTypes[rtype]) + " " + conv + " " + entry + "(");
  std::vector<std::string> items;
  for (int t : types) items.push_back(kCTypes[t]);
  if (items.empty()) items.push_back("void");
  write_args(w, items);
  w.piece(");");
  w.end();
  w.line("");
  w.line("");
  w.line(std::string(kCTypes[rtype]) + " " + conv + " kwo_ce_call_" + entry + "(int argc, void *argv[])");
  w.line("{");
  // The first pass declares the locals and the second fills them, so that in the generated C all
  // declarations precede the statements. Locals carry the argument's position: for a LONG followed
  // by a FLOAT only f1 exists.
  bool locals = false;
  for (size_t i = 0; i < types.size(); i++) {
    if (types[i] == TYP_FLOAT) w.line("  float f" + std::to_string(i) + ";");
    if (types[i] == TYP_DOUBLE) w.line("  double d" + std::to_string(i) + ";");
    if (types[i] == TYP_COMPLEX) w.line("  KWO_COMPLEX cmp" + std::to_string(i) + ";");
    if (types[i] == TYP_FLOAT || types[i] == TYP_DOUBLE || types[i] == TYP_COMPLEX) locals = true;
  }
  if (locals) {
    w.line("");
    for (size_t i = 0; i < types.size(); i++) {
      const char *v = types[i] == TYP_FLOAT ? "f" : types[i] == TYP_DOUBLE ? "d" : types[i] == TYP_COMPLEX ? "cmp" : nullptr;
      if (!v) continue;
      const char *ct = types[i] == TYP_FLOAT ? "float" : types[i] == TYP_DOUBLE ? "double" : "KWO_COMPLEX";
      // Copies the raw bytes back out of the item, the reverse of the memcpy with which
      // KWO_CallExternal packs FLOAT, DOUBLE and COMPLEX values. A conversion would change the
      // bits.
      snprintf(b, sizeof b, "  bcopy((char *) &argv[%zu], (char *) &%s%zu, sizeof(%s));", i, v, i, ct);
      w.line(b);
    }
  }
  w.piece("  return (" + entry + "(");
  items.clear();
  for (size_t i = 0; i < types.size(); i++) items.push_back(wrapper_arg_expr(types[i], (int)i));
  write_args(w, items);
  w.piece("));");
  w.end();
  w.line("}");
  return w.out;
}

// True for whatever stat can reach, directories included.
bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Finds the glue of a call (long jump on failure). *glue_rec receives the
// glue library's cache record when the glue came from a library.
void *find_glue(const std::string &glue_name, int rtype, const std::vector<int> &types, const CeKw &kw,
                KWO_SHARABLE_LIB **glue_rec) {
  // The places are tried from cheapest to dearest, and the first match wins. The record is cleared
  // first and stays null for built-in glue, so that UNLOAD has no glue library to release.
  const bool verbose = kw.verbose;
  *glue_rec = nullptr;
  // Built in.
  if (KWO_IDENT *id = KWO_IdentHash(glue_name.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr)) {
    if (void *g = KWO_RBtreeSearch_ID(KWO_RBtreeCallExternalAutoGlue, id)) {
      if (verbose) KWO_Message(KWO_M_DLINKCE_BLTINGLU, MSG_INFO, glue_name.c_str(), "KWO");
      return g;
    }
  }
  // Installed.
  char buf[KWO_PATH_BUFSIZE];
  const char *subs[] = {"bin", "bin.x86_64", "ce_glue"};
  // kLibExt + 1 hands over the extension without its first character, while the library path built
  // further down uses it whole. The file is tested first so that no load is tried on a missing
  // one.
  if (KWO_FilePathFromDist(0, buf, glue_name.c_str(), kLibExt + 1, 3, subs) && exists(buf)) {
    KWO_SHARABLE_LIB *rec = nullptr;
    if (void *g = KWO_SharableLibLookup(2, 4, buf, "kwo_ce_glue", MSG_RET, &rec)) {
      if (verbose) KWO_Message(KWO_M_DLINKCE_EXTGLUFND, MSG_INFO, buf);
      *glue_rec = rec;
      return g;
    }
  }
  // Built earlier.
  bool default_dir = !(kw.cdir_there && kw.cdir.slen);
  // A COMPILE_DIRECTORY given as an empty text counts as not given. The default comes from the
  // MAKE_DLL settings, and only that default directory is prepared before the build.
  std::string cdir = full_dir(default_dir ? make_dll_tag("COMPILE_DIRECTORY") : kstr(&kw.cdir));
  std::string uniq = unique_string();
  check_build_paths(glue_name, cdir, uniq);
  std::string lib = cdir + "/" + glue_name + kLibExt;
  if (!kw.ignore_existing) {
    KWO_SHARABLE_LIB *rec = nullptr;
    // This lookup returns on failure instead of jumping, so a library that cannot be loaded leads
    // on to a fresh build.
    void *g = exists(lib) ? KWO_SharableLibLookup(2, 0, lib.c_str(), "kwo_ce_glue", MSG_RET, &rec) : nullptr;
    if (verbose) KWO_Message(g ? KWO_M_DLINKCE_EXTGLUFND : KWO_M_DLINKCE_GLUNOTFND, MSG_INFO, lib.c_str());
    if (g) {
      *glue_rec = rec;
      return g;
    }
  } else if (exists(lib)) {
    // A library of that path already loaded keeps serving the old glue:
    // release it so that the rebuilt file is the one loaded.
    KWO_SHARABLE_LIB *rec = nullptr;
    if (KWO_SharableLibLookup(2, 0, lib.c_str(), "kwo_ce_glue", MSG_RET, &rec) && rec)
      KWO_SharableLibUnload(2, 0, rec, MSG_RET);
  }
  // Build.
  if (default_dir) ensure_default_compile_dir(cdir);
  BuildRequest req;
  req.options = BUILD_GLUE | (kw.verbose ? BUILD_VERBOSE : 0) | (kw.nocleanup ? BUILD_NOCLEANUP : 0) |
                (kw.show_all ? BUILD_SHOW_ALL : 0);
  req.base_name = glue_name;
  req.real_name = glue_name;
  req.uniqstr = uniq;
  // The source file carries the unique string, while the library keeps the plain glue name, under
  // which later calls with the same signature look for it.
  req.unique_name = glue_name + uniq;
  req.compile_dir = cdir;
  req.input_dir = cdir;
  req.output_dir = cdir;
  // A non-empty keyword overrides the MAKE_DLL setting for this call alone.
  req.cc = (kw.cc_there && kw.cc.slen) ? kstr(&kw.cc) : make_dll_tag("CC");
  req.ld = (kw.ld_there && kw.ld.slen) ? kstr(&kw.ld) : make_dll_tag("LD");
  req.extra_cflags = kstr(&kw.xc);
  req.extra_lflags = kstr(&kw.xl);
  req.exports.push_back("kwo_ce_glue");
  std::string src = cdir + "/" + req.unique_name + ".c";
  if (verbose) KWO_Message(KWO_M_DLINKCE_WRTGLUCODE, MSG_INFO, src.c_str());
  write_text_file(src, glue_source(glue_name, rtype, types, kw.cdecl_));
  // Deletes the generated source when the function is left, thus after the build has read it;
  // NOCLEANUP keeps the file.
  struct SourceRemover {
    std::string path;
    bool keep;
    ~SourceRemover() {
      if (!keep) remove(path.c_str());
    }
  } remover{src, kw.nocleanup != 0};
  run_build(req);
  KWO_SHARABLE_LIB *rec = nullptr;
  // No place is left to look, so unlike the earlier lookups this one jumps on failure.
  void *g = KWO_SharableLibLookup(2, 2, lib.c_str(), "kwo_ce_glue", MSG_LONGJMP, &rec);
  if (verbose) KWO_Message(g ? KWO_M_DLINKCE_NEWGLUFND : KWO_M_DLINKCE_GLUNOTFND, MSG_INFO, lib.c_str());
  *glue_rec = rec;
  return g;
}

// Calls fn with the portable convention (or through glue) and stores the
// result of type rtype into res.
template <typename R>
R invoke(void *fn, void *glue, int n, void **argv) {
  // Glue receives the target as its first argument and calls it; without glue the target itself
  // must take the count and the vector. R has to be the C type of the chosen result, because the
  // function is called through a pointer with that return type.
  if (glue) return reinterpret_cast<R (*)(void *, int, void **)>(glue)(fn, n, argv);
  return reinterpret_cast<R (*)(int, void **)>(fn)(n, argv);
}

}  // namespace

extern "C" {

// The names must match those KWO_CallExternal composes: kwo_ce_, s or c for the calling
// convention, then letters for the result and each argument. A LONG result with two LONG values
// gives kwo_ce_s_l_l_l. Both conventions share one function here.
void KWO_CallExternalGlueInit(void) {
  struct {
    const char *name;
    KWO_SYSRTN_GENERIC fn;
  } const table[] = {{"kwo_ce_s_l_l_l", reinterpret_cast<KWO_SYSRTN_GENERIC>(&glue_l_l_l)},
                     {"kwo_ce_c_l_l_l", reinterpret_cast<KWO_SYSRTN_GENERIC>(&glue_l_l_l)},
                     {"kwo_ce_s_f_f_f", reinterpret_cast<KWO_SYSRTN_GENERIC>(&glue_f_f_f)},
                     {"kwo_ce_c_f_f_f", reinterpret_cast<KWO_SYSRTN_GENERIC>(&glue_f_f_f)}};
  if (!KWO_RBtreeCallExternalAutoGlue) return;
  for (auto &e : table) {
    // Passing no KWO_IDENT_FIND, unlike the lookup in find_glue, lets the identifier be entered,
    // so that the later search can find it.
    KWO_IDENT *id = KWO_IdentHash(e.name, 0, 0, MSG_RET, nullptr);
    if (id)
      KWO_RBtreeInsert_ID(KWO_RBtreeCallExternalAutoGlue, id, reinterpret_cast<void *>(e.fn), nullptr, MSG_RET,
                          nullptr);
  }
}

// Works in a fixed order: the result type, the names, the argument items, then either a wrapper
// file or the load, the glue, the call and the unload. The items point into the arguments or their
// copies, so those must live until the target has returned.
KWO_VARIABLE *KWO_CallExternal(int argc, KWO_VARIABLE *argv[], char *argk) {
  CeKw kw;
  // Fields of keywords that are not given must read as zero or null in the tests below.
  memset(&kw, 0, sizeof kw);
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1);
  int np = KWO_KWProcessByOffset(argc, argv, argk, kCeKw, plain.data(), 1, &kw);
  KwGuard guard{&kw.free_required};

  // 1. Result type.
  int rtype = kw.rt_there ? (int)kw.return_type : 0;
  // The type keywords override RETURN_TYPE, and among them the later line wins: B_VALUE together
  // with D_VALUE returns a double.
  if (kw.b_value) rtype = TYP_BYTE;
  if (kw.i_value) rtype = TYP_INT;
  if (kw.f_value) rtype = TYP_FLOAT;
  if (kw.d_value) rtype = TYP_DOUBLE;
  if (kw.s_value) rtype = TYP_STRING;
  if (kw.ui_value) rtype = TYP_UINT;
  if (kw.ul_value) rtype = TYP_ULONG;
  if (kw.l64_value) rtype = TYP_LONG64;
  if (kw.ul64_value) rtype = TYP_ULONG64;
  if (!result_type_ok(rtype)) KWO_Message(KWO_M_ARRAY_BADTYPE, MSG_LONGJMP);
  // Runs after the check, since from here on rtype indexes the name tables and selects the call,
  // where 0 would mean a pointer.
  if (rtype == 0) rtype = TYP_LONG;

  // 2. Image and entry.
  std::string image = name_arg(plain[0]);
  std::string entry = name_arg(plain[1]);

  // 3. Vectors.
  const int n = np - 2;
  // The vectors keep at least one element, so the target gets a valid vector pointer even with no
  // arguments. Type 0 and byval 0 both mean by reference.
  std::vector<void *> items((size_t)(n > 0 ? n : 1), nullptr);
  std::vector<int> types((size_t)(n > 0 ? n : 1), 0);
  std::vector<UCHAR> byval((size_t)(n > 0 ? n : 1), 0);
  std::vector<KWO_ULONG64> scratch((size_t)(n > 0 ? n : 1), 0);  // zero byte for empty texts
  if (kw.value) {
    KWO_MEMINT nv;
    char *data;
    KWO_VarGetData(kw.value, &nv, &data, 1);
    // A VALUE shorter than the argument list leaves the rest by reference, and surplus elements
    // are ignored: [1, 0] with three arguments passes only the first by value.
    KWO_MEMINT take = nv < n ? nv : n;
    if (take > 0) KWO_ConvertRun(data, byval.data(), take, kw.value->type, TYP_BYTE, KWO_CONVERT_NORMAL);
  }

  // 4. Arguments. Copies made of constants are released when the call ends.
  struct Copies {
    // Declared outside the argument loop because the items point into these copies, which must
    // outlast the call.
    std::vector<KWO_VARIABLE *> vars;
    ~Copies() {
      for (KWO_VARIABLE *t : vars) KWO_Deltmp(t);
    }
  } copies;
  for (int i = 0; i < n; i++) {
    KWO_VARIABLE *v = plain[(size_t)i + 2];
    if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
    if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
    // A constant of the compiled code is passed as a copy so that the
    // called function cannot change the program.
    if (v->flags & VAR_CONSTANT) {
      KWO_VARIABLE *t = KWO_Gettmp();
      // Listed before it is filled, so the temporary has an owner even if the copy fails.
      copies.vars.push_back(t);
      KWO_VarCopy(v, t);
      v = t;
    }
    bool by_value = kw.all_value || byval[(size_t)i];
    // A double complex takes 16 bytes and an item holds 8. With AUTO_GLUE the item is only an
    // address, so the type is allowed there.
    if (by_value && !kw.auto_glue && v->type == TYP_DCOMPLEX)
      KWO_MessageVarError(KWO_M_CALLEXT_ARGTOOBIG, v, MSG_LONGJMP);
    if (by_value) {
      if (v->flags & (VAR_ARRAY | VAR_STRUCT)) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
      // The type is noted only for arguments by value. The others stay 0, so one glue serves a
      // by-reference argument of any type.
      types[(size_t)i] = v->type;
    }
    // Glue reads values through addresses, so with AUTO_GLUE an argument by value also takes this
    // path, and the noted type tells the glue to dereference it.
    if (!by_value || kw.auto_glue) {
      if (v->flags & VAR_ARRAY) {
        if (v->type == TYP_STRING)
          own_strings(reinterpret_cast<KWO_STRING *>(v->value.arr->data), v->value.arr->n_elts);
        else if (v->type == TYP_STRUCT)
          own_struct_strings(v->value.s.sdef, v->value.arr->data, v->value.arr->n_elts);
        // The item is the address of the variable's own data, so what the target writes there
        // shows up in the caller's array.
        items[(size_t)i] = v->value.arr->data;
      } else {
        if (v->type == TYP_STRING) own_scalar_string(v);
        // The members of the value union start at the same address, so this one expression serves
        // each scalar type.
        items[(size_t)i] = &v->value;
      }
      continue;
    }
    KWO_ULONG64 w = 0;
    const KWO_ALLTYPES &x = v->value;
    switch (v->type) {
      case TYP_BYTE: w = x.c; break;
      // Signed types go through a signed 64-bit value and keep their sign: an INT of -1 fills all
      // 64 bits, while a UINT of 65535 stays 65535.
      case TYP_INT: w = (KWO_ULONG64)(KWO_LONG64)x.i; break;
      case TYP_LONG: w = (KWO_ULONG64)(KWO_LONG64)x.l; break;
      case TYP_UINT: w = x.ui; break;
      case TYP_ULONG: w = x.ul; break;
      case TYP_POINTER: case TYP_OBJREF: w = x.hvid; break;
      case TYP_LONG64: w = (KWO_ULONG64)x.l64; break;
      case TYP_ULONG64: w = x.ul64; break;
      case TYP_DOUBLE: memcpy(&w, &x.d, 8); break;
      // The bits are copied, not the number converted, and only the first four bytes of the item
      // are used; the generated wrapper reads the same four back.
      case TYP_FLOAT: memcpy(&w, &x.f, 4); break;
      case TYP_COMPLEX: memcpy(&w, &x.cmp, 8); break;
      case TYP_STRING:
        own_scalar_string(v);
        // A string by value is passed as a pointer to its text. An empty one may have no text, so
        // the target gets the address of this argument's zeroed scratch cell, which reads as an
        // empty C string.
        w = (KWO_ULONG64)(uintptr_t)(v->value.str.slen ? v->value.str.s : reinterpret_cast<char *>(&scratch[(size_t)i]));
        break;
      default: break;
    }
    // Moves the packed bits into the pointer-sized item, which relies on pointers of 8 bytes.
    memcpy(&items[(size_t)i], &w, sizeof w);
  }

  // 5. Wrapper source.
  if (kw.ww_there) {
    // Needs the argument types, hence its place after the loop, but it returns before the library
    // is loaded: a wrapper can be written for a library that does not exist yet. The result is
    // then INT 0.
    std::string path = kstr(&kw.write_wrapper);
    if (path.empty()) KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, "WRITE_WRAPPER");
    std::string cc = (kw.cc_there && kw.cc.slen) ? kstr(&kw.cc) : make_dll_tag("CC");
    std::string ld = (kw.ld_there && kw.ld.slen) ? kstr(&kw.ld) : make_dll_tag("LD");
    std::string cdir = (kw.cdir_there && kw.cdir.slen) ? kstr(&kw.cdir) : make_dll_tag("COMPILE_DIRECTORY");
    // Takes just the first n entries because the vector has a spare one when there are no
    // arguments; an empty list makes the prototype say void.
    std::vector<int> t(types.begin(), types.begin() + n);
    write_text_file(path, wrapper_source(entry, rtype, t, kw.cdecl_, cc, kstr(&kw.xc), ld, kstr(&kw.xl), cdir));
    return KWO_GettmpInt(0);
  }

  // 6. Entry.
  KWO_SHARABLE_LIB *lib_rec = nullptr;
  void *fn = KWO_SharableLibLookup(2, 1 | 2, image.c_str(), entry.c_str(), MSG_LONGJMP, &lib_rec);
  if (!fn) KWO_Message(KWO_M_DYNAMIC_LINKER, MSG_LONGJMP, entry.c_str(), image.c_str(), "");

  // 7. Glue.
  void *glue = nullptr;
  KWO_SHARABLE_LIB *glue_rec = nullptr;
  if (kw.auto_glue) {
    // The name has 7 characters of prefix, 1 for the convention, 2 for the result and 2 per
    // argument, plus the ending zero: 2n + 11 bytes. So 506 arguments need 1023 and pass, while
    // 507 need 1025 and are refused.
    if (2 * n + 11 >= 1024) KWO_Message(KWO_M_DLINK_AGNAMETOOLONG, MSG_LONGJMP);
    // A LONG result with a FLOAT by value and one argument by reference gives kwo_ce_s_l_f_p, or
    // kwo_ce_c_l_f_p with CDECL.
    std::string gname = std::string("kwo_ce_") + (kw.cdecl_ ? "c" : "s") + kLetters[rtype];
    for (int i = 0; i < n; i++) gname += kLetters[types[(size_t)i]];
    std::vector<int> t(types.begin(), types.begin() + n);
    glue = find_glue(gname, rtype, t, kw, &glue_rec);
  }

  // 8. Call.
  KWO_VARIABLE *res = nullptr;
  void **av = items.data();
  // Each case calls through a function type with its own return type. The type check above admits
  // no code without a case here, so the default is not reached.
  switch (rtype) {
    case TYP_BYTE: res = KWO_GettmpByte(invoke<UCHAR>(fn, glue, n, av)); break;
    case TYP_INT: res = KWO_GettmpInt(invoke<KWO_INT>(fn, glue, n, av)); break;
    case TYP_UINT: res = KWO_GettmpUInt(invoke<KWO_UINT>(fn, glue, n, av)); break;
    case TYP_LONG: res = KWO_GettmpLong(invoke<KWO_LONG>(fn, glue, n, av)); break;
    case TYP_ULONG: res = KWO_GettmpULong(invoke<KWO_ULONG>(fn, glue, n, av)); break;
    case TYP_LONG64: res = KWO_GettmpLong64(invoke<KWO_LONG64>(fn, glue, n, av)); break;
    case TYP_ULONG64: res = KWO_GettmpULong64(invoke<KWO_ULONG64>(fn, glue, n, av)); break;
    case TYP_FLOAT: res = KWO_GettmpFloat(invoke<float>(fn, glue, n, av)); break;
    case TYP_DOUBLE: res = KWO_GettmpDouble(invoke<double>(fn, glue, n, av)); break;
    case TYP_STRING: {
      const char *text = invoke<const char *>(fn, glue, n, av);
      // A target that returns a null pointer yields an empty string.
      res = KWO_StrToSTRING(text ? text : "");
      break;
    }
    default: break;
  }

  // 9. Unload.
  if (kw.unload) {
    // Comes after the result is made, since a returned text may lie in the library's own memory
    // and must be read before that is unmapped.
    if (lib_rec) KWO_SharableLibUnload(2, 2, lib_rec, MSG_LONGJMP);
    // The record is null without AUTO_GLUE and for built-in glue, where there is no glue library
    // to unload.
    if (glue_rec) KWO_SharableLibUnload(2, 2, glue_rec, MSG_LONGJMP);
  }
  return res;
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------
static KWO_SYSFUN_DEF2 kExternalFunctions[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_CallExternal), "CALL_EXTERNAL", 2, KWO_MAXPARAMS,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_CallExternal), "CALL_VMS", 2, KWO_MAXPARAMS,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_OBSOLETE, nullptr},
};
// Procedures have a table of their own because each KWO_SysRtnAdd call below registers one kind,
// with 1 for functions and 0 for procedures.
static KWO_SYSFUN_DEF2 kExternalProcedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_LinkImage), "LINKIMAGE", 2, 4,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_MakeDll), "MAKE_DLL", 2, 3,
     KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};

// Fits KWO_ObjBridgeHelp, which takes no arguments, to the signature of a HELP listing.
static void bridge_help_listing(int, KWO_VARIABLE *[], KWO_HELP_OPTIONS *) { KWO_ObjBridgeHelp(); }

// The counts follow from the table sizes, so a new row needs no other change. The built-in glue is
// entered here too, so that it is known before the first CALL_EXTERNAL.
void kwo_register_external_routines(void) {
  KWO_HelpSetListing(KWO_HELP_MODE_BRIDGE, bridge_help_listing);
  KWO_SysRtnAdd(kExternalFunctions, 1, (int)(sizeof kExternalFunctions / sizeof kExternalFunctions[0]));
  KWO_SysRtnAdd(kExternalProcedures, 0, (int)(sizeof kExternalProcedures / sizeof kExternalProcedures[0]));
  KWO_CallExternalGlueInit();
}

}  // extern "C"
