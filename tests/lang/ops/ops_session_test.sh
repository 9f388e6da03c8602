#!/usr/bin/env bash
# An out-of-process session through the OPS client library and kwo_opserver:
# statements and their output, the error state and code after a failing
# statement, clearing it, an interrupt of a running statement, EXIT (its
# status and error 26 for later statements), an orderly shutdown, an abort
# that kills a busy server at once, and a server whose client was killed
# ending by itself.
. "$(dirname "$0")/../lib/testlib.sh"
bin="$(dirname "$KWO")"
probe="$bin/ops_session_probe"
run() { timeout 60 "$probe" "$bin" "$@" 2>/dev/null; }

same "$(run "stmt:a = 6*7" "stmt:print, a" output "stmt:print, undef_zz" errstate errcode clear errcode shutdown)" \
"started 1
done 0 0 0
done 0 0 0
output [      42
]
done 0 0 1
state KWO_M_UNDEFVAR|-181|PRINT: Variable is undefined: UNDEF_ZZ.
code -181
code 0
exit 0" "statements, output, error state"

# Each completion says whether the statement wrote on standard output or error.
same "$(run "stmt:a = 1" written "stmt:print, 5" written "stmt:print, undef_zz" written shutdown | grep '^written')" \
"written 0 0
written 1 0
written 0 1" "output flags of the completions"

# A statement longer than 32767 bytes is cut: the tail is dropped, the stream stays in step.
long="stmt:s = '$(head -c 40000 /dev/zero | tr '\0' 'x')'"
got=$(run "$long" "stmt:print, 'still'" output shutdown)
expect "an over-long statement: the next statement runs" "^still$" "$got"
expect "an over-long statement: orderly end" "^exit 0$" "$got"

# The interrupt stops the statement where it is, as a keyboard interrupt does.
start=$(date +%s)
same "$(run "interrupt:300:wait, 20" "stmt:print, 'after'" output "stmt:exit, status=3" "stmt:print, 1" shutdown)" \
"started 1
done 0 0 0
done 0 0 0
output [% Interrupted at: \$MAIN\$          
after
]
done 1 0 0
done 1 26 0
exit 3" "interrupt, EXIT and its status"
[ $(($(date +%s) - start)) -lt 10 ] || fail "the interrupt did not stop WAIT"

# A worker starts with a terminal of 80 lines of 80 columns, and its start-up
# file runs at set-up, before the first command: the first statement's
# completion does not count the file's output. An EXIT in the file ends the
# statements with its status.
printf "print, 'from startup' & s_var = 3\nprint, terminal_size()\n" >"$work/startup.pro"
same "$(KWO_STARTUP="$work/startup.pro" run "stmt:a = 1" written "stmt:print, s_var" output shutdown)" \
"started 1
done 0 0 0
written 0 0
done 0 0 0
output [from startup
          80          80
       3
]
exit 0" "start-up file and terminal size at set-up"
echo "exit, status=4" >"$work/exit.pro"
same "$(KWO_STARTUP="$work/exit.pro" run "stmt:print, 1" output shutdown)" \
"started 1
done 1 26 0
output []
exit 4" "EXIT in the start-up file"

# A server whose client cannot be watched (its process is gone) ends at once
# with the abort text, before it reads or writes anything on its pipes.
true &
gone=$!
wait $gone
: >"$work/rsp"
"$bin/kwo_opserver" "$gone" 0 3 -1 -1 -1 -1 "$work" "" "" 3>"$work/rsp" >"$work/watch.out" 2>&1 </dev/null
same "$? $(cat "$work/watch.out")" "1 kwo_opserver: abort: Unable to open file, No such process" "unwatchable client"
[ -s "$work/rsp" ] && fail "the server wrote on its response pipe"

# Abort while a statement runs: the server is killed, nothing waits for it.
start=$(date +%s)
"$probe" "$bin" "interrupt:0:print, 1" abort >"$work/abort.out" 2>"$work/abort.err"
expect "abort ends the session" "^exit " "$(cat "$work/abort.out")"

# The client is killed while its server runs a long statement: the server ends by itself.
"$probe" "$bin" "stmt:wait, 60" >/dev/null 2>"$work/pid" &
client=$!
for _ in $(seq 100); do grep -q '^pid ' "$work/pid" && break; sleep 0.05; done
server=$(awk '/^pid/ {print $2}' "$work/pid")
kill -KILL $client
wait $client 2>/dev/null
for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$server" 2>/dev/null; then
  fail "server $server still running after its client was killed"
  kill -KILL "$server"
fi
finish
