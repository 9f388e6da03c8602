package com.kwo.javakwo;

/** A BYTE value of the language (Java's signed byte holds its bits). */
public final class JKWOByte {
  private final byte value;

  public JKWOByte(byte value) {
    this.value = value;
  }

  public byte byteValue() {
    return value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
