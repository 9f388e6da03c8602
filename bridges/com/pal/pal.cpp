// COM parameter layer: generated COM wrappers of language classes call these
// exports, which turn their VARIANTs into the bridge layer's records and
// call libkwo_bml.so, bound by name at first use. No exception leaves an
// export: anything unexpected answers E_UNEXPECTED.
#include <dlfcn.h>
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "../../bml/loader.h"
#include "convert.h"
#include "kwo/pal_mscom.h"

using namespace kwo_com;

namespace {

// The one list of layer functions this code binds. It is expanded twice, once into the fields of
// BmlTable and once into the dlsym calls of bind_bridge_layer, so the two cannot drift apart. A
// name added here needs a declared KWO_BML_ function and must be exported by the library, because
// one missing symbol makes the whole bind fail.
#define KWO_PAL_BML_NAMES(X)                                                                                    \
  X(Initialize) X(Release) X(RegisterWrapper) X(ReleaseWrapper) X(BeginTransaction) X(EndTransaction)           \
  X(AllocateMemory) X(ReleaseMemory) X(CreateObject) X(DestroyObject) X(ObjRefCookie2Hvid) X(AttachObject)      \
  X(OnEvent) X(CallMethod) X(SetProperty) X(GetProperty) X(Abort) X(GetLastError) X(RegisterOutputCallback)     \
  X(UnregisterOutputCallback) X(RegisterNotifyCallback) X(UnregisterNotifyCallback) X(RegisterIMSCallback)      \
  X(UnregisterIMSCallback) X(SetKWOVariable) X(GetKWOVariable) X(ExecuteString) X(GetObjVariableName)           \
  X(CreateKWOProcess) X(DestroyKWOProcess)

struct BmlTable {
// decltype does not evaluate its operand, so each field takes the declared function's pointer type
// without creating a link-time reference to the library.
#define KWO_PAL_FIELD(n) decltype(&KWO_BML_##n) n = nullptr;
  KWO_PAL_BML_NAMES(KWO_PAL_FIELD)
#undef KWO_PAL_FIELD
};

const char kBmlFile[] = "libkwo_bml.so";
const char kInvalidCookie[] = "Invalid cookie.  Object has not been created.";
const char kUnexpected[] = "Unexpected error.";

// What is kept per cookie. Records are held by shared_ptr, so a relay or export that has looked
// one up can go on using it after remove_wrapper has taken it out of the table. The cookie and the
// names are set before the record enters the table and are only read afterwards, which is why they
// are read without the mutex.
struct Wrapper {
  int cookie = 0;
  std::mutex m;  // guards the texts and callbacks below
  int code = -1;
  std::string text;
  // These tell a null name from an empty one: a null class name makes GetObjClassName leave the
  // result null, while an empty one gives an empty BSTR.
  bool has_class = false, has_process = false;
  std::string class_name, process_name;
  KWO_MSCOMPAL_NotifyCallback notify = nullptr;
  void *notify_data = nullptr;
  KWO_MSCOMPAL_OutputCallback output = nullptr;
  void *output_data = nullptr;
};
using WrapperRef = std::shared_ptr<Wrapper>;

// Process-wide state behind three locks: one for the cookie table, one for the module's error, one
// for loading and unloading the layer. error_lock is the innermost: it is taken while bind_lock is
// held (a failed bind) and while a wrapper's mutex is held (a failed CreateObject), so nothing
// that holds it may ask for either of those.
struct Context {
  std::mutex table_lock;
  std::map<int, WrapperRef> table;
  std::mutex error_lock;
  int code = -1;
  std::string text;
  std::mutex bind_lock;
  void *handle = nullptr;
  BmlTable bml;
  int release_count = 1;
  bool attached = false;
  char guid[512] = {0};
};

Context &ctx() {
  static Context *c = new Context;  // outlives every wrapper's last callback
  return *c;
}

// Runs when this library is loaded, and on_detach when it is unloaded. In between, the exports
// that test the flag may work; outside that span they answer E_FAIL.
__attribute__((constructor)) void on_attach() { ctx().attached = true; }
__attribute__((destructor)) void on_detach() {
  Context &c = ctx();
  c.attached = false;
  std::lock_guard<std::mutex> g(c.table_lock);
  c.table.clear();
}

void set_module_error(int code, const std::string &text) {
  std::lock_guard<std::mutex> g(ctx().error_lock);
  ctx().code = code;
  ctx().text = text;
}
void set_module_text(const std::string &text) {
  std::lock_guard<std::mutex> g(ctx().error_lock);
  ctx().text = text;
}

// Counts the UTF-16 units up to the terminating zero and converts that many. Null gives an empty
// string, and is_null, when passed, tells the two cases apart.
std::string utf8(const OLECHAR *w, bool *is_null = nullptr) {
  if (is_null) *is_null = w == nullptr;
  if (!w) return std::string();
  size_t n = 0;
  while (w[n]) n++;
  return Utf8FromWide(w, n);
}

// ANSI names for the layer; null stays null.
struct Narrow {
  std::string s;
  bool null;
  explicit Narrow(const OLECHAR *w) { s = utf8(w, &null); }
  // The pointer belongs to this object. The exports therefore build the Narrow outside the
  // operation's body and keep it alive across the layer call.
  const char *c_str() const { return null ? nullptr : s.c_str(); }
};

void trace(int level, const std::string &text) {
  if (kwo_bml::GetBridgeDebugLevel() >= level) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

bool load_bridge_library(const char *file, const char *tag, void **handle) {
  if (!file || !*file || !tag || !*tag || !handle) return false;
  std::string folder;
  if (!kwo_bml::LocateBinDirectory(folder, 260, file)) {
    trace(1, std::string("Failed to locate library file '") + file + "' in directory '" + folder + "'\n");
    return false;
  }
  // Joins folder and file with exactly one added slash where needed: "/opt/k" and "/opt/k/" both
  // give "/opt/k/libkwo_bml.so". An empty folder leaves the bare file name, which dlopen looks up
  // along the system's library search path.
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += file;
  // Global: the core that the layer brings in finds its own symbols by name.
  *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!*handle) {
    trace(1, "LoadLibrary(" + path + ") failed.\n");
    return false;
  }
  return true;
}

// Loads the layer, resolves every listed name and initialises it, all under bind_lock, so two
// first calls cannot load it twice. Once bound, a call costs the lock and two tests.
bool bind_bridge_layer() {
  Context &c = ctx();
  std::lock_guard<std::mutex> g(c.bind_lock);
  if (c.handle && c.bml.Initialize) return true;
  void *h = nullptr;
  if (!load_bridge_library(kBmlFile, "BmlDir", &h)) {
    // dlerror has nothing to say when the search for the folder failed before dlopen was reached,
    // hence the fallback text.
    const char *why = dlerror();
    set_module_text(std::string("LoadLibrary(") + kBmlFile + ") failed: " + (why ? why : "not found") + "\n");
    return false;
  }
  // Names are resolved into a local table that is copied to the context once the last one is
  // found. A bind that stops halfway closes the library and leaves no half-filled table in use.
  BmlTable t;
#define KWO_PAL_BIND(n)                                                                       \
  t.n = reinterpret_cast<decltype(t.n)>(dlsym(h, "KWO_BML_" #n));                              \
  if (!t.n) {                                                                                  \
    dlclose(h);                                                                                \
    c.handle = nullptr;                                                                        \
    c.bml.Initialize = nullptr;                                                                \
    set_module_error(-1, std::string("GetProcAddress(") + kBmlFile + ") failed for: KWO_BML_" #n); \
    return false;                                                                              \
  }
  KWO_PAL_BML_NAMES(KWO_PAL_BIND)
#undef KWO_PAL_BIND
  c.handle = h;
  c.bml = t;
  KWO_BML_ProcessConfig config{};
  config.mask = 0x1;
  config.control_context = 1;
  if (c.bml.Initialize(&config) < 0) {
    const char *text = c.bml.GetLastError(nullptr);
    set_module_text(text ? text : "");
    return false;
  }
  return true;
}

// Valid only after ready() or bind_bridge_layer() has succeeded; before that the pointers are
// null.
const BmlTable &bml() { return ctx().bml; }

// Returns a shared reference taken under the lock, or null for an unknown cookie. The lock is free
// again on return, so callers may work with the record for as long as they like.
WrapperRef find_wrapper(int cookie) {
  Context &c = ctx();
  std::lock_guard<std::mutex> g(c.table_lock);
  auto it = c.table.find(cookie);
  return it == c.table.end() ? nullptr : it->second;
}

bool add_wrapper(int cookie, const OLECHAR *cls, const OLECHAR *proc) {
  // The record is completed before the table lock is taken, so other threads never find one with
  // its names still unset.
  auto w = std::make_shared<Wrapper>();
  w->cookie = cookie;
  bool null_class, null_process;
  w->class_name = utf8(cls, &null_class);
  w->process_name = utf8(proc, &null_process);
  w->has_class = !null_class;
  w->has_process = !null_process;
  Context &c = ctx();
  std::lock_guard<std::mutex> g(c.table_lock);
  c.table.emplace(cookie, std::move(w));  // an existing record stays
  return true;
}

void remove_wrapper(int cookie) {
  Context &c = ctx();
  std::lock_guard<std::mutex> g(c.table_lock);
  c.table.erase(cookie);
}

// Turns a layer code into the HRESULT an export returns. Two codes also replace the module's text:
// nothing to abort answers E_FAIL and a busy process E_ACCESSDENIED, each with its own sentence.
// The other codes leave the module's error as it is.
HRESULT map_layer_error(int code) {
  switch (code) {
    case KWO_BML_ERR_ABORTED:
    case KWO_BML_ERR_SERVER_EXITED: return E_ABORT;
    case KWO_BML_ERR_NOTHING_TO_ABORT:
      set_module_error(code, "There is no KWO activity to abort.");
      return E_FAIL;
    case KWO_BML_ERR_ABORT_REFUSED: return E_ACCESSDENIED;
    case KWO_BML_ERR_BUSY:
      set_module_error(code, "The object's associated KWO process is currently busy.");
      return E_ACCESSDENIED;
    default: return E_FAIL;
  }
}

// Copies the layer's last error into the wrapper and returns the matching HRESULT. The object
// operations call it before EndTransaction, while the failed call is still the layer's latest.
HRESULT record_layer_failure(Wrapper &w) {
  int code = -1;
  const char *text = bml().GetLastError(&code);
  {
    std::lock_guard<std::mutex> g(w.m);
    w.code = code;
    w.text = text ? text : "";
  }
  return map_layer_error(code);
}

// With only_when_empty set, a text that is already there wins. A general message then fills a gap
// but does not hide the specific one from the layer or the conversion.
void set_wrapper_text(Wrapper &w, const std::string &text, bool only_when_empty = false) {
  std::lock_guard<std::mutex> g(w.m);
  if (only_when_empty && !w.text.empty()) return;
  w.code = -1;
  w.text = text;
}

HRESULT invalid_cookie() {
  set_module_error(-1, kInvalidCookie);
  return E_INVALIDARG;
}

// Turns a failed allocation into bad_alloc, which guarded answers with E_OUTOFMEMORY, so callers
// need no null check.
BSTR new_bstr(const std::string &s) {
  BSTR b = BstrFromUtf8(s.c_str());
  if (!b) throw std::bad_alloc();
  return b;
}

// The conversion code gets its allocator through these four functions. Each calls bml() anew, so
// the one static table stays right after the layer has been unloaded and bound again.
const BmlMemory &memory() {
  static const BmlMemory m{
      [](int cookie, int size) { return bml().AllocateMemory(cookie, size); },
      [](int cookie, void *b) { bml().ReleaseMemory(cookie, b); },
      [](int client, int object) { return bml().ObjRefCookie2Hvid(client, object); },
      [](int *code) { return bml().GetLastError(code); }};
  return m;
}

// Outcome of the guarded part of an object operation.
struct Raised {
  HRESULT hr;
};

// The shape every object operation shares: find the record, open the
// transaction, run the body with a conversion pass, and always give back
// the converted arguments and end the transaction.
template <class Body>
HRESULT object_operation(int cookie, Body body) {
  WrapperRef w = find_wrapper(cookie);
  if (!w) return invalid_cookie();
  // No transaction is open when this fails, so the return skips the clean-up below, including
  // EndTransaction.
  if (bml().BeginTransaction(cookie) < 0) return record_layer_failure(*w);
  // A failure of this operation must not be reported with an older text.
  set_wrapper_text(*w, "");
  ConvertCall conv{&memory(), cookie};
  ArgumentList args;
  HRESULT result = S_OK;
  try {
    body(*w, conv, args);
  } catch (const Raised &r) {
    // The body has normally left a text by now. The general one is written only if it has not, for
    // example after a conversion that failed without a text.
    result = r.hr;
    if (result == E_OUTOFMEMORY) set_wrapper_text(*w, "Could not allocate memory for argument processing.");
    else set_wrapper_text(*w, kUnexpected, true);
  } catch (const std::bad_alloc &) {
    result = E_OUTOFMEMORY;
    set_wrapper_text(*w, "Could not allocate memory for argument processing.");
  } catch (...) {
    result = E_UNEXPECTED;
    set_wrapper_text(*w, kUnexpected);
  }
  // The order matters: the converted records go back while the transaction is still open, the
  // transaction ends next, and the list's own arrays are freed last. The try keeps an exception
  // during the release from skipping EndTransaction, which would leave the session busy. When the
  // body converted nothing, count is 0 and pointers is null.
  try {
    ReleaseArguments(conv, args.count, args.pointers);
  } catch (...) {
  }
  bml().EndTransaction(cookie);
  FreeArgumentList(conv, args);
  return result;
}

// A failed conversion: its text (if any) becomes the wrapper's.
[[noreturn]] void conversion_failed(Wrapper &w, const ConvertCall &conv) {
  // With an empty text the wrapper keeps the empty text set at the start of the operation, and
  // object_operation then fills in the general message.
  if (!conv.text.empty()) {
    std::lock_guard<std::mutex> g(w.m);
    w.code = conv.code;
    w.text = conv.text;
  }
  throw Raised{E_FAIL};
}

void convert_arguments(Wrapper &w, ConvertCall &conv, int argc, VARIANT *argv, uint32_t *argf, ArgumentList &args) {
  if (!ConvertArguments(conv, argc, argv, argf, args)) conversion_failed(w, conv);
}

void layer_failed(Wrapper &w) { throw Raised{record_layer_failure(w)}; }

template <class Fn>
HRESULT guarded(Fn fn) {
  try {
    return fn();
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Tests the attach flag first, so nothing is loaded while this library is being unloaded.
bool ready() { return ctx().attached && bind_bridge_layer(); }

// The layer calls this for a wrapper's notifications. The function and its data are copied under
// the wrapper's mutex and called after it is released, so the callback may itself call exports
// that lock the same wrapper. Both strings are freed when the callback returns; a callback that
// wants to keep them must copy them. Exceptions end here since the caller is the layer.
int notify_relay(int cookie, const char *name, const char *value) {
  try {
    if (cookie <= 0) return 0;
    WrapperRef w = find_wrapper(cookie);
    if (!w) return 0;
    KWO_MSCOMPAL_NotifyCallback fn;
    void *data;
    {
      std::lock_guard<std::mutex> g(w->m);
      fn = w->notify;
      data = w->notify_data;
    }
    if (!fn) return 0;
    BSTR n = new_bstr(name ? name : ""), v = new_bstr(value ? value : "");
    fn(n, v, data);
    SysFreeString(n);
    SysFreeString(v);
  } catch (...) {
  }
  return 0;
}

// One relay serves the output of all wrappers, and the cookie selects the record. Null and empty
// lines are dropped. As in notify_relay, the callback runs without the mutex and its string lives
// only for the call.
void output_relay(int cookie, const char *line) {
  try {
    if (!line || !*line || cookie <= 0) return;
    WrapperRef w = find_wrapper(cookie);
    if (!w) return;
    KWO_MSCOMPAL_OutputCallback fn;
    void *data;
    {
      std::lock_guard<std::mutex> g(w->m);
      fn = w->output;
      data = w->output_data;
    }
    if (!fn) return;
    BSTR b = new_bstr(line);
    fn(b, data);
    SysFreeString(b);
  } catch (...) {
  }
}

// Indexed by an event's kind, so the order is fixed: kind 4 is "OnKeyboard". OnEvent checks for 0
// to 10 before it indexes.
const char *const kEventNames[] = {"",        "OnMouseDown", "OnMouseUp", "OnMouseMotion", "OnKeyboard", "OnExpose",
                                   "OnResize", "OnEnter",     "OnExit",    "OnScroll",      "OnWheel"};

// Reads a record the layer returned into the caller's VARIANT, then gives
// it back like an argument.
void read_back(Wrapper &w, ConvertCall &conv, KWO_VARIABLE *rec, VARIANT *value) {
  uint32_t flag = PARMFLAG_CONVMAJORITY;
  bool ok = VariableToVariant(conv, rec, value, &flag);
  KWO_VARIABLE *one[1] = {rec};
  // The record is given back before the result is examined, so a failed conversion, which throws,
  // does not leak it.
  ReleaseArguments(conv, 1, one);
  if (!ok) conversion_failed(w, conv);
}

// Exports that act on one wrapper inside a transaction of its own: the
// record is found, the transaction opened, the body run and the
// transaction ended whatever the body does.
template <class Body>
HRESULT in_transaction(int cookie, Body body) {
  // Unlike object_operation, this converts no arguments and leaves the wrapper's old text alone;
  // the body returns its HRESULT. An exception ends the transaction first and then travels on to
  // guarded.
  return guarded([&] {
    if (!ready()) return E_FAIL;
    WrapperRef w = find_wrapper(cookie);
    if (!w) return invalid_cookie();
    if (bml().BeginTransaction(cookie) < 0) return record_layer_failure(*w);
    HRESULT h;
    try {
      h = body(*w);
    } catch (...) {
      bml().EndTransaction(cookie);
      throw;
    }
    bml().EndTransaction(cookie);
    return h;
  });
}

// The shape of the four callback registrations: S_OK whenever the library
// is attached; nothing changes without the layer, a function or a record.
template <class Store, class Layer>
HRESULT set_callback(int cookie, bool have_function, Store store, Layer layer) {
  return guarded([&] {
    if (!ctx().attached) return E_FAIL;
    if (!bind_bridge_layer() || !have_function) return S_OK;
    WrapperRef w = find_wrapper(cookie);
    if (!w) return S_OK;
    {
      // The record is changed before the layer is told. On registration the relay thus finds the
      // function from the first call on; on removal a late call finds null and does nothing.
      std::lock_guard<std::mutex> g(w->m);
      store(*w);
    }
    layer();
    return S_OK;
  });
}

}  // namespace

extern "C" {

HRESULT KWO_MSCOMPAL_Initialize(void) {
  return guarded([] { return ctx().attached && bind_bridge_layer() ? S_OK : E_FAIL; });
}

HRESULT KWO_MSCOMPAL_Release(void) {
  return guarded([] {
    Context &c = ctx();
    std::lock_guard<std::mutex> g(c.bind_lock);
    if (c.release_count-- == 1 && c.handle) {
      if (c.bml.Release) c.bml.Release();
      dlclose(c.handle);
      c.handle = nullptr;
      // bind_bridge_layer tests the handle and this pointer, so clearing both makes a later call
      // load the layer afresh instead of calling into unloaded code.
      c.bml.Initialize = nullptr;
    }
    return S_OK;
  });
}

HRESULT KWO_MSCOMPAL_RegisterWrapper(const OLECHAR *class_name, int flags, const OLECHAR *process_name,
                                     int *cookie) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    if (!cookie) return E_POINTER;
    *cookie = 0;
    // There is no cookie yet, so the registration runs under cookie 0, and each way out below ends
    // that same transaction.
    bml().BeginTransaction(0);
    HRESULT result = S_OK;
    try {
      Narrow cls(class_name), proc(process_name);
      int got = bml().RegisterWrapper(cls.c_str(), flags, proc.c_str());
      if (got < 1) {
        // No wrapper exists that could hold the error, so it goes to the module, where
        // GetLastError finds it with cookie 0.
        int code = -1;
        const char *text = bml().GetLastError(&code);
        set_module_error(code, text ? text : "");
        result = map_layer_error(code);
      } else if (!add_wrapper(got, class_name, process_name)) {
        set_module_error(-1, "Could not create internal wrapper tracking information class.");
        result = E_OUTOFMEMORY;
      } else {
        *cookie = got;
      }
    } catch (...) {
      bml().EndTransaction(0);
      throw;
    }
    bml().EndTransaction(0);
    return result;
  });
}

HRESULT KWO_MSCOMPAL_ReleaseWrapper(int cookie) {
  // The transaction only proves the session idle: it is ended before the
  // layer forgets the cookie, which could not end it afterwards and would
  // leave the session busy for every other wrapper.
  HRESULT h = in_transaction(cookie, [](Wrapper &) { return S_OK; });
  if (FAILED(h)) return h;
  return guarded([&] {
    // Looked up again because another thread may have removed the record since the transaction
    // ended. If the layer refuses below, the record stays, so its error text can still be read.
    WrapperRef w = find_wrapper(cookie);
    if (!w) return invalid_cookie();
    if (bml().ReleaseWrapper(cookie) < 0) return record_layer_failure(*w);
    remove_wrapper(cookie);
    return S_OK;
  });
}

HRESULT KWO_MSCOMPAL_CreateProxyWrapper(int cookie) {
  return guarded([&] {
    if (!ctx().attached) return E_FAIL;
    // A proxy exists only in this table; the layer is not asked. Its names are empty but not null,
    // so GetObjClassName answers an empty string for it.
    return add_wrapper(cookie, u"", u"") ? S_OK : E_FAIL;
  });
}

HRESULT KWO_MSCOMPAL_DestroyProxyWrapper(int cookie) {
  return guarded([&] {
    if (!ctx().attached) return E_FAIL;
    if (!find_wrapper(cookie)) return E_INVALIDARG;
    remove_wrapper(cookie);
    return S_OK;
  });
}

HRESULT KWO_MSCOMPAL_CreateObject(int cookie, int argc, VARIANT *argv, uint32_t *argf, int init_options, int window,
                                  const char *extra) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    return object_operation(cookie, [&](Wrapper &w, ConvertCall &conv, ArgumentList &args) {
      convert_arguments(w, conv, argc, argv, argf, args);
      if (bml().CreateObject(cookie, args.count, args.pointers, args.flags, init_options, window, extra) < 0) {
        HRESULT h = record_layer_failure(w);
        {
          // The error is copied to the module as well, so a caller can still read it after it has
          // let go of the wrapper.
          std::lock_guard<std::mutex> g(w.m);
          set_module_error(w.code, w.text);
        }
        throw Raised{h};
      }
      if (!CopyBackInOut(conv, args.count, args.pointers, argv, argf)) conversion_failed(w, conv);
    });
  });
}

HRESULT KWO_MSCOMPAL_DestroyObject(int cookie) {
  return in_transaction(cookie, [&](Wrapper &) {
    bml().DestroyObject(cookie);
    return S_OK;
  });
}

HRESULT KWO_MSCOMPAL_CallMethod(int cookie, const OLECHAR *method, int argc, VARIANT *argv, uint32_t *argf,
                                VARIANT *result) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    Narrow name(method);
    return object_operation(cookie, [&](Wrapper &w, ConvertCall &conv, ArgumentList &args) {
      convert_arguments(w, conv, argc, argv, argf, args);
      KWO_VARIABLE *rec = nullptr;
      // Without a result variable the layer is handed null. The returned record is read back first
      // and the in-out arguments are copied back after it, both while the transaction is open.
      if (bml().CallMethod(cookie, name.c_str(), args.count, args.pointers, args.flags, result ? &rec : nullptr) < 0)
        layer_failed(w);
      if (result && rec) read_back(w, conv, rec, result);
      if (!CopyBackInOut(conv, args.count, args.pointers, argv, argf)) conversion_failed(w, conv);
    });
  });
}

HRESULT KWO_MSCOMPAL_GetProperty(int cookie, const OLECHAR *property, VARIANT *value) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    if (!value) return E_POINTER;
    Narrow name(property);
    return object_operation(cookie, [&](Wrapper &w, ConvertCall &conv, ArgumentList &) {
      KWO_VARIABLE *rec = bml().GetProperty(cookie, name.c_str());
      if (!rec) layer_failed(w);
      read_back(w, conv, rec, value);
    });
  });
}

HRESULT KWO_MSCOMPAL_SetProperty(int cookie, const OLECHAR *property, int argc, VARIANT *argv, uint32_t *argf) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    Narrow name(property);
    return object_operation(cookie, [&](Wrapper &w, ConvertCall &conv, ArgumentList &args) {
      convert_arguments(w, conv, argc, argv, argf, args);
      // Arguments travel one way here: nothing is copied back into the caller's VARIANTs.
      if (bml().SetProperty(cookie, name.c_str(), args.count, args.pointers, args.flags) < 0) layer_failed(w);
    });
  });
}

HRESULT KWO_MSCOMPAL_GetKWOVariable(int cookie, const OLECHAR *variable, VARIANT *value) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    if (!value) return E_POINTER;
    // The old content is freed before the cookie is looked up, so a failure leaves the variable
    // empty. It must therefore be an initialised VARIANT on entry.
    VariantClear(value);
    Narrow name(variable);
    return object_operation(cookie, [&](Wrapper &w, ConvertCall &conv, ArgumentList &) {
      KWO_VARIABLE *rec = bml().GetKWOVariable(cookie, name.c_str());
      if (!rec) layer_failed(w);
      read_back(w, conv, rec, value);
    });
  });
}

HRESULT KWO_MSCOMPAL_SetKWOVariable(int cookie, const OLECHAR *variable, VARIANT value) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    Narrow name(variable);
    return object_operation(cookie, [&](Wrapper &w, ConvertCall &conv, ArgumentList &args) {
      // The value passes through the argument conversion as a list of one, marked constant, and
      // the layer gets that list's single record.
      uint32_t flag = PARMFLAG_CONST | PARMFLAG_CONVMAJORITY;
      convert_arguments(w, conv, 1, &value, &flag, args);
      if (bml().SetKWOVariable(cookie, name.c_str(), args.pointers[0]) < 0) layer_failed(w);
    });
  });
}

HRESULT KWO_MSCOMPAL_ExecuteString(int cookie, const OLECHAR *statement) {
  return in_transaction(cookie, [&](Wrapper &w) {
    Narrow text(statement);
    return bml().ExecuteString(cookie, text.c_str()) < 0 ? record_layer_failure(w) : S_OK;
  });
}

HRESULT KWO_MSCOMPAL_Abort(int cookie) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    WrapperRef w = find_wrapper(cookie);
    if (!w) return invalid_cookie();
    // No transaction is opened: an abort is meant for a session that is busy, and opening one
    // would require it to be idle.
    if (bml().Abort(cookie) >= 0) return S_OK;
    return record_layer_failure(*w);
  });
}

HRESULT KWO_MSCOMPAL_OnEvent(int cookie, const KWO_BML_Event *event) {
  return guarded([&] {
    if (!ready()) return E_FAIL;
    if (cookie <= 0) {
      set_module_error(-1, kInvalidCookie);
      return E_UNEXPECTED;
    }
    if (!event) return E_POINTER;
    // An event that arrives while no transaction can be opened is dropped with S_FALSE, and no
    // error is recorded.
    if (bml().BeginTransaction(cookie) < 0) return S_FALSE;
    if (bml().OnEvent(cookie, event) >= 0) {
      bml().EndTransaction(cookie);
      return S_OK;
    }
    // Copied before EndTransaction, since the pointer belongs to the layer and a further call may
    // change the text.
    const char *layer = bml().GetLastError(nullptr);
    std::string layer_text = layer ? layer : "";
    bml().EndTransaction(cookie);
    int kind = event->kind;
    // For kind 4, class "Plot" and layer text "bad" the message reads "ERROR: Event 'OnKeyboard' :
    // Export Bridge wrapper object 'Plot'.", then "bad" on its own line. A kind outside 0 to 10
    // leaves the quotes empty, and a missing record leaves out the class.
    std::string message = std::string("ERROR: Event '") + (kind >= 0 && kind <= 10 ? kEventNames[kind] : "") +
                          "' : Export Bridge wrapper object";
    WrapperRef w = find_wrapper(cookie);
    if (w && w->has_class) message += " '" + w->class_name + "'";
    if (!layer_text.empty()) message += ".\n" + layer_text;
    message += "\n";
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
    if (w) set_wrapper_text(*w, message);
    // The module text is emptied; the wrapper keeps the message. There is no
    // error-information object to raise on this platform: the export answers.
    set_module_text("");
    return E_UNEXPECTED;
  });
}

HRESULT KWO_MSCOMPAL_RegisterNotifyCallback(int cookie, KWO_MSCOMPAL_NotifyCallback fn, void *user_data) {
  return set_callback(cookie, fn != nullptr, [&](Wrapper &w) {
    w.notify = fn;
    w.notify_data = user_data;
  }, [&] { bml().RegisterNotifyCallback(cookie, notify_relay); });
}

HRESULT KWO_MSCOMPAL_UnregisterNotifyCallback(int cookie) {
  return set_callback(cookie, true, [](Wrapper &w) {
    w.notify = nullptr;
    w.notify_data = nullptr;
  }, [&] { bml().UnregisterNotifyCallback(cookie); });
}

HRESULT KWO_MSCOMPAL_RegisterOutputCallback(int cookie, KWO_MSCOMPAL_OutputCallback fn, void *user_data) {
  return set_callback(cookie, fn != nullptr, [&](Wrapper &w) {
    w.output = fn;
    w.output_data = user_data;
  }, [] { bml().RegisterOutputCallback(output_relay); });
}

HRESULT KWO_MSCOMPAL_UnregisterOutputCallback(int cookie) {
  return set_callback(cookie, true, [](Wrapper &w) {
    w.output = nullptr;
    w.output_data = nullptr;
  }, [] { bml().UnregisterOutputCallback(output_relay); });
}

HRESULT KWO_MSCOMPAL_GetLastError(int cookie, BSTR *text) {
  return guarded([&] {
    if (!ctx().attached) return E_FAIL;
    if (!text) return E_POINTER;
    *text = nullptr;
    // A known cookie answers with its own text alone, even when that is empty; the module's text
    // is for cookie 0 or an unknown one. S_OK with a null string means there is no error text.
    if (cookie > 0) {
      if (WrapperRef w = find_wrapper(cookie)) {
        std::lock_guard<std::mutex> g(w->m);
        if (!w->text.empty()) *text = new_bstr(w->text);
        return S_OK;
      }
    }
    std::lock_guard<std::mutex> g(ctx().error_lock);
    if (!ctx().text.empty()) *text = new_bstr(ctx().text);
    return S_OK;
  });
}

HRESULT KWO_MSCOMPAL_GetObjClassName(int cookie, BSTR *text) {
  return guarded([&] {
    if (!ctx().attached) return E_FAIL;
    if (!text) return E_POINTER;
    // The caller's old string is freed first, so *text must be null or a valid BSTR on entry.
    SysFreeString(*text);
    *text = nullptr;
    WrapperRef w = find_wrapper(cookie);
    if (!w) return E_INVALIDARG;
    if (w->has_class) *text = new_bstr(w->class_name);
    return S_OK;
  });
}

HRESULT KWO_MSCOMPAL_GetObjVariableName(int cookie, BSTR *text) {
  // A step of its own, so the result is already null whichever way the transaction below fails.
  HRESULT h = guarded([&] {
    if (!ready()) return E_FAIL;
    if (!text) return E_POINTER;
    SysFreeString(*text);
    *text = nullptr;
    return S_OK;
  });
  if (h != S_OK) return h;
  return in_transaction(cookie, [&](Wrapper &) {
    const char *name = bml().GetObjVariableName(cookie);
    if (!name) return E_FAIL;
    *text = new_bstr(name);
    return S_OK;
  });
}

HRESULT KWO_MSCOMPAL_GetProcNameFromCookie(int cookie, BSTR *text) {
  return guarded([&] {
    if (!ctx().attached) return E_FAIL;
    if (!text) return E_POINTER;
    *text = nullptr;
    WrapperRef w = find_wrapper(cookie);
    if (!w) return E_INVALIDARG;
    if (w->has_process) *text = new_bstr(w->process_name);
    return S_OK;
  });
}

const char *KWO_MSCOMPAL_CreateGUID(void) {
  // The buffer belongs to the context, so the pointer stays valid, but the next call overwrites
  // the text.
  char *buf = ctx().guid;
  std::memset(buf, 0, sizeof ctx().guid);
  unsigned char b[16];
  // If the system gives fewer than 16 random bytes, the caller gets an empty string and not a
  // partly random identifier.
  if (getrandom(b, sizeof b, 0) != (ssize_t)sizeof b) return buf;
  // Only the upper four bits are replaced: 0xab becomes 0x4b. In byte 8 the upper two bits are
  // replaced, so 0xff becomes 0xbf.
  b[6] = (unsigned char)((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = (unsigned char)((b[8] & 0x3f) | 0x80);  // the standard variant
  std::snprintf(buf, 512, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

}  // extern "C"
