#!/bin/sh
# The workbench test in a JVM, with a scratch home and working directory.
# Usage: workbench_test.sh <java> <class directory> <library directory>
H=$(mktemp -d)
trap 'rm -rf "$H"' EXIT
cd "$H" && HOME="$H" timeout 120 "$1" -cp "$2" kwotest.WorkbenchTest "$3"
