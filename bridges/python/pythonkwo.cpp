// The Python extension module: a Python program starts an interpreter
// session in its own process through the session server, runs statements,
// calls language routines and methods, and reads and writes variables. The
// interpreter runs on a thread of its own; Python calls come on Python
// threads. Around every session-server call that waits the GIL is released
// (the interpreter thread takes it to write output); variables and heap
// counts are reached under the session's atomic lock, with the calling
// thread standing in as the interpreter's main thread meanwhile, so that an
// error of the core unwinds to this module instead of being downgraded.
// When the process's session server already has a client (Python embedded
// in a running session), the module attaches to it. A Python callback that
// the interpreter runs (on its own thread) reaches the session directly.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kwo.h"
#include "kwo/ips.h"
#include "pyconvert.h"

#define KWO_CAT2(a, b) a##b
#define KWO_CAT(a, b) KWO_CAT2(a, b)
#define KWO_STR2(x) #x
#define KWO_STR(x) KWO_STR2(x)

using kwopy::PYTHON_CONTEXT;
using kwopy::Ref;
using kwopy::Tmp;

namespace {

enum RunState { NOT_STARTED = 0, READY = 2, RUNNING = 3, EXITED = 4 };

int g_client = -1;
std::atomic<int> g_run_state{NOT_STARTED};
bool g_attached = false;
std::mutex g_mutex;
std::condition_variable g_cv;
bool g_thread_ended = false;
std::string g_error;  // the first error of the running command's lines (g_mutex)
bool g_compile_failed = false;  // a line of it did not compile (g_mutex)
std::thread::id g_interp_thread;  // the thread the started session runs on
pid_t g_owner_pid = 0;            // the process that started or attached the session

// ------------------------------------------------------------ callbacks

struct Gil {
  PyGILState_STATE s;
  Gil() : s(PyGILState_Ensure()) {}
  ~Gil() { PyGILState_Release(s); }
};

// The GIL given up for a stretch of work that needs no Python (also when an
// error of the core unwinds through it).
struct NoGil {
  PyThreadState *s;
  NoGil() : s(PyEval_SaveThread()) {}
  ~NoGil() { PyEval_RestoreThread(s); }
  NoGil(const NoGil &) = delete;
  NoGil &operator=(const NoGil &) = delete;
};

void write_stdout(const std::string &text) {
  Gil gil;
  PySys_FormatStdout("%s", text.c_str());
  PyErr_Clear();
}

void on_ready(int) {
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_run_state.load() == NOT_STARTED) g_run_state = READY;
  g_cv.notify_all();
}

void on_exit_done(int, int) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_run_state = EXITED;
  g_cv.notify_all();
}

void on_modal(int id, const char *, const char *text, int, int) {
  if (id != g_client) return;
  write_stdout(std::string(text ? text : "") + "\n");
}

void on_tout(int id, int flags, const char *text, int len) {
  if (id != g_client) return;
  std::string s(text ? text : "", text && len > 0 ? static_cast<size_t>(len) : 0);
  if (flags & 4) write_stdout(s + "\n");
  else if (!s.empty()) write_stdout(s);
}

// The first error of a command's lines is the one raised.
void on_runtime_error(int id, const char *text) {
  if (id != g_client) return;
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_error.empty()) g_error = text ? text : "";
}

// A statement that does not compile reaches no runtime error. The compiler
// tells where the error is before it issues the error's text, so the text
// is taken once the line is done (take_compile_error).
void on_compile_error(int id, const char *, int, int, int start) {
  if (id != g_client || !start) return;
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_error.empty()) g_compile_failed = true;
}

// After a line has been taken by the interpreter: the text of the compile
// error it reported, the interpreter's last error.
void take_compile_error() {
  std::lock_guard<std::mutex> g(g_mutex);
  if (!g_compile_failed) return;
  g_compile_failed = false;
  KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
  if (g_error.empty()) g_error = es && es->msg[0] ? es->msg : "Syntax error.";
}

int64_t on_notify(int id, const char *name, KWO_VARIABLE *, KWO_VARIABLE *);

void register_callbacks(int id) {
  IPS_RegServerReady(id, on_ready);
  IPS_RegExitDone(id, on_exit_done);
  IPS_RegModalMsg(id, on_modal);
  IPS_RegRuntimeError(id, on_runtime_error);
  IPS_RegShowCompileErr(id, on_compile_error);
  IPS_ToutPush(id, on_tout);
  IPS_RegKWONotify(id, on_notify);
}

// ------------------------------------------------------------ method frame

PyObject *raise(const char *text) {
  PyErr_SetString(PyExc_Exception, text);
  return nullptr;
}

// Run state 3 while a method runs, back to 2 afterwards (unless the
// interpreter exited meanwhile).
struct Running {
  bool ok;
  Running() : ok(g_run_state.load() != EXITED) {
    if (ok && g_run_state.load() == READY) g_run_state = RUNNING;
  }
  ~Running() {
    int s = RUNNING;
    g_run_state.compare_exchange_strong(s, READY);
  }
};

// A forked child holds a copy of the session without its interpreter
// thread: nothing it asks would ever be answered.
bool forked_child() { return g_owner_pid != 0 && getpid() != g_owner_pid; }

PyObject *raise_forked() {
  return raise("KWO was initialized in the parent process and cannot be used in a forked child "
               "(start child processes with the 'spawn' method).");
}

// Python code that the interpreter runs (a callback of a statement) is on the
// interpreter's own thread, which cannot wait for itself.
bool on_interpreter_thread() { return g_attached || std::this_thread::get_id() == g_interp_thread; }

bool ready_or_raise(Running &r) {
  if (forked_child()) {
    raise_forked();
    return false;
  }
  if (!r.ok) {
    raise("KWO has exited.");
    return false;
  }
  if (g_client < 0 && !g_attached) {
    raise("KWO is not initialized.");
    return false;
  }
  return true;
}

// ------------------------------------------------------------ turns and Ctrl+C

// Python threads take turns in the interpreter: one statement, call or
// variable access at a time. Ctrl+C belongs to Python's main thread: while
// it waits for its turn, Ctrl+C gives the wait up (its work never runs);
// while its own work runs, Ctrl+C makes the interpreter's interrupt request,
// as Ctrl+C at the prompt does. The work of another thread is never
// interrupted by it. Python's own handler runs once the main thread has its
// GIL back, and raises KeyboardInterrupt.
std::mutex g_turn_mutex;
std::condition_variable g_turn_cv;
bool g_turn_taken = false;
volatile sig_atomic_t g_main_turn = 0;  // the main thread's interruptible work holds the turn
volatile sig_atomic_t g_sigint = 0;

void on_sigint(int) {
  g_sigint = 1;
  if (g_main_turn) {
    KWO_ExecRequest = KWO_REQ_INTERRUPT;
    KWO_InterpRunState = KWO_RUN_INTERRUPT;
  }
}

// SIGINT belongs to this module while Python's main thread waits, when
// Python handles it (not when it is ignored or left to its default action).
struct InterruptWindow {
  struct sigaction saved {};
  bool armed = false;
  InterruptWindow() {
    if (!_PyOS_IsMainThread() || sigaction(SIGINT, nullptr, &saved) != 0) return;
    if (!(saved.sa_flags & SA_SIGINFO) && (saved.sa_handler == SIG_DFL || saved.sa_handler == SIG_IGN)) return;
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    g_sigint = 0;
    armed = sigaction(SIGINT, &sa, nullptr) == 0;
  }
  // Gives SIGINT back to Python (with the GIL held) and hands it a Ctrl+C
  // that came: false when its handler raised (KeyboardInterrupt, which
  // replaces the error of the work it interrupted).
  bool close() {
    if (!armed) return true;
    sigaction(SIGINT, &saved, nullptr);
    armed = false;
    if (!g_sigint) return true;
    g_sigint = 0;
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_SetInterruptEx(SIGINT);
    if (PyErr_CheckSignals() == 0) {
      PyErr_Restore(type, value, tb);
      return true;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return false;
  }
  ~InterruptWindow() {
    if (armed) sigaction(SIGINT, &saved, nullptr);
  }
  InterruptWindow(const InterruptWindow &) = delete;
  InterruptWindow &operator=(const InterruptWindow &) = delete;
};

// The calling thread's turn, taken with the GIL released. With Ctrl+C armed
// (the main thread), a Ctrl+C while it waits gives the wait up (held stays
// false); with interruptible set, one while the turn is held interrupts the
// work.
struct Turn {
  bool held = false;
  Turn(bool armed, bool interruptible) {
    std::unique_lock<std::mutex> l(g_turn_mutex);
    while (g_turn_taken) {
      if (armed && g_sigint) return;
      g_turn_cv.wait_for(l, std::chrono::milliseconds(20));
    }
    g_turn_taken = true;
    held = true;
    if (armed && interruptible) g_main_turn = 1;
  }
  ~Turn() {
    if (!held) return;
    {
      std::lock_guard<std::mutex> l(g_turn_mutex);
      g_turn_taken = false;
      g_main_turn = 0;
    }
    g_turn_cv.notify_all();
  }
  Turn(const Turn &) = delete;
  Turn &operator=(const Turn &) = delete;
};

// Runs work (without the GIL) in the calling thread's turn. Answers false
// when Ctrl+C raised KeyboardInterrupt (before the work ran, or while it
// ran); after is called with the GIL back, before Python's handler runs.
bool in_turn(bool interruptible, const std::function<void()> &work, const std::function<void()> &after) {
  bool ran = false;
  {
    InterruptWindow window;
    Py_BEGIN_ALLOW_THREADS {
      Turn turn(window.armed, interruptible);
      if (turn.held) {
        work();
        ran = true;
      }
    }
    Py_END_ALLOW_THREADS
    if (ran) after();
    if (!window.close()) return false;
  }
  if (!ran) {
    // Python's handler did not raise: the work still runs.
    Py_BEGIN_ALLOW_THREADS {
      Turn turn(false, false);
      work();
    }
    Py_END_ALLOW_THREADS
    after();
  }
  return true;
}

// Work on the interpreter's own thread. A Python method hands its work to
// the thread the interpreter runs on, inside a hidden statement (a
// notification the session server passes to this module), and waits with
// the GIL released; the work takes the GIL there. So the core is only ever
// run by its own thread (a Python thread running it beside the interpreter's
// executive could compile a class file while the executive reads input), and
// output written meanwhile takes the GIL without waiting on the caller. A
// Python error the work leaves is carried back to the calling thread.
// Attached, the caller is the interpreter's thread already: the work runs at
// once.
std::function<void()> *g_work = nullptr;  // the work of the thread holding the turn

const char *work_marker() { return "PYTHONKWO" KWO_STR(KWO_PYTHON_TAG); }

int64_t on_notify(int id, const char *name, KWO_VARIABLE *, KWO_VARIABLE *) {
  if (id != g_client || !name || std::strcmp(name, work_marker()) != 0 || !g_work) return 0;
  (*g_work)();
  return 1;
}

void set_core_error();

// Runs body on the interpreter's thread; false when the session took no more
// work or Ctrl+C raised KeyboardInterrupt (a Python error is set then). With
// interruptible set, Ctrl+C interrupts the work as at the prompt.
bool on_interpreter(const std::function<void()> &body, bool interruptible = false) {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  bool ran = false;
  const bool direct = on_interpreter_thread();
  std::function<void()> work = [&] {
    Gil gil;
    ran = true;
    try {
      body();
    } catch (...) {
      set_core_error();
    }
    if (!direct) PyErr_Fetch(&type, &value, &tb);
  };
  if (direct) {
    work();
    return true;
  }
  const std::string stmt = std::string("!null = kwonotify('") + work_marker() + "')";
  const int id = g_client;
  const bool turned = in_turn(
      interruptible,
      [&] {
        g_work = &work;
        IPS_ExecuteString(id, stmt.c_str(), IPS_CMDF_HIDDEN | IPS_CMDF_SYNC);
        g_work = nullptr;
      },
      [&] {
        if (type) PyErr_Restore(type, value, tb);
        type = value = tb = nullptr;
      });
  if (!turned) return false;
  if (!ran && !PyErr_Occurred()) raise("KWO has exited.");
  return ran;
}

// A failure of the core (a message that long-jumped) as a Python error.
void set_core_error() {
  if (PyErr_Occurred()) return;
  KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
  PyErr_SetString(PyExc_RuntimeError, es && es->msg[0] ? es->msg : "KWO error");
}

// The variable of a name at the level this module works at.
KWO_VARIABLE *find_variable(const std::string &name, bool create) {
  if (g_attached) return KWO_FindNamedVariableLevel(name.c_str(), create ? 1 : 0, 0);
  return KWO_GetVarAddr1(name.c_str(), create ? 1 : 0);
}

// The system variable of a name that begins with "!", as a temporary. A
// name without the "!" never means a system variable (x is the variable X
// of the main level, not !X).
KWO_VARIABLE *system_variable(const std::string &name) {
  if (name.empty() || name[0] != '!') return nullptr;
  std::string up = name;
  for (char &c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  KWO_IDENT *id = KWO_IdentHash(up.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  KWO_SYSVAR *rec = id ? KWO_SysvarLookup(id) : nullptr;
  return rec ? KWO_SysvarGet(rec) : nullptr;
}

bool defined(const KWO_VARIABLE *v) { return v && (v->type != TYP_UNDEFINED || (v->flags & VAR_NULL)); }

bool valid_name(const std::string &n) {
  if (n.empty() || n.size() > 1000) return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '!')) return false;
  return true;
}

// ------------------------------------------------------------ methods

// The installation folder is the one above the core library's folder (the
// interpreter would take the one above the program, here Python's), unless
// KWO_DIR names it.
void set_installation_dir() {
  if (std::getenv("KWO_DIR")) return;
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&KWO_Initialize), &info) || !info.dli_fname) return;
  std::string lib = info.dli_fname;
  size_t slash = lib.rfind('/');
  if (slash == std::string::npos) return;
  std::string dir = lib.substr(0, slash);
  slash = dir.rfind('/');
  if (slash == std::string::npos) return;
  setenv("KWO_DIR", slash == 0 ? "/" : dir.substr(0, slash).c_str(), 0);
}

PyObject *m_initialize(PyObject *, PyObject *args) {
  if (PyTuple_GET_SIZE(args) != 0) return raise("Incorrect number of arguments.");
  if (forked_child()) return raise_forked();
  if (g_run_state.load() == EXITED) return raise("KWO has exited.");
  if (g_client >= 0 || g_attached) Py_RETURN_NONE;
  int existing = IPS_GetClientID();
  if (existing >= 0) {
    g_client = existing;
    g_attached = true;
    g_run_state = READY;
    g_owner_pid = getpid();
  } else {
    if (KWO_ThreadMainId() != 0)
      return raise("KWO is running in this process without a session server to attach to");
    set_installation_dir();
    int argc = 0;
    char **argv = nullptr;
    IPS_AddArg(&argc, &argv, "%s", "-compile");
    IPS_AddArg(&argc, &argv, "%s", "-keepWorkingDir");  // the host's relative paths stay valid
    g_client = IPS_Create(register_callbacks, argc, argv);
    IPS_FreeArgs(argc, argv);
    g_owner_pid = getpid();
    // The session thread marks its end, so that a start that fails before
    // the session is ready ends the wait.
    int id = g_client;
    std::thread session([id] {
      IPS_Start(id);
      std::lock_guard<std::mutex> g(g_mutex);
      g_thread_ended = true;
      g_cv.notify_all();
    });
    g_interp_thread = session.get_id();
    session.detach();
    bool failed = false;
    Py_BEGIN_ALLOW_THREADS {
      std::unique_lock<std::mutex> l(g_mutex);
      g_cv.wait(l, [] { return g_run_state.load() != NOT_STARTED || g_thread_ended; });
      failed = g_run_state.load() == NOT_STARTED;
    }
    Py_END_ALLOW_THREADS
    if (failed) {
      g_run_state = EXITED;
      return raise("KWO initialization failed.");
    }
  }
  if (g_run_state.load() == READY && kwopy::ImportNumPy() < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject *m_cleanup(PyObject *, PyObject *) {
  if (forked_child()) Py_RETURN_NONE;  // the session is the parent's to stop
  if (g_client >= 0 && !g_attached) {
    int id = g_client;
    Py_BEGIN_ALLOW_THREADS
    IPS_Stop(id);
    Py_END_ALLOW_THREADS
  }
  g_client = -1;
  g_attached = false;
  Py_RETURN_NONE;
}

// The lines of a command (LF, CR LF or a lone CR end one; a line end at the
// very end starts no further line), or an error text when one is longer
// than the interpreter takes.
std::vector<std::string> command_lines(const char *command, std::string *error) {
  std::vector<std::string> lines;
  std::string line;
  for (const char *p = command;; ++p) {
    if (*p == '\0' || *p == '\n' || *p == '\r') {
      if (*p || !line.empty() || lines.empty()) lines.push_back(line);
      line.clear();
      if (!*p) break;
      if (*p == '\r' && p[1] == '\n') ++p;
      if (!p[1]) break;
    } else {
      line.push_back(*p);
    }
  }
  const size_t max = KWO_CMDBUF_SIZE;  // the executive's line buffer
  for (const std::string &l : lines) {
    if (l.size() > max) {
      *error = "Statement of " + std::to_string(l.size()) + " characters refused: a line holds at most " +
               std::to_string(max) + " characters.";
      break;
    }
  }
  return lines;
}

// Runs a command and waits for it: each of its lines is a statement, as if
// typed at the prompt one after the other (a line ending in "$" goes on in
// the next). The first error of the lines is raised with the interpreter's
// text; a line too long for the interpreter is refused before any runs.
// From a callback of a running statement (or attached), the lines are
// queued to run after the statement that called Python.
PyObject *m_execute(PyObject *, PyObject *args, PyObject *kwargs) {
  Running run;
  if (!ready_or_raise(run)) return nullptr;
  static const char *names[] = {"command", "silent", nullptr};
  const char *command = nullptr;
  int silent = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|i", const_cast<char **>(names), &command, &silent)) {
    PyErr_Clear();
    return raise("Unable to parse arguments.");
  }
  std::string refused;
  const std::vector<std::string> lines = command_lines(command, &refused);
  if (!refused.empty()) return raise(refused.c_str());
  const int flags = silent ? IPS_CMDF_HIDDEN : 0;
  if (on_interpreter_thread()) {
    // The interpreter is busy with the statement that called Python: these
    // are queued behind it (waiting for them would wait for ourselves).
    for (const std::string &l : lines) IPS_ExecuteString(g_client, l.c_str(), flags);
    Py_RETURN_NONE;
  }
  const int id = g_client;
  std::string error;
  const bool done = in_turn(
      true,
      [&] {
        {
          std::lock_guard<std::mutex> g(g_mutex);
          g_error.clear();
          g_compile_failed = false;
        }
        // Each line, then an empty command, which the interpreter takes when
        // it reads its next line: whatever the line printed (the lines after
        // an error or a stop too) is out before the call returns, and the
        // text of a compile error it reported is known.
        for (const std::string &l : lines) {
          IPS_ExecuteString(id, l.c_str(), flags);
          IPS_ExecuteString(id, nullptr, IPS_CMDF_SYNC);
          take_compile_error();
        }
        std::lock_guard<std::mutex> g(g_mutex);
        error.swap(g_error);
      },
      [] {});
  if (!done) return nullptr;
  if (!error.empty()) return raise(error.c_str());
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

// The name of a result for messages, or null.
PyObject *convert_result(KWO_VARIABLE *v) {
  if (!v || (v->type == TYP_UNDEFINED && !(v->flags & VAR_NULL)) || (v->flags & VAR_NULL)) {
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
  }
  const char *name = KWO_VarName(v);
  auto fail = [&](const char *text) -> PyObject * {
    if (name && *name) PyErr_Format(PyExc_RuntimeError, "%s: %s", text, name);
    else PyErr_SetString(PyExc_RuntimeError, text);
    return nullptr;
  };
  switch (v->type) {
    case TYP_POINTER: return fail("Type POINTER is not supported");
    case TYP_STRING: case TYP_STRUCT: case TYP_OBJREF:
    case TYP_BYTE: case TYP_INT: case TYP_UINT: case TYP_LONG: case TYP_ULONG: case TYP_LONG64:
    case TYP_ULONG64: case TYP_FLOAT: case TYP_DOUBLE: case TYP_COMPLEX: case TYP_DCOMPLEX:
      return kwopy::ConvertKWOToPython(PYTHON_CONTEXT, v, kwopy::COPY);
    default:
      return fail("Unable to convert KWO variable");
  }
}

// The language's name of a keyword: the dictionary key in upper case.
bool keyword_name(PyObject *key, std::string *out) {
  if (PyUnicode_Check(key)) {
    const char *t = PyUnicode_AsUTF8(key);
    if (!t) return false;
    *out = t;
  } else if (PyBytes_Check(key)) {
    *out = PyBytes_AS_STRING(key);
  } else {
    raise("Unable to parse arguments.");
    return false;
  }
  for (char &c : *out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return true;
}

// callFunction and callMethod: the arguments are converted, the routine or
// method called and its result converted, all on the interpreter's thread.
// Keywords go in the order of their names (the order of a routine's keyword
// table). An error of the call is raised with the interpreter's text; a
// routine that stops (STOP, a breakpoint) is abandoned there and the call
// raises the stop's report. Ctrl+C interrupts the routine as at the prompt
// and raises KeyboardInterrupt.
PyObject *call(PyObject *args, bool method) {
  Running run;
  if (!ready_or_raise(run)) return nullptr;
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  if (nargs < 2 || nargs > 3) return raise("Incorrect number of arguments.");
  const char *name = nullptr;
  PyObject *items = nullptr, *keywords = nullptr;
  if (!PyArg_ParseTuple(args, "sO|O", &name, &items, &keywords)) {
    PyErr_Clear();
    return raise("Unable to parse arguments.");
  }
  if (!PyTuple_Check(items) || (keywords && keywords != Py_None && !PyDict_Check(keywords)))
    return raise("Unable to parse arguments.");
  if (keywords == Py_None) keywords = nullptr;
  const Py_ssize_t n_items = PyTuple_GET_SIZE(items);
  if (method && n_items < 1) return raise("Missing HVID.");
  std::string routine = name;
  for (char &c : routine) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  PyObject *result = nullptr;
  // Freeing a converted value can run a class's cleanup that calls into
  // Python (a PYTHON object drops its reference), which must not find this
  // call's error pending: the error is set aside until the values are gone.
  struct ErrorAside {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    ~ErrorAside() {
      if (type) PyErr_Restore(type, value, tb);
    }
  };
  struct SetAside {
    ErrorAside &aside;
    ~SetAside() {
      if (!aside.type && PyErr_Occurred()) PyErr_Fetch(&aside.type, &aside.value, &aside.tb);
    }
  };
  const bool done = on_interpreter([&] {
    ErrorAside aside;
    KWO_HVID hvid = 0;
    Py_ssize_t first = 0;
    std::vector<Tmp> values;
    SetAside values_aside{aside};
    if (method) {
      Tmp h(kwopy::ConvertPythonToKWO(PYTHON_CONTEXT, PyTuple_GET_ITEM(items, 0)));
      SetAside h_aside{aside};
      if (!h.get()) return;
      KWO_VARIABLE *v = h.get();
      const int t = v->type;
      if ((v->flags & VAR_NOT_SCALAR) || !(t == TYP_INT || t == TYP_UINT || t == TYP_LONG || t == TYP_ULONG ||
                                            t == TYP_LONG64 || t == TYP_ULONG64)) {
        raise("HVID must be a scalar integer.");
        return;
      }
      KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG64);
      const KWO_LONG64 id = c->value.l64;
      if (c != v) KWO_Deltmp(c);
      // No heap id is negative or wider than 32 bits: cut down, such a value
      // would call the method of some other object.
      if (id < 0 || id > static_cast<KWO_LONG64>(UINT32_MAX)) {
        raise("HVID must be a scalar integer.");
        return;
      }
      hvid = static_cast<KWO_HVID>(id);
      first = 1;
    }
    for (Py_ssize_t i = first; i < n_items; ++i) {
      KWO_VARIABLE *v = kwopy::ConvertPythonToKWO(PYTHON_CONTEXT, PyTuple_GET_ITEM(items, i));
      if (!v) return;
      values.emplace_back(v);
    }
    std::vector<std::pair<std::string, PyObject *>> kws;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (keywords && PyDict_Next(keywords, &pos, &key, &value)) {
      std::string k;
      if (!keyword_name(key, &k)) return;
      kws.emplace_back(k, value);
    }
    std::sort(kws.begin(), kws.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string argk;
    if (!kws.empty()) argk.assign(values.size() + (method ? 1 : 0), '\0');
    for (const auto &kv : kws) {
      KWO_VARIABLE *v = kwopy::ConvertPythonToKWO(PYTHON_CONTEXT, kv.second);
      if (!v) return;
      values.emplace_back(v);
      argk += kv.first;
      argk.push_back('\0');
    }
    // The values stay this call's to free: the routine gets them as named
    // values (it copies what it keeps).
    std::vector<KWO_VARIABLE *> argv;
    for (Tmp &t : values) {
      t.get()->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
      argv.push_back(t.get());
    }
    struct Marks {
      std::vector<KWO_VARIABLE *> &v;
      ~Marks() {
        for (KWO_VARIABLE *x : v) x->flags |= VAR_TEMPORARY;
      }
    } marks{argv};
    KWO_VARIABLE *r = nullptr;
    char *k = argk.empty() ? nullptr : argk.data();
    const int argc = static_cast<int>(argv.size());
    {
      // The routine runs without the GIL, as a statement does: other Python
      // threads go on meanwhile (output takes the GIL line by line).
      NoGil released;
      if (method) KWO_ObjCallMethodByStringEx(routine.c_str(), hvid, &r, argc, argv.data(), k, 1);
      else KWO_CallRoutineByStringEx(routine.c_str(), &r, argc, argv.data(), k, 0, 1);
    }
    Tmp res(r && (r->flags & VAR_TEMPORARY) ? r : nullptr);
    SetAside res_aside{aside};
    result = convert_result(r);
  }, true);
  if (!done) {
    Py_XDECREF(result);
    return nullptr;
  }
  return result;
}

PyObject *m_call_function(PyObject *, PyObject *args) { return call(args, false); }
PyObject *m_call_method(PyObject *, PyObject *args) { return call(args, true); }

const char *one_name(PyObject *args) {
  if (PyTuple_GET_SIZE(args) != 1) {
    raise("Incorrect number of arguments.");
    return nullptr;
  }
  const char *name = nullptr;
  if (!PyArg_ParseTuple(args, "s", &name)) {
    PyErr_Clear();
    raise("Unable to parse arguments.");
    return nullptr;
  }
  return name;
}

PyObject *m_get_variable(PyObject *, PyObject *args) {
  Running run;
  if (!ready_or_raise(run)) return nullptr;
  const char *name = one_name(args);
  if (!name) return nullptr;
  std::string n = name;
  PyObject *result = nullptr;
  on_interpreter([&] {
    KWO_VARIABLE *v = valid_name(n) && n[0] != '!' ? find_variable(n, false) : nullptr;
    if (defined(v)) {
      result = kwopy::ConvertKWOToPython(PYTHON_CONTEXT, v, kwopy::COPY);
      return;
    }
    Tmp sys(valid_name(n) ? system_variable(n) : nullptr);
    if (defined(sys.get())) {
      // Converted as the variable itself: its temporary mark is cleared meanwhile.
      KWO_VARIABLE *s = sys.get();
      const UCHAR flags = s->flags;
      s->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
      result = kwopy::ConvertKWOToPython(PYTHON_CONTEXT, s, kwopy::COPY);
      s->flags = flags;
      return;
    }
    raise("KWO variable does not exist.");
  });
  return result;
}

PyObject *m_has_variable(PyObject *, PyObject *args) {
  Running run;
  if (!ready_or_raise(run)) return nullptr;
  const char *name = one_name(args);
  if (!name) return nullptr;
  std::string n = name;
  bool has = false;
  if (!on_interpreter([&] {
        if (!valid_name(n)) return;
        has = n[0] != '!' && defined(find_variable(n, false));
        if (!has) {
          Tmp sys(system_variable(n));
          has = sys.get() != nullptr;
        }
      }) ||
      PyErr_Occurred())
    return nullptr;
  return PyBool_FromLong(has);
}

PyObject *m_set_variable(PyObject *, PyObject *args) {
  Running run;
  if (!ready_or_raise(run)) return nullptr;
  if (PyTuple_GET_SIZE(args) != 2) return raise("Incorrect number of arguments.");
  const char *name = nullptr;
  PyObject *value = nullptr;
  if (!PyArg_ParseTuple(args, "sO", &name, &value)) {
    PyErr_Clear();
    return raise("Unable to parse arguments.");
  }
  std::string n = name;
  if (!valid_name(n) || n[0] == '!') return raise("Unable to parse arguments.");
  if (!on_interpreter([&] {
        KWO_VARIABLE *v = find_variable(n, true);
        if (!v) {
          set_core_error();
          return;
        }
        KWO_Delvar(v);
        KWO_VARIABLE *t = kwopy::ConvertPythonToKWO(PYTHON_CONTEXT, value);
        if (t) KWO_VarCopy(t, v);
      }) ||
      PyErr_Occurred())
    return nullptr;
  Py_RETURN_NONE;
}

PyObject *heap_count(PyObject *args, bool incr) {
  Running run;
  if (!ready_or_raise(run)) return nullptr;
  if (PyTuple_GET_SIZE(args) != 1) return raise("Incorrect number of arguments.");
  unsigned long long id = 0;
  if (!PyArg_ParseTuple(args, "K", &id) || id > UINT32_MAX) {
    PyErr_Clear();
    return raise("Unable to parse arguments.");
  }
  if (!on_interpreter([&] {
        KWO_HVID h = static_cast<KWO_HVID>(id);
        if (!KWO_HeapVarHashFind(h)) return;
        if (incr) KWO_HeapIncrRefCount(&h, 1);
        else KWO_HeapDecrRefCount(&h, 1);
      }) ||
      PyErr_Occurred())
    return nullptr;
  Py_RETURN_NONE;
}

PyObject *m_heap_incr(PyObject *, PyObject *args) { return heap_count(args, true); }
PyObject *m_heap_decr(PyObject *, PyObject *args) { return heap_count(args, false); }

PyMethodDef methods[] = {
    {"execute", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(m_execute)),
     METH_VARARGS | METH_KEYWORDS, "Execute a command using the KWO interpreter."},
    {"initialize", m_initialize, METH_VARARGS, "Initialize the KWO process."},
    {"cleanup", m_cleanup, METH_VARARGS, "Cleanup the KWO process."},
    {"callFunction", m_call_function, METH_VARARGS, "Call an KWO function."},
    {"callMethod", m_call_method, METH_VARARGS, "Call an KWO method."},
    {"getVariable", m_get_variable, METH_VARARGS, "Retrieve a variable from KWO."},
    {"hasVariable", m_has_variable, METH_VARARGS, "Test if an KWO variable exists."},
    {"setVariable", m_set_variable, METH_VARARGS, "Set a variable in KWO."},
    {"heapIncrRefCount", m_heap_incr, METH_VARARGS, "Increment the ref count of an KWO heap var."},
    {"heapDecrRefCount", m_heap_decr, METH_VARARGS, "Decrement the ref count of an KWO heap var."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "pythonkwo" KWO_STR(KWO_PYTHON_TAG), "Bridge from Python to KWO.", -1,
                          methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC KWO_CAT(PyInit_pythonkwo, KWO_PYTHON_TAG)(void) { return PyModule_Create2(&module_def, 1013); }
