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
// in a running session), the module attaches to it.
#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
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
std::string g_error;  // the last runtime error of the session (g_mutex)

// ------------------------------------------------------------ callbacks

struct Gil {
  PyGILState_STATE s;
  Gil() : s(PyGILState_Ensure()) {}
  ~Gil() { PyGILState_Release(s); }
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

void on_runtime_error(int id, const char *text) {
  if (id != g_client) return;
  std::lock_guard<std::mutex> g(g_mutex);
  g_error = text ? text : "";
}

// A statement that does not compile reaches no runtime error: its message
// is the interpreter's last error.
void on_compile_error(int id, const char *, int, int, int) {
  if (id != g_client) return;
  KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_error.empty()) g_error = es && es->msg[0] ? es->msg : "Syntax error.";
}

void register_callbacks(int id) {
  IPS_RegServerReady(id, on_ready);
  IPS_RegExitDone(id, on_exit_done);
  IPS_RegModalMsg(id, on_modal);
  IPS_RegRuntimeError(id, on_runtime_error);
  IPS_RegShowCompileErr(id, on_compile_error);
  IPS_ToutPush(id, on_tout);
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

bool ready_or_raise(Running &r) {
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

// The session's atomic lock, taken with the GIL released (the interpreter
// may need the GIL to finish what it runs before it can grant the lock).
// While held, the calling thread stands in as the interpreter's main thread.
class Locked {
 public:
  Locked() {
    if (g_attached) return;
    Py_BEGIN_ALLOW_THREADS
    IPS_AtomicLock(g_client, 1);
    Py_END_ALLOW_THREADS
    main_ = KWO_ThreadAssertMain(nullptr);
  }
  ~Locked() {
    if (g_attached) return;
    KWO_ThreadAssertMain(&main_);
    IPS_AtomicUnlock(g_client);
  }
  Locked(const Locked &) = delete;
  Locked &operator=(const Locked &) = delete;

 private:
  KWO_ULONG main_ = 0;
};

// Makes the calling thread the interpreter's main thread for a scope (inside
// a call sequence, which holds the atomic lock already).
class MainThread {
 public:
  MainThread() {
    if (!g_attached) prev_ = KWO_ThreadAssertMain(nullptr);
  }
  ~MainThread() {
    if (!g_attached) KWO_ThreadAssertMain(&prev_);
  }

 private:
  KWO_ULONG prev_ = 0;
};

// A failure of the core (a message that long-jumped) as a Python error.
PyObject *core_failure() {
  if (!PyErr_Occurred()) {
    KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
    PyErr_SetString(PyExc_RuntimeError, es && es->msg[0] ? es->msg : "KWO error");
  }
  return nullptr;
}

// The variable of a name at the level this module works at.
KWO_VARIABLE *find_variable(const std::string &name, bool create) {
  if (g_attached) return KWO_FindNamedVariableLevel(name.c_str(), create ? 1 : 0, 0);
  return KWO_GetVarAddr1(name.c_str(), create ? 1 : 0);
}

// The system variable of a name (with or without its "!"), as a temporary.
KWO_VARIABLE *system_variable(const std::string &name) {
  std::string up = name[0] == '!' ? name : "!" + name;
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
  if (g_run_state.load() == EXITED) return raise("KWO has exited.");
  if (g_client >= 0 || g_attached) Py_RETURN_NONE;
  int existing = IPS_GetClientID();
  if (existing >= 0) {
    g_client = existing;
    g_attached = true;
    g_run_state = READY;
  } else {
    if (KWO_ThreadMainId() != 0)
      return raise("KWO is running in this process without a session server to attach to");
    set_installation_dir();
    int argc = 0;
    char **argv = nullptr;
    IPS_AddArg(&argc, &argv, "%s", "-compile");
    g_client = IPS_Create(register_callbacks, argc, argv);
    IPS_FreeArgs(argc, argv);
    // The session thread marks its end, so that a start that fails before
    // the session is ready ends the wait.
    int id = g_client;
    std::thread([id] {
      IPS_Start(id);
      std::lock_guard<std::mutex> g(g_mutex);
      g_thread_ended = true;
      g_cv.notify_all();
    }).detach();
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

// Runs a statement and waits for it; an error of the statement is raised
// with the interpreter's text. Attached, the statement runs at once (the
// calling thread is the interpreter's, inside the current statement).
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
  if (g_attached) {
    try {
      Tmp stmt(KWO_StrToSTRING(command));
      Tmp quiet(KWO_GettmpLong(1));
      KWO_VARIABLE *argv[3] = {stmt.get(), quiet.get(), quiet.get()};
      KWO_VARIABLE *res = nullptr;
      KWO_CallRoutineByStringEx("EXECUTE", &res, 3, argv, nullptr, 1, 0);
      Tmp r(res);
      if (!r.get() || KWO_LongScalar(r.get()) == 0) {
        KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
        return raise(es && es->msg[0] ? es->msg : "Execution failed.");
      }
    } catch (...) {
      return core_failure();
    }
    Py_RETURN_NONE;
  }
  {
    std::lock_guard<std::mutex> g(g_mutex);
    g_error.clear();
  }
  const int flags = (silent ? IPS_CMDF_HIDDEN : 0) | IPS_CMDF_SYNC;
  const int id = g_client;
  Py_BEGIN_ALLOW_THREADS
  IPS_ExecuteString(id, command, flags);
  Py_END_ALLOW_THREADS
  std::string error;
  {
    std::lock_guard<std::mutex> g(g_mutex);
    error.swap(g_error);
  }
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
  Py_ssize_t n_pos = PyTuple_GET_SIZE(items), first = 0;
  if (method && n_pos < 1) return raise("Missing HVID.");
  const int id = g_client;
  if (!g_attached) {
    Py_BEGIN_ALLOW_THREADS
    IPS_CallBegin(id);
    Py_END_ALLOW_THREADS
  }
  // Ends the call sequence (deleting the session's named temporaries) on
  // every way out.
  struct Sequence {
    int id;
    ~Sequence() {
      if (g_attached) {
        IPS_SetKWONotify(0);
        return;
      }
      Py_BEGIN_ALLOW_THREADS
      IPS_CallEnd(id);
      Py_END_ALLOW_THREADS
    }
  } sequence{id};
  KWO_HVID hvid = 0;
  std::vector<IPS_ARG> records;
  std::vector<std::string> keyword_names;
  std::vector<Tmp> values;
  try {
    MainThread main;
    if (method) {
      Tmp h(kwopy::ConvertPythonToKWO(PYTHON_CONTEXT, PyTuple_GET_ITEM(items, 0)));
      if (!h.get()) return nullptr;
      KWO_VARIABLE *v = h.get();
      const int t = v->type;
      if ((v->flags & VAR_NOT_SCALAR) || !(t == TYP_INT || t == TYP_UINT || t == TYP_LONG || t == TYP_ULONG ||
                                            t == TYP_LONG64 || t == TYP_ULONG64))
        return raise("HVID must be a scalar integer.");
      KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_ULONG64);
      hvid = static_cast<KWO_HVID>(c->value.ul64);
      if (c != v) KWO_Deltmp(c);
      first = 1;
    }
    const Py_ssize_t n_kw = keywords ? PyDict_Size(keywords) : 0;
    records.reserve(static_cast<size_t>(n_pos - first + n_kw));
    keyword_names.reserve(static_cast<size_t>(n_kw));
    for (Py_ssize_t i = first; i < n_pos; ++i) {
      KWO_VARIABLE *v = kwopy::ConvertPythonToKWO(PYTHON_CONTEXT, PyTuple_GET_ITEM(items, i));
      if (!v) return nullptr;
      values.emplace_back(v);
      IPS_ARG a;
      IPS_CreateArg(&a, nullptr, v);
      records.push_back(a);
    }
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (keywords && PyDict_Next(keywords, &pos, &key, &value)) {
      std::string k;
      if (PyUnicode_Check(key)) {
        const char *t = PyUnicode_AsUTF8(key);
        if (!t) return nullptr;
        k = t;
      } else if (PyBytes_Check(key)) {
        k = PyBytes_AS_STRING(key);
      } else {
        return raise("Unable to parse arguments.");
      }
      for (char &c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      KWO_VARIABLE *v = kwopy::ConvertPythonToKWO(PYTHON_CONTEXT, value);
      if (!v) return nullptr;
      values.emplace_back(v);
      keyword_names.push_back(k);
    }
    const size_t n_positional = records.size();
    for (size_t i = 0; i < keyword_names.size(); ++i) {
      IPS_ARG a;
      IPS_CreateArg(&a, keyword_names[i].c_str(), values[n_positional + i].get());
      records.push_back(a);
    }
  } catch (...) {
    return core_failure();
  }
  if (g_attached) IPS_SetKWONotify(1);
  // The session server takes the temporaries over (as named variables).
  for (Tmp &t : values) t.release();
  KWO_VARIABLE *result = nullptr;
  if (!PyErr_Occurred()) {
    {
      std::lock_guard<std::mutex> g(g_mutex);
      g_error.clear();
    }
    const int count = static_cast<int>(records.size());
    IPS_ARG *recs = records.data();
    Py_BEGIN_ALLOW_THREADS
    if (method) IPS_CallMethod(id, hvid, name, count, recs, &result);
    else IPS_CallRoutine(id, name, count, recs, &result);
    Py_END_ALLOW_THREADS
  }
  try {
    MainThread main;
    return convert_result(result);
  } catch (...) {
    return core_failure();
  }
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
  Locked lock;
  try {
    KWO_VARIABLE *v = valid_name(n) && n[0] != '!' ? find_variable(n, false) : nullptr;
    if (defined(v)) return kwopy::ConvertKWOToPython(PYTHON_CONTEXT, v, kwopy::COPY);
    Tmp sys(!n.empty() && valid_name(n) ? system_variable(n) : nullptr);
    if (defined(sys.get())) {
      // Converted as the variable itself: its temporary mark is cleared meanwhile.
      KWO_VARIABLE *s = sys.get();
      const UCHAR flags = s->flags;
      s->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
      PyObject *r = kwopy::ConvertKWOToPython(PYTHON_CONTEXT, s, kwopy::COPY);
      s->flags = flags;
      return r;
    }
  } catch (...) {
    return core_failure();
  }
  return raise("KWO variable does not exist.");
}

PyObject *m_has_variable(PyObject *, PyObject *args) {
  Running run;
  if (!ready_or_raise(run)) return nullptr;
  const char *name = one_name(args);
  if (!name) return nullptr;
  std::string n = name;
  Locked lock;
  bool has = false;
  try {
    if (valid_name(n)) {
      has = n[0] != '!' && defined(find_variable(n, false));
      if (!has) {
        Tmp sys(system_variable(n));
        has = sys.get() != nullptr;
      }
    }
  } catch (...) {
    return core_failure();
  }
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
  Locked lock;
  try {
    KWO_VARIABLE *v = find_variable(n, true);
    if (!v) return core_failure();
    KWO_Delvar(v);
    KWO_VARIABLE *t = kwopy::ConvertPythonToKWO(PYTHON_CONTEXT, value);
    if (!t) return nullptr;
    KWO_VarCopy(t, v);
  } catch (...) {
    return core_failure();
  }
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
  Locked lock;
  try {
    KWO_HVID h = static_cast<KWO_HVID>(id);
    if (KWO_HeapVarHashFind(h)) {
      if (incr) KWO_HeapIncrRefCount(&h, 1);
      else KWO_HeapDecrRefCount(&h, 1);
    }
  } catch (...) {
    return core_failure();
  }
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
