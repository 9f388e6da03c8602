#!/usr/bin/env bash
# CALL_EXTERNAL, AUTO_GLUE, WRITE_WRAPPER, MAKE_DLL and LINKIMAGE against the
# fixture library built next to the test programs. Each fixtures/*.pro runs
# in a fresh session with !CE_LIB (the fixture) and !CE_TMP (a scratch
# directory whose name contains a blank) defined.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
lib=$(dirname "$(readlink -f "$KWO")")/libcallext_fixture.so
[ -f "$lib" ] || { echo "FAIL: fixture library $lib not built"; exit 1; }

# run_case NAME: runs fixtures/NAME.pro with a fresh scratch directory
run_case() {
  local name=$1 tmp="$work/$1 tmp" out
  mkdir -p "$tmp/src" "$tmp/glue dir" "$tmp/out dir" "$tmp/work"
  cat >"$tmp/src/ce_lib_a.c" <<'C'
int ce_a(int argc, void *argv[]) { return argc == 1 ? *(int *)argv[0] + 10 : -1; }
int ce_hidden(int argc, void *argv[]) { (void)argc; (void)argv; return 1; }
C
  cat >"$tmp/src/ce_lib_b.c" <<'C'
int ce_b(int argc, void *argv[]) { return argc == 1 ? *(int *)argv[0] * 5 : -1; }
C
  cat >"$tmp/src/ce_lib_s.c" <<'C'
/* Upper-cases the string field that follows a LONG64 field at the start of
   the structure data; answers its length. */
typedef struct { int slen; short stype; char *s; } text_t;
int ce_field_up(int argc, void *argv[]) {
  text_t *t = (text_t *)((char *)argv[0] + 8);
  for (int i = 0; argc == 1 && i < t->slen; i++)
    if (t->s[i] >= 'a' && t->s[i] <= 'z') t->s[i] = (char)(t->s[i] - 32);
  return argc == 1 ? t->slen : -1;
}
C
  printf 'this is not C;\n' >"$tmp/src/broken.c"
  out=$(printf "!quiet = 1\ndefsysv, '!ce_lib', '%s'\ndefsysv, '!ce_tmp', '%s'\n.run %s\nkwo_test_summary\nexit\n" \
    "$lib" "$tmp" "$here/fixtures/$name.pro" |
    (cd "$tmp" && KWO_PATH="$here/../lib:$here/fixtures" timeout 240 "$KWO" -quiet 2>&1))
  local summary
  summary=$(grep -a '^KWO-TEST-SUMMARY' <<<"$out" | tail -n 1)
  if [ -z "$summary" ] || [ "$(awk '{print $3}' <<<"$summary")" != 0 ] ||
     grep -a '^% ' <<<"$out" | grep -a -v -q '^% Compiled module: '; then
    fail "$name"$'\n'"$out"
  else
    echo "ok $name: $summary"
  fi
  LAST_TMP=$tmp
}

run_case ce_calls

run_case ce_glue
# Generated glue: built under its glue name, sources removed, header as given.
g="$LAST_TMP/glue dir/kwo_ce_s_d_d_i_su6.so"
[ -f "$g" ] || fail "glue library $g missing"
ls "$LAST_TMP/glue dir" | grep -q '\.c$' && fail "glue source not cleaned up"
w="$LAST_TMP/wrap.c"
if [ -f "$w" ]; then
  grep -q '^ \* Automatically generated KWO CALL_EXTERNAL wrapper function\.$' "$w" || fail "wrapper title"
  grep -q '^ \*    Wrapper Name: kwo_ce_call_target_fn$' "$w" || fail "wrapper name line"
  grep -q '^double KWO_STDCALL target_fn(float, KWO_LONG, char \*);$' "$w" || fail "wrapper prototype"
  grep -q '^double KWO_STDCALL kwo_ce_call_target_fn(int argc, void \*argv\[\])$' "$w" || fail "wrapper head"
  grep -q '^  bcopy((char \*) &argv\[0\], (char \*) &f0, sizeof(float));$' "$w" || fail "wrapper float copy"
  # The call passes column 65, so its closing piece goes on a continuation line.
  grep -A1 '^  return (target_fn(f0, ((KWO_LONG) argv\[1\]), ((char \*) argv\[2\])$' "$w" | tail -n 1 |
    grep -qx '        ));' || fail "wrapper call"
  # The wrapper builds and works with the portable convention.
  cat >"$LAST_TMP/target.c" <<'C'
double target_fn(float a, int b, char *s) { return a + b + s[0]; }
C
  cat >"$LAST_TMP/drive.c" <<'C'
#include <string.h>
double kwo_ce_call_target_fn(int argc, void *argv[]);
int main(void) {
  void *v[3] = {0, (void *)(long)2, (void *)"A"};
  float f = 1.5f;
  memcpy(&v[0], &f, sizeof f);
  return kwo_ce_call_target_fn(3, v) == 68.5 ? 0 : 1;
}
C
  inc=$(cd "$here/../../../core/include" && pwd)
  cc -w -I"$inc" -o "$LAST_TMP/drive" "$w" "$LAST_TMP/target.c" \
    "$LAST_TMP/drive.c" >/dev/null 2>&1 && "$LAST_TMP/drive" || fail "wrapper does not build or call"
else
  fail "WRITE_WRAPPER wrote nothing"
fi

# VERBOSE reports each step of glue handling.
vdir=vg
mkdir -p "$work/$vdir"
out=$(printf "r = call_external('%s', 'ce_native_add', 4L, 2L, /all_value, /auto_glue, /verbose)\nfor i = 0, 1 do r = call_external('%s', 'ce_native_fmul', 2.0, 3L, /all_value, /auto_glue, /f_value, /verbose, compile_directory='%s')\nexit\n" \
  "$lib" "$lib" "$vdir" | (cd "$work" && "$KWO" -quiet 2>&1) |
  awk '/^  +/ { sub(/^ +/, ""); line = line " " $0; next } { if (NR > 1) print line; line = $0 } END { print line }')
# (a relative compile directory is taken from the current directory)
for want in '% CALL_EXTERNAL: Glue code kwo_ce_s_l_l_l is built in to KWO.' \
  "% CALL_EXTERNAL: Glue code not found: $work/$vdir/kwo_ce_s_f_f_l.so" \
  "% CALL_EXTERNAL: New glue code loaded: $work/$vdir/kwo_ce_s_f_f_l.so" \
  "% CALL_EXTERNAL: Existing glue code loaded: $work/$vdir/kwo_ce_s_f_f_l.so."; do
  grep -qxF -- "$want" <<<"$out" || fail "VERBOSE: missing [$want] in"$'\n'"$out"
done

run_case ce_makedll
# Build files are cleaned up; no library is left for the broken source.
ls "$LAST_TMP/work" | grep -qE '\.(o|map|out|response_file)$' && fail "build files left: $(ls "$LAST_TMP/work")"
ls "$LAST_TMP/out dir" | grep -q broken && fail "library left after a failed build"
# The default compile directory is made on demand with its README.
printf "make_dll, 'ce_lib_b', 'ce_b', input_directory='%s', output_directory='%s'\nexit\n" "$LAST_TMP/src" "$LAST_TMP" |
  "$KWO" -quiet >/dev/null 2>&1
[ -f "$LAST_TMP/ce_lib_b.so" ] || fail "MAKE_DLL with the default compile directory"
head -n 1 "$HOME/.kwo/kwo/compile_dir/README" 2>/dev/null | grep -qx '!MAKE_DLL.COMPILE_DIRECTORY directory' ||
  fail "compile directory README"

finish
