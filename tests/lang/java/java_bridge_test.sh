#!/usr/bin/env bash
# The Java bridge from the console: text printed by Java reaches the
# session; the settings file kwojavabrc (where it is looked for, which files
# are refused, its keys); the bridge log (levels, place, mode); where the JVM
# is looked for; "Restart Bridge" over a session reset; classes of the user
# class path. Each case is a fresh interpreter with a scratch home.
. "$(dirname "$0")/../lib/testlib.sh"
# HotSpot handles SIGSEGV itself: a sanitizer must let it.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:allow_user_segv_handler=1:detect_leaks=0
unset KWOJAVAB_CONFIG KWOJAVAB_LIB_LOCATION JAVA_HOME CLASSPATH
cd "$work"
str="s = obj_new('KWOJAVAOBJECT\$JSTR', 'java.lang.String', 'hello') & print, s->length()"
logs="$HOME/.kwo/logs"

# Text that Java prints arrives as session output; the session goes on.
out=$(session "sys = obj_new('KWOJAVAOBJECT\$STATIC\$SYS', 'java.lang.System')" \
  "sys->GetProperty, OUT=o" "o->println, 'from java'" "o->println, 'zwei: ä'" "print, 'after'")
expect "System.out reaches the session" '^% from java$' "$out"
expect "UTF-8 text of Java" '^% zwei: ä$' "$out"
expect "session goes on" '^after$' "$out"

# Without settings the log level is OFF: no log file at all.
out=$(session "$str")
expect "works without settings" '^ +5$' "$out"
[ -e "$logs" ] && [ -n "$(ls -A "$logs")" ] && fail "a log file was made at level OFF: $(ls "$logs")"

# KWOJAVAB_CONFIG names the file; the log goes to Log Location, mode 0600.
mkdir -p "$work/cfg" "$work/logdir"
cat >"$work/cfg/rc" <<RC
# comment lines and indented lines are skipped
  Bridge Logging = FINE
Bridge Logging = WARNING
Log Location=$work/logdir
JVM Option1 -Dkwo.test.prop=xyz
RC
chmod 600 "$work/cfg/rc"
out=$(KWOJAVAB_CONFIG="$work/cfg/rc" session \
  "sys = obj_new('KWOJAVAOBJECT\$STATIC\$SYS', 'java.lang.System')" "print, sys->getProperty('kwo.test.prop')" \
  "i = obj_new('KWOJAVAOBJECT\$STATIC\$I', 'java.lang.Integer')" "v = i->parseInt('x')")
expect "a JVM option of the settings" '^xyz$' "$out"
log=$(ls "$work"/logdir/jb_log*.txt 2>/dev/null | head -1)
if [ -z "$log" ]; then
  fail "no log file in Log Location"
else
  same "$(stat -c %a "$log")" 600 "log file mode"
  expect "SEVERE lines at WARNING" '^EXCEPTION cJBExceptJavaException : CallStaticIntMethodA$' "$(cat "$log")"
  reject "no CONFIG lines at WARNING" 'JVM Class Path' "$(cat "$log")"
fi

# Level FINE: the configuration report and the entry traces.
rm -rf "$work/logdir"/*
sed -i 's/^Bridge Logging = WARNING/Bridge Logging = FINE/' "$work/cfg/rc"
out=$(KWOJAVAB_CONFIG="$work/cfg/rc" session "$str")
log=$(cat "$work"/logdir/jb_log*.txt 2>/dev/null)
expect "config report" '^JVM Class Path +: .*kwojavab\.jar' "$log"
expect "config file named" "^Config file +: $work/cfg/rc\$" "$log"
expect "the JVM keeps Ctrl+C" '^JVM Option[0-9]+ +: -Xrs$' "$log"
expect "entry trace" '^>KWO_JBCallMethod LENGTH$' "$log"
# An unknown level name is reported (and the level is WARNING).
rm -rf "$work/logdir"/*
sed -i 's/^Bridge Logging = FINE/Bridge Logging = verbose/' "$work/cfg/rc"
KWOJAVAB_CONFIG="$work/cfg/rc" session "$str" >/dev/null
log=$(cat "$work"/logdir/jb_log*.txt 2>/dev/null)
expect "unknown level" '^Unknown Bridge Logging setting \(verbose\)$' "$log"

# The file in $HOME is used; a file others may write is refused; the
# current directory is never searched.
printf 'Bridge Logging CONFIG\n' >"$HOME/kwojavabrc"
chmod 600 "$HOME/kwojavabrc"
rm -rf "$logs"
session "$str" >/dev/null
ls "$logs"/jb_log*.txt >/dev/null 2>&1 || fail "the settings in \$HOME were not used"
rm -rf "$logs"
chmod 666 "$HOME/kwojavabrc"
out=$(session "$str")
expect "works with a refused file" '^ +5$' "$out"
ls "$logs"/jb_log*.txt >/dev/null 2>&1 && fail "a file writable by others was used"
rm -f "$HOME/kwojavabrc"
mkdir -p "$work/cwd" && printf 'Bridge Logging CONFIG\n' >"$work/cwd/kwojavabrc" && chmod 600 "$work/cwd/kwojavabrc"
(cd "$work/cwd" && session "$str" >/dev/null)
ls "$logs"/jb_log*.txt >/dev/null 2>&1 && fail "the current directory was searched"

# The JVM: a KWOJAVAB_LIB_LOCATION without libjvm.so is an error, and the
# session goes on; a JAVA_HOME without one is passed over.
out=$(KWOJAVAB_LIB_LOCATION=/nonexistent session "$str" "print, 'alive'" "$str")
expect "bad KWOJAVAB_LIB_LOCATION" "^% KWO-Java bridge failed to initialize : No valid JVM shared library exists" "$out"
expect "session usable" '^alive$' "$out"
expect "later uses" '^% KWO-Java Bridge is not running$' "$out"
out=$(JAVA_HOME=/nonexistent session "$str")
expect "JAVA_HOME without a JVM" '^ +5$' "$out"

# Restart Bridge: a full session reset ends the bridge, the next use starts
# it again in the same virtual machine; without it the bridge stays.
printf 'Restart Bridge = TRUE\nBridge Logging FINE\nLog Location %s\n' "$work/logdir" >"$work/cfg/rs"
chmod 600 "$work/cfg/rs"
rm -rf "$work/logdir"/*
out=$(KWOJAVAB_CONFIG="$work/cfg/rs" session "$str" ".full_reset_session" \
  "s = obj_new('KWOJAVAOBJECT\$JSTR', 'java.lang.String', 'again!') & print, s->length()")
expect "after the reset" '^ +6$' "$out"
log=$(cat "$work"/logdir/jb_log*.txt 2>/dev/null)
same "$(grep -c '^<cJBJVMManager::startJVM' <<<"$log")" 2 "bridge started twice"
expect "the one JVM used again" '^Reusing the running virtual machine$' "$log"
sed -i 's/^Restart Bridge = TRUE/Restart Bridge = false/' "$work/cfg/rs"
rm -rf "$work/logdir"/*
KWOJAVAB_CONFIG="$work/cfg/rs" session "$str" ".full_reset_session" "$str" >/dev/null
same "$(grep -c '^<cJBJVMManager::startJVM' "$work"/logdir/jb_log*.txt)" 1 "no restart without the setting"

# Classes of the user class path (JVM Classpath, with $CLASSPATH in it):
# an array result of two dimensions, an array changed in place, and an
# exception of the user's own.
mkdir -p "$work/src" "$work/classes"
cat >"$work/src/KwoJavaTest.java" <<'JAVA'
public class KwoJavaTest {
  public static int[][] grid(int rows, int cols) {
    int[][] g = new int[rows][cols];
    for (int i = 0; i < rows; i++) for (int j = 0; j < cols; j++) g[i][j] = 10 * i + j;
    return g;
  }
  public static void twice(float[] a) { for (int i = 0; i < a.length; i++) a[i] *= 2; }
  public static int sum(int[][] a) { int s = 0; for (int[] r : a) for (int v : r) s += v; return s; }
  public static int first(int[][] a) { return a[0][1]; }
  public static void fail(String why) { throw new IllegalStateException(why); }
  public static String[] names() { return new String[] {"x", null, "z"}; }
}
JAVA
if ! javac -d "$work/classes" "$work/src/KwoJavaTest.java"; then
  fail "javac"
else
  printf 'JVM Classpath $CLASSPATH\n' >"$work/cfg/cp" && chmod 600 "$work/cfg/cp"
  out=$(CLASSPATH="$work/classes" KWOJAVAB_CONFIG="$work/cfg/cp" session \
    "t = obj_new('KWOJAVAOBJECT\$STATIC\$T', 'KwoJavaTest')" \
    "g = t->grid(2L, 3L) & print, [size(g, /dimensions), g[1, 2], g[0, 1]]" \
    "f = [1.5, 2, 3] & t->twice, f & print, f" \
    "print, t->sum(lindgen(3, 2)), t->first(lindgen(3, 2))" \
    "n = t->names() & print, n[0] + '|' + n[1] + '|' + n[2]" \
    "t->fail, 'mine'" \
    "e = (obj_new('KWOJAVAOBJECT\$KWOJAVABRIDGESESSION'))->getException() & print, e->getMessage()")
  expect "int[2][3] result" '^ +2 +3 +12 +1$' "$out"
  expect "float[] changed in place" '^ +3\.00000 +4\.00000 +6\.00000$' "$out"
  expect "int[3][2] argument" '^ +15 +3$' "$out"
  expect "null strings are empty" '^x\|\|z$' "$out"
  expect "user exception" '^% Exception thrown$' "$out"
  expect "its message" '^mine$' "$out"
fi
finish
