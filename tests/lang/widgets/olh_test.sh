#!/usr/bin/env bash
# WIDGET_OLH at the language level: finding topic files on !HELP_PATH (none,
# one directory in listing order, several sorted by name, directory names with
# periods), choosing topics by prefix, the help file's unit, argument errors
# and damaged headers. Each session builds its topic list afresh.
. "$(dirname "$0")/../lib/testlib.sh"

h=$work/help
mkdir -p "$h/empty" "$h/one" "$h/two" "$h/dot.d"
for f in one/a-b one/a_b two/z dot.d/aaa dot.d/routines dot.d/plot_keywords; do printf '0\n' >"$h/$f.help"; done
printf '%%VERSION: 2\n1000000\n5\n0:A\n' >"$h/two/count.help"

# Output on one line: long file names and messages wrap.
flat() { tr -s ' \n' '  ' <<<"$1"; }
# The help file's entry in the HELP,/FILES listing of out.
help_unit() { expect "$1" "100 Read, No Close $2( |$)" "$(flat "$3")"; }

# No topic files: the message, no window, the session goes on.
for path in "''" "'$h/empty'" "'$h/nosuchdir'"; do
  out=$(session "!help_path = $path" "widget_olh" "widget_olh, 'routines'" "help, /files" "print, 'after'")
  same "$(grep -c 'No online help files found.' <<<"$out")" 2 "no files ($path): the message each time"
  reject "no files ($path)" '^100 ' "$out"
  expect "no files ($path)" '^after$' "$out"
done

# One directory keeps the listing order (a-b before a_b); two are sorted by
# topic name ("A B" before "A-B").
out=$(session "!help_path = '$h/one'" "widget_olh, 'a'" "help, /files")
help_unit "one directory" "$h/one/a-b.help" "$out"
out=$(session "!help_path = '$h/one:$h/two'" "widget_olh, 'a'" "help, /files")
help_unit "two directories" "$h/one/a_b.help" "$out"

# Topic names are base names: a period in a directory name does not count,
# underscores become blanks, ROUTINES is the topic shown first.
while IFS='|' read -r arg file; do
  out=$(session "!help_path = '$h/dot.d'" "widget_olh$arg" "help, /files")
  help_unit "topic for [$arg]" "$h/dot.d/$file" "$out"
done <<'EOF'
|routines.help
, 'plot'|plot_keywords.help
, 'PLOT keywords'|plot_keywords.help
, '  aa'|aaa.help
, ''|aaa.help
, 'nosuch'|routines.help
EOF

# The help file's unit cannot be closed by the program nor handed out, and
# the next topic reuses it.
out=$(session "!help_path = '$h/dot.d'" "widget_olh" "close, 100" "close, /all" "get_lun, u" "print, u" \
  "widget_olh, 'plot'" "help, /files")
expect "close refused" 'CLOSE: Reserved file cannot be closed in this manner. Unit: 100' "$out"
expect "get_lun passes it over" '^ +101$' "$out"
help_unit "unit reused" "$h/dot.d/plot_keywords.help" "$out"
same "$(grep -c '^10[0-9] ' <<<"$out")" 2 "one help unit and the reserved one"

# Argument errors, the session usable after each.
while IFS='|' read -r stmt msg; do
  out=$(session "!help_path = '$h/dot.d'" "$stmt" "print, 'after'")
  expect "$stmt" "$msg" "$out"
  expect "$stmt: session goes on" '^after$' "$out"
done <<'EOF'
widget_olh, 5|WIDGET_OLH: String expression required in this context: <INT
widget_olh, ['routines']|WIDGET_OLH: Expression must be a scalar in this context: <STRING
widget_olh, undefined_x|WIDGET_OLH: String expression required in this context: UNDEFINED_X.
widget_olh, 'a', 'b'|WIDGET_OLH: Incorrect number of arguments.
EOF

# A count the file cannot hold is refused with a message; the topic opens empty.
out=$(session "!help_path = '$h/one:$h/two'" "widget_olh, 'count'" "help, /files" "print, 'after'")
expect "damaged count" "count.help is damaged: subtopic count 1000000 does not fit the file." "$(flat "$out")"
help_unit "damaged count: topic open" "$h/two/count.help" "$out"
expect "damaged count: session goes on" '^after$' "$out"

finish
