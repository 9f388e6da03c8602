package com.orv.javab;

import java.io.FileOutputStream;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;

/** The Java side of a bridge session: its session object, its optional log
 *  file and the version texts of the native side. */
public class jSession {
  private final KWOJavaBridgeSession session = new KWOJavaBridgeSession();
  private PrintWriter log;
  private String logFile;
  private boolean logging;
  private String[] version = new String[0];

  public jSession() {
    // Inside a hosting program its own output stays its own.
    if (!ClassUtil.isHosted()) outputTrap.install();
  }

  public synchronized void setLogfile(String path) {
    logFile = path;
  }

  public synchronized void startLogging() {
    if (logFile == null || log != null) return;
    try {
      log = new PrintWriter(new FileOutputStream(logFile), false, StandardCharsets.UTF_8);
      logging = true;
    } catch (Exception e) {
      log = null;
    }
  }

  public synchronized void initVersionObject(String jni, String date, String os, String bridge, String kwo) {
    version = new String[] {jni, date, os, bridge, kwo};
    if (logging) log.println("Bridge session: JNI " + jni + ", built " + date + ", " + os + ", bridge " + bridge
        + ", KWO " + kwo);
  }

  public synchronized String[] getVersion() {
    return version.clone();
  }

  public synchronized void flushLogging() {
    if (log != null) log.flush();
  }

  public synchronized void endSession() {
    if (log != null) {
      log.close();
      log = null;
    }
    logging = false;
  }

  public KWOJavaBridgeSession getJavaBridgeSessionObject() {
    return session;
  }
}
