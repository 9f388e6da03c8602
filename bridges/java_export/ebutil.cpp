// libkwo_ebutil.so: the native of com.kwo.javakwo.EBUtilities, which tells a
// Java program the folder of the core library through the bin-directory
// locator of the bridge layer (compiled in from its one source).
#include <jni.h>

#include <string>

#include "kwo_jni/cJBJNI.h"
#include "loader.h"

extern "C" JNIEXPORT jstring JNICALL Java_com_kwo_javakwo_EBUtilities_nativeQueryKWOLibraryLocation(JNIEnv *env,
                                                                                                    jclass,
                                                                                                    jstring file) {
  // The answer is a local reference: the Java caller owns it like any result.
  jstring answer = nullptr;
  const char *name = nullptr;
  try {
    if (file) name = cJBJNI::GetStringUTFChars(env, file, nullptr, "nativeQueryKWOLibraryLocation");
    std::string folder;
    if (!kwo_bml::LocateBinDirectory(folder, 260, name && *name ? name : "libkwo.so")) folder.clear();
    answer = cJBJNI::NewStringUTF(env, folder.c_str(), cJBJNI::LOCAL_REF);
  } catch (...) {
    if (env->ExceptionCheck()) env->ExceptionClear();
  }
  if (name) cJBJNI::ReleaseStringUTFChars(env, file, name, "nativeQueryKWOLibraryLocation");
  return answer;
}
