// SOCKET: a TCP client connection, a listener, or a connection accepted
// from a listener, opened on a logical unit through the socket back end.
#include <cmath>
#include <cstring>
#include <string>

#include "kwo.h"
#include "files/os_rtn_int.h"
#include "files/units_int.h"

namespace {

using KwFree = KWO_KWFreeGuard;

void set_long(KWO_VARIABLE *v, KWO_LONG x) {
  if (!v) return;
  KWO_ALLTYPES a;
  std::memset(&a, 0, sizeof a);
  a.l = x;
  KWO_StoreScalar(v, TYP_LONG, &a);
}

int ms_of(double seconds) {
  if (!(seconds > 0)) return 0;
  double ms = std::floor(seconds * 1000.0);
  return ms > 2147483647.0 ? 2147483647 : static_cast<int>(ms);
}

// Reads the port argument into params; false when it was refused (the
// message is recorded or thrown with the action).
bool read_port(KWO_VARIABLE *v, KWO_SFILE_PARAMS &p, std::string &port_name, int action, KWO_MSG_ERRSTATE *err) {
  if (v->type == TYP_STRING) {
    KWO_MEMINT n = 0;
    char *data = nullptr;
    KWO_VarGetData(v, &n, &data, 0);
    auto *s = reinterpret_cast<KWO_STRING *>(data);
    if ((v->flags & VAR_ARRAY) || n != 1 || s[0].slen <= 0) {
      KWO_MessageSyscode2(KWO_M_FILE_SOCKET_NULLPORTNAME, KWO_MSG_SYSCODE_NONE, 0, action, err);
      return false;
    }
    port_name.assign(s[0].s, static_cast<size_t>(s[0].slen));
    p.host = port_name.c_str();
    return true;
  }
  KWO_LONG64 port = KWO_Long64Scalar(v);
  if (port < 0 || port > 65535) {
    char text[KWO_MSG_FILENAME_BUFLEN];
    KWO_MessageFileName(KWO_M_FILE_SOCKET_BADPORT, KWO_MSG_NO_UNIT, nullptr, text);
    KWO_MessageSyscode2(KWO_M_FILE_SOCKET_BADPORT, KWO_MSG_SYSCODE_NONE, 0, action, err, text);
    return false;
  }
  p.port = static_cast<uint16_t>(port);
  return true;
}

void socket_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int accept_there;
    KWO_LONG accept;
    int connect_there;
    double connect_timeout;
    KWO_VARIABLE *error;
    int get_lun;
    int listen;
    KWO_VARIABLE *port;
    int rawio;
    int read_there;
    double read_timeout;
    KWO_LONG stdio;
    int swap_endian;
    KWO_LONG swap_if_big;
    KWO_LONG swap_if_little;
    KWO_LONG64 width;
    int write_there;
    double write_timeout;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ACCEPT", TYP_LONG, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(KWO_KW_OFFSETOF(accept_there)), KWO_KW_OFFSETOF(accept)},
      {"CONNECT_TIMEOUT", TYP_DOUBLE, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(KWO_KW_OFFSETOF(connect_there)),
       KWO_KW_OFFSETOF(connect_timeout)},
      {"ERROR", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF(error)},
      {"GET_LUN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(get_lun)},
      {"LISTEN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(listen)},
      {"PORT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, KWO_KW_OFFSETOF(port)},
      {"RAWIO", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(rawio)},
      {"READ_TIMEOUT", TYP_DOUBLE, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(KWO_KW_OFFSETOF(read_there)),
       KWO_KW_OFFSETOF(read_timeout)},
      {"STDIO", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(stdio)},
      {"SWAP_ENDIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(swap_endian)},
      {"SWAP_IF_BIG_ENDIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(swap_if_big)},
      {"SWAP_IF_LITTLE_ENDIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(swap_if_little)},
      {"WIDTH", TYP_LONG64, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(width)},
      {"WRITE_TIMEOUT", TYP_DOUBLE, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(KWO_KW_OFFSETOF(write_there)),
       KWO_KW_OFFSETOF(write_timeout)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree f{&kw.free_required};

  int flags = KWO_UF_SOCKET;
  if (kw.swap_endian || kw.swap_if_little) flags |= KWO_UF_SWAP_ENDIAN;
  if (kw.stdio) flags |= KWO_UF_STDIO;
  if (kw.rawio) flags |= KWO_UF_RAWIO;
  if (kw.listen) flags |= KWO_UF_LISTEN;

  const int action = kw.error ? (MSG_RET | KWO_MSG_ATTR_NOPRINT) : MSG_IO_LONGJMP;
  KWO_MSG_ERRSTATE err;
  std::memset(&err, 0, sizeof err);
  auto finish = [&](bool ok) {
    if (kw.error) set_long(kw.error, ok ? 0 : kwo_units::recorded_code(err));
  };

  KWO_SFILE_PARAMS p;
  std::memset(&p, 0, sizeof p);
  p.options = KWO_SFP_SOCKET;
  std::string port_name;
  std::string host;

  if (kw.accept_there && kw.listen) {
    KWO_MessageSyscode2(KWO_M_KEYWORD_CONFLICT, KWO_MSG_SYSCODE_NONE, 0, action, &err);
    return finish(false);
  }
  if (kw.accept_there) {
    if (n != 1) {
      KWO_MessageSyscode2(KWO_M_WRGNUMARGS, KWO_MSG_SYSCODE_NONE, 0, action, &err);
      return finish(false);
    }
    if (!kwo_units::ensure_status(action, kw.accept, KWO_FE_USER | KWO_FE_OPEN | KWO_FE_LISTEN, &err))
      return finish(false);
    p.listener = KWO_FileUnit(kw.accept)->stream;
  } else if (kw.listen) {
    if (n < 1) {
      KWO_MessageSyscode2(KWO_M_WRGNUMARGS, KWO_MSG_SYSCODE_NONE, 0, action, &err);
      return finish(false);
    }
    if (n >= 2) {
      if (!read_port(plain[1], p, port_name, action, &err)) return finish(false);
    } else {
      p.any_port = 1;
    }
  } else {
    if (n != 3) {
      KWO_MessageSyscode2(KWO_M_WRGNUMARGS, KWO_MSG_SYSCODE_NONE, 0, action, &err);
      return finish(false);
    }
    KWO_VARIABLE *h = plain[1];
    if (h->type != TYP_STRING) {
      KWO_MessageSyscode2(KWO_M_FILE_BADNAME, KWO_MSG_SYSCODE_NONE, 0, action, &err, KWO_VarName(h));
      return finish(false);
    }
    KWO_MEMINT nh = 0;
    char *data = nullptr;
    KWO_VarGetData(h, &nh, &data, 0);
    if (nh > 1) {
      KWO_MessageSyscode2(KWO_M_NOTSCALAR, KWO_MSG_SYSCODE_NONE, 0, action, &err, KWO_VarName(h));
      return finish(false);
    }
    auto *s = reinterpret_cast<KWO_STRING *>(data);
    host = (nh == 1 && s[0].slen > 0) ? std::string(s[0].s, static_cast<size_t>(s[0].slen)) : std::string();
    if (host.empty()) host = "localhost";
    if (!read_port(plain[2], p, port_name, action, &err)) return finish(false);
  }

  if (kw.connect_there || kw.read_there || kw.write_there) {
    p.connect_timeout = ms_of(kw.connect_timeout);
    p.read_timeout = ms_of(kw.read_timeout);
    p.write_timeout = ms_of(kw.write_timeout);
  }

  int unit;
  if (kw.get_lun) {
    if (plain[0]->flags & (VAR_TEMPORARY | VAR_CONSTANT)) {
      KWO_MessageSyscode2(KWO_M_NOEXPR, KWO_MSG_SYSCODE_NONE, 0, action, &err, KWO_VarName(plain[0]));
      return finish(false);
    }
    unit = KWO_FileNextUnit(0, KWO_LUN_NONE, action, &err);
    if (unit == KWO_LUN_NONE) return finish(false);
  } else {
    unit = KWO_LongScalar(plain[0]);
  }
  if (!kwo_units::ensure_status(action, unit, KWO_FE_USER | KWO_FE_CLOSED, &err)) return finish(false);

  KWO_SFILE *stream = KWO_SFileOpen(unit, host.c_str(), KWO_FA_READ | KWO_FA_WRITE, flags, kw.rawio ? -1 : 8192, 0,
                                    &p, action, &err);
  if (!stream) return finish(false);
  int port = KWO_SFileGetPort(stream);
  if (!KWO_FileUnitCreate(unit, stream, kw.width, kw.get_lun, action, &err)) return finish(false);
  if (kw.get_lun) set_long(plain[0], unit);
  if (kw.port) set_long(kw.port, port);
  finish(true);
}

#define PRO(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 socket_procedures[] = {
    PRO(socket_rtn, "SOCKET", 1, 3, KWO_SYSFUN_DEF_F_KEYWORDS),
};
#undef PRO

}  // namespace

void kwo_socket_register_routines() { KWO_SysRtnAdd(socket_procedures, 0, 1); }
