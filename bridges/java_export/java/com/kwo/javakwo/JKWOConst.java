package com.kwo.javakwo;

/**
 * Constants of the export bridge. The native library writes every field when
 * it starts (done by the first use of this class or of JKWOPAL), so they
 * always match the library that is loaded.
 */
public final class JKWOConst {
  /** Controls of a wrapper: its session runs in this process or in a server process. */
  public static int CONTROL_INPROC, CONTROL_OUTPROC;
  /** Argument flags: passed in only, in and out, the result; the array-order flag; all flag bits. */
  public static int PARMFLAG_CONST, PARMFLAG_IN_OUT, PARMFLAG_RETVAL, PARMFLAG_CONVMAJORITY, PARMFLAG_MASK;
  /** Result codes of the bridge layer. */
  public static int KWO_BUSY, KWO_ABORTED, KWO_NOTHING_TO_ABORT, OPS_NOTICE_PROCESS_ABORTED;
  /** States of an asynchronous command. */
  public static int ACM_READY, ACM_EXECUTING, ACM_COMPLETED, ACM_TERMINATEDWITHERROR, ACM_ABORTED;
  /** Layer messages a wrapper may subscribe to. */
  public static int IMS_NULL, IMS_OPS_EXIT, IMS_CURSOR_CHANGE, IMS_SUBSCRIBE_ALL;

  static {
    // A bridge that cannot start leaves the fields 0; every wrapper then
    // raises the start's JKWOException.
    try {
      JKWOPAL.start();
    } catch (JKWOException e) {
      // reported by the wrappers
    }
  }

  private JKWOConst() {}

  /** Makes sure the class is initialised (and so the bridge started). */
  static void load() {}
}
