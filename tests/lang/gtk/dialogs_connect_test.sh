#!/usr/bin/env bash
# DIALOG_DBCONNECT without a data source on the screen, over unixODBC and the
# SQLite ODBC driver in a scratch directory: the connection dialog lists the
# data sources, takes the user id given, a typed password (never printed) and
# the source chosen with the arrow keys, and connects to that source; Escape
# cancels with nothing connected.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
[ -f "$driver" ] || { echo "note: SQLite ODBC driver missing: connection dialog test skipped"; finish; }
dir=$work/odbc
mkdir -p "$dir"
/usr/bin/python3 -c "import sqlite3; sqlite3.connect('$dir/one.db').execute('create table first_table (x)')"
/usr/bin/python3 -c "import sqlite3; sqlite3.connect('$dir/two.db').execute('create table second_table (x)')"
printf '[SQLite3]\nDriver=%s\n' "$driver" >"$dir/odbcinst.ini"
printf '[one]\nDriver=SQLite3\nDatabase=%s\n[two]\nDriver=SQLite3\nDatabase=%s\n' "$dir/one.db" "$dir/two.db" >"$dir/odbc.ini"
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini
dlg_start

send "!quiet = 1" "db = obj_new('kwodbdatabase')" "s = db->getdatasources()" "print, 'sources <' + strjoin(s.datasource, ',') + '>'"
sources=$(line '^sources <')
# The second source listed is the one chosen below.
second=$(sed 's/^sources <[^,]*,\([^,>]*\).*/\1/' <<<"$sources")
[ -n "$second" ] && [ "$second" != "$sources" ] || fail "two data sources: [$sources]"
want_table=first_table
[ "$second" = two ] && want_table=second_table

send "r = dialog_dbconnect(db, user_id = 'someone') & db->getproperty, is_connected = c & print, 'connect 1 <' + strtrim(r, 2) + ' ' + strtrim(c, 2) + '>'"
dlg Connect
keys "$wid" Escape
same "$(line '^connect 1 <')" 'connect 1 <0 0>' "cancelled"
gone Connect

send "r = dialog_dbconnect(db, user_id = 'someone') & db->getproperty, is_connected = c & print, 'connect 2 <' + strtrim(r, 2) + ' ' + strtrim(c, 2) + '>'"
dlg Connect
# Focus starts in the user id; the source is above it, the password below.
keys "$wid" shift+Tab Down Tab Tab
typed "$wid" 'pw_s3cr3t'
keys "$wid" Return
same "$(line '^connect 2 <')" 'connect 2 <1 1>' "connected"
gone Connect
send "t = db->gettables() & print, 'tables <' + strjoin(t.name, ',') + '>'"
expect "the chosen source's tables" "^tables <.*$want_table" "$(line '^tables <')"
reject "password never printed" 'pw_s3cr3t' "$(cat "$work/out")"
reject "no message" '^% ' "$(cat "$work/out")"
finish
