#!/usr/bin/env bash
# APP_USER_DIR and APP_USER_DIR_QUERY with a scratch home directory: the
# layout below $HOME/.kwo, name sanitising, restriction qualifiers, the
# Readme.txt files and their versions, queries and argument errors.
. "$(dirname "$0")/../lib/testlib.sh"
unset KWO_PREF_DIR
k=$HOME/.kwo
rule=$(printf '%069d' 0 | tr 0 -)
aud() { session "print, 'DIR ' + app_user_dir($1), format = '(a)'" | sed -n 's/^DIR //p'; }

# Rows: arguments | directory below .kwo
while IFS='|' read -r args want; do
  same "$(aud "$args")" "$k/$want" "APP_USER_DIR($args)"
  [ -d "$k/$want" ] || fail "directory not made: $want"
done <<'ROWS'
'', 'ignored', 'myapp', 'My app', 'text', 1|kwo/myapp
'ACME Co.', 'Acme tools', 'Viewer 2', 'The viewer', ['one', 'two'], 1, /restrict_os, /restrict_arch|acme_co_/viewer_2-20-linux-x86_64
'acme co.', 'Acme tools', 'v', 'V', 'x', 1, /restrict_os, /restrict_family|acme_co_/v-4-linux
'acme co.', 'Acme tools', 'v', 'V', 'x', 1, /restrict_family|acme_co_/v-8-unix
'acme co.', 'Acme tools', 'v', 'V', 'x', 1, restrict_appversion = '1.5'|acme_co_/v-1-1_5
'acme co.', 'Acme tools', 'v', 'V', 'x', 1, /restrict_memory_bits, /restrict_file_offset_bits|acme_co_/v-96-m64-f64
'KWO', 'x', 'Tab(<x>):y', 'V', 'x', 0|kwo/tab__x___y
ROWS
rel=$(aud "'acme co.', 'a', 'v', 'V', 'x', 1, /restrict_kwo_release")
expect release "^$k/acme_co_/v-2-kwo_[0-9_]+$" "$rel"

# The Readme.txt files: the root, the default author, a named author and an
# application.
readme=$(cat "$k/kwo/myapp/Readme.txt")
same "$(sed -n '1p;2p;3p;7p;8p;9p;10p;11p' <<<"$readme")" "$rule
Directory: $k/kwo/myapp
Purpose:   My app
README Version:  1
Sharing Criteria: <no restrictions>
$rule

text" "application Readme.txt"
expect user '^User:  [^@]+@.+$' "$readme"
# the day of the month in two digits, as in SYSTIME's text
expect date '^Date:  [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$' "$readme"
expect creator '^README Creator:  KWO [0-9.]+ \(linux x86_64 m64 f64\)$' "$readme"
readme=$(cat "$k/acme_co_/viewer_2-20-linux-x86_64/Readme.txt")
same "$(sed -n '8,15p' <<<"$readme")" "Sharing Criteria:
    !VERSION.OS:               linux
    !VERSION.ARCH:             x86_64
$rule

one
two" "restricted application Readme.txt"
readme=$(cat "$k/acme_co_/v-96-m64-f64/Readme.txt")
expect memory-bits '^    !VERSION.MEMORY_BITS:      64$' "$readme"
expect offset-bits '^    !VERSION.FILE_OFFSET_BITS: 64$' "$readme"
expect appversion '^    Application Version:       1.5$' "$(cat "$k/acme_co_/v-1-1_5/Readme.txt")"
expect author-purpose '^Purpose:   Author directory for Acme tools$' "$(cat "$k/acme_co_/Readme.txt")"
readme=$(cat "$k/kwo/Readme.txt")
expect default-author '^Purpose:   Author directory for Orvane, Inc.$' "$readme"
expect default-author-version '^README Version:  2$' "$readme"
expect default-author-text '^   This is the author subdirectory used by core KWO$' "$readme"
readme=$(cat "$k/Readme.txt")
expect root-purpose '^Purpose:   KWO Application User Directory$' "$readme"
expect root-version '^README Version:  2$' "$readme"
same "$(tail -n +10 "$k/Readme.txt" | wc -l)" 95 "root text lines"
for h in 'Why ".kwo"? Why here?' 'Can I store things here?' 'Organization of the .kwo directory' \
         'Deleting the .kwo directory'; do
  grep -qxF "$h" "$k/Readme.txt" || fail "root text heading $h"
  grep -A1 -xF "$h" "$k/Readme.txt" | tail -n 1 | grep -qx -- "$(printf '%*s' ${#h} '' | tr ' ' -)" ||
    fail "underline of $h"
done

# A README is rewritten only for a higher version.
echo MARK >>"$k/kwo/myapp/Readme.txt"
aud "'', 'x', 'myapp', 'My app', 'new text', 1" >/dev/null
grep -q MARK "$k/kwo/myapp/Readme.txt" || fail "Readme.txt rewritten for the same version"
aud "'', 'x', 'myapp', 'My app', 'new text', 2" >/dev/null
grep -q MARK "$k/kwo/myapp/Readme.txt" && fail "Readme.txt not rewritten for a higher version"
expect new-text '^new text$' "$(cat "$k/kwo/myapp/Readme.txt")"

# Queries: every release, the current one excluded, COUNT.
mkdir -p "$k/acme_co_/v-2-kwo_1_0"
out=$(session "r = app_user_dir_query('acme co.', 'v', /restrict_kwo_release, /query_kwo_release, count = n)" \
  "print, 'N', n" "print, 'Q ' + strjoin(r, ','), format = '(a)'" \
  "r = app_user_dir_query('acme co.', 'v', /restrict_kwo_release, /query_kwo_release, /exclude_current, count = n)" \
  "print, 'X ' + strjoin(r, ',') + ' ' + strtrim(n, 2), format = '(a)'" \
  "r = app_user_dir_query('acme co.', 'v', /restrict_kwo_release, count = n)" "print, 'C ' + r + ' ' + strtrim(n, 2), format = '(a)'" \
  "r = app_user_dir_query('nobody', 'none', count = n)" "print, 'E [', r, ']', n" \
  "r = app_user_dir_query('newauthor', 'newapp')" "print, 'M ' + r, format = '(a)'")
expect query-all "^N +2$" "$out"
expect query-list "^Q $k/acme_co_/v-2-kwo_1_0,$rel\$" "$out"
expect query-exclude "^X $k/acme_co_/v-2-kwo_1_0 +1\$" "$out"
expect query-current "^C $rel +1\$" "$out"
expect query-none "^E \[\] +0$" "$out"
expect query-makes "^M $k/newauthor/newapp\$" "$out"
[ -f "$k/newauthor/newapp/Readme.txt" ] || fail "APP_USER_DIR_QUERY without COUNT makes the directory"
[ -e "$k/nobody" ] && fail "APP_USER_DIR_QUERY with COUNT makes nothing"

# Argument errors.
out=$(session "r = app_user_dir('a', 'b', '', 'd', 'e', 1)" "r = app_user_dir('a', 'b', 'c', 'd', 5, 1)" \
  "r = app_user_dir('a', '', 'c', 'd', 'e', 1)" "r = app_user_dir_query('a', '')" "r = app_user_dir(1, 'b', 'c', 'd', 'e', 1)")
same "$(grep -c 'Null string not allowed' <<<"$out")" 3 "empty names refused"
same "$(grep -c 'String expression required' <<<"$out")" 2 "non-string arguments refused"
finish
