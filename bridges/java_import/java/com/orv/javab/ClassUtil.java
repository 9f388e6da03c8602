package com.orv.javab;

import java.io.File;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;

/** Finds classes for the bridge: through a loader over the user class path
 *  when the bridge runs inside a hosting program's virtual machine. */
public final class ClassUtil {
  private static volatile ClassLoader userLoader;
  private static volatile boolean hosted;

  private ClassUtil() {}

  /** Sets the class path (elements separated by ':' or ';') searched after
   *  the hosting program's own loader; called when the bridge attaches. */
  public static synchronized void setUserClasspath(String path) {
    hosted = true;
    List<URL> urls = new ArrayList<>();
    if (path != null) {
      for (String element : path.split("[:;]")) {
        if (element.isEmpty()) continue;
        try {
          urls.add(new File(element).toURI().toURL());
        } catch (Exception e) {
          // an element that is no path is skipped
        }
      }
    }
    ClassLoader parent = Thread.currentThread().getContextClassLoader();
    if (parent == null) parent = ClassLoader.getSystemClassLoader();
    userLoader = new URLClassLoader(urls.toArray(new URL[0]), parent);
  }

  /** True when the bridge runs in a virtual machine of a hosting program. */
  public static boolean isHosted() {
    return hosted;
  }

  static ClassLoader loader() {
    ClassLoader l = userLoader;
    if (l != null) return l;
    l = Thread.currentThread().getContextClassLoader();
    return l != null ? l : ClassLoader.getSystemClassLoader();
  }

  /** The class of a name with '.' or '/' separators, or null. */
  public static Class<?> findClass(String name) {
    if (name == null) return null;
    String dotted = name.replace('/', '.');
    try {
      return Class.forName(dotted, true, loader());
    } catch (Throwable e) {
      try {
        return Class.forName(dotted, true, ClassLoader.getSystemClassLoader());
      } catch (Throwable e2) {
        return null;
      }
    }
  }
}
