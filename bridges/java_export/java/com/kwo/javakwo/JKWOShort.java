package com.kwo.javakwo;

/** An INT value of the language (16-bit signed). */
public final class JKWOShort {
  private final short value;

  public JKWOShort(short value) {
    this.value = value;
  }

  public short shortValue() {
    return value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
