package kwotest;

import com.orv.kwodt.core.ips.IPS_Access;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A Java program that runs a language session in its own process through
 * libkwo_ips.so: Java objects made by the session live in this program's
 * virtual machine (no second one is made) and classes of this program's
 * class path are found.
 * Usage: JavaAttachHost <directory of libkwo_ips.so>
 */
public class JavaAttachHost {
  /** A class only this program's class path has. */
  public static class Counter {
    public static int made = 0;
    public int value;
    public Counter(int start) { value = start; made++; }
    public int next() { return ++value; }
  }

  static String last(List<String> l) {
    synchronized (l) { return l.isEmpty() ? null : l.get(l.size() - 1).trim(); }
  }

  /** Whether a line of l is text (the session's thread adds lines as it goes). */
  static boolean has(List<String> l, String text) {
    synchronized (l) { return l.stream().anyMatch(line -> line.trim().equals(text)); }
  }

  public static void main(String[] args) throws Exception {
    System.load(args[0] + "/libkwo_ips.so");
    IPS_Access ips = new IPS_Access();
    WorkbenchTest.Workbench wb = new WorkbenchTest.Workbench();
    ips.IPS_RegisterJava(wb);
    Thread session = new Thread(() -> ips.IPS_Start(new String[] {"kwo_workbench", "-quiet", "", null}));
    session.start();
    WorkbenchTest.check("serverReady", wb.ready.await(30, TimeUnit.SECONDS), true);

    ips.IPS_ExecuteString("s = obj_new('KWOJAVAOBJECT$JSTR', 'java.lang.String', 'hello') & print, s->length()",
                          true, false, true);
    WorkbenchTest.check("a Java object in the host's VM", last(wb.output), "5");
    System.setProperty("kwo.attach.mark", "host-vm");
    ips.IPS_ExecuteString("sys = obj_new('KWOJAVAOBJECT$STATIC$S', 'java.lang.System') & "
                          + "print, sys->getProperty('kwo.attach.mark')", true, false, true);
    WorkbenchTest.check("the same virtual machine", last(wb.output), "host-vm");
    ips.IPS_ExecuteString("c = obj_new('KWOJAVAOBJECT$C', 'kwotest.JavaAttachHost$Counter', 41L) & print, c->next()",
                          true, false, true);
    WorkbenchTest.check("a class of the host's class path", last(wb.output), "42");
    WorkbenchTest.check("made in this program", Counter.made, 1);
    ips.IPS_ExecuteString("x = (obj_new('KWOJAVAOBJECT$STATIC$I', 'java.lang.Integer'))->parseInt('zz')", true, false,
                          true);
    WorkbenchTest.check("an exception", has(wb.output, "% Exception thrown"), true);
    ips.IPS_ExecuteString("print, 'usable'", true, false, true);
    WorkbenchTest.check("session usable", last(wb.output), "usable");

    if (WorkbenchTest.failures > 0) {
      synchronized (wb.output) {
        for (String line : wb.output) System.out.println("output: " + line);
      }
    }
    ips.IPS_Stop();
    session.join(20000);
    System.exit(WorkbenchTest.failures == 0 ? 0 : 1);
  }
}
