#!/usr/bin/env bash
# The record-set paths the SQLite driver lacks, on PostgreSQL's ODBC driver:
# block fetches (N_BUFFERS rows a fetch), RELATIVE moves and positioned
# updates and deletes. The test starts a private cluster in its scratch
# directory (an unprivileged user's, on a Unix socket only) and stops it.
# Without the PostgreSQL server or its ODBC driver it is skipped with a notice.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ ! -f "$driver" ] || [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || ! command -v psql >/dev/null; then
  echo "SKIP: PostgreSQL server or its ODBC driver (odbc-postgresql) not installed"
  exit 0
fi
dir=$work/pg
mkdir -p "$dir"
# The server refuses to run as root: as root, the cluster belongs to nobody.
as=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  chown nobody "$dir"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
port=$((20000 + $$ % 20000))
stop() { "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1; }
trap 'stop; rm -rf "$work"' EXIT
"${as[@]}" "$bin/initdb" -D "$dir/data" -U kwo --auth=trust -E UTF8 --no-locale >"$work/initdb.log" 2>&1 ||
  { echo "FAIL: initdb"; cat "$work/initdb.log"; exit 1; }
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 60 \
  -o "-k $dir -c listen_addresses= -p $port" start >/dev/null ||
  { echo "FAIL: the server did not start"; cat "$dir/log"; exit 1; }
psql -q -h "$dir" -p "$port" -U kwo -d postgres -v ON_ERROR_STOP=1 \
  -c "create table people (id integer primary key, name varchar(20));
      insert into people select g, 'n' || g from generate_series(1, 10) g;" || { echo "FAIL: fixture table"; exit 1; }
printf '[PostgreSQL]\nDriver=%s\n' "$driver" >"$work/odbcinst.ini"
printf '[kwopg]\nDriver=PostgreSQL\nServername=%s\nPort=%s\nDatabase=postgres\nUsername=kwo\nUpdatableCursors=1\n' \
  "$dir" "$port" >"$work/odbc.ini"
export ODBCSYSINI=$work ODBCINI=$work/odbc.ini

cat >"$work/pg_cases.pro" <<'PRO'
pro pg_cases
  db = obj_new('kwodbdatabase')
  db->connect, datasource = 'kwopg'
  db->getproperty, dbms_name = dn
  assert_eq, dn, 'PostgreSQL', 'DBMS_NAME'
  rs = obj_new('kwodbrecordset', db, sql = 'select * from people order by id', n_buffers = 4)
  rs->getproperty, can_move_relative = cr, n_buffers = nb, is_readonly = ro
  assert_eq, [cr, nb, ro], [1L, 4L, 0L], 'RELATIVE, blocks of 4, updatable'
  ; Moves inside a block of rows and across blocks.
  assert_eq, rs->getfield(1), 'n1', 'first row'
  assert_eq, [rs->movecursor(/next), rs->movecursor(/next)], [1L, 1L], 'NEXT inside the block'
  assert_eq, rs->getfield(1), 'n3', 'row of the block'
  assert_eq, rs->movecursor(relative = 5), 1L, 'RELATIVE forward'
  assert_eq, rs->getfield(1), 'n8', 'RELATIVE forward row'
  assert_eq, rs->movecursor(relative = -6), 1L, 'RELATIVE back'
  assert_eq, rs->getfield(1), 'n2', 'RELATIVE back row'
  assert_eq, rs->movecursor(relative = 20), 0L, 'RELATIVE past the end'
  assert_eq, rs->getfield(1), 'n2', 'the row kept'
  assert_eq, rs->movecursor(/last), 1L, 'LAST'
  assert_eq, [rs->getfield(1), strtrim(rs->currentrecord(), 2)], ['n10', '9'], 'LAST row'
  assert_eq, rs->movecursor(/prior), 1L, 'PRIOR'
  assert_eq, rs->getfield(1), 'n9', 'PRIOR row'
  n = 0L
  r = rs->movecursor(/first)
  repeat n++ until ~rs->movecursor(/next)
  assert_eq, n, 10L, 'every row through blocks'
  ; Positioned changes.
  assert_eq, rs->movecursor(absolute = 2), 1L, 'ABSOLUTE'
  rs->setfield, 1, 'changed'
  assert_eq, rs->getfield(1), 'changed', 'SETFIELD'
  assert_eq, rs->movecursor(absolute = 5), 1L, 'ABSOLUTE to the row deleted'
  assert_eq, rs->getfield(1), 'n6', 'row deleted'
  rs->deleterecord
  obj_destroy, db
end
PRO
out=$(cd "$work" && printf '!quiet = 1\npg_cases\nkwo_test_summary\nexit\n' |
  KWO_PATH="$here/../lib:$work" timeout 120 "$KWO" -quiet 2>&1)
expect "summary" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "messages" '^% ' "$out"
[ $fails -gt 0 ] && echo "$out" | head -40
got=$(psql -h "$dir" -p "$port" -U kwo -d postgres -Atc "select id, name from people order by id" | tr '\n' ' ')
same "$got" "1|n1 2|n2 3|changed 4|n4 5|n5 7|n7 8|n8 9|n9 10|n10 " "the table as psql reads it"
finish
