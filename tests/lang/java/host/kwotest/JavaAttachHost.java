package kwotest;

import com.orv.kwodt.core.ips.IPS_Access;
import java.util.List;
import java.util.Objects;
import java.util.concurrent.TimeUnit;

/**
 * A Java program that runs a language session in its own process through
 * libkwo_ips.so: Java objects made by the session live in this program's
 * virtual machine (no second one is made) and classes of this program's
 * class path are found.
 * Usage: JavaAttachHost <directory of libkwo_ips.so>
 */
public class JavaAttachHost {
  static int failures = 0;

  /** A class only this program's class path has. */
  public static class Counter {
    public static int made = 0;
    public int value;
    public Counter(int start) { value = start; made++; }
    public int next() { return ++value; }
  }

  static void check(String name, Object got, Object want) {
    if (Objects.equals(got, want)) {
      System.out.println("ok   " + name);
    } else {
      failures++;
      System.out.println("FAIL " + name + ": got [" + got + "] want [" + want + "]");
    }
  }

  static String last(List<String> l) {
    synchronized (l) { return l.isEmpty() ? null : l.get(l.size() - 1).trim(); }
  }

  public static void main(String[] args) throws Exception {
    System.load(args[0] + "/libkwo_ips.so");
    IPS_Access ips = new IPS_Access();
    WorkbenchTest.Workbench wb = new WorkbenchTest.Workbench();
    ips.IPS_RegisterJava(wb);
    Thread session = new Thread(() -> ips.IPS_Start(new String[] {"kwo_workbench", "-quiet", "", null}));
    session.start();
    check("serverReady", wb.ready.await(30, TimeUnit.SECONDS), true);

    ips.IPS_ExecuteString("s = obj_new('KWOJAVAOBJECT$JSTR', 'java.lang.String', 'hello') & print, s->length()",
                          true, false, true);
    check("a Java object in the host's VM", last(wb.output), "5");
    System.setProperty("kwo.attach.mark", "host-vm");
    ips.IPS_ExecuteString("sys = obj_new('KWOJAVAOBJECT$STATIC$S', 'java.lang.System') & "
                          + "print, sys->getProperty('kwo.attach.mark')", true, false, true);
    check("the same virtual machine", last(wb.output), "host-vm");
    ips.IPS_ExecuteString("c = obj_new('KWOJAVAOBJECT$C', 'kwotest.JavaAttachHost$Counter', 41L) & print, c->next()",
                          true, false, true);
    check("a class of the host's class path", last(wb.output), "42");
    check("made in this program", Counter.made, 1);
    ips.IPS_ExecuteString("x = (obj_new('KWOJAVAOBJECT$STATIC$I', 'java.lang.Integer'))->parseInt('zz')", true, false,
                          true);
    check("an exception", wb.output.stream().anyMatch(l -> l.trim().equals("% Exception thrown")), true);
    ips.IPS_ExecuteString("print, 'usable'", true, false, true);
    check("session usable", last(wb.output), "usable");

    if (failures > 0) for (String line : wb.output) System.out.println("output: " + line);
    ips.IPS_Stop();
    session.join(20000);
    System.exit(failures == 0 ? 0 : 1);
  }
}
