#!/usr/bin/env bash
# Times the browser back end (build/bin/browser_bench over libkwo_browser.so)
# beside a bare DevTools client in Python on the same chromium, and prints
# the ratios (ours / bare; below 1 is faster). Best of ROUNDS.
# Usage: bench/browser_bench.sh [build dir] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-5}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
export KWO_BROWSER_CFG=$scratch/none.cfg
unset DISPLAY WAYLAND_DISPLAY KWO_BROWSER_LOG KWO_BROWSER_RDP
echo '<html><head><title>small</title></head><body><p>small page</p></body></html>' > "$scratch/small.html"
echo "<html><body><script>var KWO={notifyJS:function(t){(window.cefQuery?cefQuery({request:t}):0)}};</script></body></html>" \
  > "$scratch/echo.html"
/usr/bin/python3 -c "
import sys
sys.stdout.write('<html><head></head><body>' + ''.join('<p>line %06d of the large page</p>' % i for i in range(30000)) + '</body></html>')
" > "$scratch/big.html"

best() {  # best of $rounds processes
  local b=""
  for _ in $(seq "$rounds"); do
    t=$("$@")
    b=$(/usr/bin/python3 -c "print(min(float('$t'), float('${b:-1e9}')))")
  done
  echo "$b"
}
row() {
  local name=$1 mode=$2 n=$3
  ours=$(best "$build/bin/browser_bench" "$scratch" "$mode" "$n")
  bare=$(best /usr/bin/python3 "$here/browser/bench/devtools_client.py" "$scratch" "$mode" "$n")
  /usr/bin/python3 -c "print('%-48s ours %9.4f s  bare %9.4f s  ratio %5.2f' % ('$name', $ours, $bare, $ours / $bare))"
}
row "create to LOAD_END of a local page" create 1
row "Notify echoed through cefQuery to event 9" echo 200
row "GetPageSource of a 1 MB page" source 10
