// Values of the JKWO classes to records of the bridge layer and back, and
// AWT events to window events. Array elements move through the array
// converter of the JNI support classes.
#include "convert.h"

#include <cstring>
#include <string>

#include "kwo_jni/cJBJNI.h"
#include "kwo_jni/cJBJNIArray.h"
#include "kwo_jni/cJBJNIUtil.h"
#include "kwo_jni/cJBReflUtil.h"

namespace javakwob {
namespace {

// The value classes, in the order a Java value is tested against them
// (an object wrapper first: JKWOPAL itself implements JKWOObjectI).
enum Kind { kObject, kString, kBoolean, kByte, kChar, kShort, kInteger, kLong, kFloat, kDouble, kArray, kKinds };

struct ValueClass {
  const char *name, *getter, *getter_sig, *ctor_sig;
  jclass cls;
  jmethodID get, ctor;
};

ValueClass g_value[kKinds] = {
    {"com/kwo/javakwo/JKWOObjectI", "getCookie", "()J", nullptr, nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWOString", "stringValue", "()Ljava/lang/String;", "(Ljava/lang/String;)V", nullptr, nullptr,
     nullptr},
    {"com/kwo/javakwo/JKWOBoolean", "intValue", "()I", nullptr, nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWOByte", "byteValue", "()B", "(B)V", nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWOChar", "byteValue", "()B", nullptr, nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWOShort", "shortValue", "()S", "(S)V", nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWOInteger", "intValue", "()I", "(I)V", nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWOLong", "longValue", "()J", "(J)V", nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWOFloat", "floatValue", "()F", "(F)V", nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWODouble", "doubleValue", "()D", "(D)V", nullptr, nullptr, nullptr},
    {"com/kwo/javakwo/JKWOArray", "getValue", "()Ljava/lang/Object;", "(Ljava/lang/Object;)V", nullptr, nullptr,
     nullptr},
};

// Classes and methods of the event conversion.
struct Member {
  const char *cls, *name, *sig;
  jmethodID id;
};
enum {
  kGetID, kGetComponent, kGetHeight, kGetWidth, kMouseX, kMouseY, kMouseModifiers, kClickCount, kWheelRotation,
  kKeyChar, kKeyCode, kKeyModifiers, kCapsLocked, kExtraX, kExtraY, kMembers
};
Member g_member[kMembers] = {
    {"java/awt/AWTEvent", "getID", "()I", nullptr},
    {"java/awt/event/ComponentEvent", "getComponent", "()Ljava/awt/Component;", nullptr},
    {"java/awt/Component", "getHeight", "()I", nullptr},
    {"java/awt/Component", "getWidth", "()I", nullptr},
    {"java/awt/event/MouseEvent", "getX", "()I", nullptr},
    {"java/awt/event/MouseEvent", "getY", "()I", nullptr},
    {"java/awt/event/InputEvent", "getModifiers", "()I", nullptr},
    {"java/awt/event/MouseEvent", "getClickCount", "()I", nullptr},
    {"java/awt/event/MouseWheelEvent", "getWheelRotation", "()I", nullptr},
    {"java/awt/event/KeyEvent", "getKeyChar", "()C", nullptr},
    {"java/awt/event/KeyEvent", "getKeyCode", "()I", nullptr},
    {"java/awt/event/InputEvent", "getModifiers", "()I", nullptr},
    {"com/kwo/javakwo/JKWOCanvas", "isCapsLocked", "()Z", nullptr},
    {"com/kwo/javakwo/JKWOKeyEventExtra", "getX", "()I", nullptr},
    {"com/kwo/javakwo/JKWOKeyEventExtra", "getY", "()I", nullptr},
};
enum { kMouseEvent, kWheelEvent, kKeyEvent, kComponentEvent, kCanvas, kEventClasses };
const char *kEventClassNames[kEventClasses] = {"java/awt/event/MouseEvent", "java/awt/event/MouseWheelEvent",
                                               "java/awt/event/KeyEvent", "java/awt/event/ComponentEvent",
                                               "com/kwo/javakwo/JKWOCanvas"};
jclass g_event_class[kEventClasses];

const char kHint[] = "javaObjectToKWOVptr";

jclass global_class(JNIEnv *env, const char *name) { return cJBJNI::FindClass(env, name, cJBJNI::GLOBAL_REF, name); }

template <typename T>
T *tracked(int cookie, size_t n) {
  return static_cast<T *>(KWO_BML_AllocateMemory(cookie, static_cast<int>(n * sizeof(T))));
}

void report_class(JNIEnv *env, const char *cls) {
  std::string text = std::string("Error converting \"") + cls + "\" to KWO Variable";
  ReportError(env, text.c_str());
}

// The element letter of a language type when no Java signature is known.
char letter_of_type(int type) {
  switch (type) {
    case TYP_BYTE: return 'B';
    case TYP_INT:
    case TYP_UINT: return 'S';
    case TYP_LONG:
    case TYP_ULONG: return 'I';
    case TYP_FLOAT: return 'F';
    case TYP_DOUBLE: return 'D';
    case TYP_STRING:
    case TYP_OBJREF: return 'L';
    case TYP_LONG64:
    case TYP_ULONG64: return 'J';
    default: return 0;
  }
}

// The heap id of a JKWOObjectI in the session of `cookie`; -1 when the
// object belongs to no wrapper of that session.
int64_t heap_id_of(JNIEnv *env, int cookie, jobject obj) {
  jlong other = cJBJNI::CallLongMethodA(env, obj, g_value[kObject].get, kHint, nullptr);
  if (other < 1) return 0;
  return KWO_BML_ObjRefCookie2Hvid(cookie, static_cast<int>(other));
}

// The JNI signature of a Java array object ("[[I", "[Ljava/lang/String;",
// "[[Ljava/lang/Object;"), or empty when it is no array of at most eight
// dimensions.
std::string array_signature(JNIEnv *env, jobject arr) {
  int depth = cJBReflUtil::getObjectArrayDepth(env, arr);
  if (depth < 1 || depth > KWO_MAX_ARRAY_DIM) return "";
  std::string brackets(static_cast<size_t>(depth), '[');
  if (char *prim = cJBReflUtil::isObjectPrimitiveArray(env, arr)) {
    std::string p = prim;
    cJBJNI::freeMemory(prim);
    size_t k = p.find_first_not_of('[');
    if (k != std::string::npos && k < p.size() && std::strchr("ZBCSIJFD", p[k])) return brackets + p[k];
  }
  char *cn = cJBReflUtil::getObjectClassName(env, arr);
  std::string name = cn ? cn : "";
  if (cn) cJBJNI::freeMemory(cn);
  size_t k = name.find_first_not_of('[');
  if (k == std::string::npos) return "";
  return brackets + (name.compare(k, std::string::npos, "Ljava.lang.String;") == 0 ? "Ljava/lang/String;"
                                                                                      : "Ljava/lang/Object;");
}

// Stores the elements of a Java array into a tracked data block of the
// language's element size; false when an element cannot be stored.
bool read_elements(JNIEnv *env, int cookie, jobject arr, bool order, char letter, int64_t count, int nd,
                   const int64_t *dims, int elt_len, UCHAR *data) {
  if (letter != 'L') {
    int jsize = cJBJNIUtil::getJNITypeSize(letter);
    auto *raw = static_cast<UCHAR *>(cJBJNIArray::GetArrayNatives(env, order, nullptr, arr, count, letter, nd, dims));
    if (!raw) return false;
    if (jsize == elt_len) {
      std::memcpy(data, raw, static_cast<size_t>(count) * static_cast<size_t>(elt_len));
    } else if (letter == 'C') {  // a character keeps its low byte
      for (int64_t i = 0; i < count; i++) data[i] = static_cast<UCHAR>(reinterpret_cast<jchar *>(raw)[i]);
    } else {  // 'Z': a boolean becomes a two-byte 0 or 1
      for (int64_t i = 0; i < count; i++) reinterpret_cast<KWO_INT *>(data)[i] = raw[i] ? 1 : 0;
    }
    cJBJNI::freeMemory(reinterpret_cast<char *>(raw));
    return true;
  }
  jobject *objs = cJBJNIArray::GetArrayObjects(env, order, nullptr, arr, count, nd, dims, cJBJNI::GLOBAL_REF);
  if (!objs) return false;
  bool strings = elt_len == static_cast<int>(sizeof(KWO_STRING));
  bool ok = true;
  for (int64_t i = 0; i < count; i++) {
    jobject o = objs[i];
    if (!ok || !o) {
    } else if (strings) {
      const char *text = cJBJNI::GetStringUTFChars(env, static_cast<jstring>(o), nullptr, kHint);
      size_t n = text ? std::strlen(text) : 0;
      char *block = tracked<char>(cookie, n + 1);
      if (!block) {
        ok = false;
      } else {
        if (n) std::memcpy(block, text, n);
        KWO_STRING &s = reinterpret_cast<KWO_STRING *>(data)[i];
        s.slen = static_cast<int32_t>(n);
        s.stype = 0;
        s.s = block;
      }
      cJBJNI::ReleaseStringUTFChars(env, static_cast<jstring>(o), text, kHint);
    } else if (cJBJNI::IsInstanceOf(env, o, g_value[kObject].cls)) {
      int64_t id = heap_id_of(env, cookie, o);
      if (id < 0) ok = false;
      else reinterpret_cast<KWO_HVID *>(data)[i] = static_cast<KWO_HVID>(id);
    } else {
      ok = false;
    }
  }
  for (int64_t i = 0; i < count; i++)
    if (objs[i]) cJBJNI::DeleteGlobalRef(env, objs[i], "array elem");
  cJBJNI::freeMemory(reinterpret_cast<char *>(objs));
  return ok;
}

// A Java array as an array record (flags array and dynamic).
bool array_to_record(JNIEnv *env, int cookie, jobject arr, int flags, KWO_VARIABLE *rec, char **sig_out) {
  std::string sig = array_signature(env, arr);
  if (sig.empty()) return false;
  int type = 0, elt_len = 0, jsize = 0, nd = 0;
  JNISigToArrayInfo(sig.c_str(), type, elt_len, jsize, nd);
  if (sig.compare(static_cast<size_t>(nd), std::string::npos, "Ljava/lang/String;") == 0)
    elt_len = static_cast<int>(sizeof(KWO_STRING));
  int64_t jd[KWO_MAX_ARRAY_DIM] = {0};
  int64_t count = cJBJNIArray::GetArrayLengths(env, arr, sig.c_str(), jd);
  if (count < 1 || count * elt_len > INT32_MAX) return false;  // an empty array has no language form
  auto *desc = tracked<KWO_ARRAY>(cookie, 1);
  auto *data = tracked<UCHAR>(cookie, static_cast<size_t>(count * elt_len));
  if (!desc || !data) {
    KWO_BML_ReleaseMemory(cookie, desc);
    KWO_BML_ReleaseMemory(cookie, data);
    return false;
  }
  bool order = (flags & kConvMajority) != 0;
  if (!read_elements(env, cookie, arr, order, sig[static_cast<size_t>(nd)], count, nd, jd, elt_len, data)) {
    KWO_BML_ReleaseMemory(cookie, desc);
    KWO_BML_ReleaseMemory(cookie, data);
    return false;
  }
  desc->elt_len = elt_len;
  desc->arr_len = count * elt_len;
  desc->n_elts = count;
  desc->data = data;
  desc->n_dim = static_cast<UCHAR>(nd);
  // In the language's order the Java nesting is the language's dimension
  // order; in Java's order the last Java index varies fastest.
  for (int i = 0; i < KWO_MAX_ARRAY_DIM; i++) desc->dim[i] = i < nd ? jd[order ? i : nd - 1 - i] : 1;
  rec->type = static_cast<UCHAR>(type);
  rec->flags = VAR_ARRAY | VAR_DYNAMIC;
  rec->value.arr = desc;
  if (sig_out) *sig_out = cJBJNI::copyText(sig.c_str());
  return true;
}

// Creates the Java array of a record array; a global reference or null.
jobject array_to_java(JNIEnv *env, const KWO_VARIABLE *v, int flags, const char *sig) {
  const KWO_ARRAY *a = v->value.arr;
  if (!a || !a->data || a->n_dim < 1 || a->n_dim > KWO_MAX_ARRAY_DIM) return nullptr;
  char letter = 0;
  if (sig) {
    const char *cursor = sig;
    letter = queryJNISigForArrayType(cursor, v->type);
  }
  if (!letter || letter == ' ') letter = letter_of_type(v->type);
  if (!letter) return nullptr;
  bool order = (flags & kConvMajority) != 0;
  int n = a->n_dim, count = static_cast<int>(a->n_elts);
  int64_t dims[KWO_MAX_ARRAY_DIM];
  for (int i = 0; i < n; i++) dims[i] = a->dim[order ? i : n - 1 - i];
  const void *d = a->data;
  int t = v->type;
  switch (letter) {
    case 'B': return cJBJNIArray::createJNIByteArray(env, order, count, n, dims, d, t, 0, 0, 1, 0, 0);
    case 'C': return cJBJNIArray::createJNICharArray(env, order, count, n, dims, d, t, 0, 0, 1, 0, 0);
    case 'Z': return cJBJNIArray::createJNIBooleanArray(env, order, count, n, dims, d, t, 0, 0, 1, 0, 0);
    case 'S': return cJBJNIArray::createJNIShortArray(env, order, count, n, dims, d, t, 0, 0, 1, 0, 0);
    case 'I': return cJBJNIArray::createJNIIntArray(env, order, count, n, dims, d, t, 0, 0, 1, 0, 0);
    case 'J': return cJBJNIArray::createJNILongArray(env, order, count, n, dims, d, t, 0, 0, 1, 0, 0);
    case 'F': return cJBJNIArray::createJNIFloatArray(env, order, count, n, dims, d, t, 0, 0, 1, 0, 0);
    case 'D': return cJBJNIArray::createJNIDoubleArray(env, order, count, n, dims, d, t, 0, 0, 1, 0, 0);
    case 'L': {
      if (t != TYP_STRING) return nullptr;  // object references stay in their session
      auto *texts = reinterpret_cast<const char **>(cJBJNI::allocateMemory(count * static_cast<int>(sizeof(char *))));
      if (!texts) return nullptr;
      const auto *s = static_cast<const KWO_STRING *>(d);
      for (int i = 0; i < count; i++) texts[i] = s[i].s && s[i].slen > 0 ? s[i].s : "";
      jobject r = nullptr;
      try {
        r = cJBJNIArray::createJNIStringOrObjectArray(env, order, count, n, dims, texts, TYP_STRING, 0, 0, 1, 0, 0);
      } catch (...) {
        cJBJNI::freeMemory(reinterpret_cast<char *>(texts));
        throw;
      }
      cJBJNI::freeMemory(reinterpret_cast<char *>(texts));
      return r;
    }
    default: return nullptr;
  }
}

jobject make(JNIEnv *env, Kind k, jvalue arg) {
  return cJBJNI::NewObjectA(env, g_value[k].cls, g_value[k].ctor, cJBJNI::LOCAL_REF, g_value[k].name, &arg);
}

int call_int(JNIEnv *env, jobject o, int m) { return cJBJNI::CallIntMethodA(env, o, g_member[m].id, g_member[m].name, nullptr); }

}  // namespace

void InitConversion(JNIEnv *env) {
  for (ValueClass &c : g_value) {
    c.cls = global_class(env, c.name);
    c.get = cJBJNI::GetMethodID(env, c.cls, c.getter, c.getter_sig);
    if (c.ctor_sig) c.ctor = cJBJNI::GetMethodID(env, c.cls, "<init>", c.ctor_sig);
  }
  for (int i = 0; i < kEventClasses; i++) g_event_class[i] = global_class(env, kEventClassNames[i]);
  for (Member &m : g_member) {
    jclass c = cJBJNI::FindClass(env, m.cls, cJBJNI::LOCAL_REF, m.cls);
    m.id = cJBJNI::GetMethodID(env, c, m.name, m.sig);
    cJBJNI::DeleteLocalRef(env, c, m.cls);
  }
}

void ReleaseConversion(JNIEnv *env) {
  for (ValueClass &c : g_value) {
    if (c.cls) cJBJNI::DeleteGlobalRef(env, c.cls, c.name);
    c.cls = nullptr;
  }
  for (jclass &c : g_event_class) {
    if (c) cJBJNI::DeleteGlobalRef(env, c, "event class");
    c = nullptr;
  }
}

bool JavaToRecord(JNIEnv *env, int cookie, jobject value, int flags, KWO_VARIABLE **out, char **sig) {
  *out = nullptr;
  if (sig) *sig = nullptr;
  if (!value) return true;
  int k = 0;
  while (k < kKinds && !cJBJNI::IsInstanceOf(env, value, g_value[k].cls)) k++;
  if (k == kKinds) return true;  // not a value of the bridge: no record
  auto *rec = tracked<KWO_VARIABLE>(cookie, 1);
  if (!rec) {
    ReportError(env, "Memory allocation failed.");
    return false;
  }
  const ValueClass &c = g_value[k];
  bool ok = true;
  try {
    KWO_ALLTYPES &x = rec->value;
    switch (k) {
      case kObject: {
        int64_t id = heap_id_of(env, cookie, value);
        if (id < 0) {
          ReportError(env, KWO_BML_GetLastError(nullptr));
          KWO_BML_ReleaseMemory(cookie, rec);
          return false;
        }
        rec->type = TYP_OBJREF;
        x.hvid = static_cast<KWO_HVID>(id);
        break;
      }
      case kString: {
        auto s = static_cast<jstring>(cJBJNI::CallObjectMethodA(env, value, c.get, cJBJNI::LOCAL_REF, kHint, nullptr));
        const char *text = s ? cJBJNI::GetStringUTFChars(env, s, nullptr, kHint) : nullptr;
        size_t n = text ? std::strlen(text) : 0;
        char *block = tracked<char>(cookie, n + 1);
        if (block && n) std::memcpy(block, text, n);
        if (text) cJBJNI::ReleaseStringUTFChars(env, s, text, kHint);
        if (s) cJBJNI::DeleteLocalRef(env, s, kHint);
        if (!block) {
          ok = false;
          break;
        }
        rec->type = TYP_STRING;
        rec->flags = VAR_DYNAMIC;
        x.str.slen = static_cast<int32_t>(n);
        x.str.s = block;
        break;
      }
      case kBoolean:
        rec->type = TYP_INT;
        x.i = static_cast<KWO_INT>(cJBJNI::CallIntMethodA(env, value, c.get, kHint, nullptr));
        break;
      case kByte:
      case kChar:
        rec->type = TYP_BYTE;
        x.c = static_cast<UCHAR>(cJBJNI::CallByteMethodA(env, value, c.get, kHint, nullptr));
        break;
      case kShort:
        rec->type = TYP_INT;
        x.i = cJBJNI::CallShortMethodA(env, value, c.get, kHint, nullptr);
        break;
      case kInteger:
        rec->type = TYP_LONG;
        x.l = cJBJNI::CallIntMethodA(env, value, c.get, kHint, nullptr);
        break;
      case kLong:
        rec->type = TYP_LONG64;
        x.l64 = cJBJNI::CallLongMethodA(env, value, c.get, kHint, nullptr);
        break;
      case kFloat:
        rec->type = TYP_FLOAT;
        x.f = cJBJNI::CallFloatMethodA(env, value, c.get, kHint, nullptr);
        break;
      case kDouble:
        rec->type = TYP_DOUBLE;
        x.d = cJBJNI::CallDoubleMethodA(env, value, c.get, kHint, nullptr);
        break;
      case kArray: {
        jobject arr = cJBJNI::CallObjectMethodA(env, value, c.get, cJBJNI::LOCAL_REF, kHint, nullptr);
        if (!arr) {  // no array: the null object
          rec->type = TYP_OBJREF;
          break;
        }
        ok = array_to_record(env, cookie, arr, flags, rec, sig);
        cJBJNI::DeleteLocalRef(env, arr, kHint);
        break;
      }
    }
  } catch (cJBExcept &) {
    ok = false;
  }
  if (!ok) {
    report_class(env, c.name);
    KWO_BML_ReleaseMemory(cookie, rec);
    return false;
  }
  *out = rec;
  return true;
}

jobject RecordToJava(JNIEnv *env, const KWO_VARIABLE *v, int flags, const char *sig) {
  if (!v) return nullptr;
  jvalue arg{};
  const KWO_ALLTYPES &x = v->value;
  if (v->flags & VAR_ARRAY) {
    jobject arr = array_to_java(env, v, flags, sig);
    if (!arr) return nullptr;
    arg.l = arr;
    jobject r = nullptr;
    try {
      r = make(env, kArray, arg);
    } catch (...) {
      cJBJNI::DeleteGlobalRef(env, arr, kHint);
      throw;
    }
    cJBJNI::DeleteGlobalRef(env, arr, kHint);
    return r;
  }
  switch (v->type) {
    case TYP_BYTE: arg.b = static_cast<jbyte>(x.c); return make(env, kByte, arg);
    case TYP_INT: arg.s = x.i; return make(env, kShort, arg);
    case TYP_UINT: arg.s = static_cast<jshort>(x.ui); return make(env, kShort, arg);
    case TYP_LONG: arg.i = x.l; return make(env, kInteger, arg);
    case TYP_ULONG: arg.i = static_cast<jint>(x.ul); return make(env, kInteger, arg);
    case TYP_FLOAT: arg.f = x.f; return make(env, kFloat, arg);
    case TYP_DOUBLE: arg.d = x.d; return make(env, kDouble, arg);
    case TYP_LONG64: arg.j = x.l64; return make(env, kLong, arg);
    case TYP_ULONG64: arg.j = static_cast<jlong>(x.ul64); return make(env, kLong, arg);
    case TYP_STRING: {
      std::string text = x.str.s && x.str.slen > 0 ? std::string(x.str.s, static_cast<size_t>(x.str.slen)) : "";
      jstring s = x.str.s || x.str.slen == 0 ? cJBJNI::NewStringUTF(env, text.c_str(), cJBJNI::LOCAL_REF) : nullptr;
      arg.l = s;
      jobject r = make(env, kString, arg);
      if (s) cJBJNI::DeleteLocalRef(env, s, kHint);
      return r;
    }
    default: return nullptr;  // complex, structures, pointers, objects, undefined
  }
}

void FreeRecord(int cookie, KWO_VARIABLE *v) {
  if (!v) return;
  if (v->flags & VAR_ARRAY) KWO_BML_ReleaseMemory(cookie, v->value.arr);
  else if (v->type == TYP_STRING) KWO_BML_ReleaseMemory(cookie, v->value.str.s);
  KWO_BML_ReleaseMemory(cookie, v);
}

bool ArgsToRecords(JNIEnv *env, int cookie, jobjectArray args, int argc, const int *flags, KWO_VARIABLE ***records,
                   char ***sigs) {
  *records = nullptr;
  if (sigs) *sigs = nullptr;
  if (argc <= 0) return true;
  if (!args || cJBJNI::GetArrayLength(env, args) < argc) {
    ReportError(env, "Arguments are invalid for this call.");
    return false;
  }
  auto **recs = tracked<KWO_VARIABLE *>(cookie, static_cast<size_t>(argc));
  char **s = sigs ? reinterpret_cast<char **>(cJBJNI::allocateMemory(argc * static_cast<int>(sizeof(char *)))) : nullptr;
  if (!recs || (sigs && !s)) {
    KWO_BML_ReleaseMemory(cookie, recs);
    if (s) cJBJNI::freeMemory(reinterpret_cast<char *>(s));
    ReportError(env, "Memory allocation failed.");
    return false;
  }
  if (s) std::memset(s, 0, sizeof(char *) * static_cast<size_t>(argc));
  for (int i = 0; i < argc; i++) {
    bool ok = false;
    try {
      jobject e = cJBJNI::GetObjectArrayElement(env, args, i, cJBJNI::LOCAL_REF, kHint);
      ok = JavaToRecord(env, cookie, e, flags[i], &recs[i], s ? &s[i] : nullptr);
      cJBJNI::DeleteLocalRef(env, e, kHint);
    } catch (cJBExcept &) {
      ReportError(env, "Arguments are invalid for this call.");
    }
    if (!ok) {
      FreeRecords(cookie, recs, argc, s);
      return false;
    }
  }
  *records = recs;
  if (sigs) *sigs = s;
  return true;
}

void FreeRecords(int cookie, KWO_VARIABLE **records, int argc, char **sigs) {
  for (int i = 0; i < argc; i++) {
    if (records) FreeRecord(cookie, records[i]);
    if (sigs && sigs[i]) cJBJNI::freeMemory(sigs[i]);
  }
  KWO_BML_ReleaseMemory(cookie, records);
  if (sigs) cJBJNI::freeMemory(reinterpret_cast<char *>(sigs));
}

void ComponentSize(JNIEnv *env, jobject component, int *width, int *height) {
  *width = call_int(env, component, kGetWidth);
  *height = call_int(env, component, kGetHeight);
}

bool EventToBML(JNIEnv *env, jobject event, jobject extra, KWO_BML_Event *out) {
  *out = KWO_BML_Event{};
  if (!event || !cJBJNI::IsInstanceOf(env, event, g_event_class[kComponentEvent])) return false;
  jobject comp = cJBJNI::CallObjectMethodA(env, event, g_member[kGetComponent].id, cJBJNI::LOCAL_REF,
                                           "getComponent", nullptr);
  if (!comp) return false;
  int w = 0, h = 0;
  ComponentSize(env, comp, &w, &h);
  bool caps = cJBJNI::IsInstanceOf(env, comp, g_event_class[kCanvas]) &&
              cJBJNI::CallBooleanMethodA(env, comp, g_member[kCapsLocked].id, "isCapsLocked", nullptr);
  cJBJNI::DeleteLocalRef(env, comp, "getComponent");
  int id = call_int(env, event, kGetID);
  int32_t *f = out->f;
  if (cJBJNI::IsInstanceOf(env, event, g_event_class[kMouseEvent])) {
    int x = call_int(env, event, kMouseX), y = call_int(env, event, kMouseY);
    int mods = call_int(env, event, kMouseModifiers), clicks = call_int(env, event, kClickCount);
    int button = (mods & 0x10) ? 1 : (mods & 0x08) ? 2 : (mods & 0x04) ? 4 : 0;
    int converted = (mods & 1) | (mods & 2) | (caps ? 4 : 0) | (mods & 8);
    switch (id) {
      case 501: out->kind = 1, f[0] = x, f[1] = h - y, f[2] = button, f[3] = converted, f[4] = clicks; return true;
      case 502: out->kind = 2, f[0] = x, f[1] = h - y, f[2] = button; return true;
      case 503:
      case 506: out->kind = 3, f[0] = x, f[1] = h - y, f[2] = converted; return true;
      case 504: out->kind = 7; return true;
      case 505: out->kind = 8; return true;
      case 507:
        if (!cJBJNI::IsInstanceOf(env, event, g_event_class[kWheelEvent])) return false;
        out->kind = 10, f[0] = x, f[1] = h - y, f[2] = -call_int(env, event, kWheelRotation), f[3] = converted;
        return true;
      default: return false;
    }
  }
  if (cJBJNI::IsInstanceOf(env, event, g_event_class[kKeyEvent])) {
    int ch = cJBJNI::CallCharMethodA(env, event, g_member[kKeyChar].id, "getKeyChar", nullptr);
    int code = call_int(env, event, kKeyCode), mods = call_int(env, event, kKeyModifiers);
    int x = extra ? call_int(env, extra, kExtraX) : 0, y = extra ? call_int(env, extra, kExtraY) : 0;
    static const int special[][2] = {{16, 1}, {17, 2}, {20, 3}, {157, 4}, {37, 5}, {39, 6},
                                     {38, 7}, {40, 8}, {33, 9}, {34, 10}, {36, 11}, {35, 12}};
    int key = 0;
    for (const auto &s : special)
      if (s[0] == code) key = s[1];
    if (code == 10) ch = 13;
    else if (code == 127) ch = 127;
    if (ch == 0xFFFF) ch = 0;  // CHAR_UNDEFINED: the character value -1
    bool pressed = id == 401, released = id == 402;
    out->kind = 4;
    f[0] = key ? 0 : 1;
    f[1] = key ? 0 : ch;
    f[2] = key;
    f[3] = x;
    f[4] = h - y;
    f[5] = pressed;
    f[6] = released;
    f[7] = (mods & 1) | (mods & 2) | (caps && pressed ? 4 : 0) | (mods & 8);
    return true;
  }
  if (id < 100 || id > 103) return false;  // only the component's own events (moved, resized, shown, hidden)
  out->kind = 6;
  f[0] = w;
  f[1] = h;
  return true;
}

}  // namespace javakwob
