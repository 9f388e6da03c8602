package com.orv.javab;

import java.lang.reflect.Constructor;

/** Constructor questions of the bridge. */
public final class ReflClass {
  private ReflClass() {}

  /** The JNI signature "(...)V" of the public constructor of the class that
   *  fits the argument signature best, or null. */
  public static String getCtorSignatureByNameAndSig(String className, String argSig, int flags) {
    Constructor<?> c = ReflObject.bestConstructor(ClassUtil.findClass(className), argSig);
    return c == null ? null : ReflObject.descriptor(c);
  }
}
