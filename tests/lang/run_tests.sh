#!/usr/bin/env bash
# Runs every language test: each tests/lang/<area>/*.pro is a main program run
# by a fresh interpreter with the assertion library on the path, and each
# tests/lang/<area>/*_test.sh is a shell-level test of the console program.
# A .pro file counts its assertions; an error message ("% ..."), a missing
# summary or a failed assertion marks a failure. Ends with "N passed, N failed".
set -u
kwo=${1:?usage: run_tests.sh path/to/kwo [filter]}
filter=${2:-}
kwo=$(readlink -f "$kwo")
here=$(cd "$(dirname "$0")" && pwd)
passed=0
failed=0
failed_files=()
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Error messages in a test's output; the compiler's notes are not errors.
errors_in() { grep -a '^% ' "$1" | grep -a -v -q '^% Compiled module: '; }

run_pro() {
  local file=$1 dir out summary p f
  dir=$(dirname "$file")
  out=$tmp/out.txt
  (cd "$dir" && printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$file" |
     KWO_PATH="$here/lib:$dir" HOME="$tmp/home" timeout 120 "$kwo" -quiet >"$out" 2>&1)
  local rc=$?
  summary=$(grep -a '^KWO-TEST-SUMMARY' "$out" | tail -n 1)
  p=$(echo "$summary" | awk '{print $2}')
  f=$(echo "$summary" | awk '{print $3}')
  p=${p:-0}; f=${f:-0}
  passed=$((passed + p))
  failed=$((failed + f))
  if [ -z "$summary" ] || [ "$f" != 0 ] || [ $rc -ne 0 ] || errors_in "$out"; then
    if [ -z "$summary" ] || [ $rc -ne 0 ] || errors_in "$out"; then failed=$((failed + 1)); fi
    failed_files+=("$file")
    echo "---- FAIL ${file#$here/} (exit $rc)"
    head -c 4000 "$out"
  else
    echo "ok   ${file#$here/} ($p checks)"
  fi
}

run_sh() {
  local file=$1 out=$tmp/out.txt
  if KWO="$kwo" HOME="$tmp/home" timeout 300 bash "$file" >"$out" 2>&1; then
    passed=$((passed + 1)); echo "ok   ${file#$here/}"
  else
    failed=$((failed + 1)); failed_files+=("$file")
    echo "---- FAIL ${file#$here/}"; head -c 4000 "$out"
  fi
}

mkdir -p "$tmp/home"
while IFS= read -r file; do
  [ -n "$filter" ] && [[ "$file" != *"$filter"* ]] && continue
  case "$file" in
    */lib/*|*/fixtures/*) continue ;;
    *.pro) run_pro "$file" ;;
    *_test.sh) run_sh "$file" ;;
  esac
done < <(find "$here" -mindepth 2 \( -name '*.pro' -o -name '*_test.sh' \) | sort)

if [ ${#failed_files[@]} -gt 0 ]; then
  echo "Failed files:"; printf '  %s\n' "${failed_files[@]#$here/}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
