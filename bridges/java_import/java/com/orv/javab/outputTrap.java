package com.orv.javab;

import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;

/** Collects text printed on System.out and System.err line by line and hands
 *  each line to the language session through the native method. */
public class outputTrap extends OutputStream {
  private final java.io.ByteArrayOutputStream line = new java.io.ByteArrayOutputStream();
  private static boolean installed;

  public native void nativePrint(String text);

  /** Routes System.out and System.err through a trap (once). */
  public static synchronized void install() {
    if (installed) return;
    installed = true;
    System.setOut(new PrintStream(new outputTrap(), true, StandardCharsets.UTF_8));
    System.setErr(new PrintStream(new outputTrap(), true, StandardCharsets.UTF_8));
  }

  @Override
  public synchronized void write(int b) {
    if (b == '\n') {
      emit();
    } else {
      line.write(b);
    }
  }

  @Override
  public synchronized void write(byte[] b, int off, int len) {
    for (int i = off; i < off + len; i++) write(b[i]);
  }

  @Override
  public synchronized void flush() {
    if (line.size() > 0) emit();
  }

  private void emit() {
    String text = new String(line.toByteArray(), StandardCharsets.UTF_8);
    line.reset();
    try {
      nativePrint(text);
    } catch (Throwable e) {
      // without the native side the text is dropped
    }
  }
}
