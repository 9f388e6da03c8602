# Time limits in tests only guard against hangs, so they stretch with the
# build and the machine: every limit is multiplied by KWO_TEST_TIME_SCALE.
# Unset, it is 1, or 5 when the interpreter is a sanitizer build (several
# times slower, more so on a busy machine). Sourced by run_tests.sh and
# testlib.sh; after it, `timeout N ...` in a test means N times the factor.

# kwo_time_scale KWO: sets and exports KWO_TEST_TIME_SCALE when unset.
kwo_time_scale() {
  if [ -z "${KWO_TEST_TIME_SCALE:-}" ]; then
    KWO_TEST_TIME_SCALE=1
    local lib
    lib=$(ldd "$1" 2>/dev/null | awk '/libkwo\.so/ {print $3}')
    if ldd "$1" ${lib:+"$lib"} 2>/dev/null | grep -q 'libasan\|libubsan'; then
      KWO_TEST_TIME_SCALE=5
    fi
  fi
  export KWO_TEST_TIME_SCALE
}

# timeout [OPTION...] DURATION COMMAND...: coreutils' timeout with DURATION
# (and a -k/--kill-after duration) scaled by the factor.
timeout() {
  local args=() scale=${KWO_TEST_TIME_SCALE:-1}
  _kwo_scaled() { awk -v d="$1" -v f="$scale" 'BEGIN {
    u = substr(d, length(d)); m = 1
    if (u == "s") d = substr(d, 1, length(d) - 1)
    else if (u == "m") { m = 60; d = substr(d, 1, length(d) - 1) }
    else if (u == "h") { m = 3600; d = substr(d, 1, length(d) - 1) }
    printf "%g", d * m * f }'; }
  while [ $# -gt 0 ]; do
    case $1 in
      -k|--kill-after) args+=("$1" "$(_kwo_scaled "$2")"); shift 2 ;;
      --kill-after=*) args+=("--kill-after=$(_kwo_scaled "${1#*=}")"); shift ;;
      -s|--signal) args+=("$1" "$2"); shift 2 ;;
      -*) args+=("$1"); shift ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || { command timeout "${args[@]}"; return; }
  local d=$1
  shift
  command timeout "${args[@]}" "$(_kwo_scaled "$d")" "$@"
}
export -f timeout
