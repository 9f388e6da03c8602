#!/usr/bin/env bash
# Runs every language test: each tests/lang/<area>/*.pro is a main program run
# by a fresh interpreter with the assertion library on the path, and each
# tests/lang/<area>/*_test.sh is a shell-level test of the console program
# (it gets the interpreter as $KWO). A .pro file counts its assertions; an
# error message ("% ..."), a missing summary or a failed assertion marks a
# failure. Files run in parallel; the run ends with "N passed, N failed".
# Usage: run_tests.sh path/to/kwo [filter]
set -u
kwo=${1:?usage: run_tests.sh path/to/kwo [filter]}
filter=${2:-}
kwo=$(readlink -f "$kwo")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KWO_TEST_KWO=$kwo KWO_TEST_HERE=$here KWO_TEST_TMP=$tmp
# Warnings of the Python references are no failure (only their numbers and
# exit status are), and time limits stretch with the build.
export PYTHONWARNINGS=ignore
. "$here/lib/timescale.sh"
kwo_time_scale "$kwo"
# Never the user's display: tests of windows on the screen start their own.
unset DISPLAY WAYLAND_DISPLAY

# One test file; writes "<passed> <failed>" to $tmp/<n>.res and its report to $tmp/<n>.log.
run_one() {
  local n=$1 file=$2 kwo=$KWO_TEST_KWO here=$KWO_TEST_HERE tmp=$KWO_TEST_TMP start=$SECONDS
  local out=$tmp/$n.out home=$tmp/home.$n rel=${file#$here/} rc p f bad
  mkdir -p "$home"
  if [[ $file == *.pro ]]; then
    (cd "$(dirname "$file")" && printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$file" |
       KWO_PATH="$here/lib:$(dirname "$file"):<KWO_DEFAULT>" HOME="$home" timeout 300 "$kwo" -quiet >"$out" 2>&1)
    rc=$?
    local summary
    summary=$(grep -a '^KWO-TEST-SUMMARY' "$out" | tail -n 1)
    p=$(echo "$summary" | awk '{print $2}'); p=${p:-0}
    f=$(echo "$summary" | awk '{print $3}'); f=${f:-0}
    bad=0
    # Error messages in the output; the compiler's notes are not errors.
    if [ -z "$summary" ] || [ $rc -ne 0 ] || grep -a '^% ' "$out" | grep -a -v -q '^% Compiled module: '; then
      bad=1
    fi
    if [ $bad -eq 1 ] || [ "$f" != 0 ]; then
      f=$((f + bad))
      { echo "---- FAIL $rel (exit $rc, $((SECONDS - start)) s)"; head -c 4000 "$out"; echo; } >"$tmp/$n.log"
    else
      echo "ok   $rel ($p checks, $((SECONDS - start)) s)" >"$tmp/$n.log"
    fi
  else
    if KWO="$kwo" HOME="$home" timeout 600 bash "$file" >"$out" 2>&1; then
      p=1; f=0; echo "ok   $rel ($((SECONDS - start)) s)" >"$tmp/$n.log"
    else
      p=0; f=1; { echo "---- FAIL $rel ($((SECONDS - start)) s)"; head -c 4000 "$out"; echo; } >"$tmp/$n.log"
    fi
  fi
  echo "$p $f" >"$tmp/$n.res"
}
export -f run_one

files=()
while IFS= read -r file; do
  [ -n "$filter" ] && [[ "$file" != *"$filter"* ]] && continue
  case "$file" in
    */lib/*|*/fixtures/*) continue ;;
    *.pro|*_test.sh) files+=("$file") ;;
  esac
done < <(find "$here" -mindepth 2 \( -name '*.pro' -o -name '*_test.sh' \) | sort)

jobs=${KWO_TEST_JOBS:-$(nproc)}
for i in "${!files[@]}"; do printf '%s\0%s\0' "$i" "${files[$i]}"; done |
  xargs -0 -n 2 -P "$jobs" bash -c 'run_one "$0" "$1"'

passed=0; failed=0; failed_files=()
for i in "${!files[@]}"; do
  cat "$tmp/$i.log" 2>/dev/null
  read -r p f <"$tmp/$i.res" 2>/dev/null || { p=0; f=1; }
  passed=$((passed + p)); failed=$((failed + f))
  [ "$f" != 0 ] && failed_files+=("${files[$i]#$here/}")
done
if [ ${#failed_files[@]} -gt 0 ]; then
  echo "Failed files:"; printf '  %s\n' "${failed_files[@]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
