#!/usr/bin/env bash
# ONLINE_HELP: book search on !HELP_PATH, the kinds by extension, the cache,
# FULL_PATH, the redirect page (anchors and HTML escaping) and the viewer,
# here a fake xdg-open that records its arguments.
. "$(dirname "$0")/../lib/testlib.sh"
bin="$work/bin"
books="$work/books"
log="$work/viewer.log"
mkdir -p "$bin" "$books"
cat >"$bin/xdg-open" <<SH
#!/bin/sh
for a in "\$@"; do printf '[%s]' "\$a" >>"$log"; done
echo >>"$log"
rm -f "$books/again.pdf"
SH
chmod +x "$bin/xdg-open"
export PATH="$bin:$PATH"
touch "$books/help_CSH.htm" "$books/guide.chm" "$books/guide.pdf" "$books/x.html" "$books/odd name.PDF"
redir="$HOME/.kwo/kwo/online_help/olh_anchor_redir.html"
hp="!help_path = '$books'"

# opened LINE STATEMENT...: the viewer got exactly the arguments of LINE.
opened() {
  local want=$1
  shift
  rm -f "$log"
  out=$(session "$hp" "$@")
  same "$(cat "$log" 2>/dev/null)" "$want" "viewer for: $*"$'\n'"$out"
}
opened "[$books/help_CSH.htm]" "online_help"
opened "[$books/guide.chm]" "online_help, book='guide'"
opened "[$books/guide.pdf]" "online_help, book='guide.pdf'"
opened "[$books/odd name.PDF]" "online_help, book='odd name.PDF'"
opened "[$books/x.html]" "online_help, book='$books/x.html', /full_path"
opened "[$redir]" "online_help, '!path', book='x.html'"
expect "bang anchor" "URL='file:///$books/x.html#bang_PATH'" "$(cat "$redir")"
expect "redirect header" '^<html>$' "$(cat "$redir")"
expect "README" "ONLINE_HELP" "$(cat "$HOME/.kwo/kwo/online_help/Readme.txt")"

# Anchors: the topic is upper-cased before the prefix is formed.
for pair in ".run|dot_RUN" "@|atsign" "plot|PLOT"; do
  opened "[$redir]" "online_help, '${pair%%|*}', book='x.html'"
  expect "anchor ${pair#*|}" "#${pair#*|}'\">$" "$(cat "$redir")"
done

# Markup characters in the topic are escaped in the page.
opened "[$redir]" "online_help, 'a<b>&\"c''d', book='x.html'"
page=$(cat "$redir")
expect "escaped topic" "#A&lt;B&gt;&amp;&quot;C&#39;D'\">$" "$page"
reject "raw markup" "<B>|&\"|\"C'" "$page"

# Missing books: nothing is opened, the error state records it, the session goes on.
rm -f "$log"
out=$(session "$hp" "online_help, book='nothere'" "print, !error_state.name" "print, 'alive'")
[ -e "$log" ] && fail "viewer called for a missing book"
expect "missing book recorded" "OLH_NOSUCHFILE" "$out"
expect "session usable" "^alive$" "$out"
rm -f "$log"
out=$(session "$hp" "online_help, book='$books/none.pdf', /full_path" "print, 'alive'")
[ -e "$log" ] && fail "viewer called for a missing full path"
reject "not printed" "not found" "$out"

# "?", "? topic" and ONLINE_HELP with no book on !HELP_PATH: nothing is
# printed or opened; the error state names the book that was looked for.
mkdir -p "$work/nobooks"
rm -f "$log"
out=$(session "!help_path = '$work/nobooks'" "?" "print, 'one ', !error_state.msg" "? plot" "print, 'two ', !error_state.msg" \
  "online_help, 'PLOT'" "print, 'three ', !error_state.msg")
[ -e "$log" ] && fail "viewer called without a help book"
same "$out" "one ONLINE_HELP: Help file not found: help_CSH.htm
two ONLINE_HELP: Help file not found: help_CSH.htm
three ONLINE_HELP: Help file not found: help_CSH.htm" "no help book: only the error state speaks"
out=$(session "$hp" "online_help, book='nothere'" "print, !error_state.msg")
expect "missing named book" "^ONLINE_HELP: Help file not found: nothere$" "$out"

# A book without a known extension is not shown unless HTML_HELP forces it.
touch "$books/plain"
opened "" "online_help, book='$books/plain', /full_path"
opened "[$books/plain]" "online_help, book='$books/plain', /full_path, /html_help"

# The second call with the same book does not search again (the viewer
# removes again.pdf once it has been opened).
cp "$books/guide.pdf" "$books/again.pdf"
rm -f "$log"
out=$(session "$hp" "online_help, book='again'" "online_help, book='again'")
same "$(grep -c "again.pdf" "$log")" "2" "cached book path"

# Without a viewer the session reports it and goes on.
out=$(printf '%s\n' "$hp" "online_help" "print, 'alive'" | timeout 60 env PATH=/nonexistent "$KWO" -quiet 2>&1)
expect "no viewer" "xdg-open not found" "$out"
expect "session usable without viewer" "^alive$" "$out"

[ $fails -eq 0 ] && echo "PASS"
finish
