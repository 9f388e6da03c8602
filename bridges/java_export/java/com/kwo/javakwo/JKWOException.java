package com.kwo.javakwo;

/** A failure reported by the bridge layer or by the session, with its code. */
public class JKWOException extends Exception {
  private static final long serialVersionUID = 1L;
  private final long code;

  public JKWOException(long code, String message) {
    super(message);
    this.code = code;
  }

  public long getCode() {
    return code;
  }
}
