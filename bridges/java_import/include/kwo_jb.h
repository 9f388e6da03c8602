/* The Java import runtime jvm_bridge_core: starting and ending the bridge,
 * proxies of Java classes and objects, calls, fields, strings, arrays and
 * JNI-signature helpers. No entry point lets an exception out: failures are
 * result codes (0 done, -1 not found or unexpected, -2 bridge not running,
 * -3 JNI failure, -4 Java exception), null results or log lines. Buffers
 * answered as char* belong to the caller (KWO_JBDeleteCharBuffer); proxies
 * are destroyed with KWO_JBDestroyJavaObject. */
#ifndef KWO_JB_H
#define KWO_JB_H

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KWO_JB_EXPORT __attribute__((visibility("default")))

typedef void (*KWO_JBOutputCB)(const char *text);

/* Session control. */
KWO_JB_EXPORT int KWO_JBStartJavaBridge(const char *kwoDir, KWO_JBOutputCB output);
KWO_JB_EXPORT int KWO_JBShutdownJavaBridge(void);
KWO_JB_EXPORT void KWO_JBResetJavaBridge(void);
KWO_JB_EXPORT void KWO_JBExitHandler(void);
KWO_JB_EXPORT int KWO_JBIsBridgeRunning(void);
KWO_JB_EXPORT const char *KWO_JBgetLastSessionError(void);
KWO_JB_EXPORT void *KWO_JBGetSessionObject(void);

/* Proxies and members. */
KWO_JB_EXPORT int KWO_JBCreateJavaObject(const char *className, const char *ctorSig, int argc, jvalue *args,
                                         void **proxy);
/* The constructor of a class for a full signature as a handle kept for the
 * life of the process (the same handle for the same pair), and a new object
 * by it; the handle finds its class and method once per bridge session. */
KWO_JB_EXPORT void *KWO_JBFindConstructor(const char *className, const char *ctorSig);
KWO_JB_EXPORT int KWO_JBNewJavaObject(void *ctor, jvalue *args, void **proxy);
KWO_JB_EXPORT int KWO_JBCreateJavaStatic(const char *className, void **proxy);
KWO_JB_EXPORT void *KWO_JBImportJavaObject(const char *className, jobject globalRef);
KWO_JB_EXPORT void KWO_JBDestroyJavaObject(void *proxy);
KWO_JB_EXPORT int KWO_JBCallMethod(void *proxy, const char *method, const char *sig, int argc, jvalue *args,
                                   jvalue *result);
KWO_JB_EXPORT int KWO_JBGetProperty(void *proxy, const char *field, const char *type, jvalue *value);
KWO_JB_EXPORT int KWO_JBSetProperty(void *proxy, const char *field, const char *type, jvalue value);
KWO_JB_EXPORT int KWO_JBQueryMethod(void *proxy, const char *method);
KWO_JB_EXPORT char *KWO_JBQueryMethodForSignature(void *proxy, const char *method, const char *argSig,
                                                  char **returnType);
KWO_JB_EXPORT char *KWO_JBQueryCtorsForSignature(const char *className, const char *argSig);
KWO_JB_EXPORT int KWO_JBQueryField(void *proxy, const char *field, char *typeOut, char *nameOut);
KWO_JB_EXPORT int KWO_JBQueryFieldForType(void *proxy, const char *field, const char *wantType, char *typeOut,
                                          char *nameOut);
KWO_JB_EXPORT int KWO_JBDoesClassHaveField(void *proxy, const char *field);
KWO_JB_EXPORT int KWO_JBDoesClassExist(const char *className);
KWO_JB_EXPORT char *KWO_JBGetClassFromJavaObj(jobject obj);
KWO_JB_EXPORT const char *KWO_JBGetClassFromProxyObj(void *proxy);
KWO_JB_EXPORT jobject KWO_JBGetJavaID(void *proxy);

/* Java values. */
KWO_JB_EXPORT jstring KWO_JBCreateJNIString(const char *text);
/* A Java string of the first n bytes of UTF-8 text as a local reference of
 * the calling thread, deleted with KWO_JBDeleteLocalJNIRef. */
KWO_JB_EXPORT jstring KWO_JBCreateLocalJNIString(const char *text, size_t n);
KWO_JB_EXPORT void KWO_JBDeleteLocalJNIRef(jobject ref);
KWO_JB_EXPORT char *KWO_JBJNIStringToChars(jstring s);
KWO_JB_EXPORT void KWO_JBDeleteCharBuffer(char *buf);
KWO_JB_EXPORT void KWO_JBDeleteGlobalJNIRef(jobject ref, const char *hint);
KWO_JB_EXPORT void KWO_JBDeleteWeakGlobalJNIRef(jobject ref, const char *hint);
KWO_JB_EXPORT int KWO_JBIsObjectAnArray(jobject obj);
KWO_JB_EXPORT char *KWO_JBIsObjectPrimitiveArray(jobject obj);
KWO_JB_EXPORT int KWO_JBGetObjectArrayDepth(jobject obj);
KWO_JB_EXPORT int64_t KWO_JBGetArrayLengths(jobject array, const char *sig, int64_t *dims);
KWO_JB_EXPORT void *KWO_JBJNIArrayToKWOArray(jobject array, int nDims, const char *sig, int64_t count,
                                             const int64_t *dims);
/* The same into the caller's buffer of count elements of the Java element
 * size (language order); answers dest, or null on failure. */
KWO_JB_EXPORT void *KWO_JBJNIArrayToKWOArrayAt(jobject array, int nDims, const char *sig, int64_t count,
                                               const int64_t *dims, void *dest);
#define KWO_JB_MAKER(T)                                                                                        \
  KWO_JB_EXPORT jobject KWO_JBCreateJNI##T##Array(int count, unsigned char nDims, const int64_t *dims,       \
                                                  const void *data, int type, int elemSize);
KWO_JB_MAKER(Boolean)
KWO_JB_MAKER(Byte)
KWO_JB_MAKER(Char)
KWO_JB_MAKER(Short)
KWO_JB_MAKER(Int)
KWO_JB_MAKER(Long)
KWO_JB_MAKER(Float)
KWO_JB_MAKER(Double)
KWO_JB_MAKER(Object)
KWO_JB_MAKER(String)
#undef KWO_JB_MAKER

/* Signature helpers. */
KWO_JB_EXPORT void KWO_JBJNISigToArrayInfo(const char *sig, int *type, int *kwoSize, int *javaSize, int *nDims);
KWO_JB_EXPORT int KWO_JBJNISigToJavaSize(const char *sig);
KWO_JB_EXPORT int KWO_JBJNISigToNDims(const char *sig);
KWO_JB_EXPORT void KWO_JBJNISig_to_JavaSig(char *out, int size, const char *sig);
KWO_JB_EXPORT const char *KWO_JBgetNextJNIString(const char **cursor, char *out);
/* type: the language type code of the value, or -1 for none. */
KWO_JB_EXPORT char KWO_JBqueryJNISigForArrayType(const char **cursor, int type);
KWO_JB_EXPORT int KWO_JBKWOTypeSize(int type);

#ifdef __cplusplus
}
#endif
#endif
