package com.orv.javab;

/** Small reflection helpers of the bridge. */
public final class ReflUtil {
  private ReflUtil() {}

  /** The class name of an object ("java.lang.String"), or null. */
  public static String getClassName(Object o) {
    return o == null ? null : o.getClass().getName();
  }
}
