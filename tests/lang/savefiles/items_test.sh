#!/usr/bin/env bash
# KWO_SAVEFILE's SIZE and RESTORE of single items: variables (with the
# structure definitions they name, described in another record), system
# variables, heap variables by saved id (the same item twice gives the same
# heap variable), a pointer to a LIST of objects restoring everything it
# reaches, RESTORED_OBJECTS, the keyword and lookup errors, the
# modification-time notice after the file changed, and the session reset.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat > itnode__define.pro <<'EOF'
function itnode::get
  return, self.v
end
function itnode::init, v
  self.v = v
  return, 1
end
pro itnode__define
  void = {itnode, v: 0L}
end
EOF
session ".compile itnode__define" \
  "a = findgen(3, 4) & t = {itpt, x: 1, y: 2.0} & u = replicate(t, 5) & u[4].x = 9" \
  "p = ptr_new(list(obj_new('itnode', 7), obj_new('itnode', 8), 'text'))" \
  "defsysv, '!itsys', [1, 2]" \
  "save, t, a, u, p, /system_variables, filename='items.sav'" >/dev/null
got=$(session "f = obj_new('kwo_savefile', 'items.sav')" \
  "print, f.size('a'), f.size('u', /dimensions), f.size('t', /sname), f.size('!itsys', /n_elements)" \
  "f->restore, 'u' & help, u & print, u[4].x" \
  "f->restore, 'p', restored_objects=ro & help, ro & print, (*p)[0].get(), (*p)[1].get(), (*p)[2]" \
  "ids = f.names(/pointer_heapvar) & f->restore, ids, /pointer_heapvar, new_heapvar=nh & print, nh[0] eq p" \
  "f->restore, '!itsys' & print, !itsys" \
  "dummy = ptr_valid(count=np) & dummy = obj_valid(count=no) & print, np, no" \
  "f->restore, 'nosuch'" \
  "f->restore, ids[0], /object_heapvar" \
  "f->restore, 'a', /system_variable" \
  "f->restore, ids[0], new_heapvar=x" 2>&1 | grep -v '^% Compiled')
same "$got" "           2           3           4           4          12
           5
ITPT           2
U               STRUCT    = -> ITPT Array[5]
       9
RO              OBJREF    = Array[3]
           7           8text
   1
       1       2
           5           4
% KWO_SAVEFILE::RESTORE: Variable not found in save file: NOSUCH
% Execution halted at: \$MAIN\$          
% KWO_SAVEFILE::RESTORE: Attempt to restore pointer heap variable as object:
                 <PtrHeapVar4>
% Execution halted at: \$MAIN\$          
% KWO_SAVEFILE::RESTORE: Conflicting keywords.
% Execution halted at: \$MAIN\$          
% KWO_SAVEFILE::RESTORE: Conflicting keywords.
% Execution halted at: \$MAIN\$          " "items"

# The file changed after the scan: the record is not where it was.
got=$(session "q = 1 & r = 'abc' & save, q, r, filename='mt.sav'" "f = obj_new('kwo_savefile', 'mt.sav')" \
  "zz = dindgen(100) & save, zz, filename='mt.sav'" "f->restore, 'r'")
expect "modification notice" '^% KWO_SAVEFILE::RESTORE: Savefile modification time changed, content change' "$got"
expect "then refused" 'Unexpected item code found in save file\.$' "$got"

# HELP lists the open states.
got=$(session "f = obj_new('kwo_savefile', 'items.sav')" "help, /savefile, /undocumented")
expect "help header" '^Linknode caches \(unused/total\):$' "$got"
expect "help state count" '^    Object internal state: +0/1$' "$got"
expect "help state" "^\*\* [0-9]+ - $work/items\.sav$" "$got"

# The session reset drops every object's state and closes its file.
got=$(session "f = obj_new('kwo_savefile', 'items.sav')" ".full_reset_session" \
  "print, file_test('/proc/self/fd/' + strtrim(indgen(64), 2), /symlink) and strmatch(file_readlink('/proc/self/fd/' + strtrim(indgen(64), 2)), '*items.sav')")
reject "file closed by the reset" '1' "$got"
finish
