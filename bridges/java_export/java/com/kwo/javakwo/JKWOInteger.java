package com.kwo.javakwo;

/** A LONG value of the language (32-bit signed). */
public final class JKWOInteger {
  private final int value;

  public JKWOInteger(int value) {
    this.value = value;
  }

  public int intValue() {
    return value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
