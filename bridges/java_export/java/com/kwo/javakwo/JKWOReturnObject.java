package com.kwo.javakwo;

/** Result code of a call with the converted value (null when there is none). */
public final class JKWOReturnObject {
  private final long code;
  private final Object value;

  public JKWOReturnObject(long code, Object value) {
    this.code = code;
    this.value = value;
  }

  public long getCode() {
    return code;
  }

  public Object getValue() {
    return value;
  }
}
