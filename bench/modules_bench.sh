#!/usr/bin/env bash
# Times the loadable modules beside their references (pywt, shapely, scipy,
# urllib, sqlite3, the curl command line; the method is described in
# bench/lib.sh) and prints the ratio.
# Usage: bench/modules_bench.sh [path/to/kwo [name ...]]
# (names: dwt, dwt2d, union, intersection, hull, escape, httpmem, httpfile,
# rsread, rsadd)
prefix=modules
. "$(dirname "$0")/lib.sh"

db4='import pywt'
ring='n = 100000; t = np.arange(n) * 2 * np.pi / n; f = 1 + 0.1 * np.sin(50 * t)
from shapely.geometry import Polygon
a = Polygon(np.c_[np.cos(t) * f, np.sin(t) * f]); b = Polygon(np.c_[np.cos(t) * f + 0.5, np.sin(t) * f + 0.5])'
both "WV_DWT 2^24 DOUBLE, db4 (pywt)" dwt "$db4; x = np.sin(np.arange(2**24) * 0.37)" \
  "y = pywt.wavedec(x, 'db4', mode='periodization')"
both "WV_DWT 4096^2 DOUBLE, db4 (pywt)" dwt2d "$db4; x = np.sin(np.arange(4096 * 4096) * 0.37).reshape(4096, 4096)" \
  "y = np.concatenate(pywt.wavedec(x, 'db4', mode='periodization', axis=1), axis=1); y = np.concatenate(pywt.wavedec(y, 'db4', mode='periodization', axis=0), axis=0)"
both "UNION of 10^5-vertex rings (shapely)" union "$ring" "u = a.union(b)"
both "INTERSECTION of 10^5-vertex rings" intersection "$ring" "u = a.intersection(b)"
both "CONVEXHULL of 10^6 points (scipy)" hull "from scipy.spatial import ConvexHull; p = np.random.default_rng(7).standard_normal((1000000, 2))" \
  "h = ConvexHull(p)"
both "ESCAPE of 50 MB (urllib.parse)" escape "import urllib.parse; b = np.random.default_rng(5).integers(0, 256, 50000000, dtype=np.uint8).tobytes()" \
  "e = urllib.parse.quote_from_bytes(b, safe='')"

# HTTP: 1 GB from the loopback server (generated while sent, nothing stored)
# into memory and into a file, beside the curl command line on the same URL.
want() { [[ "$only" == "  " || "$only" == *" $1 "* ]]; }
ref_report() {  # label kwo_seconds reference_name reference_seconds
  printf '%-36s kwo %8.4f s   %-7s %8.4f s   ref/kwo %6.2fx\n' "$1" "$2" "$3" "$4" "$(calc "$4 / $2")"
}
best_cmd() {  # command ... -> best wall time of $tries runs
  local r=() i t0 t1
  for ((i = 0; i < tries; i++)); do
    t0=$(now); "$@" >/dev/null; t1=$(now); r+=("$(calc "$t1 - $t0")")
  done
  min "${r[@]}"
}
if want httpmem || want httpfile; then
  "$py" "$here/../tests/fixtures/http_server.py" "$tmp/port" "$tmp" &
  server=$!
  trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$tmp"' EXIT
  for _ in $(seq 100); do [ -f "$tmp/port" ] && break; sleep 0.1; done
  export KWO_BENCH_URL="http://127.0.0.1:$(cat "$tmp/port")/bytes/$((1 << 30))" KWO_BENCH_FILE="$tmp/body.bin"
  if want httpmem; then
    ref_report "HTTP GET 1 GB to memory (curl)" "$(kwo_op httpmem)" curl \
      "$(best_cmd curl -s -o /dev/null "$KWO_BENCH_URL")"
  fi
  if want httpfile; then
    ref_report "HTTP GET 1 GB to a file (curl -o)" "$(kwo_op httpfile)" curl \
      "$(best_cmd curl -s -o "$KWO_BENCH_FILE" "$KWO_BENCH_URL")"
    rm -f "$KWO_BENCH_FILE"
  fi
  kill $server; wait $server 2>/dev/null || true
fi

# Record sets over the SQLite ODBC driver, beside Python's sqlite3 on the
# same files: 10^6 rows of six columns read, 10^5 rows added.
if want rsread || want rsadd; then
  driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
  "$py" - "$tmp/read.db" "$tmp/add.db" "$tmp/ref.db" <<'PY'
import sqlite3, sys
cols = "(i integer, name varchar(20), x real, n integer, note varchar(20), big bigint)"
c = sqlite3.connect(sys.argv[1])
c.execute("create table bench " + cols)
c.executemany("insert into bench values (?,?,?,?,?,?)",
              ((i, "name%d" % i, 1.5 * i, 7 * i, "note", 2 * i) for i in range(1000000)))
c.commit()
for f in sys.argv[2:]:
    sqlite3.connect(f).execute("create table added " + cols)
PY
  printf '[SQLite3]\nDriver=%s\n' "$driver" >"$tmp/odbcinst.ini"
  printf '[kwobench]\nDriver=SQLite3\nDatabase=%s\n' "$tmp/read.db" >"$tmp/odbc.ini"
  export ODBCSYSINI=$tmp ODBCINI=$tmp/odbc.ini
  both "RECORDSET read 10^6 rows (sqlite3)" rsread "import sqlite3; c = sqlite3.connect('$tmp/read.db')" \
    "for row in c.execute('select * from bench'): pass"
  printf '[kwobench]\nDriver=SQLite3\nDatabase=%s\n' "$tmp/add.db" >"$tmp/odbc.ini"
  both "ADDRECORD 10^5 rows (executemany)" rsadd \
    "import sqlite3; c = sqlite3.connect('$tmp/ref.db'); rows = [(i, 'name', 1.5 * i, 7 * i, 'note', 2 * i) for i in range(100000)]" \
    "c.executemany('insert into added values (?,?,?,?,?,?)', rows); c.commit()"
fi
