// Test host of the session server: runs one script of calls on a local
// client (argument "local") or through the engine process (argument
// "proxy") and prints every callback it receives, one line each, with the
// client id as "<id>". Both runs must print the same log.
//   ips_host local|proxy DIR       the script (DIR: scratch directory)
//   ips_host engine-death          starts an engine, kills it, waits
//   ips_host calls                 routine and method calls (local only)
//   ips_host attach                proxy on descriptors 3 and 4 until they end
//   ips_host ready-work local|proxy  the host's work starts in serverReady
//   ips_host serve [N]             serves N remote clients (this program), one after the other
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "kwo/ips.h"

namespace {

// Waits for events are hang guards: they stretch with the build's time scale.
int time_scale() {
  const char *s = std::getenv("KWO_TEST_TIME_SCALE");
  int n = s ? std::atoi(s) : 1;
  return n > 0 ? n : 1;
}

std::mutex g_log_mutex;
std::atomic<int> g_ready{0};
std::atomic<int> g_stopped_at_line{-1};

void log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void log(const char *fmt, ...) {
  std::lock_guard<std::mutex> g(g_log_mutex);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

const char *s(const char *t) { return t ? t : "(null)"; }

// File names are printed without the scratch directory.
const char *base(const char *t) {
  if (!t) return "(null)";
  const char *slash = std::strrchr(t, '/');
  return slash ? slash + 1 : t;
}

void on_ready(int) { g_ready = 1; }
void on_started(int) { log("commandStarted"); }
void on_finished(int) { log("commandFinished"); }
void on_stopped(int, const char *file, const char *routine, int line, int code) {
  log("interpreterStopped %s %s %d %d", base(file), s(routine), line, code);
  if (file) g_stopped_at_line = line;
}
std::atomic<int64_t> g_record_a{0};
void on_debug_send(int id, const char *file, int line, const char *routine) {
  log("debugSend %s %d %s", base(file), line, s(routine));
  if (!file) return;
  // The debugger view at a stop: every frame and the innermost frame's variables.
  IPS_INTERPRETER_STATE *st = IPS_ClientGetInterpreterState(id);
  if (!st) return;
  for (int i = 0; i < st->frameCount; i++) {
    IPS_SCOPE_INFO &f = st->frames[i];
    log("  frame %d %s line %d changed %#x count %d", f.level, s(f.routine), f.line, f.changed, f.count);
  }
  if (st->frameCount < 1) return;
  for (IPS_VAR_INFO *r = st->frames[st->frameCount - 1].records; r; r = r->next) {
    log("  var %s type %d attr %#x changed %#x [%s]", s(r->name), r->type, r->attr, r->changed, r->valueText);
    if (r->attr & 0x04) log("  var %s container %s", s(r->name), s(r->containerName));
    if (r->name && std::strcmp(r->name, "A") == 0) g_record_a = r->id;
  }
  int n = 0;
  for (IPS_VAR_INFO *r = st->sysvarScope.records; r; r = r->next) n++;
  log("  sysvars %d listed %d", st->sysvarScope.count == n, n > 20);
}
void on_tout(int, int flags, const char *text, int count) {
  std::string t(text ? text : "", text ? strnlen(text, static_cast<size_t>(count > 0 ? count : 0)) : 0);
  log("tout %d [%s]", flags & ~0x20, t.c_str());
}
void on_show_bp(int, const char *file, int line, int code, IPS_BREAKPOINT *bp) {
  log("showBreakpoint %s %d %d enabled=%d", base(file), line, code, bp ? bp->enabled : -1);
}
std::atomic<int> g_exit_done{0};
void on_exit_done(int, int status) {
  log("exitDone %d", status);
  g_exit_done = 1;
}
void on_error(int id, int code) { log("error %d %d", id, code); }

// A notify that changes the types of both values: the interpreter's variables
// take the new values, also when the interpreter runs in an engine process.
int64_t on_notify(int, const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  log("kwoNotify %s %d %d", s(name), v1 ? v1->type : -1, v2 ? v2->type : -1);
  if (!name || std::strcmp(name, "retype") != 0 || !v1 || !v2) return 0;
  v1->type = TYP_DOUBLE;
  v1->value.d = 2.5;
  v2->type = TYP_LONG;
  v2->value.l = 99;
  return 7;
}
void reg(int id) {
  IPS_RegKWONotify(id, on_notify);
  IPS_RegServerReady(id, on_ready);
  IPS_RegCommandStarted(id, on_started);
  IPS_RegCommandFinished(id, on_finished);
  IPS_RegInterpreterStopped(id, on_stopped);
  IPS_RegDebugSend(id, on_debug_send);
  IPS_RegShowBreakpoint(id, on_show_bp);
  IPS_RegExitDone(id, on_exit_done);
  IPS_RegError(id, on_error);
  IPS_ToutPush(id, on_tout);
}

void wait_ready() {
  for (int i = 0; i < 2000 * time_scale() && !g_ready; i++) usleep(5000);
  if (!g_ready) {
    log("no serverReady");
    std::exit(2);
  }
}

void describe(const char *what, KWO_VARIABLE *v) {
  if (!v) {
    log("getVar %s: none", what);
    return;
  }
  if (v->type == TYP_STRING && !(v->flags & VAR_ARRAY))
    log("getVar %s: STRING '%s'", what, v->value.str.s ? v->value.str.s : "");
  else if (v->type == TYP_LONG && !(v->flags & VAR_ARRAY))
    log("getVar %s: LONG %d", what, v->value.l);
  else if (v->type == TYP_FLOAT && !(v->flags & VAR_ARRAY))
    log("getVar %s: FLOAT %.5f", what, v->value.f);
  else if ((v->flags & VAR_ARRAY) && v->type == TYP_INT)
    log("getVar %s: INT array of %lld, last %d", what, static_cast<long long>(v->value.arr->n_elts),
        reinterpret_cast<short *>(v->value.arr->data)[v->value.arr->n_elts - 1]);
  else
    log("getVar %s: type %d flags %d", what, v->type, v->flags & VAR_ARRAY);
}

int script(bool proxy, const char *dir) {
  std::string bpfile = std::string(dir) + "/bpt_proc.pro";
  FILE *f = std::fopen(bpfile.c_str(), "w");
  std::fprintf(f, "pro bpt_proc\n  common bpt_block, c\n  a = 1\n  b = 2\n  print, 'in bpt_proc'\nend\n");
  std::fclose(f);
  std::string cd = std::string("cd, '") + dir + "'";
  // -compile: the session compiles routines from source files.
  char *argv[] = {const_cast<char *>("host"), const_cast<char *>("-quiet"), const_cast<char *>("-compile"),
                  const_cast<char *>("-runProxy")};
  int id = IPS_Create(reg, proxy ? 4 : 3, argv);
  IPS_StartThreaded(id);
  wait_ready();
  log("ready");
  IPS_ExecuteString(id, cd.c_str(), IPS_CMDF_HIDDEN | IPS_CMDF_SYNC);
  // Execute with each flag.
  IPS_ExecuteString(id, "print, 6*7", IPS_CMDF_NOTIFY | IPS_CMDF_SYNC);
  IPS_ExecuteString(id, "x = 5 & print, 'plain'", 0);
  IPS_ExecuteString(id, "print, 'hidden'", IPS_CMDF_HIDDEN | IPS_CMDF_SYNC);
  IPS_ExecuteString(id, "print, 'replace'", IPS_CMDF_REPLACE | IPS_CMDF_SYNC);
  IPS_ExecuteString(id, "s = 'text' & arr = indgen(7)", IPS_CMDF_SYNC);
  // Variables: a plain one, a string, an array, a system variable, a missing name.
  const char *names[] = {"x", "s", "arr", "!pi", "no_such_variable"};
  for (const char *n : names) {
    KWO_VARIABLE *v = IPS_GetVar(id, n);
    describe(n, v);
    if (v) IPS_Deltmp(id, v);
  }
  // A notify's answer is written back into the variables passed.
  IPS_ExecuteString(id, "na = 1L & nb = 2 & nr = kwonotify('retype', na, nb) & print, nr, na, nb, size(na, /type), size(nb, /type)",
                    IPS_CMDF_SYNC);
  // Preferences round trip.
  char entry[] = "KWO_MORE 0";
  char *list[] = {entry};
  IPS_SetKWOPreferences(id, 1, list);
  log("pref entry unchanged: %s", entry);
  int n = 0;
  char **prefs = IPS_GetKWOPreferences(id, &n);
  for (int i = 0; prefs && i < n; i++)
    if (std::strncmp(prefs[i], "KWO_MORE ", 9) == 0) log("pref %s", prefs[i]);
  log("pref count positive: %d", n > 20);
  IPS_GetKWOPreferencesFree();
  // Breakpoint set, stop, clear.
  IPS_BREAKPOINT bp{};
  bp.file = const_cast<char *>(bpfile.c_str());
  bp.line = 4;
  IPS_UpdateBreakpoint(id, IPS_BP_SET, &bp);
  IPS_ExecuteString(id, "bpt_proc", IPS_CMDF_NOTIFY | IPS_CMDF_SYNC);
  int first_stop = g_stopped_at_line.load();
  // Edit a variable of the stopped frame through its record.
  IPS_VarUpdateValue(id, g_record_a.load(), "42");
  IPS_VarUpdateValue(id, 987654321, "13");  // no such record: nothing happens
  IPS_ExecuteString(id, "print, a", IPS_CMDF_SYNC);
  IPS_VarUpdateValue(id, g_record_a.load(), "");  // an emptied value is zero
  IPS_ExecuteString(id, "print, a", IPS_CMDF_SYNC);
  IPS_ExecuteString(id, "retall", IPS_CMDF_NOTIFY | IPS_CMDF_SYNC);
  IPS_UpdateBreakpoint(id, IPS_BP_CLEAR, &bp);
  g_stopped_at_line = -1;
  IPS_ExecuteString(id, "bpt_proc", IPS_CMDF_NOTIFY | IPS_CMDF_SYNC);
  log("stopped at line %d, then %d", first_stop, g_stopped_at_line.load());
  // Recall history: hidden statements are not in it.
  int count = 0;
  char **hist = IPS_GetRecallHistory(id, &count);
  for (int i = 0; hist && i < count; i++) {
    std::string e = hist[i] ? hist[i] : "(null)";
    size_t cut = e.find(" <!--");
    log("history %s", e.substr(0, cut).c_str());
    std::free(hist[i]);
  }
  std::free(hist);
  log("queue empty %d", IPS_IsQueueEmpty(id));
  IPS_Stop(id);
  // A proxy's stop does not wait for the engine: wait for its last event.
  for (int i = 0; i < 1000 * time_scale() && !g_exit_done; i++) usleep(5000);
  log("stopped");
  return 0;
}

// Routines that stop inside a call: a STOP, a breakpoint, a method's STOP.
void write_stopping_routines() {
  FILE *f = std::fopen("stop_fn.pro", "w");
  std::fprintf(f, "function stop_fn, x\n  stop\n  return, x * 2\nend\n");
  std::fclose(f);
  f = std::fopen("bpt_fn.pro", "w");
  std::fprintf(f, "function bpt_fn, x\n  y = x + 1\n  return, y * 2\nend\n");
  std::fclose(f);
  f = std::fopen("stop_obj__define.pro", "w");
  std::fprintf(f, "function stop_obj::halt, x\n  stop\n  return, x\nend\n"
                  "pro stop_obj__define\n  s = {stop_obj, a: 0}\nend\n");
  std::fclose(f);
}

// A call whose routine stops is abandoned there: it answers no result and
// returns only once the interpreter is done with it (the command finishes
// after the stop's report, the result slot can go at once), no frame of it
// stays behind, and the session goes on.
void stopping_calls(int id) {
  write_stopping_routines();
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return;
  IPS_ExecuteString(id, (std::string("cd, '") + cwd + "'").c_str(), IPS_CMDF_HIDDEN | IPS_CMDF_SYNC);
  IPS_ExecuteString(id, "so = obj_new('stop_obj')", IPS_CMDF_SYNC);
  KWO_VARIABLE *o = IPS_GetVar(id, "so");
  KWO_HVID oid = o ? o->value.hvid : 0;
  IPS_BREAKPOINT bp{};
  std::string bpfile = std::string(cwd) + "/bpt_fn.pro";
  bp.file = const_cast<char *>(bpfile.c_str());
  bp.line = 2;
  IPS_ExecuteString(id, "print, bpt_fn(0)", IPS_CMDF_SYNC);  // compiled, so that the breakpoint resolves
  IPS_UpdateBreakpoint(id, IPS_BP_SET, &bp);
  const struct {
    const char *name;
    bool method;
  } cases[] = {{"stop_fn", false}, {"bpt_fn", false}, {"halt", true}};
  for (const auto &c : cases) {
    log("stopping call %s", c.name);
    IPS_CallBegin(id);
    IPS_ARG args[1];
    IPS_CreateArgLong(&args[0], nullptr, 21);
    auto *slot = new KWO_VARIABLE *(nullptr);
    if (c.method) IPS_CallMethod(id, oid, c.name, 1, args, slot);
    else IPS_CallRoutine(id, c.name, 1, args, slot);
    log("stopping call %s: %s", c.name, *slot ? "result" : "no result");
    delete slot;
    IPS_CallEnd(id);
    IPS_ExecuteString(id, ".continue", IPS_CMDF_SYNC);
    IPS_ExecuteString(id, "help, /traceback", IPS_CMDF_SYNC);
  }
  log("stopping calls done");
  IPS_UpdateBreakpoint(id, IPS_BP_CLEAR, &bp);
  IPS_ExecuteString(id, "obj_destroy, so", IPS_CMDF_SYNC);
}

int calls() {
  char *argv[] = {const_cast<char *>("host"), const_cast<char *>("-quiet"), const_cast<char *>("-compile")};
  int id = IPS_Create(reg, 3, argv);
  IPS_StartThreaded(id);
  wait_ready();
  stopping_calls(id);
  IPS_CallBegin(id);
  IPS_ARG args[3];
  IPS_CreateArgString(&args[0], nullptr, "abc");
  KWO_VARIABLE *result = nullptr;
  IPS_CallRoutine(id, "strupcase", 1, args, &result);
  log("strupcase: %s", result && result->type == TYP_STRING ? result->value.str.s : "(none)");
  IPS_CallEnd(id);
  // Keywords given out of order reach the routine sorted.
  IPS_CallBegin(id);
  IPS_CreateArgLong(&args[0], nullptr, 7);
  IPS_CreateArgString(&args[1], "FORMAT", "(I4)");
  IPS_CreateArgLong(&args[2], "PRINT", 0);
  result = nullptr;
  IPS_CallRoutine(id, "STRING", 3, args, &result);
  log("string: [%s] sorted %s %s", result && result->type == TYP_STRING ? result->value.str.s : "(none)",
      args[1].keyword, args[2].keyword);
  IPS_CallEnd(id);
  IPS_ExecuteString(id, "o = list(1,2,3)", IPS_CMDF_SYNC);
  KWO_VARIABLE *o = IPS_GetVar(id, "o");
  KWO_HVID oid = o ? o->value.hvid : 0;
  IPS_CallBegin(id);
  result = nullptr;
  IPS_CallMethod(id, oid, "count", 0, args, &result);
  log("count: %d", result && result->type == TYP_LONG ? result->value.l : -1);
  IPS_CallEnd(id);
  KWO_VARIABLE *gone = IPS_GetVar(id, "IPS_NamedVar001");
  log("named variable after end: %s", gone && gone->type != TYP_UNDEFINED ? "kept" : "gone");
  // An atomic group of one host thread keeps another thread's statement out.
  IPS_AtomicLock(id, 1);
  std::thread other([id] { IPS_ExecuteString(id, "print, 'other thread'", IPS_CMDF_SYNC); });
  usleep(50000);
  IPS_ExecuteString(id, "print, 'group 1'", IPS_CMDF_SYNC);
  IPS_ExecuteString(id, "print, 'group 2'", IPS_CMDF_SYNC);
  IPS_AtomicUnlock(id);
  other.join();
  // A statement longer than the interpreter's line is refused whole; the
  // session goes on.
  std::string huge = "print, '" + std::string(40000, 'x') + "'";
  IPS_ExecuteString(id, huge.c_str(), IPS_CMDF_SYNC);
  IPS_ExecuteString(id, "print, 'still usable'", IPS_CMDF_SYNC);
  IPS_Stop(id);
  return 0;
}

int engine_death() {
  char *argv[] = {const_cast<char *>("-quiet")};
  int id = IPS_CreateRemote(reg, 1, argv);
  IPS_StartThreaded(id);
  wait_ready();
  // The engine is this process's only child.
  int engine = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (struct dirent *e = readdir(d)) {
      std::string p = std::string("/proc/self/task/") + e->d_name + "/children";
      if (FILE *f = std::fopen(p.c_str(), "r")) {
        if (std::fscanf(f, "%d", &engine) != 1) engine = 0;
        std::fclose(f);
      }
      if (engine > 0) break;
    }
    closedir(d);
  }
  log("engine found %d", engine > 1);
  kill(engine, SIGKILL);
  sleep(5 * time_scale());
  log("host still running");
  return 4;
}

// Attaches a proxy to descriptors 3 (events) and 4 (requests) and reads
// until the stream ends or breaks its protocol.
int attach() {
  char *argv[] = {const_cast<char *>("-runProxy"), const_cast<char *>("-readFile=3"),
                  const_cast<char *>("-writeFile=4")};
  int id = IPS_Create(reg, 3, argv);
  IPS_Start(id);
  log("reader ended");
  return 0;
}

// A program started by IPS_LaunchRemoteClient: attaches, runs a statement
// of the serving session and detaches.
int remote_client(int argc, char **argv) {
  int id = IPS_Create(reg, argc, argv);
  IPS_StartThreaded(id);
  wait_ready();
  IPS_ExecuteString(id, "print, 'from the remote client'", IPS_CMDF_SYNC);
  // A question of the serving session reaches this client's callback.
  IPS_ExecuteString(id, "!null = kwonotify('remote-call', 1, 2)", IPS_CMDF_SYNC);
  KWO_VARIABLE *v = IPS_GetVar(id, "served");
  describe("served", v);
  IPS_Deltmp(id, v);
  IPS_DetachRemoteClient(id);
  return 0;
}

// Serves remote clients (this program again) from a local session, one
// after the other.
int serve(const char *self, int launches) {
  char *argv[] = {const_cast<char *>("host"), const_cast<char *>("-quiet")};
  int id = IPS_Create(reg, 2, argv);
  IPS_RegClientDisconnect(id, [](int, int pid) { log("clientDisconnect %d", pid > 0); });
  IPS_StartThreaded(id);
  wait_ready();
  IPS_ExecuteString(id, "served = 17", IPS_CMDF_SYNC);
  for (int k = 0; k < launches; k++) {
    char *extra[] = {const_cast<char *>("remote")};
    int pid = IPS_LaunchRemoteClient(".", self, 1, extra);
    log("launched %d", pid > 0);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    log("remote client status %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  IPS_ExecuteString(id, "print, 'server still running'", IPS_CMDF_SYNC);
  IPS_Stop(id);
  return 0;
}

// A host that starts its work in serverReady: statements that wait and a
// variable fetch, made from the callback itself (local or through the engine).
void on_ready_work(int id) {
  IPS_ExecuteString(id, "ready_var = 11", IPS_CMDF_SYNC);
  KWO_VARIABLE *v = IPS_GetVar(id, "ready_var");
  describe("ready_var", v);
  if (v) IPS_Deltmp(id, v);
  g_ready = 1;
}
void reg_ready_work(int id) {
  IPS_RegServerReady(id, on_ready_work);
  IPS_RegExitDone(id, on_exit_done);
  IPS_ToutPush(id, on_tout);
}
int ready_work(bool proxy) {
  char *argv[] = {const_cast<char *>("host"), const_cast<char *>("-quiet"), const_cast<char *>("-runProxy")};
  int id = IPS_Create(reg_ready_work, proxy ? 3 : 2, argv);
  IPS_StartThreaded(id);
  wait_ready();
  IPS_ExecuteString(id, "print, 'after ready', ready_var", IPS_CMDF_SYNC);
  IPS_Stop(id);
  for (int i = 0; i < 1000 * time_scale() && !g_exit_done; i++) usleep(5000);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && std::strcmp(argv[1], "ready-work") == 0) return ready_work(std::strcmp(argv[2], "proxy") == 0);
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return serve(argv[0], argc >= 3 ? std::atoi(argv[2]) : 1);
  if (argc >= 2 && std::strcmp(argv[1], "-runProxy") == 0) return remote_client(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "attach") == 0) return attach();
  if (argc >= 3 && std::strcmp(argv[1], "local") == 0) return script(false, argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "proxy") == 0) return script(true, argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "calls") == 0) return calls();
  if (argc >= 2 && std::strcmp(argv[1], "engine-death") == 0) return engine_death();
  std::fprintf(stderr, "usage: ips_host local|proxy DIR | calls | engine-death\n");
  return 2;
}
