// The object bridge KWOJAVAOBJECT: language objects that stand for Java
// objects (or the static side of a Java class, or the bridge's session
// object). Every class whose name begins with "KWOJAVAOBJECT$" is made when
// it is first named; its objects hold a proxy of the Java import runtime.
// Method calls, property reads and writes become reflective Java calls with
// the argument and result conversion below.
#include <fenv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kwo.h"
#include "kwo/external.h"
#include "kwo_jb.h"
#include "kwo_module.h"

namespace {

// Filled in by load() and registered by address. defineClass writes that same address into each
// class it makes, so the table has to stay in place for the life of the process.
KWO_OBJ_BRIDGE_DEF g_bridge{};
// The candidate list for KWO_ObjBridgeClassName. With this bridge as its one entry, proxyOfId and
// initEntry use a null answer to turn away objects of other kinds.
KWO_OBJ_BRIDGE_DEF *g_bridges[1] = {&g_bridge};
KWO_STRUCTDEF *g_base = nullptr;
// Set in load() as differences between tag offsets, so they hold wherever the inherited block of
// tags begins in an object's data.
KWO_MEMINT g_offId = 0, g_offProxy = 0;  // relative to KWO_JBJAVAOBJ_TOP

// The order matters: load() takes the identifier of the first tag as g_topId, and topOf() expects
// that tag at index 0. JB_HJAVAOBJ is declared as a 64-bit integer but holds the proxy pointer
// itself, which proxySlot() reads and writes.
KWO_TAGDEF g_baseTags[] = {{const_cast<char *>("KWO_JBJAVAOBJ_TOP"), nullptr, (void *)TYP_LONG64, 0},
                           {const_cast<char *>("JAVAOBJ_ID"), nullptr, (void *)TYP_STRING, 0},
                           {const_cast<char *>("JB_HJAVAOBJ"), nullptr, (void *)TYP_LONG64, 0},
                           {const_cast<char *>("KWO_JBJAVAOBJ_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                           {nullptr, nullptr, nullptr, 0}};

// The overload chosen for a class, method and argument signature, with its
// parameter types: found once, forgotten at a session reset.
struct CallInfo {
  // fullSig is the runtime's own spelling of the chosen overload, for instance "(I[D)V", from
  // which paramTypes() derives params. ret is filled for methods only; constructors and static
  // entries leave it empty.
  std::string fullSig, ret;
  std::vector<std::string> params;
  void *ctor = nullptr;  // a constructor's handle in the Java import runtime
};
// is_transparent, here and in std::equal_to<>, lets find() take a string_view. Without both of
// them each lookup would have to build a std::string first.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
};
// A method entry is keyed by class text, \x01, method text, \x01 and argument signature. A
// constructor key is \x01, class, \x01, signature, and a static one is \x02, class, \x01. Entries
// are added only after a successful lookup. References to entries stay valid when later inserts
// rehash the table, but not past the clear() in bridgeReset.
std::unordered_map<std::string, CallInfo, KeyHash, std::equal_to<>> g_calls;

// The key of a call built on the stack (on the heap only when long), for
// finding its entry in g_calls without a string of its own.
class CallKey {
 public:
  CallKey() = default;
  CallKey(const CallKey &) = delete;
  CallKey &operator=(const CallKey &) = delete;
  // Bytes stay in fixed_ while the total fits 256. The first append that would pass this moves
  // everything to spill_, and all later ones go there. With 250 bytes held and 10 to add, 260 is
  // too many, so the 250 are copied over and the 10 follow.
  void append(const char *p, size_t k) {
    if (!spilled_ && n_ + k <= sizeof fixed_) {
      std::memcpy(fixed_ + n_, p, k);
      n_ += k;
      return;
    }
    if (!spilled_) {
      spill_.assign(fixed_, n_);
      spilled_ = true;
    }
    spill_.append(p, k);
  }
  // Takes its arguments in the order of std::string::append(count, char), so that appendSignature
  // can write to a CallKey or a std::string with the same code.
  void append(size_t k, char c) {
    for (size_t i = 0; i < k; i++) append(&c, 1);
  }
  CallKey &operator+=(char c) {
    append(&c, 1);
    return *this;
  }
  CallKey &operator+=(const char *t) {
    append(t, std::strlen(t));
    return *this;
  }
  // The view points into this object's own storage: it ends with the key and must be taken again
  // after a further append, which may move the text to spill_.
  std::string_view view() const { return spilled_ ? std::string_view(spill_) : std::string_view(fixed_, n_); }
  size_t size() const { return view().size(); }

 private:
  // Left uninitialised to keep construction cheap; only the first n_ bytes are ever read.
  char fixed_[256];
  size_t n_ = 0;
  bool spilled_ = false;
  std::string spill_;
};

// The lengths of the two prefixes, 14 and 21 characters, are written as plain numbers in
// initEntry. A change to the text here needs the same change there.
const char kPrefix[] = "KWOJAVAOBJECT$";
const char kStaticPrefix[] = "KWOJAVAOBJECT$STATIC$";

// Floating-point flags that the virtual machine raises during a call are
// dropped when the call ends; flags pending before stay for the core. (Only
// flags the call newly raised are cleared, so that the common case costs two
// reads of the status word; inexact maps to no math error.)
// (The status words are read in place: this comes with every call.)
inline int fpFlags() {
#if defined(__x86_64__)
  unsigned short sw;
  unsigned int mx;
  __asm__ __volatile__("fnstsw %0" : "=m"(sw));
  __asm__ __volatile__("stmxcsr %0" : "=m"(mx));
  // The x87 status word and the SSE control register keep their exception flags at the same low
  // bit positions, so one OR joins them and the mask drops all the other bits.
  return (sw | mx) & FE_ALL_EXCEPT;
#else
  return fetestexcept(FE_ALL_EXCEPT);
#endif
}
// Declared at the top of an entry or around a single runtime call; the flags are sampled on
// construction and compared when the scope ends.
struct JavaFpeGuard {
  int before = fpFlags();
  ~JavaFpeGuard() {
    // Keeps only what is new since construction. On x86, with divide-by-zero (4) pending before
    // and invalid (1) raised during the call, 5 & ~4 leaves 1, so only the invalid flag is cleared
    // and the older one still reaches the core.
    int raised = fpFlags() & ~before & ~FE_INEXACT;
    if (raised) feclearexcept(raised);
  }
};

// ---- errors ----

// Raises a language error with the text; floating-point flags raised inside
// the virtual machine are dropped first.
[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fail(const char *fmt, ...) {
  // vsnprintf cuts the text to 2047 bytes and a NUL, so a message with a very long signature is
  // shortened instead of running past the buffer.
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  KWO_ExceptClearFPE(0);
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, buf);
  throw;  // not reached
}

// Turns a JNI signature into the Java spelling for error messages; calls are matched on the JNI
// form alone.
std::string javaSig(const std::string &sig) {
  char buf[8192];
  KWO_JBJNISig_to_JavaSig(buf, sizeof buf, sig.c_str());
  return buf;
}

// ---- object data ----

KWO_IDENT *g_topId = nullptr;  // the tag KWO_JBJAVAOBJ_TOP

// The object data from the tag KWO_JBJAVAOBJ_TOP on. The classes of the
// bridge hold the base's tags only, first; other layouts are looked up.
UCHAR *topOf(KWO_VARIABLE *self) {
  if (self && self->type == TYP_OBJREF && !(self->flags & VAR_ARRAY) && self->value.hvid) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(self->value.hvid);
    if (hv && (hv->flags & KWO_HV_OBJECT) && hv->value.type == TYP_STRUCT && hv->value.value.s.sdef &&
        hv->value.value.s.arr && hv->value.value.s.sdef->ntags > 0 && hv->value.value.s.sdef->tags[0].id == g_topId)
      return hv->value.value.s.arr->data + hv->value.value.s.sdef->tags[0].offset;
  }
  return KWO_ObjGetInstanceData(self, 0, "KWO_JBJAVAOBJ", 0);
}

// Returns a reference and not a value, so that releaseProxy() can clear the slot and initEntry()
// and wrap() can fill it.
void *&proxySlot(UCHAR *top) { return *reinterpret_cast<void **>(top + g_offProxy); }
KWO_STRING *idSlot(UCHAR *top) { return reinterpret_cast<KWO_STRING *>(top + g_offId); }

void *proxyOfVar(KWO_VARIABLE *self) { return proxySlot(topOf(self)); }

// The proxy of the object with this heap id when it is one of ours.
void *proxyOfId(KWO_HVID id) {
  if (!id) return nullptr;
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  if (!KWO_ObjBridgeClassName(&v, g_bridges, 1)) return nullptr;
  return proxySlot(topOf(&v));
}

// The slot is cleared after the proxy is destroyed, so a second release of the same object, say
// cleanup followed by a session reset, finds null and does nothing.
void releaseProxy(UCHAR *top) {
  void *&p = proxySlot(top);
  if (p) {
    KWO_JBDestroyJavaObject(p);
    p = nullptr;
  }
}

// Runs for an object at a session reset, after being registered in load(). It gets the heap
// variable itself and not a reference to it, so it looks the tag up by name; MSG_RET makes a
// missing tag a negative offset, which is skipped.
void objectReset(KWO_HEAPVAR *hv) {
  KWO_VARIABLE *v = &hv->value;
  if (v->type != TYP_STRUCT || !v->value.s.sdef || !v->value.s.arr) return;
  KWO_MEMINT off = KWO_StructTagInfoByName(v->value.s.sdef, "KWO_JBJAVAOBJ_TOP", MSG_RET, nullptr);
  if (off >= 0) releaseProxy(v->value.s.arr->data + off);
}

// ---- bridge start and guard ----

void outputCallback(const char *text) { KWO_Message(KWO_M_GENERIC, MSG_INFO, text); }

// Passes the directory of this module, or an empty string when there is none, and takes a state of
// 1 as the only success. The inner block ends the flag guard before the state is tested.
void startBridge() {
  KWO_STRING *dir = KWO_SysvDirFunc();
  std::string folder = dir && dir->slen > 0 && dir->s ? std::string(dir->s, (size_t)dir->slen) : "";
  int state;
  {
    JavaFpeGuard fpe;
    state = KWO_JBStartJavaBridge(folder.c_str(), &outputCallback);
  }
  if (state != 1) fail("KWO-Java bridge failed to initialize : %s", KWO_JBgetLastSessionError());
}

// Called first by the entries that talk to Java. State 3 leads to a start and a second query;
// after that only state 0 is an error, and other values pass.
void guard() {
  int r = KWO_JBIsBridgeRunning();
  if (r == 3) {
    startBridge();
    r = KWO_JBIsBridgeRunning();
  }
  if (r == 0) fail("KWO-Java Bridge is not running");
}

// ---- values ----

bool numericType(int t) {
  switch (t) {
    case TYP_BYTE: case TYP_INT: case TYP_LONG: case TYP_FLOAT: case TYP_DOUBLE:
    case TYP_UINT: case TYP_ULONG: case TYP_LONG64: case TYP_ULONG64: return true;
    default: return false;
  }
}

// For an array of references, element 0 stands for the whole array, both in checkValues() and in
// the class name that appendSignature() writes. An empty array counts as a null reference.
KWO_HVID firstId(KWO_VARIABLE *v) {
  if (v->flags & VAR_ARRAY) return v->value.arr->n_elts > 0 ? reinterpret_cast<KWO_HVID *>(v->value.arr->data)[0] : 0;
  return v->value.hvid;
}

// The 1-based position of the first value that cannot be passed, or 0.
int checkValues(KWO_VARIABLE **vals, int n) {
  for (int i = 0; i < n; i++) {
    KWO_VARIABLE *v = vals[i];
    if (numericType(v->type) || v->type == TYP_STRING) continue;
    if (v->type == TYP_OBJREF) {
      KWO_HVID id = firstId(v);
      if (!id) continue;
      KWO_ObjValidate(id, MSG_LONGJMP);
      if (proxyOfId(id)) continue;
    }
    return i + 1;
  }
  return 0;
}

// Appends the JNI signature of a value to out; false when it has none.
template <typename Out>
bool appendSignature(KWO_VARIABLE *v, bool withClasses, Out &out) {
  // One bracket for each dimension goes before the element type: a two-dimensional TYP_LONG array
  // gives "[[I". Unsigned types share the letter of the signed type of equal width, as Java has no
  // matching types.
  if (v->flags & VAR_ARRAY) out.append(v->value.arr->n_dim, '[');
  switch (v->type) {
    case TYP_BYTE: out += 'B'; return true;
    case TYP_INT: case TYP_UINT: out += 'S'; return true;
    case TYP_LONG: case TYP_ULONG: out += 'I'; return true;
    case TYP_LONG64: case TYP_ULONG64: out += 'J'; return true;
    case TYP_FLOAT: out += 'F'; return true;
    case TYP_DOUBLE: out += 'D'; return true;
    case TYP_STRING: out += "Ljava/lang/String;"; return true;
    case TYP_OBJREF: {
      if (!withClasses) {
        out += "Ljava/lang/Object;";
        return true;
      }
      void *p = proxyOfId(firstId(v));
      const char *cls = p ? KWO_JBGetClassFromProxyObj(p) : nullptr;
      // A null reference has no class to name. It gets a marker that is no JNI type, so a call
      // with a null argument has a cache key of its own, apart from calls with real objects.
      if (!firstId(v) || !cls) {
        out += "Xnull;";
        return true;
      }
      out += 'L';
      // JNI writes class names with slashes: java.util.List becomes Ljava/util/List; here.
      for (const char *c = cls; *c; c++) out += *c == '.' ? '/' : *c;
      out += ';';
      return true;
    }
    default: return false;
  }
}

// The JNI signature of a value ("" when it has none).
std::string valueSignature(KWO_VARIABLE *v, bool withClasses) {
  std::string s;
  return appendSignature(v, withClasses, s) ? s : std::string();
}

// A language scalar of any numeric type as its parts.
struct Scalar {
  bool isFloat;
  bool isUnsigned;
  double d;
  uint64_t u;  // two's complement, sign-extended for signed types
};

// A TYP_INT of -1 gives u with all 64 bits set, while a TYP_UINT of 65535 gives u = 65535 and
// isUnsigned. Because of the sign extension, cutting u to any narrower width afterwards gives the
// right two's complement value.
Scalar scalarOf(int type, const void *p) {
  Scalar s{false, false, 0, 0};
  switch (type) {
    case TYP_BYTE: s.u = *static_cast<const UCHAR *>(p); s.isUnsigned = true; break;
    case TYP_INT: s.u = (uint64_t)(int64_t) * static_cast<const int16_t *>(p); break;
    case TYP_UINT: s.u = *static_cast<const uint16_t *>(p); s.isUnsigned = true; break;
    case TYP_LONG: s.u = (uint64_t)(int64_t) * static_cast<const int32_t *>(p); break;
    case TYP_ULONG: s.u = *static_cast<const uint32_t *>(p); s.isUnsigned = true; break;
    case TYP_LONG64: s.u = (uint64_t) * static_cast<const int64_t *>(p); break;
    case TYP_ULONG64: s.u = *static_cast<const uint64_t *>(p); s.isUnsigned = true; break;
    case TYP_FLOAT: s.isFloat = true; s.d = *static_cast<const float *>(p); break;
    case TYP_DOUBLE: s.isFloat = true; s.d = *static_cast<const double *>(p); break;
  }
  return s;
}

// Floating to integer as the x86 truncating conversion does.
int64_t trunc64(double d) {
  // A C++ cast of NaN or of a value out of range is undefined, so these are caught first. The
  // upper bound is exclusive because 2^63 does not fit; -2^63 does fit and passes through.
  if (d != d || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return (int64_t)d;
}
int32_t trunc32(double d) {
  // A value such as -2147483648.5 is caught here although truncation would bring it into range,
  // but the answer is INT32_MIN either way.
  if (d != d || d >= 2147483648.0 || d < -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}

// One scalar against a primitive parameter letter.
jvalue scalarToJava(const Scalar &s, char letter) {
  jvalue j;
  // Clears all eight bytes of the union, so the narrow cases leave no stray bytes beside the
  // member they set.
  j.j = 0;
  // Floating values go through 32 bits before they are narrowed. 70000.7 for a short becomes 70000
  // and then 70000 - 65536 = 4464; 3e9 for an int becomes INT32_MIN.
  uint64_t bits = s.isFloat ? (uint64_t)(int64_t)trunc32(s.d) : s.u;
  switch (letter) {
    case 'Z': j.z = (s.isFloat ? s.d != 0 : s.u != 0) ? JNI_TRUE : JNI_FALSE; break;  // any non-zero is true
    case 'B': j.b = (jbyte)bits; break;
    case 'C': j.c = (jchar)bits; break;
    case 'S': j.s = (jshort)bits; break;
    case 'I': j.i = (jint)bits; break;
    // A long skips the 32-bit step above, so 3e9 arrives whole as 3000000000.
    case 'J': j.j = s.isFloat ? trunc64(s.d) : (jlong)s.u; break;
    // The signedness decides how equal bits are read: all 64 bits set is about 1.8e19 from
    // TYP_ULONG64, but -1 from a signed type.
    case 'F': j.f = s.isFloat ? (jfloat)s.d : s.isUnsigned ? (jfloat)s.u : (jfloat)(int64_t)s.u; break;
    case 'D': j.d = s.isFloat ? s.d : s.isUnsigned ? (jdouble)s.u : (jdouble)(int64_t)s.u; break;
  }
  return j;
}

// A few values in place, more on the heap: the argument vectors of a call.
template <typename T, int N>
struct SmallVec {
  T fixed[N]{};
  std::vector<T> more;
  int n = 0;
  T *data = fixed;
  SmallVec(const SmallVec &) = delete;
  SmallVec &operator=(const SmallVec &) = delete;
  explicit SmallVec(int size) {
    if (size > N) {
      more.resize((size_t)size);
      data = more.data();
    }
    n = size;
  }
};

// References made for one call's arguments (strings local, arrays global),
// deleted after it.
struct CallRefs {
  struct Ref {
    jobject ref;
    bool local;
  };
  Ref fixed[8];
  int n = 0;
  std::vector<Ref> more;
  void add(jobject r, bool local) {
    if (n < 8) fixed[n++] = {r, local};
    else more.push_back({r, local});
  }
  static void drop(const Ref &r) {
    // Each kind of reference has its own JNI delete call, so the flag given to add() has to match
    // the way the reference was made.
    if (r.local) KWO_JBDeleteLocalJNIRef(r.ref);
    else KWO_JBDeleteGlobalJNIRef(r.ref, "CleanJavaParam");
  }
  ~CallRefs() {
    for (int i = 0; i < n; i++) drop(fixed[i]);
    for (const Ref &r : more) drop(r);
  }
};

// Converts one value against one parameter type; false on failure.
bool toJavaValue(KWO_VARIABLE *v, const std::string &param, jvalue &out, CallRefs &refs) {
  out.j = 0;
  bool isClass = param[0] == 'L' || param[0] == '[';
  if (!(v->flags & VAR_ARRAY)) {
    if (numericType(v->type)) {
      if (!isClass) out = scalarToJava(scalarOf(v->type, &v->value), param[0]);
      return true;
    }
    if (v->type == TYP_STRING) {
      if (isClass) {
        const KWO_STRING &t = v->value.str;
        // (the text ends at its first NUL, as a C string would)
        size_t n = t.slen > 0 && t.s ? strnlen(t.s, (size_t)t.slen) : 0;
        out.l = KWO_JBCreateLocalJNIString(n ? t.s : "", n);
        if (!out.l) return false;
        refs.add(out.l, true);
      }
      return true;
    }
    if (v->type == TYP_OBJREF) {
      // This reference belongs to the argument's proxy and not to the call, so it is not added to
      // refs; deleting it after the call would take it away from a living object.
      if (isClass && v->value.hvid) out.l = KWO_JBGetJavaID(proxyOfId(v->value.hvid));
      return true;
    }
    return false;
  }
  KWO_ARRAY *a = v->value.arr;
  // Passed by address to the query below, and the 'L' case then compares the text at cursor. A
  // copy of the pointer is used so that param itself is left alone.
  const char *cursor = param.c_str();
  char letter = KWO_JBqueryJNISigForArrayType(&cursor, v->type);
  if (!letter) return false;
  int count = (int)a->n_elts;
  unsigned char nd = a->n_dim;
  int64_t dims[8];
  for (int k = 0; k < nd; k++) dims[k] = a->dim[k];
  int size = KWO_JBKWOTypeSize(v->type);
  jobject made = nullptr;
  bool numeric = numericType(v->type);
  switch (letter) {
    case 'Z': if (numeric) made = KWO_JBCreateJNIBooleanArray(count, nd, dims, a->data, v->type, size); break;
    case 'B': if (numeric) made = KWO_JBCreateJNIByteArray(count, nd, dims, a->data, v->type, size); break;
    case 'C': if (numeric) made = KWO_JBCreateJNICharArray(count, nd, dims, a->data, v->type, size); break;
    case 'S': if (numeric) made = KWO_JBCreateJNIShortArray(count, nd, dims, a->data, v->type, size); break;
    case 'I': if (numeric) made = KWO_JBCreateJNIIntArray(count, nd, dims, a->data, v->type, size); break;
    case 'J': if (numeric) made = KWO_JBCreateJNILongArray(count, nd, dims, a->data, v->type, size); break;
    case 'F': if (numeric) made = KWO_JBCreateJNIFloatArray(count, nd, dims, a->data, v->type, size); break;
    case 'D': if (numeric) made = KWO_JBCreateJNIDoubleArray(count, nd, dims, a->data, v->type, size); break;
    case 'L': {
      // The 18 characters cover the whole name with its semicolon. An array of object references
      // is not built for a String element type; made then stays null.
      bool stringParam = std::strncmp(cursor, "Ljava/lang/String;", 18) == 0;
      if (v->type == TYP_STRING) {
        // Holds pointers into the language strings, not copies, so the source array must not
        // change until the Java array has been built. Empty strings are passed as "".
        std::vector<const char *> texts((size_t)count);
        auto *s = reinterpret_cast<KWO_STRING *>(a->data);
        for (int i = 0; i < count; i++) texts[(size_t)i] = s[i].slen > 0 && s[i].s ? s[i].s : "";
        made = KWO_JBCreateJNIStringArray(count, nd, dims, texts.data(), TYP_STRING, 8);
      } else if (v->type == TYP_OBJREF && !stringParam) {
        std::vector<jobject> objs((size_t)count);
        auto *ids = reinterpret_cast<KWO_HVID *>(a->data);
        // Null ids become null elements. As with scalar objects, the references stay with their
        // proxies; only the new array goes into refs.
        for (int i = 0; i < count; i++) objs[(size_t)i] = ids[i] ? KWO_JBGetJavaID(proxyOfId(ids[i])) : nullptr;
        made = KWO_JBCreateJNIObjectArray(count, nd, dims, objs.data(), TYP_OBJREF, 8);
      }
      break;
    }
    default: break;
  }
  // Arrays are recorded as global, which sends them to the global delete in CallRefs::drop. If no
  // array was made, the parameter goes to Java as null.
  if (made) refs.add(made, false);
  out.l = made;
  return true;
}

// The parameter types of a method signature "(...)R".
std::vector<std::string> paramTypes(const char *sig) {
  std::vector<std::string> out;
  const char *p = std::strchr(sig, '(');
  if (!p) return out;
  p++;
  // As large as the whole signature with its NUL, so any single parameter type fits.
  std::vector<char> buf(std::strlen(sig) + 1);
  while (*p && *p != ')') {
    KWO_JBgetNextJNIString(&p, buf.data());
    out.emplace_back(buf.data());
  }
  return out;
}

// ---- results ----

KWO_VARIABLE *wrap(jobject obj, bool forArray, KWO_HVID *idOut);

// The language types whose elements are the Java elements of this letter
// bit for bit.
bool sameElements(int type, char letter) {
  switch (letter) {
    case 'B': return type == TYP_BYTE;
    case 'S': return type == TYP_INT || type == TYP_UINT;
    case 'I': return type == TYP_LONG || type == TYP_ULONG;
    case 'J': return type == TYP_LONG64 || type == TYP_ULONG64;
    case 'F': return type == TYP_FLOAT;
    case 'D': return type == TYP_DOUBLE;
    default: return false;
  }
}

// A Java array as a new language array (a null object reference for an
// empty one); null on failure. The array's reference is left to the caller.
KWO_VARIABLE *arrayFromJava(jobject arr, const std::string &sig) {
  int64_t dims[8] = {0};
  int64_t count = KWO_JBGetArrayLengths(arr, sig.c_str(), dims);
  if (count == 0) return KWO_GettmpObjRef(0);
  // A negative count is the runtime's failure answer, kept apart from the valid empty array above.
  if (count < 0) return nullptr;
  int type, kwoSize, javaSize, nd;
  KWO_JBJNISigToArrayInfo(sig.c_str(), &type, &kwoSize, &javaSize, &nd);
  // The local dimension arrays have room for eight entries, so deeper nesting is refused before
  // they are filled.
  if (!type || !kwoSize || !javaSize || !nd || nd > 8) return nullptr;
  KWO_MEMINT mdims[8];
  for (int k = 0; k < nd; k++) mdims[k] = dims[k];
  KWO_VARIABLE *out = nullptr;
  // The element letter comes right after the brackets: in "[[I" nd is 2 and sig[2] is 'I'.
  char letter0 = sig[(size_t)nd];
  if (sameElements(type, letter0)) {
    // The elements go straight into the new array (zeroed only where a
    // ragged array may leave parts unwritten).
    char *data = KWO_MakeTempArray(type, nd, mdims, nd > 1 ? KWO_ARR_INI_ZERO : KWO_ARR_INI_NOP, &out);
    if (!KWO_JBJNIArrayToKWOArrayAt(arr, nd, sig.c_str(), count, dims, data)) {
      KWO_Deltmp(out);
      return nullptr;
    }
    return out;
  }
  // The slower way, for elements that need conversion. buf is a raw block owned by this function
  // with javaSize bytes for each element, and it has to be freed on each way out, including an
  // error raised while the language array is made.
  char *buf = static_cast<char *>(KWO_JBJNIArrayToKWOArray(arr, nd, sig.c_str(), count, dims));
  if (!buf) return nullptr;
  char *data;
  try {
    data = KWO_MakeTempArray(type, nd, mdims, KWO_ARR_INI_ZERO, &out);
  } catch (...) {
    KWO_JBDeleteCharBuffer(buf);
    throw;
  }
  char letter = sig[(size_t)nd];
  for (int64_t i = 0; i < count; i++) {
    const char *src = buf + i * javaSize;
    switch (letter) {
      // A char keeps only its first byte, the low one on a little-endian machine, in line with the
      // 0xFF mask for scalar results in fromJavaValue().
      case 'B': case 'C': data[i] = src[0]; break;
      case 'D': case 'J': std::memcpy(data + i * 8, src, 8); break;
      case 'F': case 'I': std::memcpy(data + i * 4, src, 4); break;
      case 'S': std::memcpy(data + i * 2, src, 2); break;
      // Java stores a boolean in one byte and the language result has 16 bits, so the source steps
      // by javaSize and the target by int16_t.
      case 'Z': reinterpret_cast<int16_t *>(data)[i] = src[0] ? 1 : 0; break;
      case 'L': {
        jobject el;
        // Copied by bytes because buf is untyped storage. The element is a global reference: a
        // string's is deleted once its text is stored, while an object's is handed to wrap(),
        // which takes it over.
        std::memcpy(&el, src, sizeof el);
        if (type == TYP_STRING) {
          char *t = el ? KWO_JBJNIStringToChars(static_cast<jstring>(el)) : nullptr;
          KWO_StrStore(reinterpret_cast<KWO_STRING *>(data) + i, t ? t : "");
          KWO_JBDeleteCharBuffer(t);
          if (el) KWO_JBDeleteGlobalJNIRef(el, "KWO_JNIArrayToKWOArray");
        } else {
          KWO_HVID id = 0;
          if (el) wrap(el, true, &id);
          reinterpret_cast<KWO_HVID *>(data)[i] = id;
        }
        break;
      }
      // An unknown letter ends the loop; the elements not yet written stay zero from the array's
      // creation.
      default: i = count; break;
    }
  }
  KWO_JBDeleteCharBuffer(buf);
  return out;
}

// A wrapped Java object: a new language object owning the (global)
// reference. For an array element the object id is stored in *idOut (one
// reference held by it) and null is answered; else a temporary object
// reference. A null object gives a null reference.
KWO_VARIABLE *wrap(jobject obj, bool forArray, KWO_HVID *idOut) {
  // A null object needs no class and no proxy. For an array element *idOut is left untouched, so
  // callers set their id to 0 beforehand.
  if (!obj) return forArray ? nullptr : KWO_GettmpObjRef(0);
  char *cls = KWO_JBGetClassFromJavaObj(obj);
  // From here on the new proxy owns obj, so the later error path destroys only the proxy. If no
  // proxy can be made, the reference is deleted directly, which means that the caller gives obj up
  // in either case.
  void *proxy = cls ? KWO_JBImportJavaObject(cls, obj) : nullptr;
  if (!proxy) {
    KWO_JBDeleteCharBuffer(cls);
    KWO_JBDeleteGlobalJNIRef(obj, "wrap");
    return nullptr;
  }
  std::string name = std::string(kPrefix) + cls;
  KWO_JBDeleteCharBuffer(cls);
  // A class name in the language cannot hold dots or slashes, so java.util.ArrayList becomes
  // KWOJAVAOBJECT$java_util_ArrayList. The lookup then upcases it, while the stored id keeps its
  // case.
  for (char &c : name)
    if (c == '.' || c == '/') c = '_';
  if (name.size() > 1000) name.resize(1000);
  KWO_HEAPVAR *hv = nullptr;
  try {
    KWO_IDENT *id = KWO_IdentHash(name.c_str(), 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
    // Makes the class on first use or finds the one defined before, through the same defineClass()
    // that serves the bridge table.
    KWO_STRUCTDEF *sdef = KWO_ObjBridgeDefineClass(id, &g_bridge, nullptr, nullptr);
    if (!sdef) fail("Error converting return value");
    KWO_VARIABLE *tmp = nullptr;
    KWO_MakeTempStructVector(sdef, 1, &tmp, 1);
    try {
      // An array element's id is stored directly by the caller, so that object starts with the one
      // reference the element stands for. An object to be returned starts at zero and is given out
      // through KWO_GettmpObjRef.
      hv = KWO_HeapVarNew(TYP_OBJREF, tmp, KWO_HVNEW_MOVE | (forArray ? 0 : KWO_HVNEW_REFCOUNT0), MSG_LONGJMP);
    } catch (...) {
      KWO_Deltmp(tmp);
      throw;
    }
    KWO_Deltmp(tmp);
  } catch (...) {
    KWO_JBDestroyJavaObject(proxy);
    throw;
  }
  KWO_MEMINT off = KWO_StructTagInfoByName(hv->value.value.s.sdef, "KWO_JBJAVAOBJ_TOP", MSG_LONGJMP, nullptr);
  UCHAR *top = hv->value.value.s.arr->data + off;
  KWO_StrStore(idSlot(top), name.c_str());
  // From here the language object owns the proxy; releaseProxy() gives it back at cleanup or at a
  // session reset.
  proxySlot(top) = proxy;
  if (forArray) {
    *idOut = hv->id;
    return nullptr;
  }
  return KWO_GettmpObjRef(hv->id);
}

// A JNI result by its type as a new temporary; null on failure.
KWO_VARIABLE *fromJavaValue(const jvalue &r, const std::string &type) {
  switch (type[0]) {
    // The language byte is unsigned, so a Java byte of -1 is answered as 255. A char keeps its low
    // eight bits: 0x20AC gives 0xAC, which is 172.
    case 'B': return KWO_GettmpByte((UCHAR)r.b);
    case 'C': return KWO_GettmpByte((UCHAR)(r.c & 0xFF));
    case 'S': return KWO_GettmpInt(r.s);
    case 'Z': return KWO_GettmpInt(r.z ? 1 : 0);
    case 'I': return KWO_GettmpLong(r.i);
    case 'J': return KWO_GettmpLong64(r.j);
    case 'F': return KWO_GettmpFloat(r.f);
    case 'D': return KWO_GettmpDouble(r.d);
    case 'L':
    case '[': break;
    default: return nullptr;
  }
  jobject o = r.l;
  if (type == "Ljava/lang/String;") {
    char *t = o ? KWO_JBJNIStringToChars(static_cast<jstring>(o)) : nullptr;
    if (o) KWO_JBDeleteGlobalJNIRef(o, "KWO_JValueToVptr");
    // A null Java string becomes an empty language string, not a null object reference.
    KWO_VARIABLE *v = KWO_StrToSTRING(t ? t : "");
    KWO_JBDeleteCharBuffer(t);
    return v;
  }
  bool objectTyped = type == "Ljava/lang/Object;" ||
                     (type[0] == '[' && type.find("Ljava/lang/Object;") != std::string::npos);
  std::string sig = type;
  // A declared type of Object says nothing about the real value, which may itself be an array, so
  // the object is asked. With a depth below 1 it is wrapped as it is; otherwise sig is replaced by
  // the actual array type, for example "[[Ljava/lang/Object;" for depth 2 when the array is not a
  // primitive one.
  if (o && objectTyped) {
    int depth = KWO_JBGetObjectArrayDepth(o);
    if (depth < 1) return wrap(o, false, nullptr);
    char *prim = KWO_JBIsObjectPrimitiveArray(o);
    if (prim) sig = prim;
    else sig = std::string((size_t)depth, '[') + "Ljava/lang/Object;";
    KWO_JBDeleteCharBuffer(prim);
    if (sig.size() > 64) sig.resize(64);
  }
  // Comes before the null test because wrap() itself turns a null object into a null reference.
  if (sig[0] != '[') return wrap(o, false, nullptr);
  if (!o) return KWO_GettmpObjRef(0);
  KWO_VARIABLE *v = nullptr;
  try {
    v = arrayFromJava(o, sig);
  } catch (...) {
    // arrayFromJava() leaves the array's reference to its caller, so it is deleted on this path as
    // well as on the normal one.
    KWO_JBDeleteGlobalJNIRef(o, "KWO_JValueToVptr");
    throw;
  }
  KWO_JBDeleteGlobalJNIRef(o, "KWO_JValueToVptr");
  return v;
}

// Reads the Java arrays passed for array arguments back into the callers'
// variables, keeping each variable's type.
void copyBackArrays(KWO_VARIABLE **vals, int n, const std::vector<std::string> &params, const jvalue *jargs) {
  for (int i = 0; i < n && i < (int)params.size(); i++) {
    KWO_VARIABLE *v = vals[i];
    // A temporary has no variable behind it that could receive the changes, and a null argument
    // means that no Java array was passed.
    if (!(v->flags & VAR_ARRAY) || (v->flags & VAR_TEMPORARY) || !jargs[i].l) continue;
    std::string param = params[(size_t)i];
    // Object does not tell the element type, so the signature is rebuilt from the variable, the
    // source of the array: a two-dimensional TYP_DOUBLE variable gives "[[D". A scalar gives no
    // bracket and is skipped on the next line.
    if (param == "Ljava/lang/Object;") param = valueSignature(v, false);
    if (param[0] != '[') continue;
    int64_t dims[8] = {0};
    int64_t count = KWO_JBGetArrayLengths(jargs[i].l, param.c_str(), dims);
    if (count == 0) {
      // The language has no empty arrays, so the variable becomes a null object reference, as an
      // empty result does in arrayFromJava().
      KWO_VarCopy(KWO_GettmpObjRef(0), v);
      continue;
    }
    if (count < 0) continue;
    int nd = KWO_JBJNISigToNDims(param.c_str());
    if (nd < 1 || nd > 8) continue;
    char letter = param[(size_t)nd];
    int javaSize = KWO_JBJNISigToJavaSize(param.c_str() + nd);
    // Same shape and element type: read straight into the variable.
    KWO_ARRAY *va = v->value.arr;
    // Dimension count, element layout and each extent must all agree. A variable whose Java array
    // holds booleans, chars, strings or objects therefore always takes the converting way below.
    bool sameShape = va->n_dim == nd && sameElements(v->type, letter);
    for (int k = 0; sameShape && k < nd; k++) sameShape = va->dim[k] == dims[k];
    if (sameShape) {
      // (rows of a ragged array that are shorter leave zeros, as a new array would)
      if (nd > 1) std::memset(va->data, 0, (size_t)(va->n_elts * va->elt_len));
      KWO_JBJNIArrayToKWOArrayAt(jargs[i].l, nd, param.c_str(), count, dims, va->data);
      continue;
    }
    char *buf = static_cast<char *>(KWO_JBJNIArrayToKWOArray(jargs[i].l, nd, param.c_str(), count, dims));
    if (!buf) continue;
    KWO_MEMINT mdims[8];
    for (int k = 0; k < nd; k++) mdims[k] = dims[k];
    KWO_VARIABLE *out = nullptr;
    char *data;
    try {
      // Uses the variable's own type and not Java's, so that a caller who passed TYP_FLOAT gets
      // TYP_FLOAT back even when the parameter was double[].
      data = KWO_MakeTempArray(v->type, nd, mdims, KWO_ARR_INI_ZERO, &out);
    } catch (...) {
      KWO_JBDeleteCharBuffer(buf);
      throw;
    }
    for (int64_t e = 0; e < count; e++) {
      const char *src = buf + e * javaSize;
      if (letter == 'L') {
        jobject el;
        std::memcpy(&el, src, sizeof el);
        if (v->type == TYP_STRING) {
          char *t = el ? KWO_JBJNIStringToChars(static_cast<jstring>(el)) : nullptr;
          KWO_StrStore(reinterpret_cast<KWO_STRING *>(data) + e, t ? t : "");
          KWO_JBDeleteCharBuffer(t);
          if (el) KWO_JBDeleteGlobalJNIRef(el, "### KWO_JNIArrayDataCopiedToKWOArray");
        } else if (v->type == TYP_OBJREF) {
          KWO_HVID id = 0;
          if (el) wrap(el, true, &id);
          reinterpret_cast<KWO_HVID *>(data)[e] = id;
        } else if (el) {
          // The variable can hold neither text nor objects, but the element's global reference
          // must still be given up.
          KWO_JBDeleteGlobalJNIRef(el, "### KWO_JNIArrayDataCopiedToKWOArray");
        }
        continue;
      }
      // The Java element as a number of its own type.
      Scalar s{false, false, 0, 0};
      switch (letter) {
        // Bytes are read as signed here: a Java byte of -1 arrives as -1 in a TYP_LONG variable,
        // and as 255 only in a TYP_BYTE one.
        case 'B': s.u = (uint64_t)(int64_t) * reinterpret_cast<const int8_t *>(src); break;
        case 'C': s.u = *reinterpret_cast<const uint16_t *>(src); s.isUnsigned = true; break;
        case 'S': s.u = (uint64_t)(int64_t) * reinterpret_cast<const int16_t *>(src); break;
        case 'Z': s.u = *reinterpret_cast<const uint8_t *>(src) ? 1 : 0; s.isUnsigned = true; break;
        case 'I': s.u = (uint64_t)(int64_t) * reinterpret_cast<const int32_t *>(src); break;
        case 'J': s.u = (uint64_t) * reinterpret_cast<const int64_t *>(src); break;
        case 'F': s.isFloat = true; s.d = *reinterpret_cast<const float *>(src); break;
        case 'D': s.isFloat = true; s.d = *reinterpret_cast<const double *>(src); break;
      }
      // Floating elements go through 64 bits and are then cut to the target width. 3e9 for a
      // TYP_LONG variable becomes 3000000000, whose low 32 bits read as -1294967296.
      uint64_t ibits = s.isFloat ? (uint64_t)trunc64(s.d) : s.u;
      switch (v->type) {
        case TYP_BYTE: reinterpret_cast<uint8_t *>(data)[e] = (uint8_t)ibits; break;
        case TYP_INT: case TYP_UINT: reinterpret_cast<uint16_t *>(data)[e] = (uint16_t)ibits; break;
        case TYP_LONG: case TYP_ULONG: reinterpret_cast<uint32_t *>(data)[e] = (uint32_t)ibits; break;
        case TYP_LONG64: reinterpret_cast<int64_t *>(data)[e] = (int64_t)ibits; break;
        case TYP_ULONG64:
          reinterpret_cast<uint64_t *>(data)[e] =
              s.isFloat ? (s.d >= 0 && s.d < 18446744073709551616.0 ? (uint64_t)s.d : (uint64_t)trunc64(s.d)) : s.u;
          break;
        case TYP_FLOAT:
          reinterpret_cast<float *>(data)[e] = s.isFloat ? (float)s.d : s.isUnsigned ? (float)s.u : (float)(int64_t)s.u;
          break;
        case TYP_DOUBLE:
          reinterpret_cast<double *>(data)[e] = s.isFloat ? s.d : s.isUnsigned ? (double)s.u : (double)(int64_t)s.u;
          break;
        default: e = count; break;
      }
    }
    KWO_JBDeleteCharBuffer(buf);
    // Replaces the whole value of the variable, so its dimensions follow the Java array even when
    // these differ from what was passed.
    KWO_VarCopy(out, v);
  }
}

// ---- the bridge callbacks ----

KWO_STRUCTDEF *defineClass(KWO_IDENT *name, KWO_OBJ_BRIDGE_DEF *, void *, void *) {
  KWO_ExceptClearFPE(0);
  // An existing definition is returned unchanged, which makes the function harmless to call again
  // for the same name, as wrap() does for each object.
  if (KWO_STRUCTDEF *d = KWO_StructDefFind(name)) return d;
  // Inheriting from the base and adding no tags of its own puts KWO_JBJAVAOBJ_TOP first in each
  // class, which the quick path of topOf() depends on.
  KWO_TAGDEF tags[] = {{const_cast<char *>("KWOJAVAOBJECT"), nullptr, nullptr, KWO_STD_INHERIT},
                       {nullptr, nullptr, nullptr, 0}};
  KWO_STRUCTDEF *d = KWO_MakeStructInternal(name->name, 0, tags, MSG_LONGJMP);
  if (d && !d->object) d->object = KWO_ObjInsertDef(d->id, 0, nullptr, 1, MSG_LONGJMP);
  if (d && d->object && !d->object->bridge) d->object->bridge = &g_bridge;
  return d;
}

// "CLASS::METHOD" gives "METHOD". Text without colons is returned whole, and null stays null.
const char *afterColons(const char *full) {
  const char *c = full ? std::strstr(full, "::") : nullptr;
  return c ? c + 2 : full;
}

// An object without a proxy answers 0, while a method unknown to its Java class raises an error
// that names both. Any other answer of the query counts as present; the overload is chosen later,
// in callMethod().
int hasMethod(KWO_VARIABLE *obj, KWO_IDENT *, const char *fullName, int) {
  void *p = proxyOfVar(obj);
  if (!p) return 0;
  const char *method = afterColons(fullName);
  int r;
  {
    JavaFpeGuard fpe;
    r = KWO_JBQueryMethod(p, method);
  }
  if (r == -1) {
    const char *cls = KWO_JBGetClassFromProxyObj(p);
    fail("Class %s has no method named %s", cls ? cls : "", method ? method : "");
  }
  return 1;
}

void bridgeReset(int full) {
  // Cleared on each reset, full or not, and before the Java side is reset, because the entries
  // hold constructor handles that belong to the runtime.
  g_calls.clear();
  if (full) KWO_JBResetJavaBridge();
}

// Whether text begins with the first n characters of prefix in any case.
bool startsWith(const char *text, const char *prefix, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned a = (unsigned char)text[i], b = (unsigned char)prefix[i];
    if (a == b) continue;
    // ORing 0x20 folds letter case, and the unsigned subtraction admits only a to z: characters
    // below 'a' wrap to a huge number. 'k' matches 'K', but '$' does not match 0x04, although both
    // become 0x24. A text shorter than n stops at its NUL.
    if (!a || (a | 0x20) != (b | 0x20) || (a | 0x20) - 'a' > 25) return false;  // letters differ in case only
  }
  return true;
}

KWO_VARIABLE *initEntry(int argc, KWO_VARIABLE *argv[], char *argk) {
  guard();
  JavaFpeGuard fpe;
  KWO_VARIABLE *self = argv[0];
  const char *cname = KWO_ObjBridgeClassName(self, g_bridges, 1);
  if (!cname || !startsWith(cname, kPrefix, 14)) fail("Invalid KWOJavaObject$ format");
  // Tested after the general prefix, which is the beginning of the static one.
  // KWOJAVAOBJECT$STATIC$JAVA_LANG_MATH leaves JAVA_LANG_MATH as the identifier.
  bool isStatic = startsWith(cname, kStaticPrefix, 21);
  const char *ident = cname + (isStatic ? 21 : 14);
  if (std::strlen(ident) > 1000) fail("Invalid KWOJavaObject$ format");
  UCHAR *top = topOf(self);
  KWO_StrStore(idSlot(top), ident);
  // The object itself is among the positional arguments and is taken off. From here args[0] is the
  // class name and constructor arguments begin at args[1].
  int nargs = KWO_ArgkPositionalCount(argk, argc) - 1;
  KWO_VARIABLE **args = argv + 1;
  void *proxy = nullptr;
  // The session object needs no class name, so all argument handling is skipped for it.
  if (startsWith(ident, "KWOJAVABRIDGESESSION", 20)) {
    proxy = KWO_JBGetSessionObject();
  } else {
    if (nargs < 1 || (isStatic && nargs > 1)) fail("Wrong number of parameters");
    if (args[0]->type != TYP_STRING || (args[0]->flags & VAR_ARRAY))
      fail("Second parameter must be the Java class name");
    int bad = checkValues(args + 1, nargs - 1);
    // The class name counts as the second parameter in these messages, so the first constructor
    // argument is the third: bad = 1 is reported as 3.
    if (bad) fail("Illegal KWO value in parameter %d", bad + 2);
    // The class name: at most 127 bytes of the text.
    char cls[128];
    const KWO_STRING &given = args[0]->value.str;
    size_t clen = given.slen > 0 && given.s ? strnlen(given.s, given.slen < 127 ? (size_t)given.slen : 127) : 0;
    std::memcpy(cls, clen ? given.s : "", clen);
    cls[clen] = 0;
    // The key of the call: kind, class and argument signature (the tail).
    CallKey key;
    key += isStatic ? '\x02' : '\x01';
    key.append(cls, clen);
    key += '\x01';
    // Marks where the argument signature begins. For java.awt.Point with two TYP_LONG values the
    // key is \x01java.awt.Point\x01II, so sigAt is 1 + 14 + 1 = 16 and the tail is "II".
    size_t sigAt = key.size();
    bool sigOk = true;
    for (int i = 1; !isStatic && sigOk && i < nargs; i++) sigOk = appendSignature(args[i], true, key);
    auto found = sigOk ? g_calls.find(key.view()) : g_calls.end();
    // A cached key shows that this class was found before, so the existence queries are made only
    // for a new one.
    if (found == g_calls.end()) {
      int exists = KWO_JBDoesClassExist(cls);
      if (exists == 0) fail("Class %s not found", cls);
      if (exists == 2) fail("Class %s is not a public class", cls);
    }
    int r;
    if (isStatic) {
      // The empty entry carries no call data; its presence alone spares the existence check next
      // time.
      if (found == g_calls.end()) g_calls.emplace(std::string(key.view()), CallInfo{});
      r = KWO_JBCreateJavaStatic(cls, &proxy);
    } else {
      if (!sigOk) fail("Error converting KWO arguments to Java signature");
      if (found == g_calls.end()) {
        // The constructor chosen for a class and argument signature is kept.
        std::string sig(key.view().substr(sigAt));
        char *ctor = KWO_JBQueryCtorsForSignature(cls, sig.c_str());
        if (!ctor) fail("Constructor %s::%s(%s) not found", cls, cls, javaSig(sig).c_str());
        CallInfo info;
        info.fullSig = ctor;
        info.params = paramTypes(ctor);
        KWO_JBDeleteCharBuffer(ctor);
        info.ctor = KWO_JBFindConstructor(cls, info.fullSig.c_str());
        // Inserted after all lookups have succeeded, so a failed search leaves no entry and is
        // tried afresh next time.
        found = g_calls.emplace(std::string(key.view()), std::move(info)).first;
      }
      const CallInfo &info = found->second;
      const std::vector<std::string> &params = info.params;
      SmallVec<jvalue, 8> jargs(nargs > 1 ? nargs - 1 : 1);
      CallRefs refs;
      bool arrays = false;
      for (int i = 0; i < nargs - 1; i++) {
        // An argument beyond the end of the parameter list counts as a conversion error, which
        // also keeps params[i] in range.
        if (i >= (int)params.size() || !toJavaValue(args[1 + i], params[(size_t)i], jargs.data[i], refs))
          fail("Error converting KWO parameters to Java parameters");
        arrays = arrays || (args[1 + i]->flags & VAR_ARRAY);
      }
      // Uses the cached handle when there is one; with a null handle the constructor is named by
      // class and full signature on each call.
      r = info.ctor ? KWO_JBNewJavaObject(info.ctor, jargs.data, &proxy)
                    : KWO_JBCreateJavaObject(cls, info.fullSig.c_str(), nargs - 1, jargs.data, &proxy);
      // Has to stay inside the scope of refs, which still holds the Java arrays. The arrays flag
      // spares the pass when no argument is an array.
      if (r == 0 && arrays) copyBackArrays(args + 1, nargs - 1, params, jargs.data);
    }
    if (r == -4) fail("Exception thrown");
    if (r != 0) fail("Error creating Java object");
  }
  // Stored only after the error checks, so an init that raised an error leaves the slot as it was.
  // The answer is 1 for a live proxy and 0 for none.
  proxySlot(top) = proxy;
  return KWO_GettmpInt(proxy ? 1 : 0);
}

void cleanupEntry(int, KWO_VARIABLE *argv[], char *) { releaseProxy(topOf(argv[0])); }

// One method call; a function call answers the converted result.
KWO_VARIABLE *callMethod(int argc, KWO_VARIABLE *argv[], char *argk, bool isFunction) {
  guard();
  JavaFpeGuard fpe;
  void *proxy = proxyOfVar(argv[0]);
  // All methods share the two method entries, so the name comes from the routine being run and not
  // from the arguments.
  KWO_SYSFUN_DEF2 *rtn = KWO_InterpCurrentSysrtn();
  if (!rtn || !rtn->name) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  const char *method = afterColons(rtn->name);
  int nargs = KWO_ArgkPositionalCount(argk, argc) - 1;
  KWO_VARIABLE **args = argv + 1;
  int bad = checkValues(args, nargs);
  if (bad) fail("Illegal KWO value in parameter %d", bad);
  const char *cls = proxy ? KWO_JBGetClassFromProxyObj(proxy) : "";
  // The overload chosen for a class, method and argument signature (the
  // key's tail) is kept.
  CallKey key;
  key += cls ? cls : "";
  key += '\x01';
  key += method;
  key += '\x01';
  size_t sigAt = key.size();
  for (int i = 0; i < nargs; i++)
    if (!appendSignature(args[i], true, key)) fail("Error converting KWO arguments to Java signature");
  // Points into key, so nothing may be appended to key from here on.
  std::string_view sigView = key.view().substr(sigAt);
  auto found = g_calls.find(key.view());
  std::string sig;
  // The signature is copied to a string only when it is needed: for a new overload, or for the
  // message about a void method called as a function. A repeated call normally skips the copy.
  if (found == g_calls.end() || (isFunction && found->second.ret == "V")) sig = sigView;
  if (found == g_calls.end()) {
    char *retType = nullptr;
    char *full = proxy ? KWO_JBQueryMethodForSignature(proxy, method, sig.c_str(), &retType) : nullptr;
    if (!full) fail("Method %s::%s(%s) not found", cls ? cls : "", method, javaSig(sig).c_str());
    CallInfo info;
    info.fullSig = full;
    // The runtime's texts are copied into info before full is freed.
    info.ret = retType ? retType : "";
    info.params = paramTypes(full);
    KWO_JBDeleteCharBuffer(full);
    found = g_calls.emplace(std::string(key.view()), std::move(info)).first;
  }
  const CallInfo &call = found->second;
  const std::string &fullSig = call.fullSig, &ret = call.ret;
  // Tested on each call and not only at the first lookup, because a procedure call may have cached
  // the same overload earlier.
  if (isFunction && ret == "V")
    fail("Method %s::%s(%s) is a void method.  Must be called as a procedure", cls ? cls : "", method,
         javaSig(sig).c_str());
  const std::vector<std::string> &params = call.params;
  SmallVec<jvalue, 8> jargs(nargs > 0 ? nargs : 1);
  jvalue result;
  result.j = 0;
  int r;
  {
    // The block ends the argument references before the result is checked and converted;
    // copyBackArrays() must stay inside it because it reads those arrays.
    CallRefs refs;
    for (int i = 0; i < nargs; i++)
      if (i >= (int)params.size() || !toJavaValue(args[i], params[(size_t)i], jargs.data[i], refs))
        fail("Error converting KWO parameters to Java parameters");
    r = KWO_JBCallMethod(proxy, method, fullSig.c_str(), nargs, jargs.data, &result);
    copyBackArrays(args, nargs, params, jargs.data);
  }
  if (r == -4) fail("Exception thrown");
  if (r != 0) fail("Error calling Java method");
  if (!isFunction) {
    // A discarded object or string result still owns a global reference.
    if ((ret[0] == 'L' || ret[0] == '[') && result.l) KWO_JBDeleteGlobalJNIRef(result.l, "discarded");
    return nullptr;
  }
  KWO_VARIABLE *v = fromJavaValue(result, ret);
  if (!v) fail("Error converting return value");
  return v;
}

KWO_VARIABLE *functionEntry(int argc, KWO_VARIABLE *argv[], char *argk) { return callMethod(argc, argv, argk, true); }
void procedureEntry(int argc, KWO_VARIABLE *argv[], char *argk) { callMethod(argc, argv, argk, false); }

// The keywords of a call: (name, variable) in the call's order.
std::vector<std::pair<std::string, KWO_VARIABLE *>> keywordsOf(int argc, KWO_VARIABLE *argv[], const char *argk) {
  std::vector<std::pair<std::string, KWO_VARIABLE *>> out;
  if (!argk) return out;
  const char *k = argk;
  for (int i = 0; i < argc; i++, k += std::strlen(k) + 1)
    if (*k) out.emplace_back(k, argv[i]);
  return out;
}

void getPropertyEntry(int argc, KWO_VARIABLE *argv[], char *argk) {
  guard();
  JavaFpeGuard fpe;
  void *proxy = proxyOfVar(argv[0]);
  auto kws = keywordsOf(argc, argv, argk);
  int positional = KWO_ArgkPositionalCount(argk, argc) - 1;
  if (kws.empty()) KWO_Message(KWO_M_OBJ_BRIDGE_KEYWORD, MSG_LONGJMP);
  if (positional > 0 && kws.size() > 1) KWO_Message(KWO_M_OBJ_BRIDGE_PROPPARAMS, MSG_LONGJMP);
  const char *cls = proxy ? KWO_JBGetClassFromProxyObj(proxy) : "";
  for (auto &kw : kws) {
    // The field's value is written into the keyword's variable, so constants and temporaries are
    // refused before Java is asked.
    if (kw.second->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(kw.second, MSG_LONGJMP);
    if (!KWO_JBDoesClassHaveField(proxy, kw.first.c_str()))
      fail("Class %s has no data member named %s", cls ? cls : "", kw.first.c_str());
    char type[8192] = "", name[8192] = "";
    // Fills in the field's type and name; the read below uses this name and not the keyword's
    // text.
    KWO_JBQueryField(proxy, kw.first.c_str(), type, name);
    jvalue value;
    value.j = 0;
    if (KWO_JBGetProperty(proxy, name, type, &value) != 0) fail("Error getting Java property");
    KWO_VARIABLE *v = fromJavaValue(value, type);
    if (!v) fail("Error converting return value");
    // Each keyword is finished before the next begins, so values already stored remain when a
    // later field raises an error.
    KWO_VarCopy(v, kw.second);
  }
}

void setPropertyEntry(int argc, KWO_VARIABLE *argv[], char *argk) {
  guard();
  JavaFpeGuard fpe;
  void *proxy = proxyOfVar(argv[0]);
  auto kws = keywordsOf(argc, argv, argk);
  // All values are checked before the first field is written, so an unsuitable value in any
  // keyword leaves the Java object unchanged.
  for (auto &kw : kws) {
    KWO_VARIABLE *one[1] = {kw.second};
    if (checkValues(one, 1)) fail("Illegal KWO value in property %s", kw.first.c_str());
  }
  const char *cls = proxy ? KWO_JBGetClassFromProxyObj(proxy) : "";
  for (auto &kw : kws) {
    if (!KWO_JBDoesClassHaveField(proxy, kw.first.c_str()))
      fail("Class %s has no data member named %s", cls ? cls : "", kw.first.c_str());
    std::string want = valueSignature(kw.second, true);
    if (want.empty()) fail("Error converting KWO arguments to Java signature");
    char type[8192] = "", name[8192] = "";
    // The value's signature takes part in the search, so a field is found by name and type
    // together. The type that comes back, not the value's own, then drives the conversion.
    if (!KWO_JBQueryFieldForType(proxy, kw.first.c_str(), want.c_str(), type, name))
      fail("Property %s::%s of type %s not found", cls ? cls : "", kw.first.c_str(), javaSig(want).c_str());
    jvalue value;
    int r;
    {
      CallRefs refs;
      if (!toJavaValue(kw.second, type, value, refs)) fail("Error converting Java type");
      r = KWO_JBSetProperty(proxy, name, type, value);
    }
    if (r == -1) fail("Error setting Java property");
  }
}

void exitHandler() { KWO_JBExitHandler(); }

int load() {
  g_bridge.name = "Java";
  g_bridge.define_class = &defineClass;
  g_bridge.has_method = &hasMethod;
  g_bridge.reset = &bridgeReset;
  // The table has one generic pointer type for routines that differ in result and arguments, hence
  // the casts. Each slot must receive a function of the form that the core calls through it.
  g_bridge.init_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&initEntry);
  g_bridge.cleanup_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&cleanupEntry);
  g_bridge.getproperty_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&getPropertyEntry);
  g_bridge.setproperty_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&setPropertyEntry);
  g_bridge.function_method_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&functionEntry);
  g_bridge.procedure_method_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&procedureEntry);
  if (!KWO_ObjBridgeRegister(kPrefix, &g_bridge, MSG_LONGJMP)) return 0;
  // A base class that already exists is used again; otherwise it is made from g_baseTags. The
  // object definition and bridge pointer are likewise set only where missing.
  g_base = KWO_StructDefFind(KWO_IdentHash("KWOJAVAOBJECT", 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr));
  if (!g_base) g_base = KWO_MakeStructInternal("KWOJAVAOBJECT", 0x30, g_baseTags, MSG_LONGJMP);
  if (!g_base->object) g_base->object = KWO_ObjInsertDef(g_base->id, 0, nullptr, 1, MSG_LONGJMP);
  if (!g_base->object->bridge) g_base->object->bridge = &g_bridge;
  KWO_MEMINT top = KWO_StructTagInfoByName(g_base, "KWO_JBJAVAOBJ_TOP", MSG_LONGJMP, nullptr);
  g_topId = g_base->tags[0].id;
  // Subtracting top makes both offsets relative to the first tag, which is what proxySlot() and
  // idSlot() add to the pointer from topOf().
  g_offId = KWO_StructTagInfoByName(g_base, "JAVAOBJ_ID", MSG_LONGJMP, nullptr) - top;
  g_offProxy = KWO_StructTagInfoByName(g_base, "JB_HJAVAOBJ", MSG_LONGJMP, nullptr) - top;
  KWO_ObjSetSessionResetFunc(g_base, &objectReset);
  KWO_ExitRegister(&exitHandler);
  startBridge();
  return 1;
}

}  // namespace

extern "C" KWO_EXPORT int KWO_Load(void) {
  // Keeps a repeated load from registering the bridge and the exit handler twice. It stays 0 when
  // load() answers 0, so a later call tries again.
  static int loaded = 0;
  if (loaded) return 1;
  loaded = load();
  return loaded;
}
