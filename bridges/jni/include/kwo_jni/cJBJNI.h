// Every call of the Java bridge into the Java virtual machine passes through
// one wrapper of cJBJNI with the name of the JNI function it wraps. The
// wrappers add: the calling thread's JNIEnv when none is given, one reaction
// to pending Java exceptions and null results (the exceptions of
// cJBExcept.h), conversion of returned local references into global or weak
// global ones on request, replaceable memory hooks for every buffer the
// bridge hands out, and the points where a reference tracker is told.
#ifndef KWO_JNI_CJBJNI_H
#define KWO_JNI_CJBJNI_H

#include <jni.h>

#include <cstdarg>

#include "kwo_jni/cJBExcept.h"

// Floating-point hooks that sit beside the JNI calls.
class cJBFPE {
 public:
  static void checkFPE(const char *) {}
  static void preJNICall() {}
  static void postJNICall() {}
  static int getFPE(bool) { return 0; }
  // Empties buf (at least 255 bytes) and appends the name of every control
  // or status group whose mask bits are set in flags.
  static void getFPEInfo(unsigned int flags, char *buf);
};

// Records references and buffers for leak hunting; it keeps nothing.
class cJBJNIRefTracker {
 public:
  virtual ~cJBJNIRefTracker() {}
  void track(const void *, int, const char *) {}
  void untrack(const void *, int, const char *) {}
  void logHanging() {}
};

class cJBJNI {
 public:
  enum { LOCAL_REF = 1, GLOBAL_REF = 2, WEAKGLOBAL_REF = 3, STRING_REF = 4, ARRAY_REF = 5, MEMORY_REF = 6,
         CLIENT_REF = 7 };
  enum { EXCEPTION_OK = 0, EXCEPTION_INVALID = 1, EXCEPTION_PROCESSING_ERROR = 2 };
  typedef char *(*AllocateMemoryFn)(int n);
  typedef void (*FreeMemoryFn)(char *buf);

  // The JNIEnv of the thread that called init; only meaningful on that thread.
  static JNIEnv *m_hJNI;
  // The virtual machine (from init): a wrapper given no JNIEnv uses the
  // calling thread's own, attaching a thread that is not yet attached.
  static JavaVM *m_javaVM;
  static bool m_bCheckExceptions;
  static cJBExceptionHandler *m_exceptionHandler;
  static AllocateMemoryFn m_pfAllocateMemory;
  static FreeMemoryFn m_pfFreeMemory;
  static int m_isUsingExistingJVM;
  static cJBJNIRefTracker g_referenceTracker;

  static void init(JNIEnv *env);
  static void cleanup();
  // The JNIEnv to use: the given one, else the calling thread's.
  static JNIEnv *env(JNIEnv *given);
  static void suspendExceptionChecking() { m_bCheckExceptions = false; }
  static void resumeExceptionChecking() { m_bCheckExceptions = true; }
  static void registerExceptionHandler(cJBExceptionHandler *h) { m_exceptionHandler = h; }
  static void registerAllocateMemoryCB(AllocateMemoryFn fn) { if (fn) m_pfAllocateMemory = fn; }
  static void registerFreeMemoryCB(FreeMemoryFn fn) { if (fn) m_pfFreeMemory = fn; }
  static char *allocateMemory(int n);
  static void freeMemory(char *buf);
  // A copy of text in a buffer of allocateMemory (null for null).
  static char *copyText(const char *text);
  static void setIsUsingExistingJVM(int v) { m_isUsingExistingJVM = v; }
  static void preJNICall() {}
  static void postJNICall() {}
  static void logHangingReferences() { g_referenceTracker.logHanging(); }
  static void showHangingReferences();
  static void trackClientReference(const void *p, const char *hint) { g_referenceTracker.track(p, CLIENT_REF, hint); }
  static void untrackClientReference(const void *p, const char *hint) {
    g_referenceTracker.untrack(p, CLIENT_REF, hint);
  }
  static const char *getTypeName(int kind);
  // Copies name into buf (which the caller sizes) with every "." made "/".
  static void createFullyQualifiedClassname(const char *name, char *buf);

  // ---- references ----
  static void setGlobalReference(JNIEnv *env, jobject &out, jobject ref, const char *hint);
  static void setWeakGlobalReference(JNIEnv *env, jobject &out, jobject ref, const char *hint);
  static void deleteGlobalReference(JNIEnv *env, jobject &ref, const char *hint);
  static void deleteWeakGlobalReference(JNIEnv *env, jobject &ref, const char *hint);
  static jobject copyReferenceToWeakReference(JNIEnv *env, jobject ref, const char *hint);
  static jobject NewGlobalRef(JNIEnv *env, jobject ref, const char *hint);
  static jweak NewWeakGlobalRef(JNIEnv *env, jobject ref, const char *hint);
  static void DeleteLocalRef(JNIEnv *env, jobject ref, const char *hint);
  static void DeleteGlobalRef(JNIEnv *env, jobject ref, const char *hint);
  static void DeleteWeakGlobalRef(JNIEnv *env, jweak ref, const char *hint);

  // ---- classes and members ----
  static jclass FindClass(JNIEnv *env, const char *name, int kind, const char *hint);
  static jclass GetObjectClass(JNIEnv *env, jobject obj, int kind, const char *hint);
  static jmethodID GetMethodID(JNIEnv *env, jclass cls, const char *name, const char *sig);
  static jmethodID GetStaticMethodID(JNIEnv *env, jclass cls, const char *name, const char *sig);
  static jfieldID GetFieldID(JNIEnv *env, jclass cls, const char *name, const char *sig);
  static jfieldID GetStaticFieldID(JNIEnv *env, jclass cls, const char *name, const char *sig);
  static bool IsInstanceOf(JNIEnv *env, jobject obj, jclass cls);
  // The class (local reference) when obj is an instance of it, else null.
  static jclass IsInstanceOf(JNIEnv *env, jobject obj, const char *className);
  static void Throw(JNIEnv *env, jthrowable t);
  static void RegisterNative(JNIEnv *env, jclass cls, const JNINativeMethod *method);
  static jint GetVersion(JNIEnv *env);
  static jint EnsureLocalCapacity(JNIEnv *env, jint n);

  // ---- calls ----
#define KWO_JB_CALL_DECL(T, R)                                                                      \
  static R Call##T##Method(JNIEnv *env, jobject obj, jmethodID mid, const char *hint, ...);         \
  static R Call##T##MethodV(JNIEnv *env, jobject obj, jmethodID mid, const char *hint, va_list ap); \
  static R Call##T##MethodA(JNIEnv *env, jobject obj, jmethodID mid, const char *hint, const jvalue *args); \
  static R CallStatic##T##Method(JNIEnv *env, jclass cls, jmethodID mid, const char *hint, ...);    \
  static R CallStatic##T##MethodV(JNIEnv *env, jclass cls, jmethodID mid, const char *hint, va_list ap); \
  static R CallStatic##T##MethodA(JNIEnv *env, jclass cls, jmethodID mid, const char *hint, const jvalue *args); \
  static R Get##T##Field(JNIEnv *env, jobject obj, jfieldID fid);                                   \
  static R GetStatic##T##Field(JNIEnv *env, jclass cls, jfieldID fid);                              \
  static void Set##T##Field(JNIEnv *env, jobject obj, jfieldID fid, R v);                           \
  static void SetStatic##T##Field(JNIEnv *env, jclass cls, jfieldID fid, R v);                      \
  static R##Array New##T##Array(JNIEnv *env, jsize n, int kind, const char *hint);                  \
  static R *Get##T##ArrayElements(JNIEnv *env, R##Array a, const char *hint);                       \
  static void Release##T##ArrayElements(JNIEnv *env, R##Array a, R *elems, const char *hint);       \
  static void Get##T##ArrayRegion(JNIEnv *env, R##Array a, jsize start, jsize n, R *buf);           \
  static void Set##T##ArrayRegion(JNIEnv *env, R##Array a, jsize start, jsize n, const R *buf, const char *hint); \
  static void Get##T##Array(JNIEnv *env, R##Array a, R *buf);
  KWO_JB_CALL_DECL(Boolean, jboolean)
  KWO_JB_CALL_DECL(Byte, jbyte)
  KWO_JB_CALL_DECL(Char, jchar)
  KWO_JB_CALL_DECL(Short, jshort)
  KWO_JB_CALL_DECL(Int, jint)
  KWO_JB_CALL_DECL(Long, jlong)
  KWO_JB_CALL_DECL(Float, jfloat)
  KWO_JB_CALL_DECL(Double, jdouble)
#undef KWO_JB_CALL_DECL
  static void CallVoidMethod(JNIEnv *env, jobject obj, jmethodID mid, const char *hint, ...);
  static void CallVoidMethodA(JNIEnv *env, jobject obj, jmethodID mid, const char *hint, const jvalue *args);
  static void CallStaticVoidMethod(JNIEnv *env, jclass cls, jmethodID mid, const char *hint, ...);
  static void CallStaticVoidMethodA(JNIEnv *env, jclass cls, jmethodID mid, const char *hint, const jvalue *args);
  static jobject CallObjectMethod(JNIEnv *env, jobject obj, jmethodID mid, int kind, const char *hint, ...);
  static jobject CallObjectMethodA(JNIEnv *env, jobject obj, jmethodID mid, int kind, const char *hint,
                                   const jvalue *args);
  static jobject CallStaticObjectMethod(JNIEnv *env, jclass cls, jmethodID mid, int kind, const char *hint, ...);
  static jobject CallStaticObjectMethodV(JNIEnv *env, jclass cls, jmethodID mid, int kind, const char *hint,
                                         va_list ap);
  static jobject CallStaticObjectMethodA(JNIEnv *env, jclass cls, jmethodID mid, int kind, const char *hint,
                                         const jvalue *args);
  static jobject NewObjectA(JNIEnv *env, jclass cls, jmethodID mid, int kind, const char *hint, const jvalue *args);
  static jobject GetObjectField(JNIEnv *env, jobject obj, jfieldID fid, int kind, const char *hint);
  static jobject GetStaticObjectField(JNIEnv *env, jclass cls, jfieldID fid, int kind, const char *hint);
  static void SetObjectField(JNIEnv *env, jobject obj, jfieldID fid, jobject v);
  static void SetStaticObjectField(JNIEnv *env, jclass cls, jfieldID fid, jobject v);

  // ---- strings ----
  // Texts cross as UTF-16: NewStringUTF and GetStringUTFChars convert
  // standard UTF-8 themselves and never use the virtual machine's modified
  // UTF-8 (invalid input bytes become U+FFFD). The buffer of
  // GetStringUTFChars comes from allocateMemory and is released with
  // ReleaseStringUTFChars.
  static jstring NewString(JNIEnv *env, const jchar *chars, jsize n, int kind);
  static jstring NewStringUTF(JNIEnv *env, const char *text, int kind);
  // The same for the first n bytes of text.
  static jstring NewStringUTF(JNIEnv *env, const char *text, size_t n, int kind);
  static const jchar *GetStringChars(JNIEnv *env, jstring s, jboolean *isCopy, const char *hint);
  static const char *GetStringUTFChars(JNIEnv *env, jstring s, jboolean *isCopy, const char *hint);
  static void ReleaseStringChars(JNIEnv *env, jstring s, const jchar *chars, const char *hint);
  static void ReleaseStringUTFChars(JNIEnv *env, jstring s, const char *chars, const char *hint);

  // ---- arrays ----
  static jsize GetArrayLength(JNIEnv *env, jarray a);
  static jobjectArray NewObjectArray(JNIEnv *env, jsize n, jclass elementClass, int kind, const char *hint);
  static jobject GetObjectArrayElement(JNIEnv *env, jobjectArray a, jsize i, int kind, const char *hint);
  static void SetObjectArrayElement(JNIEnv *env, jobjectArray a, jsize i, jobject v, const char *hint);

  // Throws when a Java exception is pending (see the source).
  static void checkForException(JNIEnv *env, const char *expectedClass, const char *context);
  static jobject convertReference(JNIEnv *env, jobject &out, jobject ref, int kind, const char *hint,
                                  const char *context);

 private:
  static JNIEnv *need(JNIEnv *given, const char *name);
  static jmethodID getMethodID(JNIEnv *env, bool isStatic, jclass cls, const char *name, const char *sig);
  static jfieldID getFieldID(JNIEnv *env, bool isStatic, jclass cls, const char *name, const char *sig);
};

// UTF-8 <-> UTF-16 conversion of the bridge (standard UTF-8 on the language
// side; malformed bytes become U+FFFD).
#include <string>
std::u16string jbUtf8ToUtf16(const char *text, size_t n);
// The same into out (room for n units); answers the number of units written.
size_t jbUtf8ToUtf16(const char *text, size_t n, jchar *out);
std::string jbUtf16ToUtf8(const jchar *chars, size_t n);

#endif
