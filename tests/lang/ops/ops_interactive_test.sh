#!/usr/bin/env bash
# An interactive out-of-process session: kwo_opserver runs the interpreter's
# own read loop. A read request is answered by the client; a breakpoint stops
# a procedure; the stack listing shows both frames with their variables
# (structure fields and the pointer's heap variable as children), a second
# listing with nothing run in between is one unchanged byte; a value and a
# display index are set through the handles of the listing; the heap and
# system-variable listings, identifier lists and the recall history; EXIT
# sends its status.
. "$(dirname "$0")/../lib/testlib.sh"
bin="$(dirname "$KWO")"
probe="$bin/ops_interactive_probe"
cat > "$work/bpt.pro" <<'PRO'
pro bpt, n
  s = {a: 1, b: 'two'}
  p = ptr_new(7)
  arr = findgen(3, 4)
  n = n + 1
  print, 'in bpt', n
end
PRO
cd "$work"
run() { HOME="$work" timeout 60 "$probe" "$bin" "$@" 2>/dev/null; }

got=$(run "stmt:a = 5 & b = [1,2,3]" "answers:42" "stmt:read, x, prompt='x? '" "stmt:print, x" output \
  "stack:-1" "bp:$work/bpt.pro:5" "stmt:bpt, 3" "stack:-1" "stack:-1" "setvalue:N:41" "dispidx:ARR:[1,2]" \
  "dispidx:ARR:(1, 9)" "setvalue:S:1" "stack:-1" heap "sysv:!DPI" "ids:3" "ids:0" history "stmt:print, n" output \
  "stmt:retall" "answers:print, 'in unit'|end" "stmt:.run" output "stmt:exit, status=4")
same "$(printf '%s\n' "$got" | sed -n '/^event 22/,/^frame 1 \$MAIN\$ f2 /p')" \
"event 22 [x? ] -> 42
done 0 0 0
done 0 0 0
output [      42.0000
]
stack 1 of 1 changed 1
frame 1 \$MAIN\$ f7  line 0 vars 3
  A f1 t2 d0 a8 '       5'
  B f1 t2 d1 a24 'INT[3]' elem '       1'[ 0 ]
  X f1 t4 d0 a8 '       42.000000'
breakpoint 1 0
done 0 0 0
stack 2 of 2 changed 1
frame 2 BPT f7 bpt.pro line 5 vars 4
  ARR f1 t4 d2 a24 'FLOAT[3, 4]' elem '       0.0000000'[ 0, 0 ]
  N f1 t2 d0 a9 '       3'
  P f7 t10 d0 a0 '<PtrHeapVar1>  refcount=1'
    <PtrHeapVar1> f1 t2 d0 a8 '       7'
  S f7 t8 d1 a0 '-> <Anonymous> STRUCT[1]'[ 0 ]
    A f1 t2 d0 a8 '       1'
    B f1 t7 d0 a8 'two'
frame 1 \$MAIN\$ f2  line 4 vars 3" "read answered, breakpoint stop, stack with children"
expect "nothing run: the second listing is unchanged" "^stack 2 of 2 changed 0$" "$got"
same "$(printf '%s\n' "$got" | grep '^set ')" "set 1 owner 2
set 1 owner 2
set 0 owner 2
set 0 owner 2" "value and display index set; a bad index and a structure refused"
expect "the edited value is listed" "^  N f1 t2 d0 a9 '      41'$" "$got"
expect "the element at the display index" "^  ARR f1 t4 d2 a24 'FLOAT\[3, 4\]' elem '       7.0000000'\[ 1, 2 \]$" "$got"
expect "unchanged variables of the main level carry no change bits" "^  A f0 t2 d0 a8 '       5'$" "$got"
expect "the heap listing names the pointer target" "^heap count some changed 1$" "$got"
expect "a system variable" "^  !DPI f1 t5 d0 a2 '       3.1415926535897931'$" "$got"
expect "identifier lists" "^ids 3 some$" "$got"
expect "identifier lists" "^ids 0 some$" "$got"
expect "recall history, oldest first" "^history \[read, x, prompt='x\? '\]$" "$got"
expect "the procedure went on with the new value" "^      41$" "$got"
expect "program lines asked for and answered" "^event 23 \[- \] -> print, 'in unit'$" "$got"
expect "the unit ends with the second answer" "^event 23 \[- \] -> end$" "$got"
expect "the unit ran" "^in unit$" "$got"
expect "EXIT sends its status" "^event 21 4$" "$got"

expect "EXIT completes the statement with the end of the input" "^done 1 0 0$" "$got"

# The shutdown command while the interpreter waits for a line ends the
# server with its status, nothing written after the reply.
got=$(run "stmt:x = 1" shutdown)
expect "shutdown while waiting for a line" "^exit 0$" "$got"
# The client's end byte raises an interrupt that may land while the
# shutdown's EXIT runs; many shutdowns side by side all end with status 0.
export probe bin work
got=$(seq 1 500 | xargs -P 64 -I{} bash -c 'mkdir -p "$work/sd{}" && HOME="$work/sd{}" timeout 60 "$probe" "$bin" \
  "stmt:x = 1" shutdown 2>/dev/null | grep "^exit"' | sort | uniq -c | sed 's/^ *//')
same "$got" "500 exit 0" "shutdowns racing the interrupt"

# Display indices: zeros remove it, one index on two dimensions is split.
got=$(run "bp:$work/bpt.pro:5" "stmt:cd, '$work' & bpt, 3" "stack:-1" "dispidx:ARR:[1,2]" "dispidx:ARR:[0, 0]" \
  "stack:-1" "dispidx:ARR:5" "stack:-1" | grep '^  ARR')
same "$got" "  ARR f1 t4 d2 a24 'FLOAT[3, 4]' elem '       0.0000000'[ 0, 0 ]
  ARR f1 t4 d2 a24 'FLOAT[3, 4]' elem '       0.0000000'[ 0, 0 ]
  ARR f1 t4 d2 a24 'FLOAT[3, 4]' elem '       5.0000000'[ 2, 1 ]" "display index removed and split"

# The recall buffer: listing the history keeps the recall position.
mkdir -p "$work/home2"
got=$(HOME="$work/home2" timeout 60 "$probe" "$bin" "stmt:a = 1" "stmt:b = 2" "stmt:c = 3" recall history recall recall \
  2>/dev/null | grep -v '^event\|^done')
same "$got" "recall [c = 3]
history [a = 1]
history [b = 2]
recall [b = 2]
recall [a = 1]" "recall and history"

# Notices: KWONOTIFY with its two values, a change of the working directory.
mkdir -p "$work/sub"
got=$(run "stmt:r = kwonotify('hello', 1, 'two') & print, r" "stmt:cd, '$work/sub'" output)
expect "KWONOTIFY: name and the value types" "^event 44 hello 2 7$" "$got"
expect "KWONOTIFY answers 1" "^output \[ +1$" "$got"
expect "the new working directory" "^event 42 sub$" "$got"

# New routines are told only after the client asked for an identifier list.
cat > "$work/ra.pro" <<'PRO'
pro ra
end
PRO
cat > "$work/rb.pro" <<'PRO'
function rb
  return, 1
end
PRO
got=$(run "stmt:cd, '$work' & ra" "ids:0" "stmt:x = rb()")
same "$(printf '%s\n' "$got" | grep '^event 26')" "event 26 RB 0 1" "new routines after the first identifier list (a function)"

# Frames beyond the requested number are one placeholder entry.
cat > "$work/deep.pro" <<'PRO'
pro deep, k
  if k gt 0 then deep, k - 1 else stop
end
PRO
got=$(run "stmt:deep, 5" "stack:4")
expect "a clipped stack: placeholder" "^frame 2 <... skipping 3 frames ...> f1  line 0 vars 0$" "$got"
expect "a clipped stack: top frame" "^frame 7 DEEP " "$got"
expect "a clipped stack: counts" "^stack 4 of 7 changed 1$" "$got"
finish
