#!/usr/bin/env bash
# The client's variable mirror: reports of the call stack, the system
# variables and the heap variables, written by a Python struct oracle, are
# applied in sequence: complete reports, an unchanged report, a list merge
# that removes and inserts, replaced children, a stack that grows by a level
# and one cut to two frames, heap names ordered by id, a value that cannot be
# allocated; then a table of corrupt reports, each refused as a bad protocol
# without a crash or hang.
. "$(dirname "$0")/../lib/testlib.sh"
probe="$(dirname "$KWO")/ops_mirror_probe"
py=/usr/bin/python3

# report KIND...: the oracle's byte images, in the order named.
report() {
  "$py" - "$@" <<'PY'
import struct, sys
def s(t): b = t.encode(); return struct.pack("<q", len(b)) + b
def node(name, flags, dims=0, handle=1, typ=2, attr=0, owner=None, value="", elem=None, idx=None, kids=None):
    out = s(name) + bytes([flags])
    if flags & 1:
        out += bytes([dims | (0x80 if idx else 0)])
        if idx: out += b"".join(struct.pack("<q", i) for i in idx)
        out += struct.pack("<QBB", handle, typ, attr | (4 if owner else 0))
        if owner: out += s(owner)
        out += s(value)
        if dims and typ != 8: out += s(elem or "")
    if flags & 2:
        out += struct.pack("<i", len(kids)) + b"".join(kids)
    return out
def lst(nodes, changed=1, failed=0):
    if not changed: return bytes([0])
    return bytes([1]) + struct.pack("<i", len(nodes)) + bytes([failed]) + b"".join(nodes)
def frame(level, flags, routine="", file=None, line=None, vars=None):
    out = struct.pack("<iB", level, flags)
    if flags & 1: out += s(routine)
    if flags & 2:
        loc = (1 if file is not None else 0) | (2 if line is not None else 0)
        out += bytes([loc])
        if file is not None: out += s(file)
        if line is not None: out += struct.pack("<i", line)
    if flags & 4: out += struct.pack("<i", len(vars)) + b"".join(vars)
    return out
def stack(frames, total=None, changed=1, failed=0):
    if not changed: return bytes([0])
    # frames are given from index 0 (main level); they go out highest first
    return bytes([1]) + struct.pack("<iiB", len(frames), total or len(frames), failed) + b"".join(reversed(frames))
r = {}
r["sys1"] = lst([node("A", 1, value="1"), node("B", 1, dims=1, typ=4, value="FLOAT[3]", elem="0.5", handle=7)])
r["sys_same"] = lst([], changed=0)
r["sys2"] = lst([node("A", 0), node("C", 1, value="3", owner="BLK")])
r["sys3"] = lst([node("A", 1, typ=8, value="STRUCT", dims=1, kids=[node("X", 1, value="x"), node("Y", 1, value="y")], idx=[0]) if False else
                 node("A", 3 | 4, typ=8, value="STRUCT", kids=[node("X", 1, value="x"), node("Y", 1, value="y")]), node("C", 0)])
r["sys4"] = lst([node("A", 2, kids=[node("X", 0), node("Y", 1, value="y2")]), node("C", 0)])
r["sys_idx"] = lst([node("A", 0), node("C", 1, dims=2, typ=3, value="LONG[2, 3]", elem="5", idx=[1, 2])])
r["heap1"] = lst([node("<PtrHeapVar9>", 1, value="9"), node("<ObjHeapVar10(FOO)>", 1, typ=11, owner="FOO", value="obj")])
r["heap2"] = lst([node("<PtrHeapVar7>", 1, value="7"), node("<PtrHeapVar9>", 0), node("<ObjHeapVar10(FOO)>", 0)])
v = lambda n, val: node(n, 1, value=val)
r["stk1"] = stack([frame(1, 7, "$MAIN$", line=0, vars=[v("M", "1")]), frame(2, 7, "P2", "p.pro", 3, [v("K", "2")]),
                   frame(3, 7, "P3", "p.pro", 8, [v("K", "3")])])
r["stk_same"] = stack([], changed=0)
r["stk_grow"] = stack([frame(1, 0), frame(2, 0), frame(3, 2, file="p.pro", line=9), frame(4, 7, "P4", "p.pro", 12, [v("Q", "4")])])
r["stk5"] = stack([frame(1, 0), frame(2, 0), frame(3, 0), frame(4, 0), frame(5, 7, "P5", "q.pro", 1, [])])
r["stk_cut"] = stack([frame(1, 4, vars=[v("M", "2")]), frame(2, 0)])
r["stk_failed"] = stack([], failed=1)
# corrupt reports
big = node("BIG", 1, value="x" * 200_000_000 if "sys_big" in sys.argv or "stk_big" in sys.argv else "")
r["sys_big"] = lst([big, node("C", 1, value="3")])
r["stk_big"] = stack([frame(1, 7, "$MAIN$", line=0, vars=[v("M", "1"), big])])
r["bad_count"] = bytes([1]) + struct.pack("<i", -1) + bytes([0])
r["bad_dims"] = bytes([1]) + struct.pack("<i", 1) + bytes([0]) + s("A") + bytes([1, 9])
r["bad_children"] = bytes([1]) + struct.pack("<i", 1) + bytes([0]) + s("A") + bytes([2]) + struct.pack("<i", 2**30)
r["bad_text"] = bytes([1]) + struct.pack("<i", 1) + bytes([0]) + s("A") + bytes([1, 0]) + struct.pack("<QBB", 1, 2, 0) + struct.pack("<q", 2**62)
r["bad_frames"] = bytes([1]) + struct.pack("<iiB", 2**30, 5, 0)
r["cut_short"] = lst([node("A", 1, value="1")])[:-3]
r["bad_depth"] = bytes([1]) + struct.pack("<i", 1) + bytes([0]) + (s("A") + bytes([2]) + struct.pack("<i", 1)) * 100000
sys.stdout.buffer.write(b"".join(r[k] for k in sys.argv[1:]))
PY
}
# The limit guards against a hang only: the big reports carry 400 MB.
run() { local kinds=$1; shift; report "$@" | timeout 180 "$probe" $kinds; }

same "$(run "sysv sysv sysv sysv sysv sysv" sys1 sys_same sys2 sys3 sys4 sys_idx)" \
"sysv count 2 failed 0 changed 1
  A f1 t2 d0 a0 h1 c0 '1'
  B f1 t4 d1 a0 h7 c0 'FLOAT[3]' elem '0.5'
    [ 0 ]
sysv count 2 failed 0 changed 0
  A f0 t2 d0 a0 h1 c0 '1'
  B f0 t4 d1 a0 h7 c0 'FLOAT[3]' elem '0.5'
    [ 0 ]
sysv count 2 failed 0 changed 1
  A f0 t2 d0 a0 h1 c0 '1'
  C f1 t2 d0 a4 h1 c0 '3' {BLK}
sysv count 2 failed 0 changed 1
  A f7 t8 d0 a0 h1 c2 'STRUCT'
    X f1 t2 d0 a0 h1 c0 'x'
    Y f1 t2 d0 a0 h1 c0 'y'
  C f0 t2 d0 a4 h1 c0 '3' {BLK}
sysv count 2 failed 0 changed 1
  A f2 t8 d0 a0 h1 c2 'STRUCT'
    X f0 t2 d0 a0 h1 c0 'x'
    Y f1 t2 d0 a0 h1 c0 'y2'
  C f0 t2 d0 a4 h1 c0 '3' {BLK}
sysv count 2 failed 0 changed 1
  A f0 t8 d0 a0 h1 c2 'STRUCT'
    X f0 t2 d0 a0 h1 c0 'x'
    Y f0 t2 d0 a0 h1 c0 'y2'
  C f1 t3 d2 a0 h1 c0 'LONG[2, 3]' elem '5'
    [ 1, 2 ]" "list merges: unchanged, remove and insert, replaced and merged children, display index"

same "$(run "heap heap" heap1 heap2)" \
"heap count 2 failed 0 changed 1
  <PtrHeapVar9> f1 t2 d0 a0 h1 c0 '9'
  <ObjHeapVar10(FOO)> f1 t11 d0 a4 h1 c0 'obj' {FOO}
heap count 3 failed 0 changed 1
  <PtrHeapVar7> f1 t2 d0 a0 h1 c0 '7'
  <PtrHeapVar9> f0 t2 d0 a0 h1 c0 '9'
  <ObjHeapVar10(FOO)> f0 t11 d0 a4 h1 c0 'obj' {FOO}" "heap variables in the order of their ids"

got=$(run "stack stack stack stack stack stack" stk1 stk_same stk_grow stk5 stk_cut stk_failed)
same "$(printf '%s\n' "$got" | grep -v '^    ')" \
"stack frames 3 total 3 failed 0 changed 1
 frame 0 level 1 f7 '\$MAIN\$' loc2 '' line 0 vars 1
 frame 1 level 2 f7 'P2' loc3 'p.pro' line 3 vars 1
 frame 2 level 3 f7 'P3' loc3 'p.pro' line 8 vars 1
stack frames 3 total 3 failed 0 changed 0
 frame 0 level 1 f0 '\$MAIN\$' loc2 '' line 0 vars 1
 frame 1 level 2 f0 'P2' loc3 'p.pro' line 3 vars 1
 frame 2 level 3 f0 'P3' loc3 'p.pro' line 8 vars 1
stack frames 4 total 4 failed 0 changed 1
 frame 0 level 1 f0 '\$MAIN\$' loc2 '' line 0 vars 1
 frame 1 level 2 f0 'P2' loc3 'p.pro' line 3 vars 1
 frame 2 level 3 f2 'P3' loc3 'p.pro' line 9 vars 1
 frame 3 level 4 f7 'P4' loc3 'p.pro' line 12 vars 1
stack frames 5 total 5 failed 0 changed 1
 frame 0 level 1 f0 '\$MAIN\$' loc2 '' line 0 vars 1
 frame 1 level 2 f0 'P2' loc3 'p.pro' line 3 vars 1
 frame 2 level 3 f0 'P3' loc3 'p.pro' line 9 vars 1
 frame 3 level 4 f0 'P4' loc3 'p.pro' line 12 vars 1
 frame 4 level 5 f7 'P5' loc3 'q.pro' line 1 vars 0
stack frames 2 total 2 failed 0 changed 1
 frame 0 level 1 f4 '\$MAIN\$' loc2 '' line 0 vars 1
 frame 1 level 2 f0 'P2' loc3 'p.pro' line 3 vars 1
stack frames 0 total 0 failed 1 changed 1" "stack reports: unchanged, grown by a level, cut to two frames, failed"
expect "a merged frame variable" "^    M f1 t2 d0 a0 h1 c0 '2'$" "$got"

# A value that cannot be allocated: the report is read to its end and counts
# as failed, the mirror is emptied, and the next report is read in step.
got=$(run "sysv limit:64 sysv sysv stack stack" sys1 sys_big sys1 stk_big stk1)
case "$got" in
  *"limit unavailable"*) echo "note: no address-space limit in this build; allocation failure not exercised" ;;
  *)
    same "$(printf '%s\n' "$got" | grep -v '^  \|^ frame')" "sysv count 2 failed 0 changed 1
limit set
sysv count 0 failed 1 changed 1
sysv count 2 failed 0 changed 1
stack frames 0 total 0 failed 1 changed 1
stack frames 3 total 3 failed 0 changed 1" "allocation failure in the middle of a report" ;;
esac

for bad in bad_count bad_dims bad_children bad_text bad_frames bad_depth cut_short; do
  kind=sysv; [ $bad = bad_frames ] && kind=stack
  got=$(run "$kind" $bad)
  case $bad in
    cut_short) expect "$bad: the end of the stream" "^err 3$" "$got" ;;
    *) expect "$bad: refused as a bad protocol" "^err 9$" "$got" ;;
  esac
done
finish
