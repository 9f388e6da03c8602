package com.kwo.javakwo;

/** Receives the output of the session while the object's calls run. */
public interface JKWOOutputListener {
  void kwoOutput(JKWOPAL source, String text);
}
