#!/usr/bin/env bash
# The Python bridge's timings beside their references: the extension module
# from Debian's Python (call round trip, variables of 10^8 FLOAT against
# ndarray.copy) and PYTHON_CALLMETHOD from the language.
# Usage: bench/python_bridge_bench.sh [build directory]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(readlink -f "${1:-$here/../build}")
modules=$build/bin/bin.x86_64
tag=$(ls "$modules" | sed -n 's/^pythonkwo\([0-9]*\)\.so$/\1/p')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HOME=$work PYTHONPATH=$modules /usr/bin/python3 "$here/python_bridge.py" "$tag"
cd "$work" && HOME=$work "$build/bin/kwo" -quiet -e ".run $here/python_bridge_callmethod.pro"
