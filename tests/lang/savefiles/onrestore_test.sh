#!/usr/bin/env bash
# A restored object of a user class has its class's _OVERLOADONRESTORE
# called on its first use, once per object: two variables sharing one
# object call it once, a second object calls it again, later uses do not.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
cat > ronode__define.pro <<'EOF'
pro ronode::_overloadonrestore
  print, 'restored', self.v
  self.v += 100
end
function ronode::get
  return, self.v
end
function ronode::init, v
  self.v = v
  return, 1
end
pro ronode__define
  void = {ronode, v: 0L}
end
EOF
session ".compile ronode__define" "a = obj_new('ronode', 1) & b = obj_new('ronode', 2) & c = a" \
  "save, a, b, c, filename='objs.sav'" >/dev/null
got=$(session "restore, 'objs.sav'" "print, 'before use'" "print, a.get(), c.get(), b.get(), a.get()" \
  "dummy = obj_valid(count=n) & print, n" | grep -v '^% Compiled')
same "$got" "before use
restored           1
restored           2
         101         101         102         101
           2" "first use"
finish
