// Value conversion between the language and Python, shared by the Python
// extension module (Python drives the interpreter) and the Python-calling
// module (the language calls Python). Every function takes a context first:
// in interpreter context a failure is a message of the module's block that
// long-jumps; in Python context it sets a Python exception and the function
// returns null. Every function is called with the GIL held.
#ifndef KWO_PYCONVERT_H
#define KWO_PYCONVERT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kwo.h"

namespace kwopy {

enum Context { PYTHON_CONTEXT = 0, INTERP_CONTEXT = 1 };
// Pass-by modes of numeric arrays from the language to Python.
enum PassBy { TRANSITORY = 0, COPY = 1 };

// An owned Python reference, dropped when it goes out of scope (also when a
// message long-jumps through the scope).
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject *o) : o_(o) {}
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  Ref(Ref &&r) noexcept : o_(r.release()) {}
  Ref &operator=(Ref &&r) noexcept {
    reset(r.release());
    return *this;
  }
  ~Ref() { Py_XDECREF(o_); }
  PyObject *get() const { return o_; }
  PyObject *release() {
    PyObject *o = o_;
    o_ = nullptr;
    return o;
  }
  void reset(PyObject *o = nullptr) {
    PyObject *old = o_;
    o_ = o;
    Py_XDECREF(old);
  }
  explicit operator bool() const { return o_ != nullptr; }

 private:
  PyObject *o_ = nullptr;
};

// A language temporary freed when it goes out of scope unless released.
class Tmp {
 public:
  Tmp() = default;
  explicit Tmp(KWO_VARIABLE *v) : v_(v) {}
  Tmp(const Tmp &) = delete;
  Tmp &operator=(const Tmp &) = delete;
  Tmp(Tmp &&t) noexcept : v_(t.release()) {}
  Tmp &operator=(Tmp &&t) noexcept {
    reset(t.release());
    return *this;
  }
  ~Tmp() {
    if (v_ && (v_->flags & VAR_TEMPORARY)) KWO_Deltmp(v_);
  }
  KWO_VARIABLE *get() const { return v_; }
  KWO_VARIABLE *release() {
    KWO_VARIABLE *v = v_;
    v_ = nullptr;
    return v;
  }
  void reset(KWO_VARIABLE *v) {
    if (v_ && (v_->flags & VAR_TEMPORARY)) KWO_Deltmp(v_);
    v_ = v;
  }

 private:
  KWO_VARIABLE *v_ = nullptr;
};

// Module set-up: the message block used in interpreter context (codes 0
// "%N%s.", -1 "%N%s: %s.", -2 "%NFailed to load module: '%s'").
void SetMessageBlock(KWO_MSG_BLOCK *block);
KWO_MSG_BLOCK *MessageBlock();
// Imports NumPy's C array API (once per module); 0 on success, -1 with a
// Python ImportError set.
int ImportNumPy();
bool NumPyReady();

// The conversions. Results are new references / new temporaries.
PyObject *ConvertKWOToPython(int ctx, KWO_VARIABLE *v, int pass_by);
PyObject *ConvertKWONumericToPython(int ctx, KWO_VARIABLE *v, int pass_by);
KWO_VARIABLE *ConvertPythonToKWO(int ctx, PyObject *o);
KWO_VARIABLE *ConvertNumPyToKWO(int ctx, PyObject *o);
// 0 when no Python error is pending; otherwise 1 in Python context, and in
// interpreter context the error becomes the message "Exception: <text>".
int CheckPythonError(int ctx);
// Reports a failure: a message of the block (interpreter context, does not
// return for a long-jump action) or a RuntimeError "text: arg" (Python
// context; nothing for an informational action). Returns null.
PyObject *ReportError(int ctx, int code, int action, const char *text, const char *arg = nullptr);
// A temporary OBJREF to a new object of the language class PYTHON holding o.
KWO_VARIABLE *WrapPythonObject(PyObject *o);

// The table of Python objects the language holds (one per process, shared
// by both modules through the sys module): handles are keys of this table,
// so no integer is ever taken for an object address unchecked.
bool HandleKnown(PyObject *o);
// Adds one hold (the first takes a Python reference for the table).
void HandleRetain(PyObject *o);
// Drops one hold; false when the object holds none.
bool HandleRelease(PyObject *o);

// Copies n bytes, split over threads for large blocks (GIL not needed).
void ParallelCopy(void *dst, const void *src, size_t n);

}  // namespace kwopy

#endif
