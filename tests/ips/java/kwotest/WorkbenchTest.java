package kwotest;

import com.orv.didi.ips.*;
import com.orv.kwodt.core.ips.IPS_Access;
import com.orv.kwodt.core.ips.debugmodel.KWOStackFrame;
import java.util.*;
import java.util.concurrent.*;

/**
 * A workbench in a JVM: registers, runs a session on a thread of its own,
 * executes statements with hidden/notify/wait, answers read requests, reads
 * variables as value holders and sees the wb_ping notify answered 2.
 * Usage: WorkbenchTest <directory of libkwo_ips.so>
 */
public class WorkbenchTest {
  static int failures = 0;

  static void check(String name, Object got, Object want) {
    if (Objects.equals(got, want)) {
      System.out.println("ok   " + name);
    } else {
      failures++;
      System.out.println("FAIL " + name + ": got [" + got + "] want [" + want + "]");
    }
  }

  /** The workbench object: records what the session reports. */
  public static class Workbench {
    final CountDownLatch ready = new CountDownLatch(1);
    final List<String> output = Collections.synchronizedList(new ArrayList<>());
    final List<String> events = Collections.synchronizedList(new ArrayList<>());
    final BlockingQueue<String> requests = new LinkedBlockingQueue<>();
    volatile StackFramesDTO lastFrames;
    volatile int notifyCalls = 0;

    public void serverReady() { events.add("serverReady"); ready.countDown(); }
    public void sendMessageToWorkbench(String text, int flags) { output.add(text); }
    public StackFramesDTO createStackFramesDTO() { return new StackFramesDTO(); }
    public SystemVariableDTO createSystemVariableDTO() { return new SystemVariableDTO(); }
    public HeapVariableDTO createHeapVariableDTO() { return new HeapVariableDTO(); }
    public KWOStackFrame createStackFrame(IKWOStackFrameContainer c, String routine, String file, int line, int level,
                                          int flags) {
      KWOStackFrame f = new KWOStackFrame();
      f.routine = routine; f.file = file; f.line = line; f.level = level; f.flags = flags;
      ((StackFramesDTO) c).frames.add(f);
      return f;
    }
    public com.orv.kwodt.core.ips.debugmodel.KWOVariable createVariable(IKWOVariableContainer c, int type, String name,
        String value, int flags, long id, int dims, String nyi, String display, String common) {
      com.orv.kwodt.core.ips.debugmodel.KWOVariable v = new com.orv.kwodt.core.ips.debugmodel.KWOVariable();
      v.name = name; v.value = value; v.type = type; v.flags = flags;
      if (c instanceof KWOStackFrame) ((KWOStackFrame) c).variables.add(v);
      return v;
    }
    public void commandStarted() { events.add("commandStarted"); }
    public void commandFinished(int a, String b, double now) { events.add("commandFinished"); }
    public void interpreterStopped(String file, String routine, int line, int code) { events.add("interpreterStopped"); }
    public void suspendDebugModel(StackFramesDTO f, SystemVariableDTO s, HeapVariableDTO h) {
      events.add("suspendDebugModel");
      if (f != null) lastFrames = f;
    }
    public void showBreakpoint(DebugInfoDTO d) {}
    public void breakpointMoved(DebugInfoDTO d) {}
    public DebugInfoDTO createDebugInfoDTO(int line, int a, int b, int code, int after, boolean rec, boolean once,
                                           String file, String cond) {
      return new DebugInfoDTO(line, a, b, code, file);
    }
    public void compilerOpenFile(String f) {}
    public CompileErrorContext createCompileErrorContext(int line, int col, String file) { return new CompileErrorContext(); }
    public void setKWOOutputContext(int flag, CompileErrorContext c) {}
    public boolean requestResetConfirm() { return true; }
    public void resetDone() {}
    public void requestOpenFile(String f) {}
    public void requestModalResponse(boolean info, String title, String text) {}
    public void mainVariableDeleted(String n) {}
    public void pathChanged(String p) {}
    public void workingDirChanged(String d) {}
    public void promptChanged(String p) {}
    public void helpTopic(String t) {}
    public void variablesChanged() {}
    public void exitDone(int s) { events.add("exitDone"); }
    public void error(int c) { events.add("error " + c); }
    public void deathHint() { events.add("deathHint"); }
    public void requestGetKeyboard(int wait) { requests.add("keyboard " + wait); }
    public void requestProgramLine() { requests.add("program"); }
    public void requestIOLine(String prompt) { requests.add("io " + prompt); }
    public long kwoNotify(String name, com.orv.didi.ips.KWOVariable a, com.orv.didi.ips.KWOVariable b) {
      notifyCalls++;
      requests.add("notify " + name + " " + a.kind + ":" + a.text + " " + b.kind + ":" + b.text);
      return 9;
    }
    public long getAppWindow() { return 0; }
  }

  public static class Receiver {
    final List<String> items = new ArrayList<>();
    public void addRBuf(String s) { items.add(s); }
    public void addPref(String s) { items.add(s); }
  }

  static String last(List<String> l) {
    synchronized (l) { return l.isEmpty() ? null : l.get(l.size() - 1); }
  }

  public static void main(String[] args) throws Exception {
    System.load(args[0] + "/libkwo_ips.so");
    IPS_Access ips = new IPS_Access();
    Workbench wb = new Workbench();
    ips.IPS_RegisterJava(wb);
    Thread session = new Thread(() -> ips.IPS_Start(new String[] {"kwo_workbench", "-quiet", "", null}));
    session.start();
    check("serverReady", wb.ready.await(30, TimeUnit.SECONDS), true);

    // hidden + notify + wait: the call returns after the statement has run.
    wb.events.clear();
    ips.IPS_ExecuteString("print, 6*7", true, true, true);
    check("output of a waited statement", last(wb.output), "      42");
    check("notify events", wb.events.subList(0, 2), List.of("commandStarted", "commandFinished"));
    check("debug model suspended", wb.events.contains("suspendDebugModel"), true);
    check("main frame", wb.lastFrames != null ? ((KWOStackFrame) wb.lastFrames.frames.get(0)).routine : null, "$MAIN$");
    ips.IPS_ExecuteString("seen = 1", false, false, true);
    Receiver history = new Receiver();
    ips.IPS_GetRecallHistory(history);
    check("history: hidden left out, others kept",
          history.items.stream().map(s -> s.replaceAll(" <!--.*", "")).toList(), List.of("seen = 1"));

    // A read request answered through the answer native.
    ips.IPS_ExecuteString("s = '' & read, s, prompt='name? ' & answer = s", false, false, false);
    check("read request", wb.requests.poll(30, TimeUnit.SECONDS), "io name? ");
    check("answer native result", ips.IPS_AnswerReadIOLine("hello \u00e9"), 1);
    ips.IPS_ExecuteString("!null = 0", true, false, true);
    com.orv.didi.ips.KWOVariable v = ips.IPS_GetVar("answer");
    check("getVar of the answer", v == null ? null : v.kind + ":" + v.text, "string:hello \u00e9");
    v = ips.IPS_GetVar("!dpi");
    check("getVar of a system variable", v == null ? null : v.kind + ":" + v.text.substring(0, 6), "double:3.1415");
    check("getVar of a missing name", ips.IPS_GetVar("no_such_variable"), null);
    ips.IPS_ExecuteString("print, 'usable'", true, false, true);
    check("session usable after getVar", last(wb.output), "usable");

    // Keyboard: only the low byte of the character arrives.
    ips.IPS_ExecuteString("k = get_kbrd(1)", false, false, false);
    check("keyboard request", wb.requests.poll(30, TimeUnit.SECONDS), "keyboard 1");
    ips.IPS_AnswerGetKeyboard(new KeyboardEvent('\u0178'));
    ips.IPS_ExecuteString("!null = 0", true, false, true);
    v = ips.IPS_GetVar("k");
    check("keyboard answer", v == null ? null : v.text, "x");

    // wb_ping is answered 2 without reaching Java; other notifies reach it.
    ips.IPS_ExecuteString("print, kwonotify('Wb_PiNg')", true, false, true);
    check("wb_ping answered 2", last(wb.output).trim(), "2");
    check("wb_ping calls nothing", wb.notifyCalls, 0);
    ips.IPS_ExecuteString("r = kwonotify('Other', 200b, 'txt')", false, false, false);
    check("notify reaches Java", wb.requests.poll(30, TimeUnit.SECONDS), "notify Other byte:200 string:txt");
    ips.IPS_ExecuteString("print, r", true, false, true);
    check("notify result", last(wb.output).trim(), "9");

    ips.IPS_Stop();
    session.join(20000);
    check("session thread ended", session.isAlive(), false);
    System.exit(failures == 0 ? 0 : 1);
  }
}
