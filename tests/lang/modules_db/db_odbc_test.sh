#!/usr/bin/env bash
# The database module over unixODBC and the SQLite ODBC driver, configured
# in a scratch directory (ODBCSYSINI/ODBCINI): connections, tables, data
# sources, every column type read and compared with the fixture's values,
# moves with and without the cursor library, changes checked with Python's
# sqlite3 on the same file, inert names and passwords, and error texts.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
[ -f "$driver" ] || { echo "FAIL: SQLite ODBC driver missing ($driver)"; exit 1; }
dir=$work/odbc
mkdir -p "$dir"
/usr/bin/python3 "$here/fixtures/make_db.py" "$dir/test.db"
/usr/bin/python3 -c "import sqlite3; sqlite3.connect('$dir/other.db').execute('create table decoy (x)')"
printf '[SQLite3]\nDriver=%s\n' "$driver" >"$dir/odbcinst.ini"
printf '[kwotest]\nDriver=SQLite3\nDatabase=%s\n[other]\nDriver=SQLite3\nDatabase=%s\n[a_data_source_with_a_name_longer_than_32]\nDriver=SQLite3\nDatabase=%s\n' \
  "$dir/test.db" "$dir/other.db" "$dir/test.db" >"$dir/odbc.ini"
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini

out=$(cd "$dir" && printf '!quiet = 1\ndb_cases\nkwo_test_summary\nexit\n' |
  KWO_PATH="$here/../lib:$here/fixtures" timeout 120 "$KWO" -quiet 2>&1)
expect "summary" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
# The driver's own message of a failed insert is printed with the error.
expect "driver message" '^% KWODBRECORDSET::ADDRECORD: ODBC \[SQLite\]UNIQUE constraint failed: people.id' "$out"
reject "messages" '^% ' "$(grep -v -e 'UNIQUE constraint failed' -e '^ *(19)$' <<<"$out")"
[ $fails -gt 0 ] && echo "$out" | head -60

# A cancelled connection dialog prints nothing but its answer, and never the
# password it was given.
out=$(cd "$dir" && printf '%s\n' "!quiet = 1" "print, dialog_dbconnect(obj_new('kwodbdatabase'), user_id = 'someone', password = 'pw_s3cr3t')" |
  "$KWO" -quiet 2>&1)
same "$out" "       0" "cancelled dialog output"
reject "password" 'pw_s3cr3t' "$out"

# (In a sanitizer build the driver manager's own allocations of a connection
# are reported at exit, after the session's output: the report is cut off.)
# With data sources to choose from, the connection dialog without a display
# is cancelled too: nothing connected, nothing printed; given a data source
# it connects without asking.
out=$(cd "$dir" && printf '%s\n' "!quiet = 1" "db = obj_new('kwodbdatabase')" \
  "r = dialog_dbconnect(db, user_id = 'u', password = 'pw_h1dden', dialog_parent = widget_base())" \
  "db->getproperty, is_connected = c" "print, 'dialog', r, c" \
  "r = dialog_dbconnect(db, datasource = 'kwotest')" "db->getproperty, is_connected = c" "print, 'given', r, c" \
  "obj_destroy, db" \
  "print, 'again', dialog_dbconnect(obj_new('kwodbdatabase'), dialog_parent = 0)" |
  "$KWO" -quiet 2>&1 | sed '/^=*$/d; /^==[0-9]*==ERROR: LeakSanitizer/,$d')
same "$out" $'dialog       0           0\ngiven       1           1\nagain       0' "dialog answers"
reject "password" 'pw_h1dden' "$out"

# A session reset frees connections and record sets without their CLEANUP;
# the session goes on and connects again.
out=$(printf '%s\n' "db = obj_new('kwodbdatabase')" "db->connect, datasource = 'kwotest'" \
  "rs = obj_new('kwodbrecordset', db, table = 'people')" ".reset_session" \
  "db = obj_new('kwodbdatabase')" "db->connect, datasource = 'kwotest'" \
  "rs = obj_new('kwodbrecordset', db, table = 'people')" "print, rs->getfield(1)" "obj_destroy, db" |
  "$KWO" -quiet 2>&1)
expect "session reset" '^ann$' "$out"
reject "session reset" '^% [^L]' "$out"

# Python's reading of the changed file.
got=$(/usr/bin/python3 - "$dir/test.db" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
# The SQLite driver stores bytes set through a positioned update as text of
# the same bytes: compared as bytes.
for row in c.execute('select id, name, score, born, t, r, pic from people order by id'):
    pic = row[-1].encode('latin-1') if isinstance(row[-1], str) else row[-1]
    print(row[:-1] + (pic,))
print(c.execute('select * from "a b" order by 2').fetchall())
PY
)
same "$got" "(1, 'ann', 12.5, '2001-02-03', '04:05:06', 1.5, b'\\x00\\xff\\x10')
(2, 'bobby', None, None, None, 2.25, b'\\x01\\x02\\x03\\x04')
(4, 'dan', 7.25, '1999-12-31', '23:59:58', None, None)
(5, 'eve', None, None, None, None, b'\\x07')
[('x y', 5), ('by sql', 6)]" "the file as Python reads it"
finish
