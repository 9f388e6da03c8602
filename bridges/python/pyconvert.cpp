// Value conversion between language variables and Python objects: NumPy
// arrays for numeric data (dimensions reversed, bytes not moved), lists and
// dictionaries for the collection classes, wrapper objects for the rest.
#include "pyconvert.h"

// This module imports NumPy's C API itself (ImportNumPy): the API table is
// defined here, NumPy's own import function is not.
#define PY_ARRAY_UNIQUE_SYMBOL kwo_pyconvert_PyArray_API
#define NO_IMPORT_ARRAY
// Hides NumPy's deprecated direct access to array fields, so the code below has to go through
// accessors such as PyArray_DATA and PyArray_DIM.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>

// Null until ImportNumPy fills it in. NumPy's headers turn each PyArray_ call into a lookup
// through this pointer, so such a call made earlier would go through null.
void **kwo_pyconvert_PyArray_API = nullptr;

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kwopy {

namespace {

KWO_MSG_BLOCK *g_block = nullptr;
// Set once ImportNumPy has accepted the API table. ConvertPythonToKWO tests it before any PyArray_
// check, because those checks read the table.
bool g_numpy = false;

// Stands for the Python key None in a language hash: dict_key writes it and the HASH walk in
// object_to_python turns it back into None.
constexpr const char *kNoneKey = "__PyNone__";

// The element size of a NumPy type descriptor, read where the NumPy the
// module was built against keeps it.
npy_intp descr_elsize(PyArray_Descr *d) {
#ifdef PyDataType_ELSIZE
  return PyDataType_ELSIZE(d);
#else
  return d->elsize;
#endif
}

// ------------------------------------------------------------ handle table

using HandleTable = std::unordered_map<PyObject *, long>;
constexpr const char *kTableAttr = "_kwo_python_handles";
constexpr const char *kTableCapsule = "kwo.python.handles";

// Returns the map from a Python object's address to the number of holds on it. It has no lock of
// its own, so callers must hold the GIL, as they must for the Python calls made here anyway.
HandleTable &table() {
  static HandleTable *t = nullptr;
  if (t) return *t;
  // Both modules of a process find the one table through the sys module.
  PyObject *cap = PySys_GetObject(kTableAttr);  // borrowed
  if (cap && PyCapsule_IsValid(cap, kTableCapsule)) {
    t = static_cast<HandleTable *>(PyCapsule_GetPointer(cap, kTableCapsule));
    return *t;
  }
  // A missing or foreign attribute is no failure here; an exception left pending would surface
  // later in an unrelated check.
  PyErr_Clear();
  t = new HandleTable;  // lives as long as the process's Python
  // The capsule gets no destructor, so the map outlives the sys attribute and the cached pointer
  // stays valid in whichever module read it.
  Ref c(PyCapsule_New(t, kTableCapsule, nullptr));
  if (c) PySys_SetObject(kTableAttr, c.get());
  PyErr_Clear();
  return *t;
}

// ------------------------------------------------------------ errors

std::string utf8_of(PyObject *o) {
  if (!o) return std::string();
  Ref s(PyObject_Str(o));
  if (!s) {
    PyErr_Clear();
    return std::string();
  }
  Py_ssize_t n = 0;
  const char *t = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (!t) {
    PyErr_Clear();
    return std::string();
  }
  return std::string(t, static_cast<size_t>(n));
}

// Where in a container the value being converted sits ("value of dictionary
// key 'a'"), innermost last: a failure names it, since the value has no name
// of its own.
thread_local std::vector<std::string> t_within;

// Puts a place on the stack for the length of a scope. Nested conversions stack up and a message
// takes the last entry, so for a dictionary inside a list the dictionary key is named, not the
// list element.
struct Within {
  explicit Within(std::string where) { t_within.push_back(std::move(where)); }
  ~Within() { t_within.pop_back(); }
  Within(const Within &) = delete;
  Within &operator=(const Within &) = delete;
};

// The text by which a Python object is shown in a message: its repr, or its
// type's name.
std::string shown(PyObject *o) {
  Ref r(PyObject_Repr(o));
  if (!r) {
    PyErr_Clear();
    return std::string("<") + Py_TYPE(o)->tp_name + ">";
  }
  std::string t = utf8_of(r.get());
  // Keeps a huge container from filling the message: a repr of 5000 bytes becomes its first 200
  // bytes and three dots.
  if (t.size() > 200) t = t.substr(0, 200) + "...";
  return t;
}

PyObject *report(int ctx, int code, int action, const char *text, const char *arg);

// Reports a failure about a language variable, by its own name if it has one and otherwise by its
// place in the container. It calls report directly, since ReportError would add the place a second
// time. The result is null, so callers can return it as their own.
PyObject *fail_name(int ctx, const char *text, KWO_VARIABLE *v) {
  const char *name = v ? KWO_VarName(v) : nullptr;
  // A value in a container is unnamed ("<No name>"): where it sits names it.
  if (!t_within.empty() && (!name || !*name || *name == '<')) name = t_within.back().c_str();
  return report(ctx, name && *name ? -1 : 0, MSG_LONGJMP, text, name && *name ? name : nullptr);
}

// ------------------------------------------------------------ language objects

bool obj_isa(KWO_HVID id, const char *cls) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv || !(hv->flags & KWO_HV_OBJECT)) return false;
  KWO_OBJDEF *c = KWO_ObjClassOf(hv);
  return c && KWO_ObjContainsClassByStr(c, cls, 0, 1, MSG_RET) != 0;
}

// Calls a method with the arguments marked as not temporary during the call
// (a compiled method copies them; they stay the caller's to free).
KWO_VARIABLE *call_method(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> args,
                          const char *argk, bool function) {
  std::vector<KWO_VARIABLE *> argv(args);
  std::vector<UCHAR> saved;
  for (KWO_VARIABLE *a : argv) {
    saved.push_back(a->flags);
    a->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  }
  // Only the temporary mark goes back: the method may have stored a value
  // (with its own array or !NULL mark) into an argument.
  struct Restore {
    std::vector<KWO_VARIABLE *> &v;
    std::vector<UCHAR> &s;
    ~Restore() {
      for (size_t i = 0; i < v.size(); ++i)
        v[i]->flags = static_cast<UCHAR>((v[i]->flags & ~VAR_TEMPORARY) | (s[i] & VAR_TEMPORARY));
    }
  } restore{argv, saved};
  KWO_VARIABLE *result = nullptr;
  // A procedure is called without a result slot, so with function false the return value is null.
  // A failed call ends in a message, not in a null result.
  if (!KWO_ObjCallMethodByString(method, id, function ? &result : nullptr, static_cast<int>(argv.size()),
                                 argv.data(), const_cast<char *>(argk)))
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, (std::string("Problem calling ") + method + ".").c_str());
  return result;
}

// Makes an object of the named class; arg, if given, is handed to its constructor. The arguments
// stay the caller's, and the name cell is freed on return.
KWO_VARIABLE *new_object(const char *cls, KWO_VARIABLE *arg) {
  Tmp name(KWO_StrToSTRING(cls));
  KWO_VARIABLE *argv[2] = {name.get(), arg};
  return KWO_ObjNew(arg ? 2 : 1, argv, nullptr);
}

// Reads a value as a 64-bit integer, with null as 0. That lets the HASH walk treat a missing
// result as the end of the walk.
KWO_LONG64 long64_of(KWO_VARIABLE *v) {
  if (!v) return 0;
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG64);
  KWO_LONG64 r = c->value.l64;
  // The conversion may hand back v itself, which is the caller's to free; a separate result is
  // freed here.
  if (c != v) KWO_Deltmp(c);
  return r;
}

// The address a PYTHON object keeps in its PYID field.
KWO_MEMINT pyid_of(KWO_HVID id) {
  // The id must already be known to be a live PYTHON object, as object_to_python checks with
  // obj_isa: the lookup result is used without a test.
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  KWO_STRUCTDEF *sdef = hv->value.value.s.sdef;
  KWO_MEMINT off = KWO_StructTagInfoByName(sdef, "PYID", MSG_LONGJMP, nullptr);
  KWO_MEMINT v = 0;
  std::memcpy(&v, hv->value.value.s.arr->data + off, sizeof v);
  return v;
}

PyObject *main_module() { return PyImport_ImportModule("__main__"); }

// The attribute hvid of o (new reference), or null without an exception when
// it has none. None and the exact built-in containers have none: they are
// not asked (a failed lookup makes and drops an exception).
PyObject *hvid_attr(PyObject *o) {
  // The test is for exact types, so subclasses are still asked. That matters for the named tuple
  // made by kwopy_object, which is a tuple and does carry an hvid.
  if (o == Py_None || PyList_CheckExact(o) || PyTuple_CheckExact(o) || PyDict_CheckExact(o)) return nullptr;
  static PyObject *name = PyUnicode_InternFromString("hvid");
  PyObject *r = nullptr;
  if (_PyObject_LookupAttr(o, name, &r) < 0) PyErr_Clear();
  return r;
}

// Stores a copy of n bytes of text (NULs included) as a dynamic string.
void store_text(KWO_STRING *s, const char *p, size_t n) {
  *s = KWO_STRING{0, 0, nullptr};
  // Empty text stays a null pointer with length 0 and no dynamic mark, so there is nothing to
  // free. Readers must not pass that pointer on; string_to_python puts "" in its place.
  if (n == 0) return;
  auto *t = static_cast<char *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(n + 1), "to store string", MSG_LONGJMP));
  std::memcpy(t, p, n);
  t[n] = 0;
  s->slen = static_cast<int32_t>(n);
  s->stype = KWO_STRING_DYNAMIC;
  s->s = t;
}

KWO_VARIABLE *string_tmp(const char *p, size_t n) {
  KWO_VARIABLE *r = KWO_Gettmp();
  r->type = TYP_STRING;
  store_text(&r->value.str, p, n);
  if (n) r->flags |= VAR_DYNAMIC;  // the text is the variable's to free
  return r;
}

PyObject *object_to_python(int ctx, KWO_HVID id);

// A language cell holding one value of a structure tag, over the structure's
// data (read only, never freed).
struct TagView {
  // For array and structure tags var points at arr in the same object, so a TagView must stay
  // where it is while var is in use; a copy would point into the old one.
  KWO_VARIABLE var{};
  KWO_ARRAY arr{};
};

void tag_view(const KWO_STRUCTDEF_TAG &tag, UCHAR *data, TagView &tv) {
  tv.var = KWO_VARIABLE{};
  tv.var.type = tag.var.type;
  UCHAR *p = data + tag.offset;
  if (tag.var.flags & (VAR_ARRAY | VAR_STRUCT)) {
    const KWO_ARRAY *src = (tag.var.flags & VAR_STRUCT) ? tag.var.value.s.arr : tag.var.value.arr;
    // The tag definition supplies the dimensions and lengths, and only the data pointer is moved
    // to this element. The flags and callback are replaced so that the borrowed data carries no
    // owner's marks; hold_of refuses such an array.
    tv.arr = *src;
    tv.arr.data = p;
    tv.arr.flags = KWO_A_NO_GUARD;
    tv.arr.free_cb = nullptr;
    tv.var.flags = static_cast<UCHAR>(tag.var.flags & (VAR_ARRAY | VAR_STRUCT | VAR_BOOLEAN));
    if (tag.var.flags & VAR_STRUCT) {
      tv.var.value.s.arr = &tv.arr;
      tv.var.value.s.sdef = tag.var.value.s.sdef;
    } else {
      tv.var.value.arr = &tv.arr;
    }
    return;
  }
  tv.var.flags = static_cast<UCHAR>(tag.var.flags & VAR_BOOLEAN);
  // A scalar is copied into the cell by the size of its type. For a string this copies the
  // descriptor and not the text, so the cell shares its text with the structure.
  std::memcpy(&tv.var.value, p, static_cast<size_t>(KWO_TypeSizeFunc(tag.var.type)));
}

// Turns each structure element into an OrderedDict in tag order, converting tag values through
// ConvertKWOToPython, which comes back here for nested structures. The dimensions of a structure
// array are not kept: several elements give one flat list.
PyObject *struct_to_python(int ctx, KWO_VARIABLE *v) {
  KWO_STRUCTDEF *sdef = v->value.s.sdef;
  KWO_ARRAY *a = v->value.s.arr;
  Ref odict_type;
  {
    Ref coll(PyImport_ImportModule("collections"));
    if (!coll) return nullptr;
    odict_type.reset(PyObject_GetAttrString(coll.get(), "OrderedDict"));
    if (!odict_type) return nullptr;
  }
  std::vector<Ref> elems;
  for (KWO_MEMINT e = 0; e < a->n_elts; ++e) {
    // Elements lie elt_len bytes apart and a tag's offset counts from the start of its element.
    // With elt_len 24, a tag at offset 8 of element 2 is read at byte 2 * 24 + 8 = 56.
    UCHAR *data = a->data + e * a->elt_len;
    Ref d(PyObject_CallNoArgs(odict_type.get()));
    if (!d) return nullptr;
    for (int t = 0; t < sdef->ntags; ++t) {
      TagView tv;
      tag_view(sdef->tags[t], data, tv);
      Within within(std::string("tag ") + sdef->tags[t].id->name);
      // The value must be a copy, because the view covers memory that belongs to the structure and
      // may go away before the dictionary does.
      Ref value(ConvertKWOToPython(ctx, &tv.var, COPY));
      if (!value) return nullptr;
      if (PyObject_SetItem(d.get(), Ref(PyUnicode_FromString(sdef->tags[t].id->name)).get(), value.get()) < 0)
        return nullptr;
    }
    elems.push_back(std::move(d));
  }
  // A single element gives the dictionary itself, so an array holding one structure looks the same
  // in Python as a scalar structure.
  if (elems.size() == 1) return elems[0].release();
  PyObject *list = PyList_New(static_cast<Py_ssize_t>(elems.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < elems.size(); ++i) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), elems[i].release());
  return list;
}

// Decodes strictly as UTF-8, so text with invalid bytes fails instead of being altered. An array
// becomes a flat list in memory order, whatever its dimensions were.
PyObject *string_to_python(int ctx, KWO_VARIABLE *v) {
  auto one = [](const KWO_STRING &s) -> PyObject * {
    return PyUnicode_DecodeUTF8(s.slen ? s.s : "", s.slen, "strict");
  };
  if (!(v->flags & VAR_ARRAY)) {
    PyObject *r = one(v->value.str);
    if (!r) CheckPythonError(ctx);
    return r;
  }
  KWO_ARRAY *a = v->value.arr;
  auto *s = reinterpret_cast<const KWO_STRING *>(a->data);
  Ref list(PyList_New(static_cast<Py_ssize_t>(a->n_elts)));
  if (!list) return nullptr;
  for (KWO_MEMINT i = 0; i < a->n_elts; ++i) {
    PyObject *e = one(s[i]);
    if (!e) {
      CheckPythonError(ctx);
      return nullptr;
    }
    // The list takes over the reference. Slots not yet filled are null, which a list allows when
    // it is freed, so an early return above needs no extra work.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), e);
  }
  return list.release();
}

PyObject *kwopy_object(int ctx, KWO_HVID id) {
  if (ctx == PYTHON_CONTEXT) {
    Ref mod(PyImport_ImportModule("kwopy"));
    if (!mod) {
      PyErr_Clear();
      return ReportError(ctx, 0, MSG_LONGJMP,
                         "Cannot convert KWO object: Unable to load module 'kwopy'. Is PYTHONPATH set correctly?");
    }
    return PyObject_CallMethod(mod.get(), "KWO", "k", static_cast<unsigned long>(id));
  }
  // The type is made once and its reference kept for good, so later objects share one type.
  static PyObject *tuple_type = nullptr;
  if (!tuple_type) {
    Ref coll(PyImport_ImportModule("collections"));
    if (!coll) return nullptr;
    tuple_type = PyObject_CallMethod(coll.get(), "namedtuple", "ss", "KWOObject", "hvid");
    if (!tuple_type) return nullptr;
  }
  return PyObject_CallFunction(tuple_type, "k", static_cast<unsigned long>(id));
}

// Sorts an object by class: a PYTHON object is unwrapped to the very object it stands for, LIST
// and HASH objects are copied element by element, and any other goes to kwopy_object. Id 0 and ids
// with no heap variable become None.
PyObject *object_to_python(int ctx, KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv) Py_RETURN_NONE;
  if (obj_isa(id, "PYTHON")) {
    KWO_MEMINT addr = pyid_of(id);
    // A negative address does not point to an object; it stands for the __main__ module.
    if (addr < 0) return main_module();
    auto *o = reinterpret_cast<PyObject *>(addr);
    // The address is looked up in the table before it is used as a pointer, so a stale or made-up
    // number is refused without its memory being read.
    if (!HandleKnown(o)) return ReportError(ctx, 0, MSG_LONGJMP, "Invalid object");
    Py_INCREF(o);
    return o;
  }
  if (obj_isa(id, "LIST")) {
    Tmp n(call_method("COUNT", id, {}, nullptr, true));
    KWO_LONG64 count = long64_of(n.get());
    Ref list(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!list) return nullptr;
    for (KWO_LONG64 i = 0; i < count; ++i) {
      Tmp pos(KWO_GettmpLong64(i));
      // GET returns a temporary that Tmp frees at the end of the round, hence the COPY below: a
      // view must not outlive it.
      Tmp item(call_method("GET", id, {pos.get()}, "\0POSITION", true));
      Within within("LIST element " + std::to_string(i));
      PyObject *e = ConvertKWOToPython(ctx, item.get(), COPY);
      if (!e) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), e);
    }
    return list.release();
  }
  if (obj_isa(id, "HASH")) {
    Ref dict;
    // Tested inside the HASH branch, since an ORDEREDHASH that passes the HASH test would
    // otherwise lose its order by landing in the plain case.
    if (obj_isa(id, "ORDEREDHASH")) {
      Ref coll(PyImport_ImportModule("collections"));
      if (!coll) return nullptr;
      dict.reset(PyObject_CallMethod(coll.get(), "OrderedDict", nullptr));
    } else {
      dict.reset(PyDict_New());
    }
    if (!dict) return nullptr;
    // The walk's key and value cells. A key copied out of a hash carries
    // its dynamic mark on the text only, so a copy over it does not free
    // the text it held: that text is freed here, by its own mark.
    struct Cells {
      KWO_VARIABLE value{}, key{};
      // True for a scalar string whose text is marked dynamic while the variable is not. Empty
      // text is left out because it owns no memory.
      static bool text_only(const KWO_VARIABLE &v) {
        return v.type == TYP_STRING && !(v.flags & (VAR_NOT_SCALAR | VAR_DYNAMIC)) &&
               (v.value.str.stype & KWO_STRING_DYNAMIC) && v.value.str.slen;
      }
      // Frees what a copy over the cells would leave behind.
      void replaced(const KWO_VARIABLE &old_value, const KWO_VARIABLE &old_key) {
        for (auto [old, now] : {std::pair{old_value, &value}, std::pair{old_key, &key}}) {
          // If the cell still holds the same pointer, the text is in use and must not be freed;
          // only a changed pointer means that the old text has been left behind.
          if (text_only(old) && old.value.str.s != now->value.str.s) {
            KWO_STRING s = old.value.str;
            KWO_StrDelete(&s, 1);
          }
        }
      }
      ~Cells() {
        for (KWO_VARIABLE *v : {&value, &key}) {
          if (text_only(*v)) KWO_StrDelete(&v->value.str, 1);
          else KWO_Delvar(v);
        }
      }
    } cells;
    for (;;) {
      // Bitwise copies, taken before the call since it may overwrite the cells. They own nothing
      // and serve just to compare and free the old text afterwards.
      const KWO_VARIABLE old_value = cells.value, old_key = cells.key;
      Tmp more(call_method("_OVERLOADFOREACH", id, {&cells.value, &cells.key}, nullptr, true));
      cells.replaced(old_value, old_key);
      // A zero result ends the walk. The cells are looked after before this test, so text replaced
      // by the last call is freed too.
      if (long64_of(more.get()) == 0) break;
      Ref key;
      if (cells.key.type == TYP_STRING && !(cells.key.flags & VAR_ARRAY) &&
          std::strcmp(KWO_VarGetString(&cells.key), kNoneKey) == 0) {
        key.reset(Py_NewRef(Py_None));
      } else {
        key.reset(ConvertKWOToPython(ctx, &cells.key, COPY));
      }
      if (!key) return nullptr;
      Within within("value of HASH key " + shown(key.get()));
      Ref value(ConvertKWOToPython(ctx, &cells.value, COPY));
      if (!value) return nullptr;
      // With setdefault the first value stays when two keys are equal in Python, as 1 and 1.0 are.
      // A key that Python cannot hash makes the call fail and ends the conversion.
      Ref set(PyObject_CallMethod(dict.get(), "setdefault", "OO", key.get(), value.get()));
      if (!set) return nullptr;
    }
    return dict.release();
  }
  return kwopy_object(ctx, id);
}

// ------------------------------------------------------------ numeric types

int npy_type_of(KWO_VARIABLE *v) {
  switch (v->type) {
    case TYP_BYTE: return (v->flags & VAR_BOOLEAN) ? NPY_BOOL : NPY_UBYTE;
    case TYP_INT: return NPY_INT16;
    case TYP_UINT: return NPY_UINT16;
    // Sized NumPy types: C long is 8 bytes on Linux, so LONG is int32.
    case TYP_LONG: return NPY_INT32;
    case TYP_ULONG: return NPY_UINT32;
    case TYP_LONG64: return NPY_INT64;
    case TYP_ULONG64: return NPY_UINT64;
    case TYP_FLOAT: return NPY_FLOAT32;
    case TYP_DOUBLE: return NPY_FLOAT64;
    case TYP_COMPLEX: return NPY_COMPLEX64;
    case TYP_DCOMPLEX: return NPY_COMPLEX128;
    case TYP_OBJREF: return NPY_OBJECT;
    default: return -1;
  }
}

bool is_numeric(int t) {
  switch (t) {
    case TYP_BYTE: case TYP_INT: case TYP_UINT: case TYP_LONG: case TYP_ULONG: case TYP_LONG64:
    case TYP_ULONG64: case TYP_FLOAT: case TYP_DOUBLE: case TYP_COMPLEX: case TYP_DCOMPLEX:
      return true;
    default:
      return false;
  }
}

// ------------------------------------------------------------ shared data blocks

// A language array's memory block held by NumPy views: the language
// variable's array header points into the block through an imported-array
// free callback, and every view holds one count through its base object.
// The block is freed when the last holder lets go, on whatever thread.
struct BlockHold {
  // The first count is the language variable's. After the first view the count is 2 and after a
  // second it is 3; if the variable is then freed it drops to 2, and the block lives on until both
  // views are gone.
  std::atomic<long> count{1};
  KWO_ARRAY *block;  // the original header and data, one allocation
  explicit BlockHold(KWO_ARRAY *b) : block(b) {}
};

void hold_release(BlockHold *h) {
  // fetch_sub gives the value before the subtraction, so exactly one caller sees 1 and frees the
  // block, even if two let go at the same moment.
  if (h->count.fetch_sub(1) == 1) {
    KWO_MemFree(h->block);
    delete h;
  }
}

// Called by the language when it frees the replaced header; arg is the cb_arg that hold_of stored.
// It makes no Python calls, so it does not need the GIL.
void hold_free_cb(UCHAR *, KWO_ULONG64 arg) { hold_release(reinterpret_cast<BlockHold *>(arg)); }

constexpr const char *kHoldCapsule = "kwo.array.block";

void hold_capsule_destructor(PyObject *cap) {
  hold_release(static_cast<BlockHold *>(PyCapsule_GetPointer(cap, kHoldCapsule)));
}

// Recognises a header made by hold_of by its callback. Only then may cb_arg be read as a
// BlockHold, since another owner's callback gives that field its own meaning.
bool held_by_us(const KWO_ARRAY *a) {
  return (a->flags & KWO_A_FREECB2) && a->free_cb == reinterpret_cast<void (*)(void)>(&hold_free_cb);
}

// The hold of a variable's array, made on first use (the variable's header
// is replaced by one that points into the held block); null when the data
// belongs to someone else whose release this module cannot delay.
BlockHold *hold_of(KWO_VARIABLE *v) {
  KWO_ARRAY *a = v->value.arr;
  // This test has to come first: the headers made below carry the no-guard flag and a callback
  // themselves, so the next test would refuse them and a second view would become a copy.
  if (held_by_us(a)) {
    auto *h = reinterpret_cast<BlockHold *>(a->cb_arg);
    h->count.fetch_add(1);
    return h;
  }
  if ((a->flags & (KWO_A_NO_GUARD | KWO_A_SHM | KWO_A_FILE)) || a->free_cb) return nullptr;
  auto *hdr = static_cast<KWO_ARRAY *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(KWO_ArrayHeaderSize),
                                                    "to share array data", MSG_LONGJMP));
  // The copied header keeps the old data pointer, so the bytes do not move and pointers into the
  // data remain good. The old header must not be freed on its own, because it shares one
  // allocation with the data.
  std::memcpy(hdr, a, sizeof(KWO_ARRAY));
  auto *h = new BlockHold(a);  // one count for the language variable
  hdr->flags = static_cast<UCHAR>(hdr->flags | KWO_A_NO_GUARD | KWO_A_FREECB2);
  hdr->free_cb = reinterpret_cast<void (*)(void)>(&hold_free_cb);
  hdr->cb_arg = reinterpret_cast<KWO_ULONG64>(h);
  v->value.arr = hdr;
  h->count.fetch_add(1);  // and one for the caller
  return h;
}

PyObject *numeric_array_copy(KWO_VARIABLE *v, int nd, npy_intp *shape, int npy_type) {
  KWO_ARRAY *a = v->value.arr;
  PyObject *arr = PyArray_SimpleNew(nd, shape, npy_type);
  if (!arr) return nullptr;
  ParallelCopy(PyArray_DATA(reinterpret_cast<PyArrayObject *>(arr)), a->data, static_cast<size_t>(a->arr_len));
  return arr;
}

// ------------------------------------------------------------ NumPy to language

struct TypeInfo {
  int kwo;
  bool boolean;
};

// The language type of a NumPy type (integers by size and sign); kwo 0 for
// the types handled elsewhere, -1 for types with no counterpart.
TypeInfo kwo_type_of(PyArray_Descr *d) {
  const int t = d->type_num;
  const npy_intp size = descr_elsize(d);
  if (t == NPY_BOOL) return {TYP_BYTE, true};
  if (PyTypeNum_ISINTEGER(t)) {
    const bool sign = PyTypeNum_ISSIGNED(t);
    switch (size) {
      // The language type is the same for both signs, so the bits are kept and the value may
      // change: an int8 of -1 arrives as BYTE 255.
      case 1: return {TYP_BYTE, false};
      case 2: return {sign ? TYP_INT : TYP_UINT, false};
      case 4: return {sign ? TYP_LONG : TYP_ULONG, false};
      case 8: return {sign ? TYP_LONG64 : TYP_ULONG64, false};
      default: return {-1, false};
    }
  }
  switch (t) {
    case NPY_FLOAT: return {TYP_FLOAT, false};
    case NPY_DOUBLE: return {TYP_DOUBLE, false};
    case NPY_CFLOAT: return {TYP_COMPLEX, false};
    case NPY_CDOUBLE: return {TYP_DCOMPLEX, false};
    case NPY_OBJECT: return {TYP_OBJREF, false};
    case NPY_STRING: case NPY_UNICODE: case NPY_VOID: return {0, false};
    // Types such as half precision, long double and datetime64 end here and are reported by name
    // in ConvertNumPyToKWO.
    default: return {-1, false};
  }
}

std::string numpy_type_name(PyArray_Descr *d) {
  Ref n(PyObject_GetAttrString(reinterpret_cast<PyObject *>(d), "name"));
  if (!n) {
    PyErr_Clear();
    return "<unknown>";
  }
  std::string s = utf8_of(n.get());
  return s.empty() ? "<unknown>" : s;
}

// One element of an object array (or a NumPy object scalar): an object with
// hvid, a list or tuple, a dictionary, None as the null object, anything
// else a wrapper. The result is an OBJREF temporary.
KWO_VARIABLE *object_element(int ctx, PyObject *o) {
  if (o == Py_None) return KWO_GettmpObjRef(0);
  // An array cell can hold nothing but an object reference, so numbers and strings are not
  // converted here: the integer 5 in an object array becomes a wrapper around that integer.
  bool convert = PyList_Check(o) || PyTuple_Check(o) || PyDict_Check(o) || Ref(hvid_attr(o));
  if (convert) {
    KWO_VARIABLE *r = ConvertPythonToKWO(ctx, o);
    if (!r) return nullptr;
    // An object with an hvid attribute can still convert to something else, for example an array
    // subclass that takes the NumPy branch. That result is freed and the object is wrapped, which
    // keeps the promise of a scalar OBJREF.
    if (r->type != TYP_OBJREF || (r->flags & VAR_ARRAY)) {
      Tmp drop(r);
      return WrapPythonObject(o);
    }
    return r;
  }
  return WrapPythonObject(o);
}

// Copies fixed-width NumPy text into language strings. The array must already be contiguous and in
// native byte order, which ConvertNumPyToKWO sees to, since elements are read at i * size.
KWO_VARIABLE *strings_of_array(int ctx, PyArrayObject *arr, int nd, const KWO_MEMINT *dims) {
  PyArray_Descr *d = PyArray_DESCR(arr);
  const npy_intp n = PyArray_SIZE(arr);
  const npy_intp size = descr_elsize(d);
  const bool unicode = d->type_num == NPY_UNICODE;
  KWO_VARIABLE *out = nullptr;
  // The cells start at zero so that a failure halfway leaves the rest as empty strings, and guard
  // can free the array with what has been stored so far.
  auto *s = reinterpret_cast<KWO_STRING *>(nd == 0 ? nullptr : KWO_MakeTempArray(TYP_STRING, nd, dims, KWO_ARR_INI_ZERO, &out));
  Tmp guard(out);
  KWO_STRING scalar{};
  if (nd == 0) s = &scalar;
  auto *base = static_cast<const char *>(PyArray_DATA(arr));
  for (npy_intp i = 0; i < n; ++i) {
    const char *p = base + i * size;
    std::string text;
    if (unicode) {
      // NumPy stores 4 bytes per character and pads with NULs. An element of type U5 has 20 bytes,
      // so len starts at 5; for "ab" the loop below takes it down to 2.
      npy_intp len = size / 4;
      auto *u = reinterpret_cast<const Py_UCS4 *>(p);
      while (len > 0 && u[len - 1] == 0) --len;
      Ref str(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, u, len));
      if (!str) {
        CheckPythonError(ctx);
        return nullptr;
      }
      Py_ssize_t m = 0;
      const char *t = PyUnicode_AsUTF8AndSize(str.get(), &m);
      if (!t) {
        CheckPythonError(ctx);
        return nullptr;
      }
      text.assign(t, static_cast<size_t>(m));
    } else {
      npy_intp len = size;
      while (len > 0 && p[len - 1] == 0) --len;
      text.assign(p, static_cast<size_t>(len));
    }
    store_text(&s[i], text.data(), text.size());
  }
  if (nd == 0) {
    KWO_VARIABLE *r = KWO_Gettmp();
    r->type = TYP_STRING;
    r->value.str = scalar;
    if (scalar.slen) r->flags |= VAR_DYNAMIC;
    return r;
  }
  return guard.release();
}

}  // namespace

// ============================================================ set-up

void SetMessageBlock(KWO_MSG_BLOCK *block) { g_block = block; }
KWO_MSG_BLOCK *MessageBlock() { return g_block; }
bool NumPyReady() { return g_numpy; }

// Returns 0 when the API is ready, at once on later calls, or -1 with a Python exception pending.
// The detailed cause is mostly printed first, because the exception then raised carries a general
// text.
int ImportNumPy() {
  if (g_numpy) return 0;
  // NumPy 2 keeps its C API in numpy._core, NumPy 1 in numpy.core.
  Ref mod(PyImport_ImportModule("numpy._core._multiarray_umath"));
  // Just a missing module leads to the older name. Any other failure inside NumPy keeps its own
  // exception, which is printed below.
  if (!mod && PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) {
    PyErr_Clear();
    mod.reset(PyImport_ImportModule("numpy.core._multiarray_umath"));
  }
  if (!mod) {
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, "numpy._core.multiarray failed to import");
    return -1;
  }
  Ref cap(PyObject_GetAttrString(mod.get(), "_ARRAY_API"));
  if (!cap || !PyCapsule_CheckExact(cap.get())) {
    PyErr_Clear();
    PyErr_SetString(PyExc_ImportError, "numpy._core.multiarray failed to import");
    return -1;
  }
  auto api = static_cast<void **>(PyCapsule_GetPointer(cap.get(), nullptr));
  if (!api) return -1;
  // The table must be in place before the checks, because the version and byte order functions are
  // themselves called through it. If a check fails it is set back to null.
  PyArray_API = api;
  const char *problem = nullptr;
  // The binary interface has to match exactly, whereas for the feature version the running NumPy
  // may be newer than the one built against, but not older.
  if (NPY_VERSION != PyArray_GetNDArrayCVersion())
    problem = "module compiled against a NumPy ABI version that does not match the running NumPy";
  else if (NPY_FEATURE_VERSION > PyArray_GetNDArrayCFeatureVersion())
    problem = "module compiled against a newer NumPy C API than the running NumPy";
  else if (PyArray_GetEndianness() != NPY_CPU_LITTLE)
    problem = "NumPy's byte order does not match this module's";
  if (problem) {
    PyArray_API = nullptr;
    PyErr_SetString(PyExc_ImportError, problem);
    PyErr_Print();
    PyErr_SetString(PyExc_ImportError, "numpy._core.multiarray failed to import");
    return -1;
  }
  g_numpy = true;
  return 0;
}

// ============================================================ errors

namespace {

// Sends a failure to the side that called: a language message from the block, or a RuntimeError in
// Python. It returns null in either case, and informational messages are dropped for Python.
PyObject *report(int ctx, int code, int action, const char *text, const char *arg) {
  if (ctx == INTERP_CONTEXT) {
    // Makes the code agree with the argument, whichever the caller passed: -1 goes with a text
    // that takes an argument, 0 with one that does not.
    if (arg && code == 0) code = -1;
    if (!arg && code == -1) code = 0;
    if (arg) KWO_MessageFromBlock(g_block, code, action, text, arg);
    else KWO_MessageFromBlock(g_block, code, action, text);
    return nullptr;
  }
  if ((action & KWO_MSG_ACTION_MASK) == MSG_INFO) return nullptr;
  if (arg) PyErr_Format(PyExc_RuntimeError, "%s: %s", text, arg);
  else PyErr_SetString(PyExc_RuntimeError, text);
  return nullptr;
}

}  // namespace

// A failure inside a container names where it happened.
PyObject *ReportError(int ctx, int code, int action, const char *text, const char *arg) {
  if (t_within.empty() || (action & KWO_MSG_ACTION_MASK) == MSG_INFO) return report(ctx, code, action, text, arg);
  // For example, an array of an unsupported type as the third item of a list gives "Unable to
  // convert Python type: datetime64[ns] (list element 2)". Without an argument the place alone is
  // shown.
  const std::string where = arg ? std::string(arg) + " (" + t_within.back() + ")" : t_within.back();
  return report(ctx, -1, action, text, where.c_str());
}

// Returns 0 if no exception is pending. For a Python caller the exception is left pending and 1 is
// returned, so the caller just has to return null; for the language it is taken off and turned
// into a message.
int CheckPythonError(int ctx) {
  if (!PyErr_Occurred()) return 0;
  if (ctx == PYTHON_CONTEXT) return 1;
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  Ref t(type), v(value), b(tb);
  std::string text;
  if (v) {
    // An exception does not normally convert to bytes; the failed attempt raises an error of its
    // own, which is cleared before str() is tried.
    Ref bytes(PyBytes_FromObject(v.get()));
    if (bytes) {
      text.assign(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
    } else {
      PyErr_Clear();
      Ref s(PyObject_Str(v.get()));
      Py_ssize_t n = 0;
      const char *u = s ? PyUnicode_AsUTF8AndSize(s.get(), &n) : nullptr;
      if (u) text.assign(u, static_cast<size_t>(n));
      else text = "Unknown error.";
    }
  } else {
    text = "Unknown error.";
  }
  PyErr_Clear();
  if (text.size() > 1024) text.resize(1024);
  // The references go before the message long-jumps.
  t.reset();
  v.reset();
  b.reset();
  ReportError(ctx, -1, MSG_LONGJMP, "Exception", text.c_str());
  return 1;
}

// ============================================================ handles

bool HandleKnown(PyObject *o) { return o && table().count(o) != 0; }

// Counts holds per address while owning a single Python reference for all of them: three calls for
// one object raise its reference count by 1 and the entry to 3.
void HandleRetain(PyObject *o) {
  auto &t = table();
  auto it = t.find(o);
  if (it == t.end()) {
    Py_INCREF(o);
    t.emplace(o, 1);
  } else {
    ++it->second;
  }
}

bool HandleRelease(PyObject *o) {
  auto &t = table();
  auto it = t.find(o);
  if (it == t.end()) return false;
  if (--it->second == 0) {
    // The entry goes before the reference does, because dropping the last reference can run Python
    // code that comes back to this table. Erasing later could use an iterator that is no longer
    // valid.
    t.erase(it);
    Py_DECREF(o);
  }
  return true;
}

// Makes a PYTHON object that refers to o by address. The caller keeps its own reference to o.
// Should the constructor take no hold, the entry made here is dropped again on return.
KWO_VARIABLE *WrapPythonObject(PyObject *o) {
  // The table holds o while the class's INIT takes its own hold.
  HandleRetain(o);
  struct Drop {
    PyObject *o;
    ~Drop() { HandleRelease(o); }
  } drop{o};
  Tmp addr(KWO_GettmpMEMINT(reinterpret_cast<KWO_MEMINT>(o)));
  return new_object("PYTHON", addr.get());
}

// ============================================================ copies

void ParallelCopy(void *dst, const void *src, size_t n) {
  constexpr size_t kChunkMin = size_t(8) << 20;
  unsigned hw = std::thread::hardware_concurrency();
  // One part per full 8 MiB, at most one per processor and at most 8. A copy of 20 MiB gives 2
  // parts, while one below 16 MiB gives at most 1 and is done by a plain memcpy.
  size_t parts = std::min<size_t>({n / kChunkMin, hw ? hw : 1, 8});
  if (parts < 2) {
    if (n) std::memcpy(dst, src, n);
    return;
  }
  // Rounds the part size up to a multiple of 4096 bytes. The last part can then be shorter than
  // the others, or not needed at all, which is why the loop also tests i * chunk < n.
  size_t chunk = (n / parts + 4095) & ~size_t(4095);
  std::vector<std::thread> threads;
  for (size_t i = 1; i < parts && i * chunk < n; ++i) {
    size_t at = i * chunk, len = std::min(chunk, n - at);
    threads.emplace_back([=] { std::memcpy(static_cast<char *>(dst) + at, static_cast<const char *>(src) + at, len); });
  }
  // The calling thread copies the first part itself. The joins below must finish before returning,
  // since callers may release the source straight afterwards.
  std::memcpy(dst, src, std::min(chunk, n));
  for (auto &t : threads) t.join();
}

// ============================================================ language to Python

PyObject *ConvertKWOToPython(int ctx, KWO_VARIABLE *v, int pass_by) {
  // An undefined variable is an error, but !NULL, known by its flag, is a value and becomes None.
  if (!v || (v->type == TYP_UNDEFINED && !(v->flags & VAR_NULL))) return fail_name(ctx, "Variable is undefined", v);
  if (v->flags & VAR_NULL) Py_RETURN_NONE;
  if (v->flags & VAR_FILE) return fail_name(ctx, "Unable to wrap an ASSOC variable", v);
  switch (v->type) {
    case TYP_STRING: return string_to_python(ctx, v);
    case TYP_STRUCT: return struct_to_python(ctx, v);
    case TYP_POINTER: return fail_name(ctx, "Type POINTER is not supported", v);
    case TYP_OBJREF:
      if (!(v->flags & VAR_ARRAY)) return object_to_python(ctx, v->value.hvid);
      return ConvertKWONumericToPython(ctx, v, pass_by);
    default:
      if (is_numeric(v->type)) return ConvertKWONumericToPython(ctx, v, pass_by);
      return fail_name(ctx, "Unable to convert KWO variable", v);
  }
}

PyObject *ConvertKWONumericToPython(int ctx, KWO_VARIABLE *v, int pass_by) {
  if (pass_by != TRANSITORY && pass_by != COPY)
    return ReportError(ctx, 0, MSG_LONGJMP, "Internal error in kwo_ConvertKWONumericToPython: Unknown passByMethod value");
  const int npy_type = npy_type_of(v);
  if (npy_type < 0) return fail_name(ctx, "Unable to convert KWO variable", v);
  if (!(v->flags & VAR_ARRAY)) {
    Ref descr(reinterpret_cast<PyObject *>(PyArray_DescrFromType(npy_type)));
    if (!descr) return nullptr;
    return PyArray_Scalar(&v->value, reinterpret_cast<PyArray_Descr *>(descr.get()), nullptr);
  }
  KWO_ARRAY *a = v->value.arr;
  npy_intp shape[KWO_MAX_ARRAY_DIM];
  const int nd = a->n_dim;
  // The first language dimension varies fastest, the last one in NumPy's C order. Dimensions [3,
  // 2] become shape (2, 3), and element [i, j] at position i + 3 * j is then arr[j, i] over the
  // same bytes.
  for (int i = 0; i < nd; ++i) shape[i] = static_cast<npy_intp>(a->dim[nd - 1 - i]);
  // The memory of a temporary or a constant is not the caller's to share, so these are copied even
  // when a view was asked for.
  const bool temporary = (v->flags & (VAR_TEMPORARY | VAR_CONSTANT)) != 0;
  if (npy_type == NPY_OBJECT) {
    if (pass_by == TRANSITORY && !temporary)
      return ReportError(ctx, 0, MSG_LONGJMP, "Unable to pass KWO object arrays by transitory reference");
    Ref arr(PyArray_SimpleNew(nd, shape, NPY_OBJECT));
    if (!arr) return nullptr;
    auto *out = static_cast<PyObject **>(PyArray_DATA(reinterpret_cast<PyArrayObject *>(arr.get())));
    auto *ids = reinterpret_cast<const KWO_HVID *>(a->data);
    for (KWO_MEMINT i = 0; i < a->n_elts; ++i) {
      PyObject *e = object_to_python(ctx, ids[i]);
      if (!e) return nullptr;
      // The new element is stored before the old one is released, so the slot never holds a dead
      // pointer.
      PyObject *old = out[i];
      out[i] = e;
      Py_XDECREF(old);
    }
    return arr.release();
  }
  if (pass_by == COPY || temporary) return numeric_array_copy(v, nd, shape, npy_type);
  BlockHold *h = hold_of(v);
  // Asking for a view is thus a request and not a promise: when the memory has another owner, the
  // caller gets an independent copy and writes to it do not reach the variable.
  if (!h) return numeric_array_copy(v, nd, shape, npy_type);
  // From here on the capsule owns the count taken by hold_of and gives it back in its destructor.
  // If the capsule could not be made, the count has to be returned by hand.
  Ref cap(PyCapsule_New(h, kHoldCapsule, hold_capsule_destructor));
  if (!cap) {
    hold_release(h);
    return nullptr;
  }
  // The data pointer is read from the variable again, because hold_of may have replaced its
  // header. The view is writable, so changes made in Python show up in the language variable.
  Ref arr(PyArray_New(&PyArray_Type, nd, shape, npy_type, nullptr, v->value.arr->data, 0, NPY_ARRAY_CARRAY, nullptr));
  if (!arr) return nullptr;
  // NumPy takes over the capsule reference even if this call fails, so it is released to the call
  // and not dropped here again.
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject *>(arr.get()), cap.release()) < 0) return nullptr;
  return arr.release();
}

// ============================================================ Python to language

namespace {

// A dictionary key as a key of the language's hashes, which are scalars:
// None is the STRING "__PyNone__", bytes are the STRING of their bytes
// (text that cannot hold a NUL: bytes with one are refused).
KWO_VARIABLE *dict_key(int ctx, PyObject *key) {
  if (key == Py_None) return KWO_StrToSTRING(kNoneKey);
  if (PyBytes_Check(key)) {
    const char *p = PyBytes_AS_STRING(key);
    const Py_ssize_t n = PyBytes_GET_SIZE(key);
    if (n > 0 && std::memchr(p, 0, static_cast<size_t>(n))) {
      ReportError(ctx, -1, MSG_LONGJMP, "Unable to convert a dictionary key of type bytes holding a NUL",
                  shown(key).c_str());
      return nullptr;
    }
    return string_tmp(p, static_cast<size_t>(n));
  }
  Within within("dictionary key " + shown(key));
  return ConvertPythonToKWO(ctx, key);
}

}  // namespace

// Entry point towards the language: returns a temporary the caller must free, or null after
// reporting. The order of the tests matters, because Python types overlap: each special type has
// to come before the general one it would also pass as.
KWO_VARIABLE *ConvertPythonToKWO(int ctx, PyObject *o) {
  if (!o) {
    ReportError(ctx, 0, MSG_LONGJMP, "Undefined python object");
    return nullptr;
  }
  KWO_VARIABLE *r = nullptr;
  // NumPy comes first because some of its scalars are also Python types: numpy.float64 is a float
  // and numpy.str_ is a str. Testing those first would bypass the NumPy conversion.
  if (g_numpy && (PyArray_Check(o) || PyArray_IsScalar(o, Generic))) {
    r = ConvertNumPyToKWO(ctx, o);
  } else if (PyBytes_Check(o) || PyByteArray_Check(o)) {
    // Binary data: a BYTE array holding every byte (NULs too); no bytes at
    // all are !NULL, as an empty NumPy array is.
    const char *p = PyBytes_Check(o) ? PyBytes_AS_STRING(o) : PyByteArray_AS_STRING(o);
    const Py_ssize_t n = PyBytes_Check(o) ? PyBytes_GET_SIZE(o) : PyByteArray_GET_SIZE(o);
    if (n == 0) {
      r = KWO_GettmpNULL();
    } else {
      KWO_VARIABLE *out = nullptr;
      char *data = KWO_MakeTempVector(TYP_BYTE, n, KWO_ARR_INI_NOP, &out);
      std::memcpy(data, p, static_cast<size_t>(n));
      r = out;
    }
  } else if (PyUnicode_Check(o)) {
    Py_ssize_t n = 0;
    const char *t = PyUnicode_AsUTF8AndSize(o, &n);
    if (!t) {
      CheckPythonError(ctx);
      return nullptr;
    }
    r = string_tmp(t, static_cast<size_t>(n));
  } else if (PyBool_Check(o)) {
    r = KWO_GettmpBoolean(o == Py_True);
  } else if (PyLong_Check(o)) {
    int overflow = 0;
    long long x = PyLong_AsLongLongAndOverflow(o, &overflow);
    // Integers beyond 64 signed bits stay Python objects instead of losing digits: 2147483647
    // becomes a LONG, 2147483648 a LONG64, and 2 to the power 63 a wrapper.
    if (overflow) {
      r = WrapPythonObject(o);
    } else if (x == -1 && PyErr_Occurred()) {
      CheckPythonError(ctx);
      return nullptr;
    } else if (x >= INT32_MIN && x <= INT32_MAX) {
      r = KWO_GettmpLong(static_cast<KWO_LONG>(x));
    } else {
      r = KWO_GettmpLong64(x);
    }
  } else if (PyFloat_Check(o)) {
    r = KWO_GettmpDouble(PyFloat_AsDouble(o));
  } else if (PyComplex_Check(o)) {
    r = KWO_Gettmp();
    r->type = TYP_DCOMPLEX;
    r->value.dcmp.r = PyComplex_RealAsDouble(o);
    r->value.dcmp.i = PyComplex_ImagAsDouble(o);
  } else if (Ref h(hvid_attr(o)); h) {
    if (h.get() == Py_None) {
      r = WrapPythonObject(o);
    } else {
      // An hvid that is not an integer is given a value above the 32-bit limit, so it is refused
      // by the same test as one that is too large; a negative one raises an exception.
      unsigned long long id = PyLong_Check(h.get()) ? PyLong_AsUnsignedLongLong(h.get()) : ~0ULL;
      if (PyErr_Occurred() || id > UINT32_MAX) {
        PyErr_Clear();
        ReportError(ctx, 0, MSG_LONGJMP, "Undefined python object");
        return nullptr;
      }
      // A heap id with no object behind it gives the null object.
      KWO_HEAPVAR *hv = KWO_HeapVarHashFind(static_cast<KWO_HVID>(id));
      r = KWO_GettmpObjRef(hv && (hv->flags & KWO_HV_OBJECT) ? static_cast<KWO_HVID>(id) : 0);
    }
  } else if (PyList_Check(o) || PyTuple_Check(o)) {
    Tmp list(new_object("LIST", nullptr));
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
    for (Py_ssize_t i = 0; i < n; ++i) {
      Within within("list element " + std::to_string(i));
      Tmp item(ConvertPythonToKWO(ctx, PySequence_Fast_GET_ITEM(o, i)));
      if (!item.get()) return nullptr;
      // The element is converted first, with nested containers handled by recursion, and then
      // added. Tmp frees it after the call, which is why call_method takes off its temporary mark.
      call_method("ADD", list.get()->value.hvid, {item.get()}, nullptr, false);
    }
    r = list.release();
  } else if (PyDict_Check(o)) {
    int ordered = 0;
    {
      Ref coll(PyImport_ImportModule("collections"));
      Ref od(coll ? PyObject_GetAttrString(coll.get(), "OrderedDict") : nullptr);
      if (!od) {
        CheckPythonError(ctx);
        return nullptr;
      }
      // Just an OrderedDict, or a subclass of it, gives an ORDEREDHASH; a plain dict becomes a
      // HASH even though Python keeps its insertion order.
      ordered = PyObject_IsInstance(o, od.get());
      if (ordered < 0) {
        CheckPythonError(ctx);
        return nullptr;
      }
    }
    Tmp hash(new_object(ordered ? "ORDEREDHASH" : "HASH", nullptr));
    Ref iter(PyObject_GetIter(o));
    if (!iter) {
      CheckPythonError(ctx);
      return nullptr;
    }
    while (PyObject *kp = PyIter_Next(iter.get())) {
      Ref key(kp);
      Ref value(PyObject_GetItem(o, key.get()));
      if (!value) {
        PyErr_Clear();
        ReportError(ctx, 0, MSG_LONGJMP, "Unable to retrieve value for key");
        return nullptr;
      }
      Tmp k(dict_key(ctx, key.get()));
      if (!k.get()) return nullptr;
      Within within("value of dictionary key " + shown(key.get()));
      Tmp val(ConvertPythonToKWO(ctx, value.get()));
      if (!val.get()) return nullptr;
      call_method("SET", hash.get()->value.hvid, {k.get(), val.get()}, nullptr, false);
    }
    // A null from the iterator means either the end or an error, such as a dictionary changed
    // during the walk; the pending exception tells them apart.
    if (CheckPythonError(ctx)) return nullptr;
    r = hash.release();
  } else if (o == Py_None) {
    r = KWO_GettmpNULL();
  } else {
    r = WrapPythonObject(o);
  }
  if (!r) return nullptr;
  // Catches an exception left behind by a branch that still produced a value. The value is freed,
  // so a result is not returned with an error pending.
  if (PyErr_Occurred()) {
    Tmp drop(r);
    CheckPythonError(ctx);
    return nullptr;
  }
  return r;
}

// Converts a NumPy array or scalar; a scalar is first made an array without dimensions so both
// take one path. The steps are: find the type, bring the data into plain C order, reverse the
// dimensions, then copy.
KWO_VARIABLE *ConvertNumPyToKWO(int ctx, PyObject *o) {
  Ref arr_ref;
  if (PyArray_Check(o)) {
    arr_ref.reset(Py_NewRef(o));
  } else {
    arr_ref.reset(reinterpret_cast<PyObject *>(PyArray_FromScalar(o, nullptr)));
    if (!arr_ref) {
      CheckPythonError(ctx);
      return nullptr;
    }
  }
  auto *arr = reinterpret_cast<PyArrayObject *>(arr_ref.get());
  PyArray_Descr *d = PyArray_DESCR(arr);
  TypeInfo ti = kwo_type_of(d);
  if (ti.kwo < 0) {
    std::string name = numpy_type_name(d);
    ReportError(ctx, -1, MSG_LONGJMP, "Unable to convert Python type", name.c_str());
    return nullptr;
  }
  // Structured and raw void data have no language type here, so the original object is wrapped,
  // not the temporary array.
  if (d->type_num == NPY_VOID) return WrapPythonObject(o);
  if (ti.kwo > 0 && ti.kwo != TYP_OBJREF && descr_elsize(d) != KWO_TypeSizeFunc(ti.kwo)) {
    ReportError(ctx, 0, MSG_LONGJMP, "Python type size does not match KWO type size");
    return nullptr;
  }
  // C order, aligned, native byte order: copied only when it is not so already.
  const int want = NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED;
  // The copies below read the data as one block, so slices with steps, transposed arrays and
  // foreign byte order must be straightened out first. PyArray_FromArray takes over the reference
  // to native.
  if (!PyArray_CHKFLAGS(arr, want) || !PyArray_ISNOTSWAPPED(arr)) {
    PyArray_Descr *native = PyArray_DescrNewByteorder(d, NPY_NATIVE);
    if (!native) {
      CheckPythonError(ctx);
      return nullptr;
    }
    arr_ref.reset(PyArray_FromArray(arr, native, want | NPY_ARRAY_ENSURECOPY));
    if (!arr_ref) {
      CheckPythonError(ctx);
      return nullptr;
    }
    arr = reinterpret_cast<PyArrayObject *>(arr_ref.get());
  }
  int nd = PyArray_NDIM(arr);
  const npy_intp n = PyArray_SIZE(arr);
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  if (nd > KWO_MAX_ARRAY_DIM) {
    if (ctx == INTERP_CONTEXT)
      KWO_MessageFromBlock(g_block, 0, MSG_INFO | KWO_MSG_ATTR_QUIET,
                           "Number of dimensions exceeds KWO maximum. Converting to vector");
    // The data is in C order by now, so the vector runs through it with the last NumPy index
    // changing fastest.
    nd = 1;
    dims[0] = n;
  } else {
    for (int i = 0; i < nd; ++i) dims[i] = PyArray_DIM(arr, nd - 1 - i);
  }
  // The language has no empty array: an empty NumPy array gives !NULL.
  if (n == 0) return KWO_GettmpNULL();
  if (ti.kwo == 0) return strings_of_array(ctx, arr, nd, dims);
  if (ti.kwo == TYP_OBJREF) {
    auto *items = static_cast<PyObject **>(PyArray_DATA(arr));
    if (nd == 0) return object_element(ctx, items[0] ? items[0] : Py_None);
    KWO_VARIABLE *out = nullptr;
    auto *ids = reinterpret_cast<KWO_HVID *>(KWO_MakeTempArray(TYP_OBJREF, nd, dims, KWO_ARR_INI_ZERO, &out));
    Tmp guard(out);
    for (npy_intp i = 0; i < n; ++i) {
      KWO_VARIABLE *e = object_element(ctx, items[i] ? items[i] : Py_None);
      if (!e) return nullptr;
      // The array takes over the element's reference.
      ids[i] = e->value.hvid;
      // Marked undefined so that freeing the temporary does not also give up the object reference,
      // which the array cell now owns.
      e->type = TYP_UNDEFINED;
      KWO_Deltmp(e);
    }
    return guard.release();
  }
  KWO_VARIABLE *r;
  // An array without dimensions becomes a scalar, since a language array needs at least one.
  if (nd == 0) {
    r = KWO_Gettmp();
    r->type = static_cast<UCHAR>(ti.kwo);
    std::memcpy(&r->value, PyArray_DATA(arr), static_cast<size_t>(KWO_TypeSizeFunc(ti.kwo)));
  } else {
    char *data = KWO_MakeTempArray(ti.kwo, nd, dims, KWO_ARR_INI_NOP, &r);
    ParallelCopy(data, PyArray_DATA(arr), static_cast<size_t>(n * descr_elsize(d)));
  }
  if (ti.boolean) r->flags |= VAR_BOOLEAN;
  return r;
}

}  // namespace kwopy
