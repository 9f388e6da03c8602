package com.kwo.javakwo;

/**
 * A LONG64 value of the language. It also serves as the holder that receives
 * the bridge layer's last-error code (setValue).
 */
public final class JKWOLong {
  private long value;

  public JKWOLong(long value) {
    this.value = value;
  }

  public long longValue() {
    return value;
  }

  public void setValue(long value) {
    this.value = value;
  }

  @Override
  public String toString() {
    return String.valueOf(value);
  }
}
