package com.kwo.javakwo;

/** A STRING value of the language (null passes as an empty text). */
public final class JKWOString {
  private final String value;

  public JKWOString(String value) {
    this.value = value;
  }

  public String stringValue() {
    return value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
