#!/usr/bin/env bash
# A printer saved in one session and restored in another gets its device at
# its first use (or RESTORE): its settings come back, it prints, and CLEANUP
# works on a restored object never used.
. "$(dirname "$0")/../../lib/testlib.sh"
. "$(dirname "$0")/../../lib/lpstub.sh"
export STUB_DEST=office STUB_MEDIA=a4
cd "$work"
quiet() { grep -v 'Error initializing graphics device'; }
out=$(session "p = obj_new('KWOgrPrinter', print_quality=0, n_copies=2, /landscape, units=1, name='desk')" \
  "save, p, filename='prt.sav'" "print, 'saved'")
expect "saved" '^saved$' "$out"
view="v = obj_new('KWOgrView', viewplane_rect=[0,0,1,1], color=[255,255,255], dimensions=[100,100]) & m = obj_new('KWOgrModel') & v->add, m & m->add, obj_new('KWOgrPolygon', [0.1,0.9,0.5], [0.1,0.1,0.9], color=[0,0,200])"
cases=(
  "p->getproperty, n_copies=c, landscape=l, units=u, name=n & print, 'props ', c, l, u, ' ', n|^props +2 +1 +1 desk$"
  "x = p->restore() & print, 'restore', x|^restore +1$"
  "$view & p->draw, v & p->newdocument & print, 'printed', file_test('$work/spool/job0.pdf')|^printed +1$"
)
for c in "${cases[@]}"; do
  IFS='|' read -r stmt want <<<"$c"
  rm -f "$work/spool"/*
  out=$(session "restore, 'prt.sav'" "$stmt" "obj_destroy, p" "print, 'gone', obj_valid(p)" | quiet)
  expect "$stmt" "$want" "$out"
  expect "$stmt: destroyed" "^gone +0$" "$out"
  reject "$stmt: no messages" '^%' "$out"
done
expect "restored copies reach lp" '^lp -d office -n 2 ' "$(grep '^lp ' "$work/log")"
out=$(session "restore, 'prt.sav'" "obj_destroy, p" "print, 'gone', obj_valid(p)" | quiet)
expect "cleanup of a restored printer" '^gone +0$' "$out"
reject "cleanup: no messages" '^%' "$out"
finish
