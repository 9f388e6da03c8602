// Cached basic classes, method calls and field access chosen by a JNI
// signature, and the plain JNI-signature text functions of the bridge.
#ifndef KWO_JNI_CJBJNIUTIL_H
#define KWO_JNI_CJBJNIUTIL_H

#include <jni.h>

#include "kwo_jni/cJBJNI.h"

// Language type codes the bridge deals in (the core's KWO_TYPE values).
enum {
  JB_KWO_UNDEF = 0, JB_KWO_BYTE = 1, JB_KWO_INT = 2, JB_KWO_LONG = 3, JB_KWO_FLOAT = 4, JB_KWO_DOUBLE = 5,
  JB_KWO_COMPLEX = 6, JB_KWO_STRING = 7, JB_KWO_STRUCT = 8, JB_KWO_DCOMPLEX = 9, JB_KWO_POINTER = 10,
  JB_KWO_OBJREF = 11, JB_KWO_UINT = 12, JB_KWO_ULONG = 13, JB_KWO_LONG64 = 14, JB_KWO_ULONG64 = 15
};

class cJBJNIUtil {
 public:
  static JNIEnv *m_env;
  static jclass Class_java_lang_String;
  static jclass Class_java_lang_Object;
  static jclass *Class_java_lang_StringArray;  // [9]; index d holds the d-dimensional array class
  static jclass *Class_java_lang_ObjectArray;
  static jmethodID MID_String_init;
  static jmethodID MID_String_getBytes;

  static void init(JNIEnv *env);
  static void cleanup(JNIEnv *env);
  static jobject CreateJavaObject(JNIEnv *env, jclass cls, jmethodID ctor, int unused, const jvalue *args);
  // The string's text as a new NUL-terminated UTF-8 buffer (allocateMemory).
  static char *GetStringNativeChars(JNIEnv *env, jstring s);
  static void JNISigToJavaSig(char *dest, int size, const char *sig);
  static void callMethod(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *sig,
                         const jvalue *args, jvalue *result);
  static void callStaticMethod(JNIEnv *env, jclass cls, const char *name, const char *sig, const jvalue *args,
                               jvalue *result);
  // The same with a method identifier already found (sig still chooses the
  // wrapper by its return letter).
  static void callMethodID(JNIEnv *env, jobject obj, jmethodID mid, const char *sig, const jvalue *args,
                           jvalue *result);
  static void callStaticMethodID(JNIEnv *env, jclass cls, jmethodID mid, const char *sig, const jvalue *args,
                                 jvalue *result);
  static void callVoidMethod(JNIEnv *env, jclass cls, jobject obj, const char *name);
  static void callStaticVoidMethod(JNIEnv *env, jclass cls, const char *name);
  static void getField(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *type, jvalue *result);
  static void getStaticField(JNIEnv *env, jclass cls, const char *name, const char *type, jvalue *result);
  static void setField(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *type, jvalue value);
  static void setStaticField(JNIEnv *env, jclass cls, const char *name, const char *type, jvalue value);
  static void registerNativeFunction(JNIEnv *env, const char *className, const char *methodName,
                                     const char *sig, void *fn);
  static const char *getKWOTypeName(int type);
  static int getJNITypeSize(char letter);
};

// ---- plain signature functions ----
int KWOTypeSize(int type);
int JNISigToKWOType(const char *sig);
int JNISigToJavaSize(const char *sig);
void JNISigTypeSize(const char *sig, int &kwoSize, int &javaSize);
int JNISigToNDims(const char *sig);
void JNISigToArrayInfo(const char *sig, int &type, int &kwoSize, int &javaSize, int &nDims);
int JavaClassToKWOClass(char *name);
// Copies the next type token (its "[" run and letter, or a class type up to
// ";") at cursor into dest (which must hold the rest of the signature) and
// moves the cursor behind it; answers the new cursor.
const char *getNextJNIString(const char *&cursor, char *dest);
// The element letter of an array signature at cursor (cursor moved onto it),
// or, at "Ljava/lang/Object" with a language type given (typeOrNeg >= 0), the
// letter of that type; 0 otherwise.
char queryJNISigForArrayType(const char *&cursor, int typeOrNeg);

#endif
