package com.kwo.javakwo;

/** A DOUBLE value of the language. */
public final class JKWODouble {
  private final double value;

  public JKWODouble(double value) {
    this.value = value;
  }

  public double doubleValue() {
    return value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
