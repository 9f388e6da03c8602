#!/usr/bin/env bash
# Loadable modules: the test module built beside the interpreter
# (<build>/test_modules) is listed at start-up, loads on first use, with
# PRELOAD or DLM_LOAD, and is shown by HELP,/DLM; description-file errors,
# mismatched registrations and failed loads give their messages.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
mods=$(cd "$(dirname "$KWO")/../test_modules" 2>/dev/null && pwd)
[ -n "$mods" ] && [ -f "$mods/testmod.so" ] || { echo "FAIL: test module not built"; exit 1; }
unset KWO_QUIET KWO_STARTUP KWO_MSG_PREFIX KWO_TESTMOD_FAIL

# session DLMPATH STATEMENT...: runs the statements with that module path
session() {
  local p=$1
  shift
  printf '%s\n' "$@" | KWO_DLM_PATH="$p" "$KWO" -quiet 2>&1 | grep -v '^% Execution halted' | unwrap
}
# Messages are wrapped at 80 columns: join their continuation lines again.
unwrap() {
  awk '/^   [^ ]/ && n { prev = prev " " substr($0, 4); next }
       { if (n) print prev; prev = $0; n = 1 } END { if (n) print prev }'
}
# module DIR NAME DLMTEXT [image]: a description file, and the test module's
# library beside it under the same name unless told "noimage" or "empty"
module() {
  mkdir -p "$1"
  printf '%s\n' "$3" >"$1/$2.dlm"
  case "${4:-image}" in
    image) ln -sf "$mods/testmod.so" "$1/$2.so" ;;
    empty) : >"$1/$2.so" ;;
  esac
}
testmod_dlm=$(cat "$mods/testmod.dlm")
listing() { # NAME DESCRIPTION LOADED PATH [VERSION BUILD SOURCE]
  printf '** %s - %s (%sloaded)\n    Version: %s, Build Date: %s, Source: %s\n    Path: %s' \
    "$1" "$2" "$3" "${5:-1.0}" "${6:-Dec 17 2026}" "${7:-KWO tests}" "$4"
}

# Listed at start-up, not loaded; the first call loads and announces it.
out=$(session "$mods" "help, /dlm" "print, testmod_add(2, 3)" "help, /dlm")
same "$out" "$(listing TESTMOD 'Test module for the loader' 'not ' "$mods/testmod.so")
% Loaded DLM: TESTMOD.
           5
$(listing TESTMOD 'Test module for the loader' '' "$mods/testmod.so")" "load on first call"

# Calls from a program: results, counts, structure, DLM_LOAD errors.
out=$(cd "$mods" && printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$here/../../fixtures/modules/module_calls.pro" |
  KWO_PATH="$here/../lib" KWO_DLM_PATH="$mods" "$KWO" -quiet 2>&1)
echo "$out" | grep -q '^KWO-TEST-SUMMARY *[1-9][0-9]* *0$' && ! echo "$out" | grep -q '^% ' ||
  fail "module calls: $out"

# The announcement follows !QUIET; DLM_LOAD announces, a second one is silent;
# a structure of the module loads it too.
out=$(session "$mods" "!quiet = 1" "x = testmod_add(1, 1)" "print, testmod_counts()")
same "$out" "           1           0" "quiet load"
out=$(session "$mods" "dlm_load, 'testmod'" "dlm_load, 'TESTMOD'" "print, testmod_counts()")
same "$out" $'% Loaded DLM: TESTMOD.\n           1           0' "DLM_LOAD"
out=$(session "$mods" "s = {testmod_point}" "print, long(n_tags(s)), testmod_counts()")
same "$out" $'% Loaded DLM: TESTMOD.\n           2           1           0' "structure loads the module"
out=$(session "$mods" "s = {testmod_pair}" "print, long(n_tags(s)), size(s.a, /type), size(s.b, /type)")
same "$out" $'% Loaded DLM: TESTMOD.\n           2           5           7' "structure defined by a procedure of the module"

# HELP,/DLM with names, an unknown name, BRIEF and NAMES.
out=$(session "$mods" "help, /dlm, 'nosuch', 'testmod'" "help, /dlm, /brief" "help, /dlm, names='x*'")
same "$out" "% Unknown dynamically loadable module: nosuch.
$(listing TESTMOD 'Test module for the loader' 'not ' "$mods/testmod.so")
    TESTMOD" "HELP arguments"

# PRELOAD (alone, or for this platform) loads at start-up without a message;
# a PRELOAD for another platform is ignored.
for pre in "PRELOAD" "PRELOAD linux" "PRELOAD linux x86_64" "PRELOAD Win32" "PRELOAD linux arm64"; do
  d="$work/pre$RANDOM"
  module "$d" testmod "$testmod_dlm"$'\n'"$pre"
  out=$(session "$d" "print, (testmod_counts())[0]")
  case "$pre" in *Win32*|*arm64*) want=$'% Loaded DLM: TESTMOD.\n           1' ;; *) want='           1' ;; esac
  same "$out" "$want" "$pre"
done

# The working directory is not searched unless it is on the module path.
d="$work/cwd"
module "$d" planted $'MODULE planted\nFUNCTION PLANTED_F\nPRELOAD'
out=$(cd "$d" && session "$mods" "help, /dlm, /brief")
same "$out" "    TESTMOD" "working directory not scanned"
out=$(cd "$d" && session "$mods:." "help, /dlm, /brief")
[[ "$out" == *PLANTED* ]] || fail "working directory on the path: $out"
# "+dir" searches subdirectories too.
out=$(session "+$work/cwd/.." "help, /dlm, /brief" | tr -s ' ')
[[ "$out" == *PLANTED* ]] || fail "recursive path element: $out"

# A registration that differs from the description: the registry refuses it
# and the module fails to load.
d="$work/mism"
module "$d" mism $'MODULE mism\nFUNCTION TESTMOD_ADD 1 2'
out=$(session "$d" "print, testmod_add(1, 2)")
same "$out" $'% Re-definition of routine TESTMOD_ADD is incompatible with original.\n% Dynamically loadable module failed to load: MISM.' "mismatch"

# KWO_Load failing: the module stays not loaded and each call tries again.
out=$(printf '%s\n' "x = testmod_add(1, 2)" "x = testmod_add(1, 2)" "help, /dlm, /brief" |
  KWO_TESTMOD_FAIL=1 KWO_DLM_PATH="$mods" "$KWO" -quiet 2>&1 | grep -v '^% Execution halted' | unwrap)
same "$out" $'% Dynamically loadable module failed to load: TESTMOD.\n% Dynamically loadable module failed to load: TESTMOD.\n    TESTMOD' "failed KWO_Load"

# No library: the loader's error, then the failure.
d="$work/nolib"
module "$d" nolib $'MODULE nolib\nFUNCTION NOLIB_F' noimage
out=$(session "$d" "x = nolib_f()")
[[ "$out" == "% Error loading sharable executable."$'\n'"  Symbol: KWO_Load, File = $d/nolib.so"$'\n'"  System error $d/nolib.so: cannot open shared object"* ]] &&
  [ "$(echo "$out" | grep -c '^% ')" = 1 ] || fail "missing library: $out"

# Unavailable on this platform: a zero-length image, or images of other
# platforms only; HELP shows such a module as loaded.
for kind in empty other; do
  d="$work/un$kind"
  module "$d" unav $'MODULE unav\nFUNCTION UNAV_F' "$([ $kind = empty ] && echo empty || echo noimage)"
  [ $kind = other ] && : >"$d/unav.aarch64.so"
  out=$(session "$d" "x = unav_f()" "help, /dlm")
  same "$out" "% Dynamically loadable module is unavailable on this platform: UNAV.
$(listing UNAV '<none>' '' "$d/unav.so" '<unknown>' '<unknown>' '<unknown>')" "unavailable ($kind)"
done

# An x86_64 image comes before the plain one.
d="$work/arch"
module "$d" archmod "$(sed 's/^MODULE testmod/MODULE archmod/' "$mods/testmod.dlm")" noimage
ln -s "$mods/testmod.so" "$d/archmod.x86_64.so"
out=$(session "$d" "help, /dlm" "print, testmod_add(4, 5)")
same "$out" "$(listing ARCHMOD 'Test module for the loader' 'not ' "$d/archmod.x86_64.so")
% Loaded DLM: ARCHMOD.
           9" "x86_64 image"

# Description-file errors: each reported with its line; reading goes on.
d="$work/bad"
module "$d" bad "# lower case directives read like upper case
function early_f
module bad
module again
description
version 1
VERSION 2
FUNCTION BAD_DIGITS 2x
FUNCTION BAD_FLAG 1 2 KEYWORDS NOSUCH
STRUCTURE
FROBNICATE now
CHECKSUM WRONGSUM
PRELOAD" noimage
out=$(session "$d" "help, /dlm")
same "$out" "% MODULE line must precede FUNCTION or PROCEDURE definition on line 2: $d/bad.dlm.
% Multiple instance of MODULE detected on line 4 of dynamically loadable module definition file: $d/bad.dlm.
% Directive requires argument on line 5 of dynamically loadable module definition file: $d/bad.dlm.
% Multiple instance of VERSION detected on line 7 of dynamically loadable module definition file: $d/bad.dlm.
% Unknown value in field 3 of line 8 in dynamically loadable module definition file: $d/bad.dlm.
% Unknown value in field 6 of line 9 in dynamically loadable module definition file: $d/bad.dlm.
% Directive requires argument on line 10 of dynamically loadable module definition file: $d/bad.dlm.
% Unknown directive \"FROBNICATE\" on line 11 of dynamically loadable module definition file: $d/bad.dlm.
% Dynamically loadable module definition file has an incorrect checksum: $d/bad.dlm.
$(listing BAD '<none>' 'not ' "$d/bad.so" 1 '<unknown>' '<unknown>')" "directive errors"
# A file without a MODULE line; STRUCTURE before MODULE.
module "$d/nm" nomod $'# nothing\nSTRUCTURE S1' noimage
out=$(session "$d/nm" "help, /dlm")
same "$out" "% MODULE line must precede STRUCTURE declaration on line 2: $d/nm/nomod.dlm.
% Dynamically loadable module definition file lacks a MODULE directive: $d/nm/nomod.dlm." "no MODULE line"

# Two files: the first module name wins; a routine declared twice is
# reported (except PYTHON_ names); DLM_LOAD of the second file loads the first module.
d="$work/two"
module "$d/a" testmod "$testmod_dlm"$'\nFUNCTION PYTHON_X'
module "$d/b" other $'MODULE other\nFUNCTION TESTMOD_ADD 2 2\nFUNCTION PYTHON_X\nSTRUCTURE TESTMOD_POINT' noimage
module "$d/c" testmod "$testmod_dlm"
out=$(session "$d/a:$d/b:$d/c" "help, /dlm, /brief")
same "$out" "% Dynamically loadable module OTHER redefines existing routine TESTMOD_ADD on line 2 of module definition file: $d/b/other.dlm.
% Dynamically loadable module OTHER redefines existing structure TESTMOD_POINT on line 4 of module definition file: $d/b/other.dlm.
    OTHER   TESTMOD" "duplicates"
out=$(session "$d/a" "dlm_load, '$d/c/testmod.dlm'" "help, /dlm")
same "$out" "% Loaded DLM: TESTMOD.
$(listing TESTMOD 'Test module for the loader' '' "$d/c/testmod.so")" "DLM_LOAD of a second file"
# A file named relative to the working directory: its image is found there
# too, not along the system loader's search path.
out=$(cd "$d/c" && session "" "dlm_load, 'testmod.dlm'" "help, /dlm")
same "$out" "% Loaded DLM: TESTMOD.
$(listing TESTMOD 'Test module for the loader' '' "./testmod.so")" "relative description file"
# DLM_REGISTER adds a module; DLM_LOAD, /ALL loads every available one.
# With a returning action the library is looked for twice (image path, then
# again after the installation's binary directory), each failure reported.
out=$(session "$d/a" "dlm_register, '$d/b/other.dlm'" "help, /dlm, /brief" "dlm_load, /all")
same "$(echo "$out" | grep -E '^(% |    [A-Z])')" "% Dynamically loadable module OTHER redefines existing routine TESTMOD_ADD on line 2 of module definition file: $d/b/other.dlm.
% Dynamically loadable module OTHER redefines existing structure TESTMOD_POINT on line 4 of module definition file: $d/b/other.dlm.
    OTHER   TESTMOD
% DLM_LOAD: Error loading sharable executable.
% DLM_LOAD: Error loading sharable executable.
% Dynamically loadable module failed to load: OTHER.
% Loaded DLM: TESTMOD." "DLM_REGISTER and /ALL"

# Session resets: a plain reset runs the module's reset hook; a full reset
# unloads the library and brings the stubs back.
out=$(session "$mods" "x = testmod_add(1, 1)" ".reset_session" "print, testmod_counts()" \
  ".full_reset_session" "help, /dlm, names='T*'" "s = {testmod_point}" "print, testmod_counts()")
same "$out" "% Loaded DLM: TESTMOD.
           1           1
$(listing TESTMOD 'Test module for the loader' 'not ' "$mods/testmod.so")
% Loaded DLM: TESTMOD.
           1           0" "session resets"

[ $fails -eq 0 ] && echo "all module checks passed"
finish
