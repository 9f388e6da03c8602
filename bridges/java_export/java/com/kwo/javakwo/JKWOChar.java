package com.kwo.javakwo;

/** A character passed to the language as a BYTE (its low eight bits). */
public final class JKWOChar {
  private final char value;

  public JKWOChar(char value) {
    this.value = value;
  }

  public char charValue() {
    return value;
  }

  public byte byteValue() {
    return (byte) value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
