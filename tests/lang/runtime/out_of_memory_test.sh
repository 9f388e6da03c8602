#!/usr/bin/env bash
# Out of memory inside a built-in is that statement's error and the session
# goes on; unbounded recursion stops with a clear error long before memory
# runs out, and its traceback is folded instead of listing every level.
. "$(dirname "$0")/../lib/testlib.sh"
# The address-space limit cannot work under the sanitizer's shadow memory.
if ldd "$KWO" 2>/dev/null | grep -q 'libasan'; then echo "skipped: sanitizer build"; finish; fi
cd "$work"
# Few malloc arenas keep the session's own address space small, so that the
# limit is generous for it and far below what the statement asks for.
export MALLOC_ARENA_MAX=2
# Under 1.4 GB, SHADE_VOLUME's requests for 270^3 cells fit to within a few
# MB, so which one failed first hung on the session's own size: the limit
# stays well clear of that.
limited() { (ulimit -v 1200000; printf '%s\n' "$@" | timeout 200 "$KWO" -quiet 2>&1; echo "status $?"); }

out=$(limited "shade_volume, randomu(1, 270, 270, 270), 0.5, v, p" "print, 'after'")
expect "SHADE_VOLUME out of memory" '^% Unable to allocate memory: SHADE_VOLUME\.' "$out"
expect "statement after it runs" '^after$' "$out"
expect "failure status" '^status 1$' "$out"
out=$(limited "set_plot, 'z'" "contour, randomu(1, 1000, 1000), levels = findgen(500) / 500, path_info = pi, path_xy = xy" \
  "print, 'after'")
expect "CONTOUR paths out of memory" '^% Unable to allocate memory: CONTOUR\.' "$out"
expect "statement after it runs" '^after$' "$out"

# The solvers' n-by-n work matrices (300000^2 DOUBLEs) are refused as the
# routine's error before they are made; a small system still solves.
cat >oom_f.pro <<'EOF'
function oom_f, x
  return, total((x - 1d)^2)
end
EOF
cat >oom_g.pro <<'EOF'
function oom_g, x
  return, 2d * (x - 1d)
end
EOF
for call in "dfpmin, x, 1d-6, fmin, 'oom_f', 'oom_g'|DFPMIN" "x = newton(x, 'oom_g')|NEWTON" \
  "x = broyden(x, 'oom_g')|BROYDEN"; do
  out=$(limited "x = dindgen(300000)" "${call%|*}" "print, 'after'" "x = [0d, 3d]" "${call%|*}" \
    "print, x, format = '(2F6.2)'")
  expect "${call#*|} work matrix refused" "^% Unable to allocate memory: ${call#*|}\\.$" "$out"
  expect "${call#*|}: statement after it runs" '^after$' "$out"
  expect "${call#*|}: small system solved" '^  1\.00  1\.00$' "$out"
done

cat >rec.pro <<'EOF'
pro rec, n
  rec, n + 1
end
EOF
cat >ping.pro <<'EOF'
pro ping, n
  pong, n + 1
end
pro pong, n
  ping, n + 1
end
EOF
out=$(limited "rec, 0" "print, 'after'")
expect "plain recursion stopped" '^% Calls nested too deeply: more than 100000 levels\.$' "$out"
expect "run of equal lines folded" '^%  +\.\.\. last line repeated 99996 more times$' "$out"
expect "statement after it runs" '^after$' "$out"
reject "no memory error" 'Unable to allocate' "$out"
[ "$(wc -l <<<"$out")" -lt 15 ] || fail "plain recursion traceback not folded: $(wc -l <<<"$out") lines"

out=$(limited ".compile ping" "ping, 0" "print, 'after'")
expect "mutual recursion stopped" 'Calls nested too deeply' "$out"
expect "long traceback cut" '^%  +\.\.\. [0-9]+ more lines$' "$out"
expect "outermost level kept" '^%  +\$MAIN\$' "$out"
expect "statement after it runs" '^after$' "$out"
[ "$(wc -l <<<"$out")" -lt 50 ] || fail "mutual recursion traceback not folded: $(wc -l <<<"$out") lines"
finish
