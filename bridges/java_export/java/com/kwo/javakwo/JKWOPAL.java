package com.kwo.javakwo;

import java.awt.AWTEvent;
import java.awt.Component;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;

/**
 * One wrapper of the bridge layer: an object of a language class (or a bare
 * session when the class is null) whose session runs in this process or in
 * a kwo_opserver worker. Every call runs in a transaction of its own; a
 * failure raises JKWOException (JKWOBusyException while the session runs
 * another call, JKWOAbortedException after an abort) with the layer's text.
 *
 * Arguments are the JKWO value classes (JKWOInteger, JKWOString, JKWOArray,
 * ...) or JKWOObjectI objects, each with a flag of JKWOConst (PARMFLAG_CONST,
 * PARMFLAG_IN_OUT, optionally with PARMFLAG_CONVMAJORITY for arrays); the
 * argument array receives the new values of in-out arguments.
 */
public final class JKWOPAL implements JKWOObjectI {
  private static volatile boolean initialized;
  private static final Map<Long, JKWOPAL> live = new ConcurrentHashMap<>();
  // Error texts reported by the library for calls that no wrapper holds.
  private static volatile String orphanError;

  private final int cookie;
  private final String kwoClass;
  private final JKWOProcessInitializer init;
  private volatile String lastError;
  private volatile String cursorName;
  private final List<JKWOOutputListener> outputListeners = new CopyOnWriteArrayList<>();
  private final List<JKWONotifyListener> notifyListeners = new CopyOnWriteArrayList<>();
  private boolean released;

  /**
   * Loads libjavakwob.so and starts the bridge; done by the first wrapper.
   * Fails with JKWOException when the library cannot start.
   */
  public static void initialize() throws JKWOException {
    // JKWOConst first, outside the lock: its initialisation starts the bridge
    // too, and the library's start initialises JKWOConst. Taking them always
    // in this order lets two threads start at once without a deadlock.
    JKWOConst.load();
    start();
  }

  static synchronized void start() throws JKWOException {
    if (initialized) return;
    try {
      System.loadLibrary("javakwob");
    } catch (UnsatisfiedLinkError e) {
      throw new JKWOException(-1, "Cannot load libjavakwob.so: " + e.getMessage());
    }
    nativeInitJPAL();
    initialized = true;
  }

  /** Releases the library's references to the Java classes; wrappers made afterwards start it again. */
  public static synchronized void shutdown() {
    if (!initialized) return;
    nativeShutdownJPAL();
    initialized = false;
  }

  /** A wrapper for objects of the language class kwoClass (null: a bare session). */
  public JKWOPAL(String kwoClass, JKWOProcessInitializer init) throws JKWOException {
    initialize();
    if (init == null) init = new JKWOProcessInitializer();
    this.kwoClass = kwoClass;
    this.init = init;
    int c = nativeRegisterWrapper(kwoClass, init.getControl(), init.getProcessName());
    if (c < 0) {
      // The library hands the refusal's text over before it ends its transaction.
      String text = takeOrphanError();
      throw newException(c, text != null ? text : "Unknown JavaPAL error occurred");
    }
    cookie = c;
    live.put((long) c, this);
  }

  @Override
  public long getCookie() {
    return cookie;
  }

  public String getKWOClass() {
    return kwoClass;
  }

  /** Name of the session variable that holds the object, or null before createObject. */
  public String getObjVariableName() {
    return nativeGetObjVariableName(cookie);
  }

  /** Heap id of another wrapper's object as this wrapper's session sees it. */
  public int getHeapId(JKWOObjectI other) throws JKWOException {
    int r = nativeObjRefCookie2HVID(cookie, (int) other.getCookie());
    if (nativeIsRetValBad(r) != 0) fail(r);
    return r;
  }

  /** Cursor the object asked for last (null when it asked for none). */
  public String getCursorName() {
    return cursorName;
  }

  /** Makes the object: OBJ_NEW of the class with the arguments, in the given window (0: none). */
  public void createObject(Object[] args, int[] flags, long window, String extraKeywords) throws JKWOException {
    check(args, flags);
    run(() -> nativeCreateObject(cookie, count(args), args, flags, init, window, extraKeywords));
  }

  public void createObject(Object[] args, int[] flags) throws JKWOException {
    createObject(args, flags, 0, null);
  }

  /** Makes this wrapper stand for an existing object (heap id) under the variable name. */
  public void attachObject(int heapId, String variableName) throws JKWOException {
    run(() -> nativeAttachObject(cookie, heapId, variableName));
  }

  public void destroyObject() throws JKWOException {
    run(() -> nativeDestroyObject(cookie));
  }

  /** Calls a function method; in-out arguments are replaced in args. */
  public Object callFunction(String method, Object[] args, int[] flags, int resultFlags) throws JKWOException {
    check(args, flags);
    return get(() -> nativeCallFunction(cookie, method, count(args), args, flags, resultFlags));
  }

  /** Calls a procedure method; in-out arguments are replaced in args. */
  public void callProcedure(String method, Object[] args, int[] flags) throws JKWOException {
    check(args, flags);
    run(() -> nativeCallProcedure(cookie, method, count(args), args, flags));
  }

  public Object getProperty(String name, int flags) throws JKWOException {
    return get(() -> nativeGetProperty(cookie, name, flags));
  }

  public void setProperty(String name, Object value, int flag) throws JKWOException {
    run(() -> nativeSetProperty(cookie, name, value, flag));
  }

  /** A variable of the session's main level (arrays in the language's index order). */
  public Object getVariable(String name) throws JKWOException {
    return get(() -> nativeGetKWOVariable(cookie, name));
  }

  public void setVariable(String name, Object value) throws JKWOException {
    run(() -> nativeSetKWOVariable(cookie, name, value));
  }

  public void executeString(String statement) throws JKWOException {
    run(() -> nativeExecuteString(cookie, statement));
  }

  /**
   * Interrupts the call of this wrapper that runs on another thread; that call
   * then raises JKWOAbortedException.
   */
  public void abort() throws JKWOException {
    int r = nativeAbort(cookie);
    if (r < 0) fail(r);
  }

  /** Hands a mouse, key or component event of the object's window to its event methods. */
  public void onEvent(AWTEvent event, JKWOKeyEventExtra extra) throws JKWOException {
    run(() -> nativeOnEvent(cookie, event, extra));
  }

  public void onExpose(Component component) throws JKWOException {
    run(() -> nativeOnExpose(cookie, component));
  }

  public synchronized void addOutputListener(JKWOOutputListener l) throws JKWOException {
    if (outputListeners.isEmpty()) {
      int r = nativeRegisterOutputCallback();
      if (r < 0) fail(r);
    }
    outputListeners.add(l);
  }

  public synchronized void removeOutputListener(JKWOOutputListener l) {
    if (outputListeners.remove(l) && outputListeners.isEmpty()) nativeUnregisterOutputCallback();
  }

  public synchronized void addNotifyListener(JKWONotifyListener l) {
    if (notifyListeners.isEmpty()) nativeRegisterNotifyCallback(cookie);
    notifyListeners.add(l);
  }

  public synchronized void removeNotifyListener(JKWONotifyListener l) {
    if (notifyListeners.remove(l) && notifyListeners.isEmpty()) nativeUnregisterNotifyCallback(cookie);
  }

  /** Ends the wrapper: destroys its object and drops its session reference. */
  public synchronized void release() {
    if (released) return;
    released = true;
    if (!outputListeners.isEmpty()) nativeUnregisterOutputCallback();
    outputListeners.clear();
    notifyListeners.clear();
    if (nativeGetObjVariableName(cookie) != null) {
      if (nativeBMLBeginTransaction(cookie) >= 0) {
        nativeDestroyObject(cookie);
        nativeBMLEndTransaction(cookie);
      }
    }
    nativeReleaseWrapper(cookie);
    live.remove((long) cookie);
  }

  // ---- transactions and errors ----

  private static void check(Object[] args, int[] flags) throws JKWOException {
    int n = args == null ? 0 : args.length;
    if (n > 0 && (flags == null || flags.length != n))
      throw new JKWOException(-1, "Every argument needs its flag: " + n + " arguments, "
          + (flags == null ? 0 : flags.length) + " flags.");
  }

  private interface CodeCall {
    int call();
  }

  private interface ValueCall {
    JKWOReturnObject call();
  }

  private static int count(Object[] args) {
    return args == null ? 0 : args.length;
  }

  // One native in a transaction of its own; a negative code raises.
  private void run(CodeCall c) throws JKWOException {
    begin();
    try {
      int r = c.call();
      if (r < 0) fail(r);
    } finally {
      end();
    }
  }

  private Object get(ValueCall c) throws JKWOException {
    begin();
    try {
      JKWOReturnObject r = c.call();
      if (r == null) fail(-999);
      if (r.getCode() < 0) fail(r.getCode());
      return r.getValue();
    } finally {
      end();
    }
  }

  private void begin() throws JKWOException {
    if (released) throw new JKWOException(-1, "The wrapper has been released.");
    if (!initialized) throw new JKWOException(-1, "The bridge has been shut down.");
    lastError = null;
    int r = nativeBMLBeginTransaction(cookie);
    if (r < 0) {
      String text = nativeGetLastBMLError(new JKWOLong(0));
      nativeBMLEndTransaction(0);
      throw newException(r, text);
    }
  }

  private void end() {
    nativeBMLEndTransaction(cookie);
  }

  // Raises the failure with its text: the library's own text after -999,
  // else the layer's last error (read before the transaction ends).
  private void fail(long code) throws JKWOException {
    String text;
    if (code == -999) {
      text = lastError != null ? lastError : takeOrphanError();
      if (text == null) text = "Unknown JavaPAL error occurred";
    } else {
      text = nativeGetLastBMLError(new JKWOLong(0));
    }
    throw newException(code, text);
  }

  private static JKWOException newException(long code, String text) {
    try {
      nativeThrowJKWOException(code, text);
    } catch (JKWOException e) {
      return e;
    }
    return new JKWOException(code, text);
  }

  private static String takeOrphanError() {
    String t = orphanError;
    orphanError = null;
    return t;
  }

  // ---- called by the library ----

  static void routeKWOOutputToObject(long cookie, String text) {
    JKWOPAL p = live.get(cookie);
    if (p == null) return;
    for (JKWOOutputListener l : p.outputListeners) l.kwoOutput(p, text);
  }

  static void routeNotifyToObject(long cookie, String name, String value) {
    JKWOPAL p = live.get(cookie);
    if (p == null) return;
    for (JKWONotifyListener l : p.notifyListeners) l.kwoNotify(p, name, value);
  }

  static void routeCursorChangeToObject(long cookie, String cursor) {
    JKWOPAL p = live.get(cookie);
    if (p != null) p.cursorName = cursor;
  }

  static void setLastError(long cookie, String text) {
    JKWOPAL p = live.get(cookie);
    if (p != null) p.lastError = text;
    else orphanError = text;
  }

  // ---- natives of libjavakwob.so ----

  static native int nativeInitJPAL() throws JKWOException;
  static native int nativeShutdownJPAL();
  static native int nativeRegisterWrapper(String kwoClass, int flags, String processName);
  static native int nativeReleaseWrapper(int cookie);
  static native int nativeCreateObject(int cookie, int argc, Object[] argv, int[] argf,
      JKWOProcessInitializer init, long window, String extra);
  static native int nativeDestroyObject(int cookie);
  static native int nativeAttachObject(int cookie, int heapId, String name);
  static native JKWOReturnObject nativeCallFunction(int cookie, String method, int argc, Object[] argv,
      int[] argf, int resultFlags);
  static native int nativeCallProcedure(int cookie, String method, int argc, Object[] argv, int[] argf);
  static native JKWOReturnObject nativeGetProperty(int cookie, String name, int flags);
  static native int nativeSetProperty(int cookie, String name, Object value, int flag);
  static native JKWOReturnObject nativeGetKWOVariable(int cookie, String name);
  static native int nativeSetKWOVariable(int cookie, String name, Object value);
  static native int nativeExecuteString(int cookie, String statement);
  static native int nativeAbort(int cookie);
  static native int nativeBMLBeginTransaction(int cookie);
  static native int nativeBMLEndTransaction(int cookie);
  static native int nativeOnEvent(int cookie, AWTEvent event, JKWOKeyEventExtra extra);
  static native int nativeOnExpose(int cookie, Component component);
  static native int nativeRegisterNotifyCallback(int cookie);
  static native int nativeUnregisterNotifyCallback(int cookie);
  static native int nativeRegisterOutputCallback();
  static native int nativeUnregisterOutputCallback();
  static native int nativeObjRefCookie2HVID(int clientCookie, int objectCookie);
  static native String nativeGetObjVariableName(int cookie);
  static native String nativeGetLastBMLError(JKWOLong code);
  static native int nativeIsRetValBad(long value);
  static native void nativeThrowJKWOException(long code, String message) throws JKWOException;
  static native int nativeGetDebugLevel();
  static native int nativeComputeGCData();
  static native int nativeGetGCData(int kind);
  static native void dumpMemoryMap();
}
