package com.kwo.javakwo;

/** A FLOAT value of the language. */
public final class JKWOFloat {
  private final float value;

  public JKWOFloat(float value) {
    this.value = value;
  }

  public float floatValue() {
    return value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
