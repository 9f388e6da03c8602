package com.kwo.javakwo;

/** Receives the notify messages that language code sends to the object. */
public interface JKWONotifyListener {
  void kwoNotify(JKWOPAL source, String name, String value);
}
