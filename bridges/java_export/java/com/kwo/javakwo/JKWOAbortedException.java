package com.kwo.javakwo;

/** The call was interrupted by an abort. */
public class JKWOAbortedException extends JKWOException {
  private static final long serialVersionUID = 1L;

  public JKWOAbortedException(long code, String message) {
    super(code, message);
  }
}
