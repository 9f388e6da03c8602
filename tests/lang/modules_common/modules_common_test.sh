#!/usr/bin/env bash
# The module pattern: the modules of the build tree are found by the default
# module path and listed; OBJ_NEW of a declared class loads its module; a
# module whose start fails after defining its message block fails again on
# the next use with the duplicate-block message.
. "$(dirname "$0")/../lib/testlib.sh"
fixtures=$(cd "$(dirname "$KWO")/../test_modules_common" 2>/dev/null && pwd)
[ -n "$fixtures" ] && [ -f "$fixtures/failmod.so" ] || { echo "FAIL: fixture module not built"; exit 1; }
export XDG_RUNTIME_DIR="$work"
unset KWO_DLM_PATH

out=$(session "help, /dlm, 'kwo_sem'" "o = obj_new('kwo_semaphore', 'x')" "print, obj_valid(o)" "help, /dlm, 'kwo_sem'")
expect "listed" '^\*\* KWO_SEM - Named semaphores \(not loaded\)$' "$out"
expect "path" "^    Path: .*/bin/bin.x86_64/kwo_sem.so$" "$out"
expect "OBJ_NEW loads" '^% Loaded DLM: KWO_SEM\.$' "$out"
expect "object made" '^   1$' "$out"
expect "listed loaded" '^\*\* KWO_SEM - Named semaphores \(loaded\)$' "$out"
pytag=$(ls "$(dirname "$(readlink -f "$KWO")")/bin.x86_64" | sed -n 's/^kwo_python\([0-9]*\)\.dlm$/\1/p')
same "$(session 'help, /dlm, /brief' | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')" \
  "KWO_GIF KWO_GMEM KWO_GRIB KWO_HTTPREQUEST KWO_IMSL KWO_JSON KWO_KWOBRIDGE KWO_LAPACK KWO_MRSID KWO_OGC KWO_PYTHON$pytag KWO_SEM KWO_SHAPE KWO_SVG KWO_TABULON KWO_VIDEO KWO_WAVELET KWO_XML POLYGEOM2D" \
  "every loadable module"

out=$(printf '%s\n' "x = failmod_ping()" "x = failmod_ping()" "print, n_elements(x)" |
  KWO_DLM_PATH="$fixtures" "$KWO" -quiet 2>&1 | grep -v '^% Execution halted')
same "$out" "% Library failed to start: no such library.
% Dynamically loadable module failed to load: FAILMOD.
% Attempt to install an existing message block: KWO_MBLK_FAILMOD.
% Dynamically loadable module failed to load: FAILMOD.
           0" "failed start, then the duplicate block"
finish
