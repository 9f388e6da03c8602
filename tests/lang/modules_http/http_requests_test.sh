#!/usr/bin/env bash
# The HTTPREQUEST_* routines against a loopback server (tests/fixtures/
# http_server.py on 127.0.0.1, plain and TLS with a certificate made here):
# bodies to memory and to files, information items, headers, redirects,
# authentication, POST and multipart bodies, option refusals, progress
# callbacks, failed transfers, certificate checks and escaping.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
server=$here/../../fixtures/http_server.py
py=/usr/bin/python3
dir=$work/http
mkdir -p "$dir"
head -c 300000 /dev/urandom >"$dir/source.bin"
"$py" - "$dir" <<'PY'
import os, sys, urllib.parse
d = sys.argv[1]
raw = os.urandom(2000)
open(os.path.join(d, "raw.bin"), "wb").write(raw)
open(os.path.join(d, "esc.txt"), "w").write(urllib.parse.quote_from_bytes(raw, safe="") + "\n")
PY
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1 || { echo "FAIL: no certificate"; exit 1; }
"$py" "$server" "$dir/port" "$dir" &
plain=$!
"$py" "$server" "$dir/tlsport" "$dir" "$dir/cert.pem" "$dir/key.pem" &
tls=$!
trap 'stop_job $plain $tls; wait $plain $tls 2>/dev/null; rm -rf "$work"' EXIT
# Each server writes its port once it listens; the wait is a hang guard.
for _ in $(seq $((600 * KWO_TEST_TIME_SCALE))); do
  [ -f "$dir/port" ] && [ -f "$dir/tlsport" ] && break
  kill -0 $plain 2>/dev/null && kill -0 $tls 2>/dev/null || break
  sleep 0.1
done
[ -f "$dir/port" ] && [ -f "$dir/tlsport" ] || { echo "FAIL: a server did not start"; exit 1; }

out=$(cd "$dir" && printf '!quiet = 1\nhttp_cases\nkwo_test_summary\nexit\n' |
  KWO_HTTP="http://127.0.0.1:$(cat "$dir/port")" KWO_HTTPS="https://127.0.0.1:$(cat "$dir/tlsport")" \
  KWO_HTTP_DIR="$dir" KWO_PATH="$here/../lib:$here/fixtures" timeout 120 "$KWO" -quiet 2>&1)
expect "summary" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "messages" '^% ' "$out"
cmp -s "$dir/source.bin" "$dir/got.bin" || fail "body written to a file differs from the source"
[ $fails -gt 0 ] && echo "$out" | head -80
finish
