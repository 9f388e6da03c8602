#!/usr/bin/env bash
# POLYFILLV on random polygons against NumPy's even-odd test of pixel centres.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/oracle.sh"
"$PY" "$here/polyfillv_oracle.py" "$work/pf_oracle.pro" 7 || fail "oracle script"
run_pro "$work/pf_oracle.pro"
finish
