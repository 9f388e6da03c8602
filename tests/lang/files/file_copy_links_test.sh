#!/usr/bin/env bash
# FILE_COPY /RECURSIVE of a tree holding symbolic links: every link inside the
# tree is copied as a link with the same target text (a link to a file, to a
# subdirectory, to the tree's parent, and a dangling one) and the copy is
# whole. A link named as the source of a recursive copy is copied as a link
# too (onto an existing one only with OVERWRITE); without RECURSIVE a named
# link to a file is followed. A named pipe as the source gives what its
# writer sends, and with no writer an interrupt ends the wait.
. "$(dirname "$0")/../lib/testlib.sh"
t=$work/t
mkdir -p "$t/d/sub" "$t/again"
echo hi >"$t/d/f.txt"
ln -s f.txt "$t/d/tofile"
ln -s sub "$t/d/todir"
ln -s .. "$t/d/up"
ln -s "$t/nothing" "$t/d/dangling"
ln -s ../f.txt "$t/d/sub/back"

out=$(session "cd, '$t'" \
  "file_copy, 'd', 'dcopy', /recursive" \
  "print, 'COPIED ', file_readlink('dcopy/' + ['tofile', 'todir', 'up', 'dangling', 'sub/back'])" \
  "print, 'DATA ', (file_info('dcopy/f.txt')).size, (file_info('dcopy/tofile')).size" \
  "s = file_info('dcopy/' + ['tofile', 'todir', 'sub', 'f.txt']) & print, 'LINKS', s.symlink" \
  "file_copy, 'd/tofile', 'plain.txt' & print, 'FOLLOWED', (file_info('plain.txt')).symlink" \
  "file_copy, 'd/up', 'again', /recursive & print, 'NAMED ', file_readlink('again/up')" \
  "r = execute('file_copy, ''d/up'', ''again'', /recursive', 1, 1) & print, 'TWICE', r" \
  "file_copy, 'd/tofile', 'again', /recursive" \
  "file_copy, 'd/dangling', 'again/tofile', /recursive, /overwrite & print, 'REPLACED ', file_readlink('again/tofile')" \
  "file_copy, 'd', 'dcopy/d', /recursive & print, 'NESTED ', file_readlink('dcopy/d/up')")
expect links-copied "^COPIED +f.txt sub .. $t/nothing ../f.txt\$" "$out"
expect data-copied '^DATA +3 +3$' "$out"
expect links-are-links '^LINKS +1 +1 +0 +0$' "$out"
expect named-link-followed '^FOLLOWED +0$' "$out"
expect named-link-copied '^NAMED \.\.$' "$out"
expect existing-link-refused '^TWICE +0$' "$out"
expect existing-link-replaced "^REPLACED $t/nothing\$" "$out"
expect nested '^NESTED \.\.$' "$out"
reject no-stat-errors 'Invalid argument|Unable to obtain file status' "$out"
same "$(readlink "$t/dcopy/up")" ".." "link to the parent stays a link"
[ -L "$t/dcopy/dangling" ] || fail "dangling link copied as a link"
[ -d "$t/dcopy/sub" ] && [ ! -L "$t/dcopy/sub" ] || fail "real subdirectory copied as a directory"

mkfifo "$t/pipe"
(sleep 1; seq 1 20000 >"$t/pipe") &
writer=$!
out=$(session "file_copy, '$t/pipe', '$t/pipe.txt'" "print, 'LINES', file_lines('$t/pipe.txt')")
wait $writer
expect pipe-data '^LINES +20000$' "$out"
out=$t/pipe_int.out
INTERRUPT_AFTER=0.5 INTERRUPT_REPORT='aborted on user interrupt' \
  interrupt_once "$out" "print, 'running' & file_copy, '$t/pipe', '$t/pipe2.txt'" -- "print, 'went on'"
got=$(cat "$out")
expect pipe-interrupt '^% FILE_COPY: File operation aborted on user interrupt\.$' "$got"
expect pipe-went-on '^went on$' "$got"
finish
