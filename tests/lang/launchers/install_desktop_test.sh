#!/usr/bin/env bash
# scripts/install-desktop writes the desktop entries of url_handler and
# KWOSnapF and the .pro MIME type into a scratch prefix only: the entries
# pass desktop-file-validate, xdg-mime answers the defaults inside the
# prefix, and nothing else on the machine or in HOME changes.
. "$(dirname "$0")/../lib/testlib.sh"
bin=$(dirname "$(readlink -f "$KWO")")
script=$(cd "$(dirname "$0")/../../.." && pwd)/scripts/install-desktop
for t in desktop-file-validate xdg-mime update-desktop-database; do
  command -v $t >/dev/null || { fail "$t missing (scripts/setup installs it)"; finish; }
done
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
build=$(dirname "$bin")

# query PREFIX TYPE: the default application of TYPE as the prefix's desktop sees it
query() {
  env -u XDG_CURRENT_DESKTOP -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP=X-Generic HOME="$1" \
    XDG_CONFIG_HOME="$1/etc/xdg" XDG_CONFIG_DIRS="$1/etc/xdg" XDG_DATA_HOME="$1/share" XDG_DATA_DIRS="$1/share" \
    xdg-mime query default "$2"
}
# exec_program FILE: the program of the entry's Exec key, unquoted as a desktop does
exec_program() {
  /usr/bin/python3 -c '
import re, shlex, sys
line = [l for l in open(sys.argv[1], encoding="utf-8") if l.startswith("Exec=")][0][5:].rstrip("\n")
line = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), line)
print(shlex.split(line.replace("%%", "\0"))[0].replace("\0", "%"))' "$1"
}

touch "$work/marker"
sleep 1
p=$work/prefix
out=$(KWO_BUILD_DIR=$build "$script" --prefix "$p" 2>&1); rc=$?
same "$rc" 0 "install: status ($out)"
apps=$p/share/applications
for f in kwo-url-handler kwo-snapf; do
  [ -f "$apps/$f.desktop" ] || { fail "$f.desktop not written"; continue; }
  v=$(desktop-file-validate "$apps/$f.desktop" 2>&1) || fail "$f.desktop does not validate: $v"
  same "$v" "" "$f.desktop: validator output"
done
same "$(grep -E '^(Exec|MimeType)=' "$apps/kwo-url-handler.desktop")" \
  "Exec=$bin/url_handler %u"$'\n'"MimeType=x-scheme-handler/kwo;" "URL handler entry"
same "$(grep -E '^(Exec|MimeType)=' "$apps/kwo-snapf.desktop")" \
  "Exec=$bin/KWOSnapF %f"$'\n'"MimeType=text/x-kwo-program;" "file-open entry"
same "$(query "$p" x-scheme-handler/kwo)" "kwo-url-handler.desktop" "default for x-scheme-handler/kwo"
same "$(query "$p" text/x-kwo-program)" "kwo-snapf.desktop" "default for text/x-kwo-program"
grep -q 'pattern="\*.pro"' "$p/share/mime/packages/kwo-program.xml" || fail "MIME package not installed"
grep -q '^text/x-kwo-program:\*\.pro$' "$p/share/mime/globs" || fail "MIME database not updated"
grep -q 'x-scheme-handler/kwo=kwo-url-handler.desktop' "$apps/mimeinfo.cache" || fail "desktop database not updated"

# Again with another scheme into the same prefix: replaced, still valid.
KWO_BUILD_DIR=$build "$script" --prefix "$p" --scheme MyApp >/dev/null 2>&1 || fail "second install"
same "$(grep '^MimeType=' "$apps/kwo-url-handler.desktop")" "MimeType=x-scheme-handler/myapp;" "--scheme MyApp"
same "$(query "$p" x-scheme-handler/myapp)" "kwo-url-handler.desktop" "default for x-scheme-handler/myapp"

# Program paths with blanks and percent signs are quoted for the Exec key.
odd="$work/odd build 100%"
mkdir -p "$odd/bin"
cp "$bin/url_handler" "$bin/KWOSnapF" "$odd/bin/"
KWO_BUILD_DIR=$odd "$script" --prefix "$work/p2" >/dev/null 2>&1 || fail "install with an odd path"
for f in kwo-url-handler:url_handler kwo-snapf:KWOSnapF; do
  file=$work/p2/share/applications/${f%%:*}.desktop
  v=$(desktop-file-validate "$file" 2>&1) || fail "${f%%:*} (odd path) does not validate: $v"
  same "$(exec_program "$file")" "$odd/bin/${f#*:}" "${f%%:*}: program of the quoted Exec key"
done

# Refusals.
run() { local out rc; out=$(KWO_BUILD_DIR=$build "$script" "${@:3}" 2>&1); rc=$?; same "$rc|$out" "$2" "$1"; }
run "no prefix" "2|usage: install-desktop --prefix DIR [--scheme NAME]"
run "unknown argument" "2|install-desktop: unknown argument: --x"$'\n'"usage: install-desktop --prefix DIR [--scheme NAME]" --x
run "bad scheme" "1|install-desktop: invalid URL scheme name: 1bad" --prefix "$work/p3" --scheme 1bad
run "scheme with a slash" "1|install-desktop: invalid URL scheme name: a/b" --prefix "$work/p3" --scheme a/b
out=$(KWO_BUILD_DIR=$work/nothing "$script" --prefix "$work/p3" 2>&1); rc=$?
same "$rc|$out" "1|install-desktop: $work/nothing/bin/url_handler is not built (run scripts/setup)" "no build"

# Nothing written outside the prefixes: the scratch HOME and TMPDIR stay
# empty, and the machine's desktop and MIME databases are untouched.
same "$(find "$HOME" "$TMPDIR" -mindepth 1)" "" "HOME and TMPDIR untouched"
same "$(find "$work" -newer "$work/marker" ! -path "$p*" ! -path "$work/p2*" ! -path "$odd*" ! -path "$work/tmp" ! -path "$HOME" ! -path "$work")" "" \
  "nothing written beside the prefixes"
same "$(find /usr/share/applications /usr/share/mime /usr/local/share /etc/xdg -maxdepth 2 -newer "$work/marker" 2>/dev/null)" "" \
  "system databases untouched"
finish
