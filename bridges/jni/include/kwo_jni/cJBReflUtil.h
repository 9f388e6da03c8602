// Reflection questions answered by the bridge's Java helper classes
// com/orv/javab/ReflClass, ReflObject and ReflUtil, and the per-class cache
// of answers that keeps them off the hot path of repeated calls.
#ifndef KWO_JNI_CJBREFLUTIL_H
#define KWO_JNI_CJBREFLUTIL_H

#include <jni.h>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kwo_jni/cJBJNI.h"

// Answers of method resolution for one class, method name (as written) and
// argument signature. kind: 1 instance, 2 static, 0 none found.
struct cJBMethodEntry {
  std::string fullSignature;  // empty when no overload fits
  std::string exactName;
  int kind = 0;
  jmethodID mid = nullptr;
  bool hasMethod = false;
};

class cJBClassCache {
 public:
  virtual ~cJBClassCache() {}
  // The entry for (class name, method name, argument signature), made empty
  // on first use; *fresh tells whether it was just made.
  cJBMethodEntry &method(const std::string &cls, const char *name, const char *argSig, bool *fresh);
  // Forgets one entry (a question that failed is asked again next time).
  void erase(const std::string &cls, const char *name, const char *argSig);
  // A global reference of the class of this name ("/" separators), found
  // once; the cache owns it. Null when the class cannot be found (the
  // exception of the lookup passes through).
  jclass findClass(JNIEnv *env, const std::string &name);
  // Forgets everything and deletes the class references.
  void clear();
  // A number that changes whenever a cache forgets its classes: what was
  // taken from a cache (class references, method ids) holds while it stays.
  static unsigned generation() { return s_generation.load(std::memory_order_acquire); }

 private:
  static std::string key(const std::string &cls, const char *name, const char *argSig);
  std::mutex lock_;
  std::unordered_map<std::string, cJBMethodEntry> methods_;
  std::unordered_map<std::string, jclass> classes_;
  static std::atomic<unsigned> s_generation;
};

class cJBReflUtil {
 public:
  enum { CHECK_SUPERCLASSES = 1, CHECK_NOSUPERCLASSES = 0, METHODNAME_MATCH_EXACTCASE = 2,
         METHODNAME_MATCH_LOOSE = 0, DATA_PROMOTION_MATCH = 4, DATA_NOPROMOTION_MATCH = 0,
         RETURNTYPE_NOCHECK = 8, RETURNTYPE_CHECK = 0 };

  static cJBReflUtil *m_instance;
  static JNIEnv *m_env;
  static jclass Class_ReflClass, Class_ReflObject, Class_ReflUtil;
  static jmethodID MID_ReflObject_doesClassExist, MID_ReflObject_doesClassHaveMethod,
      MID_ReflObject_doesClassHaveMethodAndSig, MID_ReflObject_doesClassHaveField,
      MID_ReflObject_doesClassHaveFieldWithType, MID_ReflObject_getSignatureByNameAndSig,
      MID_ReflObject_getMethodRTNameByNameAndSig, MID_ReflObject_getMethodNameUniqueMatch,
      MID_ReflObject_getFieldNameUniqueMatch, MID_ReflObject_getTypeByFieldName,
      MID_ReflObject_getTypeByFieldNameAndType, MID_ReflObject_getObjectArrayDepth,
      MID_ReflObject_isObjectAnArray, MID_ReflObject_isObjectPrimitiveArray, MID_ReflUtil_getClassName,
      MID_ReflClass_getCtorSignatureByNameAndSig;

  virtual ~cJBReflUtil();
  static cJBReflUtil *Instance(JNIEnv *env);
  static void Cleanup(JNIEnv *env);
  static bool isRunning() { return Class_ReflClass && Class_ReflObject; }
  static cJBClassCache *cache() { return m_instance ? m_instance->m_cache : nullptr; }

  static int doesClassExist(JNIEnv *env, const char *className);
  static int doesClassHaveField(JNIEnv *env, jclass cls, const char *name);
  static int doesClassHaveFieldWithType(JNIEnv *env, jclass cls, const char *name, const char *type);
  static int doesClassHaveMethod(JNIEnv *env, jclass cls, const char *name, bool checkReturn);
  static int doesClassHaveMethodAndSig(JNIEnv *env, jclass cls, const char *name, const char *sig);
  static char *getCtorSignature(JNIEnv *env, const char *className, const char *argSig);
  static char *getMethodSignature(JNIEnv *env, jclass cls, const char *name, const char *argSig);
  static char *getMethodReturnType(JNIEnv *env, jclass cls, const char *name, const char *argSig);
  static char *getMethodNameUniqueMatch(JNIEnv *env, jclass cls, const char *name);
  static char *getFieldNameUniqueMatch(JNIEnv *env, jclass cls, const char *name);
  static char *getFieldType(JNIEnv *env, jclass cls, const char *name, const char *type);
  static int getObjectArrayDepth(JNIEnv *env, jobject obj);
  static int isObjectAnArray(JNIEnv *env, jobject obj);
  static char *isObjectPrimitiveArray(JNIEnv *env, jobject obj);
  static char *getObjectClassName(JNIEnv *env, jobject obj);

 protected:
  cJBReflUtil();
  static void initReflectionIDs(JNIEnv *env);
  void initClassCache();
  static jmethodID initStaticMethodID(JNIEnv *env, jclass cls, const char *name, const char *sig);

 private:
  cJBClassCache *m_cache = nullptr;
};

#endif
