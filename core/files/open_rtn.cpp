// OPENR, OPENU, OPENW, CLOSE, GET_LUN and FREE_LUN: keywords become a unit
// open request or close options of the unit table.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/units_int.h"
#include "kwo.h"
#include "kwo/msgcodes.h"

namespace {

using KwFree = KWO_KWFreeGuard;

bool is_expression(KWO_VARIABLE *v) { return (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) != 0; }

struct OpenKw {
  int free_required;
  int append;
  int bufsize_there;
  KWO_LONG bufsize;
  int compress;
  int del;
  KWO_VARIABLE *error;
  int f77;
  int get_lun;
  int more;
  int noexpand;
  int stdio_there;
  KWO_LONG stdio;
  int swap;
  KWO_LONG swap_little;
  KWO_LONG swap_big;
  int vax_there;
  KWO_LONG vax;
  int width_there;
  KWO_LONG64 width;
  int xdr;
  // accepted without effect
  int ignored_flag;
  KWO_LONG ignored_long;
  KWO_STRING ignored_str;
};

#define OK_OFF(f) KWO_KW_OFFSETOF2(OpenKw, f)
#define OK_THERE(f) reinterpret_cast<int *>(KWO_KW_OFFSETOF2(OpenKw, f))
KWO_KWDEF kOpenKw[] = {
    {"APPEND", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(append)},
    {"BINARY", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"BLOCK", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"BUFSIZE", TYP_LONG, 1, 0, OK_THERE(bufsize_there), OK_OFF(bufsize)},
    {"COMPRESS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(compress)},
    {"DELETE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(del)},
    {"ERROR", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, OK_OFF(error)},
    {"EXTENDSIZE", TYP_LONG, 1, 0, nullptr, OK_OFF(ignored_long)},
    {"F77_UNFORMATTED", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(f77)},
    {"FIXED", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"FORTRAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"GET_LUN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(get_lun)},
    {"INITIALSIZE", TYP_LONG, 1, 0, nullptr, OK_OFF(ignored_long)},
    {"LIST", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"MACCREATOR", TYP_STRING, 1, 0, nullptr, OK_OFF(ignored_str)},
    {"MACTYPE", TYP_STRING, 1, 0, nullptr, OK_OFF(ignored_str)},
    {"MORE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(more)},
    {"NOAUTOMODE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"NOEXPAND_PATH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(noexpand)},
    {"NONE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"SEGMENTED", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"STDIO", TYP_LONG, 1, 0, OK_THERE(stdio_there), OK_OFF(stdio)},
    {"STREAM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"SUPERSEDE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"SWAP_ENDIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(swap)},
    {"SWAP_IF_BIG_ENDIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(swap_big)},
    {"SWAP_IF_LITTLE_ENDIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(swap_little)},
    {"VARIABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(ignored_flag)},
    {"VAX_FLOAT", TYP_LONG, 1, 0, OK_THERE(vax_there), OK_OFF(vax)},
    {"WIDTH", TYP_LONG64, 1, 0, OK_THERE(width_there), OK_OFF(width)},
    {"XDR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OK_OFF(xdr)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OK_OFF
#undef OK_THERE

// Names of JPEG images are read through the C library by default.
bool jpeg_name(const std::string &path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  const char *ext = path.c_str() + dot;
  return strcasecmp(ext, ".jpg") == 0 || strcasecmp(ext, ".jpeg") == 0;
}

void set_long(KWO_VARIABLE *dst, KWO_LONG v) { KWO_VarCopy(KWO_GettmpLong(v), dst); }

// The EXIT_STATUS output: a LONG 0, or a LONG vector with one element per unit.
KWO_LONG *prepare_exit_status(KWO_VARIABLE *out, int n) {
  if (!out) return nullptr;
  if (n <= 1) {
    set_long(out, 0);
    return &out->value.l;
  }
  KWO_VARIABLE *t;
  KWO_MakeTempVector(TYP_LONG, n, KWO_ARR_INI_ZERO, &t);
  KWO_VarCopy(t, out);
  return reinterpret_cast<KWO_LONG *>(out->value.arr->data);
}

struct CloseKw {
  int free_required;
  int all;
  KWO_VARIABLE *exit_status;
  int files;
  int force;
};
#define CK_OFF(f) KWO_KW_OFFSETOF2(CloseKw, f)
KWO_KWDEF kCloseKw[] = {{"ALL", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, CK_OFF(all)},
                        {"EXIT_STATUS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, CK_OFF(exit_status)},
                        {"FILES", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, CK_OFF(files)},
                        {"FORCE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CK_OFF(force)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef CK_OFF

void close_units(int argc, KWO_VARIABLE *argv[], char *argk, bool free_lun) {
  CloseKw kw{};
  std::vector<KWO_VARIABLE *> plain(argv, argv + argc);
  plain.push_back(nullptr);
  int n = argc;
  if (argk) n = KWO_KWProcessByOffset(argc, argv, argk, kCloseKw, plain.data(), free_lun ? 1 : 3, &kw);
  KwFree guard{&kw.free_required};
  if (kw.exit_status && (kw.all || kw.files)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_LONG *status = prepare_exit_status(kw.exit_status, n);
  const int action = free_lun ? MSG_IO_LONGJMP : (kw.force ? MSG_RET : MSG_LONGJMP);
  const int options = (kw.force ? 1 : 0) | (free_lun ? 2 : 0);
  for (int i = 0; i < n; i++) {
    int unit = KWO_LongScalar(plain[static_cast<size_t>(i)]);
    int es = 0;
    KWO_FileCloseUnit(unit, options, &es, action, nullptr);
    if (status) status[i] = es;
  }
  if (kw.files || kw.all) {
    for (int u = 1; u < KWO_LUN_GET_FIRST; u++) KWO_FileCloseUnit(u, 7, nullptr, MSG_LONGJMP, nullptr);
    if (kw.all)
      for (int u = KWO_LUN_GET_FIRST; u <= KWO_LUN_MAX; u++) KWO_FileCloseUnit(u, 7, nullptr, MSG_LONGJMP, nullptr);
  }
}

void rtn_openr(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_FileOpen(argc, argv, argk, KWO_FA_READ, 0, 1, 0);
}
void rtn_openu(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_FileOpen(argc, argv, argk, KWO_FA_READ | KWO_FA_WRITE, 0, 1, 0);
}
void rtn_openw(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_FileOpen(argc, argv, argk, KWO_FA_READ | KWO_FA_WRITE | KWO_FA_NEW, 0, 1, 0);
}
void rtn_free_lun(int argc, KWO_VARIABLE *argv[], char *argk) { close_units(argc, argv, argk, true); }

#define RTN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 kOpenProcedures[] = {
    {RTN(KWO_FileClose), "CLOSE", 0, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(rtn_free_lun), "FREE_LUN", 1, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(KWO_FileGetUnit), "GET_LUN", 1, 1, 0, nullptr},
    {RTN(rtn_openr), "OPENR", 2, 3, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(rtn_openu), "OPENU", 2, 3, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(rtn_openw), "OPENW", 2, 3, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
#undef RTN

}  // namespace

namespace kwo_units {
void register_open_routines() {
  KWO_SysRtnAdd(kOpenProcedures, 0, static_cast<int>(sizeof kOpenProcedures / sizeof kOpenProcedures[0]));
}
}  // namespace kwo_units

extern "C" {

int KWO_FileOpen(int argc, KWO_VARIABLE *argv[], char *argk, int access, int extra_flags, int longjmp_on_error,
                 int extra_action) {
  OpenKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, kOpenKw, plain, 1, &kw);
  KwFree guard{&kw.free_required};
  int flags = extra_flags;
  if (kw.compress) flags |= KWO_UF_COMPRESS;
  if (kw.del) flags |= KWO_UF_DELETE;
  if (kw.f77) flags |= KWO_UF_F77;
  if (kw.more) flags |= KWO_UF_MORE;
  if (kw.swap || kw.swap_little) flags |= KWO_UF_SWAP_ENDIAN;
  if (kw.xdr) flags |= KWO_UF_XDR;
  if (kw.vax_there ? kw.vax != 0 : kwo_units::g_vax_default != 0) flags |= KWO_UF_VAX_FLOAT;
  if (kw.stdio_there && kw.stdio) flags |= KWO_UF_STDIO;

  KWO_VARIABLE *unit_var = plain[0];
  if (unit_var->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(unit_var, MSG_LONGJMP);
  int action = kw.error ? (MSG_RET | KWO_MSG_ATTR_NOPRINT) : (longjmp_on_error ? MSG_IO_LONGJMP : MSG_RET);
  action |= extra_action;
  KWO_MSG_ERRSTATE err{};
  auto fail = [&]() {
    if (kw.error) set_long(kw.error, kwo_units::recorded_code(err));
    return 0;
  };
  KWO_VARIABLE *name_var = plain[1];
  if (name_var->type != TYP_STRING) {
    KWO_MessageSyscode2(KWO_M_FILE_BADNAME, KWO_MSG_SYSCODE_NONE, 0, action, &err, KWO_VarName(name_var));
    return fail();
  }
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(name_var, &n, &data, 0);
  const KWO_STRING *first = reinterpret_cast<const KWO_STRING *>(data);
  std::string path = (n > 0 && first->slen > 0) ? std::string(first->s, static_cast<size_t>(first->slen)) : "";
  if (!kw.stdio_there && jpeg_name(path)) flags |= KWO_UF_STDIO;

  KWO_FILE_OPEN_PARAMS req{};
  if (kw.get_lun) {
    if (is_expression(unit_var)) KWO_MessageVE_NOEXPR(unit_var, MSG_LONGJMP);
    req.unit = KWO_LUN_NONE;
  } else {
    req.unit = KWO_LongScalar(unit_var);
  }
  req.access = access | (kw.append ? KWO_FA_APPEND : 0);
  req.flags = flags;
  req.expand = kw.noexpand ? 0 : 2;
  req.get_lun = kw.get_lun != 0;
  req.width = kw.width_there ? kw.width : 0;
  req.bufsize = !kw.bufsize_there ? 0 : kw.bufsize <= 0 ? -1 : kw.bufsize < 512 ? 0 : kw.bufsize;
  int unit = KWO_FileOpenUnit(path.c_str(), &req, action, &err);
  if (unit == KWO_LUN_NONE) return fail();
  if (kw.get_lun) set_long(unit_var, unit);
  if (kw.error) set_long(kw.error, 0);
  return 1;
}

void KWO_FileClose(int argc, KWO_VARIABLE *argv[], char *argk) { close_units(argc, argv, argk, false); }

void KWO_FileFreeUnit(int argc, KWO_VARIABLE *argv[]) { close_units(argc, argv, nullptr, true); }

void KWO_FileGetUnit(int argc, KWO_VARIABLE *argv[]) {
  (void)argc;
  KWO_VARIABLE *v = argv[0];
  if (is_expression(v)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
  set_long(v, 0);
  int unit = KWO_FileNextUnit(1, KWO_LUN_NONE, MSG_IO_LONGJMP, nullptr);
  set_long(v, unit);
}

}  // extern "C"
