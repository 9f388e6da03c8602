package com.kwo.javakwo;

/**
 * Where the session of a wrapper runs: in this process, or in the server
 * process of the given name (all wrappers that name the same process share
 * one server).
 */
public final class JKWOProcessInitializer {
  private final int control;
  private final String processName;

  /** A session in this process. */
  public JKWOProcessInitializer() {
    this(0, null);
  }

  /** control is JKWOConst.CONTROL_INPROC or JKWOConst.CONTROL_OUTPROC. */
  public JKWOProcessInitializer(int control, String processName) {
    this.control = control;
    this.processName = processName;
  }

  public int getControl() {
    return control;
  }

  public String getProcessName() {
    return processName;
  }
}
