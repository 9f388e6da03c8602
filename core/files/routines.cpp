// Language routines of the path layer: FILEPATH and PATH_CACHE.
#include <cstring>
#include <string>

#include "runtime/areas.h"
#include "runtime/exec_int.h"

namespace kwo_exec {
// Builds file names and passes cache commands on to the path cache. Both routines parse their
// keywords by offset into a local KW_RESULT and work from its fields. FILEPATH joins a root,
// optional subdirectories and the given names as text, without checking that the result exists;
// PATH_CACHE turns its keywords into the arguments of path_cache_routine. The registration
// function at the end makes both callable from the language.
void path_cache_routine(bool clear, bool enable_given, int enable, bool rebuild);
}

namespace {

// Accepts a string variable of at most one element; a longer one or another type raises an error.
// No element or an empty string gives "", without touching the text pointer.
std::string string_scalar(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &n, &data, 0);
  if (n > 1) KWO_MessageVarError(KWO_M_NOT1ELT, v, MSG_LONGJMP);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  return (n > 0 && s[0].slen > 0) ? s[0].s : "";
}

KWO_VARIABLE *filepath(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int root_there;
    KWO_VARIABLE *root;
    int sub_there;
    KWO_VARIABLE *sub;
    int terminal;
    int tmp;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ROOT_DIR", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(root_there), KWO_KW_OFFSETOF(root)},
      {"SUBDIRECTORY", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, (int *)KWO_KW_OFFSETOF(sub_there), KWO_KW_OFFSETOF(sub)},
      {"TERMINAL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(terminal)},
      {"TMP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(tmp)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  // Tested before the argument count, so this form works without a file name.
  if (kw.terminal) return KWO_StrToSTRING("/dev/tty");
  if (n < 1) {
    KWO_Message(KWO_M_UNDEFVAR, MSG_LONGJMP, "FILENAME");
    return nullptr;
  }
  KWO_VARIABLE *fname = plain[0];
  if (fname->type != TYP_STRING) KWO_MessageVE_REQSTR(fname, MSG_LONGJMP);
  std::string root, subtext;
  // With TMP set, ROOT_DIR and SUBDIRECTORY are ignored and the name directly follows the
  // temporary directory's text.
  if (kw.tmp) {
    char buf[KWO_PATH_BUFSIZE];
    root = KWO_FilePathGetTmpDir(buf);
  } else {
    if (kw.root_there && kw.root) root = string_scalar(kw.root);
    // An empty ROOT_DIR counts as missing and falls back to the installation directory too.
    if (root.empty()) root = kwo_exec::pref_text("KWO_DIR", kwo_exec::dist_dir.c_str());
    if (kw.sub_there && kw.sub) {
      if (kw.sub->type != TYP_STRING) KWO_MessageVE_REQSTR(kw.sub, MSG_LONGJMP);
      KWO_MEMINT ns = 0;
      char *data = nullptr;
      KWO_VarGetData(kw.sub, &ns, &data, 0);
      auto *s = reinterpret_cast<KWO_STRING *>(data);
      for (KWO_MEMINT i = 0; i < ns; i++) {
        if (s[i].slen <= 0) continue;
        if (!subtext.empty()) subtext += '/';
        subtext += s[i].s;
      }
    }
    // With root "/opt/kwo" and subdirectories "lib" and "util", "lib/util" becomes "/lib/util/".
    // Without subdirectories the lone "/" is the separator and is not doubled. A root that already
    // ends in "/" gets no second one.
    if (!root.empty() && root.back() != '/') subtext = "/" + subtext;
    if (!subtext.empty() && subtext != "/" && subtext.back() != '/') subtext += '/';
  }
  std::string prefix = root + subtext;
  KWO_MEMINT nf = 0;
  char *data = nullptr;
  KWO_VarGetData(fname, &nf, &data, 0);
  auto *names = reinterpret_cast<KWO_STRING *>(data);
  // The array flag decides, not the element count, so a one-element array gives an array back,
  // with the dimensions of the input.
  if (!(fname->flags & VAR_ARRAY)) {
    std::string r = prefix + (names[0].slen > 0 ? names[0].s : "");
    return KWO_StrToSTRING(r.c_str());
  }
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<KWO_STRING *>(
      KWO_MakeTempArray(TYP_STRING, fname->value.arr->n_dim, fname->value.arr->dim, 1, &res));
  for (KWO_MEMINT i = 0; i < nf; i++) {
    std::string r = prefix + (names[i].slen > 0 ? names[i].s : "");
    KWO_StrStore(&out[i], r.c_str());
  }
  return res;
}

void path_cache(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int clear;
    int enable_there;
    int enable;
    int rebuild;
  } kw{};
  static KWO_KWDEF table[] = {
      {"CLEAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(clear)},
      {"ENABLE", TYP_LONG, 1, 0, (int *)KWO_KW_OFFSETOF(enable_there), KWO_KW_OFFSETOF(enable)},
      {"REBUILD", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(rebuild)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_KWProcessByOffset(argc, argv, argk, table, nullptr, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  // ENABLE has its own presence flag because ENABLE=0 asks to disable the cache, while leaving it
  // out changes nothing. The values are plain integers in kw, so they are still usable after
  // KWO_KWFree.
  kwo_exec::path_cache_routine(kw.clear != 0, kw.enable_there != 0, kw.enable, kw.rebuild != 0);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {(KWO_SYSRTN_GENERIC)filepath, "FILEPATH", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {(KWO_SYSRTN_GENERIC)path_cache, "PATH_CACHE", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

}  // namespace

extern "C" void kwo_register_files_routines(void) {
  KWO_SysRtnAdd(g_functions, 1, (int)(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, (int)(sizeof g_procedures / sizeof g_procedures[0]));
}
