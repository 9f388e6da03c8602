// Reflection questions forwarded to the bridge's Java helper classes, and
// the cache of method-resolution answers.
#include "kwo_jni/cJBReflUtil.h"

#include <cstring>

cJBReflUtil *cJBReflUtil::m_instance = nullptr;
JNIEnv *cJBReflUtil::m_env = nullptr;
jclass cJBReflUtil::Class_ReflClass = nullptr;
jclass cJBReflUtil::Class_ReflObject = nullptr;
jclass cJBReflUtil::Class_ReflUtil = nullptr;
jmethodID cJBReflUtil::MID_ReflObject_doesClassExist, cJBReflUtil::MID_ReflObject_doesClassHaveMethod,
    cJBReflUtil::MID_ReflObject_doesClassHaveMethodAndSig, cJBReflUtil::MID_ReflObject_doesClassHaveField,
    cJBReflUtil::MID_ReflObject_doesClassHaveFieldWithType, cJBReflUtil::MID_ReflObject_getSignatureByNameAndSig,
    cJBReflUtil::MID_ReflObject_getMethodRTNameByNameAndSig, cJBReflUtil::MID_ReflObject_getMethodNameUniqueMatch,
    cJBReflUtil::MID_ReflObject_getFieldNameUniqueMatch, cJBReflUtil::MID_ReflObject_getTypeByFieldName,
    cJBReflUtil::MID_ReflObject_getTypeByFieldNameAndType, cJBReflUtil::MID_ReflObject_getObjectArrayDepth,
    cJBReflUtil::MID_ReflObject_isObjectAnArray, cJBReflUtil::MID_ReflObject_isObjectPrimitiveArray,
    cJBReflUtil::MID_ReflUtil_getClassName, cJBReflUtil::MID_ReflClass_getCtorSignatureByNameAndSig;

// ---- cache ----

std::string cJBClassCache::key(const std::string &cls, const char *name, const char *argSig) {
  std::string k = cls;
  k += '\x01';
  k += name ? name : "";
  k += '\x01';
  k += argSig ? argSig : "\x02";
  return k;
}

cJBMethodEntry &cJBClassCache::method(const std::string &cls, const char *name, const char *argSig, bool *fresh) {
  std::string k = key(cls, name, argSig);
  std::lock_guard<std::mutex> guard(lock_);
  auto it = methods_.find(k);
  if (it != methods_.end()) {
    *fresh = false;
    return it->second;
  }
  *fresh = true;
  return methods_[k];
}

void cJBClassCache::erase(const std::string &cls, const char *name, const char *argSig) {
  std::lock_guard<std::mutex> guard(lock_);
  methods_.erase(key(cls, name, argSig));
}

jclass cJBClassCache::findClass(JNIEnv *env, const std::string &name) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = classes_.find(name);
    if (it != classes_.end()) return it->second;
  }
  jclass c = cJBJNI::FindClass(env, name.c_str(), cJBJNI::GLOBAL_REF, "class cache");
  std::lock_guard<std::mutex> guard(lock_);
  auto it = classes_.find(name);
  if (it != classes_.end()) {  // another thread was first
    cJBJNI::DeleteGlobalRef(env, c, "class cache");
    return it->second;
  }
  classes_[name] = c;
  return c;
}

std::atomic<unsigned> cJBClassCache::s_generation{1};

void cJBClassCache::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  s_generation.fetch_add(1, std::memory_order_acq_rel);
  methods_.clear();
  JNIEnv *env = cJBJNI::env(nullptr);
  if (env)
    for (auto &c : classes_) cJBJNI::DeleteGlobalRef(env, c.second, "class cache");
  classes_.clear();
}

// ---- creation ----

cJBReflUtil::cJBReflUtil() {}

cJBReflUtil::~cJBReflUtil() {
  JNIEnv *e = cJBJNI::env(m_env);
  jobject r = Class_ReflClass;
  cJBJNI::deleteGlobalReference(e, r, "com/orv/javab/ReflClass");
  r = Class_ReflObject;
  cJBJNI::deleteGlobalReference(e, r, "com/orv/javab/ReflObject");
  r = Class_ReflUtil;
  cJBJNI::deleteGlobalReference(e, r, "com/orv/javab/ReflUtil");
  Class_ReflClass = Class_ReflObject = Class_ReflUtil = nullptr;
  if (m_cache) m_cache->clear();
  delete m_cache;
}

jmethodID cJBReflUtil::initStaticMethodID(JNIEnv *env, jclass cls, const char *name, const char *sig) {
  return cJBJNI::GetStaticMethodID(env, cls, name, sig);
}

void cJBReflUtil::initReflectionIDs(JNIEnv *env) {
  try {
    Class_ReflClass = cJBJNI::FindClass(env, "com/orv/javab/ReflClass", cJBJNI::GLOBAL_REF, "com/orv/javab/ReflClass");
    Class_ReflObject =
        cJBJNI::FindClass(env, "com/orv/javab/ReflObject", cJBJNI::GLOBAL_REF, "com/orv/javab/ReflObject");
    Class_ReflUtil = cJBJNI::FindClass(env, "com/orv/javab/ReflUtil", cJBJNI::GLOBAL_REF, "com/orv/javab/ReflUtil");
    const char *C = "Ljava/lang/Class;", *S = "Ljava/lang/String;";
    std::string cs = std::string("(") + C + S;
    MID_ReflObject_doesClassExist = initStaticMethodID(env, Class_ReflObject, "doesClassExist", "(Ljava/lang/String;)I");
    MID_ReflObject_doesClassHaveField =
        initStaticMethodID(env, Class_ReflObject, "doesClassHaveField", (cs + "I)I").c_str());
    MID_ReflObject_doesClassHaveFieldWithType =
        initStaticMethodID(env, Class_ReflObject, "doesClassHaveFieldWithType", (cs + S + "I)I").c_str());
    MID_ReflObject_doesClassHaveMethod =
        initStaticMethodID(env, Class_ReflObject, "doesClassHaveMethod", (cs + "I)I").c_str());
    MID_ReflObject_doesClassHaveMethodAndSig =
        initStaticMethodID(env, Class_ReflObject, "doesClassHaveMethodAndSig", (cs + S + "I)I").c_str());
    MID_ReflClass_getCtorSignatureByNameAndSig =
        initStaticMethodID(env, Class_ReflClass, "getCtorSignatureByNameAndSig",
                           "(Ljava/lang/String;Ljava/lang/String;I)Ljava/lang/String;");
    MID_ReflObject_getSignatureByNameAndSig =
        initStaticMethodID(env, Class_ReflObject, "getSignatureByNameAndSig", (cs + S + "I)" + S).c_str());
    MID_ReflObject_getMethodRTNameByNameAndSig =
        initStaticMethodID(env, Class_ReflObject, "getMethodRTNameByNameAndSig", (cs + S + "I)" + S).c_str());
    MID_ReflObject_getMethodNameUniqueMatch =
        initStaticMethodID(env, Class_ReflObject, "getMethodNameUniqueMatch", (cs + "I)" + S).c_str());
    MID_ReflObject_getFieldNameUniqueMatch =
        initStaticMethodID(env, Class_ReflObject, "getFieldNameUniqueMatch", (cs + "I)" + S).c_str());
    MID_ReflObject_getTypeByFieldName =
        initStaticMethodID(env, Class_ReflObject, "getTypeByFieldName", (cs + "I)" + S).c_str());
    MID_ReflObject_getTypeByFieldNameAndType =
        initStaticMethodID(env, Class_ReflObject, "getTypeByFieldNameAndType", (cs + S + "I)" + S).c_str());
    MID_ReflObject_getObjectArrayDepth =
        initStaticMethodID(env, Class_ReflObject, "getObjectArrayDepth", "(Ljava/lang/Object;)I");
    MID_ReflObject_isObjectAnArray = initStaticMethodID(env, Class_ReflObject, "isObjectAnArray", "(Ljava/lang/Object;)I");
    MID_ReflObject_isObjectPrimitiveArray =
        initStaticMethodID(env, Class_ReflObject, "isObjectPrimitiveArray", "(Ljava/lang/Object;)Ljava/lang/String;");
    MID_ReflUtil_getClassName =
        initStaticMethodID(env, Class_ReflUtil, "getClassName", "(Ljava/lang/Object;)Ljava/lang/String;");
  } catch (cJBExcept &) {
    jobject r = Class_ReflClass;
    cJBJNI::deleteGlobalReference(env, r, "com/orv/javab/ReflClass");
    r = Class_ReflObject;
    cJBJNI::deleteGlobalReference(env, r, "com/orv/javab/ReflObject");
    r = Class_ReflUtil;
    cJBJNI::deleteGlobalReference(env, r, "com/orv/javab/ReflUtil");
    Class_ReflClass = Class_ReflObject = Class_ReflUtil = nullptr;
    throw cJBExceptJBFatal("%s", "JNI error initializing native IDs");
  }
}

void cJBReflUtil::initClassCache() { m_cache = new cJBClassCache; }

cJBReflUtil *cJBReflUtil::Instance(JNIEnv *env) {
  if (m_instance) return m_instance;
  m_env = env;
  initReflectionIDs(env);
  m_instance = new cJBReflUtil;
  m_instance->initClassCache();
  if (!isRunning()) {
    delete m_instance;
    m_instance = nullptr;
  }
  return m_instance;
}

void cJBReflUtil::Cleanup(JNIEnv *env) {
  if (env) m_env = env;
  delete m_instance;
  m_instance = nullptr;
}

// ---- queries ----

namespace {

// Local Java strings of the texts of one query, deleted when it ends.
struct LocalStrings {
  JNIEnv *env;
  jstring s[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  explicit LocalStrings(JNIEnv *e) : env(e) {}
  jstring add(const char *text) {
    jstring j = text ? cJBJNI::NewStringUTF(env, text, cJBJNI::LOCAL_REF) : nullptr;
    s[n++] = j;
    return j;
  }
  ~LocalStrings() {
    for (int i = 0; i < n; i++) cJBJNI::DeleteLocalRef(env, s[i], "refl");
  }
};

// The Java string answer as a new buffer (null for a null answer); the
// local reference is deleted.
char *takeText(JNIEnv *env, jobject answer) {
  if (!answer) return nullptr;
  jstring s = static_cast<jstring>(answer);
  const char *p = cJBJNI::GetStringUTFChars(env, s, nullptr, "refl");
  cJBJNI::DeleteLocalRef(env, answer, "refl");
  return const_cast<char *>(p);
}

}  // namespace

int cJBReflUtil::doesClassExist(JNIEnv *env, const char *className) {
  JNIEnv *e = cJBJNI::env(env ? env : nullptr);
  LocalStrings ls(e);
  jstring n = ls.add(className);
  return cJBJNI::CallStaticIntMethod(e, Class_ReflObject, MID_ReflObject_doesClassExist, "doesClassExist", n);
}

int cJBReflUtil::doesClassHaveField(JNIEnv *env, jclass cls, const char *name) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name);
  return cJBJNI::CallStaticIntMethod(e, Class_ReflObject, MID_ReflObject_doesClassHaveField, "doesClassHaveField",
                                     cls, n, (jint)9);
}

int cJBReflUtil::doesClassHaveFieldWithType(JNIEnv *env, jclass cls, const char *name, const char *type) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name), t = ls.add(type);
  return cJBJNI::CallStaticIntMethod(e, Class_ReflObject, MID_ReflObject_doesClassHaveFieldWithType,
                                     "doesClassHaveFieldWithType", cls, n, t, (jint)1);
}

int cJBReflUtil::doesClassHaveMethod(JNIEnv *env, jclass cls, const char *name, bool checkReturn) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name);
  return cJBJNI::CallStaticIntMethod(e, Class_ReflObject, MID_ReflObject_doesClassHaveMethod, "doesClassHaveMethod",
                                     cls, n, (jint)(checkReturn ? 1 : 9));
}

int cJBReflUtil::doesClassHaveMethodAndSig(JNIEnv *env, jclass cls, const char *name, const char *sig) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name), s = ls.add(sig);
  return cJBJNI::CallStaticIntMethod(e, Class_ReflObject, MID_ReflObject_doesClassHaveMethodAndSig,
                                     "doesClassHaveMethodAndSig", cls, n, s, (jint)1);
}

char *cJBReflUtil::getCtorSignature(JNIEnv *env, const char *className, const char *argSig) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(className), s = ls.add(argSig);
  return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflClass, MID_ReflClass_getCtorSignatureByNameAndSig,
                                                    cJBJNI::LOCAL_REF, "getCtorSignatureByNameAndSig", n, s,
                                                    (jint)13));
}

char *cJBReflUtil::getMethodSignature(JNIEnv *env, jclass cls, const char *name, const char *argSig) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name), s = ls.add(argSig);
  return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflObject, MID_ReflObject_getSignatureByNameAndSig,
                                                    cJBJNI::LOCAL_REF, "getSignatureByNameAndSig", cls, n, s,
                                                    (jint)13));
}

char *cJBReflUtil::getMethodReturnType(JNIEnv *env, jclass cls, const char *name, const char *argSig) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name), s = ls.add(argSig);
  return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflObject, MID_ReflObject_getMethodRTNameByNameAndSig,
                                                    cJBJNI::LOCAL_REF, "getMethodRTNameByNameAndSig", cls, n, s,
                                                    (jint)5));
}

char *cJBReflUtil::getMethodNameUniqueMatch(JNIEnv *env, jclass cls, const char *name) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name);
  return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflObject, MID_ReflObject_getMethodNameUniqueMatch,
                                                    cJBJNI::LOCAL_REF, "getMethodNameUniqueMatch", cls, n, (jint)1));
}

char *cJBReflUtil::getFieldNameUniqueMatch(JNIEnv *env, jclass cls, const char *name) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name);
  return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflObject, MID_ReflObject_getFieldNameUniqueMatch,
                                                    cJBJNI::LOCAL_REF, "getFieldNameUniqueMatch", cls, n, (jint)1));
}

char *cJBReflUtil::getFieldType(JNIEnv *env, jclass cls, const char *name, const char *type) {
  JNIEnv *e = cJBJNI::env(env);
  LocalStrings ls(e);
  jstring n = ls.add(name);
  if (type) {
    jstring t = ls.add(type);
    return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflObject, MID_ReflObject_getTypeByFieldNameAndType,
                                                      cJBJNI::LOCAL_REF, "getTypeByFieldNameAndType", cls, n, t,
                                                      (jint)15));
  }
  return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflObject, MID_ReflObject_getTypeByFieldName,
                                                    cJBJNI::LOCAL_REF, "getTypeByFieldName", cls, n, (jint)15));
}

int cJBReflUtil::getObjectArrayDepth(JNIEnv *env, jobject obj) {
  return cJBJNI::CallStaticIntMethod(cJBJNI::env(env), Class_ReflObject, MID_ReflObject_getObjectArrayDepth,
                                     "getObjectArrayDepth", obj);
}

int cJBReflUtil::isObjectAnArray(JNIEnv *env, jobject obj) {
  return cJBJNI::CallStaticIntMethod(cJBJNI::env(env), Class_ReflObject, MID_ReflObject_isObjectAnArray,
                                     "isObjectAnArray", obj) != 0;
}

char *cJBReflUtil::isObjectPrimitiveArray(JNIEnv *env, jobject obj) {
  JNIEnv *e = cJBJNI::env(env);
  return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflObject, MID_ReflObject_isObjectPrimitiveArray,
                                                    cJBJNI::LOCAL_REF, "isObjectPrimitiveArray", obj));
}

char *cJBReflUtil::getObjectClassName(JNIEnv *env, jobject obj) {
  JNIEnv *e = cJBJNI::env(env);
  return takeText(e, cJBJNI::CallStaticObjectMethod(e, Class_ReflUtil, MID_ReflUtil_getClassName, cJBJNI::LOCAL_REF,
                                                    "getClassName", obj));
}
