// Conversion between flat language array data and (nested) Java arrays.
#include "kwo_jni/cJBJNIArray.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo_jni/cJBJNIUtil.h"

namespace {

// One source element of a language array, read by its type code.
struct Num {
  bool isFloat = false;
  bool isUnsigned = false;
  double d = 0;
  uint64_t u = 0;  // integers: two's complement, sign-extended for signed types
};

Num readElem(const void *data, int type, int64_t i) {
  Num n;
  switch (type) {
    case JB_KWO_BYTE: n.u = static_cast<const uint8_t *>(data)[i]; n.isUnsigned = true; break;
    case JB_KWO_INT: n.u = (uint64_t)(int64_t) static_cast<const int16_t *>(data)[i]; break;
    case JB_KWO_UINT: n.u = static_cast<const uint16_t *>(data)[i]; n.isUnsigned = true; break;
    case JB_KWO_LONG: n.u = (uint64_t)(int64_t) static_cast<const int32_t *>(data)[i]; break;
    case JB_KWO_ULONG: n.u = static_cast<const uint32_t *>(data)[i]; n.isUnsigned = true; break;
    case JB_KWO_LONG64: n.u = (uint64_t) static_cast<const int64_t *>(data)[i]; break;
    case JB_KWO_ULONG64: n.u = static_cast<const uint64_t *>(data)[i]; n.isUnsigned = true; break;
    case JB_KWO_FLOAT: n.isFloat = true; n.d = static_cast<const float *>(data)[i]; break;
    case JB_KWO_DOUBLE: n.isFloat = true; n.d = static_cast<const double *>(data)[i]; break;
    default: break;  // other codes give 0
  }
  return n;
}

// Floating to integer as the x86 truncating conversion does: toward zero,
// the most negative value of the width for NaN and out-of-range values.
int64_t truncTo64(double d) {
  if (std::isnan(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return INT64_MIN;
  return (int64_t)d;
}
int32_t truncTo32(double d) {
  if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}

template <typename R>
R convertNum(const Num &n);
template <>
jboolean convertNum<jboolean>(const Num &n) {
  // Any non-zero value is true.
  return n.isFloat ? (n.d != 0 ? 1 : 0) : (n.u != 0 ? 1 : 0);
}
template <typename R>
R lowBits(const Num &n) {
  if (n.isFloat) return (R)(uint64_t)(int64_t)truncTo32(n.d);
  return (R)n.u;
}
template <>
jbyte convertNum<jbyte>(const Num &n) { return lowBits<jbyte>(n); }
template <>
jchar convertNum<jchar>(const Num &n) { return lowBits<jchar>(n); }
template <>
jshort convertNum<jshort>(const Num &n) { return lowBits<jshort>(n); }
template <>
jint convertNum<jint>(const Num &n) { return lowBits<jint>(n); }
template <>
jlong convertNum<jlong>(const Num &n) { return n.isFloat ? truncTo64(n.d) : (jlong)n.u; }
template <>
jfloat convertNum<jfloat>(const Num &n) {
  if (n.isFloat) return (jfloat)n.d;
  return n.isUnsigned ? (jfloat)n.u : (jfloat)(int64_t)n.u;
}
template <>
jdouble convertNum<jdouble>(const Num &n) {
  if (n.isFloat) return n.d;
  return n.isUnsigned ? (jdouble)n.u : (jdouble)(int64_t)n.u;
}

// Per Java element type: its letter, names and JNI wrappers.
template <typename R>
struct JT;
#define KWO_JB_JT(T, R, L)                                                                                     \
  template <>                                                                                                \
  struct JT<R> {                                                                                             \
    static constexpr char letter = L;                                                                        \
    static constexpr const char *name = "createJNI" #T "Array";                                              \
    static constexpr const char *name1D = "createJNI" #T "Array1D";                                          \
    static R##Array make(JNIEnv *e, jsize n, int kind, const char *hint) {                                   \
      return cJBJNI::New##T##Array(e, n, kind, hint);                                                        \
    }                                                                                                        \
    static void set(JNIEnv *e, jarray a, jsize n, const R *buf, const char *hint) {                          \
      cJBJNI::Set##T##ArrayRegion(e, static_cast<R##Array>(a), 0, n, buf, hint);                             \
    }                                                                                                        \
    static void get(JNIEnv *e, jarray a, jsize n, R *buf) {                                                  \
      cJBJNI::Get##T##ArrayRegion(e, static_cast<R##Array>(a), 0, n, buf);                                   \
    }                                                                                                        \
  };
KWO_JB_JT(Boolean, jboolean, 'Z')
KWO_JB_JT(Byte, jbyte, 'B')
KWO_JB_JT(Char, jchar, 'C')
KWO_JB_JT(Short, jshort, 'S')
KWO_JB_JT(Int, jint, 'I')
KWO_JB_JT(Long, jlong, 'J')
KWO_JB_JT(Float, jfloat, 'F')
KWO_JB_JT(Double, jdouble, 'D')
#undef KWO_JB_JT

template <typename R>
jobject create1D(JNIEnv *env, int count, const void *data, int type) {
  jarray a = JT<R>::make(env, count, cJBJNI::GLOBAL_REF, JT<R>::name1D);
  if (count <= 0) return a;
  if (!cJBJNIArray::mustKWOValBeConverted(type, JT<R>::letter, (int)sizeof(R))) {
    JT<R>::set(env, a, count, static_cast<const R *>(data), JT<R>::name1D);
  } else {
    std::vector<R> tmp((size_t)count);
    for (int i = 0; i < count; i++) tmp[(size_t)i] = convertNum<R>(readElem(data, type, i));
    JT<R>::set(env, a, count, tmp.data(), JT<R>::name1D);
  }
  return a;
}

// Deletes a global reference when the scope ends (also by an exception).
struct GlobalGuard {
  JNIEnv *env;
  jobject ref;
  const char *hint;
  ~GlobalGuard() {
    if (ref) cJBJNI::DeleteGlobalRef(env, ref, hint);
  }
};

template <typename R>
jobject createND(JNIEnv *env, bool order, int count, int n, const int64_t *dims, const void *data, int type,
                 int64_t a, int64_t b) {
  if (n <= 1) return create1D<R>(env, count, data, type);
  int32_t d0 = (int32_t)dims[0], d1 = (int32_t)dims[1];
  std::string elemName = std::string((size_t)(n - 1), '[') + JT<R>::letter;
  GlobalGuard elemClass{env, cJBJNI::FindClass(env, elemName.c_str(), cJBJNI::GLOBAL_REF, JT<R>::name), JT<R>::name};
  jobjectArray outer = cJBJNI::NewObjectArray(env, d0, static_cast<jclass>(elemClass.ref), cJBJNI::GLOBAL_REF,
                                              JT<R>::name);
  GlobalGuard outerGuard{env, outer, JT<R>::name};
  if (n > 2) {
    int sub = d0 > 0 ? count / d0 : 0;
    for (int32_t i0 = 0; i0 < d0; i0++) {
      jobject s = createND<R>(env, order, sub, n - 1, dims + 1, data, type, a * d0, order ? b + i0 * a : i0 + b * d0);
      GlobalGuard g{env, s, JT<R>::name};
      cJBJNI::SetObjectArrayElement(env, outer, i0, s, JT<R>::name);
    }
  } else {
    bool direct = !cJBJNIArray::mustKWOValBeConverted(type, JT<R>::letter, (int)sizeof(R));
    std::vector<R> row((size_t)(d1 > 0 ? d1 : 0));
    for (int32_t i0 = 0; i0 < d0; i0++) {
      jarray r = JT<R>::make(env, d1, cJBJNI::LOCAL_REF, JT<R>::name);
      if (d1 > 0) {
        if (!order && direct) {
          JT<R>::set(env, r, d1, static_cast<const R *>(data) + (b * d0 + i0) * d1, JT<R>::name);
        } else {
          for (int32_t j = 0; j < d1; j++) {
            int64_t src = order ? a * i0 + a * d0 * j + b : (b * d0 + i0) * d1 + j;
            row[(size_t)j] = convertNum<R>(readElem(data, type, src));
          }
          JT<R>::set(env, r, d1, row.data(), JT<R>::name);
        }
      }
      cJBJNI::SetObjectArrayElement(env, outer, i0, r, JT<R>::name);
      cJBJNI::DeleteLocalRef(env, r, JT<R>::name);
    }
  }
  outerGuard.ref = nullptr;
  return outer;
}

// A Java element of a String or Object array made from source element i.
jobject stringOrObjectElem(JNIEnv *env, const void *data, int type, int64_t i, bool *local) {
  if (type == JB_KWO_STRING) {
    *local = true;
    const char *t = static_cast<char *const *>(data)[i];
    return cJBJNI::NewStringUTF(env, t ? t : "", cJBJNI::LOCAL_REF);
  }
  *local = false;
  return static_cast<const jobject *>(data)[i];
}

jobject createSO1D(JNIEnv *env, int count, const void *data, int type) {
  jclass cls = type == JB_KWO_STRING ? cJBJNIUtil::Class_java_lang_String
               : type == JB_KWO_OBJREF ? cJBJNIUtil::Class_java_lang_Object
                                       : nullptr;
  if (!cls) {
    jbLogSevere("-ERROR cJBJNIArray::%s  unknown type\n", "createJNIStringOrObjectArray1D");
    return nullptr;
  }
  jobjectArray a = cJBJNI::NewObjectArray(env, count, cls, cJBJNI::GLOBAL_REF, "createJNIStringOrObjectArray1D");
  GlobalGuard g{env, a, "createJNIStringOrObjectArray1D"};
  for (int i = 0; i < count; i++) {
    bool local;
    jobject el = stringOrObjectElem(env, data, type, i, &local);
    cJBJNI::SetObjectArrayElement(env, a, i, el, "createJNIStringOrObjectArray1D");
    if (local) cJBJNI::DeleteLocalRef(env, el, "createJNIStringOrObjectArray1D");
  }
  g.ref = nullptr;
  return a;
}

jobject createSOND(JNIEnv *env, bool order, int count, int n, const int64_t *dims, const void *data, int type,
                   int64_t a, int64_t b) {
  if (n <= 1) return createSO1D(env, count, data, type);
  jclass *arrays = type == JB_KWO_STRING ? cJBJNIUtil::Class_java_lang_StringArray : cJBJNIUtil::Class_java_lang_ObjectArray;
  jclass elemCls = type == JB_KWO_STRING ? cJBJNIUtil::Class_java_lang_String : cJBJNIUtil::Class_java_lang_Object;
  const char *hint = "createJNIStringOrObjectArray";
  int32_t d0 = (int32_t)dims[0], d1 = (int32_t)dims[1];
  jobjectArray outer = cJBJNI::NewObjectArray(env, d0, arrays[n - 1], cJBJNI::GLOBAL_REF, hint);
  GlobalGuard outerGuard{env, outer, hint};
  if (n > 2) {
    int sub = d0 > 0 ? count / d0 : 0;
    for (int32_t i0 = 0; i0 < d0; i0++) {
      jobject s = createSOND(env, order, sub, n - 1, dims + 1, data, type, a * d0, order ? b + i0 * a : i0 + b * d0);
      GlobalGuard g{env, s, hint};
      cJBJNI::SetObjectArrayElement(env, outer, i0, s, hint);
    }
  } else {
    for (int32_t i0 = 0; i0 < d0; i0++) {
      jobjectArray r = cJBJNI::NewObjectArray(env, d1, elemCls, cJBJNI::LOCAL_REF, hint);
      for (int32_t j = 0; j < d1; j++) {
        int64_t src = order ? a * i0 + a * d0 * j + b : (b * d0 + i0) * d1 + j;
        bool local;
        jobject el = stringOrObjectElem(env, data, type, src, &local);
        cJBJNI::SetObjectArrayElement(env, r, j, el, hint);
        if (local) cJBJNI::DeleteLocalRef(env, el, hint);
      }
      cJBJNI::SetObjectArrayElement(env, outer, i0, r, hint);
      cJBJNI::DeleteLocalRef(env, r, hint);
    }
  }
  outerGuard.ref = nullptr;
  return outer;
}

// ---- Java to flat data ----

int64_t prodBelow(const int64_t *dims, int k) {  // product of dims[0..k-1]
  int64_t p = 1;
  for (int m = 0; m < k; m++) p *= (int32_t)dims[m];
  return p;
}
int64_t prodAbove(const int64_t *dims, int k, int n) {  // product of dims[k+1..n-1]
  int64_t p = 1;
  for (int m = k + 1; m < n; m++) p *= (int32_t)dims[m];
  return p;
}

// Copies one innermost Java array into dest at its place.
template <typename Getter>
void fillRow(JNIEnv *env, bool order, char *dest, jarray row, int n, const int64_t *dims, const int64_t *idx,
             int size, Getter get) {
  int32_t len = cJBJNI::GetArrayLength(env, row);
  int32_t dn = (int32_t)dims[n - 1];
  int32_t take = len < dn ? len : dn;
  if (take <= 0) return;
  if (!order || n == 1) {
    int64_t off = 0;
    for (int k = 0; k < n - 1; k++) off += idx[k] * prodAbove(dims, k, n);
    get(row, take, dest + off * size);
    return;
  }
  std::vector<char> tmp((size_t)take * (size_t)size);
  get(row, take, tmp.data());
  int64_t base = 0;
  for (int k = 0; k < n - 1; k++) base += idx[k] * prodBelow(dims, k);
  int64_t step = prodBelow(dims, n - 1);
  for (int32_t j = 0; j < take; j++)
    std::memcpy(dest + (base + j * step) * size, tmp.data() + (size_t)j * (size_t)size, (size_t)size);
}

// Walks the nesting depth-first down to the innermost arrays.
template <typename Leaf>
void walk(JNIEnv *env, jobject array, int level, int n, const int64_t *dims, int64_t *idx, const char *hint,
          Leaf leaf) {
  if (level == n - 1) {
    leaf(static_cast<jarray>(array), idx);
    return;
  }
  int32_t len = cJBJNI::GetArrayLength(env, static_cast<jarray>(array));
  int32_t dk = (int32_t)dims[level];
  int32_t cnt = len < dk ? len : dk;
  for (int32_t i = 0; i < cnt; i++) {
    jobject sub = cJBJNI::GetObjectArrayElement(env, static_cast<jobjectArray>(array), i, cJBJNI::LOCAL_REF, hint);
    if (!sub) continue;
    idx[level] = i;
    try {
      walk(env, sub, level + 1, n, dims, idx, hint, leaf);
    } catch (...) {
      cJBJNI::DeleteLocalRef(env, sub, hint);
      throw;
    }
    cJBJNI::DeleteLocalRef(env, sub, hint);
  }
}

}  // namespace

bool cJBJNIArray::mustKWOValBeConverted(int type, char letter, int javaSize) {
  if (KWOTypeSize(type) != javaSize) return true;
  switch (type) {
    case JB_KWO_BYTE: return !(letter == 'B' || letter == 'C');
    case JB_KWO_INT:
    case JB_KWO_LONG:
    case JB_KWO_LONG64:
      return !(letter == 'B' || letter == 'C' || letter == 'I' || letter == 'J' || letter == 'S');
    case JB_KWO_FLOAT: return letter != 'F';
    case JB_KWO_DOUBLE: return letter != 'D';
    default: return true;
  }
}

#define KWO_JB_ARRAY_DEF(T, R)                                                                                 \
  jobject cJBJNIArray::createJNI##T##Array(JNIEnv *env, bool order, int count, int nDims, const int64_t *dims, \
                                           const void *data, int type, int, int, int stride, int offset, int) { \
    JNIEnv *e = cJBJNI::env(env);                                                                             \
    return createND<R>(e, order, count, nDims, dims, data, type, stride, offset);                              \
  }
KWO_JB_ARRAY_DEF(Boolean, jboolean)
KWO_JB_ARRAY_DEF(Byte, jbyte)
KWO_JB_ARRAY_DEF(Char, jchar)
KWO_JB_ARRAY_DEF(Short, jshort)
KWO_JB_ARRAY_DEF(Int, jint)
KWO_JB_ARRAY_DEF(Long, jlong)
KWO_JB_ARRAY_DEF(Float, jfloat)
KWO_JB_ARRAY_DEF(Double, jdouble)
#undef KWO_JB_ARRAY_DEF

jobject cJBJNIArray::createJNIStringOrObjectArray(JNIEnv *env, bool order, int count, int nDims,
                                                  const int64_t *dims, const void *data, int type, int, int,
                                                  int stride, int offset, int) {
  if (type != JB_KWO_STRING && type != JB_KWO_OBJREF) {
    jbLogSevere("<cJBJNIArray::%s failure invalid type\n", "createJNIStringOrObjectArray");
    return nullptr;
  }
  return createSOND(cJBJNI::env(env), order, count, nDims, dims, data, type, stride, offset);
}

int64_t cJBJNIArray::GetArrayLengths(JNIEnv *env, jobject array, const char *sig, int64_t *dims) {
  if (!sig || sig[0] != '[') return 1;
  JNIEnv *e = cJBJNI::env(env);
  int64_t total = 1;
  jobject cur = array;
  bool curLocal = false;
  int64_t result = 0;
  for (int k = 0; sig[k] == '['; k++) {
    int32_t len = cJBJNI::GetArrayLength(e, static_cast<jarray>(cur));
    dims[k] = len;
    total *= len;
    if (sig[k + 1] != '[') {
      result = total;
      break;
    }
    // Descend into the first non-null element.
    jobject next = nullptr;
    for (int32_t i = 0; i < len && !next; i++)
      next = cJBJNI::GetObjectArrayElement(e, static_cast<jobjectArray>(cur), i, cJBJNI::LOCAL_REF, "GetArrayLengths");
    if (curLocal) cJBJNI::DeleteLocalRef(e, cur, "GetArrayLengths");
    if (!next) return -1;
    cur = next;
    curLocal = true;
  }
  if (curLocal) cJBJNI::DeleteLocalRef(e, cur, "GetArrayLengths");
  return result;
}

void *cJBJNIArray::GetArrayNatives(JNIEnv *env, bool order, void *dest, jobject array, int64_t count, char letter,
                                   int nDims, const int64_t *dims) {
  JNIEnv *e = cJBJNI::env(env);
  int size = cJBJNIUtil::getJNITypeSize(letter);
  if (size <= 0 || nDims < 1) return nullptr;
  char *out = static_cast<char *>(dest);
  bool owned = false;
  if (!out) {
    out = cJBJNI::allocateMemory((int)(count * size > 0 ? count * size : 1));
    if (!out) {
      jbLogSevere("-ERR cJBJNIArray::GetArrayNatives new failed!\n");
      return nullptr;
    }
    std::memset(out, 0, (size_t)(count * size > 0 ? count * size : 1));
    owned = true;
  }
  auto get = [&](jarray row, int32_t n, char *to) {
    switch (letter) {
      case 'Z': JT<jboolean>::get(e, row, n, reinterpret_cast<jboolean *>(to)); break;
      case 'B': JT<jbyte>::get(e, row, n, reinterpret_cast<jbyte *>(to)); break;
      case 'C': JT<jchar>::get(e, row, n, reinterpret_cast<jchar *>(to)); break;
      case 'S': JT<jshort>::get(e, row, n, reinterpret_cast<jshort *>(to)); break;
      case 'I': JT<jint>::get(e, row, n, reinterpret_cast<jint *>(to)); break;
      case 'J': JT<jlong>::get(e, row, n, reinterpret_cast<jlong *>(to)); break;
      case 'F': JT<jfloat>::get(e, row, n, reinterpret_cast<jfloat *>(to)); break;
      case 'D': JT<jdouble>::get(e, row, n, reinterpret_cast<jdouble *>(to)); break;
    }
  };
  int64_t idx[8] = {0};
  try {
    walk(e, array, 0, nDims, dims, idx, "GetArrayNativeObjects", [&](jarray row, const int64_t *ix) {
      fillRow(e, order, out, row, nDims, dims, ix, size, get);
    });
  } catch (...) {
    if (owned) cJBJNI::freeMemory(out);
    throw;
  }
  return out;
}

jobject *cJBJNIArray::GetArrayObjects(JNIEnv *env, bool order, jobject *dest, jobject array, int64_t count,
                                      int nDims, const int64_t *dims, int kind) {
  JNIEnv *e = cJBJNI::env(env);
  if (nDims < 1) return nullptr;
  jobject *out = dest;
  bool owned = false;
  if (!out) {
    char *buf = cJBJNI::allocateMemory((int)((count > 0 ? count : 1) * (int64_t)sizeof(jobject)));
    if (!buf) {
      jbLogSevere("-ERR cJBJNIArray::GetArrayObjects new failed!\n");
      return nullptr;
    }
    std::memset(buf, 0, (size_t)((count > 0 ? count : 1) * (int64_t)sizeof(jobject)));
    out = reinterpret_cast<jobject *>(buf);
    owned = true;
  }
  auto get = [&](jarray row, int32_t n, char *to) {
    auto *slots = reinterpret_cast<jobject *>(to);
    for (int32_t j = 0; j < n; j++) {
      jobject el = cJBJNI::GetObjectArrayElement(e, static_cast<jobjectArray>(row), j, cJBJNI::GLOBAL_REF,
                                                 "array elem");
      if (el && kind == cJBJNI::WEAKGLOBAL_REF) {
        jobject weak = cJBJNI::copyReferenceToWeakReference(e, el, "array elem");
        cJBJNI::DeleteGlobalRef(e, el, "array elem");
        el = weak;
      }
      slots[j] = el;
    }
  };
  int64_t idx[8] = {0};
  try {
    walk(e, array, 0, nDims, dims, idx, "GetArrayObjectObjects", [&](jarray row, const int64_t *ix) {
      fillRow(e, order, reinterpret_cast<char *>(out), row, nDims, dims, ix, (int)sizeof(jobject), get);
    });
  } catch (...) {
    if (owned) cJBJNI::freeMemory(reinterpret_cast<char *>(out));
    throw;
  }
  return out;
}
