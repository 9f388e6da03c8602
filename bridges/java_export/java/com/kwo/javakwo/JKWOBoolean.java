package com.kwo.javakwo;

/** A boolean passed to the language as an INT of 1 or 0. */
public final class JKWOBoolean {
  private final boolean value;

  public JKWOBoolean(boolean value) {
    this.value = value;
  }

  public boolean booleanValue() {
    return value;
  }

  public int intValue() {
    return value ? 1 : 0;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
