// Cached basic classes, signature-driven calls and field access, and the
// JNI-signature text functions.
#include "kwo_jni/cJBJNIUtil.h"

#include <cstring>
#include <string>

JNIEnv *cJBJNIUtil::m_env = nullptr;
jclass cJBJNIUtil::Class_java_lang_String = nullptr;
jclass cJBJNIUtil::Class_java_lang_Object = nullptr;
jclass *cJBJNIUtil::Class_java_lang_StringArray = nullptr;
jclass *cJBJNIUtil::Class_java_lang_ObjectArray = nullptr;
jmethodID cJBJNIUtil::MID_String_init = nullptr;
jmethodID cJBJNIUtil::MID_String_getBytes = nullptr;

void cJBJNIUtil::init(JNIEnv *env) {
  m_env = env;
  try {
    Class_java_lang_String = cJBJNI::FindClass(env, "java/lang/String", cJBJNI::GLOBAL_REF, "java/lang/String");
    Class_java_lang_Object = cJBJNI::FindClass(env, "java/lang/Object", cJBJNI::GLOBAL_REF, "java/lang/Object");
    if (!Class_java_lang_StringArray) Class_java_lang_StringArray = new jclass[9]();
    if (!Class_java_lang_ObjectArray) Class_java_lang_ObjectArray = new jclass[9]();
    for (int d = 8; d >= 1; d--) {
      std::string prefix(d, '[');
      Class_java_lang_StringArray[d] =
          cJBJNI::FindClass(env, (prefix + "Ljava/lang/String;").c_str(), cJBJNI::GLOBAL_REF, "StringArray");
      Class_java_lang_ObjectArray[d] =
          cJBJNI::FindClass(env, (prefix + "Ljava/lang/Object;").c_str(), cJBJNI::GLOBAL_REF, "ObjectArray");
    }
    MID_String_init = cJBJNI::GetMethodID(env, Class_java_lang_String, "<init>", "([B)V");
    MID_String_getBytes = cJBJNI::GetMethodID(env, Class_java_lang_String, "getBytes", "()[B");
  } catch (cJBExcept &) {
    throw cJBExceptJBFatal("%s", "initJNIUtil failure");
  }
}

void cJBJNIUtil::cleanup(JNIEnv *env) {
  JNIEnv *e = env ? env : m_env;
  if (!e) return;
  jobject r = Class_java_lang_String;
  cJBJNI::deleteGlobalReference(e, r, "cleanup");
  r = Class_java_lang_Object;
  cJBJNI::deleteGlobalReference(e, r, "cleanup");
  Class_java_lang_String = Class_java_lang_Object = nullptr;
  for (int d = 8; d >= 1; d--) {
    if (Class_java_lang_StringArray) {
      r = Class_java_lang_StringArray[d];
      cJBJNI::deleteGlobalReference(e, r, "cleanup");
      Class_java_lang_StringArray[d] = nullptr;
    }
    if (Class_java_lang_ObjectArray) {
      r = Class_java_lang_ObjectArray[d];
      cJBJNI::deleteGlobalReference(e, r, "cleanup");
      Class_java_lang_ObjectArray[d] = nullptr;
    }
  }
  MID_String_init = MID_String_getBytes = nullptr;
}

jobject cJBJNIUtil::CreateJavaObject(JNIEnv *env, jclass cls, jmethodID ctor, int, const jvalue *args) {
  return cJBJNI::NewObjectA(env ? env : m_env, cls, ctor, cJBJNI::GLOBAL_REF, "objectID", args);
}

char *cJBJNIUtil::GetStringNativeChars(JNIEnv *env, jstring s) {
  // Texts are read as UTF-16 and written as UTF-8 by the bridge itself.
  const char *p = cJBJNI::GetStringUTFChars(env, s, nullptr, "GetStringNativeChars");
  return const_cast<char *>(p);
}

void cJBJNIUtil::JNISigToJavaSig(char *dest, int size, const char *sig) {
  if (!dest || size <= 0) return;
  std::string out;
  const char *p = sig ? sig : "";
  while (*p) {
    char c = *p;
    if (c == '[') {
      out += "[]";
      p++;
      continue;
    }
    switch (c) {
      case 'B': out += "byte"; p++; break;
      case 'C': out += "char"; p++; break;
      case 'D': out += "double"; p++; break;
      case 'F': out += "float"; p++; break;
      case 'I': out += "int"; p++; break;
      case 'J': out += "long"; p++; break;
      case 'S': out += "short"; p++; break;
      case 'Z': out += "boolean"; p++; break;
      case 'L':
      case 'X': {
        const char *end = std::strchr(p, ';');
        std::string name = end ? std::string(p + 1, (size_t)(end - p - 1)) : std::string(p + 1);
        if (c == 'L')
          for (char &ch : name)
            if (ch == '/') ch = '.';
        out += name;
        p = end ? end + 1 : p + std::strlen(p);
        break;
      }
      default: out += c; p++; break;
    }
    if (*p) out += ", ";
  }
  std::snprintf(dest, (size_t)size, "%s", out.c_str());
}

namespace {

// The wrapper for a result letter, shared by instance and static calls.
template <bool Static>
void callByLetter(JNIEnv *env, jclass cls, jobject obj, jmethodID mid, const char *sig, const jvalue *args,
                  jvalue *result, const char *who) {
  const char *close = std::strrchr(sig, ')');
  char letter = close ? close[1] : 0;
  std::string hint = std::string(who) + " " + letter;
  const char *h = hint.c_str();
  switch (letter) {
    case 'Z':
      result->z = Static ? cJBJNI::CallStaticBooleanMethodA(env, cls, mid, who, args)
                         : cJBJNI::CallBooleanMethodA(env, obj, mid, who, args);
      break;
    case 'B':
      result->b = Static ? cJBJNI::CallStaticByteMethodA(env, cls, mid, h, args)
                         : cJBJNI::CallByteMethodA(env, obj, mid, h, args);
      break;
    case 'C':
      result->c = Static ? cJBJNI::CallStaticCharMethodA(env, cls, mid, h, args)
                         : cJBJNI::CallCharMethodA(env, obj, mid, h, args);
      break;
    case 'S':
      result->s = Static ? cJBJNI::CallStaticShortMethodA(env, cls, mid, h, args)
                         : cJBJNI::CallShortMethodA(env, obj, mid, h, args);
      break;
    case 'I':
      result->i = Static ? cJBJNI::CallStaticIntMethodA(env, cls, mid, h, args)
                         : cJBJNI::CallIntMethodA(env, obj, mid, h, args);
      break;
    case 'J':
      result->j = Static ? cJBJNI::CallStaticLongMethodA(env, cls, mid, h, args)
                         : cJBJNI::CallLongMethodA(env, obj, mid, h, args);
      break;
    case 'F':
      result->f = Static ? cJBJNI::CallStaticFloatMethodA(env, cls, mid, h, args)
                         : cJBJNI::CallFloatMethodA(env, obj, mid, h, args);
      break;
    case 'D':
      result->d = Static ? cJBJNI::CallStaticDoubleMethodA(env, cls, mid, h, args)
                         : cJBJNI::CallDoubleMethodA(env, obj, mid, h, args);
      break;
    case 'L':
    case '[':
      result->l = Static ? cJBJNI::CallStaticObjectMethodA(env, cls, mid, cJBJNI::GLOBAL_REF, h, args)
                         : cJBJNI::CallObjectMethodA(env, obj, mid, cJBJNI::GLOBAL_REF, h, args);
      break;
    case 'V':
      if (Static) cJBJNI::CallStaticVoidMethodA(env, cls, mid, h, args);
      else cJBJNI::CallVoidMethodA(env, obj, mid, h, args);
      break;
    default:
      jbLogSevere(Static ? "ERR -cJBJNIUtil::callStaticMethod: return type invalid\n"
                         : "ERR -cJBJNIUtil::callMethod: return type invalid\n");
      break;
  }
}

}  // namespace

void cJBJNIUtil::callMethod(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *sig,
                            const jvalue *args, jvalue *result) {
  JNIEnv *e = env ? env : m_env;
  jmethodID mid = cJBJNI::GetMethodID(e, cls, name, sig);
  callByLetter<false>(e, cls, obj, mid, sig, args, result, "cJBJNIUtil::callMethod");
}

void cJBJNIUtil::callStaticMethod(JNIEnv *env, jclass cls, const char *name, const char *sig, const jvalue *args,
                                  jvalue *result) {
  JNIEnv *e = env ? env : m_env;
  jmethodID mid = cJBJNI::GetStaticMethodID(e, cls, name, sig);
  callByLetter<true>(e, cls, nullptr, mid, sig, args, result, "cJBJNIUtil::callStaticMethod");
}

void cJBJNIUtil::callMethodID(JNIEnv *env, jobject obj, jmethodID mid, const char *sig, const jvalue *args,
                              jvalue *result) {
  callByLetter<false>(env, nullptr, obj, mid, sig, args, result, "cJBJNIUtil::callMethod");
}

void cJBJNIUtil::callStaticMethodID(JNIEnv *env, jclass cls, jmethodID mid, const char *sig, const jvalue *args,
                                    jvalue *result) {
  callByLetter<true>(env, cls, nullptr, mid, sig, args, result, "cJBJNIUtil::callStaticMethod");
}

void cJBJNIUtil::callVoidMethod(JNIEnv *env, jclass cls, jobject obj, const char *name) {
  jvalue r;
  callMethod(env, cls, obj, name, "()V", nullptr, &r);
}

void cJBJNIUtil::callStaticVoidMethod(JNIEnv *env, jclass cls, const char *name) {
  jvalue r;
  callStaticMethod(env, cls, name, "()V", nullptr, &r);
}

namespace {

template <bool Static>
void readField(JNIEnv *e, jclass cls, jobject obj, const char *name, const char *type, jvalue *r) {
  const char *who = Static ? "getStaticField" : "getField";
  jfieldID f = Static ? cJBJNI::GetStaticFieldID(e, cls, name, type) : cJBJNI::GetFieldID(e, cls, name, type);
  switch (type ? type[0] : 0) {
    case 'Z': r->z = Static ? cJBJNI::GetStaticBooleanField(e, cls, f) : cJBJNI::GetBooleanField(e, obj, f); break;
    case 'B': r->b = Static ? cJBJNI::GetStaticByteField(e, cls, f) : cJBJNI::GetByteField(e, obj, f); break;
    case 'C': r->c = Static ? cJBJNI::GetStaticCharField(e, cls, f) : cJBJNI::GetCharField(e, obj, f); break;
    case 'S': r->s = Static ? cJBJNI::GetStaticShortField(e, cls, f) : cJBJNI::GetShortField(e, obj, f); break;
    case 'I': r->i = Static ? cJBJNI::GetStaticIntField(e, cls, f) : cJBJNI::GetIntField(e, obj, f); break;
    case 'J': r->j = Static ? cJBJNI::GetStaticLongField(e, cls, f) : cJBJNI::GetLongField(e, obj, f); break;
    case 'F': r->f = Static ? cJBJNI::GetStaticFloatField(e, cls, f) : cJBJNI::GetFloatField(e, obj, f); break;
    case 'D': r->d = Static ? cJBJNI::GetStaticDoubleField(e, cls, f) : cJBJNI::GetDoubleField(e, obj, f); break;
    case 'L':
    case '[':
      r->l = Static ? cJBJNI::GetStaticObjectField(e, cls, f, cJBJNI::GLOBAL_REF, who)
                    : cJBJNI::GetObjectField(e, obj, f, cJBJNI::GLOBAL_REF, who);
      break;
    default: jbLogSevere("ERR -%s: type invalid\n", who); break;
  }
}

template <bool Static>
void writeField(JNIEnv *e, jclass cls, jobject obj, const char *name, const char *type, jvalue v) {
  jfieldID f = Static ? cJBJNI::GetStaticFieldID(e, cls, name, type) : cJBJNI::GetFieldID(e, cls, name, type);
  switch (type ? type[0] : 0) {
    case 'Z': Static ? cJBJNI::SetStaticBooleanField(e, cls, f, v.z) : cJBJNI::SetBooleanField(e, obj, f, v.z); break;
    case 'B': Static ? cJBJNI::SetStaticByteField(e, cls, f, v.b) : cJBJNI::SetByteField(e, obj, f, v.b); break;
    case 'C': Static ? cJBJNI::SetStaticCharField(e, cls, f, v.c) : cJBJNI::SetCharField(e, obj, f, v.c); break;
    case 'S': Static ? cJBJNI::SetStaticShortField(e, cls, f, v.s) : cJBJNI::SetShortField(e, obj, f, v.s); break;
    case 'I': Static ? cJBJNI::SetStaticIntField(e, cls, f, v.i) : cJBJNI::SetIntField(e, obj, f, v.i); break;
    case 'J': Static ? cJBJNI::SetStaticLongField(e, cls, f, v.j) : cJBJNI::SetLongField(e, obj, f, v.j); break;
    case 'F': Static ? cJBJNI::SetStaticFloatField(e, cls, f, v.f) : cJBJNI::SetFloatField(e, obj, f, v.f); break;
    case 'D': Static ? cJBJNI::SetStaticDoubleField(e, cls, f, v.d) : cJBJNI::SetDoubleField(e, obj, f, v.d); break;
    case 'L':
    case '[': Static ? cJBJNI::SetStaticObjectField(e, cls, f, v.l) : cJBJNI::SetObjectField(e, obj, f, v.l); break;
    default:
      if (Static) jbLogSevere("ERR -%s: return type invalid\n", "setStaticField");
      else jbLogSevere("ERR -%s: type invalid\n", "cJBJNIUtil::setField");
      break;
  }
}

}  // namespace

void cJBJNIUtil::getField(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *type, jvalue *r) {
  readField<false>(env ? env : m_env, cls, obj, name, type, r);
}
void cJBJNIUtil::getStaticField(JNIEnv *env, jclass cls, const char *name, const char *type, jvalue *r) {
  readField<true>(env ? env : m_env, cls, nullptr, name, type, r);
}
void cJBJNIUtil::setField(JNIEnv *env, jclass cls, jobject obj, const char *name, const char *type, jvalue v) {
  writeField<false>(env ? env : m_env, cls, obj, name, type, v);
}
void cJBJNIUtil::setStaticField(JNIEnv *env, jclass cls, const char *name, const char *type, jvalue v) {
  writeField<true>(env ? env : m_env, cls, nullptr, name, type, v);
}

void cJBJNIUtil::registerNativeFunction(JNIEnv *env, const char *className, const char *methodName,
                                        const char *sig, void *fn) {
  JNIEnv *e = env ? env : m_env;
  jclass cls = cJBJNI::FindClass(e, className, cJBJNI::LOCAL_REF, className);
  JNINativeMethod m{const_cast<char *>(methodName), const_cast<char *>(sig), fn};
  try {
    cJBJNI::RegisterNative(e, cls, &m);
  } catch (...) {
    cJBJNI::DeleteLocalRef(e, cls, className);
    throw;
  }
  cJBJNI::DeleteLocalRef(e, cls, className);
}

const char *cJBJNIUtil::getKWOTypeName(int type) {
  switch (type) {
    case JB_KWO_BYTE: return "KWO_TYP_BYTE";
    case JB_KWO_INT: return "KWO_TYP_INT";
    case JB_KWO_LONG: return "KWO_TYP_LONG";
    case JB_KWO_FLOAT: return "KWO_TYP_FLOAT";
    case JB_KWO_DOUBLE: return "KWO_TYP_DOUBLE";
    case JB_KWO_STRING: return "KWO_TYP_STRING";
    case JB_KWO_OBJREF: return "KWO_TYP_OBJREF";
    case JB_KWO_UINT: return "KWO_TYP_UINT";
    case JB_KWO_ULONG: return "KWO_TYP_ULONG";
    case JB_KWO_LONG64: return "KWO_TYP_LONG64";
    case JB_KWO_ULONG64: return "KWO_TYP_ULONG64";
    default: return "unknown";
  }
}

int cJBJNIUtil::getJNITypeSize(char letter) {
  switch (letter) {
    case 'B': case 'Z': return 1;
    case 'C': case 'S': return 2;
    case 'F': case 'I': return 4;
    case 'D': case 'J': return 8;
    default: return 0;
  }
}

// ---- signature functions ----

int KWOTypeSize(int type) {
  switch (type) {
    case JB_KWO_BYTE: return 1;
    case JB_KWO_INT: case JB_KWO_UINT: return 2;
    case JB_KWO_LONG: case JB_KWO_FLOAT: case JB_KWO_ULONG: return 4;
    case JB_KWO_DOUBLE: case JB_KWO_STRING: case JB_KWO_OBJREF: case JB_KWO_LONG64: case JB_KWO_ULONG64: return 8;
    default: return 0;
  }
}

int JNISigToKWOType(const char *sig) {
  switch (sig ? sig[0] : 0) {
    case 'B': case 'C': return JB_KWO_BYTE;
    case 'S': case 'Z': return JB_KWO_INT;
    case 'I': return JB_KWO_LONG;
    case 'J': return JB_KWO_LONG64;
    case 'F': return JB_KWO_FLOAT;
    case 'D': return JB_KWO_DOUBLE;
    case 'L': return std::strncmp(sig, "Ljava/lang/String;", 18) == 0 ? JB_KWO_STRING : JB_KWO_OBJREF;
    default: return 0;
  }
}

int JNISigToJavaSize(const char *sig) {
  switch (sig ? sig[0] : 0) {
    case 'B': case 'Z': return 1;
    case 'C': case 'S': return 2;
    case 'F': case 'I': return 4;
    case 'D': case 'J': case 'L': return 8;
    default: return 0;
  }
}

void JNISigTypeSize(const char *sig, int &kwoSize, int &javaSize) {
  switch (sig ? sig[0] : 0) {
    case 'B': kwoSize = 1; javaSize = 1; break;
    case 'C': kwoSize = 1; javaSize = 2; break;
    case 'S': kwoSize = 2; javaSize = 2; break;
    case 'Z': kwoSize = 2; javaSize = 1; break;
    case 'I': case 'F': kwoSize = 4; javaSize = 4; break;
    case 'J': case 'D': kwoSize = 8; javaSize = 8; break;
    case 'L': kwoSize = 4; javaSize = 8; break;
    default: kwoSize = 8; javaSize = 0; break;
  }
}

int JNISigToNDims(const char *sig) {
  int n = 0;
  while (sig && sig[n] == '[') n++;
  return n;
}

void JNISigToArrayInfo(const char *sig, int &type, int &kwoSize, int &javaSize, int &nDims) {
  nDims = JNISigToNDims(sig);
  const char *elem = sig ? sig + nDims : "";
  JNISigTypeSize(elem, kwoSize, javaSize);
  type = JNISigToKWOType(elem);
}

int JavaClassToKWOClass(char *name) {
  for (char *p = name; p && *p; p++)
    if (*p == '.' || *p == '/') *p = '_';
  return 0;
}

const char *getNextJNIString(const char *&cursor, char *dest) {
  const char *p = cursor;
  while (*p == '[') p++;
  if (*p == 'L') {
    const char *semi = std::strchr(p, ';');
    p = semi ? semi : p + std::strlen(p) - 1;
  }
  if (*p) p++;
  size_t n = (size_t)(p - cursor);
  std::memcpy(dest, cursor, n);
  dest[n] = 0;
  cursor = p;
  return cursor;
}

char queryJNISigForArrayType(const char *&cursor, int type) {
  if (std::strncmp(cursor, "Ljava/lang/Object", 17) == 0 && type >= 0) {
    switch (type) {
      case JB_KWO_BYTE: return 'B';
      case JB_KWO_INT: case JB_KWO_UINT: return 'S';
      case JB_KWO_LONG: case JB_KWO_ULONG: return 'I';
      case JB_KWO_FLOAT: return 'F';
      case JB_KWO_DOUBLE: return 'D';
      case JB_KWO_STRING: case JB_KWO_OBJREF: return 'L';
      case JB_KWO_LONG64: case JB_KWO_ULONG64: return 'J';
      default: return ' ';
    }
  }
  if (cursor[0] != '[') return 0;
  while (*cursor == '[') cursor++;
  return *cursor;
}
