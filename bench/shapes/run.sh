#!/usr/bin/env bash
# Times the loop shapes of shapes.txt: each shape's KWO program beside the
# same loop in CPython 3.11 (inside a function) and in Lua 5.4 (a function
# with locals), as whole processes pinned to one core (cpu=N, default 2,
# when taskset is there). Each shape is first run once on each side and the
# three outputs compared (numbers within the shape's tolerance), so a shape
# whose programs do different work fails instead of giving a figure. Then
# kwo, Python and Lua run in turn $rounds times (default 7); a row gives the
# median CPU seconds (user + system) of each and the medians of the
# per-round ratios python/kwo and lua/kwo, as a Markdown table row; the last
# row holds the median of each column. rounds=0 only checks the outputs.
#
# Usage: bench/shapes/run.sh [--counts] [path/to/kwo] [name ...]
#   (names: shapes of shapes.txt; default all; the default kwo is the
#   worktree's build/bin/kwo)
# --counts runs each KWO shape once with KWO_INTERP_COUNTS=1 in the
# environment and prints what it writes to standard error.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
counts=0
if [ "${1:-}" = --counts ]; then counts=1; shift; fi
kwo=$here/../../build/bin/kwo
if [ $# -gt 0 ] && [ -f "$1" ] && [ -x "$1" ]; then kwo=$1; shift; fi
kwo=$(readlink -f "$kwo")
only=" $* "
py=/usr/bin/python3
lua=$(command -v lua5.4 || true)
rounds=${rounds:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"
export KWO_PATH=$here

calc() { awk "BEGIN { printf \"%.6g\", $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pinned() { if command -v taskset >/dev/null; then taskset -c "${cpu:-2}" "$@"; else "$@"; fi; }
cpu() {  # command... -> CPU seconds (user + system) of one run
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  set -- $t
  calc "$1 + $2"
}
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

# One run of a shape's KWO program. How it starts (the shape's "start"
# field): empty runs the procedure of the shape's name, "e: statement" that
# statement, "batch" the file as a batch file named on the command line.
run_kwo() {  # name start [pinned]
  case "$2" in
    batch) ${3:-} "$kwo" -quiet "$1.pro" </dev/null ;;
    e:*) ${3:-} "$kwo" -quiet -e "${2#e:}" </dev/null ;;
    *) ${3:-} "$kwo" -quiet -e "$1" </dev/null ;;
  esac
}
run_py() { ${2:-} $py "$1.py"; }
run_lua() { ${2:-} "$lua" "$1.lua"; }

# The outputs agree when they have the same words and every pair of
# numbers is within the relative tolerance (integers: exactly, unless the
# shape gives one); brackets and commas (KWO's complex values) are spaces.
agree() {  # tol file...
  $py - "$@" <<'EOF'
import re, sys
tol = sys.argv[1]
outs = [re.sub(r'[(),]', ' ', open(f).read()).split() for f in sys.argv[2:]]
def num(w):
    try:
        return float(w.replace('D', 'e').replace('d', 'e'))
    except ValueError:
        return None
def same(a, b):
    x, y = num(a), num(b)
    if x is None or y is None:
        return a == b
    if not tol and re.fullmatch(r'-?\d+', a) and re.fullmatch(r'-?\d+', b):
        return int(a) == int(b)
    t = float(tol or 1e-5)
    return abs(x - y) <= t * max(abs(x), abs(y), 1e-300)
ref = outs[0]
ok = bool(ref) and all(len(o) == len(ref) and all(same(a, b) for a, b in zip(ref, o)) for o in outs[1:])
sys.exit(0 if ok else 1)
EOF
}

shapes=()
while IFS='|' read -r name family start tol peers what; do
  name=$(trim "$name")
  [ -n "$name" ] && [ "${name:0:1}" != "#" ] || continue
  [[ "$only" == "  " || "$only" == *" $name "* ]] || continue
  start=$(trim "$start")
  [[ "$start" != e:* ]] || start="e:$(trim "${start#e:}")"
  shapes+=("$name|$start|$(trim "$tol")|$(trim "$peers")")
done < "$here/shapes.txt"
[ ${#shapes[@]} -gt 0 ] || { echo "run.sh: no shape of that name in shapes.txt" >&2; exit 2; }

if [ $counts = 1 ]; then
  for s in "${shapes[@]}"; do
    IFS='|' read -r name start tol peers <<< "$s"
    echo "== $name"
    KWO_INTERP_COUNTS=1 run_kwo "$name" "$start" 2>&1 >/dev/null || echo "($name: exit status $?)"
  done
  exit 0
fi

fail=0
kcol=() pcol=() lcol=() prcol=() lrcol=()
echo "| shape | kwo s | python s | lua s | python/kwo | lua/kwo |"
echo "|---|---|---|---|---|---|"
for s in "${shapes[@]}"; do
  IFS='|' read -r name start tol peers <<< "$s"
  peers=${peers:-$name}
  run_kwo "$name" "$start" > "$tmp/k" 2>"$tmp/kerr" || true
  run_py "$peers" > "$tmp/p" 2>&1 || true
  files=("$tmp/k" "$tmp/p")
  if [ -n "$lua" ]; then run_lua "$peers" > "$tmp/l" 2>&1 || true; files+=("$tmp/l"); fi
  if ! agree "$tol" "${files[@]}"; then
    echo "| $name | outputs differ: kwo '$(tr '\n' ' ' < "$tmp/k")$(tr '\n' ' ' < "$tmp/kerr" | tail -c 300)' python '$(tr '\n' ' ' < "$tmp/p")' lua '$(tr '\n' ' ' < "$tmp/l" 2>/dev/null)' | | | | |"
    fail=1
    continue
  fi
  [ "$rounds" -gt 0 ] || { echo "| $name | outputs agree | | | | |"; continue; }
  kr=() pr=() lr=() prr=() lrr=()
  for ((i = 0; i < rounds; i++)); do
    k=$(cpu run_kwo "$name" "$start" pinned)
    p=$(cpu run_py "$peers" pinned)
    kr+=("$k") pr+=("$p") prr+=("$(calc "$p / $k")")
    if [ -n "$lua" ]; then
      l=$(cpu run_lua "$peers" pinned)
      lr+=("$l") lrr+=("$(calc "$l / $k")")
    fi
  done
  k=$(median "${kr[@]}") p=$(median "${pr[@]}") pq=$(median "${prr[@]}")
  kcol+=("$k") pcol+=("$p") prcol+=("$pq")
  l=- lq=-
  if [ -n "$lua" ]; then
    l=$(median "${lr[@]}") lq=$(median "${lrr[@]}")
    lcol+=("$l") lrcol+=("$lq")
  fi
  printf '| %s | %.3f | %.3f | %s | %.2f | %s |\n' "$name" "$k" "$p" \
    "$([ "$l" = - ] && echo - || printf '%.3f' "$l")" "$pq" \
    "$([ "$lq" = - ] && echo - || printf '%.2f' "$lq")"
done
if [ ${#kcol[@]} -gt 1 ]; then
  l=- lq=-
  [ ${#lcol[@]} -eq 0 ] || { l=$(printf '%.3f' "$(median "${lcol[@]}")"); lq=$(printf '%.2f' "$(median "${lrcol[@]}")"); }
  printf '| median | %.3f | %.3f | %s | %.2f | %s |\n' "$(median "${kcol[@]}")" "$(median "${pcol[@]}")" "$l" "$(median "${prcol[@]}")" "$lq"
fi
exit $fail
