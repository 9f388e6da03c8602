// The operating-system routines: BEEP, the clipboard, GETENV, SETENV,
// GET_LOGIN_INFO, GET_KBRD, SYSTIME, WAIT, WATCHDOG and the port I/O
// routines that this system does not have.
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kwo.h"
#include "kwo/winloop.h"
#include "kwo/osrtn.h"
#include "files/os_rtn_int.h"
#include "runtime/optional_services.h"
#include "wintoolkit/gview_dnd.h"

namespace {

using KwFree = KWO_KWFreeGuard;

// The elements of a string variable (REQSTR otherwise).
std::vector<std::string> string_elements(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &n, &data, 0);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (KWO_MEMINT i = 0; i < n; i++) out.emplace_back(s[i].slen > 0 ? std::string(s[i].s, static_cast<size_t>(s[i].slen)) : std::string());
  return out;
}

// A string result with the shape of `like` (a scalar for a scalar).
KWO_VARIABLE *string_result(KWO_VARIABLE *like, const std::vector<std::string> &vals) {
  if (!(like->flags & VAR_ARRAY)) return KWO_StrToSTRING(vals.empty() ? "" : vals[0].c_str());
  KWO_VARIABLE *res = nullptr;
  KWO_ARRAY *a = like->value.arr;
  char *data = KWO_MakeTempArray(TYP_STRING, a->n_dim, a->dim, 1, &res);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  for (size_t i = 0; i < vals.size(); i++)
    if (!vals[i].empty()) KWO_StrStore(&s[i], vals[i].c_str());
  return res;
}

// A string vector (the empty string for none).
KWO_VARIABLE *string_vector(const std::vector<std::string> &vals) {
  if (vals.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *res = nullptr;
  char *data = KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(vals.size()), 1, &res);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  for (size_t i = 0; i < vals.size(); i++)
    if (!vals[i].empty()) KWO_StrStore(&s[i], vals[i].c_str());
  return res;
}

// ---------------------------------------------------------------- BEEP

void beep(int, KWO_VARIABLE *[], char *) {
  if (KWO_UicbHaveRingBell()) {
    KWO_UicbRingBell();
  } else if (isatty(STDOUT_FILENO)) {
    std::fflush(stdout);
    (void)!write(STDOUT_FILENO, "\a", 1);
  }
}

// ---------------------------------------------------------------- clipboard

// The desktop's clipboard while a display is open, else the process's own.
std::string clipboard_text() {
  const KWO_GUI_CLIPBOARD *desk = KWO_GuiClipboard();
  const char *text = nullptr;
  KWO_MEMINT n = 0;
  if (desk && desk->get_text(&text, &n)) return text ? std::string(text, static_cast<size_t>(n)) : std::string();
  return KWO_ClipboardGetText();
}

KWO_VARIABLE *clipboard_get_lines() {
  std::string text = clipboard_text();
  if (text.empty()) return KWO_StrToSTRING("");
  // Lines end at LF or CR LF; empty lines stay.
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = nl;
    if (end > start && text[end - 1] == '\r') end--;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  KWO_VARIABLE *res = nullptr;
  char *data = KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(lines.size()), 1, &res);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  for (size_t i = 0; i < lines.size(); i++)
    if (!lines[i].empty()) KWO_StrStore(&s[i], lines[i].c_str());
  return res;
}

void clipboard_set_text(KWO_VARIABLE *v) {
  std::vector<std::string> el = string_elements(v);
  // Other programs on the desktop end lines with LF alone.
  const KWO_GUI_CLIPBOARD *desk = KWO_GuiClipboard();
  std::string joined;
  for (size_t i = 0; i < el.size(); i++) {
    if (i) joined += desk ? "\n" : "\r\n";
    joined += el[i];
  }
  KWO_ClipboardSetText(joined.c_str());
  if (desk) desk->set_text(joined.data(), static_cast<KWO_MEMINT>(joined.size()));
}

KWO_VARIABLE *clipboard_get(int, KWO_VARIABLE *[], char *) { return clipboard_get_lines(); }
KWO_VARIABLE *clipboard_get_method(int, KWO_VARIABLE *[], char *) { return clipboard_get_lines(); }
void clipboard_set(int, KWO_VARIABLE *argv[], char *) { clipboard_set_text(argv[0]); }
void clipboard_set_method(int, KWO_VARIABLE *argv[], char *) { clipboard_set_text(argv[1]); }

// ---------------------------------------------------------------- GETENV / SETENV

KWO_VARIABLE *getenv_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int environment;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ENVIRONMENT", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(environment)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree f{&kw.free_required};
  if ((n == 1) == (kw.environment != 0)) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  if (kw.environment) {
    int count = 0;
    char **env = KWO_OSGetEnviron(&count);
    std::vector<std::string> vals;
    for (int i = 0; i < count; i++) vals.emplace_back(env[i]);
    return string_vector(vals);
  }
  std::vector<std::string> names = string_elements(plain[0]);
  std::vector<std::string> vals;
  char buf[KWO_PATH_BUFSIZE];
  for (const std::string &name : names) {
    const char *v = KWO_OSGetEnv(name.c_str(), buf, 1);
    vals.emplace_back(v ? v : "");
  }
  return string_result(plain[0], vals);
}

void setenv_rtn(int, KWO_VARIABLE *argv[], char *) {
  for (const std::string &t : string_elements(argv[0]))
    if (!t.empty()) KWO_OSSetEnvInternal(t.c_str(), static_cast<int>(t.size()), MSG_LONGJMP);
}

// ---------------------------------------------------------------- GET_LOGIN_INFO

KWO_VARIABLE *get_login_info(int, KWO_VARIABLE *[], char *) {
  KWO_USER_INFO info;
  KWO_GetUserInfo(&info);
  char n_machine[] = "MACHINE_NAME", n_user[] = "USER_NAME";
  KWO_TAGDEF defs[3];
  std::memset(defs, 0, sizeof defs);
  defs[0].name = n_machine;
  defs[0].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_STRING));
  defs[1].name = n_user;
  defs[1].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_STRING));
  KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, defs);
  KWO_VARIABLE *res = nullptr;
  char *data = KWO_MakeTempStructVector(def, 1, &res, 1);
  KWO_MEMINT off0 = KWO_StructTagInfoByIndex(def, 0, MSG_LONGJMP, nullptr);
  KWO_MEMINT off1 = KWO_StructTagInfoByIndex(def, 1, MSG_LONGJMP, nullptr);
  KWO_StrStore(reinterpret_cast<KWO_STRING *>(data + off0), info.host_name);
  KWO_StrStore(reinterpret_cast<KWO_STRING *>(data + off1), info.login_name);
  return res;
}

// ---------------------------------------------------------------- GET_KBRD

// Key names of the common terminal escape sequences.
struct KeySeq {
  const char *seq;
  const char *name;
};
const KeySeq kKeySeqs[] = {{"\033[A", "UP"},    {"\033[B", "DOWN"},  {"\033[C", "RIGHT"}, {"\033[D", "LEFT"},
                           {"\033[H", "HOME"},  {"\033[F", "END"},   {"\033[1~", "HOME"}, {"\033[4~", "END"},
                           {"\033[2~", "INS"},  {"\033[3~", "DEL"},  {"\033[5~", "PGUP"}, {"\033[6~", "PGDN"},
                           {"\033OP", "F1"},    {"\033OQ", "F2"},    {"\033OR", "F3"},    {"\033OS", "F4"},
                           {"\033", "ESC"}};

// The console's keyboard when no host has registered one: the terminal on
// standard input, read without echo or line editing. Nothing is read when
// standard input is not a terminal (it may carry the program itself).
void terminal_getkbrd(int wait, int mode, char *buf) {
  buf[0] = '\0';
  if (!isatty(STDIN_FILENO)) return;
  struct termios old_t;
  if (tcgetattr(STDIN_FILENO, &old_t) != 0) return;
  struct termios raw = old_t;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = wait ? 1 : 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  std::string got;
  char c;
  if (read(STDIN_FILENO, &c, 1) == 1) {
    got += c;
    if (c == '\033' && mode) {
      // The rest of an escape sequence arrives at once.
      struct pollfd p = {STDIN_FILENO, POLLIN, 0};
      while (got.size() < 31 && poll(&p, 1, 20) == 1 && read(STDIN_FILENO, &c, 1) == 1) got += c;
    }
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &old_t);
  if (mode == 2 && !got.empty() && got[0] == '\033') {
    for (const KeySeq &k : kKeySeqs)
      if (got == k.seq) {
        got = k.name;
        break;
      }
  }
  std::snprintf(buf, 32, "%s", got.c_str());
}

KWO_VARIABLE *get_kbrd(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int escape;
    int key_name;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ESCAPE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(escape)},
      {"KEY_NAME", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(key_name)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree f{&kw.free_required};
  if (kw.escape && kw.key_name) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  kwo_os_flush_graphics();
  int wait = n == 0 || KWO_LongScalar(plain[0]) != 0;
  int mode = kw.key_name ? 2 : kw.escape ? 1 : 0;
  if (wait) KWO_UicbYield(0);
  char buf[64];
  buf[0] = '\0';
  KWO_UICB_GETKBRD host = KWO_UicbRegGetKbrd(nullptr);
  KWO_UicbRegGetKbrd(host);
  if (host)
    KWO_UicbGetKbrd(wait, mode, buf);
  else
    terminal_getkbrd(wait, mode, buf);
  buf[sizeof buf - 1] = '\0';
  return KWO_StrToSTRING(buf);
}

// ---------------------------------------------------------------- SYSTIME

const char *const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The three process times from the clock or from a given DOUBLE array.
void process_times(KWO_VARIABLE *given, double v[3]) {
  v[0] = v[1] = v[2] = 0;
  if (!given) {
    KWO_OSProcessTimes(&v[0], &v[1], &v[2], MSG_LONGJMP, nullptr);
    return;
  }
  KWO_VARIABLE *d = KWO_VarConvertIfNeeded(given, TYP_DOUBLE);
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(d, &n, &data, 0);
  for (KWO_MEMINT i = 0; i < n && i < 3; i++) std::memcpy(&v[i], data + i * 8, 8);
  if (d != given) KWO_Deltmp(d);
}

KWO_VARIABLE *systime(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int elapsed_there;
    double elapsed;
    int julian;
    int modified;
    int process;
    int seconds;
    int utc;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ELAPSED", TYP_DOUBLE, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(KWO_KW_OFFSETOF(elapsed_there)), KWO_KW_OFFSETOF(elapsed)},
      {"JULIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(julian)},
      {"MODIFIED", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(modified)},
      {"PROCESS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(process)},
      {"SECONDS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(seconds)},
      {"UTC", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(utc)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree f{&kw.free_required};
  int mode = 0;
  if (kw.seconds) mode |= 1;
  if (kw.julian) mode |= 3;
  if (kw.process) mode |= 4;
  if (kw.modified) mode = 3;
  if (n == 2 && mode == 3) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  // A true first argument asks for seconds (the bit is ORed in so that it
  // agrees with /SECONDS given as well).
  if (n >= 1 && KWO_LongScalar(plain[0]) != 0) mode |= 1;
  double t;
  if (kw.elapsed_there)
    t = kw.elapsed;
  else if (n == 2 && (mode & 4) == 0)
    t = KWO_DoubleScalar(plain[1]);
  else
    t = KWO_OSGetDtime(0);
  char text[32];
  switch (mode) {
    case 0:
      return KWO_StrToSTRING(KWO_OSFormatTime(t, kw.utc, text));
    case 1:
      return KWO_GettmpDouble(t);
    case 3: {
      KWO_OSFormatTime(t, kw.utc, text);
      KWO_CALDATE date{};
      int month = -1;
      for (int i = 0; i < 12; i++)
        if (strncasecmp(text + 4, kMonths[i], 3) == 0) month = i + 1;
      int day = 0, hour = 0, minute = 0, second = 0, year = 0;
      errno = 0;
      if (month < 0 || std::sscanf(text + 8, "%2d %2d:%2d:%2d", &day, &hour, &minute, &second) != 4 ||
          std::sscanf(text + 20, "%4d", &year) != 1) {
        KWO_MessageErrno(KWO_M_CAL_CNTGETJULTIME, errno, MSG_RET);
        return KWO_GettmpDouble(0.0);
      }
      date.year = year;
      date.month = month;
      date.day = day;
      date.hour = hour;
      date.minute = minute;
      date.second = second + (std::isfinite(t) ? t - std::trunc(t) : 0.0);
      return KWO_GettmpDouble(KWO_CalendarToJulianSys(&date, kw.modified ? 1 : 0));
    }
    case 4: {
      double v[3];
      process_times(n == 2 ? plain[1] : nullptr, v);
      char buf[256];
      std::snprintf(buf, sizeof buf, "real(%f) user(%f) system(%f)", v[0], v[1], v[2]);
      return KWO_StrToSTRING(buf);
    }
    case 5: {
      if (n == 2) {
        KWO_VARIABLE *res = KWO_Gettmp();
        KWO_VarCopy(plain[1], res);
        return res;
      }
      double v[3];
      process_times(nullptr, v);
      KWO_VARIABLE *res = nullptr;
      char *data = KWO_MakeTempVector(TYP_DOUBLE, 3, 0, &res);
      std::memcpy(data, v, sizeof v);
      return res;
    }
    default:
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected case in KWO_Time()");
      return nullptr;
  }
}

// ---------------------------------------------------------------- WAIT

void wait_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  double secs = 0.05;
  if (argc > 0) {
    kwo_os_flush_graphics();
    secs = KWO_DoubleScalar(argv[0]);
    if (secs < 0 || std::isnan(secs)) KWO_Message(KWO_M_CNTWAITNEG, MSG_LONGJMP, KWO_VarName(argv[0]));
  }
  KWO_Wait(secs);
}

// ---------------------------------------------------------------- port I/O

KWO_VARIABLE *port_in(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_FACILITY_UNAVAILABLE, MSG_LONGJMP);
  return nullptr;
}
void port_out(int, KWO_VARIABLE *[], char *) { KWO_Message(KWO_M_FACILITY_UNAVAILABLE, MSG_LONGJMP); }

#define FUN(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 os_functions[] = {
    FUN(clipboard_get, "CLIPBOARD_GET", 0, 0, 0),
    FUN(clipboard_get_method, "CLIPBOARD::GET", 1, 1, KWO_SYSFUN_DEF_F_STATIC),
    FUN(get_kbrd, "GET_KBRD", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(get_login_info, "GET_LOGIN_INFO", 0, 0, 0),
    FUN(getenv_rtn, "GETENV", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS),
    FUN(port_in, "INP", 1, 9, KWO_SYSFUN_DEF_F_OBSOLETE),
    FUN(port_in, "INPW", 1, 9, KWO_SYSFUN_DEF_F_OBSOLETE),
    FUN(systime, "SYSTIME", 0, 2, KWO_SYSFUN_DEF_F_KEYWORDS),
};
KWO_SYSFUN_DEF2 os_procedures[] = {
    FUN(beep, "BEEP", 0, 0, 0),
    FUN(clipboard_set, "CLIPBOARD_SET", 1, 1, 0),
    FUN(clipboard_set_method, "CLIPBOARD::SET", 2, 2, KWO_SYSFUN_DEF_F_STATIC),
    FUN(port_out, "OUTP", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
    FUN(port_out, "OUTPW", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
    FUN(setenv_rtn, "SETENV", 1, 1, 0),
    FUN(wait_rtn, "WAIT", 0, 1, 0),
};
#undef FUN

bool g_watchdog_started = false;

}  // namespace

// Pending graphics output is drawn before the process waits.
void kwo_os_flush_graphics() {
  if (KWO_GraphicsFlushPending) KWO_GraphicsFlushPending(0);
}

void kwo_os_register_routines() {
  KWO_SysRtnAdd(os_functions, 1, static_cast<int>(sizeof os_functions / sizeof os_functions[0]));
  KWO_SysRtnAdd(os_procedures, 0, static_cast<int>(sizeof os_procedures / sizeof os_procedures[0]));
}

// Waits on the event loop (windows repaint, widget timeouts fire) until the
// time is up or an interrupt is requested; what was printed shows first.
void KWO_Wait(double secs) {
  KWO_ToutFlush();
  KWO_LoopWaitSeconds(secs);
}

extern "C" void KWO_Watchdog(int, KWO_VARIABLE *argv[], char *) {
  KWO_LONG n = KWO_LongScalar(argv[0]);
  if (g_watchdog_started || n <= 0) return;
  g_watchdog_started = true;
  char text[128];
  std::snprintf(text, sizeof text, "KWO will terminate in %d seconds if normal exit does not occur.", static_cast<int>(n));
  KWO_Message(KWO_M_GENERIC, MSG_INFO, text);
  std::thread([n]() {
    struct timespec ts = {static_cast<time_t>(n), 0};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
    _exit(1);
  }).detach();
}
