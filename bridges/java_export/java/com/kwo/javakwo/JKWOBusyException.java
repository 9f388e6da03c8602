package com.kwo.javakwo;

/** The session of the object is running another call or command. */
public class JKWOBusyException extends JKWOException {
  private static final long serialVersionUID = 1L;

  public JKWOBusyException(long code, String message) {
    super(code, message);
  }
}
