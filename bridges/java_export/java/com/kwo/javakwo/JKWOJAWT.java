package com.kwo.javakwo;

import java.awt.Canvas;

/**
 * Native window of an AWT canvas through the AWT native interface: on X11
 * the drawable (window id) of the canvas's drawing surface.
 */
public final class JKWOJAWT {
  private static long awt;

  static {
    // libjawt.so must be loaded before libjavakwob.so looks up its entry point.
    System.loadLibrary("jawt");
    try {
      JKWOPAL.initialize();
    } catch (JKWOException e) {
      throw new ExceptionInInitializerError(e);
    }
  }

  private JKWOJAWT() {}

  /** The X11 window id of the displayed canvas, or 0 when it has none yet. */
  public static synchronized long getWindowHandle(Canvas canvas) {
    if (awt == 0) awt = native_initAWT();
    if (awt == 0) return 0;
    long surface = native_lock(canvas);
    if (surface == 0) return 0;
    try {
      return native_getWindowHandle(surface);
    } finally {
      native_unlock(surface);
    }
  }

  /** Prints the canvas's drawing surface, bounds, clip and platform information. */
  public static synchronized void printDrawingSurface(Canvas canvas) {
    if (awt == 0) awt = native_initAWT();
    if (awt == 0) return;
    long surface = native_lock(canvas);
    if (surface == 0) return;
    try {
      native_printDSInfo(surface);
    } finally {
      native_unlock(surface);
    }
  }

  static native long native_initAWT();
  static native long native_lock(Canvas canvas);
  static native long native_getWindowHandle(long surface);
  static native void native_unlock(long surface);
  static native void native_printDSInfo(long surface);
}
