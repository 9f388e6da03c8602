# Helpers shared by the shell-level tests; source it after setting nothing:
#   . "$(dirname "$0")/../lib/testlib.sh"
# It requires $KWO (the console program), counts failures in $fails and gives
# each test a scratch directory $work (removed at exit) used as $HOME.
set -u
KWO=${KWO:?set KWO to the console program}
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
# expect NAME REGEX TEXT / reject NAME REGEX TEXT: a line of TEXT matches (or not)
expect() { grep -E -q -- "$2" <<<"$3" || fail "$1: no match for /$2/ in:"$'\n'"$3"; }
reject() { grep -E -q -- "$2" <<<"$3" && fail "$1: unexpected /$2/ in:"$'\n'"$3"; }
# same GOT WANT NAME: exact comparison
same() { [ "$1" == "$2" ] || fail "$3: got"$'\n'"[$1]"$'\n'"want"$'\n'"[$2]"; }
# session STATEMENT...: runs the statements, one per line, on standard input
session() { printf '%s\n' "$@" | timeout 60 "$KWO" -quiet 2>&1; }
# the status of the test: call last
finish() { exit $((fails > 0)); }
