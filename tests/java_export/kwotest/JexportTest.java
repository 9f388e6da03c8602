package kwotest;

import com.kwo.javakwo.*;
import java.awt.*;
import java.awt.event.ComponentEvent;
import java.awt.event.FocusEvent;
import java.awt.event.InputEvent;
import java.awt.event.KeyEvent;
import java.awt.event.MouseEvent;
import java.awt.event.MouseWheelEvent;
import java.util.*;
import java.util.List;
import java.util.concurrent.*;

/**
 * Drives objects of the language class jexport_probe through JKWOPAL.
 * Usage: JexportTest inproc | outproc | initfail | gui
 *   inproc, outproc: the session in this process or in a kwo_opserver worker:
 *     every value class both ways, arrays in both element orders, in-out
 *     arguments, objects as arguments, variables, statements, output
 *     callback, busy and aborted exceptions and the error texts.
 *   initfail: a class path without the reflection helpers.
 *   gui (needs DISPLAY): a JKWOCanvas whose X11 window the object gets, a
 *     mouse press, a key press and a resize reaching the event methods.
 * Prints one line per check; exits 1 when a check failed.
 */
public class JexportTest {
  static int failures = 0;

  static void check(String name, Object got, Object want) {
    if (Objects.equals(got, want)) {
      System.out.println("ok   " + name);
    } else {
      failures++;
      System.out.println("FAIL " + name + ": got [" + got + "] want [" + want + "]");
    }
  }

  interface Call {
    void run() throws Exception;
  }

  /** The exception a call raises, as "Class code: message", or "none". */
  static String raised(Call c) {
    try {
      c.run();
      return "none";
    } catch (JKWOException e) {
      return e.getClass().getSimpleName() + " " + e.getCode() + ": " + e.getMessage();
    } catch (Exception e) {
      return e.getClass().getSimpleName() + ": " + e.getMessage();
    }
  }

  /** A value as "Class value" (arrays deeply). */
  static String show(Object v) {
    if (v == null) return "null";
    if (v instanceof JKWOArray) {
      Object a = ((JKWOArray) v).getValue();
      return "JKWOArray " + (a == null ? "null" : a.getClass().getSimpleName() + " " + Arrays.deepToString(new Object[] {a}));
    }
    return v.getClass().getSimpleName() + " " + v;
  }

  static final int CONST = 1, IN_OUT = 2, MAJ = 0x4000;

  static JKWOPAL probe(JKWOProcessInitializer init, int a, int b, long window) throws JKWOException {
    JKWOPAL o = new JKWOPAL("jexport_probe", init);
    o.createObject(new Object[] {new JKWOInteger(a), new JKWOInteger(b)}, new int[] {CONST, CONST}, window, null);
    return o;
  }

  static Object call(JKWOPAL o, String method, Object... args) throws JKWOException {
    int[] flags = new int[args.length];
    Arrays.fill(flags, CONST);
    return o.callFunction(method, args, flags, 0);
  }

  static void session(JKWOProcessInitializer init) throws Exception {
    // The first uses of JKWOConst and of JKWOPAL on two threads at once.
    CountDownLatch go = new CountDownLatch(1);
    ExecutorService first = Executors.newSingleThreadExecutor();
    Future<Integer> constant = first.submit(() -> {
      go.await();
      return JKWOConst.KWO_BUSY;
    });
    go.countDown();
    probe(init, 0, 0, 0).release();
    check("started from two threads at once", constant.get(20, TimeUnit.SECONDS), -2001);
    first.shutdown();
    check("constants written by the library", JKWOConst.PARMFLAG_CONVMAJORITY + " " + JKWOConst.KWO_BUSY + " "
        + JKWOConst.IMS_SUBSCRIBE_ALL + " " + JKWOConst.CONTROL_OUTPROC, "16384 -2001 -1 1");
    JKWOPAL o = probe(init, 3, 4, 0);
    check("object variable", o.getObjVariableName().startsWith("BML$OBJ$"), true);
    check("property total", show(o.getProperty("total", 0)), "JKWOInteger 7");

    // Every value class into the language and back.
    Object[][] values = {
        {new JKWOByte((byte) -56), "BYTE 200", "JKWOByte -56"},
        {new JKWOChar('A'), "BYTE 65", "JKWOByte 65"},
        {new JKWOShort((short) -300), "INT -300", "JKWOShort -300"},
        {new JKWOBoolean(true), "INT 1", "JKWOShort 1"},
        {new JKWOInteger(5), "LONG 5", "JKWOInteger 5"},
        {new JKWOInteger(Integer.MIN_VALUE), "LONG -2147483648", "JKWOInteger -2147483648"},
        {new JKWOLong(Long.MAX_VALUE), "LONG64 9223372036854775807", "JKWOLong 9223372036854775807"},
        {new JKWOFloat(2.5f), "FLOAT 2.50000", "JKWOFloat 2.5"},
        {new JKWODouble(-0.1), "DOUBLE -0.10000000", "JKWODouble -0.1"},
        {new JKWOString("h\u00e9llo 'quoted'"), "STRING h\u00e9llo 'quoted'", "JKWOString h\u00e9llo 'quoted'"},
        {new JKWOString(null), "STRING ", "JKWOString "},
    };
    for (Object[] row : values) {
      check("in " + show(row[0]), show(call(o, "describe", row[0])), "JKWOString " + row[1]);
      check("back " + show(row[0]), show(call(o, "echo", row[0])), row[2]);
    }
    check("sum", show(call(o, "add", new JKWOInteger(2), new JKWODouble(0.5))), "JKWODouble 2.5");

    // Arrays: a[i][j] is the language's (i, j) with the order flag, (j, i) without.
    int[][] grid = {{0, 1, 2}, {3, 4, 5}};
    Object[] a1 = {new JKWOArray(grid)};
    check("int[2][3] in language order", show(o.callFunction("describe", a1, new int[] {MAJ | CONST}, 0)),
        "JKWOString LONG 2,3 0");
    check("element (1, 2) in language order", show(o.callFunction("at",
        new Object[] {new JKWOArray(grid), new JKWOInteger(1), new JKWOInteger(2)}, new int[] {MAJ | CONST, CONST, CONST}, 0)),
        "JKWOInteger 5");
    check("int[2][3] in Java order", show(o.callFunction("describe", a1, new int[] {CONST}, 0)), "JKWOString LONG 3,2 0");
    check("element (2, 1) in Java order", show(o.callFunction("at",
        new Object[] {new JKWOArray(grid), new JKWOInteger(2), new JKWOInteger(1)}, new int[] {CONST, CONST, CONST}, 0)),
        "JKWOInteger 5");
    Object[][] arrays = {
        {new byte[] {-1, 2}, "BYTE 2 255"}, {new short[] {-7, 8}, "INT 2 -7"}, {new long[] {1L << 40}, "LONG64 1 1099511627776"},
        {new float[] {1.5f, 2}, "FLOAT 2 1.50000"}, {new double[] {0.25}, "DOUBLE 1 0.25000000"},
        {new boolean[] {true, false}, "INT 2 1"}, {new char[] {'z'}, "BYTE 1 122"},
        {new double[][][] {{{1, 2}}, {{3, 4}}, {{5, 6}}}, "DOUBLE 3,1,2 1.0000000"},
    };
    for (Object[] row : arrays)
      check("array " + row[0].getClass().getSimpleName(),
          show(o.callFunction("describe", new Object[] {new JKWOArray(row[0])}, new int[] {MAJ | CONST}, 0)),
          "JKWOString " + row[1]);
    check("null array is the null object", show(call(o, "describe", new JKWOArray(null))), "JKWOString OBJREF null");
    check("LONG result in language order", show(o.callFunction("grid", new Object[] {new JKWOString("long")},
        new int[] {CONST}, MAJ)), "JKWOArray int[][] [[[0, 3], [1, 4], [2, 5]]]");
    check("LONG result in Java order", show(o.callFunction("grid", new Object[] {new JKWOString("long")},
        new int[] {CONST}, 0)), "JKWOArray int[][] [[[0, 1, 2], [3, 4, 5]]]");
    check("FLOAT result", show(call(o, "grid", new JKWOString("float"))), "JKWOArray float[][] [[[0.0, 0.5], [1.0, 1.5]]]");
    check("STRING array result", show(call(o, "grid", new JKWOString("string"))), "JKWOArray String[] [[one, two, three]]");
    check("COMPLEX result is null", show(call(o, "grid", new JKWOString("complex"))), "null");
    check("ULONG64 result", show(call(o, "grid", new JKWOString("ulong64"))), "JKWOLong -9223372036854775808");

    // In-out arguments come back into the argument array.
    Object[] n = {new JKWOInteger(41)};
    o.callProcedure("bump", n, new int[] {IN_OUT});
    check("in-out scalar", show(n[0]), "JKWOInteger 42");
    Object[] in = {new JKWOInteger(1)};
    o.callProcedure("bump", in, new int[] {CONST});
    check("in-only argument unchanged", show(in[0]), "JKWOInteger 1");
    Object[] word = {new JKWOString("abc")};
    o.callProcedure("shout", word, new int[] {IN_OUT});
    check("in-out string", show(word[0]), "JKWOString ABC!");
    Object[] arr = {new JKWOArray(new int[] {1, 2, 3})};
    o.callProcedure("twice", arr, new int[] {IN_OUT | MAJ});
    check("in-out array", show(arr[0]), "JKWOArray int[] [[2, 4, 6]]");
    Object[] bools = {new JKWOArray(new boolean[] {true, false})};
    o.callProcedure("twice", bools, new int[] {IN_OUT | MAJ});
    check("in-out boolean array keeps its Java type", show(bools[0]), "JKWOArray boolean[] [[true, false]]");
    Object[] grown = {new JKWOArray(new double[] {0.5, 1})};
    o.callProcedure("grow", grown, new int[] {IN_OUT | MAJ});
    check("in-out array that grows", show(grown[0]), "JKWOArray double[] [[0.5, 1.0, 0.5, 1.0]]");
    Object[] grid2 = {new JKWOArray(new int[][] {{1, 2, 3}, {4, 5, 6}})};
    o.callProcedure("twice", grid2, new int[] {IN_OUT});
    check("in-out 2-D array in Java order", show(grid2[0]), "JKWOArray int[][] [[[2, 4, 6], [8, 10, 12]]]");

    // String arrays as arguments, in-out arguments and variables.
    check("String[] argument", show(call(o, "describe", new JKWOArray(new String[] {"a'b", "c"}))),
        "JKWOString STRING 2 a'b");
    String[][] words = {{"a", "b", "c"}, {"d", "e", "f"}};
    check("String[2][3] in language order", show(o.callFunction("at", new Object[] {new JKWOArray(words),
        new JKWOInteger(1), new JKWOInteger(2)}, new int[] {MAJ | CONST, CONST, CONST}, 0)), "JKWOString f");
    check("String[2][3] in Java order", show(o.callFunction("at", new Object[] {new JKWOArray(words),
        new JKWOInteger(2), new JKWOInteger(1)}, new int[] {CONST, CONST, CONST}, 0)), "JKWOString f");
    Object[] names = {new JKWOArray(new String[] {"ab", "", "c\u00e9"})};
    o.callProcedure("shout", names, new int[] {IN_OUT | MAJ});
    check("in-out String[]", show(names[0]), "JKWOArray String[] [[AB!, !, C\u00e9!]]");
    o.setVariable("sv", new JKWOArray(new String[] {"x", "y"}));
    o.executeString("sv_text = strjoin(sv, '+')");
    check("String[] variable", show(o.getVariable("sv_text")), "JKWOString x+y");

    // The object's cursor requests and notify messages reach the wrapper.
    check("no cursor asked for yet", o.getCursorName(), null);
    o.callProcedure("cursor", new Object[] {new JKWOString("size_ns")}, new int[] {CONST});
    check("cursor request", o.getCursorName(), "SIZE_NS");
    o.callProcedure("cursor", new Object[] {new JKWOString("STANDARD:")}, new int[] {CONST});
    o.callProcedure("cursor", new Object[] {new JKWOString("no_such_cursor")}, new int[] {CONST});
    check("standard and unknown cursors are not passed on", o.getCursorName(), "SIZE_NS");
    List<String> notes = new CopyOnWriteArrayList<>();
    JKWONotifyListener noted = (src, name, value) -> notes.add(src.getCookie() + ":" + name + "=" + value);
    o.addNotifyListener(noted);
    o.callProcedure("tell", new Object[] {new JKWOString("Progress"), new JKWOString("50%")}, new int[] {CONST, CONST});
    o.callProcedure("cursor", new Object[] {new JKWOString("ibeam")}, new int[] {CONST});
    check("notify message", notes.toString(), "[" + o.getCookie() + ":Progress=50%]");
    check("cursor request with a notify listener", o.getCursorName(), "IBEAM");
    o.removeNotifyListener(noted);

    // Objects as arguments.
    JKWOPAL other = probe(init, 10, 20, 0);
    check("object argument", show(call(o, "total_of", other)), "JKWOInteger 30");
    check("heap id of the other object", o.getHeapId(other) > 0, true);
    other.release();
    // A bare session wrapper names the object by its heap id.
    JKWOPAL bare = new JKWOPAL(null, init);
    bare.attachObject(o.getHeapId(o), "attached_var");
    bare.executeString("attached_sum = attached_var->add(40, 2)");
    check("attached object", show(bare.getVariable("attached_sum")), "JKWOShort 42");
    check("attach to no object", raised(() -> bare.attachObject(0, "x")), "JKWOException -1: Hvid is invalid.");
    bare.release();

    // Variables, statements, properties.
    o.setVariable("v", new JKWODouble(2.5));
    o.executeString("w = v * 2");
    check("variable round trip", show(o.getVariable("w")), "JKWODouble 5.0");
    o.executeString("g = lindgen(3, 2)");
    check("array variable in language order", show(o.getVariable("g")), "JKWOArray int[][] [[[0, 3], [1, 4], [2, 5]]]");
    o.setVariable("s", new JKWOArray(new float[][] {{1, 2}, {3, 4}, {5, 6}}));
    o.executeString("s_dims = strjoin(strtrim(size(s, /dimensions), 2), ',') + ' ' + strtrim(s[2, 1], 2)");
    check("array variable set", show(o.getVariable("s_dims")), "JKWOString 3,2 6.00000");
    o.setProperty("total", new JKWOInteger(99), CONST);
    check("property set", show(o.getProperty("total", 0)), "JKWOInteger 99");
    check("undefined variable", raised(() -> o.getVariable("nothing_here")),
        "JKWOException -1: Undefined variable: 'nothing_here'");
    check("failing statement", raised(() -> o.executeString("x = undefined_zz + 1")).matches(
        "JKWOException -\\d+: .*UNDEFINED_ZZ.*"), true);
    check("empty statement", raised(() -> o.executeString("")), "none");
    check("unknown method", raised(() -> call(o, "no_such_method")).startsWith("JKWOException"), true);
    check("unconvertible array", raised(() -> call(o, "describe", new JKWOArray(new int[0]))),
        "JKWOException -999: Error converting \"com/kwo/javakwo/JKWOArray\" to KWO Variable");
    check("missing argument", raised(() -> call(o, "describe", new Object())),
        "JKWOException -1: Arguments are invalid for this call.");
    check("flags missing", raised(() -> o.callFunction("describe", new Object[] {new JKWOInteger(1)}, null, 0)),
        "JKWOException -1: Every argument needs its flag: 1 arguments, 0 flags.");
    check("bad class name", raised(() -> new JKWOPAL("no such'class", init)),
        "JKWOException -1: Invalid identifier: 'no such'class'");
    check("session usable after errors", show(call(o, "add", new JKWOInteger(1), new JKWOInteger(1))), "JKWOInteger 2");

    events(o);

    // Output of the session reaches the listener while the call runs.
    List<String> output = new CopyOnWriteArrayList<>();
    JKWOOutputListener listener = (src, text) -> output.add(src.getCookie() + ":" + text.trim());
    o.addOutputListener(listener);
    o.callProcedure("talk", new Object[] {new JKWOString("hello from kwo")}, new int[] {CONST});
    check("output callback", output.contains(o.getCookie() + ":hello from kwo"), true);
    o.removeOutputListener(listener);
    output.clear();
    o.callProcedure("talk", new Object[] {new JKWOString("unheard")}, new int[] {CONST});
    check("no output after removal", output.isEmpty(), true);

    // Busy and aborted.
    ExecutorService pool = Executors.newSingleThreadExecutor();
    Future<String> nap = pool.submit(() -> raised(() -> o.callProcedure("nap", new Object[] {new JKWODouble(2)},
        new int[] {CONST})));
    String busy = "none";
    for (int i = 0; i < 150 && busy.equals("none"); i++) {
      Thread.sleep(10);
      busy = raised(() -> o.getProperty("total", 0));
    }
    check("busy while another call runs", busy,
        "JKWOBusyException -2001: The object's associated KWO process is currently busy.");
    check("the napping call", nap.get(), "none");
    Future<String> spin = pool.submit(() -> raised(() -> o.callProcedure("spin", new Object[0], new int[0])));
    // Aborts until the call has ended (an abort before its statement starts finds nothing to stop).
    for (int i = 0; i < 200 && !spin.isDone(); i++) {
      Thread.sleep(50);
      raised(o::abort);
    }
    check("aborted call", spin.get(20, TimeUnit.SECONDS), "JKWOAbortedException -2002: Command aborted.");
    check("nothing to abort", raised(o::abort), "JKWOException -2004: There is no KWO activity to abort.");
    check("usable after abort", show(o.getProperty("total", 0)), "JKWOInteger 99");
    pool.shutdown();

    o.release();
    check("released wrapper refuses", raised(() -> o.getProperty("total", 0)),
        "JKWOException -1: The wrapper has been released.");

    // After a shutdown the next wrapper starts the library again.
    JKWOPAL kept = probe(init, 1, 1, 0);
    JKWOPAL.shutdown();
    check("wrapper refuses after shutdown", raised(() -> kept.getProperty("total", 0)),
        "JKWOException -1: The bridge has been shut down.");
    JKWOPAL again = probe(init, 5, 6, 0);
    check("wrapper after shutdown", show(again.getProperty("total", 0)), "JKWOInteger 11");
    check("older wrapper after the new start", show(kept.getProperty("total", 0)), "JKWOInteger 2");
    kept.release();
    again.release();
  }

  // Without the reflection helpers on the class path the library cannot
  // start: the program gets JKWOException and goes on.
  static void initFailure() {
    String why = raised(() -> new JKWOPAL("jexport_probe", new JKWOProcessInitializer()));
    check("failed start raises JKWOException", why,
        "JKWOException -1: Failure initializing JNI Utility classes.  Ensure javakwob.jar is specified in the classpath.");
    check("the program goes on", raised(() -> new JKWOPAL("jexport_probe", new JKWOProcessInitializer())), why);
  }

  // AWT events of a 100 x 50 component become the event methods' calls, y
  // upwards; events without a window-event form call nothing.
  @SuppressWarnings("deprecation")
  static void events(JKWOPAL o) throws Exception {
    Canvas c = new Canvas();
    c.setSize(100, 50);
    JKWOKeyEventExtra at = new JKWOKeyEventExtra(4, 10);
    int b1 = InputEvent.BUTTON1_MASK, shift = InputEvent.SHIFT_MASK, ctrl = InputEvent.CTRL_MASK;
    Object[][] table = {
        {new MouseEvent(c, 501, 0, b1 | shift | ctrl, 10, 5, 2, false), "down 10 45 1 3 2"},
        {new MouseEvent(c, 502, 0, InputEvent.META_MASK, 1, 1, 1, false), "up 1 49 4"},
        {new MouseEvent(c, 502, 0, InputEvent.ALT_MASK, 1, 1, 1, false), "up 1 49 2"},
        {new MouseEvent(c, 503, 0, InputEvent.ALT_MASK | shift, 3, 4, 0, false), "motion 3 46 9"},
        {new MouseEvent(c, 506, 0, b1, 7, 10, 0, false), "motion 7 40 0"},
        {new MouseEvent(c, 504, 0, 0, 0, 0, 0, false), "enter"},
        {new MouseEvent(c, 505, 0, 0, 0, 0, 0, false), "exit"},
        {new MouseEvent(c, 500, 0, b1, 1, 1, 1, false), ""},
        {new MouseWheelEvent(c, 507, 0, 0, 20, 30, 0, false, MouseWheelEvent.WHEEL_UNIT_SCROLL, 1, 2), "wheel 20 20 -2 0"},
        {new KeyEvent(c, 401, 0, 0, KeyEvent.VK_ENTER, '\n'), "key 1 13 0 4 40 1 0 0"},
        {new KeyEvent(c, 402, 0, shift, KeyEvent.VK_A, 'A'), "key 1 65 0 4 40 0 1 1"},
        {new KeyEvent(c, 401, 0, shift, KeyEvent.VK_SHIFT, KeyEvent.CHAR_UNDEFINED), "key 0 0 1 4 40 1 0 1"},
        {new KeyEvent(c, 401, 0, 0, KeyEvent.VK_PAGE_DOWN, KeyEvent.CHAR_UNDEFINED), "key 0 0 10 4 40 1 0 0"},
        {new KeyEvent(c, 401, 0, 0, KeyEvent.VK_DELETE, (char) 127), "key 1 127 0 4 40 1 0 0"},
        {new KeyEvent(c, 401, 0, 0, KeyEvent.VK_F1, KeyEvent.CHAR_UNDEFINED), "key 1 0 0 4 40 1 0 0"},
        {new KeyEvent(c, 400, 0, 0, KeyEvent.VK_UNDEFINED, 'x'), "key 1 120 0 4 40 0 0 0"},
        {new ComponentEvent(c, ComponentEvent.COMPONENT_RESIZED), "resize 100 50"},
        {new FocusEvent(c, FocusEvent.FOCUS_GAINED), ""},
    };
    for (Object[] row : table) {
      o.setProperty("log", new JKWOString(""), CONST);
      o.onEvent((AWTEvent) row[0], row[0] instanceof KeyEvent ? at : null);
      check("event " + ((AWTEvent) row[0]).paramString().replaceAll(",.*", ""), show(o.getProperty("log", 0)),
          "JKWOString " + (((String) row[1]).isEmpty() ? "" : row[1] + ";"));
    }
    o.setProperty("log", new JKWOString(""), CONST);
    o.onExpose(c);
    check("expose", show(o.getProperty("log", 0)), "JKWOString expose 0 0 100 50;");
  }

  static void library(String expected) {
    check("library location", EBUtilities.nativeQueryKWOLibraryLocation(null), expected);
    check("library location of a missing file", EBUtilities.nativeQueryKWOLibraryLocation("no_such_file.so"),
        System.getenv("KWO_BIN_DIR") + "/");
  }

  // The canvas shows the object; the events reach its methods with y upwards.
  static void gui() throws Exception {
    Frame frame = new Frame("jexport");
    frame.setLayout(null);
    JKWOPAL[] holder = new JKWOPAL[1];
    JKWOPAL o = new JKWOPAL("jexport_probe", new JKWOProcessInitializer());
    holder[0] = o;
    JKWOCanvas canvas = new JKWOCanvas(o);
    List<String> errors = new CopyOnWriteArrayList<>();
    canvas.setErrorListener((e, x) -> errors.add(x.getMessage()));
    canvas.setBounds(20, 40, 100, 100);
    frame.add(canvas);
    frame.setBounds(50, 50, 200, 200);
    frame.setVisible(true);
    long window = 0;
    for (int i = 0; i < 100 && window == 0; i++) {
      Thread.sleep(50);
      window = canvas.getWindowHandle();
    }
    System.out.println("WINDOW " + window);
    check("canvas has an X11 window", window != 0, true);
    // The drawable is the canvas's own window: the X server knows it with the canvas's size.
    Process xwininfo = new ProcessBuilder("xwininfo", "-id", "0x" + Long.toHexString(window)).redirectErrorStream(true).start();
    String info = new String(xwininfo.getInputStream().readAllBytes());
    xwininfo.waitFor();
    check("X server knows the window at the canvas's size",
        info.contains("Width: 100") && info.contains("Height: 100"), true);
    long w = window;
    EventQueue.invokeAndWait(() -> {
      try {
        o.createObject(new Object[] {new JKWOInteger(1), new JKWOInteger(2)}, new int[] {CONST, CONST}, w, null);
      } catch (JKWOException e) {
        errors.add(e.getMessage());
      }
    });
    java.lang.reflect.Method init = JKWOJAWT.class.getDeclaredMethod("native_initAWT");
    init.setAccessible(true);
    long first = (Long) init.invoke(null);
    check("second AWT start keeps the interface", first != 0 && first == (Long) init.invoke(null), true);
    check("object got the window", String.valueOf(onEdt(o, "window")), "JKWOInteger " + (int) window);
    Robot robot = new Robot();
    robot.setAutoWaitForIdle(true);
    robot.waitForIdle();
    Point p = canvas.getLocationOnScreen();
    robot.mouseMove(p.x + 10, p.y + 5);
    robot.mousePress(InputEvent.BUTTON1_DOWN_MASK);
    robot.mouseRelease(InputEvent.BUTTON1_DOWN_MASK);
    check("mouse press reaches OnMouseDown with y upwards", waitFor(o, "last", "JKWOString down 10 95 1 0 1"),
        "JKWOString down 10 95 1 0 1");
    check("mouse release", waitFor(o, "up", "JKWOString 10 95 1"), "JKWOString 10 95 1");
    EventQueue.invokeAndWait(canvas::requestFocusInWindow);
    for (int i = 0; i < 100 && !canvas.isFocusOwner(); i++) Thread.sleep(50);
    robot.waitForIdle();
    robot.keyPress(KeyEvent.VK_UP);
    robot.keyRelease(KeyEvent.VK_UP);
    check("key up is the special key 7", waitFor(o, "key", "JKWOString 0 0 7 1 0"), "JKWOString 0 0 7 1 0");
    robot.keyPress(KeyEvent.VK_A);
    robot.keyRelease(KeyEvent.VK_A);
    check("key a is the character 97", waitFor(o, "key", "JKWOString 1 97 0 1 0"), "JKWOString 1 97 0 1 0");
    EventQueue.invokeAndWait(() -> canvas.setSize(120, 80));
    check("resize", waitFor(o, "size", "JKWOString 120 80"), "JKWOString 120 80");
    EventQueue.invokeAndWait(canvas::repaint);
    check("exposed", waitUntil(o, "exposed", v -> !"JKWOInteger 0".equals(v)), true);
    check("no event failed", errors.toString(), "[]");
    frame.dispose();
    o.release();
  }

  static Object onEdt(JKWOPAL o, String property) throws Exception {
    Object[] r = new Object[1];
    EventQueue.invokeAndWait(() -> {
      try {
        r[0] = o.getProperty(property, 0);
      } catch (JKWOException e) {
        r[0] = e.getMessage();
      }
    });
    return r[0] == null ? null : show(r[0]);
  }

  // The property once it shows the wanted text (events arrive on the event thread), at most 10 s.
  static Object waitFor(JKWOPAL o, String property, String want) throws Exception {
    Object[] got = new Object[1];
    waitUntil(o, property, v -> want.equals(got[0] = v));
    return got[0];
  }

  static boolean waitUntil(JKWOPAL o, String property, java.util.function.Predicate<Object> ok) throws Exception {
    for (int i = 0; i < 200; i++) {
      if (ok.test(onEdt(o, property))) return true;
      Thread.sleep(50);
    }
    return false;
  }

  public static void main(String[] args) throws Exception {
    switch (args[0]) {
      case "inproc":
        session(new JKWOProcessInitializer());
        library(args[1]);
        break;
      case "outproc":
        session(new JKWOProcessInitializer(1, "jexport_worker"));
        break;
      case "gui":
        gui();
        break;
      case "initfail":
        initFailure();
        break;
      default:
        throw new IllegalArgumentException(args[0]);
    }
    System.out.println(failures == 0 ? "all checks passed" : failures + " checks failed");
    System.exit(failures == 0 ? 0 : 1);
  }
}
