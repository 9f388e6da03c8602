package com.orv.javab;

/** The bridge's session object: it is told of every Java exception raised
 *  under a bridge call; the language reaches it as KWOJAVABRIDGESESSION. */
public class KWOJavaBridgeSession {
  private Throwable exception;

  public synchronized void setException(Throwable t) {
    exception = t;
  }

  /** The last exception, or null. */
  public synchronized Throwable getException() {
    return exception;
  }

  public synchronized void clearException() {
    exception = null;
  }

  /** The last exception's text ("" when there is none). */
  public synchronized String getExceptionMessage() {
    return exception == null ? "" : exception.toString();
  }
}
