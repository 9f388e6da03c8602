#!/usr/bin/env bash
# Symbolic links and unusual names: a recursive delete removes a link to a
# directory without touching its target; FILE_READLINK and FILE_INFO see
# links; walks through a link loop end; names holding shell metacharacters
# are found as they are and never run as commands; a directory that cannot
# be listed is an error only with ISSUE_ACCESS_ERROR.
. "$(dirname "$0")/../lib/testlib.sh"
t=$work/t
mkdir -p "$t/keep" "$t/tree/sub" "$t/loop/a" "$t/names"
echo k >"$t/keep/k.txt"
echo f >"$t/tree/sub/f.txt"
ln -s "$t/keep" "$t/tree/sub/link"
ln -s target.txt "$t/lnk"
ln -s "$t/nothing" "$t/dangling"
echo x >"$t/plain.txt"
echo p >"$t/loop/a/p.pro"
ln -s .. "$t/loop/a/back"
ln -s self "$t/self"
for n in 'x$(touch pwned1)' 'q"uote' "it's" 'a;touch pwned2' 'b`touch pwned3`' 'sp ace'; do echo n >"$t/names/$n"; done

out=$(session "cd, '$t'" \
  "file_delete, 'tree', /recursive" \
  "print, 'TREE', file_test('tree'), file_test('keep/k.txt')" \
  "print, 'READLINK ', file_readlink('lnk')" \
  "print, 'READLINK2 ', file_readlink(['lnk', 'dangling'])" \
  "r = execute('x = file_readlink(''plain.txt'')', 1, 1) & print, 'NOTLINK', r" \
  "s = file_info('dangling') & print, 'DANGLING', s.exists, s.symlink, s.dangling_symlink" \
  "s = file_info('lnk') & print, 'LNKINFO', s.symlink, s.dangling_symlink" \
  "s = file_info('keep') & print, 'DIRINFO', s.symlink, s.directory" \
  "r = file_search('loop', '*.pro', count = n) & print, 'LOOP', n, ' ', r[0]" \
  "print, 'EXPAND ', expand_path('+$t/loop')" \
  "r = file_search('names/*', count = n) & print, 'NAMES', n" \
  "print, 'NAME1 ', file_search('names/x' + string(36b) + '(touch pwned1)')" \
  "print, 'FF ', findfile('names/a;touch pwned2')" \
  "r = findfile('names/*; touch pwned4', count = n) & print, 'FF2', n" \
  "r = findfile('names/' + string(36b) + '(touch pwned5)*', count = n) & print, 'FF3', n" \
  "r = findfile('names/*', count = n) & print, 'FF4', n" \
  "r = file_search('self/*', count = n) & print, 'ACC0', n" \
  "r = execute('r = file_search(''self/*'', /issue_access_error)', 1, 1) & print, 'ACC1 ', !error_state.msg")
expect delete-tree '^TREE +0 +1$' "$out"
same "$(cat "$t/keep/k.txt")" k "link target kept"
expect readlink '^READLINK target.txt$' "$out"
expect readlink-array "^READLINK2 +target.txt $t/nothing\$" "$out"
expect readlink-not-link '^NOTLINK +0$' "$out"
expect dangling '^DANGLING +0 +1 +1$' "$out"
expect link-info '^LNKINFO +1 +1$' "$out"
expect dir-info '^DIRINFO +0 +1$' "$out"
expect loop-search "^LOOP +1 loop/a/p.pro\$" "$out"
expect loop-expand "^EXPAND $t/loop/a\$" "$out"
expect names '^NAMES +6$' "$out"
expect name-dollar '^NAME1 +names/x\$\(touch pwned1\)$' "$out"
expect findfile-semicolon '^FF +names/a;touch pwned2$' "$out"
expect findfile-nomatch '^FF2 +0$' "$out"
expect findfile-dollar '^FF3 +0$' "$out"
expect findfile-all '^FF4 +8$' "$out"
expect access-quiet '^ACC0 +0$' "$out"
expect access-error '^ACC1 +FILE_SEARCH: Unable to access directory: self/' "$out"
for p in pwned1 pwned2 pwned3 pwned4 pwned5; do
  [ -e "$t/$p" ] || [ -e "$t/names/$p" ] && fail "a name ran as a command: $p"
done
reject no-errors '^% ' "$out"
finish
