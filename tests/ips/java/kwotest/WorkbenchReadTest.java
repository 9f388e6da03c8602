package kwotest;

import com.orv.didi.ips.KWOVariable;
import com.orv.kwodt.core.ips.IPS_Access;
import java.nio.file.*;
import java.util.*;

/**
 * Read requests that cannot reach Java fail at once with a message: first
 * with no workbench registered (no Java VM known to the session), then with
 * a workbench object that has none of the request methods. The session goes
 * on after each.
 * Usage: WorkbenchReadTest <directory of libkwo_ips.so> local|proxy
 */
public class WorkbenchReadTest {
  static int failures = 0;

  /** The text a statement wrote to a file, once there is some (bounded: a
   *  busy machine may let the session close the file a moment later). */
  static String written(Path file) throws Exception {
    String text = "";
    for (int i = 0; i < 200 && text.isEmpty(); i++) {
      if (Files.exists(file)) text = new String(Files.readAllBytes(file)).trim();
      if (text.isEmpty()) Thread.sleep(50);
    }
    return text;
  }

  static void check(String name, Object got, Object want) {
    if (Objects.equals(got, want)) {
      System.out.println("ok   " + name);
    } else {
      failures++;
      System.out.println("FAIL " + name + ": got [" + got + "] want [" + want + "]");
    }
  }

  /** A workbench with output only: no request methods. */
  public static class Mute {
    final List<String> output = Collections.synchronizedList(new ArrayList<>());
    public void sendMessageToWorkbench(String text, int flags) { output.add(text); }
  }

  static IPS_Access ips;

  /** Runs a waited statement; a statement still waiting after 60 s ends the test. */
  static void mustReturn(String name, String statement) throws InterruptedException {
    Thread t = new Thread(() -> ips.IPS_ExecuteString(statement, false, false, true));
    t.setDaemon(true);
    t.start();
    t.join(60000);
    check(name, !t.isAlive(), true);
    if (t.isAlive()) Runtime.getRuntime().halt(1);
  }

  public static void main(String[] args) throws Exception {
    System.load(args[0] + "/libkwo_ips.so");
    boolean proxy = args[1].equals("proxy");
    ips = new IPS_Access();
    List<String> argv = new ArrayList<>(List.of("kwo_workbench", "-quiet"));
    if (proxy) argv.add("-runProxy");
    Thread session = new Thread(() -> ips.IPS_Start(argv.toArray(new String[0])));
    session.setDaemon(true);
    session.start();

    // Nothing registered: the error state is written to a file, as no
    // value holder can be made yet.
    String host = "The session's host cannot answer.";
    String why = proxy ? host : "No Java VM: the workbench has not registered.";
    Path file = Paths.get("msg.txt").toAbsolutePath();  // an engine runs elsewhere
    // The session is made on its own thread: a statement given before it
    // exists goes nowhere, so wait (bounded) until one has run.
    Path up = Paths.get("up.txt").toAbsolutePath();
    for (int i = 0; i < 1200 && !Files.exists(up); i++) {
      ips.IPS_ExecuteString("openw, u, '" + up + "', /get_lun & free_lun, u", true, false, true);
      if (!Files.exists(up)) Thread.sleep(50);
    }
    check(args[1] + " session started", Files.exists(up), true);
    mustReturn(args[1] + " read without a Java VM returns", "s = '' & read, s");
    ips.IPS_ExecuteString("openw, u, '" + file + "', /get_lun & printf, u, !error_state.msg & free_lun, u", true,
                          false, true);
    check(args[1] + " read without a Java VM: message", written(file), "READ: " + why);

    // A workbench without request methods.
    Mute wb = new Mute();
    ips.IPS_RegisterJava(wb);
    String[][] table = {
        {"read", "s = '' & read, s", "READ: ", "requestIOLine"},
        {"keyboard", "k = get_kbrd(1)", "GET_KBRD: ", "requestGetKeyboard"},
        {"program line", ".run", "", "requestProgramLine"},
    };
    for (String[] c : table) {
      mustReturn(args[1] + " " + c[0] + " without its method returns", c[1]);
      ips.IPS_ExecuteString("m = !error_state.msg", true, false, true);
      KWOVariable m = ips.IPS_GetVar("m");
      check(args[1] + " " + c[0] + " without its method: message", m == null ? null : m.text,
            c[2] + (proxy ? host : "The workbench has no method " + c[3] + "."));
    }
    ips.IPS_ExecuteString("print, 'usable'", true, false, true);
    check(args[1] + " session usable", wb.output.contains("usable"), true);
    System.exit(failures == 0 ? 0 : 1);
  }
}
