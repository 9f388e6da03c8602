// The Python-calling module: the language embeds CPython (or uses the
// Python of the process it runs in), imports modules, runs Python text, reads
// and writes attributes and calls methods of Python objects. Python objects
// are named by handles: the value -1 (builtins or __main__) or the address of
// an object the language holds in the process's handle table; any other
// integer is refused. Every routine takes the GIL for its work, since the
// interpreter may run on another thread than the one that started Python.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kwo_module.h"
#include "pyconvert.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#define KWO_STR2(x) #x
#define KWO_STR(x) KWO_STR2(x)

using kwopy::INTERP_CONTEXT;
using kwopy::Ref;
using kwopy::Tmp;

namespace {

KWO_MSG_DEF messages[] = {
    {"KWO_M_PYTHON_GENERIC", "%N%s."},
    {"KWO_M_PYTHON_GENERIC2", "%N%s: %s."},
    {"KWO_M_PYTHON_BADMODULE", "%NFailed to load module: '%s'"},
};
enum { M_GENERIC = 0, M_GENERIC2 = -1, M_BADMODULE = -2 };
KWO_MSG_BLOCK *g_block = nullptr;

// 0 not initialised, 1 initialised, -1 initialisation failed (for good).
int g_state = 0;

// The routines run on the interpreter's thread, where a long-jump message
// does not return.
[[noreturn]] void fail(const char *text) {
  KWO_MessageFromBlock(g_block, M_GENERIC, MSG_LONGJMP, text);
  std::abort();
}

[[noreturn]] void fail2(const char *text, const char *arg) {
  KWO_MessageFromBlock(g_block, M_GENERIC2, MSG_LONGJMP, text, arg);
  std::abort();
}

// Holds the GIL for a routine's work; released on every way out.
struct Gil {
  PyGILState_STATE s;
  Gil() : s(PyGILState_Ensure()) {}
  ~Gil() { PyGILState_Release(s); }
  Gil(const Gil &) = delete;
  Gil &operator=(const Gil &) = delete;
};

// ------------------------------------------------------------ interrupts

// Python code that a routine runs (a method, a statement, an import, an
// attribute) reaches no statement boundary of the interpreter. While it
// runs, a watcher thread looks for a user interrupt (the executive's request
// word, set on SIGINT) and raises KeyboardInterrupt in the thread running
// that code, which stops it: the routine then ends with the interrupt's
// message. The watcher sleeps while no Python code runs for the language.
//
// On Python's main thread the interrupt is handed to Python as a signal
// instead, so that a wait inside Python (time.sleep, a blocking read) ends
// too: while the code runs, SIGINT has a handler of this module that calls
// the host's handler (which sets the interrupt) and tells Python of the
// signal; a SIGINT that lands on another thread is passed on to the one
// running Python, whose system call it interrupts, and an interrupt that
// came another way is sent there as a SIGINT by the watcher. The host's
// handling comes back when the code ends. A C routine that never returns to
// Python (a long call inside a compiled package) is not stopped.
struct SigintHandover {
  struct sigaction host {};
  pthread_t thread{};
  bool armed = false;
};
SigintHandover g_sig;
volatile sig_atomic_t g_sig_tripped = 0;

void on_python_sigint(int sig, siginfo_t *info, void *context) {
  if (!pthread_equal(pthread_self(), g_sig.thread)) {
    pthread_kill(g_sig.thread, SIGINT);
    return;
  }
  const struct sigaction &h = g_sig.host;
  if (h.sa_flags & SA_SIGINFO) h.sa_sigaction(sig, info, context);
  else if (h.sa_handler != SIG_DFL && h.sa_handler != SIG_IGN) h.sa_handler(sig);
  g_sig_tripped = 1;
  PyErr_SetInterruptEx(SIGINT);
}

// Python's own entry for SIGINT raises KeyboardInterrupt. A Python that the
// interpreter started has none (its signal handling is left to the host):
// it is set once, on Python's main thread, and the host's handler put back
// at once.
void python_sigint_entry() {
  static bool done = false;
  if (done || !_PyOS_IsMainThread()) return;
  done = true;
  struct sigaction saved {};
  if (sigaction(SIGINT, nullptr, &saved) != 0) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Ref mod(PyImport_ImportModule("signal"));
  Ref current(mod ? PyObject_CallMethod(mod.get(), "getsignal", "i", SIGINT) : nullptr);
  if (current && current.get() == Py_None) {
    Ref handler(PyObject_GetAttrString(mod.get(), "default_int_handler"));
    Ref r(handler ? PyObject_CallMethod(mod.get(), "signal", "iO", SIGINT, handler.get()) : nullptr);
    sigaction(SIGINT, &saved, nullptr);
  }
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

// On the thread starting the outermost run (no Python code is called):
// SIGINT is handed over when this is Python's main thread and the host
// handles it.
void sigint_arm() {
  if (!_PyOS_IsMainThread()) return;
  struct sigaction host {};
  if (sigaction(SIGINT, nullptr, &host) != 0) return;
  if (!(host.sa_flags & SA_SIGINFO) && (host.sa_handler == SIG_DFL || host.sa_handler == SIG_IGN)) return;
  g_sig.host = host;
  g_sig.thread = pthread_self();
  g_sig_tripped = 0;
  struct sigaction sa {};
  sa.sa_sigaction = on_python_sigint;
  sa.sa_flags = SA_SIGINFO;  // no restart: a wait in Python sees the signal
  sigemptyset(&sa.sa_mask);
  g_sig.armed = sigaction(SIGINT, &sa, nullptr) == 0;
}

// The host's handling back; true when Python was told of a signal, which
// sigint_drain then takes from it if it has not yet seen it.
bool sigint_disarm() {
  if (!g_sig.armed) return false;
  sigaction(SIGINT, &g_sig.host, nullptr);
  g_sig.armed = false;
  const bool tripped = g_sig_tripped;
  g_sig_tripped = 0;
  return tripped;
}

// With the GIL held: the interrupt itself stays set for the interpreter.
void sigint_drain() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (PyErr_CheckSignals() != 0) PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

struct Watcher {
  std::mutex m;
  std::condition_variable cv;
  int depth = 0;              // nested runs (Python calling the language calling Python)
  unsigned long thread = 0;   // the Python thread running them
  bool fired = false;         // KeyboardInterrupt raised for the current runs
  bool started = false, quit = false;
  std::thread worker;
};
// Never destroyed: a process may end without the exit handlers (a Python
// host), with the watcher still waiting.
Watcher &g_watch = *new Watcher;

void watch_loop() {
  Watcher &w = g_watch;
  std::unique_lock<std::mutex> l(w.m);
  for (;;) {
    w.cv.wait(l, [&] { return w.depth > 0 || w.quit; });
    if (w.quit) return;
    int rounds = 0;
    while (w.depth > 0 && !w.quit) {
      if (KWO_InterruptPending() && g_sig.armed) {
        // A signal that lands after Python last looked for one but before
        // a wait begins (time.sleep, a blocking read) leaves that wait to
        // run on: while the code runs, it is sent again now and then, and
        // each one ends the wait.
        if ((!w.fired && !g_sig_tripped) || ++rounds % 10 == 0) pthread_kill(g_sig.thread, SIGINT);
        w.fired = true;
      } else if (!w.fired && KWO_InterruptPending()) {
        // The GIL comes before the state (the order of the running routine).
        l.unlock();
        PyGILState_STATE g = PyGILState_Ensure();
        l.lock();
        if (w.depth > 0 && !w.fired) {
          PyThreadState_SetAsyncExc(w.thread, PyExc_KeyboardInterrupt);
          w.fired = true;
        }
        l.unlock();
        PyGILState_Release(g);
        l.lock();
      }
      w.cv.wait_for(l, std::chrono::milliseconds(20));
    }
  }
}

void watch_stop() {
  Watcher &w = g_watch;
  {
    std::lock_guard<std::mutex> l(w.m);
    if (!w.started) return;
    w.quit = true;
  }
  w.cv.notify_all();
  if (w.worker.joinable()) w.worker.join();
}

// A stretch of Python code run for the language, with the GIL held; a
// KeyboardInterrupt raised for it and not yet taken is withdrawn at its end.
struct PythonRun {
  PythonRun() {
    python_sigint_entry();
    Watcher &w = g_watch;
    std::lock_guard<std::mutex> l(w.m);
    if (!w.started) {
      w.started = true;
      w.worker = std::thread(watch_loop);
      KWO_ExitRegister(watch_stop);
    }
    if (w.depth++ == 0) {
      w.thread = PyThread_get_thread_ident();
      w.fired = false;
      sigint_arm();
      w.cv.notify_all();
    }
  }
  ~PythonRun() {
    Watcher &w = g_watch;
    bool drain = false;
    {
      std::lock_guard<std::mutex> l(w.m);
      if (--w.depth == 0) {
        drain = sigint_disarm();
        if (w.fired) PyThreadState_SetAsyncExc(w.thread, nullptr);
        w.fired = false;
      }
    }
    // Outside the watcher's lock: Python's handlers may let go of the GIL.
    if (drain) sigint_drain();
  }
  PythonRun(const PythonRun &) = delete;
  PythonRun &operator=(const PythonRun &) = delete;
};

// ------------------------------------------------------------ kwopython

PyObject *kwopython_output(PyObject *, PyObject *args) {
  if (PyTuple_GET_SIZE(args) == 0) Py_RETURN_NONE;
  const char *text = nullptr;
  if (!PyArg_ParseTuple(args, "s", &text)) {
    PyErr_Clear();
    PyErr_SetString(PyExc_Exception, "Unable to parse arguments");
    return nullptr;
  }
  try {
    KWO_Message(KWO_M_GENERIC, MSG_INFO | KWO_MSG_ATTR_NOPREFIX, text);
  } catch (...) {
  }
  Py_RETURN_NONE;
}

PyMethodDef kwopython_methods[] = {
    {"output", kwopython_output, METH_VARARGS, "Output to KWO."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kwopython_def = {PyModuleDef_HEAD_INIT, "kwopython", "Bridge from KWO to Python.", -1,
                             kwopython_methods, nullptr, nullptr, nullptr, nullptr};

PyObject *init_kwopython() { return PyModule_Create2(&kwopython_def, 1013); }

// ------------------------------------------------------------ start-up

std::wstring decode(const char *text, const char *what) {
  wchar_t *w = Py_DecodeLocale(text, nullptr);
  if (!w) fail(what);
  std::wstring s(w);
  PyMem_RawFree(w);
  return s;
}

void initialize(const char *program, const char *home) {
  g_state = 1;
#if defined(__SANITIZE_ADDRESS__)
  // What Python and NumPy allocate to start lives as long as the process
  // (Python is never finalised); the leak checker leaves it aside.
  __lsan_disable();
  struct LeakCheck {
    ~LeakCheck() { __lsan_enable(); }
  } leak_check;
#endif
  if (!Py_IsInitialized()) {
    // Python's extension modules (NumPy's among them) expect the Python
    // library's symbols to be global, which a module loaded by the
    // interpreter's loader does not make them.
    if (void *lib = dlopen(KWO_STR(KWO_PYTHON_LIBRARY), RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD)) dlclose(lib);
    PyImport_AppendInittab("kwopython", init_kwopython);
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer every Python object comes from the C allocator,
    // where the leak checker sees the references between them (Python's own
    // arenas are memory it does not scan).
    {
      PyPreConfig pre;
      PyPreConfig_InitPythonConfig(&pre);
      pre.allocator = PYMEM_ALLOCATOR_MALLOC;
      if (PyStatus_Exception(Py_PreInitialize(&pre))) {
        g_state = -1;
        fail2("Py_InitializeFromConfig failed", "Py_PreInitialize");
      }
    }
#endif
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    struct Clear {
      PyConfig *c;
      ~Clear() { PyConfig_Clear(c); }
    } clear{&config};
    config.isolated = 0;
    config.parse_argv = 0;
    // The interpreter keeps its own signal handling (Ctrl+C stops a
    // statement) and its own standard streams.
    config.install_signal_handlers = 0;
    config.configure_c_stdio = 0;
    if (*program) {
      std::wstring w = decode(program, "Py_DecodeLocale Failed");
      if (PyStatus_Exception(PyConfig_SetString(&config, &config.program_name, w.c_str())))
        fail("PyConfig_SetString failed for Program Name");
    }
    if (*home) {
      KWO_MessageFromBlock(g_block, M_GENERIC, MSG_INFO | KWO_MSG_ATTR_QUIET, home);
      std::wstring w = decode(home, "Py_DecodeLocale Failed");
      if (PyStatus_Exception(PyConfig_SetString(&config, &config.home, w.c_str())))
        fail("PyConfig_SetString failed for Home");
    }
    if (PyStatus_Exception(PyConfig_SetArgv(&config, 0, nullptr))) fail("PyConfig_SetArgv failed");
    PyStatus st = Py_InitializeFromConfig(&config);
    if (PyStatus_Exception(st)) {
      g_state = -1;
      fail2("Py_InitializeFromConfig failed", st.err_msg ? st.err_msg : st.func ? st.func : "Unknown error");
    }
    // Python threads run between the routines; each routine takes the GIL.
    PyEval_SaveThread();
  }
  Gil gil;
  // In a Python process (the extension module hosting the interpreter) the
  // output module is added to the running interpreter.
  PyObject *modules = PyImport_GetModuleDict();
  if (!PyDict_GetItemString(modules, "kwopython")) {
    Ref m(init_kwopython());
    if (m) PyDict_SetItemString(modules, "kwopython", m.get());
    PyErr_Clear();
  }
  if (kwopy::ImportNumPy() < 0 || !kwopy::NumPyReady()) {
    PyErr_Clear();
    fail("Failed to intialize numpy");
  }
}

// Every routine but PYTHON_INIT: Python must be ready. A routine called
// first starts Python as PYTHON_INIT, '', '' would.
void ensure_ready() {
  if (g_state == 1 && kwopy::NumPyReady()) return;
  if (g_state == -1) fail("Initialization failed, check your configuration");
  if (g_state == 0) {
    initialize("", "");
    return;
  }
  Gil gil;
  if (kwopy::ImportNumPy() < 0) {
    PyErr_Clear();
    fail("Failed to intialize numpy");
  }
}

// ------------------------------------------------------------ handles

// The object a handle names: a MEMINT (or a PYTHON object's PYID) that is
// -1 or a key of the handle table. New reference.
PyObject *resolve(KWO_VARIABLE *h, const char *attr) {
  KWO_MEMINT addr;
  if (h->type == TYP_OBJREF && !(h->flags & VAR_ARRAY)) {
    Ref o(kwopy::ConvertKWOToPython(INTERP_CONTEXT, h, kwopy::COPY));
    return o.release();
  }
  addr = KWO_MEMINTScalar(h);
  if (addr == -1) {
    // The two modules live as long as Python: looked up once.
    static PyObject *builtins = PyImport_ImportModule("builtins");
    static PyObject *main = PyImport_ImportModule("__main__");
    if (!builtins || !main) return nullptr;
    // The module's dictionary is asked directly: a failed attribute lookup
    // would make (and drop) an exception on every call.
    if (attr && PyDict_GetItemString(PyModule_GetDict(builtins), attr)) return Py_NewRef(builtins);
    return Py_NewRef(main);
  }
  auto *o = reinterpret_cast<PyObject *>(addr);
  if (!kwopy::HandleKnown(o)) fail("Invalid object");
  Py_INCREF(o);
  return o;
}

// A pending Python error becomes the routine's message; a KeyboardInterrupt
// raised for a user interrupt ends the routine as the interrupt does.
void check() {
  if (PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) && KWO_InterruptPending()) {
    PyErr_Clear();
    KWO_InterruptRaise();
  }
  kwopy::CheckPythonError(INTERP_CONTEXT);
}

KWO_VARIABLE *result_of(PyObject *r, bool wrap) {
  if (wrap) return kwopy::WrapPythonObject(r);
  return kwopy::ConvertPythonToKWO(INTERP_CONTEXT, r);
}

// ------------------------------------------------------------ routines

void python_init(int, KWO_VARIABLE *argv[], char *) {
  if (g_state == -1) fail("Initialization failed, check your configuration");
  if (g_state == 1) return;
  std::string program = KWO_VarGetString(argv[0]), home = KWO_VarGetString(argv[1]);
  initialize(program.c_str(), home.c_str());
}

struct GetattrKw {
  int free_required;  // the keyword processor's own flag: must come first
  int wrap_given;
  KWO_LONG wrap;
};
KWO_KWDEF getattr_kw[] = {
    {"WRAP", TYP_LONG, 1, 0, KWO_KW_GIVEN2(GetattrKw, wrap_given), KWO_KW_OFFSETOF2(GetattrKw, wrap)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *python_getattr(int argc, KWO_VARIABLE *argv[], char *argk) {
  GetattrKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, getattr_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  ensure_ready();
  std::string name = KWO_VarGetString(plain[1]);
  Gil gil;
  Ref obj(resolve(plain[0], name.c_str()));
  check();
  Ref r;
  {
    PythonRun run;
    r.reset(PyObject_GetAttrString(obj.get(), name.c_str()));
  }
  check();
  if (!r) fail2("Unknown attribute", name.c_str());
  return result_of(r.get(), kw.wrap_given && kw.wrap);
}

KWO_VARIABLE *python_hasattr(int, KWO_VARIABLE *argv[], char *) {
  ensure_ready();
  std::string name = KWO_VarGetString(argv[1]);
  Gil gil;
  Ref obj(resolve(argv[0], name.c_str()));
  check();
  int has = PyObject_HasAttrString(obj.get(), name.c_str());
  PyErr_Clear();
  return KWO_GettmpByte(has == 1 ? 1 : 0);
}

void python_setattr(int, KWO_VARIABLE *argv[], char *) {
  ensure_ready();
  std::string name = KWO_VarGetString(argv[1]);
  Gil gil;
  Ref obj(resolve(argv[0], name.c_str()));
  check();
  Ref value(kwopy::ConvertKWOToPython(INTERP_CONTEXT, argv[2], kwopy::COPY));
  check();
  {
    PythonRun run;
    PyObject_SetAttrString(obj.get(), name.c_str(), value.get());
  }
  check();
}

// The keywords of a PYTHON_CALLMETHOD call, into a dictionary under their
// names in lower case: keywords given directly, a structure passed with
// _EXTRA, and the names passed on with _REF_EXTRA (a STRING array, each value
// fetched by reference from the calling routine).
void add_keyword(PyObject *dict, const char *name, KWO_VARIABLE *value) {
  std::string key(name);
  for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (key.empty()) return;
  Ref v(kwopy::ConvertKWOToPython(INTERP_CONTEXT, value, kwopy::TRANSITORY));
  check();
  PyDict_SetItemString(dict, key.c_str(), v.get());
  check();
}

void ref_extra_keywords(PyObject *dict, KWO_VARIABLE *names) {
  auto fetch = reinterpret_cast<KWO_SYSRTN_FUN>(KWO_SysRtnGetRealPtr(1, "SCOPE_VARFETCH"));
  const KWO_STRING *s = (names->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(names->value.arr->data)
                                                   : &names->value.str;
  const KWO_MEMINT n = (names->flags & VAR_ARRAY) ? names->value.arr->n_elts : 1;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    if (s[i].slen == 0) continue;
    std::string name(s[i].s, static_cast<size_t>(s[i].slen));
    Tmp text(KWO_StrToSTRING(name.c_str()));
    Tmp one(KWO_GettmpLong(1));
    KWO_VARIABLE *args[2] = {text.get(), one.get()};
    char argk[] = "\0REF_EXTRA";
    KWO_VARIABLE *var = fetch(2, args, argk);
    add_keyword(dict, name.c_str(), var);
  }
}

void structure_keywords(PyObject *dict, KWO_VARIABLE *s) {
  Ref d(kwopy::ConvertKWOToPython(INTERP_CONTEXT, s, kwopy::COPY));
  check();
  if (!PyDict_Check(d.get())) return;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(d.get(), &pos, &key, &value)) {
    std::string k = PyUnicode_AsUTF8(key);
    for (char &c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    PyDict_SetItemString(dict, k.c_str(), value);
  }
  check();
}

KWO_VARIABLE *python_callmethod(int argc, KWO_VARIABLE *argv[], char *argk) {
  ensure_ready();
  const int n_pos = KWO_ArgkPositionalCount(argk, argc);
  if (n_pos < 4) fail("Incorrect number of arguments");
  std::string name = KWO_VarGetString(argv[1]);
  const bool wrap = KWO_LongScalar(argv[2]) != 0;
  const KWO_LONG n = KWO_LongScalar(argv[3]);
  if (n < 0 || n > n_pos - 4) fail("Incorrect number of arguments");
  Gil gil;
  Ref obj(resolve(argv[0], name.c_str()));
  check();
  Ref method(PyObject_GetAttrString(obj.get(), name.c_str()));
  check();
  if (!method) fail2("Python object does not have method", name.c_str());
  Ref kwargs;
  if (argk && n_pos < argc) {
    kwargs.reset(PyDict_New());
    const char *q = argk;
    for (int i = 0; i < argc; ++i, q += std::strlen(q) + 1) {
      if (i < n_pos || !*q) continue;
      KWO_VARIABLE *v = argv[i];
      if (q[0] == '0' && (q[1] == 0 || (q[1] == '0' && q[2] == 0))) {
        if (v->type == TYP_STRING) ref_extra_keywords(kwargs.get(), v);
        else if (v->type == TYP_STRUCT) structure_keywords(kwargs.get(), v);
        continue;
      }
      add_keyword(kwargs.get(), q, v);
    }
  }
  Ref args(PyTuple_New(n));
  if (!args) check();
  for (KWO_LONG i = 0; i < n; ++i) {
    PyObject *a = kwopy::ConvertKWOToPython(INTERP_CONTEXT, argv[4 + i], kwopy::TRANSITORY);
    check();
    PyTuple_SET_ITEM(args.get(), i, a);
  }
  Ref r;
  {
    PythonRun run;
    r.reset(PyObject_Call(method.get(), args.get(), kwargs.get() && PyDict_GET_SIZE(kwargs.get()) ? kwargs.get() : nullptr));
  }
  check();
  return result_of(r.get(), wrap);
}

KWO_VARIABLE *python_import(int, KWO_VARIABLE *argv[], char *) {
  ensure_ready();
  std::string name = KWO_VarGetString(argv[0]);
  Gil gil;
  Ref m;
  {
    PythonRun run;
    m.reset(PyImport_ImportModule(name.c_str()));
  }
  check();
  if (!m) KWO_MessageFromBlock(g_block, M_BADMODULE, MSG_LONGJMP, name.c_str());
  return kwopy::ConvertPythonToKWO(INTERP_CONTEXT, m.get());
}

KWO_VARIABLE *python_run(int, KWO_VARIABLE *argv[], char *) {
  ensure_ready();
  std::string code = KWO_VarGetString(argv[0]);
  Gil gil;
  Ref main(PyImport_ImportModule("__main__"));
  check();
  PyObject *globals = PyModule_GetDict(main.get());  // borrowed
  Ref r;
  {
    PythonRun run;
    r.reset(PyRun_StringFlags(code.c_str(), Py_single_input, globals, globals, nullptr));
  }
  check();
  if (!r) fail(code.c_str());
  return kwopy::ConvertPythonToKWO(INTERP_CONTEXT, r.get());
}

KWO_VARIABLE *python_wrap(int, KWO_VARIABLE *argv[], char *) {
  ensure_ready();
  Gil gil;
  Ref v(kwopy::ConvertKWOToPython(INTERP_CONTEXT, argv[0], kwopy::COPY));
  check();
  if (!v) fail("Undefined python object");
  return kwopy::WrapPythonObject(v.get());
}

// INCREF and DECREF add or drop one hold of the language on a Python object
// of the handle table; a null handle and -1 hold nothing.
void change_hold(KWO_VARIABLE *h, bool add) {
  ensure_ready();
  const KWO_MEMINT addr = KWO_MEMINTScalar(h);
  if (addr == 0 || addr == -1) return;
  Gil gil;
  auto *o = reinterpret_cast<PyObject *>(addr);
  if (!kwopy::HandleKnown(o)) fail("Invalid object");
  if (add) kwopy::HandleRetain(o);
  else kwopy::HandleRelease(o);
  check();
}

void python_incref(int, KWO_VARIABLE *argv[], char *) { change_hold(argv[0], true); }
void python_decref(int, KWO_VARIABLE *argv[], char *) { change_hold(argv[0], false); }

int start() {
  kwopy::SetMessageBlock(g_block);
  return 1;
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 functions[] = {
    {FN(python_callmethod), "PYTHON_CALLMETHOD", 4, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(python_getattr), "PYTHON_GETATTR", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(python_hasattr), "PYTHON_HASATTR", 2, 2, 0, nullptr},
    {FN(python_import), "PYTHON_IMPORT", 1, 1, 0, nullptr},
    {FN(python_run), "PYTHON_RUN", 1, 1, 0, nullptr},
    {FN(python_wrap), "PYTHON_WRAP", 1, 1, 0, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(python_decref), "PYTHON_DECREF", 1, 1, 0, nullptr},
    {FN(python_incref), "PYTHON_INCREF", 1, 1, 0, nullptr},
    {FN(python_init), "PYTHON_INIT", 2, 2, 0, nullptr},
    {FN(python_setattr), "PYTHON_SETATTR", 3, 3, 0, nullptr},
};
#undef FN

const kwo_module::Spec spec{nullptr,   0,         nullptr,   "KWO_MBLK_PYTHON", messages, KWO_MODULE_COUNT(messages),
                            &g_block,  start,     functions, KWO_MODULE_COUNT(functions),
                            procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)

extern "C" KWO_EXPORT PyObject *PyInit_kwopython(void) { return init_kwopython(); }
